// The sample's "DebugWalk" scene in the player started without graphics, without the game's
// bootstrap: the debug character controller installs the asset manager's manifest itself, loads
// its default character from the sample's bundle, puts it where the controller stands and hooks
// the scene's follow camera to it. Keys held in the player's input manager walk it along the
// camera's right over the scene's ground collider; a jump puts it `flyClearance` above the ground
// 2 s later at the flying speed, and landing brings it down and restores the walking speed; a
// tap replayed through the platform's touch test backend walks it to the ground under the tap;
// with an orbit camera in the follow camera's place a second controller hooks that, and a pinch
// replayed the same way zooms it in.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <string>
#include <unistd.h>
#include "Classes/AppDelegateAccess.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/animation/animator/Animator.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "framework/assets/AssetManager.h"
#include "game/GameBootstrap.h"
#include "game/GameNames.h"
#include "game/world/DebugCharacterController.h"
#include "game/world/GameCamera.h"
#include "game/world/GroundMover.h"
#include "game/world/OrbitCamera.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/GenericLookups.h"
#include "game/world/WorldCalls.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "platform/gesture/EasyTouch.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/GameSampleSettings.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDebugWalk.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleStreaming.h"

namespace debugwalkscene
{
std::string& RawFolder()
{
    static std::string folder;
    return folder;
}
std::string& PersistentFolder()
{
    static std::string folder;
    return folder;
}
core::string ApplicationPath(int32_t which)
{
    if (which == 1)
        return core::string(RawFolder().c_str());
    if (which == 2)
        return core::string(PersistentFolder().c_str());
    return core::string();
}

VelmoraGame::DebugCharacterController* ControllerOf(GameObject& go)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (auto* behaviour = dynamic_cast<ManagedBehaviour*>(&go.GetComponentAtIndex(i)))
            if (auto* c = dynamic_cast<VelmoraGame::DebugCharacterController*>(
                    static_cast<managed::Object*>(behaviour->GetInstance())))
                return c;
    return nullptr;
}

Vector3f CharacterPosition(VelmoraGame::DebugCharacterController& c)
{
    const QuarnEngine::Vector3 p = VelmoraGame::WorldCalls::GameObjectTransform(c.character.Get())->get_position();
    return Vector3f(p.x, p.y, p.z);
}

// The platform's main view, where the touch test backend's fingers land.
class TestAppDelegate : public QuarnAppDelegate
{
public:
    explicit TestAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};
void NoMouseEmulation() {}
const int kScreenWidth = 400;
const int kScreenHeight = 300;

// Rays meet the ground collider's top within the physics' contact margin.
const float kGroundTolerance = 0.005f;

// The time manager's clock: 0.02 s a frame (the ground mover walks in unscaled time).
double& Now()
{
    static double now = 0.0;
    return now;
}
double ManualClock()
{
    return Now();
}
// One frame: the platform's touches published (as the platform layer does before the loop),
// then the player loop.
void Frames(int n)
{
    for (int i = 0; i < n; ++i)
    {
        Now() += 0.02;
        UpdateTouchesForFrame();
        PlayerLoop();
    }
}

