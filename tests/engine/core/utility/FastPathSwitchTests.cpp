#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include "engine/core/utility/FastPathSwitch.h"

namespace fastpathswitch_tests
{
FastPathSwitch g_Tried;

// A test's comparison run as the tests write it: the path off for the run, and an assertion that
// fails inside (a fatal one leaves the function at once).
void RunOffThenFail()
{
    const FastPathSwitch::Scope off(g_Tried, false);
    ASSERT_TRUE(g_Tried.On()) << "the run with the path off failed";
}
} // namespace fastpathswitch_tests

// A scope sets the switch for its run and puts back what it was, however it was and however the
// run ends: a fatal assertion failing inside leaves no later test with the path off.
TEST(FastPathSwitch, AScopePutsBackWhatItFoundHoweverTheRunEnds)
{
    namespace t = fastpathswitch_tests;
    EXPECT_TRUE(t::g_Tried.On()); // on from the start
    EXPECT_FATAL_FAILURE(t::RunOffThenFail(), "the run with the path off failed");
    EXPECT_TRUE(t::g_Tried.On());

    FastPathSwitch other;
    other.Set(false);
    {
        const FastPathSwitch::Scope on(other, true);
        EXPECT_TRUE(other.On());
        {
            const FastPathSwitch::Scope off(other, false);
            EXPECT_FALSE(other.On());
        }
        EXPECT_TRUE(other.On());
    }
    EXPECT_FALSE(other.On()); // off as found, not on by default
}
