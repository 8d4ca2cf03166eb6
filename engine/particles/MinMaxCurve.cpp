#include "engine/particles/MinMaxCurve.h"
#include <algorithm>
#include <cmath>
#include "engine/core/math/Gradient.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/particles/PolynomialCurve.h"

namespace minmaxcurve_detail
{
const float kOptimizedEndTolerance = 0.0001f;

// Two keys at 0 and 1 with value 1 when |s| > 0.000001, else 0.
void AssignFlat(AnimationCurve& curve, float s)
{
    const float v = std::fabs(s) > 0.000001f ? 1.0f : 0.0f;
    Keyframe keys[2] = {Keyframe(0.0f, v), Keyframe(1.0f, v)};
    curve.Assign(keys, keys + 2);
}

void AssignRamp(AnimationCurve& curve)
{
    Keyframe keys[2] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
    keys[0].outSlope = 1.0f;
    keys[1].inSlope = 1.0f;
    curve.Assign(keys, keys + 2);
}

float Cubic(const float s[4], float x)
{
    return ((s[0] * x + s[1]) * x + s[2]) * x + s[3];
}

// Integration-scaled segment evaluated at x.
float Integrated(const float s[4], float x)
{
    return x * (s[3] + x * (s[2] + x * (s[1] + x * s[0])));
}

void Widen(float& lo, float& hi, float v)
{
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

uint8_t ClampByte(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}
} // namespace minmaxcurve_detail

void HermiteSegmentCoefficients(const Keyframe& k0, const Keyframe& k1, float out[4])
{
    const float dx = std::max(k1.time - k0.time, 0.0001f);
    const float dv = k1.value - k0.value;
    const float m0 = k0.outSlope;
    const float m1 = k1.inSlope;
    if (m0 == INFINITY || m1 == INFINITY)
    {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = k0.value;
        return;
    }
    out[0] = (m0 * dx + m1 * dx - 2.0f * dv) / (dx * dx * dx);
    out[1] = (3.0f * dv - 2.0f * m0 * dx - m1 * dx) / (dx * dx);
    out[2] = m0;
    out[3] = k0.value;
}

// ---- OptimizedPolynomialCurve ----

bool OptimizedPolynomialCurve::Build(const AnimationCurve& curve, float scale)
{
    namespace d = minmaxcurve_detail;
    const int n = curve.GetKeyCount();
    if (n > 3)
        return false;
    if (n >= 2)
    {
        const float first = curve.GetKey(0).time;
        const float last = curve.GetKey(n - 1).time;
        // Written so that NaN times fail too.
        if (!(std::fabs(first) <= d::kOptimizedEndTolerance) || !(std::fabs(last - 1.0f) <= d::kOptimizedEndTolerance))
            return false;
    }
    for (auto& s : segments)
        s[0] = s[1] = s[2] = s[3] = 0.0f;
    timeValue = 1.0f;
    integralAtSplit = 0.0f;
    if (n == 0)
        return true;
    if (n == 1)
    {
        segments[0][3] = segments[1][3] = curve.GetKey(0).value * scale;
        return true;
    }
    HermiteSegmentCoefficients(curve.GetKey(0), curve.GetKey(1), segments[0]);
    if (n == 3)
    {
        HermiteSegmentCoefficients(curve.GetKey(1), curve.GetKey(2), segments[1]);
        timeValue = curve.GetKey(1).time;
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            segments[1][i] = segments[0][i];
    }
    for (auto& s : segments)
        for (int i = 0; i < 4; ++i)
            s[i] *= scale;
    return true;
}

float OptimizedPolynomialCurve::Evaluate(float t) const
{
    if (t > timeValue)
        return minmaxcurve_detail::Cubic(segments[1], t - timeValue);
    return minmaxcurve_detail::Cubic(segments[0], t);
}

void OptimizedPolynomialCurve::Integrate()
{
    static const float kScale[4] = {1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f, 1.0f};
    for (auto& s : segments)
        for (int i = 0; i < 4; ++i)
            s[i] *= kScale[i];
}

void OptimizedPolynomialCurve::DoubleIntegrate()
{
    static const float kScale[4] = {1.0f / 20.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 2.0f};
    const float* s = segments[0];
    const float L = timeValue;
    integralAtSplit = L * (s[3] + L * (s[2] / 2.0f + L * (s[1] / 3.0f + L * s[0] / 4.0f)));
    for (auto& seg : segments)
        for (int i = 0; i < 4; ++i)
            seg[i] *= kScale[i];
}

float OptimizedPolynomialCurve::EvaluateIntegrated(float t) const
{
    const float v = std::min(t, timeValue);
    const float u = std::max(t - timeValue, 0.0f);
    return minmaxcurve_detail::Integrated(segments[0], v) + minmaxcurve_detail::Integrated(segments[1], u);
}

float OptimizedPolynomialCurve::EvaluateDoubleIntegrated(float t) const
{
    const float v = std::min(t, timeValue);
    const float u = std::max(t - timeValue, 0.0f);
    const float* s0 = segments[0];
    const float* s1 = segments[1];
    const float d0 = v * v * (s0[3] + v * (s0[2] + v * (s0[1] + v * s0[0])));
    const float d1 = u * u * (s1[3] + u * (s1[2] + u * (s1[1] + u * s1[0])));
    return u * integralAtSplit + d0 + d1;
}

void OptimizedPolynomialCurve::FindMinMaxIntegrated(float& outMin, float& outMax) const
{
    namespace d = minmaxcurve_detail;
    const float starts[2] = {0.0f, timeValue};
    const float ends[2] = {timeValue, 1.0f};
    for (int k = 0; k < 2; ++k)
    {
        const float* s = segments[k];
        float roots[3];
        const int n = SolveCubic(s[0] * 4.0f, s[1] * 3.0f, s[2] * 2.0f, s[3], roots);
        for (int i = 0; i < n; ++i)
            if (roots[i] >= 0.0f && starts[k] + roots[i] < ends[k])
                d::Widen(outMin, outMax, EvaluateIntegrated(starts[k] + roots[i]));
        d::Widen(outMin, outMax, EvaluateIntegrated(ends[k]));
    }
}

void DualOptimizedCurve::Integrate()
{
    maxCurve.Integrate();
    minCurve.Integrate();
}

void DualOptimizedCurve::DoubleIntegrate()
{
    maxCurve.DoubleIntegrate();
    minCurve.DoubleIntegrate();
}

void DualOptimizedCurve::FindMinMaxDoubleIntegrated(float& outMin, float& outMax) const
{
    outMin = outMax = 0.0f;
    for (int i = 1; i <= 20; ++i)
    {
        const float t = 0.05f * float(i);
        minmaxcurve_detail::Widen(outMin, outMax, maxCurve.EvaluateDoubleIntegrated(t));
        minmaxcurve_detail::Widen(outMin, outMax, minCurve.EvaluateDoubleIntegrated(t));
    }
}

// ---- MinMaxCurve ----

MinMaxCurveSlot::MinMaxCurveSlot()
{
    curve.m_PreInfinity = kInternalClamp;
    curve.m_PostInfinity = kInternalClamp;
    curve.m_RotationOrder = 4;
}

MinMaxCurve::MinMaxCurve()
{
    Set(kMinMaxCurveConstant, 1.0f);
}

MinMaxCurve::~MinMaxCurve()
{
    FreeSlots();
}

void MinMaxCurve::FreeSlots()
{
    if (minCurve != nullptr)
        QUARN_DELETE(minCurve, kMemParticles);
    if (maxCurve != nullptr)
        QUARN_DELETE(maxCurve, kMemParticles);
    minCurve = maxCurve = nullptr;
}

MinMaxCurve::MinMaxCurve(const MinMaxCurve& other)
{
    *this = other;
}

MinMaxCurve& MinMaxCurve::operator=(const MinMaxCurve& other)
{
    if (this == &other)
        return *this;
    minMaxState = other.minMaxState;
    m_Flags = other.m_Flags;
    minScalar = other.minScalar;
    scalar = other.scalar;
    const MinMaxCurveSlot* from[2] = {other.minCurve, other.maxCurve};
    MinMaxCurveSlot** to[2] = {&minCurve, &maxCurve};
    for (int i = 0; i < 2; ++i)
    {
        if (from[i] == nullptr)
            continue;
        if (*to[i] == nullptr)
            *to[i] = QUARN_NEW_ALIGNED(MinMaxCurveSlot, kMemParticles, 16)();
        (*to[i])->curve.Assign(from[i]->curve.m_Curve.begin(), from[i]->curve.m_Curve.end());
        (*to[i])->curve.m_PreInfinity = from[i]->curve.m_PreInfinity;
        (*to[i])->curve.m_PostInfinity = from[i]->curve.m_PostInfinity;
        (*to[i])->curve.m_RotationOrder = from[i]->curve.m_RotationOrder;
        (*to[i])->optimized = from[i]->optimized;
    }
    return *this;
}

MinMaxCurveSlot* MinMaxCurve::EnsureSlot(MinMaxCurveSlot*& slot, float flatOf)
{
    if (slot == nullptr)
    {
        slot = QUARN_NEW_ALIGNED(MinMaxCurveSlot, kMemParticles, 16)();
        minmaxcurve_detail::AssignFlat(slot->curve, flatOf);
    }
    return slot;
}

AnimationCurve& MinMaxCurve::GetMaxCurve()
{
    return EnsureSlot(maxCurve, scalar)->curve;
}

AnimationCurve& MinMaxCurve::GetMinCurve()
{
    return EnsureSlot(minCurve, minScalar)->curve;
}

void MinMaxCurve::Set(int mode, float value)
{
    minMaxState = uint16_t(mode);
    m_Flags &= ~1u;
    minScalar = scalar = value;
    if (maxCurve != nullptr)
        minmaxcurve_detail::AssignFlat(maxCurve->curve, scalar);
    if (minCurve != nullptr)
        minmaxcurve_detail::AssignFlat(minCurve->curve, minScalar);
    if (mode == kMinMaxCurveCurve || mode == kMinMaxCurveTwoCurves)
        minmaxcurve_detail::AssignRamp(GetMaxCurve());
    if (mode == kMinMaxCurveTwoCurves)
        minmaxcurve_detail::AssignRamp(GetMinCurve());
    RefreshOptimized();
}

bool MinMaxCurve::BuildOptimizedCurves()
{
    if (minMaxState != kMinMaxCurveCurve && minMaxState != kMinMaxCurveTwoCurves)
        return false;
    GetMaxCurve();
    OptimizedPolynomialCurve built;
    const bool maxBuilt = built.Build(maxCurve->curve, scalar);
    if (maxBuilt)
        maxCurve->optimized = built;
    if (minMaxState == kMinMaxCurveCurve)
        return maxBuilt;
    GetMinCurve();
    if (!maxBuilt)
        return false;
    const bool minBuilt = built.Build(minCurve->curve, scalar);
    if (minBuilt)
        minCurve->optimized = built;
    return minBuilt;
}

void MinMaxCurve::RefreshOptimized()
{
    if (BuildOptimizedCurves())
        m_Flags |= 1u;
    else
        m_Flags &= ~1u;
}

float MinMaxCurve::Evaluate(float t, float r) const
{
    switch (minMaxState)
    {
    case kMinMaxCurveConstant:
        return scalar;
    case kMinMaxCurveTwoConstants:
        return minScalar + r * (scalar - minScalar);
    case kMinMaxCurveCurve:
    case kMinMaxCurveTwoCurves:
    {
        if (maxCurve == nullptr)
            return 0.0f;
        float hi, lo;
        if (IsOptimized())
        {
            hi = maxCurve->optimized.Evaluate(t);
            lo = (minMaxState == kMinMaxCurveTwoCurves && minCurve != nullptr) ? minCurve->optimized.Evaluate(t) : hi;
        }
        else
        {
            // A local cache: workers may evaluate one curve at the same time.
            AnimationCurve::Cache cache;
            hi = maxCurve->curve.Evaluate(t, &cache) * scalar;
            lo = hi;
            if (minMaxState == kMinMaxCurveTwoCurves && minCurve != nullptr)
            {
                AnimationCurve::Cache minCache;
                lo = minCurve->curve.Evaluate(t, &minCache) * scalar;
            }
        }
        if (minMaxState == kMinMaxCurveCurve)
            return hi;
        return lo + r * (hi - lo);
    }
    default:
        // Unknown stored modes act as their constant.
        return scalar;
    }
}

void MinMaxCurve::Evaluate4(const float t[4], const float r[4], float out[4]) const
{
    // The constant forms as Evaluate gives them, without a call per lane (every birth's block
    // draws its start values through here).
    if (minMaxState == kMinMaxCurveConstant)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = scalar;
        return;
    }
    if (minMaxState == kMinMaxCurveTwoConstants)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = minScalar + r[i] * (scalar - minScalar);
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = Evaluate(t[i], r[i]);
}

