#include "engine/scripting/api/Matrix4x4.h"
#include <cstddef>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Matrix4x4) == 64, "Matrix4x4 is 16 floats");
static_assert(sizeof(Matrix4x4) == sizeof(Matrix4x4f), "Matrix4x4 and Matrix4x4f share a layout");
static_assert(offsetof(Matrix4x4, m10) == 4 && offsetof(Matrix4x4, m01) == 16 && offsetof(Matrix4x4, m03) == 48 &&
                  offsetof(Matrix4x4, m33) == 60,
              "Matrix4x4 is column-major: (row, column) at column * 4 + row");

Matrix4x4::Matrix4x4(Vector4 c0, Vector4 c1, Vector4 c2, Vector4 c3)
    : m00(c0.x), m10(c0.y), m20(c0.z), m30(c0.w), m01(c1.x), m11(c1.y), m21(c1.z), m31(c1.w), m02(c2.x), m12(c2.y),
      m22(c2.z), m32(c2.w), m03(c3.x), m13(c3.y), m23(c3.z), m33(c3.w)
{
}

namespace matrix4x4_detail
{
// The class initialiser's two statics, in its order: zero first, then identity.
struct Statics
{
    Matrix4x4 zero;
    Matrix4x4 identity;
    Statics()
        : zero(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0)),
          identity(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1))
    {
    }
};
const Statics& GetStatics()
{
    static const Statics statics;
    return statics;
}
} // namespace matrix4x4_detail

const Matrix4x4& Matrix4x4::ZeroMatrix()
{
    return matrix4x4_detail::GetStatics().zero;
}
const Matrix4x4& Matrix4x4::IdentityMatrix()
{
    return matrix4x4_detail::GetStatics().identity;
}

Vector4 Matrix4x4::GetColumn(int32_t index) const
{
    switch (index)
    {
    case 0:
        return Vector4(m00, m10, m20, m30);
    case 1:
        return Vector4(m01, m11, m21, m31);
    case 2:
        return Vector4(m02, m12, m22, m32);
    case 3:
        return Vector4(m03, m13, m23, m33);
    default:
        RaiseIndexOutOfRange("Invalid column index!");
    }
}

Matrix4x4 Matrix4x4::Multiply(const Matrix4x4& lhs, const Matrix4x4& rhs)
{
    Matrix4x4 r;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            r.At(row, column) = ((lhs.Get(row, 0) * rhs.Get(0, column) + lhs.Get(row, 1) * rhs.Get(1, column)) +
                                 lhs.Get(row, 2) * rhs.Get(2, column)) +
                                lhs.Get(row, 3) * rhs.Get(3, column);
    return r;
}

Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const
{
    return Vector3(((m00 * p.x + m01 * p.y) + m02 * p.z) + m03, ((m10 * p.x + m11 * p.y) + m12 * p.z) + m13,
                   ((m20 * p.x + m21 * p.y) + m22 * p.z) + m23);
}

Matrix4x4 Matrix4x4::Inverse(const Matrix4x4& m)
{
    static managed::InternalCall<void (*)(const Matrix4x4*, Matrix4x4*)> call(
        "QuarnEngine.Matrix4x4::INTERNAL_CALL_Inverse(QuarnEngine.Matrix4x4&,QuarnEngine.Matrix4x4&)");
    Matrix4x4 copy = m, out = ZeroMatrix();
    call(&copy, &out);
    return out;
}

Matrix4x4 Matrix4x4::Transpose(const Matrix4x4& m)
{
    static managed::InternalCall<void (*)(const Matrix4x4*, Matrix4x4*)> call(
        "QuarnEngine.Matrix4x4::INTERNAL_CALL_Transpose(QuarnEngine.Matrix4x4&,QuarnEngine.Matrix4x4&)");
    Matrix4x4 copy = m, out = ZeroMatrix();
    call(&copy, &out);
    return out;
}

float Matrix4x4::Determinant(const Matrix4x4& m)
{
    static managed::InternalCall<float (*)(const Matrix4x4*)> call(
        "QuarnEngine.Matrix4x4::INTERNAL_CALL_Determinant(QuarnEngine.Matrix4x4&)");
    Matrix4x4 copy = m;
    return call(&copy);
}

Matrix4x4 Matrix4x4::get_inverse() const
{
    return Inverse(*this);
}
Matrix4x4 Matrix4x4::get_transpose() const
{
    return Transpose(*this);
}
float Matrix4x4::get_determinant() const
{
    return Determinant(*this);
}

bool Matrix4x4::get_isIdentity() const
{
    // An instance property: the receiver is the value's address.
    static managed::InternalCall<bool (*)(const Matrix4x4*)> call("QuarnEngine.Matrix4x4::get_isIdentity()");
    return call(this);
}

Matrix4x4 Matrix4x4::TRS(Vector3 position, const Quaternion& rotation, Vector3 scale)
{
    static managed::InternalCall<void (*)(const Vector3*, const Quaternion*, const Vector3*, Matrix4x4*)> call(
        "QuarnEngine.Matrix4x4::INTERNAL_CALL_TRS(QuarnEngine.Vector3&,QuarnEngine.Quaternion&,QuarnEngine.Vector3&,"
        "QuarnEngine.Matrix4x4&)");
    Quaternion q = rotation;
    Matrix4x4 out = ZeroMatrix();
    call(&position, &q, &scale, &out);
    return out;
}

