#pragma once
// LuaArrayView: a Lua table read as an array (integer keys 1..n, raw accesses). Its
// enumerator keeps the table pushed on the Lua stack from creation until it is disposed, so
// enumerators end in the reverse order of creation and nothing may cut the stack below
// their saved top meanwhile.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
class LuaState;
class LuaTable;

class LuaArrayView : public managed::Object
{
    MANAGED_OBJECT(LuaArrayView)
public:
    class Enumerator
    {
    public:
        explicit Enumerator(LuaArrayView* view);
        ~Enumerator() { Dispose(); }
        Enumerator(const Enumerator&) = delete;
        Enumerator& operator=(const Enumerator&) = delete;

        // Stops at the first element that is nil or converts to null; false is an element.
        bool MoveNext();
        managed::Object* Current() const { return m_Current.Get(); }
        // Back to the first element; the table stays pushed.
        void Reset();
        // Restores the saved top (popping the table) while the state is open.
        void Dispose();

    private:
        managed::Ref<LuaState> m_State;
        int32_t m_NextIndex = 1;
        managed::Ref<managed::Object> m_Current;
        int32_t m_SavedTop = -1;
    };

    // Takes one use of the table.
    explicit LuaArrayView(LuaTable* table);
    ~LuaArrayView() override;
    // Gives the use back once.
    void Dispose();

    int32_t Length();
    managed::Ref<managed::Object> Get(int32_t key);
    void Set(int32_t key, managed::Object* value);
    LuaTable* GetTable() const { return m_Table.Get(); }
    LuaState* GetLuaState() const { return m_State.Get(); }
    // The enumerator is disposed also when the action raises.
    template <typename Action>
    void ForEach(Action&& action)
    {
        Enumerator e(this);
        while (e.MoveNext())
            action(e.Current());
    }

private:
    managed::Ref<LuaTable> m_Table;
    managed::Ref<LuaState> m_State;
};
} // namespace VelmoraLua
