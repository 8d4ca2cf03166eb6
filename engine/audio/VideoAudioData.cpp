#include "engine/audio/VideoAudioData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sched.h>
#include "engine/audio/AudioManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "platform/audiokit/fmod.h"
#include "platform/pal/MediaAudioDownmix.h"

namespace videoaudiodata_detail
{
const uint32_t kFadeFrames = 64;
const uint32_t kMaxChannels = 16;
const uint32_t kMaxSampleRate = 384000;

// W[i] = 0.5 - 0.5 cos(i pi / 64), made once on first use.
const float* FadeWindow()
{
    static const struct Window
    {
        float w[kFadeFrames];
        Window()
        {
            for (uint32_t i = 0; i < kFadeFrames; ++i)
                w[i] = float(0.5 - 0.5 * std::cos(double(i) * M_PI / double(kFadeFrames)));
        }
    } window;
    return window.w;
}

void CheckFeed(int result, int line, const char* call)
{
    if (result != FMOD_OK)
        ReportFMODError(result, "Runtime/Audio/VideoAudioData", line, call);
}
const uint32_t kMixDownFloats = 4096;

// The later of two free-running counters.
uint32_t Later(uint32_t a, uint32_t b)
{
    return int32_t(a - b) >= 0 ? a : b;
}
// Bytes from `read` to `write`; none while a take-back has the write counter behind a read
// under way.
uint32_t Ahead(uint32_t write, uint32_t read)
{
    return int32_t(write - read) > 0 ? write - read : 0u;
}

// Frames of `in` channels into a layout of fewer, as the platform mixes every layout (the feed's
// channels in the order its count states: FL, FR, C, LFE, then the surrounds).
void MixDown(const float* in, uint32_t inChannels, float* out, uint32_t outChannels, uint32_t frames)
{
    pal::MediaMixFrames(in, inChannels, 0, out, outChannels, 0, frames);
}

FMOD_RESULT ReadAdapter(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inChannels,
                        int outChannels)
{
    return FMOD_RESULT(VideoAudioData::ReadCallback(state, in, out, length, inChannels, outChannels));
}
} // namespace videoaudiodata_detail

uint32_t VideoAudioData::CapacityFor(uint32_t channels, uint32_t sampleRate)
{
    using namespace videoaudiodata_detail;
    if (channels == 0 || channels > kMaxChannels || sampleRate == 0 || sampleRate > kMaxSampleRate)
        return 0;
    const uint64_t product = uint64_t(channels) * uint64_t(sampleRate) * 8u;
    // 1 << (index of the highest set bit of product - 1): the largest power of two below it.
    const uint64_t below = product - 1;
    if (below == 0)
        return 0;
    return uint32_t(1) << (63 - __builtin_clzll(below));
}

VideoAudioData::VideoAudioData(uint32_t channels, uint32_t sampleRate)
    : m_Channels(channels), m_RingData(nullptr), m_RingOwnsData(false), m_RingLabel(kMemAudio), m_RingCapacity(0),
      m_ReadCounter(0), m_WriteCounter(0), m_Dsp(nullptr), m_SampleRate(sampleRate), m_FramesToSkip(0),
      m_FaderChannels(uint16_t(channels)), m_FadeInPending(true),
      m_SilenceFloatsLeft(videoaudiodata_detail::kFadeFrames * channels), m_FadeInFramesDone(0)
{
    m_RingCapacity = CapacityFor(channels, sampleRate);
    if (m_RingCapacity == 0)
        return;
    m_RingData = static_cast<uint8_t*>(QUARN_MALLOC_NULL(m_RingLabel, m_RingCapacity, 16));
    if (m_RingData == nullptr)
    {
        m_RingCapacity = 0;
        return;
    }
    m_RingOwnsData = true;
}

VideoAudioData::~VideoAudioData()
{
    // The DSP's user data points here: it goes before the feed does.
    ReleaseDSPAndChannel();
    if (m_RingOwnsData && m_RingData != nullptr)
        QUARN_FREE(m_RingLabel, m_RingData);
    m_RingData = nullptr;
}

uint32_t VideoAudioData::GetReadCounter() const
{
    return __atomic_load_n(&m_ReadCounter, __ATOMIC_ACQUIRE);
}

// The consumer's loads of the write counter are sequentially consistent (a plain load on x86):
// TakeBackPast's handshake with the reading mark relies on it.
uint32_t VideoAudioData::GetWriteCounter() const
{
    return __atomic_load_n(&m_WriteCounter, __ATOMIC_SEQ_CST);
}

