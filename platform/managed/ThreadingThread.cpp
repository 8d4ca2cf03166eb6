// System.Threading.Thread: per-thread objects kept in a thread-local slot; started threads
// run their delegate inside a LocalScope and report what it raises instead of unwinding.
#include "platform/managed/ThreadingThread.h"
#include <atomic>
#include <chrono>
#include "platform/managed/AppDomain.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace threading_thread_detail
{
std::atomic<int32_t> g_NextId{1};
thread_local Ref<ManagedThread> t_Current;
Class* g_ThreadStartClass = nullptr;

void CheckTimeout(int32_t millisecondsTimeout)
{
    if (millisecondsTimeout < -1)
        RaiseArgumentOutOfRange("millisecondsTimeout", "Number must be either non-negative and less than or equal to Int32.MaxValue or -1.");
}
} // namespace threading_thread_detail

ManagedThread::~ManagedThread()
{
    // The last reference can drop on the thread itself (its run holds one), or on another
    // thread after the run ended without a Join: either way the thread finishes on its own.
    if (m_Thread.joinable())
        m_Thread.detach();
}

Ref<ManagedThread> ManagedThread::Create(Delegate* start)
{
    if (start == nullptr)
        RaiseArgumentNull("start");
    Ref<ManagedThread> t = New<ManagedThread>();
    t->m_Start = start;
    t->m_Id = threading_thread_detail::g_NextId.fetch_add(1);
    return t;
}

ManagedThread* ManagedThread::get_CurrentThread()
{
    Ref<ManagedThread>& current = threading_thread_detail::t_Current;
    if (!current)
    {
        current = New<ManagedThread>();
        current->m_Id = threading_thread_detail::g_NextId.fetch_add(1);
        current->m_IsCurrentRecord = true;
        current->m_Started = true;
    }
    return current.Get();
}

void ManagedThread::Sleep(int32_t millisecondsTimeout)
{
    threading_thread_detail::CheckTimeout(millisecondsTimeout);
    if (millisecondsTimeout == -1)
    {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    if (millisecondsTimeout == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(millisecondsTimeout));
}

bool ManagedThread::YieldThread()
{
    std::this_thread::yield();
    return true;
}

Ref<String> ManagedThread::get_Name() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_NameSet ? NewString(m_Name) : Ref<String>();
}

void ManagedThread::set_Name(const String* name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_NameSet)
        RaiseInvalidOperation("This property has already been set and cannot be modified.");
    m_NameSet = name != nullptr;
    m_Name.assign(ViewOf(name));
}

bool ManagedThread::get_IsBackground() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Background;
}

void ManagedThread::set_IsBackground(bool value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Background = value;
}

bool ManagedThread::get_IsAlive() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_IsCurrentRecord || (m_Started && !m_Done);
}

void ManagedThread::Run()
{
    threading_thread_detail::t_Current = this;
    {
        LocalScope scope;
        Ref<Exception> error;
        m_Start->Invoke(nullptr, error);
        if (error)
            AppDomain::ReportUnhandledException(error.Get(), true);
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Done = true;
        m_Finished.notify_all();
    }
    threading_thread_detail::t_Current = nullptr;
}

void ManagedThread::Start()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Started)
        RaiseCorlibException("System.Threading", "ThreadStateException", "SystemException",
                             "Thread is running or terminated; it cannot restart.");
    m_Started = true;
    // The running thread keeps its object alive until the delegate returns.
    Ref<ManagedThread> self(this);
    m_Thread = std::thread([self]() { self->Run(); });
}

bool ManagedThread::JoinTimeout(int32_t millisecondsTimeout)
{
    threading_thread_detail::CheckTimeout(millisecondsTimeout);
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Started || m_IsCurrentRecord)
        RaiseCorlibException("System.Threading", "ThreadStateException", "SystemException",
                             "Thread has not been started.");
    auto done = [&] { return m_Done; };
    if (millisecondsTimeout < 0)
        m_Finished.wait(lock, done);
    else if (!m_Finished.wait_for(lock, std::chrono::milliseconds(millisecondsTimeout), done))
        return false;
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
    {
        std::thread finished = std::move(m_Thread);
        lock.unlock();
        finished.join();
    }
    return true;
}

void ManagedThread::Join()
{
    JoinTimeout(-1);
}

void RegisterThread(Image& image)
{
    Class* threadStart = CreateClass(&image, "System.Threading", "ThreadStart");
    threadStart->parent = Corlib().multicastDelegate;
    threadStart->flags = kClassSealed;
    threading_thread_detail::g_ThreadStartClass = threadStart;

    ClassBuilder<ManagedThread> b(image, "System.Threading", "Thread");
    b.Flags(kClassSealed)
        .Method("get_CurrentThread", &ManagedThread::get_CurrentThread)
        .Method("Sleep", &ManagedThread::Sleep)
        .Method("Yield", &ManagedThread::YieldThread)
        .Method("get_ManagedThreadId", &ManagedThread::get_ManagedThreadId)
        .Method("get_Name", &ManagedThread::get_Name)
        .Method("set_Name", &ManagedThread::set_Name)
        .Method("get_IsBackground", &ManagedThread::get_IsBackground)
        .Method("set_IsBackground", &ManagedThread::set_IsBackground)
        .Method("get_IsAlive", &ManagedThread::get_IsAlive)
        .Method("Start", &ManagedThread::Start)
        .Method("Join", &ManagedThread::Join)
        .Method("Join", &ManagedThread::JoinTimeout);
    b.Get()->factory = nullptr; // made by its constructor only
    Method* ctor = AddMethod(b.Get(), ".ctor", &ManagedThread::Create);
    ctor->flags = kMethodPublic | kMethodSpecialName;
    ctor->returnType = Corlib().voidType;
    ctor->parameters[0] = threadStart;
}
} // namespace managed
