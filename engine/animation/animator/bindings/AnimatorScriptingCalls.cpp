#include "engine/animation/animator/bindings/AnimatorScriptingCalls.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/core/log/Log.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

static_assert(sizeof(QuarnEngine::Vector3) == sizeof(Vector3f), "vector layouts");
static_assert(sizeof(QuarnEngine::Quaternion) == sizeof(Quaternionf), "quaternion layouts");

namespace animatorcalls_detail
{
typedef managed::Object MObj;
typedef QuarnEngine::Vector3 MV3;
typedef QuarnEngine::Quaternion MQ;

::Animator& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::Animator>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::Animator*>(native);
}
Vector3f In(const MV3* v)
{
    return v != nullptr ? Vector3f(v->x, v->y, v->z) : Vector3f(0, 0, 0);
}
Quaternionf In(const MQ* q)
{
    return q != nullptr ? Quaternionf(q->x, q->y, q->z, q->w) : Quaternionf(0, 0, 0, 1);
}
void Out(const Vector3f& v, MV3* out)
{
    if (out != nullptr)
        *out = MV3{v.x, v.y, v.z};
}
void Out(const Quaternionf& q, MQ* out)
{
    if (out != nullptr)
    {
        out->x = q.x;
        out->y = q.y;
        out->z = q.z;
        out->w = q.w;
    }
}
ScriptingObjectPtr Wrap(Object* object)
{
    return object != nullptr ? GetScriptingWrapperForObject(object) : nullptr;
}
core::string NameOf(managed::String* name)
{
    return name != nullptr ? ScriptingStringToCoreString(name) : core::string();
}
int32_t HashOf(managed::String* name)
{
    return name != nullptr ? ::Animator::StringToHash(ScriptingStringToCoreString(name).c_str()) : 0;
}

// ---- properties ----------------------------------------------------------------------------
bool GetIsOptimizable(MObj* s) { return Self(s).IsOptimizable(); }
bool GetIsHuman(MObj* s) { return Self(s).IsHuman(); }
bool GetHasRootMotion(MObj* s) { return Self(s).HasRootMotion(); }
bool GetIsInitialized(MObj* s) { return Self(s).IsInitialised(); }
bool GetHasBoundPlayables(MObj* s) { return Self(s).HasBoundPlayables(); }
float GetHumanScale(MObj* s) { return Self(s).GetHumanScale(); }
float GetGravityWeight(MObj* s) { return Self(s).GetGravityWeight(); }
float GetLeftFeetBottomHeight(MObj* s) { return Self(s).GetLeftFeetBottomHeight(); }
float GetRightFeetBottomHeight(MObj* s) { return Self(s).GetRightFeetBottomHeight(); }
float GetPivotWeight(MObj* s) { return Self(s).GetPivotWeight(); }
void GetDeltaPosition(MObj* s, MV3* out) { Out(Self(s).GetDeltaPosition(), out); }
void GetVelocity(MObj* s, MV3* out) { Out(Self(s).GetVelocity(), out); }
void GetAngularVelocity(MObj* s, MV3* out) { Out(Self(s).GetAngularVelocity(), out); }
void GetPivotPosition(MObj* s, MV3* out) { Out(Self(s).GetPivotPosition(), out); }
void GetTargetPosition(MObj* s, MV3* out) { Out(Self(s).GetTargetPosition(), out); }
void GetDeltaRotation(MObj* s, MQ* out) { Out(Self(s).GetDeltaRotation(), out); }
void GetTargetRotation(MObj* s, MQ* out) { Out(Self(s).GetTargetRotation(), out); }
void GetRootPosition(MObj* s, MV3* out) { Out(Self(s).GetRootPosition(), out); }
void SetRootPosition(MObj* s, const MV3* v) { Self(s).SetRootPosition(In(v)); }
void GetRootRotation(MObj* s, MQ* out) { Out(Self(s).GetRootRotation(), out); }
void SetRootRotation(MObj* s, const MQ* q) { Self(s).SetRootRotation(In(q)); }
bool GetApplyRootMotion(MObj* s) { return Self(s).m_ApplyRootMotion; }
void SetApplyRootMotion(MObj* s, bool v) { Self(s).SetApplyRootMotion(v); }
bool GetLinearVelocityBlending(MObj* s) { return Self(s).m_LinearVelocityBlending; }
void SetLinearVelocityBlending(MObj* s, bool v) { Self(s).SetLinearVelocityBlending(v); }
int32_t GetUpdateMode(MObj* s) { return Self(s).m_UpdateMode; }
void SetUpdateMode(MObj* s, int32_t v) { Self(s).SetUpdateMode(v); }
int32_t GetCullingMode(MObj* s) { return Self(s).m_CullingMode; }
void SetCullingMode(MObj* s, int32_t v) { Self(s).SetCullingMode(v); }
bool GetHasTransformHierarchy(MObj* s) { return Self(s).m_HasTransformHierarchy; }
bool GetStabilizeFeet(MObj* s) { return Self(s).GetStabilizeFeet(); }
void SetStabilizeFeet(MObj* s, bool v) { Self(s).SetStabilizeFeet(v); }
float GetFeetPivotActive(MObj* s) { return Self(s).GetFeetPivotActive(); }
void SetFeetPivotActive(MObj* s, float v) { Self(s).SetFeetPivotActive(v); }
bool GetLayersAffectMassCenter(MObj* s) { return Self(s).GetLayersAffectMassCenter(); }
void SetLayersAffectMassCenter(MObj* s, bool v) { Self(s).SetLayersAffectMassCenter(v); }
float GetSpeed(MObj* s) { return Self(s).GetSpeed(); }
void SetSpeed(MObj* s, float v) { Self(s).SetSpeed(v); }
bool GetLogWarnings(MObj* s) { return Self(s).logWarnings; }
void SetLogWarnings(MObj* s, bool v) { Self(s).logWarnings = v; }
bool GetFireEvents(MObj* s) { return Self(s).fireEvents; }
void SetFireEvents(MObj* s, bool v) { Self(s).fireEvents = v; }
MObj* GetController(MObj* s) { return static_cast<MObj*>(Wrap(Self(s).GetRuntimeAnimatorController())); }
void SetController(MObj* s, MObj* controller)
{
    ::Animator& a = Self(s);
    Object* native = controller != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(controller)) : nullptr;
    a.SetRuntimeAnimatorController(dynamic_cast<RuntimeAnimatorController*>(native));
}
ScriptingObjectPtr GetAvatar(MObj* s) { return Wrap(Self(s).GetAvatar()); }
void SetAvatar(MObj* s, MObj* avatar)
{
    ::Animator& a = Self(s);
    Object* native = avatar != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(avatar)) : nullptr;
    Avatar* value = dynamic_cast<Avatar*>(native);
    if (a.m_Avatar.GetInstanceID() == (value != nullptr ? value->GetInstanceID() : 0))
        return;
    a.SetAvatar(value);
}
void Update(MObj* s, float delta) { Self(s).ManualUpdate(delta); }
void Rebind(MObj* s) { Self(s).Rebind(true); }
void ApplyBuiltinRootMotion(MObj* s) { Self(s).ApplyBuiltinRootMotion(); }
bool CheckIfInIKPassInternal(MObj* s) { return Self(s).IsInIKPass(); }
void InternalGetCurrentGraph(MObj* s, PlayableGraphHandle* out)
{
    ::Animator& a = Self(s);
    if (out != nullptr)
        *out = IsPlayableGraphHandleValid(a.graph) ? a.graph : PlayableGraphHandle{nullptr, 0};
}

