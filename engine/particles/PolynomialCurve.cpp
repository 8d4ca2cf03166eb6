#include "engine/particles/PolynomialCurve.h"
#include <algorithm>
#include <cmath>
#include "engine/particles/MinMaxCurve.h"

namespace polynomialcurve_detail
{
const float kLastSegmentEnd = 1.01f;

void WidenRange(float& lo, float& hi, float v)
{
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

float Cubic(const float s[4], float x)
{
    return ((s[0] * x + s[1]) * x + s[2]) * x + s[3];
}
} // namespace polynomialcurve_detail

PolynomialCurve::PolynomialCurve()
{
    for (int i = 0; i < kMaxSegments; ++i)
    {
        segments[i][0] = segments[i][1] = segments[i][2] = segments[i][3] = 0.0f;
        integrationCache[i] = doubleIntegrationCache[i] = 0.0f;
        times[i] = 0.0f;
    }
    segmentCount = 1;
    times[0] = polynomialcurve_detail::kLastSegmentEnd;
}

void PolynomialCurve::Build(const AnimationCurve& curve, float scale)
{
    *this = PolynomialCurve();
    const int n = curve.GetKeyCount();
    if (n <= 1)
    {
        segments[0][3] = (n == 0 ? 1.0f : curve.GetKey(0).value) * scale;
        return;
    }
    int count = 0;
    auto addConstant = [&](float value, float end) {
        if (count >= kMaxSegments)
            return;
        segments[count][3] = value;
        times[count] = end;
        ++count;
    };
    if (curve.GetKey(0).time != 0.0f)
        addConstant(curve.GetKey(0).value, curve.GetKey(0).time);
    for (int i = 0; i + 1 < n && count < kMaxSegments; ++i)
    {
        HermiteSegmentCoefficients(curve.GetKey(i), curve.GetKey(i + 1), segments[count]);
        times[count] = curve.GetKey(i + 1).time;
        ++count;
    }
    if (curve.GetKey(n - 1).time != 1.0f)
        addConstant(curve.GetKey(n - 1).value, 1.0f);
    segmentCount = count;
    times[count - 1] = polynomialcurve_detail::kLastSegmentEnd;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            segments[i][c] *= scale;
}

void PolynomialCurve::CalculateIntegrationCaches()
{
    integrationCache[0] = 0.0f;
    for (int i = 1; i < segmentCount; ++i)
    {
        const float* s = segments[i - 1];
        const float L = times[i - 1] - SegmentStart(i - 1);
        integrationCache[i] = integrationCache[i - 1] + L * (s[3] + L * (s[2] / 2.0f + L * (s[1] / 3.0f + L * s[0] / 4.0f)));
    }
}

void PolynomialCurve::Integrate()
{
    static const float kScale[4] = {1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f, 1.0f};
    CalculateIntegrationCaches();
    for (int i = 0; i < segmentCount; ++i)
        for (int c = 0; c < 4; ++c)
            segments[i][c] *= kScale[c];
}

void PolynomialCurve::DoubleIntegrate()
{
    static const float kScale[4] = {1.0f / 20.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 2.0f};
    CalculateIntegrationCaches();
    for (int i = 0; i < segmentCount; ++i)
        for (int c = 0; c < 4; ++c)
            segments[i][c] *= kScale[c];
    float sum = 0.0f;
    for (int i = 0; i < segmentCount; ++i)
    {
        doubleIntegrationCache[i] = sum;
        const float* s = segments[i];
        const float L = std::max(times[i] - SegmentStart(i), 0.0f);
        sum += integrationCache[i] * L + L * L * (s[3] + L * (s[2] + L * (s[1] + L * s[0])));
    }
}

int PolynomialCurve::SegmentFor(float t) const
{
    for (int i = 0; i < segmentCount; ++i)
        if (t <= times[i])
            return i;
    return -1;
}

float PolynomialCurve::Evaluate(float t) const
{
    const int s = SegmentFor(t);
    if (s < 0)
        return polynomialcurve_detail::Cubic(segments[segmentCount - 1], times[segmentCount - 1] - SegmentStart(segmentCount - 1));
    return polynomialcurve_detail::Cubic(segments[s], t - SegmentStart(s));
}

float PolynomialCurve::EvaluateIntegrated(float t) const
{
    const int s = SegmentFor(t);
    if (s < 0)
        return 1.0f;
    const float x = t - SegmentStart(s);
    const float* c = segments[s];
    return integrationCache[s] + x * (c[3] + x * (c[2] + x * (c[1] + x * c[0])));
}

float PolynomialCurve::EvaluateDoubleIntegrated(float t) const
{
    const int s = SegmentFor(t);
    if (s < 0)
        return 1.0f;
    const float x = t - SegmentStart(s);
    const float* c = segments[s];
    return doubleIntegrationCache[s] + x * integrationCache[s] + x * x * (c[3] + x * (c[2] + x * (c[1] + x * c[0])));
}

void PolynomialCurve::EvaluateIntegrated(const float t[4], float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = EvaluateIntegrated(t[i]);
}

void PolynomialCurve::EvaluateDoubleIntegrated(const float t[4], float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = EvaluateDoubleIntegrated(t[i]);
}

void PolynomialCurve::FindMinMaxIntegrated(float& outMin, float& outMax) const
{
    namespace d = polynomialcurve_detail;
    for (int i = 0; i < segmentCount; ++i)
    {
        const float* s = segments[i];
        const float start = SegmentStart(i);
        const float end = times[i];
        float roots[3];
        const int n = SolveCubic(s[0] * 4.0f, s[1] * 3.0f, s[2] * 2.0f, s[3], roots);
        for (int r = 0; r < n; ++r)
            if (roots[r] >= 0.0f && start + roots[r] < end)
                d::WidenRange(outMin, outMax, EvaluateIntegrated(start + roots[r]));
        d::WidenRange(outMin, outMax, EvaluateIntegrated(end));
    }
}

void DualPolynomialCurve::Build(const MinMaxCurve& curve)
{
    const MinMaxCurveSlot* maxSlot = curve.GetMaxSlot();
    if (maxSlot != nullptr)
        maxCurve.Build(maxSlot->curve, curve.scalar);
    else
        maxCurve.Build(AnimationCurve(), curve.scalar);
    const MinMaxCurveSlot* minSlot = curve.GetMinSlot();
    if (curve.GetMode() == kMinMaxCurveTwoCurves && minSlot != nullptr)
        minCurve.Build(minSlot->curve, curve.scalar);
    else
        minCurve = maxCurve;
}

void DualPolynomialCurve::Integrate()
{
    maxCurve.Integrate();
    minCurve.Integrate();
}

void DualPolynomialCurve::DoubleIntegrate()
{
    maxCurve.DoubleIntegrate();
    minCurve.DoubleIntegrate();
}

void DualPolynomialCurve::FindMinMaxDoubleIntegrated(float& outMin, float& outMax) const
{
    outMin = outMax = 0.0f;
    for (int i = 1; i <= 20; ++i)
    {
        const float t = 0.05f * float(i);
        polynomialcurve_detail::WidenRange(outMin, outMax, maxCurve.EvaluateDoubleIntegrated(t));
        polynomialcurve_detail::WidenRange(outMin, outMax, minCurve.EvaluateDoubleIntegrated(t));
    }
}

int SolveCubic(float a, float b, float c, float d, float roots[3])
{
    if (std::fabs(a) >= 0.0001f)
    {
        const double A = a, B = b, C = c, D = d;
        const double f = B / (3.0 * A);
        const double g = C / (3.0 * A) - f * f;
        const double h = g * g * g;
        const double q = D / (2.0 * A) + f * f * f - C * f / (2.0 * A);
        const double disc = h + q * q;
        float x0;
        if (disc > 0.0)
        {
            // Both cube roots solve the resolvent; the larger one in size keeps s - g / s defined
            // when the other is zero (x^3 + 1 = 0 has g = 0 and sqrt(disc) = q).
            const double root = std::sqrt(disc);
            const double s1 = std::cbrt(root - q);
            const double s2 = std::cbrt(-root - q);
            const double s = std::fabs(s1) >= std::fabs(s2) ? s1 : s2;
            x0 = float(s == 0.0 ? -f : s - f - g / s);
        }
        else
        {
            const double k = std::sqrt(-h);
            if (k == 0.0)
                x0 = float(-f); // a triple root
            else
            {
                const double cosine = std::clamp(-q / k, -1.0, 1.0);
                const double theta = std::acos(cosine);
                const double kc = std::cbrt(k);
                const double m = kc - g / kc;
                const double r0 = m * std::cos(theta / 3.0) - f;
                const double r1 = m * std::cos((theta + double(6.2831853f)) / 3.0) - f;
                const double r2 = m * std::cos((theta + double(12.566371f)) / 3.0) - f;
                x0 = float(std::max(r0, std::max(r1, r2)));
            }
        }
        roots[0] = x0;
        const float qb = a * x0 + b;
        const float qc = x0 * b + c + a * x0 * x0;
        const float qd = qb * qb - 4.0f * a * qc;
        if (qd < 0.0f)
            return 1;
        const float sq = std::sqrt(qd);
        roots[1] = (sq - qb) / (2.0f * a);
        roots[2] = (-sq - qb) / (2.0f * a);
        return 3;
    }
    if (std::fabs(b) < 0.00001f)
    {
        if (std::fabs(c) > 0.00001f)
        {
            roots[0] = -d / c;
            return 1;
        }
        return 0;
    }
    const float disc = c * c - 4.0f * b * d;
    if (disc < 0.0f)
        return 0;
    const float sq = std::sqrt(disc);
    roots[0] = (sq - c) / (2.0f * b);
    roots[1] = (-sq - c) / (2.0f * b);
    return 2;
}

int GetPolynomialCurveSupport(const AnimationCurve& curve)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return 0;
    auto repeats = [](int wrapMode) { return wrapMode == kWrapModeLoop || wrapMode == kWrapModePingPong; };
    int count;
    if (curve.GetKey(0).time == 0.0f)
        count = n - 1;
    else
    {
        count = n;
        if (repeats(curve.GetPreWrapMode()))
            return 1;
    }
    if (curve.GetKey(n - 1).time != 1.0f)
    {
        if (repeats(curve.GetPostWrapMode()))
            return 2;
        ++count;
    }
    return count > PolynomialCurve::kMaxSegments ? 3 : 0;
}

