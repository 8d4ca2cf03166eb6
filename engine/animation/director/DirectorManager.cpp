#include "engine/animation/director/DirectorManager.h"

#include <algorithm>
#include <cmath>
#include <map>
#include "engine/animation/director/Playable.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/AtomicStack.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"

const int32_t kDirectorPlayerLoopSlots[10] = {
    kDirectorPrepareFrame,     kDirectorFixedPrepare,    kDirectorFixedUpdate,    kDirectorFixedPostUpdate,
    kDirectorUpdate,           kDirectorPostUpdate,      kDirectorAnimationUpdate, kDirectorProcessCallbacks,
    kDirectorLateUpdate,       kDirectorRenderUpdate,
};

struct ScriptCallbackCache
{
    typedef std::map<ScriptingClassPtr, int16_t, std::less<ScriptingClassPtr>,
                     stl_allocator<std::pair<const ScriptingClassPtr, int16_t>, kMemDirector>>
        ClassMap;
    ClassMap map;
    dynamic_array<ScriptCallbackSet> sets{kMemDirector};
};

struct DirectorManager::ManualScratch
{
    struct Pending
    {
        PlayableOutputBatchCallback callback;
        PlayableOutput* output;
        bool consumed;
    };
    dynamic_array<PlayableOutputPhaseCallback> collected{kMemDirector};
    dynamic_array<Pending> perPhase[kDirectorUpdatePhaseCount];
    dynamic_array<PlayableOutput*> outputs{kMemDirector};
};

