#include "engine/player/services/DelayedCallManager.h"

#include <cmath>
#include <iterator>
#include <map>
#include <new>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/LabelAllocator.h"
#include "engine/player/input/TimeManager.h"

namespace delayed_call_detail
{
DelayedCallMemoryRefusal g_RefuseDelayedCallMemory = nullptr;

struct NodeBlock;

struct CallNode
{
    DelayedCall call;
    CallNode* prev;
    CallNode* next; // also the link of a free node
    // Neighbours among the calls of the same object, in the same order.
    CallNode* objectPrev;
    CallNode* objectNext;
    NodeBlock* block;
    // The last of the calls due at exactly this call's time.
    bool runTail;
    // Its callback is running: out of the due-time order, still in its object's chain (where
    // cancels and finds pass over it) until the update takes it back or frees it.
    bool running;
    // The caller gave hints (the block's hints beside this node): only then does an update
    // request calls ahead.
    bool hinted;
    // The list's clear count when it began running: a clear since has emptied the chains.
    uint32_t chainStamp;
};

struct NodeBlock
{
    static const size_t kNodes = 256;
    // Neighbours among the blocks that have a free node.
    NodeBlock* prevOpen;
    NodeBlock* nextOpen;
    CallNode* free;
    size_t used;
    bool open;
    // Where each node's call's object and the parts its run touches lay when it was scheduled,
    // if the caller said (a destroy's): only ever prefetched, never read, so they may be stale;
    // the instance-id look-up decides. Beside the nodes, not in them, and made only for a
    // block that holds a hinted call: a walk over other calls (a coroutine's steps) reads no
    // more lines than before.
    DelayedCallHints* hints;
    CallNode nodes[kNodes];
};

inline const DelayedCallHints& HintsOf(const CallNode* node)
{
    return node->block->hints[node - node->block->nodes];
}

// Call nodes, kept for reuse in blocks. A coroutine step or a repeating call frees its node
// and asks for one again within the same update: through the memory manager that pair cost
// more than the step itself. A fresh block hands its nodes out in address order, and the
// node freed last is the one handed out next, so calls scheduled one after another (and
// walked in that order by the next update) lie next to each other in memory: an update's walk
// no longer waits on a cache miss per call. A block that empties goes back to the memory
// manager once at least kKeep free nodes are held elsewhere.
class NodePool
{
public:
    static const size_t kKeep = 1024;

    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool() { Trim(); }

    CallNode* Take()
    {
        NodeBlock* block = m_Last != nullptr && m_Last->free != nullptr ? m_Last : m_Open;
        if (block == nullptr)
        {
            block = NewBlock();
            if (block == nullptr)
                return nullptr;
        }
        CallNode* node = block->free;
        block->free = node->next;
        ++block->used;
        --m_FreeCount;
        if (block->free == nullptr)
            Close(block);
        m_Last = block;
        return node;
    }

    void Give(CallNode* node)
    {
        NodeBlock* block = node->block;
        node->next = block->free;
        block->free = node;
        --block->used;
        ++m_FreeCount;
        if (!block->open)
            Open(block);
        if (block->used == 0 && m_FreeCount - NodeBlock::kNodes >= kKeep)
        {
            FreeBlock(block);
            return;
        }
        m_Last = block;
    }

    // Returns every block without a call in use to the memory manager.
    void Trim()
    {
        for (NodeBlock* block = m_Open; block != nullptr;)
        {
            NodeBlock* next = block->nextOpen;
            if (block->used == 0)
                FreeBlock(block);
            block = next;
        }
    }

private:
    // Null, with nothing changed, when the memory manager has no block to give.
    NodeBlock* NewBlock()
    {
        if (g_RefuseDelayedCallMemory != nullptr && g_RefuseDelayedCallMemory(kDelayedCallNodeBlock))
            return nullptr;
        NodeBlock* block = static_cast<NodeBlock*>(
            AllocateMemory(sizeof(NodeBlock), alignof(NodeBlock) > 16 ? alignof(NodeBlock) : 16, kMemManager, 0,
                           __FILE__, __LINE__));
        if (block == nullptr)
            return nullptr;
        block->free = nullptr;
        block->used = 0;
        block->open = false;
        block->hints = nullptr;
        for (size_t i = NodeBlock::kNodes; i-- > 0;)
        {
            CallNode* node = &block->nodes[i];
            node->block = block;
            node->next = block->free;
            block->free = node;
        }
        m_FreeCount += NodeBlock::kNodes;
        Open(block);
        return block;
    }
    void FreeBlock(NodeBlock* block)
    {
        Close(block);
        m_FreeCount -= NodeBlock::kNodes;
        if (m_Last == block)
            m_Last = nullptr;
        if (block->hints != nullptr)
            FreeMemory(block->hints, kMemManager);
        FreeMemory(block, kMemManager);
    }
    void Open(NodeBlock* block)
    {
        block->open = true;
        block->prevOpen = nullptr;
        block->nextOpen = m_Open;
        if (m_Open != nullptr)
            m_Open->prevOpen = block;
        m_Open = block;
    }
    void Close(NodeBlock* block)
    {
        if (!block->open)
            return;
        block->open = false;
        if (block->prevOpen != nullptr)
            block->prevOpen->nextOpen = block->nextOpen;
        else
            m_Open = block->nextOpen;
        if (block->nextOpen != nullptr)
            block->nextOpen->prevOpen = block->prevOpen;
    }

