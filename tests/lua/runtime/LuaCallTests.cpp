// Calls into Lua through LuaFunction: every typed push, Invoke, failures with their inner
// exception, nested calls on one function from a callback, and the result readers.
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/Delegate.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaFunction;

class LuaCallTest : public MarshalTest
{
protected:
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    managed::Ref<LuaFunction> Fn(const char* path)
    {
        managed::Ref<LuaFunction> f = state->FindFunction(S(path).Get());
        EXPECT_TRUE(f) << path;
        return f;
    }
    static managed::Ref<managed::Array> Bytes(const char* text)
    {
        size_t n = std::strlen(text);
        managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().byte, n);
        std::memcpy(a->GetData(), text, n);
        return a;
    }
};

// The callback the nesting test's Lua function calls: it calls the same function again.
LuaFunction* gNested = nullptr;
double gInnerResult = -1;
int NestedCallbackBody(lua_State*)
{
    gNested->BeginCall();
    gNested->PushInt(0);
    gNested->Call();
    gInnerResult = gNested->ReadNumber();
    gNested->EndCall();
    return 0;
}
int FailingCallbackBody(lua_State*)
{
    managed::RaiseException("System", "InvalidOperationException", "managed cause");
}

TEST_F(LuaCallTest, InvokeResultsAndNone)
{
    Run("function none() end; function three() return 1, nil, 's' end; function echo(...) return ... end");
    EXPECT_FALSE(Fn("none")->Invoke(nullptr));
    managed::Ref<managed::Array> r = Fn("three")->Invoke(nullptr);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->GetLength(), 3u);
    EXPECT_EQ(managed::Unbox<double>(r->Data<managed::Object*>()[0]), 1.0);
    EXPECT_EQ(r->Data<managed::Object*>()[1], nullptr);
    EXPECT_EQ(U8(static_cast<managed::String*>(r->Data<managed::Object*>()[2])), "s");
    // Arguments go through the push by runtime type.
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 2);
    args->SetRef(0, S("a").Get());
    args->SetRef(1, managed::Box<bool>(true).Get());
    managed::Ref<managed::Array> back = Fn("echo")->Invoke(args.Get());
    ASSERT_EQ(back->GetLength(), 2u);
    EXPECT_EQ(U8(static_cast<managed::String*>(back->Data<managed::Object*>()[0])), "a");
    EXPECT_TRUE(managed::Unbox<bool>(back->Data<managed::Object*>()[1]));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaCallTest, EveryTypedPushReachesLua)
{
    Run("function probe(...) args = {...}; argn = select('#', ...) end");
    managed::Ref<LuaFunction> f = Fn("probe");
    lua_pushinteger(L, 99); // something below the call must survive it
    int dummy = 0;
    f->BeginCall();
    f->PushNumber(1.5);
    f->PushInt(-7);
    f->PushUInt(4000000000u);
    f->PushInt64(-5);
    f->PushUInt64(18446744073709551615ull);
    f->PushBool(true);
    f->PushString(S("txt").Get());
    f->PushString(nullptr);
    f->PushPointer(&dummy);
    f->PushLayerMask(VelmoraLua::LuaLayerMask{12});
    f->PushVector3(QuarnEngine::Vector3(1, 2, 3));
    f->PushVector2(QuarnEngine::Vector2(4, 5));
    f->PushVector4(QuarnEngine::Vector4(6, 7, 8, 9));
    f->PushQuaternion(QuarnEngine::Quaternion(0, 0, 0, 1));
    f->PushColor(QuarnEngine::Color(0.5f, 0.25f, 1, 1));
    f->PushRay(QuarnEngine::Ray(QuarnEngine::Vector3(0, 0, 0), QuarnEngine::Vector3(0, 0, 3)));
    f->PushBounds(QuarnEngine::Bounds(QuarnEngine::Vector3(1, 1, 1), QuarnEngine::Vector3(2, 4, 6)));
    managed::Ref<managed::Array> bytes = Bytes("abc");
    f->PushBytes(bytes.Get(), 2);
    f->PushByteBuffer(bytes.Get());
    f->PushVariant(S("var").Get());
    f->PushEngineObject(nullptr);
    f->PushType(nullptr);
    f->PushEnum(nullptr);
    f->PushArray(nullptr);
    EXPECT_EQ(f->GetArgumentCount(), 24);
    f->Call();
    f->EndCall();
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 99);
    lua_settop(L, 0);
    Run("assert(argn == 24, 'count ' .. argn)"
        "assert(args[1] == 1.5 and args[2] == -7 and args[3] == 4000000000)"
        "assert(type(args[4]) == 'userdata' and type(args[5]) == 'userdata')"
        "assert(args[6] == true and args[7] == 'txt' and args[8] == nil)"
        "assert(type(args[9]) == 'userdata')"
        "assert(args[10].value == 12)"
        "assert(args[11].x == 1 and args[11].y == 2 and args[11].z == 3)"
        "assert(args[12].x == 4 and args[12].y == 5)"
        "assert(args[13].w == 9 and args[14].w == 1 and args[15].g == 0.25)"
        "assert(args[16].direction.z == 1, 'ray')"
        "assert(args[17].extents.y == 2, 'bounds')"
        "assert(args[18] == 'ab' and args[19] == 'abc' and args[20] == 'var')"
        "for i = 21, 24 do assert(args[i] == nil) end");
    lua_getglobal(L, "args");
    lua_rawgeti(L, -1, 4);
    EXPECT_EQ(vlua_int64_get(L, -1), -5);
    lua_rawgeti(L, -2, 5);
    EXPECT_EQ(vlua_uint64_get(L, -1), 18446744073709551615ull);
    lua_settop(L, 0);
}