namespace
{
DirectorManager* s_DirectorManager = nullptr;

// Engine events: the unloading of all objects at shutdown is bracketed by these two.
const int kEventWillDestroyAllObjects = 18;
const int kEventDidDestroyAllObjects = 20;

struct GraphCommand
{
    AtomicNode link;
    PlayableGraph* graph;
    int32_t command;
};

void DirectorSlotPrepareFrame() { if (s_DirectorManager) s_DirectorManager->PrepareFrame(); }
void DirectorSlotFixedPrepare() { if (s_DirectorManager) s_DirectorManager->PrepareFixedFrame(); }
void DirectorSlotPhase0() { if (s_DirectorManager) s_DirectorManager->UpdatePhase(0); }
void DirectorSlotPhase1() { if (s_DirectorManager) s_DirectorManager->UpdatePhase(1); }
void DirectorSlotPhase2() { if (s_DirectorManager) s_DirectorManager->UpdatePhase(2); }
void DirectorSlotPhase3() { if (s_DirectorManager) s_DirectorManager->UpdatePhase(3); }
void DirectorSlotPhase4() { if (s_DirectorManager) s_DirectorManager->UpdatePhase(4); }
void DirectorSlotDeferred() { if (s_DirectorManager) s_DirectorManager->ProcessDeferredEvaluations(); }
void DirectorSlotLateUpdate() { if (s_DirectorManager) s_DirectorManager->LateUpdate(); }
void DirectorSlotRender() { if (s_DirectorManager) s_DirectorManager->RenderUpdate(); }

const PlayerLoopCallback kDirectorSlotFunctions[10] = {
    &DirectorSlotPrepareFrame, &DirectorSlotFixedPrepare, &DirectorSlotPhase0, &DirectorSlotPhase1,
    &DirectorSlotPhase2,       &DirectorSlotPhase3,       &DirectorSlotPhase4, &DirectorSlotDeferred,
    &DirectorSlotLateUpdate,   &DirectorSlotRender,
};

void ClearScriptCallbackCacheEvent()
{
    if (s_DirectorManager != nullptr)
        s_DirectorManager->ClearScriptCallbackCache();
}

void ScriptClassesCleanedUp()
{
}

void ResetAudioClocksEvent()
{
    if (s_DirectorManager != nullptr)
        s_DirectorManager->ResetAudioClocks();
}

void SetPlayableGraphsPausedHook(bool paused)
{
    if (s_DirectorManager != nullptr)
        s_DirectorManager->OnPlayerPauseChanged(paused);
}

// Adds an amount of samples to a {whole, fraction} clock, carrying the fraction.
void AdvanceClock(uint64_t& whole, double& fraction, double amount)
{
    const double integral = std::floor(amount);
    whole += uint64_t(integral);
    fraction += amount - integral;
    if (fraction > 1.0)
    {
        whole += 1;
        fraction -= 1.0;
    }
}

struct PrepareWalk
{
    bool allThreadable;
    int32_t kind;
    double delta;
    // Marks the playables the start, stop and destruction passes reach (the frame passes use
    // lastFrameId): each runs once, and a cycle ends.
    uint64_t stamp;
    // Inputs other than the last are walked by a call: their nesting is bounded so that a
    // script's deep graph cannot overflow the stack (the last input is walked by iteration).
    int32_t depth;
    bool tooDeep;
};

constexpr int32_t kPrepareWalkDepthBound = 2048;

void ReportPrepareWalkTooDeep(PrepareWalk& walk)
{
    if (walk.tooDeep)
        return;
    walk.tooDeep = true;
    WriteLogEntry("PlayableGraph nests inputs too deeply; the playables below the limit are not updated", 0,
                  __FILE__, __LINE__, kLogModeError, 0);
}

// The prepare step of one playable. False: stop here (a refused worker-thread playable, or one
// already reached in this pass). `changed` collects the connections-changed flag. Inlined in
// the flattened walk over subclasses and in the general walk's visit of a playable with inputs;
// the general walk's leaves call it (inlining there too measured no better).
__attribute__((always_inline)) inline bool PrepareStepInline(PrepareWalk& walk, EvaluationFrame& frame,
                                                             Playable* playable, bool isRoot, bool& changed)
{
    // The answer only matters to walks on worker threads (the main thread goes on either way).
    if (frame.onWorkerThread != 0)
    {
        walk.allThreadable = walk.allThreadable && playable->CanRunOnWorkerThreadFast();
        if (!walk.allThreadable)
            return false;
    }
    if (walk.kind == kEvaluateFrameUpdate || walk.kind == kEvaluateManual)
    {
        if (playable->lastFrameId == frame.frameId)
            return false; // reached through another path in this pass
        playable->lastFrameId = frame.frameId;
        if (frame.effectivePlayState == kPlayStatePlaying)
        {
            // Classes that keep the base steps take them inline (the same calls, no dispatch).
            if (playable->HasBaseProcessTime())
                playable->StepTime(walk.delta * double(frame.effectiveSpeed));
            else
                playable->ProcessTime(walk.delta * double(frame.effectiveSpeed));
            if (isRoot)
                frame.time = playable->time;
        }
        // The play-state step has nothing to do in steady frames: skip the call then.
        if (frame.effectivePlayState != playable->lastNotifiedPlayState ||
            (walk.kind == kEvaluateManual && (playable->flags & kPlayableGraphStartDelivered) == 0))
            RunPlayableStateStep(*playable, frame);
        if (frame.effectivePlayState == kPlayStatePlaying &&
            (!playable->HasBasePrepareFrame() || playable->NeedsBasePrepareFrame()))
            playable->PrepareFrame(frame);
        if ((playable->flags & kPlayableConnectionsChanged) != 0)
        {
            changed = true;
            playable->flags &= ~uint32_t(kPlayableConnectionsChanged);
        }
    }
    else
    {
        if (playable->visitStamp == walk.stamp)
            return false;
        playable->visitStamp = walk.stamp;
        RunPlayableStateStep(*playable, frame);
    }
    return true;
}

bool PrepareStep(PrepareWalk& walk, EvaluationFrame& frame, Playable* playable, bool isRoot, bool& changed)
{
    return PrepareStepInline(walk, frame, playable, isRoot, changed);
}

bool PrepareVisit(PrepareWalk& walk, EvaluationFrame& frame, Playable* playable, bool isRoot);

// The general walk's loop over a playable's inputs after its own step, from index `first` on,
// `next` being an input the loop has already read (its frame fields set; null: none): every input
// but the last is walked here, the last is returned with its frame fields set (null: none), for
// the caller to walk by iteration. `weight`, `speed` and `state` are the playable's effective
// values. Inputs are re-read per entry: a callback above may have replaced the connection record.
inline Playable* WalkInputsButLast(PrepareWalk& walk, EvaluationFrame& frame, Playable* playable, float weight,
                                   float speed, int32_t state, Playable* next, size_t first, bool& changed)
{
    for (size_t i = first; i < playable->connections->inputs.size(); ++i)
    {
        const PlayableConnection entry = playable->connections->inputs[i];
        Playable* child = entry.playable;
        if (child == nullptr)
            continue;
        // The child is walked one entry later: start loading it now.
        __builtin_prefetch(child);
        if (next != nullptr)
        {
            // The previous child was not the last one: walk it now.
            if (next->connections->inputs.empty())
                PrepareStep(walk, frame, next, false, changed);
            else if (walk.depth >= kPrepareWalkDepthBound)
                ReportPrepareWalkTooDeep(walk);
            else
            {
                ++walk.depth;
                if (PrepareVisit(walk, frame, next, false))
                    changed = true;
                --walk.depth;
            }
        }
        frame.weight = entry.weight;
        frame.effectiveWeight = weight * entry.weight;
        frame.effectiveSpeed = float(double(speed) * child->speed);
        frame.effectivePlayState = state == kPlayStatePlaying && child->playState == kPlayStatePlaying ? 1 : 0;
        next = child;
    }
    return next;
}

// One playable of the prepare walk and its inputs; answers whether connections changed below.
// Callers set the frame's per-child fields before each child, so a level leaves them as its last
// child had them; that lets the last input be walked by iteration instead of a further call.
bool PrepareVisit(PrepareWalk& walk, EvaluationFrame& frame, Playable* playable, bool isRoot)
{
    bool changed = false;
    for (;;)
    {
        if (!PrepareStepInline(walk, frame, playable, isRoot, changed))
            return changed;
        isRoot = false;
        playable = WalkInputsButLast(walk, frame, playable, frame.effectiveWeight, frame.effectiveSpeed,
                                     frame.effectivePlayState, nullptr, 0, changed);
        if (playable == nullptr)
            return changed;
    }
}

// The rest of PrepareVisit after a playable's own step, the last input included.
bool WalkInputsFrom(PrepareWalk& walk, EvaluationFrame& frame, Playable* playable, float weight, float speed,
                    int32_t state, Playable* next, size_t first)
{
    bool changed = false;
    Playable* last = WalkInputsButLast(walk, frame, playable, weight, speed, state, next, first, changed);
    if (last != nullptr && PrepareVisit(walk, frame, last, false))
        changed = true;
    return changed;
}

// Whether a playable's prepare step may be flattened, and whether it is a subclass's (whose calls
// the flattened walk makes as the general walk does). Plain playables run nothing but the inline
// time step: nothing in a walk over them can change the graph. Script instances and animated
// fields keep a tree on the general walk.
inline bool HasFlattenablePrepareStep(Playable* playable, bool& subclass)
{
    if (playable->NeedsBasePrepareFrame())
        return false;
    subclass = !playable->IsPlainPlayable();
    return !subclass || playable->PreparesWithoutRewiring();
}

// Flattens the tree below `source` in the walk's order (depth first, inputs in index order).
// False when the walk cannot be flattened: a playable that cannot be flattened, one of another
// graph, or one reached twice (shared inputs and cycles let the general walk's visit marks decide).
bool BuildPrepareEntries(PlayableOutput& output, Playable* source)
{
    dynamic_array<PlayableOutput::PrepareEntry>& entries = output.prepareEntries;
    dynamic_array<PlayableOutput::PrepareLink>& links = output.prepareLinks;
    entries.resize_uninitialized(0);
    links.resize_uninitialized(0);
    output.prepareMixed = 0;
    PlayableGraph* graph = output.graph;
    const size_t limit = graph != nullptr ? size_t(graph->GetPlayableCount()) : 0;
    struct Pending
    {
        Playable* playable;
        int32_t parent;
        int32_t slot;
    };
    dynamic_array<Pending> stack(kMemTempAlloc);
    stack.push_back(Pending{source, -1, -1});
    bool mixed = false;
    while (!stack.empty())
    {
        const Pending top = stack.back();
        stack.pop_back();
        Playable* playable = top.playable;
        bool subclass = false;
        if (!HasFlattenablePrepareStep(playable, subclass) || playable->graph != graph || entries.size() >= limit)
            return false;
        mixed = mixed || subclass;
        const int32_t index = int32_t(entries.size());
        entries.push_back(PlayableOutput::PrepareEntry{playable, nullptr, top.parent, index + 1, 0.0f, 0});
        const dynamic_array<PlayableConnection>& inputs = playable->connections->inputs;
        links.push_back(PlayableOutput::PrepareLink{
            nullptr, 1.0f, 1.0f, top.slot,
            uint8_t((subclass ? PlayableOutput::kPrepareLinkSubclass : 0) |
                    (inputs.empty() ? PlayableOutput::kPrepareLinkInputsEmpty : 0))});
        for (size_t i = inputs.size(); i-- > 0;)
            if (inputs[i].playable != nullptr)
                stack.push_back(Pending{inputs[i].playable, index, int32_t(i)});
    }
    // A playable listed twice would be stepped twice: such trees take the general walk.
    dynamic_array<Playable*> seen(kMemTempAlloc);
    seen.resize_uninitialized(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        seen[i] = entries[i].playable;
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        return false;
    // Entries are in preorder, so a subtree ends where the last of its descendants does.
    for (size_t i = entries.size(); i-- > 1;)
    {
        PlayableOutput::PrepareEntry& parent = entries[size_t(entries[i].parent)];
        if (entries[i].end > parent.end)
            parent.end = entries[i].end;
    }
    // The array no longer moves: the walk reaches parents by address.
    for (size_t i = 1; i < entries.size(); ++i)
        entries[i].parentEntry = &entries[size_t(entries[i].parent)];
    if (mixed)
    {
        // An input followed by a later one of its parent: the next entry after its subtree is that one.
        for (size_t i = 1; i < entries.size(); ++i)
        {
            // Inputs arrays move only with the topology version.
            links[i].weightSource =
                &entries[size_t(entries[i].parent)].playable->connections->inputs[size_t(links[i].slot)].weight;
            const size_t after = size_t(entries[i].end);
            if (after < entries.size() && entries[after].parent == entries[i].parent)
                links[i].flags |= PlayableOutput::kPrepareLinkHasNext;
        }
        output.prepareMixed = 1;
    }
    else
        links.resize_uninitialized(0);
    return true;
}

// Whether the output's flattened walk can stand for the general one this pass, building it when
// the graph changed. A build that went unused before the next change waits for a pass without
// one, so graphs rewired every frame do not pay for a build each frame.
bool UsePrepareEntries(PlayableOutput& output, Playable* source)
{
    const uint32_t version = output.graph != nullptr ? output.graph->topologyVersion : 0;
    const bool current = output.prepareState != PlayableOutput::kPrepareCacheNone &&
                         output.prepareVersion == version && output.prepareSource == source;
    if (current)
    {
        if (output.prepareState == PlayableOutput::kPrepareCacheUsable)
        {
            output.prepareUsedSinceBuild = 1;
            return true;
        }
        if (output.prepareState == PlayableOutput::kPrepareCacheUnusable)
            return false;
        // Pending, and nothing changed since: build now.
    }
    else if (output.prepareState != PlayableOutput::kPrepareCacheNone && output.prepareUsedSinceBuild == 0)
    {
        output.prepareState = PlayableOutput::kPrepareCachePending;
        output.prepareVersion = version;
        output.prepareSource = source;
        output.prepareEntries.resize_uninitialized(0);
        output.prepareLinks.resize_uninitialized(0);
        output.prepareMixed = 0;
        return false;
    }
    output.prepareVersion = version;
    output.prepareSource = source;
    output.prepareSourceHandle = output.source;
    output.prepareUsedSinceBuild = 0;
    if (!BuildPrepareEntries(output, source))
    {
        output.prepareEntries.resize_uninitialized(0);
        output.prepareState = PlayableOutput::kPrepareCacheUnusable;
        return false;
    }
    output.prepareState = PlayableOutput::kPrepareCacheUsable;
    return true;
}

// One plain playable's prepare step (PrepareStep without the calls a plain playable skips), in
// full. kManual: a manual pass, where a playable without kPlayableGraphStartDelivered still needs
// its state step. `rootTime` is the source's time before its step, which the state step's frame
// carries.
template <bool kManual>
__attribute__((noinline)) void PrepareFlattenedStepInFull(Playable* playable, const EvaluationFrame& frame,
                                                         double rootTime, double delta, float speed, int32_t state,
                                                         bool& changed)
{
    // The flags are read and written once around the steps (the state step alone reads them
    // from the playable).
    uint32_t f = playable->flags;
    if (state == kPlayStatePlaying)
        f = playable->StepTimeFlags(delta * double(speed), f);
    if (state != playable->lastNotifiedPlayState || (kManual && (f & kPlayableGraphStartDelivered) == 0))
    {
        playable->flags = f;
        EvaluationFrame stepFrame = frame;
        stepFrame.time = rootTime;
        stepFrame.effectiveWeight = stepFrame.weight = 1.0f;
        stepFrame.effectiveSpeed = speed;
        stepFrame.effectivePlayState = state;
        RunPlayableStateStep(*playable, stepFrame);
        f = playable->flags;
    }
    if ((f & kPlayableConnectionsChanged) != 0)
    {
        changed = true;
        f &= ~uint32_t(kPlayableConnectionsChanged);
    }
    playable->flags = f;
}

// The same step, with steady frames inline: playing and told so, (manual passes) started, no
// set time to honour and no connection change to report leave the time movement alone.
template <bool kManual>
__attribute__((always_inline)) inline void PrepareFlattenedStep(Playable* playable, const EvaluationFrame& frame,
                                                               double rootTime, double delta, float speed,
                                                               int32_t state, bool& changed)
{
    const uint32_t f = playable->flags;
    const uint32_t started = kManual ? uint32_t(kPlayableGraphStartDelivered) : 0u;
    if (state == kPlayStatePlaying && playable->lastNotifiedPlayState == kPlayStatePlaying &&
        (f & (kPlayableTimeWasSet | kPlayableConnectionsChanged | started)) == started)
        playable->flags = playable->MoveTimeFlags(delta * double(speed), f);
    else
        PrepareFlattenedStepInFull<kManual>(playable, frame, rootTime, delta, speed, state, changed);
}

// The entries after the root. Playables are separate heap objects: large trees load them ahead
// (kPrefetch); small ones sit in cache and skip the per-entry test.
template <bool kPrefetch, bool kManual>
void PrepareFlattenedEntries(PlayableOutput::PrepareEntry* entries, size_t count, const EvaluationFrame& frame,
                             double rootTime, double delta, float rootSpeed, int32_t rootState, bool& changed)
{
    const uint64_t frameId = frame.frameId;
    PlayableOutput::PrepareEntry* const end = entries + count;
    // The entry just stepped keeps its speed and play state in registers: in a chain each entry's
    // parent is the one before it, and reading its speed back from memory would add a
    // store-to-load delay to every link of the chain. An entry whose parent is the one before it
    // comes right after its parent's step (a skipped parent skips its whole subtree).
    float lastSpeed = rootSpeed;
    int32_t lastState = rootState;
    for (PlayableOutput::PrepareEntry* entry = entries + 1; entry < end;)
    {
        Playable* playable = entry->playable;
        if (kPrefetch && entry + 4 < end)
            __builtin_prefetch(entry[4].playable);
        if (playable->lastFrameId == frameId)
        {
            entry = entries + entry->end;
            continue;
        }
        playable->lastFrameId = frameId;
        const PlayableOutput::PrepareEntry* parent = entry->parentEntry;
        float parentSpeed = lastSpeed;
        int32_t parentState = lastState;
        if (parent + 1 != entry)
        {
            parentSpeed = parent->effectiveSpeed;
            parentState = parent->effectivePlayState;
        }
        const float speed = float(double(parentSpeed) * playable->speed);
        entry->effectiveSpeed = speed;
        lastSpeed = speed;
        // Each branch steps with its state as a constant, which the inline step folds.
        if (parentState == kPlayStatePlaying && playable->playState == kPlayStatePlaying)
        {
            entry->effectivePlayState = lastState = kPlayStatePlaying;
            PrepareFlattenedStep<kManual>(playable, frame, rootTime, delta, speed, kPlayStatePlaying, changed);
        }
        else
        {
            entry->effectivePlayState = lastState = kPlayStatePaused;
            PrepareFlattenedStep<kManual>(playable, frame, rootTime, delta, speed, kPlayStatePaused, changed);
        }
        ++entry;
    }
}

// The prepare walk of a frame or manual pass over a flattened tree of plain playables: the same
// steps in the same order as PrepareVisit, the effective speed and play state taken from the
// parent's entry instead of handed down calls. A plain playable's steps read no weight, so none
// is carried. `frame` is the pass's frame; the root's effective speed and play state come apart
// (no per-output copy of the frame in steady passes).
template <bool kManual>
bool PrepareFlattenedPass(PlayableOutput& output, const EvaluationFrame& frame, double rootTime, float rootSpeed,
                          int32_t rootState, double delta)
{
    PlayableOutput::PrepareEntry* entries = output.prepareEntries.data();
    const size_t count = output.prepareEntries.size();
    bool changed = false;
    if (count == 0)
        return false;
    Playable* root = entries[0].playable;
    // A root reached through another output in this pass was walked with everything below it.
    if (root->lastFrameId == frame.frameId)
        return false;
    root->lastFrameId = frame.frameId;
    entries[0].effectiveSpeed = rootSpeed;
    entries[0].effectivePlayState = rootState;
    PrepareFlattenedStep<kManual>(root, frame, rootTime, delta, rootSpeed, rootState, changed);
    if (count > 32)
        PrepareFlattenedEntries<true, kManual>(entries, count, frame, rootTime, delta, rootSpeed, rootState, changed);
    else
        PrepareFlattenedEntries<false, kManual>(entries, count, frame, rootTime, delta, rootSpeed, rootState, changed);
    return changed;
}

bool PrepareFlattened(PlayableOutput& output, const EvaluationFrame& frame, double rootTime, float rootSpeed,
                      int32_t rootState, double delta)
{
    if (frame.kind == kEvaluateManual)
        return PrepareFlattenedPass<true>(output, frame, rootTime, rootSpeed, rootState, delta);
    return PrepareFlattenedPass<false>(output, frame, rootTime, rootSpeed, rootState, delta);
}

// The weight the general walk hands entry `index`'s step, read when the general walk reads it.
inline void ReadPrepareWeight(const PlayableOutput::PrepareEntry* entries, PlayableOutput::PrepareLink* links,
                              size_t index)
{
    const float weight = *links[index].weightSource;
    links[index].weight = weight;
    links[index].effectiveWeight = links[size_t(entries[index].parent)].effectiveWeight * weight;
}

// Goes on as the general walk from entry `index`, whose step has just moved the graph's topology
// version: the playable's own inputs as they are now (unless the general walk, having found it
// without inputs before its step, steps it alone), then the rest of each ancestor's inputs from
// the one the general walk had already read before walking down.
bool ResumeGeneralWalk(PrepareWalk& walk, EvaluationFrame& frame, PlayableOutput& output, size_t index)
{
    const PlayableOutput::PrepareEntry* entries = output.prepareEntries.data();
    const PlayableOutput::PrepareLink* links = output.prepareLinks.data();
    bool changed = false;
    const uint8_t own = links[index].flags;
    if (index == 0 || (own & PlayableOutput::kPrepareLinkHasNext) == 0 ||
        (own & PlayableOutput::kPrepareLinkInputsEmpty) == 0)
        changed = WalkInputsFrom(walk, frame, entries[index].playable, frame.effectiveWeight, frame.effectiveSpeed,
                                 frame.effectivePlayState, nullptr, 0);
    for (size_t cur = index; cur != 0;)
    {
        const size_t parent = size_t(entries[cur].parent);
        if ((links[cur].flags & PlayableOutput::kPrepareLinkHasNext) != 0)
        {
            const size_t sibling = size_t(entries[cur].end);
            Playable* next = entries[sibling].playable;
            const float speed = entries[parent].effectiveSpeed;
            const int32_t state = entries[parent].effectivePlayState;
            frame.weight = links[sibling].weight;
            frame.effectiveWeight = links[sibling].effectiveWeight;
            frame.effectiveSpeed = float(double(speed) * next->speed);
            frame.effectivePlayState = state == kPlayStatePlaying && next->playState == kPlayStatePlaying ? 1 : 0;
            if (WalkInputsFrom(walk, frame, entries[parent].playable, links[parent].effectiveWeight, speed, state, next,
                               size_t(links[sibling].slot) + 1))
                changed = true;
        }
        cur = parent;
    }
    return changed;
}

// The prepare walk over a flattened tree that holds subclasses: the general walk's own step per
// entry, in the same order, with the same frame fields, each read when the general walk reads
// it. A subclass's step that moved the topology version hands the rest of the pass to the
// general walk. `frame` is the root's frame as PreparePass sets it.
__attribute__((noinline)) bool PrepareFlattenedMixed(PlayableOutput& output, PrepareWalk& walk, EvaluationFrame& frame)
{
    PlayableOutput::PrepareEntry* entries = output.prepareEntries.data();
    PlayableOutput::PrepareLink* links = output.prepareLinks.data();
    const size_t count = output.prepareEntries.size();
    const uint32_t version = output.prepareVersion;
    const PlayableGraph* graph = output.graph;
    bool changed = false;
    if (count == 0)
        return false;
    links[0].weight = links[0].effectiveWeight = frame.effectiveWeight;
    entries[0].effectiveSpeed = frame.effectiveSpeed;
    entries[0].effectivePlayState = frame.effectivePlayState;
    if (!PrepareStep(walk, frame, entries[0].playable, true, changed))
        return changed;
    if ((links[0].flags & PlayableOutput::kPrepareLinkSubclass) != 0 && graph->topologyVersion != version)
        return ResumeGeneralWalk(walk, frame, output, 0) || changed;
    if (count > 1)
        ReadPrepareWeight(entries, links, 1);
    for (size_t i = 1; i < count;)
    {
        PlayableOutput::PrepareEntry& entry = entries[i];
        const PlayableOutput::PrepareLink& link = links[i];
        Playable* playable = entry.playable;
        // The general walk reads the parent's next input before walking this one.
        if ((link.flags & PlayableOutput::kPrepareLinkHasNext) != 0)
            ReadPrepareWeight(entries, links, size_t(entry.end));
        const PlayableOutput::PrepareEntry& parent = *entry.parentEntry;
        frame.weight = link.weight;
        frame.effectiveWeight = link.effectiveWeight;
        frame.effectiveSpeed = float(double(parent.effectiveSpeed) * playable->speed);
        frame.effectivePlayState =
            parent.effectivePlayState == kPlayStatePlaying && playable->playState == kPlayStatePlaying ? 1 : 0;
        entry.effectiveSpeed = frame.effectiveSpeed;
        entry.effectivePlayState = frame.effectivePlayState;
        if (!PrepareStepInline(walk, frame, playable, false, changed))
        {
            // A refused worker thread: the general walk steps nothing more.
            if (!walk.allThreadable)
                return changed;
            // Reached through another output in this pass, with everything below it.
            i = size_t(entry.end);
            continue;
        }
        if ((link.flags & PlayableOutput::kPrepareLinkSubclass) != 0 && graph->topologyVersion != version)
            return ResumeGeneralWalk(walk, frame, output, i) || changed;
        // Its first input is read once its own step is over.
        if (size_t(entry.end) > i + 1)
            ReadPrepareWeight(entries, links, i + 1);
        ++i;
    }
    return changed;
}

void SelectClock(const DirectorTimeRecord& times, int32_t mode, double& delta, uint64_t& clockData)
{
    switch (mode)
    {
        case kDirectorUpdateModeDSPClock: delta = times.audioClockDelta; break;
        case kDirectorUpdateModeGameTime: delta = times.gameDelta; break;
        case kDirectorUpdateModeUnscaledGameTime: delta = times.unscaledDelta; break;
        default: delta = 0; break;
    }
    clockData = mode == kDirectorUpdateModeDSPClock ? times.smoothedClock : times.expectedClock;
}
} // namespace

// ---- lists -----------------------------------------------------------------------------------

void GraphList::Append(PlayableGraph* graph)
{
    graph->listPrev = last;
    graph->listNext = nullptr;
    if (last != nullptr)
        last->listNext = graph;
    else
        first = graph;
    last = graph;
    graph->list = this;
    ++count;
}

void GraphList::Remove(PlayableGraph* graph)
{
    if (graph->list != this)
        return;
    if (graph->listPrev != nullptr)
        graph->listPrev->listNext = graph->listNext;
    else
        first = graph->listNext;
    if (graph->listNext != nullptr)
        graph->listNext->listPrev = graph->listPrev;
    else
        last = graph->listPrev;
    graph->listPrev = graph->listNext = nullptr;
    graph->list = nullptr;
    --count;
}

// ---- life cycle ------------------------------------------------------------------------------

DirectorManager::DirectorManager() : m_DeferredEvaluations(kMemDirector)
{
    for (int32_t k = 0; k < kDirectorUpdatePhaseCount; ++k)
    {
        m_ThreadedGraphs[k].set_memory_label(kMemDirector);
        m_MainThreadGraphs[k].set_memory_label(kMemDirector);
        m_PhaseCallbacks[k].set_memory_label(kMemDirector);
    }
    m_CallbackScratch.set_memory_label(kMemDirector);
    m_CollectScratch.set_memory_label(kMemDirector);
    m_DeferredEvaluations.reserve(10);
    m_DestroyedGraphs.set_memory_label(kMemDirector);
    m_CallbackCache = QUARN_NEW(ScriptCallbackCache, kMemDirector)();
    m_ManualScratch = QUARN_NEW(ManualScratch, kMemDirector)();
    for (int32_t k = 0; k < kDirectorUpdatePhaseCount; ++k)
        m_ManualScratch->perPhase[k].set_memory_label(kMemDirector);
    m_EmptyCallbacks = ScriptCallbackSet{};
    m_CommandQueue = CreateAtomicStack();
    CreateHandleNodePools();

    s_DirectorManager = this;
    for (int i = 0; i < 10; ++i)
        PlayerLoopCallbacks[kDirectorPlayerLoopSlots[i]] = kDirectorSlotFunctions[i];
    EngineCallbacks::Get()[kEventWillDestroyAllObjects].Register(&ClearScriptCallbackCacheEvent);
    EngineCallbacks::Get()[kEventDidDestroyAllObjects].Register(&ClearScriptCallbackCacheEvent);
    EngineCallbacks::Get()[kAudioConfigurationChangedCallbacks].Register(&ResetAudioClocksEvent);
    // Rebuilt class caches mean the cached methods may belong to classes that went away.
    RegisterScriptingClassCache(&ClearScriptCallbackCacheEvent, &ScriptClassesCleanedUp);
    GetPlayerServiceHooks().setPlayableGraphsPaused = &SetPlayableGraphsPausedHook;
}

DirectorManager::~DirectorManager()
{
    ProcessCommands();
    DestroyAllGraphs();
    // Commands that arrived while destroying go with their graphs.
    for (AtomicNode* link = m_CommandQueue->PopAll(); link != nullptr;)
    {
        AtomicNode* next = link->Next();
        QUARN_FREE(kMemTempJobAlloc, link);
        link = next;
    }

    GetPlayerServiceHooks().setPlayableGraphsPaused = nullptr;
    EngineCallbacks::Get()[kEventWillDestroyAllObjects].Unregister(&ClearScriptCallbackCacheEvent);
    EngineCallbacks::Get()[kEventDidDestroyAllObjects].Unregister(&ClearScriptCallbackCacheEvent);
    EngineCallbacks::Get()[kAudioConfigurationChangedCallbacks].Unregister(&ResetAudioClocksEvent);
    for (int i = 0; i < 10; ++i)
        if (PlayerLoopCallbacks[kDirectorPlayerLoopSlots[i]] == kDirectorSlotFunctions[i])
            PlayerLoopCallbacks[kDirectorPlayerLoopSlots[i]] = nullptr;
    if (s_DirectorManager == this)
        s_DirectorManager = nullptr;

    DestroyPlayableConnectionPools();
    DestroyAtomicStack(m_CommandQueue);
    m_CommandQueue = nullptr;
    DestroyHandleNodePools();
    QUARN_DELETE(m_ManualScratch, kMemDirector);
    QUARN_DELETE(m_CallbackCache, kMemDirector);
}

DirectorManager* GetDirectorManagerPtr()
{
    return s_DirectorManager;
}

DirectorManager& GetDirectorManager()
{
    return *s_DirectorManager;
}

void CreateDirectorManager()
{
    if (s_DirectorManager == nullptr)
        QUARN_NEW_ALIGNED(DirectorManager, kMemDirector, 16)();
}

void DestroyDirectorManager()
{
    DirectorManager* manager = s_DirectorManager;
    if (manager != nullptr)
        QUARN_DELETE(manager, kMemDirector);
}

namespace
{
void DirectorModuleInitialize() { CreateDirectorManager(); }
void DirectorModuleCleanup() { DestroyDirectorManager(); }
void DirectorModuleInitializeLate() {}
} // namespace

void RegisterDirectorModule(ModuleCallbacks& callbacks)
{
    callbacks.initializeLate.Register(&DirectorModuleInitializeLate);
    callbacks.initialize.Register(&DirectorModuleInitialize);
    callbacks.cleanup.Register(&DirectorModuleCleanup);
}

void DirectorManager::DestroyAllGraphs()
{
    while (m_PlayingGraphs.first != nullptr)
        DestroyGraphNow(m_PlayingGraphs.first);
    while (m_IdleGraphs.first != nullptr)
        DestroyGraphNow(m_IdleGraphs.first);
    // Within a processing (a callback's call) the processing's end frees them: its chain may still
    // name them.
    if (!m_ProcessingCommands)
        ReleaseDestroyedGraphs();
    RebuildPhaseLists();
}

// ---- commands --------------------------------------------------------------------------------

void DirectorManager::QueueGraphCommand(PlayableGraph* graph, int32_t command)
{
    void* memory = QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(GraphCommand), 16);
    GraphCommand* record = new (memory) GraphCommand();
    record->link._next = nullptr;
    record->graph = graph;
    record->command = command;
    m_CommandQueue->Push(&record->link);
}

