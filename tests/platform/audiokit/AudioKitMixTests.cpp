// Real mixed samples through the non-real-time output: levels, the DSP clock, exact-frame
// delays, the group tree and custom DSP units.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include "platform/audiokit/fmod.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"

namespace audiokitmixtests
{
using namespace audiokittest;

float Peak(const std::vector<float>& samples, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < samples.size(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Index of the first frame whose left sample is not zero, or -1.
long FirstNonZeroFrame(const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); i += 2)
        if (samples[i] != 0.0f)
            return long(i / 2);
    return -1;
}

class AudioKitMix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->getMasterChannelGroup(&master), FMOD_OK);
    }
    void TearDown() override
    {
        if (system != nullptr)
            system->release();
    }
    FMOD::Sound* Constant(float value, int frames, FMOD_MODE mode = FMOD_LOOP_OFF)
    {
        std::vector<float> samples(size_t(frames), value);
        return SoundFromBytes(system, MakeWav(samples, 1, 48000, true), mode);
    }
    FMOD::System* system = nullptr;
    FMOD::ChannelGroup* master = nullptr;
};

TEST_F(AudioKitMix, SineAtGroupVolumeHalfPeaksNearHalf)
{
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(system->createChannelGroup("FX_UseVol", &group), FMOD_OK);
    ASSERT_EQ(group->setVolume(0.5f), FMOD_OK);
    FMOD::Sound* sound = SoundFromBytes(system, MakeWav(Sine(48000, 48000, 440.0f, 1.0f), 1, 48000, true), FMOD_LOOP_NORMAL);
    ASSERT_NE(sound, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    ASSERT_EQ(channel->setChannelGroup(group), FMOD_OK);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    std::vector<float> out = Render(system, 4800);
    EXPECT_NEAR(Peak(out), 0.5f, 0.01f);
    // Both speakers carry the mono voice at the same level.
    EXPECT_FLOAT_EQ(out[2 * 100], out[2 * 100 + 1]);
    // Muting the group silences it; unmuting brings the level back.
    group->setMute(true);
    Render(system, 256);
    EXPECT_LT(Peak(Render(system, 1024)), 1e-6f);
    group->setMute(false);
    Render(system, 256);
    EXPECT_NEAR(Peak(Render(system, 1024)), 0.5f, 0.01f);
}

TEST_F(AudioKitMix, GroupVolumesMultiplyDownTheTree)
{
    FMOD::ChannelGroup* outer = nullptr;
    FMOD::ChannelGroup* inner = nullptr;
    system->createChannelGroup("outer", &outer);
    system->createChannelGroup("inner", &inner);
    ASSERT_EQ(outer->addGroup(inner), FMOD_OK);
    outer->setVolume(0.5f);
    inner->setVolume(0.5f);
    FMOD::ChannelGroup* parent = nullptr;
    inner->getParentGroup(&parent);
    EXPECT_EQ(parent, outer);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, Constant(0.8f, 48000), true, &channel);
    channel->setChannelGroup(inner);
    channel->setVolume(0.5f);
    channel->setPaused(false);
    std::vector<float> out = Render(system, 512);
    EXPECT_NEAR(out[2 * 300], 0.1f, 1e-4f);
    master->setVolume(0.5f);
    out = Render(system, 512);
    EXPECT_NEAR(out[2 * 400], 0.05f, 1e-4f);
}

TEST_F(AudioKitMix, DSPClockCountsFramesRendered)
{
    unsigned int hi = 1, lo = 1;
    system->getDSPClock(&hi, &lo);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0u);
    const unsigned int blocks[] = {1, 512, 1023, 4800, 7};
    unsigned int total = 0;
    for (unsigned int frames : blocks)
    {
        Render(system, frames);
        total += frames;
        system->getDSPClock(&hi, &lo);
        EXPECT_EQ(lo, total);
    }
}

TEST_F(AudioKitMix, StartDelayBeginsAtItsExactFrame)
{
    Render(system, 1000); // the clock is now 1000
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 48000), true, &channel), FMOD_OK);
    const unsigned int startTick = 1000 + 777;
    ASSERT_EQ(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, 0, startTick), FMOD_OK);
    channel->setPaused(false);
    std::vector<float> out = Render(system, 2048);
    EXPECT_EQ(FirstNonZeroFrame(out), 777);
    EXPECT_NEAR(out[2 * 777], 0.5f, 1e-5f);
    unsigned int hi = 0, lo = 0;
    channel->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    EXPECT_EQ(lo, startTick);
}

TEST_F(AudioKitMix, EndAndPauseDelaysCutAtTheirFrames)
{
    FMOD::Channel* ending = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, Constant(0.25f, 48000), false, &ending);
    ending->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, 0, 300);
    FMOD::Channel* pausing = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 48000), false, &pausing);
    pausing->setDelay(FMOD_DELAYTYPE_DSPCLOCK_PAUSE, 0, 700);
    std::vector<float> out = Render(system, 1024);
    EXPECT_NEAR(out[2 * 299], 0.75f, 1e-5f);
    EXPECT_NEAR(out[2 * 300], 0.5f, 1e-5f);
    EXPECT_NEAR(out[2 * 699], 0.5f, 1e-5f);
    EXPECT_EQ(out[2 * 700], 0.0f);
    bool paused = false;
    pausing->getPaused(&paused);
    EXPECT_TRUE(paused);
    // The ended channel is released at the next update: its handle is stale.
    system->update();
    float volume = 0.0f;
    EXPECT_EQ(ending->getVolume(&volume), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(pausing->getVolume(&volume), FMOD_OK);
}

namespace
{
FMOD_RESULT NegateRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inchannels, int)
{
    void* userData = nullptr;
    reinterpret_cast<FMOD::DSP*>(state->instance)->getUserData(&userData);
    ++*static_cast<int*>(userData);
    for (unsigned int i = 0; i < length * unsigned(inchannels); ++i)
        out[i] = -in[i];
    return FMOD_OK;
}
} // namespace

TEST_F(AudioKitMix, CustomDSPOnAGroupNegatesItsSubMix)
{
    std::vector<uint8_t> wav = MakeWav(Sine(48000, 48000, 440.0f, 0.7f), 1, 48000, true);

    // Reference: the same voice without the unit, in a system of its own.
    FMOD::System* reference = CreateManualSystem();
    ASSERT_NE(reference, nullptr);
    FMOD::Channel* refChannel = nullptr;
    reference->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(reference, wav, FMOD_LOOP_NORMAL), false, &refChannel);
    std::vector<float> expected = Render(reference, 3000);
    reference->release();

    int calls = 0;
    FMOD_DSP_DESCRIPTION description = {};
    std::strcpy(description.name, "Negate");
    description.read = NegateRead;
    description.userdata = &calls;
    FMOD::DSP* dsp = nullptr;
    ASSERT_EQ(system->createDSP(&description, &dsp), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup("filtered", &group);
    ASSERT_EQ(group->addDSP(dsp, nullptr), FMOD_OK);
    FMOD::DSP* head = nullptr;
    group->getDSPHead(&head);
    EXPECT_EQ(head, dsp);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(system, wav, FMOD_LOOP_NORMAL), true, &channel);
    channel->setChannelGroup(group);
    channel->setPaused(false);
    std::vector<float> out(3000 * 2);
    system->mixOutput(out.data(), 1000);
    system->mixOutput(out.data() + 2000, 2000);
    EXPECT_GT(calls, 0);
    ASSERT_GT(Peak(expected), 0.6f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], -expected[i], 1e-5f) << "sample " << i;

    // Bypassed, the unit passes the sub-mix unchanged.
    dsp->setBypass(true);
    int before = calls;
    std::vector<float> after = Render(system, 256);
    EXPECT_EQ(calls, before);
    EXPECT_GT(Peak(after), 0.6f);
}

