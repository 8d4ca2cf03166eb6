// Slow motion through the tween kit on the world's clock: the time scale drops at once and comes
// back to 1 over real seconds while game time crawls; out-of-range scales only call back; a
// second run ends the first with its callback; a stop leaves the scale where it was. And the
// string helpers, in UTF-16 units with their range errors.
#include <gtest/gtest.h>
#include <string>
#include "game/world/WorldCalls.h"
#include "game/world/interaction/SlowMotion.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "tests/game/world/WorldTestSupport.h"

namespace slowmotiontests
{
class SlowMotionTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    SlowMotionTest() { slow = Add<VelmoraGame::SlowMotion>(Make("slow motion")); }
    ~SlowMotionTest() override { SetTimeScale(1.0f); }
    static float Scale()
    {
        static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_timeScale");
        return call();
    }
    VelmoraGame::SlowMotion* slow = nullptr;
};

managed::Ref<managed::String> S(const char16_t* text) { return managed::String::NewUTF16(text, int32_t(std::u16string(text).size())); }
} // namespace slowmotiontests

using slowmotiontests::S;
using slowmotiontests::SlowMotionTest;

TEST_F(SlowMotionTest, ScaleDropsToAFifthAndReturnsToOneOverRealTimeWhileGameTimeCrawls)
{
    EXPECT_EQ(slow, VelmoraGame::SlowMotion::Instance());
    int done = 0;
    slow->Play(0.2f, 1.0f, [&] { ++done; });
    EXPECT_FLOAT_EQ(0.2f, Scale());
    Frame(0.1);
    // The game's frame time is scaled while the restore runs on the real one.
    EXPECT_LT(VelmoraGame::WorldCalls::DeltaTime(), 0.1f * 0.35f);
    EXPECT_FLOAT_EQ(0.1f, VelmoraGame::WorldCalls::UnscaledDeltaTime());
    Frames(4, 0.1); // half a real second: linear, 0.2 + 0.8 * 0.5
    EXPECT_NEAR(0.6f, Scale(), 0.02f);
    EXPECT_EQ(0, done);
    Frames(6, 0.1);
    EXPECT_FLOAT_EQ(1.0f, Scale());
    EXPECT_EQ(1, done);
    Frames(3, 0.1);
    EXPECT_EQ(1, done);
}

TEST_F(SlowMotionTest, FreezeAtZeroOutOfRangeScalesAndASecondRunEndingTheFirst)
{
    int first = 0;
    int second = 0;
    int refused = 0;
    slow->Play(10.5f, 1.0f, [&] { ++refused; });
    EXPECT_EQ(1, refused);
    EXPECT_FLOAT_EQ(1.0f, Scale());
    slow->Play(std::nanf(""), 1.0f, [&] { ++refused; });
    EXPECT_EQ(2, refused);

    slow->Play(0.0f, 1.0f, [&] { ++first; });
    EXPECT_FLOAT_EQ(0.0f, Scale());
    Frames(3, 0.1);
    slow->Play(0.5f, 0.5f, [&] { ++second; });
    EXPECT_EQ(1, first); // the first run's callback at the second call
    EXPECT_EQ(0, second);
    Frames(6, 0.1);
    EXPECT_FLOAT_EQ(1.0f, Scale());
    EXPECT_EQ(1, first);
    EXPECT_EQ(1, second);
    // An out-of-range call leaves a running one alone.
    slow->Play(0.0f, 1.0f, [&] { ++first; });
    slow->Play(-1.0f, 1.0f, {});
    EXPECT_FLOAT_EQ(0.0f, Scale());
    EXPECT_EQ(1, first);
}

TEST_F(SlowMotionTest, StopKeepsTheScaleReachedAndCallsBack)
{
    int done = 0;
    slow->Play(0.0f, 1.0f, [&] { ++done; }, int32_t(DG::Tweening::Ease::Linear));
    Frames(5, 0.1);
    const float reached = Scale();
    EXPECT_GT(reached, 0.3f);
    EXPECT_LT(reached, 0.7f);
    slow->Stop();
    EXPECT_EQ(1, done);
    Frames(5, 0.1);
    EXPECT_FLOAT_EQ(reached, Scale());
    slow->Stop();
    EXPECT_EQ(1, done);
}

TEST(StringUtilTest, LengthSubstringAndLastIndexOfInUtf16UnitsWithRangeErrors)
{
    using VelmoraGame::StringUtil;
    worldtestsupport::WorldFixture::StartOnce();
    managed::Ref<managed::String> s = S(u"ab\U0001F600cab");
    EXPECT_EQ(7, StringUtil::Length(s.Get())); // the pair is two units
    managed::Ref<managed::String> sub = StringUtil::Substring(s.Get(), 2, 2);
    EXPECT_EQ(std::u16string(u"\U0001F600"), std::u16string(sub->GetChars(), size_t(sub->GetLength())));
    EXPECT_EQ(0, StringUtil::Substring(s.Get(), 7, 0)->GetLength());
    EXPECT_EQ(5, StringUtil::LastIndexOf(s.Get(), S(u"ab").Get()));
    EXPECT_EQ(-1, StringUtil::LastIndexOf(s.Get(), S(u"zz").Get()));
    const int32_t bad[][2] = {{-1, 1}, {0, 8}, {8, 0}, {3, -1}, {6, 2}};
    for (const auto& b : bad)
        EXPECT_THROW(StringUtil::Substring(s.Get(), b[0], b[1]), managed::ManagedExceptionThrow) << b[0] << " " << b[1];
    EXPECT_THROW(StringUtil::Length(nullptr), managed::ManagedExceptionThrow);
}
