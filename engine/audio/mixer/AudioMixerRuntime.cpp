#include "engine/audio/mixer/AudioMixerRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/mixer/AudioMixerConstant.h"
#include "engine/core/log/Log.h"
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"

namespace audiomixerruntime_detail
{
using audiomixer::EffectConstant;
using audiomixer::EffectRecord;
using audiomixer::GroupConstant;
using audiomixer::kNoIndex;
using audiomixer::LevelState;

const float kMinusInfinity = -std::numeric_limits<float>::infinity();
const char kModule[] = "Runtime/Audio/mixer/audiomixerruntime";

// Kit failures are printed, not logged, and the caller goes on.
int Check(int result, int line)
{
    if (result != FMOD_OK)
        ConsolePrintf("FMOD error in %s line %d: code=%s (%d)\n", kModule, line, FMOD_ErrorString(result), result);
    return result;
}

template <typename T>
T* ZeroArray(AudioMixerAllocator& allocator, size_t count)
{
    if (count == 0)
        return nullptr;
    T* block = static_cast<T*>(allocator.Allocate(count * sizeof(T), alignof(T) < 4 ? 4 : alignof(T)));
    std::memset(static_cast<void*>(block), 0, count * sizeof(T));
    return block;
}

bool TakesSideChain(const AudioMixerConstant& constant, const EffectConstant& effect,
                    const AudioEffectDefinitionEntry** pluginOut)
{
    *pluginOut = nullptr;
    if (effect.type == audiomixer::kEffectDuckVolume || effect.type == audiomixer::kEffectReceive)
        return true;
    if (effect.type < audiomixer::kEffectFirstPlugin)
        return false;
    const char* name = GetPluginEffectName(constant, effect.type);
    int count = 0;
    AudioEffectDefinitionEntry** entries = GetAudioEffectDefinitions(&count);
    for (int i = 0; i < count; ++i)
        if (entries[i] != nullptr && std::strcmp(entries[i]->GetName(), name) == 0)
        {
            *pluginOut = entries[i];
            const AudioEffectDefinition* definition = entries[i]->GetDefinition();
            return definition != nullptr && (definition->flags & kAudioEffectSideChainTarget) != 0;
        }
    return false;
}

void AddToGroup(AudioMixerMemory& memory, const EffectConstant& effect, FMOD::DSP* unit, int line)
{
    Check(memory.groupChannelGroups[effect.groupConstantIndex]->addDSP(unit, nullptr), line);
}

bool WantsBypass(const AudioMixerConstant& constant, const EffectConstant& effect, float level)
{
    const bool off = level == 0.0f || constant.groups[effect.groupConstantIndex].bypassEffects || effect.bypass;
    return off && (effect.type >= 0 || (effect.type == audiomixer::kEffectSend && level == 0.0f));
}

void ApplyBypass(const AudioMixerConstant& constant, const EffectConstant& effect, EffectRecord& record)
{
    const bool wanted = WantsBypass(constant, effect, record.level);
    bool current = false;
    Check(record.unit->getBypass(&current), __LINE__);
    if (current != wanted)
        Check(record.unit->setBypass(wanted), __LINE__);
}
} // namespace audiomixerruntime_detail

float AudioMixerDecibelsToGain(float decibels)
{
    // A level is -80 to +20 dB: a NaN is silence, and a script's or a stored value past the top
    // is the top (unbounded, 100 dB made a full-scale tone 15000 times full scale).
    if (!(decibels > -80.0f))
        return 0.0f;
    return FastExp2(std::min(decibels, 20.0f) * 0.05f * 3.3229959f);
}

float AudioMixerThresholdToPower(float decibels)
{
    return FastExp2(decibels * 0.1f * 3.3229959f);
}

float AudioMixerInterpolate(uint32_t type, float v, float w, float p)
{
    const float q = std::clamp(p, 0.0f, 1.0f);
    switch (type)
    {
    case 0: return v + p * (w - v);
    case 1: return v + (3.0f * q * q - 2.0f * q * q * q) * (w - v);
    case 2: return v + p * p * (w - v);
    case 3: return v + std::sqrt(p) * (w - v);
    case 4: return p > 1e-9f ? w : v;
    case 5: return p < 1.0f ? v : w;
    default: return 0.0f;
    }
}

