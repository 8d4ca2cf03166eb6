// Walks over a graph's inputs on shapes a script can build: cycles, shared inputs, long chains.
// Every pass (start, stop, manual evaluation with its ProcessFrame walk, destruction, SetTime
// propagation) must end, reach each playable once, and need no call depth per playable. Each row
// runs in a child process with a time bound, so a walk that never ends or overflows the stack
// fails its row instead of the run.
#include <sys/resource.h>
#include <map>
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/audio/playables/AudioPlayable.h"
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace GraphWalkTests
{
using namespace directortest;

enum class Shape
{
    SelfLoop,
    TwoCycle,
    ThreeCycleWithBranch,
    Diamond30,
    Chain200k,
    Comb100k,
};

enum class Pass
{
    Play,
    Stop,
    Evaluate,
    Destroy,
    SetTime,
    // The animation playables' own walks: the connections-changed query, and the tree's
    // preparation (its cycle check, the allocation walk and the mark-dirty walk).
    AnimationConnectionsChanged,
    AnimationPrepare,
    // The audio playables' walk with its pre and post callbacks.
    AudioVisit,
};

// Counts the walks' calls on it.
class WalkedAnimation : public AnimationPlayable
{
public:
    int allocations = 0;
    void AllocateEvaluationMemory(const AnimationBindingContext& context) override
    {
        ++allocations;
        AnimationPlayable::AllocateEvaluationMemory(context);
    }
};

class WalkedAudio : public AudioPlayable
{
public:
    int pre = 0;
    int post = 0;
    void SetAttenuation(float) override {}
};

void CountPre(AudioTraversalData& d)
{
    ++static_cast<WalkedAudio*>(d.curr)->pre;
}

void CountPost(AudioTraversalData& d)
{
    ++static_cast<WalkedAudio*>(d.curr)->post;
}

bool IsCycle(Shape shape)
{
    return shape == Shape::SelfLoop || shape == Shape::TwoCycle || shape == Shape::ThreeCycleWithBranch;
}

const char* ShapeName(Shape shape)
{
    switch (shape)
    {
    case Shape::SelfLoop: return "self-loop";
    case Shape::TwoCycle: return "two-node cycle";
    case Shape::ThreeCycleWithBranch: return "three-node cycle with branches";
    case Shape::Diamond30: return "diamond 30 deep";
    case Shape::Chain200k: return "chain of 200000";
    case Shape::Comb100k: return "comb 100000 deep";
    }
    return "?";
}

const char* PassName(Pass pass)
{
    switch (pass)
    {
    case Pass::Play: return "Play";
    case Pass::Stop: return "Stop";
    case Pass::Evaluate: return "Evaluate";
    case Pass::Destroy: return "Destroy";
    case Pass::SetTime: return "SetTime";
    case Pass::AnimationConnectionsChanged: return "animation HaveConnectionsChanged";
    case Pass::AnimationPrepare: return "animation PrepareAnimationTree and MarkTreeDirty";
    case Pass::AudioVisit: return "VisitAudioPlayables";
    }
    return "?";
}

struct Walks : DirectorFixture
{
    std::vector<Playable*> nodes;
    // The kind of playable the shape is built of: script playables, or those of the animation or
    // audio passes.
    int32_t kind = kPlayableKindAny;

    Playable* Node(PlayableGraph* graph, bool recorded)
    {
        Playable* p = nullptr;
        if (kind == kPlayableKindAnimation)
            p = CreateAnimationPlayable<WalkedAnimation>(graph);
        else if (kind == kPlayableKindAudio)
        {
            p = QUARN_NEW_ALIGNED(WalkedAudio, kMemDirector, 16)();
            graph->AddPlayable(p);
        }
        else
            p = recorded ? AddRecorder(graph, std::to_string(nodes.size()).c_str()) : AddPlayable(graph);
        if (p->GetOutputCount() == 0)
            p->SetOutputCount(1);
        p->SetPropagateSetTime(true);
        nodes.push_back(p);
        return p;
    }

    // Builds the shape; answers its root (the output's source). Recorders where the count of
    // callbacks is checked; the long chain is of plain playables.
    Playable* Build(PlayableGraph* graph, Shape shape)
    {
        switch (shape)
        {
        case Shape::SelfLoop:
        {
            Playable* p = Node(graph, true);
            EXPECT_TRUE(Playable::Connect(p, 0, p, -1));
            return p;
        }
        case Shape::TwoCycle:
        {
            Playable* a = Node(graph, true);
            Playable* b = Node(graph, true);
            EXPECT_TRUE(Playable::Connect(b, 0, a, -1));
            EXPECT_TRUE(Playable::Connect(a, 0, b, -1));
            return a;
        }
        case Shape::ThreeCycleWithBranch:
        {
            // a <- [b, d], b <- [c, e], c <- [a]: the cycle runs through first inputs, which a
            // recursive walk descends by calls.
            Playable* a = Node(graph, true);
            Playable* b = Node(graph, true);
            Playable* c = Node(graph, true);
            Playable* d = Node(graph, true);
            Playable* e = Node(graph, true);
            a->SetOutputCount(2);
            EXPECT_TRUE(Playable::Connect(b, 0, a, -1));
            EXPECT_TRUE(Playable::Connect(d, 0, a, -1));
            EXPECT_TRUE(Playable::Connect(c, 0, b, -1));
            EXPECT_TRUE(Playable::Connect(e, 0, b, -1));
            EXPECT_TRUE(Playable::Connect(a, 1, c, -1));
            return a;
        }
        case Shape::Diamond30:
        {
            // top <- [l, r], l <- [next], r <- [next]: 2^30 paths to the bottom.
            Playable* top = Node(graph, true);
            Playable* root = top;
            for (int level = 0; level < 30; ++level)
            {
                Playable* l = Node(graph, true);
                Playable* r = Node(graph, true);
                Playable* next = Node(graph, true);
                next->SetOutputCount(2);
                EXPECT_TRUE(Playable::Connect(l, 0, top, -1));
                EXPECT_TRUE(Playable::Connect(r, 0, top, -1));
                EXPECT_TRUE(Playable::Connect(next, 0, l, -1));
                EXPECT_TRUE(Playable::Connect(next, 1, r, -1));
                top = next;
            }
            return root;
        }
        case Shape::Chain200k:
        {
            Playable* head = Node(graph, false);
            Playable* last = head;
            for (int i = 0; i < 200000; ++i)
            {
                Playable* next = Node(graph, false);
                EXPECT_TRUE(Playable::Connect(next, 0, last, -1));
                last = next;
            }
            return head;
        }
        case Shape::Comb100k:
        {
            // Each playable's first input goes on down, its second is a leaf.
            Playable* head = Node(graph, false);
            Playable* last = head;
            for (int i = 0; i < 100000; ++i)
            {
                Playable* next = Node(graph, false);
                EXPECT_TRUE(Playable::Connect(next, 0, last, -1));
                EXPECT_TRUE(Playable::Connect(Node(graph, false), 0, last, -1));
                last = next;
            }
            return head;
        }
        }
        return nullptr;
    }

    // How many times each recorder got `method` since the last Take().
    std::map<std::string, int> Count(const std::string& method)
    {
        std::map<std::string, int> counts;
        for (const std::string& call : Calls())
        {
            const size_t colon = call.find(':');
            if (call.compare(colon + 1, std::string::npos, method) == 0)
                ++counts[call.substr(0, colon)];
        }
        Calls().clear();
        return counts;
    }

    // Exit code 0: the pass reached every playable once (recorders) and set every time.
    int Run(Shape shape, Pass pass)
    {
        ScriptPlayableOutput* output = nullptr;
        PlayableGraph* graph = MakeGraph(&output);
        if (pass == Pass::AnimationConnectionsChanged || pass == Pass::AnimationPrepare)
            kind = kPlayableKindAnimation;
        else if (pass == Pass::AudioVisit)
            kind = kPlayableKindAudio;
        Playable* root = Build(graph, shape);
        if (kind == kPlayableKindAnimation)
            return RunAnimation(shape, pass, *static_cast<AnimationPlayable*>(root));
        if (kind == kPlayableKindAudio)
            return RunAudio(root);
        output->SetSourcePlayable(root);
        size_t recorded = 0;
        for (Playable* p : nodes)
            recorded += p->HasScriptInstance() ? 1 : 0;
        manager->ProcessCommands();
        Calls().clear();
        Logged().clear();
        std::string method;
        switch (pass)
        {
        case Pass::Play:
            graph->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
            graph->Play();
            Frame();
            method = "OnGraphStart";
            break;
        case Pass::Stop:
            graph->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
            graph->Play();
            Frame();
            Calls().clear();
            graph->Stop();
            Frame();
            method = "OnGraphStop";
            break;
        case Pass::Evaluate:
            graph->Evaluate(0.1);
            method = "ProcessFrame";
            break;
        case Pass::Destroy:
            graph->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
            graph->Play();
            Frame();
            Calls().clear();
            PlayableGraph::Destroy(graph->GetHandle());
            manager->ProcessCommands();
            Frame();
            method = "OnGraphStop";
            break;
        case Pass::SetTime:
        {
            root->SetTime(2.5);
            for (Playable* p : nodes)
                if (p->time != 2.5)
                    return 3;
            return 0;
        }
        default: return 2;
        }
        // The comb nests its first inputs past the prepare walk's bound: the start pass reports
        // that it stopped there rather than overflowing the stack.
        if (shape == Shape::Comb100k && pass == Pass::Play &&
            CountLogged("PlayableGraph nests inputs too deeply; the playables below the limit are not updated") != 1)
            return 6;
        if (recorded == 0)
            return 0;
        const std::map<std::string, int> counts = Count(method);
        if (counts.size() != recorded)
            return 4;
        for (const auto& entry : counts)
            if (entry.second != 1)
                return 5;
        return 0;
    }

    // The deepest playable's changed inputs show at the root, and only while they are marked.
    // A cycle is no tree to prepare; any other shape gets every playable's memory once per
    // preparation, again after the tree is marked dirty.
    int RunAnimation(Shape shape, Pass pass, AnimationPlayable& root)
    {
        for (Playable* p : nodes)
            static_cast<AnimationPlayable*>(p)->inputsChanged = false;
        if (pass == Pass::AnimationConnectionsChanged)
        {
            if (root.HaveConnectionsChanged())
                return 7;
            static_cast<AnimationPlayable*>(nodes.back())->inputsChanged = true;
            return root.HaveConnectionsChanged() ? 0 : 8;
        }
        const AnimationBindingContext context{};
        for (int round = 1; round <= 2; ++round)
        {
            if (PrepareAnimationTree(root, context) == IsCycle(shape))
                return 9;
            for (Playable* p : nodes)
                if (static_cast<WalkedAnimation*>(p)->allocations != (IsCycle(shape) ? 0 : round))
                    return 10;
            root.MarkTreeDirty();
            for (Playable* p : nodes)
                if (!static_cast<AnimationPlayable*>(p)->memoryDirty)
                    return 11;
        }
        return 0;
    }

    // Every audio playable gets its pre and its post callback once; one of two or more outputs
    // (which hands each output the input of its index) once per output that leads to it, and the
    // root once more.
    int RunAudio(Playable* root)
    {
        AudioTraversalData data;
        data.curr = root;
        VisitAudioPlayables(CountPre, CountPost, data);
        for (Playable* p : nodes)
        {
            int expected = 1;
            if (p->GetOutputCount() >= 2)
            {
                expected = p == root ? 1 : 0;
                for (int32_t o = 0; o < p->GetOutputCount(); ++o)
                    expected += p->GetOutputPlayable(o) != nullptr ? 1 : 0;
            }
            if (static_cast<WalkedAudio*>(p)->pre != expected || static_cast<WalkedAudio*>(p)->post != expected)
                return 12;
        }
        return 0;
    }
};

void BoundProcessorTime()
{
    const rlim_t seconds = 30;
    const rlimit bound{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &bound);
}

TEST_F(Walks, EveryPassEndsAndReachesEachPlayableOnce)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const Shape shapes[] = {Shape::SelfLoop, Shape::TwoCycle, Shape::ThreeCycleWithBranch, Shape::Diamond30,
                            Shape::Chain200k, Shape::Comb100k};
    const Pass passes[] = {Pass::Play,    Pass::Stop,
                           Pass::Evaluate, Pass::Destroy,
                           Pass::SetTime, Pass::AnimationConnectionsChanged,
                           Pass::AnimationPrepare, Pass::AudioVisit};
    for (Shape shape : shapes)
        for (Pass pass : passes)
        {
            SCOPED_TRACE(std::string(ShapeName(shape)) + ", " + PassName(pass));
            // A walk that does not end is killed by its processor-time bound (a row takes
            // milliseconds; the bound is on processor time, so a loaded machine does not reach it).
            EXPECT_EXIT(
                {
                    BoundProcessorTime();
                    std::_Exit(Run(shape, pass));
                },
                testing::ExitedWithCode(0), "");
        }
}

