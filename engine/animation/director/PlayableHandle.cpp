#include "engine/animation/director/PlayableHandle.h"

#include <atomic>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/AtomicStack.h"

namespace
{
AtomicStack* s_HandlePools[kHandleNodeKindCount] = {};
std::atomic<int32_t> s_HandleNodesAllocated[kHandleNodeKindCount];

const int kPrefilledPlayableNodes = 128;

HandleNode* NewHandleNode(int32_t version)
{
    void* memory = QUARN_MALLOC_ALIGNED(kMemDirector, sizeof(HandleNode), 16);
    HandleNode* node = new (memory) HandleNode();
    node->link._next = nullptr;
    node->version = version;
    node->object = nullptr;
    return node;
}

HandleNode* NodeOfLink(AtomicNode* link)
{
    // The link area is the node's first member.
    return reinterpret_cast<HandleNode*>(link);
}
} // namespace

void CreateHandleNodePools()
{
    if (s_HandlePools[0] != nullptr)
        return;
    for (int kind = 0; kind < kHandleNodeKindCount; ++kind)
    {
        s_HandlePools[kind] = CreateAtomicStack();
        s_HandleNodesAllocated[kind].store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < kPrefilledPlayableNodes; ++i)
    {
        s_HandlePools[kPlayableHandleNodes]->Push(&NewHandleNode(kPrefilledHandleVersion)->link);
        s_HandleNodesAllocated[kPlayableHandleNodes].fetch_add(1, std::memory_order_relaxed);
    }
}

void DestroyHandleNodePools()
{
    for (int kind = 0; kind < kHandleNodeKindCount; ++kind)
    {
        if (s_HandlePools[kind] == nullptr)
            continue;
        AtomicNode* link = s_HandlePools[kind]->PopAll();
        while (link != nullptr)
        {
            AtomicNode* next = link->Next();
            HandleNode* node = NodeOfLink(link);
            node->~HandleNode();
            QUARN_FREE(kMemDirector, node);
            link = next;
        }
        DestroyAtomicStack(s_HandlePools[kind]);
        s_HandlePools[kind] = nullptr;
    }
}

bool HandleNodePoolsExist()
{
    return s_HandlePools[0] != nullptr;
}

HandleNode* AcquireHandleNode(HandleNodeKind kind)
{
    if (s_HandlePools[kind] != nullptr)
        if (AtomicNode* link = s_HandlePools[kind]->Pop())
            return NodeOfLink(link);
    s_HandleNodesAllocated[kind].fetch_add(1, std::memory_order_relaxed);
    return NewHandleNode(kNullHandleVersion);
}

void ReleaseHandleNode(HandleNodeKind kind, HandleNode* node)
{
    if (node == nullptr)
        return;
    node->SetObject(nullptr);
    node->SetVersion(node->GetVersion() + 1);
    if (s_HandlePools[kind] != nullptr)
    {
        s_HandlePools[kind]->Push(&node->link);
        return;
    }
    // No pools (the manager is gone): the node cannot be recycled.
    node->~HandleNode();
    QUARN_FREE(kMemDirector, node);
}

int32_t GetHandleNodesAllocated(HandleNodeKind kind)
{
    return s_HandleNodesAllocated[kind].load(std::memory_order_relaxed);
}
