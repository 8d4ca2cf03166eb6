#include "platform/netkit/BitStream.h"

#include <cstdlib>
#include <new>

namespace netkit
{
BitStream::BitStream() : m_Data(m_Stack) {}

BitStream::BitStream(const uint8_t* data, uint32_t lengthInBytes, bool copy) : m_Data(m_Stack)
{
    if (copy)
    {
        Reserve(lengthInBytes * 8u);
        if (lengthInBytes != 0)
            std::memcpy(m_Data, data, lengthInBytes);
        m_BitsUsed = lengthInBytes * 8u;
    }
    else
        Wrap(data, lengthInBytes);
}

BitStream::~BitStream()
{
    if (m_Owned && m_Data != m_Stack)
        ::operator delete(m_Data);
}

void BitStream::Reset()
{
    m_BitsUsed = 0;
    m_ReadOffset = 0;
}

void BitStream::Wrap(const uint8_t* data, uint32_t lengthInBytes)
{
    if (m_Owned && m_Data != m_Stack)
        ::operator delete(m_Data);
    // Only read through this pointer until a write makes an owned copy.
    m_Data = const_cast<uint8_t*>(data);
    m_Owned = false;
    m_BitsUsed = lengthInBytes * 8u;
    m_CapacityBits = m_BitsUsed;
    m_ReadOffset = 0;
}

void BitStream::Reserve(uint32_t bits)
{
    uint64_t needed = uint64_t(m_BitsUsed) + bits;
    if (m_Owned && needed <= m_CapacityBits)
        return;
    uint64_t capacity = m_Owned ? m_CapacityBits : uint64_t(kStackBytes) * 8u;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > 0xFFFFFFF8u)
        std::abort(); // a stream never holds 512 MB: this is a caller's bug
    size_t bytes = size_t((capacity + 7) / 8);
    uint8_t* fresh = (!m_Owned || bytes > kStackBytes) ? static_cast<uint8_t*>(::operator new(bytes)) : m_Stack;
    if (fresh != m_Data && m_BitsUsed != 0)
        std::memmove(fresh, m_Data, (m_BitsUsed + 7u) >> 3);
    if (m_Owned && m_Data != m_Stack && m_Data != fresh)
        ::operator delete(m_Data);
    m_Data = fresh;
    m_Owned = true;
    m_CapacityBits = uint32_t(capacity);
}

void BitStream::Write0()
{
    Reserve(1);
    uint32_t offset = m_BitsUsed & 7u;
    if (offset == 0)
        m_Data[m_BitsUsed >> 3] = 0;
    ++m_BitsUsed;
}

void BitStream::Write1()
{
    Reserve(1);
    uint32_t offset = m_BitsUsed & 7u;
    uint8_t bit = uint8_t(0x80u >> offset);
    if (offset == 0)
        m_Data[m_BitsUsed >> 3] = bit;
    else
        m_Data[m_BitsUsed >> 3] |= bit;
    ++m_BitsUsed;
}

bool BitStream::ReadBit(bool& value)
{
    if (m_ReadOffset >= m_BitsUsed)
        return false;
    value = (m_Data[m_ReadOffset >> 3] & (0x80u >> (m_ReadOffset & 7u))) != 0;
    ++m_ReadOffset;
    return true;
}

void BitStream::WriteBits(const uint8_t* input, uint32_t numberOfBits)
{
    if (numberOfBits == 0)
        return;
    Reserve(numberOfBits);
    uint32_t offset = m_BitsUsed & 7u;
    uint8_t* out = m_Data + (m_BitsUsed >> 3);
    if (offset == 0 && (numberOfBits & 7u) == 0)
    {
        std::memcpy(out, input, numberOfBits >> 3);
        m_BitsUsed += numberOfBits;
        return;
    }
    uint32_t remaining = numberOfBits;
    while (remaining > 0)
    {
        uint32_t count = remaining >= 8 ? 8 : remaining;
        // The byte's bits to write, moved to the top of the byte.
        uint8_t top = uint8_t(uint32_t(*input++) << (8 - count));
        if (offset == 0)
            *out = top;
        else
            *out |= uint8_t(top >> offset);
        if (offset + count > 8)
            out[1] = uint8_t(uint32_t(top) << (8 - offset));
        uint32_t advance = offset + count;
        out += advance >> 3;
        offset = advance & 7u;
        remaining -= count;
    }
    m_BitsUsed += numberOfBits;
}

bool BitStream::ReadBits(uint8_t* output, uint32_t numberOfBits)
{
    if (numberOfBits > m_BitsUsed - m_ReadOffset)
        return false;
    if (numberOfBits == 0)
        return true;
    uint32_t offset = m_ReadOffset & 7u;
    const uint8_t* in = m_Data + (m_ReadOffset >> 3);
    if (offset == 0 && (numberOfBits & 7u) == 0)
    {
        std::memcpy(output, in, numberOfBits >> 3);
        m_ReadOffset += numberOfBits;
        return true;
    }
    uint32_t remaining = numberOfBits;
    while (remaining > 0)
    {
        uint32_t count = remaining >= 8 ? 8 : remaining;
        uint32_t top = (uint32_t(in[0]) << offset) & 0xFFu;
        if (offset + count > 8)
            top |= uint32_t(in[1]) >> (8 - offset);
        *output++ = uint8_t(top >> (8 - count));
        uint32_t advance = offset + count;
        in += advance >> 3;
        offset = advance & 7u;
        remaining -= count;
    }
    m_ReadOffset += numberOfBits;
    return true;
}

void BitStream::Write(const BitStream& other)
{
    uint32_t bits = other.GetNumberOfUnreadBits();
    uint32_t start = other.m_ReadOffset;
    if ((start & 7u) == 0)
    {
        WriteBits(other.m_Data + (start >> 3), bits & ~7u);
        if (bits & 7u)
        {
            uint8_t last = uint8_t(other.m_Data[(start + (bits & ~7u)) >> 3] >> (8 - (bits & 7u)));
            WriteBits(&last, bits & 7u);
        }
        return;
    }
    for (uint32_t i = 0; i < bits; ++i)
    {
        uint32_t at = start + i;
        WriteBit((other.m_Data[at >> 3] & (0x80u >> (at & 7u))) != 0);
    }
}

bool BitStream::IgnoreBits(uint32_t numberOfBits)
{
    if (numberOfBits > m_BitsUsed - m_ReadOffset)
        return false;
    m_ReadOffset += numberOfBits;
    return true;
}
} // namespace netkit
