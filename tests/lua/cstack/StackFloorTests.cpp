// The bound on calls nested through C reads a thread's stack as the thread has it. The C library
// carves a thread's static thread-local storage out of the top of the thread's stack mapping; in a
// program whose thread-local blocks are large (as the thread sanitizer's runtime makes them), most
// of the mapping is not stack. A program of its own: the block below grows every thread's share.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "lua/clib/vlua.h"

namespace
{
// Thread-local storage larger than the stack a thread of kThreadBytes is left with.
constexpr size_t kBulkBytes = 800 * 1024;
thread_local volatile char t_bulk[kBulkBytes];

// The mapping the thread asks for: its stack is what is left after the thread-local blocks (the
// thread sanitizer's own 782 KiB come on top of ours).
constexpr size_t kThreadBytes =
#if defined(__SANITIZE_THREAD__)
    2048 * 1024;
#else
    1024 * 1024;
#endif

struct Probe
{
    int allowedAtStart = -1;
    std::uintptr_t start = 0;
    std::uintptr_t refusedAt = 0; // the frame at which the bound first refused
};

// Spends the stack a frame at a time until the bound refuses.
__attribute__((noinline)) void SpendUntilRefused(Probe* probe, int depth)
{
    volatile char spent[1024];
    spent[0] = char(depth);
    if (!vlua_cstack_allowed())
    {
        probe->refusedAt = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        return;
    }
    SpendUntilRefused(probe, depth + 1);
    spent[1] = spent[0];
}

void* RunProbe(void* p)
{
    auto* probe = static_cast<Probe*>(p);
    t_bulk[0] = 1;
    probe->start = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    probe->allowedAtStart = vlua_cstack_allowed();
    if (probe->allowedAtStart)
        SpendUntilRefused(probe, 0);
    return nullptr;
}
} // namespace

TEST(NestedCallBoundStackTest, AThreadWhoseStackMappingHoldsLargeThreadLocalsIsBoundByItsRealStack)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kThreadBytes), 0);
    Probe probe;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &RunProbe, &probe), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    // A call at the thread's start is allowed: the stack left there is most of the thread's.
    EXPECT_EQ(probe.allowedAtStart, 1);
    // Refused once most of the real stack is spent (a quarter is kept), with the rest still there:
    // the thread ran on to its end.
    ASSERT_NE(probe.refusedAt, 0u);
    const std::uintptr_t spent = probe.start - probe.refusedAt;
    EXPECT_GT(spent, 100u * 1024) << "spent " << spent;
}
