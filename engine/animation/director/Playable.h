#pragma once
// The base of every node of a playable graph: connections with weights, local time, duration,
// speed, play state and wrap mode, an optional managed script instance, and the per-frame time
// step. Subclasses (animation, audio) override the virtual operations; the director manager's
// traversals drive them.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ScriptingGCHandle.h"
#include "engine/scripting/ScriptingTypes.h"

// A fresh stamp for one walk over a graph's inputs (see Playable::visitStamp).
uint64_t NextPlayableVisitStamp();

class Playable;
class PlayableGraph;
class AnimationClip;
class AnimatedPropertyEvaluator;

enum PlayableKind : int32_t
{
    kPlayableKindAnimation = 0,
    kPlayableKindAudio = 1,
    kPlayableKindAny = 3, // script playables: accepted by every output
};

enum PlayState : int32_t
{
    kPlayStatePaused = 0,
    kPlayStatePlaying = 1,
};

enum DirectorWrapMode : int32_t
{
    kDirectorWrapHold = 0,
    kDirectorWrapLoop = 1,
    kDirectorWrapNone = 2,
};

enum PlayableFlags : uint32_t
{
    kPlayableDestroyed = 0x1,
    kPlayableTimeWasSet = 0x2,
    kPlayablePropagateSetTime = 0x4,
    kPlayableGraphStartDelivered = 0x8,
    kPlayableGraphStopDelivered = 0x10,
    kPlayableDone = 0x20,
    kPlayableNoSeek = 0x40,
    kPlayableConnectionsChanged = 0x80,
    kPlayableLooped = 0x100,
    kPlayableReachedDurationHold = 0x200,
    // Animation walks look through the playable into its input of the same index.
    kPlayablePassThrough = 0x400,
};

// Bits of Playable::baseSteps.
enum PlayableBaseStep : uint8_t
{
    kPlayableBaseProcessTime = 0x1,
    kPlayableBasePrepareFrame = 0x2,
    kPlayableBaseWorkerCheck = 0x4, // CanRunOnWorkerThread
};

enum PlayableRestrictions : uint8_t
{
    kPlayableCannotChangeInputs = 0x1,
    kPlayableCannotSetWeights = 0x2,
};

// The pass kinds of an evaluation.
enum EvaluationKind : int32_t
{
    kEvaluateFrameUpdate = 0,
    kEvaluateGraphStart = 1,
    kEvaluateGraphStop = 2,
    kEvaluateManual = 3,
    kEvaluateGraphDestruction = 4,
};

// Built per evaluation pass and handed down the walk.
struct EvaluationFrame
{
    uint64_t frameId = 0;
    double delta = 0;
    double time = 0; // the root playable's time after its step
    uint64_t clockData = 0;
    int32_t clockRate = 0;
    ScriptingObjectPtr playerData = nullptr;
    float effectiveWeight = 1.0f;
    float weight = 1.0f;
    float effectiveSpeed = 1.0f;
    int32_t effectivePlayState = kPlayStatePlaying;
    int32_t kind = kEvaluateFrameUpdate;
    int32_t onWorkerThread = 0;
};

struct PlayableConnection
{
    float weight;
    Playable* playable;
};

// Pooled by size class c (room for 4 << c entries in each array when made).
struct alignas(16) PlayableConnections
{
    AtomicNode link;
    dynamic_array<PlayableConnection> inputs;
    dynamic_array<PlayableConnection> outputs;
    int32_t sizeClass;
};

const int32_t kConnectionSizeClassCount = 5;

// The five pools (lock-free; any thread). An empty pool allocates at once and records that it
// ran out; the manager's refill at the start of each frame grows the empty pools.
PlayableConnections* AcquirePlayableConnections(int32_t sizeClass);
void ReleasePlayableConnections(PlayableConnections* record);
void RefillPlayableConnectionPools();
void DestroyPlayableConnectionPools();
struct PlayableConnectionPoolStats
{
    int32_t created;
    int32_t inUse;
    bool empty;
};
PlayableConnectionPoolStats GetPlayableConnectionPoolStats(int32_t sizeClass);
bool PlayableConnectionPoolsRanOut();

