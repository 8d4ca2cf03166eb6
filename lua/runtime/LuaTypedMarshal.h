#pragma once
// Typed conversions compiled per type: PushAs (a reference with the metatable of its static
// type), CheckDelegateAs, and the out-value markers (PushOutMarker, AddOutType) with the
// out-type module (a preloaded table of one marker per value type, keyed by display name).
#include <cstdint>
#include "lua/runtime/LuaTypeTraits.h"

typedef int (*lua_CFunction)(lua_State* L);

namespace VelmoraLua
{
// A placeholder a script passes for an out-parameter of the value type: no fields; its class
// is the marker class constructed over the value type. In Lua a userdata without metatable.
class LuaOutMarker : public managed::Object
{
public:
    explicit LuaOutMarker(managed::Class* markerClass) : m_Class(markerClass) {}
    managed::Class* GetClass() const override { return m_Class; }
    managed::Class* GetValueType() const;
    // The marker class over a value type ("VelmoraLua.OutMarker`1"), made once per type.
    static managed::Class* ClassFor(const managed::Class* valueType);
    static managed::Ref<LuaOutMarker> New(const managed::Class* valueType);

private:
    managed::Class* m_Class;
};

// Out-of-line steps of the templates below.
void LuaPushTypedReference(lua_State* L, managed::Object* value, int32_t metaRef);
void LuaPushOutMarkerObject(lua_State* L, LuaOutMarker* marker);
void LuaAddOutEntry(lua_State* L, const managed::String* name, const managed::Class* valueType);
managed::Object* LuaCheckDelegateOf(lua_State* L, int32_t position, const managed::Class* delegateType);

struct LuaTypedMarshal
{
    // nil for null; else the object's userdata with T's class metatable, or the metatable of
    // the value's run-time type (its deferred registration or nearest registered base) when T
    // has none.
    template <typename T>
    static void PushAs(lua_State* L, T* value)
    {
        if (value == nullptr)
        {
            LuaPushTypedReference(L, nullptr, -1);
            return;
        }
        LuaPushTypedReference(L, value, LuaMatchTraits<T*>::MetatableRef(L));
    }
    // nil: null; a delegate userdata of T; a Lua function: a new delegate of T over it; any
    // other value the argument type error naming T.
    template <typename T>
    static T* CheckDelegateAs(lua_State* L, int32_t position)
    {
        return static_cast<T*>(LuaCheckDelegateOf(L, position, LuaMatchTraits<T*>::Facts().type));
    }
    // The marker as a new object userdata without metatable.
    template <typename V>
    static void PushOutMarker(lua_State* L, LuaOutMarker* marker)
    {
        LuaPushOutMarkerObject(L, marker);
    }
    // table[display name of V] = a new marker of V, for the table on top (stack unchanged).
    template <typename V>
    static void AddOutType(lua_State* L)
    {
        LuaAddOutEntry(L, LuaMatchTraits<V>::DisplayName().Get(), LuaMatchTraits<V>::Facts().type);
    }
    // The out-type module: its preload name, opener and registration in package.preload.
    static const char kOutTypeModule[];
    static int OpenOutTypeModule(lua_State* L);
    static void PreloadOutTypeModule(lua_State* L);
    // The getter that hands a fresh marker of a value-type code (1 to 10), or null.
    static lua_CFunction OutValueGetter(int32_t valueTypeCode);
};
} // namespace VelmoraLua
