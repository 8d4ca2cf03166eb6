#include "engine/audio/SoundChannel.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioManager.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"

const char* const kSoundChannelUserDataName =
    "static const char *SoundUserDataGeneric::GetUserDataString() [T = SoundChannelInstance]";

namespace soundchannel_detail
{
// The channel being stopped on this thread; the end callback clears it when it deletes it.
thread_local SoundChannelInstance* t_Stopping = nullptr;
const char* const kChannelFile = "Runtime/Audio/sound/SoundChannel";

enum : uint16_t
{
    kB_ConeOrientation = 1u << 2,
    kB_ConeSettings = 7u << 3,
    kB_DopplerLevel = 1u << 6,
    kB_MinDistance = 1u << 7,
    kB_MaxDistance = 1u << 8,
    kB_PanLevel = 1u << 9,
    kB_Spread = 1u << 10,
    kB_EndCallback = 1u << 11,
    kB_ChannelGroup = 1u << 12,
    kA_Pan = 1u << 8,
    kA_PositionPCM = 1u << 9,
    kA_PositionMS = 1u << 10,
    kA_Priority = 1u << 11,
    kA_Reverb = 1u << 12,
    kA_Mute = 1u << 13,
    kA_Loop = 1u << 14,
    kA_Pending = 1u << 15,
};

void Check(FMOD_RESULT result, int line, const char* call)
{
    if (result != FMOD_OK)
        ErrorStringMsg("%s(%d) : Error executing %s (%s)", kChannelFile, line, call, FMOD_ErrorString(result));
}

SoundChannelInstance* OwnerOf(void* userData)
{
    SoundUserDataGeneric* record = static_cast<SoundUserDataGeneric*>(userData);
    if (record == nullptr || record->tag != SoundUserDataTag(kSoundChannelUserDataName))
        return nullptr;
    return static_cast<SoundChannelInstance*>(record->owner);
}
} // namespace soundchannel_detail


void SoundChannelInstance::ParameterBuffer::Apply(FMOD::Channel* channel)
{
    if ((pendingA & soundchannel_detail::kA_Pending) == 0 || channel == nullptr)
        return;
    pendingA = uint16_t(pendingA & ~soundchannel_detail::kA_Pending);
    if (pendingA & soundchannel_detail::kA_Mute)
        soundchannel_detail::Check(channel->setMute(mute), __LINE__, "channel->setMute(mute)");
    if (pendingB & soundchannel_detail::kB_EndCallback)
        soundchannel_detail::Check(channel->setCallback(endCallback), __LINE__, "channel->setCallback(callback)");
    if (pendingA & soundchannel_detail::kA_Loop)
        channel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
    if (pendingA & soundchannel_detail::kA_PositionPCM)
        soundchannel_detail::Check(channel->setPosition(positionPCM, FMOD_TIMEUNIT_PCM), __LINE__,
              "channel->setPosition(position_pcm, FMOD_TIMEUNIT_PCM)");
    if (pendingB & soundchannel_detail::kB_ChannelGroup)
        soundchannel_detail::Check(channel->setChannelGroup(channelGroup), __LINE__, "channel->setChannelGroup(group)");
    if (pendingA & soundchannel_detail::kA_Priority)
        soundchannel_detail::Check(channel->setPriority(priority), __LINE__, "channel->setPriority(priority)");
    if (pendingA & soundchannel_detail::kA_Reverb)
        soundchannel_detail::Check(channel->setReverbProperties(&reverb), __LINE__,
                                   "channel->setReverbProperties(&reverbproperties)");
    static const char* const kDelayCalls[4] = {
        nullptr,
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, delayhi[FMOD_DELAYTYPE_DSPCLOCK_START], delaylo[FMOD_DELAYTYPE_DSPCLOCK_START])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, delayhi[FMOD_DELAYTYPE_DSPCLOCK_END], delaylo[FMOD_DELAYTYPE_DSPCLOCK_END])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_PAUSE, delayhi[FMOD_DELAYTYPE_DSPCLOCK_PAUSE], delaylo[FMOD_DELAYTYPE_DSPCLOCK_PAUSE])"};
    // A delay in milliseconds (type 0) is never applied from the buffer.
    for (int type = 1; type < 4; ++type)
    {
        if (pendingA & (1u << type))
            soundchannel_detail::Check(channel->setDelay(FMOD_DELAYTYPE(type), delayHi[type], delayLo[type]), __LINE__, kDelayCalls[type]);
    }
    if (pendingA & soundchannel_detail::kA_Pan)
        soundchannel_detail::Check(channel->setPan(pan), __LINE__, "channel->setPan(pan)");
    if (pendingB & soundchannel_detail::kB_ConeOrientation)
        soundchannel_detail::Check(channel->set3DConeOrientation(&coneOrientation), __LINE__,
                                   "channel->set3DConeOrientation(&orientation)");
    if (pendingB & soundchannel_detail::kB_ConeSettings)
        soundchannel_detail::Check(channel->set3DConeSettings(coneInside, coneOutside, coneOutsideVolume), __LINE__,
                                   "channel->set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume)");
    if (pendingB & soundchannel_detail::kB_DopplerLevel)
        soundchannel_detail::Check(channel->set3DDopplerLevel(dopplerLevel), __LINE__, "channel->set3DDopplerLevel(dopplerlevel)");
    if (pendingB & soundchannel_detail::kB_MinDistance)
        soundchannel_detail::Check(channel->set3DMinMaxDistance(minDistance, maxDistance), __LINE__,
              "channel->set3DMinMaxDistance(minDist, maxDist)");
    if (pendingB & soundchannel_detail::kB_PanLevel)
        soundchannel_detail::Check(channel->set3DPanLevel(panLevel), __LINE__, "channel->set3DPanLevel(panlevel)");
    if (pendingB & soundchannel_detail::kB_Spread)
        soundchannel_detail::Check(channel->set3DSpread(spread), __LINE__, "channel->set3DSpread(spread)");
    pendingA = 0;
    pendingB = 0;
}

