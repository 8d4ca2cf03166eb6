#include "engine/animation/legacy/AnimationState.h"
#include <cmath>
#include "engine/animation/legacy/AnimationEventDelivery.h"
#include "engine/core/log/Log.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"

namespace
{
double StateCurrentGameTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

int StateSpeedSign(float s)
{
    return s > 0.0f ? 1 : (s < 0.0f ? -1 : 0);
}

// The back-and-forth cycle a running time lies in (negative cycles round down).
int PingPongCycle(double time, float start, float stop)
{
    // A clip without length has one cycle; far times keep to the integer range.
    if (!(stop > start))
        return 0;
    float c = float((time - double(start)) / double(stop - start));
    if (c < 0.0f)
        c -= 0.99999994f;
    if (!(c > -2.0e9f))
        return -2000000000;
    return c < 2.0e9f ? int(c) : 2000000000;
}

// Looping and ping-pong need a length to wrap over: a clip whose keys share one time holds it.
int32_t EffectiveWrapMode(int32_t mode, float length)
{
    if ((mode == kLegacyWrapLoop || mode == kLegacyWrapPingPong) && !(length > 0.0f))
        return kLegacyWrapClampForever;
    return mode;
}
} // namespace

float WrapTime(float start, float stop, int32_t wrapMode, float t)
{
    const int32_t mode = EffectiveWrapMode(wrapMode, stop - start);
    if (t >= stop)
    {
        if (mode == kLegacyWrapOnce || mode == kLegacyWrapClampForever)
            return stop;
    }
    else if (t < start)
    {
        if (mode == kLegacyWrapOnce || mode == kLegacyWrapClampForever)
            return start;
    }
    else
        return t;
    const float a = t - start;
    const float len = stop - start;
    if (mode == kLegacyWrapLoop)
        return start + (a - len * std::floor(a / len));
    if (mode == kLegacyWrapPingPong)
    {
        const float x = a - 2.0f * len * std::floor(a / (2.0f * len)) - len;
        return start + (len - std::fabs(x));
    }
    return t;
}

void OnLegacyClipChanged(AnimationClip* clip, ClipStateList& states)
{
    for (ClipStateListNode* node = states.begin(); node != states.end(); node = node->GetNext())
        static_cast<AnimationStateClipLink*>(node)->GetOwner()->OnClipChanged(clip);
    if (clip == nullptr)
        states.Clear();
}

AnimationState::AnimationState()
    : m_BoundCurves(nullptr), m_Weight(0.0f), m_WrappedTime(0.0f), m_Time(0.0),
      m_LastUpdateTime(StateCurrentGameTime()), m_Layer(0), m_Speed(1.0f), m_SyncedSpeed(1.0f), m_StopTime(0.0f),
      m_FadeOutLength(0.0f), m_FadeTarget(0.0f), m_Flags(0), m_EventIndex(-1), m_DirtyMask(3), m_WrapMode(0),
      m_BlendMode(0), m_FadeSpeed(0.0f), m_StopSampleTime(0.0f), m_SavedWeight(0.0f), m_ClipStart(0.0f),
      m_ClipStop(0.0f), m_Clip(nullptr), m_ClipLink(this)
{
    UpdateStopTime();
}

AnimationState::~AnimationState()
{
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    SetBoundCurves(nullptr, false);
    m_ClipLink.Unlink();
    // Later script calls on the wrapper find no native state and raise.
    if (m_ScriptingHandle.HasTarget())
    {
        ClearScriptingObjectNativePointer(ScriptingGCHandleGetTarget(m_ScriptingHandle));
        m_ScriptingHandle.Release();
    }
}

void AnimationState::SetBoundCurves(void** curves, bool owned)
{
    if (HasFlag(kOwnsCurves))
        delete[] m_BoundCurves;
    m_BoundCurves = curves;
    SetFlag(kOwnsCurves, owned && curves != nullptr);
}

