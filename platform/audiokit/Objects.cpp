// Channels, channel groups, DSP units and their connections, and reverbs.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include "platform/audiokit/AudioKitInternal.h"
#include "platform/audiokit/fmod_loopback.h"

namespace FMOD
{
namespace kit
{
ConnImpl* Connect(DSPImpl* output, DSPImpl* input, bool groupLink)
{
    ConnImpl* connection = New<ConnImpl>();
    connection->input = input;
    connection->output = output;
    connection->groupLink = groupLink;
    output->inputs.push_back(connection);
    input->outputs.push_back(connection);
    return connection;
}

namespace
{
void Unlink(ConnImpl* connection)
{
    auto& ins = connection->output->inputs;
    ins.erase(std::remove(ins.begin(), ins.end(), connection), ins.end());
    auto& outs = connection->input->outputs;
    outs.erase(std::remove(outs.begin(), outs.end(), connection), outs.end());
    Delete(connection);
}

// The group whose chain holds the unit (walking outputs from the group unit to its head).
GroupImpl* ChainOwner(SystemImpl* system, DSPImpl* dsp)
{
    for (GroupImpl* group : system->groups)
        for (DSPImpl* unit = group->head; unit != nullptr && unit != group->unit;)
        {
            if (unit == dsp)
                return group;
            DSPImpl* next = nullptr;
            for (ConnImpl* c : unit->inputs)
                if (!c->groupLink)
                {
                    next = c->input;
                    break;
                }
            unit = next;
        }
    return nullptr;
}

void RemoveFromChain(SystemImpl* system, DSPImpl* dsp)
{
    GroupImpl* group = ChainOwner(system, dsp);
    if (group == nullptr)
        return;
    // The chain continues below the unit through its first input.
    DSPImpl* below = nullptr;
    for (ConnImpl* c : dsp->inputs)
        if (!c->groupLink)
        {
            below = c->input;
            break;
        }
    std::vector<ConnImpl*> outs = dsp->outputs;
    for (ConnImpl* c : outs)
    {
        DSPImpl* above = c->output;
        bool link = c->groupLink;
        float mix = c->mix;
        Unlink(c);
        if (below != nullptr)
            Connect(above, below, link)->mix = mix;
    }
    DisconnectAll(dsp, true, false);
    if (group->head == dsp)
        group->head = below != nullptr ? below : group->unit;
    system->topologyDirty = true;
}

bool IsAncestorOrSelfGroup(const GroupImpl* ancestor, const GroupImpl* group)
{
    for (; group != nullptr; group = group->parent)
        if (group == ancestor)
            return true;
    return false;
}

void DesignBiquad(DSPImpl* dsp, int rate)
{
    float cutoff = dsp->parameters[0];
    float q = std::max(dsp->parameters[1], 0.1f);
    cutoff = std::min(std::max(cutoff, 10.0f), 0.49f * float(rate));
    double w0 = 2.0 * M_PI * cutoff / rate;
    double alpha = std::sin(w0) / (2.0 * q);
    double cosw = std::cos(w0);
    double a0 = 1.0 + alpha;
    BiquadState& s = dsp->biquad;
    if (dsp->type == FMOD_DSP_TYPE_HIGHPASS)
    {
        s.b0 = float((1.0 + cosw) / 2.0 / a0);
        s.b1 = float(-(1.0 + cosw) / a0);
        s.b2 = s.b0;
    }
    else
    {
        s.b0 = float((1.0 - cosw) / 2.0 / a0);
        s.b1 = float((1.0 - cosw) / a0);
        s.b2 = s.b0;
    }
    s.a1 = float(-2.0 * cosw / a0);
    s.a2 = float((1.0 - alpha) / a0);
    dsp->biquadRate = rate;
    dsp->biquadDirty = false;
}
} // namespace

void DisconnectAll(DSPImpl* dsp, bool inputs, bool outputs)
{
    if (inputs)
        while (!dsp->inputs.empty())
            Unlink(dsp->inputs.back());
    if (outputs)
        while (!dsp->outputs.empty())
            Unlink(dsp->outputs.back());
}

void DestroyDSP(DSPImpl* dsp)
{
    SystemImpl* system = dsp->system;
    RemoveFromChain(system, dsp);
    DisconnectAll(dsp, true, true);
    for (size_t i = 0; i < system->usedChannelEnd; ++i)
        if (system->channels[i].used && system->channels[i].dspSource == dsp)
            system->ReleaseChannel(int(i));
    if (dsp->description.release != nullptr && dsp->groupOwner == nullptr)
        dsp->description.release(&dsp->state);
    DestroyEfxUnit(dsp->efx);
    DestroyDspTypeState(dsp);
    auto& all = system->dsps;
    all.erase(std::remove(all.begin(), all.end(), dsp), all.end());
    Delete(dsp);
}

// Low-pass and high-pass at any cutoff (biquads), and an echo of any length.
void ProcessBuiltin(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    size_t samples = size_t(frames) * size_t(channels);
    switch (dsp->type)
    {
    case FMOD_DSP_TYPE_LOWPASS:
    case FMOD_DSP_TYPE_HIGHPASS:
    case FMOD_DSP_TYPE_ITLOWPASS:
    {
        if (dsp->biquadDirty || dsp->biquadRate != rate)
            DesignBiquad(dsp, rate);
        BiquadState& s = dsp->biquad;
        for (unsigned int f = 0; f < frames; ++f)
            for (int c = 0; c < channels && c < 8; ++c)
            {
                float x = in[size_t(f) * size_t(channels) + size_t(c)];
                float y = s.b0 * x + s.z1[c];
                s.z1[c] = s.b1 * x - s.a1 * y + s.z2[c];
                s.z2[c] = s.b2 * x - s.a2 * y;
                out[size_t(f) * size_t(channels) + size_t(c)] = y;
            }
        return;
    }
    case FMOD_DSP_TYPE_ECHO:
    {
        // 1 to 5000 ms: an infinite delay made the line's length no size; a decay above 1 grows
        // for ever.
        const float delay = std::min(std::max(dsp->parameters[FMOD_DSP_ECHO_DELAY], 1.0f), 5000.0f);
        size_t delayFrames = std::max(size_t(delay * float(rate) / 1000.0f), size_t(1));
        size_t length = delayFrames * size_t(channels);
        if (dsp->echoLine.size() != length)
        {
            dsp->echoLine.assign(length, 0.0f);
            dsp->echoPosition = 0;
        }
        float decay = std::min(std::max(dsp->parameters[FMOD_DSP_ECHO_DECAYRATIO], 0.0f), 1.0f);
        float dry = dsp->parameters[FMOD_DSP_ECHO_DRYMIX];
        float wet = dsp->parameters[FMOD_DSP_ECHO_WETMIX];
        for (size_t i = 0; i < samples; ++i)
        {
            float delayed = dsp->echoLine[dsp->echoPosition];
            dsp->echoLine[dsp->echoPosition] = in[i] + delayed * decay;
            dsp->echoPosition = (dsp->echoPosition + 1) % length;
            out[i] = in[i] * dry + delayed * wet;
        }
        return;
    }
    case FMOD_DSP_TYPE_SFXREVERB:
        // The graph's own reverb is mixed inside each device's render, so that unit adds
        // nothing; a reverb unit made by type is EFX's EAX reverb over its block.
        if (dsp == dsp->system->reverbUnit)
            std::fill(out, out + samples, 0.0f);
        else if (!ProcessEfx(dsp, in, out, frames, channels, rate))
            std::copy(in, in + samples, out);
        return;
    case FMOD_DSP_TYPE_CHORUS:
    case FMOD_DSP_TYPE_DISTORTION:
        if (!ProcessEfx(dsp, in, out, frames, channels, rate))
            std::copy(in, in + samples, out);
        return;
    default:
        if (!ProcessDspType(dsp, in, out, frames, channels, rate))
            std::copy(in, in + samples, out);
        return;
    }
}
} // namespace kit

using kit::ChannelSlot;
using kit::ConnImpl;
using kit::DSPImpl;
using kit::GroupImpl;
using kit::SystemImpl;

// ---------------------------------------------------------------------------------------------
// Channel.

// One lock a call: the system comes from the handle's bits, the slot is checked under its lock.
#define KIT_CHANNEL                                                                                                    \
    SystemImpl* system = kit::ChannelHandleSystem(this);                                                               \
    int slotIndex = -1;                                                                                                \
    if (system == nullptr)                                                                                             \
        return FMOD_ERR_INVALID_HANDLE;                                                                                \
    kit::CallLock guard(system);                                                                                       \
    ChannelSlot* slot = kit::ResolveChannel(this, &system, &slotIndex);                                                \
    if (slot == nullptr)                                                                                               \
        return FMOD_ERR_INVALID_HANDLE

FMOD_RESULT Channel::getSystemObject(System** out)
{
    KIT_CHANNEL;
    (void)slot;
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *out = system;
    return FMOD_OK;
}

FMOD_RESULT Channel::stop()
{
    KIT_CHANNEL;
    (void)slot;
    system->ReleaseChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused)
{
    KIT_CHANNEL;
    slot->paused = paused;
    system->ApplyChannelState(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::getPaused(bool* paused)
{
    KIT_CHANNEL;
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *paused = slot->paused;
    return FMOD_OK;
}

FMOD_RESULT Channel::setVolume(float volume)
{
    KIT_CHANNEL;
    // A NaN is no volume (the range clamp lets it through, and the device then kept its old gain).
    if (std::isnan(volume))
        return FMOD_ERR_INVALID_PARAM;
    slot->volume = std::min(std::max(volume, 0.0f), 1.0f);
    system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::getVolume(float* volume)
{
    KIT_CHANNEL;
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *volume = slot->volume;
    return FMOD_OK;
}

FMOD_RESULT Channel::setFrequency(float frequency)
{
    KIT_CHANNEL;
    // A negative frequency plays a sound held as samples backwards; a stream reads forward only.
    if (std::isnan(frequency) || (frequency < 0.0f && (std::isinf(frequency) || slot->sound == nullptr ||
                                                       slot->sound->streamed || slot->dspSource != nullptr)))
        return FMOD_ERR_INVALID_PARAM;
    const bool turned = (frequency < 0.0f) != (slot->frequency < 0.0f);
    slot->frequency = frequency;
    // The voice takes the copy of its direction, keeping its place in the sound.
    if (turned && slot->source != 0)
        system->BindSource(slotIndex);
    else
        system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::getFrequency(float* frequency)
{
    KIT_CHANNEL;
    if (frequency == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *frequency = slot->frequency;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPan(float pan)
{
    KIT_CHANNEL;
    if (std::isnan(pan))
        return FMOD_ERR_INVALID_PARAM;
    const float before = slot->pan;
    slot->pan = std::min(std::max(pan, -1.0f), 1.0f);
    // A 2D stereo voice's weighted copy is made anew (a stream weights the blocks it queues).
    const bool balanced = !slot->monoBound && slot->sound != nullptr && slot->sound->channels == 2 &&
                          slot->decoder == nullptr && slot->pan != before;
    if (slot->source != 0 && (kit::SystemImpl::PlaysMono(*slot) != slot->monoBound || balanced))
        system->BindSource(slotIndex);
    else
        system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::getPan(float* pan)
{
    KIT_CHANNEL;
    if (pan == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *pan = slot->pan;
    return FMOD_OK;
}

FMOD_RESULT Channel::setMute(bool mute)
{
    KIT_CHANNEL;
    slot->mute = mute;
    system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::getMute(bool* mute)
{
    KIT_CHANNEL;
    if (mute == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mute = slot->mute;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPriority(int priority)
{
    KIT_CHANNEL;
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    slot->priority = priority;
    return FMOD_OK;
}

FMOD_RESULT Channel::getPriority(int* priority)
{
    KIT_CHANNEL;
    if (priority == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *priority = slot->priority;
    return FMOD_OK;
}

FMOD_RESULT Channel::setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo)
{
    KIT_CHANNEL;
    uint64_t tick = (uint64_t(delayhi) << 32) | delaylo;
    uint64_t clock = system->dspClock.load();
    switch (delaytype)
    {
    case FMOD_DELAYTYPE_DSPCLOCK_START:
        slot->startTick = tick;
        if (tick > clock)
        {
            slot->started = false;
            if (slot->source != 0 && slot->alPlayed)
            {
                system->MakeCurrent(slot->device);
                alSourceRewind(slot->source);
                slot->alPlayed = false;
            }
        }
        system->ApplyChannelState(slotIndex);
        return FMOD_OK;
    case FMOD_DELAYTYPE_DSPCLOCK_END:
        slot->endTick = tick;
        return FMOD_OK;
    case FMOD_DELAYTYPE_DSPCLOCK_PAUSE:
        slot->pauseTick = tick;
        return FMOD_OK;
    default:
        return FMOD_ERR_INVALID_PARAM;
    }
}

FMOD_RESULT Channel::getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo)
{
    KIT_CHANNEL;
    uint64_t tick = 0;
    switch (delaytype)
    {
    case FMOD_DELAYTYPE_DSPCLOCK_START: tick = slot->startTick; break;
    case FMOD_DELAYTYPE_DSPCLOCK_END: tick = slot->endTick; break;
    case FMOD_DELAYTYPE_DSPCLOCK_PAUSE: tick = slot->pauseTick; break;
    default: return FMOD_ERR_INVALID_PARAM;
    }
    if (delayhi != nullptr)
        *delayhi = unsigned(tick >> 32);
    if (delaylo != nullptr)
        *delaylo = unsigned(tick & 0xFFFFFFFFu);
    return FMOD_OK;
}

FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT postype)
{
    KIT_CHANNEL;
    if (slot->sound == nullptr)
        return FMOD_ERR_UNSUPPORTED;
    uint64_t frame;
    if (postype == FMOD_TIMEUNIT_PCM)
        frame = position;
    else if (postype == FMOD_TIMEUNIT_MS)
        frame = uint64_t(position) * uint64_t(slot->sound->frequency) / 1000u;
    else if (postype == FMOD_TIMEUNIT_PCMBYTES && slot->sound->channels > 0)
        frame = position / unsigned(slot->sound->channels * slot->sound->bits / 8);
    else
        return FMOD_ERR_INVALID_PARAM;
    // A stream still arriving takes a position once the data there has come (reading on may
    // complete it, and then its real length holds).
    kit::ProgressiveFile* arriving = slot->sound->progressive;
    bool reachable = false;
    if (arriving != nullptr && !arriving->complete)
    {
        reachable = frame < kit::ProgressiveFramesArrived(slot->sound);
        if (!reachable && !arriving->complete)
            return FMOD_ERR_NOTREADY;
    }
    if (!reachable && frame >= slot->sound->frames)
        return FMOD_ERR_INVALID_POSITION;
    if (slot->decoder != nullptr)
        system->SeekStream(slotIndex, unsigned(frame));
    else if (slot->source != 0)
    {
        system->MakeCurrent(slot->device);
        alSourcei(slot->source, AL_SAMPLE_OFFSET, ALint(slot->reversed ? slot->sound->frames - 1 - frame : frame));
    }
    slot->stepLock.valid = false;
    slot->startOffset = unsigned(frame);
    return FMOD_OK;
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT postype)
{
    KIT_CHANNEL;
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    ALint frame = 0;
    if (slot->source != 0)
    {
        system->MakeCurrent(slot->device);
        alGetSourcei(slot->source, AL_SAMPLE_OFFSET, &frame);
        ALint state = AL_INITIAL;
        alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
        if (slot->decoder != nullptr)
            frame = ALint(system->StreamPosition(*slot));
        // A buffer's source keeps an offset set before it starts (a delayed or scheduled play)
        // but reads 0 until then.
        else if (state == AL_INITIAL)
            frame = ALint(slot->startOffset);
        // A counted loop's offset runs through its queued passes.
        if (slot->countedLoops && slot->sound != nullptr && slot->sound->frames > 0)
            frame = ALint(unsigned(frame) % slot->sound->frames);
        // A reversed copy's offsets count from the sound's last frame.
        if (slot->reversed && slot->decoder == nullptr && state != AL_INITIAL && slot->sound != nullptr &&
            slot->sound->frames > 0)
            frame = state == AL_STOPPED ? 0
                                        : ALint(slot->sound->frames - 1 -
                                                std::min(unsigned(std::max(frame, 0)), slot->sound->frames - 1));
    }
    int rate = slot->sound != nullptr ? slot->sound->frequency : system->sampleRate;
    if (postype == FMOD_TIMEUNIT_PCM)
        *position = unsigned(frame);
    else if (postype == FMOD_TIMEUNIT_MS)
        *position = unsigned(uint64_t(frame) * 1000u / uint64_t(rate > 0 ? rate : 1));
    else if (postype == FMOD_TIMEUNIT_PCMBYTES && slot->sound != nullptr)
        *position = unsigned(frame) * unsigned(slot->sound->channels * slot->sound->bits / 8);
    else
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

FMOD_RESULT Channel::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop)
{
    KIT_CHANNEL;
    if (prop == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    slot->reverb = *prop;
    kit::ApplyVoiceReverbSend(system, *slot);
    return FMOD_OK;
}

FMOD_RESULT Channel::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* prop)
{
    KIT_CHANNEL;
    if (prop == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *prop = slot->reverb;
    return FMOD_OK;
}

FMOD_RESULT Channel::setChannelGroup(ChannelGroup* channelgroup)
{
    KIT_CHANNEL;
    GroupImpl* group = channelgroup != nullptr ? static_cast<GroupImpl*>(channelgroup) : system->master;
    if (group->system != system)
        return FMOD_ERR_INVALID_PARAM;
    slot->group = group;
    if (system->topologyDirty)
        system->RebuildTopology();
    if (slot->dspSource != nullptr)
        system->RebuildTopology();
    else if (system->DeviceFor(group) != slot->device)
        system->BindSource(slotIndex);
    else
    {
        system->ApplyChannel(slotIndex);
        system->ApplyChannelState(slotIndex);
    }
    return FMOD_OK;
}

FMOD_RESULT Channel::getChannelGroup(ChannelGroup** channelgroup)
{
    KIT_CHANNEL;
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channelgroup = slot->group;
    return FMOD_OK;
}

FMOD_RESULT Channel::setCallback(FMOD_CHANNEL_CALLBACK callback)
{
    KIT_CHANNEL;
    slot->callback = callback;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    KIT_CHANNEL;
    if (!slot->is3D)
        return 46; // the operation needs a 3D sound
    if (pos != nullptr)
        slot->position = *pos;
    if (vel != nullptr)
        slot->velocity = *vel;
    system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel)
{
    KIT_CHANNEL;
    if (pos != nullptr)
        *pos = slot->position;
    if (vel != nullptr)
        *vel = slot->velocity;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    KIT_CHANNEL;
    if (!(mindistance > 0.0f) || !(maxdistance >= mindistance))
        return FMOD_ERR_INVALID_PARAM;
    slot->minDistance = mindistance;
    slot->maxDistance = maxdistance;
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    KIT_CHANNEL;
    if (mindistance != nullptr)
        *mindistance = slot->minDistance;
    if (maxdistance != nullptr)
        *maxdistance = slot->maxDistance;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume)
{
    KIT_CHANNEL;
    if (insideconeangle < 0.0f || outsideconeangle < insideconeangle || outsideconeangle > 360.0f ||
        outsidevolume < 0.0f || outsidevolume > 1.0f)
        return FMOD_ERR_INVALID_PARAM;
    slot->coneInside = insideconeangle;
    slot->coneOutside = outsideconeangle;
    slot->coneOutsideVolume = outsidevolume;
    system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DConeSettings(float* insideconeangle, float* outsideconeangle, float* outsidevolume)
{
    KIT_CHANNEL;
    if (insideconeangle != nullptr)
        *insideconeangle = slot->coneInside;
    if (outsideconeangle != nullptr)
        *outsideconeangle = slot->coneOutside;
    if (outsidevolume != nullptr)
        *outsidevolume = slot->coneOutsideVolume;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DConeOrientation(FMOD_VECTOR* orientation)
{
    KIT_CHANNEL;
    if (orientation == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    slot->coneOrientation = *orientation;
    system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DConeOrientation(FMOD_VECTOR* orientation)
{
    KIT_CHANNEL;
    if (orientation == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *orientation = slot->coneOrientation;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DSpread(float angle)
{
    KIT_CHANNEL;
    if (!(angle >= 0.0f) || angle > 360.0f)
        return FMOD_ERR_INVALID_PARAM;
    slot->spread = angle;
    system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DPanLevel(float level)
{
    KIT_CHANNEL;
    if (!(level >= 0.0f) || level > 1.0f)
        return FMOD_ERR_INVALID_PARAM;
    slot->panLevel = level;
    if (slot->source != 0 && kit::SystemImpl::PlaysMono(*slot) != slot->monoBound)
        system->BindSource(slotIndex);
    else
        system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DDopplerLevel(float level)
{
    KIT_CHANNEL;
    if (!(level >= 0.0f) || level > 5.0f)
        return FMOD_ERR_INVALID_PARAM;
    slot->dopplerLevel = level;
    system->ApplyChannel(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::isPlaying(bool* isplaying)
{
    KIT_CHANNEL;
    if (isplaying == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    bool playing = !slot->ended;
    if (playing && slot->source != 0 && slot->alPlayed)
    {
        system->MakeCurrent(slot->device);
        ALint state = AL_INITIAL;
        alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
        // A stream waiting for data that has not arrived yet is stopped but still playing.
        playing = state != AL_STOPPED || (slot->decoder != nullptr && !slot->streamEnded);
    }
    *isplaying = playing;
    return FMOD_OK;
}

FMOD_RESULT Channel::isVirtual(bool* isvirtual)
{
    KIT_CHANNEL;
    if (isvirtual == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Asked after plays the update has not ranked yet: ranked now, once for all of them (a
    // play only marks the voices unranked), so the answer is the ranking of what is known now.
    if (system->voicesUnranked)
        system->UpdateVirtualVoices();
    *isvirtual = slot->isVirtual || slot->virtualized;
    return FMOD_OK;
}

FMOD_RESULT Channel::getAudibility(float* audibility)
{
    KIT_CHANNEL;
    if (audibility == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    float value = slot->mute ? 0.0f : slot->volume * (slot->is3D ? slot->rolloffGain : 1.0f);
    for (GroupImpl* g = slot->group; g != nullptr; g = g->parent)
        value *= g->Gain();
    *audibility = value;
    return FMOD_OK;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound)
{
    KIT_CHANNEL;
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *sound = slot->sound;
    return FMOD_OK;
}

FMOD_RESULT Channel::setMode(FMOD_MODE mode)
{
    KIT_CHANNEL;
    unsigned int loopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
    const FMOD_MODE oldMode = slot->mode;
    if ((mode & loopBits) != 0)
        slot->mode = (slot->mode & ~loopBits) | (mode & loopBits);
    bool want3D = (mode & FMOD_3D) != 0 ? true : (mode & FMOD_2D) != 0 ? false : slot->is3D;
    const bool loopingChanged = ((oldMode ^ slot->mode) & loopBits) != 0;
    // A counted loop switched on or off changes how the buffer is attached; a stream counts
    // its passes as it decodes, whatever the count.
    const bool streamLooping = loopingChanged && slot->decoder != nullptr;
    if (want3D != slot->is3D || (loopingChanged && !streamLooping && slot->loopCount >= 0 && slot->source != 0))
    {
        slot->is3D = want3D;
        slot->mode = (slot->mode & ~(FMOD_2D | FMOD_3D)) | (want3D ? FMOD_3D : FMOD_2D);
        system->BindSource(slotIndex);
    }
    else
    {
        if (streamLooping)
            system->SetStreamLooping(slotIndex);
        system->ApplyChannel(slotIndex);
    }
    return FMOD_OK;
}

FMOD_RESULT Channel::getMode(FMOD_MODE* mode)
{
    KIT_CHANNEL;
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mode = slot->mode;
    return FMOD_OK;
}

FMOD_RESULT Channel::setLoopCount(int loopcount)
{
    KIT_CHANNEL;
    if (loopcount < -1)
        return FMOD_ERR_INVALID_PARAM;
    slot->loopCount = loopcount;
    // The queue of passes is built anew, counting from the pass now playing.
    if (slot->source != 0)
        system->BindSource(slotIndex);
    return FMOD_OK;
}

FMOD_RESULT Channel::setUserData(void* userdata)
{
    KIT_CHANNEL;
    slot->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT Channel::getUserData(void** userdata)
{
    KIT_CHANNEL;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = slot->userData;
    return FMOD_OK;
}
#undef KIT_CHANNEL

// ---------------------------------------------------------------------------------------------
// ChannelGroup.

#define KIT_GROUP                                                                                                      \
    GroupImpl* self = static_cast<GroupImpl*>(this);                                                                   \
    SystemImpl* system = self->system;                                                                                 \
    kit::CallLock guard(system)

FMOD_RESULT ChannelGroup::release()
{
    KIT_GROUP;
    if (self == system->master)
        return FMOD_ERR_INVALID_HANDLE;
    // Members and child groups move to the master group.
    for (GroupImpl* child : std::vector<GroupImpl*>(self->children))
        system->master->addGroup(child);
    // A group without units has no device: removing it changes no other part of the topology,
    // so only its members are refreshed (sources come and go with every played clip).
    const bool light = system->IsUnitlessSubtree(self);
    std::vector<int> members;
    for (size_t i = 0; i < system->usedChannelEnd; ++i)
        if (system->channels[i].used && system->channels[i].group == self)
        {
            system->channels[i].group = system->master;
            members.push_back(int(i));
        }
    while (self->head != self->unit)
        kit::RemoveFromChain(system, self->head);
    if (self->parent != nullptr)
    {
        auto& siblings = self->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    }
    kit::DisconnectAll(self->unit, true, true);
    if (!light)
        system->RebuildTopology();
    if (self->device != nullptr)
        system->DestroyMixDevice(self->device);
    auto& units = system->dsps;
    units.erase(std::remove(units.begin(), units.end(), self->unit), units.end());
    kit::Delete(self->unit);
    auto& all = system->groups;
    all.erase(std::remove(all.begin(), all.end(), self), all.end());
    kit::Delete(self);
    if (light)
        system->RefreshChannels(members);
    else
        system->RebuildTopology();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getSystemObject(System** out)
{
    KIT_GROUP;
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *out = system;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setVolume(float volume)
{
    KIT_GROUP;
    if (std::isnan(volume))
        return FMOD_ERR_INVALID_PARAM;
    self->volume = std::min(std::max(volume, 0.0f), 1.0f);
    system->ApplyGroupTree();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getVolume(float* volume)
{
    KIT_GROUP;
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *volume = self->volume;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setPitch(float pitch)
{
    KIT_GROUP;
    if (!(pitch >= 0.0f) || pitch > 10.0f)
        return FMOD_ERR_INVALID_PARAM;
    self->pitch = pitch;
    system->ApplyGroupTree();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getPitch(float* pitch)
{
    KIT_GROUP;
    if (pitch == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *pitch = self->pitch;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setPaused(bool paused)
{
    KIT_GROUP;
    self->paused = paused;
    system->ApplyGroupTree();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getPaused(bool* paused)
{
    KIT_GROUP;
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *paused = self->paused;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setMute(bool mute)
{
    KIT_GROUP;
    self->mute = mute;
    system->ApplyGroupTree();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getMute(bool* mute)
{
    KIT_GROUP;
    if (mute == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mute = self->mute;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::addGroup(ChannelGroup* group)
{
    KIT_GROUP;
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    GroupImpl* child = static_cast<GroupImpl*>(group);
    if (child->system != system || child == system->master || kit::IsAncestorOrSelfGroup(child, self))
        return FMOD_ERR_INVALID_PARAM;
    if (child->parent != nullptr)
    {
        auto& siblings = child->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
        for (ConnImpl* c : std::vector<ConnImpl*>(child->head->outputs))
            if (c->groupLink)
                kit::Unlink(c);
    }
    child->parent = self;
    self->children.push_back(child);
    kit::Connect(self->unit, child->head, true);
    // Groups are made and moved for every played source: a subtree without units changes no
    // device, so only the channels under it are refreshed.
    if (!system->RefreshUnitlessSubtree(child))
        system->RebuildTopology();
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getNumGroups(int* numgroups)
{
    KIT_GROUP;
    if (numgroups == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numgroups = int(self->children.size());
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getGroup(int index, ChannelGroup** group)
{
    KIT_GROUP;
    if (group == nullptr || index < 0 || index >= int(self->children.size()))
        return FMOD_ERR_INVALID_PARAM;
    *group = self->children[size_t(index)];
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getParentGroup(ChannelGroup** group)
{
    KIT_GROUP;
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = self->parent;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getDSPHead(DSP** dsp)
{
    KIT_GROUP;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = self->head;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection)
{
    KIT_GROUP;
    if (connection != nullptr)
        *connection = nullptr;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    DSPImpl* unit = static_cast<DSPImpl*>(dsp);
    if (unit->system != system || unit->groupOwner != nullptr || unit->isOutputUnit)
        return FMOD_ERR_INVALID_PARAM;
    kit::RemoveFromChain(system, unit);
    kit::DisconnectAll(unit, false, true);
    // The new unit takes the head's place in every output, and the old head becomes its input.
    DSPImpl* oldHead = self->head;
    for (ConnImpl* c : std::vector<ConnImpl*>(oldHead->outputs))
    {
        DSPImpl* above = c->output;
        bool link = c->groupLink;
        float mix = c->mix;
        kit::Unlink(c);
        kit::Connect(above, unit, link)->mix = mix;
    }
    ConnImpl* created = kit::Connect(unit, oldHead, false);
    self->head = unit;
    unit->active = true;
    system->RebuildTopology();
    if (connection != nullptr)
        *connection = created;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getName(char* name, int namelen)
{
    KIT_GROUP;
    if (name == nullptr || namelen <= 0)
        return FMOD_ERR_INVALID_PARAM;
    std::strncpy(name, self->name, size_t(namelen - 1));
    name[namelen - 1] = '\0';
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getNumChannels(int* numchannels)
{
    KIT_GROUP;
    if (numchannels == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    int count = 0;
    for (size_t i = 0; i < system->usedChannelEnd; ++i)
        if (system->channels[i].used && system->channels[i].group == self)
            ++count;
    *numchannels = count;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getChannel(int index, Channel** channel)
{
    KIT_GROUP;
    if (channel == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *channel = nullptr;
    int count = 0;
    for (size_t i = 0; i < system->usedChannelEnd; ++i)
        if (system->channels[i].used && system->channels[i].group == self && count++ == index)
        {
            *channel = kit::MakeChannelHandle(system, int(i));
            return FMOD_OK;
        }
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT ChannelGroup::getWaveData(float* wavearray, int numvalues, int channeloffset)
{
    KIT_GROUP;
    int channels = system->outputChannels;
    if (wavearray == nullptr || numvalues <= 0 || channeloffset < 0 || channeloffset >= channels)
        return FMOD_ERR_INVALID_PARAM;
    if (self->history.empty())
    {
        // Only the master group and groups with a sub-mix keep their output.
        if (self->device == nullptr)
            return FMOD_ERR_UNSUPPORTED;
        self->history.assign(size_t(16384) * size_t(channels), 0.0f);
    }
    size_t frames = self->history.size() / size_t(channels);
    if (size_t(numvalues) > frames)
        return FMOD_ERR_INVALID_PARAM;
    size_t end = self->historyPosition / size_t(channels);
    for (int i = 0; i < numvalues; ++i)
    {
        size_t frame = (end + frames - size_t(numvalues) + size_t(i)) % frames;
        wavearray[i] = self->history[frame * size_t(channels) + size_t(channeloffset)];
    }
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getSpectrum(float* spectrumarray, int numvalues, int channeloffset,
                                      FMOD_DSP_FFT_WINDOW windowtype)
{
    if (spectrumarray == nullptr || numvalues < 64 || numvalues > 8192 || (numvalues & (numvalues - 1)) != 0)
        return FMOD_ERR_INVALID_PARAM;
    // The spectrum of the last 2 * numvalues frames: magnitudes of the first numvalues bins.
    size_t n = size_t(numvalues) * 2;
    std::vector<float> wave(n);
    FMOD_RESULT result = getWaveData(wave.data(), int(n), channeloffset);
    if (result != FMOD_OK)
        return result;
    std::vector<std::complex<double>> data(n);
    for (size_t i = 0; i < n; ++i)
    {
        double w = 1.0;
        double x = double(i) / double(n - 1);
        switch (windowtype)
        {
        case FMOD_DSP_FFT_WINDOW_TRIANGLE: w = 1.0 - std::fabs(2.0 * x - 1.0); break;
        case FMOD_DSP_FFT_WINDOW_HAMMING: w = 0.54 - 0.46 * std::cos(2.0 * M_PI * x); break;
        case FMOD_DSP_FFT_WINDOW_HANNING: w = 0.5 * (1.0 - std::cos(2.0 * M_PI * x)); break;
        case FMOD_DSP_FFT_WINDOW_BLACKMAN: w = 0.42 - 0.5 * std::cos(2.0 * M_PI * x) + 0.08 * std::cos(4.0 * M_PI * x); break;
        case FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS:
            w = 0.35875 - 0.48829 * std::cos(2.0 * M_PI * x) + 0.14128 * std::cos(4.0 * M_PI * x) -
                0.01168 * std::cos(6.0 * M_PI * x);
            break;
        default: break;
        }
        data[i] = std::complex<double>(wave[i] * w, 0.0);
    }
    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        std::complex<double> step = std::polar(1.0, -2.0 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                std::complex<double> u = data[i + k], v = data[i + k + len / 2] * w;
                data[i + k] = u + v;
                data[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    for (int i = 0; i < numvalues; ++i)
        spectrumarray[i] = float(std::abs(data[size_t(i)]) * 2.0 / double(n));
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getAudibilityFactor(float* factor)
{
    KIT_GROUP;
    if (factor == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    float value = 1.0f;
    for (GroupImpl* g = self; g != nullptr; g = g->parent)
        value *= g->Gain() * g->audibilityFactor;
    *factor = value;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setAudibilityFactor(float factor)
{
    KIT_GROUP;
    if (!(factor >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    self->audibilityFactor = factor;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setUserData(void* userdata)
{
    KIT_GROUP;
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getUserData(void** userdata)
{
    KIT_GROUP;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = self->userData;
    return FMOD_OK;
}
#undef KIT_GROUP

// ---------------------------------------------------------------------------------------------
// DSP.

FMOD_RESULT System::createDSP(const FMOD_DSP_DESCRIPTION* description, DSP** dsp)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (dsp == nullptr || description == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = nullptr;
    DSPImpl* unit = nullptr;
    {
        std::lock_guard guard(self->lock);
        if (!self->initialized)
            return FMOD_ERR_UNINITIALIZED;
        unit = kit::New<DSPImpl>();
        if (unit == nullptr)
            return FMOD_ERR_MEMORY;
        unit->system = self;
        unit->description = *description;
        unit->description.name[31] = '\0';
        unit->userData = description->userdata;
        unit->state.instance = reinterpret_cast<FMOD_DSP*>(static_cast<DSP*>(unit));
        self->dsps.push_back(unit);
    }
    if (description->create != nullptr)
    {
        FMOD_RESULT result = description->create(&unit->state);
        if (result != FMOD_OK)
        {
            std::lock_guard guard(self->lock);
            unit->description.release = nullptr; // never created: nothing to release
            kit::DestroyDSP(unit);
            return result;
        }
    }
    *dsp = unit;
    return FMOD_OK;
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP** dsp)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = nullptr;
    FMOD_DSP_DESCRIPTION description = {};
    float defaults[16] = {};
    switch (type)
    {
    case FMOD_DSP_TYPE_MIXER: std::strcpy(description.name, "Mixer"); break;
    case FMOD_DSP_TYPE_LOWPASS:
    case FMOD_DSP_TYPE_ITLOWPASS:
        std::strcpy(description.name, "Lowpass");
        defaults[0] = 5000.0f;
        defaults[1] = 1.0f;
        description.numparameters = 2;
        break;
    case FMOD_DSP_TYPE_HIGHPASS:
        std::strcpy(description.name, "Highpass");
        defaults[0] = 5000.0f;
        defaults[1] = 1.0f;
        description.numparameters = 2;
        break;
    case FMOD_DSP_TYPE_ECHO:
        std::strcpy(description.name, "Echo");
        defaults[0] = 500.0f;
        defaults[1] = 0.5f;
        defaults[2] = 0.0f;
        defaults[3] = 1.0f;
        defaults[4] = 1.0f;
        description.numparameters = 5;
        break;
    case FMOD_DSP_TYPE_DISTORTION:
        std::strcpy(description.name, "Distortion");
        defaults[0] = 0.5f;
        description.numparameters = 1;
        break;
    case FMOD_DSP_TYPE_CHORUS:
        std::strcpy(description.name, "Chorus");
        defaults[0] = 0.5f;
        defaults[1] = 0.5f;
        defaults[2] = 0.5f;
        defaults[3] = 0.5f;
        defaults[4] = 40.0f;
        defaults[5] = 0.8f;
        defaults[6] = 0.03f;
        description.numparameters = 7;
        break;
    case FMOD_DSP_TYPE_SFXREVERB:
    {
        std::strcpy(description.name, "SFX Reverb");
        static const float kReverbDefaults[14] = {0.0f,  -10000.0f, 0.0f, 1.0f, 0.5f,   -10000.0f, 0.02f,
                                                  0.0f,  0.04f,     100.0f, 100.0f, 5000.0f, 0.0f, 250.0f};
        std::copy(kReverbDefaults, kReverbDefaults + 14, defaults);
        description.numparameters = 14;
        break;
    }
    default:
        if (!kit::DescribeDspType(type, description.name, &description.numparameters, defaults))
            return FMOD_ERR_UNSUPPORTED;
        break;
    }
    FMOD_RESULT result = createDSP(&description, dsp);
    if (result != FMOD_OK)
        return result;
    std::lock_guard guard(self->lock);
    DSPImpl* unit = static_cast<DSPImpl*>(*dsp);
    unit->type = type;
    std::copy(defaults, defaults + 16, unit->parameters);
    return FMOD_OK;
}

#define KIT_DSP                                                                                                        \
    DSPImpl* self = static_cast<DSPImpl*>(this);                                                                       \
    SystemImpl* system = self->system;                                                                                 \
    kit::CallLock guard(system)

FMOD_RESULT DSP::release()
{
    KIT_DSP;
    if (self->groupOwner != nullptr || self->isOutputUnit)
        return FMOD_ERR_INVALID_HANDLE;
    kit::DestroyDSP(self);
    return FMOD_OK;
}

FMOD_RESULT DSP::getSystemObject(System** out)
{
    KIT_DSP;
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *out = system;
    return FMOD_OK;
}

FMOD_RESULT DSP::addInput(DSP* target, DSPConnection** connection)
{
    KIT_DSP;
    if (connection != nullptr)
        *connection = nullptr;
    if (target == nullptr || target == this)
        return FMOD_ERR_INVALID_PARAM;
    DSPImpl* input = static_cast<DSPImpl*>(target);
    if (input->system != system)
        return FMOD_ERR_INVALID_PARAM;
    ConnImpl* created = kit::Connect(self, input, false);
    input->active = true;
    if (connection != nullptr)
        *connection = created;
    return FMOD_OK;
}

FMOD_RESULT DSP::disconnectFrom(DSP* target)
{
    KIT_DSP;
    if (target == nullptr)
        return disconnectAll(true, true);
    for (ConnImpl* c : std::vector<ConnImpl*>(self->inputs))
        if (c->input == target)
            kit::Unlink(c);
    for (ConnImpl* c : std::vector<ConnImpl*>(self->outputs))
        if (c->output == target)
            kit::Unlink(c);
    return FMOD_OK;
}

FMOD_RESULT DSP::disconnectAll(bool inputs, bool outputs)
{
    KIT_DSP;
    if (self->groupOwner != nullptr || self->isOutputUnit)
        return FMOD_ERR_INVALID_PARAM;
    kit::RemoveFromChain(system, self);
    kit::DisconnectAll(self, inputs, outputs);
    return FMOD_OK;
}

FMOD_RESULT DSP::remove()
{
    KIT_DSP;
    if (self->groupOwner != nullptr || self->isOutputUnit)
        return FMOD_ERR_INVALID_PARAM;
    if (kit::ChainOwner(system, self) != nullptr)
        kit::RemoveFromChain(system, self);
    else
    {
        // Join every output to every input.
        std::vector<ConnImpl*> ins = self->inputs, outs = self->outputs;
        for (ConnImpl* o : outs)
            for (ConnImpl* i : ins)
                kit::Connect(o->output, i->input, false);
        kit::DisconnectAll(self, true, true);
    }
    return FMOD_OK;
}

FMOD_RESULT DSP::getNumInputs(int* numinputs)
{
    KIT_DSP;
    if (numinputs == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numinputs = int(self->inputs.size());
    return FMOD_OK;
}

FMOD_RESULT DSP::getNumOutputs(int* numoutputs)
{
    KIT_DSP;
    if (numoutputs == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numoutputs = int(self->outputs.size());
    return FMOD_OK;
}

FMOD_RESULT DSP::getInput(int index, DSP** input, DSPConnection** inputconnection)
{
    KIT_DSP;
    if (index < 0 || index >= int(self->inputs.size()))
        return FMOD_ERR_INVALID_PARAM;
    ConnImpl* c = self->inputs[size_t(index)];
    if (input != nullptr)
        *input = c->input;
    if (inputconnection != nullptr)
        *inputconnection = c;
    return FMOD_OK;
}

FMOD_RESULT DSP::getOutput(int index, DSP** output, DSPConnection** outputconnection)
{
    KIT_DSP;
    if (index < 0 || index >= int(self->outputs.size()))
        return FMOD_ERR_INVALID_PARAM;
    ConnImpl* c = self->outputs[size_t(index)];
    if (output != nullptr)
        *output = c->output;
    if (outputconnection != nullptr)
        *outputconnection = c;
    return FMOD_OK;
}

FMOD_RESULT DSP::setActive(bool active)
{
    KIT_DSP;
    self->active = active;
    return FMOD_OK;
}

FMOD_RESULT SetDSPInactiveSilences(DSP* dsp, bool silences)
{
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    DSPImpl* self = static_cast<DSPImpl*>(dsp);
    std::lock_guard guard(self->system->lock);
    self->silentWhenInactive = silences;
    return FMOD_OK;
}

FMOD_RESULT DSP::getActive(bool* active)
{
    KIT_DSP;
    if (active == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *active = self->active;
    return FMOD_OK;
}

FMOD_RESULT DSP::setBypass(bool bypass)
{
    KIT_DSP;
    self->bypass = bypass;
    return FMOD_OK;
}

FMOD_RESULT DSP::getBypass(bool* bypass)
{
    KIT_DSP;
    if (bypass == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bypass = self->bypass;
    return FMOD_OK;
}

FMOD_RESULT DSP::setParameter(int index, float value)
{
    KIT_DSP;
    // A NaN is no parameter: a unit's filter or level kept it in its state for good.
    if (index < 0 || index >= self->description.numparameters || std::isnan(value))
        return FMOD_ERR_INVALID_PARAM;
    if (self->description.setparameter != nullptr)
        return self->description.setparameter(&self->state, index, value);
    if (index < 16)
    {
        self->parameters[index] = value;
        self->biquadDirty = true;
        self->efxDirty = true;
    }
    return FMOD_OK;
}

FMOD_RESULT DSP::getParameter(int index, float* value, char* valuestr, int valuestrlen)
{
    KIT_DSP;
    if (index < 0 || index >= self->description.numparameters)
        return FMOD_ERR_INVALID_PARAM;
    if (self->description.getparameter != nullptr)
    {
        char text[32] = {};
        float v = 0.0f;
        FMOD_RESULT result = self->description.getparameter(&self->state, index, &v, text);
        if (value != nullptr)
            *value = v;
        if (valuestr != nullptr && valuestrlen > 0)
        {
            std::strncpy(valuestr, text, size_t(valuestrlen - 1));
            valuestr[valuestrlen - 1] = '\0';
        }
        return result;
    }
    if (value != nullptr)
        *value = index < 16 ? self->parameters[index] : 0.0f;
    if (valuestr != nullptr && valuestrlen > 0)
        valuestr[0] = '\0';
    return FMOD_OK;
}

FMOD_RESULT DSP::getNumParameters(int* numparams)
{
    KIT_DSP;
    if (numparams == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numparams = self->description.numparameters;
    return FMOD_OK;
}

FMOD_RESULT DSP::getInfo(char* name, unsigned int* version, int* channels, int* configwidth, int* configheight)
{
    KIT_DSP;
    if (name != nullptr)
    {
        std::memcpy(name, self->description.name, 32);
        name[31] = '\0';
    }
    if (version != nullptr)
        *version = self->description.version;
    if (channels != nullptr)
        *channels = self->description.channels;
    if (configwidth != nullptr)
        *configwidth = 0;
    if (configheight != nullptr)
        *configheight = 0;
    return FMOD_OK;
}

FMOD_RESULT DSP::getType(FMOD_DSP_TYPE* type)
{
    KIT_DSP;
    if (type == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *type = self->type;
    return FMOD_OK;
}

FMOD_RESULT DSP::reset()
{
    KIT_DSP;
    self->biquad = kit::BiquadState();
    self->biquadDirty = true;
    std::fill(self->echoLine.begin(), self->echoLine.end(), 0.0f);
    kit::DestroyDspTypeState(self);
    if (self->description.reset != nullptr)
        return self->description.reset(&self->state);
    return FMOD_OK;
}

FMOD_RESULT DSP::setUserData(void* userdata)
{
    KIT_DSP;
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT DSP::getUserData(void** userdata)
{
    KIT_DSP;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = self->userData;
    return FMOD_OK;
}
#undef KIT_DSP

FMOD_RESULT DSPConnection::getInput(DSP** input)
{
    if (input == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *input = static_cast<ConnImpl*>(this)->input;
    return FMOD_OK;
}

FMOD_RESULT DSPConnection::getOutput(DSP** output)
{
    if (output == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *output = static_cast<ConnImpl*>(this)->output;
    return FMOD_OK;
}

FMOD_RESULT DSPConnection::setMix(float volume)
{
    ConnImpl* self = static_cast<ConnImpl*>(this);
    std::lock_guard guard(self->input->system->lock);
    self->mix = volume;
    // A group's link to its parent carries the group's gain.
    if (self->groupLink)
        self->input->system->ApplyGroupTree();
    return FMOD_OK;
}

FMOD_RESULT DSPConnection::getMix(float* volume)
{
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *volume = static_cast<ConnImpl*>(this)->mix;
    return FMOD_OK;
}

// ---------------------------------------------------------------------------------------------
// Reverb: the record and the 3D placement; System::update blends the active reverbs into each
// device's EAX reverb.

FMOD_RESULT Reverb::release()
{
    kit::ReverbImpl* self = static_cast<kit::ReverbImpl*>(this);
    SystemImpl* system = self->system;
    std::lock_guard guard(system->lock);
    auto& all = system->reverbs;
    all.erase(std::remove(all.begin(), all.end(), self), all.end());
    kit::Delete(self);
    return FMOD_OK;
}

FMOD_RESULT Reverb::set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance)
{
    kit::ReverbImpl* self = static_cast<kit::ReverbImpl*>(this);
    std::lock_guard guard(self->system->lock);
    if (mindistance < 0.0f || maxdistance < mindistance)
        return FMOD_ERR_INVALID_PARAM;
    if (position != nullptr)
        self->position = *position;
    self->minDistance = mindistance;
    self->maxDistance = maxdistance;
    return FMOD_OK;
}

FMOD_RESULT Reverb::get3DAttributes(FMOD_VECTOR* position, float* mindistance, float* maxdistance)
{
    kit::ReverbImpl* self = static_cast<kit::ReverbImpl*>(this);
    if (position != nullptr)
        *position = self->position;
    if (mindistance != nullptr)
        *mindistance = self->minDistance;
    if (maxdistance != nullptr)
        *maxdistance = self->maxDistance;
    return FMOD_OK;
}

FMOD_RESULT Reverb::setProperties(const FMOD_REVERB_PROPERTIES* properties)
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    kit::ReverbImpl* self = static_cast<kit::ReverbImpl*>(this);
    std::lock_guard guard(self->system->lock);
    self->properties = *properties;
    return FMOD_OK;
}

FMOD_RESULT Reverb::getProperties(FMOD_REVERB_PROPERTIES* properties)
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *properties = static_cast<kit::ReverbImpl*>(this)->properties;
    return FMOD_OK;
}

FMOD_RESULT Reverb::setActive(bool active)
{
    kit::ReverbImpl* self = static_cast<kit::ReverbImpl*>(this);
    std::lock_guard guard(self->system->lock);
    self->active = active;
    return FMOD_OK;
}

FMOD_RESULT Reverb::getActive(bool* active)
{
    if (active == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *active = static_cast<kit::ReverbImpl*>(this)->active;
    return FMOD_OK;
}

FMOD_RESULT Reverb::setUserData(void* userdata)
{
    static_cast<kit::ReverbImpl*>(this)->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT Reverb::getUserData(void** userdata)
{
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = static_cast<kit::ReverbImpl*>(this)->userData;
    return FMOD_OK;
}
} // namespace FMOD