TEST_F(LuaCallTest, AFailingGuardedPushEndsTheCall)
{
    Run("function f(...) end");
    managed::Ref<LuaFunction> f = Fn("f");
    lua_pushinteger(L, 1);
    managed::Ref<managed::Array> bytes = Bytes("abc");
    f->BeginCall();
    f->PushInt(1);
    EXPECT_FALSE(ManagedError([&] { f->PushBytes(bytes.Get(), 10); }).empty());
    EXPECT_FALSE(f->IsCallOpen());
    EXPECT_EQ(lua_gettop(L), 1);
    f->BeginCall();
    EXPECT_FALSE(ManagedError([&] { f->PushByteBuffer(bytes.Get(), 0x7FFFFF00); }).empty());
    EXPECT_EQ(lua_gettop(L), 1);
    // A Ray whose Lua constructor fails.
    Run("savedNew = Vector3.New; Vector3.New = nil");
    f->BeginCall();
    std::string m = ManagedError(
        [&] { f->PushRay(QuarnEngine::Ray(QuarnEngine::Vector3(0, 0, 0), QuarnEngine::Vector3(0, 0, 3))); });
    Run("Vector3.New = savedNew");
    EXPECT_FALSE(m.empty());
    EXPECT_FALSE(f->IsCallOpen());
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(LuaCallTest, PushByteBufferOnTheState)
{
    managed::Ref<managed::Array> bytes = Bytes("xyz");
    state->PushByteBuffer(bytes.Get(), 0);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    EXPECT_EQ(lua_objlen(L, -1), 0u);
    int top = lua_gettop(L);
    EXPECT_FALSE(ManagedError([&] { state->PushByteBuffer(bytes.Get(), 0x7FFFFF00); }).empty());
    EXPECT_EQ(lua_gettop(L), top);
    lua_settop(L, 0);
}

TEST_F(LuaCallTest, FailingCallCarriesTheManagedCauseAndRestoresTheStack)
{
    SetGlobal("fail", &VelmoraLua::LuaMethodEntry<FailingCallbackBody>);
    Run("function bad() fail() end; function boom() error('lua boom') end");
    lua_pushinteger(L, 5);
    managed::Ref<LuaFunction> f = Fn("bad");
    try
    {
        f->CallOnce();
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_NE(U8(t.exception->m_Message.Get()).find("managed cause"), std::string::npos);
        ASSERT_TRUE(t.exception->m_InnerException);
        EXPECT_NE(U8(t.exception->m_InnerException->m_Message.Get()).find("managed cause"), std::string::npos);
    }
    EXPECT_FALSE(f->IsCallOpen());
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_NE(ManagedError([&] { Fn("boom")->Invoke(nullptr); }).find("lua boom"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(LuaCallTest, BeginningACallClearsTheLastException)
{
    Run("function f() end");
    managed::Ref<LuaFunction> f = Fn("f");
    VelmoraLua::LuaBridgeException::SetPending(
        managed::New<VelmoraLua::LuaBridgeException>(S("old").Get(), nullptr, 0));
    f->BeginCall();
    EXPECT_EQ(VelmoraLua::LuaBridgeException::PeekPending(), nullptr);
    f->EndCall();
}

TEST_F(LuaCallTest, NestedCallsOnOneFunctionFromACallback)
{
    SetGlobal("reenter", &VelmoraLua::LuaMethodEntry<NestedCallbackBody>);
    Run("function f(x) if x > 0 then reenter() end return x * 10, 'after' end");
    managed::Ref<LuaFunction> f = Fn("f");
    gNested = f.Get();
    gInnerResult = -1;
    f->BeginCall();
    int32_t outerTop = f->GetSavedTop();
    f->PushInt(3);
    f->Call();
    EXPECT_EQ(gInnerResult, 0.0);
    EXPECT_EQ(f->GetSavedTop(), outerTop);
    EXPECT_EQ(f->ReadNumber(), 30.0);
    EXPECT_EQ(U8(f->ReadString().Get()), "after");
    f->EndCall();
    EXPECT_FALSE(f->IsCallOpen());
    EXPECT_EQ(f->GetSavedCallDepth(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    gNested = nullptr;
}

TEST_F(LuaCallTest, ScalarReadersAdvanceTheCursor)
{
    Run("function f() return 1, 'a', true, vlua.int64('-3'), 7, nil, 'raw' end");
    managed::Ref<LuaFunction> f = Fn("f");
    f->BeginCall();
    f->Call();
    int32_t start = f->GetResultCursor();
    EXPECT_EQ(f->ReadNumber(), 1.0);
    EXPECT_EQ(U8(f->ReadString().Get()), "a");
    EXPECT_TRUE(f->ReadBool());
    EXPECT_EQ(f->GetResultCursor(), start + 3);
    EXPECT_EQ(f->ReadInt64(), -3);
    EXPECT_EQ(f->ReadUInt64(), 7u);
    EXPECT_FALSE(f->ReadByteBuffer());
    managed::Ref<managed::Array> raw = f->ReadByteBuffer();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->GetLength(), 3u);
    f->EndCall();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaCallTest, AFailedReadEndsTheCallButReadVariantDoesNot)
{
    Run("function q() return Quaternion.New(0, 0, 0, 1) end; function n() return nil, {} end");
    lua_pushinteger(L, 1);
    managed::Ref<LuaFunction> f = Fn("q");
    f->BeginCall();
    f->Call();
    std::string m = ManagedError([&] { f->ReadVector3(); });
    EXPECT_NE(m.find("Vector3"), std::string::npos) << m;
    EXPECT_NE(m.find("Quaternion"), std::string::npos) << m;
    EXPECT_FALSE(f->IsCallOpen());
    EXPECT_EQ(lua_gettop(L), 1);
    // Nil is not a boolean.
    managed::Ref<LuaFunction> g = Fn("n");
    g->BeginCall();
    g->Call();
    EXPECT_FALSE(ManagedError([&] { g->ReadBool(); }).empty());
    EXPECT_EQ(lua_gettop(L), 1);
    g->BeginCall();
    g->Call();
    EXPECT_FALSE(g->ReadVariant());
    EXPECT_TRUE(dynamic_cast<VelmoraLua::LuaTable*>(g->ReadVariant().Get()));
    EXPECT_TRUE(g->IsCallOpen());
    g->EndCall();
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(LuaCallTest, ValueTypeReaders)
{
    Run("function v() return Vector3.New(1, 2, 3), Vector2.New(4, 5), Vector4.New(6, 7, 8, 9),"
        " Quaternion.New(0, 0, 1, 0), Color.New(1, 0.5, 0, 1), LayerMask.New(33),"
        " setmetatable({origin = Vector3.New(1, 0, 0), direction = Vector3.New(0, 0, 2)}, Ray),"
        " Bounds.New(Vector3.New(0, 0, 0), Vector3.New(2, 4, 6)) end");
    managed::Ref<LuaFunction> f = Fn("v");
    f->BeginCall();
    f->Call();
    QuarnEngine::Vector3 v3 = f->ReadVector3();
    EXPECT_EQ(v3.z, 3.0f);
    EXPECT_EQ(f->ReadVector2().y, 5.0f);
    EXPECT_EQ(f->ReadVector4().w, 9.0f);
    EXPECT_EQ(f->ReadQuaternion().z, 1.0f);
    EXPECT_EQ(f->ReadColor().g, 0.5f);
    EXPECT_EQ(f->ReadLayerMask().m_Mask, 33);
    QuarnEngine::Ray ray = f->ReadRay();
    EXPECT_FLOAT_EQ(ray.m_Direction.z, 1.0f);
    EXPECT_FLOAT_EQ(ray.m_Origin.x, 1.0f);
    QuarnEngine::Bounds b = f->ReadBounds();
    EXPECT_FLOAT_EQ(b.m_Extents.x, 1.0f);
    EXPECT_FLOAT_EQ(b.m_Extents.y, 2.0f);
    EXPECT_FLOAT_EQ(b.m_Extents.z, 3.0f);
    f->EndCall();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaCallTest, ObjectAndReferenceReaders)
{
    managed::Ref<QuarnEngine::RectTransform> rect = Live<QuarnEngine::RectTransform>();
    managed::Ref<QuarnEngine::GameObject> go = Live<QuarnEngine::GameObject>();
    Push(rect.Get());
    lua_setglobal(L, "rect");
    Push(go.Get());
    lua_setglobal(L, "go");
    Run("function objs() return rect, nil, go end;"
        "function refs() return print, {}, coroutine.create(print), nil, nil, nil end");
    managed::Ref<LuaFunction> f = Fn("objs");
    f->BeginCall();
    f->Call();
    EXPECT_EQ(f->ReadObject(QuarnEngine::Transform::StaticClass()).Get(), rect.Get());
    EXPECT_FALSE(f->ReadDelegate());
    std::string m = ManagedError([&] { f->ReadDelegate(); });
    EXPECT_NE(m.find("GameObject"), std::string::npos) << m;
    EXPECT_EQ(lua_gettop(L), 0);

    managed::Ref<LuaFunction> g = Fn("refs");
    g->BeginCall();
    g->Call();
    EXPECT_TRUE(g->ReadLuaFunction());
    EXPECT_TRUE(g->ReadLuaTable());
    EXPECT_TRUE(g->ReadLuaThread());
    EXPECT_FALSE(g->ReadLuaFunction());
    EXPECT_FALSE(g->ReadLuaTable());
    EXPECT_FALSE(g->ReadLuaThread());
    g->EndCall();
    EXPECT_EQ(lua_gettop(L), 0);
}
} // namespace luastatetest

namespace luastatetest
{
TEST_F(LuaCallTest, DelegateAndCharArrayReaders)
{
    managed::Class* objectClass = managed::Corlib().object;
    ASSERT_FALSE(objectClass->methods.empty());
    managed::Ref<managed::Delegate> d =
        managed::Delegate::Create(managed::New<managed::Object>(), objectClass->methods[0]);
    ASSERT_TRUE(d);
    managed::Ref<managed::Object> gone = managed::New<managed::Object>();
    VelmoraLua::LuaStack::PushTyped(L, d.Get(), state->GetStandardMetatable(1));
    lua_setglobal(L, "del");
    VelmoraLua::LuaStack::PushTyped(L, gone.Get(), state->GetStandardMetatable(1));
    lua_setglobal(L, "gone");
    Run("function f() return del, gone, 'hi', nil end");
    // The second userdata's object is dropped from the map: it reads as null.
    lua_getglobal(L, "gone");
    int32_t slot = vlua_object_id(L, -1);
    lua_settop(L, 0);
    state->GetObjectMap()->EmptyIndex(slot);
    managed::Ref<LuaFunction> f = Fn("f");
    f->BeginCall();
    f->Call();
    EXPECT_EQ(f->ReadDelegate().Get(), static_cast<managed::Object*>(d.Get()));
    EXPECT_FALSE(f->ReadDelegate());
    managed::Ref<managed::Array> chars = f->ReadCharArray();
    ASSERT_TRUE(chars);
    EXPECT_EQ(chars->GetLength(), 2u);
    EXPECT_FALSE(f->ReadCharArray());
    f->EndCall();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaCallTest, EnumTypeAndArrayPushesUseTheStandardMetatables)
{
    static managed::Class* shade = []
    {
        managed::Class* c = managed::CreateClass(managed::GetOrCreateImage("CallTests.dll"), "Tests", "CallShade");
        c->parent = managed::Corlib().enumType;
        c->kind = managed::kClassKindEnum;
        c->elementClass = managed::Corlib().int32;
        c->typeCode = managed::kTypeValueType;
        c->instanceSize = 4;
        return c;
    }();
    int32_t two = 2;
    managed::Ref<managed::Object> a = managed::BoxedValue::New(shade, &two);
    managed::Ref<managed::Object> b = managed::BoxedValue::New(shade, &two);
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().int32, 3);
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(managed::Corlib().string);
    Run("function keep(...) kept = {...} end");
    managed::Ref<LuaFunction> f = Fn("keep");
    f->BeginCall();
    f->PushEnum(a.Get());
    f->PushEnum(b.Get());
    f->PushArray(array.Get());
    f->PushType(type.Get());
    f->PushGeneric(S("plain").Get());
    f->Call();
    f->EndCall();
    lua_getglobal(L, "kept");
    for (int i = 1; i <= 5; ++i)
        lua_rawgeti(L, 1, i);
    EXPECT_TRUE(lua_rawequal(L, 2, 3)) << "equal enumeration values share one interned userdata";
    EXPECT_EQ(VelmoraLua::LuaStack::ToObject(L, 3), a.Get());
    EXPECT_EQ(MetaRef(2), state->GetStandardMetatable(3));
    EXPECT_EQ(MetaRef(4), state->GetStandardMetatable(0));
    EXPECT_EQ(MetaRef(5), state->GetStandardMetatable(2));
    EXPECT_EQ(lua_type(L, 6), LUA_TUSERDATA) << "the generic push makes a userdata even of a string";
    lua_settop(L, 0);
}

TEST_F(LuaCallTest, LogTableWritesOneLinePerPair)
{
    Run("shown = {alpha = 1}");
    Lines().clear();
    state->LogTable(S("shown").Get());
    EXPECT_TRUE(Logged("alpha = 1"));
    Lines().clear();
    state->LogTable(S("hidden").Get());
    EXPECT_TRUE(Logged("hidden"));
    EXPECT_EQ(lua_gettop(L), 0);
}
} // namespace luastatetest
