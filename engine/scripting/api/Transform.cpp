#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace transform_detail
{
const float kDegToRad = 0.017453292f;

Quaternion FromToRotation(const Vector3& from, const Vector3& to)
{
    static managed::InternalCall<void (*)(const Vector3*, const Vector3*, Quaternion*)> call(
        "QuarnEngine.Quaternion::INTERNAL_CALL_FromToRotation(QuarnEngine.Vector3&,QuarnEngine.Vector3&,QuarnEngine."
        "Quaternion&)");
    Vector3 a = from, b = to;
    Quaternion out(0, 0, 0, 1);
    call(&a, &b, &out);
    return out;
}

Quaternion Inverse(const Quaternion& q)
{
    static managed::InternalCall<void (*)(const Quaternion*, Quaternion*)> call(
        "QuarnEngine.Quaternion::INTERNAL_CALL_Inverse(QuarnEngine.Quaternion&,QuarnEngine.Quaternion&)");
    Quaternion in = q, out(0, 0, 0, 1);
    call(&in, &out);
    return out;
}

Quaternion AngleAxis(float degrees, const Vector3& axis)
{
    static managed::InternalCall<void (*)(float, const Vector3*, Quaternion*)> call(
        "QuarnEngine.Quaternion::INTERNAL_CALL_AngleAxis(System.Single,QuarnEngine.Vector3&,QuarnEngine.Quaternion&)");
    Vector3 a = axis;
    Quaternion out(0, 0, 0, 1);
    call(degrees, &a, &out);
    return out;
}

// The property calls: the receiver, then the value by address.
template <typename V> V GetProperty(Transform* self, managed::InternalCall<void (*)(managed::Object*, V*)>& call)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    V out{};
    call(self, &out);
    return out;
}
template <typename V>
void SetProperty(Transform* self, managed::InternalCall<void (*)(managed::Object*, const V*)>& call, const V& value)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    V copy = value;
    call(self, &copy);
}
} // namespace transform_detail

Vector3 Transform::get_position()
{
    static managed::InternalCall<void (*)(managed::Object*, Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_get_position(QuarnEngine.Vector3&)");
    return transform_detail::GetProperty(this, call);
}

void Transform::set_position(const Vector3& value)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_set_position(QuarnEngine.Vector3&)");
    transform_detail::SetProperty(this, call, value);
}

Quaternion Transform::get_rotation()
{
    static managed::InternalCall<void (*)(managed::Object*, Quaternion*)> call(
        "QuarnEngine.Transform::INTERNAL_get_rotation(QuarnEngine.Quaternion&)");
    return transform_detail::GetProperty(this, call);
}

void Transform::set_rotation(const Quaternion& value)
{
    static managed::InternalCall<void (*)(managed::Object*, const Quaternion*)> call(
        "QuarnEngine.Transform::INTERNAL_set_rotation(QuarnEngine.Quaternion&)");
    transform_detail::SetProperty(this, call, value);
}

Quaternion Transform::get_localRotation()
{
    static managed::InternalCall<void (*)(managed::Object*, Quaternion*)> call(
        "QuarnEngine.Transform::INTERNAL_get_localRotation(QuarnEngine.Quaternion&)");
    return transform_detail::GetProperty(this, call);
}

void Transform::set_localRotation(const Quaternion& value)
{
    static managed::InternalCall<void (*)(managed::Object*, const Quaternion*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localRotation(QuarnEngine.Quaternion&)");
    transform_detail::SetProperty(this, call, value);
}

Matrix4x4 Transform::get_worldToLocalMatrix()
{
    static managed::InternalCall<void (*)(managed::Object*, Matrix4x4*)> call(
        "QuarnEngine.Transform::INTERNAL_get_worldToLocalMatrix(QuarnEngine.Matrix4x4&)");
    return transform_detail::GetProperty(this, call);
}

Vector3 Transform::TransformDirection(const Vector3& direction)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_CALL_TransformDirection(QuarnEngine.Transform,QuarnEngine.Vector3&,"
        "QuarnEngine.Vector3&)");
    Vector3 in = direction, out(0, 0, 0);
    call(this, &in, &out);
    return out;
}

Vector3 Transform::TransformPoint(const Vector3& position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_CALL_TransformPoint(QuarnEngine.Transform,QuarnEngine.Vector3&,QuarnEngine."
        "Vector3&)");
    Vector3 in = position, out(0, 0, 0);
    call(this, &in, &out);
    return out;
}

