#pragma once
// The per-thread memory set-up and clean-up every engine thread runs around its entry
// function: the thread's temporary-memory block is created before and released after.
#include <cstdint>

void ThreadMemoryInitialize(uint64_t tempAllocatorSize);
void ThreadMemoryCleanup();
