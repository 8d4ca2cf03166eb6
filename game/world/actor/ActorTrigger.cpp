#include "game/world/actor/ActorTrigger.h"

#include <algorithm>
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "framework/animation/AnimatorStateBehaviours.h"
#include "framework/animation/EffectControl.h"
#include "framework/pools/LayerUtility.h"
#include "framework/scheduling/Scheduler.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/actor/EffectTriggers.h"
#include "game/world/actor/ViewTriggers.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace actortrigger_detail
{
bool ActiveInHierarchy(QuarnEngine::Object* gameObject)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return WorldCalls::IsAlive(gameObject) && call(gameObject);
}

managed::Enumerator DelayedFire(managed::Ref<ActorTrigger> trigger, managed::Ref<QuarnEngine::Transform> actor,
                                managed::Ref<QuarnEngine::Transform> target, QuarnEngine::AnimatorStateInfo state)
{
    const float speed = std::max(state.m_SpeedMultiplier, 0.01f);
    co_yield managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForSeconds>(trigger->delay / speed).Get());
    managed::Ref<QuarnEngine::Object> go = trigger->ActorGameObject();
    if (!ActiveInHierarchy(go.Get()))
        co_return;
    trigger->Fire(actor.Get(), target.Get(), state);
}

typedef void (ActorTriggerSet::*SetterFn)(bool);

} // namespace actortrigger_detail

// The dispatcher's native handler of the triggers.
struct ActorTriggerHandler
{
    static void OnEventOf(void* trigger, const std::string&, const QuarnEngine::AnimatorStateInfo& state)
    {
        static_cast<ActorTrigger*>(trigger)->Handle(state);
    }
};

const char* const ActorTrigger::kEventNameTooltip = "The event name for this trigger.";
const char* const ActorTrigger::kDelayTooltip = "The delay time for this trigger.";

managed::Ref<QuarnEngine::Object> ActorTrigger::ActorGameObject() const
{
    if (!WorldCalls::IsAlive(actorTransform.Get()))
        return managed::Ref<QuarnEngine::Object>();
    return WorldCalls::GameObjectOf(actorTransform.Get());
}

std::string ActorTrigger::EventName() const
{
    return eventName ? managed::Utf8Of(std::u16string_view(eventName->GetChars(), size_t(eventName->GetLength())))
                     : std::string();
}

managed::Ref<VelmoraRuntime::LinkedListHandle> ActorTrigger::Listen(VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
                                                                   managed::String* name, std::function<void()> handler)
{
    std::string text = name ? managed::Utf8Of(std::u16string_view(name->GetChars(), size_t(name->GetLength())))
                            : std::string();
    return dispatcher->ListenEvent(text, [handler](const std::string&, const QuarnEngine::AnimatorStateInfo&) { handler(); });
}

void ActorTrigger::ReleaseHandle(managed::Ref<VelmoraRuntime::LinkedListHandle>& h)
{
    if (h)
    {
        h->ReleaseEntry();
        h = nullptr;
    }
}

void ActorTrigger::Init(ActorTriggerSet* owningSet, VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
                        ActorTargetProvider* provider)
{
    set = owningSet;
    // A dispatcher outside any game object has no transform.
    actorTransform = WorldCalls::IsAlive(dispatcher) ? WorldCalls::TransformOf(dispatcher) : managed::Ref<QuarnEngine::Transform>();
    owner = provider;
    m_TargetField = provider != nullptr ? provider->TargetField() : nullptr;
    // The handler is on every event's path: the native form, the name converted once.
    handle = dispatcher->ListenEvent(EventName(), &ActorTriggerHandler::OnEventOf, this);
}

void ActorTrigger::Uninit()
{
    ReleaseHandle(handle);
    set = nullptr;
    owner = nullptr;
    m_TargetField = nullptr;
}

void ActorTrigger::StopDelay()
{
    if (delayRoutine)
    {
        VelmoraRuntime::Scheduler::KillCoroutine(delayRoutine.Get());
        delayRoutine = nullptr;
    }
}

void ActorTrigger::CopyFrom(const ActorTrigger& other)
{
    eventName = other.eventName;
    delay = other.delay;
}

inline void ActorTrigger::Handle(const QuarnEngine::AnimatorStateInfo& state)
{
    if (!enabled)
        return;
    // Every way out is a tail call: the common one keeps no frame.
    if (m_TargetField == nullptr)
        return HandleAskingOwner(state);
    QuarnEngine::Transform* target = m_TargetField->Get();
    if (delay > 0.0f)
        return StartDelayedFire(target, state);
    return Fire(actorTransform.Get(), target, state);
}

