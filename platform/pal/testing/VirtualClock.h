#pragma once
// A clock that moves only when the test says so.
#include "platform/pal/Clock.h"

#include <atomic>

namespace pal
{
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(double start = 0.0) : m_Now(start) {}
    double Now() override { return m_Now.load(); }
    void Set(double now) { m_Now.store(now); }
    void Advance(double seconds) { m_Now.store(m_Now.load() + seconds); }

private:
    std::atomic<double> m_Now;
};
} // namespace pal
