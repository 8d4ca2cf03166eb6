#include "lua/runtime/LuaLogFunctions.h"
#include <cstdio>
#include "lua/runtime/BuilderCache.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaWrapper.h"
#include "platform/managed/StringBuilder.h"

namespace VelmoraLua
{
const char LuaLogFunctions::kSeparator[] = " ";
const char LuaLogFunctions::kNilText[] = "nil";
const char LuaLogFunctions::kTrueText[] = "true";
const char LuaLogFunctions::kFalseText[] = "false";
const char LuaLogFunctions::kTooDeepText[] = "{...}";
const char LuaLogFunctions::kTableOpen[] = "{";
const char LuaLogFunctions::kTableClose[] = "}";
const char LuaLogFunctions::kFirstPairFormat[] = "{0} = {1}";
const char LuaLogFunctions::kLaterPairFormat[] = ", {0} = {1}";
const char LuaLogFunctions::kOtherValueFormat[] = "{0}: {1}";
const char LuaLogFunctions::kLogName[] = "log";
const char LuaLogFunctions::kLogWarningName[] = "logWarning";
const char LuaLogFunctions::kLogErrorName[] = "logError";
const char LuaLogFunctions::kTextTableName[] = "debug";
const char LuaLogFunctions::kTextFunctionName[] = "traceback";

namespace lualogfunctions_detail
{
managed::Ref<managed::String> Text(const char* s)
{
    return managed::String::NewUTF8(s);
}

template <lua_CFunction Body> void SetGlobalFunction(lua_State* L, const char* name)
{
    // Made once per function: the entry is a fixed instantiation.
    static const lua_CFunction entry = &LuaMethodEntry<Body>;
    vlua_push_guarded(L, entry);
    LuaNative::SetGlobal(L, Text(name).Get());
}
} // namespace lualogfunctions_detail

void LuaLogFunctions::Register(LuaState* state)
{
    namespace d = lualogfunctions_detail;
    if (state == nullptr)
        managed::ThrowNullReference();
    lua_State* L = state->GetNative();
    d::SetGlobalFunction<&LogFunction>(L, kLogName);
    d::SetGlobalFunction<&LogWarningFunction>(L, kLogWarningName);
    d::SetGlobalFunction<&LogErrorFunction>(L, kLogErrorName);
}

int LuaLogFunctions::LogFunction(lua_State* L)
{
    Debugger::Log(FormatArguments(L).Get());
    return 0;
}

int LuaLogFunctions::LogWarningFunction(lua_State* L)
{
    Debugger::LogWarning(FormatArguments(L).Get());
    return 0;
}

int LuaLogFunctions::LogErrorFunction(lua_State* L)
{
    Debugger::LogError(FormatArguments(L).Get());
    return 0;
}

managed::Ref<managed::String> LuaLogFunctions::FormatArguments(lua_State* L)
{
    namespace d = lualogfunctions_detail;
    int32_t n = lua_gettop(L);
    managed::Ref<managed::StringBuilder> builder = BuilderCache::Acquire(256);
    managed::Ref<managed::String> separator = d::Text(kSeparator);
    for (int32_t i = 1; i <= n; ++i)
    {
        if (i > 1)
            builder->Append(separator.Get());
        builder->Append(FormatValue(L, i, 0).Get());
    }
    return BuilderCache::GetStringAndRelease(builder.Get());
}

managed::Ref<managed::String> LuaLogFunctions::FormatValue(lua_State* L, int32_t position, int32_t depth)
{
    namespace d = lualogfunctions_detail;
    if (lua_isstring(L, position))
        return LuaNative::ToString(L, position);
    if (lua_isnil(L, position))
        return d::Text(kNilText);
    if (LuaNative::IsBoolean(L, position))
        return d::Text(lua_toboolean(L, position) ? kTrueText : kFalseText);
    if (lua_istable(L, position))
    {
        if (depth > kMaxDepth)
            return d::Text(kTooDeepText);
        // Room for the table copy, a key, its copy and the value at every level.
        if (!lua_checkstack(L, 4))
            return d::Text(kTooDeepText);
        managed::Ref<managed::StringBuilder> builder = BuilderCache::Acquire(256);
        builder->Append(d::Text(kTableOpen).Get());
        managed::Ref<managed::String> first = d::Text(kFirstPairFormat);
        managed::Ref<managed::String> later = d::Text(kLaterPairFormat);
        lua_pushvalue(L, position);
        lua_pushnil(L);
        bool isFirst = true;
        while (lua_next(L, -2) != 0)
        {
            // The key is formatted from a copy: a number key turned to text in place would
            // break the traversal.
            lua_pushvalue(L, -2);
            managed::Ref<managed::String> keyText = FormatValue(L, -1, depth + 1);
            managed::Ref<managed::String> valueText = FormatValue(L, -2, depth + 1);
            builder->AppendFormat2(isFirst ? first.Get() : later.Get(), keyText.Get(), valueText.Get());
            isFirst = false;
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
        builder->Append(d::Text(kTableClose).Get());
        return BuilderCache::GetStringAndRelease(builder.Get());
    }
    const void* p = lua_topointer(L, position);
    if (p == nullptr)
        return d::Text(kNilText);
    char pointer[32];
    std::snprintf(pointer, sizeof(pointer), "%p", p);
    managed::Ref<managed::StringBuilder> builder = BuilderCache::Acquire(64);
    builder->AppendFormat2(d::Text(kOtherValueFormat).Get(), d::Text(luaL_typename(L, position)).Get(),
                           d::Text(pointer).Get());
    return BuilderCache::GetStringAndRelease(builder.Get());
}

managed::Ref<managed::String> LuaLogFunctions::FetchScriptText(lua_State* L)
{
    namespace d = lualogfunctions_detail;
    LuaNative::GetGlobal(L, d::Text(kTextTableName).Get());
    LuaNative::GetField(L, -1, d::Text(kTextFunctionName).Get());
    // A failed call leaves its error message: that is not the script's text.
    if (vlua_pcall_bounded(L, 0, 1, 0) != 0)
        return nullptr;
    return LuaNative::ToString(L, -1);
}
} // namespace VelmoraLua