// ---- IK, look-at, bones, target matching ----------------------------------------------------
void GetBodyPosition(MObj* s, MV3* out) { Out(Self(s).GetBodyPosition(), out); }
void SetBodyPosition(MObj* s, const MV3* v) { Self(s).SetBodyPosition(In(v)); }
void GetBodyRotation(MObj* s, MQ* out) { Out(Self(s).GetBodyRotation(), out); }
void SetBodyRotation(MObj* s, const MQ* q) { Self(s).SetBodyRotation(In(q)); }
void GetIKPosition(MObj* s, int32_t goal, MV3* out) { Out(Self(s).GetIKPosition(goal), out); }
void SetIKPosition(MObj* s, int32_t goal, const MV3* v) { Self(s).SetIKPosition(goal, In(v)); }
void GetIKRotation(MObj* s, int32_t goal, MQ* out) { Out(Self(s).GetIKRotation(goal), out); }
void SetIKRotation(MObj* s, int32_t goal, const MQ* q) { Self(s).SetIKRotation(goal, In(q)); }
float GetIKPositionWeight(MObj* s, int32_t goal) { return Self(s).GetIKPositionWeight(goal); }
void SetIKPositionWeight(MObj* s, int32_t goal, float w) { Self(s).SetIKPositionWeight(goal, w); }
float GetIKRotationWeight(MObj* s, int32_t goal) { return Self(s).GetIKRotationWeight(goal); }
void SetIKRotationWeight(MObj* s, int32_t goal, float w) { Self(s).SetIKRotationWeight(goal, w); }
void GetIKHintPosition(MObj* s, int32_t hint, MV3* out) { Out(Self(s).GetIKHintPosition(hint), out); }
void SetIKHintPosition(MObj* s, int32_t hint, const MV3* v) { Self(s).SetIKHintPosition(hint, In(v)); }
float GetHintWeightPosition(MObj* s, int32_t hint) { return Self(s).GetIKHintPositionWeight(hint); }
void SetIKHintPositionWeight(MObj* s, int32_t hint, float w) { Self(s).SetIKHintPositionWeight(hint, w); }
void SetLookAtPosition(MObj* s, const MV3* v) { Self(s).SetLookAtPosition(In(v)); }
void SetLookAtWeight(MObj* s, float weight, float body, float head, float eyes, float clamp)
{
    Self(s).SetLookAtWeight(weight, body, head, eyes, clamp);
}
void SetBoneLocalRotation(MObj* s, int32_t bone, const MQ* q) { Self(s).SetBoneLocalRotation(bone, In(q)); }
ScriptingObjectPtr GetBoneTransform(MObj* s, int32_t bone)
{
    return Wrap(Self(s).GetBoneTransformByScriptingIndex(bone));
}
struct MatchTargetWeightMask
{
    MV3 positionXYZWeight;
    float rotationWeight;
};
void MatchTarget(MObj* s, const MV3* position, const MQ* rotation, int32_t target, const MatchTargetWeightMask* mask,
                 float start, float stop)
{
    const Vector3f weights = mask != nullptr ? In(&mask->positionXYZWeight) : Vector3f(1, 1, 1);
    Self(s).MatchTarget(In(position), In(rotation), target, weights, mask != nullptr ? mask->rotationWeight : 0.0f,
                        start, stop);
}
void InterruptMatchTarget(MObj* s, bool complete) { Self(s).InterruptMatchTarget(complete); }
bool GetIsMatchingTarget(MObj* s) { return Self(s).IsMatchingTarget(); }
void SetTarget(MObj* s, int32_t target, float time) { Self(s).SetTarget(target, time); }

