// The gesture kit fed hostile frames of finger samples (positions that are not numbers, a
// finger listed twice in a frame, twenty fingers, ends of fingers never begun, the clock going
// back or not a number), against the kit's stated rules: one start, one held event a frame, one
// up or cancel per touch, the swipe past 10 pixels, the tap within 0.3 s of time seen to pass,
// the pinch between the first two fingers; and no record carries a number that is not finite.
// Handlers that cancel, reset, feed or unsubscribe while the kit dispatches, against a model of
// a well-formed touch.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "platform/gesture/EasyTouch.h"

namespace easytouchwalktests
{
using gesture::EasyTouch;
using gesture::Event;
using gesture::FingerSample;
using gesture::Phase;

const char* WalkName(Event e)
{
    static const char* names[] = {"start", "down", "up", "swipestart", "swipe", "swipeend", "cancel", "tap", "pinch"};
    return names[int(e)];
}

FingerSample S(int id, float x, float y, Phase p)
{
    FingerSample s;
    s.fingerId = id;
    s.x = x;
    s.y = y;
    s.phase = p;
    return s;
}

struct Frame
{
    std::vector<FingerSample> samples;
    double time;
};

struct Heard
{
    std::string text;
    bool finite = true;
};

Heard Play(const std::vector<Frame>& frames)
{
    EasyTouch::Reset();
    Heard heard;
    for (int e = 0; e < int(Event::Count); ++e)
        EasyTouch::On(Event(e), [&heard, e](const gesture::Gesture& g) {
            const float numbers[] = {g.startX, g.startY, g.x, g.y, g.actionTime, g.deltaX, g.deltaY, g.deltaPinch};
            for (float n : numbers)
                heard.finite = heard.finite && std::isfinite(n);
            heard.text += (heard.text.empty() ? "" : " ") + std::string(WalkName(Event(e))) + ":" +
                          std::to_string(g.fingerIndex);
        });
    for (const Frame& f : frames)
        EasyTouch::Feed(f.samples.data(), int32_t(f.samples.size()), f.time);
    EasyTouch::Reset();
    return heard;
}
} // namespace easytouchwalktests

using namespace easytouchwalktests;

