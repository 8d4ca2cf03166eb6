#include "engine/animation/director/bindings/PlayableScriptingClasses.h"

#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Playables
{
managed::Ref<managed::Object> PlayableBehaviour::Clone()
{
    managed::Class* klass = GetClass();
    managed::Ref<managed::Object> copy = klass != nullptr ? klass->CreateInstance() : managed::Ref<managed::Object>();
    if (!copy)
        return copy;
    for (const managed::Class* c = klass; c != nullptr; c = c->parent)
        for (const managed::Field* f : c->fields)
        {
            if (f->IsStatic() || f->type == nullptr || f->offset <= 0)
                continue;
            void* to = reinterpret_cast<char*>(copy.Get()) + f->offset;
            const void* from = reinterpret_cast<const char*>(this) + f->offset;
            if (f->type->IsValueType())
            {
                managed::CopyValues(f->type, to, from, 1);
                continue;
            }
            managed::Object*& target = *static_cast<managed::Object**>(to);
            managed::Object* source = *static_cast<managed::Object* const*>(from);
            if (source != nullptr)
                source->AddRef();
            if (target != nullptr)
                target->Release();
            target = source;
        }
    return copy;
}

managed::Class* RegisterPlayableScriptingClasses()
{
    static managed::Class* behaviour = [] {
        using namespace managed;
        Image* image = GetOrCreateImage("QuarnEngine.dll");
        const char* ns = "QuarnEngine.Playables";
        ClassBuilder<PlayableHandle>(*image, ns, "PlayableHandle")
            .Field("m_Handle", &PlayableHandle::node, Corlib().intPtr, kFieldPrivate)
            .Field("m_Version", &PlayableHandle::version, Corlib().int32, kFieldPrivate);
        ClassBuilder<PlayableOutputHandle>(*image, ns, "PlayableOutputHandle")
            .Field("m_Handle", &PlayableOutputHandle::node, Corlib().intPtr, kFieldPrivate)
            .Field("m_Version", &PlayableOutputHandle::version, Corlib().int32, kFieldPrivate);
        ClassBuilder<PlayableGraphHandle>(*image, ns, "PlayableGraph")
            .Field("m_Handle", &PlayableGraphHandle::node, Corlib().intPtr, kFieldPrivate)
            .Field("m_Version", &PlayableGraphHandle::version, Corlib().int32, kFieldPrivate);
        ClassBuilder<ScriptFrameInfo>(*image, ns, "FrameData")
            .Field("m_FrameID", &ScriptFrameInfo::frameId, kFieldPrivate)
            .Field("m_DeltaTime", &ScriptFrameInfo::delta, kFieldPrivate)
            .Field("m_Weight", &ScriptFrameInfo::weight, kFieldPrivate)
            .Field("m_EffectiveWeight", &ScriptFrameInfo::effectiveWeight, kFieldPrivate)
            .Field("m_EffectiveSpeed", &ScriptFrameInfo::effectiveSpeed, kFieldPrivate)
            .Field("m_Flags", &ScriptFrameInfo::flags, kFieldPrivate);
        ClassBuilder<PlayableValue>(*image, ns, "Playable").Field("m_Handle", &PlayableValue::m_Handle, kFieldPrivate);
        ClassBuilder<PlayableOutputValue>(*image, ns, "PlayableOutput")
            .Field("m_Handle", &PlayableOutputValue::m_Handle, kFieldPrivate);
        ClassBuilder<ScriptPlayableOutputValue>(*image, ns, "ScriptPlayableOutput")
            .Field("m_Handle", &ScriptPlayableOutputValue::m_Handle, kFieldPrivate);
        return ClassBuilder<PlayableBehaviour>(*image, ns, "PlayableBehaviour")
            .Flags(kClassAbstract)
            .Method("OnGraphStart", &PlayableBehaviour::OnGraphStart)
            .Method("OnGraphStop", &PlayableBehaviour::OnGraphStop)
            .Method("OnPlayableCreate", &PlayableBehaviour::OnPlayableCreate)
            .Method("OnPlayableDestroy", &PlayableBehaviour::OnPlayableDestroy)
            .Method("OnBehaviourPlay", &PlayableBehaviour::OnBehaviourPlay)
            .Method("OnBehaviourPause", &PlayableBehaviour::OnBehaviourPause)
            .Method("PrepareFrame", &PlayableBehaviour::PrepareFrame)
            .Method("ProcessFrame", &PlayableBehaviour::ProcessFrame)
            .Method("Clone", &PlayableBehaviour::Clone, kMethodPublic | kMethodVirtual)
            .Get();
    }();
    return behaviour;
}
} // namespace Playables
} // namespace QuarnEngine

// ---- checks ----------------------------------------------------------------------------------

bool ValidatePlayableGraphHandle(const PlayableGraphHandle& graph)
{
    if (graph.version == 0)
        RaiseInvalidOperationException(
            "This PlayableGraph is invalid. To create a valid PlayableGraph, please use the CreateGraph method.");
    if (graph.node == nullptr)
        RaiseNullReferenceExceptionFormat("This PlayableGraph is null. Call IsValid() on PlayableGraphs to verify that "
                                          "they are valid before calling methods on them.");
    if (graph.node->GetVersion() != graph.version)
        RaiseInvalidOperationException("This PlayableGraph is invalid. It may have been deleted.");
    return true;
}

bool ValidatePlayableOutputHandle(const PlayableOutputHandle& output)
{
    if (output.version == 0)
        RaiseInvalidOperationException("This PlayableOutput is invalid. To create a valid PlayableOutput, please use "
                                       "the PlayableGraph.CreateOutput method.");
    if (output.node == nullptr)
        RaiseNullReferenceExceptionFormat("This PlayableOutput is null. Call IsValid() on PlayableOutputs to verify "
                                          "that they are valid before calling methods on them.");
    if (output.node->GetVersion() != output.version)
        RaiseInvalidOperationException("This PlayableOutput is invalid. It may have been deleted.");
    return true;
}

bool ValidatePlayableHandle(const PlayableHandle& playable, bool allowNull)
{
    if (playable.version == 0)
        RaiseArgumentException("The playable passed as an argument is invalid. To create a valid playable, please use "
                               "the appropriate Create method");
    if (playable.node != nullptr && playable.node->GetVersion() != playable.version)
        RaiseInvalidOperationException("The playable passed as an argument is invalid. It may have been deleted.");
    if (playable.node == nullptr && !allowNull)
        RaiseManagedException("System", "ArgumentNullException", "%s",
                              "The playable passed as an argument is null. Call IsValid() on playables to verify that "
                              "they are valid before you use them.");
    return true;
}

bool IsPlayableOfGraph(const PlayableGraphHandle& graph, const PlayableHandle& playable)
{
    if (!IsPlayableGraphHandleValid(graph))
        RaiseInvalidOperationException("This PlayableGraph is invalid. It may have been deleted.");
    if (!IsPlayableHandleValid(playable))
        RaiseInvalidOperationException("The playable passed as an argument is invalid. It may have been deleted.");
    Playable* p = HandleTarget<Playable>(playable);
    return p != nullptr && p->graph == HandleTarget<PlayableGraph>(graph);
}

bool CanChangeInputs(const Playable& playable)
{
    return (playable.restrictions & kPlayableCannotChangeInputs) == 0;
}

bool CanSetWeights(const Playable& playable)
{
    return (playable.restrictions & kPlayableCannotSetWeights) == 0;
}
