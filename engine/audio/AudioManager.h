#pragma once
// The project-wide audio manager (manager table entry 3): owns the audio kit's system, its
// output configuration, the master channel group with the four output groups, the master DSP
// that keeps the audio clock, the pause state, the registered audio components, the
// configuration-changed notification and the recovery from output-device changes.
#include <cstdint>
#include <mutex>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"
#include "engine/object/ScriptingGCHandle.h"

namespace FMOD
{
class System;
class ChannelGroup;
class DSP;
} // namespace FMOD
class SoundManager;
class ScriptBufferCache;
struct AudioEffectDefinitionEntry;

// The process-wide audio clock, shared with every hosted effect's state.
struct AudioHostClock
{
    uint64_t dspTick;
    uint32_t flags; // bit 0: set at every manager update; bit 1: the player is paused
    uint32_t sampleRate;
    uint32_t dspBufferSize;
};
AudioHostClock& GetAudioHostClock();

// Registered components: an entry per component with its operations, linked into the
// manager's lists through its nodes. Component classes fill the operations they have.
struct AudioComponentEntry;
struct AudioComponentOps
{
    void (*update)(void* owner) = nullptr;
    void (*fixedUpdate)(void* owner) = nullptr;
    void (*updatePauseState)(void* owner) = nullptr;
    // Sets the DSP-clock start delay of the source's channel (delay type 1).
    void (*setScheduledStartDelay)(void* owner, uint64_t tick) = nullptr;
    // Mixers: update with the delta time and suspend level; their update mode and suspend
    // settings; answers false when the runtime cannot be built.
    bool (*mixerUpdate)(void* owner, float deltaTime, float suspendLevel) = nullptr;
    int (*mixerUpdateMode)(void* owner) = nullptr;
    bool (*mixerEnableSuspend)(void* owner) = nullptr;
    float (*mixerSuspendThreshold)(void* owner) = nullptr;
};
struct AudioListNode
{
    AudioListNode* prev = nullptr;
    AudioListNode* next = nullptr;
    AudioComponentEntry* entry = nullptr;
    bool linked = false;
};
struct AudioComponentEntry
{
    void* owner = nullptr;
    const AudioComponentOps* ops = nullptr;
    AudioListNode node;         // source, listener, reverb-zone or mixer list
    AudioListNode scheduleNode; // sources: the schedule list
    double scheduledTime = 0.0;
    bool hasScheduledStartDelay = false;
    AudioComponentEntry() { node.entry = scheduleNode.entry = this; }
};
// Intrusive list: appends at its end (or puts in front), walked from its first member.
class AudioList
{
public:
    void PushBack(AudioListNode& node);
    void PushFront(AudioListNode& node);
    void Clear();
    AudioListNode* First() const { return m_Head; }
    bool Empty() const { return m_Head == nullptr; }
    int Count() const;

    void Remove(AudioListNode& node);

private:
    AudioListNode* m_Head = nullptr;
    AudioListNode* m_Tail = nullptr;
};

// What the manager does with component classes found by type; each class's module fills its
// entries. A null entry means the class has no objects in this build.
struct AudioManagerClassHooks
{
    void (*saveScriptFilterBypass)() = nullptr;     // CloseFMOD step 1
    void (*releaseSources)() = nullptr;             // step 2
    void (*releaseListenerFilters)() = nullptr;     // step 3
    void (*releaseReverbZones)() = nullptr;         // step 4
    void (*unloadMixers)() = nullptr;               // step 5
    void (*releaseClips)() = nullptr;               // step 7
    void (*restartClips)() = nullptr;               // RestartFMOD
    void (*postLoadSources)() = nullptr;
    void (*reapplyListenerFilters)() = nullptr;
    void (*restoreScriptFilterBypass)() = nullptr;
    void (*recreateReverbZones)() = nullptr;
    // "AudioSettings.InvokeOnAudioConfigurationChanged" (the scripting side).
    void (*invokeConfigurationChanged)(bool deviceWasChanged) = nullptr;
    SoundManager* (*createSoundManager)() = nullptr;
    void (*destroySoundManager)(SoundManager* manager) = nullptr;
    void (*updateSoundManager)(SoundManager* manager) = nullptr;
};
AudioManagerClassHooks& GetAudioManagerClassHooks();

// The script filter and script clip float arrays (managed), reused while their length holds.
class ScriptBufferCache
{
public:
    ScriptBufferCache();
    ~ScriptBufferCache();
    void Refresh();
    // The caller holds the matching mutex (filter: first, clip reads: second).
    void* GetClipReadBuffer(uint32_t length);
    void* GetFilterBuffer(uint32_t length);
    std::mutex& FilterMutex() { return m_FilterMutex; }
    std::mutex& ClipMutex() { return m_ClipMutex; }
    uint32_t GetClipLength() const { return m_ClipLength; }
    uint32_t GetFilterLength() const { return m_FilterLength; }

private:
    void* m_ClipArray;
    void* m_FilterArray;
    ScriptingGCHandle m_ClipHandle;
    ScriptingGCHandle m_FilterHandle;
    uint32_t m_ClipLength;
    uint32_t m_FilterLength;
    std::mutex m_FilterMutex;
    std::mutex m_ClipMutex;
};

