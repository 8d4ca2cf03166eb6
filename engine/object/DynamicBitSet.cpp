#include "engine/object/DynamicBitSet.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

DynamicBitSet::~DynamicBitSet()
{
    Resize(0);
}

void DynamicBitSet::Resize(uint64_t n, bool fillValue)
{
    if (n == m_BitCount)
        return;
    if (n == 0)
    {
        FreeMemory(m_Words, m_Label);
        m_Words = nullptr;
        m_BitCount = 0;
        m_WordCount = 0;
        return;
    }

    uint64_t words = (n + 31) / 32;
    uint32_t* newWords = static_cast<uint32_t*>(QUARN_MALLOC_ALIGNED(m_Label, words * sizeof(uint32_t), 4));
    if (n < m_BitCount)
    {
        std::memcpy(newWords, m_Words, words * sizeof(uint32_t));
    }
    else
    {
        if (m_WordCount != 0)
            std::memcpy(newWords, m_Words, m_WordCount * sizeof(uint32_t));
        std::memset(newWords + m_WordCount, fillValue ? 0xFF : 0x00, (words - m_WordCount) * sizeof(uint32_t));
        uint32_t tail = uint32_t(m_BitCount % 32);
        if (tail != 0)
        {
            uint32_t above = ~((1u << tail) - 1u);
            if (fillValue)
                newWords[m_WordCount - 1] |= above;
            else
                newWords[m_WordCount - 1] &= ~above;
        }
    }
    FreeMemory(m_Words, m_Label);
    m_Words = newWords;
    m_BitCount = n;
    m_WordCount = words;
    uint32_t tail = uint32_t(n % 32);
    if (tail != 0)
        m_Words[words - 1] &= (1u << tail) - 1u;
}
