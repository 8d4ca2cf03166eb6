#include "engine/vr/VRNodeTracker.h"
#include <cmath>
#include <cstring>
#include "engine/graphics/camera/Camera.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/JoystickRegistry.h"
#include "engine/player/input/KeyNames.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace vrnodetracker_detail
{
VRTrackingFlags g_Flags;

void SetMethodStale()
{
    g_Flags.methodStale = true;
}
void EnableEvents()
{
    g_Flags.eventsEnabled = true;
}

Transform* TransformOf(int32_t transformId)
{
    return PPtr<Transform>(transformId).Dereference();
}

void ResetRecord(VRNodeState& node)
{
    std::memset(&node, 0, sizeof(node));
    node.type = kVRNodeUnused;
    node.rotation[3] = 1.0f;
    node.rotation2[3] = 1.0f;
    node.rotation3[3] = 1.0f;
}

core::string FixedName(const char* name, size_t capacity)
{
    return core::string(name, strnlen(name, capacity), kMemString);
}

Vector3f PositionOf(const VRNodeState& node)
{
    return Vector3f(node.position[0], node.position[1], node.position[2]);
}
Quaternionf RotationOf(const VRNodeState& node)
{
    return Quaternionf(node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]);
}

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// A sensor that has not settled, or a back end's arithmetic on one, may report a pose that is not
// one: non-finite numbers, a rotation of length 0 or one not of unit length. The node keeps the
// whole pose it had (identity when it had none: half of a new pose and half of an old one is
// neither), and a rotation of any finite length is made unit (in doubles: a length that
// overflows or underflows a float is still a direction), so that cameras, eye views and scripts
// never take the bad numbers on.
void SanitizePose(VRNodeState& node, const VRNodeState& before)
{
    double length = 0.0;
    for (int i = 0; i < 4; ++i)
        length += double(node.rotation[i]) * double(node.rotation[i]);
    length = std::sqrt(length);
    if (AllFinite(node.position, 3) && AllFinite(node.rotation, 4) && length > 0.0 && std::isfinite(length))
    {
        for (int i = 0; i < 4; ++i)
            node.rotation[i] = float(double(node.rotation[i]) / length);
        return;
    }
    const bool known = before.uniqueId == node.uniqueId && before.type == node.type;
    for (int i = 0; i < 3; ++i)
        node.position[i] = known ? before.position[i] : 0.0f;
    for (int i = 0; i < 4; ++i)
        node.rotation[i] = known ? before.rotation[i] : (i == 3 ? 1.0f : 0.0f);
}
} // namespace vrnodetracker_detail

VRTrackingFlags& GetVRTrackingFlags()
{
    return vrnodetracker_detail::g_Flags;
}

VRNodeTracker::VRNodeTracker(VRDeviceInfo* info)
    : m_Flags(&vrnodetracker_detail::g_Flags), m_Info(info), m_Nodes(kMemDynamicArray), m_ControllerNames(kMemVR)
{
    std::memset(m_PreviousButtons, 0, sizeof(m_PreviousButtons));
    ResetNodes();
    EngineCallbacks::Get()[kVRTrackingMethodStaleCallbacks].Register(&vrnodetracker_detail::SetMethodStale);
    EngineCallbacks::Get()[kVRTrackingEnableCallbacks].Register(&vrnodetracker_detail::EnableEvents);
    GetDidLoadScriptAssembliesCallbacks().Register(&vrnodetracker_detail::EnableEvents);
}

VRNodeTracker::~VRNodeTracker()
{
    EngineCallbacks::Get()[kVRTrackingMethodStaleCallbacks].Unregister(&vrnodetracker_detail::SetMethodStale);
    EngineCallbacks::Get()[kVRTrackingEnableCallbacks].Unregister(&vrnodetracker_detail::EnableEvents);
    GetDidLoadScriptAssembliesCallbacks().Unregister(&vrnodetracker_detail::EnableEvents);
}

