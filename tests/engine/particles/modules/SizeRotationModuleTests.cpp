#include <gtest/gtest.h>
#include <cmath>
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/XorShift128.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace sizerotationmoduletests
{
constexpr float kQuarterPi = 0.7853982f;

// Particles with the given ages (percent) and speeds along x, start size 2 on every axis.
void Make(ParticleBuffer& b, const float* ages, const float* speeds, size_t n, bool threeD = false)
{
    if (threeD)
        b.Enable3DSize();
    b.EnableCurrentSize();
    b.EnableRotationalSpeed();
    b.SetCount(n);
    for (size_t i = 0; i < n; ++i)
    {
        b.lifetimePercent[i] = ages != nullptr ? ages[i] : 0.0f;
        b.invStartLifetime[i] = 0.25f;
        b.randomSeed[i] = uint32_t(1000 + 77 * i);
        for (int a = 0; a < 3; ++a)
        {
            b.velocity[a][i] = b.animatedVelocity[a][i] = 0.0f;

        }
        b.velocity[0][i] = speeds != nullptr ? speeds[i] : 0.0f;
        for (int a = 0; a < (threeD ? 3 : 1); ++a)
        {
            b.startSize[a][i] = 2.0f;
            b.size[a][i] = -1.0f;
        }
        b.rotationalSpeed[2][i] = 0.0f;
    }
}

float Sign(uint32_t seed, float flip)
{
    return ParticleRandom01(seed, kParticleRandomRotationSign) > flip ? 1.0f : -1.0f;
}
} // namespace sizerotationmoduletests

