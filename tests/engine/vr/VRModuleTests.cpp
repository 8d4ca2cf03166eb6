// The VR module: the names to try, loading and unloading with remembered scales, requests, the
// frame step, the engine hooks and a back end that registers when native plug-ins load.
#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/scripting/PluginInterfaces.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/NativePlugins.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/vr/VRStereoRendering.h"
#include "tests/engine/vr/VRTestSupport.h"

typedef std::vector<std::string> Lines;

namespace vrmoduletests
{
class VRModuleTest : public vrtest::VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        SetManagerPtr(kBuildSettingsSlot, &build);
        SetupCommandLine(0, nullptr);
        VRModuleInitialize();
    }
    void TearDown() override
    {
        VRModuleCleanup();
        device = nullptr; // the module owned it
        SetManagerPtr(kBuildSettingsSlot, nullptr);
        SetupCommandLine(0, nullptr);
        VRTest::TearDown();
    }
    static Lines Names()
    {
        dynamic_array<core::string> names(kMemTempAlloc);
        VRModule::GetDeviceNamesToTry(names);
        Lines out;
        for (const core::string& n : names)
            out.push_back(n.c_str());
        return out;
    }
    static dynamic_array<core::string> List(std::initializer_list<const char*> names)
    {
        dynamic_array<core::string> list(kMemTempAlloc);
        for (const char* n : names)
            list.push_back(core::string(n));
        return list;
    }
    void Configure(std::initializer_list<const char*> names)
    {
        build.enabledVRDevices.clear_dealloc();
        for (const char* n : names)
            build.enabledVRDevices.push_back(core::string(n));
    }
    BuildSettings build{kMemDefault};
};
} // namespace vrmoduletests

using vrmoduletests::VRModuleTest;

TEST_F(VRModuleTest, TheVrmodeOptionGoesInFrontOfTheConfiguredDevices)
{
    const char* argv[] = {"client", "-VRMode", "Y,Z"};
    SetupCommandLine(3, argv);
    EXPECT_EQ(Names(), (Lines{"None"})); // an empty list ignores the option
    Configure({"X"});
    EXPECT_EQ(Names(), (Lines{"Y", "Z", "X"}));
    const char* empty[] = {"client", "-vrmode"};
    SetupCommandLine(2, empty);
    EXPECT_EQ(Names(), (Lines{"X"}));
}

TEST_F(VRModuleTest, LoadingSkipsUnknownNamesStopsAtNoneAndRemembersTheScales)
{
    VRModule& module = *VRModule::Get();
    VRDeviceDefinitionList::RegisterNoneDevice();
    VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
    module.LoadDevices(List({"Missing", "None", "Scripted"}), true);
    EXPECT_EQ(GetIVRDevice(), nullptr);
    EXPECT_STREQ(module.GetCurrentDeviceName(), "None");

    // Made without enabling: not initialised, no success line.
    ::testing::internal::CaptureStdout();
    module.LoadDevices(List({"missing", "SCRIPTED"}), false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Successfully"), std::string::npos);
    ASSERT_NE(GetVRDevice(), nullptr);
    EXPECT_FALSE(vrtest::DeviceHooksInstalled());
    EXPECT_STREQ(module.GetCurrentDeviceName(), "Scripted");
    EXPECT_FALSE(module.IsDeviceEnabled());
    GetVRDevice()->SetRenderScale(1.5f);
    GetVRDevice()->SetRenderViewportScale(0.5f);
    module.UnloadDevice();
    EXPECT_EQ(GetIVRDevice(), nullptr);
    ASSERT_EQ(module.GetRememberedSettings().count(core::string("Scripted")), 1u);

    ::testing::internal::CaptureStdout();
    module.LoadDevices(List({"Scripted"}), true);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[VRDevice] Successfully created device Scripted.\n"),
              std::string::npos);
    ASSERT_NE(GetVRDevice(), nullptr);
    EXPECT_TRUE(vrtest::DeviceHooksInstalled());
    EXPECT_TRUE(module.IsDeviceEnabled());
    EXPECT_FLOAT_EQ(GetVRDevice()->GetRenderScale(), 1.5f);
    EXPECT_FLOAT_EQ(GetVRDevice()->GetRenderViewportScale(), 0.5f);
}

