#include "engine/web/CloudClock.h"

#include <atomic>
#include <ctime>
#include "engine/player/input/TimeManager.h"

namespace QuarnEngine { namespace CloudWebService {
namespace cloudclock_detail {
std::atomic<CloudEpochSecondsFunction> g_Epoch{nullptr};
std::atomic<CloudStartupSecondsFunction> g_Startup{nullptr};
}

uint64_t CloudEpochSeconds()
{
    CloudEpochSecondsFunction f = cloudclock_detail::g_Epoch.load(std::memory_order_acquire);
    if (f != nullptr)
        return f();
    return static_cast<uint64_t>(time(nullptr));
}

double CloudStartupSeconds()
{
    CloudStartupSecondsFunction f = cloudclock_detail::g_Startup.load(std::memory_order_acquire);
    if (f != nullptr)
        return f();
    return GetTimeSinceStartup();
}

void SetCloudClock(CloudEpochSecondsFunction epoch, CloudStartupSecondsFunction startup)
{
    cloudclock_detail::g_Epoch.store(epoch, std::memory_order_release);
    cloudclock_detail::g_Startup.store(startup, std::memory_order_release);
}
}} // namespace QuarnEngine::CloudWebService
