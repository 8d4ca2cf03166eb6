#include "engine/animation/kinemo/Skeleton.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"

namespace kinemo
{
namespace skeleton
{
namespace
{
using math::float4;
using math::Load;
using math::Store;
using math::xform;

template <typename T>
T* AllocateArray(memory::Allocator& allocator, uint32_t count, size_t alignment)
{
    return count == 0 ? nullptr : static_cast<T*>(allocator.Allocate(sizeof(T) * count, alignment));
}

int32_t ParentOf(const Skeleton& skeleton, int32_t index) { return skeleton.m_Node[uint32_t(index)].m_ParentId; }

void ComposeGlobalChain(const Skeleton& skeleton, const xform* local, xform* global, int32_t index, int32_t stop)
{
    int32_t parent = ParentOf(skeleton, index);
    if (parent == -1)
    {
        global[index] = local[index];
        return;
    }
    if (index != stop)
        ComposeGlobalChain(skeleton, local, global, parent, stop);
    math::XformMul(global[parent], local[index], global[index]);
}

void ComposeGlobalRotationChain(const Skeleton& skeleton, const xform* local, xform* global, int32_t index,
                                int32_t stop)
{
    int32_t parent = ParentOf(skeleton, index);
    if (parent == -1)
    {
        global[index].q = local[index].q;
        return;
    }
    if (index != stop)
        ComposeGlobalRotationChain(skeleton, local, global, parent, stop);
    Store(math::QuatNormalize(math::QuatMul(Load(global[parent].q), Load(local[index].q))), global[index].q);
}

// Rotation part of a matrix from a quaternion, column by column.
void RotationColumns(const float4& q, float (&c)[3][3])
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    c[0][0] = 1 - 2 * (y * y + z * z);
    c[0][1] = 2 * (x * y + w * z);
    c[0][2] = 2 * (x * z - w * y);
    c[1][0] = 2 * (x * y - w * z);
    c[1][1] = 1 - 2 * (x * x + z * z);
    c[1][2] = 2 * (y * z + w * x);
    c[2][0] = 2 * (x * z + w * y);
    c[2][1] = 2 * (y * z - w * x);
    c[2][2] = 1 - 2 * (x * x + y * y);
}

__m128 MatrixApply(const Matrix& m, __m128 v)
{
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    __m128 r = _mm_mul_ps(Load(m.m_Col[0]), _mm_set1_ps(lanes[0]));
    r = _mm_add_ps(r, _mm_mul_ps(Load(m.m_Col[1]), _mm_set1_ps(lanes[1])));
    return _mm_add_ps(r, _mm_mul_ps(Load(m.m_Col[2]), _mm_set1_ps(lanes[2])));
}

} // namespace

void ReportSkeletonCountMismatch(uint32_t nodeCount, uint32_t idCount)
{
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                        "Skeleton data has %u nodes but %u ids; the skeleton is read as empty.", nodeCount, idCount);
}

bool ValidateSkeleton(const Skeleton& skeleton, const SkeletonPose* pose)
{
    if (skeleton.m_Count != 0 && (skeleton.m_Node.IsNull() || skeleton.m_ID.IsNull()))
        return false;
    if (skeleton.m_AxesCount != 0 && skeleton.m_AxesArray.IsNull())
        return false;
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
    {
        const Node& node = skeleton.m_Node[i];
        // Node 0 is the only root; every other parent comes earlier, so propagation in index
        // order always reads a finished parent and chains always end.
        if (i == 0 ? node.m_ParentId != -1 : (node.m_ParentId < 0 || node.m_ParentId >= int32_t(i)))
            return false;
        if (node.m_AxesId < -1 || (node.m_AxesId >= 0 && uint32_t(node.m_AxesId) >= skeleton.m_AxesCount))
            return false;
    }
    if (pose != nullptr && (pose->m_Count != skeleton.m_Count || (pose->m_Count != 0 && pose->m_X.IsNull())))
        return false;
    return true;
}

Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, memory::Allocator& allocator)
{
    void* header = allocator.Allocate(sizeof(Skeleton), 8);
    if (header == nullptr)
        return nullptr;
    Skeleton* skeleton = new (header) Skeleton();
    Node* nodes = AllocateArray<Node>(allocator, nodeCount, 4);
    uint32_t* ids = AllocateArray<uint32_t>(allocator, nodeCount, 4);
    Axes* axes = AllocateArray<Axes>(allocator, axesCount, 16);
    if ((nodeCount != 0 && (nodes == nullptr || ids == nullptr)) || (axesCount != 0 && axes == nullptr))
        return skeleton;
    if (nodeCount != 0)
    {
        memset(static_cast<void*>(nodes), 0xFF, sizeof(Node) * nodeCount);
        memset(ids, 0, sizeof(uint32_t) * nodeCount);
    }
    for (uint32_t i = 0; i < axesCount; ++i)
        new (axes + i) Axes();
    skeleton->m_Count = nodeCount;
    skeleton->m_Node.Set(nodes);
    skeleton->m_ID.Set(ids);
    skeleton->m_AxesCount = axesCount;
    skeleton->m_AxesArray.Set(axes);
    return skeleton;
}

