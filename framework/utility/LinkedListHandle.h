#pragma once
// The framework's doubly linked listener lists and the handle their registrations hand out.
// A list holds one reference on each of its nodes; removal by node costs constant time.
// A walk (BeginWalk/EndWalk) keeps a cursor on the entry it goes on with, and removing that
// entry moves the cursor past it, so a callback may remove any entry while the list is being
// walked: no removed entry is reached and every entry still registered is. Entries removed
// during a walk keep their reference until the outermost walk ends, so the entry being called
// stays alive without the walk holding each one. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/core/memory/STLAllocator.h"
#include "platform/managed/Object.h"

namespace VelmoraRuntime
{
class LinkedListBase;

class LinkedListNode : public managed::Object
{
    MANAGED_OBJECT(LinkedListNode)
public:
    // The list the node is in, or null once removed.
    LinkedListBase* GetList() const { return m_List; }
    LinkedListNode* GetNext() const { return m_Next; }
    LinkedListNode* GetPrevious() const { return m_Previous; }

private:
    friend class LinkedListBase;
    LinkedListBase* m_List = nullptr;
    LinkedListNode* m_Previous = nullptr;
    LinkedListNode* m_Next = nullptr;
};

// Told of each addition, removal and clearing of the lists that name it, just before the list
// changes (after the change has been found valid): an owner that walks a copy of its lists'
// entries can still join the walk of a list in time.
class LinkedListWatcher
{
public:
    virtual void ListChanging(LinkedListBase& list) = 0;

protected:
    ~LinkedListWatcher() = default;
};

class LinkedListBase : public managed::Object
{
    MANAGED_OBJECT(LinkedListBase)
public:
    LinkedListBase() = default;
    ~LinkedListBase() override;

    // A null node raises ArgumentNullException, one already in a list InvalidOperationException.
    void AddLast(LinkedListNode* node);
    // A null node raises ArgumentNullException; a node not in this list (removed before, or in
    // another list) raises InvalidOperationException.
    void Remove(LinkedListNode* node);
    void Clear();
    LinkedListNode* GetFirst() const { return m_First; }
    LinkedListNode* GetLast() const { return m_Last; }
    int32_t GetCount() const { return m_Count; }
    // The owner told of every change (null: none). An owner that dies before its lists sets it
    // back to null.
    void SetWatcher(LinkedListWatcher* watcher) { m_Watcher = watcher; }

    // The cursor of one walk; walks may nest.
    struct Walk
    {
        LinkedListNode* next = nullptr;
        Walk* outer = nullptr;
    };
    // Starts at the first entry; Next answers the entry to call and moves on (null at the end).
    // Inline: they are on every listener's path.
    void BeginWalk(Walk& walk)
    {
        walk.next = m_First;
        walk.outer = m_Walks;
        m_Walks = &walk;
    }
    // Registers a walk whose cursor is already set: for a walk that went on outside the list
    // while nothing changed it (the cursor is the entry it goes on with).
    void JoinWalk(Walk& walk)
    {
        walk.outer = m_Walks;
        m_Walks = &walk;
    }
    LinkedListNode* Next(Walk& walk)
    {
        LinkedListNode* node = walk.next;
        if (node != nullptr)
            walk.next = node->m_Next;
        return node;
    }
    void EndWalk(Walk& walk)
    {
        // The innermost walk ending with nothing to release is the common case.
        if (m_Walks == &walk && (walk.outer != nullptr || m_RemovedDuringWalk.empty()))
        {
            m_Walks = walk.outer;
            walk.outer = nullptr;
            return;
        }
        EndWalkSlow(walk);
    }

private:
    void EndWalkSlow(Walk& walk);
    LinkedListNode* m_First = nullptr;
    LinkedListNode* m_Last = nullptr;
    int32_t m_Count = 0;
    LinkedListWatcher* m_Watcher = nullptr;
    Walk* m_Walks = nullptr;
    std::vector<LinkedListNode*, stl_allocator<LinkedListNode*, kMemScriptManager>> m_RemovedDuringWalk;
};

// The registration handle of a listener list entry: releasing it removes the entry once.
class LinkedListHandle : public managed::Object
{
    MANAGED_OBJECT(LinkedListHandle)
public:
    LinkedListHandle(LinkedListBase* list, LinkedListNode* node) : List(list), Node(node) {}
    // The handle's Release (registered under that name; in C++ Object::Release is the reference
    // count's). With both fields set: removes the node from the list (the list's error when
    // the node was taken out by other code) and clears both; otherwise nothing.
    void ReleaseEntry();

    managed::Ref<LinkedListBase> List;
    managed::Ref<LinkedListNode> Node;
};

// Class records in "VelmoraRuntime.dll" (once).
void RegisterLinkedListClasses();
} // namespace VelmoraRuntime
