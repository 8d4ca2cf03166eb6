#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>
#include <unistd.h>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/SoundChannel.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveFormat.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/AssetBundleFileSystem.h"
#include "platform/pal/Folders.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"

namespace audiocliptests
{
using namespace audiotestsupport;

// A mono PCM16 WAV of a constant level, so a played frame has a known value.
std::vector<uint8_t> ConstantWav(int16_t level, int frames, int rate)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + uint32_t(frames) * 2);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(uint32_t(rate));
    put32(uint32_t(rate) * 2);
    put16(2);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        put16(uint16_t(level));
    return out;
}

// A silent WAV of `frames` frames in the given integer width (tag 1) or 32-bit float (tag 3).
std::vector<uint8_t> SilentWav(int tag, int bits, int channels, int frames)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    uint32_t frameBytes = uint32_t(channels * bits / 8);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + uint32_t(frames) * frameBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(uint16_t(tag));
    put16(uint16_t(channels));
    put32(48000);
    put32(48000 * frameBytes);
    put16(uint16_t(frameBytes));
    put16(uint16_t(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(frames) * frameBytes);
    // Silence: 128 for unsigned 8-bit, zero otherwise.
    for (uint32_t i = 0; i < uint32_t(frames) * frameBytes; ++i)
        out.push_back(bits == 8 ? 128 : 0);
    return out;
}

// A rendered stereo block holds a tone of this frequency: upward zero crossings of the left side
// over 0.4 s after the first 0.05 s, and a clear peak.
void ExpectTone(const std::vector<float>& out, float frequency)
{
    int crossings = 0;
    float peak = 0.0f;
    for (size_t f = 2400; f < 21600; ++f)
    {
        if (out[2 * f - 2] < 0.0f && out[2 * f] >= 0.0f)
            ++crossings;
        peak = std::max(peak, std::fabs(out[2 * f]));
    }
    EXPECT_NEAR(double(crossings) / 0.4, double(frequency), 5.0);
    EXPECT_GT(peak, 0.2f);
}

class AudioClipTest : public ::testing::Test, public AudioManagerFixture
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        CreateFileSystem();
        RegisterSoundManagerHooks();
        std::strcpy(m_Folder, "/tmp/audioclipsXXXXXX");
        ASSERT_NE(mkdtemp(m_Folder), nullptr);
        m_Path = std::string(m_Folder) + "/clips.sounddata";
    }
    void TearDown() override
    {
        for (AudioClip* clip : m_Clips)
        {
            clip->CleanupBeforeDestroy();
            QUARN_DELETE(clip, kMemAudio);
        }
        Stop();
        remove(m_Path.c_str());
        rmdir(m_Folder);
    }
    // Writes a resource file: 100 filler bytes, then each WAV in turn; returns their offsets.
    std::vector<uint64_t> WriteResource(const std::vector<std::vector<uint8_t>>& parts)
    {
        FILE* file = fopen(m_Path.c_str(), "wb");
        std::vector<uint64_t> offsets;
        uint64_t at = 100;
        for (int i = 0; i < 100; ++i)
            fputc(0x5A, file);
        for (const std::vector<uint8_t>& part : parts)
        {
            offsets.push_back(at);
            fwrite(part.data(), 1, part.size(), file);
            at += part.size();
        }
        fclose(file);
        return offsets;
    }
    // Updates the sound manager until the clip's background open has finished on the kit's
    // loader thread (a few seconds at most).
    void UpdateUntilOpened(AudioClip* clip)
    {
        SoundManager* sounds = manager->GetSoundManager();
        for (int i = 0; i < 5000; ++i)
        {
            sounds->Update();
            const SoundHandle::LoadState state = clip->GetLoadState();
            if (state != SoundHandle::kLoadingBank && state != SoundHandle::kLoadingSubSound)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    AudioClip* MakeClip(uint64_t offset, uint64_t size, int loadType = SampleClip::kDecompressOnLoad)
    {
        AudioClip* clip = QUARN_NEW(AudioClip, kMemAudio)(kMemAudio);
        clip->m_Resource.source = m_Path.c_str();
        clip->m_Resource.offset = offset;
        clip->m_Resource.size = size;
        clip->m_Channels = 1;
        clip->m_Frequency = 48000;
        clip->m_Length = 1.0f;
        clip->m_LoadType = loadType;
        m_Clips.push_back(clip);
        return clip;
    }
    char m_Folder[64];
    std::string m_Path;
    std::vector<AudioClip*> m_Clips;
};

TEST_F(AudioClipTest, ClipFromAResourceRangePlaysItsSamples)
{
    Start();
    ASSERT_NE(manager->GetSoundManager(), nullptr);
    // Two clips back to back in one file: each open must stop at its own range.
    std::vector<uint8_t> quiet = ConstantWav(8192, 48000, 48000);
    std::vector<uint8_t> loud = ConstantWav(-16384, 24000, 24000);
    std::vector<uint64_t> at = WriteResource({quiet, loud});
    AudioClip* first = MakeClip(at[0], quiet.size());
    AudioClip* second = MakeClip(at[1], loud.size());
    second->m_Frequency = 24000;
    second->m_Length = 1.0f;

    first->PostLoad(0);
    second->PostLoad(0);
    ASSERT_EQ(first->GetLoadState(), SoundHandle::kLoaded);
    ASSERT_EQ(second->GetLoadState(), SoundHandle::kLoaded);
    EXPECT_EQ(first->GetSound()->GetLengthPCM(), 48000u);
    EXPECT_EQ(second->GetSound()->GetLengthPCM(), 24000u);
    EXPECT_EQ(second->GetSound()->GetNumChannels(), 1);
    EXPECT_FLOAT_EQ(second->GetSound()->GetFrequency(), 24000.0f);
    EXPECT_FLOAT_EQ(first->GetSound()->GetLengthMS(), 1000.0f);

    SoundChannelInstance* channel = first->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    std::vector<float> out = Render(1024);
    // A mono source reaches both speakers; skip the first block where a ramp may start.
    float peak = 0.0f;
    for (size_t i = 512; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_GT(peak, 0.05f);
    float level = std::fabs(out[out.size() - 2]);
    channel->Stop();

    SoundChannelInstance* loudChannel = second->CreateChannel(false);
    ASSERT_NE(loudChannel, nullptr);
    std::vector<float> loudOut = Render(1024);
    float loudLevel = std::fabs(loudOut[loudOut.size() - 2]);
    // Twice the stored amplitude gives twice the level, and of the opposite sign.
    EXPECT_NEAR(loudLevel, 2.0f * level, 0.02f);
    EXPECT_LT(loudOut[loudOut.size() - 2], 0.0f);
    EXPECT_GT(out[out.size() - 2], 0.0f);
}

// An Ogg Vorbis clip in each load type: its decoded tone is heard at its own frequency.
TEST_F(AudioClipTest, AnOggClipsToneIsHeardAtItsFrequency)
{
    Start();
    const float frequency = 441.0f;
    std::vector<uint8_t> ogg = audiokittest::EncodeOgg(audiokittest::Sine(48000, 48000, frequency, 0.5f), 1, 48000);
    std::vector<uint64_t> at = WriteResource({ogg});
    for (int loadType : {SampleClip::kDecompressOnLoad, SampleClip::kKeepCompressed, SampleClip::kStreamFromDisk})
    {
        SCOPED_TRACE(loadType);
        AudioClip* clip = MakeClip(at[0], ogg.size(), loadType);
        clip->m_CompressionFormat = 1;
        clip->PostLoad(0);
        SoundChannelInstance* channel = clip->CreateChannel(false);
        ASSERT_NE(channel, nullptr);
        ASSERT_NE(clip->GetSound()->GetFMODSound(), nullptr);
        EXPECT_EQ(clip->GetSound()->GetLengthPCM(), 48000u);
        std::vector<float> out = Render(24000);
        channel->Stop();
        Render(256);
        ExpectTone(out, frequency);
    }
}

// MP3 clips loaded in the foreground: the sound manager suggests its bank type first and the kit
// answers a format error for it, so the open is retried without the suggestion and the MP3 found.
// Mono and stereo from two encoder settings, in each load type.
TEST_F(AudioClipTest, AnMp3ClipLoadedInTheForegroundOpensAndPlaysItsTone)
{
    Start();
    const float frequency = 441.0f;
    std::vector<float> tone = audiokittest::Sine(48000, 48000, frequency, 0.5f);
    std::vector<float> stereo;
    for (float v : tone)
    {
        stereo.push_back(v);
        stereo.push_back(v);
    }
    std::vector<uint8_t> mono = audiokittest::EncodeMp3(tone, 1, 48000);
    std::vector<uint8_t> both = audiokittest::EncodeMp3(stereo, 2, 48000);
    ASSERT_GT(mono.size(), 1000u);
    ASSERT_GT(both.size(), 1000u);
    std::vector<uint64_t> at = WriteResource({mono, both});
    const std::vector<uint8_t>* files[] = {&mono, &both};
    for (int which = 0; which < 2; ++which)
        for (int loadType : {SampleClip::kDecompressOnLoad, SampleClip::kKeepCompressed, SampleClip::kStreamFromDisk})
        {
            SCOPED_TRACE(testing::Message() << "file " << which << " load type " << loadType);
            LoggedMessages().clear();
            AudioClip* clip = MakeClip(at[which], files[which]->size(), loadType);
            clip->m_Channels = which + 1;
            clip->m_CompressionFormat = 2;
            clip->LoadAudioData();
            for (const LoggedMessage& m : LoggedMessages())
                ADD_FAILURE() << m.text;
            ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
            ASSERT_NE(clip->GetSound()->GetFMODSound(), nullptr);
            EXPECT_EQ(clip->GetSound()->GetNumChannels(), which + 1);
            EXPECT_NEAR(double(clip->GetSound()->GetLengthPCM()), 48000.0, 4800.0);
            SoundChannelInstance* channel = clip->CreateChannel(false);
            ASSERT_NE(channel, nullptr);
            std::vector<float> out = Render(24000);
            channel->Stop();
            Render(256);
            ExpectTone(out, frequency);
        }
}

// A channel given a start time on the DSP clock stays silent until that frame.
TEST_F(AudioClipTest, AChannelWithAStartTimeBeginsAtThatDSPClock)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 4800, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* clip = MakeClip(at[0], wav.size());
    clip->PostLoad(0);
    Render(300); // the clock is not at zero
    unsigned int hi = 0, lo = 0;
    ASSERT_EQ(manager->GetFMODSystem()->getDSPClock(&hi, &lo), FMOD_OK);
    const uint64_t now = uint64_t(hi) << 32 | lo;
    SoundChannelInstance* channel = clip->CreateChannel(false, now + 1000);
    ASSERT_NE(channel, nullptr);
    std::vector<float> out = Render(2048);
    size_t first = 0;
    while (first < 2048 && out[2 * first] == 0.0f)
        ++first;
    EXPECT_EQ(first, 1000u);
    EXPECT_GT(out[2 * 1500], 0.05f);
}

TEST_F(AudioClipTest, TwoClipsOnOneResourceGetTwoInstances)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(1000, 4800, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* a = MakeClip(at[0], wav.size());
    AudioClip* b = MakeClip(at[0], wav.size());
    a->LoadAudioData();
    b->LoadAudioData();
    ASSERT_FALSE(a->GetSound().IsNull());
    ASSERT_FALSE(b->GetSound().IsNull());
    EXPECT_NE(a->GetSound().GetInstance(), b->GetSound().GetInstance());
    EXPECT_EQ(manager->GetSoundManager()->CountList(SoundManager::kLoadedList), 2);

    // Dropping one clip's handle disposes only its own instance.
    SoundHandle kept = b->GetSound();
    a->m_Sound.Release();
    manager->GetSoundManager()->Update();
    EXPECT_EQ(manager->GetSoundManager()->CountList(SoundManager::kLoadedList), 1);
    EXPECT_EQ(manager->GetSoundManager()->CountList(SoundManager::kDisposedList), 0);
    EXPECT_EQ(kept->GetLoadState(), SoundHandle::kLoaded);
}

TEST_F(AudioClipTest, RangesOutsideTheFileOrUnreadableDataFailTheOpen)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(1000, 4800, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    struct Case
    {
        uint64_t offset, size;
    };
    const Case cases[] = {
        {at[0], wav.size() + 1},        // runs one byte past the end
        {at[0] + wav.size() + 10, 20},  // starts past the end
        {0, 100},                       // filler bytes, no audio
        {at[0], 1ull << 33},            // larger than the kit can address
    };
    for (const Case& c : cases)
    {
        LoggedMessages().clear();
        AudioClip* clip = MakeClip(c.offset, c.size);
        clip->LoadAudioData();
        EXPECT_TRUE(clip->GetSound().IsNull()) << c.offset << " " << c.size;
        EXPECT_EQ(clip->GetLoadState(), SoundHandle::kUnloaded);
        EXPECT_EQ(clip->CreateChannel(false), nullptr);
        bool logged = false;
        for (const LoggedMessage& m : LoggedMessages())
            logged = logged || m.text.find("Error: Cannot create FMOD::Sound instance for resource") == 0;
        EXPECT_TRUE(logged);
    }
    EXPECT_EQ(manager->GetSoundManager()->CountList(SoundManager::kLoadedList), 0);
}

TEST_F(AudioClipTest, NonBlockingOpenWaitsForUpdateAndReleasesWhenUnreferenced)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(1000, 4800, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* clip = MakeClip(at[0], wav.size());
    clip->m_LoadInBackground = true;
    clip->LoadAudioData();
    SoundManager* sounds = manager->GetSoundManager();
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kLoadingBank);
    EXPECT_FALSE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetSound()->GetLengthPCM(), 0u);
    EXPECT_EQ(sounds->CountList(SoundManager::kLoadingList), 1);
    UpdateUntilOpened(clip);
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetSound()->GetLengthPCM(), 4800u);
    EXPECT_EQ(sounds->CountList(SoundManager::kLoadedList), 1);

    clip->UnloadAudioData();
    EXPECT_TRUE(clip->GetSound().IsNull());
    EXPECT_EQ(sounds->CountList(SoundManager::kLoadedList), 0);
    EXPECT_EQ(sounds->CountList(SoundManager::kDisposedList), 0);
}

