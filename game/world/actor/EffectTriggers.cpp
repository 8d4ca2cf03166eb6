#include "game/world/actor/EffectTriggers.h"

#include <limits>
#include <optional>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "framework/animation/EffectControl.h"
#include "framework/logging/LogChannel.h"
#include "framework/scene/ActorPresentationRoot.h"
#include "framework/scheduling/Scheduler.h"
#include "game/world/GroundMover.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/WeakReference.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace effecttriggers_detail
{
managed::Ref<QuarnEngine::Transform> PresentationEffectParent(QuarnEngine::Transform* actor)
{
    if (!WorldCalls::IsAlive(actor))
        return nullptr;
    managed::Ref<VelmoraRuntime::ActorPresentationRoot> root =
        QuarnEngine::ComponentLookups::GetComponentInParent<VelmoraRuntime::ActorPresentationRoot>(actor);
    if (!root || !WorldCalls::IsAlive(root->root.Get()))
        return nullptr;
    return ActorTransforms::Find(root->root.Get(), EffectTrigger::kRootChildName);
}

ActorPresentationServices g_Presentation;

VelmoraRuntime::LogChannel* Log()
{
    static managed::Ref<VelmoraRuntime::LogChannel> channel = VelmoraRuntime::LogChannel::Get(EffectTrigger::kLogChannel);
    return channel.Get();
}

std::string IdText(const VelmoraRuntime::AssetID& id)
{
    managed::Ref<managed::String> text = id.IsEmpty() ? managed::Ref<managed::String>() : id.ToString();
    return text ? managed::Utf8Of(std::u16string_view(text->GetChars(), size_t(text->GetLength()))) : std::string();
}

QuarnEngine::Vector3 Add(const QuarnEngine::Vector3& a, const QuarnEngine::Vector3& b)
{
    return QuarnEngine::Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}
bool IsZero(const QuarnEngine::Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

managed::Ref<VelmoraRuntime::EffectControl> EffectOf(QuarnEngine::Object* instance)
{
    return QuarnEngine::GameObjectLookups::GetComponent<VelmoraRuntime::EffectControl>(
        static_cast<QuarnEngine::GameObject*>(instance));
}

int32_t g_RunningLoads = 0;

// One running load for as long as it lives: the coroutine's frame holds it, so a spawn stopped
// while it waits gives its slot back too.
struct LoadSlot
{
    LoadSlot() { ++g_RunningLoads; }
    ~LoadSlot() { --g_RunningLoads; }
    LoadSlot(const LoadSlot&) = delete;
    LoadSlot& operator=(const LoadSlot&) = delete;
};

bool LoadSlotsFull()
{
    return EffectTrigger::MaxConcurrent > 0 && g_RunningLoads >= EffectTrigger::MaxConcurrent;
}

managed::Enumerator SpawnRoutine(managed::Ref<EffectTrigger> self, managed::Ref<QuarnEngine::Transform> actor,
                                 managed::Ref<QuarnEngine::Transform> target, QuarnEngine::AnimatorStateInfo state)
{
    if (self->effect.IsEmpty())
    {
        Log()->LogText(VelmoraRuntime::LogLevel::Info, "EffectTrigger: no effect asset is set");
        co_return;
    }
    managed::Ref<QuarnEngine::Transform> reference = self->node ? self->node : actor;
    managed::Ref<QuarnEngine::Transform> anchor = self->playAtTarget ? target : reference;
    // A missing target (or node) ends here, quietly.
    if (!WorldCalls::IsAlive(anchor.Get()) || !WorldCalls::IsAlive(reference.Get()))
        co_return;
    const std::string id = IdText(self->effect);
    while (LoadSlotsFull())
    {
        co_yield managed::Ref<managed::Object>();
        if (!WorldCalls::IsAlive(anchor.Get()) || !WorldCalls::IsAlive(reference.Get()))
            co_return;
    }
    std::optional<LoadSlot> slot(std::in_place);
    ActorPoolRequest request = GetActorPoolServices().load(self->effect);
    if (request.wait)
        co_yield request.wait;
    slot.reset();
    const std::string error = request.error();
    if (!error.empty())
    {
        Log()->LogText(VelmoraRuntime::LogLevel::Warning, "EffectTrigger: the effect " + id + " did not load: " + error);
        co_return;
    }
    managed::Ref<QuarnEngine::Object> instance = request.instance();
    if (!WorldCalls::IsAlive(instance.Get()))
    {
        Log()->LogText(VelmoraRuntime::LogLevel::Warning, "EffectTrigger: the effect " + id + " gave no instance");
        co_return;
    }
    if (WorldCalls::IsAlive(actor.Get()))
        ActorTransforms::SetLayerRecursively(instance.Get(), WorldCalls::GameObjectLayer(WorldCalls::GameObjectOf(actor.Get()).Get()));
    managed::Ref<VelmoraRuntime::EffectControl> control = EffectOf(instance.Get());
    if (!control)
    {
        Log()->LogText(VelmoraRuntime::LogLevel::Warning, "EffectTrigger: the effect " + id + " has no EffectControl");
        co_return;
    }
    if (!WorldCalls::IsAlive(anchor.Get()) || !WorldCalls::IsAlive(reference.Get()))
    {
        GetActorPoolServices().release(instance.Get());
        co_return;
    }
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::GameObjectTransform(instance.Get());
    if (self->attach)
    {
        ActorTransforms::SetParent(t.Get(), anchor.Get(), true);
        if (self->aimFromNode && !IsZero(self->rotation))
        {
            const QuarnEngine::Vector3 p = Add(anchor->get_position(), WorldCalls::Rotate(anchor->get_rotation(), self->position));
            const QuarnEngine::Vector3 r = reference->get_position();
            WorldCalls::SetPositionAndRotation(
                t.Get(), p, WorldCalls::LookRotation(QuarnEngine::Vector3{p.x - r.x, 0.0f, p.z - r.z}, QuarnEngine::Vector3{0, 1, 0}));
        }
        else if (self->aimFromNode)
        {
            WorldCalls::SetLocalPosition(t.Get(), self->position);
            t->set_localRotation(QuarnEngine::Quaternion{0, 0, 0, 1});
        }
        else
        {
            // The actor's rotation applied to the offset, with no base position added.
            const QuarnEngine::Quaternion actorRotation =
                WorldCalls::IsAlive(actor.Get()) ? actor->get_rotation() : QuarnEngine::Quaternion{0, 0, 0, 1};
            WorldCalls::SetPositionAndRotation(t.Get(), WorldCalls::Rotate(actorRotation, self->position),
                                               WorldCalls::Euler(self->rotation.x, self->rotation.y, self->rotation.z));
        }
        WorldCalls::SetLocalScale(t.Get(), self->scale);
    }
    else
    {
        if (g_Presentation.effectParent != nullptr && WorldCalls::IsAlive(actor.Get()))
            if (managed::Ref<QuarnEngine::Transform> parent = g_Presentation.effectParent(actor.Get()))
                ActorTransforms::SetParent(t.Get(), parent.Get(), true);
        const QuarnEngine::Quaternion q = anchor->get_rotation();
        WorldCalls::SetPositionAndRotation(t.Get(), Add(anchor->get_position(), WorldCalls::Rotate(q, self->position)), q);
    }
    // An effect destroyed before it finished (its scene went, the actor stayed) never runs its
    // finish handler: its entry goes here, or a long-lived actor's list would only grow.
    self->activeEffects.remove_if([](const managed::Ref<VelmoraRuntime::EffectControl>& e) { return !WorldCalls::IsAlive(e.Get()); });
    self->activeEffects.push_back(control);
    // The trigger holds the effect through its list and the effect holds this handler: the
    // handler names the trigger weakly, so a trigger whose actor is gone while the effect
    // still plays is freed with its list (the effect then goes back to the pool on its own).
    // The entry is found by the effect, not kept as a position the pruning above may free.
    managed::Ref<managed::WeakReference> owner = managed::New<managed::WeakReference>(self.Get());
    managed::Ref<QuarnEngine::Object> held = instance;
    const VelmoraRuntime::EffectControl* which = control.Get();
    control->AddFinishHandler([owner, which, held] {
        if (managed::Ref<managed::Object> alive = owner->get_Target())
        {
            auto& list = static_cast<EffectTrigger*>(alive.Get())->activeEffects;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->Get() == which)
                {
                    list.erase(it);
                    break;
                }
        }
        GetActorPoolServices().release(held.Get());
    });
    control->Reset();
    control->SetSpeed(state.m_SpeedMultiplier);
    control->Play();
}
} // namespace effecttriggers_detail

