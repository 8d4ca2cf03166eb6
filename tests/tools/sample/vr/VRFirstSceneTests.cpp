// The player started on the sample's data with "-vrmode Scripted": the scripted test back end
// registers when native plug-ins load, the VR module makes its device at graphics start-up and
// enables it before the first scene, the VR splash holds the first scene back for its 4.5 s on a
// virtual clock and then lets it in; the device's events of the first frames are checked.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/timeline/tracks/TimelineTracks.h"
#include "engine/connect/ConnectEvents.h"
#include "engine/connect/ConnectPlatform.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/lighting/LightingModule.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/startup/NativePlugins.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRModule.h"
#include "engine/vr/VRSplashScreen.h"
#include "game/GameNames.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/vr/ScriptedVRBackEnd.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleGenerator.h"

namespace samplevr
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// Stands in for the game's bootstrap class, so the first scene's root object carries it.
class BootstrapStandIn : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(BootstrapStandIn)
public:
    managed::Ref<QuarnEngine::GameObject> companionPrefab;
    void Awake() { Calls().push_back("Awake"); }
};

void RegisterGameAssembly(managed::Image& image)
{
    managed::ClassBuilder<BootstrapStandIn>(image, gamenames::kGameNamespace, gamenames::kBootstrapClass)
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field(gamenames::kBootstrapCompanionField, &BootstrapStandIn::companionPrefab,
               QuarnEngine::RegisterGameObjectClass(), managed::kFieldPublic)
        .Method("Awake", &BootstrapStandIn::Awake);
}

double g_Now = 0.0;
double Clock()
{
    return g_Now;
}

int Count(const std::string& what)
{
    int n = 0;
    for (const std::string& c : Calls())
        n += c == what;
    return n;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + " ";
    return out;
}

TEST(SampleVRFirstScene, TheScriptedHeadsetShowsTheVRSplashThenTheFirstScene)
{
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    const char* argv[] = {"client", "-vrmode", "Scripted"};
    SetupCommandLine(3, argv);

    RegisterLightingClasses();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterPhysics2DClasses();
    RegisterAnimationClipClasses();
    RegisterLegacyAnimationClasses();
    RegisterAnimatorClass();
    RegisterPlayableDirectorClass();
    QuarnEngine::Timeline::RegisterTimelineTrackKinds();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    managed::AddAssemblyRegistration(gamenames::kGameAssembly, &RegisterGameAssembly);
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleAnimation(data));

    // The module joins as the client's module list has it; the back end is a native plug-in.
    VRModuleInitialize();
    scriptedvr::Reset();
    CreateNativePluginList();
    AddNativePlugin(scriptedvr::PluginRecord());
    ASSERT_NE(VRDeviceDefinitionList::Find("Scripted"), nullptr);

    ::testing::internal::CaptureStdout();
    const bool started = PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str());
    const std::string startLog = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << startLog;
    ASSERT_TRUE(PlayerLoadGlobalManagersWithGraphics());
    GetMessageHandler().ResolveCallbacks();
    // The sample lists "None" then "cardboard"; the option puts the scripted one in front.
    dynamic_array<core::string> names(kMemTempAlloc);
    VRModule::GetDeviceNamesToTry(names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(std::string(names[0].c_str()), "Scripted");
    EXPECT_EQ(std::string(names[1].c_str()), "None");
    EXPECT_EQ(std::string(names[2].c_str()), "cardboard");
    // Graphics start-up (this player runs without a device): the device is made, not started.
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Invoke();
    ASSERT_NE(GetVRDevice(), nullptr);
    EXPECT_FALSE(VRModule::Get()->IsDeviceEnabled());
    // The splash option of the player settings asks for a VR splash.
    GetPlayerSettings().GetSplashScreenSettingsForWrite().m_ShowQuarnSplashScreen = true;

    VRSplashScreen::SetClock(&Clock);
    g_Now = 0.0;
    GetTimeManager().SetCaptureFramerate(10);
    Calls().clear();
    EXPECT_EQ(PlayerLoadFirstSceneChecked(true), nullptr);
    // The device made at graphics start-up is the first to try: it is started in place.
    EXPECT_TRUE(VRModule::Get()->IsDeviceEnabled());
    VRDevice* device = GetVRDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsActive());
    ASSERT_NE(device->GetSplashScreen(), nullptr) << "the device shows its splash instead of loading the scene";
    EXPECT_EQ(Count("Awake"), 0);
    EXPECT_EQ(scriptedvr::Events(), (std::vector<std::string>{"d2:0", "d10:0"}));

    // The first frames: the frame step starts the splash, the device's hooks send their events.
    scriptedvr::ClearEvents();
    PlayerLoop();
    std::vector<std::string> first = scriptedvr::Events();
    // However many fixed steps the frame took, each sent the same event.
    first.erase(std::unique(first.begin(), first.end(),
                            [](const std::string& a, const std::string& b) { return a == "d1:0" && b == a; }),
                first.end());
    // Early frame, one fixed step, before rendering and its end; this player renders nothing, so
    // the end-of-frame and after-present hooks stay silent and the frame counter stays 0.
    EXPECT_EQ(first, (std::vector<std::string>{"d0:0", "d1:0", "d3:0", "d6:0"})) << Joined(first);
    VRSplashScreen* splash = device->GetSplashScreen();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->IsStarted());
    EXPECT_NE(splash->GetLoadOperation(), nullptr) << "the first scene loads in the background";

    // 4.5 s of virtual time with the first scene held back, however far its load got.
    for (int frame = 0; frame < 44; ++frame)
    {
        g_Now += 0.1;
        PlayerLoop();
        ASSERT_NE(device->GetSplashScreen(), nullptr) << frame;
        ASSERT_EQ(Count("Awake"), 0) << frame;
    }
    EXPECT_TRUE(device->GetSplashScreen()->IsShowing());
    // Then the splash waits for the load, lets the scene in and ends.
    for (int frame = 0; frame < 5000 && device->GetSplashScreen() != nullptr; ++frame)
    {
        g_Now += 0.1;
        PlayerLoop();
        usleep(1000);
    }
    EXPECT_EQ(device->GetSplashScreen(), nullptr);
    PlayerLoop();
    EXPECT_EQ(Count("Awake"), 1) << "the first scene is in";
    EXPECT_NE(sampletest::FindGameObject(gamenames::kRootObjectName), nullptr);
    EXPECT_EQ(scriptedvr::GetState().splashQueries, 1) << "the back end hears the splash end";

    // The connected services read the headset through the hooks the VR module filled: the
    // device-info events name it, and the client's session start registered for its aspect.
    EXPECT_TRUE(QuarnEngine::Connect::VRDeviceExists());
    QuarnEngine::Connect::XRDeviceInfoEvent xr;
    EXPECT_EQ(std::string(xr.xr_device_name.c_str()), "Scripted");
    EXPECT_FLOAT_EQ(xr.vr_refresh_rate, 90.0f);
    EXPECT_EQ(device->GetAspectRatioCallbacks()->GetCount(), 1u);

    GetTimeManager().SetCaptureFramerate(0);
    VRSplashScreen::SetClock(nullptr);
    EXPECT_TRUE(PlayerQuit(false));
    VRModuleCleanup();
    EXPECT_EQ(GetIVRDevice(), nullptr);
    PlayerCleanupRuntime();
    SetupCommandLine(0, nullptr);
}
} // namespace samplevr
