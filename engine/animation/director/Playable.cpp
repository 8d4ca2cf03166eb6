#include "engine/animation/director/Playable.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/ScriptPlayableCallbacks.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/AtomicStack.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"

// ---- connection-record pools ------------------------------------------------------------------

namespace
{
struct ConnectionPool
{
    AtomicStack* stack = nullptr;
    std::atomic<int32_t> created{0};
    std::atomic<int32_t> inUse{0};
};
ConnectionPool s_ConnectionPools[kConnectionSizeClassCount];
std::atomic<int32_t> s_ConnectionPoolRanOut{0};
const double kConnectionPoolGrowth = 1.0;

int32_t ConnectionCapacity(int32_t sizeClass)
{
    return 4 << sizeClass;
}

PlayableConnections* NewConnectionRecord(int32_t sizeClass)
{
    void* memory = QUARN_MALLOC_ALIGNED(kMemDirector, sizeof(PlayableConnections), 16);
    PlayableConnections* record = new (memory) PlayableConnections();
    record->link._next = nullptr;
    record->inputs.set_memory_label(kMemDirector);
    record->outputs.set_memory_label(kMemDirector);
    record->inputs.reserve(size_t(ConnectionCapacity(sizeClass)));
    record->outputs.reserve(size_t(ConnectionCapacity(sizeClass)));
    record->sizeClass = sizeClass;
    s_ConnectionPools[sizeClass].created.fetch_add(1, std::memory_order_relaxed);
    return record;
}

void FreeConnectionRecord(PlayableConnections* record)
{
    record->~PlayableConnections();
    QUARN_FREE(kMemDirector, record);
}

// Pools are made on first use on the main thread (the manager's constructor touches them).
AtomicStack* PoolStack(int32_t sizeClass)
{
    ConnectionPool& pool = s_ConnectionPools[sizeClass];
    if (pool.stack == nullptr)
        pool.stack = CreateAtomicStack();
    return pool.stack;
}
} // namespace

PlayableConnections* AcquirePlayableConnections(int32_t sizeClass)
{
    if (sizeClass < 0)
        sizeClass = 0;
    if (sizeClass >= kConnectionSizeClassCount)
        sizeClass = kConnectionSizeClassCount - 1;
    ConnectionPool& pool = s_ConnectionPools[sizeClass];
    PlayableConnections* record = nullptr;
    if (AtomicNode* link = PoolStack(sizeClass)->Pop())
        record = reinterpret_cast<PlayableConnections*>(link);
    else
    {
        record = NewConnectionRecord(sizeClass);
        int32_t expected = 0;
        s_ConnectionPoolRanOut.compare_exchange_strong(expected, 1);
    }
    pool.inUse.fetch_add(1, std::memory_order_relaxed);
    record->inputs.resize_uninitialized(0);
    record->outputs.resize_uninitialized(0);
    return record;
}

void ReleasePlayableConnections(PlayableConnections* record)
{
    if (record == nullptr)
        return;
    ConnectionPool& pool = s_ConnectionPools[record->sizeClass];
    record->inputs.resize_uninitialized(0);
    record->outputs.resize_uninitialized(0);
    pool.inUse.fetch_sub(1, std::memory_order_relaxed);
    PoolStack(record->sizeClass)->Push(&record->link);
}

void RefillPlayableConnectionPools()
{
    if (s_ConnectionPoolRanOut.load(std::memory_order_acquire) == 0)
        return;
    for (int32_t c = 0; c < kConnectionSizeClassCount; ++c)
    {
        ConnectionPool& pool = s_ConnectionPools[c];
        int32_t created = pool.created.load(std::memory_order_relaxed);
        if (created == 0 || !PoolStack(c)->IsEmpty())
            continue;
        int32_t add = int32_t(double(created) * kConnectionPoolGrowth);
        for (int32_t i = 0; i < add; ++i)
            pool.stack->Push(&NewConnectionRecord(c)->link);
    }
    s_ConnectionPoolRanOut.store(0, std::memory_order_release);
}

