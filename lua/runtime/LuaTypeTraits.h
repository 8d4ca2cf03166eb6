#pragma once
// Per-type records for generic code: LuaMatchTraits<T> (the match predicate, the cached
// metatable reference and the display name of T) and LuaStackTraits<T> (push, check and to).
// Every new state re-registers them (LuaState::InitMatchTraits / InitStackTraits) with newly
// made predicate and operation objects. LuaValueMatch holds the predicates: they answer
// without raising and leave the stack as it was.
#include <cstdint>
#include <optional>
#include <type_traits>
#include "platform/managed/Class.h"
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
// The rank-1 array class of an element class; the nullable wrapper over a value class (the
// value class itself when no constructed form is registered).
const managed::Class* LuaArrayClassOf(const managed::Class* element);
const managed::Class* LuaNullableClassOf(const managed::Class* value);

// The facts of one type that its default type test and the error texts need (one record
// per trait key). The nil rule and the display name are decided once; the metatable
// reference is cached and reset by the close of the state it came from.
struct LuaTypeFacts
{
    const managed::Class* type = nullptr;
    bool initialised = false;
    bool valueType = false;
    bool array = false;
    bool nullableKey = false;
    bool resetAdded = false;
    int32_t nilRule = -1;
    int32_t metatableRef = -1;
    managed::Ref<managed::String> displayName;
};

void LuaTypeFactsInit(LuaTypeFacts& facts, const managed::Class* type, bool valueKey, bool nullableKey);
bool LuaTypeDefaultTest(LuaTypeFacts& facts, lua_State* L, int32_t index);
bool LuaTypeAcceptsNil(LuaTypeFacts& facts);
bool LuaTypeMatchesUserdata(LuaTypeFacts& facts, lua_State* L, int32_t index);
bool LuaTypeMatchesTable(LuaTypeFacts& facts, lua_State* L, int32_t index);
int32_t LuaTypeMetatableRef(LuaTypeFacts& facts, lua_State* L);
void LuaTypeResetMetatableRef(LuaTypeFacts& facts);
managed::Ref<managed::String> LuaTypeDisplayName(LuaTypeFacts& facts);
// The checked object read: null for nil (the argument type error when nil does not pass) and
// for an emptied slot (the same for a value type); an object of the type; the argument error
// for an object of another type, the argument type error for a value that is no object.
managed::Object* LuaTypeCheckObject(LuaTypeFacts& facts, lua_State* L, int32_t index);
// The plain read: the object at the position (userdata or base proxy) cast to the type.
managed::Object* LuaTypeReadObject(LuaTypeFacts& facts, lua_State* L, int32_t index);
// The default pushes: a fresh userdata for a boxed value; the live userdata of a reference;
// an array with the main state's array metatable (nil for null).
void LuaTypePushBoxed(lua_State* L, const managed::Class* type, const void* value);
void LuaTypePushReference(lua_State* L, managed::Object* object);
void LuaTypePushArray(lua_State* L, managed::Array* array);
// The value inside a boxed object.
void* LuaTypeValueAddress(managed::Object* boxed);

// The managed class of a trait key (null when the key has none registered).
template <typename K>
struct LuaTraitClass
{
    static const managed::Class* Get()
    {
        if constexpr (std::is_pointer_v<K>)
        {
            using U = std::remove_cv_t<std::remove_pointer_t<K>>;
            if constexpr (std::is_base_of_v<managed::Object, U>)
                return U::StaticClass();
            else
                return managed::ClassOf<K>();
        }
        else
            return managed::ClassOf<K>();
    }
    // Keys whose values are object pointers (the event operand, iterator and type-object keys)
    // are reference types.
    static constexpr bool kValue =
        !std::is_pointer_v<typename LuaTraitValue<K>::type> && !std::is_base_of_v<managed::Object, K>;
    static constexpr bool kNullable = false;
};
template <typename U>
struct LuaTraitClass<managed::Ref<U>>
{
    static const managed::Class* Get() { return U::StaticClass(); }
    static constexpr bool kValue = false;
    static constexpr bool kNullable = false;
};
template <typename E>
struct LuaTraitClass<LuaArrayOf<E>>
{
    static const managed::Class* Get()
    {
        const managed::Class* element = LuaTraitClass<E>::Get();
        return element != nullptr ? LuaArrayClassOf(element) : nullptr;
    }
    static constexpr bool kValue = false;
    static constexpr bool kNullable = false;
};
template <typename V>
struct LuaTraitClass<std::optional<V>>
{
    static const managed::Class* Get() { return LuaNullableClassOf(LuaTraitClass<V>::Get()); }
    static constexpr bool kValue = true;
    static constexpr bool kNullable = true;
};