void DirectorManager::ProcessCommands()
{
    if (m_ProcessingCommands)
        return;
    m_ProcessingCommands = true;
    bool changed = false;
    for (int pass = 0; pass < 10; ++pass)
    {
        AtomicNode* chain = m_CommandQueue->PopAll();
        if (chain == nullptr)
            break;
        // The stack hands the newest first: reverse to run them in queue order.
        AtomicNode* ordered = nullptr;
        while (chain != nullptr)
        {
            AtomicNode* next = chain->Next();
            chain->SetNext(ordered);
            ordered = chain;
            chain = next;
        }
        while (ordered != nullptr)
        {
            ++m_CommandVisits;
            AtomicNode* next = ordered->Next();
            GraphCommand* record = reinterpret_cast<GraphCommand*>(ordered);
            PlayableGraph* graph = record->graph;
            const int32_t command = record->command;
            record->~GraphCommand();
            QUARN_FREE(kMemTempJobAlloc, record);
            // A graph destroyed earlier in this processing is still allocated: its later commands
            // are dropped here.
            if ((graph->flags & kGraphDestroyed) == 0)
                ProcessCommand(graph, command, changed);
            ordered = next;
        }
    }
    ReleaseDestroyedGraphs();
    if (changed)
        RebuildPhaseLists();
    m_ProcessingCommands = false;
}

