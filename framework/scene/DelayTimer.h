#pragma once
// DelayTimer calls a callback once after a delay counted in scaled game time (Time.deltaTime)
// on the scheduler's frame listeners. The callback never runs inside Create, only in a later
// frame-listener pass; an exception it raises is logged on the class's channel, and the timer
// stops in every case, so the callback runs at most once. Main thread only.
#include <memory>
#include "framework/scheduling/Action.h"
#include "platform/managed/Object.h"

namespace VelmoraRuntime
{
class LinkedListNode;
class LogChannel;

class DelayTimer
{
public:
    // The log channel's name.
    static const char* const kLogName;

    // A started timer; its frame listener keeps it alive until it fires or is stopped.
    static std::shared_ptr<DelayTimer> Create(Action callback, float delay);
    // Removes the frame listener and clears the handle (nothing once stopped).
    void Stop();

    float GetDelay() const { return delay; }
    float GetRemaining() const { return remaining; }
    bool IsRunning() const { return static_cast<bool>(handle); }
    static LogChannel* GetLog();

    float delay = 0;
    float remaining = 0;
    Action callback;
    managed::Ref<LinkedListNode> handle;

private:
    static void Tick(std::shared_ptr<DelayTimer> timer);
};
} // namespace VelmoraRuntime
