// The reflection module from Lua: every vlua function on the test classes, the handles, the
// method cache and the typed reads.
#include "lua/reflection/LuaReflector.h"
#include "lua/runtime/LuaStack.h"
#include "tests/lua/reflection/ReflectionTestTypes.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace reflectmoduletest
{
using luastatetest::S;
using luastatetest::U8;
using reflecttest::Sample;

class ReflectionModuleTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        Sample::Register();
        VelmoraLua::LuaReflector::Install();
        state = NewState();
        L = state->GetNative();
        Run(L, "vlua.LoadAssembly('ReflectTests') S = vlua.FindType('ReflectTests.Sample') "
               "I = vlua.FindType('System.Int32') Str = vlua.FindType('System.String')");
        if (requireModule)
            Run(L, "require('VelmoraLua.Reflection')");
    }
    void TearDown() override
    {
        VelmoraLua::GetLuaReflectionHooks() = VelmoraLua::LuaReflectionHooks();
        LuaStateTest::TearDown();
    }
    // The error text of a chunk that must fail.
    std::string Fails(const char* chunk)
    {
        if (luaL_dostring(L, chunk) == 0)
        {
            ADD_FAILURE() << "chunk succeeded: " << chunk;
            return std::string();
        }
        std::string e = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(error without text)";
        lua_pop(L, 1);
        return e;
    }
    double Number(const char* expression)
    {
        std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        double v = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return v;
    }
    bool True(const char* expression)
    {
        std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        bool v = lua_toboolean(L, -1) != 0;
        lua_settop(L, 0);
        return v;
    }
    Sample* SampleGlobal(const char* name)
    {
        lua_getglobal(L, name);
        auto* s = dynamic_cast<Sample*>(VelmoraLua::LuaStack::ToObject(L, -1));
        lua_pop(L, 1);
        return s;
    }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    bool requireModule = true;
};
class ReflectionBeforeRequireTest : public ReflectionModuleTest
{
protected:
    void SetUp() override
    {
        requireModule = false;
        ReflectionModuleTest::SetUp();
    }
};

TEST_F(ReflectionModuleTest, ReflectorListsTheTwoFixedAssembliesThenLoadedOnesOnce)
{
    VelmoraLua::LuaReflector* r = VelmoraLua::LuaReflector::get_Instance();
    ASSERT_NE(r, nullptr);
    auto list = r->GetAssemblies();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0]->name, "mscorlib.dll");
    EXPECT_STREQ(list[1]->name, "QuarnEngine.dll");
    EXPECT_STREQ(list[2]->name, "ReflectTests.dll");
    EXPECT_TRUE(True("vlua.LoadAssembly('ReflectTests') == true and vlua.LoadAssembly('QuarnEngine') == true"));
    EXPECT_EQ(r->GetAssemblies().size(), 3u);
    // Unknown names and path-like names raise the load error, never load anything.
    EXPECT_NE(Fails("vlua.LoadAssembly('NoSuchAssembly')").find("Could not load file or assembly 'NoSuchAssembly'"),
              std::string::npos);
    EXPECT_NE(Fails("vlua.LoadAssembly('../x/ReflectTests')").find("Could not load"), std::string::npos);
    EXPECT_EQ(r->GetAssemblies().size(), 3u);
}

TEST_F(ReflectionModuleTest, FindTypeSearchesTheListedAssembliesOnly)
{
    EXPECT_TRUE(True("S ~= nil and I ~= nil and Str ~= nil"));
    EXPECT_TRUE(True("vlua.FindType('QuarnEngine.ReflectProbe') ~= nil"));
    EXPECT_TRUE(True("vlua.FindType('No.Such.Type') == nil"));
    EXPECT_TRUE(True("vlua.FindType('') == nil"));
    // A non-string name is a Lua error from the plain C function, not a crash.
    EXPECT_FALSE(Fails("vlua.FindType({})").empty());
    EXPECT_TRUE(True("select('#', vlua.FindType('System.Int32')) == 1"));
}

