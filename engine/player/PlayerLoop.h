#pragma once
// One frame of the running game: a fixed table of callback slots that modules fill when
// they are initialised and clear when they are cleaned up, called in a fixed order, with a
// fixed-timestep block repeated while the time manager says a fixed step is due.
#include <cstdint>

typedef void (*PlayerLoopCallback)();
typedef void (*PlayerLoopDisplayCallback)(int32_t displayIndex);

enum PlayerLoopSlot : int32_t
{
    kUpdateTime = 0,
    kUpdateAsyncUpload = 1,
    kSpareSlot2 = 2,
    kSpareSlot3 = 3,
    kVRBeginFrame = 4,
    kSpareSlot5 = 5,
    kSpareSlot6 = 6,
    kSpareSlot7 = 7,
    kCoreNoOp1 = 8,
    kUpdateAnalytics = 9,
    kUpdateCloudWebServices = 10,
    kSpareSlot11 = 11,
    kUpdateWebRequests = 12,
    kExecuteBackgroundWorkerCallbacks = 13,
    kUpdateMouseInsideScreen = 14,
    kSpareSlot15 = 15,
    kCoreNoOp2 = 16,
    kPresentBeforeFrame = 17,
    kResetFrameStatsBeforeFrame = 18,
    kCompletePlatformRequests = 19,
    kSpareSlot20 = 20,
    kUpdatePreloading = 21,
    kUpdateRendererScene = 22,
    kUpdateRenderBuffersAndFonts = 23,
    kSpareSlot24 = 24,
    kCanvasEarlyUpdate = 25,
    kUpdateInput = 26,
    kSpareSlot27 = 27,
    kVRUpdate = 28,
    kStepCoroutinesMode4 = 29,
    kSpareSlot30 = 30,
    kDeliverApplicationEvents = 31,
    kSpareSlot32 = 32,
    kDirectorPrepareFrame = 33,
    kPhysicsPreUpdate = 34,
    kSpareSlot35 = 35,
    kUpdateSpriteAtlases = 36,
    kCoreNoOp3 = 37,
    kDirectorFixedPrepare = 38,
    kAudioFixedUpdate = 39,
    kScriptFixedUpdate = 40,
    kDirectorFixedUpdate = 41,
    kLegacyAnimationFixedUpdate = 42,
    kVRFixedUpdate = 43,
    kPhysicsFixedUpdate = 44,
    kPhysics2DFixedUpdate = 45,
    kDirectorFixedPostUpdate = 46,
    kStepCoroutinesFixed = 47,
    kExecuteSynchronizationContextTasks = 48,
    kSpareSlot49 = 49,
    kSpareSlot50 = 50,
    kPhysicsUpdate = 51,
    kPhysics2DUpdate = 52,
    kLatchInputState = 53,
    kGUIUpdate = 54,
    kDispatchMouseEvents = 55,
    kNavigationUpdate = 56,
    kWindUpdate = 57,
    kVideoUpdate = 58,
    kSpareSlot59 = 59,
    kScriptUpdate = 60,
    kDirectorUpdate = 61,
    kStepCoroutinesAfterUpdate = 62,
    kNavigationPostUpdate = 63,
    kDirectorPostUpdate = 64,
    kLegacyAnimationUpdate = 65,
    kDirectorAnimationUpdate = 66,
    kDirectorProcessCallbacks = 67,
    kNetworkManagerUpdate = 68,
    kMasterServerUpdate = 69,
    kNetworkingUpdate = 70,
    kGraphicsDeviceUpdate = 71,
    kParticleSystemUpdate = 72,
    kScriptLateUpdate = 73,
    kBeforeRenderCallbacks = 74,
    kCanvasUpdate = 75,
    kCanvasWillRender = 76,
    kAudioUpdate = 77,
    kVideoLateUpdate = 78,
    kDirectorLateUpdate = 79,
    kStepCoroutinesAfterLateUpdate = 80,
    kLegacyParticleUpdate = 81,
    kParticleSystemEndUpdate = 82,
    kUpdateProceduralMaterials = 83,
    kUpdateTextureStreaming = 84,
    kUpdateCameraManager = 85,
    kGIUpdate = 86,
    kSkinnedMeshUpdate = 87,
    kProcessSendMessageQueue = 88,
    kSortingGroupUpdate = 89,
    kAudioLateUpdate = 90,
    kDirectorRenderUpdate = 91,
    kSpareSlot92 = 92,
    kCanvasBeforeRender = 93,
    kRenderFrame = 94,
    kUpdateCamerasWithoutRendering = 95,
    kStepCoroutinesEndOfFrame = 96,
    kCaptureScreenshots = 97,
    kEndFrameAndPresent = 98,
    kFinishRendererScene = 99,
    kVRPostPresentHook = 100,
    kUpdateScreenManager = 101,
    kInputEndFrame = 102,
    kGUIEndFrame = 103,
    kUpdateShaderProperties = 104,
    kInputResetIfChanged = 105,
    kSpareSlot106 = 106,
    kSpareSlot107 = 107,
    kMemoryFrameMaintenance = 108,
    kGameCenterUpdate = 109,
    kResetFrameStatsAfterFrame = 110,
    kVRPostPresent = 111,
    kClothUpdate = 112,
    kClothPostUpdate = 113,
    kSpareSlot114 = 114,
    kCanvasWillRenderCanvases = 115,
    kCanvasBatchUpdate = 116,
    kCanvasRenderOverlays1 = 117,
    kCanvasRenderOverlays2 = 118,
    kCanvasRenderDisplay = 119, // takes the display index
    kGUIRenderDisplay = 120,    // takes the display index
    kVRBeforeRender = 121,
    kVREndOfFrame = 122,
    kSpareSlot123 = 123,
    kInvokeOnBeforeRender = 124,
    kUpdateFontTextures = 125,
    kPlayerLoopSlotCount = 126,
};

