// Streams opened through file callbacks while their file is still arriving: they play what has
// come, wait in silence for the rest and go on from where they stopped.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitSpeakerReference.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"
#include "tests/support/SoundMeasure.h"

namespace audiokitgrowingstreamtests
{
using namespace audiokittest;

// A file being received: the callbacks see only the bytes handed over so far.
struct Arriving
{
    std::vector<uint8_t> all;
    size_t received = 0;
    // The download ended with `received` bytes, short of the announced size.
    bool cutShort = false;
    int opens = 0;
    int closes = 0;
};

struct ReadPosition
{
    size_t at = 0;
};

FMOD_RESULT ArrivingOpen(const char* name, int, unsigned int* fileSize, void** handle, void** userData)
{
    Arriving* file = reinterpret_cast<Arriving*>(const_cast<char*>(name));
    if (file->received == 0)
        return FMOD_ERR_NOTREADY;
    ++file->opens;
    *fileSize = unsigned(file->all.size());
    *handle = file;
    *userData = new ReadPosition();
    return FMOD_OK;
}

FMOD_RESULT ArrivingClose(void* handle, void* userData)
{
    ++static_cast<Arriving*>(handle)->closes;
    delete static_cast<ReadPosition*>(userData);
    return FMOD_OK;
}

FMOD_RESULT ArrivingRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead, void* userData)
{
    Arriving* file = static_cast<Arriving*>(handle);
    ReadPosition* position = static_cast<ReadPosition*>(userData);
    const size_t count = std::min(file->received - std::min(position->at, file->received), size_t(size));
    std::memcpy(buffer, file->all.data() + position->at, count);
    position->at += count;
    *bytesRead = unsigned(count);
    // Short of the request: not arrived yet while the file is still coming, else its end.
    if (count >= size)
        return FMOD_OK;
    return file->received < file->all.size() && !file->cutShort ? FMOD_ERR_NOTREADY : FMOD_ERR_FILE_EOF;
}

std::vector<float> Left(const std::vector<float>& stereo)
{
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[i * 2];
    return out;
}

class AudioKitGrowingStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override
    {
        if (system != nullptr)
            system->release();
    }
    FMOD_RESULT Open(Arriving& file, FMOD_MODE mode, FMOD::Sound** sound)
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.useropen = &ArrivingOpen;
        info.userclose = &ArrivingClose;
        info.userread = &ArrivingRead;
        return system->createSound(reinterpret_cast<const char*>(&file), mode, &info, sound);
    }
    // The reference: the whole file decoded as a sample and played.
    std::vector<float> Reference(const std::vector<uint8_t>& bytes, unsigned int frames)
    {
        FMOD::Sound* whole = SoundFromBytes(system, bytes, FMOD_LOOP_OFF | FMOD_2D);
        EXPECT_NE(whole, nullptr);
        if (whole == nullptr)
            return {};
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, whole, false, &channel);
        std::vector<float> out = Left(Render(system, frames));
        channel->stop();
        whole->release();
        return out;
    }
    FMOD::System* system = nullptr;
};

// Index one past the last non-zero sample.
size_t EndOfSound(const std::vector<float>& samples)
{
    size_t end = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            end = i + 1;
    return end;
}

size_t FirstSound(const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return i;
    return samples.size();
}

// Where the first Ogg page with a granule position (the first page of audio) ends.
size_t EndOfFirstAudioPage(const std::vector<uint8_t>& ogg)
{
    size_t at = 0;
    while (at + 27 <= ogg.size() && std::memcmp(ogg.data() + at, "OggS", 4) == 0)
    {
        const size_t segments = ogg[at + 26];
        size_t length = 27 + segments;
        for (size_t k = 0; k < segments && at + 27 + k < ogg.size(); ++k)
            length += ogg[at + 27 + k];
        int64_t granule = 0;
        std::memcpy(&granule, ogg.data() + at + 6, 8);
        at += length;
        if (granule > 0)
            return at;
    }
    return ogg.size();
}

