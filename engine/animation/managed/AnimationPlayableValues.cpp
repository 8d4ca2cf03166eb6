#include "engine/animation/managed/AnimationPlayableValues.h"

#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

#define QUARN_ANIM_ICALL(CLASS, NAME) "QuarnEngine.Animations." CLASS "::" NAME

namespace animationplayablevalues_detail
{
using QuarnEngine::Playables::ManagedHandles;

managed::Class* FindClass(const char* name)
{
    QuarnEngine::Animations::RegisterAnimationPlayableValueClasses();
    return managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine.Animations", name);
}

PlayableHandle Checked(PlayableHandle handle, managed::Class* type)
{
    return ManagedHandles::CheckWrapperType(handle, type);
}
} // namespace animationplayablevalues_detail

namespace QuarnEngine
{
namespace Animations
{
namespace d = animationplayablevalues_detail;

// ---- clip playable -------------------------------------------------------------------------------
managed::Class* AnimationClipPlayable::Class() { return d::FindClass("AnimationClipPlayable"); }
AnimationClipPlayable::AnimationClipPlayable(PlayableHandle handle) { m_Handle = d::Checked(handle, Class()); }
AnimationClipPlayable AnimationClipPlayable::Create(PlayableGraphHandle graph, managed::Object* clip)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, managed::Object*, PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationClipPlayable", "INTERNAL_CALL_CreateHandleInternal"));
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, clip, handle))
        return AnimationClipPlayable(PlayableHandle::Null());
    return AnimationClipPlayable(handle);
}
managed::Object* AnimationClipPlayable::GetAnimationClip() const
{
    static managed::InternalCall<managed::Object* (*)(PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationClipPlayable", "INTERNAL_CALL_GetAnimationClipInternal"));
    PlayableHandle h = m_Handle;
    return call(h);
}
bool AnimationClipPlayable::GetApplyFootIK() const
{
    static managed::InternalCall<bool (*)(PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationClipPlayable", "INTERNAL_CALL_GetApplyFootIKInternal"));
    PlayableHandle h = m_Handle;
    return call(h);
}
void AnimationClipPlayable::SetApplyFootIK(bool value) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, bool)> call(
        QUARN_ANIM_ICALL("AnimationClipPlayable", "INTERNAL_CALL_SetApplyFootIKInternal"));
    PlayableHandle h = m_Handle;
    call(h, value);
}
bool AnimationClipPlayable::GetRemoveStartOffset() const
{
    static managed::InternalCall<bool (*)(PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationClipPlayable", "INTERNAL_CALL_GetRemoveStartOffsetInternal"));
    PlayableHandle h = m_Handle;
    return call(h);
}
void AnimationClipPlayable::SetRemoveStartOffset(bool value) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, bool)> call(
        QUARN_ANIM_ICALL("AnimationClipPlayable", "INTERNAL_CALL_SetRemoveStartOffsetInternal"));
    PlayableHandle h = m_Handle;
    call(h, value);
}

// ---- mixers and offset ---------------------------------------------------------------------------
managed::Class* AnimationMixerPlayable::Class() { return d::FindClass("AnimationMixerPlayable"); }
AnimationMixerPlayable::AnimationMixerPlayable(PlayableHandle handle) { m_Handle = d::Checked(handle, Class()); }
AnimationMixerPlayable AnimationMixerPlayable::Create(PlayableGraphHandle graph, int32_t inputCount, bool normalizeWeights)
{
    Playable::CheckPortCount(inputCount, "Input"); // a refused count leaves no mixer in the graph
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, int32_t, bool, PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationMixerPlayable", "INTERNAL_CALL_CreateHandleInternal"));
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, inputCount, normalizeWeights, handle))
        return AnimationMixerPlayable(PlayableHandle::Null());
    Playables::PlayableOps::SetInputCount(handle, inputCount);
    return AnimationMixerPlayable(handle);
}

