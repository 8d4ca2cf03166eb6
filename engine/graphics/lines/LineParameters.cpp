#include "engine/graphics/lines/LineParameters.h"

#include <atomic>
#include <cmath>
#include <new>
#include <type_traits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/LineRendering.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/GradientTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"


LineParameters::LineParameters(MemLabelId label) : memLabel(label), refCount(1)
{
    Reset();
}

LineParameters::LineParameters(const LineParameters& o, MemLabelId label)
    : memLabel(label), refCount(1), widthMultiplier(o.widthMultiplier), widthCurve(o.widthCurve),
      colorGradient(o.colorGradient), numCornerVertices(o.numCornerVertices), numCapVertices(o.numCapVertices),
      alignment(o.alignment), textureMode(o.textureMode), generateLightingData(o.generateLightingData)
{
    widthCurve.InvalidateCache();
}

LineParameters* LineParameters::Create(MemLabelId label)
{
    return QUARN_NEW_ALIGNED(LineParameters, label, 16)(label);
}

LineParameters* LineParameters::Unshare(LineParameters* block)
{
    if (block == nullptr)
        return nullptr;
    if (block->refCount.load(std::memory_order_acquire) == 1)
        return block;
    LineParameters* copy = QUARN_NEW_ALIGNED(LineParameters, block->memLabel, 16)(*block, block->memLabel);
    block->Release();
    return copy;
}

void LineParameters::Release()
{
    linerendering::ReleaseSharedBlock(this);
}

void LineParameters::Reset()
{
    widthMultiplier = 1.0f;
    widthCurve.m_Curve.clear();
    widthCurve.AddKey(Keyframe(0.0f, 1.0f));
    SetTwoColorGradient(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
    generateLightingData = false;
    numCornerVertices = 0;
    numCapVertices = 0;
    alignment = 0;
    textureMode = 0;
}

void LineParameters::Validate()
{
    if (!(widthMultiplier > 0.0f))
        widthMultiplier = 0.0f;
    numCornerVertices = UsedLineExtraVertices(numCornerVertices);
    numCapVertices = UsedLineExtraVertices(numCapVertices);
}

float LineParameters::GetLargestHalfWidth() const
{
    const int n = widthCurve.GetKeyCount();
    float largest = 0.0f;
    // Keys that are not numbers or lie at infinity draw nothing near them, and taken in they made
    // the whole box grow by nothing: the strip is drawn where the curve is a number.
    for (int i = 0; i < n; ++i)
        if (std::isfinite(widthCurve.GetKey(i).value))
            largest = std::fmax(largest, std::fabs(widthCurve.GetKey(i).value));
    // A cubic segment stays within its larger end value plus 4/27 of each end tangent's reach
    // (the largest the tangent terms of the blend take on the segment); a step slope holds a key.
    for (int i = 0; i + 1 < n; ++i)
    {
        const Keyframe& a = widthCurve.GetKey(i);
        const Keyframe& b = widthCurve.GetKey(i + 1);
        if (std::isinf(a.outSlope) || std::isinf(b.inSlope) || !std::isfinite(a.value) || !std::isfinite(b.value))
            continue;
        const float reach = std::fabs(b.time - a.time) * (std::fabs(a.outSlope) + std::fabs(b.inSlope));
        largest = std::fmax(largest, std::fmax(std::fabs(a.value), std::fabs(b.value)) + reach * (4.0f / 27.0f));
    }
    const float half = 0.5f * std::fabs(widthMultiplier) * largest;
    return std::isfinite(half) ? half : 0.0f;
}

uint64_t LineParameters::GetStripVertexCount64(int64_t n) const
{
    return LineVertexCount64(n, false, numCornerVertices, numCapVertices);
}

int32_t LineParameters::GetStripVertexCount(int32_t n) const
{
    return LineVertexCount(n, false, numCornerVertices, numCapVertices);
}

void LineParameters::SetWidthCurveKeys(float startValue, float endValue)
{
    widthCurve.m_Curve.clear();
    widthCurve.AddKey(Keyframe(0.0f, startValue));
    widthCurve.AddKey(Keyframe(1.0f, endValue));
    widthCurve.InvalidateCache();
}

void LineParameters::SetTwoColorGradient(const ColorRGBAf& start, const ColorRGBAf& end)
{
    const GradientColorKey colors[2] = {{start, 0.0f}, {end, 1.0f}};
    const GradientAlphaKey alphas[2] = {{start.a, 0.0f}, {end.a, 1.0f}};
    colorGradient.SetKeys(colors, 2, alphas, 2);
}

template <class TransferFunction>
void LineParameters::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(widthMultiplier, "widthMultiplier");
    transfer.Transfer(widthCurve, "widthCurve");
    transfer.Transfer(colorGradient, "colorGradient");
    transfer.Transfer(numCornerVertices, "numCornerVertices");
    transfer.Transfer(numCapVertices, "numCapVertices");
    // Read through temporaries so a missing field keeps the block's value.
    int32_t align = alignment;
    transfer.Transfer(align, "alignment");
    alignment = align;
    int32_t mode = textureMode;
    transfer.Transfer(mode, "textureMode");
    textureMode = mode;
    transfer.Transfer(generateLightingData, "generateLightingData");
    transfer.Align();
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(1))
        {
            // Data that lacks a legacy field converts as if it held the defaults: width 1, white.
            float startWidth = 1.0f, endWidth = 1.0f;
            transfer.Transfer(startWidth, "startWidth");
            transfer.Transfer(endWidth, "endWidth");
            const float larger = startWidth > endWidth ? startWidth : endWidth;
            widthMultiplier = larger > 1.0f ? larger : 1.0f;
            SetWidthCurveKeys(startWidth / widthMultiplier, endWidth / widthMultiplier);
            linerendering::StoredColor32 start, end;
            transfer.Transfer(start, "m_StartColor");
            transfer.Transfer(end, "m_EndColor");
            SetTwoColorGradient(start.ToFloat(), end.ToFloat());
        }
    }
    if (transfer.IsReading())
        widthCurve.InvalidateCache();
}

INSTANTIATE_TEMPLATE_TRANSFER(LineParameters)
