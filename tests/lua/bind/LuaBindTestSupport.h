#pragma once
// What the Lua wrapper test programs share: binding the lists into a state, and running a chunk
// and reading its one result as text.
#include <gtest/gtest.h>
#include <string>
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/LuaNative.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luabindtest
{
// Binds the engine and framework lists and their delegate adapters into `state`, then runs
// `more` (a program's own binder) when given; a managed exception fails the test (callers wrap
// it in ASSERT_NO_FATAL_FAILURE to stop there).
inline void BindLists(VelmoraLua::LuaState* state, void (*more)(VelmoraLua::LuaState*) = nullptr)
{
    try
    {
        LuaBinder::Bind(state);
        VelmoraLua::DelegateFactory::Init();
        if (more != nullptr)
            more(state);
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        FAIL() << "binding raised: " << luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
    }
}

// A state on the shipped scripts, started and bound as BindLists binds; null (the test failed)
// when its start raises.
inline managed::Ref<VelmoraLua::LuaState> StartBoundState()
{
    managed::Ref<VelmoraLua::LuaState> state = managed::New<VelmoraLua::LuaState>();
    state->AddScriptPath(luastatetest::S(luastatetest::ScriptsFolder().c_str()).Get());
    try
    {
        state->StartScripts();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        ADD_FAILURE() << "start-up raised: " << luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
        return nullptr;
    }
    BindLists(state.Get());
    return state;
}

// Runs a chunk and answers its one result through Lua's tostring ("error: <message>" when it
// fails to load or raises); the stack is left as it was.
inline std::string Eval(lua_State* L, const char* chunk)
{
    int top = lua_gettop(L);
    std::string result;
    if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        result = std::string("error: ") + (lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?");
    else
    {
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        result = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return result;
}
} // namespace luabindtest
