#include "engine/scripting/api/Vector4.h"
#include <cmath>
#include <cstddef>
#include <limits>
#include "engine/core/math/Vector4f.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Vector4) == 16, "Vector4 is 16 bytes");
static_assert(sizeof(Vector4) == sizeof(Vector4f), "Vector4 and Vector4f share a layout");
static_assert(offsetof(Vector4, x) == offsetof(Vector4f, x) && offsetof(Vector4, y) == offsetof(Vector4f, y) &&
                  offsetof(Vector4, z) == offsetof(Vector4f, z) && offsetof(Vector4, w) == offsetof(Vector4f, w),
              "Vector4 and Vector4f share a layout");

const Vector4* Vector4::StaticValues()
{
    static const float inf = std::numeric_limits<float>::infinity();
    static const Vector4 table[4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {inf, inf, inf, inf}, {-inf, -inf, -inf, -inf}};
    return table;
}

Vector4 Vector4::Zero() { return StaticValues()[0]; }

float Vector4::get_Item(int32_t index) const
{
    switch (index)
    {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    case 3: return w;
    default: RaiseIndexOutOfRange("Invalid Vector4 index!");
    }
}

void Vector4::set_Item(int32_t index, float value)
{
    switch (index)
    {
    case 0: x = value; break;
    case 1: y = value; break;
    case 2: z = value; break;
    case 3: w = value; break;
    default: RaiseIndexOutOfRange("Invalid Vector4 index!");
    }
}

Vector4 Vector4::NormalizeValue(Vector4 v)
{
    float m = MagnitudeOf(v);
    // A finite vector whose squares overflow keeps its direction: scaled by 2^-70 first.
    if (std::isinf(m) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w))
    {
        v = Multiply(v, 8.47032947e-22f);
        m = MagnitudeOf(v);
    }
    if (m > 1e-5f)
        return Divide(v, m);
    return Zero();
}

void Vector4::Normalize() { *this = NormalizeValue(*this); }
Vector4 Vector4::Normalized() const { return NormalizeValue(*this); }
float Vector4::Dot(Vector4 a, Vector4 b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }
float Vector4::MagnitudeOf(Vector4 v) { return std::sqrt(SqrMagnitudeOf(v)); }
float Vector4::SqrMagnitudeOf(Vector4 v) { return ((v.x * v.x + v.y * v.y) + v.z * v.z) + v.w * v.w; }
Vector4 Vector4::Add(Vector4 a, Vector4 b) { return Vector4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector4 Vector4::Subtract(Vector4 a, Vector4 b) { return Vector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vector4 Vector4::Multiply(Vector4 v, float d) { return Vector4{v.x * d, v.y * d, v.z * d, v.w * d}; }
Vector4 Vector4::Divide(Vector4 v, float d) { return Vector4{v.x / d, v.y / d, v.z / d, v.w / d}; }
bool Vector4::Equal(Vector4 a, Vector4 b) { return SqrMagnitudeOf(Subtract(a, b)) < 9.99999944e-11f; }
Vector4 Vector4::FromVector3(const Vector3& v) { return Vector4{v.x, v.y, v.z, 0.0f}; }
Vector4 Vector4::FromVector2(const Vector2& v) { return Vector4{v.x, v.y, 0.0f, 0.0f}; }

managed::Ref<managed::String> Vector4::ToString() const
{
    return FormatFloats(u"({0:F1}, {1:F1}, {2:F1}, {3:F1})", &x, 4);
}

int32_t Vector4::GetHashCode() const
{
    return SingleBits(x) ^ int32_t(uint32_t(SingleBits(y)) << 2) ^ (SingleBits(z) >> 2) ^ (SingleBits(w) >> 1);
}

bool Vector4::Equals(const managed::Object* other) const
{
    const Vector4* o = static_cast<const Vector4*>(BoxedValueOf(other, managed::ClassOf<Vector4>()));
    return o != nullptr && SingleEquals(x, o->x) && SingleEquals(y, o->y) && SingleEquals(z, o->z) &&
           SingleEquals(w, o->w);
}

namespace vector4_detail
{
managed::Ref<managed::String> ToStringOf(const Vector4* self) { return self->ToString(); }
int32_t HashOf(const Vector4* self) { return self->GetHashCode(); }
bool EqualsOf(const Vector4* self, managed::Object* other) { return self->Equals(other); }
void NormalizeOf(Vector4* self) { self->Normalize(); }
Vector4 NormalizedOf(const Vector4* self) { return self->Normalized(); }
float MagnitudeOf(const Vector4* self) { return self->Magnitude(); }
float SqrMagnitudeOf(const Vector4* self) { return self->SqrMagnitude(); }
float GetItem(const Vector4* self, int32_t i) { return self->get_Item(i); }
void SetItem(Vector4* self, int32_t i, float v) { self->set_Item(i, v); }
Vector4 FromVector3(Vector3 v) { return Vector4::FromVector3(v); }
Vector4 FromVector2(Vector2 v) { return Vector4::FromVector2(v); }
} // namespace vector4_detail

void RegisterVector4(managed::Image& image)
{
    namespace d = vector4_detail;
    managed::ClassBuilder<Vector4>(image, "QuarnEngine", "Vector4")
        .Field("x", &Vector4::x)
        .Field("y", &Vector4::y)
        .Field("z", &Vector4::z)
        .Field("w", &Vector4::w)
        .Constructor<float, float, float, float>()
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
        .Method("get_zero", &Vector4::Zero)
        .Method("Normalize", &Vector4::NormalizeValue)
        .Method("Dot", &Vector4::Dot)
        .Method("Magnitude", &Vector4::MagnitudeOf)
        .Method("SqrMagnitude", &Vector4::SqrMagnitudeOf)
        .Method("op_Addition", &Vector4::Add)
        .Method("op_Subtraction", &Vector4::Subtract)
        .Method("op_Multiply", &Vector4::Multiply)
        .Method("op_Division", &Vector4::Divide)
        .Method("op_Equality", &Vector4::Equal)
        .Method("op_Implicit", &d::FromVector3)
        .Method("op_Implicit", &d::FromVector2);
}
} // namespace QuarnEngine
