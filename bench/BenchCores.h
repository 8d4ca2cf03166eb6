// Scaling cases run the engine on a number of processors, not a number of threads: the calling
// thread (and every worker created while the limit holds) may run only on the first `cores`
// processors the process was given, and the job system created inside the limit sizes itself
// from them as it does on a device with that many cores (one worker fewer than the cores, at
// least one, the scheduling thread helping while it waits). One core against four then compares
// one core of work with four; counting workers instead compares two threads with four, since
// the waiting main thread always works too.
#pragma once

#include <sched.h>

#include <cstdio>

class BenchCoreLimit
{
public:
    explicit BenchCoreLimit(int cores)
    {
        CPU_ZERO(&m_Saved);
        if (sched_getaffinity(0, sizeof(m_Saved), &m_Saved) != 0)
            return;
        cpu_set_t limited;
        CPU_ZERO(&limited);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        {
            if (CPU_ISSET(cpu, &m_Saved))
            {
                CPU_SET(cpu, &limited);
                ++taken;
            }
        }
        if (taken < cores)
        {
            std::snprintf(m_Error, sizeof(m_Error), "needs %d processors, the process has %d", cores, taken);
            return;
        }
        m_Limited = sched_setaffinity(0, sizeof(limited), &limited) == 0;
        if (!m_Limited)
            std::snprintf(m_Error, sizeof(m_Error), "could not limit the thread to %d processors", cores);
    }
    ~BenchCoreLimit()
    {
        if (m_Limited)
            sched_setaffinity(0, sizeof(m_Saved), &m_Saved);
    }
    BenchCoreLimit(const BenchCoreLimit&) = delete;
    BenchCoreLimit& operator=(const BenchCoreLimit&) = delete;

    bool Ok() const { return m_Limited; }
    // Why the limit does not hold (for BenchSkip).
    const char* Error() const { return m_Error; }

private:
    cpu_set_t m_Saved;
    bool m_Limited = false;
    char m_Error[96] = "";
};
