#include <gtest/gtest.h>
#include "engine/core/utility/CommandLine.h"

TEST(CommandLine, OptionsMatchCaseInsensitivelyAndValuesFollow)
{
    const char* argv[] = {"client", "-DebugAllocator", "1", "-offset", "-5", "-x", "-"};
    SetupCommandLine(7, argv);
    EXPECT_TRUE(HasCommandLineArgument("debugallocator"));
    EXPECT_FALSE(HasCommandLineArgument("debug"));
    EXPECT_STREQ(GetFirstRawValueForCommandLineArgument("debugallocator"), "1");
    EXPECT_STREQ(GetFirstRawValueForCommandLineArgument("offset"), "-5");
    EXPECT_STREQ(GetFirstRawValueForCommandLineArgument("x"), "-");
    EXPECT_EQ(GetFirstRawValueForCommandLineArgument("missing"), nullptr);
    SetupCommandLine(0, nullptr);
}
