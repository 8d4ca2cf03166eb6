#include "tests/engine/animation/animator/BehaviourScripts.h"

#include <gtest/gtest.h>
#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/animation/director/PlayableHandle.h"
#include "engine/animation/legacy/scripting/AnimationScriptingClasses.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/ClassBuilder.h"
#include "engine/animation/animator/Animator.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace behaviourscripts
{
std::vector<Heard>& Log()
{
    static std::vector<Heard> log;
    return log;
}

void Listener::Note(const char* method, QuarnEngine::Animator* animator, const QuarnEngine::AnimatorStateInfo& info,
                    int32_t layer, bool playableValid)
{
    Heard h;
    h.method = method;
    h.fullPath = info.m_FullPath;
    h.shortName = info.m_Name;
    h.normalizedTime = info.m_NormalizedTime;
    h.layer = layer;
    h.animator = animator != nullptr ? ScriptingObjectGetCachedPtr(animator) : nullptr;
    h.behaviour = m_CachedPtr;
    h.playableValid = playableValid;
    Log().push_back(h);
}

void Listener::OnStateMove(QuarnEngine::Animator* a, QuarnEngine::AnimatorStateInfo info, int32_t layer,
                           QuarnEngine::Animations::AnimatorControllerPlayable playable)
{
    const PlayableHandle& handle = playable.m_Handle;
    Note("OnStateMove", a, info, layer, handle.node != nullptr && handle.node->GetVersion() == handle.version);
}

void Mismatched::OnStateUpdate(QuarnEngine::Animator* a)
{
    Heard h;
    h.method = "wrong:OnStateUpdate";
    h.animator = a != nullptr ? ScriptingObjectGetCachedPtr(a) : nullptr;
    Log().push_back(h);
}

void MachineListener::OnStateMachineEnter(QuarnEngine::Animator* a, int32_t pathHash,
                                          QuarnEngine::Animations::AnimatorControllerPlayable playable)
{
    Heard h;
    h.method = "OnStateMachineEnter";
    h.animator = a != nullptr ? ScriptingObjectGetCachedPtr(a) : nullptr;
    h.fullPath = pathHash;
    h.playableValid = playable.m_Handle.node != nullptr;
    Log().push_back(h);
}
void MachineListener::OnStateMachineExit(QuarnEngine::Animator* a, int32_t pathHash)
{
    Heard h;
    h.method = "OnStateMachineExit";
    h.animator = a != nullptr ? ScriptingObjectGetCachedPtr(a) : nullptr;
    h.fullPath = pathHash;
    Log().push_back(h);
}
void MachineListener::OnStateEnter(QuarnEngine::Animator*, QuarnEngine::AnimatorStateInfo, int32_t)
{
    Log().push_back({"throwing:OnStateEnter"});
    managed::RaiseException("System", "InvalidOperationException", "enter failed");
}

namespace scripts_detail
{
void RegisterTests(managed::Image& image)
{
    managed::ClassBuilder<IKDriver>(image, "Tests", "IKDriver")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("OnAnimatorIK", &IKDriver::OnAnimatorIK);
    using managed::ClassBuilder;
    managed::Class* base = QuarnEngine::RegisterStateMachineBehaviourClasses();
    ClassBuilder<Listener>(image, "Tests", "Listener")
        .Parent(base)
        .Method("OnStateEnter", &Listener::OnStateEnter)
        .Method("OnStateUpdate", &Listener::OnStateUpdate)
        .Method("OnStateExit", &Listener::OnStateExit)
        .Method("OnStateMove", &Listener::OnStateMove);
    ClassBuilder<SharedListener>(image, "Tests", "SharedListener")
        .Parent(Listener::StaticClass())
        .Attribute(image.FindClass("QuarnEngine", "SharedBetweenAnimatorsAttribute"));
    ClassBuilder<MachineListener>(image, "Tests", "MachineListener")
        .Parent(base)
        .Method("OnStateMachineEnter", &MachineListener::OnStateMachineEnter)
        .Method("OnStateMachineExit", &MachineListener::OnStateMachineExit)
        .Method("OnStateEnter", &MachineListener::OnStateEnter);
    ClassBuilder<Mismatched>(image, "Tests", "Mismatched")
        .Parent(base)
        .Method("OnStateEnter", &Mismatched::OnStateEnter)
        .Method("OnStateExit", &Mismatched::OnStateExit)
        .Method("OnStateUpdate", &Mismatched::OnStateUpdate)
        .Method("OnStateMove", &Mismatched::OnStateMove);
}
} // namespace scripts_detail

void RegisterScriptingClasses()
{
    RegisterScriptingNativeClasses();
    RegisterManagedBehaviourNativeClass();
}

void StartScripting()
{
    managed::Initialize("Quarn Domain");
    QuarnEngine::RegisterQuarnEngineApiClasses();
    QuarnEngine::RegisterScriptingApiFoundations();
    RegisterAnimatorScriptingCalls();
    // Components find their siblings through the core object calls (the framework's behaviours).
    RegisterObjectBindings();
    managed::AddAssemblyRegistration("QuarnEngine.dll", &scripts_detail::RegisterTests);
    ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
    SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
    BuildCoreScriptingClasses();
    InstallManagedTransferCommandProvidersHook();
    GetScriptCacheBuiltCallbacks().Register(&MarkStateMachineScriptClass);
    ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
        Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    // The framework assembly too: its state behaviours and components keep serialized records.
    managed::GetOrCreateImage("VelmoraRuntime.dll");
    manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string("VelmoraRuntime.dll")};
    ::testing::internal::CaptureStdout();
    manager->PostLoad(0);
    ::testing::internal::GetCapturedStdout();
    CreateManagedScriptForClass(IKDriverClass());
    CreateManagedScriptForClass(ListenerClass());
    CreateManagedScriptForClass(MismatchedClass());
    CreateManagedScriptForClass(SharedListenerClass());
    CreateManagedScriptForClass(MachineListenerClass());
}

