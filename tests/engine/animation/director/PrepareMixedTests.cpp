// The flattened prepare walk through subclass playables that declare they prepare without
// rewiring, against the general walk: two graphs of the same shape and classes, one whose
// subclasses declare it (flattened), one whose subclasses do not (general walk), take the same
// edits, and every call the walks make (time steps, play-state changes, prepare frames with their
// weights, speeds, states and times) must come in the same order with the same values. Steps
// that rewire the graph in the middle of a pass must leave the rest of that pass exactly as the
// general walk does it.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace PrepareMixedTests
{
using namespace directortest;

class Tracing : public Playable
{
public:
    Tracing(int tag, bool flattenable, std::vector<std::string>* trace)
        : Playable(kPlayableKindAny), id(tag), declares(flattenable), log(trace)
    {
    }
    bool PreparesWithoutRewiring() override { return declares; }
    bool CanRunOnWorkerThread() override { return threadable; }
    void ProcessTime(double delta) override
    {
        Note("time", delta);
        Playable::ProcessTime(delta);
    }
    void OnPlayStateChanged(int32_t state) override { Note("state", double(state)); }
    void PrepareFrame(const EvaluationFrame& frame) override
    {
        char line[256];
        std::snprintf(line, sizeof(line), "%d prepare w=%a ew=%a s=%a st=%d t=%a d=%a k=%d", id, double(frame.weight),
                      double(frame.effectiveWeight), double(frame.effectiveSpeed), frame.effectivePlayState,
                      frame.time, frame.delta, frame.kind);
        if (log != nullptr)
            log->push_back(line);
        // Taken first: the hook may set the next one.
        std::function<void()> hook;
        hook.swap(onPrepare);
        if (hook)
            hook();
        Playable::PrepareFrame(frame);
    }
    void Note(const char* what, double value)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "%d %s %a", id, what, value);
        if (log != nullptr)
            log->push_back(line);
    }

    int id;
    bool declares;
    bool threadable = true;
    std::vector<std::string>* log;
    std::function<void()> onPrepare;
};

// 0 <- {1, 2, 3}; 1 <- {4, 5}; 2 <- {6}; 7, 8 and 9 unconnected. 3 and 6 are plain playables, the
// others subclasses: 1 and 2 are inputs followed by others, with inputs of their own; 4 is one
// without inputs; 5 and 3 are their parents' last inputs.
struct TwinMixed : DirectorFixture
{
    static const int kCount = 10;
    PlayableGraph* graphs[2] = {nullptr, nullptr};
    ScriptPlayableOutput* outputs[2] = {nullptr, nullptr};
    Playable* nodes[2][kCount] = {};
    std::vector<std::string> logs[2];
    bool alive[kCount] = {};

    static bool IsPlain(int i) { return i == 3 || i == 6; }
    Tracing* T(int g, int i) { return static_cast<Tracing*>(nodes[g][i]); }

