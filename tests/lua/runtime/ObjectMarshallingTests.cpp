// Object pushes by kind and the object, reference, pointer, engine-object, generic and
// delegate reads; write-back, destruction by position, the named count check, the type
// opener; a table of script values through every reader.
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaValueTypes.h"
#include "lua/runtime/LuaWrapper.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/List.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
class ObjectMarshallingTest : public MarshalTest
{
protected:
    void Do(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    template <typename F>
    std::string Raised(F read)
    {
        int top = lua_gettop(L);
        std::string message;
        try
        {
            read();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            message = U8(managed::GetExceptionMessage(t.exception.Get()).Get());
            if (message.empty())
                message = "<raised>";
        }
        EXPECT_EQ(lua_gettop(L), top);
        return message;
    }
    bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
};

using VelmoraLua::LuaStack;

TEST_F(ObjectMarshallingTest, PushesReuseUserdataByKind)
{
    managed::Ref<QuarnEngine::GameObject> go = Live<QuarnEngine::GameObject>();
    LuaStack::PushObject(L, go.Get());
    LuaStack::PushObject(L, go.Get());
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    EXPECT_EQ(MetaRef(1), state->GetTypeReference(QuarnEngine::GameObject::StaticClass()));
    // A boxed structure gets a new userdata on every value push.
    managed::Ref<managed::BoxedValue> v = managed::Box(QuarnEngine::Vector3(1, 2, 3));
    LuaStack::PushValueObject(L, v.Get());
    LuaStack::PushValueObject(L, v.Get());
    EXPECT_FALSE(lua_rawequal(L, 3, 4));
    // Equal enum values boxed apart share one userdata.
    int32_t space = 1;
    managed::Class* spaceClass = managed::Corlib().int32; // any enum class will do: made below
    (void)spaceClass;
    managed::Class* e = managed::GetOrCreateImage("ObjectMarshallingTests.dll")->FindClass("T", "E");
    if (e == nullptr)
    {
        e = managed::CreateClass(managed::GetOrCreateImage("ObjectMarshallingTests.dll"), "T", "E");
        e->kind = managed::kClassKindEnum;
        e->parent = managed::Corlib().enumType;
        e->typeCode = managed::kTypeValueType;
        e->instanceSize = 4;
        e->elementClass = managed::Corlib().int32;
    }
    LuaStack::PushObject(L, managed::BoxedValue::New(e, &space).Get());
    LuaStack::PushObject(L, managed::BoxedValue::New(e, &space).Get());
    EXPECT_TRUE(lua_rawequal(L, 5, 6));
    // Null and a destroyed engine object push nil.
    LuaStack::PushObject(L, nullptr);
    managed::Ref<QuarnEngine::GameObject> dead = managed::New<QuarnEngine::GameObject>();
    LuaStack::PushObject(L, dead.Get());
    EXPECT_TRUE(lua_isnil(L, 7));
    EXPECT_TRUE(lua_isnil(L, 8));
    lua_settop(L, 0);
}

TEST_F(ObjectMarshallingTest, DelegateEnumeratorTrackedAndArrayPushes)
{
    LuaStack::PushDelegateObject(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    managed::Ref<managed::Delegate> d = managed::New<managed::Delegate>();
    LuaStack::PushDelegateObject(L, d.Get());
    EXPECT_EQ(MetaRef(-1), state->GetStandardMetatable(1));
    // An enumerator of an unregistered type takes the enumerator metatable.
    managed::Ref<managed::List<int32_t>> list = managed::New<managed::List<int32_t>>();
    LuaStack::PushEnumerator(L, list.Get());
    EXPECT_EQ(MetaRef(-1), state->GetStandardMetatable(4));
    // A tracked reference without its native pointer is nil.
    managed::Ref<QuarnEngine::GameObject> noNative = managed::New<QuarnEngine::GameObject>();
    LuaStack::PushTrackedReference(L, noNative.Get());
    EXPECT_TRUE(lua_isnil(L, -1));
    managed::Ref<QuarnEngine::GameObject> go = Live<QuarnEngine::GameObject>();
    LuaStack::PushTrackedReference(L, go.Get());
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().int32, 1);
    LuaStack::PushArray(L, a.Get());
    EXPECT_EQ(MetaRef(-1), state->GetStandardMetatable(0));
    LuaStack::PushArray(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    LuaStack::PushNil(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(ObjectMarshallingTest, ReferencesTablesThreadsAndPointers)
{
    Do("t = {}; co = coroutine.create(function() end); mt = setmetatable({}, {__valuetype = 70})");
    lua_getglobal(L, "t");
    lua_getglobal(L, "co");
    lua_pushlightuserdata(L, this);
    Do("return Vector3.New(1, 2, 3)");
    managed::Ref<managed::Object> a = LuaStack::ReadTableValue(L, 1);
    managed::Ref<managed::Object> b = LuaStack::ReadTableValue(L, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(static_cast<VelmoraLua::LuaRef*>(a.Get())->GetReference(),
              static_cast<VelmoraLua::LuaRef*>(b.Get())->GetReference());
    managed::Ref<managed::Object> v3 = LuaStack::ReadTableValue(L, 4);
    ASSERT_TRUE(v3);
    EXPECT_EQ(v3->GetClass(), managed::ClassOf<QuarnEngine::Vector3>());
    EXPECT_TRUE(LuaStack::ReadThread(L, 2));
    EXPECT_TRUE(LuaStack::CheckReference(L, 1));
    EXPECT_TRUE(LuaStack::CheckReference(L, 2));
    EXPECT_EQ(LuaStack::CheckPointer(L, 3), static_cast<void*>(this));
    lua_pushnil(L);
    EXPECT_FALSE(LuaStack::CheckReference(L, 5));
    EXPECT_EQ(LuaStack::CheckPointer(L, 5), nullptr);
    EXPECT_FALSE(LuaStack::ReadThread(L, 5));
    EXPECT_NE(Raised([&] { LuaStack::CheckPointer(L, 6); }), ""); // none
    EXPECT_NE(Raised([&] { LuaStack::CheckReference(L, 3); }), "");
    EXPECT_NE(Raised([&] { LuaStack::CheckReference(L, 6); }), "");
    lua_getglobal(L, "mt");
    EXPECT_TRUE(Has(Raised([&] { LuaStack::ReadTableValue(L, 6); }), "Index was outside"));
    lua_settop(L, 0);
    lua_pushnumber(L, 7.9);
    lua_pushstring(L, "s");
    managed::Ref<managed::Object> seven = LuaStack::ReadAs(L, 1, managed::Corlib().int32);
    EXPECT_EQ(seven->GetClass(), managed::Corlib().int32);
    EXPECT_EQ(U8(static_cast<managed::String*>(LuaStack::ReadAs(L, 2, managed::Corlib().int32).Get())), "s");
    lua_settop(L, 0);
}

TEST_F(ObjectMarshallingTest, EngineObjectsAndAnyObjects)
{
    managed::Ref<QuarnEngine::GameObject> go = Live<QuarnEngine::GameObject>();
    managed::Ref<QuarnEngine::Transform> t = Live<QuarnEngine::Transform>();
    Push(go.Get());
    Push(t.Get());
    Push(S("text").Get());
    lua_pushnumber(L, 1);
    lua_pushnil(L);
    managed::Class* goClass = QuarnEngine::GameObject::StaticClass();
    EXPECT_EQ(LuaStack::CheckEngineObject(L, 1, goClass), go.Get());
    EXPECT_EQ(LuaStack::CheckEngineObject(L, 2, QuarnEngine::Object::StaticClass()), t.Get());
    EXPECT_TRUE(Has(Raised([&] { LuaStack::CheckEngineObject(L, 2, goClass); }), "bad argument #2"));
    EXPECT_NE(Raised([&] { LuaStack::CheckEngineObject(L, 4, goClass); }), "");
    EXPECT_EQ(LuaStack::CheckEngineObject(L, 5, goClass), nullptr);
    EXPECT_EQ(LuaStack::CheckAnyObject(L, 1), go.Get());
    EXPECT_EQ(LuaStack::CheckAnyObject(L, 5), nullptr);
    EXPECT_TRUE(Has(Raised([&] { LuaStack::CheckAnyObject(L, 4); }), "bad argument #4"));
    // Destroyed: the argument error saying nothing was found; an emptied slot: null.
    go->m_CachedPtr = nullptr;
    EXPECT_TRUE(Has(Raised([&] { LuaStack::CheckEngineObject(L, 1, goClass); }), "nothing"));
    EXPECT_TRUE(Has(Raised([&] { LuaStack::CheckTrackedObject(L, 1, goClass); }), "nothing"));
    state->GetObjectMap()->EmptyIndex(vlua_object_id(L, 2));
    EXPECT_EQ(LuaStack::CheckEngineObject(L, 2, goClass), nullptr);
    lua_settop(L, 0);
}

TEST_F(ObjectMarshallingTest, GenericInstancesAndDelegates)
{
    managed::Ref<managed::List<int32_t>> list = managed::New<managed::List<int32_t>>();
    Push(list.Get());
    managed::Class* arg = nullptr;
    EXPECT_EQ(LuaStack::CheckGenericInstance(L, 1, managed::Corlib().listDefinition, &arg), list.Get());
    EXPECT_EQ(arg, managed::Corlib().int32);
    std::string wrong = Raised([&] { LuaStack::CheckGenericInstance(L, 1, managed::Corlib().dictionaryDefinition); });
    EXPECT_TRUE(Has(wrong, "Dictionary")) << wrong;
    lua_pushnil(L);
    EXPECT_NE(Raised([&] { LuaStack::CheckGenericInstance(L, 2, managed::Corlib().listDefinition); }), "");
    managed::Ref<managed::Delegate> d = managed::New<managed::Delegate>();
    LuaStack::PushDelegateObject(L, d.Get());
    lua_pushnumber(L, 3);
    managed::Class* delegateClass = managed::Corlib().multicastDelegate;
    EXPECT_FALSE(LuaStack::CheckDelegate(delegateClass, L, 2));
    EXPECT_EQ(LuaStack::CheckDelegate(delegateClass, L, 3).Get(), d.Get());
    EXPECT_TRUE(Has(Raised([&] { LuaStack::CheckDelegate(delegateClass, L, 4); }), "bad argument #4"));
    lua_settop(L, 0);
}

TEST_F(ObjectMarshallingTest, WriteBackDestroyAtAndNamedCount)
{
    managed::Ref<managed::BoxedValue> v = managed::Box(QuarnEngine::Vector3(1, 2, 3));
    LuaStack::PushValueObject(L, v.Get());
    managed::Ref<managed::BoxedValue> changed = managed::Box(QuarnEngine::Vector3(4, 5, 6));
    LuaStack::WriteBack(L, 1, changed.Get());
    EXPECT_EQ(LuaStack::ToObject(L, 1), changed.Get());
    lua_pushnumber(L, 1);
    LuaStack::WriteBack(L, 2, v.Get()); // no index: left alone
    lua_settop(L, 1);
    EXPECT_EQ(LuaStack::DestroyObjectAt(L), 0);
    EXPECT_EQ(LuaStack::ToObject(L, 1), nullptr);
    lua_settop(L, 0);
    lua_pushnumber(L, 1);
    EXPECT_TRUE(Has(Raised([&] { LuaStack::CheckArgCountNamed(L, "Widget.Move", 3); }), "Widget.Move"));
    EXPECT_TRUE(Has(Raised([&] { LuaStack::CheckArgCountNamed(L, "Widget.Move", 3); }), "1"));
    EXPECT_EQ(Raised([&] { LuaStack::CheckArgCountNamed(L, "Widget.Move", 1); }), "");
    lua_settop(L, 0);
}

namespace objectmarshalling_detail
{
int FailingOpener(lua_State*)
{
    VelmoraLua::LuaBridgeException::Raise("opener refused");
}
int TransformOpener(lua_State* L)
{
    lua_getglobal(L, "QuarnEngine");
    lua_getfield(L, -1, "Transform");
    return 1;
}
} // namespace objectmarshalling_detail

TEST_F(ObjectMarshallingTest, TypeOpenerAnswersTheMetatableReference)
{
    EXPECT_EQ(LuaStack::RunTypeOpener(L, &objectmarshalling_detail::TransformOpener),
              state->GetTypeReference(QuarnEngine::Transform::StaticClass()));
    EXPECT_TRUE(Has(Raised([&] { LuaStack::RunTypeOpener(L, &VelmoraLua::LuaMethodEntry<&objectmarshalling_detail::FailingOpener>); }), "opener refused"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectMarshallingTest, HostileValuesThroughEveryReader)
{
    Do("return nil, false, 0, 'x', {1, nil, 3}, setmetatable({}, {__index = function() error('no') end}), "
       "io.stdout, coroutine.create(function() end), print");
    lua_pushlightuserdata(L, this);
    Push(managed::Array::New(managed::Corlib().int32, 2).Get());
    int values = lua_gettop(L);
    managed::Class* goClass = QuarnEngine::GameObject::StaticClass();
    for (int p = 1; p <= values + 1; ++p)
    {
        SCOPED_TRACE(p);
        Raised([&] { LuaStack::CheckAnyObject(L, p); });
        Raised([&] { LuaStack::ReadThread(L, p); });
        Raised([&] { LuaStack::ReadTableValue(L, p); });
        Raised([&] { LuaStack::ReadAs(L, p, managed::Corlib().int32); });
        Raised([&] { LuaStack::CheckReference(L, p); });
        Raised([&] { LuaStack::CheckPointer(L, p); });
        Raised([&] { LuaStack::CheckTypeObject(L, p); });
        Raised([&] { LuaStack::CheckEngineObject(L, p, goClass); });
        Raised([&] { LuaStack::CheckTrackedObject(L, p, goClass); });
        Raised([&] { LuaStack::CheckGenericInstance(L, p, managed::Corlib().listDefinition); });
        Raised([&] { LuaStack::CheckDelegate(managed::Corlib().multicastDelegate, L, p); });
    }
    EXPECT_EQ(lua_gettop(L), values);
    lua_settop(L, 0);
}
} // namespace luastatetest

namespace luastatetest
{
// The converter table and the value-type code names.
TEST_F(ObjectMarshallingTest, ConverterTableAndCodeNames)
{
    using VelmoraLua::GetValueReader;
    using VelmoraLua::LuaValueTypeCode;
    for (int32_t code : {1, 2, 3, 4, 5, 6, 7, 9})
        EXPECT_NE(GetValueReader(code), nullptr) << code;
    for (int32_t code : {0, 8, 10, 11, 12, 63})
        EXPECT_EQ(GetValueReader(code), nullptr) << code;
    EXPECT_NE(Raised([] { GetValueReader(64); }), "");
    EXPECT_NE(Raised([] { GetValueReader(-1); }), "");
    EXPECT_STREQ(LuaValueTypeCode::GetName(1), "Vector3");
    EXPECT_STREQ(LuaValueTypeCode::GetName(10), "RaycastHit");
    EXPECT_STREQ(LuaValueTypeCode::GetName(11), "");
    EXPECT_STREQ(LuaValueTypeCode::GetName(63), "");
    EXPECT_NE(Raised([] { LuaValueTypeCode::GetName(64); }), "");
    EXPECT_EQ(U8(LuaValueTypeCode{9}.ToString().Get()), "LayerMask");
    // Touch and RaycastHit tables have no converter: they read as table references.
    Do("return setmetatable({}, {__valuetype = 8}), setmetatable({}, {__valuetype = 10}), setmetatable({}, {__valuetype = 63})");
    for (int p = 1; p <= 3; ++p)
        EXPECT_NE(dynamic_cast<VelmoraLua::LuaTable*>(LuaStack::ReadTableValue(L, p).Get()), nullptr) << p;
    lua_settop(L, 0);
}
} // namespace luastatetest
