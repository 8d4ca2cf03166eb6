// Built on its own with QUARN_ASSERTIONS defined (see CMakeLists.txt), as the framework and
// game libraries are: their call sites reach the assertion entry points.
#include <gtest/gtest.h>
#include "engine/scripting/api/Assert.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace assertcallsitetests
{
int g_Evaluated = 0;
bool Evaluate()
{
    ++g_Evaluated;
    return false;
}

TEST(AssertCallSites, WithTheSymbolCallSitesRunAndLog)
{
#if !defined(QUARN_ASSERTIONS)
    FAIL() << "this file must be built with QUARN_ASSERTIONS";
#else
    eventstest::EnsureStarted();
    apitest::NativeLog().clear();
    int before = g_Evaluated;
    QUARN_ASSERT_CALL(IsTrue, Evaluate());
    EXPECT_EQ(g_Evaluated, before + 1);
    ASSERT_EQ(apitest::NativeLog().size(), 1u);
    EXPECT_EQ(apitest::NativeLog()[0].type, 1);
#endif
}
} // namespace assertcallsitetests
