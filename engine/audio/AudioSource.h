#pragma once
// The component that plays sound in the world: its clip on a main channel (at once, after a
// delay or at a DSP-clock time), one-shots of other clips on extra channels, or a script filter
// as a generator. Every channel plays into the source's own dry group, which mixes through its
// wet group (the game object's filter DSPs) into a mixer group or one of the audio manager's
// four output groups. Once per frame (or fixed step) the source turns its settings, transform
// and the listener into one parameter cache applied to all of its channels. Main thread only.
#include <cstdint>
#include "engine/audio/AudioBehaviour.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/SoundChannel.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Vector3f.h"

class AudioClip;
class AudioCustomFilter;
class VideoAudioData;
class GameObject;

// A reference to an audio mixer group (the mixer classes answer "no group" until they exist).
struct AudioMixerGroupRef
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<AudioMixerGroup>"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};

// The layout shared by a spatializer plug-in's data block and the source's ambisonic block.
typedef int (*AudioDistanceAttenuationCallback)(void* state, float distance, float attenuationIn,
                                                float* attenuationOut);
struct AudioSpatializerData
{
    float listenerMatrix[16];
    float sourceMatrix[16];
    float spatialBlend;
    float reserved;
    float spread;
    float stereoPan;
    AudioDistanceAttenuationCallback distanceAttenuationCallback;
};
struct AudioAmbisonicData
{
    AudioSpatializerData common;
    int32_t outputChannelCount;
    dynamic_array<float> parameters; // +infinity: not set
};

// What other modules answer for the source: the rigid body's velocity through the physics
// module. Without an entry, no game object has a rigid body.
struct AudioSourcePhysicsHooks
{
    // True and the velocity when the game object has a rigid body.
    bool (*getRigidbodyVelocity)(GameObject& gameObject, Vector3f* velocity) = nullptr;
    bool (*hasRigidbody)(GameObject& gameObject) = nullptr;
};
AudioSourcePhysicsHooks& GetAudioSourcePhysicsHooks();

// The mixer and built-in filter classes, reached through entries their modules fill. Without
// them an output mixer group gives no group (the manager's groups are used) and no game object
// has a low-pass filter.
struct AudioSourceMixerHooks
{
    FMOD::ChannelGroup* (*getGroupChannelGroup)(int32_t groupInstanceID) = nullptr;
    void (*wakeOutputChain)(int32_t groupInstanceID) = nullptr;
    // The game object's low-pass filter: its level curve and its DSP (null when none yet).
    const AnimationCurve* (*lowPassCurve)(GameObject& gameObject, FMOD::DSP** dsp) = nullptr;
};
AudioSourceMixerHooks& GetAudioSourceMixerHooks();
// True when the game object or an ancestor carries a rigid body (through the hooks).
bool AudioHasRigidbodyInHierarchy(GameObject& gameObject);

class AudioSource : public AudioBehaviour
{
public:
    explicit AudioSource(MemLabelId label);
    ~AudioSource() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // ---- playback
    // t = 0: at once; t < 0: after -t seconds; t > 0: at audio time t (DSP seconds not paused).
    void Play(double t = 0.0);
    void PlayOneShot(AudioClip* clip, float volumeScale);
    void Stop(bool stopOneShots);
    void Pause();
    void UnPause();
    void UpdatePauseState();
    void ShiftScheduledDelays(uint64_t offset);
    bool IsPlaying() const;
    // Would play but for the listener's pause (IsPlaying reads false meanwhile): goes on at its end.
    bool IsHeldByListenerPause() const;
    bool IsVirtual() const { return m_FiltersVirtual; }
    void SetScheduledStartTime(double t);
    void SetScheduledEndTime(double t);
    float GetTime() const;
    void SetTime(float seconds);
    uint32_t GetTimeSamples() const;
    void SetTimeSamples(uint32_t samples);
    void CleanupWhenIdle(bool ignoreFeeds);
    void AddChannelForUpdate(const SoundChannel& channel);
    // Joins the audio manager's source list, so that the per-frame update runs.
    void AddToAudioManagerList();

    // ---- video audio feeds (the video side creates one per track routed here)
    // Null when audio is disabled or no unit or channel could be made.
    VideoAudioData* CreateVideoAudio(uint32_t channels, uint32_t sampleRate);
    void DestroyVideoAudio(VideoAudioData* feed);
    int GetVideoAudioFeedCount() const;