SoundChannelInstance::SoundChannelInstance(const SoundHandle& sound, bool paused) : m_Sound(sound), m_Paused(paused)
{
    std::memset(&m_Buffer, 0, sizeof(m_Buffer));
    m_UserData.tag = SoundUserDataTag(kSoundChannelUserDataName);
    m_UserData.owner = this;
    m_UserData.typeName = kSoundChannelUserDataName;
    SoundManager* manager = GetSoundManagerPtr();
    if (manager != nullptr)
    {
        m_ManagerOwner = manager;
        m_ManagerNext = manager->m_ChannelHead;
        if (m_ManagerNext != nullptr)
            m_ManagerNext->m_ManagerPrev = this;
        manager->m_ChannelHead = this;
    }
}

SoundChannel::SoundChannel(SoundChannelInstance* instance)
{
    if (instance == nullptr)
        return;
    if (instance->m_SharedHandle == nullptr)
    {
        SoundChannelShared* shared = QUARN_NEW(SoundChannelShared, kMemAudio)();
        shared->instance = instance;
        instance->m_SharedHandle = shared; // the instance's own reference
    }
    m_Shared = instance->m_SharedHandle;
    m_Shared->refs.fetch_add(1, std::memory_order_relaxed);
}

SoundChannel::SoundChannel(const SoundChannel& other) : m_Shared(other.m_Shared)
{
    if (m_Shared != nullptr)
        m_Shared->refs.fetch_add(1, std::memory_order_relaxed);
}

SoundChannel::SoundChannel(SoundChannel&& other) noexcept : m_Shared(other.m_Shared)
{
    other.m_Shared = nullptr;
}

SoundChannel& SoundChannel::operator=(const SoundChannel& other)
{
    if (other.m_Shared != nullptr)
        other.m_Shared->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_Shared = other.m_Shared;
    return *this;
}

SoundChannel& SoundChannel::operator=(SoundChannel&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_Shared = other.m_Shared;
        other.m_Shared = nullptr;
    }
    return *this;
}

SoundChannel SoundChannel::Create(const SoundHandle& sound, bool paused)
{
    SoundChannelInstance* instance = QUARN_NEW(SoundChannelInstance, kMemAudio)(sound, paused);
    return SoundChannel(instance);
}

