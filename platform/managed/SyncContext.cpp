// System.Threading.SynchronizationContext. The base Post hands work to one lazily started
// background thread that runs callbacks in order inside a LocalScope.
#include "platform/managed/SyncContext.h"
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include "platform/managed/AppDomain.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace sync_context_detail
{
thread_local Ref<SynchronizationContext> t_Current;
Class* g_CallbackClass = nullptr;

struct Work
{
    Ref<Delegate> callback;
    Ref<Object> state;
};

struct Worker
{
    std::mutex mutex;
    std::condition_variable available;
    std::condition_variable idle;
    std::deque<Work> queue;
    bool running = false; // an item is being run
    bool started = false;
};

Worker& GetWorker()
{
    static Worker* worker = new Worker();
    return *worker;
}

void WorkerLoop()
{
    Worker& w = GetWorker();
    for (;;)
    {
        Work work;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.available.wait(lock, [&] { return !w.queue.empty(); });
            work = std::move(w.queue.front());
            w.queue.pop_front();
            w.running = true;
        }
        {
            LocalScope scope;
            SynchronizationContext::RunCallback(work.callback.Get(), work.state.Get());
            work = Work();
        }
        std::lock_guard<std::mutex> lock(w.mutex);
        w.running = false;
        if (w.queue.empty())
            w.idle.notify_all();
    }
}
} // namespace sync_context_detail

void SynchronizationContext::RunCallback(Delegate* callback, Object* state)
{
    void* args[1] = {state};
    Ref<Exception> error;
    callback->Invoke(args, error);
    if (error)
        AppDomain::ReportUnhandledException(error.Get(), false);
}

void SynchronizationContext::Post(Delegate* callback, Object* state)
{
    if (callback == nullptr)
        RaiseArgumentNull("d");
    sync_context_detail::Worker& w = sync_context_detail::GetWorker();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.queue.push_back({Ref<Delegate>(callback), Ref<Object>(state)});
    if (!w.started)
    {
        w.started = true;
        std::thread(&sync_context_detail::WorkerLoop).detach();
    }
    w.available.notify_one();
}

void SynchronizationContext::Send(Delegate* callback, Object* state)
{
    if (callback == nullptr)
        RaiseArgumentNull("d");
    void* args[1] = {state};
    callback->Call(args);
}

Ref<SynchronizationContext> SynchronizationContext::CreateCopy()
{
    return New<SynchronizationContext>();
}

Ref<SynchronizationContext> SynchronizationContext::get_Current()
{
    return sync_context_detail::t_Current;
}

void SynchronizationContext::SetSynchronizationContext(SynchronizationContext* context)
{
    sync_context_detail::t_Current = context;
}

Class* SynchronizationContext::CallbackClass()
{
    Corlib();
    return sync_context_detail::g_CallbackClass;
}

void SynchronizationContext::DrainPosted()
{
    sync_context_detail::Worker& w = sync_context_detail::GetWorker();
    std::unique_lock<std::mutex> lock(w.mutex);
    w.idle.wait(lock, [&] { return w.queue.empty() && !w.running; });
}

void RegisterSynchronizationContext(Image& image)
{
    Class* callback = CreateClass(&image, "System.Threading", "SendOrPostCallback");
    callback->parent = Corlib().multicastDelegate;
    callback->flags = kClassSealed;
    sync_context_detail::g_CallbackClass = callback;

    typedef SynchronizationContext SC;
    ClassBuilder<SC> b(image, "System.Threading", "SynchronizationContext");
    b.Constructor<>()
        .Method("Post", &SC::Post, kMethodPublic | kMethodVirtual)
        .Method("Send", &SC::Send, kMethodPublic | kMethodVirtual)
        .Method("CreateCopy", &SC::CreateCopy, kMethodPublic | kMethodVirtual)
        .Method("get_Current", &SC::get_Current)
        .Method("SetSynchronizationContext", &SC::SetSynchronizationContext);
    for (Method* m : b.Get()->methods)
        if (m->parameters.size() == 2 && m->parameters[0] == Corlib().multicastDelegate)
            m->parameters[0] = callback;
}
} // namespace managed
