#include "engine/scripting/api/MathBindings.h"
#include <cmath>
#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/TagManager.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace mathbindings_detail
{
// The managed values share the native layouts.
static_assert(sizeof(QuarnEngine::Vector3) == sizeof(Vector3f), "vector layouts");
static_assert(sizeof(QuarnEngine::Quaternion) == sizeof(Quaternionf), "quaternion layouts");
static_assert(sizeof(QuarnEngine::Matrix4x4) == sizeof(float) * 16, "matrix layouts");
static_assert(sizeof(QuarnEngine::Bounds) == sizeof(AABB), "bounds layouts");
inline const Vector3f& V(const QuarnEngine::Vector3* v)
{
    return *reinterpret_cast<const Vector3f*>(v);
}
inline Vector3f& V(QuarnEngine::Vector3* v)
{
    return *reinterpret_cast<Vector3f*>(v);
}
inline const Quaternionf& Q(const QuarnEngine::Quaternion* q)
{
    return *reinterpret_cast<const Quaternionf*>(q);
}
inline Quaternionf& Q(QuarnEngine::Quaternion* q)
{
    return *reinterpret_cast<Quaternionf*>(q);
}
inline Matrix4x4f LoadMatrix(const QuarnEngine::Matrix4x4* m)
{
    Matrix4x4f out;
    memcpy(out.m_Data, m, sizeof(out.m_Data));
    return out;
}
inline void StoreMatrix(const Matrix4x4f& m, QuarnEngine::Matrix4x4* out)
{
    memcpy(out, m.m_Data, sizeof(m.m_Data));
}
void AngleAxis(float angle, const QuarnEngine::Vector3* axisIn, QuarnEngine::Quaternion* outIn)
{
    const Vector3f axisInRange = ScaledIntoFloatRange(V(axisIn));
    const Vector3f* axis = &axisInRange;
    Quaternionf* out = &Q(outIn);
    float length = Magnitude(*axis);
    if (length > 0.000001f)
    {
        float half = angle / 360.0f * 2.0f * 3.1415927f * 0.5f;
        float s = std::sin(half) / length;
        *out = Quaternionf(axis->x * s, axis->y * s, axis->z * s, std::cos(half));
    }
    else
        *out = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

void FromToRotation(const QuarnEngine::Vector3* from, const QuarnEngine::Vector3* to, QuarnEngine::Quaternion* out)
{
    Q(out) = FromToRotationQuaternion(V(from), V(to));
}

void LookRotation(const QuarnEngine::Vector3* forwardIn, const QuarnEngine::Vector3* upIn,
                  QuarnEngine::Quaternion* outIn)
{
    const Vector3f forwardInRange = ScaledIntoFloatRange(V(forwardIn));
    const Vector3f upInRange = ScaledIntoFloatRange(V(upIn));
    const Vector3f* forward = &forwardInRange;
    const Vector3f* up = &upInRange;
    Quaternionf* out = &Q(outIn);
    Quaternionf result(0.0f, 0.0f, 0.0f, 1.0f);
    if (!LookRotationToQuaternion(*forward, *up, result))
    {
        float length = Magnitude(*forward);
        if (length > 0.00001f)
            result = FromToRotationQuaternion(Vector3f(0.0f, 0.0f, 1.0f), *forward / length);
        else
        {
            LogString("Look rotation viewing vector is zero");
            result = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    *out = result;
}

void Slerp(const QuarnEngine::Quaternion* a, const QuarnEngine::Quaternion* b, float t, QuarnEngine::Quaternion* out)
{
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    Q(out) = QuaternionSlerp(Q(a), Q(b), t);
}

void Inverse(const QuarnEngine::Quaternion* q, QuarnEngine::Quaternion* out)
{
    // Sign flips only: no division by the squared length.
    Q(out) = Quaternionf(-q->x, -q->y, -q->z, q->w);
}

void ToEulerRad(const QuarnEngine::Quaternion* q, QuarnEngine::Vector3* out)
{
    const Quaternionf inRange = ScaledIntoFloatRange(Q(q));
    float length = Magnitude(inRange);
    Quaternionf n = length < 0.00001f ? Quaternionf(0.0f, 0.0f, 0.0f, 1.0f) : inRange / length;
    V(out) = QuaternionToEuler(n, 4);
}

void FromEulerRad(const QuarnEngine::Vector3* euler, QuarnEngine::Quaternion* out)
{
    Q(out) = EulerToQuaternion(V(euler), 4);
}

void MatrixInverse(const QuarnEngine::Matrix4x4* m, QuarnEngine::Matrix4x4* out)
{
    Matrix4x4f copy = LoadMatrix(m), result;
    InvertMatrix4x4Full(copy, result);
    StoreMatrix(result, out);
}

void MatrixTranspose(const QuarnEngine::Matrix4x4* m, QuarnEngine::Matrix4x4* out)
{
    Matrix4x4f copy = LoadMatrix(m), result;
    TransposeMatrix4x4(copy, result);
    StoreMatrix(result, out);
}

bool MatrixIsIdentity(const QuarnEngine::Matrix4x4* m)
{
    return LoadMatrix(m).IsIdentity(0.00001f);
}

float MatrixDeterminant(const QuarnEngine::Matrix4x4* m)
{
    return LoadMatrix(m).GetDeterminant();
}

void MatrixTRS(const QuarnEngine::Vector3* position, const QuarnEngine::Quaternion* rotation,
               const QuarnEngine::Vector3* scale, QuarnEngine::Matrix4x4* out)
{
    Matrix4x4f result;
    result.SetTRS(V(position), Q(rotation), V(scale));
    StoreMatrix(result, out);
}

bool BoundsContains(const QuarnEngine::Bounds* bounds, const QuarnEngine::Vector3* point)
{
    return AABBContainsPoint(*reinterpret_cast<const AABB*>(bounds), V(point));
}

float GammaToLinearSpace(float x)
{
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 2.2f);
}

float LinearToGammaSpace(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x <= 0.0031308f)
        return 12.92f * x;
    if (x < 1.0f)
        return 1.055f * std::pow(x, 0.4166667f) - 0.055f;
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 0.45454547f);
}

ScriptingStringPtr LayerToName(int32_t layer)
{
    TagManager* tags = GetTagManagerPtr();
    if (tags == nullptr)
        return ScriptingStringNew("");
    const core::string& name = tags->LayerToString(uint32_t(layer));
    return ScriptingStringNewLength(name.c_str(), int(name.size()));
}

int32_t NameToLayer(ScriptingStringPtr name)
{
    TagManager* tags = GetTagManagerPtr();
    if (tags == nullptr || name == nullptr)
        return -1;
    return tags->StringToLayer(ScriptingStringToCoreString(name));
}
} // namespace mathbindings_detail

