#pragma once
// Compression by type number: readers and writers ask the factory for a compressor or
// decompressor of the type stored in their data and call it through these interfaces.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

// The value stored in files.
enum CompressionType : int32_t
{
    kCompressionNone = 0,
    kCompressionLZMA = 1,
    kCompressionLZ4 = 2,
    kCompressionLZ4HC = 3, // LZ4 data written with the high-compression variant
    kCompressionCount
};

// How a streamed decode may end when it reaches the end of the destination.
enum DecompressFinishMode : int32_t
{
    kDecompressFinishAny = 0, // stop anywhere
    kDecompressFinishEnd = 1, // the stream must end exactly at the end of the destination
};

class ICompressor
{
public:
    virtual ~ICompressor() {}
    // A plain delete frees the object through the memory manager, whatever label it was made with.
    static void operator delete(void* ptr);
    virtual CompressionType GetType() const = 0;
    // The largest output that compressing `sourceSize` bytes can produce.
    virtual size_t GetMaxCompressedSize(size_t sourceSize) const = 0;
    // `destinationSize` is the capacity on entry and the produced length on success.
    virtual bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize) = 0;
    // No compressor of the engine streams: these answer null, nothing and false.
    virtual void* CreateStreamState() = 0;
    virtual void DestroyStreamState(void* state) = 0;
    virtual bool CompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                                size_t* destinationSize) = 0;
};

class IDecompressor
{
public:
    virtual ~IDecompressor() {}
    static void operator delete(void* ptr);
    virtual CompressionType GetType() const = 0;
    // Sizes are in/out: capacity and available input on entry, produced and consumed on exit.
    virtual bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) = 0;
    // Creates a stream state when *state is null, else resets the given one. False only for a
    // decompressor without streaming.
    virtual bool CreateStreamState(void** state) = 0;
    virtual void DestroyStreamState(void* state) = 0;
    // Continues the stream where the previous call on the same state stopped.
    virtual bool DecompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                                  size_t* destinationSize, DecompressFinishMode finishMode) = 0;
};

// Null for type 0 (silently) and for types without a compressor on this platform (with an error).
ICompressor* CreateCompressor(int32_t type, MemLabelId label);
// Null for type 0 (silently) and for unknown types (with an error).
IDecompressor* CreateDecompressor(int32_t type, MemLabelId label);

// Destroys an object made by the factory; `label` is the one given to the factory. A plain
// delete does the same.
void DestroyCompressor(ICompressor* compressor, MemLabelId label);
void DestroyDecompressor(IDecompressor* decompressor, MemLabelId label);
