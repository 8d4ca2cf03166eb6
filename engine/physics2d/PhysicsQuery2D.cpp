#include "engine/physics2d/PhysicsQuery2D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <box2d/b2_body.h>
#include <box2d/b2_broad_phase.h>
#include <box2d/b2_contact_manager.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>
#include "engine/core/threads/Thread.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/box2d/CapsuleShape2D.h"

const float kQueryNormalAngleCeiling2D = 359.9999f;

namespace
{
const float kFloatMax2DQuery = 3.4028235e38f;
const float kInfiniteQueryDistance2D = 100000.0f;

bool QueriesHitTriggers2D()
{
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    return settings != nullptr && settings->m_QueriesHitTriggers;
}

bool QueriesStartInColliders2D()
{
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    return settings != nullptr && settings->m_QueriesStartInColliders;
}

b2World* QueryWorld2D()
{
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

float ColliderDepth2D(const Collider2D& collider)
{
    GameObject* go = collider.GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    return transform != nullptr ? transform->GetPosition().z : 0.0f;
}

bool IsOutside2D(float value, float minimum, float maximum)
{
    return value > maximum || value < minimum;
}

// The checks every query makes of a fixture before its shape test: sensors, layer, depth.
bool PassesFixtureFilter2D(const ContactFilter2D& filter, const b2Fixture& fixture, const Collider2D& collider)
{
    if (fixture.IsSensor() && !(filter.includeTriggers && QueriesHitTriggers2D()))
        return false;
    GameObject* go = collider.GetGameObjectPtr();
    if (filter.filterByLayer)
    {
        if (go == nullptr || (filter.layerMask & go->GetLayerMask()) == 0)
            return false;
    }
    if (filter.filterByDepth)
    {
        const bool outside = IsOutside2D(ColliderDepth2D(collider), filter.minDepth, filter.maxDepth);
        if (outside != bool(filter.outsideDepth))
            return false;
    }
    return true;
}

bool IsCapsuleFixture2D(const b2Fixture& fixture)
{
    // Only a two-corner polygon can be a capsule: other shapes skip the record lookup.
    const b2Shape* shape = fixture.GetShape();
    if (shape->GetType() != b2Shape::e_polygon || static_cast<const b2PolygonShape*>(shape)->m_count != 2)
        return false;
    const Fixture2DRecord* record = RecordOfFixture(&fixture);
    return record != nullptr && record->capsule;
}

bool ShapeContains2D(const b2Fixture& fixture, const b2Vec2& point)
{
    const b2Transform& xf = fixture.GetBody()->GetTransform();
    if (IsCapsuleFixture2D(fixture))
        return capsule2d::TestPoint(*static_cast<const b2PolygonShape*>(fixture.GetShape()), xf, point);
    return fixture.GetShape()->TestPoint(xf, point);
}

bool ShapeRayCast2D(const b2Fixture& fixture, int32 childIndex, const b2RayCastInput& input, b2RayCastOutput& output)
{
    const b2Transform& xf = fixture.GetBody()->GetTransform();
    if (IsCapsuleFixture2D(fixture))
        return capsule2d::RayCast(*static_cast<const b2PolygonShape*>(fixture.GetShape()), &output, input, xf);
    return fixture.GetShape()->RayCast(&output, input, xf, childIndex);
}

// The point query: every collider one of whose fixtures contains the point.
class OverlapPointQuery2D
{
public:
    OverlapPointQuery2D(const b2BroadPhase& broadPhase, const ContactFilter2D& filter, const b2Vec2& point,
                        dynamic_array<Collider2D*>& results)
        : m_BroadPhase(broadPhase), m_Filter(filter), m_Point(point), m_Results(results)
    {
    }
    void Run()
    {
        b2AABB box;
        box.lowerBound = m_Point;
        box.upperBound = m_Point;
        m_BroadPhase.Query(this, box);
    }
    bool QueryCallback(int32 proxyId)
    {
        const b2FixtureProxy* proxy = static_cast<const b2FixtureProxy*>(m_BroadPhase.GetUserData(proxyId));
        const b2Fixture* fixture = proxy->fixture;
        Collider2D* collider = ColliderOfFixture(fixture);
        if (collider == nullptr || !PassesFixtureFilter2D(m_Filter, *fixture, *collider))
            return true;
        if (std::find(m_Results.begin(), m_Results.end(), collider) != m_Results.end())
            return true;
        if (ShapeContains2D(*fixture, m_Point))
            m_Results.push_back(collider);
        return true;
    }

private:
    const b2BroadPhase& m_BroadPhase;
    const ContactFilter2D& m_Filter;
    b2Vec2 m_Point;
    dynamic_array<Collider2D*>& m_Results;
};

// A working list kept between the main thread's queries, so that a query allocates only when
// it meets more hits than any before it. Other threads, and a query made while the list is
// lent out, use a temporary list of their own.
template <typename T>
class ScratchList2D
{
public:
    explicit ScratchList2D(dynamic_array<T>& kept, bool& lent) : m_Own(kMemTempAlloc), m_Lent(lent)
    {
        m_Borrowed = !lent && CurrentThreadIsMainThread();
        if (m_Borrowed)
        {
            lent = true;
            kept.clear();
            m_List = &kept;
        }
        else
            m_List = &m_Own;
    }
    ~ScratchList2D()
    {
        if (m_Borrowed)
        {
            m_List->clear();
            m_Lent = false;
        }
    }
    ScratchList2D(const ScratchList2D&) = delete;
    ScratchList2D& operator=(const ScratchList2D&) = delete;
    dynamic_array<T>& Get() { return *m_List; }

private:
    dynamic_array<T> m_Own;
    dynamic_array<T>* m_List;
    bool& m_Lent;
    bool m_Borrowed = false;
};

dynamic_array<RaycastHit2D>& KeptRaycastHits2D(bool*& lent)
{
    static dynamic_array<RaycastHit2D> hits(kMemPhysics2D);
    static bool hitsLent = false;
    lent = &hitsLent;
    return hits;
}

dynamic_array<Collider2D*>& KeptInsideColliders2D(bool*& lent)
{
    static dynamic_array<Collider2D*> colliders(kMemPhysics2D);
    static bool collidersLent = false;
    lent = &collidersLent;
    return colliders;
}

// The segment query: one hit per collider, the nearest crossing.
class Raycast2DQuery
{
public:
    Raycast2DQuery(const b2BroadPhase& broadPhase, const ContactFilter2D& filter, const Vector2f& start,
                   const Vector2f& end, dynamic_array<RaycastHit2D>& results)
        : m_BroadPhase(broadPhase), m_Filter(filter), m_Start(start), m_End(end), m_Results(results)
    {
    }

    float RayCastCallback(const b2RayCastInput& input, int32 proxyId)
    {
        const b2FixtureProxy* proxy = static_cast<const b2FixtureProxy*>(m_BroadPhase.GetUserData(proxyId));
        const b2Fixture* fixture = proxy->fixture;
        Collider2D* collider = ColliderOfFixture(fixture);
        if (collider == nullptr || !PassesFixtureFilter2D(m_Filter, *fixture, *collider))
            return input.maxFraction;
        b2RayCastOutput output;
        if (!ShapeRayCast2D(*fixture, proxy->childIndex, input, output))
            return input.maxFraction;
        if (m_Filter.filterByNormalAngle)
        {
            float angle = std::atan2(output.normal.y, output.normal.x) * 57.29578f;
            angle = angle - kQueryNormalAngleCeiling2D * std::floor(angle / kQueryNormalAngleCeiling2D);
            const bool outside = IsOutside2D(angle, m_Filter.minNormalAngle, m_Filter.maxNormalAngle);
            if (outside != bool(m_Filter.outsideNormalAngle))
                return input.maxFraction;
        }
        RaycastHit2D hit;
        const float fraction = output.fraction;
        hit.point = m_Start + (m_End - m_Start) * fraction;
        hit.centroid = hit.point;
        hit.normal = Vector2f(output.normal.x, output.normal.y);
        hit.fraction = fraction;
        hit.distance = fraction > 0.0f ? Magnitude(hit.point - m_Start) : 0.0f;
        hit.collider = collider;
        for (RaycastHit2D& existing : m_Results)
        {
            if (existing.collider == collider)
            {
                if (fraction < existing.fraction)
                    existing = hit;
                return input.maxFraction;
            }
        }
        m_Results.push_back(hit);
        // Go on without clipping the ray: every collider along it is wanted.
        return input.maxFraction;
    }

    int Run(bool startInside)
    {
        if (startInside || QueriesStartInColliders2D())
        {
            bool* lent = nullptr;
            dynamic_array<Collider2D*>& kept = KeptInsideColliders2D(lent);
            ScratchList2D<Collider2D*> scratch(kept, *lent);
            dynamic_array<Collider2D*>& inside = scratch.Get();
            Physics2DOverlapPoint(m_Start, m_Filter, inside);
            Vector2f normal = m_Start - m_End;
            const float length = Magnitude(normal);
            normal = length > 0.0f ? normal / length : Vector2f(0.0f, 0.0f);
            for (Collider2D* collider : inside)
            {
                RaycastHit2D hit;
                hit.point = m_Start;
                hit.centroid = m_Start;
                hit.normal = normal;
                hit.collider = collider;
                m_Results.push_back(hit);
            }
        }
        if (SqrMagnitude(m_End - m_Start) > 1.4210855e-14f)
        {
            b2RayCastInput input;
            input.p1.Set(m_Start.x, m_Start.y);
            input.p2.Set(m_End.x, m_End.y);
            input.maxFraction = 1.0f;
            m_BroadPhase.RayCast(this, input);
            // Ties have no defined order; the lists are short, so the in-place sort stays cheap.
            std::sort(m_Results.begin(), m_Results.end(),
                      [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.fraction < b.fraction; });
        }
        return int(m_Results.size());
    }

private:
    const b2BroadPhase& m_BroadPhase;
    const ContactFilter2D& m_Filter;
    Vector2f m_Start;
    Vector2f m_End;
    dynamic_array<RaycastHit2D>& m_Results;
};

int RunRaycast2D(const ContactFilter2D& filter, const Vector2f& start, const Vector2f& end, bool startInside,
                 dynamic_array<RaycastHit2D>& results)
{
    b2World* world = QueryWorld2D();
    if (world == nullptr)
        return 0;
    ContactFilter2D normalised = filter;
    normalised.Normalise();
    Raycast2DQuery query(world->GetContactManager().m_broadPhase, normalised, start, end, results);
    return query.Run(startInside);
}

bool IsFiniteQueryPoint2D(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The segment end of a raycast and whether the distance was positive infinity.
Vector2f RaycastEnd2D(const Vector2f& origin, Vector2f& direction, float distance, bool& infinite)
{
    direction = ScaledIntoFloatRange(direction); // a long direction keeps its way
    const float length = Magnitude(direction);
    if (length > 0.0f)
        direction = direction / length;
    infinite = distance == std::numeric_limits<float>::infinity();
    const float queryDistance = infinite ? kInfiniteQueryDistance2D : distance;
    Vector2f end = origin + direction * queryDistance;
    const float span = Magnitude(end - origin);
    if (!std::isfinite(span))
        end = origin + direction * kInfiniteQueryDistance2D;
    return end;
}
} // namespace

void ContactFilter2D::Normalise()
{
    if (std::isinf(minDepth))
        minDepth = -kFloatMax2DQuery;
    if (std::isinf(maxDepth))
        maxDepth = kFloatMax2DQuery;
    if (minDepth > maxDepth)
        std::swap(minDepth, maxDepth);

    if (!std::isfinite(minNormalAngle) || minNormalAngle < 0.0f)
        minNormalAngle = 0.0f;
    else
        minNormalAngle = std::min(minNormalAngle, kQueryNormalAngleCeiling2D);
    if (!std::isfinite(maxNormalAngle))
        maxNormalAngle = kQueryNormalAngleCeiling2D;
    else if (maxNormalAngle < 0.0f)
        maxNormalAngle = 0.0f;
    else
        maxNormalAngle = std::min(maxNormalAngle, kQueryNormalAngleCeiling2D);
    if (minNormalAngle > maxNormalAngle)
        std::swap(minNormalAngle, maxNormalAngle);
}

int Physics2DOverlapPoint(const Vector2f& point, const ContactFilter2D& filter, dynamic_array<Collider2D*>& results)
{
    b2World* world = QueryWorld2D();
    if (world == nullptr || !IsFiniteQueryPoint2D(point))
        return int(results.size());
    ContactFilter2D normalised = filter;
    normalised.Normalise();
    OverlapPointQuery2D query(world->GetContactManager().m_broadPhase, normalised, b2Vec2(point.x, point.y), results);
    query.Run();
    // One collider or none is in order already (the sort would still ask for its buffer).
    if (results.size() > 1)
        std::stable_sort(results.begin(), results.end(), [](const Collider2D* a, const Collider2D* b) {
            return ColliderDepth2D(*a) < ColliderDepth2D(*b);
        });
    return int(results.size());
}

int Physics2DRaycastAll(const Vector2f& origin, const Vector2f& directionIn, float distance,
                        const ContactFilter2D& filter, dynamic_array<RaycastHit2D>& results)
{
    Vector2f direction = directionIn;
    bool infinite = false;
    const Vector2f end = RaycastEnd2D(origin, direction, distance, infinite);
    const int count = RunRaycast2D(filter, origin, end, false, results);
    if (infinite)
        for (RaycastHit2D& hit : results)
            hit.fraction *= kInfiniteQueryDistance2D;
    return count;
}

int Physics2DRaycast(const Vector2f& origin, const Vector2f& direction, float distance, const ContactFilter2D& filter,
                     RaycastHit2D* results, int capacity)
{
    if (capacity <= 0 || results == nullptr)
        return 0;
    bool* lent = nullptr;
    dynamic_array<RaycastHit2D>& kept = KeptRaycastHits2D(lent);
    ScratchList2D<RaycastHit2D> scratch(kept, *lent);
    dynamic_array<RaycastHit2D>& hits = scratch.Get();
    const int count = std::min(capacity, Physics2DRaycastAll(origin, direction, distance, filter, hits));
    for (int i = 0; i < count; ++i)
        results[i] = hits[i];
    return count;
}

int Physics2DGetRayIntersection(const Vector3f& origin, const Vector3f& directionIn, float distance,
                                uint32_t layerMask, dynamic_array<RaycastHit2D>& results)
{
    results.clear();
    Vector3f direction = ScaledIntoFloatRange(directionIn); // a long direction keeps its way
    const float length = Magnitude(direction);
    if (length > 0.0f)
        direction = direction / length;
    const bool infinite = distance == std::numeric_limits<float>::infinity();
    const float queryDistance = infinite ? kInfiniteQueryDistance2D : distance;
    const float scale = infinite ? 1.0f : 1.0f / distance;
    const float endDepth = origin.z + queryDistance * direction.z;
    if (!(std::fabs(origin.z - endDepth) > 0.000001f))
        return 0;

    ContactFilter2D filter;
    filter.includeTriggers = QueriesHitTriggers2D() ? 1 : 0;
    filter.filterByLayer = 1;
    filter.layerMask = layerMask;
    filter.filterByDepth = 1;
    filter.minDepth = origin.z;
    filter.maxDepth = endDepth;
    filter.minNormalAngle = 0.0f;
    filter.maxNormalAngle = kQueryNormalAngleCeiling2D;

    const Vector2f start(origin.x, origin.y);
    const Vector2f end = start + Vector2f(direction.x, direction.y) * queryDistance;
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    if (RunRaycast2D(filter, start, end, true, found) == 0)
        return 0;

    const bool towardsPositive = origin.z < endDepth;
    std::stable_sort(found.begin(), found.end(), [towardsPositive](const RaycastHit2D& a, const RaycastHit2D& b) {
        const float za = ColliderDepth2D(*a.collider);
        const float zb = ColliderDepth2D(*b.collider);
        return towardsPositive ? za < zb : za > zb;
    });
    for (RaycastHit2D& hit : found)
    {
        const float z = ColliderDepth2D(*hit.collider);
        // Along the ray to the collider's plane; the plane's facing does not change w.
        if (direction.z == 0.0f)
            continue;
        const float w = (z - origin.z) / direction.z;
        const Vector3f at = origin + direction * w;
        if (!hit.collider->OverlapPoint(Vector2f(at.x, at.y)))
            continue;
        hit.point = Vector2f(at.x, at.y);
        hit.distance = w * scale;
        hit.fraction = w * scale;
        results.push_back(hit);
    }
    return int(results.size());
}

int Physics2DGetRayIntersectionNonAlloc(const Vector3f& origin, const Vector3f& direction, float distance,
                                        uint32_t layerMask, RaycastHit2D* results, int capacity)
{
    if (capacity <= 0 || results == nullptr)
        return 0;
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    const int count = std::min(capacity, Physics2DGetRayIntersection(origin, direction, distance, layerMask, hits));
    for (int i = 0; i < count; ++i)
        results[i] = hits[i];
    return count;
}
