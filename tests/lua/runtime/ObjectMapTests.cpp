#include "tests/lua/runtime/LuaStateFixture.h"
#include "lua/runtime/LuaStack.h"

namespace luastatetest
{
using VelmoraLua::LuaObjectMap;
using VelmoraLua::LuaStack;
using VelmoraLua::LuaState;

class ObjectMapTest : public LuaStateTest
{
protected:
    managed::Ref<QuarnEngine::Object> EngineObject()
    {
        QuarnEngine::RegisterObjectClass();
        managed::Ref<QuarnEngine::Object> o = managed::New<QuarnEngine::Object>();
        o->m_CachedPtr = o.Get();
        return o;
    }
    int32_t ObjectRef(LuaState* s) { return s->GetTypeReference(managed::Corlib().object); }
};

TEST_F(ObjectMapTest, SameObjectPushedTwiceIsOneUserdataAndOneSlot)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<managed::Object> o = managed::New<managed::Object>();
    LuaStack::PushUserData(L, o.Get(), ObjectRef(s));
    LuaStack::PushUserData(L, o.Get(), ObjectRef(s));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(vlua_object_id(L, -1), 2) << "the first object of a new map gets slot 2";
    EXPECT_EQ(s->GetObjectMap()->GetBackMapCount(), 1);
    EXPECT_EQ(s->GetObjectMap()->GetObject(2), o.Get());
}

TEST_F(ObjectMapTest, EqualStringsAndBoxedValuesGetSlotsOfTheirOwn)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<managed::String> a = S("same"), b = S("same");
    LuaStack::PushUserData(L, a.Get(), ObjectRef(s));
    LuaStack::PushUserData(L, b.Get(), ObjectRef(s));
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    managed::Ref<managed::BoxedValue> v = managed::Box<int32_t>(7);
    LuaStack::PushUserData(L, v.Get(), ObjectRef(s));
    LuaStack::PushUserData(L, v.Get(), ObjectRef(s));
    EXPECT_FALSE(lua_rawequal(L, -1, -2)) << "a boxed plain value is never found again";
    EXPECT_EQ(s->GetObjectMap()->GetBackMapCount(), 2);
    EXPECT_TRUE(LuaObjectMap::IsPlainValueType(managed::Corlib().int32));
    EXPECT_FALSE(LuaObjectMap::IsPlainValueType(managed::Corlib().string));
}

// Lua dropped the userdata, its finaliser has not run yet: the object gets a new slot, and
// the late finaliser frees only the old slot.
TEST_F(ObjectMapTest, StaleSlotIsDroppedAndTheLateFinaliserLeavesTheNewEntry)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    LuaObjectMap* map = s->GetObjectMap();
    managed::Ref<managed::Object> o = managed::New<managed::Object>();
    LuaStack::PushUserData(L, o.Get(), ObjectRef(s));
    int32_t oldIndex = vlua_object_id(L, -1);
    // Forget the cached userdata as Lua's weak cache does once the value is collected.
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_UDATA_CACHE);
    lua_pushnil(L);
    lua_rawseti(L, -2, oldIndex);
    lua_pop(L, 1);
    LuaStack::PushUserData(L, o.Get(), ObjectRef(s));
    int32_t newIndex = vlua_object_id(L, -1);
    EXPECT_NE(newIndex, oldIndex);
    EXPECT_EQ(map->GetObject(oldIndex), nullptr);
    lua_pushvalue(L, -2); // the old userdata, as its finaliser sees it
    lua_replace(L, 1);
    lua_settop(L, 1);
    lua_pushcfunction(L, &LuaState::CollectUserdata);
    lua_insert(L, 1);
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
    int32_t found = -1;
    EXPECT_TRUE(map->TryGetIndex(o.Get(), found));
    EXPECT_EQ(found, newIndex);
    EXPECT_EQ(map->GetObject(newIndex), o.Get());
    EXPECT_EQ(map->Add(managed::New<managed::Object>().Get()), oldIndex) << "the old slot is free again";
}

