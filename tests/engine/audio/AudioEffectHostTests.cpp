#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/AudioManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "tests/engine/audio/AudioTestSupport.h"

namespace audioeffecthosttests
{
using namespace audiotestsupport;

struct Recorder
{
    int creates = 0;
    int releases = 0;
    int processCalls = 0;
    float lastParameter = 0.0f;
    int lastIndex = -1;
    float sideChainSeen = 0.0f;
    bool failProcess = false;
    float* spatializer = nullptr;
};
Recorder* s_Recorder = nullptr;

int RecCreate(AudioEffectState* state)
{
    ++s_Recorder->creates;
    s_Recorder->spatializer = state->spatializerData;
    return 0;
}
int RecRelease(AudioEffectState*)
{
    ++s_Recorder->releases;
    return 0;
}
int RecProcess(AudioEffectState* state, float* in, float* out, unsigned int length, int inChannels, int)
{
    ++s_Recorder->processCalls;
    if (state->sideChainBuffer != nullptr)
        s_Recorder->sideChainSeen = state->sideChainBuffer[0];
    for (unsigned int i = 0; i < length * unsigned(inChannels); ++i)
        out[i] = in[i] * 2.0f;
    return s_Recorder->failProcess ? 1 : 0;
}
int RecSetParameter(AudioEffectState*, int index, float value)
{
    s_Recorder->lastIndex = index;
    s_Recorder->lastParameter = value;
    return 0;
}

AudioEffectDefinition MakeDefinition(const char* name, uint64_t flags)
{
    AudioEffectDefinition definition;
    std::memset(&definition, 0, sizeof(definition));
    definition.structSize = 136;
    definition.paramStructSize = 64;
    definition.flags = flags;
    std::strncpy(definition.name, name, 31);
    definition.create = RecCreate;
    definition.release = RecRelease;
    definition.process = RecProcess;
    definition.setFloatParameter = RecSetParameter;
    return definition;
}

class AudioEffectHostTest : public ::testing::Test, public AudioManagerFixture
{
protected:
    void SetUp() override
    {
        s_Recorder = &recorder;
        Start();
    }
    void TearDown() override
    {
        Stop();
        ClearAudioPluginLibraries();
        s_Recorder = nullptr;
    }
    // A constant 0.25 on a group carrying `dsp`.
    void PlayThrough(FMOD::DSP* dsp)
    {
        FMOD::System* system = manager->GetFMODSystem();
        FMOD::ChannelGroup* group = nullptr;
        system->createChannelGroup("hosted", &group);
        group->addDSP(dsp, nullptr);
        std::vector<int16_t> raw(48000, int16_t(8192));
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = unsigned(raw.size() * 2);
        info.numchannels = 1;
        info.defaultfrequency = 48000;
        info.format = FMOD_SOUND_FORMAT_PCM16;
        FMOD::Sound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(raw.data()), FMOD_OPENMEMORY | FMOD_OPENRAW, &info, &sound);
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
        channel->setChannelGroup(group);
        channel->setPaused(false);
    }
    Recorder recorder;
};

