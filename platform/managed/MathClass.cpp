// System.Math: the C library's functions under the core library's names, with its rounding
// and error rules.
#include "platform/managed/MathClass.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace math_class_detail
{
[[noreturn]] void RaiseNegateMin()
{
    RaiseCorlibException("System", "OverflowException", "ArithmeticException",
                         "Negating the minimum value of a twos complement number is invalid.");
}

const double kPowersOf10[16] = {1E0, 1E1, 1E2, 1E3, 1E4, 1E5, 1E6, 1E7, 1E8, 1E9, 1E10, 1E11, 1E12, 1E13, 1E14, 1E15};

double AwayFromZero(double value)
{
    double whole;
    double fraction = std::modf(value, &whole);
    if (std::fabs(fraction) >= 0.5)
        whole += fraction < 0 ? -1.0 : 1.0;
    return whole;
}

void CheckMode(int32_t mode)
{
    if (mode != 0 && mode != 1)
    {
        char message[96];
        std::snprintf(message, sizeof(message), "The value '%d' is not valid for this usage of the type MidpointRounding.",
                      int(mode));
        RaiseArgument(message, "mode");
    }
}

template <typename T>
T AbsOf(T value)
{
    if (value == std::numeric_limits<T>::min())
        RaiseNegateMin();
    return value < 0 ? T(-value) : value;
}

template <typename T>
int32_t SignOf(T value)
{
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}

template <typename T>
T MaxOf(T a, T b)
{
    return a > b ? a : b;
}
template <typename T>
T MinOf(T a, T b)
{
    return a < b ? a : b;
}

double Sqrt(double v) { return std::sqrt(v); }
double Pow(double x, double y) { return std::pow(x, y); }
double Exp(double v) { return std::exp(v); }
double Ln(double v) { return std::log(v); }
double Log10(double v) { return std::log10(v); }
double Sin(double v) { return std::sin(v); }
double Cos(double v) { return std::cos(v); }
double Tan(double v) { return std::tan(v); }
double Asin(double v) { return std::asin(v); }
double Acos(double v) { return std::acos(v); }
double Atan(double v) { return std::atan(v); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Sinh(double v) { return std::sinh(v); }
double Cosh(double v) { return std::cosh(v); }
double Tanh(double v) { return std::tanh(v); }
double Floor(double v) { return std::floor(v); }
double Ceiling(double v) { return std::ceil(v); }
double Truncate(double v) { return std::trunc(v); }
double AbsDouble(double v) { return std::fabs(v); }
float AbsSingle(float v) { return std::fabs(v); }
int64_t BigMul(int32_t a, int32_t b) { return int64_t(a) * int64_t(b); }
double s_PI = MathClass::PI;
double s_E = MathClass::E;
} // namespace math_class_detail

double MathClass::Round(double value)
{
    // The current rounding mode is round-to-nearest-even throughout the process.
    return std::nearbyint(value);
}

double MathClass::RoundDigits(double value, int32_t digits)
{
    return RoundDigitsMode(value, digits, 0);
}

double MathClass::RoundMode(double value, int32_t mode)
{
    math_class_detail::CheckMode(mode);
    return mode == 0 ? Round(value) : math_class_detail::AwayFromZero(value);
}

double MathClass::RoundDigitsMode(double value, int32_t digits, int32_t mode)
{
    if (digits < 0 || digits > 15)
        RaiseArgumentOutOfRange("digits", "Rounding digits must be between 0 and 15, inclusive.");
    math_class_detail::CheckMode(mode);
    if (std::fabs(value) < 1e16)
    {
        double power = math_class_detail::kPowersOf10[digits];
        value *= power;
        value = mode == 0 ? Round(value) : math_class_detail::AwayFromZero(value);
        value /= power;
    }
    return value;
}

int32_t MathClass::AbsInt32(int32_t value)
{
    return math_class_detail::AbsOf(value);
}
int64_t MathClass::AbsInt64(int64_t value)
{
    return math_class_detail::AbsOf(value);
}
int16_t MathClass::AbsInt16(int16_t value)
{
    return math_class_detail::AbsOf(value);
}
int8_t MathClass::AbsSByte(int8_t value)
{
    return math_class_detail::AbsOf(value);
}

int32_t MathClass::SignDouble(double value)
{
    if (std::isnan(value))
        RaiseCorlibException("System", "ArithmeticException", "SystemException",
                             "Function does not accept floating point Not-a-Number values.");
    return math_class_detail::SignOf(value);
}

int32_t MathClass::SignSingle(float value)
{
    return SignDouble(double(value));
}

// NaN wins, as the core library's Max and Min answer.
double MathClass::Max(double a, double b)
{
    if (std::isnan(a))
        return a;
    return a > b ? a : b;
}
double MathClass::Min(double a, double b)
{
    if (std::isnan(a))
        return a;
    return a < b ? a : b;
}
float MathClass::MaxSingle(float a, float b)
{
    if (std::isnan(a))
        return a;
    return a > b ? a : b;
}
float MathClass::MinSingle(float a, float b)
{
    if (std::isnan(a))
        return a;
    return a < b ? a : b;
}

double MathClass::Log(double value, double newBase)
{
    if (std::isnan(value))
        return value;
    if (std::isnan(newBase))
        return newBase;
    if (newBase == 1)
        return std::nan("");
    if (value != 1 && (newBase == 0 || std::isinf(newBase)))
        return std::nan("");
    return std::log(value) / std::log(newBase);
}

double MathClass::IEEERemainder(double x, double y)
{
    return std::remainder(x, y);
}

int32_t MathClass::DivRem(int32_t a, int32_t b, int32_t& remainder)
{
    if (b == 0)
        RaiseCorlibException("System", "DivideByZeroException", "ArithmeticException", "Attempted to divide by zero.");
    if (a == INT32_MIN && b == -1)
        RaiseCorlibException("System", "OverflowException", "ArithmeticException",
                             "Arithmetic operation resulted in an overflow.");
    remainder = a % b;
    return a / b;
}

void RegisterMath(Image& image)
{
    using namespace math_class_detail;
    Class* c = CreateClass(&image, "System", "Math");
    c->parent = Corlib().object;
    c->flags = kClassAbstract | kClassSealed;
    CreateField(c, "PI", Corlib().doubleType, 0, kFieldPublic | kFieldStatic | kFieldLiteral)->staticAddress = &s_PI;
    CreateField(c, "E", Corlib().doubleType, 0, kFieldPublic | kFieldStatic | kFieldLiteral)->staticAddress = &s_E;
    AddMethod(c, "Round", &MathClass::Round);
    AddMethod(c, "Round", &MathClass::RoundDigits);
    AddMethod(c, "Round", &MathClass::RoundMode);
    AddMethod(c, "Round", &MathClass::RoundDigitsMode);
    AddMethod(c, "Abs", &MathClass::AbsInt32);
    AddMethod(c, "Abs", &MathClass::AbsInt64);
    AddMethod(c, "Abs", &MathClass::AbsInt16);
    AddMethod(c, "Abs", &MathClass::AbsSByte);
    AddMethod(c, "Abs", &AbsDouble);
    AddMethod(c, "Abs", &AbsSingle);
    AddMethod(c, "Sign", &MathClass::SignDouble);
    AddMethod(c, "Sign", &MathClass::SignSingle);
    AddMethod(c, "Sign", &SignOf<int32_t>);
    AddMethod(c, "Sign", &SignOf<int64_t>);
    AddMethod(c, "Max", &MathClass::Max);
    AddMethod(c, "Max", &MathClass::MaxSingle);
    AddMethod(c, "Max", &MaxOf<int32_t>);
    AddMethod(c, "Max", &MaxOf<int64_t>);
    AddMethod(c, "Max", &MaxOf<uint32_t>);
    AddMethod(c, "Max", &MaxOf<uint64_t>);
    AddMethod(c, "Max", &MaxOf<uint8_t>);
    AddMethod(c, "Max", &MaxOf<int16_t>);
    AddMethod(c, "Min", &MathClass::Min);
    AddMethod(c, "Min", &MathClass::MinSingle);
    AddMethod(c, "Min", &MinOf<int32_t>);
    AddMethod(c, "Min", &MinOf<int64_t>);
    AddMethod(c, "Min", &MinOf<uint32_t>);
    AddMethod(c, "Min", &MinOf<uint64_t>);
    AddMethod(c, "Min", &MinOf<uint8_t>);
    AddMethod(c, "Min", &MinOf<int16_t>);
    AddMethod(c, "Sqrt", &Sqrt);
    AddMethod(c, "Pow", &Pow);
    AddMethod(c, "Exp", &Exp);
    AddMethod(c, "Log", &Ln);
    AddMethod(c, "Log", &MathClass::Log);
    AddMethod(c, "Log10", &Log10);
    AddMethod(c, "Sin", &Sin);
    AddMethod(c, "Cos", &Cos);
    AddMethod(c, "Tan", &Tan);
    AddMethod(c, "Asin", &Asin);
    AddMethod(c, "Acos", &Acos);
    AddMethod(c, "Atan", &Atan);
    AddMethod(c, "Atan2", &Atan2);
    AddMethod(c, "Sinh", &Sinh);
    AddMethod(c, "Cosh", &Cosh);
    AddMethod(c, "Tanh", &Tanh);
    AddMethod(c, "Floor", &Floor);
    AddMethod(c, "Ceiling", &Ceiling);
    AddMethod(c, "Truncate", &Truncate);
    AddMethod(c, "IEEERemainder", &MathClass::IEEERemainder);
    AddMethod(c, "BigMul", &BigMul);
    AddMethod(c, "DivRem", &MathClass::DivRem);
}
} // namespace managed
