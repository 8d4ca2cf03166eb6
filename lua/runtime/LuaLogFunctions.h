#pragma once
// The three global logging functions of scripts (log, logWarning, logError): all arguments as
// one line (tables expanded to depth 3, read raw) to the bridge logger, and FetchScriptText.
#include <cstdint>
#include "lua/runtime/LuaNative.h"

namespace VelmoraLua
{
class LuaState;

struct LuaLogFunctions
{
    static const int32_t kMaxDepth = 3;
    static const char kSeparator[];
    static const char kNilText[];
    static const char kTrueText[];
    static const char kFalseText[];
    static const char kTooDeepText[];
    static const char kTableOpen[];
    static const char kTableClose[];
    static const char kFirstPairFormat[];
    static const char kLaterPairFormat[];
    static const char kOtherValueFormat[];
    static const char kLogName[];
    static const char kLogWarningName[];
    static const char kLogErrorName[];
    static const char kTextTableName[];
    static const char kTextFunctionName[];

    // Installs the three functions as globals (guarded closures).
    static void Register(LuaState* state);

    static int LogFunction(lua_State* L);
    static int LogWarningFunction(lua_State* L);
    static int LogErrorFunction(lua_State* L);

    // Every argument of the running call, separated; the empty text for none.
    static managed::Ref<managed::String> FormatArguments(lua_State* L);
    static managed::Ref<managed::String> FormatValue(lua_State* L, int32_t position, int32_t depth);
    // Calls debug.traceback() protected and answers its first result as text; null when the
    // call failed or the result is not text. The global and the result stay on the stack.
    static managed::Ref<managed::String> FetchScriptText(lua_State* L);
};
} // namespace VelmoraLua
