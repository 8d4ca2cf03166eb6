#include "engine/animation/legacy/scripting/AnimationEventScripting.h"
#include <cstring>
#include "engine/animation/legacy/AnimationEventDelivery.h"
#include "engine/animation/legacy/scripting/AnimationStateBindings.h"
#include "engine/core/log/Log.h"
#include "engine/scripting/api/Debug.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Component.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace
{
AnimatorClipInfoToScriptingFunction gClipInfoToScripting = nullptr;

managed::Ref<managed::Object> AsRef(ScriptingObjectPtr object)
{
    return managed::Ref<managed::Object>(static_cast<managed::Object*>(object));
}

ScriptingObjectPtr WrapperOf(int32_t instanceID)
{
    Object* object = PPtr<Object>(instanceID).Dereference();
    return object != nullptr ? GetScriptingWrapperForObject(object) : nullptr;
}

// The scripting class an object argument is checked against.
ScriptingClassPtr ClassOfReferencedObject(Object& object)
{
    if (object.IsDerivedFrom(&TypeStorage::ManagedBehaviour))
        return static_cast<ManagedBehaviour&>(object).GetClass();
    ScriptingObjectPtr wrapper = GetScriptingWrapperForObject(&object);
    return wrapper != nullptr ? ScriptingObjectGetClass(wrapper) : nullptr;
}

enum ArgumentChoice
{
    kArgNone,
    kArgFloat,
    kArgInt,
    kArgString,
    kArgEvent,
    kArgObject,
    kArgFail,
};

ArgumentChoice ChooseArgument(ScriptingMethodPtr method, const AnimationEvent& e, ScriptingObjectPtr& objectArgument)
{
    const int count = ScriptingMethodGetParamCount(method);
    if (count == 0)
        return kArgNone;
    if (count > 1)
        return kArgFail;
    ScriptingClassPtr parameter = ScriptingClassFromType(ScriptingMethodGetParamType(method, 0));
    if (parameter == nullptr)
        return kArgFail;
    const int code = parameter->typeCode;
    if (code == managed::kTypeR4)
        return kArgFloat;
    if (code == managed::kTypeI4)
        return kArgInt;
    if (code == managed::kTypeString)
        return kArgString;
    if (parameter == QuarnEngine::AnimationEvent::StaticClass())
        return kArgEvent;
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    ScriptingClassPtr engineObject = core != nullptr ? core->Object : nullptr;
    if (engineObject != nullptr && (parameter == engineObject || ScriptingClassIsSubclassOf(parameter, engineObject)))
    {
        Object* referenced = e.objectReferenceParameter.Dereference();
        if (referenced == nullptr)
        {
            objectArgument = nullptr;
            return kArgObject;
        }
        ScriptingClassPtr klass = ClassOfReferencedObject(*referenced);
        if (klass != nullptr && (klass == parameter || ScriptingClassIsSubclassOf(klass, parameter)))
        {
            objectArgument = GetScriptingWrapperForObject(referenced);
            return kArgObject;
        }
    }
    if (ScriptingClassIsEnum(parameter))
        return kArgInt;
    return kArgFail;
}
} // namespace

