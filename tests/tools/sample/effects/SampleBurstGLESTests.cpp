// The player on the sample's first scene with the OpenGL ES device on a headless EGL context: a
// copy of the effects bundle's "SampleBurst" prefab, loaded from the bundle file and played
// through its effect control, brightens the back buffer around the point it was placed at; the
// copy draws nothing before it plays, and the frame with its renderer off is the background.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/lighting/LightingModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleModule.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/ui/canvas/UIModule.h"
#include "framework/animation/AnimatorStateBehaviours.h"
#include "framework/animation/EffectControl.h"
#include "tests/tools/sample/SampleGLESSupport.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleParticles.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleTimedEffect.h"

namespace sampleburstgles
{
const int32_t kSize = 64;
using samplegles::Channel;

// Pixels within `radius` of (cx, cy) whose red, green and blue together are at least `by` above
// the background's (the additive dots only add light).
int BrighterPixels(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& background, int cx, int cy,
                   int radius, int by)
{
    int n = 0;
    for (int y = std::max(cy - radius, 0); y <= std::min(cy + radius, kSize - 1); ++y)
        for (int x = std::max(cx - radius, 0); x <= std::min(cx + radius, kSize - 1); ++x)
        {
            int added = 0;
            for (int c = 0; c < 3; ++c)
                added += Channel(frame, x, y, c) - Channel(background, x, y, c);
            if (added >= by)
                ++n;
        }
    return n;
}

// The prefab of the bundle file at `file` (the bundle stays loaded).
GameObject* LoadPrefab(const std::string& file, AssetBundle*& bundle)
{
    AssetBundleLoadFromFileAsyncOperation* op =
        QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, file.c_str(), 0);
    op->LoadNow();
    const int32_t id = op->GetResult() == 0 ? op->GetBundleInstanceID() : 0;
    op->Release();
    bundle = id != 0 ? static_cast<AssetBundle*>(PPtrDereference(id)) : nullptr;
    if (bundle == nullptr)
        return nullptr;
    // By its file name, as the prefab pool asks for it: the preload range (the scripts first)
    // is read before the prefab.
    const std::string path = samplecontent::kSampleBurstEffectAssetPath;
    return dynamic_cast<GameObject*>(bundle->LoadAsset(path.substr(path.rfind('/') + 1).c_str(),
                                                       QuarnEngine::RegisterGameObjectClass()));
}

VelmoraRuntime::EffectControl* EffectOf(GameObject& go)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (auto* behaviour = dynamic_cast<ManagedBehaviour*>(&go.GetComponentAtIndex(i)))
            if (auto* effect = dynamic_cast<VelmoraRuntime::EffectControl*>(static_cast<managed::Object*>(behaviour->GetInstance())))
                return effect;
    return nullptr;
}
} // namespace sampleburstgles

