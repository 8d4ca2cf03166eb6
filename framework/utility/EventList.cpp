#include "framework/utility/EventList.h"

#include "engine/scripting/api/UIVertex.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/List.h"

namespace eventlist_detail
{
managed::Ref<managed::Object>& Slot()
{
    static managed::Ref<managed::Object> slot;
    return slot;
}
} // namespace eventlist_detail

namespace VelmoraRuntime
{
managed::Ref<LinkedListHandle> EventList::Subscribe(std::function<void(managed::Object*)> handler)
{
    RegisterEventListClasses();
    if (!m_List)
        m_List = managed::New<LinkedListBase>();
    managed::Ref<EventListNode> node = managed::New<EventListNode>();
    node->Handler = std::move(handler);
    m_List->AddLast(node.Get());
    return managed::New<LinkedListHandle>(m_List.Get(), node.Get());
}

void EventList::Invoke(managed::Object* argument)
{
    if (!m_List)
        return;
    // Holds the list through the walk: a handler may drop the last other reference to it.
    managed::Ref<LinkedListBase> list = m_List;
    LinkedListBase::Walk walk;
    list->BeginWalk(walk);
    while (LinkedListNode* node = list->Next(walk))
    {
        EventListNode* entry = static_cast<EventListNode*>(node);
        if (entry->Handler)
            entry->Handler(argument);
    }
    list->EndWalk(walk);
}

void EventList::Clear()
{
    if (!m_List)
        return;
    while (LinkedListNode* first = m_List->GetFirst())
        m_List->Remove(first);
}

managed::Ref<managed::Object> VertexListPool::Get()
{
    managed::Ref<managed::Object>& slot = eventlist_detail::Slot();
    if (slot)
    {
        managed::Ref<managed::Object> list = slot;
        slot = managed::Ref<managed::Object>();
        return list;
    }
    return managed::Ref<managed::Object>(managed::New<managed::List<QuarnEngine::UIVertex>>().Get());
}

void VertexListPool::Release(const managed::Ref<managed::Object>& list)
{
    managed::Ref<managed::Object>& slot = eventlist_detail::Slot();
    if (!slot && list)
        slot = list;
}

void VertexListPool::Reset()
{
    eventlist_detail::Slot() = managed::Ref<managed::Object>();
}

void RegisterEventListClasses()
{
    static const bool registered = [] {
        RegisterLinkedListClasses();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<EventListNode>(*image, "VelmoraRuntime", "EventListNode")
            .Parent(LinkedListNode::StaticClass());
        return true;
    }();
    (void)registered;
}
} // namespace VelmoraRuntime