AudioMixerMemory* CreateAudioMixerMemory(const AudioMixerConstant& constant, FMOD::System* system,
                                         AudioMixerAllocator& allocator, int32_t startSnapshotIndex,
                                         bool enableSuspend)
{
    namespace d = audiomixerruntime_detail;
    using namespace audiomixer;
    if (system == nullptr || constant.groupCount == 0 || constant.snapshotCount == 0)
        return nullptr;
    const uint32_t groups = constant.groupCount;
    const uint32_t effects = constant.effectCount;
    AudioMixerMemory* m = d::ZeroArray<AudioMixerMemory>(allocator, 1);
    m->groupChannelGroups = d::ZeroArray<FMOD::ChannelGroup*>(allocator, groups);
    m->levelUnits = d::ZeroArray<FMOD::DSP*>(allocator, groups);
    m->faderStates = d::ZeroArray<LevelState>(allocator, groups);
    m->levelStates = d::ZeroArray<LevelState>(allocator, groups);
    m->effects = d::ZeroArray<EffectRecord>(allocator, effects);
    m->groupMuted = d::ZeroArray<uint8_t>(allocator, groups);
    m->constant = &constant;

    d::Check(system->createChannelGroup("MuteGroup", &m->muteGroup), __LINE__);
    if (m->muteGroup != nullptr)
        d::Check(m->muteGroup->setMute(true), __LINE__);

    int rate = 48000;
    int channels = 8;
    d::Check(system->getSoftwareFormat(&rate, nullptr, &channels, nullptr, nullptr, nullptr), __LINE__);
    unsigned int block = 1024;
    d::Check(system->getDSPBufferSize(&block, nullptr), __LINE__);
    m->sampleRate = rate;

    for (uint32_t i = 0; i < groups; ++i)
    {
        if (i == 0)
        {
            InitLevelState(m->levelStates[0], rate);
            m->levelStates[0].flags |= kLevelAlwaysPresent;
        }
        m->levelStates[i].flags |= kLevelApplyGain;
        d::Check(system->createChannelGroup(GetGroupName(constant, i), &m->groupChannelGroups[i]), __LINE__);
    }
    if (m->muteGroup != nullptr && m->groupChannelGroups[0] != nullptr)
        d::Check(m->muteGroup->addGroup(m->groupChannelGroups[0]), __LINE__);
    for (uint32_t i = 1; i < groups; ++i)
    {
        FMOD::ChannelGroup* parent = m->groupChannelGroups[constant.groups[i].parentConstantIndex];
        if (parent != nullptr && m->groupChannelGroups[i] != nullptr)
            d::Check(parent->addGroup(m->groupChannelGroups[i]), __LINE__);
    }

    // One block of side-chain per consumer in effect order; consumers beyond the count get none.
    const size_t blockFloats = size_t(block) * size_t(channels);
    m->sideChainBuffers = d::ZeroArray<float>(allocator, size_t(constant.numSideChainBuffers) * blockFloats);
    dynamic_array<const AudioEffectDefinitionEntry*> plugins(effects, nullptr, kMemAudio);
    uint32_t handedOut = 0;
    for (uint32_t i = 0; i < effects; ++i)
        if (d::TakesSideChain(constant, constant.effects[i], &plugins[i]) && handedOut < constant.numSideChainBuffers)
            m->effects[i].sideChainBuffer = m->sideChainBuffers + size_t(handedOut++) * blockFloats;

    for (uint32_t i = 0; i < effects; ++i)
    {
        const EffectConstant& e = constant.effects[i];
        EffectRecord& record = m->effects[i];
        const uint32_t g = e.groupConstantIndex;
        int kitType = e.type;
        switch (e.type)
        {
        case kEffectDuckVolume:
        case kEffectReceive:
            record.unit = CreateMixerUnit(e.type == kEffectDuckVolume ? kUnitDuckVolume : kUnitReceive, system,
                                          &record, record.sideChainBuffer);
            kitType = 1;
            if (record.unit != nullptr)
            {
                d::Check(record.unit->setBypass(true), __LINE__);
                d::AddToGroup(*m, e, record.unit, __LINE__);
            }
            break;
        case kEffectSend:
            // A send without a usable target makes no unit, silently.
            if (e.sendTargetEffectIndex == kNoIndex || m->effects[e.sendTargetEffectIndex].sideChainBuffer == nullptr)
                continue;
            record.sideChainBuffer = m->effects[e.sendTargetEffectIndex].sideChainBuffer;
            record.unit = CreateMixerUnit(kUnitSend, system, &record, record.sideChainBuffer);
            kitType = 1;
            if (record.unit != nullptr)
            {
                d::Check(record.unit->setBypass(true), __LINE__);
                d::AddToGroup(*m, e, record.unit, __LINE__);
            }
            break;
        case kEffectEmbeddedFader:
            record.unit = CreateMixerUnit(kUnitEmbeddedFader, system, &m->faderStates[g], nullptr);
            InitLevelState(m->faderStates[g], rate);
            m->faderStates[g].flags |= kLevelApplyGain;
            m->levelStates[g].flags &= ~uint32_t(kLevelApplyGain);
            kitType = 1;
            if (record.unit != nullptr)
            {
                d::Check(record.unit->setBypass(true), __LINE__);
                d::AddToGroup(*m, e, record.unit, __LINE__);
            }
            break;
        default:
            if (e.type >= kEffectFirstPlugin)
            {
                kitType = 0;
                const char* name = GetPluginEffectName(constant, e.type);
                if (plugins[i] == nullptr)
                {
                    ErrorStringMsg("Audio effect %s could not be found. Check that the project contains the correct "
                                   "native audio plugin libraries and that the importer settings are set up "
                                   "correctly.",
                                   name);
                    continue;
                }
                record.unit = CreateEffectDSP(*plugins[i], system, nullptr, record.sideChainBuffer, nullptr, nullptr);
                if (record.unit != nullptr)
                    d::AddToGroup(*m, e, record.unit, __LINE__);
                else
                    ErrorStringMsg("Audio effect %s could not be found. Check that the project contains the correct "
                                   "native audio plugin libraries and that the importer settings are set up "
                                   "correctly.",
                                   plugins[i]->GetName());
            }
            else
            {
                // Kit effects by number; the pass-through unit for -1 and anything below -5.
                kitType = e.type < 0 ? int(FMOD_DSP_TYPE_MIXER) : e.type;
                // Type 0 and numbers past the kit's last type name no unit of it (nor a value of
                // its enum): they fail like a unit the kit cannot make.
                const bool known = kitType >= 1 && kitType <= int(FMOD_DSP_TYPE_SFXREVERB);
                if (!known ||
                    d::Check(system->createDSPByType(FMOD_DSP_TYPE(kitType), &record.unit), __LINE__) != FMOD_OK ||
                    record.unit == nullptr)
                {
                    record.unit = nullptr;
                    ErrorString("Could not initialise internal audio effect");
                }
                else
                    d::AddToGroup(*m, e, record.unit, __LINE__);
            }
            break;
        }
        if (record.unit == nullptr)
            ErrorStringMsg("AudioMixer: Instantiation of DSP effect of type %d failed. The target platform does not "
                           "seem to support it.\n",
                           kitType);
    }

    for (uint32_t i = 0; i < groups; ++i)
    {
        if ((m->levelStates[i].flags & (kLevelApplyGain | kLevelAlwaysPresent)) == 0)
            continue;
        FMOD::DSP* unit = CreateMixerUnit(kUnitVUFader, system, &m->levelStates[i], nullptr);
        if (unit == nullptr)
            continue;
        d::Check(unit->setBypass(true), __LINE__);
        if (m->groupChannelGroups[i] != nullptr)
            d::Check(m->groupChannelGroups[i]->addDSP(unit, nullptr), __LINE__);
        m->levelUnits[i] = unit;
    }

    for (uint32_t i = 0; i < effects; ++i)
    {
        const EffectConstant& e = constant.effects[i];
        EffectRecord& record = m->effects[i];
        record.wetConnection = nullptr;
        record.dryConnection = nullptr;
        record.level = record.unit != nullptr ? 1.0f : 0.0f;
        if (record.unit == nullptr || e.type == kEffectDuckVolume || e.type == kEffectReceive ||
            e.type == kEffectSend || e.wetMixLevelIndex == kNoIndex)
            continue;
        FMOD::DSP* previous = nullptr;
        FMOD::DSP* next = nullptr;
        d::Check(record.unit->getInput(0, &previous, nullptr), __LINE__);
        d::Check(record.unit->getOutput(0, &next, &record.wetConnection), __LINE__);
        if (previous != nullptr && next != nullptr)
            d::Check(next->addInput(previous, &record.dryConnection), __LINE__);
    }

    const uint32_t slots = constant.GetParameterCount();
    m->parameterCount = slots;
    m->startValues = d::ZeroArray<float>(allocator, slots);
    m->currentValues = d::ZeroArray<float>(allocator, slots);
    m->appliedValues = d::ZeroArray<float>(allocator, slots);
    m->changed = d::ZeroArray<uint8_t>(allocator, slots);
    m->weightedTargets = d::ZeroArray<float>(allocator, slots);
    m->exposedOverrides = d::ZeroArray<float>(allocator, constant.exposedParameterCount);
    std::fill(m->appliedValues, m->appliedValues + slots, d::kMinusInfinity);
    std::fill(m->exposedOverrides, m->exposedOverrides + constant.exposedParameterCount, d::kMinusInfinity);
    m->progress = 1.0f;
    m->duration = 0.0f;
    m->weighted = 0;
    m->targetSnapshot = startSnapshotIndex < 0 ? 0u : std::min(uint32_t(startSnapshotIndex), constant.snapshotCount - 1);
    if (slots != 0)
        std::memcpy(m->startValues, constant.snapshots[0].values.Get(), slots * sizeof(float));

    // Set before the units run: the kit's lock around setBypass orders it for the mixer thread.
    if (enableSuspend)
        m->levelStates[0].flags |= kLevelDetectSuspend;
    for (uint32_t i = 0; i < effects; ++i)
        if (m->effects[i].unit != nullptr)
            d::Check(m->effects[i].unit->setBypass(false), __LINE__);
    for (uint32_t i = 0; i < groups; ++i)
        if (m->levelUnits[i] != nullptr)
            d::Check(m->levelUnits[i]->setBypass(false), __LINE__);
    // While suspended the master's head gives silence without pulling the tree below it.
    FMOD::DSP* head = nullptr;
    if (m->groupChannelGroups[0] != nullptr && m->groupChannelGroups[0]->getDSPHead(&head) == FMOD_OK)
        FMOD::SetDSPInactiveSilences(head, true);

    UpdateAudioMixer(constant, *m, system, 0.0f, 10000.0f);
    return m;
}

