#pragma once
// LZ4 block compression (liblz4). Blocks are always handled whole: no streaming.
#include "engine/core/utility/Compression.h"

class Lz4Compressor : public ICompressor
{
public:
    CompressionType GetType() const override { return kCompressionLZ4; }
    size_t GetMaxCompressedSize(size_t sourceSize) const override;
    bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize) override;
    void* CreateStreamState() override { return nullptr; }
    void DestroyStreamState(void*) override {}
    bool CompressStream(void*, const void*, size_t*, void*, size_t*) override { return false; }
};

class Lz4Decompressor : public IDecompressor
{
public:
    // Also for data written with LZ4HC: the block format is the same.
    CompressionType GetType() const override { return kCompressionLZ4; }
    bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override;
    bool CreateStreamState(void**) override { return false; }
    void DestroyStreamState(void*) override {}
    bool DecompressStream(void*, const void*, size_t*, void*, size_t*, DecompressFinishMode) override
    {
        return false;
    }
};
