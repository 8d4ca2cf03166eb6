#pragma once
// The media stand-in's player item, player and video output over FFmpeg. An item decodes its
// asset's first video track on a decode thread of its own (libavcodec, frames converted to
// BGRA pixel buffers by libswscale), a few frames ahead of the player's time. The player's time
// runs on the pal clock at its rate, so tests step it; the video output hands out the frame due
// at an item time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pal/MediaAsset.h"
#include "platform/pal/MediaAudio.h"

namespace pal
{
class Clock;

// A decoded picture: 32-bit BGRA rows (bytesPerRow may exceed width x 4). Its storage comes from the item's pool and goes back
// there when the last reference is dropped.
struct CVPixelBuffer
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerRow = 0;
    double presentationSeconds = 0;
    uint8_t* baseAddress() const { return m_Storage.get(); }
    size_t dataSize() const { return size_t(bytesPerRow) * size_t(height); }
    std::shared_ptr<uint8_t> m_Storage;
};
typedef std::shared_ptr<CVPixelBuffer> CVPixelBufferRef;
constexpr uint32_t kCVPixelFormatType_32BGRA = 0x42475241; // 'BGRA'

enum AVPlayerItemStatus
{
    AVPlayerItemStatusUnknown = 0,
    AVPlayerItemStatusReadyToPlay = 1,
    AVPlayerItemStatusFailed = 2,
};

class AVPlayerItemVideoOutput;
class AVPlayer;

// A composition holding one asset's whole time range, whose range can be rescaled: played
// through an item, its time maps linearly onto the asset's.
class AVMutableComposition
{
public:
    static std::shared_ptr<AVMutableComposition> composition();
    // Only the whole range at time zero is kept (what the loader inserts).
    bool insertTimeRange_ofAsset_atTime(const CMTimeRange& range, std::shared_ptr<AVURLAsset> asset, const CMTime& at);
    void scaleTimeRange_toDuration(const CMTimeRange& range, const CMTime& duration);
    CMTime duration() const;
    // Asset seconds per composition second.
    double AssetSecondsPerSecond() const;
    const std::shared_ptr<AVURLAsset>& Asset() const { return m_Asset; }

private:
    mutable std::mutex m_Mutex;
    std::shared_ptr<AVURLAsset> m_Asset;
    CMTime m_Inserted = kCMTimeZero;
    CMTime m_Duration = kCMTimeZero;
};

extern const char* const AVAudioTimePitchAlgorithmVarispeed;
extern const char* const AVAudioTimePitchAlgorithmTimeDomain;

struct AVPlayerItemTrack
{
    std::shared_ptr<AVAssetTrack> assetTrack;
    bool enabled = true;
    void setEnabled(bool value) { enabled = value; }
};

class AVPlayerItem : public std::enable_shared_from_this<AVPlayerItem>
{
public:
    // Opens the asset's container and its first video track's decoder on the default background
    // queue; the status changes once, and the status observer (any thread) is told, or told at
    // once when it is set after the change.
    static std::shared_ptr<AVPlayerItem> initWithAsset(std::shared_ptr<AVURLAsset> asset);
    // Over a composition: item time is composition time.
    static std::shared_ptr<AVPlayerItem> initWithComposition(std::shared_ptr<AVMutableComposition> composition);
    // The asset's tracks, each enabled (known once the asset's tracks are loaded).
    std::vector<AVPlayerItemTrack>& tracks() { return m_Tracks; }
    void setAudioTimePitchAlgorithm(const std::string& algorithm);
    void setAudioMix(std::shared_ptr<AVMutableAudioMix> mix);
    std::shared_ptr<AVMutableAudioMix> audioMix() const;
    std::string audioTimePitchAlgorithm() const;
    ~AVPlayerItem();
    AVPlayerItemStatus status() const { return AVPlayerItemStatus(m_Status.load()); }
    std::string error() const;
    const std::shared_ptr<AVURLAsset>& asset() const { return m_Asset; }
    // The container's duration once ready (invalid before).
    CMTime duration() const;
    void SetStatusObserver(std::function<void(AVPlayerItemStatus)> observer);
    void addOutput(std::shared_ptr<AVPlayerItemVideoOutput> output);
    void removeOutput(const std::shared_ptr<AVPlayerItemVideoOutput>& output);
    // Stepping by video frames (of the first video track's nominal rate): possible once the item
    // is ready with a video track; a step pauses the item's player and moves its time to the
    // start of the frame `count` frames from the one showing, kept within the clip.
    bool canStepForward() const;
    bool canStepBackward() const;
    void stepByCount(int64_t count);
    // The playback-stalled notification: told (on the default background queue) when a read of
    // the clip's bytes fails where the content goes on; the item then waits, empty, until the
    // next seek reads again.
    void SetPlaybackStalledObserver(std::function<void()> observer);
    bool isPlaybackBufferEmpty() const;
    // The audio thread's call: adds the audible tracks of `frames` output frames at `speed` asset
    // seconds per second (each track's tap run first, then its mix volume).
    void RenderAudio(float* out, long frames, int channels, double rate, double speed);

    struct Decoder;
    struct AudioDecoder;

private:
    friend class AVPlayer;
    friend class AVPlayerItemVideoOutput;
    AVPlayerItem() = default;
    void Open();
    void SetStatus(AVPlayerItemStatus status, const std::string& error);

