#include "engine/physics/PhysicsGlue.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/player/jobs/JobQueue.h"

namespace
{
NovodexAllocator s_NovodexAllocator;
ErrorStream s_PhysicsErrorStream;
PhysxJobDispatcher s_PhysxJobDispatcher;
CompletionTask s_PhysicsCompletionTask;
const char* s_VisualDebuggerHost = "127.0.0.1";
std::atomic<int> s_KitJobsInFlight{0};

void RunKitTaskJob(void* userData)
{
    physx::PxBaseTask* task = static_cast<physx::PxBaseTask*>(userData);
    task->run();
    task->release();
    // The last touch of the task: a stop that saw the count fall may free it.
    s_KitJobsInFlight.fetch_sub(1, std::memory_order_release);
}
} // namespace

void* NovodexAllocator::allocate(size_t size, const char*, const char*, int)
{
    return QUARN_MALLOC_ALIGNED(kMemPhysics, size, 16);
}

void NovodexAllocator::deallocate(void* ptr)
{
    QUARN_FREE(kMemPhysics, ptr);
}

void ErrorStream::reportError(physx::PxErrorCode::Enum code, const char* message, const char* file, int line)
{
    if (code == physx::PxErrorCode::eDEBUG_WARNING || code == physx::PxErrorCode::ePERF_WARNING)
        return;
    // snprintf cuts longer text at 10239 characters and terminates it.
    char buffer[10240];
    std::snprintf(buffer, sizeof(buffer), "[Physics.PhysX] %s", message != nullptr ? message : "");
    if (code == physx::PxErrorCode::eDEBUG_INFO)
        WriteLogEntry(buffer, 0, "", 189, kLogModeLog, 0);
    WriteLogEntry(buffer, 0, file != nullptr ? file : "", line, kLogModeError, 0);
}

void PhysxJobDispatcher::submitTask(physx::PxBaseTask& task)
{
    JobFence fence;
    s_KitJobsInFlight.fetch_add(1, std::memory_order_relaxed);
    ScheduleJob(fence, RunKitTaskJob, &task, 1);
    // Nobody waits for this fence: the kit's completion task tells the waiter.
    fence.Clear();
}

physx::PxU32 PhysxJobDispatcher::getWorkerCount() const
{
    return GetJobQueueThreadCount() + 1;
}

void CompletionTask::prepare(physx::PxScene* scene)
{
    setTaskManager(scene != nullptr ? scene->getTaskManager() : nullptr);
    setReference(1);
    setContinuationOnly(nullptr);
    m_Done.store(0, std::memory_order_release);
    m_Scene = scene;
}

void CompletionTask::run()
{
    m_Done.store(1, std::memory_order_release);
}

void CompletionTask::wait()
{
    while (m_Done.load(std::memory_order_acquire) == 0)
    {
        if (!ExecuteOneJob())
            std::this_thread::yield();
    }
}

int GetKitJobsInFlight()
{
    return s_KitJobsInFlight.load(std::memory_order_acquire);
}

void WaitForKitJobs()
{
    while (s_KitJobsInFlight.load(std::memory_order_acquire) != 0)
    {
        if (!ExecuteOneJob())
            std::this_thread::yield();
    }
}

NovodexAllocator& GetNovodexAllocator()
{
    return s_NovodexAllocator;
}
ErrorStream& GetPhysicsErrorStream()
{
    return s_PhysicsErrorStream;
}
PhysxJobDispatcher* GetPhysxJobDispatcher()
{
    return &s_PhysxJobDispatcher;
}
CompletionTask& GetPhysicsCompletionTask()
{
    return s_PhysicsCompletionTask;
}
const char* GetVisualDebuggerHost()
{
    return s_VisualDebuggerHost;
}

// The kit stand-in offers no connection manager: the connection stops at its first check and
// the simulation runs as without a debugger.
void ConnectVisualDebugger()
{
    if (!IsInteractiveRun())
        return;
}

bool IsVisualDebuggerConnected()
{
    return false;
}

void DisconnectVisualDebugger() {}

void UpdateVisualDebuggerCamera() {}
