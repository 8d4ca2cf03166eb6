#pragma once
// The interface behind one opened video, driven by the video player and the playback manager
// whichever back end decodes it. The base owns what both back ends share: the audio track table
// (each track's audio source and the sample ring the back end fills), the resync of the
// presentation clock with a reference clock, and the control wrappers that keep the clock in
// step with play, pause, stop and seek.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/video/playback/VideoPresentationClock.h"

class AudioSource;
class Texture;
class VideoAudioData;

struct VideoAudioTrack
{
    int32_t target = 0; // instance id of the AudioSource; 0: none
    VideoAudioData* audioData = nullptr;
    uint16_t channelCount = 0;
    bool enabled = false;
};

// Resolves a track's target to its audio source (null when the id names none). The default
// looks the id up in the object map; the video player may put its own here.
typedef AudioSource* (*VideoAudioSourceResolver)(int32_t instanceID);
void SetVideoAudioSourceResolver(VideoAudioSourceResolver resolver);
AudioSource* ResolveVideoAudioSource(int32_t instanceID);

class VideoPlayback
{
public:
    typedef void (*SeekCallback)(void* userData);
    typedef void (*ClockResyncCallback)(void* userData, double time);

    VideoPlayback();
    virtual ~VideoPlayback();
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    virtual bool IsPlaying() = 0;
    virtual bool CanSetTime() = 0;
    virtual double GetTime() = 0;
    virtual bool CanStep() = 0;
    virtual bool GetLoop() = 0;
    virtual void SetLoop(bool loop) = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual float GetFrameRate() = 0;
    virtual float GetDuration() = 0;
    virtual uint64_t GetFrameCount() = 0;
    virtual int32_t GetPixelFormat() = 0;
    // 0: good; any other value: failed.
    virtual int32_t GetStatus() = 0;
    virtual bool IsReady() = 0;
    // The playback will never be ready: its source holds no picture that can be read.
    virtual bool CannotBecomeReady() { return false; }
    virtual bool UpdateTexture(Texture* texture, int64_t& frameIndex) = 0;
    virtual bool UpdateTextureAtTime(Texture* texture, int64_t& frameIndex, double time) = 0;
    virtual bool ReservedQuery() { return true; }
    virtual bool UpdateTextureNextFrame(Texture* texture, int64_t& frameIndex) { return UpdateTexture(texture, frameIndex); }
    virtual float GetEffectiveSpeed() { return GetPlaybackSpeed(); }
    // Changes the speed without a jump of the video time.
    virtual void SetPlaybackSpeedKeepTime(float speed);
    virtual uint16_t GetAudioTrackCount() = 0;
    virtual core::string GetAudioLanguageCode(uint16_t track) = 0;
    virtual uint16_t GetAudioChannelCount(uint16_t track) = 0;
    virtual bool SupportsDirectAudio() = 0;
    virtual float GetDirectAudioVolume(uint16_t track) = 0;
    virtual void SetDirectAudioVolume(uint16_t track, float volume) = 0;
    virtual bool GetDirectAudioMute(uint16_t track) = 0;
    virtual void SetDirectAudioMute(uint16_t track, bool mute) = 0;
    // Once a frame on the main thread: finished audio data goes, then the resync.
    virtual void Update();
    virtual bool CanDestroy() { return true; }
    virtual void RequestDestroy() {}
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void SeekToTime(SeekCallback callback, void* userData, double time) = 0;
    virtual void SeekToFrame(int64_t frame, SeekCallback callback, void* userData) = 0;
    virtual void StepForward() = 0;
    virtual float GetPlaybackSpeed() = 0;
    virtual void SetPlaybackSpeed(float speed) = 0;
    virtual VideoPresentationClock* GetPresentationClock() = 0;
    // A track entry changed: the back end creates or drops the track's audio data.
    virtual void SetupAudioTrack(uint16_t track) { (void)track; }
    // A seek of the decoder ahead of the clock, the clock running on (the engine back end's;
    // the base seeks without touching the clock).
    virtual void SeekToTimeKeepClock(SeekCallback callback, void* userData, double time)
    {
        SeekToTime(callback != nullptr ? callback : &IgnoreSeek, userData, time);
    }
    static void IgnoreSeek(void*) {}

    // ---- control wrappers
    void PlayWithClock();
    void PauseWithClock();
    void StopWithClock();
    bool IsClockActive();
    void SeekWithClock(double time, SeekCallback callback, void* userData);
    void SeekFrameWithClock(int64_t frame, SeekCallback callback, void* userData);
    void SetReferenceClock(VideoReferenceClock* reference, ClockResyncCallback callback, void* userData);

    // ---- audio tracks
    // Tracks are set in order 0, 1, 2 ...: the table becomes track + 1 entries long. A playback
    // that decodes on another thread holds its lock here (the table is read while decoding).
    virtual void SetAudioTrackTarget(uint16_t track, bool enabled, AudioSource* source);
    bool IsAudioTrackEnabled(uint16_t track) const;
    bool HasAudioTrackTarget(uint16_t track) const;
    bool CreateAudioTrackData(uint16_t track, uint16_t channels, uint32_t sampleRate);
    // From the decoding thread; samples that do not fit are dropped with a warning.
    bool WriteAudioSamples(uint16_t track, const float* interleaved, uint32_t frames);
    uint32_t GetFreeSampleFrames(uint16_t track) const;
    void ReleaseAudioTrackData();
    void DiscardBufferedAudio();

    const dynamic_array<VideoAudioTrack>& GetAudioTracks() const { return m_AudioTracks; }
    double GetResyncFactor() const { return m_ResyncFactor; }

    // The completions handed to the back end.
    static void SeekDone(void* playback);
    static void ResyncDone(void* playback);

private:
    void Resync();

    dynamic_array<VideoAudioTrack> m_AudioTracks;
    double m_ResyncFactor;
    ClockResyncCallback m_ClockResyncCallback;
    void* m_ClockResyncUserData;
    SeekCallback m_SeekCompletedCallback;
    void* m_SeekCompletedUserData;
};

// The base of the platform-player back end: its presentation clock is itself, its time the
// platform player's and its speed the playback speed.
class VideoNativePlayback : public VideoPlayback, public VideoPresentationClock
{
public:
    VideoNativePlayback() {}
    virtual double GetClockSpeed() { return double(GetPlaybackSpeed()); }
    // The back end's time (its one GetTime serves the playback and the clock alike).
    virtual double GetClockTime()
    {
        VideoPlayback& playback = *this;
        return playback.GetTime();
    }

    double GetSpeed() override { return GetClockSpeed(); }
    void OnStart(int32_t) override {}
    void OnPause(int32_t) override {}
    void OnStop(int32_t) override {}
    void OnSetTime(double) override {}
    VideoPresentationClock* GetPresentationClock() override { return this; }
};
