#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/XorShift128.h"
#include "engine/particles/modules/ParticleNoise.h"
#include "engine/player/jobs/JobQueue.h"

namespace noisemoduletests
{
std::mutex g_LogMutex;
std::vector<std::string> g_Logged;
bool CaptureConsole(int, const char* format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Logged.push_back(text);
    return true;
}

// Particles at the given positions, age 30 percent, at rest.
void Place(ParticleBuffer& b, const std::vector<Vector3f>& at)
{
    b.SetCount(at.size());
    for (size_t i = 0; i < at.size(); ++i)
    {
        b.lifetimePercent[i] = 30.0f;
        b.invStartLifetime[i] = 0.5f;
        b.randomSeed[i] = uint32_t(11 + 7919 * i);
        for (int a = 0; a < 3; ++a)
        {
            b.position[a][i] = at[i][a];
            b.velocity[a][i] = b.animatedVelocity[a][i] = 0.0f;
        }
        b.rotation[2][i] = 0.0f;
    }
}

// A module whose pushes are the plain curl vector: strength 1, no damping, amount 1.
NoiseModule Plain(int quality, int octaves = 1)
{
    NoiseModule m;
    m.enabled = true;
    m.quality = quality;
    m.octaves = octaves;
    m.frequency = 0.7f;
    m.damping = false;
    return m;
}

// The noise vector of each particle (what the plain module adds to animatedVelocity).
std::vector<Vector3f> Push(NoiseModule& m, const std::vector<Vector3f>& at, uint32_t seed = 4)
{
    ParticleSystemSettings settings;
    settings.randomSeed = seed;
    ParticleBuffer b;
    Place(b, at);
    m.Update(settings, b, 0, at.size(), 0.02f, nullptr, false, 0.0f);
    std::vector<Vector3f> out;
    for (size_t i = 0; i < at.size(); ++i)
        out.push_back(Vector3f(b.animatedVelocity[0][i], b.animatedVelocity[1][i], b.animatedVelocity[2][i]));
    return out;
}
} // namespace noisemoduletests

TEST(ParticleNoise, TablesAndLatticePoints)
{
    const int* perm = GetParticleNoisePermutation();
    std::set<int> seen(perm, perm + 256);
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 255);
    const int start[6] = {151, 160, 137, 91, 90, 15};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(perm[i], start[i]);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(perm[i + 256], perm[i]);
    // On a lattice point (fraction 0) the 1D derivative is 2f times the corner's gradient, for
    // negative cells too.
    for (float c : {3.0f, -5.0f, 0.0f, 255.0f, 256.0f})
    {
        const float f = 1.0f;
        const int cell = int(std::floor(c)) & 255;
        const float g0 = (perm[cell] & 1) == 0 ? 1.0f : -1.0f;
        EXPECT_FLOAT_EQ(ParticleGradientNoise1D(c, f).d0, 2.0f * f * g0) << c;
        EXPECT_EQ(ParticleGradientNoise1D(c, f).d1, 0.0f);
    }
    // No fault and a defined answer for coordinates that carry no meaning.
    EXPECT_TRUE(std::isfinite(ParticleGradientNoise3D(3e12f, -7e15f, 1.0f, 2.0f).d0));
    (void)ParticleGradientNoise3D(NAN, INFINITY, -INFINITY, 1.0f);
}

// The three samples form the curl of a potential: with shared strength the field has no
// divergence, which only holds when every derivative is the true partial of one noise.
TEST(ParticleNoise, CurlFieldHasNoDivergence)
{
    namespace d = noisemoduletests;
    const float h = 0.01f;
    for (int quality = 0; quality < 3; ++quality)
        for (int octaves : {1, 3})
        {
            NoiseModule m = d::Plain(quality, octaves);
            for (const Vector3f& p : {Vector3f(0.3f, 1.2f, -2.7f), Vector3f(4.1f, -0.6f, 0.45f), Vector3f(-7, 2.2f, 9)})
            {
                std::vector<Vector3f> at;
                for (int k = 0; k < 3; ++k)
                {
                    Vector3f e(0, 0, 0);
                    e[k] = h;
                    at.push_back(p + e);
                    at.push_back(p - e);
                }
                const std::vector<Vector3f> n = d::Push(m, at);
                float div = 0.0f, scale = 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    const float partial = (n[2 * k][k] - n[2 * k + 1][k]) / (2.0f * h);
                    div += partial;
                    scale = std::max(scale, std::fabs(partial));
                }
                EXPECT_LT(std::fabs(div), 0.02f * scale + 1e-3f) << "quality " << quality << " octaves " << octaves;
                // In one dimension each axis follows another axis only: nothing to sum.
                if (quality > 0)
                {
                    EXPECT_GT(scale, 0.0f);
                }
            }
        }
}

