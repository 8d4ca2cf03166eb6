#pragma once
// Value arrays: typed slots for every animated value that is not a muscle, the masks and weight
// records that go with them, and their creation, lookup, copies and mask algebra.
#include <cstdint>
#include "engine/animation/kinemo/KinemoBlob.h"

namespace kinemo
{

enum ValueType : uint32_t
{
    kFloatType = 1,
    kIntType = 3,
    kBoolType = 4,
    kPositionType = 6,
    kQuaternionType = 7,
    kScaleType = 8,
    kTriggerType = 9,
    kLastType = 10,
};

struct ValueConstant
{
    uint32_t m_ID = 0;
    uint32_t m_Type = kLastType;
    uint32_t m_Index = 0;
    static constexpr uint64_t kStreamSize = 12;
    static const char* GetTypeString() { return "ValueConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_ID);
        TRANSFER(m_Type);
        TRANSFER(m_Index);
    }
};

struct ValueArrayConstant
{
    uint32_t m_Count = 0;
    OffsetPtr<ValueConstant> m_ValueArray;
    static const char* GetTypeString() { return "ValueArrayConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_ValueArray, m_Count, "m_ValueArray");
    }
};

struct ValueArray
{
    uint32_t m_PositionCount = 0;
    OffsetPtr<math::float3> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<math::float4> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<math::float3> m_ScaleValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_FloatValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<int32_t> m_IntValues;
    uint32_t m_BoolCount = 0;
    OffsetPtr<bool> m_BoolValues;

    static const char* GetTypeString() { return "ValueArray"; }
    // The file form ("m_DefaultValues") holds the six arrays as vectors; the blob image and
    // the size pass see the count fields as well, which the array transfer writes.
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_PositionValues, m_PositionCount, "m_PositionValues");
        TransferBlobArray(transfer, m_QuaternionValues, m_QuaternionCount, "m_QuaternionValues");
        TransferBlobArray(transfer, m_ScaleValues, m_ScaleCount, "m_ScaleValues");
        TransferBlobArray(transfer, m_FloatValues, m_FloatCount, "m_FloatValues");
        TransferBlobArray(transfer, m_IntValues, m_IntCount, "m_IntValues");
        TransferBlobArray(transfer, m_BoolValues, m_BoolCount, "m_BoolValues");
    }
};
static_assert(sizeof(ValueArray) == 96, "value array header");

struct ValueArrayMask
{
    uint32_t m_PositionCount = 0;
    OffsetPtr<uint8_t> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<uint8_t> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<uint8_t> m_ScaleValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<uint8_t> m_FloatValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<uint8_t> m_IntValues;
};
static_assert(sizeof(ValueArrayMask) == 80, "mask header");

struct ValueArrayWeight
{
    uint32_t m_PositionCount = 0;
    OffsetPtr<float> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<float> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<float> m_ScaleValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<float> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_FloatValues;
};
static_assert(sizeof(ValueArrayWeight) == 80, "weight header");

ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& allocator);
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& constant, memory::Allocator& allocator);
void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& allocator);
ValueArray* CreateValueArray(const ValueArrayConstant* constant, memory::Allocator& allocator);
ValueArray* CreateFloatValueArray(const ValueArrayConstant* constant, memory::Allocator& allocator);
void DestroyValueArray(ValueArray* values, memory::Allocator& allocator);
ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, memory::Allocator& allocator);
void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& allocator);
ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, memory::Allocator& allocator);
void DestroyValueArrayWeight(ValueArrayWeight* weight, memory::Allocator& allocator);

int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id);

void ValueArrayCopy(const ValueArray& source, ValueArray& destination);
void ValueArrayCopyFloats(const ValueArray& source, ValueArray& destination);
void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
void ValueArrayCopyMaskedFloats(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
void ValueArrayCopyByMap(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                         const ValueArrayConstant& destinationConstant, ValueArray& destination, const int32_t* map);
void ValueArrayCopyByMapReverse(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                                const ValueArrayConstant& destinationConstant, ValueArray& destination,
                                const int32_t* map);
void ValueArrayCopyTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ValueArray& source,
                       ValueArray& destination);

void ValueArrayMaskFill(ValueArrayMask& mask, bool value);
void ValueArrayMaskClear(ValueArrayMask& mask);
// Whether any flag of the mask is set.
bool ValueArrayMaskAny(const ValueArrayMask& mask);
void ValueArrayMaskCopy(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskOr(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskAnd(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskInvert(ValueArrayMask& mask);
void ValueArrayMaskFillFloats(ValueArrayMask& mask, bool value);
void ValueArrayMaskClearFloats(ValueArrayMask& mask);
void ValueArrayMaskCopyFloats(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskOrFloats(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskSetTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, ValueArrayMask& mask,
                          bool value);
void ValueArrayMaskClearTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, ValueArrayMask& mask);
void ValueArrayMaskCopyTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                           const ValueArrayMask& source, ValueArrayMask& destination);

// Blending (each in whole-array, float-only and triple form).
void ValueArrayAccumulate(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                          ValueArrayMask& written, ValueArrayWeight& weights, float w);
void ValueArrayAccumulateFloats(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                                ValueArrayMask& written, ValueArrayWeight& weights, float w);
void ValueArrayAccumulateTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ValueArray& value,
                             const ValueArrayMask& mask, ValueArray& output, ValueArrayMask& written,
                             ValueArrayWeight& weights, float w);
void ValueArrayFinishAccumulate(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                                ValueArray& output);
void ValueArrayFinishAccumulateFloats(const ValueArray* defaults, const ValueArrayMask& mask,
                                      const ValueArrayWeight& weights, ValueArray& output);
void ValueArrayFinishAccumulateTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                                   const ValueArray* defaults, const ValueArrayMask& mask,
                                   const ValueArrayWeight& weights, ValueArray& output);
void ValueArrayLayerBlend(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                          ValueArray& output, ValueArrayMask& written, float w);
void ValueArrayLayerBlendFloats(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask,
                                bool additive, ValueArray& output, ValueArrayMask& written, float w);
void ValueArrayLayerBlendTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                             const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask,
                             bool additive, ValueArray& output, float w, ValueArrayMask& written);
void ValueArraySubtract(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& target);
void ValueArraySubtractFloats(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& target);
void ValueArraySubtractTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                           const math::xform& reference, ValueArray& target);
void ValueArrayAddDelta(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& output,
                        float w);
void ValueArrayAddDeltaFloats(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& output,
                              float w);
void ValueArrayAddDeltaTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const math::xform& a,
                           const math::xform& b, ValueArray& output, float w);

} // namespace kinemo