    NodeBlock* m_Open = nullptr;
    // The block of the node handed out or freed last.
    NodeBlock* m_Last = nullptr;
    size_t m_FreeCount = 0;
};

// Each object's calls, first and last of a chain through the nodes kept in the list's order:
// cancelling or finding an object's calls walks its own (a behaviour's coroutines, its start)
// rather than every call waiting. Open addressing with linear probing, removal by shifting the
// run back, so a coroutine's step (its object's last call erased, then one scheduled again)
// allocates nothing.
class ObjectIndex
{
public:
    struct Entry
    {
        int32_t id;
        CallNode* first; // null: the slot is free
        CallNode* last;
    };

    ObjectIndex() = default;
    ObjectIndex(const ObjectIndex&) = delete;
    ObjectIndex& operator=(const ObjectIndex&) = delete;
    ~ObjectIndex() { Release(); }

    Entry* Find(int32_t id) const
    {
        if (m_Count == 0)
            return nullptr;
        for (size_t i = Home(id);; i = (i + 1) & m_Mask)
        {
            Entry& e = m_Slots[i];
            if (e.first == nullptr)
                return nullptr;
            if (e.id == id)
                return &e;
        }
    }

    // Room for the object's calls: false, with the table as it was, when it holds no entry of
    // the object, has no room for one and the memory manager gives none. A growth that fails
    // leaves the old table, which takes one more while a slot stays free (its probes end at
    // one); an object it holds needs no room.
    bool Reserve(int32_t id)
    {
        if ((m_Count + 1) * 2 <= m_Mask + 1)
            return true;
        return Grow() || m_Count + 1 < m_Mask + 1 || Find(id) != nullptr;
    }

    // The object's entry; a new one has no calls (first null) and must be given one at once.
    // A new object needs room (Reserve) unless the table holds others.
    Entry& FindOrAdd(int32_t id)
    {
        if ((m_Count + 1) * 2 > m_Mask + 1)
            Grow();
        size_t i = Home(id);
        for (; m_Slots[i].first != nullptr; i = (i + 1) & m_Mask)
            if (m_Slots[i].id == id)
                return m_Slots[i];
        ++m_Count;
        m_Slots[i].id = id;
        m_Slots[i].last = nullptr;
        return m_Slots[i];
    }

    void Remove(Entry* entry)
    {
        size_t hole = size_t(entry - m_Slots);
        for (size_t j = (hole + 1) & m_Mask; m_Slots[j].first != nullptr; j = (j + 1) & m_Mask)
        {
            // An entry moves into the hole unless its home lies cyclically within (hole, j].
            const size_t home = Home(m_Slots[j].id);
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (stays)
                continue;
            m_Slots[hole] = m_Slots[j];
            hole = j;
        }
        m_Slots[hole].first = nullptr;
        --m_Count;
    }

    void Clear()
    {
        for (size_t i = 0; m_Count != 0 && i <= m_Mask; ++i)
            if (m_Slots[i].first != nullptr)
            {
                m_Slots[i].first = nullptr;
                --m_Count;
            }
    }

    // Asks the processor for the slot where the search for an id starts; reads nothing.
    void Prefetch(int32_t id) const
    {
        if (m_Slots != nullptr)
            __builtin_prefetch(&m_Slots[Home(id)]);
    }

    // Gives the table back to the memory manager when it holds nothing.
    void Trim()
    {
        if (m_Count == 0)
            Release();
    }

private:
    size_t Home(int32_t id) const
    {
        return size_t((uint64_t(uint32_t(id)) * 0x9E3779B97F4A7C15ull) >> m_Shift) & m_Mask;
    }

    // False, with nothing changed, when the memory manager has no larger table to give.
    bool Grow()
    {
        Entry* old = m_Slots;
        const size_t oldSize = old != nullptr ? m_Mask + 1 : 0;
        const size_t size = oldSize != 0 ? oldSize * 2 : 64;
        Entry* grown = g_RefuseDelayedCallMemory != nullptr && g_RefuseDelayedCallMemory(kDelayedCallObjectTable)
                           ? nullptr
                           : static_cast<Entry*>(AllocateMemory(sizeof(Entry) * size,
                                                                alignof(Entry) > 16 ? alignof(Entry) : 16, kMemManager,
                                                                0, __FILE__, __LINE__));
        if (grown == nullptr)
            return false;
        m_Slots = grown;
        m_Mask = size - 1;
        m_Shift = 64;
        for (size_t s = size; s > 1; s >>= 1)
            --m_Shift;
        for (size_t i = 0; i < size; ++i)
            m_Slots[i].first = nullptr;
        m_Count = 0;
        for (size_t i = 0; i < oldSize; ++i)
            if (old[i].first != nullptr)
                FindOrAdd(old[i].id) = old[i];
        if (old != nullptr)
            FreeMemory(old, kMemManager);
        return true;
    }

