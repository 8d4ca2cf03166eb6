#pragma once
// The flat functions through which the platform layer (application delegate, views, display
// manager, sensors) drives the engine: start-up in two stages, one frame step, clean-up, pause
// and focus, input before a frame, the display list, screen size and orientation, and thin
// forwards to the graphics device. They keep the little state that belongs to neither side:
// the "res:" handler, the pending first-scene load, the pause-message latch and the display
// list. Main thread, except QuarnAddAccelerationSample (MotionSensors.h).
//
// Also here by other names: SetApplicationFocus (engine/player/services/PlayerPause.h),
// SetJoystickAxis, SetJoystickButton, GetKeyCodeByName (GameControllers.h), the five motion
// setters, QuarnAddAccelerationSample and IsGyroAvailable (MotionSensors.h), GetAppMainView
// and GetAppContentOrientation (AppDelegateAccess.h).
#include <cstdarg>
#include <cstdint>

class AsyncOperation;
class GfxDevice;
struct DisplayInfo;
struct RenderSurfaceBase;
struct GLEntryPointsGLES;

// ---- start-up and frames -------------------------------------------------------------------
void InitStartupTime();
// Stores the command line (kept for the managed runtime), reads the graphics threading options
// and runs the player's one-time runtime set-up.
void InitRuntime(int argc, const char** argv);
// The "Data" and "Data/Managed" folders of the bundle, the managed runtime, "res:" mounted,
// player start-up without graphics, allowed and requested orientations. Ends the process with
// status 1 on failure (through the hooks' exitProcess).
void InitEngineNoGraphics(const char* bundlePath);
// Graphics device, blit-source texture, graphics start-up, sensors and touch input, the engine
// splash (unless the command line holds "-skip-splash-screen": then the splash is never begun
// and the first scene loads as when the settings turn it off). Ends the process with status 1
// on failure.
void InitEngineGraphics(bool forceDirect);
// The first scene: synchronous, or asynchronous behind the engine splash.
void LoadApplication();
void RunPlayerLoop();
void RunPlayerLoopStep(bool batchMode);
// Once: a second call (terminate after a script's quit) does nothing.
void CleanupEngine();
// True between a successful InitEngineNoGraphics and CleanupEngine.
bool IsEngineRunning();
bool IsEngineCleanedUp();

// ---- pause, focus and messages -------------------------------------------------------------
void CheckPauseOnMainThread();
void QuarnPause(int32_t pause);
bool QuarnIsPaused();
void WillResignActive();
void DidBecomeActive();
void HandleMemoryWarning();
bool IsPauseMessageLatched();

// ---- input before a frame ------------------------------------------------------------------
void DeliverInputEvents();
bool IsInputStarted();
void ShowKeyboardIfRequested();

// ---- rendering API and GLES device forwards ------------------------------------------------
// API codes of the build settings' list (4 Metal, 3 GLES3, 2 GLES2), at most capacity; an
// empty result is the single entry 2. Returns the count.
int32_t GetRequestedRenderingAPIs(int32_t capacity, int32_t* out);
bool HasGLESExtension(const char* name);
// The GLES device's entry points (its extension slots filled for its context's extensions), or
// null without a GLES device: extension functions are reached through them, not looked up here.
const GLEntryPointsGLES* GLESDeviceEntryPoints();
// target 0 draw, 1 read.
void BindGLESFramebuffer(int32_t target, uint32_t framebuffer);
// The native context now current (the pal context's EGL context), told to the GLES device.
void SetCurrentGLESContext(void* context);
void RegisterGLESBackbuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint32_t framebuffer);
void PrepareForReorientation();
void DidRecreateMainDisplaySurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
int32_t QuarnGetSelectedRenderingAPI();

// ---- screen and orientation ----------------------------------------------------------------
int32_t UpdateScreenSizeAndOrientation(int32_t width, int32_t height, int32_t orientation);
void GetRenderingResolution(int32_t* width, int32_t* height);
int32_t GetRequestedOrientation();
bool IsOrientationEnabledForAutorotation(int32_t orientation);
bool IsOrientationRequestPending();
bool IsAutorotating();
void ClearOrientationRequest();