Vector3 Transform::InverseTransformPoint(const Vector3& position)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_CALL_InverseTransformPoint(QuarnEngine.Transform,QuarnEngine.Vector3&,"
        "QuarnEngine.Vector3&)");
    Vector3 in = position, out(0, 0, 0);
    call(this, &in, &out);
    return out;
}

void Transform::RotateAroundInternal(const Vector3& axis, float radians)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, float)> call(
        "QuarnEngine.Transform::INTERNAL_CALL_RotateAroundInternal(QuarnEngine.Transform,QuarnEngine.Vector3&,"
        "System.Single)");
    Vector3 a = axis;
    call(this, &a, radians);
}

int32_t Transform::get_childCount()
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.Transform::get_childCount()");
    return call(this);
}

managed::Ref<Transform> Transform::GetChild(int32_t index)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Transform::GetChild(System.Int32)");
    return WrapperAs<Transform>(call(this, index));
}

managed::Ref<Transform> Transform::get_parentInternal()
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call(
        "QuarnEngine.Transform::get_parentInternal()");
    return WrapperAs<Transform>(call(this));
}

Vector3 Transform::GetRight()
{
    return Quaternion::MultiplyVector(get_rotation(), Vector3(1, 0, 0));
}
void Transform::SetRight(const Vector3& value)
{
    set_rotation(transform_detail::FromToRotation(Vector3(1, 0, 0), value));
}
Vector3 Transform::GetUp()
{
    return Quaternion::MultiplyVector(get_rotation(), Vector3(0, 1, 0));
}
void Transform::SetUp(const Vector3& value)
{
    set_rotation(transform_detail::FromToRotation(Vector3(0, 1, 0), value));
}
Vector3 Transform::GetForward()
{
    return Quaternion::MultiplyVector(get_rotation(), Vector3(0, 0, 1));
}

void Transform::Translate(const Vector3& translation, int32_t space)
{
    Vector3 p = get_position();
    if (space == kTransformSpaceWorld)
        set_position(Vector3::Add(translation, p));
    else
        set_position(Vector3::Add(p, TransformDirection(translation)));
}

void Transform::Translate(float x, float y, float z, int32_t space)
{
    Translate(Vector3(x, y, z), space);
}

void Transform::TranslateRelativeTo(const Vector3& translation, Transform* relativeTo)
{
    Vector3 p = get_position();
    if (ObjectIdentity::IsAlive(relativeTo))
        set_position(Vector3::Add(p, relativeTo->TransformDirection(translation)));
    else
        set_position(Vector3::Add(p, translation));
}

void Transform::TranslateRelativeTo(float x, float y, float z, Transform* relativeTo)
{
    TranslateRelativeTo(Vector3(x, y, z), relativeTo);
}

void Transform::Rotate(const Vector3& eulerAngles, int32_t space)
{
    Quaternion e = Quaternion::Euler(eulerAngles.x, eulerAngles.y, eulerAngles.z);
    if (space == kTransformSpaceSelf)
    {
        set_localRotation(Quaternion::Multiply(get_localRotation(), e));
        return;
    }
    // Three reads of the world rotation, in this order.
    Quaternion r0 = get_rotation();
    Quaternion r1 = get_rotation();
    Quaternion r2 = get_rotation();
    Quaternion i = transform_detail::Inverse(r1);
    Quaternion t = Quaternion::Multiply(i, e);
    t = Quaternion::Multiply(t, r2);
    set_rotation(Quaternion::Multiply(r0, t));
}

void Transform::Rotate(float xAngle, float yAngle, float zAngle, int32_t space)
{
    Rotate(Vector3(xAngle, yAngle, zAngle), space);
}

void Transform::RotateAxisAngle(const Vector3& axis, float angle, int32_t space)
{
    float radians = angle * transform_detail::kDegToRad;
    if (space == kTransformSpaceSelf)
        RotateAroundInternal(TransformDirection(axis), radians);
    else
        RotateAroundInternal(axis, radians);
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float angle)
{
    Vector3 p = get_position();
    Quaternion q = transform_detail::AngleAxis(angle, axis);
    Vector3 d = Quaternion::MultiplyVector(q, Vector3::Subtract(p, point));
    set_position(Vector3::Add(point, d));
    RotateAroundInternal(axis, angle * transform_detail::kDegToRad);
}

void Transform::LookAt(Transform* target)
{
    LookAt(target, Vector3::Up());
}

void Transform::LookAt(Transform* target, const Vector3& worldUp)
{
    if (!ObjectIdentity::IsAlive(target))
        return;
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*, const Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_CALL_LookAt(QuarnEngine.Transform,QuarnEngine.Vector3&,QuarnEngine.Vector3&)");
    Vector3 position = target->get_position();
    Vector3 up = worldUp;
    call(this, &position, &up);
}

