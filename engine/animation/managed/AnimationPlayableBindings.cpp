#include "engine/animation/managed/AnimationPlayableBindings.h"

#include <cstring>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/bindings/AnimatorScriptingCalls.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/animation/playables/AnimationPlayables.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AvatarMask.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace animationplayablebindings_detail
{
typedef managed::Object MObj;

template <typename T>
T* NativeOrNull(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    return native != nullptr && native->IsDerivedFrom(TypeOf<T>()) ? static_cast<T*>(native) : nullptr;
}

MObj* WrapperOf(Object* object)
{
    return static_cast<MObj*>(GetScriptingWrapperForObject(object));
}

// Made through the animation playables' factory (label Director, added to the graph); a graph
// whose new playable refuses worker threads is demoted; the handle is written.
template <typename T, typename... A>
T* CreateIn(PlayableGraphHandle& graph, PlayableHandle& out, A&&... args)
{
    PlayableGraph* g = CheckedPlayableGraph(graph);
    T* playable = CreateAnimationPlayable<T>(g, static_cast<A&&>(args)...);
    if (!playable->CanRunOnWorkerThread())
        g->DisableThreadedEvaluation();
    out = playable->GetHandle();
    return playable;
}

// The playable of the handle as the class, after the handle checks; another class raises
// InvalidCastException.
template <typename T>
T& As(PlayableHandle& handle)
{
    T* typed = dynamic_cast<T*>(CheckedPlayable(handle));
    if (typed == nullptr)
        RaiseManagedException("System", "InvalidCastException", "%s", "The playable is not of the requested type.");
    return *typed;
}

// ---- clip playable
bool CreateClip(PlayableGraphHandle& graph, MObj* clip, PlayableHandle& out)
{
    AnimationClip* native = NativeOrNull<AnimationClip>(clip);
    AnimationClipPlayable* p = CreateIn<AnimationClipPlayable>(graph, out);
    p->SetClip(native);
    p->SetAssetReference(native != nullptr ? native->GetInstanceID() : 0);
    return true;
}
MObj* GetClip(PlayableHandle& h) { return WrapperOf(As<AnimationClipPlayable>(h).GetAnimationClip()); }
bool GetApplyFootIK(PlayableHandle& h) { return As<AnimationClipPlayable>(h).GetApplyFootIK(); }
void SetApplyFootIK(PlayableHandle& h, bool v) { As<AnimationClipPlayable>(h).SetApplyFootIK(v); }
bool GetRemoveStartOffset(PlayableHandle& h) { return As<AnimationClipPlayable>(h).GetRemoveStartOffset(); }
void SetRemoveStartOffset(PlayableHandle& h, bool v) { As<AnimationClipPlayable>(h).SetRemoveStartOffset(v); }

// ---- mixers and offset
bool CreateLayerMixer(PlayableGraphHandle& graph, PlayableHandle& out)
{
    CreateIn<AnimationLayerMixerPlayable>(graph, out);
    return true;
}
bool IsLayerAdditive(PlayableHandle& h, uint32_t layer) { return As<AnimationLayerMixerPlayable>(h).IsLayerAdditive(int32_t(layer)); }
void SetLayerAdditive(PlayableHandle& h, uint32_t layer, bool v)
{
    As<AnimationLayerMixerPlayable>(h).SetLayerAdditive(int32_t(layer), v);
}
void SetLayerMaskFromAvatarMask(PlayableHandle& h, uint32_t layer, MObj* mask)
{
    AnimationLayerMixerPlayable& mixer = As<AnimationLayerMixerPlayable>(h);
    AvatarMask* native = NativeOrNull<AvatarMask>(mask);
    if (native == nullptr)
        ScriptingRaiseNullReferenceForMissingObject();
    mixer.SetLayerMaskFromAvatarMask(int32_t(layer), *native);
}
bool CreateMixer(PlayableGraphHandle& graph, int32_t inputCount, bool, PlayableHandle& out)
{
    CheckedPlayableGraph(graph);
    Playable::CheckPortCount(inputCount, "Input"); // a refused count leaves no mixer in the graph
    AnimationMixerPlayable* p = CreateIn<AnimationMixerPlayable>(graph, out);
    p->SetInputCount(inputCount);
    return true;
}
bool CreateOffset(PlayableGraphHandle& graph, QuarnEngine::Vector3& position, QuarnEngine::Quaternion& rotation,
                  PlayableHandle& out)
{
    AnimationOffsetPlayable* p = CreateIn<AnimationOffsetPlayable>(graph, out);
    p->SetPosition(kinemo::math::MakeFloat3(position.x, position.y, position.z));
    p->SetRotation(kinemo::math::MakeFloat4(rotation.x, rotation.y, rotation.z, rotation.w));
    return true;
}
void GetPosition(PlayableHandle& h, QuarnEngine::Vector3& out)
{
    const kinemo::math::float3 v = As<AnimationOffsetPlayable>(h).GetPosition();
    out = QuarnEngine::Vector3(v.x, v.y, v.z);
}
void SetPosition(PlayableHandle& h, QuarnEngine::Vector3& v)
{
    As<AnimationOffsetPlayable>(h).SetPosition(kinemo::math::MakeFloat3(v.x, v.y, v.z));
}
void GetRotation(PlayableHandle& h, QuarnEngine::Quaternion& out)
{
    const kinemo::math::float4 q = As<AnimationOffsetPlayable>(h).GetRotation();
    out = QuarnEngine::Quaternion(q.x, q.y, q.z, q.w);
}
void SetRotation(PlayableHandle& h, QuarnEngine::Quaternion& q)
{
    As<AnimationOffsetPlayable>(h).SetRotation(kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w));
}

