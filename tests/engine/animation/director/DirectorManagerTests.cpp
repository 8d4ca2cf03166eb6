// The director manager on the real player loop: commands at safe points, update modes and phases,
// the prepare walk's effective weight, speed and play state, the frame-id visit rule, threaded
// graphs and their demotion, manual and deferred evaluation, output batches, pause and the
// audio clock.
#include <atomic>
#include <cmath>
#include <thread>
#include "engine/core/log/CallbackArray.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace DirectorManagerTests
{
using namespace directortest;

// A playable that counts its steps and whose worker-thread answer the test steers.
class Probe : public Playable
{
public:
    Probe() : Playable(kPlayableKindAny) {}
    bool CanRunOnWorkerThread() override { return threadable.load(std::memory_order_relaxed); }
    void PrepareFrame(const EvaluationFrame& frame) override
    {
        ++prepared;
        lastFrame = frame;
        Playable::PrepareFrame(frame);
    }
    void OnPlayerPauseChanged(bool paused) override { pauses.push_back(paused); }
    // Queues a command for its own graph while the graph is being destroyed.
    void Cleanup() override
    {
        if (queueOnCleanup && graph != nullptr)
            graph->GetManager().QueueGraphCommand(graph, kGraphCommandStop);
        for (const std::pair<PlayableGraph*, int32_t>& command : queueForOthersOnCleanup)
            graph->GetManager().QueueGraphCommand(command.first, command.second);
        Playable::Cleanup();
    }
    bool queueOnCleanup = false;
    // Commands for other graphs queued while this one is being destroyed.
    std::vector<std::pair<PlayableGraph*, int32_t>> queueForOthersOnCleanup;
    // Plays or stops its graph again whenever its effective state changes, and asks for the
    // commands to be processed at once (a nested processing, which must do nothing).
    void OnPlayStateChanged(int32_t state) override
    {
        if (!pingPong || graph == nullptr)
            return;
        graph->GetManager().QueueGraphCommand(graph, state == kPlayStatePlaying ? kGraphCommandStop : kGraphCommandPlay);
        graph->GetManager().ProcessCommands();
    }
    bool pingPong = false;
    std::atomic<bool> threadable{true};
    int prepared = 0;
    EvaluationFrame lastFrame;
    std::vector<bool> pauses;
};

// An output with a batch callback in a chosen phase.
class BatchOutput : public PlayableOutput
{
public:
    BatchOutput(PlayableGraph* graph, int32_t phase_) : PlayableOutput(graph, 0), phase(phase_) {}
    int32_t GetOutputType() override { return kPlayableOutputScript; }
    void CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list) override
    {
        list.push_back(PlayableOutputPhaseCallback{&BatchOutput::Batch, phase});
    }
    void PostEvaluate() override { ++postEvaluates; }
    static void Batch(const dynamic_array<PlayableOutput*>& outputs)
    {
        batches.push_back(std::vector<PlayableOutput*>(outputs.begin(), outputs.end()));
    }
    int32_t phase;
    int postEvaluates = 0;
    static inline std::vector<std::vector<PlayableOutput*>> batches;
};

struct Director : DirectorFixture
{
    Probe* AddProbe(PlayableGraph* graph)
    {
        Probe* probe = QUARN_NEW_ALIGNED(Probe, kMemDirector, 16)();
        graph->AddPlayable(probe);
        return probe;
    }
    // A graph whose script output's source is a new probe.
    PlayableGraph* ProbeGraph(Probe** probeOut, int32_t mode = kDirectorUpdateModeGameTime)
    {
        ScriptPlayableOutput* output = nullptr;
        PlayableGraph* graph = MakeGraph(&output);
        graph->SetTimeUpdateMode(mode);
        Probe* probe = AddProbe(graph);
        output->SetSourcePlayable(probe);
        *probeOut = probe;
        return graph;
    }
    BatchOutput* AddBatchOutput(PlayableGraph* graph, int32_t phase)
    {
        BatchOutput* output = QUARN_NEW_ALIGNED(BatchOutput, kMemDirector, 16)(graph, phase);
        graph->AddOutput(output);
        return output;
    }
};

TEST_F(Director, PlayAndStopInOneFrameRunStartThenStopAndEndIdle)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    graph->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
    output->SetSourcePlayable(AddRecorder(graph, "r"));
    manager->ProcessCommands();
    Take();
    graph->Play();
    graph->Stop();
    Frame();
    EXPECT_EQ(Take(), "r:OnGraphStart r:OnBehaviourPlay r:OnBehaviourPause r:OnGraphStop");
    EXPECT_EQ(manager->GetIdleGraphs().count, 1);
    EXPECT_EQ(manager->GetPlayingGraphs().count, 0);
    EXPECT_FALSE(graph->IsPlaying());
}

