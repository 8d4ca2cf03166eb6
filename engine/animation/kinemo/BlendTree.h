#pragma once
// Blend trees: nodes that mix their children by one or two float parameters of a controller,
// evaluated into a flat list of weighted leaf clips and a blended duration. The node records are
// the controller's read-only constant data (blob arrays and offset pointers); trees built at run
// time are made and freed here.
#include <cstdint>
#include "engine/animation/kinemo/KinemoBlob.h"

namespace kinemo
{
struct ValueArrayConstant;
struct ValueArray;
struct AnimationSet;
namespace memory
{
class Allocator;
}

const uint32_t kBlendNone = 0xFFFFFFFFu;

enum BlendTreeType : uint32_t
{
    kBlend1D = 0,
    kBlend2DSector = 1,
    kBlend2DPolar = 2,
    kBlend2DPlanar = 3,
    kBlendDirect = 4,
};

struct BlendVector2
{
    float x = 0.0f;
    float y = 0.0f;
    static constexpr uint64_t kStreamSize = 8;
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct Blend1dDataConstant
{
    uint32_t m_ChildThresholdCount = 0;
    OffsetPtr<float> m_ChildThresholdArray;
    static constexpr uint64_t kStreamSize = 4;
    static const char* GetTypeString() { return "Blend1dDataConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct MotionNeighborList
{
    uint32_t m_NeighborCount = 0;
    OffsetPtr<uint32_t> m_NeighborArray;
    static constexpr uint64_t kStreamSize = 4;
    static const char* GetTypeString() { return "MotionNeighborList"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Pair arrays hold n x n entries; pair (i, j) is at j x n + i.
struct Blend2dDataConstant
{
    uint32_t m_ChildPositionCount = 0;
    OffsetPtr<BlendVector2> m_ChildPositionArray;
    uint32_t m_ChildMagnitudeCount = 0;
    OffsetPtr<float> m_ChildMagnitudeArray;
    uint32_t m_ChildPairVectorCount = 0;
    OffsetPtr<BlendVector2> m_ChildPairVectorArray;
    uint32_t m_ChildPairAvgMagInvCount = 0;
    OffsetPtr<float> m_ChildPairAvgMagInvArray;
    uint32_t m_ChildNeighborListCount = 0;
    OffsetPtr<MotionNeighborList> m_ChildNeighborListArray;
    static constexpr uint64_t kStreamSize = 20;
    static const char* GetTypeString() { return "Blend2dDataConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BlendDirectDataConstant
{
    uint32_t m_ChildBlendEventIDCount = 0;
    OffsetPtr<uint32_t> m_ChildBlendEventIDArray;
    bool m_NormalizedBlendValues = false;
    static constexpr uint64_t kStreamSize = 8;
    static const char* GetTypeString() { return "BlendDirectDataConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BlendTreeNodeConstant
{
    uint32_t m_BlendType = kBlend1D;
    uint32_t m_BlendEventID = kBlendNone;
    uint32_t m_BlendEventYID = kBlendNone;
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildIndices;
    OffsetPtr<Blend1dDataConstant> m_Blend1dData;
    OffsetPtr<Blend2dDataConstant> m_Blend2dData;
    OffsetPtr<BlendDirectDataConstant> m_BlendDirectData;
    uint32_t m_ClipID = kBlendNone; // a node with a clip is a leaf
    float m_Duration = 0.0f; // a time scale; 0 counts as 1
    float m_CycleOffset = 0.0f;
    bool m_Mirror = false;
    static constexpr uint64_t kStreamSize = 64;
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BlendTreeConstant
{
    uint32_t m_NodeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeNodeConstant>> m_NodeArray; // node 0 is the root; children follow parents
    static constexpr uint64_t kStreamSize = 4;
    static const char* GetTypeString() { return "BlendTreeConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BlendTreeParams
{
    const ValueArrayConstant* constant = nullptr;
    const ValueArray* values = nullptr;
};

struct BlendTreeLeafWeight
{
    float weight = 0.0f;
    uint32_t clipId = 0;
    float inverseDuration = 1.0f;
    bool mirror = false;
    float cycleOffset = 0.0f;
    uint32_t leafIndex = 0;
};

struct BlendTreeResult
{
    BlendTreeLeafWeight* leaves = nullptr;
    uint32_t capacity = 0;
    float duration = 0.0f;
};

// Buffers of `count` entries: at least the node count and the largest child count of the trees.
struct BlendTreeScratch
{
    uint32_t count = 0;
    float* nodeWeights = nullptr;
    float* childWeights = nullptr;
    int32_t* childIndices = nullptr; // not used by the evaluation here
    BlendVector2* childPoints = nullptr;
};

BlendTreeParams* CreateBlendTreeParams(memory::Allocator& allocator);
void DestroyBlendTreeParams(BlendTreeParams* params, memory::Allocator& allocator);
BlendTreeResult* CreateBlendTreeResult(uint32_t capacity, memory::Allocator& allocator);
void DestroyBlendTreeResult(BlendTreeResult* result, memory::Allocator& allocator);
BlendTreeScratch* CreateBlendTreeScratch(uint32_t count, memory::Allocator& allocator);
void DestroyBlendTreeScratch(BlendTreeScratch* scratch, memory::Allocator& allocator);

BlendTreeConstant* CreateSingleLeafBlendTree(uint32_t clipIndex, memory::Allocator& allocator);
// For trees built at run time, never for trees inside a loaded blob.
void DestroyBlendTree(BlendTreeConstant* tree, memory::Allocator& allocator);

// Weights of the node's children into childWeights (one per child) for input (x, y).
void ComputeChildWeights(const BlendTreeNodeConstant& node, BlendTreeScratch& scratch, float* childWeights, float x,
                         float y);
void ComputeBlendTreeLeaves(const BlendTreeConstant& tree, const BlendTreeParams& params, BlendTreeResult& result,
                            BlendTreeScratch& scratch, const AnimationSet* clips);

} // namespace kinemo
