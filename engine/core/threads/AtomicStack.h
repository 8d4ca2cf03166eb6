#pragma once
// Lock-free multi-producer multi-consumer stack of caller-owned nodes. The top pointer and a
// tag change together in one 128-bit exchange, and every change increments the tag, so a
// thread holding a stale (top, tag) fails instead of linking a stale successor (ABA).
#include "engine/core/threads/AtomicNode.h"

class alignas(16) AtomicStack
{
public:
    AtomicStack() : m_Top(0) {}

    void Push(AtomicNode* node) { PushAll(node, node); }
    // Pushes a chain first..last that the caller linked beforehand, in one exchange.
    void PushAll(AtomicNode* first, AtomicNode* last)
    {
        atomic128::Word observed = atomic128::Load(&m_Top);
        atomic128::Backoff backoff;
        for (;;)
        {
            atomic128::Pair top = atomic128::Unpack(observed);
            last->SetNext(top.node);
            if (atomic128::CompareAndSwap(&m_Top, observed, atomic128::Pack(first, top.tag + 1)))
                return;
            backoff.Pause();
        }
    }

    AtomicNode* Pop()
    {
        atomic128::Word observed = atomic128::Load(&m_Top);
        AtomicNode* result;
        atomic128::Backoff backoff;
        while (!TryPop(observed, result))
            backoff.Pause();
        return result;
    }

    // Takes the whole chain at once; null when empty.
    AtomicNode* PopAll()
    {
        atomic128::Word observed = atomic128::Load(&m_Top);
        for (;;)
        {
            atomic128::Pair top = atomic128::Unpack(observed);
            if (top.node == nullptr)
                return nullptr;
            if (atomic128::CompareAndSwap(&m_Top, observed, atomic128::Pack(nullptr, top.tag + 1)))
                return top.node;
        }
    }

    // One pop attempt from an observed (top, tag) word: true when done (result is the popped
    // node, or null for an empty stack); false when the stack changed, with `observed`
    // refreshed for the next attempt.
    bool TryPop(atomic128::Word& observed, AtomicNode*& result)
    {
        atomic128::Pair top = atomic128::Unpack(observed);
        if (top.node == nullptr)
        {
            result = nullptr;
            return true;
        }
        AtomicNode* next = top.node->Next();
        if (!atomic128::CompareAndSwap(&m_Top, observed, atomic128::Pack(next, top.tag + 1)))
            return false;
        result = top.node;
        return true;
    }

    atomic128::Word Load() { return atomic128::Load(&m_Top); }
    bool IsEmpty() { return atomic128::Unpack(Load()).node == nullptr; }

private:
    atomic128::Word m_Top;
};

// Allocated with alignment 16 under label Thread; linked nodes are not touched on destroy.
AtomicStack* CreateAtomicStack();
void DestroyAtomicStack(AtomicStack* stack);
