#include "game/world/GroundMover.h"

#include <cmath>
#include <limits>
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace groundmover_detail
{
struct CachedLayer
{
    const char* name;
    int32_t index;
    bool known;
};
CachedLayer g_Layers[] = {{gamenames::kGroundLayerName, -1, false},     {gamenames::kClickableLayerName, -1, false},
                          {gamenames::kHighlightLayerName, -1, false},  {gamenames::kPlayerLayerName, -1, false},
                          {gamenames::kZoneLayerName, -1, false},       {gamenames::kUpperGroundLayerName, -1, false}};

int32_t Layer(int which)
{
    CachedLayer& l = g_Layers[which];
    if (!l.known)
    {
        l.index = WorldCalls::NameToLayer(l.name);
        l.known = true;
    }
    return l.index;
}

// 1 << (layer mod 32) with the remainder taken as C# does, then made a shift count the way the
// runtime masks it: -1 gives layer 31.
int32_t MaskOf(int32_t layer) { return int32_t(uint32_t(1) << (uint32_t(layer % 32) & 31u)); }

float Length(const QuarnEngine::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
} // namespace groundmover_detail

int32_t GameLayers::GroundLayer() { return groundmover_detail::Layer(0); }
int32_t GameLayers::ClickableLayer() { return groundmover_detail::Layer(1); }
int32_t GameLayers::HighlightLayer() { return groundmover_detail::Layer(2); }
int32_t GameLayers::PlayerLayer() { return groundmover_detail::Layer(3); }
int32_t GameLayers::ZoneLayer() { return groundmover_detail::Layer(4); }
int32_t GameLayers::UpperGroundLayer() { return groundmover_detail::Layer(5); }
void GameLayers::ResetForTests()
{
    for (groundmover_detail::CachedLayer& l : groundmover_detail::g_Layers)
        l.known = false;
}

managed::Array* GroundMover::HitBuffer()
{
    static managed::Ref<managed::Array> buffer = WorldCalls::NewRaycastHits(kHitBufferSize);
    return buffer.Get();
}

float GroundMover::GroundHeight(int32_t layer, Vector3 point)
{
    if (point.x == 0.0f && point.y == 0.0f && point.z == 0.0f)
        point = WorldCalls::TransformOf(this)->get_position();
    const Vector3 origin{point.x, point.y + 10000.0f, point.z};
    const Vector3 down{0.0f, -1.0f, 0.0f};
    managed::Array* hits = HitBuffer();
    int32_t count = WorldCalls::RaycastNonAlloc(origin, down, hits, std::numeric_limits<float>::infinity(),
                                                groundmover_detail::MaskOf(layer));
    if (count > int32_t(hits->GetLength()))
        count = int32_t(hits->GetLength());
    float height = -std::numeric_limits<float>::infinity();
    const QuarnEngine::RaycastHit* h = static_cast<const QuarnEngine::RaycastHit*>(hits->GetData());
    for (int32_t i = 0; i < count; ++i)
        if (h[i].m_Point.y > height)
            height = h[i].m_Point.y;
    return height;
}

GroundMover::Vector3 GroundMover::SnapToGround(Vector3 point)
{
    float height;
    if (useUpperGround)
    {
        const float upper = GroundHeight(GameLayers::UpperGroundLayer(), point);
        const float ground = GroundHeight(GameLayers::GroundLayer(), point);
        const bool on = upperGroundThreshold < upper - ground;
        if (upperGroundChanged && on != onUpperGround)
        {
            std::function<void(bool)> changed = upperGroundChanged;
            changed(on);
        }
        onUpperGround = on;
        height = on ? upper : ground;
    }
    else
        height = GroundHeight(GameLayers::GroundLayer(), point);
    if (height > -std::numeric_limits<float>::infinity())
        return Vector3{point.x, height, point.z};
    return point;
}

void GroundMover::Reground()
{
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    const Vector3 p = SnapToGround(t->get_position());
    t->set_position(Vector3{p.x + groundOffset.x, p.y + groundOffset.y, p.z + groundOffset.z});
}

void GroundMover::SetOffset(float x, float y, float z)
{
    groundOffset = Vector3{x, y, z};
    Reground();
}

void GroundMover::Teleport(float x, float y, float z)
{
    WorldCalls::TransformOf(this)->set_position(Vector3{x, y, z});
    Reground();
}

void GroundMover::TurnTo(float x, float, float z, float speed)
{
    const Vector3 p = WorldCalls::TransformOf(this)->get_position();
    const Vector3 direction{x - p.x, 0.0f, z - p.z};
    if (!(groundmover_detail::Length(direction) > std::numeric_limits<float>::denorm_min()))
        return;
    turnTarget = WorldCalls::LookRotation(direction, Vector3{0.0f, 1.0f, 0.0f});
    turnSpeed = speed;
    turning = true;
}

void GroundMover::StopTurn()
{
    turning = false;
    if (turnDone)
    {
        std::function<void(bool)> done = turnDone;
        done(false);
    }
}

void GroundMover::MoveTo(float x, float y, float z, float speed)
{
    moveTarget = Vector3{x, y, z};
    moveSpeed = speed;
    moving = true;
}

void GroundMover::StopMove()
{
    moving = false;
    if (moveDone)
    {
        std::function<void(bool)> done = moveDone;
        done(false);
    }
}

void GroundMover::TurnDoneDelegate(managed::Delegate* callback) { turnDone = WorldCalls::BoolActionOf(callback); }
void GroundMover::MoveDoneDelegate(managed::Delegate* callback) { moveDone = WorldCalls::BoolActionOf(callback); }

void GroundMover::SetUseUpperGround(bool value)
{
    const bool changed = value != useUpperGround;
    useUpperGround = value;
    if (changed)
        Reground();
}

void GroundMover::SetUpperGroundThreshold(float value)
{
    const bool changed = value != upperGroundThreshold;
    upperGroundThreshold = value;
    if (changed)
        Reground();
}

void GroundMover::UpperGroundChanged(std::function<void(bool)> callback)
{
    upperGroundChanged = std::move(callback);
    if (upperGroundChanged)
    {
        std::function<void(bool)> changed = upperGroundChanged;
        changed(onUpperGround);
    }
}

void GroundMover::UpperGroundChangedDelegate(managed::Delegate* callback)
{
    UpperGroundChanged(WorldCalls::BoolActionOf(callback));
}

GroundMover::Vector3 GroundMover::MoveStep(const Vector3& position)
{
    const Vector3 d{moveTarget.x - position.x, 0.0f, moveTarget.z - position.z};
    const float length = groundmover_detail::Length(d);
    const float step = WorldCalls::UnscaledDeltaTime() * moveSpeed;
    const Vector3 s = length > 1e-5f ? Vector3{d.x / length * step, 0.0f, d.z / length * step} : Vector3{0, 0, 0};
    Vector3 next;
    // A remaining distance too short to normalise counts as arrived (its zero step would
    // otherwise never reach it and the move would never complete).
    if (length <= 1e-5f || groundmover_detail::Length(s) >= length)
    {
        next = moveTarget;
        moving = false;
        if (moveDone)
        {
            std::function<void(bool)> done = moveDone;
            done(true);
        }
    }
    else
        next = Vector3{position.x + s.x, position.y + s.y, position.z + s.z};
    const Vector3 g = SnapToGround(next);
    return Vector3{g.x + groundOffset.x, g.y + groundOffset.y, g.z + groundOffset.z};
}

GroundMover::Quaternion GroundMover::TurnStep(const Quaternion& rotation)
{
    const Quaternion r = WorldCalls::Slerp(rotation, turnTarget, WorldCalls::UnscaledDeltaTime() * turnSpeed);
    const float dot = std::fabs(r.x * turnTarget.x + r.y * turnTarget.y + r.z * turnTarget.z + r.w * turnTarget.w);
    const float angle = std::acos(dot > 1.0f ? 1.0f : dot) * 2.0f * 57.29578f;
    if (angle < 0.01f)
    {
        turning = false;
        if (turnDone)
        {
            std::function<void(bool)> done = turnDone;
            done(true);
        }
        return turnTarget;
    }
    return r;
}

void GroundMover::Update()
{
    if (!moving && !turning)
        return;
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    if (moving && turning)
    {
        const Vector3 p = MoveStep(t->get_position());
        const Quaternion q = TurnStep(t->get_rotation());
        WorldCalls::SetPositionAndRotation(t.Get(), p, q);
    }
    else if (moving)
        t->set_position(MoveStep(t->get_position()));
    else
        t->set_rotation(TurnStep(t->get_rotation()));
}

void RegisterGroundMoverClasses(managed::Image& image)
{
    if (GroundMover::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<GroundMover>(image, gamenames::kGameNamespace, "GroundMover")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Update", &GroundMover::Update);
}
} // namespace VelmoraGame
