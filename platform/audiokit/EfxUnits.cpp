// Chorus, distortion and reverb units (the reverb as EFX's EAX reverb): the block is played through a loopback device of the unit's own,
// from a direct-channels source whose dry path carries the dry mix and whose auxiliary send
// feeds an EFX effect slot with the effect; rendering the same number of frames returns the
// processed block with no added latency.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <algorithm>
#include <cmath>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
struct EfxUnit
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    ALuint slot = 0;
    ALuint effect = 0;
    ALuint dryFilter = 0;
    int channels = 0;
    int rate = 0;
    std::vector<ALuint> freeBuffers;
};

namespace
{
float EfxClamp(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

float EfxMillibels(float mb)
{
    return float(std::pow(10.0, double(mb) / 2000.0));
}

// The reverb unit's fourteen parameters (levels in millibels) as EAX reverb settings; the dry
// level becomes the dry path's gain.
void ApplyEaxReverb(const float* p, ALuint effect)
{
    alEffectf(effect, AL_EAXREVERB_GAIN, EfxClamp(EfxMillibels(EfxClamp(p[1], -10000.0f, 0.0f)), 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_GAINHF, EfxClamp(EfxMillibels(EfxClamp(p[2], -10000.0f, 0.0f)), 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_DECAY_TIME,
              EfxClamp(p[3], AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME));
    alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO,
              EfxClamp(p[4], AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN,
              EfxClamp(EfxMillibels(EfxClamp(p[5], -10000.0f, 1000.0f)), 0.0f, AL_EAXREVERB_MAX_REFLECTIONS_GAIN));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, EfxClamp(p[6], 0.0f, AL_EAXREVERB_MAX_REFLECTIONS_DELAY));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN,
              EfxClamp(EfxMillibels(EfxClamp(p[7], -10000.0f, 2000.0f)), 0.0f, AL_EAXREVERB_MAX_LATE_REVERB_GAIN));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, EfxClamp(p[8], 0.0f, AL_EAXREVERB_MAX_LATE_REVERB_DELAY));
    alEffectf(effect, AL_EAXREVERB_DIFFUSION, EfxClamp(p[9] / 100.0f, 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_DENSITY, EfxClamp(p[10] / 100.0f, 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_HFREFERENCE,
              EfxClamp(p[11], AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE));
    alEffectf(effect, AL_EAXREVERB_GAINLF, EfxClamp(EfxMillibels(EfxClamp(p[12], -10000.0f, 0.0f)), 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_LFREFERENCE,
              EfxClamp(p[13], AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE));
}

ALenum EfxFormatFor(int channels)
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

ALCint EfxChannelsFor(int channels)
{
    switch (channels)
    {
    case 1: return ALC_MONO_SOFT;
    case 4: return ALC_QUAD_SOFT;
    case 6: return ALC_5POINT1_SOFT;
    case 8: return ALC_7POINT1_SOFT;
    default: return ALC_STEREO_SOFT;
    }
}

EfxUnit* CreateEfxUnit(DSPImpl* dsp, int channels, int rate)
{
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (device == nullptr)
        return nullptr;
    ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, EfxChannelsFor(channels), ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                           ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MAX_AUXILIARY_SENDS, 1, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr)
    {
        alcCloseDevice(device);
        return nullptr;
    }
    EfxUnit* unit = New<EfxUnit>();
    unit->device = device;
    unit->context = context;
    unit->channels = channels;
    unit->rate = rate;
    alcSetThreadContext(context);
    alGenSources(1, &unit->source);
    alSourcei(unit->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(unit->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alGenAuxiliaryEffectSlots(1, &unit->slot);
    alGenEffects(1, &unit->effect);
    alEffecti(unit->effect, AL_EFFECT_TYPE,
              dsp->type == FMOD_DSP_TYPE_CHORUS       ? AL_EFFECT_CHORUS
              : dsp->type == FMOD_DSP_TYPE_SFXREVERB ? AL_EFFECT_EAXREVERB
                                                     : AL_EFFECT_DISTORTION);
    alGenFilters(1, &unit->dryFilter);
    alFilteri(unit->dryFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    return unit;
}

// The effect's settings from the unit's parameters.
void ApplyEfxParameters(DSPImpl* dsp, EfxUnit* unit)
{
    float dry = 0.0f, wet = 1.0f;
    if (dsp->type == FMOD_DSP_TYPE_SFXREVERB)
    {
        dry = EfxClamp(EfxMillibels(EfxClamp(dsp->parameters[FMOD_DSP_SFXREVERB_DRYLEVEL], -10000.0f, 0.0f)), 0.0f, 1.0f);
        ApplyEaxReverb(dsp->parameters, unit->effect);
    }
    else if (dsp->type == FMOD_DSP_TYPE_CHORUS)
    {
        dry = std::min(std::max(dsp->parameters[FMOD_DSP_CHORUS_DRYMIX], 0.0f), 1.0f);
        // One EFX chorus voice stands for the three taps: their mean level.
        wet = std::min(std::max((dsp->parameters[FMOD_DSP_CHORUS_WETMIX1] + dsp->parameters[FMOD_DSP_CHORUS_WETMIX2] +
                                 dsp->parameters[FMOD_DSP_CHORUS_WETMIX3]) / 3.0f,
                                0.0f),
                       1.0f);
        alEffectf(unit->effect, AL_CHORUS_DELAY,
                  std::min(std::max(dsp->parameters[FMOD_DSP_CHORUS_DELAY] / 1000.0f, 0.0f), AL_CHORUS_MAX_DELAY));
        alEffectf(unit->effect, AL_CHORUS_RATE,
                  std::min(std::max(dsp->parameters[FMOD_DSP_CHORUS_RATE], 0.0f), AL_CHORUS_MAX_RATE));
        alEffectf(unit->effect, AL_CHORUS_DEPTH, std::min(std::max(dsp->parameters[FMOD_DSP_CHORUS_DEPTH], 0.0f), 1.0f));
        alEffectf(unit->effect, AL_CHORUS_FEEDBACK, 0.0f);
    }
    else
    {
        alEffectf(unit->effect, AL_DISTORTION_EDGE,
                  std::min(std::max(dsp->parameters[FMOD_DSP_DISTORTION_LEVEL], 0.0f), 1.0f));
        alEffectf(unit->effect, AL_DISTORTION_GAIN, 1.0f);
        alEffectf(unit->effect, AL_DISTORTION_LOWPASS_CUTOFF, AL_DISTORTION_MAX_LOWPASS_CUTOFF);
    }
    alAuxiliaryEffectSloti(unit->slot, AL_EFFECTSLOT_EFFECT, ALint(unit->effect));
    alAuxiliaryEffectSlotf(unit->slot, AL_EFFECTSLOT_GAIN, wet);
    alFilterf(unit->dryFilter, AL_LOWPASS_GAIN, dry);
    alFilterf(unit->dryFilter, AL_LOWPASS_GAINHF, 1.0f);
    alSourcei(unit->source, AL_DIRECT_FILTER, ALint(unit->dryFilter));
    alSource3i(unit->source, AL_AUXILIARY_SEND_FILTER, ALint(unit->slot), 0, AL_FILTER_NULL);
}
} // namespace

void DestroyEfxUnit(EfxUnit* unit)
{
    if (unit == nullptr)
        return;
    alcSetThreadContext(unit->context);
    DeleteQueueSource(unit->source, unit->freeBuffers);
    alDeleteAuxiliaryEffectSlots(1, &unit->slot);
    alDeleteEffects(1, &unit->effect);
    alDeleteFilters(1, &unit->dryFilter);
    alcSetThreadContext(nullptr);
    alcDestroyContext(unit->context);
    alcCloseDevice(unit->device);
    Delete(unit);
}

bool ProcessEfx(DSPImpl* dsp, const float* in, float* out, unsigned int frames, int channels, int rate)
{
    EfxUnit*& unit = dsp->efx;
    if (unit != nullptr && (unit->channels != channels || unit->rate != rate))
    {
        DestroyEfxUnit(unit);
        unit = nullptr;
    }
    if (unit == nullptr)
    {
        unit = CreateEfxUnit(dsp, channels, rate);
        if (unit == nullptr)
            return false;
        dsp->efxDirty = true;
    }
    alcSetThreadContext(unit->context);
    if (dsp->efxDirty)
    {
        ApplyEfxParameters(dsp, unit);
        dsp->efxDirty = false;
    }
    ALint processed = 0;
    alGetSourcei(unit->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(unit->source, 1, &buffer);
        unit->freeBuffers.push_back(buffer);
    }
    ALuint buffer = 0;
    if (!unit->freeBuffers.empty())
    {
        buffer = unit->freeBuffers.back();
        unit->freeBuffers.pop_back();
    }
    else
        alGenBuffers(1, &buffer);
    alBufferData(buffer, EfxFormatFor(channels), in, ALsizei(size_t(frames) * size_t(channels) * sizeof(float)), rate);
    alSourceQueueBuffers(unit->source, 1, &buffer);
    ALint state = 0;
    alGetSourcei(unit->source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(unit->source);
    alcRenderSamplesSOFT(unit->device, out, ALCsizei(frames));
    return true;
}
} // namespace kit
} // namespace FMOD
