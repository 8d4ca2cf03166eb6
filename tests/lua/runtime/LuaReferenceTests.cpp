// Lua references: one object per registry reference, use counts, disposal, release at once
// and through the queue (also from another thread), equality, the delegate cache and the
// dotted-path access.
#include <thread>
#include "lua/runtime/LuaDictionaryView.h"
#include "lua/runtime/LuaRef.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
class LuaReferenceTest : public MarshalTest
{
protected:
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    // True while the registry slot still holds a function.
    bool RegistryHoldsFunction(int32_t ref)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        bool f = lua_isfunction(L, -1);
        lua_pop(L, 1);
        return f;
    }
};

using VelmoraLua::LuaFunction;
using VelmoraLua::LuaRef;
using VelmoraLua::LuaTable;

TEST_F(LuaReferenceTest, FindFunctionSharesOneObjectPerFunction)
{
    Run("function f() end; t = {g = f}; u = {}");
    managed::Ref<LuaFunction> a = state->FindFunction(S("f").Get());
    ASSERT_TRUE(a);
    EXPECT_GT(a->GetReference(), 0);
    managed::Ref<LuaFunction> b = state->FindFunction(S("f").Get());
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetUseCount(), 2);
    // The same function under another path is found by its reference.
    managed::Ref<LuaFunction> c = state->FindFunction(S("t.g").Get());
    EXPECT_EQ(a.Get(), c.Get());
    EXPECT_EQ(a->GetUseCount(), 3);
    // ... and that path now sits in the name cache: the same object again.
    managed::Ref<LuaFunction> d = state->FindFunction(S("t.g").Get());
    EXPECT_EQ(a.Get(), d.Get());
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaReferenceTest, MissingFunctionsGiveNullAndLeaveTheStack)
{
    Run("a = {b = {}}; n = 5");
    lua_pushinteger(L, 7);
    for (const char* path : {"nothing", "no.table.f", "a.b", "n", "a.missing"})
    {
        Lines().clear();
        EXPECT_FALSE(state->FindFunction(S(path).Get(), true)) << path;
        EXPECT_EQ(lua_gettop(L), 1) << path;
        EXPECT_TRUE(Logged(path)) << path;
        Lines().clear();
        EXPECT_FALSE(state->FindFunction(S(path).Get(), false)) << path;
        EXPECT_FALSE(Logged(path)) << path;
    }
    EXPECT_FALSE(state->PushLuaFunction(S("a.b").Get()));
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaReferenceTest, LastDisposeReleasesAndTheNextFindMakesAFreshObject)
{
    Run("function f() return 1 end");
    managed::Ref<LuaFunction> a = state->FindFunction(S("f").Get());
    managed::Ref<LuaFunction> again = state->FindFunction(S("f").Get());
    int32_t ref = a->GetReference();
    a->Dispose();
    EXPECT_FALSE(a->IsDisposed());
    EXPECT_TRUE(RegistryHoldsFunction(ref));
    a->Dispose();
    EXPECT_TRUE(a->IsDisposed());
    EXPECT_FALSE(a->IsAlive());
    EXPECT_EQ(a->GetReference(), -1);
    EXPECT_EQ(a->GetLuaState(), nullptr);
    EXPECT_FALSE(RegistryHoldsFunction(ref));
    // A disposed reference equals a missing one and pushes nil.
    EXPECT_TRUE(LuaRef::Equals(a.Get(), nullptr));
    Push(a.Get());
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    managed::Ref<LuaFunction> b = state->FindFunction(S("f").Get());
    ASSERT_TRUE(b);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(b->GetUseCount(), 1);
    EXPECT_EQ(b->Invoke(nullptr)->GetLength(), 1u);
}

TEST_F(LuaReferenceTest, DisposeForAGeneration)
{
    Run("t = {}");
    managed::Ref<LuaTable> t = state->GetTable(S("t").Get());
    state->GetTable(S("t").Get());
    ASSERT_EQ(t->GetUseCount(), 2);
    t->DisposeGeneration(1);
    EXPECT_FALSE(t->IsDisposed());
    t->DisposeGeneration(2);
    EXPECT_TRUE(t->IsDisposed());
    EXPECT_EQ(t->GetUseCount(), 0);
}