void DestroyPlayableConnectionPools()
{
    for (int32_t c = 0; c < kConnectionSizeClassCount; ++c)
    {
        ConnectionPool& pool = s_ConnectionPools[c];
        if (pool.stack == nullptr)
            continue;
        AtomicNode* link = pool.stack->PopAll();
        while (link != nullptr)
        {
            AtomicNode* next = link->Next();
            FreeConnectionRecord(reinterpret_cast<PlayableConnections*>(link));
            pool.created.fetch_sub(1, std::memory_order_relaxed);
            link = next;
        }
        DestroyAtomicStack(pool.stack);
        pool.stack = nullptr;
    }
    s_ConnectionPoolRanOut.store(0, std::memory_order_release);
}

PlayableConnectionPoolStats GetPlayableConnectionPoolStats(int32_t sizeClass)
{
    ConnectionPool& pool = s_ConnectionPools[sizeClass];
    PlayableConnectionPoolStats stats;
    stats.created = pool.created.load(std::memory_order_relaxed);
    stats.inUse = pool.inUse.load(std::memory_order_relaxed);
    stats.empty = pool.stack == nullptr || pool.stack->IsEmpty();
    return stats;
}

bool PlayableConnectionPoolsRanOut()
{
    return s_ConnectionPoolRanOut.load(std::memory_order_acquire) != 0;
}

namespace
{
PlayableAnimationHooks s_PlayableAnimationHooks;
}

PlayableAnimationHooks& GetPlayableAnimationHooks()
{
    return s_PlayableAnimationHooks;
}

// ---- Playable ------------------------------------------------------------------------------

Playable::Playable(int32_t kind_) : duration(DBL_MAX), kind(kind_)
{
    InitConnections();
}

Playable::Playable(int32_t kind_, ScriptingObjectPtr instance) : duration(DBL_MAX), kind(kind_)
{
    InitConnections();
    if (instance != nullptr)
    {
        scriptInstance.AcquireStrong(instance);
        ResolvePlayableScriptCallbacks(*this);
    }
}

Playable::Playable(int32_t kind_, ScriptingClassPtr klass) : duration(DBL_MAX), kind(kind_)
{
    InitConnections();
    if (klass != nullptr)
    {
        ScriptingObjectPtr instance = ScriptingObjectNew(klass);
        if (instance != nullptr)
        {
            ScriptingObjectRunConstructor(instance);
            scriptInstance.AcquireStrong(instance);
            ResolvePlayableScriptCallbacks(*this);
        }
    }
}

void Playable::InitConnections()
{
    connections = AcquirePlayableConnections(0);
    connections->outputs.push_back(PlayableConnection{0.0f, nullptr});
}

Playable::~Playable()
{
    ReleasePlayableConnections(connections);
    connections = nullptr;
    if (handleNode != nullptr)
    {
        ReleaseHandleNode(kPlayableHandleNodes, handleNode);
        handleNode = nullptr;
    }
    // A playable deleted without its clean-up still lets go of its instance.
    scriptInstance.Release();
}

void DeletePlayable(Playable* playable)
{
    if (playable != nullptr)
        QUARN_DELETE(playable, kMemDirector);
}

bool Playable::CanRunOnWorkerThread()
{
    return callbackIndex == 0;
}

bool Playable::PreparesWithoutRewiring()
{
    // Subclasses are not known to keep their connections: they take the general walk.
    return false;
}

void Playable::CheckPortCount(int32_t count, const char* which)
{
    if (count < 0)
        RaiseArgumentException("Playable %s Count cannot be a negative number.", which);
    // A timeline's mixer has a few thousand inputs; a count past this is a script's mistake,
    // refused before the engine's fatal out-of-memory path.
    if (count > kMaxPlayablePorts)
        RaiseManagedException("System", "ArgumentOutOfRangeException",
                              "Playable %s Count %d is over the most a playable takes (%d).", which, count,
                              kMaxPlayablePorts);
}

void Playable::SetInputCount(int32_t count)
{
    CheckPortCount(count, "Input");
    connections->inputs.resize_initialized(size_t(count), PlayableConnection{0.0f, nullptr});
    // Inputs may have gone and the array moved: flattened walks holding them are stale.
    if (graph != nullptr)
        ++graph->topologyVersion;
}

void Playable::SetOutputCount(int32_t count)
{
    CheckPortCount(count, "Output");
    connections->outputs.resize_initialized(size_t(count), PlayableConnection{0.0f, nullptr});
}

