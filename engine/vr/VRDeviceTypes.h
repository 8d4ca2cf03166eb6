#pragma once
// The records and event numbers a VR device back end and the engine's VR device exchange.
// Back ends are built apart from the engine, so every layout here is fixed (checked below); a
// back end leaves the fields it does not use zero.
#include <cstddef>
#include <cstdint>

struct VRDeviceInfo;
struct VRNodeState;
struct VRControllerState;

// Identifier of VRDeviceRegistrationInterface in the native plug-in interface registry.
const uint64_t kVRDeviceRegistrationInterfaceGUIDHigh = 0x3C1FEEFF22F14E65ULL;
const uint64_t kVRDeviceRegistrationInterfaceGUIDLow = 0x80CCBA4F19682DF3ULL;

// A back end's announcement (832 bytes). The name "None" stands for no device.
struct VRDeviceDefinition
{
    char name[64];
    char displayName[64];
    char libraries[5][64];
    uint32_t libraryCount;
    uint8_t reserved0[329];
    uint8_t optionA;
    uint8_t leftRightBackBuffers;
    uint8_t optionC;
    uint8_t splashStaysInPlace;
    uint8_t reserved1[7];
    bool (*initialize)(VRDeviceInfo* info);
    bool (*isPresent)();
    intptr_t (*createWindow)(void* device);
    const uint8_t* (*audioOutputId)();
    const uint8_t* (*audioInputId)();
};

// Texture flag bits of VRDeviceInfo::textureFlags.
enum VRTextureFlags : uint32_t
{
    kVRTextureFlagInstancedSinglePass = 1,
    kVRTextureFlagNoExtraRenderTextureOption = 2,
    kVRTextureFlagArrayLayout = 4,
    kVRTextureFlagNoDoubleWideAlignment = 8,
    kVRTextureFlagNoSRGB = 16,
};

// The device's description block (448 bytes), filled by the definition's initialise callback.
struct VRDeviceInfo
{
    char model[64];
    float fieldOfView;
    float aspectRatio;
    float eyeViewport[4];
    float mirrorRect[4];
    float refreshRate;
    uint32_t frameCounter;
    uint32_t supportedLayouts;
    uint32_t eyeWidth;
    uint32_t eyeHeight;
    uint32_t bufferCount;
    uint32_t colorFormat;
    uint32_t depthCode;
    uint32_t textureFlags;
    uint8_t reserved0[12];
    uint32_t mirrorMode;
    uint32_t mirrorFit;
    uint8_t controlsFrameRate;
    uint8_t presentsFrames;
    uint8_t reserved1[2];
    uint32_t syncMode;
    uint8_t reserved2[4];
    uint8_t ownSkyboxProjection;
    uint8_t mirroredEyeOffset;
    uint8_t trackNodes;
    uint8_t deviceFieldOfView;
    uint8_t deviceAspect;
    uint8_t deviceSeparation;
    uint8_t deviceViewport;
    uint8_t mirrorRectOption;
    uint8_t pausePlayerWhenAway;
    uint8_t cannotUnload;
    uint8_t reserved3[26];
    float renderScaleOffset;
    uint8_t reserved4[4];
    void* backEndHandle;
    void (*eventCallback)(int32_t eventId, intptr_t data);
    void (*renderEventCallback)(int32_t eventId, intptr_t data);
    void (*updateNodes)(VRNodeState* nodes, uint32_t count);
    void (*deviceInfo)(VRDeviceInfo* info);
    // The record is a VREyeSurfaceRecord (engine/vr/VRStereoRendering.h); the answer goes in its
    // result field.
    void (*createEyeSurface)(void* record);
    // True when the back end released the surface itself.
    bool (*releaseEyeSurface)(int32_t eye, int32_t bufferIndex, void* surface);
    bool (*projection)(int32_t eye, float* matrixOut, float nearPlane, float farPlane);
    bool (*wantsPause)();
    bool (*quitRequest)();
    void (*whilePaused)();
    // Fills a VROcclusionMesh (the hidden-area triangles of the eye, in 0..1 eye space).
    void (*occlusionMesh)(int32_t eye, void* meshOut);
    // Fills a VRDistortionMeshRequest (the distortion grid of one eye).
    void (*distortionMesh)(void* request);
    // Sees the distortion material (a Material*); true when the distortion changed.
    bool (*distortionMaterial)(void* material);
    // Called with the eye before its occlusion mesh is drawn.
    void (*occlusionBegin)(int32_t eye);
    uint8_t reserved5[8];
    void (*trackedTransformMoved)(int32_t transformId, const float* position, const float* rotation);
    void (*nodesReset)();
    int32_t (*splashPose)(void* texture, const float* position, const float* scale);
    int32_t (*splashQuery)();
    void (*pollControllers)(VRControllerState* records, uint32_t count);
    bool (*restartNeeded)();
    uint8_t reserved6[16];
    void (*areaDimension)(float* vectorOut, int32_t which);
    uint8_t reserved7[16];
    // The list is the engine's growable array of 3-float points (dynamic_array<Vector3f>).
    void (*areaGeometry)(int32_t which, void* listOut);
    uint8_t reserved8[8];
};

