#include "engine/animation/kinemo/BlendTree.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/ValueArray.h"

namespace kinemo
{
namespace
{
const float kBlendPi = 3.14159265358979f;

bool FindParameter(const BlendTreeParams& params, uint32_t id, float& value)
{
    if (id == kBlendNone || params.values == nullptr)
        return false;
    const int32_t i = FindValueIndex(params.constant, id);
    if (i < 0)
        return false;
    const uint32_t slot = params.constant->m_ValueArray[i].m_Index;
    if (slot >= params.values->m_FloatCount)
        return false;
    value = params.values->m_FloatValues[slot];
    return true;
}

void Weights1D(const Blend1dDataConstant* data, float* weights, uint32_t n, float x)
{
    if (data == nullptr || data->m_ChildThresholdCount < n || n == 0)
    {
        std::fill(weights, weights + n, 0.0f);
        return;
    }
    const float* t = data->m_ChildThresholdArray.Get();
    x = std::min(std::max(x, t[0]), t[n - 1]);
    for (uint32_t i = 0; i < n; ++i)
    {
        float w;
        if (x >= t[i])
        {
            if (i == n - 1)
                w = 1.0f;
            else if (x > t[i + 1])
                w = 0.0f;
            else
                w = t[i] == t[i + 1] ? 1.0f : (x - t[i + 1]) / (t[i] - t[i + 1]);
        }
        else
        {
            if (i == 0)
                w = 1.0f;
            else if (x < t[i - 1])
                w = 0.0f;
            else
                w = t[i] == t[i - 1] ? 1.0f : (x - t[i - 1]) / (t[i] - t[i - 1]);
        }
        weights[i] = w;
    }
}

bool IsZero(const BlendVector2& v)
{
    return v.x == 0.0f && v.y == 0.0f;
}

void WeightsSector(const Blend2dDataConstant* data, float* weights, uint32_t n, float x, float y)
{
    if (weights == nullptr || data == nullptr || data->m_ChildPositionCount < n || n == 0)
        return;
    const BlendVector2* p = data->m_ChildPositionArray.Get();
    std::fill(weights, weights + n, 0.0f);
    if (n == 1)
    {
        weights[0] = 1.0f;
        return;
    }
    if (x == 0.0f && y == 0.0f)
    {
        for (uint32_t j = 0; j < n; ++j)
            if (IsZero(p[j]))
            {
                weights[j] = 1.0f;
                return;
            }
        std::fill(weights, weights + n, 1.0f / float(n));
        return;
    }
    int32_t centre = -1, a = -1, b = -1;
    float bestA = -100000.0f, bestB = -100000.0f;
    for (uint32_t j = 0; j < n; ++j)
    {
        if (IsZero(p[j]))
        {
            if (centre != -1)
                return; // two centre children: all weights stay 0
            centre = int32_t(j);
            continue;
        }
        const float length = std::sqrt(p[j].x * p[j].x + p[j].y * p[j].y);
        const float ux = p[j].x / length, uy = p[j].y / length;
        const float dot = ux * x + uy * y;
        const float cross = ux * y - uy * x;
        if (cross > 0.0f)
        {
            if (dot > bestA)
                bestA = dot, a = int32_t(j);
        }
        else if (dot > bestB)
            bestB = dot, b = int32_t(j);
    }
    float c = 1.0f;
    if (a != -1 && b != -1)
    {
        const BlendVector2& pa = p[a];
        const BlendVector2& pb = p[b];
        const float det = pa.x * pb.y - pa.y * pb.x;
        float wA = (pb.y * x - pb.x * y) / det;
        float wB = (pa.x * y - pa.y * x) / det;
        c = 1.0f - wA - wB;
        if (c < 0.0f)
        {
            c = 0.0f;
            const float sum = wA + wB;
            wA /= sum;
            wB /= sum;
        }
        else if (c > 1.0f)
        {
            c = 1.0f;
            wA = wB = 0.0f;
        }
        weights[a] = wA;
        weights[b] = wB;
    }
    if (centre != -1)
        weights[centre] = c;
    else
        for (uint32_t j = 0; j < n; ++j)
            weights[j] += c / float(n);
}

bool Blend2dComplete(const Blend2dDataConstant* data, uint32_t n)
{
    return data != nullptr && data->m_ChildPositionCount >= n && data->m_ChildMagnitudeCount >= n &&
           uint64_t(data->m_ChildPairVectorCount) >= uint64_t(n) * n &&
           uint64_t(data->m_ChildPairAvgMagInvCount) >= uint64_t(n) * n && data->m_ChildNeighborListCount >= n;
}

void WeightsPolar(const Blend2dDataConstant* data, BlendVector2* points, float* weights, uint32_t n, float x, float y)
{
    if (!Blend2dComplete(data, n) || n == 0 || points == nullptr)
        return;
    const BlendVector2* p = data->m_ChildPositionArray.Get();
    const float* magnitude = data->m_ChildMagnitudeArray.Get();
    const BlendVector2* pairVector = data->m_ChildPairVectorArray.Get();
    const float* pairInverse = data->m_ChildPairAvgMagInvArray.Get();
    const MotionNeighborList* neighbours = data->m_ChildNeighborListArray.Get();
    const bool inputZero = x == 0.0f && y == 0.0f;
    const float m = std::sqrt(x * x + y * y);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (inputZero || IsZero(p[i]))
        {
            points[i] = BlendVector2{0.0f, m - magnitude[i]};
            continue;
        }
        const float pLength = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
        const float cosine = std::min(1.0f, std::max(-1.0f, (p[i].x * x + p[i].y * y) / (m * pLength)));
        float angle = std::acos(cosine);
        if (p[i].x * y - p[i].y * x < 0.0f)
            angle = -angle;
        points[i] = BlendVector2{angle, m - magnitude[i]};
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        float w = 1.0f - std::fabs(points[i].x) / kBlendPi;
        const MotionNeighborList& list = neighbours[i];
        const uint32_t* neighbour = list.m_NeighborArray.Get();
        for (uint32_t k = 0; k < list.m_NeighborCount && neighbour != nullptr; ++k)
        {
            const uint32_t j = neighbour[k];
            if (j >= n)
                continue;
            const size_t pair = size_t(j) * n + i;
            float c = pairVector[pair].x;
            float g = points[i].x;
            const float uy = pairVector[pair].y;
            if (IsZero(p[i]))
                c = points[j].x;
            else if (IsZero(p[j]))
                c = points[i].x;
            else if (pairVector[pair].x == 0.0f || inputZero)
                g = pairVector[pair].x;
            const float denominator = c * c + uy * uy;
            // A degenerate pair constrains nothing rather than dividing by zero.
            const float h =
                denominator != 0.0f ? 1.0f - (c * g + uy * (points[i].y * pairInverse[pair])) / denominator : 1.0f;
            if (h <= 0.0f)
            {
                w = 0.0f;
                break;
            }
            w = std::min(w, h);
        }
        weights[i] = w;
        sum += w;
    }
    if (sum > 0.0f)
    {
        const float inverse = 1.0f / sum;
        for (uint32_t i = 0; i < n; ++i)
            weights[i] *= inverse;
    }
    else
        std::fill(weights, weights + n, 1.0f / float(n));
}

void WeightsPlanar(const Blend2dDataConstant* data, float* weights, uint32_t n, float x, float y)
{
    if (!Blend2dComplete(data, n) || n == 0)
        return;
    const BlendVector2* p = data->m_ChildPositionArray.Get();
    const BlendVector2* pairVector = data->m_ChildPairVectorArray.Get();
    const float* pairInverse = data->m_ChildPairAvgMagInvArray.Get();
    const MotionNeighborList* neighbours = data->m_ChildNeighborListArray.Get();
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float px = x - p[i].x, py = y - p[i].y;
        float w = 1.0f;
        const MotionNeighborList& list = neighbours[i];
        const uint32_t* neighbour = list.m_NeighborArray.Get();
        for (uint32_t k = 0; k < list.m_NeighborCount && neighbour != nullptr; ++k)
        {
            const uint32_t j = neighbour[k];
            if (j == i || j >= n)
                continue;
            const size_t pair = size_t(j) * n + i;
            const float t = 1.0f - (px * pairVector[pair].x + py * pairVector[pair].y) * pairInverse[pair];
            if (t < 0.0f)
            {
                w = 0.0f;
                break;
            }
            w = std::min(w, t);
        }
        weights[i] = w;
        sum += w;
    }
    // All weights 0 stay 0 instead of dividing by a zero sum.
    if (sum > 0.0f)
    {
        const float inverse = 1.0f / sum;
        for (uint32_t i = 0; i < n; ++i)
            weights[i] *= inverse;
    }
}

