#include "engine/audio/AudioEffectHost.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/audio/AudioManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "platform/audiokit/fmod.h"

// The description behind an entry: the kit's description with the callbacks below, copies of
// the definition and its parameters, the kit's parameter descriptions and a reference count.
struct AudioEffectDescription
{
    FMOD_DSP_DESCRIPTION fmod;
    AudioEffectDefinition definition;
    AudioEffectParameterDefinition* parameters;
    FMOD_DSP_PARAMETERDESC* fmodParameters;
    char** descriptionTexts;
    int referenceCount;
};

namespace
{
std::vector<AudioPluginDefinitionQuery>& PluginLibraries()
{
    static std::vector<AudioPluginDefinitionQuery> libraries;
    return libraries;
}

// The state behind a DSP, or a result: the kit's failure, or 36 for a DSP without state.
int FetchState(FMOD_DSP_STATE* dspState, AudioEffectState** state)
{
    void* userData = nullptr;
    int result = reinterpret_cast<FMOD::DSP*>(dspState->instance)->getUserData(&userData);
    if (result != FMOD_OK)
        return result;
    *state = static_cast<AudioEffectState*>(userData);
    return *state == nullptr ? FMOD_ERR_INVALID_HANDLE : FMOD_OK;
}

void RefreshState(AudioEffectState* state)
{
    // The main thread writes the rate, block size and flags while the mixer thread reads them.
    AudioHostClock& clock = GetAudioHostClock();
    state->currentDSPTick = __atomic_load_n(&clock.dspTick, __ATOMIC_RELAXED);
    state->sampleRate = __atomic_load_n(&clock.sampleRate, __ATOMIC_RELAXED);
    state->dspBufferSize = __atomic_load_n(&clock.dspBufferSize, __ATOMIC_RELAXED);
    state->flags = (state->flags & ~3u) | (__atomic_load_n(&clock.flags, __ATOMIC_RELAXED) & 3u);
}

const AudioEffectDefinition& DefinitionOf(const AudioEffectState* state)
{
    return state->entry->description->definition;
}

void ReleaseDescription(AudioEffectDescription* description)
{
    if (description == nullptr || --description->referenceCount > 0)
        return;
    for (uint32_t i = 0; i < description->definition.numParameters; ++i)
        QUARN_FREE(kMemAudio, description->descriptionTexts[i]);
    QUARN_FREE(kMemAudio, description->descriptionTexts);
    QUARN_FREE(kMemAudio, description->fmodParameters);
    QUARN_FREE(kMemAudio, description->parameters);
    QUARN_FREE(kMemAudio, description);
}

int HostCreate(FMOD_DSP_STATE* dspState)
{
    AudioEffectState* state = nullptr;
    int result = FetchState(dspState, &state);
    if (result != FMOD_OK)
        return result;
    RefreshState(state);
    const AudioEffectDefinition& definition = DefinitionOf(state);
    if ((definition.flags & kAudioEffectSpatializer) != 0)
    {
        float* data = static_cast<float*>(QUARN_MALLOC(kMemAudio, 152));
        std::memset(data, 0, 152);
        const int ones[] = {0, 5, 10, 15, 16, 21, 26, 31};
        for (int i : ones)
            data[i] = 1.0f;
        state->spatializerData = data;
    }
    if (definition.create != nullptr && definition.create(state) != 0)
        return FMOD_ERR_UNSUPPORTED;
    dspState->plugindata = state;
    return FMOD_OK;
}

int HostRelease(FMOD_DSP_STATE* dspState)
{
    AudioEffectState* state = nullptr;
    int result = FetchState(dspState, &state);
    if (result != FMOD_OK)
        return result;
    reinterpret_cast<FMOD::DSP*>(dspState->instance)->setUserData(nullptr);
    const AudioEffectDefinition& definition = DefinitionOf(state);
    int released = definition.release != nullptr ? definition.release(state) : 0;
    if ((definition.flags & kAudioEffectSpatializer) != 0)
        QUARN_FREE(kMemAudio, state->spatializerData);
    ReleaseDescription(state->entry->description);
    QUARN_FREE(kMemAudio, state->entry);
    QUARN_FREE(kMemAudio, state);
    return released != 0 ? FMOD_ERR_UNSUPPORTED : FMOD_OK;
}

int HostReset(FMOD_DSP_STATE* dspState)
{
    AudioEffectState* state = nullptr;
    int result = FetchState(dspState, &state);
    if (result != FMOD_OK)
        return result;
    const AudioEffectDefinition& definition = DefinitionOf(state);
    return definition.reset != nullptr && definition.reset(state) != 0 ? FMOD_ERR_UNSUPPORTED : FMOD_OK;
}

int HostRead(FMOD_DSP_STATE* dspState, float* in, float* out, unsigned int length, int inChannels, int outChannels)
{
    AudioEffectState* state = nullptr;
    int result = FetchState(dspState, &state);
    if (result != FMOD_OK)
        return result;
    RefreshState(state);
    bool clearAfter = false;
    bool sideChain = state->sideChainBuffer != nullptr && (state->flags & kAudioEffectStateSideChainTarget) != 0;
    if (sideChain)
    {
        if (state->currentDSPTick - state->previousDSPTick == length)
            clearAfter = true;
        else
            std::memset(state->sideChainBuffer, 0, sizeof(float) * length * unsigned(inChannels));
    }
    const AudioEffectDefinition& definition = DefinitionOf(state);
    int processed = 0;
    if (definition.process != nullptr)
        processed = definition.process(state, in, out, length, inChannels, outChannels);
    else
        std::memcpy(out, in, sizeof(float) * length * unsigned(inChannels)); // a unit without process passes through
    state->previousDSPTick = state->currentDSPTick;
    if (clearAfter)
        std::memset(state->sideChainBuffer, 0, sizeof(float) * length * unsigned(inChannels));
    return processed != 0 ? FMOD_ERR_UNSUPPORTED : FMOD_OK;
}

int HostSetPosition(FMOD_DSP_STATE* dspState, unsigned int position)
{
    AudioEffectState* state = nullptr;
    int result = FetchState(dspState, &state);
    if (result != FMOD_OK)
        return result;
    const AudioEffectDefinition& definition = DefinitionOf(state);
    return definition.setPosition != nullptr && definition.setPosition(state, position) != 0 ? FMOD_ERR_UNSUPPORTED
                                                                                             : FMOD_OK;
}

int HostSetParameter(FMOD_DSP_STATE* dspState, int index, float value)
{
    AudioEffectState* state = nullptr;
    int result = FetchState(dspState, &state);
    if (result != FMOD_OK)
        return result;
    const AudioEffectDefinition& definition = DefinitionOf(state);
    return definition.setFloatParameter != nullptr && definition.setFloatParameter(state, index, value) != 0
               ? FMOD_ERR_UNSUPPORTED
               : FMOD_OK;
}

int HostGetParameter(FMOD_DSP_STATE* dspState, int index, float* value, char* valueText)
{
    AudioEffectState* state = nullptr;
    int result = FetchState(dspState, &state);
    if (result != FMOD_OK)
        return result;
    const AudioEffectDefinition& definition = DefinitionOf(state);
    return definition.getFloatParameter != nullptr && definition.getFloatParameter(state, index, value, valueText) != 0
               ? FMOD_ERR_UNSUPPORTED
               : FMOD_OK;
}

AudioEffectDescription* BuildDescription(const AudioEffectDefinition& definition)
{
    AudioEffectDescription* description =
        static_cast<AudioEffectDescription*>(QUARN_MALLOC(kMemAudio, sizeof(AudioEffectDescription)));
    std::memset(description, 0, sizeof(*description));
    description->definition = definition;
    std::memcpy(description->fmod.name, definition.name, 31);
    description->fmod.name[31] = '\0';
    description->definition.name[31] = '\0';
    uint32_t count = definition.paramDefs != nullptr ? definition.numParameters : 0;
    description->definition.numParameters = count;
    description->fmod.numparameters = int(count);
    size_t n = count == 0 ? 1 : count;
    description->parameters =
        static_cast<AudioEffectParameterDefinition*>(QUARN_MALLOC(kMemAudio, n * sizeof(AudioEffectParameterDefinition)));
    description->fmodParameters = static_cast<FMOD_DSP_PARAMETERDESC*>(QUARN_MALLOC(kMemAudio, n * sizeof(FMOD_DSP_PARAMETERDESC)));
    description->descriptionTexts = static_cast<char**>(QUARN_MALLOC(kMemAudio, n * sizeof(char*)));
    for (uint32_t i = 0; i < count; ++i)
    {
        const AudioEffectParameterDefinition& source = definition.paramDefs[i];
        description->parameters[i] = source;
        FMOD_DSP_PARAMETERDESC& target = description->fmodParameters[i];
        std::memset(&target, 0, sizeof(target));
        target.min = source.min;
        target.max = source.max;
        target.defaultval = source.defaultVal;
        std::memcpy(target.name, source.name, 15);
        std::memcpy(target.label, source.unit, 15);
        const char* text = source.description != nullptr ? source.description : "";
        size_t length = std::strlen(text);
        char* copy = static_cast<char*>(QUARN_MALLOC(kMemAudio, length + 1));
        std::memcpy(copy, text, length + 1);
        description->descriptionTexts[i] = copy;
        target.description = copy;
    }
    description->definition.paramDefs = description->parameters;
    description->fmod.paramdesc = description->fmodParameters;
    description->fmod.create = HostCreate;
    description->fmod.release = HostRelease;
    description->fmod.reset = HostReset;
    description->fmod.read = HostRead;
    description->fmod.setposition = HostSetPosition;
    description->fmod.setparameter = HostSetParameter;
    description->fmod.getparameter = HostGetParameter;
    description->referenceCount = 1;
    return description;
}
} // namespace