template <typename T>
struct LuaMatchTraits
{
    static inline LuaMatchPredicate s_Match;
    static inline const managed::Class* s_Type = nullptr;
    static inline int32_t s_Reference = -1;
    static inline LuaState* s_ReferenceState = nullptr;
    static inline int32_t s_Generation = -1;
    static inline const managed::Object* s_Owner = nullptr;

    static inline LuaTypeFacts s_Facts;

    static void Init(LuaMatchPredicate match, const managed::Class* type, const managed::Object* owner)
    {
        s_Match = match;
        s_Type = type;
        s_Owner = owner;
        s_Reference = -1;
        s_ReferenceState = nullptr;
        if (type != nullptr && s_Facts.type != type)
            LuaTypeFactsInit(s_Facts, type, LuaTraitClass<T>::kValue, LuaTraitClass<T>::kNullable);
    }
    static LuaTypeFacts& Facts()
    {
        if (!s_Facts.initialised)
            LuaTypeFactsInit(s_Facts, s_Type != nullptr ? s_Type : LuaTraitClass<T>::Get(), LuaTraitClass<T>::kValue,
                             LuaTraitClass<T>::kNullable);
        return s_Facts;
    }
    // The current type test: the registered (or set) one, else the default.
    static bool Check(lua_State* L, int32_t index) { return s_Match ? s_Match(L, index) : DefaultTest(L, index); }
    static bool Test(lua_State* L, int32_t index) { return Check(L, index); }
    // Replaces the type test; an empty predicate leaves the current one.
    static void SetTest(LuaMatchPredicate match)
    {
        if (match)
            s_Match = match;
    }
    static bool DefaultTest(lua_State* L, int32_t index) { return LuaTypeDefaultTest(Facts(), L, index); }
    static bool AcceptsNil() { return LuaTypeAcceptsNil(Facts()); }
    static bool MatchesUserdata(lua_State* L, int32_t index) { return LuaTypeMatchesUserdata(Facts(), L, index); }
    static bool MatchesTable(lua_State* L, int32_t index) { return LuaTypeMatchesTable(Facts(), L, index); }
    // The main state's metatable reference of T (0 or below: none), cached until that state
    // closes.
    static int32_t MetatableRef(lua_State* L) { return LuaTypeMetatableRef(Facts(), L); }
    static void ResetMetatableRef() { LuaTypeResetMetatableRef(Facts()); }
    static managed::Ref<managed::String> DisplayName() { return LuaTypeDisplayName(Facts()); }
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
    static managed::Ref<managed::String> GetDisplayName() { return DisplayName(); }
};

// True when T1's test passes at p, T2's at p + 1, ...; stops at the first failure.
template <typename... Ts>
bool TypesMatch(lua_State* L, int32_t first)
{
    static_assert(sizeof...(Ts) >= 1 && sizeof...(Ts) <= 4, "one to four types");
    int32_t position = first;
    return (LuaMatchTraits<Ts>::Check(L, position++) && ...);
}

// True for the root object type or a count of 0 or below; else T's test at every position
// first .. first + count - 1, stopping at the first failure.
template <typename T>
bool ParamsMatch(lua_State* L, int32_t first, int32_t count)
{
    if constexpr (std::is_same_v<T, managed::Object*> || std::is_same_v<T, managed::Ref<managed::Object>>)
        return true;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!LuaMatchTraits<T>::Check(L, first + i))
            return false;
    }
    return true;
}

