// The render with its DSP clock: start, end and pause delays at their exact frame, the devices
// rendered and their feeds queued, the DSP graph pulled, each voice's steps locked to the exact
// rate ratio; and the system's update (voices ended, 3D levels, the voice ranking, the device
// list).
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"
#include "platform/pal/MediaAudioDownmix.h"

namespace FMOD
{
namespace kit
{
namespace
{
ALenum AlFloatFormatFor(int channels)
{
    switch (channels)
    {
    case 1: return AL_FORMAT_MONO_FLOAT32;
    case 4: return AL_FORMAT_QUAD32;
    case 6: return AL_FORMAT_51CHN32;
    case 8: return AL_FORMAT_71CHN32;
    default: return AL_FORMAT_STEREO_FLOAT32;
    }
}

// Unqueues what the parent has played and queues one block; restarts a source that ran dry.
void QueueFeed(SystemImpl* system, Feed* feed, const float* block, unsigned int frames)
{
    system->MakeCurrent(feed->parent);
    ALint processed = 0;
    alGetSourcei(feed->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(feed->source, 1, &buffer);
        feed->freeBuffers.push_back(buffer);
    }
    ALuint buffer = 0;
    if (!feed->freeBuffers.empty())
    {
        buffer = feed->freeBuffers.back();
        feed->freeBuffers.pop_back();
    }
    else
        alGenBuffers(1, &buffer);
    alBufferData(buffer, AlFloatFormatFor(system->outputChannels), block,
                 ALsizei(frames * unsigned(system->outputChannels) * sizeof(float)), system->sampleRate);
    alSourceQueueBuffers(feed->source, 1, &buffer);
    ALint state = 0;
    alGetSourcei(feed->source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(feed->source);
}

// Interleaved frames of one layout into another: the tree's one channel mix (the layouts the
// counts state: mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1), the fold-down a reference decoder
// makes (centre and surrounds at -3 dB into a stereo pair, the low-frequency channel left out).
void MixToLayout(const float* in, int inChannels, float* out, int outChannels, unsigned int frames)
{
    if (inChannels <= 0 || outChannels <= 0)
        return;
    pal::MediaMixFrames(in, uint32_t(inChannels), 0, out, uint32_t(outChannels), 0, frames);
}
} // namespace

void SystemImpl::ApplyDueEvents(uint64_t clock)
{
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        ChannelSlot& slot = channels[i];
        if (!slot.used)
            continue;
        bool changed = false;
        if (!slot.started && slot.startTick <= clock)
        {
            slot.started = true;
            changed = true;
        }
        if (slot.pauseTick != 0 && slot.pauseTick <= clock)
        {
            slot.pauseTick = 0;
            slot.paused = true;
            changed = true;
        }
        if (slot.endTick != 0 && slot.endTick <= clock && !slot.ended)
        {
            slot.endTick = 0;
            slot.ended = true;
            if (slot.source != 0)
            {
                MakeCurrent(slot.device);
                alSourceStop(slot.source);
            }
        }
        if (changed)
            ApplyChannelState(int(i));
    }
}

uint64_t SystemImpl::NextEventTick(uint64_t clock) const
{
    uint64_t next = UINT64_MAX;
    for (const ChannelSlot& slot : channels)
    {
        if (!slot.used)
            continue;
        if (!slot.started && slot.startTick > clock)
            next = std::min(next, slot.startTick);
        if (slot.pauseTick > clock)
            next = std::min(next, slot.pauseTick);
        if (slot.endTick > clock)
            next = std::min(next, slot.endTick);
    }
    return next;
}

void SystemImpl::RenderDevice(MixDevice* device, unsigned int frames, float* out)
{
    size_t samples = size_t(frames) * size_t(outputChannels);
    if (!device->feeds.empty())
    {
        std::vector<float> block(samples);
        // Copy: pulling a feed may add or drop feeds of deeper devices, never of this one.
        std::vector<Feed*> feeds = device->feeds;
        for (Feed* feed : feeds)
        {
            if (feed->group != nullptr)
                PullUnit(feed->group->head, frames, block.data());
            else if (feed->dsp != nullptr)
            {
                const ChannelSlot& slot = channels[size_t(feed->channelSlot)];
                bool paused = slot.paused || !slot.started || slot.ended;
                for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
                    paused = paused || g->paused;
                // Frames at the channel's frequency, read at the output's rate.
                const double step = double(slot.frequency) / double(sampleRate);
                if (paused || !(step > 0.0))
                    std::fill(block.begin(), block.end(), 0.0f);
                else if (step == 1.0 && !feed->resampling)
                    PullUnit(feed->dsp, frames, block.data());
                else
                {
                    struct Pull
                    {
                        SystemImpl* system;
                        DSPImpl* unit;
                    } pull = {this, feed->dsp};
                    // Pieces of one render pull the unit several times in one tick: each is
                    // its own (PullUnit would hand a unit of two outputs its last piece again).
                    FeedResample(
                        *feed, std::min(step, kMaxFeedStep), outputChannels, block.data(), frames,
                        [](void* context, unsigned int count, float* to) {
                            Pull* p = static_cast<Pull*>(context);
                            p->system->PullUnitOnce(p->unit, count, to);
                        },
                        &pull, std::max(dspBufferLength, 1u));
                }
            }
            QueueFeed(this, feed, block.data(), frames);
        }
    }
    MakeCurrent(device);
    alcRenderSamplesSOFT(static_cast<ALCdevice*>(device->device), out, ALCsizei(frames));
}

// Units connected as extra inputs of a unit are pulled and mixed in; the units of child groups
// that mix in the same device (their voices are OpenAL's) pass on their own extra inputs.
void SystemImpl::AddExtraInputs(DSPImpl* unit, unsigned int frames, float* in, std::vector<float>& part)
{
    size_t samples = size_t(frames) * size_t(outputChannels);
    for (ConnImpl* connection : unit->inputs)
    {
        if (connection->groupLink)
        {
            DSPImpl* child = connection->input;
            if (child->groupOwner != nullptr && child->groupOwner->device == nullptr && !child->visiting)
            {
                child->visiting = true;
                AddExtraInputs(child, frames, in, part);
                child->visiting = false;
            }
            continue;
        }
        part.resize(samples);
        PullUnit(connection->input, frames, part.data());
        for (size_t i = 0; i < samples; ++i)
            in[i] += part[i] * connection->mix;
    }
}

void SystemImpl::PullUnit(DSPImpl* unit, unsigned int frames, float* out)
{
    if (unit == nullptr || unit->visiting || unit->outputs.size() < 2)
    {
        PullUnitOnce(unit, frames, out);
        return;
    }
    const size_t samples = size_t(frames) * size_t(outputChannels);
    const uint64_t tick = dspClock.load(std::memory_order_relaxed);
    if (unit->pieceTick == tick && unit->pieceFrames == frames && unit->pieceBlock.size() == samples)
    {
        std::copy(unit->pieceBlock.begin(), unit->pieceBlock.end(), out);
        return;
    }
    PullUnitOnce(unit, frames, out);
    unit->pieceBlock.assign(out, out + samples);
    unit->pieceTick = tick;
    unit->pieceFrames = frames;
}

void SystemImpl::PullUnitOnce(DSPImpl* unit, unsigned int frames, float* out)
{
    size_t samples = size_t(frames) * size_t(outputChannels);
    if (unit == nullptr || unit->visiting)
    {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    if (unit->silentWhenInactive && !unit->active)
    {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    unit->visiting = true;
    GroupImpl* group = unit->groupOwner;
    // A plain unit with one input at full mix that runs nothing passes its input straight on.
    if (group == nullptr && unit->inputs.size() == 1 && !unit->inputs[0]->groupLink && unit->inputs[0]->mix == 1.0f &&
        (unit->isOutputUnit || !unit->active || unit->bypass ||
         (unit->description.read == nullptr && unit->type == FMOD_DSP_TYPE_UNKNOWN)))
    {
        PullUnit(unit->inputs[0]->input, frames, out);
        unit->visiting = false;
        return;
    }
    std::vector<float> input;
    float* in = out;
    if (group != nullptr)
    {
        MixDevice* device = group == master ? root : group->device;
        if (device != nullptr)
        {
            RenderDevice(device, frames, out);
            if (group == master)
            {
                float gain = master->mute ? 0.0f : master->volume;
                if (gain != 1.0f)
                    for (size_t i = 0; i < samples; ++i)
                        out[i] *= gain;
            }
        }
        else
            std::fill(out, out + samples, 0.0f);
    }
    else
    {
        input.assign(samples, 0.0f);
        in = input.data();
    }
    std::vector<float> part;
    AddExtraInputs(unit, frames, in, part);
    if (group == nullptr)
    {
        bool run = unit->active && !unit->bypass && !unit->isOutputUnit;
        if (run && unit->description.read != nullptr)
        {
            const int own = unit->description.channels;
            if (own > 0 && own != outputChannels)
            {
                // A unit of fixed channels generates its own layout (its input is not its
                // concern): it is read with that count and mixed down as direct voices are.
                std::vector<float> ownIn(size_t(frames) * size_t(own), 0.0f), ownOut(ownIn.size(), 0.0f);
                FMOD_RESULT result = unit->description.read(&unit->state, ownIn.data(), ownOut.data(), frames, own, own);
                (void)result;
                MixToLayout(ownOut.data(), own, out, outputChannels, frames);
            }
            else
            {
                FMOD_RESULT result = unit->description.read(&unit->state, in, out, frames, outputChannels, outputChannels);
                (void)result;
            }
        }
        else if (run && unit->type != FMOD_DSP_TYPE_UNKNOWN)
            ProcessBuiltin(unit, in, out, frames, outputChannels, sampleRate);
        else
            std::copy(in, in + samples, out);
    }
    else if (!group->history.empty())
    {
        // The newest samples into the ring, in at most two copies.
        size_t size = group->history.size();
        const float* source = out;
        size_t count = samples;
        if (count > size)
        {
            source += count - size;
            count = size;
        }
        size_t first = std::min(count, size - group->historyPosition);
        std::memcpy(group->history.data() + group->historyPosition, source, first * sizeof(float));
        std::memcpy(group->history.data(), source + first, (count - first) * sizeof(float));
        group->historyPosition = (group->historyPosition + count) % size;
    }
    unit->visiting = false;
}

FMOD_RESULT SystemImpl::RenderFrames(float* out, unsigned int frames)
{
    if (!initialized || root == nullptr)
    {
        std::fill(out, out + size_t(frames) * size_t(outputChannels), 0.0f);
        return FMOD_ERR_UNINITIALIZED;
    }
    if (topologyDirty)
        RebuildTopology();
    if (voicesUnranked)
        UpdateVirtualVoices();
    unsigned int done = 0;
    while (done < frames)
    {
        uint64_t clock = dspClock.load(std::memory_order_relaxed);
        ApplyDueEvents(clock);
        unsigned int count = frames - done;
        // Streams are topped up between short renders, so their queues never run dry.
        // A user stream's read callback runs only from update (the caller's thread, never the
        // output thread, so scripts behind it are not entered from the mixer); its queue
        // holds enough for the frames between updates.
        bool streaming = false;
        for (size_t i = 0; i < usedChannelEnd; ++i)
            if (channels[i].used && channels[i].decoder != nullptr)
            {
                if (channels[i].sound->userRead == nullptr || channels[i].sound->data != nullptr)
                    FillStream(int(i));
                streaming = true;
            }
        if (streaming)
            count = std::min(count, kStreamRenderFrames);
        // Units see at most one DSP block at a time: their side-chain buffers hold one block.
        count = std::min(count, std::max(dspBufferLength, 1u));
        uint64_t next = NextEventTick(clock);
        if (next != UINT64_MAX && next - clock < count)
            count = unsigned(next - clock);
        LockVoiceSteps(count);
        PullUnit(outputUnit, count, out + size_t(done) * size_t(outputChannels));
        dspClock.store(clock + count, std::memory_order_release);
        done += count;
    }
    return FMOD_OK;
}

void SystemImpl::SendVoicePitch(ChannelSlot& slot, float nudge)
{
    slot.stepLock.nudge = nudge;
    const float pitch = slot.stepLock.nominal * nudge;
    if (!slot.applied.valid || slot.stepLock.nominal <= 0.0f || slot.applied.pitch == pitch)
        return;
    alSourcef(slot.source, AL_PITCH, pitch);
    slot.applied.pitch = pitch;
}

// OpenAL steps through a voice by the rates' ratio rounded to its fixed point (1/4096 of a
// frame), a pitch off by up to 0.05 %: ten minutes at 8 kHz end 293 ms early. Before each piece
// the voice's position is compared with where the exact ratio puts it, and the pitch sent is
// nudged (at most 0.3 %, settling near 1/4096 of a step) to win back what it owes over about a
// tenth of a second, so the rounded step alternates with its neighbour and averages exact. A
// voice not playing, sought or moved starts its lock anew.
void SystemImpl::LockVoiceSteps(unsigned int frames)
{
    constexpr double kMaxNudge = 0.003;
    const double horizon = std::max(double(frames), double(sampleRate) * 0.1);
    for (size_t i = 0; i < usedChannelEnd; ++i)
    {
        ChannelSlot& slot = channels[i];
        VoiceStepLock& lock = slot.stepLock;
        if (!slot.used || slot.source == 0 || slot.dspFeed != nullptr || slot.sound == nullptr ||
            slot.sound->frames == 0 || slot.device == nullptr || !slot.applied.valid)
            continue;
        bool paused = slot.paused || !slot.started || slot.ended;
        for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
            paused = paused || g->paused;
        MakeCurrent(slot.device);
        ALint state = AL_INITIAL;
        alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
        if (paused || state != AL_PLAYING)
        {
            lock.valid = false;
            lock.owed = 0.0;
            SendVoicePitch(slot, 1.0f);
            continue;
        }
        unsigned int position = 0;
        if (slot.decoder != nullptr)
            position = StreamPosition(slot);
        else
        {
            ALint offset = 0;
            alGetSourcei(slot.source, AL_SAMPLE_OFFSET, &offset);
            position = unsigned(std::max(offset, 0)) % slot.sound->frames;
        }
        const double rate = double(slot.sound->frequency > 0 ? slot.sound->frequency : sampleRate);
        const double step = double(lock.nominal) * rate / double(sampleRate);
        if (lock.valid)
        {
            // Positions are within the sound: a loop may have come round, more than once
            // for a short loop played fast, so the frames moved are the ones nearest what was due.
            const double frames = double(slot.sound->frames);
            double moved = double(position) - double(lock.position);
            if (moved < 0.0)
                moved += frames;
            moved += frames * std::max(0.0, std::round((lock.due - moved) / frames));
            lock.owed += lock.due - moved;
            // Beyond any nudge's reach (a jump the kit did not make, a device not rendered):
            // the voice is where it is.
            if (std::fabs(lock.owed) > 32.0 + 0.01 * lock.due)
                lock.owed = 0.0;
        }
        else
            lock.owed = 0.0;
        lock.valid = true;
        lock.position = position;
        lock.due = step * double(frames);
        const double nudge = step > 0.0 ? std::clamp(lock.owed / (horizon * step), -kMaxNudge, kMaxNudge) : 0.0;
        SendVoicePitch(slot, float(1.0 + nudge));
    }
}

} // namespace kit

using kit::SystemImpl;

#define KIT_SYSTEM                                                                                                     \
    SystemImpl* self = static_cast<SystemImpl*>(this);                                                                 \
    kit::CallLock guard(self)

FMOD_RESULT System::update()
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    FMOD_SYSTEM_CALLBACK systemCallback = nullptr;
    bool deviceListChanged = false;
    bool scanDevices = false;
    std::vector<std::pair<Channel*, FMOD_CHANNEL_CALLBACK>> ended;
    {
        std::lock_guard guard(self->lock);
        if (!self->initialized)
            return FMOD_ERR_UNINITIALIZED;
        if (self->topologyDirty)
            self->RebuildTopology();
        float listenerX = self->listenerPosition.x, listenerY = self->listenerPosition.y,
              listenerZ = self->listenerPosition.z;
        for (size_t i = 0; i < self->usedChannelEnd; ++i)
        {
            kit::ChannelSlot& slot = self->channels[i];
            if (!slot.used)
                continue;
            self->RefillCountedLoops(int(i));
            self->FillStream(int(i));
            if (!slot.ended && slot.source != 0 && slot.alPlayed)
            {
                self->MakeCurrent(slot.device);
                ALint state = AL_INITIAL;
                alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
                if (state == AL_STOPPED && (slot.decoder == nullptr || slot.streamEnded))
                    slot.ended = true;
            }
            if (slot.ended)
            {
                ended.emplace_back(kit::MakeChannelHandle(self, int(i)), slot.callback);
                continue;
            }
            if (slot.is3D)
            {
                float dx = slot.position.x - listenerX, dy = slot.position.y - listenerY,
                      dz = slot.position.z - listenerZ;
                float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                float gain;
                if (self->rolloffCallback != nullptr)
                    gain = self->rolloffCallback(reinterpret_cast<FMOD_CHANNEL*>(kit::MakeChannelHandle(self, int(i))),
                                                 distance);
                else
                {
                    float d = std::min(std::max(distance, slot.minDistance), slot.maxDistance);
                    gain = slot.minDistance / (slot.minDistance + self->rolloffScale * (d - slot.minDistance));
                }
                if (gain != slot.rolloffGain)
                {
                    slot.rolloffGain = gain;
                    self->ApplyChannel(int(i));
                }
            }
        }
        self->UpdateVirtualVoices();
        self->UpdateReverb();
        systemCallback = self->callback;
        deviceListChanged = kit::TakeDeviceListSignal();
        // SDL's device list is looked at about once a second, by an update outside a call scope
        // (below); a change reaches the callback.
        double now = kit::MonotonicSeconds();
        if (now - self->lastDeviceScan >= 1.0 && self->lock.HoldsHere() == 1)
        {
            self->lastDeviceScan = now;
            scanDevices = true;
        }
    }
    if (scanDevices)
    {
        // Without the lock: SDL reads its list under a lock it holds while it stops a device that
        // went away, whose own lock SDL holds around the callback, which takes the system's lock.
        kit::NoteDeviceCall(self, "list");
        uint64_t stamp = kit::DeviceListStamp();
        std::lock_guard guard(self->lock);
        if (self->knownDeviceListStamp != 0 && stamp != 0 && stamp != self->knownDeviceListStamp)
            deviceListChanged = true;
        if (stamp != 0)
            self->knownDeviceListStamp = stamp;
    }
    // Callbacks run without the lock, on the calling thread.
    for (auto& entry : ended)
    {
        if (entry.second != nullptr)
            entry.second(reinterpret_cast<FMOD_CHANNEL*>(entry.first), FMOD_CHANNEL_CALLBACKTYPE_END, nullptr,
                         nullptr);
        kit::SystemImpl* owner = nullptr;
        int slot = -1;
        std::lock_guard guard(self->lock);
        if (kit::ResolveChannel(entry.first, &owner, &slot) != nullptr)
            self->ReleaseChannel(slot);
    }
    if (deviceListChanged && systemCallback != nullptr)
        systemCallback(reinterpret_cast<FMOD_SYSTEM*>(static_cast<System*>(self)),
                       FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr, nullptr);
    return FMOD_OK;
}

FMOD_RESULT System::getDSPClock(unsigned int* hi, unsigned int* lo)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    uint64_t clock = self->dspClock.load(std::memory_order_acquire);
    if (hi != nullptr)
        *hi = unsigned(clock >> 32);
    if (lo != nullptr)
        *lo = unsigned(clock & 0xFFFFFFFFu);
    return FMOD_OK;
}

FMOD_RESULT System::mixOutput(float* out, unsigned int frames)
{
    KIT_SYSTEM;
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (self->activeOutput != FMOD_OUTPUTTYPE_NOSOUND_NRT)
        return FMOD_ERR_UNSUPPORTED;
    return self->RenderFrames(out, frames);
}

#undef KIT_SYSTEM
} // namespace FMOD
