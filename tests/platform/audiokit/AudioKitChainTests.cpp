// Chained Ogg Vorbis files (links one after another, as `cat a.ogg b.ogg` makes): every link is
// played, decoded whole and streamed alike; links of another rate or channel count are refused
// with a line that names both shapes, once for the open. Ogg of other codecs and ADTS AAC are
// refused naming what they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitchaintests
{
using namespace audiokittest;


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
            DecodeWarningLines warnings;
            FMOD::System* system = CreateManualSystem();
            ASSERT_NE(system, nullptr);
            FMOD::Sound* sound = SoundFromBytes(system, bytes, mode);
            ASSERT_NE(sound, nullptr);
            EXPECT_TRUE(warnings.Lines().empty());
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
            DecodeWarningLines warnings;
            FMOD::System* system = CreateManualSystem();
            ASSERT_NE(system, nullptr);
            EXPECT_EQ(SoundFromBytes(system, bytes, mode), nullptr);
            ASSERT_EQ(warnings.Lines().size(), 1u);
            EXPECT_NE(warnings.Lines()[0].find(c.named), std::string::npos) << warnings.Lines()[0];
            EXPECT_NE(warnings.Lines()[0].find("share one rate and channel count"), std::string::npos);
            system->release();
        }
}

std::vector<uint8_t> Bytes(const char* text, size_t length, size_t padTo)
{
    std::vector<uint8_t> out(text, text + length);
    out.resize(std::max(length, padTo), 0);
    return out;
}

// Files of a form the kit does not read, opened whole and as streams: refused with one line that
// names the form found and the formats the kit reads.
TEST(AudioKitRefusal, OggOfOtherCodecsAndAdtsNameTheFormFoundOnce)
{
    // Ogg Opus: its identification header (version 1, stereo, 312 frames pre-skip, 48 kHz),
    // comment header and a few audio packets.
    std::vector<uint8_t> opusHead = Bytes("OpusHead\x01\x02\x38\x01\x80\xbb\x00\x00\x00\x00\x00", 19, 19);
    const std::vector<uint8_t> opus =
        OggOfPackets({opusHead, Bytes("OpusTags", 8, 16), Bytes("\xfc\xff\xfe", 3, 40), Bytes("\xfc\xff\xfe", 3, 40)});
    // FLAC in Ogg: the mapping's first packet (0x7F "FLAC", version 1.0, one header packet to
    // follow, then "fLaC" and STREAMINFO).
    std::vector<uint8_t> flacHead = Bytes("\x7f" "FLAC\x01\x00\x00\x01" "fLaC\x00\x00\x00\x22", 17, 17 + 34);
    const std::vector<uint8_t> flac = OggOfPackets({flacHead, Bytes("\x84\x00\x00\x08", 4, 12), Bytes("\xff\xf8", 2, 64)});
    // ADTS AAC: frames of a 7-byte header (MPEG-4, AAC LC, 44.1 kHz, stereo) and their payload.
    std::vector<uint8_t> adts;
    for (int frame = 0; frame < 8; ++frame)
    {
        const unsigned length = 7 + 57;
        const uint8_t header[7] = {0xFF, 0xF1, 0x50, 0x80, uint8_t((length >> 3) & 0xFF),
                                   uint8_t(((length & 7) << 5) | 0x1F), 0xFC};
        adts.insert(adts.end(), header, header + 7);
        adts.resize(adts.size() + 57, 0x21);
    }
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* named;
    } cases[] = {
        {"Ogg Opus", opus, "Ogg Opus is not read"},
        {"FLAC in Ogg", flac, "FLAC in Ogg is not read"},
        {"ADTS AAC", adts, "AAC data (ADTS) is not read"},
    };
    for (const auto& c : cases)
        for (const FMOD_MODE mode : {FMOD_MODE(FMOD_DEFAULT), FMOD_MODE(FMOD_CREATESTREAM)})
            [&] {
            SCOPED_TRACE(testing::Message() << c.what << (mode == FMOD_CREATESTREAM ? ", streamed" : ", whole"));
            DecodeWarningLines warnings;
            FMOD::System* system = CreateManualSystem();
            ASSERT_NE(system, nullptr);
            EXPECT_EQ(SoundFromBytes(system, c.bytes, mode), nullptr);
            system->release();
            ASSERT_EQ(warnings.Lines().size(), 1u);
            EXPECT_NE(warnings.Lines()[0].find(c.named), std::string::npos) << warnings.Lines()[0];
            EXPECT_NE(warnings.Lines()[0].find("the kit reads WAV (PCM of 8, 16, 24 or 32 bits, or 32-bit float), Ogg "
                                             "Vorbis and MP3"),
                      std::string::npos)
                << warnings.Lines()[0];
            }();
}
} // namespace audiokitchaintests