TEST_F(Director, UpdateModesChooseTheDelta)
{
    struct Case
    {
        int32_t mode;
        const char* name;
    };
    const Case cases[] = {
        {kDirectorUpdateModeDSPClock, "audio clock without audio"},
        {kDirectorUpdateModeGameTime, "game time"},
        {kDirectorUpdateModeUnscaledGameTime, "unscaled game time"},
        {kDirectorUpdateModeManual, "manual"},
    };
    Probe* probes[4];
    for (int i = 0; i < 4; ++i)
        ProbeGraph(&probes[i], cases[i].mode)->Play();
    time.SetTimeScale(0.5f);
    Frame();
    const double scaled = time.GetDeltaTime(), unscaled = time.GetUnscaledDeltaTime();
    ASSERT_GT(unscaled, 0.0);
    ASSERT_NEAR(scaled, unscaled * 0.5, 1e-6);
    const double expected[4] = {0.0, scaled, unscaled, 0.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(probes[i]->time, expected[i], 1e-6) << cases[i].name;
    EXPECT_EQ(probes[3]->prepared, 0); // a manual graph never enters a phase
    EXPECT_EQ(manager->GetUpdateTimes().audioClockDelta, 0.0f);
    time.SetTimeScale(1.0f);
}

TEST_F(Director, FixedPhasesStepOncePerFixedStep)
{
    Probe* fixedProbe = nullptr;
    PlayableGraph* graph = ProbeGraph(&fixedProbe);
    graph->SetUpdatePhase(0);
    graph->Play();
    Probe* frameProbe = nullptr;
    ProbeGraph(&frameProbe)->Play();
    Frame(0.1);
    Frame(0.1);
    ASSERT_GT(fixedProbe->prepared, 2);
    EXPECT_NEAR(fixedProbe->time, fixedProbe->prepared * double(time.GetFixedDeltaTime()), 1e-5);
    EXPECT_EQ(frameProbe->prepared, 2);
}

TEST_F(Director, WalkCarriesEffectiveWeightSpeedAndPlayState)
{
    Probe* root = nullptr;
    PlayableGraph* graph = ProbeGraph(&root, kDirectorUpdateModeManual);
    Probe* mid = AddProbe(graph);
    Probe* leaf = AddProbe(graph);
    Probe* paused = AddProbe(graph);
    Probe* underPaused = AddProbe(graph);
    ASSERT_TRUE(Playable::Connect(mid, 0, root, -1));
    ASSERT_TRUE(Playable::Connect(leaf, 0, mid, -1));
    ASSERT_TRUE(Playable::Connect(paused, 0, root, -1));
    ASSERT_TRUE(Playable::Connect(underPaused, 0, paused, -1));
    root->SetInputWeight(0, 0.5f);
    mid->SetInputWeight(0, 0.5f);
    root->SetSpeed(2.0);
    mid->SetSpeed(0.5);
    leaf->SetSpeed(3.0);
    paused->SetPlayState(kPlayStatePaused);
    graph->Evaluate(0.5);
    EXPECT_DOUBLE_EQ(root->time, 1.0);
    EXPECT_DOUBLE_EQ(mid->time, 0.5);
    EXPECT_DOUBLE_EQ(leaf->time, 1.5);
    EXPECT_FLOAT_EQ(leaf->lastFrame.effectiveWeight, 0.25f);
    EXPECT_FLOAT_EQ(leaf->lastFrame.weight, 0.5f);
    EXPECT_FLOAT_EQ(leaf->lastFrame.effectiveSpeed, 3.0f);
    EXPECT_DOUBLE_EQ(leaf->lastFrame.time, 1.0); // the root's time after its step
    // A paused child and everything under it are neither stepped nor prepared.
    EXPECT_EQ(paused->time, 0.0);
    EXPECT_EQ(paused->prepared, 0);
    EXPECT_EQ(underPaused->prepared, 0);
    EXPECT_EQ(underPaused->lastNotifiedPlayState, 0);
}

TEST_F(Director, APlayableReachedFromTwoOutputsIsSteppedOncePerFrame)
{
    Probe* shared = nullptr;
    PlayableGraph* graph = ProbeGraph(&shared);
    ScriptPlayableOutput* second = CreateScriptOutput(graph, "second");
    second->SetSourcePlayable(shared);
    graph->Play();
    Frame();
    EXPECT_EQ(shared->prepared, 1);
    EXPECT_NEAR(shared->time, time.GetDeltaTime(), 1e-6);
    // Manual evaluation follows the same rule.
    graph->Evaluate(0.25);
    EXPECT_EQ(shared->prepared, 2);
}

TEST_F(Director, FrameIdAdvancesPerFramePerCommandAndPerEvaluation)
{
    Probe* probe = nullptr;
    PlayableGraph* graph = ProbeGraph(&probe);
    const uint64_t start = graph->frameId;
    graph->Play();
    manager->ProcessCommands();
    EXPECT_EQ(graph->frameId, start + 1);
    Frame();
    EXPECT_EQ(graph->frameId, start + 2);
    EXPECT_EQ(probe->lastFrameId, graph->frameId);
    graph->Evaluate(0);
    EXPECT_EQ(graph->frameId, start + 3);
}

TEST_F(Director, ThreadedGraphsRunOnWorkersAndAreDemotedWhenAPlayableRefuses)
{
    Probe* probe = nullptr;
    PlayableGraph* graph = ProbeGraph(&probe);
    Probe* child = AddProbe(graph);
    ASSERT_TRUE(Playable::Connect(child, 0, probe, -1));
    graph->Play();
    Frame();
    ASSERT_EQ(manager->GetThreadedGraphs(2).size(), 1u);
    EXPECT_EQ(probe->lastFrame.onWorkerThread, 1);
    EXPECT_EQ(child->prepared, 1);
    // The child stops accepting workers: the worker walk stops before it, the graph is demoted.
    child->threadable = false;
    Frame();
    EXPECT_EQ(probe->prepared, 2);
    EXPECT_EQ(child->prepared, 1);
    EXPECT_EQ(graph->flags & kGraphThreadable, 0);
    Frame();
    EXPECT_EQ(manager->GetThreadedGraphs(2).size(), 0u);
    ASSERT_EQ(manager->GetMainThreadGraphs(2).size(), 1u);
    EXPECT_EQ(child->prepared, 2);
    EXPECT_EQ(child->lastFrame.onWorkerThread, 0);
    // Recomputing brings it back once every playable accepts again.
    child->threadable = true;
    graph->RecomputeThreadedEvaluation();
    Frame();
    EXPECT_EQ(manager->GetThreadedGraphs(2).size(), 1u);
}

TEST_F(Director, ManyThreadedGraphsAdvanceTogether)
{
    const int kGraphs = 24;
    std::vector<Probe*> roots, leaves;
    for (int g = 0; g < kGraphs; ++g)
    {
        Probe* root = nullptr;
        PlayableGraph* graph = ProbeGraph(&root);
        Probe* previous = root;
        for (int i = 0; i < 8; ++i)
        {
            Probe* next = AddProbe(graph);
            ASSERT_TRUE(Playable::Connect(next, 0, previous, -1));
            previous = next;
        }
        graph->SetUpdatePhase(2 + g % 3);
        graph->Play();
        roots.push_back(root);
        leaves.push_back(previous);
    }
    double total = 0;
    for (int f = 0; f < 5; ++f)
    {
        Frame(0.05);
        total += time.GetDeltaTime();
    }
    size_t threaded = 0;
    for (int k = 2; k < 5; ++k)
        threaded += manager->GetThreadedGraphs(k).size();
    EXPECT_EQ(threaded, size_t(kGraphs));
    for (int g = 0; g < kGraphs; ++g)
    {
        EXPECT_NEAR(roots[size_t(g)]->time, total, 1e-6);
        EXPECT_NEAR(leaves[size_t(g)]->time, total, 1e-6);
        EXPECT_EQ(leaves[size_t(g)]->prepared, 5);
    }
}

TEST_F(Director, ManualEvaluationRunsTheBatchesOncePerCallbackAndPhase)
{
    Probe* probe = nullptr;
    PlayableGraph* graph = ProbeGraph(&probe, kDirectorUpdateModeManual);
    BatchOutput* a = AddBatchOutput(graph, 3);
    BatchOutput* b = AddBatchOutput(graph, 3);
    BatchOutput* c = AddBatchOutput(graph, 0);
    a->SetSourcePlayable(probe);
    BatchOutput::batches.clear();
    graph->Evaluate(0.5);
    ASSERT_EQ(BatchOutput::batches.size(), 2u);
    EXPECT_EQ(BatchOutput::batches[0], std::vector<PlayableOutput*>{c}); // phase 0 first
    EXPECT_EQ(BatchOutput::batches[1], (std::vector<PlayableOutput*>{a, b}));
    EXPECT_DOUBLE_EQ(probe->time, 0.5);
    EXPECT_EQ(probe->lastFrame.kind, kEvaluateManual);
    // The next evaluation starts from empty phase lists: each output once, in the same batches.
    BatchOutput::batches.clear();
    graph->Evaluate(0.25);
    ASSERT_EQ(BatchOutput::batches.size(), 2u);
    EXPECT_EQ(BatchOutput::batches[0], std::vector<PlayableOutput*>{c});
    EXPECT_EQ(BatchOutput::batches[1], (std::vector<PlayableOutput*>{a, b}));
}

TEST_F(Director, PhaseBatchesGatherOutputsOfAllGraphsAndPostEvaluateAfterChanges)
{
    // Each graph's only output is the batch output, so its walks see every change.
    PlayableGraph* g1 = PlayableGraph::Create(*manager);
    PlayableGraph* g2 = PlayableGraph::Create(*manager);
    g1->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
    g2->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
    Probe* p1 = AddProbe(g1);
    Probe* p2 = AddProbe(g2);
    BatchOutput* o1 = AddBatchOutput(g1, 4);
    BatchOutput* o2 = AddBatchOutput(g2, 4);
    o1->SetSourcePlayable(p1);
    o2->SetSourcePlayable(p2);
    g1->Play();
    g2->Play();
    BatchOutput::batches.clear();
    Frame();
    ASSERT_EQ(BatchOutput::batches.size(), 1u);
    EXPECT_EQ(BatchOutput::batches[0], (std::vector<PlayableOutput*>{o1, o2}));
    // Setting the source asked for one post-evaluation; a new connection asks again.
    EXPECT_EQ(o1->postEvaluates, 1);
    Frame();
    EXPECT_EQ(o1->postEvaluates, 1);
    ASSERT_TRUE(Playable::Connect(AddProbe(g1), 0, p1, -1));
    Frame();
    EXPECT_EQ(o1->postEvaluates, 2);
    EXPECT_EQ(o2->postEvaluates, 1);
}

TEST_F(Director, GraphsWithoutOutputsWarnEachTime)
{
    PlayableGraph* graph = PlayableGraph::Create(*manager);
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    Logged().clear();
    graph->Evaluate(0.1);
    graph->Evaluate(0.1);
    EXPECT_EQ(CountLogged("PlayableGraph being evaluated with no outputs. Playables will not be updated"), 2);
    for (const LoggedEntry& e : Logged())
        EXPECT_EQ(e.mode, 0x200);
}

TEST_F(Director, DeferredEvaluationRunsOnceAtItsPlace)
{
    Probe* probe = nullptr;
    PlayableGraph* graph = ProbeGraph(&probe);
    graph->RequestDeferredEvaluate();
    graph->RequestDeferredEvaluate();
    EXPECT_NE(graph->flags & kGraphDeferredEvaluation, 0);
    Frame();
    EXPECT_EQ(probe->prepared, 1);
    EXPECT_EQ(probe->lastFrame.kind, kEvaluateManual);
    EXPECT_EQ(probe->time, 0.0);
    EXPECT_EQ(graph->flags & kGraphDeferredEvaluation, 0);
    // A playing graph asks in vain while the world plays.
    graph->Play();
    Frame();
    const int prepared = probe->prepared;
    graph->RequestDeferredEvaluate();
    EXPECT_EQ(graph->flags & kGraphDeferredEvaluation, 0);
    // A graph destroyed before its place is skipped.
    Probe* other = nullptr;
    PlayableGraph* doomed = ProbeGraph(&other);
    doomed->RequestDeferredEvaluate();
    PlayableGraph::Destroy(doomed->GetHandle());
    Frame();
    EXPECT_EQ(probe->prepared, prepared + 1);
}

TEST_F(Director, RenderPhaseNeedsADeviceThatCanRender)
{
    Probe* probe = nullptr;
    PlayableGraph* graph = ProbeGraph(&probe);
    graph->SetUpdatePhase(6);
    graph->Play();
    SetPlayerRenderingEnabled(true);
    Frame();
    SetPlayerRenderingEnabled(false);
    EXPECT_EQ(manager->GetThreadedGraphs(6).size(), 1u);
    EXPECT_EQ(probe->prepared, 0); // no graphics device in this program
}

TEST_F(Director, PauseReachesEveryPlayableOfPlayingGraphs)
{
    Probe* playing = nullptr;
    Probe* idle = nullptr;
    ProbeGraph(&playing)->Play();
    ProbeGraph(&idle);
    Frame();
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    bool (*savedLoaded)() = hooks.buildSettingsLoaded;
    hooks.buildSettingsLoaded = [] { return true; };
    SetPlayerPause(kPlayerPaused);
    SetPlayerPause(kPlayerRunning);
    hooks.buildSettingsLoaded = savedLoaded;
    EXPECT_EQ(playing->pauses, (std::vector<bool>{true, false}));
    EXPECT_TRUE(idle->pauses.empty());
}

TEST_F(Director, CommandsQueuedFromWorkerThreadsAreProcessedInOrder)
{
    Probe* probe = nullptr;
    PlayableGraph* graph = ProbeGraph(&probe);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, graph] {
            for (int i = 0; i < 50; ++i)
                manager->QueueGraphCommand(graph, kGraphCommandRecomputeThreading);
        });
    for (std::thread& thread : threads)
        thread.join();
    graph->Play();
    const uint64_t before = graph->frameId;
    manager->ProcessCommands();
    EXPECT_EQ(graph->frameId, before + 201);
    EXPECT_EQ(manager->GetPlayingGraphs().count, 1);
}

