#include "engine/video/platform/AVFoundationVideoPlayback.h"

#include <cfloat>
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/video/platform/AVFoundationMediaLoader.h"
#include "engine/video/platform/PlayerPriv.h"
#include "engine/video/playback/VideoDecodeShader.h"

// ---- the private record -------------------------------------------------------------------

PlayerPriv::PlayerPriv(VideoPlayback* owner, bool splitAlpha) : playback(owner)
{
    loader = std::make_shared<AVFoundationMediaLoader>(this, splitAlpha);
    if (IsDecodeShaderMissing())
        loader->SetStatus(8);
    openedFromFileRegion = false;
}

PlayerPriv::~PlayerPriv()
{
    if (loader)
    {
        // The audio taps stop writing before the audio data they write into goes.
        loader->StopOutput();
        if (playback != nullptr)
            playback->ReleaseAudioTrackData();
        loader.reset();
    }
    blitter.Release();
}

bool PlayerPriv::CopyFrame(Texture* texture, const pal::CMTime& time, int64_t* frameIndex)
{
    pal::CMTime shownTime = time;
    pal::CVPixelBufferRef pixelBuffer = loader->copyPixelBufferForItemTime(time, &shownTime);
    if (!pixelBuffer)
        return false;
    // Only a region of the game's data knows its split alpha; a URL's picture is shown whole.
    const bool splitAlpha = openedFromFileRegion && loader->HasSplitAlpha();
    const bool shown = blitter.Blit(pixelBuffer, texture, splitAlpha);
    pixelBuffer.reset();
    if (shown && frameIndex != nullptr)
    {
        // The index of the frame shown, from its own time: the time asked for can lie anywhere
        // in the frame, and a frame's time stored in nanoseconds sits just below its boundary,
        // so truncating either one reports the frame before it.
        const double frames = pal::CMTimeGetSeconds(shownTime) * double(loader->GetFrameRate());
        *frameIndex = std::isfinite(frames) && frames > 0.0 ? int64_t(std::llround(frames)) : 0;
    }
    return shown;
}

// ---- the playback -------------------------------------------------------------------------

AVFoundationVideoPlayback::AVFoundationVideoPlayback(const core::string& path, uint64_t offset, uint64_t size,
                                                     uint32_t, int32_t, bool splitAlpha, VideoPlaybackCallback error,
                                                     VideoPlaybackCallback ready, VideoPlaybackCallback reachedEnd,
                                                     void* userData)
    : m_Priv(nullptr), m_ErrorCallback(error), m_UserData(userData)
{
    m_Priv = QUARN_NEW(PlayerPriv, kMemVideo)(this, splitAlpha);
    AVFoundationMediaLoader& loader = *m_Priv->loader;
    loader.SetErrorCallback(&OnLoaderError, this);
    loader.SetReadyCallback(ready, userData);
    loader.SetReachedEndCallback(reachedEnd, userData);
    if (loader.GetStatus() != 0)
        return;
    // A failed open shows as status 2.
    if (offset != 0 || size != 0)
    {
        m_Priv->openedFromFileRegion = true;
        loader.OpenWithFile(path, offset, size);
    }
    else
    {
        m_Priv->openedFromFileRegion = false;
        loader.OpenWithURL(path);
    }
}

AVFoundationVideoPlayback::~AVFoundationVideoPlayback()
{
    QUARN_DELETE(m_Priv, kMemVideo);
    m_Priv = nullptr;
}

void AVFoundationVideoPlayback::OnLoaderError(void* target, const core::string&)
{
    AVFoundationVideoPlayback* self = static_cast<AVFoundationVideoPlayback*>(target);
    if (self->m_ErrorCallback != nullptr)
        self->m_ErrorCallback(self->m_UserData);
}

bool AVFoundationVideoPlayback::IsPlaying()
{
    return m_Priv->loader->IsPlaying();
}

double AVFoundationVideoPlayback::GetTime()
{
    const AVFoundationMediaLoader* loader = m_Priv->loader.get();
    const double duration = loader != nullptr ? loader->GetDuration() : 0.0;
    if (duration == 0.0)
        return 0.0;
    const double t = pal::CMTimeGetSeconds(loader->GetCurrentTime());
    if (loader->GetLoop())
        return std::fmod(t, duration);
    return std::min(t, duration - DBL_EPSILON);
}

bool AVFoundationVideoPlayback::CanStep()
{
    // The stand-in's items do not step.
    return false;
}

bool AVFoundationVideoPlayback::GetLoop()
{
    return m_Priv->loader->GetLoop();
}

void AVFoundationVideoPlayback::SetLoop(bool loop)
{
    m_Priv->loader->SetLoop(loop);
}

uint32_t AVFoundationVideoPlayback::GetWidth()
{
    return m_Priv->loader->GetWidth();
}

uint32_t AVFoundationVideoPlayback::GetHeight()
{
    return m_Priv->loader->GetHeight();
}

