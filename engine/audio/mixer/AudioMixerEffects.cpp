#include "engine/audio/mixer/AudioMixerEffects.h"

#include <cmath>
#include <cstring>
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/AudioManager.h"
#include "engine/core/memory/MemoryMacros.h"

namespace audiomixer
{
float LoadShared(const float& value)
{
    float v;
    __atomic_load(&value, &v, __ATOMIC_RELAXED);
    return v;
}
void StoreShared(float& value, float v)
{
    __atomic_store(&value, &v, __ATOMIC_RELAXED);
}
int32_t LoadShared(const int32_t& value)
{
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}
void StoreShared(int32_t& value, int32_t v)
{
    __atomic_store_n(&value, v, __ATOMIC_RELAXED);
}

void InitLevelState(LevelState& state, int sampleRate)
{
    state.powerCoefficient = AudioSmoothingCoefficient(0.99f, 0.3f * float(sampleRate));
}
} // namespace audiomixer

namespace audiomixereffects_detail
{
using audiomixer::DuckState;
using audiomixer::EffectRecord;
using audiomixer::LevelState;

int LevelProcess(AudioEffectState* state, float* in, float* out, unsigned int length, int inChannels, int)
{
    LevelState* level = static_cast<LevelState*>(state->effectData);
    const size_t channels = size_t(inChannels);
    const size_t samples = size_t(length) * channels;
    const float target = audiomixer::LoadShared(level->targetGain);
    if ((level->flags & audiomixer::kLevelApplyGain) != 0 && std::fabs(target - 1.0f) >= 0.001f && length > 0)
    {
        float g = level->currentGain;
        const float step = (target - g) / float(length);
        for (size_t f = 0; f < length; ++f)
        {
            for (size_t c = 0; c < channels; ++c)
                out[f * channels + c] = in[f * channels + c] * g;
            g += step;
        }
        level->currentGain = g;
    }
    else if (out != in)
        std::memcpy(out, in, samples * sizeof(float));
    if ((level->flags & audiomixer::kLevelDetectSuspend) != 0)
    {
        float power = audiomixer::LoadShared(level->suspendPower);
        const float coefficient = level->powerCoefficient;
        for (size_t f = 0; f < length; ++f)
        {
            float m = 0.0f;
            for (size_t c = 0; c < channels; ++c)
                m = std::max(m, std::fabs(out[f * channels + c]));
            power += (m * m - power) * coefficient + 1e-16f;
        }
        audiomixer::StoreShared(level->suspendPower, power);
        // Only a positive counter is lowered here; the main thread sets it to a second or -1.
        int32_t hold = audiomixer::LoadShared(level->holdCounter);
        while (hold > 0)
        {
            int32_t lowered = hold > int32_t(length) ? hold - int32_t(length) : 0;
            if (__atomic_compare_exchange_n(&level->holdCounter, &hold, lowered, false, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED))
                break;
        }
    }
    return 0;
}

int ReceiveProcess(AudioEffectState* state, float* in, float* out, unsigned int length, int inChannels, int)
{
    const size_t samples = size_t(length) * size_t(inChannels);
    const float* side = state->sideChainBuffer;
    for (size_t i = 0; i < samples; ++i)
        out[i] = in[i] + (side != nullptr ? side[i] : 0.0f);
    return 0;
}

int SendProcess(AudioEffectState* state, float* in, float* out, unsigned int length, int inChannels, int)
{
    EffectRecord* record = static_cast<EffectRecord*>(state->effectData);
    const size_t samples = size_t(length) * size_t(inChannels);
    if (out != in)
        std::memcpy(out, in, samples * sizeof(float));
    float* buffer = state->sideChainBuffer;
    if (buffer == nullptr || samples == 0)
        return 0;
    const float target = audiomixer::LoadShared(record->level);
    float level = record->sendLevel;
    const float step = (target - level) / float(samples);
    for (size_t i = 0; i < samples; ++i)
    {
        level += step;
        buffer[i] += level * in[i];
    }
    record->sendLevel = target;
    return 0;
}

// Time in samples over all channels to a one-pole coefficient reaching 99% in that time.
float DuckCoefficient(float seconds, float rate, int channels)
{
    const float n = seconds * rate * float(channels);
    return n <= 0.0f ? 1.0f : 1.0f - std::pow(0.00999999f, 1.0f / n);
}

int DuckProcess(AudioEffectState* state, float* in, float* out, unsigned int length, int inChannels, int)
{
    DuckState* duck = static_cast<DuckState*>(state->effectData);
    const size_t samples = size_t(length) * size_t(inChannels);
    const float* p = duck->parameters;
    const float rate = float(state->sampleRate);
    const float attack = DuckCoefficient(p[2], rate, inChannels);
    const float release = DuckCoefficient(p[3], rate, inChannels);
    const float makeup = std::pow(10.0f, p[4] * 0.05f);
    const float r = std::pow(10.0f, -p[0] / 10.0f);
    const float knee = p[5];
    const float k = std::pow(10.0f, -knee / 10.0f);
    const float ratio = p[1] != 0.0f ? p[1] : 1.0f;
    const float slope = (1.0f / ratio - 1.0f) * 0.5f;
    const float mix = p[6];
    const float* side = state->sideChainBuffer;
    float level = duck->level;
    float gain = duck->gain;
    for (size_t i = 0; i < samples; ++i)
    {
        const float x = in[i];
        const float s = side != nullptr ? side[i] : 0.0f;
        const float d = x + (s - x) * mix;
        const float v = d * d + 1e-11f;
        level += (v - level) * (v > level ? attack : release) + 1e-16f;
        const float u = level * r;
        if (u < k)
            gain = makeup;
        else if (u < 1.0f / k)
        {
            const float a = 10.0f * std::log10(u) + knee;
            gain = makeup * std::pow(10.0f, a * a * slope * 0.025f / (knee > 0.0f ? knee : 1.0f));
        }
        else
            gain = makeup * std::pow(u, slope);
        out[i] = x * gain;
    }
    duck->level = level;
    duck->gain = gain;
    return 0;
}

int DuckCreate(AudioEffectState* state)
{
    DuckState* duck = static_cast<DuckState*>(QUARN_MALLOC(kMemAudio, sizeof(DuckState)));
    std::memset(duck, 0, sizeof(*duck));
    state->effectData = duck;
    return 0;
}

int DuckRelease(AudioEffectState* state)
{
    QUARN_FREE(kMemAudio, state->effectData);
    state->effectData = nullptr;
    return 0;
}

AudioEffectParameterDefinition* DuckParameters();

int DuckSetParameter(AudioEffectState* state, int index, float value)
{
    if (index < 0 || index >= 7)
        return 0;
    // Held within the parameter's range, a NaN at its lower end: the detector's level kept a NaN
    // or an infinity for good, and the group's output with it.
    const AudioEffectParameterDefinition& p = DuckParameters()[index];
    value = !(value >= p.min) ? p.min : (value > p.max ? p.max : value);
    static_cast<DuckState*>(state->effectData)->parameters[index] = value;
    return 0;
}

// The detector level in decibels of power and the gain in decibels.
int DuckGetFloatBuffer(AudioEffectState* state, const char*, float* buffer, int numItems)
{
    const DuckState* duck = static_cast<const DuckState*>(state->effectData);
    if (buffer == nullptr || numItems < 2)
        return 0;
    buffer[0] = 10.0f * std::log10(duck->level);
    buffer[1] = 20.0f * std::log10(duck->gain);
    return 0;
}

AudioEffectParameterDefinition MakeParameter(const char* name, const char* unit, const char* description, float min,
                                             float max, float defaultVal, float displayScale, float displayExponent)
{
    AudioEffectParameterDefinition p;
    std::memset(&p, 0, sizeof(p));
    std::strncpy(p.name, name, sizeof(p.name) - 1);
    std::strncpy(p.unit, unit, sizeof(p.unit) - 1);
    p.description = description;
    p.min = min;
    p.max = max;
    p.defaultVal = defaultVal;
    p.displayScale = displayScale;
    p.displayExponent = displayExponent;
    return p;
}

AudioEffectParameterDefinition* DuckParameters()
{
    static AudioEffectParameterDefinition parameters[7] = {
        MakeParameter("Threshold", "dB", "Sidechain threshold above which ducking is applied", -80, 0, -10, 1, 1),
        MakeParameter("Ratio", "%", "Ducking ratio", 0.2f, 10, 2, 1, 1),
        MakeParameter("Attack Time", "s", "Attack time for sidechain level detector", 0, 10, 0.1f, 1, 3),
        MakeParameter("Release Time", "s", "Release time for sidechain level detector", 0, 10, 0.3f, 1, 3),
        MakeParameter("Make-up Gain", "dB", "Make-up gain", -80, 40, 0, 1, 1),
        MakeParameter("Knee", "dB", "Sharpness of compression curve knee", 0, 50, 10, 1, 1),
        MakeParameter("Sidechain Mix", "%",
                      "Sidechain/source mix. If set to 100% the compressor detects level entirely from sidechain "
                      "signal.",
                      0, 1, 1, 100, 1),
    };
    return parameters;
}

AudioEffectDefinition MakeDefinition(const char* name, uint64_t flags, AudioEffectProcessCallback process)
{
    AudioEffectDefinition d;
    std::memset(&d, 0, sizeof(d));
    d.structSize = sizeof(AudioEffectDefinition);
    d.paramStructSize = sizeof(AudioEffectParameterDefinition);
    d.apiVersion = kAudioEffectHostAPIVersion;
    d.pluginVersion = 0x010000;
    d.flags = flags;
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.process = process;
    return d;
}

struct MixerUnitTable
{
    AudioEffectDefinition definitions[audiomixer::kMixerUnitCount];
    AudioEffectDefinitionEntry* entries[audiomixer::kMixerUnitCount];
};

MixerUnitTable& Units()
{
    // Built once and kept for the process: hosted units hold references to the descriptions.
    static MixerUnitTable* table = [] {
        MixerUnitTable* t = QUARN_NEW(MixerUnitTable, kMemAudio)();
        t->definitions[audiomixer::kUnitDuckVolume] =
            MakeDefinition("Duck Volume", kAudioEffectSideChainTarget, &DuckProcess);
        AudioEffectDefinition& duck = t->definitions[audiomixer::kUnitDuckVolume];
        duck.numParameters = 7;
        duck.paramDefs = DuckParameters();
        duck.create = &DuckCreate;
        duck.release = &DuckRelease;
        duck.setFloatParameter = &DuckSetParameter;
        duck.getFloatBuffer = reinterpret_cast<void*>(&DuckGetFloatBuffer);
        t->definitions[audiomixer::kUnitReceive] = MakeDefinition("Receive", kAudioEffectSideChainTarget, &ReceiveProcess);
        t->definitions[audiomixer::kUnitSend] = MakeDefinition("Send", 0, &SendProcess);
        t->definitions[audiomixer::kUnitEmbeddedFader] = MakeDefinition("EmbeddedFader", 0, &LevelProcess);
        t->definitions[audiomixer::kUnitVUFader] = MakeDefinition("VUFader", 0, &LevelProcess);
        for (int i = 0; i < audiomixer::kMixerUnitCount; ++i)
            t->entries[i] = QUARN_NEW(AudioEffectDefinitionEntry, kMemAudio)(t->definitions[i]);
        return t;
    }();
    return *table;
}
} // namespace audiomixereffects_detail

namespace audiomixer
{
const AudioEffectDefinition& GetMixerUnitDefinition(MixerUnit unit)
{
    return audiomixereffects_detail::Units().definitions[unit];
}

const AudioEffectDefinitionEntry& GetMixerUnitEntry(MixerUnit unit)
{
    return *audiomixereffects_detail::Units().entries[unit];
}

FMOD::DSP* CreateMixerUnit(MixerUnit unit, FMOD::System* system, void* effectData, float* sideChainBuffer)
{
    return CreateEffectDSP(GetMixerUnitEntry(unit), system, effectData, sideChainBuffer, nullptr, nullptr);
}
} // namespace audiomixer
