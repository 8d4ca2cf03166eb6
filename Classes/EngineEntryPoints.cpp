#include "Classes/EngineEntryPoints.h"

#include "Classes/ApplicationInfo.h"
#include "Classes/DeferredPlatformEvents.h"
#include "Classes/MotionSensors.h"
#include "Classes/PlayerPrefs.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/files/AssetCatalogFileSystem.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/EngineSplash.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/textures/AsyncUploadManager.h"
#include "engine/graphics/textures/LowerResBlitTexture.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "platform/pal/EndSignals.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "platform/managed/Object.h"

#include <cstdio>
#include <cstdlib>

namespace engineentry_detail
{
enum EngineState
{
    kEngineNotStarted = 0,
    kEngineRunning = 1,
    kEngineCleanedUp = 2,
};

int g_Argc = 0;
const char** g_Argv = nullptr;
EngineState g_State = kEngineNotStarted;
AssetCatalogFileSystemHandler* g_ResourceHandler = nullptr;
AsyncOperation* g_FirstSceneOperation = nullptr;
bool g_PauseMessageLatch = false;
bool g_InputStarted = false;
DisplayRecord g_Displays[kMaxDisplayRecords] = {};
int32_t g_DisplayCount = 0;
bool g_DisplayInfoFetched[kMaxDisplayRecords] = {};

void DefaultExit(int status)
{
    std::exit(status);
}

bool DefaultInitializeManagedRuntime(const char* managedFolder, const char* /*dataFolder*/)
{
    return InitializeScriptingRuntime(managedFolder, managedFolder, g_Argc, g_Argv);
}

GfxDevice* DefaultInitializeGfxDevice()
{
    GfxDevice* device = InitializeGfxDevice(0);
    // Streamed texture data is uploaded asynchronously while graphics run.
    if (device != nullptr)
        CreateAsyncUploadManager();
    return device;
}

void DefaultDestroyGfxDevice()
{
    DestroyAsyncUploadManager();
    DestroyGfxDevice();
}

AsyncOperation* DefaultLoadFirstScene(bool asynchronous)
{
    return PlayerLoadFirstSceneChecked(asynchronous);
}

// The cached "RecreateDisplayList" with an IntPtr array of the screen pointers; nothing while
// the scripting runtime is not up.
void DefaultRecreateDisplayList(void* const* screens, int32_t count)
{
    if (GetManagedRuntimeManagerPtr() == nullptr || GetCoreScriptingClassesPtr() == nullptr)
        return;
    ScriptingMethodPtr method = GetCoreScriptingClasses().Display_RecreateDisplayList;
    ScriptingClassPtr intPtrClass = FindScriptingClass("mscorlib", "System", "IntPtr");
    if (method == nullptr || intPtrClass == nullptr)
        return;
    ScriptingArrayPtr array = ScriptingArrayNew(intPtrClass, int(sizeof(intptr_t)), uint64_t(count));
    if (array == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        ScriptingArraySetIntPtr(array, i, reinterpret_cast<intptr_t>(screens[i]));
    ScriptingInvocation invocation(method);
    invocation.AddArray(array);
    invocation.Invoke();
}

void DefaultEnsureBlitSourceTexture()
{
    EnsureLowerResBlitTexture();
}

EngineEntryHooks DefaultHooks()
{
    EngineEntryHooks h = {};
    h.exitProcess = &DefaultExit;
    h.initializeManagedRuntime = &DefaultInitializeManagedRuntime;
    h.playerInitEngineNoGraphics = &PlayerInitEngineNoGraphics;
    h.initializeGfxDevice = &DefaultInitializeGfxDevice;
    h.ensureBlitSourceTexture = &DefaultEnsureBlitSourceTexture;
    h.startMotionSensors = &StartMotionSensors;
    h.startTouchInput = &StartTouchInput;
    h.loadFirstScene = &DefaultLoadFirstScene;
    h.playerLoop = &PlayerLoop;
    h.playerQuit = &PlayerQuit;
    h.destroyGfxDevice = &DefaultDestroyGfxDevice;
    h.playerCleanupRuntime = &PlayerCleanupRuntime;
    h.recreateDisplayList = &DefaultRecreateDisplayList;
    h.readMotionSensors = &ReadMotionSensors;
    h.updateTouches = &UpdateTouchesForFrame;
    h.isEngineSplashEnabled = &::IsEngineSplashEnabled;
    h.startEngineSplash = &::StartEngineSplash;
    h.isEngineSplashDone = &::IsEngineSplashDone;
    h.isEngineSplashPastShowing = &::IsEngineSplashPastShowing;
    h.fadeOutEngineSplash = &::FadeOutEngineSplash;
    h.setEngineSplashClockFrozen = &::SetEngineSplashClockFrozen;
    return h;
}
EngineEntryHooks g_Hooks = DefaultHooks();

void Call(void (*hook)())
{
    if (hook != nullptr)
        hook();
}

// A fatal start-up failure: its line on the console, then the process ends with status 1.
void FailStartup(const char* message)
{
    ConsolePrintf("   %s\n", message);
    if (g_Hooks.exitProcess != nullptr)
        g_Hooks.exitProcess(1);
}

core::string JoinPath(const char* folder, const char* name)
{
    core::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path[path.size() - 1] != '/')
        path += '/';
    path += name;
    return path;
}

bool IsSplashSkippedByOption()
{
    return ::IsSplashSkippedByStartOption();
}

// The option wins over the player settings: tests of what follows the start-up need not wait
// out the logos, and the first scene then loads as when the settings turn the splash off.
bool IsEngineSplashEnabled()
{
    return !IsSplashSkippedByOption() && g_Hooks.isEngineSplashEnabled != nullptr && g_Hooks.isEngineSplashEnabled();
}

void ReleaseFirstSceneOperation()
{
    if (g_FirstSceneOperation == nullptr)
        return;
    // Loading threads hold references too: the count drops atomically.
    g_FirstSceneOperation->Release();
    g_FirstSceneOperation = nullptr;
}

void UnmountResourceHandler()
{
    if (g_ResourceHandler == nullptr)
        return;
    if (FileSystem* fileSystem = GetFileSystemPointer())
        fileSystem->Unmount(g_ResourceHandler);
    QUARN_DELETE(g_ResourceHandler, kMemFile);
    g_ResourceHandler = nullptr;
}

int32_t RecordIndexOf(const void* screen)
{
    if (screen == nullptr)
        return -1;
    for (int32_t i = 0; i < g_DisplayCount; ++i)
        if (g_Displays[i].screen == screen)
            return i;
    return -1;
}
} // namespace engineentry_detail

