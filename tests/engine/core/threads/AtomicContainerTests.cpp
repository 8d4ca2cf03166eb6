#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/AtomicList.h"
#include "engine/core/threads/AtomicQueue.h"
#include "engine/core/threads/AtomicStack.h"
#include "tests/engine/core/log/LogTestSupport.h"
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
const int kThreads = 4;

template <typename Body>
void RunOnThreads(int count, Body body)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(body, i);
    for (std::thread& t : threads)
        t.join();
}

uintptr_t Id(const AtomicNode* node)
{
    return reinterpret_cast<uintptr_t>(node->GetData(0));
}
} // namespace

TEST(AtomicWord, CompareAndSwapIsLockFreeOnThisTarget)
{
#if defined(__x86_64__)
    // Built with -mcx16 the 16-byte exchange is the cmpxchg16b instruction, not a library lock.
    EXPECT_TRUE(__GCC_HAVE_SYNC_COMPARE_AND_SWAP_16);
#endif
    alignas(16) atomic128::Word word = atomic128::Pack(nullptr, 7);
    atomic128::Word expected = atomic128::Pack(nullptr, 6);
    EXPECT_FALSE(atomic128::CompareAndSwap(&word, expected, atomic128::Pack(nullptr, 8)));
    EXPECT_EQ(atomic128::Unpack(expected).tag, 7u);
    EXPECT_TRUE(atomic128::CompareAndSwap(&word, expected, atomic128::Pack(nullptr, 8)));
    EXPECT_EQ(atomic128::Unpack(atomic128::Load(&word)).tag, 8u);
}

// The read never sees half of one value and half of another: writers keep both halves
// equal, so a torn read shows as differing halves.
TEST(AtomicWord, LoadIsNeverTornWhileOthersExchange)
{
    alignas(16) atomic128::Word word = atomic128::Pack(nullptr, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int64_t> reads{0};
    std::atomic<int> readersStarted{0};
    RunOnThreads(kThreads, [&](int index) {
        if (index < 2)
        {
            // On a loaded machine the readers may not be scheduled before the writers finish.
            while (readersStarted.load() < kThreads - 2)
                std::this_thread::yield();
            for (uint64_t i = 1; i < 200000; ++i)
            {
                atomic128::Word expected = atomic128::Load(&word);
                const uint64_t v = i * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index);
                atomic128::CompareAndSwap(&word, expected, atomic128::Pack(reinterpret_cast<AtomicNode*>(v), v));
            }
            stop.store(true);
            return;
        }
        int64_t n = 0;
        readersStarted.fetch_add(1);
        do
        {
            const atomic128::Pair pair = atomic128::Unpack(atomic128::Load(&word));
            if (reinterpret_cast<uint64_t>(pair.node) != pair.tag)
                torn.fetch_add(1);
            ++n;
        } while (!stop.load(std::memory_order_relaxed));
        reads.fetch_add(n);
    });
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST(AtomicStack, EmptyPopsAreNullAndOrderIsLastInFirstOut)
{
    AtomicStack* stack = CreateAtomicStack();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stack) % 16, 0u);
    uint64_t tag = atomic128::Unpack(stack->Load()).tag;
    EXPECT_EQ(stack->Pop(), nullptr);
    EXPECT_EQ(stack->PopAll(), nullptr);
    EXPECT_EQ(atomic128::Unpack(stack->Load()).tag, tag);

    AtomicNode nodes[4];
    for (int i = 0; i < 4; ++i)
        nodes[i].SetData(0, reinterpret_cast<void*>(uintptr_t(i)));
    stack->Push(&nodes[0]);
    // A chain linked beforehand goes on in one exchange.
    nodes[1].SetNext(&nodes[2]);
    stack->PushAll(&nodes[1], &nodes[2]);
    stack->Push(&nodes[3]);
    EXPECT_EQ(stack->Pop(), &nodes[3]);
    AtomicNode* all = stack->PopAll();
    ASSERT_EQ(all, &nodes[1]);
    EXPECT_EQ(all->Next(), &nodes[2]);
    EXPECT_EQ(all->Next()->Next(), &nodes[0]);
    EXPECT_TRUE(stack->IsEmpty());
    DestroyAtomicStack(stack);
}