void DestroyAudioMixerMemory(AudioMixerMemory* m, const AudioMixerConstant& constant, FMOD::System* system,
                             AudioMixerAllocator& allocator)
{
    namespace d = audiomixerruntime_detail;
    if (m == nullptr)
        return;
    for (uint32_t i = 0; i < constant.effectCount; ++i)
        if (m->effects[i].unit != nullptr)
            d::Check(m->effects[i].unit->release(), __LINE__);
    for (uint32_t i = 0; i < constant.groupCount; ++i)
    {
        if (m->levelUnits[i] != nullptr)
            d::Check(m->levelUnits[i]->release(), __LINE__);
        if (m->groupChannelGroups[i] != nullptr)
            d::Check(m->groupChannelGroups[i]->release(), __LINE__);
    }
    if (m->muteGroup != nullptr)
        d::Check(m->muteGroup->release(), __LINE__);
    if (system != nullptr)
        d::Check(system->update(), __LINE__);
    void* arrays[] = {m->groupChannelGroups, m->levelUnits,      m->faderStates,      m->levelStates,
                      m->effects,            m->startValues,     m->currentValues,    m->appliedValues,
                      m->changed,            m->exposedOverrides, m->weightedTargets, m->groupMuted,
                      m->sideChainBuffers};
    for (void* array : arrays)
        allocator.Deallocate(array);
    allocator.Deallocate(m);
}