uint64_t VideoAudioData::GetFramesToSkip() const
{
    return __atomic_load_n(&m_FramesToSkip, __ATOMIC_ACQUIRE);
}

void VideoAudioData::SetCountersForTest(uint32_t value)
{
    __atomic_store_n(&m_ReadCounter, value, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m_WriteCounter, value, __ATOMIC_SEQ_CST);
    m_WriteAtFlush = value;
}

uint32_t VideoAudioData::WriteFrames(const float* frames, uint32_t frameCount)
{
    if (m_RingData == nullptr || frames == nullptr || frameCount == 0)
        return 0;
    const uint32_t frameBytes = m_Channels * 4u;
    const uint32_t mask = m_RingCapacity - 1;
    uint32_t write = __atomic_load_n(&m_WriteCounter, __ATOMIC_RELAXED);
    const uint32_t read = __atomic_load_n(&m_ReadCounter, __ATOMIC_ACQUIRE);
    uint32_t free = m_RingCapacity - (write - read);
    uint32_t written = 0;
    uint32_t advanced = 0;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(frames);
    while (written < frameCount)
    {
        const uint32_t position = (write + advanced) & mask;
        const uint32_t toEnd = m_RingCapacity - position;
        if (toEnd < frameBytes)
        {
            // A frame never straddles the end: the reader drops these bytes, so they are
            // passed over here too (they count as written).
            if (free < toEnd)
                break;
            std::memset(m_RingData + position, 0, toEnd);
            advanced += toEnd;
            free -= toEnd;
            continue;
        }
        uint32_t fit = std::min({toEnd / frameBytes, free / frameBytes, frameCount - written});
        if (fit == 0)
            break;
        std::memcpy(m_RingData + position, src + size_t(written) * frameBytes, size_t(fit) * frameBytes);
        written += fit;
        advanced += fit * frameBytes;
        free -= fit * frameBytes;
    }
    if (advanced > 0)
        __atomic_add_fetch(&m_WriteCounter, advanced, __ATOMIC_SEQ_CST);
    return written;
}

void VideoAudioData::FlushBuffered()
{
    const uint32_t frameBytes = m_Channels * 4u;
    if (frameBytes == 0)
        return;
    m_WriteAtFlush = GetWriteCounter();
    const uint32_t buffered = m_WriteAtFlush - GetReadCounter();
    __atomic_add_fetch(&m_FramesToSkip, uint64_t(buffered / frameBytes), __ATOMIC_SEQ_CST);
}

uint32_t VideoAudioData::TakeBackPast(uint32_t position)
{
    const uint32_t frameBytes = m_Channels * 4u;
    if (m_RingData == nullptr || frameBytes == 0)
        return 0;
    const uint32_t write = __atomic_load_n(&m_WriteCounter, __ATOMIC_RELAXED);
    // The flush's counter bounds it while its frames are still to be skipped (after that the
    // read counter is past it, and a counter that old is no longer comparable).
    uint32_t target = GetFramesToSkip() > 0 ? videoaudiodata_detail::Later(position, m_WriteAtFlush) : position;
    target = videoaudiodata_detail::Later(target, GetReadCounter());
    if (int32_t(write - target) <= 0)
        return 0;
    // Against the consumer's mark: a read that began before the store may still go by the old
    // counter; one begun after it reads no further than `target`. The store, the mark and both
    // sides' loads are all sequentially consistent, so their one total order puts this store
    // before the generation load below, or the mark before the consumer's first counter load.
    __atomic_store_n(&m_WriteCounter, target, __ATOMIC_SEQ_CST);
    const uint32_t generation = __atomic_load_n(&m_ReadGeneration, __ATOMIC_SEQ_CST);
    if (generation & 1u)
        while (__atomic_load_n(&m_ReadGeneration, __ATOMIC_SEQ_CST) == generation)
            sched_yield();
    // What that read took past `target` was heard: the counter does not fall below it.
    const uint32_t read = GetReadCounter();
    if (int32_t(read - target) > 0)
    {
        target = read;
        __atomic_store_n(&m_WriteCounter, target, __ATOMIC_SEQ_CST);
    }
    return (write - target) / frameBytes;
}

