#include "game/world/actor/ActorView.h"

#include <cmath>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "framework/animation/EffectControl.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "game/world/GroundMover.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/actor/ActorTrigger.h"
#include "game/world/actor/BodyEffects.h"
#include "game/world/actor/EffectTriggers.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace actorview_detail
{
using QuarnEngine::Transform;
using QuarnEngine::Vector3;
typedef managed::Ref<Transform> TRef;

std::string Text(const managed::String* s) { return managed::Utf8Of(s); }

// A copy of an event entry's fields, as the coroutines keep it.
struct Entry
{
    VelmoraRuntime::AssetID effect;
    int32_t targetIndex = 0;
    bool faceTarget = false;
    int32_t repeatCount = 0;
    float interval = 0.0f;
    VelmoraRuntime::AssetID repeatEffect;
};

managed::Ref<managed::Object> Wait(float seconds)
{
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::WaitForSeconds>(seconds).Get());
}

managed::Ref<VelmoraRuntime::EffectControl> EffectOf(QuarnEngine::Object* instance)
{
    return QuarnEngine::GameObjectLookups::GetComponent<VelmoraRuntime::EffectControl>(
        static_cast<QuarnEngine::GameObject*>(instance));
}

void AddRelease(VelmoraRuntime::EffectControl* effect, managed::Ref<QuarnEngine::Object> instance)
{
    effect->AddFinishHandler([instance] { GetActorPoolServices().release(instance.Get()); });
}

// The placement shared by the two effect coroutines.
void Place(ActorView* view, const Entry& e, Transform* first, Transform* second, Transform* t)
{
    Transform* chosen = e.targetIndex != 1 ? first : second;
    const Vector3 p = chosen->get_position();
    if (!e.faceTarget)
    {
        WorldCalls::SetPositionAndRotation(t, p, chosen->get_rotation());
        return;
    }
    const Vector3 a = WorldCalls::TransformOf(view)->get_position();
    WorldCalls::SetPositionAndRotation(t, p, WorldCalls::LookRotation(Vector3{p.x - a.x, 0.0f, p.z - a.z}, Vector3{0, 1, 0}));
}

managed::Enumerator DefaultEffect(managed::Ref<ActorView> view, TRef node, VelmoraRuntime::AssetID id, bool attach)
{
    if (!node)
        node = WorldCalls::TransformOf(view.Get());
    ActorPoolRequest request = GetActorPoolServices().load(id);
    if (request.wait)
        co_yield request.wait;
    managed::Ref<QuarnEngine::Object> instance = request.instance();
    if (!WorldCalls::IsAlive(instance.Get()))
        co_return;
    managed::Ref<VelmoraRuntime::EffectControl> effect = EffectOf(instance.Get());
    if (!effect)
        co_return; // the instance stays out of the pool
    effect->Reset();
    TRef t = WorldCalls::GameObjectTransform(instance.Get());
    if (WorldCalls::IsAlive(node.Get()))
    {
        if (attach)
            ActorTransforms::SetParent(t.Get(), node.Get(), false);
        else
            WorldCalls::SetPositionAndRotation(t.Get(), node->get_position(), node->get_rotation());
    }
    effect->AddFinishHandler([instance] {
        if (WorldCalls::IsAlive(instance.Get()))
            GetActorPoolServices().release(instance.Get());
    });
    effect->Play();
}

managed::Enumerator SingleEffect(managed::Ref<ActorView> view, Entry e, TRef first, TRef second)
{
    ActorPoolRequest request = GetActorPoolServices().load(e.effect);
    if (request.wait)
        co_yield request.wait;
    if (!WorldCalls::IsAlive(view.Get()))
        co_return;
    managed::Ref<QuarnEngine::Object> instance = request.instance();
    if (!WorldCalls::IsAlive(instance.Get()))
        co_return;
    managed::Ref<VelmoraRuntime::EffectControl> effect = EffectOf(instance.Get());
    if (!effect || !WorldCalls::IsAlive(first.Get()) || !WorldCalls::IsAlive(second.Get()))
    {
        GetActorPoolServices().release(instance.Get());
        co_return;
    }
    effect->Reset();
    Place(view.Get(), e, first.Get(), second.Get(), WorldCalls::GameObjectTransform(instance.Get()).Get());
    AddRelease(effect.Get(), instance);
    effect->Play();
}

