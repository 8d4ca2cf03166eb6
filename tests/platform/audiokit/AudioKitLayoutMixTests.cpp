// Sounds of more channels than the output, played as 2D voices on the stereo loopback output:
// every speaker of the sound's layout is heard as the platform's one channel mix (the reference
// decoder's) folds it down, whole in memory and streamed. A mono voice keeps the kit's own rule
// (the same samples, whole, on both sides) and a stereo one its pair.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitSpeakerReference.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitlayoutmixtests
{
using namespace audiokittest;

TEST(AudioKitLayoutMix, MultichannelVoicesFoldEverySpeakerIntoTheStereoOutput)
{
    // Channel c holds a steady level 0.05 (c + 1): FL, FR, C, LFE, BL, BR, SL, SR.
    const float w = 0.70710678f;
    const struct
    {
        int channels;
        float left, right;
    } cases[] = {
        {1, 0.05f, 0.05f},
        {2, 0.05f, 0.10f},
        {4, 0.05f + w * 0.15f, 0.10f + w * 0.20f}, // quad: the back pair at -3 dB
        {6, 0.05f + w * (0.15f + 0.25f), 0.10f + w * (0.15f + 0.30f)},
        {8, 0.05f + w * (0.15f + 0.25f + 0.35f), 0.10f + w * (0.15f + 0.30f + 0.40f)},
    };
    for (const FMOD_MODE mode : {FMOD_MODE(FMOD_DEFAULT), FMOD_MODE(FMOD_CREATESTREAM)})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.channels << " channels" << (mode == FMOD_CREATESTREAM ? ", streamed" : ""));
            const int frames = 24000;
            std::vector<float> samples(size_t(frames) * size_t(c.channels));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.05f * float(i % size_t(c.channels) + 1);
            FMOD::System* system = CreateManualSystem();
            ASSERT_NE(system, nullptr);
            FMOD::Sound* sound = SoundFromBytes(system, MakeWav(samples, c.channels, 48000, true), mode);
            ASSERT_NE(sound, nullptr);
            FMOD::Channel* channel = nullptr;
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
            const std::vector<float> out = Render(system, 8192);
            ASSERT_EQ(out.size(), 8192u * 2u);
            // Past the voice's start, well before its end: the steady mix.
            for (size_t f = 2048; f < 8192; f += 1021)
            {
                EXPECT_NEAR(out[f * 2], c.left, 2e-3f) << f;
                EXPECT_NEAR(out[f * 2 + 1], c.right, 2e-3f) << f;
            }
            sound->release();
            system->release();
        }
}

// Ogg Vorbis files of every layout Vorbis states, at the rates of real files, decoded whole and
// streamed: each speaker in its place on the stereo output.
TEST(AudioKitLayoutMix, EveryVorbisLayoutAtEveryRateIsHeardInItsSpeakersPlaces)
{
    for (const int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000})
        for (int channels = 1; channels <= 8; ++channels)
        {
            const std::vector<uint8_t> ogg = EncodeOgg(Tones(channels, rate, rate), channels, rate);
            ASSERT_FALSE(ogg.empty()) << rate << " Hz, " << channels << " channels";
            for (const FMOD_MODE mode : {FMOD_MODE(FMOD_DEFAULT), FMOD_MODE(FMOD_CREATESTREAM)})
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels"
                                                << (mode == FMOD_CREATESTREAM ? ", streamed" : ", whole"));
                FMOD::System* system = CreateManualSystem();
                ASSERT_NE(system, nullptr);
                FMOD::Sound* sound = SoundFromBytes(system, ogg, mode);
                ASSERT_NE(sound, nullptr);
                ExpectSpeakers(system, sound, VorbisOrder(channels));
                sound->release();
                system->release();
            }
        }
}

// WAV files of WAVE_FORMAT_EXTENSIBLE are heard by the speakers their channel mask states, not by
// their count's layout, whole, streamed and at the rates of real files.
TEST(AudioKitLayoutMix, EveryWavChannelMaskIsHeardInItsSpeakersPlaces)
{
    const struct
    {
        const char* name;
        uint32_t mask;
        std::vector<Speaker> speakers; // in the mask's bit order
    } layouts[] = {
        {"stereo", 0x3, {FL, FR}},
        {"2.1", 0xb, {FL, FR, LFE}},
        {"3.0", 0x7, {FL, FR, FC}},
        {"3.0 back", 0x103, {FL, FR, BC}},
        {"3.1", 0xf, {FL, FR, FC, LFE}},
        {"4.0", 0x107, {FL, FR, FC, BC}},
        {"quad", 0x33, {FL, FR, BL, BR}},
        {"quad side", 0x603, {FL, FR, SL, SR}},
        {"5.0", 0x37, {FL, FR, FC, BL, BR}},
        {"5.0 side", 0x607, {FL, FR, FC, SL, SR}},
        {"5.1", 0x3f, {FL, FR, FC, LFE, BL, BR}},
        {"5.1 side", 0x60f, {FL, FR, FC, LFE, SL, SR}},
        {"6.0", 0x707, {FL, FR, FC, BC, SL, SR}},
        {"hexagonal", 0x137, {FL, FR, FC, BL, BR, BC}},
        {"6.1", 0x70f, {FL, FR, FC, LFE, BC, SL, SR}},
        {"7.0", 0x637, {FL, FR, FC, BL, BR, SL, SR}},
        {"7.1", 0x63f, {FL, FR, FC, LFE, BL, BR, SL, SR}},
    };
    for (const int rate : {8000, 44100, 48000, 192000})
        for (const auto& layout : layouts)
        {
            const int channels = int(layout.speakers.size());
            const std::vector<uint8_t> wav = MakeExtensibleWav(Tones(channels, rate, rate), channels, rate, layout.mask);
            for (const FMOD_MODE mode : {FMOD_MODE(FMOD_DEFAULT), FMOD_MODE(FMOD_CREATESTREAM)})
            {
                SCOPED_TRACE(testing::Message() << layout.name << " at " << rate << " Hz"
                                                << (mode == FMOD_CREATESTREAM ? ", streamed" : ", whole"));
                FMOD::System* system = CreateManualSystem();
                ASSERT_NE(system, nullptr);
                FMOD::Sound* sound = SoundFromBytes(system, wav, mode);
                ASSERT_NE(sound, nullptr);
                ExpectSpeakers(system, sound, layout.speakers);
                sound->release();
                system->release();
            }
        }
}
} // namespace audiokitlayoutmixtests