void SoundChannel::Release()
{
    SoundChannelShared* shared = m_Shared;
    m_Shared = nullptr;
    if (shared != nullptr && shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QUARN_DELETE(shared, kMemAudio);
}

void SoundChannel::Detach()
{
    if (m_Shared == nullptr || m_Shared->instance == nullptr)
        return;
    SoundChannelInstance* instance = m_Shared->instance;
    m_Shared->instance = nullptr;
    instance->m_SharedHandle = nullptr;
    // The instance's own reference goes with the link.
    if (m_Shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        QUARN_DELETE(m_Shared, kMemAudio);
        m_Shared = nullptr;
    }
}

SoundChannelInstance::~SoundChannelInstance()
{
    if (SoundChannelShared* shared = m_SharedHandle)
    {
        m_SharedHandle = nullptr;
        shared->instance = nullptr;
        if (shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            QUARN_DELETE(shared, kMemAudio);
    }
    if (m_InstanceOwner != nullptr)
    {
        if (m_InstancePrev != nullptr)
            m_InstancePrev->m_InstanceNext = m_InstanceNext;
        else
            m_InstanceOwner->m_ChannelsHead = m_InstanceNext;
        if (m_InstanceNext != nullptr)
            m_InstanceNext->m_InstancePrev = m_InstancePrev;
    }
    if (m_PendingOwner != nullptr)
    {
        if (m_PendingPrev != nullptr)
            m_PendingPrev->m_PendingNext = m_PendingNext;
        else
            m_PendingOwner->m_PendingHead = m_PendingNext;
        if (m_PendingNext != nullptr)
            m_PendingNext->m_PendingPrev = m_PendingPrev;
    }
    if (m_ManagerOwner != nullptr)
    {
        if (m_ManagerPrev != nullptr)
            m_ManagerPrev->m_ManagerNext = m_ManagerNext;
        else
            m_ManagerOwner->m_ChannelHead = m_ManagerNext;
        if (m_ManagerNext != nullptr)
            m_ManagerNext->m_ManagerPrev = m_ManagerPrev;
    }
    // A stream that no channel plays any more can be disposed: the clip lets go of it too.
    SoundHandle::Instance* instance = m_Sound.GetInstance();
    if (instance != nullptr && (instance->m_Mode & FMOD_CREATESTREAM) != 0 && instance->m_Resource.size != 0)
    {
        SampleClip* clip = instance->GetClip();
        if (clip != nullptr && clip->GetTypeRecord() == AudioClip::GetTypeStatic())
            static_cast<AudioClip*>(clip)->ReleaseSoundIfSame(m_Sound);
    }
    m_Sound.Release();
}

FMOD_RESULT SoundChannelInstance::Finish(FMOD_RESULT result, int line, const char* call)
{
    soundchannel_detail::Check(result, line, call);
    return result;
}

void SoundChannelInstance::MarkPending(uint16_t* bits, uint16_t mask)
{
    if (m_FMODChannel == nullptr)
    {
        m_Buffer.pendingA = uint16_t(m_Buffer.pendingA | soundchannel_detail::kA_Pending);
        *bits = uint16_t(*bits | mask);
    }
    else
        *bits = uint16_t(*bits & ~mask);
}

FMOD_RESULT SoundChannelInstance::set3DDopplerLevel(float level)
{
    m_Buffer.dopplerLevel = level;
    MarkPending(&m_Buffer.pendingB, soundchannel_detail::kB_DopplerLevel);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->set3DDopplerLevel(level), __LINE__, "m_FMODChannel->set3DDopplerLevel(dopplerlevel)");
}

FMOD_RESULT SoundChannelInstance::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    m_Buffer.minDistance = minDistance;
    m_Buffer.maxDistance = maxDistance;
    MarkPending(&m_Buffer.pendingB, soundchannel_detail::kB_MinDistance | soundchannel_detail::kB_MaxDistance);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    // The kit takes only a positive minimum; the attenuation itself is the owner's (its rolloff
    // answers the kit's distance query), so the smallest positive value stands in for zero.
    float minDist = minDistance <= 0.0f || std::isnan(minDistance) ? 1e-6f : minDistance;
    float maxDist = maxDistance < minDist || std::isnan(maxDistance) ? minDist : maxDistance;
    return Finish(m_FMODChannel->set3DMinMaxDistance(minDist, maxDist), __LINE__,
                  "m_FMODChannel->set3DMinMaxDistance(minDist, maxDist)");
}

FMOD_RESULT SoundChannelInstance::set3DPanLevel(float level)
{
    m_Buffer.panLevel = level;
    MarkPending(&m_Buffer.pendingB, soundchannel_detail::kB_PanLevel);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->set3DPanLevel(std::min(std::max(level, 0.0f), 1.0f)), __LINE__,
                  "m_FMODChannel->set3DPanLevel(panlevel)");
}