    void Release()
    {
        if (m_Slots != nullptr)
            FreeMemory(m_Slots, kMemManager);
        m_Slots = nullptr;
        m_Mask = 0;
        m_Count = 0;
    }

    Entry* m_Slots = nullptr;
    size_t m_Mask = 0;
    unsigned m_Shift = 64;
    size_t m_Count = 0;
};

// The calls in due-time order, a call due at the same time as others after them: one linked
// list, and an index from each distinct due time to the last call due then. A call goes in
// after the last call of the latest time not after its own, found through the index; most
// calls are due no earlier than every waiting one (a coroutine step for the next frame): they
// go in at the tail through the index's last entry, kept at hand, and the per-step insert and
// erase stay off the tree.
class CallList
{
public:
    CallList() = default;
    CallList(const CallList&) = delete;
    CallList& operator=(const CallList&) = delete;
    ~CallList() { FreeChain(TakeAll()); }

    CallNode* First() const { return m_Head; }
    size_t Size() const { return m_Size; }

    // A node to fill in and hand to Link.
    CallNode* NewNode()
    {
        CallNode* node = m_Pool.Take();
        if (node == nullptr)
            return nullptr;
        node->running = false;
        node->hinted = false;
        return node;
    }

    // Requests the lines a due call's run will touch first: its object and parts where the
    // caller pointed at them, and its slot in the object index (the chain's unlink when it
    // finishes).
    void PrefetchFor(const CallNode* node) const
    {
        if (!node->hinted)
            return;
        for (const void* hint : HintsOf(node).lines)
            if (const char* line = static_cast<const char*>(hint))
            {
                __builtin_prefetch(line);
                __builtin_prefetch(line + 64);
            }
        m_Objects.Prefetch(node->call.objectInstanceID);
    }

    // Room in the object index for a call of an object that may have none yet.
    bool ReserveObject(int32_t objectInstanceID) { return m_Objects.Reserve(objectInstanceID); }
    // RelinkRunning adds to the object index only after a clear since the call began (which
    // emptied it): then it needs room unless calls of the object came in since.
    bool CanRelinkRunning(const CallNode* node)
    {
        return node->chainStamp == m_Clears || m_Objects.Reserve(node->call.objectInstanceID);
    }

    CallNode* Insert(const DelayedCall& call)
    {
        CallNode* node = NewNode();
        if (node == nullptr)
            return nullptr;
        node->call = call;
        Link(node);
        return node;
    }

    void Link(CallNode* node)
    {
        LinkToList(node);
        LinkToObject(node);
    }

    // Takes the call the update runs now out of the due-time order, keeping its node and its
    // place in its object's chain: a step that schedules the same call again (a coroutine's)
    // puts it back with RelinkRunning in place of an erase and an insert.
    void DetachRunning(CallNode* node)
    {
        // Not the last of its run (every step of a frame but the last one's): no index work.
        if (!node->runTail)
            UnlinkLinks(node);
        else
            UnlinkFromList(node);
        node->running = true;
        node->chainStamp = m_Clears;
    }

    // The running call, its fields set anew, back in the due-time order; in its object's chain
    // it is moved only when its old place there is no longer in order.
    void RelinkRunning(CallNode* node)
    {
        node->running = false;
        LinkToList(node);
        if (node->chainStamp != m_Clears)
        {
            LinkToObject(node);
            return;
        }
        CallNode* const before = node->objectPrev;
        if (node->objectNext == nullptr && (before == nullptr || !(before->call.time > node->call.time)))
            return;
        // Last in its chain yet out of order there: the call before it is one that runs now
        // (a callback that ran an update), still at its old time; the general move below.
        if (node->next == nullptr && node->objectNext != nullptr)
        {
            // Due after every call: to the end of its object's chain, with one look-up.
            ObjectIndex::Entry* entry = m_Objects.Find(node->call.objectInstanceID);
            if (before != nullptr)
                before->objectNext = node->objectNext;
            else
                entry->first = node->objectNext;
            node->objectNext->objectPrev = before;
            node->objectPrev = entry->last;
            node->objectNext = nullptr;
            entry->last->objectNext = node;
            entry->last = node;
            return;
        }
        UnlinkFromObject(node);
        LinkToObject(node);
    }

