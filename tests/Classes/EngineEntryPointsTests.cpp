#include "Classes/DeferredPlatformEvents.h"
#include "Classes/EngineEntryPoints.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/ScreenManagerIOS.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/graphics/renderer/EngineSplash.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameManager.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/testing/MemoryPreferences.h"
#include "tests/Classes/PlatformScriptingTestSupport.h"

#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace engineentrypointstests_detail
{
std::string g_Console;
std::vector<int> g_ExitStatuses;
std::vector<std::string> g_Calls;
std::vector<std::vector<void*>> g_DisplayLists;
std::vector<bool> g_PauseBroadcasts;
int g_PauseCallbacks = 0;
bool g_SplashEnabled = false;
bool g_SplashPastShowing = false;
bool g_SplashDone = true;
bool g_PlayerInitOk = true;
bool g_ManagedOk = true;
bool g_GraphicsOk = true;
bool g_DeviceOk = true;
std::string g_DataFolder;
std::string g_ManagedFolder;

bool CaptureConsole(int, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    g_Console += text;
    return false;
}

// A first-scene load whose completion the test decides.
class FakeSceneOperation : public AsyncOperation
{
public:
    FakeSceneOperation() : AsyncOperation(kMemTempAlloc) {}
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.5f; }
    bool GetAllowSceneActivation() override { return allow; }
    void SetAllowSceneActivation(bool value) override { allow = value; }
    bool done = false;
    bool allow = true;
};
FakeSceneOperation* g_Operation = nullptr;

void RecordExit(int status)
{
    g_ExitStatuses.push_back(status);
}
bool ManagedInit(const char* managed, const char* data)
{
    g_Calls.push_back("managed");
    g_ManagedFolder = managed;
    g_DataFolder = data;
    return g_ManagedOk;
}
bool PlayerInit(const char* data, const char*)
{
    g_Calls.push_back("player");
    EXPECT_EQ(g_DataFolder, data);
    return g_PlayerInitOk;
}
GfxDevice* InitDevice()
{
    g_Calls.push_back("device");
    return g_DeviceOk ? reinterpret_cast<GfxDevice*>(uintptr_t(16)) : nullptr;
}
bool InitGraphics()
{
    g_Calls.push_back("graphics");
    return g_GraphicsOk;
}
void BlitTexture()
{
    g_Calls.push_back("blit");
}
void Motion()
{
    g_Calls.push_back("motion");
}
void Touch()
{
    g_Calls.push_back("touch");
}
void ReadSensors()
{
    g_Calls.push_back("sensors");
}
// How many objects a script reached from the touch delivery or the pause message parks in the
// main thread's managed locals, as a script's reads do.
int g_ParkedByScripts = 0;
void ParkAsAScriptWould()
{
    for (int i = 0; i < g_ParkedByScripts; ++i)
        managed::KeepLocal(managed::String::NewUTF8("read by a script"));
}
void UpdateTouches()
{
    g_Calls.push_back("touches");
    ParkAsAScriptWould();
}
void StartSplash()
{
    g_Calls.push_back("splash");
}
bool SplashEnabled()
{
    return g_SplashEnabled;
}
bool SplashPastShowing()
{
    return g_SplashPastShowing;
}
bool SplashDone()
{
    return g_SplashDone;
}
void FadeOut(float seconds)
{
    g_Calls.push_back("fade " + std::to_string(seconds));
}
void Freeze(bool frozen)
{
    g_Calls.push_back(frozen ? "freeze" : "thaw");
}
AsyncOperation* LoadFirst(bool async)
{
    g_Calls.push_back(async ? "load async" : "load sync");
    if (!async)
        return nullptr;
    g_Operation = new (kMemTempAlloc, alignof(FakeSceneOperation), __FILE__, __LINE__) FakeSceneOperation();
    g_Operation->Retain(); // the test keeps one reference, as a loading thread would
    return g_Operation;
}
void Loop()
{
    g_Calls.push_back("loop");
}
bool Quit(bool force)
{
    g_Calls.push_back(force ? "quit forced" : "quit");
    return true;
}
void DestroyDevice()
{
    g_Calls.push_back("destroy device");
}
void CleanupRuntime()
{
    g_Calls.push_back("cleanup runtime");
}
void QuitApp()
{
    g_Calls.push_back("quit application");
}
void UnloadApp()
{
    g_Calls.push_back("unload application");
}
void RecordDisplayList(void* const* screens, int32_t count)
{
    g_DisplayLists.emplace_back(screens, screens + count);
}
void RecordBroadcast(const MessageIdentifier& message, MessageData& data)
{
    if (&message == &Messages::kOnApplicationPause)
        g_PauseBroadcasts.push_back(data.boolValue);
    ParkAsAScriptWould();
}
bool BuildSettingsLoaded()
{
    return true;
}
void CountPauseCallback(bool)
{
    ++g_PauseCallbacks;
}

