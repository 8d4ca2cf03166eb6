#pragma once
// System.Threading.Monitor: a re-entrant lock on any object, with Wait/Pulse. Lock records
// live in a table keyed by the object and exist only while some thread holds, waits for or
// waits on the object's lock. Timeouts are milliseconds; -1 waits forever.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;

struct Monitor
{
    static void Enter(Object* obj);
    // The lockTaken form: sets the flag once the lock is held; a flag already true raises
    // ArgumentException ("lockTaken").
    static void EnterTaken(Object* obj, bool& lockTaken);
    static bool TryEnter(Object* obj);
    static bool TryEnterTimeout(Object* obj, int32_t millisecondsTimeout);
    // Exit by a thread that does not hold the lock raises SynchronizationLockException.
    static void Exit(Object* obj);
    static bool IsEntered(Object* obj);
    // Releases the lock entirely, waits for a pulse (or the timeout), re-acquires it with the
    // same recursion count. True when pulsed.
    static bool Wait(Object* obj);
    static bool WaitTimeout(Object* obj, int32_t millisecondsTimeout);
    static void Pulse(Object* obj);
    static void PulseAll(Object* obj);

    // Live lock records (for leak checks in tests).
    static size_t GetRecordCount();
};

// Holds an object's monitor for a C++ scope.
class MonitorScope
{
public:
    explicit MonitorScope(Object* obj) : m_Object(obj) { Monitor::Enter(obj); }
    ~MonitorScope() { Monitor::Exit(m_Object); }
    MonitorScope(const MonitorScope&) = delete;
    MonitorScope& operator=(const MonitorScope&) = delete;

private:
    Object* m_Object;
};

void RegisterMonitor(Image& image);
} // namespace managed