void DirectorManager::ProcessCommand(PlayableGraph* graph, int32_t command, bool& changed)
{
    ++graph->frameId;
    const uint64_t clock = m_UpdateTimes.expectedClock;
    const int32_t rate = int32_t(m_UpdateTimes.sampleRate);
    switch (command)
    {
        case kGraphCommandPlay:
            if (graph->list != nullptr)
                graph->list->Remove(graph);
            PreparePass(*graph, kEvaluateGraphStart, 0.0, clock, rate, false);
            m_PlayingGraphs.Append(graph);
            changed = true;
            break;
        case kGraphCommandStop:
            if (graph->list != nullptr)
                graph->list->Remove(graph);
            PreparePass(*graph, kEvaluateGraphStop, 0.0, clock, rate, false);
            m_IdleGraphs.Append(graph);
            changed = true;
            break;
        case kGraphCommandDestroy:
            DestroyGraphNow(graph);
            changed = true;
            break;
        case kGraphCommandRecomputeThreading:
        {
            const uint8_t before = graph->flags & kGraphThreadable;
            graph->flags |= kGraphThreadable;
            if (!graph->ComputeThreadable())
                graph->flags &= ~kGraphThreadable;
            if ((graph->flags & kGraphThreadable) != before)
                changed = true;
            break;
        }
        case kGraphCommandDisableThreading:
            graph->flags &= ~kGraphThreadable;
            changed = true;
            break;
        default:
            break;
    }
}

