#include "engine/animation/kinemo/ValueArray.h"
#include <algorithm>
#include <cstring>

namespace kinemo
{
namespace
{

struct ValueCounts
{
    uint32_t positions = 0, quaternions = 0, scales = 0, floats = 0, ints = 0, bools = 0;
};

ValueCounts CountValueTypes(const ValueArrayConstant* constant)
{
    ValueCounts counts;
    if (constant == nullptr)
        return counts;
    const ValueConstant* elements = constant->m_ValueArray.Get();
    for (uint32_t i = 0; i < constant->m_Count; ++i)
    {
        switch (elements[i].m_Type)
        {
            case kFloatType: ++counts.floats; break;
            case kIntType: ++counts.ints; break;
            case kBoolType:
            case kTriggerType: ++counts.bools; break;
            case kPositionType: ++counts.positions; break;
            case kQuaternionType: ++counts.quaternions; break;
            case kScaleType: ++counts.scales; break;
            default: break;
        }
    }
    return counts;
}

template <typename T>
T* CarveArray(memory::InPlaceAllocator& carver, uint32_t count)
{
    return count == 0 ? nullptr : static_cast<T*>(carver.Allocate(sizeof(T) * count, alignof(T)));
}

template <typename T>
void CopyMin(const OffsetPtr<T>& source, uint32_t sourceCount, const OffsetPtr<T>& destination,
             uint32_t destinationCount)
{
    uint32_t n = std::min(sourceCount, destinationCount);
    if (n != 0)
        memcpy(static_cast<void*>(destination.Get()), source.Get(), sizeof(T) * n);
}

template <typename T>
void CopyMaskedSlots(const T* source, T* destination, const uint8_t* mask, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (mask[i])
            destination[i] = source[i];
}

// Copies the value of one typed element to another of the same type.
void CopyTypedValue(uint32_t type, const ValueArray& source, uint32_t sourceIndex, ValueArray& destination,
                    uint32_t destinationIndex)
{
    switch (type)
    {
        case kFloatType:
            if (sourceIndex < source.m_FloatCount && destinationIndex < destination.m_FloatCount)
                destination.m_FloatValues[destinationIndex] = source.m_FloatValues[sourceIndex];
            break;
        case kIntType:
            if (sourceIndex < source.m_IntCount && destinationIndex < destination.m_IntCount)
                destination.m_IntValues[destinationIndex] = source.m_IntValues[sourceIndex];
            break;
        case kBoolType:
        case kTriggerType:
            if (sourceIndex < source.m_BoolCount && destinationIndex < destination.m_BoolCount)
                destination.m_BoolValues[destinationIndex] = source.m_BoolValues[sourceIndex];
            break;
        case kPositionType:
            if (sourceIndex < source.m_PositionCount && destinationIndex < destination.m_PositionCount)
                destination.m_PositionValues[destinationIndex] = source.m_PositionValues[sourceIndex];
            break;
        case kQuaternionType:
            if (sourceIndex < source.m_QuaternionCount && destinationIndex < destination.m_QuaternionCount)
                destination.m_QuaternionValues[destinationIndex] = source.m_QuaternionValues[sourceIndex];
            break;
        case kScaleType:
            if (sourceIndex < source.m_ScaleCount && destinationIndex < destination.m_ScaleCount)
                destination.m_ScaleValues[destinationIndex] = source.m_ScaleValues[sourceIndex];
            break;
        default: break;
    }
}

// The five mask byte arrays as (pointer, count) pairs in mask order.
template <typename Mask>
void MaskArrays(Mask& mask, uint8_t* (&arrays)[5], uint32_t (&counts)[5])
{
    arrays[0] = mask.m_PositionValues.Get();
    counts[0] = mask.m_PositionCount;
    arrays[1] = mask.m_QuaternionValues.Get();
    counts[1] = mask.m_QuaternionCount;
    arrays[2] = mask.m_ScaleValues.Get();
    counts[2] = mask.m_ScaleCount;
    arrays[3] = mask.m_FloatValues.Get();
    counts[3] = mask.m_FloatCount;
    arrays[4] = mask.m_IntValues.Get();
    counts[4] = mask.m_IntCount;
}

void SetMaskByte(const OffsetPtr<uint8_t>& bytes, uint32_t count, int32_t index, uint8_t value)
{
    if (index >= 0 && uint32_t(index) < count)
        bytes[uint32_t(index)] = value;
}

void CopyMaskByte(const OffsetPtr<uint8_t>& source, uint32_t sourceCount, const OffsetPtr<uint8_t>& destination,
                  uint32_t destinationCount, int32_t index)
{
    if (index >= 0 && uint32_t(index) < sourceCount && uint32_t(index) < destinationCount)
        destination[uint32_t(index)] = source[uint32_t(index)];
}

} // namespace

ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& allocator)
{
    void* header = allocator.Allocate(sizeof(ValueArrayConstant), 8);
    if (header == nullptr)
        return nullptr;
    ValueArrayConstant* constant = new (header) ValueArrayConstant();
    if (count == 0)
        return constant;
    ValueConstant* elements = static_cast<ValueConstant*>(allocator.Allocate(sizeof(ValueConstant) * count, 4));
    if (elements == nullptr)
        return constant;
    for (uint32_t i = 0; i < count; ++i)
        elements[i] = ValueConstant{0, type, i};
    constant->m_Count = count;
    constant->m_ValueArray.Set(elements);
    return constant;
}

ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& constant, memory::Allocator& allocator)
{
    ValueArrayConstant* copy = CreateValueArrayConstant(kLastType, constant.m_Count, allocator);
    if (copy != nullptr && copy->m_Count == constant.m_Count && constant.m_Count != 0)
        memcpy(copy->m_ValueArray.Get(), constant.m_ValueArray.Get(), sizeof(ValueConstant) * constant.m_Count);
    return copy;
}