EngineEntryHooks& GetEngineEntryHooks()
{
    return engineentry_detail::g_Hooks;
}

void ResetEngineEntryHooks()
{
    engineentry_detail::g_Hooks = engineentry_detail::DefaultHooks();
}

void ResetEngineEntryStateForTests()
{
    namespace d = engineentry_detail;
    d::UnmountResourceHandler();
    d::ReleaseFirstSceneOperation();
    d::g_State = d::kEngineNotStarted;
    d::g_PauseMessageLatch = false;
    d::g_InputStarted = false;
    for (int32_t i = 0; i < kMaxDisplayRecords; ++i)
    {
        d::g_Displays[i] = DisplayRecord{};
        d::g_DisplayInfoFetched[i] = false;
    }
    d::g_DisplayCount = 0;
}

AsyncOperation* GetPendingFirstSceneOperation()
{
    return engineentry_detail::g_FirstSceneOperation;
}

bool IsEngineRunning()
{
    return engineentry_detail::g_State == engineentry_detail::kEngineRunning;
}

bool IsEngineCleanedUp()
{
    return engineentry_detail::g_State == engineentry_detail::kEngineCleanedUp;
}

// ---- start-up and frames -------------------------------------------------------------------

void InitStartupTime()
{
    GetTimeSinceStartup();
}

void InitRuntime(int argc, const char** argv)
{
    engineentry_detail::g_Argc = argc;
    engineentry_detail::g_Argv = argv;
    SetupCommandLine(argc, argv);
    ReadGfxThreadingOptions();
    PlayerInitRuntime();
}

