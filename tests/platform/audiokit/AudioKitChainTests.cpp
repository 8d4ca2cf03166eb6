// Chained Ogg Vorbis files (links one after another, as `cat a.ogg b.ogg` makes): every link is
// played, decoded whole and streamed alike; links of another rate or channel count are refused
// with a line that names both shapes, once for the open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitchaintests
{
using namespace audiokittest;

std::vector<std::string> gChainWarnings;
void KeepChainWarning(const char* message)
{
    gChainWarnings.push_back(message);
}
struct ChainWarnings
{
    ChainWarnings()
    {
        gChainWarnings.clear();
        FMOD::SetDecodeWarningHandler(&KeepChainWarning);
    }
    ~ChainWarnings() { FMOD::SetDecodeWarningHandler(nullptr); }
};

struct Link
{
    int rate, channels;
    float tone; // Hz, on every channel
};

std::vector<uint8_t> Chain(const std::vector<Link>& links)
{
    std::vector<uint8_t> bytes;
    int serial = 100;
    for (const Link& link : links)
    {
        const std::vector<float> mono = Sine(link.rate, link.rate, link.tone, 0.4f); // one second
        std::vector<float> samples;
        for (float v : mono)
            samples.insert(samples.end(), size_t(link.channels), v);
        const std::vector<uint8_t> part = EncodeOgg(samples, link.channels, link.rate, serial++);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

TEST(AudioKitChain, EveryLinkOfOneShapeIsPlayedWholeAndStreamed)
{
    const std::vector<std::vector<Link>> chains = {
        {{44100, 2, 440.0f}, {44100, 2, 660.0f}},
        {{22050, 1, 440.0f}, {22050, 1, 660.0f}, {22050, 1, 880.0f}},
        {{48000, 6, 440.0f}, {48000, 6, 660.0f}},
    };
    for (const auto& links : chains)
        for (const FMOD_MODE mode : {FMOD_MODE(FMOD_DEFAULT), FMOD_MODE(FMOD_CREATESTREAM)})
        {
            SCOPED_TRACE(testing::Message() << links.size() << " links of " << links[0].rate << " Hz, "
                                            << links[0].channels << " channels"
                                            << (mode == FMOD_CREATESTREAM ? ", streamed" : ", whole"));
            const std::vector<uint8_t> bytes = Chain(links);
            ChainWarnings warnings;
            FMOD::System* system = CreateManualSystem();
            ASSERT_NE(system, nullptr);
            FMOD::Sound* sound = SoundFromBytes(system, bytes, mode);
            ASSERT_NE(sound, nullptr);
            EXPECT_TRUE(gChainWarnings.empty());
            unsigned int length = 0;
            ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_PCM), FMOD_OK);
            EXPECT_EQ(length, unsigned(links.size()) * unsigned(links[0].rate));
            FMOD::Channel* channel = nullptr;
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
            const std::vector<float> out = Render(system, unsigned(links.size()) * 48000u + 4800u);
            // Each link's second heard in turn at its own tone, then the end.
            for (size_t k = 0; k < links.size(); ++k)
                EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, 0, k * 48000 + 8000, 16384, 48000.0), links[k].tone,
                            links[k].tone * 0.005)
                    << "link " << k;
            // No gap where one link gives way to the next.
            const std::vector<float> heard(out.begin(), out.begin() + long(links.size() * 48000 - 200) * 2);
            EXPECT_LE(soundmeasure::LongestGap(heard, 2, 0, 100), 2u);
            EXPECT_LT(soundmeasure::LevelDb(out, 2, 0, links.size() * 48000 + 1200, 2400), -80.0);
            EXPECT_GT(soundmeasure::LevelDb(out, 2, 0, links.size() * 48000 - 2400, 1200), -20.0);
            sound->release();
            system->release();
        }
}

TEST(AudioKitChain, LinksOfAnotherShapeAreRefusedWithBothShapesNamedOnce)
{
    const struct
    {
        std::vector<Link> links;
        const char* named;
    } cases[] = {
        {{{44100, 2, 440.0f}, {22050, 2, 660.0f}}, "link 2 of 2 is 22050 Hz, 2 channels after 44100 Hz, 2 channels"},
        {{{44100, 2, 440.0f}, {44100, 1, 660.0f}}, "link 2 of 2 is 44100 Hz, 1 channels after 44100 Hz, 2 channels"},
        {{{48000, 1, 440.0f}, {48000, 1, 660.0f}, {8000, 1, 880.0f}},
         "link 3 of 3 is 8000 Hz, 1 channels after 48000 Hz, 1 channels"},
    };
    for (const auto& c : cases)
        for (const FMOD_MODE mode : {FMOD_MODE(FMOD_DEFAULT), FMOD_MODE(FMOD_CREATESTREAM)})
        {
            SCOPED_TRACE(testing::Message() << c.named << (mode == FMOD_CREATESTREAM ? ", streamed" : ", whole"));
            const std::vector<uint8_t> bytes = Chain(c.links);
            ChainWarnings warnings;
            FMOD::System* system = CreateManualSystem();
            ASSERT_NE(system, nullptr);
            EXPECT_EQ(SoundFromBytes(system, bytes, mode), nullptr);
            ASSERT_EQ(gChainWarnings.size(), 1u);
            EXPECT_NE(gChainWarnings[0].find(c.named), std::string::npos) << gChainWarnings[0];
            EXPECT_NE(gChainWarnings[0].find("share one rate and channel count"), std::string::npos);
            system->release();
        }
}
} // namespace audiokitchaintests
