#pragma once
// Start-up of the coroutine tests: the foundation tests' start-up, plus test functions
// registered under the names of the natives that later work provides (coroutine release,
// the real-time clock, compute-buffer destruction, culling-group disposal).
#include <atomic>
#include <cstdint>
#include <thread>
#include "tests/engine/scripting/api/ApiTestSupport.h"

namespace coroutinetest
{
struct NativeCalls
{
    std::atomic<int> releaseCoroutine{0};
    std::atomic<void*> lastReleasedPtr{nullptr};
    std::atomic<bool> releaseOnMainThread{true};
    std::atomic<bool> releaseRaises{false};
    std::atomic<int> destroyBuffer{0};
    std::atomic<int> cullingDispose{0};
    std::atomic<int> cullingFinalizerFailure{0};
    std::atomic<bool> cullingFinalizerOnMainThread{true};
    // The real-time clock the tests advance.
    std::atomic<float> realtime{0};
};
NativeCalls& Natives();
void EnsureStarted();
// Resets the counters and both logs.
void ResetNatives();
} // namespace coroutinetest
