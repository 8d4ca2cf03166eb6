// The VR device on the scripted back end: start-up, window, per-frame hooks and the events they
// send, settings, audio routing, presence and user presence, and the answers of the interface.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/object/GameObject.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/vr/VRNodeTracker.h"
#include "engine/vr/VRSplashScreen.h"
#include "tests/engine/vr/VRTestSupport.h"

using vrtest::VRTest;
typedef std::vector<std::string> Lines;

namespace vrdevicetests
{
float FromBits(const std::string& event)
{
    const uint32_t bits = uint32_t(std::stoul(event.substr(event.find(':') + 1)));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void RunFrame(VRDevice& device)
{
    device.EarlyUpdate();
    device.FixedUpdate();
    device.BeforeRendering();
    device.EndOfFrame();
    device.AfterPresent();
}
} // namespace vrdevicetests

TEST_F(VRTest, TheNoneDefinitionInitialisesNeverBecomesPresentAndAnswersTheDefaults)
{
    VRDeviceDefinitionList::RegisterNoneDevice();
    const VRDeviceDefinition* none = VRDeviceDefinitionList::Find("NONE");
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->displayName, "None");
    device = QUARN_NEW(VRDevice, kMemVR)(none);
    SetIVRDevice(device);
    EXPECT_TRUE(device->IsRenderingToEyeTextures());
    EXPECT_FLOAT_EQ(device->GetRenderScale(), 1.0f);
    ASSERT_TRUE(device->Initialize(true));
    EXPECT_TRUE(vrtest::DeviceHooksInstalled());
    EXPECT_EQ(screen->GetRequestedOrientation(), 3);
    device->CreateVRWindow();
    EXPECT_FALSE(device->IsPresent());
    EXPECT_FALSE(device->IsActive());
    Gfx().ClearCalls();
    vrdevicetests::RunFrame(*device);
    EXPECT_TRUE(GfxCalls("SendVRDeviceEvent").empty());
    EXPECT_FLOAT_EQ(device->GetRefreshRate(), 0.0f);
    EXPECT_FLOAT_EQ(device->GetStereoSeparation(), 0.064f);
    EXPECT_EQ(device->GetEyeDepthFormat(), 2);
    EXPECT_EQ(device->GetEyeTextureDimension(), 2);
    EXPECT_EQ(device->GetEyeTextureWidth(), 640);
    EXPECT_EQ(device->GetEyeTextureHeight(), 360);
    EXPECT_FALSE(device->ControlsFrameRate());
    EXPECT_FALSE(device->PresentsFrame());
    EXPECT_FALSE(device->CanPauseForUser());
    EXPECT_TRUE(device->MayChangePause(0));
    EXPECT_EQ(device->SplashQuery(), 0);
    EXPECT_EQ(device->GetPlayAreaDimension().x, 0.0f);
    EXPECT_FALSE(device->HasNodeTracker());
    EXPECT_EQ(device->GetControllerNamesCallbacks(), nullptr);
    EXPECT_EQ(device->CreatePluginWindow(nullptr), 0);
    Rectf out;
    EXPECT_FALSE(device->DoubleWideEyeViewport(1, Rectf(0, 0, 1, 1), out));
    device->Shutdown();
    EXPECT_TRUE(vrtest::DeviceHooksEmpty());
}

TEST_F(VRTest, AFailingInitialiseCallbackRefusesTheDevice)
{
    scriptedvr::GetState().initializeResult = false;
    MakeDevice();
    EXPECT_FALSE(device->Initialize(true));
    EXPECT_TRUE(vrtest::DeviceHooksEmpty());
}