void InitEngineNoGraphics(const char* bundlePath)
{
    namespace d = engineentry_detail;
    const core::string dataFolder = d::JoinPath(bundlePath, "Data");
    const core::string managedFolder = d::JoinPath(dataFolder.c_str(), "Managed");

    if (d::g_Hooks.initializeManagedRuntime != nullptr &&
        !d::g_Hooks.initializeManagedRuntime(managedFolder.c_str(), dataFolder.c_str()))
    {
        d::FailStartup("managed runtime initialization failed");
        return;
    }

    // The engine's load is the launch's longest step: an end asked before it leaves it.
    if (pal::EndSignalRequested())
        return;

    if (d::g_ResourceHandler == nullptr)
    {
        d::g_ResourceHandler = QUARN_NEW(AssetCatalogFileSystemHandler, kMemFile)("res:");
        if (FileSystem* fileSystem = GetFileSystemPointer())
            fileSystem->Mount(d::g_ResourceHandler);
    }

    if (d::g_Hooks.playerInitEngineNoGraphics != nullptr &&
        !d::g_Hooks.playerInitEngineNoGraphics(dataFolder.c_str(), bundlePath))
    {
        d::FailStartup("engine intialization failed");
        return;
    }
    d::g_State = d::kEngineRunning;
    InstallDisplayInfoHook();

    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        screen->ApplyPlayerAutorotation();
        if (const PlayerSettings* settings = GetPlayerSettingsPtr())
        {
            if (settings->defaultScreenOrientation == 4)
                screen->RequestOrientation(5);
            else
                screen->ApplyDefaultOrientation(settings->defaultScreenOrientation);
        }
    }
}

void InitEngineGraphics(bool forceDirect)
{
    namespace d = engineentry_detail;
    if (forceDirect)
        SetGfxThreadingMode(kGfxThreadingModeDirect);
    if (d::g_Hooks.initializeGfxDevice == nullptr || d::g_Hooks.initializeGfxDevice() == nullptr)
    {
        d::FailStartup("gfx device intialization failed");
        return;
    }
    d::Call(d::g_Hooks.ensureBlitSourceTexture);
    if (d::g_Hooks.playerInitEngineGraphics != nullptr && !d::g_Hooks.playerInitEngineGraphics())
    {
        d::FailStartup("gfx intialization failed");
        return;
    }
    d::Call(d::g_Hooks.startMotionSensors);
    d::Call(d::g_Hooks.startTouchInput);
    if (d::IsEngineSplashEnabled())
        d::Call(d::g_Hooks.startEngineSplash);
}

void LoadApplication()
{
    namespace d = engineentry_detail;
    const bool vrPresent = d::g_Hooks.isVRDevicePresent != nullptr && d::g_Hooks.isVRDevicePresent();
    if (d::g_Hooks.loadFirstScene != nullptr)
    {
        if (!d::IsEngineSplashEnabled() || vrPresent)
        {
            AsyncOperation* none = d::g_Hooks.loadFirstScene(false);
            if (none != nullptr)
                none->Release();
        }
        else
        {
            d::ReleaseFirstSceneOperation();
            d::g_FirstSceneOperation = d::g_Hooks.loadFirstScene(true);
            if (d::g_FirstSceneOperation != nullptr)
                d::g_FirstSceneOperation->SetAllowSceneActivation(false);
        }
    }
    if (d::g_Hooks.startGfxFrameTiming != nullptr)
        d::g_Hooks.startGfxFrameTiming(GetTimeSinceStartup());
}

void RunPlayerLoop()
{
    RunPlayerLoopStep(false);
}

