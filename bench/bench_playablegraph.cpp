// One graph of N empty playables (a chain, and a mixer with N inputs) stepped by the graph's manual
// evaluation, against a hand-written loop over an array of N nodes doing the same time step, wrap
// and weight multiply. Counters: nanoseconds per node, and the memory manager's live bytes and
// allocations after the timed loop minus before it (both must stay 0: steady frames allocate
// nothing that outlives them). The two also alternating in one run, checked to leave every node
// at the same time.
#include "bench/BenchPrograms.h"
#include <cfloat>
#include <cmath>
#include <vector>

#include "BenchPair.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"

namespace
{
// An output with no consumer: the evaluation is the prepare walk alone.
class BareOutput : public PlayableOutput
{
public:
    explicit BareOutput(PlayableGraph* graph) : PlayableOutput(graph, 0) {}
    int32_t GetOutputType() override { return kPlayableOutputScript; }
    void CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>&) override {}
    void PostEvaluate() override {}
};

struct LiveMemory
{
    size_t bytes = 0;
    long allocations = 0;
    static LiveMemory Now()
    {
        LiveMemory m;
        MemoryManager& manager = GetMemoryManager();
        m.bytes = manager.GetTotalAllocatedMemory();
        for (int i = 0; i < manager.GetAllocatorCount(); ++i)
            m.allocations += manager.GetAllocatorAt(i)->GetNumberOfAllocations();
        return m;
    }
};

enum Shape
{
    kChain = 0,
    kFanIn = 1,
};

// A node of the hand loop.
struct HandNode
{
    double time, duration, speed;
    float weight, effectiveWeight;
    int32_t parent;
    uint32_t flags;
};

// N empty playables in a chain or under one mixer, their graph stepped by manual evaluation (the
// director manager kept while the graph lives).
struct EngineGraph
{
    PlayableGraph* graph = nullptr;
    std::vector<Playable*> nodes;
    EngineGraph(int n, Shape shape)
    {
        CreateDirectorManager();
        graph = PlayableGraph::Create(GetDirectorManager());
        graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
        for (int i = 0; i < n; ++i)
        {
            Playable* p = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
            p->wrapMode = kDirectorWrapLoop;
            p->duration = 10.0;
            graph->AddPlayable(p);
            nodes.push_back(p);
        }
        for (int i = 1; i < n; ++i)
        {
            Playable* destination = shape == kChain ? nodes[size_t(i - 1)] : nodes[0];
            Playable::Connect(nodes[size_t(i)], 0, destination, -1);
            destination->SetInputWeight(destination->GetInputCount() - 1, 0.5f);
        }
        BareOutput* output = QUARN_NEW_ALIGNED(BareOutput, kMemDirector, 16)(graph);
        graph->AddOutput(output);
        output->SetSourcePlayable(nodes[0]);
    }
    ~EngineGraph() { DestroyDirectorManager(); }
    EngineGraph(const EngineGraph&) = delete;
    EngineGraph& operator=(const EngineGraph&) = delete;
    void Step()
    {
        graph->Evaluate(1.0 / 60.0);
        benchmark::DoNotOptimize(nodes.back()->time);
    }
};

// The same work by hand: per node a time step with loop wrap, and the weight product down the tree.
struct HandGraph
{
    std::vector<HandNode> nodes;
    HandGraph(int n, Shape shape) : nodes(static_cast<size_t>(n))
    {
        for (int i = 0; i < n; ++i)
            nodes[size_t(i)] = HandNode{0.0, 10.0, 1.0, i == 0 ? 1.0f : 0.5f, 1.0f,
                                        i == 0 ? -1 : (shape == kChain ? i - 1 : 0), 0};
    }
    void Step()
    {
        const double delta = 1.0 / 60.0;
        for (HandNode& node : nodes)
        {
            const HandNode* parent = node.parent >= 0 ? &nodes[size_t(node.parent)] : nullptr;
            node.effectiveWeight = parent != nullptr ? parent->effectiveWeight * node.weight : 1.0f;
            const double speed = parent != nullptr ? parent->speed * node.speed : node.speed;
            const double previous = node.time;
            double s = node.time + delta * speed;
            if (s >= node.duration)
                s = std::fabs(node.duration) > 1e-6 ? std::fmod(s, node.duration) : 0.0;
            node.time = s;
            node.flags = s <= previous ? 0x100u : 0u;
        }
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(nodes.back().time);
    }
};

void BM_PlayableGraphEvaluate(benchmark::State& state)
{
    const int n = int(state.range(0));
    EngineGraph engine(n, Shape(state.range(1)));
    engine.graph->Evaluate(1.0 / 60.0); // the first frame may allocate (handles, scratch)
    const LiveMemory before = LiveMemory::Now();
    for (auto _ : state)
        engine.graph->Evaluate(1.0 / 60.0);
    const LiveMemory after = LiveMemory::Now();
    state.counters["ns_per_node"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["live_bytes_growth"] = double(after.bytes) - double(before.bytes);
    state.counters["live_allocations_growth"] = double(after.allocations - before.allocations);
    benchmark::DoNotOptimize(engine.nodes.back()->time);
}


void BM_HandLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    HandGraph hand(n, Shape(state.range(1)));
    for (auto _ : state)
        hand.Step();
    state.counters["ns_per_node"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The evaluation and the hand loop alternating in one run (back to back, such a pair swings by
// up to 2x between runs), checked first over 700 frames (past the 10 s loop's wrap) to leave
// every node at the same time.
void BM_GraphEvaluateOverHandLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Shape shape = Shape(state.range(1));
    {
        EngineGraph engine(n, shape);
        HandGraph hand(n, shape);
        for (int f = 0; f < 700; ++f)
        {
            engine.Step();
            hand.Step();
        }
        for (int i = 0; i < n; ++i)
            if (!(std::fabs(engine.nodes[size_t(i)]->time - hand.nodes[size_t(i)].time) < 1e-9))
            {
                state.SkipWithError("the graph and the hand loop leave nodes at different times");
                return;
            }
    }
    EngineGraph engine(n, shape);
    HandGraph hand(n, shape);
    engine.Step(); // the first frame may allocate (handles, scratch)
    BenchPair(state, 3.0, [] {}, [&engine] { engine.Step(); }, [&hand] { hand.Step(); });
    BenchWorkSize(state, double(state.range(0)));
}
} // namespace

BENCHMARK(BM_PlayableGraphEvaluate)->ArgsProduct({{10, 100, 1000}, {kChain, kFanIn}});
BENCHMARK(BM_HandLoop)->ArgsProduct({{10, 100, 1000}, {kChain, kFanIn}});
BENCHMARK(BM_GraphEvaluateOverHandLoop)->ArgsProduct({{10, 100, 1000}, {kChain, kFanIn}})->UseManualTime();
BENCHMARK_MAIN();