TEST_F(ReflectionModuleTest, MethodHandlesCallStaticInstanceVoidAndByRefMethods)
{
    Run(L, "add = vlua.GetMethod(S, 'Add', I, I)");
    EXPECT_EQ(Number("add:Call(2, 40)"), 42.0);
    EXPECT_NE(Fails("add:Call(1, 2, 3)").find("number of arguments"), std::string::npos);
    // By-ref: the result, then the parameter's value after the call.
    Run(L, "bump = vlua.GetMethod(S, 'Bump', I) r1, r2 = bump:Call(5)");
    EXPECT_EQ(Number("r1"), 11.0);
    EXPECT_EQ(Number("r2"), 10.0);
    Run(L, "obj = vlua.GetConstructor(S, I):Call(3) touch = vlua.GetMethod(S, 'Touch')");
    EXPECT_EQ(Number("select('#', touch:Call(obj))"), 0.0);
    ASSERT_NE(SampleGlobal("obj"), nullptr);
    EXPECT_EQ(SampleGlobal("obj")->touched, 1);
    Run(L, "scaled = vlua.GetMethod(S, 'Scaled', I)");
    EXPECT_EQ(Number("scaled:Call(obj, 7)"), 21.0);
    // Errors of the method itself and wrong targets become Lua errors.
    EXPECT_NE(Fails("vlua.GetMethod(S, 'Fail'):Call()").find("invocation"), std::string::npos);
    EXPECT_FALSE(Fails("scaled:Call('x', 7)").empty());
    EXPECT_TRUE(True("vlua.GetMethod(S, 'Missing') == nil"));
    EXPECT_NE(Fails("vlua.GetMethod(S, 'Add', I, nil)").find("Type"), std::string::npos);
    // Destroy checks the count first, then the handle is gone.
    EXPECT_FALSE(Fails("add:Destroy(1)").empty());
    EXPECT_EQ(Number("add:Call(1, 1)"), 2.0);
    Run(L, "add:Destroy()");
    EXPECT_FALSE(Fails("add:Call(1, 1)").empty());
    EXPECT_TRUE(True("tostring(touch):find('LuaMethodHandle') ~= nil"));
}

TEST_F(ReflectionModuleTest, GetTypeMethodPicksTheOverloadByCountAndKinds)
{
    // A name-only handle carries no argument types: only parameterless calls fit it.
    EXPECT_EQ(Number("vlua.GetTypeMethod(S, 'Seven'):Call()"), 7.0);
    EXPECT_NE(Fails("vlua.GetTypeMethod(S, 'Add'):Call(1, 2)").find("number of arguments"), std::string::npos);
    EXPECT_EQ(Number("vlua.GetTypeMethod(S, 'Add', {I, I}):Call(1, 2)"), 3.0);
    EXPECT_EQ(Number("vlua.GetTypeMethod(S, 'Over', {}):Call()"), 1.0);
    EXPECT_EQ(Number("vlua.GetTypeMethod(S, 'Over', {Str}):Call('a')"), 2.0);
    EXPECT_EQ(Number("vlua.GetTypeMethod(S, 'Add', {I, I}, nil):Call(2, 2)"), 4.0);
    EXPECT_EQ(Number("vlua.GetTypeMethod(S, 'Add', 24, nil, {I, I}, nil):Call(3, 3)"), 6.0);
    EXPECT_EQ(Number("vlua.GetTypeMethod(S, 'Add', 24, nil, 1, {I, I}, nil):Call(4, 4)"), 8.0);
    // Binding flags 0 find nothing; static only finds the static method.
    EXPECT_TRUE(True("vlua.GetTypeMethod(S, 'Add', 0) == nil"));
    EXPECT_TRUE(True("vlua.GetTypeMethod(S, 'Touch', 24) == nil and vlua.GetTypeMethod(S, 'Touch', 20) ~= nil"));
    EXPECT_NE(Fails("vlua.GetTypeMethod(S, 'Add', 1, 2, 3)").find(VelmoraLua::LuaReflector::kTypeMethodCountMessage),
              std::string::npos);
    EXPECT_NE(Fails("vlua.GetTypeMethod(S)").find(VelmoraLua::LuaReflector::kTypeMethodCountMessage),
              std::string::npos);
    // Several overloads by name alone: the runtime's ambiguity error, as a Lua error.
    EXPECT_FALSE(Fails("vlua.GetTypeMethod(S, 'Over')").empty());
}