float ClipLength(const AnimationSet* clips, uint32_t clipId)
{
    if (clips == nullptr || clipId >= clips->clipCount || clips->clips[clipId].clip == nullptr)
        return 0.0f;
    const ClipMuscleConstant* muscle = clips->clips[clipId].clip->GetRuntimeMuscleClip();
    return muscle != nullptr ? muscle->m_StopTime - muscle->m_StartTime : 0.0f;
}

void FreeNode(BlendTreeNodeConstant* node, memory::Allocator& allocator)
{
    if (node == nullptr)
        return;
    FreeKinemoBlock(node->m_ChildIndices.Get(), allocator);
    if (Blend1dDataConstant* data = node->m_Blend1dData.Get())
    {
        FreeKinemoBlock(data->m_ChildThresholdArray.Get(), allocator);
        allocator.Deallocate(data);
    }
    if (BlendDirectDataConstant* data = node->m_BlendDirectData.Get())
    {
        FreeKinemoBlock(data->m_ChildBlendEventIDArray.Get(), allocator);
        allocator.Deallocate(data);
    }
    if (Blend2dDataConstant* data = node->m_Blend2dData.Get())
    {
        FreeKinemoBlock(data->m_ChildPositionArray.Get(), allocator);
        FreeKinemoBlock(data->m_ChildMagnitudeArray.Get(), allocator);
        FreeKinemoBlock(data->m_ChildPairVectorArray.Get(), allocator);
        FreeKinemoBlock(data->m_ChildPairAvgMagInvArray.Get(), allocator);
        if (MotionNeighborList* lists = data->m_ChildNeighborListArray.Get())
        {
            for (uint32_t i = 0; i < data->m_ChildNeighborListCount; ++i)
                FreeKinemoBlock(lists[i].m_NeighborArray.Get(), allocator);
            allocator.Deallocate(lists);
        }
        allocator.Deallocate(data);
    }
    allocator.Deallocate(node);
}
} // namespace

