#include "framework/animation/AnimatorStateKeeper.h"

#include <limits>
#include "engine/animation/animator/bindings/AnimatorScriptingCalls.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/animation/AnimatorCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace animatorstatekeeper_detail
{
typedef managed::Object M;
const int32_t kFloatParameter = 1;
const int32_t kIntParameter = 3;
const int32_t kBoolParameter = 4;


} // namespace animatorstatekeeper_detail

namespace VelmoraRuntime
{
void AnimatorStateKeeper::Awake()
{
    animator = AnimatorCalls::FindAnimatorBeside(this);
}

void AnimatorStateKeeper::OnDisable()
{
    Save();
}

void AnimatorStateKeeper::OnEnable()
{
    Restore();
}

void AnimatorStateKeeper::Save()
{
    namespace d = animatorstatekeeper_detail;
    typedef d::M M;
    M* a = animator.Get();
    if (!AnimatorCalls::IsAlive(a))
        return;
    static managed::InternalCall<M* (*)(M*)> controller("QuarnEngine.Animator::get_runtimeAnimatorController");
    if (controller(a) == nullptr)
        return;
    static managed::InternalCall<ScriptingArrayPtr (*)(M*)> parameters("QuarnEngine.Animator::get_parameters");
    static managed::InternalCall<int32_t (*)(M*)> layerCount("QuarnEngine.Animator::get_layerCount");
    static managed::InternalCall<QuarnEngine::AnimatorStateInfo (*)(M*, int32_t)> stateInfo(
        "QuarnEngine.Animator::GetCurrentAnimatorStateInfo");
    savedParameters.clear();
    savedStates.clear();
    ScriptingArrayPtr list = parameters(a);
    const uint64_t count = list != nullptr ? ScriptingArrayLength(list) : 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        const QuarnEngine::AnimatorControllerParameter* p =
            static_cast<const QuarnEngine::AnimatorControllerParameter*>(ScriptingArrayGetRef(list, int32_t(i)));
        if (p == nullptr)
            continue;
        SavedParameter saved{p->m_Type, AnimatorCalls::StringToHash(p->m_Name.Get()), 0.0f, 0, false};
        if (saved.type == d::kFloatParameter)
            saved.floatValue = AnimatorCalls::GetFloat(a, saved.nameHash);
        else if (saved.type == d::kIntParameter)
            saved.intValue = AnimatorCalls::GetInteger(a, saved.nameHash);
        else if (saved.type == d::kBoolParameter)
            saved.boolValue = AnimatorCalls::GetBool(a, saved.nameHash);
        // Triggers are kept too; restore skips them.
        savedParameters.push_back(saved);
    }
    const int32_t layers = layerCount(a);
    for (int32_t layer = 0; layer < layers; ++layer)
        savedStates.push_back(stateInfo(a, layer).m_Name);
}

void AnimatorStateKeeper::Restore()
{
    namespace d = animatorstatekeeper_detail;
    typedef d::M M;
    M* a = animator.Get();
    if (!AnimatorCalls::IsAlive(a))
    {
        savedParameters.clear();
        savedStates.clear();
        return;
    }
    static managed::InternalCall<void (*)(M*, int32_t, int32_t, float)> play("QuarnEngine.Animator::Play");
    for (const SavedParameter& p : savedParameters)
    {
        if (p.type == d::kFloatParameter)
            AnimatorCalls::SetFloat(a, p.nameHash, p.floatValue);
        else if (p.type == d::kIntParameter)
            AnimatorCalls::SetInteger(a, p.nameHash, p.intValue);
        else if (p.type == d::kBoolParameter)
            AnimatorCalls::SetBool(a, p.nameHash, p.boolValue);
    }
    savedParameters.clear();
    for (size_t layer = 0; layer < savedStates.size(); ++layer)
        play(a, savedStates[layer], int32_t(layer), -std::numeric_limits<float>::infinity());
    savedStates.clear();
}

managed::Class* RegisterAnimatorStateKeeperClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<AnimatorStateKeeper>(*image, "VelmoraRuntime", "AnimatorStateKeeper")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("Awake", &AnimatorStateKeeper::Awake)
            .Method("OnEnable", &AnimatorStateKeeper::OnEnable)
            .Method("OnDisable", &AnimatorStateKeeper::OnDisable)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