class EngineEntryPoints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Console.clear();
        g_ExitStatuses.clear();
        g_Calls.clear();
        g_DisplayLists.clear();
        g_PauseBroadcasts.clear();
        g_PauseCallbacks = 0;
        g_ParkedByScripts = 0;
        g_SplashEnabled = false;
        g_SplashPastShowing = false;
        g_SplashDone = true;
        g_PlayerInitOk = g_ManagedOk = g_GraphicsOk = g_DeviceOk = true;
        g_Operation = nullptr;
        ResetEngineEntryStateForTests();
        EngineEntryHooks& h = GetEngineEntryHooks();
        h = EngineEntryHooks{};
        h.exitProcess = &RecordExit;
        h.initializeManagedRuntime = &ManagedInit;
        h.playerInitEngineNoGraphics = &PlayerInit;
        h.initializeGfxDevice = &InitDevice;
        h.ensureBlitSourceTexture = &BlitTexture;
        h.playerInitEngineGraphics = &InitGraphics;
        h.startMotionSensors = &Motion;
        h.startTouchInput = &Touch;
        h.isEngineSplashEnabled = &SplashEnabled;
        h.startEngineSplash = &StartSplash;
        h.isEngineSplashDone = &SplashDone;
        h.isEngineSplashPastShowing = &SplashPastShowing;
        h.fadeOutEngineSplash = &FadeOut;
        h.setEngineSplashClockFrozen = &Freeze;
        h.loadFirstScene = &LoadFirst;
        h.playerLoop = &Loop;
        h.playerQuit = &Quit;
        h.destroyGfxDevice = &DestroyDevice;
        h.playerCleanupRuntime = &CleanupRuntime;
        h.quitApplication = &QuitApp;
        h.unloadApplication = &UnloadApp;
        h.recreateDisplayList = &RecordDisplayList;
        h.readMotionSensors = &ReadSensors;
        h.updateTouches = &UpdateTouches;
        m_SavedServiceHooks = GetPlayerServiceHooks();
        GetPlayerServiceHooks().broadcastMessageToAllGameObjects = &RecordBroadcast;
        GetPlayerServiceHooks().buildSettingsLoaded = &BuildSettingsLoaded;
        EngineCallbacks::Get()[kPlayerPauseCallbacks].Register(&CountPauseCallback);
        pal::SetPreferences(&m_Preferences);
        SetConsoleHook(&CaptureConsole);
        Thread::mainThreadId = Thread::GetCurrentThreadID();
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        SetPlayerPause(kPlayerRunning, false);
        EngineCallbacks::Get()[kPlayerPauseCallbacks].Unregister(&CountPauseCallback);
        GetPlayerServiceHooks() = m_SavedServiceHooks;
        ResetEngineEntryStateForTests();
        ResetEngineEntryHooks();
        DisplayManager::DestroyInstance();
        pal::SetPreferences(nullptr);
        if (g_Operation != nullptr)
            g_Operation->Release();
        g_Operation = nullptr;
        // The deferred-event flags the tests raised.
        ProcessDeferredPlatformEventsForTests();
    }
    static void ProcessDeferredPlatformEventsForTests()
    {
        DeferredPlatformEventActions saved = GetDeferredPlatformEventActions();
        GetDeferredPlatformEventActions() = DeferredPlatformEventActions{[] {}, [] {}, [](bool) {}, [] {}};
        ProcessDeferredPlatformEvents();
        GetDeferredPlatformEventActions() = saved;
    }
    pal::MemoryPreferences m_Preferences;
    PlayerServiceHooks m_SavedServiceHooks;
};

