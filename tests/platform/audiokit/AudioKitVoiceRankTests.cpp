// Many sounds started in one frame: the voices made real past the real voice count are the ones
// ranked first (priority, then audibility: volume, mute, 3D distance, groups), as heard in the
// mix and as the voices report it (before the update too), however many are played before the
// update; and the kit's work for the plays grows with the voices played, not with their square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/audiokit/fmod.h"
#include "platform/audiokit/fmod_loopback.h"
#include "tests/platform/audiokit/AudioKitTestSupport.h"

namespace audiokitvoiceranktests
{
using namespace audiokittest;

FMOD::System* SystemOfRealVoices(int real, int channels)
{
    FMOD::System* system = nullptr;
    if (FMOD::System_Create(&system) != FMOD_OK)
        return nullptr;
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    system->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCMFLOAT, 2, 8, FMOD_DSP_RESAMPLER_LINEAR);
    system->setSoftwareChannels(real);
    if (system->init(channels, 0, nullptr) != FMOD_OK)
    {
        system->release();
        return nullptr;
    }
    return system;
}

// A looping 2D mono sound of one constant level: a voice's share of the mix is its gain.
FMOD::Sound* Level(FMOD::System* system, float level, FMOD_MODE mode = FMOD_2D)
{
    return SoundFromBytes(system, MakeWav(std::vector<float>(4800, level), 1, 48000, true), FMOD_LOOP_NORMAL | mode);
}

struct Voice
{
    int priority = 128;
    float volume = 1.0f;
    bool mute = false;
    int group = 0;      // 0: the master group; 1: a group at half volume; 2: a group of audibility 0.25
    float distance = 0; // > 0: a 3D voice that far ahead (min distance 1: its rolloff 1 / distance)
};

// Which voices the ranking makes real: by priority, then by audibility (the group's volume and
// audibility factor weighed in), the earlier played first among equals.
std::vector<bool> ExpectedReal(const std::vector<Voice>& voices, int real)
{
    std::vector<int> order(voices.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    auto audibility = [](const Voice& v) {
        float a = v.mute ? 0.0f : v.volume;
        if (v.distance > 0.0f)
            a *= 1.0f / std::max(v.distance, 1.0f);
        if (v.group == 1)
            a *= 0.5f;
        if (v.group == 2)
            a *= 0.25f;
        return a;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (voices[size_t(a)].priority != voices[size_t(b)].priority)
            return voices[size_t(a)].priority < voices[size_t(b)].priority;
        return audibility(voices[size_t(a)]) > audibility(voices[size_t(b)]);
    });
    std::vector<bool> isReal(voices.size(), false);
    for (size_t r = 0; r < order.size() && r < size_t(real); ++r)
        isReal[size_t(order[r])] = true;
    return isReal;
}

