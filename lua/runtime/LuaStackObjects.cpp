// Pushes of objects by kind, and the object, reference, pointer, delegate and generic reads;
// write-back of boxed values, destruction by stack position and the named count check.
#include <string>
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Reflection.h"

namespace VelmoraLua
{
namespace luastackobjects_detail
{
const char kObjectTypeName[] = "object";
const char kReferenceTypeName[] = "LuaRef";
const char kNothingFoundSuffix[] = " expected, got nothing (the object was destroyed)";
const char kExpectedGotFormatMiddle[] = " expected, got ";
const char kGenericPrefix[] = "generic ";
const char kArgCountMiddle[] = ": wrong number of arguments: ";

LuaState* Main()
{
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    return main;
}

managed::Ref<managed::String> Text(const std::string& s)
{
    return managed::String::NewUTF8(s.c_str(), s.size());
}

std::string NameOf(const managed::Class* type)
{
    Utf8Arg name(LuaTypeNames::GetDisplayName(type).Get());
    return name.c_str() != nullptr ? name.c_str() : "";
}

// The object index of an object userdata (or a table carrying one under the peer key), -1
// for any other value; the stack is left as it was.
int32_t ObjectIndex(lua_State* L, int32_t position)
{
    int32_t top = lua_gettop(L);
    int32_t index = vlua_object_id(L, position);
    lua_settop(L, top);
    return index;
}

managed::Object* ObjectAt(lua_State* L, int32_t index)
{
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    if (map == nullptr)
        managed::ThrowNullReference();
    return map->GetObject(index);
}

// The metatable of the run-time type, else the deferred registration's, else the nearest
// registered base's.
int32_t TypeReference(lua_State* L, const managed::Class* type)
{
    int32_t ref = Main()->GetTypeReference(type);
    return ref >= 1 ? ref : LuaStack::FindTypeReference(L, type);
}

// What a push needs of an object's class, kept for the last class pushed (pushes come in runs
// of one type): whether it is an engine object or an enum, and its own metatable reference
// in the main state. A state's close raises the traits generation, which drops the entry; a
// reference is kept only when the class has its own (a registered class keeps it).
struct ClassFacts
{
    const managed::Class* klass = nullptr;
    LuaState* state = nullptr;
    int32_t generation = -1;
    bool engine = false;
    bool isEnum = false;
    int32_t ref = -1;
};

const ClassFacts& FactsOf(const managed::Object* object)
{
    static ClassFacts facts;
    const managed::Class* k = object->GetClass();
    LuaState* main = Main();
    if (k == facts.klass && main == facts.state && facts.generation == g_LuaTraitsGeneration)
        return facts;
    facts.klass = k;
    facts.state = main;
    facts.generation = g_LuaTraitsGeneration;
    facts.engine = dynamic_cast<const QuarnEngine::Object*>(object) != nullptr;
    facts.isEnum = k != nullptr && k->IsEnum();
    facts.ref = k != nullptr ? main->GetTypeReference(k) : -1;
    return facts;
}

// Null, an object whose own equality says it equals null, or an engine object whose native
// object is gone (the engine's equality with null).
bool ReportsNull(const managed::Object* object, const ClassFacts& facts)
{
    if (object->Equals(nullptr))
        return true;
    return facts.engine && !QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(object));
}

bool ReportsNull(const managed::Object* object)
{
    return object == nullptr || ReportsNull(object, FactsOf(object));
}

managed::Ref<managed::Object> Reference(lua_State* L, int32_t position,
                                        managed::Ref<managed::Object> (*LuaReferenceHooks::*hook)(lua_State*, int32_t))
{
    auto read = GetLuaReferenceHooks().*hook;
    return read != nullptr ? read(L, LuaNative::AbsIndex(L, position)) : nullptr;
}

// The engine-object read shared by the engine and tracked forms; `alive` is the class's own
// null test.
managed::Object* CheckEngine(lua_State* L, int32_t position, const managed::Class* type, bool (*alive)(QuarnEngine::Object*))
{
    int32_t index = ObjectIndex(L, position);
    if (index == -1)
    {
        if (lua_type(L, position) == LUA_TNIL)
            return nullptr;
        LuaNative::TypeError(L, position, LuaTypeNames::GetDisplayName(type).Get(), nullptr);
    }
    managed::Object* object = ObjectAt(L, index);
    if (object == nullptr)
        return nullptr;
    auto* engineObject = dynamic_cast<QuarnEngine::Object*>(object);
    if (engineObject == nullptr)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    if (!alive(engineObject))
        LuaNative::ArgumentError(L, position, Text(NameOf(type) + kNothingFoundSuffix).Get());
    if (object->GetClass() == nullptr || !object->GetClass()->IsSubclassOf(type))
        LuaNative::ArgumentError(L, position,
                                 Text(NameOf(type) + kExpectedGotFormatMiddle + NameOf(object->GetClass())).Get());
    return object;
}

bool EngineAlive(QuarnEngine::Object* o)
{
    return QuarnEngine::ObjectIdentity::IsAlive(o);
}

// A tracked reference answers null exactly when its native pointer is gone.
bool TrackedAlive(QuarnEngine::Object* o)
{
    return o->m_CachedPtr != nullptr;
}
} // namespace luastackobjects_detail

