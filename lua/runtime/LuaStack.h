#pragma once
// LuaStack: the bridge's conversions between managed values and the Lua stack: the argument
// checks every wrapper uses, the reads and pushes of strings, type objects, engine objects,
// byte buffers and the engine value types, and the push by runtime type. Checks raise
// LuaBridgeException (or the runtime's cast, overflow and null errors); the wrapper edge
// (LuaWrapper.h) turns them into Lua errors after the managed frames are gone.
#include <cstdint>
#include "platform/managed/Object.h"

struct lua_State;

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

    // ---- push by runtime type ----
    static void PushVariant(lua_State* L, managed::Object* object);
    typedef void (*PushFunction)(lua_State* L, managed::Object* object);
    // The push table: pushes of their own for value types the dispatch does not list. An
    // entry registered with a null function is a null-reference error when used.
    static void SetPushFunction(const managed::Class* type, PushFunction push);
    static bool RemovePushFunction(const managed::Class* type);
};
} // namespace VelmoraLua