namespace QuarnEngine
{
const char* const kAnimationEventMarshalMessage =
    "Cannot marshal field 'm_StateSender' of type 'AnimationEvent': Reference type field marshaling is not supported.";

AnimationEvent::AnimationEvent()
    : m_FunctionName(managed::String::NewUTF8("")), m_StringParameter(managed::String::NewUTF8(""))
{
}

managed::Object* AnimationEvent::GetAnimationState() const
{
    if (m_Source != 1)
        Debug::LogError(managed::String::NewUTF8("AnimationEvent was not fired by Animation component, you shouldn't use AnimationEvent.animationState").Get());
    return m_StateSender.Get();
}

const uint8_t* AnimationEvent::GetAnimatorStateInfo() const
{
    if (m_Source != 2)
        Debug::LogError(managed::String::NewUTF8("AnimationEvent was not fired by Animator component, you shouldn't use AnimationEvent.animatorStateInfo").Get());
    return m_AnimatorStateInfo;
}

managed::Object* AnimationEvent::GetAnimatorClipInfo() const
{
    if (m_Source != 2)
        Debug::LogError(managed::String::NewUTF8("AnimationEvent was not fired by Animator component, you shouldn't use AnimationEvent.animatorClipInfo").Get());
    return m_AnimatorClipInfo.Get();
}

int32_t AnimationEvent::GetHashCode() const
{
    if (!m_FunctionName)
        managed::RaiseNullReferenceException("");
    uint32_t bits = 0;
    std::memcpy(&bits, &m_Time, sizeof(bits));
    return int32_t(uint32_t(m_FunctionName->GetHashCode()) * 33u + bits);
}

void AnimationEvent::MarshalToNative(const AnimationEvent*, void*)
{
    managed::RaiseException("System", "ArgumentException", kAnimationEventMarshalMessage);
}

void AnimationEvent::MarshalFromNative(const void*, AnimationEvent*)
{
    managed::RaiseException("System", "ArgumentException", kAnimationEventMarshalMessage);
}

managed::Class* RegisterAnimationEventClass(managed::Image& image)
{
    return managed::ClassBuilder<AnimationEvent>(image, "QuarnEngine", "AnimationEvent")
        .Field("m_Time", &AnimationEvent::m_Time)
        .Field("m_FunctionName", &AnimationEvent::m_FunctionName)
        .Field("m_StringParameter", &AnimationEvent::m_StringParameter)
        .Field("m_ObjectReferenceParameter", &AnimationEvent::m_ObjectReferenceParameter)
        .Field("m_FloatParameter", &AnimationEvent::m_FloatParameter)
        .Field("m_IntParameter", &AnimationEvent::m_IntParameter)
        .Field("m_MessageOptions", &AnimationEvent::m_MessageOptions)
        .Field("m_Source", &AnimationEvent::m_Source)
        .Field("m_StateSender", &AnimationEvent::m_StateSender)
        .Field("m_AnimatorClipInfo", &AnimationEvent::m_AnimatorClipInfo)
        .Get();
}
} // namespace QuarnEngine

void SetAnimatorClipInfoToScriptingFunction(AnimatorClipInfoToScriptingFunction function)
{
    gClipInfoToScripting = function;
}

void AnimationEventToScripting(const AnimationEvent& e, QuarnEngine::AnimationEvent& out)
{
    out.m_Time = e.time;
    out.m_FunctionName = managed::Ref<managed::String>(static_cast<managed::String*>(ScriptingStringNew(e.functionName.c_str())));
    out.m_StringParameter = managed::Ref<managed::String>(static_cast<managed::String*>(ScriptingStringNew(e.data.c_str())));
    out.m_ObjectReferenceParameter = AsRef(WrapperOf(e.objectReferenceParameter.GetInstanceID()));
    out.m_FloatParameter = e.floatParameter;
    out.m_IntParameter = e.intParameter;
    out.m_MessageOptions = e.messageOptions;
    out.m_Source = e.stateSender != nullptr ? 1 : (e.animatorClipInfo != nullptr ? 2 : 0);
    out.m_StateSender = managed::Ref<managed::Object>(GetAnimationStateWrapper(static_cast<AnimationState*>(e.stateSender)));
    if (e.animatorStateInfo != nullptr)
        std::memcpy(out.m_AnimatorStateInfo, e.animatorStateInfo, sizeof(out.m_AnimatorStateInfo));
    if (e.animatorClipInfo != nullptr && gClipInfoToScripting != nullptr)
        out.m_AnimatorClipInfo = AsRef(gClipInfoToScripting(e.animatorClipInfo));
}

