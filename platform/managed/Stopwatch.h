#pragma once
// System.Diagnostics.Stopwatch over the monotonic clock (CLOCK_MONOTONIC, nanoseconds: the
// frequency is 1 000 000 000). Tests replace the clock with SetStopwatchClock.
#include <cstdint>
#include "platform/managed/Runtime.h"
#include "platform/managed/TimeSpan.h"

namespace managed
{
class Stopwatch : public Object
{
    MANAGED_OBJECT(Stopwatch)
public:
    static constexpr int64_t kFrequency = 1000000000;
    static int64_t GetTimestamp();
    static Ref<Stopwatch> StartNew();

    void Start();
    void Stop();
    void Reset();
    void Restart();
    bool get_IsRunning() const { return m_Running; }
    // In Frequency units.
    int64_t get_ElapsedTicks() const;
    int64_t get_ElapsedMilliseconds() const { return get_ElapsedTicks() / (kFrequency / 1000); }
    TimeSpan get_Elapsed() const { return TimeSpan(get_ElapsedTicks() / (kFrequency / TimeSpan::kTicksPerSecond)); }

private:
    int64_t m_Elapsed = 0;
    int64_t m_StartTimestamp = 0;
    bool m_Running = false;
};

// Nanoseconds of a monotonic clock; null restores CLOCK_MONOTONIC.
typedef int64_t (*MonotonicClockFunc)();
void SetStopwatchClock(MonotonicClockFunc clock);

void RegisterStopwatch(Image& image);
} // namespace managed