// Groups without units are moved and released without rebuilding the topology: the voices
// under them must still follow the gains and devices of where they end up.
TEST_F(AudioKitMix, VoicesFollowGroupsWithoutUnitsAsTheyMoveAndGo)
{
    FMOD::ChannelGroup* half = nullptr;
    FMOD::ChannelGroup* inner = nullptr;
    FMOD::ChannelGroup* negated = nullptr;
    system->createChannelGroup("half", &half);
    system->createChannelGroup("inner", &inner);
    system->createChannelGroup("negated", &negated);
    half->setVolume(0.5f);
    FMOD_DSP_DESCRIPTION description = {};
    std::strcpy(description.name, "Negate");
    description.read = NegateRead;
    int calls = 0;
    description.userdata = &calls;
    FMOD::DSP* dsp = nullptr;
    ASSERT_EQ(system->createDSP(&description, &dsp), FMOD_OK);
    ASSERT_EQ(negated->addDSP(dsp, nullptr), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, Constant(0.8f, 48000, FMOD_LOOP_NORMAL), true, &channel);
    channel->setChannelGroup(inner);
    channel->setPaused(false);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        float level;
    };
    const Step steps[] = {
        {"under the master", [] {}, 0.8f},
        {"moved under half", [&] { ASSERT_EQ(half->addGroup(inner), FMOD_OK); }, 0.4f},
        {"moved under the negating unit", [&] { ASSERT_EQ(negated->addGroup(inner), FMOD_OK); }, -0.8f},
        {"half moved under the negating unit too", [&] {
             ASSERT_EQ(half->addGroup(inner), FMOD_OK);
             ASSERT_EQ(negated->addGroup(half), FMOD_OK);
         }, -0.4f},
        {"half released: its member goes to the master", [&] {
             ASSERT_EQ(half->release(), FMOD_OK);
         }, 0.8f},
        {"inner released: the voice plays on in the master", [&] {
             ASSERT_EQ(inner->release(), FMOD_OK);
         }, 0.8f},
    };
    for (const Step& step : steps)
    {
        step.change();
        Render(system, 1024);
        std::vector<float> out = Render(system, 512);
        EXPECT_NEAR(out[2 * 200], step.level, 1e-3f) << step.what;
    }
    EXPECT_GT(calls, 0);
}

// The walks over the voices in use stop past the highest slot ever handed out: a voice left in
// a high slot after the lower ones ended is still found by its group's moves, its count and
// its release.
TEST_F(AudioKitMix, AVoiceInAHighSlotFollowsItsGroupAfterTheLowerSlotsEnd)
{
    FMOD::Channel* low[5] = {};
    for (FMOD::Channel*& c : low)
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, Constant(0.1f, 48000), true, &c), FMOD_OK);
    FMOD::ChannelGroup* inner = nullptr;
    FMOD::ChannelGroup* half = nullptr;
    system->createChannelGroup("inner", &inner);
    system->createChannelGroup("half", &half);
    half->setVolume(0.5f);
    FMOD::Channel* high = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, Constant(0.8f, 48000, FMOD_LOOP_NORMAL), true, &high), FMOD_OK);
    ASSERT_EQ(high->setChannelGroup(inner), FMOD_OK);
    for (FMOD::Channel* c : low)
        ASSERT_EQ(c->stop(), FMOD_OK);
    ASSERT_EQ(high->setPaused(false), FMOD_OK);
    int count = 0;
    ASSERT_EQ(inner->getNumChannels(&count), FMOD_OK);
    EXPECT_EQ(count, 1);
    FMOD::Channel* found = nullptr;
    ASSERT_EQ(inner->getChannel(0, &found), FMOD_OK);
    float volume = 0.0f;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getVolume(&volume), FMOD_OK);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        float level;
    };
    const Step steps[] = {
        {"in its own group", [] {}, 0.8f},
        {"its group moved under half", [&] { ASSERT_EQ(half->addGroup(inner), FMOD_OK); }, 0.4f},
        {"its group released: it plays on in the master", [&] { ASSERT_EQ(inner->release(), FMOD_OK); }, 0.8f},
    };
    for (const Step& step : steps)
    {
        step.change();
        Render(system, 1024);
        std::vector<float> out = Render(system, 512);
        EXPECT_NEAR(out[2 * 200], step.level, 1e-3f) << step.what;
    }
}

TEST_F(AudioKitMix, PausedGroupSilencesItsVoicesAndResumes)
{
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup("g", &group);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 48000), true, &channel);
    channel->setChannelGroup(group);
    channel->setPaused(false);
    Render(system, 100);
    unsigned int before = 0;
    channel->getPosition(&before, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(before, 100u);
    group->setPaused(true);
    EXPECT_EQ(Peak(Render(system, 500)), 0.0f);
    unsigned int during = 0;
    channel->getPosition(&during, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(during, 100u);
    group->setPaused(false);
    EXPECT_NEAR(Render(system, 10)[0], 0.5f, 1e-5f);
}

TEST_F(AudioKitMix, FrequencyAndGroupPitchScaleThePlaybackRate)
{
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup("g", &group);
    group->setPitch(2.0f);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 48000), true, &channel);
    channel->setChannelGroup(group);
    channel->setFrequency(36000.0f); // 0.75 of the sound's rate, doubled by the group
    channel->setPaused(false);
    Render(system, 1000);
    unsigned int position = 0;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_NEAR(double(position), 1500.0, 2.0);
}

TEST_F(AudioKitMix, LowPassUnitAttenuatesAboveItsCutoff)
{
    FMOD::DSP* lowpass = nullptr;
    ASSERT_EQ(system->createDSPByType(FMOD_DSP_TYPE_LOWPASS, &lowpass), FMOD_OK);
    lowpass->setParameter(FMOD_DSP_LOWPASS_CUTOFF, 500.0f);
    lowpass->setParameter(FMOD_DSP_LOWPASS_RESONANCE, 0.707f);
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup("g", &group);
    group->addDSP(lowpass, nullptr);
    FMOD::Channel* low = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(system, MakeWav(Sine(48000, 48000, 100.0f, 0.5f), 1, 48000, true), FMOD_LOOP_NORMAL), true, &low);
    low->setChannelGroup(group);
    low->setPaused(false);
    Render(system, 4800);
    EXPECT_NEAR(Peak(Render(system, 4800)), 0.5f, 0.03f);
    low->stop();
    FMOD::Channel* high = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(system, MakeWav(Sine(48000, 48000, 8000.0f, 0.5f), 1, 48000, true), FMOD_LOOP_NORMAL), true, &high);
    high->setChannelGroup(group);
    high->setPaused(false);
    Render(system, 4800);
    EXPECT_LT(Peak(Render(system, 4800)), 0.01f);
    // Host plug-in types are not made by type.
    EXPECT_EQ(system->createDSPByType(FMOD_DSP_TYPE_VSTPLUGIN, &lowpass), FMOD_ERR_UNSUPPORTED);
}

