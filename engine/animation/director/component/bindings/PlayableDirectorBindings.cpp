#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include <mutex>

#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/object/Object.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace playabledirectorbindings_detail
{
typedef managed::Object MObj;

// A wrapper without a native director raises NullReferenceException with an empty message.
::PlayableDirector& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::PlayableDirector>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::PlayableDirector*>(native);
}

Object* NativeOf(MObj* object)
{
    return static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
}

MObj* WrapperOf(Object* object)
{
    return static_cast<MObj*>(GetScriptingWrapperForObject(object));
}

int32_t GetState(MObj* self) { return Self(self).GetPlayState(); }
int32_t GetExtrapolationMode(MObj* self) { return Self(self).GetWrapMode(); }
void SetExtrapolationMode(MObj* self, int32_t mode) { Self(self).SetWrapMode(mode); }
int32_t GetTimeUpdateMode(MObj* self) { return Self(self).GetUpdateMode(); }
void SetTimeUpdateMode(MObj* self, int32_t mode) { Self(self).SetUpdateMode(mode); }
double GetTime(MObj* self) { return Self(self).GetTime(); }
void SetTime(MObj* self, double time) { Self(self).SetTime(time); }
double GetInitialTime(MObj* self) { return Self(self).GetInitialTime(); }
void SetInitialTime(MObj* self, double time) { Self(self).SetInitialTime(time); }
double GetDuration(MObj* self) { return Self(self).GetDuration(); }
void Evaluate(MObj* self) { Self(self).Evaluate(); }
void DeferredEvaluate(MObj* self) { Self(self).DeferredEvaluate(); }
void Play(MObj* self) { Self(self).Play(); }
void Stop(MObj* self) { Self(self).Stop(); }
void StopImmediately(MObj* self) { Self(self).StopImmediately(); }
void Pause(MObj* self) { Self(self).Pause(); }
void Resume(MObj* self) { Self(self).Resume(); }
void SetPlayableAssetInternal(MObj* self, MObj* asset) { Self(self).SetPlayableAsset(NativeOf(asset)); }
MObj* GetPlayableAssetInternal(MObj* self) { return WrapperOf(Self(self).GetPlayableAsset()); }

void SetReferenceValue(MObj* self, QuarnEngine::PropertyName& id, MObj* value)
{
    Self(self).SetReferenceValue(id.id, NativeOf(value));
}
MObj* GetReferenceValue(MObj* self, QuarnEngine::PropertyName& id, bool& valid)
{
    return WrapperOf(Self(self).GetReferenceValue(id.id, valid));
}
void ClearReferenceValue(MObj* self, QuarnEngine::PropertyName& id) { Self(self).ClearReferenceValue(id.id); }
void InternalGetCurrentGraph(MObj* self, PlayableGraphHandle& graph) { graph = Self(self).GetCurrentGraph(); }
void SetGenericBinding(MObj* self, MObj* key, MObj* value) { Self(self).SetGenericBinding(NativeOf(key), NativeOf(value)); }
MObj* GetGenericBinding(MObj* self, MObj* key) { return WrapperOf(Self(self).GetGenericBinding(NativeOf(key))); }
bool HasGenericBinding(MObj* self, MObj* key) { return Self(self).HasGenericBinding(NativeOf(key)); }

// The generic value definition "ExposedReference`1" and the lock its constructed classes are
// made under.
managed::Class* g_ExposedReferenceDefinition = nullptr;
std::mutex g_ExposedReferenceMutex;

managed::Class* MakeExposedReferenceDefinition(managed::Image& image)
{
    managed::Class* d = managed::CreateClass(&image, "QuarnEngine", "ExposedReference`1");
    d->kind = managed::kClassKindValueType;
    d->typeCode = managed::kTypeValueType;
    d->parent = managed::Corlib().valueType;
    d->flags = managed::kClassGenericDefinition | managed::kClassSerializable | managed::kClassSealed;
    d->genericParameterCount = 1;
    // Script-side MakeGenericType: an instance for any argument, as the engine makes them.
    d->makeGenericInstance = [](const managed::Class* const* arguments, int count) -> managed::Class* {
        return count == 1 ? QuarnEngine::ExposedReferenceClass(const_cast<managed::Class*>(arguments[0])) : nullptr;
    };
    return d;
}

// A zeroed (unnamed, no default) value of a constructed class, boxed.
managed::Ref<managed::Object> NewExposedReferenceValue(const managed::Class* klass)
{
    return managed::Ref<managed::Object>(managed::BoxedValue::New(const_cast<managed::Class*>(klass), nullptr).Get());
}
} // namespace playabledirectorbindings_detail

#define QUARN_DIRECTOR_CALL(NAME) "QuarnEngine.Playables.PlayableDirector::" NAME

