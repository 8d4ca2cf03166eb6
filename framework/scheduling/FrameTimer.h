#pragma once
// A repeating timer on a frame listener: counts Time.deltaTime x Speed down each frame and,
// at 0 or below, calls its callback and starts again from the interval (the overshoot is
// dropped, so it fires at most once per frame). A failing callback is logged on the timer's
// channel and the timer keeps running; a timer whose callback is gone (Action::IsGone) is a
// gone listener, which the scheduler drops without calling it. Main thread only.
#include "framework/scheduling/Action.h"
#include "platform/managed/Object.h"

namespace VelmoraRuntime
{
class LinkedListNode;

class FrameTimer : public managed::Object
{
    MANAGED_OBJECT(FrameTimer)
public:
    static const char* const kLogName;

    static managed::Ref<FrameTimer> Create(Action callback, float interval);
    static managed::Ref<FrameTimer> Create(Action callback, float firstDelay, float interval);
    // Removes the timer's frame listener; a second Stop raises the list's error.
    void Stop();

    float get_Speed() const { return m_Speed; }
    void set_Speed(float speed) { m_Speed = speed; }
    float get_TimeLeft() const { return m_TimeLeft; }
    float get_Interval() const { return m_Interval; }

    FrameTimer(Action callback, float firstDelay, float interval);

private:
    friend struct FrameTimerTick;
    void Tick();
    // The registered entry, owned by the scheduler's list; cleared when that entry goes (the
    // entry holds the timer, so the timer does not hold the entry back).
    LinkedListNode* m_Handle = nullptr;
    float m_TimeLeft;
    float m_Interval;
    float m_Speed = 1.0f;
    Action m_Callback;
};
} // namespace VelmoraRuntime
