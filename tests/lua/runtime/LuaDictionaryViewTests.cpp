// LuaDictionaryView: keyed reads and writes that restore the stack, the lua_next walk and
// its disposal, the copy into a managed dictionary.
#include "lua/runtime/LuaDictionaryView.h"
#include "lua/runtime/LuaRef.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaDictionaryView;
using VelmoraLua::LuaTable;

class LuaDictionaryViewTest : public MarshalTest
{
protected:
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    managed::Ref<LuaDictionaryView> View(const char* path)
    {
        managed::Ref<LuaTable> t = state->GetTable(S(path).Get());
        EXPECT_TRUE(t) << path;
        managed::Ref<LuaDictionaryView> v = t->ToDictTable();
        t->Dispose(); // the view keeps its own use
        return v;
    }
};

TEST_F(LuaDictionaryViewTest, EmptyTableWalk)
{
    Run("empty = {}");
    managed::Ref<LuaDictionaryView> v = View("empty");
    lua_pushinteger(L, 1);
    {
        LuaDictionaryView::Enumerator e = v->GetEnumerator();
        EXPECT_EQ(lua_gettop(L), 3);
        EXPECT_FALSE(e.MoveNext());
        EXPECT_FALSE(e.MoveNext());
        EXPECT_FALSE(e.Current().key);
        e.Dispose();
        EXPECT_EQ(lua_gettop(L), 1);
        e.Dispose();
        EXPECT_EQ(lua_gettop(L), 1);
    }
    lua_settop(L, 0);
    v->Dispose();
}

TEST_F(LuaDictionaryViewTest, PairsAndCopy)
{
    Run("mixed = {10, 20, name = 'x'}");
    managed::Ref<LuaDictionaryView> v = View("mixed");
    std::map<std::string, std::string> seen;
    {
        LuaDictionaryView::Enumerator e = v->GetEnumerator();
        while (e.MoveNext())
        {
            EXPECT_EQ(lua_gettop(L), 2);
            seen[U8(e.Current().key->ToString().Get())] = U8(e.Current().value->ToString().Get());
        }
    }
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["1"], "10");
    EXPECT_EQ(seen["2"], "20");
    EXPECT_EQ(seen["name"], "x");
    managed::Ref<LuaDictionaryView::ObjectDictionary> d = v->ToDictionary();
    EXPECT_EQ(d->Count(), 3);
    managed::Ref<managed::Object> value;
    EXPECT_TRUE(d->TryGetValue(managed::Ref<managed::Object>(S("name").Get()), value));
    EXPECT_EQ(U8(static_cast<managed::String*>(value.Get())), "x");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaDictionaryViewTest, DisposingMidWalkRemovesItsSlots)
{
    Run("t = {a = 1, b = 2, c = 3}");
    managed::Ref<LuaDictionaryView> v = View("t");
    lua_pushboolean(L, 1);
    LuaDictionaryView::Enumerator e = v->GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    e.Reset();
    EXPECT_FALSE(e.Current().key);
    ASSERT_TRUE(e.MoveNext()); // Reset does not restart
    e.Dispose();
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(LuaDictionaryViewTest, KeyedAccessRestoresTheStack)
{
    Run("cfg = {volume = 3}; strict = setmetatable({}, {__index = function(_, k) error('no key ' .. k) end})");
    managed::Ref<LuaDictionaryView> v = View("cfg");
    lua_pushinteger(L, 8);
    EXPECT_FALSE(v->Get(S("missing").Get()));
    EXPECT_EQ(managed::Unbox<double>(v->Get(S("volume").Get()).Get()), 3.0);
    v->Set(S("name").Get(), S("n").Get());
    EXPECT_EQ(lua_gettop(L), 1);
    Run("assert(cfg.name == 'n')");
    managed::Ref<LuaDictionaryView> s = View("strict");
    std::string cls;
    std::string m = ManagedError([&] { s->Get(S("k").Get()); }, &cls);
    EXPECT_EQ(cls, "LuaBridgeException");
    EXPECT_NE(m.find("no key k"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    // The view holds one use: its dispose lets the table go.
    managed::Ref<LuaTable> t = v->GetTable();
    v->Dispose();
    EXPECT_TRUE(t->IsDisposed());
}
} // namespace luastatetest
