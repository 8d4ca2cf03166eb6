#pragma once
// Hands out 32-bit handles: a 24-bit slot index and an 8-bit version, so that a handle kept
// after its slot was freed (and perhaps reused) is recognised as stale. Slot 0 is reserved:
// handle 0 is never valid.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class VersionedHandleAllocator
{
public:
    static constexpr uint32_t kIndexMask = 0x00FFFFFF;
    static constexpr uint32_t kVersionShift = 24;

    explicit VersionedHandleAllocator(MemLabelId label);
    ~VersionedHandleAllocator();
    VersionedHandleAllocator(const VersionedHandleAllocator&) = delete;
    VersionedHandleAllocator& operator=(const VersionedHandleAllocator&) = delete;

    // index | (version << 24); 0 only when every index is in use.
    uint32_t Allocate();
    uint32_t AllocateIndex() { return Allocate() & kIndexMask; }
    // Freeing a handle that is not valid (stale, already freed, never handed out) is ignored.
    void Free(uint32_t handle);
    void FreeIndex(uint32_t index);
    bool IsValid(uint32_t handle) const
    {
        uint32_t index = handle & kIndexMask;
        return index < m_Items.size() && m_Items[index] == handle;
    }
    // Frees every slot in use, in ascending order.
    void FreeAll();

    uint32_t GetFreeHead() const { return m_FreeHead; }
    size_t GetSlotCount() const { return m_Items.size(); }

private:
    dynamic_array<uint32_t> m_Items;
    uint32_t m_FreeHead;
};