TEST_F(AudioKitMix, WaveDataAndSpectrumOfTheMasterMix)
{
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(system, MakeWav(Sine(48000, 48000, 750.0f, 0.5f), 1, 48000, true), FMOD_LOOP_NORMAL), false, &channel);
    std::vector<float> out = Render(system, 4096);
    std::vector<float> wave(256);
    ASSERT_EQ(master->getWaveData(wave.data(), 256, 0), FMOD_OK);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(wave[i], out[(4096 - 256 + i) * 2]);
    std::vector<float> spectrum(512);
    ASSERT_EQ(master->getSpectrum(spectrum.data(), 512, 0, FMOD_DSP_FFT_WINDOW_HANNING), FMOD_OK);
    // 750 Hz over 1024 frames at 48000 Hz falls in bin 16.
    size_t strongest = size_t(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
    EXPECT_EQ(strongest, 16u);
    EXPECT_EQ(master->getSpectrum(spectrum.data(), 100, 0, FMOD_DSP_FFT_WINDOW_RECT), FMOD_ERR_INVALID_PARAM);
}

TEST_F(AudioKitMix, StoppedAndReleasedHandlesAnswerInvalidHandle)
{
    FMOD::Sound* sound = Constant(0.5f, 100);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    Render(system, 200); // the 100-frame sound ends
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_FALSE(playing);
    FMOD::Channel* second = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, false, &second);
    EXPECT_EQ(second->stop(), FMOD_OK);
    EXPECT_EQ(second->stop(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(second->setVolume(1.0f), FMOD_ERR_INVALID_HANDLE);
}

TEST(AudioKitErrors, TextsCoverEveryResult)
{
    EXPECT_STREQ(FMOD_ErrorString(0), "No errors.");
    EXPECT_STREQ(FMOD_ErrorString(96), "Unknown error.");
    EXPECT_STREQ(FMOD_ErrorString(-1), "Unknown error.");
    const int named[] = {19, 22, 23, 33, 36, 37, 43, 60, 80};
    for (int result : named)
    {
        EXPECT_STRNE(FMOD_ErrorString(result), "Unknown error.") << result;
        EXPECT_GT(std::strlen(FMOD_ErrorString(result)), 5u) << result;
    }
    EXPECT_STREQ(FMOD_ErrorString(23), "File not found.");
    EXPECT_STREQ(FMOD_ErrorString(95), "The music callback is missing.");
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
TEST_F(AudioKitMix, PlayedDSPUnitFeedsItsChannelGroup)
{
    FMOD_DSP_DESCRIPTION description = {};
    std::strcpy(description.name, "Source");
    description.read = [](FMOD_DSP_STATE*, float*, float* out, unsigned int length, int, int channels) -> FMOD_RESULT {
        for (unsigned int i = 0; i < length * unsigned(channels); ++i)
            out[i] = 0.3f;
        return FMOD_OK;
    };
    FMOD::DSP* dsp = nullptr;
    ASSERT_EQ(system->createDSP(&description, &dsp), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup("feed", &group);
    group->setVolume(0.5f);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &channel), FMOD_OK);
    channel->setChannelGroup(group);
    EXPECT_EQ(Peak(Render(system, 256)), 0.0f); // paused
    channel->setPaused(false);
    Render(system, 256);
    std::vector<float> out = Render(system, 512);
    EXPECT_NEAR(out[0], 0.15f, 1e-5f);
    EXPECT_NEAR(out[1023], 0.15f, 1e-5f);
    channel->stop();
    Render(system, 256);
    EXPECT_EQ(Peak(Render(system, 256)), 0.0f);
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
// Chorus and distortion run through EFX on the group's sub-mix, without added latency.
TEST_F(AudioKitMix, ChorusAndDistortionShapeTheSubMix)
{
    std::vector<uint8_t> wav = MakeWav(Sine(48000, 48000, 220.0f, 0.4f), 1, 48000, true);
    struct Case
    {
        FMOD_DSP_TYPE type;
        std::vector<std::pair<int, float>> parameters;
        bool expectUnchanged;
    };
    const Case cases[] = {
        {FMOD_DSP_TYPE_CHORUS,
         {{FMOD_DSP_CHORUS_DRYMIX, 1.0f},
          {FMOD_DSP_CHORUS_WETMIX1, 0.0f},
          {FMOD_DSP_CHORUS_WETMIX2, 0.0f},
          {FMOD_DSP_CHORUS_WETMIX3, 0.0f}},
         true},
        {FMOD_DSP_TYPE_CHORUS, {{FMOD_DSP_CHORUS_DRYMIX, 0.5f}, {FMOD_DSP_CHORUS_WETMIX1, 1.0f}}, false},
        {FMOD_DSP_TYPE_DISTORTION, {{FMOD_DSP_DISTORTION_LEVEL, 0.9f}}, false},
    };
    for (const Case& c : cases)
    {
        FMOD::System* reference = CreateManualSystem();
        FMOD::Channel* refChannel = nullptr;
        reference->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(reference, wav, FMOD_LOOP_NORMAL), false, &refChannel);
        std::vector<float> expected = Render(reference, 4096);
        reference->release();

        FMOD::DSP* unit = nullptr;
        ASSERT_EQ(system->createDSPByType(c.type, &unit), FMOD_OK);
        for (const auto& p : c.parameters)
            ASSERT_EQ(unit->setParameter(p.first, p.second), FMOD_OK);
        FMOD::ChannelGroup* group = nullptr;
        system->createChannelGroup("shaped", &group);
        group->addDSP(unit, nullptr);
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(system, wav, FMOD_LOOP_NORMAL), true, &channel);
        channel->setChannelGroup(group);
        channel->setPaused(false);
        std::vector<float> out = Render(system, 4096);
        double difference = 0.0, energy = 0.0;
        for (size_t i = 2048; i < out.size(); ++i)
        {
            difference += std::fabs(out[i] - expected[i]);
            energy += std::fabs(out[i]);
        }
        EXPECT_GT(energy, 100.0) << c.type;
        if (c.expectUnchanged)
            EXPECT_LT(difference / energy, 0.01) << c.type;
        else
            EXPECT_GT(difference / energy, 0.05) << c.type;
        channel->stop();
        group->release();
        unit->release();
    }
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
// A burst leaves a reverb tail while the listener is inside a 3D reverb, and none beyond it.
TEST_F(AudioKitMix, ThreeDReverbAddsATailByListenerDistance)
{
    FMOD::Reverb* reverb = nullptr;
    ASSERT_EQ(system->createReverb(&reverb), FMOD_OK);
    FMOD_REVERB_PROPERTIES properties = {};
    properties.Room = 0;
    properties.RoomHF = 0;
    properties.DecayTime = 1.5f;
    properties.DecayHFRatio = 0.8f;
    properties.DecayLFRatio = 1.0f;
    properties.Reflections = -1000;
    properties.ReflectionsDelay = 0.01f;
    properties.Reverb = 0;
    properties.ReverbDelay = 0.02f;
    properties.HFReference = 5000.0f;
    properties.LFReference = 250.0f;
    properties.Diffusion = 100.0f;
    properties.Density = 100.0f;
    properties.ModulationTime = 0.25f;
    reverb->setProperties(&properties);
    FMOD_VECTOR centre = {0.0f, 0.0f, 0.0f};
    reverb->set3DAttributes(&centre, 5.0f, 20.0f);
    FMOD::DSP* output = nullptr;
    FMOD::DSP* masterHead = nullptr;
    master->getDSPHead(&masterHead);
    masterHead->getOutput(0, &output, nullptr);
    int inputs = 0;
    output->getNumInputs(&inputs);
    ASSERT_EQ(inputs, 2);
    FMOD::DSP* reverbUnit = nullptr;
    output->getInput(1, &reverbUnit, nullptr);
    char name[32] = {};
    reverbUnit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "SFX Reverb");

    auto tailAfterBurst = [&](float listenerX) {
        FMOD_VECTOR listener = {listenerX, 0.0f, 0.0f};
        system->set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr);
        system->update();
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 480), false, &channel);
        std::vector<float> out = Render(system, 9600);
        float tail = Peak(out, 2 * 2400); // 50 ms after the burst began
        Render(system, 96000);           // let the tail die away
        return tail;
    };
    EXPECT_GT(tailAfterBurst(0.0f), 0.005f);
    EXPECT_EQ(tailAfterBurst(100.0f), 0.0f);
    reverb->setActive(false);
    EXPECT_EQ(tailAfterBurst(0.0f), 0.0f);
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
TEST_F(AudioKitMix, ALoopCountPlaysThatManyMorePassesThenEnds)
{
    struct Case
    {
        int loopCount;
        long audibleFrames;
    };
    // -1 loops for ever; 0 plays once; 2 plays three passes of the 100-frame sound.
    for (const Case& c : {Case{0, 100}, Case{2, 300}, Case{-1, 2000}})
    {
        FMOD::Sound* sound = Constant(0.5f, 100, FMOD_LOOP_NORMAL);
        ASSERT_NE(sound, nullptr);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
        ASSERT_EQ(channel->setLoopCount(c.loopCount), FMOD_OK);
        ASSERT_EQ(channel->setPaused(false), FMOD_OK);
        std::vector<float> out = Render(system, 2000);
        long audible = 0;
        for (size_t f = 0; f < out.size() / 2; ++f)
            audible += out[f * 2] > 0.25f ? 1 : 0;
        EXPECT_EQ(audible, c.audibleFrames) << c.loopCount;
        if (c.loopCount >= 0)
        {
            system->update();
            bool playing = true;
            EXPECT_NE(channel->isPlaying(&playing), FMOD_OK) << "ended and released";
        }
        else
        {
            unsigned int position = 0;
            ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
            EXPECT_LT(position, 100u);
            channel->stop();
        }
        sound->release();
    }
}

