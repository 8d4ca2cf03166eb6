#pragma once
// The base of every engine request that scripts can wait on (scene and bundle loads, asset
// requests, unused-asset unloads, web requests, permission requests). Derived operations give
// progress and completion; the base resumes a waiting coroutine exactly once.
#include <cstdint>
#include "engine/player/services/ThreadSharedObject.h"

class ManagedBehaviour;
class Object;

class AsyncOperation : public playerservices::ThreadSharedObject<AsyncOperation>
{
public:
    typedef void (*CompletionHook)(ManagedBehaviour* behaviour, void* coroutine);
    typedef void (*CleanupHook)(void* coroutine);

    explicit AsyncOperation(MemLabelId label) : playerservices::ThreadSharedObject<AsyncOperation>(label) {}
    virtual ~AsyncOperation() {}

    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;
    virtual int32_t GetPriority() { return 0; }
    virtual void SetPriority(int32_t) {}
    virtual bool GetAllowSceneActivation() { return true; }
    virtual void SetAllowSceneActivation(bool) {}

    // Records what to resume. `behaviour` is the waiting ManagedBehaviour as an object (null
    // for none); all nulls detach a coroutine that is being destroyed.
    void SetCompletionHook(CompletionHook hook, Object* behaviour, void* coroutine, CleanupHook cleanup);
    // Called by the derived operation when it finishes: resumes the waiting behaviour when it
    // still exists, then runs the cleanup; a second call does nothing.
    void InvokeCoroutine();
    // For an operation dropped unfinished: runs only the cleanup.
    void ReleaseCompletionHook();

    bool HasCompletionHook() const { return m_CompletionHook != nullptr; }
    int32_t GetBehaviourInstanceID() const { return m_Behaviour; }

private:
    CompletionHook m_CompletionHook = nullptr;
    CleanupHook m_CleanupHook = nullptr;
    void* m_Coroutine = nullptr;
    int32_t m_Behaviour = 0;
};