    // Frees the running call's node when its callback has not scheduled it again.
    void FinishRunning(CallNode* node)
    {
        node->running = false;
        if (node->chainStamp == m_Clears)
            UnlinkFromObject(node);
        Release(node);
    }

private:
    // Joining the tail's run (a coroutine step for the next frame after the frame's first) is
    // kept inline in the callers; a new run or a place before the tail goes through the index.
    void LinkToList(CallNode* node)
    {
        if (m_Tail != nullptr && node->call.time == m_Tail->call.time)
        {
            node->runTail = true;
            node->prev = m_Tail;
            node->next = nullptr;
            m_Tail->next = node;
            m_Tail->runTail = false;
            m_LastRun->second = node;
            m_Tail = node;
            ++m_Size;
            return;
        }
        LinkToListByRuns(node);
    }

    __attribute__((noinline)) void LinkToListByRuns(CallNode* node)
    {
        node->runTail = true;
        const double time = node->call.time;
        if (m_Tail != nullptr && !(time < m_Tail->call.time))
        {
            // At the end, the commonest case (a call for the next frame): the last run grows
            // or a new one follows it, without a search.
            node->prev = m_Tail;
            node->next = nullptr;
            m_Tail->next = node;
            if (time == m_Tail->call.time)
            {
                m_Tail->runTail = false;
                m_LastRun->second = node;
            }
            else
                m_LastRun = m_Runs.emplace_hint(m_Runs.end(), time, node);
            m_Tail = node;
            ++m_Size;
            return;
        }
        Runs::iterator run = m_Runs.upper_bound(time);
        run = run == m_Runs.begin() ? m_Runs.end() : std::prev(run);
        CallNode* after = run != m_Runs.end() ? run->second : nullptr;
        node->prev = after;
        node->next = after != nullptr ? after->next : m_Head;
        if (node->prev != nullptr)
            node->prev->next = node;
        else
            m_Head = node;
        if (node->next != nullptr)
            node->next->prev = node;
        else
            m_Tail = node;
        if (run != m_Runs.end() && run->first == time)
        {
            after->runTail = false;
            run->second = node;
        }
        else
        {
            const Runs::iterator added =
                m_Runs.emplace_hint(run != m_Runs.end() ? std::next(run) : m_Runs.begin(), time, node);
            if (std::next(added) == m_Runs.end())
                m_LastRun = added;
        }
        ++m_Size;
    }

public:

    // The first of the object's calls, null when it has none.
    CallNode* FirstOfObject(int32_t objectInstanceID) const
    {
        const ObjectIndex::Entry* entry = m_Objects.Find(objectInstanceID);
        return entry != nullptr ? entry->first : nullptr;
    }

    void Erase(CallNode* node)
    {
        UnlinkFromObject(node);
        UnlinkFromList(node);
        Release(node);
    }

    // Detaches every call, in order, leaving the list empty.
    CallNode* TakeAll()
    {
        CallNode* chain = m_Head;
        m_Head = m_Tail = nullptr;
        m_Size = 0;
        m_Runs.clear();
        m_LastRun = m_Runs.end();
        m_Objects.Clear();
        ++m_Clears;
        return chain;
    }
    void FreeChain(CallNode* chain)
    {
        while (chain != nullptr)
        {
            CallNode* node = chain;
            chain = chain->next;
            Release(node);
        }
    }
    void TrimPool()
    {
        m_Pool.Trim();
        m_Objects.Trim();
    }

private:
    void UnlinkFromList(CallNode* node)
    {
        if (node->runTail)
        {
            const double time = node->call.time;
            const Runs::iterator run = node == m_Tail ? m_LastRun : m_Runs.find(time);
            if (node->prev != nullptr && node->prev->call.time == time)
            {
                node->prev->runTail = true;
                run->second = node->prev;
            }
            else
            {
                const bool last = run == m_LastRun;
                const Runs::iterator following = m_Runs.erase(run);
                if (last)
                    m_LastRun = following == m_Runs.begin() ? m_Runs.end() : std::prev(following);
            }
        }
        UnlinkLinks(node);
    }

    // The list's own links, the run index left as it is.
    void UnlinkLinks(CallNode* node)
    {
        if (node->prev != nullptr)
            node->prev->next = node->next;
        else
            m_Head = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        else
            m_Tail = node->prev;
        --m_Size;
    }

    void Release(CallNode* node) { m_Pool.Give(node); }

    // Puts a node just linked into the list into its object's chain at the same place: after
    // the object's last call not due later (a call goes after those due at its own time).
    void LinkToObject(CallNode* node)
    {
        ObjectIndex::Entry& entry = m_Objects.FindOrAdd(node->call.objectInstanceID);
        CallNode* after = entry.last;
        if (node->next != nullptr)
            while (after != nullptr && after->call.time > node->call.time)
                after = after->objectPrev;
        node->objectPrev = after;
        node->objectNext = after != nullptr ? after->objectNext : entry.first;
        if (after != nullptr)
            after->objectNext = node;
        else
            entry.first = node;
        if (node->objectNext != nullptr)
            node->objectNext->objectPrev = node;
        else
            entry.last = node;
    }

