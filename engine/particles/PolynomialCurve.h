#pragma once
// The generic piecewise-cubic form of a curve (up to eight segments) for curves the two-segment
// form cannot hold, its integration four times at once, the range analysis of integrated values,
// the cubic root solver and the small range helpers of the by-speed modules.
#include <cstdint>
#include "engine/core/math/AnimationCurve.h"

class MinMaxCurve;

struct PolynomialCurve
{
    enum { kMaxSegments = 8 };
    float segments[kMaxSegments][4];
    float integrationCache[kMaxSegments];
    float doubleIntegrationCache[kMaxSegments];
    float times[kMaxSegments];
    int32_t segmentCount;

    PolynomialCurve();
    // The curve times scale; a curve needing more than eight segments keeps the first eight, the
    // last stretched to the end (GetPolynomialCurveSupport tells such curves apart).
    void Build(const AnimationCurve& curve, float scale);
    float SegmentStart(int i) const { return i == 0 ? 0.0f : times[i - 1]; }

    void CalculateIntegrationCaches();
    void Integrate();
    void DoubleIntegrate();
    float Evaluate(float t) const;
    void EvaluateIntegrated(const float t[4], float out[4]) const;
    void EvaluateDoubleIntegrated(const float t[4], float out[4]) const;
    float EvaluateIntegrated(float t) const;
    float EvaluateDoubleIntegrated(float t) const;
    // Over an integrated form: widens {min, max} (started at {0, 0}).
    void FindMinMaxIntegrated(float& outMin, float& outMax) const;

private:
    int SegmentFor(float t) const;
};

struct DualPolynomialCurve
{
    PolynomialCurve maxCurve;
    PolynomialCurve minCurve;
    void Build(const MinMaxCurve& curve);
    void Integrate();
    void DoubleIntegrate();
    void FindMinMaxDoubleIntegrated(float& outMin, float& outMax) const;
};

// Real roots of a*x^3 + b*x^2 + c*x + d = 0 into roots (largest first in the cubic case).
int SolveCubic(float a, float b, float c, float d, float roots[3]);

// 0 supported; 1 a lead-in with a repeating pre-wrap; 2 a tail with a repeating post-wrap;
// 3 more than eight segments.
int GetPolynomialCurveSupport(const AnimationCurve& curve);

// Widens [range[0], range[1]] by the curve's key values and its segments' interior extrema.
void ExtendRangeByCurve(float range[2], const AnimationCurve& curve);

// scale, offset with value * scale + offset mapping min to 0 and max to 1.
void RemapFactors(const float range[2], float& outScale, float& outOffset);
