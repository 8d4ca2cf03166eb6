#pragma once
// The process-wide owner of every playable graph. It fills ten player-loop places, keeps every
// playing graph in one of seven update phases (threaded or main-thread), evaluates each phase's
// graphs every frame (threadable ones as one job item per graph that the main thread waits for),
// applies queued graph commands at safe points, keeps the audio-clock time source and the cache
// of script callbacks.
#include <cstdint>
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/ScriptPlayableCallbacks.h"
#include "engine/core/containers/DynamicArray.h"

class AtomicStack;
struct AtomicNode;
class Playable;
struct EvaluationFrame;
struct ScriptCallbackCache;

// One time record per phase group (phases 0-1 fixed, 2-6 update).
struct DirectorTimeRecord
{
    float timeScale = 0;
    float gameDelta = 0;
    float unscaledDelta = 0;
    float audioClockDelta = 0;
    uint64_t smoothedClock = 0;
    double smoothedClockFraction = 0;
    double drift = 0;
    uint64_t expectedClock = 0;
    double expectedClockFraction = 0;
    uint32_t sampleRate = 0;
    uint32_t bufferLength = 0;
    uint64_t lastDspClock = 0;
};

struct DirectorPhaseGraph
{
    DirectorTimeRecord times;
    PlayableGraph* graph;
};

struct DirectorPhaseCallback
{
    PlayableOutputBatchCallback callback = nullptr;
    dynamic_array<PlayableOutput*> outputs;
};

enum GraphCommandKind : int32_t
{
    kGraphCommandPlay = 0,
    kGraphCommandStop = 1,
    kGraphCommandDestroy = 2,
    kGraphCommandRecomputeThreading = 3,
    kGraphCommandDisableThreading = 4,
};

struct GraphList
{
    PlayableGraph* first = nullptr;
    PlayableGraph* last = nullptr;
    int32_t count = 0;
    void Append(PlayableGraph* graph);
    void Remove(PlayableGraph* graph);
};

// The player-loop slots the manager fills.
extern const int32_t kDirectorPlayerLoopSlots[10];

class DirectorManager
{
public:
    // Creates the command queue and the pools, registers the player-loop places and events.
    DirectorManager();
    // Destroys every remaining graph, then the pools and the queue; clears its places and events.
    ~DirectorManager();
    DirectorManager(const DirectorManager&) = delete;
    DirectorManager& operator=(const DirectorManager&) = delete;

    // Any thread.
    void QueueGraphCommand(PlayableGraph* graph, int32_t command);
    // Main thread; a nested call (from a callback) is a no-op.
    void ProcessCommands();

    // Player-loop places.
    void PrepareFrame();        // slot 33
    void PrepareFixedFrame();   // slot 38
    void UpdatePhase(int32_t phase); // phase places (world playing only)
    void ProcessDeferredEvaluations(); // slot 67
    void LateUpdate();          // slot 79
    void RenderUpdate();        // slot 91

    void EvaluatePhase(int32_t phase);
    // One prepare pass over a graph; `onWorkerThread` marks a pass run from the threaded job.
    void PreparePass(PlayableGraph& graph, int32_t kind, double delta, uint64_t clockData, int32_t clockRate,
                     bool onWorkerThread);
    void EvaluateManually(PlayableGraph& graph, double delta);
    void RequestDeferredEvaluate(PlayableGraph& graph);
    // The player's pause switch: every playable of every playing graph hears of it.
    void OnPlayerPauseChanged(bool paused);
    // The audio-clock step of the update record (slot 33).
    void UpdateAudioClock(DirectorTimeRecord& record);
    // Zeroes the audio-clock part of both time records.
    void ResetAudioClocks();

    // The script callback cache.
    int16_t ResolveScriptCallbacks(ScriptingClassPtr klass);
    const ScriptCallbackSet& GetScriptCallbacks(int16_t index) const;
    void ClearScriptCallbackCache();
    uint8_t GetCallbackGeneration() const { return m_CallbackGeneration; }

