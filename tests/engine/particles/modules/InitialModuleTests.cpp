#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"

namespace initialmoduletests
{
std::vector<std::string> g_Lines;
bool Capture(int, const char* format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    g_Lines.push_back(text);
    return false;
}

size_t Born(InitialModule& m, const ParticleSystemSettings& settings, ParticleBuffer& b, size_t n, float time = 0.0f,
            const Matrix4x4f* transform = nullptr)
{
    size_t start = 0;
    const size_t old = b.GetCount();
    const size_t accepted = b.PrepareEmission(n, 100000, start);
    b.CloseEmissionGap(start, old, accepted);
    Matrix4x4f identity;
    identity.SetIdentity();
    m.GenerateStartValues(settings, b, transform != nullptr ? *transform : identity, old, time);
    return accepted;
}

void TwoConstants(MinMaxCurve& c, float lo, float hi)
{
    c.SetMode(kMinMaxCurveTwoConstants);
    c.minScalar = lo;
    c.scalar = hi;
}
} // namespace initialmoduletests

TEST(InitialModule, AdvanceTimeWrapsOncePerCall)
{
    struct Case
    {
        float from, dt;
        bool looping;
        float time;
        uint32_t loops;
    };
    const Case cases[] = {
        {4.9f, 0.2f, true, 0.1f, 1},
        {0.0f, 11.0f, true, 6.0f, 1},
        {4.0f, 3.0f, false, 5.0f, 0},
        {1.0f, 1.0f, true, 2.0f, 0},
    };
    for (const Case& c : cases)
    {
        ParticleSystemSettings settings;
        settings.lengthInSec = 5.0f;
        settings.looping = c.looping;
        ParticleSystemPlayback p;
        p.time = c.from;
        p.AdvanceTime(settings, c.dt);
        EXPECT_NEAR(p.time, c.time, 1e-5f) << c.from << " + " << c.dt;
        EXPECT_EQ(p.loopCount, c.loops);
    }
}

TEST(InitialModule, GravityWithoutPhysicsWarnsOnceAndFalls)
{
    namespace d = initialmoduletests;
    d::g_Lines.clear();
    // Whatever ran before in this process: no physics, and the warning not shown yet.
    IPhysics* const physics = GetIPhysics();
    SetIPhysics(nullptr);
    InitialModule::ResetStrippedPhysicsWarning();
    SetConsoleHook(&d::Capture);
    InitialModule m;
    float g[3];
    // No modifier: no gravity, no warning.
    m.GetGravity(g);
    EXPECT_EQ(g[1], 0.0f);
    EXPECT_TRUE(d::g_Lines.empty());
    m.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
    m.GetGravity(g);
    m.GetGravity(g);
    SetConsoleHook(nullptr);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(g[1], -9.81f);
    int warnings = 0;
    for (const std::string& line : d::g_Lines)
        warnings += line.find("The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using "
                              "a default value  of 9.81m/sec/sec for gravity. Disable stripping in Player Settings to "
                              "fix this.") != std::string::npos;
    EXPECT_EQ(warnings, 1);

    // Ten 0.1 s steps: velocity.y drops by 9.81, in local space through the identity rotation; the
    // random two-constant path (1..1) gives the same; animated velocity is cleared each step.
    ParticleSystemSettings settings;
    ParticleSystemPlayback runtime;
    for (int path = 0; path < 2; ++path)
    {
        if (path == 1)
            d::TwoConstants(m.gravityModifier, 1.0f, 1.0f);
        ParticleBuffer b;
        m.SeedStartValues(0);
        d::Born(m, settings, b, 6);
        const float dt[4] = {0.1f, 0.1f, 0.1f, 0.1f};
        b.animatedVelocity[0][5] = 4.0f;
        for (int i = 0; i < 10; ++i)
            m.Update(settings, runtime, b, 0, b.GetCount(), dt, false);
        for (size_t i = 0; i < b.GetCount(); ++i)
        {
            EXPECT_NEAR(b.velocity[1][i], -9.81f, 1e-4f);
            EXPECT_EQ(b.animatedVelocity[0][i], 0.0f);
        }
    }
    SetIPhysics(physics);
}