bool MinMaxCurve::GetDualOptimized(DualOptimizedCurve& out) const
{
    if (!IsOptimized() || maxCurve == nullptr)
        return false;
    out.maxCurve = maxCurve->optimized;
    out.minCurve = (minMaxState == kMinMaxCurveTwoCurves && minCurve != nullptr) ? minCurve->optimized : out.maxCurve;
    return true;
}

void MinMaxCurve::FindMinMaxIntegrated(const MinMaxCurve& curve, float& outMin, float& outMax)
{
    namespace d = minmaxcurve_detail;
    if (curve.minMaxState == kMinMaxCurveTwoConstants)
    {
        outMin = std::min(curve.minScalar, curve.scalar);
        outMax = std::max(curve.minScalar, curve.scalar);
        return;
    }
    if (curve.minMaxState != kMinMaxCurveCurve && curve.minMaxState != kMinMaxCurveTwoCurves)
    {
        outMin = std::min(0.0f, curve.scalar);
        outMax = std::max(0.0f, curve.scalar);
        return;
    }
    outMin = outMax = 0.0f;
    DualOptimizedCurve optimized;
    if (curve.GetDualOptimized(optimized))
    {
        optimized.Integrate();
        optimized.maxCurve.FindMinMaxIntegrated(outMin, outMax);
        optimized.minCurve.FindMinMaxIntegrated(outMin, outMax);
        return;
    }
    DualPolynomialCurve generic;
    generic.Build(curve);
    generic.Integrate();
    generic.maxCurve.FindMinMaxIntegrated(outMin, outMax);
    generic.minCurve.FindMinMaxIntegrated(outMin, outMax);
}