TEST_F(Director, CommandsQueuedAfterADestroyNeverReachTheFreedGraph)
{
    Probe* probe = nullptr;
    PlayableGraph* doomed = ProbeGraph(&probe);
    Probe* otherProbe = nullptr;
    PlayableGraph* other = ProbeGraph(&otherProbe);
    doomed->Play();
    manager->ProcessCommands();
    // A demotion queued by a walk after a script asked for the destruction, in one batch, and one
    // that arrives only after the batch was taken.
    PlayableGraph::Destroy(doomed->GetHandle());
    manager->QueueGraphCommand(doomed, kGraphCommandDisableThreading);
    other->Play();
    manager->QueueGraphCommand(doomed, kGraphCommandStop);
    probe->queueOnCleanup = true; // and one queued while it is being destroyed
    manager->ProcessCommands();
    EXPECT_EQ(manager->GetPlayingGraphs().count, 1);
    EXPECT_EQ(manager->GetPlayingGraphs().first, other);
    Frame();
    EXPECT_EQ(otherProbe->prepared, 1);
}

// What the recorder of graph "g<i>" says for a command that changes its state: 'p' play from
// idle, 's' stop from playing, 'd' destroy a graph never played, 'e' destroy a stopped one, 'x'
// destroy while playing.
std::string Said(const std::string& script)
{
    std::string out;
    for (size_t at = 0; at + 1 < script.size(); at += 3)
    {
        const std::string tag = std::string("g") + script[at + 1];
        const char* said = "";
        switch (script[at])
        {
            case 'p': said = ":OnGraphStart #:OnBehaviourPlay"; break;
            case 's': said = ":OnBehaviourPause #:OnGraphStop"; break;
            case 'd': said = ":OnBehaviourPause #:OnPlayableDestroy"; break;
            case 'e': said = ":OnPlayableDestroy"; break;
            case 'x': said = ":OnBehaviourPause #:OnGraphStop #:OnPlayableDestroy"; break;
            default: break;
        }
        std::string line = tag + said;
        for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#'))
            line.replace(hash, 1, tag);
        out += (out.empty() ? "" : " ") + line;
    }
    return out;
}