TEST_F(LuaReferenceTest, GetTableByPathAndKindMismatch)
{
    Run("cfg = {list = {n = {}}, [1] = 2}; function fn() end; arr = {5}");
    managed::Ref<LuaTable> a = state->GetTable(S("cfg.list").Get());
    managed::Ref<LuaTable> b = state->GetTable(S("cfg.list").Get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetUseCount(), 2);
    Lines().clear();
    EXPECT_FALSE(state->GetTable(S("arr.1").Get(), true));
    EXPECT_FALSE(state->GetTable(S("cfg.none").Get(), true));
    EXPECT_TRUE(Logged("cfg.none"));
    EXPECT_EQ(lua_gettop(L), 0);
    // A name cached for a function asked for as a table.
    managed::Ref<LuaFunction> f = state->FindFunction(S("fn").Get());
    std::string cls;
    std::string m = ManagedError([&] { state->GetTable(S("fn").Get()); }, &cls);
    EXPECT_EQ(cls, "LuaBridgeException");
    EXPECT_NE(m.find("fn"), std::string::npos);
}

TEST_F(LuaReferenceTest, EqualityAndHash)
{
    Run("function f() end; function g() end");
    managed::Ref<LuaFunction> f = state->FindFunction(S("f").Get());
    managed::Ref<LuaFunction> g = state->FindFunction(S("g").Get());
    managed::Ref<LuaFunction> loose = managed::New<LuaFunction>(f->GetReference(), nullptr);
    managed::Ref<LuaFunction> unbound = managed::New<LuaFunction>(-1, nullptr);
    EXPECT_TRUE(LuaRef::Equals(f.Get(), loose.Get()));
    EXPECT_TRUE(f->Equals(loose.Get()));
    EXPECT_FALSE(LuaRef::Equals(f.Get(), g.Get()));
    EXPECT_TRUE(LuaRef::Equals(nullptr, unbound.Get()));
    EXPECT_TRUE(LuaRef::Equals(unbound.Get(), nullptr));
    EXPECT_TRUE(unbound->Equals(nullptr));
    EXPECT_FALSE(f->Equals(nullptr));
    EXPECT_FALSE(f->Equals(unbound.Get()));
    EXPECT_FALSE(f->Equals(S("f").Get()));
    EXPECT_TRUE(LuaRef::NotEqual(f.Get(), g.Get()));
    // The identity hash, not the reference.
    EXPECT_EQ(f->GetHashCode(), f->managed::Object::GetHashCode());
}

TEST_F(LuaReferenceTest, ReferencesDroppedOnAnotherThreadAreQueuedAndReleasedOnTheMainThread)
{
    Run("function f() return 1 end; function g() return 2 end");
    managed::Ref<LuaFunction> f = state->FindFunction(S("f").Get());
    managed::Ref<LuaFunction> g = state->FindFunction(S("g").Get());
    int32_t fRef = f->GetReference();
    int32_t gRef = g->GetReference();
    std::thread worker(
        [dropF = std::move(f), dropG = std::move(g)]() mutable
        {
            dropF = nullptr;
            dropG = nullptr;
        });
    worker.join();
    EXPECT_EQ(state->GetPendingReleaseCount(), 2);
    // Nothing was released off the main thread.
    EXPECT_TRUE(RegistryHoldsFunction(fRef));
    EXPECT_TRUE(RegistryHoldsFunction(gRef));
    // f is handed out again before the collection: its release is taken off the queue.
    managed::Ref<LuaFunction> f2 = state->FindFunction(S("f").Get());
    EXPECT_EQ(f2->GetReference(), fRef);
    EXPECT_EQ(state->GetPendingReleaseCount(), 1);
    state->Collect();
    EXPECT_EQ(state->GetPendingReleaseCount(), 0);
    EXPECT_TRUE(RegistryHoldsFunction(fRef));
    EXPECT_FALSE(RegistryHoldsFunction(gRef));
    EXPECT_EQ(f2->Invoke(nullptr)->GetLength(), 1u);
}

TEST_F(LuaReferenceTest, AQueuedReferenceHandedOutAgainSurvivesTheCollection)
{
    Run("function f() end");
    managed::Ref<LuaFunction> f = state->FindFunction(S("f").Get());
    int32_t ref = f->GetReference();
    // The finaliser's path: queued, not released.
    std::thread([drop = std::move(f)]() mutable { drop = nullptr; }).join();
    ASSERT_EQ(state->GetPendingReleaseCount(), 1);
    // Handed out by reference (a read of the same value) before the collection.
    lua_getglobal(L, "f");
    managed::Ref<managed::Object> again = VelmoraLua::LuaStack::ToVariant(L, -1);
    lua_settop(L, 0);
    ASSERT_TRUE(dynamic_cast<LuaFunction*>(again.Get()));
    EXPECT_EQ(static_cast<LuaFunction*>(again.Get())->GetReference(), ref);
    state->Collect();
    EXPECT_TRUE(RegistryHoldsFunction(ref));
}

