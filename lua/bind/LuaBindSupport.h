#pragma once
// The one support header of the generated Lua wrappers: the wrapper edge (LuaWrapper.h), the
// checks and pushes they call, and the few helpers that are not one call of the runtime
// (self reads, enum values, delegate arguments, event operands, params arrays). Kept small:
// every generated file includes it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "lua/runtime/LuaValueTypes.h"
#include "lua/runtime/LuaWrapper.h"
#include "platform/managed/Delegate.h"

namespace QuarnEngine
{
struct Rect;
}

namespace VelmoraLua
{
class LuaEventOperand;

struct LuaBind
{
    // ---- self ----
    // A method's object: the checked object at position 1 (the typed argument error for
    // another type or for nil, the managed null error for a dropped slot, which the wrapper
    // edge reports as a destroyed object).
    static managed::Object* CheckSelf(lua_State* L, const managed::Class* type)
    {
        managed::Object* o = LuaStack::CheckObject(L, 1, type);
        if (o == nullptr)
            NoSelf(L, type);
        return o;
    }
    [[noreturn]] static void NoSelf(lua_State* L, const managed::Class* type);
    // An accessor's object: read without raising (the accessor's fallback message covers a
    // missing one), then cast: another type is the managed cast error.
    static managed::Object* AccessorSelf(lua_State* L, const managed::Class* type);

    // ---- classes ----
    // The class of a list entry: found in its assembly, else made (a plain class under its
    // base) so a list may name a class that no other code registers.
    static managed::Class* FindOrMakeClass(const char* assembly, const char* nameSpace, const char* name,
                                           managed::Class* parent);
    static managed::Class* EnumClass(const char* assembly, const char* nameSpace, const char* name);
    // The same, with the values a number read as the enum may take (for flags, any
    // combination of the listed bits).
    static managed::Class* EnumClass(const char* assembly, const char* nameSpace, const char* name,
                                     std::initializer_list<int32_t> values, bool flags);
    // A delegate type of the given signature; an existing class of that name is kept.
    static managed::Class* DelegateClass(const char* assembly, const char* nameSpace, const char* name,
                                         managed::Class* returnClass, std::initializer_list<managed::Class*> parameters);
    // The same for a delegate type nested in the class `outer` (made when missing), found among
    // its nested classes, since a name lookup sees top-level classes only.
    static managed::Class* NestedDelegateClass(const char* assembly, const char* nameSpace, const char* outer,
                                               const char* name, managed::Class* returnClass,
                                               std::initializer_list<managed::Class*> parameters);

    // ---- enums ----
    static void PushEnumValue(lua_State* L, managed::Class* enumType, int32_t value);
    // An enum userdata of the type, or a number: either one of the values listed with the enum
    // (a number refused by the integer rules, an unlisted value as "not a <Enum> value");
    // the predicate takes the userdata only.
    static int32_t CheckEnumValue(lua_State* L, int32_t position, managed::Class* enumType);
    static bool IsEnumValue(lua_State* L, int32_t position, managed::Class* enumType);

    // ---- objects ----
    template <typename T>
    static T* CheckAs(lua_State* L, int32_t position, const managed::Class* type)
    {
        return static_cast<T*>(LuaStack::CheckObject(L, position, type));
    }
    // A class named for typing only, whose record may not be registered in this program: with no
    // record, nil passes and anything else is the typed argument error naming the class.
    template <typename T>
    static T* CheckAsNamed(lua_State* L, int32_t position, const managed::Class* type, const char* name)
    {
        if (type == nullptr)
            return CheckUnregistered(L, position, name);
        return static_cast<T*>(LuaStack::CheckObject(L, position, type));
    }
    static std::nullptr_t CheckUnregistered(lua_State* L, int32_t position, const char* name);
    static bool IsInstanceOrNil(lua_State* L, int32_t position, const managed::Class* type)
    {
        return LuaValueMatch::IsInstanceOrNil(type, L, position);
    }
    // Engine objects push nil once destroyed; other objects by their run-time type.
    static void PushObject(lua_State* L, managed::Object* object);
    template <typename T>
    static void PushObject(lua_State* L, const managed::Ref<T>& object)
    {
        PushObject(L, static_cast<managed::Object*>(object.Get()));
    }
    static void PushString(lua_State* L, const managed::String* s) { LuaNative::PushString(L, s); }
    static void PushString(lua_State* L, const managed::Ref<managed::String>& s) { LuaNative::PushString(L, s.Get()); }

