#pragma once
// LZMA decoding (the LZMA SDK). Data is a 5-byte properties header followed by the raw stream
// (no size field; the end mark is optional): the caller knows the uncompressed size.
#include "engine/core/utility/Compression.h"

class LzmaDecompressor : public IDecompressor
{
public:
    CompressionType GetType() const override { return kCompressionLZMA; }
    bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override;
    bool CreateStreamState(void** state) override;
    void DestroyStreamState(void* state) override;
    bool DecompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                          size_t* destinationSize, DecompressFinishMode finishMode) override;
};
