#include "platform/pal/OperationQueue.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pal
{
namespace operationqueue_detail
{
thread_local OperationQueue* t_CurrentQueue = nullptr;
// An idle worker leaves after this long, so a burst of requests leaves no threads behind.
constexpr std::chrono::seconds kIdleWorkerLifetime(10);

int32_t ActiveProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 1;
}
} // namespace operationqueue_detail

struct OperationQueue::State
{
    std::string name;
    int32_t maxConcurrent = 1;
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable idle;
    std::deque<std::function<void()>> pending;
    int32_t workers = 0;     // threads alive
    int32_t idleWorkers = 0; // threads waiting for work
    int32_t running = 0;     // operations running
    bool stopping = false;
};

namespace operationqueue_detail
{
void WorkerMain(OperationQueue* queue, OperationQueue::State* state)
{
    t_CurrentQueue = queue;
    char threadName[16];
    std::snprintf(threadName, sizeof(threadName), "%.15s", state->name.c_str() + (state->name.size() > 15 ? state->name.size() - 15 : 0));
    pthread_setname_np(pthread_self(), threadName);
    std::unique_lock<std::mutex> lock(state->mutex);
    while (true)
    {
        if (state->pending.empty())
        {
            ++state->idleWorkers;
            bool woke = state->workAvailable.wait_for(lock, kIdleWorkerLifetime,
                                                      [state] { return !state->pending.empty() || state->stopping; });
            --state->idleWorkers;
            if (!woke || state->pending.empty())
                break;
        }
        std::function<void()> operation = std::move(state->pending.front());
        state->pending.pop_front();
        ++state->running;
        lock.unlock();
        operation();
        operation = nullptr;
        lock.lock();
        --state->running;
        if (state->pending.empty() && state->running == 0)
            state->idle.notify_all();
    }
    --state->workers;
    state->idle.notify_all();
}
} // namespace operationqueue_detail

OperationQueue::OperationQueue(std::string name, int32_t maxConcurrentOperations) : m_State(new State)
{
    m_State->name = std::move(name);
    m_State->maxConcurrent = maxConcurrentOperations > 0 ? maxConcurrentOperations : 1;
}

OperationQueue::~OperationQueue()
{
    {
        std::unique_lock<std::mutex> lock(m_State->mutex);
        m_State->idle.wait(lock, [this] { return m_State->pending.empty() && m_State->running == 0; });
        // Idle workers leave at once.
        m_State->stopping = true;
    }
    std::unique_lock<std::mutex> lock(m_State->mutex);
    while (m_State->workers > 0)
    {
        m_State->workAvailable.notify_all();
        m_State->idle.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    delete m_State;
}

const std::string& OperationQueue::Name() const
{
    return m_State->name;
}

int32_t OperationQueue::MaxConcurrentOperations() const
{
    return m_State->maxConcurrent;
}

void OperationQueue::AddOperation(std::function<void()> operation)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->pending.push_back(std::move(operation));
    if (static_cast<int32_t>(m_State->pending.size()) <= m_State->idleWorkers)
    {
        m_State->workAvailable.notify_one();
        return;
    }
    if (m_State->workers < m_State->maxConcurrent)
    {
        ++m_State->workers;
        std::thread(&operationqueue_detail::WorkerMain, this, m_State).detach();
    }
}

void OperationQueue::WaitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(m_State->mutex);
    m_State->idle.wait(lock, [this] { return m_State->pending.empty() && m_State->running == 0; });
}

OperationQueue* OperationQueue::Current()
{
    return operationqueue_detail::t_CurrentQueue;
}

OperationQueue& GetWebOperationQueue()
{
    // Never destroyed: operations may still run while the process exits.
    static OperationQueue* queue =
        new OperationQueue("com.quarn.WebOperationQueue", 5 * operationqueue_detail::ActiveProcessorCount());
    return *queue;
}

OperationQueue& GetFileOperationQueue()
{
    static OperationQueue* queue =
        new OperationQueue("com.quarn.FileOperationQueue", operationqueue_detail::ActiveProcessorCount());
    return *queue;
}
} // namespace pal