void UpdateAudioMixer(const AudioMixerConstant& constant, AudioMixerMemory& m, FMOD::System*, float deltaTime,
                      float suspendThresholdPower)
{
    namespace d = audiomixerruntime_detail;
    using namespace audiomixer;
    // A duration that is no number is none (it left the progress no number, the values with it).
    m.progress = !(m.duration > 0.0f) ? 1.0f : std::min(m.progress + deltaTime / m.duration, 1.0f);
    const uint32_t slots = m.parameterCount;
    const float p = m.progress;
    if (m.weighted)
    {
        for (uint32_t i = 0; i < slots; ++i)
        {
            const float v = m.startValues[i];
            const float w = m.weightedTargets[i];
            m.currentValues[i] = v == w ? w : v + p * (w - v);
        }
    }
    else
    {
        const SnapshotConstant& s = constant.snapshots[m.targetSnapshot];
        for (uint32_t i = 0; i < slots; ++i)
        {
            const float v = m.startValues[i];
            const float w = s.values[i];
            m.currentValues[i] = v != w ? AudioMixerInterpolate(s.defaultTransitionType, v, w, p) : v;
        }
        for (uint32_t j = 0; j < s.transitionCount; ++j)
        {
            const uint32_t slot = s.transitionIndices[j];
            const float v = m.startValues[slot];
            const float w = s.values[slot];
            if (v != w)
                m.currentValues[slot] = AudioMixerInterpolate(s.transitionTypes[j], v, w, p);
        }
    }
    for (uint32_t i = 0; i < constant.exposedParameterCount; ++i)
        if (m.exposedOverrides[i] != d::kMinusInfinity)
            m.currentValues[constant.exposedParameterIndices[i]] = m.exposedOverrides[i];
    for (uint32_t i = 0; i < slots; ++i)
        m.changed[i] = m.currentValues[i] != m.appliedValues[i] ? 1 : 0;

    for (uint32_t i = 0; i < constant.groupCount; ++i)
    {
        const GroupConstant& g = constant.groups[i];
        FMOD::ChannelGroup* group = m.groupChannelGroups[i];
        if (m.changed[g.volumeIndex])
        {
            const float gain = AudioMixerDecibelsToGain(m.currentValues[g.volumeIndex]);
            LevelState* states[] = {&m.levelStates[i], &m.faderStates[i]};
            for (LevelState* state : states)
                if ((state->flags & kLevelApplyGain) != 0)
                {
                    StoreShared(state->targetGain, gain);
                    if (group != nullptr)
                        d::Check(group->setAudibilityFactor(gain), __LINE__);
                }
        }
        // A pitch is the kit's 0 to 10, one that is no number is not pushed (the group keeps its
        // pitch, as a source's does): pushed, the kit refused it at every update.
        const float pitch = m.currentValues[g.pitchIndex];
        if (m.changed[g.pitchIndex] && group != nullptr && !std::isnan(pitch))
            d::Check(group->setPitch(std::min(std::max(pitch, 0.0f), 10.0f)), __LINE__);
    }

    for (uint32_t i = 0; i < constant.effectCount; ++i)
    {
        const EffectConstant& e = constant.effects[i];
        EffectRecord& record = m.effects[i];
        if (record.unit == nullptr)
            continue;
        if (e.wetMixLevelIndex != kNoIndex && m.changed[e.wetMixLevelIndex])
        {
            const float level = AudioMixerDecibelsToGain(m.currentValues[e.wetMixLevelIndex]);
            StoreShared(record.level, level);
            if (record.wetConnection != nullptr)
            {
                d::Check(record.wetConnection->setMix(level), __LINE__);
                if (record.dryConnection != nullptr)
                {
                    // After an effect that has a dry path of its own, its linear level read as
                    // decibels scales this dry path (1 at a previous level of 0).
                    float h = 1.0f;
                    if (e.prevEffectIndex != kNoIndex && m.effects[e.prevEffectIndex].dryConnection != nullptr)
                        h = AudioMixerDecibelsToGain(m.effects[e.prevEffectIndex].level);
                    d::Check(record.dryConnection->setMix((1.0f - level) * h), __LINE__);
                }
            }
            d::ApplyBypass(constant, e, record);
        }
        for (uint32_t j = 0; j < e.numParameters; ++j)
        {
            const uint32_t slot = e.parameterIndices[j];
            // A parameter that is no number is not pushed either: the unit keeps its value.
            if (!m.changed[slot] || std::isnan(m.currentValues[slot]))
                continue;
            const int result = record.unit->setParameter(int(j), m.currentValues[slot]);
            if (result != 35)
                d::Check(result, __LINE__);
        }
    }
    std::memcpy(m.appliedValues, m.currentValues, slots * sizeof(float));

    if (IsAnyChannelPlaying(m.groupChannelGroups[0]))
        SetMixerSuspended(m, false);
    else
    {
        LevelState& master = m.levelStates[0];
        if ((master.flags & kLevelDetectSuspend) != 0 && suspendThresholdPower > LoadShared(master.suspendPower) &&
            LoadShared(master.holdCounter) == 0)
        {
            StoreShared(master.holdCounter, -1);
            SetMixerSuspended(m, true);
        }
    }
}

