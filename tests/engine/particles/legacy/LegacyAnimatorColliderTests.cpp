// The legacy animator (colour keys, damping, growth, stop, autodestruct, stored clamps) and the
// world collider against a scripted raycast service (bounce, kill speed, rays only for moving
// particles, nothing without the service).
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/particles/legacy/LegacyParticleStreams.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/physics/PhysicsQuery.h"
#include "tests/engine/particles/legacy/LegacyParticlesTestSupport.h"

namespace legacyanimator_tests
{
LegacyParticle Particle(float energy, float startEnergy, const Vector3f& velocity = Vector3f(0, 0, 0))
{
    LegacyParticle p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.energy = energy;
    p.startEnergy = startEnergy;
    p.velocity = velocity;
    p.size = 1.0f;
    p.color = ColorRGBA32(255, 255, 255, 255);
    return p;
}

bool Playing()
{
    return true;
}

std::vector<GameObject*> g_Destroyed;
void RecordDestroy(GameObject* go)
{
    g_Destroyed.push_back(go);
}

// A floor at y = 0 facing up, hit by every ray that crosses it.
class FloorRaycast : public IRaycast
{
public:
    int rays = 0;
    void SweepParticlesAgainstWorld(const float*, const ParticleSweepBlock*, int, int, const ParticleCollisionParameters&,
                                    void*, void*) override
    {
    }
    void ApplyParticleCollisionForces(const ParticleForceRecord*, size_t) override {}
    void TestParticlesAgainstColliders(ParticleTestBlock*, int, Collider* const*, int) override {}
    bool Raycast(const float origin[3], const float direction[3], uint32_t, int, RaycastHit& hit,
                 float maxDistance) override
    {
        ++rays;
        if (direction[1] >= 0.0f || origin[1] < 0.0f)
            return false;
        const float t = -origin[1] / direction[1];
        if (t > maxDistance)
            return false;
        hit.point = Vector3f(origin[0] + direction[0] * t, 0.0f, origin[2] + direction[2] * t);
        hit.normal = Vector3f(0, 1, 0);
        hit.distance = t;
        hit.collider = nullptr;
        return true;
    }
    void RaycastAll(const float*, const float*, uint32_t, int, void*, float) override {}
    GameObject* GetHitGameObject(const RaycastHit&) override { return nullptr; }
};

// Older stored forms: an emitter of version 1 and a collider whose mask record is version 1.
struct OldEmitter
{
    float scale = 2.0f;
    static const char* GetTypeString() { return "EllipsoidParticleEmitter"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(scale, "emitterVelocityScale");
    }
};
struct OldMask
{
    uint32_t bits = 0;
    static const char* GetTypeString() { return "BitField"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(bits, "m_Bits");
    }
};
struct OldCollider
{
    OldMask mask;
    static const char* GetTypeString() { return "WorldParticleCollider"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(mask, "m_CollidesWith");
    }
};
} // namespace legacyanimator_tests

class LegacyAnimatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLegacyParticleRandomStreams();
        SetLegacyParticlesPlayingQuery(&legacyanimator_tests::Playing);
        SetLegacyAutodestructFunction(&legacyanimator_tests::RecordDestroy);
        legacyanimator_tests::g_Destroyed.clear();
    }
    void TearDown() override
    {
        SetLegacyParticlesPlayingQuery(nullptr);
        SetLegacyAutodestructFunction(nullptr);
        SetIRaycast(nullptr);
        for (GameObject* go : objects)
            legacyparticles_tests::DestroyObject(go);
    }
    GameObject* Make(std::vector<const Type*> types)
    {
        GameObject* go = legacyparticles_tests::MakeObject(types);
        objects.push_back(go);
        return go;
    }
    std::vector<GameObject*> objects;
};

TEST(LegacyColorBlend, EightBitBlendOfTwoKeys)
{
    const ColorRGBA32 a(0, 100, 200, 255), b(255, 200, 0, 55);
    struct Case
    {
        uint32_t f;
        ColorRGBA32 expected;
    } cases[] = {
        {0, a},
        {128, ColorRGBA32(127, 150, 100, 155)},
        {255, ColorRGBA32(254, 199, 0, 55)},
    };
    for (const Case& c : cases)
    {
        const ColorRGBA32 got = BlendLegacyColor(a, b, c.f);
        EXPECT_NEAR(got.r, c.expected.r, 1) << c.f;
        EXPECT_NEAR(got.g, c.expected.g, 1) << c.f;
        EXPECT_NEAR(got.b, c.expected.b, 1) << c.f;
        EXPECT_NEAR(got.a, c.expected.a, 1) << c.f;
    }
}

