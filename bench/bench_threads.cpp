// Lock-free containers, the log entry path and the threaded stream buffer, each against the
// mutex-guarded standard-library form it replaces, in the same run.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/threads/AtomicNode.h"
#include "engine/core/threads/AtomicQueue.h"
#include "engine/core/threads/AtomicStack.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"

namespace
{
const int kItemsPerProducer = 1 << 18;

// Nodes for one run, allocated once outside the timed loop; the extra one is the queue's
// first dummy.
struct NodePool
{
    explicit NodePool(int producers) : nodes(static_cast<size_t>(producers) * kItemsPerProducer + 1) {}
    AtomicNode* Slice(int producer) { return nodes.data() + static_cast<size_t>(producer) * kItemsPerProducer; }
    AtomicNode* Dummy() { return &nodes.back(); }
    std::vector<AtomicNode> nodes;
};

template <typename Push, typename Pop>
uint64_t RunProducersConsumer(int producers, NodePool& pool, Push push, Pop pop)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
    {
        threads.emplace_back([&, p] {
            AtomicNode* slice = pool.Slice(p);
            while (!go.load(std::memory_order_acquire))
            {
            }
            for (int i = 0; i < kItemsPerProducer; ++i)
            {
                slice[i].SetData(0, reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)));
                push(&slice[i]);
            }
        });
    }
    uint64_t sum = 0;
    const int64_t total = static_cast<int64_t>(producers) * kItemsPerProducer;
    go.store(true, std::memory_order_release);
    for (int64_t got = 0; got < total;)
    {
        AtomicNode* node = pop();
        if (node == nullptr)
            continue;
        sum += reinterpret_cast<uintptr_t>(node->GetData(0));
        ++got;
    }
    for (std::thread& t : threads)
        t.join();
    return sum;
}

void BM_AtomicQueue(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    NodePool pool(producers);
    for (auto _ : state)
    {
        // The queue's destructor frees its last node, which here belongs to the pool, so the
        // queue lives in plain storage and is never destroyed.
        alignas(16) unsigned char storage[sizeof(AtomicQueue)];
        AtomicQueue* queue = new (storage) AtomicQueue(pool.Dummy(), kMemThread);
        uint64_t sum = RunProducersConsumer(
            producers, pool, [queue](AtomicNode* n) { queue->Enqueue(n); }, [queue] { return queue->Dequeue(); });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * producers * kItemsPerProducer);
}
BENCHMARK(BM_AtomicQueue)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AtomicStack(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    NodePool pool(producers);
    for (auto _ : state)
    {
        AtomicStack stack;
        uint64_t sum = RunProducersConsumer(
            producers, pool, [&stack](AtomicNode* n) { stack.Push(n); }, [&stack] { return stack.Pop(); });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * producers * kItemsPerProducer);
}
BENCHMARK(BM_AtomicStack)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MutexDeque(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    NodePool pool(producers);
    for (auto _ : state)
    {
        std::mutex mutex;
        std::deque<AtomicNode*> deque;
        uint64_t sum = RunProducersConsumer(
            producers, pool,
            [&](AtomicNode* n) {
                std::lock_guard<std::mutex> lock(mutex);
                deque.push_back(n);
            },
            [&]() -> AtomicNode* {
                std::lock_guard<std::mutex> lock(mutex);
                if (deque.empty())
                    return nullptr;
                AtomicNode* n = deque.front();
                deque.pop_front();
                return n;
            });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * producers * kItemsPerProducer);
}
BENCHMARK(BM_MutexDeque)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// A disabled console: the hook takes every line and nothing reaches the standard output.
int64_t g_ConsoleLines = 0;

bool SwallowConsole(int channel, const char* format, va_list args)
{
    ++g_ConsoleLines;
    benchmark::DoNotOptimize(channel);
    benchmark::DoNotOptimize(format);
    benchmark::DoNotOptimize(args);
    return false;
}

