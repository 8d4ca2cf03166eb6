// The state's thin stack operations, its enum/static-library/constant registration and type
// bookkeeping, and script execution from text, buffers and require. Every operation must leave
// the stack top as it found it, also when it raises: KeepsTop checks that around each call.
#include "tests/lua/runtime/LuaStateFixture.h"
#include <cstdio>
#include <cstdint>
#include <string>
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStateTypes.h"

namespace luastatetest
{
using VelmoraLua::LuaBridgeException;
using VelmoraLua::LuaState;
using VelmoraLua::ScriptLoader;

namespace luastateopstests_detail
{
// A Lua-callable that records a managed exception as pending and then fails, as a wrapper does.
int FailWithPending(lua_State* L)
{
    LuaBridgeException::SetPending(managed::New<LuaBridgeException>(managed::String::NewUTF8("managed cause").Get(), nullptr, 1));
    return luaL_error(L, "wrapper failed");
}
int EventAdd(lua_State* L)
{
    lua_pushstring(L, "added");
    return 1;
}

std::string ExceptionClassName(const managed::ManagedExceptionThrow& t)
{
    return t.exception ? std::string(t.exception->GetClass()->name) : std::string();
}

managed::Class* TestEnum()
{
    static managed::Class* c = [] {
        managed::Class* k = managed::CreateClass(managed::GetOrCreateImage("LuaStateOpsTests.dll"), "Tests", "Mood");
        k->parent = managed::Corlib().enumType;
        k->kind = managed::kClassKindEnum;
        k->elementClass = managed::Corlib().int32;
        k->typeCode = managed::kTypeValueType;
        k->instanceSize = 4;
        return k;
    }();
    return c;
}
} // namespace luastateopstests_detail

class LuaStateOpsTest : public LuaStateTest
{
protected:
    // Runs body and checks the stack top is the same afterwards, raised or not. Answers the
    // bridge exception's message ("" when nothing was raised).
    template <typename F>
    std::string KeepsTop(LuaState* s, F body, bool expectRaise = false)
    {
        int32_t top = s->LuaGetTop();
        std::string message;
        bool raised = false;
        try
        {
            body();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            raised = true;
            EXPECT_NE(dynamic_cast<LuaBridgeException*>(t.exception.Get()), nullptr)
                << "not a LuaBridgeException: " << U8(managed::GetExceptionMessage(t.exception.Get()).Get());
            message = t.exception ? U8(t.exception->m_Message.Get()) : std::string();
        }
        EXPECT_EQ(raised, expectRaise) << message;
        EXPECT_EQ(s->LuaGetTop(), top) << "the stack top moved";
        return message;
    }
};

// ---------------------------------------------------------------- thin operations

TEST_F(LuaStateOpsTest, IndexAndTypeTestsFollowTheAdaptationRules)
{
    LuaState* s = NewState();
    s->LuaPushNil();
    s->LuaPushNumber(12);
    s->LuaNewTable();
    EXPECT_EQ(s->LuaAbsIndex(-1), 3);
    EXPECT_EQ(s->LuaAbsIndex(-3), 1);
    EXPECT_EQ(s->LuaAbsIndex(2), 2);
    EXPECT_EQ(s->LuaAbsIndex(0), 4) << "0 gives top + 1";
    EXPECT_EQ(s->LuaAbsIndex(-10002), -10002) << "pseudo-indices stay";
    EXPECT_EQ(s->LuaAbsIndex(LuaState::LuaUpValueIndex(2)), -10004);

    EXPECT_TRUE(s->LuaIsBoolean(1)) << "nil counts as a boolean";
    EXPECT_FALSE(s->LuaIsBoolean(2));
    EXPECT_FALSE(s->LuaIsBoolean(10)) << "none is no boolean";
    EXPECT_TRUE(s->LuaIsNoneOrNil(10));
    EXPECT_TRUE(s->LuaIsNone(10));
    EXPECT_TRUE(s->LuaIsNil(1));
    EXPECT_TRUE(s->LuaIsTable(3));
    EXPECT_TRUE(s->LuaIsNumber(2));
    EXPECT_TRUE(s->LuaIsString(2)) << "a number is a string for Lua";
    EXPECT_EQ(s->LuaType(10), -1);
    EXPECT_EQ(U8(s->LuaTypeNameAt(3)), "table");

    EXPECT_FALSE(s->LuaToString(3)) << "a table reads as null";
    EXPECT_EQ(U8(s->LuaToString(2).Get()), "12");
    EXPECT_FALSE(s->LuaToString(1));
    s->LuaSetTop(0);

    // The type-name table starts at code -1; codes outside -1..8 are an index error.
    EXPECT_EQ(U8(LuaState::LuaTypeName(-1)), U8(VelmoraLua::LuaNative::TypeName(-1)));
    EXPECT_EQ(U8(LuaState::LuaTypeName(8)), "thread");
    for (int32_t bad : {-2, 9})
    {
        try
        {
            LuaState::LuaTypeName(bad);
            ADD_FAILURE() << "code " << bad << " gave a name";
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            EXPECT_EQ(luastateopstests_detail::ExceptionClassName(t), "IndexOutOfRangeException");
        }
    }
}

TEST_F(LuaStateOpsTest, NumbersPushAsDoublesAndUnsignedStaysPositive)
{
    LuaState* s = NewState();
    s->PushUInt32(UINT32_MAX);
    s->PushInt32(INT32_MIN);
    s->LuaPushInteger(-7);
    s->LuaPushBoolean(true);
    EXPECT_EQ(s->LuaToNumber(1), 4294967295.0);
    EXPECT_EQ(s->LuaToNumber(2), -2147483648.0);
    EXPECT_EQ(s->LuaToInteger(3), -7);
    EXPECT_TRUE(s->LuaToBoolean(4));
    EXPECT_FALSE(s->LuaToBoolean(10));
    EXPECT_TRUE(s->LuaPushThread()) << "the state itself is the main thread";
    EXPECT_TRUE(s->LuaIsThread(-1));
    s->LuaSetTop(0);
}

TEST_F(LuaStateOpsTest, CheckedReadsRaiseTheArgumentTypeError)
{
    LuaState* s = NewState();
    s->LuaNewTable();
    s->LuaPushString(S("h\xC3\xA9").Get());
    s->LuaPushNumber(0);
    std::string m = KeepsTop(s, [&] { s->LuaCheckInteger(1); }, true);
    EXPECT_NE(m.find("number"), std::string::npos) << m;
    EXPECT_NE(m.find("table"), std::string::npos) << m;
    EXPECT_EQ(s->LuaCheckInteger(3), 0) << "a zero that is a number is fine";
    int32_t length = -1;
    EXPECT_EQ(U8(s->LuaCheckLString(2, &length).Get()), "h\xC3\xA9");
    EXPECT_EQ(length, 3) << "the length is in bytes";
    m = KeepsTop(s, [&] { s->LuaCheckLString(1, &length); }, true);
    EXPECT_NE(m.find("string"), std::string::npos) << m;
    m = KeepsTop(s, [&] { s->LuaTypeError(1, S("Widget").Get(), nullptr); }, true);
    EXPECT_NE(m.find("Widget"), std::string::npos) << m;
    s->LuaSetTop(0);
}

TEST_F(LuaStateOpsTest, ByteStringLimitRaisesBeforeAnythingIsPushed)
{
    LuaState* s = NewState();
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 4);
    std::memcpy(bytes->GetData(), "ab\0c", 4);
    KeepsTop(s, [&] { s->LuaPushLString(bytes.Get(), 2147483392); }, true);
    KeepsTop(s, [&] { s->LuaPushLString(bytes.Get(), 5); }, true); // beyond the array
    s->PushBytes(bytes.Get());
    int32_t length = 0;
    const char* p = s->LuaToLString(-1, &length);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, size_t(length)), std::string("ab\0c", 4)) << "bytes pass whole, zero included";
    s->LuaPushLString(bytes.Get(), 2);
    EXPECT_EQ(s->LuaObjLen(-1), 2);
    s->LuaSetTop(0);
}

