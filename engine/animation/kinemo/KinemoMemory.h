#pragma once
// Allocators of the animation runtime core. Records never free what a read or resize abandons:
// storage lives as long as its allocator, so a chained or in-place allocator drops it at once.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

namespace kinemo
{
namespace memory
{

class Allocator
{
public:
    virtual ~Allocator() = default;
    virtual void* Allocate(size_t size, size_t alignment) = 0;
    virtual void Deallocate(void* pointer) = 0;
};

// Allocates through the engine memory manager on one label.
class KinemoAllocator : public Allocator
{
public:
    explicit KinemoAllocator(MemLabelId label) : m_Label(label) {}
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void* pointer) override;
    MemLabelId GetLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
};

// Carves blocks out of a buffer the caller owns; nothing is ever given back.
class InPlaceAllocator : public Allocator
{
public:
    InPlaceAllocator(void* buffer, size_t size)
        : m_Cursor(static_cast<uint8_t*>(buffer)), m_Start(static_cast<uint8_t*>(buffer)), m_Size(size) {}
    void* Allocate(size_t size, size_t alignment) override;
    void Deallocate(void*) override {}
    const uint8_t* GetCursor() const { return m_Cursor; }

private:
    uint8_t* m_Cursor;
    uint8_t* m_Start;
    size_t m_Size;
};

} // namespace memory
} // namespace kinemo
