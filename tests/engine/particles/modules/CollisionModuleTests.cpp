#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/containers/CollisionCellCache.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/modules/ParticleCollisionServices.h"
#include "engine/particles/modules/ParticleModuleBindings.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace collisionmoduletests
{
struct Made
{
    GameObject* go;
    ParticleSystem* system;
};

GameObject* MakeObject(const char* name, const Vector3f& at)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(at);
    return go;
}

// Particles of size 1 and lifetime 1 s at the given positions and velocities.
void Fill(ParticleBuffer& b, const std::vector<Vector3f>& positions, const std::vector<Vector3f>& velocities,
          float agePercent = 10.0f)
{
    const size_t n = positions.size();
    b.Reserve(n);
    b.SetCount(n);
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f v = i < velocities.size() ? velocities[i] : Vector3f(0, 0, 0);
        b.position[0][i] = positions[i].x, b.position[1][i] = positions[i].y, b.position[2][i] = positions[i].z;
        b.velocity[0][i] = v.x, b.velocity[1][i] = v.y, b.velocity[2][i] = v.z;
        for (int a = 0; a < 3; ++a)
            b.animatedVelocity[a][i] = 0.0f;
        b.startSize[0][i] = 1.0f;
        b.lifetimePercent[i] = agePercent;
        b.invStartLifetime[i] = 1.0f;
        b.randomSeed[i] = uint32_t(i + 1);
    }
}

Vector3f Position(const ParticleBuffer& b, size_t i)
{
    return Vector3f(b.position[0][i], b.position[1][i], b.position[2][i]);
}
Vector3f Velocity(const ParticleBuffer& b, size_t i)
{
    return Vector3f(b.velocity[0][i], b.velocity[1][i], b.velocity[2][i]);
}

// A world query that records the windows it is asked for and answers every segment crossing
// y = 0 with the ground (collider 77 on body 78).
class GroundRaycast : public IRaycast
{
public:
    void SweepParticlesAgainstWorld(const float stepValues[4], const ParticleSweepBlock* blocks, int blockCount,
                                    int particleCount, const ParticleCollisionParameters& parameters,
                                    void* outCollisions, void*) override
    {
        lastSettings = parameters;
        std::vector<int> indices;
        auto& hits = *static_cast<dynamic_array<ParticleWorldCollision>*>(outCollisions);
        for (int g = 0; g < blockCount; ++g)
            for (int lane = 0; lane < 4; ++lane)
            {
                const ParticleSweepBlock& b = blocks[g];
                if (b.index[lane] >= particleCount)
                    continue;
                indices.push_back(b.index[lane]);
                if (parameters.maxCandidates <= 0)
                    continue;
                const float r = b.radius[lane];
                if (b.startY[lane] >= r && b.endY[lane] < r)
                {
                    ParticleWorldCollision h{};
                    h.particleIndex = b.index[lane];
                    h.start[0] = b.startX[lane], h.start[1] = b.startY[lane], h.start[2] = b.startZ[lane];
                    const Vector3f d(b.endX[lane] - b.startX[lane], b.endY[lane] - b.startY[lane],
                                     b.endZ[lane] - b.startZ[lane]);
                    const Vector3f u = d / Magnitude(d);
                    h.direction[0] = u.x, h.direction[1] = u.y, h.direction[2] = u.z;
                    h.normal[1] = 1.0f;
                    const float f = (b.startY[lane] - r) / (b.startY[lane] - b.endY[lane]);
                    h.point[0] = b.startX[lane] + d.x * f, h.point[1] = r, h.point[2] = b.startZ[lane] + d.z * f;
                    h.colliderInstanceID = 77;
                    h.bodyOrColliderInstanceID = 78;
                    hits.push_back(h);
                }
            }
        windows.push_back(indices);
        (void)stepValues;
    }
    void ApplyParticleCollisionForces(const ParticleForceRecord*, size_t) override {}
    void TestParticlesAgainstColliders(ParticleTestBlock*, int, Collider* const*, int) override {}
    bool Raycast(const float*, const float*, uint32_t, int, RaycastHit&, float) override { return false; }
    void RaycastAll(const float*, const float*, uint32_t, int, void*, float) override {}
    GameObject* GetHitGameObject(const RaycastHit&) override { return nullptr; }

