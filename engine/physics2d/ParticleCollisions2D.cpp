// Particles against the 2D world: one broadphase query gathers the candidate fixtures of a whole
// batch, each particle's swept circle is tested against the candidates its swept box meets (four
// particles at a time) by time of impact, and the contact at the impact gives the normal and the
// pushed-out position. Forces on dynamic bodies are collected and applied by the caller's request.
#include <algorithm>
#include <cmath>
#include <box2d/b2_body.h>
#include <box2d/b2_broad_phase.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_contact_manager.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_time_of_impact.h>
#include <box2d/b2_world.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics2d/box2d/CapsuleShape2D.h"

namespace
{
struct FoundFixture2D
{
    b2AABB aabb;
    b2Fixture* fixture;
    int32 childIndex;
    int32 proxyId;
    // Bit n: lane n of the current block overlaps this fixture's box.
    uint32_t laneMask;
};

// The proxy query of one call: every fixture proxy the batch's box meets that may collide.
class FindParticleCollisions
{
public:
    FindParticleCollisions(const b2BroadPhase& broadPhase, const ParticleCollisionParameters& parameters,
                           dynamic_array<FoundFixture2D>& found)
        : m_BroadPhase(broadPhase), m_Parameters(parameters), m_Found(found)
    {
        const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
        m_HitTriggers = settings != nullptr && settings->m_QueriesHitTriggers;
    }

    bool QueryCallback(int32 proxyId)
    {
        b2FixtureProxy* proxy = static_cast<b2FixtureProxy*>(m_BroadPhase.GetUserData(proxyId));
        b2Fixture* fixture = proxy->fixture;
        if (fixture->GetBody()->GetType() == b2_dynamicBody && !m_Parameters.collideWithDynamic)
            return true;
        if (fixture->IsSensor() && !m_HitTriggers)
            return true;
        Collider2D* collider = ColliderOfFixture(fixture);
        GameObject* go = collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
        if (go == nullptr || (uint32_t(m_Parameters.layerMask) & go->GetLayerMask()) == 0)
            return true;
        FoundFixture2D entry;
        entry.aabb = proxy->aabb;
        entry.fixture = fixture;
        entry.childIndex = proxy->childIndex;
        entry.proxyId = proxy->proxyId;
        entry.laneMask = 0;
        m_Found.push_back(entry);
        return int32_t(m_Found.size()) < m_Parameters.maxCandidates;
    }

private:
    const b2BroadPhase& m_BroadPhase;
    const ParticleCollisionParameters& m_Parameters;
    dynamic_array<FoundFixture2D>& m_Found;
    bool m_HitTriggers = false;
};

bool IsCapsuleParticleFixture2D(const b2Fixture& fixture)
{
    const Fixture2DRecord* record = RecordOfFixture(&fixture);
    return record != nullptr && record->capsule;
}

// The manifold of the collider's shape child (A) against the particle's circle (B).
bool CollideWithParticle2D(const b2Fixture& fixture, int32 childIndex, const b2CircleShape& circle,
                           const b2Transform& circleTransform, b2Manifold& manifold, float& shapeRadius)
{
    const b2Transform& xf = fixture.GetBody()->GetTransform();
    const b2Shape* shape = fixture.GetShape();
    shapeRadius = shape->m_radius;
    manifold.pointCount = 0;
    switch (shape->GetType())
    {
    case b2Shape::e_circle:
        b2CollideCircles(&manifold, static_cast<const b2CircleShape*>(shape), xf, &circle, circleTransform);
        break;
    case b2Shape::e_polygon:
        b2CollidePolygonAndCircle(&manifold, static_cast<const b2PolygonShape*>(shape), xf, &circle, circleTransform);
        break;
    case b2Shape::e_edge:
        b2CollideEdgeAndCircle(&manifold, static_cast<const b2EdgeShape*>(shape), xf, &circle, circleTransform);
        break;
    case b2Shape::e_chain:
    {
        b2EdgeShape edge;
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, childIndex);
        b2CollideEdgeAndCircle(&manifold, &edge, xf, &circle, circleTransform);
        shapeRadius = edge.m_radius;
        break;
    }
    default:
        return false;
    }
    return manifold.pointCount > 0;
}