void MinMaxCurve::FindMinMaxDoubleIntegrated(const MinMaxCurve& curve, float& outMin, float& outMax)
{
    if (curve.minMaxState == kMinMaxCurveTwoConstants)
    {
        outMin = std::min(curve.minScalar, curve.scalar) / 2.0f;
        outMax = std::max(curve.minScalar, curve.scalar) / 2.0f;
        return;
    }
    if (curve.minMaxState != kMinMaxCurveCurve && curve.minMaxState != kMinMaxCurveTwoCurves)
    {
        outMin = std::min(0.0f, curve.scalar / 2.0f);
        outMax = std::max(0.0f, curve.scalar / 2.0f);
        return;
    }
    DualOptimizedCurve optimized;
    if (curve.GetDualOptimized(optimized))
    {
        optimized.DoubleIntegrate();
        optimized.FindMinMaxDoubleIntegrated(outMin, outMax);
        return;
    }
    DualPolynomialCurve generic;
    generic.Build(curve);
    generic.DoubleIntegrate();
    generic.FindMinMaxDoubleIntegrated(outMin, outMax);
}

// ---- MinMaxGradient ----

MinMaxGradient::MinMaxGradient()
{
    Reset(kMinMaxGradientColor);
}

MinMaxGradient::~MinMaxGradient()
{
    if (minGradient != nullptr)
        QUARN_DELETE(minGradient, kMemParticles);
    if (maxGradient != nullptr)
        QUARN_DELETE(maxGradient, kMemParticles);
}