TEST(EasyTouchWalkTest, HostileFramesFollowTheKitsRulesAndCarryOnlyFiniteNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    const Phase B = Phase::Began, M = Phase::Moved, St = Phase::Stationary, E = Phase::Ended, C = Phase::Canceled;
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
        const char* expect;
    } cases[] = {
        // References from the rules, on clean frames.
        {"a tap", {{{S(1, 100, 100, B)}, 0.0}, {{S(1, 102, 100, E)}, 0.1}}, "start:0 up:0 tap:0"},
        {"a swipe",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, 120, 100, M)}, 0.1}, {{S(1, 140, 100, M)}, 0.2}, {{S(1, 140, 100, E)}, 0.3}},
         "start:0 down:0 swipestart:0 down:0 swipe:0 swipeend:0 up:0"},
        // A position that is not a number holds the finger where it last was.
        {"a finger moved to NaN, then on past 10 pixels",
         {{{S(1, 100, 100, B)}, 0.0},
          {{S(1, nan, nan, M)}, 0.1},
          {{S(1, 130, 100, M)}, 0.2},
          {{S(1, 130, 100, E)}, 0.5}},
         "start:0 down:0 down:0 swipestart:0 swipeend:0 up:0"},
        {"a finger held at NaN taps at its last place",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, nan, 100, M)}, 0.05}, {{S(1, nan, nan, E)}, 0.1}},
         "start:0 down:0 up:0 tap:0"},
        {"a finger moved to infinity",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, inf, -inf, M)}, 0.1}, {{S(1, 100, 100, E)}, 0.2}},
         "start:0 down:0 up:0 tap:0"},
        {"a finger beginning at NaN begins where it is first seen",
         {{{S(1, nan, nan, B)}, 0.0}, {{S(1, 100, 100, M)}, 0.1}, {{S(1, 105, 100, M)}, 0.2}, {{S(1, 105, 100, E)}, 0.3}},
         "start:0 down:0 up:0 tap:0"},
        {"two fingers, one at NaN: no pinch of NaN",
         {{{S(1, 100, 100, B), S(2, 200, 100, B)}, 0.0},
          {{S(1, 100, 100, St), S(2, nan, nan, M)}, 0.1},
          {{S(1, 100, 100, St), S(2, 210, 100, M)}, 0.2},
          {{S(1, 100, 100, E), S(2, 210, 100, E)}, 0.25}},
         "start:0 start:1 down:0 down:1 down:0 down:1 pinch:0 up:0 tap:0 up:1 tap:1"},
        // Finite positions whose differences leave float's range: records stay finite.
        {"a finger moved from the largest negative x to the largest",
         {{{S(1, -big, 0, B)}, 0.0}, {{S(1, big, 0, M)}, 0.1}, {{S(1, big, 0, E)}, 0.2}},
         "start:0 down:0 swipestart:0 swipeend:0 up:0"},
        {"two fingers at the far ends of float, one moved in",
         {{{S(1, -big, 0, B), S(2, big, 0, B)}, 0.0},
          {{S(1, -big, 0, St), S(2, -2.4e38f, 0, M)}, 0.1},
          {{S(1, -big, 0, E), S(2, -2.4e38f, 0, E)}, 0.2}},
         "start:0 start:1 down:0 down:1 swipestart:1 pinch:0 up:0 tap:0 swipeend:1 up:1"},
        // A finger listed twice in one frame is heard once for that frame.
        {"a finger begun twice in its first frame",
         {{{S(1, 100, 100, B), S(1, 100, 100, B)}, 0.0}, {{S(1, 100, 100, E)}, 1.0}},
         "start:0 up:0"},
        {"a finger moved twice in one frame",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, 101, 100, M), S(1, 102, 100, M)}, 0.1}, {{S(1, 102, 100, E)}, 0.2}},
         "start:0 down:0 up:0 tap:0"},
        {"a finger ended and begun again in one frame is two touches",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, 100, 100, E), S(1, 300, 300, B)}, 0.1}, {{S(1, 300, 300, E)}, 0.2}},
         "start:0 up:0 tap:0 start:0 up:0 tap:0"},
        // Listed again after its end in the same frame: the end is the frame's sample, and
        // only a begin starts a new touch.
        {"a finger ended, then listed moved in the same frame",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, 100, 100, E), S(1, 100, 100, M)}, 0.1}, {{}, 0.2}},
         "start:0 up:0 tap:0"},
        {"a finger canceled, then listed held in the same frame",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, 100, 100, C), S(1, 100, 100, St)}, 0.1}, {{}, 0.2}},
         "start:0 cancel:0"},
        {"a finger never begun, ended, then listed moved in the same frame",
         {{{S(6, 100, 100, E), S(6, 100, 100, M)}, 0.0}, {{}, 0.1}},
         ""},
        {"a live finger begun again at NaN: the old touch ends, no new one begins at its place",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, nan, nan, B)}, 1.0}, {{S(1, 300, 300, M)}, 1.1}, {{S(1, 300, 300, E)}, 1.2}},
         "start:0 up:0 start:0 up:0 tap:0"},
        // Ends and cancels of fingers never begun.
        {"ended and canceled, never begun",
         {{{S(4, 1, 1, E), S(5, 2, 2, C)}, 0.0}, {{S(4, 1, 1, E)}, 0.1}},
         ""},
        // The clock going back or not a number: only time seen to pass counts.
        {"held 2 s across a clock that went back",
         {{{S(1, 100, 100, B)}, 10.0}, {{S(1, 100, 100, St)}, 11.0}, {{S(1, 100, 100, St)}, 5.0},
          {{S(1, 100, 100, St)}, 6.0}, {{S(1, 100, 100, E)}, 6.1}},
         "start:0 down:0 down:0 down:0 up:0"},
        {"lifted at a time before it began",
         {{{S(1, 100, 100, B)}, 10.0}, {{S(1, 100, 100, St)}, 12.0}, {{S(1, 100, 100, E)}, 3.0}},
         "start:0 down:0 up:0"},
        {"a clock that leapt to 1e300 and came back: a later 2 s hold is no tap",
         {{{S(1, 100, 100, B)}, 0.0}, {{S(1, 100, 100, St)}, 1e300}, {{S(1, 100, 100, St)}, 1.0},
          {{S(1, 100, 100, E)}, 1.1}, {{S(2, 100, 100, B)}, 2.0}, {{S(2, 100, 100, St)}, 3.0},
          {{S(2, 100, 100, E)}, 4.0}},
         "start:0 down:0 down:0 up:0 start:0 down:0 up:0"},
        {"a quick tap while the clock is not a number",
         {{{S(1, 100, 100, B)}, 1.0}, {{S(1, 100, 100, St)}, dnan}, {{S(1, 100, 100, E)}, 1.1}},
         "start:0 down:0 up:0 tap:0"},
    };
    int failedRows = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Heard heard = Play(c.frames);
        EXPECT_EQ(std::string(c.expect), heard.text);
        EXPECT_TRUE(heard.finite) << "a record carried a number that is not finite";
        failedRows += heard.text == c.expect && heard.finite ? 0 : 1;
    }
    EXPECT_EQ(0, failedRows);
}