    void UnlinkFromObject(CallNode* node)
    {
        if (node->objectPrev != nullptr && node->objectNext != nullptr)
        {
            node->objectPrev->objectNext = node->objectNext;
            node->objectNext->objectPrev = node->objectPrev;
            return;
        }
        ObjectIndex::Entry* entry = m_Objects.Find(node->call.objectInstanceID);
        if (node->objectPrev != nullptr)
            node->objectPrev->objectNext = nullptr;
        else
            entry->first = node->objectNext;
        if (node->objectNext != nullptr)
            node->objectNext->objectPrev = nullptr;
        else
            entry->last = node->objectPrev;
        if (entry->first == nullptr)
            m_Objects.Remove(entry);
    }

    typedef std::map<double, CallNode*, std::less<double>, LabelAllocator<std::pair<const double, CallNode*>, kMemManager>>
        Runs;
    // Declared first: destroyed after the list has handed its nodes back.
    NodePool m_Pool;
    Runs m_Runs;
    ObjectIndex m_Objects;
    // The index's last entry (the run of the list's tail); meaningful while the list has calls.
    Runs::iterator m_LastRun = m_Runs.end();
    CallNode* m_Head = nullptr;
    CallNode* m_Tail = nullptr;
    size_t m_Size = 0;
    uint32_t m_Clears = 0;
};
} // namespace delayed_call_detail
using delayed_call_detail::CallNode;

namespace
{

// The script side refuses the same rates with this message.
const float kMinimumRepeatRate = 0.00001f;
// How many calls on an update requests a due call's lines: each run (a destroy) is long
// enough for the requests to land.
const int kRequestAhead = 4;

Object* ProduceDelayedCallManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) DelayedCallManager(label);
}

void RegisterDelayedCallManagerClass(void*)
{
    DelayedCallManager::RegisterClassImplementation();
}
} // namespace

static RegisterRuntimeInitializeAndCleanup s_DelayedCallManagerClassRegistration(RegisterDelayedCallManagerClass,
                                                                                 nullptr);

struct DelayedCallManager::Calls
{
    // Where a running update looks next. A callback may run an update of its own (a scene
    // loaded from a call runs the after-loading calls): each update keeps its cursor, linked to
    // the one it runs inside, and every cursor steps past a call that leaves the list.
    struct Cursor
    {
        CallNode* next;
        Cursor* outer;
    };

    delayed_call_detail::CallList list;
    // The innermost running update's cursor; null when idle.
    Cursor* cursor = nullptr;
    // The single call whose callback the update is running, until the callback schedules it
    // again (CallRunningAgain); null otherwise.
    CallNode* running = nullptr;

    CallNode* Insert(const DelayedCall& call) { return list.Insert(call); }
    void StepCursorsPast(CallNode* node)
    {
        for (Cursor* c = cursor; c != nullptr; c = c->outer)
            if (c->next == node)
                c->next = node->next;
    }
    // Erases a call, first stepping the updates' cursors past it.
    void Erase(CallNode* node)
    {
        StepCursorsPast(node);
        list.Erase(node);
    }
};

DelayedCallManager::DelayedCallManager(MemLabelId label)
    : GlobalGameManager(label), m_Calls(QUARN_NEW(Calls, kMemManager)()), m_UpdateCounter(0), m_TimeManager(nullptr)
{
}

DelayedCallManager::~DelayedCallManager()
{
    // ClearAll has normally run from CleanupBeforeDestroy; what remains is freed without calls.
    QUARN_DELETE(m_Calls, kMemManager);
}

void DelayedCallManager::CleanupBeforeDestroy()
{
    ClearAll();
    GlobalGameManager::CleanupBeforeDestroy();
}

const Type* DelayedCallManager::GetTypeRecord() const
{
    return &TypeStorage::DelayedCallManager;
}

const Type* DelayedCallManager::GetTypeStatic()
{
    return &TypeStorage::DelayedCallManager;
}

void DelayedCallManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceDelayedCallManager;
    implementation.size = int32_t(sizeof(DelayedCallManager));
    SetClassImplementation(TypeStorage::DelayedCallManager, implementation);
}

inline const TimeManager& DelayedCallManager::Time() const
{
    return m_TimeManager != nullptr ? *m_TimeManager : GetTimeManager();
}

inline double DelayedCallManager::GetBaseTime(int32_t modeMask) const
{
    const TimeManager& time = Time();
    const bool fixed = (modeMask & kRunFixedFrameRate) != 0;
    const bool dynamic = (modeMask & kRunDynamicFrameRate) != 0;
    if (fixed && dynamic)
        return std::min(time.GetFixedTime(), time.GetFrameClock().time);
    if (fixed)
        return time.GetFixedTime();
    if (dynamic)
        return time.GetFrameClock().time;
    return time.GetCurTime();
}

