// Blob shadows on the scene test world: the quad's size by height, batches per material,
// moving between batches, the real-time shadow check, the ground ray and the frustum test,
// and the batch's capacity doubling.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector2.h"
#include "framework/scene/SceneCalls.h"
#include "framework/scene/SimpleShadow.h"
#include "platform/managed/Collections.h"
#include "tests/framework/scene/world/SceneWorldSupport.h"

namespace simpleshadow_tests
{
using QuarnEngine::Vector3;
using VelmoraRuntime::ShadowBatch;
using VelmoraRuntime::ShadowRegistry;
using VelmoraRuntime::SimpleShadow;

class SimpleShadowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sceneworld::Ground().push_back({0, 0.0f, -100, 100, -100, 100});
        cameraObject = w.Make("camera", Vector3f(0, 5, -10));
        w.AddCamera(cameraObject, true);
    }
    QuarnEngine::Material* NewMaterial(const char* name)
    {
        Material* m = Material::CreateMaterial(nullptr, 0);
        m->SetName(name);
        return static_cast<QuarnEngine::Material*>(sceneworld::SceneWorld::Wrap(m));
    }
    SimpleShadow* Shadow(const Vector3f& at, QuarnEngine::Material* material, bool enabled = true)
    {
        GameObject* go = w.Make("shadowed", at);
        SimpleShadow* s = w.Add<SimpleShadow>(go, false);
        s->SetMaterialField(material);
        s->heightOffset = 0.0f;
        s->checkRealtimeShadow = false;
        if (enabled)
            static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(s))->SetEnabled(true);
        return s;
    }
    static void SetEnabled(SimpleShadow* s, bool on) { static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(s))->SetEnabled(on); }
    static ShadowBatch* BatchOf(QuarnEngine::Material* m) { return ShadowRegistry::Instance()->Find(m); }
    static int TriangleCount(ShadowBatch* b) { return b->GetTriangles() ? int(b->GetTriangles()->GetLength()) : 0; }

    sceneworld::SceneWorld w;
    GameObject* cameraObject = nullptr;
};

TEST_F(SimpleShadowTest, TheQuadShrinksWithHeightAndNeverGrowsPastItsSize)
{
    QuarnEngine::Material* m = NewMaterial("blob");
    struct Case
    {
        float height, distanceScale, side;
    } cases[] = {{3.0f, 1.0f, 0.125f}, {0.0f, 1.0f, 0.5f}, {1.0f, 0.5f, 0.5f / 1.5f}, {3.0f, 0.0f, 0.5f}};
    for (const Case& c : cases)
    {
        SimpleShadow* s = Shadow(Vector3f(1, c.height, 2), m);
        s->distanceScale = c.distanceScale;
        w.Frame();
        ShadowBatch* b = BatchOf(m);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(TriangleCount(b), 6);
        const Vector3* v = b->GetVertices()->Data<Vector3>();
        // Corners: forward + left, forward + right, back + left, back + right on the ground.
        EXPECT_NEAR(v[1].x - v[0].x, c.side, 1e-5f) << c.height;
        EXPECT_NEAR(v[0].z - v[2].z, c.side, 1e-5f) << c.height;
        EXPECT_NEAR(v[0].y, 0.0f, 1e-6f);
        EXPECT_NEAR((v[0].x + v[3].x) * 0.5f, 1.0f, 1e-5f);
        EXPECT_NEAR((v[0].z + v[3].z) * 0.5f, 2.0f, 1e-5f);
        SetEnabled(s, false);
    }
}

