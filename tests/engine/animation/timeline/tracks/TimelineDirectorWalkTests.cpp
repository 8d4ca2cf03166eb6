// Directors playing a real-sized timeline (40 activation tracks of 25 clips, each track bound to
// its own object) side by side on real player-loop frames, in every wrap and time update mode,
// held to a small model of the director's time and of the half-open clip intervals written here;
// times a script hands a director; and a timeline whose control clip drives the directors of the
// very object that plays it.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/timeline/TimeTicks.h"
#include "engine/animation/timeline/tracks/ActivationTrack.h"
#include "engine/animation/timeline/tracks/ControlTrack.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/animation/timeline/tracks/TrackTestSupport.h"

namespace timelinedirectorwalktests
{
using namespace QuarnEngine::Timeline;
typedef QuarnEngine::Playables::PlayableDirector ManagedDirector;

const int kTracks = 40;
const int kClipsPerTrack = 25;
const double kFrame = 0.125;

// Clip k of track j covers [k / 4 + j / 64, + 1 / 8): every value exact in binary.
double ClipStart(int track, int clip) { return clip * 0.25 + track / 64.0; }
const double kClipLength = 0.125;
// The timeline's length: one tick before the last end, so that a director at its length is still
// inside the last clip.
double TimelineLength()
{
    const double lastEnd = ClipStart(kTracks - 1, kClipsPerTrack - 1) + kClipLength;
    return TimeTicks::FromSeconds(lastEnd).OneTickBefore().ToSeconds();
}

// The director's time rule: the first frame after play keeps the time play set; every later
// frame adds the clock's delta; None stops at the length (and the director ends, back at its
// initial time), Hold stays at it, Loop wraps by the length. A time that is not a number or
// -infinity starts over at 0 (the step's delta dropped); +infinity holds, ends or wraps to 0.
struct DirectorModel
{
    int32_t wrap;
    double time = 0;
    bool ended = false;
    bool timeSet = true;
    void Step(double delta, double length)
    {
        if (ended)
            return;
        if (timeSet)
        {
            timeSet = false;
            return;
        }
        double s = time + delta;
        if (std::isnan(s) || s == -std::numeric_limits<double>::infinity())
            s = 0;
        if (wrap == kDirectorWrapLoop)
            time = s >= length ? (std::isinf(s) ? 0.0 : std::fmod(s, length)) : s;
        else
            time = std::min(s, length);
        if (wrap == kDirectorWrapNone && time == length)
            ended = true;
    }
    void Set(double t)
    {
        time = t;
        timeSet = true;
    }
};

// Whether track j has a clip holding t (the intervals are half-open); `clear` is false where t
// lies within 1e-6 of an edge (the tick rounding may fall either way there).
bool TrackActiveAt(int track, double t, bool& clear)
{
    clear = true;
    bool active = false;
    for (int k = 0; k < kClipsPerTrack; ++k)
    {
        const double s = ClipStart(track, k), e = s + kClipLength;
        if (std::fabs(t - s) < 1e-6 || std::fabs(t - e) < 1e-6)
            clear = false;
        active = active || (t >= s && t < e);
    }
    return active;
}

class TimelineDirectorWalk : public tracktest::TrackFixture
{
protected:
    ~TimelineDirectorWalk() override { time.SetTimeScale(1.0f); }

    managed::Ref<SequenceAsset> NewCutscene()
    {
        managed::Ref<SequenceAsset> timeline = NewTimeline();
        for (int j = 0; j < kTracks; ++j)
        {
            managed::Ref<SequenceTrack> track =
                NewTrack(timeline.Get(), ActivationSequenceTrack::StaticClass(), ("t" + std::to_string(j)).c_str());
            tracks.push_back(track);
            for (int k = 0; k < kClipsPerTrack; ++k)
                NewClip(track.Get(), ClipStart(j, k), kClipLength);
        }
        return timeline;
    }

