#include "game/world/interaction/CurveMovers.h"

#include <memory>
#include <algorithm>
#include <cmath>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Transform.h"
#include "framework/animation/EffectControl.h"
#include "framework/pools/LayerUtility.h"
#include "framework/pools/PoolManager.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace curvemovers_detail
{
using QuarnEngine::Vector3;
Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scale(const Vector3& a, float s) { return Vector3{a.x * s, a.y * s, a.z * s}; }
float Length(const Vector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Vector3.normalized: zero below the engine's small magnitude.
Vector3 Normalized(const Vector3& a)
{
    const float m = Length(a);
    return m > 1e-5f ? Scale(a, 1.0f / m) : Vector3{0, 0, 0};
}
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
void LookAt(QuarnEngine::Transform* t, const Vector3& point)
{
    const Vector3 forward = Sub(point, t->get_position());
    t->set_rotation(WorldCalls::LookRotation(forward, Vector3{0, 1, 0}));
}
} // namespace curvemovers_detail
namespace cmd = curvemovers_detail;

EffectControlCalls& GetEffectControlCalls()
{
    static EffectControlCalls calls;
    return calls;
}

namespace curvemovers_detail
{
VelmoraRuntime::EffectControl* AsEffect(QuarnEngine::Component* effect)
{
    return dynamic_cast<VelmoraRuntime::EffectControl*>(static_cast<managed::Object*>(effect));
}
} // namespace curvemovers_detail

void InstallEngineEffectControlCalls()
{
    EffectControlCalls& c = GetEffectControlCalls();
    // A pooled copy of the prefab's game object, answered as its effect control (null when the
    // prefab carries none: the pool logs it and the flight runs unseen).
    c.spawn = [](QuarnEngine::Object* prefab) {
        managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(VelmoraRuntime::RegisterEffectControlClass());
        managed::Ref<QuarnEngine::Object> spawned =
            VelmoraRuntime::PoolManager::Instance()->SpawnComponent(prefab, type.Get(), nullptr);
        return managed::Ref<QuarnEngine::Component>(cmd::AsEffect(static_cast<QuarnEngine::Component*>(spawned.Get())));
    };
    // The handler runs once: the pooled effect is used by later flights, each adding its own.
    c.onFinish = [](QuarnEngine::Component* effect, std::function<void()> handler) {
        VelmoraRuntime::EffectControl* e = cmd::AsEffect(effect);
        if (e == nullptr)
            return;
        auto id = std::make_shared<VelmoraRuntime::EffectControl::HandlerId>(0);
        *id = e->AddFinishHandler([e, id, handler = std::move(handler)]() {
            e->RemoveFinishHandler(*id);
            handler();
        });
    };
    c.reset = [](QuarnEngine::Component* effect) {
        if (VelmoraRuntime::EffectControl* e = cmd::AsEffect(effect))
            e->Reset();
    };
    c.play = [](QuarnEngine::Component* effect) {
        if (VelmoraRuntime::EffectControl* e = cmd::AsEffect(effect))
            e->Play();
    };
    c.stop = [](QuarnEngine::Component* effect) {
        if (VelmoraRuntime::EffectControl* e = cmd::AsEffect(effect))
            e->Stop();
    };
    c.release = [](QuarnEngine::Object* gameObject) { VelmoraRuntime::PoolManager::Instance()->Release(gameObject, false); };
}

bool ApproximatelyZero(float value)
{
    const float a = std::fabs(value);
    return a < std::max(1e-6f * a, 1.121039e-44f);
}

EffectFlight::EffectFlight()
    : speedCurve(WorldCalls::LinearCurve(0, 0, 1, 1)), sideCurve(WorldCalls::LinearCurve(0, 0, 1, 1)),
      heightCurve(WorldCalls::LinearCurve(0, 0, 1, 1))
{
}

void EffectFlight::Launch(int32_t layer, QuarnEngine::Vector3 scale, QuarnEngine::Vector3 start)
{
    hitScale = scale;
    delayTimer = delay;
    hitLayer = layer;
    startPoint = start;
    linePoint = start;
    active = true;
    launched = false;
}

managed::Ref<QuarnEngine::Component> EffectFlight::SpawnPlaying(QuarnEngine::Object* prefab)
{
    EffectControlCalls& calls = GetEffectControlCalls();
    if (calls.spawn == nullptr || !WorldCalls::IsAlive(prefab))
        return managed::Ref<QuarnEngine::Component>();
    managed::Ref<QuarnEngine::Component> effect = calls.spawn(prefab);
    if (!WorldCalls::IsAlive(effect.Get()))
        return managed::Ref<QuarnEngine::Component>();
    if (calls.onFinish != nullptr)
    {
        managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(effect.Get());
        calls.onFinish(effect.Get(), [go] {
            if (GetEffectControlCalls().release != nullptr && WorldCalls::IsAlive(go.Get()))
                GetEffectControlCalls().release(go.Get());
        });
    }
    return effect;
}

void EffectFlight::Step(QuarnEngine::Vector3 target)
{
    if (!active)
        return;
    EffectControlCalls& calls = GetEffectControlCalls();
    const float dt = WorldCalls::DeltaTime();
    if (!launched)
    {
        delayTimer -= dt;
        if (delayTimer > 0.0f)
            return;
        flyingEffect = SpawnPlaying(effectPrefab.Get());
        if (flyingEffect)
        {
            if (calls.reset != nullptr)
                calls.reset(flyingEffect.Get());
            if (calls.play != nullptr)
                calls.play(flyingEffect.Get());
        }
        launched = true;
    }
    const QuarnEngine::Vector3 aim = cmd::Add(target, targetOffset);
    const QuarnEngine::Vector3 r = cmd::Sub(aim, linePoint);
    const QuarnEngine::Vector3 f = cmd::Sub(aim, startPoint);
    const float rl = cmd::Length(r);
    const float p = 1.0f - rl / cmd::Length(f);
    const QuarnEngine::Vector3 d = cmd::Normalized(r);
    const float v = speed + speedCurveScale * WorldCalls::Evaluate(speedCurve.Get(), p);
    const QuarnEngine::Vector3 s = cmd::Scale(d, v * dt);
    managed::Ref<QuarnEngine::Transform> t =
        flyingEffect ? WorldCalls::TransformOf(flyingEffect.Get()) : managed::Ref<QuarnEngine::Transform>();
    if (rl > cmd::Length(s))
    {
        linePoint = cmd::Add(linePoint, s);
        QuarnEngine::Vector3 shown = linePoint;
        const QuarnEngine::Vector3 side = cmd::Cross(d, QuarnEngine::Vector3{0, 1, 0});
        if (!ApproximatelyZero(sideScale))
            shown = cmd::Add(shown, cmd::Scale(side, sideScale * WorldCalls::Evaluate(sideCurve.Get(), p)));
        if (!ApproximatelyZero(heightScale))
            shown = cmd::Add(shown, QuarnEngine::Vector3{0, heightScale * WorldCalls::Evaluate(heightCurve.Get(), p), 0});
        if (t)
        {
            t->set_position(shown);
            cmd::LookAt(t.Get(), aim);
        }
        return;
    }
    // Arrival: the effect at the aim point, stopped; the hit effect where it ends, turned as it was.
    if (t)
    {
        t->set_position(aim);
        if (calls.stop != nullptr)
            calls.stop(flyingEffect.Get());
    }
    managed::Ref<QuarnEngine::Component> hit = SpawnPlaying(hitEffectPrefab.Get());
    if (hit)
    {
        managed::Ref<QuarnEngine::Transform> ht = WorldCalls::TransformOf(hit.Get());
        if (t)
            WorldCalls::SetPositionAndRotation(ht.Get(), t->get_position(), t->get_rotation());
        WorldCalls::SetLocalScale(ht.Get(), hitScale);
        VelmoraRuntime::LayerUtility::SetLayerRecursively(WorldCalls::GameObjectOf(hit.Get()).Get(), hitLayer);
        if (calls.reset != nullptr)
            calls.reset(hit.Get());
        if (calls.play != nullptr)
            calls.play(hit.Get());
    }
    active = false;
}

void HomingCurveMover::Launch(QuarnEngine::Transform* to, std::function<void()> callback)
{
    target = managed::Ref<QuarnEngine::Transform>(to);
    elapsed = 0.0f;
    groundPoint = WorldCalls::TransformOf(this)->get_position();
    arrived = std::move(callback);
    attached = false;
}

void HomingCurveMover::LaunchDelegate(QuarnEngine::Transform* to, managed::Delegate* callback)
{
    Launch(to, WorldCalls::ActionOf(callback));
}

void HomingCurveMover::AttachTo(QuarnEngine::Transform* to)
{
    target = managed::Ref<QuarnEngine::Transform>(to);
    attached = true;
}

void HomingCurveMover::Update()
{
    if (!WorldCalls::IsAlive(target.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> own = WorldCalls::TransformOf(this);
    const QuarnEngine::Vector3 goal = target->get_position();
    if (attached)
    {
        own->set_position(goal);
        return;
    }
    const float dt = WorldCalls::DeltaTime();
    elapsed += dt;
    const float h = WorldCalls::Evaluate(heightCurve.Get(), elapsed);
    const float v = speed * WorldCalls::Evaluate(speedCurve.Get(), elapsed);
    // Measured from where it shows (raised), advanced along the ground line.
    const QuarnEngine::Vector3 r = cmd::Sub(goal, own->get_position());
    const QuarnEngine::Vector3 s = cmd::Scale(cmd::Normalized(r), v * dt);
    if (cmd::Length(r) > cmd::Length(s))
    {
        groundPoint = cmd::Add(groundPoint, s);
        own->set_position(QuarnEngine::Vector3{groundPoint.x, groundPoint.y + heightScale * h, groundPoint.z});
        return;
    }
    own->set_position(goal);
    if (arrived)
        arrived();
}

void LookAtTarget::Update()
{
    if (!WorldCalls::IsAlive(target.Get()))
        return;
    cmd::LookAt(WorldCalls::TransformOf(this).Get(), target->get_position());
}

void RegisterCurveMoverClasses(managed::Image& image)
{
    if (EffectFlight::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<EffectFlight>(image, gamenames::kGameNamespace, "EffectFlight")
        .Flags(managed::kClassSerializable)
        .Constructor()
        .Field("effectPrefab", &EffectFlight::effectPrefab)
        .Field("delay", &EffectFlight::delay)
        .Field("speed", &EffectFlight::speed)
        .Field("speedCurve", &EffectFlight::speedCurve)
        .Field("speedCurveScale", &EffectFlight::speedCurveScale)
        .Field("sideCurve", &EffectFlight::sideCurve)
        .Field("sideScale", &EffectFlight::sideScale)
        .Field("heightCurve", &EffectFlight::heightCurve)
        .Field("heightScale", &EffectFlight::heightScale)
        .Field("targetOffset", &EffectFlight::targetOffset)
        .Field("hitEffectPrefab", &EffectFlight::hitEffectPrefab);
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<HomingCurveMover>(image, gamenames::kGameNamespace, "HomingCurveMover")
        .Parent(behaviour)
        .Field("target", &HomingCurveMover::target)
        .Field("speedCurve", &HomingCurveMover::speedCurve)
        .Field("speed", &HomingCurveMover::speed)
        .Field("heightCurve", &HomingCurveMover::heightCurve)
        .Field("heightScale", &HomingCurveMover::heightScale)
        .Method("OnEnable", &HomingCurveMover::OnEnable)
        .Method("Update", &HomingCurveMover::Update);
    managed::ClassBuilder<LookAtTarget>(image, gamenames::kGameNamespace, "LookAtTarget")
        .Parent(behaviour)
        .Field("target", &LookAtTarget::target)
        .Method("Update", &LookAtTarget::Update);
}
} // namespace VelmoraGame
