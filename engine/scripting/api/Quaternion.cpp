#include "engine/scripting/api/Quaternion.h"
#include <cmath>
#include <cstddef>
#include "engine/core/math/Quaternionf.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Quaternion) == 16, "Quaternion is 16 bytes");
static_assert(sizeof(Quaternion) == sizeof(Quaternionf), "Quaternion and Quaternionf share a layout");
static_assert(offsetof(Quaternion, x) == offsetof(Quaternionf, x) &&
                  offsetof(Quaternion, y) == offsetof(Quaternionf, y) &&
                  offsetof(Quaternion, z) == offsetof(Quaternionf, z) &&
                  offsetof(Quaternion, w) == offsetof(Quaternionf, w),
              "Quaternion and Quaternionf share a layout");

namespace quaternion_detail
{
const float kRadToDeg = 57.29578f;
const float kDegToRad = 0.017453292f;
} // namespace quaternion_detail

Quaternion Quaternion::get_identity()
{
    static const Quaternion identity(0, 0, 0, 1);
    return identity;
}

Vector3 Quaternion::ToEulerRad(const Quaternion& q)
{
    static managed::InternalCall<void (*)(const Quaternion*, Vector3*)> call(
        "QuarnEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad(QuarnEngine.Quaternion&,QuarnEngine.Vector3&)");
    Vector3 out(0, 0, 0);
    call(&q, &out);
    return out;
}

Quaternion Quaternion::FromEulerRad(Vector3 radians)
{
    static managed::InternalCall<void (*)(const Vector3*, Quaternion*)> call(
        "QuarnEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad(QuarnEngine.Vector3&,QuarnEngine.Quaternion&)");
    Quaternion out(0, 0, 0, 0);
    call(&radians, &out);
    return out;
}

Vector3 Quaternion::MakePositive(Vector3 degrees)
{
    const float negativeFlip = -0.005729578f;
    const float positiveFlip = 359.99426f;
    float* c[3] = {&degrees.x, &degrees.y, &degrees.z};
    for (float* a : c)
    {
        if (*a < negativeFlip)
            *a += 360.0f;
        else if (*a > positiveFlip)
            *a -= 360.0f;
    }
    return degrees;
}

Vector3 Quaternion::get_eulerAngles() const
{
    return MakePositive(Vector3::Multiply(ToEulerRad(*this), quaternion_detail::kRadToDeg));
}

void Quaternion::SetEulerAngles(Vector3 degrees)
{
    *this = FromEulerRad(Vector3::Multiply(degrees, quaternion_detail::kDegToRad));
}

Quaternion Quaternion::Euler(float x, float y, float z)
{
    return FromEulerRad(Vector3::Multiply(Vector3(x, y, z), quaternion_detail::kDegToRad));
}

Quaternion Quaternion::EulerVector(Vector3 degrees)
{
    return FromEulerRad(Vector3::Multiply(degrees, quaternion_detail::kDegToRad));
}

Vector3 Quaternion::GetEulerRadians() const { return ToEulerRad(*this); }

