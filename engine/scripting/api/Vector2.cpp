#include "engine/scripting/api/Vector2.h"
#include <cmath>
#include <cstddef>
#include <limits>
#include "engine/core/math/Vector2f.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
// Native code reinterprets between the managed value and the engine's own vector.
static_assert(sizeof(Vector2) == 8, "Vector2 is 8 bytes");
static_assert(sizeof(Vector2) == sizeof(Vector2f), "Vector2 and Vector2f share a layout");
static_assert(offsetof(Vector2, x) == offsetof(Vector2f, x) && offsetof(Vector2, y) == offsetof(Vector2f, y),
              "Vector2 and Vector2f share a layout");

const Vector2* Vector2::StaticValues()
{
    static const float inf = std::numeric_limits<float>::infinity();
    static const Vector2 table[8] = {{0, 0}, {1, 1}, {0, 1}, {0, -1}, {-1, 0}, {1, 0}, {inf, inf}, {-inf, -inf}};
    return table;
}

Vector2 Vector2::get_zero() { return StaticValues()[0]; }
Vector2 Vector2::get_one() { return StaticValues()[1]; }
Vector2 Vector2::get_up() { return StaticValues()[2]; }
Vector2 Vector2::get_down() { return StaticValues()[3]; }
Vector2 Vector2::get_left() { return StaticValues()[4]; }
Vector2 Vector2::get_right() { return StaticValues()[5]; }

float Vector2::get_Item(int32_t index) const
{
    switch (index)
    {
    case 0: return x;
    case 1: return y;
    default: RaiseIndexOutOfRange("Invalid Vector2 index!");
    }
}

void Vector2::set_Item(int32_t index, float value)
{
    switch (index)
    {
    case 0: x = value; break;
    case 1: y = value; break;
    default: RaiseIndexOutOfRange("Invalid Vector2 index!");
    }
}

Vector2 Vector2::Scale(Vector2 a, Vector2 b) { return Vector2{a.x * b.x, a.y * b.y}; }

void Vector2::Normalize()
{
    float m = Magnitude();
    // A finite vector whose squares overflow keeps its direction: scaled by 2^-70 first.
    if (std::isinf(m) && std::isfinite(x) && std::isfinite(y))
    {
        x *= 8.47032947e-22f;
        y *= 8.47032947e-22f;
        m = Magnitude();
    }
    if (m > 1e-5f)
        *this = Divide(*this, m);
    else
        *this = get_zero();
}

Vector2 Vector2::Normalized() const
{
    Vector2 copy = *this;
    copy.Normalize();
    return copy;
}

float Vector2::Magnitude() const { return std::sqrt(x * x + y * y); }
float Vector2::SqrMagnitude() const { return x * x + y * y; }
float Vector2::SqrMagnitudeOf(Vector2 v) { return v.x * v.x + v.y * v.y; }
float Vector2::Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

float Vector2::Angle(Vector2 from, Vector2 to)
{
    float d = Mathf::Clamp(Dot(from.Normalized(), to.Normalized()), -1.0f, 1.0f);
    return std::acos(d) * 57.29578f;
}

float Vector2::Distance(Vector2 a, Vector2 b) { return Vector2{a.x - b.x, a.y - b.y}.Magnitude(); }
Vector2 Vector2::Add(Vector2 a, Vector2 b) { return Vector2{a.x + b.x, a.y + b.y}; }
Vector2 Vector2::Subtract(Vector2 a, Vector2 b) { return Vector2{a.x - b.x, a.y - b.y}; }
Vector2 Vector2::Negate(Vector2 v) { return Vector2{-v.x, -v.y}; }
Vector2 Vector2::Multiply(Vector2 v, float d) { return Vector2{v.x * d, v.y * d}; }
Vector2 Vector2::Divide(Vector2 v, float d) { return Vector2{v.x / d, v.y / d}; }

bool Vector2::Equal(Vector2 a, Vector2 b)
{
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy < 9.99999944e-11f;
}

bool Vector2::NotEqual(Vector2 a, Vector2 b) { return !Equal(a, b); }
Vector2 Vector2::FromVector3(const Vector3& v) { return Vector2{v.x, v.y}; }
Vector3 Vector2::ToVector3() const { return Vector3{x, y, 0.0f}; }

