#pragma once
// The platform media loader: drives the platform player for one playback. It opens a clip (a URL,
// a path, or a region of a file served to the platform player as the delegate of its asset's
// resource loader under the custom scheme "quarnvideo"), prepares the asset, composition, item,
// player and video output, observes them and reports readiness and errors to its owner through
// plain callbacks with an untyped target, on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/core/threads/SimpleLock.h"
#include "platform/pal/MediaPlayer.h"
#include "platform/pal/MediaResourceLoading.h"

class VideoDataFileProvider;
struct PlayerPriv;

class AVFoundationMediaLoader : public pal::AVAssetResourceLoaderDelegate
{
public:
    static constexpr const char* kCustomScheme = "quarnvideo";
    typedef void (*ErrorCallback)(void* target, const core::string& message);
    typedef void (*Callback)(void* target);

    // initWithPlayerPriv:hasSplitAlpha:
    AVFoundationMediaLoader(PlayerPriv* playerPriv, bool hasSplitAlpha);

    void SetErrorCallback(ErrorCallback callback, void* target);
    void SetReadyCallback(Callback callback, void* target);
    void SetReachedEndCallback(Callback callback, void* target);
    void SetStatus(int32_t status) { m_Status.store(status); }
    int32_t GetStatus() const { return m_Status.load(); }

    // A path or URL as UTF-8: http and https are remote, anything else a local path (a leading
    // "file://" in any case dropped, then resolved). On failure the loader is closed, status 2.
    bool OpenWithURL(const core::string& url);
    // A region of a file, served through the custom scheme. On failure closed, status 2.
    bool OpenWithFile(const core::string& path, uint64_t offset, uint64_t size);
    bool Open(const pal::NSURL& url);
    void Close();
    // Playback control (main thread); every time given or answered is a clip time.
    void Play();
    void Pause();
    void Stop();
    void SeekTo(const pal::CMTime& time, bool doCallbacks, Callback completion, void* target,
                const pal::CMTime& toleranceBefore, const pal::CMTime& toleranceAfter);
    void SeekTo(const pal::CMTime& time);
    // The item can step forward; one step is one video frame (the player pauses).
    bool CanStep() const;
    void StepForwards();
    void SetPlaybackRate(float rate);
    float GetPlaybackRate() const { return m_PlaybackRate; }
    void SetEffectivePlayerRate(float rate);
    pal::CMTime GetCurrentTime() const;
    bool IsPlaying() const;
    bool GetLoop() const { return m_Looping; }
    void SetLoop(bool loop);
    // The frame for a clip time, null when the output has nothing new for it; `shownTime`, when
    // given, receives the media time of the frame returned (its own time, not the one asked for).
    pal::CVPixelBufferRef copyPixelBufferForItemTime(const pal::CMTime& time, pal::CMTime* shownTime = nullptr);
    // The item's notifications.
    void PlayerReachedEnd();
    void HandleStallNotification();
    bool IsChangingCompositionRateMultiplier() const { return m_ChangingCompositionRateMultiplier; }
    const pal::CMTime& GetPendingSeekTime() const { return m_PendingSeekTime; }
    // Clip time to composition time: the timescale multiplied by m, or the value divided by m when
    // that is not a valid time.
    static pal::CMTime DivideTime(const pal::CMTime& time, int32_t m);
    // The owner has stopped its output: the loader is terminated and runs nothing posted.
    void Terminate() { m_PlayerPriv.store(nullptr); }

    bool IsReady() const { return m_Player != nullptr && m_PlayerReady.load(); }
    bool IsTerminated() const { return m_PlayerPriv.load() == nullptr; }
    double GetFrameRate() const { return m_AssetTracksReady.load() ? m_FrameRate : 0.0; }
    double GetDuration() const { return m_AssetTracksReady.load() ? m_Duration : 0.0; }
    int32_t GetTimeScale() const { return m_AssetTracksReady.load() ? m_TimeScale : 1000000000; }
    // The frames of the video track: its sample count when the container counts them, else the
    // duration times the frame rate to the nearest frame; 0 before the tracks are known.
    uint64_t GetFrameCount() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    int32_t GetPixelFormat() const;
    bool HasSplitAlpha() const { return m_HasSplitAlpha; }

    // Audio: each track routed nowhere, to the playback's sample buffer through a processing tap,
    // or directly to the device with a volume and mute (run by ConfigureOutput).
    bool ConfigureAudioOutput();
    uint16_t GetNumAudioTracks() const { return uint16_t(m_AudioTaps.size()); }
    core::string GetAudioLanguageCode(uint16_t track) const;
    uint16_t GetNumAudioChannels(uint16_t track) const;
    void SetDirectAudioVolume(float volume, uint16_t track);
    float GetDirectAudioVolume(uint16_t track) const;
    void SetDirectAudioMute(bool mute, uint16_t track);
    bool GetDirectAudioMute(uint16_t track) const;
    size_t GetDirectAudioInfoCount() const { return m_DirectAudioInfos.size(); }
    const pal::MTAudioProcessingTapRef& GetAudioTap(uint16_t track) const { return m_AudioTaps[track]; }
    // The owner cuts the loader off before releasing its playback's audio data: terminated, every
    // tap of the item's mix stopped, and no process call left inside WriteAudioSamples.
    void StopOutput();
    // The taps' callbacks (client information: the owner's record).
    static const pal::MTAudioProcessingTapCallbacks& TapCallbacks();
    int32_t GetCompositionRateMultiplier() const { return m_CompositionRateMultiplier; }
    int32_t GetFailedLoadTracksAttempts() const { return m_FailedLoadTracksAttempts; }

