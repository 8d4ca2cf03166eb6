#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"

#include <cstring>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/legacy/scripting/AnimationScriptingClasses.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/object/Object.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

static_assert(sizeof(QuarnEngine::AnimatorStateInfo) == sizeof(::AnimatorStateInfo), "nine words both sides");

namespace statemachinebehaviour_detail
{
const int kFirstSlot = 22;
// In slot order (22..28), which is also the order of the message bits 1..64.
const char* const kMessageNames[7] = {"OnStateEnter", "OnStateExit", "OnStateUpdate", "OnStateMove",
                                      "OnStateIK", "OnStateMachineEnter", "OnStateMachineExit"};
const int kStateMessageCount = 5;

typedef QuarnEngine::AnimatorStateInfo MInfo;
typedef QuarnEngine::Animations::AnimatorControllerPlayable MPlayable;

bool IsStateNameHash(const MInfo* self, managed::String* name)
{
    const int32_t hash = name != nullptr ? ::Animator::StringToHash(ScriptingStringToCoreString(name).c_str()) : 0;
    return hash == self->m_FullPath || hash == self->m_Name || hash == self->m_Path;
}
bool IsStateTag(const MInfo* self, managed::String* tag)
{
    const int32_t hash = tag != nullptr ? ::Animator::StringToHash(ScriptingStringToCoreString(tag).c_str()) : 0;
    return hash == self->m_Tag;
}
int32_t FullPathHashOf(const MInfo* self) { return self->m_FullPath; }
int32_t PathHashOf(const MInfo* self) { return self->m_Path; }
int32_t ShortNameHashOf(const MInfo* self) { return self->m_Name; }
float NormalizedTimeOf(const MInfo* self) { return self->m_NormalizedTime; }
float LengthOf(const MInfo* self) { return self->m_Length; }
float SpeedOf(const MInfo* self) { return self->m_Speed; }
float SpeedMultiplierOf(const MInfo* self) { return self->m_SpeedMultiplier; }
int32_t TagHashOf(const MInfo* self) { return self->m_Tag; }
bool LoopOf(const MInfo* self) { return self->m_Loop != 0; }

// The search for a behaviour's handler stops below StateMachineBehaviour: the base's own empty
// callbacks do not count as handlers.
bool DeclaredByTheBase(ScriptingMethodPtr method)
{
    ScriptingClassPtr base = GetAnimationScriptingClasses()->stateMachineBehaviour;
    ScriptingClassPtr owner = ScriptingMethodGetClass(method);
    return base == nullptr || owner == nullptr || ScriptingClassIsSubclassOf(base, owner);
}

ScriptingClassPtr Int32Class()
{
    return managed::Corlib().int32;
}

bool CheckStateMessage(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script)
{
    if (DeclaredByTheBase(method))
        return false;
    const AnimationScriptingClasses& c = *GetAnimationScriptingClasses();
    ScriptingClassPtr expected[4] = {c.animator, c.animatorStateInfo, Int32Class(), c.animatorControllerPlayable};
    const int count = ScriptingMethodGetParamCount(method);
    if (count == 4 || count == 3)
        return CheckMethodParameters(method, klass, expected, count, script);
    return true;
}

bool CheckStateMachineMessage(ScriptingMethodPtr method, ScriptingClassPtr klass, ManagedScript* script)
{
    if (DeclaredByTheBase(method))
        return false;
    const AnimationScriptingClasses& c = *GetAnimationScriptingClasses();
    ScriptingClassPtr expected[3] = {c.animator, Int32Class(), c.animatorControllerPlayable};
    const int count = ScriptingMethodGetParamCount(method);
    if (count == 3 || count == 2)
        return CheckMethodParameters(method, klass, expected, count, script);
    return true;
}

ManagedBehaviour* BehaviourOf(int32_t instanceID)
{
    Object* object = PPtr<Object>(instanceID).Dereference();
    return object != nullptr && object->Is<ManagedBehaviour>() ? static_cast<ManagedBehaviour*>(object) : nullptr;
}

int SlotOf(const char* method)
{
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(kMessageNames[i], method) == 0)
            return kFirstSlot + i;
    return -1;
}

// A handler taken without a type check (another parameter count) still gets only arguments its
// parameters can hold: every parameter must take the argument at its position, and it may not
// ask for more than there are. Anything else would hand the method memory of another type.
bool ParameterTakes(ScriptingClassPtr parameter, ScriptingClassPtr argument)
{
    if (parameter == nullptr || argument == nullptr)
        return false;
    if (ScriptingClassIsValueType(argument))
        return parameter == argument;
    return ScriptingClassIsSubclassOf(argument, parameter);
}

