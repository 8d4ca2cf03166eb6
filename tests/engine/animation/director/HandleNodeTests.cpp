// Handle nodes: validity by version, recycling, and the pools used from several threads.
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "engine/animation/director/PlayableHandle.h"

namespace HandleNodeTests
{
struct Pools : ::testing::Test
{
    void SetUp() override { CreateHandleNodePools(); }
    void TearDown() override { DestroyHandleNodePools(); }
};

TEST_F(Pools, NullAndNeverCreatedHandlesAreInvalid)
{
    EXPECT_FALSE(IsPlayableHandleValid(PlayableHandle::Null()));
    EXPECT_EQ(PlayableHandle::Null().version, 10);
    EXPECT_FALSE(IsPlayableHandleValid(PlayableHandle{nullptr, 0}));
    EXPECT_FALSE(IsPlayableGraphHandleValid(PlayableGraphHandle{nullptr, 0}));
    EXPECT_FALSE(IsPlayableOutputHandleValid(PlayableOutputHandle::Null()));
}

TEST_F(Pools, PrefilledPlayableNodesCarryVersionElevenAndOthersStartAtTen)
{
    EXPECT_EQ(GetHandleNodesAllocated(kPlayableHandleNodes), 128);
    HandleNode* playable = AcquireHandleNode(kPlayableHandleNodes);
    HandleNode* graph = AcquireHandleNode(kGraphHandleNodes);
    EXPECT_EQ(playable->version, 11);
    EXPECT_EQ(graph->version, 10);
    EXPECT_EQ(GetHandleNodesAllocated(kPlayableHandleNodes), 128);
    EXPECT_EQ(GetHandleNodesAllocated(kGraphHandleNodes), 1);
    ReleaseHandleNode(kPlayableHandleNodes, playable);
    ReleaseHandleNode(kGraphHandleNodes, graph);
}

TEST_F(Pools, ReleasedNodeInvalidatesOldHandlesEvenWhenReused)
{
    HandleNode* node = AcquireHandleNode(kOutputHandleNodes);
    int object = 0;
    node->SetObject(&object);
    PlayableOutputHandle before{node, node->GetVersion()};
    EXPECT_TRUE(IsPlayableOutputHandleValid(before));
    EXPECT_EQ(HandleTarget<int>(before), &object);
    ReleaseHandleNode(kOutputHandleNodes, node);
    EXPECT_FALSE(IsPlayableOutputHandleValid(before));
    EXPECT_EQ(HandleTarget<int>(before), nullptr);
    HandleNode* again = AcquireHandleNode(kOutputHandleNodes);
    ASSERT_EQ(again, node); // the pool hands the same node back
    PlayableOutputHandle after{again, again->GetVersion()};
    EXPECT_EQ(after.version, before.version + 1);
    EXPECT_TRUE(IsPlayableOutputHandleValid(after));
    EXPECT_FALSE(IsPlayableOutputHandleValid(before));
    ReleaseHandleNode(kOutputHandleNodes, again);
}

// Worker threads take and return nodes at once: every node comes back exactly once and each
// return bumps its version, so no handle taken before a return stays valid.
TEST_F(Pools, ConcurrentAcquireAndReleaseKeepEveryNodeAndVersion)
{
    const int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> stale(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &stale] {
            for (int i = 0; i < kRounds; ++i)
            {
                HandleNode* node = AcquireHandleNode(kPlayableHandleNodes);
                PlayableHandle handle{node, node->GetVersion()};
                node->SetObject(node);
                if (!IsPlayableHandleValid(handle))
                    ++stale[size_t(t)];
                ReleaseHandleNode(kPlayableHandleNodes, node);
                if (IsPlayableHandleValid(handle))
                    ++stale[size_t(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(stale[size_t(t)], 0);
    // At most one extra node per thread beyond the prefill was ever needed.
    EXPECT_LE(GetHandleNodesAllocated(kPlayableHandleNodes), 128 + kThreads);
}
} // namespace HandleNodeTests