TEST_F(SimpleShadowTest, ShadowsOfOneMaterialShareABatchAndMoveWithTheirMaterial)
{
    QuarnEngine::Material* a = NewMaterial("a");
    QuarnEngine::Material* b = NewMaterial("b");
    SimpleShadow* first = Shadow(Vector3f(0, 1, 0), a);
    SimpleShadow* second = Shadow(Vector3f(1, 1, 0), a);
    ShadowBatch* batchA = BatchOf(a);
    ASSERT_NE(batchA, nullptr);
    EXPECT_EQ(batchA->Shadows().size(), 2u);
    EXPECT_EQ(first->GetHandle().batch.Get(), second->GetHandle().batch.Get());
    EXPECT_EQ(VelmoraRuntime::SceneCalls::Name(VelmoraRuntime::SceneCalls::GameObjectOf(batchA).Get()),
              std::string(ShadowBatch::kNamePrefix) + "a");

    // The field setter leaves it where it is until it registers again.
    second->SetMaterialField(b);
    w.Frame();
    EXPECT_EQ(batchA->Shadows().size(), 2u);
    EXPECT_EQ(BatchOf(b), nullptr);
    SetEnabled(second, false);
    SetEnabled(second, true);
    ASSERT_NE(BatchOf(b), nullptr);
    EXPECT_EQ(batchA->Shadows().size(), 1u);
    EXPECT_EQ(BatchOf(b)->Shadows().size(), 1u);

    // The property moves it at once; the same material again does nothing.
    first->SetMaterial(b);
    EXPECT_EQ(batchA->Shadows().size(), 0u);
    EXPECT_EQ(BatchOf(b)->Shadows().size(), 2u);
    first->SetMaterial(b);
    EXPECT_EQ(BatchOf(b)->Shadows().size(), 2u);
    w.Frame();
    EXPECT_EQ(TriangleCount(BatchOf(b)), 12);
    EXPECT_EQ(TriangleCount(batchA), 0);

    // Without a material a shadow never registers.
    SimpleShadow* none = Shadow(Vector3f(2, 1, 0), nullptr);
    EXPECT_FALSE(none->GetHandle().IsValid());
}

TEST_F(SimpleShadowTest, RealtimeShadowsOfItsRendererHideItUntilQualityTurnsThemOff)
{
    QuarnEngine::Material* m = NewMaterial("rt");
    SimpleShadow* s = Shadow(Vector3f(0, 1, 0), m);
    s->checkRealtimeShadow = true;
    GameObject* body = w.Make("body");
    ::MeshRenderer* r = w.AddRenderer(body);
    r->SetShadowCastingMode(1);
    s->relativeRenderer = static_cast<QuarnEngine::Renderer*>(sceneworld::SceneWorld::Wrap(r));
    sceneworld::QualityShadows() = 2;
    w.Frame();
    EXPECT_FALSE(s->GetHandle().IsValid());
    EXPECT_EQ(BatchOf(m)->Shadows().size(), 0u);
    sceneworld::QualityShadows() = 0;
    w.Frame();
    EXPECT_TRUE(s->GetHandle().IsValid());
    EXPECT_EQ(TriangleCount(BatchOf(m)), 6);
    // A renderer that casts none keeps it, even with quality shadows on; a missing one hides it.
    sceneworld::QualityShadows() = 2;
    r->SetShadowCastingMode(0);
    w.Frame();
    EXPECT_TRUE(s->GetHandle().IsValid());
    s->relativeRenderer = nullptr;
    w.Frame();
    EXPECT_FALSE(s->GetHandle().IsValid());
}

TEST_F(SimpleShadowTest, NoGroundUnregistersAndOnlyTheRealtimeCheckBringsItBack)
{
    QuarnEngine::Material* m = NewMaterial("void");
    SimpleShadow* checked = Shadow(Vector3f(0, 1, 0), m);
    checked->checkRealtimeShadow = true;
    SimpleShadow* plain = Shadow(Vector3f(1, 1, 0), m);
    w.Frame();
    EXPECT_EQ(TriangleCount(BatchOf(m)), 12);
    // Over empty space both go.
    static_cast<::Component*>(ScriptingObjectGetCachedPtr(checked))->GetGameObject().GetTransform().SetPosition(Vector3f(500, 1, 0));
    static_cast<::Component*>(ScriptingObjectGetCachedPtr(plain))->GetGameObject().GetTransform().SetPosition(Vector3f(501, 1, 0));
    w.Frame();
    EXPECT_EQ(BatchOf(m)->Shadows().size(), 0u);
    EXPECT_EQ(TriangleCount(BatchOf(m)), 0);
    // Back over ground: the checked one registers again by itself, the plain one only when enabled.
    static_cast<::Component*>(ScriptingObjectGetCachedPtr(checked))->GetGameObject().GetTransform().SetPosition(Vector3f(0, 1, 0));
    static_cast<::Component*>(ScriptingObjectGetCachedPtr(plain))->GetGameObject().GetTransform().SetPosition(Vector3f(1, 1, 0));
    w.Frame();
    EXPECT_TRUE(checked->GetHandle().IsValid());
    EXPECT_FALSE(plain->GetHandle().IsValid());
    SetEnabled(plain, false);
    SetEnabled(plain, true);
    w.Frame();
    EXPECT_EQ(TriangleCount(BatchOf(m)), 12);
}

