#pragma once
// The managed AnimationState wrapper of a legacy state and its internal calls
// ("QuarnEngine.AnimationState::get_time" ...). A wrapper whose state was destroyed raises
// the null-reference error on every call.
#include "platform/managed/Runtime.h"

class AnimationState;

namespace QuarnEngine
{
class AnimationState : public managed::Object
{
    MANAGED_OBJECT(AnimationState)
public:
    void* m_CachedPtr = nullptr; // the native state (byte 16, as every engine wrapper)
};
managed::Class* RegisterAnimationStateClass(managed::Image& image);
} // namespace QuarnEngine

// The state's wrapper, created on first request (null before the class is registered).
managed::Object* GetAnimationStateWrapper(::AnimationState* state);
void RegisterAnimationStateScriptingCalls();