TEST_F(ReflectionModuleTest, PropertyHandlesReadAndWriteWithIndexAndConversion)
{
    Run(L, "obj = vlua.GetConstructor(S, I):Call(5) p = vlua.GetProperty(S, 'Value')");
    EXPECT_EQ(Number("p:Get(obj, nil)"), 5.0);
    Run(L, "p:Set(obj, '12', nil)"); // text converted to the property's type
    EXPECT_EQ(SampleGlobal("obj")->value, 12);
    EXPECT_EQ(Number("p:Get(obj, 0, nil, nil, nil)"), 12.0);
    Run(L, "p:Set(obj, 4, 0, nil, nil, nil)");
    EXPECT_EQ(SampleGlobal("obj")->value, 4);
    EXPECT_NE(Fails("p:Get(obj, nil, 1)").find(VelmoraLua::LuaPropertyHandle::kGetCountMessage), std::string::npos);
    EXPECT_NE(Fails("p:Set(obj, 1)").find(VelmoraLua::LuaPropertyHandle::kSetCountMessage), std::string::npos);
    // Indexer with an object[] of index arguments; overload lines with return and index types.
    Run(L, "D = vlua.FindType('System.Double') item = vlua.GetProperty(S, 'Item', {D}) item:Set(obj, 9, {2})");
    EXPECT_EQ(SampleGlobal("obj")->items[2], 9);
    EXPECT_EQ(Number("item:Get(obj, {2})"), 9.0);
    EXPECT_TRUE(True("vlua.GetProperty(S, 'Value', I) ~= nil and vlua.GetProperty(S, 'Value', Str) == nil"));
    EXPECT_TRUE(True("vlua.GetProperty(S, 'Item', I, {D}) ~= nil and vlua.GetProperty(S, 'Item', I, {Str}) == nil"));
    EXPECT_TRUE(True("vlua.GetProperty(S, 'Value', 0) == nil and vlua.GetProperty(S, 'Nope') == nil"));
    EXPECT_NE(Fails("vlua.GetProperty(S, 'Value', 1, 2)").find(VelmoraLua::LuaReflector::kPropertyCountMessage),
              std::string::npos);
    // A binder object is refused (binders are not emulated); a bad index table element too.
    EXPECT_FALSE(Fails("p:Get(obj, 0, obj, nil, nil)").empty());
    EXPECT_FALSE(Fails("p:Get(obj, print)").empty());
}

TEST_F(ReflectionModuleTest, FieldHandlesConvertValuesAndRefuseWrongCounts)
{
    Run(L, "obj = vlua.CreateInstance(S) f = vlua.GetField(S, 'value') f:Set(obj, 3)");
    EXPECT_EQ(SampleGlobal("obj")->value, 3);
    Run(L, "f:Set(obj, '17')");
    EXPECT_EQ(SampleGlobal("obj")->value, 17);
    EXPECT_EQ(Number("f:Get(obj)"), 17.0);
    Run(L, "vlua.GetField(S, 'ratio'):Set(obj, 2)");
    EXPECT_EQ(SampleGlobal("obj")->ratio, 2.0);
    // A type object passes through unconverted.
    Run(L, "vlua.GetField(S, 'kind'):Set(obj, I)");
    ASSERT_TRUE(SampleGlobal("obj")->kind);
    EXPECT_EQ(SampleGlobal("obj")->kind->GetTypeClass(), managed::Corlib().int32);
    Run(L, "f:Set(obj, 5, 0, nil, nil)");
    EXPECT_EQ(SampleGlobal("obj")->value, 5);
    EXPECT_NE(Fails("f:Set(obj, 1, 2)").find(VelmoraLua::LuaFieldHandle::kSetCountMessage), std::string::npos);
    EXPECT_FALSE(Fails("f:Set(obj, 'abc')").empty()); // conversion failure
    EXPECT_FALSE(Fails("f:Get(nil)").empty());        // instance field without a target
    // Static field: nil target.
    Sample::s_Counter = 6;
    EXPECT_EQ(Number("vlua.GetField(S, 'counter'):Get(nil)"), 6.0);
    EXPECT_TRUE(True("vlua.GetField(S, 'value', 0) == nil and vlua.GetField(S, 'nope') == nil"));
    EXPECT_NE(Fails("vlua.GetField(S)").find(VelmoraLua::LuaReflector::kFieldCountMessage), std::string::npos);
}

TEST_F(ReflectionModuleTest, EmptyDelegateFieldGivesTheFactorysEmptyDelegate)
{
    Run(L, "obj = vlua.CreateInstance(S) cb = vlua.GetField(S, 'callback')");
    EXPECT_TRUE(True("cb:Get(obj) == nil")); // no factory installed
    static managed::Class* asked = nullptr;
    VelmoraLua::GetLuaReflectionHooks().createEmptyDelegate = [](managed::Class* type) {
        asked = type;
        managed::Class* c = reflecttest::Sample::StaticClass();
        return managed::Ref<managed::Object>(
            managed::Delegate::Create(nullptr, managed::FindMethod(c, "Over", 0), nullptr).Get());
    };
    EXPECT_TRUE(True("cb:Get(obj) ~= nil"));
    EXPECT_EQ(asked, managed::Corlib().multicastDelegate);
}

