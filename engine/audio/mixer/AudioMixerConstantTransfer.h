#pragma once
// The stored form of the mixer constant: records read with their defaults set first and
// written back in the same order, for the sources that transfer the constant (the mixer, the
// tests and the fuzz target).
#include "engine/audio/mixer/AudioMixerConstant.h"
#include <vector>
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace audiomixer
{
struct StreamGroup
{
    GroupConstant record;
    static const char* GetTypeString() { return "GroupConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(record.parentConstantIndex, "parentConstantIndex");
        transfer.Transfer(record.volumeIndex, "volumeIndex");
        transfer.Transfer(record.pitchIndex, "pitchIndex");
        transfer.Transfer(record.mute, "mute");
        transfer.Transfer(record.solo, "solo");
        transfer.Transfer(record.bypassEffects, "bypassEffects");
        transfer.Align();
    }
};

struct StreamEffect
{
    int32_t type = -1;
    uint32_t groupConstantIndex = kNoIndex;
    uint32_t sendTargetEffectIndex = kNoIndex;
    uint32_t wetMixLevelIndex = kNoIndex;
    uint32_t prevEffectIndex = kNoIndex;
    bool bypass = false;
    std::vector<uint32_t> parameterIndices;
    static const char* GetTypeString() { return "EffectConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(type, "type");
        transfer.Transfer(groupConstantIndex, "groupConstantIndex");
        transfer.Transfer(sendTargetEffectIndex, "sendTargetEffectIndex");
        transfer.Transfer(wetMixLevelIndex, "wetMixLevelIndex");
        transfer.Transfer(prevEffectIndex, "prevEffectIndex");
        transfer.Transfer(bypass, "bypass");
        transfer.Align();
        transfer.Transfer(parameterIndices, "parameterIndices");
    }
};

struct StreamSnapshot
{
    uint32_t nameHash = 0;
    std::vector<float> values;
    std::vector<uint32_t> transitionTypes;
    std::vector<uint32_t> transitionIndices;
    static const char* GetTypeString() { return "SnapshotConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nameHash, "nameHash");
        transfer.Transfer(values, "values");
        transfer.Transfer(transitionTypes, "transitionTypes");
        transfer.Transfer(transitionIndices, "transitionIndices");
    }
};

struct StreamConstant
{
    std::vector<StreamGroup> groups;
    std::vector<GUID> groupGUIDs;
    std::vector<StreamEffect> effects;
    std::vector<GUID> effectGUIDs;
    uint32_t numSideChainBuffers = 0;
    std::vector<StreamSnapshot> snapshots;
    std::vector<GUID> snapshotGUIDs;
    std::vector<char> groupNameBuffer;
    std::vector<char> snapshotNameBuffer;
    std::vector<char> pluginEffectNameBuffer;
    std::vector<uint32_t> exposedParameterNames;
    std::vector<uint32_t> exposedParameterIndices;
    static const char* GetTypeString() { return "AudioMixerConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(groups, "groups");
        transfer.Transfer(groupGUIDs, "groupGUIDs");
        transfer.Transfer(effects, "effects");
        transfer.Transfer(effectGUIDs, "effectGUIDs");
        transfer.Transfer(numSideChainBuffers, "numSideChainBuffers");
        transfer.Transfer(snapshots, "snapshots");
        transfer.Transfer(snapshotGUIDs, "snapshotGUIDs");
        transfer.Transfer(groupNameBuffer, "groupNameBuffer");
        transfer.Align();
        transfer.Transfer(snapshotNameBuffer, "snapshotNameBuffer");
        transfer.Align();
        transfer.Transfer(pluginEffectNameBuffer, "pluginEffectNameBuffer");
        transfer.Align();
        transfer.Transfer(exposedParameterNames, "exposedParameterNames");
        transfer.Transfer(exposedParameterIndices, "exposedParameterIndices");
    }
};
} // namespace audiomixer

// Replaces the constant's arrays with blocks holding the stream's values (parallel arrays get
// the shorter of their two lengths), and the reverse.
void BuildAudioMixerConstant(AudioMixerConstant& constant, const audiomixer::StreamConstant& stream,
                             AudioMixerAllocator& allocator);
void MakeAudioMixerConstantStream(const AudioMixerConstant& constant, audiomixer::StreamConstant& stream);
