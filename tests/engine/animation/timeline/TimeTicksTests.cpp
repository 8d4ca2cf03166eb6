// Exact ticks and the hash combiner.
#include <cmath>
#include <limits>
#include "engine/animation/timeline/TimeTicks.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace TimeTicksTests
{
using QuarnEngine::Timeline::HashMix;
using QuarnEngine::Timeline::TimeTicks;

struct Ticks : ::testing::Test
{
    Ticks() { timelinetest::EnsureStarted(); }
};

TEST_F(Ticks, SecondsConvertByRoundingHalfUpThenTruncating)
{
    struct Case
    {
        double seconds;
        int64_t ticks;
    };
    const Case cases[] = {
        {0.0, 0},
        {1.0, 1000000000000},
        {10.0, 10000000000000},
        {1e-12, 1},
        {0.4e-12, 0},          // 0.4 + 0.5 truncates to 0
        {0.6e-12, 1},          // 0.6 + 0.5 truncates to 1
        {-1e-12, 0},           // -1 + 0.5 = -0.5 truncates toward zero
        {-2e-12, -1},
        {2.5, 2500000000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeTicks::FromSeconds(c.seconds).m_Ticks, c.ticks) << c.seconds;
    EXPECT_EQ(TimeTicks::FromSecondsFloat(1.0f).m_Ticks, int64_t(1.0f / 1e-12f + 0.5f));
    EXPECT_EQ(TimeTicks::FromWholeSeconds(3).m_Ticks, 3000000000000);
    EXPECT_DOUBLE_EQ(TimeTicks(2500000000000).ToSeconds(), 2.5);
}

TEST_F(Ticks, ValuesOutsideTheRangeRaiseNamingTheArgument)
{
    for (double bad : {1e8, -1e8, std::numeric_limits<double>::infinity(), std::nan("")})
    {
        try
        {
            TimeTicks::FromSeconds(bad, "duration");
            ADD_FAILURE() << bad;
        }
        catch (const managed::ManagedExceptionThrow& e)
        {
            EXPECT_STREQ(e.exception->GetClass()->name, "ArgumentOutOfRangeException") << bad;
            EXPECT_EQ(managed::Utf8Of(managed::ViewOf(e.exception->m_Message.Get())), "duration");
        }
    }
    EXPECT_THROW(TimeTicks::FromSecondsFloat(1e8f), managed::ManagedExceptionThrow);
    // 9.2e6 s is still inside the range.
    EXPECT_NO_THROW(TimeTicks::FromSeconds(9.2e6));
}

TEST_F(Ticks, ComparisonHashAndNeighbours)
{
    const TimeTicks a(5), b(7);
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b && a == TimeTicks(5));
    EXPECT_EQ(a.CompareTo(b), -1);
    EXPECT_EQ(b.CompareTo(a), 1);
    EXPECT_EQ(a.CompareTo(TimeTicks(5)), 0);
    EXPECT_EQ(QuarnEngine::Timeline::CompareTimeTicksToObject(a, nullptr, true), 1);
    EXPECT_EQ(QuarnEngine::Timeline::CompareTimeTicksToObject(a, &b, false), 1);
    EXPECT_EQ(QuarnEngine::Timeline::CompareTimeTicksToObject(a, &b, true), -1);
    EXPECT_EQ(TimeTicks(0x0000000300000005).GetHashCode(), 3 ^ 5);
    EXPECT_EQ(TimeTicks(-1).GetHashCode(), 0);
    EXPECT_EQ(a.OneTickBefore().m_Ticks, 4);
    EXPECT_EQ(TimeTicks::Max(a, b), b);
    EXPECT_EQ((b - a).m_Ticks, 2);
    EXPECT_EQ(TimeTicks::MaxValue().m_Ticks, std::numeric_limits<int64_t>::max());
    char text[24];
    TimeTicks(-1234567890123).Format(text);
    EXPECT_STREQ(text, "-1234567890123");
}

TEST_F(Ticks, HashMixFoldsLeftToRightWithTheGoldenRatioStep)
{
    // Combine(0, 0) = 0 ^ 0x9E3779B9.
    EXPECT_EQ(HashMix::Combine(0, 0), int32_t(0x9E3779B9u));
    // h = -8: h << 6 = 0xFFFFFE00, h >> 2 (arithmetic) = -2 = 0xFFFFFFFE.
    const uint32_t expected = uint32_t(-8) ^ (uint32_t(3) + 0x9E3779B9u + 0xFFFFFE00u + 0xFFFFFFFEu);
    EXPECT_EQ(HashMix::Combine(-8, 3), int32_t(expected));
    EXPECT_EQ(HashMix::Hash(1, 2, 3), HashMix::Combine(HashMix::Combine(1, 2), 3));
    EXPECT_EQ(HashMix::Hash(1, 2, 3, 4, 5, 6), HashMix::Combine(HashMix::Hash(1, 2, 3, 4, 5), 6));
    const int32_t values[] = {1, 2, 3};
    EXPECT_EQ(HashMix::HashArray(values, 3), HashMix::Hash(1, 2, 3));
    EXPECT_EQ(HashMix::HashArray(values, 1), 1);
    EXPECT_EQ(HashMix::HashArray(nullptr, 0), 0);
    EXPECT_EQ(QuarnEngine::Timeline::HashOfDouble(1.0), int32_t(0x3FF00000));
}
} // namespace TimeTicksTests
