// The service's fades and groups as a game drives them frame by frame, against a small model of
// which sounds play at what volume at each moment.
#include <gtest/gtest.h>
#include "tests/support/ResidentMemory.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <vector>
#include "framework/audio/AudioService.h"
#include "tests/framework/audio/AudioFakeEngine.h"

namespace audioframeworkwalktests
{
using namespace VelmoraRuntime;
using audiofakeengine::FakeEngine;

class AudioFrameworkWalkTest : public ::testing::Test
{
protected:
    void SetUp() override { fake = &audiofakeengine::Start(); }
    void TearDown() override { audiofakeengine::Stop(); }
    std::unique_ptr<AudioItem> Item(int subItems, float fadeIn, float fadeOut)
    {
        auto item = std::make_unique<AudioItem>();
        item->name = "Walk";
        item->pickMode = subItems > 1 ? AudioPickMode::SequenceLoop : AudioPickMode::SequencePick;
        for (int i = 0; i < subItems; ++i)
        {
            AudioSubItem sub;
            sub.audioClip = fake->Clip(100.0f);
            sub.volume = 0.8f;
            sub.fadeIn = fadeIn;
            sub.fadeOut = fadeOut;
            item->subItems.push_back(sub);
        }
        return item;
    }
    int32_t SourceOf(const AudioPlaybackPtr& p) { return static_cast<PooledAudioPlayback*>(p.get())->Source(); }
    AudioServiceHost& Host() { return *AudioServiceHost::Instance(); }
    FakeEngine* fake = nullptr;
};

enum class Restop
{
    Once,
    HandleEveryFrame,
    StopAllEveryFrame,
};

struct FadeRow
{
    const char* name;
    float clock;    // the clock when the sound starts
    int subItems;   // 1: a one-shot; more: a looping sequence
    float fadeIn, fadeOut;
    float stopAfter; // after the start; negative: never stopped
    Restop restop;
};

// The model: volume = base x in x out, in = (t - start) / fadeIn up to 1 (held from the stop on),
// out = 1 - (t - stop) / fadeOut; the sound ends once t - stop reaches fadeOut, whatever stops are asked after the first.
TEST_F(AudioFrameworkWalkTest, FadesFollowTheModelAndEndOnTimeWhateverStopsThemAgain)
{
    const FadeRow rows[] = {
        {"one-shot stopped once", 1.0f, 1, 0.0f, 1.05f, 0.55f, Restop::Once},
        {"one-shot stopped by its handle every frame", 1.0f, 1, 0.0f, 1.05f, 0.55f, Restop::HandleEveryFrame},
        {"one-shot under StopAll every frame", 1.0f, 1, 0.0f, 1.05f, 0.55f, Restop::StopAllEveryFrame},
        {"sequence stopped by its handle every frame", 1.0f, 3, 0.0f, 1.05f, 0.55f, Restop::HandleEveryFrame},
        {"sequence under StopAll every frame", 1.0f, 3, 0.0f, 1.05f, 0.55f, Restop::StopAllEveryFrame},
        {"stopped at clock 0", 0.0f, 1, 0.0f, 1.05f, 0.0f, Restop::Once},
        {"faded in from clock 0", 0.0f, 1, 1.05f, 0.0f, -1.0f, Restop::Once},
        {"sequence stopped at clock 0", 0.0f, 2, 0.0f, 1.05f, 0.0f, Restop::Once},
        {"stopped during its fade-in", 1.0f, 1, 2.05f, 1.05f, 0.55f, Restop::Once},
        {"stopped after its fade-in", 1.0f, 1, 0.55f, 1.05f, 1.25f, Restop::Once},
        {"stopped during its fade-in, then every frame", 1.0f, 2, 2.05f, 1.05f, 0.55f, Restop::HandleEveryFrame},
    };
    // One row per call, so a failed assertion ends only its row.
    auto run = [&](const FadeRow& row) {
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        fake->now = row.clock;
        auto item = Item(row.subItems, row.fadeIn, row.fadeOut);
        AudioPlaybackPtr p = AudioService::Play(item.get());
        ASSERT_NE(p, NullAudioPlayback::Instance());
        const int32_t source = SourceOf(p);
        const float start = row.clock;
        const float base = 0.8f;
        float stopAt = -1.0f;
        bool ended = false;
        float last = base;
        for (int frame = 0; frame <= 40 && !ended; ++frame)
        {
            const float t = start + 0.1f * float(frame);
            fake->now = t;
            if (row.stopAfter >= 0.0f && t - start >= row.stopAfter - 1e-4f)
            {
                if (stopAt < 0.0f)
                {
                    stopAt = t;
                    p->Stop();
                }
                else if (row.restop == Restop::HandleEveryFrame)
                    p->Stop();
                else if (row.restop == Restop::StopAllEveryFrame)
                    AudioService::StopAll();
            }
            Host().Update();
            const bool modelEnded = stopAt >= 0.0f && t - stopAt >= row.fadeOut;
            ASSERT_EQ(!p->IsPlaying(), modelEnded) << "at " << t - start << " s";
            if (modelEnded)
            {
                ended = true;
                break;
            }
            const float inAt = stopAt >= 0.0f ? stopAt : t;
            float in = row.fadeIn > 0.0f ? std::min(1.0f, (inAt - start) / row.fadeIn) : 1.0f;
            float out = stopAt >= 0.0f ? 1.0f - (t - stopAt) / row.fadeOut : 1.0f;
            const float volume = fake->Obj(source).volume;
            ASSERT_TRUE(std::isfinite(volume));
            EXPECT_NEAR(volume, base * in * out, 1e-4f) << "at " << t - start << " s";
            if (stopAt >= 0.0f && t > stopAt)
            {
                EXPECT_LE(volume, last + 1e-6f) << "rose during the fade-out at " << t - start << " s";
            }
            last = volume;
        }
        if (row.stopAfter >= 0.0f)
        {
            EXPECT_TRUE(ended) << "never ended";
        }
        AudioService::StopAll();
        fake->now += 5.0f;
        Host().Update();
        Host().Update();
        EXPECT_TRUE(Host().Live().empty());
        EXPECT_EQ(item->Count(), 0);
    };
    for (const FadeRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        run(row);
    }
}

struct GroupRow
{
    const char* name;
    int32_t maxCount;
    int requestsPerFrame;
    float interval;
    float fadeOut;
};

// A group in mode "Stop By Left Time": every request is let through (an older sound gives way,
// inside the interval too); at most maxCount of its sounds play without fading out; a sound stolen ends
// its fade-out on time; every source goes back to the pool.
TEST_F(AudioFrameworkWalkTest, GroupStealsHoldTheCountAndIntervalAndEveryStolenSoundEnds)
{
    const GroupRow rows[] = {
        {"one at a time, fading", 1, 1, 0.0f, 0.55f},
        {"two slots, three a frame, fading", 2, 3, 0.0f, 0.55f},
        {"one slot, four a frame, fading", 1, 4, 0.0f, 0.55f},
        {"interval without fade", 1, 2, 0.25f, 0.0f},
        {"interval with fade", 1, 4, 0.35f, 0.55f},
        {"three slots, five a frame, no fade", 3, 5, 0.0f, 0.0f},
    };
    auto run = [&](const GroupRow& row) {
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        auto group = std::make_shared<AudioGroup>();
        group->maxCount = row.maxCount;
        group->interval = row.interval;
        group->eliminationMode = AudioEliminationMode::StopByLeftTime;
        auto item = Item(1, 0.0f, row.fadeOut);
        item->group = group;
        std::vector<AudioPlaybackPtr> admitted;
        std::map<AudioPlayback*, float> stolenAt;
        for (int frame = 0; frame < 30; ++frame)
        {
            const float t = 1.0f + 0.1f * float(frame);
            fake->now = t;
            // Sources play on: their time moves with the frame, so older sounds have less left.
            for (const AudioPlaybackPtr& p : admitted)
                if (p->IsPlaying())
                    fake->Obj(SourceOf(p)).time += 0.1f;
            for (int r = 0; r < row.requestsPerFrame; ++r)
            {
                // In this mode an older sound gives way to every request, inside the interval too.
                const bool modelAdmits = true;
                AudioPlaybackPtr p = AudioService::Play(item.get());
                ASSERT_EQ(p != NullAudioPlayback::Instance(), modelAdmits) << "frame " << frame << " request " << r;
                if (modelAdmits)
                    admitted.push_back(p);
            }
            Host().Update();
            int holding = 0;
            for (const AudioPlaybackPtr& p : admitted)
            {
                if (!p->IsPlaying())
                    continue;
                if (p->IsStopping())
                {
                    auto found = stolenAt.emplace(p.get(), t);
                    EXPECT_LT(t - found.first->second, row.fadeOut + 0.05f) << "a stolen sound fades on";
                }
                else
                    ++holding;
            }
            EXPECT_LE(holding, row.maxCount) << "frame " << frame;
        }
        AudioService::StopAll();
        fake->now += 5.0f;
        Host().Update();
        Host().Update();
        EXPECT_TRUE(Host().Live().empty());
        EXPECT_EQ(group->Count(), 0);
        size_t sources = 0;
        for (const auto& [id, object] : fake->objects)
            sources += object.isSource && object.alive ? 1u : 0u;
        EXPECT_EQ(Host().Pool().IdleCount(), sources) << "every source back in the pool";
    };
    for (const GroupRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        run(row);
    }
}

// The group's mode changed while its sounds play (a script or an inspector edit): no entry left
// behind is read after its playback went.
TEST_F(AudioFrameworkWalkTest, AGroupsModeChangedWhileItsSoundsPlayLeavesNoStaleEntry)
{
    {
        // A sound that began before the mode became "Stop By Left Time" is one the steal finds:
        // a group listing its sounds in that mode only would let a second one through.
        auto before = std::make_shared<AudioGroup>();
        before->maxCount = 1;
        auto beforeItem = Item(1, 0.0f, 0.0f);
        beforeItem->group = before;
        AudioPlaybackPtr older = AudioService::Play(beforeItem.get());
        ASSERT_NE(older, NullAudioPlayback::Instance());
        before->eliminationMode = AudioEliminationMode::StopByLeftTime;
        AudioPlaybackPtr newer = AudioService::Play(beforeItem.get());
        ASSERT_NE(newer, NullAudioPlayback::Instance());
        EXPECT_FALSE(older->IsPlaying()) << "the sound from before the change is stolen";
        EXPECT_TRUE(newer->IsPlaying());
        Host().Update();
        EXPECT_EQ(before->Count(), 1);
        newer->Stop();
        Host().Update();
        EXPECT_EQ(before->Count(), 0);
    }
    auto group = std::make_shared<AudioGroup>();
    group->maxCount = 1;
    auto item = Item(1, 0.0f, 0.0f);
    item->group = group;
    AudioPlaybackPtr first = AudioService::Play(item.get());
    ASSERT_NE(first, NullAudioPlayback::Instance());
    group->eliminationMode = AudioEliminationMode::StopByLeftTime;
    first->Stop();
    Host().Update();
    first.reset(); // the playback is gone
    EXPECT_EQ(group->Count(), 0);
    AudioPlaybackPtr second = AudioService::Play(item.get());
    ASSERT_NE(second, NullAudioPlayback::Instance());
    group->eliminationMode = AudioEliminationMode::SkipCurrentAudio;
    second->Stop();
    Host().Update();
    second.reset();
    group->eliminationMode = AudioEliminationMode::StopByLeftTime;
    AudioPlaybackPtr third = AudioService::Play(item.get());
    ASSERT_NE(third, NullAudioPlayback::Instance());
    // Full: the steal may only find the one sound that plays.
    AudioPlaybackPtr fourth = AudioService::Play(item.get());
    ASSERT_NE(fourth, NullAudioPlayback::Instance());
    EXPECT_FALSE(third->IsPlaying());
    EXPECT_TRUE(fourth->IsPlaying());
}

// The game's pause over the fake: a held sound (not playing, not ended) keeps its place in the
// host, its wait, its group slot and, in a sequence, its sub-item; one that ended meanwhile goes.
TEST_F(AudioFrameworkWalkTest, AHeldSoundKeepsItsPlaceAndSubItemThroughThePause)
{
    struct Row
    {
        const char* name;
        int subItems;
        bool endsWhilePaused; // its clip ran out just as the pause began (not held)
    };
    const Row rows[] = {
        {"one-shot held", 1, false},
        {"sequence held", 3, false},
        {"one-shot ended at the pause", 1, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        auto group = std::make_shared<AudioGroup>();
        group->maxCount = 1;
        auto item = Item(row.subItems, 0.0f, 0.0f);
        item->group = group;
        AudioPlaybackPtr p = AudioService::Play(item.get());
        ASSERT_NE(p, NullAudioPlayback::Instance());
        AudioWaitPtr wait = p->WaitFinish();
        const int32_t source = SourceOf(p);
        Host().Update();
        const int plays = fake->Obj(source).plays;
        fake->Obj(source).playing = false;
        fake->Obj(source).held = !row.endsWhilePaused;
        for (int frame = 0; frame < 5; ++frame)
        {
            fake->now += 0.1f;
            Host().Update();
        }
        if (row.endsWhilePaused)
        {
            EXPECT_TRUE(Host().Live().empty());
            EXPECT_FALSE(wait->KeepWaiting());
            EXPECT_EQ(group->Count(), 0);
            continue;
        }
        EXPECT_EQ(Host().Live().size(), 1u) << "disposed while paused";
        EXPECT_TRUE(wait->KeepWaiting());
        EXPECT_EQ(fake->Obj(source).plays, plays) << "the sequence moved on while paused";
        EXPECT_EQ(group->Count(), 1);
        EXPECT_EQ(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "the group let a second in";
        fake->Obj(source).held = false;
        fake->Obj(source).playing = true;
        Host().Update();
        EXPECT_TRUE(p->IsPlaying());
        EXPECT_EQ(fake->Obj(source).plays, plays);
    }
}

namespace
{
// The resident set in kB (the process's own pages, not the allocator's count).
long ResidentKB()
{
    return long(testsupport::ResidentBytes() / 1024);
}
} // namespace

// Thousands of one-shots, many asked in a frame, each ending two frames later, some stopped
// by their handle after they ended: the sources made stay at the peak that sounds at once, every
// one goes back, and the resident set stays flat.
TEST_F(AudioFrameworkWalkTest, ThousandsOfOneShotsKeepSourcesAndTheResidentSetFlat)
{
    auto item = Item(3, 0.0f, 0.0f);
    item->pickMode = AudioPickMode::SequencePick;
    std::vector<std::pair<AudioPlaybackPtr, int>> live;
    std::vector<AudioPlaybackPtr> ended;
    long residentAtWarm = 0;
    size_t sourcesAtWarm = 0;
    auto sources = [&]() {
        size_t n = 0;
        for (const auto& [id, object] : fake->objects)
            n += object.isSource ? 1u : 0u;
        return n;
    };
    for (int frame = 0; frame < 600; ++frame)
    {
        fake->now += 0.016f;
        for (int r = 0; r < 12; ++r)
            live.emplace_back(AudioService::Play(item.get()), frame);
        // Sounds end two frames after they start; handles of ended ones are stopped again.
        for (auto& [p, start] : live)
            if (frame - start >= 2 && SourceOf(p) != 0)
                fake->Obj(SourceOf(p)).playing = false;
        Host().Update();
        for (const AudioPlaybackPtr& p : ended)
            p->Stop();
        ended.clear();
        // An old handle's stop never reaches a new sound on its reused source.
        int cut = 0;
        for (const auto& [p, start] : live)
            cut += frame - start < 2 && !p->IsPlaying() ? 1 : 0;
        ASSERT_EQ(cut, 0) << "frame " << frame;
        std::erase_if(live, [&](const std::pair<AudioPlaybackPtr, int>& e) {
            if (e.first->IsPlaying())
                return false;
            ended.push_back(e.first);
            return true;
        });
        if (frame == 100)
        {
            residentAtWarm = ResidentKB();
            sourcesAtWarm = sources();
        }
    }
    EXPECT_LE(sourcesAtWarm, 12u * 3u);
    EXPECT_EQ(sources(), sourcesAtWarm) << "sources made after the peak";
    EXPECT_LE(Host().Live().size(), 12u * 3u);
    // One-shots free and make their playbacks: the sanitizers' quarantine and shadow hold them.
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(ResidentKB() - residentAtWarm, 2048) << "resident set grew";
    }
    EXPECT_EQ(item->Count(), int32_t(live.size()));
}

// Music cross-fades the way a game asks them: StopAll, then the next track, asked again while the
// previous cross-fade still runs. Model per track: fade-in from its start, held at its first stop,
// down to 0 over the fade-out from then, ended there.
TEST_F(AudioFrameworkWalkTest, CrossFadesAskedWhileTheLastOneRunsFollowTheModel)
{
    struct Row
    {
        const char* name;
        std::vector<float> switches; // times after the first track's start at which the next is asked
    };
    const Row rows[] = {
        {"one cross-fade", {1.25f}},
        {"asked again during the fade", {1.25f, 1.65f}},
        {"three in a row, each during the last", {0.35f, 0.65f, 0.95f}},
    };
    const float fadeIn = 1.05f, fadeOut = 1.05f, base = 0.8f;
    auto run = [&](const Row& row) {
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        auto item = Item(1, fadeIn, fadeOut);
        struct Track
        {
            AudioPlaybackPtr p;
            int32_t source;
            float start, stop = -1.0f;
        };
        std::vector<Track> tracks;
        auto play = [&](float t) {
            AudioPlaybackPtr p = AudioService::Play(item.get());
            tracks.push_back({p, SourceOf(p), t});
        };
        const float t0 = 1.0f;
        fake->now = t0;
        play(t0);
        size_t next = 0;
        for (int frame = 1; frame <= 50; ++frame)
        {
            const float t = t0 + 0.1f * float(frame);
            fake->now = t;
            if (next < row.switches.size() && t - t0 >= row.switches[next] - 1e-4f)
            {
                AudioService::StopAll();
                for (Track& track : tracks)
                    if (track.stop < 0.0f && track.p->IsPlaying())
                        track.stop = t;
                play(t);
                ++next;
            }
            Host().Update();
            for (const Track& track : tracks)
            {
                const bool ended = track.stop >= 0.0f && t - track.stop >= fadeOut;
                ASSERT_EQ(track.p->IsPlaying(), !ended) << "track from " << track.start << " at " << t;
                if (ended)
                    continue;
                const float inAt = track.stop >= 0.0f ? track.stop : t;
                const float in = std::min(1.0f, (inAt - track.start) / fadeIn);
                const float out = track.stop >= 0.0f ? 1.0f - (t - track.stop) / fadeOut : 1.0f;
                EXPECT_NEAR(fake->Obj(track.source).volume, base * in * out, 1e-4f)
                    << "track from " << track.start << " at " << t;
            }
        }
        // The last track plays on at its full volume; the others ended and went back.
        EXPECT_EQ(Host().Live().size(), 1u);
        EXPECT_NEAR(fake->Obj(tracks.back().source).volume, base, 1e-4f);
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        run(row);
    }
}

// Intervals of items and groups from the first sound on: the engine's clock starts at the first
// audio call, so the first play may come at 0. Model: a never-played item or group has no
// interval to wait; a second play inside the interval is refused; after it, let through.
TEST_F(AudioFrameworkWalkTest, AnIntervalNeverRefusesTheFirstSoundWhateverTheClock)
{
    struct Row
    {
        const char* name;
        float clock; // the first play's time
        float itemInterval, groupInterval;
        bool enabledAgain; // the asset was enabled (loaded) again before the first play
    };
    const Row rows[] = {
        {"item interval at clock 0", 0.0f, 0.5f, 0.0f, false},
        {"item interval at clock 0.1", 0.1f, 0.5f, 0.0f, false},
        {"group interval at clock 0", 0.0f, 0.0f, 0.5f, false},
        {"both at clock 0.2", 0.2f, 0.3f, 0.5f, false},
        {"item re-enabled at clock 0.1", 0.1f, 0.5f, 0.0f, true},
        {"item interval at clock 5", 5.0f, 0.5f, 0.0f, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        fake->now = row.clock;
        auto item = Item(1, 0.0f, 0.0f);
        item->interval = row.itemInterval;
        auto group = std::make_shared<AudioGroup>();
        group->interval = row.groupInterval;
        item->group = group;
        if (row.enabledAgain)
            item->OnEnable();
        const float interval = std::max(row.itemInterval, row.groupInterval);
        EXPECT_NE(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "the first sound refused";
        fake->now = row.clock + interval * 0.5f;
        EXPECT_EQ(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "inside the interval";
        fake->now = row.clock + interval + 0.01f;
        EXPECT_NE(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "after the interval";
    }
}

// Stored intervals that are no number or infinite, on an item and on a group (both modes): like
// the other bundle values that are no finite number they count as none, the same for an item
// and a group, first sound and later ones alike. A finite interval beside them as a reference.
TEST_F(AudioFrameworkWalkTest, AnIntervalThatIsNoFiniteNumberCountsAsNoneOnItemsAndGroups)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        bool onGroup;
        AudioEliminationMode mode;
        float interval;
        bool refusedInside; // a second play 0.25 s after the first
    };
    const Row rows[] = {
        {"item, NaN", false, AudioEliminationMode::SkipCurrentAudio, std::nanf(""), false},
        {"item, +inf", false, AudioEliminationMode::SkipCurrentAudio, inf, false},
        {"item, -inf", false, AudioEliminationMode::SkipCurrentAudio, -inf, false},
        {"item, 0.5 s", false, AudioEliminationMode::SkipCurrentAudio, 0.5f, true},
        {"group skipping, NaN", true, AudioEliminationMode::SkipCurrentAudio, std::nanf(""), false},
        {"group skipping, +inf", true, AudioEliminationMode::SkipCurrentAudio, inf, false},
        {"group skipping, -inf", true, AudioEliminationMode::SkipCurrentAudio, -inf, false},
        {"group skipping, 0.5 s", true, AudioEliminationMode::SkipCurrentAudio, 0.5f, true},
        {"group stealing, NaN, no count", true, AudioEliminationMode::StopByLeftTime, std::nanf(""), false},
        {"group stealing, +inf, no count", true, AudioEliminationMode::StopByLeftTime, inf, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        fake->now = 1.0f;
        auto item = Item(1, 0.0f, 0.0f);
        auto group = std::make_shared<AudioGroup>();
        group->eliminationMode = row.mode;
        item->group = group;
        (row.onGroup ? group->interval : item->interval) = row.interval;
        AudioPlaybackPtr first = AudioService::Play(item.get());
        EXPECT_NE(first, NullAudioPlayback::Instance()) << "the first sound refused";
        fake->now = 1.25f;
        AudioPlaybackPtr second = AudioService::Play(item.get());
        EXPECT_EQ(second == NullAudioPlayback::Instance(), row.refusedInside) << "0.25 s after the first";
        fake->now = 2.0f;
        EXPECT_NE(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "a second later";
        if (!row.refusedInside)
        {
            EXPECT_FALSE(first->IsStopping()) << "a sound was stolen for no interval";
        }
    }
}

// A group in "Stop By Left Time" asked again inside its interval, whatever its count: an older
// sound that is not fading gives way to the new one (the shortest left), none giving way
// refuses it; after the interval a group with room plays it beside the others. Played at 1 s
// (clips of 100 s, the first 2 s in), then at 1.5 s or 3 s.
TEST_F(AudioFrameworkWalkTest, InsideItsIntervalAStealingGroupAlwaysCutsAnOlderSoundWhateverItsRoom)
{
    struct Row
    {
        const char* name;
        int32_t maxCount;
        bool firstFading; // the first stopped by its handle (fade-out 1 s) before the second
        float secondAt;
        bool admitted, firstGivesWay;
    };
    const Row rows[] = {
        {"room left, inside the interval", 3, false, 1.5f, true, true},
        {"room left of 2, inside the interval", 2, false, 1.5f, true, true},
        {"no count, inside the interval", 0, false, 1.5f, true, true},
        {"full, inside the interval", 1, false, 1.5f, true, true},
        {"room left, the only sound fading, inside the interval", 3, true, 1.5f, false, false},
        {"room left, after the interval", 3, false, 3.0f, true, false},
        {"full, after the interval", 1, false, 3.0f, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        fake->now = 1.0f;
        auto group = std::make_shared<AudioGroup>();
        group->maxCount = row.maxCount;
        group->interval = 1.0f;
        group->eliminationMode = AudioEliminationMode::StopByLeftTime;
        auto item = Item(1, 0.0f, 1.0f);
        item->group = group;
        AudioPlaybackPtr first = AudioService::Play(item.get());
        ASSERT_NE(first, NullAudioPlayback::Instance());
        fake->Obj(SourceOf(first)).time = 2.0f;
        if (row.firstFading)
            first->Stop();
        Host().Update();
        fake->now = row.secondAt;
        AudioPlaybackPtr second = AudioService::Play(item.get());
        EXPECT_EQ(second != NullAudioPlayback::Instance(), row.admitted);
        if (!row.firstFading)
        {
            EXPECT_EQ(first->IsStopping(), row.firstGivesWay);
        }
        EXPECT_TRUE(first->IsPlaying()) << "the first cut without its fade-out";
    }
}
} // namespace audioframeworkwalktests

namespace audioframeworkwalktests
{
// Fades and intervals after long uptimes (a kiosk, an idle game left running): the service's
// clock is set, not waited for. Model, in double: the fade-in and fade-out ramps of the fade
// rows above read every 60 Hz frame, and an interval refusing 4 ms before its end and letting
// through 4 ms after it, beside the same rows at clock 1.
TEST_F(AudioFrameworkWalkTest, FadesAndIntervalsKeepTheirTimesAfterDaysOfUptime)
{
    enum class Kind
    {
        Fades,
        ItemInterval,
        GroupInterval,
    };
    struct Row
    {
        const char* name;
        double clock;
        Kind kind;
    };
    const double day = 86400.0;
    const Row rows[] = {
        {"fades at clock 1", 1.37, Kind::Fades},
        {"fades after a day", day + 0.37, Kind::Fades},
        {"fades after ten days", 10.0 * day + 0.37, Kind::Fades},
        {"item interval at clock 1", 1.37, Kind::ItemInterval},
        {"item interval after a day", day + 0.37, Kind::ItemInterval},
        {"item interval after ten days", 10.0 * day + 0.37, Kind::ItemInterval},
        {"group interval after a day", day + 0.37, Kind::GroupInterval},
        {"group interval after ten days", 10.0 * day + 0.37, Kind::GroupInterval},
    };
    const double frame = 1.0 / 60.0;
    const float fade = 0.24f, base = 0.8f; // the ends fall between frames
    const double stopAfter = 0.5, interval = 0.05;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        fake->now = row.clock;
        if (row.kind != Kind::Fades)
        {
            auto item = Item(1, 0.0f, 0.0f);
            auto group = std::make_shared<AudioGroup>();
            (row.kind == Kind::ItemInterval ? item->interval : group->interval) = float(interval);
            item->group = group;
            EXPECT_NE(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "the first sound";
            fake->now = row.clock + interval - 0.004;
            EXPECT_EQ(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "4 ms before the interval's end";
            fake->now = row.clock + interval + 0.004;
            EXPECT_NE(AudioService::Play(item.get()), NullAudioPlayback::Instance()) << "4 ms after it";
            continue;
        }
        auto item = Item(1, fade, fade);
        AudioPlaybackPtr p = AudioService::Play(item.get());
        ASSERT_NE(p, NullAudioPlayback::Instance());
        const int32_t source = SourceOf(p);
        double worst = 0.0;
        bool ended = false;
        int frames = 0;
        for (; frames < 120 && !ended; ++frames)
        {
            const double since = frame * frames;
            fake->now = row.clock + since;
            if (frames == int(std::lround(stopAfter / frame)))
                p->Stop();
            Host().Update();
            const double out = since >= stopAfter ? 1.0 - (since - stopAfter) / fade : 1.0;
            if (out <= 0.0)
            {
                ended = !p->IsPlaying();
                EXPECT_TRUE(ended) << "still playing " << since - stopAfter << " s after the stop";
                break;
            }
            const double in = std::min(1.0, since / fade);
            worst = std::max(worst, std::fabs(double(fake->Obj(source).volume) - base * in * out));
            EXPECT_TRUE(p->IsPlaying()) << "ended at " << since << " s";
        }
        EXPECT_LT(worst, 1e-3) << "the ramps stepped";
        EXPECT_TRUE(ended);
    }
}
} // namespace audioframeworkwalktests

namespace audioframeworkwalktests
{
// A sequence's sub-item reaching its own fade-out window as the listener's pause begins (its
// clip's time stands still in the window): the end-of-sub-item fade-out is the sequence's own,
// no stop asked by the game, so it waits for the resume and then runs its whole length; the
// next sub-item comes after it. Rows: in the window, outside it (the sub-item plays on), and a
// stop asked by the game during the pause (that one ends the sound at once).
TEST_F(AudioFrameworkWalkTest, ASequencesOwnFadeOutWaitsForTheResume)
{
    struct Row
    {
        const char* name;
        float timeAtPause; // the clip's time (its length is 100 s, the fade-out 1 s)
        bool stopDuring;   // the game stops it during the pause
    };
    const Row rows[] = {
        {"in the fade-out window", 99.5f, false},
        {"just inside the window", 99.0f, false},
        {"outside the window", 90.0f, false},
        {"in the window, stopped by the game during the pause", 99.5f, true},
    };
    const float fadeOut = 1.0f, base = 0.8f;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        auto item = Item(3, 0.0f, fadeOut);
        AudioPlaybackPtr p = AudioService::Play(item.get());
        ASSERT_NE(p, NullAudioPlayback::Instance());
        auto* sequence = static_cast<SequenceAudioPlayback*>(p.get());
        const int32_t source = SourceOf(p);
        Host().Update();
        const int plays = fake->Obj(source).plays;
        // The pause begins in the frame the clip's time moved to `timeAtPause`.
        fake->Obj(source).time = row.timeAtPause;
        fake->Obj(source).playing = false;
        fake->Obj(source).held = true;
        for (int frame = 0; frame < 10; ++frame)
        {
            fake->now += 0.1;
            if (row.stopDuring && frame == 3)
                p->Stop();
            Host().Update();
        }
        if (row.stopDuring)
        {
            EXPECT_FALSE(fake->Obj(source).playing) << "a stop during the pause ends it at once";
            fake->Obj(source).held = false;
            Host().Update();
            EXPECT_TRUE(Host().Live().empty());
            EXPECT_EQ(fake->Obj(source).plays, plays) << "a stopped sequence went on";
            continue;
        }
        EXPECT_EQ(sequence->Index(), 0u) << "moved on while paused";
        EXPECT_EQ(fake->Obj(source).plays, plays) << "the next sub-item started while paused";
        EXPECT_FALSE(sequence->IsStopping());
        // The resume: the fade-out (in the window) runs its whole second from here.
        fake->Obj(source).held = false;
        fake->Obj(source).playing = true;
        const double resumed = fake->now;
        const bool inWindow = 100.0f - row.timeAtPause <= fadeOut;
        for (int frame = 0; frame <= 9; ++frame)
        {
            fake->now = resumed + 0.1 * frame;
            Host().Update();
            const double out = inWindow ? 1.0 - 0.1 * frame / fadeOut : 1.0;
            EXPECT_NEAR(fake->Obj(source).volume, base * out, 1e-3) << frame * 0.1 << " s after the resume";
            EXPECT_EQ(sequence->Index(), 0u) << frame * 0.1 << " s after the resume";
        }
        fake->now = resumed + 1.05;
        Host().Update();
        EXPECT_EQ(sequence->Index(), inWindow ? 1u : 0u) << "after the fade-out's length";
        EXPECT_EQ(fake->Obj(source).plays, inWindow ? plays + 1 : plays);
    }
}
} // namespace audioframeworkwalktests

namespace audioframeworkwalktests
{
// A cross-fade (one sound fading out, the next fading in, both begun at once) across listener
// pauses: both hold their levels through each pause and go on in step, each pause's length
// taken off once. Model, per 0.1 s frame: fade time = real time less the frames held; the out
// level is base x (1 - fade time), the in level base x fade time, and while held both keep the
// last level set; a stop asked during a pause ends the fading-out sound at once.
TEST_F(AudioFrameworkWalkTest, ACrossFadeHoldsInStepThroughSeveralPauses)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<int, int>> pauses; // [first held frame, first frame after)
        int stopAgainAt;                          // the fading-out side stopped again at this frame (held); -1: none
    };
    const Row rows[] = {
        {"no pause", {}, -1},
        {"one pause", {{3, 8}}, -1},
        {"two pauses", {{2, 4}, {6, 11}}, -1},
        {"three pauses, one a frame long", {{1, 2}, {4, 9}, {10, 13}}, -1},
        {"a stop during the second pause", {{2, 4}, {6, 11}}, 8},
    };
    const float fade = 1.0f, base = 0.8f;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        audiofakeengine::Stop();
        fake = &audiofakeengine::Start();
        auto outgoing = Item(1, 0.0f, fade);
        auto incoming = Item(1, fade, 0.0f);
        AudioPlaybackPtr a = AudioService::Play(outgoing.get());
        Host().Update();
        const double start = fake->now;
        AudioPlaybackPtr b = AudioService::Play(incoming.get());
        a->Stop();
        const int32_t sa = SourceOf(a), sb = SourceOf(b);
        int heldFrames = 0;
        bool cut = false;
        for (int frame = 0; frame <= 25; ++frame)
        {
            SCOPED_TRACE(frame);
            fake->now = start + 0.1 * frame;
            bool held = false;
            for (const auto& p : row.pauses)
                held = held || (frame >= p.first && frame < p.second);
            for (int32_t s : {sa, sb})
                if (fake->Obj(s).playing || fake->Obj(s).held)
                {
                    fake->Obj(s).held = held;
                    fake->Obj(s).playing = !held;
                }
            if (frame == row.stopAgainAt)
            {
                a->Stop();
                cut = true;
                EXPECT_FALSE(a->IsPlaying() || a->IsHeld()) << "the stop during the pause";
                EXPECT_TRUE(b->IsHeld()) << "the other side of the cross-fade";
            }
            const float lastA = fake->Obj(sa).volume, lastB = fake->Obj(sb).volume;
            Host().Update();
            if (held)
            {
                ++heldFrames;
                EXPECT_FLOAT_EQ(fake->Obj(sa).volume, lastA) << "the fade-out moved while held";
                EXPECT_FLOAT_EQ(fake->Obj(sb).volume, lastB) << "the fade-in moved while held";
                EXPECT_TRUE(cut || a->IsHeld());
                EXPECT_TRUE(b->IsHeld());
                continue;
            }
            const double t = 0.1 * (frame - heldFrames);
            if (cut || t >= fade - 1e-9)
            {
                EXPECT_FALSE(a->IsPlaying()) << "the fade-out outlived its length";
                EXPECT_NEAR(fake->Obj(sb).volume, base * std::min(1.0, t / fade), 1e-4);
                continue;
            }
            EXPECT_TRUE(a->IsPlaying());
            EXPECT_NEAR(fake->Obj(sa).volume, base * (1.0 - t / fade), 1e-4) << "out at fade time " << t;
            EXPECT_NEAR(fake->Obj(sb).volume, base * (t / fade), 1e-4) << "in at fade time " << t;
        }
        EXPECT_EQ(cut, row.stopAgainAt >= 0);
    }
}
} // namespace audioframeworkwalktests
