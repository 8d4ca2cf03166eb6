#include "engine/animation/legacy/scripting/AnimationStateBindings.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"

namespace animationstatebindings_detail
{
typedef managed::Object MObj;

// A null or detached managed state raises NullReferenceException "GetRef".
::AnimationState& Self(MObj* self)
{
    ::AnimationState* state =
        static_cast<::AnimationState*>(ScriptingObjectGetCachedPtr(self, QuarnEngine::AnimationState::StaticClass()));
    if (state == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return *state;
}

Transform& TransformOf(MObj* wrapper)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(wrapper));
    if (native == nullptr || !native->IsDerivedFrom(TypeOf<Transform>()))
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<Transform*>(native);
}

bool GetEnabled(MObj* s) { return Self(s).GetEnabled(); }
void SetEnabled(MObj* s, bool v) { Self(s).SetEnabled(v); }
float GetWeight(MObj* s) { return Self(s).GetWeight(); }
void SetWeight(MObj* s, float v) { Self(s).SetWeight(v); }
int32_t GetWrapMode(MObj* s) { return Self(s).GetWrapMode(); }
void SetWrapMode(MObj* s, int32_t v) { Self(s).SetWrapMode(v); }
float GetTime(MObj* s) { return float(Self(s).GetTime()); }
void SetTime(MObj* s, float v) { Self(s).SetTime(double(v)); }
float GetNormalizedTime(MObj* s) { return Self(s).GetNormalizedTime(); }
void SetNormalizedTime(MObj* s, float v) { Self(s).SetNormalizedTime(v); }
float GetSpeed(MObj* s) { return Self(s).GetSpeed(); }
void SetSpeed(MObj* s, float v) { Self(s).SetSpeed(v); }
float GetNormalizedSpeed(MObj* s) { return Self(s).GetNormalizedSpeed(); }
void SetNormalizedSpeed(MObj* s, float v) { Self(s).SetNormalizedSpeed(v); }
float GetLength(MObj* s) { return Self(s).GetLength(); }
int32_t GetLayer(MObj* s) { return Self(s).GetLayer(); }
void SetLayer(MObj* s, int32_t v) { Self(s).SetLayer(v); }
int32_t GetBlendMode(MObj* s) { return Self(s).GetBlendMode(); }
void SetBlendMode(MObj* s, int32_t v) { Self(s).SetBlendMode(v); }
managed::String* GetName(MObj* s) { return static_cast<managed::String*>(ScriptingStringNew(Self(s).GetName().c_str())); }
void SetName(MObj* s, managed::String* v) { Self(s).SetName(ScriptingStringToCoreString(v)); }
MObj* GetClip(MObj* s)
{
    AnimationClip* clip = Self(s).GetClip();
    return clip != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(clip)) : nullptr;
}
void AddMixingTransform(MObj* s, MObj* transform, bool recursive) { Self(s).AddMixingTransform(TransformOf(transform), recursive); }
void RemoveMixingTransform(MObj* s, MObj* transform) { Self(s).RemoveMixingTransform(TransformOf(transform)); }
} // namespace animationstatebindings_detail

namespace QuarnEngine
{
managed::Class* RegisterAnimationStateClass(managed::Image& image)
{
    return managed::ClassBuilder<AnimationState>(image, "QuarnEngine", "AnimationState")
        .Field("m_CachedPtr", &AnimationState::m_CachedPtr, managed::Corlib().intPtr, managed::kFieldPrivate)
        .Get();
}
} // namespace QuarnEngine

managed::Object* GetAnimationStateWrapper(::AnimationState* state)
{
    if (state == nullptr)
        return nullptr;
    return static_cast<managed::Object*>(
        GetOrCreateHandleWrapper(&state->GetScriptingHandle(), QuarnEngine::AnimationState::StaticClass()));
}

void RegisterAnimationStateScriptingCalls()
{
    namespace d = animationstatebindings_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_STATE_CALL(NAME, FUNCTION) RegisterTypedInternalCall("QuarnEngine.AnimationState::" NAME, &d::FUNCTION)
    QUARN_STATE_CALL("get_enabled", GetEnabled);
    QUARN_STATE_CALL("set_enabled", SetEnabled);
    QUARN_STATE_CALL("get_weight", GetWeight);
    QUARN_STATE_CALL("set_weight", SetWeight);
    QUARN_STATE_CALL("get_wrapMode", GetWrapMode);
    QUARN_STATE_CALL("set_wrapMode", SetWrapMode);
    QUARN_STATE_CALL("get_time", GetTime);
    QUARN_STATE_CALL("set_time", SetTime);
    QUARN_STATE_CALL("get_normalizedTime", GetNormalizedTime);
    QUARN_STATE_CALL("set_normalizedTime", SetNormalizedTime);
    QUARN_STATE_CALL("get_speed", GetSpeed);
    QUARN_STATE_CALL("set_speed", SetSpeed);
    QUARN_STATE_CALL("get_normalizedSpeed", GetNormalizedSpeed);
    QUARN_STATE_CALL("set_normalizedSpeed", SetNormalizedSpeed);
    QUARN_STATE_CALL("get_length", GetLength);
    QUARN_STATE_CALL("get_layer", GetLayer);
    QUARN_STATE_CALL("set_layer", SetLayer);
    QUARN_STATE_CALL("get_blendMode", GetBlendMode);
    QUARN_STATE_CALL("set_blendMode", SetBlendMode);
    QUARN_STATE_CALL("get_name", GetName);
    QUARN_STATE_CALL("set_name", SetName);
    QUARN_STATE_CALL("get_clip", GetClip);
    QUARN_STATE_CALL("AddMixingTransform", AddMixingTransform);
    QUARN_STATE_CALL("RemoveMixingTransform", RemoveMixingTransform);
#undef QUARN_STATE_CALL
}
