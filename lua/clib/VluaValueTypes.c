// Value types that live as script tables (Vector2/3/4, Quaternion, Color, LayerMask):
// conversions through the scripts' New and Get kept in registry slots, and the frame calls.
#include "lua/clib/VluaInternal.h"

typedef struct
{
    const char* global;
    int slotNew;
    const char* message;
} ValueTypeEntry;

// Order of loading; an error leaves the slots filled before it with their new values.
static const ValueTypeEntry s_value_types[] = {
    {"Vector3", VLUA_SLOT_VECTOR3_NEW, "Vector3 does not exist or not be loaded"},
    {"Vector2", VLUA_SLOT_VECTOR2_NEW, "Vector2 does not exist or not be loaded"},
    {"Vector4", VLUA_SLOT_VECTOR4_NEW, "Vector4 does not exist or not be loaded"},
    {"Color", VLUA_SLOT_COLOR_NEW, "Color does not exist or not be loaded"},
    {"Quaternion", VLUA_SLOT_QUATERNION_NEW, "Quaternion does not exist or not be loaded"},
    {"LayerMask", VLUA_SLOT_LAYERMASK_NEW, "LayerMask does not exist or not be loaded"},
};

static const ValueTypeEntry s_frame_functions[] = {
    {"Update", VLUA_SLOT_UPDATE, "Update function does not exist or not be loaded"},
    {"LateUpdate", VLUA_SLOT_LATEUPDATE, "LateUpdate function does not exist or not be loaded"},
    {"FixedUpdate", VLUA_SLOT_FIXEDUPDATE, "FixedUpdate function does not exist or not be loaded"},
};

static int load_value_types(lua_State* L)
{
    lua_getglobal(L, "GetLuaValueType");
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_GETLUAVALUETYPE);
    for (size_t i = 0; i < sizeof(s_value_types) / sizeof(s_value_types[0]); ++i)
    {
        const ValueTypeEntry* e = &s_value_types[i];
        lua_getglobal(L, e->global);
        if (!lua_istable(L, 1))
            return luaL_error(L, "%s", e->message);
        lua_pushliteral(L, "New");
        lua_rawget(L, 1);
        lua_rawseti(L, LUA_REGISTRYINDEX, e->slotNew);
        lua_pushliteral(L, "Get");
        lua_rawget(L, 1);
        lua_rawseti(L, LUA_REGISTRYINDEX, e->slotNew + 1);
        lua_settop(L, 0);
    }
    for (size_t i = 0; i < sizeof(s_frame_functions) / sizeof(s_frame_functions[0]); ++i)
    {
        const ValueTypeEntry* e = &s_frame_functions[i];
        lua_getglobal(L, e->global);
        if (!lua_isfunction(L, 1))
            return luaL_error(L, "%s", e->message);
        lua_rawseti(L, LUA_REGISTRYINDEX, e->slotNew);
    }
    return 0;
}

int vlua_value_types_open(lua_State* L)
{
    lua_pushcfunction(L, load_value_types);
    // Reading the globals may run a script's metamethod (a guard table on the globals).
    return vlua_pcall_bounded(L, 0, LUA_MULTRET, 0);
}

// Calls the Get in `slot` with the value at idx and stores `count` results as floats.
static void read_floats(lua_State* L, int slot, int idx, int count, float* out[4])
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
    lua_pushvalue(L, idx);
    vlua_call(L, 1, count);
    for (int i = 0; i < count; ++i)
        *out[i] = (float)lua_tonumber(L, -count + i);
    lua_pop(L, count);
}

static void push_floats(lua_State* L, int slot, int count, const float* v)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
    for (int i = 0; i < count; ++i)
        lua_pushnumber(L, v[i]);
    vlua_call(L, count, 1);
}

void vlua_read_vector2(lua_State* L, int idx, float* x, float* y)
{
    float* out[4] = {x, y, NULL, NULL};
    read_floats(L, VLUA_SLOT_VECTOR2_GET, idx, 2, out);
}

void vlua_read_vector3(lua_State* L, int idx, float* x, float* y, float* z)
{
    float* out[4] = {x, y, z, NULL};
    read_floats(L, VLUA_SLOT_VECTOR3_GET, idx, 3, out);
}

