#include "engine/ui/core/Tweens.h"

#include <algorithm>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/core/UILog.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace tweens_detail
{
float Clamp01(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

float EngineDeltaTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_deltaTime");
    return call();
}

float EngineUnscaledDeltaTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_unscaledDeltaTime");
    return call();
}

bool HostObjectActive(QuarnEngine::ManagedBehaviour* host)
{
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(host);
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return go && call(go.Get());
}
} // namespace tweens_detail

namespace UICore
{
float (*TweenClock::deltaTime)() = &tweens_detail::EngineDeltaTime;
float (*TweenClock::unscaledDeltaTime)() = &tweens_detail::EngineUnscaledDeltaTime;

// ---- TweenValueEvent ----
void TweenValueEvent::AddListener(managed::Delegate* listener)
{
    if (listener == nullptr)
    {
        m_HasNullListener = true;
        return;
    }
    managed::Ref<managed::Delegate> current(static_cast<managed::Delegate*>(m_Listeners.Get()));
    m_Listeners = managed::Delegate::Combine(current, managed::Ref<managed::Delegate>(listener));
}

int32_t TweenValueEvent::ListenerCount() const
{
    const managed::Delegate* chain = static_cast<const managed::Delegate*>(m_Listeners.Get());
    return (chain != nullptr ? chain->GetInvocationCount() : 0) + (m_HasNullListener ? 1 : 0);
}

void TweenValueEvent::Invoke(void* value)
{
    managed::Ref<managed::Object> chain = m_Listeners;
    if (chain)
    {
        void* args[1] = {value};
        static_cast<managed::Delegate*>(chain.Get())->Call(args);
    }
    if (m_HasNullListener)
        managed::ThrowNullReference();
}

// ---- ColorTween ----
void ColorTween::AddChangeListener(managed::Delegate* listener)
{
    if (!m_Target)
        m_Target = managed::New<TweenValueEvent>();
    m_Target->AddListener(listener);
}

QuarnEngine::Color ColorTween::ValueAt(float fraction) const
{
    QuarnEngine::Color c = QuarnEngine::Color::Lerp(m_FromColor, m_ToColor, fraction);
    if (m_Channels == kColorTweenRGB)
        c.a = m_FromColor.a;
    else if (m_Channels == kColorTweenAlpha)
    {
        c.r = m_FromColor.r;
        c.g = m_FromColor.g;
        c.b = m_FromColor.b;
    }
    return c;
}

void ColorTween::ApplyProgress(float fraction)
{
    if (!m_Target)
        return;
    QuarnEngine::Color c = ValueAt(fraction);
    m_Target->Invoke(&c);
}

// ---- FloatTween ----
void FloatTween::AddChangeListener(managed::Delegate* listener)
{
    if (!m_Target)
        m_Target = managed::New<TweenValueEvent>();
    m_Target->AddListener(listener);
}

void FloatTween::ApplyProgress(float fraction)
{
    if (!m_Target)
        return;
    float v = m_From + (m_To - m_From) * tweens_detail::Clamp01(fraction);
    m_Target->Invoke(&v);
}

// ---- TweenRoutine ----
template <typename T>
bool TweenRoutine<T>::MoveNext()
{
    if (m_State == -1)
        return false;
    if (m_State == 0)
    {
        if (!m_Tween.HasTarget())
        {
            m_State = -1;
            return false;
        }
        m_Elapsed = 0.0f;
    }
    if (m_Elapsed < m_Tween.GetDuration())
    {
        m_Elapsed += m_Tween.UsesUnscaledTime() ? TweenClock::unscaledDeltaTime() : TweenClock::deltaTime();
        m_Fraction = tweens_detail::Clamp01(m_Elapsed / m_Tween.GetDuration());
        m_Tween.ApplyProgress(m_Fraction);
        if (!m_Stop)
            m_State = 1;
        return true;
    }
    m_Tween.ApplyProgress(1.0f);
    m_State = -1;
    return false;
}

template <typename T>
void TweenRoutine<T>::Reset()
{
    managed::RaiseException("System", "NotSupportedException", "A tween routine cannot be reset.");
}

// ---- TweenDriver ----
template <typename T>
void TweenDriver<T>::Play(const T& tween)
{
    if (m_Host == nullptr || !QuarnEngine::ObjectIdentity::IsAlive(m_Host))
    {
        UILog::Warning("A tween cannot run without a live host behaviour.", nullptr);
        return;
    }
    Stop();
    if (!tweens_detail::HostObjectActive(m_Host))
    {
        T copy = tween;
        copy.ApplyProgress(1.0f);
        return;
    }
    m_Running = managed::New<TweenRoutine<T>>(tween);
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> start(
        "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
    start(m_Host, m_Running.Get());
}

template <typename T>
void TweenDriver<T>::Stop()
{
    if (!m_Running)
        return;
    managed::Ref<TweenRoutine<T>> running = m_Running;
    m_Running = nullptr;
    running->Dispose();
    if (m_Host != nullptr && QuarnEngine::ObjectIdentity::IsAlive(m_Host))
    {
        static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> stop(
            "QuarnEngine.ManagedBehaviour::StopCoroutineViaEnumerator_Auto");
        stop(m_Host, running.Get());
    }
}

template class TweenRoutine<ColorTween>;
template class TweenRoutine<FloatTween>;
template class TweenDriver<ColorTween>;
template class TweenDriver<FloatTween>;

void RegisterTweenClasses(managed::Image& image)
{
    managed::ClassBuilder<TweenValueEvent>(image, kUINamespace, "TweenValueEvent");
}
} // namespace UICore
