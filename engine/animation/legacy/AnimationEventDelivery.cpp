#include "engine/animation/legacy/AnimationEventDelivery.h"
#include <cmath>
#include <cstring>
#include "engine/animation/AnimationClip.h"

namespace
{
FireAnimationEventFunction gFireAnimationEvent = nullptr;

bool EventSpeedSignBitSet(float value)
{
    return std::signbit(value);
}
} // namespace

void SetFireAnimationEventFunction(FireAnimationEventFunction function)
{
    gFireAnimationEvent = function;
}

FireAnimationEventFunction GetFireAnimationEventFunction()
{
    return gFireAnimationEvent;
}

bool FireAnimationEvent(AnimationEvent& event, Object* component, AnimationState* stateSender,
                        const void* animatorStateInfo, const void* animatorClipInfo)
{
    if (gFireAnimationEvent == nullptr)
        return true;
    return gFireAnimationEvent(event, component, stateSender, animatorStateInfo, animatorClipInfo);
}

void FireAnimationEvents(AnimationClip& clip, const AnimationEventStepInfo& info, Object* animator)
{
    const float a = info.currentTime;
    const float b = info.previousTime;
    if (a == b)
        return;
    // Handlers may replace the clip's events while the walk runs: walk a copy taken now.
    const AnimationClip::Events events = clip.GetEvents();
    const int n = int(events.size());
    if (n == 0)
        return;
    const float length = clip.GetAverageDuration();
    int passes = 1;
    if (a >= length && clip.IsLooping() && length != 0.0f)
        passes = int(std::floor(a / length)) + 1;
    if (passes < 1)
        return;

    if (a > b)
    {
        if (EventSpeedSignBitSet(info.speed))
            return;
        for (int pass = 0; pass < passes; ++pass)
        {
            const float offset = length * float(pass);
            const bool lastPass = pass == passes - 1;
            for (int i = 0; i < n; ++i)
            {
                if (lastPass && passes >= 2 && !info.includeZeroTimeInLastPass && events[i].time == 0.0f)
                    continue;
                const float t = offset + events[i].time;
                if (t > a)
                    break;
                if (b < t)
                {
                    AnimationEvent e = events[i];
                    FireAnimationEvent(e, animator, nullptr, info.stateInfo, info.clipInfo);
                }
            }
        }
        return;
    }

    for (int pass = 0; pass < passes; ++pass)
    {
        const float offset = length * float(pass);
        for (int i = n - 1; i >= 0; --i)
        {
            const float t = events[i].time - offset;
            if (t <= a)
            {
                // The event at exactly the current time is inside the window.
                if (t == a)
                {
                    AnimationEvent e = events[i];
                    FireAnimationEvent(e, animator, nullptr, info.stateInfo, info.clipInfo);
                }
                break;
            }
            if (t < b)
            {
                AnimationEvent e = events[i];
                FireAnimationEvent(e, animator, nullptr, info.stateInfo, info.clipInfo);
            }
        }
    }
}
