#include "framework/scheduling/Action.h"

#include "engine/core/memory/MemoryMacros.h"
#include "platform/managed/Delegate.h"

namespace VelmoraRuntime
{
namespace action_detail
{
void* AllocateCallable(size_t size, size_t alignment)
{
    return QUARN_MALLOC_ALIGNED(kMemScriptManager, size, alignment < 16 ? 16 : alignment);
}
void FreeCallable(void* block)
{
    QUARN_FREE(kMemScriptManager, block);
}
} // namespace action_detail

Action Action::FromDelegate(managed::Ref<managed::Delegate> callback)
{
    managed::Delegate* called = callback.Get();
    Action action([callback = std::move(callback)]() { callback->Call(nullptr); });
    action.m_Delegate = called;
    return action;
}
} // namespace VelmoraRuntime