MinMaxGradient::MinMaxGradient(const MinMaxGradient& other)
{
    *this = other;
}

MinMaxGradient& MinMaxGradient::operator=(const MinMaxGradient& other)
{
    if (this == &other)
        return *this;
    minColor = other.minColor;
    maxColor = other.maxColor;
    minMaxState = other.minMaxState;
    if (other.minGradient != nullptr)
        *EnsureGradient(minGradient) = *other.minGradient;
    if (other.maxGradient != nullptr)
        *EnsureGradient(maxGradient) = *other.maxGradient;
    return *this;
}

Gradient* MinMaxGradient::EnsureGradient(Gradient*& slot)
{
    if (slot == nullptr)
        slot = QUARN_NEW_ALIGNED(Gradient, kMemParticles, 16)();
    return slot;
}

Gradient& MinMaxGradient::GetMaxGradient()
{
    return *EnsureGradient(maxGradient);
}

Gradient& MinMaxGradient::GetMinGradient()
{
    return *EnsureGradient(minGradient);
}

void MinMaxGradient::Reset(int mode)
{
    minColor = maxColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    if (minGradient != nullptr)
        *minGradient = Gradient();
    if (maxGradient != nullptr)
        *maxGradient = Gradient();
    SetMode(mode);
}

void MinMaxGradient::SetMode(int mode)
{
    minMaxState = uint16_t(mode);
    if (mode == kMinMaxGradientGradient || mode == kMinMaxGradientTwoGradients || mode == kMinMaxGradientRandomColor)
        EnsureGradient(maxGradient);
    if (mode == kMinMaxGradientTwoGradients)
        EnsureGradient(minGradient);
}

