#include "tests/engine/vr/ScriptedVRBackEnd.h"
#include <cmath>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/scripting/PluginInterfaces.h"
#include "engine/startup/NativePlugins.h"
#include "engine/vr/VRStereoRendering.h"

namespace scriptedvr
{
namespace detail
{
State* g_State = nullptr;
std::vector<std::string> g_Events;
std::mutex g_EventMutex;

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_EventMutex);
    g_Events.push_back(line);
}

void CopyName(char* out, size_t capacity, const std::string& name)
{
    std::memset(out, 0, capacity);
    std::memcpy(out, name.data(), name.size() < capacity ? name.size() : capacity);
}

bool IsAway()
{
    State& s = GetState();
    if (s.away)
        return true;
    for (const auto& interval : s.awayFrames)
        if (s.pollFrame >= interval.first && s.pollFrame <= interval.second)
            return true;
    return false;
}

void OnEvent(int32_t id, intptr_t data)
{
    GetState().deviceEvents.push_back("d" + std::to_string(id) + ":" + std::to_string(data));
    Log("d" + std::to_string(id) + ":" + std::to_string(data));
}
void OnRenderEvent(int32_t id, intptr_t data)
{
    State& s = GetState();
    {
        std::lock_guard<std::mutex> lock(s.renderMutex);
        s.renderEvents.push_back("r" + std::to_string(id) + ":" + std::to_string(data));
        s.renderThreads.push_back(std::this_thread::get_id());
    }
    Log("r" + std::to_string(id) + ":" + std::to_string(data));
}

void FillInfo(VRDeviceInfo* info)
{
    State& s = GetState();
    CopyName(info->model, sizeof(info->model), s.model);
    info->fieldOfView = s.fieldOfView;
    info->aspectRatio = s.aspect;
    info->refreshRate = s.refreshRate;
    info->supportedLayouts = s.layouts;
    info->eyeWidth = s.eyeWidth;
    info->eyeHeight = s.eyeHeight;
    info->bufferCount = s.bufferCount;
    info->colorFormat = s.colorFormat;
    info->depthCode = s.depthCode;
    info->textureFlags = s.textureFlags;
    info->mirrorMode = s.mirrorMode;
    info->mirrorFit = s.mirrorFit;
    info->controlsFrameRate = s.controlsFrameRate;
    info->presentsFrames = s.presentsFrames;
    info->syncMode = s.syncMode;
    info->ownSkyboxProjection = s.ownSkybox;
    info->trackNodes = s.trackNodes;
    info->deviceFieldOfView = s.deviceFieldOfView;
    info->deviceAspect = s.deviceAspect;
    info->deviceSeparation = s.deviceSeparation;
    info->pausePlayerWhenAway = s.pausePlayerWhenAway;
    info->cannotUnload = s.cannotUnload;
    info->renderScaleOffset = s.renderScaleOffset;
    info->deviceViewport = s.deviceViewport;
    info->mirrorRectOption = s.mirrorRectOption;
    info->mirroredEyeOffset = s.mirroredEyeOffset;
    std::memcpy(info->eyeViewport, s.eyeViewport, sizeof(s.eyeViewport));
    std::memcpy(info->mirrorRect, s.mirrorRect, sizeof(s.mirrorRect));
}

void OcclusionBegin(int32_t eye)
{
    GetState().occlusionBegins.push_back(eye);
}

void OcclusionMesh(int32_t, void* out)
{
    State& s = GetState();
    VROcclusionMesh& mesh = *static_cast<VROcclusionMesh*>(out);
    mesh.vertices = s.occlusionVertices.data();
    mesh.vertexCount = uint32_t(s.occlusionVertices.size() / 2);
    mesh.indices = s.occlusionIndices.data();
    mesh.indexCount = uint32_t(s.occlusionIndices.size());
}

// A barrel grid: each point pulled toward the eye's centre by strength x its squared distance.
void DistortionMesh(void* out)
{
    State& s = GetState();
    ++s.distortionMeshCalls;
    VRDistortionMeshRequest& r = *static_cast<VRDistortionMeshRequest*>(out);
    for (int row = 0; row < r.rows; ++row)
        for (int col = 0; col < r.columns; ++col)
        {
            const int i = row * r.columns + col;
            const float u = float(col) / float(r.columns - 1), v = float(row) / float(r.rows - 1);
            const float dx = u - 0.5f, dy = v - 0.5f;
            const float k = 1.0f - s.distortionStrength * (dx * dx + dy * dy);
            r.positions[2 * i] = 0.5f + dx * k;
            r.positions[2 * i + 1] = 0.5f + dy * k;
            r.texCoords[2 * i] = u;
            r.texCoords[2 * i + 1] = v;
        }
    int n = 0;
    for (int row = 0; row + 1 < r.rows; ++row)
        for (int col = 0; col + 1 < r.columns; ++col)
        {
            const uint32_t a = uint32_t(row * r.columns + col), b = a + 1, c = a + uint32_t(r.columns), d = c + 1;
            const uint32_t quad[6] = {a, c, d, a, d, b};
            for (uint32_t q : quad)
                r.indices[n++] = q;
        }
    if (s.badDistortionPosition)
        r.positions[0] = -4.0f;
    if (s.badDistortionIndex)
        r.indices[7] = 1600;
}

