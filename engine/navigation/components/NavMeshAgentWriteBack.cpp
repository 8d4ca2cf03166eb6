// The agent's transform write-back: the crowd agent's position, heading and surface up carried
// into its transform node on a job worker. It writes only this node's local values and the
// pending-change masks of its subtree; the caller sends the messages on the main thread.
#include <cmath>
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/object/transform/TransformMath.h"

namespace navmeshagentwriteback_detail
{
namespace tm = transform_math;

Quaternionf WorldRotation(const TransformHierarchy& h, uint32_t index)
{
    Quaternionf r = h.localTransforms[index].rotation;
    if (h.parentIndices[index] == -1)
        return r;
    for (int32_t a = h.parentIndices[index]; a != -1; a = h.parentIndices[a])
        r = tm::Mul(h.localTransforms[a].rotation, tm::Mirror(r, h.localTransforms[a].scale));
    return r;
}

// A local axis turned by the node and its ancestors, mirrored by negative ancestor scales.
Vector3f WorldDirection(const TransformHierarchy& h, uint32_t index, const Vector3f& axis)
{
    Vector3f v = tm::Rotate(h.localTransforms[index].rotation, axis);
    for (int32_t a = h.parentIndices[index]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& n = h.localTransforms[a];
        if (n.scale.x < 0.0f)
            v.x = -v.x;
        if (n.scale.y < 0.0f)
            v.y = -v.y;
        if (n.scale.z < 0.0f)
            v.z = -v.z;
        v = tm::Rotate(n.rotation, v);
    }
    return v;
}

Vector3f WorldVector(const TransformHierarchy& h, uint32_t index, Vector3f v)
{
    for (int32_t a = int32_t(index); a != -1; a = h.parentIndices[a])
        v = tm::Rotate(h.localTransforms[a].rotation, tm::Scale(h.localTransforms[a].scale, v));
    return v;
}

Quaternionf ToLocalRotation(const TransformHierarchy& h, uint32_t index, Quaternionf r)
{
    const int32_t parent = h.parentIndices[index];
    if (parent != -1)
        WorldToLocalRotationAtNode(h, parent, r);
    return NormalizeSafe(r);
}

// The rotation that carries direction a onto direction b (both non-zero), or null when they
// point in opposite directions.
bool ShortestArc(const Vector3f& a, const Vector3f& b, Quaternionf& out)
{
    const Vector3f c = Cross(a, b);
    const float w = Dot(a, b) + std::sqrt(SqrMagnitude(a) * SqrMagnitude(b));
    const float sq = c.x * c.x + c.y * c.y + c.z * c.z + w * w;
    if (!(sq > 1e-12f) || w <= 1e-6f * std::sqrt(SqrMagnitude(a) * SqrMagnitude(b)))
        return false;
    const float inv = 1.0f / std::sqrt(sq);
    out = Quaternionf(c.x * inv, c.y * inv, c.z * inv, w * inv);
    return true;
}

void MarkChange(TransformHierarchy& h, uint32_t index, uint32_t kinds, uint8_t flag)
{
    MarkTransformChanged(h, int32_t(index), kinds);
    h.changeFlags[index] |= flag;
}
} // namespace navmeshagentwriteback_detail

