#include "lua/runtime/BuilderCache.h"
#include "platform/managed/StringBuilder.h"

namespace VelmoraLua
{
namespace buildercache_detail
{
// The thread's slot, holding one reference; it starts with a builder of the initial capacity.
struct Slot
{
    managed::StringBuilder* idle = nullptr;
    bool started = false;
    ~Slot()
    {
        if (idle != nullptr)
            idle->Release();
    }
};
thread_local Slot tSlot;

Slot& GetSlot()
{
    Slot& slot = tSlot;
    if (!slot.started)
    {
        slot.started = true;
        slot.idle = managed::StringBuilder::NewWithCapacity(BuilderCache::kInitialCapacity).Detach();
    }
    return slot;
}
} // namespace buildercache_detail

const char16_t BuilderExtensions::kTerminator[] = u"\n";

managed::Ref<managed::StringBuilder> BuilderCache::Acquire(int32_t capacity)
{
    buildercache_detail::Slot& slot = buildercache_detail::GetSlot();
    if (slot.idle != nullptr && slot.idle->get_Capacity() >= capacity)
    {
        managed::Ref<managed::StringBuilder> builder = managed::Ref<managed::StringBuilder>::Adopt(slot.idle);
        slot.idle = nullptr;
        builder->set_Length(0);
        return builder;
    }
    return managed::StringBuilder::NewWithCapacity(capacity);
}

void BuilderCache::Release(managed::StringBuilder* builder)
{
    if (builder == nullptr || builder->get_Capacity() > kMaxKeptCapacity)
        return;
    buildercache_detail::Slot& slot = buildercache_detail::GetSlot();
    if (slot.idle == builder)
        return;
    builder->AddRef();
    if (slot.idle != nullptr)
        slot.idle->Release();
    slot.idle = builder;
}

managed::Ref<managed::String> BuilderCache::GetStringAndRelease(managed::StringBuilder* builder)
{
    if (builder == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::String> text = builder->ToString();
    Release(builder);
    return text;
}

managed::StringBuilder* BuilderCache::PeekIdle() { return buildercache_detail::GetSlot().idle; }

managed::StringBuilder* BuilderExtensions::Clear(managed::StringBuilder* builder)
{
    if (builder == nullptr)
        managed::ThrowNullReference();
    builder->set_Length(0);
    return builder;
}

managed::StringBuilder* BuilderExtensions::AppendWithTerminator(managed::StringBuilder* builder,
                                                                const managed::String* text)
{
    if (builder == nullptr)
        managed::ThrowNullReference();
    builder->Append(text);
    builder->Append(std::u16string_view(kTerminator, 1));
    return builder;
}
} // namespace VelmoraLua
