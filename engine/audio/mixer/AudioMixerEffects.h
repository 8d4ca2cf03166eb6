#pragma once
// The mixer's own effect units, run by the kit's mixer thread through the effect host:
// "Duck Volume" (a compressor keyed by a side-chain), "Receive" and "Send" (side-chain routing
// between a mixer's effects), "EmbeddedFader" and "VUFader" (the level unit: a group's volume
// with a click-free ramp and the smoothed output power that suspension reads).
#include <cstdint>

namespace FMOD
{
class DSP;
class DSPConnection;
class System;
} // namespace FMOD
struct AudioEffectDefinition;
struct AudioEffectDefinitionEntry;
struct AudioEffectState;

namespace audiomixer
{
enum LevelStateFlags : uint32_t
{
    kLevelApplyGain = 1,
    kLevelAlwaysPresent = 2,
    kLevelDetectSuspend = 4,
};

// One per group in each of the runtime's two level-state arrays. The main thread writes the
// target gain and the hold counter between blocks; the mixer thread ramps and measures.
struct LevelState
{
    float targetGain;
    float currentGain;
    float powerCoefficient;
    float suspendPower;
    uint32_t flags;
    int32_t holdCounter; // samples still to wait; -1 suspended
};

// One per effect of the constant.
struct EffectRecord
{
    FMOD::DSP* unit;
    FMOD::DSPConnection* wetConnection;
    FMOD::DSPConnection* dryConnection;
    float level;     // linear; for a send its target send level
    float sendLevel; // a send's ramp state
    float* sideChainBuffer;
};

// "Duck Volume" state, made by the unit's create callback.
struct DuckState
{
    float level;
    float gain;
    float parameters[7]; // threshold, ratio, attack, release, make-up, knee, side-chain mix
};

enum MixerUnit
{
    kUnitDuckVolume,
    kUnitReceive,
    kUnitSend,
    kUnitEmbeddedFader,
    kUnitVUFader,
    kMixerUnitCount
};
const AudioEffectDefinition& GetMixerUnitDefinition(MixerUnit unit);
const AudioEffectDefinitionEntry& GetMixerUnitEntry(MixerUnit unit);
// A unit of that kind with `effectData` as its user data and the side-chain buffer.
FMOD::DSP* CreateMixerUnit(MixerUnit unit, FMOD::System* system, void* effectData, float* sideChainBuffer);

// The level state's power smoothing for the sample rate: 1 - 0.01^(1/(0.3 rate)).
void InitLevelState(LevelState& state, int sampleRate);

// Relaxed single-value accesses shared with the mixer thread.
float LoadShared(const float& value);
void StoreShared(float& value, float v);
int32_t LoadShared(const int32_t& value);
void StoreShared(int32_t& value, int32_t v);
} // namespace audiomixer