TEST_F(AudioClipTest, SampleDataRoundTripsInEveryWritableFormat)
{
    Start();
    struct Case
    {
        int tag, bits;
        float tolerance;
    };
    const Case cases[] = {{1, 8, 1.0f / 128.0f}, {1, 16, 1.0f / 32768.0f}, {1, 24, 1.0f / 8388608.0f}, {3, 32, 0.0f}};
    std::vector<std::vector<uint8_t>> wavs;
    for (const Case& c : cases)
        wavs.push_back(SilentWav(c.tag, c.bits, 2, 64));
    std::vector<uint64_t> at = WriteResource(wavs);
    const float written[] = {1.0f, -1.0f, 0.5f, -0.5f, 0.25f, 2.0f, -3.0f, 0.0f};
    // +1.0 stays the largest positive value; beyond the range is held at its ends.
    const float expected[] = {1.0f, -1.0f, 0.5f, -0.5f, 0.25f, 1.0f, -1.0f, 0.0f};
    for (size_t k = 0; k < 4; ++k)
    {
        const Case& c = cases[k];
        AudioClip* clip = MakeClip(at[k], wavs[k].size());
        clip->m_Channels = 2;
        clip->LoadAudioData();
        ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded) << c.bits;
        // Four stereo frames at frame 10.
        ASSERT_TRUE(clip->SetData(written, 4, 10)) << c.bits;
        float back[8] = {};
        ASSERT_TRUE(clip->GetData(back, 4, 10)) << c.bits;
        for (int i = 0; i < 8; ++i)
        {
            // Float sounds keep the values as written, out-of-range ones included.
            float want = c.tag == 3 ? written[i] : expected[i];
            // The integer formats give one step less than full scale for +1.0.
            if (c.tag == 1 && want > 0.99f)
                want = 1.0f - c.tolerance;
            EXPECT_NEAR(back[i], want, c.tolerance * 0.5f + 1e-7f) << c.bits << " " << i;
        }
        float before[2] = {9.0f, 9.0f};
        ASSERT_TRUE(clip->GetData(before, 1, 9));
        EXPECT_EQ(before[0], 0.0f) << "frame before the write untouched, " << c.bits;
    }
}

// A script's samples that are no number are written as silence in every format (an integer
// format took a NaN for its lowest value, a full-scale click); infinities are held at the ends of
// an integer format and are silence in a float one, where they would reach the mix as they are.
TEST_F(AudioClipTest, SampleDataThatIsNoNumberIsWrittenAsSilence)
{
    Start();
    const int formats[][2] = {{1, 8}, {1, 16}, {1, 24}, {3, 32}};
    std::vector<std::vector<uint8_t>> wavs;
    for (const auto& f : formats)
        wavs.push_back(SilentWav(f[0], f[1], 1, 64));
    std::vector<uint64_t> at = WriteResource(wavs);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    int failed = 0;
    for (size_t k = 0; k < 4; ++k)
    {
        AudioClip* clip = MakeClip(at[k], wavs[k].size());
        clip->LoadAudioData();
        ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
        const bool floats = formats[k][0] == 3;
        const float step = floats ? 0.0f : 1.0f / float(1 << (formats[k][1] - 1));
        const struct
        {
            float written, expected;
        } rows[] = {{nan, 0.0f}, {-nan, 0.0f}, {inf, floats ? 0.0f : 1.0f - step}, {-inf, floats ? 0.0f : -1.0f},
                    {0.5f, 0.5f}};
        for (const auto& r : rows)
        {
            ASSERT_TRUE(clip->SetData(&r.written, 1, 20));
            float back = 9.0f;
            ASSERT_TRUE(clip->GetData(&back, 1, 20));
            const bool ok = std::fabs(back - r.expected) <= step * 0.5f + 1e-7f;
            EXPECT_TRUE(ok) << formats[k][1] << " bits, " << r.written << ": read " << back;
            failed += !ok;
        }
    }
    EXPECT_EQ(failed, 0);
}