TEST_F(LuaStateOpsTest, ProtectedTableAccessTurnsLuaErrorsIntoExceptions)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "trap = setmetatable({}, {__index = function() error('no reads here') end,"
           " __newindex = function() error('no writes here') end})");
    s->LuaGetGlobal(S("trap").Get());
    s->LuaPushString(S("k").Get());
    // The C function leaves its message; the raise leaves the stack as it was left.
    int32_t before = s->LuaGetTop();
    try
    {
        s->LuaGetTable(1);
        ADD_FAILURE() << "no raise";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_NE(U8(t.exception->m_Message.Get()).find("no reads here"), std::string::npos);
    }
    EXPECT_EQ(s->LuaGetTop(), before);
    s->LuaSetTop(1);
    s->LuaPushString(S("k").Get());
    s->LuaPushNumber(1);
    EXPECT_THROW(s->LuaSetTable(1), managed::ManagedExceptionThrow);
    s->LuaSetTop(0);

    s->LuaPushNumber(5);
    s->LuaSetGlobal(S("five").Get());
    s->LuaGetGlobal(S("five").Get());
    s->LuaRawGetGlobal(S("five").Get());
    EXPECT_TRUE(s->LuaRawEqual(-1, -2));
    EXPECT_EQ(s->LuaToNumber(-1), 5.0);
    s->LuaSetTop(0);
    s->LuaGetRegistryField(S("_LOADED").Get());
    EXPECT_TRUE(s->LuaIsTable(-1));
    s->LuaSetTop(0);
}