BlendTreeParams* CreateBlendTreeParams(memory::Allocator& allocator)
{
    return NewKinemoRecord<BlendTreeParams>(allocator);
}

void DestroyBlendTreeParams(BlendTreeParams* params, memory::Allocator& allocator)
{
    FreeKinemoBlock(params, allocator);
}

BlendTreeResult* CreateBlendTreeResult(uint32_t capacity, memory::Allocator& allocator)
{
    BlendTreeResult* result = NewKinemoRecord<BlendTreeResult>(allocator);
    if (result == nullptr || capacity == 0)
        return result;
    void* block = allocator.Allocate(sizeof(BlendTreeLeafWeight) * size_t(capacity), 8);
    if (block == nullptr)
        return result;
    result->leaves = static_cast<BlendTreeLeafWeight*>(block);
    for (uint32_t i = 0; i < capacity; ++i)
        new (&result->leaves[i]) BlendTreeLeafWeight();
    result->capacity = capacity;
    return result;
}

void DestroyBlendTreeResult(BlendTreeResult* result, memory::Allocator& allocator)
{
    if (result == nullptr)
        return;
    FreeKinemoBlock(result->leaves, allocator);
    allocator.Deallocate(result);
}

BlendTreeScratch* CreateBlendTreeScratch(uint32_t count, memory::Allocator& allocator)
{
    BlendTreeScratch* scratch = NewKinemoRecord<BlendTreeScratch>(allocator);
    if (scratch == nullptr || count == 0)
        return scratch;
    scratch->nodeWeights = NewZeroedKinemoArray<float>(count, allocator);
    scratch->childWeights = NewZeroedKinemoArray<float>(count, allocator);
    scratch->childIndices = NewZeroedKinemoArray<int32_t>(count, allocator);
    scratch->childPoints = static_cast<BlendVector2*>(allocator.Allocate(sizeof(BlendVector2) * size_t(count), 16));
    if (scratch->nodeWeights != nullptr && scratch->childWeights != nullptr && scratch->childIndices != nullptr &&
        scratch->childPoints != nullptr)
        scratch->count = count;
    return scratch;
}

