#include "engine/object/BehaviourManager.h"

#include <map>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ComponentSetEpoch.h"
#include "engine/object/GameObject.h"
#include "engine/object/LabelAllocator.h"

namespace behaviour_manager_detail
{
// One running CallEach: the node it calls next (`end` when done) and the last node it calls.
// Walks nest when a call runs another list's walk, so they form a chain, innermost first;
// unlinking a node steps every walk that meets it.
struct ListWalk
{
    BehaviourListNode* next;
    BehaviourListNode* last;
    BehaviourListNode* end;
    ListWalk* outer;
};
ListWalk* gListWalks = nullptr;
} // namespace behaviour_manager_detail

void BehaviourListNode::RemoveFromList()
{
    if (m_Next == nullptr)
        return;
    for (behaviour_manager_detail::ListWalk* w = behaviour_manager_detail::gListWalks; w != nullptr; w = w->outer)
    {
        if (w->last == this)
        {
            if (w->next == this)
                w->next = w->end;
            else
                w->last = m_Prev;
        }
        else if (w->next == this)
            w->next = m_Next;
    }
    m_Prev->m_Next = m_Next;
    m_Next->m_Prev = m_Prev;
    m_Prev = nullptr;
    m_Next = nullptr;
}

void BehaviourList::PushBack(BehaviourListNode& node)
{
    node.RemoveFromList();
    BehaviourListNode* tail = m_Head.m_Prev;
    node.m_Prev = tail;
    node.m_Next = &m_Head;
    tail->m_Next = &node;
    m_Head.m_Prev = &node;
}

void BehaviourList::AppendAll(BehaviourList& other)
{
    if (&other == this || other.IsEmpty())
        return;
    BehaviourListNode* first = other.m_Head.m_Next;
    BehaviourListNode* last = other.m_Head.m_Prev;
    other.m_Head.m_Next = other.m_Head.m_Prev = &other.m_Head;

    BehaviourListNode* tail = m_Head.m_Prev;
    tail->m_Next = first;
    first->m_Prev = tail;
    last->m_Next = &m_Head;
    m_Head.m_Prev = last;
}

void BehaviourList::Clear()
{
    while (!IsEmpty())
        m_Head.m_Next->RemoveFromList();
}

namespace behaviour_manager_detail
{
// The calls ahead whose memory a walk fetches from the last walk's hints: a call costs some
// 6-10 ns on a quiet processor and a read from memory ten times that; at eight the reads of a
// walk past the caches still came late.
constexpr int32_t kHintDistance = 16;
} // namespace behaviour_manager_detail

BehaviourList::~BehaviourList()
{
    Clear();
    if (m_Hints != nullptr)
        QUARN_FREE(kMemBaseObject, m_Hints);
}

void BehaviourList::GrowHints(int32_t index)
{
    int32_t capacity = m_HintCapacity < 64 ? 64 : m_HintCapacity * 2;
    while (capacity <= index)
        capacity *= 2;
    m_Hints = static_cast<PrefetchHint*>(
        QUARN_REALLOC(kMemBaseObject, m_Hints, sizeof(PrefetchHint) * size_t(capacity)));
    m_HintCapacity = capacity;
}

inline __attribute__((always_inline)) void BehaviourList::RecordHint(int32_t index, const BehaviourListNode* node,
                                                                     const Behaviour* owner)
{
    if (__builtin_expect(index >= m_HintCapacity, 0))
        GrowHints(index);
    const GameObject* go = owner->GetGameObjectPtr();
    const void* instance = owner->GetScriptingHandle().GetCachedTarget();
    m_Hints[index] = PrefetchHint{reinterpret_cast<const char*>(node), reinterpret_cast<const char*>(owner),
                                  go != nullptr ? go->ActiveCacheAddress() : static_cast<const void*>(owner),
                                  instance != nullptr ? instance : static_cast<const void*>(owner)};
}

BehaviourList::PrefetchHint BehaviourList::HintAt(int32_t index) const
{
    return index >= 0 && index < m_HintCount ? m_Hints[index] : PrefetchHint{};
}

void BehaviourList::CallEach(void (Behaviour::*call)())
{
    using behaviour_manager_detail::kHintDistance;
    using behaviour_manager_detail::ListWalk;
    if (IsEmpty())
        return;
    // The nodes stay where they are: moving each one to a local list and back, as a walk that
    // survives unlinking otherwise must, wrote to every behaviour twice per update.
    struct Registered
    {
        ListWalk walk;
        explicit Registered(ListWalk w) : walk(w) { behaviour_manager_detail::gListWalks = &walk; }
        ~Registered() { behaviour_manager_detail::gListWalks = walk.outer; }
    } registered(ListWalk{m_Head.m_Next, m_Head.m_Prev, &m_Head, behaviour_manager_detail::gListWalks});
    ListWalk& walk = registered.walk;
    int32_t index = 0;
    // A hint is written again only where the walk meets another node than the last walk did,
    // or where a behaviour's game object or script instance may have changed since: all of
    // those bump the component set count. Rewriting every hint each frame cost more than the
    // comparison. A count bumped by a call during this walk makes the next walk write them all.
    const uint64_t epoch = GetComponentSetEpoch();
    const bool keepHints = epoch == m_HintEpoch;
    m_HintEpoch = epoch;
    while (walk.next != walk.end)
    {
        BehaviourListNode* node = walk.next;
        walk.next = node == walk.last ? walk.end : node->m_Next;
        Behaviour* owner = node->GetOwner();
        // The memory of the call `kHintDistance` ahead, from where the last walk found it: the
        // node's links, the behaviour's first two lines, its game object's active flag and its
        // script instance (the call writes to it). The hints are re-read each call: a call may
        // walk this list again and grow them.
        if (index + kHintDistance < m_HintCount)
        {
            const PrefetchHint& ahead = m_Hints[index + kHintDistance];
            __builtin_prefetch(ahead.node + sizeof(void*));
            __builtin_prefetch(ahead.owner);
            __builtin_prefetch(ahead.owner + 64);
            __builtin_prefetch(ahead.active);
            __builtin_prefetch(ahead.instance, 1);
        }
        else if (walk.next != walk.end)
        {
            // No hints (the list's first walk, or it grew): fetched in stages while this call
            // runs, each stage reading only what the stage before fetched a call earlier: the
            // node three ahead, the behaviour two ahead (its node lies in it), the game object
            // one ahead. Only nodes reached from the walk's cursor now are read (they are alive).
            const BehaviourListNode* following = walk.next;
            const BehaviourListNode* second = following->m_Next;
            if (second != walk.end && second != nullptr)
            {
                __builtin_prefetch(second->m_Next);
                __builtin_prefetch(second->GetOwner());
            }
            __builtin_prefetch(following->GetOwner()->GetGameObjectPtr());
        }
        if (!keepHints || index >= m_HintCount || m_Hints[index].node != reinterpret_cast<const char*>(node))
            RecordHint(index, node, owner);
        ++index;
        (owner->*call)();
    }
    m_HintCount = index < m_HintCapacity ? index : m_HintCapacity;
}