TEST_F(AudioEffectHostTest, DescriptionCarriesNameAndParameters)
{
    AudioEffectParameterDefinition parameters[2];
    std::memset(parameters, 0, sizeof(parameters));
    std::strcpy(parameters[0].name, "Gain");
    std::strcpy(parameters[0].unit, "dB");
    parameters[0].description = "Output gain";
    parameters[0].min = -80.0f;
    parameters[0].max = 20.0f;
    parameters[0].defaultVal = 0.0f;
    std::strcpy(parameters[1].name, "Mix");
    AudioEffectDefinition definition = MakeDefinition("Doubler", 0);
    definition.numParameters = 2;
    definition.paramDefs = parameters;
    AudioEffectDefinitionEntry entry(definition);
    FMOD::DSP* dsp = CreateEffectDSP(entry, manager->GetFMODSystem(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(recorder.creates, 1);
    char name[32] = {};
    dsp->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "Doubler");
    int count = 0;
    dsp->getNumParameters(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(dsp->setParameter(1, 0.75f), FMOD_OK);
    EXPECT_EQ(recorder.lastIndex, 1);
    EXPECT_EQ(recorder.lastParameter, 0.75f);
    // Processing doubles the group's sub-mix; a failing process answers 80 to the kit.
    PlayThrough(dsp);
    std::vector<float> out = Render(512);
    EXPECT_NEAR(out[200], 0.5f, 1e-3f);
    EXPECT_GT(recorder.processCalls, 0);
    dsp->release();
    EXPECT_EQ(recorder.releases, 1);
}

TEST_F(AudioEffectHostTest, DefinitionWithoutProcessPassesThrough)
{
    AudioEffectDefinition definition = MakeDefinition("Silent", 0);
    definition.process = nullptr;
    AudioEffectDefinitionEntry entry(definition);
    FMOD::DSP* dsp = CreateEffectDSP(entry, manager->GetFMODSystem(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dsp, nullptr);
    PlayThrough(dsp);
    std::vector<float> out = Render(512);
    EXPECT_NEAR(out[200], 0.25f, 1e-3f);
}

TEST_F(AudioEffectHostTest, SideChainBufferZeroedAfterASkippedBlock)
{
    float sideChain[4096];
    for (float& v : sideChain)
        v = 7.0f;
    AudioEffectDefinition definition = MakeDefinition("Ducker", kAudioEffectSideChainTarget);
    AudioEffectDefinitionEntry entry(definition);
    FMOD::DSP* dsp = CreateEffectDSP(entry, manager->GetFMODSystem(), nullptr, sideChain, nullptr, nullptr);
    ASSERT_NE(dsp, nullptr);
    PlayThrough(dsp);
    // The first block follows no previous one: the buffer is zeroed before processing.
    Render(256);
    EXPECT_EQ(recorder.sideChainSeen, 0.0f);
    // Blocks that follow each other see what was written, and it is cleared after them.
    for (float& v : sideChain)
        v = 3.0f;
    Render(256);
    EXPECT_EQ(recorder.sideChainSeen, 3.0f);
    EXPECT_EQ(sideChain[0], 0.0f);
    // A block that does not follow on (the clock jumped) sees a zeroed buffer again.
    for (float& v : sideChain)
        v = 5.0f;
    GetAudioHostClock().dspTick += 1000;
    Render(256);
    EXPECT_EQ(recorder.sideChainSeen, 0.0f);
}

TEST_F(AudioEffectHostTest, SpatializerStateStartsWithTwoIdentityMatrices)
{
    AudioEffectDefinition definition = MakeDefinition("Spatial", kAudioEffectSpatializer);
    AudioEffectDefinitionEntry entry(definition);
    float* spatializer = nullptr;
    FMOD::DSP* dsp = CreateEffectDSP(entry, manager->GetFMODSystem(), nullptr, nullptr, nullptr, &spatializer);
    ASSERT_NE(dsp, nullptr);
    ASSERT_NE(spatializer, nullptr);
    EXPECT_EQ(spatializer, recorder.spatializer);
    for (int i = 0; i < 38; ++i)
    {
        bool one = i == 0 || i == 5 || i == 10 || i == 15 || i == 16 || i == 21 || i == 26 || i == 31;
        EXPECT_EQ(spatializer[i], one ? 1.0f : 0.0f) << i;
    }
    dsp->release();
}

AudioEffectDefinition s_LibraryA[2];
AudioEffectDefinition s_LibraryB[1];
AudioEffectDefinition* s_PointersA[2] = {&s_LibraryA[0], &s_LibraryA[1]};
AudioEffectDefinition* s_PointersB[1] = {&s_LibraryB[0]};
int s_OfferedA = 2;

TEST_F(AudioEffectHostTest, RescansMergeNamesKeepBuiltinsAndDropVanished)
{
    s_LibraryA[0] = MakeDefinition("Echoer", 0);
    s_LibraryA[1] = MakeDefinition("Placer", kAudioEffectSpatializer);
    s_LibraryB[0] = MakeDefinition("Echoer", 0);
    s_OfferedA = 2;
    RegisterAudioPluginLibrary([](AudioEffectDefinition*** out) {
        *out = s_PointersA;
        return s_OfferedA;
    });
    RegisterAudioPluginLibrary([](AudioEffectDefinition*** out) {
        *out = s_PointersB;
        return 1;
    });
    manager->GetEffectDefinitionEntries().push_back(
        QUARN_NEW(AudioEffectDefinitionEntry, kMemAudio)(int32_t(FMOD_DSP_TYPE_LOWPASS)));
    int count = 0;
    AudioEffectDefinitionEntry** entries = GetAudioEffectDefinitions(&count);
    ASSERT_EQ(count, 3);
    int echoers = 0;
    for (int i = 0; i < count; ++i)
        echoers += std::strcmp(entries[i]->GetName(), "Echoer") == 0 ? 1 : 0;
    EXPECT_EQ(echoers, 1);
    std::vector<AudioEffectDefinitionEntry*> spatializers;
    GetAudioEffectDefinitionsWithFlags(spatializers, kAudioEffectSpatializer);
    ASSERT_EQ(spatializers.size(), 1u);
    EXPECT_STREQ(spatializers[0]->GetName(), "Placer");
    manager->m_SpatializerPlugin = "Placer";
    EXPECT_EQ(manager->FindSpatializerDefinition(), spatializers[0]);
    manager->m_SpatializerPlugin = "Echoer";
    EXPECT_EQ(manager->FindSpatializerDefinition(), nullptr);

    // "Placer" disappears from its library; the built-in entry stays and creates by type.
    s_OfferedA = 1;
    entries = GetAudioEffectDefinitions(&count);
    ASSERT_EQ(count, 2);
    AudioEffectDefinitionEntry* builtin = nullptr;
    for (int i = 0; i < count; ++i)
    {
        EXPECT_STRNE(entries[i]->GetName(), "Placer");
        if (entries[i]->builtinType != 0)
            builtin = entries[i];
    }
    ASSERT_NE(builtin, nullptr);
    FMOD::DSP* dsp = CreateEffectDSP(*builtin, manager->GetFMODSystem(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dsp, nullptr);
    FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN;
    dsp->getType(&type);
    EXPECT_EQ(type, FMOD_DSP_TYPE_LOWPASS);
    dsp->release();
}
} // namespace audioeffecthosttests

namespace audioeffecthosttests
{
// The player's native plug-in list: two libraries, the second offering nothing.
AudioEffectDefinition s_NativeDefinitions[2];
void* s_NativePointers[2] = {&s_NativeDefinitions[0], &s_NativeDefinitions[1]};
int32_t NativeCount()
{
    return 2;
}
int32_t NativeDefinitions(int32_t index, void*** out)
{
    if (index != 0)
        return 0;
    *out = s_NativePointers;
    return 2;
}

TEST_F(AudioEffectHostTest, NativePluginLibrariesOfThePlayerFeedTheRegistry)
{
    s_NativeDefinitions[0] = MakeDefinition("Native Delay", 0);
    s_NativeDefinitions[1] = MakeDefinition("Native Room", kAudioEffectSpatializer);
    AudioPluginLibraryList list;
    list.count = &NativeCount;
    list.definitions = &NativeDefinitions;
    SetAudioPluginLibraryList(list);
    int count = 0;
    AudioEffectDefinitionEntry** entries = GetAudioEffectDefinitions(&count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(entries[i]->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Native Delay", "Native Room"}));
    // Without the list, the next rescan drops them.
    SetAudioPluginLibraryList(AudioPluginLibraryList());
    GetAudioEffectDefinitions(&count);
    EXPECT_EQ(count, 0);
}
} // namespace audioeffecthosttests