// Twenty fingers down at once, lifted out of order: indices are the lowest free, each touch
// has one start and one up, and the pinch follows the first two by index.
TEST(EasyTouchWalkTest, TwentyFingersLiftedOutOfOrder)
{
    EasyTouch::Reset();
    std::vector<int> starts(32, 0), ups(32, 0);
    std::vector<float> pinches;
    EasyTouch::On(Event::TouchStart, [&](const gesture::Gesture& g) { ++starts[size_t(g.fingerIndex)]; });
    EasyTouch::On(Event::TouchUp, [&](const gesture::Gesture& g) { ++ups[size_t(g.fingerIndex)]; });
    EasyTouch::On(Event::Pinch, [&](const gesture::Gesture& g) { pinches.push_back(g.deltaPinch); });
    std::vector<FingerSample> frame;
    for (int i = 0; i < 20; ++i)
        frame.push_back(S(100 + i, float(10 * i), 0.0f, Phase::Began));
    EasyTouch::Feed(frame.data(), 20, 0.0);
    EXPECT_EQ(20, EasyTouch::LiveFingers());
    // Lift the even ids, keep the odd; indices 1, 3, ... stay. The first two live are now index 1
    // and 3 (x 10 and 30): a new pair, measured only.
    std::vector<FingerSample> odd;
    for (int i = 1; i < 20; i += 2)
        odd.push_back(S(100 + i, float(10 * i), 0.0f, Phase::Stationary));
    EasyTouch::Feed(odd.data(), int32_t(odd.size()), 0.1);
    EXPECT_EQ(10, EasyTouch::LiveFingers());
    odd[1].x += 7.0f; // index 3 moves away from index 1
    odd[1].phase = Phase::Moved;
    EasyTouch::Feed(odd.data(), int32_t(odd.size()), 0.2);
    EXPECT_EQ(std::vector<float>({7.0f}), pinches);
    // A new finger takes the lowest free index (0) and with index 1 is the new first pair.
    odd.push_back(S(500, 1000.0f, 0.0f, Phase::Began));
    EasyTouch::Feed(odd.data(), int32_t(odd.size()), 0.3);
    EasyTouch::Feed(nullptr, 0, 0.4);
    EXPECT_EQ(0, EasyTouch::LiveFingers());
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(i == 0 ? 2 : 1, starts[size_t(i)]) << "index " << i;
        EXPECT_EQ(starts[size_t(i)], ups[size_t(i)]) << "index " << i;
    }
    EXPECT_EQ(std::vector<float>({7.0f}), pinches);
    EasyTouch::Reset();
}

