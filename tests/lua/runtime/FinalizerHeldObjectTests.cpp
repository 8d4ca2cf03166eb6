// A script finalizer and the engine objects it holds: the collector queues the finalizer to run
// after the collection, so an engine object only it holds must still be one then (the engine's
// release of it waits for the finalizers queued before it).
#include "tests/lua/runtime/LuaStateFixture.h"
#include "lua/runtime/LuaStack.h"

namespace luastatetest
{
using VelmoraLua::LuaStack;
using VelmoraLua::LuaState;

namespace
{
// held(u): whether the userdata still names its object in the state's map.
int HeldObject(lua_State* L)
{
    const int32_t id = vlua_object_id(L, 1);
    LuaState* s = LuaState::FromNative(L);
    lua_pushboolean(L, lua_type(L, 1) == LUA_TUSERDATA && id != -1 && s != nullptr && s->GetObjectMap()->GetObject(id) != nullptr);
    return 1;
}
} // namespace

class FinalizerHeldObjectTest : public LuaStateTest
{
};

// Each row drops a proxy whose finalizer holds an engine object (and nothing else does), in the
// way a game's wrapper does, then collects; the finalizer records whether the object was one.
TEST_F(FinalizerHeldObjectTest, AnEngineObjectOnlyAFinalizerHoldsIsStillOneWhenItRuns)
{
    struct Row
    {
        const char* name;
        const char* code;
    };
    // make() leaves the holder and the object to the collector; its locals are the finalizer's.
    const Row rows[] = {
        {"holder made after the object, collectgarbage()",
         "local function make() local o = take(); local h = newproxy(true) "
         "getmetatable(h).__gc = function() seen = held(o) end end make(); collectgarbage()"},
        {"holder made before the object",
         "local function make() local o; local h = newproxy(true) "
         "getmetatable(h).__gc = function() seen = held(o) end o = take() end make(); collectgarbage()"},
        {"collected by steps",
         "local function make() local o = take(); local h = newproxy(true) "
         "getmetatable(h).__gc = function() seen = held(o) end end make(); repeat until collectgarbage('step')"},
        {"the object in a table the finalizer reads",
         "local function make() local t = {take()}; local h = newproxy(true) "
         "getmetatable(h).__gc = function() seen = held(t[1]) end end make(); collectgarbage()"},
        {"the object the proxy's own metatable holds",
         "local function make() local h = newproxy(true); local mt = getmetatable(h); mt.o = take() "
         "mt.__gc = function(p) seen = held(getmetatable(p).o) end end make(); collectgarbage()"},
        {"in a coroutine",
         "coroutine.wrap(function() local function make() local o = take(); local h = newproxy(true) "
         "getmetatable(h).__gc = function() seen = held(o) end end make(); collectgarbage() end)()"},
        {"by allocation",
         "local function make() local o = take(); local h = newproxy(true) "
         "getmetatable(h).__gc = function() seen = held(o) end end make(); "
         "for i = 1, 64 do local s = string.rep('x', 1048576) .. i end"},
    };
    for (const Row& row : rows)
    {
        LuaState* s = NewState();
        lua_State* L = s->GetNative();
        lua_register(L, "held", &HeldObject);
        managed::Ref<managed::Object> o = managed::New<managed::Object>();
        LuaStack::PushUserData(L, o.Get(), s->GetTypeReference(managed::Corlib().object));
        lua_pushcclosure(L, [](lua_State* l) {
            lua_pushvalue(l, lua_upvalueindex(1));
            // Given once: the script's local is its only hold after.
            lua_pushnil(l);
            lua_replace(l, lua_upvalueindex(1));
            return 1;
        }, 1);
        lua_setglobal(L, "take");
        ASSERT_EQ(luaL_loadstring(L, row.code), 0) << row.name;
        ASSERT_EQ(vlua_pcall_bounded(L, 0, 0, 0), 0) << row.name << ": " << lua_tostring(L, -1);
        // The frame's step after (a coroutine's queue waits for it).
        vlua_run_queued_finalizers(L);
        lua_getglobal(L, "seen");
        EXPECT_TRUE(lua_isboolean(L, -1) && lua_toboolean(L, -1)) << row.name << ": seen = " << luaL_typename(L, -1);
        lua_settop(L, 0);
        // The release came after it, not never: the map lets go of the object.
        ASSERT_EQ(luaL_loadstring(L, "collectgarbage(); collectgarbage()"), 0);
        ASSERT_EQ(vlua_pcall_bounded(L, 0, 0, 0), 0) << row.name;
        EXPECT_EQ(s->GetObjectMap()->GetBackMapCount(), 0) << row.name;
    }
}
} // namespace luastatetest
