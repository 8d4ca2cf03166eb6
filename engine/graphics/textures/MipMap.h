#pragma once
// Byte sizes of mip levels and chains in any texture format, and the in-place creation of
// the levels of an uncompressed chain from its level 0.
#include <cstdint>

uint64_t ComputeMipmapSize(int32_t width, int32_t height, int32_t format);
uint64_t ComputeMipChainSize(int32_t width, int32_t height, int32_t format, int32_t levelCount);
uint64_t ComputeTextureSize(int32_t width, int32_t height, int32_t format);
uint64_t ComputeMipLevelSize(int32_t width, int32_t height, int32_t format, int32_t level);

// Fills levels 1 and up of the chain at `data` (level 0 first, levels packed one after the
// other) by successive halving. Formats outside the CPU pixel formats are left untouched.
void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t format);