void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& allocator)
{
    if (constant == nullptr)
        return;
    if (!constant->m_ValueArray.IsNull())
        allocator.Deallocate(constant->m_ValueArray.Get());
    allocator.Deallocate(constant);
}

namespace
{
ValueArray* CreateValueArrayFromCounts(const ValueCounts& counts, memory::Allocator& allocator)
{
    size_t size = 96 + 16 * (size_t(counts.positions) + counts.quaternions + counts.scales) +
                  4 * (size_t(counts.floats) + counts.ints) + counts.bools;
    void* block = allocator.Allocate(size, 64);
    if (block == nullptr)
        return nullptr;
    memory::InPlaceAllocator carver(block, size);
    ValueArray* values = new (carver.Allocate(sizeof(ValueArray), 8)) ValueArray();
    math::float3* positions = CarveArray<math::float3>(carver, counts.positions);
    math::float4* quaternions = CarveArray<math::float4>(carver, counts.quaternions);
    math::float3* scales = CarveArray<math::float3>(carver, counts.scales);
    float* floats = CarveArray<float>(carver, counts.floats);
    int32_t* ints = CarveArray<int32_t>(carver, counts.ints);
    bool* bools = CarveArray<bool>(carver, counts.bools);
    for (uint32_t i = 0; i < counts.positions; ++i)
        positions[i] = math::float3{0, 0, 0, 0};
    for (uint32_t i = 0; i < counts.quaternions; ++i)
        quaternions[i] = math::float4{0, 0, 0, 1};
    for (uint32_t i = 0; i < counts.scales; ++i)
        scales[i] = math::float3{1, 1, 1, 0};
    if (counts.floats != 0)
        memset(floats, 0, 4 * size_t(counts.floats));
    if (counts.ints != 0)
        memset(ints, 0, 4 * size_t(counts.ints));
    if (counts.bools != 0)
        memset(static_cast<void*>(bools), 0, counts.bools);
    values->m_PositionCount = counts.positions;
    values->m_PositionValues.Set(positions);
    values->m_QuaternionCount = counts.quaternions;
    values->m_QuaternionValues.Set(quaternions);
    values->m_ScaleCount = counts.scales;
    values->m_ScaleValues.Set(scales);
    values->m_FloatCount = counts.floats;
    values->m_FloatValues.Set(floats);
    values->m_IntCount = counts.ints;
    values->m_IntValues.Set(ints);
    values->m_BoolCount = counts.bools;
    values->m_BoolValues.Set(bools);
    return values;
}
} // namespace

ValueArray* CreateValueArray(const ValueArrayConstant* constant, memory::Allocator& allocator)
{
    return CreateValueArrayFromCounts(CountValueTypes(constant), allocator);
}

ValueArray* CreateFloatValueArray(const ValueArrayConstant* constant, memory::Allocator& allocator)
{
    ValueCounts floatsOnly;
    floatsOnly.floats = CountValueTypes(constant).floats;
    return CreateValueArrayFromCounts(floatsOnly, allocator);
}

