#include "platform/pal/RunLoop.h"

#include "platform/pal/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace pal
{
namespace runloop_detail
{
// Shortest repeat interval, so a zero interval cannot spin a turn forever.
const double kMinimumRepeatInterval = 0.0001;
const double kNothingDue = 1.0e9;

std::thread::id& MainThreadId()
{
    static std::thread::id s_Main = std::this_thread::get_id();
    return s_Main;
}
// Latch the process's first thread while static initialisers run.
const bool g_MainThreadLatched = (MainThreadId(), true);
std::mutex g_MainThreadMutex;
} // namespace runloop_detail

bool IsMainThread()
{
    std::lock_guard<std::mutex> lock(runloop_detail::g_MainThreadMutex);
    return runloop_detail::MainThreadId() == std::this_thread::get_id();
}

void MarkCurrentThreadAsMain()
{
    std::lock_guard<std::mutex> lock(runloop_detail::g_MainThreadMutex);
    runloop_detail::MainThreadId() = std::this_thread::get_id();
}

RunLoop::RunLoop(Clock* clock) : m_Clock(clock ? clock : &GetMonotonicClock())
{
}

RunLoop::~RunLoop()
{
    DiscardPending();
}

void RunLoop::DiscardPending()
{
    for (;;)
    {
        std::deque<Task> tasks;
        std::vector<Timer> timers;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            tasks.swap(m_Posted);
            timers.swap(m_Timers);
        }
        if (tasks.empty() && timers.empty())
            return;
        // Destroyed unlocked: a capture's destructor may post, add or invalidate here.
        tasks.clear();
        timers.clear();
    }
}

void RunLoop::Notify(std::unique_lock<std::mutex>& lock)
{
    std::function<void()> hook = m_WakeHook;
    // Woken under the lock: once the poster lets go, the loop's owner may take the lock, turn the
    // loop a last time and destroy it, and the condition must not be touched after that.
    m_Changed.notify_all();
    lock.unlock();
    if (hook)
        hook();
}

void RunLoop::Post(Task task)
{
    if (!task)
        return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Posted.push_back(std::move(task));
    Notify(lock);
}

TimerId RunLoop::PostAfter(double delaySeconds, Task task)
{
    return AddTimer(delaySeconds, false, std::move(task));
}

TimerId RunLoop::AddTimer(double intervalSeconds, bool repeats, Task task)
{
    if (!task)
        return 0;
    if (!(intervalSeconds > 0.0)) // NaN and negatives too
        intervalSeconds = 0.0;
    double now = m_Clock->Now();
    std::unique_lock<std::mutex> lock(m_Mutex);
    Timer timer;
    timer.id = m_NextTimerId++;
    timer.fireAt = now + intervalSeconds;
    timer.interval = repeats ? std::max(intervalSeconds, runloop_detail::kMinimumRepeatInterval) : 0.0;
    timer.repeats = repeats;
    timer.order = m_NextOrder++;
    timer.task = std::make_shared<Task>(std::move(task));
    TimerId id = timer.id;
    m_Timers.push_back(std::move(timer));
    Notify(lock);
    return id;
}

void RunLoop::InvalidateTimer(TimerId timer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Timers.erase(std::remove_if(m_Timers.begin(), m_Timers.end(), [timer](const Timer& t) { return t.id == timer; }),
                   m_Timers.end());
}

bool RunLoop::IsTimerValid(TimerId timer) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const Timer& t : m_Timers)
        if (t.id == timer)
            return true;
    return false;
}

int RunLoop::RunOneTurn()
{
    std::deque<Task> tasks;
    std::vector<std::pair<double, std::pair<uint64_t, TimerId>>> due;
    double now = m_Clock->Now();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        tasks.swap(m_Posted);
        m_Woken = false;
        for (const Timer& t : m_Timers)
            if (t.fireAt <= now)
                due.push_back({t.fireAt, {t.order, t.id}});
    }
    std::sort(due.begin(), due.end());
    int ran = 0;
    for (Task& task : tasks)
    {
        task();
        ++ran;
    }
    for (const auto& entry : due)
    {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            auto it = std::find_if(m_Timers.begin(), m_Timers.end(),
                                   [&](const Timer& t) { return t.id == entry.second.second; });
            if (it == m_Timers.end())
                continue; // invalidated by an earlier task of this turn
            task = it->task;
            if (it->repeats)
            {
                double next = it->fireAt + it->interval;
                if (next <= now)
                    next = it->fireAt + it->interval * (std::floor((now - it->fireAt) / it->interval) + 1.0);
                it->fireAt = next;
                it->order = m_NextOrder++;
            }
            else
            {
                m_Timers.erase(it);
            }
        }
        (*task)();
        ++ran;
    }
    return ran;
}

double RunLoop::SecondsUntilDue() const
{
    double now = m_Clock->Now();
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Posted.empty() || m_Woken)
        return 0.0;
    double next = runloop_detail::kNothingDue;
    for (const Timer& t : m_Timers)
        next = std::min(next, t.fireAt - now);
    return std::max(next, 0.0);
}

void RunLoop::WaitForWork(double maxWaitSeconds)
{
    double wait = std::min(SecondsUntilDue(), std::max(maxWaitSeconds, 0.0));
    if (wait > 0.0)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait_for(lock, std::chrono::duration<double>(wait),
                           [this] { return !m_Posted.empty() || m_Woken || m_Stopped; });
    }
}

int RunLoop::WaitAndRunOneTurn(double maxWaitSeconds)
{
    WaitForWork(maxWaitSeconds);
    return RunOneTurn();
}

void RunLoop::Run()
{
    while (!IsStopped())
        WaitAndRunOneTurn(0.25);
}

void RunLoop::Stop()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Stopped = true;
    Notify(lock);
}

bool RunLoop::IsStopped() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Stopped;
}

void RunLoop::Wake()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Woken = true;
    Notify(lock);
}

void RunLoop::SetWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_WakeHook = std::move(hook);
}
} // namespace pal