void* Screen(uintptr_t n)
{
    return reinterpret_cast<void*>(n * 0x100);
}

int g_DisplaysUpdatedFired = 0;

TEST_F(EngineEntryPoints, DisplayListKeepsEightRecordsAndReusesFreedOnes)
{
    std::vector<void*> screens;
    for (uintptr_t i = 1; i <= 9; ++i)
        screens.push_back(Screen(i));
    UpdateDisplayList(screens.data(), 9);
    EXPECT_EQ(GetDisplayRecordCount(), 8);
    ASSERT_EQ(g_DisplayLists.size(), 1u);
    EXPECT_EQ(g_DisplayLists[0], std::vector<void*>(screens.begin(), screens.begin() + 8));
    g_DisplaysUpdatedFired = 0;
    DeferredPlatformEventActions saved = GetDeferredPlatformEventActions();
    GetDeferredPlatformEventActions() =
        DeferredPlatformEventActions{[] { ++g_DisplaysUpdatedFired; }, [] {}, [](bool) {}, [] {}};
    ProcessDeferredPlatformEvents();
    GetDeferredPlatformEventActions() = saved;
    EXPECT_EQ(g_DisplaysUpdatedFired, 1);

    // Screen 3 goes: its record is freed, the counter stays, the array keeps a null in place.
    std::vector<void*> without3 = {Screen(1), Screen(2), Screen(4), Screen(5), Screen(6), Screen(7), Screen(8)};
    UpdateDisplayList(without3.data(), int32_t(without3.size()));
    EXPECT_EQ(GetDisplayRecordCount(), 8);
    ASSERT_EQ(g_DisplayLists.size(), 2u);
    EXPECT_EQ(g_DisplayLists[1][2], nullptr);
    EXPECT_EQ(GetDisplayRecord(2), nullptr);

    // A new screen takes the freed record.
    without3.push_back(Screen(10));
    UpdateDisplayList(without3.data(), int32_t(without3.size()));
    EXPECT_EQ(GetDisplayRecordCount(), 8);
    EXPECT_EQ(g_DisplayLists[2][2], Screen(10));

    for (int32_t index : {-1, 8, 100})
        EXPECT_EQ(GetDisplayRecord(index), nullptr) << index;
}

TEST_F(EngineEntryPoints, DisplayInfoIsFetchedOnceUntilInvalidated)
{
    void* screens[2] = {Screen(1), Screen(2)};
    UpdateDisplayList(screens, 2);
    EXPECT_FALSE(IsDisplayInfoFetched(1));
    const DisplayRecord* record = GetDisplayRecord(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->screen, Screen(2));
    EXPECT_TRUE(IsDisplayInfoFetched(1));
    InvalidateDisplayInfo(Screen(2));
    EXPECT_FALSE(IsDisplayInfoFetched(1));
    InvalidateDisplayInfo(Screen(7)); // not recorded: nothing
    GetDisplayRecord(1);
    EXPECT_TRUE(IsDisplayInfoFetched(1));
    // A new list clears every byte.
    UpdateDisplayList(screens, 2);
    EXPECT_FALSE(IsDisplayInfoFetched(1));

    // The engine's display hook answers through the same records.
    InstallDisplayInfoHook();
    EXPECT_NE(GetDisplayInfo(0), nullptr);
    EXPECT_EQ(GetDisplayInfo(2), nullptr);
    GetScreenManagerHooks().getDisplayInfo = nullptr;
}