// Node types of VRNodeState::type.
enum VRNodeType : uint32_t
{
    kVRNodeLeftEye = 0,
    kVRNodeRightEye = 1,
    kVRNodeCenterEye = 2,
    kVRNodeHead = 3,
    kVRNodeUnused = 9,
};

// One tracked point as the back end reports it (168 bytes).
struct VRNodeState
{
    char name[64];
    uint64_t uniqueId;
    uint32_t type;
    uint32_t trackingFlags;
    float position[3];
    float rotation[4];
    float vector2[3];
    float rotation2[4];
    float vector3[3];
    float rotation3[4];
    uint8_t tracked;
    uint8_t padding[3];
};

const int kVRControllerAxisCount = 28;
const int kVRControllerButtonCount = 20;
const int kVRControllerRecordCount = 12;

// One controller (208 bytes); an empty name ends the list. Axes of 255.0 or more and buttons
// of 255 are not reported.
struct VRControllerState
{
    char name[72];
    float axes[kVRControllerAxisCount];
    uint8_t buttons[kVRControllerButtonCount];
    uint8_t spare[4];
};

// The interface a back end finds in the plug-in registry: entry 0 copies a definition into the
// list (when the build enables its name); entry 1 asks the current device to rebuild its render
// set-up (eye textures) at its next frame, and does nothing without a device.
struct VRDeviceRegistrationInterface
{
    void (*RegisterDevice)(const VRDeviceDefinition* definition);
    void (*RefreshDevice)();
};

// Main-thread notifications (the info event callback).
enum VRDeviceEvent : int32_t
{
    kVRDeviceEventEarlyUpdate = 0,
    kVRDeviceEventFixedUpdate = 1,
    kVRDeviceEventRenderThreadSynced = 2,
    kVRDeviceEventBeforeRendering = 3,
    kVRDeviceEventViewportScale = 4,
    kVRDeviceEventFirstEye = 5,
    kVRDeviceEventBeforeRenderingDone = 6,
    kVRDeviceEventCameraCulling = 7,
    kVRDeviceEventEndOfFrame = 8,
    kVRDeviceEventAfterPresent = 9,
    kVRDeviceEventCreateWindow = 10,
    kVRDeviceEventStopRendering = 11,
    kVRDeviceEventRenderScale = 12,
    kVRDeviceEventShutdown = 15,
    kVRDeviceEventRecreateWindow = 16,
};

// Render-thread notifications (the info render event callback), carried by the graphics device.
enum VRRenderEvent : int32_t
{
    kVRRenderEventBeforeRendering = 0,
    kVRRenderEventEndEye = 1,
    kVRRenderEventEndOfFrame = 2,
    kVRRenderEventAfterPresent = 3,
    kVRRenderEventCreateWindow = 4,
    kVRRenderEventStopRendering = 5,
    kVRRenderEventRecreateWindow = 6,
    kVRRenderEventViewportScale = 7,
    kVRRenderEventFirstEye = 8,
    kVRRenderEventShutdown = 9,
};

static_assert(sizeof(VRDeviceDefinition) == 832, "definition record is 832 bytes");
static_assert(offsetof(VRDeviceDefinition, libraries) == 128, "libraries at 128");
static_assert(offsetof(VRDeviceDefinition, libraryCount) == 448, "library count at 448");
static_assert(offsetof(VRDeviceDefinition, optionA) == 781, "option A at 781");
static_assert(offsetof(VRDeviceDefinition, leftRightBackBuffers) == 782, "back buffers at 782");
static_assert(offsetof(VRDeviceDefinition, optionC) == 783, "option C at 783");
static_assert(offsetof(VRDeviceDefinition, splashStaysInPlace) == 784, "splash byte at 784");
static_assert(offsetof(VRDeviceDefinition, initialize) == 792, "initialise at 792");
static_assert(offsetof(VRDeviceDefinition, isPresent) == 800, "is present at 800");
static_assert(offsetof(VRDeviceDefinition, createWindow) == 808, "create window at 808");
static_assert(offsetof(VRDeviceDefinition, audioOutputId) == 816, "audio output at 816");
static_assert(offsetof(VRDeviceDefinition, audioInputId) == 824, "audio input at 824");