TEST(SampleDebugWalkScene, TheControllerLoadsItsCharacterWalksJumpsAndLandsWithoutTheBootstrap)
{
    namespace d = debugwalkscene;
    static const ModuleRegistrationFunction kModules[] = {&RegisterPhysicsModule};
    SetModuleRegistrationList(kModules, 1);
    pal::TemporaryFolders userFolders;
    pal::SetFolders(&userFolders);
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    // The classes the sample's settings and managers are written with, as the client's start-up
    // registers them.
    RegisterLightingClasses();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterPhysics2DClasses();
    TextRendering::RegisterFontClass();
    RegisterAnimatorClass();
    // The platform's screen (its size set below), as the client's start-up installs it.
    InstallScreenManagerIPhone();
    PlayerInitRuntime();
    // Camera.main and the screen's size; the touches the gesture kit's frame step reads.
    RegisterGraphicsScriptingCalls();
    RegisterScreenBindings();
    RegisterInputBindings();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    samplegame::RegisterGameAssemblyOnce();
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    const samplecontent::ProjectSettings settings = samplegame::GameSampleSettings();
    ASSERT_EQ(settings.extraScenes.size(), 1u);
    EXPECT_EQ(settings.extraScenes[0].path, samplecontent::kDebugWalkScenePath);
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteDebugWalkScene(data, settings));
    // The sample cube's mesh and the standard material the ground and the character draw with.
    ASSERT_TRUE(samplecontent::WriteSampleMeshes(data));
    ASSERT_TRUE(samplecontent::WriteSampleShaders(data));
    ASSERT_TRUE(samplecontent::WriteSampleMaterials(data));
    d::RawFolder() = data + "/Raw";
    d::PersistentFolder() = folder.Path("Documents");
    ASSERT_EQ(mkdir(d::RawFolder().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(d::PersistentFolder().c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(samplecontent::WriteBundleFolder(d::RawFolder(), error)) << error;
    ASSERT_TRUE(samplecontent::WriteStreamingAssets(d::RawFolder(), error)) << error;

    ::testing::internal::CaptureStdout();
    const bool started = PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str());
    const std::string startLog = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << startLog;
    ASSERT_TRUE(PlayerLoadGlobalManagersWithGraphics());
    GetMessageHandler().ResolveCallbacks();
    CoreBindingHooks hooks = GetCoreBindingHooks();
    hooks.applicationPath = &d::ApplicationPath;
    SetCoreBindingHooks(hooks);

    // The platform's screen and touches, driven by the touch test backend.
    pal::Window window{pal::MakeRect(0, 0, d::kScreenWidth, d::kScreenHeight)};
    pal::View mainView{pal::MakeRect(0, 0, d::kScreenWidth, d::kScreenHeight)};
    d::TestAppDelegate delegate{&mainView};
    window.AddSubview(&mainView);
    SetQuarnAppDelegate(&delegate);
    ResetScreenStateForTests();
    SetScreenSize(d::kScreenWidth, d::kScreenHeight);
    // The start without graphics makes no screen manager; the cameras' rays need one.
    const bool ownScreen = GetScreenManagerPtr() == nullptr;
    if (ownScreen)
        CreateScreenManager();
    GetTouchInputHooks().simulateMouse = &d::NoMouseEmulation;
    InstallTouchHandler();
    StartTouchInput();
    gesture::EasyTouch::Reset();

    ::testing::internal::CaptureStdout();
    ASSERT_NE(GetRuntimeSceneManager().LoadSceneSync(nullptr, samplecontent::kDebugWalkBuildIndex, 0), nullptr);
    EXPECT_EQ(VelmoraGame::GameBootstrap::get_Instance(), nullptr);
    GameObject* walk = sampletest::FindGameObject(samplecontent::kDebugWalkControllerName);
    ASSERT_NE(walk, nullptr);
    // The scene is lit: a directional sun and the three-colour ambient of its render settings.
    GameObject* sunObject = sampletest::FindGameObject("Walk Sun");
    ASSERT_NE(sunObject, nullptr);
    Light* sun = sunObject->QueryComponent<Light>();
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->GetType(), int32_t(kLightDirectional));
    EXPECT_GT(sun->GetIntensity(), 0.5f);
    ASSERT_NE(GetRenderSettings(), nullptr);
    EXPECT_EQ(GetRenderSettings()->GetAmbientMode(), int32_t(kAmbientTrilight));
    EXPECT_NE(sampletest::FindGameObject("Walk Post"), nullptr) << "posts the view shows moving by";
    // The showcase's walker waits inactive under its holder (the controller walks its own here).
    GameObject* holder = sampletest::FindGameObject(samplecontent::kDebugWalkWalkerHolderName);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->GetTransform().GetChildren().size(), 1u);
    GameObject& walker = holder->GetTransform().GetChildren()[0]->GetGameObject();
    EXPECT_STREQ(walker.GetName(), samplecontent::kDebugWalkWalkerName);
    EXPECT_FALSE(walker.IsSelfActive());
    VelmoraGame::DebugCharacterController* c = d::ControllerOf(*walk);
    ASSERT_NE(c, nullptr);
    GetTimeManager().SetCaptureFramerate(50);
    d::Now() = GetTimeSinceStartup();
    GetTimeManager().SetClock(&d::ManualClock);
    // The manifest and the bundle load on the loading thread; frames pick them up. Bounded by
    // time, not frames: sanitizer builds run each frame many times slower.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!c->character && std::chrono::steady_clock::now() < deadline)
    {
        d::Frames(1);
        usleep(1000);
    }
    const std::string loadLog = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(c->character) << loadLog;
    EXPECT_TRUE(VelmoraRuntime::AssetManager::HasManifest());
    EXPECT_EQ(std::string(static_cast<GameObject*>(c->character->m_CachedPtr)->GetName()),
              std::string(VelmoraGame::DebugCharacterController::kDefaultAsset) + "(Clone)");
    ASSERT_TRUE(c->mover) << "a ground mover was added";
    ASSERT_TRUE(c->followCamera) << "the main camera's follow camera";
    EXPECT_TRUE(c->followCamera->GetTarget() != nullptr);
    EXPECT_EQ(VelmoraGame::WorldCalls::GameObjectLayer(c->character.Get()), gamenames::kPlayerLayerIndex);
    Frames(2);
    Vector3f p = d::CharacterPosition(*c);
    EXPECT_NEAR(p.x, samplecontent::kDebugWalkStartX, 1e-3f);
    EXPECT_NEAR(p.y, 0.0f, d::kGroundTolerance) << "on the ground's top";
    EXPECT_NEAR(p.z, samplecontent::kDebugWalkStartZ, 1e-3f);
    EXPECT_NEAR(c->flyHeight, 0.0f, d::kGroundTolerance) << "the ground under the mover, found by a ray against its collider";

    // Holding d: the camera looks along +z, so its right is +x.
    InputManager* input = GetInputManagerPtr();
    ASSERT_NE(input, nullptr);
    input->SetKeyState('d', true);
    Frames(10);
    input->SetKeyState('d', false);
    Frames(10);
    const Vector3f walked = d::CharacterPosition(*c);
    // 0.2 s at the walking speed 5, then on to the last move's target one unit further.
    EXPECT_GT(walked.x, p.x + 1.5f);
    EXPECT_LT(walked.x, p.x + 2.0f + 1e-3f);
    EXPECT_NEAR(walked.z, p.z, 0.05f);
    EXPECT_NEAR(walked.y, 0.0f, d::kGroundTolerance);

    // The jump: 2 s later the character flies flyClearance above the ground at the flying speed.
    c->Jump();
    EXPECT_TRUE(c->flying);
    EXPECT_TRUE(c->rising);
    Frames(105);
    EXPECT_FALSE(c->rising);
    EXPECT_NEAR(d::CharacterPosition(*c).y, c->flyClearance, d::kGroundTolerance);
    EXPECT_EQ(c->moveSpeed, VelmoraGame::DebugCharacterController::kFlySpeed);
    // Flying, a held key moves at the flying speed and keeps the height.
    const Vector3f before = d::CharacterPosition(*c);
    input->SetKeyState('w', true);
    Frames(5);
    input->SetKeyState('w', false);
    Frames(5);
    EXPECT_GT(d::CharacterPosition(*c).z, before.z + 0.5f);
    EXPECT_NEAR(d::CharacterPosition(*c).y, c->flyClearance, d::kGroundTolerance);

    // Landing: down on the ground over 2 s, the walking speed back.
    c->Land();
    EXPECT_TRUE(c->landing);
    Frames(105);
    EXPECT_FALSE(c->landing);
    EXPECT_FALSE(c->flying);
    EXPECT_NEAR(d::CharacterPosition(*c).y, 0.0f, d::kGroundTolerance);
    EXPECT_EQ(c->moveSpeed, VelmoraGame::DebugCharacterController::kWalkSpeed);

    // A tap through the platform's touches at the screen's centre: the gesture kit's frame step
    // reports it, and the ray through it meets the ground ahead of
    // the camera (it looks down the +z axis from behind the character).
    const Vector3f beforeTap = d::CharacterPosition(*c);
    std::string replayError;
    ASSERT_TRUE(pal::ReplayTouchScript("0.00 finger-down 1 200 150\n"
                                       "frame\n"
                                       "0.05 finger-up 1 200 150\n"
                                       "frame\n",
                                       window, [] { d::Frames(1); }, &replayError))
        << replayError;
    EXPECT_TRUE(c->mover->IsMoving()) << "the tap's ground point is the move's target";
    d::Frames(50);
    const Vector3f tapped = d::CharacterPosition(*c);
    EXPECT_GT(tapped.z, beforeTap.z + 1.0f);
    EXPECT_NEAR(tapped.y, 0.0f, d::kGroundTolerance);

    // An orbit camera in the follow camera's place: a second controller started now hooks it,
    // and two fingers moving apart through the touch test backend zoom it in.
    GameObject* cameraObject = sampletest::FindGameObject("Main Camera");
    ASSERT_NE(cameraObject, nullptr);
    for (int i = 0; i < cameraObject->GetComponentCount(); ++i)
        if (auto* behaviour = dynamic_cast<ManagedBehaviour*>(&cameraObject->GetComponentAtIndex(i)))
            if (dynamic_cast<VelmoraGame::GameCamera*>(static_cast<managed::Object*>(behaviour->GetInstance())) != nullptr)
                behaviour->SetEnabled(false);
    CreateManagedScriptForClass(VelmoraGame::OrbitCamera::StaticClass());
    managed::Ref<VelmoraGame::OrbitCamera> orbit = QuarnEngine::GameObjectLookups::AddComponent<VelmoraGame::OrbitCamera>(
        static_cast<QuarnEngine::GameObject*>(GetScriptingWrapperForObject(cameraObject)));
    ASSERT_TRUE(orbit);
    managed::Ref<QuarnEngine::Object> secondObject =
        VelmoraGame::WorldCalls::GameObjectOf(VelmoraGame::WorldCalls::NewGameObjectTransform("Debug Walk Orbit").Get());
    managed::Ref<VelmoraGame::DebugCharacterController> second =
        QuarnEngine::GameObjectLookups::AddComponent<VelmoraGame::DebugCharacterController>(
            static_cast<QuarnEngine::GameObject*>(secondObject.Get()));
    ASSERT_TRUE(second);
    for (int frame = 0; frame < 200 && !second->character; ++frame)
        d::Frames(1);
    ASSERT_TRUE(second->character);
    EXPECT_FALSE(second->followCamera);
    EXPECT_EQ(second->orbitCamera.Get(), orbit.Get());
    const float distance = orbit->distance;
    ASSERT_TRUE(pal::ReplayTouchScript("0.00 finger-down 1 150 150\n"
                                       "0.00 finger-down 2 250 150\n"
                                       "frame\n"
                                       "0.05 finger-move 1 130 150\n"
                                       "0.05 finger-move 2 270 150\n"
                                       "frame\n"
                                       "0.10 finger-up 1 130 150\n"
                                       "0.10 finger-up 2 270 150\n"
                                       "frame\n",
                                       window, [] { d::Frames(1); }, &replayError))
        << replayError;
    EXPECT_LT(orbit->distance, distance) << "the pinch zoomed in";
    GetTimeManager().SetCaptureFramerate(0);
    GetTimeManager().SetClock(nullptr);

    EXPECT_TRUE(PlayerQuit(false));
    PlayerCleanupRuntime();
    if (ownScreen)
        DestroyScreenManager();
    gesture::EasyTouch::Reset();
    pal::GetTouchTracker().CancelAll(0.0);
    pal::SetTouchHandler(nullptr);
    ResetTouchInput();
    ResetTouchInputHooks();
    SetQuarnAppDelegate(nullptr);
    ResetScreenStateForTests();
    pal::SetFolders(nullptr);
}
} // namespace debugwalkscene