bool LaneOverlaps2D(const b2AABB& box, float x0, float y0, float x1, float y1, float r)
{
    return std::min(x0, x1) - r <= box.upperBound.x && std::max(x0, x1) + r >= box.lowerBound.x &&
           std::min(y0, y1) - r <= box.upperBound.y && std::max(y0, y1) + r >= box.lowerBound.y;
}

bool SegmentTouchesFixture2D(const b2Fixture& fixture, const b2Vec2& start, const b2Vec2& end)
{
    const b2Transform& xf = fixture.GetBody()->GetTransform();
    b2RayCastInput input;
    input.p1 = start;
    input.p2 = end;
    input.maxFraction = 1.0f;
    b2RayCastOutput output;
    if (IsCapsuleParticleFixture2D(fixture))
    {
        const b2PolygonShape& capsule = *static_cast<const b2PolygonShape*>(fixture.GetShape());
        return capsule2d::TestPoint(capsule, xf, start) || capsule2d::RayCast(capsule, &output, input, xf);
    }
    return fixture.GetShape()->TestPoint(xf, start) || fixture.GetShape()->RayCast(&output, input, xf, 0);
}
} // namespace

void PhysicsManager2D::FindParticleCollisions(const float stepValues[4], const ParticleSweepBlock* blocks,
                                              int blockCount, int particleCount,
                                              const ParticleCollisionParameters& parameters, void* outCollisions,
                                              void* outForces)
{
    if (parameters.maxCandidates <= 0 || m_World == nullptr || outCollisions == nullptr || blocks == nullptr ||
        blockCount <= 0)
        return;
    dynamic_array<ParticleWorldCollision>& collisions = *static_cast<dynamic_array<ParticleWorldCollision>*>(outCollisions);
    dynamic_array<ParticleForceRecord2D>* forces = static_cast<dynamic_array<ParticleForceRecord2D>*>(outForces);

    // The batch's box: every lane, padding included, start and end, grown by the largest radius.
    b2AABB box;
    box.lowerBound.Set(0.0f, 0.0f);
    box.upperBound.Set(0.0f, 0.0f);
    float largestRadius = 0.0f;
    bool first = true;
    for (int b = 0; b < blockCount; ++b)
    {
        const ParticleSweepBlock& block = blocks[b];
        for (int lane = 0; lane < 4; ++lane)
        {
            const float xs[2] = {block.startX[lane], block.endX[lane]};
            const float ys[2] = {block.startY[lane], block.endY[lane]};
            for (int k = 0; k < 2; ++k)
            {
                if (first)
                {
                    box.lowerBound.Set(xs[k], ys[k]);
                    box.upperBound.Set(xs[k], ys[k]);
                    first = false;
                }
                box.lowerBound.x = std::min(box.lowerBound.x, xs[k]);
                box.lowerBound.y = std::min(box.lowerBound.y, ys[k]);
                box.upperBound.x = std::max(box.upperBound.x, xs[k]);
                box.upperBound.y = std::max(box.upperBound.y, ys[k]);
            }
            largestRadius = std::max(largestRadius, block.radius[lane]);
        }
    }
    // Non-finite positions would make the tree walk meaningless: nothing is gathered for them.
    if (!box.lowerBound.IsValid() || !box.upperBound.IsValid() || !std::isfinite(largestRadius))
        return;
    box.lowerBound -= b2Vec2(largestRadius, largestRadius);
    box.upperBound += b2Vec2(largestRadius, largestRadius);

    dynamic_array<FoundFixture2D> found(kMemTempAlloc);
    // The query stops at the cap itself; a stored cap must not size an allocation.
    found.reserve(size_t(std::min(parameters.maxCandidates, 256)));
    ::FindParticleCollisions query(m_World->GetContactManager().m_broadPhase, parameters, found);
    m_World->GetContactManager().m_broadPhase.Query(&query, box);
    if (found.empty())
        return;

    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    const float baumgarte = settings != nullptr ? settings->m_BaumgarteScale : 0.2f;
    const float maxCorrection = settings != nullptr ? settings->m_MaxLinearCorrection : 0.2f;
    const float dt = stepValues != nullptr ? stepValues[0] : 0.0f;
    const bool playing = IsPlayMode();

    for (int b = 0; b < blockCount; ++b)
    {
        const ParticleSweepBlock& block = blocks[b];
        const float blockRadius =
            std::max(std::max(block.radius[0], block.radius[1]), std::max(block.radius[2], block.radius[3]));
        uint32_t anyLane = 0;
        for (FoundFixture2D& entry : found)
        {
            entry.laneMask = 0;
            for (int lane = 0; lane < 4; ++lane)
                if (LaneOverlaps2D(entry.aabb, block.startX[lane], block.startY[lane], block.endX[lane],
                                   block.endY[lane], blockRadius))
                    entry.laneMask |= 1u << lane;
            anyLane |= entry.laneMask;
        }
        if (anyLane == 0)
            continue;
        for (int lane = 0; lane < 4; ++lane)
        {
            const float r = block.radius[lane];
            if (block.index[lane] < 0 || block.index[lane] >= particleCount || (anyLane & (1u << lane)) == 0 ||
                !(r > 0.0001f))
                continue;
            const b2Vec2 start(block.startX[lane], block.startY[lane]);
            const b2Vec2 end(block.endX[lane], block.endY[lane]);
            b2CircleShape circle;
            circle.m_radius = r;
            circle.m_p.SetZero();

            const FoundFixture2D* best = nullptr;
            float bestTime = 1.0f;
            for (const FoundFixture2D& entry : found)
            {
                if ((entry.laneMask & (1u << lane)) == 0)
                    continue;
                const b2Body* body = entry.fixture->GetBody();
                b2TOIInput input;
                input.proxyA.Set(&circle, 0);
                input.proxyB.Set(entry.fixture->GetShape(), entry.childIndex);
                input.sweepA.localCenter.SetZero();
                input.sweepA.c0 = start;
                input.sweepA.c = end;
                input.sweepA.a0 = input.sweepA.a = 0.0f;
                input.sweepA.alpha0 = 0.0f;
                input.sweepB.localCenter = body->GetLocalCenter();
                input.sweepB.c0 = input.sweepB.c = body->GetWorldCenter();
                input.sweepB.a0 = input.sweepB.a = body->GetAngle();
                input.sweepB.alpha0 = 0.0f;
                input.tMax = 1.0f;
                b2TOIOutput output;
                b2TimeOfImpact(&output, &input);
                if ((output.state == b2TOIOutput::e_overlapped || output.state == b2TOIOutput::e_touching) &&
                    !(output.t > bestTime))
                {
                    best = &entry;
                    bestTime = output.t;
                }
            }
            if (best == nullptr)
                continue;

            const b2Vec2 impact = start + bestTime * (end - start);
            b2Transform circleTransform;
            circleTransform.Set(impact, 0.0f);
            b2Manifold manifold;
            float shapeRadius = 0.0f;
            b2Vec2 normal(0.0f, 0.0f);
            b2Vec2 corrected = impact;
            if (CollideWithParticle2D(*best->fixture, best->childIndex, circle, circleTransform, manifold, shapeRadius))
            {
                b2WorldManifold world;
                world.Initialize(&manifold, best->fixture->GetBody()->GetTransform(), shapeRadius, circleTransform, r);
                // The collider is shape A: the normal already points from it towards the particle.
                normal = world.normal;
                const float separation = world.separations[0];
                if (separation < 1.1920929e-6f)
                {
                    float c = std::min((separation + 0.005f) * baumgarte, 0.0f);
                    c = std::max(c, -maxCorrection);
                    corrected = impact - c * normal;
                }
            }

            Collider2D* collider = ColliderOfFixture(best->fixture);
            Rigidbody2D* rigidbody = collider != nullptr ? collider->GetAttachedRigidbody(false) : nullptr;
            ParticleWorldCollision record;
            record.particleIndex = block.index[lane];
            record.start[0] = start.x;
            record.start[1] = start.y;
            record.start[2] = block.startZ[lane];
            const b2Vec2 movement = end - start;
            const float length = movement.Length();
            const b2Vec2 direction = length > 1e-5f ? (1.0f / length) * movement : b2Vec2(0.0f, 0.0f);
            record.direction[0] = direction.x;
            record.direction[1] = direction.y;
            record.direction[2] = 0.0f;
            record.normal[0] = normal.x;
            record.normal[1] = normal.y;
            record.normal[2] = 0.0f;
            record.point[0] = corrected.x;
            record.point[1] = corrected.y;
            record.point[2] = block.startZ[lane];
            record.colliderInstanceID = collider != nullptr ? collider->GetInstanceID() : 0;
            record.bodyOrColliderInstanceID = rigidbody != nullptr ? rigidbody->GetInstanceID() : record.colliderInstanceID;
            collisions.push_back(record);

            if (forces == nullptr || rigidbody == nullptr || !playing || rigidbody->GetBodyType() != kRigidbodyDynamic ||
                !(parameters.colliderForce > 0.0f))
                continue;
            const b2Vec2 velocity = dt > 0.0f ? (1.0f / dt) * movement : b2Vec2(0.0f, 0.0f);
            const float speed = velocity.Length();
            const b2Vec2 d = speed > 0.0f ? (1.0f / speed) * velocity : b2Vec2(0.0f, 0.0f);
            float magnitude = parameters.colliderForce;
            if (parameters.forceByAngle)
                magnitude *= std::max(0.0f, -b2Dot(d, normal));
            if (parameters.forceBySpeed)
                magnitude *= speed;
            if (parameters.forceBySize)
                magnitude *= 3.1415927f * r * r;
            ParticleForceRecord2D force;
            force.force[0] = d.x * magnitude;
            force.force[1] = d.y * magnitude;
            force.force[2] = 0.0f;
            const b2Vec2 point = impact - r * normal;
            force.point[0] = point.x;
            force.point[1] = point.y;
            force.point[2] = 0.0f;
            force.body = rigidbody;
            force.bodyInstanceID = rigidbody != nullptr ? rigidbody->GetInstanceID() : 0;
            forces->push_back(force);
        }
    }
}

