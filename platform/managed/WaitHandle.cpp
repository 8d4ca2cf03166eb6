// Wait handles share one lock and one condition: a Set wakes every waiter, each re-checks its
// own handles. Simple and exact for WaitAny/WaitAll; the runtime's handles are few.
#include "platform/managed/WaitHandle.h"
#include <chrono>
#include <condition_variable>
#include <mutex>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace wait_handle_detail
{
struct Shared
{
    std::mutex mutex;
    std::condition_variable changed;
};

Shared& GetShared()
{
    static Shared* shared = new Shared();
    return *shared;
}

[[noreturn]] void RaiseClosed()
{
    RaiseCorlibException("System", "ObjectDisposedException", "InvalidOperationException",
                         "Safe handle has been closed");
}

void CheckTimeout(int32_t millisecondsTimeout)
{
    if (millisecondsTimeout < -1)
        RaiseArgumentOutOfRange("millisecondsTimeout", "Number must be either non-negative and less than or equal to Int32.MaxValue or -1.");
}

// Waits under the shared lock until `ready` holds; false on timeout.
template <typename F>
bool WaitUntil(std::unique_lock<std::mutex>& lock, int32_t millisecondsTimeout, F ready)
{
    Shared& s = GetShared();
    if (millisecondsTimeout < 0)
    {
        s.changed.wait(lock, ready);
        return true;
    }
    return s.changed.wait_for(lock, std::chrono::milliseconds(millisecondsTimeout), ready);
}

// The handles of a WaitHandle[]; raises on null entries and closed handles.
void CollectHandles(const Array* handles, WaitHandle** out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        Object* o = handles->GetRef(int64_t(i));
        WaitHandle* h = dynamic_cast<WaitHandle*>(o);
        if (h == nullptr)
            RaiseArgumentNull("waitHandles");
        out[i] = h;
    }
}

const size_t kMaxHandles = 64;

void CheckHandles(const Array* handles)
{
    if (handles == nullptr)
        RaiseArgumentNull("waitHandles");
    if (handles->GetLength() == 0)
        RaiseArgument("Waithandle array may not be empty.", "waitHandles");
    if (handles->GetLength() > kMaxHandles)
        RaiseCorlibException("System", "NotSupportedException", "SystemException",
                             "The number of WaitHandles must be less than or equal to 64.");
}
} // namespace wait_handle_detail

bool WaitHandle::WaitOneTimeout(int32_t millisecondsTimeout)
{
    wait_handle_detail::CheckTimeout(millisecondsTimeout);
    std::unique_lock<std::mutex> lock(wait_handle_detail::GetShared().mutex);
    if (m_Closed)
        wait_handle_detail::RaiseClosed();
    bool ok = wait_handle_detail::WaitUntil(lock, millisecondsTimeout, [&] { return m_Signalled || m_Closed; });
    if (!ok || !m_Signalled)
        return false;
    if (m_Mode == kEventResetModeAutoReset)
        m_Signalled = false;
    return true;
}

void WaitHandle::Close()
{
    std::lock_guard<std::mutex> lock(wait_handle_detail::GetShared().mutex);
    m_Closed = true;
    wait_handle_detail::GetShared().changed.notify_all();
}

bool WaitHandle::IsClosed() const
{
    std::lock_guard<std::mutex> lock(wait_handle_detail::GetShared().mutex);
    return m_Closed;
}

bool WaitHandle::SetSignal()
{
    std::lock_guard<std::mutex> lock(wait_handle_detail::GetShared().mutex);
    if (m_Closed)
        wait_handle_detail::RaiseClosed();
    m_Signalled = true;
    wait_handle_detail::GetShared().changed.notify_all();
    return true;
}

bool WaitHandle::ResetSignal()
{
    std::lock_guard<std::mutex> lock(wait_handle_detail::GetShared().mutex);
    if (m_Closed)
        wait_handle_detail::RaiseClosed();
    m_Signalled = false;
    return true;
}

int32_t WaitHandle::WaitAny(const Array* waitHandles, int32_t millisecondsTimeout)
{
    wait_handle_detail::CheckHandles(waitHandles);
    wait_handle_detail::CheckTimeout(millisecondsTimeout);
    size_t count = size_t(waitHandles->GetLength());
    WaitHandle* handles[wait_handle_detail::kMaxHandles];
    wait_handle_detail::CollectHandles(waitHandles, handles, count);
    std::unique_lock<std::mutex> lock(wait_handle_detail::GetShared().mutex);
    int32_t found = -1;
    auto ready = [&] {
        for (size_t i = 0; i < count; ++i)
        {
            if (handles[i]->m_Closed || handles[i]->m_Signalled)
            {
                found = int32_t(i);
                return true;
            }
        }
        return false;
    };
    if (!wait_handle_detail::WaitUntil(lock, millisecondsTimeout, ready))
        return kWaitTimeout;
    WaitHandle* h = handles[found];
    if (h->m_Closed)
        wait_handle_detail::RaiseClosed();
    if (h->m_Mode == kEventResetModeAutoReset)
        h->m_Signalled = false;
    return found;
}

