#include "engine/animation/kinemo/ValueArray.h"

namespace kinemo
{
namespace
{
using namespace math;

// One slot rule per value kind; the whole-array, float-only and triple forms all walk these.
struct VectorSlot
{
    template <typename V>
    static void Accumulate(const V& value, V& output, uint8_t& written, float& weight, float w)
    {
        __m128 out = written ? Load(output) : _mm_setzero_ps();
        if (!written)
        {
            weight = 0.0f;
            written = 1;
        }
        weight += w;
        Store(_mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(w), Load(value))), output);
    }
    template <typename V>
    static void Finish(const V* defaultValue, V& output, float weight)
    {
        if (defaultValue != nullptr && weight < 1.0f)
            Store(_mm_add_ps(Load(output), _mm_mul_ps(_mm_set1_ps(1.0f - weight), Load(*defaultValue))), output);
    }
    template <typename V>
    static void LayerBlend(const V& base, const V& layer, bool additive, V& output, float w)
    {
        __m128 b = Load(base);
        __m128 v = Load(layer);
        __m128 ww = _mm_set1_ps(w);
        if (additive)
            Store(_mm_add_ps(_mm_mul_ps(ww, v), b), output);
        else if (w < 1.0f)
            Store(_mm_add_ps(b, _mm_mul_ps(ww, _mm_sub_ps(v, b))), output);
        else
            Store(v, output);
    }
};

struct QuatSlot
{
    static void Accumulate(const float4& value, float4& output, uint8_t& written, float& weight, float w)
    {
        __m128 out = written ? Load(output) : _mm_setzero_ps();
        if (!written)
        {
            weight = 0.0f;
            written = 1;
        }
        weight += w;
        __m128 term = QuatAlign(_mm_mul_ps(_mm_set1_ps(w), Load(value)), out);
        Store(_mm_add_ps(out, term), output);
    }
    static void Finish(const float4* defaultValue, float4& output, float weight)
    {
        __m128 out = Load(output);
        if (defaultValue != nullptr && weight < 1.0f)
            out = _mm_add_ps(out, QuatAlign(_mm_mul_ps(_mm_set1_ps(1.0f - weight), Load(*defaultValue)), out));
        Store(QuatNormalize(out), output);
    }
    static void LayerBlend(const float4& base, const float4& layer, bool additive, float4& output, float w)
    {
        __m128 b = Load(base);
        __m128 v = Load(layer);
        if (additive)
            Store(QuatMul(b, QuatWeight(v, w)), output);
        else if (w < 1.0f)
            Store(QuatNormalize(_mm_add_ps(b, _mm_mul_ps(_mm_set1_ps(w), _mm_sub_ps(QuatAlign(v, b), b)))), output);
        else
            Store(v, output);
    }
};

struct FloatSlot
{
    static void Accumulate(float value, float& output, uint8_t& written, float& weight, float w)
    {
        if (!written)
        {
            weight = 0.0f;
            output = 0.0f;
            written = 1;
        }
        weight += w;
        output += w * value;
    }
    static void Finish(const float* defaultValue, float& output, float weight)
    {
        if (defaultValue != nullptr && weight < 1.0f)
            output += (1.0f - weight) * *defaultValue;
    }
    static void LayerBlend(float base, float v, bool additive, float& output, float w)
    {
        if (additive)
            output = v * w + base;
        else if (w < 1.0f)
            output = v * w + (1.0f - w) * base;
        else
            output = v;
    }
};

void IntAccumulate(int32_t value, int32_t& output, uint8_t& written, float& weight, float w)
{
    if (!written)
    {
        weight = -1.0f;
        output = 0;
        written = 1;
    }
    if (weight < w)
    {
        weight = w;
        output = value;
    }
}

void IntLayerBlend(int32_t defaultValue, int32_t layer, int32_t& output, uint8_t& written, float w)
{
    if (w > 0.5f)
    {
        output = layer;
        written = 1;
    }
    else
    {
        output = written ? output : defaultValue;
        written = 0;
    }
}

bool InRange(int32_t index, uint32_t count) { return index >= 0 && uint32_t(index) < count; }