managed::Class* AnimationLayerMixerPlayable::Class() { return d::FindClass("AnimationLayerMixerPlayable"); }
AnimationLayerMixerPlayable::AnimationLayerMixerPlayable(PlayableHandle handle) { m_Handle = d::Checked(handle, Class()); }
AnimationLayerMixerPlayable AnimationLayerMixerPlayable::Null()
{
    static const AnimationLayerMixerPlayable value(PlayableHandle::Null());
    return value;
}
AnimationLayerMixerPlayable AnimationLayerMixerPlayable::Create(PlayableGraphHandle graph, int32_t inputCount)
{
    Playable::CheckPortCount(inputCount, "Input"); // a refused count leaves no mixer in the graph
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_CreateHandleInternal"));
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, handle))
        return Null();
    Playables::PlayableOps::SetInputCount(handle, inputCount);
    return AnimationLayerMixerPlayable(handle);
}
void AnimationLayerMixerPlayable::CheckLayer(uint32_t layer) const
{
    const int32_t count = Playables::PlayableOps::GetInputCount(m_Handle);
    if (int64_t(layer) >= int64_t(count))
        RaiseManagedException("System", "ArgumentOutOfRangeException",
                              "layerIndex: layerIndex %u must be in the range of 0 to %d.", layer, count - 1);
}
bool AnimationLayerMixerPlayable::IsLayerAdditive(uint32_t layer) const
{
    static managed::InternalCall<bool (*)(PlayableHandle&, uint32_t)> call(
        QUARN_ANIM_ICALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_IsLayerAdditiveInternal"));
    CheckLayer(layer);
    PlayableHandle h = m_Handle;
    return call(h, layer);
}
void AnimationLayerMixerPlayable::SetLayerAdditive(uint32_t layer, bool value) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, uint32_t, bool)> call(
        QUARN_ANIM_ICALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_SetLayerAdditiveInternal"));
    CheckLayer(layer);
    PlayableHandle h = m_Handle;
    call(h, layer, value);
}
void AnimationLayerMixerPlayable::SetLayerMaskFromAvatarMask(uint32_t layer, managed::Object* mask) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, uint32_t, managed::Object*)> call(
        QUARN_ANIM_ICALL("AnimationLayerMixerPlayable", "INTERNAL_CALL_SetLayerMaskFromAvatarMaskInternal"));
    CheckLayer(layer);
    if (mask == nullptr)
        RaiseManagedException("System", "ArgumentNullException", "%s", "mask");
    PlayableHandle h = m_Handle;
    call(h, layer, mask);
}

managed::Class* AnimationOffsetPlayable::Class() { return d::FindClass("AnimationOffsetPlayable"); }
AnimationOffsetPlayable::AnimationOffsetPlayable(PlayableHandle handle) { m_Handle = d::Checked(handle, Class()); }
AnimationOffsetPlayable AnimationOffsetPlayable::Null()
{
    static const AnimationOffsetPlayable value(PlayableHandle::Null());
    return value;
}
AnimationOffsetPlayable AnimationOffsetPlayable::Create(PlayableGraphHandle graph, const Vector3& position,
                                                        const Quaternion& rotation, int32_t inputCount)
{
    Playable::CheckPortCount(inputCount, "Input");
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, Vector3&, Quaternion&, PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationOffsetPlayable", "INTERNAL_CALL_CreateHandleInternal"));
    PlayableHandle handle = PlayableHandle::Null();
    Vector3 p = position;
    Quaternion q = rotation;
    if (!call(graph, p, q, handle))
        return Null();
    Playables::PlayableOps::SetInputCount(handle, inputCount);
    return AnimationOffsetPlayable(handle);
}
Vector3 AnimationOffsetPlayable::GetPosition() const
{
    static managed::InternalCall<void (*)(PlayableHandle&, Vector3&)> call(
        QUARN_ANIM_ICALL("AnimationOffsetPlayable", "INTERNAL_CALL_GetPositionInternal"));
    PlayableHandle h = m_Handle;
    Vector3 v(0, 0, 0);
    call(h, v);
    return v;
}
void AnimationOffsetPlayable::SetPosition(const Vector3& value) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, Vector3&)> call(
        QUARN_ANIM_ICALL("AnimationOffsetPlayable", "INTERNAL_CALL_SetPositionInternal"));
    PlayableHandle h = m_Handle;
    Vector3 v = value;
    call(h, v);
}
Quaternion AnimationOffsetPlayable::GetRotation() const
{
    static managed::InternalCall<void (*)(PlayableHandle&, Quaternion&)> call(
        QUARN_ANIM_ICALL("AnimationOffsetPlayable", "INTERNAL_CALL_GetRotationInternal"));
    PlayableHandle h = m_Handle;
    Quaternion q(0, 0, 0, 1);
    call(h, q);
    return q;
}
void AnimationOffsetPlayable::SetRotation(const Quaternion& value) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, Quaternion&)> call(
        QUARN_ANIM_ICALL("AnimationOffsetPlayable", "INTERNAL_CALL_SetRotationInternal"));
    PlayableHandle h = m_Handle;
    Quaternion q = value;
    call(h, q);
}