// ---- display list --------------------------------------------------------------------------
const int32_t kMaxDisplayRecords = 8;
struct DisplayRecord
{
    void* screen; // null: the record is free
    int32_t renderingWidth;
    int32_t renderingHeight;
};
void UpdateDisplayList(void* const* screens, int32_t count);
void InvalidateDisplayInfo(const void* screen);
// Null for an index out of range or a free record; otherwise the record, its rendering size
// fetched from the display manager the first time after an invalidation. Fills the engine's
// display hook (ScreenManagerHooks::getDisplayInfo) as QuarnGetDisplayInfo.
const DisplayRecord* GetDisplayRecord(int32_t index);
const DisplayInfo* QuarnGetDisplayInfo(int32_t index);
int32_t GetDisplayRecordCount();
bool IsDisplayInfoFetched(int32_t index);

// ---- small forwards and constant queries ---------------------------------------------------
typedef bool (*LogOutputHook)(int channel, const char* format, va_list args);
void SetLogOutputHook(LogOutputHook hook);
// "UILaunchStoryboardName" of the Info.plist, read once; null when absent or not a string.
const char* GetLaunchStoryboardName();
int32_t GetMainGyroIndex();
bool IsStartupCapabilitySupported();
// Always 0, 0 and 0.
int32_t GetMousePositionRelativeToDisplay(float x, float y, float* outX, float* outY);
bool IsMainDisplay(int32_t displayIndex);

// Camera capture of the web-camera texture: this build has none (the authorisation queries
// are GetCaptureDeviceAuthorizationStatus and RequestCaptureDeviceAuthorization).
void* QuarnStartCameraCapture(void* capture);
void QuarnStopCameraCapture(void* capture);
int32_t QuarnCameraCaptureFrameSize(void* capture, int32_t* width, int32_t* height);
void* QuarnCameraCaptureCopyFrame(void* capture, void* buffer);
void QuarnReleaseCameraCapture(void* capture);

// ---- what the entry points reach in modules not in this program yet ------------------------
struct EngineEntryHooks
{
    // Process end after a fatal start-up failure (default: exit). Tests record the status.
    void (*exitProcess)(int status);
    // The managed runtime with the managed folder (default: InitializeScriptingRuntime).
    bool (*initializeManagedRuntime)(const char* managedFolder, const char* dataFolder);
    // Player start-up without graphics (default: PlayerInitEngineNoGraphics).
    bool (*playerInitEngineNoGraphics)(const char* dataFolder, const char* bundlePath);
    // The graphics device (default: InitializeGfxDevice); null answer: none could be made.
    GfxDevice* (*initializeGfxDevice)();
    // The screen manager's blit-source texture, made on first use; null: absent.
    void (*ensureBlitSourceTexture)();
    // Graphics start-up of the player; null: nothing to do (success).
    bool (*playerInitEngineGraphics)();
    // Sensors and touch input (defaults: StartMotionSensors, StartTouchInput).
    void (*startMotionSensors)();
    void (*startTouchInput)();
    // The engine's own start-up splash; null entries: disabled, done.
    bool (*isEngineSplashEnabled)();
    void (*startEngineSplash)();
    // Also advances the splash.
    bool (*isEngineSplashDone)();
    // The splash is fading or finished.
    bool (*isEngineSplashPastShowing)();
    void (*fadeOutEngineSplash)(float seconds);
    void (*setEngineSplashClockFrozen)(bool frozen);
    bool (*isVRDevicePresent)();
    // The first scene (default: PlayerLoadFirstSceneChecked); an asynchronous load answers
    // its operation with one reference for the caller.
    AsyncOperation* (*loadFirstScene)(bool asynchronous);
    // The graphics device's frame-timing flag and start time; null: absent.
    void (*startGfxFrameTiming)(double timeSinceStartup);
    void (*playerLoop)();
    bool (*playerQuit)(bool force);
    void (*destroyGfxDevice)();
    void (*playerCleanupRuntime)();
    // The application shell's quit and unload; null: nothing.
    void (*quitApplication)();
    void (*unloadApplication)();
    // "RecreateDisplayList" with a managed array of the screen pointers (default: the cached
    // script method when the scripting runtime is up).
    void (*recreateDisplayList)(void* const* screens, int32_t count);
    // Input delivery steps (defaults: ReadMotionSensors, UpdateTouchesForFrame).
    void (*readMotionSensors)();
    void (*updateTouches)();
};
EngineEntryHooks& GetEngineEntryHooks();
// The defaults above.
void ResetEngineEntryHooks();
// Forgets the entry points' state (slots, latch, flags, display list; tests). The resource
// handler, when mounted, is unmounted and destroyed.
void ResetEngineEntryStateForTests();
// The first-scene operation held while the engine splash shows (tests).
AsyncOperation* GetPendingFirstSceneOperation();
// Fills ScreenManagerHooks::getDisplayInfo.
void InstallDisplayInfoHook();
