// os.exit in a state of the client asks the client's own end (its quit) and stops the script
// there, as a raised error does: the C library's exit() ran the process's exit handlers under the
// running frame, the render and audio threads still going (the sound library asserted on its
// locks and aborted), and os.exit(code, true) closed the state that was running the call. The
// end asked for is the client's, so its status is the end's (0), whatever code was named.
#include "lua/clib/vlua.h"
#include "tests/lua/runtime/LuaStateFixture.h"

#include "platform/managed/Runtime.h"

namespace luastatetest
{
namespace scriptexit_detail
{
int g_Quits = 0;
void CountQuit()
{
    ++g_Quits;
}
} // namespace scriptexit_detail

TEST_F(LuaStateTest, OsExitAsksTheClientsQuitAndStopsTheScript)
{
    namespace d = scriptexit_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.Application::Quit", &d::CountQuit);
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    struct Case
    {
        const char* what;
        const char* chunk; // sets `after` when the script went on past the exit
    };
    const Case cases[] = {
        {"a status", "os.exit(5) after = true"},
        {"no status", "os.exit() after = true"},
        {"a status, closing the state", "os.exit(5, true) after = true"},
        {"true, closing the state", "os.exit(true, true) after = true"},
        {"inside a coroutine", "coroutine.wrap(function() os.exit(3) after = true end)()"},
        {"inside a finalizer", "do local p = newproxy(true) getmetatable(p).__gc = function() os.exit(3) after = true end end "
                                "collectgarbage() collectgarbage()"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        d::g_Quits = 0;
        Run(L, "after = nil");
        // Entered as the engine's call is: a finalizer the collection met runs at its return.
        const int status = luaL_loadstring(L, c.chunk) != 0 ? 1 : vlua_pcall_bounded(L, 0, LUA_MULTRET, 0);
        const std::string error = status != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        EXPECT_EQ(d::g_Quits, 1);
        lua_getglobal(L, "after");
        EXPECT_TRUE(lua_isnil(L, -1)) << "the script went on past os.exit";
        lua_pop(L, 1);
        // A finalizer's error goes no further; elsewhere the script ends on the error.
        if (std::string(c.what) != "inside a finalizer")
        {
            EXPECT_NE(error.find("os.exit"), std::string::npos) << error;
        }
        // The state is whole and goes on.
        Run(L, "assert(select(2, string.gsub('abc', '%w', '%0')) == 3)");
    }
    // Arguments are checked as before.
    EXPECT_NE(luaL_dostring(L, "os.exit('x')"), 0);
    lua_settop(L, 0);
}
} // namespace luastatetest
