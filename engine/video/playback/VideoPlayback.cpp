#include "engine/video/playback/VideoPlayback.h"

#include <cmath>
#include "engine/audio/AudioSource.h"
#include "engine/audio/VideoAudioData.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Object.h"

namespace videoplayback_detail
{
AudioSource* ObjectMapResolver(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = FindObjectInInstanceIDMap(instanceID);
    return object != nullptr && object->Is<AudioSource>() ? static_cast<AudioSource*>(object) : nullptr;
}
VideoAudioSourceResolver g_Resolver = nullptr;

void DestroyAudioData(VideoAudioData* data)
{
    QUARN_DELETE(data, kMemAudio);
}
} // namespace videoplayback_detail

void SetVideoAudioSourceResolver(VideoAudioSourceResolver resolver)
{
    videoplayback_detail::g_Resolver = resolver;
}

AudioSource* ResolveVideoAudioSource(int32_t instanceID)
{
    namespace d = videoplayback_detail;
    return d::g_Resolver != nullptr ? d::g_Resolver(instanceID) : d::ObjectMapResolver(instanceID);
}

VideoPlayback::VideoPlayback()
    : m_AudioTracks(kMemVideo), m_ResyncFactor(0.5), m_ClockResyncCallback(nullptr), m_ClockResyncUserData(nullptr),
      m_SeekCompletedCallback(nullptr), m_SeekCompletedUserData(nullptr)
{
}

VideoPlayback::~VideoPlayback() {}

void VideoPlayback::SetPlaybackSpeedKeepTime(float speed)
{
    VideoPresentationClock* clock = GetPresentationClock();
    const double time = clock != nullptr ? clock->GetTime() : 0.0;
    SetPlaybackSpeed(float(SanitizedVideoSpeed(double(speed))));
    if (clock != nullptr)
        clock->SetTime(time);
}

void VideoPlayback::Update()
{
    for (VideoAudioTrack& track : m_AudioTracks)
        if (track.audioData != nullptr && track.audioData->IsFinished())
        {
            videoplayback_detail::DestroyAudioData(track.audioData);
            track.audioData = nullptr;
        }
    Resync();
}

void VideoPlayback::Resync()
{
    if (!CanSetTime() || !IsPlaying())
        return;
    VideoPresentationClock* clock = GetPresentationClock();
    if (clock == nullptr)
        return;
    const double duration = double(GetDuration());
    double drift = 0.0;
    if (!clock->ComputeDrift(GetLoop(), drift, duration))
        return;
    const double frameRate = double(GetFrameRate());
    if (!(frameRate > 0.0))
        return;
    const double clamp = 20.0 / frameRate;
    drift = std::fmax(-clamp, std::fmin(clamp, drift));
    if (std::fabs(drift) <= 5.0 / frameRate)
    {
        m_ResyncFactor = 0.5;
        return;
    }
    if (drift < 0.0)
        m_ResyncFactor = 0.5;
    double target = clock->GetReferenceTime() + std::fabs(drift) * m_ResyncFactor;
    if (GetLoop() && duration > 0.0)
    {
        if (target >= duration)
            target = std::fmod(target, duration);
        else if (target < 0.0)
            // A time before the start wraps to the end: duration + target (duration - target
            // would land past the end).
            target = duration + target;
    }
    if (target < 0.0)
        target = 0.0;
    target = std::fmin(target, duration);
    if (drift > 0.0)
    {
        if (m_ResyncFactor > 0.5)
            WarningString("Video playback resync operation did not correct the drift properly.  Trying a consecutive "
                          "resync operation further ahead.");
        m_ResyncFactor *= 1.5;
    }
    clock->SetResyncPending(true);
    SeekToTime(&VideoPlayback::ResyncDone, this, target);
}

void VideoPlayback::ResyncDone(void* userData)
{
    VideoPlayback& self = *static_cast<VideoPlayback*>(userData);
    if (VideoPresentationClock* clock = self.GetPresentationClock())
        clock->SetResyncPending(false);
    if (self.m_ClockResyncCallback != nullptr)
        self.m_ClockResyncCallback(self.m_ClockResyncUserData, self.GetTime());
}

void VideoPlayback::PlayWithClock()
{
    Play();
    if (VideoPresentationClock* clock = GetPresentationClock())
        clock->Start();
}

void VideoPlayback::PauseWithClock()
{
    Pause();
    if (VideoPresentationClock* clock = GetPresentationClock())
        clock->Pause();
}

void VideoPlayback::StopWithClock()
{
    Stop();
    if (VideoPresentationClock* clock = GetPresentationClock())
        clock->Stop();
}

bool VideoPlayback::IsClockActive()
{
    VideoPresentationClock* clock = GetPresentationClock();
    return clock != nullptr && clock->GetState() != VideoPresentationClock::kStopped;
}