managed::Class* ListenerClass() { return Listener::StaticClass(); }
managed::Class* IKDriverClass() { return IKDriver::StaticClass(); }

void IKDriver::OnAnimatorIK(int32_t)
{
    typedef managed::Object M;
    ::ManagedBehaviour* native = static_cast<::ManagedBehaviour*>(ScriptingObjectGetCachedPtr(this));
    ::Animator* animator = native->GetGameObject().QueryComponent<::Animator>();
    M* self = static_cast<M*>(GetScriptingWrapperForObject(animator));
    static managed::InternalCall<void (*)(M*, int32_t, const QuarnEngine::Vector3*)> setPosition(
        "QuarnEngine.Animator::INTERNAL_CALL_SetIKPositionInternal");
    static managed::InternalCall<void (*)(M*, int32_t, QuarnEngine::Vector3*)> getPosition(
        "QuarnEngine.Animator::INTERNAL_CALL_GetIKPositionInternal");
    static managed::InternalCall<void (*)(M*, int32_t, float)> setWeight(
        "QuarnEngine.Animator::SetIKPositionWeightInternal");
    static managed::InternalCall<float (*)(M*, int32_t)> getWeight("QuarnEngine.Animator::GetIKPositionWeightInternal");
    static managed::InternalCall<bool (*)(M*)> inIK("QuarnEngine.Animator::CheckIfInIKPassInternal");
    const QuarnEngine::Vector3 goal{target[0], target[1], target[2]};
    setPosition(self, 2, &goal);
    setWeight(self, 2, 1.0f);
    QuarnEngine::Vector3 back{0, 0, 0};
    getPosition(self, 2, &back);
    readBack[0] = back.x;
    readBack[1] = back.y;
    readBack[2] = back.z;
    readWeight = getWeight(self, 2);
    inPass = inIK(self);
    ++calls;
}
managed::Class* MismatchedClass() { return Mismatched::StaticClass(); }
managed::Class* SharedListenerClass() { return SharedListener::StaticClass(); }
managed::Class* MachineListenerClass() { return MachineListener::StaticClass(); }

ManagedBehaviour* MakeBehaviour(managed::Class* klass, const char* name)
{
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    b->SetClass(klass, nullptr);
    b->SetName(name);
    return b;
}
} // namespace behaviourscripts