bool DelayedCallManager::CallDelayed(DelayedCallFunction callback, int32_t objectInstanceID, void* userData,
                                     DelayedCallCleanup cleanup, int32_t modeMask, float delaySeconds,
                                     float repeatRate, const DelayedCallHints* hints)
{
    // A rate that is negative, NaN or too small to advance the due time would keep the call
    // due for ever within one update.
    if (repeatRate != 0.0f && !(repeatRate > kMinimumRepeatRate))
    {
        ErrorString("Invoke repeat rate has to be larger than 0.00001F)");
        if (cleanup != nullptr)
            cleanup(userData);
        return false;
    }

    // A repeating call's first due time is not before its scheduling: the repeats of an update
    // catch up on the time since the last (a short rate runs several times a frame), and from a
    // negative delay they would catch up on time before the call existed (millions of calls in
    // one update for -1e6; for ever from -1e30 or -infinity, where the rate no longer moves the
    // due time).
    if (repeatRate != 0.0f && delaySeconds < 0.0f)
        delaySeconds = 0.0f;

    // Filled in place: a copy from the stack cost a store-forwarding stall per call.
    CallNode* node = m_Calls->list.ReserveObject(objectInstanceID) ? m_Calls->list.NewNode() : nullptr;
    if (node == nullptr)
    {
        // Refused as a bad rate is: the caller hears false and its hold on the user data ends.
        ErrorString("A delayed call could not be scheduled: out of memory");
        if (cleanup != nullptr)
            cleanup(userData);
        return false;
    }
    DelayedCall& call = node->call;
    SetDue(call, modeMask, delaySeconds);
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.objectInstanceID = objectInstanceID;
    call.modeMask = modeMask;
    if (hints != nullptr)
    {
        delayed_call_detail::NodeBlock* block = node->block;
        // The hints only speed the run up: without memory for them the call goes unhinted
        // (the next hinted call of the block asks again), it is not refused.
        if (block->hints == nullptr)
            block->hints = static_cast<DelayedCallHints*>(
                AllocateMemory(sizeof(DelayedCallHints) * delayed_call_detail::NodeBlock::kNodes, 16, kMemManager,
                               kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
        if (block->hints != nullptr)
        {
            node->hinted = true;
            block->hints[node - block->nodes] = *hints;
        }
    }
    m_Calls->list.Link(node);
    return true;
}

// Inline with the clocks' reads: a coroutine's step for the next frame sets a due time every step.
inline void DelayedCallManager::SetDue(DelayedCall& call, int32_t modeMask, float delaySeconds) const
{
    call.time = GetBaseTime(modeMask) + double(delaySeconds);
    // A NaN delay (WaitForSeconds(float.NaN) logs it) means never: as a due time it would
    // compare false with every other and stall the calls queued behind it.
    if (std::isnan(call.time))
        call.time = HUGE_VAL;
    call.frame = (modeMask & kWaitForNextFrame) != 0 ? Time().GetFrameCount() + 1 : -1;
    call.timeStamp = m_UpdateCounter;
}

bool DelayedCallManager::CallRunningAgain(DelayedCallFunction callback, int32_t objectInstanceID, void* userData,
                                          DelayedCallCleanup cleanup, int32_t modeMask, float delaySeconds)
{
    CallNode* const node = m_Calls->running;
    if (node == nullptr)
        return false;
    DelayedCall& call = node->call;
    if (call.callback != callback || call.objectInstanceID != objectInstanceID || call.userData != userData ||
        call.cleanup != cleanup)
        return false;
    // Without room for it in the object index the caller schedules a new call, which is
    // refused soundly.
    if (!m_Calls->list.CanRelinkRunning(node))
        return false;
    m_Calls->running = nullptr;
    SetDue(call, modeMask, delaySeconds);
    call.modeMask = modeMask;
    m_Calls->list.RelinkRunning(node);
    return true;
}

namespace
{
struct PendingCleanup
{
    DelayedCallCleanup cleanup;
    void* userData;
};
} // namespace

// Removes the object's matching calls first and runs their cleanups afterwards (in due-time
// order), so that a cleanup that schedules or cancels calls never meets a half-walked list.
template <typename Matches>
void DelayedCallManager::RemoveCalls(int32_t objectInstanceID, Matches matches)
{
    dynamic_array<PendingCleanup> cleanups(kMemTempAlloc);
    ++m_CancelVisits;
    for (CallNode* node = m_Calls->list.FirstOfObject(objectInstanceID); node != nullptr;)
    {
        CallNode* current = node;
        node = node->objectNext;
        // A call whose callback runs now has left the due-time order.
        if (current->running)
            continue;
        ++m_CancelVisits;
        if (!matches(current->call))
            continue;
        if (current->call.cleanup != nullptr)
            cleanups.push_back(PendingCleanup{current->call.cleanup, current->call.userData});
        m_Calls->Erase(current);
    }
    for (const PendingCleanup& pending : cleanups)
        pending.cleanup(pending.userData);
}

void DelayedCallManager::CancelCallDelayed(int32_t objectInstanceID, DelayedCallFunction callback,
                                           ShouldCancelCall match, void* matchData)
{
    RemoveCalls(objectInstanceID, [&](const DelayedCall& call) {
        return call.callback == callback && (match == nullptr || match(call.userData, matchData));
    });
}

void DelayedCallManager::CancelCallDelayed(int32_t objectInstanceID, DelayedCallFunction callbackA,
                                           DelayedCallFunction callbackB)
{
    RemoveCalls(objectInstanceID,
                [&](const DelayedCall& call) { return call.callback == callbackA || call.callback == callbackB; });
}

bool DelayedCallManager::HasDelayedCall(int32_t objectInstanceID, DelayedCallFunction callback,
                                        ShouldCancelCall match, void* matchData) const
{
    ++m_CancelVisits;
    for (const CallNode* node = m_Calls->list.FirstOfObject(objectInstanceID); node != nullptr;
         node = node->objectNext)
    {
        if (node->running)
            continue;
        ++m_CancelVisits;
        const DelayedCall& call = node->call;
        if (call.callback == callback && (match == nullptr || match(call.userData, matchData)))
            return true;
    }
    return false;
}

void DelayedCallManager::Update(int32_t modeMask)
{
    // Calls scheduled from now on, also by an update run inside this one, wait for the next.
    const int32_t stamp = ++m_UpdateCounter;
    const TimeManager& timeManager = Time();
    const double now = timeManager.GetCurTime();
    const int32_t frame = timeManager.GetFrameCount();

    Calls& calls = *m_Calls;
    // The object of the last call run: calls for one object often follow each other (a
    // behaviour's coroutines), and while nothing has left the instance-id map since that
    // lookup, the same id still names the same live object.
    int32_t lastID = 0;
    Object* lastObject = nullptr;
    uint64_t lastEraseCount = 0;
    Calls::Cursor cursor{calls.list.First(), calls.cursor};
    calls.cursor = &cursor;
    while (cursor.next != nullptr && cursor.next->call.time <= now)
    {
        CallNode* it = cursor.next;
        cursor.next = it->next;
        const DelayedCall& call = it->call;
        if ((call.modeMask & modeMask) == 0 || int32_t(uint32_t(call.timeStamp) - uint32_t(stamp)) >= 0 ||
            frame < call.frame)
            continue;
        // Many due calls for cold objects (a level's destroys, which come with hints): the
        // lines of the call some calls on are requested while this one runs, its map buckets
        // under this look-up's guard. Other calls (a coroutine's steps) skip the walk ahead.
        int32_t aheadIDs[1 + DelayedCallHints::kIDs] = {};
        const CallNode* ahead = it->hinted ? it->next : nullptr;
        for (int k = 1; k < kRequestAhead && ahead != nullptr; ++k)
            ahead = ahead->next;
        if (ahead != nullptr && ahead->hinted)
        {
            calls.list.PrefetchFor(ahead);
            aheadIDs[0] = ahead->call.objectInstanceID;
            for (size_t i = 0; i < DelayedCallHints::kIDs; ++i)
                aheadIDs[i + 1] = HintsOf(ahead).ids[i];
        }

        Object* object;
        const uint64_t eraseCount = GetInstanceIDMapEraseCount();
        if (lastObject != nullptr && call.objectInstanceID == lastID && eraseCount == lastEraseCount)
            object = lastObject;
        else
        {
            object = aheadIDs[0] != 0
                         ? FindObjectInInstanceIDMapPrefetching(call.objectInstanceID, aheadIDs, std::size(aheadIDs))
                         : FindObjectInInstanceIDMap(call.objectInstanceID);
            lastID = call.objectInstanceID;
            lastObject = object;
            lastEraseCount = eraseCount;
        }
        if (object != nullptr && call.repeat)
        {
            DelayedCall again = call;
            again.time = call.time + double(call.repeatRate);
            // At very large times the rate may no longer change the double.
            if (!(again.time > call.time))
                again.time = std::nextafter(call.time, HUGE_VAL);
            if ((call.modeMask & kWaitForNextFrame) != 0)
                again.frame = frame + 1;
            CallNode* inserted = calls.Insert(again);
            if (inserted == nullptr)
            {
                // No memory for the copy: the call's own node, given back first, holds it (the
                // pool keeps a node given back, so this insert takes no new block).
                calls.Erase(it);
                it = nullptr;
                inserted = calls.Insert(again);
            }
            // A copy still due this update that lies before the cursor is met next, so a
            // short rate runs several times per update.
            if (inserted != nullptr && (cursor.next == nullptr || again.time < cursor.next->call.time))
                cursor.next = inserted;
            if (it != nullptr)
                calls.Erase(it);
            again.callback(object, again.userData);
            if (inserted == nullptr)
            {
                ErrorString("A repeating delayed call could not be scheduled again: out of memory");
                if (again.cleanup != nullptr)
                    again.cleanup(again.userData);
            }
        }
        else
        {
            const DelayedCallFunction callback = call.callback;
            const DelayedCallCleanup cleanup = call.cleanup;
            void* const userData = call.userData;
            if (object == nullptr)
            {
                calls.Erase(it);
                if (cleanup != nullptr)
                    cleanup(userData);
                continue;
            }
            // The node is kept while its callback runs: a step that schedules the same call
            // again (a coroutine's) takes it back through CallRunningAgain, which hands the
            // call's hold on to the call made again, and the cleanup does not run.
            calls.StepCursorsPast(it);
            calls.list.DetachRunning(it);
            CallNode* const outer = calls.running;
            calls.running = it;
            const int result = callback(object, userData);
            const bool again = calls.running != it;
            calls.running = outer;
            if (again)
                continue;
            calls.list.FinishRunning(it);
            if (cleanup != nullptr && result == 1)
                cleanup(userData);
        }
    }
    calls.cursor = cursor.outer;
}

void DelayedCallManager::ClearAll()
{
    delayed_call_detail::CallList& list = m_Calls->list;
    CallNode* local = list.TakeAll();
    // The updates running now (this is called from a callback) have nothing left to walk.
    for (Calls::Cursor* c = m_Calls->cursor; c != nullptr; c = c->outer)
        c->next = nullptr;
    for (const CallNode* node = local; node != nullptr; node = node->next)
    {
        const DelayedCall& call = node->call;
        if ((call.modeMask & kRunOnClearAll) != 0)
        {
            Object* object = FindObjectInInstanceIDMap(call.objectInstanceID);
            if (object != nullptr)
                call.callback(object, call.userData);
        }
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
    list.FreeChain(local);
    // Calls scheduled by those callbacks are dropped with their cleanups.
    while (list.Size() != 0)
    {
        local = list.TakeAll();
        for (const CallNode* node = local; node != nullptr; node = node->next)
            if (node->call.cleanup != nullptr)
                node->call.cleanup(node->call.userData);
        list.FreeChain(local);
    }
    // Cleared at scene changes and shutdown: the kept nodes go back to the memory manager.
    list.TrimPool();
}

size_t DelayedCallManager::GetCallCount() const
{
    return m_Calls->list.Size();
}

const DelayedCall* DelayedCallManager::GetCallAt(size_t index) const
{
    if (index >= m_Calls->list.Size())
        return nullptr;
    const CallNode* node = m_Calls->list.First();
    for (size_t i = 0; i < index; ++i)
        node = node->next;
    return &node->call;
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return static_cast<DelayedCallManager*>(GetGameManager(kDelayedCallManagerSlot));
}

DelayedCallManager& GetDelayedCallManager()
{
    return *GetDelayedCallManagerPtr();
}

namespace
{
int DestroyDelayedObject(Object* object, void*)
{
    DestroyObjectImmediate(object);
    return 0;
}
} // namespace

bool DestroyObjectDelayed(Object* object, float delaySeconds)
{
    if (object == nullptr)
        return false;
    // The destroy reads the object, a game object's component list and its first components.
    DelayedCallHints hints{};
    hints.lines[0] = object;
    if (object->Is<GameObject>())
    {
        GameObject& go = *static_cast<GameObject*>(object);
        const int count = go.GetComponentCount();
        if (count != 0)
            hints.lines[1] = go.GetComponentContainerInternal().data();
        for (int i = 0; i < count && size_t(i) + 2 < DelayedCallHints::kLines; ++i)
            hints.lines[i + 2] = go.GetComponentPtrAtIndex(i);
        for (int i = 0; i < count && size_t(i) < DelayedCallHints::kIDs; ++i)
            if (const Component* component = go.GetComponentPtrAtIndex(i))
                hints.ids[i] = component->GetInstanceID();
    }
    if (GetDelayedCallManager().CallDelayed(DestroyDelayedObject, object->GetInstanceID(), nullptr, nullptr,
                                            kRunFixedFrameRate | kRunDynamicFrameRate | kRunOnClearAll, delaySeconds,
                                            0.0f, &hints))
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, object->GetInstanceID(),
                        "The destruction of '%s' could not be scheduled (out of memory): the object stays.",
                        object->GetName());
    return false;
}

bool IsDestroyPending(const Object& object)
{
    const DelayedCallManager* manager = GetDelayedCallManagerPtr();
    return manager != nullptr && manager->HasDelayedCall(object.GetInstanceID(), DestroyDelayedObject, nullptr, nullptr);
}
