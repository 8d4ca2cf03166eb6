#pragma once
// Device selection, creation and teardown, the global accessors and the ownership checks of
// the real device.
#include <cstdint>

class GfxDevice;

// Position of the before-device-creation callback list in EngineCallbacks (no arguments).
enum
{
    kBeforeGfxDeviceCreationCallbacks = 13,
};

enum GfxThreadingMode : int32_t
{
    kGfxThreadingModeDirect = 0,
    kGfxThreadingModeMultiThreaded = 1,
    kGfxThreadingModeSingleThreaded = 2,
    kGfxThreadingModeAutomatic = 3,
};

enum GfxDeviceCreationFlags : uint32_t
{
    kGfxCreateThreaded = 0x01,
    kGfxCreateBackEndFlag = 0x02,
    kGfxCreateDirect = 0x04,
    kGfxCreateNoRealDevice = 0x08,
    kGfxCreateNoWorkerThread = 0x10,
    kGfxCreateSecondary = 0x20,
};

// Renderer ids that may run behind the recorder, one bit per (id - 1): the fixed set with
// OpenGL ES 2 and 3 (ids 8 and 11) added, so a player asking for the recorder gets it on GLES.
const uint32_t kGfxRecorderRendererSet = 0x3AB803u | (1u << (8 - 1)) | (1u << (11 - 1));
// Of those, the ones that go behind the recorder only when it is asked for (a threading option
// or mode), never by the automatic choice.
const uint32_t kGfxRecorderOnRequestSet = (1u << (8 - 1)) | (1u << (11 - 1));

GfxDevice* GetGfxDevice();
GfxDevice* GetRealGfxDevice();
bool IsGfxDevice();
void SetRealGfxDevice(GfxDevice* device);
void SetRealGfxDeviceThreadOwnership();
bool IsRealGfxDeviceThreadOwner();

// The device a call that reaches the back end goes to from the calling thread: the engine's
// device on the main thread (a threaded client has its render thread, the one owner of the back
// end's context, do the work), the real device on other threads (the owner itself, or a job the
// back end answers directly), as before a client existed.
GfxDevice* GetGfxDeviceForCallingThread();
void DestroyGfxDevice();
void DestroyRealGfxDevice();
void SetGfxThreadingState(int32_t state);
int32_t GetGfxThreadingState();
GfxThreadingMode GetGfxThreadingMode();
void SetGfxThreadingMode(GfxThreadingMode mode);

// Reads "force-gfx-direct", "force-gfx-st", "force-gfx-mt" (the first found counts).
void ReadGfxThreadingOptions();
// Answers the player settings' "is there a graphics device" question (done at runtime
// initialisation; the cursor entry stays with the module that owns cursors).
void InstallGfxPlayerSettingsHooks();
GfxDevice* InitializeGfxDevice(uint32_t extraFlags);
// The flags InitializeGfxDevice hands to the creation function for a renderer, given the
// threading mode, processor count and interactivity it finds.
uint32_t ComputeGfxDeviceCreationFlags(int32_t renderer, uint32_t extraFlags);
// Maps the platform's API (2, 3, 4) to a renderer id (8, 11, 16), anything else to 4.
int32_t GfxRendererForPlatformAPI(int32_t api);
// The creation function: direct devices through CreateRealGfxDevice, recorder requests
// through the recorder's hook.
GfxDevice* CreateClientGfxDevice(int32_t renderer, uint32_t flags);
GfxDevice* CreateRealGfxDevice(int32_t renderer, int32_t unused);

// The "force-gfx-jobs" rule: "native" enables mode 0, "legacy" enables mode 1, "off"
// disables, anything else enables and keeps the mode.
void ApplyGfxJobsOptionValue(const char* value, bool& enabled, int32_t& mode);

// The device's player-loop hook (slot kGraphicsDeviceUpdate).
void GfxDeviceFrameHook();

// Tests: forget the global device without destroying it, and reset the options.
void ResetGfxDeviceGlobalsForTests();