AudioEffectDefinitionEntry::AudioEffectDefinitionEntry(const AudioEffectDefinition& definition)
    : description(BuildDescription(definition)), failed(false), present(true), builtinType(0)
{
}

AudioEffectDefinitionEntry::AudioEffectDefinitionEntry(int32_t builtinFMODType)
    : description(nullptr), failed(false), present(true), builtinType(builtinFMODType)
{
}

AudioEffectDefinitionEntry::AudioEffectDefinitionEntry(const AudioEffectDefinitionEntry& other)
    : description(other.description), failed(other.failed), present(other.present), builtinType(other.builtinType)
{
    if (description != nullptr)
        ++description->referenceCount;
}

AudioEffectDefinitionEntry::~AudioEffectDefinitionEntry()
{
    ReleaseDescription(description);
}

const AudioEffectDefinition* AudioEffectDefinitionEntry::GetDefinition() const
{
    return description != nullptr ? &description->definition : nullptr;
}

const char* AudioEffectDefinitionEntry::GetName() const
{
    return description != nullptr ? description->definition.name : "";
}

FMOD::DSP* CreateEffectDSP(const AudioEffectDefinitionEntry& entry, FMOD::System* system, void* effectData,
                           float* sideChainBuffer, void* ambisonicData, float** spatializerDataOut)
{
    if (system == nullptr)
        return nullptr;
    FMOD::DSP* dsp = nullptr;
    if (entry.builtinType != 0)
        return system->createDSPByType(FMOD_DSP_TYPE(entry.builtinType), &dsp) == FMOD_OK ? dsp : nullptr;
    if (entry.description == nullptr)
        return nullptr;
    AudioEffectState* state = static_cast<AudioEffectState*>(QUARN_MALLOC(kMemAudio, sizeof(AudioEffectState)));
    std::memset(state, 0, sizeof(*state));
    state->structSize = 80;
    state->effectData = effectData;
    state->sideChainBuffer = sideChainBuffer;
    state->ambisonicData = ambisonicData;
    state->hostRecord = &GetAudioHostClock();
    state->hostAPIVersion = kAudioEffectHostAPIVersion;
    if ((entry.description->definition.flags & kAudioEffectSideChainTarget) != 0)
        state->flags |= kAudioEffectStateSideChainTarget;
    // The state keeps its own reference to the entry's description.
    state->entry = static_cast<AudioEffectDefinitionEntry*>(QUARN_MALLOC(kMemAudio, sizeof(AudioEffectDefinitionEntry)));
    new (state->entry) AudioEffectDefinitionEntry(entry);
    entry.description->fmod.userdata = state;
    int result = system->createDSP(&entry.description->fmod, &dsp);
    entry.description->fmod.userdata = nullptr;
    if (result == FMOD_OK && dsp != nullptr)
    {
        state->dsp = dsp;
        if (spatializerDataOut != nullptr && state->spatializerData != nullptr)
            *spatializerDataOut = state->spatializerData;
        return dsp;
    }
    state->entry->~AudioEffectDefinitionEntry();
    QUARN_FREE(kMemAudio, state->entry);
    if (state->spatializerData != nullptr)
        QUARN_FREE(kMemAudio, state->spatializerData);
    QUARN_FREE(kMemAudio, state);
    return nullptr;
}

