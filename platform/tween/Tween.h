#pragma once
// The tween kit stand-in: tweens of a float or int32 value between the value read at start and
// an end value over a duration, eased, on scaled or unscaled time, with update and completion
// callbacks. `DOTween::Tick` steps every running tween once; nothing here reads a clock.
#include <cstdint>
#include <functional>
#include <memory>
#include "platform/managed/Object.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed

namespace DG
{
namespace Tweening
{
// The kit's ease table (numbering as scripts pass it: 7 is in-out quadratic).
enum class Ease : int32_t
{
    Unset = 0,
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
    Count
};

// The ease a tween takes when none is set.
constexpr Ease kDefaultEase = Ease::OutQuad;

// The eased fraction of t in [0, 1]; an unknown ease is the default ease.
float EaseValue(Ease ease, float t);

class Tween : public managed::Object
{
    MANAGED_OBJECT(Tween)
public:
    // Chainable settings; each returns the tween itself. Callbacks given to an ended tween are
    // not kept (they could never run).
    Tween* SetEase(int32_t ease);
    Tween* SetEase(Ease ease) { return SetEase(int32_t(ease)); }
    Tween* SetUpdate(bool independentOfTimeScale);
    Tween* OnUpdate(std::function<void()> callback);
    Tween* OnComplete(std::function<void()> callback);
    // The script forms: managed delegates without arguments (null clears).
    Tween* OnUpdateDelegate(managed::Delegate* callback);
    Tween* OnCompleteDelegate(managed::Delegate* callback);
    // Stops the tween where it is; with complete, writes the end value and calls back first.
    // A tween already finished or killed is left alone with a debug line.
    void Kill(bool complete = false);

    bool IsActive() const { return !m_Finished; }
    bool IsComplete() const { return m_Completed; }
    bool IsIndependentUpdate() const { return m_Independent; }
    Ease GetEase() const { return m_Ease; }
    float Duration() const { return m_Duration; }
    float Elapsed() const { return float(m_Elapsed); }

    // One step of dt seconds (the kit picks scaled or unscaled time per tween).
    void Step(float dt);

private:
    friend struct DOTween;
    void WriteAt(float fraction);
    void Complete();
    // Reads the start value; false when the tween was refused (neither end a finite number).
    bool ReadStart();
    bool SettleFloatEnds();
    // The float value at an eased fraction, finite whenever both ends are.
    float FloatAt(float eased) const;
    // Drops the getter, setter and callbacks of an ended tween the kit no longer steps: they may
    // hold the tween itself (a script's closure naming it) and would keep both alive.
    void LetGo();

    // What every step reads first, together after the header (one cache line with the setter).
    bool m_Finished = false;
    bool m_Independent = false;
    bool m_Started = false;
    bool m_Completed = false;
    bool m_IsInt = false;
    Ease m_Ease = kDefaultEase;
    float m_Start = 0;
    float m_End = 0;
    float m_Duration = 0;
    // Added up in double: a float sum of frame steps drifts by a share of a step each frame once
    // past a few hundred seconds (an hour's tween at 60 Hz ended 2.8 s late).
    double m_Elapsed = 0;
    std::function<void(float)> m_SetFloat;
    std::function<void()> m_OnUpdate;
    // What a step touches only at its start and end, kept apart so running tweens stay small.
    struct Cold
    {
        std::function<float()> getFloat;
        std::function<int32_t()> getInt;
        std::function<void(int32_t)> setInt;
        std::function<void()> onComplete;
        // A whole-number tween's ends, exact (a float holds no integer past 2^24).
        int32_t intStart = 0;
        int32_t intEnd = 0;
    };
    std::unique_ptr<Cold> m_Cold = std::make_unique<Cold>();
};

struct DOTween
{
    // A running tween from the value the getter answers on its first step to endValue over
    // duration seconds. The kit keeps it until it completes or is killed. A start that is no
    // finite number starts from the end value, an end that is none holds the start (one line
    // each); with neither finite the tween is refused (killed, nothing written).
    static managed::Ref<Tween> To(std::function<float()> getter, std::function<void(float)> setter, float endValue,
                     float duration);
    static managed::Ref<Tween> To(std::function<int32_t()> getter, std::function<void(int32_t)> setter, int32_t endValue,
                     float duration);
    // Steps every running tween once, in start order: those independent of the time scale by
    // unscaledDeltaTime, the others by deltaTime. Tweens started during the step wait for the
    // next one. A tween that raises (its target destroyed) is killed and logged once, with
    // kKilledLog before its error; nothing leaves the step. Called from inside a step (a
    // tween's getter, setter or callback) it does nothing but log a line.
    static void Tick(float deltaTime, float unscaledDeltaTime);
    static const char* const kKilledLog;
    // Kills every running tween without completing (returns how many).
    static int32_t KillAll();
    static int32_t ActiveCount();
};

// Registers "DG.Tweening.Tween" (in "DOTween.dll") once; answers its class.
managed::Class* RegisterTweenClass();
} // namespace Tweening
} // namespace DG
