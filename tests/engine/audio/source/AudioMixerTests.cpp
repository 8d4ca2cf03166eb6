// Mixer assets over the kit's non-real-time output: the constant's stored form and its checks,
// the runtime's snapshots, overrides, mute, solo, ducking and suspension heard on real samples,
// the mixer's own units on fixed blocks, and the asset's routing and lookups.
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/mixer/AudioMixer.h"
#include "engine/audio/mixer/AudioMixerConstantTransfer.h"
#include "engine/audio/mixer/AudioMixerRuntime.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TypeTree.h"
#include "platform/audiokit/fmod.h"
#include "tests/engine/audio/AudioMixerTestSupport.h"
#include "tests/engine/audio/source/AudioSourceTestSupport.h"

namespace audiomixertests
{
using namespace audiosourcetestsupport;
using audiotestsupport::WasLogged;
using audiomixer::StreamConstant;
using namespace audiomixertestsupport;

// Stored bytes of the stream by the binary writer.
dynamic_array<uint8_t> WriteStream(StreamConstant& stream)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter cache(bytes);
    BinaryWriteTransfer write;
    write.GetCachedWriter().InitWrite(cache);
    stream.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return bytes;
}

dynamic_array<uint8_t> WriteConstant(AudioMixerConstant*& constant, AudioMixerAllocator& allocator)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter cache(bytes);
    BinaryWriteTransfer write;
    write.GetCachedWriter().InitWrite(cache);
    AudioMixerConstantField field{constant, allocator};
    field.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return bytes;
}

AudioMixerConstant* ReadConstant(dynamic_array<uint8_t>& bytes, AudioMixerAllocator& allocator)
{
    AudioMixerConstant* constant = nullptr;
    MemoryCacheReader cache(bytes);
    BinaryReadTransfer read;
    read.GetCachedReader().InitRead(cache, 0, bytes.size());
    AudioMixerConstantField field{constant, allocator};
    field.Transfer(read);
    read.GetCachedReader().End();
    return constant;
}

// ---- constant ------------------------------------------------------------------------------

TEST(AudioMixerConstantTest, WritesBackTheBytesItRead)
{
    AudioMixerAllocator allocator(kMemAudio);
    struct Case
    {
        const char* name;
        StreamConstant stream;
    };
    Case cases[2] = {{"standard", StandardStream()}, {"no effects, no exposed, empty names", StandardStream()}};
    cases[1].stream.effects.clear();
    cases[1].stream.effectGUIDs.clear();
    cases[1].stream.numSideChainBuffers = 0;
    cases[1].stream.exposedParameterNames.clear();
    cases[1].stream.exposedParameterIndices.clear();
    cases[1].stream.groupNameBuffer.clear();
    cases[1].stream.snapshotNameBuffer.clear();
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<uint8_t> stored = WriteStream(c.stream);
        AudioMixerConstant* constant = ReadConstant(stored, allocator);
        ASSERT_NE(constant, nullptr);
        EXPECT_TRUE(ValidateAudioMixerConstant(*constant, nullptr));
        dynamic_array<uint8_t> again = WriteConstant(constant, allocator);
        ASSERT_EQ(again.size(), stored.size());
        EXPECT_EQ(std::memcmp(again.data(), stored.data(), stored.size()), 0);
        FreeAudioMixerConstant(constant, allocator);
    }
}

TEST(AudioMixerConstantTest, LookupsAndNameWalk)
{
    AudioMixerAllocator allocator(kMemAudio);
    StreamConstant stream = StandardStream();
    dynamic_array<uint8_t> stored = WriteStream(stream);
    AudioMixerConstant* c = ReadConstant(stored, allocator);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetParameterCount(), uint32_t(kSlotCount));
    EXPECT_STREQ(GetGroupName(*c, 0), "Master");
    EXPECT_STREQ(GetGroupName(*c, 2), "SFX"); // after "Master\0Music\0"
    EXPECT_STREQ(GetGroupName(*c, 3), "");
    EXPECT_EQ(FindSnapshotIndexByHash(*c, AudioMixerNameHash("Quiet")), 1);
    EXPECT_EQ(FindSnapshotIndexByHash(*c, AudioMixerNameHash("Loud")), -1);
    EXPECT_EQ(FindExposedParameterIndexByHash(*c, AudioMixerNameHash("MusicVolume")), 0);
    EXPECT_EQ(FindGroupIndexByGUID(*c, GUID(0x102u, 1, 2, 3)), 2);
    EXPECT_EQ(FindGroupIndexByGUID(*c, GUID(0x102u, 1, 2, 4)), -1);
    // The engine-wide CRC-32 agrees with the name hash.
    const char name[] = "MusicVolume";
    EXPECT_EQ(AudioMixerNameHash(name), CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))));
    // Self-relative offsets: a byte copy of the top record reaches the same arrays' contents
    // only through its own offsets, so the copy is not usable; the original's arrays are.
    EXPECT_EQ(c->effects[1].parameterIndices[6], uint32_t(kDuckFirst + 6));
    FreeAudioMixerConstant(c, allocator);
}

TEST(AudioMixerConstantTest, ParallelArraysShareTheShorterLength)
{
    AudioMixerAllocator allocator(kMemAudio);
    struct Case
    {
        const char* name;
        int extraFirst;  // elements added to the first array of a pair
        int extraSecond; // ... to the second
    };
    const Case cases[] = {{"second longer", 0, 3}, {"first longer", 2, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        StreamConstant stream = StandardStream();
        audiomixer::StreamSnapshot& snap = stream.snapshots[0];
        snap.transitionTypes.push_back(1);
        snap.transitionIndices.push_back(kMusicVolume);
        for (int i = 0; i < k.extraFirst; ++i)
        {
            snap.transitionTypes.push_back(2);
            stream.groups.push_back(stream.groups[1]);
        }
        for (int i = 0; i < k.extraSecond; ++i)
        {
            snap.transitionIndices.push_back(kSfxVolume);
            stream.groupGUIDs.push_back(GUID(9, 9, 9, uint32_t(i)));
        }
        dynamic_array<uint8_t> stored = WriteStream(stream);
        AudioMixerConstant* c = ReadConstant(stored, allocator);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->snapshots[0].transitionCount, 1u);
        EXPECT_EQ(c->snapshots[0].transitionIndices[0], uint32_t(kMusicVolume));
        EXPECT_EQ(c->groupCount, 3u);
        EXPECT_TRUE(ValidateAudioMixerConstant(*c, nullptr));
        FreeAudioMixerConstant(c, allocator);
    }
}

