#pragma once
// LuaEventTable: a managed handle on a Lua-side event table (a beat of the per-frame looper)
// that calls the table's own add and remove functions. LuaLooper keeps the three beats.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
class LuaState;
class LuaFunction;
class LuaTable;

class LuaEventTable : public managed::Object
{
    MANAGED_OBJECT(LuaEventTable)
public:
    // The names of the table's functions.
    static const char kAddName[];
    static const char kRemoveName[];

    // Takes one use of the table and looks up its add and remove functions.
    explicit LuaEventTable(LuaTable* table);
    ~LuaEventTable() override;

    // Calls the table's add (remove) function with (table, function, self); nothing for a
    // missing function. A Lua failure raises LuaBridgeException; the call is ended either way.
    void Add(LuaFunction* function, LuaTable* self = nullptr);
    void Remove(LuaFunction* function, LuaTable* self = nullptr);
    void Dispose();
    // Only the first call acts: releases the functions and the table for the generation.
    void DisposeGeneration(int32_t generation);

    LuaState* GetLuaState() const { return m_State.Get(); }
    LuaTable* GetTable() const { return m_Table.Get(); }
    LuaFunction* GetAddFunction() const { return m_AddFunction.Get(); }
    LuaFunction* GetRemoveFunction() const { return m_RemoveFunction.Get(); }
    bool IsDisposed() const { return m_Disposed; }

    static managed::Class* RegisterClass();

private:
    void CallWith(LuaFunction* target, LuaFunction* function, LuaTable* self);

    managed::Ref<LuaState> m_State;
    managed::Ref<LuaTable> m_Table;
    managed::Ref<LuaFunction> m_AddFunction;
    managed::Ref<LuaFunction> m_RemoveFunction;
    bool m_Disposed = false;
};

// The per-frame looper's three beat tables (update, late update, fixed update), read from
// the globals that the start-up script defines.
class LuaLooper : public managed::Object
{
    MANAGED_OBJECT(LuaLooper)
public:
    static const char* const kBeatNames[3];

    // Looks the three beat tables up in the state (a missing one leaves its slot empty).
    explicit LuaLooper(LuaState* state);
    ~LuaLooper() override;

    LuaEventTable* GetUpdateEvent() const { return m_Events[0].Get(); }
    LuaEventTable* GetLateUpdateEvent() const { return m_Events[1].Get(); }
    LuaEventTable* GetFixedUpdateEvent() const { return m_Events[2].Get(); }
    LuaState* GetLuaState() const { return m_State.Get(); }
    // The host's destroy step: with a state, disposes the three events and drops them, then
    // drops the state.
    void Destroy();

private:
    managed::Ref<LuaState> m_State;
    managed::Ref<LuaEventTable> m_Events[3];
};
} // namespace VelmoraLua
