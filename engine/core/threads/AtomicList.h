#pragma once
// A lock-free list whose 64-bit tag is a version chosen by its user: adding succeeds only
// under the expected tag (the job system closes a list this way once its group completes).
#include "engine/core/threads/AtomicNode.h"

class alignas(16) AtomicList
{
public:
    AtomicList() : m_Word(0) {}

    void Init() { Reset(nullptr, 0); }
    uint64_t GetTag() { return atomic128::Unpack(Load()).tag; }
    AtomicNode* Peek() { return atomic128::Unpack(Load()).node; }
    atomic128::Word Load() { return atomic128::Load(&m_Word); }

    // Links first..last in front of the head while the tag still equals `tag`.
    bool Add(AtomicNode* first, AtomicNode* last, uint64_t tag)
    {
        atomic128::Word observed = atomic128::Load(&m_Word);
        for (;;)
        {
            atomic128::Pair pair = atomic128::Unpack(observed);
            if (pair.tag != tag)
                return false;
            last->SetNext(pair.node);
            if (atomic128::CompareAndSwap(&m_Word, observed, atomic128::Pack(first, tag)))
                return true;
        }
    }

    // Empties the list under a new tag and returns the previous chain.
    AtomicNode* Touch(uint64_t tag)
    {
        return atomic128::Unpack(atomic128::Exchange(&m_Word, atomic128::Pack(nullptr, tag))).node;
    }

    void Reset(AtomicNode* node, uint64_t tag) { atomic128::Exchange(&m_Word, atomic128::Pack(node, tag)); }

    // Takes the chain when the list still holds exactly (head, tag); null when it changed.
    AtomicNode* Clear(AtomicNode* head, uint64_t tag)
    {
        atomic128::Word expected = atomic128::Pack(head, tag);
        if (atomic128::CompareAndSwap(&m_Word, expected, atomic128::Pack(nullptr, tag + 1)))
            return head;
        return nullptr;
    }

private:
    atomic128::Word m_Word;
};
