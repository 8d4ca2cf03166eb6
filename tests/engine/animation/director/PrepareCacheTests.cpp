// The flattened prepare walk of trees of plain playables, against the general walk: two graphs of
// the same shape take the same edits, one all plain (flattened), one whose root is a subclass
// (general walk), and every playable must end each evaluation in the same state. Each edit that
// moves the graph's topology version (connect, disconnect, input count, destroy, a new source,
// a shared input) must be seen by the next evaluation.
#include <vector>
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace PrepareCacheTests
{
using namespace directortest;

// Steps like a plain playable, but its class keeps its tree on the general walk.
class GeneralWalkRoot : public Playable
{
public:
    GeneralWalkRoot() : Playable(kPlayableKindAny) {}
};

struct TwinGraphs : DirectorFixture
{
    static const int kCount = 8;
    PlayableGraph* graphs[2] = {nullptr, nullptr};
    ScriptPlayableOutput* outputs[2] = {nullptr, nullptr};
    Playable* nodes[2][kCount] = {};
    bool alive[kCount] = {};

    void SetUp() override
    {
        for (int g = 0; g < 2; ++g)
        {
            graphs[g] = MakeGraph(&outputs[g]);
            graphs[g]->SetTimeUpdateMode(kDirectorUpdateModeManual);
            for (int i = 0; i < kCount; ++i)
            {
                Playable* p = g == 1 && i == 0 ? QUARN_NEW_ALIGNED(GeneralWalkRoot, kMemDirector, 16)()
                                               : QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
                graphs[g]->AddPlayable(p);
                ConfigureTwinPlayable(p, i);
                nodes[g][i] = p;
                alive[i] = true;
            }
            outputs[g]->SetSourcePlayable(nodes[g][0]);
        }
        // 0 <- {1, 2}; 1 <- {3, 4}; 2 <- {5}; 6 and 7 unconnected.
        Connect(1, 0);
        Connect(2, 0);
        Connect(3, 1);
        Connect(4, 1);
        Connect(5, 2);
    }
    void Connect(int source, int destination, int sourcePort = 0)
    {
        for (int g = 0; g < 2; ++g)
            ASSERT_TRUE(Playable::Connect(nodes[g][source], sourcePort, nodes[g][destination], -1));
    }
    void Evaluate()
    {
        for (int g = 0; g < 2; ++g)
            graphs[g]->Evaluate(0.3);
    }
    // Two evaluations after an edit: the first may wait (the last build went unused), the second
    // runs the flattened walk built for the edited tree.
    void EvaluateTwiceAndCompare(const char* where)
    {
        Evaluate();
        ExpectSameStates(where);
        Evaluate();
        ExpectSameStates(where);
        EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable) << where;
    }
    void ExpectSameStates(const char* where)
    {
        SCOPED_TRACE(where);
        for (int i = 0; i < kCount; ++i)
        {
            if (!alive[i])
                continue;
            SCOPED_TRACE(i);
            ExpectSamePlayableState(nodes[0][i], graphs[0], nodes[1][i], graphs[1]);
        }
    }
};

TEST_F(TwinGraphs, FlattenedWalkMatchesTheGeneralWalkThroughEveryEdit)
{
    Evaluate();
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    EXPECT_EQ(outputs[1]->prepareState, PlayableOutput::kPrepareCacheUnusable);
    Evaluate();
    ExpectSameStates("steady");
    EXPECT_EQ(nodes[0][6]->time, 0.0);

    // A new input is stepped by the very next evaluation.
    Connect(6, 4);
    EvaluateTwiceAndCompare("connected");
    EXPECT_GT(nodes[0][6]->time, 0.0);

    // A disconnected input is no longer stepped.
    const double before = nodes[0][3]->time;
    for (int g = 0; g < 2; ++g)
        Playable::Disconnect(nodes[g][1], 0);
    EvaluateTwiceAndCompare("disconnected");
    EXPECT_EQ(nodes[0][3]->time, before);

    // Speed and play state are read each frame: no rebuild needed, same results.
    for (int g = 0; g < 2; ++g)
    {
        nodes[g][1]->SetPlayState(kPlayStatePaused);
        nodes[g][5]->SetSpeed(2.0);
    }
    EvaluateTwiceAndCompare("paused");
    EXPECT_EQ(nodes[0][4]->lastNotifiedPlayState, kPlayStatePaused);
    for (int g = 0; g < 2; ++g)
        nodes[g][1]->SetPlayState(kPlayStatePlaying);
    EvaluateTwiceAndCompare("resumed");

    // Shrinking the inputs drops the second input's subtree.
    const double second = nodes[0][2]->time;
    for (int g = 0; g < 2; ++g)
        nodes[g][0]->SetInputCount(1);
    EvaluateTwiceAndCompare("input count");
    EXPECT_EQ(nodes[0][2]->time, second);

    // A destroyed playable takes its inputs out of the walk.
    const double underDestroyed = nodes[0][6]->time;
    for (int g = 0; g < 2; ++g)
        graphs[g]->DestroyPlayable(nodes[g][4]->GetHandle());
    alive[4] = false;
    EvaluateTwiceAndCompare("destroyed");
    EXPECT_EQ(nodes[0][6]->time, underDestroyed);

    // A new source.
    Connect(7, 2);
    for (int g = 0; g < 2; ++g)
        outputs[g]->SetSourcePlayable(nodes[g][2]);
    EvaluateTwiceAndCompare("new source");
    EXPECT_GT(nodes[0][7]->time, 0.0);
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    EXPECT_EQ(outputs[0]->prepareSource, nodes[0][2]);
}

