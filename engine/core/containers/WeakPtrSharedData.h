#pragma once
// The shared control block of the engine's weak pointers: the target owns one, handles share
// it by reference count, and the target clears its derived block's pointer when it dies.
// Blocks are made with QUARN_NEW under the label they are given, and Release frees the last
// reference's block under that label.
#include <cstdint>
#include "engine/core/memory/MemoryMacros.h"

class WeakPtrSharedData
{
public:
    explicit WeakPtrSharedData(MemLabelId label) : m_Label(label), m_RefCount(1) {}
    virtual ~WeakPtrSharedData() {}
    WeakPtrSharedData(const WeakPtrSharedData&) = delete;
    WeakPtrSharedData& operator=(const WeakPtrSharedData&) = delete;

    void AddRef() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_RELAXED); }
    // Destroys and frees the block when the last reference goes.
    void Release()
    {
        if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) == 0)
        {
            MemLabelId label = m_Label;
            WeakPtrSharedData* self = this;
            QUARN_DELETE(self, label);
        }
    }
    int32_t GetRefCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_RELAXED); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    int32_t m_RefCount;
};