// Commands dropped with their graph: the others run, in their order, whoever is dropped and
// whatever was queued for the others meanwhile; a graph made after a drop gets its commands.
TEST_F(Director, DestroyedGraphsLoseTheirCommandsAndTheOthersKeepTheirOrder)
{
    struct Command
    {
        int graph;
        int32_t command;
    };
    struct QueuedOnDestroy
    {
        int destroyed;
        int graph;
        int32_t command;
    };
    struct Row
    {
        const char* name;
        int graphs;
        std::vector<int> playing;            // played (and settled) before the frame
        std::vector<Command> batch;          // queued in one frame, in this order
        std::vector<QueuedOnDestroy> onDestroy; // queued by a graph's destruction
        bool remakeAfter;                    // a new graph and a survivor's command after the frame
        const char* said;                    // Said()'s script of what runs
        std::vector<int> playingAfter;       // the playing list after the frame, in its order
    };
    const int32_t P = kGraphCommandPlay, S = kGraphCommandStop, D = kGraphCommandDestroy,
                  T = kGraphCommandRecomputeThreading;
    const std::vector<Row> rows = {
        {"no graphs", 0, {}, {}, {}, false, "", {}},
        {"one graph, its commands after its drop", 1, {}, {{0, P}, {0, D}, {0, S}, {0, P}, {0, T}}, {}, false, "p0 x0",
         {}},
        {"the first of four dropped", 4, {0, 1, 2, 3}, {{0, D}, {1, S}, {0, S}, {2, S}, {0, P}, {1, P}}, {}, false,
         "x0 s1 s2 p1", {3, 1}},
        {"the middle of four dropped", 4, {}, {{0, P}, {1, P}, {2, P}, {1, D}, {3, P}, {1, S}, {2, S}}, {}, false,
         "p0 p1 p2 x1 p3 s2", {0, 3}},
        {"the last of four dropped", 4, {}, {{0, P}, {3, P}, {3, D}, {1, P}, {3, S}, {2, P}}, {}, false,
         "p0 p3 x3 p1 p2", {0, 1, 2}},
        {"every graph dropped in one frame", 5, {0, 2, 4},
         {{3, D}, {0, D}, {3, P}, {4, D}, {2, S}, {1, D}, {0, S}, {2, D}, {4, P}},
         {}, false, "d3 x0 x4 s2 d1 e2", {}},
        {"commands queued for others while one is dropped", 4, {0, 1},
         {{1, D}, {0, S}, {2, P}},
         {{1, 2, S}, {1, 1, S}, {1, 3, P}, {1, 0, P}},
         false, "x1 s0 p2 s2 p3 p0", {3, 0}},
        {"a graph dropped by another's queued command", 3, {0, 1, 2}, {{0, D}, {1, S}},
         {{0, 2, D}, {0, 1, P}, {0, 2, S}},
         false, "x0 s1 x2 p1", {1}},
        {"a graph made after a drop gets its commands", 3, {0, 1, 2}, {{1, D}, {0, D}, {2, S}}, {}, true,
         "x1 x0 s2 p3 p2", {3, 2}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<PlayableGraph*> graphs;
        std::vector<Probe*> probes;
        std::vector<std::string> tags;
        for (int i = 0; i < row.graphs + (row.remakeAfter ? 1 : 0); ++i)
            tags.push_back("g" + std::to_string(i));
        auto make = [&](int i) {
            ScriptPlayableOutput* output = nullptr;
            PlayableGraph* graph = MakeGraph(&output);
            graph->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
            output->SetSourcePlayable(AddRecorder(graph, tags[size_t(i)].c_str()));
            probes.push_back(AddProbe(graph));
            graphs.push_back(graph);
        };
        for (int i = 0; i < row.graphs; ++i)
            make(i);
        for (int i : row.playing)
            graphs[size_t(i)]->Play();
        manager->ProcessCommands();
        Take();
        for (const QueuedOnDestroy& q : row.onDestroy)
            probes[size_t(q.destroyed)]->queueForOthersOnCleanup.push_back({graphs[size_t(q.graph)], q.command});
        for (const Command& c : row.batch)
        {
            if (c.command == D)
                PlayableGraph::Destroy(graphs[size_t(c.graph)]->GetHandle());
            else
                manager->QueueGraphCommand(graphs[size_t(c.graph)], c.command);
        }
        Frame();
        // The dropped graphs' memory may hold graphs made later.
        for (const Command& c : row.batch)
            if (c.command == D)
                graphs[size_t(c.graph)] = nullptr;
        for (const QueuedOnDestroy& q : row.onDestroy)
            if (q.command == D)
                graphs[size_t(q.graph)] = nullptr;
        if (row.remakeAfter)
        {
            make(row.graphs);
            graphs.back()->Play();
            manager->QueueGraphCommand(graphs[size_t(row.graphs - 1)], P);
            manager->ProcessCommands();
        }
        std::string said = Take();
        // Frames add PrepareFrame and ProcessFrame lines of the playing graphs: only commands count.
        std::string commandsSaid;
        for (size_t start = 0; start < said.size();)
        {
            size_t end = said.find(' ', start);
            if (end == std::string::npos)
                end = said.size();
            const std::string word = said.substr(start, end - start);
            if (word.find(":PrepareFrame") == std::string::npos && word.find(":ProcessFrame") == std::string::npos)
                commandsSaid += (commandsSaid.empty() ? "" : " ") + word;
            start = end + 1;
        }
        EXPECT_EQ(commandsSaid, Said(row.said));
        std::vector<int> playingAfter;
        for (PlayableGraph* g = manager->GetPlayingGraphs().first; g != nullptr; g = g->listNext)
            for (size_t i = 0; i < graphs.size(); ++i)
                if (graphs[i] == g)
                    playingAfter.push_back(int(i));
        EXPECT_EQ(playingAfter, row.playingAfter);
        EXPECT_EQ(manager->GetPlayingGraphs().count, int32_t(row.playingAfter.size()));
        // The playing survivors are each evaluated once in the phase lists, the dropped in none.
        size_t entries = 0;
        for (int32_t k = 0; k < kDirectorUpdatePhaseCount; ++k)
            entries += manager->GetThreadedGraphs(k).size() + manager->GetMainThreadGraphs(k).size();
        EXPECT_EQ(entries, row.playingAfter.size());
        manager->DestroyAllGraphs();
        manager->ProcessCommands();
        Take();
    }
}

// A teardown of many graphs in one frame looks at each queued command and phase entry a bounded
// number of times, whether the graphs go by their commands or all at once: a count, not a time.
TEST_F(Director, TearingDownManyGraphsVisitsEachCommandABoundedNumberOfTimes)
{
    for (const bool allAtOnce : {false, true})
        for (const int count : {16, 256, 1024})
        {
            SCOPED_TRACE(std::string(allAtOnce ? "all at once, " : "by commands, ") + std::to_string(count));
            std::vector<PlayableGraph*> graphs;
            std::vector<Probe*> probes;
            for (int i = 0; i < count; ++i)
            {
                Probe* probe = nullptr;
                graphs.push_back(ProbeGraph(&probe));
                probes.push_back(probe);
                graphs.back()->Play();
            }
            manager->ProcessCommands();
            // Each graph's destruction queues a command for the next one, and each has one command
            // queued after its destroy.
            uint64_t commands = 0;
            for (int i = 0; i + 1 < count; ++i)
                probes[size_t(i)]->queueForOthersOnCleanup.push_back({graphs[size_t(i + 1)], kGraphCommandStop});
            commands += uint64_t(count > 0 ? count - 1 : 0);
            const uint64_t before = manager->GetCommandVisits();
            if (allAtOnce)
            {
                manager->DestroyAllGraphs();
            }
            else
            {
                for (int i = 0; i < count; ++i)
                    PlayableGraph::Destroy(graphs[size_t(i)]->GetHandle());
                for (int i = 0; i < count; ++i)
                    manager->QueueGraphCommand(graphs[size_t(i)], kGraphCommandRecomputeThreading);
                commands += uint64_t(2 * count);
                manager->ProcessCommands();
            }
            const uint64_t visits = manager->GetCommandVisits() - before;
            EXPECT_LE(visits, 4 * (uint64_t(count) + commands)) << visits << " visits";
            EXPECT_EQ(manager->GetPlayingGraphs().count, 0);
            EXPECT_EQ(manager->GetIdleGraphs().count, 0);
            manager->ProcessCommands();
        }
}

TEST_F(Director, CommandProcessingStopsAfterTenPassesAndIgnoresNestedCalls)
{
    Probe* probe = nullptr;
    PlayableGraph* graph = ProbeGraph(&probe);
    probe->pingPong = true;
    const uint64_t before = graph->frameId;
    graph->Play();
    manager->ProcessCommands();
    // Each pass finds the one command the previous pass's callback queued: ten passes, then the
    // last command waits for the next processing.
    EXPECT_EQ(graph->frameId, before + 10);
    EXPECT_FALSE(manager->IsProcessingCommands());
    probe->pingPong = false;
    manager->ProcessCommands();
    EXPECT_EQ(graph->frameId, before + 11);
}

TEST(DirectorModule, InitialiseCreatesTheManagerAndCleanupDestroysIt)
{
    EnsureStarted();
    ModuleCallbacks callbacks;
    RegisterDirectorModule(callbacks);
    ASSERT_EQ(callbacks.initialize.GetCount(), 1u);
    ASSERT_EQ(callbacks.cleanup.GetCount(), 1u);
    EXPECT_EQ(GetDirectorManagerPtr(), nullptr);
    callbacks.initialize.Invoke();
    ASSERT_NE(GetDirectorManagerPtr(), nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kDirectorPrepareFrame], nullptr);
    EXPECT_NE(PlayerLoopCallbacks[kDirectorRenderUpdate], nullptr);
    EXPECT_NE(GetPlayerServiceHooks().setPlayableGraphsPaused, nullptr);
    PlayableGraph::Create(GetDirectorManager())->Play(); // a graph left at shutdown goes with it
    callbacks.cleanup.Invoke();
    EXPECT_EQ(GetDirectorManagerPtr(), nullptr);
    for (int32_t slot : kDirectorPlayerLoopSlots)
        EXPECT_EQ(PlayerLoopCallbacks[slot], nullptr) << slot;
    EXPECT_EQ(GetPlayerServiceHooks().setPlayableGraphsPaused, nullptr);
    EXPECT_FALSE(HandleNodePoolsExist());
}

