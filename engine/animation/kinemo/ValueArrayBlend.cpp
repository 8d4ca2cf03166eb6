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

// Walkers over a run [begin, end) of one kind's slots. The arrays are taken as plain pointers once:
// through the headers' relative pointers every byte stored (the written flags) could move them, so
// a loop over the headers reloads and null-tests each of them per slot.
template <typename Slot, typename V>
inline void AccumulateRun(const V* value, const uint8_t* mask, V* output, uint8_t* written, float* weights, float w,
                          uint32_t begin, uint32_t end)
{
    for (uint32_t i = begin; i < end; ++i)
        if (mask[i])
            Slot::Accumulate(value[i], output[i], written[i], weights[i], w);
}

template <typename Slot, typename V>
inline void FinishRun(const V* defaults, const uint8_t* mask, const float* weights, V* output, uint32_t begin,
                      uint32_t end)
{
    for (uint32_t i = begin; i < end; ++i)
        if (mask[i])
            Slot::Finish(defaults ? &defaults[i] : nullptr, output[i], weights[i]);
}

template <typename Slot, typename V>
inline void LayerRun(const V* defaults, const V* layer, const uint8_t* mask, bool additive, V* output,
                     uint8_t* written, float w, uint32_t begin, uint32_t end)
{
    for (uint32_t i = begin; i < end; ++i)
    {
        if (!mask[i])
            continue;
        V base = written[i] ? output[i] : defaults[i];
        Slot::LayerBlend(base, layer[i], additive, output[i], w);
        written[i] = 1;
    }
}

void AccumulatePositions(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                         ValueArrayMask& written, ValueArrayWeight& weights, float w, uint32_t begin, uint32_t end)
{
    AccumulateRun<VectorSlot>(value.m_PositionValues.Get(), mask.m_PositionValues.Get(), output.m_PositionValues.Get(),
                              written.m_PositionValues.Get(), weights.m_PositionValues.Get(), w, begin, end);
}
void AccumulateQuaternions(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                           ValueArrayMask& written, ValueArrayWeight& weights, float w, uint32_t begin, uint32_t end)
{
    AccumulateRun<QuatSlot>(value.m_QuaternionValues.Get(), mask.m_QuaternionValues.Get(),
                            output.m_QuaternionValues.Get(), written.m_QuaternionValues.Get(),
                            weights.m_QuaternionValues.Get(), w, begin, end);
}
void AccumulateScales(const ValueArray& value, const ValueArrayMask& mask, ValueArray& output,
                      ValueArrayMask& written, ValueArrayWeight& weights, float w, uint32_t begin, uint32_t end)
{
    AccumulateRun<VectorSlot>(value.m_ScaleValues.Get(), mask.m_ScaleValues.Get(), output.m_ScaleValues.Get(),
                              written.m_ScaleValues.Get(), weights.m_ScaleValues.Get(), w, begin, end);
}

void FinishPositions(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                     ValueArray& output, uint32_t begin, uint32_t end)
{
    FinishRun<VectorSlot>(defaults ? defaults->m_PositionValues.Get() : nullptr, mask.m_PositionValues.Get(),
                          weights.m_PositionValues.Get(), output.m_PositionValues.Get(), begin, end);
}
void FinishQuaternions(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                       ValueArray& output, uint32_t begin, uint32_t end)
{
    FinishRun<QuatSlot>(defaults ? defaults->m_QuaternionValues.Get() : nullptr, mask.m_QuaternionValues.Get(),
                        weights.m_QuaternionValues.Get(), output.m_QuaternionValues.Get(), begin, end);
}
void FinishScales(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                  ValueArray& output, uint32_t begin, uint32_t end)
{
    FinishRun<VectorSlot>(defaults ? defaults->m_ScaleValues.Get() : nullptr, mask.m_ScaleValues.Get(),
                          weights.m_ScaleValues.Get(), output.m_ScaleValues.Get(), begin, end);
}

void LayerPositions(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                    ValueArray& output, ValueArrayMask& written, float w, uint32_t begin, uint32_t end)
{
    LayerRun<VectorSlot>(defaults.m_PositionValues.Get(), layer.m_PositionValues.Get(), mask.m_PositionValues.Get(),
                         additive, output.m_PositionValues.Get(), written.m_PositionValues.Get(), w, begin, end);
}
void LayerQuaternions(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                      ValueArray& output, ValueArrayMask& written, float w, uint32_t begin, uint32_t end)
{
    LayerRun<QuatSlot>(defaults.m_QuaternionValues.Get(), layer.m_QuaternionValues.Get(),
                       mask.m_QuaternionValues.Get(), additive, output.m_QuaternionValues.Get(),
                       written.m_QuaternionValues.Get(), w, begin, end);
}
void LayerScales(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                 ValueArray& output, ValueArrayMask& written, float w, uint32_t begin, uint32_t end)
{
    LayerRun<VectorSlot>(defaults.m_ScaleValues.Get(), layer.m_ScaleValues.Get(), mask.m_ScaleValues.Get(), additive,
                         output.m_ScaleValues.Get(), written.m_ScaleValues.Get(), w, begin, end);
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
    AccumulatePositions(value, mask, output, written, weights, w, 0, output.m_PositionCount);
    AccumulateQuaternions(value, mask, output, written, weights, w, 0, output.m_QuaternionCount);
    AccumulateScales(value, mask, output, written, weights, w, 0, output.m_ScaleCount);
    ValueArrayAccumulateFloats(value, mask, output, written, weights, w);
    const uint8_t* m = mask.m_IntValues.Get();
    const int32_t* v = value.m_IntValues.Get();
    int32_t* out = output.m_IntValues.Get();
    uint8_t* wr = written.m_IntValues.Get();
    float* weight = weights.m_IntValues.Get();
    for (uint32_t i = 0; i < output.m_IntCount; ++i)
        if (m[i])
            IntAccumulate(v[i], out[i], wr[i], weight[i], w);
}

void ValueArrayAccumulateTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ValueArray& value,
                             const ValueArrayMask& mask, ValueArray& output, ValueArrayMask& written,
                             ValueArrayWeight& weights, float w)
{
    if (InRange(positionIndex, output.m_PositionCount))
        AccumulatePositions(value, mask, output, written, weights, w, uint32_t(positionIndex), uint32_t(positionIndex) + 1);
    if (InRange(rotationIndex, output.m_QuaternionCount))
        AccumulateQuaternions(value, mask, output, written, weights, w, uint32_t(rotationIndex), uint32_t(rotationIndex) + 1);
    if (InRange(scaleIndex, output.m_ScaleCount))
        AccumulateScales(value, mask, output, written, weights, w, uint32_t(scaleIndex), uint32_t(scaleIndex) + 1);
}

void ValueArrayFinishAccumulateFloats(const ValueArray* defaults, const ValueArrayMask& mask,
                                      const ValueArrayWeight& weights, ValueArray& output)
{
    if (defaults == nullptr)
        return;
    FinishRun<FloatSlot>(defaults->m_FloatValues.Get(), mask.m_FloatValues.Get(), weights.m_FloatValues.Get(),
                         output.m_FloatValues.Get(), 0, output.m_FloatCount);
}

void ValueArrayFinishAccumulate(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                                ValueArray& output)
{
    FinishPositions(defaults, mask, weights, output, 0, output.m_PositionCount);
    FinishQuaternions(defaults, mask, weights, output, 0, output.m_QuaternionCount);
    FinishScales(defaults, mask, weights, output, 0, output.m_ScaleCount);
    ValueArrayFinishAccumulateFloats(defaults, mask, weights, output);
}

void ValueArrayFinishAccumulateTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                                   const ValueArray* defaults, const ValueArrayMask& mask,
                                   const ValueArrayWeight& weights, ValueArray& output)
{
    if (InRange(positionIndex, output.m_PositionCount))
        FinishPositions(defaults, mask, weights, output, uint32_t(positionIndex), uint32_t(positionIndex) + 1);
    if (InRange(rotationIndex, output.m_QuaternionCount))
        FinishQuaternions(defaults, mask, weights, output, uint32_t(rotationIndex), uint32_t(rotationIndex) + 1);
    if (InRange(scaleIndex, output.m_ScaleCount))
        FinishScales(defaults, mask, weights, output, uint32_t(scaleIndex), uint32_t(scaleIndex) + 1);
}

void ValueArrayLayerBlendFloats(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask,
                                bool additive, ValueArray& output, ValueArrayMask& written, float w)
{
    LayerRun<FloatSlot>(defaults.m_FloatValues.Get(), layer.m_FloatValues.Get(), mask.m_FloatValues.Get(), additive,
                        output.m_FloatValues.Get(), written.m_FloatValues.Get(), w, 0, output.m_FloatCount);
}

void ValueArrayLayerBlend(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask, bool additive,
                          ValueArray& output, ValueArrayMask& written, float w)
{
    LayerPositions(defaults, layer, mask, additive, output, written, w, 0, output.m_PositionCount);
    LayerQuaternions(defaults, layer, mask, additive, output, written, w, 0, output.m_QuaternionCount);
    LayerScales(defaults, layer, mask, additive, output, written, w, 0, output.m_ScaleCount);
    ValueArrayLayerBlendFloats(defaults, layer, mask, additive, output, written, w);
    const uint8_t* m = mask.m_IntValues.Get();
    const int32_t* d = defaults.m_IntValues.Get();
    const int32_t* v = layer.m_IntValues.Get();
    int32_t* out = output.m_IntValues.Get();
    uint8_t* wr = written.m_IntValues.Get();
    for (uint32_t i = 0; i < output.m_IntCount; ++i)
        if (m[i])
            IntLayerBlend(d[i], v[i], out[i], wr[i], w);
}

void ValueArrayLayerBlendTQS(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex,
                             const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& mask,
                             bool additive, ValueArray& output, float w, ValueArrayMask& written)
{
    if (InRange(positionIndex, output.m_PositionCount))
        LayerPositions(defaults, layer, mask, additive, output, written, w, uint32_t(positionIndex), uint32_t(positionIndex) + 1);
    if (InRange(rotationIndex, output.m_QuaternionCount))
        LayerQuaternions(defaults, layer, mask, additive, output, written, w, uint32_t(rotationIndex), uint32_t(rotationIndex) + 1);
    if (InRange(scaleIndex, output.m_ScaleCount))
        LayerScales(defaults, layer, mask, additive, output, written, w, uint32_t(scaleIndex), uint32_t(scaleIndex) + 1);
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
