// The voices: a channel slot found for each play (the lowest free one, or the voice that matters
// least stolen), the ranking that makes voices beyond the real voice count virtual, a voice's
// OpenAL source bound in its group's device, its gain, pitch, looping and placing applied, and
// its release.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
namespace
{
// OpenAL's resampler for the one the system's software format names (nearest, linear, cubic; a
// spline takes OpenAL's best, its last), on the current context; -1 when it offers no choice.
ALint AlResamplerFor(FMOD_DSP_RESAMPLER method)
{
    if (!alIsExtensionPresent("AL_SOFT_source_resampler"))
        return -1;
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    if (count <= 0)
        return -1;
    if (method == FMOD_DSP_RESAMPLER_SPLINE)
        return count - 1;
    const char* wanted = method == FMOD_DSP_RESAMPLER_NOINTERP ? "point"
                         : method == FMOD_DSP_RESAMPLER_CUBIC  ? "cubic"
                                                               : "linear";
    for (ALint i = 0; i < count; ++i)
    {
        const ALchar* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
        std::string lower = name != nullptr ? name : "";
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find(wanted) != std::string::npos || (method == FMOD_DSP_RESAMPLER_NOINTERP &&
                                                        lower.find("nearest") != std::string::npos))
            return i;
    }
    return -1;
}
} // namespace

void SystemImpl::UpdateVirtualVoices()
{
    voicesUnranked = false;
    voiceSlotVisits += usedChannelEnd;
    std::vector<int> voices;
    for (size_t i = 0; i < usedChannelEnd; ++i)
        if (channels[i].used && channels[i].sound != nullptr && !channels[i].ended)
            voices.push_back(int(i));
    const size_t real = size_t(std::max(softwareChannels, 0));
    if (voices.size() > real)
    {
        // Each voice's audibility is worked out once, not on every comparison: the walk up its
        // groups was most of a sort that runs on every played sound.
        struct RankedVoice
        {
            int priority;
            float audibility;
            int index;
        };
        std::vector<RankedVoice> ranked;
        ranked.reserve(voices.size());
        for (int i : voices)
        {
            const ChannelSlot& s = channels[size_t(i)];
            float value = s.mute ? 0.0f : s.volume * (s.is3D ? s.rolloffGain : 1.0f);
            for (GroupImpl* g = s.group; g != nullptr; g = g->parent)
                value *= g->Gain() * g->audibilityFactor;
            ranked.push_back(RankedVoice{s.priority, value, i});
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const RankedVoice& x, const RankedVoice& y) {
            if (x.priority != y.priority)
                return x.priority < y.priority;
            return x.audibility > y.audibility;
        });
        for (size_t r = 0; r < ranked.size(); ++r)
            voices[r] = ranked[r].index;
    }
    for (size_t rank = 0; rank < voices.size(); ++rank)
    {
        ChannelSlot& slot = channels[size_t(voices[rank])];
        const bool silent = rank >= real;
        if (slot.virtualized != silent)
        {
            slot.virtualized = silent;
            ApplyChannel(voices[rank]);
        }
    }
}

