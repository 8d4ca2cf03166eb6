#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>
#include <cmath>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace particlecollisions2dtests
{
namespace s = physics2dtestsupport;

struct Particle
{
    Vector2f start;
    Vector2f end;
    float radius = 0.1f;
    float z = 0.0f;
};

// Packs particles four to a block; the last block's spare lanes are padding (index = count).
std::vector<ParticleSweepBlock> Pack(const std::vector<Particle>& particles)
{
    std::vector<ParticleSweepBlock> blocks((particles.size() + 3) / 4);
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        ParticleSweepBlock& block = blocks[b];
        for (int lane = 0; lane < 4; ++lane)
        {
            const size_t i = b * 4 + size_t(lane);
            const Particle p = i < particles.size() ? particles[i] : particles.back();
            block.index[lane] = int32_t(i < particles.size() ? i : particles.size());
            block.startX[lane] = p.start.x;
            block.startY[lane] = p.start.y;
            block.startZ[lane] = p.z;
            block.endX[lane] = p.end.x;
            block.endY[lane] = p.end.y;
            block.endZ[lane] = p.z;
            block.radius[lane] = p.radius;
        }
    }
    return blocks;
}

ParticleCollisionParameters Parameters(int maxShapes = 16)
{
    ParticleCollisionParameters p{};
    p.layerMask = -1;
    p.maxCandidates = maxShapes;
    p.colliderForce = 0.0f;
    return p;
}

class ParticleCollisions2D : public ::testing::Test
{
protected:
    void SetUp() override { s::Settings().m_QueriesHitTriggers = true; }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        s::Step(1);
        s::Settings().Reset();
        s::Settings().PostLoad(0);
    }
    BoxCollider2D* Box(const char* name, const Vector3f& at, const Vector2f& size)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        BoxCollider2D* box = s::Add<BoxCollider2D>(*go);
        box->SetSize(size);
        return box;
    }
    void Find(const std::vector<Particle>& particles, const ParticleCollisionParameters& parameters,
              float dt = 0.02f)
    {
        collisions.clear();
        forces.clear();
        std::vector<ParticleSweepBlock> blocks = Pack(particles);
        const float step[4] = {dt, 0.0f, 0.0f, 0.0f};
        GetIPhysics2D()->FindParticleCollisions(step, blocks.data(), int(blocks.size()), int(particles.size()),
                                                parameters, &collisions, &forces);
    }
    std::vector<GameObject*> made;
    dynamic_array<ParticleWorldCollision> collisions{kMemTempAlloc};
    dynamic_array<ParticleForceRecord2D> forces{kMemTempAlloc};
};

// A stream falling onto a box: each particle collides on the top face, its position moved to the
// surface, with the normal up; reflecting its motion about the normal sends it back up.
TEST_F(ParticleCollisions2D, AParticleStreamBouncesOffABox)
{
    BoxCollider2D* floor = Box("Floor", Vector3f(0.0f, -0.5f, 0.0f), Vector2f(10.0f, 1.0f));
    std::vector<Particle> stream;
    for (int i = 0; i < 7; ++i)
        stream.push_back({Vector2f(-3.0f + float(i), 0.5f), Vector2f(-2.8f + float(i), -0.5f), 0.1f, 2.0f});
    stream.push_back({Vector2f(0.0f, 3.0f), Vector2f(0.0f, 2.0f), 0.1f}); // stays clear of the floor
    Find(stream, Parameters());
    ASSERT_EQ(collisions.size(), 7u);
    for (size_t i = 0; i < collisions.size(); ++i)
    {
        const ParticleWorldCollision& c = collisions[i];
        EXPECT_EQ(c.particleIndex, int32_t(i));
        EXPECT_NEAR(c.normal[0], 0.0f, 1e-4f);
        EXPECT_NEAR(c.normal[1], 1.0f, 1e-4f);
        // The centre at impact stands one radius (and the polygon skin) above the face.
        EXPECT_NEAR(c.point[1], 0.1f, 0.03f);
        EXPECT_EQ(c.point[2], 2.0f);
        EXPECT_EQ(c.start[2], 2.0f);
        EXPECT_NEAR(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1], 1.0f, 1e-5f);
        EXPECT_EQ(c.colliderInstanceID, floor->GetInstanceID());
        EXPECT_EQ(c.bodyOrColliderInstanceID, floor->GetInstanceID()) << "no body: the collider's id";
        const float vn = c.direction[0] * c.normal[0] + c.direction[1] * c.normal[1];
        EXPECT_GT(c.direction[1] - 2.0f * vn * c.normal[1], 0.9f) << "reflected upwards";
    }
    EXPECT_TRUE(forces.empty()) << "a static collider takes no force";

    // No shapes allowed: nothing at all.
    Find(stream, Parameters(0));
    EXPECT_TRUE(collisions.empty());
}