class AudioManager : public GlobalGameManager
{
public:
    explicit AudioManager(MemLabelId label);
    ~AudioManager() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    static void RegisterClassImplementation();

    FMOD::System* GetFMODSystem() const { return m_FMODSystem; }
    FMOD::ChannelGroup* GetChannelGroup_FX_IgnoreVolume() const { return m_ChannelGroup_FX_IgnoreVolume; }
    FMOD::ChannelGroup* GetChannelGroup_FX_UseVolume() const { return m_ChannelGroup_FX_UseVolume; }
    FMOD::ChannelGroup* GetChannelGroup_NoFX_IgnoreVolume() const { return m_ChannelGroup_NoFX_IgnoreVolume; }
    FMOD::ChannelGroup* GetChannelGroup_NoFX_UseVolume() const { return m_ChannelGroup_NoFX_UseVolume; }
    FMOD::ChannelGroup* GetMasterChannelGroup() const { return m_ChannelGroup_FMODMaster; }
    FMOD::DSP* GetMasterDSP() const { return m_MasterDSP; }

    static bool IsAudioDisabled();
    bool IsPaused(bool ignoreListenerPause) const;
    void SetPause(bool pause);
    void SetPlayerPause(bool pause);
    uint64_t GetDSPClock() const;
    uint64_t GetPausedDSPTicks() const { return m_AccumulatedPausedTicks; }
    int GetOutputSampleRate() const;
    int GetDSPBufferSize() const;
    int GetNumOutputDrivers() const;
    int GetSpeakerModeChannels() const;
    float GetDopplerFactor() const { return m_DopplerFactor; }
    float GetRolloffScale() const { return m_RolloffScale; }
    bool GetVirtualizeEffects() const { return m_VirtualizeEffects; }
    AudioComponentEntry* GetLastRegisteredListener() const;

    void AddAudioSource(AudioComponentEntry& source);
    void RemoveAudioSource(AudioComponentEntry& source);
    void ScheduleSource(AudioComponentEntry& source, double time);
    // Takes the source out of the waiting list only.
    void UnscheduleSource(AudioComponentEntry& source);
    void AddAudioListener(AudioComponentEntry& listener);
    void RemoveAudioListener(AudioComponentEntry& listener);
    void AddReverbZone(AudioComponentEntry& zone);
    void RemoveReverbZone(AudioComponentEntry& zone);
    void AddAudioMixer(AudioComponentEntry& mixer);
    void RemoveAudioMixer(AudioComponentEntry& mixer);
    SoundManager* GetSoundManager() const { return m_SoundManager; }

    bool HasSpatializerPlugin() const { return !m_SpatializerPlugin.empty(); }
    const AudioEffectDefinitionEntry* FindSpatializerDefinition();
    const AudioEffectDefinitionEntry* FindAmbisonicDecoderDefinition(uint64_t flags);
    dynamic_array<AudioEffectDefinitionEntry*>& GetEffectDefinitionEntries() { return m_EffectDefinitions; }

    bool SelectOutputDevice(const uint8_t* identifier);
    void SetPreferredOutputDevice(const uint8_t* identifier);
    void Update();
    void FixedUpdate();
    ScriptBufferCache& GetScriptBufferCache();
    ScriptBufferCache* GetScriptBufferCacheIfCreated() const { return m_ScriptBufferCache; }

    // Initialisation and shutdown.
    bool CheckFMODResult(int result, const char* prefix);
    bool InitFMOD();
    bool InitOutput();
    void RouteGlobalReverb();
    void CloseFMOD();
    void RestartFMOD();
    void FireConfigurationChanged();
    void ProcessScheduledSources();
    void UpdatePauseState();
    void RequestConfigurationChanged(bool deviceWasChanged);

    // Settings and state read by tests and the neighbouring Parts.
    float m_Volume;
    float m_RolloffScale;
    float m_DopplerFactor;
    int32_t m_DefaultSpeakerMode;
    int32_t m_SampleRate;
    int32_t m_DSPBufferSize;
    int32_t m_VirtualVoiceCount;
    int32_t m_RealVoiceCount;
    core::string m_SpatializerPlugin;
    core::string m_AmbisonicDecoderPlugin;
    bool m_DisableAudio;
    bool m_VirtualizeEffects;

