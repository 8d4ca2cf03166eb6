#include "lua/runtime/ScriptInterrupt.h"

#include "engine/core/log/EndingMark.h"
#include "lua/clib/vlua.h"

// LuaJIT's own header declares its C functions without C linkage for C++.
extern "C" {
#include <luajit-2.1/luajit.h>
}

#include <atomic>
#include <mutex>

namespace VelmoraLua
{
namespace scriptinterrupt_detail
{
std::mutex g_Mutex;
lua_State* g_State = nullptr;
std::atomic<const char*> g_Reason{nullptr};
std::atomic<bool> g_Everywhere{false};

void InterruptHook(lua_State* L, lua_Debug*)
{
    lua_sethook(L, nullptr, 0, 0);
    const char* reason = g_Reason.exchange(nullptr);
    if (reason == nullptr)
        return; // withdrawn
    // The script line running: the innermost Lua function's.
    lua_Debug here;
    for (int level = 0; lua_getstack(L, level, &here) != 0; ++level)
        if (lua_getinfo(L, "Sl", &here) != 0 && here.currentline > 0)
        {
            lua_pushfstring(L, "%s:%d: %s%s", here.short_src, here.currentline, kScriptInterruptedWords, reason);
            lua_error(L);
        }
    lua_pushfstring(L, "%s%s", kScriptInterruptedWords, reason);
    lua_error(L);
}
} // namespace scriptinterrupt_detail

void AttachInterruptibleState(lua_State* L)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    d::g_State = L;
    if (L != nullptr && d::g_Everywhere.load())
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
}

void DetachInterruptibleState(lua_State* L)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    if (d::g_State != L)
        return;
    d::g_State = nullptr;
    d::g_Reason.store(nullptr);
}

bool RequestScriptInterrupt(const char* reason)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    if (d::g_State == nullptr)
        return false;
    d::g_Reason.store(reason != nullptr ? reason : "requested");
    // The hook may be set from another thread: the interpreter reads it at its next instruction
    // (what the stand-alone interpreter does from its signal handler).
    lua_sethook(d::g_State, &d::InterruptHook, LUA_MASKCOUNT, 1);
    return true;
}

void WithdrawScriptInterrupt()
{
    scriptinterrupt_detail::g_Reason.store(nullptr);
}

void SetScriptsInterruptibleEverywhere(bool everywhere)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    d::g_Everywhere.store(everywhere);
    // A state attached before the setting (the game's main state is made before its start
    // reads the command line) turns its compiler off now, its traces flushed: a trace checks no
    // hook. Called from the state's own thread outside any Lua call, where flushing is safe.
    if (everywhere && d::g_State != nullptr)
    {
        luaJIT_setmode(d::g_State, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
        luaJIT_setmode(d::g_State, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    }
}

bool ScriptsInterruptibleEverywhere()
{
    return scriptinterrupt_detail::g_Everywhere.load();
}
} // namespace VelmoraLua
