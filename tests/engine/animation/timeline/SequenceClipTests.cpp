// Timeline clips: edge maps, local time, sanitised times, fades and mix weights, feature gates,
// the clip hash and the edge times a track computes for its clips.
#include <cmath>
#include <limits>
#include "engine/animation/timeline/SequenceClip.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace SequenceClipTests
{
using namespace timelinetest;
using namespace QuarnEngine::Timeline;

struct Clips : TimelineFixture
{
    managed::Ref<SequenceClip> MakeClip(double start, double duration, int32_t features = kClipFeatureAll)
    {
        managed::Ref<SequenceClip> clip = managed::New<SequenceClip>();
        clip->m_Asset = NewClipAsset("a", features);
        clip->SetStart(start);
        clip->SetDuration(duration);
        return clip;
    }
};

TEST_F(Clips, EdgeMapsByMode)
{
    const double inf = std::numeric_limits<double>::infinity();
    (void)inf;
    struct Case
    {
        int32_t mode;
        double x;
        double d;
        double expected;
    };
    const Case cases[] = {
        {kEdgeLoop, 2.5, 1, 0.5},      {kEdgeLoop, -0.25, 1, 0.75},    {kEdgeLoop, 0.5, 1, 0.5},
        {kEdgePingPong, 1.5, 1, 0.5},  {kEdgePingPong, -0.5, 1, 0.5},  {kEdgePingPong, 2.25, 1, 0.25},
        {kEdgeHold, -1, 2, 0},         {kEdgeHold, 3, 2, 2},           {kEdgeHold, 1.5, 2, 1.5},
        {kEdgeNone, -3, 2, -3},        {kEdgeContinue, 7, 2, 7},       {42, 7, 2, 7},
        {kEdgeLoop, 2.5, 0, 0},        {kEdgePingPong, 3, 0, 0},       {kEdgeHold, 3, 0, 0},
        {kEdgeNone, 3, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SequenceClip::EdgeMap(c.x, c.mode, c.d), c.expected)
            << "mode " << c.mode << " x " << c.x << " d " << c.d;
}

TEST_F(Clips, LocalTimeAddsClipInBeforeScaling)
{
    managed::Ref<SequenceClip> clip = MakeClip(2, 4);
    clip->SetClipIn(1);
    clip->SetTimeScale(2);
    EXPECT_DOUBLE_EQ(clip->ToLocalTime(3), 4.0); // (1 + 1) * 2
    EXPECT_DOUBLE_EQ(clip->ToLocalTime(-1), -1.0); // negative times pass unchanged
    // Pre edge hold with edge time 1: half a second before the start the clip shows its first
    // frame, which is the clip-in times the time scale.
    clip->SetPreEdgeMode(kEdgeHold);
    clip->m_PreEdgeTime = 1;
    EXPECT_TRUE(clip->IsPreExtrapolatedTime(1.5));
    EXPECT_FALSE(clip->IsPreExtrapolatedTime(0.9));
    EXPECT_DOUBLE_EQ(clip->ToLocalTime(1.5), 2.0);
    // Post loop: 1.5 s past the end of a 4 s clip.
    clip->SetPostEdgeMode(kEdgeLoop);
    clip->m_PostEdgeTime = 10;
    EXPECT_TRUE(clip->IsPostExtrapolatedTime(7.5));
    EXPECT_FALSE(clip->IsPostExtrapolatedTime(6.0)); // the end itself is inside
    EXPECT_DOUBLE_EQ(clip->ToLocalTime(7.5), (std::fmod(5.5, 4.0) + 1) * 2);
    EXPECT_DOUBLE_EQ(clip->GetExtrapolatedStart(), 1.0);
    EXPECT_DOUBLE_EQ(clip->GetExtrapolatedDuration(), 4 + 10 + 1);
    // An infinite post edge time counts as 1000000.
    clip->m_PostEdgeTime = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(clip->GetExtrapolatedDuration(), 4 + 1000000 + 1);
}

TEST_F(Clips, TimesAreSanitised)
{
    managed::Ref<SequenceClip> clip = MakeClip(3, 4);
    clip->SetStart(std::nan(""));
    EXPECT_DOUBLE_EQ(clip->GetStart(), 3.0);
    EXPECT_TRUE(LogContains("Invalid time value"));
    Logged().clear();
    clip->SetDuration(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(clip->GetDuration(), 4.0);
    EXPECT_TRUE(LogContains("Invalid time value"));
    clip->SetStart(-5);
    EXPECT_DOUBLE_EQ(clip->GetStart(), 0.0);
    clip->SetStart(2000000);
    EXPECT_DOUBLE_EQ(clip->GetStart(), 1000000.0);
    clip->SetDuration(0);
    EXPECT_EQ(clip->GetDuration(), SequenceClip::kMinDuration);
    clip->SetDuration(-3);
    EXPECT_GT(clip->GetDuration(), 0.0);
    clip->SetTimeScale(5000);
    EXPECT_DOUBLE_EQ(clip->GetTimeScale(), 1000.0);
    clip->SetTimeScale(0);
    EXPECT_DOUBLE_EQ(clip->GetTimeScale(), 0.001);
}

TEST_F(Clips, FeaturesGateWhatTheClipReports)
{
    // Blending only (a plain clip asset without a feature source).
    managed::Ref<SequenceClip> clip = MakeClip(0, 4, kClipFeatureBlending);
    clip->m_PreEdgeMode = kEdgeLoop;
    clip->m_PostEdgeMode = kEdgeHold;
    clip->m_TimeScale = 3;
    clip->m_ClipIn = 2;
    EXPECT_EQ(clip->GetPreEdgeMode(), kEdgeNone);
    EXPECT_EQ(clip->GetPostEdgeMode(), kEdgeNone);
    EXPECT_DOUBLE_EQ(clip->GetTimeScale(), 1.0);
    EXPECT_DOUBLE_EQ(clip->GetClipIn(), 0.0);
    clip->SetTimeScale(2);
    EXPECT_DOUBLE_EQ(clip->m_TimeScale, 1.0);
    clip->SetPostEdgeMode(kEdgeLoop);
    EXPECT_EQ(clip->m_PostEdgeMode, kEdgeNone);
    // Without a feature source the default is blending.
    managed::Ref<SequenceClip> bare = managed::New<SequenceClip>();
    EXPECT_EQ(bare->GetFeatures(), kClipFeatureBlending);
    // Without blending: no fades.
    managed::Ref<SequenceClip> none = MakeClip(0, 4, kClipFeatureExtrapolation);
    none->m_EaseInDuration = 1;
    none->m_BlendInDuration = 2;
    EXPECT_DOUBLE_EQ(none->GetEaseInDuration(), 0.0);
    EXPECT_FALSE(none->HasBlendIn());
    EXPECT_FLOAT_EQ(none->EvaluateMixIn(0.1), 1.0f);
}

TEST_F(Clips, EaseAndBlendDurationsAndMixWeights)
{
    managed::Ref<SequenceClip> clip = MakeClip(0, 4);
    clip->SetEaseInDuration(3);
    EXPECT_DOUBLE_EQ(clip->GetEaseInDuration(), 1.96); // 4 * 0.49
    clip->SetEaseInDuration(-1);
    EXPECT_DOUBLE_EQ(clip->GetEaseInDuration(), 0.0);
    clip->SetEaseInDuration(1);
    clip->SetEaseOutDuration(1);
    EXPECT_DOUBLE_EQ(clip->GetMixInDuration(), 1.0);
    EXPECT_DOUBLE_EQ(clip->GetMixOutTime(), 3.0);
    // The flat-ended default curves: 0 at the start, 0.5 half way, 1 after the fade.
    EXPECT_NEAR(clip->EvaluateMixIn(0.0), 0.0f, 1e-6);
    EXPECT_NEAR(clip->EvaluateMixIn(0.5), 0.5f, 1e-6);
    EXPECT_NEAR(clip->EvaluateMixIn(2.0), 1.0f, 1e-6);
    EXPECT_NEAR(clip->EvaluateMixOut(3.5), 0.5f, 1e-6);
    EXPECT_NEAR(clip->EvaluateMixOut(4.0), 0.0f, 1e-6);
    EXPECT_NEAR(clip->EvaluateMixOut(1.0), 1.0f, 1e-6);
    // A blend takes precedence over the ease.
    clip->m_BlendInDuration = 2;
    EXPECT_TRUE(clip->HasBlendIn());
    EXPECT_DOUBLE_EQ(clip->GetMixInDuration(), 2.0);
    EXPECT_NEAR(clip->EvaluateMixIn(1.0), 0.5f, 1e-6);
    // Curves with fewer than two keys are replaced by the defaults.
    clip->m_MixInCurve = nullptr;
    EXPECT_NE(clip->GetMixInCurve(), nullptr);
    EXPECT_EQ(CurveKeyCount(clip->GetMixInCurve()), 2);
    // No mix duration: full weight.
    managed::Ref<SequenceClip> flat = MakeClip(0, 4);
    EXPECT_FLOAT_EQ(flat->EvaluateMixIn(0.0), 1.0f);
    EXPECT_FLOAT_EQ(flat->EvaluateMixOut(4.0), 1.0f);
}

TEST_F(Clips, HashFollowsTheTimingFields)
{
    managed::Ref<SequenceClip> clip = MakeClip(1, 2);
    const int32_t h = clip->Hash();
    EXPECT_EQ(clip->Hash(), h);
    EXPECT_EQ(h, HashMix::Hash(HashOfDouble(1.0), HashOfDouble(2.0), HashOfDouble(1.0), HashOfDouble(0.0), 0, 0));
    struct Edit
    {
        const char* what;
        void (*apply)(SequenceClip&);
    };
    const Edit edits[] = {
        {"start", [](SequenceClip& c) { c.SetStart(1.5); }},
        {"duration", [](SequenceClip& c) { c.SetDuration(3); }},
        {"time scale", [](SequenceClip& c) { c.SetTimeScale(2); }},
        {"clip-in", [](SequenceClip& c) { c.SetClipIn(0.25); }},
        {"pre mode", [](SequenceClip& c) { c.SetPreEdgeMode(kEdgeHold); }},
        {"post mode", [](SequenceClip& c) { c.SetPostEdgeMode(kEdgeLoop); }},
    };
    for (const Edit& e : edits)
    {
        managed::Ref<SequenceClip> other = MakeClip(1, 2);
        e.apply(*other);
        EXPECT_NE(other->Hash(), h) << e.what;
    }
}

TEST_F(Clips, EdgeTimesFromNeighbours)
{
    managed::Ref<SequenceClip> first = MakeClip(0, 2);
    managed::Ref<SequenceClip> second = MakeClip(5, 1);
    // Stored out of order: the computation sorts a copy.
    RecomputeClipEdgeTimes(ClipArray{second, first});
    EXPECT_DOUBLE_EQ(first->GetPostEdgeTime(), 3.0);
    EXPECT_DOUBLE_EQ(second->GetPreEdgeTime(), 3.0);
    EXPECT_TRUE(std::isinf(second->GetPostEdgeTime()));
    EXPECT_DOUBLE_EQ(first->GetPreEdgeTime(), 0.0);
    second->SetPostEdgeMode(kEdgeHold);
    EXPECT_DOUBLE_EQ(second->GetExtrapolatedDuration(), 1 + 1000000.0);
    // A post mode on the first clip takes the gap from the second clip's pre edge.
    first->SetPostEdgeMode(kEdgeLoop);
    RecomputeClipEdgeTimes(ClipArray{first, second});
    EXPECT_DOUBLE_EQ(second->GetPreEdgeTime(), 0.0);
    // The first clip's pre edge time is its start; overlaps give 0 both ways.
    managed::Ref<SequenceClip> a = MakeClip(1, 3);
    managed::Ref<SequenceClip> b = MakeClip(2, 4);
    RecomputeClipEdgeTimes(ClipArray{a, b});
    EXPECT_DOUBLE_EQ(a->GetPreEdgeTime(), 1.0);
    EXPECT_DOUBLE_EQ(a->GetPostEdgeTime(), 0.0);
    EXPECT_DOUBLE_EQ(b->GetPreEdgeTime(), 0.0);
    // Gaps at or below 1e-11 count as none.
    managed::Ref<SequenceClip> c = MakeClip(0, 1);
    managed::Ref<SequenceClip> d = MakeClip(1 + 5e-12, 1);
    RecomputeClipEdgeTimes(ClipArray{c, d});
    EXPECT_DOUBLE_EQ(c->GetPostEdgeTime(), 0.0);
    EXPECT_DOUBLE_EQ(d->GetPreEdgeTime(), 0.0);
    // A track whose first stored clip has no extrapolation keeps its edge times.
    managed::Ref<SequenceClip> plain = MakeClip(0, 1, kClipFeatureBlending);
    managed::Ref<SequenceClip> later = MakeClip(4, 1);
    later->m_PreEdgeTime = 7;
    RecomputeClipEdgeTimes(ClipArray{plain, later});
    EXPECT_DOUBLE_EQ(later->GetPreEdgeTime(), 7.0);
}
} // namespace SequenceClipTests
