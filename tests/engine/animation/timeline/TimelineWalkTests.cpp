// The timeline as a loaded game asset reaches it: tracks whose clip lists a reader filled (one
// list per track, up to 20 000 clips), the edge times the track works out for them held to a
// model of the neighbour rule written here, and the stored times a damaged file carries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>
#include "engine/animation/timeline/SequenceClip.h"
#include "engine/animation/timeline/TimeTicks.h"
#include "tests/support/SlowBuild.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace TimelineWalkTests
{
using namespace timelinetest;
using namespace QuarnEngine::Timeline;

// One clip as the model sees it.
struct ModelClip
{
    double start, end;
    int32_t postMode;
};

// The neighbour rule in plain words, over every pair: a clip extrapolates after its end up to the
// nearest other start at or after that end (an overlap of at most 1e-14 counts as touching), not
// at all when another clip starting by its end still plays past it, and to the end of the
// timeline (infinity) when no clip follows. Before its start it extrapolates back to 0 when it is
// the first clip, else back to the latest end among the clips starting before it, not at all when
// one of those still plays at its start or when the one ending latest extrapolates itself. Gaps
// of at most 1e-11 are none.
void ModelEdgeTimes(std::vector<ModelClip> clips, std::vector<double>& pre, std::vector<double>& post)
{
    const double eps = 1e-14, minGap = 1e-11;
    std::vector<size_t> order(clips.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return clips[a].start < clips[b].start; });
    pre.assign(clips.size(), 0);
    post.assign(clips.size(), 0);
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const ModelClip& c = clips[i];
        bool covered = false;
        double nearest = std::numeric_limits<double>::infinity();
        for (size_t j = 0; j < clips.size(); ++j)
        {
            if (j == i)
                continue;
            covered = covered || (clips[j].start <= c.end && clips[j].end > c.end);
            const double gap = clips[j].start - c.end;
            if (gap >= -eps)
                nearest = std::min(nearest, gap);
        }
        const double a = covered ? 0.0 : nearest;
        post[i] = a > minGap ? a : 0.0;
    }
    for (size_t k = 0; k < order.size(); ++k)
    {
        const ModelClip& c = clips[order[k]];
        double p = 0;
        if (k == 0)
            p = std::max(c.start, 0.0);
        else
        {
            bool playing = false;
            size_t latest = order[0];
            for (size_t m = 0; m < k; ++m)
            {
                const ModelClip& e = clips[order[m]];
                playing = playing || e.end > c.start;
                if (e.end > clips[latest].end)
                    latest = order[m];
            }
            if (!playing)
                p = clips[latest].postMode != kEdgeNone ? 0.0 : c.start - clips[latest].end;
        }
        pre[order[k]] = p > minGap ? p : 0.0;
    }
}

struct TimelineWalk : TimelineFixture
{
    // A track whose clip list is filled as a reader fills it: clips made bare, one shared asset.
    managed::Ref<SequenceTrack> LoadedTrack(SequenceAsset* timeline, const std::vector<ModelClip>& layout,
                                            std::vector<managed::Ref<SequenceClip>>& made)
    {
        managed::Ref<SequenceTrack> track = AddTrack(timeline, TestTrackClass(), "loaded");
        managed::Ref<TestClipAsset> asset = NewClipAsset("shared");
        managed::Ref<SequenceTrack::ClipList> list = managed::New<SequenceTrack::ClipList>();
        made.clear();
        for (const ModelClip& m : layout)
        {
            managed::Ref<SequenceClip> clip = managed::New<SequenceClip>();
            clip->m_Asset = asset;
            clip->m_Start = m.start;
            clip->m_Duration = m.end - m.start;
            clip->m_PostEdgeMode = m.postMode;
            clip->m_PreEdgeMode = kEdgeHold;
            list->Add(clip);
            made.push_back(clip);
        }
        track->SetClips(list.Get());
        return track;
    }
};

