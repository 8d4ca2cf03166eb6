#include <gtest/gtest.h>
#include <cmath>
#include <new>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/BlendTree.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "tests/engine/animation/ClipTestSupport.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace blendtreetests
{
using namespace kinemo;

struct NodeSpec
{
    uint32_t type = kBlend1D;
    uint32_t eventX = kBlendNone;
    uint32_t eventY = kBlendNone;
    std::vector<uint32_t> children;
    std::vector<float> thresholds;
    std::vector<uint32_t> directIds;
    bool normalized = false;
    std::vector<BlendVector2> positions;
    std::vector<BlendVector2> pairVectors;
    std::vector<float> pairInverses;
    std::vector<std::vector<uint32_t>> neighbours;
    uint32_t clip = kBlendNone;
    float duration = 1.0f;
    float cycleOffset = 0.0f;
    bool mirror = false;
};

template <typename T>
void FillArray(const std::vector<T>& source, uint32_t& count, OffsetPtr<T>& target, memory::Allocator& allocator)
{
    count = uint32_t(source.size());
    if (source.empty())
        return;
    T* block = static_cast<T*>(allocator.Allocate(sizeof(T) * source.size(), 8));
    for (size_t i = 0; i < source.size(); ++i)
        new (&block[i]) T(source[i]);
    target.Set(block);
}

template <typename T>
T* NewIn(memory::Allocator& allocator)
{
    return new (allocator.Allocate(sizeof(T), 8)) T();
}

// Everything comes from the allocator, as a tree built at run time: DestroyBlendTree frees it.
BlendTreeConstant* BuildTree(const std::vector<NodeSpec>& specs, memory::Allocator& allocator)
{
    BlendTreeConstant* tree = NewIn<BlendTreeConstant>(allocator);
    auto* nodes = static_cast<OffsetPtr<BlendTreeNodeConstant>*>(
        allocator.Allocate(sizeof(OffsetPtr<BlendTreeNodeConstant>) * specs.size(), 8));
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const NodeSpec& s = specs[i];
        new (&nodes[i]) OffsetPtr<BlendTreeNodeConstant>();
        BlendTreeNodeConstant* node = NewIn<BlendTreeNodeConstant>(allocator);
        node->m_BlendType = s.type;
        node->m_BlendEventID = s.eventX;
        node->m_BlendEventYID = s.eventY;
        FillArray(s.children, node->m_ChildCount, node->m_ChildIndices, allocator);
        node->m_ClipID = s.clip;
        node->m_Duration = s.duration;
        node->m_CycleOffset = s.cycleOffset;
        node->m_Mirror = s.mirror;
        if (!s.thresholds.empty())
        {
            Blend1dDataConstant* data = NewIn<Blend1dDataConstant>(allocator);
            FillArray(s.thresholds, data->m_ChildThresholdCount, data->m_ChildThresholdArray, allocator);
            node->m_Blend1dData.Set(data);
        }
        if (s.type == kBlendDirect)
        {
            BlendDirectDataConstant* data = NewIn<BlendDirectDataConstant>(allocator);
            FillArray(s.directIds, data->m_ChildBlendEventIDCount, data->m_ChildBlendEventIDArray, allocator);
            data->m_NormalizedBlendValues = s.normalized;
            node->m_BlendDirectData.Set(data);
        }
        if (!s.positions.empty())
        {
            Blend2dDataConstant* data = NewIn<Blend2dDataConstant>(allocator);
            const size_t n = s.positions.size();
            std::vector<float> magnitudes;
            for (const BlendVector2& p : s.positions)
                magnitudes.push_back(std::sqrt(p.x * p.x + p.y * p.y));
            std::vector<BlendVector2> pairs = s.pairVectors;
            pairs.resize(n * n);
            std::vector<float> inverses = s.pairInverses;
            inverses.resize(n * n, 0.0f);
            FillArray(s.positions, data->m_ChildPositionCount, data->m_ChildPositionArray, allocator);
            FillArray(magnitudes, data->m_ChildMagnitudeCount, data->m_ChildMagnitudeArray, allocator);
            FillArray(pairs, data->m_ChildPairVectorCount, data->m_ChildPairVectorArray, allocator);
            FillArray(inverses, data->m_ChildPairAvgMagInvCount, data->m_ChildPairAvgMagInvArray, allocator);
            auto* lists = static_cast<MotionNeighborList*>(allocator.Allocate(sizeof(MotionNeighborList) * n, 8));
            for (size_t c = 0; c < n; ++c)
                new (&lists[c]) MotionNeighborList();
            data->m_ChildNeighborListCount = uint32_t(n);
            data->m_ChildNeighborListArray.Set(lists);
            for (size_t c = 0; c < n && c < s.neighbours.size(); ++c)
                FillArray(s.neighbours[c], data->m_ChildNeighborListArray[c].m_NeighborCount,
                          data->m_ChildNeighborListArray[c].m_NeighborArray, allocator);
            node->m_Blend2dData.Set(data);
        }
        nodes[i].Set(node);
    }
    tree->m_NodeCount = uint32_t(specs.size());
    tree->m_NodeArray.Set(nodes);
    return tree;
}

