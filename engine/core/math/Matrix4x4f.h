#pragma once
// 4x4 matrix stored by columns: element (row r, column c) is m_Data[r + 4c]. Columns 0-2
// are the basis axes, column 3 the translation; points multiply on the right (p' = M*p).
#include <cstddef>
#include "engine/core/math/Vector3f.h"

class Matrix3x3f;
struct Quaternionf;

enum TransformType
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
};

class Matrix4x4f
{
public:
    float m_Data[16];

    Matrix4x4f() : m_Data{} {}
    explicit Matrix4x4f(const Matrix3x3f& m);
    explicit Matrix4x4f(const float data[16]);

    float& Get(int row, int column) { return m_Data[row + 4 * column]; }
    const float& Get(int row, int column) const { return m_Data[row + 4 * column]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    Matrix4x4f& SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetPositionAndBasis(const Vector3f& pos, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetScale(const Vector3f& s);
    Matrix4x4f& Scale(const Vector3f& s);
    Matrix4x4f& SetTranslate(const Vector3f& t);
    Matrix4x4f& Translate(const Vector3f& t);
    Matrix4x4f& SetTR(const Vector3f& pos, const Quaternionf& rot);
    Matrix4x4f& SetTRS(const Vector3f& pos, const Quaternionf& rot, const Vector3f& scale);
    Matrix4x4f& SetTRInverse(const Vector3f& pos, const Quaternionf& rot);
    Matrix4x4f& Transpose();
    Matrix4x4f& operator*=(const Matrix4x4f& b);

    float GetDeterminant() const;
    // Inverse of an affine matrix; false (and a zero destination) when nearly singular.
    bool Invert3x3(Matrix4x4f& out) const;
    bool IsIdentity(float threshold) const;

    Matrix4x4f& SetPerspective(float fovDegrees, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotanHalfFov, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    Matrix4x4f& SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar);
    Matrix4x4f& SetFrustumTopBottom(float left, float right, float top, float bottom, float zNear, float zFar);
    void AdjustDepthRange(float oldNear, float newNear, float newFar);

    Vector3f MultiplyPoint3(const Vector3f& p) const;
    Vector3f MultiplyVector3(const Vector3f& v) const;
};

void CopyMatrix4x4(const float* source, float* destination);
inline void CopyMatrix4x4(const Matrix4x4f& source, Matrix4x4f& destination)
{
    CopyMatrix4x4(source.m_Data, destination.m_Data);
}
void TransposeMatrix4x4(const Matrix4x4f& source, Matrix4x4f& destination);
// out = a*b, each column accumulated with fused multiply-adds; out may alias neither input.
void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
void MultiplyMatrixArray(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, int count);
void MultiplyMatrixArrayWithBase(const Matrix4x4f& a, const Matrix4x4f* b, const Matrix4x4f* c, Matrix4x4f* out,
                                 int count);
void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// General inverse by Gauss-Jordan elimination; source and destination may be the same.
bool InvertMatrix4x4Full(const float* source, float* destination);
inline bool InvertMatrix4x4Full(const Matrix4x4f& source, Matrix4x4f& destination)
{
    return InvertMatrix4x4Full(source.m_Data, destination.m_Data);
}
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float threshold);
TransformType ComputeTransformType(const Matrix4x4f& m, float threshold);

void MultiplyVector3Array(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
void MultiplyVectorArrayStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride,
                                int count);
void MultiplyPointArrayStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride,
                               int count);