    // ---- settings
    AudioClip* GetAudioClip() const;
    void SetAudioClip(AudioClip* clip);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);
    float GetPitch() const { return m_Pitch; }
    void SetPitch(float pitch);
    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);
    float GetStereoPan() const { return m_Pan2D; }
    void SetStereoPan(float pan);
    float GetDopplerLevel() const { return m_DopplerLevel; }
    void SetDopplerLevel(float level);
    int GetPriority() const { return m_Priority; }
    void SetPriority(int priority);
    bool GetMute() const { return m_Mute; }
    void SetMute(bool mute) { m_Mute = mute; }
    int GetRolloffMode() const { return m_RolloffMode; }
    void SetRolloffMode(int mode) { m_RolloffMode = mode; }
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetPlayOnAwake(bool play) { m_PlayOnAwake = play; }
    bool GetSpatialize() const { return m_Spatialize; }
    void SetSpatialize(bool spatialize);
    bool GetSpatializePostEffects() const { return m_SpatializePostEffects; }
    void SetSpatializePostEffects(bool post);
    bool GetBypassEffects() const { return m_BypassEffects; }
    void SetBypassEffects(bool bypass);
    bool GetBypassListenerEffects() const { return m_BypassListenerEffects; }
    void SetBypassListenerEffects(bool bypass);
    bool GetBypassReverbZones() const { return m_BypassReverbZones; }
    void SetBypassReverbZones(bool bypass);
    bool GetIgnoreListenerVolume() const { return m_IgnoreListenerVolume; }
    void SetIgnoreListenerVolume(bool ignore);
    bool GetIgnoreListenerPause() const { return m_IgnoreListenerPause; }
    void SetIgnoreListenerPause(bool ignore);
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }
    int32_t GetOutputMixerGroupID() const { return m_OutputMixerGroup.instanceID; }
    void SetOutputMixerGroupID(int32_t instanceID);
    // 0 custom rolloff, 1 spatial blend, 2 reverb zone mix, 3 spread; null outside 0-3.
    AnimationCurve* GetCurve(int type);

    // ---- spatialisation (parameter cache)
    struct ParameterCache
    {
        Vector3f position;
        Vector3f velocity;
        float distance;
        Vector3f relativeVelocity;
        Vector3f relativePosition;
        float spatialBlendLevel;
        float spread;
        float stereoPan;
        float minDistance;
        float maxDistance;
        int32_t reverbLevel;
        float dopplerPitch;
        float dopplerLevel;
        float sourceMatrix[16];
        float listenerMatrix[16];
        int32_t outputChannelCount;
        float attenuation;
        int32_t m_ChangeCounter;
        float volume;
        bool mute;
        int32_t priority;
    };
    const ParameterCache& GetParameterCache() const { return m_Cache; }
    void IncreaseChangeCounter() { ++m_Cache.m_ChangeCounter; }
    void ApplyParameters();
    void UpdateParameterCache();
    void ApplyCacheToChannel(const SoundChannel& channel);
    void UpdatePerFrame();
    void SetFiltersActive(bool active);
    float CalculateRolloff(float distance) const;
    float EvaluateCurveAtDistance(const AnimationCurve& curve, float distance) const;
    void SetupAmbisonicDecoder(const SoundChannel& channel);
    bool SetSpatializerFloat(int index, float value);
    bool GetSpatializerFloat(int index, float* value) const;
    bool SetAmbisonicDecoderFloat(int index, float value);
    bool GetAmbisonicDecoderFloat(int index, float* value) const;

    // ---- routing and effects
    void CreateOutputGroups();
    void UpdateOutputRouting();
    void ApplyFilters();
    bool GetFilterDSPs(dynamic_array<FMOD::DSP*>& list, bool create);
    void Cleanup();
    void GetOutputData(float* samples, int numSamples, int channelOffset);
    void GetSpectrumData(float* samples, int numSamples, int channelOffset, int windowType);
    FMOD::ChannelGroup* GetDryGroup() const { return m_dryGroup; }
    FMOD::ChannelGroup* GetWetGroup() const { return m_wetGroup; }
    FMOD::ChannelGroup* GetTargetGroup() const;
    FMOD::DSP* GetPlayingDSP() const { return m_PlayingDSP; }

    // ---- state read by tests and the neighbouring classes
    const SoundChannel& GetMainChannel() const { return m_Channel; }
    int GetOneShotCount() const;
    bool IsScheduled() const { return m_Entry.scheduleNode.linked; }
    bool IsInActiveList() const { return m_Entry.node.linked; }
    bool IsUserPaused() const { return m_UserPaused; }
    bool HasScheduledStartDelay() const { return m_HasScheduledStartDelay; }
    uint32_t GetSamplePosition() const { return m_SamplePosition; }
    bool NeedsLegacyUpgrade() const { return m_NeedsLegacyUpgrade; }
    bool IsPendingPlayOnAwake() const { return m_PendingPlayOnAwake; }

    static void RegisterClass();
    // Every registered source (for the audio manager's shutdown and restart steps).
    static void ForEachSource(void (*visit)(AudioSource& source));
    // Output groups kept from sources that left the manager, reused by the next ones; released
    // before the audio system closes.
    static void ReleaseSpareGroups();
    static size_t GetSpareGroupCount();

    // Serialized settings.
    AudioMixerGroupRef m_OutputMixerGroup;
    PPtr<AudioClip> m_AudioClip;
    bool m_PlayOnAwake;
    float m_Volume;
    float m_Pitch;
    bool m_Loop;
    bool m_Mute;
    bool m_Spatialize;
    bool m_SpatializePostEffects;
    int32_t m_Priority;
    float m_DopplerLevel;
    float m_MinDistance;
    float m_MaxDistance;
    float m_Pan2D;
    int32_t m_RolloffMode;
    bool m_BypassEffects;
    bool m_BypassListenerEffects;
    bool m_BypassReverbZones;
    AnimationCurve m_RolloffCustomCurve;
    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;
    AnimationCurve m_ReverbZoneMixCustomCurve;

