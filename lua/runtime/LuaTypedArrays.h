#pragma once
// Typed arrays from the Lua stack, compiled per element type (a trait key of LuaTypeTraits):
// number arrays (each element must be a Lua number), typed arrays (each element passes the
// element type's test), argument runs, and DistinctArray. Elements are read with the element
// type's plain read straight into the array, without boxing.
#include <type_traits>
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
// Out-of-line steps of the templates below.
// The array of an array userdata: the checking form raises the argument type error for an
// object of another type (null for an emptied slot); the lenient form reads any object and
// raises the invalid-cast error when it is not such an array.
managed::Ref<managed::Array> LuaArrayFromUserdata(lua_State* L, int32_t position, const managed::Class* arrayClass,
                                                 bool checking);
// The argument type error at the position, naming the expected type: the runtime name of the
// array type (element errors of typed arrays) or its display name.
[[noreturn]] void LuaArrayTypeError(lua_State* L, int32_t position, const managed::Class* arrayClass,
                                    bool runtimeName);
managed::Ref<managed::Array> LuaNewTypedArray(const managed::Class* elementClass, int32_t length);
// The distinct elements of a reference array in first-occurrence order (object equality).
managed::Ref<managed::Array> LuaDistinctObjects(const managed::Array* array);

template <typename T>
struct LuaTypedArrays
{
    using Value = typename LuaTraitValue<T>::type;

    static managed::Ref<managed::Array> CheckNumberArray(lua_State* L, int32_t p) { return Convert<true, true>(L, p); }
    static managed::Ref<managed::Array> ReadNumberArray(lua_State* L, int32_t p) { return Convert<true, false>(L, p); }
    static managed::Ref<managed::Array> CheckTypedArray(lua_State* L, int32_t p) { return Convert<false, true>(L, p); }
    static managed::Ref<managed::Array> ReadTypedArray(lua_State* L, int32_t p) { return Convert<false, false>(L, p); }

    // Null for a count below 1; otherwise the reads of first .. first + count - 1, untested.
    static managed::Ref<managed::Array> CheckTypedParams(lua_State* L, int32_t first, int32_t count)
    {
        return Params(L, first, count, LuaStackTraits<T>::CheckRead());
    }
    static managed::Ref<managed::Array> ReadTypedParams(lua_State* L, int32_t first, int32_t count)
    {
        return Params(L, first, count, LuaStackTraits<T>::Read());
    }
    static managed::Ref<managed::Array> DistinctArray(const managed::Array* array)
    {
        static_assert(!LuaTraitClass<T>::kValue, "reference elements");
        return LuaDistinctObjects(array);
    }

    static const managed::Class* ElementClass() { return LuaMatchTraits<T>::Facts().type; }
    static const managed::Class* ArrayClass() { return LuaArrayClassOf(ElementClass()); }

private:
    static void Store(managed::Array* array, int32_t i, const Value& value)
    {
        if constexpr (std::is_pointer_v<Value>)
            array->SetRef(i, value);
        else if constexpr (!LuaTraitClass<T>::kValue)
            array->SetRef(i, value.Get());
        else
            array->template Data<Value>()[i] = value;
    }

    template <bool Numbers, bool Checking>
    static managed::Ref<managed::Array> Convert(lua_State* L, int32_t p)
    {
        // Absolute: the element loop pushes above it.
        if (p < 0 && p > LUA_REGISTRYINDEX)
            p = lua_gettop(L) + p + 1;
        switch (lua_type(L, p))
        {
        case LUA_TNIL:
            return nullptr;
        case LUA_TUSERDATA:
            return LuaArrayFromUserdata(L, p, ArrayClass(), Checking);
        case LUA_TTABLE:
            break;
        default:
            if constexpr (Checking)
                LuaArrayTypeError(L, p, ArrayClass(), false);
            else
                return nullptr;
        }
        int32_t n = LuaStack::ArrayLengthOf(L, p);
        managed::Ref<managed::Array> array = LuaNewTypedArray(ElementClass(), n);
        typename LuaStackTraits<T>::ReadFunction read = LuaStackTraits<T>::Read();
        int32_t t = lua_gettop(L);
        if constexpr (Numbers && (std::is_same_v<Value, float> || std::is_same_v<Value, double>))
        {
            // The bridge's own plain read of a floating type is the Lua number converted:
            // done inline, without a call per element.
            // Elements are pushed a block at a time and the block popped at once.
            const int32_t kBlock = 64;
            if (BuiltinFloatingRead(read) && lua_checkstack(L, kBlock))
            {
                Value* out = array->template Data<Value>();
                for (int32_t first = 1; first <= n; first += kBlock)
                {
                    int32_t last = first + kBlock - 1 < n ? first + kBlock - 1 : n;
                    for (int32_t i = first; i <= last; ++i)
                        lua_rawgeti(L, p, i);
                    for (int32_t i = first; i <= last; ++i)
                    {
                        int32_t slot = t + 1 + (i - first);
                        if (lua_type(L, slot) != LUA_TNUMBER)
                        {
                            lua_settop(L, t);
                            LuaArrayTypeError(L, p, ArrayClass(), false);
                        }
                        out[i - 1] = Value(lua_tonumber(L, slot));
                    }
                    lua_settop(L, t);
                }
                return array;
            }
        }
        for (int32_t i = 1; i <= n; ++i)
        {
            lua_rawgeti(L, p, i);
            bool ok;
            if constexpr (Numbers)
                ok = lua_type(L, t + 1) == LUA_TNUMBER;
            else
                ok = LuaMatchTraits<T>::Check(L, t + 1);
            if (!ok)
            {
                lua_settop(L, t);
                LuaArrayTypeError(L, p, ArrayClass(), !Numbers);
            }
            Store(array.Get(), i - 1, read(L, t + 1));
            lua_settop(L, t);
        }
        return array;
    }

    static bool BuiltinFloatingRead(typename LuaStackTraits<T>::ReadFunction read)
    {
        if constexpr (std::is_same_v<Value, float>)
            return read == &LuaStackOps::ToFloat;
        else if constexpr (std::is_same_v<Value, double>)
            return read == &LuaStackOps::ToDouble;
        else
            return false;
    }

    static managed::Ref<managed::Array> Params(lua_State* L, int32_t first, int32_t count,
                                               typename LuaStackTraits<T>::ReadFunction read)
    {
        if (count < 1)
            return nullptr;
        managed::Ref<managed::Array> array = LuaNewTypedArray(ElementClass(), count);
        for (int32_t i = 0; i < count; ++i)
            Store(array.Get(), i, read(L, first + i));
        return array;
    }
};
} // namespace VelmoraLua