Quaternionf AlignUpAxis(const Quaternionf& worldRotation, const Vector3f& u, const Vector3f& n,
                        const Vector3f& localXWorld)
{
    namespace d = navmeshagentwriteback_detail;
    namespace tm = transform_math;
    Quaternionf arc;
    if (!d::ShortestArc(u, n, arc))
    {
        // Up exactly opposite the surface up: half a turn about the transform's own X axis.
        const float len = Magnitude(localXWorld);
        if (len > 1e-6f)
            arc = Quaternionf(localXWorld.x / len, localXWorld.y / len, localXWorld.z / len, 0.0f);
        else
            arc = Quaternionf(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return tm::Mul(arc, worldRotation);
}

int NavMeshAgent::WriteSimulationToTransform(TransformHierarchy& h, uint32_t index, float dt) const
{
    namespace d = navmeshagentwriteback_detail;
    namespace tm = transform_math;
    if (m_CrowdHandle == 0)
        return 0;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    const CrowdSimulation* crowd = manager != nullptr ? manager->GetCrowdSystem() : nullptr;
    const CrowdMember* member = crowd != nullptr ? crowd->AgentFromHandle(m_CrowdHandle) : nullptr;
    if (member == nullptr)
        return 0;
    const Vector3f n = crowd->AgentUpVector(m_CrowdHandle);
    int result = 0;
    TransformTRS& node = h.localTransforms[index];

    if ((m_SyncFlags & kSyncUpAxis) != 0)
    {
        const Vector3f u = d::WorldDirection(h, index, Vector3f(0, 1, 0));
        const Quaternionf r0 = d::WorldRotation(h, index);
        Quaternionf r = AlignUpAxis(r0, u, n, d::WorldDirection(h, index, Vector3f(1, 0, 0)));
        const Vector3f f = d::WorldDirection(h, index, Vector3f(0, 0, 1));
        const Vector3f fp = f - n * Dot(n, f);
        const float len = Magnitude(fp);
        if (len > 0.001f)
        {
            // The forward after the tilt, turned about n back onto the projected heading.
            const Vector3f z1 = tm::Rotate(tm::Mul(r, tm::Conj(r0)), f);
            Quaternionf turn;
            if (!d::ShortestArc(z1, fp / len, turn))
                turn = Quaternionf(n.x, n.y, n.z, 0.0f);
            r = tm::Mul(turn, r);
        }
        const Quaternionf local = d::ToLocalRotation(h, index, r);
        if (local != node.rotation)
        {
            node.rotation = local;
            d::MarkChange(h, index, 3, 2);
            result |= 2;
        }
    }

    if ((m_SyncFlags & kSyncPosition) != 0)
    {
        float scaleY;
        if (h.parentIndices[index] == -1)
        {
            // A root: its up axis and the world image of its local up differ only by its scale.
            scaleY = node.scale.y;
        }
        else
        {
            const Quaternionf r = d::WorldRotation(h, index);
            scaleY = Dot(tm::Rotate(r, Vector3f(0, 1, 0)), d::WorldVector(h, index, Vector3f(0, 1, 0)));
        }
        Vector3f w = member->simulatedPosition + n * ScaledBaseOffset(m_BaseOffset, scaleY);
        const int32_t parent = h.parentIndices[index];
        if (parent != -1)
            InverseTransformPointAtNode(h, parent, w);
        if (w.x != node.position.x || w.y != node.position.y || w.z != node.position.z)
        {
            node.position = w;
            d::MarkChange(h, index, 1, 1);
            result |= 1;
        }
    }

    if ((m_SyncFlags & kSyncRotation) != 0)
    {
        Vector3f v = member->velocity;
        if (h.parentIndices[index] == -1)
            v = tm::Rotate(tm::Conj(node.rotation), v);
        else
            InverseTransformDirectionAtNode(h, int32_t(index), v);
        const float s2 = v.x * v.x + v.z * v.z;
        if (s2 > 0.001f)
        {
            const float angle = std::atan2(v.x, v.z);
            const float maxTurn = m_AngularSpeed / 360.0f * 2.0f * 3.14159265358979f;
            const float rate = std::min(maxTurn, std::fabs(angle) * (std::sqrt(s2) + 1.0f));
            const float turn = (angle < 0.0f ? -1.0f : 1.0f) * std::min(rate * dt, std::fabs(angle));
            const Quaternionf r = d::WorldRotation(h, index);
            const Quaternionf r3 = tm::Mul(r, Quaternionf(0.0f, std::sin(turn * 0.5f), 0.0f, std::cos(turn * 0.5f)));
            const Quaternionf local = d::ToLocalRotation(h, index, r3);
            if (local != node.rotation)
            {
                node.rotation = local;
                d::MarkChange(h, index, 3, 2);
                result |= 2;
            }
        }
    }
    return result;
}