bool Invoke(int32_t behaviourInstanceID, const char* methodName, Object* animator, const ::AnimatorStateInfo* info,
            uint32_t layerOrPathHash, PlayableHandle handle, bool stateMessage)
{
    ManagedBehaviour* behaviour = BehaviourOf(behaviourInstanceID);
    const int slot = SlotOf(methodName);
    if (behaviour == nullptr || slot < 0 || !behaviour->GetEnabled())
        return false;
    ScriptingObjectPtr instance = behaviour->GetInstance();
    ScriptingMethodPtr method = instance != nullptr ? behaviour->GetMethod(slot) : nullptr;
    if (method == nullptr)
        return false;
    const AnimationScriptingClasses& c = *GetAnimationScriptingClasses();
    MInfo record = info != nullptr ? MInfo::FromNative(*info) : MInfo();
    MPlayable playable;
    playable.m_Handle = handle;
    int32_t number = int32_t(layerOrPathHash);
    ScriptingInvocation invocation(instance, method);
    ScriptingClassPtr kinds[4];
    int available = 0;
    invocation.AddObject(animator != nullptr ? GetScriptingWrapperForObject(animator) : nullptr);
    kinds[available++] = c.animator;
    if (stateMessage)
    {
        invocation.AddStruct(&record);
        kinds[available++] = c.animatorStateInfo;
    }
    invocation.AddInt(number);
    kinds[available++] = Int32Class();
    // The playable goes last, only to a handler that takes one parameter more than prepared.
    invocation.AddStruct(&playable);
    kinds[available++] = c.animatorControllerPlayable;
    const int wanted = invocation.AdjustArgumentsToMethod(method);
    if (wanted > available)
        return false;
    for (int i = 0; i < wanted; ++i)
        if (!ParameterTakes(ScriptingMethodGetParamType(method, i), kinds[i]))
            return false;
    invocation.objectInstanceIDContextForException = behaviourInstanceID;
    invocation.logException = true;
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
    return exception == nullptr;
}

bool IsShared(int32_t behaviourInstanceID)
{
    ManagedBehaviour* behaviour = BehaviourOf(behaviourInstanceID);
    const ManagedScriptCache* cache = behaviour != nullptr ? behaviour->GetScriptCache() : nullptr;
    return cache != nullptr && cache->sharedBetweenAnimators;
}

int32_t Instantiate(int32_t behaviourInstanceID)
{
    ManagedBehaviour* behaviour = BehaviourOf(behaviourInstanceID);
    if (behaviour == nullptr)
        return 0;
    Object* copy = CloneObject(*behaviour);
    if (copy == nullptr)
        return 0;
    copy->SetHideFlags(61);
    return copy->GetInstanceID();
}

void Destroy(int32_t behaviourInstanceID)
{
    if (BehaviourOf(behaviourInstanceID) != nullptr)
        DestroyObjectFromInstanceID(behaviourInstanceID);
}

bool IsOfClass(int32_t behaviourInstanceID, ScriptingClassPtr klass)
{
    ManagedBehaviour* behaviour = BehaviourOf(behaviourInstanceID);
    ScriptingClassPtr own = behaviour != nullptr ? behaviour->GetClass() : nullptr;
    return own != nullptr && klass != nullptr && ScriptingClassIsSubclassOf(own, klass);
}
} // namespace statemachinebehaviour_detail

