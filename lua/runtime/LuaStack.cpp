#include "lua/runtime/LuaStack.h"
#include "lua/clib/vlua.h"
#include "lua/runtime/LuaObjectMap.h"

namespace VelmoraLua
{
void LuaStack::PushUserData(lua_State* L, managed::Object* object, int32_t metaRef)
{
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    if (map == nullptr)
        managed::ThrowNullReference();
    int32_t index = -1;
    if (map->FindOrAdd(object, index))
    {
        if (vlua_udata_cached(L, index))
            return;
        // Lua dropped the userdata, its finaliser has not run: that slot is emptied (its
        // finaliser frees it later) and the object gets a new one.
        map->EmptyIndex(index);
        index = map->AddObject(object);
    }
    vlua_udata_push_new(L, metaRef, index);
}
} // namespace VelmoraLua