void Playable::SetInputWeight(int32_t index, float weight)
{
    // `!(weight >= 0)` also refuses NaN.
    if (!(weight >= 0.0f) || index < 0 || index >= GetInputCount())
        return;
    connections->inputs[size_t(index)].weight = weight;
}

float Playable::GetInputWeight(int32_t index)
{
    if (index < 0 || index >= GetInputCount())
        return -1.0f;
    return connections->inputs[size_t(index)].weight;
}

void Playable::PrepareFrame(const EvaluationFrame& frame)
{
    // A playable without script or animated fields has nothing to prepare.
    if (!NeedsBasePrepareFrame())
        return;
    if (callbackIndex == 0 && HasScriptInstance())
        ResolvePlayableScriptCallbacks(*this);
    PlayableAnimationHooks& hooks = GetPlayableAnimationHooks();
    if (animatedProperties != nullptr && callbackIndex != 0 && hooks.evaluate != nullptr)
        hooks.evaluate(animatedProperties, GetScriptInstance(), float(time));
    if (callbackIndex > 0)
        SendPlayableFrameCallback(*this, kScriptPrepareFrame, frame);
}

uint64_t NextPlayableVisitStamp()
{
    static std::atomic<uint64_t> s_Stamp{0};
    return s_Stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct PlayableStampLog
{
    struct Replaced
    {
        Playable* playable;
        uint64_t stamp;
    };
    dynamic_array<Replaced> replaced{kMemDirector};
};

PlayableStampLog* MakePlayableStampLog()
{
    return QUARN_NEW(PlayableStampLog, kMemDirector)();
}

void LogPlayableStamp(PlayableStampLog& log, Playable& playable)
{
    log.replaced.push_back(PlayableStampLog::Replaced{&playable, playable.visitStamp});
}

void RestorePlayableStamps(PlayableStampLog* log)
{
    // In reverse: a playable marked twice gets back the stamp it had before the first.
    for (size_t i = log->replaced.size(); i-- > 0;)
        log->replaced[i].playable->visitStamp = log->replaced[i].stamp;
    QUARN_DELETE(log, kMemDirector);
}

namespace
{
// A propagation over inputs (SetTime, ForwardToInputs) in progress on this thread. The virtual
// calls of a propagation re-enter the base method, which then queues its inputs here instead of
// recursing: the walk needs no stack depth, and the stamp makes each playable run once.
struct InputPropagation
{
    struct Pending
    {
        Playable* playable;
        double time;
        void* a;
        void* b;
    };
    uint64_t stamp;
    PlayableStampWriter stamps;
    dynamic_array<Pending> pending;
};
thread_local InputPropagation* t_SetTimePropagation = nullptr;
thread_local InputPropagation* t_ForwardPropagation = nullptr;

// Queues the unvisited inputs in reverse, so that popping them keeps the depth-first order of
// a recursive walk.
void QueueUnvisitedInputs(InputPropagation& walk, Playable& playable, double t, void* a, void* b)
{
    const dynamic_array<PlayableConnection>& inputs = playable.connections->inputs;
    for (size_t i = inputs.size(); i-- > 0;)
    {
        Playable* input = inputs[i].playable;
        if (input == nullptr || input->visitStamp == walk.stamp)
            continue;
        walk.stamps.Mark(*input, walk.stamp);
        walk.pending.push_back(InputPropagation::Pending{input, t, a, b});
    }
}

template <typename Step>
void RunInputPropagation(InputPropagation*& current, Playable& root, double t, void* a, void* b, Step step)
{
    if (current != nullptr)
    {
        QueueUnvisitedInputs(*current, root, t, a, b);
        return;
    }
    InputPropagation walk;
    walk.stamp = NextPlayableVisitStamp();
    walk.stamps.Mark(root, walk.stamp);
    current = &walk;
    struct Reset
    {
        InputPropagation*& current;
        ~Reset() { current = nullptr; }
    } reset{current};
    QueueUnvisitedInputs(walk, root, t, a, b);
    while (!walk.pending.empty())
    {
        const InputPropagation::Pending next = walk.pending.back();
        walk.pending.pop_back();
        step(next);
    }
}
} // namespace

void Playable::SetTime(double t)
{
    time = t;
    flags |= kPlayableTimeWasSet;
    if ((flags & kPlayablePropagateSetTime) == 0)
        return;
    RunInputPropagation(t_SetTimePropagation, *this, t, nullptr, nullptr,
                        [](const InputPropagation::Pending& next) { next.playable->SetTime(next.time); });
}

double Playable::GetTime()
{
    return time;
}

void Playable::SetPlayState(int32_t state)
{
    playState = state;
}

int32_t Playable::GetPlayState()
{
    return playState;
}

void Playable::ForwardToInputs(void* a, void* b)
{
    RunInputPropagation(t_ForwardPropagation, *this, 0.0, a, b, [](const InputPropagation::Pending& next) {
        next.playable->ForwardToInputs(next.a, next.b);
    });
}

void Playable::ProcessFrame(const EvaluationFrame& frame)
{
    if (callbackIndex > 0)
        SendPlayableProcessFrame(*this, frame);
}

ScriptingClassPtr Playable::GetScriptingClass()
{
    if (ScriptingObjectPtr instance = GetScriptInstance())
        return ScriptingObjectGetClass(instance);
    const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    return classes != nullptr ? classes->Playable : nullptr;
}

bool Playable::IsOfType(ScriptingClassPtr klass)
{
    return klass == GetScriptingClass();
}

void Playable::OnPlayerPauseChanged(bool)
{
}

void Playable::OnPlayStateChanged(int32_t)
{
}

void Playable::Cleanup()
{
    SendGraphStopIfDue(*this);
    SendPlayableCallback(*this, kScriptOnPlayableDestroy);
    if (animatedProperties != nullptr)
    {
        PlayableAnimationHooks& hooks = GetPlayableAnimationHooks();
        if (hooks.destroyEvaluator != nullptr)
            hooks.destroyEvaluator(animatedProperties);
        animatedProperties = nullptr;
    }
    if (HasScriptInstance())
    {
        scriptInstance.Release();
        callbackIndex = 0;
        if (handleNode != nullptr)
            handleNode->SetVersion(handleNode->GetVersion() + 1);
    }
}

void Playable::ProcessTime(double delta)
{
    StepTime(delta);
}

uint8_t Playable::BaseFrameSteps() const
{
    return typeid(*this) == typeid(Playable)
               ? uint8_t(kPlayableBaseProcessTime | kPlayableBasePrepareFrame | kPlayableBaseWorkerCheck)
               : 0;
}

void Playable::MarkConnectionsChanged()
{
    flags |= kPlayableConnectionsChanged;
    if (graph != nullptr)
        graph->MarkTopologyChanged();
}

void Playable::GrowInputsForAppend()
{
    PlayableConnections* record = connections;
    const size_t capacity = size_t(ConnectionCapacity(record->sizeClass));
    // A record moves up a class as soon as one more entry would reach its class's capacity.
    if (record->inputs.size() + 1 < capacity)
        return;
    if (record->sizeClass + 1 < kConnectionSizeClassCount)
    {
        PlayableConnections* next = AcquirePlayableConnections(record->sizeClass + 1);
        next->inputs.assign(record->inputs.begin(), record->inputs.end());
        next->outputs.assign(record->outputs.begin(), record->outputs.end());
        ReleasePlayableConnections(record);
        connections = next;
        return;
    }
    // The largest class doubles both arrays in place.
    if (record->inputs.size() + 1 >= record->inputs.capacity())
    {
        record->inputs.reserve(record->inputs.capacity() * 2);
        record->outputs.reserve(record->outputs.capacity() * 2);
    }
}

bool Playable::ConnectInput(Playable* source, int32_t index)
{
    if (index == -1)
    {
        GrowInputsForAppend();
        connections->inputs.push_back(PlayableConnection{1.0f, source});
    }
    else if (index >= 0 && index < GetInputCount())
        connections->inputs[size_t(index)].playable = source;
    else
        return false;
    MarkConnectionsChanged();
    return true;
}

bool Playable::ConnectOutput(Playable* destination, int32_t index)
{
    if (index == -1)
        index = 0;
    if (index < 0 || index >= GetOutputCount())
    {
        WriteLogEntry("attempting to explicitely set an output connection to a non-existing port", 0, __FILE__,
                      __LINE__, kLogModeErrorPlain, 0);
        return false;
    }
    if (connections->outputs[size_t(index)].playable != nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                            "Cannot connect output %d, it is already connected, the tree topology will be invalid. "
                            "Disconnect it first",
                            index);
        return false;
    }
    connections->outputs[size_t(index)].playable = destination;
    MarkConnectionsChanged();
    return true;
}