std::vector<ModelClip> RandomLayout(size_t n, uint32_t seed, double spread)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(0.0, spread), length(0.001, 3.0);
    std::uniform_int_distribution<int32_t> mode(kEdgeNone, kEdgeContinue);
    std::vector<ModelClip> out;
    for (size_t i = 0; i < n; ++i)
    {
        const double s = at(rng);
        out.push_back(ModelClip{s, s + length(rng), mode(rng)});
    }
    return out;
}

TEST_F(TimelineWalk, EdgeTimesAreTheNeighbourRuleForRealSizedTracks)
{
    struct Layout
    {
        const char* name;
        std::vector<ModelClip> clips;
    };
    std::vector<Layout> layouts = {
        {"one clip late", {{2, 3, kEdgeHold}}},
        {"one clip at 0", {{0, 1, kEdgeNone}}},
        {"touching", {{0, 1, kEdgeNone}, {1, 2, kEdgeNone}, {2, 3, kEdgeHold}}},
        {"gap after none", {{0.5, 1, kEdgeNone}, {3, 4, kEdgeNone}}},
        {"gap after hold", {{0.5, 1, kEdgeHold}, {3, 4, kEdgeLoop}}},
        {"overlap", {{0, 2, kEdgeNone}, {1, 3, kEdgeNone}, {5, 6, kEdgeNone}}},
        {"contained", {{0, 10, kEdgePingPong}, {2, 3, kEdgeNone}, {12, 13, kEdgeNone}}},
        {"overlap within epsilon", {{0, 1, kEdgeNone}, {1 - 5e-15, 2, kEdgeNone}}},
        {"gap below the minimum", {{0, 1, kEdgeNone}, {1 + 5e-12, 2, kEdgeNone}}},
        {"gap just above the minimum", {{0, 1, kEdgeNone}, {1 + 1e-9, 2, kEdgeNone}}},
        {"unsorted with a far clip", {{100, 101, kEdgeNone}, {0, 1, kEdgeContinue}, {50, 60, kEdgeNone}}},
        {"a clip of the smallest length", {{1, 1 + 1e-300, kEdgeNone}, {1, 2, kEdgeNone}}},
        {"a last clip of no length", {{0, 1, kEdgeNone}, {3, 3, kEdgeNone}}},
        {"clips of no length inside a gap", {{0, 1, kEdgeNone}, {2, 2, kEdgeHold}, {2.5, 2.5, kEdgeNone}, {4, 5, kEdgeNone}}},
        {"50 random", RandomLayout(50, 1, 100)},
        {"2000 dense", RandomLayout(2000, 2, 300)},
        {"2000 sparse", RandomLayout(2000, 3, 1e5)},
        {"20000 as a long cutscene", RandomLayout(20000, 4, 6e4)},
    };
    for (const Layout& l : layouts)
    {
        managed::Ref<SequenceAsset> timeline = NewTimeline();
        std::vector<managed::Ref<SequenceClip>> clips;
        managed::Ref<SequenceTrack> track = LoadedTrack(timeline.Get(), l.clips, clips);
        const double begin = testsupport::ProcessCpuSeconds();
        track->GetDuration(); // works out the edge times of a changed clip list
        const double ms = (testsupport::ProcessCpuSeconds() - begin) * 1000.0;
        if (l.clips.size() >= 2000)
            std::printf("[ measure  ] %s: edge times in %.2f ms\n", l.name, ms);
        std::vector<double> pre, post;
        ModelEdgeTimes(l.clips, pre, post);
        int wrong = 0;
        for (size_t i = 0; i < clips.size(); ++i)
        {
            const bool same = clips[i]->GetPreEdgeTime() == pre[i] && clips[i]->GetPostEdgeTime() == post[i];
            if (!same && ++wrong <= 3)
            {
                ADD_FAILURE() << l.name << " clip " << i << " [" << l.clips[i].start << ", " << l.clips[i].end
                              << "): pre " << clips[i]->GetPreEdgeTime() << " (model " << pre[i] << "), post "
                              << clips[i]->GetPostEdgeTime() << " (model " << post[i] << ")";
            }
        }
        EXPECT_EQ(wrong, 0) << l.name;
    }
}