TEST_F(ObjectMapTest, CollectionReleasesSlotsAndLogsWhenSwitchedOn)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    s->set_LogCollection(true);
    EXPECT_TRUE(s->GetObjectMap()->logCollection);
    {
        managed::Ref<managed::Object> o = S("collected");
        LuaStack::PushUserData(L, o.Get(), ObjectRef(s));
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s->GetObjectMap()->GetObject(2), nullptr);
    EXPECT_EQ(s->GetObjectMap()->GetBackMapCount(), 0);
    EXPECT_TRUE(Logged("released collected at slot 2"));
}

TEST_F(ObjectMapTest, CollectorIgnoresValuesThatAreNoBridgeObject)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<managed::Object> o = managed::New<managed::Object>();
    LuaStack::PushUserData(L, o.Get(), ObjectRef(s));
    lua_settop(L, 0);
    for (const char* chunk : {"return {}", "return 5", "return vlua.int64(3)", "return nil"})
    {
        SCOPED_TRACE(chunk);
        lua_pushcfunction(L, &LuaState::CollectUserdata);
        ASSERT_EQ(luaL_dostring(L, chunk), 0);
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
    }
    EXPECT_EQ(s->GetObjectMap()->GetObject(2), o.Get());
}

TEST_F(ObjectMapTest, NullSentinelIsSlotOneAndReadsAsNull)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "assert(rawequal(NullSentinel, vlua.NullSentinel)); assert(getmetatable(NullSentinel) == nil)");
    lua_getglobal(L, "NullSentinel");
    EXPECT_EQ(vlua_object_id(L, -1), 1);
    EXPECT_EQ(s->GetObjectMap()->GetObject(1), nullptr);
    // A value that is not an object userdata (a number) has no object: null too.
    Run(L, "assert(vlua.isnull(NullSentinel) and vlua.isnull(nil) and vlua.isnull(1))");
}

TEST_F(ObjectMapTest, DestroyAtIndexKeepsTheIndexReservedAndTheNewerEntry)
{
    LuaObjectMap map;
    managed::Ref<managed::Object> o = managed::New<managed::Object>();
    int32_t older = map.AddObject(o.Get());
    int32_t newer = map.AddObject(o.Get());
    map.ForgetBackEntry(o.Get(), older);
    int32_t found = -1;
    ASSERT_TRUE(map.TryGetIndex(o.Get(), found));
    EXPECT_EQ(found, newer);
    map.DestroyAtIndex(older);
    EXPECT_TRUE(map.TryGetIndex(o.Get(), found));
    EXPECT_EQ(found, newer);
    EXPECT_NE(map.AddObject(S("x").Get()), older);
    map.RemoveObject(older);
    EXPECT_EQ(map.AddObject(S("y").Get()), older);
    map.DestroyAtIndex(newer);
    EXPECT_FALSE(map.TryGetIndex(o.Get(), found));
    EXPECT_EQ(found, -1);
    EXPECT_EQ(map.ReplaceAtIndex(0, o.Get()).Get(), nullptr);
    EXPECT_EQ(map.ReplaceAtIndex(map.GetSlots().get_Count(), o.Get()).Get(), nullptr);
}

TEST_F(ObjectMapTest, DelayedDestructionCountsDownWithTheFrameDelta)
{
    LuaObjectMap map;
    managed::Ref<QuarnEngine::Object> soon = EngineObject(), later = EngineObject(), moved = EngineObject();
    int32_t iSoon = map.AddObject(soon.Get());
    int32_t iLater = map.AddObject(later.Get());
    int32_t iMoved = map.AddObject(moved.Get());
    map.ScheduleDestroy(iSoon, 0.1f);
    map.ScheduleDestroy(iLater, 1.0f);
    map.ScheduleDestroy(iMoved, 0.0f);
    // The slot of `moved` now holds another object: the engine object is destroyed anyway,
    // the slot and its new object stay.
    managed::Ref<managed::Object> other = S("other");
    map.ReplaceAtIndex(iMoved, other.Get());
    DeltaTime() = 0.1f;
    map.CollectDelayed();
    EXPECT_EQ(map.GetDelayedCount(), 1);
    EXPECT_EQ(map.GetObject(iSoon), nullptr);
    EXPECT_EQ(map.GetObject(iMoved), other.Get());
    EXPECT_EQ(Destroyed().size(), 2u);
    int32_t found = -1;
    EXPECT_FALSE(map.TryGetIndex(soon.Get(), found));
    DeltaTime() = 2.0f;
    map.CollectDelayed();
    EXPECT_EQ(map.GetDelayedCount(), 0);
    EXPECT_EQ(Destroyed().size(), 3u);
    EXPECT_EQ(Destroyed().back(), later.Get());
}

