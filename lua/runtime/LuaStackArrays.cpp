// Arrays, runs of trailing arguments and byte strings on the Lua stack.
#include <cstring>
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaTypeTraits.h"

namespace VelmoraLua
{
namespace luastackarrays_detail
{
int32_t Absolute(lua_State* L, int32_t position)
{
    return (position > 0 || position <= LUA_REGISTRYINDEX) ? position : lua_gettop(L) + position + 1;
}

[[noreturn]] void ArrayTypeError(lua_State* L, int32_t position, managed::Class* arrayType)
{
    LuaNative::TypeError(L, position, LuaTypeNames::GetDisplayName(arrayType).Get(), nullptr);
}

managed::Class* BoolArrayClass()
{
    return managed::Corlib().boolean->GetArrayClass();
}
managed::Class* StringArrayClass()
{
    return managed::Corlib().string->GetArrayClass();
}
managed::Class* ObjectArrayClass()
{
    return managed::Corlib().object->GetArrayClass();
}
managed::Class* CharArrayClass()
{
    return managed::Corlib().charType->GetArrayClass();
}

// The object of an array userdata, checked against the array type (the cast error when the
// object is another array or no array at all).
managed::Ref<managed::Array> CastArray(managed::Object* object, managed::Class* arrayType)
{
    if (object == nullptr)
        return nullptr;
    managed::Class* k = object->GetClass();
    // Arrays of reference elements are object arrays too, as the runtime's covariance allows.
    bool covariant = arrayType == ObjectArrayClass() && k != nullptr && k->kind == managed::kClassKindArray &&
                     k->elementClass != nullptr && !k->elementClass->IsValueType();
    if (!covariant && (k == nullptr || !k->IsSubclassOf(arrayType)))
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return managed::Ref<managed::Array>(static_cast<managed::Array*>(object));
}

// Elements 1..n of the table at position, read with `read` into a new array after `test`
// accepts each (a refused element pops it and raises the type error for the whole argument).
template <typename Test, typename Store>
managed::Ref<managed::Array> FromTable(lua_State* L, int32_t position, managed::Class* arrayType, Test test, Store store)
{
    int32_t n = vlua_length(L, position);
    managed::Ref<managed::Array> array = managed::Array::New(arrayType->elementClass, uint64_t(n > 0 ? n : 0));
    int32_t h = lua_gettop(L);
    for (int32_t i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, position, i);
        if (!test(h + 1))
        {
            lua_pop(L, 1);
            ArrayTypeError(L, position, arrayType);
        }
        try
        {
            store(array.Get(), i - 1, h + 1);
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            lua_settop(L, h);
            throw;
        }
        lua_pop(L, 1);
    }
    return array;
}

template <typename Store>
managed::Ref<managed::Array> Params(int32_t first, int32_t count, managed::Class* element, Store store)
{
    if (count <= 0)
        return nullptr;
    managed::Ref<managed::Array> array = managed::Array::New(element, uint64_t(count));
    for (int32_t i = 0; i < count; ++i)
        store(array.Get(), i, first + i);
    return array;
}

void StoreBool(managed::Array* a, int32_t i, bool v)
{
    a->Data<uint8_t>()[i] = v ? 1 : 0;
}
} // namespace luastackarrays_detail

managed::Ref<managed::String> LuaStack::ReadString(lua_State* L, int32_t position)
{
    int t = lua_type(L, position);
    if (t == LUA_TSTRING)
        return LuaNative::ToString(L, position);
    if (t != LUA_TUSERDATA)
        return nullptr;
    managed::Object* object = ToObject(L, position);
    if (object == nullptr)
        return nullptr;
    if (object->GetClass() != managed::Corlib().string)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return managed::Ref<managed::String>(static_cast<managed::String*>(object));
}

managed::Ref<managed::Array> LuaStack::ReadParamsArray(lua_State* L, int32_t first, int32_t count)
{
    return luastackarrays_detail::Params(first, count, managed::Corlib().object,
                                         [L](managed::Array* a, int32_t i, int32_t p) { a->SetRef(i, ReadAnyValue(L, p).Get()); });
}

managed::Ref<managed::Array> LuaStack::ReadParamsStrings(lua_State* L, int32_t first, int32_t count)
{
    return luastackarrays_detail::Params(first, count, managed::Corlib().string,
                                         [L](managed::Array* a, int32_t i, int32_t p) { a->SetRef(i, ReadString(L, p).Get()); });
}

managed::Ref<managed::Array> LuaStack::CheckParamsStrings(lua_State* L, int32_t first, int32_t count)
{
    return luastackarrays_detail::Params(first, count, managed::Corlib().string,
                                         [L](managed::Array* a, int32_t i, int32_t p) { a->SetRef(i, CheckString(L, p).Get()); });
}

managed::Ref<managed::Array> LuaStack::ReadParamsChars(lua_State* L, int32_t first, int32_t count)
{
    return luastackarrays_detail::Params(first, count, managed::Corlib().charType,
                                         [L](managed::Array* a, int32_t i, int32_t p) {
                                             a->Data<char16_t>()[i] = char16_t(uint16_t(vlua_toint(L, p) & 0xFFFF));
                                         });
}

