// A voice's settings reach its source however the calls interleave with the render: setters that
// repeat a value, a source bound anew, and the mix running on another thread while values are set
// (the case the thread sanitizer build checks).
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>
#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"

namespace audiokitthreadtests
{
using namespace audiokittest;

float PeakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (size_t i = 2048; i < samples.size(); ++i) // past the first block's gain ramp
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

class AudioKitVoiceSettings : public ::testing::Test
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
    FMOD::Sound* Constant(float value, int channels, FMOD_MODE mode)
    {
        std::vector<float> samples(size_t(48000) * size_t(channels), value);
        return SoundFromBytes(system, MakeWav(samples, channels, 48000, true), mode);
    }
    FMOD::System* system = nullptr;
};

// A value set again, a value set back, and the same values after the voice's source was bound
// anew (a 2D stereo voice panned) all reach what is heard.
TEST_F(AudioKitVoiceSettings, RepeatedAndRestoredValuesAndARebindReachTheVoice)
{
    FMOD::Sound* sound = Constant(0.5f, 2, FMOD_LOOP_NORMAL | FMOD_2D);
    ASSERT_NE(sound, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    const float full = PeakOf(Render(system, 4096));
    ASSERT_GT(full, 0.2f);
    struct Step
    {
        const char* what;
        float volume;
        float pan; // a change of pan binds a stereo voice's source anew
        float expected; // of the full level
    };
    const Step steps[] = {
        {"half", 0.5f, 0.0f, 0.5f},       {"half again", 0.5f, 0.0f, 0.5f}, {"full", 1.0f, 0.0f, 1.0f},
        {"quarter", 0.25f, 0.0f, 0.25f},  {"full again", 1.0f, 0.0f, 1.0f}, {"silent", 0.0f, 0.0f, 0.0f},
        {"half, rebound", 0.5f, 0.5f, 0.5f}, {"half, bound back", 0.5f, 0.0f, 0.5f},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(channel->setVolume(s.volume), FMOD_OK);
        ASSERT_EQ(channel->setPan(s.pan), FMOD_OK);
        const std::vector<float> out = Render(system, 4096);
        // The louder side: a pan to the right keeps the right side whole.
        float peak = 0.0f;
        for (size_t i = 2048 + 1; i < out.size(); i += 2)
            peak = std::max(peak, std::fabs(out[i]));
        EXPECT_NEAR(peak, full * s.expected, 0.02f);
    }
    sound->release();
}

// The mix runs on its own thread while this one sets voices' values, reads them back, stops voices
// and plays them again. Afterwards the last values set are the ones heard.
TEST_F(AudioKitVoiceSettings, MixingWhileValuesAreSetEndsWithTheLastValues)
{
    constexpr int kVoices = 8;
    constexpr int kRenders = 150;
    FMOD::Sound* flat = Constant(0.1f, 1, FMOD_LOOP_NORMAL | FMOD_2D);
    FMOD::Sound* spatial = Constant(0.1f, 1, FMOD_LOOP_NORMAL | FMOD_3D);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(spatial, nullptr);
    std::vector<FMOD::Channel*> channels(kVoices, nullptr);
    for (int v = 0; v < kVoices; ++v)
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, v % 2 == 0 ? flat : spatial, false, &channels[size_t(v)]),
                  FMOD_OK);
    std::latch start(2);
    std::atomic<bool> mixing{true};
    std::atomic<int> renders{0};
    std::atomic<bool> finite{true};
    std::thread mixer([&] {
        std::vector<float> out(512 * 2);
        start.arrive_and_wait();
        for (int i = 0; i < kRenders; ++i)
        {
            system->mixOutput(out.data(), 512);
            for (float x : out)
                if (!std::isfinite(x))
                    finite = false;
            renders.fetch_add(1);
        }
        mixing = false;
    });
    start.arrive_and_wait();
    int rounds = 0;
    // At least a few rounds even if the mixer finished first.
    while (mixing.load() || rounds < 20)
    {
        for (int v = 0; v < kVoices; ++v)
        {
            FMOD::Channel* c = channels[size_t(v)];
            const float x = float((rounds + v) % 11) / 10.0f;
            EXPECT_EQ(c->setVolume(x), FMOD_OK);
            EXPECT_EQ(c->setPan(x * 2.0f - 1.0f), FMOD_OK);
            EXPECT_EQ(c->setFrequency(48000.0f * (0.5f + x)), FMOD_OK);
            const FMOD_VECTOR position = {x * 10.0f - 5.0f, 0.0f, 2.0f};
            if (v % 2 == 1)
            {
                EXPECT_EQ(c->set3DAttributes(&position, nullptr), FMOD_OK);
            }
            float volume = -1.0f;
            EXPECT_EQ(c->getVolume(&volume), FMOD_OK);
            EXPECT_EQ(volume, x);
            bool playing = false;
            EXPECT_EQ(c->isPlaying(&playing), FMOD_OK);
            EXPECT_TRUE(playing);
            unsigned int at = 0;
            EXPECT_EQ(c->getPosition(&at, FMOD_TIMEUNIT_PCM), FMOD_OK);
            if ((rounds + v) % 7 == 0)
            {
                EXPECT_EQ(c->stop(), FMOD_OK);
                bool after = true;
                EXPECT_EQ(c->isPlaying(&after), FMOD_ERR_INVALID_HANDLE);
                EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, v % 2 == 0 ? flat : spatial, false,
                                            &channels[size_t(v)]),
                          FMOD_OK);
            }
        }
        ++rounds;
    }
    mixer.join();
    EXPECT_EQ(renders.load(), kRenders);
    EXPECT_TRUE(finite.load());

    // Silenced, then one voice at full and at half: what is heard follows the last values.
    for (FMOD::Channel* c : channels)
    {
        ASSERT_EQ(c->setVolume(0.0f), FMOD_OK);
        ASSERT_EQ(c->setPan(0.0f), FMOD_OK);
        ASSERT_EQ(c->setFrequency(48000.0f), FMOD_OK);
    }
    EXPECT_LT(PeakOf(Render(system, 4096)), 1e-6f);
    ASSERT_EQ(channels[0]->setVolume(1.0f), FMOD_OK);
    const float one = PeakOf(Render(system, 4096));
    EXPECT_GT(one, 0.05f);
    ASSERT_EQ(channels[0]->setVolume(0.5f), FMOD_OK);
    EXPECT_NEAR(PeakOf(Render(system, 4096)), one * 0.5f, one * 0.02f);
    flat->release();
    spatial->release();
}
// An engine-side operation sets many voices inside one call scope while the mix runs on its own
// thread: the mix and a reader on the mix thread see either none or all of an operation's values,
// never some voices set and others not, and the last operation's values are what is heard.
TEST_F(AudioKitVoiceSettings, ValuesSetInOneCallScopeReachTheMixTogether)
{
    constexpr int kVoices = 8;
    constexpr int kRenders = 150;
    FMOD::Sound* flat = Constant(0.1f, 1, FMOD_LOOP_NORMAL | FMOD_2D);
    ASSERT_NE(flat, nullptr);
    std::vector<FMOD::Channel*> channels(kVoices, nullptr);
    for (int v = 0; v < kVoices; ++v)
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, flat, false, &channels[size_t(v)]), FMOD_OK);
    std::latch start(2);
    std::atomic<bool> mixing{true};
    std::atomic<int> renders{0}, torn{0}, failed{0};
    std::thread mixer([&] {
        std::vector<float> out(512 * 2);
        start.arrive_and_wait();
        for (int i = 0; i < kRenders; ++i)
        {
            system->mixOutput(out.data(), 512);
            {
                FMOD::SystemCallScope scope(system);
                float first = -1.0f;
                for (int v = 0; v < kVoices; ++v)
                {
                    float volume = -1.0f;
                    if (channels[size_t(v)]->getVolume(&volume) != FMOD_OK)
                        failed.fetch_add(1);
                    if (v == 0)
                        first = volume;
                    else if (volume != first)
                        torn.fetch_add(1);
                }
            }
            renders.fetch_add(1);
        }
        mixing = false;
    });
    start.arrive_and_wait();
    int rounds = 0;
    // At least a few operations even if the mixer finished first.
    while (mixing.load() || rounds < 20)
    {
        const float x = float(rounds % 11) / 10.0f;
        FMOD::SystemCallScope scope(system);
        FMOD::SystemCallScope nested(system); // scopes nest
        for (FMOD::Channel* c : channels)
        {
            EXPECT_EQ(c->setVolume(x), FMOD_OK);
            EXPECT_EQ(c->setFrequency(48000.0f * (0.5f + x)), FMOD_OK);
        }
        for (FMOD::Channel* c : channels)
        {
            float volume = -1.0f;
            EXPECT_EQ(c->getVolume(&volume), FMOD_OK);
            EXPECT_EQ(volume, x);
        }
        ++rounds;
    }
    mixer.join();
    EXPECT_EQ(renders.load(), kRenders);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(failed.load(), 0);

    // One operation silences every voice but the first, which it sets to half: that is heard.
    {
        FMOD::SystemCallScope scope(system);
        for (FMOD::Channel* c : channels)
        {
            ASSERT_EQ(c->setVolume(0.0f), FMOD_OK);
            ASSERT_EQ(c->setFrequency(48000.0f), FMOD_OK);
        }
        ASSERT_EQ(channels[0]->setVolume(1.0f), FMOD_OK);
    }
    const float one = PeakOf(Render(system, 4096));
    EXPECT_GT(one, 0.05f);
    {
        FMOD::SystemCallScope scope(system);
        ASSERT_EQ(channels[0]->setVolume(0.5f), FMOD_OK);
    }
    EXPECT_NEAR(PeakOf(Render(system, 4096)), one * 0.5f, one * 0.02f);
    // Outside every scope the calls lock again on their own.
    EXPECT_EQ(channels[0]->setVolume(0.0f), FMOD_OK);
    EXPECT_LT(PeakOf(Render(system, 4096)), 1e-6f);
    flat->release();
}