bool DistortionMaterial(void*)
{
    return GetState().distortionChanged;
}

void RefreshInfo(VRDeviceInfo* info)
{
    State& s = GetState();
    ++s.deviceInfoCalls;
    CopyName(info->model, sizeof(info->model), s.model);
    if (s.infoAspect != 0.0f)
        info->aspectRatio = s.infoAspect;
}

void UpdateNodes(VRNodeState* nodes, uint32_t count)
{
    State& s = GetState();
    ++s.pollFrame;
    uint32_t n = 0;
    const float half = s.eyeSeparation * 0.5f;
    // Eyes first (the tracker's eye slots are records 0 and 1), then the center eye.
    const float yaw = s.yawRate * float(s.pollFrame) * 0.017453292f;
    const float pitch = s.pitchRate * float(s.pollFrame) * 0.017453292f;
    const float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
    const float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
    // Yaw about y, then pitch about x: q = qy * qx.
    const float q[4] = {cy * sp, sy * cp, -sy * sp, cy * cp};
    const uint32_t types[3] = {kVRNodeLeftEye, kVRNodeRightEye, kVRNodeCenterEye};
    const float offsets[3] = {-half, half, 0.0f};
    for (int i = 0; s.reportNodes && i < 3 && n < count; ++i, ++n)
    {
        VRNodeState& node = nodes[n];
        CopyName(node.name, sizeof(node.name), i == 2 ? "CenterEye" : (i == 0 ? "LeftEye" : "RightEye"));
        node.uniqueId = 100 + uint64_t(i);
        node.type = types[i];
        node.trackingFlags = 3;
        // The eye offsets lie along the head's own x axis.
        const float x = offsets[i];
        node.position[0] = x * (1.0f - 2.0f * (q[1] * q[1] + q[2] * q[2]));
        node.position[1] = x * 2.0f * (q[0] * q[1] + q[3] * q[2]);
        node.position[2] = x * 2.0f * (q[0] * q[2] - q[3] * q[1]);
        std::memcpy(node.rotation, q, sizeof(q));
        node.tracked = 1;
    }
    for (const Node& extra : s.nodes)
    {
        if (n >= count)
            break;
        VRNodeState& node = nodes[n++];
        CopyName(node.name, sizeof(node.name), extra.name);
        node.uniqueId = extra.id;
        node.type = extra.type;
        node.trackingFlags = 3;
        std::memcpy(node.position, extra.position, sizeof(extra.position));
        node.rotation[0] = node.rotation[1] = node.rotation[2] = 0.0f;
        node.rotation[3] = 1.0f;
        node.tracked = extra.tracked ? 1 : 0;
    }
    if (s.afterNodes)
        s.afterNodes(nodes, n, s.pollFrame);
}

bool WantsPause()
{
    return IsAway();
}
bool QuitRequest()
{
    return GetState().quit;
}
void WhilePaused()
{
    ++GetState().whilePausedCalls;
}
bool RestartNeeded()
{
    State& s = GetState();
    const bool restart = s.restart;
    s.restart = false;
    return restart;
}
void NodesReset()
{
    ++GetState().nodesResetCalls;
}
void TransformMoved(int32_t id, const float*, const float*)
{
    GetState().movedTransforms.push_back(id);
}
int32_t SplashPose(void*, const float*, const float*)
{
    return GetState().splashPose;
}
int32_t SplashQuery()
{
    ++GetState().splashQueries;
    return 0;
}
void PollControllers(VRControllerState* records, uint32_t count)
{
    State& s = GetState();
    const std::string names[2] = {s.controller, s.secondController};
    for (uint32_t i = 0; i < 2 && i < count; ++i)
    {
        if (names[i].empty())
            break;
        CopyName(records[i].name, sizeof(records[i].name), names[i]);
        std::memcpy(records[i].buttons, s.buttons, sizeof(s.buttons));
        std::memcpy(records[i].axes, s.axes, sizeof(s.axes));
    }
}
void AreaDimension(float* out, int32_t which)
{
    out[0] = which == 0 ? 2.0f : 3.0f;
    out[1] = 0.0f;
    out[2] = which == 0 ? 1.5f : 2.5f;
}
void AreaGeometry(int32_t which, void* list)
{
    dynamic_array<Vector3f>& points = *static_cast<dynamic_array<Vector3f>*>(list);
    points.push_back(Vector3f(float(which), 0.0f, 0.0f));
}

