#include "engine/animation/director/PlayableGraph.h"

#include <typeinfo>
#include <unordered_set>
#include <vector>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingRuntime.h"

PlayableGraph::PlayableGraph(DirectorManager& owner)
    : pendingDestroy(kMemDirector), rootPlayables(kMemDirector), manager(&owner)
{
}

PlayableGraph::~PlayableGraph()
{
    resolver.Release();
}

PlayableGraph* PlayableGraph::Create(DirectorManager& manager)
{
    PlayableGraph* graph = QUARN_NEW_ALIGNED(PlayableGraph, kMemDirector, 16)(manager);
    manager.GetIdleGraphs().Append(graph);
    return graph;
}

PlayableGraph* PlayableGraph::Create(DirectorManager& manager, PlayableGraphHandle& handleOut)
{
    PlayableGraph* graph = Create(manager);
    handleOut = graph->GetHandle();
    return graph;
}

void PlayableGraph::Destroy(PlayableGraphHandle handle)
{
    PlayableGraph* graph = HandleTarget<PlayableGraph>(handle);
    if (graph == nullptr)
        return;
    graph->resolver.Release();
    handle.node->SetObject(nullptr);
    handle.node->SetVersion(handle.node->GetVersion() + 1);
    graph->manager->QueueGraphCommand(graph, kGraphCommandDestroy);
}

PlayableGraphHandle PlayableGraph::GetHandle()
{
    if (handleNode == nullptr)
    {
        handleNode = AcquireHandleNode(kGraphHandleNodes);
        handleNode->SetObject(this);
    }
    // A destroyed graph waiting for its destroy command keeps its node until then, but no new
    // handle may name it: that handle would pass every check and reach a graph about to go.
    if (handleNode->GetObject() != this)
        return PlayableGraphHandle::Null();
    return PlayableGraphHandle{handleNode, handleNode->GetVersion()};
}

bool PlayableGraph::ComputeThreadable()
{
    for (Playable* p = firstPlayable; p != nullptr; p = p->listNext)
        if (!p->CanRunOnWorkerThread())
            return false;
    return true;
}

void PlayableGraph::Play()
{
    if (IsPlaying())
        return;
    if ((flags & kGraphThreadable) != 0 && !ComputeThreadable())
        flags &= ~kGraphThreadable;
    if (timeUpdateMode != kDirectorUpdateModeManual)
        manager->QueueGraphCommand(this, kGraphCommandPlay);
    flags |= kGraphPlaying;
}

void PlayableGraph::Stop()
{
    if (!IsPlaying())
        return;
    manager->QueueGraphCommand(this, kGraphCommandStop);
    flags &= ~kGraphPlaying;
}

void PlayableGraph::SetTimeUpdateMode(int32_t mode)
{
    // A mode outside the enum would leave the graph playing on no clock.
    if (mode < kDirectorUpdateModeDSPClock || mode > kDirectorUpdateModeManual)
    {
        ErrorString("The graph's time update mode must be DSPClock, GameTime, UnscaledGameTime or Manual");
        return;
    }
    if (mode == kDirectorUpdateModeManual)
        manager->QueueGraphCommand(this, kGraphCommandStop);
    timeUpdateMode = mode;
}

void PlayableGraph::SetUpdatePhase(int32_t phase)
{
    if (IsPlaying())
        return;
    // Phases index the manager's seven arrays: anything else would land outside them.
    if (phase < 0 || phase >= kDirectorUpdatePhaseCount)
        return;
    updatePhase = phase;
}

void PlayableGraph::Evaluate(double delta)
{
    manager->EvaluateManually(*this, delta);
}

void PlayableGraph::RequestDeferredEvaluate()
{
    manager->RequestDeferredEvaluate(*this);
}

void PlayableGraph::AddPlayable(Playable* playable)
{
    playable->listPrev = lastPlayable;
    playable->listNext = nullptr;
    if (lastPlayable != nullptr)
        lastPlayable->listNext = playable;
    else
        firstPlayable = playable;
    lastPlayable = playable;
    ++playableCount;
    MarkTopologyChanged();
    playable->graph = this;
    // Construction is over here, so the dynamic type is final.
    playable->plainType = typeid(*playable) == typeid(Playable) ? 1 : 0;
    playable->baseSteps = playable->BaseFrameSteps();
    if (!playable->CanRunOnWorkerThread())
        DisableThreadedEvaluation();
}

void PlayableGraph::DisableThreadedEvaluation()
{
    if ((flags & (kGraphPlaying | kGraphThreadable)) == (kGraphPlaying | kGraphThreadable))
        manager->QueueGraphCommand(this, kGraphCommandDisableThreading);
    flags &= ~kGraphThreadable;
}

void PlayableGraph::RecomputeThreadedEvaluation()
{
    if (IsPlaying())
        manager->QueueGraphCommand(this, kGraphCommandRecomputeThreading);
}

void PlayableGraph::DestroyPlayable(PlayableHandle handle)
{
    Playable* playable = HandleTarget<Playable>(handle);
    if (playable == nullptr)
        return;
    Playable::DisconnectAllInputs(playable);
    Playable::DisconnectAllOutputs(playable);
    playable->flags |= kPlayableDestroyed;
    pendingDestroy.push_back(handle);
    MarkTopologyChanged();
}

