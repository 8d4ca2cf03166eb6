#pragma once
// Exact timeline time and the edit-detection hash. TimeTicks counts 1e-12 s ticks in a signed
// 64-bit integer, so interval ends compare exactly where doubles would round; HashMix folds
// 32-bit values into one hash with the golden-ratio step.
#include <cstddef>
#include <cstdint>

namespace QuarnEngine
{
namespace Timeline
{
struct TimeTicks
{
    int64_t m_Ticks = 0;

    static constexpr double kTickSeconds = 1e-12;
    static constexpr int64_t kMaxTicks = INT64_MAX;

    constexpr TimeTicks() = default;
    constexpr explicit TimeTicks(int64_t ticks) : m_Ticks(ticks) {}

    // x / 1e-12 + 0.5, truncated; a result outside (-2^63, 2^63) raises
    // ArgumentOutOfRangeException naming `argumentName`.
    static TimeTicks FromSeconds(double seconds, const char* argumentName = "seconds");
    // Whether FromSeconds takes the value without raising (NaN and infinities do not fit).
    static bool FitsSeconds(double seconds);
    // The same computation in single precision.
    static TimeTicks FromSecondsFloat(float seconds, const char* argumentName = "seconds");
    static TimeTicks FromWholeSeconds(int32_t seconds) { return FromSeconds(double(seconds), "seconds"); }
    static constexpr TimeTicks MaxValue() { return TimeTicks(kMaxTicks); }

    double ToSeconds() const { return double(m_Ticks) * kTickSeconds; }
    TimeTicks OneTickBefore() const { return TimeTicks(m_Ticks - 1); }
    // XOR of the low and high 32-bit halves of the count.
    int32_t GetHashCode() const { return int32_t(uint32_t(uint64_t(m_Ticks)) ^ uint32_t(uint64_t(m_Ticks) >> 32)); }
    // -1, 0 or 1 by the counts.
    int32_t CompareTo(const TimeTicks& other) const
    {
        return m_Ticks < other.m_Ticks ? -1 : (m_Ticks > other.m_Ticks ? 1 : 0);
    }
    // The decimal count (at most 20 characters and the terminator).
    void Format(char (&out)[24]) const;

    friend bool operator==(TimeTicks a, TimeTicks b) { return a.m_Ticks == b.m_Ticks; }
    friend bool operator!=(TimeTicks a, TimeTicks b) { return a.m_Ticks != b.m_Ticks; }
    friend bool operator<(TimeTicks a, TimeTicks b) { return a.m_Ticks < b.m_Ticks; }
    friend bool operator<=(TimeTicks a, TimeTicks b) { return a.m_Ticks <= b.m_Ticks; }
    friend bool operator>(TimeTicks a, TimeTicks b) { return a.m_Ticks > b.m_Ticks; }
    friend bool operator>=(TimeTicks a, TimeTicks b) { return a.m_Ticks >= b.m_Ticks; }
    friend TimeTicks operator-(TimeTicks a, TimeTicks b) { return TimeTicks(int64_t(uint64_t(a.m_Ticks) - uint64_t(b.m_Ticks))); }
    static TimeTicks Max(TimeTicks a, TimeTicks b) { return a.m_Ticks >= b.m_Ticks ? a : b; }
};

// The managed comparison with an untyped value: null or another type compares greater (1).
int32_t CompareTimeTicksToObject(const TimeTicks& self, const void* boxedTicksOrNull, bool sameType);

struct HashMix
{
    // h XOR (v + 0x9E3779B9 + (h << 6) + (h >> 2)), wrapping, with an arithmetic right shift.
    static int32_t Combine(int32_t h, int32_t v)
    {
        const uint32_t uh = uint32_t(h);
        const uint32_t mixed = uint32_t(v) + 0x9E3779B9u + (uh << 6) + uint32_t(h >> 2);
        return int32_t(uh ^ mixed);
    }
    static int32_t Hash(int32_t a, int32_t b) { return Combine(a, b); }
    static int32_t Hash(int32_t a, int32_t b, int32_t c) { return Combine(Hash(a, b), c); }
    static int32_t Hash(int32_t a, int32_t b, int32_t c, int32_t d) { return Combine(Hash(a, b, c), d); }
    static int32_t Hash(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) { return Combine(Hash(a, b, c, d), e); }
    static int32_t Hash(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
    {
        return Combine(Hash(a, b, c, d, e), f);
    }
    // An empty or missing array gives 0; otherwise the first element starts the fold.
    static int32_t HashArray(const int32_t* values, size_t count);
};

// A double's hash: the XOR of the two 32-bit halves of its bits.
int32_t HashOfDouble(double value);
} // namespace Timeline
} // namespace QuarnEngine
