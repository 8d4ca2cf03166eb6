#include "engine/navigation/query/SearchNodePool.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

uint32_t HashSearchNodeRef(PolygonRef id)
{
    uint64_t k = id;
    k = (~k) + (k << 18);
    k = k ^ (k >> 31);
    k = k * 21;
    k = k ^ (k >> 11);
    k = k + (k << 6);
    k = k ^ (k >> 22);
    return uint32_t(k);
}

SearchNodePool::~SearchNodePool()
{
    QUARN_FREE(kMemAI, m_Nodes);
    QUARN_FREE(kMemAI, m_First);
    QUARN_FREE(kMemAI, m_Next);
}

bool SearchNodePool::Create(int maxNodes, int hashSize)
{
    if (maxNodes < 1 || maxNodes > 0xFFFF || hashSize < 1 || (hashSize & (hashSize - 1)) != 0)
        return false;
    m_Nodes = static_cast<SearchNode*>(QUARN_MALLOC_NULL(kMemAI, sizeof(SearchNode) * size_t(maxNodes), 8));
    m_First = static_cast<uint16_t*>(QUARN_MALLOC_NULL(kMemAI, sizeof(uint16_t) * size_t(hashSize), 2));
    m_Next = static_cast<uint16_t*>(QUARN_MALLOC_NULL(kMemAI, sizeof(uint16_t) * size_t(maxNodes), 2));
    if (m_Nodes == nullptr || m_First == nullptr || m_Next == nullptr)
        return false;
    m_MaxNodes = maxNodes;
    m_HashSize = hashSize;
    m_NodeCount = 0;
    std::memset(m_First, 0xFF, sizeof(uint16_t) * size_t(hashSize));
    std::memset(m_Next, 0xFF, sizeof(uint16_t) * size_t(maxNodes));
    return true;
}

void SearchNodePool::Clear()
{
    if (m_First != nullptr)
        std::memset(m_First, 0xFF, sizeof(uint16_t) * size_t(m_HashSize));
    m_NodeCount = 0;
}

SearchNode* SearchNodePool::FindSearchNode(PolygonRef id) const
{
    if (m_First == nullptr)
        return nullptr;
    for (uint16_t i = m_First[HashSearchNodeRef(id) & uint32_t(m_HashSize - 1)]; i != kSearchNodeNull; i = m_Next[i])
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
    return nullptr;
}

SearchNode* SearchNodePool::AcquireSearchNode(PolygonRef id)
{
    if (m_First == nullptr)
        return nullptr;
    const uint32_t bucket = HashSearchNodeRef(id) & uint32_t(m_HashSize - 1);
    for (uint16_t i = m_First[bucket]; i != kSearchNodeNull; i = m_Next[i])
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
    if (m_NodeCount >= m_MaxNodes)
        return nullptr;
    const uint16_t i = uint16_t(m_NodeCount++);
    SearchNode& node = m_Nodes[i];
    node.cost = 0.0f;
    node.total = 0.0f;
    node.heuristic = -1.0f; // not known yet
    node.parentAndState = 0;
    node.id = id;
    m_Next[i] = m_First[bucket];
    m_First[bucket] = i;
    return &node;
}

SearchNodeHeap::~SearchNodeHeap() { QUARN_FREE(kMemAI, m_Heap); }

bool SearchNodeHeap::Create(int capacity)
{
    if (capacity < 1)
        return false;
    m_Heap = static_cast<Entry*>(QUARN_MALLOC_NULL(kMemAI, sizeof(Entry) * size_t(capacity), 16));
    if (m_Heap == nullptr)
        return false;
    m_Capacity = capacity;
    m_Count = 0;
    return true;
}

void SearchNodeHeap::Push(SearchNode* node)
{
    // The heap holds every pool node at most once, so it never exceeds its capacity; the guard
    // keeps a misuse from writing past it.
    if (m_Count >= m_Capacity)
        return;
    ++m_Count;
    SiftUp(m_Count - 1, node);
}

SearchNode* SearchNodeHeap::Pop()
{
    SearchNode* top = m_Heap[0].node;
    --m_Count;
    if (m_Count > 0)
        SiftDown(0, m_Heap[m_Count].node);
    return top;
}

void SearchNodeHeap::Modify(SearchNode* node)
{
    for (int i = 0; i < m_Count; ++i)
        if (m_Heap[i].node == node)
        {
            SiftUp(i, node);
            return;
        }
}

void SearchNodeHeap::SiftUp(int i, SearchNode* node)
{
    const float total = node->total;
    while (i > 0)
    {
        const int parent = (i - 1) / 2;
        if (!(m_Heap[parent].total > total))
            break;
        m_Heap[i] = m_Heap[parent];
        i = parent;
    }
    m_Heap[i] = Entry{total, node};
}

void SearchNodeHeap::SiftDown(int i, SearchNode* node)
{
    int child = 2 * i + 1;
    while (child < m_Count)
    {
        if (child + 1 < m_Count && m_Heap[child].total > m_Heap[child + 1].total)
            ++child;
        m_Heap[i] = m_Heap[child];
        i = child;
        child = 2 * i + 1;
    }
    SiftUp(i, node);
}
