#include <gtest/gtest.h>
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/XorShift128.h"

namespace velocityforcemoduletests
{
constexpr float kHalfPi = 1.5707964f;

// n particles at rest at the origin, age percent `age`, start lifetime `lifetime`.
void Make(ParticleBuffer& b, size_t n, float age = 0.0f, float lifetime = 4.0f)
{
    b.SetCount(n);
    for (size_t i = 0; i < n; ++i)
    {
        b.lifetimePercent[i] = age;
        b.invStartLifetime[i] = 1.0f / lifetime;
        b.randomSeed[i] = uint32_t(7 + 1013 * i);
        for (int a = 0; a < 3; ++a)
            b.position[a][i] = b.velocity[a][i] = b.animatedVelocity[a][i] = 0.0f;
    }
}

Vector3f AnimatedVelocity(const ParticleBuffer& b, size_t i)
{
    return Vector3f(b.animatedVelocity[0][i], b.animatedVelocity[1][i], b.animatedVelocity[2][i]);
}
Vector3f Velocity(const ParticleBuffer& b, size_t i)
{
    return Vector3f(b.velocity[0][i], b.velocity[1][i], b.velocity[2][i]);
}

void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const char* what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], tolerance) << what << " axis " << k;
}

// The emitter turned 90 degrees about y (local z points along world x).
void TurnedEmitter(ParticleSystemPlayback& p)
{
    p.localToWorld.SetTRS(Vector3f(0, 0, 0), EulerToQuaternion(Vector3f(0, kHalfPi, 0)), Vector3f(1, 1, 1));
    p.worldToLocal.SetTRS(Vector3f(0, 0, 0), EulerToQuaternion(Vector3f(0, -kHalfPi, 0)), Vector3f(1, 1, 1));
}

Keyframe Key(float t, float v, float in, float out)
{
    Keyframe k(t, v);
    k.inSlope = in;
    k.outSlope = out;
    return k;
}

// A straight line from (0, 0) to (1, 1) times scalar (an optimised curve).
void Ramp(MinMaxCurve& c, float scalar)
{
    c.Set(kMinMaxCurveCurve, scalar);
    ASSERT_TRUE(c.IsOptimized());
}

struct SpaceCase
{
    const char* name;
    int moveWithTransform;
    bool inWorld;
    bool turned;
    Vector3f scale;
    Vector3f value;
    Vector3f expected;
};
// The transform table of the velocity and force modules.
const SpaceCase kSpaceCases[] = {
    {"local, local", 0, false, false, Vector3f(1, 1, 1), Vector3f(1, 0, 0), Vector3f(1, 0, 0)},
    {"world, local on a turned emitter", 1, false, true, Vector3f(1, 1, 1), Vector3f(0, 0, 1), Vector3f(1, 0, 0)},
    {"world, world with scale", 1, true, false, Vector3f(1, 3, 1), Vector3f(0, -2, 0), Vector3f(0, -6, 0)},
    {"local, world with scale", 0, true, false, Vector3f(2, 1, 1), Vector3f(1, 0, 0), Vector3f(2, 0, 0)},
    {"local, world on a turned emitter", 0, true, true, Vector3f(1, 1, 1), Vector3f(1, 0, 0), Vector3f(0, 0, 1)},
};
} // namespace velocityforcemoduletests

TEST(VelocityModule, SpacesAndScale)
{
    namespace d = velocityforcemoduletests;
    for (const d::SpaceCase& c : d::kSpaceCases)
    {
        ParticleSystemSettings settings;
        settings.moveWithTransform = c.moveWithTransform;
        ParticleSystemPlayback playback;
        playback.systemScale = c.scale;
        if (c.turned)
            d::TurnedEmitter(playback);
        VelocityModule m;
        m.enabled = true;
        m.inWorldSpace = c.inWorld;
        m.x.Set(kMinMaxCurveConstant, c.value.x);
        m.y.Set(kMinMaxCurveConstant, c.value.y);
        m.z.Set(kMinMaxCurveConstant, c.value.z);
        ParticleBuffer b;
        d::Make(b, 6);
        b.velocity[1][5] = 3.0f;
        m.Update(settings, playback, b, 0, 6);
        for (size_t i = 0; i < 6; ++i)
            d::ExpectNear(d::AnimatedVelocity(b, i), c.expected, 1e-5f, c.name);
        // The kept velocity is never touched.
        EXPECT_EQ(d::Velocity(b, 5), Vector3f(0, 3, 0)) << c.name;

        // The force module carries its vector the same way, times the step.
        ForceModule f;
        f.enabled = true;
        f.inWorldSpace = c.inWorld;
        f.x.Set(kMinMaxCurveConstant, c.value.x);
        f.y.Set(kMinMaxCurveConstant, c.value.y);
        f.z.Set(kMinMaxCurveConstant, c.value.z);
        f.SeedRandomPerFrame(1);
        d::Make(b, 6);
        f.Update(settings, playback, b, 0, 6, 0.5f, nullptr);
        for (size_t i = 0; i < 6; ++i)
            d::ExpectNear(d::Velocity(b, i), c.expected * 0.5f, 1e-5f, c.name);
    }
}