TEST(AudioMixerConstantTest, TruncatedDataReadsAsEmptyArraysAndStaysInBounds)
{
    AudioMixerAllocator allocator(kMemAudio);
    StreamConstant stream = StandardStream();
    dynamic_array<uint8_t> stored = WriteStream(stream);
    stored.resize_uninitialized(stored.size() / 2);
    AudioMixerConstant* c = ReadConstant(stored, allocator);
    ASSERT_NE(c, nullptr);
    // Whatever was read, the checks decide whether the runtime may use it.
    const char* reason = nullptr;
    bool valid = ValidateAudioMixerConstant(*c, &reason);
    EXPECT_TRUE(valid || reason != nullptr);
    FreeAudioMixerConstant(c, allocator);
}

TEST(AudioMixerConstantTest, ValidationRefusesIndicesOutsideTheirArrays)
{
    AudioMixerAllocator allocator(kMemAudio);
    struct Case
    {
        const char* name;
        void (*spoil)(StreamConstant&);
    };
    const Case cases[] = {
        {"volume slot", [](StreamConstant& s) { s.groups[1].record.volumeIndex = kSlotCount; }},
        {"pitch slot", [](StreamConstant& s) { s.groups[2].record.pitchIndex = 1000; }},
        {"short snapshot", [](StreamConstant& s) { s.snapshots[1].values.pop_back(); }},
        {"transition slot", [](StreamConstant& s) {
             s.snapshots[1].transitionTypes.push_back(0);
             s.snapshots[1].transitionIndices.push_back(kSlotCount);
         }},
        {"root parent", [](StreamConstant& s) { s.groups[0].record.parentConstantIndex = 1; }},
        {"parent out of range", [](StreamConstant& s) { s.groups[2].record.parentConstantIndex = 7; }},
        {"parent loop", [](StreamConstant& s) {
             s.groups[1].record.parentConstantIndex = 2;
             s.groups[2].record.parentConstantIndex = 1;
         }},
        {"effect group", [](StreamConstant& s) { s.effects[0].groupConstantIndex = 3; }},
        {"send target", [](StreamConstant& s) { s.effects[0].sendTargetEffectIndex = 2; }},
        {"previous effect", [](StreamConstant& s) { s.effects[1].prevEffectIndex = 5; }},
        {"wet slot", [](StreamConstant& s) { s.effects[0].wetMixLevelIndex = kSlotCount; }},
        {"effect parameter slot", [](StreamConstant& s) { s.effects[1].parameterIndices[3] = kSlotCount + 1; }},
        {"exposed slot", [](StreamConstant& s) { s.exposedParameterIndices[0] = kSlotCount; }},
        {"group names unterminated", [](StreamConstant& s) { s.groupNameBuffer.back() = 'X'; }},
        {"snapshot names unterminated", [](StreamConstant& s) { s.snapshotNameBuffer.push_back('Z'); }},
        {"plug-in names unterminated", [](StreamConstant& s) { s.pluginEffectNameBuffer.push_back('P'); }},
        {"side-chain users", [](StreamConstant& s) { s.numSideChainBuffers = 0; }},
        {"side-chain buffers", [](StreamConstant& s) { s.numSideChainBuffers = 0xFFFFFFFFu; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        StreamConstant stream = StandardStream();
        k.spoil(stream);
        dynamic_array<uint8_t> stored = WriteStream(stream);
        AudioMixerConstant* c = ReadConstant(stored, allocator);
        ASSERT_NE(c, nullptr);
        const char* reason = nullptr;
        EXPECT_FALSE(ValidateAudioMixerConstant(*c, &reason));
        EXPECT_NE(reason, nullptr);
        FreeAudioMixerConstant(c, allocator);
    }
}

// ---- conversions and interpolation ------------------------------------------------------

TEST(AudioMixerRuntimeMathTest, DecibelsToGain)
{
    const struct
    {
        float db;
        float gain;
        float tolerance;
    } cases[] = {{-80.0f, 0.0f, 0.0f}, {-200.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1e-6f}, {-6.0206f, 0.5f, 0.003f},
                 {-20.0f, 0.1f, 0.001f}, {6.0206f, 2.0f, 0.006f}, {-79.9f, 1.0116e-4f, 2e-6f}};
    for (const auto& c : cases)
        EXPECT_NEAR(AudioMixerDecibelsToGain(c.db), c.gain, c.tolerance) << c.db;
    EXPECT_NEAR(AudioMixerThresholdToPower(-80.0f), 1e-8f, 1e-9f);
    // Stored values far outside any level, or not numbers, still give finite gains.
    const float wild[] = {1e28f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float db : wild)
        EXPECT_TRUE(std::isfinite(AudioMixerDecibelsToGain(db))) << db;
}

TEST(AudioMixerRuntimeMathTest, TransitionTypes)
{
    const struct
    {
        uint32_t type;
        float p;
        float expected;
    } cases[] = {{0, 0.5f, 5.0f},  {1, 0.5f, 5.0f},  {1, 0.25f, 1.5625f}, {2, 0.5f, 2.5f}, {3, 0.25f, 5.0f},
                 {4, 0.0f, 0.0f},  {4, 1e-6f, 10.0f}, {5, 0.99f, 0.0f},   {5, 1.0f, 10.0f}, {6, 0.5f, 0.0f},
                 {99, 1.0f, 0.0f}, {1, 1.5f, 10.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(AudioMixerInterpolate(c.type, 0.0f, 10.0f, c.p), c.expected, 1e-4f) << c.type << " " << c.p;
}

// ---- the mixer's own units on fixed blocks ----------------------------------------------

class MixerUnitTest : public ::testing::Test
{
protected:
    // Runs the unit's process callback on one block with a state of our own.
    void Run(audiomixer::MixerUnit unit, void* effectData, float* sideChain, std::vector<float>& block, int channels)
    {
        AudioEffectState state;
        std::memset(&state, 0, sizeof(state));
        state.sampleRate = 48000;
        state.effectData = effectData;
        state.sideChainBuffer = sideChain;
        const AudioEffectDefinition& d = audiomixer::GetMixerUnitDefinition(unit);
        std::vector<float> out(block.size());
        d.process(&state, block.data(), out.data(), unsigned(block.size() / size_t(channels)), channels, channels);
        block = out;
    }
};

TEST_F(MixerUnitTest, DefinitionsNamesFlagsAndDuckParameters)
{
    const struct
    {
        audiomixer::MixerUnit unit;
        const char* name;
        uint64_t flags;
        uint32_t parameters;
    } cases[] = {{audiomixer::kUnitDuckVolume, "Duck Volume", 1, 7}, {audiomixer::kUnitReceive, "Receive", 1, 0},
                 {audiomixer::kUnitSend, "Send", 0, 0},               {audiomixer::kUnitEmbeddedFader, "EmbeddedFader", 0, 0},
                 {audiomixer::kUnitVUFader, "VUFader", 0, 0}};
    for (const auto& c : cases)
    {
        const AudioEffectDefinition& d = audiomixer::GetMixerUnitDefinition(c.unit);
        EXPECT_STREQ(d.name, c.name);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(d.numParameters, c.parameters);
        EXPECT_NE(d.process, nullptr);
    }
    const AudioEffectParameterDefinition* p = audiomixer::GetMixerUnitDefinition(audiomixer::kUnitDuckVolume).paramDefs;
    EXPECT_STREQ(p[0].name, "Threshold");
    EXPECT_FLOAT_EQ(p[0].defaultVal, -10.0f);
    EXPECT_STREQ(p[3].name, "Release Time");
    EXPECT_FLOAT_EQ(p[3].displayExponent, 3.0f);
    EXPECT_STREQ(p[6].name, "Sidechain Mix");
    EXPECT_FLOAT_EQ(p[6].displayScale, 100.0f);
}

TEST_F(MixerUnitTest, LevelUnitRampsAndPassesNearUnity)
{
    audiomixer::LevelState level = {};
    level.flags = audiomixer::kLevelApplyGain;
    level.targetGain = 0.5f;
    level.currentGain = 1.0f;
    std::vector<float> block(8, 1.0f); // 4 frames of 2 channels
    Run(audiomixer::kUnitVUFader, &level, nullptr, block, 2);
    const float expected[] = {1.0f, 1.0f, 0.875f, 0.875f, 0.75f, 0.75f, 0.625f, 0.625f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(block[size_t(i)], expected[i], 1e-6f) << i;
    EXPECT_NEAR(level.currentGain, 0.5f, 1e-6f);
    // Within 0.001 of unity the block passes unchanged and the stale gain stays.
    level.targetGain = 0.9995f;
    std::vector<float> same(8, 0.25f);
    Run(audiomixer::kUnitVUFader, &level, nullptr, same, 2);
    for (float v : same)
        EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_NEAR(level.currentGain, 0.5f, 1e-6f);
    // Detecting the suspend level: power follows the frame peaks and the hold counter drops.
    level.flags = audiomixer::kLevelDetectSuspend;
    level.powerCoefficient = 1.0f;
    level.holdCounter = 6;
    std::vector<float> loud = {0.5f, -0.8f, 0.1f, 0.2f, 0.3f, 0.3f, 0.0f, 0.4f};
    Run(audiomixer::kUnitVUFader, &level, nullptr, loud, 2);
    EXPECT_NEAR(level.suspendPower, 0.16f, 1e-5f);
    EXPECT_EQ(level.holdCounter, 2);
    Run(audiomixer::kUnitVUFader, &level, nullptr, loud, 2);
    EXPECT_EQ(level.holdCounter, 0);
    level.holdCounter = -1;
    Run(audiomixer::kUnitVUFader, &level, nullptr, loud, 2);
    EXPECT_EQ(level.holdCounter, -1);
}

TEST_F(MixerUnitTest, SendRampsIntoTheBufferAndReceiveAddsIt)
{
    audiomixer::EffectRecord record = {};
    record.level = 1.0f;
    record.sendLevel = 0.0f;
    std::vector<float> buffer(4, 0.0f);
    std::vector<float> block(4, 1.0f);
    Run(audiomixer::kUnitSend, &record, buffer.data(), block, 2);
    for (float v : block)
        EXPECT_FLOAT_EQ(v, 1.0f);
    const float ramp[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(buffer[size_t(i)], ramp[i], 1e-6f);
    EXPECT_FLOAT_EQ(record.sendLevel, 1.0f);
    std::vector<float> input = {0.5f, 0.5f, -1.0f, 0.0f};
    Run(audiomixer::kUnitReceive, nullptr, buffer.data(), input, 2);
    const float summed[] = {0.75f, 1.0f, -0.25f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(input[size_t(i)], summed[i], 1e-6f);
}

TEST_F(MixerUnitTest, DuckFollowsItsSideChain)
{
    AudioEffectState state;
    std::memset(&state, 0, sizeof(state));
    const AudioEffectDefinition& d = audiomixer::GetMixerUnitDefinition(audiomixer::kUnitDuckVolume);
    ASSERT_EQ(d.create(&state), 0);
    audiomixer::DuckState* duck = static_cast<audiomixer::DuckState*>(state.effectData);
    const float values[] = {-30.0f, 2.0f, 0.0f, 0.0f, 0.0f, 10.0f, 1.0f, 99.0f};
    for (int i = 0; i < 8; ++i)
        d.setFloatParameter(&state, i, values[i]);
    d.setFloatParameter(&state, -1, 5.0f);
    EXPECT_FLOAT_EQ(duck->parameters[0], -30.0f);
    EXPECT_FLOAT_EQ(duck->parameters[6], 1.0f);
    state.sampleRate = 48000;
    std::vector<float> side(8, 0.5f);
    std::vector<float> in(8, 0.5f);
    std::vector<float> out(8, 0.0f);
    state.sideChainBuffer = side.data();
    d.process(&state, in.data(), out.data(), 4, 2, 2);
    // Attack 0 follows at once: u = 0.25 * 1000 is above the knee, gain u^-(1/4).
    const float gain = std::pow(250.0f, -0.25f);
    EXPECT_NEAR(out[0], 0.5f * gain, 1e-3f);
    EXPECT_NEAR(out[7], 0.5f * gain, 1e-3f);
    // Without a side-chain signal the level settles near 1e-11: make-up gain only.
    std::fill(side.begin(), side.end(), 0.0f);
    d.process(&state, in.data(), out.data(), 4, 2, 2);
    EXPECT_NEAR(out[7], 0.5f, 1e-5f);
    EXPECT_NEAR(duck->level, 1e-11f, 1e-12f);
    float readout[2] = {};
    reinterpret_cast<int (*)(AudioEffectState*, const char*, float*, int)>(d.getFloatBuffer)(&state, "", readout, 2);
    EXPECT_NEAR(readout[0], -110.0f, 0.1f);
    EXPECT_NEAR(readout[1], 0.0f, 1e-4f);
    d.release(&state);
}

// ---- mixers on the kit ------------------------------------------------------------------

class AudioMixerTest : public AudioSourceTest
{
protected:
    BuiltMixer MakeMixer(const StreamConstant& stream, const char* name = "Mixer", bool enableSuspend = false)
    {
        return audiomixertestsupport::MakeMixer(stream, m_Objects, name, enableSuspend);
    }

    // A 2D source of a constant level playing into the group.
    AudioSource* PlayInto(AudioMixerGroup* group, int16_t level = 16384, bool loop = true)
    {
        AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), MakeClip(level, 48000));
        Keyframe key(0.0f, 0.0f);
        source->m_PanLevelCustomCurve.Assign(&key, &key + 1);
        source->SetLoop(loop);
        source->SetOutputMixerGroupID(group != nullptr ? group->GetInstanceID() : 0);
        source->Play(0.0);
        Frame();
        return source;
    }

    float Level(unsigned int frames = 4800)
    {
        return ChannelRMS(Mix(frames), 0);
    }

    void SetUp() override
    {
        AudioSourceTest::SetUp();
        AddListener(MakeGO("ears", Vector3f(0, 0, 0)));
    }
};

TEST_F(AudioMixerTest, ExposedMusicVolumeAtMinus80SilencesMusicAndLeavesSfx)
{
    BuiltMixer b = MakeMixer(StandardStream());
    AudioSource* music = PlayInto(b.groups[1]);
    Mix(2048);
    const float full = Level();
    EXPECT_GT(full, 0.2f);
    EXPECT_TRUE(b.mixer->SetFloat("MusicVolume", -80.0f));
    EXPECT_TRUE(b.mixer->Update(0.0f));
    Mix(2048); // the level unit's ramp
    EXPECT_LT(Level(), 1e-4f);
    float value = 0.0f;
    EXPECT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_FLOAT_EQ(value, -80.0f);
    AudioSource* sfx = PlayInto(b.groups[2]);
    Mix(2048);
    EXPECT_NEAR(Level(), full, 0.02f);
    sfx->Stop(true);
    music->Stop(true);
}

TEST_F(AudioMixerTest, LinearTransitionReachesHalfTheDecibelsHalfway)
{
    BuiltMixer b = MakeMixer(StandardStream());
    AudioSource* music = PlayInto(b.groups[1]);
    Mix(2048);
    const float full = Level();
    int32_t quiet = b.snapshots[1]->GetInstanceID();
    float weight = 1.0f;
    b.mixer->TransitionToSnapshots(&quiet, &weight, 1, 1.0f);
    b.mixer->Update(0.5f);
    float value = 0.0f;
    ASSERT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_NEAR(value, -10.0f, 1e-4f);
    Mix(2048);
    EXPECT_NEAR(Level() / full, std::pow(10.0f, -10.0f / 20.0f), 0.01f);
    b.mixer->Update(0.5f);
    ASSERT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_NEAR(value, -20.0f, 1e-4f);
    Mix(2048);
    EXPECT_NEAR(Level() / full, 0.1f, 0.005f);
    music->Stop(true);
}

TEST_F(AudioMixerTest, SoloedSfxSilencesSourcesRoutedIntoMaster)
{
    StreamConstant stream = StandardStream();
    stream.groups[2].record.solo = true;
    BuiltMixer b = MakeMixer(stream);
    AudioSource* master = PlayInto(b.groups[0]);
    Mix(2048);
    EXPECT_LT(Level(), 1e-5f);
    AudioSource* sfx = PlayInto(b.groups[2]);
    Mix(2048);
    EXPECT_GT(Level(), 0.2f);
    master->Stop(true);
    sfx->Stop(true);
}

TEST_F(AudioMixerTest, DuckLowersSfxWhileMusicPlaysAndRecoversWithItsRelease)
{
    StreamConstant stream = StandardStream();
    for (audiomixer::StreamSnapshot& s : stream.snapshots)
    {
        s.values[kSendLevel] = 0.0f;
        s.values[kDuckFirst] = -30.0f;   // threshold
        s.values[kMusicVolume] = -80.0f; // music is only the key
    }
    BuiltMixer b = MakeMixer(stream);
    AudioSource* sfx = PlayInto(b.groups[2]);
    Mix(4096);
    const float alone = Level();
    EXPECT_GT(alone, 0.2f);
    AudioSource* music = PlayInto(b.groups[1]);
    Mix(9600); // attack 0.1 s
    const float ducked = Level();
    EXPECT_LT(ducked, 0.5f * alone);
    EXPECT_GT(ducked, 0.05f * alone);
    music->Stop(true);
    Frame();
    Mix(2400);
    EXPECT_LT(Level(2400), 0.9f * alone); // still held by the release
    Mix(48000);
    EXPECT_NEAR(Level(), alone, 0.02f * alone);
    sfx->Stop(true);
}

TEST_F(AudioMixerTest, IdleMixerSuspendsAndWakesWhenASourceStarts)
{
    BuiltMixer b = MakeMixer(StandardStream(), "Idle", true);
    ASSERT_TRUE(b.mixer->EnsureInitialized());
    EXPECT_TRUE(IsMixerSuspended(*b.mixer->GetRuntime()));
    // Woken with nothing playing: the counter stays at -1 and nothing suspends it again yet.
    b.mixer->WakeOutputChain();
    EXPECT_FALSE(IsMixerSuspended(*b.mixer->GetRuntime()));
    b.mixer->Update(0.0f);
    EXPECT_FALSE(IsMixerSuspended(*b.mixer->GetRuntime()));
    EXPECT_EQ(b.mixer->GetRuntime()->levelStates[0].holdCounter, -1);
    AudioSource* music = PlayInto(b.groups[1]);
    b.mixer->Update(0.0f);
    EXPECT_FALSE(IsMixerSuspended(*b.mixer->GetRuntime()));
    EXPECT_GT(b.mixer->GetRuntime()->levelStates[0].holdCounter, 0);
    Mix(1024);
    EXPECT_GT(Level(), 0.2f);
    music->Stop(true);
    b.mixer->Update(0.0f);
    EXPECT_FALSE(IsMixerSuspended(*b.mixer->GetRuntime())); // held for a second
    Mix(48000 * 2);
    b.mixer->Update(0.0f);
    EXPECT_TRUE(IsMixerSuspended(*b.mixer->GetRuntime()));
    // A source starting in any group wakes it and it plays.
    AudioSource* sfx = PlayInto(b.groups[2]);
    EXPECT_FALSE(IsMixerSuspended(*b.mixer->GetRuntime()));
    Mix(1024);
    EXPECT_GT(Level(), 0.2f);
    sfx->Stop(true);
}

TEST_F(AudioMixerTest, BuildPushesEverySlotOnce)
{
    StreamConstant stream = StandardStream();
    stream.snapshots[0].values[kSfxPitch] = 1.5f;
    BuiltMixer b = MakeMixer(stream);
    ASSERT_TRUE(b.mixer->EnsureInitialized());
    AudioMixerMemory* m = b.mixer->GetRuntime();
    float pitch = 0.0f;
    m->groupChannelGroups[2]->getPitch(&pitch);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    EXPECT_FLOAT_EQ(m->levelStates[1].targetGain, 1.0f);
    for (uint32_t i = 0; i < m->parameterCount; ++i)
        EXPECT_EQ(m->appliedValues[i], m->currentValues[i]);
    // The send at -80 dB is bypassed; raising its level un-bypasses it at that update.
    bool bypass = false;
    m->effects[0].unit->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    int32_t quiet = b.snapshots[1]->GetInstanceID();
    float weight = 1.0f;
    b.mixer->TransitionToSnapshots(&quiet, &weight, 1, 0.0f);
    b.mixer->Update(0.0f);
    m->effects[0].unit->getBypass(&bypass);
    EXPECT_TRUE(bypass); // both snapshots keep the send at -80 dB
    const_cast<float*>(b.mixer->GetConstant()->snapshots[1].values.Get())[kSendLevel] = -6.0f;
    TransitionToSnapshot(*m, 0, 0.0f);
    b.mixer->Update(0.0f);
    TransitionToSnapshot(*m, 1, 0.0f);
    b.mixer->Update(0.0f);
    m->effects[0].unit->getBypass(&bypass);
    EXPECT_FALSE(bypass);
}

TEST_F(AudioMixerTest, TransitionEdgeCases)
{
    StreamConstant stream = StandardStream();
    audiomixer::StreamSnapshot& quiet = stream.snapshots[1];
    quiet.transitionTypes.push_back(5); // music volume jumps at the end
    quiet.transitionIndices.push_back(kMusicVolume);
    BuiltMixer b = MakeMixer(stream);
    ASSERT_TRUE(b.mixer->EnsureInitialized());
    AudioMixerMemory* m = b.mixer->GetRuntime();
    TransitionToSnapshot(*m, 1, 1.0f);
    b.mixer->Update(0.5f);
    EXPECT_FLOAT_EQ(m->currentValues[kMusicVolume], 0.0f);
    b.mixer->Update(0.5f);
    EXPECT_FLOAT_EQ(m->currentValues[kMusicVolume], -20.0f);
    // Duration 0 reaches the target at the next update, type 5 included.
    TransitionToSnapshot(*m, 0, 0.0f);
    b.mixer->Update(0.0f);
    EXPECT_FLOAT_EQ(m->currentValues[kMusicVolume], 0.0f);
    // Repeating the current target only changes the duration.
    TransitionToSnapshot(*m, 0, 3.0f);
    EXPECT_FLOAT_EQ(m->progress, 1.0f);
    EXPECT_FLOAT_EQ(m->duration, 3.0f);
    // All weights zero: every slot moves to 0.
    b.mixer->TransitionToSnapshots(nullptr, nullptr, 0, 0.0f);
    b.mixer->Update(0.0f);
    for (uint32_t i = 0; i < m->parameterCount; ++i)
        EXPECT_FLOAT_EQ(m->currentValues[i], 0.0f) << i;
    // Weighted blend of both snapshots, negative weights counting as 0.
    int32_t ids[3] = {b.snapshots[0]->GetInstanceID(), b.snapshots[1]->GetInstanceID(), b.snapshots[1]->GetInstanceID()};
    float weights[3] = {3.0f, 1.0f, -5.0f};
    b.mixer->TransitionToSnapshots(ids, weights, 3, 0.0f);
    b.mixer->Update(0.0f);
    EXPECT_FLOAT_EQ(m->currentValues[kMusicVolume], -5.0f);
}

TEST_F(AudioMixerTest, ExposedOverridesSetGetClear)
{
    BuiltMixer b = MakeMixer(StandardStream());
    float value = 1.0f;
    EXPECT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_FLOAT_EQ(value, 0.0f); // the snapshot's value before any override
    EXPECT_TRUE(b.mixer->SetFloat("MusicVolume", -12.0f));
    EXPECT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_FLOAT_EQ(value, -12.0f);
    b.mixer->Update(0.0f);
    EXPECT_TRUE(b.mixer->ClearFloat("MusicVolume"));
    EXPECT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_FLOAT_EQ(value, -12.0f); // the last update still holds the cleared override
    b.mixer->Update(0.0f);
    EXPECT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_FLOAT_EQ(value, 0.0f);
    audiotestsupport::LoggedMessages().clear();
    value = 7.0f;
    EXPECT_FALSE(b.mixer->GetFloat("Nope", &value));
    EXPECT_FLOAT_EQ(value, 7.0f);
    EXPECT_FALSE(b.mixer->SetFloat("Nope", 1.0f));
    EXPECT_FALSE(b.mixer->ClearFloat("Nope"));
    EXPECT_TRUE(WasLogged("Exposed name does not exist: Nope"));
    EXPECT_FALSE(b.mixer->GetFloat("MusicVolume", nullptr));
    b.mixer->SetFloat("MusicVolume", -3.0f);
    b.mixer->ResetToStartSnapshot();
    b.mixer->Update(0.0f);
    EXPECT_TRUE(b.mixer->GetFloat("MusicVolume", &value));
    EXPECT_FLOAT_EQ(value, 0.0f);
}

TEST_F(AudioMixerTest, OutputRoutingCircularityAndInvalidTargets)
{
    BuiltMixer a = MakeMixer(StandardStream(), "A");
    BuiltMixer c = MakeMixer(StandardStream(), "C");
    audiotestsupport::LoggedMessages().clear();
    a.mixer->SetOutputAudioMixerGroup(a.groups[1]->GetInstanceID());
    EXPECT_TRUE(WasLogged("Cannot set Output Mixer for AudioMixer: A, creates curcular routing."));
    EXPECT_EQ(a.mixer->GetOutputAudioMixerGroup(), 0);
    c.mixer->SetOutputAudioMixerGroup(a.groups[2]->GetInstanceID());
    ASSERT_TRUE(c.mixer->EnsureInitialized());
    FMOD::ChannelGroup* parent = nullptr;
    c.mixer->GetRuntime()->groupChannelGroups[0]->getParentGroup(&parent);
    EXPECT_EQ(parent, a.mixer->GetRuntime()->groupChannelGroups[2]);
    audiotestsupport::LoggedMessages().clear();
    a.mixer->SetOutputAudioMixerGroup(c.groups[0]->GetInstanceID());
    EXPECT_TRUE(WasLogged("Cannot set Output Mixer for AudioMixer: A, creates curcular routing."));
    // C plays through A: a source in C is heard.
    AudioSource* s = PlayInto(c.groups[1]);
    Mix(2048);
    EXPECT_GT(Level(), 0.2f);
    s->Stop(true);

    // A group whose mixer has no such id: the error, and the device's effects group.
    AudioMixerGroup* stray = static_cast<AudioMixerGroup*>(Object::Produce(TypeOf<AudioMixerGroup>(), 0, kMemAudio, 0));
    stray->m_AudioMixer = a.mixer;
    stray->m_GroupID = GUID(7, 7, 7, 7);
    m_Objects.push_back(stray->GetInstanceID());
    audiotestsupport::LoggedMessages().clear();
    c.mixer->SetOutputAudioMixerGroup(stray->GetInstanceID());
    EXPECT_TRUE(WasLogged("Invalid AudioMixerGroup output for mixer: C, routing directly to device output."));
    c.mixer->GetRuntime()->groupChannelGroups[0]->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_FX_UseVolume());
    // One that does not resolve at all: the same group, no message.
    audiotestsupport::LoggedMessages().clear();
    c.mixer->SetOutputAudioMixerGroup(999999);
    EXPECT_TRUE(audiotestsupport::LoggedMessages().empty());
    c.mixer->GetRuntime()->groupChannelGroups[0]->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_FX_UseVolume());
}

TEST_F(AudioMixerTest, DestroyingTheOutputMixerLeavesTheOtherBuildable)
{
    BuiltMixer a = MakeMixer(StandardStream(), "A");
    BuiltMixer c = MakeMixer(StandardStream(), "C");
    c.mixer->SetOutputAudioMixerGroup(a.groups[1]->GetInstanceID());
    ASSERT_TRUE(c.mixer->EnsureInitialized());
    a.mixer->CleanupBeforeDestroy();
    EXPECT_EQ(a.mixer->GetConstant(), nullptr);
    EXPECT_EQ(c.mixer->GetRuntime(), nullptr);
    ASSERT_NE(c.mixer->GetConstant(), nullptr); // kept: the mixer rebuilds
    DeleteObject(a.mixer);
    audiotestsupport::LoggedMessages().clear();
    EXPECT_TRUE(c.mixer->Update(0.0f));
    EXPECT_FALSE(WasLogged("Mixer is not initialized"));
    FMOD::ChannelGroup* parent = nullptr;
    c.mixer->GetRuntime()->groupChannelGroups[0]->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_FX_UseVolume());
    AudioSource* s = PlayInto(c.groups[2]);
    Mix(2048);
    EXPECT_GT(Level(), 0.2f);
    s->Stop(true);
}

TEST_F(AudioMixerTest, InvalidConstantIsRefusedAndTheMixerIsNotInitialized)
{
    StreamConstant stream = StandardStream();
    stream.effects[0].sendTargetEffectIndex = 40;
    audiotestsupport::LoggedMessages().clear();
    BuiltMixer b = MakeMixer(stream, "Broken");
    EXPECT_EQ(b.mixer->GetConstant(), nullptr);
    EXPECT_TRUE(WasLogged("The mixer data of AudioMixer Broken is invalid (a send target is out of range) and is not used."));
    EXPECT_FALSE(b.mixer->SetFloat("MusicVolume", 0.0f));
    EXPECT_TRUE(WasLogged("Mixer is not initialized"));
    EXPECT_FALSE(b.mixer->Update(0.0f));
    // A source routed into one of its groups plays through the manager's groups instead.
    AudioSource* s = PlayInto(b.groups[1]);
    Mix(2048);
    EXPECT_GT(Level(), 0.2f);
    s->Stop(true);
}

TEST_F(AudioMixerTest, FindMatchingGroupsAndSnapshots)
{
    StreamConstant stream = StandardStream();
    // A fourth group below Music.
    audiomixer::StreamGroup g;
    g.record.parentConstantIndex = 1;
    stream.groups.push_back(g);
    stream.groupGUIDs.push_back(GUID(0x103u, 1, 2, 3));
    AppendName(stream.groupNameBuffer, "Drums");
    BuiltMixer b = MakeMixer(stream);
    const struct
    {
        const char* sub;
        std::vector<int> expected; // group indices in pre-order of the objects
    } cases[] = {{"", {0, 1, 3, 2}}, {"/Master", {0, 1, 3, 2}}, {"Music", {1, 3}}, {"/Drums", {3}},
                 {"sfx", {}},        {"Master/SFX", {2}}};
    for (const auto& c : cases)
    {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        b.mixer->FindMatchingGroups(c.sub, ids);
        ASSERT_EQ(ids.size(), c.expected.size()) << c.sub;
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], b.groups[size_t(c.expected[i])]->GetInstanceID()) << c.sub;
    }
    EXPECT_EQ(b.mixer->FindSnapshot("Quiet"), b.snapshots[1]->GetInstanceID());
    EXPECT_EQ(b.mixer->FindSnapshot("quiet"), 0);
    // A snapshot object the constant does not know ends a weighted transition before it starts.
    b.snapshots[1]->SetName("Renamed");
    int32_t id = b.snapshots[1]->GetInstanceID();
    float w = 1.0f;
    audiotestsupport::LoggedMessages().clear();
    b.mixer->TransitionToSnapshots(&id, &w, 1, 0.0f);
    EXPECT_TRUE(WasLogged("Snapshot name does not exist: Renamed"));
    EXPECT_FALSE(b.mixer->GetRuntime()->weighted);
}

