#include "engine/object/serialize/PackedBitVector.h"

#include <cmath>
#include <cstring>

#include "engine/core/math/Quaternionf.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace packedbitvector_detail
{
void WriteBits(uint8_t* data, uint64_t& position, uint32_t value, int bits)
{
    for (int b = 0; b < bits; ++b, ++position)
        if ((value >> b) & 1u)
            data[position >> 3] |= uint8_t(1u << (position & 7));
}

uint32_t ReadBits(const uint8_t* data, uint64_t& position, int bits)
{
    uint32_t value = 0;
    for (int b = 0; b < bits; ++b, ++position)
        if ((data[position >> 3] >> (position & 7)) & 1u)
            value |= 1u << b;
    return value;
}

uint64_t MaxValue(int bits)
{
    return (uint64_t(1) << bits) - 1;
}

template <typename T> void PackIntsImpl(PackedBitVector& v, const T* values, int count)
{
    v.m_NumItems = count > 0 ? uint32_t(count) : 0u;
    uint32_t maxValue = 0;
    for (int i = 0; i < count; ++i)
        maxValue = uint32_t(values[i]) > maxValue ? uint32_t(values[i]) : maxValue;
    int bits = 0;
    while (bits < 32 && (uint64_t(maxValue) >> bits) != 0)
        ++bits;
    v.m_BitSize = uint8_t(bits);
    v.m_Data.resize_initialized(size_t((uint64_t(v.m_NumItems) * bits + 7) / 8), 0);
    if (!v.m_Data.empty())
        std::memset(v.m_Data.data(), 0, v.m_Data.size());
    uint64_t position = 0;
    for (int i = 0; i < count; ++i)
        WriteBits(v.m_Data.data(), position, uint32_t(values[i]), bits);
}

template <typename T> bool UnpackIntsImpl(const PackedBitVector& v, T* destination)
{
    if (!v.HoldsValues(0, v.m_NumItems))
        return false;
    uint64_t position = 0;
    for (uint32_t i = 0; i < v.m_NumItems; ++i)
        destination[i] = T(ReadBits(v.m_Data.data(), position, v.m_BitSize));
    return true;
}
} // namespace packedbitvector_detail

bool PackedBitVector::HoldsValues(uint64_t first, uint64_t count) const
{
    if (m_BitSize > 32 || m_NumItems > kMaxItems)
        return false;
    if (first + count > m_NumItems)
        return false;
    const uint64_t bytesNeeded = (uint64_t(m_NumItems) * m_BitSize + 7) / 8;
    return bytesNeeded <= m_Data.size();
}

