#include "engine/animation/legacy/scripting/AnimationClipBindings.h"
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/scripting/AnimationEventScripting.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/Runtime.h"

namespace animationclipbindings_detail
{
typedef managed::Object MObj;

AnimationClip& Self(MObj* self)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(self));
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::AnimationClip))
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<AnimationClip*>(native);
}

QuarnEngine::AnimationEvent* EventOf(MObj* object)
{
    if (object == nullptr || ScriptingObjectGetClass(object) != QuarnEngine::AnimationEvent::StaticClass())
        RaiseArgumentNullException("evt");
    return static_cast<QuarnEngine::AnimationEvent*>(object);
}

void AddEventInternal(MObj* self, MObj* event)
{
    AnimationEvent e;
    AnimationEventFromScripting(*EventOf(event), e);
    Self(self).AddEvent(e);
}

void SetEventsInternal(MObj* self, managed::Array* events)
{
    AnimationClip& clip = Self(self);
    std::vector<AnimationEvent> list;
    const uint64_t n = events != nullptr ? ScriptingArrayLength(events) : 0;
    list.resize(size_t(n));
    for (uint64_t i = 0; i < n; ++i)
    {
        // A null element refuses the whole array: the clip keeps the events it had.
        MObj* element = static_cast<MObj*>(ScriptingArrayGetRef(events, int32_t(i)));
        if (element == nullptr)
            RaiseManagedException("System", "NullReferenceException", "Element %d is null", int(i));
        AnimationEventFromScripting(*EventOf(element), list[size_t(i)]);
    }
    clip.SetEvents(list.data(), list.size());
}

managed::Array* GetEventsInternal(MObj* self)
{
    const AnimationClip::Events& events = Self(self).GetEvents();
    ScriptingClassPtr klass = QuarnEngine::AnimationEvent::StaticClass();
    ScriptingArrayPtr array = ScriptingArrayNew(klass, int(sizeof(void*)), uint64_t(events.size()));
    for (size_t i = 0; i < events.size(); ++i)
    {
        managed::Ref<QuarnEngine::AnimationEvent> e(new QuarnEngine::AnimationEvent());
        AnimationEventToScripting(events[i], *e);
        ScriptingArraySetRef(array, int32_t(i), e.Get());
    }
    return static_cast<managed::Array*>(array);
}

void SetCurve(MObj* self, managed::String* path, MObj* typeObject, managed::String* property, MObj* curve)
{
    AnimationClip& clip = Self(self);
    if (typeObject == nullptr)
        managed::RaiseNullReferenceException("(null)");
    ScriptingClassPtr klass = ScriptingTypeGetClass(typeObject);
    const Type* type = klass != nullptr ? GetNativeTypeForScriptingClass(klass) : nullptr;
    int32_t script = 0;
    if (type == &TypeStorage::ManagedBehaviour)
    {
        ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
        ManagedScript* found = manager != nullptr ? manager->FindScriptByClass(klass) : nullptr;
        if (found == nullptr)
        {
            ErrorString("The script class couldn't be found");
            return;
        }
        script = found->GetInstanceID();
    }
    const QuarnEngine::AnimationCurve* wrapper = ScriptingObjectAs<QuarnEngine::AnimationCurve>(curve);
    const ::AnimationCurve* native = wrapper != nullptr ? static_cast<const ::AnimationCurve*>(wrapper->m_Ptr) : nullptr;
    clip.SetCurve(ScriptingStringToCoreString(path), type, script, ScriptingStringToCoreString(property), native, true);
}

void ClearCurves(MObj* self)
{
    Self(self).ClearCurves();
}
} // namespace animationclipbindings_detail

void RegisterAnimationClipScriptingCalls()
{
    namespace d = animationclipbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.AnimationClip::AddEventInternal", &d::AddEventInternal);
    RegisterTypedInternalCall("QuarnEngine.AnimationClip::SetEventsInternal", &d::SetEventsInternal);
    RegisterTypedInternalCall("QuarnEngine.AnimationClip::GetEventsInternal", &d::GetEventsInternal);
    RegisterTypedInternalCall("QuarnEngine.AnimationClip::SetCurve", &d::SetCurve);
    RegisterTypedInternalCall("QuarnEngine.AnimationClip::ClearCurves", &d::ClearCurves);
}
