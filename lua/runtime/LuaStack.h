#pragma once
// LuaStack: the bridge's conversions between managed values and the Lua stack. This file
// holds the object push that the object map serves; the typed reads, pushes and per-type
// operations join it as the conversion layer is built.
#include <cstdint>
#include "platform/managed/Object.h"

struct lua_State;

namespace VelmoraLua
{
struct LuaStack
{
    // Pushes a non-null object as its bridge userdata with the metatable of `metaRef`: the
    // cached userdata of its slot while Lua still holds it, else a new slot and userdata (a
    // stale slot whose userdata Lua dropped is emptied first, so its pending finaliser frees
    // only that slot). Uses the map of the state that owns L.
    static void PushUserData(lua_State* L, managed::Object* object, int32_t metaRef);
};
} // namespace VelmoraLua
