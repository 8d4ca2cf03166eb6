#include "engine/scripting/api/Mathf.h"
#include <atomic>
#include <cmath>
#include <cstring>
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/MathClass.h"

namespace QuarnEngine
{
volatile float FloatLimits::smallestNormal = 0;
volatile float FloatLimits::smallestDenormal = 0;
volatile uint8_t FloatLimits::flushToZero = 0;
volatile float Mathf::Epsilon = 0;

void FloatLimits::EnsureInitialized()
{
    // The one-time initialiser's guard publishes these to every thread that comes through here
    // (the managed image's fields are registered after it), so the writes need no order of their own.
    static const bool done = [] {
        smallestNormal = 1.17549435e-38f;
        smallestDenormal = 1.4e-45f;
        flushToZero = 1;
        return true;
    }();
    (void)done;
}

void Mathf::EnsureInitialized()
{
    static const bool done = [] {
        FloatLimits::EnsureInitialized();
        float e = FloatLimits::flushToZero != 0 ? FloatLimits::smallestNormal : FloatLimits::smallestDenormal;
        Epsilon = e;
        return true;
    }();
    (void)done;
}

float Mathf::GetEpsilon()
{
    EnsureInitialized();
    return Epsilon;
}

float Mathf::Sin(float x) { return float(std::sin(double(x))); }
float Mathf::Cos(float x) { return float(std::cos(double(x))); }
float Mathf::Asin(float x) { return float(std::asin(double(x))); }
float Mathf::Acos(float x) { return float(std::acos(double(x))); }
float Mathf::Atan2(float y, float x) { return float(std::atan2(double(y), double(x))); }
float Mathf::Pow(float base, float power) { return float(std::pow(double(base), double(power))); }
float Mathf::Log(float value, float newBase) { return float(managed::MathClass::Log(double(value), double(newBase))); }
float Mathf::Sqrt(float x) { return std::sqrt(x); }

float Mathf::Abs(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, 4);
    return x;
}

int32_t Mathf::AbsInt(int32_t x)
{
    // Negation in unsigned arithmetic: the most negative int wraps to itself.
    return x < 0 ? int32_t(0u - uint32_t(x)) : x;
}

float Mathf::Min(float a, float b) { return a < b ? a : b; }
int32_t Mathf::MinInt(int32_t a, int32_t b) { return a >= b ? b : a; }
float Mathf::Max(float a, float b) { return a > b ? a : b; }
int32_t Mathf::MaxInt(int32_t a, int32_t b) { return a <= b ? b : a; }

float Mathf::MaxOfValues(const float* values, int32_t count)
{
    if (count <= 0)
        return 0;
    float m = values[0];
    for (int32_t i = 1; i < count; ++i)
        if (values[i] > m)
            m = values[i];
    return m;
}

float Mathf::MaxOfArray(const managed::Array* values)
{
    if (values == nullptr)
        managed::ThrowNullReference();
    return MaxOfValues(static_cast<const float*>(values->GetData()), int32_t(values->GetLength()));
}

float Mathf::Ceil(float x) { return float(std::ceil(double(x))); }
float Mathf::Floor(float x) { return float(std::floor(double(x))); }

