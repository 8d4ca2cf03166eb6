#pragma once
#include <atomic>
// One audio track of a playing video on its way into an audio source: the video side writes
// interleaved float frames into a ring, the source plays a "Video Audio" unit on a channel of
// its own that reads the ring from the kit's mixer thread. Producer and consumer meet only in
// the two free-running byte counters and the frames-to-skip count; neither waits for the other.
// Underruns fade out into silence; new data fades in after 64 frames of silence.
#include <cstdint>
#include "engine/audio/SoundChannel.h"
#include "engine/core/memory/MemoryLabels.h"

namespace FMOD
{
class DSP;
}
struct FMOD_DSP_STATE;

class VideoAudioData
{
public:
    // The capacity is the largest power of two below channels x sampleRate x 8 bytes; channel
    // counts outside 1-16 or rates outside 1-384000 give no ring (capacity 0, IsUsable false).
    VideoAudioData(uint32_t channels, uint32_t sampleRate);
    virtual ~VideoAudioData();
    VideoAudioData(const VideoAudioData&) = delete;
    VideoAudioData& operator=(const VideoAudioData&) = delete;

    static uint32_t CapacityFor(uint32_t channels, uint32_t sampleRate);
    bool IsUsable() const { return m_RingData != nullptr; }

    // ---- producer side (the video decoder's thread)
    // Writes at most the free room in whole frames; answers the frames written.
    uint32_t WriteFrames(const float* frames, uint32_t frameCount);
    // Drops what is buffered: the consumer skips it at its next read.
    void FlushBuffered();
    // Takes back the frames written past `position` (a write counter this side had) that the
    // consumer has not read, and answers how many: sound queued ahead that is no longer to be
    // heard. Never below a flush's counter (those frames are skipped already). The consumer
    // never waits; this waits out a read under way, whose frames stay heard.
    uint32_t TakeBackPast(uint32_t position);
    // The frames the ring should hold after a video frame's sound went in, for the mixer not to
    // run dry before the next goes in: what it took since the last call, plus two of its blocks
    // in this track's frames (the block under way and the resampler's read-ahead), at most half
    // the ring. 0 while nothing reads: no sound goes ahead of a feed not being played.
    uint32_t TakeWantedFill();
    uint32_t GetMixBlockFrames() const { return m_MixBlockFrames; }

    // ---- consumer side (the kit's mixer thread)
    // Fills `floatCount` floats (whole frames of `m_Channels`) with the fades and skips.
    void FillOutput(float* buffer, uint32_t floatCount);
    // Copies up to `maxFloats` floats of whole frames; answers the floats copied (a read of its
    // own, not guarded against a take-back: the mixer reads through FillOutput).
    uint32_t ReadFrames(float* dst, uint32_t maxFloats);
    static int ReadCallback(FMOD_DSP_STATE* state, float* inBuffer, float* outBuffer, unsigned int length,
                            int inChannels, int outChannels);

    // ---- main thread
    bool CreateDSPAndChannel();
    void ReleaseDSPAndChannel();

    uint32_t GetChannels() const { return m_Channels; }
    uint32_t GetSampleRate() const { return m_SampleRate; }
    uint32_t GetCapacity() const { return m_RingCapacity; }
    uint32_t GetReadCounter() const;
    uint32_t GetWriteCounter() const;
    uint32_t GetFill() const { return GetWriteCounter() - GetReadCounter(); }
    uint64_t GetFramesToSkip() const;
    bool IsFadeInPending() const { return m_FadeInPending; }
    FMOD::DSP* GetDSP() const { return m_Dsp; }
    const SoundChannel& GetChannel() const { return m_Channel; }
    SoundChannel& GetChannel() { return m_Channel; }
    // Test seam: moves both counters (the ring must be empty), to cross the 2^32 wrap.
    void SetCountersForTest(uint32_t value);

    // The owning source's list of feeds.
    VideoAudioData* m_Prev = nullptr;
    VideoAudioData* m_Next = nullptr;
    bool m_Linked = false;
    // The source went away first: the video side destroys the feed itself.
    bool m_Orphaned = false;

    // The source no longer plays the feed (read by the video's decode thread before it writes).
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
    void MarkFinished() { m_Finished.store(true, std::memory_order_release); }

private:
    void FillOutputMarked(float* buffer, uint32_t floatCount);
    void FadeIn(float* range, uint32_t frames, bool blockFilled);
    void FadeOut(float* range, uint32_t frames);
    void Discard(uint64_t frames, uint64_t* discarded);

    std::atomic<bool> m_Finished{false};
    uint32_t m_Channels;
    uint8_t* m_RingData;
    bool m_RingOwnsData;
    MemLabelId m_RingLabel;
    uint32_t m_RingCapacity;
    uint32_t m_ReadCounter;
    uint32_t m_WriteCounter;
    FMOD::DSP* m_Dsp;
    SoundChannel m_Channel;
    uint32_t m_SampleRate;
    // One block of the kit's mix in this track's frames (0 without a kit).
    uint32_t m_MixBlockFrames = 0;
    // The producer's copy of the read counter at its last TakeWantedFill.
    uint32_t m_ReadAtLastLead = 0;
    // Whether TakeWantedFill has answered once (the first shown frame's lead).
    bool m_LeadStarted = false;
    uint64_t m_FramesToSkip;
    // Odd while the consumer reads (a take-back waits for it to be even or to move on).
    uint32_t m_ReadGeneration = 0;
    // The producer's write counter at its last FlushBuffered.
    uint32_t m_WriteAtFlush = 0;
    uint16_t m_FaderChannels;
    bool m_FadeInPending;
    // Fader state carried between blocks shorter than the fade: silence still owed before the
    // fade-in, and how far a fade-in has come.
    uint32_t m_SilenceFloatsLeft;
    uint32_t m_FadeInFramesDone;
};
