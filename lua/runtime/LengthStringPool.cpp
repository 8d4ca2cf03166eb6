#include "lua/runtime/LengthStringPool.h"
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "platform/managed/Dictionary.h"
#include "platform/managed/Queue.h"

namespace VelmoraLua
{
namespace lengthstringpool_detail
{
typedef managed::Queue<managed::Ref<managed::String>> StringQueue;
typedef managed::Dictionary<int32_t, managed::Ref<StringQueue>> QueueTable;

// Class-wide, made on first use and kept for the whole program.
QueueTable& Table()
{
    static managed::Ref<QueueTable>* table = [] {
        void* memory = AllocateMemory(sizeof(managed::Ref<QueueTable>), alignof(managed::Ref<QueueTable>),
                                      kMemManaged, 0, __FILE__, __LINE__);
        return new (memory) managed::Ref<QueueTable>(managed::New<QueueTable>());
    }();
    return **table;
}

StringQueue* FindOrAdd(int32_t length)
{
    QueueTable& table = Table();
    managed::Ref<StringQueue> queue;
    if (!table.TryGetValue(length, queue))
    {
        queue = managed::New<StringQueue>();
        table.Set(length, queue);
    }
    return queue.Get();
}

managed::Ref<managed::String> NewFilled(int32_t length)
{
    char16_t stackFill[256] = {};
    char16_t* fill = stackFill;
    if (length > 256)
        fill = static_cast<char16_t*>(
            AllocateMemory(size_t(length) * sizeof(char16_t), 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    for (int32_t i = 0; i < length; ++i)
        fill[i] = LengthStringPool::kFillChar;
    managed::Ref<managed::String> s = managed::String::NewUTF16(fill, length);
    if (fill != stackFill)
        FreeMemory(fill, kMemTempAlloc);
    return s;
}
} // namespace lengthstringpool_detail

managed::String* LengthStringPool::Empty()
{
    static managed::String* empty = managed::String::NewUTF16(u"", 0).Detach();
    return empty;
}

managed::Ref<managed::String> LengthStringPool::Alloc(int32_t length)
{
    if (length == 0)
        return managed::Ref<managed::String>(Empty());
    if (length >= 1 && length <= kMaxPooledLength)
    {
        lengthstringpool_detail::StringQueue* queue = lengthstringpool_detail::FindOrAdd(length);
        if (queue->get_Count() > 0)
            return queue->Dequeue();
    }
    return lengthstringpool_detail::NewFilled(length);
}

void LengthStringPool::Release(managed::String* s)
{
    if (s == nullptr || s->GetLength() == 0 || s->GetLength() > kMaxPooledLength)
        return;
    lengthstringpool_detail::StringQueue* queue = lengthstringpool_detail::FindOrAdd(s->GetLength());
    if (queue->get_Count() > kMaxKeptPerLength - 1)
        return;
    queue->Enqueue(managed::Ref<managed::String>(s));
}

void LengthStringPool::Prealloc(int32_t length, int32_t count)
{
    if (length < 1 || length > kMaxPreallocLength)
        return;
    int32_t target = count > 8 ? count : 8;
    lengthstringpool_detail::StringQueue* queue = lengthstringpool_detail::FindOrAdd(length);
    while (queue->get_Count() < target)
        queue->Enqueue(lengthstringpool_detail::NewFilled(length));
}

int32_t LengthStringPool::GetPooledCount(int32_t length)
{
    managed::Ref<lengthstringpool_detail::StringQueue> queue;
    if (!lengthstringpool_detail::Table().TryGetValue(length, queue))
        return 0;
    return queue->get_Count();
}
} // namespace VelmoraLua