void BM_WriteLogEntryDisabledConsole(benchmark::State& state)
{
    SetConsoleHook(SwallowConsole);
    g_ConsoleLines = 0;
    for (auto _ : state)
        WriteLogEntry("Plain message to a disabled console", 0, __FILE__, __LINE__, kLogModeLog, 0);
    SetConsoleHook(nullptr);
    state.SetItemsProcessed(state.iterations());
    // Proves each entry really reached the console path rather than being dropped early.
    state.counters["lines_per_entry"] = static_cast<double>(g_ConsoleLines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteLogEntryDisabledConsole);

const uint32_t kCommandSize = 256;
const uint64_t kStreamBytes = 64ull << 20;
const uint64_t kCommandCount = kStreamBytes / kCommandSize;
const uint32_t kRingSize = 1u << 20;

struct Command
{
    char bytes[kCommandSize];
};

void FillCommand(char* dst, uint64_t i)
{
    std::memset(dst, static_cast<int>(i & 0xff), kCommandSize);
    std::memcpy(dst, &i, sizeof(i));
}

// Argument: commands per published position on each side (1 = every command is visible at
// once; 16 = one 4 KiB batch, how a command stream is normally flushed).
void BM_ThreadedStreamBuffer(benchmark::State& state)
{
    const uint64_t batch = static_cast<uint64_t>(state.range(0));
    for (auto _ : state)
    {
        ThreadedStreamBuffer buffer(kModeThreaded, kRingSize, kMemThread);
        uint64_t sum = 0;
        std::thread reader([&] {
            Command c;
            for (uint64_t i = 0; i < kCommandCount; ++i)
            {
                const void* src = buffer.GetReadDataPointer(kCommandSize, 4);
                if (src == nullptr)
                    std::abort();
                std::memcpy(c.bytes, src, kCommandSize);
                if ((i + 1) % batch == 0 || i + 1 == kCommandCount)
                    buffer.PublishReadPosition();
                uint64_t v;
                std::memcpy(&v, c.bytes, sizeof(v));
                sum += v + static_cast<unsigned char>(c.bytes[kCommandSize - 1]);
            }
        });
        std::thread writer([&] {
            for (uint64_t i = 0; i < kCommandCount; ++i)
            {
                // Null only for a reservation larger than the ring, which these never are.
                char* dst = static_cast<char*>(buffer.GetWriteDataPointer(kCommandSize, 4));
                if (dst == nullptr)
                    std::abort();
                FillCommand(dst, i);
                if ((i + 1) % batch == 0 || i + 1 == kCommandCount)
                    buffer.PublishWritePosition();
            }
        });
        writer.join();
        reader.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStreamBytes));
}
BENCHMARK(BM_ThreadedStreamBuffer)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same commands through a queue bounded to the ring's capacity, so neither side may run
// further ahead than with the ring.
void BM_MutexConditionQueue(benchmark::State& state)
{
    const size_t capacity = kRingSize / kCommandSize;
    for (auto _ : state)
    {
        std::mutex mutex;
        std::condition_variable notEmpty, notFull;
        std::deque<Command> queue;
        uint64_t sum = 0;
        std::thread reader([&] {
            Command c;
            for (uint64_t i = 0; i < kCommandCount; ++i)
            {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    notEmpty.wait(lock, [&] { return !queue.empty(); });
                    c = queue.front();
                    queue.pop_front();
                }
                notFull.notify_one();
                uint64_t v;
                std::memcpy(&v, c.bytes, sizeof(v));
                sum += v + static_cast<unsigned char>(c.bytes[kCommandSize - 1]);
            }
        });
        std::thread writer([&] {
            Command c;
            for (uint64_t i = 0; i < kCommandCount; ++i)
            {
                FillCommand(c.bytes, i);
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    notFull.wait(lock, [&] { return queue.size() < capacity; });
                    queue.push_back(c);
                }
                notEmpty.notify_one();
            }
        });
        writer.join();
        reader.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStreamBytes));
}
BENCHMARK(BM_MutexConditionQueue)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