// ---- pushes ----
void LuaStack::PushDelegateObject(lua_State* L, managed::Object* object)
{
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    PushUserData(L, object, luastackobjects_detail::Main()->GetStandardMetatable(1));
}

void LuaStack::PushEnumerator(lua_State* L, managed::Object* object)
{
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    LuaState* main = luastackobjects_detail::Main();
    int32_t ref = main->GetTypeReference(object->GetClass());
    if (ref < 1)
        ref = main->GetStandardMetatable(4);
    PushUserData(L, object, ref);
}

void LuaStack::PushTrackedReference(lua_State* L, managed::Object* object)
{
    auto* tracked = dynamic_cast<QuarnEngine::Object*>(object);
    if (object == nullptr || (tracked != nullptr && tracked->m_CachedPtr == nullptr))
    {
        lua_pushnil(L);
        return;
    }
    PushTypedObject(L, object);
}

void LuaStack::PushObject(lua_State* L, managed::Object* object)
{
    namespace d = luastackobjects_detail;
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    const d::ClassFacts& facts = d::FactsOf(object);
    if (d::ReportsNull(object, facts))
    {
        lua_pushnil(L);
        return;
    }
    if (facts.isEnum)
    {
        PushEnum(L, object);
        return;
    }
    PushUserData(L, object, facts.ref >= 1 ? facts.ref : FindTypeReference(L, object->GetClass()));
}

void LuaStack::PushTypedObject(lua_State* L, managed::Object* object)
{
    namespace d = luastackobjects_detail;
    if (object == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    const d::ClassFacts& facts = d::FactsOf(object);
    PushUserData(L, object, facts.ref >= 1 ? facts.ref : FindTypeReference(L, object->GetClass()));
}

void LuaStack::PushValueObject(lua_State* L, managed::Object* object)
{
    namespace d = luastackobjects_detail;
    if (d::ReportsNull(object))
    {
        lua_pushnil(L);
        return;
    }
    if (object->GetClass() != nullptr && object->GetClass()->IsEnum())
    {
        PushEnum(L, object);
        return;
    }
    int32_t ref = d::TypeReference(L, object->GetClass());
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    if (map == nullptr)
        managed::ThrowNullReference();
    int32_t index = map->AddObject(object);
    vlua_udata_push_new(L, ref, index);
}

void LuaStack::PushReference(lua_State* L, const managed::Object* reference)
{
    auto* r = dynamic_cast<const LuaRef*>(reference);
    if (LuaRef::IsNull(r))
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, r->GetReference());
}

void LuaStack::PushArray(lua_State* L, managed::Array* array)
{
    if (array == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    PushUserData(L, array, luastackobjects_detail::Main()->GetStandardMetatable(0));
}

void LuaStack::PushNil(lua_State* L)
{
    lua_pushnil(L);
}

// ---- reads ----
managed::Object* LuaStack::CheckAnyObject(lua_State* L, int32_t position)
{
    namespace d = luastackobjects_detail;
    int32_t index = d::ObjectIndex(L, position);
    if (index == -1)
    {
        if (lua_type(L, position) == LUA_TNIL)
            return nullptr;
        LuaNative::TypeError(L, position, d::Text(d::kObjectTypeName).Get(), nullptr);
    }
    return d::ObjectAt(L, index);
}

managed::Ref<managed::Object> LuaStack::ReadThread(lua_State* L, int32_t position)
{
    if (lua_type(L, position) == LUA_TNIL)
        return nullptr;
    return luastackobjects_detail::Reference(L, position, &LuaReferenceHooks::toThread);
}

managed::Ref<managed::Object> LuaStack::ReadTableValue(lua_State* L, int32_t position)
{
    // The converter table raises for a code of 64 or more.
    LuaValueReader reader = GetValueReader(vlua_value_type(L, position));
    if (reader != nullptr)
        return reader(L, LuaNative::AbsIndex(L, position));
    return luastackobjects_detail::Reference(L, position, &LuaReferenceHooks::toTable);
}

managed::Ref<managed::Object> LuaStack::ReadAs(lua_State* L, int32_t position, managed::Class* type)
{
    if (lua_type(L, position) == LUA_TNUMBER)
    {
        managed::Ref<managed::BoxedValue> boxed = managed::Box<double>(lua_tonumber(L, position));
        return managed::ChangeTypeToClass(boxed.Get(), type);
    }
    return ReadAnyValue(L, position);
}

managed::Ref<managed::Object> LuaStack::CheckReference(lua_State* L, int32_t position)
{
    namespace d = luastackobjects_detail;
    switch (lua_type(L, position))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TTABLE:
        return d::Reference(L, position, &LuaReferenceHooks::toTable);
    case LUA_TFUNCTION:
        return d::Reference(L, position, &LuaReferenceHooks::toFunction);
    case LUA_TTHREAD:
        return d::Reference(L, position, &LuaReferenceHooks::toThread);
    default:
        LuaNative::TypeError(L, position, d::Text(d::kReferenceTypeName).Get(), nullptr);
    }
}

