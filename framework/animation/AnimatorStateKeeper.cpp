#include "framework/animation/AnimatorStateKeeper.h"

#include <limits>
#include "engine/animation/animator/bindings/AnimatorScriptingCalls.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace animatorstatekeeper_detail
{
typedef managed::Object M;
const int32_t kFloatParameter = 1;
const int32_t kIntParameter = 3;
const int32_t kBoolParameter = 4;


int32_t NameHash(managed::String* name)
{
    static managed::InternalCall<int32_t (*)(managed::String*)> call("QuarnEngine.Animator::StringToHash");
    return call(name);
}
} // namespace animatorstatekeeper_detail

namespace VelmoraRuntime
{
void AnimatorStateKeeper::Awake()
{
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> gameObject(
        "QuarnEngine.Component::get_gameObject");
    managed::Class* klass = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "Animator");
    managed::Object* go = gameObject(this);
    if (klass == nullptr || go == nullptr)
        return;
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(klass);
    animator = EngineCalls::GetComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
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
    if (a == nullptr || ScriptingObjectGetCachedPtr(a) == nullptr)
        return;
    static managed::InternalCall<void* (*)(M*)> controller("QuarnEngine.Animator::get_runtimeAnimatorController");
    if (controller(a) == nullptr)
        return;
    static managed::InternalCall<ScriptingArrayPtr (*)(M*)> parameters("QuarnEngine.Animator::get_parameters");
    static managed::InternalCall<float (*)(M*, int32_t)> getFloat("QuarnEngine.Animator::GetFloatID");
    static managed::InternalCall<int32_t (*)(M*, int32_t)> getInt("QuarnEngine.Animator::GetIntegerID");
    static managed::InternalCall<bool (*)(M*, int32_t)> getBool("QuarnEngine.Animator::GetBoolID");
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
        SavedParameter saved{p->m_Type, d::NameHash(p->m_Name.Get()), 0.0f, 0, false};
        if (saved.type == d::kFloatParameter)
            saved.floatValue = getFloat(a, saved.nameHash);
        else if (saved.type == d::kIntParameter)
            saved.intValue = getInt(a, saved.nameHash);
        else if (saved.type == d::kBoolParameter)
            saved.boolValue = getBool(a, saved.nameHash);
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
    if (a == nullptr || ScriptingObjectGetCachedPtr(a) == nullptr)
    {
        savedParameters.clear();
        savedStates.clear();
        return;
    }
    static managed::InternalCall<void (*)(M*, int32_t, float)> setFloat("QuarnEngine.Animator::SetFloatID");
    static managed::InternalCall<void (*)(M*, int32_t, int32_t)> setInt("QuarnEngine.Animator::SetIntegerID");
    static managed::InternalCall<void (*)(M*, int32_t, bool)> setBool("QuarnEngine.Animator::SetBoolID");
    static managed::InternalCall<void (*)(M*, int32_t, int32_t, float)> play("QuarnEngine.Animator::Play");
    for (const SavedParameter& p : savedParameters)
    {
        if (p.type == d::kFloatParameter)
            setFloat(a, p.nameHash, p.floatValue);
        else if (p.type == d::kIntParameter)
            setInt(a, p.nameHash, p.intValue);
        else if (p.type == d::kBoolParameter)
            setBool(a, p.nameHash, p.boolValue);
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