    // Every graph: frees the graphs of both lists at once (shutdown).
    void DestroyAllGraphs();

    GraphList& GetPlayingGraphs() { return m_PlayingGraphs; }
    GraphList& GetIdleGraphs() { return m_IdleGraphs; }
    const dynamic_array<DirectorPhaseGraph>& GetThreadedGraphs(int32_t phase) const { return m_ThreadedGraphs[phase]; }
    const dynamic_array<DirectorPhaseGraph>& GetMainThreadGraphs(int32_t phase) const
    {
        return m_MainThreadGraphs[phase];
    }
    const dynamic_array<DirectorPhaseCallback>& GetPhaseCallbacks(int32_t phase) const { return m_PhaseCallbacks[phase]; }
    DirectorTimeRecord& GetUpdateTimes() { return m_UpdateTimes; }
    DirectorTimeRecord& GetFixedTimes() { return m_FixedTimes; }
    bool IsProcessingCommands() const { return m_ProcessingCommands; }
    // Queued command records and phase entries looked at so far by command processing and graph
    // destruction: the measure that keeps a teardown of many graphs linear (tests read it).
    uint64_t GetCommandVisits() const { return m_CommandVisits; }

private:
    void ProcessCommand(PlayableGraph* graph, int32_t command, bool& changed);
    void RebuildPhaseLists();
    // Destroys the graph's playables and outputs and marks it destroyed; it is freed by the next
    // ReleaseDestroyedGraphs.
    void DestroyGraphNow(PlayableGraph* graph);
    // One pass over the phase lists and one over the queued commands drop every entry and command
    // of the graphs destroyed since the last call, the others keeping their order; then frees those
    // graphs. A per-graph scan would make a teardown of N graphs cost N^2.
    void ReleaseDestroyedGraphs();
    void DropPhaseEntriesOfDestroyedGraphs();
    static void RunThreadedGraph(void* userData, uint32_t index);
    void EvaluateEntry(const DirectorPhaseGraph& entry, bool onWorkerThread);
    void FillTimes(DirectorTimeRecord& record, bool fixed);

    DirectorTimeRecord m_UpdateTimes;
    DirectorTimeRecord m_FixedTimes;
    dynamic_array<DirectorPhaseGraph> m_ThreadedGraphs[kDirectorUpdatePhaseCount];
    dynamic_array<DirectorPhaseGraph> m_MainThreadGraphs[kDirectorUpdatePhaseCount];
    dynamic_array<DirectorPhaseCallback> m_PhaseCallbacks[kDirectorUpdatePhaseCount];
    ScriptCallbackCache* m_CallbackCache;
    ScriptCallbackSet m_EmptyCallbacks;
    uint8_t m_CallbackGeneration = 0;
    GraphList m_PlayingGraphs;
    GraphList m_IdleGraphs;
    dynamic_array<PlayableGraphHandle> m_DeferredEvaluations;
    bool m_ProcessingCommands = false;
    uint64_t m_CommandVisits = 0;
    dynamic_array<PlayableGraph*> m_DestroyedGraphs;
    AtomicStack* m_CommandQueue;
    // Reused by phase batches and manual evaluations so that steady frames do not allocate.
    dynamic_array<DirectorPhaseCallback> m_CallbackScratch;
    dynamic_array<PlayableOutputPhaseCallback> m_CollectScratch;
    int32_t m_ManualDepth = 0;
    int32_t m_PhaseDepth = 0;
    struct ManualScratch;
    ManualScratch* m_ManualScratch;
};

DirectorManager* GetDirectorManagerPtr();
DirectorManager& GetDirectorManager();
// The module's runtime-initialise and cleanup steps (label Director, alignment 16).
void CreateDirectorManager();
void DestroyDirectorManager();
// The module's registration function for the client's module list.
struct ModuleCallbacks;
void RegisterDirectorModule(ModuleCallbacks& callbacks);