void PackedBitVector::PackFloats(const float* values, int components, int strideBytes, int items, int bitSize,
                                 bool adjustBitSize)
{
    namespace d = packedbitvector_detail;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
    auto at = [&](int item, int c) { return *reinterpret_cast<const float*>(bytes + size_t(item) * strideBytes + size_t(c) * 4); };
    float lo = INFINITY, hi = -INFINITY;
    for (int i = 0; i < items; ++i)
        for (int c = 0; c < components; ++c)
        {
            const float v = at(i, c);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    if (items <= 0 || components <= 0)
        lo = hi = 0.0f;
    m_Range = hi - lo;
    m_Start = lo;
    int bits = bitSize;
    // Infinite or NaN values leave no usable range: they pack as the start.
    if (!std::isfinite(m_Range))
        lo = hi = m_Range = 0.0f;
    if (m_Range > 0.0f && adjustBitSize)
        bits += int(std::ceil(std::log2(m_Range)));
    m_NumItems = uint32_t(components > 0 && items > 0 ? components * items : 0);
    m_BitSize = uint8_t((lo == hi || bits <= 0) ? 0 : (bits > 24 ? 24 : bits));
    m_Data.resize_initialized(size_t((uint64_t(m_NumItems) * m_BitSize + 7) / 8), 0);
    if (!m_Data.empty())
        std::memset(m_Data.data(), 0, m_Data.size());
    if (m_BitSize == 0)
        return;
    const uint32_t maxQ = uint32_t(d::MaxValue(m_BitSize));
    const float scale = m_Range > 0.0f ? 1.0f / m_Range : 0.0f;
    uint64_t position = 0;
    for (int i = 0; i < items; ++i)
        for (int c = 0; c < components; ++c)
        {
            float x = m_Range > 0.0f ? (at(i, c) - m_Start) * scale : 0.0f;
            x = x >= 0.0f ? (x > 1.0f ? 1.0f : x) : 0.0f; // NaN counts as 0
            uint32_t q = uint32_t(x * float(maxQ) + 0.5f);
            q = q > maxQ ? maxQ : q;
            d::WriteBits(m_Data.data(), position, q, m_BitSize);
        }
}

bool PackedBitVector::UnpackFloats(float* destination, int components, int destinationStride, int firstValue,
                                   int itemCount) const
{
    namespace d = packedbitvector_detail;
    if (components <= 0 || firstValue < 0)
        return false;
    const uint64_t items = itemCount == -1 ? m_NumItems / uint32_t(components) : uint64_t(itemCount < 0 ? 0 : itemCount);
    if (!HoldsValues(uint64_t(firstValue), items * uint64_t(components)))
        return false;
    const double scale = m_BitSize == 0 ? double(m_Range) : double(m_Range) / double(d::MaxValue(m_BitSize));
    uint64_t position = uint64_t(firstValue) * m_BitSize;
    uint8_t* out = reinterpret_cast<uint8_t*>(destination);
    for (uint64_t i = 0; i < items; ++i)
        for (int c = 0; c < components; ++c)
        {
            const uint32_t q = d::ReadBits(m_Data.data(), position, m_BitSize);
            const float v = float(scale * double(q) + double(m_Start));
            std::memcpy(out + i * size_t(destinationStride) + size_t(c) * 4, &v, 4);
        }
    return true;
}

void PackedBitVector::PackInts(const uint32_t* values, int count)
{
    packedbitvector_detail::PackIntsImpl(*this, values, count);
}
void PackedBitVector::PackInts(const uint16_t* values, int count)
{
    packedbitvector_detail::PackIntsImpl(*this, values, count);
}
bool PackedBitVector::UnpackInts(uint32_t* destination) const
{
    return packedbitvector_detail::UnpackIntsImpl(*this, destination);
}
bool PackedBitVector::UnpackInts(uint16_t* destination) const
{
    return packedbitvector_detail::UnpackIntsImpl(*this, destination);
}

void PackedBitVector::PackQuaternions(const Quaternionf* values, int count)
{
    namespace d = packedbitvector_detail;
    m_NumItems = count > 0 ? uint32_t(count) : 0u;
    m_BitSize = 32;
    m_Data.resize_initialized(size_t(m_NumItems) * 4, 0);
    if (!m_Data.empty())
        std::memset(m_Data.data(), 0, m_Data.size());
    uint64_t position = 0;
    for (int i = 0; i < count; ++i)
    {
        const float q[4] = {values[i].x, values[i].y, values[i].z, values[i].w};
        const float ax = std::fabs(q[0]), ay = std::fabs(q[1]), az = std::fabs(q[2]), aw = std::fabs(q[3]);
        const float mxy = ax > ay ? ax : ay;
        int largest;
        if (aw > mxy && aw > az)
            largest = 3;
        else if (az > mxy)
            largest = 2;
        else if (ax >= ay)
            largest = 0;
        else
            largest = 1;
        d::WriteBits(m_Data.data(), position, uint32_t(largest) + (q[largest] < 0.0f ? 4u : 0u), 3);
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = c == (largest + 1) % 4 ? 9 : 10;
            float x = (q[c] + 1.0f) / 2.0f;
            x = x >= 0.0f ? (x > 1.0f ? 1.0f : x) : 0.0f;
            d::WriteBits(m_Data.data(), position, uint32_t(float(d::MaxValue(bits)) * x), bits);
        }
    }
}

bool PackedBitVector::UnpackQuaternions(Quaternionf* destination) const
{
    namespace d = packedbitvector_detail;
    if (m_NumItems > kMaxItems || uint64_t(m_NumItems) * 4 > m_Data.size())
        return false;
    uint64_t position = 0;
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        const uint32_t header = d::ReadBits(m_Data.data(), position, 3);
        const int largest = int(header & 3u);
        float q[4] = {0, 0, 0, 0};
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = c == (largest + 1) % 4 ? 9 : 10;
            const uint32_t v = d::ReadBits(m_Data.data(), position, bits);
            q[c] = float(double(v) / (double(d::MaxValue(bits)) * 0.5) - 1.0);
            sum += q[c] * q[c];
        }
        const float rest = 1.0f - sum;
        q[largest] = std::sqrt(rest > 0.0f ? rest : 0.0f);
        if ((header & 4u) != 0)
            q[largest] = -q[largest];
        destination[i] = Quaternionf(q[0], q[1], q[2], q[3]);
    }
    return true;
}

template <typename TransferFunction> void PackedFloatVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

template <typename TransferFunction> void PackedIntVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

template <typename TransferFunction> void PackedQuatVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Align();
}

INSTANTIATE_TEMPLATE_TRANSFER(PackedFloatVector)
INSTANTIATE_TEMPLATE_TRANSFER(PackedQuatVector)
INSTANTIATE_TEMPLATE_TRANSFER(PackedIntVector)
