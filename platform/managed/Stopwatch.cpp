// System.Diagnostics.Stopwatch: elapsed time from the monotonic clock, never the wall clock.
#include "platform/managed/Stopwatch.h"
#include <atomic>
#include <ctime>
#include "platform/managed/ClassBuilder.h"

namespace managed
{
namespace stopwatch_detail
{
std::atomic<MonotonicClockFunc> g_Clock{nullptr};

int64_t Monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t s_Frequency = Stopwatch::kFrequency;
bool s_IsHighResolution = true;
} // namespace stopwatch_detail

void SetStopwatchClock(MonotonicClockFunc clock)
{
    stopwatch_detail::g_Clock.store(clock, std::memory_order_release);
}

int64_t Stopwatch::GetTimestamp()
{
    MonotonicClockFunc clock = stopwatch_detail::g_Clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : stopwatch_detail::Monotonic();
}

Ref<Stopwatch> Stopwatch::StartNew()
{
    Ref<Stopwatch> s = New<Stopwatch>();
    if (s)
        s->Start();
    return s;
}

void Stopwatch::Start()
{
    if (m_Running)
        return;
    m_StartTimestamp = GetTimestamp();
    m_Running = true;
}

void Stopwatch::Stop()
{
    if (!m_Running)
        return;
    m_Elapsed += GetTimestamp() - m_StartTimestamp;
    m_Running = false;
    // A clock that stepped back never makes elapsed time negative.
    if (m_Elapsed < 0)
        m_Elapsed = 0;
}

void Stopwatch::Reset()
{
    m_Elapsed = 0;
    m_Running = false;
    m_StartTimestamp = 0;
}

void Stopwatch::Restart()
{
    m_Elapsed = 0;
    m_StartTimestamp = GetTimestamp();
    m_Running = true;
}

int64_t Stopwatch::get_ElapsedTicks() const
{
    int64_t elapsed = m_Elapsed;
    if (m_Running)
        elapsed += GetTimestamp() - m_StartTimestamp;
    return elapsed < 0 ? 0 : elapsed;
}

void RegisterStopwatch(Image& image)
{
    ClassBuilder<Stopwatch>(image, "System.Diagnostics", "Stopwatch")
        .StaticField("Frequency", &stopwatch_detail::s_Frequency, kFieldPublic | kFieldInitOnly)
        .StaticField("IsHighResolution", &stopwatch_detail::s_IsHighResolution, kFieldPublic | kFieldInitOnly)
        .Constructor<>()
        .Method("GetTimestamp", &Stopwatch::GetTimestamp)
        .Method("StartNew", &Stopwatch::StartNew)
        .Method("Start", &Stopwatch::Start)
        .Method("Stop", &Stopwatch::Stop)
        .Method("Reset", &Stopwatch::Reset)
        .Method("Restart", &Stopwatch::Restart)
        .Method("get_IsRunning", &Stopwatch::get_IsRunning)
        .Method("get_ElapsedTicks", &Stopwatch::get_ElapsedTicks)
        .Method("get_ElapsedMilliseconds", &Stopwatch::get_ElapsedMilliseconds)
        .Method("get_Elapsed", &Stopwatch::get_Elapsed);
}
} // namespace managed