TEST_F(VRModuleTest, ADeviceThatFailsToStartIsFreedAndTheNextNameTried)
{
    VRModule& module = *VRModule::Get();
    scriptedvr::GetState().initializeResult = false;
    VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Broken"));
    VRDeviceDefinitionList::RegisterNoneDevice();
    module.LoadDevices(List({"Broken", "None"}), true);
    EXPECT_EQ(GetIVRDevice(), nullptr);
    EXPECT_STREQ(module.GetCurrentDeviceName(), "None");
    EXPECT_TRUE(vrtest::DeviceHooksEmpty());
}

TEST_F(VRModuleTest, ABackEndThatCannotBeUnloadedRefusesRequests)
{
    VRModule& module = *VRModule::Get();
    scriptedvr::GetState().cannotUnload = 1;
    VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
    module.LoadDevices(List({"Scripted"}), true);
    ASSERT_NE(GetVRDevice(), nullptr);
    VRModule::RequestDevices(List({"Other"}), true);
    EXPECT_FALSE(module.IsLoadRequested());
    EXPECT_EQ(Messages(), (Lines{"VRDevice Scripted cannot be unloaded on this platform. Requested VRDevice Other will "
                                 "not be loaded."}));
}

TEST_F(VRModuleTest, TheFrameStepLoadsARequestedDeviceAndOpensItsWindow)
{
    VRModule& module = *VRModule::Get();
    VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
    VRModule::RequestDevices(List({"Scripted"}), true);
    EXPECT_TRUE(module.IsLoadRequested());
    ::testing::internal::CaptureStdout();
    ASSERT_NE(PlayerLoopCallbacks[kVRBeginFrame], nullptr);
    PlayerLoopCallbacks[kVRBeginFrame]();
    ::testing::internal::GetCapturedStdout();
    VRDevice* made = GetVRDevice();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsActive());
    EXPECT_TRUE(made->IsEnabled());
    EXPECT_FALSE(module.IsLoadRequested());
    EXPECT_FALSE(module.GetEnableAfterLoad());

    // A quit request of the back end reaches the input manager.
    InputManager input{kMemDefault};
    SetManagerPtr(kInputManagerSlot, &input);
    scriptedvr::GetState().quit = true;
    module.FrameStep();
    EXPECT_TRUE(input.GetQuitRequested());
    SetManagerPtr(kInputManagerSlot, nullptr);
}

TEST_F(VRModuleTest, EngineHooksMakeTheDeviceAtGraphicsStartAndEnableItBeforeTheFirstScene)
{
    scriptedvr::GetState().presentsFrames = 1;
    scriptedvr::GetState().trackNodes = 1;
    scriptedvr::GetState().withAudio = true;
    VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
    Configure({"Scripted"});
    ::testing::internal::CaptureStdout();
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Invoke();
    ASSERT_NE(GetVRDevice(), nullptr);
    EXPECT_FALSE(VRModule::Get()->IsDeviceEnabled());
    EngineCallbacks::Get()[38].Invoke();
    ::testing::internal::GetCapturedStdout();
    VRDevice* made = GetVRDevice();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(VRModule::Get()->IsDeviceEnabled());
    EXPECT_TRUE(made->IsActive());
    // The player's VR hooks reach the device.
    EXPECT_TRUE(GetFrameRenderingHooks().vrPresentFrame());
    ASSERT_NE(GetPlayerServiceHooks().vrRequestPause, nullptr);
    EXPECT_TRUE(GetPlayerServiceHooks().vrRequestPause(0));
    scriptedvr::ClearEvents();
    GetPlayerServiceHooks().vrPauseChanged(false);
    EXPECT_EQ(scriptedvr::Events(), (Lines{"d16:0", "r6:0"}));
    // An audio configuration change routes the audio again; a scene loaded alone resets the
    // tracked nodes, an additive one does not.
    const size_t selections = audio.selected.size();
    EngineCallbacks::Get()[kAudioConfigurationChangedCallbacks].Invoke();
    EXPECT_EQ(audio.selected.size(), selections + 1);
    ASSERT_TRUE(made->HasNodeTracker());
    const int resets = scriptedvr::GetState().nodesResetCalls;
    AwakeFromLoadQueue queue(kMemTempAlloc);
    GetSceneLoadEvents().sceneObjectsAwoken.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(1, queue, kSceneLoadAdditive);
    EXPECT_EQ(scriptedvr::GetState().nodesResetCalls, resets);
    GetSceneLoadEvents().sceneObjectsAwoken.Invoke<int32_t, AwakeFromLoadQueue&, int32_t>(1, queue, kSceneLoadSingle);
    EXPECT_EQ(scriptedvr::GetState().nodesResetCalls, resets + 1);
    // Player clean-up deactivates it.
    EngineCallbacks::Get()[kWillQuitCallbacks].Invoke();
    EXPECT_FALSE(made->IsActive());
}

