#include "engine/core/memory/BatchAllocator.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include <cstring>

void BatchAllocator::Add(void* slot, int owner, size_t elementSize, size_t count, size_t alignment)
{
    if (m_Count >= kMaxMembers || (owner >= 0 && static_cast<uint64_t>(owner) >= m_Count))
    {
        // A 33rd member or a reference to a member not yet added would write out of bounds.
        ErrorString("BatchAllocator: too many members or invalid owner");
        return;
    }
    if (alignment == 0)
        alignment = 1;
    Member& m = m_Members[m_Count++];
    m.owner = owner;
    m.offset = (m_TotalSize + alignment - 1) & ~(uint64_t(alignment) - 1);
    m.size = elementSize * count;
    m.slot = reinterpret_cast<uintptr_t>(slot);
    m_TotalSize = m.offset + m.size;
    if (alignment > m_MaxAlignment)
        m_MaxAlignment = alignment;
}

void BatchAllocator::AlignTotalTo64()
{
    m_TotalSize = (m_TotalSize + 63) & ~uint64_t(63);
    if (m_MaxAlignment < 64)
        m_MaxAlignment = 64;
}

void* BatchAllocator::Commit(MemLabelId label)
{
    char* block = static_cast<char*>(AllocateMemory(m_TotalSize, m_MaxAlignment, label, 0, __FILE__, __LINE__));
    if (block == nullptr)
        return nullptr;
    for (uint64_t i = 0; i < m_Count; ++i)
    {
        const Member& m = m_Members[i];
        void* value = block + m.offset;
        void* target = m.owner < 0 ? reinterpret_cast<void*>(m.slot) : block + m_Members[m.owner].offset + m.slot;
        memcpy(target, &value, sizeof(value));
    }
    return block;
}