// A voice's handle names that voice only: after the system is closed and started again (by a
// voice's own end callback, as an engine's restart on a device change does, or outside one) a
// handle from before reaches no voice of the new start, and update ends none of them for it.
struct RestartInCallback
{
    FMOD::System* system = nullptr;
    std::vector<uint8_t> loop;
    FMOD::Channel* started = nullptr;
    FMOD_RESULT restarted = FMOD_ERR_INTERNAL;
};
RestartInCallback g_RestartInCallback;
// Closes and starts the system again and plays the loop on the new start.
void RestartAndPlay()
{
    RestartInCallback& r = g_RestartInCallback;
    r.restarted = r.system->close();
    if (r.restarted == FMOD_OK)
        r.restarted = r.system->init(64, 0, nullptr);
    FMOD::Sound* loop = r.restarted == FMOD_OK ? SoundFromBytes(r.system, r.loop, FMOD_LOOP_NORMAL) : nullptr;
    if (loop != nullptr)
        r.restarted = r.system->playSound(FMOD_CHANNEL_FREE, loop, false, &r.started);
}

TEST_F(AudioKitMix, AHandleFromBeforeARestartReachesNoVoiceOfTheNewStart)
{
    std::vector<uint8_t> shortSound = MakeWav(std::vector<float>(480, 0.25f), 1, 48000, true);
    g_RestartInCallback.loop = MakeWav(std::vector<float>(4800, 0.25f), 1, 48000, true);
    struct Row
    {
        const char* name;
        bool fromTheEndCallback;
    } rows[] = {{"restarted by the ended voice's own callback", true}, {"restarted between two updates", false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FMOD::System* system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        g_RestartInCallback = {system, g_RestartInCallback.loop, nullptr, FMOD_ERR_INTERNAL};
        FMOD::Sound* sound = SoundFromBytes(system, shortSound, FMOD_DEFAULT);
        ASSERT_NE(sound, nullptr);
        FMOD::Channel* old = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &old), FMOD_OK);
        if (row.fromTheEndCallback)
        {
            ASSERT_EQ(old->setCallback([](FMOD_CHANNEL*, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*) -> FMOD_RESULT {
                          if (type == FMOD_CHANNEL_CALLBACKTYPE_END)
                              RestartAndPlay();
                          return FMOD_OK;
                      }),
                      FMOD_OK);
            Render(system, 4800);
            ASSERT_EQ(system->update(), FMOD_OK);
        }
        else
            RestartAndPlay();
        ASSERT_EQ(g_RestartInCallback.restarted, FMOD_OK);
        ASSERT_NE(g_RestartInCallback.started, nullptr);
        EXPECT_NE(g_RestartInCallback.started, old) << "the new voice got the old voice's handle";
        bool playing = false;
        EXPECT_EQ(old->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(old->stop(), FMOD_ERR_INVALID_HANDLE);
        ASSERT_EQ(system->update(), FMOD_OK);
        playing = false;
        EXPECT_EQ(g_RestartInCallback.started->isPlaying(&playing), FMOD_OK);
        EXPECT_TRUE(playing);
        const std::vector<float> out = Render(system, 1024);
        ASSERT_EQ(out.size(), 2048u);
        EXPECT_NEAR(out[1000], 0.25f, 0.02f) << "the new start's voice is heard";
        system->release();
    }
}