void Playable::DisconnectInput(int32_t index)
{
    if (index < 0 || index >= GetInputCount())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0, "Attempt to disconnect invalid input (%d)",
                            index);
        return;
    }
    connections->inputs[size_t(index)] = PlayableConnection{1.0f, nullptr};
    MarkConnectionsChanged();
}

void Playable::DisconnectOutput(int32_t index)
{
    if (index < 0 || index >= GetOutputCount())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0, "Attempt to disconnect invalid output (%d)",
                            index);
        return;
    }
    connections->outputs[size_t(index)] = PlayableConnection{1.0f, nullptr};
    MarkConnectionsChanged();
}

void Playable::MakeHandleNode()
{
    handleNode = AcquireHandleNode(kPlayableHandleNodes);
    handleNode->SetObject(this);
}

bool Playable::Connect(Playable* source, int32_t sourceOutputIndex, Playable* destination,
                       int32_t destinationInputIndex)
{
    if (destination == nullptr)
        return true;
    if (source != nullptr && !source->ConnectOutput(destination, sourceOutputIndex))
        return false;
    if (destination->ConnectInput(source, destinationInputIndex))
        return true;
    if (source != nullptr)
    {
        const int32_t entry = sourceOutputIndex == -1 ? 0 : sourceOutputIndex;
        source->connections->outputs[size_t(entry)].playable = nullptr;
    }
    return false;
}