void TransitionToSnapshot(AudioMixerMemory& m, uint32_t snapshotIndex, float duration)
{
    if (snapshotIndex != m.targetSnapshot || m.weighted)
    {
        std::memcpy(m.startValues, m.currentValues, m.parameterCount * sizeof(float));
        m.progress = 0.0f;
        m.weighted = 0;
        m.targetSnapshot = snapshotIndex;
    }
    m.duration = duration;
}

void TransitionToWeightedSnapshots(const AudioMixerConstant& constant, AudioMixerMemory& m,
                                   const int32_t* snapshotIndices, const float* weights, uint32_t count, float duration)
{
    const uint32_t slots = m.parameterCount;
    std::fill(m.weightedTargets, m.weightedTargets + slots, 0.0f);
    // Negative weights and weights that are no number count as 0; infinite ones share the whole
    // between them, as their limit does (one made its share no number, and every value with it).
    uint32_t infinite = 0;
    for (uint32_t i = 0; i < count; ++i)
        infinite += weights[i] == std::numeric_limits<float>::infinity();
    auto weightOf = [&](uint32_t i) {
        if (infinite > 0)
            return weights[i] == std::numeric_limits<float>::infinity() ? 1.0f : 0.0f;
        return weights[i] > 0.0f ? weights[i] : 0.0f;
    };
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i)
        sum += weightOf(i);
    if (sum > 0.0)
        for (uint32_t i = 0; i < count; ++i)
        {
            const float share = float(double(weightOf(i)) / sum);
            const float* values = constant.snapshots[uint32_t(snapshotIndices[i])].values.Get();
            for (uint32_t s = 0; s < slots; ++s)
                m.weightedTargets[s] += share * values[s];
        }
    std::memcpy(m.startValues, m.currentValues, slots * sizeof(float));
    m.progress = 0.0f;
    m.weighted = 1;
    m.duration = duration;
}