TEST_F(LuaReferenceTest, CollectDrainsTheQueueBeforeTheDisposeList)
{
    Run("t = {}; function f() end");
    managed::Ref<LuaTable> t = state->GetTable(S("t").Get());
    state->AddToDisposeList(t.Get());
    state->AddToDisposeList(nullptr);
    managed::Ref<LuaFunction> f = state->FindFunction(S("f").Get());
    std::thread([drop = std::move(f)]() mutable { drop = nullptr; }).join();
    state->Collect();
    EXPECT_FALSE(t->IsDisposed());
    state->Collect();
    EXPECT_TRUE(t->IsDisposed());
}

TEST_F(LuaReferenceTest, CloseDisposesLiveReferences)
{
    Run("function f() end; t = {}");
    managed::Ref<LuaFunction> f = state->FindFunction(S("f").Get());
    managed::Ref<LuaTable> t = state->GetTable(S("t").Get());
    state->Close();
    EXPECT_TRUE(f->IsDisposed());
    EXPECT_TRUE(t->IsDisposed());
    // A closed state: beginning a call does nothing.
    f->BeginCall();
    EXPECT_FALSE(f->IsCallOpen());
    EXPECT_EQ(f->GetArgumentCount(), 0);
}

TEST_F(LuaReferenceTest, DelegateKeysAndCache)
{
    managed::Ref<LuaFunction> fn = managed::New<LuaFunction>(5, nullptr);
    managed::Ref<LuaTable> self = managed::New<LuaTable>(7, nullptr);
    managed::Ref<LuaTable> released = managed::New<LuaTable>(-3, nullptr);
    EXPECT_EQ(VelmoraLua::LuaState::DelegateKey(fn.Get(), self.Get()), 21474836487LL);
    EXPECT_EQ(VelmoraLua::LuaState::DelegateKey(fn.Get()), 5);
    EXPECT_EQ(VelmoraLua::LuaState::DelegateKey(fn.Get(), released.Get()), 5LL << 32);
    EXPECT_EQ(VelmoraLua::LuaState::DelegateKey(fn.Get(), nullptr), 5LL << 32);

    // A target that is not a delegate is never handed out; dead entries are pruned.
    managed::Ref<managed::Object> notDelegate = managed::New<managed::Object>();
    state->AddDelegate(notDelegate.Get(), fn.Get());
    state->AddDelegate(notDelegate.Get(), fn.Get(), self.Get());
    EXPECT_EQ(state->GetDelegateCacheCount(), 2);
    EXPECT_FALSE(state->GetDelegate(fn.Get()));
    notDelegate = nullptr;
    state->PruneDelegateCache();
    EXPECT_EQ(state->GetDelegateCacheCount(), 0);
    // A key at or below 0 is not stored.
    managed::Ref<LuaFunction> unbound = managed::New<LuaFunction>(-1, nullptr);
    state->AddDelegate(self.Get(), unbound.Get());
    EXPECT_EQ(state->GetDelegateCacheCount(), 0);
}

TEST_F(LuaReferenceTest, ReadsOfFunctionsTablesAndThreadsAndTheReferencePush)
{
    Run("function f() end; t = {}; co = coroutine.create(f)");
    lua_getglobal(L, "f");
    lua_getglobal(L, "f");
    managed::Ref<managed::Object> a = VelmoraLua::LuaStack::ToVariant(L, 1);
    managed::Ref<managed::Object> b = VelmoraLua::LuaStack::ToVariant(L, -1);
    ASSERT_TRUE(dynamic_cast<LuaFunction*>(a.Get()));
    EXPECT_EQ(a.Get(), b.Get());
    lua_getglobal(L, "t");
    EXPECT_TRUE(dynamic_cast<LuaTable*>(VelmoraLua::LuaStack::ToVariant(L, -1).Get()));
    lua_getglobal(L, "co");
    EXPECT_TRUE(dynamic_cast<VelmoraLua::LuaThread*>(VelmoraLua::LuaStack::ToVariant(L, -1).Get()));
    EXPECT_EQ(lua_gettop(L), 4);
    // The reference pushes its own value back.
    Push(a.Get());
    EXPECT_TRUE(lua_rawequal(L, 1, -1));
    lua_settop(L, 0);

    lua_pushnil(L);
    EXPECT_FALSE(VelmoraLua::LuaStack::CheckFunction(L, 1));
    EXPECT_FALSE(VelmoraLua::LuaStack::CheckTable(L, 1));
    EXPECT_FALSE(VelmoraLua::LuaStack::CheckLuaThread(L, 1));
    // Absent is not nil; a wrong kind is the typed error.
    EXPECT_NE(ManagedError([&] { VelmoraLua::LuaStack::CheckFunction(L, 2); }).find("function"), std::string::npos);
    lua_pushnumber(L, 3);
    EXPECT_NE(ManagedError([&] { VelmoraLua::LuaStack::CheckTable(L, 2); }).find("table"), std::string::npos);
    lua_settop(L, 0);
}

