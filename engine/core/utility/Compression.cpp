#include "engine/core/utility/Compression.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Lz4Compression.h"
#include "engine/core/utility/LzmaDecompressor.h"

// The memory manager finds a block's allocator by its address when the label does not own it.
void ICompressor::operator delete(void* ptr)
{
    FreeMemory(ptr, kMemDefault);
}

void IDecompressor::operator delete(void* ptr)
{
    FreeMemory(ptr, kMemDefault);
}

ICompressor* CreateCompressor(int32_t type, MemLabelId label)
{
    switch (type)
    {
    case kCompressionNone:
        return nullptr;
    case kCompressionLZ4:
        return QUARN_NEW_ALIGNED(Lz4Compressor, label, 16)();
    default:
        ErrorStringMsg("Compressing this format (%d) is not supported on this platform.", type);
        return nullptr;
    }
}

IDecompressor* CreateDecompressor(int32_t type, MemLabelId label)
{
    switch (type)
    {
    case kCompressionNone:
        return nullptr;
    case kCompressionLZMA:
        return QUARN_NEW_ALIGNED(LzmaDecompressor, label, 16)();
    case kCompressionLZ4:
    case kCompressionLZ4HC:
        return QUARN_NEW_ALIGNED(Lz4Decompressor, label, 16)();
    default:
        ErrorStringMsg("Decompressing this format (%d) is not supported on this platform.", type);
        return nullptr;
    }
}

void DestroyCompressor(ICompressor* compressor, MemLabelId label)
{
    QuarnDeleteObject(compressor, label);
}

void DestroyDecompressor(IDecompressor* decompressor, MemLabelId label)
{
    QuarnDeleteObject(decompressor, label);
}
