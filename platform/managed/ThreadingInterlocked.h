#pragma once
// System.Threading.Interlocked: sequentially consistent atomic operations on plain
// variables (fields, array elements) of 32- and 64-bit integers, floats and references.
#include <cstdint>
#include "platform/managed/Object.h"

#if defined(__SANITIZE_THREAD__)
#define QUARN_MANAGED_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUARN_MANAGED_THREAD_CHECKER 1
#endif
#endif
#ifndef QUARN_MANAGED_THREAD_CHECKER
#define QUARN_MANAGED_THREAD_CHECKER 0
#endif

namespace managed
{
class Image;

struct Interlocked
{
    static int32_t Increment(int32_t& location) { return __atomic_add_fetch(&location, 1, __ATOMIC_SEQ_CST); }
    static int64_t Increment64(int64_t& location) { return __atomic_add_fetch(&location, 1, __ATOMIC_SEQ_CST); }
    static int32_t Decrement(int32_t& location) { return __atomic_sub_fetch(&location, 1, __ATOMIC_SEQ_CST); }
    static int64_t Decrement64(int64_t& location) { return __atomic_sub_fetch(&location, 1, __ATOMIC_SEQ_CST); }
    // Wraps around on overflow, as the core library's Add does.
    static int32_t Add(int32_t& location, int32_t value)
    {
        return int32_t(__atomic_add_fetch(reinterpret_cast<uint32_t*>(&location), uint32_t(value), __ATOMIC_SEQ_CST));
    }
    static int64_t Add64(int64_t& location, int64_t value)
    {
        return int64_t(__atomic_add_fetch(reinterpret_cast<uint64_t*>(&location), uint64_t(value), __ATOMIC_SEQ_CST));
    }
    static int32_t Exchange(int32_t& location, int32_t value) { return __atomic_exchange_n(&location, value, __ATOMIC_SEQ_CST); }
    static int64_t Exchange64(int64_t& location, int64_t value) { return __atomic_exchange_n(&location, value, __ATOMIC_SEQ_CST); }
    static float ExchangeSingle(float& location, float value);
    static double ExchangeDouble(double& location, double value);
    // Stores `value` when the location holds `comparand`; answers what it held.
    static int32_t CompareExchange(int32_t& location, int32_t value, int32_t comparand)
    {
        __atomic_compare_exchange_n(&location, &comparand, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return comparand;
    }
    static int64_t CompareExchange64(int64_t& location, int64_t value, int64_t comparand)
    {
        __atomic_compare_exchange_n(&location, &comparand, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return comparand;
    }
    // Bitwise comparison, as the core library compares floats here.
    static float CompareExchangeSingle(float& location, float value, float comparand);
    static double CompareExchangeDouble(double& location, double value, double comparand);
    static int64_t Read(const int64_t& location) { return __atomic_load_n(&location, __ATOMIC_SEQ_CST); }

    // References held in a Ref slot (a field): the slot's own reference moves with the value.
    static Ref<Object> ExchangeRef(Ref<Object>& location, Ref<Object> value);
    static Ref<Object> CompareExchangeRef(Ref<Object>& location, Ref<Object> value, Object* comparand);
    static void MemoryBarrier()
    {
#if QUARN_MANAGED_THREAD_CHECKER
        // The thread checker does not model a standalone fence; a seq_cst read-modify-write is one it sees.
        __atomic_fetch_add(&s_BarrierWord, 0, __ATOMIC_SEQ_CST);
#else
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
    }
#if QUARN_MANAGED_THREAD_CHECKER
    static inline int s_BarrierWord = 0;
#endif
};

void RegisterInterlocked(Image& image);
} // namespace managed
