#include "engine/core/math/Matrix4x4f.h"

#include <algorithm>
#include <cstring>

#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Quaternionf.h"

Matrix4x4f::Matrix4x4f(const Matrix3x3f& m)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        Get(3, c) = 0.0f;
    }
    Get(0, 3) = Get(1, 3) = Get(2, 3) = 0.0f;
    Get(3, 3) = 1.0f;
}

Matrix4x4f::Matrix4x4f(const float data[16])
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[5] = m_Data[10] = m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    for (float& f : m_Data)
        f = 0.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetIdentity();
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = x[r];
        Get(r, 1) = y[r];
        Get(r, 2) = z[r];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetIdentity();
    for (int c = 0; c < 3; ++c)
    {
        Get(0, c) = x[c];
        Get(1, c) = y[c];
        Get(2, c) = z[c];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndBasis(const Vector3f& pos, const Vector3f& x, const Vector3f& y,
                                            const Vector3f& z)
{
    SetBasis(x, y, z);
    Get(0, 3) = pos.x;
    Get(1, 3) = pos.y;
    Get(2, 3) = pos.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    SetZero();
    Get(0, 0) = s.x;
    Get(1, 1) = s.y;
    Get(2, 2) = s.z;
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            Get(r, c) *= s[c];
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    Get(0, 3) = t.x;
    Get(1, 3) = t.y;
    Get(2, 3) = t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    for (int r = 0; r < 4; ++r)
        Get(r, 3) += Get(r, 0) * t.x + Get(r, 1) * t.y + Get(r, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& pos, const Quaternionf& rot)
{
    QuaternionToMatrix(rot, *this);
    Get(0, 3) = pos.x;
    Get(1, 3) = pos.y;
    Get(2, 3) = pos.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& pos, const Quaternionf& rot, const Vector3f& scale)
{
    QuaternionToMatrix(rot, *this);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= scale[c];
    Get(0, 3) = pos.x;
    Get(1, 3) = pos.y;
    Get(2, 3) = pos.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& pos, const Quaternionf& rot)
{
    QuaternionToMatrix(Conjugate(rot), *this);
    Translate(-pos);
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(Get(r, c), Get(c, r));
    return *this;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& b)
{
    Matrix4x4f a = *this;
    MultiplyMatrices4x4(a, b, *this);
    return *this;
}

float Matrix4x4f::GetDeterminant() const
{
    auto m = [this](int r, int c) { return static_cast<double>(Get(r, c)); };
    // Cofactor expansion along row 0 with 2x2 minors of rows 2 and 3.
    const double s0 = m(2, 0) * m(3, 1) - m(3, 0) * m(2, 1);
    const double s1 = m(2, 0) * m(3, 2) - m(3, 0) * m(2, 2);
    const double s2 = m(2, 0) * m(3, 3) - m(3, 0) * m(2, 3);
    const double s3 = m(2, 1) * m(3, 2) - m(3, 1) * m(2, 2);
    const double s4 = m(2, 1) * m(3, 3) - m(3, 1) * m(2, 3);
    const double s5 = m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3);
    const double c0 = m(1, 1) * s5 - m(1, 2) * s4 + m(1, 3) * s3;
    const double c1 = m(1, 0) * s5 - m(1, 2) * s2 + m(1, 3) * s1;
    const double c2 = m(1, 0) * s4 - m(1, 1) * s2 + m(1, 3) * s0;
    const double c3 = m(1, 0) * s3 - m(1, 1) * s1 + m(1, 2) * s0;
    return static_cast<float>(m(0, 0) * c0 - m(0, 1) * c1 + m(0, 2) * c2 - m(0, 3) * c3);
}

bool Matrix4x4f::Invert3x3(Matrix4x4f& out) const
{
    // Summing positive and negative triple products apart keeps cancellation to one step.
    float pos = 0.0f, neg = 0.0f, t;
    auto add = [&](float v) {
        if (v >= 0.0f)
            pos += v;
        else
            neg += v;
    };
    t = Get(0, 0) * Get(1, 1) * Get(2, 2);
    add(t);
    t = Get(1, 0) * Get(2, 1) * Get(0, 2);
    add(t);
    t = Get(2, 0) * Get(0, 1) * Get(1, 2);
    add(t);
    t = -Get(2, 0) * Get(1, 1) * Get(0, 2);
    add(t);
    t = -Get(1, 0) * Get(0, 1) * Get(2, 2);
    add(t);
    t = -Get(0, 0) * Get(2, 1) * Get(1, 2);
    add(t);
    const float det = pos + neg;

    if (static_cast<double>(det * det) < 1e-25)
    {
        out.SetZero();
        return false;
    }

    Matrix4x4f r;
    r.Get(0, 0) = (Get(1, 1) * Get(2, 2) - Get(2, 1) * Get(1, 2)) / det;
    r.Get(0, 1) = -(Get(0, 1) * Get(2, 2) - Get(2, 1) * Get(0, 2)) / det;
    r.Get(0, 2) = (Get(0, 1) * Get(1, 2) - Get(1, 1) * Get(0, 2)) / det;
    r.Get(1, 0) = -(Get(1, 0) * Get(2, 2) - Get(2, 0) * Get(1, 2)) / det;
    r.Get(1, 1) = (Get(0, 0) * Get(2, 2) - Get(2, 0) * Get(0, 2)) / det;
    r.Get(1, 2) = -(Get(0, 0) * Get(1, 2) - Get(1, 0) * Get(0, 2)) / det;
    r.Get(2, 0) = (Get(1, 0) * Get(2, 1) - Get(2, 0) * Get(1, 1)) / det;
    r.Get(2, 1) = -(Get(0, 0) * Get(2, 1) - Get(2, 0) * Get(0, 1)) / det;
    r.Get(2, 2) = (Get(0, 0) * Get(1, 1) - Get(1, 0) * Get(0, 1)) / det;
    for (int row = 0; row < 3; ++row)
    {
        r.Get(row, 3) = -(r.Get(row, 0) * Get(0, 3) + r.Get(row, 1) * Get(1, 3) + r.Get(row, 2) * Get(2, 3));
        r.Get(3, row) = 0.0f;
    }
    r.Get(3, 3) = 1.0f;
    out = r;
    return true;
}

bool Matrix4x4f::IsIdentity(float threshold) const
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            const float expected = r == c ? 1.0f : 0.0f;
            if (!(std::fabs(Get(r, c) - expected) <= threshold))
                return false;
        }
    return true;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovDegrees, float aspect, float zNear, float zFar)
{
    const float halfAngle = (fovDegrees * 0.5f / 360.0f) * 2.0f * 3.1415927f;
    const float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    SetZero();
    const float deltaZ = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zNear + zFar) / deltaZ;
    Get(2, 3) = 2.0f * zNear * zFar / deltaZ;
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f / (right - left);
    Get(0, 3) = -(left + right) / (right - left);
    Get(1, 1) = 2.0f / (top - bottom);
    Get(1, 3) = -(bottom + top) / (top - bottom);
    Get(2, 2) = -2.0f / (zFar - zNear);
    Get(2, 3) = -(zNear + zFar) / (zFar - zNear);
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f * zNear / (right - left);
    Get(0, 2) = (left + right) / (right - left);
    Get(1, 1) = 2.0f * zNear / (top - bottom);
    Get(1, 2) = (bottom + top) / (top - bottom);
    Get(2, 2) = -(zNear + zFar) / (zFar - zNear);
    Get(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustumTopBottom(float left, float right, float top, float bottom, float zNear,
                                            float zFar)
{
    return SetFrustum(left, right, bottom, top, zNear, zFar);
}

void Matrix4x4f::AdjustDepthRange(float oldNear, float newNear, float newFar)
{
    if (Get(3, 0) == 0.0f && Get(3, 1) == 0.0f && Get(3, 2) == 0.0f && Get(3, 3) == 1.0f)
    {
        Get(2, 2) = -2.0f / (newFar - newNear);
        Get(2, 3) = -(newNear + newFar) / (newFar - newNear);
        return;
    }
    const float w = 2.0f * oldNear / Get(0, 0);
    const float h = 2.0f * oldNear / Get(1, 1);
    const float cx = (Get(0, 2) + 1.0f) * 0.5f;
    const float cy = (Get(1, 2) + 1.0f) * 0.5f;
    const float s = newNear / oldNear;
    SetFrustumTopBottom(s * w * (cx - 1.0f), s * w * cx, s * h * cy, s * h * (cy - 1.0f), newNear, newFar);
}

Vector3f Matrix4x4f::MultiplyPoint3(const Vector3f& p) const
{
    return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                    m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                    m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
}

Vector3f Matrix4x4f::MultiplyVector3(const Vector3f& v) const
{
    return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                    m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                    m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
}

void CopyMatrix4x4(const float* source, float* destination)
{
    std::memmove(destination, source, 16 * sizeof(float));
}

void TransposeMatrix4x4(const Matrix4x4f& source, Matrix4x4f& destination)
{
    Matrix4x4f t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.Get(r, c) = source.Get(c, r);
    destination = t;
}

void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    for (int j = 0; j < 4; ++j)
    {
        const float b0 = b.Get(0, j), b1 = b.Get(1, j), b2 = b.Get(2, j), b3 = b.Get(3, j);
        for (int r = 0; r < 4; ++r)
        {
            float v = a.Get(r, 0) * b0;
            v = std::fma(a.Get(r, 1), b1, v);
            v = std::fma(a.Get(r, 2), b2, v);
            v = std::fma(a.Get(r, 3), b3, v);
            out.Get(r, j) = v;
        }
    }
}

