#pragma once
// A process-wide count bumped whenever any game object's component list changes, a behaviour
// joins or leaves its managers (its "active and enabled" answer changes) or a script behaviour
// gets another script instance. Caches of "which components does this object have and which of
// them are active" compare it once instead of walking the components again.
#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> g_ComponentSetEpoch;

inline uint64_t GetComponentSetEpoch()
{
    return g_ComponentSetEpoch.load(std::memory_order_relaxed);
}

inline void BumpComponentSetEpoch()
{
    g_ComponentSetEpoch.fetch_add(1, std::memory_order_relaxed);
}
