#pragma once
// The media stand-in's URL asset and its tracks over FFmpeg. Containers are read only by the
// whitelisted demuxers ("mov,mp4,m4a,3gp,3g2,mj2,mpeg,dv") and only through an I/O context of
// ours: local files (file URLs), and URLs of other schemes through the asset's resource loader
// and its delegate (loading requests answered on the delegate's queue). FFmpeg opens nothing
// itself (no protocols, no nested URLs or references). Keys load asynchronously on the shared
// default-priority background queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pal/MediaResourceLoading.h"

namespace pal
{
struct CMTime
{
    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0; // 1: valid
    int64_t epoch = 0;
};
constexpr uint32_t kCMTimeFlags_Valid = 1;
CMTime CMTimeMake(int64_t value, int32_t timescale);
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale);
double CMTimeGetSeconds(const CMTime& time); // NaN for an invalid time
CMTime CMTimeMultiply(const CMTime& time, int32_t multiplier);
inline bool CMTIME_IS_VALID(const CMTime& t)
{
    return (t.flags & kCMTimeFlags_Valid) != 0;
}
extern const CMTime kCMTimeZero;
extern const CMTime kCMTimeInvalid;
struct CMTimeRange
{
    CMTime start;
    CMTime duration;
};
CMTimeRange CMTimeRangeMake(const CMTime& start, const CMTime& duration);

struct CGSize
{
    double width = 0;
    double height = 0;
};

extern const char* const AVMediaTypeVideo; // "vide"
extern const char* const AVMediaTypeAudio; // "soun"

// Key load status: 0 unknown, 1 loading, 2 loaded, 3 failed, 4 cancelled.
enum AVKeyValueStatus
{
    AVKeyValueStatusUnknown = 0,
    AVKeyValueStatusLoading = 1,
    AVKeyValueStatusLoaded = 2,
    AVKeyValueStatusFailed = 3,
    AVKeyValueStatusCancelled = 4,
};

struct MediaContainer;

class AVAssetTrack
{
public:
    std::string mediaType() const { return m_MediaType; }
    int32_t trackID() const { return m_TrackID; }
    CGSize naturalSize() const { return m_NaturalSize; }
    int32_t naturalTimeScale() const { return m_TimeScale; }
    CMTimeRange timeRange() const { return m_TimeRange; }
    float nominalFrameRate() const { return m_FrameRate; }
    float estimatedDataRate() const { return m_DataRate; }
    // The codec's four-character name and the pixel depth in bits (32 with alpha, else 24).
    uint32_t mediaSubType() const { return m_SubType; }
    int32_t depth() const { return m_Depth; }
    int32_t channelCount() const { return m_Channels; }
    double sampleRate() const { return m_SampleRate; }
    // The samples (frames) the container's sample table holds for the track; 0 when it does not
    // count them.
    int64_t sampleCount() const { return m_SampleCount; }
    // The stream's language ("eng"); empty when none is stored.
    std::string languageCode() const { return m_Language; }
    // Degrees clockwise the picture is turned for display (0, 90, 180 or 270), from the track's
    // display matrix (how a phone stores portrait video); naturalSize is the stored picture's.
    int32_t preferredRotation() const { return m_Rotation; }

private:
    friend struct MediaContainer;
    std::string m_MediaType;
    int32_t m_TrackID = 0;
    int32_t m_StreamIndex = -1;
    CGSize m_NaturalSize;
    int32_t m_TimeScale = 0;
    CMTimeRange m_TimeRange;
    float m_FrameRate = 0;
    float m_DataRate = 0;
    uint32_t m_SubType = 0;
    int32_t m_Depth = 24;
    int32_t m_Rotation = 0;
    int32_t m_Channels = 0;
    double m_SampleRate = 0;
    int64_t m_SampleCount = 0;
    std::string m_Language;

public:
    int32_t StreamIndex() const { return m_StreamIndex; }
};