TEST(VelocityModule, RandomModesAndMixedAxes)
{
    namespace d = velocityforcemoduletests;
    ParticleSystemSettings settings;
    settings.moveWithTransform = 0;
    ParticleSystemPlayback playback;
    VelocityModule m;
    m.enabled = true;
    MinMaxCurve* axes[3] = {&m.x, &m.y, &m.z};
    for (MinMaxCurve* c : axes)
    {
        c->Set(kMinMaxCurveTwoConstants, 1.0f);
        c->minScalar = -1.0f;
    }
    ParticleBuffer b;
    d::Make(b, 5);
    m.Update(settings, playback, b, 0, 5);
    const Vector3f first0 = d::AnimatedVelocity(b, 0), first1 = d::AnimatedVelocity(b, 1);
    EXPECT_NE(first0, first1); // another seed, another choice
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_GE(first0[a], -1.0f);
        EXPECT_LE(first0[a], 1.0f);
        b.animatedVelocity[a][0] = b.animatedVelocity[a][1] = 0.0f;
    }
    b.lifetimePercent[0] = b.lifetimePercent[1] = 70.0f;
    m.Update(settings, playback, b, 0, 2);
    EXPECT_EQ(d::AnimatedVelocity(b, 0), first0); // the same choice for the whole life
    EXPECT_EQ(d::AnimatedVelocity(b, 1), first1);

    // x constant, y two constants: the constant body takes y's scalar only.
    m.x.Set(kMinMaxCurveConstant, 0.5f);
    m.y.Set(kMinMaxCurveTwoConstants, 2.0f);
    m.y.minScalar = -4.0f;
    m.z.Set(kMinMaxCurveConstant, 0.0f);
    d::Make(b, 3);
    m.Update(settings, playback, b, 0, 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(d::AnimatedVelocity(b, i), Vector3f(0.5f, 2.0f, 0.0f));

    // x a curve, z constant: the keyframe body evaluates each axis by its own mode.
    d::Ramp(m.x, 2.0f);
    m.x.GetMaxCurve().AddKey(Keyframe(0.25f, 0.0f)); // four keys: no fast form
    m.x.GetMaxCurve().AddKey(Keyframe(0.5f, 0.0f));
    m.x.RefreshOptimized();
    m.z.Set(kMinMaxCurveConstant, 3.0f);
    d::Make(b, 1, 100.0f);
    m.Update(settings, playback, b, 0, 1);
    EXPECT_NEAR(b.animatedVelocity[0][0], 2.0f, 1e-4f);
    EXPECT_EQ(b.animatedVelocity[2][0], 3.0f);
}

