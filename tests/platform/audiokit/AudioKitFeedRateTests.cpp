// A DSP unit played as a channel at a frequency other than the output's (a video's sound at its
// track's rate): the unit's frames are read at that frequency, so a tone keeps its pitch and
// level, the output has no gaps, and the unit is pulled only as fast as the frames are heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitfeedratetests
{
using namespace audiokittest;

struct ToneSource
{
    double rate = 48000.0;     // the frames' own rate
    double frequency = 440.0;  // the tone
    float amplitude = 0.5f;
    uint64_t pulled = 0;       // frames the kit asked for
};

FMOD_RESULT ToneRead(FMOD_DSP_STATE* state, float*, float* out, unsigned int length, int, int channels)
{
    void* user = nullptr;
    reinterpret_cast<FMOD::DSP*>(state->instance)->getUserData(&user);
    ToneSource* tone = static_cast<ToneSource*>(user);
    for (unsigned int f = 0; f < length; ++f)
    {
        const double t = double(tone->pulled + f) / tone->rate;
        const float v = tone->amplitude * float(std::sin(2.0 * 3.14159265358979323846 * tone->frequency * t));
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * size_t(channels) + size_t(c)] = v;
    }
    tone->pulled += length;
    return FMOD_OK;
}

double SpectralPeak(const std::vector<float>& out, size_t from, size_t frames, double rate)
{
    return soundmeasure::SpectralPeak(out, 2, 0, from, frames, rate);
}
size_t LongestGap(const std::vector<float>& out, size_t from)
{
    return soundmeasure::LongestGap(out, 2, 0, from);
}
double RmsDb(const std::vector<float>& out, size_t from, size_t frames, int channel)
{
    return soundmeasure::LevelDb(out, 2, channel, from, frames);
}

TEST(AudioKitFeedRate, AUnitAtAnyRateKeepsItsPitchLevelAndPaceOnTheOutput)
{
    const double rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    for (const int unitChannels : {0, 1})
        for (const double rate : rates)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, unit of " << unitChannels << " channels");
            FMOD::System* system = CreateManualSystem();
            ASSERT_NE(system, nullptr);
            unsigned int block = 0;
            int blocks = 0;
            system->getDSPBufferSize(&block, &blocks);
            ToneSource tone;
            tone.rate = rate;
            FMOD_DSP_DESCRIPTION description = {};
            std::strcpy(description.name, "Tone");
            description.channels = unitChannels;
            description.read = ToneRead;
            description.userdata = &tone;
            FMOD::DSP* dsp = nullptr;
            ASSERT_EQ(system->createDSP(&description, &dsp), FMOD_OK);
            dsp->setUserData(&tone);
            FMOD::Channel* channel = nullptr;
            ASSERT_EQ(system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &channel), FMOD_OK);
            ASSERT_EQ(channel->setFrequency(float(rate)), FMOD_OK);
            ASSERT_EQ(channel->setPaused(false), FMOD_OK);
            const unsigned int frames = 48000;
            const std::vector<float> out = Render(system, frames);
            ASSERT_EQ(out.size(), size_t(frames) * 2u);
            const double peak = SpectralPeak(out, 4096, 16384, 48000.0);
            EXPECT_NEAR(peak, 440.0, 440.0 * 0.005);
            EXPECT_LE(LongestGap(out, 64), 2u);
            // A mono unit reaches each side at -3 dB (the platform's channel mix).
            const double expected = 20.0 * std::log10(double(tone.amplitude) / std::sqrt(2.0)) -
                                    (unitChannels == 1 ? 3.0103 : 0.0);
            EXPECT_NEAR(RmsDb(out, 4096, 38400, 0), expected, 1.0);
            EXPECT_NEAR(RmsDb(out, 4096, 38400, 1), expected, 1.0);
            // Pulled as fast as heard: within one block (and the kernel's reach) of the frames played.
            const double heard = double(frames) * rate / 48000.0;
            EXPECT_NEAR(double(tone.pulled), heard, double(block) + 256.0);
            channel->stop();
            dsp->release();
            system->release();
        }
}

