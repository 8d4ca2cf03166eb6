// Table and coroutine operations, the typed calling family (through a function reference, by
// name, on a table field), typed table stores and typed coroutine resumes.
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaTypedCalls.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaFunction;
using VelmoraLua::LuaTable;
using VelmoraLua::LuaThread;
using StringRef = managed::Ref<managed::String>;

class TypedCallTest : public MarshalTest
{
protected:
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    managed::Ref<LuaFunction> Fn(const char* path) { return state->FindFunction(S(path).Get()); }
    managed::Ref<LuaTable> Table(const char* path) { return state->GetTable(S(path).Get()); }
    managed::Ref<LuaThread> Thread(const char* chunk)
    {
        int top = lua_gettop(L);
        EXPECT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
        managed::Ref<LuaThread> t = state->CheckLuaThread(-1);
        lua_settop(L, top);
        return t;
    }
    std::string Global(const char* expression)
    {
        std::string chunk = std::string("return tostring(") + expression + ")";
        int top = lua_gettop(L);
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0);
        std::string r = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_settop(L, top);
        return r;
    }
    // Runs a body that must raise; the message and the class name.
    template <typename F>
    std::string Raised(F body, std::string* cls = nullptr) { return ManagedError(body, cls); }
};

// ---- table and coroutine operations ----
TEST_F(TypedCallTest, TableKeyOperationsLeaveTheStackAsFound)
{
    Run("t = { f = function() return 1 end, n = 5, 10, nil, 30, x = 'y' } "
        "setmetatable(t, { __index = function(_, k) return k .. '!' end }) "
        "plain = { 'a', 'b', 'c', k = 1, j = 2 } empty = {} "
        "called = 0 calls = { go = function() called = called + 1 end, num = 3 }");
    lua_pushinteger(L, 99); // something of an enclosing caller
    managed::Ref<LuaTable> t = Table("t");
    EXPECT_TRUE(t->RawGetLuaFunction(S("f").Get()));
    EXPECT_FALSE(t->RawGetLuaFunction(S("missing").Get())); // raw: __index not consulted
    std::string cls;
    Raised([&] { t->RawGetLuaFunction(S("n").Get()); }, &cls);
    EXPECT_EQ(lua_gettop(L), 1);

    // The field read honours metamethods.
    EXPECT_EQ(U8(static_cast<managed::String*>(t->GetField(S("zz").Get()).Get())), "zz!");
    t->AddTable(S("sub").Get());
    EXPECT_EQ(Global("type(rawget(t, 'sub')) == 'table' and next(rawget(t, 'sub')) == nil"), "true");

    // A key without a function is not an error; one with a function is called.
    managed::Ref<LuaTable> calls = Table("calls");
    calls->Call(S("num").Get());
    calls->Call(S("absent").Get());
    calls->Call(S("go").Get());
    EXPECT_EQ(Global("called"), "1");

    managed::Ref<managed::Array> a = Table("plain")->ToArray();
    ASSERT_EQ(a->GetLength(), 3u);
    EXPECT_EQ(U8(static_cast<managed::String*>(a->Data<managed::Object*>()[2])), "c");
    EXPECT_EQ(Table("empty")->ToArray()->GetLength(), 0u);
    managed::Ref<managed::Array> holes = t->ToArray();
    EXPECT_TRUE(holes->GetLength() == 3u || holes->GetLength() == 1u); // # of a table with a hole
    if (holes->GetLength() == 3u)
    {
        EXPECT_EQ(holes->Data<managed::Object*>()[1], nullptr);
    }

    EXPECT_FALSE(Table("plain")->GetMetaTable());
    managed::Ref<LuaTable> meta = t->GetMetaTable();
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->GetField(S("__index").Get()));
    EXPECT_EQ(U8(t->ToString().Get()).rfind("LuaTable(0x", 0), 0u);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 99);
}

