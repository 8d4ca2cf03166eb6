#pragma once
// The platform layer's video player: one video URL over the media stand-in's asset, item and
// player, shown in a view (VideoPlayerView, a player layer) or decoded by an asset reader into
// BGRA samples that become the texture of the frame due at the player's time. Loading is
// asynchronous; readiness (item ready and player holding an item), the end of playback and errors
// reach the delegate on the main queue. Main thread only. Not the engine's VideoPlayer component.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes/VideoSampling.h"
#include "platform/pal/MediaAssetReader.h"
#include "platform/pal/MediaPresentation.h"
#include "platform/pal/NotificationCenter.h"

namespace platformvideo
{
class VideoPlayerDelegate
{
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void onPlayerReady() = 0;
    virtual void onPlayerDidFinishPlayingVideo() = 0;
    // error: the error's text, or null when the failure has no error object.
    virtual void onPlayerError(const char* error) = 0;
};

// A view whose layer shows a player; destroying it lets go of the player.
class VideoPlayerView : public pal::PlayerLayerView
{
public:
    explicit VideoPlayerView(const pal::Rect& frame = pal::Rect{}) : pal::PlayerLayerView(frame) {}
    ~VideoPlayerView() override { setPlayer(nullptr); }
};

// Set by any player's route-change observer; never cleared.
bool AudioRouteChanged();

class VideoPlayer : public pal::NotificationObserver
{
public:
    static bool CanPlayToTexture(const pal::NSURL& url);
    // The video's aspect matches the screen's closely enough that filling it crops nothing visible.
    static bool CheckScalingModeAspectFill(const pal::CGSize& videoSize, const pal::CGSize& screenSize);

    VideoPlayer();
    ~VideoPlayer() override;

    VideoPlayerDelegate* delegate() const { return m_Delegate; }
    void setDelegate(VideoPlayerDelegate* delegate) { m_Delegate = delegate; }

    // False when no asset can be made for the URL; else loads "tracks" and "playable".
    bool loadVideo(const pal::NSURL& url);
    void prepareAsset(const std::shared_ptr<pal::AVURLAsset>& asset, const std::vector<std::string>& keys);
    // The key-value observations: context 1 the item's status, context 2 the player's item.
    void observeValue(int context, int64_t newValue);

    bool readyToPlay() const { return m_PlayerReady; }
    pal::CGSize videoSize() const { return m_VideoSize; }
    pal::CMTime duration() const { return m_Duration; }
    double durationSeconds() const;
    const std::shared_ptr<pal::AVPlayer>& player() const { return m_Player; }

    bool playWithPrepareBlock(const std::function<bool()>& prepare);
    bool playToView(VideoPlayerView* view);
    bool playToTexture();
    bool playVideoPlayer();
    bool isPlaying() const;
    void pause();
    void resume();
    void rewind();
    // Whole seconds (the fraction is dropped).
    void seekTo(float seconds);
    void seekToTimestamp(const pal::CMTime& time);
    // The texture of the frame due at the player's time (0 when none).
    uintptr_t curFrameTexture();
    bool setAudioVolume(float volume);

    void playerItemDidReachEnd();
    void audioRouteChanged();
    void reportError(const std::string& error, const char* category);
    void reportErrorWithString(const char* text, const char* category);

    void cleanupCVTextureCache();
    void cleanupAssetReader();
    void cleanupPlayer();
    void unloadPlayer();

    // The reader's track output (null without texture output), for inspection.
    const std::shared_ptr<pal::AVAssetReaderTrackOutput>& VideoOutput() const { return m_VideoOut; }

private:
    bool prepareReader();
    void ObserveItem();
    void StopObservingItem();
    void BecameReady();

    VideoPlayerDelegate* m_Delegate = nullptr;
    std::shared_ptr<pal::AVPlayerItem> m_PlayerItem;
    std::shared_ptr<pal::AVPlayer> m_Player;
    std::shared_ptr<pal::AVAssetReader> m_Reader;
    std::shared_ptr<pal::AVAssetReaderTrackOutput> m_VideoOut;
    pal::CMSampleBufferRef m_CMSampleBuffer;
    CMVideoSampling m_VideoSampling;
    pal::CMTime m_Duration, m_CurTime, m_CurFrameTimestamp, m_LastFrameTimestamp;
    pal::CGSize m_VideoSize;
    bool m_PlayerReady = false, m_AssetReady = false, m_ItemReady = false;
    bool m_ObservingRoute = false;
    // Cleared when the player dies: callbacks queued for the main thread find it gone.
    std::shared_ptr<VideoPlayer*> m_Self;
};
} // namespace platformvideo
