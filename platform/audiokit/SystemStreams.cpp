// A voice's queue of OpenAL buffers: a loop with a count (the buffer once per pass) and a stream
// (blocks decoded per voice and topped up between pieces of the render), with a stream's
// position, seek and loop switch.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <cstdint>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
void SystemImpl::RefillCountedLoops(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (!slot.countedLoops || slot.source == 0 || slot.passesToQueue <= 0)
        return;
    // Enough passes ahead that a long render never drains the queue between updates.
    const int kQueuedPasses = 256;
    MakeCurrent(slot.device);
    ALint processed = 0, queued = 0;
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(slot.source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < processed && queued > 1; ++i, --queued)
    {
        ALuint done = 0;
        alSourceUnqueueBuffers(slot.source, 1, &done);
    }
    ALuint buffer = slot.boundBuffer;
    while (slot.passesToQueue > 0 && queued < kQueuedPasses)
    {
        alSourceQueueBuffers(slot.source, 1, &buffer);
        --slot.passesToQueue;
        ++queued;
    }
}

void SystemImpl::FillStream(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.decoder == nullptr || slot.source == 0 || slot.sound == nullptr)
        return;
    MakeCurrent(slot.device);
    ALint processed = 0;
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && !slot.streamQueued.empty(); ++i)
    {
        ALuint done = 0;
        alSourceUnqueueBuffers(slot.source, 1, &done);
        slot.streamFree.push_back(done);
        slot.streamQueued.erase(slot.streamQueued.begin());
    }
    const int channelsIn = slot.sound->channels;
    std::vector<float>& block = scratch;
    std::vector<float> converted;
    bool starved = false;
    while (!slot.streamFree.empty() && !slot.streamEnded && !starved)
    {
        block.assign(size_t(kStreamBlockFrames) * size_t(channelsIn), 0.0f);
        const unsigned int start = slot.decodePosition;
        unsigned int got = 0;
        int emptyWraps = 0;
        bool wrapped = false;
        while (got < kStreamBlockFrames)
        {
            unsigned int n = slot.decoder->Read(block.data() + size_t(got) * size_t(channelsIn), kStreamBlockFrames - got);
            got += n;
            slot.decodePosition += n;
            if (n > 0)
            {
                emptyWraps = 0;
                continue;
            }
            // Data still arriving: queue what there is and wait for the rest (the voice plays
            // silence meanwhile, and goes on once blocks are queued again).
            if (slot.decoder->Starved())
            {
                starved = true;
                break;
            }
            // The end of the data: another pass, or the end of the voice.
            if (slot.streamPasses == 0 || ++emptyWraps > 1)
            {
                slot.streamEnded = true;
                break;
            }
            if (slot.streamPasses > 0)
                --slot.streamPasses;
            slot.decoder->Seek(0);
            slot.decodePosition = 0;
            wrapped = true;
        }
        if (got == 0)
            break;
        int format = 0;
        ConvertForVoice(block.data(), channelsIn, slot.sound->layout, got, slot.monoBound, converted, &format,
                        slot.monoBound ? 0.0f : slot.pan, outputChannels);
        ALuint buffer = slot.streamFree.back();
        slot.streamFree.pop_back();
        alBufferData(buffer, ALenum(format), converted.data(), ALsizei(converted.size() * sizeof(float)),
                     slot.sound->frequency);
        alSourceQueueBuffers(slot.source, 1, &buffer);
        slot.streamQueued.push_back(ChannelSlot::StreamBlock{buffer, start, wrapped});
    }
    // A voice the render drained before its next block was ready plays on.
    bool paused = slot.paused;
    for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
        paused = paused || g->paused;
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED && slot.alPlayed && !slot.streamQueued.empty() && slot.started && !slot.ended && !paused)
        alSourcePlay(slot.source);
}

void SystemImpl::ReleaseStream(ChannelSlot& slot)
{
    std::vector<unsigned int> buffers = slot.streamFree;
    for (const auto& queued : slot.streamQueued)
        buffers.push_back(queued.first);
    if (!buffers.empty() && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        if (slot.source != 0)
        {
            alSourceStop(slot.source);
            alSourcei(slot.source, AL_BUFFER, 0);
        }
        alDeleteBuffers(ALsizei(buffers.size()), buffers.data());
    }
    slot.streamFree.clear();
    slot.streamQueued.clear();
    Delete(slot.decoder);
    slot.decoder = nullptr;
}

unsigned int SystemImpl::StreamPosition(const ChannelSlot& slot) const
{
    if (slot.decoder == nullptr || slot.source == 0 || slot.sound == nullptr || slot.sound->frames == 0)
        return 0;
    if (slot.streamQueued.empty())
        return slot.decodePosition % slot.sound->frames;
    MakeCurrent(slot.device);
    ALint offset = 0;
    alGetSourcei(slot.source, AL_SAMPLE_OFFSET, &offset);
    return unsigned((uint64_t(slot.streamQueued.front().second) + uint64_t(offset)) % slot.sound->frames);
}

void SystemImpl::SeekStream(int index, unsigned int frame)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.decoder == nullptr || slot.source == 0)
        return;
    MakeCurrent(slot.device);
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    alSourceStop(slot.source);
    alSourcei(slot.source, AL_BUFFER, 0);
    for (const auto& queued : slot.streamQueued)
        slot.streamFree.push_back(queued.first);
    slot.streamQueued.clear();
    slot.decoder->Seek(frame);
    slot.decodePosition = frame;
    slot.stepLock.valid = false;
    slot.streamEnded = false;
    FillStream(index);
    if (state == AL_PLAYING || state == AL_PAUSED)
    {
        alSourcePlay(slot.source);
        if (state == AL_PAUSED)
            alSourcePause(slot.source);
    }
}

void SystemImpl::SetStreamLooping(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.decoder == nullptr || slot.source == 0 || slot.sound == nullptr)
        return;
    const bool looping = (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
    slot.streamPasses = !looping ? 0 : slot.loopCount < 0 ? -1 : slot.loopCount;
    MakeCurrent(slot.device);
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    // A voice the render already drained has ended; it is not woken.
    if (state == AL_STOPPED && slot.alPlayed)
        return;
    if (!looping)
    {
        // Blocks of the next pass already queued are taken back: the voice ends with this pass.
        bool queuedWrap = false;
        for (const auto& queued : slot.streamQueued)
            queuedWrap = queuedWrap || queued.wraps;
        if (queuedWrap)
            SeekStream(index, StreamPosition(slot));
        return;
    }
    // The decoder stopped at the end: it goes on into the next pass behind what is queued.
    if (slot.streamEnded)
    {
        slot.streamEnded = false;
        FillStream(index);
    }
}

} // namespace kit
} // namespace FMOD