TEST(ParticleNoise, VariantsDampingRemapAndOctaves)
{
    namespace d = noisemoduletests;
    std::vector<Vector3f> at;
    for (int i = 0; i < 40; ++i)
        at.push_back(Vector3f(0.37f * i, -0.21f * i + 1.0f, 0.05f * i * i));

    // The module's four-lane kernel gives the curl of the single-point noise functions.
    NoiseModule fractal = d::Plain(2, 3);
    const std::vector<Vector3f> nf = d::Push(fractal, at);
    XorShift128 offsets(4);
    const float ox = offsets.GetFloat() * 100.0f, oy = offsets.GetFloat() * 100.0f, oz = offsets.GetFloat() * 100.0f;
    for (size_t i = 0; i < at.size(); ++i)
    {
        const float x = at[i].x + ox, y = at[i].y + oy, z = at[i].z + oz;
        auto noise = [&](float c0, float c1, float c2) {
            return ParticleFractalNoise(3, c0, c1, c2, 0.7f, 3, fractal.octaveScale, fractal.octaveMultiplier);
        };
        const ParticleNoiseDerivatives A = noise(z, y, x), B = noise(x + 100.0f, z, y), C = noise(y, x + 100.0f, z);
        const Vector3f expected(C.d0 - B.d1, A.d0 - C.d1, B.d0 - A.d1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(nf[i][k], expected[k], 1e-5f * (1.0f + std::fabs(expected[k]))) << i;
    }

    // A second octave of amplitude 0 changes nothing.
    NoiseModule one = d::Plain(2, 1), two = d::Plain(2, 2);
    two.octaveMultiplier = 0.0f;
    const std::vector<Vector3f> n1 = d::Push(one, at), n2 = d::Push(two, at);
    for (size_t i = 0; i < at.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(n1[i][k], n2[i][k]);

    // Damping divides the chain-rule frequency out again.
    NoiseModule damped = d::Plain(2);
    damped.damping = true;
    const std::vector<Vector3f> nd = d::Push(damped, at);
    for (size_t i = 0; i < at.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(nd[i][k], n1[i][k] / 0.7f, 1e-5f);

    // The default remap line keeps values within 2f and cuts the others.
    NoiseModule remapped = d::Plain(2);
    remapped.frequency = 3.0f;
    NoiseModule raw = remapped;
    remapped.remapEnabled = true;
    const std::vector<Vector3f> nr = d::Push(remapped, at), nw = d::Push(raw, at);
    int cut = 0;
    for (size_t i = 0; i < at.size(); ++i)
        for (int k = 0; k < 3; ++k)
        {
            const float limit = 2.0f * 3.0f;
            cut += std::fabs(nw[i][k]) > limit;
            EXPECT_NEAR(nr[i][k], std::min(std::max(nw[i][k], -limit), limit), 1e-3f);
        }
    EXPECT_GT(cut, 0);

    // One dimension: moving along x changes only the z push; the axes still differ.
    NoiseModule line = d::Plain(0);
    const std::vector<Vector3f> nx = d::Push(line, {Vector3f(0.2f, 0.5f, 0.9f), Vector3f(1.7f, 0.5f, 0.9f)});
    EXPECT_EQ(nx[0].x, nx[1].x);
    EXPECT_EQ(nx[0].y, nx[1].y);
    EXPECT_NE(nx[0].z, nx[1].z);
    EXPECT_NE(nx[0].x, nx[0].y);

    // Per-axis strengths scale each axis on its own.
    NoiseModule separate = d::Plain(1);
    separate.separateAxes = true;
    separate.strength.Set(kMinMaxCurveConstant, 1.0f);
    separate.strengthY.Set(kMinMaxCurveConstant, 2.0f);
    separate.strengthZ.Set(kMinMaxCurveConstant, 0.0f);
    NoiseModule shared = d::Plain(1);
    const std::vector<Vector3f> ns = d::Push(separate, at), nh = d::Push(shared, at);
    for (size_t i = 0; i < at.size(); ++i)
    {
        EXPECT_FLOAT_EQ(ns[i].x, nh[i].x);
        EXPECT_FLOAT_EQ(ns[i].y, 2.0f * nh[i].y);
        EXPECT_EQ(ns[i].z, 0.0f);
    }
    // Another seed samples another region of the field.
    const std::vector<Vector3f> other = d::Push(one, at, 99);
    EXPECT_NE(other[0].x, n1[0].x);
}

TEST(ParticleNoise, ScrollRotationOutputsAndBadQuality)
{
    namespace d = noisemoduletests;
    ParticleSystemSettings settings;
    settings.lengthInSec = 5.0f;
    NoiseModule m = d::Plain(2);
    m.scrollSpeed.Set(kMinMaxCurveConstant, 3.0f);
    m.rotationAmount.Set(kMinMaxCurveConstant, 2.0f);
    ParticleBuffer b;
    b.Enable3DRotation();
    b.EnableNoiseSum();
    b.EnableNoiseImpulse();
    d::Place(b, {Vector3f(1, 2, 3), Vector3f(-1, 0.5f, 2)});
    for (size_t i = 0; i < 2; ++i)
        for (int a = 0; a < 3; ++a)
            b.rotation[a][i] = b.noiseSum[a][i] = 0.0f;
    // The catch-up of new particles: own steps, no scroll.
    const float ages[2] = {0.1f, 0.0f};
    m.Update(settings, b, 0, 2, 0.5f, ages, false, 1.0f);
    EXPECT_EQ(m.scrollOffset, 0.0f);
    const float N0z = b.animatedVelocity[2][0];
    EXPECT_FLOAT_EQ(b.noiseImpulse[2][0], N0z);
    EXPECT_FLOAT_EQ(b.noiseSum[2][0], 0.1f * N0z);
    EXPECT_EQ(b.noiseSum[2][1], 0.0f);
    EXPECT_FLOAT_EQ(b.rotation[2][0], 0.1f * 0.008726646f * 2.0f * N0z);
    EXPECT_FLOAT_EQ(b.rotation[0][0], 0.1f * 0.008726646f * 2.0f * b.animatedVelocity[0][0]);
    EXPECT_EQ(b.rotation[2][1], 0.0f);
    // A regular step moves the scroll by step times speed.
    m.Update(settings, b, 0, 2, 0.5f, nullptr, true, 1.0f);
    EXPECT_FLOAT_EQ(m.scrollOffset, 1.5f);
    m.ResetScroll();
    EXPECT_EQ(m.scrollOffset, 0.0f);

    // A rotation amount of scalar 0 never turns, whatever its min scalar.
    m.rotationAmount.Set(kMinMaxCurveTwoConstants, 0.0f);
    m.rotationAmount.minScalar = 5.0f;
    const float before = b.rotation[2][0];
    m.Update(settings, b, 0, 2, 0.5f, nullptr, false, 1.0f);
    EXPECT_EQ(b.rotation[2][0], before);

    // A quality outside 0..2 (written past the load clamp) logs once a call and moves nothing.
    SetConsoleHook(&d::CaptureConsole);
    d::g_Logged.clear();
    m.quality = 7;
    const float vx = b.animatedVelocity[0][0];
    m.Update(settings, b, 0, 2, 0.5f, nullptr, true, 1.0f);
    m.Update(settings, b, 0, 2, 0.5f, nullptr, true, 1.0f);
    SetConsoleHook(nullptr);
    EXPECT_EQ(b.animatedVelocity[0][0], vx);
    EXPECT_FLOAT_EQ(m.scrollOffset, 3.0f);
    ASSERT_EQ(d::g_Logged.size(), 2u);
    EXPECT_NE(d::g_Logged[0].find("Unexpected number of dimensions passed to particle noise"), std::string::npos);
}

TEST(ParticleNoise, SizeAmount)
{
    NoiseModule m;
    m.enabled = true;
    ParticleBuffer b;
    b.EnableCurrentSize();
    b.EnableNoiseImpulse();
    b.SetCount(4);
    const float impulse[4] = {-1.0f, -2.0f, 0.5f, 0.0f};
    for (size_t i = 0; i < 4; ++i)
    {
        b.lifetimePercent[i] = 10.0f;
        b.randomSeed[i] = uint32_t(i);
        b.startSize[0][i] = 2.0f;
        b.size[0][i] = 3.0f;
        b.noiseImpulse[0][i] = impulse[i];
    }
    m.sizeAmount.Set(kMinMaxCurveConstant, 0.0f);
    m.ApplySizeAmount(b, false, 0, 4);
    EXPECT_EQ(b.size[0][2], 3.0f); // amount 0: nothing
    m.sizeAmount.Set(kMinMaxCurveConstant, 2.0f);
    m.ApplySizeAmount(b, false, 0, 4);
    EXPECT_EQ(b.size[0][0], 0.0f);  // factor 0
    EXPECT_EQ(b.size[0][1], 0.0f);  // never below 0
    EXPECT_FLOAT_EQ(b.size[0][2], 3.0f); // 2 * 1.5 from the start size
    EXPECT_FLOAT_EQ(b.size[0][3], 2.0f);
    // From this step's size when a size module wrote it.
    b.size[0][2] = 4.0f;
    m.ApplySizeAmount(b, true, 2, 3);
    EXPECT_FLOAT_EQ(b.size[0][2], 6.0f);
}

TEST(ParticleNoise, LoadClamps)
{
    NoiseModule m;
    m.frequency = 0.0f;
    m.octaves = 7;
    m.octaveScale = 0.5f;
    m.octaveMultiplier = 3.0f;
    m.quality = 5;
    m.strength.Set(kMinMaxCurveTwoConstants, 1e9f);
    m.strength.minScalar = -1e9f;
    m.CheckConsistency();
    EXPECT_EQ(m.frequency, 0.0001f);
    EXPECT_EQ(m.octaves, 4);
    EXPECT_EQ(m.octaveScale, 1.0f);
    EXPECT_EQ(m.octaveMultiplier, 1.0f);
    EXPECT_EQ(m.quality, 2);
    EXPECT_EQ(m.strength.scalar, 100000.0f);
    EXPECT_EQ(m.strength.minScalar, -1e9f);
    m.octaves = 0;
    m.quality = -1;
    m.CheckConsistency();
    EXPECT_EQ(m.octaves, 1);
    EXPECT_EQ(m.quality, 0);
}

// Jobs of about 500 particles over disjoint ranges give what one pass gives.
TEST(ParticleNoise, JobSplit)
{
    namespace d = noisemoduletests;
    struct Case
    {
        size_t n, jobs, length;
    } cases[] = {{0, 0, 0}, {1, 1, 4}, {500, 1, 500}, {501, 2, 252}, {1001, 3, 336}, {5000, 10, 500}};
    for (const Case& c : cases)
    {
        size_t jobs = 0, length = 0;
        GetParticleNoiseJobSplit(c.n, jobs, length);
        EXPECT_EQ(jobs, c.jobs) << c.n;
        EXPECT_EQ(length, c.length) << c.n;
    }
    if (GetJobQueueThreadCount() == 0)
        CreateJobQueue("Particle noise test", "Worker", 3);
    std::vector<Vector3f> at;
    for (int i = 0; i < 5003; ++i)
        at.push_back(Vector3f(std::sin(0.1f * i) * 20.0f, 0.013f * i, std::cos(0.37f * i) * 5.0f));
    NoiseModule m = d::Plain(2, 2);
    m.rotationAmount.Set(kMinMaxCurveConstant, 1.0f);
    const std::vector<Vector3f> split = d::Push(m, at);
    ParticleSystemSettings settings;
    settings.randomSeed = 4;
    ParticleBuffer b;
    d::Place(b, at);
    // The same particles a few at a time: every call runs one job inline.
    for (size_t i = 0; i < at.size(); i += 250)
        m.Update(settings, b, i, std::min(at.size(), i + 250), 0.02f, nullptr, false, 0.0f);
    for (size_t i = 0; i < at.size(); ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(b.animatedVelocity[k][i], split[i][k]) << i;
}
