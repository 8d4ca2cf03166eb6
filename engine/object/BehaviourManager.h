#pragma once
// The per-frame update lists of behaviours: queues ordered by a signed queue index, each a
// pair of circular lists (active, pending). Behaviours enabled during an update wait in the
// pending list until the manager's next update; a behaviour removed during an update is
// unlinked and is not called. Main thread only; no locks.
#include <cstdint>

class Behaviour;

// One link of a behaviour in one manager. A behaviour class embeds one per manager it uses.
// Unlinked when both links are null.
class BehaviourListNode
{
public:
    explicit BehaviourListNode(Behaviour* owner = nullptr) : m_Prev(nullptr), m_Next(nullptr), m_Owner(owner) {}
    ~BehaviourListNode() { RemoveFromList(); }
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;

    Behaviour* GetOwner() const { return m_Owner; }
    void SetOwner(Behaviour* owner) { m_Owner = owner; }
    bool IsInList() const { return m_Next != nullptr; }
    void RemoveFromList();

private:
    friend class BehaviourList;
    BehaviourListNode* m_Prev;
    BehaviourListNode* m_Next;
    Behaviour* m_Owner;
};

// A circular doubly linked list with a sentinel head.
class BehaviourList
{
public:
    BehaviourList() : m_Head(nullptr) { m_Head.m_Prev = m_Head.m_Next = &m_Head; }
    ~BehaviourList();
    BehaviourList(const BehaviourList&) = delete;
    BehaviourList& operator=(const BehaviourList&) = delete;

    bool IsEmpty() const { return m_Head.m_Next == &m_Head; }
    BehaviourListNode* Front() const { return IsEmpty() ? nullptr : m_Head.m_Next; }
    // Unlinks the node from whatever list holds it and links it at the tail.
    void PushBack(BehaviourListNode& node);
    // Moves every node of `other` to the tail of this list, keeping their order.
    void AppendAll(BehaviourList& other);
    // Unlinks every node.
    void Clear();
    int Count() const;
    // Calls `call` on the owner of each node listed now, in order, leaving the nodes in place.
    // A node unlinked before its turn (by any call) is skipped; nodes linked in during the
    // walk are not called by it.
    void CallEach(void (Behaviour::*call)());

    // Where the last walk found the memory of each of its calls, in its order: the walk
    // fetches a call's memory several calls ahead from these, which the list's links (each
    // node's address read from the one before) let it do only one call ahead. Addresses to
    // fetch and nothing more: a stale one (the list changed since, the object is gone) is
    // never read through. The active flag and the instance are the behaviour's own address
    // where it has no game object or no script instance.
    struct PrefetchHint
    {
        const char* node = nullptr;
        const char* owner = nullptr;
        const void* active = nullptr;
        const void* instance = nullptr;
    };
    // The hint of the last walk's call `index`, all null past the walk's length (inspection).
    PrefetchHint HintAt(int32_t index) const;

private:
    void RecordHint(int32_t index, const BehaviourListNode* node, const Behaviour* owner);
    // Out of the walk's line: taken once per doubling of the list's longest walk.
    __attribute__((noinline)) void GrowHints(int32_t index);

    BehaviourListNode m_Head;
    PrefetchHint* m_Hints = nullptr;
    int32_t m_HintCapacity = 0;
    int32_t m_HintCount = 0;
    // The component set count when the last walk began (see CallEach).
    uint64_t m_HintEpoch = 0;
};

class BaseBehaviourManager
{
public:
    BaseBehaviourManager();
    virtual ~BaseBehaviourManager();
    virtual void Update() = 0;

    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;

    void AddBehaviour(BehaviourListNode& node, int32_t queueIndex);
    void RemoveBehaviour(BehaviourListNode& node);
    void IntegrateLists();

    // Listed behaviours of a queue (active, pending), for inspection; 0 for an unused queue.
    int CountActive(int32_t queueIndex) const;
    int CountPending(int32_t queueIndex) const;
    int QueueCount() const;

protected:
    typedef void (Behaviour::*BehaviourCall)();
    // The shared update: integrate, then for every queue in ascending order call each
    // active behaviour once (see the class comment for the list discipline).
    void CommonUpdate(BehaviourCall call);

private:
    struct Queues;
    Queues* m_Queues;
};

class BehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

class FixedBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

class LateBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

// The process-wide managers: created by the Behaviour class initialiser (or on first use),
// destroyed by its clean-up.
BehaviourManager& GetBehaviourManager();
FixedBehaviourManager& GetFixedBehaviourManager();
LateBehaviourManager& GetLateBehaviourManager();
bool BehaviourManagersExist();
void CreateBehaviourManagers();
void DestroyBehaviourManagers();
