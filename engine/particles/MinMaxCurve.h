#pragma once
// The value curves of particle settings. A MinMaxCurve gives a number for a particle from its
// normalized age or speed t and a per-particle random r: a constant, a curve times a scalar, a
// random blend of two curves or of two constants. Curves of at most three keys spanning 0..1 also
// keep a two-segment cubic form (OptimizedPolynomialCurve) so that the common case costs two
// polynomials and no key search. A MinMaxGradient gives an 8-bit colour the same way.
#include <cstdint>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/ColorRGBA.h"

class Gradient;
struct BakedGradient;

enum MinMaxCurveMode
{
    kMinMaxCurveConstant = 0,
    kMinMaxCurveCurve = 1,
    kMinMaxCurveTwoCurves = 2,
    kMinMaxCurveTwoConstants = 3,
};

enum MinMaxGradientMode
{
    kMinMaxGradientColor = 0,
    kMinMaxGradientGradient = 1,
    kMinMaxGradientTwoColors = 2,
    kMinMaxGradientTwoGradients = 3,
    kMinMaxGradientRandomColor = 4,
};

// Cubic coefficients {a, b, c, d} of one segment over its local x: ((a*x + b)*x + c)*x + d.
void HermiteSegmentCoefficients(const Keyframe& k0, const Keyframe& k1, float out[4]);

// Two cubic segments split at timeValue, already multiplied by the owner's scalar.
struct OptimizedPolynomialCurve
{
    float segments[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    float timeValue = 1.0f;
    float integralAtSplit = 0.0f;

    // False (nothing written) for four or more keys, or ends that miss 0 or 1.
    bool Build(const AnimationCurve& curve, float scale);
    float Evaluate(float t) const;

    // In-place integration and double integration of a copy; the matching evaluators read it.
    void Integrate();
    void DoubleIntegrate();
    float EvaluateIntegrated(float t) const;
    float EvaluateDoubleIntegrated(float t) const;
    // Over an integrated copy: widens {min, max} (started at {0, 0}) over t in 0..1.
    void FindMinMaxIntegrated(float& outMin, float& outMax) const;
};

// {max form, min form}: the min form is a copy of the max form outside TwoCurves.
struct DualOptimizedCurve
{
    OptimizedPolynomialCurve maxCurve;
    OptimizedPolynomialCurve minCurve;
    void Integrate();
    void DoubleIntegrate();
    // Over a double-integrated copy: 20 samples of each form, union with {0, 0}.
    void FindMinMaxDoubleIntegrated(float& outMin, float& outMax) const;
};

struct MinMaxCurveSlot
{
    AnimationCurve curve;
    OptimizedPolynomialCurve optimized;
    MinMaxCurveSlot();
};

class MinMaxCurve
{
public:
    MinMaxCurve();
    ~MinMaxCurve();
    MinMaxCurve(const MinMaxCurve& other);
    MinMaxCurve& operator=(const MinMaxCurve& other);

    // Mode and both scalars; existing slots flattened; the ramp in the curve modes.
    void Set(int mode, float value);
    int GetMode() const { return minMaxState; }
    void SetMode(int mode) { minMaxState = uint16_t(mode); }
    bool IsOptimized() const { return (m_Flags & 1u) != 0; }
    // Rebuilds the fast forms and stores the result in the optimized bit.
    void RefreshOptimized();
    bool BuildOptimizedCurves();

    // The slot's curve, created on first use with the flat curve of scalar (max) / minScalar (min).
    AnimationCurve& GetMaxCurve();
    AnimationCurve& GetMinCurve();
    const MinMaxCurveSlot* GetMaxSlot() const { return maxCurve; }
    const MinMaxCurveSlot* GetMinSlot() const { return minCurve; }

    float Evaluate(float t, float r) const;
    void Evaluate4(const float t[4], const float r[4], float out[4]) const;
    // The fast forms copied out; false when the optimized bit is clear.
    bool GetDualOptimized(DualOptimizedCurve& out) const;

    // Range of the integral (and double integral) from 0 to t over t in 0..1.
    static void FindMinMaxIntegrated(const MinMaxCurve& curve, float& outMin, float& outMax);
    static void FindMinMaxDoubleIntegrated(const MinMaxCurve& curve, float& outMin, float& outMax);

    static const char* GetTypeString() { return "MinMaxCurve"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    uint16_t minMaxState = kMinMaxCurveConstant;
    uint8_t m_Flags = 0;
    float minScalar = 1.0f;
    float scalar = 1.0f;

private:
    MinMaxCurveSlot* EnsureSlot(MinMaxCurveSlot*& slot, float flatOf);
    void FreeSlots();
    MinMaxCurveSlot* minCurve = nullptr;
    MinMaxCurveSlot* maxCurve = nullptr;
};

class MinMaxGradient
{
public:
    MinMaxGradient();
    ~MinMaxGradient();
    MinMaxGradient(const MinMaxGradient& other);
    MinMaxGradient& operator=(const MinMaxGradient& other);

    void Reset(int mode);
    void SetMode(int mode);
    int GetMode() const { return minMaxState; }
    Gradient& GetMaxGradient();
    Gradient& GetMinGradient();
    const Gradient* GetMaxGradientIfAny() const { return maxGradient; }
    const Gradient* GetMinGradientIfAny() const { return minGradient; }

    // Bakes the gradients the mode uses into tables[0] (max) and tables[1] (min).
    void BakeKeyTables(BakedGradient tables[2]) const;
    // Four colours for four times and random numbers; each gradient by its own mode.
    void Evaluate4(const float t[4], const float r[4], ColorRGBA32 out[4]) const;

    static const char* GetTypeString() { return "MinMaxGradient"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    ColorRGBAf minColor{1, 1, 1, 1};
    ColorRGBAf maxColor{1, 1, 1, 1};
    uint16_t minMaxState = kMinMaxGradientColor;

private:
    Gradient* EnsureGradient(Gradient*& slot);
    Gradient* minGradient = nullptr;
    Gradient* maxGradient = nullptr;
};

// The 8-bit blend of two colours by f in 0..255: lo + floor(((hi - lo) * f + 128) / 256).
ColorRGBA32 BlendColor32(const ColorRGBA32& lo, const ColorRGBA32& hi, int f);
