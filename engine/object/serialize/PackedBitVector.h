#pragma once
// Values quantised into a stream of fixed-width bit fields (least significant bit first), in
// three uses: floats over a range, unsigned integers and quaternions. Unpacking refuses bit
// sizes above 32 and data shorter than the items need.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

struct Quaternionf;

struct PackedBitVector
{
    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);
    uint8_t m_BitSize = 0;

    // The most values any vector may announce: guards allocations sized from stored counts.
    static const uint32_t kMaxItems = 1u << 26;

    void PackFloats(const float* values, int components, int strideBytes, int items, int bitSize, bool adjustBitSize);
    // False (nothing written) when the data does not hold the values asked for.
    bool UnpackFloats(float* destination, int components, int destinationStride, int firstValue, int itemCount) const;
    void PackInts(const uint32_t* values, int count);
    void PackInts(const uint16_t* values, int count);
    bool UnpackInts(uint32_t* destination) const;
    bool UnpackInts(uint16_t* destination) const;
    void PackQuaternions(const Quaternionf* values, int count);
    bool UnpackQuaternions(Quaternionf* destination) const;

    // True when values [first, first + count) are present and backed by data.
    bool HoldsValues(uint64_t first, uint64_t count) const;
    bool IsEmpty() const { return m_NumItems == 0; }
    void Clear()
    {
        m_NumItems = 0;
        m_Range = m_Start = 0.0f;
        m_Data.clear_dealloc();
        m_BitSize = 0;
    }
};

// The serialized forms: floats carry range and start, integers do not.
struct PackedFloatVector : PackedBitVector
{
    static const char* GetTypeString() { return "PackedBitVector"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};
struct PackedIntVector : PackedBitVector
{
    static const char* GetTypeString() { return "PackedBitVector"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};
// Quaternions: 32 bits an item, so no bit size is stored.
struct PackedQuatVector : PackedBitVector
{
    static const char* GetTypeString() { return "PackedBitVector"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer);
};
