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
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/ClassBuilder.h"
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
    managed::AddAssemblyRegistration("QuarnEngine.dll", &scripts_detail::RegisterTests);
    ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
    SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
    BuildCoreScriptingClasses();
    InstallManagedTransferCommandProvidersHook();
    GetScriptCacheBuiltCallbacks().Register(&MarkStateMachineScriptClass);
    ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
        Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll")};
    ::testing::internal::CaptureStdout();
    manager->PostLoad(0);
    ::testing::internal::GetCapturedStdout();
    CreateManagedScriptForClass(ListenerClass());
    CreateManagedScriptForClass(MismatchedClass());
    CreateManagedScriptForClass(SharedListenerClass());
    CreateManagedScriptForClass(MachineListenerClass());
}

managed::Class* ListenerClass() { return Listener::StaticClass(); }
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