TEST_F(VRTest, TheWindowFramesAndShutdownSendTheirEventsInOrder)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.renderScaleOffset = 0.25f;
    s.eyeWidth = 1000;
    s.eyeHeight = 800;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    EXPECT_FLOAT_EQ(device->GetRenderScale(), 1.25f);
    EXPECT_TRUE(scriptedvr::Events().empty()); // not active yet: no render scale event
    EXPECT_EQ(device->GetEyeTextureWidth(), 1250);
    EXPECT_EQ(device->GetEyeTextureHeight(), 1000);

    device->CreateVRWindow();
    ASSERT_TRUE(device->IsActive());
    EXPECT_EQ(scriptedvr::Events(), (Lines{"r4:0", "d2:0", "d10:0"}));
    EXPECT_EQ(s.deviceInfoCalls, 1);
    EXPECT_STREQ(device->GetDeviceModel(), "Scripted HMD");
    EXPECT_FLOAT_EQ(device->GetRefreshRate(), 90.0f);

    for (int frame = 0; frame < 2; ++frame)
    {
        scriptedvr::ClearEvents();
        vrdevicetests::RunFrame(*device);
        const std::string n = std::to_string(frame);
        EXPECT_EQ(scriptedvr::Events(), (Lines{"d0:" + n, "d1:0", "r0:" + n, "d3:" + n, "d6:0", "r2:" + n,
                                               "d8:" + n, "r3:" + n, "d9:" + n}));
    }
    EXPECT_EQ(device->GetInfo().frameCounter, 2u);

    scriptedvr::ClearEvents();
    device->RecreateWindow(false);
    EXPECT_EQ(scriptedvr::Events(), (Lines{"d16:0", "r6:0"}));

    scriptedvr::ClearEvents();
    device->Shutdown();
    EXPECT_EQ(scriptedvr::Events(), (Lines{"r5:0", "d2:0", "d11:0", "r9:0", "d2:0", "d15:0"}));
    EXPECT_FALSE(device->IsActive());
    EXPECT_TRUE(vrtest::DeviceHooksEmpty());
    EXPECT_EQ(screen->GetRequestedOrientation(), device->GetSavedOrientation());
    // Render events run between the real device's plug-in brackets.
    const Lines brackets = GfxCalls("BeforePluginRender");
    EXPECT_EQ(brackets.size(), GfxCalls("AfterPluginRender").size());
    EXPECT_GE(brackets.size(), 9u);
}

TEST_F(VRTest, TheSyncModesWaitAtTheEndOfFrameOrAtTheNextFramesRendering)
{
    scriptedvr::GetState().syncMode = 1;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    scriptedvr::ClearEvents();
    device->EndOfFrame();
    EXPECT_EQ(scriptedvr::Events(), (Lines{"r2:0", "d2:0", "d8:0"}));

    scriptedvr::GetState().syncMode = 2;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    scriptedvr::ClearEvents();
    Gfx().ClearCalls();
    // The first frame finds no fence and only reports the sync.
    device->BeforeRendering();
    EXPECT_EQ(scriptedvr::Events(), (Lines{"d2:0", "r0:0", "d3:0", "d6:0"}));
    EXPECT_TRUE(GfxCalls("WaitOnCPUFence").empty());
    device->AfterPresent();
    const uint32_t fence = device->GetPendingFence();
    EXPECT_NE(fence, 0u);
    device->BeforeRendering();
    EXPECT_EQ(GfxCalls("WaitOnCPUFence"), (Lines{"WaitOnCPUFence(" + std::to_string(fence) + ")"}));
    EXPECT_EQ(device->GetPendingFence(), 0u);
}

TEST_F(VRTest, RenderScaleChangesAreStoredAndAnnouncedOnlyWhileActive)
{
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->SetRenderScale(1.5f);
    EXPECT_FLOAT_EQ(device->GetRenderScale(), 1.5f);
    EXPECT_FALSE(device->IsRebuildPending());
    EXPECT_TRUE(scriptedvr::Events().empty());
    device->CreateVRWindow();
    scriptedvr::ClearEvents();
    device->SetRenderScale(1.5f + 5e-7f);
    EXPECT_TRUE(scriptedvr::Events().empty());
    EXPECT_FALSE(device->IsRebuildPending());
    device->SetRenderScale(0.75f);
    const Lines events = scriptedvr::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("d12:", 0), 0u);
    EXPECT_FLOAT_EQ(vrdevicetests::FromBits(events[0]), 0.75f);
    EXPECT_TRUE(device->IsRebuildPending());
    device->BeforeRendering();
    EXPECT_FALSE(device->IsRebuildPending());
}

