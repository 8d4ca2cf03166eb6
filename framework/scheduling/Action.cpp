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

// An entry's target gone: the delegate's own rule, the one its Invoke skips by (collected, or
// equal to null: an engine object destroyed).
bool EntryGone(const managed::Delegate::Entry& entry)
{
    return entry.IsTargetGone();
}

// The action a delegate makes: calls it with no arguments (its exception raised to the
// caller); gone when it has entries, each with a target, and every target is gone (a static
// entry always runs).
struct DelegateCall
{
    managed::Ref<managed::Delegate> callback;
    void operator()() { callback->Call(nullptr); }
    bool IsGone() const
    {
        const int count = callback ? callback->GetInvocationCount() : 0;
        if (count == 0)
            return false;
        for (int i = 0; i < count; ++i)
        {
            const managed::Delegate::Entry& entry = callback->GetEntry(i);
            if (!entry.HasTarget() || !EntryGone(entry))
                return false;
        }
        return true;
    }
};
} // namespace action_detail

Action Action::FromDelegate(managed::Ref<managed::Delegate> callback)
{
    return Action(action_detail::DelegateCall{std::move(callback)});
}
} // namespace VelmoraRuntime