int32_t Mathf::SaturatingToInt(double value)
{
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

int32_t Mathf::CeilToInt(float x) { return SaturatingToInt(std::ceil(double(x))); }
int32_t Mathf::FloorToInt(float x) { return SaturatingToInt(std::floor(double(x))); }

double Mathf::RoundHalfEven(double x)
{
    double i;
    double f = std::modf(x, &i);
    if (x >= 0)
    {
        if (f == 0.5)
            return std::fmod(i, 2.0) != 0 ? i + 1 : i;
        return std::floor(x + 0.5);
    }
    if (f == -0.5)
        return std::fmod(i, 2.0) != 0 ? i - 1 : i;
    return std::ceil(x - 0.5);
}

float Mathf::Round(float x) { return float(RoundHalfEven(double(x))); }
int32_t Mathf::RoundToInt(float x) { return SaturatingToInt(RoundHalfEven(double(x))); }

float Mathf::Sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

float Mathf::Clamp(float value, float min, float max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

int32_t Mathf::ClampInt(int32_t value, int32_t min, int32_t max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

float Mathf::Clamp01(float value)
{
    if (value < 0.0f)
        return 0.0f;
    // The smaller of value and 1, written so that NaN stays NaN.
    return value > 1.0f ? 1.0f : value;
}

float Mathf::Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

float Mathf::InverseLerp(float a, float b, float value)
{
    if (a == b)
        return 0.0f;
    return Clamp01((value - a) / (b - a));
}

float Mathf::Repeat(float t, float length)
{
    float r = t - Floor(t / length) * length;
    if (r < 0.0f)
        return 0.0f;
    if (r > length)
        return length;
    return r;
}

bool Mathf::Approximately(float a, float b)
{
    float absA = Abs(a), absB = Abs(b);
    float larger = absA > absB ? absA : absB;
    float relative = 1e-6f * larger;
    float floor = GetEpsilon() * 8.0f;
    float tolerance = relative > floor ? relative : floor;
    return Abs(b - a) < tolerance;
}

float Mathf::SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                        float deltaTime)
{
    if (deltaTime == 0.0f)
    {
        // No time passes (a paused game): the value stays and so does its velocity, except on the
        // target, where a step lands with velocity 0 (the division below would be 0 / 0 there).
        if (current == target)
            velocity = 0.0f;
        return current;
    }
    smoothTime = Max(smoothTime, 0.0001f);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float decay = 1.0f / ((x + 1.0f) + x * (x * 0.48f) + x * (x * (x * 0.235f)));
    float change = current - target;
    float maxChange = smoothTime * maxSpeed;
    if (change > maxChange)
        change = maxChange;
    if (change < -maxChange)
        change = -maxChange;
    float temp = (omega * change + velocity) * deltaTime;
    float output = (current - change) + decay * (change + temp);
    bool up = target - current > 0.0f;
    bool past = output > target;
    if (up == past)
    {
        output = target;
        velocity = (target - target) / deltaTime;
    }
    else
        velocity = decay * (velocity - omega * temp);
    return output;
}

float Mathf::GammaToLinearSpace(float value)
{
    static managed::InternalCall<float (*)(float)> call("QuarnEngine.Mathf::GammaToLinearSpace(System.Single)");
    return call(value);
}

float Mathf::LinearToGammaSpace(float value)
{
    static managed::InternalCall<float (*)(float)> call("QuarnEngine.Mathf::LinearToGammaSpace(System.Single)");
    return call(value);
}

namespace mathf_detail
{
float SmoothDampBinding(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                        float deltaTime)
{
    return Mathf::SmoothDamp(current, target, velocity, smoothTime, maxSpeed, deltaTime);
}
} // namespace mathf_detail

void RegisterMathf(managed::Image& image)
{
    Mathf::EnsureInitialized();
    managed::Class* limits = MakeStaticClass(image, "QuarnEngine", "FloatLimits");
    AddStaticField<float>(limits, "SmallestNormal", const_cast<float*>(&FloatLimits::smallestNormal));
    AddStaticField<float>(limits, "SmallestDenormal", const_cast<float*>(&FloatLimits::smallestDenormal));
    AddStaticField<uint8_t>(limits, "FlushToZero", const_cast<uint8_t*>(&FloatLimits::flushToZero));
    managed::Class* c = MakeStaticClass(image, "QuarnEngine", "Mathf");
    AddStaticField<float>(c, "Epsilon", const_cast<float*>(&Mathf::Epsilon));
    using managed::AddMethod;
    AddMethod(c, "Sin", &Mathf::Sin);
    AddMethod(c, "Cos", &Mathf::Cos);
    AddMethod(c, "Asin", &Mathf::Asin);
    AddMethod(c, "Acos", &Mathf::Acos);
    AddMethod(c, "Atan2", &Mathf::Atan2);
    AddMethod(c, "Pow", &Mathf::Pow);
    AddMethod(c, "Log", &Mathf::Log);
    AddMethod(c, "Sqrt", &Mathf::Sqrt);
    AddMethod(c, "Abs", &Mathf::Abs);
    AddMethod(c, "Abs", &Mathf::AbsInt);
    AddMethod(c, "Min", &Mathf::Min);
    AddMethod(c, "Min", &Mathf::MinInt);
    AddMethod(c, "Max", &Mathf::Max);
    AddMethod(c, "Max", &Mathf::MaxInt);
    AddMethod(c, "Max", &Mathf::MaxOfArray);
    AddMethod(c, "Ceil", &Mathf::Ceil);
    AddMethod(c, "Floor", &Mathf::Floor);
    AddMethod(c, "CeilToInt", &Mathf::CeilToInt);
    AddMethod(c, "FloorToInt", &Mathf::FloorToInt);
    AddMethod(c, "Round", &Mathf::Round);
    AddMethod(c, "RoundToInt", &Mathf::RoundToInt);
    AddMethod(c, "Sign", &Mathf::Sign);
    AddMethod(c, "Clamp", &Mathf::Clamp);
    AddMethod(c, "Clamp", &Mathf::ClampInt);
    AddMethod(c, "Clamp01", &Mathf::Clamp01);
    AddMethod(c, "Lerp", &Mathf::Lerp);
    AddMethod(c, "InverseLerp", &Mathf::InverseLerp);
    AddMethod(c, "Repeat", &Mathf::Repeat);
    AddMethod(c, "Approximately", &Mathf::Approximately);
    AddMethod(c, "SmoothDamp", &mathf_detail::SmoothDampBinding);
    AddMethod(c, "GammaToLinearSpace", &Mathf::GammaToLinearSpace);
    AddMethod(c, "LinearToGammaSpace", &Mathf::LinearToGammaSpace);
}
} // namespace QuarnEngine
