#pragma once
// LuaStack: the bridge's conversions between managed values and the Lua stack: the argument
// checks every wrapper uses, the reads and pushes of strings, type objects, engine objects,
// byte buffers and the engine value types, and the push by runtime type. Checks raise
// LuaBridgeException (or the runtime's cast, overflow and null errors); the wrapper edge
// (LuaWrapper.h) turns them into Lua errors after the managed frames are gone.
#include <cstdint>
#include "platform/managed/Object.h"

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace managed
{
class Array;
class Class;
class String;
} // namespace managed

namespace QuarnEngine
{
class Object;
struct Vector2;
struct Vector3;
struct Vector4;
struct Quaternion;
struct Color;
struct Ray;
struct Bounds;
struct RaycastHit;
} // namespace QuarnEngine

namespace VelmoraLua
{
struct LuaTouch;
struct LuaLayerMask;

// The Lua-reference side of the conversions (function, table and thread references), filled
// by the references module; a null entry takes the absent path (null read, nil push).
struct LuaReferenceHooks
{
    // The reference wrapper of the function/table/thread at idx (made absolute), or null.
    managed::Ref<managed::Object> (*toFunction)(lua_State* L, int32_t idx) = nullptr;
    managed::Ref<managed::Object> (*toTable)(lua_State* L, int32_t idx) = nullptr;
    managed::Ref<managed::Object> (*toThread)(lua_State* L, int32_t idx) = nullptr;
    // Pushes the registry value of a Lua reference object and answers true; false when the
    // object is not a Lua reference.
    bool (*pushReference)(lua_State* L, managed::Object* object) = nullptr;
    // The array push of every array type (true when pushed).
    bool (*pushArray)(lua_State* L, managed::Array* array) = nullptr;
    // A delegate of `delegateType` over a Lua function reference (the delegate factory's
    // Create); null: functions cannot become delegates (the type error is raised).
    managed::Ref<managed::Object> (*createDelegate)(managed::Class* delegateType, managed::Object* function) = nullptr;
};
LuaReferenceHooks& GetLuaReferenceHooks();

struct LuaStack
{
    // Pushes a non-null object as its bridge userdata with the metatable of `metaRef`: the
    // cached userdata of its slot while Lua still holds it, else a new slot and userdata (a
    // stale slot whose userdata Lua dropped is emptied first, so its pending finaliser frees
    // only that slot). Uses the map of the state that owns L.
    static void PushUserData(lua_State* L, managed::Object* object, int32_t metaRef);

    // ---- the wrapper convention ----
    static void CheckArgumentCount(lua_State* L, int32_t count);
    // The object of a bridge userdata if it is of `type` or derives from it; null for nil and
    // for a slot whose object is gone; the typed argument error otherwise.
    static managed::Object* CheckObject(lua_State* L, int32_t position, const managed::Class* type);
    // The object behind a bridge userdata or null; never raises.
    static managed::Object* ToObject(lua_State* L, int32_t position);
    // The length of the table at `position` for an array made from it: a short table keeps its
    // holes (read as defaults), a long one (past 65536) must hold as many values as its length
    // (a few keys at powers of two answer a length of a billion: an array of gigabytes, on the
    // engine's fatal out-of-memory path), else ArgumentOutOfRangeException.
    static int32_t ArrayLengthOf(lua_State* L, int32_t position);
    static managed::Ref<managed::Object> ToVariant(lua_State* L, int32_t position);
    // Lua references (LuaStateCalls.cpp): nil gives null; a function/table/thread its
    // reference object (one per registry reference while it lives); other values, an absent
    // argument included, the typed argument error. ToFunction does not check the type.
    static managed::Ref<managed::Object> CheckFunction(lua_State* L, int32_t position);
    static managed::Ref<managed::Object> CheckTable(lua_State* L, int32_t position);
    static managed::Ref<managed::Object> CheckLuaThread(lua_State* L, int32_t position);
    static managed::Ref<managed::Object> ToFunction(lua_State* L, int32_t position);
    // Nil for null and for an engine object whose native object is gone.
    static void PushEngineObject(lua_State* L, managed::Object* object);
    static void PushTyped(lua_State* L, managed::Object* object, int32_t metaRef);

