#include "engine/animation/legacy/scripting/AnimationScriptingClasses.h"
#include "engine/animation/legacy/scripting/AnimationAssetBindings.h"
#include "engine/animation/legacy/scripting/AnimationComponentBindings.h"
#include <cstring>
#include <new>
#include "engine/animation/legacy/scripting/AnimationClipBindings.h"
#include "engine/animation/legacy/scripting/AnimationEventScripting.h"
#include "engine/animation/legacy/scripting/AnimationStateBindings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"

namespace animationscriptingclasses_detail
{
AnimationScriptingClasses* g_Classes = nullptr;
bool g_ScriptingRegistered = false;
const char kAssembly[] = "QuarnEngine.dll";

void RegisterLegacyClasses(managed::Image& image)
{
    if (image.FindClass("QuarnEngine", "AnimationEvent") == nullptr)
        QuarnEngine::RegisterAnimationEventClass(image);
    if (image.FindClass("QuarnEngine", "AnimationState") == nullptr)
        QuarnEngine::RegisterAnimationStateClass(image);
    if (image.FindClass("QuarnEngine", "Animation") == nullptr)
        QuarnEngine::RegisterAnimationComponentClass(image);
    QuarnEngine::RegisterAnimationAssetClasses(image);
}
} // namespace animationscriptingclasses_detail

void BuildAnimationScriptingClasses()
{
    namespace d = animationscriptingclasses_detail;
    void* memory = QUARN_MALLOC_ALIGNED(kMemScriptManager, sizeof(AnimationScriptingClasses), 16);
    std::memset(memory, 0, sizeof(AnimationScriptingClasses));
    AnimationScriptingClasses* previous = d::g_Classes;
    AnimationScriptingClasses* c = new (memory) AnimationScriptingClasses;
    d::g_Classes = c;
    if (previous != nullptr)
        QUARN_FREE(kMemScriptManager, previous);
    const char* a = d::kAssembly;
    c->animationEvent = LookupCacheClass(true, a, "QuarnEngine", "AnimationEvent");
    c->animationClipPlayable = LookupCacheClass(true, a, "QuarnEngine.Animations", "AnimationClipPlayable");
    c->animationLayerMixerPlayable = LookupCacheClass(true, a, "QuarnEngine.Animations", "AnimationLayerMixerPlayable");
    c->animationMixerPlayable = LookupCacheClass(true, a, "QuarnEngine.Animations", "AnimationMixerPlayable");
    c->animationOffsetPlayable = LookupCacheClass(true, a, "QuarnEngine.Animations", "AnimationOffsetPlayable");
    c->animationPlayableOutput = LookupCacheClass(true, a, "QuarnEngine.Animations", "AnimationPlayableOutput");
    c->animatorControllerPlayable = LookupCacheClass(true, a, "QuarnEngine.Animations", "AnimatorControllerPlayable");
    c->animationState = LookupCacheClass(false, a, "QuarnEngine", "AnimationState");
    c->animator = LookupCacheClass(false, a, "QuarnEngine", "Animator");
    c->animatorClipInfo = LookupCacheClass(false, a, "QuarnEngine", "AnimatorClipInfo");
    c->animatorControllerParameter = LookupCacheClass(false, a, "QuarnEngine", "AnimatorControllerParameter");
    c->animatorStateInfo = LookupCacheClass(true, a, "QuarnEngine", "AnimatorStateInfo");
    c->animatorTransitionInfo = LookupCacheClass(true, a, "QuarnEngine", "AnimatorTransitionInfo");
    c->humanBone = LookupCacheClass(true, a, "QuarnEngine", "HumanBone");
    c->sharedBetweenAnimatorsAttribute = LookupCacheClass(true, a, "QuarnEngine", "SharedBetweenAnimatorsAttribute");
    c->skeletonBone = LookupCacheClass(true, a, "QuarnEngine", "SkeletonBone");
    c->stateMachineBehaviour = LookupCacheClass(true, a, "QuarnEngine", "StateMachineBehaviour");
}

void FreeAnimationScriptingClasses()
{
    namespace d = animationscriptingclasses_detail;
    if (d::g_Classes == nullptr)
        return;
    QUARN_FREE(kMemScriptManager, d::g_Classes);
    d::g_Classes = nullptr;
}

AnimationScriptingClasses* GetAnimationScriptingClasses()
{
    namespace d = animationscriptingclasses_detail;
    if (d::g_Classes == nullptr)
    {
        BuildAnimationScriptingClasses();
        RegisterScriptingClassCache(&BuildAnimationScriptingClasses, &FreeAnimationScriptingClasses);
    }
    return d::g_Classes;
}

AnimationScriptingClasses* GetAnimationScriptingClassesPtr()
{
    return animationscriptingclasses_detail::g_Classes;
}

void MarkStateMachineScriptClass(ManagedScriptCache* cache)
{
    if (cache == nullptr || cache->klass == nullptr)
        return;
    const AnimationScriptingClasses* classes = GetAnimationScriptingClasses();
    cache->isStateMachineBehaviour = classes->stateMachineBehaviour != nullptr &&
                                     ScriptingClassIsSubclassOf(cache->klass, classes->stateMachineBehaviour);
    cache->sharedBetweenAnimators = classes->sharedBetweenAnimatorsAttribute != nullptr &&
                                    ScriptingClassHasAttribute(cache->klass, classes->sharedBetweenAnimatorsAttribute);
}

void RegisterLegacyAnimationScripting()
{
    namespace d = animationscriptingclasses_detail;
    if (d::g_ScriptingRegistered)
        return;
    d::g_ScriptingRegistered = true;
    InstallAnimationEventDelivery();
    RegisterAnimationStateScriptingCalls();
    RegisterAnimationClipScriptingCalls();
    RegisterAnimationComponentScriptingCalls();
    RegisterAnimationAssetScriptingCalls();
    managed::AddAssemblyRegistration(d::kAssembly, &d::RegisterLegacyClasses);
    GetScriptCacheBuiltCallbacks().Register(&MarkStateMachineScriptClass);
}

void UnregisterLegacyAnimationScripting()
{
    GetScriptCacheBuiltCallbacks().Unregister(&MarkStateMachineScriptClass);
    animationscriptingclasses_detail::g_ScriptingRegistered = false;
}
