#pragma once
// A graph of playables and outputs, owned by the director manager, reached by everything else
// through versioned handles. Graph-level operations: play and stop (through queued commands),
// update modes and phases, adding and destroying playables, outputs, roots and the resolver.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ScriptingGCHandle.h"
#include "engine/scripting/ScriptingTypes.h"

class DirectorManager;
class Playable;
class PlayableOutput;
struct GraphList;

enum DirectorUpdateMode : int32_t
{
    kDirectorUpdateModeDSPClock = 0,
    kDirectorUpdateModeGameTime = 1,
    kDirectorUpdateModeUnscaledGameTime = 2,
    kDirectorUpdateModeManual = 3,
};

enum PlayableGraphFlags : uint8_t
{
    kGraphPlaying = 0x1,
    kGraphDeferredEvaluation = 0x2,
    kGraphThreadable = 0x4,
    kGraphTopologyChanged = 0x8,
    // Destroyed by its manager and kept allocated until the manager's next sweep of its command
    // queue and phase lists, so that anything still naming it is recognised there.
    kGraphDestroyed = 0x10,
    // Inside a manual evaluation: a callback's Evaluate of the same graph is refused, not re-entered.
    kGraphManualEvaluating = 0x20,
};

const int32_t kDirectorUpdatePhaseCount = 7;
const uint64_t kInitialGraphFrameId = 0xdeadbeefull;

class PlayableGraph
{
public:
    // Allocates a graph (label Director) in the manager's idle list.
    static PlayableGraph* Create(DirectorManager& manager);
    static PlayableGraph* Create(DirectorManager& manager, PlayableGraphHandle& handleOut);
    // Invalidates the handle at once and queues the destruction; an invalid handle does nothing.
    static void Destroy(PlayableGraphHandle handle);

    PlayableGraphHandle GetHandle();
    void Play();
    void Stop();
    void SetTimeUpdateMode(int32_t mode);
    // Ignored while playing.
    void SetUpdatePhase(int32_t phase);
    // Manual evaluation with the given delta.
    void Evaluate(double delta);
    void RequestDeferredEvaluate();

    void AddPlayable(Playable* playable);
    // Connections, playables or what a playable runs in its prepare step changed: the root list
    // and every output's flattened prepare walk are rebuilt.
    void MarkTopologyChanged()
    {
        flags |= kGraphTopologyChanged;
        ++topologyVersion;
    }
    void DisableThreadedEvaluation();
    void RecomputeThreadedEvaluation();
    // Every playable of the graph accepts worker threads.
    bool ComputeThreadable();
    void DestroyPlayable(PlayableHandle handle);
    void DestroySubgraph(PlayableHandle handle);
    void ProcessPendingDestroys()
    {
        // Called after every evaluation: the common empty case stays inline.
        if (!pendingDestroy.empty())
            ProcessPendingDestroysNow();
    }
    // Links an output at the end of the outputs list (the output factories call it).
    void AddOutput(PlayableOutput* output);
    void DestroyOutputs();

    int32_t GetPlayableCount() const { return playableCount; }
    int32_t GetTimeUpdateMode() const { return timeUpdateMode; }
    bool IsPlaying() const { return (flags & kGraphPlaying) != 0; }
    int32_t GetOutputCount() const;
    int32_t GetOutputCountByType(ScriptingClassPtr type) const;
    PlayableOutput* GetOutput(int32_t index) const;
    ScriptingObjectPtr GetResolver() const;
    void SetResolver(ScriptingObjectPtr object);
    bool IsDone() const;
    int32_t GetRootPlayableCount();
    PlayableHandle GetRootPlayable(int32_t index);

    DirectorManager& GetManager() const { return *manager; }
    // Only the manager's destroy command deletes graphs.
    ~PlayableGraph();

    // The manager's list links.
    PlayableGraph* listPrev = nullptr;
    PlayableGraph* listNext = nullptr;
    GraphList* list = nullptr;

    HandleNode* handleNode = nullptr;
    int32_t timeUpdateMode = kDirectorUpdateModeDSPClock;
    uint64_t frameId = kInitialGraphFrameId;
    int32_t updatePhase = 2;
    int32_t playableCount = 0;
    double lastDeltaTime = 0;
    Playable* firstPlayable = nullptr;
    Playable* lastPlayable = nullptr;
    dynamic_array<PlayableHandle> pendingDestroy;
    PlayableOutput* firstOutput = nullptr;
    PlayableOutput* lastOutput = nullptr;
    dynamic_array<PlayableHandle> rootPlayables;
    uint8_t flags = kGraphThreadable | kGraphTopologyChanged;
    // Bumped with every topology change (the flag above belongs to the root list alone).
    uint32_t topologyVersion = 0;
    // Bumped whenever a playable of the graph takes another asset (an animation clip playable's
    // clip): with the topology version it dates what a walk over the graph's playables found.
    uint32_t assetVersion = 0;
    ScriptingGCHandle resolver;

private:
    explicit PlayableGraph(DirectorManager& owner);
    friend class DirectorManager;
    void UnlinkPlayable(Playable* playable);
    void ProcessPendingDestroysNow();
    void DestroySubgraphVisit(Playable* playable);
    DirectorManager* manager;
};
