// Footprints on the scene test world: one ring of 64 quads per material (the 65th overwrites
// the first), shared by every footprint asset of that material, with the expiry in all four
// corners; a mesh whose object is gone is made again. On the GLES device a footprint laid at
// time t is drawn and has faded out by t + 6 s of level time.
#include <gtest/gtest.h>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/scene/Footprint.h"
#include "framework/scene/SceneCalls.h"
#include "tests/framework/scene/world/SceneGLESDrawSupport.h"
#include "tests/framework/scene/world/SceneWorldSupport.h"

namespace footprint_tests
{
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using VelmoraRuntime::Footprint;
using VelmoraRuntime::FootprintManager;
using VelmoraRuntime::FootprintMesh;

QuarnEngine::Material* NewMaterial(const char* name)
{
    Material* m = Material::CreateMaterial(nullptr, 0);
    m->SetName(name);
    return static_cast<QuarnEngine::Material*>(sceneworld::SceneWorld::Wrap(m));
}

managed::Ref<Footprint> NewFootprint(QuarnEngine::Material* material)
{
    managed::Ref<Footprint> f = managed::New<Footprint>();
    f->material = material;
    return f;
}

float Now()
{
    return VelmoraRuntime::SceneCalls::TimeSinceLevelLoad();
}

class FootprintTest : public ::testing::Test
{
protected:
    sceneworld::SceneWorld w;
};

TEST_F(FootprintTest, ARingOfSixtyFourQuadsPerMaterialOverwritesItsOldest)
{
    QuarnEngine::Material* m = NewMaterial("steps");
    managed::Ref<Footprint> left = NewFootprint(m);
    managed::Ref<Footprint> right = NewFootprint(m);
    right->uv1 = Vector2(0.5f, 0.5f);
    FootprintManager* manager = FootprintManager::Instance();
    manager->Add(left.Get(), Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    FootprintMesh* mesh = manager->Find(m);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(VelmoraRuntime::SceneCalls::Name(VelmoraRuntime::SceneCalls::GameObjectOf(mesh).Get()),
              std::string(FootprintManager::kNamePrefix) + "steps");
    // The quad: length 0.5 along forward, width 0.15 along right, 0.02 above the point.
    const Vector3* v = mesh->GetVertices()->Data<Vector3>();
    EXPECT_NEAR(v[0].x, -0.075f, 1e-6f);
    EXPECT_NEAR(v[0].z, 0.25f, 1e-6f);
    EXPECT_NEAR(v[3].x, 0.075f, 1e-6f);
    EXPECT_NEAR(v[3].z, -0.25f, 1e-6f);
    EXPECT_NEAR(v[1].y, 0.02f, 1e-6f);
    const float t = Now();
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(mesh->GetFadeData()->Data<Vector2>()[c].x, t + 5.0f);
        EXPECT_FLOAT_EQ(mesh->GetFadeData()->Data<Vector2>()[c].y, 1.0f);
    }
    // A second asset of the material shares the ring.
    for (int i = 1; i < 64; ++i)
        manager->Add((i % 2 ? right : left).Get(), Vector3(float(i), 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    EXPECT_EQ(manager->Find(m), mesh);
    EXPECT_EQ(mesh->GetNext(), 0);
    managed::Ref<managed::Array> tris = mesh->GetMesh()->GetTriangles(0);
    ASSERT_EQ(tris->GetLength(), 64u * 6u);
    EXPECT_EQ(tris->Data<int32_t>()[6 * 63 + 5], 4 * 63 + 3);
    // The 65th overwrites slot 0.
    manager->Add(right.Get(), Vector3(100, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    EXPECT_EQ(mesh->GetNext(), 1);
    EXPECT_NEAR(mesh->GetVertices()->Data<Vector3>()[0].x, 100.0f - 0.075f, 1e-4f);
    managed::Ref<managed::Array> uv = mesh->GetMesh()->get_uv();
    EXPECT_EQ(uv->Data<Vector2>()[0].x, 0.5f);
    EXPECT_EQ(mesh->GetMesh()->get_uv2()->GetLength(), 256u);
}

TEST_F(FootprintTest, AMeshWhoseObjectIsGoneIsMadeAgain)
{
    QuarnEngine::Material* m = NewMaterial("gone");
    managed::Ref<Footprint> f = NewFootprint(m);
    FootprintManager::Instance()->Add(f.Get(), Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    FootprintMesh* first = FootprintManager::Instance()->Find(m);
    ASSERT_NE(first, nullptr);
    VelmoraRuntime::SceneCalls::DestroyImmediate(VelmoraRuntime::SceneCalls::GameObjectOf(first).Get());
    EXPECT_EQ(FootprintManager::Instance()->Find(m), nullptr);
    FootprintManager::Instance()->Add(f.Get(), Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    FootprintMesh* second = FootprintManager::Instance()->Find(m);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetNext(), 1);
    // A footprint without a material adds nothing.
    managed::Ref<Footprint> bare = managed::New<Footprint>();
    FootprintManager::Instance()->Add(bare.Get(), Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    FootprintManager::Instance()->Add(nullptr, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    EXPECT_EQ(second->GetNext(), 1);
}

class FootprintGLESTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        std::string skip;
        if (!draw.Start(skip))
            GTEST_SKIP() << skip;
        world = std::make_unique<sceneworld::SceneWorld>();
    }
    void TearDown() override
    {
        world.reset();
        draw.Stop();
        GfxTest::TearDown();
    }
    scenegles::SceneDraw draw;
    std::unique_ptr<sceneworld::SceneWorld> world;
};

TEST_F(FootprintGLESTest, AFootprintIsDrawnAndHasFadedOutSixSecondsLater)
{
    world->Frames(3, 0.1);
    QuarnEngine::Material* m = NewMaterial("fade");
    managed::Ref<Footprint> f = NewFootprint(m);
    f->size = Vector2(0.125f, 0.25f);
    const float t = Now();
    FootprintManager::Instance()->Add(f.Get(), Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    FootprintMesh* mesh = FootprintManager::Instance()->Find(m);
    ASSERT_NE(mesh, nullptr);
    ::MeshRenderer* renderer = static_cast<::MeshRenderer*>(ScriptingObjectGetCachedPtr(
        VelmoraRuntime::SceneCalls::ComponentOn(VelmoraRuntime::SceneCalls::GameObjectOf(mesh).Get(),
                                                QuarnEngine::MeshRenderer::StaticClass())
            .Get()));
    ASSERT_NE(renderer, nullptr);
    renderer->GetTransformInfo().worldMatrix.SetIdentity();
    static_cast<Mesh*>(ScriptingObjectGetCachedPtr(mesh->GetMesh()))->UploadMeshData(false);

    // Position and the second texture channel.
    const uint32_t channels = 0x01 | 0x10;
    ASSERT_TRUE(draw.UseProgram(scenegles::TopDownProgram(true, t)));
    scenegles::SceneDraw::Coverage c = scenegles::SceneDraw::Covered(draw.Draw({renderer}, channels));
    EXPECT_EQ(c.x1 - c.x0 + 1, 16);
    EXPECT_EQ(c.y1 - c.y0 + 1, 32);
    // Half-way through the fade-out it is half transparent; after t + 6 it is gone.
    ASSERT_TRUE(draw.UseProgram(scenegles::TopDownProgram(true, t + 5.5f)));
    std::vector<uint8_t> half = draw.Draw({renderer}, channels);
    EXPECT_NEAR(scenegles::SceneDraw::Pixel(half, 32, 32)[3], 128, 3);
    ASSERT_TRUE(draw.UseProgram(scenegles::TopDownProgram(true, t + 6.0f)));
    EXPECT_EQ(scenegles::SceneDraw::Covered(draw.Draw({renderer}, channels), 0).count, 0);
}
} // namespace footprint_tests