TEST_F(EngineEntryPoints, PauseAfterResignBroadcastsNothingOnceThenAgain)
{
    WillResignActive();
    EXPECT_TRUE(IsPauseMessageLatched());
    EXPECT_TRUE(IsPauseEventPending());
    QuarnPause(1);
    EXPECT_TRUE(g_PauseBroadcasts.empty());
    EXPECT_FALSE(IsPauseMessageLatched());
    EXPECT_TRUE(QuarnIsPaused());
    EXPECT_EQ(g_PauseCallbacks, 1);

    // Already paused: the message goes out again, the callbacks do not run again. No frame
    // delivered the resign's queued pause (a paused player runs none): it is said first, not
    // after the resume below.
    QuarnPause(1);
    EXPECT_EQ(g_PauseBroadcasts, (std::vector<bool>{true, true}));
    EXPECT_FALSE(IsPauseEventPending());
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_EQ(g_PauseCallbacks, 1);

    QuarnPause(0);
    ProcessDeferredPlatformEvents();
    EXPECT_EQ(g_PauseBroadcasts, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(QuarnIsPaused());
}

TEST_F(EngineEntryPoints, ResignAndBecomeActiveRequestOnlyTheMissingEvent)
{
    // Running: becoming active has nothing to resume.
    DidBecomeActive();
    EXPECT_FALSE(IsPauseMessageLatched());
    EXPECT_FALSE(IsResumeEventPending());

    QuarnPause(1);
    g_PauseBroadcasts.clear();
    WillResignActive(); // already paused: nothing
    EXPECT_FALSE(IsPauseMessageLatched());
    EXPECT_FALSE(IsPauseEventPending());
    DidBecomeActive();
    EXPECT_TRUE(IsPauseMessageLatched());
    EXPECT_TRUE(IsResumeEventPending());
}

TEST_F(EngineEntryPoints, PauseFromAnotherThreadWarnsAndProceeds)
{
    std::thread other([] { CheckPauseOnMainThread(); });
    other.join();
    testing::internal::CaptureStdout();
    std::thread pauser([] { CheckPauseOnMainThread(); });
    pauser.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Warning: Calling QuarnPause functions should be done on the main thread!\n");
    testing::internal::CaptureStdout();
    CheckPauseOnMainThread();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(EngineEntryPoints, InputIsDeliveredOnlyWhileRunningAndAfterTheSplash)
{
    QuarnPause(1);
    DeliverInputEvents();
    EXPECT_FALSE(IsInputStarted());
    EXPECT_TRUE(g_Calls.empty());
    QuarnPause(0);

    g_SplashDone = false;
    DeliverInputEvents();
    EXPECT_FALSE(IsInputStarted());

    g_SplashDone = true;
    DeliverInputEvents();
    DeliverInputEvents();
    EXPECT_TRUE(IsInputStarted());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"touch", "sensors", "touches", "sensors", "touches"}));
}

// Scripts reached outside the player loop leave nothing in the main thread's managed locals: the
// touch delivery before the frame and the pause message let go of what they parked when they
// return, and whatever an entry between two frames parked goes at the top of the next frame.
TEST_F(EngineEntryPoints, WhatEntriesOutsideTheLoopParkGoesByTheNextFrame)
{
    platformscriptingtest::StartScripting();
    managed::DrainLocalObjects();
    ASSERT_EQ(managed::GetLocalObjectCount(), 0u);
    g_ParkedByScripts = 100;
    DeliverInputEvents();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"touch", "sensors", "touches"}));
    EXPECT_EQ(managed::GetLocalObjectCount(), 0u) << "touch delivery";
    QuarnPause(1);
    QuarnPause(0);
    EXPECT_EQ(g_PauseBroadcasts, (std::vector<bool>{true, false}));
    EXPECT_EQ(managed::GetLocalObjectCount(), 0u) << "pause messages";
    // A message delivered between frames by a path that opened no scope.
    for (int i = 0; i < 3; ++i)
    {
        ParkAsAScriptWould();
        EXPECT_EQ(managed::GetLocalObjectCount(), 100u);
        RunPlayerLoopStep(false);
        EXPECT_EQ(managed::GetLocalObjectCount(), 0u) << "frame " << i;
    }
    // Inside an open scope the frame leaves the scope's objects alone.
    {
        managed::LocalScope scope;
        managed::String* held = static_cast<managed::String*>(managed::KeepLocal(managed::String::NewUTF8("held")));
        RunPlayerLoopStep(false);
        ASSERT_EQ(managed::GetLocalObjectCount(), 1u);
        EXPECT_EQ(platformscriptingtest::Utf8(held), "held");
    }
    EXPECT_EQ(managed::GetLocalObjectCount(), 0u);
}