// A high-pass (kit type 5) on SFX with its own wet slot: a constant signal is all removed by the
// effect, so what is heard is the dry path alone, (1 - wet) of the input.
TEST_F(AudioMixerTest, WetLevelSplitsBetweenTheEffectAndTheDryPath)
{
    StreamConstant stream = StandardStream();
    audiomixer::StreamEffect highPass;
    highPass.type = 5;
    highPass.groupConstantIndex = 2;
    highPass.wetMixLevelIndex = kSlotCount; // a new slot
    highPass.parameterIndices.push_back(kSlotCount + 1); // cutoff
    stream.effects.push_back(highPass);
    stream.effectGUIDs.push_back(GUID(0x202u, 0, 0, 0));
    for (audiomixer::StreamSnapshot& s : stream.snapshots)
    {
        s.values.push_back(0.0f);    // wet 0 dB
        s.values.push_back(5000.0f); // cutoff
    }
    stream.snapshots[1].values[kSlotCount] = -80.0f;
    BuiltMixer b = MakeMixer(stream);
    ASSERT_TRUE(b.mixer->EnsureInitialized());
    AudioMixerMemory* m = b.mixer->GetRuntime();
    ASSERT_NE(m->effects[2].unit, nullptr);
    ASSERT_NE(m->effects[2].wetConnection, nullptr);
    ASSERT_NE(m->effects[2].dryConnection, nullptr);
    // A quarter-second clip, not looped: a sub-mix pulled twice per block would end it early.
    AudioSource* source = AddSource(MakeGO("speaker", Vector3f(0, 0, 0)), MakeClip(16384, 12000));
    Keyframe key(0.0f, 0.0f);
    source->m_PanLevelCustomCurve.Assign(&key, &key + 1);
    source->SetOutputMixerGroupID(b.groups[2]->GetInstanceID());
    source->Play(0.0);
    Frame();
    Mix(2048);
    EXPECT_LT(Level(2048), 0.02f); // all wet: the high-pass removes the constant
    int32_t quiet = b.snapshots[1]->GetInstanceID();
    float weight = 1.0f;
    b.mixer->TransitionToSnapshots(&quiet, &weight, 1, 0.0f);
    b.mixer->Update(0.0f);
    bool bypass = false;
    m->effects[2].unit->getBypass(&bypass);
    EXPECT_TRUE(bypass); // at -80 dB a kit effect is bypassed
    Mix(1024);
    EXPECT_GT(Level(2048), 0.2f); // all dry
    // Frames 6144 of 12000 heard so far; the clip ends at its own length, not half of it.
    std::vector<float> rest = Mix(9600);
    EXPECT_GT(ChannelRMS(std::vector<float>(rest.begin(), rest.begin() + 2 * 4000), 0), 0.2f);
    EXPECT_LT(ChannelRMS(std::vector<float>(rest.begin() + 2 * 6400, rest.end()), 0), 1e-4f);
}