// What the animation module lends the playables for animated script fields. Null entries: the
// module is absent, and playables keep no evaluator.
struct PlayableAnimationHooks
{
    AnimatedPropertyEvaluator* (*createEvaluator)(AnimationClip* clip, ScriptingObjectPtr instance) = nullptr;
    void (*evaluate)(AnimatedPropertyEvaluator* evaluator, ScriptingObjectPtr instance, float time) = nullptr;
    void (*destroyEvaluator)(AnimatedPropertyEvaluator* evaluator) = nullptr;
};
PlayableAnimationHooks& GetPlayableAnimationHooks();

// A managed field bound by Playable::BindScriptField.
enum ScriptFieldValueType : int32_t
{
    kScriptFieldNone = 0,
    kScriptFieldBool = 2,
    kScriptFieldFloat = 12,
    kScriptFieldDouble = 13,
};
struct ScriptFieldBinding
{
    int32_t valueType = kScriptFieldNone;
    int32_t offset = -1;
};

class Playable
{
public:
    explicit Playable(int32_t kind);
    // With an instance: a strong handle on it and its callbacks resolved at once.
    Playable(int32_t kind, ScriptingObjectPtr instance);
    // With a class: a new instance of the class.
    Playable(int32_t kind, ScriptingClassPtr klass);
    Playable(const Playable&) = delete;
    Playable& operator=(const Playable&) = delete;

    // Returns the connection record and the handle node (version + 1).
    virtual ~Playable();
    virtual bool CanRunOnWorkerThread();
    // Negative counts raise ArgumentException (a scripting path), counts over kMaxPlayablePorts
    // ArgumentOutOfRangeException.
    static constexpr int32_t kMaxPlayablePorts = 1 << 20;
    // Raises as SetInputCount / SetOutputCount do for a count they refuse ("Input" or "Output"):
    // what creates a playable with a count checks it first, so a refused count leaves no
    // playable behind in the graph.
    static void CheckPortCount(int32_t count, const char* which);
    virtual void SetInputCount(int32_t count);
    virtual void SetOutputCount(int32_t count);
    virtual void SetInputWeight(int32_t index, float weight);
    virtual float GetInputWeight(int32_t index);
    virtual void PrepareFrame(const EvaluationFrame& frame);
    virtual void SetTime(double time);
    virtual double GetTime();
    virtual void SetPlayState(int32_t state);
    virtual int32_t GetPlayState();
    virtual void ForwardToInputs(void* a, void* b);
    virtual void ProcessFrame(const EvaluationFrame& frame);
    virtual ScriptingClassPtr GetScriptingClass();
    virtual bool IsOfType(ScriptingClassPtr klass);
    virtual void OnPlayerPauseChanged(bool paused);
    virtual void OnPlayStateChanged(int32_t state);
    virtual void Cleanup();
    virtual void ProcessTime(double delta);
    // A subclass whose prepare step (time step, play-state step, PrepareFrame) leaves the graph's
    // connections alone in steady frames answers true: the flattened prepare walk may then take it.
    // Should its step rewire after all (through the connection calls, which move the graph's
    // topology version), the walk goes on as the general walk for the rest of that pass.
    virtual bool PreparesWithoutRewiring();
    virtual bool ConnectInput(Playable* source, int32_t index);
    virtual bool ConnectOutput(Playable* destination, int32_t index);
    virtual void DisconnectInput(int32_t index);
    virtual void DisconnectOutput(int32_t index);

    PlayableHandle GetHandle()
    {
        if (handleNode == nullptr)
            MakeHandleNode();
        return PlayableHandle{handleNode, handleNode->GetVersion()};
    }
    // source->ConnectOutput(destination, a), then destination->ConnectInput(source, b); a failed
    // input side empties the source's output entry again.
    static bool Connect(Playable* source, int32_t sourceOutputIndex, Playable* destination, int32_t destinationInputIndex);
    static void Disconnect(Playable* playable, int32_t inputIndex);
    static void DisconnectAllOutputs(Playable* playable);
    static void DisconnectAllInputs(Playable* playable);
    static int32_t FindInputIndex(Playable* playable, Playable* source);