void DestroyValueArray(ValueArray* values, memory::Allocator& allocator)
{
    if (values != nullptr)
        allocator.Deallocate(values);
}

ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, memory::Allocator& allocator)
{
    ValueCounts counts = CountValueTypes(constant);
    void* header = allocator.Allocate(sizeof(ValueArrayMask), 8);
    if (header == nullptr)
        return nullptr;
    ValueArrayMask* mask = new (header) ValueArrayMask();
    size_t total = size_t(counts.positions) + counts.quaternions + counts.scales + counts.floats + counts.ints;
    uint8_t* bytes = static_cast<uint8_t*>(allocator.Allocate(total == 0 ? 1 : total, 1));
    if (bytes == nullptr)
        return mask;
    memset(bytes, 0, total == 0 ? 1 : total);
    // The position pointer always holds the block so destroy can free it.
    mask->m_PositionValues.Set(bytes);
    mask->m_PositionCount = counts.positions;
    uint8_t* cursor = bytes + counts.positions;
    mask->m_QuaternionCount = counts.quaternions;
    mask->m_QuaternionValues.Set(counts.quaternions ? cursor : nullptr);
    cursor += counts.quaternions;
    mask->m_ScaleCount = counts.scales;
    mask->m_ScaleValues.Set(counts.scales ? cursor : nullptr);
    cursor += counts.scales;
    mask->m_FloatCount = counts.floats;
    mask->m_FloatValues.Set(counts.floats ? cursor : nullptr);
    cursor += counts.floats;
    mask->m_IntCount = counts.ints;
    mask->m_IntValues.Set(counts.ints ? cursor : nullptr);
    return mask;
}

void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& allocator)
{
    if (mask == nullptr)
        return;
    if (!mask->m_PositionValues.IsNull())
        allocator.Deallocate(mask->m_PositionValues.Get());
    allocator.Deallocate(mask);
}

ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, memory::Allocator& allocator)
{
    ValueCounts counts = CountValueTypes(constant);
    void* header = allocator.Allocate(sizeof(ValueArrayWeight), 8);
    if (header == nullptr)
        return nullptr;
    ValueArrayWeight* weight = new (header) ValueArrayWeight();
    size_t total = size_t(counts.positions) + counts.quaternions + counts.scales + counts.floats + counts.ints;
    float* block = static_cast<float*>(allocator.Allocate(4 * (total == 0 ? 1 : total), 4));
    if (block == nullptr)
        return weight;
    memset(block, 0, 4 * (total == 0 ? 1 : total));
    weight->m_PositionValues.Set(block);
    weight->m_PositionCount = counts.positions;
    float* cursor = block + counts.positions;
    weight->m_QuaternionCount = counts.quaternions;
    weight->m_QuaternionValues.Set(counts.quaternions ? cursor : nullptr);
    cursor += counts.quaternions;
    weight->m_ScaleCount = counts.scales;
    weight->m_ScaleValues.Set(counts.scales ? cursor : nullptr);
    cursor += counts.scales;
    weight->m_FloatCount = counts.floats;
    weight->m_FloatValues.Set(counts.floats ? cursor : nullptr);
    cursor += counts.floats;
    weight->m_IntCount = counts.ints;
    weight->m_IntValues.Set(counts.ints ? cursor : nullptr);
    return weight;
}

void DestroyValueArrayWeight(ValueArrayWeight* weight, memory::Allocator& allocator)
{
    if (weight == nullptr)
        return;
    if (!weight->m_PositionValues.IsNull())
        allocator.Deallocate(weight->m_PositionValues.Get());
    allocator.Deallocate(weight);
}

int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id)
{
    if (constant == nullptr)
        return -1;
    const ValueConstant* elements = constant->m_ValueArray.Get();
    for (uint32_t i = 0; i < constant->m_Count; ++i)
        if (elements[i].m_ID == id)
            return int32_t(i);
    return -1;
}

void ValueArrayCopy(const ValueArray& source, ValueArray& destination)
{
    CopyMin(source.m_PositionValues, source.m_PositionCount, destination.m_PositionValues, destination.m_PositionCount);
    CopyMin(source.m_QuaternionValues, source.m_QuaternionCount, destination.m_QuaternionValues,
            destination.m_QuaternionCount);
    CopyMin(source.m_ScaleValues, source.m_ScaleCount, destination.m_ScaleValues, destination.m_ScaleCount);
    CopyMin(source.m_FloatValues, source.m_FloatCount, destination.m_FloatValues, destination.m_FloatCount);
    CopyMin(source.m_IntValues, source.m_IntCount, destination.m_IntValues, destination.m_IntCount);
    CopyMin(source.m_BoolValues, source.m_BoolCount, destination.m_BoolValues, destination.m_BoolCount);
}