TEST_F(AudioKitGrowingStream, OggAndWavPlayWhatHasArrivedWaitAndGoOn)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t firstPart;
    };
    // A tone offset from zero, so that no played frame is exactly silent.
    const unsigned int frames = 192000;
    std::vector<float> tone = Sine(int(frames), 48000, 440.0f, 0.4f);
    for (float& v : tone)
        v += 0.25f;
    std::vector<uint8_t> ogg = EncodeOgg(tone, 1, 48000);
    std::vector<uint8_t> wav = MakeWav(tone, 1, 48000, true);
    // The Ogg file's first part: its headers, its first page of audio and a little of the next.
    Case cases[] = {{"ogg", ogg, EndOfFirstAudioPage(ogg) + 100}, {"wav", wav, 44 + 4 * 48000}};
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> reference = Reference(c.bytes, frames);
        ASSERT_EQ(reference.size(), frames);

        Arriving file;
        file.all = c.bytes;
        FMOD::Sound* sound = nullptr;
        const FMOD_MODE mode = FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM;
        // Nothing yet, then too little to know the sound: not ready, the file closed again.
        EXPECT_EQ(Open(file, mode, &sound), FMOD_ERR_NOTREADY);
        file.received = 10;
        EXPECT_EQ(Open(file, mode, &sound), FMOD_ERR_NOTREADY);
        EXPECT_EQ(file.opens, file.closes);

        file.received = c.firstPart;
        ASSERT_EQ(Open(file, mode, &sound), FMOD_OK);
        FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
        int channels = 0;
        sound->getFormat(&type, nullptr, &channels, nullptr);
        EXPECT_EQ(type, std::string(c.name) == "ogg" ? FMOD_SOUND_TYPE_OGGVORBIS : FMOD_SOUND_TYPE_WAV);
        EXPECT_EQ(channels, 1);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        std::vector<float> first = Left(Render(system, frames * 3 / 4));
        system->update();
        // What had arrived plays as the whole file does, then silence: the voice waits.
        const size_t played = EndOfSound(first);
        EXPECT_GT(played, 4000u);
        ASSERT_LT(c.firstPart, c.bytes.size());
        EXPECT_LT(played, frames * 3 / 4 - 8192);
        float worst = 0.0f;
        for (size_t i = 0; i < played; ++i)
            worst = std::max(worst, std::fabs(first[i] - reference[i]));
        EXPECT_LT(worst, 1e-4f);
        bool playing = false;
        ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
        EXPECT_TRUE(playing);

        // The rest arrives: the voice goes on from the frame where it stopped, to the end.
        file.received = c.bytes.size();
        std::vector<float> rest = Left(Render(system, frames));
        const size_t resumed = FirstSound(rest);
        ASSERT_LT(resumed, 4096u);
        worst = 0.0f;
        for (size_t i = 0; i + played < reference.size() && resumed + i < rest.size(); ++i)
            worst = std::max(worst, std::fabs(rest[resumed + i] - reference[played + i]));
        EXPECT_LT(worst, 1e-4f);
        EXPECT_NEAR(double(EndOfSound(rest) - resumed), double(frames - played), 1.0);
        unsigned int length = 0;
        sound->getLength(&length, FMOD_TIMEUNIT_PCM);
        EXPECT_EQ(length, frames);
        system->update();
        EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
        EXPECT_EQ(file.closes, file.opens); // complete: closed by the kit already
        sound->release();
        EXPECT_EQ(file.closes, file.opens);
    }
}

TEST_F(AudioKitGrowingStream, AWaitingStreamReleasedClosesItsFile)
{
    std::vector<float> ramp(9600);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.1f + float(i) / 16384.0f;
    Arriving file;
    file.all = MakeWav(ramp, 1, 48000, true);
    file.received = 44 + 4 * 3000;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    std::vector<float> out = Left(Render(system, 12000));
    EXPECT_EQ(EndOfSound(out), 3000u);
    EXPECT_NEAR(out[2999], ramp[2999], 1e-5f);
    system->update();
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK); // still waiting for the rest
    EXPECT_EQ(file.closes, 0);
    sound->release();
    EXPECT_EQ(file.closes, file.opens);
}

