#pragma once
// Dispatch queues and timer sources of the media stand-in: the shared background queues of four
// priorities, each a run loop turned by a thread of its own on the pal clock, and repeating
// timer sources on them. Tests put a manual queue in a priority's place and turn it themselves
// after stepping a virtual clock, so nothing races a thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/pal/RunLoop.h"

namespace pal
{
class Clock;

enum DispatchQueuePriority
{
    DISPATCH_QUEUE_PRIORITY_HIGH = 2,
    DISPATCH_QUEUE_PRIORITY_DEFAULT = 0,
    DISPATCH_QUEUE_PRIORITY_LOW = -2,
    DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768,
};

class DispatchQueue
{
public:
    // ownThread: a thread turns the loop until the queue is destroyed; otherwise RunDue does.
    DispatchQueue(Clock* clock, bool ownThread);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void Async(Task task);
    RunLoop& Loop() { return m_Loop; }
    // Manual queues: runs what is due now, until nothing is; the number of tasks run.
    int RunDue();

private:
    RunLoop m_Loop;
    std::thread m_Thread;
};

// The shared queue of a priority, made on first use (the process's monotonic clock), unless a
// test queue stands in for it.
DispatchQueue& dispatch_get_global_queue(DispatchQueuePriority priority);
// Null gives the priority its shared queue back.
void SetGlobalDispatchQueueForTesting(DispatchQueuePriority priority, DispatchQueue* queue);

// Media loads (an asset's keys, a player item's opening) that may wait on a server: each runs on
// a worker of its own, at most kMediaParallelLoads remote loads at once (more wait their turn),
// and loads of local files on a lane of their own, so no load waits behind a stalled body of
// another. When a test queue stands in for the default priority, loads go there, in order.
constexpr int kMediaParallelLoads = 4;
void MediaLoadAsync(bool remote, Task task);
// Loads running or waiting now (tests wait on it).
int MediaLoadsPending();

// The main queue: the main thread's run loop, set by the application (tests set their own and
// turn it). Null until set.
RunLoop* dispatch_get_main_queue();
void SetMainDispatchQueue(RunLoop* loop);

// A repeating timer source: created suspended, fires its handler on its queue from the start
// time on every interval until cancelled. The leeway is accepted and not used.
struct DispatchSource;
typedef std::shared_ptr<DispatchSource> dispatch_source_t;
dispatch_source_t dispatch_source_create_timer(DispatchQueue& queue);
void dispatch_source_set_timer(const dispatch_source_t& source, int64_t startNanoseconds, uint64_t intervalNanoseconds,
                               uint64_t leewayNanoseconds);
void dispatch_source_set_event_handler(const dispatch_source_t& source, Task handler);
void dispatch_resume(const dispatch_source_t& source);
// A handler already running finishes; the source never fires again.
void dispatch_source_cancel(const dispatch_source_t& source);
bool dispatch_source_testcancel(const dispatch_source_t& source);
} // namespace pal