    struct Played
    {
        Played(const char* n, int32_t w, int32_t u) : name(n), wrap(w), updateMode(u) {}
        const char* name;
        int32_t wrap, updateMode;
        PlayableDirector* director = nullptr;
        std::vector<GameObject*> objects;
        DirectorModel model{0};
    };

    void Bind(Played& p, SequenceAsset* timeline)
    {
        p.director = NewDirector(timeline, p.wrap, false);
        p.director->SetUpdateMode(p.updateMode);
        for (int j = 0; j < kTracks; ++j)
        {
            GameObject* go = NewObject("shown");
            go->SetActive(false);
            p.director->SetGenericBinding(Native(tracks[j].Get()), go);
            p.objects.push_back(go);
        }
        p.model.wrap = p.wrap;
    }

    // Objects whose activity disagrees with the model's time (the director's own time must agree
    // with the model first).
    int WrongObjects(const Played& p, double t)
    {
        int wrong = 0;
        for (int j = 0; j < kTracks; ++j)
        {
            bool clear = true;
            const bool active = TrackActiveAt(j, t, clear);
            if (clear && p.objects[j]->IsSelfActive() != active)
                ++wrong;
        }
        return wrong;
    }

    std::vector<managed::Ref<SequenceTrack>> tracks;
};

TEST_F(TimelineDirectorWalk, DirectorsSideBySideFollowTheTimeModelInEveryMode)
{
    managed::Ref<SequenceAsset> timeline = NewCutscene();
    const double length = TimelineLength();
    ASSERT_DOUBLE_EQ(timeline->GetDuration(), length);
    std::vector<Played> played = {
        {"none, game time", kDirectorWrapNone, kDirectorUpdateModeGameTime},
        {"hold, game time", kDirectorWrapHold, kDirectorUpdateModeGameTime},
        {"loop, game time", kDirectorWrapLoop, kDirectorUpdateModeGameTime},
        {"loop, unscaled", kDirectorWrapLoop, kDirectorUpdateModeUnscaledGameTime},
        {"hold, manual", kDirectorWrapHold, kDirectorUpdateModeManual},
        // The test clock drives no audio output: the audio clock does not move.
        {"loop, audio clock", kDirectorWrapLoop, kDirectorUpdateModeDSPClock},
    };
    for (Played& p : played)
        Bind(p, timeline.Get());
    // The game clock runs at half speed: game time moves a half frame a frame, unscaled a frame.
    time.SetTimeScale(0.5f);
    for (Played& p : played)
        p.director->Play();
    for (int frame = 0; frame < 150; ++frame)
    {
        Frame(kFrame);
        for (Played& p : played)
        {
            const double delta = p.updateMode == kDirectorUpdateModeGameTime            ? kFrame * 0.5
                                 : p.updateMode == kDirectorUpdateModeUnscaledGameTime ? kFrame
                                                                                       : 0.0;
            p.model.Step(delta, length);
            if (p.model.ended)
            {
                // Ended on this frame or the next (the finish check runs after the evaluation).
                if (!IsPlayableGraphHandleValid(p.director->graph))
                {
                    EXPECT_EQ(p.director->GetTime(), 0.0) << p.name;
                    EXPECT_EQ(p.director->GetPlayState(), kDirectorPaused) << p.name;
                }
                continue;
            }
            ASSERT_TRUE(IsPlayableGraphHandleValid(p.director->graph)) << p.name << " frame " << frame;
            const double t = p.director->GetTime();
            ASSERT_NEAR(t, p.model.time, 1e-9) << p.name << " frame " << frame;
            EXPECT_EQ(WrongObjects(p, t), 0) << p.name << " at " << t;
        }
    }
    // None ended and cleared; Hold stays at the length with the last clips showing; Loop went
    // round (game time 150 / 16 s, unscaled twice as far); manual never moved.
    EXPECT_FALSE(IsPlayableGraphHandleValid(played[0].director->graph));
    EXPECT_EQ(played[1].director->GetTime(), length);
    EXPECT_TRUE(played[1].objects[kTracks - 1]->IsSelfActive());
    EXPECT_NEAR(played[2].director->GetTime(), std::fmod(149 * kFrame * 0.5, length), 1e-9);
    EXPECT_EQ(played[4].director->GetTime(), 0.0);
    // A manual director moves on Evaluate only, at the time a script sets.
    played[4].director->SetTime(1.0);
    played[4].director->Evaluate();
    EXPECT_EQ(WrongObjects(played[4], 1.0), 0);
    for (Played& p : played)
        p.director->Stop();
}

// The times a script hands a playing director (director.time), in each wrap mode: the frame that
// keeps the set time evaluates the timeline there (a time no clip can hold shows no clip), the
// next one moves on by the model; the director keeps playing where the mode says.
TEST_F(TimelineDirectorWalk, ScriptTimesThatAreNotNumbersStartOver)
{
    managed::Ref<SequenceAsset> timeline = NewCutscene();
    const double length = TimelineLength();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int rows = 0;
    for (int32_t wrap : {kDirectorWrapNone, kDirectorWrapHold, kDirectorWrapLoop})
    {
        for (double set : {nan, inf, -inf, -2.0, 3.0625, 1e300})
        {
            Played p{"script time", wrap, kDirectorUpdateModeGameTime};
            Bind(p, timeline.Get());
            p.director->Play();
            for (int i = 0; i < 6; ++i)
            {
                Frame(kFrame);
                p.model.Step(kFrame, length);
            }
            ManagedDirector* managed = static_cast<ManagedDirector*>(Wrapper(p.director));
            managed->SetTime(set);
            p.model.Set(set);
            const std::string row = std::to_string(wrap) + " " + std::to_string(set);
            for (int i = 0; i < 6; ++i)
            {
                Frame(kFrame);
                p.model.Step(kFrame, length);
                if (p.model.ended)
                    break;
                if (!IsPlayableGraphHandleValid(p.director->graph))
                {
                    ADD_FAILURE() << row << ": ended at frame " << i;
                    break;
                }
                const double t = p.director->GetTime();
                if (std::isnan(p.model.time))
                {
                    EXPECT_TRUE(std::isnan(t)) << row;
                    continue;
                }
                EXPECT_EQ(t, p.model.time) << row << " frame " << i;
                if (std::isfinite(t) && std::fabs(t) < 1e6)
                {
                    EXPECT_EQ(WrongObjects(p, t), 0) << row << " at " << t;
                }
            }
            if (!p.model.ended && IsPlayableGraphHandleValid(p.director->graph))
            {
                EXPECT_TRUE(std::isfinite(p.director->GetTime())) << row;
                EXPECT_EQ(p.director->GetPlayState(), kDirectorPlaying) << row;
            }
            p.director->Stop();
            ++rows;
        }
    }
    EXPECT_EQ(rows, 18);
}

// A timeline played by one of two directors on an object, whose control clip drives the
// directors of that same object (its hierarchy searched): the other director follows the clip,
// the one playing the timeline is never driven by its own clip.
TEST_F(TimelineDirectorWalk, AControlClipOnTheOwnerDrivesItsOtherDirectorNotItsOwn)
{
    managed::Ref<SequenceAsset> inner = NewCutscene();
    managed::Ref<SequenceAsset> outer = NewTimeline();
    managed::Ref<SequenceTrack> control = NewTrack(outer.Get(), ControlSequenceTrack::StaticClass(), "control");
    managed::Ref<SequenceClip> clip = NewClip(control.Get(), 0.0, 3.0);
    ControlClipAsset* asset = dynamic_cast<ControlClipAsset*>(clip->m_Asset.Get());
    ASSERT_NE(asset, nullptr);
    asset->m_Active = false;
    asset->m_SearchHierarchy = true;

    // The object's first director plays the inner cutscene when driven; its second the outer.
    Played first{"first", kDirectorWrapHold, kDirectorUpdateModeGameTime};
    Bind(first, inner.Get());
    GameObject* go = first.director->GetGameObjectPtr();
    PlayableDirector* second = static_cast<PlayableDirector*>(AddComponentOfType(*go, TypeOf<PlayableDirector>()));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first.director);
    second->SetEnabled(false);
    second->m_InitialState = 0;
    second->playOnEnable = 0;
    second->SetWrapMode(kDirectorWrapHold);
    second->SetPlayableAsset(Native(outer.Get()));
    second->SetEnabled(true);
    asset->m_SourceGameObject.defaultValue = Wrapper(go);

