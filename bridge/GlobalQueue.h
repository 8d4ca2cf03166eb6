#pragma once
// The bridge's background queue for timer sources (the default-priority global queue of the
// original): one thread turning its own run loop on a clock that tests can replace, plus the
// post to the main run loop that timer work uses for view changes.
#include "platform/pal/RunLoop.h"

#include <functional>
#include <thread>

namespace pal
{
class Clock;
} // namespace pal

namespace velmoraios
{
class GlobalQueue
{
public:
    // Null: the monotonic clock. The clock must outlive the queue.
    explicit GlobalQueue(pal::Clock* clock = nullptr);
    ~GlobalQueue();
    GlobalQueue(const GlobalQueue&) = delete;
    GlobalQueue& operator=(const GlobalQueue&) = delete;

    pal::RunLoop& Loop() { return m_Loop; }
    // Returns once everything due at the clock's present time has run (tests).
    void Flush();

private:
    pal::RunLoop m_Loop;
    std::thread m_Thread;
};

// The process's queue, started on first use.
GlobalQueue& GetGlobalQueue();
// Tests: another queue (the caller keeps it); null restores the process's own.
void SetGlobalQueue(GlobalQueue* queue);

// Posts to the application's main run loop; without an application the task is dropped and
// logged (views are never touched off the main thread).
void PostToMainQueue(std::function<void()> task);
} // namespace velmoraios