void* LuaStack::CheckPointer(lua_State* L, int32_t position)
{
    return LuaStackOps::CheckPointer(L, position);
}

managed::Object* LuaStack::CheckEngineObject(lua_State* L, int32_t position, const managed::Class* type)
{
    return luastackobjects_detail::CheckEngine(L, position, type, &luastackobjects_detail::EngineAlive);
}

managed::Object* LuaStack::CheckTrackedObject(lua_State* L, int32_t position, const managed::Class* type)
{
    return luastackobjects_detail::CheckEngine(L, position, type, &luastackobjects_detail::TrackedAlive);
}

managed::Object* LuaStack::CheckGenericInstance(lua_State* L, int32_t position, const managed::Class* definition,
                                                managed::Class** argument0, managed::Class** argument1)
{
    namespace d = luastackobjects_detail;
    managed::Object* object = ToObject(L, position);
    if (object == nullptr)
        managed::ThrowNullReference();
    managed::Class* k = object->GetClass();
    if (k != nullptr && k->IsInflated() && k->genericDefinition == definition)
    {
        if (argument0 != nullptr && !k->genericArguments.empty())
            *argument0 = k->genericArguments[0];
        if (argument1 != nullptr && k->genericArguments.size() > 1)
            *argument1 = k->genericArguments[1];
        return object;
    }
    LuaNative::ArgumentError(L, position, d::Text(d::kGenericPrefix + d::NameOf(definition) +
                                                  d::kExpectedGotFormatMiddle + d::NameOf(k)).Get());
}

managed::Ref<managed::Object> LuaStack::CheckDelegate(managed::Class* delegateType, lua_State* L, int32_t position)
{
    switch (lua_type(L, position))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TFUNCTION:
    {
        auto create = GetLuaReferenceHooks().createDelegate;
        if (create == nullptr)
            break;
        managed::Ref<managed::Object> function = CheckFunction(L, position);
        return create(delegateType, function.Get());
    }
    case LUA_TUSERDATA:
    {
        managed::Object* o = CheckObject(L, position, delegateType);
        if (o != nullptr && dynamic_cast<managed::Delegate*>(o) == nullptr)
            managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
        return managed::Ref<managed::Object>(o);
    }
    default:
        break;
    }
    LuaNative::TypeError(L, position, LuaTypeNames::GetDisplayName(delegateType).Get(), nullptr);
}

int32_t LuaStack::RunTypeOpener(lua_State* L, lua_CFunction opener)
{
    int32_t top = lua_gettop(L);
    LuaNative::PushManagedFunction(L, opener);
    if (LuaNative::ProtectedCall(L, 0, LUA_MULTRET, 0) != 0)
    {
        managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
        lua_settop(L, top);
        managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
        LuaBridgeException::Raise(message.Get(), inner.Get(), 1);
    }
    int32_t ref = lua_gettop(L) > top ? vlua_meta_ref(L, top + 1) : -1;
    lua_settop(L, top);
    return ref;
}

void LuaStack::WriteBack(lua_State* L, int32_t position, managed::Object* object)
{
    int32_t index = luastackobjects_detail::ObjectIndex(L, position);
    if (index == -1)
        return;
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    if (map != nullptr)
        map->ReplaceAtIndex(index, object);
}

int32_t LuaStack::DestroyObjectAt(lua_State* L)
{
    int32_t index = luastackobjects_detail::ObjectIndex(L, 1);
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    if (index != -1 && map != nullptr)
        map->DestroyAtIndex(index);
    return 0;
}

void LuaStack::CheckArgCountNamed(lua_State* L, const char* methodName, int32_t count)
{
    int32_t top = lua_gettop(L);
    if (top == count)
        return;
    std::string text = methodName != nullptr ? methodName : "";
    text += luastackobjects_detail::kArgCountMiddle;
    text += std::to_string(top);
    LuaBridgeException::Raise(luastackobjects_detail::Text(text).Get());
}
} // namespace VelmoraLua