TEST(SizeModules, OverLifetime)
{
    namespace d = sizerotationmoduletests;
    // The default curve rises from 0 to 1 over the life.
    const float ages[3] = {0.0f, 50.0f, 100.0f};
    ParticleBuffer b;
    d::Make(b, ages, nullptr, 3);
    SizeModule m;
    m.enabled = true;
    m.Update(b, 0, 3);
    EXPECT_NEAR(b.size[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(b.size[0][1], 1.0f, 1e-4f);
    EXPECT_NEAR(b.size[0][2], 2.0f, 1e-5f);
    EXPECT_EQ(b.startSize[0][1], 2.0f); // the start size is never changed

    // A negative multiplier gives size 0 on every processed axis, never a negative size.
    ParticleBuffer c;
    d::Make(c, ages, nullptr, 3, true);
    m.curve.Set(kMinMaxCurveConstant, -2.0f);
    m.y.Set(kMinMaxCurveConstant, -2.0f);
    m.z.Set(kMinMaxCurveConstant, -2.0f);
    m.separateAxes = true;
    m.Update(c, 0, 3);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(c.size[a][1], 0.0f);

    // Without 3D size only x is written, with `curve` even when the axes are separate.
    ParticleBuffer e;
    d::Make(e, ages, nullptr, 3);
    m.curve.Set(kMinMaxCurveConstant, 3.0f);
    m.y.Set(kMinMaxCurveConstant, 5.0f);
    m.Update(e, 0, 3);
    EXPECT_EQ(e.size[0][0], 6.0f);

    // Random between two constants: one draw per particle, the same on every axis.
    ParticleBuffer f;
    d::Make(f, ages, nullptr, 3, true);
    m.separateAxes = false;
    m.curve.SetMode(kMinMaxCurveTwoConstants);
    m.curve.minScalar = 1.0f;
    m.curve.scalar = 3.0f;
    m.Update(f, 0, 3);
    for (size_t i = 0; i < 3; ++i)
    {
        const float r = ParticleRandom01(f.randomSeed[i], 0x8D2C8431u);
        EXPECT_NEAR(f.size[0][i], 2.0f * (1.0f + 2.0f * r), 1e-5f);
        EXPECT_EQ(f.size[1][i], f.size[0][i]);
        EXPECT_EQ(f.size[2][i], f.size[0][i]);
    }
}

TEST(SizeModules, BySpeed)
{
    namespace d = sizerotationmoduletests;
    const float speeds[3] = {1.0f, 4.0f, 10.0f};
    ParticleBuffer b;
    d::Make(b, nullptr, speeds, 3);
    SizeBySpeedModule m;
    m.enabled = true;
    m.range.x = 2.0f;
    m.range.y = 6.0f;
    // No size over lifetime: start sizes scaled by the curve at t = 0, 0.5, 1.
    m.Update(b, 0, 3, false);
    EXPECT_NEAR(b.size[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(b.size[0][1], 1.0f, 1e-4f);
    EXPECT_NEAR(b.size[0][2], 2.0f, 1e-5f);
    // After size over lifetime it scales that module's result in place.
    for (size_t i = 0; i < 3; ++i)
        b.size[0][i] = 0.5f;
    m.Update(b, 1, 3, true);
    EXPECT_NEAR(b.size[0][1], 0.25f, 1e-5f);
    EXPECT_NEAR(b.size[0][2], 0.5f, 1e-5f);

    // Loading keeps the range 0.001 apart by lowering its start.
    SizeBySpeedModule loaded;
    loaded.range.x = 5.0f;
    loaded.range.y = 3.0f;
    loaded.CheckConsistency();
    EXPECT_FLOAT_EQ(loaded.range.x, 2.999f);
    EXPECT_EQ(loaded.range.y, 3.0f);
}

TEST(SizeModules, OneParticleQuery)
{
    SizeModule size;
    size.enabled = true;
    SizeBySpeedModule bySpeed;
    bySpeed.range.x = 0.0f;
    bySpeed.range.y = 10.0f;
    ParticleSizeQuery p;
    p.startLifetime = 4.0f;
    p.remainingLifetime = 1.0f; // three quarters through its life
    p.velocity = Vector3f(3, 0, 0);
    p.animatedVelocity = Vector3f(0, 4, 0); // speed 5
    float s[3] = {2, 2, 2};
    size.ScaleSize(p, true, s);
    bySpeed.ScaleSize(p, true, s);
    for (float v : s)
        EXPECT_NEAR(v, 2.0f * 0.75f * 0.5f, 1e-4f);
    float x[3] = {2, 2, 2};
    size.ScaleSize(p, false, x);
    EXPECT_NEAR(x[0], 1.5f, 1e-4f);
    EXPECT_EQ(x[1], 2.0f);
    // A start lifetime of 0 counts as age 0.
    p.startLifetime = 0.0f;
    float z[3] = {2, 2, 2};
    size.ScaleSize(p, false, z);
    EXPECT_NEAR(z[0], 0.0f, 1e-5f);
}

TEST(RotationModules, OverLifetimeAndBySpeed)
{
    namespace d = sizerotationmoduletests;
    const size_t n = 16;
    float speeds[n];
    for (size_t i = 0; i < n; ++i)
        speeds[i] = i % 2 == 0 ? 5.0f : 20.0f;
    ParticleBuffer b;
    d::Make(b, nullptr, speeds, n);
    RotationModule rot;
    rot.enabled = true;
    rot.x.Set(kMinMaxCurveConstant, 9.0f); // ignored without separate axes
    rot.Update(b, 0, n, 0.0f);
    int positive = 0;
    for (size_t i = 0; i < n; ++i)
    {
        EXPECT_NEAR(b.rotationalSpeed[2][i], d::Sign(b.randomSeed[i], 0.0f) * d::kQuarterPi, 1e-6f);
        positive += b.rotationalSpeed[2][i] > 0.0f;
    }
    EXPECT_GE(positive, int(n) - 1);

    // Flip probability 1 turns every particle the other way; both modules share the sign.
    for (size_t i = 0; i < n; ++i)
        b.rotationalSpeed[2][i] = 0.0f;
    rot.Update(b, 0, n, 1.0f);
    RotationBySpeedModule bySpeed;
    bySpeed.enabled = true;
    bySpeed.range.x = 0.0f;
    bySpeed.range.y = 10.0f;
    bySpeed.curve.Set(kMinMaxCurveCurve, 2.0f); // 0 at speed 0 up to 2 at speed 10
    bySpeed.Update(b, 0, n, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const float bySpeedPart = speeds[i] == 5.0f ? 1.0f : 2.0f;
        EXPECT_NEAR(b.rotationalSpeed[2][i], -d::kQuarterPi - bySpeedPart, 1e-4f) << i;
    }

    // Loading raises the end of the range.
    RotationBySpeedModule loaded;
    loaded.range.x = 3.0f;
    loaded.range.y = 2.0f;
    loaded.CheckConsistency();
    EXPECT_EQ(loaded.range.x, 3.0f);
    EXPECT_FLOAT_EQ(loaded.range.y, 3.001f);
    loaded.range.y = NAN;
    loaded.CheckConsistency();
    EXPECT_FLOAT_EQ(loaded.range.y, 3.001f);
}

TEST(RotationModules, SeparateAxesAndProcedural)
{
    namespace d = sizerotationmoduletests;
    ParticleBuffer b;
    b.Enable3DRotation();
    const float ages[4] = {50.0f, 50.0f, 100.0f, 0.0f};
    d::Make(b, ages, nullptr, 4);
    for (size_t i = 0; i < 4; ++i)
        for (int a = 0; a < 3; ++a)
            b.rotation[a][i] = b.rotationalSpeed[a][i] = 0.0f;
    RotationModule rot;
    rot.enabled = true;
    rot.separateAxes = true;
    rot.x.Set(kMinMaxCurveConstant, 1.0f);
    rot.y.Set(kMinMaxCurveConstant, 2.0f);
    rot.curve.Set(kMinMaxCurveConstant, 2.0f);
    rot.Update(b, 0, 4, 0.0f);
    const float s0 = d::Sign(b.randomSeed[0], 0.0f);
    EXPECT_EQ(b.rotationalSpeed[0][0], s0 * 1.0f);
    EXPECT_EQ(b.rotationalSpeed[1][0], s0 * 2.0f);

    // Closed form: constant 2, half way through a life of 4 -> 4 radians.
    rot.UpdateProcedural(b, 0.0f);
    EXPECT_NEAR(b.rotation[2][0], s0 * 4.0f, 1e-5f);
    EXPECT_NEAR(b.rotation[0][0], s0 * 2.0f, 1e-5f);
    EXPECT_EQ(b.rotation[2][3], 0.0f);

    // A curve rising from 0 to 1: the integral to t is t^2 / 2 (life 4: 2 t^2).
    for (size_t i = 0; i < 4; ++i)
        b.rotation[2][i] = 0.0f;
    rot.separateAxes = false;
    rot.curve.Set(kMinMaxCurveCurve, 1.0f);
    rot.UpdateProcedural(b, 0.0f);
    EXPECT_NEAR(b.rotation[2][0], d::Sign(b.randomSeed[0], 0.0f) * 0.5f, 1e-4f);
    EXPECT_NEAR(b.rotation[2][2], d::Sign(b.randomSeed[2], 0.0f) * 2.0f, 1e-4f);
}