    // The director's destruction (the base fixture's, after this one's members are gone) still
    // runs queued passes: the playables stop writing to the logs and calling hooks first.
    void TearDown() override
    {
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < kCount; ++i)
                if (alive[i] && !IsPlain(i))
                {
                    T(g, i)->log = nullptr;
                    T(g, i)->onPrepare = nullptr;
                }
    }

    void SetUp() override
    {
        for (int g = 0; g < 2; ++g)
        {
            graphs[g] = MakeGraph(&outputs[g]);
            graphs[g]->SetTimeUpdateMode(kDirectorUpdateModeManual);
            for (int i = 0; i < kCount; ++i)
            {
                Playable* p = IsPlain(i) ? QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny)
                                         : QUARN_NEW_ALIGNED(Tracing, kMemDirector, 16)(i, g == 0, &logs[g]);
                graphs[g]->AddPlayable(p);
                ConfigureTwinPlayable(p, i);
                nodes[g][i] = p;
                alive[i] = true;
            }
            outputs[g]->SetSourcePlayable(nodes[g][0]);
        }
        Connect(1, 0);
        Connect(2, 0);
        Connect(3, 0);
        Connect(4, 1);
        Connect(5, 1);
        Connect(6, 2);
        for (int g = 0; g < 2; ++g)
        {
            nodes[g][0]->SetInputWeight(0, 0.5f);
            nodes[g][0]->SetInputWeight(1, 0.75f);
            nodes[g][0]->SetInputWeight(2, 0.25f);
            nodes[g][1]->SetInputWeight(1, 0.125f);
        }
    }
    void Connect(int source, int destination, int sourcePort = 0)
    {
        for (int g = 0; g < 2; ++g)
            ASSERT_TRUE(Playable::Connect(nodes[g][source], sourcePort, nodes[g][destination], -1));
    }
    // The same hook on playable `i` of both graphs, given that graph's index.
    void OnPrepare(int i, const std::function<void(int)>& hook)
    {
        for (int g = 0; g < 2; ++g)
            T(g, i)->onPrepare = [hook, g] { hook(g); };
    }
    void Evaluate(const char* where)
    {
        for (int g = 0; g < 2; ++g)
        {
            logs[g].clear();
            graphs[g]->Evaluate(0.3);
        }
        ExpectSame(where);
    }
    void ExpectSame(const char* where)
    {
        SCOPED_TRACE(where);
        EXPECT_EQ(logs[0], logs[1]);
        EXPECT_FALSE(logs[0].empty());
        for (int i = 0; i < kCount; ++i)
        {
            if (!alive[i])
                continue;
            SCOPED_TRACE(i);
            ExpectSamePlayableState(nodes[0][i], graphs[0], nodes[1][i], graphs[1]);
        }
    }
    bool Stepped(int i) const { return nodes[0][i]->lastFrameId == graphs[0]->frameId; }
    // Two passes: the first may rebuild (or wait for a pass without a change), the second must run
    // the flattened walk again.
    void Settle(const char* where)
    {
        Evaluate(where);
        Evaluate(where);
        EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable) << where;
        EXPECT_EQ(outputs[0]->prepareMixed, 1) << where;
    }
};

TEST_F(TwinMixed, SubclassesThatDeclareItTakeTheFlattenedWalkWithTheGeneralWalksCalls)
{
    Evaluate("first");
    Evaluate("steady");
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    EXPECT_EQ(outputs[0]->prepareMixed, 1);
    EXPECT_EQ(outputs[1]->prepareState, PlayableOutput::kPrepareCacheUnusable);
    // 5's weight is the product down its path: 0.5 * 0.125.
    bool found = false;
    for (const std::string& line : logs[0])
        found = found || line.rfind("5 prepare w=0x1p-3 ew=0x1p-4 ", 0) == 0;
    EXPECT_TRUE(found);

    // Weights, speeds and play states are read each pass.
    for (int g = 0; g < 2; ++g)
    {
        nodes[g][0]->SetInputWeight(0, 0.0625f);
        nodes[g][1]->SetSpeed(2.0);
        nodes[g][2]->SetPlayState(kPlayStatePaused);
    }
    Evaluate("weights, speed, pause");
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    for (int g = 0; g < 2; ++g)
        nodes[g][2]->SetPlayState(kPlayStatePlaying);
    Evaluate("resumed");

    // A step that changes later playables without rewiring: the weight of the next input of its
    // parent (the general walk has already read it) and of its own inputs (not yet read), a time.
    OnPrepare(2, [this](int g) {
        nodes[g][0]->SetInputWeight(2, 0.375f);
        nodes[g][2]->SetInputWeight(0, 0.875f);
        nodes[g][3]->SetTime(0.125);
    });
    Evaluate("weights set during the pass");
    Evaluate("weights set during the pass, next pass");
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);

    // A class that does not declare it keeps the tree on the general walk.
    EXPECT_EQ(outputs[1]->prepareState, PlayableOutput::kPrepareCacheUnusable);
}

