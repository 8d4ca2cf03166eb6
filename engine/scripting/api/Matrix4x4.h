#pragma once
// QuarnEngine.Matrix4x4: 16 floats in column-major order (element (row, column) at index
// column * 4 + row), the same bytes as the native Matrix4x4f. Products, point transforms,
// columns, hash, equality and text are managed; inverse, transpose, determinant, the identity
// test and TRS are native internal calls.
#include <cstdint>
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"

namespace QuarnEngine
{
struct Quaternion;

struct Matrix4x4
{
    float m00, m10, m20, m30;
    float m01, m11, m21, m31;
    float m02, m12, m22, m32;
    float m03, m13, m23, m33;

    Matrix4x4() = default;
    Matrix4x4(Vector4 c0, Vector4 c1, Vector4 c2, Vector4 c3);

    float Get(int32_t row, int32_t column) const { return (&m00)[column * 4 + row]; }
    float& At(int32_t row, int32_t column) { return (&m00)[column * 4 + row]; }

    // The class statics: the zero matrix, then the identity.
    static const Matrix4x4& ZeroMatrix();
    static const Matrix4x4& IdentityMatrix();
    static Matrix4x4 get_identity() { return IdentityMatrix(); }
    static Matrix4x4 get_zero() { return ZeroMatrix(); }

    // Raises IndexOutOfRangeException outside 0..3.
    Vector4 GetColumn(int32_t index) const;
    static Matrix4x4 Multiply(const Matrix4x4& lhs, const Matrix4x4& rhs);
    Vector3 MultiplyPoint3x4(Vector3 point) const;

    Matrix4x4 get_inverse() const;
    Matrix4x4 get_transpose() const;
    float get_determinant() const;
    bool get_isIdentity() const;
    static Matrix4x4 TRS(Vector3 position, const Quaternion& rotation, Vector3 scale);
    static Matrix4x4 Inverse(const Matrix4x4& m);
    static Matrix4x4 Transpose(const Matrix4x4& m);
    static float Determinant(const Matrix4x4& m);

    bool Equals(const managed::Object* other) const;
    int32_t GetHashCode() const;
    managed::Ref<managed::String> ToString() const;
};

void RegisterMatrix4x4(managed::Image& image);
} // namespace QuarnEngine