void MultiplyMatrixArray(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, int count)
{
    for (int i = 0; i < count; ++i)
        MultiplyMatrices4x4(a[i], b[i], out[i]);
}

void MultiplyMatrixArrayWithBase(const Matrix4x4f& a, const Matrix4x4f* b, const Matrix4x4f* c, Matrix4x4f* out,
                                 int count)
{
    for (int i = 0; i < count; ++i)
    {
        Matrix4x4f ab;
        MultiplyMatrices4x4(a, b[i], ab);
        MultiplyMatrices4x4(ab, c[i], out[i]);
    }
}

void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    Matrix4x4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row)
        {
            float v = a.Get(row, 0) * b.Get(0, c) + a.Get(row, 1) * b.Get(1, c) + a.Get(row, 2) * b.Get(2, c);
            if (c == 3)
                v += a.Get(row, 3);
            r.Get(row, c) = v;
        }
    r.Get(3, 0) = r.Get(3, 1) = r.Get(3, 2) = 0.0f;
    r.Get(3, 3) = 1.0f;
    out = r;
}

bool InvertMatrix4x4Full(const float* m, float* out)
{
    // Gauss-Jordan on [m | I], rows kept as pointers so that pivot swaps are cheap.
    float wtmp[4][8];
    float* r0 = wtmp[0];
    float* r1 = wtmp[1];
    float* r2 = wtmp[2];
    float* r3 = wtmp[3];
    auto at = [m](int r, int c) { return m[r + 4 * c]; };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            wtmp[r][c] = at(r, c);
            wtmp[r][c + 4] = r == c ? 1.0f : 0.0f;
        }

    auto fail = [out]() {
        for (int i = 0; i < 16; ++i)
            out[i] = 0.0f;
        return false;
    };

    if (std::fabs(r3[0]) > std::fabs(r2[0])) std::swap(r3, r2);
    if (std::fabs(r2[0]) > std::fabs(r1[0])) std::swap(r2, r1);
    if (std::fabs(r1[0]) > std::fabs(r0[0])) std::swap(r1, r0);
    if (r0[0] == 0.0f)
        return fail();

    float m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
    for (int c = 1; c < 4; ++c)
    {
        const float s = r0[c];
        r1[c] -= m1 * s;
        r2[c] -= m2 * s;
        r3[c] -= m3 * s;
    }
    for (int c = 4; c < 8; ++c)
    {
        const float s = r0[c];
        if (s != 0.0f)
        {
            r1[c] -= m1 * s;
            r2[c] -= m2 * s;
            r3[c] -= m3 * s;
        }
    }

    if (std::fabs(r3[1]) > std::fabs(r2[1])) std::swap(r3, r2);
    if (std::fabs(r2[1]) > std::fabs(r1[1])) std::swap(r2, r1);
    if (r1[1] == 0.0f)
        return fail();

    m2 = r2[1] / r1[1];
    m3 = r3[1] / r1[1];
    for (int c = 2; c < 4; ++c)
    {
        r2[c] -= m2 * r1[c];
        r3[c] -= m3 * r1[c];
    }
    for (int c = 4; c < 8; ++c)
    {
        const float s = r1[c];
        if (s != 0.0f)
        {
            r2[c] -= m2 * s;
            r3[c] -= m3 * s;
        }
    }

    if (std::fabs(r3[2]) > std::fabs(r2[2])) std::swap(r3, r2);
    if (r2[2] == 0.0f)
        return fail();

    m3 = r3[2] / r2[2];
    for (int c = 3; c < 8; ++c)
        r3[c] -= m3 * r2[c];

    if (r3[3] == 0.0f)
        return fail();

    // Back substitution.
    float s = 1.0f / r3[3];
    for (int c = 4; c < 8; ++c)
        r3[c] *= s;

    m2 = r2[3];
    s = 1.0f / r2[2];
    for (int c = 4; c < 8; ++c)
        r2[c] = s * (r2[c] - r3[c] * m2);
    m1 = r1[3];
    for (int c = 4; c < 8; ++c)
        r1[c] -= r3[c] * m1;
    float m0 = r0[3];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r3[c] * m0;

    m1 = r1[2];
    s = 1.0f / r1[1];
    for (int c = 4; c < 8; ++c)
        r1[c] = s * (r1[c] - r2[c] * m1);
    m0 = r0[2];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r2[c] * m0;

    m0 = r0[1];
    s = 1.0f / r0[0];
    for (int c = 4; c < 8; ++c)
        r0[c] = s * (r0[c] - r1[c] * m0);

    const float* rows[4] = {r0, r1, r2, r3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r + 4 * c] = rows[r][c + 4];
    return true;
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float threshold)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a[i] - b[i]) <= threshold))
            return false;
    return true;
}

