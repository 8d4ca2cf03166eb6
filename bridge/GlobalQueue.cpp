#include "bridge/GlobalQueue.h"

#include "platform/pal/Application.h"
#include "platform/pal/Clock.h"
#include "platform/pal/PalLog.h"

#include <atomic>
#include <future>

namespace velmoraios
{
namespace globalqueue_detail
{
std::atomic<GlobalQueue*> g_Override{nullptr};

// The monotonic clock, never destroyed: the process's queue thread still reads it at exit.
class QueueClock final : public pal::Clock
{
public:
    double Now() override { return pal::MonotonicSeconds(); }
};
} // namespace globalqueue_detail

GlobalQueue::GlobalQueue(pal::Clock* clock) : m_Loop(clock)
{
    m_Thread = std::thread([this] { m_Loop.Run(); });
}

GlobalQueue::~GlobalQueue()
{
    m_Loop.Stop();
    if (m_Thread.joinable())
        m_Thread.join();
}

void GlobalQueue::Flush()
{
    // Timers due when a turn begins run in that turn, after its posted tasks: a second hop
    // lands in the next turn, after them.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    m_Loop.Post([this, done] { m_Loop.Post([done] { done->set_value(); }); });
    finished.wait();
}

GlobalQueue& GetGlobalQueue()
{
    if (GlobalQueue* queue = globalqueue_detail::g_Override.load())
        return *queue;
    // Never destroyed: timer work may still be queued when the process exits.
    static GlobalQueue* own = new GlobalQueue(new globalqueue_detail::QueueClock());
    return *own;
}

void SetGlobalQueue(GlobalQueue* queue)
{
    globalqueue_detail::g_Override.store(queue);
}

void PostToMainQueue(std::function<void()> task)
{
    pal::Application* application = pal::GetApplication();
    if (!application)
    {
        pal::Log(pal::LogLevel::kWarning, "VelmoraIOS: no main run loop; a view change was dropped");
        return;
    }
    application->MainRunLoop().Post(std::move(task));
}
} // namespace velmoraios