// ---- outputs and extensions
bool CreateOutput(PlayableGraphHandle& graph, managed::String* name, PlayableOutputHandle& out)
{
    PlayableGraph* g = CheckedPlayableGraph(graph);
    const core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    AnimationPlayableOutput* output = CreateAnimationOutput(g, text.c_str());
    out = output->GetHandle();
    return true;
}
bool CreateMotionXToDelta(PlayableGraphHandle& graph, PlayableHandle& out)
{
    CreateIn<AnimationMotionXToDeltaPlayable>(graph, out);
    return true;
}
AnimationPlayableOutput& AnimationOutputOf(PlayableOutputHandle& handle)
{
    AnimationPlayableOutput* output = dynamic_cast<AnimationPlayableOutput*>(CheckedPlayableOutput(handle));
    if (output == nullptr)
        RaiseManagedException("System", "InvalidCastException", "%s", "The output is not an animation output.");
    return *output;
}
MObj* GetTarget(PlayableOutputHandle& h)
{
    return WrapperOf(dynamic_cast<Animator*>(AnimationOutputOf(h).GetTarget()));
}
void SetTarget(PlayableOutputHandle& h, MObj* animator)
{
    AnimationOutputOf(h).SetTarget(NativeOrNull<Animator>(animator));
}
void SetAnimatedProperties(PlayableHandle& h, MObj* clip)
{
    CheckedPlayable(h)->SetAnimatedProperties(NativeOrNull<AnimationClip>(clip));
}

