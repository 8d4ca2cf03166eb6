#pragma once
// The layout shared by QuarnDefaultAllocator and the large blocks of DynamicHeapAllocator:
// a system block of size + alignment + 7 bytes; the user pointer is the first aligned
// address at least 8 bytes in; the u64 before it holds size << 1 | (padding != 0); padding
// bytes read 0xAA except the last four, which hold the padding length.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace PaddedBlockHeader
{
inline size_t SystemSize(size_t size, size_t alignment)
{
    return size + alignment + 7;
}

inline size_t PaddingFor(const void* systemBlock, size_t alignment)
{
    return (alignment - 1) & (0 - (reinterpret_cast<uintptr_t>(systemBlock) + 8));
}

inline size_t GetPadding(const void* ptr)
{
    uint64_t header;
    memcpy(&header, static_cast<const char*>(ptr) - 8, 8);
    if ((header & 1) == 0)
        return 0;
    uint32_t padding;
    memcpy(&padding, static_cast<const char*>(ptr) - 12, 4);
    return padding;
}

inline size_t GetSize(const void* ptr)
{
    uint64_t header;
    memcpy(&header, static_cast<const char*>(ptr) - 8, 8);
    return static_cast<size_t>(header >> 1);
}

inline void* GetSystemBlock(void* ptr)
{
    return static_cast<char*>(ptr) - 8 - GetPadding(ptr);
}

// Writes padding fill and header for a block of `size` at the given padding.
inline void* Write(void* systemBlock, size_t size, size_t padding)
{
    char* base = static_cast<char*>(systemBlock);
    char* ptr = base + 8 + padding;
    if (padding != 0)
    {
        if (padding == 8)
        {
            // The common case (a 16-byte-aligned system block): one store, not a call.
            const uint32_t fill = 0xAAAAAAAAu;
            memcpy(base, &fill, 4);
        }
        else
        {
            memset(base, 0xAA, padding - 4);
        }
        uint32_t len = static_cast<uint32_t>(padding);
        memcpy(ptr - 12, &len, 4);
    }
    uint64_t header = (static_cast<uint64_t>(size) << 1) | (padding != 0 ? 1u : 0u);
    memcpy(ptr - 8, &header, 8);
    return ptr;
}

inline void* Setup(void* systemBlock, size_t size, size_t alignment)
{
    return Write(systemBlock, size, PaddingFor(systemBlock, alignment));
}
} // namespace PaddedBlockHeader