int SystemImpl::AllocateChannel(int priority)
{
    // The lowest free slot, as before; the slots below the first free one are all in use.
    for (size_t i = freeChannelFrom; i < channels.size(); ++i)
    {
        ++voiceSlotVisits;
        if (!channels[i].used)
        {
            freeChannelFrom = i;
            return int(i);
        }
    }
    freeChannelFrom = channels.size();
    // Every slot in use: the voice that matters least is stolen.
    int victim = -1;
    for (size_t i = 0; i < channels.size(); ++i)
    {
        ++voiceSlotVisits;
        const ChannelSlot& slot = channels[i];
        // Larger numbers matter less; among equals the quietest goes first.
        if (slot.priority < priority)
            continue;
        if (victim < 0)
        {
            victim = int(i);
            continue;
        }
        const ChannelSlot& best = channels[size_t(victim)];
        const float level = slot.mute ? 0.0f : slot.volume * slot.rolloffGain;
        const float bestLevel = best.mute ? 0.0f : best.volume * best.rolloffGain;
        if (slot.priority > best.priority || (slot.priority == best.priority && level < bestLevel))
            victim = int(i);
    }
    if (victim < 0)
        return -1;
    // The stolen voice ends: its owner hears of it as of any ending, then the slot is reused.
    ChannelSlot& stolen = channels[size_t(victim)];
    FMOD_CHANNEL_CALLBACK callback = stolen.callback;
    Channel* handle = MakeChannelHandle(this, victim);
    if (callback != nullptr)
        callback(reinterpret_cast<FMOD_CHANNEL*>(handle), FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
    if (channels[size_t(victim)].used)
        ReleaseChannel(victim);
    return victim;
}

// Moves (or first creates) a channel's source into the device of its group, keeping its place.
bool SystemImpl::BindSource(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    MixDevice* target = DeviceFor(slot.group);
    ALint offset = 0;
    ALint state = AL_INITIAL;
    unsigned int streamFrame = 0;
    if (slot.source != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        if (slot.decoder != nullptr)
            streamFrame = StreamPosition(slot);
        alGetSourcei(slot.source, AL_SAMPLE_OFFSET, &offset);
        alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
        if (state == AL_INITIAL && slot.decoder == nullptr)
            offset = ALint(slot.startOffset);
        else if (slot.reversed && slot.sound != nullptr && slot.sound->frames > 0)
            offset = ALint(slot.sound->frames - 1 - std::min(unsigned(std::max(offset, 0)), slot.sound->frames - 1));
        alSourceStop(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0);
        alDeleteSources(1, &slot.source);
        slot.source = 0;
    }
    // A stream's buffers belong to the device it leaves; it decodes anew from where it was.
    ReleaseStream(slot);
    if (slot.balancedBuffer != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        alDeleteBuffers(1, &slot.balancedBuffer);
    }
    slot.balancedBuffer = 0;
    slot.reversed = false;
    slot.device = target;
    if (slot.sound == nullptr || target == nullptr)
        return false;
    MakeCurrent(target);
    slot.monoBound = PlaysMono(slot);
    const bool streamed = slot.sound->streamed;
    // A voice of a negative frequency (a sound held as samples) plays the sound's frames
    // reversed; a 2D stereo voice off centre plays a copy of its own with its sides weighted.
    const bool backwards = !streamed && slot.frequency < 0.0f;
    ALuint buffer = streamed ? 0 : GetBufferFor(slot.sound, target, slot.monoBound, backwards);
    slot.reversed = backwards && buffer != 0;
    if (!streamed && !slot.monoBound && slot.pan != 0.0f && slot.sound->channels == 2)
    {
        MakeCurrent(target);
        slot.balancedBuffer = MakeBalancedBuffer(slot.sound, slot.pan, backwards);
        if (slot.balancedBuffer != 0)
        {
            buffer = slot.balancedBuffer;
            slot.reversed = backwards;
        }
    }
    MakeCurrent(target);
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (source != 0 && resampler != FMOD_DSP_RESAMPLER_LINEAR)
    {
        const ALint chosen = AlResamplerFor(resampler);
        if (chosen >= 0)
            alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, chosen);
        alGetError();
    }
    if (streamed && alGetError() == AL_NO_ERROR)
    {
        slot.decoder = CreateStreamDecoder(slot.sound);
        if (slot.decoder != nullptr)
        {
            ALuint buffers[kStreamBufferCount] = {};
            alGenBuffers(kStreamBufferCount, buffers);
            if (alGetError() == AL_NO_ERROR)
                slot.streamFree.assign(buffers, buffers + kStreamBufferCount);
            else
                ReleaseStream(slot);
        }
    }
    if (alGetError() != AL_NO_ERROR || (streamed ? slot.decoder == nullptr : buffer == 0))
    {
        if (source != 0)
            alDeleteSources(1, &source);
        slot.isVirtual = true;
        return false;
    }
    slot.isVirtual = false;
    slot.source = source;
    slot.applied = AppliedSourceState();
    slot.stepLock = VoiceStepLock();
    slot.boundBuffer = buffer;
    // A loop with a count plays through a queue holding the buffer once per pass.
    slot.countedLoops = !streamed && slot.loopCount >= 0 && (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0 &&
                        slot.sound->frames > 0;
    if (streamed)
    {
        // The same pass counting as a buffer's: -1 loops for ever.
        const bool looping = (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
        slot.streamPasses = !looping ? 0 : slot.loopCount < 0 ? -1 : slot.loopCount;
        slot.decodePosition = streamFrame < slot.sound->frames ? streamFrame : 0;
        slot.decoder->Seek(slot.decodePosition);
        slot.streamEnded = false;
        offset = 0;
        FillStream(index);
    }
    else if (slot.countedLoops)
    {
        if (offset > 0)
            offset = ALint(unsigned(offset) % slot.sound->frames);
        slot.passesToQueue = slot.loopCount + 1;
        RefillCountedLoops(index);
    }
    else
        alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcef(source, AL_MAX_GAIN, 16.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    if (slot.monoBound)
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
    }
    else
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    ApplyChannel(index);
    ApplyVoiceReverbSend(this, slot);
    MakeCurrent(target);
    if (slot.reversed)
        offset = ALint(slot.sound->frames - 1 - std::min(unsigned(std::max(offset, 0)), slot.sound->frames - 1));
    if (offset > 0)
        alSourcei(source, AL_SAMPLE_OFFSET, offset);
    if (state == AL_PLAYING || state == AL_PAUSED)
    {
        alSourcePlay(source);
        if (state == AL_PAUSED)
            alSourcePause(source);
    }
    ApplyChannelState(index);
    return true;
}

bool SystemImpl::PlaysMono(const ChannelSlot& slot)
{
    // Centred 2D voices play straight into the output channels at full level; so do 3D voices
    // of multichannel sounds at 3D level 0, which keep their own channel layout. Mono 3D
    // voices stay placed around the listener at every level, so blending is continuous.
    const bool mono = slot.sound != nullptr && slot.sound->channels == 1;
    if (slot.is3D)
        return slot.panLevel > 0.0f || mono;
    return slot.pan != 0.0f && mono;
}

// Gain, pitch, looping and 3D values of one voice from its own settings and its groups.
void SystemImpl::ApplyChannel(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    float gain = slot.mute ? 0.0f : slot.volume;
    float pitch = 1.0f;
    bool withinDevice = true;
    for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
    {
        if (g->device != nullptr || g == master)
            withinDevice = false;
        if (withinDevice)
            gain *= g->Gain();
        pitch *= g->pitch;
    }
    if (slot.dspFeed != nullptr)
    {
        MakeCurrent(slot.dspFeed->parent);
        alSourcef(slot.dspFeed->source, AL_GAIN, gain);
        return;
    }
    if (slot.source == 0 || slot.sound == nullptr)
        return;
    // The 3D level blends the distance attenuation in: level 0 is a plain 2D voice.
    const float level = std::min(std::max(slot.panLevel, 0.0f), 1.0f);
    if (slot.is3D)
        gain *= 1.0f + (slot.rolloffGain * ConeGain(slot) - 1.0f) * level;
    if (slot.virtualized)
        gain = 0.0f;
    float rate = float(slot.sound->frequency > 0 ? slot.sound->frequency : sampleRate);
    if (slot.is3D)
        pitch *= DopplerFactor(slot, level);
    // Only what changed since the source last heard from us is sent.
    AppliedSourceState& applied = slot.applied;
    bool current = false;
    auto use = [&]() {
        if (!current)
            MakeCurrent(slot.device);
        current = true;
    };
    auto position = [&](float x, float y, float z) {
        if (applied.valid && applied.positioned && applied.position[0] == x && applied.position[1] == y &&
            applied.position[2] == z)
            return;
        use();
        alSource3f(slot.source, AL_POSITION, x, y, z);
        applied.positioned = true;
        applied.position[0] = x;
        applied.position[1] = y;
        applied.position[2] = z;
    };
    if (!applied.valid || applied.gain != gain)
    {
        use();
        alSourcef(slot.source, AL_GAIN, gain);
        applied.gain = gain;
    }
    // The game's pitch is sent at once; the step lock's nudge of the last piece rides on it.
    slot.stepLock.nominal = std::max(0.0001f, std::fabs(slot.frequency) / rate * pitch);
    const float sourcePitch = slot.stepLock.nominal * slot.stepLock.nudge;
    if (!applied.valid || applied.pitch != sourcePitch)
    {
        use();
        alSourcef(slot.source, AL_PITCH, sourcePitch);
        applied.pitch = sourcePitch;
    }
    const int looping =
        (slot.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0 && !slot.countedLoops && slot.decoder == nullptr ? AL_TRUE
                                                                                                                   : AL_FALSE;
    if (!applied.valid || applied.looping != looping)
    {
        use();
        alSourcei(slot.source, AL_LOOPING, looping);
        applied.looping = looping;
    }
    const bool spatial = slot.is3D && slot.monoBound;
    if (!spatial && slot.monoBound)
    {
        // A panned 2D mono voice sits on the listener's front half circle.
        const float pan = std::min(std::max(slot.pan, -1.0f), 1.0f);
        position(pan, 0.0f, -std::sqrt(1.0f - pan * pan));
    }
    if (!spatial)
    {
        applied.valid = true;
        return;
    }
    {
        // Panning by direction only (the distance is in the gain): the voice sits on the unit
        // sphere around the listener, between its 3D direction and the stereo pan's direction
        // in front by the 3D level.
        FMOD_VECTOR f = listenerForward, u = listenerUp;
        const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z), ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        f = fl > 1e-6f ? FMOD_VECTOR{f.x / fl, f.y / fl, f.z / fl} : FMOD_VECTOR{0.0f, 0.0f, 1.0f};
        u = ul > 1e-6f ? FMOD_VECTOR{u.x / ul, u.y / ul, u.z / ul} : FMOD_VECTOR{0.0f, 1.0f, 0.0f};
        // Left-handed: right = up x forward.
        const FMOD_VECTOR r = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
        const FMOD_VECTOR d = {slot.position.x - listenerPosition.x, slot.position.y - listenerPosition.y,
                               slot.position.z - listenerPosition.z};
        float lx = d.x * r.x + d.y * r.y + d.z * r.z, ly = d.x * u.x + d.y * u.y + d.z * u.z,
              lz = d.x * f.x + d.y * f.y + d.z * f.z;
        const float ll = std::sqrt(lx * lx + ly * ly + lz * lz);
        if (ll > 1e-6f)
        {
            lx /= ll;
            ly /= ll;
            lz /= ll;
        }
        else
        {
            lx = 0.0f;
            ly = 0.0f;
            lz = 1.0f;
        }
        // Spread widens the voice around its direction: at 180 degrees it sits in the middle,
        // at 360 its sides are swapped.
        if (slot.spread > 0.0f)
        {
            const float side = lx * std::cos(slot.spread * 0.5f * 0.017453292f);
            const float rest = std::sqrt(std::max(0.0f, 1.0f - side * side));
            const float other = std::sqrt(ly * ly + lz * lz);
            ly = other > 1e-6f ? ly / other * rest : 0.0f;
            lz = other > 1e-6f ? lz / other * rest : rest;
            lx = side;
        }
        const float pan = std::min(std::max(slot.pan, -1.0f), 1.0f);
        float bx = lx * level + pan * (1.0f - level), by = ly * level,
              bz = lz * level + std::sqrt(1.0f - pan * pan) * (1.0f - level);
        const float bl = std::sqrt(bx * bx + by * by + bz * bz);
        if (bl > 1e-6f)
        {
            bx /= bl;
            by /= bl;
            bz /= bl;
        }
        else
        {
            bx = pan;
            by = 0.0f;
            bz = std::sqrt(1.0f - pan * pan);
        }
        if (!applied.valid || !applied.relative)
        {
            use();
            alSourcei(slot.source, AL_SOURCE_RELATIVE, AL_TRUE);
            applied.relative = true;
        }
        position(bx, by, -bz);
        if (!applied.valid || !applied.still)
        {
            use();
            alSource3f(slot.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            applied.still = true;
        }
    }
    applied.valid = true;
}

void SystemImpl::ApplyChannelState(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    bool paused = slot.paused;
    for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
        paused = paused || g->paused;
    bool wantPlaying = slot.started && !slot.ended && !paused;
    if (slot.dspFeed != nullptr)
        return;
    if (slot.source == 0)
        return;
    MakeCurrent(slot.device);
    ALint state = AL_INITIAL;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    if (wantPlaying)
    {
        if (state == AL_STOPPED && slot.alPlayed && (slot.decoder == nullptr || slot.streamEnded))
        {
            slot.ended = true;
            return;
        }
        if (state != AL_PLAYING)
        {
            alSourcePlay(slot.source);
            slot.alPlayed = true;
        }
    }
    else if (state == AL_PLAYING)
        alSourcePause(slot.source);
}

void SystemImpl::ReleaseChannel(int index)
{
    ChannelSlot& slot = channels[size_t(index)];
    if (slot.source != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        alSourceStop(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0);
        alDeleteSources(1, &slot.source);
        if (slot.sendFilter != 0)
            alDeleteFilters(1, &slot.sendFilter);
    }
    ReleaseStream(slot);
    if (slot.balancedBuffer != 0 && slot.device != nullptr)
    {
        MakeCurrent(slot.device);
        alDeleteBuffers(1, &slot.balancedBuffer);
    }
    if (slot.dspFeed != nullptr)
        DestroyFeed(this, slot.dspFeed);
    uint16_t generation = uint16_t(slot.generation + 1);
    slot = ChannelSlot();
    slot.generation = generation == 0 ? 1 : generation;
    freeChannelFrom = std::min(freeChannelFrom, size_t(index));
}

} // namespace kit

using kit::SystemImpl;

#define KIT_SYSTEM                                                                                                     \
    SystemImpl* self = static_cast<SystemImpl*>(this);                                                                 \
    kit::CallLock guard(self)

FMOD_RESULT System::getChannelsPlaying(int* count)
{
    KIT_SYSTEM;
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    int playing = 0;
    for (const kit::ChannelSlot& slot : self->channels)
        if (slot.used && !slot.ended)
            ++playing;
    *count = playing;
    return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel)
{
    KIT_SYSTEM;
    if (channel != nullptr && channelid != FMOD_CHANNEL_REUSE)
        *channel = nullptr;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (sound == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    kit::SoundImpl* source = static_cast<kit::SoundImpl*>(sound);
    if (source->system != self)
        return FMOD_ERR_INVALID_HANDLE;
    if (source->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    if (source->openState.load() == FMOD_OPENSTATE_ERROR)
        return source->openResult;
    if (channelid == FMOD_CHANNEL_REUSE && channel != nullptr && *channel != nullptr)
        (*channel)->stop();
    int index = self->AllocateChannel(source->defaultPriority);
    if (index < 0)
        return FMOD_ERR_CHANNEL_ALLOC;
    if (self->topologyDirty)
        self->RebuildTopology();
    self->MarkChannelUsed(index);
    kit::ChannelSlot& slot = self->channels[size_t(index)];
    slot.sound = source;
    slot.group = self->master;
    slot.is3D = (source->mode & FMOD_3D) != 0;
    slot.mode = source->mode;
    slot.volume = source->defaultVolume;
    slot.frequency = source->defaultFrequency;
    slot.pan = source->defaultPan;
    slot.priority = source->defaultPriority;
    slot.loopCount = source->loopCount;
    slot.paused = paused;
    slot.started = true;
    self->BindSource(index);
    self->voicesUnranked = true;
    if (channel != nullptr)
        *channel = kit::MakeChannelHandle(self, index);
    return FMOD_OK;
}

FMOD_RESULT System::playDSP(FMOD_CHANNELINDEX channelid, DSP* dsp, bool paused, Channel** channel)
{
    KIT_SYSTEM;
    if (channel != nullptr)
        *channel = nullptr;
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (dsp == nullptr || channelid == FMOD_CHANNEL_REUSE)
        return FMOD_ERR_INVALID_PARAM;
    int index = self->AllocateChannel(128);
    if (index < 0)
        return FMOD_ERR_CHANNEL_ALLOC;
    self->MarkChannelUsed(index);
    kit::ChannelSlot& slot = self->channels[size_t(index)];
    slot.dspSource = static_cast<kit::DSPImpl*>(dsp);
    slot.dspSource->active = true;
    slot.group = self->master;
    slot.paused = paused;
    slot.frequency = float(self->sampleRate);
    self->RebuildTopology();
    if (channel != nullptr)
        *channel = kit::MakeChannelHandle(self, index);
    return FMOD_OK;
}

#undef KIT_SYSTEM
} // namespace FMOD