TEST(VelocityModule, ClosedFormAndBounds)
{
    namespace d = velocityforcemoduletests;
    ParticleSystemSettings settings;
    settings.moveWithTransform = 0;
    ParticleSystemPlayback playback;
    VelocityModule m;
    m.enabled = true;
    m.x.Set(kMinMaxCurveConstant, 2.0f);
    ParticleBuffer b;
    d::Make(b, 1, 25.0f, 4.0f);
    m.UpdateProcedural(settings, playback, b);
    EXPECT_NEAR(b.position[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(b.animatedVelocity[0][0], 2.0f, 1e-5f);

    // Optimised curves: x rises from 0 to 1; after half of a 2 s life it went 0.25.
    d::Ramp(m.x, 1.0f);
    m.y.Set(kMinMaxCurveCurve, 0.0f);
    m.z.Set(kMinMaxCurveCurve, 0.0f);
    ASSERT_TRUE(m.y.IsOptimized() && m.z.IsOptimized());
    d::Make(b, 1, 50.0f, 2.0f);
    m.UpdateProcedural(settings, playback, b);
    EXPECT_NEAR(b.position[0][0], 0.25f, 1e-5f);
    EXPECT_NEAR(b.animatedVelocity[0][0], 0.5f, 1e-5f);
    EXPECT_NEAR(b.position[1][0], 0.0f, 1e-6f);

    struct BoundsCase
    {
        int mode;
        float minScalar, scalar, lo, hi;
    } cases[] = {{kMinMaxCurveConstant, 3, 3, 0, 6}, {kMinMaxCurveConstant, -3, -3, -6, 0},
                 {kMinMaxCurveTwoConstants, 1, 2, 2, 4}};
    Matrix4x4f identity;
    identity.SetIdentity();
    for (const BoundsCase& c : cases)
    {
        m.x.Set(c.mode, c.scalar);
        m.x.minScalar = c.minScalar;
        m.y.Set(kMinMaxCurveConstant, 0.0f);
        m.z.Set(kMinMaxCurveConstant, 0.0f);
        Vector3f mn, mx;
        m.CalculateProceduralBounds(mn, mx, identity, 2.0f);
        EXPECT_FLOAT_EQ(mn.x, c.lo);
        EXPECT_FLOAT_EQ(mx.x, c.hi);
        EXPECT_EQ(mn.y, 0.0f);
    }
    // World-space components: the box through the world-to-local rotation.
    m.inWorldSpace = true;
    m.x.Set(kMinMaxCurveConstant, 3.0f);
    ParticleSystemPlayback turned;
    d::TurnedEmitter(turned);
    Vector3f mn, mx;
    m.CalculateProceduralBounds(mn, mx, turned.worldToLocal, 2.0f);
    EXPECT_NEAR(mn.x, 0.0f, 1e-5f);
    EXPECT_NEAR(mx.x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(mn.z + mx.z), 6.0f, 1e-5f);
}

TEST(ClampVelocityModule, SpeedLimit)
{
    namespace d = velocityforcemoduletests;
    ParticleSystemSettings settings;
    ParticleSystemPlayback playback;
    ClampVelocityModule m;
    m.enabled = true;
    struct Case
    {
        const char* name;
        float dampen, step;
        Vector3f velocity, animated, expected;
    } cases[] = {
        {"full damping", 1.0f, 0.02f, Vector3f(3, 4, 0), Vector3f(0, 0, 0), Vector3f(0.6f, 0.8f, 0)},
        {"half per 1/30 s", 0.5f, 1.0f / 30.0f, Vector3f(3, 0, 0), Vector3f(0, 0, 0), Vector3f(2, 0, 0)},
        {"no time", 0.5f, 0.0f, Vector3f(3, 0, 0), Vector3f(0, 0, 0), Vector3f(3, 0, 0)},
        {"no time, full damping", 1.0f, 0.0f, Vector3f(3, 0, 0), Vector3f(0, 0, 0), Vector3f(3, 0, 0)},
        {"animated part kept", 1.0f, 0.02f, Vector3f(0, 1, 0), Vector3f(0, 2, 0), Vector3f(0, -1, 0)},
        {"below the limit", 1.0f, 0.02f, Vector3f(0.5f, 0, 0), Vector3f(0, 0, 0), Vector3f(0.5f, 0, 0)},
        {"at rest", 1.0f, 0.02f, Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0)},
        {"tiny total", 1.0f, 0.02f, Vector3f(1e-20f, 0, 0), Vector3f(0, 1e-20f, 0), Vector3f(0, -1e-20f, 0)},
    };
    for (const Case& c : cases)
    {
        m.dampen = c.dampen;
        ParticleBuffer b;
        d::Make(b, 5);
        for (size_t i = 0; i < 5; ++i)
            for (int a = 0; a < 3; ++a)
            {
                b.velocity[a][i] = c.velocity[a];
                b.animatedVelocity[a][i] = c.animated[a];
            }
        m.Update(settings, playback, b, 0, 5, c.step, nullptr);
        for (size_t i = 0; i < 5; ++i)
            d::ExpectNear(d::Velocity(b, i), c.expected, 1e-5f, c.name);
        EXPECT_EQ(d::AnimatedVelocity(b, 0), c.animated) << c.name;
    }
    // Newborn particles damp by their own steps: a zero step leaves the particle alone.
    m.dampen = 0.5f;
    ParticleBuffer b;
    d::Make(b, 2);
    b.velocity[0][0] = b.velocity[0][1] = 3.0f;
    const float ages[2] = {1.0f / 30.0f, 0.0f};
    m.Update(settings, playback, b, 0, 2, 0.1f, ages);
    EXPECT_NEAR(b.velocity[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(b.velocity[0][1], 3.0f, 1e-5f);
}

TEST(ClampVelocityModule, PerAxisLimitsAndSpaces)
{
    namespace d = velocityforcemoduletests;
    ParticleSystemSettings settings;
    settings.moveWithTransform = 0;
    ParticleSystemPlayback playback;
    ClampVelocityModule m;
    m.enabled = true;
    m.separateAxis = true;
    m.x.Set(kMinMaxCurveConstant, 2.0f);
    m.y.Set(kMinMaxCurveConstant, 2.0f);
    m.z.Set(kMinMaxCurveConstant, 2.0f);
    ParticleBuffer b;
    d::Make(b, 2);
    b.velocity[0][0] = -5.0f;
    b.velocity[1][0] = 1.0f;
    m.Update(settings, playback, b, 0, 2, 0.02f, nullptr);
    d::ExpectNear(d::Velocity(b, 0), Vector3f(-2, 1, 0), 1e-5f, "same space");
    EXPECT_EQ(d::Velocity(b, 1), Vector3f(0, 0, 0));

    // World simulation with local limits on a turned emitter: the limits hold along the
    // emitter's axes, and the step's animated velocity is taken off in the simulation space.
    settings.moveWithTransform = 1;
    d::TurnedEmitter(playback);
    m.x.Set(kMinMaxCurveConstant, 100.0f);
    m.y.Set(kMinMaxCurveConstant, 100.0f);
    m.z.Set(kMinMaxCurveConstant, 1.0f); // local z is world x
    d::Make(b, 1);
    b.velocity[0][0] = 4.0f;
    b.animatedVelocity[2][0] = 1.0f;
    m.Update(settings, playback, b, 0, 1, 0.02f, nullptr);
    const Vector3f total = d::Velocity(b, 0) + d::AnimatedVelocity(b, 0);
    // Total world (4, 0, 1) is local (-1, 0, 4) -> limited (-1, 0, 1) -> world (1, 0, 1).
    d::ExpectNear(total, Vector3f(1, 0, 1), 1e-5f, "turned");
    d::ExpectNear(d::Velocity(b, 0), Vector3f(1, 0, 0), 1e-5f, "turned, kept part");
    float F[9], B[9];
    EXPECT_FALSE(ParticleSystem::CalculateClampTransforms(F, B, true, true, playback.localToWorld, playback.worldToLocal));
    EXPECT_EQ(F[0], 1.0f);
    EXPECT_EQ(B[8], 1.0f);
    EXPECT_TRUE(ParticleSystem::CalculateClampTransforms(F, B, true, false, playback.localToWorld, playback.worldToLocal));
    EXPECT_NEAR(F[6], 1.0f, 1e-6f); // local z into world x
}

TEST(ClampVelocityModule, LoadClamps)
{
    ClampVelocityModule m;
    m.dampen = -2.0f;
    m.x.Set(kMinMaxCurveConstant, -3.0f);
    m.x.minScalar = -5.0f;
    m.magnitude.scalar = NAN;
    m.CheckConsistency();
    EXPECT_EQ(m.dampen, 0.0f);
    EXPECT_EQ(m.x.scalar, 0.0f);
    EXPECT_EQ(m.x.minScalar, -5.0f);
    EXPECT_EQ(m.magnitude.scalar, 0.0f);
    m.dampen = 7.0f;
    m.CheckConsistency();
    EXPECT_EQ(m.dampen, 1.0f);

    InheritVelocityModule iv;
    iv.m_Curve.Set(kMinMaxCurveTwoConstants, 1e6f);
    iv.m_Curve.minScalar = -1e7f;
    iv.CheckConsistency();
    EXPECT_EQ(iv.m_Curve.scalar, 100000.0f);
    EXPECT_EQ(iv.m_Curve.minScalar, -1e7f);
}

TEST(InheritVelocityModule, PerStepPart)
{
    namespace d = velocityforcemoduletests;
    ParticleSystemSettings settings;
    settings.moveWithTransform = 1;
    ParticleSystemPlayback playback;
    playback.emitterVelocity = Vector3f(2, 0, 0);
    InheritVelocityModule m;
    m.enabled = true;
    m.m_Mode = 1;
    // Factor falling from 1 to 0 over the life.
    m.m_Curve.Set(kMinMaxCurveCurve, 1.0f);
    AnimationCurve& c = m.m_Curve.GetMaxCurve();
    c = AnimationCurve();
    c.AddKey(d::Key(0.0f, 1.0f, -1.0f, -1.0f));
    c.AddKey(d::Key(1.0f, 0.0f, -1.0f, -1.0f));
    m.m_Curve.RefreshOptimized();
    ASSERT_TRUE(m.m_Curve.IsOptimized());
    ParticleBuffer b;
    d::Make(b, 2, 90.0f);
    b.lifetimePercent[1] = 0.0f;
    m.Update(settings, playback, b, 0, 2);
    EXPECT_NEAR(b.animatedVelocity[0][0], 0.2f, 1e-5f);
    EXPECT_NEAR(b.animatedVelocity[0][1], 2.0f, 1e-5f);

    // Mode 1 with a constant factor: one product for all.
    m.m_Curve.Set(kMinMaxCurveConstant, 0.5f);
    d::Make(b, 3);
    m.Update(settings, playback, b, 0, 3);
    EXPECT_EQ(d::AnimatedVelocity(b, 2), Vector3f(1, 0, 0));

    // Mode 0, constant factor: all done at birth, nothing per step.
    m.m_Mode = 0;
    d::Make(b, 3);
    m.Update(settings, playback, b, 0, 3);
    EXPECT_EQ(d::AnimatedVelocity(b, 0), Vector3f(0, 0, 0));

    // Mode 0, curve factor: the emitter velocity kept at birth, times the factor now.
    m.m_Curve.Set(kMinMaxCurveCurve, 3.0f); // rising to 3 at the end of the life
    b.EnableInitialVelocity();
    d::Make(b, 2, 100.0f);
    b.initialVelocity[1][0] = b.initialVelocity[1][1] = 1.0f;
    playback.emitterVelocity = Vector3f(9, 9, 9); // not used in mode 0
    m.Update(settings, playback, b, 0, 2);
    d::ExpectNear(d::AnimatedVelocity(b, 1), Vector3f(0, 3, 0), 1e-5f, "mode 0 curve");

    // Local simulation: nothing per step in either mode.
    settings.moveWithTransform = 0;
    m.m_Mode = 1;
    d::Make(b, 2);
    m.Update(settings, playback, b, 0, 2);
    EXPECT_EQ(d::AnimatedVelocity(b, 0), Vector3f(0, 0, 0));
}

TEST(ForceModule, StepsRandomnessAndClosedForm)
{
    namespace d = velocityforcemoduletests;
    ParticleSystemSettings settings;
    settings.moveWithTransform = 0;
    ParticleSystemPlayback playback;
    ForceModule m;
    m.enabled = true;
    m.SeedRandomPerFrame(5);
    m.x.Set(kMinMaxCurveConstant, 1.0f);

    // A newborn with a quarter of the step gets a quarter of the change.
    ParticleBuffer b;
    d::Make(b, 2);
    const float ages[2] = {0.5f, 0.125f};
    m.Update(settings, playback, b, 0, 2, 0.5f, ages);
    EXPECT_FLOAT_EQ(b.velocity[0][0], 0.5f);
    EXPECT_FLOAT_EQ(b.velocity[0][1], 0.125f);

    // The per-frame generator moves by three draws per group of four, even in mode 0.
    m.randomizePerFrame = true;
    XorShift128x4 expected = m.random;
    for (int k = 0; k < 6; ++k)
    {
        uint32_t skip[4];
        expected.Get(skip);
    }
    d::Make(b, 6);
    m.Update(settings, playback, b, 0, 6, 0.1f, nullptr);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(m.random.lane[lane].w, expected.lane[lane].w);

    // Two constants: the particle's own choice every step, or a new one every step.
    m.x.Set(kMinMaxCurveTwoConstants, 1.0f);
    m.x.minScalar = -1.0f;
    for (bool perFrame : {false, true})
    {
        m.randomizePerFrame = perFrame;
        d::Make(b, 4);
        m.Update(settings, playback, b, 0, 4, 1.0f, nullptr);
        const float once = b.velocity[0][2];
        b.velocity[0][2] = 0.0f;
        m.Update(settings, playback, b, 0, 4, 1.0f, nullptr);
        if (perFrame)
            EXPECT_NE(b.velocity[0][2], once);
        else
            EXPECT_EQ(b.velocity[0][2], once);
    }

    // Closed form: constant force (1, 0, -2), half of a 2 s life.
    m.x.Set(kMinMaxCurveConstant, 1.0f);
    m.z.Set(kMinMaxCurveConstant, -2.0f);
    d::Make(b, 1, 50.0f, 2.0f);
    m.UpdateProcedural(settings, playback, b);
    d::ExpectNear(d::Velocity(b, 0), Vector3f(1, 0, -2), 1e-5f, "closed-form velocity");
    EXPECT_NEAR(b.position[0][0], 0.5f, 1e-5f);
    EXPECT_NEAR(b.position[2][0], -1.0f, 1e-5f);

    // Bounds over T = 2.
    Matrix4x4f identity;
    identity.SetIdentity();
    Vector3f mn, mx;
    m.z.Set(kMinMaxCurveConstant, 0.0f);
    m.x.Set(kMinMaxCurveConstant, 3.0f);
    m.CalculateProceduralBounds(mn, mx, identity, 2.0f);
    EXPECT_FLOAT_EQ(mn.x, 0.0f);
    EXPECT_FLOAT_EQ(mx.x, 6.0f);
    m.x.Set(kMinMaxCurveTwoConstants, 2.0f);
    m.x.minScalar = -1.0f;
    m.CalculateProceduralBounds(mn, mx, identity, 2.0f);
    EXPECT_FLOAT_EQ(mn.x, -2.0f);
    EXPECT_FLOAT_EQ(mx.x, 4.0f);
}

// The closed forms against the stepped kernels: 1,000 small steps in the update's order (the
// animated velocity cleared each step, velocity over lifetime, force, then the move).
TEST(VelocityForceModules, ClosedFormMatchesSmallSteps)
{
    namespace d = velocityforcemoduletests;
    ParticleSystemSettings settings;
    settings.moveWithTransform = 0;
    ParticleSystemPlayback playback;
    VelocityModule v;
    v.enabled = true;
    d::Ramp(v.x, 2.0f);
    v.y.Set(kMinMaxCurveCurve, -1.0f);
    v.z.Set(kMinMaxCurveCurve, 0.5f);
    ForceModule f;
    f.enabled = true;
    f.SeedRandomPerFrame(3);
    f.x.Set(kMinMaxCurveTwoConstants, 1.0f);
    f.x.minScalar = -3.0f;
    f.y.Set(kMinMaxCurveConstant, 0.5f);
    f.z.Set(kMinMaxCurveConstant, 2.0f);

    const float lifetime = 2.0f, elapsed = 1.5f;
    const int steps = 1000;
    const float h = elapsed / float(steps);
    ParticleBuffer stepped;
    d::Make(stepped, 5, 0.0f, lifetime);
    for (int s = 0; s < steps; ++s)
    {
        for (int a = 0; a < 3; ++a)
            for (size_t i = 0; i < 5; ++i)
                stepped.animatedVelocity[a][i] = 0.0f;
        v.Update(settings, playback, stepped, 0, 5);
        f.Update(settings, playback, stepped, 0, 5, h, nullptr);
        for (size_t i = 0; i < 5; ++i)
        {
            for (int a = 0; a < 3; ++a)
                stepped.position[a][i] += (stepped.velocity[a][i] + stepped.animatedVelocity[a][i]) * h;
            stepped.lifetimePercent[i] += h * 100.0f / lifetime;
        }
    }
    ParticleBuffer closed;
    d::Make(closed, 5, 100.0f * elapsed / lifetime, lifetime);
    v.UpdateProcedural(settings, playback, closed);
    f.UpdateProcedural(settings, playback, closed);
    for (size_t i = 0; i < 5; ++i)
    {
        d::ExpectNear(Vector3f(closed.position[0][i], closed.position[1][i], closed.position[2][i]),
                      Vector3f(stepped.position[0][i], stepped.position[1][i], stepped.position[2][i]), 0.01f,
                      "position");
        d::ExpectNear(d::Velocity(closed, i), d::Velocity(stepped, i), 0.01f, "velocity");
    }
}
