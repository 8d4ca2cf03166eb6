#include "engine/animation/legacy/scripting/AnimationComponentBindings.h"

#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/legacy/scripting/AnimationStateBindings.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "platform/managed/ClassBuilder.h"

const char* const kAnimationStateOutOfBounds = "Animation State out of bounds!";

namespace animationcomponentbindings_detail
{
typedef managed::Object MObj;

::Animation& Self(MObj* self)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(self));
    if (native == nullptr || !native->Is<::Animation>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::Animation*>(native);
}

// The clip behind a wrapper (null for none); `required` raises for a missing one.
AnimationClip* ClipOf(MObj* wrapper, bool required)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(wrapper));
    AnimationClip* clip = native != nullptr && native->Is<AnimationClip>() ? static_cast<AnimationClip*>(native) : nullptr;
    if (clip == nullptr && required)
        ScriptingRaiseNullReferenceForMissingObject();
    return clip;
}

core::string Text(managed::String* s)
{
    return s != nullptr ? ScriptingStringToCoreString(s) : core::string();
}

MObj* StateWrapper(::AnimationState* state)
{
    return GetAnimationStateWrapper(state);
}

MObj* GetClip(MObj* self)
{
    AnimationClip* clip = PPtr<AnimationClip>(Self(self).GetClipInstanceID()).Dereference();
    return static_cast<MObj*>(GetScriptingWrapperForObject(clip));
}
void SetClip(MObj* self, MObj* clip)
{
    AnimationClip* native = ClipOf(clip, false);
    Self(self).SetClip(PPtr<AnimationClip>(native != nullptr ? native->GetInstanceID() : 0));
}
bool GetPlayAutomatically(MObj* self) { return Self(self).GetPlayAutomatically(); }
void SetPlayAutomatically(MObj* self, bool value) { Self(self).SetPlayAutomatically(value); }
int32_t GetWrapMode(MObj* self) { return Self(self).GetWrapMode(); }
void SetWrapMode(MObj* self, int32_t mode) { Self(self).SetWrapMode(mode); }
bool GetAnimatePhysics(MObj* self) { return Self(self).GetAnimatePhysics(); }
void SetAnimatePhysics(MObj* self, bool value) { Self(self).SetAnimatePhysics(value); }
int32_t GetCullingType(MObj* self) { return Self(self).GetCullingType(); }
void SetCullingType(MObj* self, int32_t type) { Self(self).SetCullingType(type); }
// The component keeps no bounds of its own: zero bounds, whatever was set.
void GetLocalBounds(MObj* self, QuarnEngine::Bounds& out)
{
    Self(self);
    out.m_Center = QuarnEngine::Vector3(0, 0, 0);
    out.m_Extents = QuarnEngine::Vector3(0, 0, 0);
}
void SetLocalBounds(MObj* self, QuarnEngine::Bounds&) { Self(self); }
void Stop(MObj* self) { Self(self).Stop(); }
void StopByName(MObj* self, managed::String* name) { Self(self).StopNamed(Text(name)); }
void Rewind(MObj* self) { Self(self).Rewind(); }
void RewindByName(MObj* self, managed::String* name) { Self(self).Rewind(Text(name)); }
void Sample(MObj* self) { Self(self).Sample(); }
bool GetIsPlaying(MObj* self) { return Self(self).IsPlaying(); }
bool IsPlayingNamed(MObj* self, managed::String* name) { return Self(self).IsPlaying(Text(name)); }
bool Play(MObj* self, managed::String* name, int32_t mode) { return Self(self).Play(Text(name), mode); }
bool PlayDefaultAnimation(MObj* self, int32_t mode) { return Self(self).PlayDefault(mode); }
void CrossFade(MObj* self, managed::String* name, float fadeLength, int32_t mode)
{
    Self(self).CrossFade(Text(name), fadeLength, mode);
}
void Blend(MObj* self, managed::String* name, float targetWeight, float fadeLength)
{
    Self(self).Blend(Text(name), targetWeight, fadeLength);
}
MObj* CrossFadeQueued(MObj* self, managed::String* name, float fadeLength, int32_t queueMode, int32_t playMode)
{
    return StateWrapper(Self(self).QueueCrossFade(Text(name), fadeLength, queueMode, playMode));
}
MObj* PlayQueued(MObj* self, managed::String* name, int32_t queueMode, int32_t playMode)
{
    return StateWrapper(Self(self).QueueCrossFade(Text(name), 0.0f, queueMode, playMode));
}
void AddClip(MObj* self, MObj* clip, managed::String* newName, int32_t firstFrame, int32_t lastFrame, bool addLoopFrame)
{
    ::Animation& animation = Self(self);
    animation.AddClip(ClipOf(clip, true), Text(newName), firstFrame, lastFrame, addLoopFrame);
}
void RemoveClip(MObj* self, MObj* clip)
{
    ::Animation& animation = Self(self);
    animation.RemoveClip(ClipOf(clip, true));
}
void RemoveClip2(MObj* self, managed::String* name) { Self(self).RemoveClip(Text(name)); }
int32_t GetClipCount(MObj* self) { return Self(self).GetClipCount(); }
MObj* GetState(MObj* self, managed::String* name) { return StateWrapper(Self(self).GetState(Text(name))); }
MObj* GetStateAtIndex(MObj* self, int32_t index)
{
    ::Animation& animation = Self(self);
    const int count = animation.GetStateCount();
    if (index < 0 || index >= count)
        RaiseQuarnException("%s", kAnimationStateOutOfBounds);
    return StateWrapper(animation.GetStateAtIndex(index));
}
int32_t GetStateCount(MObj* self) { return Self(self).GetStateCount(); }
void SyncLayer(MObj* self, int32_t layer) { Self(self).SyncLayer(layer); }
} // namespace animationcomponentbindings_detail

