#pragma once
// A process-wide switch for a fast path that gives the same result as the plain path it skips:
// on by default; tests and measurements turn it off to compare the two. Any thread.
#include <atomic>

class FastPathSwitch
{
public:
    bool On() const { return m_On.load(std::memory_order_relaxed); }
    void Set(bool on) { m_On.store(on, std::memory_order_relaxed); }

    // The switch set for a scope, then put back as it was: a failed assertion (which leaves the
    // test at once) cannot leave a later test with the path off.
    class Scope
    {
    public:
        Scope(FastPathSwitch& which, bool on) : m_Switch(which), m_Was(which.On()) { which.Set(on); }
        ~Scope() { m_Switch.Set(m_Was); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FastPathSwitch& m_Switch;
        bool m_Was;
    };

private:
    std::atomic<bool> m_On{true};
};
