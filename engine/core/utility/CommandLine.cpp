#include "engine/core/utility/CommandLine.h"
#include "engine/core/log/Log.h"
#include <cstring>

namespace
{
int s_Argc = 0;
const char** s_Argv = nullptr;
bool s_IsBatchmode = false;
bool s_IsTestRun = false;
bool s_IsAutomated = false;

char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsOption(const char* arg, const char* name)
{
    if (arg == nullptr || name == nullptr || arg[0] != '-')
        return false;
    const char* a = arg + 1;
    while (*a && *name)
    {
        if (ToLowerAscii(*a) != ToLowerAscii(*name))
            return false;
        ++a;
        ++name;
    }
    return *a == 0 && *name == 0;
}

// A value is a non-empty argument that does not begin with "-", or whose "-" is followed
// by a digit or by nothing (a negative number, or a lone minus sign).
bool IsValue(const char* arg)
{
    if (arg == nullptr || arg[0] == 0)
        return false;
    if (arg[0] != '-')
        return true;
    return arg[1] == 0 || (arg[1] >= '0' && arg[1] <= '9');
}
} // namespace

dynamic_array<core::string> GetCommandLineArguments()
{
    dynamic_array<core::string> out;
    for (int i = 0; i < s_Argc; ++i)
        out.push_back(core::string(s_Argv[i] != nullptr ? s_Argv[i] : ""));
    return out;
}

void SetupCommandLine(int argc, const char** argv)
{
    s_Argc = argv != nullptr && argc > 0 ? argc : 0;
    s_Argv = argv;
    s_IsBatchmode = HasCommandLineArgument("batchmode");
    s_IsTestRun = HasCommandLineArgument("runTests") || HasCommandLineArgument("runEditorTests");
    s_IsAutomated = HasCommandLineArgument("automated");

    // The value is compared exactly: option names ignore case, values do not.
    if (HasCommandLineArgument("stackTraceLogType"))
    {
        const core::string value = GetFirstValueForCommandLineArgument("stackTraceLogType");
        if (value == "None")
            SetStackTraceLogTypeAll(kStackTraceLogNone);
        if (value == "ScriptOnly")
            SetStackTraceLogTypeAll(kStackTraceLogScriptOnly);
        if (value == "Full")
            SetStackTraceLogTypeAll(kStackTraceLogFull);
    }
}

bool HasCommandLineArgument(const char* name)
{
    for (int i = 0; i < s_Argc; ++i)
        if (EqualsOption(s_Argv[i], name))
            return true;
    return false;
}

const char* GetFirstRawValueForCommandLineArgument(const char* name)
{
    for (int i = 0; i < s_Argc; ++i)
    {
        if (EqualsOption(s_Argv[i], name))
            return (i + 1 < s_Argc && IsValue(s_Argv[i + 1])) ? s_Argv[i + 1] : nullptr;
    }
    return nullptr;
}

dynamic_array<core::string> GetValuesForCommandLineArgument(const char* name)
{
    dynamic_array<core::string> values(kMemDynamicArray);
    values.reserve(static_cast<size_t>(s_Argc));
    for (int i = 0; i < s_Argc; ++i)
    {
        if (!EqualsOption(s_Argv[i], name))
            continue;
        for (int j = i + 1; j < s_Argc && IsValue(s_Argv[j]); ++j)
            values.push_back(core::string(s_Argv[j], kMemString));
        break;
    }
    return values;
}

core::string GetFirstValueForCommandLineArgument(const char* name)
{
    const char* value = GetFirstRawValueForCommandLineArgument(name);
    return core::string(value ? value : "", kMemString);
}

bool IsBatchmode()
{
    return s_IsBatchmode;
}

void SetIsBatchmode(bool value)
{
    s_IsBatchmode = value;
}

bool IsTestRun()
{
    return s_IsTestRun;
}

bool IsAutomated()
{
    return s_IsAutomated;
}

bool IsInteractiveRun()
{
    return !s_IsBatchmode && !s_IsTestRun && !s_IsAutomated;
}