TEST_F(AudioClipTest, SampleDataRefusalsAndLimits)
{
    Start();
    std::vector<uint8_t> pcm32 = SilentWav(1, 32, 1, 32);
    std::vector<uint8_t> pcm16 = SilentWav(1, 16, 1, 32);
    std::vector<uint64_t> at = WriteResource({pcm32, pcm16});
    AudioClip* wide = MakeClip(at[0], pcm32.size());
    wide->LoadAudioData();
    ASSERT_EQ(wide->GetLoadState(), SoundHandle::kLoaded);
    float samples[64] = {};
    EXPECT_FALSE(wide->SetData(samples, 4, 0));
    EXPECT_TRUE(WasLogged("Cannot set data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this."));
    EXPECT_FALSE(wide->GetData(samples, 4, 0));
    EXPECT_TRUE(WasLogged("Cannot get data on compressed samples. Changing the load type to DecompressOnLoad on the AudioClip will fix this."));

    AudioClip* streamed = MakeClip(at[1], pcm16.size(), SampleClip::kStreamFromDisk);
    streamed->m_Length = 2.0f;
    streamed->LoadAudioData();
    ASSERT_EQ(streamed->GetLoadState(), SoundHandle::kLoaded);
    EXPECT_FALSE(streamed->SetData(samples, 4, 0));
    EXPECT_FALSE(streamed->GetData(samples, 4, 0));

    AudioClip* small = MakeClip(at[1], pcm16.size());
    small->LoadAudioData();
    ASSERT_EQ(small->GetLoadState(), SoundHandle::kLoaded);
    for (int i = 0; i < 64; ++i)
        samples[i] = 0.5f;
    LoggedMessages().clear();
    // Forty frames into a sound of thirty-two: the excess is dropped with a warning.
    EXPECT_TRUE(small->SetData(samples, 40, 0));
    EXPECT_TRUE(WasLogged("Data too long to fit the audioclip: . 8 sample(s) discarded"));
    float back[64];
    for (float& v : back)
        v = -7.0f;
    EXPECT_TRUE(small->GetData(back, 40, 0));
    EXPECT_TRUE(WasLogged("Data longer than the AudioClip: . 32 sample(s) copied"));
    EXPECT_FLOAT_EQ(back[31], 0.5f);
    EXPECT_EQ(back[32], -7.0f) << "nothing written past the sound's frames";
    // An offset at or past the end is refused by the kit's lock.
    EXPECT_FALSE(small->SetData(samples, 1, 32));
    EXPECT_FALSE(small->GetData(back, 1, 40));

    // Written data plays: a constant 0.5 mixes to the level of a stored 0.5.
    SoundChannelInstance* channel = small->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    std::vector<float> out = Render(16);
    EXPECT_GT(out[20], 0.1f);
}

TEST(AudioClipModes, ModeAndHandleFlagsFollowTheLoadSettings)
{
    struct Case
    {
        int loadType, channels, compression;
        float length;
        bool tracker, background;
        unsigned mode, flags;
    };
    const Case cases[] = {
        {0, 2, 0, 3.0f, false, false, 0x152, 0},
        {1, 2, 2, 3.0f, false, false, 0x252, 0},
        {2, 2, 2, 3.0f, false, false, 0xD2, 2},
        {2, 2, 2, 0.3f, false, false, 0x252, 0},     // short stereo stream: compressed sample
        {1, 6, 2, 3.0f, false, false, 0xD2, 2},      // many channels, compressed: streamed
        {1, 6, 0, 3.0f, false, false, 0x252, 0},
        {0, 2, 4, 3.0f, false, true, 0x10132, 0},    // hardware format, background
        {1, 2, 0, 3.0f, true, true, 0x4252, 2},      // tracker: accurate time, no background
        {7, 2, 0, 3.0f, false, false, 0x52, 0},      // unknown load type adds nothing
    };
    for (const Case& c : cases)
    {
        AudioClip clip(kMemAudio);
        clip.m_LoadType = c.loadType;
        clip.m_Channels = c.channels;
        clip.m_CompressionFormat = c.compression;
        clip.m_Length = c.length;
        clip.m_IsTrackerFormat = c.tracker;
        clip.m_LoadInBackground = c.background;
        EXPECT_EQ(unsigned(clip.CalculateFMODMode()), c.mode) << c.loadType << " " << c.channels;
        EXPECT_EQ(clip.CalculateHandleFlags(), c.flags) << c.loadType << " " << c.channels;
    }
}

TEST(AudioClipModes, AudioTypesFromExtensions)
{
    struct Case
    {
        const char* text;
        int type;
        bool streamable;
    };
    const Case cases[] = {{"ogg", 14, true}, {"OGG", 14, true}, {"MP3", 13, false}, {"mp2", 13, false},
                          {"wav", 20, true}, {"it", 10, true},  {"xm", 21, true},   {"s3m", 17, true},
                          {"Mod", 12, true}, {"", 0, false},    {"wave", 0, false}, {"ogg ", 0, false},
                          {"averyveryverylongextension", 0, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(AudioClip::GetAudioTypeFromExtension(c.text), c.type) << c.text;
        EXPECT_EQ(AudioClip::IsSupportedStreamType(c.text), c.streamable) << c.text;
    }
    EXPECT_EQ(AudioClip::GetAudioTypeFromExtension(nullptr), 0);
}
} // namespace audiocliptests

#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace audiocliptests
{
TEST(StreamedResourceTransfer, BinaryFormsAndTypeTree)
{
    StreamedResource resource;
    resource.source = "abc";
    resource.offset = 0x0102030405060708ull;
    resource.size = 48;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(resource);
    const std::vector<uint8_t> expected = {3, 0, 0, 0, 'a', 'b', 'c', 0, 8, 7, 6, 5, 4, 3, 2, 1,
                                           48, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    StreamedResource back;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, back));
    EXPECT_TRUE(back == resource);

    StreamedResource empty;
    empty.offset = 5;
    dynamic_array<uint8_t> emptyBytes = WriteValue<BinaryWriteTransfer>(empty);
    EXPECT_EQ(emptyBytes.size(), 20u);
    EXPECT_EQ(emptyBytes[4], 5);

    dynamic_array<uint8_t> swapped = WriteValue<SwappedBinaryWriteTransfer>(resource);
    ASSERT_EQ(swapped.size(), 24u);
    EXPECT_EQ(swapped[3], 3);
    EXPECT_EQ(swapped[8], 1);
    StreamedResource swappedBack;
    ASSERT_TRUE(ReadValue<SwappedBinaryReadTransfer>(swapped, swappedBack, kSwapEndianess));
    EXPECT_TRUE(swappedBack == resource);

    TypeTree tree;
    BuildTree(resource, tree);
    StreamedResource viaTree;
    ASSERT_TRUE(ReadWithTree(tree, bytes, viaTree));
    EXPECT_TRUE(viaTree == resource);
    // The nodes: a string (an array of chars, aligned after its characters), then two 8-byte
    // values; the three fields carry meta flag 1.
    TypeTreeIterator root = tree.Root();
    TypeTreeIterator source = root.FindChild("m_Source");
    ASSERT_FALSE(source.IsNull());
    EXPECT_STREQ(source.Type(), "string");
    EXPECT_EQ(source.GetNode().m_MetaFlag & 1u, 1u);
    EXPECT_NE(source.GetNode().m_MetaFlag & kAnyChildUsesAlignBytesFlag, 0u);
    TypeTreeIterator array = source.Children();
    ASSERT_FALSE(array.IsNull());
    EXPECT_STREQ(array.Type(), "Array");
    EXPECT_NE(array.GetNode().m_MetaFlag & kAlignBytesFlag, 0u);
    EXPECT_STREQ(array.Children().Next().Type(), "char");
    EXPECT_STREQ(array.Children().Next().Name(), "data");
    for (const char* name : {"m_Offset", "m_Size"})
    {
        TypeTreeIterator value = root.FindChild(name);
        ASSERT_FALSE(value.IsNull()) << name;
        EXPECT_STREQ(value.Type(), "UInt64") << name;
        EXPECT_EQ(value.GetNode().m_ByteSize, 8) << name;
        EXPECT_EQ(value.GetNode().m_MetaFlag & 1u, 1u) << name;
    }
    EXPECT_TRUE(source.Next() == root.FindChild("m_Offset"));

    // A length past the data fails the read instead of running off the buffer.
    dynamic_array<uint8_t> truncated = bytes;
    truncated[0] = 200;
    StreamedResource bad;
    EXPECT_FALSE(ReadValue<BinaryReadTransfer>(truncated, bad));
}

TEST(AudioClipTransfer, FieldsRoundTripInOrder)
{
    InstallNamedObjectTransfers();
    AudioClip* clip = QUARN_NEW(AudioClip, kMemAudio)(kMemAudio);
    clip->m_LoadType = 2;
    clip->m_Channels = 2;
    clip->m_Frequency = 44100;
    clip->m_BitsPerSample = 16;
    clip->m_Length = 1.5f;
    clip->m_Ambisonic = true;
    clip->m_SubsoundIndex = 3;
    clip->m_PreloadAudioData = false;
    clip->m_Legacy3D = true;
    clip->m_Resource.source = "res";
    clip->m_Resource.offset = 16;
    clip->m_Resource.size = 99;
    clip->m_CompressionFormat = 1;
    clip->SetName("tone");
    dynamic_array<uint8_t> bytes;
    {
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(cacher);
        clip->Transfer(transfer);
        transfer.GetCachedWriter().CompleteWriting();
    }
    // Name (4 + 4), seven fields to the first alignment (4*4 + 4 + 2 + pad 2), sub-sound and
    // three flags (4 + 3 + pad 1), resource (4 + 3 + 1 + 16), compression format (4).
    EXPECT_EQ(bytes.size(), size_t(8 + 24 + 8 + 24 + 4));
    EXPECT_EQ(bytes[8], 2) << "load type first after the name";
    EXPECT_EQ(bytes[bytes.size() - 4], 1) << "compression format last";
    AudioClip* back = QUARN_NEW(AudioClip, kMemAudio)(kMemAudio);
    {
        MemoryCacheReader cacher(bytes);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        back->Transfer(transfer);
        EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
        transfer.GetCachedReader().End();
    }
    EXPECT_EQ(back->m_LoadType, 2);
    EXPECT_EQ(back->m_Frequency, 44100);
    EXPECT_EQ(back->m_Length, 1.5f);
    EXPECT_TRUE(back->m_Ambisonic);
    EXPECT_EQ(back->m_SubsoundIndex, 3);
    EXPECT_FALSE(back->m_PreloadAudioData);
    EXPECT_TRUE(back->m_Legacy3D);
    EXPECT_TRUE(back->m_Resource == clip->m_Resource);
    EXPECT_EQ(back->m_CompressionFormat, 1);
    EXPECT_STREQ(back->GetName(), "tone");
    QUARN_DELETE(clip, kMemAudio);
    QUARN_DELETE(back, kMemAudio);
}
} // namespace audiocliptests

