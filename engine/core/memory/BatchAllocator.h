#pragma once
// Lays out several arrays of one object in a single allocation: members are added with the
// pointer each should be written to, then one Commit allocates and sets every pointer.
#include "engine/core/memory/MemoryLabels.h"
#include <cstddef>
#include <cstdint>

class BatchAllocator
{
public:
    enum { kMaxMembers = 32 };

    // `slot` is the address of the pointer to set when owner is -1; otherwise it is that
    // pointer's byte offset within the memory of the earlier member `owner`.
    void Add(void* slot, int owner, size_t elementSize, size_t count, size_t alignment);
    template <class T>
    void Allocate(T*& pointer, size_t count, size_t alignment = alignof(T))
    {
        Add(&pointer, -1, sizeof(T), count, alignment);
    }
    void AlignTotalTo64();
    // One allocation under the label; null (and no pointer written) when it fails.
    void* Commit(MemLabelId label);

    size_t GetTotalSize() const { return m_TotalSize; }
    size_t GetAlignment() const { return m_MaxAlignment; }

private:
    struct Member
    {
        int32_t owner;
        uint64_t offset;
        uint64_t size;
        uintptr_t slot;
    };
    uint64_t m_TotalSize = 0;
    uint64_t m_Count = 0;
    uint64_t m_MaxAlignment = 4;
    Member m_Members[kMaxMembers];
};
