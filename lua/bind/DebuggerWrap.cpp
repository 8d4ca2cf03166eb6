#include "lua/bind/DebuggerWrap.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaTypeTraits.h"

namespace VelmoraLua
{
namespace debuggerwrap_detail
{
// One logging level's six forms.
struct LogForms
{
    void (*text)(const managed::String*);
    void (*value)(managed::Object*);
    void (*format1)(const managed::String*, managed::Object*);
    void (*format2)(const managed::String*, managed::Object*, managed::Object*);
    void (*format3)(const managed::String*, managed::Object*, managed::Object*, managed::Object*);
    void (*list)(const managed::String*, managed::Array*);
    const char* invalidArguments;
};

using Text = managed::Ref<managed::String>;
using Any = managed::Object*;

int Dispatch(lua_State* L, const LogForms& forms)
{
    int32_t n = lua_gettop(L);
    switch (n)
    {
    case 1:
        if (TypesMatch<Text>(L, 1))
        {
            forms.text(LuaStack::ReadString(L, 1).Get());
            return 0;
        }
        if (TypesMatch<Any>(L, 1))
        {
            forms.value(LuaStack::ReadAnyValue(L, 1).Get());
            return 0;
        }
        break;
    case 2:
        if (TypesMatch<Text, Any>(L, 1))
        {
            forms.format1(LuaStack::ReadString(L, 1).Get(), LuaStack::ReadAnyValue(L, 2).Get());
            return 0;
        }
        break;
    case 3:
        if (TypesMatch<Text, Any, Any>(L, 1))
        {
            forms.format2(LuaStack::ReadString(L, 1).Get(), LuaStack::ReadAnyValue(L, 2).Get(),
                          LuaStack::ReadAnyValue(L, 3).Get());
            return 0;
        }
        break;
    case 4:
        if (TypesMatch<Text, Any, Any, Any>(L, 1))
        {
            forms.format3(LuaStack::ReadString(L, 1).Get(), LuaStack::ReadAnyValue(L, 2).Get(),
                          LuaStack::ReadAnyValue(L, 3).Get(), LuaStack::ReadAnyValue(L, 4).Get());
            return 0;
        }
        break;
    default:
        break;
    }
    // The argument-list form takes any count with a text first.
    if (TypesMatch<Text>(L, 1) && ParamsMatch<Any>(L, 2, n - 1))
    {
        Text format = LuaStack::ReadString(L, 1);
        managed::Ref<managed::Array> args = LuaStack::ReadParamsArray(L, 2, n - 1);
        forms.list(format.Get(), args.Get());
        return 0;
    }
    LuaNative::RaiseWithTraceback(L, managed::String::NewUTF8(forms.invalidArguments).Get());
}

const LogForms kLog = {&Debugger::Log, &Debugger::Log, &Debugger::Log, &Debugger::Log, &Debugger::Log,
                       &Debugger::Log, "invalid arguments to method: Debugger.Log"};
const LogForms kWarning = {&Debugger::LogWarning, &Debugger::LogWarning, &Debugger::LogWarning,
                           &Debugger::LogWarning, &Debugger::LogWarning, &Debugger::LogWarning,
                           "invalid arguments to method: Debugger.LogWarning"};
const LogForms kError = {&Debugger::LogError, &Debugger::LogError, &Debugger::LogError, &Debugger::LogError,
                         &Debugger::LogError, &Debugger::LogError, "invalid arguments to method: Debugger.LogError"};
} // namespace debuggerwrap_detail

int LuaDebuggerWrap::Log(lua_State* L)
{
    return debuggerwrap_detail::Dispatch(L, debuggerwrap_detail::kLog);
}

int LuaDebuggerWrap::LogWarning(lua_State* L)
{
    return debuggerwrap_detail::Dispatch(L, debuggerwrap_detail::kWarning);
}

int LuaDebuggerWrap::LogError(lua_State* L)
{
    return debuggerwrap_detail::Dispatch(L, debuggerwrap_detail::kError);
}

int LuaDebuggerWrap::LogException(lua_State* L)
{
    int32_t n = lua_gettop(L);
    if (n == 2)
    {
        managed::Ref<managed::String> text = LuaStack::CheckString(L, 1);
        managed::Exception* exception = CheckTypedObject<managed::Exception>(L, 2);
        Debugger::LogException(text.Get(), exception);
        return 0;
    }
    if (n == 1)
    {
        Debugger::LogException(CheckTypedObject<managed::Exception>(L, 1));
        return 0;
    }
    LuaNative::RaiseWithTraceback(L, managed::String::NewUTF8("invalid arguments to method: Debugger.LogException").Get());
}
} // namespace VelmoraLua
