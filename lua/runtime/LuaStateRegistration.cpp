// LuaState's registration brackets: modules, classes, functions, properties and preloads.
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaState.h"
#include <cstring>
#include <string>

namespace VelmoraLua
{
namespace luastateregistration_detail
{
// The short name as UTF-8 into `out`, cut before a generic arity's backtick.
void ShortName(const managed::Class* type, std::string& out)
{
    const char* name = type->name;
    const char* tick = std::strchr(name, '`');
    out.assign(name, tick != nullptr ? size_t(tick - name) : std::strlen(name));
}
// The metatable reference of a base class. A base not registered yet gets its metatable now,
// so a derived class chains to the table the base later fills; that table chains to its own
// base the same way, so a class under a base that is never registered (the game's behaviours
// under the managed behaviour class) still reaches the members of the bases above it.
int32_t BaseReference(LuaState& state, managed::Class* base)
{
    int32_t ref = state.GetTypeReference(base);
    if (ref != -1)
        return ref;
    lua_State* L = state.GetNative();
    lua_createtable(L, 0, 0);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
    state.AddTypeReference(ref, base);
    if (base->parent != nullptr)
    {
        const int32_t parentRef = BaseReference(state, base->parent);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_rawgeti(L, LUA_REGISTRYINDEX, parentRef);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
    return ref;
}
} // namespace luastateregistration_detail

managed::Ref<managed::String> LuaState::RegistrationName(const managed::Class* type)
{
    if (type == nullptr)
        managed::ThrowNullReference();
    std::string n;
    luastateregistration_detail::ShortName(type, n);
    return managed::String::NewUTF8(n.data(), n.size());
}

void LuaState::RaiseModuleError(const char* name)
{
    lua_settop(m_L, 0);
    std::string m = "module ";
    m += name != nullptr ? name : "";
    m += " cannot be opened: its name holds another kind of value";
    LuaBridgeException::Raise(m.c_str());
}

bool LuaState::OpenModule(const managed::String* name)
{
    if (name == nullptr)
        return OpenModule(static_cast<const char*>(nullptr));
    Utf8Arg n(name);
    return OpenModule(n.c_str());
}

bool LuaState::OpenModule(const char* name)
{
    // A named module lives in the module on the stack top; without one there is nothing to
    // look the name up in.
    if (name != nullptr && !lua_istable(m_L, -1))
        RaiseModuleError(name);
    if (!vlua_module_begin(m_L, name))
        RaiseModuleError(name);
    ++m_ModuleDepth;
    return true;
}

void LuaState::CloseModule()
{
    --m_ModuleDepth;
    vlua_module_end(m_L);
}

int32_t LuaState::OpenClass(managed::Class* type, managed::Class* baseType, const managed::String* name)
{
    if (name == nullptr)
        return OpenClass(type, baseType, static_cast<const char*>(nullptr));
    Utf8Arg n(name);
    return OpenClass(type, baseType, n.c_str());
}

int32_t LuaState::OpenClass(managed::Class* type, managed::Class* baseType, const char* name)
{
    if (m_ModuleDepth == 0)
        LuaBridgeException::Raise("a class must be registered inside a module");
    if (type == nullptr)
        managed::ThrowNullReference();
    std::string shortName;
    if (name == nullptr)
    {
        luastateregistration_detail::ShortName(type, shortName);
        name = shortName.c_str();
    }
    int32_t baseRef = 0;
    if (baseType != nullptr)
    {
        baseRef = luastateregistration_detail::BaseReference(*this, baseType);
    }
    int32_t existing = GetTypeReference(type);
    if (existing != -1)
    {
        vlua_class_begin(m_L, name, baseRef, existing);
        AddFunction("__gc", &LuaState::CollectUserdata);
        return existing;
    }
    int32_t ref = vlua_class_begin(m_L, name, baseRef, -1);
    AddFunction("__gc", &LuaState::CollectUserdata);
    AddTypeReference(ref, type);
    return ref;
}

void LuaState::AddFunction(const char* name, lua_CFunction function)
{
    vlua_reg_function(m_L, name, function);
}

void LuaState::AddProperty(const char* name, lua_CFunction getter, lua_CFunction setter)
{
    vlua_reg_variable(m_L, name, getter, setter);
}

void LuaState::CloseClass()
{
    vlua_class_end(m_L);
}

int32_t LuaState::OpenModulePath(const char* dottedName)
{
    int32_t top = lua_gettop(m_L);
    if (dottedName == nullptr)
    {
        lua_pushvalue(m_L, LUA_GLOBALSINDEX);
    }
    else if (!vlua_premodule_begin(m_L, dottedName, 0))
    {
        RaiseModuleError(dottedName);
    }
    ++m_ModuleDepth;
    return top;
}

int32_t LuaState::CloseModulePath(lua_State* L, int32_t ref)
{
    if (LuaState* state = FromNative(L))
        --state->m_ModuleDepth;
    return vlua_class_table(L, ref);
}

void LuaState::OpenPreloadList()
{
    lua_getglobal(m_L, "package");
    lua_getfield(m_L, -1, "preload");
    m_PreloadedNamespaceNames.clear();
    m_PreloadListOpen = true;
}

void LuaState::AddPreloadOpener(const char* name, lua_CFunction opener, managed::Class* type)
{
    if (type != nullptr && m_PreloadTable.count(type) != 0)
        return;
    lua_pushstring(m_L, name);
    vlua_push_guarded(m_L, opener);
    lua_rawset(m_L, -3);
    if (type == nullptr)
        return;
    m_PreloadTable[type] = opener;
    const char* ns = type->nameSpace;
    if (ns == nullptr || ns[0] == 0)
        return;
    managed::Ref<managed::String> nsText = managed::String::NewUTF8(ns);
    for (const auto& seen : m_PreloadedNamespaceNames)
        if (seen->Equals(nsText.Get()))
            return;
    vlua_premodule_ensure(m_L, ns);
    m_PreloadedNamespaceNames.push_back(nsText);
}

void LuaState::ClosePreloadList()
{
    lua_pop(m_L, 2);
    m_PreloadedNamespaceNames.clear();
    m_PreloadListOpen = false;
}

lua_CFunction LuaState::FindPreloadOpener(const managed::Class* type) const
{
    auto it = m_PreloadTable.find(type);
    return it == m_PreloadTable.end() ? nullptr : it->second;
}
} // namespace VelmoraLua
