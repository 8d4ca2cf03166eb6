#pragma once
// Which of a clip's events one animator step passed, and the delivery of one event to the
// script components of a game object. Delivery needs the scripting layer: it is reached through
// a function slot filled when that layer starts; while it is empty no event reaches a script.
#include <cstdint>

struct AnimationEvent;
class AnimationClip;
class AnimationState;
class Object;

// Delivers `event` to the script components on `component`'s game object. False only when
// that game object is not active in the hierarchy.
typedef bool (*FireAnimationEventFunction)(AnimationEvent& event, Object* component, AnimationState* stateSender,
                                           const void* animatorStateInfo, const void* animatorClipInfo);
void SetFireAnimationEventFunction(FireAnimationEventFunction function);
FireAnimationEventFunction GetFireAnimationEventFunction();

// Through the slot above; with the slot empty nothing is delivered and the answer is true.
bool FireAnimationEvent(AnimationEvent& event, Object* component, AnimationState* stateSender,
                        const void* animatorStateInfo, const void* animatorClipInfo);

// What the animator knows of one step of a clip.
struct AnimationEventStepInfo
{
    AnimationClip* clip = nullptr;
    float currentTime = 0.0f;
    float previousTime = 0.0f;
    const void* stateInfo = nullptr;
    const void* clipInfo = nullptr;
    float speed = 1.0f;
    bool includeZeroTimeInLastPass = false;
};

// Fires the events of the window (previous, current] (forward) or [current, previous)
// (backward), over several passes of a looping clip.
void FireAnimationEvents(AnimationClip& clip, const AnimationEventStepInfo& info, Object* animator);
