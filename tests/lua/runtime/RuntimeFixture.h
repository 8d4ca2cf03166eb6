#pragma once
// A state opened with vlua_open on an initialised managed runtime.
#include <gtest/gtest.h>
#include <string>
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"

namespace luaruntimetest
{
inline managed::Ref<managed::String> S(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}

inline std::string U8(const managed::String* s)
{
    VelmoraLua::Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string("<null>");
}

class LuaRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        managed::Initialize("LuaRuntimeTests");
        L = luaL_newstate();
        vlua_open(L);
        VelmoraLua::LuaBridgeException::ClearPending();
    }
    void TearDown() override
    {
        lua_close(L);
        VelmoraLua::LuaBridgeException::ClearPending();
    }
    // Runs `body`, expecting a LuaBridgeException; answers its message.
    template <typename F>
    std::string ExpectBridgeError(F body)
    {
        try
        {
            body();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            auto* e = dynamic_cast<VelmoraLua::LuaBridgeException*>(t.exception.Get());
            EXPECT_NE(e, nullptr) << "not a LuaBridgeException";
            return e != nullptr ? U8(e->m_Message.Get()) : std::string();
        }
        ADD_FAILURE() << "no exception raised";
        return std::string();
    }
    void Run(const char* chunk)
    {
        ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    }
    lua_State* L = nullptr;
};
} // namespace luaruntimetest
