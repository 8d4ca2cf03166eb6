#pragma once
// One built mixer on the audio kit: a channel group per mixer group under a muted
// "MuteGroup", each group's effects as kit units in order with the mixer's own units, dry and
// wet connections around effects that have a wet level, the parameter arrays with snapshot
// transitions and exposed overrides evaluated once per frame (only changed slots reach the
// kit), and suspension of the whole tree while nothing plays and its output is quiet.
#include <cstdint>
#include "engine/audio/mixer/AudioMixerEffects.h"

namespace FMOD
{
class ChannelGroup;
class System;
} // namespace FMOD
struct AudioMixerConstant;
struct GUID;
class AudioMixerAllocator;

struct AudioMixerMemory
{
    FMOD::ChannelGroup** groupChannelGroups;
    FMOD::DSP** levelUnits;
    audiomixer::LevelState* faderStates;
    audiomixer::LevelState* levelStates;
    audiomixer::EffectRecord* effects;
    uint32_t parameterCount;
    float* startValues;
    float* currentValues;
    float* appliedValues;
    uint8_t* changed;
    float* exposedOverrides;
    float progress;
    float duration;
    float* weightedTargets;
    uint8_t weighted;
    uint32_t targetSnapshot;
    uint8_t* groupMuted;
    FMOD::ChannelGroup* muteGroup;
    float* sideChainBuffers;
    const AudioMixerConstant* constant;
    int32_t sampleRate;
};

// Decibels to linear gain (0 at -80 dB and below), by the fast power of two.
float AudioMixerDecibelsToGain(float decibels);
// The suspend threshold in decibels as a power ratio.
float AudioMixerThresholdToPower(float decibels);
// The value of a transition of `type` at progress p from v to w.
float AudioMixerInterpolate(uint32_t type, float v, float w, float p);

AudioMixerMemory* CreateAudioMixerMemory(const AudioMixerConstant& constant, FMOD::System* system,
                                         AudioMixerAllocator& allocator, int32_t startSnapshotIndex,
                                         bool enableSuspend);
void DestroyAudioMixerMemory(AudioMixerMemory* memory, const AudioMixerConstant& constant, FMOD::System* system,
                             AudioMixerAllocator& allocator);
void UpdateAudioMixer(const AudioMixerConstant& constant, AudioMixerMemory& memory, FMOD::System* system,
                      float deltaTime, float suspendThresholdPower);
void TransitionToSnapshot(AudioMixerMemory& memory, uint32_t snapshotIndex, float duration);
void TransitionToWeightedSnapshots(const AudioMixerConstant& constant, AudioMixerMemory& memory,
                                   const int32_t* snapshotIndices, const float* weights, uint32_t count,
                                   float duration);
void SetExposedOverride(AudioMixerMemory& memory, uint32_t exposedIndex, float value);
void ClearExposedOverride(AudioMixerMemory& memory, uint32_t exposedIndex);
float GetExposedValue(const AudioMixerConstant& constant, const AudioMixerMemory& memory, uint32_t exposedIndex);
void ClearAllExposedOverrides(const AudioMixerConstant& constant, AudioMixerMemory& memory);
void ConnectMixerOutput(AudioMixerMemory& memory, FMOD::ChannelGroup* target);
void RefreshEffectBypass(const AudioMixerConstant& constant, AudioMixerMemory& memory);
void SetGroupMuted(const AudioMixerConstant& constant, AudioMixerMemory& memory, uint32_t groupIndex, bool muted);
FMOD::ChannelGroup* GetGroupChannelGroupByGUID(const AudioMixerConstant& constant, const AudioMixerMemory& memory,
                                               const GUID& guid);
void SetMixerSuspended(AudioMixerMemory& memory, bool suspend);
bool IsMixerSuspended(const AudioMixerMemory& memory);
bool IsAnyChannelPlaying(FMOD::ChannelGroup* group);