std::vector<std::string> g_ScopeReports;
void NoteScopeReport(const char* call)
{
    g_ScopeReports.push_back(call);
}

// A call that waits for another kit thread, made inside a call scope, reports and is refused
// (FMOD_ERR_NOTREADY) instead of waiting for a thread that could never take the lock; the same
// call outside a scope, or one that waits for nothing, does not report. The rows: the call, made
// inside a scope or not, its result and its report.
TEST(AudioKitCallScope, ACallThatWaitsForAnotherKitThreadInsideAScopeReports)
{
    FMOD::TestDriver drivers[2] = {};
    std::strcpy(drivers[0].name, "First");
    std::strcpy(drivers[1].name, "Second");
    drivers[0].guid.Data1 = 1;
    drivers[1].guid.Data1 = 2;
    drivers[0].speakerMode = drivers[1].speakerMode = FMOD_SPEAKERMODE_STEREO;
    FMOD::SetTestDrivers(drivers, 2);
    FMOD::SetCallScopeReport(&NoteScopeReport);
    struct Row
    {
        const char* name;
        bool scoped;
        std::function<FMOD_RESULT(FMOD::System*)> call;
        FMOD_RESULT result;
        const char* report; // null: none
    } rows[] = {
        {"switching the driver", true, [](FMOD::System* s) { return s->setDriver(1); }, FMOD_ERR_NOTREADY,
         "System::setDriver switching the driver"},
        {"the driver in use again", true, [](FMOD::System* s) { return s->setDriver(0); }, FMOD_OK, nullptr},
        {"closing", true, [](FMOD::System* s) { return s->close(); }, FMOD_ERR_NOTREADY, "System::close"},
        {"releasing", true, [](FMOD::System* s) { return s->release(); }, FMOD_ERR_NOTREADY, "System::release"},
        {"switching outside a scope", false, [](FMOD::System* s) { return s->setDriver(1); }, FMOD_OK, nullptr},
        {"closing outside a scope", false, [](FMOD::System* s) { return s->close(); }, FMOD_OK, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FMOD::System* system = CreateManualSystem();
        ASSERT_NE(system, nullptr);
        g_ScopeReports.clear();
        FMOD_RESULT result;
        {
            FMOD::SystemCallScope scope(row.scoped ? system : nullptr);
            FMOD::SystemCallScope nested(row.scoped ? system : nullptr); // nested scopes hold once
            result = row.call(system);
        }
        EXPECT_EQ(result, row.result);
        if (row.report != nullptr)
        {
            EXPECT_EQ(g_ScopeReports, std::vector<std::string>{row.report});
        }
        else
        {
            EXPECT_TRUE(g_ScopeReports.empty()) << g_ScopeReports[0];
        }
        // A refused call changed nothing: the system still renders and closes.
        if (result == FMOD_ERR_NOTREADY)
        {
            EXPECT_EQ(Render(system, 256).size(), 512u);
        }
        EXPECT_EQ(system->release(), FMOD_OK);
        EXPECT_EQ(g_ScopeReports.size(), row.report != nullptr ? 1u : 0u) << "outside the scope nothing reports";
    }
    FMOD::SetCallScopeReport(nullptr);
    FMOD::ClearTestDrivers();
}
// An open on the caller's thread holds the mix up for none of its reading and decoding: while
// an open is held inside its read (a user sound's PCM callback, the sound's own file callbacks
// reading a WAV, an Ogg Vorbis or an MP3 file, whole, compressed or streamed), the mix renders
// the playing voice from another thread. The open then completes and its sound plays.
namespace
{
struct HeldRead
{
    std::latch entered{1};
    std::latch release{1};
    std::atomic<bool> first{true};
    std::vector<uint8_t> bytes;
    size_t at = 0;
    void Hold()
    {
        if (first.exchange(false))
        {
            entered.count_down();
            release.wait();
        }
    }
};
HeldRead* g_HeldRead = nullptr;

FMOD_RESULT HeldPcmRead(FMOD_SOUND*, void* data, unsigned int length)
{
    g_HeldRead->Hold();
    std::memset(data, 0, length);
    return FMOD_OK;
}
FMOD_RESULT HeldOpen(const char*, int, unsigned int* size, void** handle, void**)
{
    *size = unsigned(g_HeldRead->bytes.size());
    *handle = g_HeldRead;
    g_HeldRead->at = 0;
    return FMOD_OK;
}
FMOD_RESULT HeldClose(void*, void*)
{
    return FMOD_OK;
}
FMOD_RESULT HeldFileRead(void*, void* buffer, unsigned int size, unsigned int* read, void*)
{
    g_HeldRead->Hold();
    HeldRead& r = *g_HeldRead;
    const size_t n = std::min(size_t(size), r.bytes.size() - std::min(r.at, r.bytes.size()));
    std::memcpy(buffer, r.bytes.data() + r.at, n);
    r.at += n;
    *read = unsigned(n);
    return n == 0 ? FMOD_ERR_FILE_EOF : FMOD_OK;
}
FMOD_RESULT HeldSeek(void*, unsigned int position, void*)
{
    g_HeldRead->at = position;
    return FMOD_OK;
}
// An open's info reading the held file through the sound's own callbacks, its whole length stated
// (the file is there, not arriving).
FMOD_CREATESOUNDEXINFO HeldFileInfo(size_t bytes)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.useropen = &HeldOpen;
    info.userclose = &HeldClose;
    info.userread = &HeldFileRead;
    info.userseek = &HeldSeek;
    info.length = unsigned(bytes);
    return info;
}
} // namespace