TEST_F(ParticleCollisions2D, TheEarlierImpactWinsAndTinyParticlesNeverCollide)
{
    Box("Near", Vector3f(2.0f, 0.0f, 0.0f), Vector2f(0.5f, 4.0f));
    BoxCollider2D* far = Box("Far", Vector3f(4.0f, 0.0f, 0.0f), Vector2f(0.5f, 4.0f));
    Find({{Vector2f(0.0f, 0.0f), Vector2f(6.0f, 0.0f), 0.1f}}, Parameters());
    ASSERT_EQ(collisions.size(), 1u);
    EXPECT_NEAR(collisions[0].point[0], 2.0f - 0.25f - 0.1f, 0.03f);
    EXPECT_NEAR(collisions[0].normal[0], -1.0f, 1e-4f);
    // From the other side the far box is met first.
    Find({{Vector2f(6.0f, 0.0f), Vector2f(0.0f, 0.0f), 0.1f}}, Parameters());
    ASSERT_EQ(collisions.size(), 1u);
    EXPECT_EQ(collisions[0].colliderInstanceID, far->GetInstanceID());
    Find({{Vector2f(0.0f, 0.0f), Vector2f(6.0f, 0.0f), 0.0001f}}, Parameters());
    EXPECT_TRUE(collisions.empty());
}

// Resting inside a box without moving: collides at its start, pushed out by at most the
// maximum correction, with no direction.
TEST_F(ParticleCollisions2D, AParticleRestingInsideIsPushedOutALittle)
{
    Box("Block", Vector3f(0.0f, 0.0f, 0.0f), Vector2f(2.0f, 2.0f));
    Find({{Vector2f(0.0f, 0.9f), Vector2f(0.0f, 0.9f), 0.2f}}, Parameters());
    ASSERT_EQ(collisions.size(), 1u);
    const ParticleWorldCollision& c = collisions[0];
    EXPECT_EQ(c.direction[0], 0.0f);
    EXPECT_EQ(c.direction[1], 0.0f);
    EXPECT_NEAR(c.normal[1], 1.0f, 1e-4f);
    EXPECT_GT(c.point[1], 0.9f);
    EXPECT_LE(c.point[1], 0.9f + s::Settings().m_MaxLinearCorrection + 1e-5f);
}