void AnimationState::UpdateStopTime()
{
    const bool forward = m_Speed >= 0.0f;
    if (m_WrapMode == kLegacyWrapDefault || m_WrapMode == kLegacyWrapOnce)
        m_StopTime = forward ? m_ClipStop : m_ClipStart;
    else
        m_StopTime = forward ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

void AnimationState::Init(const core::string& name, AnimationClip* clip, int32_t wrapMode, bool isClone, double now)
{
    m_Clip = clip;
    SetFlag(kFireEvents | kIsClone, false);
    SetFlag(kIsClone, isClone);
    if (clip != nullptr)
    {
        const AnimationClip::Range range = clip->GetRange();
        m_ClipStart = range.first;
        m_ClipStop = range.second;
        m_ClipLink.Unlink();
        clip->GetLegacyStates().push_back(m_ClipLink);
        m_Name = name;
        SetFlag(kFireEvents, !clip->GetEvents().empty());
    }
    m_BlendMode = 0;
    m_Weight = 0.0f;
    m_WrappedTime = 0.0f;
    m_FadeOutLength = 0.0f;
    m_EventIndex = -1;
    m_Time = 0.0;
    m_LastUpdateTime = now;
    m_Layer = 0;
    m_Speed = m_SyncedSpeed = 1.0f;
    m_Flags &= 0xf990;
    SetEventCursor(kCursorSearch);
    SetWrapMode(wrapMode);
    m_Time = 0.0;
    m_WrappedTime = Wrap(0.0f);
    SetEventCursor(kCursorSearch);
    m_DirtyMask = kDirtyRebind | kDirtyResort;
}

void AnimationState::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    m_WrappedTime = Wrap(float(m_Time));
    UpdateStopTime();
}

void AnimationState::SetTime(double t)
{
    // A time that is not finite would wrap to NaN and reach every bound transform: refused.
    if (!std::isfinite(t))
        return;
    m_Time = t;
    m_WrappedTime = Wrap(float(t));
    SetEventCursor(kCursorSearch);
}

void AnimationState::SetSpeed(float s)
{
    // A speed that is not finite would make the running time NaN for good: refused.
    if (!std::isfinite(s))
        return;
    if (GetEventCursor() == kCursorHalted && s != 0.0f)
    {
        int direction = s > 0.0f ? 1 : -1;
        if (m_WrapMode == kLegacyWrapPingPong && (PingPongCycle(m_Time, m_ClipStart, m_ClipStop) & 1) != 0)
            direction = -direction;
        SetEventCursor(kCursorValid);
        m_EventIndex += direction > 0 ? 1 : -1;
    }
    else if (StateSpeedSign(m_Speed) != StateSpeedSign(s))
        SetEventCursor(kCursorSearch);
    m_Speed = m_SyncedSpeed = s;
    UpdateStopTime();
}

void AnimationState::SetNormalizedSpeed(float n)
{
    const float speed = m_ClipStop * n;
    if (std::isfinite(speed))
        m_Speed = m_SyncedSpeed = speed;
}

void AnimationState::SetEnabled(bool enabled)
{
    if (enabled && !GetEnabled())
        m_LastUpdateTime = StateCurrentGameTime();
    SetFlag(kEnabled, enabled);
}

void AnimationState::AddMixingTransform(Transform& transform, bool recursive)
{
    m_MixingTransforms.emplace(transform.GetInstanceID(), recursive);
    m_DirtyMask |= kDirtyRebind;
}

void AnimationState::RemoveMixingTransform(Transform& transform)
{
    if (m_MixingTransforms.erase(transform.GetInstanceID()) == 0)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "RemoveMixingTransform couldn't find transform '%s' in a list of mixing transforms. "
                            "You can only remove transforms that have been added through AddMixingTransform",
                            transform.GetName());
    m_DirtyMask |= kDirtyRebind;
}

bool AnimationState::ShouldMixTransform(Transform& transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    for (const std::pair<const int32_t, bool>& entry : m_MixingTransforms)
    {
        if (entry.second)
        {
            const Transform* mix = PPtr<Transform>(entry.first).Dereference();
            if (mix != nullptr && transform.IsChildOf(mix))
                return true;
        }
        else if (entry.first == transform.GetInstanceID())
            return true;
    }
    return false;
}

void AnimationState::Stop()
{
    if ((m_Flags & (kEnabled | kDestroyWhenStopped)) == (kEnabled | kDestroyWhenStopped))
        SetFlag(kMarkedForDestroy, true);
    SetFlag(kFading | kEnabled | kStopWhenFaded, false);
    m_Time = 0.0;
    m_WrappedTime = Wrap(0.0f);
    SetEventCursor(kCursorSearch);
}

void AnimationState::Rewind()
{
    m_Time = 0.0;
    m_WrappedTime = Wrap(0.0f);
    SetEventCursor(kCursorSearch);
}

