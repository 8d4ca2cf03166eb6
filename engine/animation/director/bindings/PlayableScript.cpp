#include "engine/animation/director/bindings/PlayableScript.h"

#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include <string>
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace playablescript_detail
{
namespace P = QuarnEngine::Playables;

P::PlayableValue Wrap(PlayableHandle handle)
{
    return P::PlayableValue{handle};
}

#define QUARN_GRAPH_CALL(NAME) "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_" NAME
} // namespace playablescript_detail

namespace PlayableScript
{
namespace P = QuarnEngine::Playables;
namespace O = QuarnEngine::Playables::PlayableOps;

managed::Class* PlayableClass()
{
    P::RegisterPlayableScriptingClasses();
    return managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine.Playables", "Playable");
}

managed::Class* OutputClass()
{
    P::RegisterPlayableScriptingClasses();
    return managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine.Playables", "PlayableOutput");
}

P::PlayableValue NullPlayable() { return playablescript_detail::Wrap(P::ManagedHandles::NullPlayable()); }
P::PlayableValue CreatePlayable(const PlayableGraphHandle& graph, int32_t inputCount)
{
    return playablescript_detail::Wrap(O::Create(graph, inputCount));
}
bool IsValid(const P::PlayableValue& p) { return O::IsValid(p.m_Handle); }
double GetTime(const P::PlayableValue& p) { return O::GetTime(p.m_Handle); }
void SetTime(const P::PlayableValue& p, double time) { O::SetTime(p.m_Handle, time); }
double GetDuration(const P::PlayableValue& p) { return O::GetDuration(p.m_Handle); }
void SetDuration(const P::PlayableValue& p, double duration) { O::SetDuration(p.m_Handle, duration); }
double GetSpeed(const P::PlayableValue& p) { return O::GetSpeed(p.m_Handle); }
void SetSpeed(const P::PlayableValue& p, double speed) { O::SetSpeed(p.m_Handle, speed); }
int32_t GetPlayState(const P::PlayableValue& p) { return O::GetPlayState(p.m_Handle); }
void SetPlayState(const P::PlayableValue& p, int32_t state) { O::SetPlayState(p.m_Handle, state); }
int32_t GetInputCount(const P::PlayableValue& p) { return O::GetInputCount(p.m_Handle); }
void SetInputCount(const P::PlayableValue& p, int32_t count) { O::SetInputCount(p.m_Handle, count); }
float GetInputWeight(const P::PlayableValue& p, int32_t index)
{
    P::ManagedHandles::CheckInputIndex(p.m_Handle, index);
    return O::GetInputWeight(p.m_Handle, index);
}
void SetInputWeight(const P::PlayableValue& p, int32_t index, float weight)
{
    P::ManagedHandles::CheckInputIndex(p.m_Handle, index);
    O::SetInputWeight(p.m_Handle, index, weight);
}
bool Connect(const PlayableGraphHandle& graph, const P::PlayableValue& source, int32_t sourceOutputPort,
             const P::PlayableValue& destination, int32_t destinationInputPort)
{
    return P::ManagedHandles::Connect(graph, source.m_Handle, sourceOutputPort, destination.m_Handle,
                                      destinationInputPort);
}

P::PlayableOutputValue NullOutput() { return P::PlayableOutputValue{P::ManagedHandles::NullOutput()}; }
P::PlayableOutputValue CreateScriptOutput(const PlayableGraphHandle& graph, managed::String* name)
{
    const std::string text = name != nullptr ? managed::Utf8Of(managed::ViewOf(name)) : std::string();
    return P::PlayableOutputValue{O::CreateScriptOutput(graph, text.c_str())};
}
bool IsOutputValid(const P::PlayableOutputValue& o) { return P::ManagedHandles::IsValid(o.m_Handle); }
void SetSourcePlayable(const P::PlayableOutputValue& o, const P::PlayableValue& source)
{
    O::SetSourcePlayable(o.m_Handle, source.m_Handle);
}
void SetSourceInputPort(const P::PlayableOutputValue& o, int32_t port) { O::SetSourceInputPort(o.m_Handle, port); }
void SetReferenceObject(const P::PlayableOutputValue& o, managed::Object* object)
{
    O::SetReferenceObject(o.m_Handle, object);
}

managed::Class* GraphClass()
{
    P::RegisterPlayableScriptingClasses();
    return managed::ClassOf<PlayableGraphHandle>();
}
PlayableGraphHandle CreateGraph()
{
    static managed::InternalCall<void (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("InternalCreate"));
    PlayableGraphHandle g = PlayableGraphHandle::Null();
    call(g);
    return g;
}
bool IsGraphValid(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("IsValidInternal"));
    PlayableGraphHandle g = graph;
    return call(g);
}
void PlayGraph(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<void (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("PlayInternal"));
    PlayableGraphHandle g = graph;
    call(g);
}
void StopGraph(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<void (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("StopInternal"));
    PlayableGraphHandle g = graph;
    call(g);
}
void DestroyGraph(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<void (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("DestroyInternal"));
    PlayableGraphHandle g = graph;
    call(g);
}
void EvaluateGraph(const PlayableGraphHandle& graph, float deltaTime)
{
    static managed::InternalCall<void (*)(PlayableGraphHandle&, float)> call(QUARN_GRAPH_CALL("EvaluateInternal"));
    PlayableGraphHandle g = graph;
    call(g, deltaTime);
}
int32_t GetPlayableCount(const PlayableGraphHandle& graph) { return O::GetPlayableCount(graph); }
int32_t GetOutputCount(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<int32_t (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("GetOutputCountInternal"));
    PlayableGraphHandle g = graph;
    return call(g);
}
int32_t GetRootPlayableCount(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<int32_t (*)(PlayableGraphHandle&)> call(
        QUARN_GRAPH_CALL("GetRootPlayableCountInternal"));
    PlayableGraphHandle g = graph;
    return call(g);
}
P::PlayableValue GetRootPlayable(const PlayableGraphHandle& graph, int32_t index)
{
    static managed::InternalCall<void (*)(int32_t, PlayableGraphHandle&, PlayableHandle&)> call(
        QUARN_GRAPH_CALL("GetRootPlayableInternal"));
    PlayableGraphHandle g = graph;
    PlayableHandle out = PlayableHandle::Null();
    call(index, g, out);
    return playablescript_detail::Wrap(out);
}
bool IsPlaying(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("IsPlayingInternal"));
    PlayableGraphHandle g = graph;
    return call(g);
}
bool IsDone(const PlayableGraphHandle& graph)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("IsDoneInternal"));
    PlayableGraphHandle g = graph;
    return call(g);
}
} // namespace PlayableScript
#undef QUARN_GRAPH_CALL
