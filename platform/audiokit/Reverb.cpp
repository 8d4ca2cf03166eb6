// 3D reverbs: an EAX reverb in an auxiliary effect slot of every mix device, its settings
// blended from the active reverbs by the listener's distance to each; every voice sends to it.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
namespace
{
float Millibels(float mb)
{
    return float(std::pow(10.0, double(mb) / 2000.0));
}

float ClampTo(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

// 1 inside the minimum distance, 0 beyond the maximum, linear between.
float ReverbWeight(const ReverbImpl& reverb, const FMOD_VECTOR& listener)
{
    float dx = reverb.position.x - listener.x, dy = reverb.position.y - listener.y, dz = reverb.position.z - listener.z;
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // An infinite maximum never starts the fall (the quotient was no number, and no reverb heard).
    if (distance <= reverb.minDistance || std::isinf(reverb.maxDistance))
        return 1.0f;
    if (distance >= reverb.maxDistance || reverb.maxDistance <= reverb.minDistance)
        return 0.0f;
    return (reverb.maxDistance - distance) / (reverb.maxDistance - reverb.minDistance);
}

void ApplyProperties(ALuint effect, const FMOD_REVERB_PROPERTIES& p)
{
    alEffectf(effect, AL_EAXREVERB_DENSITY, ClampTo(p.Density / 100.0f, 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_DIFFUSION, ClampTo(p.Diffusion / 100.0f, 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_GAIN, ClampTo(Millibels(float(p.Room)), 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_GAINHF, ClampTo(Millibels(float(p.RoomHF)), 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_GAINLF, ClampTo(Millibels(float(p.RoomLF)), 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_DECAY_TIME, ClampTo(p.DecayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME));
    alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO,
              ClampTo(p.DecayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO));
    alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO,
              ClampTo(p.DecayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO, AL_EAXREVERB_MAX_DECAY_LFRATIO));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN,
              ClampTo(Millibels(float(p.Reflections)), 0.0f, AL_EAXREVERB_MAX_REFLECTIONS_GAIN));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, ClampTo(p.ReflectionsDelay, 0.0f, AL_EAXREVERB_MAX_REFLECTIONS_DELAY));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN,
              ClampTo(Millibels(float(p.Reverb)), 0.0f, AL_EAXREVERB_MAX_LATE_REVERB_GAIN));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, ClampTo(p.ReverbDelay, 0.0f, AL_EAXREVERB_MAX_LATE_REVERB_DELAY));
    alEffectf(effect, AL_EAXREVERB_MODULATION_TIME,
              ClampTo(p.ModulationTime, AL_EAXREVERB_MIN_MODULATION_TIME, AL_EAXREVERB_MAX_MODULATION_TIME));
    alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, ClampTo(p.ModulationDepth, 0.0f, 1.0f));
    alEffectf(effect, AL_EAXREVERB_HFREFERENCE,
              ClampTo(p.HFReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE));
    alEffectf(effect, AL_EAXREVERB_LFREFERENCE,
              ClampTo(p.LFReference, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE));
}
} // namespace

