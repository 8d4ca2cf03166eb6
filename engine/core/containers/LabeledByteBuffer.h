#pragma once
// A labelled, 64-byte-aligned byte buffer (recorded rendering command streams). A copy owns
// a block as large as the source's capacity and holds the source's bytes in use.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

struct LabeledByteBuffer
{
    static constexpr size_t kAlignment = 64;

    MemLabelId label;
    uint8_t* data;
    uint64_t capacity;
    uint64_t size;
    uint64_t userData; // the buffer user's word, carried along unchanged

    explicit LabeledByteBuffer(MemLabelId l = kMemDefault) : label(l), data(nullptr), capacity(0), size(0), userData(0)
    {
    }
    LabeledByteBuffer(const LabeledByteBuffer& other);
    LabeledByteBuffer(LabeledByteBuffer&& other) noexcept;
    LabeledByteBuffer& operator=(const LabeledByteBuffer& other);
    LabeledByteBuffer& operator=(LabeledByteBuffer&& other) noexcept;
    ~LabeledByteBuffer();

    // Grows the block to at least newCapacity bytes, keeping the bytes in use.
    void Reserve(size_t newCapacity);
    // Sets the bytes in use, growing the block exactly when needed.
    void Resize(size_t newSize);
    // Frees the block; capacity and size become 0.
    void Release();
    void Swap(LabeledByteBuffer& other);
};
