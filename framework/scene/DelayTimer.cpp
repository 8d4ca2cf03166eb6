#include "framework/scene/DelayTimer.h"

#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const DelayTimer::kLogName = "DelayTimer";

LogChannel* DelayTimer::GetLog()
{
    // Taken by name on first use and kept for the program's life.
    static managed::Ref<LogChannel>* channel = new managed::Ref<LogChannel>(LogChannel::Get(kLogName));
    return channel->Get();
}

std::shared_ptr<DelayTimer> DelayTimer::Create(Action callback, float delay)
{
    std::shared_ptr<DelayTimer> timer = std::make_shared<DelayTimer>();
    timer->delay = delay;
    timer->remaining = delay;
    timer->callback = std::move(callback);
    // The listener holds the timer; Stop breaks that link.
    timer->handle = Scheduler::AddFrameListener([timer] { Tick(timer); });
    return timer;
}

void DelayTimer::Stop()
{
    if (!handle)
        return;
    managed::Ref<LinkedListNode> node = std::move(handle);
    handle = managed::Ref<LinkedListNode>();
    Scheduler::RemoveFrameListener(node.Get());
}

void DelayTimer::Tick(std::shared_ptr<DelayTimer> timer)
{
    // `timer` is this call's own reference: removing the listener may free the listener's copy.
    if (!timer->handle)
        return;
    timer->remaining -= EngineCalls::DeltaTime();
    if (timer->remaining > 0)
        return;
    try
    {
        if (timer->callback)
            timer->callback();
    }
    catch (const managed::ManagedExceptionThrow& failure)
    {
        try
        {
            GetLog()->Exception(failure.exception.Get());
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            // A failing log listener must not keep the timer alive.
        }
    }
    timer->Stop();
}
} // namespace VelmoraRuntime
