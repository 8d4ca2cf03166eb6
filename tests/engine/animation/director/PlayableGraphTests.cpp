// Graphs: handles that die with their objects, play and stop through commands, update modes and
// phases, destruction of playables and subgraphs, roots, done state, resolver; the scripting checks.
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Format.h"
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace PlayableGraphTests
{
using namespace directortest;

struct Graphs : DirectorFixture
{
};

TEST_F(Graphs, NewGraphDefaults)
{
    PlayableGraphHandle handle;
    PlayableGraph* graph = PlayableGraph::Create(*manager, handle);
    EXPECT_TRUE(IsPlayableGraphHandleValid(handle));
    EXPECT_EQ(HandleTarget<PlayableGraph>(handle), graph);
    EXPECT_EQ(graph->timeUpdateMode, kDirectorUpdateModeDSPClock);
    EXPECT_EQ(graph->updatePhase, 2);
    EXPECT_EQ(graph->frameId, 0xdeadbeefull);
    EXPECT_EQ(graph->flags, kGraphThreadable | kGraphTopologyChanged);
    EXPECT_FALSE(graph->IsPlaying());
    EXPECT_EQ(graph->GetResolver(), nullptr);
    EXPECT_EQ(manager->GetIdleGraphs().count, 1);
}

TEST_F(Graphs, DestroyInvalidatesEveryHandleOfTheGraphEvenWhenNodesAreReused)
{
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    PlayableGraphHandle graphHandle = graph->GetHandle();
    Playable* a = AddPlayable(graph);
    Playable* b = AddPlayable(graph);
    PlayableHandle ha = a->GetHandle(), hb = b->GetHandle();
    PlayableOutputHandle ho = output->GetHandle();
    PlayableGraphHandle copy = graphHandle;
    PlayableGraph::Destroy(graphHandle);
    // The graph's handle dies at once; the rest at the next command processing.
    EXPECT_FALSE(IsPlayableGraphHandleValid(copy));
    EXPECT_TRUE(IsPlayableHandleValid(ha));
    // Until then the dying graph hands out no new handle.
    EXPECT_EQ(a->graph->GetHandle(), PlayableGraphHandle::Null());
    manager->ProcessCommands();
    EXPECT_FALSE(IsPlayableHandleValid(ha));
    EXPECT_FALSE(IsPlayableHandleValid(hb));
    EXPECT_FALSE(IsPlayableOutputHandleValid(ho));
    EXPECT_EQ(manager->GetIdleGraphs().count, 0);
    // New objects reuse the nodes with higher versions; the old handles stay dead.
    PlayableGraph* again = MakeGraph();
    Playable* c = AddPlayable(again);
    Playable* d = AddPlayable(again);
    PlayableHandle hc = c->GetHandle(), hd = d->GetHandle();
    PlayableGraphHandle hg = again->GetHandle();
    EXPECT_TRUE(hc.node == ha.node || hc.node == hb.node || hd.node == ha.node || hd.node == hb.node);
    EXPECT_EQ(hg.node, copy.node);
    EXPECT_GT(hg.version, copy.version);
    EXPECT_FALSE(IsPlayableHandleValid(ha));
    EXPECT_FALSE(IsPlayableHandleValid(hb));
    EXPECT_FALSE(IsPlayableGraphHandleValid(copy));
    EXPECT_TRUE(IsPlayableHandleValid(hc));
    // Destroying with a stale handle does nothing.
    PlayableGraph::Destroy(copy);
    manager->ProcessCommands();
    EXPECT_TRUE(IsPlayableGraphHandleValid(hg));
}

TEST_F(Graphs, PlayInManualModeSetsThePlayingBitButQueuesNothing)
{
    PlayableGraph* graph = MakeGraph();
    graph->SetTimeUpdateMode(kDirectorUpdateModeManual);
    manager->ProcessCommands(); // the stop that manual mode queues
    const uint64_t frameId = graph->frameId;
    graph->Play();
    EXPECT_TRUE(graph->IsPlaying());
    Frame();
    EXPECT_EQ(manager->GetPlayingGraphs().count, 0);
    EXPECT_EQ(graph->frameId, frameId);
}

TEST_F(Graphs, UpdatePhaseChangesOnlyWhileStopped)
{
    PlayableGraph* graph = MakeGraph();
    graph->SetUpdatePhase(4);
    EXPECT_EQ(graph->updatePhase, 4);
    graph->SetUpdatePhase(7); // outside the seven phases
    graph->SetUpdatePhase(-1);
    EXPECT_EQ(graph->updatePhase, 4);
    graph->Play();
    graph->SetUpdatePhase(1);
    EXPECT_EQ(graph->updatePhase, 4);
    manager->ProcessCommands();
    EXPECT_EQ(manager->GetThreadedGraphs(4).size(), 1u);
}

TEST_F(Graphs, IsDoneLooksAtTheSourcesOfTheOutputs)
{
    PlayableGraph* empty = PlayableGraph::Create(*manager);
    EXPECT_FALSE(empty->IsDone());

    ScriptPlayableOutput* first = nullptr;
    PlayableGraph* graph = MakeGraph(&first);
    ScriptPlayableOutput* second = CreateScriptOutput(graph, "second");
    EXPECT_TRUE(graph->IsDone()); // outputs without sources do not count against it
    Playable* a = AddPlayable(graph);
    Playable* b = AddPlayable(graph);
    first->SetSourcePlayable(a);
    second->SetSourcePlayable(b);
    EXPECT_FALSE(graph->IsDone());
    a->flags |= kPlayableDone;
    EXPECT_FALSE(graph->IsDone());
    b->flags |= kPlayableDone;
    EXPECT_TRUE(graph->IsDone());
    b->flags &= ~kPlayableDone;
    graph->DestroyPlayable(b->GetHandle());
    graph->ProcessPendingDestroys();
    EXPECT_TRUE(graph->IsDone());
    EXPECT_EQ(second->source, PlayableHandle::Null());
}

TEST_F(Graphs, RootPlayablesAreThoseWithoutConnectedOutputs)
{
    PlayableGraph* graph = MakeGraph();
    Playable* root = AddPlayable(graph);
    Playable* child = AddPlayable(graph);
    Playable* loose = AddPlayable(graph);
    Playable* gone = AddPlayable(graph);
    ASSERT_TRUE(Playable::Connect(child, 0, root, -1));
    graph->DestroyPlayable(gone->GetHandle());
    ASSERT_EQ(graph->GetRootPlayableCount(), 2);
    EXPECT_EQ(graph->GetRootPlayable(0), root->GetHandle());
    EXPECT_EQ(graph->GetRootPlayable(1), loose->GetHandle());
    for (int32_t index : {-1, 2, 100})
        EXPECT_EQ(graph->GetRootPlayable(index), PlayableHandle::Null()) << index;
    // The cache follows topology changes.
    Playable::Disconnect(root, 0);
    EXPECT_EQ(graph->GetRootPlayableCount(), 3);
}

TEST_F(Graphs, DestroySubgraphVisitsInputsFirstAndSkipsDestroyedOnes)
{
    PlayableGraph* graph = MakeGraph();
    Playable* top = AddPlayable(graph);
    Playable* left = AddPlayable(graph);
    Playable* leftLeaf = AddPlayable(graph);
    Playable* right = AddPlayable(graph);
    Playable* parent = AddPlayable(graph);
    ASSERT_TRUE(Playable::Connect(top, 0, parent, -1));
    ASSERT_TRUE(Playable::Connect(left, 0, top, -1));
    ASSERT_TRUE(Playable::Connect(right, 0, top, -1));
    ASSERT_TRUE(Playable::Connect(leftLeaf, 0, left, -1));
    top->SetInputCount(3); // an empty entry is skipped
    graph->DestroySubgraph(top->GetHandle());
    // Post-order: a playable's inputs (in index order) before itself.
    ASSERT_EQ(graph->pendingDestroy.size(), 4u);
    EXPECT_EQ(graph->pendingDestroy[0], leftLeaf->GetHandle());
    EXPECT_EQ(graph->pendingDestroy[1], left->GetHandle());
    EXPECT_EQ(graph->pendingDestroy[2], right->GetHandle());
    EXPECT_EQ(graph->pendingDestroy[3], top->GetHandle());
    EXPECT_EQ(parent->GetInputPlayable(0), nullptr);
    EXPECT_FALSE(parent->IsDestroyed());
    const size_t queued = graph->pendingDestroy.size();
    graph->DestroySubgraph(top->GetHandle()); // already destroyed: nothing
    EXPECT_EQ(graph->pendingDestroy.size(), queued);
    const int32_t before = graph->GetPlayableCount();
    graph->ProcessPendingDestroys();
    EXPECT_EQ(graph->GetPlayableCount(), before - int32_t(queued));
}

// A script may feed a playable back into its own inputs, and chains may be long: the walk ends,
// destroys each playable once, and does not run out of stack.
TEST_F(Graphs, DestroySubgraphEndsOnCyclesAndLongChains)
{
    PlayableGraph* graph = MakeGraph();
    Playable* a = AddPlayable(graph);
    Playable* b = AddPlayable(graph);
    Playable* c = AddPlayable(graph);
    ASSERT_TRUE(Playable::Connect(b, 0, a, -1));
    ASSERT_TRUE(Playable::Connect(c, 0, b, -1));
    if (Playable::Connect(a, 0, c, -1))
    {
        graph->DestroySubgraph(a->GetHandle());
        ASSERT_EQ(graph->pendingDestroy.size(), 3u);
        EXPECT_EQ(graph->pendingDestroy[2], a->GetHandle());
    }
    graph->ProcessPendingDestroys();

    const int kChain = 200000;
    Playable* head = AddPlayable(graph);
    Playable* last = head;
    for (int i = 0; i < kChain; ++i)
    {
        Playable* next = AddPlayable(graph);
        ASSERT_TRUE(Playable::Connect(next, 0, last, -1));
        last = next;
    }
    graph->DestroySubgraph(head->GetHandle());
    ASSERT_EQ(graph->pendingDestroy.size(), size_t(kChain) + 1);
    EXPECT_EQ(graph->pendingDestroy.front(), last->GetHandle()) << "the deepest input first";
    EXPECT_EQ(graph->pendingDestroy.back(), head->GetHandle());
    graph->ProcessPendingDestroys();
}

TEST_F(Graphs, ResolverIsHeldStronglyAndClearedByDestroy)
{
    PlayableGraphHandle handle;
    PlayableGraph* graph = PlayableGraph::Create(*manager, handle);
    ScriptingObjectPtr resolver = NewInstance(SilentClass());
    graph->SetResolver(resolver);
    EXPECT_EQ(graph->GetResolver(), resolver);
    graph->SetResolver(nullptr);
    EXPECT_EQ(graph->GetResolver(), nullptr);
    graph->SetResolver(resolver);
    PlayableGraph::Destroy(handle);
    EXPECT_EQ(graph->GetResolver(), nullptr);
    manager->ProcessCommands();
}

TEST_F(Graphs, OutputsAreCountedByScriptingType)
{
    PlayableGraph* graph = MakeGraph();
    CreateScriptOutput(graph, "b");
    EXPECT_EQ(graph->GetOutputCount(), 2);
    EXPECT_EQ(graph->GetOutputCountByType(GetCoreScriptingClasses().ScriptPlayableOutput), 2);
    EXPECT_EQ(graph->GetOutputCountByType(GetCoreScriptingClasses().PlayableOutput), 0);
    EXPECT_EQ(graph->GetOutput(1)->nameHash, ComputePlayableOutputNameHash("b"));
    EXPECT_EQ(graph->GetOutput(2), nullptr);
}

// ---- scripting checks ------------------------------------------------------------------------

managed::ManagedExceptionThrow Catch(void (*body)(void*), void* context)
{
    try
    {
        body(context);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown;
    }
    return managed::ManagedExceptionThrow{};
}

struct CheckCase
{
    const char* name;
    void (*check)(void*);
    const char* exception; // null: passes
    const char* message;
};

struct CheckInputs
{
    PlayableGraphHandle liveGraph, staleGraph, otherGraph;
    PlayableHandle livePlayable, stalePlayable;
    PlayableOutputHandle liveOutput, staleOutput;
};

TEST_F(Graphs, ScriptingChecksRaiseTheirExceptionsInOrder)
{
    CheckInputs in;
    ScriptPlayableOutput* output = nullptr;
    PlayableGraph* graph = MakeGraph(&output);
    in.liveGraph = graph->GetHandle();
    in.livePlayable = AddPlayable(graph)->GetHandle();
    in.liveOutput = output->GetHandle();
    in.otherGraph = PlayableGraph::Create(*manager)->GetHandle();
    ScriptPlayableOutput* deadOutput = nullptr;
    PlayableGraph* dead = MakeGraph(&deadOutput);
    in.staleGraph = dead->GetHandle();
    in.stalePlayable = AddPlayable(dead)->GetHandle();
    in.staleOutput = deadOutput->GetHandle();
    PlayableGraph::Destroy(in.staleGraph);
    manager->ProcessCommands();

    static CheckInputs* s = nullptr;
    s = &in;
    const char* graphDeleted = "This PlayableGraph is invalid. It may have been deleted.";
    const char* playableDeleted = "The playable passed as an argument is invalid. It may have been deleted.";
    const CheckCase cases[] = {
        {"graph never created", [](void*) { ValidatePlayableGraphHandle(PlayableGraphHandle{nullptr, 0}); },
         "InvalidOperationException",
         "This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method."},
        {"graph null", [](void*) { ValidatePlayableGraphHandle(PlayableGraphHandle::Null()); },
         "NullReferenceException",
         "This PlayableGraph is null. Call IsValid() on PlayableGraphs to verify that they are valid before calling "
         "methods on them."},
        {"graph stale", [](void*) { ValidatePlayableGraphHandle(s->staleGraph); }, "InvalidOperationException",
         graphDeleted},
        {"graph live", [](void*) { ValidatePlayableGraphHandle(s->liveGraph); }, nullptr, nullptr},
        {"output never created", [](void*) { ValidatePlayableOutputHandle(PlayableOutputHandle{nullptr, 0}); },
         "InvalidOperationException",
         "This PlayableOutput is invalid. To create a valid PlayableOutput, please use the PlayableGraph.CreateOutput "
         "method."},
        {"output null", [](void*) { ValidatePlayableOutputHandle(PlayableOutputHandle::Null()); },
         "NullReferenceException",
         "This PlayableOutput is null. Call IsValid() on PlayableOutputs to verify that they are valid before calling "
         "methods on them."},
        {"output stale", [](void*) { ValidatePlayableOutputHandle(s->staleOutput); }, "InvalidOperationException",
         "This PlayableOutput is invalid. It may have been deleted."},
        {"output live", [](void*) { ValidatePlayableOutputHandle(s->liveOutput); }, nullptr, nullptr},
        {"playable never created", [](void*) { ValidatePlayableHandle(PlayableHandle{nullptr, 0}, true); },
         "ArgumentException",
         "The playable passed as an argument is invalid. To create a valid playable, please use the appropriate "
         "Create method"},
        {"playable stale", [](void*) { ValidatePlayableHandle(s->stalePlayable, true); }, "InvalidOperationException",
         playableDeleted},
        {"playable null allowed", [](void*) { ValidatePlayableHandle(PlayableHandle::Null(), true); }, nullptr,
         nullptr},
        {"playable null refused", [](void*) { ValidatePlayableHandle(PlayableHandle::Null(), false); },
         "ArgumentNullException",
         "The playable passed as an argument is null. Call IsValid() on playables to verify that they are valid "
         "before you use them."},
        {"playable live", [](void*) { ValidatePlayableHandle(s->livePlayable, false); }, nullptr, nullptr},
        {"of graph: stale graph", [](void*) { IsPlayableOfGraph(s->staleGraph, s->livePlayable); },
         "InvalidOperationException", graphDeleted},
        {"of graph: stale playable", [](void*) { IsPlayableOfGraph(s->liveGraph, s->stalePlayable); },
         "InvalidOperationException", playableDeleted},
    };
    for (const CheckCase& c : cases)
    {
        managed::ManagedExceptionThrow thrown = Catch(c.check, nullptr);
        if (c.exception == nullptr)
        {
            EXPECT_EQ(thrown.exception.Get(), nullptr) << c.name;
            continue;
        }
        ASSERT_NE(thrown.exception.Get(), nullptr) << c.name;
        EXPECT_STREQ(thrown.exception->GetClass()->name, c.exception) << c.name;
        EXPECT_EQ(managed::Utf8Of(managed::ViewOf(thrown.exception->m_Message.Get())), c.message) << c.name;
    }
    EXPECT_TRUE(IsPlayableOfGraph(in.liveGraph, in.livePlayable));
    EXPECT_FALSE(IsPlayableOfGraph(in.otherGraph, in.livePlayable));

    Playable* restricted = AddPlayable(graph);
    EXPECT_TRUE(CanChangeInputs(*restricted));
    EXPECT_TRUE(CanSetWeights(*restricted));
    restricted->restrictions = kPlayableCannotChangeInputs;
    EXPECT_FALSE(CanChangeInputs(*restricted));
    EXPECT_TRUE(CanSetWeights(*restricted));
    restricted->restrictions = kPlayableCannotSetWeights;
    EXPECT_TRUE(CanChangeInputs(*restricted));
    EXPECT_FALSE(CanSetWeights(*restricted));
}
} // namespace PlayableGraphTests
