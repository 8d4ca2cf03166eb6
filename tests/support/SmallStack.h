#pragma once
// Runs a test body on a thread of its own with a small stack, so that a walk whose depth follows
// the data overflows it at once instead of passing on the main thread's 8 MiB.
#include <gtest/gtest.h>
#include <pthread.h>
#include <cstddef>

namespace testsupport
{
// A stack that holds a few thousand frames of a recursive walk at most.
constexpr size_t kSmallTestStack = 256 * 1024;

template <typename Body>
void RunOnASmallStack(Body& body, size_t stackBytes = kSmallTestStack)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    auto run = [](void* b) -> void* {
        (*static_cast<Body*>(b))();
        return nullptr;
    };
    const int made = pthread_create(&thread, &attributes, run, &body);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(made, 0);
    pthread_join(thread, nullptr);
}
} // namespace testsupport
