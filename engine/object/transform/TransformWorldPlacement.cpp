// Setting world position, world rotation and local scale in one step (the canvas fitting's
// placement of a screen-space root).
#include <cmath>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformMath.h"
#include "engine/object/transform/TransformWorldPlacement.h"

namespace transformworldplacement_detail
{
// A reciprocal refined by two Newton-Raphson steps; magnitudes below 1e-9 give 0.
float Reciprocal(float s)
{
    if (std::fabs(s) < 1e-9f)
        return 0.0f;
    float r = 1.0f / s;
    r = r * (2.0f - s * r);
    r = r * (2.0f - s * r);
    return r;
}
} // namespace transformworldplacement_detail

bool SetWorldPositionRotationAndLocalScale(Transform& transform, const Vector3f& position, const Quaternionf& rotation,
                                           const Matrix3x3f& scale)
{
    namespace d = transformworldplacement_detail;
    using transform_math::Conj;
    using transform_math::Mul;
    using transform_math::Rotate;
    transform.EnsureHierarchy();
    TransformHierarchy& h = *transform.GetHierarchy();
    const int32_t index = int32_t(transform.GetNodeIndex());
    Vector3f p = position;
    Quaternionf q = rotation;
    int32_t chain[64];
    dynamic_array<int32_t> deepChain(kMemTempAlloc);
    uint32_t count = 0;
    for (int32_t a = h.parentIndices[index]; a != -1; a = h.parentIndices[a])
    {
        if (count < 64)
            chain[count] = a;
        else
        {
            if (deepChain.empty())
                deepChain.assign(chain, chain + 64);
            deepChain.push_back(a);
        }
        ++count;
    }
    const int32_t* ancestors = count <= 64 ? chain : deepChain.data();
    for (uint32_t k = count; k-- > 0;)
    {
        const TransformTRS& n = h.localTransforms[ancestors[k]];
        p = Rotate(Conj(n.rotation), p - n.position);
        p = Vector3f(p.x * d::Reciprocal(n.scale.x), p.y * d::Reciprocal(n.scale.y), p.z * d::Reciprocal(n.scale.z));
        q = Mul(Conj(n.rotation), q);
        const bool nx = std::signbit(n.scale.x), ny = std::signbit(n.scale.y), nz = std::signbit(n.scale.z);
        if (ny != nz)
            q.x = -q.x;
        if (nx != nz)
            q.y = -q.y;
        if (nx != ny)
            q.z = -q.z;
    }
    q = NormalizeSafe(q);
    const Vector3f s(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
    TransformTRS& node = h.localTransforms[index];
    uint32_t kinds = 0;
    if (node.position != p)
    {
        node.position = p;
        kinds |= 1;
    }
    if (node.rotation != q)
    {
        node.rotation = q;
        kinds |= 3;
    }
    if (node.scale != s)
    {
        node.scale = s;
        h.transformTypes[index] = ComputeNodeTransformType(s);
        kinds |= 7;
    }
    if (kinds != 0)
        MarkTransformChanged(h, index, kinds);
    return kinds != 0;
}