void RegisterMathBindings()
{
    namespace d = mathbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_AngleAxis", &d::AngleAxis);
    RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_FromToRotation", &d::FromToRotation);
    RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_LookRotation", &d::LookRotation);
    RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_Slerp", &d::Slerp);
    RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_Inverse", &d::Inverse);
    RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad", &d::ToEulerRad);
    RegisterTypedInternalCall("QuarnEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad", &d::FromEulerRad);
    RegisterTypedInternalCall("QuarnEngine.Matrix4x4::INTERNAL_CALL_Inverse", &d::MatrixInverse);
    RegisterTypedInternalCall("QuarnEngine.Matrix4x4::INTERNAL_CALL_Transpose", &d::MatrixTranspose);
    RegisterTypedInternalCall("QuarnEngine.Matrix4x4::get_isIdentity", &d::MatrixIsIdentity);
    RegisterTypedInternalCall("QuarnEngine.Matrix4x4::INTERNAL_CALL_Determinant", &d::MatrixDeterminant);
    RegisterTypedInternalCall("QuarnEngine.Matrix4x4::INTERNAL_CALL_TRS", &d::MatrixTRS);
    RegisterTypedInternalCall("QuarnEngine.Bounds::INTERNAL_CALL_Internal_Contains", &d::BoundsContains);
    RegisterTypedInternalCall("QuarnEngine.Mathf::GammaToLinearSpace", &d::GammaToLinearSpace);
    RegisterTypedInternalCall("QuarnEngine.Mathf::LinearToGammaSpace", &d::LinearToGammaSpace);
    RegisterTypedInternalCall("QuarnEngine.LayerMask::LayerToName", &d::LayerToName);
    RegisterTypedInternalCall("QuarnEngine.LayerMask::NameToLayer", &d::NameToLayer);
}
} // namespace QuarnEngine
