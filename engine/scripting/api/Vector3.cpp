#include "engine/scripting/api/Vector3.h"
#include <cmath>
#include <cstddef>
#include <limits>
#include "engine/core/math/Vector3f.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Vector3) == 12, "Vector3 is 12 bytes");
static_assert(sizeof(Vector3) == sizeof(Vector3f), "Vector3 and Vector3f share a layout");
static_assert(offsetof(Vector3, x) == offsetof(Vector3f, x) && offsetof(Vector3, y) == offsetof(Vector3f, y) &&
                  offsetof(Vector3, z) == offsetof(Vector3f, z),
              "Vector3 and Vector3f share a layout");

const Vector3* Vector3::StaticValues()
{
    static const float inf = std::numeric_limits<float>::infinity();
    static const Vector3 table[10] = {{0, 0, 0},  {1, 1, 1}, {0, 1, 0},  {0, -1, 0},     {-1, 0, 0},
                                      {1, 0, 0},  {0, 0, 1}, {0, 0, -1}, {inf, inf, inf}, {-inf, -inf, -inf}};
    return table;
}

Vector3 Vector3::Zero() { return StaticValues()[0]; }
Vector3 Vector3::One() { return StaticValues()[1]; }
Vector3 Vector3::Up() { return StaticValues()[2]; }
Vector3 Vector3::Down() { return StaticValues()[3]; }
Vector3 Vector3::Left() { return StaticValues()[4]; }
Vector3 Vector3::Right() { return StaticValues()[5]; }
Vector3 Vector3::Forward() { return StaticValues()[6]; }
Vector3 Vector3::Back() { return StaticValues()[7]; }

float Vector3::get_Item(int32_t index) const
{
    switch (index)
    {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    default: RaiseIndexOutOfRange("Invalid Vector3 index!");
    }
}