TEST(AtomicStack, StaleExchangeFailsAfterPopAndPushBack)
{
    AtomicStack stack;
    AtomicNode a{}, b{};
    stack.Push(&b);
    stack.Push(&a); // a -> b

    // A reader observes (a, tag) and would link b as the new top...
    atomic128::Word stale = stack.Load();
    // ...meanwhile another thread pops a and b and pushes a back alone.
    EXPECT_EQ(stack.Pop(), &a);
    EXPECT_EQ(stack.Pop(), &b);
    stack.Push(&a);
    EXPECT_EQ(atomic128::Unpack(stack.Load()).node, atomic128::Unpack(stale).node);

    AtomicNode* result = nullptr;
    EXPECT_FALSE(stack.TryPop(stale, result)); // the tag moved on: no stale successor linked
    EXPECT_EQ(atomic128::Unpack(stale).node, &a);
    EXPECT_TRUE(stack.TryPop(stale, result));
    EXPECT_EQ(result, &a);
    EXPECT_TRUE(stack.IsEmpty()); // b, popped by the other thread, is not resurrected
}

TEST(AtomicStack, StressKeepsEveryNodeExactlyOnce)
{
    const int kNodes = 64;
    const int kIterations = 50000;
    AtomicStack* stack = CreateAtomicStack();
    std::vector<AtomicNode> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i)
    {
        nodes[i].SetData(0, reinterpret_cast<void*>(uintptr_t(i)));
        stack->Push(&nodes[i]);
    }
    // Few nodes and many threads popping and pushing back make the ABA case frequent.
    RunOnThreads(kThreads, [&](int) {
        AtomicNode* held[3];
        for (int i = 0; i < kIterations; ++i)
        {
            int count = 0;
            for (int k = 0; k < 1 + i % 3; ++k)
                if (AtomicNode* node = stack->Pop())
                    held[count++] = node;
            while (count > 0)
                stack->Push(held[--count]);
        }
    });
    std::vector<int> seen(kNodes, 0);
    int total = 0;
    while (AtomicNode* node = stack->Pop())
    {
        ASSERT_LT(Id(node), uintptr_t(kNodes));
        ++seen[Id(node)];
        ASSERT_LE(++total, kNodes) << "a node appears twice: the list has a cycle";
    }
    for (int i = 0; i < kNodes; ++i)
        EXPECT_EQ(seen[i], 1) << "node " << i;
    DestroyAtomicStack(stack);
}

TEST(AtomicQueue, EmptyDequeueAndDataTravelsInTheReturnedNode)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(queue->Dequeue(), nullptr);

    AtomicNode* nodes[3];
    for (int i = 0; i < 3; ++i)
    {
        nodes[i] = static_cast<AtomicNode*>(QUARN_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
        for (int w = 0; w < 3; ++w)
            nodes[i]->SetData(w, reinterpret_cast<void*>(uintptr_t(10 * i + w)));
    }
    queue->Enqueue(nodes[0]);
    nodes[1]->SetNext(nodes[2]);
    queue->EnqueueAll(nodes[1], nodes[2]);
    EXPECT_FALSE(queue->IsEmpty());
    std::vector<AtomicNode*> returned;
    for (int i = 0; i < 3; ++i)
    {
        AtomicNode* node = queue->Dequeue();
        ASSERT_NE(node, nullptr);
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(node->GetData(w)), uintptr_t(10 * i + w));
        returned.push_back(node);
    }
    EXPECT_EQ(queue->Dequeue(), nullptr);
    EXPECT_TRUE(queue->IsEmpty());
    // The first node returned is the original dummy; the last enqueued is now the dummy.
    EXPECT_NE(returned[0], nodes[0]);
    DestroyAtomicQueue(queue, kMemThread);
    for (AtomicNode* node : returned)
        QUARN_FREE(kMemThread, node);
}

TEST(AtomicQueue, LastNodeOfTheCallersOwnIsLeftToItsOwner)
{
    // A node embedded in the caller's record ends as the dummy: destroying the queue must not
    // hand it to the allocator (the record is on the stack here).
    struct Record
    {
        uint64_t before = 0x1111;
        alignas(16) AtomicNode node;
        uint64_t after = 0x2222;
    } record;
    GetMemoryManager().InitializeMainThread(); // the check runs while the manager is active
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    queue->Enqueue(&record.node);
    AtomicNode* original = queue->Dequeue(); // the queue's first node, now the caller's
    ASSERT_NE(original, nullptr);
    ConsoleCapture console;
    DestroyAtomicQueue(queue, kMemThread);
    EXPECT_NE(console.Text().find("AtomicQueue: the last node is not a block of the memory manager"),
              std::string::npos);
    EXPECT_EQ(record.before, 0x1111u);
    EXPECT_EQ(record.after, 0x2222u);
    QUARN_FREE(kMemThread, original);
}