    void SetSpeed(double value) { speed = value; }
    // A duration that is not a number is none: endless (a NaN one kept the time NaN in Hold and None).
    void SetDuration(double value) { duration = std::isnan(value) ? HUGE_VAL : value; }
    void SetPropagateSetTime(bool value);
    int32_t GetInputCount() const { return int32_t(connections->inputs.size()); }
    int32_t GetOutputCount() const { return int32_t(connections->outputs.size()); }
    PlayableHandle GetInput(int32_t index)
    {
        Playable* input = GetInputPlayable(index);
        return input != nullptr ? input->GetHandle() : PlayableHandle::Null();
    }
    Playable* GetInputPlayable(int32_t index) const
    {
        if (index < 0 || index >= GetInputCount())
            return nullptr;
        return connections->inputs[size_t(index)].playable;
    }
    Playable* GetOutputPlayable(int32_t index) const;
    ScriptingObjectPtr GetScriptInstance() const;
    void SetScriptInstance(ScriptingObjectPtr instance);
    void SetAnimatedProperties(AnimationClip* clip);
    bool IsDestroyed() const { return (flags & kPlayableDestroyed) != 0; }
    bool HasScriptInstance() const { return scriptInstance.HasTarget(); }

    // The base time step (what Playable::ProcessTime does), for callers that know the playable
    // does not override it.
    void StepTime(double delta) { flags = StepTimeFlags(delta, flags); }
    // The same step on flags the caller holds: stores the times and returns the new flags, so a
    // walk that reads and writes the flags around the step touches them once.
    inline uint32_t StepTimeFlags(double delta, uint32_t currentFlags);
    // The movement part of that step, for flags without kPlayableTimeWasSet. Always inlined: it
    // is the steady prepare loop's whole body, and once the walk's callers are inlined into the
    // pass GCC's growth limits would otherwise leave it a call per playable (about 20 % of a
    // small graph's pass).
    __attribute__((always_inline)) inline uint32_t MoveTimeFlags(double delta, uint32_t currentFlags);
    // Whether the base PrepareFrame has anything to do.
    bool NeedsBasePrepareFrame() const
    {
        return callbackIndex != 0 || animatedProperties != nullptr || scriptInstance.HasTarget();
    }
    // Set when the playable joins its graph: its class is Playable itself, so the walk may step
    // it without virtual calls.
    bool IsPlainPlayable() const { return plainType != 0; }
    // Which of ProcessTime, PrepareFrame and CanRunOnWorkerThread the playable's class leaves as
    // this class's (bits
    // of PlayableBaseStep), so the prepare walk may run them without a virtual call. Asked once
    // when the playable joins its graph; a class answers only for its own exact type.
    virtual uint8_t BaseFrameSteps() const;
    bool HasBaseProcessTime() const { return (baseSteps & kPlayableBaseProcessTime) != 0; }
    bool HasBasePrepareFrame() const { return (baseSteps & kPlayableBasePrepareFrame) != 0; }
    // CanRunOnWorkerThread without a virtual call where the class keeps this class's answer.
    bool CanRunOnWorkerThreadFast()
    {
        return (baseSteps & kPlayableBaseWorkerCheck) != 0 ? callbackIndex == 0 : CanRunOnWorkerThread();
    }

    static ScriptFieldBinding BindScriptField(const char* path, ScriptingObjectPtr instance);
    static void WriteScriptField(const ScriptFieldBinding& binding, ScriptingObjectPtr instance, float value);

    // The graph's list links.
    Playable* listPrev = nullptr;
    Playable* listNext = nullptr;

    PlayableConnections* connections = nullptr;
    AnimatedPropertyEvaluator* animatedProperties = nullptr;
    uint64_t lastFrameId = ~uint64_t(0);
    double time = 0;
    double previousTime = 0;
    double duration;
    double speed = 1.0;
    int32_t playState = kPlayStatePlaying;
    int32_t lastNotifiedPlayState = -1;
    int32_t kind;
    // The flags and wrap mode sit with the time fields: every step reads them together.
    uint32_t flags = kPlayableConnectionsChanged;
    int32_t wrapMode = kDirectorWrapNone;
    HandleNode* handleNode = nullptr;
    int16_t callbackIndex = 0;
    ScriptingGCHandle scriptInstance;
    uint8_t restrictions = 0;
    uint8_t plainType = 0;
    uint8_t baseSteps = 0;
    PlayableGraph* graph = nullptr;
    // The last walk over inputs (other than the frame passes, which use lastFrameId) that reached
    // this playable: a walk marks what it visits, so cycles end and shared inputs run once.
    uint64_t visitStamp = 0;

protected:
    void MarkConnectionsChanged();

private:
    void MakeHandleNode();
    void InitConnections();
    void GrowInputsForAppend();
};