void Playable::Disconnect(Playable* playable, int32_t inputIndex)
{
    if (inputIndex < 0 || inputIndex >= playable->GetInputCount())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0, "Attempt to disconnect invalid input (%d)",
                            inputIndex);
        return;
    }
    Playable* source = playable->connections->inputs[size_t(inputIndex)].playable;
    playable->DisconnectInput(inputIndex);
    if (source != nullptr && source->GetOutputCount() > 0)
        source->connections->outputs[0].playable = nullptr;
    playable->MarkConnectionsChanged();
}

void Playable::DisconnectAllOutputs(Playable* playable)
{
    for (int32_t i = 0; i < playable->GetOutputCount(); ++i)
    {
        Playable* destination = playable->connections->outputs[size_t(i)].playable;
        if (destination == nullptr)
            continue;
        const int32_t index = FindInputIndex(destination, playable);
        if (index >= 0)
            Disconnect(destination, index);
        else
            playable->connections->outputs[size_t(i)].playable = nullptr;
    }
}

void Playable::DisconnectAllInputs(Playable* playable)
{
    for (int32_t i = 0; i < playable->GetInputCount(); ++i)
        if (playable->connections->inputs[size_t(i)].playable != nullptr)
            Disconnect(playable, i);
}

int32_t Playable::FindInputIndex(Playable* playable, Playable* source)
{
    for (int32_t i = 0; i < playable->GetInputCount(); ++i)
        if (playable->connections->inputs[size_t(i)].playable == source)
            return i;
    return -1;
}

void Playable::SetPropagateSetTime(bool value)
{
    if (value)
        flags |= kPlayablePropagateSetTime;
    else
        flags &= ~uint32_t(kPlayablePropagateSetTime);
}


Playable* Playable::GetOutputPlayable(int32_t index) const
{
    if (index < 0 || index >= GetOutputCount())
        return nullptr;
    return connections->outputs[size_t(index)].playable;
}

ScriptingObjectPtr Playable::GetScriptInstance() const
{
    return ScriptingGCHandleGetTarget(scriptInstance);
}

void Playable::SetScriptInstance(ScriptingObjectPtr instance)
{
    scriptInstance.Release();
    if (instance != nullptr)
    {
        scriptInstance.AcquireStrong(instance);
        callbackIndex = 0;
        ResolvePlayableScriptCallbacks(*this);
        SendPlayableCallback(*this, kScriptOnPlayableCreate);
    }
    if (graph != nullptr)
    {
        graph->DisableThreadedEvaluation();
        // The prepare step now runs script code: no longer a flattened walk's plain step.
        ++graph->topologyVersion;
    }
}

