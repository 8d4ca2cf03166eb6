#include "engine/animation/director/bindings/ManagedPlayables.h"

#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/director/Playable.h"
#include "engine/core/log/Log.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Playables
{
PlayableHandle PlayableAsset::CreatePlayable(PlayableGraphHandle, managed::Object*)
{
    return PlayableHandle::Null();
}

PlayableHandle PlayableAsset::Internal_CreatePlayable(PlayableAsset* asset, PlayableGraphHandle graph,
                                                      managed::Object* owner)
{
    // A destroyed asset compares equal to null: it makes nothing (the director reports the null
    // result).
    if (ObjectIdentity::op_Equality(asset, nullptr))
        return PlayableHandle::Null();
    return asset->CreatePlayable(graph, owner);
}

double PlayableAsset::Internal_GetPlayableAssetDuration(PlayableAsset* asset)
{
    if (asset == nullptr)
        managed::ThrowNullReference();
    return asset->GetDuration();
}

namespace
{
// The binding type is an automatic property; its field carries the compiler's backing name.
constexpr const char* kSourceBindingTypeField = "<sourceBindingType>k__BackingField";
} // namespace

void MarshalPlayableBindingByValue(const PlayableBinding&)
{
    RaiseReferenceFieldMarshalError(kSourceBindingTypeField, "PlayableBinding");
}

managed::Class* RegisterPlayableAssetClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        RegisterScriptableObjectClass();
        RegisterPlayableScriptingClasses();
        // The binding record: its references are registered fields (the reachability walk
        // reads them).
        const managed::CorlibClasses& c = managed::Corlib();
        managed::ClassBuilder<PlayableBinding>(*image, "QuarnEngine.Playables", "PlayableBinding")
            .Field("m_StreamName", &PlayableBinding::streamName, c.string, managed::kFieldPrivate)
            .Field("m_StreamType", &PlayableBinding::streamType, c.int32, managed::kFieldPrivate)
            .Field("m_SourceObject", &PlayableBinding::sourceObject, RegisterObjectClass(), managed::kFieldPrivate)
            .Field(kSourceBindingTypeField, &PlayableBinding::sourceBindingType, managed::TypeObject::StaticClass(),
                   managed::kFieldPrivate);
        return managed::ClassBuilder<PlayableAsset>(*image, "QuarnEngine.Playables", "PlayableAsset")
            .Parent(ScriptableObject::StaticClass())
            .Flags(managed::kClassAbstract)
            .Method("Internal_CreatePlayable", &PlayableAsset::Internal_CreatePlayable, managed::kMethodPublic | managed::kMethodStatic)
            .Method("Internal_GetPlayableAssetDuration", &PlayableAsset::Internal_GetPlayableAssetDuration,
                    managed::kMethodPublic | managed::kMethodStatic)
            .Get();
    }();
    return klass;
}

namespace PlayableOps
{
#define QUARN_GRAPH_CALL(NAME) "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_" NAME
#define QUARN_HANDLE_CALL(NAME) "QuarnEngine.Playables.PlayableHandle::INTERNAL_CALL_" NAME
#define QUARN_OUTPUT_CALL(NAME) "QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_" NAME

PlayableHandle Null() { return PlayableHandle::Null(); }

bool IsValid(PlayableHandle handle)
{
    static managed::InternalCall<bool (*)(PlayableHandle&)> call(QUARN_HANDLE_CALL("IsValidInternal"));
    return call(handle);
}

PlayableHandle Create(PlayableGraphHandle graph, int32_t inputCount)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, PlayableHandle&)> call(
        QUARN_GRAPH_CALL("CreatePlayableHandleInternal"));
    // A refused count leaves no playable behind in the graph.
    Playable::CheckPortCount(inputCount, "Input");
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, handle))
        return PlayableHandle::Null();
    SetInputCount(handle, inputCount);
    return handle;
}

PlayableHandle CreateScript(PlayableGraphHandle graph, managed::Object* behaviour, int32_t inputCount)
{
    static managed::InternalCall<void (*)(PlayableHandle&, managed::Object*)> call(
        QUARN_HANDLE_CALL("SetScriptInstance"));
    PlayableHandle handle = Create(graph, inputCount);
    if (IsPlayableHandleValid(handle) && behaviour != nullptr)
        call(handle, behaviour);
    return handle;
}

