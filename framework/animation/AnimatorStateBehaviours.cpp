#include "framework/animation/AnimatorStateBehaviours.h"

#include "engine/scripting/ScriptingRuntime.h"
#include "framework/animation/AnimatorCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace animatorstatebehaviours_detail
{
// The names hashed once; the names are dropped afterwards.
void HashOnce(managed::Ref<managed::Array>& names, std::vector<int32_t>& hashes, bool& hashed)
{
    if (hashed)
        return;
    hashed = true;
    const uint64_t count = names ? ScriptingArrayLength(names.Get()) : 0;
    for (uint64_t i = 0; i < count; ++i)
        hashes.push_back(VelmoraRuntime::AnimatorCalls::StringToHash(
            static_cast<managed::String*>(ScriptingArrayGetRef(names.Get(), int32_t(i)))));
    names = managed::Ref<managed::Array>();
}

void ResetAll(QuarnEngine::Animator* animator, const std::vector<int32_t>& hashes)
{
    if (!VelmoraRuntime::AnimatorCalls::IsAlive(animator))
        return;
    for (int32_t hash : hashes)
        VelmoraRuntime::AnimatorCalls::ResetTrigger(animator, hash);
}
} // namespace animatorstatebehaviours_detail

namespace VelmoraRuntime
{
void AnimatorStateTriggerReset::OnStateEnter(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo, int32_t)
{
    namespace d = animatorstatebehaviours_detail;
    d::HashOnce(enterResetTriggers, enterHashes, enterHashed);
    d::ResetAll(animator, enterHashes);
}

void AnimatorStateTriggerReset::OnStateExit(QuarnEngine::Animator* animator, QuarnEngine::AnimatorStateInfo, int32_t)
{
    namespace d = animatorstatebehaviours_detail;
    d::HashOnce(exitResetTriggers, exitHashes, exitHashed);
    d::ResetAll(animator, exitHashes);
}

managed::Ref<managed::Array> MakeNameArray(const std::vector<const char*>& names)
{
    ScriptingArrayPtr array = ScriptingArrayNew(managed::Corlib().string, 8, names.size());
    for (size_t i = 0; i < names.size() && array != nullptr; ++i)
        ScriptingArraySetRef(array, int32_t(i), ScriptingStringNew(names[i]));
    return managed::Ref<managed::Array>(array);
}

managed::Class* RegisterAnimatorStateBehaviourClasses()
{
    static managed::Class* klass = []() -> managed::Class* {
        managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* base = engine->FindClass("QuarnEngine", "StateMachineBehaviour");
        if (base == nullptr)
            return nullptr;
        managed::Class* names = managed::Corlib().string->GetArrayClass(1);
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        typedef AnimatorStateTriggerReset R;
        return managed::ClassBuilder<R>(*image, "VelmoraRuntime", "AnimatorStateTriggerReset")
            .Parent(base)
            .Field("enterResetTriggers", &R::enterResetTriggers, names, managed::kFieldPublic)
            .Field("exitResetTriggers", &R::exitResetTriggers, names, managed::kFieldPublic)
            .Method("OnStateEnter", &R::OnStateEnter)
            .Method("OnStateExit", &R::OnStateExit)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