// Per-kind walkers over one output array.
void AccumulatePositions(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                         ValueArrayMask& written, ValueArrayWeight& weights, float w, uint32_t i)
{
    if (mask.m_PositionValues[i])
        VectorSlot::Accumulate(value.m_PositionValues[i], output.m_PositionValues[i], written.m_PositionValues[i],
                               weights.m_PositionValues[i], w);
}
void AccumulateQuaternions(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                           ValueArrayMask& written, ValueArrayWeight& weights, float w, uint32_t i)
{
    if (mask.m_QuaternionValues[i])
        QuatSlot::Accumulate(value.m_QuaternionValues[i], output.m_QuaternionValues[i], written.m_QuaternionValues[i],
                             weights.m_QuaternionValues[i], w);
}
void AccumulateScales(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                      ValueArrayMask& written, ValueArrayWeight& weights, float w, uint32_t i)
{
    if (mask.m_ScaleValues[i])
        VectorSlot::Accumulate(value.m_ScaleValues[i], output.m_ScaleValues[i], written.m_ScaleValues[i],
                               weights.m_ScaleValues[i], w);
}

void FinishPosition(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                    ValueArray& output, uint32_t i)
{
    if (mask.m_PositionValues[i])
        VectorSlot::Finish(defaults ? &defaults->m_PositionValues[i] : nullptr, output.m_PositionValues[i],
                           weights.m_PositionValues[i]);
}
void FinishQuaternion(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                      ValueArray& output, uint32_t i)
{
    if (mask.m_QuaternionValues[i])
        QuatSlot::Finish(defaults ? &defaults->m_QuaternionValues[i] : nullptr, output.m_QuaternionValues[i],
                         weights.m_QuaternionValues[i]);
}
void FinishScale(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                 ValueArray& output, uint32_t i)
{
    if (mask.m_ScaleValues[i])
        VectorSlot::Finish(defaults ? &defaults->m_ScaleValues[i] : nullptr, output.m_ScaleValues[i],
                           weights.m_ScaleValues[i]);
}

void LayerPosition(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                   ValueArray& output, ValueArrayMask& written, float w, uint32_t i)
{
    if (!mask.m_PositionValues[i])
        return;
    float3 base = written.m_PositionValues[i] ? output.m_PositionValues[i] : defaults.m_PositionValues[i];
    VectorSlot::LayerBlend(base, layer.m_PositionValues[i], additive, output.m_PositionValues[i], w);
    written.m_PositionValues[i] = 1;
}
void LayerQuaternion(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                     ValueArray& output, ValueArrayMask& written, float w, uint32_t i)
{
    if (!mask.m_QuaternionValues[i])
        return;
    float4 base = written.m_QuaternionValues[i] ? output.m_QuaternionValues[i] : defaults.m_QuaternionValues[i];
    QuatSlot::LayerBlend(base, layer.m_QuaternionValues[i], additive, output.m_QuaternionValues[i], w);
    written.m_QuaternionValues[i] = 1;
}
void LayerScale(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                ValueArray& output, ValueArrayMask& written, float w, uint32_t i)
{
    if (!mask.m_ScaleValues[i])
        return;
    float3 base = written.m_ScaleValues[i] ? output.m_ScaleValues[i] : defaults.m_ScaleValues[i];
    VectorSlot::LayerBlend(base, layer.m_ScaleValues[i], additive, output.m_ScaleValues[i], w);
    written.m_ScaleValues[i] = 1;
}

void SubtractVector(const float3& reference, float3& target) { Store(_mm_sub_ps(Load(target), Load(reference)), target); }
void SubtractQuat(const float4& reference, float4& target)
{
    Store(QuatNormalize(QuatMul(QuatConj(Load(reference)), Load(target))), target);
}
void AddDeltaVector(const float3& a, const float3& b, float3& output, float w)
{
    Store(_mm_add_ps(Load(output), _mm_mul_ps(_mm_set1_ps(w), _mm_sub_ps(Load(a), Load(b)))), output);
}
void AddDeltaQuat(const float4& a, const float4& b, float4& output, float w)
{
    __m128 d = QuatMul(QuatConj(Load(b)), Load(a));
    Store(QuatNormalize(QuatMul(Load(output), QuatWeight(d, w))), output);
}

} // namespace

void ValueArrayAccumulateFloats(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                                ValueArrayMask& written, ValueArrayWeight& weights, float w)
{
    const uint8_t* m = mask.m_FloatValues.Get();
    const float* v = value.m_FloatValues.Get();
    float* out = output.m_FloatValues.Get();
    uint8_t* wr = written.m_FloatValues.Get();
    float* weight = weights.m_FloatValues.Get();
    for (uint32_t i = 0; i < output.m_FloatCount; ++i)
        if (m[i])
            FloatSlot::Accumulate(v[i], out[i], wr[i], weight[i], w);
}

