#pragma once
// The managed AnimationEvent record, the conversions to and from it, and the delivery of one
// event to the script components of a game object (filled into the animation event slot by
// InstallAnimationEventDelivery).
#include <cstdint>
#include "engine/animation/AnimationEvent.h"
#include "engine/scripting/ScriptingTypes.h"
#include "platform/managed/Runtime.h"

class AnimationState;
class Object;

namespace QuarnEngine
{
// Field order is the block the engine copies: time, function name, string, object, float,
// int, message options, source, state sender, animator state and clip information.
class AnimationEvent : public managed::Object
{
    MANAGED_OBJECT(AnimationEvent)
public:
    float m_Time = 0.0f;
    managed::Ref<managed::String> m_FunctionName;
    managed::Ref<managed::String> m_StringParameter;
    managed::Ref<managed::Object> m_ObjectReferenceParameter;
    float m_FloatParameter = 0.0f;
    int32_t m_IntParameter = 0;
    int32_t m_MessageOptions = 0;
    int32_t m_Source = 0; // 1 legacy state, 2 animator, 0 none
    managed::Ref<managed::Object> m_StateSender;
    uint8_t m_AnimatorStateInfo[36] = {};
    managed::Ref<managed::Object> m_AnimatorClipInfo;

    // Empty function name and string parameter, everything else zero or null.
    AnimationEvent();
    bool IsFiredByLegacy() const { return m_Source == 1; }
    bool IsFiredByAnimator() const { return m_Source == 2; }
    // The guarded getters log an error when the event came from elsewhere and answer the stored
    // value in every case.
    managed::Object* GetAnimationState() const;
    const uint8_t* GetAnimatorStateInfo() const;
    managed::Object* GetAnimatorClipInfo() const;
    // The function name's hash x 33 + the time's float hash (a null name raises
    // NullReferenceException).
    int32_t GetHashCode() const override;
    // The by-value native form is refused (the state sender is a reference field): raises the
    // marshalling error; releasing such a form does nothing.
    static void MarshalToNative(const AnimationEvent* event, void* native);
    static void MarshalFromNative(const void* native, AnimationEvent* event);
    static void ReleaseNative(void*) {}
};
extern const char* const kAnimationEventMarshalMessage;
// Registers the class in the image ("QuarnEngine.AnimationEvent"); once per image.
managed::Class* RegisterAnimationEventClass(managed::Image& image);
} // namespace QuarnEngine

// The animator's clip information in its scripting form; absent until the animator exists.
typedef ScriptingObjectPtr (*AnimatorClipInfoToScriptingFunction)(const void* clipInfo);
void SetAnimatorClipInfoToScriptingFunction(AnimatorClipInfoToScriptingFunction function);

void AnimationEventToScripting(const AnimationEvent& event, QuarnEngine::AnimationEvent& out);
void AnimationEventFromScripting(const QuarnEngine::AnimationEvent& in, AnimationEvent& out);

bool FireAnimationEventToScripts(AnimationEvent& event, Object* component, AnimationState* stateSender,
                                 const void* animatorStateInfo, const void* animatorClipInfo);
// Points the animation event slot at FireAnimationEventToScripts.
void InstallAnimationEventDelivery();