    struct ActiveConfiguration
    {
        int32_t speakerMode = 2;
        int32_t sampleRate = 0;
        int32_t dspBufferSize = 0;
        int32_t virtualVoiceCount = 512;
        int32_t realVoiceCount = 32;
    };
    const ActiveConfiguration& GetActiveConfiguration() const { return m_Active; }
    const core::string& GetLastErrorString() const { return m_LastErrorString; }
    int32_t GetLastFMODResult() const { return m_LastFMODResult; }
    // Records a kit failure as the last error without logging it.
    void SetLastFMODError(int result);
    uint32_t GetDefaultDSPBufferLength() const { return m_DefaultDSPBufferLength; }
    float GetAppliedVolume() const { return m_AppliedVolume; }
    bool IsRestartRequested() const { return m_RestartRequested; }
    const uint8_t* GetCurrentOutputDevice() const { return m_CurrentOutputDevice; }
    const uint8_t* GetPreferredOutputDevice() const { return m_PreferredOutputDevice; }
    uint64_t GetPauseStartTick() const { return m_PauseStartTick; }
    // Builds the 8-byte output record given to the kit at initialisation.
    static void BuildOutputData(uint8_t out[8]);
    // The kit's system callback (device list changes), public for the kit's function type.
    int HandleSystemCallback(int type, void* commandData2);

private:
    float m_AppliedVolume;
    bool m_IsPaused;
    bool m_IsPlayerPaused;
    AudioList m_Sources;
    AudioList m_Listeners;
    AudioList m_ScheduledSources;
    AudioList m_Mixers;
    AudioList m_ReverbZones;
    FMOD::System* m_FMODSystem;
    FMOD::ChannelGroup* m_ChannelGroup_FMODMaster;
    FMOD::ChannelGroup* m_ChannelGroup_FX_IgnoreVolume;
    FMOD::ChannelGroup* m_ChannelGroup_FX_UseVolume;
    FMOD::ChannelGroup* m_ChannelGroup_NoFX_IgnoreVolume;
    FMOD::ChannelGroup* m_ChannelGroup_NoFX_UseVolume;
    uint32_t m_DriverCaps;
    int32_t m_ControlPanelSpeakerMode;
    ActiveConfiguration m_Active;
    core::string m_LastErrorString;
    int32_t m_LastFMODResult;
    uint64_t m_AccumulatedPausedTicks;
    uint64_t m_PauseStartTick;
    bool m_PauseStarted; // a pause start is stored (the start itself may be tick 0)
    uint32_t m_DefaultDSPBufferLength;
    SoundManager* m_SoundManager;
    bool m_ConfigurationChangedPending;
    bool m_DeviceWasChanged;
    bool m_RestartRequested;
    int32_t m_ConfigurationChangedDepth;
    FMOD::DSP* m_MasterDSP;
    dynamic_array<AudioEffectDefinitionEntry*> m_EffectDefinitions;
    uint8_t m_PreferredOutputDevice[16];
    uint8_t m_CurrentOutputDevice[16];
    ScriptBufferCache* m_ScriptBufferCache;
};

// Entry 3 of the manager table; the Ptr form answers null without a manager.
inline AudioManager* GetAudioManagerPtr()
{
    return static_cast<AudioManager*>(GetGameManager(kAudioManagerSlot));
}
inline AudioManager& GetAudioManager()
{
    return *GetAudioManagerPtr();
}

// 1 - (1 - a)^(1/n) by the fast power approximations; 1 when n <= 0.
float AudioSmoothingCoefficient(float a, float n);
float FastExp2(float x);
float FastLog2(float x);
// Samples a script wrote (a filter's block, a reader's block, a clip's data) that are no number
// or infinite become silence: one of them would stick in every recursive unit it reaches.
void SilenceNonFiniteSamples(float* samples, size_t count);

// Logs a failed kit call per the engine's message: "%s(%d) : Error executing %s (%s)".
void ReportFMODError(int result, const char* file, int line, const char* call);
#define QUARN_FMOD_CHECK(call)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        int quarnFmodResult_ = (call);                                                                                 \
        if (quarnFmodResult_ != 0)                                                                                     \
            ReportFMODError(quarnFmodResult_, "Runtime/Audio/AudioManager", __LINE__, #call);                          \
    } while (0)

template <class TransferFunction>
void AudioManager::TransferFields(TransferFunction& transfer)
{
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_DSPBufferSize, "m_DSPBufferSize");
    transfer.Transfer(m_VirtualVoiceCount, "m_VirtualVoiceCount");
    transfer.Transfer(m_RealVoiceCount, "m_RealVoiceCount");
    transfer.Transfer(m_SpatializerPlugin, "m_SpatializerPlugin");
    transfer.Align();
    transfer.Transfer(m_AmbisonicDecoderPlugin, "m_AmbisonicDecoderPlugin");
    transfer.Align();
    transfer.Transfer(m_DisableAudio, "m_DisableAudio");
    transfer.Transfer(m_VirtualizeEffects, "m_VirtualizeEffects");
    transfer.Align();
}