TEST_F(LegacyAnimatorTest, ColourKeysDampingGrowthAndStop)
{
    namespace t = legacyanimator_tests;
    ParticleAnimator* a = Make({&TypeStorage::ParticleAnimator})->QueryComponent<ParticleAnimator>();
    for (int k = 0; k < 5; ++k)
        a->colorAnimation[k] = ColorRGBA32(uint8_t(50 * k), 0, 0, 255);
    LegacyEmitterInfo info;
    info.useWorldSpace = true;
    info.maxEmitterParticleSize = 2.0f;
    info.maxEnergy = 3.0f;
    // Born this frame with life 3 (energy 3 + dt + 0.001): the birth key; at half life key 2.
    LegacyParticleArray particles(kMemTempAlloc);
    particles.push_back(t::Particle(3.0f + 0.1f + 0.001f, 3.0f, Vector3f(1, 0, 0)));
    particles.push_back(t::Particle(1.5f + 0.1f, 3.0f));
    particles.push_back(t::Particle(0.05f, 3.0f)); // dies this frame
    a->damping = 0.9f;
    a->UpdateAnimator(particles, info, 0.1f);
    ASSERT_EQ(particles.size(), 2u);
    EXPECT_EQ(particles[0].color.r, 0);
    EXPECT_EQ(particles[1].color.r, 100);
    // 0.9 to the power 0.1 of the velocity kept; moved by it.
    EXPECT_NEAR(particles[0].velocity.x, std::pow(0.9f, 0.1f), 1e-5f);
    EXPECT_NEAR(particles[0].position.x, std::pow(0.9f, 0.1f) * 0.1f, 1e-5f);
    EXPECT_EQ(info.boundsMax.x, particles[0].position.x);
    // Damping 0.9 over a 0.5 s frame keeps 0.9^0.5.
    particles[0].velocity = Vector3f(1, 0, 0);
    a->UpdateAnimator(particles, info, 0.5f);
    EXPECT_NEAR(particles[0].velocity.x, std::sqrt(0.9f), 1e-5f);
    // Growth: sizes times 1.5 per second, the largest size (1.5)^maxEnergy times the emitter's.
    a->sizeGrow = 0.5f;
    particles[0].size = 1.0f;
    a->UpdateAnimator(particles, info, 1.0f);
    EXPECT_NEAR(particles[0].size, 1.5f, 1e-5f);
    EXPECT_NEAR(info.maxParticleSize, 2.0f * std::pow(1.5f, 3.0f), 1e-4f);
    // Shrinking keeps the emitter's size as the largest.
    a->sizeGrow = -0.5f;
    a->UpdateAnimator(particles, info, 0.1f);
    EXPECT_EQ(info.maxParticleSize, 2.0f);
    // Stop: nothing ages or moves, the bounds stay.
    a->stopSimulation = true;
    const LegacyParticle before = particles[0];
    const Vector3f boundsBefore = info.boundsMax;
    a->UpdateAnimator(particles, info, 0.5f);
    EXPECT_EQ(std::memcmp(&before, &particles[0], sizeof(before)), 0);
    EXPECT_EQ(info.boundsMax.x, boundsBefore.x);
}

TEST_F(LegacyAnimatorTest, StoredDampingIsClampedAndAutodestructFollowsTheBurst)
{
    ParticleAnimator* a = Make({&TypeStorage::ParticleAnimator})->QueryComponent<ParticleAnimator>();
    for (float stored : {1.5f, -1.0f})
    {
        // The write stores the value as it is; the clamp runs after every transfer.
        a->damping = stored;
        dynamic_array<uint8_t> bytes = legacyparticles_tests::Write(*a);
        a->damping = 0.5f;
        ASSERT_TRUE(legacyparticles_tests::Read(*a, bytes));
        EXPECT_EQ(a->damping, stored > 1.0f ? 1.0f : 0.0f);
    }
    // A one-shot emitter with an autodestructing animator: destroyed in the first frame in which
    // the burst is gone, and not emitting again.
    GameObject* go = Make({&TypeStorage::EllipsoidParticleEmitter, &TypeStorage::ParticleAnimator});
    EllipsoidParticleEmitter* e = go->QueryComponent<EllipsoidParticleEmitter>();
    ParticleAnimator* anim = go->QueryComponent<ParticleAnimator>();
    anim->SetAutodestruct(true);
    e->oneShot = true;
    e->minEmission = e->maxEmission = 5.0f;
    e->minEnergy = e->maxEnergy = 0.25f;
    UpdateAllLegacyParticlesWith(0.1f, true);
    EXPECT_EQ(e->GetParticles().size(), 5u);
    EXPECT_EQ(anim->GetAutodestructState(), 2);
    // Life 0.25 in frames of 0.1: the last particle dies in the fourth frame, the object is
    // due for destruction in the fifth (the recorder leaves it alive, so it asks again after).
    int firstRequest = 0;
    for (int f = 2; f <= 6; ++f)
    {
        UpdateAllLegacyParticlesWith(0.1f, true);
        if (firstRequest == 0 && !legacyanimator_tests::g_Destroyed.empty())
            firstRequest = f;
        EXPECT_EQ(e->GetParticles().size(), f < 4 ? 5u : 0u) << f; // no second burst
    }
    EXPECT_EQ(firstRequest, 5);
    ASSERT_FALSE(legacyanimator_tests::g_Destroyed.empty());
    EXPECT_EQ(legacyanimator_tests::g_Destroyed[0], go);
    // An emitter that never emitted never destroys its object.
    GameObject* quiet = Make({&TypeStorage::EllipsoidParticleEmitter, &TypeStorage::ParticleAnimator});
    quiet->QueryComponent<EllipsoidParticleEmitter>()->m_Emit = false;
    quiet->QueryComponent<ParticleAnimator>()->SetAutodestruct(true);
    legacyanimator_tests::g_Destroyed.clear();
    UpdateAllLegacyParticlesWith(0.1f, true);
    for (GameObject* d : legacyanimator_tests::g_Destroyed)
        EXPECT_NE(d, quiet);
}