// Asks for an evaluation of its own graph from its PrepareFrame; counts how often it ran.
class Reentrant : public Playable
{
public:
    Reentrant() : Playable(kPlayableKindAny) {}
    int prepared = 0;
    void PrepareFrame(const EvaluationFrame& frame) override
    {
        Playable::PrepareFrame(frame);
        // Bounded so that a re-entering evaluation shows as a count, not a stack overflow.
        if (++prepared < 100)
            graph->Evaluate(0.1);
    }
};

TEST_F(Walks, EvaluateFromInsideTheSameGraphsEvaluationIsRefused)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    Reentrant* playable = QUARN_NEW_ALIGNED(Reentrant, kMemDirector, 16)();
    graph->AddPlayable(playable);
    output->SetSourcePlayable(playable);
    Logged().clear();
    graph->Evaluate(0.1);
    EXPECT_EQ(playable->prepared, 1);
    EXPECT_EQ(CountLogged("PlayableGraph.Evaluate called while the graph is being evaluated; ignored"), 1);
    // The refusal ends with the evaluation: the next one runs.
    graph->Evaluate(0.1);
    EXPECT_EQ(playable->prepared, 2);
}
// A walk started from a callback of another over the same playables (both keep their marks on the
// playables' one visit stamp) must not lose the outer walk's marks: its ProcessFrame calls SetTime,
// which propagates over its inputs with a stamp of its own.
class TimeSettingOnProcess : public Playable
{
public:
    TimeSettingOnProcess() : Playable(kPlayableKindAny) {}
    int processed = 0;
    void ProcessFrame(const EvaluationFrame& frame) override
    {
        Playable::ProcessFrame(frame);
        // Bounded so that a walk re-entering through lost marks shows as a count, not a hang.
        if (++processed < 50)
            SetTime(time);
    }
};

