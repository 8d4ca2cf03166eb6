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
    static clock_detail::MonotonicClock s_Clock;
    return s_Clock;
}
} // namespace pal