TEST_F(AudioKitMix, AFullSystemStealsItsLeastImportantVoice)
{
    FMOD::System* small = CreateManualSystem(2);
    ASSERT_NE(small, nullptr);
    std::vector<float> samples(4800, 0.25f);
    FMOD::Sound* sound = SoundFromBytes(small, MakeWav(samples, 1, 48000, true), FMOD_LOOP_NORMAL);
    ASSERT_NE(sound, nullptr);
    static int ended = 0;
    static FMOD_CHANNEL* endedChannel = nullptr;
    ended = 0;
    auto onEnd = [](FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*) -> FMOD_RESULT {
        if (type == FMOD_CHANNEL_CALLBACKTYPE_END)
        {
            ++ended;
            endedChannel = channel;
        }
        return FMOD_OK;
    };
    FMOD::Channel* unimportant = nullptr;
    FMOD::Channel* important = nullptr;
    ASSERT_EQ(small->playSound(FMOD_CHANNEL_FREE, sound, false, &unimportant), FMOD_OK);
    unimportant->setPriority(200);
    unimportant->setCallback(onEnd);
    ASSERT_EQ(small->playSound(FMOD_CHANNEL_FREE, sound, false, &important), FMOD_OK);
    important->setPriority(100);
    Render(small, 256);
    // The default priority (128) takes the voice of priority 200; its owner hears it end.
    FMOD::Channel* newcomer = nullptr;
    ASSERT_EQ(small->playSound(FMOD_CHANNEL_FREE, sound, false, &newcomer), FMOD_OK);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(endedChannel, reinterpret_cast<FMOD_CHANNEL*>(unimportant));
    bool playing = false;
    EXPECT_EQ(unimportant->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(important->isPlaying(&playing), FMOD_OK);
    // Two voices of the sound mix; nothing more important than both may be taken.
    EXPECT_NEAR(Render(small, 512)[1000], 0.5f, 0.01f);
    ASSERT_EQ(sound->setDefaults(48000.0f, 1.0f, 0.0f, 250), FMOD_OK);
    FMOD::Channel* refused = nullptr;
    EXPECT_EQ(small->playSound(FMOD_CHANNEL_FREE, sound, false, &refused), FMOD_ERR_CHANNEL_ALLOC);
    EXPECT_EQ(refused, nullptr);
    small->release();
}

TEST_F(AudioKitMix, DopplerLevelScalesThePitchOfApproachingVoices)
{
    struct Case
    {
        float dopplerLevel;
        float speed; // towards the listener
        double expectedRate;
    };
    const Case cases[] = {{1.0f, 34.0f, 340.0 / 306.0}, {0.0f, 34.0f, 1.0}, {1.0f, -34.0f, 340.0 / 374.0},
                          {0.5f, 34.0f, 340.0 / 323.0}};
    for (const Case& c : cases)
    {
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 48000, FMOD_LOOP_NORMAL | FMOD_3D), true,
                                    &channel),
                  FMOD_OK);
        FMOD_VECTOR position = {0.0f, 0.0f, 10.0f};
        FMOD_VECTOR velocity = {0.0f, 0.0f, -c.speed};
        ASSERT_EQ(channel->set3DAttributes(&position, &velocity), FMOD_OK);
        ASSERT_EQ(channel->set3DDopplerLevel(c.dopplerLevel), FMOD_OK);
        channel->setPaused(false);
        Render(system, 4800);
        unsigned int played = 0;
        channel->getPosition(&played, FMOD_TIMEUNIT_PCM);
        EXPECT_NEAR(double(played) / 4800.0, c.expectedRate, 0.002) << c.dopplerLevel << " " << c.speed;
        channel->stop();
    }
}

TEST_F(AudioKitMix, SpreadAndTwoDimensionalPanPlaceMonoVoices)
{
    struct Case
    {
        bool threeD;
        float spreadOrPan;
        int louder; // -1 left, 0 equal, 1 right
    };
    // A 3D voice to the listener's right: spread 180 centres it, 360 mirrors it. A 2D voice
    // pans by its pan.
    const Case cases[] = {{true, 0.0f, 1}, {true, 180.0f, 0}, {true, 360.0f, -1},
                          {false, -1.0f, -1}, {false, 0.0f, 0}, {false, 0.6f, 1}};
    for (const Case& c : cases)
    {
        FMOD::Channel* channel = nullptr;
        FMOD_MODE mode = FMOD_LOOP_NORMAL | (c.threeD ? FMOD_3D : FMOD_2D);
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 4800, mode), true, &channel), FMOD_OK);
        if (c.threeD)
        {
            FMOD_VECTOR position = {2.0f, 0.0f, 0.0f};
            channel->set3DAttributes(&position, nullptr);
            ASSERT_EQ(channel->set3DSpread(c.spreadOrPan), FMOD_OK);
        }
        else
            ASSERT_EQ(channel->setPan(c.spreadOrPan), FMOD_OK);
        channel->setPaused(false);
        std::vector<float> out = Render(system, 1024);
        const float left = std::fabs(out[2 * 1000]), right = std::fabs(out[2 * 1000 + 1]);
        ASSERT_GT(left + right, 0.1f) << c.spreadOrPan;
        if (c.louder == 0)
            EXPECT_NEAR(left, right, 0.01f) << c.threeD << " " << c.spreadOrPan;
        else if (c.louder > 0)
            EXPECT_GT(right, left + 0.1f) << c.threeD << " " << c.spreadOrPan;
        else
            EXPECT_GT(left, right + 0.1f) << c.threeD << " " << c.spreadOrPan;
        if (!c.threeD && c.spreadOrPan == -1.0f)
        {
            EXPECT_LT(right, 0.01f);
        }
        channel->stop();
    }
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
// The left samples of `frames` rendered frames after `skip`.
std::vector<float> LeftOf(const std::vector<float>& stereo)
{
    std::vector<float> left(stereo.size() / 2);
    for (size_t f = 0; f < left.size(); ++f)
        left[f] = stereo[f * 2];
    return left;
}

TEST_F(AudioKitMix, CompressedStreamsDecodeAsTheyPlayAndMatchTheirSamples)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<float> tone = Sine(12000, 48000, 440.0f, 0.5f);
    Case cases[] = {{"ogg", EncodeOgg(tone, 1, 48000)}, {"mp3", EncodeMp3(tone, 1, 48000)}};
    for (Case& c : cases)
    {
        FMOD::Sound* sample = SoundFromBytes(system, c.bytes, FMOD_LOOP_NORMAL | FMOD_2D);
        FMOD::Sound* stream = SoundFromBytes(system, c.bytes, FMOD_LOOP_NORMAL | FMOD_2D | FMOD_CREATESTREAM);
        ASSERT_NE(sample, nullptr) << c.name;
        ASSERT_NE(stream, nullptr) << c.name;
        unsigned int sampleFrames = 0, streamFrames = 0;
        sample->getLength(&sampleFrames, FMOD_TIMEUNIT_PCM);
        stream->getLength(&streamFrames, FMOD_TIMEUNIT_PCM);
        EXPECT_EQ(streamFrames, sampleFrames) << c.name;
        // A stream holds no samples to lock.
        void* p1 = nullptr;
        unsigned int l1 = 0;
        EXPECT_NE(stream->lock(0, 4, &p1, nullptr, &l1, nullptr), FMOD_OK) << c.name;

        // Three passes through the loop, rendered in one call: the stream's queue is topped up
        // between pieces of the render and wraps as the sample does.
        std::vector<std::vector<float>> outs;
        for (FMOD::Sound* sound : {sample, stream})
        {
            FMOD::Channel* channel = nullptr;
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
            outs.push_back(LeftOf(Render(system, sampleFrames * 3)));
            unsigned int position = 0;
            channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
            EXPECT_LT(position, sampleFrames) << c.name;
            channel->stop();
        }
        ASSERT_EQ(outs[0].size(), outs[1].size());
        float worst = 0.0f, peak = 0.0f;
        for (size_t i = 0; i < outs[0].size(); ++i)
        {
            worst = std::max(worst, std::fabs(outs[0][i] - outs[1][i]));
            peak = std::max(peak, std::fabs(outs[1][i]));
        }
        EXPECT_GT(peak, 0.3f) << c.name;
        EXPECT_LT(worst, 1e-4f) << c.name;
        stream->release();
        sample->release();
    }
}