TEST_F(Walks, AWalkStartedFromAnotherWalksCallbackKeepsTheOuterWalksMarks)
{
    struct Row
    {
        const char* name;
        // Connections (input, destination) over nodes 0..n-1; node 0 is the root.
        int n;
        std::vector<std::pair<int, int>> edges;
    };
    const Row rows[] = {
        {"self-loop", 1, {{0, 0}}},
        {"two-node cycle", 2, {{1, 0}, {0, 1}}},
        {"diamond", 4, {{1, 0}, {2, 0}, {3, 1}, {3, 2}}},
        {"diamond over a cycle", 5, {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {4, 3}, {3, 4}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScriptPlayableOutput* output = nullptr;
        PlayableGraph* graph = MakeGraph(&output);
        std::vector<TimeSettingOnProcess*> p;
        for (int i = 0; i < row.n; ++i)
        {
            p.push_back(QUARN_NEW_ALIGNED(TimeSettingOnProcess, kMemDirector, 16)());
            graph->AddPlayable(p.back());
            p.back()->SetOutputCount(3);
            p.back()->SetPropagateSetTime(true);
        }
        std::map<int, int32_t> outputsUsed;
        for (const auto& [from, to] : row.edges)
        {
            EXPECT_TRUE(Playable::Connect(p[size_t(from)], outputsUsed[from]++, p[size_t(to)], -1));
        }
        output->SetSourcePlayable(p[0]);
        manager->ProcessCommands();
        graph->Evaluate(0.1);
        for (int i = 0; i < row.n; ++i)
        {
            EXPECT_EQ(p[size_t(i)]->processed, 1) << "ProcessFrame of playable " << i;
        }
        PlayableGraph::Destroy(graph->GetHandle());
        manager->ProcessCommands();
    }
}
} // namespace GraphWalkTests
