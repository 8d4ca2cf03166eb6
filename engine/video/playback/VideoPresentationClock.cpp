#include "engine/video/playback/VideoPresentationClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/player/input/TimeManager.h"

namespace videoclock_detail
{
double TimeManagerRealtime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtime() : 0.0;
}
VideoRealtimeFunction g_Realtime = nullptr;
} // namespace videoclock_detail

void SetVideoRealtimeFunction(VideoRealtimeFunction function)
{
    videoclock_detail::g_Realtime = function;
}

double GetVideoRealtime()
{
    namespace d = videoclock_detail;
    return d::g_Realtime != nullptr ? d::g_Realtime() : d::TimeManagerRealtime();
}

void VideoPresentationClock::Start()
{
    const int32_t previous = m_State;
    m_State = kPlaying;
    m_ResyncPending = false;
    m_SeekInProgress = false;
    if (m_Reference != nullptr)
    {
        if (previous == kStopped)
            m_ReferenceStart = m_Reference->GetTime();
        else if (previous == kPaused)
            m_ReferenceStart += m_Reference->GetTime() - m_ReferencePause;
    }
    OnStart(previous);
}

void VideoPresentationClock::Pause()
{
    const int32_t previous = m_State;
    m_State = kPaused;
    m_ReferencePause = ReferenceNow();
    OnPause(previous);
}

void VideoPresentationClock::Stop()
{
    const int32_t previous = m_State;
    m_State = kStopped;
    OnStop(previous);
}

void VideoPresentationClock::SetTime(double time)
{
    m_SeekInProgress = false;
    // A held clock (speed 0) takes the time too: a seek while held shows its frame, and the
    // clock goes on from there when the speed comes back.
    const double speed = GetSpeed();
    if (speed > 0.0 && !m_ResyncPending)
    {
        const double base = m_State == kPaused ? m_ReferencePause : (m_Reference != nullptr ? m_Reference->GetTime() : -0.0);
        m_ReferenceStart = base - time / speed;
    }
    OnSetTime(time);
}

void VideoPresentationClock::SetReference(VideoReferenceClock* reference)
{
    m_Reference = reference;
    if (m_State == kPaused)
    {
        m_ReferencePause = ReferenceNow();
        OnPause(kPaused);
    }
    else if (m_State == kPlaying)
        Start();
}

double VideoPresentationClock::GetReferenceTime()
{
    if (m_State == kPaused)
        return GetSpeed() * (m_ReferencePause - m_ReferenceStart);
    if (m_Reference != nullptr)
        return GetSpeed() * (m_Reference->GetTime() - m_ReferenceStart);
    return 0.0;
}

bool VideoPresentationClock::ComputeDrift(bool loop, double& drift, double duration)
{
    if (m_ResyncPending || m_SeekInProgress || m_Reference == nullptr)
        return false;
    const double reference = GetReferenceTime();
    const double expected = loop ? std::fmod(reference, duration) : std::fmin(reference, duration);
    const double actual = GetTime();
    drift = expected - actual;
    if (!loop)
        return true;
    const double d = expected - actual;
    if (expected > actual && expected + d > duration && actual - d < 0.0)
        drift = duration - expected + actual;
    else if (actual > expected && actual - d > duration && expected + d < 0.0)
        drift = expected + duration - actual;
    return true;
}

double VideoClipPresentationClock::GetTime()
{
    switch (GetState())
    {
    case kPlaying:
        return m_Offset + m_Speed * (GetVideoRealtime() - m_Start);
    case kPaused:
        return m_Offset + m_Speed * (m_PauseTime - m_Start);
    default:
        return m_Offset;
    }
}

void VideoClipPresentationClock::OnStart(int32_t previous)
{
    const double now = GetVideoRealtime();
    if (previous == kStopped)
        m_Start = now;
    else if (previous == kPaused)
        m_Start += now - m_PauseTime;
}

void VideoClipPresentationClock::OnPause(int32_t previous)
{
    if (previous == kPaused)
        return;
    m_PauseTime = GetVideoRealtime();
    if (previous == kStopped)
        m_Start = m_PauseTime;
}

void VideoClipPresentationClock::OnStop(int32_t)
{
    m_Offset = 0.0;
}

void VideoClipPresentationClock::OnSetTime(double time)
{
    m_Offset = time;
    m_Start = GetState() == kPaused ? m_PauseTime : GetVideoRealtime();
}

void VideoClipPresentationClock::SetSpeed(double speed)
{
    // The time so far is kept at the old speed; the new one counts from now.
    const int32_t state = GetState();
    if (state != kStopped)
    {
        m_Offset = GetTime();
        m_Start = state == kPaused ? m_PauseTime : GetVideoRealtime();
    }
    m_Speed = SanitizedVideoSpeed(speed);
}

double SanitizedVideoSpeed(double speed)
{
    // Pictures are decoded forwards only: a negative speed holds the picture as 0 does, and a
    // speed that is not a number holds it too (its time would be NaN for good). An endless one
    // runs as the largest float speed: times 0 it would read NaN at the change, and for good.
    return speed > 0.0 ? std::min(speed, double(std::numeric_limits<float>::max())) : 0.0;
}