void VRNodeTracker::ResetNodes()
{
    for (const auto& entry : m_TrackedTransforms)
        if (Transform* transform = vrnodetracker_detail::TransformOf(entry.first))
        {
            transform->SetLocalPosition(entry.second.position);
            transform->SetLocalRotation(entry.second.rotation);
        }
    m_TrackedTransforms.clear();
    m_Nodes.resize_uninitialized(kNodeCount);
    for (VRNodeState& node : m_Nodes)
        vrnodetracker_detail::ResetRecord(node);
    m_LeftEye = &m_Nodes[0];
    m_RightEye = &m_Nodes[1];
    if (m_Info->nodesReset != nullptr)
        m_Info->nodesReset();
}

void VRNodeTracker::UpdateNodes()
{
    if (m_Info->updateNodes == nullptr)
        return;
    // What the nodes held before the back end writes over them: the pose a bad report keeps.
    dynamic_array<VRNodeState> before(kMemTempAlloc);
    before.assign(m_Nodes.begin(), m_Nodes.end());
    for (VRNodeState& node : m_Nodes)
        node.type = kVRNodeUnused;
    m_Info->updateNodes(m_Nodes.data(), uint32_t(m_Nodes.size()));
    // Every reported node, also past an unused slot: the node queries look through the whole list.
    for (size_t i = 0; i < m_Nodes.size(); ++i)
        if (m_Nodes[i].type != kVRNodeUnused)
            vrnodetracker_detail::SanitizePose(m_Nodes[i], before[i]);
    m_LeftEye = &m_Nodes[0];
    m_RightEye = &m_Nodes[1];
    DispatchNodeEvents();
}

void VRNodeTracker::DispatchNodeEvents()
{
    if (!m_Flags->eventsEnabled)
        return;
    dynamic_array<uint64_t> seen(kMemTempAlloc);
    size_t index = 0;
    for (; index < m_Nodes.size(); ++index)
    {
        const VRNodeState& node = m_Nodes[index];
        if (node.type == kVRNodeUnused)
            break;
        seen.push_back(node.uniqueId);
        const bool tracked = node.tracked != 0;
        auto known = m_KnownNodes.find(node.uniqueId);
        if (known == m_KnownNodes.end())
        {
            SendEvent(0, node.type, node.uniqueId, tracked);
            if (tracked)
                SendEvent(2, node.type, node.uniqueId, true);
            m_KnownNodes[node.uniqueId] = KnownNode{node, tracked};
        }
        else if (known->second.tracked != tracked)
        {
            SendEvent(tracked ? 2 : 3, node.type, node.uniqueId, tracked);
            known->second.tracked = tracked;
        }
    }
    // Only a list that ended early tells which nodes vanished.
    if (index == m_Nodes.size() || seen.size() >= m_KnownNodes.size())
        return;
    for (auto it = m_KnownNodes.begin(); it != m_KnownNodes.end();)
    {
        bool present = false;
        for (uint64_t id : seen)
            present = present || id == it->first;
        if (present)
        {
            ++it;
            continue;
        }
        const uint32_t type = it->second.state.type;
        const uint64_t id = it->first;
        const bool tracked = it->second.tracked;
        it = m_KnownNodes.erase(it);
        if (tracked)
            SendEvent(3, type, id, true);
        SendEvent(1, type, id, tracked);
    }
}

void VRNodeTracker::SendEvent(int32_t eventType, uint32_t nodeType, uint64_t uniqueId, bool tracked)
{
    if (m_Flags->methodStale || m_TrackingMethod == nullptr)
    {
        ScriptingClassPtr klass = FindScriptingClass("QuarnEngine.dll", "QuarnEngine.VR", "InputTracking");
        m_TrackingClass = klass;
        m_TrackingMethod = klass != nullptr ? GetScriptingMethodInClass(klass, "InvokeTrackingEvent", 4) : nullptr;
        m_Flags->methodStale = false;
    }
    if (m_TrackingMethod == nullptr)
        return;
    ScriptingInvocation call(static_cast<ScriptingMethodPtr>(m_TrackingMethod));
    call.AddInt(eventType);
    call.AddInt(int32_t(nodeType));
    call.AddLong(int64_t(uniqueId));
    call.AddInt(tracked ? 1 : 0);
    // A managed exception is logged with its stack trace by the invocation; the others go on.
    ScriptingExceptionPtr exception = nullptr;
    call.Invoke(&exception, false);
}

