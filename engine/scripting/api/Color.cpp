#include "engine/scripting/api/Color.h"
#include <cstddef>
#include "engine/core/math/ColorRGBA.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Color) == 16, "Color is 16 bytes");
static_assert(sizeof(Color) == sizeof(ColorRGBAf), "Color and ColorRGBAf share a layout");
static_assert(offsetof(Color, r) == offsetof(ColorRGBAf, r) && offsetof(Color, g) == offsetof(ColorRGBAf, g) &&
                  offsetof(Color, b) == offsetof(ColorRGBAf, b) && offsetof(Color, a) == offsetof(ColorRGBAf, a),
              "Color and ColorRGBAf share a layout");

Color Color::Add(Color x, Color y) { return Color(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
Color Color::Subtract(Color x, Color y) { return Color(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
Color Color::Multiply(Color x, Color y) { return Color(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
Color Color::MultiplyScalar(Color c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }
Color Color::MultiplyScalarFirst(float s, Color c) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }

Color Color::Lerp(Color x, Color y, float t)
{
    t = Mathf::Clamp01(t);
    return Color(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t);
}

Vector4 Color::ToVector4(Color c) { return Vector4(c.r, c.g, c.b, c.a); }
Color Color::FromVector4(const Vector4& v) { return Color(v.x, v.y, v.z, v.w); }
bool Color::Equal(Color x, Color y) { return Vector4::Equal(ToVector4(x), ToVector4(y)); }
bool Color::NotEqual(Color x, Color y) { return !Equal(x, y); }

float Color::get_Item(int32_t index) const
{
    switch (index)
    {
    case 0: return r;
    case 1: return g;
    case 2: return b;
    case 3: return a;
    default: RaiseIndexOutOfRange("Invalid Color index!");
    }
}

void Color::set_Item(int32_t index, float value)
{
    switch (index)
    {
    case 0: r = value; break;
    case 1: g = value; break;
    case 2: b = value; break;
    case 3: a = value; break;
    default: RaiseIndexOutOfRange("Invalid Color index!");
    }
}

float Color::get_grayscale() const { return (0.299f * r + 0.587f * g) + 0.114f * b; }

Color Color::get_linear() const
{
    return Color(Mathf::GammaToLinearSpace(r), Mathf::GammaToLinearSpace(g), Mathf::GammaToLinearSpace(b), a);
}

Color Color::get_gamma() const
{
    return Color(Mathf::LinearToGammaSpace(r), Mathf::LinearToGammaSpace(g), Mathf::LinearToGammaSpace(b), a);
}

float Color::get_maxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }

Color Color::get_red() { return Color(1, 0, 0, 1); }
Color Color::get_green() { return Color(0, 1, 0, 1); }
Color Color::get_white() { return Color(1, 1, 1, 1); }
Color Color::get_black() { return Color(0, 0, 0, 1); }
Color Color::get_yellow() { return Color(1, 0.92156863f, 0.015686275f, 1); }
Color Color::get_cyan() { return Color(0, 1, 1, 1); }
Color Color::get_gray() { return Color(0.5f, 0.5f, 0.5f, 1); }
Color Color::get_grey() { return Color(0.5f, 0.5f, 0.5f, 1); }
Color Color::get_clear() { return Color(0, 0, 0, 0); }

managed::Ref<managed::String> Color::ToString() const
{
    return FormatFloats(u"RGBA({0:F3}, {1:F3}, {2:F3}, {3:F3})", &r, 4);
}

int32_t Color::GetHashCode() const { return ToVector4(*this).GetHashCode(); }

bool Color::Equals(const managed::Object* other) const
{
    const Color* o = static_cast<const Color*>(BoxedValueOf(other, managed::ClassOf<Color>()));
    return o != nullptr && SingleEquals(r, o->r) && SingleEquals(g, o->g) && SingleEquals(b, o->b) &&
           SingleEquals(a, o->a);
}

namespace color_detail
{
managed::Ref<managed::String> ToStringOf(const Color* self) { return self->ToString(); }
int32_t HashOf(const Color* self) { return self->GetHashCode(); }
bool EqualsOf(const Color* self, managed::Object* other) { return self->Equals(other); }
float GetItem(const Color* self, int32_t i) { return self->get_Item(i); }
void SetItem(Color* self, int32_t i, float v) { self->set_Item(i, v); }
float Grayscale(const Color* self) { return self->get_grayscale(); }
Color Linear(const Color* self) { return self->get_linear(); }
Color Gamma(const Color* self) { return self->get_gamma(); }
float MaxComponent(const Color* self) { return self->get_maxColorComponent(); }
Vector4 ToVector4(Color c) { return Color::ToVector4(c); }
Color FromVector4(Vector4 v) { return Color::FromVector4(v); }
} // namespace color_detail

void RegisterColor(managed::Image& image)
{
    namespace d = color_detail;
    managed::ClassBuilder<Color>(image, "QuarnEngine", "Color")
        .Field("r", &Color::r)
        .Field("g", &Color::g)
        .Field("b", &Color::b)
        .Field("a", &Color::a)
        .Constructor<float, float, float, float>()
        .Constructor<float, float, float>()
        .SelfMethod("get_Item", &d::GetItem)
        .SelfMethod("set_Item", &d::SetItem)
        .SelfMethod("get_grayscale", &d::Grayscale)
        .SelfMethod("get_linear", &d::Linear)
        .SelfMethod("get_gamma", &d::Gamma)
        .SelfMethod("get_maxColorComponent", &d::MaxComponent)
        .SelfMethod("ToString", &d::ToStringOf)
        .SelfMethod("GetHashCode", &d::HashOf)
        .SelfMethod("Equals", &d::EqualsOf)
        .Method("op_Addition", &Color::Add)
        .Method("op_Subtraction", &Color::Subtract)
        .Method("op_Multiply", &Color::Multiply)
        .Method("op_Multiply", &Color::MultiplyScalar)
        .Method("op_Multiply", &Color::MultiplyScalarFirst)
        .Method("Lerp", &Color::Lerp)
        .Method("op_Equality", &Color::Equal)
        .Method("op_Inequality", &Color::NotEqual)
        .Method("op_Implicit", &d::ToVector4)
        .Method("op_Implicit", &d::FromVector4)
        .Method("get_red", &Color::get_red)
        .Method("get_green", &Color::get_green)
        .Method("get_white", &Color::get_white)
        .Method("get_black", &Color::get_black)
        .Method("get_yellow", &Color::get_yellow)
        .Method("get_cyan", &Color::get_cyan)
        .Method("get_gray", &Color::get_gray)
        .Method("get_grey", &Color::get_grey)
        .Method("get_clear", &Color::get_clear);
}
} // namespace QuarnEngine