// Parameters 1, 2, 3 and 4 (ids 501 to 504) and the records of one evaluation.
struct Evaluation
{
    kinemotest::CountingAllocator allocator;
    ValueArrayConstant* constant = nullptr;
    ValueArray* values = nullptr;
    BlendTreeParams* params = nullptr;
    BlendTreeResult* result = nullptr;
    BlendTreeScratch* scratch = nullptr;

    explicit Evaluation(uint32_t capacity = 8)
    {
        constant = CreateValueArrayConstant(kFloatType, 4, allocator);
        for (uint32_t i = 0; i < 4; ++i)
            constant->m_ValueArray[i].m_ID = 501 + i;
        values = CreateValueArray(constant, allocator);
        params = CreateBlendTreeParams(allocator);
        params->constant = constant;
        params->values = values;
        result = CreateBlendTreeResult(capacity, allocator);
        scratch = CreateBlendTreeScratch(16, allocator);
    }
    void Set(uint32_t parameter, float value) { values->m_FloatValues[parameter - 501] = value; }
    uint32_t Run(const std::vector<NodeSpec>& specs, const AnimationSet* clips = nullptr)
    {
        BlendTreeConstant* tree = BuildTree(specs, allocator);
        ComputeBlendTreeLeaves(*tree, *params, *result, *scratch, clips);
        DestroyBlendTree(tree, allocator);
        uint32_t count = 0;
        while (count < result->capacity && result->leaves[count].clipId != kBlendNone)
            ++count;
        return count;
    }
};

NodeSpec Leaf(uint32_t clip, float duration = 1.0f)
{
    NodeSpec s;
    s.clip = clip;
    s.duration = duration;
    return s;
}

NodeSpec Inner(uint32_t type, uint32_t x, std::vector<uint32_t> children)
{
    NodeSpec s;
    s.type = type;
    s.eventX = x;
    s.children = std::move(children);
    return s;
}

