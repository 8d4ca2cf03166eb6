// LuaState's type bookkeeping beyond classes: enum tables, static-library tables, constants,
// the event-object class, class names, the fallback metatable of unregistered types, the
// dotted-name function references and the static entry points over the main state.
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaStateTypes.h"
#include <cstring>
#include <string>

namespace VelmoraLua
{
namespace luastatetypes_detail
{
// The class begin's own message: one text for every registration outside a module.
const char kOutsideModuleMessage[] = "a class must be registered inside a module";
const char kMissingFunctionPrefix[] = "no Lua function named ";

LuaState* MainOrThrow()
{
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    return main;
}
} // namespace luastatetypes_detail

LuaEventObjectHooks& GetLuaEventObjectHooks()
{
    static LuaEventObjectHooks hooks;
    return hooks;
}

int32_t LuaState::BeginEnum(managed::Class* enumType)
{
    if (m_ModuleDepth == 0)
        LuaBridgeException::Raise(luastatetypes_detail::kOutsideModuleMessage);
    if (enumType == nullptr)
        managed::ThrowNullReference();
    Utf8Arg name(RegistrationName(enumType).Get());
    int32_t ref = vlua_enum_begin(m_L, name.c_str());
    // Boxed values of this enum reach Lua as object userdata: their slots are freed by the
    // state's collector like every class's.
    AddFunction("__gc", &LuaState::CollectUserdata);
    BindTypeReference(ref, enumType);
    return ref;
}

void LuaState::EndEnum()
{
    vlua_enum_end(m_L);
}

void LuaState::BeginStaticLibs(const managed::String* name)
{
    if (m_ModuleDepth == 0)
        LuaBridgeException::Raise(luastatetypes_detail::kOutsideModuleMessage);
    Utf8Arg n(name);
    if (n.c_str() == nullptr)
        managed::ThrowNullReference();
    vlua_static_begin(m_L, n.c_str());
}

void LuaState::BeginStaticLibs(const char* name)
{
    if (m_ModuleDepth == 0)
        LuaBridgeException::Raise(luastatetypes_detail::kOutsideModuleMessage);
    if (name == nullptr)
        managed::ThrowNullReference();
    vlua_static_begin(m_L, name);
}

void LuaState::EndStaticLibs()
{
    vlua_static_end(m_L);
}

void LuaState::RegConstant(const char* name, double value)
{
    vlua_reg_constant(m_L, name, value);
}

void LuaState::RegConstantBoolean(const char* name, bool value)
{
    lua_pushstring(m_L, name);
    lua_pushboolean(m_L, value ? 1 : 0);
    lua_rawset(m_L, -3);
}

void LuaState::EndPreModule(int32_t ref)
{
    --m_ModuleDepth;
    vlua_class_table(m_L, ref);
}

void LuaState::RegisterEventObject(LuaState* state)
{
    if (state == nullptr)
        managed::ThrowNullReference();
    managed::Class* type = GetBridgeImage()->FindClass("VelmoraLua", "LuaEventOperand");
    if (type == nullptr)
        managed::ThrowNullReference();
    state->OpenClass(type, managed::Corlib().object, static_cast<const char*>(nullptr));
    const LuaEventObjectHooks& hooks = GetLuaEventObjectHooks();
    if (hooks.add != nullptr)
        state->AddFunction("Add", hooks.add);
    if (hooks.remove != nullptr)
        state->AddFunction("Remove", hooks.remove);
    if (hooks.toString != nullptr)
        state->AddFunction("__tostring", hooks.toString);
    state->CloseClass();
}

managed::Class* LuaState::GetClassType(lua_State* L, int32_t ref)
{
    (void)L;
    return luastatetypes_detail::MainOrThrow()->GetClassType(ref);
}

managed::Ref<managed::String> LuaState::GetClassName(const managed::Class* type)
{
    if (type == nullptr)
        managed::ThrowNullReference();
    const char* name = type->name;
    const char* tick = std::strchr(name, '`');
    // Only a generic type carries an arity suffix; a backquote in first place is part of the name.
    bool generic = type->IsGeneric() || type->IsInflated();
    size_t length = (generic && tick != nullptr && tick != name) ? size_t(tick - name) : std::strlen(name);
    return managed::String::NewUTF8(name, length);
}

lua_CFunction LuaState::GetLazyRegistration(lua_State* L, const managed::Class* type)
{
    (void)L;
    return luastatetypes_detail::MainOrThrow()->FindPreloadOpener(type);
}

int32_t LuaState::GetMissingMetaReference(const managed::Class* type)
{
    return LuaStack::FindTypeReference(m_L, type);
}

int32_t LuaState::GetMissingMetaReference(lua_State* L, const managed::Class* type)
{
    (void)luastatetypes_detail::MainOrThrow();
    return LuaStack::FindTypeReference(L, type);
}

int32_t LuaState::GetEnumObject(lua_State* L, managed::Object* boxed, managed::Object** interned)
{
    (void)L;
    LuaState* main = luastatetypes_detail::MainOrThrow();
    managed::Object* object = main->GetEnumObject(boxed);
    if (interned != nullptr)
        *interned = object;
    return main->m_StandardMetatables[3];
}

int32_t LuaState::GetFunctionReference(const managed::String* dottedName)
{
    Utf8Arg name(dottedName);
    if (name.c_str() == nullptr || !PushFunctionPath(name.c_str()))
    {
        std::string m = luastatetypes_detail::kMissingFunctionPrefix;
        if (name.c_str() != nullptr)
            m.append(name.c_str(), size_t(name.size()));
        LuaBridgeException::Raise(m.c_str());
    }
    return luaL_ref(m_L, LUA_REGISTRYINDEX);
}

void LuaState::ReleaseFunctionReferences()
{
    ReleaseStartReferences();
}

int32_t LuaState::GetArrayMetatable(lua_State*)
{
    return luastatetypes_detail::MainOrThrow()->m_StandardMetatables[0];
}
int32_t LuaState::GetDelegateMetatable(lua_State*)
{
    return luastatetypes_detail::MainOrThrow()->m_StandardMetatables[1];
}
int32_t LuaState::GetTypeMetatable(lua_State*)
{
    return luastatetypes_detail::MainOrThrow()->m_StandardMetatables[2];
}
int32_t LuaState::GetEnumeratorMetatable(lua_State*)
{
    return luastatetypes_detail::MainOrThrow()->m_StandardMetatables[4];
}
int32_t LuaState::GetEventMetatable(lua_State*)
{
    return luastatetypes_detail::MainOrThrow()->m_StandardMetatables[5];
}

void LuaState::PushValueRecordFunction(lua_State* L, int32_t which)
{
    LuaState* main = luastatetypes_detail::MainOrThrow();
    if (which < 0 || which >= 6)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    lua_rawgeti(L, LUA_REGISTRYINDEX, main->m_StartFunctions[which]);
}
} // namespace VelmoraLua
