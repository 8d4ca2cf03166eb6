#pragma once
// xxHash32: the hash of engine strings in hash tables.
#include <cstddef>
#include <cstdint>

// The seed the engine hashes strings with. A key of several parts feeds the result of one part
// as the seed of the next.
const uint32_t kXXHashStringSeed = 0x8F37154B;

uint32_t ComputeXXHash32(const void* bytes, size_t length, uint32_t seed);