bool Initialize(VRDeviceInfo* info)
{
    State& s = GetState();
    ++s.initializeCalls;
    if (!s.initializeResult)
        return false;
    FillInfo(info);
    info->eventCallback = &OnEvent;
    if (s.withRenderEvents)
        info->renderEventCallback = &OnRenderEvent;
    info->updateNodes = &UpdateNodes;
    info->deviceInfo = &RefreshInfo;
    if (s.withWantsPause)
        info->wantsPause = &WantsPause;
    info->quitRequest = &QuitRequest;
    if (s.withWhilePaused)
        info->whilePaused = &WhilePaused;
    info->trackedTransformMoved = &TransformMoved;
    info->nodesReset = &NodesReset;
    info->splashPose = &SplashPose;
    info->splashQuery = &SplashQuery;
    info->pollControllers = &PollControllers;
    info->restartNeeded = &RestartNeeded;
    info->areaDimension = &AreaDimension;
    info->areaGeometry = &AreaGeometry;
    info->occlusionBegin = &OcclusionBegin;
    info->occlusionMesh = &OcclusionMesh;
    if (s.withDistortion)
    {
        info->distortionMesh = &DistortionMesh;
        info->distortionMaterial = &DistortionMaterial;
    }
    return true;
}
bool IsPresent()
{
    return GetState().present;
}
const uint8_t* AudioOut()
{
    return GetState().audioOut;
}
const uint8_t* AudioIn()
{
    return GetState().audioIn;
}
} // namespace detail

State& GetState()
{
    if (detail::g_State == nullptr)
        Reset();
    return *detail::g_State;
}

void Reset()
{
    delete detail::g_State;
    detail::g_State = new State();
    std::memset(detail::g_State->buttons, 255, sizeof(detail::g_State->buttons));
    for (float& axis : detail::g_State->axes)
        axis = 255.0f;
    ClearEvents();
}

std::vector<std::string> Events()
{
    std::lock_guard<std::mutex> lock(detail::g_EventMutex);
    return detail::g_Events;
}

void ClearEvents()
{
    {
        std::lock_guard<std::mutex> lock(detail::g_EventMutex);
        detail::g_Events.clear();
    }
    if (detail::g_State != nullptr)
    {
        detail::g_State->deviceEvents.clear();
        std::lock_guard<std::mutex> lock(detail::g_State->renderMutex);
        detail::g_State->renderEvents.clear();
        detail::g_State->renderThreads.clear();
    }
}

std::vector<std::string> RenderEvents()
{
    std::lock_guard<std::mutex> lock(GetState().renderMutex);
    return GetState().renderEvents;
}

VRDeviceDefinition MakeDefinition(const char* name)
{
    State& s = GetState();
    VRDeviceDefinition definition;
    std::memset(&definition, 0, sizeof(definition));
    detail::CopyName(definition.name, sizeof(definition.name), name);
    detail::CopyName(definition.displayName, sizeof(definition.displayName), "Scripted test headset");
    definition.optionA = s.optionA;
    definition.optionC = s.optionC;
    definition.leftRightBackBuffers = s.leftRight;
    definition.splashStaysInPlace = s.splashStaysInPlace;
    definition.initialize = &detail::Initialize;
    definition.isPresent = &detail::IsPresent;
    if (s.withAudio)
    {
        definition.audioOutputId = &detail::AudioOut;
        definition.audioInputId = &detail::AudioIn;
    }
    return definition;
}

void PluginLoad(IQuarnInterfaces* interfaces)
{
    VRDeviceRegistrationInterface* registration = static_cast<VRDeviceRegistrationInterface*>(
        interfaces->GetInterfaceSplit(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow));
    if (registration == nullptr)
        return;
    const VRDeviceDefinition definition = MakeDefinition("Scripted");
    registration->RegisterDevice(&definition);
}

NativePluginRecord PluginRecord()
{
    NativePluginRecord record;
    record.load = &PluginLoad;
    return record;
}
} // namespace scriptedvr
