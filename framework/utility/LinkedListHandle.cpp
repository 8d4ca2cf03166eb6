#include "framework/utility/LinkedListHandle.h"

#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
LinkedListBase::~LinkedListBase()
{
    m_Walks = nullptr;
    Clear();
    for (LinkedListNode* node : m_RemovedDuringWalk)
        node->Release();
}

void LinkedListBase::AddLast(LinkedListNode* node)
{
    if (node == nullptr)
        managed::Raise(managed::NewArgumentNullException("node"));
    if (node->m_List != nullptr)
        managed::RaiseException("System", "InvalidOperationException", "The LinkedList node already belongs to a LinkedList.");
    if (m_Watcher != nullptr)
        m_Watcher->ListChanging(*this);
    node->AddRef();
    node->m_List = this;
    node->m_Previous = m_Last;
    node->m_Next = nullptr;
    if (m_Last != nullptr)
        m_Last->m_Next = node;
    else
        m_First = node;
    m_Last = node;
    ++m_Count;
}

void LinkedListBase::Remove(LinkedListNode* node)
{
    if (node == nullptr)
        managed::Raise(managed::NewArgumentNullException("node"));
    if (node->m_List != this)
        managed::RaiseException("System", "InvalidOperationException",
                                "The LinkedList node does not belong to current LinkedList.");
    if (m_Watcher != nullptr)
        m_Watcher->ListChanging(*this);
    for (Walk* w = m_Walks; w != nullptr; w = w->outer)
        if (w->next == node)
            w->next = node->m_Next;
    if (node->m_Previous != nullptr)
        node->m_Previous->m_Next = node->m_Next;
    else
        m_First = node->m_Next;
    if (node->m_Next != nullptr)
        node->m_Next->m_Previous = node->m_Previous;
    else
        m_Last = node->m_Previous;
    node->m_List = nullptr;
    node->m_Previous = nullptr;
    node->m_Next = nullptr;
    --m_Count;
    if (m_Walks != nullptr)
        m_RemovedDuringWalk.push_back(node);
    else
        node->Release();
}

void LinkedListBase::Clear()
{
    if (m_Watcher != nullptr)
        m_Watcher->ListChanging(*this);
    for (Walk* w = m_Walks; w != nullptr; w = w->outer)
        w->next = nullptr;
    LinkedListNode* node = m_First;
    m_First = nullptr;
    m_Last = nullptr;
    m_Count = 0;
    while (node != nullptr)
    {
        LinkedListNode* next = node->m_Next;
        node->m_List = nullptr;
        node->m_Previous = nullptr;
        node->m_Next = nullptr;
        if (m_Walks != nullptr)
            m_RemovedDuringWalk.push_back(node);
        else
            node->Release();
        node = next;
    }
}

void LinkedListBase::EndWalkSlow(Walk& walk)
{
    // Walks end in the reverse order of their start (they nest on one thread).
    Walk** link = &m_Walks;
    while (*link != nullptr && *link != &walk)
        link = &(*link)->outer;
    if (*link == &walk)
        *link = walk.outer;
    walk.outer = nullptr;
    if (m_Walks == nullptr && !m_RemovedDuringWalk.empty())
    {
        // Taken out first: a node's last release may run code that walks this list again.
        decltype(m_RemovedDuringWalk) removed;
        removed.swap(m_RemovedDuringWalk);
        for (LinkedListNode* node : removed)
            node->Release();
    }
}

void LinkedListHandle::ReleaseEntry()
{
    if (!List || !Node)
        return;
    List->Remove(Node.Get());
    List = nullptr;
    Node = nullptr;
}

void RegisterLinkedListClasses()
{
    static bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<LinkedListNode>(*image, "VelmoraRuntime", "LinkedListNode");
        managed::ClassBuilder<LinkedListBase>(*image, "VelmoraRuntime", "LinkedList");
        managed::ClassBuilder<LinkedListHandle>(*image, "VelmoraRuntime", "LinkedListHandle")
            .Method("Release", &LinkedListHandle::ReleaseEntry);
        return true;
    }();
    (void)registered;
}
} // namespace VelmoraRuntime
