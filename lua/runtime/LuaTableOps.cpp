// LuaTable's key operations (function and field reads, sub-tables, field calls, array and text
// forms, metatable), LuaThread's resume with the coroutine's traceback on failure, and the
// set-up of LuaFunction's typed calls.
#include <cinttypes>
#include <cstdio>
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedCalls.h"

namespace VelmoraLua
{
namespace luatableops_detail
{
const char kTableTextFormat[] = "LuaTable(0x%" PRIxPTR ")";
const char kNoCoroutineMessage[] = "resume of a Lua thread reference that holds no coroutine";
const char kTooManyArguments[] = "stack overflow: too many arguments for a call into Lua";

// Runs `body` with the top remembered and set back on every path.
template <typename F>
auto TableTopRestored(lua_State* L, F&& body) -> decltype(body(0))
{
    int32_t top = lua_gettop(L);
    try
    {
        if constexpr (std::is_void_v<decltype(body(top))>)
        {
            body(top);
            lua_settop(L, top);
        }
        else
        {
            auto result = body(top);
            lua_settop(L, top);
            return result;
        }
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_settop(L, top);
        throw;
    }
}
} // namespace luatableops_detail

LuaState* LuaTableOpenState(const LuaRef* table)
{
    LuaState* state = table != nullptr ? table->GetLuaState() : nullptr;
    // A closed state counts as missing: nothing may be pushed onto a closed native state.
    if (LuaState::Equals(state, nullptr))
        managed::ThrowNullReference();
    return state;
}

void LuaTablePushForRaw(LuaState* state, LuaTable* table)
{
    state->PushRef(table);
    // Raw accesses on a non-table are undefined in the C API: a released reference (nil) is
    // refused here instead.
    if (lua_type(state->GetNative(), -1) != LUA_TTABLE)
        managed::ThrowNullReference();
}

void LuaTableProtectedSet(lua_State* L, int32_t tableIndex)
{
    LuaNative::SetTable(L, tableIndex);
}

// ---- LuaTable ----
managed::Ref<LuaFunction> LuaTable::RawGetLuaFunction(const managed::String* key)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    return luatableops_detail::TableTopRestored(L, [&](int32_t top) {
        LuaTablePushForRaw(state, this);
        LuaNative::PushString(L, key);
        lua_rawget(L, top + 1);
        return state->CheckLuaFunction(top + 2);
    });
}

managed::Ref<managed::Object> LuaTable::GetField(const managed::String* key)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    return luatableops_detail::TableTopRestored(L, [&](int32_t top) {
        state->PushRef(this);
        state->LuaGetField(top + 1, key);
        return state->ToValue(top + 2);
    });
}

void LuaTable::AddTable(const managed::String* key)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    luatableops_detail::TableTopRestored(L, [&](int32_t top) {
        LuaTablePushForRaw(state, this);
        LuaNative::PushString(L, key);
        lua_createtable(L, 0, 0);
        lua_rawset(L, top + 1);
    });
}

bool LuaTable::BeginPCall(const managed::String* key, int32_t savedTop)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    state->PushRef(this);
    vlua_push_errorhandler(L);
    LuaNative::PushString(L, key);
    LuaNative::GetTable(L, savedTop + 1);
    return lua_type(L, savedTop + 3) == LUA_TFUNCTION;
}

void LuaTable::Call(const managed::String* key)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    luatableops_detail::TableTopRestored(L, [&](int32_t top) {
        if (BeginPCall(key, top))
            state->PCall(0, top + 2);
    });
}

managed::Ref<managed::Array> LuaTable::ToArray()
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    return luatableops_detail::TableTopRestored(L, [&](int32_t top) {
        LuaTablePushForRaw(state, this);
        int32_t n = LuaStack::ArrayLengthOf(L, top + 1);
        managed::Ref<managed::Array> result =
            managed::Array::New(managed::Corlib().object, uint64_t(n > 0 ? n : 0));
        for (int32_t i = 1; i <= n; ++i)
        {
            lua_rawgeti(L, top + 1, i);
            managed::Ref<managed::Object> value = state->ToValue(top + 2);
            lua_settop(L, top + 1);
            result->SetRef(i - 1, value.Get());
        }
        return result;
    });
}

managed::Ref<managed::String> LuaTable::ToString() const
{
    LuaState* state = m_State.Get();
    const void* address = nullptr;
    if (!LuaState::Equals(state, nullptr))
    {
        lua_State* L = state->GetNative();
        state->PushRef(this);
        address = lua_topointer(L, -1);
        lua_settop(L, -2);
    }
    char text[64];
    std::snprintf(text, sizeof text, luatableops_detail::kTableTextFormat, uintptr_t(address));
    return managed::String::NewUTF8(text);
}

managed::Ref<LuaTable> LuaTable::GetMetaTable()
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    return luatableops_detail::TableTopRestored(L, [&](int32_t top) {
        state->PushRef(this);
        if (lua_getmetatable(L, top + 1) == 0)
            return managed::Ref<LuaTable>();
        return state->CheckLuaTable(top + 2);
    });
}

// ---- LuaThread ----
lua_State* LuaThread::GetNativeThread()
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    state->PushRef(this);
    lua_State* co = lua_tothread(L, -1);
    lua_settop(L, -2);
    // A released reference or another kind of value has no coroutine to resume.
    if (co == nullptr)
        LuaBridgeException::Raise(luatableops_detail::kNoCoroutineMessage);
    // Only the values for the next yield may be on a suspended coroutine's stack: the ones
    // left from its last yield go.
    if (lua_status(co) == LUA_YIELD)
        lua_settop(co, 0);
    return co;
}

int32_t LuaThread::Resume(lua_State* thread, int32_t argumentCount)
{
    LuaState* state = LuaTableOpenState(this);
    lua_State* L = state->GetNative();
    // The owning state's stack is set back to this top on failure, not emptied: enclosing
    // calls keep their handlers and results.
    int32_t top = lua_gettop(L);
    int32_t status = vlua_resume_bounded(thread, argumentCount);
    if (status == 0 || status == LUA_YIELD)
        return status;
    // The handler runs on the owning state (the failed coroutine cannot run code any more)
    // with the coroutine and its message, so the text carries the coroutine's traceback.
    int32_t threadTop = lua_gettop(thread);
    vlua_push_errorhandler(L);
    lua_pushthread(thread);
    lua_pushvalue(thread, threadTop);
    lua_xmove(thread, L, 2);
    managed::Ref<managed::String> text;
    if (lua_pcall(L, 2, 1, 0) == 0)
        text = LuaNative::ToString(L, -1);
    else
        text = LuaNative::ToString(thread, threadTop);
    lua_settop(L, top);
    lua_settop(thread, threadTop);
    LuaBridgeException::Raise(text.Get());
}

int32_t LuaThread::Resume()
{
    lua_State* co = GetNativeThread();
    int32_t status = Resume(co, 0);
    if (status == 0)
        Dispose();
    return status;
}

// ---- LuaFunction: typed set-up ----
void LuaFunction::OpenTypedCall(int32_t argumentCount)
{
    // Nothing goes onto a closed native state: the null error before the first push.
    if (LuaState::Equals(m_State.Get(), nullptr))
        managed::ThrowNullReference();
    BeginCall();
    if (!lua_checkstack(m_CallNative, argumentCount + 6))
    {
        EndCall();
        LuaBridgeException::Raise(luatableops_detail::kTooManyArguments);
    }
}
} // namespace VelmoraLua