TEST_F(VRModuleTest, ABackEndRegistersItsDefinitionWhenNativePlugInsLoad)
{
    Configure({"None", "scripted"});
    CreateNativePluginList();
    EXPECT_EQ(VRDeviceDefinitionList::Find("Scripted-late"), nullptr);
    ASSERT_NE(GetPluginInterfaces()->GetInterfaceSplit(kVRDeviceRegistrationInterfaceGUIDHigh,
                                                       kVRDeviceRegistrationInterfaceGUIDLow),
              nullptr);
    const int before = VRDeviceDefinitionList::GetCount();
    AddNativePlugin(scriptedvr::PluginRecord());
    const VRDeviceDefinition* definition = VRDeviceDefinitionList::Find("scripted");
    ASSERT_NE(definition, nullptr);
    EXPECT_STREQ(definition->displayName, "Scripted test headset");
    EXPECT_LE(VRDeviceDefinitionList::GetCount(), before + 1);
    DestroyNativePluginList();
}

TEST_F(VRModuleTest, NamesWithoutATerminatorAreReadToTheirFixedLength)
{
    VRDeviceDefinition definition = scriptedvr::MakeDefinition("x");
    std::memset(definition.name, 'A', sizeof(definition.name));
    VRDeviceDefinitionList::Register(definition);
    const std::string full(64, 'a');
    const VRDeviceDefinition* found = VRDeviceDefinitionList::Find(full.c_str());
    ASSERT_NE(found, nullptr);
    VRModule::Get()->LoadDevices(List({full.c_str()}), false);
    ASSERT_NE(GetVRDevice(), nullptr);
    EXPECT_EQ(std::string(GetVRDevice()->GetDeviceName()), std::string(64, 'A'));
    scriptedvr::State& s = scriptedvr::GetState();
    s.model = std::string(64, 'M');
    ASSERT_TRUE(GetVRDevice()->Initialize(true));
    EXPECT_EQ(std::string(GetVRDevice()->GetDeviceModel()), std::string(64, 'M'));
    EXPECT_FALSE(IsNoneDeviceName(found->name));
    char none[64] = {'N', 'o', 'n', 'e'};
    EXPECT_TRUE(IsNoneDeviceName(none));
}