bool WaitHandle::WaitAll(const Array* waitHandles, int32_t millisecondsTimeout)
{
    wait_handle_detail::CheckHandles(waitHandles);
    wait_handle_detail::CheckTimeout(millisecondsTimeout);
    size_t count = size_t(waitHandles->GetLength());
    WaitHandle* handles[wait_handle_detail::kMaxHandles];
    wait_handle_detail::CollectHandles(waitHandles, handles, count);
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (handles[i] == handles[j])
                RaiseCorlibException("System", "DuplicateWaitObjectException", "ArgumentException",
                                     "Duplicate objects in argument.");
    std::unique_lock<std::mutex> lock(wait_handle_detail::GetShared().mutex);
    bool closed = false;
    auto ready = [&] {
        bool all = true;
        for (size_t i = 0; i < count; ++i)
        {
            closed |= handles[i]->m_Closed;
            all &= handles[i]->m_Signalled;
        }
        return all || closed;
    };
    if (!wait_handle_detail::WaitUntil(lock, millisecondsTimeout, ready))
        return false;
    if (closed)
        wait_handle_detail::RaiseClosed();
    for (size_t i = 0; i < count; ++i)
        if (handles[i]->m_Mode == kEventResetModeAutoReset)
            handles[i]->m_Signalled = false;
    return true;
}

Ref<EventWaitHandle> EventWaitHandle::Create(bool initialState, int32_t mode)
{
    if (mode != kEventResetModeAutoReset && mode != kEventResetModeManualReset)
        RaiseArgument("Value of flags is invalid.", "mode");
    return New<EventWaitHandle>(initialState, EventResetMode(mode));
}

void RegisterWaitHandles(Image& image)
{
    Class* mode = CreateClass(&image, "System.Threading", "EventResetMode");
    mode->kind = kClassKindEnum;
    mode->typeCode = kTypeValueType;
    mode->instanceSize = 4;
    mode->parent = Corlib().enumType;
    mode->elementClass = Corlib().int32;
    static int32_t kModeValues[2] = {0, 1};
    CreateField(mode, "AutoReset", mode, 0, kFieldPublic | kFieldStatic | kFieldLiteral)->staticAddress = &kModeValues[0];
    CreateField(mode, "ManualReset", mode, 0, kFieldPublic | kFieldStatic | kFieldLiteral)->staticAddress = &kModeValues[1];

    static int32_t s_WaitTimeout = WaitHandle::kWaitTimeout;
    ClassBuilder<WaitHandle> wait(image, "System.Threading", "WaitHandle");
    wait.Flags(kClassAbstract)
        .StaticField("WaitTimeout", &s_WaitTimeout, kFieldPublic | kFieldStatic | kFieldLiteral)
        .Method("WaitOne", &WaitHandle::WaitOne, kMethodPublic | kMethodVirtual)
        .Method("WaitOne", &WaitHandle::WaitOneTimeout, kMethodPublic | kMethodVirtual)
        .Method("Close", &WaitHandle::Close, kMethodPublic | kMethodVirtual)
        .Method("Dispose", &WaitHandle::Dispose);
    Class* handleArray = wait.Get()->GetArrayClass(1);
    AddMethod(wait.Get(), "WaitAny", &WaitHandle::WaitAny)->parameters[0] = handleArray;
    AddMethod(wait.Get(), "WaitAll", &WaitHandle::WaitAll)->parameters[0] = handleArray;

    ClassBuilder<EventWaitHandle> event(image, "System.Threading", "EventWaitHandle");
    event.Parent(wait.Get())
        .Method("Set", &EventWaitHandle::Set)
        .Method("Reset", &EventWaitHandle::Reset);
    Method* ctor = AddMethod(event.Get(), ".ctor", &EventWaitHandle::Create);
    ctor->flags = kMethodPublic | kMethodSpecialName;
    ctor->returnType = Corlib().voidType;
    ctor->parameters[1] = mode;
    ClassBuilder<ManualResetEvent>(image, "System.Threading", "ManualResetEvent").Parent(event.Get()).Constructor<bool>();
    ClassBuilder<AutoResetEvent>(image, "System.Threading", "AutoResetEvent").Parent(event.Get()).Constructor<bool>();
}
} // namespace managed
