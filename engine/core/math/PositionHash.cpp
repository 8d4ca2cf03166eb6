#include "engine/core/math/PositionHash.h"

#include <chrono>
#include <random>

uint64_t PositionHashKey()
{
    static const uint64_t key = [] {
        uint64_t k = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        k ^= uint64_t(reinterpret_cast<uintptr_t>(&k));
        try
        {
            std::random_device device;
            k ^= (uint64_t(device()) << 32) ^ device();
        }
        catch (...)
        {
            // No entropy source: the clock and the stack's place stand in.
        }
        return MixBits64(k);
    }();
    return key;
}
