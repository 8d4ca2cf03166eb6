#pragma once
// PooledArrayCache<T>: managed arrays of T kept for reuse in 16 power-of-two size classes. The
// runtime's size-class pool holds them (the Lua bridge's pooled string buffer uses the same
// one); this adds the game's names and its rules for lengths outside the pooled range.
#include <cstdint>
#include "platform/managed/SizeClassArrayPool.h"

namespace VelmoraGame
{
template <typename T>
class PooledArrayCache
{
public:
    static const int32_t kSizeClassCount = managed::SizeClassArrayPool<T>::kClassCount;

    // The smallest power of two >= n for 1 <= n <= 2^30; 0 for n <= 0.
    static int32_t NextPowerOfTwo(int32_t n)
    {
        return n <= 0 ? 0 : int32_t(managed::SizeClassArrayPool<T>::NextPowerOfTwo(uint32_t(n)));
    }
    // The number of significant bits of n (0 for n <= 0).
    static int32_t SizeClass(int32_t n)
    {
        return n <= 0 ? 0 : managed::SizeClassArrayPool<T>::SignificantBits(uint64_t(n));
    }

    // An array of at least n elements (a pooled one when its class has any; contents are what
    // was left in it); beyond class 15 a new array of exactly n. n <= 0 asks for length 0.
    managed::Ref<managed::Array> Get(int32_t n) { return m_Pool.Alloc(n < 0 ? 0 : n); }
    // Takes an array back into the class of its length (null does nothing; lengths of 32768
    // and more are dropped). Arrays are not cleared.
    void Return(managed::Ref<managed::Array> array) { m_Pool.Collect(std::move(array)); }

    size_t PooledCount(int32_t sizeClass) const { return m_Pool.GetFreeCount(sizeClass); }

private:
    managed::SizeClassArrayPool<T> m_Pool;
};
} // namespace VelmoraGame