// Walks that mark playables with visit stamps may nest: a callback of one (a script's
// ProcessFrame setting a propagating time) starts another over the same playables. Each walk writes its stamps through one of these; a walk started inside
// another puts back, when it ends, the stamps it replaced, so the outer walk's marks still hold (a
// lost mark ran a shared input twice, and re-entered a cycle with each callback).
// The stamp walks in progress on this thread.
inline thread_local int32_t t_PlayableStampWalks = 0;
// What a nested walk replaced (made only for one).
struct PlayableStampLog;
PlayableStampLog* MakePlayableStampLog();
void LogPlayableStamp(PlayableStampLog& log, Playable& playable);
// Puts the logged stamps back, last first, and frees the log.
void RestorePlayableStamps(PlayableStampLog* log);

class PlayableStampWriter
{
public:
    // The outermost walk keeps no log: its marks cost what they did before nesting was known.
    PlayableStampWriter() : m_Log(t_PlayableStampWalks++ > 0 ? MakePlayableStampLog() : nullptr) {}
    ~PlayableStampWriter()
    {
        if (m_Log != nullptr)
            RestorePlayableStamps(m_Log);
        --t_PlayableStampWalks;
    }
    PlayableStampWriter(const PlayableStampWriter&) = delete;
    PlayableStampWriter& operator=(const PlayableStampWriter&) = delete;
    void Mark(Playable& playable, uint64_t stamp)
    {
        if (m_Log != nullptr)
            LogPlayableStamp(*m_Log, playable);
        playable.visitStamp = stamp;
    }

private:
    PlayableStampLog* m_Log;
};

// Deletes through the virtual destructor and frees the memory (label Director).
void DeletePlayable(Playable* playable);

inline uint32_t Playable::StepTimeFlags(double delta, uint32_t currentFlags)
{
    // A time set since the last step stands: no movement, and the step reports the seek.
    if ((currentFlags & kPlayableTimeWasSet) != 0)
        return currentFlags &
               ~uint32_t(kPlayableLooped | kPlayableReachedDurationHold | kPlayableNoSeek | kPlayableTimeWasSet);
    return MoveTimeFlags(delta, currentFlags);
}

inline uint32_t Playable::MoveTimeFlags(double delta, uint32_t currentFlags)
{
    // Worked on locals and stored once: the member stores would otherwise be repeated per branch.
    uint32_t f = currentFlags & ~uint32_t(kPlayableLooped | kPlayableReachedDurationHold);
    const double previous = time;
    double s = previous + delta;
    // A time that is not a number or -infinity (set by a script, or a NaN step) would stay so in
    // every mode: the step starts it over.
    if (!(s >= -DBL_MAX))
        s = 0.0;
    double t;
    switch (wrapMode)
    {
        // Compared so that a duration that is not a number (a field written directly) is endless.
        case kDirectorWrapNone:
            t = s > duration ? duration : s;
            if (std::fabs(t - duration) <= 1e-30)
                f |= kPlayableDone;
            break;
        case kDirectorWrapLoop:
            if (s >= duration)
            {
                t = std::fabs(duration) > 1e-6 ? std::fmod(s, duration) : 0.0;
                if (std::isnan(t)) // an infinite time or duration
                    t = 0.0;
            }
            else
                t = s;
            if (t <= previous)
                f |= kPlayableLooped;
            break;
        case kDirectorWrapHold:
            t = s > duration ? duration : s;
            if (t == duration)
                f |= kPlayableReachedDurationHold;
            break;
        default:
            t = s;
            break;
    }
    previousTime = previous;
    time = t;
    return f | kPlayableNoSeek;
}
