#pragma once
// Per-call curve bodies for the vector modules (velocity, force, limit, inherit, noise): the
// evaluation path of a MinMaxCurve is chosen once per call and the particle loop is instantiated
// for it, so the constant, two-constant and polynomial paths compile to straight lane code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include "engine/particles/MinMaxCurve.h"
#include "engine/particles/PolynomialCurve.h"
#include "engine/particles/XorShift128.h"

enum ParticleCurveBody
{
    kParticleCurveConstant = 0,
    kParticleCurveTwoConstants = 1,
    kParticleCurvePolynomial = 2,
    kParticleCurveTwoPolynomials = 3,
    kParticleCurveKeyframes = 4,
};

// The first three draws of the particle random stream of seed + offset, each in [0, 1].
inline void ParticleRandomStream3(uint32_t seed, uint32_t offset, float& r1, float& r2, float& r3)
{
    XorShift128 g(seed + offset);
    r1 = g.GetFloat();
    r2 = g.GetFloat();
    r3 = g.GetFloat();
}

// One curve's values for a loop: scalars and the two-segment forms copied out.
struct ParticleCurveLanes
{
    const MinMaxCurve* curve = nullptr;
    float scalar = 0.0f;
    float minScalar = 0.0f;
    OptimizedPolynomialCurve hi;
    OptimizedPolynomialCurve lo;

    void Prepare(const MinMaxCurve& c)
    {
        curve = &c;
        scalar = c.scalar;
        minScalar = c.minScalar;
        DualOptimizedCurve d;
        if (c.GetDualOptimized(d))
        {
            hi = d.maxCurve;
            lo = d.minCurve;
        }
    }
};

// A curve's body by its own mode (stored modes outside the four act as their constant).
inline int ParticleCurveBodyOf(const MinMaxCurve& c)
{
    switch (c.GetMode())
    {
    case kMinMaxCurveTwoConstants: return kParticleCurveTwoConstants;
    case kMinMaxCurveCurve: return c.IsOptimized() ? kParticleCurvePolynomial : kParticleCurveKeyframes;
    case kMinMaxCurveTwoCurves: return c.IsOptimized() ? kParticleCurveTwoPolynomials : kParticleCurveKeyframes;
    default: return kParticleCurveConstant;
    }
}

// The body of a three-component vector, picked by the first component's mode; the polynomial
// bodies need all three optimised.
inline int ParticleCurveBodyOf3(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z)
{
    const int mode = x.GetMode();
    const bool optimized = x.IsOptimized() && y.IsOptimized() && z.IsOptimized();
    if (mode == kMinMaxCurveTwoConstants)
        return kParticleCurveTwoConstants;
    if (mode == kMinMaxCurveConstant)
        return kParticleCurveConstant;
    if (mode == kMinMaxCurveTwoCurves && optimized)
        return kParticleCurveTwoPolynomials;
    if (optimized)
        return kParticleCurvePolynomial;
    return kParticleCurveKeyframes;
}

// The body of a vector's closed form (its integrals), by the first component's mode: constants,
// two constants, the integrated fast forms when all three have them, else the keyframe fits.
inline int ParticleIntegralBodyOf3(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z)
{
    const int mode = x.GetMode();
    if (mode == kMinMaxCurveConstant)
        return kParticleCurveConstant;
    if (mode == kMinMaxCurveTwoConstants)
        return kParticleCurveTwoConstants;
    return x.IsOptimized() && y.IsOptimized() && z.IsOptimized() ? kParticleCurvePolynomial : kParticleCurveKeyframes;
}

inline float ParticlePolynomialLane(const OptimizedPolynomialCurve& c, float t)
{
    const bool second = t > c.timeValue;
    const float x = second ? t - c.timeValue : t;
    const float a = second ? c.segments[1][0] : c.segments[0][0];
    const float b = second ? c.segments[1][1] : c.segments[0][1];
    const float d = second ? c.segments[1][2] : c.segments[0][2];
    const float e = second ? c.segments[1][3] : c.segments[0][3];
    return ((a * x + b) * x + d) * x + e;
}

// One lane of body B. The keyframe body evaluates the curve by its own mode, so a component whose
// mode differs from the one that chose the body still gets a defined value.
template <int B>
inline float ParticleCurveLane(const ParticleCurveLanes& c, float t, float r)
{
    if constexpr (B == kParticleCurveConstant)
        return c.scalar;
    else if constexpr (B == kParticleCurveTwoConstants)
        return c.minScalar + r * (c.scalar - c.minScalar);
    else if constexpr (B == kParticleCurvePolynomial)
        return ParticlePolynomialLane(c.hi, t);
    else if constexpr (B == kParticleCurveTwoPolynomials)
    {
        const float lo = ParticlePolynomialLane(c.lo, t);
        const float hi = ParticlePolynomialLane(c.hi, t);
        return lo + r * (hi - lo);
    }
    else
        return c.curve->Evaluate(t, r);
}