void RunPlayerLoopStep(bool batchMode)
{
    namespace d = engineentry_detail;
    // After the clean-up nothing of the engine is left to run.
    if (d::g_State == d::kEngineCleanedUp)
        return;
    // What the main thread's entries between two frames parked in its managed locals (a
    // message, a posted task, a callback that opened no scope of its own) goes here, at the
    // top of the frame where no caller holds one: it piled up until the next full collection.
    // Inside an open scope this does nothing, as a collection there does.
    managed::DrainLocalObjects();
    SetIsBatchmode(batchMode);
    SetPlayerRenderingEnabled(!batchMode);
    d::Call(d::g_Hooks.playerLoop);

    if (d::IsEngineSplashEnabled() && d::g_FirstSceneOperation != nullptr && d::g_Hooks.isEngineSplashPastShowing != nullptr &&
        d::g_Hooks.isEngineSplashPastShowing())
    {
        AsyncOperation* operation = d::g_FirstSceneOperation;
        if (!operation->IsDone() && !operation->GetAllowSceneActivation())
        {
            operation->SetAllowSceneActivation(true);
            if (d::g_Hooks.fadeOutEngineSplash != nullptr)
                d::g_Hooks.fadeOutEngineSplash(0.5f);
            if (d::g_Hooks.setEngineSplashClockFrozen != nullptr)
                d::g_Hooks.setEngineSplashClockFrozen(true);
        }
        else if (operation->IsDone())
        {
            d::ReleaseFirstSceneOperation();
            if (d::g_Hooks.setEngineSplashClockFrozen != nullptr)
                d::g_Hooks.setEngineSplashClockFrozen(false);
        }
    }

    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    if (input->GetQuitRequested())
    {
        // The application's own end first, as Escape or the window's close take it: its
        // terminate ends the parts in their order (the movie, the sensors and the bridge's audio
        // before the engine), timed and bounded from the request. Cleaned first, the engine went
        // before them, outside the end's bound and its measure. A host whose quit leaves the
        // engine standing gets its end here.
        d::Call(d::g_Hooks.quitApplication);
        CleanupEngine();
    }
    else if (input->GetEngineStopRequested())
    {
        CleanupEngine();
        d::Call(d::g_Hooks.unloadApplication);
    }
}

void CleanupEngine()
{
    namespace d = engineentry_detail;
    if (d::g_State == d::kEngineCleanedUp)
        return;
    d::g_State = d::kEngineCleanedUp;
    d::UnmountResourceHandler();
    d::ReleaseFirstSceneOperation();
    if (d::g_Hooks.playerQuit != nullptr)
        d::g_Hooks.playerQuit(true);
    pal::NoteEndPhase("player quit");
    DestroyDisplaySurfaces();
    pal::NoteEndPhase("surfaces");
    d::Call(d::g_Hooks.destroyGfxDevice);
    pal::NoteEndPhase("device");
    d::Call(d::g_Hooks.playerCleanupRuntime);
    pal::NoteEndPhase("runtime");
}

// ---- pause, focus and messages -------------------------------------------------------------

void CheckPauseOnMainThread()
{
    if (!Thread::CurrentThreadIsMainThread())
        printf("Warning: Calling QuarnPause functions should be done on the main thread!\n");
}

void QuarnPause(int32_t pause)
{
    namespace d = engineentry_detail;
    CheckPauseOnMainThread();
    if (d::g_State == d::kEngineCleanedUp)
        return;
    // The pause message runs scripts outside the frame: what they park goes with it.
    managed::LocalScope locals;
    if (!d::g_PauseMessageLatch)
    {
        // A write of the game's own (or the movie's) while the window's last pause or resume still
        // waits for a frame: that one is older and is said first. Left queued, a pause written on
        // the return before a frame (a pause menu shown from the focus message) held the return's
        // resume until the game resumed, which then said it twice; a paused player runs no frame.
        DeliverPendingPauseEvents();
        BroadcastApplicationPause(pause == 1);
    }
    d::g_PauseMessageLatch = false;
    SetPlayerPause(pause != 0 ? kPlayerPaused : kPlayerRunning);
    PlayerPrefsSync();
}

bool QuarnIsPaused()
{
    return GetPlayerPause() == kPlayerPaused;
}

void WillResignActive()
{
    namespace d = engineentry_detail;
    CheckPauseOnMainThread();
    if (d::g_State == d::kEngineCleanedUp)
        return;
    if (!QuarnIsPaused() && !IsResumeEventPending())
    {
        d::g_PauseMessageLatch = true;
        RequestPauseEvent();
    }
}

void DidBecomeActive()
{
    namespace d = engineentry_detail;
    CheckPauseOnMainThread();
    if (d::g_State == d::kEngineCleanedUp)
        return;
    if (QuarnIsPaused() && !IsPauseEventPending())
    {
        d::g_PauseMessageLatch = true;
        RequestResumeEvent();
    }
}

