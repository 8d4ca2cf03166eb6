// Items, groups, playbacks, the fader, the pool and the service over the fake engine calls.
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <set>
#include "engine/core/log/CallbackArray.h"
#include "framework/audio/AudioService.h"
#include "tests/framework/audio/AudioFakeEngine.h"

namespace audioitemtests
{
using namespace VelmoraRuntime;
using audiofakeengine::FakeEngine;

class AudioItemTest : public ::testing::Test
{
protected:
    void SetUp() override { fake = &audiofakeengine::Start(); }
    void TearDown() override { audiofakeengine::Stop(); }

    // An item whose sub-items play clips of the given lengths.
    std::unique_ptr<AudioItem> Item(std::initializer_list<float> lengths, AudioPickMode mode = AudioPickMode::SequencePick)
    {
        auto item = std::make_unique<AudioItem>();
        item->name = "Hit";
        item->pickMode = mode;
        for (float length : lengths)
        {
            AudioSubItem sub;
            sub.audioClip = fake->Clip(length);
            item->subItems.push_back(sub);
        }
        return item;
    }
    int32_t SourceOf(const AudioPlaybackPtr& p) { return static_cast<PooledAudioPlayback*>(p.get())->Source(); }
    int32_t ClipOf(const AudioPlaybackPtr& p) { return fake->Obj(SourceOf(p)).clip; }
    AudioServiceHost& Host() { return *AudioServiceHost::Instance(); }
    // Ends the playback's sound and lets the host dispose it.
    void Finish(const AudioPlaybackPtr& p)
    {
        fake->Obj(SourceOf(p)).playing = false;
        Host().Update();
    }
    FakeEngine* fake = nullptr;
};

TEST_F(AudioItemTest, PlayAppliesTheSubItemAndStartsUnderTheHost)
{
    auto item = Item({2.0f});
    item->volume = 0.5f;
    item->spatialBlend = 0.25f;
    item->delay = 0.5f;
    item->mixerGroup = 77;
    AudioSubItem& sub = item->subItems[0];
    sub.volume = 0.8f;
    sub.randomVolume = 0.2f;
    sub.pitch = 1.0f;
    sub.randomPitch = 0.5f;
    sub.startAt = 0.3f;
    sub.randomStartAt = 0.1f;
    sub.delay = 1.0f;
    sub.randomDelay = 1.0f;
    // Draws in order: volume, pitch, start point, delay.
    fake->floats = {0.5f, -1.0f, 1.0f, -0.5f};
    AudioPlaybackPtr p = AudioService::PlayAt(item.get(), 1, 2, 3);
    ASSERT_NE(p, NullAudioPlayback::Instance());
    const auto& src = fake->Obj(SourceOf(p));
    EXPECT_FLOAT_EQ(src.volume, 0.5f * (0.8f + 0.5f * 0.2f));
    EXPECT_FLOAT_EQ(src.pitch, 0.5f);
    EXPECT_FLOAT_EQ(src.time, 0.4f);
    EXPECT_FLOAT_EQ(src.spatialBlend, 0.25f);
    EXPECT_EQ(src.group, 77); // the sub-item's group is not set: the item's
    EXPECT_FLOAT_EQ(src.delayed, 0.5f + 1.0f - 0.5f);
    EXPECT_TRUE(src.playing);
    EXPECT_FALSE(src.loop);
    const auto& go = fake->GO(SourceOf(p));
    EXPECT_EQ(go.name, "Hit");
    EXPECT_EQ(go.parent, Host().GameObject());
    EXPECT_FLOAT_EQ(go.position.y, 2.0f);
    EXPECT_TRUE(fake->Obj(Host().GameObject()).dontDestroy);
    EXPECT_EQ(p->ToString(), "Hit");
    EXPECT_EQ(Host().Live().size(), 1u);
    EXPECT_EQ(item->Count(), 1);
}

TEST_F(AudioItemTest, RefusalsGiveTheNullPlaybackAndLogNothingButTheAssertion)
{
    AudioPlaybackPtr none = AudioService::Play(nullptr);
    EXPECT_EQ(none, NullAudioPlayback::Instance());
    EXPECT_EQ(fake->asserts.size(), 1u);
    EXPECT_FALSE(none->IsPlaying());
    EXPECT_EQ(none->WaitFinish(), nullptr);
    EXPECT_EQ(none->LeftTime(), 0.0f);

    auto empty = Item({});
    EXPECT_EQ(AudioService::Play(empty.get()), NullAudioPlayback::Instance());
    // "Shuffle Loop" and values outside the enumeration from bundle data.
    auto shuffleLoop = Item({1.0f, 1.0f}, AudioPickMode::ShuffleLoop);
    EXPECT_EQ(AudioService::Play(shuffleLoop.get()), NullAudioPlayback::Instance());
    auto bad = Item({1.0f}, AudioPickMode(99));
    EXPECT_EQ(AudioService::Play(bad.get()), NullAudioPlayback::Instance());
    EXPECT_EQ(fake->asserts.size(), 1u);
    EXPECT_TRUE(fake->errors.empty());
    // The null entries leave the live list in the next update.
    Host().Update();
    EXPECT_TRUE(Host().Live().empty());
    EXPECT_EQ(shuffleLoop->Count(), 0);
}

TEST_F(AudioItemTest, IntervalUsesRealTimeAndMaxCountHoldsUntilDisposal)
{
    auto item = Item({5.0f});
    item->interval = 0.5f;
    item->maxCount = 1;
    AudioPlaybackPtr first = AudioService::Play(item.get());
    ASSERT_NE(first, NullAudioPlayback::Instance());
    fake->now += 0.4f;
    EXPECT_EQ(AudioService::Play(item.get()), NullAudioPlayback::Instance());
    fake->now += 0.2f;
    // Interval elapsed, but the first one still lives.
    EXPECT_EQ(AudioService::Play(item.get()), NullAudioPlayback::Instance());
    Finish(first);
    EXPECT_EQ(item->Count(), 0);
    EXPECT_NE(AudioService::Play(item.get()), NullAudioPlayback::Instance());
}

TEST_F(AudioItemTest, GroupSkipsOrStopsTheShortestByLeftTime)
{
    auto group = std::make_shared<AudioGroup>();
    group->maxCount = 1;
    auto a = Item({10.0f});
    auto b = Item({3.0f});
    a->group = b->group = group;
    a->subItems[0].fadeOut = 1.0f;

    AudioPlaybackPtr pa = AudioService::Play(a.get());
    ASSERT_NE(pa, NullAudioPlayback::Instance());
    EXPECT_EQ(AudioService::Play(b.get()), NullAudioPlayback::Instance()); // skip current audio

    group->eliminationMode = AudioEliminationMode::StopByLeftTime;
    Finish(pa);
    EXPECT_EQ(group->Count(), 0);
    pa = AudioService::Play(a.get());
    fake->Obj(SourceOf(pa)).time = 4.0f;
    AudioPlaybackPtr pb = AudioService::Play(b.get());
    ASSERT_NE(pb, NullAudioPlayback::Instance());
    EXPECT_TRUE(fake->Obj(SourceOf(pb)).playing);
    // The first fades out (still playing, still counted) rather than cutting off.
    EXPECT_TRUE(pa->IsPlaying());
    EXPECT_EQ(group->Count(), 2);
    fake->now += 0.5f;
    Host().Update();
    EXPECT_NEAR(fake->Obj(SourceOf(pa)).volume, 0.5f, 1e-5f);
    fake->now += 0.6f;
    Host().Update();
    EXPECT_FALSE(pa->IsPlaying());
    Host().Update();
    EXPECT_EQ(group->Count(), 1);
    // b (3 s left) is the only candidate now; a sound at 2.5 s left would go before one at 3.
    fake->Obj(SourceOf(pb)).time = 0.5f;
    AudioPlaybackPtr pc = AudioService::Play(a.get());
    ASSERT_NE(pc, NullAudioPlayback::Instance());
    EXPECT_FALSE(pb->IsPlaying()); // no fade-out: stopped at once
}

TEST_F(AudioItemTest, ShufflePickPlaysEachOnceInEveryRun)
{
    auto item = Item({1.0f, 2.0f, 3.0f}, AudioPickMode::ShufflePick);
    // Swap draws for two shuffles: (2, 0, 1) then (1, 2, 0).
    fake->ints = {2, 0, 1, 1, 2, 0};
    std::vector<int32_t> played;
    for (int i = 0; i < 6; ++i)
    {
        AudioPlaybackPtr p = AudioService::Play(item.get());
        ASSERT_NE(p, NullAudioPlayback::Instance());
        played.push_back(ClipOf(p));
        Finish(p);
    }
    std::set<int32_t> firstRun(played.begin(), played.begin() + 3);
    std::set<int32_t> secondRun(played.begin() + 3, played.end());
    EXPECT_EQ(firstRun.size(), 3u);
    EXPECT_EQ(secondRun.size(), 3u);
    EXPECT_TRUE(fake->ints.empty()); // reshuffled after the first run
    // A draw outside the range (bad table or data) never reads past the copy.
    fake->ints = {7, -3, 9};
    for (int i = 0; i < 4; ++i)
        Finish(AudioService::Play(item.get()));
}

TEST_F(AudioItemTest, RandomPickByWeightOrUniformlyWhenAllZero)
{
    auto item = Item({1.0f, 2.0f, 3.0f}, AudioPickMode::RandomPick);
    const int32_t c0 = item->subItems[0].audioClip, c2 = item->subItems[2].audioClip;
    item->subItems[0].weight = 1.0f;
    item->subItems[1].weight = 0.0f;
    item->subItems[2].weight = 3.0f;
    struct Case
    {
        float draw;
        int32_t clip;
    } cases[] = {{0.0f, c0}, {0.5f, c0}, {1.0f, c0}, {1.0001f, c2}, {2.5f, c2}, {4.0f, c2}};
    for (const Case& c : cases)
    {
        fake->floats = {c.draw};
        AudioPlaybackPtr p = AudioService::Play(item.get());
        ASSERT_NE(p, NullAudioPlayback::Instance()) << c.draw;
        fake->floats.clear();
        EXPECT_EQ(ClipOf(p), c.clip) << c.draw;
        Finish(p);
    }
    // A draw past the sum (no sub-item reached): the null playback.
    fake->floats = {5.0f};
    EXPECT_EQ(AudioService::Play(item.get()), NullAudioPlayback::Instance());
    // All weights 0 (NaN counts as 0): by index; an index out of range gives the null playback.
    for (auto& sub : item->subItems)
        sub.weight = 0.0f;
    item->subItems[1].weight = NAN;
    fake->ints = {1};
    AudioPlaybackPtr p = AudioService::Play(item.get());
    ASSERT_NE(p, NullAudioPlayback::Instance());
    EXPECT_EQ(ClipOf(p), item->subItems[1].audioClip);
    Finish(p);
    fake->ints = {3};
    EXPECT_EQ(AudioService::Play(item.get()), NullAudioPlayback::Instance());
    EXPECT_EQ(item->Count(), 0);
}

TEST_F(AudioItemTest, SequencePickWrapsAndNanVolumesStayFinite)
{
    auto item = Item({1.0f, 2.0f});
    item->subItems[1].volume = NAN;
    item->subItems[1].pitch = INFINITY;
    std::vector<int32_t> played;
    for (int i = 0; i < 3; ++i)
    {
        AudioPlaybackPtr p = AudioService::Play(item.get());
        played.push_back(ClipOf(p));
        EXPECT_TRUE(std::isfinite(fake->Obj(SourceOf(p)).volume));
        EXPECT_TRUE(std::isfinite(fake->Obj(SourceOf(p)).pitch));
        Finish(p);
    }
    EXPECT_EQ(played[0], item->subItems[0].audioClip);
    EXPECT_EQ(played[1], item->subItems[1].audioClip);
    EXPECT_EQ(played[2], item->subItems[0].audioClip);
}

TEST_F(AudioItemTest, SequenceLoopOneClipLoopsSeveralPlayInOrderWithEarlyFadeOut)
{
    auto one = Item({2.0f}, AudioPickMode::SequenceLoop);
    AudioPlaybackPtr single = AudioService::Play(one.get());
    EXPECT_TRUE(fake->Obj(SourceOf(single)).loop);

    auto item = Item({4.0f, 3.0f}, AudioPickMode::SequenceLoop);
    for (auto& sub : item->subItems)
        sub.fadeOut = 1.0f;
    AudioPlaybackPtr p = AudioService::PlayAt(item.get(), 7, 8, 9);
    auto* seq = static_cast<SequenceAudioPlayback*>(p.get());
    int32_t source = SourceOf(p);
    auto& src = fake->Obj(source);
    EXPECT_FALSE(src.loop);
    EXPECT_EQ(src.clip, item->subItems[0].audioClip);
    src.time = 2.5f;
    Host().Update();
    EXPECT_FLOAT_EQ(src.volume, 1.0f); // 1.5 s left: no fade yet
    src.time = 3.2f;                    // 0.8 s left: the fade-out starts
    Host().Update();
    fake->now += 0.5f;
    Host().Update();
    EXPECT_NEAR(src.volume, 0.5f, 1e-5f);
    fake->now += 0.6f;
    Host().Update(); // fade-out done: the source stops
    Host().Update(); // the next sub-item starts on the same source
    EXPECT_EQ(seq->Index(), 1u);
    EXPECT_EQ(src.clip, item->subItems[1].audioClip);
    // Each sub-item plays where the caller put the sequence, not at the origin.
    EXPECT_FLOAT_EQ(fake->GO(source).position.x, 7.0f);
    EXPECT_FLOAT_EQ(fake->GO(source).position.z, 9.0f);
    EXPECT_TRUE(src.playing);
    src.playing = false; // ends without a fade (time reset by the engine)
    src.time = 0.0f;
    Host().Update();
    EXPECT_EQ(seq->Index(), 0u); // wrapped
    EXPECT_EQ(src.plays, 3);
    EXPECT_TRUE(p->IsPlaying());
    EXPECT_GT(p->LeftTime(), 0.0f);
    // Stopped: LeftTime 0 and the fade-out still counts as playing.
    p->Stop();
    EXPECT_EQ(p->LeftTime(), 0.0f);
    EXPECT_TRUE(p->IsPlaying());
    fake->now += 2.0f;
    Host().Update();
    Host().Update();
    EXPECT_FALSE(p->IsPlaying());
    EXPECT_EQ(item->Count(), 0);
}

TEST_F(AudioItemTest, FaderFadesInFromPlayAndFadeInEndsDuringTheDelay)
{
    auto item = Item({10.0f});
    item->subItems[0].fadeIn = 2.0f;
    AudioPlaybackPtr p = AudioService::Play(item.get());
    auto& src = fake->Obj(SourceOf(p));
    fake->now += 0.5f;
    Host().Update();
    EXPECT_NEAR(src.volume, 0.25f, 1e-5f);
    fake->now += 2.0f;
    Host().Update();
    EXPECT_FLOAT_EQ(src.volume, 1.0f);

    auto delayed = Item({10.0f});
    delayed->subItems[0].fadeIn = 2.0f;
    delayed->subItems[0].delay = 3.0f;
    AudioPlaybackPtr q = AudioService::Play(delayed.get());
    auto& qs = fake->Obj(SourceOf(q));
    EXPECT_FLOAT_EQ(qs.delayed, 3.0f);
    fake->now += 3.0f; // the sound starts now
    Host().Update();
    EXPECT_FLOAT_EQ(qs.volume, 1.0f);
}

TEST_F(AudioItemTest, WaitFinishAndAttachedTargetAreFollowed)
{
    auto item = Item({10.0f});
    int32_t target = fake->nextId++;
    fake->objects[target].gameObject = target;
    fake->objects[target].position = {4, 5, 6};
    fake->objects[target].scale = {2, 2, 2};
    AudioPlaybackPtr p = AudioService::PlayAttached(item.get(), target);
    AudioWaitPtr wait = p->WaitFinish();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->KeepWaiting());
    Host().Update();
    EXPECT_FLOAT_EQ(fake->GO(SourceOf(p)).position.z, 6.0f);
    EXPECT_FLOAT_EQ(fake->GO(SourceOf(p)).scale.x, 2.0f);
    fake->Obj(SourceOf(p)).playing = false;
    EXPECT_FALSE(wait->KeepWaiting());
}