void Playable::SetAnimatedProperties(AnimationClip* clip)
{
    PlayableAnimationHooks& hooks = GetPlayableAnimationHooks();
    if (animatedProperties != nullptr)
    {
        if (hooks.destroyEvaluator != nullptr)
            hooks.destroyEvaluator(animatedProperties);
        animatedProperties = nullptr;
    }
    // Without the animation module no evaluator is made: the fields stay as the script left them.
    if (HasScriptInstance() && hooks.createEvaluator != nullptr)
        animatedProperties = hooks.createEvaluator(clip, GetScriptInstance());
    if (graph != nullptr)
        ++graph->topologyVersion;
}

namespace
{
// The engine's behaviour bases end the walk over an instance's classes.
bool IsEngineBehaviourBase(ScriptingClassPtr klass)
{
    const char* ns = ScriptingClassGetNamespace(klass);
    return ns != nullptr && std::strncmp(ns, "QuarnEngine", 11) == 0 && (ns[11] == 0 || ns[11] == '.');
}

ScriptingFieldPtr FindFieldInClassChain(ScriptingClassPtr klass, const char* name, bool stopAtEngineBases)
{
    for (ScriptingClassPtr c = klass; c != nullptr; c = ScriptingClassGetParent(c))
    {
        if (stopAtEngineBases && IsEngineBehaviourBase(c))
            break;
        if (ScriptingFieldPtr field = ScriptingClassGetFieldByName(c, name))
            if ((ScriptingFieldGetFlags(field) & 0x10) == 0) // instance fields only
                return field;
    }
    return nullptr;
}
} // namespace

ScriptFieldBinding Playable::BindScriptField(const char* path, ScriptingObjectPtr instance)
{
    ScriptFieldBinding result;
    if (path == nullptr || instance == nullptr)
        return result;
    ScriptingClassPtr klass = ScriptingObjectGetClass(instance);
    int32_t offset = 0;
    bool first = true;
    const char* cursor = path;
    for (;;)
    {
        const char* dot = std::strchr(cursor, '.');
        const size_t length = dot != nullptr ? size_t(dot - cursor) : std::strlen(cursor);
        char name[256];
        if (length == 0 || length >= sizeof(name) || klass == nullptr)
            return ScriptFieldBinding();
        std::memcpy(name, cursor, length);
        name[length] = 0;
        ScriptingFieldPtr field = FindFieldInClassChain(klass, name, first);
        if (field == nullptr)
            return ScriptFieldBinding();
        const int32_t fieldOffset = ScriptingFieldGetOffset(field);
        if (fieldOffset < 0)
            return ScriptFieldBinding();
        // A nested value's field offsets count the box header, which the value inside the
        // instance does not have.
        offset += first ? fieldOffset : fieldOffset - 16;
        ScriptingTypePtr type = ScriptingFieldGetType(field);
        const int typeCode = type != nullptr ? ScriptingTypeGetType(type) : 0;
        first = false;
        if (dot == nullptr)
        {
            if (typeCode == kScriptFieldBool || typeCode == kScriptFieldFloat || typeCode == kScriptFieldDouble)
            {
                result.valueType = typeCode;
                result.offset = offset;
            }
            return result;
        }
        if (type == nullptr || !ScriptingClassIsValueType(ScriptingClassFromType(type)))
            return ScriptFieldBinding();
        klass = ScriptingClassFromType(type);
        cursor = dot + 1;
    }
}

void Playable::WriteScriptField(const ScriptFieldBinding& binding, ScriptingObjectPtr instance, float value)
{
    if (instance == nullptr || binding.offset < 0)
        return;
    char* address = static_cast<char*>(instance) + binding.offset;
    switch (binding.valueType)
    {
        case kScriptFieldFloat:
            std::memcpy(address, &value, sizeof(float));
            break;
        case kScriptFieldDouble:
        {
            const double d = double(value);
            std::memcpy(address, &d, sizeof(double));
            break;
        }
        case kScriptFieldBool:
        {
            const bool b = value > 0.001f || value < -0.001f;
            std::memcpy(address, &b, sizeof(bool));
            break;
        }
        default:
            break;
    }
}