TEST_F(LuaStateOpsTest, PCallKeepsResultsAndCarriesThePendingException)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "function three() return 1, 2, 3 end");
    s->LuaPushTraceback();
    int32_t handler = s->LuaGetTop();
    s->LuaGetGlobal(S("three").Get());
    s->PCall(0, handler);
    EXPECT_EQ(s->LuaGetTop(), handler + 3) << "all results kept";
    s->LuaSetTop(0);

    s->LuaPushTraceback();
    s->LuaPushCFunction(&luastateopstests_detail::FailWithPending);
    try
    {
        s->PCall(0, 1);
        ADD_FAILURE() << "no raise";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_NE(U8(t.exception->m_Message.Get()).find("wrapper failed"), std::string::npos);
        ASSERT_TRUE(t.exception->m_InnerException);
        EXPECT_EQ(U8(t.exception->m_InnerException->m_Message.Get()), "managed cause");
    }
    EXPECT_EQ(LuaBridgeException::PeekPending(), nullptr) << "the pending slot is cleared";
    EXPECT_EQ(s->LuaGetTop(), 1) << "the message is dropped, the handler stays";
    s->LuaSetTop(0);
}

TEST_F(LuaStateOpsTest, LuaDoFileRestoresTheTopOnFailure)
{
    LuaState* s = NewState();
    char good[] = "/tmp/luastateopsXXXXXX";
    int fd = mkstemp(good);
    ASSERT_GE(fd, 0);
    const char text[] = "result_from_file = 42 return 1, 2";
    ASSERT_EQ(write(fd, text, sizeof(text) - 1), ssize_t(sizeof(text) - 1));
    close(fd);
    int32_t top = s->LuaGetTop();
    EXPECT_TRUE(s->LuaDoFile(S(good).Get()));
    EXPECT_EQ(s->LuaGetTop(), top + 2) << "a plain do-file keeps its results";
    s->LuaSetTop(0);
    s->LuaGetGlobal(S("result_from_file").Get());
    EXPECT_EQ(s->LuaToNumber(-1), 42.0);
    s->LuaSetTop(0);

    FILE* f = std::fopen(good, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("local x = = 1", f);
    std::fclose(f);
    std::string m = KeepsTop(s, [&] { s->LuaDoFile(S(good).Get()); }, true);
    EXPECT_NE(m.find(":1:"), std::string::npos) << m;
    KeepsTop(s, [&] { s->LuaDoFile(S("/nonexistent/luastateops.lua").Get()); }, true);
    std::remove(good);
}

TEST_F(LuaStateOpsTest, ValueTypeNamesReadTheTableThenTheFixedFormat)
{
    EXPECT_EQ(U8(LuaState::GetValueTypeName(1).Get()), "Vector3");
    EXPECT_EQ(U8(LuaState::GetValueTypeName(12).Get()), "uint64");
    EXPECT_EQ(U8(LuaState::GetValueTypeName(64).Get()), "ValueType#64");
    EXPECT_EQ(U8(LuaState::GetValueTypeName(-3).Get()), "ValueType#-3");
    try
    {
        LuaState::GetValueTypeName(63);
        ADD_FAILURE() << "63 is inside the table's range but past its names";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_EQ(luastateopstests_detail::ExceptionClassName(t), "IndexOutOfRangeException");
    }
}

TEST_F(LuaStateOpsTest, ToVector3ReadsTheScriptVectorAtARelativeIndex)
{
    LuaState* s = StartedState();
    lua_State* L = s->GetNative();
    Run(L, "v = Vector3.New(1.5, -2, 3)");
    s->LuaGetGlobal(S("v").Get());
    s->LuaPushNil();
    QuarnEngine::Vector3 v = s->ToVector3(-2);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(s->LuaGetTop(), 2);
    s->LuaSetTop(0);
}

TEST_F(LuaStateOpsTest, CharBufferAndObjectReadsByKind)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    lua_pushnil(L);
    lua_pushnumber(L, 3);
    lua_pushstring(L, "h\xC3\xA9!");
    lua_newtable(L);
    EXPECT_FALSE(LuaState::CheckCharBuffer(L, 1)) << "nil reads as null";
    KeepsTop(s, [&] { LuaState::CheckCharBuffer(L, 2); }, true);
    KeepsTop(s, [&] { LuaState::CheckCharBuffer(L, 4); }, true);
    managed::Ref<managed::Array> chars = LuaState::CheckCharBuffer(L, 3);
    ASSERT_TRUE(chars);
    ASSERT_EQ(chars->GetLength(), 3u) << "decoded characters, not bytes";
    EXPECT_EQ(static_cast<const char16_t*>(chars->GetData())[1], u'\u00E9');

    managed::Ref<managed::Array> buffer = managed::Array::New(managed::Corlib().charType, 2);
    VelmoraLua::LuaStack::PushVariant(L, buffer.Get());
    EXPECT_EQ(LuaState::CheckCharBuffer(L, -1).Get(), buffer.Get()) << "the same array comes back";
    lua_pop(L, 1);
    managed::Ref<managed::Object> other = managed::New<managed::Object>();
    VelmoraLua::LuaStack::PushVariant(L, other.Get());
    int32_t top = lua_gettop(L);
    EXPECT_THROW(LuaState::CheckCharBuffer(L, -1), managed::ManagedExceptionThrow);
    EXPECT_EQ(lua_gettop(L), top);

    EXPECT_EQ(U8(static_cast<managed::String*>(s->CheckObjectAs(3, managed::Corlib().string).Get())), "h\xC3\xA9!");
    EXPECT_FALSE(s->CheckObjectAs(1, managed::Corlib().string));
    EXPECT_THROW(s->CheckObjectAs(3, managed::Corlib().type), managed::ManagedExceptionThrow);
    lua_settop(L, 0);
}

