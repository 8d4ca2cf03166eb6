#include "engine/core/utility/Lz4Compression.h"
#include <lz4.h>
#include <memory>

namespace
{
// LZ4 works with signed 32-bit sizes.
const size_t kLz4MaxSize = 0x7FFFFFFE;
} // namespace

size_t Lz4Compressor::GetMaxCompressedSize(size_t sourceSize) const
{
    // LZ4's compress-bound rule (0 for sizes LZ4 cannot compress).
    if (sourceSize > static_cast<size_t>(LZ4_MAX_INPUT_SIZE))
        return 0;
    return static_cast<size_t>(LZ4_compressBound(static_cast<int>(sourceSize)));
}

bool Lz4Compressor::Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize)
{
    if (destinationSize == nullptr || sourceSize > kLz4MaxSize || *destinationSize > kLz4MaxSize)
        return false;
    // The compressor's state (16 KiB) goes on the heap: the default call keeps it on the stack,
    // which overflows a background worker's 32 KiB stack.
    std::unique_ptr<char[]> state(new char[size_t(LZ4_sizeofState())]);
    const int produced = LZ4_compress_fast_extState(state.get(), static_cast<const char*>(source),
                                                    static_cast<char*>(destination), static_cast<int>(sourceSize),
                                                    static_cast<int>(*destinationSize), 1);
    *destinationSize = produced > 0 ? static_cast<size_t>(produced) : 0;
    return produced > 0;
}

bool Lz4Decompressor::Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize)
{
    if (sourceSize == nullptr || destinationSize == nullptr || *sourceSize > kLz4MaxSize ||
        *destinationSize > kLz4MaxSize)
        return false;
    // The whole block is consumed, so the source size stays as it is.
    const int produced = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                             static_cast<int>(*sourceSize), static_cast<int>(*destinationSize));
    // A negative result is corrupt or oversized input: report failure with nothing produced.
    *destinationSize = produced > 0 ? static_cast<size_t>(produced) : 0;
    return produced > 0;
}