FMOD_RESULT SoundChannelInstance::set3DSpread(float degrees)
{
    m_Buffer.spread = degrees;
    MarkPending(&m_Buffer.pendingB, soundchannel_detail::kB_Spread);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->set3DSpread(std::min(std::max(degrees, 0.0f), 360.0f)), __LINE__,
                  "m_FMODChannel->set3DSpread(spread)");
}

FMOD_RESULT SoundChannelInstance::setChannelGroup(FMOD::ChannelGroup* group)
{
    m_Buffer.channelGroup = group;
    MarkPending(&m_Buffer.pendingB, soundchannel_detail::kB_ChannelGroup);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->setChannelGroup(group), __LINE__, "m_FMODChannel->setChannelGroup(group)");
}

FMOD_RESULT SoundChannelInstance::setDelay(FMOD_DELAYTYPE type, unsigned int high, unsigned int low)
{
    if (int(type) < 0 || int(type) > 3)
        return FMOD_ERR_INVALID_PARAM;
    m_Buffer.delayHi[type] = high;
    m_Buffer.delayLo[type] = low;
    MarkPending(&m_Buffer.pendingA, uint16_t((1u << type) | (1u << (type + 4))));
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->setDelay(type, high, low), __LINE__, "m_FMODChannel->setDelay(delaytype, delayhi, delaylo)");
}

FMOD_RESULT SoundChannelInstance::getDelay(FMOD_DELAYTYPE type, unsigned int* high, unsigned int* low) const
{
    if (int(type) < 0 || int(type) > 3)
        return FMOD_ERR_INVALID_PARAM;
    if (high != nullptr)
        *high = m_Buffer.delayHi[type];
    if (low != nullptr)
        *low = m_Buffer.delayLo[type];
    return FMOD_OK;
}

FMOD_RESULT SoundChannelInstance::setMute(bool mute)
{
    m_Buffer.mute = mute;
    MarkPending(&m_Buffer.pendingA, soundchannel_detail::kA_Mute);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->setMute(mute), __LINE__, "m_FMODChannel->setMute(mute)");
}

FMOD_RESULT SoundChannelInstance::setPan(float pan)
{
    m_Buffer.pan = pan;
    MarkPending(&m_Buffer.pendingA, soundchannel_detail::kA_Pan);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->setPan(pan), __LINE__, "m_FMODChannel->setPan(pan)");
}

FMOD_RESULT SoundChannelInstance::setPriority(int priority)
{
    m_Buffer.priority = priority;
    MarkPending(&m_Buffer.pendingA, soundchannel_detail::kA_Priority);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->setPriority(priority), __LINE__, "m_FMODChannel->setPriority(priority)");
}

FMOD_RESULT SoundChannelInstance::SetLoop(bool loop)
{
    m_Buffer.loop = loop;
    MarkPending(&m_Buffer.pendingA, soundchannel_detail::kA_Loop);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF), __LINE__,
                  "m_FMODChannel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF)");
}

FMOD_RESULT SoundChannelInstance::SetPositionPCM(unsigned int frames)
{
    m_Buffer.positionPCM = frames;
    m_Buffer.pendingA = uint16_t(m_Buffer.pendingA & ~soundchannel_detail::kA_PositionMS);
    MarkPending(&m_Buffer.pendingA, soundchannel_detail::kA_PositionPCM);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    FMOD_RESULT result = m_FMODChannel->setPosition(frames, FMOD_TIMEUNIT_PCM);
    if (result == FMOD_ERR_NOTREADY)
        m_Buffer.pendingA = uint16_t(m_Buffer.pendingA | soundchannel_detail::kA_Pending | soundchannel_detail::kA_PositionPCM);
    else
        soundchannel_detail::Check(result, __LINE__, "result");
    return FMOD_OK;
}