namespace audiocliptests
{
TEST_F(AudioClipTest, RunTimeChangesAreUndoneWhenPlayModeEnds)
{
    Start();
    std::vector<uint8_t> wav = SilentWav(1, 16, 1, 32);
    std::vector<uint64_t> at = WriteResource({wav});
    SoundManager* sounds = manager->GetSoundManager();

    AudioClip* onDemand = MakeClip(at[0], wav.size());
    onDemand->m_PreloadAudioData = false;
    onDemand->LoadAudioData();
    EXPECT_TRUE(sounds->IsModifiedClip(onDemand));
    EXPECT_EQ(onDemand->GetLoadState(), SoundHandle::kLoaded);

    AudioClip* preloaded = MakeClip(at[0], wav.size());
    preloaded->PostLoad(0);
    EXPECT_FALSE(sounds->IsModifiedClip(preloaded));
    ASSERT_EQ(preloaded->GetLoadState(), SoundHandle::kLoaded);
    float value = 0.25f;
    EXPECT_TRUE(preloaded->SetData(&value, 1, 0));
    EXPECT_TRUE(sounds->IsModifiedClip(preloaded));
    preloaded->UnloadAudioData();
    // Unloading disposes every instance of the resource, the other clip's as well.
    EXPECT_EQ(preloaded->GetLoadState(), SoundHandle::kUnloaded);
    EXPECT_TRUE(sounds->IsModifiedClip(preloaded));
    EXPECT_EQ(onDemand->GetLoadState(), SoundHandle::kUnloaded);

    onDemand->LoadAudioData();
    EXPECT_TRUE(sounds->IsModifiedClip(onDemand));
    SoundManager::OnExitPlayModeStatic();
    EXPECT_FALSE(sounds->IsModifiedClip(onDemand));
    EXPECT_FALSE(sounds->IsModifiedClip(preloaded));
    EXPECT_EQ(onDemand->GetLoadState(), SoundHandle::kUnloaded);
    EXPECT_EQ(sounds->CountList(SoundManager::kLoadedList), 0);
}
} // namespace audiocliptests

namespace audiocliptests
{
int CountChannels(SoundManager* sounds)
{
    int count = 0;
    for (SoundChannelInstance* c = sounds->m_ChannelHead; c != nullptr; c = c->m_ManagerNext)
        ++count;
    return count;
}

TEST_F(AudioClipTest, ChannelSetUpWhileLoadingPlaysWithItsParametersFromTheFirstFrame)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 1000, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    SoundManager* sounds = manager->GetSoundManager();

    // Reference level: the same data, opened at once, full volume.
    AudioClip* reference = MakeClip(at[0], wav.size());
    reference->LoadAudioData();
    SoundChannelInstance* plain = reference->CreateChannel(false);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->m_FMODChannel, nullptr);
    std::vector<float> base = Render(64);
    float level = base[0];
    ASSERT_GT(level, 0.05f);
    plain->Stop();
    EXPECT_EQ(CountChannels(sounds), 0) << "a stopped kit channel is deleted by its end callback";

    AudioClip* clip = MakeClip(at[0], wav.size());
    clip->m_LoadInBackground = true;
    clip->LoadAudioData();
    ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoadingBank);
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->m_FMODChannel, nullptr);
    channel->SetVolume(0.5f);
    channel->SetPitch(2.0f);
    EXPECT_EQ(channel->SetLoop(true), FMOD_OK);
    EXPECT_EQ(channel->SetPositionPCM(100), FMOD_OK);
    unsigned int cached = 0;
    channel->GetPositionPCM(&cached);
    EXPECT_EQ(cached, 100u);
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);

    UpdateUntilOpened(clip);
    ASSERT_NE(channel->m_FMODChannel, nullptr);
    // The output fades a newly started voice in over its first block; measure after it.
    std::vector<float> out = Render(4096);
    EXPECT_NEAR(out[2 * 3000], 0.5f * level, 0.01f) << "the volume set while loading";
    EXPECT_NEAR(out[out.size() - 2], 0.5f * level, 0.01f) << "still playing: looped past the end";
    unsigned int position = 0;
    channel->GetPositionPCM(&position);
    // From frame 100 at double speed: 100 + 8192 frames, wrapped in a 1000-frame loop.
    EXPECT_NEAR(double(position), double((100 + 8192) % 1000), 2.0);
    channel->isPlaying(&playing);
    EXPECT_TRUE(playing);
}

// A background open that the kit's loader fails: the state reads failed, no channel starts,
// and the instance is destroyed at the next update.
TEST_F(AudioClipTest, AFailedBackgroundOpenReadsFailedAndIsDestroyedAtTheNextUpdate)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 1000, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    SoundManager* sounds = manager->GetSoundManager();
    AudioClip* clip = MakeClip(at[0] + 64, wav.size()); // runs past the end of the file
    clip->m_LoadInBackground = true;
    clip->LoadAudioData();
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kLoadingBank);
    SoundChannelInstance* waiting = clip->CreateChannel(false);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(CountChannels(sounds), 1);
    UpdateUntilOpened(clip);
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kFailed);
    EXPECT_EQ(sounds->CountList(SoundManager::kDisposedList), 1);
    LoggedMessages().clear();
    EXPECT_EQ(clip->CreateChannel(false), nullptr);
    sounds->Update();
    EXPECT_EQ(sounds->CountList(SoundManager::kDisposedList), 0);
    EXPECT_EQ(CountChannels(sounds), 0) << "the channel that waited for it is stopped and deleted";
}

TEST_F(AudioClipTest, ChannelsOfFailedAndEndedSounds)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 100, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    SoundManager* sounds = manager->GetSoundManager();

    AudioClip* clip = MakeClip(at[0], wav.size());
    clip->LoadAudioData();
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    channel->SetLoop(false);
    EXPECT_EQ(CountChannels(sounds), 1);
    Render(512);
    manager->GetFMODSystem()->update();
    EXPECT_EQ(CountChannels(sounds), 0) << "an ended channel is deleted by the kit's end callback";

    // A channel waiting for a sound that is then unloaded is stopped and deleted with it.
    AudioClip* later = MakeClip(at[0], wav.size());
    later->m_LoadInBackground = true;
    later->LoadAudioData();
    SoundChannelInstance* waiting = later->CreateChannel(true);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(CountChannels(sounds), 1);
    later->UnloadAudioData();
    EXPECT_EQ(CountChannels(sounds), 0);
    EXPECT_EQ(later->GetLoadState(), SoundHandle::kUnloaded);
}
} // namespace audiocliptests

namespace audiocliptests
{
TEST_F(AudioClipTest, StreamPlayedTwiceGetsASiblingInstance)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 48000, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    SoundManager* sounds = manager->GetSoundManager();
    AudioClip* clip = MakeClip(at[0], wav.size(), SampleClip::kStreamFromDisk);
    ASSERT_EQ(clip->CalculateHandleFlags(), uint32_t(SoundHandle::kOneInstancePerChannel));
    SoundChannelInstance* first = clip->CreateChannel(false);
    ASSERT_NE(first, nullptr);
    SoundHandle::Instance* firstInstance = clip->GetSound().GetInstance();
    SoundChannelInstance* second = clip->CreateChannel(false);
    ASSERT_NE(second, nullptr);
    SoundHandle::Instance* secondInstance = clip->GetSound().GetInstance();
    EXPECT_NE(firstInstance, secondInstance) << "the clip's handle moves to the newest instance";
    EXPECT_EQ(firstInstance->m_SiblingNext, secondInstance);
    EXPECT_EQ(secondInstance->m_SiblingNext, firstInstance);
    EXPECT_EQ(sounds->CountList(SoundManager::kLoadedList), 2);
    // Both play: the mix carries twice the level of one.
    std::vector<float> out = Render(4096);
    float both = out[2 * 3000];
    first->Stop();
    std::vector<float> single = Render(4096);
    EXPECT_NEAR(both, 2.0f * single[2 * 3000], 0.02f);
    // The first stream's only channel is gone, so its instance is disposed and destroyed.
    sounds->Update();
    EXPECT_EQ(sounds->CountList(SoundManager::kLoadedList), 1);
    EXPECT_EQ(secondInstance->m_SiblingNext, secondInstance);
}
} // namespace audiocliptests

#include <thread>

namespace audiocliptests
{
TEST_F(AudioClipTest, MainThreadCheckAndTrackerBackgroundLoading)
{
    Start();
    bool fromOther = true;
    std::thread other([&] { fromOther = CheckMainThread("void SoundManager::Update()"); });
    other.join();
    EXPECT_FALSE(fromOther);
    EXPECT_TRUE(WasLogged("Function void SoundManager::Update() may only be called from main thread!"));
    EXPECT_TRUE(CheckMainThread("void SoundManager::Update()"));

    AudioClip* tracker = MakeClip(0, 0);
    tracker->m_IsTrackerFormat = true;
    tracker->m_LoadInBackground = true;
    LoggedMessages().clear();
    FMOD_MODE mode = tracker->CalculateFMODMode();
    EXPECT_EQ(mode & FMOD_NONBLOCKING, 0u) << "tracker modules open blocking";
    EXPECT_TRUE(WasLogged("At present background loading of tracked music files is not supported and will therefore block the system. Consider changing the load type of the AudioClip such that it is loaded when the scene is initialized."));
}
} // namespace audiocliptests

namespace audiocliptests
{
TEST_F(AudioClipTest, TheKitAsksTheChannelForItsDistanceAttenuation)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 48000, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* clip = MakeClip(at[0], wav.size());
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    manager->GetFMODSystem()->update();
    std::vector<float> full = Render(4096);
    channel->m_DistanceAttenuation = 0.25f;
    manager->GetFMODSystem()->update();
    std::vector<float> quarter = Render(4096);
    EXPECT_GT(full[2 * 3000], 0.05f);
    EXPECT_NEAR(quarter[2 * 3000], 0.25f * full[2 * 3000], 0.01f);
    EXPECT_EQ(SoundChannelInstance::AttenuationQueryCallback(nullptr), 1.0f);
}
} // namespace audiocliptests

