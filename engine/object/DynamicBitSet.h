#pragma once
// A growable bit array under its own memory label. Bit k lives in word k / 32 at bit k % 32;
// bits past the bit count in the last word stay 0.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

class DynamicBitSet
{
public:
    explicit DynamicBitSet(MemLabelId label) : m_Label(label) {}
    ~DynamicBitSet();
    DynamicBitSet(const DynamicBitSet&) = delete;
    DynamicBitSet& operator=(const DynamicBitSet&) = delete;

    void Resize(uint64_t bitCount, bool fillValue = false);

    // The index must be below the bit count.
    bool Test(uint64_t index) const { return (m_Words[index / 32] & (1u << (index % 32))) != 0; }
    void Set(uint64_t index) { m_Words[index / 32] |= 1u << (index % 32); }
    void Clear(uint64_t index) { m_Words[index / 32] &= ~(1u << (index % 32)); }
    void Set(uint64_t index, bool value) { value ? Set(index) : Clear(index); }

    uint64_t GetBitCount() const { return m_BitCount; }
    uint64_t GetWordCount() const { return m_WordCount; }
    const uint32_t* GetWords() const { return m_Words; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    uint32_t* m_Words = nullptr;
    uint64_t m_BitCount = 0;
    uint64_t m_WordCount = 0;
};
