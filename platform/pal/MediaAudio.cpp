#include "platform/pal/MediaAudio.h"

namespace pal
{
void MediaStereoMixDownWeights(uint32_t channel, uint32_t channels, float& left, float& right)
{
    constexpr float kMinus3dB = 0.70710678f;
    left = right = 0.0f;
    if (channels <= 2)
    {
        left = channel == 0 || channels == 1 ? 1.0f : 0.0f;
        right = channel == 1 || channels == 1 ? 1.0f : 0.0f;
        return;
    }
    const bool hasLfe = channels >= 6;
    if (channel == 0)
        left = 1.0f;
    else if (channel == 1)
        right = 1.0f;
    else if (channel == 2)
        left = right = kMinus3dB;
    else if (hasLfe && channel == 3)
        return;
    else if (channel < channels)
    {
        const uint32_t first = hasLfe ? 4u : 3u;
        const uint32_t surrounds = channels - first;
        const uint32_t k = channel - first;
        if (channels == 7)
        {
            // 6.1: the back centre comes before the side pair.
            if (k == 0)
                left = right = kMinus3dB;
            else
                ((k - 1) % 2 == 0 ? left : right) = kMinus3dB;
        }
        else if (surrounds % 2 == 1 && k == surrounds - 1)
            left = right = kMinus3dB;
        else
            (k % 2 == 0 ? left : right) = kMinus3dB;
    }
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
