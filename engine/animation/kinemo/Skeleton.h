#pragma once
// Bone hierarchies and per-bone transforms of the animation core, their stream forms and the
// pose math (creation, copies, index maps, local/global propagation, matrices).
#include <cstdint>
#include "engine/animation/kinemo/KinemoBlob.h"

namespace kinemo
{
namespace skeleton
{

struct Node
{
    int32_t m_ParentId = -1;
    int32_t m_AxesId = -1;
    static constexpr uint64_t kStreamSize = 8;
    static const char* GetTypeString() { return "Node"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_ParentId);
        TRANSFER(m_AxesId);
    }
};

struct Limit
{
    math::float3 m_Min = {1, 1, 1, 1};
    math::float3 m_Max = {-1, -1, -1, -1};
    static const char* GetTypeString() { return "Limit"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Min);
        TRANSFER(m_Max);
    }
};

struct Axes
{
    math::float4 m_PreQ = {0, 0, 0, 1};
    math::float4 m_PostQ = {0, 0, 0, 1};
    math::float3 m_Sgn = {1, 1, 1, 1};
    Limit m_Limit;
    float m_Length = 1.0f;
    uint32_t m_Type = 3;
    static constexpr uint64_t kStreamSize = 76;
    static const char* GetTypeString() { return "Axes"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_PreQ);
        TRANSFER(m_PostQ);
        TRANSFER(m_Sgn);
        TRANSFER(m_Limit);
        TRANSFER(m_Length);
        TRANSFER(m_Type);
    }
};
static_assert(sizeof(Axes) == 96, "axes record");

struct Skeleton
{
    uint32_t m_Count = 0; // shared by m_Node and m_ID
    OffsetPtr<Node> m_Node;
    OffsetPtr<uint32_t> m_ID;
    uint32_t m_AxesCount = 0;
    OffsetPtr<Axes> m_AxesArray;
    static const char* GetTypeString() { return "Skeleton"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(Skeleton) == 40, "skeleton header");

struct SkeletonPose
{
    uint32_t m_Count = 0;
    OffsetPtr<math::xform> m_X;
    static const char* GetTypeString() { return "SkeletonPose"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_X, m_Count, "m_X");
    }
};

// One affine matrix per node: three rotation-and-scale columns, then the translation column.
struct Matrix
{
    math::float4 m_Col[4];
};

struct SkeletonMatrixPose
{
    uint32_t m_Count = 0;
    OffsetPtr<Matrix> m_X;
};

struct SkeletonMaskElement
{
    uint32_t m_PathHash = 0;
    float m_Weight = 0.0f;
    static constexpr uint64_t kStreamSize = 8;
    static const char* GetTypeString() { return "SkeletonMaskElement"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_PathHash);
        TRANSFER(m_Weight);
    }
};

struct SkeletonMask
{
    uint32_t m_Count = 0;
    OffsetPtr<SkeletonMaskElement> m_Data;
    static const char* GetTypeString() { return "SkeletonMask"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_Data, m_Count, "m_Data");
    }
};

// Logged when stored node and id arrays disagree in length; the skeleton is then read empty.
void ReportSkeletonCountMismatch(uint32_t nodeCount, uint32_t idCount);

template <typename TransferFunction>
void Skeleton::Transfer(TransferFunction& transfer)
{
    bool reading = transfer.IsReading();
    TransferBlobArray(transfer, m_Node, m_Count, "m_Node");
    uint32_t nodeCount = m_Count;
    TransferBlobArraySharedCount(transfer, m_ID, m_Count, "m_ID");
    if (reading && m_Count != nodeCount)
    {
        // One count serves both arrays: a shorter array would be indexed past its end.
        ReportSkeletonCountMismatch(nodeCount, m_Count);
        m_Count = 0;
        m_Node.Set(nullptr);
        m_ID.Set(nullptr);
        m_AxesCount = 0;
        m_AxesArray.Set(nullptr);
        return;
    }
    TransferBlobArray(transfer, m_AxesArray, m_AxesCount, "m_AxesArray");
}

// Parents before children (node 0 the root), axes ids in range, arrays present for their
// counts and, when given, a pose with one transform per node.
bool ValidateSkeleton(const Skeleton& skeleton, const SkeletonPose* pose = nullptr);

Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, memory::Allocator& allocator);
void DestroySkeleton(Skeleton* skeleton, memory::Allocator& allocator);
void CopySkeleton(const Skeleton& source, Skeleton& destination);
int32_t FindSkeletonNode(const Skeleton& skeleton, uint32_t id);
void BuildSkeletonIndexMap(int32_t* out, const Skeleton& from, const Skeleton& to);
void InvertSkeletonIndexMap(int32_t* out, const int32_t* map, const Skeleton& from, const Skeleton& to);

SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, memory::Allocator& allocator);
void DestroySkeletonPose(SkeletonPose* pose, memory::Allocator& allocator);
SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton& skeleton, memory::Allocator& allocator);
void DestroySkeletonMatrixPose(SkeletonMatrixPose* pose, memory::Allocator& allocator);
void CopySkeletonPose(const SkeletonPose& source, SkeletonPose& destination);
void CopySkeletonPoseToIndices(const SkeletonPose& source, SkeletonPose& destination, uint32_t count,
                               const int32_t* indices);
void SkeletonPoseToMatrices(const SkeletonPose& pose, SkeletonMatrixPose& matrices);
void SkeletonPoseComputeGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
void SkeletonMatrixPoseComputeGlobal(const Skeleton& skeleton, const SkeletonMatrixPose& local,
                                     SkeletonMatrixPose& global);
void SkeletonPoseComputeGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                    int32_t index, int32_t stop);
void SkeletonPoseComputeLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                   int32_t index, int32_t stop);
void SkeletonPoseComputeGlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                            int32_t index, int32_t stop);
void SkeletonPoseComputeLocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                           int32_t index, int32_t stop);
math::float4 SkeletonPoseGlobalRotationWithScaleSigns(const Skeleton& skeleton, const SkeletonPose& local,
                                                      int32_t index);

SkeletonMask* CreateSkeletonMask(uint32_t count, const SkeletonMaskElement* elements, memory::Allocator& allocator);
void DestroySkeletonMask(SkeletonMask* mask, memory::Allocator& allocator);

} // namespace skeleton
} // namespace kinemo