// Dynamic bodies and triggers by their switches; forces with their multipliers.
TEST_F(ParticleCollisions2D, DynamicBodiesTriggersAndForces)
{
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    BoxCollider2D* crate = Box("Crate", Vector3f(0.0f, 0.0f, 0.0f), Vector2f(2.0f, 2.0f));
    Rigidbody2D* body = s::Add<Rigidbody2D>(crate->GetGameObject());
    const std::vector<Particle> down = {{Vector2f(0.5f, 2.0f), Vector2f(0.5f, 0.0f), 0.1f}};
    Find(down, Parameters());
    EXPECT_TRUE(collisions.empty()) << "dynamic bodies only when asked";

    ParticleCollisionParameters p = Parameters();
    p.collideWithDynamic = 1;
    p.colliderForce = 3.0f;
    Find(down, p);
    ASSERT_EQ(collisions.size(), 1u);
    EXPECT_EQ(collisions[0].bodyOrColliderInstanceID, body->GetInstanceID());
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_NEAR(forces[0].force[1], -3.0f, 1e-5f);
    EXPECT_NEAR(forces[0].point[1], 1.0f, 0.03f) << "the particle's edge at impact";
    EXPECT_EQ(forces[0].body, body);

    // All multipliers: speed 100 (2 units in 0.02 s), size pi r^2, head-on angle 1.
    p.forceByAngle = p.forceBySpeed = p.forceBySize = 1;
    Find(down, p);
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_NEAR(forces[0].force[1], -3.0f * 100.0f * 3.1415927f * 0.01f, 1e-3f);
    // Moving along the face: the angle factor is 0.
    Find({{Vector2f(-0.5f, 1.08f), Vector2f(0.5f, 1.08f), 0.1f}}, p);
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_EQ(forces[0].force[0], 0.0f);
    EXPECT_EQ(forces[0].force[1], 0.0f);

    // The collected force moves the body once applied and stepped.
    p.forceByAngle = p.forceBySpeed = p.forceBySize = 0;
    p.colliderForce = 50.0f;
    Find(down, p);
    GetIPhysics2D()->ApplyParticleForces(forces.data(), forces.size());
    s::Step(1);
    EXPECT_LT(body->GetBody()->GetLinearVelocity().y, -0.5f);
    // A kinematic body takes no force record.
    body->SetBodyType(kRigidbodyKinematic);
    Find(down, p);
    EXPECT_EQ(collisions.size(), 1u);
    EXPECT_TRUE(forces.empty());

    // Triggers follow the settings' switch.
    BoxCollider2D* zone = Box("Zone", Vector3f(10.0f, 0.0f, 0.0f), Vector2f(2.0f, 2.0f));
    zone->SetIsTrigger(true);
    const std::vector<Particle> intoZone = {{Vector2f(10.0f, 3.0f), Vector2f(10.0f, 0.0f), 0.1f}};
    Find(intoZone, Parameters());
    EXPECT_EQ(collisions.size(), 1u);
    s::Settings().m_QueriesHitTriggers = false;
    Find(intoZone, Parameters());
    EXPECT_TRUE(collisions.empty());
    GetPhysicsManager2DPtr()->GetWorld()->SetGravity(b2Vec2(0.0f, -9.81f));
}

TEST_F(ParticleCollisions2D, TriggerTestsMarkLanesThatStartInsideOrCross)
{
    BoxCollider2D* zone = Box("Zone", Vector3f(0.0f, 0.0f, 0.0f), Vector2f(2.0f, 2.0f));
    zone->SetIsTrigger(true);
    ParticleTestBlock block{};
    const float sx[4] = {0.0f, -5.0f, -5.0f, 3.0f};
    const float sy[4] = {0.0f, 0.0f, 5.0f, 3.0f};
    const float ex[4] = {0.1f, 5.0f, 5.0f, 3.0f};
    const float ey[4] = {0.0f, 0.0f, 5.0f, 3.0f};
    for (int i = 0; i < 4; ++i)
    {
        block.startX[i] = sx[i];
        block.startY[i] = sy[i];
        block.endX[i] = ex[i];
        block.endY[i] = ey[i];
    }
    block.result[3] = 1; // set flags are never cleared
    Collider2D* colliders[] = {zone};
    GetIPhysics2D()->TestParticleTriggers(&block, 1, colliders, 1);
    EXPECT_EQ(block.result[0], 1) << "starts inside";
    EXPECT_EQ(block.result[1], 1) << "crosses";
    EXPECT_EQ(block.result[2], 0) << "passes by";
    EXPECT_EQ(block.result[3], 1);
}
} // namespace particlecollisions2dtests