void Vector3::set_Item(int32_t index, float value)
{
    switch (index)
    {
    case 0: x = value; break;
    case 1: y = value; break;
    case 2: z = value; break;
    default: RaiseIndexOutOfRange("Invalid Vector3 index!");
    }
}

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t)
{
    t = Mathf::Clamp01(t);
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Vector3 Vector3::Cross(Vector3 a, Vector3 b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 Vector3::NormalizeValue(Vector3 v)
{
    float m = MagnitudeOf(v);
    // A finite vector whose squares overflow keeps its direction: scaled by 2^-70 first.
    if (std::isinf(m) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
    {
        v = Multiply(v, 8.47032947e-22f);
        m = MagnitudeOf(v);
    }
    if (m > 1e-5f)
        return Divide(v, m);
    return Zero();
}

void Vector3::Normalize() { *this = NormalizeValue(*this); }
Vector3 Vector3::Normalized() const { return NormalizeValue(*this); }
float Vector3::Dot(Vector3 a, Vector3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

float Vector3::Angle(Vector3 from, Vector3 to)
{
    float d = Mathf::Clamp(Dot(NormalizeValue(from), NormalizeValue(to)), -1.0f, 1.0f);
    return std::acos(d) * 57.29578f;
}

float Vector3::Distance(Vector3 a, Vector3 b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

Vector3 Vector3::ClampMagnitude(Vector3 v, float maxLength)
{
    if (SqrMagnitudeOf(v) > maxLength * maxLength)
        return Multiply(NormalizeValue(v), maxLength);
    return v;
}

float Vector3::MagnitudeOf(Vector3 v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }
float Vector3::SqrMagnitudeOf(Vector3 v) { return (v.x * v.x + v.y * v.y) + v.z * v.z; }

Vector3 Vector3::Min(Vector3 a, Vector3 b)
{
    return Vector3{Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)};
}

Vector3 Vector3::Max(Vector3 a, Vector3 b)
{
    return Vector3{Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)};
}

Vector3 Vector3::Add(Vector3 a, Vector3 b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Vector3::Subtract(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Vector3::Negate(Vector3 v) { return Vector3{-v.x, -v.y, -v.z}; }
Vector3 Vector3::Multiply(Vector3 v, float d) { return Vector3{v.x * d, v.y * d, v.z * d}; }
Vector3 Vector3::MultiplyScalarFirst(float d, Vector3 v) { return Vector3{v.x * d, v.y * d, v.z * d}; }
Vector3 Vector3::Divide(Vector3 v, float d) { return Vector3{v.x / d, v.y / d, v.z / d}; }

bool Vector3::Equal(Vector3 a, Vector3 b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return (dx * dx + dy * dy) + dz * dz < 9.99999944e-11f;
}

bool Vector3::NotEqual(Vector3 a, Vector3 b) { return !Equal(a, b); }

managed::Ref<managed::String> Vector3::ToString() const
{
    return FormatFloats(u"({0:F1}, {1:F1}, {2:F1})", &x, 3);
}

int32_t Vector3::GetHashCode() const
{
    return SingleBits(x) ^ int32_t(uint32_t(SingleBits(y)) << 2) ^ (SingleBits(z) >> 2);
}

bool Vector3::Equals(const managed::Object* other) const
{
    const Vector3* o = static_cast<const Vector3*>(BoxedValueOf(other, managed::ClassOf<Vector3>()));
    return o != nullptr && SingleEquals(x, o->x) && SingleEquals(y, o->y) && SingleEquals(z, o->z);
}

namespace vector3_detail
{
managed::Ref<managed::String> ToStringOf(const Vector3* self) { return self->ToString(); }
int32_t HashOf(const Vector3* self) { return self->GetHashCode(); }
bool EqualsOf(const Vector3* self, managed::Object* other) { return self->Equals(other); }
void NormalizeOf(Vector3* self) { self->Normalize(); }
Vector3 NormalizedOf(const Vector3* self) { return self->Normalized(); }
float MagnitudeOf(const Vector3* self) { return self->Magnitude(); }
float SqrMagnitudeOf(const Vector3* self) { return self->SqrMagnitude(); }
float GetItem(const Vector3* self, int32_t i) { return self->get_Item(i); }
void SetItem(Vector3* self, int32_t i, float v) { self->set_Item(i, v); }
} // namespace vector3_detail

void RegisterVector3(managed::Image& image)
{
    namespace d = vector3_detail;
    managed::ClassBuilder<Vector3>(image, "QuarnEngine", "Vector3")
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z)
        .Constructor<float, float, float>()
        .Constructor<float, float>()
        .SelfMethod("get_Item", &d::GetItem)
        .SelfMethod("set_Item", &d::SetItem)
        .SelfMethod("Normalize", &d::NormalizeOf)
        .SelfMethod("get_normalized", &d::NormalizedOf)
        .SelfMethod("get_magnitude", &d::MagnitudeOf)
        .SelfMethod("get_sqrMagnitude", &d::SqrMagnitudeOf)
        .SelfMethod("ToString", &d::ToStringOf)
        .SelfMethod("GetHashCode", &d::HashOf)
        .SelfMethod("Equals", &d::EqualsOf)
        .Method("get_zero", &Vector3::Zero)
        .Method("get_one", &Vector3::One)
        .Method("get_forward", &Vector3::Forward)
        .Method("get_back", &Vector3::Back)
        .Method("get_up", &Vector3::Up)
        .Method("get_down", &Vector3::Down)
        .Method("get_left", &Vector3::Left)
        .Method("get_right", &Vector3::Right)
        .Method("Lerp", &Vector3::Lerp)
        .Method("Cross", &Vector3::Cross)
        .Method("Normalize", &Vector3::NormalizeValue)
        .Method("Dot", &Vector3::Dot)
        .Method("Angle", &Vector3::Angle)
        .Method("Distance", &Vector3::Distance)
        .Method("ClampMagnitude", &Vector3::ClampMagnitude)
        .Method("Magnitude", &Vector3::MagnitudeOf)
        .Method("SqrMagnitude", &Vector3::SqrMagnitudeOf)
        .Method("Min", &Vector3::Min)
        .Method("Max", &Vector3::Max)
        .Method("op_Addition", &Vector3::Add)
        .Method("op_Subtraction", &Vector3::Subtract)
        .Method("op_UnaryNegation", &Vector3::Negate)
        .Method("op_Multiply", &Vector3::Multiply)
        .Method("op_Multiply", &Vector3::MultiplyScalarFirst)
        .Method("op_Division", &Vector3::Divide)
        .Method("op_Equality", &Vector3::Equal)
        .Method("op_Inequality", &Vector3::NotEqual);
}
} // namespace QuarnEngine