// Calls f(std::integral_constant<int, body>()) once for the chosen body.
template <class F>
inline void DispatchParticleCurveBody(int body, F&& f)
{
    switch (body)
    {
    case kParticleCurveConstant: f(std::integral_constant<int, kParticleCurveConstant>()); break;
    case kParticleCurveTwoConstants: f(std::integral_constant<int, kParticleCurveTwoConstants>()); break;
    case kParticleCurvePolynomial: f(std::integral_constant<int, kParticleCurvePolynomial>()); break;
    case kParticleCurveTwoPolynomials: f(std::integral_constant<int, kParticleCurveTwoPolynomials>()); break;
    default: f(std::integral_constant<int, kParticleCurveKeyframes>()); break;
    }
}

// Walks [first, end) as whole blocks of four, f(std::integral_constant<size_t, 4>(), i), then
// the remaining particles one by one, f(std::integral_constant<size_t, 1>(), i).
template <class F>
inline void ForEachParticleBlock(size_t first, size_t end, F&& f)
{
    size_t i = first;
    for (; i + 4 <= end; i += 4)
        f(std::integral_constant<size_t, 4>(), i);
    for (; i < end; ++i)
        f(std::integral_constant<size_t, 1>(), i);
}

// The integral (level 1) or double integral (level 2) from 0 to t of one curve over normalised
// time, for the closed-form paths.
struct ParticleCurveIntegral
{
    int body = kParticleCurveConstant;
    bool twoCurves = false;
    int level = 1;
    float scalar = 0.0f;
    float minScalar = 0.0f;
    DualOptimizedCurve optimized;
    DualPolynomialCurve generic;

    // body: the vector's body (constant, two constants, polynomial or keyframes); a keyframe
    // body integrates a constant component as its constant.
    void Prepare(const MinMaxCurve& c, int vectorBody, int integrationLevel)
    {
        level = integrationLevel;
        scalar = c.scalar;
        minScalar = c.minScalar;
        twoCurves = c.GetMode() == kMinMaxCurveTwoCurves;
        body = vectorBody;
        if (body == kParticleCurveTwoPolynomials)
            body = kParticleCurvePolynomial;
        if (body == kParticleCurveKeyframes)
        {
            const int own = c.GetMode();
            if (own == kMinMaxCurveTwoConstants)
                body = kParticleCurveTwoConstants;
            else if (own != kMinMaxCurveCurve && own != kMinMaxCurveTwoCurves)
                body = kParticleCurveConstant;
        }
        if (body == kParticleCurvePolynomial && !c.GetDualOptimized(optimized))
            body = kParticleCurveKeyframes;
        if (body == kParticleCurvePolynomial)
            level == 1 ? optimized.Integrate() : optimized.DoubleIntegrate();
        else if (body == kParticleCurveKeyframes)
        {
            generic.Build(c);
            level == 1 ? generic.Integrate() : generic.DoubleIntegrate();
        }
    }
    float Evaluate(float t, float r) const
    {
        const float power = level == 1 ? t : t * t * 0.5f;
        switch (body)
        {
        case kParticleCurveConstant: return scalar * power;
        case kParticleCurveTwoConstants: return (minScalar + r * (scalar - minScalar)) * power;
        case kParticleCurvePolynomial:
        {
            const float hi = level == 1 ? optimized.maxCurve.EvaluateIntegrated(t)
                                        : optimized.maxCurve.EvaluateDoubleIntegrated(t);
            const float lo = level == 1 ? optimized.minCurve.EvaluateIntegrated(t)
                                        : optimized.minCurve.EvaluateDoubleIntegrated(t);
            return lo + r * (hi - lo);
        }
        default:
        {
            const float hi = level == 1 ? generic.maxCurve.EvaluateIntegrated(t) : generic.maxCurve.EvaluateDoubleIntegrated(t);
            const float lo = level == 1 ? generic.minCurve.EvaluateIntegrated(t) : generic.minCurve.EvaluateDoubleIntegrated(t);
            return lo + r * (hi - lo);
        }
        }
    }
};

// One value by a body known only at run time (curves of different modes in one loop).
inline float ParticleCurveValue(const ParticleCurveLanes& c, int body, float t, float r)
{
    switch (body)
    {
    case kParticleCurveConstant: return ParticleCurveLane<kParticleCurveConstant>(c, t, r);
    case kParticleCurveTwoConstants: return ParticleCurveLane<kParticleCurveTwoConstants>(c, t, r);
    case kParticleCurvePolynomial: return ParticleCurveLane<kParticleCurvePolynomial>(c, t, r);
    case kParticleCurveTwoPolynomials: return ParticleCurveLane<kParticleCurveTwoPolynomials>(c, t, r);
    default: return ParticleCurveLane<kParticleCurveKeyframes>(c, t, r);
    }
}
