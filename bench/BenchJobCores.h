// A case's job system held to a number of processors (see BenchCores.h): the job system that exists
// is destroyed, the calling thread limited to the first `cores` processors, and a job system
// created inside the limit, sized from them as on a device with that many cores. Leaving the
// scope destroys it, lifts the limit and, when asked, makes the unlimited job system again for
// the cases that follow. Where the process has fewer processors the case is skipped with the
// reason (the caller returns before its loop when Ok() is false).
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "BenchCores.h"
#include "BenchSkip.h"
#include "engine/player/jobs/JobQueue.h"

class BenchJobSystemOnCores
{
public:
    BenchJobSystemOnCores(benchmark::State& state, int cores, bool remakeAfter)
        : m_RemakeAfter(remakeAfter)
    {
        DestroyJobSystem();
        SetProcessorCountOverride(0);
        m_Limit.emplace(cores);
        if (!m_Limit->Ok())
        {
            BenchSkip(state, m_Limit->Error());
            return;
        }
        CreateJobSystem();
        m_Ok = true;
    }
    ~BenchJobSystemOnCores()
    {
        DestroyJobSystem();
        m_Limit.reset();
        if (m_RemakeAfter)
            CreateJobSystem();
    }
    BenchJobSystemOnCores(const BenchJobSystemOnCores&) = delete;
    BenchJobSystemOnCores& operator=(const BenchJobSystemOnCores&) = delete;

    bool Ok() const { return m_Ok; }

private:
    std::optional<BenchCoreLimit> m_Limit;
    bool m_RemakeAfter;
    bool m_Ok = false;
};
