#pragma once
// Intrusive doubly linked lists of the physics manager: the 64 body depth lists, the
// interpolation list and the deferred collider-message list. A node knows its owner and is
// linked into at most one list; linking a linked node unlinks it first.
template <typename T>
struct PhysicsListNode
{
    PhysicsListNode* prev = nullptr;
    PhysicsListNode* next = nullptr;
    T* owner = nullptr;
    bool IsInList() const { return prev != nullptr; }
    void RemoveFromList()
    {
        if (prev == nullptr)
            return;
        prev->next = next;
        next->prev = prev;
        prev = next = nullptr;
    }
    void InsertAfter(PhysicsListNode& at)
    {
        RemoveFromList();
        prev = &at;
        next = at.next;
        at.next->prev = this;
        at.next = this;
    }
};

// A list with a sentinel head; walk with `for (node = begin(); node != end(); node = node->next)`.
template <typename T>
class PhysicsList
{
public:
    PhysicsList()
    {
        m_Root.prev = &m_Root;
        m_Root.next = &m_Root;
    }
    ~PhysicsList() { Clear(); }
    PhysicsList(const PhysicsList&) = delete;
    PhysicsList& operator=(const PhysicsList&) = delete;
    PhysicsListNode<T>* begin() { return m_Root.next; }
    PhysicsListNode<T>* end() { return &m_Root; }
    bool empty() const { return m_Root.next == &m_Root; }
    void push_back(PhysicsListNode<T>& node) { node.InsertAfter(*m_Root.prev); }
    void push_front(PhysicsListNode<T>& node) { node.InsertAfter(m_Root); }
    void Clear()
    {
        while (m_Root.next != &m_Root)
            m_Root.next->RemoveFromList();
    }
    int size() const
    {
        int n = 0;
        for (const PhysicsListNode<T>* i = m_Root.next; i != &m_Root; i = i->next)
            ++n;
        return n;
    }

private:
    PhysicsListNode<T> m_Root;
};
