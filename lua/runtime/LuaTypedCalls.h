#pragma once
// The typed calling family: calls through a LuaFunction, by name on the state, on a table's
// field, typed table stores and typed coroutine resumes. Every argument goes to Lua through
// its type's stack push and every result comes back through its type's checking read, so no
// value type is boxed and no argument array is built. Include where the templates are used.
#include "lua/clib/vlua.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "lua/runtime/LuaTypedMarshal.h"

namespace VelmoraLua
{
// ---- LuaState: typed pushes and reads ----
template <typename T> void LuaState::PushValue(T value)
{
    LuaStackTraits<T>::Push()(m_L, value);
}

template <typename T> T LuaState::ReadValue(int32_t index)
{
    return LuaStackTraits<T>::CheckRead()(m_L, index);
}

template <typename T> void LuaState::PushAs(T* value)
{
    LuaTypedMarshal::PushAs<T>(m_L, value);
}

// ---- LuaFunction ----
template <typename T> void LuaFunction::PushArgument(T value)
{
    lua_State* L = CallNative();
    try
    {
        LuaStackTraits<T>::Push()(L, value);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        EndCall();
        throw;
    }
    ++m_ArgCount;
}

template <typename R> R LuaFunction::ReadResult()
{
    lua_State* L = CallNative();
    int32_t index = m_ResultCursor++;
    try
    {
        return LuaStackTraits<R>::CheckRead()(L, index);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        EndCall();
        throw;
    }
}

template <typename R, typename... Ts> R LuaFunction::Invoke(Ts... args)
{
    static_assert(sizeof...(Ts) <= 9, "zero to nine arguments");
    OpenTypedCall(int32_t(sizeof...(Ts)));
    // Each step ends the call itself when it fails, so the end step runs once on every path.
    (PushArgument<Ts>(args), ...);
    Call();
    R result = ReadResult<R>();
    EndCall();
    return result;
}

template <typename T1, typename... Ts> void LuaFunction::Call(T1 first, Ts... rest)
{
    static_assert(sizeof...(Ts) <= 8, "one to nine arguments");
    OpenTypedCall(int32_t(1 + sizeof...(Ts)));
    PushArgument<T1>(first);
    (PushArgument<Ts>(rest), ...);
    Call();
    EndCall();
}

// ---- LuaState: by name ----
template <typename R, typename... Ts> R LuaState::Invoke(const managed::String* name, Ts... args, bool logWhenMissing)
{
    static_assert(sizeof...(Ts) <= 6, "zero to six arguments");
    if (m_L == nullptr)
        managed::ThrowNullReference();
    int32_t top = lua_gettop(m_L);
    if (!BeginCallByName(name, top, logWhenMissing))
        return R{};
    try
    {
        (PushValue<Ts>(args), ...);
        PCall(int32_t(sizeof...(Ts)), top + 1);
        R result = ReadValue<R>(top + 2);
        lua_settop(m_L, top);
        return result;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(m_L, top);
        throw;
    }
}

template <typename T1, typename... Ts>
void LuaState::Call(const managed::String* name, T1 first, Ts... rest, bool logWhenMissing)
{
    static_assert(sizeof...(Ts) <= 5, "one to six arguments");
    if (m_L == nullptr)
        managed::ThrowNullReference();
    int32_t top = lua_gettop(m_L);
    if (!BeginCallByName(name, top, logWhenMissing))
        return;
    try
    {
        PushValue<T1>(first);
        (PushValue<Ts>(rest), ...);
        PCall(int32_t(1 + sizeof...(Ts)), top + 1);
        lua_settop(m_L, top);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(m_L, top);
        throw;
    }
}

// ---- LuaTable: field calls and stores ----
// The state of a table operation: the null error for a missing or closed one.
LuaState* LuaTableOpenState(const LuaRef* table);
// Pushes the table for a raw access; a released reference (nil) raises the null error.
void LuaTablePushForRaw(LuaState* state, LuaTable* table);

template <typename R, typename... Ts> R LuaTable::Invoke(const managed::String* name, Ts... args)
{
    static_assert(sizeof...(Ts) <= 6, "zero to six arguments");
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    int32_t top = lua_gettop(L);
    try
    {
        R result{};
        if (BeginPCall(name, top))
        {
            (state->PushValue<Ts>(args), ...);
            state->PCall(int32_t(sizeof...(Ts)), top + 2);
            result = state->ReadValue<R>(top + 3);
        }
        lua_settop(L, top);
        return result;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}

template <typename T1, typename... Ts> void LuaTable::Call(const managed::String* name, T1 first, Ts... rest)
{
    static_assert(sizeof...(Ts) <= 5, "one to six arguments");
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    int32_t top = lua_gettop(L);
    try
    {
        if (BeginPCall(name, top))
        {
            state->PushValue<T1>(first);
            (state->PushValue<Ts>(rest), ...);
            state->PCall(int32_t(1 + sizeof...(Ts)), top + 2);
        }
        lua_settop(L, top);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}

template <typename K, typename V> void LuaTable::RawSet(K key, V value)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    int32_t top = lua_gettop(L);
    try
    {
        LuaTablePushForRaw(state, this);
        state->PushValue<K>(key);
        state->PushValue<V>(value);
        lua_rawset(L, top + 1);
        lua_settop(L, top);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}

template <typename V> void LuaTable::RawSetIndex(int32_t index, V value)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    int32_t top = lua_gettop(L);
    try
    {
        LuaTablePushForRaw(state, this);
        state->PushValue<V>(value);
        lua_rawseti(L, top + 1, index);
        lua_settop(L, top);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}

// Protected set with metamethods of the value on top into the table at `tableIndex`, key below
// the value; a Lua error raises LuaBridgeException.
void LuaTableProtectedSet(lua_State* L, int32_t tableIndex);

template <typename V> void LuaTable::SetField(const managed::String* key, V value)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    int32_t top = lua_gettop(L);
    try
    {
        state->PushRef(this);
        state->LuaPushString(key);
        state->PushValue<V>(value);
        LuaTableProtectedSet(L, top + 1);
        lua_settop(L, top);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}

// ---- LuaThread: typed resumes ----
// Pushes each argument onto the coroutine's stack; a failed push sets the coroutine's top back
// so no half-pushed argument waits for the next resume.
template <typename... Ts> void LuaThreadPushArguments(lua_State* co, Ts... args)
{
    int32_t top = lua_gettop(co);
    try
    {
        (LuaStackTraits<Ts>::Push()(co, args), ...);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(co, top);
        throw;
    }
}

template <typename T1, typename... Ts> int32_t LuaThread::Resume(T1 first, Ts... rest)
{
    static_assert(sizeof...(Ts) <= 2, "one to three arguments");
    lua_State* co = GetNativeThread();
    LuaThreadPushArguments<T1, Ts...>(co, first, rest...);
    int32_t status = Resume(co, int32_t(1 + sizeof...(Ts)));
    if (status == 1)
        return 1;
    Dispose();
    return 0;
}

template <typename R, typename... Ts> int32_t LuaThread::Resume(LuaReceived<R> received, Ts... args)
{
    static_assert(sizeof...(Ts) <= 3, "zero to three arguments");
    lua_State* co = GetNativeThread();
    if constexpr (sizeof...(Ts) > 0)
        LuaThreadPushArguments<Ts...>(co, args...);
    int32_t status = Resume(co, int32_t(sizeof...(Ts)));
    if (status == 1)
    {
        // The last value yielded; the yielded values stay on the coroutine's stack. Nothing
        // yielded: the empty slot above the (empty) stack, never the invalid position 0.
        int32_t last = lua_gettop(co);
        received.value = LuaStackTraits<R>::CheckRead()(co, last > 0 ? last : 1);
        return 1;
    }
    received.value = R{};
    Dispose();
    return 0;
}
} // namespace VelmoraLua