void SetExposedOverride(AudioMixerMemory& m, uint32_t exposedIndex, float value)
{
    // Minus infinity marks "no override": a script's -inf (20 log10 of a slider at 0) is kept as
    // the lowest float, which every level reads as silence; the mixer reads it back as -inf.
    m.exposedOverrides[exposedIndex] =
        value == audiomixerruntime_detail::kMinusInfinity ? std::numeric_limits<float>::lowest() : value;
}

void ClearExposedOverride(AudioMixerMemory& m, uint32_t exposedIndex)
{
    m.exposedOverrides[exposedIndex] = audiomixerruntime_detail::kMinusInfinity;
}

float GetExposedValue(const AudioMixerConstant& constant, const AudioMixerMemory& m, uint32_t exposedIndex)
{
    const float value = m.exposedOverrides[exposedIndex];
    return value != audiomixerruntime_detail::kMinusInfinity
               ? value
               : m.currentValues[constant.exposedParameterIndices[exposedIndex]];
}

void ClearAllExposedOverrides(const AudioMixerConstant& constant, AudioMixerMemory& m)
{
    for (uint32_t i = 0; i < constant.exposedParameterCount; ++i)
        ClearExposedOverride(m, i);
}

void ConnectMixerOutput(AudioMixerMemory& m, FMOD::ChannelGroup* target)
{
    if (target != nullptr && m.groupChannelGroups[0] != nullptr)
        audiomixerruntime_detail::Check(target->addGroup(m.groupChannelGroups[0]), __LINE__);
}