// ---- controller playable
bool CreateController(PlayableGraphHandle& graph, MObj* controller, PlayableHandle& out)
{
    RuntimeAnimatorController* native = NativeOrNull<RuntimeAnimatorController>(controller);
    AnimatorControllerPlayable* p = CreateIn<AnimatorControllerPlayable>(graph, out);
    p->SetController(native);
    p->SetAssetReference(native != nullptr ? native->GetInstanceID() : 0);
    // The controller may refuse worker threads only once it is bound.
    if (!p->CanRunOnWorkerThread())
        CheckedPlayableGraph(graph)->DisableThreadedEvaluation();
    return true;
}
AnimatorControllerPlayable& Controller(PlayableHandle& h) { return As<AnimatorControllerPlayable>(h); }
MObj* GetController(PlayableHandle& h) { return WrapperOf(Controller(h).GetController()); }
int32_t GetLayerCount(PlayableHandle& h) { return Controller(h).GetLayerCount(); }
managed::String* GetLayerName(PlayableHandle& h, int32_t layer)
{
    return static_cast<managed::String*>(ScriptingStringNew(Controller(h).GetLayerName(layer).c_str()));
}
int32_t GetLayerIndex(PlayableHandle& h, managed::String* name)
{
    AnimatorControllerPlayable& c = Controller(h);
    const core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    return c.GetLayerIndex(text.c_str());
}
float GetLayerWeight(PlayableHandle& h, int32_t layer) { return Controller(h).GetLayerWeight(layer); }
void SetLayerWeight(PlayableHandle& h, int32_t layer, float weight) { Controller(h).SetLayerWeight(layer, weight); }
void GetCurrentStateInfo(PlayableHandle& h, int32_t layer, AnimatorStateInfo& out)
{
    AnimatorControllerPlayable& c = Controller(h);
    out = AnimatorStateInfo();
    c.GetAnimatorStateInfo(layer, 0, out);
}
void GetNextStateInfo(PlayableHandle& h, int32_t layer, AnimatorStateInfo& out)
{
    AnimatorControllerPlayable& c = Controller(h);
    out = AnimatorStateInfo();
    c.GetAnimatorStateInfo(layer, 1, out);
}
void GetTransitionInfo(PlayableHandle& h, int32_t layer, AnimatorTransitionInfo& out)
{
    AnimatorControllerPlayable& c = Controller(h);
    out = AnimatorTransitionInfo();
    c.GetAnimatorTransitionInfo(layer, out);
}
int32_t GetClipInfoCount(PlayableHandle& h, int32_t layer, bool current)
{
    return Controller(h).GetAnimatorClipInfoCount(layer, current);
}
managed::String* ResolveHash(PlayableHandle& h, int32_t id)
{
    return static_cast<managed::String*>(ScriptingStringNew(Controller(h).ResolveHash(uint32_t(id)).c_str()));
}
bool IsInTransition(PlayableHandle& h, int32_t layer) { return Controller(h).IsInTransition(layer); }
bool HasState(PlayableHandle& h, int32_t layer, int32_t id) { return Controller(h).HasState(layer, uint32_t(id)); }
int32_t GetParameterCount(PlayableHandle& h) { return int32_t(Controller(h).GetParametersArray().size()); }
managed::Array* GetParametersArray(PlayableHandle& h)
{
    const dynamic_array<::AnimatorControllerParameter> parameters = Controller(h).GetParametersArray();
    return NewAnimatorParameterArray(parameters.data(), parameters.size());
}
managed::Array* ClipInfoArray(PlayableHandle& h, int32_t layer, bool current)
{
    AnimatorControllerPlayable& c = Controller(h);
    dynamic_array<::AnimatorClipInfo> clips(kMemTempAlloc);
    c.GetAnimatorClipInfo(layer, current, clips);
    return NewAnimatorClipInfoArray(clips.data(), clips.size());
}
managed::Array* GetCurrentClipInfo(PlayableHandle& h, int32_t layer) { return ClipInfoArray(h, layer, true); }
managed::Array* GetNextClipInfo(PlayableHandle& h, int32_t layer) { return ClipInfoArray(h, layer, false); }
void GetClipInfoList(PlayableHandle& h, int32_t layer, bool current, MObj* list)
{
    AnimatorControllerPlayable& c = Controller(h);
    CheckAnimatorClipInfoList(list);
    dynamic_array<::AnimatorClipInfo> clips(kMemTempAlloc);
    c.GetAnimatorClipInfo(layer, current, clips);
    StoreAnimatorClipInfoList(list, clips.data(), clips.size());
}
int32_t StringToHash(managed::String* name)
{
    if (name == nullptr)
        return 0;
    const core::string text = ScriptingStringToCoreString(name);
    return int32_t(CRC32End(CRC32Update(CRC32Begin(), text.c_str(), text.size())));
}
void CrossFadeInFixedTime(PlayableHandle& h, int32_t id, float duration, int32_t layer, float fixedTime)
{
    Controller(h).CrossFadeInFixedTime(uint32_t(id), duration, layer, fixedTime);
}
void CrossFade(PlayableHandle& h, int32_t id, float duration, int32_t layer, float normalizedTime)
{
    Controller(h).CrossFade(uint32_t(id), duration, layer, normalizedTime);
}
void PlayInFixedTime(PlayableHandle& h, int32_t id, int32_t layer, float fixedTime)
{
    Controller(h).CrossFadeInFixedTime(uint32_t(id), 0.0f, layer, fixedTime);
}
void Play(PlayableHandle& h, int32_t id, int32_t layer, float normalizedTime)
{
    Controller(h).CrossFade(uint32_t(id), 0.0f, layer, normalizedTime);
}

