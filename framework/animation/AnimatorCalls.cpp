#include "framework/animation/AnimatorCalls.h"

#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace AnimatorCalls
{
managed::Ref<QuarnEngine::Object> FindAnimatorBeside(managed::Object* component)
{
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> gameObject(
        "QuarnEngine.Component::get_gameObject");
    managed::Class* klass = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "Animator");
    managed::Object* go = component != nullptr ? gameObject(component) : nullptr;
    if (klass == nullptr || go == nullptr)
        return managed::Ref<QuarnEngine::Object>();
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(klass);
    return EngineCalls::GetComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
}

bool IsAlive(M* animator)
{
    return animator != nullptr && ScriptingObjectGetCachedPtr(animator) != nullptr;
}

int32_t StringToHash(managed::String* name)
{
    static managed::InternalCall<int32_t (*)(managed::String*)> call("QuarnEngine.Animator::StringToHash");
    return call(name);
}

int32_t StringToHash(const char* name)
{
    return StringToHash(static_cast<managed::String*>(ScriptingStringNew(name != nullptr ? name : "")));
}

bool IsInitialized(M* animator)
{
    static managed::InternalCall<bool (*)(M*)> call("QuarnEngine.Animator::get_isInitialized");
    return call(animator);
}

float GetFloat(M* animator, int32_t id)
{
    static managed::InternalCall<float (*)(M*, int32_t)> call("QuarnEngine.Animator::GetFloatID");
    return call(animator, id);
}

int32_t GetInteger(M* animator, int32_t id)
{
    static managed::InternalCall<int32_t (*)(M*, int32_t)> call("QuarnEngine.Animator::GetIntegerID");
    return call(animator, id);
}

bool GetBool(M* animator, int32_t id)
{
    static managed::InternalCall<bool (*)(M*, int32_t)> call("QuarnEngine.Animator::GetBoolID");
    return call(animator, id);
}

void SetFloat(M* animator, int32_t id, float value)
{
    static managed::InternalCall<void (*)(M*, int32_t, float)> call("QuarnEngine.Animator::SetFloatID");
    call(animator, id, value);
}

void SetInteger(M* animator, int32_t id, int32_t value)
{
    static managed::InternalCall<void (*)(M*, int32_t, int32_t)> call("QuarnEngine.Animator::SetIntegerID");
    call(animator, id, value);
}

void SetBool(M* animator, int32_t id, bool value)
{
    static managed::InternalCall<void (*)(M*, int32_t, bool)> call("QuarnEngine.Animator::SetBoolID");
    call(animator, id, value);
}

void SetTrigger(M* animator, int32_t id)
{
    static managed::InternalCall<void (*)(M*, int32_t)> call("QuarnEngine.Animator::SetTriggerID");
    call(animator, id);
}

void ResetTrigger(M* animator, int32_t id)
{
    static managed::InternalCall<void (*)(M*, int32_t)> call("QuarnEngine.Animator::ResetTriggerID");
    call(animator, id);
}
void GetBehaviours(M* animator, managed::Class* klass, std::vector<managed::Ref<managed::Object>>& out)
{
    static managed::OptionalInternalCall<managed::Array* (*)(M*, M*)> call("QuarnEngine.Animator::InternalGetBehaviours");
    managed::Array* (*get)(M*, M*) = call.Get();
    if (get == nullptr || klass == nullptr || !IsAlive(animator))
        return;
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(klass);
    managed::Ref<managed::Array> found(get(animator, type.Get()));
    const uint64_t count = found ? ScriptingArrayLength(found.Get()) : 0;
    for (uint64_t i = 0; i < count; ++i)
        if (managed::Object* b = static_cast<managed::Object*>(ScriptingArrayGetRef(found.Get(), int32_t(i))))
            out.push_back(managed::Ref<managed::Object>(b));
}
} // namespace AnimatorCalls
} // namespace VelmoraRuntime