// A request a script makes by name is tried once: a name no definition holds, or a device that
// fails to start, leaves VR off without the frame step trying it again at every frame.
TEST_F(VRModuleTest, ARequestedDeviceThatCannotBeMadeIsTriedOnceAndLeavesVROff)
{
    struct Row
    {
        const char* what;
        bool startWithScripted; // a working device is active when the request comes
        bool brokenStarts;      // "Broken" starts (its back end answers the start)
        std::initializer_list<const char*> names;
        const char* loaded; // the device name afterwards
        int brokenStartsTried;
    };
    const Row rows[] = {
        {"an unknown name while a device is on", true, false, {"Missing"}, "None", 0},
        {"an unknown name with no device", false, false, {"missing"}, "None", 0},
        {"an empty name", true, false, {""}, "None", 0},
        {"a device that fails to start", false, false, {"Broken"}, "None", 1},
        {"a device that fails to start, while another is on", true, false, {"Broken"}, "None", 1},
        {"two unknown names then a failing device", true, false, {"A", "B", "Broken"}, "None", 1},
        {"a failing device before None", false, false, {"Broken", "None"}, "None", 1},
        {"an unknown name before a working one", false, true, {"Missing", "Broken"}, "Broken", 1},
        {"a switch to another working device", true, true, {"broken"}, "Broken", 1},
        {"None while a device is on", true, false, {"None"}, "None", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        scriptedvr::Reset();
        VRModule& module = *VRModule::Get();
        VRDeviceDefinitionList::RegisterNoneDevice();
        VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
        VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Broken"));
        ::testing::internal::CaptureStdout();
        if (row.startWithScripted)
        {
            module.LoadDevices(List({"Scripted"}), true);
            ASSERT_NE(GetVRDevice(), nullptr);
        }
        scriptedvr::GetState().initializeResult = row.brokenStarts;
        scriptedvr::GetState().initializeCalls = 0;
        VRModule::RequestDevices(List(row.names), true);
        for (int frame = 0; frame < 6; ++frame)
            PlayerLoopCallbacks[kVRBeginFrame]();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(scriptedvr::GetState().initializeCalls, row.brokenStartsTried);
        EXPECT_FALSE(module.IsLoadRequested());
        EXPECT_FALSE(module.GetEnableAfterLoad());
        EXPECT_STREQ(module.GetCurrentDeviceName(), row.loaded);
        EXPECT_EQ(GetVRDevice() != nullptr, std::strcmp(row.loaded, "None") != 0);
        // The frames after the request log nothing more.
        const size_t logged = Messages().size();
        for (int frame = 0; frame < 4; ++frame)
            PlayerLoopCallbacks[kVRBeginFrame]();
        EXPECT_EQ(Messages().size(), logged);
        module.UnloadDevice();
    }
}

// The window of a device loaded by a request is tried once it is present: eye textures that cannot
// be made stop it for good (with one warning), where the frame step opened, failed and stopped it
// again at every frame (for the cardboard device a new swap chain each time).
TEST_F(VRModuleTest, AWindowWhoseEyeTexturesCannotBeMadeIsTriedOnceTheHeadsetIsPresent)
{
    struct Row
    {
        const char* what;
        uint32_t eyeWidth;
        int absentFrames; // frames before the headset is present
        bool active;      // afterwards
    };
    const Row rows[] = {
        {"eye textures too large, present at once", 3000, 0, false},
        {"eye textures too large, present after 3 frames", 3000, 3, false},
        {"eye textures that fit, present at once", 1000, 0, true},
        {"eye textures that fit, present after 3 frames", 1000, 3, true},
    };
    SetVRStereoCaps(VRStereoCaps{nullptr, nullptr, nullptr,
                                 [](int32_t w, int32_t h, int32_t, int32_t) { return w <= 2000 && h <= 2000; }});
    const int savedMaxSize = GetGraphicsCaps().maxRenderTextureSize;
    const bool savedFormat = GetGraphicsCaps().supportsRenderTextureFormat[0];
    GetGraphicsCaps().maxRenderTextureSize = 4096;
    GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        scriptedvr::Reset();
        scriptedvr::State& s = scriptedvr::GetState();
        s.bufferCount = 1;
        s.eyeWidth = row.eyeWidth;
        s.eyeHeight = 100;
        s.present = row.absentFrames == 0;
        VRModule& module = *VRModule::Get();
        VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
        const size_t loggedBefore = Messages().size();
        ::testing::internal::CaptureStdout();
        VRModule::RequestDevices(List({"Scripted"}), true);
        for (int frame = 0; frame < 8; ++frame)
        {
            if (frame == row.absentFrames)
                s.present = true;
            PlayerLoopCallbacks[kVRBeginFrame]();
        }
        ::testing::internal::GetCapturedStdout();
        int windows = 0;
        for (const std::string& event : scriptedvr::Events())
            windows += event == "d10:0" ? 1 : 0;
        EXPECT_EQ(windows, 1);
        ASSERT_NE(GetVRDevice(), nullptr);
        EXPECT_EQ(GetVRDevice()->IsActive(), row.active);
        EXPECT_FALSE(module.GetEnableAfterLoad());
        EXPECT_EQ(Messages().size() - loggedBefore, row.active ? 0u : 1u);
        module.UnloadDevice();
    }
    GetGraphicsCaps().maxRenderTextureSize = savedMaxSize;
    GetGraphicsCaps().supportsRenderTextureFormat[0] = savedFormat;
    SetVRStereoCaps(VRStereoCaps());
}


