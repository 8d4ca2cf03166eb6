#pragma once
// What the headset reports about its tracked points and controllers, turned into engine
// behaviour: node events to the managed InputTracking entry point, VR cameras moved with the
// center eye (and put back when tracking ends), controllers fed to the input manager as
// joysticks, and the eye separation. Main thread only.
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/vr/VRDeviceTypes.h"

class Camera;

// Both start clear: events are silent until an engine event enables them; the managed method
// is looked up again after the scripting domain was reloaded.
struct VRTrackingFlags
{
    bool eventsEnabled = false;
    bool methodStale = false;
};
VRTrackingFlags& GetVRTrackingFlags();

// The engine events the tracker listens to: the scripting domain's clean-up makes the managed
// method stale; a loaded scene or newly loaded script assemblies (the managed side is there to
// listen) enable the events.
const int kVRTrackingMethodStaleCallbacks = 1;
const int kVRTrackingEnableCallbacks = kSceneLoadedCallbacks;

class VRNodeTracker
{
public:
    static const int kNodeCount = 20;

    explicit VRNodeTracker(VRDeviceInfo* info);
    ~VRNodeTracker();
    VRNodeTracker(const VRNodeTracker&) = delete;
    VRNodeTracker& operator=(const VRNodeTracker&) = delete;

    void ResetNodes();
    void UpdateNodes();
    void UpdateControllers();
    void RecordTrackedTransform(int32_t transformId);
    void ForgetTrackedTransform(int32_t transformId);
    bool IsTracked(int32_t transformId) const { return m_TrackedTransforms.count(transformId) != 0; }
    Vector3f NodePosition(uint32_t nodeType, int32_t transformId) const;
    Quaternionf NodeRotation(uint32_t nodeType, int32_t transformId) const;
    float EyeSeparation() const;
    void DriveCamera(Camera& camera);
    CallbackArray& GetControllerNamesCallbacks() { return m_ControllerNamesCallbacks; }

    const dynamic_array<VRNodeState>& GetNodes() const { return m_Nodes; }
    // The first node record of a type (null: none).
    const VRNodeState* FirstOfType(uint32_t nodeType) const;
    const dynamic_array<core::string>& GetControllerNames() const { return m_ControllerNames; }

private:
    struct KnownNode
    {
        VRNodeState state;
        bool tracked;
    };
    struct Pose
    {
        Vector3f position;
        Quaternionf rotation;
    };

    void DispatchNodeEvents();
    void SendEvent(int32_t eventType, uint32_t nodeType, uint64_t uniqueId, bool tracked);
    Pose OriginOf(int32_t transformId) const;

    std::map<uint64_t, KnownNode> m_KnownNodes;
    VRTrackingFlags* m_Flags;
    void* m_TrackingClass = nullptr;
    void* m_TrackingMethod = nullptr;
    VRDeviceInfo* m_Info;
    std::map<int32_t, Pose> m_TrackedTransforms;
    dynamic_array<VRNodeState> m_Nodes;
    VRNodeState* m_LeftEye = nullptr;
    VRNodeState* m_RightEye = nullptr;
    std::map<core::string, uint8_t> m_KnownControllers;
    uint8_t m_PreviousButtons[kVRControllerButtonCount];
    dynamic_array<core::string> m_ControllerNames;
    CallbackArray m_ControllerNamesCallbacks;
};