namespace audiocliptests
{
// A download in progress: bytes arrive when the test hands them over.
class TestStreamSource : public AudioStreamSource
{
public:
    explicit TestStreamSource(std::vector<uint8_t> bytes) : m_All(std::move(bytes)) {}
    // A download without an announced size (no content length) reports 0 as its expected size.
    bool m_SizeUnknown = false;
    void Retain() override { ++m_References; }
    void Release() override { --m_References; }
    bool IsDone() const override { return m_Received == m_All.size(); }
    void Lock() override { ++m_Locks; }
    void Unlock() override {}
    uint32_t GetExpectedSize() const override { return m_SizeUnknown ? 0u : uint32_t(m_All.size()); }
    const uint8_t* GetReceivedData() const override { return m_All.data(); }
    uint32_t GetReceivedSize() const override { return uint32_t(m_Received); }
    void Receive(size_t count) { m_Received = std::min(m_All.size(), m_Received + count); }
    int m_References = 1;
    int m_Locks = 0;

private:
    std::vector<uint8_t> m_All;
    size_t m_Received = 0;
};

TEST_F(AudioClipTest, WebStreamsWaitForTheirDownloadAndPlayItsSamples)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 4800, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* reference = MakeClip(at[0], wav.size());
    reference->PostLoad(0);
    SoundChannelInstance* referenceChannel = reference->CreateChannel(false);
    ASSERT_NE(referenceChannel, nullptr);
    std::vector<float> expected = Render(1024);
    referenceChannel->Stop();
    Render(256);

    TestStreamSource source(wav);
    AudioClip* clip = MakeClip(0, 0);
    clip->m_Resource.source = "";
    ASSERT_TRUE(clip->InitStream(&source, "http://host/sounds/tone.WAV?x=1", false, false, 0));
    EXPECT_EQ(source.m_References, 2);
    ASSERT_NE(clip->GetLegacyData(), nullptr);
    EXPECT_EQ(clip->GetLegacyData()->soundType, AudioClip::kSoundTypeWAV);
    // Not realtime: nothing opens before the download has finished.
    EXPECT_FALSE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetLegacyData()->loadPending, 3);
    source.Receive(1000);
    EXPECT_FALSE(clip->IsReadyToPlay());
    source.Receive(100000);
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetLegacyData()->loadPending, 0);
    EXPECT_GT(source.m_Locks, 0);
    EXPECT_EQ(clip->GetSampleCount(), 4800u);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_EQ(clip->GetFrequency(), 48000u);
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    std::vector<float> out = Render(1024);
    // The downloaded bytes play as the same WAV read from a file does.
    ASSERT_GT(expected[expected.size() - 2], 0.05f);
    EXPECT_NEAR(out[out.size() - 2], expected[expected.size() - 2], 0.01f);
    clip->CleanupBeforeDestroy();
    EXPECT_EQ(source.m_References, 1);
}

TEST_F(AudioClipTest, WebStreamSetupRefusals)
{
    Start();
    TestStreamSource source(ConstantWav(8192, 480, 48000));
    struct Case
    {
        const char* url;
        bool realtime;
        int type;
        bool accepted;
        const char* message;
    };
    const Case cases[] = {
        {"http://host/a.bin", false, 0, false,
         "Unable to determine the audio type from the URL (http://host/a.bin) . Please specify the type."},
        {"http://host/a", false, 0, false,
         "Unable to determine the audio type from the URL (http://host/a) . Please specify the type."},
        {"http://host/a.xm", true, 0, false,
         "Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play."},
        {"http://host/a.bin", true, AudioClip::kSoundTypeMOD, false,
         "Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play."},
        {"http://host/a.MP3", false, 0, true, nullptr},
    };
    for (const Case& c : cases)
    {
        LoggedMessages().clear();
        AudioClip* clip = MakeClip(0, 0);
        clip->m_Resource.source = "";
        EXPECT_EQ(clip->InitStream(&source, c.url, c.realtime, false, c.type), c.accepted) << c.url;
        if (c.message != nullptr)
            EXPECT_TRUE(WasLogged(c.message)) << c.url;
        else
            EXPECT_EQ(clip->GetLegacyData()->soundType, AudioClip::kSoundTypeMPEG);
        clip->CleanupBeforeDestroy(); // the source lives on this stack
    }
    EXPECT_EQ(source.m_References, 1);
    EXPECT_FALSE(AudioClip::IsSupportedStreamType("MP3"));
    EXPECT_TRUE(AudioClip::IsSupportedStreamType("Ogg"));
}

TEST_F(AudioClipTest, ARealtimeWebStreamWhoseDownloadHasNotBegunIsNotReady)
{
    Start();
    TestStreamSource source(ConstantWav(8192, 4800, 48000));
    AudioClip* clip = MakeClip(0, 0);
    clip->m_Resource.source = "";
    LoggedMessages().clear();
    ASSERT_TRUE(clip->InitStream(&source, "http://host/live.wav", true, false, 0));
    // The open finds no bytes yet: the kit's "not ready" becomes the manager's last error.
    EXPECT_FALSE(clip->IsReadyToPlay());
    EXPECT_EQ(manager->GetLastFMODResult(), FMOD_ERR_NOTREADY);
    // The kit's file name of a web stream is the download object: the message does not print it.
    EXPECT_TRUE(WasLogged(std::string("Error: Cannot create FMOD::Sound instance for resource (download), (") +
                          FMOD_ErrorString(FMOD_ERR_NOTREADY) + ")"));
    source.Receive(1u << 20);
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetSampleCount(), 4800u);
    clip->CleanupBeforeDestroy();
}

// A download that announced no size plays once it has finished, at the size it received.
TEST_F(AudioClipTest, AWebStreamOfUnknownSizePlaysOnceDownloaded)
{
    Start();
    for (bool realtime : {false, true})
    {
        SCOPED_TRACE(realtime);
        TestStreamSource source(ConstantWav(8192, 4800, 48000));
        source.m_SizeUnknown = true;
        AudioClip* clip = MakeClip(0, 0);
        clip->m_Resource.source = "";
        ASSERT_TRUE(clip->InitStream(&source, "http://host/chunked.wav", realtime, false, 0));
        source.Receive(2000);
        EXPECT_FALSE(clip->IsReadyToPlay());
        source.Receive(1u << 20);
        ASSERT_TRUE(clip->IsReadyToPlay());
        EXPECT_EQ(clip->GetSampleCount(), 4800u);
        SoundChannelInstance* channel = clip->CreateChannel(false);
        ASSERT_NE(channel, nullptr);
        std::vector<float> out = Render(1024);
        EXPECT_GT(out[2 * 1000], 0.05f);
        channel->Stop();
        clip->CleanupBeforeDestroy();
        GetSoundManagerPtr()->FlushDisposedSounds();
        EXPECT_EQ(source.m_References, 1);
    }
}

// A realtime web stream plays the part of its download that has arrived, waits silent for the
// rest (its channel still playing) and goes on with it.
TEST_F(AudioClipTest, ARealtimeWebStreamPlaysWhileItsDownloadGoesOn)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 24000, 48000);
    // The second half is twice as loud, so the part played after the wait is told apart.
    for (size_t i = 44 + 2 * 12000; i + 1 < wav.size(); i += 2)
    {
        wav[i] = 0x00;
        wav[i + 1] = 0x40;
    }
    TestStreamSource source(wav);
    AudioClip* clip = MakeClip(0, 0);
    clip->m_Resource.source = "";
    ASSERT_TRUE(clip->InitStream(&source, "http://host/live.wav", true, false, 0));
    source.Receive(20); // not yet the whole header
    EXPECT_FALSE(clip->IsReadyToPlay());
    source.Receive(24 + 2 * 6000);
    ASSERT_TRUE(clip->IsReadyToPlay());
    EXPECT_FALSE(source.IsDone());
    EXPECT_EQ(source.m_References, 3); // the clip's and the kit's open file's
    EXPECT_EQ(clip->GetSampleCount(), 24000u);
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    std::vector<float> first = Render(12000);
    manager->Update();
    // Frames 0..5999 arrived: they play; then the channel waits in silence.
    const float level = first[2 * 100];
    EXPECT_GT(level, 0.05f);
    EXPECT_NEAR(first[2 * 5999], level, 1e-4f);
    EXPECT_EQ(first[2 * 6000], 0.0f);
    EXPECT_EQ(first[2 * 11999], 0.0f);
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);

    source.Receive(1u << 20);
    std::vector<float> rest = Render(24000);
    size_t resumed = 0;
    while (resumed < 12000 && rest[2 * resumed] == 0.0f)
        ++resumed;
    ASSERT_LT(resumed, 4096u);
    EXPECT_NEAR(rest[2 * resumed], level, 1e-4f);                // frame 6000 on
    EXPECT_NEAR(rest[2 * (resumed + 6000)], 2.0f * level, 2e-4f); // frame 12000 on
    EXPECT_EQ(rest[2 * (resumed + 18000 + 10)], 0.0f);           // past the end
    EXPECT_EQ(source.m_References, 2); // complete: the kit has closed its file
    clip->CleanupBeforeDestroy();
    EXPECT_EQ(source.m_References, 1);
}

