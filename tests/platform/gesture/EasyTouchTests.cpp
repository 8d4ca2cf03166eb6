// The gesture kit: touch start, held and up, the swipe past 10 pixels, the tap within 0.3 s,
// cancels, fingers that vanish, finger indices, and handlers removed while dispatching.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/gesture/EasyTouch.h"

namespace easytouchtests
{
using gesture::EasyTouch;
using gesture::Event;
using gesture::FingerSample;
using gesture::Phase;

const char* Name(Event e)
{
    static const char* names[] = {"start", "down", "up", "swipestart", "swipe", "swipeend", "cancel", "tap"};
    return names[int(e)];
}

class EasyTouchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EasyTouch::Reset();
        // The pinch has a test of its own.
        for (int e = 0; e < int(Event::Pinch); ++e)
            EasyTouch::On(Event(e), [this, e](const gesture::Gesture& g) {
                heard.push_back(std::string(Name(Event(e))) + ":" + std::to_string(g.fingerIndex) + "@" +
                                std::to_string(int(g.x)) + "," + std::to_string(int(g.y)));
            });
    }
    void TearDown() override { EasyTouch::Reset(); }
    void Frame(std::vector<FingerSample> samples, double time)
    {
        EasyTouch::Feed(samples.data(), int32_t(samples.size()), time);
    }
    std::string Text()
    {
        std::string s;
        for (const std::string& h : heard)
            s += (s.empty() ? "" : " ") + h;
        heard.clear();
        return s;
    }
    std::vector<std::string> heard;
};

FingerSample F(int id, float x, float y, Phase p)
{
    FingerSample s;
    s.fingerId = id;
    s.x = x;
    s.y = y;
    s.phase = p;
    return s;
}
} // namespace easytouchtests

using namespace easytouchtests;

TEST_F(EasyTouchTest, ATapAndASwipe)
{
    // A tap: no more than 10 pixels, up within 0.3 s.
    Frame({F(7, 100, 100, Phase::Began)}, 0.0);
    Frame({F(7, 104, 103, Phase::Moved)}, 0.1);
    Frame({F(7, 104, 103, Phase::Ended)}, 0.2);
    EXPECT_EQ("start:0@100,100 down:0@104,103 up:0@104,103 tap:0@104,103", Text());
    // Held too long: no tap.
    Frame({F(7, 10, 10, Phase::Began)}, 1.0);
    Frame({F(7, 10, 10, Phase::Ended)}, 1.5);
    EXPECT_EQ("start:0@10,10 up:0@10,10", Text());
    // A swipe: starts past 10 pixels, then each frame it moves, and ends before the up.
    Frame({F(3, 50, 50, Phase::Began)}, 2.0);
    Frame({F(3, 58, 50, Phase::Moved)}, 2.05);
    Frame({F(3, 61, 50, Phase::Moved)}, 2.1);
    Frame({F(3, 61, 50, Phase::Stationary)}, 2.15);
    Frame({F(3, 70, 52, Phase::Moved)}, 2.2);
    Frame({F(3, 70, 52, Phase::Ended)}, 2.25);
    EXPECT_EQ("start:0@50,50 down:0@58,50 down:0@61,50 swipestart:0@61,50 down:0@61,50 down:0@70,52 "
              "swipe:0@70,52 swipeend:0@70,52 up:0@70,52",
              Text());
}

TEST_F(EasyTouchTest, FingersCancelsAndVanishing)
{
    // Two fingers: indices by order of beginning, the lowest free one reused.
    Frame({F(1, 10, 10, Phase::Began), F(2, 20, 20, Phase::Began)}, 0.0);
    EXPECT_EQ("start:0@10,10 start:1@20,20", Text());
    // Finger 1 vanishes from the list: it has ended.
    Frame({F(2, 20, 20, Phase::Stationary)}, 0.5);
    EXPECT_EQ("down:1@20,20 up:0@10,10", Text());
    Frame({F(2, 20, 20, Phase::Stationary), F(5, 30, 30, Phase::Began)}, 0.6);
    EXPECT_EQ("down:1@20,20 start:0@30,30", Text());
    // A cancel: no up, no tap.
    Frame({F(2, 20, 20, Phase::Canceled), F(5, 30, 30, Phase::Stationary)}, 0.7);
    EXPECT_EQ("cancel:1@20,20 down:0@30,30", Text());
    EasyTouch::CancelAll(0.8);
    EXPECT_EQ("cancel:0@30,30", Text());
    EXPECT_EQ(0, EasyTouch::LiveFingers());
    // An end of a finger never seen begin is ignored.
    Frame({F(9, 1, 1, Phase::Ended)}, 0.9);
    EXPECT_EQ("", Text());
}

TEST_F(EasyTouchTest, AHandlerRemovedWhileDispatchingIsNotCalledAgain)
{
    EasyTouch::Reset();
    int calls = 0;
    int32_t token = 0;
    token = EasyTouch::On(Event::TouchStart, [&](const gesture::Gesture&) {
        ++calls;
        EasyTouch::Off(token);
    });
    int later = 0;
    EasyTouch::On(Event::TouchStart, [&](const gesture::Gesture&) { ++later; });
    Frame({F(1, 0, 0, Phase::Began)}, 0.0);
    Frame({F(1, 0, 0, Phase::Ended), F(2, 0, 0, Phase::Began)}, 0.1);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(2, later);
}

TEST(EasyTouchPinchTest, TwoFingersReportTheirDistanceChangeEachFrame)
{
    EasyTouch::Reset();
    std::vector<float> deltas;
    std::vector<float> moves;
    EasyTouch::On(Event::Pinch, [&](const gesture::Gesture& g) { deltas.push_back(g.deltaPinch); });
    EasyTouch::On(Event::Swipe, [&](const gesture::Gesture& g) { moves.push_back(g.deltaX); });
    auto frame = [](std::vector<FingerSample> samples, double time) {
        EasyTouch::Feed(samples.data(), int32_t(samples.size()), time);
    };
    // One finger: no pinch.
    frame({F(1, 100, 100, Phase::Began)}, 0.0);
    frame({F(1, 130, 100, Phase::Moved)}, 0.1);
    frame({F(1, 150, 100, Phase::Moved)}, 0.2);
    EXPECT_TRUE(deltas.empty());
    EXPECT_EQ(moves, std::vector<float>({20.0f}));
    // The second finger's first frame only measures; apart by 50 then together by 20.
    frame({F(1, 150, 100, Phase::Stationary), F(2, 250, 100, Phase::Began)}, 0.3);
    EXPECT_TRUE(deltas.empty());
    frame({F(1, 125, 100, Phase::Moved), F(2, 275, 100, Phase::Moved)}, 0.4);
    frame({F(1, 125, 100, Phase::Stationary), F(2, 275, 100, Phase::Stationary)}, 0.5);
    frame({F(1, 135, 100, Phase::Moved), F(2, 265, 100, Phase::Moved)}, 0.6);
    EXPECT_EQ(deltas, std::vector<float>({50.0f, -20.0f}));
    // A different pair starts measuring again.
    frame({F(1, 135, 100, Phase::Ended), F(2, 265, 100, Phase::Stationary)}, 0.7);
    frame({F(2, 265, 100, Phase::Stationary), F(3, 0, 100, Phase::Began)}, 0.8);
    frame({F(2, 265, 100, Phase::Stationary), F(3, 5, 100, Phase::Moved)}, 0.9);
    EXPECT_EQ(deltas, std::vector<float>({50.0f, -20.0f, -5.0f}));
    EasyTouch::Reset();
}