TEST_F(EngineEntryPoints, RequestedRenderingAPIsFollowTheBuildSettings)
{
    BuildSettings* build = QUARN_NEW(BuildSettings, kMemBaseObject)(kMemBaseObject);
    SetManagerPtr(kBuildSettingsSlot, build);
    struct Case
    {
        std::vector<int32_t> ids;
        int32_t capacity;
        std::vector<int32_t> expected;
    } cases[] = {
        {{16, 11}, 3, {4, 3}},
        {{8, 16, 17, 11}, 3, {2, 4}}, // the fourth entry is never examined
        {{1, 17, 4}, 3, {2}},         // nothing maps: GLES2
        {{5, 11}, 1, {2}},            // only the first entry is examined
        {{}, 3, {2}},
        {{11, 11, 8}, 3, {3, 3, 2}},
    };
    for (const Case& c : cases)
    {
        build->m_GraphicsAPIs.clear();
        for (int32_t id : c.ids)
            build->m_GraphicsAPIs.push_back(id);
        int32_t out[4] = {-1, -1, -1, -1};
        const int32_t count = GetRequestedRenderingAPIs(c.capacity, out);
        EXPECT_EQ(std::vector<int32_t>(out, out + count), c.expected);
    }
    SetManagerPtr(kBuildSettingsSlot, nullptr);
    QUARN_DELETE(build, kMemBaseObject);
    int32_t out[3] = {};
    EXPECT_EQ(GetRequestedRenderingAPIs(3, out), 1); // no build settings
    EXPECT_EQ(out[0], 2);
}

TEST_F(EngineEntryPoints, StartupRunsInOrderAndFailuresExitWithTheirLine)
{
    InitEngineNoGraphics("/bundle/App");
    EXPECT_EQ(g_DataFolder, "/bundle/App/Data");
    EXPECT_EQ(g_ManagedFolder, "/bundle/App/Data/Managed");
    EXPECT_TRUE(IsEngineRunning());
    EXPECT_NE(GetScreenManagerHooks().getDisplayInfo, nullptr);
    GetScreenManagerHooks().getDisplayInfo = nullptr;
    g_SplashEnabled = true;
    InitEngineGraphics(false);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"managed", "player", "device", "blit", "graphics", "motion", "touch",
                                                 "splash"}));
    EXPECT_TRUE(g_ExitStatuses.empty());

    struct Case
    {
        bool* flag;
        bool graphics;
        const char* line;
    } cases[] = {
        {&g_ManagedOk, false, "   managed runtime initialization failed\n"},
        {&g_PlayerInitOk, false, "   engine intialization failed\n"},
        {&g_DeviceOk, true, "   gfx device intialization failed\n"},
        {&g_GraphicsOk, true, "   gfx intialization failed\n"},
    };
    for (const Case& c : cases)
    {
        ResetEngineEntryStateForTests();
        g_Console.clear();
        g_ExitStatuses.clear();
        *c.flag = false;
        if (c.graphics)
            InitEngineGraphics(false);
        else
            InitEngineNoGraphics("/b");
        EXPECT_EQ(g_Console, c.line);
        EXPECT_EQ(g_ExitStatuses, std::vector<int>{1});
        *c.flag = true;
    }
}

