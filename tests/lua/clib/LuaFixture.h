#pragma once
// A LuaJIT state with the bridge's C library opened, plus helpers to run chunks.
#include <gtest/gtest.h>

#include <string>

#include "lua/clib/vlua.h"

class LuaFixture : public ::testing::Test
{
protected:
    lua_State* L = nullptr;

    void SetUp() override
    {
        L = luaL_newstate();
        vlua_open(L);
        vlua_flags_change(1, 1);
    }

    void TearDown() override
    {
        vlua_flags_change(1, 1);
        lua_close(L);
    }

    // Runs a chunk; returns "" on success, else the error message. Results are dropped.
    std::string Run(const std::string& code)
    {
        int top = lua_gettop(L);
        std::string err;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0))
        {
            const char* m = lua_tostring(L, -1);
            err = m ? m : "(non-string error)";
            if (err.empty())
                err = "(empty error)";
        }
        lua_settop(L, top);
        // Back at the engine, as its call's return does: the finalizers the collector met run.
        vlua_run_queued_finalizers(L);
        return err;
    }

    // Runs `return <expr>` and gives the result converted by tostring().
    std::string Eval(const std::string& expr)
    {
        int top = lua_gettop(L);
        std::string code = "return tostring(" + expr + ")";
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 1, 0))
            out = std::string("ERROR: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        else
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_settop(L, top);
        vlua_run_queued_finalizers(L);
        return out;
    }

    // Asserts that a chunk succeeds.
    void Ok(const std::string& code)
    {
        std::string err = Run(code);
        EXPECT_EQ(err, "") << "in chunk: " << code;
    }

    // Asserts that a chunk fails with a message containing `part`.
    void Fails(const std::string& code, const std::string& part)
    {
        std::string err = Run(code);
        EXPECT_NE(err, "") << "chunk unexpectedly succeeded: " << code;
        EXPECT_NE(err.find(part), std::string::npos) << "message: " << err << "\nexpected part: " << part;
    }
};