void VideoPlayback::SeekWithClock(double time, SeekCallback callback, void* userData)
{
    if (VideoPresentationClock* clock = GetPresentationClock())
        clock->SetSeekInProgress(true);
    m_SeekCompletedCallback = callback;
    m_SeekCompletedUserData = userData;
    SeekToTime(&VideoPlayback::SeekDone, this, time);
}

void VideoPlayback::SeekFrameWithClock(int64_t frame, SeekCallback callback, void* userData)
{
    if (VideoPresentationClock* clock = GetPresentationClock())
        clock->SetSeekInProgress(true);
    m_SeekCompletedCallback = callback;
    m_SeekCompletedUserData = userData;
    SeekToFrame(frame, &VideoPlayback::SeekDone, this);
}

void VideoPlayback::SeekDone(void* userData)
{
    VideoPlayback& self = *static_cast<VideoPlayback*>(userData);
    const double time = self.GetTime();
    if (VideoPresentationClock* clock = self.GetPresentationClock())
        clock->SetTime(time);
    if (self.m_SeekCompletedCallback != nullptr)
        self.m_SeekCompletedCallback(self.m_SeekCompletedUserData);
}

void VideoPlayback::SetReferenceClock(VideoReferenceClock* reference, ClockResyncCallback callback, void* userData)
{
    if (VideoPresentationClock* clock = GetPresentationClock())
        clock->SetReference(reference);
    m_ClockResyncCallback = callback;
    m_ClockResyncUserData = userData;
}

void VideoPlayback::SetAudioTrackTarget(uint16_t track, bool enabled, AudioSource* source)
{
    m_AudioTracks.resize_initialized(size_t(track) + 1, VideoAudioTrack());
    VideoAudioTrack& entry = m_AudioTracks[track];
    entry.target = source != nullptr ? source->GetInstanceID() : 0;
    entry.enabled = enabled;
    SetupAudioTrack(track);
}

bool VideoPlayback::IsAudioTrackEnabled(uint16_t track) const
{
    return track < m_AudioTracks.size() && m_AudioTracks[track].enabled;
}

bool VideoPlayback::HasAudioTrackTarget(uint16_t track) const
{
    return track < m_AudioTracks.size() && ResolveVideoAudioSource(m_AudioTracks[track].target) != nullptr;
}

bool VideoPlayback::CreateAudioTrackData(uint16_t track, uint16_t channels, uint32_t sampleRate)
{
    if (channels == 0 || sampleRate == 0)
        return true;
    if (track >= m_AudioTracks.size())
        return true;
    VideoAudioTrack& entry = m_AudioTracks[track];
    entry.channelCount = channels;
    AudioSource* source = ResolveVideoAudioSource(entry.target);
    if (source == nullptr)
        return true;
    entry.audioData = source->CreateVideoAudio(channels, sampleRate);
    return entry.audioData != nullptr;
}

bool VideoPlayback::WriteAudioSamples(uint16_t track, const float* interleaved, uint32_t frames)
{
    if (track >= m_AudioTracks.size())
        return false;
    VideoAudioData* data = m_AudioTracks[track].audioData;
    if (data == nullptr || data->IsFinished())
        return false;
    if (frames == 0 || data->GetChannels() == 0)
        return true;
    // The ring takes whole frames up to its free room, in one or two spans, and advances its
    // write counter after each copy.
    const uint32_t written = data->WriteFrames(interleaved, frames);
    if (written < frames)
        WarningStringMsg("VideoPlayback audio buffer overflow.  %u sample frames discarded.", frames - written);
    return true;
}

uint32_t VideoPlayback::GetFreeSampleFrames(uint16_t track) const
{
    if (track >= m_AudioTracks.size())
        return 0;
    const VideoAudioData* data = m_AudioTracks[track].audioData;
    if (data == nullptr || data->IsFinished() || data->GetChannels() == 0)
        return 0;
    return (data->GetCapacity() - data->GetFill()) / (4u * data->GetChannels());
}

void VideoPlayback::ReleaseAudioTrackData()
{
    for (VideoAudioTrack& entry : m_AudioTracks)
    {
        if (entry.audioData == nullptr)
            continue;
        AudioSource* source = ResolveVideoAudioSource(entry.target);
        if (source == nullptr || entry.audioData->IsFinished())
            videoplayback_detail::DestroyAudioData(entry.audioData);
        else
            source->DestroyVideoAudio(entry.audioData);
        entry.audioData = nullptr;
    }
}

void VideoPlayback::DiscardBufferedAudio()
{
    for (VideoAudioTrack& entry : m_AudioTracks)
        if (entry.audioData != nullptr && entry.audioData->GetChannels() != 0)
            entry.audioData->FlushBuffered();
}
