#pragma once
// QuarnEngine.Mathf: the single-precision math helpers of the scripting API, with their exact
// rounding, clamp orders and tolerances. FloatLimits holds the float limits Mathf.Epsilon is
// taken from.
#include <cstdint>

namespace managed
{
class Array;
class Image;
} // namespace managed

namespace QuarnEngine
{
struct FloatLimits
{
    static volatile float smallestNormal;
    static volatile float smallestDenormal;
    static volatile uint8_t flushToZero;
    // The class initialiser; runs once, before the first read.
    static void EnsureInitialized();
};

struct Mathf
{
    // 2^-126 here, since FloatLimits' flush-to-zero flag is set; valid after EnsureInitialized.
    static volatile float Epsilon;
    static void EnsureInitialized();
    static float GetEpsilon();

    static float Sin(float x);
    static float Cos(float x);
    static float Asin(float x);
    static float Acos(float x);
    static float Atan2(float y, float x);
    static float Pow(float base, float power);
    static float Log(float value, float newBase);
    static float Sqrt(float x);
    static float Abs(float x);
    static int32_t AbsInt(int32_t x);
    static float Min(float a, float b);
    static int32_t MinInt(int32_t a, int32_t b);
    static float Max(float a, float b);
    static int32_t MaxInt(int32_t a, int32_t b);
    static float MaxOfArray(const managed::Array* values);
    static float MaxOfValues(const float* values, int32_t count);
    static float Ceil(float x);
    static float Floor(float x);
    static int32_t CeilToInt(float x);
    static int32_t FloorToInt(float x);
    static float Round(float x);
    static int32_t RoundToInt(float x);
    static float Sign(float x);
    static float Clamp(float value, float min, float max);
    static int32_t ClampInt(int32_t value, int32_t min, int32_t max);
    static float Clamp01(float value);
    static float Lerp(float a, float b, float t);
    static float InverseLerp(float a, float b, float value);
    static float Repeat(float t, float length);
    static bool Approximately(float a, float b);
    static float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                            float deltaTime);
    // Internal calls of the native colour-space conversions.
    static float GammaToLinearSpace(float value);
    static float LinearToGammaSpace(float value);
    // The engine's 2D gradient noise rescaled to roughly [0, 1]: (n + 0.69) / 1.483.
    static float PerlinNoise(float x, float y);

    // Double to int as the conversions here need it: truncation, saturating, NaN gives 0.
    static int32_t SaturatingToInt(double value);
    // Mathf.Round's rounding in double precision (halves to even).
    static double RoundHalfEven(double value);
};

// Improved gradient noise in the plane z = 0 on |x|, |y|: 0 at whole numbers.
float ImprovedPerlinNoise2D(float x, float y);

void RegisterMathf(managed::Image& image);
} // namespace QuarnEngine