void PlayableGraph::DestroySubgraphVisit(Playable* root)
{
    // Post-order over an explicit stack: a playable's inputs (in index order) before itself.
    // Scripts may connect a playable into its own inputs and chains may be long, so the walk
    // neither recurses nor enters a playable twice.
    struct Frame
    {
        Playable* playable;
        int32_t next;
    };
    std::vector<Frame> stack;
    std::unordered_set<Playable*> entered;
    stack.push_back(Frame{root, 0});
    entered.insert(root);
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.next < top.playable->GetInputCount())
        {
            Playable* input = top.playable->GetInputPlayable(top.next++);
            if (input != nullptr && entered.insert(input).second)
                stack.push_back(Frame{input, 0});
            continue;
        }
        Playable* done = top.playable;
        stack.pop_back();
        if (!done->IsDestroyed())
            DestroyPlayable(done->GetHandle());
    }
}

void PlayableGraph::DestroySubgraph(PlayableHandle handle)
{
    Playable* playable = HandleTarget<Playable>(handle);
    if (playable == nullptr || playable->IsDestroyed())
        return;
    Playable::DisconnectAllOutputs(playable);
    DestroySubgraphVisit(playable);
    MarkTopologyChanged();
}

void PlayableGraph::UnlinkPlayable(Playable* playable)
{
    if (playable->listPrev != nullptr)
        playable->listPrev->listNext = playable->listNext;
    else
        firstPlayable = playable->listNext;
    if (playable->listNext != nullptr)
        playable->listNext->listPrev = playable->listPrev;
    else
        lastPlayable = playable->listPrev;
    playable->listPrev = playable->listNext = nullptr;
    --playableCount;
}

void PlayableGraph::ProcessPendingDestroysNow()
{
    // Sources die only through this list, and each death is seen by the pass that processes it.
    for (PlayableOutput* output = firstOutput; output != nullptr; output = output->listNext)
        if (output->GetSourcePlayable() == nullptr && output->source != PlayableHandle::Null())
            output->SetSourcePlayable(nullptr);
    // Taken first: clean-up callbacks may queue further destructions.
    dynamic_array<PlayableHandle> pending(kMemDirector);
    pending.swap(pendingDestroy);
    for (size_t i = 0; i < pending.size(); ++i)
    {
        Playable* playable = HandleTarget<Playable>(pending[i]);
        if (playable == nullptr)
            continue;
        playable->Cleanup();
        UnlinkPlayable(playable);
        DeletePlayable(playable);
    }
    // The root list only: these playables left every walk when they were disconnected.
    flags |= kGraphTopologyChanged;
}

void PlayableGraph::AddOutput(PlayableOutput* output)
{
    output->listPrev = lastOutput;
    output->listNext = nullptr;
    if (lastOutput != nullptr)
        lastOutput->listNext = output;
    else
        firstOutput = output;
    lastOutput = output;
}

void PlayableGraph::DestroyOutputs()
{
    dynamic_array<PlayableOutput*> outputs(kMemDirector);
    for (PlayableOutput* output = firstOutput; output != nullptr; output = output->listNext)
        outputs.push_back(output);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        PlayableOutput* output = outputs[i];
        output->Cleanup();
        if (output->handleNode != nullptr)
        {
            ReleaseHandleNode(kOutputHandleNodes, output->handleNode);
            output->handleNode = nullptr;
        }
        output->userData.Release();
        if (output->listPrev != nullptr)
            output->listPrev->listNext = output->listNext;
        else
            firstOutput = output->listNext;
        if (output->listNext != nullptr)
            output->listNext->listPrev = output->listPrev;
        else
            lastOutput = output->listPrev;
        DeletePlayableOutput(output);
    }
}

int32_t PlayableGraph::GetOutputCount() const
{
    int32_t count = 0;
    for (PlayableOutput* output = firstOutput; output != nullptr; output = output->listNext)
        ++count;
    return count;
}

int32_t PlayableGraph::GetOutputCountByType(ScriptingClassPtr type) const
{
    int32_t count = 0;
    for (PlayableOutput* output = firstOutput; output != nullptr; output = output->listNext)
        if (output->GetScriptingType() == type)
            ++count;
    return count;
}

PlayableOutput* PlayableGraph::GetOutput(int32_t index) const
{
    if (index < 0)
        return nullptr;
    PlayableOutput* output = firstOutput;
    for (int32_t i = 0; output != nullptr && i < index; ++i)
        output = output->listNext;
    return output;
}

ScriptingObjectPtr PlayableGraph::GetResolver() const
{
    return ScriptingGCHandleGetTarget(resolver);
}

void PlayableGraph::SetResolver(ScriptingObjectPtr object)
{
    resolver.Release();
    if (object != nullptr)
        resolver.AcquireStrong(object);
}

bool PlayableGraph::IsDone() const
{
    if (firstOutput == nullptr)
        return false;
    for (PlayableOutput* output = firstOutput; output != nullptr; output = output->listNext)
    {
        Playable* source = HandleTarget<Playable>(output->source);
        if (source != nullptr && (source->flags & kPlayableDone) == 0)
            return false;
    }
    return true;
}

int32_t PlayableGraph::GetRootPlayableCount()
{
    if ((flags & kGraphTopologyChanged) != 0)
    {
        rootPlayables.resize_uninitialized(0);
        for (Playable* p = firstPlayable; p != nullptr; p = p->listNext)
        {
            if (p->IsDestroyed())
                continue;
            bool connected = false;
            for (int32_t i = 0; i < p->GetOutputCount() && !connected; ++i)
                connected = p->GetOutputPlayable(i) != nullptr;
            if (!connected)
                rootPlayables.push_back(p->GetHandle());
        }
        flags &= ~kGraphTopologyChanged;
    }
    return int32_t(rootPlayables.size());
}

PlayableHandle PlayableGraph::GetRootPlayable(int32_t index)
{
    const int32_t count = GetRootPlayableCount();
    if (index < 0 || index >= count)
        return PlayableHandle::Null();
    return rootPlayables[size_t(index)];
}
