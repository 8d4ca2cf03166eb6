#include "platform/pal/MediaDispatch.h"

#include "platform/pal/Clock.h"

namespace pal
{
DispatchQueue::DispatchQueue(Clock* clock, bool ownThread) : m_Loop(clock)
{
    if (ownThread)
        m_Thread = std::thread([this] { m_Loop.Run(); });
}

DispatchQueue::~DispatchQueue()
{
    m_Loop.Stop();
    if (m_Thread.joinable())
        m_Thread.join();
}

void DispatchQueue::Async(Task task)
{
    m_Loop.Post(std::move(task));
}

int DispatchQueue::RunDue()
{
    int total = 0;
    for (;;)
    {
        const int ran = m_Loop.RunOneTurn();
        if (ran == 0)
            return total;
        total += ran;
    }
}

namespace mediadispatch_detail
{
int IndexOf(DispatchQueuePriority priority)
{
    switch (priority)
    {
    case DISPATCH_QUEUE_PRIORITY_HIGH:
        return 0;
    case DISPATCH_QUEUE_PRIORITY_DEFAULT:
        return 1;
    case DISPATCH_QUEUE_PRIORITY_LOW:
        return 2;
    default:
        return 3;
    }
}
std::mutex g_QueuesMutex;
DispatchQueue* g_Shared[4] = {};
DispatchQueue* g_Testing[4] = {};
} // namespace mediadispatch_detail

DispatchQueue& dispatch_get_global_queue(DispatchQueuePriority priority)
{
    namespace d = mediadispatch_detail;
    const int i = d::IndexOf(priority);
    std::lock_guard<std::mutex> lock(d::g_QueuesMutex);
    if (d::g_Testing[i] != nullptr)
        return *d::g_Testing[i];
    // The shared queues live for the whole process.
    if (d::g_Shared[i] == nullptr)
        d::g_Shared[i] = new DispatchQueue(nullptr, true);
    return *d::g_Shared[i];
}

void SetGlobalDispatchQueueForTesting(DispatchQueuePriority priority, DispatchQueue* queue)
{
    namespace d = mediadispatch_detail;
    std::lock_guard<std::mutex> lock(d::g_QueuesMutex);
    d::g_Testing[d::IndexOf(priority)] = queue;
}

namespace mediadispatch_detail
{
// Workers made as loads come, up to the lane's width; idle ones wait for the next. They live for
// the process, as the shared queues do.
struct LoadLane
{
    explicit LoadLane(int width) : width(width) {}
    const int width;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Task> tasks;
    int workers = 0;
    int idle = 0;
    int running = 0;

    void Post(Task task)
    {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(std::move(task));
        if (idle == 0 && workers < width)
        {
            ++workers;
            std::thread([this] { Work(); }).detach();
        }
        else
            queued.notify_one();
    }
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            ++idle;
            queued.wait(lock, [&] { return !tasks.empty(); });
            --idle;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            ++running;
            lock.unlock();
            task();
            lock.lock();
            --running;
        }
    }
    int Pending()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return running + int(tasks.size());
    }
};
LoadLane* g_RemoteLoads = new LoadLane(kMediaParallelLoads);
LoadLane* g_LocalLoads = new LoadLane(1);
} // namespace mediadispatch_detail

void MediaLoadAsync(bool remote, Task task)
{
    namespace d = mediadispatch_detail;
    {
        std::lock_guard<std::mutex> lock(d::g_QueuesMutex);
        if (DispatchQueue* testing = d::g_Testing[d::IndexOf(DISPATCH_QUEUE_PRIORITY_DEFAULT)])
        {
            testing->Async(std::move(task));
            return;
        }
    }
    (remote ? d::g_RemoteLoads : d::g_LocalLoads)->Post(std::move(task));
}

int MediaLoadsPending()
{
    namespace d = mediadispatch_detail;
    return d::g_RemoteLoads->Pending() + d::g_LocalLoads->Pending();
}

namespace mediadispatch_detail
{
std::atomic<RunLoop*> g_MainQueue{nullptr};
} // namespace mediadispatch_detail

RunLoop* dispatch_get_main_queue()
{
    return mediadispatch_detail::g_MainQueue.load();
}

void SetMainDispatchQueue(RunLoop* loop)
{
    mediadispatch_detail::g_MainQueue.store(loop);
}

struct DispatchSource
{
    DispatchQueue* queue = nullptr;
    std::mutex mutex;
    Task handler;
    int64_t start = 0;
    uint64_t interval = 0;
    bool resumed = false;
    std::atomic<bool> cancelled{false};
    TimerId timer = 0;
};

namespace mediadispatch_detail
{
void Fire(const std::weak_ptr<DispatchSource>& weak)
{
    std::shared_ptr<DispatchSource> source = weak.lock();
    if (!source || source->cancelled.load())
        return;
    Task handler;
    {
        std::lock_guard<std::mutex> lock(source->mutex);
        handler = source->handler;
    }
    if (handler)
        handler();
}
} // namespace mediadispatch_detail

dispatch_source_t dispatch_source_create_timer(DispatchQueue& queue)
{
    dispatch_source_t source = std::make_shared<DispatchSource>();
    source->queue = &queue;
    return source;
}

void dispatch_source_set_timer(const dispatch_source_t& source, int64_t startNanoseconds, uint64_t intervalNanoseconds,
                               uint64_t)
{
    std::lock_guard<std::mutex> lock(source->mutex);
    source->start = startNanoseconds;
    source->interval = intervalNanoseconds;
}

void dispatch_source_set_event_handler(const dispatch_source_t& source, Task handler)
{
    std::lock_guard<std::mutex> lock(source->mutex);
    source->handler = std::move(handler);
}

void dispatch_resume(const dispatch_source_t& source)
{
    namespace d = mediadispatch_detail;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->resumed || source->cancelled.load())
        return;
    source->resumed = true;
    RunLoop& loop = source->queue->Loop();
    const double start = source->start > 0 ? double(source->start) * 1e-9 : 0.0;
    const double interval = double(source->interval) * 1e-9;
    std::weak_ptr<DispatchSource> weak = source;
    // The first firing at the start time, then every interval after it.
    loop.PostAfter(start,
                   [weak, interval]
                   {
                       d::Fire(weak);
                       std::shared_ptr<DispatchSource> s = weak.lock();
                       if (!s || s->cancelled.load() || interval <= 0.0)
                           return;
                       std::lock_guard<std::mutex> lock(s->mutex);
                       s->timer = s->queue->Loop().AddTimer(interval, true, [weak] { d::Fire(weak); });
                   });
}

void dispatch_source_cancel(const dispatch_source_t& source)
{
    source->cancelled.store(true);
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->timer != 0)
        source->queue->Loop().InvalidateTimer(source->timer);
    source->timer = 0;
}

bool dispatch_source_testcancel(const dispatch_source_t& source)
{
    return source->cancelled.load();
}
} // namespace pal