PlayableHandle CreateScriptOfClass(PlayableGraphHandle graph, managed::Class* behaviourClass, int32_t inputCount)
{
    Playable::CheckPortCount(inputCount, "Input"); // before the behaviour is made
    managed::Ref<managed::Object> behaviour;
    managed::Class* scriptable = ObjectIdentity::ScriptableObjectClass();
    if (behaviourClass != nullptr && !behaviourClass->IsAbstract())
    {
        if (scriptable != nullptr && behaviourClass->IsSubclassOf(scriptable, false))
            behaviour = managed::Ref<managed::Object>(GenericLookupCalls::CreateScriptableObject(behaviourClass));
        else
            behaviour = behaviourClass->CreateInstance();
    }
    if (!behaviour)
    {
        ErrorStringMsg("Could not create a script playable of type %s: its behaviour could not be created",
                       behaviourClass != nullptr ? behaviourClass->name : "(null)");
        return PlayableHandle::Null();
    }
    return CreateScript(graph, behaviour.Get(), inputCount);
}

PlayableHandle CreateScriptFromTemplate(PlayableGraphHandle graph, managed::Class* behaviourClass,
                                        managed::Object* behaviourTemplate, int32_t inputCount)
{
    if (behaviourTemplate == nullptr)
        return CreateScriptOfClass(graph, behaviourClass, inputCount);
    managed::Class* engineObject = QuarnEngine::RegisterObjectClass();
    managed::Ref<managed::Object> behaviour;
    if (engineObject != nullptr && behaviourTemplate->GetClass()->IsSubclassOf(engineObject, false))
        behaviour = managed::Ref<managed::Object>(
            ObjectLookups::InstantiateUntyped(static_cast<QuarnEngine::Object*>(behaviourTemplate)).Get());
    if (!behaviour)
    {
        ErrorStringMsg("Could not create a script playable of type %s: its template could not be copied",
                       behaviourTemplate->GetClass()->name);
        return PlayableHandle::Null();
    }
    return CreateScript(graph, behaviour.Get(), inputCount);
}

managed::Ref<managed::Object> GetBehaviour(PlayableHandle handle)
{
    static managed::InternalCall<managed::Object* (*)(PlayableHandle&)> call(QUARN_HANDLE_CALL("GetScriptInstance"));
    return managed::Ref<managed::Object>(call(handle));
}

int32_t GetPlayableCount(PlayableGraphHandle graph)
{
    static managed::InternalCall<int32_t (*)(PlayableGraphHandle&)> call(QUARN_GRAPH_CALL("GetPlayableCountInternal"));
    return call(graph);
}

int32_t GetInputCount(PlayableHandle handle)
{
    static managed::InternalCall<int32_t (*)(PlayableHandle&)> call(QUARN_HANDLE_CALL("GetInputCountInternal"));
    return call(handle);
}

void SetInputCount(PlayableHandle handle, int32_t count)
{
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t)> call(QUARN_HANDLE_CALL("SetInputCountInternal"));
    call(handle, count);
}

PlayableHandle GetInput(PlayableHandle handle, int32_t index)
{
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t, PlayableHandle&)> call(
        QUARN_HANDLE_CALL("GetInputInternal"));
    PlayableHandle out = PlayableHandle::Null();
    call(handle, index, out);
    return out;
}

float GetInputWeight(PlayableHandle handle, int32_t index)
{
    static managed::InternalCall<float (*)(PlayableHandle&, int32_t)> call(
        QUARN_HANDLE_CALL("GetInputWeightFromIndexInternal"));
    return call(handle, index);
}

void SetInputWeight(PlayableHandle handle, int32_t index, float weight)
{
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t, float)> call(
        QUARN_HANDLE_CALL("SetInputWeightFromIndexInternal"));
    call(handle, index, weight);
}

void SetInputWeightOf(PlayableHandle handle, PlayableHandle input, float weight)
{
    static managed::InternalCall<void (*)(PlayableHandle&, PlayableHandle&, float)> call(
        QUARN_HANDLE_CALL("SetInputWeightInternal"));
    call(handle, input, weight);
}

bool Connect(PlayableGraphHandle graph, PlayableHandle source, int32_t sourceOutputPort, PlayableHandle destination,
             int32_t destinationInputPort)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, PlayableHandle&, int32_t, PlayableHandle&, int32_t)>
        call(QUARN_GRAPH_CALL("ConnectInternal"));
    return call(graph, source, sourceOutputPort, destination, destinationInputPort);
}

int32_t GetPlayState(PlayableHandle handle)
{
    static managed::InternalCall<int32_t (*)(PlayableHandle&)> call(QUARN_HANDLE_CALL("GetPlayStateInternal"));
    return call(handle);
}

