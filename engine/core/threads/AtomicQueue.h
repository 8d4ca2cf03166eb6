#pragma once
// Lock-free multi-producer multi-consumer FIFO of caller-owned nodes. The queue always holds
// a dummy head; Dequeue hands back the old head carrying the data of the node after it,
// which becomes the new dummy.
#include <atomic>
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/threads/AtomicNode.h"

// Node ownership: Dequeue hands back the old head, so the nodes rotate. Every node ever
// dequeued is the caller's, and the node enqueued last stays behind as the dummy, which the
// destructor frees under the queue's label. Callers therefore enqueue only nodes allocated
// from the memory manager under that label (alignment 16), never nodes embedded in their own
// records; a last node the manager does not know is logged and left to its owner.
class alignas(16) AtomicQueue
{
public:
    // `dummy` becomes the first head; the destructor frees whichever node is the dummy then.
    AtomicQueue(AtomicNode* dummy, MemLabelId label);
    ~AtomicQueue();
    AtomicQueue(const AtomicQueue&) = delete;
    AtomicQueue& operator=(const AtomicQueue&) = delete;

    void Enqueue(AtomicNode* node) { EnqueueAll(node, node); }
    void EnqueueAll(AtomicNode* first, AtomicNode* last)
    {
        last->SetNext(nullptr);
        AtomicNode* previous = m_Tail.exchange(last, std::memory_order_acq_rel);
        __atomic_store_n(&previous->_next, first, __ATOMIC_RELEASE);
    }

    AtomicNode* Dequeue()
    {
        atomic128::Word observed = atomic128::Load(&m_Head);
        for (;;)
        {
            atomic128::Pair head = atomic128::Unpack(observed);
            AtomicNode* next = __atomic_load_n(&head.node->_next, __ATOMIC_ACQUIRE);
            if (next == nullptr)
                return nullptr;
            void* d0 = next->GetData(0);
            void* d1 = next->GetData(1);
            void* d2 = next->GetData(2);
            if (atomic128::CompareAndSwap(&m_Head, observed, atomic128::Pack(next, head.tag + 1)))
            {
                head.node->SetData(0, d0);
                head.node->SetData(1, d1);
                head.node->SetData(2, d2);
                return head.node;
            }
        }
    }

    bool IsEmpty()
    {
        AtomicNode* head = atomic128::Unpack(atomic128::Load(&m_Head)).node;
        return __atomic_load_n(&head->_next, __ATOMIC_ACQUIRE) == nullptr;
    }

private:
    atomic128::Word m_Head;
    std::atomic<AtomicNode*> m_Tail;
    MemLabelId m_Label;
};

AtomicQueue* CreateAtomicQueue(MemLabelId label);
// The queue must be empty; its remaining dummy node is freed with it.
void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label);
