// The internal calls of the managed PlayableGraph, PlayableHandle and PlayableOutputHandle values.
// Every call checks the handles it receives first (a failing check raises into the caller), then
// applies the operation of the graph, playable or output the handle names.
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace playablecorebindings_detail
{
// The null graph and output handles the calls write before they know the answer: a caller that
// catches the exception or ignores the result holds no stale value.
const int32_t kNullGraphOrOutputVersion = 69;
const char* const kCannotChangeInputs = "Cannot change inputs on playables where canChangeInputs is false.";
const char* const kCannotSetWeights = "Cannot change weights on playables where canSetWeights is false.";

PlayableGraph* GraphOf(PlayableGraphHandle& graph)
{
    ValidatePlayableGraphHandle(graph);
    PlayableGraph* g = HandleTarget<PlayableGraph>(graph);
    if (g == nullptr)
        RaiseInvalidOperationException("This PlayableGraph is invalid. It may have been deleted.");
    return g;
}

// The checks with their exceptions, for a handle that is not live.
__attribute__((noinline)) Playable* CheckedPlayableOf(PlayableHandle& handle)
{
    ValidatePlayableHandle(handle, false);
    Playable* p = HandleTarget<Playable>(handle);
    if (p == nullptr)
        RaiseInvalidOperationException("The playable passed as an argument is invalid. It may have been deleted.");
    return p;
}

// A live handle passes every check: answered inline (timelines make several of these calls per
// clip and frame).
inline Playable* PlayableOf(PlayableHandle& handle)
{
    if (handle.version != 0 && IsPlayableHandleValid(handle))
        if (Playable* live = static_cast<Playable*>(handle.node->GetObject()))
            return live;
    return CheckedPlayableOf(handle);
}

PlayableOutput* OutputOf(PlayableOutputHandle& output)
{
    ValidatePlayableOutputHandle(output);
    PlayableOutput* o = HandleTarget<PlayableOutput>(output);
    if (o == nullptr)
        RaiseInvalidOperationException("This PlayableOutput is invalid. It may have been deleted.");
    return o;
}

// ---- PlayableGraph ---------------------------------------------------------------------------

void InternalCreate(PlayableGraphHandle& out)
{
    DirectorManager* manager = GetDirectorManagerPtr();
    if (manager == nullptr)
    {
        out = PlayableGraphHandle::Null();
        return;
    }
    PlayableGraph::Create(*manager, out);
}
bool IsValid(PlayableGraphHandle& graph) { return IsPlayableGraphHandleValid(graph); }
void Destroy(PlayableGraphHandle& graph) { PlayableGraph::Destroy(graph); }
void Play(PlayableGraphHandle& graph) { GraphOf(graph)->Play(); }
void Stop(PlayableGraphHandle& graph) { GraphOf(graph)->Stop(); }
void Evaluate(PlayableGraphHandle& graph, float delta) { GraphOf(graph)->Evaluate(double(delta)); }
bool IsPlaying(PlayableGraphHandle& graph) { return GraphOf(graph)->IsPlaying(); }
bool IsDone(PlayableGraphHandle& graph) { return GraphOf(graph)->IsDone(); }
int32_t GetPlayableCount(PlayableGraphHandle& graph) { return GraphOf(graph)->GetPlayableCount(); }
int32_t GetOutputCount(PlayableGraphHandle& graph) { return GraphOf(graph)->GetOutputCount(); }
int32_t GetRootPlayableCount(PlayableGraphHandle& graph) { return GraphOf(graph)->GetRootPlayableCount(); }
// The index comes first (the managed declaration's order); the null playable is written first.
void GetRootPlayable(int32_t index, PlayableGraphHandle& graph, PlayableHandle& out)
{
    out = PlayableHandle::Null();
    out = GraphOf(graph)->GetRootPlayable(index);
}
int32_t GetTimeUpdateMode(PlayableGraphHandle& graph)
{
    PlayableGraph* g = HandleTarget<PlayableGraph>(graph);
    return g != nullptr ? g->GetTimeUpdateMode() : kDirectorUpdateModeGameTime;
}
int32_t GetUpdateMode(PlayableGraphHandle& graph) { return GraphOf(graph)->GetTimeUpdateMode(); }
int32_t GetOutputCountByType(PlayableGraphHandle& graph, managed::Object* type)
{
    PlayableGraph* g = GraphOf(graph);
    return g->GetOutputCountByType(type != nullptr ? ScriptingTypeGetClass(type) : nullptr);
}
void SetTimeUpdateMode(PlayableGraphHandle& graph, int32_t mode) { GraphOf(graph)->SetTimeUpdateMode(mode); }
managed::Object* GetResolver(PlayableGraphHandle& graph)
{
    return static_cast<managed::Object*>(GraphOf(graph)->GetResolver());
}
void SetResolver(PlayableGraphHandle& graph, managed::Object* resolver) { GraphOf(graph)->SetResolver(resolver); }

bool CreatePlayableHandle(PlayableGraphHandle& graph, PlayableHandle& handle)
{
    PlayableGraph* g = GraphOf(graph);
    Playable* playable = QUARN_NEW_ALIGNED(Playable, kMemDirector, 16)(kPlayableKindAny);
    g->AddPlayable(playable);
    handle = playable->GetHandle();
    return true;
}

bool CreateScriptOutput(PlayableGraphHandle& graph, managed::String* name, PlayableOutputHandle& handle)
{
    handle = PlayableOutputHandle{nullptr, kNullGraphOrOutputVersion};
    PlayableGraph* g = GraphOf(graph);
    const std::string text = name != nullptr ? managed::Utf8Of(managed::ViewOf(name)) : std::string();
    ScriptPlayableOutput* output = ::CreateScriptOutput(g, text.c_str());
    if (output == nullptr)
        return false;
    handle = output->GetHandle();
    return true;
}

bool Connect(PlayableGraphHandle& graph, PlayableHandle& source, int32_t sourceOutputPort, PlayableHandle& destination,
             int32_t destinationInputPort)
{
    GraphOf(graph);
    // An invalid source stands for no source; a live one must be of this graph.
    Playable* sourcePlayable = nullptr;
    if (IsPlayableHandleValid(source))
    {
        if (!IsPlayableOfGraph(graph, source))
            return false;
        sourcePlayable = HandleTarget<Playable>(source);
    }
    // The graph test raises the "may have been deleted" texts for a stale destination.
    if (!IsPlayableOfGraph(graph, destination))
        return false;
    Playable* destinationPlayable = PlayableOf(destination);
    if (!CanChangeInputs(*destinationPlayable))
    {
        ErrorString(kCannotChangeInputs);
        return false;
    }
    return Playable::Connect(sourcePlayable, sourceOutputPort, destinationPlayable, destinationInputPort);
}

void Disconnect(PlayableGraphHandle& graph, PlayableHandle& playable, int32_t inputPort)
{
    GraphOf(graph);
    Playable* p = PlayableOf(playable);
    if (!CanChangeInputs(*p))
        RaiseInvalidOperationException(kCannotChangeInputs);
    Playable::Disconnect(p, inputPort);
}

void DestroyPlayable(PlayableGraphHandle& graph, PlayableHandle& playable)
{
    PlayableGraph* g = GraphOf(graph);
    ValidatePlayableHandle(playable, false);
    if (IsPlayableOfGraph(graph, playable))
        g->DestroyPlayable(playable);
}

void DestroySubgraph(PlayableGraphHandle& graph, PlayableHandle& playable)
{
    PlayableGraph* g = GraphOf(graph);
    ValidatePlayableHandle(playable, false);
    if (IsPlayableOfGraph(graph, playable))
        g->DestroySubgraph(playable);
}

// ---- PlayableHandle --------------------------------------------------------------------------

bool HandleIsValid(PlayableHandle& handle) { return IsPlayableHandleValid(handle); }
managed::Object* GetPlayableTypeOf(PlayableHandle& handle)
{
    ScriptingClassPtr klass = PlayableOf(handle)->GetScriptingClass();
    return klass != nullptr ? static_cast<managed::Object*>(ScriptingClassGetTypeObject(klass)) : nullptr;
}
// Not checked like the others (scripts ask it of any handle), but a stale or null handle answers
// null instead of reaching a node that may be gone.
managed::Object* GetScriptInstance(PlayableHandle& handle)
{
    Playable* p = HandleTarget<Playable>(handle);
    return p != nullptr ? static_cast<managed::Object*>(p->GetScriptInstance()) : nullptr;
}
void SetScriptInstance(PlayableHandle& handle, managed::Object* instance)
{
    PlayableOf(handle)->SetScriptInstance(instance);
}
int32_t GetInputCount(PlayableHandle& handle) { return PlayableOf(handle)->GetInputCount(); }
void SetInputCount(PlayableHandle& handle, int32_t count)
{
    Playable* p = PlayableOf(handle);
    if (!CanChangeInputs(*p))
        RaiseInvalidOperationException(kCannotChangeInputs);
    p->SetInputCount(count);
}
int32_t HandleGetOutputCount(PlayableHandle& handle) { return PlayableOf(handle)->GetOutputCount(); }
void SetOutputCount(PlayableHandle& handle, int32_t count) { PlayableOf(handle)->SetOutputCount(count); }
void GetInput(PlayableHandle& handle, int32_t index, PlayableHandle& out) { out = PlayableOf(handle)->GetInput(index); }
float GetInputWeight(PlayableHandle& handle, int32_t index) { return PlayableOf(handle)->GetInputWeight(index); }
void SetInputWeightFromIndex(PlayableHandle& handle, int32_t index, float weight)
{
    Playable* p = PlayableOf(handle);
    if (!CanSetWeights(*p))
    {
        ErrorString(kCannotSetWeights);
        return;
    }
    p->SetInputWeight(index, weight);
}
void SetInputWeight(PlayableHandle& handle, PlayableHandle& input, float weight)
{
    Playable* p = PlayableOf(handle);
    Playable* in = PlayableOf(input);
    // No can-set-weights test on this path: the input names its port.
    const int32_t index = Playable::FindInputIndex(p, in);
    if (index >= 0)
        p->SetInputWeight(index, weight);
}
int32_t GetPlayState(PlayableHandle& handle) { return PlayableOf(handle)->GetPlayState(); }
void SetPlayState(PlayableHandle& handle, int32_t state) { PlayableOf(handle)->SetPlayState(state); }
double GetSpeed(PlayableHandle& handle) { return PlayableOf(handle)->speed; }
void SetSpeed(PlayableHandle& handle, double speed) { PlayableOf(handle)->SetSpeed(speed); }
double GetDuration(PlayableHandle& handle) { return PlayableOf(handle)->duration; }
void SetDuration(PlayableHandle& handle, double duration) { PlayableOf(handle)->SetDuration(duration); }
double GetTime(PlayableHandle& handle) { return PlayableOf(handle)->GetTime(); }
void SetTime(PlayableHandle& handle, double time) { PlayableOf(handle)->SetTime(time); }
void SetPropagateSetTime(PlayableHandle& handle, bool value) { PlayableOf(handle)->SetPropagateSetTime(value); }
bool IsDoneHandle(PlayableHandle& handle) { return (PlayableOf(handle)->flags & kPlayableDone) != 0; }
void SetDone(PlayableHandle& handle, bool done)
{
    Playable* p = PlayableOf(handle);
    p->flags = done ? (p->flags | kPlayableDone) : (p->flags & ~uint32_t(kPlayableDone));
}
// The clip's native object (null clears); a wrapper whose object is gone counts as null.
void SetAnimatedProperties(PlayableHandle& handle, managed::Object* clip)
{
    Playable* p = PlayableOf(handle);
    p->SetAnimatedProperties(clip != nullptr ? static_cast<AnimationClip*>(ScriptingObjectGetCachedPtr(clip)) : nullptr);
}
void GetGraph(PlayableHandle& handle, PlayableGraphHandle& out)
{
    out = PlayableGraphHandle{nullptr, kNullGraphOrOutputVersion};
    Playable* p = PlayableOf(handle);
    out = p->graph != nullptr ? p->graph->GetHandle() : PlayableGraphHandle::Null();
}

// ---- PlayableOutputHandle --------------------------------------------------------------------

bool OutputIsValid(PlayableOutputHandle& output) { return IsPlayableOutputHandleValid(output); }
managed::Object* GetPlayableOutputTypeOf(PlayableOutputHandle& output)
{
    ScriptingClassPtr klass = OutputOf(output)->GetScriptingType();
    return klass != nullptr ? static_cast<managed::Object*>(ScriptingClassGetTypeObject(klass)) : nullptr;
}
void GetSourcePlayable(PlayableOutputHandle& output, PlayableHandle& out)
{
    Playable* source = OutputOf(output)->GetSourcePlayable();
    out = source != nullptr ? source->GetHandle() : PlayableHandle::Null();
}
void SetSourcePlayable(PlayableOutputHandle& output, PlayableHandle& playable)
{
    PlayableOutput* o = OutputOf(output);
    ValidatePlayableHandle(playable, true);
    o->SetSourcePlayable(HandleTarget<Playable>(playable));
}
int32_t GetSourceInputPort(PlayableOutputHandle& output) { return OutputOf(output)->GetSourceInputPort(); }
void SetSourceInputPort(PlayableOutputHandle& output, int32_t port) { OutputOf(output)->SetSourceInputPort(port); }
float GetWeight(PlayableOutputHandle& output) { return OutputOf(output)->GetWeight(); }
void SetWeight(PlayableOutputHandle& output, float weight) { OutputOf(output)->SetWeight(weight); }
void SetReferenceObject(PlayableOutputHandle& output, managed::Object* object)
{
    OutputOf(output)->referenceObject = object != nullptr ? ScriptingObjectGetInstanceID(object) : 0;
}
managed::Object* GetReferenceObject(PlayableOutputHandle& output)
{
    return static_cast<managed::Object*>(InstanceIDToScriptingObject(OutputOf(output)->GetReferenceObject()));
}
managed::Object* GetUserData(PlayableOutputHandle& output)
{
    return static_cast<managed::Object*>(OutputOf(output)->GetUserData());
}
void SetUserData(PlayableOutputHandle& output, managed::Object* data) { OutputOf(output)->SetUserData(data); }
} // namespace playablecorebindings_detail