// Render scales a script's arithmetic can produce, before the window (nothing checks them
// against memory yet) and while active: nothing but a positive number is taken, and the eye
// textures it asks for stay within what a render texture can be.
TEST_F(VRTest, RenderScalesOutsideThePositiveNumbersAreRefusedAndEyeSizesStayBounded)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.eyeWidth = 1000;
    s.eyeHeight = 800;
    const int32_t savedMax = GetGraphicsCaps().maxRenderTextureSize;
    GetGraphicsCaps().maxRenderTextureSize = 8192;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    struct Row
    {
        float scale;
        bool taken;
        int width, height;
    } rows[] = {
        {std::nanf(""), false, 1000, 800}, {INFINITY, false, 1000, 800}, {-INFINITY, false, 1000, 800},
        {0.0f, false, 1000, 800},          {-0.0f, false, 1000, 800},    {-1.5f, false, 1000, 800},
        {0.5f, true, 500, 400},            {1e-30f, true, 1, 1},         {1e30f, true, 8192, 8192},
        {3e38f, true, 8192, 8192},         {5.0f, true, 5000, 4000},     {1.0f, true, 1000, 800},
    };
    for (int active = 0; active < 2; ++active)
    {
        if (active == 1)
            device->CreateVRWindow();
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::to_string(row.scale) + (active ? " active" : " before the window"));
            const float before = device->GetRenderScale();
            const int widthBefore = device->GetEyeTextureWidth(), heightBefore = device->GetEyeTextureHeight();
            const size_t messagesBefore = Messages().size();
            scriptedvr::ClearEvents();
            device->SetRenderScale(row.scale);
            if (row.taken)
            {
                EXPECT_EQ(device->GetRenderScale(), row.scale);
                EXPECT_EQ(device->GetEyeTextureWidth(), row.width);
                EXPECT_EQ(device->GetEyeTextureHeight(), row.height);
            }
            else
            {
                EXPECT_EQ(device->GetRenderScale(), before);
                EXPECT_EQ(device->GetEyeTextureWidth(), widthBefore);
                EXPECT_EQ(device->GetEyeTextureHeight(), heightBefore);
                EXPECT_TRUE(scriptedvr::Events().empty()) << "nothing announced to the device";
                EXPECT_EQ(Messages().size(), messagesBefore + 1);
            }
        }
    }
    GetGraphicsCaps().maxRenderTextureSize = savedMax;
}

TEST_F(VRTest, RenderScaleThatDoesNotFitIsRefusedWithTheWarning)
{
    VRStereoHooks hooks;
    hooks.setUpEyeTextures = [](VRDevice&, VREyeTextureSet*& set) {
        static int token = 0;
        set = reinterpret_cast<VREyeTextureSet*>(&token);
        return true;
    };
    hooks.releaseEyeTextures = [](VRDevice&, VREyeTextureSet*& set) { set = nullptr; };
    hooks.frameBufferHasTexture = [](VREyeTextureSet&) { return true; };
    hooks.eyeTexturesFit = [](VRDevice&, VREyeTextureSet&, float scale) { return scale <= 2.0f; };
    SetVRStereoHooks(hooks);
    scriptedvr::GetState().bufferCount = 2;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    ASSERT_NE(device->GetEyeTextureSet(), nullptr);
    device->SetRenderScale(3.0f);
    EXPECT_FLOAT_EQ(device->GetRenderScale(), 1.0f);
    EXPECT_EQ(Messages(), (Lines{"The Requested Render Scale: 3.000000, is too large. Not enough memory to allocate Eye "
                                 "Textures. VRSettings.renderScale reverted to 1.000000."}));
    device->SetRenderScale(2.0f);
    EXPECT_FLOAT_EQ(device->GetRenderScale(), 2.0f);
}