    // The platform objects, for the playback control and the tests.
    const std::shared_ptr<pal::AVURLAsset>& GetAsset() const { return m_Asset; }
    const std::shared_ptr<pal::AVPlayerItem>& GetPlayerItem() const { return m_PlayerItem; }
    const std::shared_ptr<pal::AVPlayer>& GetPlayer() const { return m_Player; }
    const std::shared_ptr<pal::AVPlayerItemVideoOutput>& GetVideoOutput() const { return m_VideoOutput; }
    const std::shared_ptr<pal::AVMutableComposition>& GetComposition() const { return m_Composition; }

    // Internal steps, main thread.
    void Prepare(std::shared_ptr<pal::AVURLAsset> asset, const std::vector<std::string>& keys);
    void ObserveItemStatus();
    void ObserveCurrentItem(bool hasItem);
    void ConfigureOutput();
    void ReportError(const std::string& message);
    ~AVFoundationMediaLoader() override;
    AVFoundationMediaLoader(const AVFoundationMediaLoader&) = delete;
    AVFoundationMediaLoader& operator=(const AVFoundationMediaLoader&) = delete;

    // The bytes one read of the file region should cover for a track of this data rate (bits per
    // second, as the platform reports it) and frame rate: the data per frame taken to the nearest
    // power of two, 128 KiB to 16 MiB.
    static uint64_t ReadChunkSizeFor(double estimatedDataRate, double nominalFrameRate);
    // "quarnvideo://" and the path, percent-escaped as UTF-8.
    static pal::NSURL MakeRegionURL(const core::string& path);

    // The reader of the file region; fails when one exists or the path is empty, or when the
    // provider refuses the region.
    bool CreateRegionProvider(const core::string& path, uint64_t offset, uint64_t size);
    void DestroyRegionProvider();
    VideoDataFileProvider* GetDataProvider() const { return m_DataProvider; }
    uint64_t GetReadChunkSize() const { return m_ReadChunkSize.load(); }
    void SetReadChunkSize(uint64_t bytes) { m_ReadChunkSize.store(bytes); }

    // Resource-loader delegate messages, on the loader's resource queue.
    bool resourceLoader_shouldWaitForLoadingOfRequestedResource(pal::AVAssetResourceLoader* loader,
                                                                pal::AVAssetResourceLoadingRequest* request) override;
    void resourceLoader_didCancelLoadingRequest(pal::AVAssetResourceLoader* loader,
                                                pal::AVAssetResourceLoadingRequest* request) override;
    // The video output's pull-delegate message.
    void outputMediaDataWillChange(void* sender);
    static bool schemeSupported(const core::string& scheme);

    // Whether a track carries alpha: 32-bit ARGB or BGRA, or 'ap4h' of depth 32.
    static bool TrackHasAlpha(const pal::AVAssetTrack& track);

private:
    struct Liveness;
    // Runs `task` on the main thread (at once when there or without a main queue) unless the loader
    // is gone or terminated by then.
    void OnMain(std::function<void()> task);
    void AfterObservation(bool bothBefore);

    std::shared_ptr<Liveness> m_Liveness;
    std::shared_ptr<pal::AVURLAsset> m_Asset;
    std::shared_ptr<pal::AVPlayerItem> m_PlayerItem;
    std::shared_ptr<pal::AVMutableComposition> m_Composition;
    int32_t m_CompositionRateMultiplier = 0;
    std::shared_ptr<pal::AVPlayer> m_Player;
    std::shared_ptr<pal::AVPlayerItemVideoOutput> m_VideoOutput;
    struct DirectAudioInfo
    {
        float volume = 1.0f;
        float mute = 0.0f;
    };
    void ApplyDirectMix(uint16_t track, float volume);
    std::vector<pal::MTAudioProcessingTapRef> m_AudioTaps;
    std::vector<DirectAudioInfo> m_DirectAudioInfos;
    std::atomic<bool> m_Initialized{false};
    std::atomic<bool> m_PlayerReady{false};
    std::atomic<bool> m_PlayerItemReady{false};
    std::atomic<bool> m_AssetTracksReady{false};
    int32_t m_FailedLoadTracksAttempts = 0;
    bool m_ShouldStartPlaying = false;
    double m_TrackWidth = 0, m_TrackHeight = 0;
    int32_t m_TimeScale = 0;
    double m_Duration = 0;
    double m_FrameRate = 0;
    int64_t m_SampleCount = 0;
    bool m_SourceHasAlpha = false;
    float m_PlaybackRate = 0.0f;
    pal::CMTime m_PendingSeekTime = pal::kCMTimeInvalid;
    bool m_ChangingCompositionRateMultiplier = false;
    bool m_Looping = false;
    Callback m_SeekCompletedCallback = nullptr;
    void* m_SeekCompletedCallbackTarget = nullptr;
    std::atomic<int32_t> m_Status{0};
    ErrorCallback m_ErrorCallback = nullptr;
    void* m_ErrorCallbackTarget = nullptr;
    Callback m_ReadyCallback = nullptr;
    void* m_ReadyCallbackTarget = nullptr;
    Callback m_ReachedEndCallback = nullptr;
    void* m_ReachedEndCallbackTarget = nullptr;
    std::atomic<PlayerPriv*> m_PlayerPriv;
    bool m_HasSplitAlpha;
    VideoDataFileProvider* m_DataProvider = nullptr;
    SimpleLock m_DataProviderLock;
    std::atomic<uint64_t> m_ReadChunkSize{0};
};