void ExtendRangeByCurve(float range[2], const AnimationCurve& curve)
{
    namespace d = polynomialcurve_detail;
    const int n = curve.GetKeyCount();
    if (n == 0)
        return;
    d::WidenRange(range[0], range[1], curve.GetKey(0).value);
    for (int i = 0; i + 1 < n; ++i)
    {
        const Keyframe& k0 = curve.GetKey(i);
        const Keyframe& k1 = curve.GetKey(i + 1);
        float s[4];
        HermiteSegmentCoefficients(k0, k1, s);
        const float qa = 3.0f * s[0], qb = 2.0f * s[1], qc = s[2];
        float roots[2];
        int count = 0;
        if (std::fabs(qa) < 0.00001f)
        {
            if (std::fabs(qb) > 0.00001f)
                roots[count++] = -qc / qb;
        }
        else
        {
            const float disc = qb * qb - 4.0f * qa * qc;
            if (disc >= 0.0f)
            {
                const float sq = std::sqrt(disc);
                roots[count++] = (sq - qb) / (2.0f * qa);
                roots[count++] = (-sq - qb) / (2.0f * qa);
            }
        }
        for (int r = 0; r < count; ++r)
            if (roots[r] >= 0.0f && k0.time + roots[r] < k1.time)
                d::WidenRange(range[0], range[1], d::Cubic(s, roots[r]));
        d::WidenRange(range[0], range[1], d::Cubic(s, k1.time - k0.time));
    }
}

void RemapFactors(const float range[2], float& outScale, float& outOffset)
{
    // A range of zero width would divide by zero: it maps as if it were 0.0001 wide.
    const float width = range[1] - range[0];
    outScale = 1.0f / (std::fabs(width) < 0.0001f ? (width < 0.0f ? -0.0001f : 0.0001f) : width);
    outOffset = -range[0] * outScale;
}
