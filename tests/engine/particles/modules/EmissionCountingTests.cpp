#include <gtest/gtest.h>
#include <vector>
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"

namespace emissioncountingtests
{
// The counts of consecutive steps of length dt from time 0 (loop of `duration`).
std::vector<uint64_t> Steps(const EmissionModule& m, EmissionState& s, float dt, int steps, float duration)
{
    // Step boundaries from the step number, so that 5 * 0.1 is 0.5 and not a summed 0.50000006.
    auto wrap = [duration](float t) {
        while (t > duration)
            t -= duration;
        return t;
    };
    std::vector<uint64_t> out;
    for (int i = 0; i < steps; ++i)
        out.push_back(m.EmitForTime(s, wrap(float(i) * dt), wrap(float(i + 1) * dt), duration, nullptr));
    return out;
}

void OneBurst(EmissionModule& m, float time, uint32_t lo, uint32_t hi, uint32_t cycles, float interval)
{
    m.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    m.m_BurstCount = 1;
    m.m_Bursts[0].time = time;
    m.m_Bursts[0].minCount = lo;
    m.m_Bursts[0].maxCount = hi;
    m.m_Bursts[0].cycleCount = cycles;
    m.m_Bursts[0].repeatInterval = interval;
}
} // namespace emissioncountingtests

TEST(EmissionCounting, RateCarriesItsRemainder)
{
    EmissionModule m;
    EmissionState s;
    uint64_t rate = 99;
    const uint64_t expected[] = {0, 0, 0, 1, 0, 0, 1};
    float t = 0.0f;
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(m.EmitForTime(s, t, t + 0.03f, 5.0f, &rate), expected[i]) << i;
        EXPECT_EQ(rate, expected[i]);
        if (i == 3)
        {
            EXPECT_NEAR(s.carry, 0.2f, 1e-4f);
        }
        t += 0.03f;
    }
    EXPECT_NEAR(s.interval, 1.0f / 0.3f, 1e-3f);
}

TEST(EmissionCounting, RandomStreamUse)
{
    EmissionModule m;
    EmissionState s, ref;
    m.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    // A zero rate over time counts nothing but still draws once per call.
    EXPECT_EQ(m.EmitForTime(s, 0.0f, 1.0f, 5.0f, nullptr), 0u);
    ref.random.Get();
    EXPECT_EQ(s.random.w, ref.random.w);
    EXPECT_EQ(s.interval, 1.0f);
    // A zero rate over distance leaves the state alone.
    s.carry = 0.25f;
    EXPECT_EQ(m.EmitForDistance(s, Vector3f(3, 4, 0), 0.0f, 1.0f, 5.0f), 0u);
    EXPECT_EQ(s.random.w, ref.random.w);
    EXPECT_EQ(s.carry, 0.25f);
    // Rate 2 per unit, speed 5, 0.5 s: 5 particles plus the carried quarter.
    m.rateOverDistance.Set(kMinMaxCurveConstant, 2.0f);
    EXPECT_EQ(m.EmitForDistance(s, Vector3f(3, 4, 0), 0.0f, 0.5f, 5.0f), 5u);
    EXPECT_NEAR(s.carry, 0.25f, 1e-6f);
    EXPECT_NEAR(s.interval, 0.2f, 1e-6f);
}

TEST(EmissionCounting, WrappedStepTakesBothEnds)
{
    EmissionModule m;
    AnimationCurve& c = m.rateOverTime.GetMaxCurve();
    Keyframe keys[2] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
    keys[0].outSlope = keys[1].inSlope = 1.0f;
    c.Assign(keys, keys + 2);
    m.rateOverTime.SetMode(kMinMaxCurveCurve);
    m.rateOverTime.scalar = 100.0f;
    m.rateOverTime.RefreshOptimized();
    EmissionState s;
    // 0.1 * rate(0.02) + 0.1 * rate(1) = 0.1 * 2 + 0.1 * 100 = 10.2.
    EXPECT_EQ(m.EmitForTime(s, 4.9f, 0.1f, 5.0f, nullptr), 10u);
    EXPECT_NEAR(s.carry, 0.2f, 1e-3f);
}