void DestroyBlendTreeScratch(BlendTreeScratch* scratch, memory::Allocator& allocator)
{
    if (scratch == nullptr)
        return;
    FreeKinemoBlock(scratch->nodeWeights, allocator);
    FreeKinemoBlock(scratch->childWeights, allocator);
    FreeKinemoBlock(scratch->childIndices, allocator);
    FreeKinemoBlock(scratch->childPoints, allocator);
    allocator.Deallocate(scratch);
}

BlendTreeConstant* CreateSingleLeafBlendTree(uint32_t clipIndex, memory::Allocator& allocator)
{
    BlendTreeConstant* tree = NewKinemoRecord<BlendTreeConstant>(allocator);
    if (tree == nullptr)
        return nullptr;
    void* array = allocator.Allocate(sizeof(OffsetPtr<BlendTreeNodeConstant>), 8);
    BlendTreeNodeConstant* node = NewKinemoRecord<BlendTreeNodeConstant>(allocator);
    if (array == nullptr || node == nullptr)
    {
        FreeKinemoBlock(array, allocator);
        FreeKinemoBlock(node, allocator);
        allocator.Deallocate(tree);
        return nullptr;
    }
    OffsetPtr<BlendTreeNodeConstant>* nodes = new (array) OffsetPtr<BlendTreeNodeConstant>();
    node->m_ClipID = clipIndex;
    node->m_Duration = 1.0f;
    nodes[0].Set(node);
    tree->m_NodeArray.Set(nodes);
    tree->m_NodeCount = 1;
    return tree;
}

void DestroyBlendTree(BlendTreeConstant* tree, memory::Allocator& allocator)
{
    if (tree == nullptr)
        return;
    if (OffsetPtr<BlendTreeNodeConstant>* nodes = tree->m_NodeArray.Get())
    {
        for (uint32_t i = 0; i < tree->m_NodeCount; ++i)
            FreeNode(nodes[i].Get(), allocator);
        allocator.Deallocate(nodes);
    }
    allocator.Deallocate(tree);
}

void ComputeChildWeights(const BlendTreeNodeConstant& node, BlendTreeScratch& scratch, float* childWeights, float x,
                         float y)
{
    const uint32_t n = node.m_ChildCount;
    switch (node.m_BlendType)
    {
        case kBlend1D: Weights1D(node.m_Blend1dData.Get(), childWeights, n, x); break;
        case kBlend2DSector: WeightsSector(node.m_Blend2dData.Get(), childWeights, n, x, y); break;
        case kBlend2DPolar: WeightsPolar(node.m_Blend2dData.Get(), scratch.childPoints, childWeights, n, x, y); break;
        case kBlend2DPlanar: WeightsPlanar(node.m_Blend2dData.Get(), childWeights, n, x, y); break;
        case kBlendDirect: std::fill(childWeights, childWeights + n, 0.0f); break;
        default: break;
    }
}