uint32_t VideoAudioData::TakeWantedFill()
{
    const uint32_t frameBytes = m_Channels * 4u;
    if (m_RingData == nullptr || frameBytes == 0)
        return 0;
    const uint32_t read = GetReadCounter();
    const uint32_t taken = (read - m_ReadAtLastLead) / frameBytes;
    m_ReadAtLastLead = read;
    // The first frame shown has no take before it to go by, but the mixer takes whole blocks
    // until the next frame is shown, two game frames later where a game frame outlasts a
    // picture (30 fps over 24 fps pictures ran the ring dry 12 ms before it): the take of two
    // blocks is assumed, and the two blocks beyond it.
    const bool first = !m_LeadStarted;
    m_LeadStarted = true;
    if (taken == 0 && !first)
        return 0;
    const uint64_t wanted = (first ? std::max<uint64_t>(taken, 2u * uint64_t(m_MixBlockFrames)) : uint64_t(taken)) +
                            2u * uint64_t(m_MixBlockFrames);
    return uint32_t(std::min<uint64_t>(wanted, m_RingCapacity / frameBytes / 2u));
}

uint32_t VideoAudioData::ReadFrames(float* dst, uint32_t maxFloats)
{
    if (m_RingData == nullptr || maxFloats == 0)
        return 0;
    const uint32_t frameBytes = m_Channels * 4u;
    const uint32_t mask = m_RingCapacity - 1;
    const uint32_t want = maxFloats * 4u;
    uint8_t* out = reinterpret_cast<uint8_t*>(dst);
    uint32_t read = __atomic_load_n(&m_ReadCounter, __ATOMIC_RELAXED);
    uint32_t write = __atomic_load_n(&m_WriteCounter, __ATOMIC_SEQ_CST);
    uint32_t position = read & mask;
    uint32_t first = std::min({m_RingCapacity - position, videoaudiodata_detail::Ahead(write, read), want});
    uint32_t firstWhole = first - first % frameBytes;
    std::memcpy(out, m_RingData + position, firstWhole);
    if (firstWhole == want)
    {
        __atomic_add_fetch(&m_ReadCounter, firstWhole, __ATOMIC_SEQ_CST);
        return firstWhole / 4u;
    }
    // The whole first piece goes: a frame split by the end of the buffer is dropped.
    __atomic_add_fetch(&m_ReadCounter, first, __ATOMIC_SEQ_CST);
    uint32_t copied = firstWhole;
    read += first;
    write = __atomic_load_n(&m_WriteCounter, __ATOMIC_SEQ_CST);
    position = read & mask;
    const uint32_t second = std::min({m_RingCapacity - position, videoaudiodata_detail::Ahead(write, read), want - copied});
    const uint32_t secondWhole = second - second % frameBytes;
    if (secondWhole >= frameBytes)
    {
        std::memcpy(out + copied, m_RingData + position, secondWhole);
        __atomic_add_fetch(&m_ReadCounter, secondWhole, __ATOMIC_SEQ_CST);
        copied += secondWhole;
    }
    else if (second > 0)
        __atomic_add_fetch(&m_ReadCounter, second, __ATOMIC_SEQ_CST);
    return copied / 4u;
}

void VideoAudioData::Discard(uint64_t frames, uint64_t* discarded)
{
    const uint32_t frameBytes = m_Channels * 4u;
    const uint32_t mask = m_RingCapacity - 1;
    uint64_t bytesLeft = frames * frameBytes;
    uint64_t done = 0;
    for (int step = 0; step < 2 && bytesLeft > 0; ++step)
    {
        const uint32_t read = __atomic_load_n(&m_ReadCounter, __ATOMIC_RELAXED);
        const uint32_t write = __atomic_load_n(&m_WriteCounter, __ATOMIC_SEQ_CST);
        const uint32_t toEnd = m_RingCapacity - (read & mask);
        const uint64_t piece =
            std::min<uint64_t>({uint64_t(toEnd), uint64_t(videoaudiodata_detail::Ahead(write, read)), bytesLeft});
        if (piece == 0)
            break;
        __atomic_add_fetch(&m_ReadCounter, uint32_t(piece), __ATOMIC_SEQ_CST);
        bytesLeft -= piece;
        done += piece;
    }
    *discarded = done / frameBytes;
}