void PhysicsManager2D::TestParticleTriggers(ParticleTestBlock* blocks, int blockCount, Collider2D* const* colliders,
                                            int colliderCount)
{
    if (blocks == nullptr || colliders == nullptr)
        return;
    for (int b = 0; b < blockCount; ++b)
    {
        ParticleTestBlock& block = blocks[b];
        for (int lane = 0; lane < 4; ++lane)
        {
            const b2Vec2 start(block.startX[lane], block.startY[lane]);
            const b2Vec2 end(block.endX[lane], block.endY[lane]);
            if (!start.IsValid() || !end.IsValid())
                continue;
            for (int c = 0; c < colliderCount; ++c)
            {
                const Collider2D* collider = colliders[c];
                if (collider == nullptr)
                    continue;
                const dynamic_array<b2Fixture*>& fixtures = collider->GetFixtures();
                for (const b2Fixture* fixture : fixtures)
                {
                    if (SegmentTouchesFixture2D(*fixture, start, end))
                    {
                        block.result[lane] = 1;
                        break;
                    }
                }
            }
        }
    }
}

void PhysicsManager2D::ApplyParticleForces(const ParticleForceRecord2D* forces, size_t count)
{
    if (forces == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
    {
        const ParticleForceRecord2D& record = forces[i];
        if (record.body == nullptr ||
            FindObjectInInstanceIDMap(record.bodyInstanceID) != static_cast<Object*>(static_cast<Component*>(record.body)))
            continue;
        b2Body* body = record.body->GetBody();
        if (body == nullptr || body->GetType() != b2_dynamicBody)
            continue;
        body->ApplyForce(b2Vec2(record.force[0], record.force[1]), b2Vec2(record.point[0], record.point[1]), true);
    }
}