Quaternion Quaternion::Multiply(const Quaternion& a, const Quaternion& b)
{
    return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                      a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

Vector3 Quaternion::MultiplyVector(const Quaternion& q, const Vector3& p)
{
    float X = q.x * 2.0f, Y = q.y * 2.0f, Z = q.z * 2.0f;
    float xx = q.x * X, yy = q.y * Y, zz = q.z * Z;
    float xy = q.x * Y, xz = q.x * Z, yz = q.y * Z;
    float wx = q.w * X, wy = q.w * Y, wz = q.w * Z;
    Vector3 r;
    r.x = (1.0f - (yy + zz)) * p.x + (xy - wz) * p.y + (xz + wy) * p.z;
    r.y = (xy + wz) * p.x + (1.0f - (xx + zz)) * p.y + (yz - wx) * p.z;
    r.z = (xz - wy) * p.x + (yz + wx) * p.y + (1.0f - (xx + yy)) * p.z;
    return r;
}

float Quaternion::Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
bool Quaternion::Equal(const Quaternion& a, const Quaternion& b) { return Dot(a, b) > 0.999999f; }
bool Quaternion::NotEqual(const Quaternion& a, const Quaternion& b) { return !Equal(a, b); }

float Quaternion::Angle(const Quaternion& a, const Quaternion& b)
{
    float d = Mathf::Min(Mathf::Abs(Dot(a, b)), 1.0f);
    return Mathf::Acos(d) * 2.0f * quaternion_detail::kRadToDeg;
}

void Quaternion::SetLookRotation(Vector3 view, Vector3 up)
{
    static managed::InternalCall<void (*)(const Vector3*, const Vector3*, Quaternion*)> call(
        "QuarnEngine.Quaternion::INTERNAL_CALL_LookRotation(QuarnEngine.Vector3&,QuarnEngine.Vector3&,QuarnEngine."
        "Quaternion&)");
    call(&view, &up, this);
}

managed::Ref<managed::String> Quaternion::ToString() const
{
    return FormatFloats(u"({0:F1}, {1:F1}, {2:F1}, {3:F1})", &x, 4);
}

int32_t Quaternion::GetHashCode() const
{
    return SingleBits(x) ^ int32_t(uint32_t(SingleBits(y)) << 2) ^ (SingleBits(z) >> 2) ^ (SingleBits(w) >> 1);
}

bool Quaternion::Equals(const managed::Object* other) const
{
    const Quaternion* o = static_cast<const Quaternion*>(BoxedValueOf(other, managed::ClassOf<Quaternion>()));
    return o != nullptr && SingleEquals(x, o->x) && SingleEquals(y, o->y) && SingleEquals(z, o->z) &&
           SingleEquals(w, o->w);
}

namespace quaternion_detail
{
managed::Ref<managed::String> ToStringOf(const Quaternion* self) { return self->ToString(); }
int32_t HashOf(const Quaternion* self) { return self->GetHashCode(); }
bool EqualsOf(const Quaternion* self, managed::Object* other) { return self->Equals(other); }
Vector3 GetEuler(const Quaternion* self) { return self->get_eulerAngles(); }
void SetEuler(Quaternion* self, Vector3 v) { self->SetEulerAngles(v); }
void SetLook(Quaternion* self, Vector3 view, Vector3 up) { self->SetLookRotation(view, up); }
Quaternion Product(Quaternion a, Quaternion b) { return Quaternion::Multiply(a, b); }
Vector3 Rotate(Quaternion q, Vector3 p) { return Quaternion::MultiplyVector(q, p); }
float DotOf(Quaternion a, Quaternion b) { return Quaternion::Dot(a, b); }
bool EqualOf(Quaternion a, Quaternion b) { return Quaternion::Equal(a, b); }
bool NotEqualOf(Quaternion a, Quaternion b) { return Quaternion::NotEqual(a, b); }
float AngleOf(Quaternion a, Quaternion b) { return Quaternion::Angle(a, b); }
} // namespace quaternion_detail

void RegisterQuaternion(managed::Image& image)
{
    namespace d = quaternion_detail;
    managed::ClassBuilder<Quaternion>(image, "QuarnEngine", "Quaternion")
        .Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w)
        .Constructor<float, float, float, float>()
        .SelfMethod("get_eulerAngles", &d::GetEuler)
        .SelfMethod("set_eulerAngles", &d::SetEuler)
        .SelfMethod("SetLookRotation", &d::SetLook)
        .SelfMethod("ToString", &d::ToStringOf)
        .SelfMethod("GetHashCode", &d::HashOf)
        .SelfMethod("Equals", &d::EqualsOf)
        .Method("get_identity", &Quaternion::get_identity)
        .Method("Euler", &Quaternion::Euler)
        .Method("Euler", &Quaternion::EulerVector)
        .Method("op_Multiply", &d::Product)
        .Method("op_Multiply", &d::Rotate)
        .Method("Dot", &d::DotOf)
        .Method("op_Equality", &d::EqualOf)
        .Method("op_Inequality", &d::NotEqualOf)
        .Method("Angle", &d::AngleOf);
}
} // namespace QuarnEngine
