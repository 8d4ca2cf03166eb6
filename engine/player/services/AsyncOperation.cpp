#include "engine/player/services/AsyncOperation.h"

#include "engine/object/Object.h"

void AsyncOperation::SetCompletionHook(CompletionHook hook, Object* behaviour, void* coroutine, CleanupHook cleanup)
{
    m_Behaviour = behaviour != nullptr ? behaviour->GetInstanceID() : 0;
    m_CompletionHook = hook;
    m_CleanupHook = cleanup;
    m_Coroutine = coroutine;
}

void AsyncOperation::InvokeCoroutine()
{
    if (m_CompletionHook == nullptr)
        return;
    // Cleared before the calls, so that a hook which finishes the operation again (or a
    // cleanup that releases it) cannot resume the coroutine a second time.
    CompletionHook hook = m_CompletionHook;
    CleanupHook cleanup = m_CleanupHook;
    void* coroutine = m_Coroutine;
    const int32_t behaviourID = m_Behaviour;
    m_CompletionHook = nullptr;
    m_CleanupHook = nullptr;
    m_Coroutine = nullptr;
    m_Behaviour = 0;

    if (Object* behaviour = PPtrDereference(behaviourID))
        hook(reinterpret_cast<ManagedBehaviour*>(behaviour), coroutine);
    if (cleanup != nullptr)
        cleanup(coroutine);
}

void AsyncOperation::ReleaseCompletionHook()
{
    if (m_CompletionHook == nullptr)
        return;
    CleanupHook cleanup = m_CleanupHook;
    void* coroutine = m_Coroutine;
    m_CompletionHook = nullptr;
    m_CleanupHook = nullptr;
    m_Coroutine = nullptr;
    m_Behaviour = 0;
    if (cleanup != nullptr)
        cleanup(coroutine);
}
