// A voice's settings reach its source however the calls interleave with the render: setters that
// repeat a value, a source bound anew, and the mix running on another thread while values are set
// (the case the thread sanitizer build checks).
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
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
} // namespace audiokitthreadtests
