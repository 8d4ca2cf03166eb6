// LuaTable's integer-keyed accesses and its array view with the stack-held enumerator.
#include "lua/runtime/LuaArrayView.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraLua
{
namespace luaarrayview_detail
{
void RegisterArrayViewClass()
{
    static bool done = [] {
        managed::ClassBuilder<LuaArrayView>(*GetBridgeImage(), "VelmoraLua", "LuaArrayView");
        return true;
    }();
    (void)done;
}

LuaState* OpenStateOf(LuaState* state)
{
    if (LuaState::Equals(state, nullptr))
        managed::ThrowNullReference();
    return state;
}

// Runs `body` with the top remembered and restored on every path.
template <typename F>
auto WithTopRestored(lua_State* L, F&& body) -> decltype(body(0))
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
} // namespace luaarrayview_detail

// ---- LuaTable: integer keys ----
int32_t LuaTable::Length()
{
    LuaState* state = luaarrayview_detail::OpenStateOf(m_State.Get());
    lua_State* L = state->GetNative();
    state->PushRef(this);
    int32_t n = state->LuaObjLen(-1);
    lua_pop(L, 1);
    return n;
}

managed::Ref<managed::Object> LuaTable::GetAt(int32_t key)
{
    LuaState* state = luaarrayview_detail::OpenStateOf(m_State.Get());
    return luaarrayview_detail::WithTopRestored(state->GetNative(), [&](int32_t top) {
        state->PushRef(this);
        lua_rawgeti(state->GetNative(), top + 1, key);
        return state->ToValue(top + 2);
    });
}

void LuaTable::SetAt(int32_t key, managed::Object* value)
{
    LuaState* state = luaarrayview_detail::OpenStateOf(m_State.Get());
    luaarrayview_detail::WithTopRestored(state->GetNative(), [&](int32_t top) {
        state->PushRef(this);
        state->PushVariant(value);
        lua_rawseti(state->GetNative(), top + 1, key);
    });
}

managed::Ref<LuaFunction> LuaTable::GetLuaFunction(const char* name)
{
    LuaState* state = luaarrayview_detail::OpenStateOf(m_State.Get());
    lua_State* L = state->GetNative();
    return luaarrayview_detail::WithTopRestored(L, [&](int32_t top) {
        state->PushRef(this);
        lua_pushstring(L, name);
        // Through the table's metatable, protected: a failing __index raises the bridge error.
        LuaNative::GetTable(L, top + 1);
        if (lua_type(L, top + 2) == LUA_TNIL)
            return managed::Ref<LuaFunction>();
        return state->CheckLuaFunction(top + 2);
    });
}

managed::Ref<LuaArrayView> LuaTable::ToArrayTable()
{
    return managed::New<LuaArrayView>(this);
}

void LuaFunction::PushRef(const LuaRef* reference)
{
    CallState()->PushRef(reference);
    ++m_ArgCount;
}

// ---- LuaArrayView ----
LuaArrayView::LuaArrayView(LuaTable* table)
{
    luaarrayview_detail::RegisterArrayViewClass();
    if (table == nullptr)
        managed::ThrowNullReference();
    table->AddUser();
    m_Table = table;
    m_State = table->GetLuaState();
}

LuaArrayView::~LuaArrayView() {}

void LuaArrayView::Dispose()
{
    if (!m_Table)
        return;
    if (!LuaRef::Equals(m_Table.Get(), nullptr))
        m_Table->Dispose();
    m_Table = nullptr;
}

int32_t LuaArrayView::Length()
{
    if (!m_Table)
        managed::ThrowNullReference();
    return m_Table->Length();
}

managed::Ref<managed::Object> LuaArrayView::Get(int32_t key)
{
    if (!m_Table)
        managed::ThrowNullReference();
    return m_Table->GetAt(key);
}

void LuaArrayView::Set(int32_t key, managed::Object* value)
{
    if (!m_Table)
        managed::ThrowNullReference();
    m_Table->SetAt(key, value);
}

LuaArrayView::Enumerator::Enumerator(LuaArrayView* view)
{
    if (view == nullptr || !view->m_Table)
        managed::ThrowNullReference();
    LuaState* state = luaarrayview_detail::OpenStateOf(view->m_State.Get());
    m_State = state;
    m_SavedTop = state->LuaGetTop();
    state->PushRef(view->m_Table.Get());
}

bool LuaArrayView::Enumerator::MoveNext()
{
    if (LuaState::Equals(m_State.Get(), nullptr))
        return false;
    lua_State* L = m_State->GetNative();
    lua_rawgeti(L, -1, m_NextIndex);
    try
    {
        m_Current = m_State->ToValue(-1);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        lua_pop(L, 1);
        throw;
    }
    lua_pop(L, 1);
    ++m_NextIndex;
    return m_Current.Get() != nullptr;
}

void LuaArrayView::Enumerator::Reset()
{
    m_NextIndex = 1;
    m_Current = nullptr;
}

void LuaArrayView::Enumerator::Dispose()
{
    if (!LuaState::Equals(m_State.Get(), nullptr))
        m_State->LuaSetTop(m_SavedTop);
    m_State = nullptr;
}
} // namespace VelmoraLua