TEST_F(AudioItemTest, DestroyedSourceIsDisposedAndNeverPooled)
{
    auto item = Item({10.0f});
    AudioPlaybackPtr p = AudioService::Play(item.get());
    int32_t source = SourceOf(p);
    fake->Obj(source).alive = false;
    fake->GO(source).alive = false;
    EXPECT_FALSE(p->IsPlaying());
    Host().Update();
    EXPECT_TRUE(Host().Live().empty());
    EXPECT_EQ(item->Count(), 0);
    EXPECT_EQ(Host().Pool().IdleCount(), 0u);
    AudioPlaybackPtr q = AudioService::Play(item.get());
    const int32_t second = SourceOf(q);
    EXPECT_NE(second, source);
    EXPECT_TRUE(fake->Obj(second).playing);
    // A live one goes back idle and is reused.
    Finish(q);
    EXPECT_EQ(Host().Pool().IdleCount(), 1u);
    EXPECT_EQ(fake->GO(second).name, AudioSourcePool::kIdleName);
    EXPECT_FALSE(fake->GO(second).active);
    EXPECT_EQ(fake->Obj(second).clip, 0);
    AudioPlaybackPtr r = AudioService::Play(item.get());
    EXPECT_EQ(SourceOf(r), second);
    EXPECT_TRUE(fake->GO(SourceOf(r)).active);
}