void ComputeBlendTreeLeaves(const BlendTreeConstant& tree, const BlendTreeParams& params, BlendTreeResult& result,
                            BlendTreeScratch& scratch, const AnimationSet* clips)
{
    for (uint32_t i = 0; i < result.capacity; ++i)
        result.leaves[i].clipId = kBlendNone;
    result.duration = 0.0f;
    const uint32_t nodeCount = tree.m_NodeCount;
    const OffsetPtr<BlendTreeNodeConstant>* nodes = tree.m_NodeArray.Get();
    // The scratch must cover every node; a tree it cannot hold yields no leaves.
    if (nodes == nullptr || nodeCount == 0 || nodeCount > scratch.count)
    {
        result.duration = 1.0f;
        return;
    }
    std::fill(scratch.nodeWeights, scratch.nodeWeights + nodeCount, 0.0f);
    scratch.nodeWeights[0] = 1.0f;
    uint32_t count = 0, leafOrdinal = 0;
    float totalWeight = 0.0f;
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        const BlendTreeNodeConstant* node = nodes[i].Get();
        if (node == nullptr)
            continue;
        const float nodeWeight = scratch.nodeWeights[i];
        if (node->m_ClipID != kBlendNone)
        {
            // Leaves past the result's capacity are dropped rather than written beyond it.
            if (nodeWeight > 0.0f && count < result.capacity)
            {
                BlendTreeLeafWeight& leaf = result.leaves[count];
                leaf.weight = nodeWeight;
                leaf.clipId = node->m_ClipID;
                leaf.inverseDuration = node->m_Duration != 0.0f ? 1.0f / node->m_Duration : 1.0f;
                leaf.mirror = node->m_Mirror;
                leaf.cycleOffset = node->m_CycleOffset;
                leaf.leafIndex = leafOrdinal;
                // A duration of 0 counts as 1 here as it does for the time scale above; a leaf
                // would otherwise add nothing to its state's length.
                const float scale = node->m_Duration != 0.0f ? node->m_Duration : 1.0f;
                result.duration += std::fabs(ClipLength(clips, node->m_ClipID) * scale) * nodeWeight;
                totalWeight += nodeWeight;
                ++count;
            }
            ++leafOrdinal;
            continue;
        }
        const uint32_t n = node->m_ChildCount;
        const uint32_t* children = node->m_ChildIndices.Get();
        if (n == 0 || children == nullptr)
            continue;
        float* weights = scratch.childWeights;
        // A missing parameter, an unknown blend type or more children than the scratch holds
        // gives every child weight 0 (never the weights an earlier node left in the buffer).
        bool computed = false;
        if (n <= scratch.count)
        {
            std::fill(weights, weights + n, 0.0f);
            float x = 0.0f, y = 0.0f;
            switch (node->m_BlendType)
            {
                case kBlend1D:
                    if (FindParameter(params, node->m_BlendEventID, x))
                    {
                        ComputeChildWeights(*node, scratch, weights, x, 0.0f);
                        computed = true;
                    }
                    break;
                case kBlend2DSector:
                case kBlend2DPolar:
                case kBlend2DPlanar:
                    if (FindParameter(params, node->m_BlendEventID, x) && FindParameter(params, node->m_BlendEventYID, y))
                    {
                        ComputeChildWeights(*node, scratch, weights, x, y);
                        computed = true;
                    }
                    break;
                case kBlendDirect:
                {
                    const BlendDirectDataConstant* data = node->m_BlendDirectData.Get();
                    const uint32_t* ids = data != nullptr ? data->m_ChildBlendEventIDArray.Get() : nullptr;
                    float sum = 0.0f;
                    for (uint32_t j = 0; j < n; ++j)
                    {
                        float v = 0.0f;
                        if (ids == nullptr || j >= data->m_ChildBlendEventIDCount || !FindParameter(params, ids[j], v))
                            v = 0.0f;
                        weights[j] = std::max(v, 0.0f);
                        sum += v;
                    }
                    if (data != nullptr && sum > 1.0f && data->m_NormalizedBlendValues)
                        for (uint32_t j = 0; j < n; ++j)
                            weights[j] /= sum;
                    computed = true;
                    break;
                }
                default: break;
            }
        }
        for (uint32_t j = 0; j < n; ++j)
        {
            const uint32_t child = children[j];
            if (child < nodeCount)
                scratch.nodeWeights[child] = computed ? weights[j] * nodeWeight : 0.0f;
        }
    }
    if (totalWeight == 0.0f)
        result.duration = 1.0f;
    else if (totalWeight < 1.0f)
        result.duration /= totalWeight;
}

} // namespace kinemo