// ---- layers, states, clips -------------------------------------------------------------------
int32_t GetLayerCount(MObj* s) { return Self(s).GetLayerCount(); }
ScriptingStringPtr GetLayerName(MObj* s, int32_t layer) { return ScriptingStringNew(Self(s).GetLayerName(layer).c_str()); }
int32_t GetLayerIndex(MObj* s, managed::String* name)
{
    ::Animator& a = Self(s);
    return a.GetLayerIndex(NameOf(name).c_str());
}
float GetLayerWeight(MObj* s, int32_t layer) { return Self(s).GetLayerWeight(layer); }
void SetLayerWeight(MObj* s, int32_t layer, float w) { Self(s).SetLayerWeight(layer, w); }
QuarnEngine::AnimatorStateInfo StateInfo(MObj* s, int32_t layer, int32_t slot)
{
    ::AnimatorStateInfo info;
    std::memset(static_cast<void*>(&info), 0, sizeof(info));
    Self(s).GetAnimatorStateInfo(layer, slot, info);
    return QuarnEngine::AnimatorStateInfo::FromNative(info);
}
QuarnEngine::AnimatorStateInfo GetCurrentStateInfo(MObj* s, int32_t layer) { return StateInfo(s, layer, 0); }
QuarnEngine::AnimatorStateInfo GetNextStateInfo(MObj* s, int32_t layer) { return StateInfo(s, layer, 1); }
QuarnEngine::AnimatorTransitionInfo GetTransitionInfo(MObj* s, int32_t layer)
{
    ::AnimatorTransitionInfo info;
    Self(s).GetAnimatorTransitionInfo(layer, info);
    QuarnEngine::AnimatorTransitionInfo out;
    out.m_FullPath = int32_t(info.fullPathID);
    out.m_UserName = int32_t(info.userID);
    out.m_Name = int32_t(info.nameID);
    out.m_HasFixedDuration = info.hasFixedDuration;
    out.m_Duration = info.duration;
    out.m_NormalizedTime = info.normalizedTime;
    out.m_AnyState = info.anyState;
    out.m_TransitionType = info.transitionType;
    return out;
}
bool IsInTransition(MObj* s, int32_t layer) { return Self(s).IsInTransition(layer); }
bool HasState(MObj* s, int32_t layer, int32_t id) { return Self(s).HasState(layer, uint32_t(id)); }
int32_t GetCurrentClipInfoCount(MObj* s, int32_t layer) { return Self(s).GetAnimatorClipInfoCount(layer, true); }
int32_t GetNextClipInfoCount(MObj* s, int32_t layer) { return Self(s).GetAnimatorClipInfoCount(layer, false); }

ScriptingArrayPtr GetCurrentClipInfo(MObj* s, int32_t layer)
{
    dynamic_array<::AnimatorClipInfo> clips(kMemTempAlloc);
    Self(s).GetAnimatorClipInfo(layer, true, clips);
    return NewAnimatorClipInfoArray(clips.data(), clips.size());
}
ScriptingArrayPtr GetNextClipInfo(MObj* s, int32_t layer)
{
    dynamic_array<::AnimatorClipInfo> clips(kMemTempAlloc);
    Self(s).GetAnimatorClipInfo(layer, false, clips);
    return NewAnimatorClipInfoArray(clips.data(), clips.size());
}
void GetAnimatorClipInfoInternal(MObj* s, int32_t layer, bool current, MObj* list)
{
    ::Animator& a = Self(s);
    CheckAnimatorClipInfoList(list);
    dynamic_array<::AnimatorClipInfo> clips(kMemTempAlloc);
    a.GetAnimatorClipInfo(layer, current, clips);
    StoreAnimatorClipInfoList(list, clips.data(), clips.size());
}
void CrossFadeInFixedTime(MObj* s, int32_t id, float duration, int32_t layer, float offset, float transition)
{
    Self(s).CrossFadeInFixedTime(uint32_t(id), duration, layer, offset, transition);
}
void CrossFade(MObj* s, int32_t id, float duration, int32_t layer, float offset, float transition)
{
    Self(s).CrossFade(uint32_t(id), duration, layer, offset, transition);
}
void PlayInFixedTime(MObj* s, int32_t id, int32_t layer, float time) { Self(s).CrossFadeInFixedTime(uint32_t(id), 0.0f, layer, time, 0.0f); }
void Play(MObj* s, int32_t id, int32_t layer, float time) { Self(s).CrossFade(uint32_t(id), 0.0f, layer, time, 0.0f); }
ScriptingArrayPtr GetParameters(MObj* s)
{
    const dynamic_array<::AnimatorControllerParameter> parameters = Self(s).GetParametersArray();
    return NewAnimatorParameterArray(parameters.data(), parameters.size());
}
int32_t GetParameterCount(MObj* s) { return int32_t(Self(s).GetParametersArray().size()); }