    std::vector<std::vector<int>> windows;
    ParticleCollisionParameters lastSettings{};
};

class CollisionModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No run resets: the module's random state stays as built (seed-0) unless a test seeds it.
        GetParticleSystemHooks() = ParticleSystemHooks();
        GetParticleModuleServices() = ParticleModuleServices();
        InstallParticleSimulationHooks();
        InstallParticleCollisionServices();
        made = MakeSystem("Sparks");
        system = made.system;
        system->GetSettings().moveWithTransform = 1;
        CollisionModule& c = Collision();
        c.enabled = true;
        previousRaycast = GetIRaycast();
    }
    void TearDown() override
    {
        SetIRaycast(previousRaycast);
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        GetParticleModuleServices() = ParticleModuleServices();
        GetParticleSystemHooks() = ParticleSystemHooks();
    }
    Made MakeSystem(const char* name)
    {
        GameObject* go = MakeObject(name, Vector3f(0, 0, 0));
        objects.push_back(go);
        ParticleSystem* s = static_cast<ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        s->Reset();
        go->AddComponentInternal(s);
        s->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return {go, s};
    }
    Transform* Plane(const Vector3f& at, const Quaternionf& rotation = Quaternionf(0, 0, 0, 1))
    {
        GameObject* go = MakeObject("Plane", at);
        objects.push_back(go);
        go->QueryTransform()->SetRotation(rotation);
        return go->QueryTransform();
    }
    CollisionModule& Collision() { return system->GetModules().collision; }
    ParticleBuffer& Particles() { return system->GetParticles(); }
    // One collision step of length h (main-thread preparation, the update's plane transform).
    void Step(float h = 0.05f)
    {
        ParticleUpdateContext context(*system);
        Collision().PrepareStep(context);
        Collision().TransformPlanesToSimulationSpace(context);
        const float steps[4] = {h, h, h, h};
        Collision().Update(context, Particles(), 0, steps);
        CollisionModule::ReleasePlanes(context);
    }
    Made made{};
    ParticleSystem* system = nullptr;
    std::vector<GameObject*> objects;
    IRaycast* previousRaycast = nullptr;
};

// A collision module of version 1 or 2 as stored.
struct OldCollision
{
    int32_t version = 1;
    int32_t type = 0;
    int32_t collisionMode = 0;
    bool hasBounce = true;
    float bounce = 0.5f;
    float radiusScale = 0.7f;
    static const char* GetTypeString() { return "CollisionModule"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(type, "type");
        transfer.Transfer(collisionMode, "collisionMode");
        if (version <= 1 && hasBounce)
            transfer.Transfer(bounce, "bounce");
        transfer.Transfer(radiusScale, "radiusScale");
    }
};

void ReadOld(OldCollision& old, CollisionModule& module)
{
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(old);
    EXPECT_TRUE(ReadWithTree(stored, buffer, module));
    module.CheckConsistency();
}
} // namespace collisionmoduletests

using ParticleCollisionStep = collisionmoduletests::CollisionModuleTest;

// ---- settings ----