void ValueArrayAccumulate(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                          ValueArrayMask& written, ValueArrayWeight& weights, float w)
{
    for (uint32_t i = 0; i < output.m_PositionCount; ++i)
        AccumulatePositions(value, mask, output, written, weights, w, i);
    for (uint32_t i = 0; i < output.m_QuaternionCount; ++i)
        AccumulateQuaternions(value, mask, output, written, weights, w, i);
    for (uint32_t i = 0; i < output.m_ScaleCount; ++i)
        AccumulateScales(value, mask, output, written, weights, w, i);
    ValueArrayAccumulateFloats(value, mask, output, written, weights, w);
    for (uint32_t i = 0; i < output.m_IntCount; ++i)
        if (mask.m_IntValues[i])
            IntAccumulate(value.m_IntValues[i], output.m_IntValues[i], written.m_IntValues[i], weights.m_IntValues[i],
                          w);
}

void ValueArrayAccumulateTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ValueArray& value,
                             const ValueArrayMask& mask, ValueArray& output, ValueArrayMask& written,
                             ValueArrayWeight& weights, float w)
{
    if (InRange(positionIndex, output.m_PositionCount))
        AccumulatePositions(value, mask, output, written, weights, w, uint32_t(positionIndex));
    if (InRange(rotationIndex, output.m_QuaternionCount))
        AccumulateQuaternions(value, mask, output, written, weights, w, uint32_t(rotationIndex));
    if (InRange(scaleIndex, output.m_ScaleCount))
        AccumulateScales(value, mask, output, written, weights, w, uint32_t(scaleIndex));
}

void ValueArrayFinishAccumulateFloats(const ValueArray* defaults, const ValueArrayMask& mask,
                                      const ValueArrayWeight& weights, ValueArray& output)
{
    if (defaults == nullptr)
        return;
    for (uint32_t i = 0; i < output.m_FloatCount; ++i)
        if (mask.m_FloatValues[i])
            FloatSlot::Finish(&defaults->m_FloatValues[i], output.m_FloatValues[i], weights.m_FloatValues[i]);
}

void ValueArrayFinishAccumulate(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                                ValueArray& output)
{
    for (uint32_t i = 0; i < output.m_PositionCount; ++i)
        FinishPosition(defaults, mask, weights, output, i);
    for (uint32_t i = 0; i < output.m_QuaternionCount; ++i)
        FinishQuaternion(defaults, mask, weights, output, i);
    for (uint32_t i = 0; i < output.m_ScaleCount; ++i)
        FinishScale(defaults, mask, weights, output, i);
    ValueArrayFinishAccumulateFloats(defaults, mask, weights, output);
}

void ValueArrayFinishAccumulateTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                                   const ValueArray* defaults, const ValueArrayMask& mask,
                                   const ValueArrayWeight& weights, ValueArray& output)
{
    if (InRange(positionIndex, output.m_PositionCount))
        FinishPosition(defaults, mask, weights, output, uint32_t(positionIndex));
    if (InRange(rotationIndex, output.m_QuaternionCount))
        FinishQuaternion(defaults, mask, weights, output, uint32_t(rotationIndex));
    if (InRange(scaleIndex, output.m_ScaleCount))
        FinishScale(defaults, mask, weights, output, uint32_t(scaleIndex));
}

void ValueArrayLayerBlendFloats(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask,
                                bool additive, ValueArray& output, ValueArrayMask& written, float w)
{
    for (uint32_t i = 0; i < output.m_FloatCount; ++i)
    {
        if (!mask.m_FloatValues[i])
            continue;
        float base = written.m_FloatValues[i] ? output.m_FloatValues[i] : defaults.m_FloatValues[i];
        FloatSlot::LayerBlend(base, layer.m_FloatValues[i], additive, output.m_FloatValues[i], w);
        written.m_FloatValues[i] = 1;
    }
}

void ValueArrayLayerBlend(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                          ValueArray& output, ValueArrayMask& written, float w)
{
    for (uint32_t i = 0; i < output.m_PositionCount; ++i)
        LayerPosition(defaults, layer, mask, additive, output, written, w, i);
    for (uint32_t i = 0; i < output.m_QuaternionCount; ++i)
        LayerQuaternion(defaults, layer, mask, additive, output, written, w, i);
    for (uint32_t i = 0; i < output.m_ScaleCount; ++i)
        LayerScale(defaults, layer, mask, additive, output, written, w, i);
    ValueArrayLayerBlendFloats(defaults, layer, mask, additive, output, written, w);
    for (uint32_t i = 0; i < output.m_IntCount; ++i)
        if (mask.m_IntValues[i])
            IntLayerBlend(defaults.m_IntValues[i], layer.m_IntValues[i], output.m_IntValues[i],
                          written.m_IntValues[i], w);
}

void ValueArrayLayerBlendTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                             const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask,
                             bool additive, ValueArray& output, float w, ValueArrayMask& written)
{
    if (InRange(positionIndex, output.m_PositionCount))
        LayerPosition(defaults, layer, mask, additive, output, written, w, uint32_t(positionIndex));
    if (InRange(rotationIndex, output.m_QuaternionCount))
        LayerQuaternion(defaults, layer, mask, additive, output, written, w, uint32_t(rotationIndex));
    if (InRange(scaleIndex, output.m_ScaleCount))
        LayerScale(defaults, layer, mask, additive, output, written, w, uint32_t(scaleIndex));
}

void ValueArraySubtractFloats(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& target)
{
    for (uint32_t i = 0; i < target.m_FloatCount; ++i)
        if (mask.m_FloatValues[i])
            target.m_FloatValues[i] -= reference.m_FloatValues[i];
}

void ValueArraySubtract(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& target)
{
    for (uint32_t i = 0; i < target.m_PositionCount; ++i)
        if (mask.m_PositionValues[i])
            SubtractVector(reference.m_PositionValues[i], target.m_PositionValues[i]);
    for (uint32_t i = 0; i < target.m_QuaternionCount; ++i)
        if (mask.m_QuaternionValues[i])
            SubtractQuat(reference.m_QuaternionValues[i], target.m_QuaternionValues[i]);
    for (uint32_t i = 0; i < target.m_ScaleCount; ++i)
        if (mask.m_ScaleValues[i])
            SubtractVector(reference.m_ScaleValues[i], target.m_ScaleValues[i]);
    ValueArraySubtractFloats(reference, mask, target);
}

void ValueArraySubtractTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                           const math::xform& reference, ValueArray& target)
{
    if (InRange(positionIndex, target.m_PositionCount))
        SubtractVector(reference.t, target.m_PositionValues[uint32_t(positionIndex)]);
    if (InRange(rotationIndex, target.m_QuaternionCount))
        SubtractQuat(reference.q, target.m_QuaternionValues[uint32_t(rotationIndex)]);
    if (InRange(scaleIndex, target.m_ScaleCount))
        SubtractVector(reference.s, target.m_ScaleValues[uint32_t(scaleIndex)]);
}

void ValueArrayAddDeltaFloats(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& output,
                              float w)
{
    for (uint32_t i = 0; i < output.m_FloatCount; ++i)
        if (mask.m_FloatValues[i])
            output.m_FloatValues[i] += w * (a.m_FloatValues[i] - b.m_FloatValues[i]);
}

void ValueArrayAddDelta(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& output,
                        float w)
{
    for (uint32_t i = 0; i < output.m_PositionCount; ++i)
        if (mask.m_PositionValues[i])
            AddDeltaVector(a.m_PositionValues[i], b.m_PositionValues[i], output.m_PositionValues[i], w);
    for (uint32_t i = 0; i < output.m_QuaternionCount; ++i)
        if (mask.m_QuaternionValues[i])
            AddDeltaQuat(a.m_QuaternionValues[i], b.m_QuaternionValues[i], output.m_QuaternionValues[i], w);
    for (uint32_t i = 0; i < output.m_ScaleCount; ++i)
        if (mask.m_ScaleValues[i])
            AddDeltaVector(a.m_ScaleValues[i], b.m_ScaleValues[i], output.m_ScaleValues[i], w);
    ValueArrayAddDeltaFloats(a, b, mask, output, w);
}

void ValueArrayAddDeltaTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const math::xform& a,
                           const math::xform& b, ValueArray& output, float w)
{
    if (InRange(positionIndex, output.m_PositionCount))
        AddDeltaVector(a.t, b.t, output.m_PositionValues[uint32_t(positionIndex)], w);
    if (InRange(rotationIndex, output.m_QuaternionCount))
        AddDeltaQuat(a.q, b.q, output.m_QuaternionValues[uint32_t(rotationIndex)], w);
    if (InRange(scaleIndex, output.m_ScaleCount))
        AddDeltaVector(a.s, b.s, output.m_ScaleValues[uint32_t(scaleIndex)], w);
}

} // namespace kinemo