// Stored clip times a damaged file carries, played through the track's span and a compiled graph
// stepped over real frames: the track reads them bounded as the setters would (non-finite to the
// field's default, the rest clamped), so its span, the timeline's length and every frame stand.
TEST_F(TimelineWalk, DamagedStoredClipTimesAreBoundedWhereTheTrackReadsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char* name;
        double start, duration, clipIn, timeScale;
        int32_t preMode;
        // The clip as the track reads it.
        double wantStart, wantDuration, wantClipIn, wantScale;
        int32_t wantPreMode;
    };
    const double big = kMaxTimeValue;
    const Row rows[] = {
        {"NaN start", nan, 2, 0, 1, kEdgeHold, 0, 2, 0, 1, kEdgeHold},
        {"+inf start", inf, 2, 0, 1, kEdgeHold, 0, 2, 0, 1, kEdgeHold},
        {"-inf start", -inf, 2, 0, 1, kEdgeHold, 0, 2, 0, 1, kEdgeHold},
        {"NaN duration", 1, nan, 0, 1, kEdgeHold, 1, SequenceClip::kDefaultDuration, 0, 1, kEdgeHold},
        {"+inf duration", 1, inf, 0, 1, kEdgeHold, 1, SequenceClip::kDefaultDuration, 0, 1, kEdgeHold},
        {"negative duration", 1, -3, 0, 1, kEdgeHold, 1, SequenceClip::kMinDuration, 0, 1, kEdgeHold},
        {"start past the ticks' range", 1e300, 1, 0, 1, kEdgeHold, big, 1, 0, 1, kEdgeHold},
        {"duration past the ticks' range", 0, 1e30, 0, 1, kEdgeHold, 0, big, 0, 1, kEdgeHold},
        {"negative start", -5, 1, 0, 1, kEdgeHold, 0, 1, 0, 1, kEdgeHold},
        {"NaN clip-in", 0, 1, nan, 1, kEdgeHold, 0, 1, 0, 1, kEdgeHold},
        {"NaN time scale", 0, 1, 0, nan, kEdgeHold, 0, 1, 0, 1, kEdgeHold},
        {"huge time scale", 0, 1, 0, 1e9, kEdgeHold, 0, 1, 0, SequenceClip::kMaxTimeScale, kEdgeHold},
        {"edge mode 77", 0, 1, 0, 1, 77, 0, 1, 0, 1, kEdgeNone},
        {"edge mode -1", 0, 1, 0, 1, -1, 0, 1, 0, 1, kEdgeNone},
        {"sound values", 0.5, 1.5, 0.25, 2, kEdgeLoop, 0.5, 1.5, 0.25, 2, kEdgeLoop},
    };
    for (const Row& r : rows)
    {
        managed::Ref<SequenceAsset> timeline = NewTimeline();
        managed::Ref<SequenceTrack> track = AddTrack(timeline.Get(), TestTrackClass(), "t");
        managed::Ref<SequenceClip> sound = AddClip(track.Get(), "sound", 0, 1);
        managed::Ref<SequenceClip> clip = AddClip(track.Get(), "damaged", 3, 1);
        // As a reader leaves the fields: no setter runs.
        clip->m_Start = r.start;
        clip->m_Duration = r.duration;
        clip->m_ClipIn = r.clipIn;
        clip->m_TimeScale = r.timeScale;
        clip->m_PreEdgeMode = r.preMode;
        Logged().clear();
        double end = 0, length = 0;
        bool raised = false;
        try
        {
            end = track->GetEnd();
            length = timeline->GetDuration();
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            raised = true;
        }
        EXPECT_FALSE(raised) << r.name;
        EXPECT_EQ(clip->m_Start, r.wantStart) << r.name;
        EXPECT_EQ(clip->m_Duration, r.wantDuration) << r.name;
        EXPECT_EQ(clip->m_ClipIn, r.wantClipIn) << r.name;
        EXPECT_EQ(clip->m_TimeScale, r.wantScale) << r.name;
        EXPECT_EQ(clip->m_PreEdgeMode, r.wantPreMode) << r.name;
        EXPECT_TRUE(std::isfinite(end) && std::isfinite(length)) << r.name << " end " << end << " length " << length;
        const bool nonFinite = !std::isfinite(r.start) || !std::isfinite(r.duration) || !std::isfinite(r.clipIn) ||
                               !std::isfinite(r.timeScale);
        EXPECT_EQ(LogContains("Invalid stored time value"), nonFinite) << r.name;

        // A graph of the timeline, stepped: each frame evaluates without raising and the sound
        // clip still plays at its times.
        PlayableGraphHandle graph = PlayableGraphHandle::Null();
        PlayableGraph::Create(*manager, graph);
        PlayableHandle root = PlayableHandle::Null();
        try
        {
            root = timeline->CreatePlayable(graph, Owner());
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            raised = true;
        }
        EXPECT_FALSE(raised) << r.name << ": compiling raised";
        EXPECT_TRUE(IsPlayableHandleValid(root)) << r.name;
        HandleTarget<PlayableGraph>(graph)->Play();
        Take();
        int frames = 0;
        for (int i = 0; i < 5; ++i)
        {
            try
            {
                Frame(0.1);
                ++frames;
            }
            catch (const managed::ManagedExceptionThrow&)
            {
            }
        }
        EXPECT_EQ(frames, 5) << r.name;
        EXPECT_NE(Take().find("sound:play"), std::string::npos) << r.name;
        PlayableGraph::Destroy(graph);
    }
}

