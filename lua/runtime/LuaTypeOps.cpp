// The default per-type operations behind LuaMatchTraits / LuaStackTraits: the type test by the
// object map and the class metatables, the checked and plain object reads and the pushes.
#include <string>
#include "lua/clib/vlua.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
namespace luatypeops_detail
{
// The object index of an object userdata or base proxy at the position (-1: none), with the
// stack left as it was (the proxy read may leave a copy behind).
int32_t ObjectIndexAt(lua_State* L, int32_t index)
{
    // On a copy: for a base proxy the C side replaces the slot it reads with the userdata.
    int32_t top = lua_gettop(L);
    lua_pushvalue(L, index);
    int32_t id = vlua_object_id(L, top + 1);
    lua_settop(L, top);
    return id;
}

LuaObjectMap* MapOf(lua_State* L)
{
    LuaState* main = LuaState::get_MainState();
    if (main != nullptr)
    {
        LuaObjectMap* map = LuaObjectMap::ForState(main->GetNative());
        if (map != nullptr)
            return map;
    }
    return LuaObjectMap::ForState(L);
}

bool IsInstanceOf(const managed::Object* object, const managed::Class* type)
{
    if (type == nullptr)
        return false;
    const managed::Class* actual = object->GetClass();
    if (actual == type)
        return true;
    if (actual == nullptr || type->IsValueType())
        return false;
    return actual->IsSubclassOf(type);
}

managed::Ref<managed::String> Utf16(const std::string& text)
{
    return managed::String::NewUTF8(text.data(), text.size());
}

std::string Utf8(const managed::String* s)
{
    Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string();
}

void ResetHandler(LuaState*, void* userData)
{
    LuaTypeResetMetatableRef(*static_cast<LuaTypeFacts*>(userData));
}
} // namespace luatypeops_detail

const managed::Class* LuaArrayClassOf(const managed::Class* element)
{
    return element != nullptr ? element->GetArrayClass() : nullptr;
}

const managed::Class* LuaNullableClassOf(const managed::Class* value)
{
    if (value == nullptr)
        return nullptr;
    const managed::Class* arguments[1] = {value};
    managed::Class* nullable = managed::FindGenericInstance(managed::Corlib().nullableDefinition, arguments, 1);
    return nullable != nullptr ? nullable : value;
}

void LuaTypeFactsInit(LuaTypeFacts& facts, const managed::Class* type, bool valueKey, bool nullableKey)
{
    facts.type = type;
    facts.valueType = type != nullptr ? type->IsValueType() : valueKey;
    facts.array = type != nullptr && (type->kind == managed::kClassKindArray || type->rank > 0);
    facts.nullableKey = nullableKey;
    facts.nilRule = -1;
    facts.metatableRef = -1;
    facts.displayName = nullptr;
    facts.initialised = true;
}

bool LuaTypeDefaultTest(LuaTypeFacts& facts, lua_State* L, int32_t index)
{
    switch (lua_type(L, index))
    {
    case LUA_TNIL:
        return LuaTypeAcceptsNil(facts);
    case LUA_TTABLE:
        return LuaTypeMatchesTable(facts, L, index);
    case LUA_TUSERDATA:
        return LuaTypeMatchesUserdata(facts, L, index);
    default:
        return false;
    }
}

bool LuaTypeAcceptsNil(LuaTypeFacts& facts)
{
    if (facts.nilRule != -1)
        return facts.nilRule == 1;
    bool passes;
    if (!facts.valueType)
        passes = true;
    else
        passes = facts.nullableKey || (facts.type != nullptr && facts.type->genericDefinition != nullptr &&
                                       facts.type->genericDefinition == managed::Corlib().nullableDefinition);
    facts.nilRule = passes ? 1 : 0;
    return passes;
}

bool LuaTypeMatchesUserdata(LuaTypeFacts& facts, lua_State* L, int32_t index)
{
    namespace d = luatypeops_detail;
    int32_t id = d::ObjectIndexAt(L, index);
    if (id == -1)
        return false;
    LuaObjectMap* map = d::MapOf(L);
    managed::Object* object = map != nullptr ? map->GetObject(id) : nullptr;
    if (object != nullptr)
        return d::IsInstanceOf(object, facts.type);
    // An emptied slot stands for a null reference, which no value type can be.
    return !facts.valueType;
}

