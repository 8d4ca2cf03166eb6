#pragma once
// An ordered list of the handlers of one event: subscribing hands out a handle that removes
// exactly that subscription. The list is made at the first subscription; invoking walks it so a
// handler may release its own handle (or any other) while it runs. Main thread only.
#include <functional>
#include "framework/utility/LinkedListHandle.h"

namespace VelmoraRuntime
{
class EventListNode : public LinkedListNode
{
    MANAGED_OBJECT(EventListNode)
public:
    std::function<void(managed::Object*)> Handler;
};

class EventList
{
public:
    // Appends the handler (the same handler twice gives two entries and two handles).
    managed::Ref<LinkedListHandle> Subscribe(std::function<void(managed::Object*)> handler);
    // Calls every handler in subscription order with the argument; nothing before the first
    // subscription.
    void Invoke(managed::Object* argument);
    // Removes every entry; handles released afterwards get the list's error.
    void Clear();
    int32_t Count() const { return m_List ? m_List->GetCount() : 0; }

private:
    managed::Ref<LinkedListBase> m_List;
};

// The one-slot pool of the vertex list the UI mesh effects fill: Get empties the slot or makes a
// new list; Release fills an empty slot and drops the list otherwise. Lists are not cleared.
class VertexListPool
{
public:
    static managed::Ref<managed::Object> Get();
    static void Release(const managed::Ref<managed::Object>& list);
    // Empties the slot (tests and shutdown).
    static void Reset();
};

// The classes above in "VelmoraRuntime.dll" (once).
void RegisterEventListClasses();
} // namespace VelmoraRuntime