// The length a damaged file stores for a fixed-length timeline.
TEST_F(TimelineWalk, DamagedStoredFixedLengthIsBounded)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        double stored;
        double length; // what GetDuration answers
    };
    const Row rows[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0}, {inf, kMaxTimeValue}, {-inf, 0}, {-2, 0},
        {1e300, kMaxTimeValue}, {7, 7}, {0, 0},
    };
    for (const Row& r : rows)
    {
        managed::Ref<SequenceAsset> timeline = NewTimeline();
        timeline->SetDurationMode(kLengthFixed);
        timeline->m_FixedDuration = r.stored;
        EXPECT_EQ(timeline->GetDuration(), r.length) << r.stored;
        bool raised = false;
        double fixed = -1;
        try
        {
            fixed = timeline->GetFixedDuration();
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            raised = true;
        }
        EXPECT_FALSE(raised) << r.stored;
        EXPECT_TRUE(fixed >= 0 && fixed <= r.length) << r.stored << " " << fixed;
    }
    // A duration mode outside the enum reads as the clips' length.
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<SequenceTrack> track = AddTrack(timeline.Get(), TestTrackClass(), "t");
    AddClip(track.Get(), "a", 1, 2);
    timeline->m_FixedDuration = 9;
    for (int32_t mode : {-1, 2, 1000})
    {
        timeline->m_DurationMode = mode;
        EXPECT_NEAR(timeline->GetDuration(), 3.0, 1e-9) << mode;
    }
}

// The time a script or a NaN step hands the timeline's playable: a time the ticks cannot hold is
// inside no clip; the frame does not raise and the clip that played is paused.
TEST_F(TimelineWalk, EvaluatingAtATimeTheTicksCannotHoldFindsNoClip)
{
    for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 1e30, -1e30})
    {
        managed::Ref<SequenceAsset> timeline = NewTimeline();
        managed::Ref<SequenceTrack> track = AddTrack(timeline.Get(), TestTrackClass(), "t");
        AddClip(track.Get(), "a", 0, 10);
        PlayableGraphHandle graph = PlayableGraphHandle::Null();
        PlayableGraph::Create(*manager, graph);
        const PlayableHandle root = timeline->CreatePlayable(graph, Owner());
        ASSERT_TRUE(IsPlayableHandleValid(root));
        PlayableGraph* g = HandleTarget<PlayableGraph>(graph);
        g->Play();
        Frame(0.1);
        EXPECT_NE(Take().find("a:play"), std::string::npos) << t;
        HandleTarget<Playable>(root)->SetTime(t);
        bool raised = false;
        try
        {
            g->Evaluate(0);
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            raised = true;
        }
        EXPECT_FALSE(raised) << t;
        EXPECT_NE(Take().find("a:pause"), std::string::npos) << t;
        PlayableGraph::Destroy(graph);
    }
}
} // namespace TimelineWalkTests