bool LuaTypeMatchesTable(LuaTypeFacts& facts, lua_State* L, int32_t index)
{
    if (facts.type != nullptr && facts.type == LuaTable::StaticClass())
        return true;
    if (!facts.array)
    {
        int32_t top = lua_gettop(L);
        bool proxy = vlua_is_base_proxy(L, index) != 0;
        lua_settop(L, top);
        return proxy && LuaTypeMatchesUserdata(facts, L, index);
    }
    const managed::Class* element = facts.type->elementClass;
    if (element != nullptr && (element->kind == managed::kClassKindArray || element->rank > 0))
        return false;
    return facts.type->rank < 2;
}

int32_t LuaTypeMetatableRef(LuaTypeFacts& facts, lua_State*)
{
    if (facts.metatableRef > 0)
        return facts.metatableRef;
    facts.metatableRef = LuaTraitsLookupReference(facts.type, LuaTraitsMainState());
    if (facts.metatableRef > 0 && !facts.resetAdded)
    {
        // The close handlers outlive every state, so one registration per type serves all.
        LuaState::AddCloseHandler(&luatypeops_detail::ResetHandler, &facts);
        facts.resetAdded = true;
    }
    return facts.metatableRef;
}

void LuaTypeResetMetatableRef(LuaTypeFacts& facts)
{
    facts.metatableRef = -1;
}

managed::Ref<managed::String> LuaTypeDisplayName(LuaTypeFacts& facts)
{
    if (!facts.displayName || facts.displayName->GetLength() == 0)
        facts.displayName = LuaTraitsDisplayName(facts.type);
    return facts.displayName;
}

managed::Object* LuaTypeCheckObject(LuaTypeFacts& facts, lua_State* L, int32_t index)
{
    namespace d = luatypeops_detail;
    int32_t id = d::ObjectIndexAt(L, index);
    if (id == -1)
    {
        if (lua_type(L, index) != LUA_TNIL)
            LuaNative::TypeError(L, index, LuaTypeDisplayName(facts).Get());
    }
    else
    {
        LuaObjectMap* map = d::MapOf(L);
        if (map == nullptr)
            managed::ThrowNullReference();
        managed::Object* object = map->GetObject(id);
        if (object != nullptr)
        {
            if (d::IsInstanceOf(object, facts.type))
                return object;
            char* actual = managed::GetTypeName(object->GetClass());
            std::string text = d::Utf8(LuaTypeDisplayName(facts).Get());
            text += " expected, got ";
            text += actual != nullptr ? actual : "";
            managed::FreeRuntimeMemory(actual);
            LuaNative::ArgumentError(L, index, d::Utf16(text).Get());
        }
    }
    // nil, or a slot whose object is gone: null where nil passes.
    if (!LuaTypeAcceptsNil(facts))
        LuaNative::TypeError(L, index, LuaTypeDisplayName(facts).Get());
    return nullptr;
}

managed::Object* LuaTypeReadObject(LuaTypeFacts& facts, lua_State* L, int32_t index)
{
    managed::Object* object = LuaStack::ToObject(L, index);
    if (object == nullptr)
    {
        if (facts.valueType && !LuaTypeAcceptsNil(facts))
            managed::ThrowNullReference();
        return nullptr;
    }
    if (!luatypeops_detail::IsInstanceOf(object, facts.type))
        LuaRaiseInvalidCast(object->GetClass(), facts.type);
    return object;
}

void LuaTypePushBoxed(lua_State* L, const managed::Class* type, const void* value)
{
    if (value == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    if (type == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::BoxedValue> boxed = managed::BoxedValue::New(const_cast<managed::Class*>(type), value);
    LuaStack::PushValueObject(L, boxed.Get());
}

void LuaTypePushReference(lua_State* L, managed::Object* object)
{
    LuaStack::PushObject(L, object);
}

void LuaTypePushArray(lua_State* L, managed::Array* array)
{
    if (array == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    LuaStack::PushUserData(L, array, LuaState::GetArrayMetatable(L));
}

void* LuaTypeValueAddress(managed::Object* boxed)
{
    return managed::ValueAddress(boxed);
}
} // namespace VelmoraLua
