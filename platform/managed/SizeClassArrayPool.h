#pragma once
// A pool of managed arrays of one element type, sorted into 16 size classes by the number of
// significant bits of their length (class 0: length 0; class i: lengths 2^(i-1) .. 2^i - 1).
// Requests round up to the next power of two; arrays of 32768 elements and more are made
// exactly and never kept. No lock: one thread uses a pool.
#include <cstdint>
#include "platform/managed/Runtime.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
template <typename T>
class SizeClassArrayPool
{
public:
    static const int kClassCount = 16;

    // The next power of two in 32-bit arithmetic: 0 gives 0, 1 gives 1, 3 gives 4.
    static uint32_t NextPowerOfTwo(uint32_t n)
    {
        n -= 1;
        n |= n >> 1;
        n |= n >> 2;
        n |= n >> 4;
        n |= n >> 8;
        n |= n >> 16;
        return n + 1;
    }
    static int SignificantBits(uint64_t n)
    {
        return n == 0 ? 0 : 64 - __builtin_clzll(n);
    }

    // An array of at least n elements; a negative n raises ArgumentOutOfRangeException. Null
    // only when memory runs out.
    Ref<Array> Alloc(int32_t n)
    {
        if (n < 0)
            RaiseArgumentOutOfRange("n");
        uint32_t r = NextPowerOfTwo(uint32_t(n));
        int sizeClass = SignificantBits(r);
        if (sizeClass < kClassCount)
        {
            Vector<Array*>& free = m_Free[sizeClass];
            if (!free.empty())
            {
                Array* a = free.back();
                free.pop_back();
                return Ref<Array>::Adopt(a);
            }
            return Array::New(ClassOf<T>(), r);
        }
        return Array::New(ClassOf<T>(), uint64_t(uint32_t(n)));
    }

    // Takes the array back (null does nothing); arrays of 32768 elements and more are dropped.
    void Collect(Ref<Array> array)
    {
        if (!array)
            return;
        int sizeClass = SignificantBits(array->GetLength());
        if (sizeClass >= kClassCount)
            return;
        m_Free[sizeClass].push_back(array.Detach());
    }

    // Free arrays held by one class (for tests and diagnostics).
    size_t GetFreeCount(int sizeClass) const { return m_Free[sizeClass].size(); }

    SizeClassArrayPool() = default;
    SizeClassArrayPool(const SizeClassArrayPool&) = delete;
    SizeClassArrayPool& operator=(const SizeClassArrayPool&) = delete;
    ~SizeClassArrayPool()
    {
        for (Vector<Array*>& free : m_Free)
            for (Array* a : free)
                a->Release();
    }

private:
    // Each entry holds one reference.
    Vector<Array*> m_Free[kClassCount];
};
} // namespace managed