int BehaviourList::Count() const
{
    int count = 0;
    for (const BehaviourListNode* n = m_Head.m_Next; n != &m_Head; n = n->m_Next)
        ++count;
    return count;
}

// The heads live in their own blocks so that the map may rebalance without moving them.
struct QueueLists
{
    BehaviourList active;
    BehaviourList pending;
};

struct BaseBehaviourManager::Queues
{
    typedef std::map<int32_t, QueueLists*, std::less<int32_t>,
                     LabelAllocator<std::pair<const int32_t, QueueLists*>, kMemBaseObject>>
        Map;
    Map map;
};

BaseBehaviourManager::BaseBehaviourManager() : m_Queues(QUARN_NEW(Queues, kMemBaseObject)()) {}

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (auto& entry : m_Queues->map)
        QUARN_DELETE(entry.second, kMemBaseObject);
    QUARN_DELETE(m_Queues, kMemBaseObject);
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int32_t queueIndex)
{
    QueueLists*& lists = m_Queues->map[queueIndex];
    if (lists == nullptr)
        lists = QUARN_NEW(QueueLists, kMemBaseObject)();
    lists->pending.PushBack(node);
}

void BaseBehaviourManager::RemoveBehaviour(BehaviourListNode& node)
{
    node.RemoveFromList();
}

void BaseBehaviourManager::IntegrateLists()
{
    for (auto& entry : m_Queues->map)
        entry.second->active.AppendAll(entry.second->pending);
}

void BaseBehaviourManager::CommonUpdate(BehaviourCall call)
{
    IntegrateLists();
    // A queue created by a behaviour during this update is met by the walk only when its
    // index lies ahead; its members are still pending, so nothing of it runs now.
    for (auto& entry : m_Queues->map)
        entry.second->active.CallEach(call);
}

int BaseBehaviourManager::CountActive(int32_t queueIndex) const
{
    auto it = m_Queues->map.find(queueIndex);
    return it != m_Queues->map.end() ? it->second->active.Count() : 0;
}

int BaseBehaviourManager::CountPending(int32_t queueIndex) const
{
    auto it = m_Queues->map.find(queueIndex);
    return it != m_Queues->map.end() ? it->second->pending.Count() : 0;
}

int BaseBehaviourManager::QueueCount() const
{
    return int(m_Queues->map.size());
}

void BehaviourManager::Update()
{
    CommonUpdate(&Behaviour::Update);
}

void FixedBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::FixedUpdate);
}

void LateBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::LateUpdate);
}

namespace
{
BehaviourManager* gBehaviourManager = nullptr;
FixedBehaviourManager* gFixedBehaviourManager = nullptr;
LateBehaviourManager* gLateBehaviourManager = nullptr;
} // namespace

// A behaviour enabled before the class initialiser ran (tools, tests) still finds managers.
BehaviourManager& GetBehaviourManager()
{
    CreateBehaviourManagers();
    return *gBehaviourManager;
}

FixedBehaviourManager& GetFixedBehaviourManager()
{
    CreateBehaviourManagers();
    return *gFixedBehaviourManager;
}

LateBehaviourManager& GetLateBehaviourManager()
{
    CreateBehaviourManagers();
    return *gLateBehaviourManager;
}

bool BehaviourManagersExist()
{
    return gBehaviourManager != nullptr;
}

void CreateBehaviourManagers()
{
    if (gBehaviourManager != nullptr)
        return;
    gBehaviourManager = QUARN_NEW(BehaviourManager, kMemBaseObject)();
    gFixedBehaviourManager = QUARN_NEW(FixedBehaviourManager, kMemBaseObject)();
    gLateBehaviourManager = QUARN_NEW(LateBehaviourManager, kMemBaseObject)();
}

void DestroyBehaviourManagers()
{
    QUARN_DELETE(gBehaviourManager, kMemBaseObject);
    QUARN_DELETE(gFixedBehaviourManager, kMemBaseObject);
    QUARN_DELETE(gLateBehaviourManager, kMemBaseObject);
    gBehaviourManager = nullptr;
    gFixedBehaviourManager = nullptr;
    gLateBehaviourManager = nullptr;
}