void ValueArrayCopyFloats(const ValueArray& source, ValueArray& destination)
{
    CopyMin(source.m_FloatValues, source.m_FloatCount, destination.m_FloatValues, destination.m_FloatCount);
}

void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopyMaskedSlots(source.m_PositionValues.Get(), destination.m_PositionValues.Get(), mask.m_PositionValues.Get(),
                    destination.m_PositionCount);
    CopyMaskedSlots(source.m_QuaternionValues.Get(), destination.m_QuaternionValues.Get(),
                    mask.m_QuaternionValues.Get(), destination.m_QuaternionCount);
    CopyMaskedSlots(source.m_ScaleValues.Get(), destination.m_ScaleValues.Get(), mask.m_ScaleValues.Get(),
                    destination.m_ScaleCount);
    ValueArrayCopyMaskedFloats(source, destination, mask);
    CopyMaskedSlots(source.m_IntValues.Get(), destination.m_IntValues.Get(), mask.m_IntValues.Get(),
                    destination.m_IntCount);
}

void ValueArrayCopyMaskedFloats(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopyMaskedSlots(source.m_FloatValues.Get(), destination.m_FloatValues.Get(), mask.m_FloatValues.Get(),
                    destination.m_FloatCount);
}

void ValueArrayCopyByMap(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                         const ValueArrayConstant& destinationConstant, ValueArray& destination, const int32_t* map)
{
    const ValueConstant* sourceElements = sourceConstant.m_ValueArray.Get();
    const ValueConstant* destinationElements = destinationConstant.m_ValueArray.Get();
    for (uint32_t i = 0; i < destinationConstant.m_Count; ++i)
    {
        int32_t s = map[i];
        if (s < 0 || uint32_t(s) >= sourceConstant.m_Count)
            continue;
        const ValueConstant& from = sourceElements[s];
        const ValueConstant& to = destinationElements[i];
        if (from.m_Type == to.m_Type)
            CopyTypedValue(to.m_Type, source, from.m_Index, destination, to.m_Index);
    }
}

void ValueArrayCopyByMapReverse(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                                const ValueArrayConstant& destinationConstant, ValueArray& destination,
                                const int32_t* map)
{
    const ValueConstant* sourceElements = sourceConstant.m_ValueArray.Get();
    const ValueConstant* destinationElements = destinationConstant.m_ValueArray.Get();
    for (uint32_t i = 0; i < sourceConstant.m_Count; ++i)
    {
        int32_t d = map[i];
        if (d < 0 || uint32_t(d) >= destinationConstant.m_Count)
            continue;
        const ValueConstant& from = sourceElements[i];
        const ValueConstant& to = destinationElements[d];
        if (from.m_Type == to.m_Type)
            CopyTypedValue(to.m_Type, source, from.m_Index, destination, to.m_Index);
    }
}

void ValueArrayCopyTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ValueArray& source,
                       ValueArray& destination)
{
    if (positionIndex != -1)
        CopyTypedValue(kPositionType, source, uint32_t(positionIndex), destination, uint32_t(positionIndex));
    if (rotationIndex != -1)
        CopyTypedValue(kQuaternionType, source, uint32_t(rotationIndex), destination, uint32_t(rotationIndex));
    if (scaleIndex != -1)
        CopyTypedValue(kScaleType, source, uint32_t(scaleIndex), destination, uint32_t(scaleIndex));
}

void ValueArrayMaskFill(ValueArrayMask& mask, bool value)
{
    uint8_t* arrays[5];
    uint32_t counts[5];
    MaskArrays(mask, arrays, counts);
    for (int k = 0; k < 5; ++k)
        if (counts[k] != 0)
            memset(arrays[k], value ? 1 : 0, counts[k]);
}

void ValueArrayMaskClear(ValueArrayMask& mask) { ValueArrayMaskFill(mask, false); }