// A download that ends short of the size it announced: what arrived plays, then the sound ends
// and its file is closed, rather than the voice waiting for bytes that never come.
TEST_F(AudioKitGrowingStream, ADownloadEndingShortEndsTheSound)
{
    std::vector<float> ramp(9600);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.1f + float(i) / 16384.0f;
    Arriving file;
    file.all = MakeWav(ramp, 1, 48000, true);
    file.received = 44 + 4 * 3000;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    Render(system, 6000);
    system->update();
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    file.cutShort = true;
    Render(system, 6000);
    system->update();
    Render(system, 6000);
    system->update();
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(file.closes, file.opens);
    sound->release();
}
std::vector<std::string> gArrivingWarnings;
void KeepArrivingWarning(const char* message)
{
    gArrivingWarnings.push_back(message);
}

// A WAV still arriving whose sample format the kit does not read is refused as soon as its
// header has come, as the whole file is: a bad file, with one warning naming the format and the
// formats read (and its file closed); a PCM WAV arriving the same way opens without a word.
TEST_F(AudioKitGrowingStream, AnArrivingWavOfAnUnreadFormatIsRefusedWithItsReason)
{
    std::vector<float> tone(4800, 0.25f);
    const std::vector<uint8_t> pcm = MakeWav(tone, 1, 48000, false);
    auto withTag = [&](uint16_t tag, uint16_t bits) {
        std::vector<uint8_t> bytes = pcm;
        bytes[20] = uint8_t(tag & 0xFF);
        bytes[21] = uint8_t(tag >> 8);
        bytes[34] = uint8_t(bits);
        bytes[35] = 0;
        return bytes;
    };
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* named; // nullptr: opens
    } cases[] = {
        {"u-law", withTag(7, 8), "u-law (tag 0x0007) of 8 bits"},
        {"IMA ADPCM", withTag(0x11, 4), "IMA ADPCM (tag 0x0011) of 4 bits"},
        {"FLAC in WAV", withTag(0xF1AC, 16), "FLAC (tag 0xf1ac) of 16 bits"},
        {"PCM of 16 bits", pcm, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        gArrivingWarnings.clear();
        FMOD::SetDecodeWarningHandler(&KeepArrivingWarning);
        Arriving file;
        file.all = c.bytes;
        file.received = 44 + 400; // the header and a little of the data
        FMOD::Sound* sound = nullptr;
        const FMOD_RESULT result = Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound);
        FMOD::SetDecodeWarningHandler(nullptr);
        EXPECT_EQ(file.opens, file.closes + (result == FMOD_OK ? 1 : 0));
        if (c.named == nullptr)
        {
            EXPECT_EQ(result, FMOD_OK);
            EXPECT_TRUE(gArrivingWarnings.empty());
            if (sound != nullptr)
                sound->release();
            continue;
        }
        EXPECT_EQ(result, FMOD_ERR_FILE_BAD);
        ASSERT_EQ(gArrivingWarnings.size(), 1u);
        const std::string& line = gArrivingWarnings[0];
        EXPECT_NE(line.find(c.named), std::string::npos) << line;
        EXPECT_NE(line.find("the kit reads WAV (PCM of 8, 16, 24 or 32 bits, or 32-bit float), Ogg Vorbis and MP3"),
                  std::string::npos)
            << line;
    }
}

// A multichannel Ogg Vorbis file still arriving: what has come plays with every speaker in its
// place, as the whole file does.
TEST_F(AudioKitGrowingStream, ArrivingOggOfEveryLayoutKeepsItsSpeakersPlaces)
{
    for (int channels = 1; channels <= 8; ++channels)
    {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        Arriving file;
        // Four seconds of steady tones (few pages), of which all but the last bytes have come.
        file.all = EncodeOgg(Tones(channels, 44100, 4 * 44100), channels, 44100);
        ASSERT_GT(file.all.size(), 200u);
        file.received = file.all.size() - 100;
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound), FMOD_OK);
        ExpectSpeakers(system, sound, VorbisOrder(channels));
        sound->release();
    }
}