managed::Ref<managed::Array> LuaStack::CheckParamsChars(lua_State* L, int32_t first, int32_t count)
{
    return luastackarrays_detail::Params(first, count, managed::Corlib().charType,
                                         [L](managed::Array* a, int32_t i, int32_t p) {
                                             a->Data<char16_t>()[i] = char16_t(uint16_t(LuaNative::CheckInteger(L, p) & 0xFFFF));
                                         });
}

managed::Ref<managed::Array> LuaStack::CheckParamsBools(lua_State* L, int32_t first, int32_t count)
{
    return luastackarrays_detail::Params(first, count, managed::Corlib().boolean,
                                         [L](managed::Array* a, int32_t i, int32_t p) {
                                             luastackarrays_detail::StoreBool(a, i, LuaNative::CheckBoolean(L, p));
                                         });
}

namespace luastackarrays_detail
{
managed::Ref<managed::Array> BoolArray(lua_State* L, int32_t position, bool check)
{
    position = Absolute(L, position);
    managed::Class* k = BoolArrayClass();
    switch (lua_type(L, position))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TTABLE:
        return FromTable(
            L, position, k, [L](int32_t top) { return lua_type(L, top) == LUA_TBOOLEAN; },
            [L](managed::Array* a, int32_t i, int32_t top) { StoreBool(a, i, lua_toboolean(L, top) != 0); });
    case LUA_TUSERDATA:
        if (check)
            return CastArray(LuaStack::CheckObject(L, position, k), k);
        return CastArray(LuaStack::ToObject(L, position), k);
    default:
        if (check)
            ArrayTypeError(L, position, k);
        return nullptr;
    }
}

managed::Ref<managed::Array> StringArray(lua_State* L, int32_t position, bool check)
{
    position = Absolute(L, position);
    managed::Class* k = StringArrayClass();
    switch (lua_type(L, position))
    {
    case LUA_TNIL:
        return nullptr;
    case LUA_TTABLE:
        return FromTable(
            L, position, k, [L](int32_t top) { return LuaValueMatch::IsStringLike(nullptr, L, top); },
            [L](managed::Array* a, int32_t i, int32_t top) { a->SetRef(i, LuaStack::CheckString(L, top).Get()); });
    case LUA_TUSERDATA:
        if (check)
            return CastArray(LuaStack::CheckObject(L, position, k), k);
        return CastArray(LuaStack::ToObject(L, position), k);
    default:
        if (check)
            ArrayTypeError(L, position, k);
        return nullptr;
    }
}
} // namespace luastackarrays_detail

managed::Ref<managed::Array> LuaStack::CheckBoolArray(lua_State* L, int32_t position)
{
    return luastackarrays_detail::BoolArray(L, position, true);
}

managed::Ref<managed::Array> LuaStack::ReadBoolArray(lua_State* L, int32_t position)
{
    return luastackarrays_detail::BoolArray(L, position, false);
}

managed::Ref<managed::Array> LuaStack::CheckStringArray(lua_State* L, int32_t position)
{
    return luastackarrays_detail::StringArray(L, position, true);
}

managed::Ref<managed::Array> LuaStack::ReadStringArray(lua_State* L, int32_t position)
{
    return luastackarrays_detail::StringArray(L, position, false);
}

managed::Ref<managed::Array> LuaStack::ReadObjectArray(lua_State* L, int32_t position)
{
    namespace d = luastackarrays_detail;
    position = d::Absolute(L, position);
    managed::Class* k = d::ObjectArrayClass();
    switch (lua_type(L, position))
    {
    case LUA_TTABLE:
        return d::FromTable(
            L, position, k, [](int32_t) { return true; },
            [L](managed::Array* a, int32_t i, int32_t top) { a->SetRef(i, ReadAnyValue(L, top).Get()); });
    case LUA_TUSERDATA:
        return d::CastArray(ToObject(L, position), k);
    default:
        return nullptr;
    }
}

managed::Ref<managed::Array> LuaStack::ReadCharArray(lua_State* L, int32_t position)
{
    namespace d = luastackarrays_detail;
    switch (lua_type(L, position))
    {
    case LUA_TSTRING:
    {
        managed::Ref<managed::String> text = LuaNative::ToString(L, position);
        int32_t n = text ? text->GetLength() : 0;
        managed::Ref<managed::Array> chars = managed::Array::New(managed::Corlib().charType, uint64_t(n));
        if (n > 0)
            std::memcpy(chars->Data<char16_t>(), text->GetChars(), size_t(n) * sizeof(char16_t));
        return chars;
    }
    case LUA_TUSERDATA:
        return d::CastArray(ToObject(L, position), d::CharArrayClass());
    default:
        return nullptr;
    }
}

void LuaStack::PushByteString(lua_State* L, const managed::Array* bytes)
{
    if (bytes == nullptr)
        managed::ThrowNullReference();
    int64_t length = int64_t(bytes->GetLength()) * bytes->GetElementSize();
    LuaNative::PushBytes(L, bytes, length > INT32_MAX ? INT32_MAX : int32_t(length));
}

void LuaStack::PushByteStringUnchecked(lua_State* L, const managed::Array* bytes)
{
    if (bytes == nullptr)
        managed::ThrowNullReference();
    int64_t length = int64_t(bytes->GetLength()) * bytes->GetElementSize();
    vlua_pushbytes(L, static_cast<const char*>(bytes->GetData()), int(length));
}
} // namespace VelmoraLua