TEST_F(EngineEntryPoints, DefaultOrientationFromThePlayerSettings)
{
    InstallScreenManagerIPhone();
    CreateScreenManager();
    PlayerSettings settings(kMemBaseObject);
    SetManagerPtr(kPlayerSettingsSlot, &settings);
    const int32_t table[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {4, 5}};
    for (const auto& row : table)
    {
        ResetEngineEntryStateForTests();
        settings.defaultScreenOrientation = row[0];
        InitEngineNoGraphics("/b");
        EXPECT_EQ(GetScreenManager().GetRequestedOrientation(), row[1]) << row[0];
    }
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    DestroyScreenManager();
    GetScreenManagerHooks() = ScreenManagerHooks();
    ResetScreenStateForTests();
}

TEST_F(EngineEntryPoints, FirstSceneWaitsForTheSplashFadeBeforeActivating)
{
    g_SplashEnabled = true;
    LoadApplication();
    ASSERT_NE(GetPendingFirstSceneOperation(), nullptr);
    EXPECT_FALSE(g_Operation->GetAllowSceneActivation());

    g_Calls.clear();
    RunPlayerLoopStep(false); // splash still showing
    EXPECT_FALSE(g_Operation->GetAllowSceneActivation());
    EXPECT_EQ(g_Calls, std::vector<std::string>{"loop"});

    g_SplashPastShowing = true;
    RunPlayerLoopStep(false);
    EXPECT_TRUE(g_Operation->GetAllowSceneActivation());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"loop", "loop", "fade 0.500000", "freeze"}));
    RunPlayerLoopStep(false); // allowed, not done: nothing
    EXPECT_EQ(g_Calls.size(), 5u);

    g_Operation->done = true;
    RunPlayerLoopStep(false);
    EXPECT_EQ(GetPendingFirstSceneOperation(), nullptr);
    EXPECT_EQ(g_Calls.back(), "thaw");
}

TEST_F(EngineEntryPoints, FirstSceneLoadsAtOnceWithoutTheSplash)
{
    LoadApplication();
    EXPECT_EQ(g_Calls, std::vector<std::string>{"load sync"});
    EXPECT_EQ(GetPendingFirstSceneOperation(), nullptr);
}

// The player settings show the splash; the start option skips it. The engine's own splash
// queries answer (a splash never begun reports itself done only when the settings turn it off),
// so a skip that still waited on them would never deliver input.
TEST_F(EngineEntryPoints, TheSkipOptionNeverBeginsTheSettingsSplashAndLoadsTheFirstSceneAtOnce)
{
    PlayerSettings settings(kMemBaseObject);
    settings.GetSplashScreenSettingsForWrite().m_ShowQuarnSplashScreen = true;
    SetManagerPtr(kPlayerSettingsSlot, &settings);
    struct
    {
        std::vector<const char*> arguments;
        std::vector<std::string> startCalls;
        bool pendingFirstScene; // held back for the splash
        bool inputStarted; // on the first frame, the splash not done
    } const cases[] = {
        {{"client"}, {"splash", "load async"}, true, false},
        {{"client", "-skip-splash-screen"}, {"load sync"}, false, true},
        {{"client", "-SKIP-SPLASH-SCREEN", "-quit-after-frames", "10"}, {"load sync"}, false, true},
        {{"client", "-skip-splash"}, {"splash", "load async"}, true, false},
    };
    for (const auto& c : cases)
    {
        std::string trace;
        for (const char* argument : c.arguments)
            trace += std::string(" ") + argument;
        SCOPED_TRACE(trace);
        ResetEngineEntryStateForTests();
        if (g_Operation != nullptr)
            g_Operation->Release();
        g_Operation = nullptr;
        GetEngineEntryHooks().isEngineSplashEnabled = &::IsEngineSplashEnabled;
        GetEngineEntryHooks().isEngineSplashDone = &::IsEngineSplashDone;
        SetupCommandLine(int(c.arguments.size()), const_cast<const char**>(c.arguments.data()));
        g_Calls.clear();
        InitEngineGraphics(false);
        LoadApplication();
        std::vector<std::string> startCalls;
        for (const std::string& call : g_Calls)
            if (call == "splash" || call.rfind("load ", 0) == 0)
                startCalls.push_back(call);
        EXPECT_EQ(startCalls, c.startCalls);
        EXPECT_EQ(GetPendingFirstSceneOperation() != nullptr, c.pendingFirstScene);
        RunPlayerLoopStep(false);
        DeliverInputEvents();
        EXPECT_EQ(IsInputStarted(), c.inputStarted);
    }
    SetupCommandLine(0, nullptr);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
}

