#pragma once
// System.Threading wait handles: WaitHandle, EventWaitHandle and its ManualResetEvent and
// AutoResetEvent forms. An auto-reset event lets exactly one waiter through per Set; a manual
// one stays signalled until Reset. Timeouts are milliseconds, -1 forever; a closed handle
// raises ObjectDisposedException.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
enum EventResetMode : int32_t
{
    kEventResetModeAutoReset = 0,
    kEventResetModeManualReset = 1,
};

class WaitHandle : public Object
{
    MANAGED_OBJECT(WaitHandle)
public:
    static constexpr int32_t kWaitTimeout = 258;

    bool WaitOne() { return WaitOneTimeout(-1); }
    bool WaitOneTimeout(int32_t millisecondsTimeout);
    void Close();
    void Dispose() { Close(); }
    bool IsClosed() const;

    // The index of the first handle signalled (consumed when auto-reset), or kWaitTimeout.
    static int32_t WaitAny(const Array* waitHandles, int32_t millisecondsTimeout);
    // True once every handle is signalled at the same moment (auto-reset ones consumed).
    static bool WaitAll(const Array* waitHandles, int32_t millisecondsTimeout);

protected:
    WaitHandle(bool initialState, EventResetMode mode) : m_Signalled(initialState), m_Mode(mode) {}
    bool SetSignal();
    bool ResetSignal();

private:
    bool m_Signalled;
    bool m_Closed = false;
    EventResetMode m_Mode;
};

class EventWaitHandle : public WaitHandle
{
    MANAGED_OBJECT(EventWaitHandle)
public:
    EventWaitHandle(bool initialState, EventResetMode mode) : WaitHandle(initialState, mode) {}
    // The managed constructor: an unknown mode raises ArgumentException ("mode").
    static Ref<EventWaitHandle> Create(bool initialState, int32_t mode);
    bool Set() { return SetSignal(); }
    bool Reset() { return ResetSignal(); }
};

class ManualResetEvent : public EventWaitHandle
{
    MANAGED_OBJECT(ManualResetEvent)
public:
    explicit ManualResetEvent(bool initialState) : EventWaitHandle(initialState, kEventResetModeManualReset) {}
};

class AutoResetEvent : public EventWaitHandle
{
    MANAGED_OBJECT(AutoResetEvent)
public:
    explicit AutoResetEvent(bool initialState) : EventWaitHandle(initialState, kEventResetModeAutoReset) {}
};

void RegisterWaitHandles(Image& image);
} // namespace managed