TEST_F(AudioKitMix, StreamsSeekEndAndCountTheirLoops)
{
    // A ramp, so a played sample tells its frame.
    std::vector<float> ramp(4800);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 8192.0f;
    FMOD::Sound* stream = SoundFromBytes(system, MakeWav(ramp, 1, 48000, true), FMOD_LOOP_NORMAL | FMOD_2D | FMOD_CREATESTREAM);
    ASSERT_NE(stream, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, stream, true, &channel), FMOD_OK);
    ASSERT_EQ(channel->setPosition(4000, FMOD_TIMEUNIT_PCM), FMOD_OK);
    ASSERT_EQ(channel->setLoopCount(1), FMOD_OK);
    channel->setPaused(false);
    std::vector<float> out = LeftOf(Render(system, 12000));
    EXPECT_NEAR(out[0], 4000.0f / 8192.0f, 1e-4f);
    EXPECT_NEAR(out[800], 0.0f, 1e-4f); // wrapped to the start
    EXPECT_NEAR(out[1000], 200.0f / 8192.0f, 1e-4f);
    // The second pass ends at frame 800 + 4800.
    EXPECT_GT(out[5599], 0.5f);
    EXPECT_EQ(out[5601], 0.0f);
    system->update();
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    stream->release();
}

TEST_F(AudioKitMix, AUserStreamIsReadWhilePlayingAndASampleWhileCreated)
{
    static int reads = 0;
    static int seeks = 0;
    reads = 0;
    seeks = 0;
    auto read = [](FMOD_SOUND*, void* data, unsigned int length) -> FMOD_RESULT {
        ++reads;
        float* samples = static_cast<float*>(data);
        for (unsigned int i = 0; i < length / 4; ++i)
            samples[i] = 0.25f;
        return FMOD_OK;
    };
    auto seek = [](FMOD_SOUND*, int, unsigned int, FMOD_TIMEUNIT) -> FMOD_RESULT {
        ++seeks;
        return FMOD_OK;
    };
    for (bool streamed : {false, true})
    {
        reads = 0;
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.numchannels = 1;
        info.defaultfrequency = 48000;
        info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
        info.length = 48000 * 4;
        info.pcmreadcallback = read;
        info.pcmsetposcallback = seek;
        FMOD::Sound* sound = nullptr;
        FMOD_MODE mode = FMOD_OPENUSER | FMOD_2D | FMOD_LOOP_NORMAL | (streamed ? FMOD_CREATESTREAM : FMOD_CREATESAMPLE);
        ASSERT_EQ(system->createSound(nullptr, mode, &info, &sound), FMOD_OK);
        const int readsAtCreation = reads;
        if (streamed)
            EXPECT_EQ(readsAtCreation, 0);
        else
            EXPECT_GT(readsAtCreation, 0);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        std::vector<float> out = Render(system, 8192);
        EXPECT_NEAR(out[2 * 8000], 0.25f, 1e-5f) << streamed;
        if (streamed)
        {
            // The callback runs from update, topping up what the render used.
            EXPECT_GT(reads, 0);
            const int before = reads;
            system->update();
            EXPECT_GT(reads, before);
            EXPECT_NEAR(Render(system, 8192)[2 * 8000], 0.25f, 1e-5f);
        }
        else
            EXPECT_EQ(reads, readsAtCreation);
        channel->stop();
        sound->release();
    }
    EXPECT_GT(seeks, 0); // the stream's decoder starts at frame 0
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
// Sign changes of the left channel from `from` on.
int Crossings(const std::vector<float>& stereo, size_t fromFrame)
{
    int count = 0;
    for (size_t f = fromFrame + 1; f < stereo.size() / 2; ++f)
        count += (stereo[f * 2] >= 0.0f) != (stereo[(f - 1) * 2] >= 0.0f) ? 1 : 0;
    return count;
}

TEST_F(AudioKitMix, UnitTypesRenderedByTheLayerShapeTheSubMix)
{
    // A 220 Hz sine at 0.4 through a unit on a group, against the same voice without it.
    std::vector<uint8_t> wav = MakeWav(Sine(48000, 48000, 220.0f, 0.4f), 1, 48000, true);
    enum Check
    {
        kUnchanged,
        kChanged,
        kPeak,          // the output's peak is near `value`
        kCrossingRatio, // the output crosses zero `value` times as often as the input
    };
    struct Case
    {
        FMOD_DSP_TYPE type;
        std::vector<std::pair<int, float>> parameters;
        Check check;
        float value;
    };
    const Case cases[] = {
        {FMOD_DSP_TYPE_OSCILLATOR, {{0, 0.0f}, {1, 440.0f}}, kCrossingRatio, 2.0f},
        {FMOD_DSP_TYPE_OSCILLATOR, {{0, 1.0f}}, kPeak, 1.0f},
        {FMOD_DSP_TYPE_FLANGE, {{0, 1.0f}, {1, 0.0f}}, kUnchanged, 0.0f},
        {FMOD_DSP_TYPE_FLANGE, {}, kChanged, 0.0f},
        {FMOD_DSP_TYPE_NORMALIZE, {}, kPeak, 1.0f},
        {FMOD_DSP_TYPE_NORMALIZE, {{1, 0.5f}}, kUnchanged, 0.0f}, // below its threshold
        {FMOD_DSP_TYPE_PARAMEQ, {{0, 220.0f}, {2, 2.0f}}, kPeak, 0.8f},
        {FMOD_DSP_TYPE_PARAMEQ, {{0, 220.0f}, {2, 0.25f}}, kPeak, 0.1f},
        {FMOD_DSP_TYPE_PARAMEQ, {{0, 8000.0f}, {2, 3.0f}}, kPeak, 0.4f}, // far from the tone
        {FMOD_DSP_TYPE_PITCHSHIFT, {{0, 2.0f}}, kCrossingRatio, 2.0f},
        {FMOD_DSP_TYPE_PITCHSHIFT, {{0, 0.5f}, {1, 4096.0f}}, kCrossingRatio, 0.5f},
        {FMOD_DSP_TYPE_ITECHO, {{0, 0.0f}}, kUnchanged, 0.0f},
        {FMOD_DSP_TYPE_ITECHO, {{2, 3.0f}, {3, 3.0f}}, kChanged, 0.0f},
        {FMOD_DSP_TYPE_COMPRESSOR, {}, kUnchanged, 0.0f},
        // Held near the threshold (0.1); the envelope follows the sine's level, not its peaks.
        {FMOD_DSP_TYPE_COMPRESSOR, {{0, -20.0f}, {1, 10.0f}}, kPeak, 0.12f},
        {FMOD_DSP_TYPE_SFXREVERB, {}, kUnchanged, 0.0f},
        {FMOD_DSP_TYPE_SFXREVERB, {{1, 0.0f}, {4, 2.0f}}, kChanged, 0.0f},
    };
    FMOD::System* reference = CreateManualSystem();
    ASSERT_NE(reference, nullptr);
    FMOD::Channel* refChannel = nullptr;
    reference->playSound(FMOD_CHANNEL_FREE, SoundFromBytes(reference, wav, FMOD_LOOP_NORMAL), false, &refChannel);
    const std::vector<float> expected = Render(reference, 24000);
    reference->release();
    FMOD::Sound* sound = SoundFromBytes(system, wav, FMOD_LOOP_NORMAL);
    for (const Case& c : cases)
    {
        FMOD::DSP* unit = nullptr;
        ASSERT_EQ(system->createDSPByType(c.type, &unit), FMOD_OK) << c.type;
        for (const auto& p : c.parameters)
            ASSERT_EQ(unit->setParameter(p.first, p.second), FMOD_OK) << c.type;
        FMOD::ChannelGroup* group = nullptr;
        system->createChannelGroup("shaped", &group);
        group->addDSP(unit, nullptr);
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
        channel->setChannelGroup(group);
        channel->setPaused(false);
        const std::vector<float> out = Render(system, 24000);
        // The second half, after the units have settled.
        const size_t from = 12000;
        double difference = 0.0, energy = 0.0;
        float peak = 0.0f;
        for (size_t i = from * 2; i < out.size(); ++i)
        {
            difference += std::fabs(out[i] - expected[i]);
            energy += std::fabs(expected[i]);
            peak = std::max(peak, std::fabs(out[i]));
        }
        switch (c.check)
        {
        case kUnchanged: EXPECT_LT(difference / energy, 0.01) << c.type; break;
        case kChanged: EXPECT_GT(difference / energy, 0.05) << c.type; break;
        case kPeak: EXPECT_NEAR(peak, c.value, 0.1f * std::max(c.value, 0.2f)) << c.type; break;
        case kCrossingRatio:
            EXPECT_NEAR(double(Crossings(out, from)) / double(Crossings(expected, from)), double(c.value),
                        0.1 * c.value)
                << c.type;
            break;
        }
        channel->stop();
        group->release();
        unit->release();
    }
    sound->release();
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
TEST_F(AudioKitMix, ConesSetTheLevelByTheListenersPlaceAroundTheVoice)
{
    struct Case
    {
        FMOD_VECTOR orientation;
        float expectedGain;
    };
    // The voice 2 units in front of the listener; inside 60 degrees, outside 180 at 0.25.
    const Case cases[] = {{{0.0f, 0.0f, -1.0f}, 1.0f},  // facing the listener
                          {{0.0f, 0.0f, 1.0f}, 0.25f},  // facing away
                          {{1.0f, 0.0f, -1.0f}, 0.8125f}}; // 45 degrees off: a cone of 90, a quarter into the blend
    float reference = 0.0f;
    for (int pass = 0; pass < 4; ++pass)
    {
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 4800, FMOD_LOOP_NORMAL | FMOD_3D), true, &channel),
                  FMOD_OK);
        FMOD_VECTOR position = {0.0f, 0.0f, 2.0f};
        channel->set3DAttributes(&position, nullptr);
        if (pass > 0)
        {
            const Case& c = cases[pass - 1];
            FMOD_VECTOR orientation = c.orientation;
            ASSERT_EQ(channel->set3DConeSettings(60.0f, 180.0f, 0.25f), FMOD_OK);
            ASSERT_EQ(channel->set3DConeOrientation(&orientation), FMOD_OK);
            FMOD_VECTOR back = {};
            channel->get3DConeOrientation(&back);
            EXPECT_EQ(back.x, orientation.x);
        }
        channel->setPaused(false);
        std::vector<float> out = Render(system, 1024);
        const float level = std::fabs(out[2 * 1000]) + std::fabs(out[2 * 1000 + 1]);
        if (pass == 0)
            reference = level;
        else
            EXPECT_NEAR(level / reference, cases[pass - 1].expectedGain, 0.02f) << pass;
        channel->stop();
    }
    ASSERT_GT(reference, 0.1f);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, Constant(0.5f, 48, FMOD_3D), true, &channel);
    EXPECT_EQ(channel->set3DConeSettings(90.0f, 60.0f, 0.5f), FMOD_ERR_INVALID_PARAM);
    channel->stop();
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
// A system with two real voices of eight and a looping level-0.25 sound to play on it.
void MakeTwoVoiceSystem(FMOD::System** out, FMOD::Sound** sound)
{
    FMOD::System* small = nullptr;
    ASSERT_EQ(FMOD::System_Create(&small), FMOD_OK);
    *out = small;
    small->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    small->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCM16, 2, 8, FMOD_DSP_RESAMPLER_LINEAR);
    ASSERT_EQ(small->setSoftwareChannels(2), FMOD_OK);
    ASSERT_EQ(small->init(8, 0, nullptr), FMOD_OK);
    std::vector<float> samples(48000, 0.25f);
    *sound = SoundFromBytes(small, MakeWav(samples, 1, 48000, true), FMOD_LOOP_NORMAL | FMOD_2D);
    ASSERT_NE(*sound, nullptr);
}