TEST_F(ReflectionModuleTest, ConstructorHandlesAndCreateInstance)
{
    Run(L, "c2 = vlua.GetConstructor(S, I, Str) made = c2:Call(8, 'eight')");
    ASSERT_NE(SampleGlobal("made"), nullptr);
    EXPECT_EQ(SampleGlobal("made")->value, 8);
    EXPECT_EQ(U8(SampleGlobal("made")->label.Get()), "eight");
    EXPECT_FALSE(Fails("c2:Call(8)").empty());
    EXPECT_TRUE(True("vlua.GetConstructor(S, Str, Str) == nil"));
    EXPECT_NE(Fails("vlua.GetConstructor(S, nil)").find("Type expected"), std::string::npos);
    EXPECT_FALSE(Fails("vlua.GetConstructor(S)").empty());  // the runtime refuses a missing type list
    EXPECT_FALSE(Fails("vlua.GetConstructor(obj0)").empty());
    Run(L, "c2:Destroy()");
    EXPECT_FALSE(Fails("c2:Call(1, 'x')").empty());
    // The constructor that fits: a Lua number is a double.
    Run(L, "plain = vlua.CreateInstance(S) two = vlua.CreateInstance(S, 2.5)");
    EXPECT_EQ(SampleGlobal("plain")->value, 0);
    EXPECT_EQ(SampleGlobal("two")->ratio, 2.5);
    EXPECT_NE(Fails("vlua.CreateInstance(nil)").find("Type"), std::string::npos);
    EXPECT_FALSE(Fails("vlua.CreateInstance(S, {}, {}, {})").empty());
}

TEST_F(ReflectionBeforeRequireTest, RequiringTheModuleRegistersTheHandleClassesOnce)
{
    EXPECT_TRUE(True("VelmoraLua == nil or VelmoraLua.LuaMethodHandle == nil"));
    EXPECT_TRUE(True("require('VelmoraLua.Reflection') == true"));
    EXPECT_TRUE(True("VelmoraLua.LuaMethodHandle ~= nil and VelmoraLua.LuaFieldHandle ~= nil"));
    EXPECT_TRUE(True("VelmoraLua.LuaPropertyHandle ~= nil and VelmoraLua.LuaConstructorHandle ~= nil"));
    Run(L, "first = VelmoraLua.LuaMethodHandle require('VelmoraLua.Reflection')");
    EXPECT_TRUE(True("first == VelmoraLua.LuaMethodHandle"));
    // Handles made after registration still work.
    EXPECT_EQ(Number("vlua.GetMethod(S, 'Add', I, I):Call(20, 22)"), 42.0);
    EXPECT_EQ(Number("vlua.GetField(S, 'counter'):Get(nil)"), double(Sample::s_Counter));
}

TEST_F(ReflectionModuleTest, MethodCacheFindsByNameAndExactArgumentTypes)
{
    managed::Class* c = Sample::StaticClass();
    auto types = [](std::initializer_list<managed::Class*> list) {
        managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().type, list.size());
        int64_t i = 0;
        for (managed::Class* k : list)
            a->SetRef(i++, k->GetTypeObject());
        return a;
    };
    using VelmoraLua::LuaMethodCache;
    // One method of the name: it, whatever the types say.
    auto single = LuaMethodCache::Find(c, S("Single").Get(), types({managed::Corlib().int32}).Get());
    ASSERT_TRUE(single);
    EXPECT_STREQ(single->GetMethod()->name, "Single");
    auto none = LuaMethodCache::Find(c, S("Over").Get(), nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->GetMethod()->parameters.empty());
    auto withString = LuaMethodCache::Find(c, S("Over").Get(), types({managed::Corlib().string}).Get());
    ASSERT_TRUE(withString);
    EXPECT_EQ(withString->GetMethod()->parameters.size(), 1u);
    EXPECT_FALSE(LuaMethodCache::Find(c, S("Over").Get(), types({managed::Corlib().int32}).Get()));
    EXPECT_FALSE(LuaMethodCache::Find(c, S("Nothing").Get(), nullptr));

    managed::Ref<Sample> target = managed::New<Sample>(6);
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 1);
    args->SetRef(0, managed::Box<int32_t>(2).Get());
    managed::Ref<managed::Object> r = LuaMethodCache::InvokeByArgs(S("Scaled").Get(), target.Get(), args.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ(managed::Unbox<int32_t>(r.Get()), 12);
    r = LuaMethodCache::InvokeByName(S("Scaled").Get(), target.Get(), args.Get());
    EXPECT_EQ(managed::Unbox<int32_t>(r.Get()), 12);
    auto expectNull = [](auto body) {
        try
        {
            body();
            ADD_FAILURE() << "no exception";
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            EXPECT_STREQ(t.exception->GetClass()->name, "NullReferenceException");
        }
    };
    expectNull([&] { LuaMethodCache::InvokeByName(S("Scaled").Get(), nullptr, args.Get()); });
    expectNull([&] { LuaMethodCache::InvokeByName(S("Missing").Get(), target.Get(), args.Get()); });
    args->SetRef(0, nullptr);
    expectNull([&] { LuaMethodCache::InvokeByArgs(S("Scaled").Get(), target.Get(), args.Get()); });
}