uint32_t IdOf(managed::String* name)
{
    return uint32_t(StringToHash(name));
}
core::string NameOf(managed::String* name)
{
    return name != nullptr ? ScriptingStringToCoreString(name) : core::string();
}
// A code other than done is reported with the name or the id.
void Report(AnimatorControllerPlayable& c, int32_t code, managed::String* name)
{
    if (code != kParameterDone)
        c.ReportParameterError(code, NameOf(name).c_str());
}
void Report(AnimatorControllerPlayable& c, int32_t code, int32_t id)
{
    if (code != kParameterDone)
        c.ReportParameterError(code, uint32_t(id));
}

void SetFloatString(PlayableHandle& h, managed::String* n, float v)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetFloat(IdOf(n), v), n);
}
void SetFloatID(PlayableHandle& h, int32_t id, float v)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetFloat(uint32_t(id), v), id);
}
float GetFloatString(PlayableHandle& h, managed::String* n)
{
    AnimatorControllerPlayable& c = Controller(h);
    float v = 0.0f;
    Report(c, c.GetFloat(IdOf(n), v), n);
    return v;
}
float GetFloatID(PlayableHandle& h, int32_t id)
{
    AnimatorControllerPlayable& c = Controller(h);
    float v = 0.0f;
    Report(c, c.GetFloat(uint32_t(id), v), id);
    return v;
}
void SetBoolString(PlayableHandle& h, managed::String* n, bool v)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetBool(IdOf(n), v), n);
}
void SetBoolID(PlayableHandle& h, int32_t id, bool v)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetBool(uint32_t(id), v), id);
}
bool GetBoolString(PlayableHandle& h, managed::String* n)
{
    AnimatorControllerPlayable& c = Controller(h);
    bool v = false;
    Report(c, c.GetBool(IdOf(n), v), n);
    return v;
}
bool GetBoolID(PlayableHandle& h, int32_t id)
{
    AnimatorControllerPlayable& c = Controller(h);
    bool v = false;
    Report(c, c.GetBool(uint32_t(id), v), id);
    return v;
}
void SetIntegerString(PlayableHandle& h, managed::String* n, int32_t v)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetInteger(IdOf(n), v), n);
}
void SetIntegerID(PlayableHandle& h, int32_t id, int32_t v)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetInteger(uint32_t(id), v), id);
}
int32_t GetIntegerString(PlayableHandle& h, managed::String* n)
{
    AnimatorControllerPlayable& c = Controller(h);
    int32_t v = 0;
    Report(c, c.GetInteger(IdOf(n), v), n);
    return v;
}
int32_t GetIntegerID(PlayableHandle& h, int32_t id)
{
    AnimatorControllerPlayable& c = Controller(h);
    int32_t v = 0;
    Report(c, c.GetInteger(uint32_t(id), v), id);
    return v;
}
void SetTriggerString(PlayableHandle& h, managed::String* n)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetTrigger(IdOf(n)), n);
}
void SetTriggerID(PlayableHandle& h, int32_t id)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.SetTrigger(uint32_t(id)), id);
}
void ResetTriggerString(PlayableHandle& h, managed::String* n)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.ResetTrigger(IdOf(n)), n);
}
void ResetTriggerID(PlayableHandle& h, int32_t id)
{
    AnimatorControllerPlayable& c = Controller(h);
    Report(c, c.ResetTrigger(uint32_t(id)), id);
}
// True for a curve-driven parameter, false for a plain one; any other code is reported.
template <typename K>
bool CurveAnswer(AnimatorControllerPlayable& c, int32_t code, K key)
{
    if (code == kParameterControlledByCurve)
        return true;
    Report(c, code, key);
    return false;
}
bool IsControlledByCurveString(PlayableHandle& h, managed::String* n)
{
    AnimatorControllerPlayable& c = Controller(h);
    return CurveAnswer(c, c.IsParameterControlledByCurve(IdOf(n)), n);
}
bool IsControlledByCurveID(PlayableHandle& h, int32_t id)
{
    AnimatorControllerPlayable& c = Controller(h);
    return CurveAnswer(c, c.IsParameterControlledByCurve(uint32_t(id)), id);
}
} // namespace animationplayablebindings_detail

