// The sample actor's skinned body on the OpenGL ES device of a headless EGL context: a small
// scene written with the sample's own writers (the main camera, the lighting, the actor's body
// and the actor's controller) loaded by the player, its frames read back. The body covers the
// pixels above and below its centre in the bind pose; the controller's attack state bends the
// spine bone, so the upper half leaves its straight place and covers the pixels along the swing.
// The standard shader's hit-flash variant whitens the body by the amount its renderer is given.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/lighting/LightingModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHooks.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "tests/tools/sample/SampleGLESSupport.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleActor.h"
#include "tools/sample/SampleActorBody.h"
#include "tools/sample/SampleActorEvents.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSkinning.h"

namespace sampleactorgles
{
const int32_t kSize = 128;

struct Pixel
{
    int r, g, b;
};
int Distance(const Pixel& a, const Pixel& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The pixel where a world point lands in the last captured frame (origin bottom left, as read).
Pixel At(const Vector3f& world)
{
    const Vector3f s = FindMainCameraComponent()->WorldToScreenPoint(world);
    const std::vector<uint8_t>& frame = samplegles::Frame();
    return Pixel{samplegles::Channel(frame, int(s.x), int(s.y), 0), samplegles::Channel(frame, int(s.x), int(s.y), 1),
                 samplegles::Channel(frame, int(s.x), int(s.y), 2)};
}

// The scene: the main camera, the lighting and the actor's body with an Animator on the
// actor's controller (its local ids as in the first scene).
bool WriteActorScene(const std::string& dataFolder)
{
    namespace sc = samplecontent;
    const TransformSceneHooks saved = GetTransformSceneHooks();
    SetTransformSceneHooks(nullptr);
    bool ok = false;
    {
        sc::MadeObjects level("level0");
        SerializedFileWriter writer;
        writer.SetStreamPathName("level0");
        if (sc::AddMainCamera(level, writer) && sc::AddSceneLighting(level, writer))
        {
            const sc::SampleActorBody body = sc::AddSampleActorBody(level, writer);
            auto* animator =
                static_cast<Animator*>(level.Make(&TypeStorage::Animator, sc::kSampleActorAnimatorLocalID));
            auto* controller = static_cast<AnimatorController*>(
                level.Make(&TypeStorage::AnimatorController, sc::kSampleActorControllerLocalID));
            if (body.object != nullptr && body.skin.IsMade() && animator != nullptr && controller != nullptr &&
                sc::AddSampleActorBodyLate(level, writer, body, {}))
            {
                body.object->AddComponentInternal(animator);
                animator->Reset();
                animator->m_Controller =
                    PPtr<RuntimeAnimatorController>(GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                        "level0", sc::kSampleActorControllerLocalID));
                controller->SetName("SampleActorController");
                if (sc::UseSampleActorAttack(*controller))
                {
                    writer.AddObject(sc::kSampleActorAnimatorLocalID, *animator);
                    writer.AddObject(sc::kSampleActorControllerLocalID, *controller);
                    ok = writer.WriteToFile((dataFolder + "/level0").c_str());
                }
            }
        }
    }
    SetTransformSceneHooks(&saved);
    return ok;
}

Transform* Find(const char* name)
{
    GameObject* go = sampletest::FindGameObject(name);
    return go != nullptr ? &go->GetTransform() : nullptr;
}
} // namespace sampleactorgles

