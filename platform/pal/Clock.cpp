#include "platform/pal/Clock.h"

#include <time.h>

namespace pal
{
namespace clock_detail
{
class MonotonicClock final : public Clock
{
public:
    double Now() override { return MonotonicSeconds(); }
};
} // namespace clock_detail

double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Clock& GetMonotonicClock()
{
    // Never destroyed: threads that outlive static destruction (dispatch queues, run loops)
    // still ask it the time.
    static clock_detail::MonotonicClock* s_Clock = new clock_detail::MonotonicClock;
    return *s_Clock;
}
} // namespace pal
