#include "lua/runtime/LuaObjectSlots.h"

namespace VelmoraLua
{
LuaObjectSlots::LuaObjectSlots()
{
    Init();
}

void LuaObjectSlots::Init()
{
    m_Slots.reserve(kInitialCapacity);
    m_Slots.emplace_back();         // 0: the free-chain head
    m_Slots.emplace_back();         // 1: reserved for the null sentinel
    m_Slots[1].next = 1;
    m_Count = 2;
}

int32_t LuaObjectSlots::Add(managed::Object* object)
{
    // A cleared pool is at its end of life; an add after it starts a fresh one rather than
    // writing past an empty list.
    if (m_Slots.empty())
        Init();
    LuaObjectSlot& head = m_Slots[0];
    if (head.next != 0)
    {
        int32_t index = head.next;
        LuaObjectSlot& slot = m_Slots[size_t(index)];
        head.next = slot.next;
        // A live slot names itself, so a later release can tell it from a free one.
        slot.next = index;
        slot.target = object;
        return index;
    }
    int32_t index = int32_t(m_Slots.size());
    m_Slots.emplace_back();
    m_Slots.back().next = index;
    m_Slots.back().target = object;
    m_Count = index + 1;
    return index;
}

managed::Object* LuaObjectSlots::Get(int32_t index) const
{
    return InRange(index) ? m_Slots[size_t(index)].target.Get() : nullptr;
}

managed::Ref<managed::Object> LuaObjectSlots::Release(int32_t index)
{
    if (!InRange(index))
        return nullptr;
    LuaObjectSlot& slot = m_Slots[size_t(index)];
    if (slot.next != index)
        return nullptr;
    managed::Ref<managed::Object> old = std::move(slot.target);
    slot.target = nullptr;
    slot.next = m_Slots[0].next;
    m_Slots[0].next = index;
    return old;
}

managed::Ref<managed::Object> LuaObjectSlots::Drop(int32_t index)
{
    if (!InRange(index))
        return nullptr;
    managed::Ref<managed::Object> old = std::move(m_Slots[size_t(index)].target);
    m_Slots[size_t(index)].target = nullptr;
    return old;
}

managed::Ref<managed::Object> LuaObjectSlots::Replace(int32_t index, managed::Object* object)
{
    if (!InRange(index))
        return nullptr;
    managed::Ref<managed::Object> old = std::move(m_Slots[size_t(index)].target);
    m_Slots[size_t(index)].target = object;
    return old;
}

void LuaObjectSlots::Clear()
{
    // Objects are released after the vector no longer names them: a finaliser that reads the
    // pool must not see a half-cleared list.
    managed::Vector<LuaObjectSlot> old;
    old.swap(m_Slots);
    m_Count = 0;
}
} // namespace VelmoraLua
