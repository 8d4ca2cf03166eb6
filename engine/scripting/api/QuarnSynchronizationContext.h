#pragma once
// QuarnEngine.QuarnSynchronizationContext: the synchronization context the engine installs on
// its main thread at scripting start-up. Work requests wait in a first-in first-out queue
// (which is also the lock of every access) and run on the main thread when the engine calls
// ExecuteTasks once per frame. The posting and sending operations are the base class's own;
// a producer that wants its work run on the main thread enqueues a request with Enqueue and,
// to wait for it, gives it a wait handle (never waiting on the main thread itself).
#include <cstdint>
#include "platform/managed/SyncContext.h"

namespace managed
{
class Delegate;
class EventWaitHandle;
template <typename T>
class Queue;
} // namespace managed

namespace QuarnEngine
{
struct WorkRequest
{
    WorkRequest();
    WorkRequest(const WorkRequest& other);
    WorkRequest& operator=(const WorkRequest& other);
    ~WorkRequest();

    managed::Ref<managed::Delegate> m_Callback;
    managed::Ref<managed::Object> m_State;
    managed::Ref<managed::EventWaitHandle> m_WaitHandle;

    // Calls the callback with the state, then signals the wait handle when there is one; the
    // handle is signalled also when the callback raised, so a waiting producer never hangs
    // (the error still propagates).
    void Invoke();
    bool operator==(const WorkRequest& other) const;
};

class QuarnSynchronizationContext : public managed::SynchronizationContext
{
    MANAGED_OBJECT(QuarnSynchronizationContext)
public:
    static constexpr int32_t kInitialCapacity = 20;

    QuarnSynchronizationContext();
    ~QuarnSynchronizationContext() override;

    // Adds a request under the queue's lock; it runs in the next drain on the main thread.
    void Enqueue(managed::Delegate* callback, managed::Object* state, managed::EventWaitHandle* waitHandle);
    // The drain: under the queue's lock, runs requests while the count (read again before
    // each one) is above 0. An error leaves the drain after the lock is released; the
    // requests behind the failing one stay queued.
    void RunQueuedWork();
    int32_t GetQueuedCount() const;

    // Entry points called by name from the native side.
    static void InitializeSynchronizationContext();
    static void ExecuteTasks();

    managed::Ref<managed::Queue<WorkRequest>> m_WorkQueue;
    int32_t m_MainThreadId = 0;
};

// Makes the class records in "QuarnEngine.dll" (once).
void RegisterQuarnSynchronizationContext();
} // namespace QuarnEngine