TEST_F(LegacyAnimatorTest, ColliderBouncesKillsAndCastsOnlyForMovingParticles)
{
    namespace t = legacyanimator_tests;
    WorldParticleCollider* c = Make({&TypeStorage::WorldParticleCollider})->QueryComponent<WorldParticleCollider>();
    EXPECT_EQ(c->m_BounceFactor, 0.5f);
    EXPECT_EQ(c->m_CollidesWith, 0xFFFFFFFFu);
    LegacyEmitterInfo info;
    info.useWorldSpace = true;
    LegacyParticleArray particles(kMemTempAlloc);
    // Without a raycast service nothing happens.
    LegacyParticle falling = t::Particle(5.0f, 5.0f, Vector3f(0, -10, 0));
    falling.position = Vector3f(0, -0.5f, 0); // it moved from y 0.5 to -0.5 this frame
    particles.push_back(falling);
    c->UpdateCollider(particles, info, 0.1f);
    EXPECT_EQ(particles[0].position.y, -0.5f);
    t::FloorRaycast floor;
    SetIRaycast(&floor);
    // Bounce factor 0: stopped at 0.51 of its size above the floor.
    c->m_BounceFactor = 0.0f;
    c->UpdateCollider(particles, info, 0.1f);
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_NEAR(particles[0].position.y, 0.51f, 1e-5f);
    EXPECT_EQ(particles[0].velocity.y, 0.0f);
    EXPECT_NEAR(info.boundsMax.y, 0.51f, 1e-5f);
    // At rest: no ray at all.
    floor.rays = 0;
    c->UpdateCollider(particles, info, 0.1f);
    EXPECT_EQ(floor.rays, 0);
    // Bounce factor 0.5: the reflected half speed; a kill speed above it removes the particle.
    particles[0] = falling;
    c->m_BounceFactor = 0.5f;
    c->UpdateCollider(particles, info, 0.1f);
    EXPECT_NEAR(particles[0].velocity.y, 5.0f, 1e-4f);
    particles[0] = falling;
    c->m_MinKillVelocity = 6.0f;
    c->UpdateCollider(particles, info, 0.1f);
    EXPECT_TRUE(particles.empty());
    // Energy loss per contact kills a particle with little life left.
    particles.push_back(falling);
    c->m_MinKillVelocity = 0.0f;
    c->m_CollisionEnergyLoss = 10.0f;
    c->UpdateCollider(particles, info, 0.1f);
    EXPECT_TRUE(particles.empty());
}

TEST_F(LegacyAnimatorTest, OlderStoredFormsAreConverted)
{
    namespace t = legacyanimator_tests;
    GameObject* go = Make({&TypeStorage::EllipsoidParticleEmitter, &TypeStorage::WorldParticleCollider});
    EllipsoidParticleEmitter* e = go->QueryComponent<EllipsoidParticleEmitter>();
    t::OldEmitter old;
    ASSERT_TRUE(legacyparticles_tests::ReadOld(old, *e, "EllipsoidParticleEmitter"));
    EXPECT_NEAR(e->emitterVelocityScale, 0.05f, 1e-7f);
    WorldParticleCollider* c = go->QueryComponent<WorldParticleCollider>();
    struct Case
    {
        uint32_t stored, read;
    } cases[] = {{32u, 0xFFFF0020u}, {16u, 16u}, {0u, 0u}};
    for (const Case& k : cases)
    {
        t::OldCollider oc;
        oc.mask.bits = k.stored;
        ASSERT_TRUE(legacyparticles_tests::ReadOld(oc, *c, "WorldParticleCollider"));
        EXPECT_EQ(c->m_CollidesWith, k.read) << k.stored;
    }
    // The current forms round-trip.
    e->minSize = 0.75f;
    e->tangentVelocity = Vector3f(1, 2, 3);
    e->oneShot = true;
    dynamic_array<uint8_t> bytes = legacyparticles_tests::Write(*e);
    e->minSize = 0.0f;
    e->tangentVelocity = Vector3f(0, 0, 0);
    e->oneShot = false;
    ASSERT_TRUE(legacyparticles_tests::Read(*e, bytes));
    EXPECT_EQ(e->minSize, 0.75f);
    EXPECT_EQ(e->tangentVelocity.z, 3.0f);
    EXPECT_TRUE(e->oneShot);
}