managed::Enumerator RepeatEffects(managed::Ref<ActorView> view, Entry e, TRef first, TRef second, std::function<void()> onStep)
{
    for (int32_t count = 0; count < e.repeatCount; ++count)
    {
        if (!e.repeatEffect.IsEmpty())
        {
            ActorPoolRequest request = GetActorPoolServices().load(e.repeatEffect);
            if (request.wait)
                co_yield request.wait;
            if (!WorldCalls::IsAlive(view.Get()))
                co_return;
            managed::Ref<QuarnEngine::Object> instance = request.instance();
            if (!WorldCalls::IsAlive(instance.Get()))
                co_return;
            managed::Ref<VelmoraRuntime::EffectControl> effect = EffectOf(instance.Get());
            if (!effect)
                co_return; // the instance stays out of the pool
            if (!WorldCalls::IsAlive(first.Get()) || !WorldCalls::IsAlive(second.Get()))
            {
                GetActorPoolServices().release(instance.Get());
                co_return;
            }
            effect->Reset();
            Place(view.Get(), e, first.Get(), second.Get(), WorldCalls::GameObjectTransform(instance.Get()).Get());
            AddRelease(effect.Get(), instance);
            effect->Play();
        }
        if (onStep)
            onStep();
        co_yield Wait(e.interval);
    }
}

managed::Enumerator HitSequence(managed::Ref<ActorView> view, Entry e, std::function<void(float)> onHit)
{
    std::vector<int32_t> weights;
    for (int32_t i = 0; i < e.repeatCount; ++i)
        weights.push_back(GetActorEngineCalls().randomRangeInt(0, 100));
    const std::vector<float> values = ActorView::HitValues(weights);
    for (float value : values)
    {
        if (onHit)
            onHit(value);
        co_yield Wait(e.interval);
        if (!WorldCalls::IsAlive(view.Get()))
            co_return;
    }
}

managed::Enumerator DelayedDone(managed::Ref<ActorView> view, std::function<void()> onDone)
{
    co_yield Wait(0.5f);
    if (WorldCalls::IsAlive(view.Get()) && onDone)
        onDone();
}

managed::Enumerator ProjectileRoutine(managed::Ref<ActorView> view, VelmoraRuntime::AssetID id, TRef to,
                                      std::function<void()> onDone, Vector3 launchPoint)
{
    ActorPoolRequest request = GetActorPoolServices().load(id);
    if (request.wait)
        co_yield request.wait;
    if (!WorldCalls::IsAlive(view.Get()))
        co_return;
    const std::string error = request.error();
    if (!error.empty())
    {
        managed::Ref<managed::String> text = managed::String::NewUTF8(error.c_str());
        QuarnEngine::Debug::LogError(text.Get());
        if (onDone)
            onDone();
        co_return;
    }
    managed::Ref<QuarnEngine::Object> instance = request.instance();
    if (!WorldCalls::IsAlive(instance.Get()))
    {
        if (onDone)
            onDone();
        co_return;
    }
    managed::Ref<ActorProjectile> projectile = QuarnEngine::GameObjectLookups::GetComponent<ActorProjectile>(
        static_cast<QuarnEngine::GameObject*>(instance.Get()));
    if (!projectile)
    {
        // A prefab without the projectile behaviour cannot fly: it goes back and the caller
        // is not left waiting.
        GetActorPoolServices().release(instance.Get());
        if (onDone)
            onDone();
        co_return;
    }
    TRef self = WorldCalls::TransformOf(view.Get());
    TRef t = WorldCalls::GameObjectTransform(instance.Get());
    const Vector3 scale = WorldCalls::LossyScale(self.Get());
    const int32_t layer = WorldCalls::GameObjectLayer(WorldCalls::GameObjectOf(view.Get()).Get());
    t->set_position(launchPoint);
    WorldCalls::SetLocalScale(t.Get(), scale);
    ActorTransforms::SetLayerRecursively(instance.Get(), layer);
    projectile->Launch(to.Get(), layer, [onDone] {
        if (onDone)
            onDone();
    }, [instance] { GetActorPoolServices().release(instance.Get()); }, scale);
}