namespace QuarnEngine
{
managed::Class* RegisterAnimationComponentClass(managed::Image& image)
{
    return managed::ClassBuilder<Animation>(image, "QuarnEngine", "Animation").Parent(RegisterBehaviourClass()).Get();
}
} // namespace QuarnEngine

void RegisterAnimationComponentScriptingCalls()
{
    namespace d = animationcomponentbindings_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_ANIMATION_CALL(NAME, FUNCTION) RegisterTypedInternalCall("QuarnEngine.Animation::" NAME, &d::FUNCTION)
    QUARN_ANIMATION_CALL("get_clip", GetClip);
    QUARN_ANIMATION_CALL("set_clip", SetClip);
    QUARN_ANIMATION_CALL("get_playAutomatically", GetPlayAutomatically);
    QUARN_ANIMATION_CALL("set_playAutomatically", SetPlayAutomatically);
    QUARN_ANIMATION_CALL("get_wrapMode", GetWrapMode);
    QUARN_ANIMATION_CALL("set_wrapMode", SetWrapMode);
    QUARN_ANIMATION_CALL("get_animatePhysics", GetAnimatePhysics);
    QUARN_ANIMATION_CALL("set_animatePhysics", SetAnimatePhysics);
    QUARN_ANIMATION_CALL("get_cullingType", GetCullingType);
    QUARN_ANIMATION_CALL("set_cullingType", SetCullingType);
    QUARN_ANIMATION_CALL("INTERNAL_get_localBounds", GetLocalBounds);
    QUARN_ANIMATION_CALL("INTERNAL_set_localBounds", SetLocalBounds);
    QUARN_ANIMATION_CALL("INTERNAL_CALL_Stop", Stop);
    QUARN_ANIMATION_CALL("Internal_StopByName", StopByName);
    QUARN_ANIMATION_CALL("INTERNAL_CALL_Rewind", Rewind);
    QUARN_ANIMATION_CALL("Internal_RewindByName", RewindByName);
    QUARN_ANIMATION_CALL("INTERNAL_CALL_Sample", Sample);
    QUARN_ANIMATION_CALL("get_isPlaying", GetIsPlaying);
    QUARN_ANIMATION_CALL("IsPlaying", IsPlayingNamed);
    QUARN_ANIMATION_CALL("Play", Play);
    QUARN_ANIMATION_CALL("PlayDefaultAnimation", PlayDefaultAnimation);
    QUARN_ANIMATION_CALL("CrossFade", CrossFade);
    QUARN_ANIMATION_CALL("Blend", Blend);
    QUARN_ANIMATION_CALL("CrossFadeQueued", CrossFadeQueued);
    QUARN_ANIMATION_CALL("PlayQueued", PlayQueued);
    QUARN_ANIMATION_CALL("AddClip", AddClip);
    QUARN_ANIMATION_CALL("RemoveClip", RemoveClip);
    QUARN_ANIMATION_CALL("RemoveClip2", RemoveClip2);
    QUARN_ANIMATION_CALL("GetClipCount", GetClipCount);
    QUARN_ANIMATION_CALL("GetState", GetState);
    QUARN_ANIMATION_CALL("GetStateAtIndex", GetStateAtIndex);
    QUARN_ANIMATION_CALL("GetStateCount", GetStateCount);
    QUARN_ANIMATION_CALL("INTERNAL_CALL_SyncLayer", SyncLayer);
#undef QUARN_ANIMATION_CALL
}