TEST_F(VRTest, ViewportScaleIsClampedAndFrozenWhileCamerasRender)
{
    GameObject* go = CreateGameObjectWithComponents("eye camera", "Transform", "Camera", nullptr);
    ASSERT_NE(go, nullptr);
    Camera& camera = *go->QueryComponent<Camera>();
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    scriptedvr::ClearEvents();
    const struct
    {
        float in, stored;
        bool event;
    } cases[] = {{-0.5f, 0.0f, true}, {3.0f, 1.0f, true}, {1.0f, 1.0f, false}, {0.5f, 0.5f, true}};
    for (const auto& c : cases)
    {
        scriptedvr::ClearEvents();
        device->SetRenderViewportScale(c.in);
        EXPECT_FLOAT_EQ(device->GetRenderViewportScale(), c.stored) << c.in;
        EXPECT_EQ(scriptedvr::Events().size(), c.event ? 1u : 0u) << c.in;
    }
    // The first eye after the change tells both sides, the second eye nothing.
    scriptedvr::ClearEvents();
    device->BeginEye(camera, 0);
    EXPECT_EQ(device->GetCurrentEye(), 0);
    const Lines events = scriptedvr::Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].substr(0, 3), "d4:");
    EXPECT_FLOAT_EQ(vrdevicetests::FromBits(events[0]), 0.5f);
    EXPECT_EQ(events[1], "d5:0");
    EXPECT_EQ(events[2].substr(0, 3), "r7:");
    EXPECT_EQ(events[3], "r8:0");
    device->EndEye(camera, 0);
    EXPECT_EQ(device->GetCurrentEye(), -1);
    scriptedvr::ClearEvents();
    device->BeginEye(camera, 1);
    device->SetRenderViewportScale(0.25f);
    EXPECT_FLOAT_EQ(device->GetRenderViewportScale(), 0.5f);
    EXPECT_EQ(Messages(), (Lines{"Cannot change renderViewportScale while cameras are rendering!"}));
    device->EndEye(camera, 1);
    EXPECT_EQ(scriptedvr::Events(), (Lines{"r1:1"}));
    device->EndOfFrame();
    device->SetRenderViewportScale(0.25f);
    EXPECT_FLOAT_EQ(device->GetRenderViewportScale(), 0.25f);
    DestroyObjectImmediate(go, true);
}

TEST_F(VRTest, AudioIsRoutedToTheHeadsetAndAFailedSelectionIsRetried)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.withAudio = true;
    s.audioOut[0] = 'h';
    s.audioIn[0] = 'm';
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    EXPECT_EQ(audio.selected, (Lines{"h"}));
    EXPECT_EQ(audio.recording, (Lines{"m"}));
    EXPECT_EQ(device->GetAppliedAudioOutputId()[0], 'h');
    EXPECT_FALSE(device->AudioDevicesChanged());
    device->CreateVRWindow();

    // An output the audio module cannot find: the warning, and the selection again next frame.
    s.audioOut[0] = 'x';
    EXPECT_TRUE(device->AudioDevicesChanged());
    device->EarlyUpdate();
    device->EarlyUpdate();
    EXPECT_EQ(audio.selected, (Lines{"h", "x", "x"}));
    EXPECT_EQ(device->GetAppliedAudioOutputId()[0], 'h');
    EXPECT_TRUE(device->AudioDevicesChanged());
    EXPECT_EQ(Messages(), (Lines{"VR: Error setting active audio output driver.  Falling back to default.",
                                 "VR: Error setting active audio output driver.  Falling back to default."}));
    s.audioOut[0] = 'h';
    EXPECT_FALSE(device->AudioDevicesChanged());
    audio.disabled = true;
    device->ApplyAudioOutput();
    EXPECT_EQ(audio.selected.size(), 3u);
    audio.disabled = false;
    device->Shutdown();
    EXPECT_EQ(audio.selected.back(), "default");
}

TEST_F(VRTest, AHeadsetThatDisappearsStopsAndIsLoadedAgainByName)
{
    VRModule::Create();
    scriptedvr::State& s = scriptedvr::GetState();
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    ASSERT_TRUE(device->IsActive());
    EXPECT_EQ(s.deviceInfoCalls, 1);
    s.present = false;
    scriptedvr::ClearEvents();
    device->UpdatePresence();
    EXPECT_FALSE(device->IsActive());
    EXPECT_STREQ(device->GetDeviceModel(), "");
    EXPECT_TRUE(device->IsReloadPending());
    EXPECT_EQ(scriptedvr::Events(), (Lines{"r5:0", "d2:0", "d11:0"}));
    device->UpdatePresence();
    EXPECT_EQ(s.deviceInfoCalls, 1);
    EXPECT_FALSE(VRModule::Get()->IsLoadRequested());
    s.present = true;
    device->UpdatePresence();
    EXPECT_EQ(s.deviceInfoCalls, 2);
    EXPECT_FALSE(device->IsReloadPending());
    EXPECT_TRUE(VRModule::Get()->IsLoadRequested());
    EXPECT_TRUE(VRModule::Get()->GetEnableAfterLoad());
    device->UpdatePresence();
    EXPECT_EQ(s.deviceInfoCalls, 2);
}