void AnimationState::BeginFade(float target, float length, bool stopWhenFaded)
{
    const float rate = length > 0.001f ? (target - m_Weight) / length : (target - m_Weight) * 100000.0f;
    const bool keepRunningSpeed = HasFlag(kFading) && std::fabs(m_FadeTarget - target) <= 0.0001f &&
                                  std::fabs(m_FadeSpeed) > std::fabs(rate);
    if (!keepRunningSpeed)
        m_FadeSpeed = rate;
    if (std::fabs(m_FadeSpeed) <= 0.0001f)
        m_FadeSpeed = 100000.0f;
    m_FadeTarget = target;
    SetFlag(kFading | kStopWhenFaded | kAutoFadeOutStarted, false);
    SetFlag(kStopWhenFaded, stopWhenFaded);
    SetFlag(kFading, true);
}

bool AnimationState::UpdateFade(bool forceFinish, float dt)
{
    m_Weight += m_FadeSpeed * dt;
    const bool finished = forceFinish || (m_FadeSpeed > 0.0f && m_Weight > m_FadeTarget) ||
                          (m_FadeSpeed <= 0.0f && m_Weight < m_FadeTarget);
    if (!finished)
        return false;
    m_Weight = m_FadeTarget;
    SetFlag(kFading | kAutoFadeOutStarted, false);
    if (HasFlag(kStopWhenFaded))
    {
        m_StopSampleTime = m_WrappedTime;
        Stop();
        return true;
    }
    return false;
}

bool AnimationState::UpdateFading(float dt)
{
    bool stopped = false;
    if (!HasFlag(kAutoFadeOutStarted) && (m_WrapMode == kLegacyWrapDefault || m_WrapMode == kLegacyWrapOnce))
    {
        const float p = m_Speed < 0.0f ? float(double(m_StopTime + m_FadeOutLength) - m_Time)
                                       : float(m_Time - double(m_StopTime - m_FadeOutLength));
        if (p > 0.0f)
        {
            BeginFade(0.0f, m_FadeOutLength, true);
            SetFlag(kAutoFadeOutStarted, true);
            stopped = UpdateFade(m_FadeOutLength == 0.0f, p);
        }
    }
    if (HasFlag(kFading))
        stopped = UpdateFade(false, dt);
    return stopped;
}

bool AnimationState::FireEvents(bool forward, Object* receiver, bool reverse, float target, float base,
                                double offset)
{
    if (m_Clip == nullptr)
        return true;
    const float cur = m_WrappedTime;
    if (GetEventCursor() == kCursorSearch)
    {
        const AnimationClip::Events& events = m_Clip->GetEvents();
        const int n = int(events.size());
        int found = -1;
        if (forward)
        {
            for (int i = 0; i < n && found < 0; ++i)
                if (events[i].time >= cur)
                    found = i;
        }
        else
        {
            for (int i = n - 1; i >= 0 && found < 0; --i)
                if (events[i].time <= cur)
                    found = i;
        }
        if (found >= 0)
        {
            m_EventIndex = found;
            SetEventCursor(kCursorValid);
        }
        else
            SetEventCursor(kCursorNoneAhead);
    }
    // Nothing lies ahead: the old index points behind the current time.
    if (GetEventCursor() == kCursorNoneAhead)
        return true;
    int i = m_EventIndex;
    if (i < 0)
        return true;
    const int speedSign = StateSpeedSign(m_SyncedSpeed);
    // A handler may shorten the events or take the clip away: check the index every turn.
    while (m_Clip != nullptr && i < int(m_Clip->GetEvents().size()))
    {
        AnimationEvent e = m_Clip->GetEvents()[size_t(i)];
        if (forward ? e.time > target : e.time < target)
            return true;
        const float eventTime = e.time;
        FireAnimationEvent(e, receiver, this, nullptr, nullptr);
        if (GetEventCursor() != kCursorSearch)
        {
            m_EventIndex += forward ? 1 : -1;
            i = m_EventIndex;
            if (i < 0)
                return true;
            continue;
        }
        if (StateSpeedSign(m_SyncedSpeed) == speedSign || m_WrappedTime != cur)
            return false;
        m_Time = reverse ? offset - double(eventTime - base) : offset + double(eventTime - base);
        m_WrappedTime = eventTime;
        if (m_SyncedSpeed == 0.0f)
        {
            m_EventIndex = i;
            SetEventCursor(kCursorHalted);
        }
        else
        {
            m_EventIndex = forward ? i - 1 : i + 1;
            SetEventCursor(kCursorValid);
        }
        return false;
    }
    return true;
}