TEST(SampleBurstGLES, TheBundledBurstPlaysThroughItsEffectControlAndDrawsAtItsPlace)
{
    namespace d = sampleburstgles;
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    // The particle systems' and Animators' per-frame updates come with their modules.
    static const ModuleRegistrationFunction kModules[] = {&RegisterParticlesModule, &RegisterAnimatorModule};
    SetModuleRegistrationList(kModules, 2);
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    RegisterLightingClasses();
    InstallShadowRenderLoopHooks();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterParticleSystemRendererClass();
    RegisterPhysics2DClasses();
    // The burst's Animator, its controller and clips.
    RegisterAnimatorClass();
    RegisterAnimatorAssetClasses();
    RegisterAnimationClipClasses();
    PlayerInitRuntime();
    // What the effect control calls on its particle system and Animator (the modules' scripting
    // calls).
    QuarnEngine::RegisterAnimatorScriptingClasses();
    RegisterAnimatorScriptingCalls();
    QuarnEngine::RegisterParticleSystemScriptingClasses();
    RegisterParticleSystemScriptingCalls();
    RegisterParticleModuleViewCalls();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    // The controller's timeline behaviour stands on the engine's state machine behaviour.
    QuarnEngine::RegisterStateMachineBehaviourClasses();
    InitializeAnimatorModule();
    // The framework's classes the prefab's scripts name, there before the player opens the
    // framework's assembly.
    ASSERT_NE(VelmoraRuntime::RegisterAnimatorStateBehaviourClasses(), nullptr);
    ASSERT_NE(VelmoraRuntime::RegisterEffectControlClass(), nullptr);
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    const samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleShaders(data));
    ASSERT_TRUE(samplecontent::WriteSampleMaterials(data));
    ASSERT_TRUE(samplecontent::WriteSampleParticleAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleAnimation(data));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str()));
    samplegles::Graphics graphics;
    ASSERT_TRUE(samplegles::StartGraphics(d::kSize, graphics));
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    // Written with the player's scripting manager in place: its assemblies (the framework's
    // among them) resolve the prefab's scripts.
    const std::string bundlePath = folder.Path(samplecontent::kSampleEffectsBundle);
    ASSERT_TRUE(samplecontent::WriteSampleEffectsBundle(bundlePath, samplecontent::kSampleEffectsBundle));
    Camera* camera = FindMainCameraComponent();
    ASSERT_NE(camera, nullptr);
    SetPlayerRenderingEnabled(true);
    samplegles::CaptureScreenCameraFrames();

    AssetBundle* bundle = nullptr;
    GameObject* prefab = d::LoadPrefab(bundlePath, bundle);
    ASSERT_NE(prefab, nullptr);
    EXPECT_STREQ(prefab->GetName(), samplecontent::kSampleBurstEffectAsset);
    VelmoraRuntime::EffectControl* stored = d::EffectOf(*prefab);
    ASSERT_NE(stored, nullptr);
    EXPECT_FLOAT_EQ(stored->Duration(), samplecontent::kSampleBurstDuration);
    GameObject* copy = dynamic_cast<GameObject*>(CloneObject(*prefab));
    ASSERT_NE(copy, nullptr);
    ParticleSystem* system = static_cast<ParticleSystem*>(copy->QueryComponentByType(&TypeStorage::ParticleSystem));
    ASSERT_NE(system, nullptr);
    ParticleSystemRenderer* renderer = FindParticleSystemRenderer(*system);
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(renderer->GetMaterial(0), 0) << "the material of the sample's particle file";
    VelmoraRuntime::EffectControl* effect = d::EffectOf(*copy);
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->Duration(), samplecontent::kSampleBurstDuration);
    // On the camera's axis, three units ahead.
    const Vector3f at(0.0f, 1.0f, -3.0f);
    copy->GetTransform().SetPosition(at);
    const Vector3f screen = camera->WorldToScreenPoint(at);
    const int cx = int(screen.x), cy = int(screen.y);

    // Not played yet: nothing emitted, so the frame is the background.
    PlayerLoop();
    ASSERT_FALSE(samplegles::Frame().empty());
    EXPECT_EQ(system->ParticleCount(), 0u);
    const std::vector<uint8_t> before = samplegles::Frame();

    effect->Reset();
    effect->Play();
    EXPECT_NE(effect->State(), VelmoraRuntime::EffectState::Idle);
    // A fraction of a second of real frames: the fountain grows (30 a second).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (system->ParticleCount() < 20 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PlayerLoop();
    }
    ASSERT_GE(system->ParticleCount(), 20u) << "effect state " << int(effect->State());
    EXPECT_EQ(effect->State(), VelmoraRuntime::EffectState::Playing);
    const std::vector<uint8_t> playing = samplegles::Frame();
    // The renderer off: the same frame's background.
    renderer->SetEnabled(false);
    PlayerLoop();
    const std::vector<uint8_t> off = samplegles::Frame();

    // The pale blue dots light pixels near the place (the cone opens towards the camera); far
    // to the side nothing changed, and the frame before the play showed none of them.
    EXPECT_GE(d::BrighterPixels(playing, off, cx, cy, 14, 24), 4) << "around " << cx << ", " << cy;
    EXPECT_EQ(d::BrighterPixels(before, off, cx, cy, 14, 24), 0);
    EXPECT_NEAR(samplegles::Channel(playing, cx - 28, cy + 28, 2), samplegles::Channel(off, cx - 28, cy + 28, 2), 2);
    samplegles::StopCapture();

    DestroyObjectImmediate(copy, true);
    UnloadAssetBundle(*bundle, true);
    EXPECT_TRUE(PlayerQuit(true));
    samplegles::StopGraphics(graphics);
    PlayerCleanupRuntime();
}
