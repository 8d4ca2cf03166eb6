#pragma once
// The media stand-in's audio mix and processing taps: a player item's audio mix names input
// parameters per audio track (a volume from a time on, a tap); a tap carries its client's
// callbacks (init, prepare, process, finalize) and storage, and is run by whoever renders the
// track's audio, which hands it the track's source audio (planar 32-bit float buffers).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pal/MediaAsset.h"

namespace pal
{
struct AudioBuffer
{
    uint32_t mNumberChannels = 1;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};
struct AudioBufferList
{
    static constexpr uint32_t kMaxBuffers = 16;
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kMaxBuffers];
};
struct AudioStreamBasicDescription
{
    double mSampleRate = 0;
    uint32_t mChannelsPerFrame = 0;
    // The stated speaker mask of the channels (MediaAudioDownmix.h's bits), 0 when none is.
    uint64_t mChannelLayoutMask = 0;
};

// The weight of channel `channel` of a track of `channels` on the left and on the right of a
// stereo mix-down (MediaAudioDownmix.h's mix): `layout` is the track's stated speaker mask, its
// channels in the mask's bit order; 0, or a mask that does not match the count, reads the
// count's own layout (Vorbis's orders).
void MediaStereoMixDownWeights(uint32_t channel, uint32_t channels, uint64_t layout, float& left, float& right);

struct MTAudioProcessingTap;
typedef std::shared_ptr<MTAudioProcessingTap> MTAudioProcessingTapRef;
struct MTAudioProcessingTapCallbacks
{
    int version = 0;
    void* clientInfo = nullptr;
    void (*init)(MTAudioProcessingTap* tap, void* clientInfo, void** tapStorageOut) = nullptr;
    void (*finalize)(MTAudioProcessingTap* tap) = nullptr;
    void (*prepare)(MTAudioProcessingTap* tap, long maxFrames, const AudioStreamBasicDescription* format) = nullptr;
    void (*unprepare)(MTAudioProcessingTap* tap) = nullptr;
    void (*process)(MTAudioProcessingTap* tap, long numberFrames, uint32_t flags, AudioBufferList* bufferList,
                    long* numberFramesOut, uint32_t* flagsOut) = nullptr;
};
constexpr uint32_t kMTAudioProcessingTapCreationFlag_PreEffects = 1;
// 0 on success; the tap's init runs here, its finalize when the last reference goes.
int MTAudioProcessingTapCreate(const MTAudioProcessingTapCallbacks* callbacks, uint32_t flags,
                               MTAudioProcessingTapRef* tapOut);
void* MTAudioProcessingTapGetStorage(MTAudioProcessingTap* tap);
// Inside process: the track's source audio for this call and its time range.
int MTAudioProcessingTapGetSourceAudio(MTAudioProcessingTap* tap, long numberFrames, AudioBufferList* bufferList,
                                       uint32_t* flagsOut, CMTimeRange* timeRangeOut, long* numberFramesOut);

// The renderer's side: the source of one process call (fills the buffers, their time range and
// frame count; non-zero fails the fetch).
typedef std::function<int(long frames, AudioBufferList* buffers, CMTimeRange* range, long* framesOut)> MTAudioSource;
// Prepares the tap on its first run (and again when the format changes), then runs process once.
void MTAudioProcessingTapRun(const MTAudioProcessingTapRef& tap, const AudioStreamBasicDescription& format,
                             long maxFrames, long frames, AudioBufferList* buffers, long* framesOut,
                             MTAudioSource source);

class AVMutableAudioMixInputParameters
{
public:
    static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParametersWithTrack(
        std::shared_ptr<AVAssetTrack> track);
    const std::shared_ptr<AVAssetTrack>& track() const { return m_Track; }
    void setAudioTapProcessor(MTAudioProcessingTapRef tap) { m_Tap = std::move(tap); }
    const MTAudioProcessingTapRef& audioTapProcessor() const { return m_Tap; }
    // The stand-in keeps one volume (from the given time on; the time is recorded), 0 to 1 as
    // the platform's is: a NaN is silence (it reached the device as it was, as did a gain past 1).
    void setVolume_atTime(float volume, const CMTime& time)
    {
        m_Volume = !(volume > 0.0f) ? 0.0f : (volume < 1.0f ? volume : 1.0f);
        m_VolumeTime = time;
    }
    float volume() const { return m_Volume; }
    bool HasVolume() const { return CMTIME_IS_VALID(m_VolumeTime); }

private:
    std::shared_ptr<AVAssetTrack> m_Track;
    MTAudioProcessingTapRef m_Tap;
    float m_Volume = 1.0f;
    CMTime m_VolumeTime = kCMTimeInvalid;
};

class AVMutableAudioMix
{
public:
    static std::shared_ptr<AVMutableAudioMix> audioMix() { return std::make_shared<AVMutableAudioMix>(); }
    void setInputParameters(std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters)
    {
        m_Parameters = std::move(parameters);
    }
    const std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>>& inputParameters() const
    {
        return m_Parameters;
    }

private:
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> m_Parameters;
};
} // namespace pal