private:
    struct OneShot
    {
        OneShot* prev = nullptr;
        OneShot* next = nullptr;
        OneShot* self = nullptr;
        SoundChannel channel;
    };
    void SetDefaults();
    void UnlinkOneShot(OneShot* shot);
    void FreeOneShot(OneShot* shot);
    bool IsActiveAndEnabled() const;
    void ResolveVelocityUpdateMode();
    bool PlayCustomFilter();
    void ReadLegacyVersion1(TypeTreeReadTransfer& transfer);
    void RescaleVersion2Curves();
    bool HasSpatializer() const { return m_SpatializerDSP != nullptr && m_SpatializerData != nullptr; }
    static void EntryUpdate(void* owner);
    static void EntryFixedUpdate(void* owner);
    static void EntryUpdatePauseState(void* owner);
    static void EntrySetScheduledStartDelay(void* owner, uint64_t tick);

    ParameterCache m_Cache;
    dynamic_array<SoundChannel> m_ChannelList;
    OneShot* m_OneShotsHead;
    OneShot* m_OneShotsTail;
    AudioComponentEntry m_Entry;
    SoundChannel m_Channel;
    double m_ScheduledTime;
    FMOD::ChannelGroup* m_dryGroup;
    FMOD::ChannelGroup* m_wetGroup;
    bool m_IgnoreListenerVolume;
    bool m_IgnoreListenerPause;
    bool m_PendingPlayOnAwake;
    bool m_HasScheduledStartDelay;
    bool m_HasScheduledEndDelay;
    int32_t m_VelocityUpdateMode;
    uint64_t m_PauseDSPClock;
    bool m_PauseClockSet;
    uint32_t m_SamplePosition;
    bool m_UserPaused;
    bool m_FiltersVirtual;
    FMOD::DSP* m_PlayingDSP;
    FMOD::DSP* m_SpatializerDSP;
    AudioSpatializerData* m_SpatializerData;
    AudioAmbisonicData* m_AmbisonicData;
    bool m_NeedsLegacyUpgrade;
    bool m_HasPreviousPosition;
    void LinkFeed(VideoAudioData* feed);
    void UnlinkFeed(VideoAudioData* feed);
    VideoAudioData* m_VideoAudioFeeds;
    // Registered-source list link (every live source).
    AudioSource* m_AllPrev;
    AudioSource* m_AllNext;
    // In the process-wide list (main thread only) until the main-thread step of a delete: the
    // destructor, which may run on the batch-delete thread, then leaves it alone.
    bool m_Listed = false;
    void Unlist();
};

// Script times become ticks and sample positions: saturating at the type's range, NaN and
// negative values giving 0.
uint64_t AudioSecondsToTicks(double seconds, double rate);
uint32_t AudioSecondsToSamples(float seconds, float frequency);