// ---- controller playable -------------------------------------------------------------------------
managed::Class* AnimatorControllerPlayable::Class() { return d::FindClass("AnimatorControllerPlayable"); }
AnimatorControllerPlayable::AnimatorControllerPlayable(PlayableHandle handle)
{
    m_Handle = PlayableHandle::Null();
    SetHandle(handle);
}
AnimatorControllerPlayable AnimatorControllerPlayable::Null()
{
    static const AnimatorControllerPlayable value(PlayableHandle::Null());
    return value;
}
void AnimatorControllerPlayable::SetHandle(PlayableHandle handle)
{
    if (d::ManagedHandles::IsValid(m_Handle))
        RaiseInvalidOperationException("Cannot call IsValid on an AnimatorControllerPlayable that already holds a "
                                       "valid handle: the handle cannot be changed.");
    m_Handle = d::Checked(handle, Class());
}
AnimatorControllerPlayable AnimatorControllerPlayable::Create(PlayableGraphHandle graph, managed::Object* controller)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, managed::Object*, PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimatorControllerPlayable", "INTERNAL_CALL_CreateHandleInternal"));
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, controller, handle))
        return Null();
    return AnimatorControllerPlayable(handle);
}

#define QUARN_CTRL(NAME) QUARN_ANIM_ICALL("AnimatorControllerPlayable", NAME)
// One forwarder per entry: the handle by reference, then the arguments.
#define QUARN_CTRL_FORWARD(RET, METHOD, ENTRY, PARAMS, TYPES, ARGS)                                                    \
    RET AnimatorControllerPlayable::METHOD PARAMS const                                                                \
    {                                                                                                                  \
        static managed::InternalCall<RET(*) TYPES> call(QUARN_CTRL(ENTRY));                                            \
        PlayableHandle h = m_Handle;                                                                                   \
        return call ARGS;                                                                                              \
    }
QUARN_CTRL_FORWARD(managed::Object*, GetAnimatorController, "INTERNAL_CALL_GetAnimatorControllerInternal", (),
                   (PlayableHandle&), (h))
QUARN_CTRL_FORWARD(float, GetFloat, "INTERNAL_CALL_GetFloatString", (managed::String * n), (PlayableHandle&, managed::String*), (h, n))
QUARN_CTRL_FORWARD(float, GetFloat, "INTERNAL_CALL_GetFloatID", (int32_t id), (PlayableHandle&, int32_t), (h, id))
QUARN_CTRL_FORWARD(void, SetFloat, "INTERNAL_CALL_SetFloatString", (managed::String * n, float v),
                   (PlayableHandle&, managed::String*, float), (h, n, v))
QUARN_CTRL_FORWARD(void, SetFloat, "INTERNAL_CALL_SetFloatID", (int32_t id, float v), (PlayableHandle&, int32_t, float), (h, id, v))
QUARN_CTRL_FORWARD(bool, GetBool, "INTERNAL_CALL_GetBoolString", (managed::String * n), (PlayableHandle&, managed::String*), (h, n))
QUARN_CTRL_FORWARD(bool, GetBool, "INTERNAL_CALL_GetBoolID", (int32_t id), (PlayableHandle&, int32_t), (h, id))
QUARN_CTRL_FORWARD(void, SetBool, "INTERNAL_CALL_SetBoolString", (managed::String * n, bool v),
                   (PlayableHandle&, managed::String*, bool), (h, n, v))
QUARN_CTRL_FORWARD(void, SetBool, "INTERNAL_CALL_SetBoolID", (int32_t id, bool v), (PlayableHandle&, int32_t, bool), (h, id, v))
QUARN_CTRL_FORWARD(int32_t, GetInteger, "INTERNAL_CALL_GetIntegerString", (managed::String * n),
                   (PlayableHandle&, managed::String*), (h, n))
QUARN_CTRL_FORWARD(int32_t, GetInteger, "INTERNAL_CALL_GetIntegerID", (int32_t id), (PlayableHandle&, int32_t), (h, id))
QUARN_CTRL_FORWARD(void, SetInteger, "INTERNAL_CALL_SetIntegerString", (managed::String * n, int32_t v),
                   (PlayableHandle&, managed::String*, int32_t), (h, n, v))