extern const char* const AVURLAssetPreferPreciseDurationAndTimingKey;

class AVURLAsset : public std::enable_shared_from_this<AVURLAsset>
{
public:
    // Null for a URL without a scheme.
    static std::shared_ptr<AVURLAsset> initWithURL_options(const NSURL& url, bool preferPreciseDurationAndTiming);
    ~AVURLAsset();

    const NSURL& URL() const { return m_URL; }
    AVAssetResourceLoader& resourceLoader() { return m_ResourceLoader; }
    // Loads the keys ("tracks", "playable", "duration") on a media load worker (MediaLoadAsync);
    // the handler runs there once all are loaded or failed. A second call loads nothing new and calls back again.
    void loadValuesAsynchronouslyForKeys_completionHandler(const std::vector<std::string>& keys,
                                                           std::function<void()> handler);
    AVKeyValueStatus statusOfValueForKey_error(const std::string& key, std::string* error = nullptr) const;
    bool isPlayable() const;
    CMTime duration() const;
    std::vector<std::shared_ptr<AVAssetTrack>> tracksWithMediaType(const char* mediaType) const;
    std::vector<std::shared_ptr<AVAssetTrack>> tracks() const;

    // The URL error code of a failed load (kUrlErrorTimedOut when a remote server kept the load
    // past the time-out, kUrlErrorDataLengthExceedsMaximum for a body past the limit); 0 when
    // the load did not fail or the failure has no code.
    int32_t loadErrorCode() const;

    // For the player: a new reader of the asset's bytes (each demuxes on its own), null when the
    // asset cannot be read (with the URL error code when there is one).
    std::unique_ptr<MediaContainer> OpenContainer(std::string* error, int32_t* errorCode = nullptr) const;

    // True unless the URL is a local file's: its loads may wait on a server or a loader.
    bool IsRemote() const;

private:
    AVURLAsset() = default;
    void LoadNow();

    NSURL m_URL;
    AVAssetResourceLoader m_ResourceLoader;
    mutable std::mutex m_Mutex;
    // Held through a load: loads of one asset run in parallel workers now, and the second waits
    // for the first's result instead of reading the asset again.
    std::mutex m_LoadMutex;
    bool m_Loaded = false;
    bool m_Failed = false;
    std::string m_Error;
    int32_t m_ErrorCode = 0;
    bool m_Playable = false;
    CMTime m_Duration = kCMTimeInvalid;
    std::vector<std::shared_ptr<AVAssetTrack>> m_Tracks;
};

// The container of one asset, open for reading packets: FFmpeg's format context over our I/O.
struct MediaContainer
{
    ~MediaContainer();
    struct State;
    State* state = nullptr;
    // Fills the tracks from the streams (video and audio only).
    void DescribeTracks(std::vector<std::shared_ptr<AVAssetTrack>>& tracks, CMTime& duration) const;
    // The FFmpeg format context (AVFormatContext*), for the decoders.
    void* FormatContext() const;
    // After a failed read (a stall): the next read tries the source again.
    void ClearReadError();
};

// Bytes asked of a resource loader's delegate or an http server per request (1 MiB; a test
// makes it small so that a short clip is read throughout its playback). 0 restores the default.
void SetMediaReadWindowForTesting(size_t bytes);

// Seconds a remote clip's request may take (the platform's request timeout, 60 s), plus one for
// each 64 KiB it has received, before it fails with kUrlErrorTimedOut; a test makes it short. 0
// or less restores the default.
void SetMediaLoadTimeoutForTesting(double seconds);

// The largest whole body kept from a server that answers a byte range with all of the clip
// (256 MiB); past it the request fails with kUrlErrorDataLengthExceedsMaximum. 0 restores it.
void SetMediaBodyLimitForTesting(uint64_t bytes);

// The whitelisted demuxers' names.
extern const char* const kMediaDemuxerWhitelist;
} // namespace pal