void RefreshEffectBypass(const AudioMixerConstant& constant, AudioMixerMemory& m)
{
    for (uint32_t i = 0; i < constant.effectCount; ++i)
        if (m.effects[i].unit != nullptr)
            audiomixerruntime_detail::ApplyBypass(constant, constant.effects[i], m.effects[i]);
}

void SetGroupMuted(const AudioMixerConstant& constant, AudioMixerMemory& m, uint32_t groupIndex, bool muted)
{
    m.groupMuted[groupIndex] = muted ? 1 : 0;
    for (uint32_t i = 0; i < constant.effectCount; ++i)
    {
        const audiomixer::EffectConstant& e = constant.effects[i];
        if (e.groupConstantIndex != groupIndex || e.type < 0 || m.effects[i].unit == nullptr)
            continue;
        void* userData = nullptr;
        if (m.effects[i].unit->getUserData(&userData) != FMOD_OK || userData == nullptr)
            continue;
        // Only units made from an effect definition carry a state as their user data.
        if (e.type < audiomixer::kEffectFirstPlugin)
            continue;
        AudioEffectState* state = static_cast<AudioEffectState*>(userData);
        if (muted)
            state->flags |= kAudioEffectStateMuted;
        else
            state->flags &= ~uint32_t(kAudioEffectStateMuted);
    }
}

FMOD::ChannelGroup* GetGroupChannelGroupByGUID(const AudioMixerConstant& constant, const AudioMixerMemory& m,
                                               const GUID& guid)
{
    const int32_t index = FindGroupIndexByGUID(constant, guid);
    if (index < 0)
        return nullptr;
    return m.groupMuted[index] ? m.muteGroup : m.groupChannelGroups[index];
}

void SetMixerSuspended(AudioMixerMemory& m, bool suspend)
{
    namespace d = audiomixerruntime_detail;
    FMOD::DSP* head = nullptr;
    if (m.groupChannelGroups[0] == nullptr || m.groupChannelGroups[0]->getDSPHead(&head) != FMOD_OK || head == nullptr)
        return;
    bool active = false;
    d::Check(head->getActive(&active), __LINE__);
    if (!suspend && active)
    {
        int rate = m.sampleRate;
        FMOD::System* system = nullptr;
        if (head->getSystemObject(&system) == FMOD_OK && system != nullptr)
            d::Check(system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr), __LINE__);
        audiomixer::StoreShared(m.levelStates[0].holdCounter, int32_t(rate));
    }
    d::Check(head->setActive(!suspend), __LINE__);
}

bool IsMixerSuspended(const AudioMixerMemory& m)
{
    FMOD::DSP* head = nullptr;
    if (m.groupChannelGroups[0] == nullptr || m.groupChannelGroups[0]->getDSPHead(&head) != FMOD_OK || head == nullptr)
        return false;
    bool active = true;
    head->getActive(&active);
    return !active;
}

bool IsAnyChannelPlaying(FMOD::ChannelGroup* group)
{
    if (group == nullptr)
        return false;
    int channels = 0;
    group->getNumChannels(&channels);
    for (int i = 0; i < channels; ++i)
    {
        FMOD::Channel* channel = nullptr;
        bool playing = false;
        if (group->getChannel(i, &channel) == FMOD_OK && channel != nullptr && channel->isPlaying(&playing) == FMOD_OK &&
            playing)
            return true;
    }
    int children = 0;
    group->getNumGroups(&children);
    for (int i = 0; i < children; ++i)
    {
        FMOD::ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == FMOD_OK && IsAnyChannelPlaying(child))
            return true;
    }
    return false;
}