ScriptingArrayPtr BehaviourArray(const dynamic_array<int32_t>& ids, ScriptingClassPtr klass)
{
    dynamic_array<ScriptingObjectPtr> objects(kMemTempAlloc);
    objects.reserve(ids.size());
    for (int32_t id : ids)
    {
        Object* behaviour = PPtr<Object>(id).Dereference();
        ScriptingObjectPtr wrapper = behaviour != nullptr ? GetScriptingWrapperForObject(behaviour) : nullptr;
        if (wrapper == nullptr)
            RaiseNullReferenceExceptionFormat("(null)");
        objects.push_back(wrapper);
    }
    return ScriptingArrayFromObjects(objects.data(), int(objects.size()), klass);
}
ScriptingArrayPtr InternalGetBehaviours(MObj* s, MObj* type)
{
    ::Animator& a = Self(s);
    if (type == nullptr)
        RaiseNullReferenceExceptionFormat("(null)");
    ScriptingClassPtr klass = ScriptingTypeGetClass(type);
    return BehaviourArray(a.GetBehaviours(klass), klass);
}
ScriptingArrayPtr InternalGetBehavioursByKey(MObj* s, int32_t fullPathHash, int32_t layer, MObj* type)
{
    ::Animator& a = Self(s);
    if (type == nullptr)
        RaiseNullReferenceExceptionFormat("(null)");
    ScriptingClassPtr klass = ScriptingTypeGetClass(type);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (int32_t id : a.GetBehavioursByKey(uint32_t(fullPathHash), layer))
    {
        const dynamic_array<int32_t> ofClass = a.GetBehaviours(klass);
        for (int32_t candidate : ofClass)
            if (candidate == id)
            {
                ids.push_back(id);
                break;
            }
    }
    return BehaviourArray(ids, klass);
}

// ---- parameters by id ------------------------------------------------------------------------
void ReportID(::Animator& a, uint32_t code, int32_t id)
{
    const char* format = AnimatorParameterFailureFormat(code);
    if (format[0] == '\0')
        return;
    char name[32];
    std::snprintf(name, sizeof(name), "Hash %d", id);
    char text[512];
    std::snprintf(text, sizeof(text), format, name);
    WriteLogEntry(text, 0, __FILE__, __LINE__, kLogModeWarning, a.GetInstanceID());
}
void SetFloatIDDamp(MObj* s, int32_t id, float value, float damp, float delta)
{
    ::Animator& a = Self(s);
    ReportID(a, a.SetFloatDamped(uint32_t(id), value, damp, delta), id);
}
void SetIntegerID(MObj* s, int32_t id, int32_t value)
{
    ::Animator& a = Self(s);
    ReportID(a, a.SetInteger(uint32_t(id), value), id);
}
int32_t GetIntegerID(MObj* s, int32_t id)
{
    ::Animator& a = Self(s);
    int32_t value = 0;
    ReportID(a, a.GetInteger(uint32_t(id), value), id);
    return value;
}
void SetBoolID(MObj* s, int32_t id, bool value)
{
    ::Animator& a = Self(s);
    ReportID(a, a.SetBool(uint32_t(id), value), id);
}
bool GetBoolID(MObj* s, int32_t id)
{
    ::Animator& a = Self(s);
    bool value = false;
    ReportID(a, a.GetBool(uint32_t(id), value), id);
    return value;
}
void ResetTriggerID(MObj* s, int32_t id)
{
    ::Animator& a = Self(s);
    ReportID(a, a.ResetTrigger(uint32_t(id)), id);
}
bool IsParameterControlledByCurveID(MObj* s, int32_t id)
{
    ::Animator& a = Self(s);
    const uint32_t code = a.IsParameterControlledByCurve(uint32_t(id));
    if (code == kParameterControlledByCurve)
        return true;
    if (code != kParameterDone)
        ReportID(a, code, id);
    return false;
}

// ---- recording ---------------------------------------------------------------------------------
void StartPlayback(MObj* s) { Self(s).StartPlayback(); }
void StopPlayback(MObj* s) { Self(s).StopPlayback(); }
float GetPlaybackTime(MObj* s) { return Self(s).GetPlaybackTime(); }
void SetPlaybackTime(MObj* s, float t) { Self(s).SetPlaybackTime(t); }
void StartRecording(MObj* s, int32_t frames) { Self(s).StartRecording(frames); }
void StopRecording(MObj* s) { Self(s).StopRecording(); }
float GetRecorderStartTime(MObj* s) { return Self(s).GetRecorderStartTime(); }
float GetRecorderStopTime(MObj* s) { return Self(s).GetRecorderStopTime(); }
void SetRecorderTime(MObj* s, float) { Self(s); }
int32_t GetRecorderMode(MObj* s) { return Self(s).GetRecorderMode(); }

// ---- records -----------------------------------------------------------------------------------
bool TransitionIsName(const QuarnEngine::AnimatorTransitionInfo* self, managed::String* name) { return self->IsName(name); }
bool TransitionIsUserName(const QuarnEngine::AnimatorTransitionInfo* self, managed::String* name) { return self->IsUserName(name); }
int32_t TransitionFullPath(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_fullPathHash(); }
int32_t TransitionName(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_nameHash(); }
int32_t TransitionUserName(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_userNameHash(); }
int32_t TransitionDurationUnit(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_durationUnit(); }
float TransitionDuration(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_duration(); }
float TransitionTime(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_normalizedTime(); }
bool TransitionAnyState(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_anyState(); }
bool TransitionEntry(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_entry(); }
bool TransitionExit(const QuarnEngine::AnimatorTransitionInfo* self) { return self->get_exit(); }
ScriptingObjectPtr ClipInfoClip(const QuarnEngine::AnimatorClipInfo* self) { return self->get_clip(); }
float ClipInfoWeight(const QuarnEngine::AnimatorClipInfo* self) { return self->get_weight(); }
} // namespace animatorcalls_detail