FMOD_RESULT SoundChannelInstance::GetPositionPCM(unsigned int* frames) const
{
    if (frames == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (m_FMODChannel == nullptr)
    {
        *frames = m_Buffer.positionPCM;
        return FMOD_OK;
    }
    FMOD_RESULT result = m_FMODChannel->getPosition(frames, FMOD_TIMEUNIT_PCM);
    soundchannel_detail::Check(result, __LINE__, "m_FMODChannel->getPosition(position_pcm, FMOD_TIMEUNIT_PCM)");
    return result;
}

FMOD_RESULT SoundChannelInstance::isPlaying(bool* playing) const
{
    if (playing == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *playing = false;
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    FMOD_RESULT result = m_FMODChannel->isPlaying(playing);
    soundchannel_detail::Check(result, __LINE__, "m_FMODChannel->isPlaying(playing)");
    return result;
}

FMOD_RESULT SoundChannelInstance::isVirtual(bool* isVirtual) const
{
    if (isVirtual == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *isVirtual = true;
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    FMOD_RESULT result = m_FMODChannel->isVirtual(isVirtual);
    soundchannel_detail::Check(result, __LINE__, "m_FMODChannel->isVirtual(isVirtual)");
    return result;
}

FMOD_RESULT SoundChannelInstance::getPaused(bool* paused) const
{
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *paused = m_Paused;
    return FMOD_OK;
}

FMOD_RESULT SoundChannelInstance::set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity)
{
    if (position != nullptr)
        m_Position = *position;
    if (velocity != nullptr)
        m_Velocity = *velocity;
    m_Has3DAttributes = true;
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    FMOD_RESULT result = m_FMODChannel->set3DAttributes(&m_Position, &m_Velocity);
    // A 2D sound has no position: not an error worth a message.
    if (result != 46)
        soundchannel_detail::Check(result, __LINE__, "m_FMODChannel->set3DAttributes(pos, vel)");
    return result;
}

FMOD_RESULT SoundChannelInstance::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* properties) const
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (m_FMODChannel == nullptr || m_FMODChannel->getReverbProperties(properties) != FMOD_OK)
        *properties = m_Reverb;
    return FMOD_OK;
}

FMOD_RESULT SoundChannelInstance::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* properties)
{
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    m_Reverb = *properties;
    m_Buffer.reverb = *properties;
    MarkPending(&m_Buffer.pendingA, soundchannel_detail::kA_Reverb);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->setReverbProperties(properties), __LINE__, "m_FMODChannel->setReverbProperties(prop)");
}

