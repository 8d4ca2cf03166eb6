#pragma once
// Monotonic time for the layer's run loop, timers and display link. Wall-clock time is never
// used for durations; tests put a virtual clock in its place (testing/VirtualClock.h).

namespace pal
{
// Seconds of CLOCK_MONOTONIC.
double MonotonicSeconds();

class Clock
{
public:
    virtual ~Clock() = default;
    // Seconds from an arbitrary origin; never goes back.
    virtual double Now() = 0;
};

// The process's monotonic clock.
Clock& GetMonotonicClock();
} // namespace pal