// ---- audio clock -------------------------------------------------------------------------------

class FakeAudio : public IAudio
{
public:
    uint64_t dsp = 0;
    int rate = 48000;
    int buffer = 1024;
    void SetPause(bool) override {}
    void SetPlayerPause(bool) override {}
    void FixedUpdate() override {}
    void Update() override {}
    uint64_t GetDSPClock() override { return dsp; }
    int GetOutputSampleRate() override { return rate; }
    int GetDSPBufferSize() override { return buffer; }
    void StopVideoTextures() override {}
    void UpdateVideoTextures() override {}
    void PauseVideoTextures() override {}
    void VideoTextureHookA() override {}
    void VideoTextureHookB() override {}
    AudioClip* CreateAudioClipFromStream(void*, const char*, bool, bool, int) override { return nullptr; }
    bool IsAudioTypeKnownForURL(const char*) override { return false; }
    FMOD::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter*) override { return nullptr; }
    AudioCustomFilter* CreateCustomFilter(ManagedBehaviour*) override { return nullptr; }
    void DestroyCustomFilter(AudioCustomFilter*) override {}
    FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter*) override { return nullptr; }
    int SetDSPBypass(FMOD::DSP*, bool) override { return 0; }
    void ApplyAudioSettings(int) override {}
    bool SelectOutputDevice(const uint8_t*) override { return false; }
    void SetPreferredOutputDevice(const uint8_t*) override {}
    int GetNumOutputDrivers() override { return 0; }
    bool IsAudioDisabled() override { return false; }
};

