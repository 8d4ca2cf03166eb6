#include "game/world/actor/ActorAttachments.h"

#include <unordered_map>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "framework/scheduling/Scheduler.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace actorattachments_detail
{
using QuarnEngine::Vector3;
Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Lerp(const Vector3& a, const Vector3& b, float t)
{
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

struct Hashes
{
    int32_t moveState, moveSpeed, mounted, leave;
};
const Hashes& ParameterHashes()
{
    static const Hashes h = {AnimatorHash(ActorMount::kMoveStateParameter), AnimatorHash(ActorMount::kMoveSpeedParameter),
                             AnimatorHash(ActorMount::kMountedParameter), AnimatorHash(ActorMount::kLeaveTrigger)};
    return h;
}

bool AnimatorUsable(QuarnEngine::Object* a) { return a != nullptr && GetActorAnimatorCalls().isAlive(a); }

std::string Text(const managed::String* s) { return managed::Utf8Of(s); }

managed::Enumerator LoadRoutine(managed::Ref<PrefabAttachment> self)
{
    if (self->prefab.IsEmpty() || !WorldCalls::IsAlive(self->parentNode.Get()))
        co_return;
    ActorPoolRequest request = GetActorPoolServices().load(self->prefab);
    if (request.wait)
        co_yield request.wait;
    if (!WorldCalls::IsAlive(self.Get()))
        co_return;
    managed::Ref<QuarnEngine::Object> made = request.instance();
    if (!WorldCalls::IsAlive(made.Get()))
        co_return;
    // A later load to finish overwrites an earlier instance without giving it back.
    self->instance = made;
    ActorTransforms::SetLayerRecursively(made.Get(), WorldCalls::GameObjectLayer(WorldCalls::GameObjectOf(self.Get()).Get()));
    if (!WorldCalls::IsAlive(self->parentNode.Get()))
        co_return;
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::GameObjectTransform(made.Get());
    ActorTransforms::SetParent(t.Get(), self->parentNode.Get(), false);
    WorldCalls::SetLocalScale(t.Get(), self->localScale);
}
} // namespace actorattachments_detail

const char* const ActorMount::kMoveStateParameter = "MoveState";
const char* const ActorMount::kMoveSpeedParameter = "MoveSpeed";
const char* const ActorMount::kMountedParameter = "Mounted";
const char* const ActorMount::kSeatName = "Seat";
const char* const ActorMount::kLeaveTrigger = "LeaveMount";

void ActorMount::Awake() { animator = GetActorAnimatorCalls().find(this); }

QuarnEngine::Transform* ActorMount::FixedNode(int32_t index) const
{
    if (!nodes || int64_t(nodes->GetLength()) <= index)
        return nullptr;
    auto* t = static_cast<QuarnEngine::Transform*>(nodes->GetRef(index));
    return WorldCalls::IsAlive(t) ? t : nullptr;
}

void ActorMount::Start()
{
    if (QuarnEngine::Transform* n = FixedNode(kRideNode))
        seatOffset = actorattachments_detail::Sub(WorldCalls::TransformOf(this)->get_position(), n->get_position());
}

QuarnEngine::Transform* ActorMount::GetNode(int32_t index)
{
    if (index < 0)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    if (!nodes || int64_t(nodes->GetLength()) <= index)
        return WorldCalls::TransformOf(this).Get();
    return static_cast<QuarnEngine::Transform*>(nodes->GetRef(index));
}

bool ActorMount::HasMount() const { return WorldCalls::IsAlive(mount.Get()); }

void ActorMount::Join(QuarnEngine::Object* mountObject, bool carry)
{
    namespace d = actorattachments_detail;
    if (mountObject == nullptr)
        managed::RaiseException("System", "ArgumentNullException", "Value cannot be null.\nParameter name: mount");
    if (HasMount())
        Leave();
    const ActorAnimatorCalls& a = GetActorAnimatorCalls();
    mount = managed::Ref<QuarnEngine::Object>(mountObject);
    managed::Ref<QuarnEngine::Transform> mountTransform = WorldCalls::GameObjectTransform(mountObject);
    mountAnimator = a.find(mountTransform.Get());
    seat = ActorTransforms::FindRecursive(mountTransform.Get(), kSeatName);
    if (!seat)
        seat = mountTransform;
    managed::Ref<QuarnEngine::Transform> self = WorldCalls::TransformOf(this);
    QuarnEngine::Transform* node = FixedNode(carry ? kCarryNode : kRideNode);
    referenceNode = node != nullptr ? managed::Ref<QuarnEngine::Transform>(node) : self;
    const QuarnEngine::Vector3 local = WorldCalls::LocalPosition(self.Get());
    savedLocalPosition = local;
    const QuarnEngine::Vector3 seatLocal = WorldCalls::LocalPosition(seat.Get());
    targetLocalPosition =
        carry ? d::Add(d::Sub(local, WorldCalls::LocalPosition(referenceNode.Get())), seatLocal) : d::Add(seatOffset, seatLocal);
    ActorTransforms::SetLayerRecursively(mountObject, WorldCalls::GameObjectLayer(WorldCalls::GameObjectOf(this).Get()));
    carried = carry;
    if (d::AnimatorUsable(animator.Get()))
    {
        a.setBool(animator.Get(), d::ParameterHashes().mounted, true);
        a.setLayerWeight(animator.Get(), carry ? kCarryLayer : kRideLayer, 1.0f);
    }
}

void ActorMount::Ride(QuarnEngine::Object* mountObject) { Join(mountObject, false); }
void ActorMount::Carry(QuarnEngine::Object* mountObject) { Join(mountObject, true); }

void ActorMount::Leave()
{
    namespace d = actorattachments_detail;
    if (!HasMount())
        return;
    mount = nullptr;
    managed::Ref<QuarnEngine::Transform> self = WorldCalls::TransformOf(this);
    savedLocalPosition = WorldCalls::LocalPosition(self.Get());
    targetLocalPosition = QuarnEngine::Vector3{0, 0, 0};
    WorldCalls::SetLocalPosition(self.Get(), QuarnEngine::Vector3{0, 0, 0});
    self->set_localRotation(QuarnEngine::Quaternion{0, 0, 0, 1});
    const ActorAnimatorCalls& a = GetActorAnimatorCalls();
    if (d::AnimatorUsable(animator.Get()) && a.isActiveAndEnabled(animator.Get()) && a.layerCount(animator.Get()) >= 2)
    {
        a.setBool(animator.Get(), d::ParameterHashes().mounted, false);
        if (triggerOnLeave)
            a.setTrigger(animator.Get(), d::ParameterHashes().leave);
        a.setLayerWeight(animator.Get(), kRideLayer, 0.0f);
        a.setLayerWeight(animator.Get(), kCarryLayer, 0.0f);
    }
}

bool ActorMount::Broken() const
{
    return !WorldCalls::IsAlive(seat.Get()) || !WorldCalls::IsAlive(referenceNode.Get()) || !WorldCalls::IsAlive(mount.Get());
}

void ActorMount::SetMode(int32_t value)
{
    mode = value;
    if (value == 0 && Broken())
    {
        managed::Ref<QuarnEngine::Transform> self = WorldCalls::TransformOf(this);
        WorldCalls::SetLocalPosition(self.Get(), QuarnEngine::Vector3{0, 0, 0});
        self->set_localRotation(QuarnEngine::Quaternion{0, 0, 0, 1});
    }
}

void ActorMount::LateUpdate()
{
    namespace d = actorattachments_detail;
    managed::Ref<QuarnEngine::Transform> self = WorldCalls::TransformOf(this);
    const float dt = WorldCalls::DeltaTime();
    if (mode == 3)
        WorldCalls::SetLocalPosition(self.Get(), targetLocalPosition);
    else if (mode == 2)
        WorldCalls::SetLocalPosition(self.Get(), d::Lerp(WorldCalls::LocalPosition(self.Get()), targetLocalPosition, dt * 5.0f));
    else if (mode == 1)
    {
        QuarnEngine::Vector3 p = d::Lerp(WorldCalls::LocalPosition(self.Get()), targetLocalPosition, dt);
        p.y = savedLocalPosition.y;
        WorldCalls::SetLocalPosition(self.Get(), p);
    }
    if (Broken() || mode >= 1)
    {
        mode = 0;
        return;
    }
    const QuarnEngine::Vector3 offset = d::Sub(self->get_position(), referenceNode->get_position());
    const QuarnEngine::Vector3 seatPosition = seat->get_position();
    self->set_position(carried ? seatPosition : d::Add(seatPosition, offset));
    if (!carried && d::AnimatorUsable(animator.Get()) && d::AnimatorUsable(mountAnimator.Get()))
    {
        const ActorAnimatorCalls& a = GetActorAnimatorCalls();
        const d::Hashes& h = d::ParameterHashes();
        a.setInteger(mountAnimator.Get(), h.moveState, a.getInteger(animator.Get(), h.moveState));
        a.setFloat(mountAnimator.Get(), h.moveSpeed, a.getFloat(animator.Get(), h.moveSpeed));
    }
}

// ---- PrefabAttachment ---------------------------------------------------------------------
void PrefabAttachment::Start()
{
    if (loadOnStart)
        Load();
    else
        Unload();
}

void PrefabAttachment::Load()
{
    Unload();
    managed::Enumerator routine = actorattachments_detail::LoadRoutine(managed::Ref<PrefabAttachment>(this));
    VelmoraRuntime::Scheduler::RunCoroutine(routine.Get());
}

void PrefabAttachment::Unload()
{
    if (WorldCalls::IsAlive(instance.Get()))
        GetActorPoolServices().release(instance.Get());
    instance = nullptr;
}

// ---- AnimatorEventTimes -------------------------------------------------------------------
void AnimatorEventTimes::Awake() { animator = GetActorAnimatorCalls().find(this); }

void AnimatorEventTimes::Apply()
{
    const ActorAnimatorCalls& a = GetActorAnimatorCalls();
    if (!actorattachments_detail::AnimatorUsable(animator.Get()) || !a.hasController(animator.Get()))
        return;
    std::unordered_map<std::string, float> times;
    const int64_t n = eventTimes ? int64_t(eventTimes->GetLength()) : 0;
    times.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i)
    {
        auto* e = static_cast<EventTime*>(eventTimes->GetRef(i));
        if (e == nullptr || !e->eventName)
            managed::RaiseException("System", "ArgumentNullException", "Value cannot be null.\nParameter name: key");
        const std::string name = actorattachments_detail::Text(e->eventName.Get());
        if (!times.emplace(name, e->time).second)
            managed::RaiseException("System", "ArgumentException", "An item with the same key has already been added.");
    }
    if (a.timedEvents == nullptr)
        return;
    std::vector<TimedEventRef> events;
    a.timedEvents(animator.Get(), events);
    for (TimedEventRef& e : events)
    {
        auto it = times.find(e.name);
        if (it != times.end() && e.setTime)
            e.setTime(it->second);
    }
}