TEST_F(AudioItemTest, ItemUnloadedWhilePlayingLeavesSafelyAndFreesItsGroupSlot)
{
    auto group = std::make_shared<AudioGroup>();
    group->maxCount = 1;
    auto single = Item({10.0f});
    auto sequence = Item({10.0f, 10.0f}, AudioPickMode::SequenceLoop);
    single->group = group;
    AudioPlaybackPtr a = AudioService::Play(single.get());
    AudioPlaybackPtr b = AudioService::Play(sequence.get());
    const int32_t sa = SourceOf(a), sb = SourceOf(b);
    single.reset(); // the asset was released and unloaded
    sequence.reset();
    EXPECT_EQ(a->ToString(), "Hit");
    fake->Obj(sa).playing = false;
    fake->Obj(sb).playing = false; // the sequence would move on to its next sub-item
    Host().Update();
    Host().Update();
    EXPECT_TRUE(Host().Live().empty());
    EXPECT_EQ(group->Count(), 0);
    EXPECT_EQ(Host().Pool().IdleCount(), 2u);
}

TEST_F(AudioItemTest, StopAllFadesOutAndLeavesTheList)
{
    auto item = Item({10.0f, 10.0f});
    item->subItems[0].fadeOut = 0.5f;
    AudioPlaybackPtr a = AudioService::Play(item.get());
    AudioPlaybackPtr b = AudioService::Play(item.get());
    AudioService::StopAll();
    EXPECT_TRUE(a->IsPlaying());  // fading
    EXPECT_FALSE(b->IsPlaying()); // no fade-out
    Host().Update();
    EXPECT_EQ(Host().Live().size(), 1u);
    fake->now += 1.0f;
    Host().Update();
    Host().Update();
    EXPECT_TRUE(Host().Live().empty());
    EXPECT_EQ(item->Count(), 0);
}