TEST(EmissionCounting, BurstTable)
{
    namespace d = emissioncountingtests;
    struct Case
    {
        const char* name;
        float time;
        uint32_t cycles;
        float interval;
        float dt;
        int steps;
        float duration;
        std::vector<uint64_t> counts;
    };
    const Case cases[] = {
        // Fires in the first step and again in the step that wraps the loop.
        {"at zero", 0.0f, 1, 0.01f, 0.4f, 4, 1.0f, {5, 0, 5, 0}},
        // Three cycles a second apart: the steps holding 0.5 (its start), 1.5 and 2.5 (their ends: a repeat
        // falls in (from, to]), not 3.5.
        {"cycles", 0.5f, 3, 1.0f, 0.1f, 40, 100.0f,
         {0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0}},
        // Without a cycle limit a burst fires once per step, not once per repeat.
        {"unlimited", 0.0f, 0, 0.01f, 0.05f, 4, 100.0f, {5, 5, 5, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EmissionModule m;
        d::OneBurst(m, c.time, 5, 5, c.cycles, c.interval);
        EmissionState s;
        EXPECT_EQ(d::Steps(m, s, c.dt, c.steps, c.duration), c.counts);
    }
}

TEST(EmissionCounting, RandomIntegerRule)
{
    namespace d = emissioncountingtests;
    EmissionModule m;
    d::OneBurst(m, 0.0f, 5, 5, 1, 0.01f);
    EmissionState s, ref;
    ref.random.Get(); // EmitForTime's own draw
    // Equal bounds still draw once (hi = max + 1).
    EXPECT_EQ(m.EmitForTime(s, 0.0f, 0.1f, 1.0f, nullptr), 5u);
    ref.random.Get();
    EXPECT_EQ(s.random.w, ref.random.w);
    // min 10, max 9: lo == hi, no draw.
    d::OneBurst(m, 0.0f, 10, 9, 1, 0.01f);
    EXPECT_EQ(m.EmitForTime(s, 0.0f, 0.1f, 1.0f, nullptr), 10u);
    ref.random.Get();
    EXPECT_EQ(s.random.w, ref.random.w);
    // min 10, max 5 (a binding write): 10 - (w mod 4), so 7..10.
    d::OneBurst(m, 0.0f, 10, 5, 1, 0.01f);
    for (int i = 0; i < 50; ++i)
    {
        const uint64_t n = m.EmitForTime(s, 0.0f, 0.1f, 1.0f, nullptr);
        EXPECT_GE(n, 7u);
        EXPECT_LE(n, 10u);
    }
    // Sub-emitter triggers take the first burst; none without bursts.
    d::OneBurst(m, 0.0f, 3, 3, 1, 0.01f);
    EXPECT_EQ(m.EmitForTrigger(s), 3u);
    m.m_BurstCount = 0;
    EXPECT_EQ(m.EmitForTrigger(s), 0u);
    // A count beyond the storage never reads past the eight records.
    m.m_BurstCount = 1000;
    for (ParticleSystemEmissionBurst& b : m.m_Bursts)
        b.minCount = b.maxCount = 1, b.time = 0.0f;
    EXPECT_EQ(m.EmitForBursts(s, true, 0.0f, 1.0f), 8u);
}

TEST(EmissionCounting, LoadClampsOfBursts)
{
    EmissionModule m;
    m.m_BurstCount = 2;
    m.m_Bursts[0].time = -1.0f;
    m.m_Bursts[0].repeatInterval = 0.0f;
    m.m_Bursts[0].minCount = 7;
    m.m_Bursts[0].maxCount = 3;
    m.m_Bursts[1].time = 9.0f;
    m.m_Bursts[1].cycleCount = uint32_t(-4);
    m.m_Bursts[1].minCount = uint32_t(-2);
    m.m_Bursts[1].maxCount = uint32_t(-1);
    m.CheckConsistency(5.0f);
    EXPECT_EQ(m.m_Bursts[1].minCount, 0u);
    EXPECT_EQ(m.m_Bursts[1].maxCount, 0u);
    EXPECT_EQ(m.m_Bursts[0].time, 0.0f);
    EXPECT_EQ(m.m_Bursts[0].repeatInterval, 0.01f);
    EXPECT_EQ(m.m_Bursts[0].maxCount, 7u);
    EXPECT_EQ(m.m_Bursts[1].time, 5.0f);
    EXPECT_EQ(m.m_Bursts[1].cycleCount, 0u);
}