EventEffectEntry* FindEntry(managed::Array* entries, const std::string& name)
{
    if (entries == nullptr)
        return nullptr;
    for (int64_t i = 0; i < int64_t(entries->GetLength()); ++i)
        if (auto* e = static_cast<EventEffectEntry*>(entries->GetRef(i)))
            if (Text(e->EventName.Get()) == name)
                return e;
    return nullptr;
}

Entry Copy(const EventEffectEntry& e)
{
    Entry c;
    c.effect = e.Effect;
    c.targetIndex = e.TargetIndex;
    c.faceTarget = e.FaceTarget;
    c.repeatCount = e.RepeatCount;
    c.interval = e.Interval;
    c.repeatEffect = e.RepeatEffect;
    return c;
}

void Run(managed::Enumerator routine) { VelmoraRuntime::Scheduler::RunCoroutine(routine.Get()); }

std::function<void(float)> FloatActionOf(managed::Delegate* callback)
{
    if (callback == nullptr)
        return {};
    managed::Ref<managed::Delegate> held(callback);
    return [held](float value) {
        void* args[1] = {&value};
        managed::Ref<managed::Exception> error;
        held->Invoke(args, error);
        if (error)
            QuarnEngine::Debug::LogException(error.Get());
    };
}
} // namespace actorview_detail

// ---- ActorProjectile ----------------------------------------------------------------------
void ActorProjectile::Launch(QuarnEngine::Transform* to, int32_t, std::function<void()> hit, std::function<void()> finish,
                             QuarnEngine::Vector3)
{
    target = managed::Ref<QuarnEngine::Transform>(to);
    onHit = std::move(hit);
    onFinish = std::move(finish);
    flying = true;
}

void ActorProjectile::Finish(bool hit)
{
    flying = false;
    std::function<void()> h = std::move(onHit);
    std::function<void()> f = std::move(onFinish);
    onHit = nullptr;
    onFinish = nullptr;
    if (hit && h)
        h();
    if (f)
        f();
}

void ActorProjectile::Update()
{
    if (!flying)
        return;
    if (!WorldCalls::IsAlive(target.Get()))
    {
        Finish(false);
        return;
    }
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    const QuarnEngine::Vector3 p = t->get_position();
    const QuarnEngine::Vector3 q = target->get_position();
    const QuarnEngine::Vector3 d{q.x - p.x, q.y - p.y, q.z - p.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float step = speed * WorldCalls::DeltaTime();
    if (distance <= step || distance < 1e-4f)
    {
        t->set_position(q);
        Finish(true);
        return;
    }
    const float k = step / distance;
    t->set_position(QuarnEngine::Vector3{p.x + d.x * k, p.y + d.y * k, p.z + d.z * k});
}

// ---- ActorView ----------------------------------------------------------------------------
void ActorView::Awake()
{
    animator = GetActorAnimatorCalls().find(this);
    hitFlash = QuarnEngine::ComponentLookups::GetComponent<HitFlash>(this);
    triggerSet = QuarnEngine::ComponentLookups::GetComponent<ActorTriggerSet>(this);
}

bool ActorView::TriggerSetAlive() const { return WorldCalls::IsAlive(triggerSet.Get()); }

void ActorView::SetTarget(QuarnEngine::Transform* value)
{
    target = managed::Ref<QuarnEngine::Transform>(value);
    managed::Ref<ActorTriggerSet> s = QuarnEngine::ComponentLookups::GetComponent<ActorTriggerSet>(this);
    if (WorldCalls::IsAlive(s.Get()))
        s->SetTarget(value);
}

void ActorView::SetHighlight(bool value)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> setLayer("QuarnEngine.GameObject::set_layer");
    if (value == highlight)
        return;
    highlight = value;
    if (WorldCalls::IsAlive(body.Get()))
        setLayer(WorldCalls::GameObjectOf(body.Get()).Get(), value ? GameLayers::HighlightLayer() : 0);
}