PlayableGraph* CheckedPlayableGraph(PlayableGraphHandle& graph)
{
    return playablecorebindings_detail::GraphOf(graph);
}
Playable* CheckedPlayable(PlayableHandle& playable)
{
    return playablecorebindings_detail::PlayableOf(playable);
}
PlayableOutput* CheckedPlayableOutput(PlayableOutputHandle& output)
{
    return playablecorebindings_detail::OutputOf(output);
}

void RegisterPlayableScriptingCalls()
{
    namespace d = playablecorebindings_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_PLAYABLE_GRAPH_CALL(NAME, FUNCTION)                                                                      \
    RegisterTypedInternalCall("QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_" NAME, &d::FUNCTION)
    QUARN_PLAYABLE_GRAPH_CALL("InternalCreate", InternalCreate);
    QUARN_PLAYABLE_GRAPH_CALL("IsValidInternal", IsValid);
    QUARN_PLAYABLE_GRAPH_CALL("DestroyInternal", Destroy);
    QUARN_PLAYABLE_GRAPH_CALL("PlayInternal", Play);
    QUARN_PLAYABLE_GRAPH_CALL("StopInternal", Stop);
    QUARN_PLAYABLE_GRAPH_CALL("EvaluateInternal", Evaluate);
    QUARN_PLAYABLE_GRAPH_CALL("IsPlayingInternal", IsPlaying);
    QUARN_PLAYABLE_GRAPH_CALL("IsDoneInternal", IsDone);
    QUARN_PLAYABLE_GRAPH_CALL("GetPlayableCountInternal", GetPlayableCount);
    QUARN_PLAYABLE_GRAPH_CALL("GetOutputCountInternal", GetOutputCount);
    QUARN_PLAYABLE_GRAPH_CALL("GetRootPlayableCountInternal", GetRootPlayableCount);
    QUARN_PLAYABLE_GRAPH_CALL("GetRootPlayableInternal", GetRootPlayable);
    QUARN_PLAYABLE_GRAPH_CALL("GetTimeUpdateModeInternal", GetTimeUpdateMode);
    QUARN_PLAYABLE_GRAPH_CALL("SetTimeUpdateModeInternal", SetTimeUpdateMode);
    QUARN_PLAYABLE_GRAPH_CALL("GetUpdateModeInternal", GetUpdateMode);
    QUARN_PLAYABLE_GRAPH_CALL("GetOutputCountByTypeInternal", GetOutputCountByType);
    QUARN_PLAYABLE_GRAPH_CALL("GetResolverInternal", GetResolver);
    QUARN_PLAYABLE_GRAPH_CALL("SetResolverInternal", SetResolver);
    QUARN_PLAYABLE_GRAPH_CALL("CreatePlayableHandleInternal", CreatePlayableHandle);
    QUARN_PLAYABLE_GRAPH_CALL("CreateScriptOutputInternal", CreateScriptOutput);
    QUARN_PLAYABLE_GRAPH_CALL("ConnectInternal", Connect);
    QUARN_PLAYABLE_GRAPH_CALL("DisconnectInternal", Disconnect);
    QUARN_PLAYABLE_GRAPH_CALL("DestroyPlayableInternal", DestroyPlayable);
    QUARN_PLAYABLE_GRAPH_CALL("DestroySubgraphInternal", DestroySubgraph);
#undef QUARN_PLAYABLE_GRAPH_CALL
#define QUARN_PLAYABLE_HANDLE_CALL(NAME, FUNCTION)                                                                     \
    RegisterTypedInternalCall("QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_" NAME, &d::FUNCTION)
    QUARN_PLAYABLE_HANDLE_CALL("IsValidInternal", HandleIsValid);
    QUARN_PLAYABLE_HANDLE_CALL("GetPlayableTypeOf", GetPlayableTypeOf);
    QUARN_PLAYABLE_HANDLE_CALL("GetScriptInstance", GetScriptInstance);
    QUARN_PLAYABLE_HANDLE_CALL("SetScriptInstance", SetScriptInstance);
    QUARN_PLAYABLE_HANDLE_CALL("GetInputCountInternal", GetInputCount);
    QUARN_PLAYABLE_HANDLE_CALL("SetInputCountInternal", SetInputCount);
    QUARN_PLAYABLE_HANDLE_CALL("GetOutputCountInternal", HandleGetOutputCount);
    QUARN_PLAYABLE_HANDLE_CALL("SetOutputCountInternal", SetOutputCount);
    QUARN_PLAYABLE_HANDLE_CALL("GetInputInternal", GetInput);
    QUARN_PLAYABLE_HANDLE_CALL("GetInputWeightFromIndexInternal", GetInputWeight);
    QUARN_PLAYABLE_HANDLE_CALL("SetInputWeightFromIndexInternal", SetInputWeightFromIndex);
    QUARN_PLAYABLE_HANDLE_CALL("SetInputWeightInternal", SetInputWeight);
    QUARN_PLAYABLE_HANDLE_CALL("GetPlayStateInternal", GetPlayState);
    QUARN_PLAYABLE_HANDLE_CALL("SetPlayStateInternal", SetPlayState);
    QUARN_PLAYABLE_HANDLE_CALL("GetSpeedInternal", GetSpeed);
    QUARN_PLAYABLE_HANDLE_CALL("SetSpeedInternal", SetSpeed);
    QUARN_PLAYABLE_HANDLE_CALL("GetDurationInternal", GetDuration);
    QUARN_PLAYABLE_HANDLE_CALL("SetDurationInternal", SetDuration);
    QUARN_PLAYABLE_HANDLE_CALL("GetTimeInternal", GetTime);
    QUARN_PLAYABLE_HANDLE_CALL("SetTimeInternal", SetTime);
    QUARN_PLAYABLE_HANDLE_CALL("SetPropagateSetTimeInternal", SetPropagateSetTime);
    QUARN_PLAYABLE_HANDLE_CALL("IsDoneInternal", IsDoneHandle);
    QUARN_PLAYABLE_HANDLE_CALL("SetDoneInternal", SetDone);
    QUARN_PLAYABLE_HANDLE_CALL("GetGraphInternal", GetGraph);
    QUARN_PLAYABLE_HANDLE_CALL("SetAnimatedPropertiesInternal", SetAnimatedProperties);
#undef QUARN_PLAYABLE_HANDLE_CALL
#define QUARN_PLAYABLE_OUTPUT_CALL(NAME, FUNCTION)                                                                     \
    RegisterTypedInternalCall("QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_" NAME, &d::FUNCTION)
    QUARN_PLAYABLE_OUTPUT_CALL("IsValidInternal", OutputIsValid);
    QUARN_PLAYABLE_OUTPUT_CALL("GetPlayableOutputTypeOf", GetPlayableOutputTypeOf);
    QUARN_PLAYABLE_OUTPUT_CALL("GetSourcePlayableInternal", GetSourcePlayable);
    QUARN_PLAYABLE_OUTPUT_CALL("SetSourcePlayableInternal", SetSourcePlayable);
    QUARN_PLAYABLE_OUTPUT_CALL("GetSourceInputPortInternal", GetSourceInputPort);
    QUARN_PLAYABLE_OUTPUT_CALL("SetSourceInputPortInternal", SetSourceInputPort);
    QUARN_PLAYABLE_OUTPUT_CALL("GetWeightInternal", GetWeight);
    QUARN_PLAYABLE_OUTPUT_CALL("SetWeightInternal", SetWeight);
    QUARN_PLAYABLE_OUTPUT_CALL("SetInternalReferenceObject", SetReferenceObject);
    QUARN_PLAYABLE_OUTPUT_CALL("GetInternalReferenceObject", GetReferenceObject);
    QUARN_PLAYABLE_OUTPUT_CALL("GetUserData", GetUserData);
    QUARN_PLAYABLE_OUTPUT_CALL("SetUserData", SetUserData);
#undef QUARN_PLAYABLE_OUTPUT_CALL

    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) {
                                             QuarnEngine::Playables::RegisterPlayableScriptingClasses();
                                             QuarnEngine::Playables::RegisterPlayableAssetClass();
                                         });
    }
}