void AnimationEventFromScripting(const QuarnEngine::AnimationEvent& in, AnimationEvent& out)
{
    out.time = in.m_Time;
    out.functionName = ScriptingStringToCoreString(in.m_FunctionName.Get());
    out.data = ScriptingStringToCoreString(in.m_StringParameter.Get());
    out.objectReferenceParameter.SetInstanceID(
        in.m_ObjectReferenceParameter.Get() != nullptr ? ScriptingObjectGetInstanceID(in.m_ObjectReferenceParameter.Get()) : 0);
    out.floatParameter = in.m_FloatParameter;
    out.intParameter = in.m_IntParameter;
    out.messageOptions = in.m_MessageOptions;
}

bool FireAnimationEventToScripts(AnimationEvent& e, Object* component, AnimationState* sender, const void* stateInfo,
                                 const void* clipInfo)
{
    if (component == nullptr || !component->IsDerivedFrom(&TypeStorage::Component))
        return true;
    GameObject* go = static_cast<Component*>(component)->GetGameObjectPtr();
    if (go == nullptr || !go->IsActive())
        return false;
    // A handler may add or remove components: the walk re-reads the count each turn.
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component* c = go->GetComponentPtrAtIndex(i);
        if (c == nullptr || !c->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
            continue;
        ManagedBehaviour& behaviour = *static_cast<ManagedBehaviour*>(c);
        ScriptingClassPtr klass = behaviour.GetClass();
        if (klass == nullptr)
            continue;
        ScriptingMethodPtr method = FindScriptingMethodInHierarchy(klass, e.functionName.c_str(), -1, 0);
        if (method == nullptr)
            continue;
        ScriptingObjectPtr instance = behaviour.GetInstance();
        if (instance == nullptr)
            continue;
        e.stateSender = sender;
        e.animatorStateInfo = stateInfo;
        e.animatorClipInfo = clipInfo;
        ScriptingObjectPtr objectArgument = nullptr;
        const ArgumentChoice choice = ChooseArgument(method, e, objectArgument);
        if (choice == kArgFail)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, behaviour.GetInstanceID(),
                                "Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 "
                                "parameters and the parameter can only be: string, float, int, enum, Object and "
                                "AnimationEvent.",
                                e.functionName.c_str(), behaviour.GetScriptClassName().c_str());
            e.stateSender = nullptr;
            e.animatorStateInfo = nullptr;
            e.animatorClipInfo = nullptr;
            continue;
        }
        ScriptingInvocation call(instance, method);
        call.objectInstanceIDContextForException = behaviour.GetInstanceID();
        call.logException = true;
        managed::Ref<QuarnEngine::AnimationEvent> eventObject;
        switch (choice)
        {
            case kArgFloat: call.AddFloat(e.floatParameter); break;
            case kArgInt: call.AddInt(e.intParameter); break;
            case kArgString: call.AddString(e.data.c_str()); break;
            case kArgEvent:
                eventObject = managed::Ref<QuarnEngine::AnimationEvent>(new QuarnEngine::AnimationEvent());
                AnimationEventToScripting(e, *eventObject);
                call.AddObject(eventObject.Get());
                break;
            case kArgObject: call.AddObject(objectArgument); break;
            default: break;
        }
        ScriptingObjectPtr returned;
        {
            ObjectFlagsScope restrict(SetObjectRestrictionFlags(1));
            ScriptingExceptionPtr exception = nullptr;
            returned = call.Invoke(&exception, false);
        }
        // The handler may have destroyed the behaviour's game object.
        if (returned != nullptr && PPtr<Object>(c->GetInstanceID()).Dereference() == c)
            behaviour.TryCreateCoroutine(method, 0, returned);
        e.stateSender = nullptr;
        e.animatorStateInfo = nullptr;
        e.animatorClipInfo = nullptr;
        if (go->GetComponentCount() <= i || !PPtr<GameObject>(go->GetInstanceID()).Dereference())
            break;
    }
    return true;
}

void InstallAnimationEventDelivery()
{
    SetFireAnimationEventFunction(&FireAnimationEventToScripts);
}