void SetPlayState(PlayableHandle handle, int32_t state)
{
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t)> call(QUARN_HANDLE_CALL("SetPlayStateInternal"));
    call(handle, state);
}

double GetTime(PlayableHandle handle)
{
    static managed::InternalCall<double (*)(PlayableHandle&)> call(QUARN_HANDLE_CALL("GetTimeInternal"));
    return call(handle);
}

void SetTime(PlayableHandle handle, double time)
{
    static managed::InternalCall<void (*)(PlayableHandle&, double)> call(QUARN_HANDLE_CALL("SetTimeInternal"));
    call(handle, time);
}

double GetDuration(PlayableHandle handle)
{
    static managed::InternalCall<double (*)(PlayableHandle&)> call(QUARN_HANDLE_CALL("GetDurationInternal"));
    return call(handle);
}

void SetDuration(PlayableHandle handle, double duration)
{
    static managed::InternalCall<void (*)(PlayableHandle&, double)> call(QUARN_HANDLE_CALL("SetDurationInternal"));
    call(handle, duration);
}

double GetSpeed(PlayableHandle handle)
{
    static managed::InternalCall<double (*)(PlayableHandle&)> call(QUARN_HANDLE_CALL("GetSpeedInternal"));
    return call(handle);
}

void SetSpeed(PlayableHandle handle, double speed)
{
    static managed::InternalCall<void (*)(PlayableHandle&, double)> call(QUARN_HANDLE_CALL("SetSpeedInternal"));
    call(handle, speed);
}

void SetPropagateSetTime(PlayableHandle handle, bool value)
{
    static managed::InternalCall<void (*)(PlayableHandle&, bool)> call(QUARN_HANDLE_CALL("SetPropagateSetTimeInternal"));
    call(handle, value);
}

void SetAnimatedProperties(PlayableHandle handle, managed::Object* clip)
{
    static managed::InternalCall<void (*)(PlayableHandle&, managed::Object*)> call(
        QUARN_HANDLE_CALL("SetAnimatedPropertiesInternal"));
    call(handle, clip);
}

PlayableOutputHandle CreateScriptOutput(PlayableGraphHandle graph, const char* name)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, managed::String*, PlayableOutputHandle&)> call(
        QUARN_GRAPH_CALL("CreateScriptOutputInternal"));
    managed::Ref<managed::String> text = managed::String::NewUTF8(name != nullptr ? name : "");
    PlayableOutputHandle handle = ManagedHandles::NullOutput();
    if (!call(graph, text.Get(), handle))
        return ManagedHandles::NullOutput();
    return handle;
}

void SetSourcePlayable(PlayableOutputHandle output, PlayableHandle source)
{
    static managed::InternalCall<void (*)(PlayableOutputHandle&, PlayableHandle&)> call(
        QUARN_OUTPUT_CALL("SetSourcePlayableInternal"));
    call(output, source);
}

void SetSourceInputPort(PlayableOutputHandle output, int32_t port)
{
    static managed::InternalCall<void (*)(PlayableOutputHandle&, int32_t)> call(
        QUARN_OUTPUT_CALL("SetSourceInputPortInternal"));
    call(output, port);
}

void SetReferenceObject(PlayableOutputHandle output, managed::Object* object)
{
    static managed::InternalCall<void (*)(PlayableOutputHandle&, managed::Object*)> call(
        QUARN_OUTPUT_CALL("SetInternalReferenceObject"));
    call(output, object);
}

managed::Class* GetBehaviourClass(PlayableHandle handle)
{
    managed::Ref<managed::Object> behaviour = GetBehaviour(handle);
    return behaviour ? behaviour->GetClass() : nullptr;
}

PlayableHandle CheckBehaviourAssignable(PlayableHandle handle, managed::Class* type)
{
    if (!IsValid(handle))
        return handle;
    managed::Class* klass = GetBehaviourClass(handle);
    if (klass == nullptr || type == nullptr || !(klass == type || klass->IsSubclassOf(type, true)))
        RaiseManagedException("System", "InvalidCastException", "%s",
                              "Incompatible handle: Trying to assign a playable data of a different type.");
    return handle;
}

#undef QUARN_GRAPH_CALL
#undef QUARN_HANDLE_CALL
#undef QUARN_OUTPUT_CALL
} // namespace PlayableOps
} // namespace Playables
} // namespace QuarnEngine