void RegisterAudioPluginLibrary(AudioPluginDefinitionQuery query)
{
    if (query != nullptr)
        PluginLibraries().push_back(query);
}

void ClearAudioPluginLibraries()
{
    PluginLibraries().clear();
}

namespace audioeffecthost_detail
{
AudioPluginLibraryList& PlayerPluginList()
{
    static AudioPluginLibraryList list;
    return list;
}

// One library's definitions into the registry: a known name is marked present, a new one
// appended (one whose description could not be made is dropped).
void AddLibraryDefinitions(dynamic_array<AudioEffectDefinitionEntry*>& entries, AudioEffectDefinition** definitions,
                           int offered)
{
    for (int i = 0; i < offered && definitions != nullptr; ++i)
    {
        const AudioEffectDefinition* definition = definitions[i];
        if (definition == nullptr)
            continue;
        AudioEffectDefinitionEntry* found = nullptr;
        for (AudioEffectDefinitionEntry* entry : entries)
            if (entry->description != nullptr &&
                std::strncmp(entry->description->definition.name, definition->name, 32) == 0)
            {
                found = entry;
                break;
            }
        if (found != nullptr)
        {
            found->present = true;
            continue;
        }
        AudioEffectDefinitionEntry* created = QUARN_NEW(AudioEffectDefinitionEntry, kMemAudio)(*definition);
        if (created->failed)
            QUARN_DELETE(created, kMemAudio);
        else
            entries.push_back(created);
    }
}
} // namespace audioeffecthost_detail