QUARN_CTRL_FORWARD(void, SetInteger, "INTERNAL_CALL_SetIntegerID", (int32_t id, int32_t v),
                   (PlayableHandle&, int32_t, int32_t), (h, id, v))
QUARN_CTRL_FORWARD(void, SetTrigger, "INTERNAL_CALL_SetTriggerString", (managed::String * n), (PlayableHandle&, managed::String*), (h, n))
QUARN_CTRL_FORWARD(void, SetTrigger, "INTERNAL_CALL_SetTriggerID", (int32_t id), (PlayableHandle&, int32_t), (h, id))
QUARN_CTRL_FORWARD(void, ResetTrigger, "INTERNAL_CALL_ResetTriggerString", (managed::String * n),
                   (PlayableHandle&, managed::String*), (h, n))
QUARN_CTRL_FORWARD(void, ResetTrigger, "INTERNAL_CALL_ResetTriggerID", (int32_t id), (PlayableHandle&, int32_t), (h, id))
QUARN_CTRL_FORWARD(bool, IsParameterControlledByCurve, "INTERNAL_CALL_IsParameterControlledByCurveString",
                   (managed::String * n), (PlayableHandle&, managed::String*), (h, n))
QUARN_CTRL_FORWARD(bool, IsParameterControlledByCurve, "INTERNAL_CALL_IsParameterControlledByCurveID", (int32_t id),
                   (PlayableHandle&, int32_t), (h, id))
QUARN_CTRL_FORWARD(int32_t, GetLayerCount, "INTERNAL_CALL_GetLayerCountInternal", (), (PlayableHandle&), (h))
QUARN_CTRL_FORWARD(managed::String*, GetLayerName, "INTERNAL_CALL_GetLayerNameInternal", (int32_t layer),
                   (PlayableHandle&, int32_t), (h, layer))
QUARN_CTRL_FORWARD(int32_t, GetLayerIndex, "INTERNAL_CALL_GetLayerIndexInternal", (managed::String * n),
                   (PlayableHandle&, managed::String*), (h, n))
QUARN_CTRL_FORWARD(float, GetLayerWeight, "INTERNAL_CALL_GetLayerWeightInternal", (int32_t layer),
                   (PlayableHandle&, int32_t), (h, layer))
QUARN_CTRL_FORWARD(void, SetLayerWeight, "INTERNAL_CALL_SetLayerWeightInternal", (int32_t layer, float w),
                   (PlayableHandle&, int32_t, float), (h, layer, w))
QUARN_CTRL_FORWARD(managed::String*, ResolveHash, "INTERNAL_CALL_ResolveHashInternal", (int32_t hash),
                   (PlayableHandle&, int32_t), (h, hash))
QUARN_CTRL_FORWARD(bool, IsInTransition, "INTERNAL_CALL_IsInTransitionInternal", (int32_t layer),
                   (PlayableHandle&, int32_t), (h, layer))
QUARN_CTRL_FORWARD(bool, HasState, "INTERNAL_CALL_HasStateInternal", (int32_t layer, int32_t id),
                   (PlayableHandle&, int32_t, int32_t), (h, layer, id))
QUARN_CTRL_FORWARD(void, Play, "INTERNAL_CALL_PlayInternal", (int32_t id, int32_t layer, float t),
                   (PlayableHandle&, int32_t, int32_t, float), (h, id, layer, t))
QUARN_CTRL_FORWARD(void, CrossFade, "INTERNAL_CALL_CrossFadeInternal", (int32_t id, float duration, int32_t layer, float t),
                   (PlayableHandle&, int32_t, float, int32_t, float), (h, id, duration, layer, t))
#undef QUARN_CTRL_FORWARD