float AVFoundationVideoPlayback::GetFrameRate()
{
    return float(m_Priv->loader->GetFrameRate());
}

float AVFoundationVideoPlayback::GetDuration()
{
    return float(m_Priv->loader->GetDuration());
}

uint64_t AVFoundationVideoPlayback::GetFrameCount()
{
    return m_Priv->loader->GetFrameCount();
}

int32_t AVFoundationVideoPlayback::GetPixelFormat()
{
    return m_Priv->loader->GetPixelFormat();
}

int32_t AVFoundationVideoPlayback::GetStatus()
{
    return m_Priv->loader->GetStatus();
}

bool AVFoundationVideoPlayback::IsReady()
{
    return m_Priv->loader->IsReady();
}

bool AVFoundationVideoPlayback::UpdateTexture(Texture* texture, int64_t& frameIndex)
{
    if (!IsReady())
        return false;
    return m_Priv->CopyFrame(texture, m_Priv->loader->GetCurrentTime(), &frameIndex);
}

bool AVFoundationVideoPlayback::UpdateTextureAtTime(Texture* texture, int64_t& frameIndex, double time)
{
    if (!IsReady())
        return false;
    return m_Priv->CopyFrame(texture, pal::CMTimeMakeWithSeconds(time, m_Priv->loader->GetTimeScale()), &frameIndex);
}

uint16_t AVFoundationVideoPlayback::GetAudioTrackCount()
{
    return m_Priv->loader->GetNumAudioTracks();
}

core::string AVFoundationVideoPlayback::GetAudioLanguageCode(uint16_t track)
{
    if (!m_Priv->loader)
        return core::string();
    return m_Priv->loader->GetAudioLanguageCode(track);
}

uint16_t AVFoundationVideoPlayback::GetAudioChannelCount(uint16_t track)
{
    return m_Priv->loader->GetNumAudioChannels(track);
}

float AVFoundationVideoPlayback::GetDirectAudioVolume(uint16_t track)
{
    return m_Priv->loader->GetDirectAudioVolume(track);
}

void AVFoundationVideoPlayback::SetDirectAudioVolume(uint16_t track, float volume)
{
    m_Priv->loader->SetDirectAudioVolume(volume, track);
}

bool AVFoundationVideoPlayback::GetDirectAudioMute(uint16_t track)
{
    return m_Priv->loader->GetDirectAudioMute(track);
}

void AVFoundationVideoPlayback::SetDirectAudioMute(uint16_t track, bool mute)
{
    m_Priv->loader->SetDirectAudioMute(mute, track);
}

void AVFoundationVideoPlayback::Play()
{
    m_Priv->loader->Play();
}

void AVFoundationVideoPlayback::Pause()
{
    m_Priv->loader->Pause();
}

void AVFoundationVideoPlayback::Stop()
{
    m_Priv->loader->Stop();
}

void AVFoundationVideoPlayback::SeekToTime(SeekCallback callback, void* userData, double time)
{
    AVFoundationMediaLoader& loader = *m_Priv->loader;
    loader.SeekTo(pal::CMTimeMakeWithSeconds(time, loader.GetTimeScale()), true, callback, userData, pal::kCMTimeZero,
                  pal::kCMTimeZero);
}

void AVFoundationVideoPlayback::SeekToFrame(int64_t frame, SeekCallback callback, void* userData)
{
    // Without a frame rate (tracks not known yet) a frame names no time: the start.
    const double rate = double(GetFrameRate());
    SeekToTime(callback, userData, rate > 0.0 ? double(frame) / rate : 0.0);
}

void AVFoundationVideoPlayback::StepForward()
{
    // The stand-in's items do not step (CanStep is false).
}

float AVFoundationVideoPlayback::GetPlaybackSpeed()
{
    return m_Priv->loader->GetPlaybackRate();
}

void AVFoundationVideoPlayback::SetPlaybackSpeed(float speed)
{
    m_Priv->loader->SetPlaybackRate(speed);
}

// ---- the factory --------------------------------------------------------------------------

namespace avfoundationplayback_detail
{
bool CanCreate(int32_t mediaType, bool allowNative)
{
    return (mediaType == 0 || mediaType == 1) && allowNative;
}

VideoPlayback* Create(const char* path, uint64_t offset, uint64_t size, uint32_t poolSize, int32_t mediaType,
                      bool splitAlpha, VideoPlaybackCallback error, VideoPlaybackCallback decodeStart,
                      VideoPlaybackCallback loopPoint, void* userData)
{
    return QUARN_NEW(AVFoundationVideoPlayback, kMemVideo)(core::string(path != nullptr ? path : ""), offset, size,
                                                            poolSize, mediaType, splitAlpha, error, decodeStart,
                                                            loopPoint, userData);
}

const VideoNativePlaybackFactory kFactory = {&CanCreate, &Create};
} // namespace avfoundationplayback_detail

const VideoNativePlaybackFactory& GetAVFoundationPlaybackFactory()
{
    return avfoundationplayback_detail::kFactory;
}