TEST_F(TypedCallTest, RawOperationsOnAReleasedTableRaiseInsteadOfCrashing)
{
    Run("rt = {}");
    managed::Ref<LuaTable> t = Table("rt");
    t->Dispose();
    std::string cls;
    Raised([&] { t->AddTable(S("x").Get()); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    Raised([&] { t->ToArray(); });
    Raised([&] { t->RawSetIndex<double>(1, 2.0); });
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TypedCallTest, ResumeYieldsFinishesAndReportsTheCoroutineTraceback)
{
    managed::Ref<LuaThread> co = Thread("return coroutine.create(function() coroutine.yield(1) end)");
    EXPECT_EQ(co->Resume(), 1);
    EXPECT_GT(co->GetReference(), 0);
    EXPECT_EQ(co->Resume(), 0);
    EXPECT_LE(co->GetReference(), 0); // disposed when it finished

    managed::Ref<LuaThread> bad =
        Thread("return coroutine.create(function() local function inner() error('broken coroutine') end inner() end)");
    // Values of an enclosing call stay: the failure sets the stack back, it does not empty it.
    lua_pushinteger(L, 7);
    lua_pushinteger(L, 8);
    std::string cls;
    std::string m = Raised([&] { bad->Resume(); }, &cls);
    EXPECT_EQ(cls, "LuaBridgeException");
    EXPECT_NE(m.find("broken coroutine"), std::string::npos);
    EXPECT_NE(m.find("stack traceback:"), std::string::npos);
    EXPECT_NE(m.find("inner"), std::string::npos) << m;
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tointeger(L, 2), 8);
}

// ---- typed calls through a function reference ----
TEST_F(TypedCallTest, InvokeThroughAReferenceUsesEachTypesPushAndRead)
{
    Run("function mix(o, v, n) return n + v.x + v.y + v.z + (o and 100 or 0), 'second', 'third' end "
        "function nothing() end "
        "function name(s) return s .. '!' end "
        "function boom() error('lua failure') end "
        "function nine(a,b,c,d,e,f,g,h,i) seen = a..b..c..d..e..f..g..h..i end");
    lua_pushinteger(L, 5);
    managed::Ref<managed::Object> o = Live<QuarnEngine::GameObject>();
    managed::Ref<LuaFunction> mix = Fn("mix");
    double r = mix->Invoke<double, managed::Object*, QuarnEngine::Vector3, double>(o.Get(), QuarnEngine::Vector3(1, 2, 3), 0.5);
    EXPECT_DOUBLE_EQ(r, 106.5);
    EXPECT_EQ(lua_gettop(L), 1); // the extra results went with the end step
    EXPECT_EQ(mix->GetSavedTop(), -1);

    StringRef s = Fn("name")->Invoke<StringRef, StringRef>(S("hi"));
    EXPECT_EQ(U8(s.Get()), "hi!");
    // Nothing returned: the read of the empty slot decides (a missing value is no number).
    std::string cls;
    Raised([&] { Fn("nothing")->Invoke<double>(); }, &cls);
    EXPECT_EQ(cls, "LuaBridgeException");
    EXPECT_EQ(lua_gettop(L), 1);
    Raised([&] { Fn("name")->Invoke<double, StringRef>(S("x")); }); // a result of the wrong type
    EXPECT_EQ(lua_gettop(L), 1);

    managed::Ref<LuaFunction> boom = Fn("boom");
    std::string m = Raised([&] { boom->Call<double>(1.0); }, &cls);
    EXPECT_EQ(cls, "LuaBridgeException");
    EXPECT_NE(m.find("lua failure"), std::string::npos);
    EXPECT_EQ(boom->GetSavedTop(), -1);
    EXPECT_EQ(lua_gettop(L), 1);

    // A function that yields from inside a protected call from C: a bridge error, stack kept.
    Run("function yields() coroutine.yield(1) end");
    m = Raised([&] { Fn("yields")->Invoke<double>(); }, &cls);
    EXPECT_EQ(cls, "LuaBridgeException");
    EXPECT_EQ(lua_gettop(L), 1);

    Fn("nine")->Call<StringRef, StringRef, StringRef, StringRef, StringRef, StringRef, StringRef, StringRef, StringRef>(
        S("1"), S("2"), S("3"), S("4"), S("5"), S("6"), S("7"), S("8"), S("9"));
    EXPECT_EQ(Global("seen"), "123456789");
    EXPECT_EQ(lua_gettop(L), 1);
}

int FailingPushBody(lua_State*, double)
{
    managed::RaiseException("System", "InvalidOperationException", "push refused");
}
void FailingPush(lua_State* L, double v)
{
    FailingPushBody(L, v);
}

TEST_F(TypedCallTest, AFailingArgumentPushCallsNothingAndRestoresTheStack)
{
    Run("hits = 0 function count(a, b) hits = hits + 1 end");
    auto saved = VelmoraLua::LuaStackTraits<double>::s_Push;
    VelmoraLua::LuaStackTraits<double>::s_Push = &FailingPush;
    managed::Ref<LuaFunction> f = Fn("count");
    std::string m = Raised([&] { f->Call<StringRef, double>(S("a"), 1.0); });
    VelmoraLua::LuaStackTraits<double>::s_Push = saved;
    EXPECT_EQ(m, "push refused");
    EXPECT_EQ(Global("hits"), "0");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(f->GetSavedTop(), -1);
}

// The re-entrant callback: calls the same reference again from inside its own call.
LuaFunction* gTypedNested = nullptr;
int TypedNestedBody(lua_State*)
{
    double inner = gTypedNested->Invoke<double, double>(0.0);
    (void)inner;
    return 0;
}

TEST_F(TypedCallTest, ReentrantTypedCallsSeeTheirOwnArgumentsAndResults)
{
    SetGlobal("reenter", &VelmoraLua::LuaMethodEntry<TypedNestedBody>);
    Run("function rec(n) if n > 0 then reenter() end return n * 2 end");
    managed::Ref<LuaFunction> f = Fn("rec");
    gTypedNested = f.Get();
    EXPECT_DOUBLE_EQ((f->Invoke<double, double>(21.0)), 42.0);
    EXPECT_EQ(f->GetSavedTop(), -1);
    EXPECT_EQ(f->GetSavedCallDepth(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    gTypedNested = nullptr;
}

TEST_F(TypedCallTest, PushValueAndPushAsOnTheState)
{
    state->PushValue<double>(2.5);
    state->PushValue<StringRef>(S("text"));
    state->PushValue<QuarnEngine::Vector3>(QuarnEngine::Vector3(1, 2, 3));
    EXPECT_DOUBLE_EQ(state->ReadValue<double>(1), 2.5);
    EXPECT_EQ(U8(state->ReadValue<StringRef>(2).Get()), "text");
    EXPECT_FLOAT_EQ(state->ReadValue<QuarnEngine::Vector3>(3).z, 3.0f);
    managed::Ref<QuarnEngine::GameObject> go = Live<QuarnEngine::GameObject>();
    state->PushAs<QuarnEngine::GameObject>(go.Get());
    EXPECT_EQ(lua_type(L, 4), LUA_TUSERDATA);
    state->PushAs<QuarnEngine::GameObject>(nullptr);
    EXPECT_EQ(lua_type(L, 5), LUA_TNIL);
    lua_settop(L, 0);
}

TEST_F(TypedCallTest, ACallOnAClosedStateRaisesBeforeAnythingIsPushed)
{
    Run("function g(x) return x end");
    managed::Ref<LuaFunction> f = Fn("g");
    managed::Ref<LuaTable> t = state->NewTable();
    state->Close();
    std::string cls;
    Raised([&] { f->Invoke<double, double>(1.0); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    Raised([&] { f->Call<double>(1.0); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    Raised([&] { t->Invoke<double>(S("g").Get()); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
}

// ---- by name and on table fields ----
TEST_F(TypedCallTest, InvokeByNameWalksDottedNamesAndWarnsOnlyWhenAsked)
{
    Run("a = { b = { add = function(x, y) return x + y end } } "
        "setmetatable(a.b, { __index = { hidden = function() return 1 end } }) "
        "notfn = {} function top(x) return x * 3 end "
        "function fail() error('by name failed') end");
    lua_pushinteger(L, 1);
    EXPECT_DOUBLE_EQ((state->Invoke<double, double, double>(S("a.b.add").Get(), 2.0, 3.0, true)), 5.0);
    EXPECT_DOUBLE_EQ((state->Invoke<double, double>(S("top").Get(), 2.0, true)), 6.0);
    EXPECT_DOUBLE_EQ((state->Invoke<double, double>(S(".top").Get(), 1.0, true)), 0.0); // the whole name
    size_t before = Lines().size();
    // Only a metamethod provides it: the raw read of the last component does not find it.
    EXPECT_DOUBLE_EQ(state->Invoke<double>(S("a.b.hidden").Get(), false), 0.0);
    EXPECT_EQ(state->Invoke<StringRef>(S("notfn").Get(), false).Get(), nullptr);
    EXPECT_EQ(Lines().size(), before);
    EXPECT_EQ(state->Invoke<StringRef>(S("notfn").Get(), true).Get(), nullptr);
    ASSERT_EQ(Lines().size(), before + 1);
    EXPECT_NE(Lines().back().text.find("notfn"), std::string::npos);
    std::string m = Raised([&] { state->Call<double>(S("fail").Get(), 1.0, true); });
    EXPECT_NE(m.find("by name failed"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(TypedCallTest, TableFieldCallsAndTypedStores)
{
    Run("obj = setmetatable({}, { __index = { twice = function(self, x) return x * 2 end } }) "
        "obj.num = 4 obj.echo = function(self, s) last = s end "
        "guarded = setmetatable({}, { __newindex = function() error('read only') end })");
    managed::Ref<LuaTable> obj = Table("obj");
    EXPECT_DOUBLE_EQ((obj->Invoke<double, managed::Object*, double>(S("twice").Get(), nullptr, 8.0)), 16.0);
    EXPECT_DOUBLE_EQ((obj->Invoke<double>(S("num").Get())), 0.0); // not a function: default
    obj->Call<managed::Object*, StringRef>(S("echo").Get(), nullptr, S("seen"));
    EXPECT_EQ(Global("last"), "seen");

    obj->RawSet<StringRef, double>(S("k"), 1.5);
    obj->RawSetIndex<StringRef>(0, S("zero"));
    obj->RawSetIndex<StringRef>(-2, S("minus"));
    obj->SetField<double>(S("f").Get(), 9.0);
    EXPECT_EQ(Global("obj.k .. obj[0] .. obj[-2] .. obj.f"), "1.5zerominus9");

    std::string m = Raised([&] { Table("guarded")->SetField<double>(S("x").Get(), 1.0); });
    EXPECT_NE(m.find("read only"), std::string::npos);

    // A released table: nil stands in for it and the protected read fails.
    managed::Ref<LuaTable> gone = state->NewTable();
    gone->Dispose();
    Raised([&] { gone->Invoke<double>(S("x").Get()); });
    EXPECT_EQ(lua_gettop(L), 0);
}

// ---- typed resumes ----
TEST_F(TypedCallTest, TypedResumesPassArgumentsAndReceiveTheLastYield)
{
    managed::Ref<LuaThread> co =
        Thread("return coroutine.create(function(a, b) local c = coroutine.yield(a .. b, 'last') "
               "coroutine.yield(c) return 'done' end)");
    StringRef got;
    EXPECT_EQ((co->Resume<StringRef, StringRef, StringRef>(VelmoraLua::LuaReceive(got), S("x"), S("y"))), 1);
    EXPECT_EQ(U8(got.Get()), "last");
    EXPECT_EQ((co->Resume<StringRef, StringRef>(VelmoraLua::LuaReceive(got), S("again"))), 1);
    EXPECT_EQ(U8(got.Get()), "again");
    EXPECT_EQ((co->Resume<StringRef>(VelmoraLua::LuaReceive(got))), 0);
    EXPECT_EQ(got.Get(), nullptr); // the returned value is not read
    EXPECT_LE(co->GetReference(), 0);

    // Nothing yielded while a number is wanted: the read of the empty slot raises; the
    // coroutine stays usable.
    managed::Ref<LuaThread> empty = Thread("return coroutine.create(function() coroutine.yield() end)");
    double number = -1;
    std::string cls;
    Raised([&] { empty->Resume<double>(VelmoraLua::LuaReceive(number)); }, &cls);
    EXPECT_EQ(cls, "LuaBridgeException");
    EXPECT_GT(empty->GetReference(), 0);
    EXPECT_EQ(empty->Resume<double>(VelmoraLua::LuaReceive(number)), 0);

    managed::Ref<LuaThread> plain = Thread("return coroutine.create(function(a) coroutine.yield() end)");
    EXPECT_EQ(plain->Resume<StringRef>(S("a")), 1);
    EXPECT_EQ(plain->Resume<StringRef>(S("b")), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TypedCallTest, ResumingNoCoroutineOrAfterAFailedPushIsSafe)
{
    managed::Ref<LuaThread> co = Thread("return coroutine.create(function(...) got = select('#', ...) "
                                        "coroutine.yield() end)");
    // A value that is no coroutine and a released reference raise instead of resuming nothing.
    managed::Ref<LuaThread> wrong = managed::New<LuaThread>(state->NewTable()->GetReference(), state);
    std::string m = Raised([&] { wrong->Resume(); });
    EXPECT_NE(m.find("no coroutine"), std::string::npos);
    managed::Ref<LuaThread> released = Thread("return coroutine.create(function() end)");
    released->Dispose();
    Raised([&] { released->Resume<double>(1.0); });

    auto saved = VelmoraLua::LuaStackTraits<double>::s_Push;
    VelmoraLua::LuaStackTraits<double>::s_Push = &FailingPush;
    Raised([&] { co->Resume<StringRef, double>(S("pushed"), 1.0); });
    VelmoraLua::LuaStackTraits<double>::s_Push = saved;
    // The argument pushed before the failure did not stay for this resume.
    EXPECT_EQ(co->Resume<double>(2.0), 1);
    EXPECT_EQ(Global("got"), "1");
    EXPECT_EQ(lua_gettop(L), 0);
}
} // namespace luastatetest
