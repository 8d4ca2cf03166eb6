#pragma once
// LuaArgMatcher: whether the Lua values on the stack can be read as given managed types, by
// run-time type objects (overload choice of wrappers that dispatch on reflected types). It
// answers yes or no and raises only for values without a managed counterpart (a thread or no
// value at all).
#include <cstdint>

struct lua_State;

namespace managed
{
class Array;
class Class;
} // namespace managed

namespace VelmoraLua
{
struct LuaArgMatcher
{
    static bool MatchesType(lua_State* L, const managed::Class* type, int32_t position);
    // Type j against position first + j - 1, in order, stopping at the first mismatch.
    static bool MatchesTypeList(lua_State* L, int32_t first, const managed::Class* const* types, int32_t count);
    template <typename... Classes>
    static bool MatchesTypes(lua_State* L, int32_t first, const Classes*... types)
    {
        static_assert(sizeof...(Classes) >= 1 && sizeof...(Classes) <= 10, "one to ten types");
        const managed::Class* list[] = {static_cast<const managed::Class*>(types)...};
        return MatchesTypeList(L, first, list, int32_t(sizeof...(Classes)));
    }
    // An array of type objects; null raises the null-reference error.
    static bool MatchesTypeArray(lua_State* L, int32_t first, const managed::Array* types);
    // True for the root object type or a count of 0 or below; else every position matches.
    static bool MatchesTypeRange(lua_State* L, const managed::Class* type, int32_t first, int32_t count);
    // nil, an emptied slot or an object of exactly the type.
    static bool MatchesExactOrNil(const managed::Class* type, lua_State* L, int32_t position);
    // Only an object of exactly the type.
    static bool MatchesExact(const managed::Class* type, lua_State* L, int32_t position);
    static const managed::Class* UnwrapNullable(const managed::Class* type);
    static bool IsNullableType(const managed::Class* type);
    static bool AcceptsNil(const managed::Class* type);
    static bool IsNumericType(const managed::Class* type);
    static bool MatchesTable(const managed::Class* type, lua_State* L, int32_t position);
    static bool MatchesUserdata(lua_State* L, const managed::Class* type, int32_t position);
    // The managed type behind a value-type code (null for none; 64 or more raises the
    // index-out-of-range error).
    static const managed::Class* CodeType(int32_t code);
};
} // namespace VelmoraLua