    // ---- strings, type objects, metatable references ----
    static managed::Ref<managed::String> CheckString(lua_State* L, int32_t index);
    static managed::Ref<managed::String> ToString(lua_State* L, int32_t index);
    static void PushType(lua_State* L, managed::Object* typeObject);
    static managed::Object* CheckType(lua_State* L, int32_t index);
    static int32_t GetTypeReference(const managed::Class* type);
    static int32_t FindTypeReference(lua_State* L, const managed::Class* type);
    // The class of type objects (the runtime type of a type-of result).
    static managed::Class* TypeObjectClass();

    // ---- byte arrays ----
    static managed::Ref<managed::Array> ToBytes(lua_State* L, int32_t index);
    static managed::Ref<managed::Array> CheckBytes(lua_State* L, int32_t index);

    // ---- engine value types ----
    static QuarnEngine::Vector3 CheckVector3(lua_State* L, int32_t index);
    static QuarnEngine::Quaternion CheckQuaternion(lua_State* L, int32_t index);
    static QuarnEngine::Vector2 CheckVector2(lua_State* L, int32_t index);
    static QuarnEngine::Color CheckColor(lua_State* L, int32_t index);
    static QuarnEngine::Vector4 CheckVector4(lua_State* L, int32_t index);
    static QuarnEngine::Ray CheckRay(lua_State* L, int32_t index);
    static QuarnEngine::Bounds CheckBounds(lua_State* L, int32_t index);
    static LuaLayerMask CheckLayerMask(lua_State* L, int32_t index);
    static QuarnEngine::Ray ToRay(lua_State* L, int32_t index);
    static QuarnEngine::Bounds ToBounds(lua_State* L, int32_t index);
    static void PushRay(lua_State* L, const QuarnEngine::Ray& ray);
    static void PushBounds(lua_State* L, const QuarnEngine::Bounds& bounds);
    // Flags pick the optional members (bit 0 position delta, 1 position, 2 raw position).
    static void PushTouch(lua_State* L, const LuaTouch& touch, int32_t flags = 7);
    // Flags pick the optional members (bit 0 collider, 1 normal, 2 point, 3 rigid body,
    // 4 transform); the distance is always passed.
    static void PushRaycastHit(lua_State* L, const QuarnEngine::RaycastHit& hit, int32_t flags = 31);

    // An enumeration value: the state's interned boxed instance with the enumeration metatable.
    static void PushEnum(lua_State* L, managed::Object* boxedEnum);

    // ---- arrays, argument runs and byte strings (LuaStackArrays.cpp) ----
    // Any value as a managed object (ToVariant's table); a string from a Lua string or a
    // string object (another object: the cast error), null for everything else.
    static managed::Ref<managed::Object> ReadAnyValue(lua_State* L, int32_t position) { return ToVariant(L, position); }
    static managed::Ref<managed::String> ReadString(lua_State* L, int32_t position);
    // The trailing arguments first .. first + count - 1 as an array; null for a count of 0 or
    // below.
    static managed::Ref<managed::Array> ReadParamsArray(lua_State* L, int32_t first, int32_t count);
    static managed::Ref<managed::Array> ReadParamsStrings(lua_State* L, int32_t first, int32_t count);
    static managed::Ref<managed::Array> CheckParamsStrings(lua_State* L, int32_t first, int32_t count);
    static managed::Ref<managed::Array> ReadParamsChars(lua_State* L, int32_t first, int32_t count);
    static managed::Ref<managed::Array> CheckParamsChars(lua_State* L, int32_t first, int32_t count);
    static managed::Ref<managed::Array> CheckParamsBools(lua_State* L, int32_t first, int32_t count);
    // Arrays from nil (null), a table's elements 1..n (raw; one bad element fails the whole
    // argument), or an array userdata; Check forms raise the type error for other values,
    // Read forms answer null.
    static managed::Ref<managed::Array> CheckBoolArray(lua_State* L, int32_t position);
    static managed::Ref<managed::Array> ReadBoolArray(lua_State* L, int32_t position);
    static managed::Ref<managed::Array> CheckStringArray(lua_State* L, int32_t position);
    static managed::Ref<managed::Array> ReadStringArray(lua_State* L, int32_t position);
    static managed::Ref<managed::Array> ReadObjectArray(lua_State* L, int32_t position);
    // A character array userdata, or the characters of a Lua string; null otherwise.
    static managed::Ref<managed::Array> ReadCharArray(lua_State* L, int32_t position);
    // A byte array as one Lua string: 0x7fffff00 bytes or more raise; the unchecked form
    // pushes any length. A null array is the null-reference error.
    static void PushByteString(lua_State* L, const managed::Array* bytes);
    static void PushByteStringUnchecked(lua_State* L, const managed::Array* bytes);