TEST_F(SimpleShadowTest, OutsideTheFrustumAShadowStaysAMemberWithoutTriangles)
{
    QuarnEngine::Material* m = NewMaterial("frustum");
    Shadow(Vector3f(0, 1, 0), m);
    SimpleShadow* behind = Shadow(Vector3f(0, 1, -40), m);
    w.Frame();
    EXPECT_EQ(BatchOf(m)->Shadows().size(), 2u);
    EXPECT_FALSE(behind->GetVisible());
    EXPECT_EQ(TriangleCount(BatchOf(m)), 6);
    // Without an active main camera nothing is updated.
    cameraObject->Deactivate(kNormalDeactivate);
    const int casts = sceneworld::RaycastCount();
    w.Frame();
    EXPECT_EQ(sceneworld::RaycastCount(), casts);
}

TEST_F(SimpleShadowTest, StaticEnvironmentSkipsTheRayWhileTheObjectStandsStill)
{
    QuarnEngine::Material* m = NewMaterial("static");
    SimpleShadow* s = Shadow(Vector3f(0, 1, 0), m);
    s->staticEnvironment = true;
    w.Frame();
    const int casts = sceneworld::RaycastCount();
    w.Frames(3);
    EXPECT_EQ(sceneworld::RaycastCount(), casts);
    static_cast<::Component*>(ScriptingObjectGetCachedPtr(s))->GetGameObject().GetTransform().SetPosition(Vector3f(0, 2, 0));
    w.Frame();
    EXPECT_EQ(sceneworld::RaycastCount(), casts + 1);
}

TEST_F(SimpleShadowTest, ThirtyThreeShadowsDoubleTheCapacity)
{
    QuarnEngine::Material* m = NewMaterial("many");
    for (int i = 0; i < 32; ++i)
        Shadow(Vector3f(float(i % 8) * 0.5f - 2.0f, 1, float(i / 8)), m);
    w.Frame();
    ShadowBatch* b = BatchOf(m);
    EXPECT_EQ(b->GetCapacity(), 32);
    EXPECT_EQ(b->GetVertices()->GetLength(), 128u);
    Shadow(Vector3f(0, 1, 5), m);
    w.Frame();
    EXPECT_EQ(b->GetCapacity(), 64);
    EXPECT_EQ(b->GetVertices()->GetLength(), 256u);
    EXPECT_EQ(TriangleCount(b), 33 * 6);
}

TEST_F(SimpleShadowTest, FillQuadPastTheArraysIsAnIndexError)
{
    SimpleShadow* s = Shadow(Vector3f(0, 1, 0), NewMaterial("q"));
    managed::Ref<managed::Array> v = managed::Array::New(managed::ClassOf<Vector3>(), 4);
    managed::Ref<managed::Array> uv = managed::Array::New(managed::ClassOf<QuarnEngine::Vector2>(), 4);
    s->FillQuad(v.Get(), uv.Get(), 0);
    EXPECT_EQ(uv->Data<QuarnEngine::Vector2>()[3].x, 1.0f);
    EXPECT_THROW(s->FillQuad(v.Get(), uv.Get(), 1), managed::ManagedExceptionThrow);
}
} // namespace simpleshadow_tests
