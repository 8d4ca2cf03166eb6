#include "engine/core/math/Matrix3x3f.h"

#include <cmath>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[4] = m_Data[8] = 1.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    for (float& f : m_Data)
        f = 0.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::Scale(const Vector3f& s)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= s[c];
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c)
        {
            float t = Get(r, c);
            Get(r, c) = Get(c, r);
            Get(c, r) = t;
        }
    return *this;
}

bool Matrix3x3f::Invert()
{
    Matrix4x4f m(*this);
    const bool ok = InvertMatrix4x4Full(m.m_Data, m.m_Data);
    if (!ok)
    {
        SetZero();
        return false;
    }
    *this = Matrix3x3f(m);
    return true;
}

bool Matrix3x3f::InvertTranspose()
{
    const bool ok = Invert();
    Transpose();
    return ok;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& b)
{
    Matrix3x3f a = *this;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
    return *this;
}

Vector3f Matrix3x3f::MultiplyVector3(const Vector3f& v) const
{
    return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                    m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                    m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
}

void EulerToMatrix(const Vector3f& e, Matrix3x3f& m)
{
    const float sX = std::sin(e.x), cX = std::cos(e.x);
    const float sY = std::sin(e.y), cY = std::cos(e.y);
    const float sZ = std::sin(e.z), cZ = std::cos(e.z);
    m.Get(0, 0) = cY * cZ + sX * sY * sZ;
    m.Get(1, 0) = cX * sZ;
    m.Get(2, 0) = sX * cY * sZ - sY * cZ;
    m.Get(0, 1) = sY * sX * cZ - cY * sZ;
    m.Get(1, 1) = cX * cZ;
    m.Get(2, 1) = sX * cY * cZ + sY * sZ;
    m.Get(0, 2) = cX * sY;
    m.Get(1, 2) = -sX;
    m.Get(2, 2) = cX * cY;
}

void FromToRotation(const Vector3f& f, const Vector3f& t, Matrix3x3f& m)
{
    const float e = Dot(f, t);
    if (static_cast<double>(e) > 0.999999)
    {
        m.SetIdentity();
        return;
    }
    if (static_cast<double>(e) < -0.999999)
    {
        // Half turn about an axis perpendicular to f; t carries no extra information.
        Vector3f u = (f.y * f.y + f.z * f.z < 1e-6f) ? Vector3f(-f.z, 0.0f, f.x) : Vector3f(0.0f, f.z, -f.y);
        u = u / Magnitude(u);
        const Vector3f w = Cross(u, f);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.Get(r, c) = w[r] * w[c] - f[r] * f[c] - u[r] * u[c];
        return;
    }
    const Vector3f v = Cross(f, t);
    const float h = (1.0f - e) / Dot(v, v);
    m.Get(0, 0) = e + h * v.x * v.x;
    m.Get(0, 1) = h * v.x * v.y - v.z;
    m.Get(0, 2) = h * v.x * v.z + v.y;
    m.Get(1, 0) = h * v.x * v.y + v.z;
    m.Get(1, 1) = e + h * v.y * v.y;
    m.Get(1, 2) = h * v.y * v.z - v.x;
    m.Get(2, 0) = h * v.x * v.z - v.y;
    m.Get(2, 1) = h * v.y * v.z + v.x;
    m.Get(2, 2) = e + h * v.z * v.z;
}

bool LookRotationToMatrix(const Vector3f& forwardIn, const Vector3f& upIn, Matrix3x3f& out)
{
    const Vector3f forward = ScaledIntoFloatRange(forwardIn);
    const Vector3f up = ScaledIntoFloatRange(upIn);
    const float forwardLength = Magnitude(forward);
    if (forwardLength < 1e-5f)
    {
        out.SetIdentity();
        return false;
    }
    const Vector3f z = forward / forwardLength;
    Vector3f x = Cross(up, z);
    const float xLength = Magnitude(x);
    if (xLength < 1e-5f)
    {
        out.SetIdentity();
        return false;
    }
    x = x / xLength;
    const Vector3f y = Cross(z, x);
    if (std::fabs(SqrMagnitude(y) - 1.0f) > 1e-6f)
        return false;
    for (int r = 0; r < 3; ++r)
    {
        out.Get(r, 0) = x[r];
        out.Get(r, 1) = y[r];
        out.Get(r, 2) = z[r];
    }
    return true;
}

