#include "platform/tween/Tween.h"
#include <exception>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>
#include "engine/core/log/Log.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/Format.h"

namespace DG
{
namespace Tweening
{
namespace tween_detail
{
constexpr float kPi = 3.14159265358979f;
constexpr float kBackOvershoot = 1.70158f;

float OutBounce(float t)
{
    if (t < 1.0f / 2.75f)
        return 7.5625f * t * t;
    if (t < 2.0f / 2.75f)
    {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f)
    {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}

float Elastic(float t, float period)
{
    if (t <= 0.0f || t >= 1.0f)
        return t <= 0.0f ? 0.0f : 1.0f;
    const float s = period / 4.0f;
    return -std::pow(2.0f, 10.0f * (t - 1.0f)) * std::sin(((t - 1.0f) - s) * (2.0f * kPi) / period);
}

// The running tweens in start order (references held by the kit).
std::vector<managed::Ref<Tween>>& Running()
{
    static std::vector<managed::Ref<Tween>> running;
    return running;
}

// How deep the kit is inside a step or a tween's own calls: while it is, KillAll only marks,
// and no tween's callbacks are dropped under a call of theirs that runs.
int& Ticking()
{
    static int depth = 0;
    return depth;
}

struct TickingScope
{
    bool left = false;
    TickingScope() { ++Ticking(); }
    void Leave()
    {
        if (!left)
            --Ticking();
        left = true;
    }
    ~TickingScope() { Leave(); }
};

std::function<void()> FromDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
        return {};
    managed::Ref<managed::Delegate> held(callback);
    return [held]() {
        managed::Ref<managed::Exception> error;
        held->Invoke(nullptr, error);
        // A failing script callback is reported and the tween goes on, as the kit's safe mode does.
        if (error)
        {
            managed::Ref<managed::String> text = managed::GetExceptionMessage(error.Get());
            std::string message = text ? managed::Utf8Of(managed::ViewOf(text.Get())) : std::string("exception");
            WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
        }
    };
}

void Log(const char* message)
{
    WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeLog, 0);
}

void LogKilled(const char* message)
{
    const std::string text = std::string(DOTween::kKilledLog) + (message != nullptr ? message : "");
    WriteLogEntry(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
}
} // namespace tween_detail

float EaseValue(Ease ease, float t)
{
    namespace d = tween_detail;
    if (t <= 0.0f)
        return 0.0f;
    if (t >= 1.0f)
        return 1.0f;
    switch (ease)
    {
    case Ease::Linear: return t;
    case Ease::InSine: return 1.0f - std::cos(t * d::kPi / 2.0f);
    case Ease::OutSine: return std::sin(t * d::kPi / 2.0f);
    case Ease::InOutSine: return -0.5f * (std::cos(d::kPi * t) - 1.0f);
    case Ease::InQuad: return t * t;
    case Ease::InOutQuad: return t < 0.5f ? 2.0f * t * t : -1.0f + (4.0f - 2.0f * t) * t;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: { float u = t - 1.0f; return u * u * u + 1.0f; }
    case Ease::InOutCubic: return t < 0.5f ? 4.0f * t * t * t : 1.0f + 4.0f * (t - 1.0f) * (t - 1.0f) * (t - 1.0f);
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: { float u = t - 1.0f; return 1.0f - u * u * u * u; }
    case Ease::InOutQuart: { float u = t - 1.0f; return t < 0.5f ? 8.0f * t * t * t * t : 1.0f - 8.0f * u * u * u * u; }
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: { float u = t - 1.0f; return 1.0f + u * u * u * u * u; }
    case Ease::InOutQuint: { float u = t - 1.0f; return t < 0.5f ? 16.0f * t * t * t * t * t : 1.0f + 16.0f * u * u * u * u * u; }
    case Ease::InExpo: return std::pow(2.0f, 10.0f * (t - 1.0f));
    case Ease::OutExpo: return 1.0f - std::pow(2.0f, -10.0f * t);
    case Ease::InOutExpo: return t < 0.5f ? 0.5f * std::pow(2.0f, 20.0f * t - 10.0f) : 1.0f - 0.5f * std::pow(2.0f, -20.0f * t + 10.0f);
    case Ease::InCirc: return 1.0f - std::sqrt(1.0f - t * t);
    case Ease::OutCirc: { float u = t - 1.0f; return std::sqrt(1.0f - u * u); }
    case Ease::InOutCirc:
        return t < 0.5f ? 0.5f * (1.0f - std::sqrt(1.0f - 4.0f * t * t))
                        : 0.5f * (std::sqrt(1.0f - (2.0f * t - 2.0f) * (2.0f * t - 2.0f)) + 1.0f);
    case Ease::InElastic: return d::Elastic(t, 0.3f);
    case Ease::OutElastic: return 1.0f - d::Elastic(1.0f - t, 0.3f);
    case Ease::InOutElastic:
        return t < 0.5f ? 0.5f * d::Elastic(2.0f * t, 0.45f) : 1.0f - 0.5f * d::Elastic(2.0f - 2.0f * t, 0.45f);
    case Ease::InBack: return t * t * ((d::kBackOvershoot + 1.0f) * t - d::kBackOvershoot);
    case Ease::OutBack: { float u = t - 1.0f; return u * u * ((d::kBackOvershoot + 1.0f) * u + d::kBackOvershoot) + 1.0f; }
    case Ease::InOutBack:
    {
        const float s = d::kBackOvershoot * 1.525f;
        if (t < 0.5f)
        {
            float u = 2.0f * t;
            return 0.5f * (u * u * ((s + 1.0f) * u - s));
        }
        float u = 2.0f * t - 2.0f;
        return 0.5f * (u * u * ((s + 1.0f) * u + s) + 2.0f);
    }
    case Ease::InBounce: return 1.0f - d::OutBounce(1.0f - t);
    case Ease::OutBounce: return d::OutBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? 0.5f * (1.0f - d::OutBounce(1.0f - 2.0f * t)) : 0.5f * d::OutBounce(2.0f * t - 1.0f) + 0.5f;
    case Ease::OutQuad:
    default: return t * (2.0f - t);
    }
}

Tween* Tween::SetEase(int32_t ease)
{
    m_Ease = ease <= int32_t(Ease::Unset) || ease >= int32_t(Ease::Count) ? kDefaultEase : Ease(ease);
    return this;
}

Tween* Tween::SetUpdate(bool independentOfTimeScale)
{
    m_Independent = independentOfTimeScale;
    return this;
}

Tween* Tween::OnUpdate(std::function<void()> callback)
{
    if (m_Finished)
        return this;
    m_OnUpdate = std::move(callback);
    return this;
}

Tween* Tween::OnComplete(std::function<void()> callback)
{
    if (m_Finished)
        return this;
    m_Cold->onComplete = std::move(callback);
    return this;
}

Tween* Tween::OnUpdateDelegate(managed::Delegate* callback) { return OnUpdate(tween_detail::FromDelegate(callback)); }
Tween* Tween::OnCompleteDelegate(managed::Delegate* callback)
{
    return OnComplete(tween_detail::FromDelegate(callback));
}

void Tween::WriteAt(float fraction)
{
    if (fraction >= 1.0f)
    {
        // The end value exactly, whatever the ease answers near 1.
        if (m_IsInt)
            m_Cold->setInt(m_Cold->intEnd);
        else
            m_SetFloat(m_End);
        return;
    }
    if (m_IsInt)
    {
        // In double, where every int32 and their difference are exact; an ease that overshoots
        // (back, elastic) is held inside int32 rather than wrapping.
        const double from = double(m_Cold->intStart);
        const double value =
            std::nearbyint(from + (double(m_Cold->intEnd) - from) * double(EaseValue(m_Ease, fraction)));
        constexpr double kLow = -2147483648.0, kHigh = 2147483647.0;
        m_Cold->setInt(value <= kLow ? INT32_MIN : value >= kHigh ? INT32_MAX : int32_t(value));
        return;
    }
    m_SetFloat(FloatAt(EaseValue(m_Ease, fraction)));
}

float Tween::FloatAt(float eased) const
{
    const float value = m_Start + (m_End - m_Start) * eased;
    if (std::isfinite(value) || !std::isfinite(m_Start) || !std::isfinite(m_End))
        return value;
    // Two finite ends whose difference (or an overshoot past one) leaves float: in double, held
    // inside float's range as whole-number tweens are held inside int32.
    const double wide = double(m_Start) + (double(m_End) - double(m_Start)) * double(eased);
    constexpr double kMax = double(std::numeric_limits<float>::max());
    return wide >= kMax ? std::numeric_limits<float>::max() : wide <= -kMax ? -std::numeric_limits<float>::max() : float(wide);
}

bool Tween::ReadStart()
{
    // Started only once read: a getter that raises leaves no start of 0 behind.
    if (m_IsInt)
    {
        m_Cold->intStart = m_Cold->getInt();
        m_Start = float(m_Cold->intStart);
    }
    else
    {
        m_Start = m_Cold->getFloat();
        m_Started = true;
        return SettleFloatEnds();
    }
    m_Started = true;
    return true;
}

bool Tween::SettleFloatEnds()
{
    // An end that is no finite number (a target property not yet set reads NaN) would write NaN
    // or infinity every frame and the target vanish: the tween runs its time and callbacks
    // between the sound end and itself, as a duration that is no number ends as 0 does.
    const bool startSound = std::isfinite(m_Start);
    const bool endSound = std::isfinite(m_End);
    if (startSound && endSound)
        return true;
    if (!startSound && !endSound)
    {
        tween_detail::Log("DOTween.To: neither end of the tween is a finite number; it is killed");
        m_Finished = true;
        return false;
    }
    if (!startSound)
    {
        tween_detail::Log("DOTween.To: the start value is no finite number; the tween starts from its end value");
        m_Start = m_End;
    }
    else
    {
        tween_detail::Log("DOTween.To: the end value is no finite number; the tween holds its start value");
        m_End = m_Start;
    }
    return true;
}

void Tween::LetGo()
{
    // Moved out first: what a callback holds may be released back into the kit.
    std::function<void(float)> setFloat = std::exchange(m_SetFloat, nullptr);
    std::function<void()> onUpdate = std::exchange(m_OnUpdate, nullptr);
    Cold cold = std::exchange(*m_Cold, Cold());
}

void Tween::Complete()
{
    m_Finished = true;
    m_Completed = true;
    if (m_Cold->onComplete)
    {
        std::function<void()> done = m_Cold->onComplete;
        done();
    }
}

void Tween::Step(float dt)
{
    if (m_Finished)
        return;
    tween_detail::TickingScope inside;
    if (!m_Started)
    {
        ReadStart();
        // A getter that killed or completed its own tween: nothing is written after that.
        if (m_Finished)
            return;
    }
    if (dt > 0.0f)
        m_Elapsed += dt;
    // A duration that is not a number (a script's 0 / 0) ends on the first step as 0 does: the
    // fraction would be NaN on every step and the tween never end.
    const bool done = !(m_Duration > 0.0f) || m_Elapsed >= m_Duration;
    if (done)
        m_Elapsed = m_Duration > 0.0f ? m_Duration : 0.0f;
    WriteAt(done ? 1.0f : float(m_Elapsed / m_Duration));
    if (m_OnUpdate && !m_Finished)
    {
        std::function<void()> update = m_OnUpdate;
        update();
    }
    if (done && !m_Finished)
        Complete();
}

void Tween::Kill(bool complete)
{
    if (m_Finished)
    {
        tween_detail::Log("Tween.Kill: the tween is no longer active and is ignored");
        return;
    }
    if (complete)
    {
        tween_detail::TickingScope inside;
        // Ended before its start is read and its end value written: a setter that completes its
        // own tween again is told it is no longer active, not sent round the same write for
        // ever, and a getter or setter that raises leaves it killed, as a step does.
        m_Finished = true;
        // Ends that cannot be tweened refuse the tween: nothing is written or completed.
        if (!m_Started && !ReadStart())
            return;
        m_Elapsed = m_Duration;
        WriteAt(1.0f);
        Complete();
        return;
    }
    m_Finished = true;
}

managed::Ref<Tween> DOTween::To(std::function<float()> getter, std::function<void(float)> setter, float endValue,
                                float duration)
{
    RegisterTweenClass();
    managed::Ref<Tween> t(managed::New<Tween>());
    t->m_Cold->getFloat = std::move(getter);
    t->m_SetFloat = std::move(setter);
    t->m_End = endValue;
    t->m_Duration = duration;
    tween_detail::Running().push_back(t);
    return t;
}

managed::Ref<Tween> DOTween::To(std::function<int32_t()> getter, std::function<void(int32_t)> setter, int32_t endValue,
                                float duration)
{
    RegisterTweenClass();
    managed::Ref<Tween> t(managed::New<Tween>());
    t->m_IsInt = true;
    t->m_Cold->getInt = std::move(getter);
    t->m_Cold->setInt = std::move(setter);
    t->m_Cold->intEnd = endValue;
    t->m_End = float(endValue);
    t->m_Duration = duration;
    tween_detail::Running().push_back(t);
    return t;
}

const char* const DOTween::kKilledLog = "A tween raised and was killed: ";

void DOTween::Tick(float deltaTime, float unscaledDeltaTime)
{
    // From inside a step (a tween's getter, setter or callback): the outer step is already
    // stepping every tween this frame, and a nested one would compact the list under it (its
    // count stale, the running callback's tween let go while it runs).
    if (tween_detail::Ticking() != 0)
    {
        tween_detail::Log("DOTween.Tick: called while tweens are being stepped and ignored");
        return;
    }
    std::vector<managed::Ref<Tween>>& running = tween_detail::Running();
    const size_t count = running.size();
    // The vector keeps every tween alive through the step: KillAll during a step only marks
    // them, and tweens started meanwhile are appended behind the ones stepped.
    // Cleared however the step ends: a callback that throws must not leave KillAll marking only.
    tween_detail::TickingScope ticking;
    // A tween whose getter, setter or callback throws (its target destroyed, say) is killed
    // there and its error logged, once since it no longer steps; the others still step and the
    // frame goes on (a camera or UI tween losing its object in a scene change is ordinary play).
    std::vector<managed::Ref<managed::Exception>> failed;
    for (size_t i = 0; i < count; ++i)
    {
        Tween* t = running[i].Get();
        if (t->m_Finished)
            continue;
        const float dt = t->m_Independent ? unscaledDeltaTime : deltaTime;
        try
        {
            // The common step in line: started, a positive step short of the end, no update
            // callback; everything else takes the full step.
            if (t->m_Started && !t->m_IsInt && !t->m_OnUpdate && dt > 0.0f && t->m_Elapsed + dt < t->m_Duration)
            {
                t->m_Elapsed += dt;
                t->m_SetFloat(t->FloatAt(EaseValue(t->m_Ease, float(t->m_Elapsed / t->m_Duration))));
                continue;
            }
            t->Step(dt);
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            t->m_Finished = true;
            failed.push_back(managed::Ref<managed::Exception>(thrown.exception));
        }
        catch (const std::exception& thrown)
        {
            t->m_Finished = true;
            tween_detail::LogKilled(thrown.what());
        }
    }
    // Outside the handlers: a managed message may be built by managed code.
    for (const managed::Ref<managed::Exception>& e : failed)
    {
        managed::Ref<managed::String> text = e ? managed::GetExceptionMessage(e.Get()) : managed::Ref<managed::String>();
        tween_detail::LogKilled(text ? managed::Utf8Of(managed::ViewOf(text.Get())).c_str() : "exception");
    }
    ticking.Leave();
    std::vector<managed::Ref<Tween>> ended;
    size_t kept = 0;
    for (size_t i = 0; i < running.size(); ++i)
    {
        if (running[i]->m_Finished)
        {
            ended.push_back(std::move(running[i]));
            continue;
        }
        if (kept != i)
            running[kept] = std::move(running[i]);
        ++kept;
    }
    running.resize(kept);
    // A burst of thousands gone: the list gives its room back too.
    if (running.capacity() > 4096 && kept < running.capacity() / 4)
        running.shrink_to_fit();
    // After the list is whole again: what the callbacks held may start or kill tweens as it goes.
    for (managed::Ref<Tween>& t : ended)
        t->LetGo();
}

int32_t DOTween::KillAll()
{
    std::vector<managed::Ref<Tween>>& live = tween_detail::Running();
    int32_t killed = 0;
    for (managed::Ref<Tween>& t : live)
        if (!t->m_Finished)
        {
            t->m_Finished = true;
            ++killed;
        }
    // Outside a step the references go at once; during one the step drops them at its end.
    if (tween_detail::Ticking() == 0)
    {
        std::vector<managed::Ref<Tween>> ended;
        ended.swap(live);
        for (managed::Ref<Tween>& t : ended)
            t->LetGo();
    }
    return killed;
}

int32_t DOTween::ActiveCount()
{
    int32_t n = 0;
    for (const managed::Ref<Tween>& t : tween_detail::Running())
        n += t->IsActive() ? 1 : 0;
    return n;
}

managed::Class* RegisterTweenClass()
{
    if (Tween::StaticClass() != nullptr)
        return Tween::StaticClass();
    managed::Image& image = *managed::GetOrCreateImage("DOTween.dll");
    managed::ClassBuilder<Tween>(image, "DG.Tweening", "Tween")
        .Method("IsActive", &Tween::IsActive)
        .Method("IsComplete", &Tween::IsComplete);
    return Tween::StaticClass();
}
} // namespace Tweening
} // namespace DG
