// Emission counting: rate over time, rate over distance and bursts, with the fractional remainder
// and the random stream kept in the caller's EmissionState.
#include <algorithm>
#include <cmath>
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"

namespace emissionmodule_detail
{
// A random integer between minCount and maxCount; equal bounds take no draw. A negative result
// (bounds beyond the signed range, possible after binding writes) counts nothing.
uint64_t RandomCount(XorShift128& random, uint32_t minCount, uint32_t maxCount)
{
    const int32_t lo = int32_t(minCount);
    const int32_t hi = int32_t(maxCount + 1u);
    int64_t v = lo;
    if (lo < hi)
        v = int64_t(lo) + int64_t(random.Get() % uint32_t(int64_t(hi) - lo));
    else if (lo > hi)
        v = int64_t(lo) - int64_t(random.Get() % uint32_t(int64_t(lo) - hi));
    return v > 0 ? uint64_t(v) : 0;
}

uint64_t CountFrom(EmissionState& state, float a)
{
    const float n = a + state.carry;
    // Non-positive and NaN amounts count nothing; absurd ones are held below the integer range.
    const uint64_t count = !(n > 0.0f) ? 0 : n < 1.0e18f ? uint64_t(n) : uint64_t(1000000000000000000ull);
    state.carry = n - float(count);
    state.interval = a < 0.0001f ? 1.0f : 1.0f / a;
    return count;
}

int32_t BurstsInUse(int32_t count)
{
    return std::min<int32_t>(std::max<int32_t>(count, 0), EmissionModule::kMaxBursts);
}

// The rate at normalised time t: a constant read in place (every step of every emitting system
// asks), other forms evaluated.
inline float RateAt(const MinMaxCurve& rate, float t, float r)
{
    return rate.GetMode() == kMinMaxCurveConstant ? rate.scalar : rate.Evaluate(t, r);
}
} // namespace emissionmodule_detail

uint64_t EmissionModule::EmitForBursts(EmissionState& state, bool repeatsAllowed, float from, float to) const
{
    namespace d = emissionmodule_detail;
    uint64_t total = 0;
    const int32_t bursts = d::BurstsInUse(m_BurstCount);
    for (int32_t k = 0; k < bursts; ++k)
    {
        const ParticleSystemEmissionBurst& b = m_Bursts[k];
        const float T = b.time, I = b.repeatInterval;
        bool fires = from <= T && T < to;
        // Repeats need a positive interval; a written zero or NaN interval only fires at T.
        if (!fires && repeatsAllowed && T < from && b.cycleCount != 1 && I > 0.0f)
        {
            const float e = (from - T) / I;
            if (b.cycleCount == 0 || e < float(b.cycleCount) - 1.0f)
                fires = std::trunc((to - T) / I) > std::trunc(e);
        }
        if (fires)
            total += d::RandomCount(state.random, b.minCount, b.maxCount);
    }
    return total;
}

uint64_t EmissionModule::EmitForTime(EmissionState& state, float t0, float t1, float duration, uint64_t* outRate) const
{
    namespace d = emissionmodule_detail;
    const float r = state.random.GetFloat();
    t0 = std::max(t0, 0.0f);
    t1 = std::max(t1, 0.0f);
    const bool wrapped = t1 < t0;
    float a = 0.0f;
    if (rateOverTime.scalar > 0.0f)
    {
        const float atEnd = std::max(d::RateAt(rateOverTime, t1 / duration, r), 0.0f);
        a = wrapped ? t1 * atEnd + (duration - t0) * std::max(d::RateAt(rateOverTime, 1.0f, r), 0.0f) : (t1 - t0) * atEnd;
    }
    // Without bursts (BurstsInUse is 0) there is nothing to walk.
    uint64_t bursts = 0;
    if (m_BurstCount > 0)
    {
        if (wrapped)
        {
            bursts = EmitForBursts(state, true, 0.0f, t1);
            bursts += EmitForBursts(state, false, t0, duration + 0.0001f);
        }
        else
            bursts = EmitForBursts(state, true, t0, t1);
    }
    const uint64_t rate = d::CountFrom(state, a);
    if (outRate != nullptr)
        *outRate = rate;
    return rate + bursts;
}

uint64_t EmissionModule::EmitForDistance(EmissionState& state, const Vector3f& emitterVelocity, float time,
                                         float stepLength, float duration) const
{
    if (rateOverDistance.scalar == 0.0f)
        return 0;
    const float r = state.random.GetFloat();
    const float value = rateOverDistance.Evaluate(time / duration, r);
    const float speed = std::sqrt(emitterVelocity.x * emitterVelocity.x + emitterVelocity.y * emitterVelocity.y +
                                  emitterVelocity.z * emitterVelocity.z);
    return emissionmodule_detail::CountFrom(state, std::max(value, 0.0f) * stepLength * speed);
}

uint64_t EmissionModule::EmitForTrigger(EmissionState& state) const
{
    if (emissionmodule_detail::BurstsInUse(m_BurstCount) == 0)
        return 0;
    return emissionmodule_detail::RandomCount(state.random, m_Bursts[0].minCount, m_Bursts[0].maxCount);
}