// A rate change while the unit plays: the tone follows at once, with no gap at the change.
TEST(AudioKitFeedRate, AFrequencyChangeWhilePlayingIsHeardWithoutAGap)
{
    const struct
    {
        double from, to;
    } cases[] = {{44100, 22050}, {22050, 44100}, {48000, 96000}, {96000, 48000}, {8000, 96000}, {192000, 96000}, {44100, 48000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        FMOD::System* system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        ToneSource tone;
        tone.rate = c.from;
        FMOD_DSP_DESCRIPTION description = {};
        std::strcpy(description.name, "Tone");
        description.read = ToneRead;
        FMOD::DSP* dsp = nullptr;
        ASSERT_EQ(system->createDSP(&description, &dsp), FMOD_OK);
        dsp->setUserData(&tone);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playDSP(FMOD_CHANNEL_FREE, dsp, false, &channel), FMOD_OK);
        ASSERT_EQ(channel->setFrequency(float(c.from)), FMOD_OK);
        std::vector<float> out = Render(system, 24000);
        ASSERT_EQ(channel->setFrequency(float(c.to)), FMOD_OK);
        float frequency = 0.0f;
        channel->getFrequency(&frequency);
        EXPECT_EQ(frequency, float(c.to));
        const std::vector<float> after = Render(system, 24000);
        out.insert(out.end(), after.begin(), after.end());
        // The unit's frames now pass `to / from` times as fast.
        const double expectedAfter = 440.0 * c.to / c.from;
        EXPECT_NEAR(SpectralPeak(out, 4096, 16384, 48000.0), 440.0, 440.0 * 0.005);
        EXPECT_NEAR(SpectralPeak(out, 24000 + 4096, 16384, 48000.0), expectedAfter, expectedAfter * 0.005);
        EXPECT_LE(LongestGap(out, 64), 2u);
        channel->stop();
        dsp->release();
        system->release();
    }
}

FMOD::DSP* PlayTone(FMOD::System* system, ToneSource& tone, float volume)
{
    FMOD_DSP_DESCRIPTION description = {};
    std::strcpy(description.name, "Tone");
    description.read = ToneRead;
    FMOD::DSP* dsp = nullptr;
    if (system->createDSP(&description, &dsp) != FMOD_OK)
        return nullptr;
    dsp->setUserData(&tone);
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &channel), FMOD_OK);
    EXPECT_EQ(channel->setFrequency(float(tone.rate)), FMOD_OK);
    channel->setVolume(volume);
    channel->setPaused(false);
    return dsp;
}

// Outputs other than 48 kHz stereo (a 44.1 or 22.05 kHz output, 5.1, mono) with units at other
// rates: every speaker of the output hears the tone at its pitch and level, with no gap.
TEST(AudioKitFeedRate, AUnitOnOutputsOfOtherRatesAndLayoutsKeepsItsPitch)
{
    const struct
    {
        int outputRate, outputChannels;
        double unitRate;
    } cases[] = {{44100, 2, 48000}, {22050, 2, 48000}, {22050, 2, 192000}, {44100, 6, 48000},
                 {48000, 6, 22050}, {48000, 1, 44100}, {11025, 1, 96000}, {11025, 2, 192000}, {8000, 2, 192000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.unitRate << " Hz unit on a " << c.outputRate << " Hz output of "
                                        << c.outputChannels << " channels");
        FMOD::System* system = nullptr;
        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
        system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
        ASSERT_EQ(system->setSoftwareFormat(c.outputRate, FMOD_SOUND_FORMAT_PCM16, c.outputChannels, 8,
                                            FMOD_DSP_RESAMPLER_LINEAR),
                  FMOD_OK);
        ASSERT_EQ(system->init(8, 0, nullptr), FMOD_OK);
        ToneSource tone;
        tone.rate = c.unitRate;
        FMOD::DSP* dsp = PlayTone(system, tone, 1.0f);
        ASSERT_NE(dsp, nullptr);
        const unsigned int frames = unsigned(c.outputRate);
        std::vector<float> out(size_t(frames) * size_t(c.outputChannels));
        ASSERT_EQ(system->mixOutput(out.data(), frames), FMOD_OK);
        const double expected = 20.0 * std::log10(double(tone.amplitude) / std::sqrt(2.0));
        for (int speaker = 0; speaker < c.outputChannels; ++speaker)
        {
            SCOPED_TRACE(testing::Message() << "speaker " << speaker);
            // Searched below the output's Nyquist frequency (above it a peak is the tone's mirror).
            EXPECT_NEAR(soundmeasure::SpectralPeak(out, c.outputChannels, speaker, 2048, 4096, c.outputRate, 50.0,
                                                   std::min(12000.0, c.outputRate / 2.0 - 50.0)),
                        440.0, 440.0 * 0.005);
            EXPECT_NEAR(soundmeasure::LevelDb(out, c.outputChannels, speaker, 2048, frames - 4096), expected, 1.0);
            EXPECT_LE(soundmeasure::LongestGap(out, c.outputChannels, speaker, 64), 2u);
        }
        dsp->release();
        system->release();
    }
}

double ThreadSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Many resampled channels at once (a scene of video screens) leave the mixer most of its time:
// the mix's own thread time, not the wall clock, so a busy machine does not change it.
TEST(AudioKitFeedRate, ManyResampledChannelsCostLittleOfRealTime)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an instrumented build's time says nothing of the mix's";
#endif
    for (const double rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE(testing::Message() << "16 units at " << rate << " Hz");
        FMOD::System* system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        std::vector<ToneSource> tones(16);
        std::vector<FMOD::DSP*> units;
        for (ToneSource& tone : tones)
        {
            tone.rate = rate;
            units.push_back(PlayTone(system, tone, 1.0f / 16.0f));
            ASSERT_NE(units.back(), nullptr);
        }
        Render(system, 4800); // the first block's tables and buffers
        const double before = ThreadSeconds();
        const std::vector<float> out = Render(system, 48000);
        const double spent = ThreadSeconds() - before;
        EXPECT_LT(spent, 0.25) << "seconds of the mix's thread for one second of output";
        EXPECT_NEAR(SpectralPeak(out, 4096, 16384, 48000.0), 440.0, 440.0 * 0.005);
        for (FMOD::DSP* unit : units)
            unit->release();
        system->release();
    }
}

// The resampled tone is the tone itself at the output's rate: the output's frame n is the
// unit's moment n / output rate, so past the kernel's start the residual to the exact sine at
// that moment is far below the tone (tones up to 0.68 of the lower Nyquist limit; nearer the
// limit the kernel rolls off: a tone at 0.79 of it leaves a residual of -30 dB).
TEST(AudioKitFeedRate, AResampledToneIsTheToneAtTheOutputsRate)
{
    const struct
    {
        double unitRate, frequency;
    } cases[] = {{44100, 440}, {44100, 15000}, {22050, 5000}, {96000, 1000}, {192000, 16000}, {8000, 2500}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz tone in a " << c.unitRate << " Hz unit");
        FMOD::System* system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        ToneSource tone;
        tone.rate = c.unitRate;
        tone.frequency = c.frequency;
        FMOD::DSP* dsp = PlayTone(system, tone, 1.0f);
        ASSERT_NE(dsp, nullptr);
        const std::vector<float> out = Render(system, 24000);
        double signal = 0.0, residual = 0.0;
        for (size_t n = 2048; n < 22000; ++n)
        {
            const double exact = double(tone.amplitude) *
                                 std::sin(2.0 * 3.14159265358979323846 * c.frequency * double(n) / 48000.0);
            const double heard = double(out[2 * n]); // a stereo unit: its left side as it is
            signal += exact * exact;
            residual += (heard - exact) * (heard - exact);
        }
        EXPECT_LT(10.0 * std::log10(residual / signal), -50.0) << "residual to the tone, dB";
        dsp->release();
        system->release();
    }
}
} // namespace audiokitfeedratetests