void CreateDeviceReverb(MixDevice* device)
{
    alGetError();
    alGenAuxiliaryEffectSlots(1, &device->reverbSlot);
    alGenEffects(1, &device->reverbEffect);
    alEffecti(device->reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    alAuxiliaryEffectSlotf(device->reverbSlot, AL_EFFECTSLOT_GAIN, 0.0f);
    if (alGetError() != AL_NO_ERROR)
        device->reverbSlot = device->reverbEffect = 0;
}

void DestroyDeviceReverb(MixDevice* device)
{
    if (device->reverbSlot != 0)
        alDeleteAuxiliaryEffectSlots(1, &device->reverbSlot);
    if (device->reverbEffect != 0)
        alDeleteEffects(1, &device->reverbEffect);
    device->reverbSlot = device->reverbEffect = 0;
}

// The voice's send to its device's reverb, at the level of its reverb properties' room value.
void ApplyVoiceReverbSend(SystemImpl* system, ChannelSlot& slot)
{
    if (slot.source == 0 || slot.device == nullptr || slot.device->reverbSlot == 0)
        return;
    system->MakeCurrent(slot.device);
    if (slot.reverb.Room <= -10000)
    {
        alSource3i(slot.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        return;
    }
    if (slot.reverb.Room == 0)
    {
        alSource3i(slot.source, AL_AUXILIARY_SEND_FILTER, ALint(slot.device->reverbSlot), 0, AL_FILTER_NULL);
        return;
    }
    if (slot.sendFilter == 0)
    {
        alGenFilters(1, &slot.sendFilter);
        alFilteri(slot.sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
    alFilterf(slot.sendFilter, AL_LOWPASS_GAIN, ClampTo(Millibels(float(slot.reverb.Room)), 0.0f, 1.0f));
    alFilterf(slot.sendFilter, AL_LOWPASS_GAINHF, 1.0f);
    alSource3i(slot.source, AL_AUXILIARY_SEND_FILTER, ALint(slot.device->reverbSlot), 0, ALint(slot.sendFilter));
}

// Blends the active reverbs by the listener's distance and applies the result to every device.
void SystemImpl::UpdateReverb()
{
    FMOD_REVERB_PROPERTIES blended = {};
    float total = 0.0f;
    for (const ReverbImpl* reverb : reverbs)
    {
        if (!reverb->active)
            continue;
        float weight = ReverbWeight(*reverb, listenerPosition);
        if (weight <= 0.0f)
            continue;
        const FMOD_REVERB_PROPERTIES& p = reverb->properties;
        total += weight;
        blended.Room += int(float(p.Room) * weight);
        blended.RoomHF += int(float(p.RoomHF) * weight);
        blended.RoomLF += int(float(p.RoomLF) * weight);
        blended.DecayTime += p.DecayTime * weight;
        blended.DecayHFRatio += p.DecayHFRatio * weight;
        blended.DecayLFRatio += p.DecayLFRatio * weight;
        blended.Reflections += int(float(p.Reflections) * weight);
        blended.ReflectionsDelay += p.ReflectionsDelay * weight;
        blended.Reverb += int(float(p.Reverb) * weight);
        blended.ReverbDelay += p.ReverbDelay * weight;
        blended.ModulationTime += p.ModulationTime * weight;
        blended.ModulationDepth += p.ModulationDepth * weight;
        blended.HFReference += p.HFReference * weight;
        blended.LFReference += p.LFReference * weight;
        blended.Diffusion += p.Diffusion * weight;
        blended.Density += p.Density * weight;
    }
    float slotGain = 0.0f;
    if (total > 0.0f)
    {
        // Weights above one in sum are normalised; below one, the reverb fades with them.
        float scale = 1.0f / std::max(total, 1.0f);
        float unscale = 1.0f / total;
        blended.Room = int(float(blended.Room) * unscale);
        blended.RoomHF = int(float(blended.RoomHF) * unscale);
        blended.RoomLF = int(float(blended.RoomLF) * unscale);
        blended.Reflections = int(float(blended.Reflections) * unscale);
        blended.Reverb = int(float(blended.Reverb) * unscale);
        blended.DecayTime *= unscale;
        blended.DecayHFRatio *= unscale;
        blended.DecayLFRatio *= unscale;
        blended.ReflectionsDelay *= unscale;
        blended.ReverbDelay *= unscale;
        blended.ModulationTime *= unscale;
        blended.ModulationDepth *= unscale;
        blended.HFReference *= unscale;
        blended.LFReference *= unscale;
        blended.Diffusion *= unscale;
        blended.Density *= unscale;
        slotGain = std::min(total * scale, 1.0f);
    }
    std::vector<MixDevice*> devices;
    if (root != nullptr)
        devices.push_back(root);
    for (GroupImpl* group : groups)
        if (group->device != nullptr)
            devices.push_back(group->device);
    for (MixDevice* device : devices)
    {
        if (device->reverbSlot == 0)
            continue;
        MakeCurrent(device);
        if (total > 0.0f)
        {
            ApplyProperties(device->reverbEffect, blended);
            alAuxiliaryEffectSloti(device->reverbSlot, AL_EFFECTSLOT_EFFECT, ALint(device->reverbEffect));
        }
        alAuxiliaryEffectSlotf(device->reverbSlot, AL_EFFECTSLOT_GAIN, slotGain);
    }
}
} // namespace kit
} // namespace FMOD