void ActorTrigger::HandleAskingOwner(const QuarnEngine::AnimatorStateInfo& state)
{
    QuarnEngine::Transform* target = owner != nullptr ? owner->GetTarget() : nullptr;
    if (delay > 0.0f)
        StartDelayedFire(target, state);
    else
        Fire(actorTransform.Get(), target, state);
}

void ActorTrigger::OnEvent(const std::string&, const QuarnEngine::AnimatorStateInfo& state) { Handle(state); }

void ActorTrigger::StartDelayedFire(QuarnEngine::Transform* target, const QuarnEngine::AnimatorStateInfo& state)
{
    // An earlier pending firing keeps running; only the newest handle is kept.
    managed::Ref<managed::IEnumerator> routine = actortrigger_detail::DelayedFire(
        managed::Ref<ActorTrigger>(this), actorTransform, managed::Ref<QuarnEngine::Transform>(target), state);
    delayRoutine = VelmoraRuntime::Scheduler::RunCoroutine(routine.Get());
}

// ---- ActorTriggerSet ----------------------------------------------------------------------
ActorTrigger* ActorTriggerSet::At(managed::Array* array, int32_t i)
{
    if (array == nullptr || i < 0 || uint64_t(i) >= array->GetLength())
        return nullptr;
    return static_cast<ActorTrigger*>(array->GetRef(i));
}
int32_t ActorTriggerSet::Count(managed::Array* array) { return array != nullptr ? int32_t(array->GetLength()) : 0; }

int32_t ActorTriggerSet::RunningEffectCount() const
{
    int32_t running = 0;
    for (int32_t i = 0; i < Count(effects.Get()); ++i)
        if (auto* trigger = dynamic_cast<EffectTrigger*>(At(effects.Get(), i)))
            running += trigger->ActiveCount();
    return running;
}

void ActorTriggerSet::Awake()
{
    EnsureActorFrameworkClasses();
    animator = GetActorAnimatorCalls().find(this);
    managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(this);
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(VelmoraRuntime::RegisterAnimatorEventDispatcherClass());
    managed::Ref<QuarnEngine::Object> found = VelmoraRuntime::LayerUtility::GetOrAddComponent(go.Get(), type.Get());
    auto* dispatcher = static_cast<VelmoraRuntime::AnimatorEventDispatcher*>(found.Get());
    if (dispatcher == nullptr)
        return;
    m_Dispatcher = managed::Ref<VelmoraRuntime::AnimatorEventDispatcher>(dispatcher);
    struct Entry
    {
        managed::Array* array;
        const bool* sw;
    };
    const Entry order[] = {{effects.Get(), nullptr},       {halts.Get(), &haltsEnabled},
                           {triggers3.Get(), nullptr},     {triggers4.Get(), &switch3Enabled},
                           {triggers5.Get(), &switch4Enabled}, {triggers6.Get(), &switch5Enabled},
                           {triggers7.Get(), nullptr}};
    for (const Entry& e : order)
        for (int32_t i = 0; i < Count(e.array); ++i)
            if (ActorTrigger* t = At(e.array, i))
            {
                t->Init(this, dispatcher, this);
                if (e.sw != nullptr)
                    t->enabled = *e.sw;
            }
    m_Awake = true;
}

void ActorTriggerSet::Update()
{
    // The per-frame entry of the kinds that count time (hit halts, scene darkening): every
    // enabled trigger of every array, once per frame while the set is enabled.
    managed::Array* arrays[] = {effects.Get(),   halts.Get(),     triggers3.Get(), triggers4.Get(),
                                triggers5.Get(), triggers6.Get(), triggers7.Get()};
    for (managed::Array* a : arrays)
        for (int32_t i = 0; i < Count(a); ++i)
            if (ActorTrigger* t = At(a, i))
                t->Update();
}

void ActorTriggerSet::OnDisable()
{
    // A disabled actor leaves no time slowed behind.
    for (int32_t i = 0; i < Count(halts.Get()); ++i)
        if (ActorTrigger* t = At(halts.Get(), i))
            static_cast<HitHaltTrigger*>(t)->Restore();
}

void ActorTriggerSet::OnDestroy()
{
    if (!m_Awake)
        return;
    managed::Array* order[] = {triggers5.Get(), triggers6.Get(), effects.Get(), halts.Get(),
                               triggers3.Get(), triggers4.Get(), triggers7.Get()};
    for (managed::Array* a : order)
        for (int32_t i = 0; i < Count(a); ++i)
            if (ActorTrigger* t = At(a, i))
                t->Uninit();
    m_Awake = false;
}

