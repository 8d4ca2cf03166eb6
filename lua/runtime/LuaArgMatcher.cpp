// Argument matching by run-time type for overload choice.
#include "lua/runtime/LuaArgMatcher.h"
#include <string>
#include "lua/clib/vlua.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaTypeChecker.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
namespace luaargmatcher_detail
{
const char kNoCounterpartPrefix[] = "no managed type takes a Lua value of type ";

bool IsArrayClass(const managed::Class* type)
{
    return type != nullptr && (type->kind == managed::kClassKindArray || type->rank > 0);
}

bool IsAssignable(const managed::Class* type, const managed::Class* actual)
{
    return actual == type || (actual != nullptr && type != nullptr && !type->IsValueType() && actual->IsSubclassOf(type));
}

// The object index of an object userdata or base proxy (-1: none), stack left as found.
int32_t ObjectIndexAt(lua_State* L, int32_t position)
{
    // On a copy: for a base proxy the C side replaces the slot it reads with the userdata.
    int32_t top = lua_gettop(L);
    lua_pushvalue(L, position);
    int32_t id = vlua_object_id(L, top + 1);
    lua_settop(L, top);
    return id;
}

managed::Object* ObjectOf(lua_State* L, int32_t id)
{
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    return map != nullptr ? map->GetObject(id) : nullptr;
}
} // namespace luaargmatcher_detail

const managed::Class* LuaArgMatcher::CodeType(int32_t code)
{
    if (code < 0 || code >= LuaTypeChecker::kTypeCount)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    // The matcher knows the ten engine value types and the two 64-bit integers only.
    if (code > kLuaValueUInt64)
        return nullptr;
    return LuaTypeChecker::GetValueType(code);
}

bool LuaArgMatcher::MatchesType(lua_State* L, const managed::Class* type, int32_t position)
{
    const managed::CorlibClasses& k = managed::Corlib();
    if (type == k.object)
        return true;
    const managed::Class* t = UnwrapNullable(type);
    int luaType = lua_type(L, position);
    switch (luaType)
    {
    case LUA_TNIL:
        return AcceptsNil(type);
    case LUA_TBOOLEAN:
        return t == k.boolean;
    case LUA_TLIGHTUSERDATA:
        return t == k.intPtr || t == k.uintPtr;
    case LUA_TNUMBER:
        return IsNumericType(t);
    case LUA_TSTRING:
        return t == k.string || t == k.byte->GetArrayClass() || t == k.charType->GetArrayClass();
    case LUA_TTABLE:
        return MatchesTable(t, L, position);
    case LUA_TFUNCTION:
        return t == LuaFunction::StaticClass();
    case LUA_TUSERDATA:
        return MatchesUserdata(L, t, position);
    default:
    {
        std::string text = luaargmatcher_detail::kNoCounterpartPrefix;
        text += lua_typename(L, luaType);
        LuaBridgeException::Raise(text.c_str());
    }
    }
}

bool LuaArgMatcher::MatchesTypeList(lua_State* L, int32_t first, const managed::Class* const* types, int32_t count)
{
    if (types == nullptr)
        managed::ThrowNullReference();
    for (int32_t j = 0; j < count; ++j)
    {
        if (!MatchesType(L, types[j], first + j))
            return false;
    }
    return true;
}

bool LuaArgMatcher::MatchesTypeArray(lua_State* L, int32_t first, const managed::Array* types)
{
    if (types == nullptr)
        managed::ThrowNullReference();
    int32_t count = int32_t(types->GetLength());
    for (int32_t j = 0; j < count; ++j)
    {
        auto* typeObject = dynamic_cast<managed::TypeObject*>(types->GetRef(j));
        const managed::Class* type = typeObject != nullptr ? typeObject->GetTypeClass() : nullptr;
        if (!MatchesType(L, type, first + j))
            return false;
    }
    return true;
}

bool LuaArgMatcher::MatchesTypeRange(lua_State* L, const managed::Class* type, int32_t first, int32_t count)
{
    if (type == managed::Corlib().object || count <= 0)
        return true;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!MatchesType(L, type, first + i))
            return false;
    }
    return true;
}

bool LuaArgMatcher::MatchesExactOrNil(const managed::Class* type, lua_State* L, int32_t position)
{
    int luaType = lua_type(L, position);
    if (luaType == LUA_TNIL)
        return true;
    if (luaType != LUA_TUSERDATA)
        return false;
    int32_t id = vlua_object_id(L, position);
    if (id == -1)
        return false;
    managed::Object* object = luaargmatcher_detail::ObjectOf(L, id);
    return object == nullptr || object->GetClass() == type;
}

bool LuaArgMatcher::MatchesExact(const managed::Class* type, lua_State* L, int32_t position)
{
    if (lua_type(L, position) != LUA_TUSERDATA)
        return false;
    int32_t id = vlua_object_id(L, position);
    if (id == -1)
        return false;
    managed::Object* object = luaargmatcher_detail::ObjectOf(L, id);
    return object != nullptr && object->GetClass() == type;
}

bool LuaArgMatcher::IsNullableType(const managed::Class* type)
{
    return type != nullptr && type->genericDefinition != nullptr &&
           type->genericDefinition == managed::Corlib().nullableDefinition;
}

const managed::Class* LuaArgMatcher::UnwrapNullable(const managed::Class* type)
{
    if (!IsNullableType(type) || type->genericArguments.size() < 1)
        return type;
    return type->genericArguments[0];
}

bool LuaArgMatcher::AcceptsNil(const managed::Class* type)
{
    if (type == nullptr)
        return false;
    return !type->IsValueType() || IsNullableType(type);
}

bool LuaArgMatcher::IsNumericType(const managed::Class* type)
{
    const managed::CorlibClasses& k = managed::Corlib();
    return type != nullptr &&
           (type == k.charType || type == k.sbyte || type == k.byte || type == k.int16 || type == k.uint16 ||
            type == k.int32 || type == k.uint32 || type == k.int64 || type == k.uint64 || type == k.single ||
            type == k.doubleType);
}

bool LuaArgMatcher::MatchesTable(const managed::Class* type, lua_State* L, int32_t position)
{
    int32_t code = vlua_value_type(L, position);
    if (code != 0)
        return type != nullptr && CodeType(code) == type;
    if (!luaargmatcher_detail::IsArrayClass(type))
    {
        if (type != nullptr && type == LuaTable::StaticClass())
            return true;
        int32_t top = lua_gettop(L);
        bool proxy = vlua_is_base_proxy(L, position) != 0;
        lua_settop(L, top);
        return proxy && MatchesUserdata(L, type, position);
    }
    if (luaargmatcher_detail::IsArrayClass(type->elementClass))
        return false;
    return type->rank < 2;
}

bool LuaArgMatcher::MatchesUserdata(lua_State* L, const managed::Class* type, int32_t position)
{
    const managed::CorlibClasses& k = managed::Corlib();
    if (type == k.int64)
        return vlua_value_type(L, position) == kLuaValueInt64;
    if (type == k.uint64)
        return vlua_value_type(L, position) == kLuaValueUInt64;
    int32_t id = luaargmatcher_detail::ObjectIndexAt(L, position);
    if (id == -1)
        return false;
    managed::Object* object = luaargmatcher_detail::ObjectOf(L, id);
    if (object != nullptr)
        return luaargmatcher_detail::IsAssignable(type, object->GetClass());
    return type == nullptr || !type->IsValueType();
}
} // namespace VelmoraLua
