#include "engine/core/math/Matrix3x3f.h"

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

bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f& out)
{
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