TEST_F(LuaReferenceTest, DottedPathValues)
{
    state->SetValue(S("settings.audio.volume").Get(), managed::Box<double>(0.5).Get());
    managed::Ref<managed::Object> v = state->GetValue(S("settings.audio.volume").Get());
    ASSERT_TRUE(v);
    EXPECT_EQ(managed::Unbox<double>(v.Get()), 0.5);
    state->SetValue(S("plain").Get(), S("text").Get());
    EXPECT_EQ(U8(static_cast<managed::String*>(state->GetValue(S("plain").Get()).Get())), "text");
    EXPECT_FALSE(state->GetValue(S("settings.none.x").Get()));

    Run("num = 3");
    std::string m = ManagedError([&] { state->SetValue(S("num.x").Get(), nullptr); });
    EXPECT_NE(m.find("num"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);

    state->NewTableAt(S("settings.audio.bank").Get());
    Run("assert(type(settings.audio.bank) == 'table')");
    state->NewTableAt(S("fresh").Get());
    Run("assert(type(fresh) == 'table')");
    EXPECT_FALSE(ManagedError([&] { state->NewTableAt(S("missing.middle.leaf").Get()); }).empty());
    EXPECT_EQ(lua_gettop(L), 0);

    managed::Ref<LuaTable> made = state->NewTable();
    ASSERT_TRUE(made);
    made->Set(S("k").Get(), S("v").Get());
    EXPECT_EQ(U8(static_cast<managed::String*>(made->Get(S("k").Get()).Get())), "v");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaReferenceTest, CheckTopAndBeginCallByName)
{
    EXPECT_TRUE(state->CheckTop());
    lua_pushinteger(L, 1);
    Lines().clear();
    EXPECT_FALSE(state->CheckTop());
    EXPECT_FALSE(Lines().empty());
    EXPECT_FALSE(state->BeginCallByName(S("no.such").Get(), 1, true));
    EXPECT_EQ(lua_gettop(L), 1);
    Run("function hello() return 4 end");
    ASSERT_TRUE(state->BeginCallByName(S("hello").Get(), 1, false));
    EXPECT_EQ(lua_gettop(L), 3);
    ASSERT_EQ(lua_pcall(L, 0, 1, 2), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 4.0);
    lua_settop(L, 0);
}

TEST_F(LuaReferenceTest, ReleaseLogsWhenAsked)
{
    Run("function f() end");
    state->set_LogReferences(true);
    Lines().clear();
    managed::Ref<LuaFunction> f = state->FindFunction(S("f").Get());
    EXPECT_TRUE(Logged("taken for f"));
    f->Dispose();
    EXPECT_TRUE(Logged("released (f)"));
    state->set_LogReferences(false);
}
} // namespace luastatetest

namespace luastatetest
{
TEST_F(LuaReferenceTest, ReferencesOfAClosedStateRaiseTheNullErrorInsteadOfTouchingIt)
{
    Run("function f() end; t = {}");
    managed::Ref<LuaFunction> f = state->FindFunction(S("f").Get());
    managed::Ref<LuaTable> t = state->GetTable(S("t").Get());
    // Objects bound to the state outside its caches keep their state pointer after Close.
    managed::Ref<LuaFunction> loose = managed::New<LuaFunction>(f->GetReference(), state);
    managed::Ref<LuaTable> looseTable = managed::New<LuaTable>(t->GetReference(), state);
    managed::Ref<VelmoraLua::LuaDictionaryView> view = looseTable->ToDictTable();
    state->Close();
    std::string cls;
    ManagedError([&] { loose->Invoke(nullptr); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    ManagedError([&] { looseTable->Get(S("k").Get()); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    ManagedError([&] { view->GetEnumerator(); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
}
} // namespace luastatetest