// A clip let go while its stream waits for data: the kit's open file holds the download until
// the sound manager destroys the sound.
TEST_F(AudioClipTest, AWaitingWebStreamHoldsItsDownloadUntilItsSoundIsDestroyed)
{
    Start();
    TestStreamSource source(ConstantWav(8192, 24000, 48000));
    AudioClip* clip = MakeClip(0, 0);
    clip->m_Resource.source = "";
    ASSERT_TRUE(clip->InitStream(&source, "http://host/live.wav", true, false, 0));
    source.Receive(44 + 2 * 1000);
    ASSERT_TRUE(clip->IsReadyToPlay());
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    Render(4096);
    EXPECT_EQ(source.m_References, 3);
    channel->Stop();
    clip->CleanupBeforeDestroy();
    EXPECT_GE(source.m_References, 1);
    GetSoundManagerPtr()->FlushDisposedSounds();
    EXPECT_EQ(source.m_References, 1);
    Render(4096); // nothing reads the download any more
}

// A position in a realtime web stream beyond what has arrived is kept by the channel and set
// by the sound manager's update once the data there has come.
TEST_F(AudioClipTest, APositionBeyondTheArrivedDataIsTakenOnceItComes)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 24000, 48000);
    for (size_t i = 44 + 2 * 12000; i + 1 < wav.size(); i += 2)
    {
        wav[i] = 0x00;
        wav[i + 1] = 0x40;
    }
    TestStreamSource source(wav);
    AudioClip* clip = MakeClip(0, 0);
    clip->m_Resource.source = "";
    ASSERT_TRUE(clip->InitStream(&source, "http://host/live.wav", true, false, 0));
    source.Receive(44 + 2 * 6000);
    ASSERT_TRUE(clip->IsReadyToPlay());
    SoundChannelInstance* channel = clip->CreateChannel(false);
    ASSERT_NE(channel, nullptr);
    LoggedMessages().clear();
    // Frame 15000 has not arrived: the kit answers "not ready", the channel keeps the value
    // quietly and reports success.
    EXPECT_EQ(channel->SetPositionPCM(15000), FMOD_OK);
    EXPECT_TRUE(LoggedMessages().empty());
    std::vector<float> before = Render(2048);
    const float level = before[2 * 100];
    EXPECT_GT(level, 0.05f);
    GetSoundManagerPtr()->Update();
    EXPECT_NEAR(Render(256)[2 * 10], level, 1e-4f); // still where it was

    source.Receive(1u << 20);
    GetSoundManagerPtr()->Update();
    std::vector<float> after = Render(12000);
    // The louder second half plays from frame 15000: 9000 frames, then the end.
    size_t loud = 0;
    while (loud < 4096 && std::fabs(after[2 * loud] - 2.0f * level) > 2e-4f)
        ++loud;
    ASSERT_LT(loud, 4096u);
    EXPECT_NEAR(after[2 * (loud + 8990)], 2.0f * level, 2e-4f);
    EXPECT_EQ(after[2 * (loud + 9010)], 0.0f);
    clip->CleanupBeforeDestroy();
}

// A kit callback of a sound whose clip has no script data logs and goes no further.
TEST_F(AudioClipTest, PCMCallbacksOfAClipWithoutScriptDataLogAndReturn)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(100, 480, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* clip = MakeClip(at[0], wav.size());
    clip->m_Length = 0.01f;
    clip->PostLoad(0);
    ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
    FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(clip->GetSound()->GetFMODSound());
    float buffer[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    LoggedMessages().clear();
    EXPECT_EQ(AudioClip::ScriptPCMReadCallback(sound, buffer, sizeof(buffer)), FMOD_ERR_FILE_EOF);
    EXPECT_TRUE(WasLogged("Trying to call static FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND *, void *, "
                          "unsigned int) on non-legacy AudioClip!"));
    EXPECT_EQ(buffer[0], 7.0f);
    EXPECT_EQ(AudioClip::ScriptPCMSetPositionCallback(sound, 0, 10, FMOD_TIMEUNIT_PCM), FMOD_ERR_FILE_COULDNOTSEEK);
    EXPECT_TRUE(WasLogged("Trying to call static FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND *, "
                          "int, unsigned int, FMOD_TIMEUNIT) on non-legacy AudioClip!"));
    // A sound without an instance record is refused before anything is logged.
    LoggedMessages().clear();
    EXPECT_EQ(AudioClip::ScriptPCMReadCallback(nullptr, buffer, sizeof(buffer)), FMOD_ERR_FILE_EOF);
    EXPECT_TRUE(LoggedMessages().empty());
}
} // namespace audiocliptests

namespace audiocliptests
{
TEST_F(AudioClipTest, ConeAndReverbSetWhileLoadingReachTheKitChannel)
{
    Start();
    std::vector<uint8_t> wav = ConstantWav(8192, 1000, 48000);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* clip = MakeClip(at[0], wav.size());
    clip->m_LoadInBackground = true;
    clip->LoadAudioData();
    SoundChannelInstance* channel = clip->CreateChannel(true);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->m_FMODChannel, nullptr);
    FMOD_VECTOR orientation = {1.0f, 0.0f, 0.0f};
    EXPECT_EQ(channel->set3DConeOrientation(&orientation), FMOD_OK);
    EXPECT_EQ(channel->set3DConeSettings(40.0f, 120.0f, 0.3f), FMOD_OK);
    FMOD_REVERB_CHANNELPROPERTIES reverb = {-500, 0, 0, nullptr};
    EXPECT_EQ(channel->setReverbProperties(&reverb), FMOD_OK);
    UpdateUntilOpened(clip);
    ASSERT_NE(channel->m_FMODChannel, nullptr);
    float inside = 0.0f, outside = 0.0f, volume = 0.0f;
    ASSERT_EQ(channel->m_FMODChannel->get3DConeSettings(&inside, &outside, &volume), FMOD_OK);
    EXPECT_EQ(inside, 40.0f);
    EXPECT_EQ(outside, 120.0f);
    EXPECT_FLOAT_EQ(volume, 0.3f);
    FMOD_VECTOR back = {};
    channel->m_FMODChannel->get3DConeOrientation(&back);
    EXPECT_EQ(back.x, 1.0f);
    FMOD_REVERB_CHANNELPROPERTIES applied = {};
    channel->m_FMODChannel->getReverbProperties(&applied);
    EXPECT_EQ(applied.Direct, -500);
    // A changed owner set-up passes the orientation to the kit again; the same counter does not.
    channel->RefreshConeOrientation(7);
    channel->RefreshConeOrientation(7);
    channel->Stop();
}
} // namespace audiocliptests

