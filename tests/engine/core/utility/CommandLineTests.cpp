#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/utility/CommandLine.h"

namespace
{
// Installs an argument vector for one test and restores an empty command line afterwards.
class CommandLineTest : public ::testing::Test
{
protected:
    void Setup(std::vector<const char*> args)
    {
        m_Args = std::move(args);
        SetupCommandLine(static_cast<int>(m_Args.size()), m_Args.data());
    }
    void SetUp() override
    {
        for (int i = 0; i < LogType_NumLevels; ++i)
            m_Saved[i] = GetStackTraceLogType(LogType(i));
        SetStackTraceLogTypeAll(kStackTraceLogNone);
    }
    void TearDown() override
    {
        SetupCommandLine(0, nullptr);
        for (int i = 0; i < LogType_NumLevels; ++i)
            SetStackTraceLogType(LogType(i), m_Saved[i]);
    }
    static std::vector<std::string> Values(const char* name)
    {
        std::vector<std::string> out;
        for (const core::string& v : GetValuesForCommandLineArgument(name))
            out.emplace_back(v.c_str());
        return out;
    }
    static void ExpectAllTraces(StackTraceLogType expected)
    {
        for (int i = 0; i < LogType_NumLevels; ++i)
            EXPECT_EQ(GetStackTraceLogType(LogType(i)), expected) << i;
    }

private:
    std::vector<const char*> m_Args;
    StackTraceLogType m_Saved[LogType_NumLevels];
};
} // namespace

TEST_F(CommandLineTest, OptionsMatchCaseInsensitivelyAndValuesFollow)
{
    Setup({"client", "-DebugAllocator", "1", "-offset", "-5", "-x", "-"});
    EXPECT_TRUE(HasCommandLineArgument("debugallocator"));
    EXPECT_FALSE(HasCommandLineArgument("debug"));
    EXPECT_STREQ(GetFirstRawValueForCommandLineArgument("debugallocator"), "1");
    EXPECT_STREQ(GetFirstRawValueForCommandLineArgument("offset"), "-5");
    EXPECT_STREQ(GetFirstRawValueForCommandLineArgument("x"), "-");
    EXPECT_EQ(GetFirstRawValueForCommandLineArgument("missing"), nullptr);
}

TEST_F(CommandLineTest, ValuesRunUpToTheNextOption)
{
    Setup({"-client", "-vrmode", "a", "b", "-x", "c", "-offset", "-5", "-", "", "d", "-VRMODE", "z"});
    EXPECT_EQ(Values("vrmode"), (std::vector<std::string>{"a", "b"})) << "only the first match counts";
    EXPECT_EQ(Values("x"), (std::vector<std::string>{"c"}));
    // A minus sign with a digit or alone is a value; an empty argument ends the list.
    EXPECT_EQ(Values("offset"), (std::vector<std::string>{"-5", "-"}));
    EXPECT_TRUE(Values("missing").empty());
    EXPECT_TRUE(HasCommandLineArgument("client")) << "the program path is an argument too";

    EXPECT_EQ(GetFirstValueForCommandLineArgument("vrmode"), "a");
    EXPECT_EQ(GetFirstValueForCommandLineArgument("offset"), "-5");
    const core::string none = GetFirstValueForCommandLineArgument("missing");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.get_memory_label(), kMemString);
    Setup({"client", "-flag", "-other"});
    EXPECT_TRUE(GetFirstValueForCommandLineArgument("flag").empty());
}

TEST_F(CommandLineTest, ModeFlags)
{
    Setup({"client"});
    EXPECT_FALSE(IsBatchmode());
    EXPECT_FALSE(IsTestRun());
    EXPECT_TRUE(IsInteractiveRun());

    Setup({"client", "-BATCHMODE"});
    EXPECT_TRUE(IsBatchmode());
    EXPECT_FALSE(IsInteractiveRun());
    SetIsBatchmode(false);
    EXPECT_FALSE(IsBatchmode());
    EXPECT_TRUE(IsInteractiveRun());

    Setup({"client", "-runEditorTests"});
    EXPECT_TRUE(IsTestRun());
    EXPECT_FALSE(IsInteractiveRun());
    Setup({"client", "-runtests"});
    EXPECT_TRUE(IsTestRun());
    Setup({"client", "-automated"});
    EXPECT_TRUE(IsAutomated());
    EXPECT_FALSE(IsTestRun());
    EXPECT_FALSE(IsInteractiveRun());
}

TEST_F(CommandLineTest, StackTraceLogTypeValueIsCaseSensitive)
{
    Setup({"client", "-stackTraceLogType", "Full"});
    ExpectAllTraces(kStackTraceLogFull);

    SetStackTraceLogTypeAll(kStackTraceLogNone);
    Setup({"client", "-STACKTRACELOGTYPE", "ScriptOnly"});
    ExpectAllTraces(kStackTraceLogScriptOnly);

    SetStackTraceLogTypeAll(kStackTraceLogFull);
    Setup({"client", "-stackTraceLogType", "None"});
    ExpectAllTraces(kStackTraceLogNone);

    SetStackTraceLogTypeAll(kStackTraceLogScriptOnly);
    Setup({"client", "-stackTraceLogType", "full"});
    ExpectAllTraces(kStackTraceLogScriptOnly);
    Setup({"client", "-stackTraceLogType"});
    ExpectAllTraces(kStackTraceLogScriptOnly);
}
