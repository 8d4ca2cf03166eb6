#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/animation/legacy/scripting/AnimationAssetBindings.h"

#include <cstdio>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/bindings/AnimatorScriptingCalls.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace animatorbindings_detail
{
typedef managed::Object MObj;

::Animator& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::Animator>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::Animator*>(native);
}

void Report(::Animator& animator, uint32_t code, const core::string& name)
{
    const char* format = AnimatorParameterFailureFormat(code);
    if (format[0] == '\0')
        return;
    char text[512];
    std::snprintf(text, sizeof(text), format, name.c_str());
    WriteLogEntry(text, 0, __FILE__, __LINE__, kLogModeWarning, animator.GetInstanceID());
}

core::string NameOf(managed::String* name)
{
    return name != nullptr ? ScriptingStringToCoreString(name) : core::string();
}
core::string NameOfID(int32_t id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "Hash %d", id);
    return core::string(text);
}
uint32_t IdOf(const core::string& name)
{
    return uint32_t(::Animator::StringToHash(name.c_str()));
}

void SetFloatString(MObj* self, managed::String* name, float value)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    Report(a, a.SetFloat(IdOf(n), value), n);
}
void SetFloatID(MObj* self, int32_t id, float value)
{
    ::Animator& a = Self(self);
    Report(a, a.SetFloat(uint32_t(id), value), NameOfID(id));
}
void SetFloatStringDamp(MObj* self, managed::String* name, float value, float dampTime, float deltaTime)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    Report(a, a.SetFloatDamped(IdOf(n), value, dampTime, deltaTime), n);
}
float GetFloatString(MObj* self, managed::String* name)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    float value = 0.0f;
    Report(a, a.GetFloat(IdOf(n), value), n);
    return value;
}
float GetFloatID(MObj* self, int32_t id)
{
    ::Animator& a = Self(self);
    float value = 0.0f;
    Report(a, a.GetFloat(uint32_t(id), value), NameOfID(id));
    return value;
}
void SetIntegerString(MObj* self, managed::String* name, int32_t value)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    Report(a, a.SetInteger(IdOf(n), value), n);
}
int32_t GetIntegerString(MObj* self, managed::String* name)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    int32_t value = 0;
    Report(a, a.GetInteger(IdOf(n), value), n);
    return value;
}
void SetBoolString(MObj* self, managed::String* name, bool value)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    Report(a, a.SetBool(IdOf(n), value), n);
}
bool GetBoolString(MObj* self, managed::String* name)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    bool value = false;
    Report(a, a.GetBool(IdOf(n), value), n);
    return value;
}
void SetTriggerString(MObj* self, managed::String* name)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    Report(a, a.SetTrigger(IdOf(n)), n);
}
void SetTriggerID(MObj* self, int32_t id)
{
    ::Animator& a = Self(self);
    Report(a, a.SetTrigger(uint32_t(id)), NameOfID(id));
}
void ResetTriggerString(MObj* self, managed::String* name)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    Report(a, a.ResetTrigger(IdOf(n)), n);
}
bool IsParameterControlledByCurveString(MObj* self, managed::String* name)
{
    ::Animator& a = Self(self);
    const core::string n = NameOf(name);
    const uint32_t code = a.IsParameterControlledByCurve(IdOf(n));
    if (code == kParameterControlledByCurve)
        return true;
    if (code != kParameterDone)
        Report(a, code, n);
    return false;
}
int32_t StringToHash(managed::String* name)
{
    return name != nullptr ? ::Animator::StringToHash(ScriptingStringToCoreString(name).c_str()) : 0;
}
} // namespace animatorbindings_detail

const char* AnimatorParameterFailureFormat(uint32_t code)
{
    switch (code)
    {
        case 2: return "Parameter type '%s' does not match.";
        case 4: return "Parameter '%s' does not exist.";
        case 16: return "Parameter '%s' is controlled by a curve.";
        default: return "";
    }
}

namespace QuarnEngine
{
void RegisterAnimatorScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<Animator>(*image, "QuarnEngine", "Animator").Parent(RegisterBehaviourClass());
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterAnimatorScriptingCalls()
{
    namespace d = animatorbindings_detail;
    using managed::RegisterTypedInternalCall;
    // AnimationClip.SampleAnimation samples through the Animator's side (its argument order
    // differs from the hook's).
    GetAnimationAssetScriptingHooks().sampleClip = [](GameObject& go, AnimationClip& clip, float time,
                                                      int32_t wrapMode) {
        SampleClipOnGameObject(go, clip, wrapMode, time);
    };
    RegisterTypedInternalCall("QuarnEngine.Animator::SetFloatString", &d::SetFloatString);
    RegisterTypedInternalCall("QuarnEngine.Animator::SetFloatID", &d::SetFloatID);
    RegisterTypedInternalCall("QuarnEngine.Animator::SetFloatStringDamp", &d::SetFloatStringDamp);
    RegisterTypedInternalCall("QuarnEngine.Animator::GetFloatString", &d::GetFloatString);
    RegisterTypedInternalCall("QuarnEngine.Animator::GetFloatID", &d::GetFloatID);
    RegisterTypedInternalCall("QuarnEngine.Animator::SetIntegerString", &d::SetIntegerString);
    RegisterTypedInternalCall("QuarnEngine.Animator::GetIntegerString", &d::GetIntegerString);
    RegisterTypedInternalCall("QuarnEngine.Animator::SetBoolString", &d::SetBoolString);
    RegisterTypedInternalCall("QuarnEngine.Animator::GetBoolString", &d::GetBoolString);
    RegisterTypedInternalCall("QuarnEngine.Animator::SetTriggerString", &d::SetTriggerString);
    RegisterTypedInternalCall("QuarnEngine.Animator::SetTriggerID", &d::SetTriggerID);
    RegisterTypedInternalCall("QuarnEngine.Animator::ResetTriggerString", &d::ResetTriggerString);
    RegisterTypedInternalCall("QuarnEngine.Animator::IsParameterControlledByCurveString",
                              &d::IsParameterControlledByCurveString);
    RegisterTypedInternalCall("QuarnEngine.Animator::StringToHash", &d::StringToHash);
    RegisterAnimatorControlCalls();
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", [](managed::Image&) {
            QuarnEngine::RegisterStateMachineBehaviourClasses();
            QuarnEngine::RegisterAnimatorRecordClasses();
        });
    }
}
