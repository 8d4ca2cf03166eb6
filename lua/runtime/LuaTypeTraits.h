#pragma once
// Per-type records for generic code: LuaMatchTraits<T> (the match predicate, the cached
// metatable reference and the display name of T) and LuaStackTraits<T> (push, check and to).
// Every new state re-registers them (LuaState::InitMatchTraits / InitStackTraits) with newly
// made predicate and operation objects. LuaValueMatch holds the predicates: they answer
// without raising and leave the stack as it was.
#include <cstdint>
#include <type_traits>
#include "platform/managed/Object.h"

struct lua_State;

namespace managed
{
class Array;
class Class;
class String;
} // namespace managed

namespace VelmoraLua
{
class LuaState;
class LuaStackOps;

// Trait keys of types whose C++ value type does not name them alone.
template <typename Element>
struct LuaArrayOf
{
};
struct LuaEventOperandKey
{
};
struct LuaIteratorKey
{
};
struct LuaTypeObjectKey
{
};

// The C++ type of the values a trait key carries.
template <typename K>
struct LuaTraitValue
{
    using type = K;
};
template <typename E>
struct LuaTraitValue<LuaArrayOf<E>>
{
    using type = managed::Ref<managed::Array>;
};
template <>
struct LuaTraitValue<LuaEventOperandKey>
{
    using type = managed::Object*;
};
template <>
struct LuaTraitValue<LuaIteratorKey>
{
    using type = managed::Object*;
};
template <>
struct LuaTraitValue<LuaTypeObjectKey>
{
    using type = managed::Object*;
};

// A predicate bound to its fixed argument (a class, a tag), as a delegate is to its target.
typedef bool (*LuaMatchFunction)(const void* bound, lua_State* L, int32_t index);
struct LuaMatchPredicate
{
    LuaMatchFunction function = nullptr;
    const void* bound = nullptr;
    bool operator()(lua_State* L, int32_t index) const { return function(bound, L, index); }
    explicit operator bool() const { return function != nullptr; }
};

// The main state's reference of a type (-1 unregistered) and its display name; out of line
// so the records stay light.
int32_t LuaTraitsLookupReference(const managed::Class* type, LuaState* main);
LuaState* LuaTraitsMainState();
// Raised by every state's close: cached references older than it are looked up again.
extern int32_t g_LuaTraitsGeneration;
managed::Ref<managed::String> LuaTraitsDisplayName(const managed::Class* type);

template <typename T>
struct LuaMatchTraits
{
    static inline LuaMatchPredicate s_Match;
    static inline const managed::Class* s_Type = nullptr;
    static inline int32_t s_Reference = -1;
    static inline LuaState* s_ReferenceState = nullptr;
    static inline int32_t s_Generation = -1;
    static inline const managed::Object* s_Owner = nullptr;

    static void Init(LuaMatchPredicate match, const managed::Class* type, const managed::Object* owner)
    {
        s_Match = match;
        s_Type = type;
        s_Owner = owner;
        s_Reference = -1;
        s_ReferenceState = nullptr;
    }
    static bool Check(lua_State* L, int32_t index) { return s_Match && s_Match(L, index); }
    // Looked up in the main state on first use and kept while that state is the main state.
    static int32_t GetReference(lua_State*)
    {
        LuaState* current = LuaTraitsMainState();
        if (s_Reference >= 1 && current == s_ReferenceState && s_Generation == g_LuaTraitsGeneration)
            return s_Reference;
        s_Reference = LuaTraitsLookupReference(s_Type, current);
        s_ReferenceState = current;
        s_Generation = g_LuaTraitsGeneration;
        return s_Reference;
    }
    static managed::Ref<managed::String> GetDisplayName() { return LuaTraitsDisplayName(s_Type); }
};

template <typename T>
struct LuaStackTraits
{
    using Value = typename LuaTraitValue<T>::type;
    typedef void (*PushFunction)(lua_State* L, Value value);
    typedef Value (*ReadFunction)(lua_State* L, int32_t index);
    static inline PushFunction s_Push = nullptr;
    static inline ReadFunction s_Check = nullptr;
    static inline ReadFunction s_To = nullptr;
    static inline const LuaStackOps* s_Owner = nullptr;

    static void Init(PushFunction push, ReadFunction check, ReadFunction to, const LuaStackOps* owner)
    {
        s_Push = push;
        s_Check = check;
        s_To = to;
        s_Owner = owner;
    }
};

// The predicates (bound arguments: a class, or a value-type tag as an integer).
class LuaValueMatch : public managed::Object
{
public:
    static bool IsExactUserdata(const managed::Class* type, lua_State* L, int32_t index);
    static bool IsArrayLike(const void* type, lua_State* L, int32_t index);
    static bool IsValueTable(lua_State* L, int32_t index, int32_t tag);

    static bool IsNumber(const void*, lua_State* L, int32_t index);
    static bool IsBool(const void*, lua_State* L, int32_t index);
    static bool IsInt64(const void*, lua_State* L, int32_t index);
    static bool IsUInt64(const void*, lua_State* L, int32_t index);
    static bool IsNumberOrNil(const void*, lua_State* L, int32_t index);
    static bool IsBoolOrNil(const void*, lua_State* L, int32_t index);
    static bool IsInt64OrNil(const void*, lua_State* L, int32_t index);
    static bool IsUInt64OrNil(const void*, lua_State* L, int32_t index);
    static bool IsStringLike(const void*, lua_State* L, int32_t index);
    static bool IsCharArrayLike(const void*, lua_State* L, int32_t index);
    static bool IsByteArrayLike(const void*, lua_State* L, int32_t index);
    static bool IsValueTableOf(const void* tag, lua_State* L, int32_t index);
    static bool IsValueTableOrNil(const void* tag, lua_State* L, int32_t index);
    static bool IsPointerOrNil(const void*, lua_State* L, int32_t index);
    static bool IsFunctionOrNil(const void*, lua_State* L, int32_t index);
    static bool IsTableOrNil(const void*, lua_State* L, int32_t index);
    static bool IsThreadOrNil(const void*, lua_State* L, int32_t index);
    static bool IsRefOrNil(const void*, lua_State* L, int32_t index);
    static bool IsStringOrNil(const void*, lua_State* L, int32_t index);
    static bool IsEventOperandOrNil(const void*, lua_State* L, int32_t index);
    static bool IsInstanceOrNil(const void* type, lua_State* L, int32_t index);
    static bool IsExactUserdataOrNil(const void* type, lua_State* L, int32_t index);
    static bool IsSubclassOrNil(const void* type, lua_State* L, int32_t index);
    static bool IsTypeObjectOrNil(const void*, lua_State* L, int32_t index);
    static bool IsAnything(const void*, lua_State* L, int32_t index);

    static managed::Class* TypeObjectClass();
};

// Registration counts of the last InitMatchTraits / InitStackTraits (diagnostics, tests).
struct LuaTraitsRegistry
{
    static int32_t s_MatchRows;
    static int32_t s_StackRows;
    static const managed::Object* s_MatchOwner;
    static const LuaStackOps* s_StackOwner;
};
} // namespace VelmoraLua