TEST(AudioKitVoiceRank, TheVoicesRealAfterAnUpdateAreThoseRankedFirstAndOnlyTheyAreHeard)
{
    struct Row
    {
        const char* name;
        int real;
        std::function<std::vector<Voice>()> voices;
        int stopFirst = 0; // voices stopped after the first update (the next ones take their place)
    };
    const Row rows[] = {
        {"equal voices: the first played", 4, [] { return std::vector<Voice>(12); }},
        {"by volume", 4,
         [] {
             std::vector<Voice> v(12);
             for (size_t i = 0; i < v.size(); ++i)
                 v[i].volume = 0.05f * float((i * 7) % 12 + 1);
             return v;
         }},
        {"priority before volume", 3,
         [] {
             std::vector<Voice> v(10);
             for (size_t i = 0; i < v.size(); ++i)
             {
                 v[i].priority = i % 3 == 0 ? 10 : 200;
                 v[i].volume = i % 3 == 0 ? 0.1f : 0.9f;
             }
             return v;
         }},
        {"muted, grouped and distant voices rank by what is heard", 5,
         [] {
             std::vector<Voice> v(16);
             for (size_t i = 0; i < v.size(); ++i)
             {
                 v[i].volume = 0.3f + 0.04f * float(i % 5);
                 v[i].mute = i % 7 == 3;
                 v[i].group = int(i % 3);
                 v[i].distance = i % 4 == 1 ? 2.0f + float(i) : 0.0f;
             }
             return v;
         }},
        {"more voices than real ones by far", 8,
         [] {
             std::vector<Voice> v(200);
             for (size_t i = 0; i < v.size(); ++i)
             {
                 v[i].volume = 0.01f * float((i * 37) % 97 + 1);
                 v[i].priority = 100 + int(i % 4);
             }
             return v;
         }},
        {"stopped real voices make room", 4,
         [] {
             std::vector<Voice> v(10);
             for (size_t i = 0; i < v.size(); ++i)
                 v[i].volume = 1.0f - 0.05f * float(i);
             return v;
         },
         2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<Voice> voices = row.voices();
        FMOD::System* system = SystemOfRealVoices(row.real, int(voices.size()) + 8);
        ASSERT_NE(system, nullptr);
        FMOD::ChannelGroup* half = nullptr;
        FMOD::ChannelGroup* faint = nullptr;
        ASSERT_EQ(system->createChannelGroup("half", &half), FMOD_OK);
        ASSERT_EQ(system->createChannelGroup("faint", &faint), FMOD_OK);
        half->setVolume(0.5f);
        ASSERT_EQ(faint->setAudibilityFactor(0.25f), FMOD_OK);
        // Each voice its own level (a power of two's step), so the mix tells which are heard.
        std::vector<FMOD::Sound*> sounds;
        std::vector<FMOD::Channel*> channels;
        std::vector<float> levels;
        FMOD_VECTOR still = {0, 0, 0};
        for (size_t i = 0; i < voices.size(); ++i)
        {
            const Voice& v = voices[i];
            levels.push_back(1e-3f * float(i + 1));
            sounds.push_back(Level(system, levels.back(), v.distance > 0.0f ? FMOD_3D : FMOD_2D));
            ASSERT_NE(sounds.back(), nullptr);
            FMOD::Channel* c = nullptr;
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sounds.back(), true, &c), FMOD_OK);
            c->setPriority(v.priority);
            c->setVolume(v.volume);
            c->setMute(v.mute);
            if (v.group == 1)
                c->setChannelGroup(half);
            if (v.group == 2)
                c->setChannelGroup(faint);
            if (v.distance > 0.0f)
            {
                FMOD_VECTOR ahead = {0, 0, v.distance};
                c->set3DAttributes(&ahead, &still);
            }
            c->setPaused(false);
            channels.push_back(c);
        }
        {
            // Asked before the update, the voices answer the ranking of what is known then (a
            // 3D voice's distance is weighed in by the update).
            std::vector<Voice> known = voices;
            for (Voice& v : known)
                v.distance = v.distance > 0.0f ? 1.0f : 0.0f;
            const std::vector<bool> knownReal = ExpectedReal(known, row.real);
            for (size_t i = 0; i < voices.size(); ++i)
            {
                bool isVirtual = false;
                ASSERT_EQ(channels[i]->isVirtual(&isVirtual), FMOD_OK);
                EXPECT_EQ(!isVirtual, bool(knownReal[i])) << "voice " << i << " before the update";
            }
        }
        ASSERT_EQ(system->update(), FMOD_OK);
        std::vector<Voice> ranked = voices;
        std::vector<bool> expected = ExpectedReal(ranked, row.real);
        if (row.stopFirst > 0)
        {
            // The first real ones stop; the next in rank take their places at the update.
            int stopped = 0;
            for (size_t i = 0; i < voices.size() && stopped < row.stopFirst; ++i)
                if (expected[i])
                {
                    channels[i]->stop();
                    channels[i] = nullptr;
                    ranked[i].priority = 100000; // gone: never ranked
                    ++stopped;
                }
            ASSERT_EQ(system->update(), FMOD_OK);
            expected = ExpectedReal(ranked, row.real);
        }
        double heardExpected = 0.0;
        for (size_t i = 0; i < voices.size(); ++i)
        {
            if (channels[i] == nullptr)
                continue;
            bool isVirtual = false;
            ASSERT_EQ(channels[i]->isVirtual(&isVirtual), FMOD_OK);
            EXPECT_EQ(!isVirtual, bool(expected[i])) << "voice " << i;
            if (expected[i])
            {
                float audibility = 0.0f;
                channels[i]->getAudibility(&audibility);
                heardExpected += double(levels[i]) * double(audibility);
            }
        }
        // What the mix holds: the real voices' levels, each at its gain, and nothing of the rest.
        const std::vector<float> out = Render(system, 4096);
        EXPECT_NEAR(double(out[2 * 3000]), heardExpected, 1e-4 + 1e-3 * heardExpected);
        system->release();
    }
}

// The plays of one frame, every voice asked whether it is virtual and the update look at a
// number of voice slots that grows with the voices played: a sixteenth of the voices costs about
// a sixteenth of the work.
TEST(AudioKitVoiceRank, StartingManySoundsInOneFrameCostsInProportionToThem)
{
    auto visits = [](int voices) -> double {
        FMOD::System* system = SystemOfRealVoices(32, voices + 8);
        if (system == nullptr)
            return -1.0;
        FMOD::Sound* sound = Level(system, 0.01f);
        const uint64_t before = FMOD::VoiceSlotVisits(system);
        std::vector<FMOD::Channel*> played;
        for (int i = 0; i < voices; ++i)
        {
            FMOD::Channel* c = nullptr;
            system->playSound(FMOD_CHANNEL_FREE, sound, false, &c);
            played.push_back(c);
        }
        // Every voice asked whether it is virtual before the update: ranked once for all.
        for (FMOD::Channel* c : played)
        {
            bool isVirtual = false;
            c->isVirtual(&isVirtual);
        }
        system->update();
        const double work = double(FMOD::VoiceSlotVisits(system) - before);
        system->release();
        return work;
    };
    const double small = visits(64), large = visits(1024);
    ASSERT_GT(small, 0.0);
    EXPECT_LE(large / small, 16.0 * 1.25) << small << " slot visits at 64 voices, " << large << " at 1024";
}
} // namespace audiokitvoiceranktests
