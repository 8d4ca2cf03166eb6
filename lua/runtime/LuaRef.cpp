// Lua reference objects: use counts, disposal, finalisation, equality; LuaTable's keyed
// access; the conversions' Lua-reference hooks.
#include "lua/runtime/LuaRef.h"
#include <mutex>
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaDictionaryView.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraLua
{
namespace luaref_detail
{
LuaState* StateOf(lua_State* L)
{
    LuaState* state = LuaState::FromNative(L);
    return state != nullptr ? state : LuaState::get_MainState();
}

// Pushes a copy of the value at idx and takes its one registry reference (-1: no state).
int32_t TakeValueReference(lua_State* L, int32_t idx, LuaState** state)
{
    *state = StateOf(L);
    lua_pushvalue(L, idx);
    int32_t ref = vlua_value_ref(L);
    if (*state == nullptr)
    {
        if (ref > 0)
            vlua_value_unref(L, ref);
        return -1;
    }
    return ref;
}

managed::Ref<managed::Object> ToFunctionHook(lua_State* L, int32_t idx)
{
    LuaState* state = nullptr;
    int32_t ref = TakeValueReference(L, idx, &state);
    if (state == nullptr)
        return nullptr;
    return managed::Ref<managed::Object>(state->GetFunction(ref));
}

managed::Ref<managed::Object> ToTableHook(lua_State* L, int32_t idx)
{
    LuaState* state = nullptr;
    int32_t ref = TakeValueReference(L, idx, &state);
    if (state == nullptr)
        return nullptr;
    return managed::Ref<managed::Object>(state->GetTable(ref));
}

managed::Ref<managed::Object> ToThreadHook(lua_State* L, int32_t idx)
{
    LuaState* state = nullptr;
    int32_t ref = TakeValueReference(L, idx, &state);
    if (state == nullptr)
        return nullptr;
    return managed::Ref<managed::Object>(state->GetLuaThread(ref));
}

bool PushReferenceHook(lua_State* L, managed::Object* object)
{
    auto* r = dynamic_cast<LuaRef*>(object);
    if (r == nullptr)
        return false;
    if (LuaRef::IsNull(r))
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, r->GetReference());
    return true;
}

// Close: the reference objects still alive are disposed for good and the caches cleared.
void DisposeReferencesHook(LuaState* state)
{
    state->DisposeLiveReferences();
}
} // namespace luaref_detail

void LuaRef::RegisterClasses()
{
    static bool done = []
    {
        managed::Image* image = GetBridgeImage();
        managed::Class* base = managed::ClassBuilder<LuaRef>(*image, "VelmoraLua", "LuaRef").Get();
        managed::ClassBuilder<LuaFunction>(*image, "VelmoraLua", "LuaFunction").Get()->parent = base;
        managed::ClassBuilder<LuaTable>(*image, "VelmoraLua", "LuaTable").Get()->parent = base;
        managed::ClassBuilder<LuaThread>(*image, "VelmoraLua", "LuaThread").Get()->parent = base;
        managed::ClassBuilder<LuaDictionaryView>(*image, "VelmoraLua", "LuaDictionaryView");
        return true;
    }();
    (void)done;
}

void InstallLuaReferenceHooks()
{
    LuaRef::RegisterClasses();
    LuaReferenceHooks& hooks = GetLuaReferenceHooks();
    hooks.toFunction = &luaref_detail::ToFunctionHook;
    hooks.toTable = &luaref_detail::ToTableHook;
    hooks.toThread = &luaref_detail::ToThreadHook;
    hooks.pushReference = &luaref_detail::PushReferenceHook;
    GetLuaStateHooks().disposeReferences = &luaref_detail::DisposeReferencesHook;
}

LuaRef::LuaRef()
{
    RegisterClasses();
}

LuaRef::LuaRef(int32_t reference, LuaState* state) : LuaRef()
{
    m_Reference = reference;
    m_State = state;
}

LuaRef::~LuaRef() {}

void LuaRef::SetName(const managed::String* name)
{
    m_Name = const_cast<managed::String*>(name);
}

void LuaRef::Push()
{
    if (LuaState::Equals(m_State.Get(), nullptr))
        managed::ThrowNullReference();
    m_State->PushRef(this);
}

void LuaRef::Dispose()
{
    --m_UseCount;
    if (m_UseCount > 0)
        return;
    m_Alive.store(false, std::memory_order_seq_cst);
    DisposeWith(true);
}

void LuaRef::DisposeGeneration(int32_t generation)
{
    if (m_UseCount > generation)
        return;
    DisposeWith(true);
}

void LuaRef::DisposeWith(bool explicitDispose)
{
    if (m_Disposed.load(std::memory_order_seq_cst))
        return;
    m_Disposed.store(true, std::memory_order_seq_cst);
    if (m_Reference >= 1 && !LuaState::Equals(m_State.Get(), nullptr))
        m_State->ReleaseReference(m_Reference, m_Name.Get(), !explicitDispose);
    m_Reference = -1;
    m_State = nullptr;
    m_UseCount = 0;
}

void LuaRef::Finalize()
{
    // Any thread: only the queue of the state is touched (under its lock).
    m_Alive.store(false, std::memory_order_seq_cst);
    DisposeWith(false);
}

bool LuaRef::Equals(const LuaRef* a, const LuaRef* b)
{
    if (a == b)
        return true;
    if (a == nullptr)
        return b->m_Reference <= 0;
    if (b == nullptr)
        return a->m_Reference <= 0;
    return a->m_Reference == b->m_Reference && a->m_Reference > 0;
}

bool LuaRef::Equals(const managed::Object* other) const
{
    if (other == nullptr)
        return m_Reference <= 0;
    auto* r = dynamic_cast<const LuaRef*>(other);
    if (r == nullptr || IsNull(r))
        return false;
    return Equals(this, r);
}

int32_t LuaRef::GetHashCode() const
{
    return managed::Object::GetHashCode();
}

// ---- LuaTable, LuaThread ----
LuaTable::LuaTable(int32_t reference, LuaState* state) : LuaRef(reference, state) {}

LuaThread::LuaThread(int32_t reference, LuaState* state) : LuaRef(reference, state) {}

managed::Ref<managed::Object> LuaTable::Get(const managed::String* key)
{
    if (LuaState::Equals(m_State.Get(), nullptr))
        managed::ThrowNullReference();
    lua_State* L = m_State->GetNative();
    int32_t top = lua_gettop(L);
    try
    {
        m_State->PushRef(this);
        LuaNative::PushString(L, key);
        LuaNative::GetTable(L, top + 1);
        managed::Ref<managed::Object> value = m_State->ToValue(top + 2);
        lua_settop(L, top);
        return value;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}

void LuaTable::Set(const managed::String* key, managed::Object* value)
{
    if (LuaState::Equals(m_State.Get(), nullptr))
        managed::ThrowNullReference();
    lua_State* L = m_State->GetNative();
    int32_t top = lua_gettop(L);
    try
    {
        m_State->PushRef(this);
        LuaNative::PushString(L, key);
        m_State->PushVariant(value);
        LuaNative::SetTable(L, top + 1);
        lua_settop(L, top);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}

managed::Ref<LuaDictionaryView> LuaTable::ToDictTable()
{
    return managed::New<LuaDictionaryView>(this);
}
} // namespace VelmoraLua