TEST(SampleActorGLES, SkinnedBodyDrawnStraightAndBentByTheAttackState)
{
    namespace d = sampleactorgles;
    namespace sc = samplecontent;
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    RegisterLightingClasses();
    // The actor's clips, controller and Animator, and the director, animation and animator
    // modules that run it, as the client registers them.
    RegisterAnimationClipClasses();
    RegisterAnimatorAssetClasses();
    RegisterAnimatorClass();
    RegisterDirectorModule(GetModuleCallbacks());
    RegisterAnimationModule(GetModuleCallbacks());
    RegisterAnimatorModule(GetModuleCallbacks());
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    const sc::ProjectSettings settings = sc::DefaultSampleSettings();
    ASSERT_TRUE(sc::WriteManagersFiles(data, settings));
    ASSERT_TRUE(sc::WriteSampleShaders(data));
    ASSERT_TRUE(sc::WriteSampleMaterials(data));
    ASSERT_TRUE(sc::WriteSampleSkinnedMeshes(data));
    ASSERT_TRUE(sc::WriteSampleAnimation(data));
    ASSERT_TRUE(d::WriteActorScene(data));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str()));
    samplegles::Graphics graphics;
    ASSERT_TRUE(samplegles::StartGraphics(d::kSize, graphics));
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    ASSERT_NE(FindMainCameraComponent(), nullptr);
    SetPlayerRenderingEnabled(true);
    samplegles::CaptureScreenCameraFrames();
    // Frames of a hundredth of a second, however long they really take.
    ASSERT_NE(GetTimeManagerPtr(), nullptr);
    GetTimeManagerPtr()->SetCaptureFramerate(100);

    Transform* actor = d::Find(sc::kSampleActorObjectName);
    Transform* spine = d::Find(sc::kSampleActorSpineName);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(spine, nullptr);
    GameObject& actorObject = actor->GetGameObject();
    ASSERT_NE(actorObject.QueryComponent<SkinnedMeshRenderer>(), nullptr);
    Animator* animator = actorObject.QueryComponent<Animator>();
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(spine->GetParent(), d::Find(sc::kSampleActorHipsName));

    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop();
    ASSERT_FALSE(samplegles::Frame().empty());
    const float length = sc::kSampleActorBodyHalfLength;
    const Vector3f centre = actor->GetPosition();
    const Vector3f straightTop = centre + Vector3f(0, 0.8f * length, 0);
    const Vector3f lower = centre + Vector3f(0, -0.6f * length, 0);
    const float a = sc::kSampleActorAttackDegrees * 3.14159265f / 180.0f;
    const Vector3f swung = centre + Vector3f(std::sin(a), std::cos(a), 0) * (0.8f * length);
    // The clear colour, well beside the body.
    const d::Pixel clear = d::At(centre + Vector3f(-3.0f * length, 0, 0));
    const d::Pixel bindTop = d::At(straightTop), bindLower = d::At(lower), bindSwung = d::At(swung);
    // Bind pose: the body covers its upper and lower halves, the swing's place is empty.
    EXPECT_GT(d::Distance(bindTop, clear), 30) << bindTop.r << " " << bindTop.g << " " << bindTop.b;
    EXPECT_GT(d::Distance(bindLower, clear), 30) << bindLower.r << " " << bindLower.g << " " << bindLower.b;
    EXPECT_LE(d::Distance(bindSwung, clear), 12) << bindSwung.r << " " << bindSwung.g << " " << bindSwung.b;

    // Mid-attack: the attack state (its tree at the controller's default Speed) plays the
    // actor's attack clip, which turns the spine bone about z.
    animator->Play(uint32_t(Animator::StringToHash("Base Layer.Spin")), 0, 0.5f);
    PlayerLoop();
    dynamic_array<AnimatorClipInfo> clips(kMemTempAlloc);
    animator->GetAnimatorClipInfo(0, true, clips);
    const int32_t attackClip = GetPersistentManager().GetInstanceIDFromPathAndLocalID(
        sc::kSampleAnimationFile, sc::kSampleActorAttackClipLocalID);
    float attackWeight = 0.0f;
    for (const AnimatorClipInfo& info : clips)
        if (info.clipInstanceID == attackClip)
            attackWeight += info.weight;
    EXPECT_NEAR(attackWeight, 1.0f, 1e-3f);
    // The frame's hundredth of a second moves the state just past half: the full turn, nearly.
    const Quaternionf turn = spine->GetLocalRotation();
    const float degrees = 2.0f * std::atan2(-turn.z, turn.w) * 180.0f / 3.14159265f;
    EXPECT_NEAR(degrees, sc::kSampleActorAttackDegrees, 2.0f);
    const float turned = degrees * 3.14159265f / 180.0f;
    const Vector3f bent = centre + Vector3f(std::sin(turned), std::cos(turned), 0) * (0.8f * length);
    const d::Pixel attackTop = d::At(straightTop), attackLower = d::At(lower), attackBent = d::At(bent);
    EXPECT_LE(d::Distance(attackTop, clear), 12)
        << "the straight top is left: " << attackTop.r << " " << attackTop.g << " " << attackTop.b;
    EXPECT_GT(d::Distance(attackBent, clear), 30)
        << "the bent top is drawn: " << attackBent.r << " " << attackBent.g << " " << attackBent.b;
    EXPECT_LE(d::Distance(attackLower, bindLower), 12) << "the hips' half stays";
    EXPECT_GT(d::Distance(attackTop, bindTop), 30);

    // The hit flash (the game's renderer flag bit 2): the amount in the renderer's property
    // block draws the lit colour towards white, but only in the shader's HIT_FLASH_ON variant.
    SkinnedMeshRenderer* skin = actorObject.QueryComponent<SkinnedMeshRenderer>();
    Material* material = PPtr<Material>(skin->GetMaterial(0));
    ASSERT_NE(material, nullptr);
    auto flashAt = [&](float amount) {
        ShaderPropertySheet block(kMemRenderer);
        block.SetFloat(FastPropertyName("_HitFlash").index, amount);
        block.ComputeHash();
        skin->SetPropertyBlock(block);
        PlayerLoop();
        return d::At(lower);
    };
    const d::Pixel unflashed = flashAt(1.0f);
    EXPECT_LE(d::Distance(unflashed, attackLower), 12) << "no variant, no flash";
    material->EnableKeyword("HIT_FLASH_ON");
    const d::Pixel full = flashAt(1.0f);
    EXPECT_GE(std::min({full.r, full.g, full.b}), 250) << full.r << " " << full.g << " " << full.b;
    const d::Pixel half = flashAt(0.5f);
    EXPECT_NEAR(half.r, (unflashed.r + 255) / 2, 4);
    EXPECT_NEAR(half.g, (unflashed.g + 255) / 2, 4);
    EXPECT_NEAR(half.b, (unflashed.b + 255) / 2, 4);
    material->DisableKeyword("HIT_FLASH_ON");
    EXPECT_LE(d::Distance(flashAt(1.0f), unflashed), 12) << "the variant off again";
    skin->ClearPropertyBlock();

    samplegles::StopCapture();
    EXPECT_TRUE(PlayerQuit(true));
    samplegles::StopGraphics(graphics);
    PlayerCleanupRuntime();
}