void DirectorManager::DestroyGraphNow(PlayableGraph* graph)
{
    if (graph->list != nullptr)
        graph->list->Remove(graph);
    // Callbacks of the passes below must not queue further commands for this graph.
    graph->flags &= ~uint8_t(kGraphPlaying | kGraphThreadable);
    PreparePass(*graph, kEvaluateGraphDestruction, 0.0, m_UpdateTimes.expectedClock, int32_t(m_UpdateTimes.sampleRate),
                false);
    for (Playable* p = graph->firstPlayable; p != nullptr; p = p->listNext)
        if (!p->IsDestroyed())
            graph->DestroyPlayable(p->GetHandle());
    graph->ProcessPendingDestroys();
    graph->DestroyOutputs();
    if (graph->handleNode != nullptr)
    {
        ReleaseHandleNode(kGraphHandleNodes, graph->handleNode);
        graph->handleNode = nullptr;
    }
    // Its phase entries and the commands queued for it after its destroy command (a worker walk's
    // demotion, a callback's stop) would reach freed memory: they go in the next sweep.
    graph->flags |= kGraphDestroyed;
    m_DestroyedGraphs.push_back(graph);
}

void DirectorManager::DropPhaseEntriesOfDestroyedGraphs()
{
    for (int32_t k = 0; k < kDirectorUpdatePhaseCount; ++k)
        for (dynamic_array<DirectorPhaseGraph>* list : {&m_ThreadedGraphs[k], &m_MainThreadGraphs[k]})
        {
            size_t kept = 0;
            for (size_t i = 0; i < list->size(); ++i)
            {
                ++m_CommandVisits;
                if (((*list)[i].graph->flags & kGraphDestroyed) == 0)
                    (*list)[kept++] = (*list)[i];
            }
            list->resize_uninitialized(kept);
        }
}

