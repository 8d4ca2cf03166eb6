#include "engine/core/containers/LabeledByteBuffer.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

LabeledByteBuffer::LabeledByteBuffer(const LabeledByteBuffer& other)
    : label(other.label), data(nullptr), capacity(other.capacity), size(other.size), userData(other.userData)
{
    if (capacity != 0)
    {
        data = static_cast<uint8_t*>(AllocateMemory(capacity, kAlignment, label, 0, "", 22));
        if (data != nullptr && size != 0)
            memcpy(data, other.data, size);
    }
}

LabeledByteBuffer::LabeledByteBuffer(LabeledByteBuffer&& other) noexcept
    : label(other.label), data(other.data), capacity(other.capacity), size(other.size), userData(other.userData)
{
    other.data = nullptr;
    other.capacity = 0;
    other.size = 0;
}

LabeledByteBuffer& LabeledByteBuffer::operator=(const LabeledByteBuffer& other)
{
    if (this != &other)
    {
        LabeledByteBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

LabeledByteBuffer& LabeledByteBuffer::operator=(LabeledByteBuffer&& other) noexcept
{
    if (this != &other)
    {
        Release();
        Swap(other);
    }
    return *this;
}

LabeledByteBuffer::~LabeledByteBuffer()
{
    if (data != nullptr)
        FreeMemory(data, label);
}

void LabeledByteBuffer::Reserve(size_t newCapacity)
{
    if (newCapacity <= capacity)
        return;
    uint8_t* p = static_cast<uint8_t*>(AllocateMemory(newCapacity, kAlignment, label, 0, "", 22));
    if (p == nullptr)
        return;
    if (data != nullptr)
    {
        if (size != 0)
            memcpy(p, data, size);
        FreeMemory(data, label);
    }
    data = p;
    capacity = newCapacity;
}

void LabeledByteBuffer::Resize(size_t newSize)
{
    Reserve(newSize);
    if (newSize <= capacity)
        size = newSize;
}

void LabeledByteBuffer::Release()
{
    if (data != nullptr)
        FreeMemory(data, label);
    data = nullptr;
    capacity = 0;
    size = 0;
}

void LabeledByteBuffer::Swap(LabeledByteBuffer& other)
{
    LabeledByteBuffer* a = this;
    MemLabelId l = a->label;
    a->label = other.label;
    other.label = l;
    uint8_t* d = a->data;
    a->data = other.data;
    other.data = d;
    uint64_t c = a->capacity;
    a->capacity = other.capacity;
    other.capacity = c;
    uint64_t s = a->size;
    a->size = other.size;
    other.size = s;
    uint64_t u = a->userData;
    a->userData = other.userData;
    other.userData = u;
}