TEST_F(ReflectionModuleTest, CheckVariantAndCheckObjectArrayReadByType)
{
    using VelmoraLua::LuaReflectionStack;
    lua_settop(L, 0);
    lua_pushnumber(L, 3.0);
    lua_pushnil(L);
    lua_pushboolean(L, 1);
    lua_pushstring(L, "text");
    Run(L, "return 1, 'two', nil, 4");
    lua_newtable(L);
    lua_pushvalue(L, 5);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, 6);
    lua_rawseti(L, -2, 2);
    lua_pushvalue(L, 8);
    lua_rawseti(L, -2, 3);
    // Nullable int: nil gives null, a number converts.
    managed::Class* nullableInt =
        managed::FindClassByQualifiedName("System.Nullable`1[[System.Int32, mscorlib]]", 43);
    if (nullableInt != nullptr)
    {
        EXPECT_FALSE(LuaReflectionStack::CheckVariant(L, 2, nullableInt));
        auto v = LuaReflectionStack::CheckVariant(L, 1, nullableInt);
        ASSERT_TRUE(v);
        EXPECT_EQ(managed::Unbox<int32_t>(v.Get()), 3);
    }
    auto i = LuaReflectionStack::CheckVariant(L, 1, managed::Corlib().int32);
    EXPECT_EQ(i->GetClass(), managed::Corlib().int32);
    EXPECT_TRUE(managed::Unbox<bool>(LuaReflectionStack::CheckVariant(L, 3, managed::Corlib().boolean).Get()));
    EXPECT_EQ(U8(static_cast<managed::String*>(LuaReflectionStack::CheckVariant(L, 4, managed::Corlib().string).Get())),
              "text");
    EXPECT_FALSE(LuaReflectionStack::CheckVariant(L, 2, managed::Corlib().string));
    ExpectBridgeError([&] { LuaReflectionStack::CheckVariant(L, 4, managed::Corlib().int32); });
    auto array = LuaReflectionStack::CheckObjectArray(L, 9);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->GetLength(), 3u);
    EXPECT_EQ(U8(static_cast<managed::String*>(array->GetRef(1))), "two");
    EXPECT_FALSE(LuaReflectionStack::CheckObjectArray(L, 2));
    ExpectBridgeError([&] { LuaReflectionStack::CheckObjectArray(L, 1); });
    lua_settop(L, 0);
}
} // namespace reflectmoduletest

namespace reflectmoduletest
{
// Names come from scripts: odd ones give nil or a Lua error, never a crash.
TEST_F(ReflectionModuleTest, OddNamesFromScriptsGiveNilOrLuaErrors)
{
    const char* nilCases[] = {
        "vlua.FindType('System.Int32\\0junk')",
        "vlua.FindType(string.rep('A.', 5000))",
        "vlua.FindType('ReflectTests.Sample[]') ~= nil and nil",
        "vlua.GetMethod(S, string.rep('x', 10000))",
        "vlua.GetField(S, '')",
        "vlua.GetProperty(S, 'value')",
        "vlua.GetTypeMethod(S, 'Add', 4)",
        "vlua.FindType(nil)",
    };
    for (const char* expression : nilCases)
        EXPECT_TRUE(True((std::string("(") + expression + ") == nil").c_str())) << expression;
    const char* errorCases[] = {
        "vlua.GetMethod(nil, 'Add')",
        "vlua.GetMethod(S, nil)",
        "vlua.GetField(S, nil)",
        "vlua.GetField(nil, 'value')",
        "vlua.GetProperty(nil, 'Value')",
        "vlua.GetProperty(S, {})",
        "vlua.GetConstructor(nil)",
        "vlua.GetConstructor('S')",
        "vlua.CreateInstance('S')",
        "vlua.LoadAssembly(nil)",
        "vlua.LoadAssembly('')",
        "vlua.LoadAssembly('ReflectTests\\0.dll')",
    };
    for (const char* chunk : errorCases)
        EXPECT_FALSE(Fails(chunk).empty()) << chunk;
    // The state is still usable afterwards.
    EXPECT_EQ(Number("vlua.GetMethod(S, 'Add', I, I):Call(1, 1)"), 2.0);
}
} // namespace reflectmoduletest
