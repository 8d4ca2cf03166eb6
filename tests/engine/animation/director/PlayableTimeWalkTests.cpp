// The playable's time step over the values a game's scripts and stored directors hand it: every
// wrap mode against start times, durations and deltas from the usual to NaN and the infinities,
// held to the wrap rule written here.
#include <cmath>
#include <limits>
#include <string>
#include "tests/engine/animation/director/DirectorTestSupport.h"

namespace PlayableTimeWalkTests
{
using namespace directortest;

// The wrap rule: the step adds the delta; a sum that is not a number or is -infinity starts over
// at 0. None and Hold stop at the duration (None is then done); Loop keeps a sum below the
// duration, takes the remainder by it otherwise, and gives 0 for a duration of at most 1e-6 or a
// remainder that does not exist (an infinite sum or duration). A duration that is not a number is
// none: the playable is endless in every mode.
double ModelStep(int32_t wrap, double start, double delta, double duration)
{
    double s = start + delta;
    if (std::isnan(s) || s == -std::numeric_limits<double>::infinity())
        s = 0;
    if (std::isnan(duration))
        return s;
    if (wrap == kDirectorWrapLoop)
    {
        if (s < duration)
            return s;
        if (std::fabs(duration) <= 1e-6 || std::isinf(s) || std::isinf(duration))
            return 0;
        return std::fmod(s, duration);
    }
    return std::min(s, duration);
}

struct PlayableTimeWalk : DirectorFixture
{
};

TEST_F(PlayableTimeWalk, StepsFollowTheWrapRuleForEveryValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlayableGraph* graph = MakeGraph();
    int rows = 0, wrong = 0, stuck = 0;
    for (int32_t wrap : {kDirectorWrapHold, kDirectorWrapLoop, kDirectorWrapNone})
        for (double duration : {2.0, 0.0, 1e-7, 1e6, inf, nan})
            for (double start : {0.0, 1.5, 2.0, -1.0, 1e300, nan, inf, -inf, -0.0, 5e-324})
                for (double delta : {0.1, 0.0, 1.0 / 60, -0.0, 5e-324})
                {
                    Playable* p = AddPlayable(graph);
                    p->wrapMode = wrap;
                    p->duration = duration;
                    p->time = start;
                    p->ProcessTime(delta);
                    const double want = ModelStep(wrap, start, delta, duration);
                    const std::string row = std::to_string(wrap) + " d " + std::to_string(duration) + " t " +
                                            std::to_string(start) + " dt " + std::to_string(delta);
                    ++rows;
                    const bool same = p->time == want || std::fabs(p->time - want) <= 1e-12 * std::fabs(want);
                    if (!same)
                    {
                        ++wrong;
                        ADD_FAILURE() << row << ": " << p->time << ", the rule " << want;
                    }
                    // Stepped again, a time that is not a number never stays so.
                    p->ProcessTime(delta);
                    if (std::isnan(p->time))
                        ++stuck;
                    const bool done = (p->flags & kPlayableDone) != 0;
                    if (wrap == kDirectorWrapNone)
                    {
                        // An endless playable is never done, also at +infinity.
                        EXPECT_EQ(done, p->time == duration && std::isfinite(duration)) << row;
                    }
                }
    EXPECT_EQ(rows, 3 * 6 * 10 * 5);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(stuck, 0);
}

// A duration that is not a number, from a script's setter or a binding, reads back as endless
// (as an asset's NaN length does for a director); a held or unwrapped playable then plays on.
TEST_F(PlayableTimeWalk, ANaNDurationSetIsEndless)
{
    PlayableGraph* graph = MakeGraph();
    for (int32_t wrap : {kDirectorWrapHold, kDirectorWrapNone})
    {
        SCOPED_TRACE(wrap);
        Playable* p = AddPlayable(graph);
        p->wrapMode = wrap;
        p->SetDuration(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(p->duration, std::numeric_limits<double>::infinity());
        p->ProcessTime(0.5);
        p->ProcessTime(0.25);
        EXPECT_EQ(p->time, 0.75);
        EXPECT_EQ(p->flags & (kPlayableDone | kPlayableReachedDurationHold), 0u);
    }
}
} // namespace PlayableTimeWalkTests
