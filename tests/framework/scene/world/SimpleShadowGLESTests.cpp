// A cube 3 units above a ground plane with a blob shadow of size (0.5, 0.5): the shadow batch's
// renderer draws a dark quad of 0.125 x 0.125 world units (16 x 16 pixels here) right under the
// cube, and the quad follows the cube when it moves.
#include <gtest/gtest.h>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/scene/SceneCalls.h"
#include "framework/scene/SimpleShadow.h"
#include "tests/framework/scene/world/SceneGLESDrawSupport.h"
#include "tests/framework/scene/world/SceneWorldSupport.h"

namespace simpleshadowgles_tests
{
using VelmoraRuntime::ShadowBatch;
using VelmoraRuntime::ShadowRegistry;
using VelmoraRuntime::SimpleShadow;

class SimpleShadowGLESTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        std::string skip;
        if (!draw.Start(skip))
            GTEST_SKIP() << skip;
        ASSERT_TRUE(draw.UseProgram(scenegles::TopDownProgram(false, 0.0f)));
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

TEST_F(SimpleShadowGLESTest, ACubeThreeUnitsUpCastsAQuadOfAnEighthUnitUnderIt)
{
    sceneworld::SceneWorld& w = *world;
    sceneworld::Ground().push_back({0, 0.0f, -10, 10, -10, 10});
    w.AddCamera(w.Make("camera", Vector3f(0, 5, -10)), true);
    Material* native = Material::CreateMaterial(nullptr, 0);
    native->SetName("blob");
    QuarnEngine::Material* material = static_cast<QuarnEngine::Material*>(sceneworld::SceneWorld::Wrap(native));
    GameObject* cube = w.Make("cube", Vector3f(0, 3, 0));
    SimpleShadow* shadow = w.Add<SimpleShadow>(cube, false);
    shadow->SetMaterialField(material);
    shadow->heightOffset = 0.0f;
    shadow->checkRealtimeShadow = false;
    static_cast<::Behaviour*>(ScriptingObjectGetCachedPtr(shadow))->SetEnabled(true);
    w.Frame();

    ShadowBatch* batch = ShadowRegistry::Instance()->Find(material);
    ASSERT_NE(batch, nullptr);
    ::MeshRenderer* renderer = static_cast<::MeshRenderer*>(ScriptingObjectGetCachedPtr(batch->renderer.Get()));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetShadowCastingBits(), 0u);
    renderer->GetTransformInfo().worldMatrix.SetIdentity();
    static_cast<Mesh*>(ScriptingObjectGetCachedPtr(batch->GetMesh()))->UploadMeshData(false);

    std::vector<uint8_t> pixels = draw.Draw({renderer}, 0x01);
    scenegles::SceneDraw::Coverage c = scenegles::SceneDraw::Covered(pixels);
    // 0.125 units at 128 pixels per unit, centred on the origin.
    EXPECT_NEAR(c.count, 256, 20);
    EXPECT_EQ(c.x1 - c.x0 + 1, 16);
    EXPECT_EQ(c.y1 - c.y0 + 1, 16);
    EXPECT_NEAR((c.x0 + c.x1 + 1) * 0.5, 32.0, 0.6);
    EXPECT_NEAR((c.y0 + c.y1 + 1) * 0.5, 32.0, 0.6);
    const uint8_t* centre = scenegles::SceneDraw::Pixel(pixels, 32, 32);
    EXPECT_LT(centre[0], 40); // dark
    EXPECT_EQ(scenegles::SceneDraw::Pixel(pixels, 2, 2)[3], 0);

    // Moved and lowered: the quad follows and grows (k = 1 / (1 + 1): 0.25 units, 32 pixels).
    cube->GetTransform().SetPosition(Vector3f(0.0625f, 1, 0));
    w.Frame();
    static_cast<Mesh*>(ScriptingObjectGetCachedPtr(batch->GetMesh()))->UploadMeshData(false);
    pixels = draw.Draw({renderer}, 0x01);
    c = scenegles::SceneDraw::Covered(pixels);
    EXPECT_EQ(c.x1 - c.x0 + 1, 32);
    EXPECT_NEAR((c.x0 + c.x1 + 1) * 0.5, 40.0, 0.6);
}
} // namespace simpleshadowgles_tests
