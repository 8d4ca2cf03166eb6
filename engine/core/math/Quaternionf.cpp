#include "engine/core/math/Quaternionf.h"

#include <algorithm>

#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"

Quaternionf QuaternionMultiply3(const Quaternionf& a, const Quaternionf& b, const Quaternionf& c)
{
    return (a * b) * c;
}

Quaternionf QuaternionSlerp(const Quaternionf& q1, const Quaternionf& q2In, float t)
{
    Quaternionf q2 = q2In;
    float d = Dot(q1, q2);
    if (d < 0.0f)
    {
        q2 = -q2;
        d = -d;
    }
    if (d < 0.95f)
    {
        const float a = std::acos(d);
        return (q2 * std::sin(a * t) + q1 * std::sin((1.0f - t) * a)) / std::sin(a);
    }
    return Normalize(q1 + (q2 - q1) * t);
}

float QuaternionAngle(const Quaternionf& q1, const Quaternionf& q2)
{
    return 2.0f * std::acos(std::min(std::fabs(Dot(q1, q2)), 1.0f));
}

Quaternionf EulerToQuaternion(const Vector3f& e, int order)
{
    const Quaternionf qx(std::sin(e.x * 0.5f), 0.0f, 0.0f, std::cos(e.x * 0.5f));
    const Quaternionf qy(0.0f, std::sin(e.y * 0.5f), 0.0f, std::cos(e.y * 0.5f));
    const Quaternionf qz(0.0f, 0.0f, std::sin(e.z * 0.5f), std::cos(e.z * 0.5f));
    switch (order)
    {
        case kOrderXYZ: return QuaternionMultiply3(qz, qy, qx);
        case kOrderXZY: return QuaternionMultiply3(qy, qz, qx);
        case kOrderYZX: return QuaternionMultiply3(qx, qz, qy);
        case kOrderYXZ: return QuaternionMultiply3(qz, qx, qy);
        case kOrderZXY: return QuaternionMultiply3(qy, qx, qz);
        case kOrderZYX: return QuaternionMultiply3(qx, qy, qz);
        default: return Quaternionf::identity(); // orders outside 0..5 have no defined rotation
    }
}

namespace
{
float SafeAsin(float v)
{
    return static_cast<float>(std::asin(std::clamp(static_cast<double>(v), -1.0, 1.0)));
}
} // namespace

Vector3f QuaternionToEuler(const Quaternionf& q, int order)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const float xy = x * y, xz = x * z, xw = x * w, yz = y * z, yw = y * w, zw = z * w;
    const float kSingular = 0.499999f;
    Vector3f r;
    switch (order)
    {
        case kOrderXYZ:
        {
            const float T = xz - yw;
            r.y = -SafeAsin(2.0f * T);
            if (std::fabs(T) < kSingular)
            {
                r.x = std::atan2(2.0f * (yz + xw), ww - xx - yy + zz);
                r.z = std::atan2(2.0f * (xy + zw), ww + xx - yy - zz);
            }
            else
            {
                r.x = 0.0f;
                r.z = std::atan2((xz - yw) * (xw - yz) + (yz + xw) * (xz + yw),
                                 (yz + xw) * (xw - yz) - (xz - yw) * (xz + yw));
            }
            break;
        }
        case kOrderXZY:
        {
            const float T = xy + zw;
            r.z = SafeAsin(2.0f * T);
            if (std::fabs(T) < kSingular)
            {
                r.x = std::atan2(2.0f * (xw - yz), ww - xx + yy - zz);
                r.y = std::atan2(2.0f * (yw - xz), ww + xx - yy - zz);
            }
            else
            {
                r.x = 0.0f;
                r.y = std::atan2((xy + zw) * (yz + xw) + (xw - yz) * (xy - zw),
                                 (xw - yz) * (yz + xw) - (xy + zw) * (xy - zw));
            }
            break;
        }
        case kOrderYZX:
        {
            const float T = xy - zw;
            r.z = -SafeAsin(2.0f * T);
            if (std::fabs(T) < kSingular)
            {
                r.x = std::atan2(2.0f * (yz + xw), ww - xx + yy - zz);
                r.y = std::atan2(2.0f * (xz + yw), ww + xx - yy - zz);
            }
            else
            {
                r.y = 0.0f;
                r.x = std::atan2((xy - zw) * (yw - xz) + (xz + yw) * (xy + zw),
                                 (xz + yw) * (yw - xz) - (xy - zw) * (xy + zw));
            }
            break;
        }
        case kOrderYXZ:
        {
            const float T = yz + xw;
            r.x = SafeAsin(2.0f * T);
            if (std::fabs(T) < kSingular)
            {
                r.y = std::atan2(2.0f * (yw - xz), ww - xx - yy + zz);
                r.z = std::atan2(2.0f * (zw - xy), ww - xx + yy - zz);
            }
            else
            {
                r.y = 0.0f;
                r.z = std::atan2((yz + xw) * (xz + yw) + (yw - xz) * (yz - xw),
                                 (yw - xz) * (xz + yw) - (yz + xw) * (yz - xw));
            }
            break;
        }
        case kOrderZXY:
        {
            const float T = yz - xw;
            r.x = -SafeAsin(2.0f * T);
            if (std::fabs(T) < kSingular)
            {
                r.y = std::atan2(2.0f * (xz + yw), ww - xx - yy + zz);
                r.z = std::atan2(2.0f * (xy + zw), ww - xx + yy - zz);
            }
            else
            {
                r.z = 0.0f;
                r.y = std::atan2((xy + zw) * (yz + xw) + (xw - yz) * (xy - zw),
                                 (xw - yz) * (yz + xw) - (xy + zw) * (xy - zw));
            }
            break;
        }
        case kOrderZYX:
        {
            const float T = xz + yw;
            r.y = SafeAsin(2.0f * T);
            if (std::fabs(T) < kSingular)
            {
                r.x = std::atan2(2.0f * (xw - yz), ww - xx - yy + zz);
                r.z = std::atan2(2.0f * (zw - xy), ww + xx - yy - zz);
            }
            else
            {
                r.z = 0.0f;
                r.x = std::atan2((xz + yw) * (xy + zw) + (zw - xy) * (xz - yw),
                                 (zw - xy) * (xy + zw) - (xz + yw) * (xz - yw));
            }
            break;
        }
        default:
            break; // orders outside 0..5 give (0, 0, 0)
    }
    return r;
}

Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    return m.MultiplyVector3(v);
}