TEST(ParticleCollisionSettings, LoadClampsAndUpgrades)
{
    namespace d = collisionmoduletests;
    struct Case
    {
        float bounce, dampen, minKill, maxKill, radius, force;
        int32_t shapes, quality;
        float eBounce, eDampen, eMinKill, eMaxKill, eRadius, eForce;
        int32_t eShapes, eQuality;
    } cases[] = {
        {3.0f, 1.5f, 50.0f, 20.0f, 0.0f, -1.0f, -3, 7, 2.0f, 1.0f, 20.0f, 20.0f, 0.01f, 0.0f, 0, 7},
        {-1.0f, -0.5f, 3.0f, -5.0f, 0.5f, 2.0f, 10, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 2.0f, 10, 1},
    };
    for (const Case& c : cases)
    {
        CollisionModule m;
        m.m_Bounce.Set(kMinMaxCurveTwoConstants, c.bounce);
        m.m_Bounce.minScalar = -4.0f;
        m.m_Dampen.Set(kMinMaxCurveConstant, c.dampen);
        m.minKillSpeed = c.minKill;
        m.maxKillSpeed = c.maxKill;
        m.radiusScale = c.radius;
        m.colliderForce = c.force;
        m.maxCollisionShapes = c.shapes;
        m.quality = c.quality;
        // Through the stored form: write, read back, checked.
        dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(m);
        CollisionModule r;
        ReadValue<BinaryReadTransfer>(bytes, r);
        r.CheckConsistency();
        EXPECT_EQ(r.m_Bounce.scalar, c.eBounce);
        EXPECT_EQ(r.m_Bounce.minScalar, -4.0f) << "minScalar is not clamped";
        EXPECT_EQ(r.m_Dampen.scalar, c.eDampen);
        EXPECT_EQ(r.minKillSpeed, c.eMinKill);
        EXPECT_EQ(r.maxKillSpeed, c.eMaxKill);
        EXPECT_EQ(r.radiusScale, c.eRadius);
        EXPECT_EQ(r.colliderForce, c.eForce);
        EXPECT_EQ(r.maxCollisionShapes, c.eShapes);
        EXPECT_EQ(r.quality, c.eQuality);
    }
}

TEST(ParticleCollisionSettings, OlderStoredVersions)
{
    namespace d = collisionmoduletests;
    // Version 1: the plain bounce factor becomes the constant curve.
    d::OldCollision v1;
    CollisionModule a;
    d::ReadOld(v1, a);
    EXPECT_EQ(a.m_Bounce.GetMode(), kMinMaxCurveConstant);
    EXPECT_EQ(a.m_Bounce.scalar, 0.5f);
    EXPECT_EQ(a.m_Dampen.scalar, 0.0f) << "an absent legacy key leaves its curve";
    // Without the key the default bounce stays.
    d::OldCollision none;
    none.hasBounce = false;
    CollisionModule b;
    d::ReadOld(none, b);
    EXPECT_EQ(b.m_Bounce.scalar, 1.0f);
    // Version 2 world collision: 3D takes 0.01, 2D keeps what was stored.
    struct Case
    {
        int32_t version, type, mode;
        float expected;
    } cases[] = {{2, 1, 0, 0.01f}, {2, 1, 1, 0.7f}, {2, 0, 0, 0.7f}, {1, 1, 0, 0.01f}};
    for (const Case& c : cases)
    {
        d::OldCollision old;
        old.version = c.version;
        old.type = c.type;
        old.collisionMode = c.mode;
        CollisionModule m;
        d::ReadOld(old, m);
        EXPECT_EQ(m.radiusScale, c.expected) << c.version << " " << c.type << " " << c.mode;
    }
}

TEST_F(ParticleCollisionStep, FreshModuleStateAndTheDynamicFlagBinding)
{
    CollisionModule fresh;
    EXPECT_EQ(fresh.random.lane[0].x, 0u) << "seed-0 state before seeding";
    EXPECT_EQ(fresh.random.lane[3].w, 1900727103u);
    EXPECT_EQ(fresh.collisionCache, nullptr);
    // Index 9, collidesWithDynamic, reads 1.0 on a fresh module and writes by |v| > 0.001.
    IParticleSystemModulePropertyBindings& bindings = GetCollisionModulePropertyBindings();
    EXPECT_EQ(bindings.GetFloatValue(*system, 9), 1.0f);
    bindings.SetFloatValue(*system, 9, 0.0005f);
    EXPECT_FALSE(Collision().collidesWithDynamic);
    EXPECT_EQ(bindings.GetFloatValue(*system, 9), 0.0f);
    // The bounce scalar is stored unclamped by a write.
    bindings.SetFloatValue(*system, 3, 7.0f);
    EXPECT_EQ(Collision().m_Bounce.scalar, 7.0f);
}

// ---- planes ----

