#pragma once
// System.Math: the core library's static math members. Round without a mode rounds half to
// even; Abs of the most negative integer and Sign of NaN raise as the core library does.
#include <cstdint>

namespace managed
{
class Image;

struct MathClass
{
    static constexpr double PI = 3.14159265358979323846;
    static constexpr double E = 2.7182818284590452354;

    // MidpointRounding: ToEven 0, AwayFromZero 1.
    static double Round(double value);
    static double RoundDigits(double value, int32_t digits);
    static double RoundMode(double value, int32_t mode);
    static double RoundDigitsMode(double value, int32_t digits, int32_t mode);
    static int32_t AbsInt32(int32_t value);
    static int64_t AbsInt64(int64_t value);
    static int16_t AbsInt16(int16_t value);
    static int8_t AbsSByte(int8_t value);
    static int32_t SignDouble(double value);
    static int32_t SignSingle(float value);
    static double Max(double a, double b);
    static double Min(double a, double b);
    static float MaxSingle(float a, float b);
    static float MinSingle(float a, float b);
    static double Log(double value, double newBase);
    static double IEEERemainder(double x, double y);
    static int32_t DivRem(int32_t a, int32_t b, int32_t& remainder);
};

void RegisterMath(Image& image);
} // namespace managed
