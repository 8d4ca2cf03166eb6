// Table views (integer keys, the array view and its stack-held enumerator), delegate targets
// and their equality, Lua event tables with their guarded dispose, the looper's beats and
// event operands, the Lua reference rows of the per-type traits and the type checker.
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/LuaArrayView.h"
#include "lua/runtime/LuaDelegateTarget.h"
#include "lua/runtime/LuaEventOperand.h"
#include "lua/runtime/LuaEventTable.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaTypeChecker.h"
#include "lua/runtime/LuaValueTypes.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
class TableViewsTest : public MarshalTest
{
protected:
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    managed::Ref<VelmoraLua::LuaTable> Table(const char* path) { return state->GetTable(S(path).Get()); }
    managed::Ref<VelmoraLua::LuaFunction> Function(const char* path) { return state->FindFunction(S(path).Get()); }
    static double Number(managed::Object* o) { return o != nullptr ? managed::Unbox<double>(o) : -1.0; }
    std::string Eval(const char* expr)
    {
        std::string chunk = std::string("return tostring(") + expr + ")";
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        std::string r = lua_tostring(L, -1);
        lua_pop(L, 1);
        return r;
    }
};

using VelmoraLua::LuaArrayView;
using VelmoraLua::LuaDelegateTarget;
using VelmoraLua::LuaEventOperand;
using VelmoraLua::LuaEventTable;
using VelmoraLua::LuaFunction;
using VelmoraLua::LuaTable;