namespace transform_detail
{
Vector3 Right(Transform* s)
{
    return s->GetRight();
}
void SetRightOf(Transform* s, Vector3 v)
{
    s->SetRight(v);
}
Vector3 Up(Transform* s)
{
    return s->GetUp();
}
void SetUpOf(Transform* s, Vector3 v)
{
    s->SetUp(v);
}
Vector3 Forward(Transform* s)
{
    return s->GetForward();
}
void Translate1(Transform* s, Vector3 t)
{
    s->Translate(t);
}
void Translate2(Transform* s, Vector3 t, int32_t space)
{
    s->Translate(t, space);
}
void Translate3(Transform* s, float x, float y, float z)
{
    s->Translate(x, y, z);
}
void Translate4(Transform* s, float x, float y, float z, int32_t space)
{
    s->Translate(x, y, z, space);
}
void TranslateRel(Transform* s, Vector3 t, Transform* r)
{
    s->TranslateRelativeTo(t, r);
}
void TranslateRelXYZ(Transform* s, float x, float y, float z, Transform* r)
{
    s->TranslateRelativeTo(x, y, z, r);
}
Vector3 Direction(Transform* s, Vector3 d)
{
    return s->TransformDirection(d);
}
void Rotate1(Transform* s, Vector3 e)
{
    s->Rotate(e);
}
void Rotate2(Transform* s, Vector3 e, int32_t space)
{
    s->Rotate(e, space);
}
void Rotate3(Transform* s, float x, float y, float z)
{
    s->Rotate(x, y, z);
}
void Rotate4(Transform* s, float x, float y, float z, int32_t space)
{
    s->Rotate(x, y, z, space);
}
void RotateAxis2(Transform* s, Vector3 axis, float angle)
{
    s->RotateAxisAngle(axis, angle);
}
void RotateAxis3(Transform* s, Vector3 axis, float angle, int32_t space)
{
    s->RotateAxisAngle(axis, angle, space);
}
void RotateInternal(Transform* s, Vector3 axis, float radians)
{
    s->RotateAroundInternal(axis, radians);
}
void RotateAroundOf(Transform* s, Vector3 p, Vector3 axis, float angle)
{
    s->RotateAround(p, axis, angle);
}
void LookAt1(Transform* s, Transform* t)
{
    s->LookAt(t);
}
void LookAt2(Transform* s, Transform* t, Vector3 up)
{
    s->LookAt(t, up);
}
} // namespace transform_detail

void RegisterTransformOperations(managed::Image&)
{
    namespace d = transform_detail;
    managed::Class* c = RegisterTransformClass();
    managed::AddSelfMethod(c, "get_right", &d::Right);
    managed::AddSelfMethod(c, "set_right", &d::SetRightOf);
    managed::AddSelfMethod(c, "get_up", &d::Up);
    managed::AddSelfMethod(c, "set_up", &d::SetUpOf);
    managed::AddSelfMethod(c, "get_forward", &d::Forward);
    managed::AddSelfMethod(c, "Translate", &d::Translate1);
    managed::AddSelfMethod(c, "Translate", &d::Translate2);
    managed::AddSelfMethod(c, "Translate", &d::Translate3);
    managed::AddSelfMethod(c, "Translate", &d::Translate4);
    managed::AddSelfMethod(c, "TranslateRelativeTo", &d::TranslateRel);
    managed::AddSelfMethod(c, "TranslateRelativeTo", &d::TranslateRelXYZ);
    managed::AddSelfMethod(c, "TransformDirection", &d::Direction);
    managed::AddSelfMethod(c, "Rotate", &d::Rotate1);
    managed::AddSelfMethod(c, "Rotate", &d::Rotate2);
    managed::AddSelfMethod(c, "Rotate", &d::Rotate3);
    managed::AddSelfMethod(c, "Rotate", &d::Rotate4);
    managed::AddSelfMethod(c, "RotateAxisAngle", &d::RotateAxis2);
    managed::AddSelfMethod(c, "RotateAxisAngle", &d::RotateAxis3);
    managed::AddSelfMethod(c, "RotateAroundInternal", &d::RotateInternal, managed::kMethodPrivate);
    managed::AddSelfMethod(c, "RotateAround", &d::RotateAroundOf);
    managed::AddSelfMethod(c, "LookAt", &d::LookAt1);
    managed::AddSelfMethod(c, "LookAt", &d::LookAt2);
}
} // namespace QuarnEngine