namespace audiocliptests
{
TEST_F(AudioClipTest, SampleDataNearTheEndWrapsToTheStart)
{
    Start();
    std::vector<uint8_t> wav = SilentWav(3, 32, 1, 64);
    std::vector<uint64_t> at = WriteResource({wav});
    AudioClip* clip = MakeClip(at[0], wav.size());
    clip->m_Length = 64.0f / 48000.0f;
    clip->LoadAudioData();
    ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
    // Six frames from frame 60: four at the end, two at the start.
    const float written[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    ASSERT_TRUE(clip->SetData(written, 6, 60));
    float start[3] = {};
    ASSERT_TRUE(clip->GetData(start, 3, 0));
    EXPECT_FLOAT_EQ(start[0], 0.5f);
    EXPECT_FLOAT_EQ(start[1], 0.6f);
    EXPECT_EQ(start[2], 0.0f);
    float back[6] = {};
    ASSERT_TRUE(clip->GetData(back, 6, 60));
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(back[i], written[i]) << i;
    // An offset at or past the end is refused by the kit.
    LoggedMessages().clear();
    EXPECT_FALSE(clip->SetData(written, 1, 64));
    EXPECT_FALSE(LoggedMessages().empty());
}
} // namespace audiocliptests

namespace audiocliptests
{
// The logged refusal's text up to its sizes, and the sizes it names (0, 0: none logged).
struct DecodeRefusal
{
    size_t needed = 0;
    size_t allowed = 0;
};

DecodeRefusal FindDecodeRefusal(const std::string& clipName, const std::string& shown)
{
    const std::string prefix = "Audio clip '" + clipName + "' from " + shown + " is not loaded: its samples take at least ";
    DecodeRefusal found;
    for (const LoggedMessage& m : LoggedMessages())
    {
        if (m.text.compare(0, prefix.size(), prefix) != 0)
            continue;
        unsigned long long needed = 0, allowed = 0;
        if (std::sscanf(m.text.c_str() + prefix.size(), "%llu bytes decoded, more than the %llu bytes its load allows",
                        &needed, &allowed) == 2)
            found = {size_t(needed), size_t(allowed)};
    }
    return found;
}

namespace audiocliptests
{
// The application's own folder (what it ships) at a chosen path; no writable folders.
class ClipTestApplicationFolder : public pal::Folders
{
public:
    explicit ClipTestApplicationFolder(std::string bundle) : m_Bundle(std::move(bundle)) {}
    ~ClipTestApplicationFolder() override { pal::SetFolders(nullptr); }
    std::optional<std::string> Path(pal::Folder folder) override
    {
        return folder == pal::Folder::kBundle ? std::optional<std::string>(m_Bundle) : std::nullopt;
    }

private:
    std::string m_Bundle;
};
} // namespace audiocliptests

// Clips decoded whole on load are bounded by the budget their load states (the sound manager's
// for where the bytes come from): past it the clip is refused with one message naming it and both
// sizes; within it, and when it streams, it plays. Through the engine's load paths: a clip from a
// player's file (below the application's folder) in the foreground and in the background, and a
// download.
TEST_F(AudioClipTest, AClipDecodedWholeOnLoadIsBoundedByItsLoadsBudget)
{
    Start();
    audiocliptests::ClipTestApplicationFolder application(m_Folder);
    pal::SetFolders(&application);
    const size_t kMiB = size_t(1) << 20;
    // 8 channels, 20 s: 30.7 MB of float samples from a few kilobytes of Vorbis.
    uint64_t step = 0;
    audiokittest::RepeatedSilence(8, 48000, 2, &step);
    ASSERT_GT(step, 0u);
    uint64_t eightFrames = 0;
    const std::vector<uint8_t> eight = audiokittest::RepeatedSilence(8, 48000, size_t(20 * 48000 / step) + 1, &eightFrames);
    ASSERT_LT(eight.size(), 60000u);
    const size_t eightBytes = size_t(eightFrames) * 8 * sizeof(float);
    // The clip: 7,570,432 frames of 8 channels, 242 MB decoded.
    uint64_t hugeFrames = 0;
    const std::vector<uint8_t> huge = audiokittest::RepeatedSilence(8, 48000, size_t(7570432 / step) + 1, &hugeFrames);
    ASSERT_LT(huge.size(), 60000u);
    std::vector<float> stereo;
    for (float v : audiokittest::Sine(44100, 44100, 440.0f, 0.5f))
        stereo.insert(stereo.end(), {v, v});
    const std::vector<uint8_t> mp3 = audiokittest::EncodeMp3(stereo, 2, 44100);
    const std::vector<uint8_t> wav = audiokittest::MakeWav(stereo, 2, 44100, false);
    std::vector<uint64_t> at = WriteResource({eight, mp3, wav, huge});

    enum Source
    {
        kFile,
        kFileInTheBackground,
        kDownload
    };
    const size_t kSome = SIZE_MAX; // a refusal past the budget whose size the data does not state
    struct Case
    {
        const char* what;
        int part;
        int channels;
        int compression;
        int loadType;
        Source source;
        size_t clipBudget; // the sound manager's budgets (0: their defaults)
        size_t downloadBudget;
        size_t refused;    // the bytes the message names (0: plays)
        size_t allowed;
    };
    const size_t kDefault = SoundManager::kDefaultClipDecodeBudget;
    const size_t kDownloadDefault = SoundManager::kDefaultDownloadDecodeBudget;
    const Case cases[] = {
        {"8-channel Vorbis past a 16 MiB budget", 0, 8, 1, SampleClip::kDecompressOnLoad, kFile, 16 * kMiB, 0,
         eightBytes, 16 * kMiB},
        {"WAV kept compressed is decoded whole too", 2, 2, 0, SampleClip::kKeepCompressed, kFile, 64 * 1024, 0,
         44100 * 4, 64 * 1024},
        {"8-channel Vorbis kept compressed streams (more than two channels)", 0, 8, 1, SampleClip::kKeepCompressed,
         kFile, 16 * kMiB, 0, 0, 0},
        {"8-channel Vorbis past it in the background", 0, 8, 1, SampleClip::kDecompressOnLoad, kFileInTheBackground,
         16 * kMiB, 0, eightBytes, 16 * kMiB},
        {"8-channel Vorbis within a 64 MiB budget", 0, 8, 1, SampleClip::kDecompressOnLoad, kFile, 64 * kMiB, 0, 0, 0},
        {"8-channel Vorbis streamed stays encoded", 0, 8, 1, SampleClip::kStreamFromDisk, kFile, 16 * kMiB, 0, 0, 0},
        {"8-channel Vorbis under the default budget", 0, 8, 1, SampleClip::kDecompressOnLoad, kFile, 0, 0, 0, 0},
        {"MP3 past a 64 KiB budget", 1, 2, 2, SampleClip::kDecompressOnLoad, kFile, 64 * 1024, 0, kSome, 64 * 1024},
        {"MP3 within 1 MiB", 1, 2, 2, SampleClip::kDecompressOnLoad, kFile, kMiB, 0, 0, 0},
        {"WAV past a 64 KiB budget", 2, 2, 0, SampleClip::kDecompressOnLoad, kFile, 64 * 1024, 0, 44100 * 4, 64 * 1024},
        {"WAV within 1 MiB", 2, 2, 0, SampleClip::kDecompressOnLoad, kFile, kMiB, 0, 0, 0},
        {"WAV downloaded past a 64 KiB download budget", 2, 2, 0, SampleClip::kDecompressOnLoad, kDownload, kDefault,
         64 * 1024, 44100 * 4, 64 * 1024},
        {"the 242 MB clip downloaded, under the default download budget", 3, 8, 1, SampleClip::kDecompressOnLoad,
         kDownload, 0, 0, size_t(hugeFrames) * 8 * sizeof(float), kDownloadDefault},
        {"8-channel Vorbis downloaded within the default download budget", 0, 8, 1, SampleClip::kDecompressOnLoad,
         kDownload, 0, 0, 0, 0},
    };
    const std::vector<uint8_t>* parts[] = {&eight, &mp3, &wav, &huge};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundManager::SetDecodeBudgets(c.clipBudget, c.downloadBudget);
        LoggedMessages().clear();
        const std::vector<uint8_t>& bytes = *parts[c.part];
        AudioClip* clip = MakeClip(at[size_t(c.part)], bytes.size(), c.loadType);
        clip->SetName("budget clip");
        clip->m_Channels = c.channels;
        clip->m_CompressionFormat = c.compression;
        std::string shown = m_Path;
        TestStreamSource source(bytes);
        bool loaded = false;
        if (c.source == kDownload)
        {
            shown = "a download";
            clip->m_Resource.source = "";
            const char* url = c.compression == 1 ? "http://host/clip.ogg" : "http://host/clip.wav";
            ASSERT_TRUE(clip->InitStream(&source, url, false, false, 0));
            source.Receive(bytes.size());
            loaded = clip->IsReadyToPlay() && !clip->GetSound().IsNull() &&
                     clip->GetSound()->GetLoadState() == SoundHandle::kLoaded;
        }
        else
        {
            clip->m_LoadInBackground = c.source == kFileInTheBackground;
            clip->LoadAudioData();
            if (c.source == kFileInTheBackground)
                UpdateUntilOpened(clip);
            loaded = clip->GetLoadState() == SoundHandle::kLoaded;
        }
        const DecodeRefusal refusal = FindDecodeRefusal("budget clip", shown);
        if (c.refused == 0)
        {
            for (const LoggedMessage& m : LoggedMessages())
                ADD_FAILURE() << m.text;
            ASSERT_TRUE(loaded);
            EXPECT_EQ(clip->GetSound()->GetNumChannels(), c.channels);
            SoundChannelInstance* channel = clip->CreateChannel(false);
            ASSERT_NE(channel, nullptr);
            Render(1024);
            channel->Stop();
            Render(256);
        }
        else
        {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(refusal.allowed, c.allowed);
            if (c.refused == kSome)
            {
                EXPECT_GT(refusal.needed, c.allowed);
            }
            else
            {
                EXPECT_EQ(refusal.needed, c.refused);
            }
            EXPECT_EQ(clip->CreateChannel(false), nullptr);
        }
        clip->CleanupBeforeDestroy(); // the source lives on this stack
    }
    SoundManager::SetDecodeBudgets(0, 0);
    EXPECT_EQ(SoundManager::DecodeBudgetFor("archive:/CAB-1/CAB-1.resource"), kDownloadDefault);
    EXPECT_EQ(SoundManager::DecodeBudgetFor(m_Path.c_str()), kDefault);
    // The same file outside the application's folder came from outside (a download saved, or a
    // path a downloaded bundle's clip names): the download budget.
    audiocliptests::ClipTestApplicationFolder elsewhere(std::string(m_Folder) + "-application");
    pal::SetFolders(&elsewhere);
    EXPECT_EQ(SoundManager::DecodeBudgetFor(m_Path.c_str()), kDownloadDefault);
}

// A clip's decode budget follows where its bytes came from, not its path: a 690 s stereo 48 kHz
// clip decoded on load (Vorbis: 265 MB of float samples; WAV: 132 MB) in a bundle shipped with
// the application takes the clip budget and loads; the same bundle downloaded takes the download
// budget and is refused. Every clip under "archive:" took the download budget, so no shipped
// Vorbis clip past about 174 s loaded ("more than the 67108864 bytes its load allows").
TEST_F(AudioClipTest, AClipInAShippedBundleTakesTheClipBudgetAndADownloadedOneTheDownloads)
{
    Start();
    const uint32_t kRate = 48000;
    const uint64_t frames = 690ull * kRate;
    const uint64_t dataBytes = frames * 4;
    auto sampleAt = [](uint64_t frame, int channel) {
        const double v = 12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(frame % 48000) / 48000.0);
        return int16_t(std::lround(channel == 0 ? v : -v / 2));
    };
    uint64_t step = 0;
    audiokittest::RepeatedSilence(2, int(kRate), 2, &step);
    ASSERT_GT(step, 0u);
    uint64_t oggFrames = 0;
    const std::vector<uint8_t> ogg = audiokittest::RepeatedSilence(2, int(kRate), size_t(frames / step) + 3, &oggFrames);
    ASSERT_GE(oggFrames, frames);
    // The bundle's one node (its resource): the WAV, then the Vorbis, in uncompressed blocks.
    uint8_t wav[44];
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) wav[at + i] = uint8_t(v >> (8 * i)); };
    auto put16 = [&](int at, uint16_t v) { wav[at] = uint8_t(v); wav[at + 1] = uint8_t(v >> 8); };
    std::memcpy(wav, "RIFF", 4);
    put32(4, uint32_t(36 + dataBytes));
    std::memcpy(wav + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, kRate);
    put32(28, kRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(wav + 36, "data", 4);
    put32(40, uint32_t(dataBytes));
    const uint64_t wavSize = sizeof(wav) + dataBytes;
    const uint64_t nodeSize = wavSize + ogg.size();
    ArchiveBlocksInfo info;
    for (uint64_t at = 0; at < nodeSize; at += 0x20000)
    {
        StorageBlock block;
        block.uncompressedSize = uint32_t(std::min<uint64_t>(0x20000, nodeSize - at));
        block.compressedSize = block.uncompressedSize;
        block.flags = 0;
        info.blocks.push_back(block);
    }
    dynamic_array<ArchiveNode> nodes(kMemTempAlloc);
    ArchiveNode node;
    node.offset = 0;
    node.size = nodeSize;
    node.flags = 0;
    node.path = "CAB-long.resS";
    nodes.push_back(node);
    dynamic_array<uint8_t> front(kMemTempAlloc), blob(kMemTempAlloc);
    ArchiveOutput blobOut(&blob);
    ASSERT_TRUE(WriteBlocksInfo(blobOut, info) && WriteDirectory(blobOut, nodes));
    ArchiveHeader header;
    header.blocksInfoCompressedSize = uint32_t(blob.size());
    header.blocksInfoUncompressedSize = uint32_t(blob.size());
    header.flags = kArchiveHasDirectory;
    header.totalSize = header.GetHeaderSize() + blob.size() + nodeSize;
    ArchiveOutput frontOut(&front);
    ASSERT_TRUE(WriteArchiveHeader(frontOut, header) && frontOut.Write(blob.data(), blob.size()));
    const std::string bundlePath = std::string(m_Folder) + "/long.bundle";
    FILE* file = fopen(bundlePath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(front.data(), 1, front.size(), file);
    fwrite(wav, 1, sizeof(wav), file);
    std::vector<int16_t> piece;
    for (uint64_t at = 0; at < frames; at += 48000)
    {
        piece.clear();
        for (uint64_t f = at; f < at + 48000 && f < frames; ++f)
            piece.insert(piece.end(), {sampleAt(f, 0), sampleAt(f, 1)});
        fwrite(piece.data(), sizeof(int16_t), piece.size(), file);
    }
    fwrite(ogg.data(), 1, ogg.size(), file);
    ASSERT_EQ(fclose(file), 0);

    struct Row
    {
        const char* what;
        bool vorbis;
        bool downloaded;
    };
    const Row rows[] = {
        {"Vorbis in a shipped bundle", true, false},
        {"WAV in a shipped bundle", false, false},
        {"Vorbis in a downloaded bundle", true, true},
        {"WAV in a downloaded bundle", false, true},
    };
    const char* resource = "archive:/CAB-long/CAB-long.resS";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        ASSERT_EQ(reader->Open(bundlePath.c_str(), 0), 0);
        reader->SetNodePrefix("CAB-long/");
        reader->SetDownloaded(row.downloaded);
        reader->ReleaseFile();
        ASSERT_TRUE(GetAssetBundleFileSystem()->MountStorage(reader));
        EXPECT_EQ(SoundManager::DecodeBudgetFor(resource), row.downloaded ? SoundManager::kDefaultDownloadDecodeBudget
                                                                          : SoundManager::kDefaultClipDecodeBudget);
        LoggedMessages().clear();
        AudioClip* clip = row.vorbis ? MakeClip(wavSize, ogg.size()) : MakeClip(0, wavSize);
        clip->SetName("long clip");
        clip->m_Resource.source = resource;
        clip->m_Channels = 2;
        clip->m_Frequency = int(kRate);
        clip->m_Length = 690.0f;
        clip->m_CompressionFormat = row.vorbis ? 1 : 0;
        clip->m_LoadInBackground = false;
        clip->LoadAudioData();
        const DecodeRefusal refusal = FindDecodeRefusal("long clip", resource);
        if (!row.downloaded)
        {
            for (const LoggedMessage& m : LoggedMessages())
                ADD_FAILURE() << m.text;
            ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
            EXPECT_EQ(clip->GetSound()->GetLengthPCM(), uint32_t(row.vorbis ? oggFrames : frames));
            // The samples decoded are the ones written, at the start, the middle and the end.
            for (const uint64_t at : {uint64_t(0), frames / 2 + 123, frames - 8})
            {
                float got[16];
                ASSERT_TRUE(clip->GetData(got, 8, uint32_t(at)));
                for (int f = 0; f < 8; ++f)
                    for (int c = 0; c < 2; ++c)
                        EXPECT_NEAR(got[f * 2 + c], row.vorbis ? 0.0f : sampleAt(at + uint64_t(f), c) / 32768.0f, 1e-4f)
                            << at + f;
            }
        }
        else
        {
            EXPECT_TRUE(clip->GetSound().IsNull());
            EXPECT_EQ(refusal.needed, size_t(row.vorbis ? oggFrames * 2 * sizeof(float) : dataBytes));
            EXPECT_EQ(refusal.allowed, SoundManager::kDefaultDownloadDecodeBudget);
        }
        clip->UnloadAudioData();
        GetAssetBundleFileSystem()->UnmountStorage(reader);
        reader->Release();
    }
    remove(bundlePath.c_str());
}
} // namespace audiocliptests

