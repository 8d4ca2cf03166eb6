#pragma once
// A platform-player back end for the loader's audio tests: only its audio-track table is used.
#include "engine/video/playback/VideoPlayback.h"

namespace videoplatformtest
{
class TestNativePlayback final : public VideoNativePlayback
{
public:
    bool IsPlaying() override { return false; }
    bool CanSetTime() override { return false; }
    double GetTime() override { return 0.0; }
    bool CanStep() override { return false; }
    bool GetLoop() override { return false; }
    void SetLoop(bool) override {}
    uint32_t GetWidth() override { return 0; }
    uint32_t GetHeight() override { return 0; }
    float GetFrameRate() override { return 0.0f; }
    float GetDuration() override { return 0.0f; }
    uint64_t GetFrameCount() override { return 0; }
    int32_t GetPixelFormat() override { return 0; }
    int32_t GetStatus() override { return 0; }
    bool IsReady() override { return true; }
    bool UpdateTexture(Texture*, int64_t&) override { return false; }
    bool UpdateTextureAtTime(Texture*, int64_t&, double) override { return false; }
    uint16_t GetAudioTrackCount() override { return 0; }
    core::string GetAudioLanguageCode(uint16_t) override { return core::string(); }
    uint16_t GetAudioChannelCount(uint16_t) override { return 0; }
    bool SupportsDirectAudio() override { return true; }
    float GetDirectAudioVolume(uint16_t) override { return 1.0f; }
    void SetDirectAudioVolume(uint16_t, float) override {}
    bool GetDirectAudioMute(uint16_t) override { return false; }
    void SetDirectAudioMute(uint16_t, bool) override {}
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void SeekToTime(SeekCallback, void*, double) override {}
    void SeekToFrame(int64_t, SeekCallback, void*) override {}
    void StepForward() override {}
    float GetPlaybackSpeed() override { return 1.0f; }
    void SetPlaybackSpeed(float) override {}
};
} // namespace videoplatformtest
