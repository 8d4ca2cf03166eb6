#pragma once
// One playback of one sound. The channel exists before its kit channel does (its sound may
// still be opening); parameters set meanwhile are kept with pending bits and applied in a
// fixed order once the kit channel arrives.
#include <atomic>
#include <cstdint>
#include "engine/audio/SoundManager.h"
#include "platform/audiokit/fmod.h"

class SoundChannelInstance;

// The record every copy of a channel handle shares: counted atomically (the kit's threads may
// hold handles), pointing at the instance while it lives. The instance holds one reference.
struct SoundChannelShared
{
    std::atomic<int32_t> refs{1};
    SoundChannelInstance* instance = nullptr;
};

// A weak counted handle on a channel instance: live while the shared record still points at an
// instance. The instance may be deleted by the kit's end callback at any update; the handle
// then answers not live.
class SoundChannel
{
public:
    SoundChannel() = default;
    explicit SoundChannel(SoundChannelInstance* instance);
    SoundChannel(const SoundChannel& other);
    SoundChannel(SoundChannel&& other) noexcept;
    SoundChannel& operator=(const SoundChannel& other);
    SoundChannel& operator=(SoundChannel&& other) noexcept;
    ~SoundChannel() { Release(); }

    // Allocates an instance for the sound (audio label) and answers a handle on it.
    static SoundChannel Create(const SoundHandle& sound, bool paused);

    bool IsValid() const { return m_Shared != nullptr && m_Shared->instance != nullptr; }
    SoundChannelInstance* GetInstance() const { return m_Shared != nullptr ? m_Shared->instance : nullptr; }
    SoundChannelInstance* operator->() const { return GetInstance(); }
    bool IsNull() const { return m_Shared == nullptr; }
    // Drops this handle's reference.
    void Release();
    // Cuts the instance off its shared record: every copy of the handle goes dead.
    void Detach();

private:
    SoundChannelShared* m_Shared = nullptr;
};

class SoundChannelInstance
{
public:
    struct ParameterBuffer
    {
        float minDistance, maxDistance, panLevel, spread, dopplerLevel;
        FMOD_CHANNEL_CALLBACK endCallback;
        FMOD::ChannelGroup* channelGroup;
        uint32_t delayHi[4];
        uint32_t delayLo[4];
        float pan;
        FMOD_VECTOR coneOrientation;
        float coneInside, coneOutside, coneOutsideVolume;
        FMOD_REVERB_CHANNELPROPERTIES reverb;
        uint32_t positionPCM;
        int32_t priority;
        bool mute;
        bool loop;
        uint16_t pendingB;
        uint16_t pendingA;
        void Apply(FMOD::Channel* channel);
    };

    SoundChannelInstance(const SoundHandle& sound, bool paused);
    virtual ~SoundChannelInstance();
    SoundChannelInstance(const SoundChannelInstance&) = delete;
    SoundChannelInstance& operator=(const SoundChannelInstance&) = delete;

    FMOD_RESULT set3DDopplerLevel(float level);
    FMOD_RESULT set3DMinMaxDistance(float minDistance, float maxDistance);
    FMOD_RESULT set3DPanLevel(float level);
    FMOD_RESULT set3DSpread(float degrees);
    FMOD_RESULT setChannelGroup(FMOD::ChannelGroup* group);
    FMOD_RESULT setDelay(FMOD_DELAYTYPE type, unsigned int high, unsigned int low);
    FMOD_RESULT getDelay(FMOD_DELAYTYPE type, unsigned int* high, unsigned int* low) const;
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT setPriority(int priority);
    FMOD_RESULT SetLoop(bool loop);
    FMOD_RESULT SetPositionPCM(unsigned int frames);
    FMOD_RESULT GetPositionPCM(unsigned int* frames) const;
    FMOD_RESULT isPlaying(bool* playing) const;
    // A channel without a kit channel counts as virtual.
    FMOD_RESULT isVirtual(bool* isVirtual) const;
    FMOD_RESULT getPaused(bool* paused) const;
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity);
    FMOD_RESULT set3DConeOrientation(const FMOD_VECTOR* orientation);
    FMOD_RESULT set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* properties) const;
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* properties);
    FMOD_RESULT GetPositionMS(unsigned int* milliseconds) const;
    // The owner's spatial set-up changed when the counter differs from the last one seen.
    void RefreshConeOrientation(int changeCounter);
    // True while the channel waits for its sound to finish opening.
    bool IsQueuedOnSound() const { return m_PendingOwner != nullptr; }

    void SetVolume(float volume) { m_Volume = volume; UpdateVolume(); }
    void SetPitch(float pitch) { m_Pitch = pitch; UpdatePitch(); }
    void SetPaused(bool paused) { m_Paused = paused; UpdatePauseState(); }

    void SetFMODChannel(FMOD::Channel* channel);
    void ApplyBufferedParameters();
    void UpdateVolume();
    void UpdatePitch();
    void UpdatePauseState();
    // Deletes the channel (at once without a kit channel, else from the kit's end callback).
    void Stop();
    void Update();

    static FMOD_RESULT FMODChannelCallback(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void* data1,
                                           void* data2);
    // The distance factor the kit asks for: the owner's, or 1 for foreign channels.
    static float AttenuationQueryCallback(FMOD::Channel* channel);

    ParameterBuffer m_Buffer;
    SoundUserDataGeneric m_UserData;
    FMOD::Channel* m_FMODChannel = nullptr;
    SoundHandle m_Sound;
    // Links: the instance's channel list, its pending list, the sound manager's channel list.
    SoundChannelInstance* m_InstancePrev = nullptr;
    SoundChannelInstance* m_InstanceNext = nullptr;
    SoundHandle::Instance* m_InstanceOwner = nullptr;
    SoundChannelInstance* m_PendingPrev = nullptr;
    SoundChannelInstance* m_PendingNext = nullptr;
    SoundHandle::Instance* m_PendingOwner = nullptr;
    SoundChannelInstance* m_ManagerPrev = nullptr;
    SoundChannelInstance* m_ManagerNext = nullptr;
    SoundManager* m_ManagerOwner = nullptr;
    float m_Volume = 1.0f;
    float m_OneShotVolumeScale = 1.0f;
    float m_Pitch = 1.0f;
    float m_DopplerPitch = 1.0f;
    float m_BaseFrequency = 1.0f;
    float m_DistanceAttenuation = 1.0f;
    float m_AmbisonicAttenuation = 1.0f;
    FMOD::DSP* m_AmbisonicDecoderDSP = nullptr;
    FMOD_VECTOR m_Position = {0.0f, 0.0f, 0.0f};
    FMOD_VECTOR m_Velocity = {0.0f, 0.0f, 0.0f};
    FMOD_REVERB_CHANNELPROPERTIES m_Reverb = {0, 0, 0, nullptr};
    bool m_Has3DAttributes = false;
    int m_LastChangeCounter = -1;
    SoundChannelShared* m_SharedHandle = nullptr;
    bool m_Paused;
    uint32_t m_ChannelFlags = 0;

private:
    FMOD_RESULT Finish(FMOD_RESULT result, int line, const char* call);
    void MarkPending(uint16_t* bits, uint16_t mask);
};

extern const char* const kSoundChannelUserDataName;