TEST_F(LuaStateOpsTest, StateIdentityFollowsTheNativePointer)
{
    LuaState* a = NewState();
    LuaState* b = NewState();
    managed::Ref<managed::Object> plain = managed::New<managed::Object>();
    EXPECT_TRUE(a->EqualsObject(a));
    EXPECT_FALSE(a->EqualsObject(b));
    EXPECT_FALSE(a->EqualsObject(plain.Get()));
    EXPECT_FALSE(a->EqualsObject(nullptr)) << "an open state is not null";
    EXPECT_EQ(a->GetIdentityHash(), a->GetIdentityHash());
    int32_t hash = a->GetIdentityHash();
    a->Close();
    EXPECT_TRUE(a->EqualsObject(nullptr)) << "a closed state equals null";
    EXPECT_FALSE(a->EqualsObject(b));
    EXPECT_EQ(a->GetIdentityHash(), hash) << "the hash is the object's, not the pointer's";
    b->Close();
    EXPECT_FALSE(a->EqualsObject(b)) << "two closed states are not one state";
    EXPECT_FALSE(LuaState::Equals(a, b)) << "the operator follows the same rules";
    EXPECT_TRUE(LuaState::Equals(a, a));
    EXPECT_TRUE(LuaState::Equals(a, nullptr));
}

