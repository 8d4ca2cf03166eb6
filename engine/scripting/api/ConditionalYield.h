#pragma once
// QuarnEngine.ConditionalYield: a yield object the coroutine stepper polls every step through
// its enumerator (MoveNext answers KeepWaiting, Current is always null, Reset does nothing).
// WaitForRealtimeSeconds waits on the unscaled real-time clock; WaitUntil until its predicate holds.
#include <functional>
#include "platform/managed/Enumerator.h"

namespace QuarnEngine
{
class ConditionalYield : public managed::IEnumerator
{
    MANAGED_OBJECT(ConditionalYield)
public:
    // True while the coroutine stays suspended.
    virtual bool KeepWaiting() = 0;

    bool MoveNext() override { return KeepWaiting(); }
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override {}
};

class WaitForRealtimeSeconds : public ConditionalYield
{
    MANAGED_OBJECT(WaitForRealtimeSeconds)
public:
    // The deadline is the real-time clock now plus `time` (single-precision sum).
    explicit WaitForRealtimeSeconds(float time);
    bool KeepWaiting() override;
    float m_Deadline = 0;

    // "QuarnEngine.Time::get_realtimeSinceStartup()".
    static float GetRealtimeSinceStartup();
};

// QuarnEngine.WaitUntil: keeps the coroutine waiting until the predicate answers true (asked once
// per poll). An empty predicate ends the wait on the first poll.
class WaitUntil : public ConditionalYield
{
    MANAGED_OBJECT(WaitUntil)
public:
    explicit WaitUntil(std::function<bool()> predicate) : m_Predicate(std::move(predicate)) {}
    bool KeepWaiting() override { return m_Predicate && !m_Predicate(); }

private:
    std::function<bool()> m_Predicate;
};

// Makes the class records in "QuarnEngine.dll" (once; the yield instructions first).
void RegisterConditionalYields();
} // namespace QuarnEngine