TEST_F(EngineEntryPoints, QuitCleansUpOnceAndLeavesTheEngineAlone)
{
    InputManager input(kMemBaseObject);
    SetManagerPtr(kInputManagerSlot, &input);
    InitEngineNoGraphics("/b");
    g_Calls.clear();
    input.RequestQuit();
    RunPlayerLoopStep(true);
    // The application's end first (its terminate ends the engine in its order); a quit that left
    // the engine standing, as this one does, gets its clean-up after it.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"loop", "quit application", "quit forced", "destroy device",
                                                 "cleanup runtime"}));
    EXPECT_TRUE(IsEngineCleanedUp());

    // Terminate after the script's quit: the second clean-up does nothing, and frames, input and
    // pause no longer reach the engine.
    g_Calls.clear();
    CleanupEngine();
    RunPlayerLoopStep(false);
    DeliverInputEvents();
    QuarnPause(1);
    WillResignActive();
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_TRUE(g_PauseBroadcasts.empty());
    EXPECT_FALSE(QuarnIsPaused());
    SetManagerPtr(kInputManagerSlot, nullptr);
}

TEST_F(EngineEntryPoints, UnloadCleansUpThenUnloads)
{
    InputManager input(kMemBaseObject);
    SetManagerPtr(kInputManagerSlot, &input);
    input.RequestUnload();
    RunPlayerLoopStep(false);
    EXPECT_EQ(g_Calls.back(), "unload application");
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "quit forced"), 1);
    SetManagerPtr(kInputManagerSlot, nullptr);
}

TEST_F(EngineEntryPoints, OrientationQueriesOverTheScreenState)
{
    InstallScreenManagerIPhone();
    CreateScreenManager();
    GetScreenManager().SetAllowedAutorotation(kAutorotateLandscapeLeft, true);
    EXPECT_TRUE(IsOrientationEnabledForAutorotation(3));
    EXPECT_FALSE(IsOrientationEnabledForAutorotation(1));
    EXPECT_FALSE(IsOrientationEnabledForAutorotation(0));

    EXPECT_EQ(UpdateScreenSizeAndOrientation(2048, 1536, 1), 3);
    ScreenState& state = GetScreenState();
    int32_t w = 0, h = 0;
    GetRenderingResolution(&w, &h);
    EXPECT_EQ(w, state.currentWidth);
    state.requestedWidth = 640;
    GetRenderingResolution(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, state.currentHeight);

    state.orientationRequested = true;
    state.autorotationRequested = true;
    state.requestedOrientation = 2;
    EXPECT_TRUE(IsOrientationRequestPending());
    ClearOrientationRequest();
    EXPECT_FALSE(IsOrientationRequestPending());
    EXPECT_EQ(state.requestedOrientation, 0);
    EXPECT_TRUE(IsAutorotating());

    DestroyScreenManager();
    GetScreenManagerHooks() = ScreenManagerHooks();
    ResetScreenStateForTests();
}

TEST_F(EngineEntryPoints, ConstantQueries)
{
    EXPECT_EQ(GetMainGyroIndex(), 0);
    EXPECT_TRUE(IsStartupCapabilitySupported());
    float x = 5, y = 5;
    EXPECT_EQ(GetMousePositionRelativeToDisplay(1, 2, &x, &y), 0);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_TRUE(IsMainDisplay(0));
    EXPECT_FALSE(IsMainDisplay(1));
    int buffer = 0;
    EXPECT_EQ(QuarnCameraCaptureCopyFrame(nullptr, &buffer), &buffer);
    EXPECT_EQ(QuarnStartCameraCapture(&buffer), nullptr);
}
} // namespace engineentrypointstests_detail