namespace
{
// Rotation matrix of q (not normalized) into a column-major block with the given column stride.
void QuaternionToRotation(const Quaternionf& q, float* m, int stride)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + w * z);
    m[2] = 2.0f * (x * z - w * y);
    m[stride + 0] = 2.0f * (x * y - w * z);
    m[stride + 1] = 1.0f - 2.0f * (x * x + z * z);
    m[stride + 2] = 2.0f * (y * z + w * x);
    m[2 * stride + 0] = 2.0f * (x * z + w * y);
    m[2 * stride + 1] = 2.0f * (y * z - w * x);
    m[2 * stride + 2] = 1.0f - 2.0f * (x * x + y * y);
}
} // namespace

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& out)
{
    QuaternionToRotation(q, out.m_Data, 3);
}

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& out)
{
    QuaternionToRotation(q, out.m_Data, 4);
    out.m_Data[3] = out.m_Data[7] = out.m_Data[11] = 0.0f;
    out.m_Data[12] = out.m_Data[13] = out.m_Data[14] = 0.0f;
    out.m_Data[15] = 1.0f;
}

void Matrix3x3ToQuaternion(const Matrix3x3f& m, Quaternionf& q)
{
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        const float k = 0.5f / s;
        q.x = k * (m.Get(2, 1) - m.Get(1, 2));
        q.y = k * (m.Get(0, 2) - m.Get(2, 0));
        q.z = k * (m.Get(1, 0) - m.Get(0, 1));
    }
    else
    {
        static const int kNext[3] = {1, 2, 0};
        int i = m.Get(1, 1) > m.Get(0, 0) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        const int j = kNext[i];
        const int k = kNext[j];
        const float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        q[i] = s * 0.5f;
        const float t = 0.5f / s;
        q.w = t * (m.Get(k, j) - m.Get(j, k));
        q[j] = t * (m.Get(j, i) + m.Get(i, j));
        q[k] = t * (m.Get(k, i) + m.Get(i, k));
    }
    q = Normalize(q);
}

void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& q)
{
    Matrix3x3ToQuaternion(Matrix3x3f(m), q);
}

bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf& out)
{
    Matrix3x3f m;
    if (!LookRotationToMatrix(forward, up, m))
        return false;
    Matrix3x3ToQuaternion(m, out);
    return true;
}

Quaternionf FromToRotationQuaternion(const Vector3f& fromIn, const Vector3f& toIn)
{
    const Vector3f from = ScaledIntoFloatRange(fromIn);
    const Vector3f to = ScaledIntoFloatRange(toIn);
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    if (fromLength < 1e-5f || toLength < 1e-5f)
        return Quaternionf::identity();
    Matrix3x3f m;
    FromToRotation(from / fromLength, to / toLength, m);
    Quaternionf q;
    Matrix3x3ToQuaternion(m, q);
    return q;
}