void DirectorManager::ReleaseDestroyedGraphs()
{
    if (m_DestroyedGraphs.empty())
        return;
    DropPhaseEntriesOfDestroyedGraphs();
    // The others go back in their order (a push from another thread in between would then come
    // after them); the stack holds the newest first and the kept chain keeps that order.
    if (AtomicNode* queued = m_CommandQueue->PopAll())
    {
        AtomicNode* kept = nullptr;
        AtomicNode* keptLast = nullptr;
        while (queued != nullptr)
        {
            ++m_CommandVisits;
            AtomicNode* next = queued->Next();
            GraphCommand* record = reinterpret_cast<GraphCommand*>(queued);
            if ((record->graph->flags & kGraphDestroyed) != 0)
            {
                record->~GraphCommand();
                QUARN_FREE(kMemTempJobAlloc, record);
            }
            else
            {
                queued->SetNext(nullptr);
                if (keptLast != nullptr)
                    keptLast->SetNext(queued);
                else
                    kept = queued;
                keptLast = queued;
            }
            queued = next;
        }
        if (kept != nullptr)
            m_CommandQueue->PushAll(kept, keptLast);
    }
    for (size_t i = 0; i < m_DestroyedGraphs.size(); ++i)
        QUARN_DELETE(m_DestroyedGraphs[i], kMemDirector);
    m_DestroyedGraphs.resize_uninitialized(0);
}

void DirectorManager::RebuildPhaseLists()
{
    for (int32_t k = 0; k < kDirectorUpdatePhaseCount; ++k)
    {
        m_ThreadedGraphs[k].resize_uninitialized(0);
        m_MainThreadGraphs[k].resize_uninitialized(0);
        m_PhaseCallbacks[k].clear();
    }
    for (PlayableGraph* graph = m_PlayingGraphs.first; graph != nullptr; graph = graph->listNext)
    {
        const int32_t phase = graph->updatePhase;
        DirectorPhaseGraph entry;
        entry.graph = graph;
        if ((graph->flags & kGraphThreadable) != 0)
            m_ThreadedGraphs[phase].push_back(entry);
        else
            m_MainThreadGraphs[phase].push_back(entry);
        for (PlayableOutput* output = graph->firstOutput; output != nullptr; output = output->listNext)
        {
            m_CollectScratch.resize_uninitialized(0);
            output->CollectPhaseCallbacks(m_CollectScratch);
            for (size_t c = 0; c < m_CollectScratch.size(); ++c)
            {
                const PlayableOutputPhaseCallback request = m_CollectScratch[c];
                if (request.callback == nullptr || request.phase < 0 || request.phase >= kDirectorUpdatePhaseCount)
                    continue;
                dynamic_array<DirectorPhaseCallback>& list = m_PhaseCallbacks[request.phase];
                DirectorPhaseCallback* target = nullptr;
                for (size_t e = 0; e < list.size() && target == nullptr; ++e)
                    if (list[e].callback == request.callback)
                        target = &list[e];
                if (target == nullptr)
                {
                    list.push_back(DirectorPhaseCallback());
                    target = &list.back();
                    target->callback = request.callback;
                    target->outputs.set_memory_label(kMemDirector);
                }
                target->outputs.push_back(output);
            }
        }
    }
}

// ---- frame places ------------------------------------------------------------------------------

void DirectorManager::FillTimes(DirectorTimeRecord& record, bool fixed)
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
    {
        record.timeScale = record.gameDelta = record.unscaledDelta = 0;
        return;
    }
    record.timeScale = time->GetTimeScale();
    record.gameDelta = fixed ? time->GetFixedDeltaTime() : time->GetDeltaTime();
    record.unscaledDelta = time->GetUnscaledDeltaTime();
}

void DirectorManager::PrepareFrame()
{
    if (!m_DestroyedGraphs.empty())
        DropPhaseEntriesOfDestroyedGraphs();
    RefillPlayableConnectionPools();
    FillTimes(m_UpdateTimes, false);
    UpdateAudioClock(m_UpdateTimes);
    for (int32_t k = 2; k < kDirectorUpdatePhaseCount; ++k)
    {
        for (size_t i = 0; i < m_ThreadedGraphs[k].size(); ++i)
            ++m_ThreadedGraphs[k][i].graph->frameId;
        for (size_t i = 0; i < m_MainThreadGraphs[k].size(); ++i)
            ++m_MainThreadGraphs[k][i].graph->frameId;
    }
}

void DirectorManager::PrepareFixedFrame()
{
    if (!m_DestroyedGraphs.empty())
        DropPhaseEntriesOfDestroyedGraphs();
    FillTimes(m_FixedTimes, true);
    for (int32_t k = 0; k < 2; ++k)
    {
        for (size_t i = 0; i < m_ThreadedGraphs[k].size(); ++i)
            ++m_ThreadedGraphs[k][i].graph->frameId;
        for (size_t i = 0; i < m_MainThreadGraphs[k].size(); ++i)
            ++m_MainThreadGraphs[k][i].graph->frameId;
    }
}

void DirectorManager::UpdatePhase(int32_t phase)
{
    if (!IsWorldPlayingThisFrame())
        return;
    ProcessCommands();
    EvaluatePhase(phase);
}

void DirectorManager::LateUpdate()
{
    UpdatePhase(5);
    for (PlayableGraph* graph = m_PlayingGraphs.first; graph != nullptr; graph = graph->listNext)
        graph->ProcessPendingDestroys();
    ProcessCommands();
}

void DirectorManager::RenderUpdate()
{
    if (!IsWorldPlayingThisFrame() || !IsPlayerRenderingEnabled())
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !device->IsValidState())
        return;
    UpdatePhase(6);
}

void DirectorManager::ProcessDeferredEvaluations()
{
    if (!m_DeferredEvaluations.empty())
    {
        // Taken first: an evaluation may ask for another one.
        dynamic_array<PlayableGraphHandle> pending(kMemDirector);
        pending.swap(m_DeferredEvaluations);
        for (size_t i = 0; i < pending.size(); ++i)
        {
            PlayableGraph* graph = HandleTarget<PlayableGraph>(pending[i]);
            if (graph != nullptr && (graph->flags & kGraphDeferredEvaluation) != 0)
                EvaluateManually(*graph, 0.0);
        }
        // Keep the list's memory when nothing new was asked for meanwhile.
        if (m_DeferredEvaluations.empty())
        {
            pending.resize_uninitialized(0);
            m_DeferredEvaluations.swap(pending);
        }
    }
    ProcessCommands();
}