AnimatorStateInfo AnimatorControllerPlayable::GetCurrentAnimatorStateInfo(int32_t layer) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t, AnimatorStateInfo&)> call(
        QUARN_CTRL("INTERNAL_CALL_GetCurrentAnimatorStateInfoInternal"));
    PlayableHandle h = m_Handle;
    AnimatorStateInfo info;
    call(h, layer, info);
    return info;
}
AnimatorStateInfo AnimatorControllerPlayable::GetNextAnimatorStateInfo(int32_t layer) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t, AnimatorStateInfo&)> call(
        QUARN_CTRL("INTERNAL_CALL_GetNextAnimatorStateInfoInternal"));
    PlayableHandle h = m_Handle;
    AnimatorStateInfo info;
    call(h, layer, info);
    return info;
}
AnimatorTransitionInfo AnimatorControllerPlayable::GetAnimatorTransitionInfo(int32_t layer) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t, AnimatorTransitionInfo&)> call(
        QUARN_CTRL("INTERNAL_CALL_GetAnimatorTransitionInfoInternal"));
    PlayableHandle h = m_Handle;
    AnimatorTransitionInfo info;
    call(h, layer, info);
    return info;
}
int32_t AnimatorControllerPlayable::GetCurrentAnimatorClipInfoCount(int32_t layer) const
{
    static managed::InternalCall<int32_t (*)(PlayableHandle&, int32_t, bool)> call(
        QUARN_CTRL("INTERNAL_CALL_GetAnimatorClipInfoCountInternal"));
    PlayableHandle h = m_Handle;
    return call(h, layer, true);
}
int32_t AnimatorControllerPlayable::GetNextAnimatorClipInfoCount(int32_t layer) const
{
    static managed::InternalCall<int32_t (*)(PlayableHandle&, int32_t, bool)> call(
        QUARN_CTRL("INTERNAL_CALL_GetAnimatorClipInfoCountInternal"));
    PlayableHandle h = m_Handle;
    return call(h, layer, false);
}
managed::Array* AnimatorControllerPlayable::GetCurrentAnimatorClipInfo(int32_t layer) const
{
    static managed::InternalCall<managed::Array* (*)(PlayableHandle&, int32_t)> call(
        QUARN_CTRL("INTERNAL_CALL_GetCurrentAnimatorClipInfoInternal"));
    PlayableHandle h = m_Handle;
    return call(h, layer);
}
managed::Array* AnimatorControllerPlayable::GetNextAnimatorClipInfo(int32_t layer) const
{
    static managed::InternalCall<managed::Array* (*)(PlayableHandle&, int32_t)> call(
        QUARN_CTRL("INTERNAL_CALL_GetNextAnimatorClipInfoInternal"));
    PlayableHandle h = m_Handle;
    return call(h, layer);
}
namespace controllerclipinfo_detail
{
void ClipInfoList(PlayableHandle handle, int32_t layer, bool current, managed::Object* clips)
{
    if (clips == nullptr)
        RaiseManagedException("System", "ArgumentNullException", "%s", "clips");
    static managed::InternalCall<void (*)(PlayableHandle&, int32_t, bool, managed::Object*)> call(
        QUARN_CTRL("INTERNAL_CALL_GetAnimatorClipInfoInternal"));
    call(handle, layer, current, clips);
}
} // namespace controllerclipinfo_detail
void AnimatorControllerPlayable::GetCurrentAnimatorClipInfo(int32_t layer, managed::Object* clips) const
{
    controllerclipinfo_detail::ClipInfoList(m_Handle, layer, true, clips);
}
void AnimatorControllerPlayable::GetNextAnimatorClipInfo(int32_t layer, managed::Object* clips) const
{
    controllerclipinfo_detail::ClipInfoList(m_Handle, layer, false, clips);
}
#undef QUARN_CTRL

// ---- output and extensions -----------------------------------------------------------------------
managed::Class* AnimationPlayableOutput::Class() { return d::FindClass("AnimationPlayableOutput"); }
AnimationPlayableOutput::AnimationPlayableOutput(PlayableOutputHandle handle)
{
    m_Handle = d::ManagedHandles::CheckOutputWrapperType(handle, Class());
}
AnimationPlayableOutput AnimationPlayableOutput::Null()
{
    static const AnimationPlayableOutput value(d::ManagedHandles::NullOutput());
    return value;
}
AnimationPlayableOutput AnimationPlayableOutput::Create(PlayableGraphHandle graph, const char* name, managed::Object* target)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name != nullptr ? name : "");
    PlayableOutputHandle handle = d::ManagedHandles::NullOutput();
    if (!AnimationPlayableGraphExtensions::InternalCreateAnimationOutput(graph, text.Get(), handle))
        return Null();
    AnimationPlayableOutput output(handle);
    output.SetTarget(target);
    return output;
}
managed::Object* AnimationPlayableOutput::GetTarget() const
{
    static managed::InternalCall<managed::Object* (*)(PlayableOutputHandle&)> call(
        QUARN_ANIM_ICALL("AnimationPlayableOutput", "INTERNAL_CALL_InternalGetTarget"));
    PlayableOutputHandle h = m_Handle;
    return call(h);
}
void AnimationPlayableOutput::SetTarget(managed::Object* animator) const
{
    static managed::InternalCall<void (*)(PlayableOutputHandle&, managed::Object*)> call(
        QUARN_ANIM_ICALL("AnimationPlayableOutput", "INTERNAL_CALL_InternalSetTarget"));
    PlayableOutputHandle h = m_Handle;
    call(h, animator);
}