namespace QuarnEngine
{
bool AnimatorTransitionInfo::IsName(managed::String* name) const
{
    const int32_t hash = animatorcalls_detail::HashOf(name);
    return hash == m_Name || hash == m_FullPath;
}

bool AnimatorTransitionInfo::IsUserName(managed::String* name) const
{
    return animatorcalls_detail::HashOf(name) == m_UserName;
}

managed::Object* AnimatorClipInfo::get_clip() const
{
    return m_ClipInstanceID != 0 ? static_cast<managed::Object*>(InstanceIDToScriptingObject(m_ClipInstanceID)) : nullptr;
}

int32_t AnimatorControllerParameter::get_nameHash() const
{
    return animatorcalls_detail::HashOf(m_Name.Get());
}

bool AnimatorControllerParameter::Equals(const managed::Object* other) const
{
    if (other == nullptr || other->GetClass() != StaticClass())
        return false;
    const AnimatorControllerParameter& o = *static_cast<const AnimatorControllerParameter*>(other);
    const core::string a = animatorcalls_detail::NameOf(m_Name.Get());
    const core::string b = animatorcalls_detail::NameOf(o.m_Name.Get());
    const bool sameNames = (m_Name.Get() == nullptr) == (o.m_Name.Get() == nullptr) && a == b;
    // Bools compare by truth: native code may store any non-zero byte.
    const bool sameBools = (*reinterpret_cast<const uint8_t*>(&m_DefaultBool) != 0) ==
                           (*reinterpret_cast<const uint8_t*>(&o.m_DefaultBool) != 0);
    return sameNames && m_Type == o.m_Type && m_DefaultFloat == o.m_DefaultFloat && m_DefaultInt == o.m_DefaultInt &&
           sameBools;
}

int32_t AnimatorControllerParameter::GetHashCode() const
{
    // The name's string hash (FNV-1a of its UTF-8 text here); 0 for no name.
    if (m_Name.Get() == nullptr)
        return 0;
    const core::string text = animatorcalls_detail::NameOf(m_Name.Get());
    uint32_t h = 2166136261u;
    for (char c : text)
        h = (h ^ uint8_t(c)) * 16777619u;
    return int32_t(h);
}

managed::Object* AnimatorOverrideController::get_Item(managed::String* name)
{
    typedef ScriptingObjectPtr (*Lookup)(managed::Object*, managed::String*, bool);
    static managed::OptionalInternalCall<Lookup> call(
        "QuarnEngine.AnimatorOverrideController::Internal_GetClipByName");
    Lookup f = call.Get();
    return f != nullptr ? static_cast<managed::Object*>(f(this, name, true)) : nullptr;
}

void RegisterAnimatorRecordClasses()
{
    static const bool registered = [] {
        namespace d = animatorcalls_detail;
        using managed::ClassBuilder;
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        typedef AnimatorTransitionInfo T;
        if (image.FindClass("QuarnEngine", "AnimatorTransitionInfo") == nullptr)
            ClassBuilder<T>(image, "QuarnEngine", "AnimatorTransitionInfo")
                .Field("m_FullPath", &T::m_FullPath, managed::kFieldPrivate)
                .Field("m_UserName", &T::m_UserName, managed::kFieldPrivate)
                .Field("m_Name", &T::m_Name, managed::kFieldPrivate)
                .Field("m_HasFixedDuration", &T::m_HasFixedDuration, managed::kFieldPrivate)
                .Field("m_Duration", &T::m_Duration, managed::kFieldPrivate)
                .Field("m_NormalizedTime", &T::m_NormalizedTime, managed::kFieldPrivate)
                .Field("m_AnyState", &T::m_AnyState, managed::kFieldPrivate)
                .Field("m_TransitionType", &T::m_TransitionType, managed::kFieldPrivate)
                .SelfMethod("IsName", &d::TransitionIsName)
                .SelfMethod("IsUserName", &d::TransitionIsUserName)
                .SelfMethod("get_fullPathHash", &d::TransitionFullPath)
                .SelfMethod("get_nameHash", &d::TransitionName)
                .SelfMethod("get_userNameHash", &d::TransitionUserName)
                .SelfMethod("get_durationUnit", &d::TransitionDurationUnit)
                .SelfMethod("get_duration", &d::TransitionDuration)
                .SelfMethod("get_normalizedTime", &d::TransitionTime)
                .SelfMethod("get_anyState", &d::TransitionAnyState)
                .SelfMethod("get_entry", &d::TransitionEntry)
                .SelfMethod("get_exit", &d::TransitionExit);
        typedef AnimatorClipInfo C;
        if (image.FindClass("QuarnEngine", "AnimatorClipInfo") == nullptr)
            ClassBuilder<C>(image, "QuarnEngine", "AnimatorClipInfo")
                .Field("m_ClipInstanceID", &C::m_ClipInstanceID, managed::kFieldPrivate)
                .Field("m_Weight", &C::m_Weight, managed::kFieldPrivate)
                .SelfMethod("get_clip", &d::ClipInfoClip)
                .SelfMethod("get_weight", &d::ClipInfoWeight);
        typedef AnimatorControllerParameter P;
        if (image.FindClass("QuarnEngine", "AnimatorControllerParameter") == nullptr)
            ClassBuilder<P>(image, "QuarnEngine", "AnimatorControllerParameter")
                .Field("m_Name", &P::m_Name, managed::kFieldPrivate)
                .Field("m_Type", &P::m_Type, managed::kFieldPrivate)
                .Field("m_DefaultFloat", &P::m_DefaultFloat, managed::kFieldPrivate)
                .Field("m_DefaultInt", &P::m_DefaultInt, managed::kFieldPrivate)
                .Field("m_DefaultBool", &P::m_DefaultBool, managed::kFieldPrivate)
                .Constructor()
                .Method("get_name", &P::get_name)
                .Method("get_nameHash", &P::get_nameHash)
                .Method("get_type", &P::get_type)
                .Method("get_defaultFloat", &P::get_defaultFloat)
                .Method("get_defaultInt", &P::get_defaultInt)
                .Method("get_defaultBool", &P::get_defaultBool)
                .Method("Equals", &P::Equals)
                .Method("GetHashCode", &P::GetHashCode);
        if (image.FindClass("QuarnEngine", "AnimatorOverrideController") == nullptr)
            ClassBuilder<AnimatorOverrideController>(image, "QuarnEngine", "AnimatorOverrideController")
                .Parent(RegisterObjectClass())
                .Method("get_Item", &AnimatorOverrideController::get_Item);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterAnimatorControlCalls()
{
    namespace d = animatorcalls_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_ANIMATOR_CALL(name, function) RegisterTypedInternalCall("QuarnEngine.Animator::" name, &d::function)
    QUARN_ANIMATOR_CALL("get_isOptimizable", GetIsOptimizable);
    QUARN_ANIMATOR_CALL("get_isHuman", GetIsHuman);
    QUARN_ANIMATOR_CALL("get_hasRootMotion", GetHasRootMotion);
    QUARN_ANIMATOR_CALL("get_isInitialized", GetIsInitialized);
    QUARN_ANIMATOR_CALL("get_hasBoundPlayables", GetHasBoundPlayables);
    QUARN_ANIMATOR_CALL("get_humanScale", GetHumanScale);
    QUARN_ANIMATOR_CALL("get_gravityWeight", GetGravityWeight);
    QUARN_ANIMATOR_CALL("get_leftFeetBottomHeight", GetLeftFeetBottomHeight);
    QUARN_ANIMATOR_CALL("get_rightFeetBottomHeight", GetRightFeetBottomHeight);
    QUARN_ANIMATOR_CALL("get_pivotWeight", GetPivotWeight);
    QUARN_ANIMATOR_CALL("INTERNAL_get_deltaPosition", GetDeltaPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_get_velocity", GetVelocity);
    QUARN_ANIMATOR_CALL("INTERNAL_get_angularVelocity", GetAngularVelocity);
    QUARN_ANIMATOR_CALL("INTERNAL_get_pivotPosition", GetPivotPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_get_targetPosition", GetTargetPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_get_deltaRotation", GetDeltaRotation);
    QUARN_ANIMATOR_CALL("INTERNAL_get_targetRotation", GetTargetRotation);
    QUARN_ANIMATOR_CALL("INTERNAL_get_rootPosition", GetRootPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_set_rootPosition", SetRootPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_get_rootRotation", GetRootRotation);
    QUARN_ANIMATOR_CALL("INTERNAL_set_rootRotation", SetRootRotation);
    QUARN_ANIMATOR_CALL("get_applyRootMotion", GetApplyRootMotion);
    QUARN_ANIMATOR_CALL("set_applyRootMotion", SetApplyRootMotion);
    QUARN_ANIMATOR_CALL("get_linearVelocityBlending", GetLinearVelocityBlending);
    QUARN_ANIMATOR_CALL("set_linearVelocityBlending", SetLinearVelocityBlending);
    QUARN_ANIMATOR_CALL("get_updateMode", GetUpdateMode);
    QUARN_ANIMATOR_CALL("set_updateMode", SetUpdateMode);
    QUARN_ANIMATOR_CALL("get_cullingMode", GetCullingMode);
    QUARN_ANIMATOR_CALL("set_cullingMode", SetCullingMode);
    QUARN_ANIMATOR_CALL("get_hasTransformHierarchy", GetHasTransformHierarchy);
    QUARN_ANIMATOR_CALL("get_stabilizeFeet", GetStabilizeFeet);
    QUARN_ANIMATOR_CALL("set_stabilizeFeet", SetStabilizeFeet);
    QUARN_ANIMATOR_CALL("get_feetPivotActive", GetFeetPivotActive);
    QUARN_ANIMATOR_CALL("set_feetPivotActive", SetFeetPivotActive);
    QUARN_ANIMATOR_CALL("get_layersAffectMassCenter", GetLayersAffectMassCenter);
    QUARN_ANIMATOR_CALL("set_layersAffectMassCenter", SetLayersAffectMassCenter);
    QUARN_ANIMATOR_CALL("get_speed", GetSpeed);
    QUARN_ANIMATOR_CALL("set_speed", SetSpeed);
    QUARN_ANIMATOR_CALL("get_logWarnings", GetLogWarnings);
    QUARN_ANIMATOR_CALL("set_logWarnings", SetLogWarnings);
    QUARN_ANIMATOR_CALL("get_fireEvents", GetFireEvents);
    QUARN_ANIMATOR_CALL("set_fireEvents", SetFireEvents);
    QUARN_ANIMATOR_CALL("get_runtimeAnimatorController", GetController);
    QUARN_ANIMATOR_CALL("set_runtimeAnimatorController", SetController);
    QUARN_ANIMATOR_CALL("get_avatar", GetAvatar);
    QUARN_ANIMATOR_CALL("set_avatar", SetAvatar);
    QUARN_ANIMATOR_CALL("Update", Update);
    QUARN_ANIMATOR_CALL("Rebind", Rebind);
    QUARN_ANIMATOR_CALL("ApplyBuiltinRootMotion", ApplyBuiltinRootMotion);
    QUARN_ANIMATOR_CALL("CheckIfInIKPassInternal", CheckIfInIKPassInternal);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_InternalGetCurrentGraph", InternalGetCurrentGraph);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_GetBodyPositionInternal", GetBodyPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_SetBodyPositionInternal", SetBodyPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_GetBodyRotationInternal", GetBodyRotation);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_SetBodyRotationInternal", SetBodyRotation);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_GetIKPositionInternal", GetIKPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_SetIKPositionInternal", SetIKPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_GetIKRotationInternal", GetIKRotation);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_SetIKRotationInternal", SetIKRotation);
    QUARN_ANIMATOR_CALL("GetIKPositionWeightInternal", GetIKPositionWeight);
    QUARN_ANIMATOR_CALL("SetIKPositionWeightInternal", SetIKPositionWeight);
    QUARN_ANIMATOR_CALL("GetIKRotationWeightInternal", GetIKRotationWeight);
    QUARN_ANIMATOR_CALL("SetIKRotationWeightInternal", SetIKRotationWeight);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_GetIKHintPositionInternal", GetIKHintPosition);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_SetIKHintPositionInternal", SetIKHintPosition);
    QUARN_ANIMATOR_CALL("GetHintWeightPositionInternal", GetHintWeightPosition);
    QUARN_ANIMATOR_CALL("SetIKHintPositionWeightInternal", SetIKHintPositionWeight);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_SetLookAtPositionInternal", SetLookAtPosition);
    QUARN_ANIMATOR_CALL("SetLookAtWeightInternal", SetLookAtWeight);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_SetBoneLocalRotationInternal", SetBoneLocalRotation);
    QUARN_ANIMATOR_CALL("GetBoneTransformInternal", GetBoneTransform);
    QUARN_ANIMATOR_CALL("INTERNAL_CALL_MatchTarget", MatchTarget);
    QUARN_ANIMATOR_CALL("InterruptMatchTarget", InterruptMatchTarget);
    QUARN_ANIMATOR_CALL("get_isMatchingTarget", GetIsMatchingTarget);
    QUARN_ANIMATOR_CALL("SetTarget", SetTarget);
    QUARN_ANIMATOR_CALL("get_layerCount", GetLayerCount);
    QUARN_ANIMATOR_CALL("GetLayerName", GetLayerName);
    QUARN_ANIMATOR_CALL("GetLayerIndex", GetLayerIndex);
    QUARN_ANIMATOR_CALL("GetLayerWeight", GetLayerWeight);
    QUARN_ANIMATOR_CALL("SetLayerWeight", SetLayerWeight);
    QUARN_ANIMATOR_CALL("GetCurrentAnimatorStateInfo", GetCurrentStateInfo);
    QUARN_ANIMATOR_CALL("GetNextAnimatorStateInfo", GetNextStateInfo);
    QUARN_ANIMATOR_CALL("GetAnimatorTransitionInfo", GetTransitionInfo);
    QUARN_ANIMATOR_CALL("IsInTransition", IsInTransition);
    QUARN_ANIMATOR_CALL("HasState", HasState);
    QUARN_ANIMATOR_CALL("GetCurrentAnimatorClipInfoCount", GetCurrentClipInfoCount);
    QUARN_ANIMATOR_CALL("GetNextAnimatorClipInfoCount", GetNextClipInfoCount);
    QUARN_ANIMATOR_CALL("GetCurrentAnimatorClipInfo", GetCurrentClipInfo);
    QUARN_ANIMATOR_CALL("GetNextAnimatorClipInfo", GetNextClipInfo);
    QUARN_ANIMATOR_CALL("GetAnimatorClipInfoInternal", GetAnimatorClipInfoInternal);
    QUARN_ANIMATOR_CALL("CrossFadeInFixedTime", CrossFadeInFixedTime);
    QUARN_ANIMATOR_CALL("CrossFade", CrossFade);
    QUARN_ANIMATOR_CALL("PlayInFixedTime", PlayInFixedTime);
    QUARN_ANIMATOR_CALL("Play", Play);
    QUARN_ANIMATOR_CALL("get_parameters", GetParameters);
    QUARN_ANIMATOR_CALL("get_parameterCount", GetParameterCount);
    QUARN_ANIMATOR_CALL("InternalGetBehaviours", InternalGetBehaviours);
    QUARN_ANIMATOR_CALL("InternalGetBehavioursByKey", InternalGetBehavioursByKey);
    QUARN_ANIMATOR_CALL("SetFloatIDDamp", SetFloatIDDamp);
    QUARN_ANIMATOR_CALL("SetIntegerID", SetIntegerID);
    QUARN_ANIMATOR_CALL("GetIntegerID", GetIntegerID);
    QUARN_ANIMATOR_CALL("SetBoolID", SetBoolID);
    QUARN_ANIMATOR_CALL("GetBoolID", GetBoolID);
    QUARN_ANIMATOR_CALL("ResetTriggerID", ResetTriggerID);
    QUARN_ANIMATOR_CALL("IsParameterControlledByCurveID", IsParameterControlledByCurveID);
    QUARN_ANIMATOR_CALL("StartPlayback", StartPlayback);
    QUARN_ANIMATOR_CALL("StopPlayback", StopPlayback);
    QUARN_ANIMATOR_CALL("get_playbackTime", GetPlaybackTime);
    QUARN_ANIMATOR_CALL("set_playbackTime", SetPlaybackTime);
    QUARN_ANIMATOR_CALL("StartRecording", StartRecording);
    QUARN_ANIMATOR_CALL("StopRecording", StopRecording);
    QUARN_ANIMATOR_CALL("get_recorderStartTime", GetRecorderStartTime);
    QUARN_ANIMATOR_CALL("get_recorderStopTime", GetRecorderStopTime);
    QUARN_ANIMATOR_CALL("set_recorderStartTime", SetRecorderTime);
    QUARN_ANIMATOR_CALL("set_recorderStopTime", SetRecorderTime);
    QUARN_ANIMATOR_CALL("get_recorderMode", GetRecorderMode);
#undef QUARN_ANIMATOR_CALL
}

// ---- record arrays shared with the controller playable's entries ----------------------------------
namespace animatorrecords_detail
{
managed::Class* ClipInfoClass()
{
    return managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "AnimatorClipInfo");
}
void FillClipInfo(const ::AnimatorClipInfo* clips, size_t count, QuarnEngine::AnimatorClipInfo* out)
{
    for (size_t i = 0; i < count; ++i)
    {
        out[i].m_ClipInstanceID = PPtr<Object>(clips[i].clipInstanceID).Dereference() != nullptr ? clips[i].clipInstanceID : 0;
        out[i].m_Weight = clips[i].weight;
    }
}
// The core library's list layout: header, item array, count, version.
struct RawList
{
    void* vtable;
    uint64_t header;
    managed::Ref<managed::Array> items;
    int32_t size;
    int32_t version;
};
} // namespace animatorrecords_detail

