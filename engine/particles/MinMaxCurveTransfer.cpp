// Stored forms of MinMaxCurve and MinMaxGradient (version 2 each) and the conversions of version-1
// data; the gradient's own form is in engine/object/serialize/GradientTransfer.cpp.
#include <cmath>
#include <type_traits>
#include "engine/core/math/Gradient.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/particles/GradientTransfer.h"
#include "engine/particles/MinMaxCurve.h"

namespace minmaxcurvetransfer_detail
{
// A 32-bit colour of version-1 data: "ColorRGBA" holding one "rgba" word, red in the low byte.
struct PackedColor
{
    uint32_t rgba = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rgba, "rgba");
    }
    ColorRGBAf ToFloat() const
    {
        return ColorRGBAf(float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
                          float((rgba >> 16) & 0xFF) / 255.0f, float((rgba >> 24) & 0xFF) / 255.0f);
    }
};

template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

float FirstKeyValue(const AnimationCurve& curve)
{
    return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
}
} // namespace minmaxcurvetransfer_detail

template <class TransferFunction>
void MinMaxCurve::Transfer(TransferFunction& transfer)
{
    namespace d = minmaxcurvetransfer_detail;
    transfer.SetVersion(2);
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
    transfer.Transfer(scalar, "scalar");
    transfer.Transfer(minScalar, "minScalar");
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(1) && minMaxState == kMinMaxCurveTwoConstants)
        {
            // Old two-constant data kept its two values as the first keys of two curves.
            AnimationCurve stored;
            transfer.Transfer(stored, "minCurve");
            minScalar = stored.GetKeyCount() > 0 ? d::FirstKeyValue(stored) * scalar : 0.0f;
            AnimationCurve storedMax;
            transfer.Transfer(storedMax, "maxCurve");
            scalar = storedMax.GetKeyCount() > 0 ? d::FirstKeyValue(storedMax) * scalar : 0.0f;
            RefreshOptimized();
            return;
        }
    }
    const bool useMax = minMaxState == kMinMaxCurveCurve || minMaxState == kMinMaxCurveTwoCurves;
    const bool useMin = minMaxState == kMinMaxCurveTwoCurves;
    if (useMax)
        transfer.Transfer(GetMaxCurve(), "maxCurve");
    else
    {
        AnimationCurve unused;
        transfer.Transfer(unused, "maxCurve");
    }
    if (useMin)
        transfer.Transfer(GetMinCurve(), "minCurve");
    else
    {
        AnimationCurve unused;
        transfer.Transfer(unused, "minCurve");
    }
    if (transfer.IsReading())
        RefreshOptimized();
}

template <class TransferFunction>
void MinMaxGradient::Transfer(TransferFunction& transfer)
{
    namespace d = minmaxcurvetransfer_detail;
    transfer.SetVersion(2);
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
    bool packed = false;
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
        packed = transfer.IsVersionAtMost(1);
    if (packed)
    {
        // Absent colours count as opaque white.
        d::PackedColor lo, hi;
        transfer.Transfer(lo, "minColor");
        transfer.Transfer(hi, "maxColor");
        minColor = lo.ToFloat();
        maxColor = hi.ToFloat();
    }
    else
    {
        transfer.Transfer(minColor, "minColor");
        transfer.Transfer(maxColor, "maxColor");
    }
    const bool useMax = minMaxState == kMinMaxGradientGradient || minMaxState == kMinMaxGradientTwoGradients ||
                        minMaxState == kMinMaxGradientRandomColor;
    const bool useMin = minMaxState == kMinMaxGradientTwoGradients;
    if (useMax)
        transfer.Transfer(GetMaxGradient(), "maxGradient");
    else
    {
        Gradient unused;
        transfer.Transfer(unused, "maxGradient");
    }
    if (useMin)
        transfer.Transfer(GetMinGradient(), "minGradient");
    else
    {
        Gradient unused;
        transfer.Transfer(unused, "minGradient");
    }
}

INSTANTIATE_TEMPLATE_TRANSFER(MinMaxCurve)
INSTANTIATE_TEMPLATE_TRANSFER(MinMaxGradient)