void HandleMemoryWarning()
{
    if (engineentry_detail::g_State == engineentry_detail::kEngineCleanedUp)
        return;
    // No scope of its own: the collection a memory warning may run drains the whole area.
    PlayerLowMemory();
}

bool IsPauseMessageLatched()
{
    return engineentry_detail::g_PauseMessageLatch;
}

// ---- input before a frame ------------------------------------------------------------------

void DeliverInputEvents()
{
    namespace d = engineentry_detail;
    if (d::g_State == d::kEngineCleanedUp || GetPlayerPause() != kPlayerRunning)
        return;
    // Touch and sensor delivery reach scripts before the frame: what they park goes with it.
    managed::LocalScope locals;
    if (!d::g_InputStarted)
    {
        // Input waits for the splash, which begins once at the start: past it, nothing is looked
        // up a frame. A skipped splash never begins, so it would never report itself done.
        if (d::g_Hooks.isEngineSplashDone != nullptr && !d::g_Hooks.isEngineSplashDone() && !d::IsSplashSkippedByOption())
            return;
        d::Call(d::g_Hooks.startTouchInput);
        d::g_InputStarted = true;
    }
    d::Call(d::g_Hooks.readMotionSensors);
    d::Call(d::g_Hooks.updateTouches);
}

bool IsInputStarted()
{
    return engineentry_detail::g_InputStarted;
}

void ShowKeyboardIfRequested()
{
    if (engineentry_detail::g_State == engineentry_detail::kEngineCleanedUp)
        return;
    managed::LocalScope locals;
    ProcessKeyboardShowRequest();
}

// ---- rendering API list --------------------------------------------------------------------

int32_t GetRequestedRenderingAPIs(int32_t capacity, int32_t* out)
{
    int32_t written = 0;
    if (const BuildSettings* build = GetBuildSettingsPtr())
    {
        const size_t examined = capacity > 0 ? std::min(size_t(capacity), build->m_GraphicsAPIs.size()) : 0;
        for (size_t i = 0; i < examined; ++i)
        {
            int32_t code = 0;
            switch (build->m_GraphicsAPIs[i])
            {
                case 16: code = 4; break;
                case 11: code = 3; break;
                case 8: code = 2; break;
                default: break;
            }
            if (code != 0)
                out[written++] = code;
        }
    }
    if (written == 0)
    {
        out[0] = 2;
        return 1;
    }
    return written;
}

// ---- screen and orientation ----------------------------------------------------------------

int32_t UpdateScreenSizeAndOrientation(int32_t width, int32_t height, int32_t orientation)
{
    return ScreenSizeChanged(width, height, orientation);
}

void GetRenderingResolution(int32_t* width, int32_t* height)
{
    const ScreenState& state = GetScreenState();
    if (width != nullptr)
        *width = state.requestedWidth > 0 ? state.requestedWidth : state.currentWidth;
    if (height != nullptr)
        *height = state.requestedHeight > 0 ? state.requestedHeight : state.currentHeight;
}

int32_t GetRequestedOrientation()
{
    return GetEffectiveOrientation();
}

bool IsOrientationEnabledForAutorotation(int32_t orientation)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr || orientation < 1 || orientation > 32)
        return false;
    return (screen->GetAllowedAutorotationMask() >> (orientation - 1)) & 1;
}

bool IsOrientationRequestPending()
{
    return GetScreenState().orientationRequested;
}

bool IsAutorotating()
{
    return GetScreenState().autorotationRequested;
}

void ClearOrientationRequest()
{
    ScreenState& state = GetScreenState();
    state.orientationRequested = false;
    state.requestedOrientation = 0;
}

// ---- display list --------------------------------------------------------------------------