ActorPresentationServices::ActorPresentationServices() : effectParent(&effecttriggers_detail::PresentationEffectParent) {}

void SetActorPresentationServices(const ActorPresentationServices& services)
{
    effecttriggers_detail::g_Presentation = services;
}
const ActorPresentationServices& GetActorPresentationServices() { return effecttriggers_detail::g_Presentation; }

const char* const EffectTrigger::kLogChannel = "EffectTrigger";
const char* const EffectTrigger::kRootChildName = VelmoraRuntime::ActorPresentationRoot::kEffectsChildName;
int32_t EffectTrigger::MaxConcurrent = 0;
int32_t EffectTrigger::RunningLoads() { return effecttriggers_detail::g_RunningLoads; }

void EffectTrigger::Init(ActorTriggerSet* owningSet, VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
                         ActorTargetProvider* provider)
{
    ActorTrigger::Init(owningSet, dispatcher, provider);
    EffectTrigger* self = this;
    stopHandle = Listen(dispatcher, stopEventName.Get(), [self] { self->Stop(); });
}

void EffectTrigger::Uninit()
{
    ReleaseHandle(stopHandle);
    ActorTrigger::Uninit();
}

managed::Ref<managed::IEnumerator> EffectTrigger::Spawn(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
                                                       const QuarnEngine::AnimatorStateInfo& state)
{
    return effecttriggers_detail::SpawnRoutine(managed::Ref<EffectTrigger>(this), managed::Ref<QuarnEngine::Transform>(actor),
                                               managed::Ref<QuarnEngine::Transform>(target), state);
}