managed::Ref<managed::String> Vector2::ToString() const
{
    return FormatFloats(u"({0:F1}, {1:F1})", &x, 2);
}

int32_t Vector2::GetHashCode() const
{
    return SingleBits(x) ^ int32_t(uint32_t(SingleBits(y)) << 2);
}

bool Vector2::Equals(const managed::Object* other) const
{
    const Vector2* o = static_cast<const Vector2*>(BoxedValueOf(other, managed::ClassOf<Vector2>()));
    return o != nullptr && SingleEquals(x, o->x) && SingleEquals(y, o->y);
}

namespace vector2_detail
{
managed::Ref<managed::String> ToStringOf(const Vector2* self) { return self->ToString(); }
int32_t HashOf(const Vector2* self) { return self->GetHashCode(); }
bool EqualsOf(const Vector2* self, managed::Object* other) { return self->Equals(other); }
void NormalizeOf(Vector2* self) { self->Normalize(); }
Vector2 NormalizedOf(const Vector2* self) { return self->Normalized(); }
float MagnitudeOf(const Vector2* self) { return self->Magnitude(); }
float SqrMagnitudeOf(const Vector2* self) { return self->SqrMagnitude(); }
float GetItem(const Vector2* self, int32_t i) { return self->get_Item(i); }
void SetItem(Vector2* self, int32_t i, float v) { self->set_Item(i, v); }
Vector2 FromVector3(Vector3 v) { return Vector2::FromVector3(v); }
Vector3 ToVector3(Vector2 v) { return v.ToVector3(); }
} // namespace vector2_detail

void RegisterVector2(managed::Image& image)
{
    namespace d = vector2_detail;
    managed::Class* c = managed::ClassBuilder<Vector2>(image, "QuarnEngine", "Vector2")
                            .Field("x", &Vector2::x)
                            .Field("y", &Vector2::y)
                            .Constructor<float, float>()
                            .SelfMethod("get_Item", &d::GetItem)
                            .SelfMethod("set_Item", &d::SetItem)
                            .SelfMethod("Normalize", &d::NormalizeOf)
                            .SelfMethod("get_normalized", &d::NormalizedOf)
                            .SelfMethod("get_magnitude", &d::MagnitudeOf)
                            .SelfMethod("get_sqrMagnitude", &d::SqrMagnitudeOf)
                            .SelfMethod("SqrMagnitude", &d::SqrMagnitudeOf)
                            .SelfMethod("ToString", &d::ToStringOf)
                            .SelfMethod("GetHashCode", &d::HashOf)
                            .SelfMethod("Equals", &d::EqualsOf)
                            .Method("get_zero", &Vector2::get_zero)
                            .Method("get_one", &Vector2::get_one)
                            .Method("get_up", &Vector2::get_up)
                            .Method("get_right", &Vector2::get_right)
                            .Method("Scale", &Vector2::Scale)
                            .Method("Dot", &Vector2::Dot)
                            .Method("Angle", &Vector2::Angle)
                            .Method("Distance", &Vector2::Distance)
                            .Method("SqrMagnitude", &Vector2::SqrMagnitudeOf)
                            .Method("op_Addition", &Vector2::Add)
                            .Method("op_Subtraction", &Vector2::Subtract)
                            .Method("op_UnaryNegation", &Vector2::Negate)
                            .Method("op_Multiply", &Vector2::Multiply)
                            .Method("op_Division", &Vector2::Divide)
                            .Method("op_Equality", &Vector2::Equal)
                            .Method("op_Inequality", &Vector2::NotEqual);
    (void)c;
}

// Conversions with Vector3 are registered once Vector3 exists.
void RegisterVector2Conversions(managed::Image&)
{
    managed::Class* c = managed::ClassOf<Vector2>();
    managed::AddMethod(c, "op_Implicit", &vector2_detail::FromVector3);
    managed::AddMethod(c, "op_Implicit", &vector2_detail::ToVector3);
}
} // namespace QuarnEngine
