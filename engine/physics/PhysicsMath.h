#pragma once
// Conversions between the engine's vectors and quaternions and the kit's.
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "platform/physkit/PhysKit.h"

inline physx::PxVec3 ToPx(const Vector3f& v)
{
    return physx::PxVec3(v.x, v.y, v.z);
}
inline physx::PxQuat ToPx(const Quaternionf& q)
{
    return physx::PxQuat(q.x, q.y, q.z, q.w);
}
inline Vector3f FromPx(const physx::PxVec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
inline Quaternionf FromPx(const physx::PxQuat& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}