TEST_F(TableViewsTest, IntegerKeysAreRawAndRestoreTheTop)
{
    // A metatable that would answer every key: raw access must not see it.
    Run("t = setmetatable({10, 20, 'x'}, {__index = function() return 99 end, __newindex = function() error('no') end})");
    managed::Ref<LuaTable> t = Table("t");
    lua_pushinteger(L, 5); // something below the work area
    EXPECT_EQ(t->Length(), 3);
    EXPECT_EQ(Number(t->GetAt(2).Get()), 20.0);
    EXPECT_EQ(t->GetAt(7).Get(), nullptr);
    t->SetAt(4, managed::Box<double>(4.5).Get());
    t->SetAt(1, S("one").Get());
    EXPECT_EQ(t->Length(), 4);
    EXPECT_EQ(Eval("rawget(t, 4)"), "4.5");
    EXPECT_EQ(Eval("t[1]"), "one");
    EXPECT_EQ(U8(static_cast<managed::String*>(t->GetAt(3).Get())), "x");
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(TableViewsTest, GetFunctionUsesTheMetatableAndRejectsOtherValues)
{
    Run("base = {Go = function() return 1 end}; t = setmetatable({n = 3}, {__index = base})"
        "; bad = setmetatable({}, {__index = function() error('boom') end})");
    managed::Ref<LuaTable> t = Table("t");
    managed::Ref<LuaFunction> go = t->GetLuaFunction("Go");
    ASSERT_TRUE(go);
    EXPECT_EQ(go.Get(), Function("base.Go").Get());
    EXPECT_FALSE(t->GetLuaFunction("missing"));
    EXPECT_THROW(t->GetLuaFunction("n"), managed::ManagedExceptionThrow);
    EXPECT_THROW(Table("bad")->GetLuaFunction("x"), managed::ManagedExceptionThrow);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableViewsTest, EnumerationStopsAtTheFirstNilAndKeepsFalse)
{
    Run("holes = {1, 2, nil, 4}; falsy = {false, 'b'}");
    std::vector<double> seen;
    managed::Ref<LuaArrayView> v = Table("holes")->ToArrayTable();
    v->ForEach([&](managed::Object* o) { seen.push_back(Number(o)); });
    EXPECT_EQ(seen, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(lua_gettop(L), 0);

    managed::Ref<LuaArrayView> f = Table("falsy")->ToArrayTable();
    {
        LuaArrayView::Enumerator e(f.Get());
        EXPECT_EQ(lua_gettop(L), 1); // the table stays pushed
        ASSERT_TRUE(e.MoveNext());
        ASSERT_NE(e.Current(), nullptr);
        EXPECT_FALSE(managed::Unbox<bool>(e.Current()));
        ASSERT_TRUE(e.MoveNext());
        EXPECT_FALSE(e.MoveNext());
        e.Reset();
        EXPECT_EQ(e.Current(), nullptr);
        EXPECT_TRUE(e.MoveNext()); // from the first element again
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableViewsTest, ForEachDisposesWhenTheActionRaises)
{
    Run("t = {1, 2, 3}");
    managed::Ref<LuaArrayView> v = Table("t")->ToArrayTable();
    int calls = 0;
    EXPECT_THROW(v->ForEach([&](managed::Object*) {
        if (++calls == 2)
            managed::ThrowNullReference();
    }),
                 managed::ManagedExceptionThrow);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableViewsTest, ViewHoldsOneUseUntilDisposedOnce)
{
    Run("t = {1}");
    managed::Ref<LuaTable> t = Table("t");
    EXPECT_EQ(t->GetUseCount(), 1);
    managed::Ref<LuaArrayView> v = t->ToArrayTable();
    EXPECT_EQ(t->GetUseCount(), 2);
    EXPECT_EQ(v->Length(), 1);
    v->Dispose();
    v->Dispose();
    EXPECT_EQ(t->GetUseCount(), 1);
    EXPECT_FALSE(t->IsDisposed());
    EXPECT_THROW(v->Length(), managed::ManagedExceptionThrow);
}

TEST_F(TableViewsTest, DisposingAnEnumeratorAfterCloseDoesNothing)
{
    Run("t = {1, 2}");
    managed::Ref<LuaArrayView> v = Table("t")->ToArrayTable();
    auto e = std::make_unique<LuaArrayView::Enumerator>(v.Get());
    ASSERT_TRUE(e->MoveNext());
    state->Close();
    EXPECT_FALSE(e->MoveNext());
    e->Dispose();
    e.reset();
}

// ---- delegate targets ----
TEST_F(TableViewsTest, TargetEqualityFollowsFunctionAndSelf)
{
    Run("function f() end; function g() end; s1 = {}; s2 = {}");
    managed::Ref<LuaFunction> f = Function("f");
    managed::Ref<LuaFunction> g = Function("g");
    managed::Ref<LuaTable> s1 = Table("s1");
    managed::Ref<LuaTable> s2 = Table("s2");
    auto plainA = managed::New<LuaDelegateTarget>(f.Get());
    auto plainB = managed::New<LuaDelegateTarget>(f.Get());
    auto other = managed::New<LuaDelegateTarget>(g.Get());
    auto withS1 = managed::New<LuaDelegateTarget>(f.Get(), s1.Get());
    auto withS1Again = managed::New<LuaDelegateTarget>(f.Get(), s1.Get());
    auto withS2 = managed::New<LuaDelegateTarget>(f.Get(), s2.Get());

    EXPECT_TRUE(LuaDelegateTarget::Equals(plainA.Get(), plainB.Get()));
    EXPECT_TRUE(plainA->Equals(static_cast<managed::Object*>(plainB.Get())));
    EXPECT_FALSE(LuaDelegateTarget::Equals(plainA.Get(), other.Get()));
    EXPECT_TRUE(LuaDelegateTarget::Equals(withS1.Get(), withS1Again.Get()));
    EXPECT_TRUE(withS1->Equals(static_cast<managed::Object*>(withS1Again.Get())));
    EXPECT_NE(withS1->GetHashCode(), withS1Again->GetHashCode());
    EXPECT_FALSE(LuaDelegateTarget::Equals(withS1.Get(), withS2.Get()));
    EXPECT_TRUE(LuaDelegateTarget::NotEqual(withS1.Get(), plainA.Get()));
    EXPECT_FALSE(plainA->Equals(static_cast<managed::Object*>(f.Get()))); // not a target
    EXPECT_FALSE(plainA->Equals(static_cast<managed::Object*>(nullptr)));
    EXPECT_FALSE(LuaDelegateTarget::Equals(plainA.Get(), nullptr));
}

TEST_F(TableViewsTest, DisposedTargetEqualsAMissingOneAndDisposesTwiceHarmlessly)
{
    Run("function f() end");
    managed::Ref<LuaFunction> f = Function("f");
    auto a = managed::New<LuaDelegateTarget>(f.Get());
    auto b = managed::New<LuaDelegateTarget>(f.Get());
    EXPECT_EQ(f->GetUseCount(), 1);
    a->Dispose(); // one user only: generation 1 releases it
    EXPECT_TRUE(f->IsDisposed());
    EXPECT_EQ(a->GetFunction(), nullptr);
    a->Dispose();
    EXPECT_TRUE(LuaDelegateTarget::Equals(a.Get(), nullptr));
    EXPECT_TRUE(LuaDelegateTarget::Equals(nullptr, a.Get()));
    EXPECT_TRUE(a->Equals(static_cast<managed::Object*>(nullptr)));
    // b's function is the released one now: b equals a missing target too, and nothing equals
    // a target whose references are all missing.
    EXPECT_TRUE(LuaDelegateTarget::Equals(b.Get(), nullptr));
    EXPECT_FALSE(b->Equals(static_cast<managed::Object*>(a.Get())));
}

TEST_F(TableViewsTest, TargetDisposeKeepsASharedFunction)
{
    Run("function f() end");
    managed::Ref<LuaFunction> f = Function("f");
    managed::Ref<LuaFunction> again = Function("f");
    auto a = managed::New<LuaDelegateTarget>(f.Get());
    a->Dispose(); // two users: generation 1 leaves it
    EXPECT_FALSE(f->IsDisposed());
}

// ---- event tables ----
TEST_F(TableViewsTest, EventTableCallsTheTablesAddAndRemove)
{
    Run("log = {}; ev = {}; function ev.Add(t, f, s) log[#log+1] = (t == ev and 'add' or '?') .. tostring(s ~= nil) end"
        "; function ev.Remove(t, f, s) log[#log+1] = 'remove' .. tostring(s ~= nil); f() end"
        "; hits = 0; function handler() hits = hits + 1 end; me = {}");
    managed::Ref<LuaTable> table = Table("ev");
    auto events = managed::New<LuaEventTable>(table.Get());
    EXPECT_EQ(table->GetUseCount(), 2);
    ASSERT_NE(events->GetAddFunction(), nullptr);
    events->Add(Function("handler").Get(), nullptr);
    events->Add(Function("handler").Get(), Table("me").Get());
    events->Remove(Function("handler").Get());
    events->Add(nullptr); // nothing
    EXPECT_EQ(Eval("table.concat(log, ',')"), "addfalse,addtrue,removefalse");
    EXPECT_EQ(Eval("hits"), "1");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TableViewsTest, EventTableFailureEndsTheCallAndRaises)
{
    Run("ev = {Add = function() error('refused') end}; function h() end");
    auto events = managed::New<LuaEventTable>(Table("ev").Get());
    EXPECT_EQ(events->GetRemoveFunction(), nullptr);
    lua_pushinteger(L, 1);
    try
    {
        events->Add(Function("h").Get());
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_NE(U8(managed::GetExceptionMessage(t.exception.Get()).Get()).find("refused"), std::string::npos);
    }
    EXPECT_EQ(lua_gettop(L), 1);
    // A missing remove function: the managed null error.
    EXPECT_THROW(events->Remove(Function("h").Get()), managed::ManagedExceptionThrow);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(TableViewsTest, GuardedDisposeActsOnce)
{
    Run("ev = {Add = function() end, Remove = function() end}");
    managed::Ref<LuaTable> table = Table("ev");
    managed::Ref<LuaFunction> add = Function("ev.Add");
    auto events = managed::New<LuaEventTable>(table.Get());
    EXPECT_EQ(add->GetUseCount(), 2);
    events->DisposeGeneration(5);
    EXPECT_TRUE(events->IsDisposed());
    EXPECT_EQ(events->GetTable(), nullptr);
    EXPECT_EQ(events->GetAddFunction(), nullptr);
    EXPECT_TRUE(add->IsDisposed()); // two users, generation 5: released
    EXPECT_TRUE(table->IsDisposed());
    events->DisposeGeneration(5); // nothing left to do, nothing raised
    EXPECT_TRUE(events->IsDisposed());
}

TEST_F(TableViewsTest, PlainDisposeGivesOneUseBackEach)
{
    Run("ev = {Add = function() end, Remove = function() end}");
    managed::Ref<LuaTable> table = Table("ev");
    auto events = managed::New<LuaEventTable>(table.Get());
    events->Dispose();
    EXPECT_EQ(table->GetUseCount(), 1);
    EXPECT_EQ(events->GetLuaState(), nullptr);
    EXPECT_FALSE(events->IsDisposed());
}

TEST_F(TableViewsTest, LooperTakesTheStartupBeatsAndDestroysThem)
{
    auto looper = managed::New<VelmoraLua::LuaLooper>(state);
    ASSERT_NE(looper->GetUpdateEvent(), nullptr);
    ASSERT_NE(looper->GetLateUpdateEvent(), nullptr);
    ASSERT_NE(looper->GetFixedUpdateEvent(), nullptr);
    Run("n = 0; function tick() n = n + 1 end");
    looper->GetUpdateEvent()->Add(Function("tick").Get());
    state->LuaUpdate(0.1f, 0.1f);
    EXPECT_EQ(Eval("n"), "1");
    looper->GetUpdateEvent()->Remove(Function("tick").Get());
    state->LuaUpdate(0.1f, 0.1f);
    EXPECT_EQ(Eval("n"), "1");
    looper->Destroy();
    EXPECT_EQ(looper->GetUpdateEvent(), nullptr);
    EXPECT_EQ(looper->GetLuaState(), nullptr);
    looper->Destroy();
}

// ---- event operands ----
TEST_F(TableViewsTest, OperandOperatorsMarkTheSameOperand)
{
    managed::Class* eventType = managed::Corlib().multicastDelegate;
    auto operand = managed::New<LuaEventOperand>(eventType);
    EXPECT_EQ(operand->GetOperation(), LuaEventOperand::kNone);
    EXPECT_EQ(operand->GetClass(), VelmoraLua::LuaStackOps::EventOperandClass());
    managed::Ref<managed::Delegate> handler = managed::New<managed::Delegate>();
    EXPECT_EQ(LuaEventOperand::op_Addition(operand.Get(), handler.Get()), operand.Get());
    EXPECT_EQ(operand->GetOperation(), LuaEventOperand::kAdd);
    EXPECT_EQ(operand->GetHandler(), handler.Get());
    EXPECT_EQ(LuaEventOperand::op_Subtraction(operand.Get(), nullptr), operand.Get());
    EXPECT_EQ(operand->GetOperation(), LuaEventOperand::kRemove);
    EXPECT_EQ(operand->GetEventType(), eventType);
    EXPECT_THROW(LuaEventOperand::op_Addition(nullptr, handler.Get()), managed::ManagedExceptionThrow);
    auto made = managed::New<LuaEventOperand>(2, handler.Get());
    EXPECT_EQ(made->GetOperation(), 2);
    EXPECT_EQ(made->GetEventType(), nullptr);
}
} // namespace luastatetest

namespace luastatetest
{
// The Lua reference rows of the per-type traits.
TEST_F(TableViewsTest, LuaReferenceTraitsMatchReadAndPush)
{
    using VelmoraLua::LuaMatchTraits;
    using VelmoraLua::LuaStackTraits;
    typedef managed::Ref<LuaFunction> F;
    typedef managed::Ref<LuaTable> T;
    typedef managed::Ref<VelmoraLua::LuaThread> Th;
    typedef managed::Ref<VelmoraLua::LuaRef> R;
    Run("function f() end; t = {}; co = coroutine.create(f)");
    lua_getglobal(L, "f");
    lua_getglobal(L, "t");
    lua_getglobal(L, "co");
    lua_pushnil(L);
    lua_pushnumber(L, 1);
    // 1 function, 2 table, 3 thread, 4 nil, 5 number
    EXPECT_TRUE(LuaMatchTraits<F>::Check(L, 1));
    EXPECT_FALSE(LuaMatchTraits<F>::Check(L, 2));
    EXPECT_TRUE(LuaMatchTraits<T>::Check(L, 2));
    EXPECT_TRUE(LuaMatchTraits<Th>::Check(L, 3));
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(LuaMatchTraits<R>::Check(L, i)) << i;
    EXPECT_FALSE(LuaMatchTraits<R>::Check(L, 5));
    EXPECT_TRUE(LuaMatchTraits<T>::Check(L, 4));
    EXPECT_FALSE(LuaMatchTraits<T>::Check(L, 6)); // none is refused

    F f = LuaStackTraits<F>::s_Check(L, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.Get(), Function("f").Get());
    EXPECT_FALSE(LuaStackTraits<T>::s_To(L, 1));
    EXPECT_TRUE(LuaStackTraits<T>::s_To(L, 2));
    EXPECT_TRUE(LuaStackTraits<Th>::s_Check(L, 3));
    R any = LuaStackTraits<R>::s_Check(L, 2);
    EXPECT_EQ(any.Get(), static_cast<VelmoraLua::LuaRef*>(Table("t").Get()));
    EXPECT_FALSE(LuaStackTraits<R>::s_Check(L, 4));
    EXPECT_THROW(LuaStackTraits<R>::s_Check(L, 5), managed::ManagedExceptionThrow);
    EXPECT_THROW(LuaStackTraits<F>::s_Check(L, 2), managed::ManagedExceptionThrow);
    lua_settop(L, 0);
    LuaStackTraits<F>::s_Push(L, f);
    EXPECT_TRUE(lua_isfunction(L, -1));
    LuaStackTraits<F>::s_Push(L, F());
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}
} // namespace luastatetest


namespace luastatetest
{
TEST_F(TableViewsTest, MainTypeCheckerTableAndConversion)
{
    using VelmoraLua::LuaTypeChecker;
    LuaTypeChecker* checker = VelmoraLua::LuaState::GetMainTypeChecker();
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker, VelmoraLua::LuaState::GetMainTypeChecker());
    EXPECT_EQ(checker, state->GetTypeChecker());
    EXPECT_EQ(LuaTypeChecker::GetValueType(VelmoraLua::kLuaValueVector3), managed::ClassOf<QuarnEngine::Vector3>());
    EXPECT_EQ(LuaTypeChecker::GetValueType(VelmoraLua::kLuaValueInt64), managed::Corlib().int64);
    EXPECT_EQ(LuaTypeChecker::GetValueType(0), nullptr);
    EXPECT_EQ(LuaTypeChecker::GetValueType(64), nullptr);
    EXPECT_EQ(LuaTypeChecker::GetValueType(-1), nullptr);
    // A double becomes an int; a type object passes as it is; a failed conversion raises.
    managed::Ref<managed::Object> n = LuaTypeChecker::ChangeType(managed::Box<double>(3.0).Get(), managed::Corlib().int32);
    EXPECT_EQ(managed::Unbox<int32_t>(n.Get()), 3);
    managed::Object* typeObject = managed::Corlib().string->GetTypeObject();
    EXPECT_EQ(LuaTypeChecker::ChangeType(typeObject, managed::Corlib().int32).Get(), typeObject);
    EXPECT_THROW(LuaTypeChecker::ChangeType(S("x").Get(), managed::Corlib().int32), managed::ManagedExceptionThrow);
}
} // namespace luastatetest