TEST_F(ObjectMapTest, ScheduleDestroyRefusesNonEngineObjectsAndSkipsDestroyedOnes)
{
    LuaObjectMap map;
    int32_t plain = map.AddObject(S("text").Get());
    try
    {
        map.ScheduleDestroy(plain, 1.0f);
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_EQ(U8(t.exception->m_Message.Get()).rfind("Unable to cast object of type '", 0), 0u);
    }
    managed::Ref<QuarnEngine::Object> dead = EngineObject();
    dead->m_CachedPtr = nullptr;
    map.ScheduleDestroy(map.AddObject(dead.Get()), 1.0f);
    map.ScheduleDestroy(999, 1.0f);
    EXPECT_EQ(map.GetDelayedCount(), 0);
    managed::Ref<QuarnEngine::Object> live = EngineObject();
    int32_t i = map.AddObject(live.Get());
    map.ScheduleDestroy(i, 5.0f);
    EXPECT_TRUE(map.CancelDelayedDestroy(i));
    EXPECT_FALSE(map.CancelDelayedDestroy(i));
}

// Each state pushes into and collects from its own map, whichever state is main.
TEST_F(ObjectMapTest, SecondStateUsesItsOwnMap)
{
    LuaState* first = NewState();
    LuaState* second = NewState();
    ASSERT_EQ(LuaState::get_MainState(), first);
    EXPECT_EQ(LuaObjectMap::get_Instance(), first->GetObjectMap());
    EXPECT_EQ(LuaState::MainObjectMap(), first->GetObjectMap());
    managed::Ref<managed::Object> a = managed::New<managed::Object>(), b = managed::New<managed::Object>();
    LuaStack::PushUserData(first->GetNative(), a.Get(), ObjectRef(first));
    LuaStack::PushUserData(second->GetNative(), b.Get(), ObjectRef(second));
    EXPECT_EQ(first->GetObjectMap()->GetObject(2), a.Get());
    EXPECT_EQ(second->GetObjectMap()->GetObject(2), b.Get());
    lua_settop(second->GetNative(), 0);
    lua_gc(second->GetNative(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(second->GetObjectMap()->GetObject(2), nullptr);
    EXPECT_EQ(first->GetObjectMap()->GetObject(2), a.Get()) << "the main state's slot 2 is untouched";
    // A coroutine thread of the second state reaches the second state's map.
    lua_State* co = lua_newthread(second->GetNative());
    EXPECT_EQ(LuaObjectMap::ForState(co), second->GetObjectMap());
    second->Close();
    EXPECT_EQ(first->GetObjectMap()->GetObject(2), a.Get()) << "closing the second state frees only its slots";
}
} // namespace luastatetest

namespace luastatetest
{
// The back map against a reference model through many adds, finaliser removals and
// destructions, with enough live objects to grow the table and wrap its probe runs.
TEST_F(ObjectMapTest, BackMapAgreesWithAReferenceModel)
{
    LuaObjectMap map;
    std::vector<managed::Ref<managed::Object>> objects;
    for (int i = 0; i < 3000; ++i)
        objects.push_back(managed::New<managed::Object>());
    std::map<managed::Object*, int32_t> model;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int step = 0; step < 20000; ++step)
    {
        managed::Object* o = objects[next() % objects.size()].Get();
        uint32_t op = next() % 3;
        auto it = model.find(o);
        if (op < 2 || it == model.end())
        {
            if (it == model.end())
                model[o] = map.AddObject(o);
        }
        else if (op == 2)
        {
            if (next() % 2)
                map.RemoveObject(it->second);
            else
                map.DestroyAtIndex(it->second);
            model.erase(it);
        }
    }
    EXPECT_EQ(map.GetBackMapCount(), int32_t(model.size()));
    for (auto& o : objects)
    {
        int32_t found = -1;
        auto it = model.find(o.Get());
        ASSERT_EQ(map.TryGetIndex(o.Get(), found), it != model.end());
        if (it != model.end())
        {
            EXPECT_EQ(found, it->second);
            EXPECT_EQ(map.GetObject(found), o.Get());
        }
    }
}
} // namespace luastatetest