TEST_F(ParticleCollisionStep, PlanesFromTransformsInOrderSkippingUnresolved)
{
    namespace d = collisionmoduletests;
    Transform* p0 = Plane(Vector3f(0, 2, 0));
    Transform* p3 = Plane(Vector3f(1, 0, 0), EulerToQuaternion(Vector3f(0, 0, 1.5707964f)));
    CollisionModule& c = Collision();
    c.planes[0].instanceID = p0->GetInstanceID();
    c.planes[1].instanceID = 987654; // names nothing
    c.planes[3].instanceID = p3->GetInstanceID();
    ParticleUpdateContext context(*system);
    c.PrepareStep(context);
    ASSERT_EQ(context.collisionPlanes.size(), 2u);
    const CollisionPlane& a = context.collisionPlanes[0];
    EXPECT_NEAR(a.normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(a.normal[1], 1.0f, 1e-6f);
    EXPECT_NEAR(a.distance, -2.0f, 1e-6f);
    EXPECT_EQ(a.transform, p0->GetInstanceID());
    const CollisionPlane& b = context.collisionPlanes[1];
    // Turned a quarter about z: the up axis points along -x.
    EXPECT_NEAR(b.normal[0], -1.0f, 1e-5f);
    EXPECT_NEAR(b.distance, 1.0f, 1e-5f);
    EXPECT_EQ(b.transform, p3->GetInstanceID());
    CollisionModule::ReleasePlanes(context);
    EXPECT_TRUE(context.collisionPlanes.empty());

    // World collision builds no planes; at medium quality it makes the cache once.
    c.type = 1;
    c.quality = 1;
    c.PrepareStep(context);
    EXPECT_TRUE(context.collisionPlanes.empty());
    ASSERT_NE(c.collisionCache, nullptr);
    CollisionCellCache* cache = c.collisionCache;
    c.quality = 0;
    c.PrepareStep(context);
    EXPECT_EQ(c.collisionCache, cache) << "kept while the module lives";
}

TEST_F(ParticleCollisionStep, PlanesCarriedIntoALocalSimulationSpace)
{
    system->GetSettings().moveWithTransform = 0;
    ParticleSystemPlayback& p = system->GetPlayback();
    p.localToWorld.SetTranslate(Vector3f(0, 5, 0));
    p.worldToLocal.SetTranslate(Vector3f(0, -5, 0));
    Collision().planes[0].instanceID = Plane(Vector3f(0, 0, 0))->GetInstanceID();
    ParticleUpdateContext context(*system);
    Collision().PrepareStep(context);
    Collision().TransformPlanesToSimulationSpace(context);
    ASSERT_EQ(context.collisionPlanes.size(), 1u);
    EXPECT_NEAR(context.collisionPlanes[0].normal[1], 1.0f, 1e-6f);
    EXPECT_NEAR(context.collisionPlanes[0].distance, 5.0f, 1e-6f) << "the ground lies at local y = -5";
    // A matrix that flattens y collapses the normal: (0, 0, 1).
    p.worldToLocal.SetIdentity();
    p.worldToLocal.Get(1, 1) = 0.0f;
    ParticleUpdateContext flat(*system);
    Collision().PrepareStep(flat);
    Collision().TransformPlanesToSimulationSpace(flat);
    EXPECT_EQ(flat.collisionPlanes[0].normal[2], 1.0f);
}

TEST_F(ParticleCollisionStep, PlaneHitsAndAnswers)
{
    namespace d = collisionmoduletests;
    Collision().planes[0].instanceID = Plane(Vector3f(0, 0, 0))->GetInstanceID();
    Collision().radiusScale = 0.5f; // radius 0.25 for size 1
    struct Case
    {
        float y, bounce, dampen;
        Vector3f velocity;
        bool hit;
        float newY, newVelocityY;
    } cases[] = {
        {0.3f, 1.0f, 0.0f, Vector3f(0, -1, 0), false, 0.3f, -1.0f},
        {0.2f, 1.0f, 0.0f, Vector3f(0, -1, 0), true, 0.3f, 1.0f},
        {0.2f, 0.5f, 0.2f, Vector3f(0, -1, 0), true, 0.27f, 0.4f},
        // Ten units behind: mirrored about the radius whichever way it moves.
        {-10.0f, 1.0f, 0.0f, Vector3f(0, 1, 0), true, 10.5f, -1.0f},
        {-10.0f, 1.0f, 0.0f, Vector3f(0, -1, 0), true, 10.5f, 1.0f},
        // Moving along the plane it touches: not collided.
        {0.1f, 1.0f, 0.0f, Vector3f(1, 0, 0), false, 0.1f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Collision().m_Bounce.Set(kMinMaxCurveConstant, c.bounce);
        Collision().m_Dampen.Set(kMinMaxCurveConstant, c.dampen);
        d::Fill(Particles(), {Vector3f(3, c.y, -2)}, {c.velocity});
        Step();
        EXPECT_NEAR(Particles().position[1][0], c.newY, 1e-5f) << c.y << " " << c.bounce;
        EXPECT_NEAR(Particles().velocity[1][0], c.newVelocityY, 1e-5f) << c.y << " " << c.bounce;
        EXPECT_NEAR(Particles().position[0][0], 3.0f, 1e-5f);
        EXPECT_EQ(Particles().lifetimePercent[0], 10.0f);
    }
    // The parallel particle meets the next plane: a wall at x = 2 facing -x.
    Transform* wall = Plane(Vector3f(2, 0, 0), EulerToQuaternion(Vector3f(0, 0, 1.5707964f)));
    Collision().planes[1].instanceID = wall->GetInstanceID();
    Collision().m_Bounce.Set(kMinMaxCurveConstant, 1.0f);
    Collision().m_Dampen.Set(kMinMaxCurveConstant, 0.0f);
    d::Fill(Particles(), {Vector3f(1.9f, 0.1f, 0)}, {Vector3f(1, 0, 0)});
    Step();
    EXPECT_NEAR(Particles().velocity[0][0], -1.0f, 1e-5f);
    EXPECT_NEAR(Particles().position[0][0], 1.6f, 1e-5f);
}

TEST_F(ParticleCollisionStep, LifetimeLossAndKillSpeeds)
{
    namespace d = collisionmoduletests;
    Collision().planes[0].instanceID = Plane(Vector3f(0, 0, 0))->GetInstanceID();
    Collision().radiusScale = 0.5f;
    struct Case
    {
        float age, loss, minKill, maxKill, speed;
        bool killed;
        float expectedAge;
    } cases[] = {
        {80.0f, 0.25f, 0.0f, 10000.0f, 1.0f, true, 0.0f},
        {60.0f, 0.25f, 0.0f, 10000.0f, 1.0f, false, 85.0f},
        {10.0f, 0.0f, 0.0f, 5.0f, 6.0f, true, 0.0f},
        {10.0f, 0.0f, 1.0f, 10000.0f, 0.5f, true, 0.0f},
        {10.0f, 0.0f, 1.0f, 5.0f, 2.0f, false, 10.0f},
    };
    for (const Case& c : cases)
    {
        Collision().m_EnergyLossOnCollision.Set(kMinMaxCurveConstant, c.loss);
        Collision().minKillSpeed = c.minKill;
        Collision().maxKillSpeed = c.maxKill;
        d::Fill(Particles(), {Vector3f(0, 0.2f, 0)}, {Vector3f(0, -c.speed, 0)}, c.age);
        Step();
        if (c.killed)
        {
            uint32_t bits;
            std::memcpy(&bits, &Particles().lifetimePercent[0], 4);
            EXPECT_EQ(bits, 0x42C80001u) << c.age << " " << c.speed;
        }
        else
            EXPECT_FLOAT_EQ(Particles().lifetimePercent[0], c.expectedAge);
        // Killed or not, the particle is answered this sub-step.
        EXPECT_GT(Particles().velocity[1][0], 0.0f);
    }
}

TEST_F(ParticleCollisionStep, EventsOnlyWithMessagesSortedByReceiver)
{
    namespace d = collisionmoduletests;
    Transform* floor = Plane(Vector3f(0, 0, 0));
    Transform* wall = Plane(Vector3f(5, 0, 0), EulerToQuaternion(Vector3f(0, 0, 1.5707964f)));
    Collision().planes[0].instanceID = wall->GetInstanceID();
    Collision().planes[1].instanceID = floor->GetInstanceID();
    const std::vector<Vector3f> at = {Vector3f(0, 0.1f, 0), Vector3f(4.9f, 3, 0), Vector3f(1, 0.1f, 0)};
    const std::vector<Vector3f> v = {Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, -2, 0)};
    d::Fill(Particles(), at, v);
    Step();
    EXPECT_TRUE(Particles().collisionEvents.empty());
    Collision().collisionMessages = true;
    d::Fill(Particles(), at, v);
    Step();
    const dynamic_array<CollisionEvent>& events = Particles().collisionEvents;
    ASSERT_EQ(events.size(), 3u);
    for (size_t k = 1; k < events.size(); ++k)
        EXPECT_LE(events[k - 1].receiverInstanceID, events[k].receiverInstanceID);
    // The event carries the velocity before the answer.
    for (const CollisionEvent& e : events)
        if (e.receiverInstanceID == wall->GetInstanceID())
        {
            EXPECT_EQ(e.values[2].x, 1.0f);
            EXPECT_NEAR(e.values[1].x, -1.0f, 1e-5f);
        }
    // Switching messages off empties the list.
    Collision().collisionMessages = false;
    d::Fill(Particles(), at, v);
    Step();
    EXPECT_TRUE(Particles().collisionEvents.empty());
}

TEST_F(ParticleCollisionStep, RandomCurvesDrawFromTheSeededStream)
{
    namespace d = collisionmoduletests;
    Collision().planes[0].instanceID = Plane(Vector3f(0, 0, 0))->GetInstanceID();
    Collision().m_Bounce.Set(kMinMaxCurveTwoConstants, 1.0f);
    Collision().m_Bounce.minScalar = 0.0f;
    const std::vector<Vector3f> at(4, Vector3f(0, 0.2f, 0));
    const std::vector<Vector3f> v(4, Vector3f(0, -1, 0));
    auto answer = [&]() {
        d::Fill(Particles(), at, v);
        Step();
        std::vector<float> out;
        for (size_t i = 0; i < 4; ++i)
            out.push_back(Particles().velocity[1][i]);
        return out;
    };
    // The seed-0 state in all four lanes: the first group's lanes agree.
    const std::vector<float> fresh = answer();
    EXPECT_EQ(fresh[0], fresh[1]);
    EXPECT_EQ(fresh[0], fresh[3]);
    Collision().SeedRandom(12345);
    const std::vector<float> first = answer();
    EXPECT_NE(first[0], first[1]);
    Collision().SeedRandom(12345);
    EXPECT_EQ(answer(), first) << "the same seed answers the same way";
}

TEST_F(ParticleCollisionStep, MediumQualityWindowsRoundRobinWithTheCache)
{
    namespace d = collisionmoduletests;
    collisionmoduletests::GroundRaycast raycast;
    SetIRaycast(&raycast);
    CollisionModule& c = Collision();
    c.type = 1;
    c.quality = 1;
    c.collidesWithDynamic = true;
    c.maxCollisionShapes = 9;
    c.collidesWith.m_Bits = 0x30u;
    // 25 particles falling towards y = 0, above it.
    std::vector<Vector3f> at, v;
    for (int i = 0; i < 25; ++i)
    {
        at.push_back(Vector3f(float(i), 3.0f, 0));
        v.push_back(Vector3f(0, -1, 0));
    }
    d::Fill(Particles(), at, v);
    ParticleSystemPlayback& p = system->GetPlayback();
    auto frame = [&](uint64_t budget) {
        p.collisionRaycastBudget = (budget + 3) & ~uint64_t(3);
        Step(0.02f);
    };
    frame(10);
    frame(10);
    frame(10);
    ASSERT_EQ(raycast.windows.size(), 3u);
    auto range = [](int a, int b) {
        std::vector<int> r;
        for (int i = a; i < b; ++i)
            r.push_back(i);
        return r;
    };
    EXPECT_EQ(raycast.windows[0], range(0, 12));
    EXPECT_EQ(raycast.windows[1], range(12, 24));
    EXPECT_EQ(raycast.windows[2], range(24, 25));
    EXPECT_EQ(p.collisionRaycastBudget, 12u) << "11 left over, rounded up";
    // A further sub-step of the third frame starts again at the first particle.
    Step(0.02f);
    EXPECT_EQ(raycast.windows[3], range(0, 12));
    // Medium quality never asks for dynamic colliders; the mask and shape limit pass through.
    EXPECT_EQ(raycast.lastSettings.collideWithDynamic, 0);
    EXPECT_EQ(raycast.lastSettings.maxCandidates, 9);
    EXPECT_EQ(raycast.lastSettings.layerMask, 0x30);
    // A direct step (budget 0) asks the physics nothing.
    p.collisionRaycastBudget = 0;
    p.collisionWindowStart = 0;
    Step(0.02f);
    EXPECT_EQ(raycast.windows.size(), 4u);
}

TEST_F(ParticleCollisionStep, CachedSurfaceAnswersParticlesOutsideTheWindow)
{
    namespace d = collisionmoduletests;
    collisionmoduletests::GroundRaycast raycast;
    SetIRaycast(&raycast);
    CollisionModule& c = Collision();
    c.type = 1;
    c.quality = 1;
    c.voxelSize = 0.5f;
    c.radiusScale = 0.5f;
    c.collisionMessages = true;
    // Particle 0 queried this frame looks ahead 2 units and finds the ground; particle 1 in
    // the same cell, going the same way, is answered from the cache once it reaches the ground.
    d::Fill(Particles(), {Vector3f(0.1f, 1.0f, 0.1f), Vector3f(0.2f, 0.24f, 0.2f)},
            {Vector3f(0, -1, 0), Vector3f(0, -1, 0)});
    ParticleSystemPlayback& p = system->GetPlayback();
    p.collisionRaycastBudget = 1;
    Step(0.02f);
    ASSERT_EQ(raycast.windows.size(), 1u);
    EXPECT_EQ(raycast.windows[0], std::vector<int>({0}));
    EXPECT_EQ(c.collisionCache->GetElementCount(), 1u);
    // Particle 0 is far above the surface this sub-step: the cached hit is dropped for it.
    EXPECT_EQ(Particles().velocity[1][0], -1.0f);
    // Particle 1, cell (0, 0, 0) going down, is answered: reflected up, not through the query.
    EXPECT_NEAR(Particles().velocity[1][1], 1.0f, 1e-5f);
    ASSERT_EQ(Particles().collisionEvents.size(), 1u);
    EXPECT_EQ(Particles().collisionEvents[0].colliderInstanceID, 77);
    EXPECT_EQ(Particles().collisionEvents[0].receiverInstanceID, 78);
}

TEST_F(ParticleCollisionStep, HighQualityQueriesEveryParticleAndNoPhysicsMeansNoHits)
{
    namespace d = collisionmoduletests;
    CollisionModule& c = Collision();
    c.type = 1;
    c.quality = 0;
    d::Fill(Particles(), {Vector3f(0, 0.01f, 0)}, {Vector3f(0, -1, 0)});
    SetIRaycast(nullptr);
    Step(0.02f);
    EXPECT_EQ(Particles().velocity[1][0], -1.0f) << "no physics interface: nothing changes";
    collisionmoduletests::GroundRaycast raycast;
    SetIRaycast(&raycast);
    std::vector<Vector3f> at(9, Vector3f(0, 0.4f, 0)), v(9, Vector3f(0, -10, 0));
    d::Fill(Particles(), at, v);
    Step(0.02f);
    ASSERT_EQ(raycast.windows.size(), 1u);
    EXPECT_EQ(raycast.windows[0].size(), 9u);
    EXPECT_EQ(raycast.lastSettings.collideWithDynamic, 1);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_GT(Particles().velocity[1][i], 0.0f);
    // No cache at high quality.
    EXPECT_EQ(c.collisionCache, nullptr);
}

TEST_F(ParticleCollisionStep, CollisionSubEmittersFireOncePerHitAtTheAnsweredParticle)
{
    namespace d = collisionmoduletests;
    Collision().planes[0].instanceID = Plane(Vector3f(0, 0, 0))->GetInstanceID();
    collisionmoduletests::Made target = MakeSystem("Splash");
    EmissionModule& em = target.system->GetModules().emission;
    em.m_BurstCount = 1;
    em.m_Bursts[0].time = 0.0f;
    em.m_Bursts[0].minCount = em.m_Bursts[0].maxCount = 3;
    target.system->GetModules().shape.enabled = false;
    target.system->GetSettings().moveWithTransform = 1;
    // Two particles hit the floor, one stays clear of it.
    d::Fill(Particles(), {Vector3f(0, 0.2f, 0), Vector3f(1, 0.2f, 0), Vector3f(2, 5, 0)},
            {Vector3f(0, -1, 0), Vector3f(0, -1, 0), Vector3f(0, -1, 0)});
    ParticleUpdateContext context(*system);
    Collision().PrepareStep(context);
    ParticleSubEmitterEntry entry;
    entry.system = target.system;
    context.collisions.push_back(entry);
    const float steps[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    Collision().Update(context, Particles(), 0, steps);
    EXPECT_EQ(target.system->ParticleCount(), 6u) << "three per hit";
    // The bursts start at the answered particles (above the floor, radius 0.5 of size 1).
    const ParticleBuffer& spawned = target.system->GetParticles();
    for (size_t i = 0; i < spawned.GetCount(); ++i)
        EXPECT_NEAR(spawned.position[1][i], 0.8f, 1e-4f) << i;
}

// ---- trigger module without colliders ----

TEST_F(ParticleCollisionStep, TriggerWithoutCollidersReportsFormerInsidersOnce)
{
    namespace d = collisionmoduletests;
    TriggerModule& t = system->GetModules().trigger;
    t.enabled = true;
    t.inside = 0;
    t.exit = 2;
    d::Fill(Particles(), {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0)}, {});
    Particles().SetTriggerBitsUsed(true);
    Particles().triggerBits.Set(1);
    ParticleUpdateContext context(*system);
    const float steps[4] = {0.02f, 0.02f, 0.02f, 0.02f};
    t.Update(context, Particles(), 0, steps);
    ASSERT_EQ(Particles().triggerEvents[3].size(), 1u);
    EXPECT_EQ(Particles().triggerEvents[3][0].particleIndex, 1u);
    Particles().triggerEvents[3].clear();
    t.Update(context, Particles(), 0, steps);
    EXPECT_TRUE(Particles().triggerEvents[3].empty()) << "the mask was cleared";
    // Exit 1 kills instead.
    t.exit = 1;
    Particles().triggerBits.Set(2);
    t.Update(context, Particles(), 0, steps);
    EXPECT_GT(Particles().lifetimePercent[2], 100.0f);
    EXPECT_EQ(Particles().lifetimePercent[0], 10.0f);
    // A killed particle's place is taken by the last one, with its inside bit.
    Particles().triggerBits.Resize(0);
    Particles().triggerBits.Resize(3);
    Particles().triggerBits.Set(2);
    Particles().KillParticle(0);
    ASSERT_EQ(Particles().GetCount(), 2u);
    EXPECT_TRUE(Particles().triggerBits.Test(0));
    // All actions ignore: nothing at all, not even the mask.
    t.exit = 0;
    t.Update(context, Particles(), 0, steps);
    EXPECT_TRUE(Particles().triggerBits.Test(0));
}

TEST(ParticleTriggerSettings, RadiusScaleClampsOnLoad)
{
    TriggerModule m;
    EXPECT_EQ(m.inside, 1);
    EXPECT_EQ(m.outside, 0);
    m.radiusScale = 0.0f;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(m);
    TriggerModule r;
    ReadValue<BinaryReadTransfer>(bytes, r);
    r.CheckConsistency();
    EXPECT_EQ(r.radiusScale, 0.01f);
}