void UpdateDisplayList(void* const* screens, int32_t count)
{
    namespace d = engineentry_detail;
    RequestDisplaysUpdatedEvent();
    if (screens == nullptr || count < 0)
        count = 0;
    for (int32_t i = 0; i < d::g_DisplayCount; ++i)
    {
        void* recorded = d::g_Displays[i].screen;
        if (recorded == nullptr)
            continue;
        bool present = false;
        for (int32_t j = 0; j < count && !present; ++j)
            present = screens[j] == recorded;
        if (!present)
            d::g_Displays[i] = DisplayRecord{};
    }
    for (int32_t j = 0; j < count; ++j)
    {
        void* screen = screens[j];
        if (screen == nullptr || d::RecordIndexOf(screen) >= 0)
            continue;
        int32_t slot = -1;
        for (int32_t i = 0; i < d::g_DisplayCount && slot < 0; ++i)
            if (d::g_Displays[i].screen == nullptr)
                slot = i;
        if (slot < 0 && d::g_DisplayCount < kMaxDisplayRecords)
            slot = d::g_DisplayCount++;
        if (slot < 0)
            continue; // all 8 records in use
        d::g_Displays[slot] = DisplayRecord{screen, 0, 0};
    }
    for (int32_t i = 0; i < kMaxDisplayRecords; ++i)
        d::g_DisplayInfoFetched[i] = false;

    if (d::g_Hooks.recreateDisplayList != nullptr)
    {
        void* list[kMaxDisplayRecords];
        for (int32_t i = 0; i < d::g_DisplayCount; ++i)
            list[i] = d::g_Displays[i].screen;
        d::g_Hooks.recreateDisplayList(list, d::g_DisplayCount);
    }
}

void InvalidateDisplayInfo(const void* screen)
{
    const int32_t index = engineentry_detail::RecordIndexOf(screen);
    if (index >= 0)
        engineentry_detail::g_DisplayInfoFetched[index] = false;
}

const DisplayRecord* GetDisplayRecord(int32_t index)
{
    namespace d = engineentry_detail;
    if (index < 0 || index >= d::g_DisplayCount || d::g_Displays[index].screen == nullptr)
        return nullptr;
    DisplayRecord& record = d::g_Displays[index];
    if (!d::g_DisplayInfoFetched[index])
    {
        GetDisplayRenderingResolution(record.screen, &record.renderingWidth, &record.renderingHeight);
        d::g_DisplayInfoFetched[index] = true;
    }
    return &record;
}

namespace engineentry_detail
{
// The engine's view of a record: its rendering size (the screen pointer stays here).
DisplayInfo g_EngineDisplayInfo[kMaxDisplayRecords];
} // namespace engineentry_detail

const DisplayInfo* QuarnGetDisplayInfo(int32_t index)
{
    const DisplayRecord* record = GetDisplayRecord(index);
    if (record == nullptr)
        return nullptr;
    DisplayInfo& info = engineentry_detail::g_EngineDisplayInfo[index];
    info.renderingWidth = record->renderingWidth;
    info.renderingHeight = record->renderingHeight;
    return &info;
}

int32_t GetDisplayRecordCount()
{
    return engineentry_detail::g_DisplayCount;
}

bool IsDisplayInfoFetched(int32_t index)
{
    return index >= 0 && index < kMaxDisplayRecords && engineentry_detail::g_DisplayInfoFetched[index];
}

void InstallDisplayInfoHook()
{
    GetScreenManagerHooks().getDisplayInfo = &QuarnGetDisplayInfo;
}

// ---- small forwards and constant queries ---------------------------------------------------

void SetLogOutputHook(LogOutputHook hook)
{
    SetConsoleHook(hook);
}

const char* GetLaunchStoryboardName()
{
    return iosplatform::QuarnLaunchStoryboardName();
}

int32_t GetMainGyroIndex()
{
    return 0;
}

bool IsStartupCapabilitySupported()
{
    return true;
}

int32_t GetMousePositionRelativeToDisplay(float, float, float* outX, float* outY)
{
    if (outX != nullptr)
        *outX = 0.0f;
    if (outY != nullptr)
        *outY = 0.0f;
    return 0;
}

bool IsMainDisplay(int32_t displayIndex)
{
    return displayIndex == 0;
}

void* QuarnStartCameraCapture(void*)
{
    return nullptr;
}

void QuarnStopCameraCapture(void*)
{
}

int32_t QuarnCameraCaptureFrameSize(void*, int32_t*, int32_t*)
{
    return 0;
}

void* QuarnCameraCaptureCopyFrame(void*, void* buffer)
{
    return buffer;
}

void QuarnReleaseCameraCapture(void*)
{
}
