// The player on the sample's first scene with the OpenGL ES device on a headless EGL context:
// the "Sample Sparks" system, drawn by its particle renderer with the sample's additive soft-dot
// material, brightens the back buffer where its particles are, and leaves it at the camera's
// clear colour with the renderer off.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/lighting/LightingModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleModule.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/ui/canvas/UIModule.h"
#include "tests/tools/sample/SampleGLESSupport.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleParticles.h"
#include "tools/sample/SampleShaders.h"

namespace sampleparticlesgles
{
const int32_t kSize = 64;

int Channel(int x, int y, int c)
{
    return samplegles::Channel(samplegles::Frame(), x, y, c);
}

ParticleSystem* FindSparks()
{
    ObjectArray objects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), objects, false);
    for (Object* o : objects)
    {
        GameObject* go = static_cast<GameObject*>(o);
        if (std::string(go->GetName()) == "Sample Sparks")
            return static_cast<ParticleSystem*>(go->QueryComponentByType(&TypeStorage::ParticleSystem));
    }
    return nullptr;
}
} // namespace sampleparticlesgles

TEST(SampleParticlesGLES, SparksAreDrawnOverTheSceneByTheirRenderer)
{
    namespace d = sampleparticlesgles;
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    RegisterLightingClasses();
    InstallShadowRenderLoopHooks();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterParticleSystemRendererClass();
    RegisterPhysics2DClasses();
    // The first scene's animated object.
    RegisterAnimatorClass();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleShaders(data));
    ASSERT_TRUE(samplecontent::WriteSampleMaterials(data));
    ASSERT_TRUE(samplecontent::WriteSampleParticleAssets(data));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str()));
    samplegles::Graphics graphics;
    ASSERT_TRUE(samplegles::StartGraphics(d::kSize, graphics));
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    Camera* camera = FindMainCameraComponent();
    ASSERT_NE(camera, nullptr);
    SetPlayerRenderingEnabled(true);
    samplegles::CaptureScreenCameraFrames();

    ParticleSystem* sparks = d::FindSparks();
    ASSERT_NE(sparks, nullptr);
    ParticleSystemRenderer* renderer = FindParticleSystemRenderer(*sparks);
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(renderer->GetMaterial(0), 0);
    // Large still sparks on the camera's axis, 5 units ahead (about 16 pixels across).
    const Vector3f at(0.0f, 1.0f, -5.0f);
    sparks->GetGameObject().GetTransform().SetPosition(at);
    ParticleSystemModules& modules = sparks->GetModules();
    modules.initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
    modules.initial.startSize.Set(kMinMaxCurveConstant, 1.5f);
    modules.initial.startLifetime.Set(kMinMaxCurveConstant, 100.0f);
    modules.shape.enabled = false;
    modules.size.enabled = false;
    sparks->Emit(5);
    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop();
    ASSERT_GT(sparks->ParticleCount(), 0u);
    ASSERT_FALSE(samplegles::Frame().empty());
    const Vector3f screen = camera->WorldToScreenPoint(at);
    const int cx = int(screen.x), cy = int(screen.y);
    const int bgR = int(std::lround(samplecontent::kMainCameraBackground[0] * 255.0f));
    const int bgG = int(std::lround(samplecontent::kMainCameraBackground[1] * 255.0f));
    // Orange light added: red saturates at the dot's middle, green rises; beyond the dot the
    // clear colour stays.
    EXPECT_GE(d::Channel(cx, cy, 0), 240) << "at " << cx << ", " << cy;
    EXPECT_GT(d::Channel(cx, cy, 1), bgG + 40);
    EXPECT_NEAR(d::Channel(cx - 20, cy, 0), bgR, 2);
    EXPECT_NEAR(d::Channel(cx, cy + 20, 0), bgR, 2);

    // The renderer off: the same pixel shows the clear colour.
    renderer->SetEnabled(false);
    PlayerLoop();
    EXPECT_NEAR(d::Channel(cx, cy, 0), bgR, 2);
    EXPECT_NEAR(d::Channel(cx, cy, 1), bgG, 2);
    samplegles::StopCapture();

    EXPECT_TRUE(PlayerQuit(true));
    samplegles::StopGraphics(graphics);
    PlayerCleanupRuntime();
}