PlayableHandle AnimationPlayableGraphExtensions::CreateAnimationMotionXToDeltaPlayable(PlayableGraphHandle graph)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, PlayableHandle&)> call(
        QUARN_ANIM_ICALL("AnimationPlayableGraphExtensions", "INTERNAL_CALL_InternalCreateAnimationMotionXToDeltaPlayable"));
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, handle))
        return PlayableHandle::Null();
    Playables::PlayableOps::SetInputCount(handle, 1);
    return handle;
}
bool AnimationPlayableGraphExtensions::InternalCreateAnimationOutput(PlayableGraphHandle graph, managed::String* name,
                                                                     PlayableOutputHandle& handle)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, managed::String*, PlayableOutputHandle&)> call(
        QUARN_ANIM_ICALL("AnimationPlayableGraphExtensions", "INTERNAL_CALL_InternalCreateAnimationOutput"));
    return call(graph, name, handle);
}

void AnimationPlayableExtensions::SetAnimatedProperties(PlayableHandle playable, managed::Object* clip)
{
    static managed::InternalCall<void (*)(PlayableHandle&, managed::Object*)> call(
        QUARN_ANIM_ICALL("AnimationPlayableExtensions", "INTERNAL_CALL_SetAnimatedPropertiesInternal"));
    call(playable, clip);
}

void AnimationPlayableExtensions::SetPassThrough(PlayableHandle playable, bool value)
{
    if (Playable* p = IsPlayableHandleValid(playable) ? HandleTarget<Playable>(playable) : nullptr)
        SetPlayablePassThrough(*p, value);
}

void RegisterAnimationPlayableValueClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        Playables::RegisterPlayableScriptingClasses();
        const char* ns = "QuarnEngine.Animations";
        AnimationPlayableScriptingClasses& classes = GetAnimationPlayableScriptingClasses();
        classes.clipPlayable = managed::ClassBuilder<AnimationClipPlayable>(*image, ns, "AnimationClipPlayable")
                                   .Field("m_Handle", &AnimationClipPlayable::m_Handle, managed::kFieldPrivate)
                                   .Get();
        classes.mixerPlayable = managed::ClassBuilder<AnimationMixerPlayable>(*image, ns, "AnimationMixerPlayable")
                                    .Field("m_Handle", &AnimationMixerPlayable::m_Handle, managed::kFieldPrivate)
                                    .Get();
        classes.layerMixerPlayable =
            managed::ClassBuilder<AnimationLayerMixerPlayable>(*image, ns, "AnimationLayerMixerPlayable")
                .Field("m_Handle", &AnimationLayerMixerPlayable::m_Handle, managed::kFieldPrivate)
                .Get();
        classes.offsetPlayable = managed::ClassBuilder<AnimationOffsetPlayable>(*image, ns, "AnimationOffsetPlayable")
                                     .Field("m_Handle", &AnimationOffsetPlayable::m_Handle, managed::kFieldPrivate)
                                     .Get();
        // The state machine behaviours' bindings may have made the class already.
        classes.controllerPlayable =
            managed::ClassOf<AnimatorControllerPlayable>() != nullptr
                ? managed::ClassOf<AnimatorControllerPlayable>()
                : managed::ClassBuilder<AnimatorControllerPlayable>(*image, ns, "AnimatorControllerPlayable")
                      .Field("m_Handle", &AnimatorControllerPlayable::m_Handle, managed::kFieldPrivate)
                      .Get();
        classes.playableOutput = managed::ClassBuilder<AnimationPlayableOutput>(*image, ns, "AnimationPlayableOutput")
                                     .Field("m_Handle", &AnimationPlayableOutput::m_Handle, managed::kFieldPrivate)
                                     .Get();
        return true;
    }();
    (void)registered;
}
} // namespace Animations
} // namespace QuarnEngine
#undef QUARN_ANIM_ICALL