// n = min(frames, 64), step c = 64 / n; frame k takes W at x = k c, interpolated.
void VideoAudioData::FadeIn(float* range, uint32_t frames, bool blockFilled)
{
    using namespace videoaudiodata_detail;
    const float* w = FadeWindow();
    if (frames == 0)
        return;
    if (m_FadeInFramesDone > 0 || (blockFilled && frames < kFadeFrames))
    {
        // The block ended before the fade did: the fade runs at its own pace across blocks.
        uint32_t k = 0;
        for (; k < frames && m_FadeInFramesDone < kFadeFrames; ++k, ++m_FadeInFramesDone)
            for (uint32_t ch = 0; ch < m_FaderChannels; ++ch)
                range[size_t(k) * m_FaderChannels + ch] *= w[m_FadeInFramesDone];
        if (m_FadeInFramesDone >= kFadeFrames)
        {
            m_FadeInFramesDone = 0;
            m_FadeInPending = false;
        }
        return;
    }
    const uint32_t n = std::min(frames, kFadeFrames);
    const float c = float(kFadeFrames) / float(n);
    for (uint32_t k = 0; k < n; ++k)
    {
        const float x = float(k) * c;
        const uint32_t i = uint32_t(x);
        const uint32_t j = std::min(kFadeFrames - 1, uint32_t(float(i) + c));
        const float t = x - float(i);
        const float gain = w[i] + t * (w[j] - w[i]);
        for (uint32_t ch = 0; ch < m_FaderChannels; ++ch)
            range[size_t(k) * m_FaderChannels + ch] *= gain;
    }
    m_FadeInPending = false;
}

void VideoAudioData::FadeOut(float* range, uint32_t frames)
{
    using namespace videoaudiodata_detail;
    const float* w = FadeWindow();
    const uint32_t n = std::min(frames, kFadeFrames);
    if (n > 0)
    {
        const float c = float(kFadeFrames) / float(n);
        float* last = range + size_t(frames - n) * m_FaderChannels;
        for (uint32_t k = 0; k < n; ++k)
        {
            const float x = float(k) * c;
            const uint32_t i = uint32_t(x);
            const uint32_t j = std::min(kFadeFrames - 1, uint32_t(float(i) + c));
            const float t = x - float(i);
            const float gain = w[63 - i] + t * (w[63 - j] - w[63 - i]);
            for (uint32_t ch = 0; ch < m_FaderChannels; ++ch)
                last[size_t(k) * m_FaderChannels + ch] *= gain;
        }
    }
    m_FadeInPending = true;
    m_FadeInFramesDone = 0;
    m_SilenceFloatsLeft = kFadeFrames * m_FaderChannels;
}

void VideoAudioData::FillOutput(float* buffer, uint32_t floatCount)
{
    using namespace videoaudiodata_detail;
    if (buffer == nullptr || floatCount == 0)
        return;
    // Marked odd while reading, before the write counter is read (both sequentially consistent,
    // which orders the mark before that load): see TakeBackPast.
    __atomic_add_fetch(&m_ReadGeneration, 1u, __ATOMIC_SEQ_CST);
    FillOutputMarked(buffer, floatCount);
    __atomic_add_fetch(&m_ReadGeneration, 1u, __ATOMIC_SEQ_CST);
}

void VideoAudioData::FillOutputMarked(float* buffer, uint32_t floatCount)
{
    using namespace videoaudiodata_detail;
    if (m_RingData == nullptr || Ahead(GetWriteCounter(), GetReadCounter()) == 0)
    {
        std::fill(buffer, buffer + floatCount, 0.0f);
        return;
    }
    const uint32_t F = kFadeFrames * m_Channels;
    float* view = buffer;
    uint32_t left = floatCount;
    const uint64_t skip = GetFramesToSkip();
    if (skip > 0)
    {
        // Every step is limited by the room left in the block.
        const uint64_t limit = std::min<uint64_t>({uint64_t(F), skip * m_Channels, uint64_t(left)});
        const uint32_t d = ReadFrames(view, uint32_t(limit));
        FadeOut(view, d / m_Channels);
        view += d;
        left -= d;
        uint64_t discarded = 0;
        Discard(skip - d / m_Channels, &discarded);
        __atomic_sub_fetch(&m_FramesToSkip, uint64_t(d / m_Channels) + discarded, __ATOMIC_SEQ_CST);
    }
    else if (m_FadeInPending && m_SilenceFloatsLeft > 0)
    {
        const uint32_t z = std::min(m_SilenceFloatsLeft, left);
        std::fill(view, view + z, 0.0f);
        view += z;
        left -= z;
        m_SilenceFloatsLeft -= z;
    }
    uint32_t d = 0;
    if (left > 0)
    {
        d = ReadFrames(view, left);
        if (d > 0 && m_FadeInPending)
        {
            m_SilenceFloatsLeft = 0;
            FadeIn(view, d / m_Channels, d == left);
        }
    }
    const uint32_t frameBytes = m_Channels * 4u;
    const bool noWholeFrame = Ahead(GetWriteCounter(), GetReadCounter()) < frameBytes;
    if ((noWholeFrame || d < left) && d > 0)
        FadeOut(view + (d - std::min(F, d)), std::min(F, d) / m_Channels);
    if (d < left)
        std::fill(view + d, view + left, 0.0f);
}