TEST_F(AudioMixerTest, StoredMixerRoundTripsAndAnEmptyOneIsWrittenWithTheError)
{
    BuiltMixer b = MakeMixer(StandardStream(), "Stored");
    auto write = [](AudioMixer& mixer) {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        MemoryCacheWriter cache(bytes);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cache);
        mixer.Transfer(transfer);
        transfer.GetCachedWriter().CompleteWriting();
        return bytes;
    };
    dynamic_array<uint8_t> stored = write(*b.mixer);
    AudioMixer* copy = static_cast<AudioMixer*>(Object::Produce(TypeOf<AudioMixer>(), 0, kMemAudio, 0));
    m_Objects.push_back(copy->GetInstanceID());
    {
        MemoryCacheReader cache(stored);
        BinaryReadTransfer read;
        read.GetCachedReader().InitRead(cache, 0, stored.size());
        copy->Transfer(read);
        read.GetCachedReader().End();
    }
    ASSERT_NE(copy->GetConstant(), nullptr);
    EXPECT_EQ(copy->m_Snapshots.size(), 2u);
    EXPECT_EQ(copy->m_MasterGroup.GetInstanceID(), b.groups[0]->GetInstanceID());
    dynamic_array<uint8_t> again = write(*copy);
    ASSERT_EQ(again.size(), stored.size());
    EXPECT_EQ(std::memcmp(again.data(), stored.data(), stored.size()), 0);

    AudioMixer* empty = static_cast<AudioMixer*>(Object::Produce(TypeOf<AudioMixer>(), 0, kMemAudio, 0));
    m_Objects.push_back(empty->GetInstanceID());
    empty->SetName("Fresh");
    audiotestsupport::LoggedMessages().clear();
    dynamic_array<uint8_t> blank = write(*empty);
    EXPECT_TRUE(WasLogged("Unable to generate valid runtime data for serialization of AudioMixer: Fresh."));
    ASSERT_NE(empty->GetConstant(), nullptr);
    EXPECT_EQ(empty->GetConstant()->groupCount, 0u);
    EXPECT_FALSE(empty->EnsureInitialized());
}

