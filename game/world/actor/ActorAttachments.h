#pragma once
// ActorMount: an actor model's attachment nodes by index, and joining another object: riding it
// (following its seat, driving its animator from the rider's) or being carried (pinned to its
// seat), with the actor's animator switched into its riding (layer 2) or carried (layer 3)
// layer and back on leaving; the scripts can ask, one frame at a time, for a move toward the
// seat instead. PrefabAttachment: a pooled prefab shown under a node on its owner's layer.
// AnimatorEventTimes: the model's own times of named events written into the timed-event state
// behaviours of its animator's controller at start. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"
#include "framework/assets/AssetID.h"

namespace managed
{
class Array;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class Transform;
}

namespace VelmoraGame
{
class ActorMount : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ActorMount)
public:
    // The fixed names of the game's content.
    static const char* const kMoveStateParameter; // integer, copied to the mount
    static const char* const kMoveSpeedParameter; // float, copied to the mount
    static const char* const kMountedParameter;   // bool, true while joined
    static const char* const kSeatName;
    static const char* const kLeaveTrigger;
    static constexpr int32_t kRideNode = 8;
    static constexpr int32_t kCarryNode = 5;
    static constexpr int32_t kRideLayer = 2;
    static constexpr int32_t kCarryLayer = 3;

    int32_t kind = 0;
    managed::Ref<managed::Array> nodes; // Transform[]
    managed::Ref<QuarnEngine::Object> animator;
    managed::Ref<QuarnEngine::Object> mount; // GameObject
    managed::Ref<QuarnEngine::Object> mountAnimator;
    managed::Ref<QuarnEngine::Transform> referenceNode;
    managed::Ref<QuarnEngine::Transform> seat;
    int32_t mode = 0;
    QuarnEngine::Vector3 savedLocalPosition{0, 0, 0};
    QuarnEngine::Vector3 targetLocalPosition{0, 0, 0};
    bool triggerOnLeave = true;
    QuarnEngine::Vector3 seatOffset{0, 2, 0};
    bool carried = false;

    void Awake();
    void Start();
    void LateUpdate();
    // nodes[index]; the actor's own transform past the end; a negative index raises
    // IndexOutOfRangeException.
    QuarnEngine::Transform* GetNode(int32_t index);
    bool HasMount() const;
    void Ride(QuarnEngine::Object* mountObject);
    void Carry(QuarnEngine::Object* mountObject);
    void Leave();
    void SetMode(int32_t value);

private:
    QuarnEngine::Transform* FixedNode(int32_t index) const;
    void Join(QuarnEngine::Object* mountObject, bool carry);
    bool Broken() const;
};

class PrefabAttachment : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(PrefabAttachment)
public:
    VelmoraRuntime::AssetID prefab;
    managed::Ref<QuarnEngine::Transform> parentNode;
    QuarnEngine::Vector3 localScale{1, 1, 1};
    bool loadOnStart = false;
    managed::Ref<QuarnEngine::Object> instance;

    const VelmoraRuntime::AssetID& GetPrefab() const { return prefab; }
    void SetPrefab(const VelmoraRuntime::AssetID& value) { prefab = value; }
    void Start();
    void Load();
    void Unload();
};

// One event time of a model (a serializable record).
class EventTime : public managed::Object
{
    MANAGED_OBJECT(EventTime)
public:
    managed::Ref<managed::String> eventName;
    float time = 0.0f;
};

class AnimatorEventTimes : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AnimatorEventTimes)
public:
    managed::Ref<managed::Array> eventTimes; // EventTime[]
    managed::Ref<QuarnEngine::Object> animator;

    void Awake();
    void Start() { Apply(); }
    // A null or repeated name raises ArgumentException before any time is changed.
    void Apply();
};

void RegisterActorAttachmentClasses(managed::Image& image);
} // namespace VelmoraGame