void ActorView::SetEffectTriggersEnabled(bool v)
{
    if (TriggerSetAlive())
        triggerSet->SetEffectsEnabled(v);
}
void ActorView::SetHaltTriggersEnabled(bool v)
{
    if (TriggerSetAlive())
        triggerSet->SetHaltsEnabled(v);
}
void ActorView::SetTriggerSwitch3Enabled(bool v)
{
    if (TriggerSetAlive())
        triggerSet->SetSwitch3Enabled(v);
}
void ActorView::SetTriggerSwitch4Enabled(bool v)
{
    if (TriggerSetAlive())
        triggerSet->SetSwitch4Enabled(v);
}
void ActorView::SetTriggerSwitch5Enabled(bool v)
{
    if (TriggerSetAlive())
        triggerSet->SetSwitch5Enabled(v);
}
void ActorView::SetTriggerSwitch6Enabled(bool v)
{
    if (TriggerSetAlive())
        triggerSet->SetSwitch6Enabled(v);
}

void ActorView::StopTriggerEffects()
{
    if (!TriggerSetAlive())
        return;
    managed::Array* effects = triggerSet->effects.Get();
    for (int32_t i = 0; i < ActorTriggerSet::Count(effects); ++i)
        if (auto* t = static_cast<EffectTrigger*>(ActorTriggerSet::At(effects, i)))
            t->StopAll();
}

void ActorView::PlayHitFlash()
{
    if (WorldCalls::IsAlive(hitFlash.Get()))
        hitFlash->Play();
}

void ActorView::PlayDefaultEffect()
{
    if (defaultEffect.IsEmpty())
        return;
    managed::Enumerator routine =
        actorview_detail::DefaultEffect(managed::Ref<ActorView>(this), defaultEffectNode, defaultEffect, defaultEffectAttach);
    VelmoraRuntime::EngineCalls::StartCoroutine(this, routine.Get());
}

void ActorView::LaunchProjectile(const std::string& eventName, QuarnEngine::Transform*, QuarnEngine::Transform* to,
                                 std::function<void()> onDone)
{
    ProjectileData* found = nullptr;
    if (projectiles)
        for (int64_t i = 0; i < int64_t(projectiles->GetLength()) && found == nullptr; ++i)
            if (auto* p = static_cast<ProjectileData*>(projectiles->GetRef(i)))
                if (actorview_detail::Text(p->EventName.Get()) == eventName && !p->Projectile.IsEmpty())
                    found = p;
    if (found == nullptr)
    {
        if (onDone)
            onDone();
        return;
    }
    // Without a trigger set the effect switch counts as on.
    if (TriggerSetAlive() && !triggerSet->effectsEnabled)
    {
        actorview_detail::Run(actorview_detail::DelayedDone(managed::Ref<ActorView>(this), std::move(onDone)));
        return;
    }
    const QuarnEngine::Vector3 from = WorldCalls::IsAlive(found->FromPosition.Get())
                                          ? found->FromPosition->get_position()
                                          : WorldCalls::TransformOf(this)->get_position();
    actorview_detail::Run(actorview_detail::ProjectileRoutine(managed::Ref<ActorView>(this), found->Projectile,
                                                              managed::Ref<QuarnEngine::Transform>(to), std::move(onDone),
                                                              from));
}

void ActorView::PlayEventEffects(const std::string& eventName, QuarnEngine::Transform* first, QuarnEngine::Transform* second,
                                 std::function<void()> onStep)
{
    EventEffectEntry* e = actorview_detail::FindEntry(eventEffects.Get(), eventName);
    if (e != nullptr)
    {
        const actorview_detail::Entry copy = actorview_detail::Copy(*e);
        managed::Ref<QuarnEngine::Transform> a(first), b(second);
        if (!copy.effect.IsEmpty())
            actorview_detail::Run(actorview_detail::SingleEffect(managed::Ref<ActorView>(this), copy, a, b));
        if (copy.repeatCount >= 1)
        {
            actorview_detail::Run(actorview_detail::RepeatEffects(managed::Ref<ActorView>(this), copy, a, b, std::move(onStep)));
            return;
        }
    }
    if (onStep)
        onStep();
}

