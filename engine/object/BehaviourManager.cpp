#include "engine/object/BehaviourManager.h"

#include <map>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Behaviour.h"
#include "engine/object/LabelAllocator.h"

void BehaviourListNode::RemoveFromList()
{
    if (m_Next == nullptr)
        return;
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
    {
        QueueLists* lists = entry.second;
        BehaviourList local;
        local.AppendAll(lists->active);
        while (BehaviourListNode* node = local.Front())
        {
            lists->active.PushBack(*node);
            (node->GetOwner()->*call)();
        }
    }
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