// A WAV of WAVE_FORMAT_EXTENSIBLE still arriving is heard by the speakers its mask states.
TEST_F(AudioKitGrowingStream, ArrivingWavIsHeardByItsChannelMask)
{
    const struct
    {
        uint32_t mask;
        std::vector<Speaker> speakers;
    } layouts[] = {{0xb, {FL, FR, LFE}}, {0x107, {FL, FR, FC, BC}}, {0x137, {FL, FR, FC, BL, BR, BC}},
                   {0x637, {FL, FR, FC, BL, BR, SL, SR}}};
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << layout.mask);
        const int channels = int(layout.speakers.size());
        Arriving file;
        file.all = MakeExtensibleWav(Tones(channels, 44100, 2 * 44100), channels, 44100, layout.mask);
        file.received = file.all.size() / 2;
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound), FMOD_OK);
        ExpectSpeakers(system, sound, layout.speakers);
        sound->release();
    }
}

// An arriving Ogg file of another codec is refused, naming it, as soon as its first packet has
// come (it was waited for, answering not ready, until the whole file was there).
TEST_F(AudioKitGrowingStream, AnArrivingOggOfAnotherCodecIsRefusedWithItsName)
{
    DecodeWarningLines warnings;
    const std::vector<std::string>& lines = warnings.Lines();
    const std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xbb, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::vector<uint8_t>> packets = {head, tags};
    for (int k = 0; k < 50; ++k)
        packets.push_back(std::vector<uint8_t>(200, uint8_t(0xfc)));
    Arriving file;
    file.all = OggOfPackets(packets);
    file.received = 200; // the first page and a little more
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(file.opens, file.closes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Ogg Opus is not read"), std::string::npos) << lines[0];
}

// An arriving chained Ogg file of links of one shape plays every link, as the whole file does.
TEST_F(AudioKitGrowingStream, AnArrivingChainPlaysEveryLink)
{
    std::vector<float> first, second;
    for (float v : Sine(44100, 44100, 440.0f, 0.4f))
        first.insert(first.end(), 2, v);
    // Four seconds, so that the pages not yet arrived are past the part played.
    for (float v : Sine(4 * 44100, 44100, 660.0f, 0.4f))
        second.insert(second.end(), 2, v);
    Arriving file;
    file.all = EncodeOgg(first, 2, 44100, 31);
    const std::vector<uint8_t> link = EncodeOgg(second, 2, 44100, 32);
    file.all.insert(file.all.end(), link.begin(), link.end());
    file.received = file.all.size() - 50;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    const std::vector<float> out = Render(system, 48000 * 2);
    EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, 0, 8000, 16384, 48000.0), 440.0, 2.2);
    EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, 0, 48000 + 8000, 16384, 48000.0), 660.0, 3.3);
    sound->release();
}

// An arriving chained Ogg file whose second link is of another shape: the first link plays, and
// where its sound ends is said once (it ended without a word).
TEST_F(AudioKitGrowingStream, AnArrivingChainOfAnotherShapeSaysWhereItsSoundEnds)
{
    DecodeWarningLines warnings;
    const std::vector<std::string>& lines = warnings.Lines();
    std::vector<float> stereo;
    for (float v : Sine(44100, 44100, 440.0f, 0.4f))
        stereo.insert(stereo.end(), 2, v);
    Arriving file;
    file.all = EncodeOgg(stereo, 2, 44100, 31);
    // Four seconds, so that the pages not yet arrived are past its start.
    const std::vector<uint8_t> second = EncodeOgg(Sine(4 * 22050, 22050, 660.0f, 0.4f), 1, 22050, 32);
    file.all.insert(file.all.end(), second.begin(), second.end());
    file.received = file.all.size() - 50;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(Open(file, FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESTREAM, &sound), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    const std::vector<float> out = Render(system, 48000 * 3 / 2);
    system->update();
    EXPECT_NEAR(soundmeasure::SpectralPeak(out, 2, 0, 8000, 16384, 48000.0), 440.0, 2.2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("a link of 22050 Hz, 1 channels after 44100 Hz, 2 channels ends the sound"),
              std::string::npos)
        << lines[0];
    sound->release();
}
} // namespace audiokitgrowingstreamtests
