#include "framework/scheduling/FrameTimer.h"

#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const FrameTimer::kLogName = "FrameTimer";

namespace frametimer_detail
{
LogChannel* Log()
{
    static LogChannel* channel = [] {
        managed::Ref<LogChannel> c = LogChannel::Get(FrameTimer::kLogName);
        return c.Get(); // channels live for the whole process
    }();
    return channel;
}
} // namespace frametimer_detail

// The frame listener's callback: holds the timer while registered and clears the timer's
// handle when the entry is dropped (removed or cleared with the lists).
struct FrameTimerTick
{
    managed::Ref<FrameTimer> timer;
    explicit FrameTimerTick(FrameTimer* t) : timer(t) {}
    FrameTimerTick(FrameTimerTick&& other) noexcept = default;
    FrameTimerTick(const FrameTimerTick&) = delete;
    ~FrameTimerTick()
    {
        if (timer)
            timer->m_Handle = nullptr;
    }
    void operator()() { timer->Tick(); }
    // A timer whose callback is gone is a gone listener: the scheduler drops it.
    bool IsGone() const { return timer && timer->m_Callback.IsGone(); }
};

FrameTimer::FrameTimer(Action callback, float firstDelay, float interval)
    : m_TimeLeft(firstDelay), m_Interval(interval), m_Callback(std::move(callback))
{
}

managed::Ref<FrameTimer> FrameTimer::Create(Action callback, float interval)
{
    return Create(std::move(callback), interval, interval);
}

managed::Ref<FrameTimer> FrameTimer::Create(Action callback, float firstDelay, float interval)
{
    managed::Ref<FrameTimer> timer = managed::New<FrameTimer>(std::move(callback), firstDelay, interval);
    managed::Ref<LinkedListNode> node = Scheduler::AddFrameListener(FrameTimerTick(timer.Get()));
    timer->m_Handle = node.Get();
    return timer;
}

void FrameTimer::Stop()
{
    // Kept alive across the removal, which drops the entry that holds this timer.
    managed::Ref<FrameTimer> self(this);
    Scheduler::RemoveFrameListener(m_Handle);
    m_Handle = nullptr;
}

void FrameTimer::Tick()
{
    m_TimeLeft -= EngineCalls::DeltaTime() * m_Speed;
    if (m_TimeLeft > 0)
        return;
    try
    {
        m_Callback();
    }
    catch (const managed::ManagedExceptionThrow& failure)
    {
        frametimer_detail::Log()->Exception(failure.exception.Get());
    }
    m_TimeLeft = m_Interval;
}
} // namespace VelmoraRuntime