void VRNodeTracker::UpdateControllers()
{
    if (m_Info->pollControllers == nullptr)
        return;
    InputManager* input = GetInputManagerPtr();
    bool heldBefore[kVRControllerButtonCount];
    uint8_t combined[kVRControllerButtonCount];
    for (int k = 0; k < kVRControllerButtonCount; ++k)
    {
        const int32_t key = JoystickButtonToKeyCode(0, k);
        heldBefore[k] = input != nullptr && key != 0 && input->IsKeyHeldOrDown(key);
        combined[k] = 255;
    }
    VRControllerState records[kVRControllerRecordCount];
    for (VRControllerState& record : records)
    {
        std::memset(&record, 0, sizeof(record));
        for (float& axis : record.axes)
            axis = 255.0f;
        std::memset(record.buttons, 255, sizeof(record.buttons));
    }
    m_Info->pollControllers(records, kVRControllerRecordCount);
    // 2: connected at the last poll, not seen yet in this one.
    for (auto& known : m_KnownControllers)
        known.second = known.second != 0 ? 2 : 0;

    dynamic_array<core::string> names(kMemVR);
    for (const VRControllerState& record : records)
    {
        const core::string name = vrnodetracker_detail::FixedName(record.name, sizeof(record.name));
        if (name.empty())
            break;
        names.push_back(name);
        const int32_t index = GetJoystickRegistry().FindOrAdd(name.c_str(), true);
        const int32_t number = index + 1;
        m_KnownControllers[name] = 1;
        for (int k = 0; k < kVRControllerButtonCount; ++k)
        {
            const uint8_t state = record.buttons[k];
            if (state == 255)
                continue;
            const int32_t key = JoystickButtonToKeyCode(number, k);
            if (input != nullptr && key != 0)
                input->SetKeyState(key, state != 0);
            combined[k] = combined[k] == 255 ? state : uint8_t(combined[k] | state);
        }
        for (int k = 0; k < kVRControllerAxisCount; ++k)
            if (record.axes[k] < 255.0f && input != nullptr)
                input->SetJoystickAxis(number, k, record.axes[k]);
    }

    bool changed = names.size() != m_ControllerNames.size();
    for (size_t i = 0; !changed && i < names.size(); ++i)
        changed = !(names[i] == m_ControllerNames[i]);
    if (changed)
    {
        m_ControllerNames = names;
        dynamic_array<core::string> copy(m_ControllerNames);
        m_ControllerNamesCallbacks.Invoke<const dynamic_array<core::string>&>(copy);
    }

    // A controller gone since the last poll (switched off, out of range): its buttons go up and its
    // axes to rest. Nothing writes its keys and row again, so what it held would stay held.
    for (auto& known : m_KnownControllers)
    {
        if (known.second != 2)
            continue;
        known.second = 0;
        const int32_t number = GetJoystickRegistry().FindOrAdd(known.first.c_str(), false) + 1;
        if (input == nullptr || number <= 0)
            continue;
        for (int k = 0; k < kVRControllerButtonCount; ++k)
            if (const int32_t key = JoystickButtonToKeyCode(number, k))
                input->SetKeyState(key, false);
        for (int k = 0; k < kVRControllerAxisCount; ++k)
            input->SetJoystickAxis(number, k, 0.0f);
    }

    for (int k = 0; k < kVRControllerButtonCount; ++k)
    {
        if (combined[k] == 255)
        {
            // No controller reports the button any more: the one that did is gone.
            const int32_t key = JoystickButtonToKeyCode(0, k);
            if (m_PreviousButtons[k] != 255 && input != nullptr && key != 0)
                input->SetKeyState(key, false);
            continue;
        }
        const bool now = combined[k] != 0;
        const bool before = m_PreviousButtons[k] != 255 && m_PreviousButtons[k] != 0;
        // A controller's press shows on the any-joystick key the frame after it began, unless the
        // key was held already; a release shows at once.
        const bool down = now == before ? (now || heldBefore[k]) : (now && heldBefore[k]);
        const int32_t key = JoystickButtonToKeyCode(0, k);
        if (input != nullptr && key != 0)
            input->SetKeyState(key, down);
    }
    std::memcpy(m_PreviousButtons, combined, sizeof(combined));

    for (const auto& known : m_KnownControllers)
        GetJoystickRegistry().SetConnected(known.first.c_str(), known.second != 0);
}