namespace audiocliptests
{
// An Ogg page holding one packet (its checksum left zero: the kit names the codec by the packet,
// and libvorbisfile refuses the page either way).
std::vector<uint8_t> OggPageOf(const std::vector<uint8_t>& packet)
{
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, 2};
    page.resize(page.size() + 8 + 4 + 4 + 4, 0);
    page[14] = 7;      // the stream's serial number
    page.push_back(1); // one segment: the packet
    page.push_back(uint8_t(packet.size()));
    page.insert(page.end(), packet.begin(), packet.end());
    return page;
}

// A clip of a form the kit does not read, loaded and played once in each load type: one line
// names the form found and the formats read, and the open's failure is reported once.
TEST_F(AudioClipTest, AClipOfAnUnreadFormIsReportedOnceWithTheFormNamed)
{
    Start();
    const std::vector<uint8_t> opusHead = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xbb, 0, 0, 0, 0, 0};
    std::vector<uint8_t> opus = OggPageOf(opusHead);
    for (int k = 0; k < 4; ++k)
    {
        const std::vector<uint8_t> more = OggPageOf(std::vector<uint8_t>(40, 0x33));
        opus.insert(opus.end(), more.begin(), more.end());
    }
    std::vector<uint8_t> adts;
    for (int frame = 0; frame < 8; ++frame)
    {
        const uint8_t header[7] = {0xFF, 0xF1, 0x50, 0x80, 0x08, 0x1F, 0xFC};
        adts.insert(adts.end(), header, header + 7);
        adts.resize(adts.size() + 57, 0x21);
    }
    const std::vector<uint64_t> at = WriteResource({opus, adts});
    const struct
    {
        const char* what;
        uint64_t offset;
        size_t size;
        const char* named;
    } cases[] = {
        {"Ogg Opus", at[0], opus.size(), "Ogg Opus is not read; the kit reads"},
        {"ADTS AAC", at[1], adts.size(), "AAC data (ADTS) is not read; the kit reads"},
    };
    for (const auto& c : cases)
        for (const int loadType : {int(SampleClip::kDecompressOnLoad), int(SampleClip::kKeepCompressed),
                                   int(SampleClip::kStreamFromDisk)})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", load type " << loadType);
            LoggedMessages().clear();
            AudioClip* clip = MakeClip(c.offset, c.size, loadType);
            clip->LoadAudioData();
            EXPECT_EQ(clip->CreateChannel(false), nullptr);
            int named = 0, failed = 0;
            for (const LoggedMessage& m : LoggedMessages())
            {
                named += m.text.find(c.named) != std::string::npos ? 1 : 0;
                failed += m.text.find("Error: Cannot create FMOD::Sound instance for resource") == 0 ? 1 : 0;
            }
            EXPECT_EQ(named, 1);
            EXPECT_EQ(failed, 1);
        }
}
} // namespace audiocliptests

namespace audiocliptests
{
// A clip refused once is not refused for good: when its file is written again with a form the
// kit reads (a bundle downloaded again), the game's LoadAudioData opens it, while a play that
// loads on demand in between does not open (nor report) the refused file again.
TEST_F(AudioClipTest, AClipRefusedOnceOpensWhenItsFileIsWrittenAgainAndTheGameLoadsIt)
{
    Start();
    const std::vector<uint8_t> wav = ConstantWav(8192, 4800, 48000);
    std::vector<uint8_t> adts;
    while (adts.size() < wav.size())
    {
        const uint8_t header[7] = {0xFF, 0xF1, 0x50, 0x80, 0x08, 0x1F, 0xFC};
        adts.insert(adts.end(), header, header + 7);
        adts.resize(adts.size() + 57, 0x21);
    }
    adts.resize(wav.size());
    for (const int loadType : {int(SampleClip::kDecompressOnLoad), int(SampleClip::kStreamFromDisk)})
    {
        SCOPED_TRACE(testing::Message() << "load type " << loadType);
        const std::vector<uint64_t> at = WriteResource({adts});
        AudioClip* clip = MakeClip(at[0], adts.size(), loadType);
        LoggedMessages().clear();
        clip->LoadAudioData();
        UpdateUntilOpened(clip);
        EXPECT_EQ(clip->CreateChannel(false), nullptr);
        WriteResource({wav});
        EXPECT_EQ(clip->CreateChannel(false), nullptr) << "a play does not open the refused range again";
        int failed = 0;
        for (const LoggedMessage& m : LoggedMessages())
            failed += m.text.find("Error: Cannot create FMOD::Sound instance for resource") == 0 ? 1 : 0;
        EXPECT_EQ(failed, 1);
        clip->LoadAudioData();
        UpdateUntilOpened(clip);
        SoundChannelInstance* channel = clip->CreateChannel(false);
        ASSERT_NE(channel, nullptr) << "the file written again is opened when the game loads the clip";
        const std::vector<float> out = Render(1024);
        EXPECT_GT(out[2 * 512], 0.05f);
        channel->Stop();
    }
}
} // namespace audiocliptests
