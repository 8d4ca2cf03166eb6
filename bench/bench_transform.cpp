// World-position queries over a tree of 9,841 nodes (branching 3, depth 8) against multiplying
// the cached local matrices down the same chain by hand; and SetLocalPosition on every node
// followed by one change-dispatch collection. Figures are per node (items processed).
#include "bench/BenchPrograms.h"
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

namespace
{
const int kBranching = 3;
const int kDepth = 8;

struct Tree
{
    std::vector<Transform*> nodes;
    std::vector<int32_t> parents;
    std::vector<Matrix4x4f> localMatrices;

    Tree()
    {
        CreateTransformDispatches();
        Transform::InitializeClass();
        Add(nullptr, -1, 0);
        nodes[0]->EnsureHierarchy();
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const float f = float(i % 7);
            nodes[i]->SetLocalPositionRotationAndScale(
                Vector3f(0.5f + f, 1.0f - f * 0.1f, 0.25f * f), NormalizeSafe(Quaternionf(0.1f * f, 0.2f, 0.05f, 1.0f)),
                Vector3f(1.0f + 0.01f * f, 1.0f, 0.99f));
            Matrix4x4f m;
            m.SetTRS(nodes[i]->GetLocalPosition(), nodes[i]->GetLocalRotation(), nodes[i]->GetLocalScale());
            localMatrices.push_back(m);
        }
    }
    void Add(Transform* parent, int32_t parentIndex, int depth)
    {
        Transform* t = new (kMemTransform, 16, __FILE__, __LINE__) Transform(kMemTransform);
        if (parent)
        {
            t->m_Father = parent;
            parent->m_Children.push_back(t);
        }
        const int32_t index = int32_t(nodes.size());
        nodes.push_back(t);
        parents.push_back(parentIndex);
        if (depth < kDepth)
            for (int i = 0; i < kBranching; ++i)
                Add(t, index, depth + 1);
    }
};

Tree& GetTree()
{
    static Tree tree;
    return tree;
}

void BM_WorldPosition_Transform(benchmark::State& state)
{
    Tree& tree = GetTree();
    for (auto _ : state)
        for (Transform* t : tree.nodes)
            benchmark::DoNotOptimize(t->GetPosition());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tree.nodes.size()));
}
BENCHMARK(BM_WorldPosition_Transform);

void BM_WorldPosition_MatrixChainByHand(benchmark::State& state)
{
    Tree& tree = GetTree();
    int32_t chain[kDepth + 1];
    for (auto _ : state)
    {
        for (size_t i = 0; i < tree.nodes.size(); ++i)
        {
            int count = 0;
            for (int32_t n = int32_t(i); n != -1; n = tree.parents[n])
                chain[count++] = n;
            Matrix4x4f m = tree.localMatrices[chain[count - 1]], next;
            for (int k = count - 2; k >= 0; --k)
            {
                MultiplyMatrices3x4(m, tree.localMatrices[chain[k]], next);
                m = next;
            }
            benchmark::DoNotOptimize(m.GetPosition());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tree.nodes.size()));
}
BENCHMARK(BM_WorldPosition_MatrixChainByHand);

void BM_SetLocalPositionThenCollect(benchmark::State& state)
{
    Tree& tree = GetTree();
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    int system = dispatch->RegisterSystem(InterestAnyChange);
    TransformHierarchy* h = tree.nodes[0]->GetHierarchy();
    for (uint32_t i = 0; i < h->GetCount(); ++i)
        dispatch->SetSystemInterested(h, i, system, true);
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 1.0f;
        for (Transform* t : tree.nodes)
            t->SetLocalPosition(Vector3f(x, 0.0f, 0.0f));
        dispatch->GetChangedTransforms(system, changed);
        benchmark::DoNotOptimize(changed.size());
    }
    dispatch->UnregisterSystem(system);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tree.nodes.size()));
}
BENCHMARK(BM_SetLocalPositionThenCollect);
} // namespace

BENCHMARK_MAIN();