void ActorView::PlayHitSequence(const std::string& eventName, std::function<void(float)> onHit)
{
    EventEffectEntry* e = actorview_detail::FindEntry(eventEffects.Get(), eventName);
    if (e == nullptr || e->RepeatCount < 1)
    {
        if (onHit)
            onHit(1.0f);
        return;
    }
    actorview_detail::Run(actorview_detail::HitSequence(managed::Ref<ActorView>(this), actorview_detail::Copy(*e), std::move(onHit)));
}

std::vector<float> ActorView::HitValues(const std::vector<int32_t>& weights)
{
    const size_t n = weights.size();
    std::vector<float> values;
    if (n == 0)
        return values;
    int64_t total = 0;
    for (int32_t w : weights)
        total += w;
    const float base = 0.5f / float(n);
    for (int32_t w : weights)
    {
        // All weights 0: the weighted part is 0, not 0 / 0.
        const float share = total > 0 ? float(w) / float(total) : 0.0f;
        values.push_back(base + base * share);
    }
    return values;
}

void ActorView::LaunchProjectileScript(managed::String* eventName, QuarnEngine::Transform* from, QuarnEngine::Transform* to,
                                       managed::Delegate* onDone)
{
    LaunchProjectile(actorview_detail::Text(eventName), from, to, WorldCalls::ActionOf(onDone));
}
void ActorView::PlayEventEffectsScript(managed::String* eventName, QuarnEngine::Transform* first,
                                       QuarnEngine::Transform* second, managed::Delegate* onStep)
{
    PlayEventEffects(actorview_detail::Text(eventName), first, second, WorldCalls::ActionOf(onStep));
}
void ActorView::PlayHitSequenceScript(managed::String* eventName, managed::Delegate* onHit)
{
    PlayHitSequence(actorview_detail::Text(eventName), actorview_detail::FloatActionOf(onHit));
}

void RegisterActorViewClasses(managed::Image& image)
{
    if (ActorView::StaticClass() != nullptr)
        return;
    managed::Class* projectile = managed::ClassBuilder<ProjectileData>(image, gamenames::kGameNamespace, "ProjectileData")
                                     .Flags(managed::kClassSerializable)
                                     .Field("EventName", &ProjectileData::EventName)
                                     .Field("Extra", &ProjectileData::Extra)
                                     .Field("Projectile", &ProjectileData::Projectile)
                                     .Field("FromPosition", &ProjectileData::FromPosition)
                                     .Get();
    managed::Class* entry = managed::ClassBuilder<EventEffectEntry>(image, gamenames::kGameNamespace, "EventEffectEntry")
                                .Flags(managed::kClassSerializable)
                                .Field("EventName", &EventEffectEntry::EventName)
                                .Field("Effect", &EventEffectEntry::Effect)
                                .Field("TargetIndex", &EventEffectEntry::TargetIndex)
                                .Field("FaceTarget", &EventEffectEntry::FaceTarget)
                                .Field("RepeatCount", &EventEffectEntry::RepeatCount)
                                .Field("Interval", &EventEffectEntry::Interval)
                                .Field("RepeatEffect", &EventEffectEntry::RepeatEffect)
                                .Field("Extra1", &EventEffectEntry::Extra1)
                                .Field("Extra2", &EventEffectEntry::Extra2)
                                .Get();
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<ActorProjectile>(image, gamenames::kGameNamespace, "ActorProjectile")
        .Parent(behaviour)
        .Field("speed", &ActorProjectile::speed)
        .Method("Update", &ActorProjectile::Update);
    managed::ClassBuilder<ActorView>(image, gamenames::kGameNamespace, "ActorView")
        .Parent(behaviour)
        .Field("projectiles", &ActorView::projectiles, projectile->GetArrayClass(), managed::kFieldPublic)
        .Field("eventEffects", &ActorView::eventEffects, entry->GetArrayClass(), managed::kFieldPublic)
        .Field("body", &ActorView::body)
        .Field("defaultEffect", &ActorView::defaultEffect)
        .Field("defaultEffectNode", &ActorView::defaultEffectNode)
        .Field("defaultEffectAttach", &ActorView::defaultEffectAttach)
        .Method("Awake", &ActorView::Awake);
}
} // namespace VelmoraGame