TEST(AtomicQueue, FifoPerProducerUnderProducersAndConsumers)
{
    const int kProducers = 2, kConsumers = 2, kPerProducer = 40000;
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    AtomicStack* freeNodes = CreateAtomicStack();
    std::vector<AtomicNode> pool(256);
    for (AtomicNode& node : pool)
        freeNodes->Push(&node);

    std::atomic<int> consumed{0};
    std::vector<std::vector<int64_t>> lastSeen(kConsumers, std::vector<int64_t>(kProducers, -1));
    std::atomic<int> orderErrors{0};
    std::vector<std::atomic<int>> counts(kProducers);

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
            {
                AtomicNode* node;
                while ((node = freeNodes->Pop()) == nullptr)
                    std::this_thread::yield();
                node->SetData(0, reinterpret_cast<void*>(uintptr_t(p)));
                node->SetData(1, reinterpret_cast<void*>(uintptr_t(i)));
                queue->Enqueue(node);
            }
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            while (consumed.load() < kProducers * kPerProducer)
            {
                AtomicNode* node = queue->Dequeue();
                if (node == nullptr)
                {
                    std::this_thread::yield();
                    continue;
                }
                int producer = int(reinterpret_cast<uintptr_t>(node->GetData(0)));
                int64_t sequence = int64_t(reinterpret_cast<uintptr_t>(node->GetData(1)));
                // Each consumer sees each producer's items in increasing order.
                if (sequence <= lastSeen[c][producer])
                    orderErrors.fetch_add(1);
                lastSeen[c][producer] = sequence;
                counts[producer].fetch_add(1);
                freeNodes->Push(node);
                consumed.fetch_add(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(orderErrors.load(), 0);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(counts[p].load(), kPerProducer);
    EXPECT_TRUE(queue->IsEmpty());

    // The queue's own first dummy went out through a Dequeue into the free nodes; producers may
    // have taken it again, so it is either still free or back inside as the final dummy.
    int freeCount = 0;
    AtomicNode* heapDummy = nullptr;
    while (AtomicNode* node = freeNodes->Pop())
    {
        ++freeCount;
        if (node < pool.data() || node >= pool.data() + pool.size())
            heapDummy = node;
    }
    EXPECT_EQ(freeCount, int(pool.size()));
    if (heapDummy != nullptr)
    {
        // The queue frees its final dummy; make that the heap node again, not a pool node.
        queue->Enqueue(heapDummy);
        AtomicNode* last = queue->Dequeue();
        ASSERT_NE(last, nullptr);
        EXPECT_GE(last, pool.data());
        EXPECT_LT(last, pool.data() + pool.size());
    }
    DestroyAtomicQueue(queue, kMemThread);
    DestroyAtomicStack(freeNodes);
}

TEST(AtomicList, TagGuardsAddTouchAndClear)
{
    AtomicList list;
    list.Init();
    AtomicNode a{}, b{}, c{};
    EXPECT_TRUE(list.Add(&a, &a, 0));
    b.SetNext(&c);
    EXPECT_TRUE(list.Add(&b, &c, 0));
    EXPECT_EQ(list.Peek(), &b);
    EXPECT_EQ(c.Next(), &a);
    EXPECT_EQ(list.GetTag(), 0u);

    // Closing the list with a new tag: later adds under the old tag fail and link nothing.
    EXPECT_EQ(list.Touch(5), &b);
    AtomicNode d{};
    d.SetNext(nullptr);
    EXPECT_FALSE(list.Add(&d, &d, 0));
    EXPECT_EQ(list.Peek(), nullptr);
    EXPECT_EQ(d.Next(), nullptr);
    EXPECT_EQ(list.GetTag(), 5u);

    list.Reset(&a, 7);
    a.SetNext(nullptr);
    EXPECT_EQ(list.Clear(&a, 6), nullptr); // stale tag
    EXPECT_EQ(list.Clear(&b, 7), nullptr); // stale head
    EXPECT_EQ(list.Peek(), &a);
    EXPECT_EQ(list.Clear(&a, 7), &a);
    EXPECT_EQ(list.Peek(), nullptr);
    EXPECT_EQ(list.GetTag(), 8u);
}