TEST(InitialModule, GoldenStartValuesForSeedZero)
{
    namespace d = initialmoduletests;
    struct Row
    {
        uint32_t seed;
        float lifetime, size, rotation;
        uint8_t grey;
    };
    // From an independent model of the draw order: seed, lifetime, size, rotation, colour.
    const Row rows[8] = {
        {1900725526u, 0x1.15866cp+1f, 0x1.2c718p+0f, 0x1.2656b4p+2f, 77},
        {1793465881u, 0x1.93dc78p+0f, 0x1.1bc4p+0f, 0x1.0756bep+1f, 204},
        {1687756760u, 0x1.728e2cp+0f, 0x1.7890a4p-1f, 0x1.2a87e4p+1f, 242},
        {1578158239u, 0x1.459b2p+0f, 0x1.0c0064p+0f, 0x1.fe52dcp+1f, 177},
        {106114856u, 0x1.270e34p+1f, 0x1.007834p+0f, -0x1.b0d864p+0f, 34},
        {478655317u, 0x1.383c9cp+0f, 0x1.3c20cp+0f, -0x1.915864p+1f, 251},
        {572102590u, 0x1.8702ep+0f, 0x1.735c3cp+0f, 0x1.442f3cp+1f, 247},
        {3673748383u, 0x1.027ec4p+1f, 0x1.2deaap+0f, 0x1.05e14cp+2f, 92},
    };
    for (int run = 0; run < 2; ++run)
    {
        InitialModule m;
        d::TwoConstants(m.startLifetime, 1.0f, 3.0f);
        d::TwoConstants(m.startSize, 0.5f, 1.5f);
        d::TwoConstants(m.startRotation, 0.0f, 6.0f);
        m.startColor.Reset(kMinMaxGradientTwoColors);
        m.startColor.minColor = ColorRGBAf(0, 0, 0, 0);
        m.startColor.maxColor = ColorRGBAf(1, 1, 1, 1);
        m.randomizeRotationDirection = 0.5f;
        m.SeedStartValues(0);
        ParticleSystemSettings settings;
        ParticleBuffer b;
        // Two emissions of four give what one of eight gives.
        d::Born(m, settings, b, 4);
        d::Born(m, settings, b, 4);
        ASSERT_EQ(b.GetCount(), 8u);
        for (size_t i = 0; i < 8; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(b.randomSeed[i], rows[i].seed);
            EXPECT_EQ(b.invStartLifetime[i], 1.0f / rows[i].lifetime);
            EXPECT_EQ(b.startSize[0][i], rows[i].size);
            EXPECT_EQ(b.rotation[2][i], rows[i].rotation);
            EXPECT_EQ(b.color[i], ColorRGBA32(rows[i].grey, rows[i].grey, rows[i].grey, rows[i].grey));
            EXPECT_EQ(b.lifetimePercent[i], 0.0f);
            EXPECT_EQ(b.velocity[2][i], 1.0f);
        }
    }
}