TEST(BlendTree, SingleLeafTreeAndRecords)
{
    kinemotest::CountingAllocator allocator;
    AnimationClip* clip = cliptest::NewClip("Leaf");
    void* memory = clip->GetClipAllocator().Allocate(sizeof(ClipMuscleConstant), 16);
    ClipMuscleConstant* muscle = new (memory) ClipMuscleConstant();
    muscle->m_StartTime = 0.5f;
    muscle->m_StopTime = 3.0f;
    clip->SetMuscleClip(muscle, 1024);
    AnimationSet* set = CreateAnimationSet(2, allocator);
    set->clips[1].clip = clip;

    Evaluation e;
    BlendTreeConstant* tree = CreateSingleLeafBlendTree(1, allocator);
    ASSERT_EQ(tree->m_NodeCount, 1u);
    const BlendTreeNodeConstant* node = tree->m_NodeArray[0].Get();
    EXPECT_EQ(node->m_BlendEventID, kBlendNone);
    EXPECT_EQ(node->m_ChildCount, 0u);
    ComputeBlendTreeLeaves(*tree, *e.params, *e.result, *e.scratch, set);
    const BlendTreeLeafWeight& leaf = e.result->leaves[0];
    EXPECT_EQ(leaf.weight, 1.0f);
    EXPECT_EQ(leaf.clipId, 1u);
    EXPECT_EQ(leaf.inverseDuration, 1.0f);
    EXPECT_FALSE(leaf.mirror);
    EXPECT_EQ(leaf.cycleOffset, 0.0f);
    EXPECT_EQ(leaf.leafIndex, 0u);
    EXPECT_EQ(e.result->leaves[1].clipId, kBlendNone);
    EXPECT_FLOAT_EQ(e.result->duration, 2.5f);
    // A clip without runtime data has length 0.
    set->clips[1].clip = nullptr;
    ComputeBlendTreeLeaves(*tree, *e.params, *e.result, *e.scratch, set);
    EXPECT_EQ(e.result->duration, 0.0f);
    DestroyBlendTree(tree, allocator);
    DestroyAnimationSet(set, allocator);
    EXPECT_EQ(allocator.m_Frees, allocator.m_Allocations);
    cliptest::DestroyClip(clip);

    kinemotest::CountingAllocator records;
    BlendTreeScratch* scratch = CreateBlendTreeScratch(0, records);
    EXPECT_EQ(scratch->nodeWeights, nullptr);
    DestroyBlendTreeScratch(scratch, records);
    DestroyBlendTreeResult(CreateBlendTreeResult(3, records), records);
    DestroyBlendTreeParams(CreateBlendTreeParams(records), records);
    DestroyBlendTree(nullptr, records);
    EXPECT_EQ(records.m_Frees, records.m_Allocations);
}

