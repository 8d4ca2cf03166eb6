#pragma once
// The four services the physics kit asks of the engine: memory (label Physics), an error sink
// into the log, a CPU dispatcher over the job system and the completion task of a step; plus the
// visual-debugger connection, which the kit stand-in does not offer.
#include <atomic>
#include "platform/physkit/PhysKit.h"

class NovodexAllocator : public physx::PxAllocatorCallback
{
public:
    void* allocate(size_t size, const char* typeName, const char* filename, int line) override;
    void deallocate(void* ptr) override;
};

class ErrorStream : public physx::PxErrorCallback
{
public:
    void reportError(physx::PxErrorCode::Enum code, const char* message, const char* file, int line) override;
};

class PhysxJobDispatcher : public physx::PxCpuDispatcher
{
public:
    void submitTask(physx::PxBaseTask& task) override;
    physx::PxU32 getWorkerCount() const override;
};

class CompletionTask : public physx::PxLightCpuTask
{
public:
    CompletionTask() : m_Done(0), m_Scene(nullptr) {}
    void prepare(physx::PxScene* scene);
    void run() override;
    // No continuation: nothing to hand on. The waiter may reuse the task as soon as run set the
    // flag, so nothing of the task is touched after it.
    void release() override {}
    const char* getName() const override { return "Completion Task"; }
    // Runs pending jobs of the engine's queue until the task ran.
    void wait();
    bool IsDone() const { return m_Done.load(std::memory_order_acquire) != 0; }
    physx::PxScene* GetScene() const { return m_Scene; }

private:
    std::atomic<uint8_t> m_Done;
    physx::PxScene* m_Scene;
};

NovodexAllocator& GetNovodexAllocator();
ErrorStream& GetPhysicsErrorStream();
PhysxJobDispatcher* GetPhysxJobDispatcher();
CompletionTask& GetPhysicsCompletionTask();
// Kit tasks the dispatcher handed to the job system that have not returned yet. A completion
// task tells its waiter before the job that ran it returns (the job still releases it), so a
// module stop waits here before it frees a completion task or a scene.
int GetKitJobsInFlight();
// Runs pending jobs of the engine's queue until every kit task handed out has returned.
void WaitForKitJobs();

// Visual debugger (module-level): the host string starts as the local loopback address.
void ConnectVisualDebugger();
bool IsVisualDebuggerConnected();
void DisconnectVisualDebugger();
void UpdateVisualDebuggerCamera();
const char* GetVisualDebuggerHost();
