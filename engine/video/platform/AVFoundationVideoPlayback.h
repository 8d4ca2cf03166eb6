#pragma once
// The platform-player back end of the video playback interface: plays a clip with the platform's
// media player (the media loader) instead of the engine's decoders. Almost every operation is a
// message to the loader; frames reach the target texture through the record's blitter.
// AVFoundationPlaybackFactory is the manager's native factory (media types 0 and 1).
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoPlayback.h"

struct PlayerPriv;

class AVFoundationVideoPlayback final : public VideoNativePlayback
{
public:
    // A non-zero offset or size opens the region of the file, else the path or URL. poolSize and
    // mediaType are the factory's and unused here. The ready and reached-end callbacks and the
    // user data go to the loader unchanged; the error callback is called with the user data.
    AVFoundationVideoPlayback(const core::string& path, uint64_t offset, uint64_t size, uint32_t poolSize,
                              int32_t mediaType, bool splitAlpha, VideoPlaybackCallback error,
                              VideoPlaybackCallback ready, VideoPlaybackCallback reachedEnd, void* userData);
    ~AVFoundationVideoPlayback() override;

    bool IsPlaying() override;
    bool CanSetTime() override { return true; }
    // The loader's clip time: modulo the duration when looping, else just short of its end.
    double GetTime() override;
    bool CanStep() override;
    bool GetLoop() override;
    void SetLoop(bool loop) override;
    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    float GetFrameRate() override;
    float GetDuration() override;
    uint64_t GetFrameCount() override;
    int32_t GetPixelFormat() override;
    int32_t GetStatus() override;
    bool IsReady() override;
    bool UpdateTexture(Texture* texture, int64_t& frameIndex) override;
    bool UpdateTextureAtTime(Texture* texture, int64_t& frameIndex, double time) override;
    bool ReservedQuery() override { return true; }
    uint16_t GetAudioTrackCount() override;
    core::string GetAudioLanguageCode(uint16_t track) override;
    uint16_t GetAudioChannelCount(uint16_t track) override;
    bool SupportsDirectAudio() override { return true; }
    float GetDirectAudioVolume(uint16_t track) override;
    void SetDirectAudioVolume(uint16_t track, float volume) override;
    bool GetDirectAudioMute(uint16_t track) override;
    void SetDirectAudioMute(uint16_t track, bool mute) override;
    bool CanDestroy() override { return true; }
    void RequestDestroy() override {}
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SeekToTime(SeekCallback callback, void* userData, double time) override;
    // Before the frame rate is known the seek goes to time 0.
    void SeekToFrame(int64_t frame, SeekCallback callback, void* userData) override;
    void StepForward() override;
    float GetPlaybackSpeed() override;
    void SetPlaybackSpeed(float speed) override;
    void SetupAudioTrack(uint16_t) override {}

    PlayerPriv* GetPlayerPriv() const { return m_Priv; }

private:
    static void OnLoaderError(void* target, const core::string& message);

    PlayerPriv* m_Priv;
    VideoPlaybackCallback m_ErrorCallback;
    void* m_UserData;
};

// The manager's native factory: CanCreate for types 0 and 1 when native playback is allowed.
const VideoNativePlaybackFactory& GetAVFoundationPlaybackFactory();
