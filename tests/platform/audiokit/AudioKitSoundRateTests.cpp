// Sounds of every container the kit reads at the rates real files have, decoded on load and
// streamed, played on the 48 kHz output: a 440 Hz tone heard at its pitch and level, with no
// gap, for as long as the file lasts (within one block; an MP3's encoder delay and padding are
// its own).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitsoundratetests
{
using namespace audiokittest;

enum class Container
{
    Wav,
    Ogg,
    Mp3
};

TEST(AudioKitSoundRate, EveryContainerAtEveryRateKeepsItsPitchLevelAndLength)
{
    const struct
    {
        Container container;
        const char* name;
        std::vector<int> rates;
    } rows[] = {
        {Container::Wav, "WAV", {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000}},
        {Container::Ogg, "Ogg Vorbis", {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000}},
        {Container::Mp3, "MP3", {8000, 11025, 16000, 22050, 32000, 44100, 48000}},
    };
    for (const auto& row : rows)
        for (const int rate : row.rates)
            for (const int channels : {1, 2})
            {
                // One second of a 440 Hz tone at 0.5 on every channel.
                const std::vector<float> mono = Sine(rate, rate, 440.0f, 0.5f);
                std::vector<float> samples;
                for (float v : mono)
                    samples.insert(samples.end(), size_t(channels), v);
                const std::vector<uint8_t> bytes = row.container == Container::Wav   ? MakeWav(samples, channels, rate, true)
                                                   : row.container == Container::Ogg ? EncodeOgg(samples, channels, rate)
                                                                                     : EncodeMp3(samples, channels, rate);
                ASSERT_FALSE(bytes.empty()) << row.name << " " << rate;
                for (const FMOD_MODE mode : {FMOD_MODE(FMOD_DEFAULT), FMOD_MODE(FMOD_CREATESTREAM)})
                {
                    SCOPED_TRACE(testing::Message() << row.name << " at " << rate << " Hz, " << channels << " channels"
                                                    << (mode == FMOD_CREATESTREAM ? ", streamed" : ", whole"));
                    FMOD::System* system = CreateManualSystem();
                    ASSERT_NE(system, nullptr);
                    FMOD::Sound* sound = SoundFromBytes(system, bytes, mode);
                    ASSERT_NE(sound, nullptr);
                    FMOD::Channel* channel = nullptr;
                    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
                    const std::vector<float> out = Render(system, 48000 + 19200);
                    // The tone's span. An MP3 starts with its encoder's delay and ends with its
                    // padding (a reference decoder plays both too, the file stating no gapless
                    // trim): its span and gaps are the encoder's, and only its tone is held.
                    size_t first = 0, last = 0;
                    for (size_t f = 0; f < out.size() / 2; ++f)
                        if (std::fabs(out[f * 2]) > 1e-3f)
                        {
                            first = first == 0 ? f : first;
                            last = f;
                        }
                    const bool mp3 = row.container == Container::Mp3;
                    if (mp3)
                        first += 9600;
                    else
                    {
                        EXPECT_NEAR(double(last - first), 48000.0, 1024.0);
                        EXPECT_LT(first, 64u);
                    }
                    for (int side = 0; side < 2; ++side)
                    {
                        EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, side, first + 4000, 16384, 48000.0, 50.0, 3000.0), 440.0, 2.2)
                            << "side " << side;
                        // Stereo on its pair whole; mono whole on both sides (the kit's rule).
                        EXPECT_NEAR(soundmeasure::LevelDb(out, 2, side, first + 2400, mp3 ? 19200 : 38400),
                                    20.0 * std::log10(0.5 / std::sqrt(2.0)), 1.0)
                            << "side " << side;
                    }
                    const std::vector<float> heard(out.begin() + long(first) * 2, out.begin() + long(last) * 2);
                    if (!mp3)
                    {
                        EXPECT_LE(soundmeasure::LongestGap(heard, 2, 0, 0), 4u);
                    }
                    sound->release();
                    system->release();
                }
            }
}

// The resampler the system's software format names is the one voices play through: a tone at
// 0.375 of an 8 kHz sound's rate keeps its level within 1 dB through the spline (OpenAL's best, the
// kit's default), where the linear one takes about 4 dB off it.
TEST(AudioKitSoundRate, TheSoftwareFormatsResamplerIsTheVoicesOne)
{
    const struct
    {
        FMOD_DSP_RESAMPLER method;
        double lowest, highest; // dB of the tone heard against its level in the file
    } cases[] = {{FMOD_DSP_RESAMPLER_SPLINE, -1.0, 0.5}, {FMOD_DSP_RESAMPLER_LINEAR, -6.0, -2.5}};
    const std::vector<uint8_t> wav = MakeWav(Sine(8000, 8000, 3000.0f, 0.5f), 1, 8000, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.method));
        FMOD::System* system = nullptr;
        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
        system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
        ASSERT_EQ(system->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCM16, 2, 8, c.method), FMOD_OK);
        ASSERT_EQ(system->init(64, 0, nullptr), FMOD_OK);
        FMOD::Sound* sound = SoundFromBytes(system, wav, FMOD_DEFAULT);
        ASSERT_NE(sound, nullptr);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        const std::vector<float> out = Render(system, 24000);
        EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, 0, 4000, 16384, 48000.0, 2000.0, 4000.0), 3000.0, 15.0);
        const double db = soundmeasure::LevelDb(out, 2, 0, 4000, 16384) - 20.0 * std::log10(0.5 / std::sqrt(2.0));
        EXPECT_GE(db, c.lowest);
        EXPECT_LE(db, c.highest);
        sound->release();
        system->release();
    }
}
} // namespace audiokitsoundratetests
