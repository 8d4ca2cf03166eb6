// The listener and 3D: the listener in every mix device, a voice's cone and Doppler pitch, the
// 3D settings, and the reverbs placed in the world (their blend is Reverb.cpp's).
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include "platform/audiokit/AudioKitInternal.h"

namespace FMOD
{
namespace kit
{
void SystemImpl::ApplyListener(MixDevice* device) const
{
    MakeCurrent(device);
    // The kit's coordinates are left-handed (+z forward); OpenAL's are right-handed.
    alListener3f(AL_POSITION, listenerPosition.x, listenerPosition.y, -listenerPosition.z);
    alListener3f(AL_VELOCITY, listenerVelocity.x, listenerVelocity.y, -listenerVelocity.z);
    float orientation[6] = {listenerForward.x, listenerForward.y, -listenerForward.z,
                            listenerUp.x,      listenerUp.y,      -listenerUp.z};
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(dopplerScale);
    alDistanceModel(AL_NONE);
}

float SystemImpl::ConeGain(const ChannelSlot& slot) const
{
    if (slot.coneOutside >= 360.0f && slot.coneInside >= 360.0f)
        return 1.0f;
    const FMOD_VECTOR o = slot.coneOrientation;
    const FMOD_VECTOR t = {listenerPosition.x - slot.position.x, listenerPosition.y - slot.position.y,
                           listenerPosition.z - slot.position.z};
    const float ol = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z), tl = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (ol < 1e-6f || tl < 1e-6f)
        return 1.0f;
    const float cosine = std::min(std::max((o.x * t.x + o.y * t.y + o.z * t.z) / (ol * tl), -1.0f), 1.0f);
    // The angle off the orientation, doubled to compare with the full cone angles.
    const float angle = 2.0f * std::acos(cosine) * 57.29578f;
    if (angle <= slot.coneInside)
        return 1.0f;
    if (angle >= slot.coneOutside)
        return slot.coneOutsideVolume;
    const float t01 = (angle - slot.coneInside) / (slot.coneOutside - slot.coneInside);
    return 1.0f + (slot.coneOutsideVolume - 1.0f) * t01;
}

float SystemImpl::DopplerFactor(const ChannelSlot& slot, float level) const
{
    const float scale = dopplerScale * slot.dopplerLevel * level;
    if (scale <= 0.0f)
        return 1.0f;
    const FMOD_VECTOR d = {slot.position.x - listenerPosition.x, slot.position.y - listenerPosition.y,
                           slot.position.z - listenerPosition.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance < 1e-6f)
        return 1.0f;
    const float speed = 340.0f * distanceFactor;
    const float limit = speed * 0.99f;
    // Positive: the listener moves towards the voice, or the voice away from the listener.
    float towards = (listenerVelocity.x * d.x + listenerVelocity.y * d.y + listenerVelocity.z * d.z) / distance;
    float away = (slot.velocity.x * d.x + slot.velocity.y * d.y + slot.velocity.z * d.z) / distance;
    towards = std::min(std::max(towards * scale, -limit), limit);
    away = std::min(std::max(away * scale, -limit), limit);
    return (speed + towards) / (speed + away);
}

} // namespace kit

using kit::SystemImpl;

#define KIT_SYSTEM                                                                                                     \
    SystemImpl* self = static_cast<SystemImpl*>(this);                                                                 \
    kit::CallLock guard(self)

FMOD_RESULT System::set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback)
{
    KIT_SYSTEM;
    self->rolloffCallback = callback;
    return FMOD_OK;
}

FMOD_RESULT System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    KIT_SYSTEM;
    if (dopplerscale < 0.0f || distancefactor <= 0.0f || rolloffscale < 0.0f)
        return FMOD_ERR_INVALID_PARAM;
    self->dopplerScale = dopplerscale;
    self->distanceFactor = distancefactor;
    self->rolloffScale = rolloffscale;
    if (self->root != nullptr)
    {
        self->ApplyListener(self->root);
        for (kit::GroupImpl* group : self->groups)
            if (group->device != nullptr)
                self->ApplyListener(group->device);
    }
    return FMOD_OK;
}

FMOD_RESULT System::get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale)
{
    KIT_SYSTEM;
    if (dopplerscale != nullptr)
        *dopplerscale = self->dopplerScale;
    if (distancefactor != nullptr)
        *distancefactor = self->distanceFactor;
    if (rolloffscale != nullptr)
        *rolloffscale = self->rolloffScale;
    return FMOD_OK;
}

FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    KIT_SYSTEM;
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    if (pos != nullptr)
        self->listenerPosition = *pos;
    if (vel != nullptr)
        self->listenerVelocity = *vel;
    if (forward != nullptr)
        self->listenerForward = *forward;
    if (up != nullptr)
        self->listenerUp = *up;
    if (self->root != nullptr)
    {
        self->ApplyListener(self->root);
        for (kit::GroupImpl* group : self->groups)
            if (group->device != nullptr)
                self->ApplyListener(group->device);
    }
    // Voices are placed relative to the listener: they follow it.
    for (size_t i = 0; i < self->usedChannelEnd; ++i)
        if (self->channels[i].used && self->channels[i].is3D)
            self->ApplyChannel(int(i));
    return FMOD_OK;
}

FMOD_RESULT System::createReverb(Reverb** reverb)
{
    KIT_SYSTEM;
    if (reverb == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    kit::ReverbImpl* created = kit::New<kit::ReverbImpl>();
    if (created == nullptr)
        return FMOD_ERR_MEMORY;
    created->system = self;
    self->reverbs.push_back(created);
    *reverb = created;
    // The reverb's place in the graph: a unit that feeds the output (OpenAL mixes the reverb
    // itself into each device's render, so the unit adds no samples of its own).
    if (self->reverbUnit == nullptr && self->outputUnit != nullptr)
    {
        kit::DSPImpl* unit = kit::New<kit::DSPImpl>();
        unit->system = self;
        std::strcpy(unit->description.name, "SFX Reverb");
        unit->type = FMOD_DSP_TYPE_SFXREVERB;
        unit->active = true;
        unit->state.instance = reinterpret_cast<FMOD_DSP*>(static_cast<DSP*>(unit));
        self->dsps.push_back(unit);
        self->reverbUnit = unit;
        kit::Connect(self->outputUnit, unit, false);
    }
    return FMOD_OK;
}

#undef KIT_SYSTEM
} // namespace FMOD