    std::shared_ptr<AVURLAsset> m_Asset;
    std::atomic<int> m_Status{AVPlayerItemStatusUnknown};
    mutable std::mutex m_Mutex;
    std::string m_Error;
    CMTime m_Duration = kCMTimeInvalid;
    std::function<void(AVPlayerItemStatus)> m_Observer;
    std::unique_ptr<Decoder> m_Decoder;
    std::vector<std::shared_ptr<AVPlayerItemVideoOutput>> m_Outputs;
    std::shared_ptr<AVMutableComposition> m_Composition;
    std::vector<AVPlayerItemTrack> m_Tracks;
    std::string m_PitchAlgorithm;
    std::shared_ptr<AVMutableAudioMix> m_AudioMix;
    // The player whose current item this is (steps move its time).
    std::weak_ptr<AVPlayer> m_Player;
    // The stalled observer, shared with the decode thread's stall callback: that thread reaches
    // the observer without holding the item, so it never ends up destroying the item (and with
    // it its own thread) when the last other reference goes meanwhile.
    struct StallNotice;
    std::shared_ptr<StallNotice> m_StallNotice;
    // Audio decoders, one per audio track, made on the audio thread's first call.
    std::mutex m_AudioMutex;
    bool m_AudioOpened = false;
    std::vector<std::unique_ptr<AudioDecoder>> m_AudioDecoders;
    std::vector<std::shared_ptr<AVAssetTrack>> m_DescribedAudioTracks;
    double m_LastSeekAssetSeconds = 0.0;
    void SeekAudio(double assetSeconds);

public:
    // Asset seconds per item second (1 without a composition).
    double AssetSecondsPerSecond() const;
};

// Test seams of the decode thread's lifetime: `stalled` runs on an item's decode thread inside
// its stall callback, before the notification is posted; `closing` runs on the thread that
// destroys an item, before the item's decode thread is joined. Empty functions: none.
struct MediaPlayerTestHooks
{
    std::function<void()> stalled;
    std::function<void()> closing;
};
void SetMediaPlayerTestHooks(MediaPlayerTestHooks hooks);

class AVPlayer : public std::enable_shared_from_this<AVPlayer>
{
public:
    static std::shared_ptr<AVPlayer> initWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
    // The clock of every player made afterwards (null: the monotonic clock).
    static void SetClockForTesting(Clock* clock);

    const std::shared_ptr<AVPlayerItem>& currentItem() const { return m_Item; }
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
    float rate() const;
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    CMTime currentTime() const;
    // The item's frames from `time` on (the nearest earlier key frame is decoded from).
    void seekToTime(const CMTime& time);
    // The same, with tolerances (kept for inspection: the stand-in seeks exactly); the handler
    // runs on the default background queue, told false when a later seek superseded this one.
    void seekToTime_toleranceBefore_toleranceAfter_completionHandler(const CMTime& time, const CMTime& before,
                                                                     const CMTime& after,
                                                                     std::function<void(bool finished)> handler);
    CMTime LastSeekToleranceBefore() const;
    CMTime LastSeekToleranceAfter() const;
    int SeekCount() const;
    // 0 advance (not offered), 1 pause, 2 none: what the player does when the item ends.
    void setActionAtItemEnd(int action);
    int actionAtItemEnd() const;
    // Told (on the default background queue) when the current item plays to its end; the player
    // notices the end when its time is asked for.
    void SetPlayedToEndObserver(std::function<void()> observer);
    // The audio thread's call (MediaAudioOutput.h): the current item's tracks while playing
    // forwards.
    void RenderAudio(float* out, long frames, int channels, double rate);

private:
    AVPlayer() = default;
    double NowSeconds() const;

    Clock* m_Clock = nullptr;
    std::shared_ptr<AVPlayerItem> m_Item;
    mutable std::mutex m_Mutex;
    float m_Rate = 0.0f;
    double m_BaseTime = 0.0;  // item seconds at m_BaseClock
    double m_BaseClock = 0.0; // clock seconds when the rate or time last changed
    int m_ActionAtItemEnd = 1;
    bool m_EndReported = false;
    std::function<void()> m_PlayedToEnd;
    std::shared_ptr<std::atomic<int>> m_SeekGeneration = std::make_shared<std::atomic<int>>(0);
    CMTime m_LastBefore = kCMTimeInvalid, m_LastAfter = kCMTimeInvalid;
    int m_SeekCount = 0;
};

class AVPlayerItemVideoOutput
{
public:
    // Pixel buffers of 32-bit BGRA only.
    static std::shared_ptr<AVPlayerItemVideoOutput> initWithPixelBufferAttributes(uint32_t pixelFormat);
    // The frame due at `itemTime` when it differs from the one handed out last (null otherwise, or
    // before the item is ready); waits for the decode thread to reach the time.
    CVPixelBufferRef copyPixelBufferForItemTime_itemTimeForDisplay(const CMTime& itemTime, CMTime* displayTime);
    bool hasNewPixelBufferForItemTime(const CMTime& itemTime);

private:
    friend class AVPlayerItem;
    AVPlayerItemVideoOutput() = default;
    std::mutex m_Mutex;
    std::weak_ptr<AVPlayerItem> m_Item;
    CVPixelBufferRef m_Last;
};
} // namespace pal