// Each case rewires from a step at another place of the tree; the rest of that pass must match the
// general walk, and the passes after it run the rebuilt flattened walk.
TEST_F(TwinMixed, StepsThatRewireHandTheRestOfThePassToTheGeneralWalk)
{
    Settle("start");

    // The root adds an input: walked in the same pass.
    OnPrepare(0, [this](int g) { ASSERT_TRUE(Playable::Connect(nodes[g][7], 0, nodes[g][0], -1)); });
    Evaluate("root connects");
    EXPECT_TRUE(Stepped(7));
    Settle("root connects, settled");

    // An input without inputs of its own, followed by another, gains one: the general walk found it
    // empty before its step, so the new input waits for the next pass.
    OnPrepare(4, [this](int g) { ASSERT_TRUE(Playable::Connect(nodes[g][8], 0, nodes[g][4], -1)); });
    Evaluate("empty input connects");
    EXPECT_FALSE(Stepped(8));
    Settle("empty input connects, settled");
    EXPECT_TRUE(Stepped(8));

    // An input takes its parent's next input away: the general walk had read it already and still
    // walks it in this pass, with the weight it read.
    OnPrepare(1, [this](int g) { Playable::Disconnect(nodes[g][0], 1); });
    Evaluate("next input disconnected");
    EXPECT_TRUE(Stepped(2));
    EXPECT_TRUE(Stepped(6));
    Settle("next input disconnected, settled");
    EXPECT_FALSE(Stepped(2));

    // A deep playable replaces its inputs, as a state machine's mixer does on a transition.
    Connect(2, 1);
    Settle("reconnected");
    OnPrepare(2, [this](int g) {
        Playable::Disconnect(nodes[g][2], 0);
        nodes[g][2]->SetInputCount(0);
        ASSERT_TRUE(Playable::Connect(nodes[g][6], 0, nodes[g][2], -1));
        nodes[g][2]->SetInputWeight(0, 0.5f);
    });
    Evaluate("inputs replaced");
    EXPECT_TRUE(Stepped(6));
    Settle("inputs replaced, settled");

    // A parent's last input appends another input to the parent, whose loop is over: not walked
    // in this pass.
    for (int g = 0; g < 2; ++g)
        graphs[g]->DestroyPlayable(nodes[g][8]->GetHandle());
    alive[8] = false;
    Settle("8 destroyed");
    OnPrepare(2, [this](int g) { ASSERT_TRUE(Playable::Connect(nodes[g][9], 0, nodes[g][1], -1)); });
    Evaluate("last input connects to its parent");
    EXPECT_FALSE(Stepped(9));
    Settle("last input connects, settled");
    EXPECT_TRUE(Stepped(9));
}

// A subclass that rewires in every pass keeps the output waiting for a pass without a change; the
// general walk it falls back to gives the same calls throughout.
TEST_F(TwinMixed, SubclassesThatRewireEveryPassStillMatch)
{
    Settle("start");
    for (int pass = 0; pass < 4; ++pass)
    {
        OnPrepare(1, [this](int g) {
            Playable::DisconnectAllInputs(nodes[g][1]);
            nodes[g][1]->SetInputCount(0);
            ASSERT_TRUE(Playable::Connect(nodes[g][4], 0, nodes[g][1], -1));
            ASSERT_TRUE(Playable::Connect(nodes[g][5], 0, nodes[g][1], -1));
        });
        Evaluate("rewired");
        EXPECT_NE(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUnusable);
    }
    Settle("stable");
}

// On a worker thread the walk stops at a subclass that refuses, as the general walk does, and the
// graph leaves the worker threads.
TEST_F(TwinMixed, AWorkerThreadWalkStopsAtASubclassThatRefuses)
{
    for (int g = 0; g < 2; ++g)
    {
        graphs[g]->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
        graphs[g]->Play();
    }
    for (int g = 0; g < 2; ++g)
        logs[g].clear();
    Frame();
    Frame();
    ASSERT_EQ(manager->GetThreadedGraphs(2).size(), 2u);
    EXPECT_EQ(outputs[0]->prepareState, PlayableOutput::kPrepareCacheUsable);
    EXPECT_EQ(outputs[0]->prepareMixed, 1);
    ExpectSame("threaded");
    const double under = nodes[0][6]->time;
    for (int g = 0; g < 2; ++g)
    {
        logs[g].clear();
        T(g, 2)->threadable = false;
    }
    Frame();
    ExpectSame("refused");
    EXPECT_EQ(nodes[0][6]->time, under);
    EXPECT_EQ(graphs[0]->flags & kGraphThreadable, 0);
    EXPECT_EQ(graphs[1]->flags & kGraphThreadable, 0);
    for (int g = 0; g < 2; ++g)
        logs[g].clear();
    Frame();
    ExpectSame("main thread");
    EXPECT_GT(nodes[0][6]->time, under);
}
} // namespace PrepareMixedTests