void RegisterActorAttachmentClasses(managed::Image& image)
{
    if (ActorMount::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::Class* transform = QuarnEngine::Transform::StaticClass();
    if (transform == nullptr)
        transform = managed::Corlib().object;
    managed::ClassBuilder<ActorMount>(image, gamenames::kGameNamespace, "ActorMount")
        .Parent(behaviour)
        .Field("kind", &ActorMount::kind)
        .Field("nodes", &ActorMount::nodes, transform->GetArrayClass(), managed::kFieldPublic)
        .Field("triggerOnLeave", &ActorMount::triggerOnLeave)
        .Method("Awake", &ActorMount::Awake)
        .Method("Start", &ActorMount::Start)
        .Method("LateUpdate", &ActorMount::LateUpdate);
    managed::ClassBuilder<PrefabAttachment>(image, gamenames::kGameNamespace, "PrefabAttachment")
        .Parent(behaviour)
        .Field("prefab", &PrefabAttachment::prefab)
        .Field("parentNode", &PrefabAttachment::parentNode)
        .Field("localScale", &PrefabAttachment::localScale)
        .Field("loadOnStart", &PrefabAttachment::loadOnStart)
        .Method("Start", &PrefabAttachment::Start);
    managed::Class* time = managed::ClassBuilder<EventTime>(image, gamenames::kGameNamespace, "EventTime")
                               .Flags(managed::kClassSerializable)
                               .Field("eventName", &EventTime::eventName)
                               .Field("time", &EventTime::time)
                               .Get();
    managed::ClassBuilder<AnimatorEventTimes>(image, gamenames::kGameNamespace, "AnimatorEventTimes")
        .Parent(behaviour)
        .Field("eventTimes", &AnimatorEventTimes::eventTimes, time->GetArrayClass(), managed::kFieldPublic)
        .Method("Awake", &AnimatorEventTimes::Awake)
        .Method("Start", &AnimatorEventTimes::Start);
}
} // namespace VelmoraGame
