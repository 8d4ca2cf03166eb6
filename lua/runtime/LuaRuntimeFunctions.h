#pragma once
// The bridge's own Lua-callable functions installed while a state starts: the module loader in
// package.loaders, print, dofile and loadfile through the current ScriptLoader, the panic
// handler, and vlua.isnull/typeof/tolstring/toarray; then the engine extras (Perlin noise in
// the Mathf table, the layer-name table) and the out getters of the value-type tables.
#include <cstdint>
#include "lua/runtime/LuaNative.h"

namespace VelmoraLua
{
class LuaState;

struct LuaRuntimeFunctions
{
    // Fixed names and texts.
    static const char kPrintName[];
    static const char kDoFileName[];
    static const char kLoadFileName[];
    static const char kIsNullName[];
    static const char kTypeOfName[];
    static const char kToByteStringName[];
    static const char kToArrayName[];
    static const char kModuleSeparator[]; // in module names
    static const char kPathSeparator[];   // its replacement in script names
    static const char kPrintSeparator[];
    static const char kNilWord[];
    static const char kTrueWord[];
    static const char kFalseWord[];
    static const char kMissingFilePrefix[]; // dofile/loadfile of a script the loader lacks
    static const char kPanicPrefix[];
    static const char kTypeOfError[];
    static const char kByteStringTypes[];
    static const char kObjectArrayTypes[];
    static const char kMathTable[];
    static const char kPerlinNoiseKey[];
    static const char kLayerTable[];

    // The runtime globals step of the state's construction (the state hook).
    static void InstallRuntimeGlobals(LuaState* state);
    // Inserts the loader at position 2 of package.loaders.
    static void InstallModuleLoader(lua_State* L);

    static int ModuleLoaderFunction(lua_State* L);
    static int PrintFunction(lua_State* L);
    static int DoFileFunction(lua_State* L);
    static int LoadFileFunction(lua_State* L);
    static int PanicHandler(lua_State* L);
    static int IsNullFunction(lua_State* L);
    static int TypeOfFunction(lua_State* L);
    static int ToByteStringFunction(lua_State* L);
    static int ToArrayFunction(lua_State* L);
    // __tostring of the bridge's own classes.
    static int ObjectToStringFunction(lua_State* L);

    // nil: null; a table: its elements 1..#t as values; an object-array userdata; else the
    // argument type error.
    static managed::Ref<managed::Array> CheckObjectArray(lua_State* L, int32_t position);
    // nil: null; a type object userdata; another object: the argument error naming its type.
    static managed::Object* CheckSystemType(lua_State* L, int32_t position);

    // ---- engine extras and out getters ----
    static int PerlinNoiseFunction(lua_State* L);
    static void InstallMathExtras(lua_State* L);
    static void InstallLayerTable(lua_State* L);
    // Both extras, as the base libraries open.
    static void OpenEngineExtras(lua_State* L);
    // Registers the getter as the read-only variable "out" of the global table; a table
    // without metatable gets one whose __index consults its getter table, so the variable
    // reads from Lua (the value-type tables are plain tables).
    static void InstallOutGetter(lua_State* L, const char* tableName, lua_CFunction getter);
};
} // namespace VelmoraLua