namespace QuarnEngine
{
AnimatorStateInfo AnimatorStateInfo::FromNative(const ::AnimatorStateInfo& info)
{
    AnimatorStateInfo record;
    record.m_Name = int32_t(info.nameID);
    record.m_Path = int32_t(info.pathID);
    record.m_FullPath = int32_t(info.fullPathID);
    record.m_NormalizedTime = info.normalizedTime;
    record.m_Length = info.length;
    record.m_Speed = info.speed;
    record.m_SpeedMultiplier = info.speedMultiplier;
    record.m_Tag = int32_t(info.tagID);
    record.m_Loop = int32_t(info.loop);
    return record;
}

managed::Class* RegisterStateMachineBehaviourClasses()
{
    static managed::Class* behaviour = [] {
        namespace d = statemachinebehaviour_detail;
        using managed::ClassBuilder;
        RegisterAnimatorScriptingClasses();
        QuarnEngine::Playables::RegisterPlayableScriptingClasses();
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        ClassBuilder<AnimatorStateInfo>(image, "QuarnEngine", "AnimatorStateInfo")
            .Field("m_Name", &AnimatorStateInfo::m_Name, managed::kFieldPrivate)
            .Field("m_Path", &AnimatorStateInfo::m_Path, managed::kFieldPrivate)
            .Field("m_FullPath", &AnimatorStateInfo::m_FullPath, managed::kFieldPrivate)
            .Field("m_NormalizedTime", &AnimatorStateInfo::m_NormalizedTime, managed::kFieldPrivate)
            .Field("m_Length", &AnimatorStateInfo::m_Length, managed::kFieldPrivate)
            .Field("m_Speed", &AnimatorStateInfo::m_Speed, managed::kFieldPrivate)
            .Field("m_SpeedMultiplier", &AnimatorStateInfo::m_SpeedMultiplier, managed::kFieldPrivate)
            .Field("m_Tag", &AnimatorStateInfo::m_Tag, managed::kFieldPrivate)
            .Field("m_Loop", &AnimatorStateInfo::m_Loop, managed::kFieldPrivate)
            .SelfMethod("IsName", &d::IsStateNameHash)
            .SelfMethod("IsTag", &d::IsStateTag)
            .SelfMethod("get_fullPathHash", &d::FullPathHashOf)
            .SelfMethod("get_nameHash", &d::PathHashOf)
            .SelfMethod("get_shortNameHash", &d::ShortNameHashOf)
            .SelfMethod("get_normalizedTime", &d::NormalizedTimeOf)
            .SelfMethod("get_length", &d::LengthOf)
            .SelfMethod("get_speed", &d::SpeedOf)
            .SelfMethod("get_speedMultiplier", &d::SpeedMultiplierOf)
            .SelfMethod("get_tagHash", &d::TagHashOf)
            .SelfMethod("get_loop", &d::LoopOf);
        // One managed class for the value, whichever registration runs first.
        if (managed::ClassOf<Animations::AnimatorControllerPlayable>() == nullptr)
            ClassBuilder<Animations::AnimatorControllerPlayable>(image, "QuarnEngine.Animations",
                                                                 "AnimatorControllerPlayable")
                .Field("m_Handle", &Animations::AnimatorControllerPlayable::m_Handle, managed::kFieldPrivate);
        if (image.FindClass("QuarnEngine", "SharedBetweenAnimatorsAttribute") == nullptr)
        {
            managed::Class* shared = managed::CreateClass(&image, "QuarnEngine", "SharedBetweenAnimatorsAttribute");
            shared->parent = managed::Corlib().attribute;
            shared->flags |= managed::kClassSealed;
        }
        typedef StateMachineBehaviour S;
        return ClassBuilder<S>(image, "QuarnEngine", "StateMachineBehaviour")
            .Parent(RegisterScriptableObjectClass())
            .Flags(managed::kClassAbstract)
            .Method("OnStateEnter", &S::OnStateEnter)
            .Method("OnStateUpdate", &S::OnStateUpdate)
            .Method("OnStateExit", &S::OnStateExit)
            .Method("OnStateMove", &S::OnStateMove)
            .Method("OnStateIK", &S::OnStateIK)
            .Method("OnStateMachineEnter", &S::OnStateMachineEnter)
            .Method("OnStateMachineExit", &S::OnStateMachineExit)
            .Method("OnStateEnter", &S::OnStateEnterPlayable)
            .Method("OnStateUpdate", &S::OnStateUpdatePlayable)
            .Method("OnStateExit", &S::OnStateExitPlayable)
            .Method("OnStateMove", &S::OnStateMovePlayable)
            .Method("OnStateIK", &S::OnStateIKPlayable)
            .Method("OnStateMachineEnter", &S::OnStateMachineEnterPlayable)
            .Method("OnStateMachineExit", &S::OnStateMachineExitPlayable)
            .Get();
    }();
    return behaviour;
}
} // namespace QuarnEngine

void RegisterStateMachineMethods()
{
    namespace d = statemachinebehaviour_detail;
    for (int i = 0; i < 7; ++i)
        RegisterScriptMethodName(d::kFirstSlot + i, i < d::kStateMessageCount ? &d::CheckStateMessage
                                                                               : &d::CheckStateMachineMessage,
                                 d::kMessageNames[i]);
}

void InstallStateMachineBehaviourHooks()
{
    namespace d = statemachinebehaviour_detail;
    BehaviourMessageHooks& hooks = GetBehaviourMessageHooks();
    hooks.invoke = &d::Invoke;
    hooks.isShared = &d::IsShared;
    hooks.instantiate = &d::Instantiate;
    hooks.destroy = &d::Destroy;
    hooks.isOfClass = &d::IsOfClass;
}

void RemoveStateMachineBehaviourHooks()
{
    GetBehaviourMessageHooks() = BehaviourMessageHooks();
}