managed::Array* NewAnimatorClipInfoArray(const ::AnimatorClipInfo* clips, size_t count)
{
    namespace d = animatorrecords_detail;
    ScriptingArrayPtr array = ScriptingArrayNew(d::ClipInfoClass(), 8, count);
    if (array != nullptr && count != 0)
        d::FillClipInfo(clips, count, static_cast<QuarnEngine::AnimatorClipInfo*>(ScriptingArrayElementAddress(array, 0, 8)));
    return array;
}

void CheckAnimatorClipInfoList(managed::Object* list)
{
    namespace d = animatorrecords_detail;
    if (list == nullptr)
        RaiseNullReferenceException();
    // Written through the list layout: only a List<T> is one, and only clip records may go into
    // its item array.
    managed::Class* listClass = list->GetClass();
    if (listClass == nullptr || listClass->genericDefinition != managed::Corlib().listDefinition)
        RaiseArgumentException("clips");
    const d::RawList& raw = *reinterpret_cast<const d::RawList*>(list);
    if (raw.items.Get() != nullptr && raw.items->GetElementClass() != d::ClipInfoClass())
        RaiseArgumentException("clips");
}

void StoreAnimatorClipInfoList(managed::Object* list, const ::AnimatorClipInfo* clips, size_t count)
{
    namespace d = animatorrecords_detail;
    d::RawList& raw = *reinterpret_cast<d::RawList*>(list);
    if (raw.items.Get() == nullptr || raw.items->GetLength() < count)
        raw.items = managed::Ref<managed::Array>(static_cast<managed::Array*>(ScriptingArrayNew(d::ClipInfoClass(), 8, count)));
    if (count != 0)
        d::FillClipInfo(clips, count, static_cast<QuarnEngine::AnimatorClipInfo*>(ScriptingArrayElementAddress(raw.items.Get(), 0, 8)));
    raw.size = int32_t(count);
    ++raw.version;
}

managed::Array* NewAnimatorParameterArray(const ::AnimatorControllerParameter* parameters, size_t count)
{
    managed::Class* klass = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "AnimatorControllerParameter");
    ScriptingArrayPtr array = ScriptingArrayNew(klass, 8, count);
    for (size_t i = 0; i < count && array != nullptr; ++i)
    {
        managed::Ref<QuarnEngine::AnimatorControllerParameter> p = managed::New<QuarnEngine::AnimatorControllerParameter>();
        if (p.Get() == nullptr)
            break;
        p->m_Name = managed::Ref<managed::String>(static_cast<managed::String*>(ScriptingStringNew(parameters[i].name.c_str())));
        p->m_Type = parameters[i].type;
        p->m_DefaultFloat = parameters[i].defaultFloat;
        p->m_DefaultInt = parameters[i].defaultInt;
        p->m_DefaultBool = parameters[i].defaultBool;
        ScriptingArraySetRef(array, int32_t(i), p.Get());
    }
    return array;
}