void vlua_read_vector4(lua_State* L, int idx, float* x, float* y, float* z, float* w)
{
    float* out[4] = {x, y, z, w};
    read_floats(L, VLUA_SLOT_VECTOR4_GET, idx, 4, out);
}

void vlua_read_quaternion(lua_State* L, int idx, float* x, float* y, float* z, float* w)
{
    float* out[4] = {x, y, z, w};
    read_floats(L, VLUA_SLOT_QUATERNION_GET, idx, 4, out);
}

void vlua_read_color(lua_State* L, int idx, float* r, float* g, float* b, float* a)
{
    float* out[4] = {r, g, b, a};
    read_floats(L, VLUA_SLOT_COLOR_GET, idx, 4, out);
}

int vlua_read_layermask(lua_State* L, int idx)
{
    if (lua_isnumber(L, idx))
        return (int)lua_tointeger(L, idx);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_LAYERMASK_GET);
    lua_pushvalue(L, idx);
    vlua_call(L, 1, 1);
    int mask = (int)lua_tointeger(L, -1);
    lua_pop(L, 1);
    return mask;
}

void vlua_push_vector2(lua_State* L, float x, float y)
{
    const float v[2] = {x, y};
    push_floats(L, VLUA_SLOT_VECTOR2_NEW, 2, v);
}

void vlua_push_vector3(lua_State* L, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    push_floats(L, VLUA_SLOT_VECTOR3_NEW, 3, v);
}

void vlua_push_vector4(lua_State* L, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    push_floats(L, VLUA_SLOT_VECTOR4_NEW, 4, v);
}

void vlua_push_quaternion(lua_State* L, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    push_floats(L, VLUA_SLOT_QUATERNION_NEW, 4, v);
}

void vlua_push_color(lua_State* L, float r, float g, float b, float a)
{
    const float v[4] = {r, g, b, a};
    push_floats(L, VLUA_SLOT_COLOR_NEW, 4, v);
}

void vlua_push_layermask(lua_State* L, int mask)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_LAYERMASK_NEW);
    lua_pushnumber(L, mask);
    vlua_call(L, 1, 1);
}

int vlua_value_type(lua_State* L, int idx)
{
    if (idx > -10000 && idx <= 0)
        idx = lua_gettop(L) + idx + 1;
    // The start-up script's GetLuaValueType answers a table by rawget(getmetatable(v),
    // "__valuetype"); that case is read here without the call (every value-type argument
    // of a wrapper asks). Anything else still asks the script.
    if (lua_type(L, idx) == LUA_TTABLE && lua_getmetatable(L, idx))
    {
        lua_pushliteral(L, "__valuetype");
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNUMBER)
        {
            int code = (int)lua_tonumber(L, -1);
            lua_pop(L, 2);
            return code;
        }
        lua_pop(L, 2);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_GETLUAVALUETYPE);
    lua_pushvalue(L, idx);
    vlua_call(L, 1, 1);
    int code = (int)lua_tonumber(L, -1);
    lua_pop(L, 1);
    return code;
}

int vlua_beat_update(lua_State* L, float deltaTime, float unscaledDeltaTime)
{
    int handler = vlua_prepare_call(L, VLUA_SLOT_UPDATE);
    lua_pushnumber(L, deltaTime);
    lua_pushnumber(L, unscaledDeltaTime);
    return vlua_pcall_bounded(L, 2, LUA_MULTRET, handler);
}

int vlua_beat_lateupdate(lua_State* L)
{
    int handler = vlua_prepare_call(L, VLUA_SLOT_LATEUPDATE);
    return vlua_pcall_bounded(L, 0, LUA_MULTRET, handler);
}

int vlua_beat_fixedupdate(lua_State* L, float fixedDeltaTime)
{
    int handler = vlua_prepare_call(L, VLUA_SLOT_FIXEDUPDATE);
    lua_pushnumber(L, fixedDeltaTime);
    return vlua_pcall_bounded(L, 1, LUA_MULTRET, handler);
}