void MinMaxGradient::BakeKeyTables(BakedGradient tables[2]) const
{
    switch (minMaxState)
    {
    case kMinMaxGradientGradient:
    case kMinMaxGradientRandomColor:
        if (maxGradient != nullptr)
            BakeGradient(*maxGradient, tables[0]);
        break;
    case kMinMaxGradientTwoGradients:
        if (maxGradient != nullptr)
            BakeGradient(*maxGradient, tables[0]);
        if (minGradient != nullptr)
            BakeGradient(*minGradient, tables[1]);
        break;
    default:
        break;
    }
}

ColorRGBA32 BlendColor32(const ColorRGBA32& lo, const ColorRGBA32& hi, int f)
{
    namespace d = minmaxcurve_detail;
    // An arithmetic shift floors the negative differences too.
    auto channel = [f](int l, int h) { return d::ClampByte(l + (((h - l) * f + 128) >> 8)); };
    return ColorRGBA32(channel(lo.r, hi.r), channel(lo.g, hi.g), channel(lo.b, hi.b), channel(lo.a, hi.a));
}

void MinMaxGradient::Evaluate4(const float t[4], const float r[4], ColorRGBA32 out[4]) const
{
    auto blendFactor = [](float v) {
        // Truncated toward zero; out-of-range numbers are held to the byte range.
        if (!(v > 0.0f))
            return 0;
        return v >= 1.0f ? 255 : int(v * 255.0f);
    };
    static const Gradient kDefault;
    const Gradient& maxG = maxGradient != nullptr ? *maxGradient : kDefault;
    const Gradient& minG = minGradient != nullptr ? *minGradient : kDefault;
    switch (minMaxState)
    {
    case kMinMaxGradientGradient:
        maxG.Evaluate(t, out);
        return;
    case kMinMaxGradientTwoColors:
    {
        const ColorRGBA32 lo(minColor), hi(maxColor);
        for (int i = 0; i < 4; ++i)
            out[i] = BlendColor32(lo, hi, blendFactor(r[i]));
        return;
    }
    case kMinMaxGradientTwoGradients:
    {
        ColorRGBA32 lo[4], hi[4];
        minG.Evaluate(t, lo);
        maxG.Evaluate(t, hi);
        for (int i = 0; i < 4; ++i)
            out[i] = BlendColor32(lo[i], hi[i], blendFactor(r[i]));
        return;
    }
    case kMinMaxGradientRandomColor:
        maxG.Evaluate(r, out);
        return;
    default:
    {
        const ColorRGBA32 c(maxColor);
        for (int i = 0; i < 4; ++i)
            out[i] = c;
        return;
    }
    }
}