TEST_F(AudioKitVoiceSettings, TheMixGoesOnWhileASoundIsOpenedOnAnotherThread)
{
    const std::vector<float> tone = Sine(48000, 48000, 440.0f, 0.5f);
    struct Row
    {
        const char* name;
        FMOD_MODE mode;
        std::vector<uint8_t> file; // empty: a user sound
    } rows[] = {
        {"a user sound's PCM callback", FMOD_OPENUSER | FMOD_CREATESAMPLE, {}},
        {"a WAV sample", FMOD_CREATESAMPLE, MakeWav(tone, 1, 48000, false)},
        {"an Ogg Vorbis sample", FMOD_CREATESAMPLE, EncodeOgg(tone, 1, 48000)},
        {"an MP3 sample", FMOD_CREATESAMPLE, EncodeMp3(tone, 1, 48000)},
        {"a compressed Ogg Vorbis sample", FMOD_CREATECOMPRESSEDSAMPLE, EncodeOgg(tone, 1, 48000)},
        {"an Ogg Vorbis stream", FMOD_CREATESTREAM, EncodeOgg(tone, 1, 48000)},
        {"an MP3 stream", FMOD_CREATESTREAM, EncodeMp3(tone, 1, 48000)},
    };
    FMOD::Sound* playing = Constant(0.25f, 1, FMOD_LOOP_NORMAL | FMOD_2D);
    ASSERT_NE(playing, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, playing, false, &channel), FMOD_OK);
    Render(system, 2048);
    for (Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        HeldRead held;
        held.bytes = row.file;
        g_HeldRead = &held;
        FMOD_CREATESOUNDEXINFO info = HeldFileInfo(row.file.size());
        if (row.file.empty())
        {
            info = FMOD_CREATESOUNDEXINFO{};
            info.cbsize = sizeof(info);
            info.length = 48000 * 2;
            info.numchannels = 1;
            info.defaultfrequency = 48000;
            info.format = FMOD_SOUND_FORMAT_PCM16;
            info.pcmreadcallback = &HeldPcmRead;
        }
        FMOD::Sound* opened = nullptr;
        FMOD_RESULT openResult = FMOD_ERR_INTERNAL;
        std::thread opener([&] { openResult = system->createSound("held", row.mode | FMOD_2D, &info, &opened); });
        held.entered.wait();
        // The open is inside its read: the mix renders meanwhile, on a thread of its own so a mix
        // that waited for the open is told apart from one that ran (the bound only ends a failure).
        std::packaged_task<std::vector<float>()> mix([&] { return Render(system, 4096); });
        std::future<std::vector<float>> mixed = mix.get_future();
        std::thread mixer(std::move(mix));
        const bool ran = mixed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        held.release.count_down();
        mixer.join();
        opener.join();
        EXPECT_TRUE(ran) << "the mix waited for the open";
        const std::vector<float> out = mixed.get();
        EXPECT_NEAR(PeakOf(out), 0.25f, 0.01f);
        ASSERT_EQ(openResult, FMOD_OK);
        ASSERT_NE(opened, nullptr);
        unsigned int length = 0;
        EXPECT_EQ(opened->getLength(&length, FMOD_TIMEUNIT_PCM), FMOD_OK);
        // An MP3 of no gapless header keeps its encoder's delay and padding.
        EXPECT_NEAR(double(length), 48000.0, 3 * 1152.0);
        FMOD::Channel* second = nullptr;
        EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, opened, false, &second), FMOD_OK);
        Render(system, 1024);
        opened->release();
        g_HeldRead = nullptr;
    }
}