// The checked object read of a reference type: nil and an emptied slot give null; an object
// of another type the argument error; a value that is no object the argument type error.
template <typename T>
T* CheckTypedObject(lua_State* L, int32_t index)
{
    static_assert(std::is_base_of_v<managed::Object, T>, "a reference type");
    return static_cast<T*>(LuaTypeCheckObject(LuaMatchTraits<T*>::Facts(), L, index));
}

// The object type a Ref names.
template <typename R>
struct LuaRefTarget;
template <typename U>
struct LuaRefTarget<managed::Ref<U>>
{
    static U* Cast(managed::Object* object) { return static_cast<U*>(object); }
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
    // Stores each given operation; the others stay.
    static void SetOps(PushFunction push, ReadFunction check, ReadFunction to)
    {
        if (push != nullptr)
            s_Push = push;
        if (check != nullptr)
            s_Check = check;
        if (to != nullptr)
            s_To = to;
    }
    // The current operations: the set ones, else the defaults over the object map.
    static PushFunction Push() { return s_Push != nullptr ? s_Push : ChoosePush(); }
    static ReadFunction CheckRead() { return s_Check != nullptr ? s_Check : &DefaultCheckRead; }
    static ReadFunction Read() { return s_To != nullptr ? s_To : &DefaultRead; }

    static PushFunction ChoosePush()
    {
        using Facts = LuaTraitClass<T>;
        if constexpr (Facts::kValue)
            return &PushAsValue;
        else if constexpr (std::is_same_v<Value, managed::Ref<managed::Array>>)
            return &PushAsArray;
        else
            return &PushAsReference;
    }
    // A fresh boxed copy in a new userdata on every push (an empty nullable pushes nil).
    static void PushAsValue(lua_State* L, Value value)
    {
        if constexpr (LuaTraitClass<T>::kNullable)
        {
            if (!value.has_value())
                LuaTypePushBoxed(L, nullptr, nullptr);
            else
                LuaTypePushBoxed(L, LuaTraitClass<typename Value::value_type>::Get(), &*value);
        }
        else if constexpr (LuaTraitClass<T>::kValue)
            LuaTypePushBoxed(L, LuaMatchTraits<T>::Facts().type, &value);
    }
    static void PushAsArray(lua_State* L, Value value)
    {
        if constexpr (std::is_same_v<Value, managed::Ref<managed::Array>>)
            LuaTypePushArray(L, value.Get());
    }
    static void PushAsReference(lua_State* L, Value value)
    {
        if constexpr (std::is_convertible_v<Value, managed::Object*>)
            LuaTypePushReference(L, static_cast<managed::Object*>(value));
        else if constexpr (!LuaTraitClass<T>::kValue && !std::is_pointer_v<Value>)
            LuaTypePushReference(L, value.Get());
    }
    static Value DefaultCheckRead(lua_State* L, int32_t index)
    {
        return FromObject(LuaTypeCheckObject(LuaMatchTraits<T>::Facts(), L, index));
    }
    static Value DefaultRead(lua_State* L, int32_t index)
    {
        return FromObject(LuaTypeReadObject(LuaMatchTraits<T>::Facts(), L, index));
    }

private:
    // An object that passed the type's checks as the key's value (null: nil, null, empty).
    static Value FromObject(managed::Object* object)
    {
        if constexpr (LuaTraitClass<T>::kNullable)
        {
            if (object == nullptr)
                return Value();
            return Value(*static_cast<typename Value::value_type*>(LuaTypeValueAddress(object)));
        }
        else if constexpr (LuaTraitClass<T>::kValue)
            return *static_cast<Value*>(LuaTypeValueAddress(object));
        else if constexpr (std::is_pointer_v<Value>)
            return static_cast<Value>(object);
        else
            return Value(LuaRefTarget<Value>::Cast(object));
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
