#pragma once
// The built-in "cardboard" VR device: a back end over the phone-holder SDK, which is not linked
// but loaded at run time by the VR integration class into a function table. The device drives
// the SDK's head tracking, swap chain, eye viewports and lens distortion and answers the VR
// layer's callbacks (events, render events, node poses, projections, the device name, eye
// textures, the distortion mesh). One context at a time; events arrive on the main thread and
// render events on the graphics device's thread, in the order the VR layer issues them.
#include <cstdint>
#include "engine/vr/VRDeviceTypes.h"
#include "platform/gvr/GvrTable.h"

// The VR integration class of the platform's object runtime, found by its class name at each
// call. A null member is a selector the class does not answer.
struct VRIntegrationClass
{
    // "loadPlugin:withName:": fills the function table for the named SDK; its answer tells
    // success.
    bool (*loadPlugin)(gvr::FunctionTable* table, const char* name) = nullptr;
    // "setEnableTransitionView:"
    void (*setEnableTransitionView)(bool enable) = nullptr;
    // "onVRChangedEnableStatus:"
    void (*onVRChangedEnableStatus)(bool enabled) = nullptr;
};
// The class name the device asks for.
extern const char* const kVRIntegrationClassName;
// Makes a class known under `name` (null removes it); the caller keeps the record alive.
void RegisterVRIntegrationClass(const char* name, const VRIntegrationClass* integration);
const VRIntegrationClass* FindVRIntegrationClass(const char* name);
// Makes this platform's class known when no other is: it loads libquarngvr.so with dlopen
// (the VR module's start-up calls it).
void InstallDefaultVRIntegrationClass();

// What the device asks of the graphics device; null members take the OpenGL ES device's answer.
struct CardboardGraphicsHooks
{
    bool (*rendererIsMetal)() = nullptr;
    void (*invalidateState)() = nullptr;
    // The object name of the framebuffer's GL_COLOR_ATTACHMENT0.
    uint32_t (*colorAttachmentOf)(int32_t framebuffer) = nullptr;
    // Waiting for a frame of the swap chain.
    void (*sleepSeconds)(double seconds) = nullptr;
    // Makes the window's back buffer the bound framebuffer, which the SDK's submit draws the
    // distorted eyes into.
    void (*bindWindowTarget)() = nullptr;
};
void SetCardboardGraphicsHooks(const CardboardGraphicsHooks& hooks);

// The descriptor of the built-in device ("cardboard", libraries "gvr", "libprotobuf-java-nano"
// and "quarngvr", built-in flag, create and available entry points).
VRDeviceDefinition MakeCardboardDescriptor();
// Registers the descriptor through the registration interface of the plug-in registry (entry
// 0) and answers the name "cardboard".
const char* RegisterCardboardDevice();

// Descriptor entry 0, and the daydream variant of it.
bool CreateCardboardDevice(VRDeviceInfo* info);
bool CreateDaydreamDevice(VRDeviceInfo* info);

// The nine callbacks the device hands to the VR layer's record (the first eight fill its slots:
// event, render event, nodes, device information, eye surface, release (answers true: the
// SDK's swap chain owns its textures), projection, distortion mesh; the VR core has no slot
// for the trigger query).
void CardboardEvent(int32_t eventId, intptr_t argument);
void CardboardRenderEvent(int32_t eventId, intptr_t argument);
void CardboardUpdateNodes(VRNodeState* nodes, uint32_t count);
void CardboardDeviceInfo(VRDeviceInfo* info);
void CardboardEyeSurface(void* record);
bool CardboardReleaseEyeSurface(int32_t eye, int32_t bufferIndex, void* surface);
bool CardboardProjection(int32_t eye, float* matrixOut, float nearPlane, float farPlane);
void CardboardDistortionMesh(void* request);
bool CardboardTriggerQuery();

struct VRSplashSettings;
// What the device's splash-screen factory builds its splash with.
VRSplashSettings CardboardSplashSettings();
// The depth setting of a depth format of the player settings: 2 - d for 0, 1 and 2, else 3.
uint32_t CardboardDepthSetting(int32_t depthFormat);
// Images of the SDK's swap chain, and so eye texture buffers of the VR layer.
const uint32_t kCardboardSwapChainImages = 3;
// The distortion iteration gives up after this many steps and keeps its last guess.
const int kCardboardDistortionMaxSteps = 100;
// The undistorted point whose distortion for `eye` is `target`, within 0.001.
gvr::Vec2f CardboardUndistort(const gvr::FunctionTable& table, void* context, int32_t eye, gvr::Vec2f target,
                              int* stepsOut = nullptr);

// What tests read back of the current context (all false or zero without one).
struct CardboardState
{
    bool exists;
    bool sdkLoaded;
    bool paused;
    bool multiview;
    bool pendingTrigger;
    bool scaleChanged;
    bool sizeChanged;
    float eyeTextureScale;
    int32_t sampleCount;
    int32_t swapChainSamples;
    int32_t eyeWidth;
    int32_t height;
    int32_t imageIndex;
    int32_t framebuffers[3];
    uint32_t deviceId;
    float fov[2][4];
    float headPose[16];
    void* swapChain;
    void* frame;
};
CardboardState GetCardboardState();