TEST(BlendTree, OneDimensionalWeights)
{
    struct Case
    {
        std::vector<float> thresholds;
        float x;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {{0, 1}, 2.0f, {0, 1}},     {{0, 1}, 0.25f, {0.75f, 0.25f}}, {{0, 1}, -3.0f, {1, 0}},
        {{0, 1, 1}, 1.0f, {0, 1, 1}}, {{0, 1, 2}, 1.5f, {0, 0.5f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        Evaluation e;
        NodeSpec root = Inner(kBlend1D, 501, {});
        root.thresholds = c.thresholds;
        std::vector<NodeSpec> specs = {root};
        for (uint32_t i = 0; i < c.thresholds.size(); ++i)
        {
            specs[0].children.push_back(i + 1);
            specs.push_back(Leaf(10 + i));
        }
        e.Set(501, c.x);
        const uint32_t count = e.Run(specs);
        uint32_t listed = 0;
        for (size_t i = 0; i < c.weights.size(); ++i)
        {
            if (c.weights[i] <= 0.0f)
                continue;
            ASSERT_LT(listed, count);
            EXPECT_NEAR(e.result->leaves[listed].weight, c.weights[i], 1e-6f) << c.x;
            EXPECT_EQ(e.result->leaves[listed].leafIndex, i); // zero-weight leaves still count
            ++listed;
        }
        EXPECT_EQ(listed, count) << c.x;
    }
}

TEST(BlendTree, DirectWeightsDurationAndCapacity)
{
    struct Case
    {
        std::vector<float> values;
        bool normalized;
        std::vector<float> weights; // listed leaves
    };
    const Case cases[] = {
        {{0.8f, 0.6f}, true, {0.571428f, 0.428571f}},
        {{0.8f, 0.6f}, false, {0.8f, 0.6f}},
        {{0.8f, -0.3f, 0.9f}, true, {0.8f / 1.4f, 0.9f / 1.4f}}, // the negative value still lowers the sum
        {{0.0f, 0.0f}, true, {}},
    };
    for (const Case& c : cases)
    {
        Evaluation e;
        NodeSpec root = Inner(kBlendDirect, kBlendNone, {});
        root.normalized = c.normalized;
        std::vector<NodeSpec> specs = {root};
        for (uint32_t i = 0; i < c.values.size(); ++i)
        {
            specs[0].children.push_back(i + 1);
            specs[0].directIds.push_back(501 + i);
            specs.push_back(Leaf(i));
            e.Set(501 + i, c.values[i]);
        }
        const uint32_t count = e.Run(specs);
        ASSERT_EQ(count, c.weights.size());
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_NEAR(e.result->leaves[i].weight, c.weights[i], 1e-5f);
        if (count == 0)
        {
            EXPECT_EQ(e.result->duration, 1.0f);
        }
    }

    // One listed leaf of weight 0.5 whose length x duration is 2: duration (2 x 0.5) / 0.5.
    kinemotest::CountingAllocator allocator;
    AnimationClip* clip = cliptest::NewClip("Half");
    ClipMuscleConstant* muscle =
        new (clip->GetClipAllocator().Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant();
    muscle->m_StopTime = 1.0f;
    clip->SetMuscleClip(muscle, 1024);
    AnimationSet* set = CreateAnimationSet(1, allocator);
    set->clips[0].clip = clip;
    Evaluation e;
    NodeSpec root = Inner(kBlendDirect, kBlendNone, {1});
    root.directIds = {501};
    e.Set(501, 0.5f);
    ASSERT_EQ(e.Run({root, Leaf(0, 2.0f)}, set), 1u);
    EXPECT_FLOAT_EQ(e.result->duration, 2.0f);
    EXPECT_FLOAT_EQ(e.result->leaves[0].inverseDuration, 0.5f);
    DestroyAnimationSet(set, allocator);
    cliptest::DestroyClip(clip);

    // More weighted leaves than the result holds: the rest are dropped.
    Evaluation small(2);
    NodeSpec three = Inner(kBlendDirect, kBlendNone, {1, 2, 3});
    three.directIds = {501, 502, 503};
    for (uint32_t p = 501; p <= 503; ++p)
        small.Set(p, 0.3f);
    EXPECT_EQ(small.Run({three, Leaf(0), Leaf(1), Leaf(2)}), 2u);
    EXPECT_EQ(small.result->leaves[1].clipId, 1u);
}

TEST(BlendTree, MissingParameterOrUnknownTypeGivesChildrenNothing)
{
    // The first 1D node fills the child buffer; the second (missing parameter) must not reuse it.
    Evaluation e;
    NodeSpec root = Inner(kBlendDirect, kBlendNone, {1, 2});
    root.directIds = {501, 502};
    NodeSpec first = Inner(kBlend1D, 503, {3, 4});
    first.thresholds = {0, 1};
    NodeSpec second = Inner(kBlend1D, 999, {5, 6});
    second.thresholds = {0, 1};
    e.Set(501, 0.5f);
    e.Set(502, 0.5f);
    e.Set(503, 0.0f);
    ASSERT_EQ(e.Run({root, first, second, Leaf(0), Leaf(1), Leaf(2), Leaf(3)}), 1u);
    EXPECT_EQ(e.result->leaves[0].clipId, 0u);
    EXPECT_EQ(e.result->leaves[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(e.result->duration, 0.0f); // no clips: length 0, divided by the weight 0.5

    NodeSpec unknown = Inner(7, 501, {1, 2});
    EXPECT_EQ(e.Run({unknown, Leaf(0), Leaf(1)}), 0u);
    EXPECT_EQ(e.result->duration, 1.0f);
}

TEST(BlendTree, TwoDimensionalWeights)
{
    BlendTreeScratch scratch;
    BlendVector2 points[8];
    scratch.childPoints = points;
    scratch.count = 8;
    float w[4];
    // Directional: four children on the axes.
    {
        kinemotest::CountingAllocator allocator;
        NodeSpec s = Inner(kBlend2DSector, 501, {1, 2, 3, 4});
        s.positions = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        BlendTreeConstant* tree = BuildTree({s}, allocator);
        const BlendTreeNodeConstant& node = *tree->m_NodeArray[0].Get();
        struct Case
        {
            float x, y;
            float expected[4];
        };
        const Case cases[] = {{0, 0, {0.25f, 0.25f, 0.25f, 0.25f}},
                              {0.5f, 0.5f, {0.5f, 0.5f, 0, 0}},
                              {0.25f, 0.25f, {0.375f, 0.375f, 0.125f, 0.125f}},
                              {2.0f, 0.0f, {1, 0, 0, 0}}};
        for (const Case& c : cases)
        {
            ComputeChildWeights(node, scratch, w, c.x, c.y);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(w[i], c.expected[i], 1e-5f) << c.x << "," << c.y << " child " << i;
        }
        DestroyBlendTree(tree, allocator);
    }
    // Directional with a centre child: at (0, 0) it takes everything.
    {
        kinemotest::CountingAllocator allocator;
        NodeSpec s = Inner(kBlend2DSector, 501, {1, 2, 3});
        s.positions = {{1, 0}, {0, 0}, {0, 1}};
        BlendTreeConstant* tree = BuildTree({s}, allocator);
        ComputeChildWeights(*tree->m_NodeArray[0].Get(), scratch, w, 0, 0);
        EXPECT_EQ(w[0], 0.0f);
        EXPECT_EQ(w[1], 1.0f);
        DestroyBlendTree(tree, allocator);
    }
    // Polar: weights from the angle to the input, normalised; a pair weight at or below 0 ends
    // the child.
    {
        kinemotest::CountingAllocator allocator;
        NodeSpec s = Inner(kBlend2DPolar, 501, {1, 2});
        s.positions = {{1, 0}, {0, 1}};
        BlendTreeConstant* tree = BuildTree({s}, allocator);
        ComputeChildWeights(*tree->m_NodeArray[0].Get(), scratch, w, 1, 0);
        EXPECT_NEAR(w[0], 2.0f / 3.0f, 1e-5f);
        EXPECT_NEAR(w[1], 1.0f / 3.0f, 1e-5f);
        EXPECT_NEAR(points[1].x, -1.5707963f, 1e-5f);
        DestroyBlendTree(tree, allocator);

        s.neighbours = {{}, {0}};
        s.pairVectors = {{0, 0}, {-1, 0}, {0, 0}, {0, 0}}; // pair (1, 0) at 0 x 2 + 1
        tree = BuildTree({s}, allocator);
        ComputeChildWeights(*tree->m_NodeArray[0].Get(), scratch, w, 1, 0);
        EXPECT_NEAR(w[0], 1.0f, 1e-6f);
        EXPECT_EQ(w[1], 0.0f);
        DestroyBlendTree(tree, allocator);
    }
    // Planar: interpolation between two children, and all weights 0 stay 0 (no division by 0).
    {
        kinemotest::CountingAllocator allocator;
        NodeSpec s = Inner(kBlend2DPlanar, 501, {1, 2});
        s.positions = {{0, 0}, {1, 0}};
        s.neighbours = {{1}, {0}};
        s.pairVectors = {{0, 0}, {-1, 0}, {1, 0}, {0, 0}};
        s.pairInverses = {0, 1, 1, 0};
        BlendTreeConstant* tree = BuildTree({s}, allocator);
        ComputeChildWeights(*tree->m_NodeArray[0].Get(), scratch, w, 0.25f, 0);
        EXPECT_NEAR(w[0], 0.75f, 1e-6f);
        EXPECT_NEAR(w[1], 0.25f, 1e-6f);
        DestroyBlendTree(tree, allocator);
        s.pairInverses = {0, 10, 10, 0};
        tree = BuildTree({s}, allocator);
        ComputeChildWeights(*tree->m_NodeArray[0].Get(), scratch, w, 0.5f, 0);
        EXPECT_EQ(w[0], 0.0f);
        EXPECT_EQ(w[1], 0.0f);
        DestroyBlendTree(tree, allocator);
        EXPECT_EQ(allocator.m_Frees, allocator.m_Allocations);
    }
}

} // namespace blendtreetests