namespace matrix3x3robust_detail
{
float M3(const float* m, int r, int c)
{
    return m[3 * c + r];
}

void JacobiEigen(float a[3][3], float v[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1.0f : 0.0f;
    for (int sweep = 0; sweep < 5; ++sweep)
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q)
            {
                if (std::fabs(a[p][q]) < 1e-30f)
                    continue;
                const float theta = (a[q][q] - a[p][p]) / (2.0f * a[p][q]);
                const float t = (theta >= 0 ? 1.0f : -1.0f) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
                const float c = 1.0f / std::sqrt(t * t + 1.0f), s = t * c;
                for (int k = 0; k < 3; ++k)
                {
                    const float akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const float apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const float vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
}

} // namespace matrix3x3robust_detail

void InvertMatrix3x3Robust(const float in[9], float out[9])
{
    namespace d = matrix3x3robust_detail;
    float mean = 0.0f;
    for (int i = 0; i < 9; ++i)
        mean += in[i] * in[i];
    mean /= 3.0f;
    if (!(mean >= 1e-30f))
    {
        std::memset(out, 0, sizeof(float) * 9);
        return;
    }
    const float k = 1.0f / std::sqrt(mean);
    float m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = in[i] * k;
    const float a00 = d::M3(m, 0, 0), a01 = d::M3(m, 0, 1), a02 = d::M3(m, 0, 2);
    const float a10 = d::M3(m, 1, 0), a11 = d::M3(m, 1, 1), a12 = d::M3(m, 1, 2);
    const float a20 = d::M3(m, 2, 0), a21 = d::M3(m, 2, 1), a22 = d::M3(m, 2, 2);
    const float c00 = a11 * a22 - a12 * a21, c01 = a02 * a21 - a01 * a22, c02 = a01 * a12 - a02 * a11;
    const float c10 = a12 * a20 - a10 * a22, c11 = a00 * a22 - a02 * a20, c12 = a02 * a10 - a00 * a12;
    const float c20 = a10 * a21 - a11 * a20, c21 = a01 * a20 - a00 * a21, c22 = a00 * a11 - a01 * a10;
    const float det = a00 * c00 + a01 * c10 + a02 * c20;
    float inv[3][3];
    if (std::fabs(det) > 1e-6f)
    {
        const float r = 1.0f / det;
        const float cs[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                inv[i][j] = cs[i][j] * r;
    }
    else
    {
        // Pseudo-inverse: V diag(1 / s^2) V^T A^T over the eigenvectors of A^T A.
        const float A[3][3] = {{a00, a01, a02}, {a10, a11, a12}, {a20, a21, a22}};
        float ata[3][3], v[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                ata[i][j] = A[0][i] * A[0][j] + A[1][i] * A[1][j] + A[2][i] * A[2][j];
        d::JacobiEigen(ata, v);
        float w[3];
        for (int i = 0; i < 3; ++i)
        {
            const float s = std::sqrt(std::fabs(ata[i][i]));
            w[i] = s > 1e-6f ? 1.0f / (s * s) : 0.0f;
        }
        float vw[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                vw[i][j] = v[i][0] * w[0] * v[j][0] + v[i][1] * w[1] * v[j][1] + v[i][2] * w[2] * v[j][2];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                inv[i][j] = vw[i][0] * A[j][0] + vw[i][1] * A[j][1] + vw[i][2] * A[j][2];
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * c + r] = inv[r][c] * k;
}

