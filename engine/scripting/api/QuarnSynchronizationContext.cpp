#include "engine/scripting/api/QuarnSynchronizationContext.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Monitor.h"
#include "platform/managed/Queue.h"
#include "platform/managed/ThreadingThread.h"
#include "platform/managed/WaitHandle.h"

namespace QuarnEngine
{
WorkRequest::WorkRequest() = default;
WorkRequest::WorkRequest(const WorkRequest& other) = default;
WorkRequest& WorkRequest::operator=(const WorkRequest& other) = default;
WorkRequest::~WorkRequest() = default;

void WorkRequest::Invoke()
{
    void* args[1] = {m_State.Get()};
    try
    {
        m_Callback->Call(args);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        if (m_WaitHandle)
        {
            try
            {
                m_WaitHandle->Set();
            }
            catch (const managed::ManagedExceptionThrow&)
            {
                // A closed handle: the callback's error is the one to report.
            }
        }
        throw;
    }
    if (m_WaitHandle)
        m_WaitHandle->Set();
}

bool WorkRequest::operator==(const WorkRequest& other) const
{
    return m_Callback == other.m_Callback && m_State == other.m_State && m_WaitHandle == other.m_WaitHandle;
}

QuarnSynchronizationContext::QuarnSynchronizationContext()
    : m_WorkQueue(managed::New<managed::Queue<WorkRequest>>(kInitialCapacity)),
      m_MainThreadId(managed::ManagedThread::get_CurrentThread()->get_ManagedThreadId())
{
}

QuarnSynchronizationContext::~QuarnSynchronizationContext() = default;

void QuarnSynchronizationContext::Enqueue(managed::Delegate* callback, managed::Object* state,
                                          managed::EventWaitHandle* waitHandle)
{
    managed::MonitorScope lock(m_WorkQueue.Get());
    WorkRequest request;
    request.m_Callback = callback;
    request.m_State = state;
    request.m_WaitHandle = waitHandle;
    m_WorkQueue->Enqueue(request);
}

void QuarnSynchronizationContext::RunQueuedWork()
{
    managed::MonitorScope lock(m_WorkQueue.Get());
    while (m_WorkQueue->Count() > 0)
    {
        WorkRequest request = m_WorkQueue->Dequeue();
        request.Invoke();
    }
}

int32_t QuarnSynchronizationContext::GetQueuedCount() const
{
    managed::MonitorScope lock(m_WorkQueue.Get());
    return m_WorkQueue->Count();
}

void QuarnSynchronizationContext::InitializeSynchronizationContext()
{
    if (managed::SynchronizationContext::get_Current())
        return;
    managed::Ref<QuarnSynchronizationContext> context = managed::New<QuarnSynchronizationContext>();
    if (!context)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    managed::SynchronizationContext::SetSynchronizationContext(context.Get());
}

void QuarnSynchronizationContext::ExecuteTasks()
{
    managed::Ref<managed::SynchronizationContext> current = managed::SynchronizationContext::get_Current();
    // Exactly this class: a derived or other context installed by scripts is left alone.
    if (current && current->GetClass() == StaticClass())
        static_cast<QuarnSynchronizationContext*>(current.Get())->RunQueuedWork();
}

namespace quarnsynccontext_detail
{
void InvokeOf(WorkRequest* self)
{
    self->Invoke();
}
} // namespace quarnsynccontext_detail

void RegisterQuarnSynchronizationContext()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        typedef QuarnSynchronizationContext QSC;
        managed::Class* context = managed::ClassBuilder<QSC>(image, "QuarnEngine", "QuarnSynchronizationContext")
                                      .Parent(managed::SynchronizationContext::StaticClass())
                                      .Constructor<>()
                                      .Get();
        managed::Class* request = managed::ClassBuilder<WorkRequest>(image, "QuarnEngine", "WorkRequest")
                                      .NestedIn(context)
                                      .Field("m_Callback", &WorkRequest::m_Callback,
                                             managed::SynchronizationContext::CallbackClass(),
                                             managed::kFieldPrivate)
                                      .Field("m_State", &WorkRequest::m_State, managed::kFieldPrivate)
                                      .Field("m_WaitHandle", &WorkRequest::m_WaitHandle, managed::kFieldPrivate)
                                      .SelfMethod("Invoke", &quarnsynccontext_detail::InvokeOf)
                                      .Get();
        // No factory: a boxed copy would not hold its references.
        request->factory = nullptr;
        managed::CreateField(context, "m_WorkQueue", managed::Queue<WorkRequest>::StaticClass(),
                             managed::detail::MemberOffset(&QSC::m_WorkQueue), managed::kFieldPrivate);
        managed::CreateField(context, "m_MainThreadId", managed::Corlib().int32,
                             managed::detail::MemberOffset(&QSC::m_MainThreadId), managed::kFieldPrivate);
        managed::AddMethod(context, "InitializeSynchronizationContext", &QSC::InitializeSynchronizationContext,
                           managed::kMethodPrivate);
        managed::AddMethod(context, "ExecuteTasks", &QSC::ExecuteTasks, managed::kMethodPrivate);
        managed::AddMethod(context, "RunQueuedWork", &QSC::RunQueuedWork, managed::kMethodPrivate);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
