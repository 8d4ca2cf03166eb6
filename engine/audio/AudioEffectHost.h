#pragma once
// Hosts audio effects written against the engine's own effect interface as audio-kit DSP
// units: the definition, parameter and state records, description building, DSP creation,
// callback forwarding, side-chain buffers and the registry of the plug-in libraries'
// definitions.
#include <cstddef>
#include <cstdint>

namespace FMOD
{
class System;
class DSP;
} // namespace FMOD
struct AudioEffectState;
struct AudioHostClock;

typedef int (*AudioEffectCallback)(AudioEffectState* state);
typedef int (*AudioEffectProcessCallback)(AudioEffectState* state, float* in, float* out, unsigned int length,
                                          int inChannels, int outChannels);
typedef int (*AudioEffectSetPositionCallback)(AudioEffectState* state, unsigned int position);
typedef int (*AudioEffectSetFloatParameterCallback)(AudioEffectState* state, int index, float value);
typedef int (*AudioEffectGetFloatParameterCallback)(AudioEffectState* state, int index, float* value,
                                                    char* valueText);

// 64 bytes.
struct AudioEffectParameterDefinition
{
    char name[16];
    char unit[16];
    const char* description;
    float min;
    float max;
    float defaultVal;
    float displayScale;
    float displayExponent;
    uint32_t reserved;
};
static_assert(sizeof(AudioEffectParameterDefinition) == 64, "parameter record is 64 bytes");

enum AudioEffectDefinitionFlags : uint64_t
{
    kAudioEffectSideChainTarget = 1,
    kAudioEffectSpatializer = 2,
    kAudioEffectAmbisonicDecoder = 4,
};

// 136 bytes.
struct AudioEffectDefinition
{
    uint32_t structSize;
    uint32_t paramStructSize;
    uint32_t apiVersion;
    uint32_t pluginVersion;
    uint32_t channels;
    uint32_t numParameters;
    uint64_t flags;
    char name[32];
    AudioEffectCallback create;
    AudioEffectCallback release;
    AudioEffectCallback reset;
    AudioEffectProcessCallback process;
    AudioEffectSetPositionCallback setPosition;
    AudioEffectParameterDefinition* paramDefs;
    AudioEffectSetFloatParameterCallback setFloatParameter;
    AudioEffectGetFloatParameterCallback getFloatParameter;
    void* getFloatBuffer;
};
static_assert(sizeof(AudioEffectDefinition) == 136, "definition record is 136 bytes");

struct AudioEffectDefinitionEntry;

// One per DSP instance; the plug-in sees the first 80 bytes.
struct AudioEffectState
{
    uint32_t structSize;
    uint32_t sampleRate;
    uint64_t currentDSPTick;
    uint64_t previousDSPTick;
    float* sideChainBuffer;
    void* effectData;
    uint32_t flags;
    uint32_t padding0;
    AudioHostClock* hostRecord;
    float* spatializerData;
    uint32_t dspBufferSize;
    uint32_t hostAPIVersion;
    void* ambisonicData;
    // Host-private part.
    AudioEffectDefinitionEntry* entry;
    FMOD::DSP* dsp;
    uint8_t reserved[32];
};
static_assert(offsetof(AudioEffectState, ambisonicData) == 72, "visible state is 80 bytes");
static_assert(sizeof(AudioEffectState) == 128, "state block is 128 bytes");

enum AudioEffectStateFlags : uint32_t
{
    kAudioEffectStateRunning = 1,
    kAudioEffectStatePaused = 2,
    kAudioEffectStateMuted = 4,
    kAudioEffectStateSideChainTarget = 8,
};
const uint32_t kAudioEffectHostAPIVersion = 0x10400;

struct AudioEffectDescription;

// A registry entry: a reference-counted description (null for built-in units of the kit's
// own types), the failed and present flags, and the built-in type (0: none).
struct AudioEffectDefinitionEntry
{
    AudioEffectDescription* description;
    bool failed;
    bool present;
    int32_t builtinType;

    explicit AudioEffectDefinitionEntry(const AudioEffectDefinition& definition);
    explicit AudioEffectDefinitionEntry(int32_t builtinFMODType);
    AudioEffectDefinitionEntry(const AudioEffectDefinitionEntry& other);
    AudioEffectDefinitionEntry& operator=(const AudioEffectDefinitionEntry&) = delete;
    ~AudioEffectDefinitionEntry();

    const AudioEffectDefinition* GetDefinition() const;
    const char* GetName() const;
};

FMOD::DSP* CreateEffectDSP(const AudioEffectDefinitionEntry& entry, FMOD::System* system, void* effectData,
                           float* sideChainBuffer, void* ambisonicData, float** spatializerDataOut);

// The registered plug-in libraries (the player's list): a count and, per library, a query
// answering how many definitions it offers and writing a pointer to their array.
typedef int (*AudioPluginDefinitionQuery)(AudioEffectDefinition*** definitions);
void RegisterAudioPluginLibrary(AudioPluginDefinitionQuery query);
void ClearAudioPluginLibraries();
// The player's native plug-in list (filled by the program that links the player's start-up):
// a count, and for library i the definitions it offers. The rescan reads it after the
// libraries registered above; null functions: no list.
struct AudioPluginLibraryList
{
    int32_t (*count)() = nullptr;
    int32_t (*definitions)(int32_t index, void*** definitions) = nullptr;
};
void SetAudioPluginLibraryList(const AudioPluginLibraryList& list);

// The audio manager's entries after a rescan; null with count 0 when audio is disabled or
// nothing is registered.
AudioEffectDefinitionEntry** GetAudioEffectDefinitions(int* count);
// Rescans and appends every entry whose definition flags share a bit with `flags`.
template <class Array>
void GetAudioEffectDefinitionsWithFlags(Array& out, uint64_t flags);

template <class Array>
void GetAudioEffectDefinitionsWithFlags(Array& out, uint64_t flags)
{
    int count = 0;
    AudioEffectDefinitionEntry** entries = GetAudioEffectDefinitions(&count);
    for (int i = 0; i < count; ++i)
    {
        const AudioEffectDefinition* definition = entries[i]->GetDefinition();
        if (definition != nullptr && (definition->flags & flags) != 0)
            out.push_back(entries[i]);
    }
}