// ---------------------------------------------------------------- registration

TEST_F(LuaStateOpsTest, EnumAndStaticLibraryNeedAModuleAndTouchNothingOutsideOne)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Class* mood = luastateopstests_detail::TestEnum();
    std::string m = KeepsTop(s, [&] { s->BeginEnum(mood); }, true);
    EXPECT_EQ(m, "a class must be registered inside a module");
    KeepsTop(s, [&] { s->BeginStaticLibs("Helpers"); }, true);
    EXPECT_EQ(s->GetTypeReference(mood), -1) << "nothing was bound";
    Run(L, "assert(package.loaded['Mood'] == nil and Mood == nil and Helpers == nil)");

    s->OpenModule(static_cast<const char*>(nullptr));
    int32_t ref = s->BeginEnum(mood);
    s->RegConstant("Happy", 1);
    s->RegConstant("Sad", 2);
    s->RegConstantBoolean("IsFlags", false);
    s->EndEnum();
    s->BeginStaticLibs(S("Helpers").Get());
    s->RegConstant("Answer", 42.5);
    s->RegConstantBoolean("Enabled", true);
    s->EndStaticLibs();
    s->CloseModule();
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_GT(ref, 0);
    EXPECT_EQ(s->GetClassType(ref), mood);
    EXPECT_EQ(LuaState::GetClassType(L, ref), mood);
    EXPECT_EQ(s->GetTypeReference(mood), ref);
    Run(L, "assert(Mood.Happy == 1 and Mood.Sad == 2, 'constants')\n"
           "assert(Helpers.Answer == 42.5 and Helpers.Enabled == true, 'static library')\n"
           "assert(Mood.IsFlags == false, 'boolean constant')");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_getfield(L, -1, "__gc");
    EXPECT_TRUE(lua_iscfunction(L, -1)) << "the enum table carries the state's collector";
    lua_settop(L, 0);
}

TEST_F(LuaStateOpsTest, EndPreModuleLowersTheNestingAndEventObjectGetsItsFunctions)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    s->OpenModulePath("Deep.Pre.Module");
    EXPECT_EQ(s->get_ModuleDepth(), 1);
    s->EndPreModule(s->GetTypeReference(managed::Corlib().object));
    EXPECT_EQ(s->get_ModuleDepth(), 0);
    lua_settop(L, 0);

    VelmoraLua::GetLuaEventObjectHooks().add = &luastateopstests_detail::EventAdd;
    s->OpenModule(static_cast<const char*>(nullptr));
    s->OpenModule("Velmora");
    LuaState::RegisterEventObject(s);
    s->CloseModule();
    s->CloseModule();
    VelmoraLua::GetLuaEventObjectHooks() = VelmoraLua::LuaEventObjectHooks();
    EXPECT_EQ(lua_gettop(L), 0);
    int32_t eventRef = LuaState::GetEventMetatable(L);
    EXPECT_GT(eventRef, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, eventRef);
    lua_pushstring(L, "Add");
    lua_rawget(L, -2);
    EXPECT_FALSE(lua_isnil(L, -1)) << "the event object's function is registered";
    lua_settop(L, 0);
}