static_assert(sizeof(VRDeviceInfo) == 448, "info block is 448 bytes");
static_assert(offsetof(VRDeviceInfo, fieldOfView) == 64, "field of view at 64");
static_assert(offsetof(VRDeviceInfo, eyeViewport) == 72, "eye viewport at 72");
static_assert(offsetof(VRDeviceInfo, mirrorRect) == 88, "mirror rect at 88");
static_assert(offsetof(VRDeviceInfo, refreshRate) == 104, "refresh rate at 104");
static_assert(offsetof(VRDeviceInfo, frameCounter) == 108, "frame counter at 108");
static_assert(offsetof(VRDeviceInfo, bufferCount) == 124, "buffer count at 124");
static_assert(offsetof(VRDeviceInfo, textureFlags) == 136, "texture flags at 136");
static_assert(offsetof(VRDeviceInfo, mirrorMode) == 152, "mirror mode at 152");
static_assert(offsetof(VRDeviceInfo, mirrorFit) == 156, "mirror fit at 156");
static_assert(offsetof(VRDeviceInfo, controlsFrameRate) == 160, "frame rate byte at 160");
static_assert(offsetof(VRDeviceInfo, presentsFrames) == 161, "present byte at 161");
static_assert(offsetof(VRDeviceInfo, syncMode) == 164, "sync mode at 164");
static_assert(offsetof(VRDeviceInfo, ownSkyboxProjection) == 172, "skybox byte at 172");
static_assert(offsetof(VRDeviceInfo, trackNodes) == 174, "track nodes at 174");
static_assert(offsetof(VRDeviceInfo, deviceViewport) == 178, "device viewport at 178");
static_assert(offsetof(VRDeviceInfo, pausePlayerWhenAway) == 180, "pause byte at 180");
static_assert(offsetof(VRDeviceInfo, cannotUnload) == 181, "cannot unload at 181");
static_assert(offsetof(VRDeviceInfo, renderScaleOffset) == 208, "render scale offset at 208");
static_assert(offsetof(VRDeviceInfo, backEndHandle) == 216, "back end handle at 216");
static_assert(offsetof(VRDeviceInfo, eventCallback) == 224, "event callback at 224");
static_assert(offsetof(VRDeviceInfo, renderEventCallback) == 232, "render event callback at 232");
static_assert(offsetof(VRDeviceInfo, updateNodes) == 240, "update nodes at 240");
static_assert(offsetof(VRDeviceInfo, deviceInfo) == 248, "device info at 248");
static_assert(offsetof(VRDeviceInfo, projection) == 272, "projection at 272");
static_assert(offsetof(VRDeviceInfo, wantsPause) == 280, "wants pause at 280");
static_assert(offsetof(VRDeviceInfo, quitRequest) == 288, "quit request at 288");
static_assert(offsetof(VRDeviceInfo, whilePaused) == 296, "while paused at 296");
static_assert(offsetof(VRDeviceInfo, distortionMaterial) == 320, "distortion material at 320");
static_assert(offsetof(VRDeviceInfo, trackedTransformMoved) == 344, "transform moved at 344");
static_assert(offsetof(VRDeviceInfo, nodesReset) == 352, "nodes reset at 352");
static_assert(offsetof(VRDeviceInfo, splashPose) == 360, "splash pose at 360");
static_assert(offsetof(VRDeviceInfo, splashQuery) == 368, "splash query at 368");
static_assert(offsetof(VRDeviceInfo, pollControllers) == 376, "poll controllers at 376");
static_assert(offsetof(VRDeviceInfo, restartNeeded) == 384, "restart needed at 384");
static_assert(offsetof(VRDeviceInfo, areaDimension) == 408, "area dimension at 408");
static_assert(offsetof(VRDeviceInfo, areaGeometry) == 432, "area geometry at 432");

static_assert(sizeof(VRNodeState) == 168, "node record is 168 bytes");
static_assert(offsetof(VRNodeState, uniqueId) == 64, "unique id at 64");
static_assert(offsetof(VRNodeState, type) == 72, "node type at 72");
static_assert(offsetof(VRNodeState, trackingFlags) == 76, "tracking flags at 76");
static_assert(offsetof(VRNodeState, position) == 80, "position at 80");
static_assert(offsetof(VRNodeState, rotation) == 92, "rotation at 92");
static_assert(offsetof(VRNodeState, vector2) == 108, "second vector at 108");
static_assert(offsetof(VRNodeState, rotation2) == 120, "second rotation at 120");
static_assert(offsetof(VRNodeState, vector3) == 136, "third vector at 136");
static_assert(offsetof(VRNodeState, rotation3) == 148, "third rotation at 148");
static_assert(offsetof(VRNodeState, tracked) == 164, "tracked at 164");

static_assert(sizeof(VRControllerState) == 208, "controller record is 208 bytes");
static_assert(offsetof(VRControllerState, axes) == 72, "axes at 72");
static_assert(offsetof(VRControllerState, buttons) == 184, "buttons at 184");