    timelinetest::Logged().clear();
    second->Play();
    ASSERT_TRUE(IsPlayableGraphHandleValid(second->graph));
    for (int i = 0; i < 12; ++i)
        Frame(kFrame);
    int recursion = 0;
    for (const timelinetest::LoggedEntry& e : timelinetest::Logged())
        recursion += e.message.find("is already being evaluated") != std::string::npos ? 1 : 0;
    EXPECT_EQ(recursion, 0);
    // The first director is driven by the clip, at the clip's time.
    ASSERT_TRUE(IsPlayableGraphHandleValid(first.director->graph));
    EXPECT_NEAR(first.director->GetTime(), second->GetTime(), kFrame + 1e-9);
    EXPECT_GT(first.director->GetTime(), 0.5);
    EXPECT_EQ(WrongObjects(first, first.director->GetTime()), 0);
    // The second plays on, undisturbed by its own clip.
    EXPECT_NEAR(second->GetTime(), 11 * kFrame, 1e-9);
    second->Stop();
    first.director->Stop();
}

// Calls in the orders a script makes them around enabling: the time set and play asked for while
// the director is disabled, and a time set while it is disabled mid-play, all take effect when it
// is enabled; the time model then runs on from there.
TEST_F(TimelineDirectorWalk, TimeAndPlaySetAroundEnablingTakeEffectWhenEnabled)
{
    managed::Ref<SequenceAsset> timeline = NewCutscene();
    const double length = TimelineLength();
    enum Order
    {
        kSetThenPlay,
        kPlayThenSet,
        kSetWhileDisabledMidPlay,
    };
    for (int order : {kSetThenPlay, kPlayThenSet, kSetWhileDisabledMidPlay})
    {
        Played p{"order", kDirectorWrapHold, kDirectorUpdateModeGameTime};
        Bind(p, timeline.Get());
        if (order == kSetWhileDisabledMidPlay)
        {
            p.director->Play();
            for (int i = 0; i < 4; ++i)
                Frame(kFrame);
        }
        p.director->SetEnabled(false);
        EXPECT_EQ(p.director->GetPlayState(), kDirectorPaused) << order;
        if (order == kPlayThenSet)
            p.director->Play();
        p.director->SetTime(3.0);
        if (order == kSetThenPlay)
            p.director->Play();
        if (order == kSetWhileDisabledMidPlay)
            p.director->Play(); // asked again while disabled: it waits for enabling
        Frame(kFrame);
        EXPECT_EQ(p.director->GetTime(), 3.0) << order << ": a disabled director does not move";
        p.director->SetEnabled(true);
        EXPECT_EQ(p.director->GetPlayState(), kDirectorPlaying) << order;
        p.model.Set(3.0);
        for (int i = 0; i < 5; ++i)
        {
            Frame(kFrame);
            p.model.Step(kFrame, length);
            const double t = p.director->GetTime();
            EXPECT_NEAR(t, p.model.time, 1e-9) << order << " frame " << i;
            EXPECT_EQ(WrongObjects(p, t), 0) << order << " at " << t;
        }
        p.director->Stop();
    }
}
} // namespace timelinedirectorwalktests