TEST_F(LuaStateOpsTest, ClassNamesCutOnlyAGenericAritySuffix)
{
    managed::Image* image = managed::GetOrCreateImage("LuaStateOpsTests.dll");
    static managed::Class* list = [&] {
        managed::Class* c = managed::CreateClass(image, "Tests", "Roster`1");
        c->flags |= managed::kClassGenericDefinition;
        c->genericParameterCount = 1;
        return c;
    }();
    static managed::Class* leading = [&] {
        managed::Class* c = managed::CreateClass(image, "Tests", "`Odd");
        c->flags |= managed::kClassGenericDefinition;
        return c;
    }();
    static managed::Class* plain = managed::CreateClass(image, "Tests", "Plain`Name");
    EXPECT_EQ(U8(LuaState::GetClassName(list).Get()), "Roster");
    EXPECT_EQ(U8(LuaState::GetClassName(leading).Get()), "`Odd") << "a first-place backquote stays";
    EXPECT_EQ(U8(LuaState::GetClassName(plain).Get()), "Plain`Name") << "a non-generic name stays whole";
}

TEST_F(LuaStateOpsTest, MissingMetatableFallsBackToTheNearestBaseAndWarnsOncePerType)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Image* image = managed::GetOrCreateImage("LuaStateOpsTests.dll");
    static managed::Class* base = managed::CreateClass(image, "Tests", "Registered");
    static managed::Class* child = [&] {
        managed::Class* c = managed::CreateClass(image, "Tests", "ChildOfRegistered");
        c->parent = base;
        return c;
    }();
    static managed::Class* loose = managed::CreateClass(image, "Tests", "Loose");
    s->OpenModule(static_cast<const char*>(nullptr));
    int32_t baseRef = s->OpenClass(base, managed::Corlib().object);
    s->CloseClass();
    s->CloseModule();
    size_t before = Lines().size();
    EXPECT_EQ(s->GetMissingMetaReference(child), baseRef);
    EXPECT_EQ(LuaState::GetMissingMetaReference(L, child), baseRef);
    EXPECT_EQ(Lines().size(), before + 1) << "one warning for the type";
    EXPECT_EQ(s->GetMissingMetaReference(loose), s->GetTypeReference(managed::Corlib().object));
    EXPECT_EQ(Lines().size(), before + 2) << "a second type warns again";
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStateOpsTest, EnumValuesInternAndStaticEntriesNeedAMainState)
{
    EXPECT_THROW(LuaState::GetMainObjectMap(), managed::ManagedExceptionThrow);
    EXPECT_THROW(LuaState::GetArrayMetatable(nullptr), managed::ManagedExceptionThrow);
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    EXPECT_EQ(LuaState::GetMainObjectMap(), s->GetObjectMap());
    int32_t two = 2;
    managed::Ref<managed::Object> a = managed::BoxedValue::New(luastateopstests_detail::TestEnum(), &two);
    managed::Ref<managed::Object> b = managed::BoxedValue::New(luastateopstests_detail::TestEnum(), &two);
    managed::Object* first = nullptr;
    managed::Object* second = nullptr;
    int32_t meta = LuaState::GetEnumObject(L, a.Get(), &first);
    LuaState::GetEnumObject(L, b.Get(), &second);
    EXPECT_EQ(first, a.Get());
    EXPECT_EQ(second, a.Get()) << "equal values boxed apart intern to one object";
    EXPECT_EQ(meta, s->GetStandardMetatable(3));
    EXPECT_EQ(LuaState::GetArrayMetatable(L), s->GetStandardMetatable(0));
    EXPECT_EQ(LuaState::GetTypeMetatable(L), s->GetStandardMetatable(2));
    EXPECT_NE(LuaState::GetLazyRegistration(L, managed::Corlib().listDefinition), nullptr)
        << "the generic list registers on first use";
    EXPECT_EQ(s->GetLazyRegistration(managed::Corlib().object), nullptr);
}