bool Matrix4x4::Equals(const managed::Object* other) const
{
    const Matrix4x4* o = static_cast<const Matrix4x4*>(BoxedValueOf(other, managed::ClassOf<Matrix4x4>()));
    if (o == nullptr)
        return false;
    for (int32_t c = 0; c < 4; ++c)
        if (!GetColumn(c).Equals(managed::Box(o->GetColumn(c)).Get()))
            return false;
    return true;
}

int32_t Matrix4x4::GetHashCode() const
{
    return GetColumn(0).GetHashCode() ^ int32_t(uint32_t(GetColumn(1).GetHashCode()) << 2) ^
           (GetColumn(2).GetHashCode() >> 2) ^ (GetColumn(3).GetHashCode() >> 1);
}

managed::Ref<managed::String> Matrix4x4::ToString() const
{
    managed::Ref<managed::Object> boxes[16];
    managed::Object* args[16];
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
        {
            boxes[row * 4 + column] = managed::Box(Get(row, column));
            args[row * 4 + column] = boxes[row * 4 + column].Get();
        }
    return FormatHelper::Format(u"{0:F5}\t{1:F5}\t{2:F5}\t{3:F5}\n{4:F5}\t{5:F5}\t{6:F5}\t{7:F5}\n"
                                u"{8:F5}\t{9:F5}\t{10:F5}\t{11:F5}\n{12:F5}\t{13:F5}\t{14:F5}\t{15:F5}\n",
                                args, 16);
}

namespace matrix4x4_detail
{
Vector4 GetColumnOf(const Matrix4x4* s, int32_t i)
{
    return s->GetColumn(i);
}
Vector3 MultiplyPointOf(const Matrix4x4* s, Vector3 p)
{
    return s->MultiplyPoint3x4(p);
}
Matrix4x4 InverseOf(const Matrix4x4* s)
{
    return s->get_inverse();
}
Matrix4x4 TransposeOf(const Matrix4x4* s)
{
    return s->get_transpose();
}
float DeterminantOf(const Matrix4x4* s)
{
    return s->get_determinant();
}
bool IsIdentityOf(const Matrix4x4* s)
{
    return s->get_isIdentity();
}
bool EqualsOf(const Matrix4x4* s, managed::Object* o)
{
    return s->Equals(o);
}
int32_t HashOf(const Matrix4x4* s)
{
    return s->GetHashCode();
}
managed::Ref<managed::String> ToStringOf(const Matrix4x4* s)
{
    return s->ToString();
}
Matrix4x4 Product(Matrix4x4 a, Matrix4x4 b)
{
    return Matrix4x4::Multiply(a, b);
}
Matrix4x4 Identity()
{
    return Matrix4x4::get_identity();
}
Matrix4x4 Zero()
{
    return Matrix4x4::get_zero();
}
Matrix4x4 TRSOf(Vector3 p, Quaternion q, Vector3 s)
{
    return Matrix4x4::TRS(p, q, s);
}
} // namespace matrix4x4_detail

void RegisterMatrix4x4(managed::Image& image)
{
    namespace d = matrix4x4_detail;
    managed::ClassBuilder<Matrix4x4> b(image, "QuarnEngine", "Matrix4x4");
    static const char* const kNames[16] = {"m00", "m10", "m20", "m30", "m01", "m11", "m21", "m31",
                                           "m02", "m12", "m22", "m32", "m03", "m13", "m23", "m33"};
    for (int32_t i = 0; i < 16; ++i)
        managed::CreateField(b.Get(), kNames[i], managed::ClassOf<float>(), 16 + i * 4, managed::kFieldPublic);
    b.Constructor<Vector4, Vector4, Vector4, Vector4>()
        .SelfMethod("GetColumn", &d::GetColumnOf)
        .SelfMethod("MultiplyPoint3x4", &d::MultiplyPointOf)
        .SelfMethod("get_inverse", &d::InverseOf)
        .SelfMethod("get_transpose", &d::TransposeOf)
        .SelfMethod("get_determinant", &d::DeterminantOf)
        .SelfMethod("get_isIdentity", &d::IsIdentityOf)
        .SelfMethod("Equals", &d::EqualsOf)
        .SelfMethod("GetHashCode", &d::HashOf)
        .SelfMethod("ToString", &d::ToStringOf)
        .Method("op_Multiply", &d::Product)
        .Method("get_identity", &d::Identity)
        .Method("get_zero", &d::Zero)
        .Method("TRS", &d::TRSOf)
        .StaticField("zeroMatrix", const_cast<Matrix4x4*>(&Matrix4x4::ZeroMatrix()), managed::kFieldPrivate)
        .StaticField("identityMatrix", const_cast<Matrix4x4*>(&Matrix4x4::IdentityMatrix()), managed::kFieldPrivate);
}
} // namespace QuarnEngine