void DestroySkeleton(Skeleton* skeleton, memory::Allocator& allocator)
{
    if (skeleton == nullptr)
        return;
    if (!skeleton->m_AxesArray.IsNull())
        allocator.Deallocate(skeleton->m_AxesArray.Get());
    if (!skeleton->m_ID.IsNull())
        allocator.Deallocate(skeleton->m_ID.Get());
    if (!skeleton->m_Node.IsNull())
        allocator.Deallocate(skeleton->m_Node.Get());
    allocator.Deallocate(skeleton);
}

void CopySkeleton(const Skeleton& source, Skeleton& destination)
{
    destination.m_Count = source.m_Count;
    if (source.m_Count != 0)
    {
        memcpy(destination.m_Node.Get(), source.m_Node.Get(), sizeof(Node) * source.m_Count);
        memcpy(destination.m_ID.Get(), source.m_ID.Get(), sizeof(uint32_t) * source.m_Count);
    }
    destination.m_AxesCount = source.m_AxesCount;
    if (source.m_AxesCount != 0)
        memcpy(static_cast<void*>(destination.m_AxesArray.Get()), source.m_AxesArray.Get(),
               sizeof(Axes) * source.m_AxesCount);
}

int32_t FindSkeletonNode(const Skeleton& skeleton, uint32_t id)
{
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        if (skeleton.m_ID[i] == id)
            return int32_t(i);
    return -1;
}

void BuildSkeletonIndexMap(int32_t* out, const Skeleton& from, const Skeleton& to)
{
    for (uint32_t i = 0; i < from.m_Count; ++i)
        out[i] = FindSkeletonNode(to, from.m_ID[i]);
}

void InvertSkeletonIndexMap(int32_t* out, const int32_t* map, const Skeleton& from, const Skeleton& to)
{
    for (uint32_t j = 0; j < to.m_Count; ++j)
        out[j] = -1;
    for (uint32_t i = 0; i < from.m_Count; ++i)
        if (map[i] >= 0 && uint32_t(map[i]) < to.m_Count)
            out[map[i]] = int32_t(i);
}

SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, memory::Allocator& allocator)
{
    void* header = allocator.Allocate(sizeof(SkeletonPose), 8);
    if (header == nullptr)
        return nullptr;
    SkeletonPose* pose = new (header) SkeletonPose();
    xform* x = AllocateArray<xform>(allocator, skeleton.m_Count, 16);
    if (x == nullptr)
        return pose;
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        x[i] = math::IdentityXform();
    pose->m_Count = skeleton.m_Count;
    pose->m_X.Set(x);
    return pose;
}

void DestroySkeletonPose(SkeletonPose* pose, memory::Allocator& allocator)
{
    if (pose == nullptr)
        return;
    if (!pose->m_X.IsNull())
        allocator.Deallocate(pose->m_X.Get());
    allocator.Deallocate(pose);
}

SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton& skeleton, memory::Allocator& allocator)
{
    void* header = allocator.Allocate(sizeof(SkeletonMatrixPose), 8);
    if (header == nullptr)
        return nullptr;
    SkeletonMatrixPose* pose = new (header) SkeletonMatrixPose();
    Matrix* m = AllocateArray<Matrix>(allocator, skeleton.m_Count, 16);
    if (m == nullptr)
        return pose;
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        m[i] = Matrix{{float4{1, 0, 0, 0}, float4{0, 1, 0, 0}, float4{0, 0, 1, 0}, float4{0, 0, 0, 0}}};
    pose->m_Count = skeleton.m_Count;
    pose->m_X.Set(m);
    return pose;
}

void DestroySkeletonMatrixPose(SkeletonMatrixPose* pose, memory::Allocator& allocator)
{
    if (pose == nullptr)
        return;
    if (!pose->m_X.IsNull())
        allocator.Deallocate(pose->m_X.Get());
    allocator.Deallocate(pose);
}

void CopySkeletonPose(const SkeletonPose& source, SkeletonPose& destination)
{
    uint32_t n = std::min(source.m_Count, destination.m_Count);
    if (n != 0)
        memcpy(static_cast<void*>(destination.m_X.Get()), source.m_X.Get(), sizeof(xform) * n);
}

void CopySkeletonPoseToIndices(const SkeletonPose& source, SkeletonPose& destination, uint32_t count,
                               const int32_t* indices)
{
    for (uint32_t i = 0; i < count; ++i)
        destination.m_X[uint32_t(indices[i])] = source.m_X[i];
}

void SkeletonPoseToMatrices(const SkeletonPose& pose, SkeletonMatrixPose& matrices)
{
    uint32_t n = std::min(pose.m_Count, matrices.m_Count);
    for (uint32_t i = 0; i < n; ++i)
    {
        const xform& x = pose.m_X[i];
        Matrix& m = matrices.m_X[i];
        float c[3][3];
        RotationColumns(x.q, c);
        const float s[3] = {x.s.x, x.s.y, x.s.z};
        for (int k = 0; k < 3; ++k)
            m.m_Col[k] = float4{c[k][0] * s[k], c[k][1] * s[k], c[k][2] * s[k], 0.0f};
        m.m_Col[3] = float4{x.t.x, x.t.y, x.t.z, x.t.w};
    }
}

void SkeletonPoseComputeGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    uint32_t count = skeleton.m_Count;
    if (count == 0)
        return;
    const xform* l = local.m_X.Get();
    xform* g = global.m_X.Get();
    const Node* nodes = skeleton.m_Node.Get();
    g[0] = l[0];
    for (uint32_t i = 1; i < count; ++i)
        math::XformMul(g[nodes[i].m_ParentId], l[i], g[i]);
}

void SkeletonMatrixPoseComputeGlobal(const Skeleton& skeleton, const SkeletonMatrixPose& local,
                                     SkeletonMatrixPose& global)
{
    uint32_t count = skeleton.m_Count;
    if (count == 0)
        return;
    global.m_X[0] = local.m_X[0];
    for (uint32_t i = 1; i < count; ++i)
    {
        const Matrix& p = global.m_X[uint32_t(skeleton.m_Node[i].m_ParentId)];
        const Matrix& c = local.m_X[i];
        Matrix r;
        for (int k = 0; k < 3; ++k)
            Store(MatrixApply(p, Load(c.m_Col[k])), r.m_Col[k]);
        Store(_mm_add_ps(Load(p.m_Col[3]), MatrixApply(p, Load(c.m_Col[3]))), r.m_Col[3]);
        global.m_X[i] = r;
    }
}

void SkeletonPoseComputeGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                    int32_t index, int32_t stop)
{
    ComposeGlobalChain(skeleton, local.m_X.Get(), global.m_X.Get(), index, stop);
}

void SkeletonPoseComputeLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                   int32_t index, int32_t stop)
{
    int32_t node = index;
    while (node != -1)
    {
        int32_t parent = ParentOf(skeleton, node);
        if (parent == -1)
        {
            local.m_X[uint32_t(node)] = global.m_X[uint32_t(node)];
            break;
        }
        math::XformInvMul(global.m_X[uint32_t(parent)], global.m_X[uint32_t(node)], local.m_X[uint32_t(node)]);
        if (node == stop)
            break;
        node = parent;
    }
}

void SkeletonPoseComputeGlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                            int32_t index, int32_t stop)
{
    ComposeGlobalRotationChain(skeleton, local.m_X.Get(), global.m_X.Get(), index, stop);
}

void SkeletonPoseComputeLocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                           int32_t index, int32_t stop)
{
    int32_t node = index;
    while (node != -1)
    {
        int32_t parent = ParentOf(skeleton, node);
        if (parent == -1)
        {
            local.m_X[uint32_t(node)].q = global.m_X[uint32_t(node)].q;
            break;
        }
        Store(math::QuatNormalize(math::QuatMul(math::QuatConj(Load(global.m_X[uint32_t(parent)].q)),
                                                Load(global.m_X[uint32_t(node)].q))),
              local.m_X[uint32_t(node)].q);
        if (node == stop)
            break;
        node = parent;
    }
}

math::float4 SkeletonPoseGlobalRotationWithScaleSigns(const Skeleton& skeleton, const SkeletonPose& local,
                                                      int32_t index)
{
    float4 c = local.m_X[uint32_t(index)].q;
    for (int32_t p = ParentOf(skeleton, index); p != -1; p = ParentOf(skeleton, p))
    {
        const xform& parent = local.m_X[uint32_t(p)];
        float sx = std::signbit(parent.s.x) ? -1.0f : 1.0f;
        float sy = std::signbit(parent.s.y) ? -1.0f : 1.0f;
        float sz = std::signbit(parent.s.z) ? -1.0f : 1.0f;
        float4 flipped{c.x * sy * sz, c.y * sx * sz, c.z * sx * sy, c.w};
        Store(math::QuatMul(Load(parent.q), Load(flipped)), c);
    }
    return c;
}

SkeletonMask* CreateSkeletonMask(uint32_t count, const SkeletonMaskElement* elements, memory::Allocator& allocator)
{
    void* header = allocator.Allocate(sizeof(SkeletonMask), 8);
    if (header == nullptr)
        return nullptr;
    SkeletonMask* mask = new (header) SkeletonMask();
    SkeletonMaskElement* data = AllocateArray<SkeletonMaskElement>(allocator, count, 4);
    if (data == nullptr)
        return mask;
    memset(static_cast<void*>(data), 0, sizeof(SkeletonMaskElement) * count);
    if (elements != nullptr)
        memcpy(static_cast<void*>(data), elements, sizeof(SkeletonMaskElement) * count);
    mask->m_Count = count;
    mask->m_Data.Set(data);
    return mask;
}

void DestroySkeletonMask(SkeletonMask* mask, memory::Allocator& allocator)
{
    if (mask == nullptr)
        return;
    if (!mask->m_Data.IsNull())
        allocator.Deallocate(mask->m_Data.Get());
    allocator.Deallocate(mask);
}

} // namespace skeleton
} // namespace kinemo
