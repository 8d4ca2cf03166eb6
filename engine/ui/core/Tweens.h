#pragma once
// Tweens: ColorTween and FloatTween records (start, end, duration, clock, the event that receives
// each value) and TweenDriver, which runs one record at a time as a coroutine of its host
// behaviour, one step per frame, on the scaled or the unscaled clock. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "platform/managed/Enumerator.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed
namespace QuarnEngine
{
class ManagedBehaviour;
}

namespace UICore
{
// The event of a tween: listeners taking the value, called in the order added.
class TweenValueEvent : public managed::Object
{
    MANAGED_OBJECT(TweenValueEvent)
public:
    // A null listener is accepted; invoking it raises NullReferenceException.
    void AddListener(managed::Delegate* listener);
    // value: the value's address (a colour or a float).
    void Invoke(void* value);
    int32_t ListenerCount() const;

    managed::Ref<managed::Object> m_Listeners; // a managed::Delegate chain
    bool m_HasNullListener = false;
};

enum ColorTweenChannels : int32_t
{
    kColorTweenAll = 0,
    kColorTweenRGB = 1,
    kColorTweenAlpha = 2,
};

class ITweenTarget
{
public:
    virtual void ApplyProgress(float fraction) = 0;
    virtual bool UsesUnscaledTime() const = 0;
    virtual float GetDuration() const = 0;
    virtual bool HasTarget() const = 0;

protected:
    ~ITweenTarget() = default;
};

struct ColorTween : public ITweenTarget
{
    managed::Ref<TweenValueEvent> m_Target;
    QuarnEngine::Color m_FromColor = QuarnEngine::Color(0, 0, 0, 0);
    QuarnEngine::Color m_ToColor = QuarnEngine::Color(0, 0, 0, 0);
    ColorTweenChannels m_Channels = kColorTweenAll;
    float m_Duration = 0;
    bool m_UnscaledTime = false;

    void AddChangeListener(managed::Delegate* listener);
    // The value at the fraction (clamped to 0..1), with the channels kept at their start values.
    QuarnEngine::Color ValueAt(float fraction) const;
    void ApplyProgress(float fraction) override;
    bool UsesUnscaledTime() const override { return m_UnscaledTime; }
    float GetDuration() const override { return m_Duration; }
    bool HasTarget() const override { return m_Target.Get() != nullptr; }
};

struct FloatTween : public ITweenTarget
{
    managed::Ref<TweenValueEvent> m_Target;
    float m_From = 0;
    float m_To = 0;
    float m_Duration = 0;
    bool m_UnscaledTime = false;

    void AddChangeListener(managed::Delegate* listener);
    void ApplyProgress(float fraction) override;
    bool UsesUnscaledTime() const override { return m_UnscaledTime; }
    float GetDuration() const override { return m_Duration; }
    bool HasTarget() const override { return m_Target.Get() != nullptr; }
};

// The frame deltas tweens advance by (the engine's time; replaceable in tests).
struct TweenClock
{
    static float (*deltaTime)();
    static float (*unscaledDeltaTime)();
};

// One started tween, stepped by the host's coroutine runner.
template <typename T>
class TweenRoutine : public managed::IEnumerator
{
public:
    explicit TweenRoutine(const T& tween) : m_Tween(tween) {}
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override;
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override;
    void Dispose()
    {
        m_Stop = true;
        m_State = -1;
    }

    T m_Tween;
    float m_Elapsed = 0;
    float m_Fraction = 0;
    bool m_Stop = false;
    int32_t m_State = 0;
};

template <typename T>
class TweenDriver
{
public:
    // The host's object is not held: the driver lives inside it.
    void SetHost(QuarnEngine::ManagedBehaviour* host) { m_Host = host; }
    void Play(const T& tween);
    void Stop();
    TweenRoutine<T>* GetRunning() const { return m_Running.Get(); }

private:
    QuarnEngine::ManagedBehaviour* m_Host = nullptr;
    managed::Ref<TweenRoutine<T>> m_Running;
};

extern template class TweenRoutine<ColorTween>;
extern template class TweenRoutine<FloatTween>;
extern template class TweenDriver<ColorTween>;
extern template class TweenDriver<FloatTween>;

void RegisterTweenClasses(managed::Image& image);
} // namespace UICore