namespace QuarnEngine
{
namespace Playables
{
int32_t PlayableDirector::GetState()
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call(QUARN_DIRECTOR_CALL("get_state"));
    return call(this);
}
int32_t PlayableDirector::GetExtrapolationMode()
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call(QUARN_DIRECTOR_CALL("get_extrapolationMode"));
    return call(this);
}
void PlayableDirector::SetExtrapolationMode(int32_t mode)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> call(QUARN_DIRECTOR_CALL("set_extrapolationMode"));
    call(this, mode);
}
int32_t PlayableDirector::GetTimeUpdateMode()
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call(QUARN_DIRECTOR_CALL("get_timeUpdateMode"));
    return call(this);
}
void PlayableDirector::SetTimeUpdateMode(int32_t mode)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> call(QUARN_DIRECTOR_CALL("set_timeUpdateMode"));
    call(this, mode);
}
double PlayableDirector::GetTime()
{
    static managed::InternalCall<double (*)(managed::Object*)> call(QUARN_DIRECTOR_CALL("get_time"));
    return call(this);
}
void PlayableDirector::SetTime(double time)
{
    static managed::InternalCall<void (*)(managed::Object*, double)> call(QUARN_DIRECTOR_CALL("set_time"));
    call(this, time);
}
double PlayableDirector::GetInitialTime()
{
    static managed::InternalCall<double (*)(managed::Object*)> call(QUARN_DIRECTOR_CALL("get_initialTime"));
    return call(this);
}
void PlayableDirector::SetInitialTime(double time)
{
    static managed::InternalCall<void (*)(managed::Object*, double)> call(QUARN_DIRECTOR_CALL("set_initialTime"));
    call(this, time);
}
double PlayableDirector::GetDuration()
{
    static managed::InternalCall<double (*)(managed::Object*)> call(QUARN_DIRECTOR_CALL("get_duration"));
    return call(this);
}

#define QUARN_DIRECTOR_VOID(METHOD, NAME)                                                                              \
    void PlayableDirector::METHOD()                                                                                    \
    {                                                                                                                  \
        static managed::InternalCall<void (*)(managed::Object*)> call(QUARN_DIRECTOR_CALL(NAME));                      \
        call(this);                                                                                                    \
    }
QUARN_DIRECTOR_VOID(Evaluate, "Evaluate")
QUARN_DIRECTOR_VOID(DeferredEvaluate, "DeferredEvaluate")
QUARN_DIRECTOR_VOID(Play, "Play")
QUARN_DIRECTOR_VOID(Stop, "Stop")
QUARN_DIRECTOR_VOID(StopImmediately, "StopImmediately")
QUARN_DIRECTOR_VOID(Pause, "Pause")
QUARN_DIRECTOR_VOID(Resume, "Resume")
#undef QUARN_DIRECTOR_VOID

void PlayableDirector::SetPlayableAsset(managed::Object* asset)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        QUARN_DIRECTOR_CALL("SetPlayableAssetInternal"));
    call(this, asset);
}
managed::Object* PlayableDirector::GetPlayableAsset()
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call(
        QUARN_DIRECTOR_CALL("GetPlayableAssetInternal"));
    return call(this);
}
void PlayableDirector::SetReferenceValue(PropertyName id, managed::Object* value)
{
    static managed::InternalCall<void (*)(managed::Object*, PropertyName&, managed::Object*)> call(
        QUARN_DIRECTOR_CALL("INTERNAL_CALL_SetReferenceValue"));
    call(this, id, value);
}
managed::Object* PlayableDirector::GetReferenceValue(PropertyName id, bool& valid)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, PropertyName&, bool&)> call(
        QUARN_DIRECTOR_CALL("INTERNAL_CALL_GetReferenceValue"));
    return call(this, id, valid);
}
void PlayableDirector::ClearReferenceValue(PropertyName id)
{
    static managed::InternalCall<void (*)(managed::Object*, PropertyName&)> call(
        QUARN_DIRECTOR_CALL("INTERNAL_CALL_ClearReferenceValue"));
    call(this, id);
}
PlayableGraphHandle PlayableDirector::GetPlayableGraph()
{
    static managed::InternalCall<void (*)(managed::Object*, PlayableGraphHandle&)> call(
        QUARN_DIRECTOR_CALL("INTERNAL_CALL_InternalGetCurrentGraph"));
    PlayableGraphHandle graph{nullptr, 0};
    call(this, graph);
    return graph;
}
void PlayableDirector::SetGenericBinding(managed::Object* key, managed::Object* value)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, managed::Object*)> call(
        QUARN_DIRECTOR_CALL("SetGenericBinding"));
    call(this, key, value);
}
managed::Object* PlayableDirector::GetGenericBinding(managed::Object* key)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> call(
        QUARN_DIRECTOR_CALL("GetGenericBinding"));
    return call(this, key);
}
bool PlayableDirector::HasGenericBinding(managed::Object* key)
{
    static managed::InternalCall<bool (*)(managed::Object*, managed::Object*)> call(
        QUARN_DIRECTOR_CALL("HasGenericBinding"));
    return call(this, key);
}

