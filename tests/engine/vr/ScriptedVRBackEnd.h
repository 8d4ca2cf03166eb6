#pragma once
// A VR back end for tests only: a plug-in whose load entry registers the definition "Scripted"
// through VRDeviceRegistrationInterface, and whose VRDeviceInfo and callbacks answer from a
// state record the tests set directly. Device events are logged as "d<id>:<data>", render events
// as "r<id>:<data>" (with the thread that delivered them).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/vr/VRDeviceTypes.h"

struct IQuarnInterfaces;
struct NativePluginRecord;

namespace scriptedvr
{
struct Node
{
    std::string name;
    uint64_t id;
    uint32_t type;
    bool tracked;
    float position[3];
};

struct State
{
    bool initializeResult = true;
    bool present = true;
    std::string model = "Scripted HMD";
    float refreshRate = 90.0f;
    float fieldOfView = 96.0f;
    float aspect = 0.9f;
    // The aspect the device-info callback reports (0: leave the block's).
    float infoAspect = 0.0f;
    uint32_t eyeWidth = 0, eyeHeight = 0, bufferCount = 0, layouts = 1, colorFormat = 0, depthCode = 0;
    uint32_t textureFlags = 0, mirrorMode = 0, mirrorFit = 0, syncMode = 0;
    uint8_t controlsFrameRate = 0, presentsFrames = 0, trackNodes = 0, pausePlayerWhenAway = 0, cannotUnload = 0;
    uint8_t deviceFieldOfView = 0, deviceSeparation = 0, deviceAspect = 0, ownSkybox = 0;
    uint8_t optionA = 0, optionC = 0, leftRight = 0, splashStaysInPlace = 0;
    float renderScaleOffset = 0.0f;
    // Head pose: the center eye turns by these rates (degrees per node update).
    float yawRate = 0.0f, pitchRate = 0.0f;
    // Eye nodes half an inter-pupillary distance either side of the head.
    float eyeSeparation = 0.0f;
    // The head's eye nodes (ids 100, 101, 102) when set, then the extra nodes.
    bool reportNodes = false;
    std::vector<Node> nodes;
    // Run on the records after each node update (a test writes what a failing sensor reports).
    std::function<void(VRNodeState* nodes, uint32_t count, uint32_t frame)> afterNodes;
    // User away: the flag, or while the frame counter lies in one of [first, last].
    bool away = false;
    std::vector<std::pair<uint32_t, uint32_t>> awayFrames;
    bool withWantsPause = true;
    bool withWhilePaused = false;
    int whilePausedCalls = 0;
    // One controller (empty name: none).
    std::string controller;
    std::string secondController;
    uint8_t buttons[kVRControllerButtonCount];
    float axes[kVRControllerAxisCount];
    bool quit = false;
    bool restart = false;
    float barrel[2] = {0.0f, 0.0f};
    bool withAudio = false;
    uint8_t audioOut[16] = {};
    uint8_t audioIn[16] = {};
    int deviceInfoCalls = 0;
    int initializeCalls = 0;
    int nodesResetCalls = 0;
    std::vector<int32_t> movedTransforms;
    int32_t splashPose = 0;
    int splashQueries = 0;
    bool withRenderEvents = true;
    // Stereo rendering: the device's eye viewport and mirror rect (used when their bytes are
    // set), the mirrored eye offset, the hidden-area mesh (two floats per vertex), the
    // distortion grid (barrel strength; positions and indices as given when set), whether the
    // distortion material callback answers "changed", and the calls the callbacks saw.
    uint8_t deviceViewport = 0, mirrorRectOption = 0, mirroredEyeOffset = 0;
    float eyeViewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float mirrorRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::vector<float> occlusionVertices;
    std::vector<uint32_t> occlusionIndices;
    std::vector<int32_t> occlusionBegins;
    bool withDistortion = false;
    float distortionStrength = 0.0f;
    // Overrides of the generated grid: a position put outside 0..1 and an index past the grid.
    bool badDistortionPosition = false, badDistortionIndex = false;
    bool distortionChanged = false;
    int distortionMeshCalls = 0;

    std::vector<std::string> deviceEvents;
    std::mutex renderMutex;
    std::vector<std::string> renderEvents;
    std::vector<std::thread::id> renderThreads;
    uint32_t pollFrame = 0;
};

State& GetState();
// Fresh state (no events, defaults above, buttons and axes not reported).
void Reset();
// Every event in order, device and render events merged as they were logged.
std::vector<std::string> Events();
void ClearEvents();
std::vector<std::string> RenderEvents();

// The plug-in's load entry and its record for AddNativePlugin.
void PluginLoad(IQuarnInterfaces* interfaces);
NativePluginRecord PluginRecord();
// The definition the plug-in registers (name "Scripted").
VRDeviceDefinition MakeDefinition(const char* name = "Scripted");
} // namespace scriptedvr