void RegisterAnimationPlayableScriptingCalls()
{
    namespace d = animationplayablebindings_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_ANIM_CALL(CLASS, NAME, FUNCTION)                                                                          \
    RegisterTypedInternalCall("QuarnEngine.Animations." CLASS "::" NAME, &d::FUNCTION)
    QUARN_ANIM_CALL("AnimationClipPlayable", "INTERNAL_CALL_CreateHandleInternal", CreateClip);
    QUARN_ANIM_CALL("AnimationClipPlayable", "INTERNAL_CALL_GetAnimationClipInternal", GetClip);
    QUARN_ANIM_CALL("AnimationClipPlayable", "INTERNAL_CALL_GetApplyFootIKInternal", GetApplyFootIK);
    QUARN_ANIM_CALL("AnimationClipPlayable", "INTERNAL_CALL_SetApplyFootIKInternal", SetApplyFootIK);
    QUARN_ANIM_CALL("AnimationClipPlayable", "INTERNAL_CALL_GetRemoveStartOffsetInternal", GetRemoveStartOffset);
    QUARN_ANIM_CALL("AnimationClipPlayable", "INTERNAL_CALL_SetRemoveStartOffsetInternal", SetRemoveStartOffset);
    QUARN_ANIM_CALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_CreateHandleInternal", CreateLayerMixer);
    QUARN_ANIM_CALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_IsLayerAdditiveInternal", IsLayerAdditive);
    QUARN_ANIM_CALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_SetLayerAdditiveInternal", SetLayerAdditive);
    QUARN_ANIM_CALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_SetLayerMaskFromAvatarMaskInternal",
                    SetLayerMaskFromAvatarMask);
    QUARN_ANIM_CALL("AnimationMixerPlayable", "INTERNAL_CALL_CreateHandleInternal", CreateMixer);
    QUARN_ANIM_CALL("AnimationOffsetPlayable", "INTERNAL_CALL_CreateHandleInternal", CreateOffset);
    QUARN_ANIM_CALL("AnimationOffsetPlayable", "INTERNAL_CALL_GetPositionInternal", GetPosition);
    QUARN_ANIM_CALL("AnimationOffsetPlayable", "INTERNAL_CALL_SetPositionInternal", SetPosition);
    QUARN_ANIM_CALL("AnimationOffsetPlayable", "INTERNAL_CALL_GetRotationInternal", GetRotation);
    QUARN_ANIM_CALL("AnimationOffsetPlayable", "INTERNAL_CALL_SetRotationInternal", SetRotation);
    QUARN_ANIM_CALL("AnimationPlayableGraphExtensions", "INTERNAL_CALL_InternalCreateAnimationOutput", CreateOutput);
    QUARN_ANIM_CALL("AnimationPlayableGraphExtensions", "INTERNAL_CALL_InternalCreateAnimationMotionXToDeltaPlayable",
                    CreateMotionXToDelta);
    QUARN_ANIM_CALL("AnimationPlayableOutput", "INTERNAL_CALL_InternalGetTarget", GetTarget);
    QUARN_ANIM_CALL("AnimationPlayableOutput", "INTERNAL_CALL_InternalSetTarget", SetTarget);
    QUARN_ANIM_CALL("AnimationPlayableExtensions", "INTERNAL_CALL_SetAnimatedPropertiesInternal", SetAnimatedProperties);
