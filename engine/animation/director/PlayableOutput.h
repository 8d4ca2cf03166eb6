#pragma once
// The sinks of a playable graph: each names one source playable, from which the evaluation walks
// the graph every frame, and hands the result to its consumer. ScriptPlayableOutput feeds managed
// script playables through the ProcessFrame walk of its phase batch.
#include <cstddef>
#include <cstdint>
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableHandle.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ScriptingGCHandle.h"
#include "engine/scripting/ScriptingTypes.h"

class Object;
class PlayableGraph;
class PlayableOutput;
struct EvaluationFrame;

enum PlayableOutputType : int32_t
{
    kPlayableOutputAnimation = 0,
    kPlayableOutputAudio = 1,
    kPlayableOutputScript = 3,
};

// Called once per phase with every output of all graphs evaluated in it that asked for it.
typedef void (*PlayableOutputBatchCallback)(const dynamic_array<PlayableOutput*>& outputs);

struct PlayableOutputPhaseCallback
{
    PlayableOutputBatchCallback callback;
    int32_t phase;
};

class PlayableOutput
{
public:
    PlayableOutput(PlayableGraph* graph, uint32_t nameHash);
    PlayableOutput(const PlayableOutput&) = delete;
    PlayableOutput& operator=(const PlayableOutput&) = delete;
    virtual ~PlayableOutput();

    virtual void Cleanup();
    virtual ScriptingClassPtr GetScriptingType();
    virtual bool IsOfType(ScriptingClassPtr klass);
    virtual int32_t GetOutputType() = 0;
    virtual void CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list) = 0;
    // Null clears the source; a playable of another kind than the output's type (or 3) is refused.
    virtual bool SetSourcePlayable(Playable* playable);
    virtual void OnSourceChanged();
    virtual void SetSourceInputPort(int32_t port);
    virtual void PostEvaluate() = 0;
    virtual void PrepareEvaluate(const EvaluationFrame& frame);

    PlayableOutputHandle GetHandle();
    // The source when its handle is valid and it is not queued for destruction (inline: every
    // evaluation asks once per output).
    Playable* GetSourcePlayable() const
    {
        Playable* playable = HandleTarget<Playable>(source);
        return playable != nullptr && !playable->IsDestroyed() ? playable : nullptr;
    }
    void SetWeight(float value) { weight = value; }
    float GetWeight() const { return weight; }
    int32_t GetSourceInputPort() const { return sourceInputPort; }
    void SetReferenceObject(Object* object);
    int32_t GetReferenceObject() const { return referenceObject; }
    void SetUserData(ScriptingObjectPtr object);
    ScriptingObjectPtr GetUserData() const;

    // The graph's list links.
    PlayableOutput* listPrev = nullptr;
    PlayableOutput* listNext = nullptr;

    HandleNode* handleNode = nullptr;
    PlayableGraph* graph;
    PlayableHandle source = PlayableHandle::Null();
    float weight = 1.0f;
    uint64_t target = 0;
    uint32_t nameHash;
    int32_t sourceInputPort = -1;
    int32_t referenceObject = 0;
    ScriptingGCHandle userData;
    uint8_t needsPostEvaluate = 0;

    // The prepare walk below the source flattened in walk order, for trees whose playables are
    // all plain (no script, no subclass) or subclasses that prepare without rewiring: each
    // entry's parent and the end of its subtree, and
    // the effective speed and play state the walk gives it this frame. Rebuilt when the graph's
    // topology version moves.
    struct PrepareEntry
    {
        Playable* playable;
        // The parent's entry in this array (set once the build is complete; null at the root).
        PrepareEntry* parentEntry;
        int32_t parent;
        int32_t end;
        float effectiveSpeed;
        int32_t effectivePlayState;
    };
    enum PrepareCacheState : uint8_t
    {
        kPrepareCacheNone = 0,
        kPrepareCacheUsable = 1,
        kPrepareCacheUnusable = 2, // a tree the flattened walk cannot take: the general walk
        kPrepareCachePending = 3,  // the last build went unused: build once the version holds
    };
    // For trees that hold subclasses (prepareMixed), per entry: where its weight sits among its
    // parent's inputs and its index there, whether a later input of the parent follows it,
    // whether its own inputs were empty at the build, and the weight and effective weight the
    // walk hands its step (each weight read when the general walk reads it: before the walk of
    // the previous input).
    struct PrepareLink
    {
        // The connection's weight in the parent's inputs (the array moves only with the version).
        const float* weightSource;
        float weight;
        float effectiveWeight;
        int32_t slot;
        uint8_t flags;
    };
    enum PrepareLinkFlags : uint8_t
    {
        kPrepareLinkSubclass = 0x1,
        kPrepareLinkHasNext = 0x2,
        kPrepareLinkInputsEmpty = 0x4,
    };
    dynamic_array<PrepareEntry> prepareEntries;
    dynamic_array<PrepareLink> prepareLinks;
    Playable* prepareSource = nullptr;
    // The source handle that named prepareSource at the build: while it and the topology version
    // hold, the source is alive (destroying a playable moves the version) and needs no lookup.
    PlayableHandle prepareSourceHandle = PlayableHandle::Null();
    uint32_t prepareVersion = 0;
    uint8_t prepareState = kPrepareCacheNone;
    uint8_t prepareUsedSinceBuild = 0;
    uint8_t prepareMixed = 0;
};

class ScriptPlayableOutput : public PlayableOutput
{
public:
    ScriptPlayableOutput(PlayableGraph* graph, uint32_t nameHash) : PlayableOutput(graph, nameHash) {}
    void Cleanup() override;
    ScriptingClassPtr GetScriptingType() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    int32_t GetOutputType() override { return kPlayableOutputScript; }
    void CollectPhaseCallbacks(dynamic_array<PlayableOutputPhaseCallback>& list) override;
    void PostEvaluate() override;
    void PrepareEvaluate(const EvaluationFrame& frame) override;

    // The batch of update phase 2: the ProcessFrame walk below each output's source.
    static void ProcessFrameBatch(const dynamic_array<PlayableOutput*>& outputs);
};

// The CRC-32 of an output's name.
uint32_t ComputePlayableOutputNameHash(const char* name);
// Allocates the output (label Director) and links it at the end of the graph's outputs.
ScriptPlayableOutput* CreateScriptOutput(PlayableGraph* graph, const char* name);
// Deletes through the virtual destructor and frees the memory (label Director).
void DeletePlayableOutput(PlayableOutput* output);