TEST_F(Director, AudioClockFollowsTheDspClockWithSmoothedDrift)
{
    FakeAudio audio;
    audio.dsp = 100000;
    SetIAudio(&audio);
    DirectorTimeRecord r;
    r.unscaledDelta = 0.01f;
    // First step: the clocks start at the device's clock and nothing advances.
    manager->UpdateAudioClock(r);
    EXPECT_EQ(r.sampleRate, 48000u);
    EXPECT_EQ(r.bufferLength, 1024u);
    EXPECT_EQ(r.smoothedClock, 100000u);
    EXPECT_EQ(r.audioClockDelta, 0.0f);
    // The device keeps pace: each step advances by rate x delta; the one-step lag the start left
    // shows as a drift below half a buffer, which corrects nothing.
    const double perStep = 48000.0 * double(0.01f);
    for (int i = 1; i <= 3; ++i)
    {
        audio.dsp = 100000 + uint64_t(i * 480);
        manager->UpdateAudioClock(r);
        EXPECT_NEAR(r.audioClockDelta, perStep / 48000.0, 1e-6) << i;
        EXPECT_LT(std::fabs(r.drift), 512.0) << i;
    }
    // The device runs 4096 samples ahead: half the gap joins the drift, and the advance grows by
    // the correction.
    audio.dsp += 480 + 4096;
    const uint64_t smoothedBefore = r.smoothedClock;
    const double driftBefore = r.drift;
    manager->UpdateAudioClock(r);
    const double drift = 0.5 * driftBefore + 0.5 * double(int32_t(audio.dsp - smoothedBefore));
    EXPECT_DOUBLE_EQ(r.drift, drift);
    ASSERT_GT(drift, 512.0);
    EXPECT_NEAR(r.audioClockDelta, (perStep + drift * double(0.01f) * 0.5) / 48000.0, 1e-6);
    // The expected clock snaps to the device when more than two buffers apart.
    EXPECT_EQ(r.expectedClock, audio.dsp);
    // A reset zeroes the audio part of the manager's records.
    manager->GetUpdateTimes() = r;
    manager->GetFixedTimes() = r;
    // The audio configuration event resets both records' audio part.
    EngineCallbacks::Get()[kAudioConfigurationChangedCallbacks].Invoke();
    EXPECT_EQ(manager->GetFixedTimes().expectedClock, 0u);
    EXPECT_EQ(manager->GetUpdateTimes().smoothedClock, 0u);
    EXPECT_EQ(manager->GetUpdateTimes().sampleRate, 0u);
    EXPECT_EQ(manager->GetUpdateTimes().unscaledDelta, 0.01f);
    SetIAudio(nullptr);
    manager->UpdateAudioClock(r);
    EXPECT_EQ(r.audioClockDelta, 0.0f);
    EXPECT_EQ(r.smoothedClock, 0u);
    EXPECT_EQ(r.unscaledDelta, 0.01f);
}

TEST_F(Director, AudioClockGraphsAdvanceWithTheDevice)
{
    FakeAudio audio;
    audio.dsp = 1000;
    SetIAudio(&audio);
    Probe* probe = nullptr;
    ProbeGraph(&probe, kDirectorUpdateModeDSPClock)->Play();
    Frame(0.1); // the clock starts: no advance
    EXPECT_EQ(probe->time, 0.0);
    for (int i = 0; i < 3; ++i)
    {
        audio.dsp += uint64_t(48000 * 0.1);
        Frame(0.1);
    }
    SetIAudio(nullptr);
    EXPECT_GT(probe->time, 0.25);
    EXPECT_LT(probe->time, 0.35);
    EXPECT_EQ(probe->lastFrame.clockRate, 48000);
    EXPECT_GT(probe->lastFrame.clockData, 1000u);
}
} // namespace DirectorManagerTests