// Handlers that act on the kit while it dispatches (cancel every finger, forget everything, feed
// a frame of their own, unsubscribe): each finger index's events stay a well-formed touch (a start,
// held events and swipes while it is down, then one up or cancel, a tap only right after an up),
// and every touch has ended once the platform lists no finger.
TEST(EasyTouchWalkTest, HandlersActingDuringDispatchLeaveEveryTouchWellFormed)
{
    struct Case
    {
        const char* name;
        Event on;
        int action; // 0 = CancelAll, 1 = Reset, 2 = Feed an empty frame, 3 = Off every handler
    } cases[] = {
        {"a held finger cancels all", Event::TouchDown, 0},  {"a start cancels all", Event::TouchStart, 0},
        {"an up feeds a frame", Event::TouchUp, 2},          {"a swipe start feeds a frame", Event::SwipeStart, 2},
        {"a tap cancels all", Event::SimpleTap, 0},          {"a held finger resets", Event::TouchDown, 1},
        {"a pinch unsubscribes everyone", Event::Pinch, 3},  {"a swipe end cancels all", Event::SwipeEnd, 0},
    };
    const Phase B = Phase::Began, M = Phase::Moved, E = Phase::Ended;
    const std::vector<Frame> frames = {
        {{S(1, 100, 100, B), S(2, 300, 100, B)}, 0.0},
        {{S(1, 100, 100, M), S(2, 330, 100, M)}, 0.05},
        {{S(1, 90, 100, M), S(2, 360, 100, M)}, 0.1},
        {{S(1, 90, 100, E), S(2, 360, 100, M)}, 0.15},
        {{S(2, 380, 100, E), S(3, 50, 50, B)}, 0.2},
        {{S(3, 50, 50, E)}, 0.25},
        {{}, 0.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EasyTouch::Reset();
        std::vector<int> open(32, 0);
        std::vector<Event> last(32, Event::Count);
        std::vector<int32_t> tokens;
        int acted = 0;
        std::string broken;
        for (int e = 0; e < int(Event::Count); ++e)
            tokens.push_back(EasyTouch::On(Event(e), [&, e](const gesture::Gesture& g) {
                const size_t i = size_t(g.fingerIndex);
                const Event ev = Event(e);
                if (i >= open.size())
                    return;
                const bool starts = ev == Event::TouchStart;
                const bool ends = ev == Event::TouchUp || ev == Event::Cancel;
                if (starts && open[i] != 0)
                    broken += " start while down";
                if (!starts && ev != Event::SimpleTap && open[i] == 0)
                    broken += std::string(" ") + WalkName(ev) + " while up";
                if (ev == Event::SimpleTap && last[i] != Event::TouchUp)
                    broken += " tap not after an up";
                // The frames span 0.3 s of fed time: no touch was held longer, nor less than 0.
                if (!(g.actionTime >= 0.0f && g.actionTime <= 0.3f + 1e-6f))
                    broken += " action time " + std::to_string(g.actionTime);
                open[i] = starts ? 1 : ends ? 0 : open[i];
                last[i] = ev;
                if (ev == c.on && acted++ == 0)
                {
                    switch (c.action)
                    {
                    case 0: EasyTouch::CancelAll(0.0); break;
                    case 1: EasyTouch::Reset(); break;
                    case 2: EasyTouch::Feed(nullptr, 0, 0.0); break;
                    default:
                        for (int32_t t : tokens)
                            EasyTouch::Off(t);
                        break;
                    }
                }
            }));
        for (const Frame& f : frames)
            EasyTouch::Feed(f.samples.data(), int32_t(f.samples.size()), f.time);
        EXPECT_EQ(1, std::min(acted, 1)) << "the acting event was never heard";
        EXPECT_EQ("", broken);
        EXPECT_EQ(0, EasyTouch::LiveFingers());
        if (c.action != 1 && c.action != 3)
        {
            for (size_t i = 0; i < open.size(); ++i)
                EXPECT_EQ(0, open[i]) << "index " << i << " never ended";
        }
        EasyTouch::Reset();
    }
}

// A handler of the last live finger's up feeds a frame of its own while the platform's frame
// still lists a finger that begins after it: that touch's held time is still the fed time that
// passed (held 1 s: an up of 1 s, no tap), whatever time the handler's frame carries.
TEST(EasyTouchWalkTest, AFrameFedFromAnUpKeepsTheHeldTimeOfATouchBegunAfterIt)
{
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        double handlerTime;
    } cases[] = {{"the frame's own time", 1.0}, {"a time not a number", dnan}};
    const Phase B = Phase::Began, St = Phase::Stationary, E = Phase::Ended;
    const std::vector<Frame> frames = {
        {{S(1, 100, 100, B)}, 0.0},
        {{S(1, 100, 100, E), S(2, 300, 300, B)}, 1.0},
        {{S(2, 300, 300, St)}, 1.5},
        {{S(2, 300, 300, E)}, 2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EasyTouch::Reset();
        int ups = 0, taps = 0;
        float lastUp = -1.0f;
        EasyTouch::On(Event::TouchUp, [&](const gesture::Gesture& g) {
            lastUp = g.actionTime;
            if (ups++ == 0)
                EasyTouch::Feed(nullptr, 0, c.handlerTime);
        });
        EasyTouch::On(Event::SimpleTap, [&](const gesture::Gesture&) { ++taps; });
        for (const Frame& f : frames)
            EasyTouch::Feed(f.samples.data(), int32_t(f.samples.size()), f.time);
        EXPECT_EQ(2, ups);
        EXPECT_FLOAT_EQ(1.0f, lastUp);
        EXPECT_EQ(0, taps);
        EasyTouch::Reset();
    }
}
