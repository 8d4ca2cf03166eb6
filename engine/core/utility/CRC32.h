#pragma once
// CRC-32 (reflected, polynomial 0xEDB88320): checks asset bundle data.
// CRC32End(CRC32Update(CRC32Begin(), data, n)) is the usual CRC-32 (zlib's crc32).
#include <cstddef>
#include <cstdint>

inline uint32_t CRC32Begin()
{
    return 0xFFFFFFFFu;
}

// One table step per byte, no inversion.
uint32_t CRC32Update(uint32_t crc, const void* bytes, size_t length);

inline uint32_t CRC32End(uint32_t crc)
{
    return ~crc;
}