TEST_F(TwinGraphs, SharedInputsTakeTheGeneralWalk)
{
    Evaluate();
    Evaluate();
    // 5 under both 2 and 1: stepped once, the first time the walk reaches it.
    for (int g = 0; g < 2; ++g)
        nodes[g][5]->SetOutputCount(2);
    Connect(5, 1, 1);
    Evaluate();
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUnusable);
    ExpectSameStates("shared");
    const double stepped = nodes[0][5]->time;
    Evaluate();
    // Its speed is the product down its first path (0, 1, 5): 0.5 * 0.75 * 0.75.
    EXPECT_NEAR(nodes[0][5]->time - stepped, 0.3 * 0.28125, 1e-12);
    ExpectSameStates("shared again");
}

TEST_F(TwinGraphs, GraphsRewiredEveryFrameWaitForAStableFrameBeforeRebuilding)
{
    Evaluate();
    Evaluate();
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    // The last build was used: the edit is rebuilt at once, and that build goes unused.
    Connect(6, 3);
    Evaluate();
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    ExpectSameStates("rebuilt");
    for (int frame = 0; frame < 3; ++frame)
    {
        for (int g = 0; g < 2; ++g)
            Playable::DisconnectAllInputs(nodes[g][3]);
        Connect(6, 3);
        Evaluate();
        EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCachePending);
        ExpectSameStates("rewired");
    }
    Evaluate();
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    ExpectSameStates("stable");
    Evaluate();
    ExpectSameStates("stable again");
}
// Steady passes take the source the flattened walk was built for without looking its handle up:
// a new source (the topology unchanged) and a destroyed one must still be seen by the next pass.
TEST_F(TwinGraphs, ANewOrDestroyedSourceIsSeenByTheNextPass)
{
    Evaluate();
    Evaluate();
    ASSERT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    const uint32_t version = graphs[0]->topologyVersion;
    const double underOld = nodes[0][3]->time;
    for (int g = 0; g < 2; ++g)
        outputs[g]->SetSourcePlayable(nodes[g][6]);
    EXPECT_EQ(graphs[0]->topologyVersion, version);
    Evaluate();
    ExpectSameStates("new source");
    EXPECT_GT(nodes[0][6]->time, 0.0);
    EXPECT_EQ(nodes[0][3]->time, underOld);
    Evaluate();
    ExpectSameStates("new source again");
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    EXPECT_EQ(outputs[0]->prepareSource, nodes[0][6]);

    for (int g = 0; g < 2; ++g)
        graphs[g]->DestroyPlayable(nodes[g][6]->GetHandle());
    alive[6] = false;
    Evaluate();
    ExpectSameStates("source destroyed");
    EXPECT_EQ(outputs[0]->GetSourcePlayable(), nullptr);
    EXPECT_EQ(nodes[0][3]->time, underOld);
}

// Each entry's speed and play state come from its parent: in a chain the parent is the entry just
// stepped, in a fan-in it is further back, and after a subtree walked earlier in the pass (through
// another output) the walk resumes under an older parent. All must match the general walk.
TEST_F(TwinGraphs, ChainsAndSubtreesWalkedByAnEarlierOutputMatchTheGeneralWalk)
{
    // 0 <- {1, 2}; 1 <- {3, 4}; 2 <- 5 <- 6 <- 7: a chain of four below the root's second input.
    Connect(6, 5);
    Connect(7, 6);
    for (int g = 0; g < 2; ++g)
    {
        nodes[g][6]->SetSpeed(3.0);
        nodes[g][7]->SetSpeed(0.5);
    }
    EvaluateTwiceAndCompare("chain");
    // 7's speed is the product down the chain: 0.5 * 1.0 * 0.75 * 3.0 * 0.5.
    const double chained = nodes[0][7]->time;
    Evaluate();
    EXPECT_NEAR(nodes[0][7]->time - chained, 0.3 * 0.5625, 1e-9);
    ExpectSameStates("chain again");

    // A pause in the middle of the chain holds everything under it.
    for (int g = 0; g < 2; ++g)
        nodes[g][5]->SetPlayState(kPlayStatePaused);
    const double held = nodes[0][7]->time;
    EvaluateTwiceAndCompare("paused link");
    EXPECT_EQ(nodes[0][7]->time, held);
    EXPECT_EQ(nodes[0][7]->lastNotifiedPlayState, kPlayStatePaused);
    for (int g = 0; g < 2; ++g)
        nodes[g][5]->SetPlayState(kPlayStatePlaying);
    EvaluateTwiceAndCompare("resumed link");

    // The first output now walks 1's subtree; a later output walks from 0, skips 1's subtree and
    // goes on under 0 with 2's chain.
    ScriptPlayableOutput* later[2] = {CreateScriptOutput(graphs[0], "later"), CreateScriptOutput(graphs[1], "later")};
    for (int g = 0; g < 2; ++g)
    {
        outputs[g]->SetSourcePlayable(nodes[g][1]);
        later[g]->SetSourcePlayable(nodes[g][0]);
    }
    const double underFirst = nodes[0][3]->time;
    const double underLater = nodes[0][7]->time;
    EvaluateTwiceAndCompare("two outputs");
    EXPECT_EQ(later[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    // Each stepped once per evaluation, by whichever output reached it first.
    EXPECT_NEAR(nodes[0][3]->time - underFirst, 2 * 0.3 * 0.75 * 1.25, 1e-9);
    EXPECT_NEAR(nodes[0][7]->time - underLater, 2 * 0.3 * 0.5625, 1e-9);
}
} // namespace PrepareCacheTests