// A close while an open reads on another thread goes ahead (the open holds no lock) and waits
// for it: the open finds the system closed and answers so, and no sound of it is left behind.
TEST(AudioKitOpenUnderWay, ACloseDuringAnOpenEndsTheOpenAsUninitialized)
{
    FMOD::System* system = CreateManualSystem();
    ASSERT_NE(system, nullptr);
    FMOD::Sound* playing = SoundFromBytes(system, MakeWav(Sine(4800, 48000, 440.0f, 0.5f), 1, 48000, true),
                                          FMOD_LOOP_NORMAL | FMOD_2D);
    ASSERT_NE(playing, nullptr);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, playing, false, &channel), FMOD_OK);
    HeldRead held;
    held.bytes = EncodeOgg(Sine(48000, 48000, 440.0f, 0.5f), 1, 48000);
    g_HeldRead = &held;
    FMOD_CREATESOUNDEXINFO info = HeldFileInfo(held.bytes.size());
    FMOD::Sound* opened = nullptr;
    FMOD_RESULT openResult = FMOD_ERR_INTERNAL;
    std::thread opener([&] { openResult = system->createSound("held", FMOD_CREATESAMPLE, &info, &opened); });
    held.entered.wait();
    FMOD_RESULT closeResult = FMOD_ERR_INTERNAL;
    std::thread closer([&] { closeResult = system->close(); });
    // The close has closed the voices once the voice's handle is dead, while the open still
    // reads; watched from a thread of its own (the bound only ends a close that waited for it).
    std::packaged_task<void()> watch([channel] {
        bool isPlaying = false;
        while (channel->isPlaying(&isPlaying) != FMOD_ERR_INVALID_HANDLE)
            std::this_thread::yield();
    });
    std::future<void> closed = watch.get_future();
    std::thread watcher(std::move(watch));
    EXPECT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the close waited for the open's read";
    held.release.count_down();
    opener.join();
    closer.join();
    watcher.join();
    EXPECT_EQ(closeResult, FMOD_OK);
    EXPECT_EQ(openResult, FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(opened, nullptr);
    g_HeldRead = nullptr;
    EXPECT_EQ(system->release(), FMOD_OK);
}

} // namespace audiokitthreadtests