    // ---- Lua references ----
    static managed::Ref<LuaFunction> CheckLuaFunction(lua_State* L, int32_t position)
    {
        return managed::Ref<LuaFunction>(static_cast<LuaFunction*>(LuaStack::CheckFunction(L, position).Get()));
    }
    static managed::Ref<LuaTable> CheckLuaTable(lua_State* L, int32_t position)
    {
        return managed::Ref<LuaTable>(static_cast<LuaTable*>(LuaStack::CheckTable(L, position).Get()));
    }
    static void PushLuaRef(lua_State* L, const LuaRef* r)
    {
        if (LuaRef::IsNull(r))
            lua_pushnil(L);
        else
            lua_rawgeti(L, LUA_REGISTRYINDEX, r->GetReference());
    }

    // ---- delegates ----
    // nil: null; a function: the factory's delegate of the type; a userdata: its delegate
    // (checked against the type); anything else the typed argument error.
    static managed::Ref<managed::Delegate> CheckDelegate(lua_State* L, int32_t position, managed::Class* delegateType);
    static bool IsDelegate(lua_State* L, int32_t position, managed::Class* delegateType);

    // ---- events ----
    // A new operand for the event's delegate type, pushed with the operand metatable.
    static void PushEventOperand(lua_State* L, managed::Class* delegateType, const char* member);
    // The operand an event setter receives; any other value raises the misuse error naming
    // the member.
    static LuaEventOperand* CheckEventOperand(lua_State* L, int32_t position, const char* member);
    // The operand's `+` and `-`: (operand, function or delegate) -> the same operand, marked.
    static int EventOperandAdd(lua_State* L);
    static int EventOperandSubtract(lua_State* L);

    // ---- params arrays of numbers: `count` arguments from `first` (null for none, as the
    // runtime's object, string, boolean and character runs) ----
    static managed::Ref<managed::Array> CheckParamsInts(lua_State* L, int32_t first, int32_t count);
    static managed::Ref<managed::Array> CheckParamsFloats(lua_State* L, int32_t first, int32_t count);

    // ---- value types listed with `value` (framework structs): a box of the class ----
    // The box at the position when it is exactly of the class (a copy of its value is read);
    // nil and anything else are the typed argument error naming the class.
    static managed::Object* CheckValueBox(lua_State* L, int32_t position, const managed::Class* type);
    template <typename T>
    static T CheckValue(lua_State* L, int32_t position, const managed::Class* type)
    {
        return *static_cast<const T*>(managed::ValueAddress(CheckValueBox(L, position, type)));
    }
    static bool IsValue(lua_State* L, int32_t position, const managed::Class* type);
    // An array of a boxed value class: null for nil, the array of an array userdata of that
    // element class, or a new array copied from a table of its boxes (1 .. n); anything else,
    // or a table element of another type, raises the argument type error.
    static managed::Ref<managed::Array> CheckValueArray(lua_State* L, int32_t position, managed::Class* type);
    // An array of a reference class: nil (null), an array userdata whose elements are of the
    // class or derived from it (the same array, so a call can fill it), or a table of its
    // instances and nils (copied into a new array); anything else the typed argument error.
    static managed::Ref<managed::Array> CheckObjectArray(lua_State* L, int32_t position, managed::Class* type);
    // A new box of the value (its references taken) as a userdata of the class.
    static void PushValueBox(lua_State* L, managed::Class* type, const void* value);
    template <typename T>
    static void PushValue(lua_State* L, managed::Class* type, const T& value)
    {
        PushValueBox(L, type, &value);
    }
    template <typename T>
    static managed::Ref<managed::Object> BoxValue(managed::Class* type, const T& value)
    {
        return managed::Ref<managed::Object>(managed::BoxedValue::New(type, &value).Get());
    }

    // ---- Rect (no tagged value type on the Lua side) ----
    // A new table {x, y, width, height}.
    static void PushRect(lua_State* L, const QuarnEngine::Rect& rect);
    // A table's four number fields (a missing one reads as 0); anything else the typed
    // argument error naming "Rect".
    static QuarnEngine::Rect CheckRect(lua_State* L, int32_t position);
    static bool IsRectTable(lua_State* L, int32_t position);
    // Rect arrays: pushed as a table of rectangle tables (nil for null); read from nil (null), an
    // array userdata of Rect (the same array) or a table of rectangle tables (a new array).
    static void PushRectArray(lua_State* L, managed::Array* rects);
    static managed::Ref<managed::Array> CheckRectArray(lua_State* L, int32_t position);

    // ---- arrays ----
    // System.Array's numeric-key assignment (a raw ".seti" body: array, index, value): the
    // index from 0 as the getter reads it; the value converted to the element type as a typed
    // argument of that type is (numbers with the integer rules, a number or enum value for an
    // enum, text for strings, an object or boxed value of the element class, nil only for
    // reference elements), anything else the argument type error naming the element type; an
    // index outside the bounds raises System.IndexOutOfRangeException, as reading does.
    static int SetArrayElement(lua_State* L);

    // ---- failures ----
    [[noreturn]] static void NoOverload(lua_State* L, const char* member);
};
} // namespace VelmoraLua