TEST_F(VRTest, ARestartRequestStopsAndMakesTheWindowAgain)
{
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    scriptedvr::GetState().restart = true;
    scriptedvr::ClearEvents();
    device->UpdatePresence();
    EXPECT_TRUE(device->IsActive());
    EXPECT_EQ(scriptedvr::Events(), (Lines{"r5:0", "d2:0", "d11:0", "r4:0", "d2:0", "d10:0"}));
}

TEST_F(VRTest, AnAwayUserPausesThePlayerUntilTheyReturn)
{
    BuildSettings build{kMemDefault};
    SetManagerPtr(kBuildSettingsSlot, &build);
    PlayerServiceHooks saved = GetPlayerServiceHooks();
    GetPlayerServiceHooks().buildSettingsLoaded = [] { return true; };
    GetPlayerServiceHooks().vrRequestPause = [](int32_t state) { return GetIVRDevice()->MayChangePause(state); };
    StorePlayerPauseWithoutNotification(kPlayerRunning);
    scriptedvr::State& s = scriptedvr::GetState();
    s.withWhilePaused = true;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->UpdateUserPresence(); // not active: nothing
    device->CreateVRWindow();
    ASSERT_TRUE(device->CanPauseForUser());
    device->UpdateUserPresence();
    EXPECT_FALSE(device->IsPausedByDevice());

    s.away = true;
    device->UpdateUserPresence();
    EXPECT_TRUE(device->IsPausedByDevice());
    EXPECT_EQ(GetPlayerPause(), kPlayerPausing);
    // Nobody else may resume the player while the user is away.
    EXPECT_FALSE(device->MayChangePause(0));
    EXPECT_TRUE(device->MayChangePause(2));
    SetPlayerPause(kPlayerRunning, true);
    EXPECT_EQ(GetPlayerPause(), kPlayerPausing);
    device->UpdateUserPresence();
    device->UpdateUserPresence();
    EXPECT_EQ(s.whilePausedCalls, 2);
    s.away = false;
    EXPECT_TRUE(device->MayChangePause(0));
    device->UpdateUserPresence();
    EXPECT_FALSE(device->IsPausedByDevice());
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);

    GetPlayerServiceHooks() = saved;
    SetManagerPtr(kBuildSettingsSlot, nullptr);
}

TEST_F(VRTest, AnAwayUserOfAPlayerThatRunsInTheBackgroundOnlyDropsTheEyeTextures)
{
    PlayerSettings player{kMemDefault};
    player.runInBackground = true;
    SetManagerPtr(kPlayerSettingsSlot, &player);
    scriptedvr::State& s = scriptedvr::GetState();
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    Gfx().ClearCalls();
    s.away = true;
    device->UpdateUserPresence();
    EXPECT_FALSE(device->IsPausedByDevice());
    EXPECT_FALSE(device->IsRenderingToEyeTextures());
    EXPECT_EQ(GfxCalls("Clear(").size(), 1u);
    device->UpdateUserPresence();
    EXPECT_EQ(GfxCalls("Clear(").size(), 1u);
    s.away = false;
    device->UpdateUserPresence();
    EXPECT_TRUE(device->IsRenderingToEyeTextures());
    // The byte that always pauses wins over running in the background.
    s.pausePlayerWhenAway = 1;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    s.away = true;
    device->UpdateUserPresence();
    EXPECT_TRUE(device->IsPausedByDevice());
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
}

TEST_F(VRTest, QuitRequestsAndTheInfoAnswersNeedAnActiveDevice)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.quit = true;
    s.controlsFrameRate = 1;
    s.presentsFrames = 1;
    s.deviceFieldOfView = 1;
    s.deviceSeparation = 1;
    s.optionA = 1;
    s.leftRight = 1;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    EXPECT_FALSE(device->QuitRequested());
    EXPECT_FALSE(device->ControlsFrameRate());
    EXPECT_FALSE(device->OverridesFieldOfView());
    EXPECT_TRUE(device->GetDefinitionOptionA());
    EXPECT_FALSE(device->GetDefinitionOptionC());
    EXPECT_TRUE(device->UsesLeftRightBackBuffers());
    EXPECT_FLOAT_EQ(device->GetFieldOfView(), 96.0f);
    device->CreateVRWindow();
    EXPECT_TRUE(device->QuitRequested());
    EXPECT_TRUE(device->ControlsFrameRate());
    EXPECT_TRUE(device->PresentsFrame());
    EXPECT_TRUE(device->OverridesFieldOfView());
    EXPECT_TRUE(device->OverridesStereoSeparation());
    EXPECT_TRUE(device->SkyboxUsesCameraProjection());
    EXPECT_EQ(device->GetPlayAreaDimension().x, 2.0f);
    EXPECT_EQ(device->GetTrackedAreaDimension().z, 2.5f);
    dynamic_array<Vector3f> points(kMemTempAlloc);
    device->GetTrackedAreaGeometry(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 1.0f);
    device->Deactivate();
    EXPECT_FALSE(device->IsActive());
    EXPECT_FALSE(device->QuitRequested());
}

