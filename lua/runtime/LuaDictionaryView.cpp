// LuaDictionaryView: keyed access through the table, the lua_next walk and the copy.
#include "lua/runtime/LuaDictionaryView.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaState.h"

namespace VelmoraLua
{
LuaDictionaryView::LuaDictionaryView(LuaTable* table)
{
    LuaRef::RegisterClasses();
    if (table == nullptr)
        managed::ThrowNullReference();
    table->AddUser();
    m_Table = table;
    m_State = table->GetLuaState();
}

LuaDictionaryView::~LuaDictionaryView()
{
    Dispose();
}

void LuaDictionaryView::Dispose()
{
    if (m_Table)
    {
        managed::Ref<LuaTable> table = std::move(m_Table);
        table->Dispose();
    }
}

managed::Ref<managed::Object> LuaDictionaryView::Get(const managed::String* key)
{
    if (!m_Table)
        managed::ThrowNullReference();
    return m_Table->Get(key);
}

void LuaDictionaryView::Set(const managed::String* key, managed::Object* value)
{
    if (!m_Table)
        managed::ThrowNullReference();
    m_Table->Set(key, value);
}

managed::Ref<LuaDictionaryView::ObjectDictionary> LuaDictionaryView::ToDictionary()
{
    managed::Ref<ObjectDictionary> dictionary = managed::New<ObjectDictionary>();
    Enumerator e(this);
    while (e.MoveNext())
        dictionary->Set(e.Current().key, e.Current().value);
    return dictionary;
}

LuaDictionaryView::Enumerator::Enumerator(LuaDictionaryView* view)
{
    if (view == nullptr || LuaState::Equals(view->m_State.Get(), nullptr))
        managed::ThrowNullReference();
    m_State = view->m_State.Get();
    m_KeepState = m_State;
    lua_State* L = m_State->GetNative();
    m_SavedTop = lua_gettop(L);
    m_State->PushRef(view->m_Table.Get());
    lua_pushnil(L);
}

bool LuaDictionaryView::Enumerator::MoveNext()
{
    if (m_State == nullptr)
        return false;
    lua_State* L = m_State->GetNative();
    // A released table pushed nil: nothing to walk. After the end Lua has popped the key,
    // so the walk must not step again.
    if (m_Finished || !lua_istable(L, -2) || lua_next(L, -2) == 0)
    {
        m_Current = Pair();
        m_Finished = true;
        return false;
    }
    m_Current.key = m_State->ToValue(-2);
    m_Current.value = m_State->ToValue(-1);
    lua_settop(L, -2);
    return true;
}

void LuaDictionaryView::Enumerator::Dispose()
{
    if (m_State == nullptr)
        return;
    if (m_State->GetNative() != nullptr)
        lua_settop(m_State->GetNative(), m_SavedTop);
    m_State = nullptr;
    m_KeepState = nullptr;
}
} // namespace VelmoraLua