TransformType ComputeTransformType(const Matrix4x4f& m, float eps)
{
    const float a = SqrMagnitude(m.GetAxisX());
    const float b = SqrMagnitude(m.GetAxisY());
    const float c = SqrMagnitude(m.GetAxisZ());
    const float mn = std::min(a, std::min(b, c));
    const float mx = std::max(a, std::max(b, c));
    if (mn >= 1.0f - eps && mx <= 1.0f + eps)
        return kNoScaleTransform;
    if (mn == 0.0f)
        return kNonUniformScaleTransform;
    if (std::sqrt(mx) / std::sqrt(mn) < 1.0f + eps)
        return kUniformScaleTransform;
    return kNonUniformScaleTransform;
}

void MultiplyVector3Array(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyVector3(in[i]);
}

void MultiplyVectorArrayStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride,
                                int count)
{
    const unsigned char* src = static_cast<const unsigned char*>(in);
    unsigned char* dst = static_cast<unsigned char*>(out);
    for (int i = 0; i < count; ++i, src += inStride, dst += outStride)
    {
        Vector3f v;
        std::memcpy(&v, src, sizeof(v));
        v = m.MultiplyVector3(v);
        std::memcpy(dst, &v, sizeof(v));
    }
}

void MultiplyPointArrayStrided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride,
                               int count)
{
    // The matrix is read once: the output may alias it as far as the compiler knows, which
    // would otherwise reload all twelve values for every point. Same arithmetic as
    // MultiplyPoint3, term for term.
    const float m0 = m.m_Data[0], m1 = m.m_Data[1], m2 = m.m_Data[2];
    const float m4 = m.m_Data[4], m5 = m.m_Data[5], m6 = m.m_Data[6];
    const float m8 = m.m_Data[8], m9 = m.m_Data[9], m10 = m.m_Data[10];
    const float m12 = m.m_Data[12], m13 = m.m_Data[13], m14 = m.m_Data[14];
    const unsigned char* src = static_cast<const unsigned char*>(in);
    unsigned char* dst = static_cast<unsigned char*>(out);
    for (int i = 0; i < count; ++i, src += inStride, dst += outStride)
    {
        float p[3];
        std::memcpy(p, src, sizeof(p));
        const float r[3] = {m0 * p[0] + m4 * p[1] + m8 * p[2] + m12, m1 * p[0] + m5 * p[1] + m9 * p[2] + m13,
                            m2 * p[0] + m6 * p[1] + m10 * p[2] + m14};
        std::memcpy(dst, r, sizeof(r));
    }
}