void VRNodeTracker::RecordTrackedTransform(int32_t transformId)
{
    Transform* transform = vrnodetracker_detail::TransformOf(transformId);
    if (transform == nullptr || m_TrackedTransforms.count(transformId) != 0)
        return;
    Pose pose{transform->GetLocalPosition(), transform->GetLocalRotation()};
    m_TrackedTransforms[transformId] = pose;
    if (m_Info->trackedTransformMoved != nullptr)
    {
        const float p[3] = {pose.position.x, pose.position.y, pose.position.z};
        const float q[4] = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w};
        m_Info->trackedTransformMoved(transformId, p, q);
    }
}

void VRNodeTracker::ForgetTrackedTransform(int32_t transformId)
{
    Transform* transform = vrnodetracker_detail::TransformOf(transformId);
    auto it = m_TrackedTransforms.find(transformId);
    if (transform == nullptr || it == m_TrackedTransforms.end())
        return;
    transform->SetLocalPosition(it->second.position);
    transform->SetLocalRotation(it->second.rotation);
    m_TrackedTransforms.erase(it);
}

const VRNodeState* VRNodeTracker::FirstOfType(uint32_t nodeType) const
{
    for (const VRNodeState& node : m_Nodes)
        if (node.type == nodeType)
            return &node;
    return nullptr;
}

VRNodeTracker::Pose VRNodeTracker::OriginOf(int32_t transformId) const
{
    auto it = m_TrackedTransforms.find(transformId);
    if (it != m_TrackedTransforms.end())
        return it->second;
    return Pose{Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)};
}

Vector3f VRNodeTracker::NodePosition(uint32_t nodeType, int32_t transformId) const
{
    const VRNodeState* node = nodeType <= 5 ? FirstOfType(nodeType) : nullptr;
    if (node == nullptr)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f position = vrnodetracker_detail::PositionOf(*node);
    if (vrnodetracker_detail::TransformOf(transformId) == nullptr)
        return position;
    const Pose origin = OriginOf(transformId);
    return origin.position + RotateVectorByQuat(origin.rotation, position);
}

Quaternionf VRNodeTracker::NodeRotation(uint32_t nodeType, int32_t transformId) const
{
    const VRNodeState* node = nodeType <= 5 ? FirstOfType(nodeType) : nullptr;
    if (node == nullptr)
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    const Quaternionf rotation = vrnodetracker_detail::RotationOf(*node);
    if (vrnodetracker_detail::TransformOf(transformId) == nullptr)
        return rotation;
    return OriginOf(transformId).rotation * rotation;
}

float VRNodeTracker::EyeSeparation() const
{
    namespace d = vrnodetracker_detail;
    const Vector3f left = RotateVectorByQuat(Conjugate(d::RotationOf(*m_LeftEye)), d::PositionOf(*m_LeftEye));
    const Vector3f right = RotateVectorByQuat(Conjugate(d::RotationOf(*m_RightEye)), d::PositionOf(*m_RightEye));
    return std::fabs(right.x - left.x);
}

void VRNodeTracker::DriveCamera(Camera& camera)
{
    // Script-set stereo view matrices keep the camera where the script put it.
    if (!camera.IsWorldToCameraImplicit())
        return;
    GameObject* go = camera.GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    if (transform == nullptr)
        return;
    const int32_t id = transform->GetInstanceID();
    RecordTrackedTransform(id);
    transform->SetLocalPosition(NodePosition(kVRNodeCenterEye, id));
    transform->SetLocalRotation(NodeRotation(kVRNodeCenterEye, id));
}