void ActorTriggerSet::Switch(bool& flag, managed::Array* array, bool value)
{
    if (flag == value)
        return;
    flag = value;
    for (int32_t i = 0; i < Count(array); ++i)
        if (ActorTrigger* t = At(array, i))
            t->enabled = value;
}

void ActorTriggerSet::SetTarget(QuarnEngine::Transform* value) { target = managed::Ref<QuarnEngine::Transform>(value); }

void ActorTriggerSet::RaiseEvent(managed::String* name)
{
    // Held here: a listener may destroy this set.
    managed::Ref<VelmoraRuntime::AnimatorEventDispatcher> dispatcher = m_Dispatcher;
    if (!WorldCalls::IsAlive(dispatcher.Get()) || name == nullptr)
        return;
    QuarnEngine::AnimatorStateInfo state;
    state.m_Speed = 1.0f;
    state.m_SpeedMultiplier = 1.0f;
    dispatcher->Dispatch(managed::Utf8Of(std::u16string_view(name->GetChars(), size_t(name->GetLength()))), std::string(),
                           state);
}

const char* const ActorTriggerEffectAsset::kMenuName = "ActorTrigger/ActorTriggerEffectAsset";
const char* const ActorTriggerEffectAsset::kDefaultFileName = "ActorTriggerEffectAsset";

void EnsureActorFrameworkClasses()
{
    static bool done = [] {
        VelmoraRuntime::RegisterAnimatorEventDispatcherClass();
        VelmoraRuntime::RegisterSchedulerClass();
        VelmoraRuntime::RegisterEffectControlClass();
        // The timeline behaviours whose events the per-model event times write.
        VelmoraRuntime::RegisterAnimatorStateBehaviourClasses();
        ScriptingAddLoadedImage(managed::GetOrCreateImage("VelmoraRuntime.dll"));
        return true;
    }();
    (void)done;
}

void RegisterActorTriggerClasses(managed::Image& image)
{
    if (ActorTrigger::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<EventNameAttribute>(image, gamenames::kGameNamespace, "EventNameAttribute");
    managed::ClassBuilder<ActorTrigger>(image, gamenames::kGameNamespace, "ActorTrigger")
        .Flags(managed::kClassSerializable)
        .Field("eventName", &ActorTrigger::eventName)
        .Field("delay", &ActorTrigger::delay);
    managed::ClassBuilder<ActorTriggerEffectAsset>(image, gamenames::kGameNamespace, "ActorTriggerEffectAsset")
        .Parent(QuarnEngine::RegisterScriptableObjectClass());
}

void RegisterActorTriggerSetClass(managed::Image& image)
{
    if (ActorTriggerSet::StaticClass() != nullptr)
        return;
    // Each array holds its kind (registered before the set).
    auto arrayOf = [&](const char* kind) {
        managed::Class* k = image.FindClass(gamenames::kGameNamespace, kind);
        return (k != nullptr ? k : ActorTrigger::StaticClass())->GetArrayClass();
    };
    managed::ClassBuilder<ActorTriggerSet>(image, gamenames::kGameNamespace, "ActorTriggerSet")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("effects", &ActorTriggerSet::effects, arrayOf("EffectTrigger"), managed::kFieldPublic)
        .Field("halts", &ActorTriggerSet::halts, arrayOf("HitHaltTrigger"), managed::kFieldPublic)
        .Field("triggers3", &ActorTriggerSet::triggers3, arrayOf("FootstepTrigger"), managed::kFieldPublic)
        .Field("triggers4", &ActorTriggerSet::triggers4, arrayOf("CameraShakeTrigger"), managed::kFieldPublic)
        .Field("triggers5", &ActorTriggerSet::triggers5, arrayOf("CameraFovTrigger"), managed::kFieldPublic)
        .Field("triggers6", &ActorTriggerSet::triggers6, arrayOf("SceneDarkTrigger"), managed::kFieldPublic)
        .Field("triggers7", &ActorTriggerSet::triggers7, arrayOf("SoundTrigger"), managed::kFieldPublic)
        .Method("Awake", &ActorTriggerSet::Awake)
        .Method("Update", &ActorTriggerSet::Update)
        .Method("OnDisable", &ActorTriggerSet::OnDisable)
        .Method("OnDestroy", &ActorTriggerSet::OnDestroy);
}
} // namespace VelmoraGame