    // ---- objects and references (LuaStackObjects.cpp) ----
    // Pushes by kind: nil for null; a delegate with the delegate metatable; an enumerator
    // with its exact type's metatable, else the enumerator metatable; an engine reference
    // with a native pointer (nil without one); any object by its run-time type (nil when it
    // reports itself equal to null, enum values interned).
    static void PushDelegateObject(lua_State* L, managed::Object* object);
    static void PushEnumerator(lua_State* L, managed::Object* object);
    static void PushTrackedReference(lua_State* L, managed::Object* object);
    static void PushObject(lua_State* L, managed::Object* object);
    // The run-time type's metatable (or the lazy registration, or the nearest registered
    // base's); the object's live userdata is reused. Null pushes nil.
    static void PushTypedObject(lua_State* L, managed::Object* object);
    // As PushTypedObject, but a new index and userdata every time (boxed structures).
    static void PushValueObject(lua_State* L, managed::Object* object);
    static void PushReference(lua_State* L, const managed::Object* reference);
    static void PushArray(lua_State* L, managed::Array* array);
    static void PushNil(lua_State* L);
    // nil: null; an object userdata: its object (null for an empty slot); anything else the
    // type error naming the object type.
    static managed::Object* CheckAnyObject(lua_State* L, int32_t position);
    static managed::Ref<managed::Object> ReadThread(lua_State* L, int32_t position);
    // A value-type table as its boxed value, else a table reference; a code of 64 or more is
    // the index-out-of-range error.
    static managed::Ref<managed::Object> ReadTableValue(lua_State* L, int32_t position);
    // A number converted to the type; any other value as ReadAnyValue.
    static managed::Ref<managed::Object> ReadAs(lua_State* L, int32_t position, managed::Class* type);
    // nil: null; a table, function or thread: its reference; anything else the type error.
    static managed::Ref<managed::Object> CheckReference(lua_State* L, int32_t position);
    static void* CheckPointer(lua_State* L, int32_t position);
    static managed::Object* CheckTypeObject(lua_State* L, int32_t position) { return CheckType(L, position); }
    // An engine object of the type (strict subclass test); a destroyed one is the argument
    // error saying nothing was found; an empty slot null; a non-engine object the cast error.
    static managed::Object* CheckEngineObject(lua_State* L, int32_t position, const managed::Class* type);
    static managed::Object* CheckTrackedObject(lua_State* L, int32_t position, const managed::Class* type);
    // The object when it is a constructed generic of the definition (its first one or two
    // type arguments stored); else the argument error naming the definition.
    static managed::Object* CheckGenericInstance(lua_State* L, int32_t position, const managed::Class* definition,
                                                 managed::Class** argument0 = nullptr,
                                                 managed::Class** argument1 = nullptr);
    static managed::Ref<managed::Object> CheckDelegate(managed::Class* delegateType, lua_State* L, int32_t position);
    // Runs a type's deferred registration and answers the metatable reference it produced.
    static int32_t RunTypeOpener(lua_State* L, lua_CFunction opener);
    static int32_t RunPreloadOpener(lua_State* L, lua_CFunction opener) { return RunTypeOpener(L, opener); }
    // Stores the object under the index of the object userdata at the position (nothing for
    // other values).
    static void WriteBack(lua_State* L, int32_t position, managed::Object* object);
    // DestroyAtIndex of the object userdata at position 1; returns 0.
    static int32_t DestroyObjectAt(lua_State* L);
    static void CheckArgCountNamed(lua_State* L, const char* methodName, int32_t count);

    // ---- push by runtime type ----
    static void PushVariant(lua_State* L, managed::Object* object);
    typedef void (*PushFunction)(lua_State* L, managed::Object* object);
    // The push table: pushes of their own for value types the dispatch does not list. An
    // entry registered with a null function is a null-reference error when used.
    static void SetPushFunction(const managed::Class* type, PushFunction push);
    static bool RemovePushFunction(const managed::Class* type);
};
} // namespace VelmoraLua
