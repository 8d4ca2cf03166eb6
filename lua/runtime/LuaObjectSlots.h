#pragma once
// LuaObjectSlots: the object map's pool of slots. Lua holds a managed object only as a
// userdata carrying its slot index; the slot holds the object. Released slots are chained
// from slot 0 (the head) and reused, so indices stay small. Slot 1 is reserved for the null
// sentinel's userdata: the first object gets index 2.
#include <cstdint>
#include "platform/managed/Class.h"

namespace VelmoraLua
{
struct LuaObjectSlot
{
    // Head: first free index (0: none). Released slot: next free index (0 ends the chain).
    // Live or dropped slot: its own index.
    int32_t next = 0;
    managed::Ref<managed::Object> target;
};

class LuaObjectSlots
{
public:
    static constexpr int32_t kInitialCapacity = 1024;
    LuaObjectSlots();

    int32_t Add(managed::Object* object);
    // The slot's object when 0 < index < count, else null (the indexer and the lookup).
    managed::Object* Get(int32_t index) const;
    // Puts the slot on the free chain and answers its object. A slot that is not live or
    // dropped (already on the chain, or out of range) is left alone and null answered: a
    // second release would chain the index twice and hand it to two objects.
    managed::Ref<managed::Object> Release(int32_t index);
    // Empties the slot without freeing its index (a later Release frees it).
    managed::Ref<managed::Object> Drop(int32_t index);
    managed::Ref<managed::Object> Replace(int32_t index, managed::Object* object);
    // End of life: no slot, count 0.
    void Clear();

    int32_t get_Count() const { return m_Count; }
    // The head's first free index (tests and diagnostics).
    int32_t FirstFree() const { return m_Slots.empty() ? 0 : m_Slots[0].next; }

private:
    void Init();
    bool InRange(int32_t index) const { return index > 0 && index < m_Count; }
    managed::Vector<LuaObjectSlot> m_Slots;
    int32_t m_Count = 0;
};
} // namespace VelmoraLua
