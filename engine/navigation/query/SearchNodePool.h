#pragma once
// Search nodes of the graph searches: a fixed pool that maps a PolygonRef to its node through a
// hash of 16-bit chains (0xFFFF ends a chain), and the binary min-heap of open nodes. Sized once;
// nothing is allocated during a search.
#include <cstdint>
#include "engine/core/math/Vector3f.h"
#include "engine/navigation/mesh/NavMeshTypes.h"

enum : uint32_t
{
    kSearchNodeParentMask = 0x3FFFFFFFu, // parent's pool index + 1, 0 = none
    kSearchNodeOpen = 1u << 30,
    kSearchNodeClosed = 1u << 31,
};

struct SearchNode
{
    Vector3f pos;
    float cost;
    float total;
    uint32_t parentAndState;
    PolygonRef id;
    // The path search's estimate from the polygon to its end once worked out (negative before):
    // it depends on the polygon alone, so later visits reuse it.
    float heuristic;
};

const uint16_t kSearchNodeNull = 0xFFFF;

// Thomas Wang's 64-to-32-bit integer hash.
uint32_t HashSearchNodeRef(PolygonRef id);

class SearchNodePool
{
public:
    SearchNodePool() {}
    ~SearchNodePool();
    SearchNodePool(const SearchNodePool&) = delete;
    SearchNodePool& operator=(const SearchNodePool&) = delete;

    // Sizes the pool (1..65535 nodes, hashSize a power of two); false when memory is short.
    bool Create(int maxNodes, int hashSize);
    void Clear();
    SearchNode* FindSearchNode(PolygonRef id) const;
    // The node of id, a fresh one, or null when every node is handed out.
    SearchNode* AcquireSearchNode(PolygonRef id);
    int GetNodeIndex(const SearchNode* node) const { return int(node - m_Nodes); }
    SearchNode* GetNodeAtIndex(int index) const { return m_Nodes + index; }
    // The node a parent field names (index + 1), or null for 0.
    SearchNode* GetParent(const SearchNode& node) const
    {
        const uint32_t p = node.parentAndState & kSearchNodeParentMask;
        return p != 0 && int(p) <= m_NodeCount ? m_Nodes + (p - 1) : nullptr;
    }
    int GetMaxNodes() const { return m_MaxNodes; }
    int GetHashSize() const { return m_HashSize; }
    int GetNodeCount() const { return m_NodeCount; }

private:
    int m_MaxNodes = 0;
    int m_HashSize = 0;
    int m_NodeCount = 0;
    SearchNode* m_Nodes = nullptr;
    uint16_t* m_First = nullptr;
    uint16_t* m_Next = nullptr;
};

// Open list ordered by total, smallest first.
class SearchNodeHeap
{
public:
    SearchNodeHeap() {}
    ~SearchNodeHeap();
    SearchNodeHeap(const SearchNodeHeap&) = delete;
    SearchNodeHeap& operator=(const SearchNodeHeap&) = delete;

    bool Create(int capacity);
    void Clear() { m_Count = 0; }
    bool Empty() const { return m_Count == 0; }
    int GetCount() const { return m_Count; }
    SearchNode* Top() const { return m_Heap[0].node; }
    void Push(SearchNode* node);
    SearchNode* Pop();
    // After a node's total dropped: found by a linear scan, then sifted up (absent: nothing).
    void Modify(SearchNode* node);

    void SiftUp(int i, SearchNode* node);
    void SiftDown(int i, SearchNode* node);

private:
    // Each entry keeps its node's total beside it, so ordering never reads the nodes.
    struct Entry
    {
        float total;
        SearchNode* node;
    };
    Entry* m_Heap = nullptr;
    int m_Capacity = 0;
    int m_Count = 0;
};
