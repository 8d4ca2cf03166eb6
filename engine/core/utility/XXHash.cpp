#include "engine/core/utility/XXHash.h"
#include <xxhash.h>

uint32_t ComputeXXHash32(const void* bytes, size_t length, uint32_t seed)
{
    // libxxhash reads aligned and unaligned input with the same result.
    return XXH32(bytes, length, seed);
}
