#include "game/ui/FlyToTarget.h"

#include <cmath>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace flytotarget_detail
{
using QuarnEngine::Vector3;

const FlyEffectCalls kNoEffectCalls = {nullptr, nullptr, nullptr};
const FlyEffectCalls* g_EffectCalls = &kNoEffectCalls;

Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Scale(const Vector3& a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
float SqrLength(const Vector3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

void SpawnHitEffect(QuarnEngine::Object* prefab, QuarnEngine::Transform* at, bool align, const Vector3& scale,
                    int32_t layer)
{
    if (prefab && g_EffectCalls->spawnHitEffect)
        g_EffectCalls->spawnHitEffect(prefab, at, align, scale, layer);
}

// The default side and lift curves: 1 from time 0 to time 1.
managed::Ref<QuarnEngine::AnimationCurve> FlatCurve() { return WorldCalls::TwoKeyCurve(0, 1, 1, 1); }
} // namespace flytotarget_detail

void SetFlyEffectCalls(const FlyEffectCalls* calls)
{
    flytotarget_detail::g_EffectCalls = calls ? calls : &flytotarget_detail::kNoEffectCalls;
}

bool StepFlight(QuarnEngine::Transform* transform, const FlightSettings& settings, const QuarnEngine::Vector3& startPosition,
                QuarnEngine::Vector3& pathPosition, float& speed, const QuarnEngine::Vector3& targetPosition, float frameTime)
{
    using namespace flytotarget_detail;
    if (!transform)
        managed::ThrowNullReference();
    speed += settings.acceleration * frameTime;
    const Vector3 toTarget = Sub(targetPosition, pathPosition);
    const Vector3 fromStart = Sub(targetPosition, startPosition);
    const float distance = std::sqrt(SqrLength(toTarget));
    const Vector3 direction = distance > 0.0f ? Scale(toTarget, 1.0f / distance) : Vector3{0, 0, 0};
    const Vector3 step = Scale(direction, speed * frameTime);
    if (SqrLength(step) >= SqrLength(toTarget))
    {
        pathPosition = targetPosition;
        transform->set_position(targetPosition);
        return true;
    }
    const float total = std::sqrt(SqrLength(fromStart));
    const float progress = total > 0.0f ? 1.0f - distance / total : 1.0f;
    pathPosition = Add(pathPosition, step);
    Vector3 shown = pathPosition;
    const Vector3 up{0, 1, 0};
    if (!QuarnEngine::Mathf::Approximately(settings.sideAmount, 0.0f))
    {
        // Cross(direction, up).
        const Vector3 side{direction.y * up.z - direction.z * up.y, direction.z * up.x - direction.x * up.z,
                           direction.x * up.y - direction.y * up.x};
        shown = Add(shown, Scale(side, settings.sideAmount * WorldCalls::Evaluate(settings.sideCurve, progress)));
    }
    if (!QuarnEngine::Mathf::Approximately(settings.liftAmount, 0.0f))
        shown = Add(shown, Scale(up, settings.liftAmount * WorldCalls::Evaluate(settings.liftCurve, progress)));
    transform->set_position(shown);
    transform->set_rotation(WorldCalls::LookRotation(Sub(targetPosition, shown), up));
    return false;
}

FlyToTarget::FlyToTarget()
    : sideCurve(flytotarget_detail::FlatCurve()), liftCurve(flytotarget_detail::FlatCurve())
{
}

void FlyToTarget::Awake()
{
    using flytotarget_detail::g_EffectCalls;
    effect = g_EffectCalls->effectOf ? g_EffectCalls->effectOf(WorldCalls::GameObjectOf(this).Get())
                                     : managed::Ref<QuarnEngine::Object>();
}

void FlyToTarget::Launch(QuarnEngine::Transform* toTarget, int32_t toLayer, std::function<void()> arrive,
                         std::function<void()> arriveLate, const QuarnEngine::Vector3& effectScale)
{
    hitEffectScale = effectScale;
    target = managed::Ref<QuarnEngine::Transform>(toTarget);
    layer = toLayer;
    onArrive = std::move(arrive);
    onArriveLate = std::move(arriveLate);
    startPosition = pathPosition = WorldCalls::TransformOf(this)->get_position();
    // Taken now: a target gone before the first step leaves its launch position, not the last
    // flight's (or the origin).
    targetPosition = WorldCalls::IsAlive(toTarget) ? toTarget->get_position() : startPosition;
    speed = initialSpeed;
    if (effect && flytotarget_detail::g_EffectCalls->resetAndPlay)
        flytotarget_detail::g_EffectCalls->resetAndPlay(effect.Get());
}

void FlyToTarget::Update()
{
    if (!onArrive && !onArriveLate)
        return;
    if (WorldCalls::IsAlive(target.Get()))
        targetPosition = target->get_position();
    managed::Ref<QuarnEngine::Transform> self = WorldCalls::TransformOf(this);
    FlightSettings settings;
    settings.acceleration = acceleration;
    settings.sideCurve = sideCurve.Get();
    settings.sideAmount = sideAmount;
    settings.liftCurve = liftCurve.Get();
    settings.liftAmount = liftAmount;
    if (!StepFlight(self.Get(), settings, startPosition, pathPosition, speed, targetPosition, WorldCalls::DeltaTime()))
        return;
    flytotarget_detail::SpawnHitEffect(hitEffect.Get(), self.Get(), alignHitEffect, hitEffectScale, layer);
    // Each callback is cleared before it runs, so a launch from inside it stands.
    if (onArrive)
    {
        std::function<void()> call = std::move(onArrive);
        onArrive = nullptr;
        call();
    }
    if (onArriveLate)
    {
        std::function<void()> call = std::move(onArriveLate);
        onArriveLate = nullptr;
        call();
    }
}

FlyingItem::FlyingItem()
    : sideCurve(flytotarget_detail::FlatCurve()), liftCurve(flytotarget_detail::FlatCurve())
{
}

void FlyingItem::Step(const QuarnEngine::Vector3& targetPosition)
{
    if (!active)
        return;
    FlightSettings settings;
    settings.acceleration = acceleration;
    settings.sideCurve = sideCurve.Get();
    settings.sideAmount = sideAmount;
    settings.liftCurve = liftCurve.Get();
    settings.liftAmount = liftAmount;
    if (!StepFlight(transform.Get(), settings, startPosition, currentPosition, speed, targetPosition,
                    WorldCalls::DeltaTime()))
        return;
    active = false;
    flytotarget_detail::SpawnHitEffect(hitEffect.Get(), transform.Get(), alignHitEffect, effectScale, layer);
}

void FlyGroup::Launch(QuarnEngine::Transform* toTarget, int32_t toLayer, std::function<void()> firstArrive,
                      std::function<void()> allArrived, const QuarnEngine::Vector3& effectScale)
{
    if (onAllArrived)
    {
        // Running: the new completion is answered at once and the flight goes on.
        if (!allArrived)
            managed::ThrowNullReference();
        allArrived();
        return;
    }
    target = managed::Ref<QuarnEngine::Transform>(toTarget);
    onFirstArrive = std::move(firstArrive);
    onAllArrived = std::move(allArrived);
    const QuarnEngine::Vector3 from = WorldCalls::TransformOf(this)->get_position();
    targetPosition = WorldCalls::IsAlive(toTarget) ? toTarget->get_position() : from;
    const int64_t n = items ? int64_t(items->GetLength()) : 0;
    for (int64_t i = 0; i < n; ++i)
    {
        FlyingItem* item = static_cast<FlyingItem*>(items->GetRef(i));
        if (!item)
            continue;
        item->effectScale = effectScale;
        item->speed = item->initialSpeed;
        item->layer = toLayer;
        item->startPosition = item->currentPosition = from;
        item->active = true;
    }
}

void FlyGroup::Update()
{
    if (!onAllArrived)
        return;
    if (WorldCalls::IsAlive(target.Get()))
        targetPosition = target->get_position();
    bool finished = true;
    const int64_t n = items ? int64_t(items->GetLength()) : 0;
    for (int64_t i = 0; i < n; ++i)
    {
        FlyingItem* item = static_cast<FlyingItem*>(items->GetRef(i));
        if (!item)
            continue;
        item->Step(targetPosition);
        if (item->active)
            finished = false;
        else if (onFirstArrive)
        {
            std::function<void()> call = std::move(onFirstArrive);
            onFirstArrive = nullptr;
            call();
        }
    }
    if (finished)
    {
        std::function<void()> call = std::move(onAllArrived);
        onAllArrived = nullptr;
        call();
    }
}

void RegisterFlyToTargetClasses(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<FlyToTarget>(image, gamenames::kGameNamespace, "FlyToTarget")
        .Parent(behaviour)
        .Field("initialSpeed", &FlyToTarget::initialSpeed)
        .Field("acceleration", &FlyToTarget::acceleration)
        .Field("sideCurve", &FlyToTarget::sideCurve)
        .Field("sideAmount", &FlyToTarget::sideAmount)
        .Field("liftCurve", &FlyToTarget::liftCurve)
        .Field("liftAmount", &FlyToTarget::liftAmount)
        .Field("hitEffect", &FlyToTarget::hitEffect)
        .Field("alignHitEffect", &FlyToTarget::alignHitEffect)
        .Method("Awake", &FlyToTarget::Awake)
        .Method("Update", &FlyToTarget::Update);
    managed::ClassBuilder<FlyingItem>(image, gamenames::kGameNamespace, "FlyingItem")
        .Flags(managed::kClassSerializable)
        .Field("transform", &FlyingItem::transform)
        .Field("initialSpeed", &FlyingItem::initialSpeed)
        .Field("acceleration", &FlyingItem::acceleration)
        .Field("sideCurve", &FlyingItem::sideCurve)
        .Field("sideAmount", &FlyingItem::sideAmount)
        .Field("liftCurve", &FlyingItem::liftCurve)
        .Field("liftAmount", &FlyingItem::liftAmount)
        .Field("hitEffect", &FlyingItem::hitEffect)
        .Field("alignHitEffect", &FlyingItem::alignHitEffect);
    managed::ClassBuilder<FlyGroup>(image, gamenames::kGameNamespace, "FlyGroup")
        .Parent(behaviour)
        .Field("items", &FlyGroup::items, managed::ClassOf<FlyingItem>()->GetArrayClass(), managed::kFieldPublic)
        .Field("target", &FlyGroup::target)
        .Method("Update", &FlyGroup::Update);
}
} // namespace VelmoraGame