bool ValueArrayMaskAny(const ValueArrayMask& mask)
{
    uint8_t* arrays[5];
    uint32_t counts[5];
    MaskArrays(const_cast<ValueArrayMask&>(mask), arrays, counts);
    for (int k = 0; k < 5; ++k)
    {
        // Eight flags a step: the test costs a fraction of a blend walking the same flags.
        const uint8_t* flags = arrays[k];
        uint32_t i = 0;
        uint64_t any = 0;
        for (; i + 8 <= counts[k]; i += 8)
        {
            uint64_t word;
            memcpy(&word, flags + i, 8);
            any |= word;
        }
        for (; i < counts[k]; ++i)
            any |= flags[i];
        if (any != 0)
            return true;
    }
    return false;
}

namespace
{
template <typename Op>
void MaskCombine(const ValueArrayMask& source, ValueArrayMask& destination, Op op, bool floatsOnly)
{
    uint8_t* from[5];
    uint32_t fromCounts[5];
    uint8_t* to[5];
    uint32_t toCounts[5];
    MaskArrays(source, from, fromCounts);
    MaskArrays(destination, to, toCounts);
    for (int k = floatsOnly ? 3 : 0; k < (floatsOnly ? 4 : 5); ++k)
    {
        // Destination counts rule; a shorter source cannot be read past its end.
        uint32_t n = std::min(toCounts[k], fromCounts[k]);
        for (uint32_t i = 0; i < n; ++i)
            to[k][i] = op(to[k][i], from[k][i]);
    }
}
} // namespace

void ValueArrayMaskCopy(const ValueArrayMask& source, ValueArrayMask& destination)
{
    MaskCombine(source, destination, [](uint8_t, uint8_t s) { return s; }, false);
}
void ValueArrayMaskOr(const ValueArrayMask& source, ValueArrayMask& destination)
{
    MaskCombine(source, destination, [](uint8_t d, uint8_t s) { return uint8_t(d | s); }, false);
}
void ValueArrayMaskAnd(const ValueArrayMask& source, ValueArrayMask& destination)
{
    MaskCombine(source, destination, [](uint8_t d, uint8_t s) { return uint8_t(d & s); }, false);
}
void ValueArrayMaskInvert(ValueArrayMask& mask)
{
    uint8_t* arrays[5];
    uint32_t counts[5];
    MaskArrays(mask, arrays, counts);
    for (int k = 0; k < 5; ++k)
        for (uint32_t i = 0; i < counts[k]; ++i)
            arrays[k][i] ^= 1;
}
void ValueArrayMaskFillFloats(ValueArrayMask& mask, bool value)
{
    if (mask.m_FloatCount != 0)
        memset(mask.m_FloatValues.Get(), value ? 1 : 0, mask.m_FloatCount);
}
void ValueArrayMaskClearFloats(ValueArrayMask& mask) { ValueArrayMaskFillFloats(mask, false); }
void ValueArrayMaskCopyFloats(const ValueArrayMask& source, ValueArrayMask& destination)
{
    MaskCombine(source, destination, [](uint8_t, uint8_t s) { return s; }, true);
}
void ValueArrayMaskOrFloats(const ValueArrayMask& source, ValueArrayMask& destination)
{
    MaskCombine(source, destination, [](uint8_t d, uint8_t s) { return uint8_t(d | s); }, true);
}

void ValueArrayMaskSetTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, ValueArrayMask& mask,
                          bool value)
{
    SetMaskByte(mask.m_PositionValues, mask.m_PositionCount, positionIndex, value ? 1 : 0);
    SetMaskByte(mask.m_QuaternionValues, mask.m_QuaternionCount, rotationIndex, value ? 1 : 0);
    SetMaskByte(mask.m_ScaleValues, mask.m_ScaleCount, scaleIndex, value ? 1 : 0);
}

void ValueArrayMaskClearTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, ValueArrayMask& mask)
{
    ValueArrayMaskSetTQS(positionIndex, rotationIndex, scaleIndex, mask, false);
}

void ValueArrayMaskCopyTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                           const ValueArrayMask& source, ValueArrayMask& destination)
{
    CopyMaskByte(source.m_PositionValues, source.m_PositionCount, destination.m_PositionValues,
                 destination.m_PositionCount, positionIndex);
    CopyMaskByte(source.m_QuaternionValues, source.m_QuaternionCount, destination.m_QuaternionValues,
                 destination.m_QuaternionCount, rotationIndex);
    CopyMaskByte(source.m_ScaleValues, source.m_ScaleCount, destination.m_ScaleValues, destination.m_ScaleCount,
                 scaleIndex);
}

} // namespace kinemo