TEST(InitialModule, StartValueEdges)
{
    namespace d = initialmoduletests;
    ParticleSystemSettings settings;
    InitialModule m;
    m.startLifetime.Set(kMinMaxCurveConstant, 0.0f);
    m.startSize.Set(kMinMaxCurveConstant, -3.0f);
    m.startRotation.Set(kMinMaxCurveConstant, 2.0f);
    m.randomizeRotationDirection = 1.0f;
    m.SeedStartValues(9);
    ParticleBuffer b;
    Matrix4x4f flat; // zero z axis: no direction
    flat[12] = 7.0f;
    d::Born(m, settings, b, 5, 0.0f, &flat);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(b.invStartLifetime[i], 1e5f);
        EXPECT_EQ(b.startSize[0][i], 0.0f);
        EXPECT_EQ(b.rotation[2][i], -2.0f);
        EXPECT_EQ(b.velocity[0][i] + b.velocity[1][i] + b.velocity[2][i], 0.0f);
        EXPECT_EQ(b.position[0][i], 7.0f);
    }
    // Inherited size without size3D: each axis scales the one drawn size; the tint multiplies in.
    ParticleBuffer c;
    c.Enable3DSize();
    m.startSize.Set(kMinMaxCurveConstant, 1.5f);
    const float size[3] = {2, 3, 4}, rot[3] = {0, 0, 0.5f}, axis[3] = {0, 0, 0};
    m.SetInheritedStartValues(0x80FF80FFu, size, rot, axis);
    d::Born(m, settings, c, 3);
    m.ClearInheritedStartValues();
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(c.startSize[0][i], 3.0f);
        EXPECT_EQ(c.startSize[1][i], 4.5f);
        EXPECT_EQ(c.startSize[2][i], 6.0f);
        EXPECT_EQ(c.rotation[2][i], -2.5f);
        EXPECT_EQ(c.color[i], ColorRGBA32(255, 128, 255, 128));
    }
    EXPECT_EQ(m.inheritedColor, 0xFFFFFFFFu);
    // size3D takes two more draws per block: every later draw moves.
    InitialModule a, s3;
    s3.size3D = true;
    a.SeedStartValues(3);
    s3.SeedStartValues(3);
    ParticleBuffer ba, bs;
    ba.Enable3DSize();
    bs.Enable3DSize();
    d::Born(a, settings, ba, 4);
    d::Born(s3, settings, bs, 4);
    EXPECT_EQ(ba.randomSeed[0], bs.randomSeed[0]);
    EXPECT_NE(a.random.lane[0].w, s3.random.lane[0].w);
}

TEST(InitialModule, AgedStartValues)
{
    ParticleSystemSettings settings;
    InitialModule m;
    m.startLifetime.Set(kMinMaxCurveConstant, 1.0f);
    m.SeedStartValues(0);
    ParticleBuffer b;
    b.Reserve(64);
    Matrix4x4f identity;
    identity.SetIdentity();
    // Six particles 0.25 s apart, the first 0.1 s ago: lanes 0..3 alive (remaining 0.9 .. 0.15),
    // lanes 4 and 5 dead, so the second block is skipped.
    AgedEmissionBatch batch;
    batch.firstElapsed = 0.1f;
    batch.interval = 0.25f;
    batch.count = 6;
    EXPECT_EQ(m.GenerateAgedStartValues(settings, b, identity, Vector3f(0, 0, 0), batch), 4u);
    ASSERT_EQ(b.GetCount(), 4u);
    EXPECT_NEAR(b.lifetimePercent[0], 10.0f, 1e-4f);
    EXPECT_NEAR(b.lifetimePercent[3], 85.0f, 1e-4f);
    // A zero lifetime floors at 1e-6 on this path.
    m.startLifetime.Set(kMinMaxCurveConstant, 0.0f);
    batch.firstElapsed = -1.0f;
    batch.interval = 0.0f;
    batch.count = 1;
    EXPECT_EQ(m.GenerateAgedStartValues(settings, b, identity, Vector3f(0, 0, 0), batch), 1u);
    EXPECT_EQ(b.invStartLifetime[4], 1e6f);
}