TEST_F(AudioMixerTest, MutedGroupSilencesOnlyWhatIsRoutedIntoIt)
{
    StreamConstant stream = StandardStream();
    stream.groups[1].record.mute = true;
    BuiltMixer b = MakeMixer(stream);
    ASSERT_TRUE(b.mixer->EnsureInitialized());
    EXPECT_EQ(b.mixer->GetGroupChannelGroup(b.groups[1]->m_GroupID), b.mixer->GetRuntime()->muteGroup);
    EXPECT_EQ(b.mixer->GetGroupChannelGroup(b.groups[2]->m_GroupID), b.mixer->GetRuntime()->groupChannelGroups[2]);
    EXPECT_EQ(b.mixer->GetGroupChannelGroup(GUID(1, 1, 1, 1)), nullptr);
    AudioSource* music = PlayInto(b.groups[1]);
    Mix(2048);
    EXPECT_LT(Level(), 1e-5f);
    AudioSource* sfx = PlayInto(b.groups[2]);
    Mix(2048);
    EXPECT_GT(Level(), 0.2f);
    music->Stop(true);
    sfx->Stop(true);
}

TEST_F(AudioMixerTest, UnchangedSlotsAreNotPushedAgain)
{
    BuiltMixer b = MakeMixer(StandardStream());
    ASSERT_TRUE(b.mixer->EnsureInitialized());
    FMOD::ChannelGroup* sfx = b.mixer->GetRuntime()->groupChannelGroups[2];
    sfx->setPitch(2.0f);
    b.mixer->Update(0.1f);
    float pitch = 0.0f;
    sfx->getPitch(&pitch);
    EXPECT_FLOAT_EQ(pitch, 2.0f); // the slot did not change, so nothing was pushed
    b.mixer->SetFloat("MusicVolume", -3.0f);
    b.mixer->Update(0.1f);
    sfx->getPitch(&pitch);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
    EXPECT_NEAR(b.mixer->GetRuntime()->levelStates[1].targetGain, AudioMixerDecibelsToGain(-3.0f), 1e-6f);
}

