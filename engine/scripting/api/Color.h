#pragma once
// QuarnEngine.Color: the floating-point RGBA colour of the scripting API (channels not
// clamped). Same layout as the native ColorRGBAf.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Vector4;

struct Color
{
    float r;
    float g;
    float b;
    float a;

    Color() = default;
    constexpr Color(float inR, float inG, float inB, float inA) : r(inR), g(inG), b(inB), a(inA) {}
    constexpr Color(float inR, float inG, float inB) : r(inR), g(inG), b(inB), a(1.0f) {}

    static Color Add(Color x, Color y);
    static Color Subtract(Color x, Color y);
    static Color Multiply(Color x, Color y);
    static Color MultiplyScalar(Color c, float s);
    static Color MultiplyScalarFirst(float s, Color c);
    static Color Lerp(Color x, Color y, float t);
    static bool Equal(Color x, Color y);
    static bool NotEqual(Color x, Color y);
    static Vector4 ToVector4(Color c);
    static Color FromVector4(const Vector4& v);

    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);
    float get_grayscale() const;
    Color get_linear() const;
    Color get_gamma() const;
    float get_maxColorComponent() const;

    static Color get_red();
    static Color get_green();
    static Color get_white();
    static Color get_black();
    static Color get_yellow();
    static Color get_cyan();
    static Color get_gray();
    static Color get_grey();
    static Color get_clear();

    managed::Ref<managed::String> ToString() const;
    int32_t GetHashCode() const;
    bool Equals(const managed::Object* other) const;
};

void RegisterColor(managed::Image& image);
} // namespace QuarnEngine
