#pragma once
// LuaDictionaryView: a Lua table read as a dictionary of untyped keys and values. The
// enumerator walks the table with lua_next on the Lua stack itself (the table and the
// current key above the saved top), so it must be disposed to leave the stack as it was.
#include <cstdint>
#include "platform/managed/Dictionary.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
class LuaState;
class LuaTable;

class LuaDictionaryView : public managed::Object
{
    MANAGED_OBJECT(LuaDictionaryView)
public:
    typedef managed::Dictionary<managed::Ref<managed::Object>, managed::Ref<managed::Object>> ObjectDictionary;

    struct Pair
    {
        managed::Ref<managed::Object> key;
        managed::Ref<managed::Object> value;
    };

    class Enumerator
    {
    public:
        explicit Enumerator(LuaDictionaryView* view);
        ~Enumerator() { Dispose(); }
        Enumerator(const Enumerator&) = delete;
        Enumerator& operator=(const Enumerator&) = delete;

        bool MoveNext();
        const Pair& Current() const { return m_Current; }
        // Empties the current pair; the walk goes on where it was.
        void Reset() { m_Current = Pair(); }
        void Dispose();

    private:
        Pair m_Current;
        LuaState* m_State = nullptr;
        int32_t m_SavedTop = -1;
        bool m_Finished = false;
        managed::Ref<LuaState> m_KeepState;
    };

    // Takes one use of the table.
    explicit LuaDictionaryView(LuaTable* table);
    ~LuaDictionaryView() override;
    void Dispose();

    managed::Ref<managed::Object> Get(const managed::String* key);
    void Set(const managed::String* key, managed::Object* value);
    LuaTable* GetTable() const { return m_Table.Get(); }
    LuaState* GetLuaState() const { return m_State.Get(); }
    Enumerator GetEnumerator() { return Enumerator(this); }
    managed::Ref<ObjectDictionary> ToDictionary();

private:
    managed::Ref<LuaTable> m_Table;
    managed::Ref<LuaState> m_State;
};
} // namespace VelmoraLua
