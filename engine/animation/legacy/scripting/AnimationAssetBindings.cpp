#include "engine/animation/legacy/scripting/AnimationAssetBindings.h"

#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "platform/managed/ClassBuilder.h"

AnimationAssetScriptingHooks& GetAnimationAssetScriptingHooks()
{
    static AnimationAssetScriptingHooks hooks;
    return hooks;
}

namespace animationassetbindings_detail
{
typedef managed::Object MObj;

template <typename T>
T& Native(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->IsDerivedFrom(TypeOf<T>()))
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}

MObj* WrapperOf(Object* object)
{
    return static_cast<MObj*>(GetScriptingWrapperForObject(object));
}

void CreateAnimationClip(MObj* self)
{
    if (self == nullptr)
        ScriptingRaiseNullReferenceForMissingObject();
    AnimationClip* clip = new (kMemBaseObject, 16, __FILE__, __LINE__) AnimationClip(kMemBaseObject);
    Object::AllocateInstanceID(clip);
    clip->Reset();
    AttachScriptingWrapper(self, clip);
    clip->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

void SampleAnimation(MObj* self, MObj* gameObject, float time)
{
    AnimationClip& clip = Native<AnimationClip>(self);
    GameObject& go = Native<GameObject>(gameObject);
    if (GetAnimationAssetScriptingHooks().sampleClip != nullptr)
        GetAnimationAssetScriptingHooks().sampleClip(go, clip, time, clip.GetWrapMode());
}

float GetLength(MObj* self) { return Native<AnimationClip>(self).GetLength(); }
float GetFrameRate(MObj* self) { return Native<AnimationClip>(self).GetSampleRate(); }
void SetFrameRate(MObj* self, float rate) { Native<AnimationClip>(self).SetSampleRate(rate); }
void EnsureQuaternionContinuity(MObj* self) { Native<AnimationClip>(self).EnsureQuaternionContinuity(); }
void ClearCurves(MObj* self) { Native<AnimationClip>(self).ClearCurves(); }
int32_t GetWrapMode(MObj* self) { return Native<AnimationClip>(self).GetWrapMode(); }
void SetWrapMode(MObj* self, int32_t mode) { Native<AnimationClip>(self).SetWrapMode(mode); }
void GetLocalBounds(MObj* self, QuarnEngine::Bounds& out)
{
    const AABB& b = Native<AnimationClip>(self).GetBounds();
    out.m_Center = QuarnEngine::Vector3(b.center.x, b.center.y, b.center.z);
    out.m_Extents = QuarnEngine::Vector3(b.extent.x, b.extent.y, b.extent.z);
}
void SetLocalBounds(MObj* self, QuarnEngine::Bounds& value)
{
    Native<AnimationClip>(self).SetBounds(AABB(Vector3f(value.m_Center.x, value.m_Center.y, value.m_Center.z),
                                               Vector3f(value.m_Extents.x, value.m_Extents.y, value.m_Extents.z)));
}
bool GetLegacy(MObj* self) { return Native<AnimationClip>(self).IsLegacy(); }
void SetLegacy(MObj* self, bool legacy) { Native<AnimationClip>(self).SetLegacy(legacy); }
bool GetHumanMotion(MObj* self) { return Native<AnimationClip>(self).IsHumanMotion(); }
bool GetEmpty(MObj* self)
{
    AnimationClip& clip = Native<AnimationClip>(self);
    return !clip.HasMuscleClip() || clip.IsEmpty();
}
bool GetHasRootMotion(MObj* self)
{
    const kinemo::ClipMuscleConstant* constant = Native<AnimationClip>(self).GetRuntimeMuscleClip();
    return constant != nullptr && (kinemo::AnyRootCurve(*constant) || kinemo::AnyMotionCurve(*constant));
}
bool MotionIsLooping(MObj* self) { return Native<Motion>(self).IsLooping(); }

managed::Array* ControllerAnimationClips(MObj* self)
{
    const AnimationClipVector clips = Native<RuntimeAnimatorController>(self).GetAnimationClips();
    ScriptingArrayPtr array =
        ScriptingArrayNew(QuarnEngine::AnimationClip::StaticClass(), int(sizeof(void*)), uint64_t(clips.size()));
    for (size_t i = 0; i < clips.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i), WrapperOf(clips[i].Dereference()));
    return static_cast<managed::Array*>(array);
}

// The signature the Animator's scripting side resolves the entry with.
ScriptingObjectPtr OverrideClipByName(MObj* self, managed::String* name, bool effective)
{
    AnimatorOverrideController& controller = Native<AnimatorOverrideController>(self);
    const core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    return WrapperOf(PPtr<AnimationClip>(controller.GetOverrideClipByName(text.c_str(), effective)).Dereference());
}
} // namespace animationassetbindings_detail

namespace QuarnEngine
{
void RegisterAnimationAssetClasses(managed::Image& image)
{
    if (image.FindClass("QuarnEngine", "Motion") == nullptr)
        managed::ClassBuilder<Motion>(image, "QuarnEngine", "Motion").Parent(RegisterObjectClass());
    if (image.FindClass("QuarnEngine", "AnimationClip") == nullptr)
        managed::ClassBuilder<AnimationClip>(image, "QuarnEngine", "AnimationClip").Parent(Motion::StaticClass());
    if (image.FindClass("QuarnEngine", "RuntimeAnimatorController") == nullptr)
        managed::ClassBuilder<RuntimeAnimatorController>(image, "QuarnEngine", "RuntimeAnimatorController")
            .Parent(RegisterObjectClass());
}
} // namespace QuarnEngine

void RegisterAnimationAssetScriptingCalls()
{
    namespace d = animationassetbindings_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_CLIP_CALL(NAME, FUNCTION) RegisterTypedInternalCall("QuarnEngine.AnimationClip::" NAME, &d::FUNCTION)
    QUARN_CLIP_CALL("Internal_CreateAnimationClip", CreateAnimationClip);
    QUARN_CLIP_CALL("SampleAnimation", SampleAnimation);
    QUARN_CLIP_CALL("get_length", GetLength);
    QUARN_CLIP_CALL("get_frameRate", GetFrameRate);
    QUARN_CLIP_CALL("set_frameRate", SetFrameRate);
    QUARN_CLIP_CALL("INTERNAL_CALL_EnsureQuaternionContinuity", EnsureQuaternionContinuity);
    QUARN_CLIP_CALL("INTERNAL_CALL_ClearCurves", ClearCurves);
    QUARN_CLIP_CALL("get_wrapMode", GetWrapMode);
    QUARN_CLIP_CALL("set_wrapMode", SetWrapMode);
    QUARN_CLIP_CALL("INTERNAL_get_localBounds", GetLocalBounds);
    QUARN_CLIP_CALL("INTERNAL_set_localBounds", SetLocalBounds);
    QUARN_CLIP_CALL("get_legacy", GetLegacy);
    QUARN_CLIP_CALL("set_legacy", SetLegacy);
    QUARN_CLIP_CALL("get_humanMotion", GetHumanMotion);
    QUARN_CLIP_CALL("get_empty", GetEmpty);
    QUARN_CLIP_CALL("get_hasRootMotion", GetHasRootMotion);
#undef QUARN_CLIP_CALL
    RegisterTypedInternalCall("QuarnEngine.Motion::get_isLooping", &d::MotionIsLooping);
    RegisterTypedInternalCall("QuarnEngine.RuntimeAnimatorController::get_animationClips", &d::ControllerAnimationClips);
    RegisterTypedInternalCall("QuarnEngine.AnimatorOverrideController::Internal_GetClipByName", &d::OverrideClipByName);
}
