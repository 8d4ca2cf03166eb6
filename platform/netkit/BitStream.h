#pragma once
// The networking kit's bit stream. Bits are numbered from the most significant bit of each
// byte; n bits of a value are taken from its bytes in memory order, each whole byte most
// significant bit first, a final part byte by its low bits (most significant of them first).
// Integers and floats are written big-endian. A read that needs more bits than remain fails
// and leaves its destination as it was: nothing ever reads past the end.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace netkit
{
class BitStream
{
public:
    BitStream();
    // Wraps received data without copying it (copy = false) or takes a copy of it. A wrapped
    // stream that is written to makes a copy of its own first.
    BitStream(const uint8_t* data, uint32_t lengthInBytes, bool copy);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Empties the stream (written bits and read position); keeps the buffer.
    void Reset();
    // Re-wraps other data without copying it.
    void Wrap(const uint8_t* data, uint32_t lengthInBytes);

    void Write0();
    void Write1();
    void WriteBit(bool value) { value ? Write1() : Write0(); }
    bool ReadBit(bool& value);

    // n bits from `input` in the order above (rightAlignedBits as the kit gives it: a part byte
    // uses its low bits).
    void WriteBits(const uint8_t* input, uint32_t numberOfBits);
    bool ReadBits(uint8_t* output, uint32_t numberOfBits);
    // Whole bytes at the current bit position, without alignment.
    void Write(const char* input, uint32_t numberOfBytes) { WriteBits(reinterpret_cast<const uint8_t*>(input), numberOfBytes * 8u); }
    bool Read(char* output, uint32_t numberOfBytes) { return ReadBits(reinterpret_cast<uint8_t*>(output), numberOfBytes * 8u); }
    // Appends the unread bits of another stream.
    void Write(const BitStream& other);

    // Arithmetic values, big-endian; bool is one bit.
    template <typename T>
    void Write(T value)
    {
        static_assert(std::is_arithmetic_v<T>, "arithmetic values only");
        if constexpr (std::is_same_v<T, bool>)
            WriteBit(value);
        else
        {
            uint8_t bytes[sizeof(T)];
            std::memcpy(bytes, &value, sizeof(T));
            ReverseBytes(bytes, sizeof(T));
            WriteBits(bytes, uint32_t(sizeof(T) * 8));
        }
    }
    template <typename T>
    bool Read(T& value)
    {
        static_assert(std::is_arithmetic_v<T>, "arithmetic values only");
        if constexpr (std::is_same_v<T, bool>)
            return ReadBit(value);
        else
        {
            uint8_t bytes[sizeof(T)];
            if (!ReadBits(bytes, uint32_t(sizeof(T) * 8)))
                return false;
            ReverseBytes(bytes, sizeof(T));
            std::memcpy(&value, bytes, sizeof(T));
            return true;
        }
    }

    // Skips bits; fails without moving when fewer remain.
    bool IgnoreBits(uint32_t numberOfBits);
    bool IgnoreBytes(uint32_t numberOfBytes) { return IgnoreBits(numberOfBytes * 8u); }
    // Rewinds or moves the read position (clamped to the written bits).
    void SetReadOffset(uint32_t bitOffset) { m_ReadOffset = bitOffset < m_BitsUsed ? bitOffset : m_BitsUsed; }
    void ResetReadPointer() { m_ReadOffset = 0; }

    uint32_t GetNumberOfBitsUsed() const { return m_BitsUsed; }
    uint32_t GetNumberOfBytesUsed() const { return (m_BitsUsed + 7u) >> 3; }
    uint32_t GetReadOffset() const { return m_ReadOffset; }
    uint32_t GetNumberOfUnreadBits() const { return m_BitsUsed - m_ReadOffset; }
    const uint8_t* GetData() const { return m_Data; }

    static void ReverseBytes(uint8_t* bytes, size_t count)
    {
        for (size_t i = 0, j = count; i + 1 < j--; ++i)
        {
            uint8_t t = bytes[i];
            bytes[i] = bytes[j];
            bytes[j] = t;
        }
    }

private:
    // Makes room for `bits` more bits (and owns the buffer).
    void Reserve(uint32_t bits);

    enum { kStackBytes = 256 };
    uint8_t* m_Data;
    uint32_t m_BitsUsed = 0;
    uint32_t m_CapacityBits = kStackBytes * 8;
    uint32_t m_ReadOffset = 0;
    bool m_Owned = true;
    uint8_t m_Stack[kStackBytes];
};
} // namespace netkit
