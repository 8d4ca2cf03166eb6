#pragma once
// Stream helpers for blob record tests: every transfer gets the test's allocator as user data.
#include <gtest/gtest.h>
#include "engine/animation/kinemo/KinemoBlob.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace kinemotest
{

// Records every block so a test can free them all and count what was asked for.
class CountingAllocator : public kinemo::memory::Allocator
{
public:
    ~CountingAllocator() override
    {
        for (void* p : m_Blocks)
            free(p);
    }
    void* Allocate(size_t size, size_t alignment) override
    {
        ++m_Allocations;
        m_Bytes += size;
        void* p = aligned_alloc(alignment < 16 ? 16 : alignment, (size + 63) & ~size_t(63));
        m_Blocks.push_back(p);
        return p;
    }
    void Deallocate(void*) override { ++m_Frees; }
    size_t m_Allocations = 0;
    size_t m_Bytes = 0;
    size_t m_Frees = 0;

private:
    std::vector<void*> m_Blocks;
};

template <typename W, typename T>
dynamic_array<uint8_t> WriteRecord(T& value, kinemo::memory::Allocator& allocator)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    W transfer(0);
    transfer.SetUserData(&allocator);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(value, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename R, typename T>
bool ReadRecord(dynamic_array<uint8_t>& buffer, T& value, kinemo::memory::Allocator& allocator,
                size_t* consumed = nullptr)
{
    MemoryCacheReader cacher(buffer);
    R transfer;
    transfer.SetUserData(&allocator);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    size_t end = transfer.GetCachedReader().End();
    if (consumed != nullptr)
        *consumed = end;
    return ok;
}

template <typename T>
void BuildRecordTree(T& value, TypeTree& tree)
{
    tree.Clear();
    TypeTreeBuildTransfer transfer(0, tree, &value, int32_t(sizeof(T)));
    transfer.Transfer(value, "Base");
}

template <typename T>
bool ReadRecordWithTree(const TypeTree& stored, dynamic_array<uint8_t>& buffer, T& value,
                        kinemo::memory::Allocator& allocator, uint32_t options = 0)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.SetUserData(&allocator);
    transfer.InitRead(stored.Root(), 0, buffer.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

inline uint32_t ReadU32(const dynamic_array<uint8_t>& b, size_t at)
{
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}
inline int64_t ReadI64(const dynamic_array<uint8_t>& b, size_t at)
{
    int64_t v;
    memcpy(&v, b.data() + at, 8);
    return v;
}

} // namespace kinemotest