namespace
{
int HalvingProcess(AudioEffectState*, float* in, float* out, unsigned int length, int inChannels, int)
{
    for (size_t i = 0; i < size_t(length) * size_t(inChannels); ++i)
        out[i] = 0.5f * in[i];
    return 0;
}
AudioEffectDefinition* HalvingDefinition()
{
    static AudioEffectDefinition definition = [] {
        AudioEffectDefinition d;
        std::memset(&d, 0, sizeof(d));
        d.structSize = sizeof(d);
        d.paramStructSize = sizeof(AudioEffectParameterDefinition);
        d.apiVersion = kAudioEffectHostAPIVersion;
        d.flags = kAudioEffectSideChainTarget;
        std::strcpy(d.name, "Test Halving");
        d.process = &HalvingProcess;
        return d;
    }();
    return &definition;
}
int HalvingLibrary(AudioEffectDefinition*** definitions)
{
    static AudioEffectDefinition* list[1] = {HalvingDefinition()};
    *definitions = list;
    return 1;
}
} // namespace

TEST_F(AudioMixerTest, PluginEffectsByNameAndTheMissingOnesMessage)
{
    RegisterAudioPluginLibrary(&HalvingLibrary);
    StreamConstant stream = StandardStream();
    AppendName(stream.pluginEffectNameBuffer, "Test Halving");
    AppendName(stream.pluginEffectNameBuffer, "Not Installed");
    for (int32_t type : {1000, 1001})
    {
        audiomixer::StreamEffect plugin;
        plugin.type = type;
        plugin.groupConstantIndex = 2;
        stream.effects.push_back(plugin);
        stream.effectGUIDs.push_back(GUID(0x300u + uint32_t(type), 0, 0, 0));
    }
    stream.numSideChainBuffers = 2; // the duck's and the plug-in's
    audiotestsupport::LoggedMessages().clear();
    BuiltMixer b = MakeMixer(stream);
    ASSERT_TRUE(b.mixer->EnsureInitialized());
    AudioMixerMemory* m = b.mixer->GetRuntime();
    EXPECT_NE(m->effects[2].unit, nullptr);
    EXPECT_NE(m->effects[2].sideChainBuffer, nullptr);
    EXPECT_NE(m->effects[2].sideChainBuffer, m->effects[1].sideChainBuffer);
    EXPECT_EQ(m->effects[3].unit, nullptr);
    EXPECT_TRUE(WasLogged("Audio effect Not Installed could not be found. Check that the project contains the correct "
                          "native audio plugin libraries and that the importer settings are set up correctly."));
    AudioSource* sfx = PlayInto(b.groups[2]);
    Mix(2048);
    const float halved = Level();
    AudioSource* music = PlayInto(b.groups[1]);
    Mix(2048);
    EXPECT_NEAR(Level() / halved, 3.0f, 0.1f); // music at full level beside the halved SFX
    music->Stop(true);
    sfx->Stop(true);
    ClearAudioPluginLibraries();
}

