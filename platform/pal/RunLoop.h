#pragma once
// The main thread's run loop: tasks posted from any thread, tasks posted for later, one-shot
// and repeating timers. A turn runs what was queued or due when the turn began, so anything
// posted during a turn (a delay of 0 included) runs on the next turn.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pal
{
class Clock;

typedef std::function<void()> Task;
typedef uint64_t TimerId; // 0 is no timer

class RunLoop
{
public:
    // Null: the monotonic clock. The clock must outlive the loop.
    explicit RunLoop(Clock* clock = nullptr);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    Clock& GetClock() { return *m_Clock; }

    // Any thread.
    void Post(Task task);
    // Any thread. Runs on the first turn at least delaySeconds (clamped to 0) from now.
    TimerId PostAfter(double delaySeconds, Task task);
    // Any thread. First fires intervalSeconds from now; a repeating timer keeps its cadence and
    // skips the firings it was too late for.
    TimerId AddTimer(double intervalSeconds, bool repeats, Task task);
    // Any thread; a timer already running finishes, it does not fire again.
    void InvalidateTimer(TimerId timer);
    bool IsTimerValid(TimerId timer) const;

    // One turn on the calling thread; returns the number of tasks and timers run.
    int RunOneTurn();
    // Seconds until something is due: 0 when tasks are queued, a large value when nothing is.
    double SecondsUntilDue() const;
    // Waits up to maxWaitSeconds of real time for something to become due (or a Wake).
    void WaitForWork(double maxWaitSeconds);
    // WaitForWork, then one turn.
    int WaitAndRunOneTurn(double maxWaitSeconds);
    // Turns until Stop.
    void Run();
    // Any thread.
    void Stop();
    bool IsStopped() const;
    // Any thread: ends a wait early (an outside event source has something).
    void Wake();
    // Drops every queued task and timer without running them, until none is left: what their
    // captures hold (views, players that invalidate their timers here) goes while the loop still
    // stands. The loop's owner calls it once the loop has stopped turning; the destructor does too.
    void DiscardPending();
    // Called (from any thread) whenever something is posted or the loop is woken, so that a
    // backend waiting on its own event source can return early.
    void SetWakeHook(std::function<void()> hook);

private:
    struct Timer
    {
        TimerId id;
        double fireAt;
        double interval;
        bool repeats;
        uint64_t order;
        std::shared_ptr<Task> task;
    };
    void Notify(std::unique_lock<std::mutex>& lock);

    Clock* m_Clock;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Task> m_Posted;
    std::vector<Timer> m_Timers;
    TimerId m_NextTimerId = 1;
    uint64_t m_NextOrder = 0;
    bool m_Stopped = false;
    bool m_Woken = false;
    std::function<void()> m_WakeHook;
};

// The thread that started the process (recorded when the layer is loaded).
bool IsMainThread();
// Tests that run the main loop elsewhere can move the mark to the calling thread.
void MarkCurrentThreadAsMain();
} // namespace pal
