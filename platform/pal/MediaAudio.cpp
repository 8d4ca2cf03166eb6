#include "platform/pal/MediaAudio.h"

#include "platform/pal/MediaAudioDownmix.h"

namespace pal
{
void MediaStereoMixDownWeights(uint32_t channel, uint32_t channels, uint64_t layout, float& left, float& right)
{
    left = right = 0.0f;
    if (channel >= channels || channels > 64)
        return;
    const uint64_t from = MediaEffectiveSpeakerLayout(layout, channels);
    if (from == 0)
    {
        // A count with no layout of its own: its first two channels are the pair.
        left = channel == 0 ? 1.0f : 0.0f;
        right = channel == 1 ? 1.0f : 0.0f;
        return;
    }
    float matrix[2 * 64];
    MediaDownmixMatrix(from, kLayoutStereo, matrix);
    left = matrix[channel];
    right = matrix[channels + channel];
}

struct MTAudioProcessingTap
{
    MTAudioProcessingTapCallbacks callbacks;
    void* storage = nullptr;
    bool prepared = false;
    AudioStreamBasicDescription format;
    long maxFrames = 0;
    // Set for the duration of one process call.
    const MTAudioSource* source = nullptr;
    ~MTAudioProcessingTap()
    {
        if (prepared && callbacks.unprepare != nullptr)
            callbacks.unprepare(this);
        if (callbacks.finalize != nullptr)
            callbacks.finalize(this);
    }
};

int MTAudioProcessingTapCreate(const MTAudioProcessingTapCallbacks* callbacks, uint32_t, MTAudioProcessingTapRef* tapOut)
{
    if (callbacks == nullptr || tapOut == nullptr || callbacks->version != 0 || callbacks->process == nullptr)
        return -50; // a parameter error
    MTAudioProcessingTapRef tap = std::make_shared<MTAudioProcessingTap>();
    tap->callbacks = *callbacks;
    if (callbacks->init != nullptr)
        callbacks->init(tap.get(), callbacks->clientInfo, &tap->storage);
    *tapOut = std::move(tap);
    return 0;
}

void* MTAudioProcessingTapGetStorage(MTAudioProcessingTap* tap)
{
    return tap != nullptr ? tap->storage : nullptr;
}

int MTAudioProcessingTapGetSourceAudio(MTAudioProcessingTap* tap, long numberFrames, AudioBufferList* bufferList,
                                       uint32_t* flagsOut, CMTimeRange* timeRangeOut, long* numberFramesOut)
{
    if (flagsOut != nullptr)
        *flagsOut = 0;
    if (tap == nullptr || tap->source == nullptr || bufferList == nullptr)
        return -50;
    CMTimeRange range = CMTimeRangeMake(kCMTimeInvalid, kCMTimeInvalid);
    long got = 0;
    const int status = (*tap->source)(numberFrames, bufferList, &range, &got);
    if (timeRangeOut != nullptr)
        *timeRangeOut = range;
    if (numberFramesOut != nullptr)
        *numberFramesOut = got;
    return status;
}

void MTAudioProcessingTapRun(const MTAudioProcessingTapRef& tap, const AudioStreamBasicDescription& format,
                             long maxFrames, long frames, AudioBufferList* buffers, long* framesOut,
                             MTAudioSource source)
{
    if (tap == nullptr)
        return;
    if (!tap->prepared || tap->format.mChannelsPerFrame != format.mChannelsPerFrame ||
        tap->format.mSampleRate != format.mSampleRate || tap->maxFrames != maxFrames)
    {
        if (tap->prepared && tap->callbacks.unprepare != nullptr)
            tap->callbacks.unprepare(tap.get());
        tap->format = format;
        tap->maxFrames = maxFrames;
        if (tap->callbacks.prepare != nullptr)
            tap->callbacks.prepare(tap.get(), maxFrames, &format);
        tap->prepared = true;
    }
    tap->source = &source;
    uint32_t flagsOut = 0;
    tap->callbacks.process(tap.get(), frames, 0, buffers, framesOut, &flagsOut);
    tap->source = nullptr;
}

std::shared_ptr<AVMutableAudioMixInputParameters> AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
    std::shared_ptr<AVAssetTrack> track)
{
    std::shared_ptr<AVMutableAudioMixInputParameters> parameters = std::make_shared<AVMutableAudioMixInputParameters>();
    parameters->m_Track = std::move(track);
    return parameters;
}
} // namespace pal