void SetAudioPluginLibraryList(const AudioPluginLibraryList& list)
{
    audioeffecthost_detail::PlayerPluginList() = list;
}

AudioEffectDefinitionEntry** GetAudioEffectDefinitions(int* count)
{
    *count = 0;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || AudioManager::IsAudioDisabled())
        return nullptr;
    dynamic_array<AudioEffectDefinitionEntry*>& entries = manager->GetEffectDefinitionEntries();
    if (entries.capacity() == 0)
        entries.reserve(1024);
    for (AudioEffectDefinitionEntry* entry : entries)
        entry->present = entry->builtinType != 0;
    for (AudioPluginDefinitionQuery query : PluginLibraries())
    {
        AudioEffectDefinition** definitions = nullptr;
        int offered = query(&definitions);
        audioeffecthost_detail::AddLibraryDefinitions(entries, definitions, offered);
    }
    const AudioPluginLibraryList& player = audioeffecthost_detail::PlayerPluginList();
    if (player.count != nullptr && player.definitions != nullptr)
    {
        const int32_t libraries = player.count();
        for (int32_t library = 0; library < libraries; ++library)
        {
            void** definitions = nullptr;
            const int32_t offered = player.definitions(library, &definitions);
            audioeffecthost_detail::AddLibraryDefinitions(
                entries, reinterpret_cast<AudioEffectDefinition**>(definitions), offered);
        }
    }
    for (size_t i = 0; i < entries.size();)
    {
        if (entries[i]->present)
        {
            ++i;
            continue;
        }
        AudioEffectDefinitionEntry* gone = entries[i];
        QUARN_DELETE(gone, kMemAudio);
        entries[i] = entries.back();
        entries.pop_back();
    }
    *count = int(entries.size());
    return entries.empty() ? nullptr : entries.data();
}