void EffectTrigger::Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target, const QuarnEngine::AnimatorStateInfo& state)
{
    managed::Ref<managed::IEnumerator> routine = Spawn(actor, target, state);
    VelmoraRuntime::Scheduler::RunCoroutine(routine.Get());
}

int32_t EffectTrigger::ActiveCount() const
{
    int32_t alive = 0;
    for (const auto& e : activeEffects)
        if (WorldCalls::IsAlive(e.Get()))
            ++alive;
    return alive;
}

void EffectTrigger::StopAll()
{
    // The list shrinks only through the effects' finish handlers; a copy is walked.
    std::vector<managed::Ref<VelmoraRuntime::EffectControl>> running(activeEffects.begin(), activeEffects.end());
    for (auto& e : running)
        if (WorldCalls::IsAlive(e.Get()))
            e->Stop();
}

void EffectTrigger::Stop()
{
    StopAll();
    StopDelay();
}

void EffectTrigger::CopyFrom(const EffectTrigger& other, QuarnEngine::Transform* newNode)
{
    ActorTrigger::CopyFrom(other);
    effect = other.effect;
    playAtTarget = other.playAtTarget;
    attach = other.attach;
    aimFromNode = other.aimFromNode;
    position = other.position;
    rotation = other.rotation;
    scale = other.scale;
    stopEventName = other.stopEventName;
    node = managed::Ref<QuarnEngine::Transform>(newNode);
}

void FootstepTrigger::Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform*, const QuarnEngine::AnimatorStateInfo&)
{
    const bool hasFoot = WorldCalls::IsAlive(footNode.Get());
    if (!sound.IsEmpty())
        GetActorSoundServices().playAt(sound, hasFoot ? footNode.Get() : actor);
    if (!hasFoot)
        return;
    if (WorldCalls::IsAlive(dust.Get()))
    {
        managed::Ref<QuarnEngine::Object> spawned =
            GetActorPoolServices().spawnComponent(dust.Get(), VelmoraRuntime::EffectControl::StaticClass());
        if (auto* effect = static_cast<VelmoraRuntime::EffectControl*>(spawned.Get()))
        {
            managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(effect);
            if (WorldCalls::IsAlive(actor))
                ActorTransforms::SetLayerRecursively(go.Get(), WorldCalls::GameObjectLayer(WorldCalls::GameObjectOf(actor).Get()));
            managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(effect);
            WorldCalls::SetPositionAndRotation(t.Get(), footNode->get_position(), footNode->get_rotation());
            WorldCalls::SetLocalScale(t.Get(), WorldCalls::LossyScale(footNode.Get()));
            effect->AddFinishHandler([go] { GetActorPoolServices().release(go.Get()); });
            effect->Reset();
            effect->Play();
        }
    }
    const FootprintServices& prints = GetFootprintServices();
    QuarnEngine::RaycastHit hit{};
    const int32_t mask = int32_t(1u << (uint32_t(GameLayers::GroundLayer()) % 32u));
    if (WorldCalls::Raycast(footNode->get_position(), QuarnEngine::Vector3{0, -1, 0}, hit,
                            std::numeric_limits<float>::infinity(), mask) &&
        prints.addFootprint != nullptr && WorldCalls::IsAlive(actor))
        prints.addFootprint(footprint.Get(), hit.m_Point, actor->GetForward(), actor->GetRight());
}

void RegisterEffectTriggerClasses(managed::Image& image)
{
    if (EffectTrigger::StaticClass() != nullptr)
        return;
    // The component non-attached effects look for among the actor's parents.
    VelmoraRuntime::RegisterActorPresentationRootClass();
    managed::Class* base = ActorTrigger::StaticClass();
    managed::ClassBuilder<EffectTrigger>(image, gamenames::kGameNamespace, "EffectTrigger")
        .Parent(base)
        .Flags(managed::kClassSerializable)
        .Field("effect", &EffectTrigger::effect)
        .Field("playAtTarget", &EffectTrigger::playAtTarget)
        .Field("node", &EffectTrigger::node)
        .Field("attach", &EffectTrigger::attach)
        .Field("aimFromNode", &EffectTrigger::aimFromNode)
        .Field("position", &EffectTrigger::position)
        .Field("rotation", &EffectTrigger::rotation)
        .Field("scale", &EffectTrigger::scale)
        .Field("stopEventName", &EffectTrigger::stopEventName);
    managed::ClassBuilder<FootstepTrigger>(image, gamenames::kGameNamespace, "FootstepTrigger")
        .Parent(base)
        .Flags(managed::kClassSerializable)
        .Field("footNode", &FootstepTrigger::footNode)
        .Field("footprint", &FootstepTrigger::footprint)
        .Field("dust", &FootstepTrigger::dust)
        .Field("sound", &FootstepTrigger::sound);
}
} // namespace VelmoraGame