// A window stopped because its eye textures could not be made gets one new try, at the next
// frame's VR step, when the render scale is changed to a number it takes: a smaller scale may fit
// (while the window opened again at every frame, it did; tried once, it stayed stopped).
TEST_F(VRModuleTest, AChangedRenderScaleGivesAStoppedWindowOneNewTry)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* what;
        float scale;
        int windowsAfter; // windows opened in the frames after the change
        bool active;
        size_t warningsAfter;
    } rows[] = {
        {"a smaller scale that fits", 0.5f, 1, true, 0},
        {"a smaller scale that still does not fit", 0.8f, 1, false, 1},
        {"a larger scale", 1.5f, 1, false, 1},
        {"the same scale", 1.0f, 0, false, 0},
        {"a scale refused (NaN)", nan, 0, false, 1},
        {"a scale refused (0)", 0.0f, 0, false, 1},
    };
    SetVRStereoCaps(VRStereoCaps{nullptr, nullptr, nullptr,
                                 [](int32_t w, int32_t h, int32_t, int32_t) { return w <= 2000 && h <= 2000; }});
    const int savedMaxSize = GetGraphicsCaps().maxRenderTextureSize;
    const bool savedFormat = GetGraphicsCaps().supportsRenderTextureFormat[0];
    GetGraphicsCaps().maxRenderTextureSize = 4096;
    GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
    auto windows = [] {
        int n = 0;
        for (const std::string& event : scriptedvr::Events())
            n += event == "d10:0" ? 1 : 0;
        return n;
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        scriptedvr::Reset();
        scriptedvr::State& s = scriptedvr::GetState();
        s.bufferCount = 1;
        s.eyeWidth = 3000;
        s.eyeHeight = 100;
        VRModule& module = *VRModule::Get();
        VRDeviceDefinitionList::Register(scriptedvr::MakeDefinition("Scripted"));
        // Each row starts at scale 1 (the module remembers the last row's scale for the name).
        module.LoadDevices(List({"Scripted"}), false);
        ASSERT_NE(GetVRDevice(), nullptr);
        GetVRDevice()->SetRenderScale(1.0f);
        ::testing::internal::CaptureStdout();
        VRModule::RequestDevices(List({"Scripted"}), true);
        for (int frame = 0; frame < 3; ++frame)
            PlayerLoopCallbacks[kVRBeginFrame]();
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(GetVRDevice(), nullptr);
        ASSERT_FALSE(GetVRDevice()->IsActive());
        const int windowsBefore = windows();
        const size_t loggedBefore = Messages().size();
        GetVRDevice()->SetRenderScale(row.scale);
        for (int frame = 0; frame < 6; ++frame)
            PlayerLoopCallbacks[kVRBeginFrame]();
        EXPECT_EQ(windows() - windowsBefore, row.windowsAfter);
        EXPECT_EQ(GetVRDevice()->IsActive(), row.active);
        EXPECT_FALSE(module.GetEnableAfterLoad());
        EXPECT_EQ(Messages().size() - loggedBefore, row.warningsAfter);
        module.UnloadDevice();
    }
    GetGraphicsCaps().maxRenderTextureSize = savedMaxSize;
    GetGraphicsCaps().supportsRenderTextureFormat[0] = savedFormat;
    SetVRStereoCaps(VRStereoCaps());
}