#define QUARN_CTRL_CALL(NAME, FUNCTION) QUARN_ANIM_CALL("AnimatorControllerPlayable", NAME, FUNCTION)
    QUARN_CTRL_CALL("INTERNAL_CALL_CreateHandleInternal", CreateController);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetAnimatorControllerInternal", GetController);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetLayerCountInternal", GetLayerCount);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetLayerNameInternal", GetLayerName);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetLayerIndexInternal", GetLayerIndex);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetLayerWeightInternal", GetLayerWeight);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetLayerWeightInternal", SetLayerWeight);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetCurrentAnimatorStateInfoInternal", GetCurrentStateInfo);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetNextAnimatorStateInfoInternal", GetNextStateInfo);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetAnimatorTransitionInfoInternal", GetTransitionInfo);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetAnimatorClipInfoCountInternal", GetClipInfoCount);
    QUARN_CTRL_CALL("INTERNAL_CALL_ResolveHashInternal", ResolveHash);
    QUARN_CTRL_CALL("INTERNAL_CALL_IsInTransitionInternal", IsInTransition);
    QUARN_CTRL_CALL("INTERNAL_CALL_HasStateInternal", HasState);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetParameterCountInternal", GetParameterCount);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetParametersArrayInternal", GetParametersArray);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetCurrentAnimatorClipInfoInternal", GetCurrentClipInfo);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetNextAnimatorClipInfoInternal", GetNextClipInfo);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetAnimatorClipInfoInternal", GetClipInfoList);
    QUARN_CTRL_CALL("StringToHash", StringToHash);
    QUARN_CTRL_CALL("INTERNAL_CALL_CrossFadeInFixedTimeInternal", CrossFadeInFixedTime);
    QUARN_CTRL_CALL("INTERNAL_CALL_CrossFadeInternal", CrossFade);
    QUARN_CTRL_CALL("INTERNAL_CALL_PlayInFixedTimeInternal", PlayInFixedTime);
    QUARN_CTRL_CALL("INTERNAL_CALL_PlayInternal", Play);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetFloatString", SetFloatString);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetFloatID", SetFloatID);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetFloatString", GetFloatString);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetFloatID", GetFloatID);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetBoolString", SetBoolString);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetBoolID", SetBoolID);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetBoolString", GetBoolString);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetBoolID", GetBoolID);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetIntegerString", SetIntegerString);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetIntegerID", SetIntegerID);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetIntegerString", GetIntegerString);
    QUARN_CTRL_CALL("INTERNAL_CALL_GetIntegerID", GetIntegerID);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetTriggerString", SetTriggerString);
    QUARN_CTRL_CALL("INTERNAL_CALL_SetTriggerID", SetTriggerID);
    QUARN_CTRL_CALL("INTERNAL_CALL_ResetTriggerString", ResetTriggerString);
    QUARN_CTRL_CALL("INTERNAL_CALL_ResetTriggerID", ResetTriggerID);
    QUARN_CTRL_CALL("INTERNAL_CALL_IsParameterControlledByCurveString", IsControlledByCurveString);
    QUARN_CTRL_CALL("INTERNAL_CALL_IsParameterControlledByCurveID", IsControlledByCurveID);
#undef QUARN_CTRL_CALL
#undef QUARN_ANIM_CALL
}
