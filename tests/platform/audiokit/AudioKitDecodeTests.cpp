// Sound creation from WAV, Ogg Vorbis, MP3, raw PCM and user callbacks, and the refusal of
// bad data without reading past it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <vorbis/vorbisenc.h>
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"

namespace audiokitdecodetests
{
using namespace audiokittest;

std::vector<float> Stereo(const std::vector<float>& left)
{
    std::vector<float> out;
    for (float v : left)
    {
        out.push_back(v);
        out.push_back(-v);
    }
    return out;
}

TEST(AudioKitDecode, WavFormatsDecodeToTheirSamples)
{
    std::vector<float> sine = Sine(1000, 22050, 300.0f, 0.5f);
    for (bool asFloat : {false, true})
    {
        std::vector<uint8_t> wav = MakeWav(Stereo(sine), 2, 22050, asFloat);
        FMOD::DecodedSound decoded;
        ASSERT_EQ(FMOD::DecodeSoundData(wav.data(), wav.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_OK);
        EXPECT_EQ(decoded.type, FMOD_SOUND_TYPE_WAV);
        EXPECT_EQ(decoded.channels, 2);
        EXPECT_EQ(decoded.frequency, 22050);
        EXPECT_EQ(decoded.frames, 1000u);
        EXPECT_EQ(decoded.format, asFloat ? FMOD_SOUND_FORMAT_PCMFLOAT : FMOD_SOUND_FORMAT_PCM16);
        if (asFloat)
            EXPECT_EQ(static_cast<float*>(decoded.data)[2 * 17 + 1], -sine[17]);
        else
            EXPECT_NEAR(static_cast<int16_t*>(decoded.data)[2 * 17] / 32767.0f, sine[17], 1e-4f);
        FMOD::FreeDecodedSound(decoded);
    }
}

TEST(AudioKitDecode, BadWavDataIsRefused)
{
    std::vector<uint8_t> good = MakeWav(Sine(100, 8000, 100.0f, 0.5f), 1, 8000, false);
    struct Case
    {
        const char* what;
        size_t offset; // byte to overwrite (32-bit little-endian), or SIZE_MAX to truncate
        uint32_t value;
        size_t truncateTo;
        FMOD_RESULT expected;
    };
    const Case cases[] = {
        {"fmt chunk longer than the file", 16, 0x7FFFFFF0, 0, FMOD_ERR_FILE_BAD},
        {"fmt chunk too short", 16, 8, 0, FMOD_ERR_FILE_BAD},
        {"truncated before the first whole frame", SIZE_MAX, 0, 45, FMOD_ERR_FILE_BAD},
        {"truncated inside the header", SIZE_MAX, 0, 30, FMOD_ERR_FILE_BAD},
        {"zero channels", 22, 0x00000000 | (1u << 16) * 0, 0, FMOD_ERR_INVALID_PARAM},
        {"nine channels", 22, 9, 0, FMOD_ERR_INVALID_PARAM},
        {"zero rate", 24, 0, 0, FMOD_ERR_INVALID_PARAM},
        {"unknown encoding", 20, 0x00010002, 0, FMOD_ERR_FILE_BAD},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        if (c.offset == SIZE_MAX)
            bytes.resize(c.truncateTo);
        else if (c.offset == 22)
        {
            bytes[22] = uint8_t(c.value);
            bytes[23] = uint8_t(c.value >> 8);
        }
        else
            std::memcpy(bytes.data() + c.offset, &c.value, 4);
        // An exact-size heap copy, so that a read past the end is caught by the sanitizers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        FMOD::DecodedSound decoded;
        EXPECT_EQ(FMOD::DecodeSoundData(exact.get(), bytes.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), c.expected)
            << c.what;
        EXPECT_EQ(decoded.data, nullptr) << c.what;
    }
}

TEST(AudioKitDecode, OggAndMp3DecodeToTheToneTheyCarry)
{
    std::vector<float> tone = Sine(44100, 44100, 440.0f, 0.5f);
    struct Case
    {
        FMOD_SOUND_TYPE type;
        std::vector<uint8_t> bytes;
    };
    Case cases[] = {{FMOD_SOUND_TYPE_OGGVORBIS, EncodeOgg(Stereo(tone), 2, 44100)},
                    {FMOD_SOUND_TYPE_MPEG, EncodeMp3(Stereo(tone), 2, 44100)}};
    for (Case& c : cases)
    {
        ASSERT_GT(c.bytes.size(), 1000u);
        FMOD::DecodedSound decoded;
        ASSERT_EQ(FMOD::DecodeSoundData(c.bytes.data(), c.bytes.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_OK);
        EXPECT_EQ(decoded.type, c.type);
        EXPECT_EQ(decoded.channels, 2);
        EXPECT_EQ(decoded.frequency, 44100);
        EXPECT_NEAR(double(decoded.frames), 44100.0, 44100.0 * 0.1);
        const float* samples = static_cast<const float*>(decoded.data);
        float peakLeft = 0.0f, peakRight = 0.0f;
        double correlation = 0.0;
        for (unsigned int f = 4410; f < decoded.frames - 4410; ++f)
        {
            peakLeft = std::max(peakLeft, samples[2 * f]);
            peakRight = std::max(peakRight, -samples[2 * f + 1]);
            correlation += double(samples[2 * f]) * double(samples[2 * f + 1]);
        }
        EXPECT_NEAR(peakLeft, 0.5f, 0.05f);
        EXPECT_NEAR(peakRight, 0.5f, 0.05f);
        EXPECT_LT(correlation, 0.0); // the right channel is the negated left
        FMOD::FreeDecodedSound(decoded);

        // Cut in half, a stream still decodes what it holds; garbage after the signature fails.
        std::vector<uint8_t> broken(c.bytes.begin(), c.bytes.begin() + 64);
        for (size_t i = 8; i < broken.size(); ++i)
            broken[i] = uint8_t(i * 37);
        EXPECT_EQ(FMOD::DecodeSoundData(broken.data(), broken.size(), c.type, decoded), FMOD_ERR_FILE_BAD);
        EXPECT_EQ(decoded.data, nullptr);

        // Suggested a type the kit has no codec for, a stream with a signature (Ogg) still opens;
        // one without (MP3) is a format error, which callers answer by retrying without it.
        const FMOD_RESULT suggested = FMOD::DecodeSoundData(c.bytes.data(), c.bytes.size(), FMOD_SOUND_TYPE(8), decoded);
        EXPECT_EQ(suggested, c.type == FMOD_SOUND_TYPE_MPEG ? FMOD_ERR_FORMAT : FMOD_OK);
        EXPECT_EQ(decoded.data != nullptr, suggested == FMOD_OK);
        FMOD::FreeDecodedSound(decoded);
    }
    FMOD::DecodedSound decoded;
    const char text[] = "just some text";
    EXPECT_EQ(FMOD::DecodeSoundData(text, sizeof(text), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_ERR_FILE_BAD);
}

namespace
{
std::vector<std::string> gDecodeWarnings;
void KeepDecodeWarning(const char* message)
{
    gDecodeWarnings.push_back(message);
}

// Collects the decoder's warnings while it lives.
struct DecodeWarnings
{
    DecodeWarnings()
    {
        gDecodeWarnings.clear();
        FMOD::SetDecodeWarningHandler(&KeepDecodeWarning);
    }
    ~DecodeWarnings() { FMOD::SetDecodeWarningHandler(nullptr); }
    const std::vector<std::string>& All() const { return gDecodeWarnings; }
};

} // namespace

// A WAV whose data size runs past the end of the file (a piped writer's 0xFFFFFFFF, a download
// cut short) plays the whole frames the file holds, and says so.
TEST(AudioKitDecode, WavDataPastTheEndOfTheFilePlaysWhatTheFileHolds)
{
    const std::vector<float> tone = Sine(100, 8000, 100.0f, 0.5f);
    const std::vector<uint8_t> good = MakeWav(Stereo(tone), 2, 8000, false); // 44-byte header, 4 bytes a frame
    ASSERT_EQ(good.size(), 44u + 400u);
    struct Case
    {
        const char* what;
        uint32_t announced; // the data chunk's size field
        size_t fileSize;
        unsigned int frames;
    };
    const Case cases[] = {
        {"piped: size 0xFFFFFFFF, every sample present", 0xFFFFFFFFu, good.size(), 100},
        {"announced one byte more than present", 401, good.size(), 100},
        {"cut in half", 400, 44 + 200, 50},
        {"cut inside a frame", 400, 44 + 203, 50},
        {"cut after the first frame", 0xFFFFFFFFu, 44 + 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(c.fileSize));
        std::memcpy(bytes.data() + 40, &c.announced, 4);
        // An exact-size heap copy, so that a read past the end is caught by the sanitizers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        ASSERT_EQ(FMOD::DecodeSoundData(exact.get(), bytes.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_OK);
        EXPECT_EQ(decoded.frames, c.frames);
        EXPECT_EQ(decoded.channels, 2);
        EXPECT_EQ(decoded.bytes, size_t(c.frames) * 4u);
        const int16_t* samples = static_cast<const int16_t*>(decoded.data);
        for (unsigned int f = 0; f < decoded.frames; ++f)
        {
            EXPECT_NEAR(samples[2 * f] / 32767.0f, tone[f], 1e-4f) << f;
            EXPECT_NEAR(samples[2 * f + 1] / 32767.0f, -tone[f], 1e-4f) << f;
        }
        ASSERT_EQ(warnings.All().size(), 1u);
        EXPECT_NE(warnings.All()[0].find("playing " + std::to_string(c.frames) + " frames"), std::string::npos)
            << warnings.All()[0];
        FMOD::FreeDecodedSound(decoded);
    }
    // The whole file, as announced: no warning.
    DecodeWarnings warnings;
    FMOD::DecodedSound decoded;
    ASSERT_EQ(FMOD::DecodeSoundData(good.data(), good.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_OK);
    EXPECT_EQ(decoded.frames, 100u);
    EXPECT_TRUE(warnings.All().empty());
    FMOD::FreeDecodedSound(decoded);
}

// A WAV of a sample format the kit does not read (u-law, A-law, ADPCM, a FLAC-in-WAV tag) and
// FLAC or AIFF data are refused as bad files with one warning that names what was refused and
// which formats are read; a PCM WAV says nothing.
TEST(AudioKitDecode, RefusedFormatsNameTheirReasonAndTheFormatsRead)
{
    const std::vector<uint8_t> pcm = MakeWav(Sine(100, 8000, 100.0f, 0.5f), 1, 8000, false);
    auto withTag = [&](uint16_t tag, uint16_t bits) {
        std::vector<uint8_t> bytes = pcm;
        bytes[20] = uint8_t(tag & 0xFF);
        bytes[21] = uint8_t(tag >> 8);
        bytes[34] = uint8_t(bits);
        bytes[35] = 0;
        return bytes;
    };
    std::vector<uint8_t> flac = {'f', 'L', 'a', 'C', 0, 0, 0, 34};
    flac.resize(64, 0);
    std::vector<uint8_t> aiff = {'F', 'O', 'R', 'M', 0, 0, 0, 56, 'A', 'I', 'F', 'F'};
    aiff.resize(64, 0);
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* named;
    } cases[] = {
        {"u-law", withTag(7, 8), "u-law (tag 0x0007) of 8 bits"},
        {"A-law", withTag(6, 8), "A-law (tag 0x0006) of 8 bits"},
        {"ADPCM", withTag(2, 4), "Microsoft ADPCM (tag 0x0002) of 4 bits"},
        {"FLAC in WAV", withTag(0xF1AC, 16), "FLAC (tag 0xf1ac) of 16 bits"},
        {"PCM of 12 bits", withTag(1, 12), "PCM (tag 0x0001) of 12 bits"},
        {"FLAC", flac, "FLAC data is not read"},
        {"AIFF", aiff, "AIFF data is not read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        EXPECT_EQ(FMOD::DecodeSoundData(c.bytes.data(), c.bytes.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_ERR_FILE_BAD);
        ASSERT_EQ(warnings.All().size(), 1u);
        const std::string& line = warnings.All()[0];
        EXPECT_NE(line.find(c.named), std::string::npos) << line;
        EXPECT_NE(line.find("the kit reads WAV (PCM of 8, 16, 24 or 32 bits, or 32-bit float), Ogg Vorbis and MP3"),
                  std::string::npos)
            << line;
    }
    DecodeWarnings warnings;
    FMOD::DecodedSound decoded;
    ASSERT_EQ(FMOD::DecodeSoundData(pcm.data(), pcm.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_OK);
    EXPECT_TRUE(warnings.All().empty());
    FMOD::FreeDecodedSound(decoded);
}

// Bytes before an MP3's first frame (more than the decoder's own resync reach, false frame
// headers among them, or after an ID3 tag) are skipped: the file decodes as the clean one does,
// whole and as a stream, with a warning.
TEST(AudioKitDecode, Mp3AfterJunkDecodesFromItsFirstFrame)
{
    const std::vector<uint8_t> clean = EncodeMp3(Stereo(Sine(22050, 44100, 440.0f, 0.5f)), 2, 44100);
    ASSERT_GT(clean.size(), 1000u);
    FMOD::DecodedSound reference;
    ASSERT_EQ(FMOD::DecodeSoundData(clean.data(), clean.size(), FMOD_SOUND_TYPE_UNKNOWN, reference), FMOD_OK);
    std::vector<uint8_t> noise(5000);
    uint32_t seed = 12345;
    for (uint8_t& b : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    // A lone frame header whose frame no second header follows.
    std::vector<uint8_t> falseHeader = {'j', 'u', 'n', 'k', 0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 6, 'T', 'I', 'T', '2', 0, 0};
    struct Case
    {
        const char* what;
        std::vector<uint8_t> before;
        FMOD_SOUND_TYPE hint;
        size_t skipped;
    };
    const Case cases[] = {
        {"one byte", {0x00}, FMOD_SOUND_TYPE_UNKNOWN, 1},
        {"5000 bytes of noise", noise, FMOD_SOUND_TYPE_UNKNOWN, 5000},
        {"noise, suggested as MPEG", noise, FMOD_SOUND_TYPE_MPEG, 5000},
        {"a false frame header", falseHeader, FMOD_SOUND_TYPE_UNKNOWN, falseHeader.size()},
        {"an ID3 tag, then noise", [&] {
             std::vector<uint8_t> v = tag;
             v.insert(v.end(), noise.begin(), noise.begin() + 3000);
             return v;
         }(),
         FMOD_SOUND_TYPE_UNKNOWN, 3000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = c.before;
        bytes.insert(bytes.end(), clean.begin(), clean.end());
        EXPECT_EQ(FMOD::SniffSoundType(bytes.data(), bytes.size(), c.hint), FMOD_SOUND_TYPE_MPEG);
        DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        ASSERT_EQ(FMOD::DecodeSoundData(bytes.data(), bytes.size(), c.hint, decoded), FMOD_OK);
        EXPECT_EQ(decoded.type, FMOD_SOUND_TYPE_MPEG);
        EXPECT_EQ(decoded.channels, 2);
        EXPECT_EQ(decoded.frequency, 44100);
        ASSERT_EQ(decoded.bytes, reference.bytes);
        EXPECT_EQ(std::memcmp(decoded.data, reference.data, reference.bytes), 0);
        FMOD::FreeDecodedSound(decoded);
        ASSERT_EQ(warnings.All().size(), 1u);
        EXPECT_EQ(warnings.All()[0], "MPEG data: skipped " + std::to_string(c.skipped) + " bytes before the first frame");

        // As a stream, through a system: the same length, and it plays.
        FMOD::System* system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        FMOD::Sound* sound = SoundFromBytes(system, bytes, FMOD_CREATESTREAM);
        ASSERT_NE(sound, nullptr);
        unsigned int length = 0;
        EXPECT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_PCM), FMOD_OK);
        EXPECT_EQ(length, reference.frames);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        const std::vector<float> out = Render(system, 8192);
        float peak = 0.0f;
        for (size_t i = 4096; i < out.size(); ++i)
            peak = std::max(peak, std::fabs(out[i]));
        EXPECT_GT(peak, 0.2f);
        EXPECT_EQ(warnings.All().size(), 2u);
        sound->release();
        system->release();
    }
    FMOD::FreeDecodedSound(reference);
    // Noise alone is still no sound.
    FMOD::DecodedSound decoded;
    EXPECT_EQ(FMOD::DecodeSoundData(noise.data(), noise.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(FMOD::SniffSoundType(noise.data(), noise.size(), FMOD_SOUND_TYPE_UNKNOWN), FMOD_SOUND_TYPE_UNKNOWN);
}

class AudioKitSounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override { system->release(); }
    FMOD::System* system = nullptr;
};

namespace
{
FMOD_RESULT RampRead(FMOD_SOUND* sound, void* data, unsigned int datalen)
{
    void* userData = nullptr;
    reinterpret_cast<FMOD::Sound*>(sound)->getUserData(&userData);
    int* counter = static_cast<int*>(userData);
    int16_t* samples = static_cast<int16_t*>(data);
    for (unsigned int i = 0; i < datalen / 2; ++i)
        samples[i] = int16_t((*counter)++);
    return FMOD_OK;
}

struct FakeFile
{
    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t bytesRead = 0;
};
FakeFile* s_OpenedFile = nullptr;
FMOD_RESULT FakeOpen(const char* name, int, unsigned int* size, void** handle, void**)
{
    if (std::strcmp(name, "present.wav") != 0)
        return FMOD_ERR_FILE_NOTFOUND;
    *size = unsigned(s_OpenedFile->bytes.size());
    *handle = s_OpenedFile;
    return FMOD_OK;
}
FMOD_RESULT FakeClose(void*, void*)
{
    return FMOD_OK;
}
FMOD_RESULT FakeRead(void* handle, void* buffer, unsigned int size, unsigned int* read, void*)
{
    FakeFile* file = static_cast<FakeFile*>(handle);
    size_t take = std::min<size_t>(size, std::min<size_t>(1000, file->bytes.size() - file->position));
    std::memcpy(buffer, file->bytes.data() + file->position, take);
    file->position += take;
    file->bytesRead += take;
    *read = unsigned(take);
    return file->position == file->bytes.size() && take < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}
FMOD_RESULT FakeSeek(void* handle, unsigned int position, void*)
{
    static_cast<FakeFile*>(handle)->position = position;
    return FMOD_OK;
}
} // namespace

TEST_F(AudioKitSounds, UserSoundsFillFromTheirCallbackWithTheirUserData)
{
    int counter = 0;
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.numchannels = 1;
    info.defaultfrequency = 8000;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    info.length = 2 * 5000;
    info.pcmreadcallback = RampRead;
    info.userdata = &counter;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(nullptr, FMOD_OPENUSER, &info, &sound), FMOD_OK);
    EXPECT_EQ(counter, 5000);
    unsigned int length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 5000u);
    sound->getLength(&length, FMOD_TIMEUNIT_MS);
    EXPECT_EQ(length, 625u);
    void* p1 = nullptr;
    void* p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    ASSERT_EQ(sound->lock(2 * 4990, 100, &p1, &p2, &l1, &l2), FMOD_OK);
    EXPECT_EQ(l1, 20u);
    EXPECT_EQ(static_cast<int16_t*>(p1)[0], 4990);
    EXPECT_EQ(sound->unlock(p1, p2, l1, l2), FMOD_OK);
    EXPECT_EQ(sound->lock(2 * 5000, 10, &p1, &p2, &l1, &l2), FMOD_ERR_INVALID_PARAM);
    info.numchannels = 0;
    EXPECT_EQ(system->createSound(nullptr, FMOD_OPENUSER, &info, &sound), FMOD_ERR_INVALID_PARAM);
}

TEST_F(AudioKitSounds, FilesOpenThroughTheFileCallbacks)
{
    FakeFile file;
    file.bytes = MakeWav(Sine(3000, 16000, 200.0f, 0.5f), 1, 16000, false);
    s_OpenedFile = &file;
    system->setFileSystem(FakeOpen, FakeClose, FakeRead, FakeSeek, nullptr, nullptr, -1);
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound("present.wav", FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
    unsigned int length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 3000u);
    EXPECT_EQ(system->createSound("missing.wav", FMOD_DEFAULT, nullptr, &sound), FMOD_ERR_FILE_NOTFOUND);
    s_OpenedFile = nullptr;
}

// A sound in a range of a larger file reads that range alone; a range past the file's end
// fails before anything is read.
TEST_F(AudioKitSounds, ARangeOfAFileIsReadAlone)
{
    FakeFile file;
    const std::vector<uint8_t> wav = MakeWav(Sine(3000, 16000, 200.0f, 0.5f), 1, 16000, false);
    file.bytes.assign(50000, 0x5A);
    file.bytes.insert(file.bytes.end(), wav.begin(), wav.end());
    file.bytes.insert(file.bytes.end(), 70000, 0xA5);
    s_OpenedFile = &file;
    system->setFileSystem(FakeOpen, FakeClose, FakeRead, FakeSeek, nullptr, nullptr, -1);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.fileoffset = 50000;
    info.length = unsigned(wav.size());
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound("present.wav", FMOD_DEFAULT, &info, &sound), FMOD_OK);
    EXPECT_EQ(file.bytesRead, wav.size());
    unsigned int length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(length, 3000u);
    file.bytesRead = 0;
    info.fileoffset = unsigned(file.bytes.size() - 100);
    EXPECT_EQ(system->createSound("present.wav", FMOD_DEFAULT, &info, &sound), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(file.bytesRead, 0u);
    s_OpenedFile = nullptr;
}

TEST_F(AudioKitSounds, RawPcmPlaysAtItsOwnRate)
{
    std::vector<int16_t> raw(8000, int16_t(16384));
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = unsigned(raw.size() * 2);
    info.numchannels = 1;
    info.defaultfrequency = 24000;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(raw.data()), FMOD_OPENMEMORY | FMOD_OPENRAW, &info, &sound),
              FMOD_OK);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
    std::vector<float> out = Render(system, 1000);
    EXPECT_NEAR(out[2 * 500], 0.5f, 1e-3f);
    unsigned int position = 0;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(position, 500u); // half the output rate
}
} // namespace audiokitdecodetests

namespace audiokitdecodetests
{
using audiokittest::RepeatedSilence;
} // namespace audiokitdecodetests

// A clip decoded whole is held as float samples: 600 s of 8-channel silence fits in 104 KB and
// would take 1.8 GB. A clip past the decoded-sample cap (64 Mi samples, 256 MB: some twelve minutes of
// 48 kHz stereo) is refused with a message; a few minutes of stereo still load.
TEST(AudioKitDecode, ADecodedClipIsBoundedByTheSampleCap)
{
    namespace t = audiokitdecodetests;
    struct Case
    {
        const char* what;
        int channels;
        int rate;
        double seconds;
        FMOD_RESULT expected;
    };
    const Case cases[] = {
        {"600 s of 8 channels", 8, 48000, 600.0, FMOD_ERR_MEMORY}, // the reproduction
        {"13 minutes of stereo", 2, 48000, 780.0, FMOD_ERR_MEMORY},
        {"four minutes of stereo", 2, 44100, 240.0, FMOD_OK},
    };
    for (const Case& c : cases)
    {
        // Two packets give the frames one repeated packet adds.
        uint64_t frames = 0;
        std::vector<uint8_t> bytes = t::RepeatedSilence(c.channels, c.rate, 2, &frames);
        const uint64_t step = frames;
        ASSERT_GT(step, 0u) << c.what;
        const size_t packets = size_t(c.seconds * c.rate / double(step)) + 1;
        bytes = t::RepeatedSilence(c.channels, c.rate, packets, &frames);
        EXPECT_LT(bytes.size(), 200000u) << c.what;
        t::DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        EXPECT_EQ(FMOD::DecodeSoundData(bytes.data(), bytes.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded), c.expected)
            << c.what;
        bool named = false;
        for (const std::string& m : warnings.All())
            named = named || m.find("decoded samples") != std::string::npos;
        EXPECT_EQ(named, c.expected != FMOD_OK) << c.what;
        if (c.expected == FMOD_OK)
        {
            EXPECT_EQ(decoded.channels, c.channels);
            EXPECT_NEAR(double(decoded.frames), double(frames), double(step) * 2) << c.what;
        }
        else
            EXPECT_EQ(decoded.data, nullptr) << c.what;
        FMOD::FreeDecodedSound(decoded);
    }
}


namespace audiokitdecodetests
{
// The kit's sample memory as the decoder takes it: live bytes and their peak.
struct SampleMemory
{
    static std::map<void*, size_t>& Blocks()
    {
        static std::map<void*, size_t> blocks;
        return blocks;
    }
    static size_t& Live()
    {
        static size_t live = 0;
        return live;
    }
    static size_t& Peak()
    {
        static size_t peak = 0;
        return peak;
    }
    static void* Allocate(unsigned int size, FMOD_MEMORY_TYPE, const char*)
    {
        void* p = std::malloc(size == 0 ? 1 : size);
        Blocks()[p] = size;
        Live() += size;
        Peak() = std::max(Peak(), Live());
        return p;
    }
    static void Free(void* p, FMOD_MEMORY_TYPE, const char*)
    {
        auto it = Blocks().find(p);
        if (it != Blocks().end())
        {
            Live() -= it->second;
            Blocks().erase(it);
        }
        std::free(p);
    }
    SampleMemory()
    {
        Live() = Peak() = 0;
        FMOD::Memory_Initialize(nullptr, 0, &Allocate, nullptr, &Free, FMOD_MEMORY_SAMPLEDATA);
    }
    ~SampleMemory() { FMOD::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL); }
};
} // namespace audiokitdecodetests

// A decoded clip is written into its final block once and is bounded by the caller's budget: a
// 44 KB Vorbis file of 7,570,432 frames of 8 channels (242 MB, within the sample cap) peaked at
// about twice that (a growing buffer, then its copy). Past the budget a clip that states its
// length is refused before any decoding; one that does not (MP3) when it reaches the budget.
TEST(AudioKitDecode, ADecodedClipIsWrittenOnceAndBoundedByTheCallersBudget)
{
    namespace t = audiokitdecodetests;
    const size_t kMiB = size_t(1) << 20;
    struct Case
    {
        const char* what;
        int channels;
        double seconds;
        size_t budget;
        FMOD_RESULT expected;
        size_t peakAtMost; // sample memory held at once (0: none)
    };
    const Case cases[] = {
        {"7,570,432 frames of 8 channels under a 64 MB budget", 8, 7570432.0 / 48000.0, 64 * kMiB, FMOD_ERR_MEMORY, 0},
        {"20 s of 8 channels (30 MB) under the default budget", 8, 20.0, FMOD::kDefaultDecodeBudget, FMOD_OK,
         30720000 + 8 * 4 * 2048},
        {"20 s of 8 channels under a 16 MB budget", 8, 20.0, 16 * kMiB, FMOD_ERR_MEMORY, 0},
        {"10 s of stereo (3.8 MB) under a 4 MB budget", 2, 10.0, 4 * kMiB, FMOD_OK, 3840000 + 2 * 4 * 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint64_t frames = 0;
        std::vector<uint8_t> bytes = t::RepeatedSilence(c.channels, 48000, 2, &frames);
        const uint64_t step = frames;
        ASSERT_GT(step, 0u);
        bytes = t::RepeatedSilence(c.channels, 48000, size_t(c.seconds * 48000.0 / double(step)) + 1, &frames);
        EXPECT_LT(bytes.size(), 60000u);
        t::DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        {
            t::SampleMemory memory;
            EXPECT_EQ(FMOD::DecodeSoundData(bytes.data(), bytes.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded, c.budget),
                      c.expected);
            EXPECT_LE(t::SampleMemory::Peak(), c.peakAtMost);
            if (c.expected == FMOD_OK)
            {
                EXPECT_EQ(t::SampleMemory::Peak(), decoded.bytes) << "the clip is held once";
                EXPECT_EQ(decoded.bytes, size_t(decoded.frames) * size_t(c.channels) * sizeof(float));
            }
            FMOD::FreeDecodedSound(decoded);
        }
        bool named = false;
        for (const std::string& m : warnings.All())
            named = named || m.find("allowed; the sound is refused") != std::string::npos;
        EXPECT_EQ(named, c.expected != FMOD_OK);
    }
    // Data that does not state its length reaches the budget as it decodes; WAV by its data size.
    const std::vector<float> tone = t::Stereo(audiokittest::Sine(44100, 44100, 440.0f, 0.5f));
    struct Other
    {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t budget;
        FMOD_RESULT expected;
    };
    const Other others[] = {
        {"one second of MP3 stereo under 64 KB", audiokittest::EncodeMp3(tone, 2, 44100), 64 * 1024, FMOD_ERR_MEMORY},
        {"one second of MP3 stereo under 1 MB", audiokittest::EncodeMp3(tone, 2, 44100), kMiB, FMOD_OK},
        {"one second of 16-bit WAV under 64 KB", audiokittest::MakeWav(tone, 2, 44100, false), 64 * 1024, FMOD_ERR_MEMORY},
        {"one second of 16-bit WAV under 1 MB", audiokittest::MakeWav(tone, 2, 44100, false), kMiB, FMOD_OK},
    };
    for (const Other& o : others)
    {
        SCOPED_TRACE(o.what);
        t::DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        EXPECT_EQ(FMOD::DecodeSoundData(o.bytes.data(), o.bytes.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded, o.budget),
                  o.expected);
        EXPECT_LE(decoded.bytes, o.budget);
        FMOD::FreeDecodedSound(decoded);
        EXPECT_EQ(warnings.All().empty(), o.expected == FMOD_OK);
    }
}

// Data that states no length (MP3) is counted by a first pass and decoded into its final block
// by a second: it peaked at 1.5 to 2.5 times what it decodes to (the grown buffer beside the old
// one), past a budget that its decoded size met. A budget just above the clip's size holds it, and
// what it holds is the clip: a 440 Hz tone of amplitude 0.5 at its level.
TEST(AudioKitDecode, AClipThatStatesNoLengthIsHeldOnceWithinTheBudget)
{
    namespace t = audiokitdecodetests;
    struct Case
    {
        const char* what;
        double seconds;
        bool tightBudget; // the budget just above the decoded size, else the default
    };
    const Case cases[] = {
        {"1 s of MP3 stereo under the default budget", 1.0, false},
        {"20 s of MP3 stereo under the default budget", 20.0, false},
        {"20 s of MP3 stereo under a budget just above it", 20.0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int frames = int(c.seconds * 44100.0);
        const std::vector<float> tone = t::Stereo(audiokittest::Sine(frames, 44100, 440.0f, 0.5f));
        const std::vector<uint8_t> mp3 = audiokittest::EncodeMp3(tone, 2, 44100);
        size_t budget = FMOD::kDefaultDecodeBudget;
        if (c.tightBudget)
        {
            FMOD::DecodedSound probe;
            ASSERT_EQ(FMOD::DecodeSoundData(mp3.data(), mp3.size(), FMOD_SOUND_TYPE_UNKNOWN, probe), FMOD_OK);
            budget = probe.bytes + 4096;
            FMOD::FreeDecodedSound(probe);
        }
        t::DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        {
            t::SampleMemory memory;
            ASSERT_EQ(FMOD::DecodeSoundData(mp3.data(), mp3.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded, budget), FMOD_OK);
            EXPECT_EQ(t::SampleMemory::Peak(), decoded.bytes) << "the clip is held once";
            EXPECT_LE(t::SampleMemory::Peak(), budget);
            ASSERT_EQ(decoded.channels, 2);
            EXPECT_GE(decoded.frames, unsigned(frames));
            EXPECT_LT(decoded.frames, unsigned(frames) + 4 * 1152u);
            // The middle's level: a sine of amplitude 0.5 has an RMS of 0.354.
            const float* samples = static_cast<const float*>(decoded.data);
            const size_t from = size_t(decoded.frames) / 4, to = from + size_t(decoded.frames) / 2;
            double sum = 0;
            for (size_t f = from; f < to; ++f)
                sum += double(samples[f * 2]) * samples[f * 2];
            EXPECT_NEAR(std::sqrt(sum / double(to - from)), 0.3536, 0.02);
            FMOD::FreeDecodedSound(decoded);
        }
        EXPECT_TRUE(warnings.All().empty());
    }
}

namespace audiokitdecodetests
{
// The Ogg page CRC (polynomial 0x04c11db7, not reflected, over the page with its CRC field zero).
uint32_t OggPageCrc(const uint8_t* page, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= uint32_t(i >= 22 && i < 26 ? 0 : page[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The stream with its last page's granule position (what a reader takes for its length)
// multiplied by `factor`, its CRC made good again: a stream that overstates its length.
std::vector<uint8_t> OverstatedOgg(std::vector<uint8_t> ogg, int64_t factor)
{
    size_t last = std::string::npos;
    for (size_t at = 0; at + 27 <= ogg.size();)
    {
        if (std::memcmp(ogg.data() + at, "OggS", 4) != 0)
            return {};
        size_t length = 27 + ogg[at + 26];
        for (size_t s = 0; s < ogg[at + 26]; ++s)
            length += ogg[at + 27 + s];
        last = at;
        at += length;
    }
    if (last == std::string::npos)
        return {};
    int64_t granule = 0;
    std::memcpy(&granule, ogg.data() + last + 6, 8);
    granule *= factor;
    std::memcpy(ogg.data() + last + 6, &granule, 8);
    const uint32_t crc = OggPageCrc(ogg.data() + last, ogg.size() - last);
    std::memcpy(ogg.data() + last + 22, &crc, 4);
    return ogg;
}
} // namespace audiokitdecodetests

// A Vorbis clip that overstates its length is decoded again into a block of what it holds, and
// the block its stated length took is given back before that: it was kept beside the second
// block, so a clip stating its budget and holding a third of it peaked at 1.33 times the budget.
TEST(AudioKitDecode, AVorbisClipThatOverstatesItsLengthIsHeldWithinTheBudget)
{
    namespace t = audiokitdecodetests;
    struct Case
    {
        const char* what;
        double seconds;
        int64_t factor; // the stated length over the real one
    };
    const Case cases[] = {
        {"6 s of Vorbis stereo stating three times its length", 6.0, 3},
        {"6 s of Vorbis stereo stating ten times its length", 6.0, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int frames = int(c.seconds * 44100.0);
        const std::vector<float> tone = t::Stereo(audiokittest::Sine(frames, 44100, 440.0f, 0.5f));
        const std::vector<uint8_t> ogg = t::OverstatedOgg(audiokittest::EncodeOgg(tone, 2, 44100), c.factor);
        ASSERT_FALSE(ogg.empty());
        // The budget just above what the stated length takes: the decode is not refused up front.
        const size_t stated = size_t(frames) * size_t(c.factor) * 2 * sizeof(float);
        const size_t budget = stated + 64 * 1024;
        t::DecodeWarnings warnings;
        FMOD::DecodedSound decoded;
        {
            t::SampleMemory memory;
            ASSERT_EQ(FMOD::DecodeSoundData(ogg.data(), ogg.size(), FMOD_SOUND_TYPE_UNKNOWN, decoded, budget), FMOD_OK);
            EXPECT_LE(t::SampleMemory::Peak(), budget) << "peak " << t::SampleMemory::Peak() << " of " << budget;
            EXPECT_EQ(t::SampleMemory::Live(), decoded.bytes) << "what stays is the clip";
            ASSERT_EQ(decoded.channels, 2);
            EXPECT_NEAR(double(decoded.frames), double(frames), 2048.0);
            const float* samples = static_cast<const float*>(decoded.data);
            const size_t from = size_t(decoded.frames) / 4, to = from + size_t(decoded.frames) / 2;
            double sum = 0;
            for (size_t f = from; f < to; ++f)
                sum += double(samples[f * 2]) * samples[f * 2];
            EXPECT_NEAR(std::sqrt(sum / double(to - from)), 0.3536, 0.02);
            FMOD::FreeDecodedSound(decoded);
        }
    }
}

namespace audiokitdecodetests
{
// The budget an open states in its info bounds every sound made whole on open (decoded, raw,
// a user sample), and the bytes refused are written where the open asks; a stream stays encoded.
TEST_F(AudioKitSounds, AnOpensDecodeBudgetBoundsEverySoundMadeWhole)
{
    const size_t kMiB = size_t(1) << 20;
    uint64_t step = 0;
    RepeatedSilence(8, 48000, 2, &step);
    ASSERT_GT(step, 0u);
    uint64_t frames = 0;
    const std::vector<uint8_t> eight = RepeatedSilence(8, 48000, size_t(20 * 48000 / step) + 1, &frames);
    const std::vector<float> tone = Stereo(Sine(44100, 44100, 440.0f, 0.5f));
    const std::vector<uint8_t> mp3 = EncodeMp3(tone, 2, 44100);
    const std::vector<uint8_t> pcm(176400, 0);
    const size_t kSome = SIZE_MAX; // past the budget by a size the data does not state
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* bytes; // null: a user sound of 10,000 bytes
        FMOD_MODE mode;
        size_t budget;
        FMOD_RESULT expected;
        size_t refused;
    };
    const Case cases[] = {
        {"8-channel Vorbis past 16 MiB", &eight, FMOD_OPENMEMORY, 16 * kMiB, FMOD_ERR_MEMORY, size_t(frames) * 32},
        {"8-channel Vorbis within 64 MiB", &eight, FMOD_OPENMEMORY, 64 * kMiB, FMOD_OK, 0},
        {"8-channel Vorbis streamed past 16 MiB", &eight, FMOD_OPENMEMORY | FMOD_CREATESTREAM, 16 * kMiB, FMOD_OK, 0},
        {"8-channel Vorbis under the default", &eight, FMOD_OPENMEMORY, 0, FMOD_OK, 0},
        {"MP3 past 64 KiB", &mp3, FMOD_OPENMEMORY, 64 * 1024, FMOD_ERR_MEMORY, kSome},
        {"raw PCM past 64 KiB", &pcm, FMOD_OPENMEMORY | FMOD_OPENRAW, 64 * 1024, FMOD_ERR_MEMORY, 176400},
        {"raw PCM within 1 MiB", &pcm, FMOD_OPENMEMORY | FMOD_OPENRAW, kMiB, FMOD_OK, 0},
        {"a user sample past 4 KiB", nullptr, FMOD_OPENUSER, 4096, FMOD_ERR_MEMORY, 10000},
        {"a user sample within 16 KiB", nullptr, FMOD_OPENUSER, 16384, FMOD_OK, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DecodeWarnings warnings;
        size_t refused = 12345;
        int counter = 0;
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.numchannels = c.bytes == nullptr ? 1 : 2;
        info.defaultfrequency = 44100;
        info.format = FMOD_SOUND_FORMAT_PCM16;
        info.length = c.bytes != nullptr ? unsigned(c.bytes->size()) : 10000u;
        info.pcmreadcallback = c.bytes == nullptr ? RampRead : nullptr;
        info.userdata = &counter;
        info.maxdecodedbytes = c.budget;
        info.refuseddecodedbytes = &refused;
        FMOD::Sound* sound = nullptr;
        const char* data = c.bytes != nullptr ? reinterpret_cast<const char*>(c.bytes->data()) : nullptr;
        EXPECT_EQ(system->createSound(data, c.mode, &info, &sound), c.expected);
        if (c.refused == kSome)
        {
            EXPECT_GT(refused, c.budget);
        }
        else if (c.refused != 0 || (c.mode & (FMOD_CREATESTREAM | FMOD_OPENRAW | FMOD_OPENUSER)) == 0)
        {
            EXPECT_EQ(refused, c.refused); // a whole decode clears it
        }
        bool named = false;
        for (const std::string& m : warnings.All())
            named = named || m.find("allowed; the sound is refused") != std::string::npos;
        EXPECT_EQ(named, c.expected != FMOD_OK);
        if (sound != nullptr)
            sound->release();
    }
}
} // namespace audiokitdecodetests