TEST_F(LuaStateOpsTest, FunctionReferencesByDottedName)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "Outer = {Inner = {f = function() return 7 end}}");
    int32_t ref = s->GetFunctionReference(S("Outer.Inner.f").Get());
    EXPECT_EQ(lua_gettop(L), 0);
    s->LuaGetRef(ref);
    s->LuaCall(0, 1);
    EXPECT_EQ(s->LuaToNumber(-1), 7.0);
    s->LuaSetTop(0);
    s->LuaUnRef(ref);
    std::string m = KeepsTop(s, [&] { s->GetFunctionReference(S("Outer.Missing.f").Get()); }, true);
    EXPECT_EQ(m, "no Lua function named Outer.Missing.f");
}

// ---------------------------------------------------------------- script execution

TEST_F(LuaStateOpsTest, DoStringDropsResultsAndReportsErrorsWithChunkLineAndTraceback)
{
    LuaState* s = NewState();
    s->LuaPushNumber(1); // something below must survive
    KeepsTop(s, [&] { s->DoString(S("return 1, 2, 3").Get(), S("=three").Get()); });
    std::string m = KeepsTop(s, [&] { s->DoString(S("local x = = 2").Get(), S("=broken").Get()); }, true);
    EXPECT_NE(m.find("broken:1:"), std::string::npos) << m;
    m = KeepsTop(s, [&] { s->DoString(S("\n\nerror('runtime fault')").Get(), S("@fault.lua").Get()); }, true);
    EXPECT_NE(m.find("fault.lua:3:"), std::string::npos) << m;
    EXPECT_NE(m.find("traceback"), std::string::npos) << m;
    // A value of the wrong kind inside Lua is an error, never a crash.
    m = KeepsTop(s, [&] { s->DoString(S("local t = nil; return t.x").Get(), S("=nilindex").Get()); }, true);
    EXPECT_NE(m.find("nilindex:1:"), std::string::npos) << m;
    EXPECT_EQ(s->LuaToNumber(1), 1.0);
    s->LuaSetTop(0);
}

TEST_F(LuaStateOpsTest, DoBufferCarriesThePendingExceptionAsInnerCause)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    lua_pushcfunction(L, &luastateopstests_detail::FailWithPending);
    lua_setglobal(L, "failWithPending");
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 17);
    std::memcpy(bytes->GetData(), "failWithPending()", 17);
    int32_t top = lua_gettop(L);
    try
    {
        s->DoBuffer(bytes.Get(), S("=buffer").Get());
        ADD_FAILURE() << "no raise";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        ASSERT_TRUE(t.exception->m_InnerException);
        EXPECT_EQ(U8(t.exception->m_InnerException->m_Message.Get()), "managed cause");
    }
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(LuaBridgeException::PeekPending(), nullptr);
}

TEST_F(LuaStateOpsTest, RequireDropsResultsAndRaisesForMissingModules)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "loads = 0\n"
           "package.preload['counted'] = function() loads = loads + 1; return {n = loads} end");
    KeepsTop(s, [&] { s->Require(S("counted").Get()); });
    KeepsTop(s, [&] { s->Require(S("counted").Get()); });
    Run(L, "assert(loads == 1, 'required once')");
    std::string m = KeepsTop(s, [&] { s->Require(S("no.such.module").Get()); }, true);
    EXPECT_NE(m.find("no.such.module"), std::string::npos) << m;
    Run(L, "assert(package.cpath == '', 'no native modules from files')");
}

