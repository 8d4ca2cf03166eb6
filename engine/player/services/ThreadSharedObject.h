#pragma once
// A reference-counted object shared between threads: the memory label it was allocated with,
// then the count (1 after construction). The release that takes the count to zero destroys
// the object and frees it with that label.
#include <atomic>
#include <cstdint>
#include "engine/core/memory/MemoryMacros.h"

// In its own namespace: the graphics device names its opaque released objects
// ThreadSharedObject too.
namespace playerservices
{
template <class T>
class ThreadSharedObject
{
public:
    explicit ThreadSharedObject(MemLabelId label) : m_MemLabel(label), m_RefCount(1) {}
    ThreadSharedObject(const ThreadSharedObject&) = delete;
    ThreadSharedObject& operator=(const ThreadSharedObject&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            const MemLabelId label = m_MemLabel;
            T* self = static_cast<T*>(this);
            QuarnDeleteObject(self, label);
        }
    }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_MemLabel; }

protected:
    ~ThreadSharedObject() {}

private:
    MemLabelId m_MemLabel;
    std::atomic<int32_t> m_RefCount;
};
} // namespace playerservices