FMOD_RESULT SoundChannelInstance::GetPositionMS(unsigned int* milliseconds) const
{
    if (milliseconds == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (m_FMODChannel == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    return m_FMODChannel->getPosition(milliseconds, FMOD_TIMEUNIT_MS);
}

FMOD_RESULT SoundChannelInstance::set3DConeOrientation(const FMOD_VECTOR* orientation)
{
    if (orientation == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    m_Buffer.coneOrientation = *orientation;
    MarkPending(&m_Buffer.pendingB, soundchannel_detail::kB_ConeOrientation);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    FMOD_VECTOR copy = *orientation;
    return Finish(m_FMODChannel->set3DConeOrientation(&copy), __LINE__, "m_FMODChannel->set3DConeOrientation(orientation)");
}

FMOD_RESULT SoundChannelInstance::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    m_Buffer.coneInside = insideAngle;
    m_Buffer.coneOutside = outsideAngle;
    m_Buffer.coneOutsideVolume = outsideVolume;
    MarkPending(&m_Buffer.pendingB, soundchannel_detail::kB_ConeSettings);
    if (m_FMODChannel == nullptr)
        return FMOD_OK;
    return Finish(m_FMODChannel->set3DConeSettings(insideAngle, outsideAngle, outsideVolume), __LINE__,
                  "m_FMODChannel->set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume)");
}

void SoundChannelInstance::RefreshConeOrientation(int changeCounter)
{
    // The owner's spatial set-up changed: the kit places the cone anew from its orientation.
    if (changeCounter != m_LastChangeCounter && m_FMODChannel != nullptr)
    {
        FMOD_VECTOR vec = {0.0f, 0.0f, 0.0f};
        FMOD_RESULT result = m_FMODChannel->get3DConeOrientation(&vec);
        soundchannel_detail::Check(result, __LINE__, "m_FMODChannel->get3DConeOrientation(&vec)");
        if (result == FMOD_OK)
            soundchannel_detail::Check(m_FMODChannel->set3DConeOrientation(&vec), __LINE__,
                                       "m_FMODChannel->set3DConeOrientation(&vec)");
    }
    m_LastChangeCounter = changeCounter;
}

void SoundChannelInstance::SetFMODChannel(FMOD::Channel* channel)
{
    m_FMODChannel = channel;
    if (channel == nullptr)
        return;
    soundchannel_detail::Check(channel->setUserData(&m_UserData), __LINE__, "fmodchannel->setUserData(&m_UserData)");
    soundchannel_detail::Check(channel->setCallback(&FMODChannelCallback), __LINE__, "fmodchannel->setCallback(FMODChannelCallback)");
    soundchannel_detail::Check(channel->getFrequency(&m_BaseFrequency), __LINE__, "fmodchannel->getFrequency(&m_BaseFrequency)");
    ApplyBufferedParameters();
}

void SoundChannelInstance::ApplyBufferedParameters()
{
    if (m_FMODChannel == nullptr)
        return;
    m_Buffer.Apply(m_FMODChannel);
    if (m_Has3DAttributes)
        m_FMODChannel->set3DAttributes(&m_Position, &m_Velocity);
    UpdateVolume();
    UpdatePitch();
    UpdatePauseState();
}

void SoundChannelInstance::UpdateVolume()
{
    if (m_FMODChannel == nullptr)
        return;
    float mixVolume = m_Volume;
    if (m_ChannelFlags & 1u)
        mixVolume *= m_OneShotVolumeScale;
    soundchannel_detail::Check(m_FMODChannel->setVolume(mixVolume), __LINE__, "m_FMODChannel->setVolume(mixVolume)");
}

void SoundChannelInstance::UpdatePitch()
{
    if (m_FMODChannel == nullptr)
        return;
    soundchannel_detail::Check(m_FMODChannel->setFrequency(m_Pitch * m_DopplerPitch * m_BaseFrequency), __LINE__,
          "m_FMODChannel->setFrequency(m_Pitch * m_DopplerPitch * m_BaseFrequency)");
}

void SoundChannelInstance::UpdatePauseState()
{
    if (m_FMODChannel == nullptr)
        return;
    soundchannel_detail::Check(m_FMODChannel->setPaused(m_Paused), __LINE__, "m_FMODChannel->setPaused(paused)");
}

void SoundChannelInstance::Stop()
{
    if (m_FMODChannel != nullptr)
    {
        // The kit's end callback deletes this channel from inside stop.
        FMOD::Channel* channel = m_FMODChannel;
        soundchannel_detail::t_Stopping = this;
        soundchannel_detail::Check(channel->stop(), __LINE__, "m_FMODChannel->stop()");
        bool deleted = soundchannel_detail::t_Stopping != this;
        soundchannel_detail::t_Stopping = nullptr;
        // A kit that ends the voice without calling back leaves the deletion to us.
        if (deleted)
            return;
        m_FMODChannel = nullptr;
    }
    SoundChannelInstance* self = this;
    QUARN_DELETE(self, kMemAudio);
}

void SoundChannelInstance::Update()
{
    if (m_FMODChannel == nullptr)
        return;
    if ((m_Buffer.pendingA & soundchannel_detail::kA_PositionPCM) &&
        m_FMODChannel->setPosition(m_Buffer.positionPCM, FMOD_TIMEUNIT_PCM) == FMOD_OK)
        m_Buffer.pendingA = uint16_t(m_Buffer.pendingA & ~soundchannel_detail::kA_PositionPCM);
}

FMOD_RESULT SoundChannelInstance::FMODChannelCallback(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void*,
                                                      void*)
{
    FMOD::Channel* kitChannel = reinterpret_cast<FMOD::Channel*>(channel);
    void* userData = nullptr;
    soundchannel_detail::Check(kitChannel->getUserData(&userData), __LINE__, "fmodchannel->getUserData((void**)&userData)");
    SoundChannelInstance* owner = soundchannel_detail::OwnerOf(userData);
    if (owner == nullptr || type != FMOD_CHANNEL_CALLBACKTYPE_END)
        return FMOD_OK;
    soundchannel_detail::Check(kitChannel->setUserData(nullptr), __LINE__, "fmodchannel->setUserData(NULL)");
    if (soundchannel_detail::t_Stopping == owner)
        soundchannel_detail::t_Stopping = nullptr;
    QUARN_DELETE(owner, kMemAudio);
    return FMOD_OK;
}

float SoundChannelInstance::AttenuationQueryCallback(FMOD::Channel* channel)
{
    void* userData = nullptr;
    if (channel == nullptr || channel->getUserData(&userData) != FMOD_OK)
        return 1.0f;
    SoundChannelInstance* owner = soundchannel_detail::OwnerOf(userData);
    return owner != nullptr ? owner->m_DistanceAttenuation : 1.0f;
}
