#include "engine/core/containers/VersionedHandleAllocator.h"
#include "engine/core/log/Log.h"

VersionedHandleAllocator::VersionedHandleAllocator(MemLabelId label) : m_Items(label), m_FreeHead(1)
{
    m_Items.push_back(kIndexMask); // slot 0 is never handed out
}

VersionedHandleAllocator::~VersionedHandleAllocator()
{
    m_Items.clear_dealloc();
    m_FreeHead = 0xFFFFFFFFu;
}

uint32_t VersionedHandleAllocator::Allocate()
{
    if (m_FreeHead == m_Items.size())
    {
        if (m_Items.size() > kIndexMask)
        {
            // The index would not fit its 24 bits.
            ErrorString("VersionedHandleAllocator: all handle indices are in use");
            return 0;
        }
        // A fresh slot that points at the next fresh slot.
        m_Items.push_back(static_cast<uint32_t>(m_Items.size() + 1) & kIndexMask);
    }
    uint32_t index = m_FreeHead;
    uint32_t item = m_Items[index];
    m_FreeHead = item & kIndexMask;
    uint32_t version = ((item >> kVersionShift) + 1) & 0xFF;
    m_Items[index] = index | (version << kVersionShift);
    return m_Items[index];
}

void VersionedHandleAllocator::Free(uint32_t handle)
{
    // A stale or repeated free would link a slot into the free list twice.
    if (handle == 0 || !IsValid(handle))
        return;
    uint32_t index = handle & kIndexMask;
    m_Items[index] = (m_Items[index] & ~kIndexMask) | m_FreeHead;
    m_FreeHead = index;
}

void VersionedHandleAllocator::FreeIndex(uint32_t index)
{
    if (index == 0 || index >= m_Items.size() || (m_Items[index] & kIndexMask) != index)
        return;
    Free(m_Items[index]);
}

void VersionedHandleAllocator::FreeAll()
{
    for (uint32_t i = 1; i < m_Items.size(); ++i)
        if ((m_Items[i] & kIndexMask) == i)
            Free(m_Items[i]);
}