bool AnimationState::Update(Object* receiver, double now)
{
    const float dt = float(now - m_LastUpdateTime);
    m_LastUpdateTime = now;
    const float start = m_ClipStart;
    const float stop = m_ClipStop;
    const float len = stop - start;
    const float speed = m_SyncedSpeed;
    const bool fwd = speed >= 0.0f;
    const float d = dt * speed;
    if (d != 0.0f)
    {
        const double oldTime = m_Time;
        m_Time += double(d);
        const double T = m_Time;
        const float w0 = m_WrappedTime;
        const float u = w0 + d;
        const bool events = HasFlag(kFireEvents);
        float w = u;
        const int32_t mode = EffectiveWrapMode(m_WrapMode, len);
        if (mode == kLegacyWrapDefault)
        {
            if (events)
                FireEvents(fwd, receiver, false, u, start, double(start));
        }
        else if (mode == kLegacyWrapOnce || mode == kLegacyWrapClampForever)
        {
            w = T < double(start) ? start : (T > double(stop) ? stop : float(T));
            if (events)
                FireEvents(fwd, receiver, false, float(T), start, double(start));
        }
        else if (mode == kLegacyWrapLoop)
        {
            const double a = T - double(start);
            if (u >= stop || u < start)
                w = float(double(start) + (a - double(len) * std::floor(a / double(len))));
            if (u >= stop)
            {
                const double o = T - double(w - start) - double(len);
                if (events && FireEvents(fwd, receiver, false, stop, start, o))
                {
                    m_EventIndex = 0;
                    SetEventCursor(kCursorValid);
                    FireEvents(fwd, receiver, false, w, start, o + double(len));
                }
            }
            else if (u < start)
            {
                const double o = T + double(stop - w);
                if (events && FireEvents(fwd, receiver, false, start, start, o))
                {
                    m_EventIndex = m_Clip != nullptr ? int32_t(m_Clip->GetEvents().size()) - 1 : -1;
                    SetEventCursor(kCursorValid);
                    FireEvents(fwd, receiver, false, w, start, o - double(len));
                }
            }
            else if (events)
                FireEvents(fwd, receiver, false, w, start, T - double(w - start));
        }
        else if (mode == kLegacyWrapPingPong)
        {
            const float a = float(T) - start;
            const float x = a - 2.0f * len * std::floor(a / (2.0f * len)) - len;
            w = start + (len - std::fabs(x));
            const int c0 = PingPongCycle(oldTime, start, stop);
            const int c1 = PingPongCycle(T, start, stop);
            const bool dir = (c1 & 1) == 0 ? fwd : !fwd;
            if (!events)
            {
            }
            else if (c0 == c1)
                FireEvents(dir, receiver, false, w, start, T - double(w - start));
            else if (!dir)
            {
                const double o = speed >= 0.0f ? T - double(stop - w) : T + double(stop - w);
                if (FireEvents(true, receiver, speed < 0.0f, stop, stop, o))
                {
                    const int n = m_Clip != nullptr ? int(m_Clip->GetEvents().size()) : 0;
                    const bool lastAtStop = n > 0 && m_Clip->GetEvents()[size_t(n - 1)].time == stop;
                    m_EventIndex = lastAtStop ? n - 2 : n - 1;
                    SetEventCursor(kCursorValid);
                    FireEvents(false, receiver, speed >= 0.0f, w, start, o);
                }
            }
            else
            {
                const double o = speed >= 0.0f ? T - double(w - start) : T + double(w - start);
                if (FireEvents(false, receiver, speed >= 0.0f, start, start, o))
                {
                    const int n = m_Clip != nullptr ? int(m_Clip->GetEvents().size()) : 0;
                    const bool firstAtStart = n > 0 && m_Clip->GetEvents()[0].time == start;
                    m_EventIndex = firstAtStart ? 1 : 0;
                    SetEventCursor(kCursorValid);
                    FireEvents(true, receiver, speed < 0.0f, w, stop, o);
                }
            }
        }
        else
        {
            ErrorString("Unknown wrapMode");
            w = u;
        }
        if (m_WrappedTime == w0)
            m_WrappedTime = w;
    }
    return UpdateFading(dt);
}

void AnimationState::OnClipChanged(AnimationClip* clip)
{
    if (clip != nullptr)
    {
        const AnimationClip::Range range = clip->GetRange();
        m_ClipStart = range.first;
        m_ClipStop = range.second;
        SetFlag(kFireEvents, !clip->GetEvents().empty());
    }
    else
    {
        m_Clip = nullptr;
        SetFlag(kFireEvents, false);
    }
    m_DirtyMask |= kDirtyRebind;
}