namespace vrdevicetests
{
std::vector<float> g_Aspects;
void OnAspect(void*, float aspect)
{
    g_Aspects.push_back(aspect);
}
} // namespace vrdevicetests

TEST_F(VRTest, AspectRatioCallbacksHearAChangeMadeByTheDeviceInfoCallback)
{
    vrdevicetests::g_Aspects.clear();
    scriptedvr::GetState().infoAspect = 0.8f;
    MakeDevice();
    device->GetAspectRatioCallbacks()->RegisterWithUserData(&vrdevicetests::OnAspect, nullptr);
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    EXPECT_EQ(vrdevicetests::g_Aspects, (std::vector<float>{0.8f}));
    device->StopRendering();
    device->CreateVRWindow();
    EXPECT_EQ(vrdevicetests::g_Aspects.size(), 1u); // the same aspect again: no call
}

// The client's "-skip-splash-screen" skips the settings' splash on a headset too: the device's
// splash, which otherwise holds the first scene back some 4.5 s, is not there to show.
TEST_F(VRTest, TheSkipStartOptionLeavesTheDeviceNoSplashToShow)
{
    PlayerSettings player{kMemDefault};
    player.GetSplashScreenSettingsForWrite().m_ShowQuarnSplashScreen = true;
    SetManagerPtr(kPlayerSettingsSlot, &player);
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    const struct
    {
        std::vector<const char*> arguments;
        bool splash;
    } rows[] = {
        {{"client"}, true},
        {{"client", "-vrmode", "cardboard", "-skip-splash-screen"}, false},
        {{"client", "-Skip-Splash-Screen"}, false},
        {{"client", "-skip-splash"}, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.arguments.size() > 1 ? row.arguments.back() : "no option");
        SetupCommandLine(int(row.arguments.size()), const_cast<const char**>(row.arguments.data()));
        EXPECT_EQ(device->HasSplashScreen(), row.splash);
    }
    SetupCommandLine(0, nullptr);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
}

TEST_F(VRTest, TheDefaultSplashFollowsTheHeadUnlessTheDefinitionKeepsItInPlace)
{
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateSplashScreen();
    VRSplashScreen* splash = device->GetSplashScreen();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->FollowsHead());
    EXPECT_TRUE(splash->LoadsFirstScene());
    EXPECT_FALSE(splash->AllowsQuit());
    EXPECT_DOUBLE_EQ(splash->GetDisplayDuration(), 4.5);
    EXPECT_DOUBLE_EQ(splash->GetFadeDuration(), 0.0);
    EXPECT_FLOAT_EQ(splash->GetDistance(), 1.0f);
    uint32_t bits;
    std::memcpy(&bits, &splash->GetBackgroundColor()[0], 4);
    EXPECT_EQ(bits, 0x3E9A9A9Bu);
    EXPECT_EQ(splash->GetBackgroundColor()[3], 1.0f);
    device->CreateSplashScreen();
    EXPECT_EQ(device->GetSplashScreen(), splash);
    GameObject* camera = splash->GetCamera();
    GameObject* root = splash->GetRoot();
    device->Shutdown();
    EXPECT_EQ(device->GetSplashScreen(), nullptr);
    DestroyObjectImmediate(camera, true);
    DestroyObjectImmediate(root, true);

    scriptedvr::GetState().splashStaysInPlace = 1;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateSplashScreen();
    ASSERT_NE(device->GetSplashScreen(), nullptr);
    EXPECT_FALSE(device->GetSplashScreen()->FollowsHead());
    camera = device->GetSplashScreen()->GetCamera();
    root = device->GetSplashScreen()->GetRoot();
    DestroyDevice();
    DestroyObjectImmediate(camera, true);
    DestroyObjectImmediate(root, true);
}
