// Writes the bundle load target's seeds of content LZMA folds and LZ4 cannot: one streamed LZMA
// block over 16 MiB repeating a random period (a 128 KiB block, and 65,537 bytes, one past LZ4's
// window), each some 70-140 KB, whose copy in memory holds all 16 MiB. Run by hand:
// make_bundleload_seeds fuzz/bundleload/corpus. The first byte of a seed picks the memory load.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/archive/ArchiveFormat.h"
#include "engine/files/archive/ArchiveWriter.h"

namespace
{
bool WriteSeed(const std::string& path, uint32_t period)
{
    const size_t kSize = size_t(16) << 20;
    dynamic_array<uint8_t> block(kMemTempAlloc);
    uint32_t seed = 0x2545f491u ^ period;
    for (uint32_t i = 0; i < period; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        block.push_back(uint8_t(seed >> 24));
    }
    dynamic_array<uint8_t> resource(kMemTempAlloc);
    resource.resize_uninitialized(kSize);
    for (size_t i = 0; i < kSize; ++i)
        resource[i] = block[i % period];
    const char serialized[] = "not a serialized file: the conversion comes first";
    ArchiveWriter writer(kCompressionLZMA, uint32_t(kSize + sizeof(serialized)), true);
    writer.AddNode("CAB-folds", serialized, sizeof(serialized), kArchiveNodeSerializedFile);
    writer.AddNode("CAB-folds.resS", resource.data(), resource.size(), 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!writer.Write(bytes))
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fputc(2, f) == 2 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size() + 1);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "fuzz/bundleload/corpus";
    return WriteSeed(dir + "/bundle-lzma-folds-block-128k", 0x20000) &&
                   WriteSeed(dir + "/bundle-lzma-folds-period-65537", 65537)
               ? 0
               : 1;
}