// The global record of slots, all null at program start. A module writes its own slots
// directly; there is no registration function. Slots 119 and 120 hold display callbacks,
// stored through SetPlayerLoopDisplaySlot and called through CallPlayerLoopDisplaySlot.
struct PlayerLoopCallbacksRecord
{
    PlayerLoopCallback slots[kPlayerLoopSlotCount];

    PlayerLoopCallback& operator[](int32_t slot) { return slots[slot]; }
};
extern PlayerLoopCallbacksRecord PlayerLoopCallbacks;

void SetPlayerLoopDisplaySlot(int32_t slot, PlayerLoopDisplayCallback callback);
// Calls the display slot when it is filled.
void CallPlayerLoopDisplaySlot(int32_t slot, int32_t displayIndex);
// Calls an extra slot when it is filled (core slot functions call extra slots this way).
void CallPlayerLoopSlot(int32_t slot);

// Every slot call (the loop's own, extra and display slots) runs through the one guard when
// one is installed: it runs body(context) and keeps what the slot raised from leaving the
// frame (the scripting runtime installs the guard that logs a managed exception). This
// module knows no exception type of the layers above it.
typedef void (*PlayerLoopSlotGuard)(int32_t slot, void (*body)(void* context), void* context);
void SetPlayerLoopSlotGuard(PlayerLoopSlotGuard guard);
PlayerLoopSlotGuard GetPlayerLoopSlotGuard();

// The order in which PlayerLoop calls the slots: before the fixed-step block, the block
// itself (once per fixed step), and after it.
extern const uint8_t kPlayerLoopOrderBeforeFixed[36];
extern const uint8_t kPlayerLoopOrderFixed[14];
extern const uint8_t kPlayerLoopOrderAfterFixed[62];

// Main thread only.
void PlayerLoop();

bool IsWorldPlayingThisFrame();
bool IsPlayerRenderingEnabled();
void SetPlayerRenderingEnabled(bool enabled);

// -1 (no target) at start. Setting hands the value to the platform layer's frame-rate hook.
void SetTargetFrameRate(int32_t frameRate);
int32_t GetTargetFrameRate();
typedef void (*FramerateChangeCallback)(int32_t frameRate);
// The platform layer installs its frame-rate notification here.
void SetFramerateChangeCallback(FramerateChangeCallback callback);

// Sleeps the calling thread for 0.01 s; the preload wait loop calls it between polls.
void PlayerSleepForLoad();

// The fixed-step query the loop asks; by default the time manager's StepFixedTime (no time
// manager: no fixed step). Replaceable so that frames can be stepped without one.
typedef bool (*FixedStepQuery)();
void SetPlayerLoopFixedStepQuery(FixedStepQuery query);