TEST_F(AudioMixerTest, EffectTypesTheKitHasNoneOfFailWithTheirMessages)
{
    for (int32_t type : {0, 44, 999})
    {
        SCOPED_TRACE(type);
        StreamConstant stream = StandardStream();
        audiomixer::StreamEffect effect;
        effect.type = type;
        effect.groupConstantIndex = 1;
        stream.effects.push_back(effect);
        stream.effectGUIDs.push_back(GUID(0x400u, 0, 0, 0));
        audiotestsupport::LoggedMessages().clear();
        BuiltMixer b = MakeMixer(stream);
        ASSERT_TRUE(b.mixer->EnsureInitialized());
        EXPECT_EQ(b.mixer->GetRuntime()->effects[2].unit, nullptr);
        EXPECT_NE(b.mixer->GetRuntime()->effects[1].unit, nullptr); // the build went on
        EXPECT_TRUE(WasLogged("Could not initialise internal audio effect"));
        EXPECT_TRUE(WasLogged("AudioMixer: Instantiation of DSP effect of type " + std::to_string(type) +
                              " failed. The target platform does not seem to support it.\n"));
    }
}

TEST_F(AudioMixerTest, InstantiatedCopiesTakeFreshIds)
{
    AudioMixerGroup* g = static_cast<AudioMixerGroup*>(Object::Produce(TypeOf<AudioMixerGroup>(), 0, kMemAudio, 0));
    m_Objects.push_back(g->GetInstanceID());
    g->m_GroupID = GUID(1, 2, 3, 4);
    g->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(g->m_GroupID, GUID(1, 2, 3, 4));
    g->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    GUID first = g->m_GroupID;
    EXPECT_NE(first, GUID(1, 2, 3, 4));
    EXPECT_EQ((reinterpret_cast<const uint8_t*>(first.data)[6] >> 4), 4); // version 4
    AudioMixerSnapshot* s =
        static_cast<AudioMixerSnapshot*>(Object::Produce(TypeOf<AudioMixerSnapshot>(), 0, kMemAudio, 0));
    m_Objects.push_back(s->GetInstanceID());
    s->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_NE(s->m_SnapshotID, GUID());
    EXPECT_NE(s->m_SnapshotID, first);
}
} // namespace audiomixertests