TEST_F(AudioKitMix, VoicesBeyondTheRealCountGoVirtualAndComeBack)
{
    FMOD::System* small = nullptr;
    FMOD::Sound* sound = nullptr;
    MakeTwoVoiceSystem(&small, &sound);
    if (HasFatalFailure())
        return;
    FMOD::Channel* voices[3] = {};
    const int priorities[3] = {10, 30, 20};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(small->playSound(FMOD_CHANNEL_FREE, sound, true, &voices[i]), FMOD_OK);
        voices[i]->setPriority(priorities[i]);
    }
    for (FMOD::Channel* voice : voices)
        voice->setPaused(false);
    small->update();
    bool isVirtual[3] = {};
    for (int i = 0; i < 3; ++i)
        voices[i]->isVirtual(&isVirtual[i]);
    EXPECT_FALSE(isVirtual[0]);
    EXPECT_TRUE(isVirtual[1]) << "the least important of three with two real voices";
    EXPECT_FALSE(isVirtual[2]);
    EXPECT_NEAR(Render(small, 1024)[2 * 1000], 0.5f, 0.01f);
    // A real voice ends: the virtual one plays again, its time having run on.
    voices[0]->stop();
    small->update();
    voices[1]->isVirtual(&isVirtual[1]);
    EXPECT_FALSE(isVirtual[1]);
    unsigned int position = 0;
    voices[1]->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_GE(position, 1024u);
    EXPECT_NEAR(Render(small, 1024)[2 * 1000], 0.5f, 0.01f);
    small->release();
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
TEST_F(AudioKitMix, AStreamedVoiceMovedIntoASubMixKeepsItsPlace)
{
    std::vector<float> ramp(48000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 65536.0f;
    FMOD::Sound* stream = SoundFromBytes(system, MakeWav(ramp, 1, 48000, true), FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM);
    ASSERT_NE(stream, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, stream, false, &channel), FMOD_OK);
    Render(system, 10000);
    // A group with a unit mixes in a device of its own: the voice's source and buffers move.
    FMOD::DSP* unit = nullptr;
    ASSERT_EQ(system->createDSPByType(FMOD_DSP_TYPE_PARAMEQ, &unit), FMOD_OK);
    unit->setParameter(2, 1.0f); // flat
    FMOD::ChannelGroup* group = nullptr;
    system->createChannelGroup("moved", &group);
    group->addDSP(unit, nullptr);
    ASSERT_EQ(channel->setChannelGroup(group), FMOD_OK);
    unsigned int position = 0;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_NEAR(double(position), 10000.0, 2.0);
    std::vector<float> out = LeftOf(Render(system, 2000));
    // The ramp goes on from where it was (the sub-mix runs a block behind at most).
    EXPECT_GT(out[1999], 10000.0f / 65536.0f);
    EXPECT_LT(out[1999], 13000.0f / 65536.0f);
    channel->stop();
    group->release();
    unit->release();
    stream->release();
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
TEST_F(AudioKitMix, AStereoThreeDVoiceAtLevelZeroKeepsItsChannels)
{
    std::vector<float> frames;
    for (int i = 0; i < 4800; ++i)
    {
        frames.push_back(0.5f);
        frames.push_back(-0.25f);
    }
    FMOD::Sound* sound = SoundFromBytes(system, MakeWav(frames, 2, 48000, true), FMOD_LOOP_NORMAL | FMOD_3D);
    ASSERT_NE(sound, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    FMOD_VECTOR position = {0.0f, 0.0f, 1.0f};
    channel->set3DAttributes(&position, nullptr);
    ASSERT_EQ(channel->set3DPanLevel(0.0f), FMOD_OK);
    channel->setPaused(false);
    std::vector<float> out = Render(system, 1024);
    EXPECT_NEAR(out[2 * 1000], 0.5f, 1e-4f);
    EXPECT_NEAR(out[2 * 1000 + 1], -0.25f, 1e-4f);
    // Placed in 3D, the voice is its channels' mix in front: both sides alike.
    ASSERT_EQ(channel->set3DPanLevel(1.0f), FMOD_OK);
    out = Render(system, 1024);
    EXPECT_NEAR(out[2 * 1000], out[2 * 1000 + 1], 1e-4f);
    EXPECT_GT(out[2 * 1000], 0.05f);
    unsigned int position0 = 0;
    channel->getPosition(&position0, FMOD_TIMEUNIT_PCM);
    EXPECT_NEAR(double(position0), 2048.0, 2.0) << "the voice kept its place across the change";
    channel->stop();
    sound->release();
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
TEST_F(AudioKitMix, TwoDimensionalStereoPanIsABalance)
{
    std::vector<float> frames(2 * 9600, 0.5f);
    std::vector<uint8_t> wav = MakeWav(frames, 2, 48000, true);
    struct Case
    {
        float pan;
        float left, right;
    };
    const Case cases[] = {{0.0f, 0.5f, 0.5f}, {0.5f, 0.25f, 0.5f}, {-1.0f, 0.5f, 0.0f}, {0.25f, 0.375f, 0.5f}};
    for (FMOD_MODE kind : {FMOD_MODE(0), FMOD_MODE(FMOD_CREATESTREAM)})
    {
        FMOD::Sound* sound = SoundFromBytes(system, wav, FMOD_LOOP_NORMAL | FMOD_2D | kind);
        ASSERT_NE(sound, nullptr);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        for (const Case& c : cases)
        {
            ASSERT_EQ(channel->setPan(c.pan), FMOD_OK);
            // A stream weights the blocks it queues from now on: render past those queued. A
            // sample voice restarts on its weighted copy, faded in over the next render.
            Render(system, kind != 0 ? 20480 : 1024);
            std::vector<float> out = Render(system, 256);
            const size_t at = out.size() - 2 * 24;
            EXPECT_NEAR(out[at], c.left, 1e-4f) << c.pan << " " << kind;
            EXPECT_NEAR(out[at + 1], c.right, 1e-4f) << c.pan << " " << kind;
        }
        channel->stop();
        sound->release();
    }
}
} // namespace audiokitmixtests

namespace audiokitmixtests
{
// Among equal priorities the ranking goes by each voice's level through all its groups, and
// voices of equal level keep their slot order.
TEST_F(AudioKitMix, EqualPrioritiesRankByTheLevelThroughTheGroupsInSlotOrderOnTies)
{
    FMOD::System* small = nullptr;
    FMOD::Sound* sound = nullptr;
    MakeTwoVoiceSystem(&small, &sound);
    if (HasFatalFailure())
        return;
    FMOD::ChannelGroup* outer = nullptr;
    FMOD::ChannelGroup* inner = nullptr;
    ASSERT_EQ(small->createChannelGroup("outer", &outer), FMOD_OK);
    ASSERT_EQ(small->createChannelGroup("inner", &inner), FMOD_OK);
    ASSERT_EQ(outer->addGroup(inner), FMOD_OK);
    FMOD::Channel* voices[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(small->playSound(FMOD_CHANNEL_FREE, sound, true, &voices[i]), FMOD_OK);
        voices[i]->setPriority(50);
    }
    // The first voice is the loudest by its own volume but sits two groups down under a quiet one.
    voices[0]->setChannelGroup(inner);
    outer->setVolume(0.25f);
    voices[1]->setVolume(0.5f);
    voices[2]->setVolume(0.5f);
    for (FMOD::Channel* voice : voices)
        voice->setPaused(false);
    small->update();
    bool isVirtual[3] = {};
    for (int i = 0; i < 3; ++i)
        voices[i]->isVirtual(&isVirtual[i]);
    EXPECT_TRUE(isVirtual[0]) << "its level through the groups is the lowest";
    EXPECT_FALSE(isVirtual[1]);
    EXPECT_FALSE(isVirtual[2]);

    // The group made loud again: now the two equal voices tie and the later slot goes.
    outer->setVolume(1.0f);
    small->update();
    for (int i = 0; i < 3; ++i)
        voices[i]->isVirtual(&isVirtual[i]);
    EXPECT_FALSE(isVirtual[0]);
    EXPECT_FALSE(isVirtual[1]);
    EXPECT_TRUE(isVirtual[2]) << "equal levels keep slot order";
    small->release();
}
} // namespace audiokitmixtests