managed::Class* RegisterPlayableDirectorScriptingClasses()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        RegisterPlayableScriptingClasses();
        managed::ClassBuilder<PropertyName>(*image, "QuarnEngine", "PropertyName")
            .Field("id", &PropertyName::id, managed::kFieldPrivate);
        playabledirectorbindings_detail::g_ExposedReferenceDefinition =
            playabledirectorbindings_detail::MakeExposedReferenceDefinition(*image);
        return managed::ClassBuilder<PlayableDirector>(*image, "QuarnEngine.Playables", "PlayableDirector")
            .Parent(RegisterBehaviourClass())
            .Get();
    }();
    return klass;
}
} // namespace Playables

managed::Class* ExposedReferenceClass(managed::Class* argument)
{
    namespace d = playabledirectorbindings_detail;
    Playables::RegisterPlayableDirectorScriptingClasses();
    if (argument == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(d::g_ExposedReferenceMutex);
    managed::Class* definition = d::g_ExposedReferenceDefinition;
    const managed::Class* arguments[1] = {argument};
    if (managed::Class* found = managed::FindGenericInstance(definition, arguments, 1))
        return found;
    // Made outside the image (only the definition is listed among its classes) but of it, so the
    // serializer takes it for an engine value.
    managed::Class* k = managed::CreateClass(nullptr, definition->nameSpace, definition->name);
    k->image = definition->image;
    k->kind = managed::kClassKindValueType;
    k->typeCode = managed::kTypeGenericInst;
    k->parent = managed::Corlib().valueType;
    k->flags = managed::kClassSerializable | managed::kClassSealed;
    k->instanceSize = int32_t(sizeof(ExposedReference<managed::Object>));
    k->factory = &d::NewExposedReferenceValue;
    k->genericDefinition = definition;
    k->genericArguments.push_back(argument);
    // Value-type offsets count the 16-byte box header, as registered value classes do.
    typedef ExposedReference<managed::Object> Shape;
    managed::CreateField(k, "exposedName", managed::ClassOf<PropertyName>(),
                         managed::detail::MemberOffset(&Shape::exposedName) + 16, managed::kFieldPublic);
    managed::CreateField(k, "defaultValue", RegisterObjectClass(),
                         managed::detail::MemberOffset(&Shape::defaultValue) + 16, managed::kFieldPublic);
    managed::AddGenericInstance(k);
    return k;
}

managed::Object* ResolveExposedName(managed::Object* resolver, PropertyName name, bool& found)
{
    found = false;
    Playables::PlayableDirector* director =
        resolver != nullptr && (resolver->GetClass() == Playables::PlayableDirector::StaticClass() ||
                                resolver->GetClass()->IsSubclassOf(Playables::PlayableDirector::StaticClass(), false))
            ? static_cast<Playables::PlayableDirector*>(resolver)
            : nullptr;
    if (director == nullptr || ScriptingObjectGetCachedPtr(director) == nullptr)
        return nullptr;
    return director->GetReferenceValue(name, found);
}

void RaiseExposedReferenceCast()
{
    managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
}
} // namespace QuarnEngine

void RegisterPlayableDirectorScriptingCalls()
{
    namespace d = playabledirectorbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("get_state"), &d::GetState);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("get_extrapolationMode"), &d::GetExtrapolationMode);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("set_extrapolationMode"), &d::SetExtrapolationMode);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("get_timeUpdateMode"), &d::GetTimeUpdateMode);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("set_timeUpdateMode"), &d::SetTimeUpdateMode);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("get_time"), &d::GetTime);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("set_time"), &d::SetTime);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("get_initialTime"), &d::GetInitialTime);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("set_initialTime"), &d::SetInitialTime);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("get_duration"), &d::GetDuration);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("Evaluate"), &d::Evaluate);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("DeferredEvaluate"), &d::DeferredEvaluate);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("SetPlayableAssetInternal"), &d::SetPlayableAssetInternal);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("GetPlayableAssetInternal"), &d::GetPlayableAssetInternal);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("Play"), &d::Play);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("Stop"), &d::Stop);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("StopImmediately"), &d::StopImmediately);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("Pause"), &d::Pause);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("Resume"), &d::Resume);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("INTERNAL_CALL_SetReferenceValue"), &d::SetReferenceValue);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("INTERNAL_CALL_GetReferenceValue"), &d::GetReferenceValue);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("INTERNAL_CALL_ClearReferenceValue"), &d::ClearReferenceValue);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("INTERNAL_CALL_InternalGetCurrentGraph"), &d::InternalGetCurrentGraph);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("SetGenericBinding"), &d::SetGenericBinding);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("GetGenericBinding"), &d::GetGenericBinding);
    RegisterTypedInternalCall(QUARN_DIRECTOR_CALL("HasGenericBinding"), &d::HasGenericBinding);
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", [](managed::Image&) {
            QuarnEngine::Playables::RegisterPlayableDirectorScriptingClasses();
        });
    }
}
#undef QUARN_DIRECTOR_CALL