void DirectorManager::RunThreadedGraph(void* userData, uint32_t index)
{
    const DirectorPhaseGraph* entries = static_cast<const DirectorPhaseGraph*>(userData);
    s_DirectorManager->EvaluateEntry(entries[index], true);
}

void DirectorManager::EvaluateEntry(const DirectorPhaseGraph& entry, bool onWorkerThread)
{
    double delta;
    uint64_t clockData;
    SelectClock(entry.times, entry.graph->timeUpdateMode, delta, clockData);
    PreparePass(*entry.graph, kEvaluateFrameUpdate, delta, clockData, int32_t(entry.times.sampleRate), onWorkerThread);
}

void DirectorManager::EvaluatePhase(int32_t phase)
{
    if (phase < 0 || phase >= kDirectorUpdatePhaseCount)
        return;
    // A callback of a processing may evaluate before the processing's end drops what it destroyed.
    if (!m_DestroyedGraphs.empty())
        DropPhaseEntriesOfDestroyedGraphs();
    const DirectorTimeRecord& times = phase <= 1 ? m_FixedTimes : m_UpdateTimes;
    dynamic_array<DirectorPhaseGraph>& threaded = m_ThreadedGraphs[phase];
    dynamic_array<DirectorPhaseGraph>& mainThread = m_MainThreadGraphs[phase];
    if (!threaded.empty())
    {
        for (size_t i = 0; i < threaded.size(); ++i)
            threaded[i].times = times;
        // A graph's evaluation is one to two microseconds: as with the Animator steps, a helper
        // is worth it from about a hundred graphs.
        const uint32_t kMinGraphsPerJob = 128;
        RunJobForEach(&DirectorManager::RunThreadedGraph, threaded.data(), uint32_t(threaded.size()),
                      kMinGraphsPerJob);
    }
    for (size_t i = 0; i < mainThread.size(); ++i)
    {
        mainThread[i].times = times;
        EvaluateEntry(mainThread[i], false);
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        dynamic_array<DirectorPhaseGraph>& entries = pass == 0 ? threaded : mainThread;
        for (size_t i = 0; i < entries.size(); ++i)
            for (PlayableOutput* output = entries[i].graph->firstOutput; output != nullptr; output = output->listNext)
                if (output->needsPostEvaluate != 0)
                {
                    output->PostEvaluate();
                    output->needsPostEvaluate = 0;
                }
    }
    // A copy (reusing the scratch's arrays): a callback may evaluate other graphs meanwhile.
    dynamic_array<DirectorPhaseCallback> nested(kMemDirector);
    dynamic_array<DirectorPhaseCallback>& callbacks = m_PhaseDepth == 0 ? m_CallbackScratch : nested;
    const dynamic_array<DirectorPhaseCallback>& source = m_PhaseCallbacks[phase];
    const size_t count = source.size();
    while (callbacks.size() < count)
    {
        callbacks.push_back(DirectorPhaseCallback());
        callbacks.back().outputs.set_memory_label(kMemDirector);
    }
    for (size_t i = 0; i < count; ++i)
    {
        callbacks[i].callback = source[i].callback;
        callbacks[i].outputs.assign(source[i].outputs.begin(), source[i].outputs.end());
    }
    ++m_PhaseDepth;
    for (size_t i = 0; i < count; ++i)
        callbacks[i].callback(callbacks[i].outputs);
    --m_PhaseDepth;
}

// ---- passes ----------------------------------------------------------------------------------

void DirectorManager::PreparePass(PlayableGraph& graph, int32_t kind, double delta, uint64_t clockData,
                                  int32_t clockRate, bool onWorkerThread)
{
    EvaluationFrame frame;
    frame.frameId = graph.frameId;
    frame.delta = delta;
    frame.clockData = clockData;
    frame.clockRate = clockRate;
    frame.kind = kind;
    frame.onWorkerThread = onWorkerThread ? 1 : 0;
    frame.effectivePlayState = kind == kEvaluateGraphStop || kind == kEvaluateGraphDestruction ? 0 : 1;
    graph.lastDeltaTime = delta;
    if (graph.firstOutput == nullptr)
        WriteLogEntry("PlayableGraph being evaluated with no outputs. Playables will not be updated", 0, __FILE__,
                      __LINE__, kLogModeWarning, 0);
    const uint64_t stamp = NextPlayableVisitStamp();
    for (PlayableOutput* output = graph.firstOutput; output != nullptr; output = output->listNext)
    {
        output->PrepareEvaluate(frame);
        const bool flattenable = kind == kEvaluateFrameUpdate || kind == kEvaluateManual;
        Playable* source = output->prepareSource;
        bool flattened;
        // Steady passes: a usable flattened walk built for this version and this source handle.
        if (output->prepareState == PlayableOutput::kPrepareCacheUsable &&
            output->prepareVersion == graph.topologyVersion && output->source == output->prepareSourceHandle &&
            output->graph == &graph)
        {
            flattened = flattenable;
            output->prepareUsedSinceBuild = flattenable ? 1 : output->prepareUsedSinceBuild;
        }
        else
        {
            source = output->GetSourcePlayable();
            if (source == nullptr)
                continue;
            flattened = flattenable && UsePrepareEntries(*output, source);
        }
        const double rootTime = source->time;
        const int32_t rootState =
            frame.effectivePlayState == kPlayStatePlaying ? source->playState : frame.effectivePlayState;
        const float rootSpeed = float(source->speed);
        // A flattened tree of plain playables meets none that could refuse a worker thread.
        if (flattened && output->prepareMixed == 0)
        {
            if (PrepareFlattened(*output, frame, rootTime, rootSpeed, rootState, delta))
                output->needsPostEvaluate = 1;
            continue;
        }
        EvaluationFrame walkFrame = frame;
        walkFrame.time = rootTime;
        walkFrame.effectivePlayState = rootState;
        walkFrame.effectiveSpeed = rootSpeed;
        walkFrame.effectiveWeight = walkFrame.weight = 1.0f;
        PrepareWalk walk{true, kind, delta, stamp, 0, false};
        const bool changed = flattened ? PrepareFlattenedMixed(*output, walk, walkFrame)
                                       : PrepareVisit(walk, walkFrame, source, true);
        if (!walk.allThreadable && onWorkerThread)
            graph.DisableThreadedEvaluation();
        if (changed)
            output->needsPostEvaluate = 1;
    }
}

