#include "engine/animation/timeline/TimelineCalls.h"

#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace timelinecalls_detail
{
QuarnEngine::Object* AsEngineObject(const managed::Object* object)
{
    return dynamic_cast<QuarnEngine::Object*>(const_cast<managed::Object*>(object));
}

managed::Ref<managed::String> Text(const std::string& text)
{
    return managed::String::NewUTF8(text.c_str(), text.size());
}
} // namespace timelinecalls_detail

bool IsNull(const managed::Object* object)
{
    if (object == nullptr)
        return true;
    QuarnEngine::Object* engineObject = timelinecalls_detail::AsEngineObject(object);
    // Plain managed objects have no native side to lose.
    return engineObject != nullptr && !ObjectIdentity::IsAlive(engineObject);
}

std::string GetObjectName(managed::Object* object)
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.Object::get_name");
    managed::Ref<managed::String> name(call(object));
    return name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string();
}

void SetObjectName(managed::Object* object, const std::string& name)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> call("QuarnEngine.Object::set_name");
    managed::Ref<managed::String> text = timelinecalls_detail::Text(name);
    call(object, text.Get());
}

int32_t GetHideFlags(managed::Object* object)
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.Object::get_hideFlags");
    return call(object);
}

void SetHideFlags(managed::Object* object, int32_t flags)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> call("QuarnEngine.Object::set_hideFlags");
    call(object, flags);
}

void DestroyDeferred(managed::Object* object)
{
    if (IsNull(object))
        return;
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> call("QuarnEngine.Object::Destroy");
    call(timelinecalls_detail::AsEngineObject(object), 0.0f);
}

managed::Ref<managed::Object> CreateScriptableObject(managed::Class* klass)
{
    return managed::Ref<managed::Object>(GenericLookupCalls::CreateScriptableObject(klass));
}

bool IsScriptableObjectClass(const managed::Class* klass)
{
    managed::Class* scriptable = ObjectIdentity::ScriptableObjectClass();
    return klass != nullptr && scriptable != nullptr && (klass == scriptable || klass->IsSubclassOf(scriptable, false));
}

void LogError(const std::string& message)
{
    managed::Ref<managed::String> text = timelinecalls_detail::Text(message);
    Debug::LogError(text.Get());
}

void LogErrorWithContext(const std::string& message, managed::Object* context)
{
    managed::Ref<managed::String> text = timelinecalls_detail::Text(message);
    Debug::LogErrorWithContext(text.Get(), timelinecalls_detail::AsEngineObject(context));
}

void LogWarning(const std::string& message)
{
    managed::Ref<managed::String> text = timelinecalls_detail::Text(message);
    Debug::LogWarning(text.Get());
}

managed::Ref<AnimationCurve> MakeFlatEndsCurve(float t0, float v0, float t1, float v1)
{
    return AnimationCurve::FlatEnds(t0, v0, t1, v1);
}

float EvaluateCurve(AnimationCurve* curve, float time)
{
    static managed::InternalCall<float (*)(void*, float)> call("QuarnEngine.AnimationCurve::Evaluate");
    return call(curve, time);
}

int32_t CurveKeyCount(AnimationCurve* curve)
{
    static managed::InternalCall<int32_t (*)(void*)> call("QuarnEngine.AnimationCurve::get_length");
    return call(curve);
}

TimelineAnimationHooks& GetTimelineAnimationHooks()
{
    static TimelineAnimationHooks hooks;
    return hooks;
}

float GetAnimationClipLength(managed::Object* clip)
{
    if (IsNull(clip) || GetTimelineAnimationHooks().clipLength == nullptr)
        return 0.0f;
    return GetTimelineAnimationHooks().clipLength(clip);
}

void WeakLink::Set(managed::Object* target)
{
    Reset();
    if (target != nullptr)
        m_Handle = managed::GCHandleNew(target, managed::kGCHandleKindWeak);
}

void WeakLink::Reset()
{
    if (m_Handle != managed::kInvalidGCHandle)
        managed::GCHandleFree(m_Handle);
    m_Handle = managed::kInvalidGCHandle;
}

managed::Ref<managed::Object> WeakLink::Get() const
{
    if (m_Handle == managed::kInvalidGCHandle)
        return nullptr;
    return managed::GCHandleGetTarget(m_Handle);
}
} // namespace Timeline
} // namespace QuarnEngine