int VideoAudioData::ReadCallback(FMOD_DSP_STATE* state, float*, float* outBuffer, unsigned int length, int,
                                 int outChannels)
{
    if (state == nullptr || state->instance == nullptr || outBuffer == nullptr || outChannels <= 0)
        return FMOD_OK;
    void* userData = nullptr;
    reinterpret_cast<FMOD::DSP*>(state->instance)->getUserData(&userData);
    const size_t floats = size_t(length) * size_t(outChannels);
    VideoAudioData* data = static_cast<VideoAudioData*>(userData);
    const uint32_t feedChannels = data != nullptr ? data->m_Channels : 0;
    if (feedChannels == 0)
    {
        std::fill(outBuffer, outBuffer + floats, 0.0f);
        return FMOD_OK;
    }
    if (uint32_t(outChannels) != feedChannels)
    {
        // A host that reads other channels than the feed has: the frames are read in pieces
        // and mixed into its layout (a ring read at the wrong width would fill while nothing is
        // heard, or drain too fast).
        float piece[videoaudiodata_detail::kMixDownFloats];
        const uint32_t pieceFrames = videoaudiodata_detail::kMixDownFloats / feedChannels;
        for (size_t done = 0; done < length;)
        {
            const uint32_t n = uint32_t(std::min<size_t>(pieceFrames, length - done));
            data->FillOutput(piece, n * feedChannels);
            videoaudiodata_detail::MixDown(piece, feedChannels, outBuffer + done * size_t(outChannels),
                                           uint32_t(outChannels), n);
            done += n;
        }
        return FMOD_OK;
    }
    data->FillOutput(outBuffer, length * feedChannels);
    return FMOD_OK;
}

bool VideoAudioData::CreateDSPAndChannel()
{
    using videoaudiodata_detail::CheckFeed;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return false;
    FMOD::System* system = manager->GetFMODSystem();
    FMOD_DSP_DESCRIPTION dspDesc;
    std::memset(&dspDesc, 0, sizeof(dspDesc));
    std::strcpy(dspDesc.name, "Video Audio");
    dspDesc.channels = int(m_Channels);
    dspDesc.read = videoaudiodata_detail::ReadAdapter;
    dspDesc.userdata = this;
    FMOD::DSP* customdsp = nullptr;
    FMOD_RESULT result = system->createDSP(&dspDesc, &customdsp);
    if (result != FMOD_OK || customdsp == nullptr)
    {
        CheckFeed(result, __LINE__, "system->createDSP(&dspDesc, &customdsp)");
        return false;
    }
    FMOD::Channel* customchannel = nullptr;
    result = system->playDSP(FMOD_CHANNEL_FREE, customdsp, true, &customchannel);
    if (result != FMOD_OK || customchannel == nullptr)
    {
        CheckFeed(result, __LINE__, "system->playDSP(FMOD_CHANNEL_FREE, customdsp, true, &customchannel)");
        customdsp->release();
        return false;
    }
    CheckFeed(customchannel->setMode(0x52), __LINE__, "customchannel->setMode(mode)");
    CheckFeed(customchannel->setFrequency(float(m_SampleRate)), __LINE__, "customchannel->setFrequency(m_SampleRate)");
    m_Dsp = customdsp;
    unsigned int blockLength = 0;
    int outputRate = 0;
    if (system->getDSPBufferSize(&blockLength, nullptr) == FMOD_OK &&
        system->getSoftwareFormat(&outputRate, nullptr, nullptr, nullptr, nullptr, nullptr) == FMOD_OK && outputRate > 0)
        m_MixBlockFrames = uint32_t((uint64_t(blockLength) * m_SampleRate + uint64_t(outputRate) - 1) / uint64_t(outputRate));
    SoundChannel channel = SoundChannel::Create(SoundHandle(), true);
    SoundChannelInstance* instance = channel.GetInstance();
    if (instance == nullptr)
    {
        // No channel record: the feed is not made (callers then read no channel).
        customchannel->stop();
        customdsp->release();
        m_Dsp = nullptr;
        return false;
    }
    instance->SetFMODChannel(customchannel);
    m_Channel = channel;
    instance->SetPaused(false);
    return true;
}

void VideoAudioData::ReleaseDSPAndChannel()
{
    if (m_Channel.IsValid())
    {
        SoundChannelInstance* instance = m_Channel.GetInstance();
        m_Channel.Detach();
        instance->Stop();
    }
    m_Channel.Release();
    if (m_Dsp != nullptr)
    {
        videoaudiodata_detail::CheckFeed(m_Dsp->release(), __LINE__, "m_Dsp->release()");
        m_Dsp = nullptr;
    }
}
