#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/AtomicQueue.h"
#include "engine/core/threads/AtomicStack.h"

AtomicStack* CreateAtomicStack()
{
    return QUARN_NEW_ALIGNED(AtomicStack, kMemThread, 16)();
}

void DestroyAtomicStack(AtomicStack* stack)
{
    QUARN_DELETE(stack, kMemThread);
}

AtomicQueue::AtomicQueue(AtomicNode* dummy, MemLabelId label) : m_Head(atomic128::Pack(dummy, 0)), m_Label(label)
{
    dummy->SetNext(nullptr);
    m_Tail.store(dummy, std::memory_order_release);
}

AtomicQueue::~AtomicQueue()
{
    AtomicNode* dummy = m_Tail.load(std::memory_order_acquire);
    // The last node may be one the caller enqueued: free it only when it is a block of the
    // memory manager, as the ownership rule asks. (After the manager's shutdown nothing is
    // freed anyway.)
    MemoryManager& manager = GetMemoryManager();
    if (manager.IsActive() && manager.GetAllocatorContainingPtr(dummy) == nullptr)
    {
        WriteLogEntry("AtomicQueue: the last node is not a block of the memory manager; it is left to its owner.", 0,
                      __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    QUARN_FREE(m_Label, dummy);
}

AtomicQueue* CreateAtomicQueue(MemLabelId label)
{
    AtomicNode* dummy = static_cast<AtomicNode*>(QUARN_MALLOC_ALIGNED(label, sizeof(AtomicNode), 16));
    return QUARN_NEW_ALIGNED(AtomicQueue, label, 16)(dummy, label);
}

void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label)
{
    QUARN_DELETE(queue, label);
}