namespace initialmoduletests
{
struct Trace
{
    std::vector<uint64_t> counts;
    std::vector<uint32_t> seeds;
    float firstVelocityY = 0.0f;
};

// The kernels stepped by hand as the update driver will: time, counting, births, main module.
Trace RunRateAndBurst()
{
    ParticleSystemSettings settings;
    settings.lengthInSec = 5.0f;
    ParticleSystemModules modules;
    modules.emission.m_BurstCount = 1;
    modules.emission.m_Bursts[0].time = 0.5f;
    modules.emission.m_Bursts[0].minCount = modules.emission.m_Bursts[0].maxCount = 5;
    modules.initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
    modules.initial.SeedStartValues(settings.randomSeed);
    ParticleSystemPlayback runtime;
    runtime.emission.random.SetSeed(settings.randomSeed);
    ParticleBuffer particles;
    Matrix4x4f identity;
    identity.SetIdentity();
    Trace trace;
    const float dt[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    for (int frame = 0; frame < 10; ++frame)
    {
        modules.initial.Update(settings, runtime, particles, 0, particles.GetCount(), dt, false);
        const float t0 = runtime.time;
        runtime.AdvanceTime(settings, 0.1f);
        const uint64_t n = modules.emission.EmitForTime(runtime.emission, t0, runtime.time, settings.lengthInSec, nullptr);
        trace.counts.push_back(n);
        size_t start = 0;
        const size_t old = particles.GetCount();
        const size_t accepted = particles.PrepareEmission(size_t(n), modules.initial.maxNumParticles, start);
        particles.CloseEmissionGap(start, old, accepted);
        modules.initial.GenerateStartValues(settings, particles, identity, old, runtime.time);
    }
    for (size_t i = 0; i < particles.GetCount(); ++i)
        trace.seeds.push_back(particles.randomSeed[i]);
    trace.firstVelocityY = particles.velocity[1][0];
    return trace;
}
} // namespace initialmoduletests

TEST(InitialModule, RateAndBurstStepByStep)
{
    namespace d = initialmoduletests;
    SetConsoleHook([](int, const char*, va_list) { return true; }); // the stripped-physics warning
    const d::Trace a = d::RunRateAndBurst();
    const d::Trace b = d::RunRateAndBurst();
    SetConsoleHook(nullptr);
    // Rate 10 gives one particle per 0.1 s frame (give or take the carried remainder); the burst
    // adds five in the frame holding 0.5 s.
    uint64_t total = 0;
    for (size_t i = 0; i < a.counts.size(); ++i)
    {
        const uint64_t burst = i == 5 ? 5 : 0;
        EXPECT_GE(a.counts[i], burst) << i;
        EXPECT_LE(a.counts[i], burst + 2) << i;
        total += a.counts[i];
    }
    EXPECT_GE(total, 14u);
    EXPECT_LE(total, 15u);
    EXPECT_EQ(a.seeds.size(), total);
    // The first particle (born after the first frame) falls for nine frames at 9.81 per second.
    EXPECT_NEAR(a.firstVelocityY, -9.81f * 0.9f, 1e-4f);
    // Exactly: the summed frame times fall a hair short of 0.5, so the fifth frame's single
    // particle is carried into the sixth, which also holds the burst.
    EXPECT_EQ(a.counts, (std::vector<uint64_t>{1, 1, 1, 1, 0, 7, 1, 1, 1, 1}));
    // Run to run the same.
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_EQ(a.seeds, b.seeds);
}

TEST(InitialModule, LoadClampsLeaveMinScalars)
{
    InitialModule m;
    m.startLifetime.Set(kMinMaxCurveTwoConstants, 0.0f);
    m.startLifetime.minScalar = -3.0f;
    m.startSize.scalar = -1.0f;
    m.startSpeed.scalar = 1e9f;
    m.startRotation.scalar = 1e9f;
    m.randomizeRotationDirection = 2.0f;
    m.maxNumParticles = -5;
    m.CheckConsistency();
    EXPECT_EQ(m.startLifetime.scalar, 0.05f);
    EXPECT_EQ(m.startLifetime.minScalar, -3.0f);
    EXPECT_EQ(m.startSize.scalar, 0.0f);
    EXPECT_EQ(m.startSpeed.scalar, 100000.0f);
    EXPECT_EQ(m.startRotation.scalar, 1e9f);
    EXPECT_EQ(m.randomizeRotationDirection, 1.0f);
    EXPECT_EQ(m.maxNumParticles, 0);
    EmissionModule e;
    e.rateOverTime.Set(kMinMaxCurveTwoConstants, -4.0f);
    e.rateOverTime.minScalar = -2.0f;
    e.CheckConsistency(5.0f);
    EXPECT_EQ(e.rateOverTime.scalar, 0.0f);
    EXPECT_EQ(e.rateOverTime.minScalar, -2.0f);
}