TEST_F(LuaStateOpsTest, ReloadModuleRunsAgainAndNeverRunsTheNameAsCode)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "loads = 0\n"
           "package.preload['counted'] = function() loads = loads + 1; return loads end");
    KeepsTop(s, [&] { s->ReloadModule(S("counted").Get()); });
    Run(L, "assert(loads == 1, 'a module never loaded is still required')");
    KeepsTop(s, [&] { s->ReloadModule(S("counted").Get()); });
    Run(L, "assert(loads == 2 and package.loaded.counted == 2, 'loaded entry dropped and required again')");

    // A name carrying Lua syntax stays a name: the require fails, nothing else runs.
    const char* hostile = "x') pwned = true --";
    std::string m = KeepsTop(s, [&] { s->ReloadModule(S(hostile).Get()); }, true);
    EXPECT_NE(m.find("pwned = true"), std::string::npos) << "the message names the module: " << m;
    Run(L, "assert(pwned == nil, 'the module name ran as code')");
}

TEST_F(LuaStateOpsTest, PackagePathsFromFolders)
{
    struct Case
    {
        const char* folder;
        const char* pattern;
    };
    const Case cases[] = {
        {"C:\\games\\scripts", "C:/games/scripts/?.lua"},
        {"/data/lua/", "/data/lua/?.lua"},
        {"/data/lua", "/data/lua/?.lua"},
        {"\\", "/?.lua"},
        {"", "?.lua"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(LuaState::ToPackagePath(S(c.folder).Get()).Get()), c.pattern) << c.folder;

    LuaState* s = NewState();
    s->AddScriptPath(S("/opt/luastateops/scripts").Get());
    EXPECT_TRUE(LuaState::RemoveSearchPath(S("/opt/luastateops/scripts/").Get()));
    EXPECT_FALSE(LuaState::RemoveSearchPath(S("/opt/luastateops/scripts").Get())) << "already gone";
    std::string m = KeepsTop(s, [&] { LuaState::RemoveSearchPath(S("relative/scripts").Get()); }, true);
    EXPECT_EQ(m, "relative/scripts is not a rooted folder");
}

TEST_F(LuaStateOpsTest, ThrowLuaExceptionRethrowsOutsideEngineCalls)
{
    NewState();
    managed::Ref<LuaBridgeException> e =
        managed::New<LuaBridgeException>(managed::String::NewUTF8("plain").Get(), nullptr, 1);
    try
    {
        LuaState::ThrowLuaException(e.Get());
        ADD_FAILURE() << "no raise";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_EQ(t.exception.Get(), e.Get()) << "rethrown unchanged";
    }
}

TEST_F(LuaStateOpsTest, ThrowLuaExceptionInsideAnEngineCallBecomesTheBridgeException)
{
    LuaState* s = NewState();
    managed::Ref<managed::Exception> plain = managed::NewException(managed::GetCorlib(), "System", "InvalidOperationException", "engine refused");
    {
        VelmoraLua::LuaCountedEngineCall call(s->GetNative(), LuaBridgeException::s_InstantiationDepth);
        try
        {
            LuaState::ThrowLuaException(plain.Get());
            ADD_FAILURE() << "no raise";
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            auto* e = dynamic_cast<LuaBridgeException*>(t.exception.Get());
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->m_InnerException.Get(), plain.Get());
            EXPECT_EQ(U8(e->m_Message.Get()), "engine refused");
            EXPECT_EQ(LuaBridgeException::PeekPending(), e) << "the wrapper edge finds it pending";
        }
    }
    EXPECT_EQ(LuaBridgeException::s_InstantiationDepth, 0);
    LuaBridgeException::ClearPending();
}
} // namespace luastatetest
