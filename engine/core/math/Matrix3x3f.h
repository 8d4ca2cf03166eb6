#pragma once
// 3x3 matrix stored by columns: element (row r, column c) is m_Data[r + 3c].
#include "engine/core/math/Vector3f.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    Matrix3x3f() : m_Data{} {}
    explicit Matrix3x3f(const Matrix4x4f& m);

    float& Get(int row, int column) { return m_Data[row + 3 * column]; }
    const float& Get(int row, int column) const { return m_Data[row + 3 * column]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& Scale(const Vector3f& s);
    Matrix3x3f& Transpose();
    // In place; a singular matrix becomes zero and false is returned.
    bool Invert();
    bool InvertTranspose();
    Matrix3x3f& operator*=(const Matrix3x3f& b);

    Vector3f MultiplyVector3(const Vector3f& v) const;
};

// The default-order (z, then x, then y) rotation matrix Ry*Rx*Rz of Euler angles in radians.
void EulerToMatrix(const Vector3f& eulerRadians, Matrix3x3f& out);
void FromToRotation(const Vector3f& from, const Vector3f& to, Matrix3x3f& out);
bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f& out);

// The inverse of a column-major 3x3 matrix that survives degenerate input: zero when the mean
// squared axis length is below 1e-30, the ordinary inverse of the axes scaled to unit mean when
// its determinant exceeds 1e-6, else the pseudo-inverse (singular values below 1e-6 as 0).
void InvertMatrix3x3Robust(const float in[9], float out[9]);