void DirectorManager::EvaluateManually(PlayableGraph& graph, double delta)
{
    // A callback of this graph's evaluation asking for it again would re-enter without end.
    if ((graph.flags & kGraphManualEvaluating) != 0)
    {
        WriteLogEntry("PlayableGraph.Evaluate called while the graph is being evaluated; ignored", 0, __FILE__,
                      __LINE__, kLogModeError, 0);
        return;
    }
    graph.flags |= kGraphManualEvaluating;
    ++graph.frameId;
    double ignored;
    uint64_t clockData;
    SelectClock(m_UpdateTimes, graph.timeUpdateMode, ignored, clockData);
    PreparePass(graph, kEvaluateManual, delta, clockData, int32_t(m_UpdateTimes.sampleRate), false);

    // Nested evaluations (from a callback) take their own scratch.
    ManualScratch* nested = nullptr;
    ManualScratch* scratch = m_ManualScratch;
    if (m_ManualDepth > 0)
    {
        nested = QUARN_NEW(ManualScratch, kMemDirector)();
        scratch = nested;
    }
    ++m_ManualDepth;
    // The per-phase lists are empty here: each is emptied once its phase has run below.
    // The phases that received a callback, so that outputs without any skip the batch loop.
    uint32_t usedPhases = 0;
    for (PlayableOutput* output = graph.firstOutput; output != nullptr; output = output->listNext)
    {
        scratch->collected.resize_uninitialized(0);
        output->CollectPhaseCallbacks(scratch->collected);
        for (size_t c = 0; c < scratch->collected.size(); ++c)
        {
            const PlayableOutputPhaseCallback request = scratch->collected[c];
            if (request.callback != nullptr && request.phase >= 0 && request.phase < kDirectorUpdatePhaseCount)
            {
                scratch->perPhase[request.phase].push_back(ManualScratch::Pending{request.callback, output, false});
                usedPhases |= 1u << request.phase;
            }
        }
    }
    for (int32_t k = 0; usedPhases >> k != 0; ++k)
    {
        dynamic_array<ManualScratch::Pending>& pending = scratch->perPhase[k];
        for (size_t i = 0; i < pending.size(); ++i)
        {
            if (pending[i].consumed)
                continue;
            scratch->outputs.resize_uninitialized(0);
            for (size_t j = i; j < pending.size(); ++j)
                if (!pending[j].consumed && pending[j].callback == pending[i].callback)
                {
                    scratch->outputs.push_back(pending[j].output);
                    pending[j].consumed = true;
                }
            pending[i].callback(scratch->outputs);
        }
        pending.resize_uninitialized(0);
    }
    --m_ManualDepth;
    if (nested != nullptr)
        QUARN_DELETE(nested, kMemDirector);
    graph.flags &= ~(kGraphDeferredEvaluation | kGraphManualEvaluating);
    graph.ProcessPendingDestroys();
}

void DirectorManager::RequestDeferredEvaluate(PlayableGraph& graph)
{
    if ((graph.flags & kGraphDeferredEvaluation) != 0)
        return;
    if (graph.IsPlaying() && IsWorldPlayingThisFrame())
        return;
    graph.flags |= kGraphDeferredEvaluation;
    m_DeferredEvaluations.push_back(graph.GetHandle());
}

void DirectorManager::OnPlayerPauseChanged(bool paused)
{
    for (PlayableGraph* graph = m_PlayingGraphs.first; graph != nullptr; graph = graph->listNext)
        for (Playable* p = graph->firstPlayable; p != nullptr; p = p->listNext)
            p->OnPlayerPauseChanged(paused);
}

// ---- audio clock -----------------------------------------------------------------------------

void DirectorManager::ResetAudioClocks()
{
    for (DirectorTimeRecord* record : {&m_UpdateTimes, &m_FixedTimes})
    {
        record->audioClockDelta = 0;
        record->smoothedClock = 0;
        record->smoothedClockFraction = 0;
        record->drift = 0;
        record->expectedClock = 0;
        record->expectedClockFraction = 0;
        record->sampleRate = 0;
        record->bufferLength = 0;
        record->lastDspClock = 0;
    }
}

void DirectorManager::UpdateAudioClock(DirectorTimeRecord& r)
{
    IAudio* audio = GetIAudio();
    if (audio == nullptr)
    {
        const float timeScale = r.timeScale, gameDelta = r.gameDelta, unscaledDelta = r.unscaledDelta;
        r = DirectorTimeRecord();
        r.timeScale = timeScale;
        r.gameDelta = gameDelta;
        r.unscaledDelta = unscaledDelta;
        return;
    }
    if (r.sampleRate == 0)
        r.sampleRate = uint32_t(audio->GetOutputSampleRate());
    if (r.bufferLength == 0)
        r.bufferLength = uint32_t(audio->GetDSPBufferSize());
    const uint64_t dsp = audio->GetDSPClock();
    if (r.lastDspClock == 0)
        r.lastDspClock = dsp;

    const double e = double(r.sampleRate) * double(r.unscaledDelta);
    AdvanceClock(r.expectedClock, r.expectedClockFraction, e);
    const int64_t offset = int64_t(dsp - r.expectedClock);
    if (uint64_t(offset < 0 ? -offset : offset) > 2ull * r.bufferLength)
    {
        r.expectedClock = dsp;
        r.expectedClockFraction = 0;
    }

    double base = e;
    if (r.smoothedClock == 0)
    {
        r.smoothedClock = dsp;
        r.smoothedClockFraction = 0;
        r.drift = 0;
        base = 0;
    }
    if (dsp != r.lastDspClock)
        r.drift = 0.5 * r.drift + 0.5 * double(int32_t(uint32_t(dsp - r.smoothedClock)));
    const double correction = std::fabs(r.drift) > double(r.bufferLength / 2) ? r.drift * double(r.unscaledDelta) * 0.5 : 0.0;
    double advance = base + correction;
    if (advance < 0)
        advance = 0;
    AdvanceClock(r.smoothedClock, r.smoothedClockFraction, advance);
    // An audio module that reports no sample rate gives no clock rather than an infinite delta.
    r.audioClockDelta = r.sampleRate != 0 ? float(advance / double(r.sampleRate)) : 0.0f;
    r.lastDspClock = dsp;
}

// ---- script callback cache -------------------------------------------------------------------

int16_t DirectorManager::ResolveScriptCallbacks(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return -1;
    ScriptCallbackCache::ClassMap& map = m_CallbackCache->map;
    ScriptCallbackCache::ClassMap::iterator found = map.find(klass);
    if (found != map.end())
        return found->second;

    ScriptingClassPtr behaviour = GetPlayableBehaviourClass();
    ScriptingClassPtr stop = nullptr;
    for (ScriptingClassPtr c = klass; c != nullptr; c = ScriptingClassGetParent(c))
    {
        if (behaviour != nullptr && c == behaviour)
        {
            stop = c;
            break;
        }
        if (ScriptingClassGetParent(c) == nullptr)
            stop = c;
    }

    ScriptingClassPtr canonical = klass;
    while (canonical != stop && ScriptingClassIsInflated(canonical) && ScriptingClassGetParent(canonical) != nullptr &&
           ScriptingClassGetParent(canonical) != stop)
        canonical = ScriptingClassGetParent(canonical);
    found = map.find(canonical);
    if (found != map.end())
        return found->second;

    ScriptCallbackSet set;
    bool any = false;
    for (int32_t i = 0; i < kScriptCallbackCount; ++i)
    {
        set.methods[i] = FindScriptingMethodUpTo(canonical, stop, kScriptCallbackNames[i], -1, 0);
        any = any || set.methods[i] != nullptr;
    }
    // Indices are 16-bit: a cache this large stops adding (such classes get no callbacks).
    const size_t position = m_CallbackCache->sets.size();
    if (!any || (position + 1) * 4 + 3 > 32767)
    {
        map[canonical] = -1;
        return -1;
    }
    m_CallbackCache->sets.push_back(set);
    const int16_t index = int16_t((position + 1) * 4 + m_CallbackGeneration);
    map[canonical] = index;
    return index;
}

const ScriptCallbackSet& DirectorManager::GetScriptCallbacks(int16_t index) const
{
    if (index <= 0 || (index & 3) != m_CallbackGeneration)
        return m_EmptyCallbacks;
    const int32_t position = index / 4 - 1;
    if (position < 0 || size_t(position) >= m_CallbackCache->sets.size())
        return m_EmptyCallbacks;
    return m_CallbackCache->sets[size_t(position)];
}

void DirectorManager::ClearScriptCallbackCache()
{
    m_CallbackCache->map.clear();
    m_CallbackCache->sets.clear();
    m_CallbackGeneration = uint8_t((m_CallbackGeneration + 1) & 3);
}