TEST_F(AudioItemTest, ByNameFormsLoadThroughTheLoaderAndLogOneErrorOnFailure)
{
    static AudioItem* answer = nullptr;
    static std::string failure;
    auto item = Item({10.0f});
    answer = item.get();
    AudioService::Play("sfx", "Hit");
    ASSERT_EQ(fake->errors.size(), 1u); // no loader yet
    AudioItemLoader loader;
    loader.load = [](const std::string&, const std::string&, AudioItemLoader::Done done) { done(answer, failure); };
    SetAudioItemLoader(loader);
    fake->errors.clear();
    AudioService::PlayAt("sfx", "Hit", 1, 2, 3);
    ASSERT_EQ(Host().Live().size(), 1u);
    EXPECT_FLOAT_EQ(fake->GO(SourceOf(Host().Live()[0])).position.x, 1.0f);
    failure = "missing";
    AudioService::PlayAttached("sfx", "Gone", 0);
    ASSERT_EQ(fake->errors.size(), 1u);
    EXPECT_NE(fake->errors[0].find("sfx:Gone"), std::string::npos);
    EXPECT_NE(fake->errors[0].find("missing"), std::string::npos);
    failure.clear();
}

TEST(AudioItemLabels, EnumerationLabels)
{
    EXPECT_STREQ(AudioPickModeLabel(4), "Shuffle Loop");
    EXPECT_EQ(AudioPickModeLabel(5), nullptr);
    EXPECT_STREQ(AudioEliminationModeLabel(1), "Stop By Left Time");
    EXPECT_EQ(AudioEliminationModeLabel(-1), nullptr);
}

TEST_F(AudioItemTest, ThePlayersQuitLetsGoOfTheHostAndItsPlaybacks)
{
    auto item = Item({2.0f});
    AudioPlaybackPtr p = AudioService::PlayAt(item.get(), 1, 2, 3);
    ASSERT_NE(p, NullAudioPlayback::Instance());
    ASSERT_EQ(item->Count(), 1);
    ASSERT_TRUE(AudioServiceHost::HasInstance());
    // What the player's quit calls, before its clean-up.
    EngineCallbacks::Get()[kWillQuitCallbacks].Invoke<>();
    EXPECT_FALSE(AudioServiceHost::HasInstance());
    EXPECT_EQ(item->Count(), 0) << "the playback gave its count back";
}
} // namespace audioitemtests
