// Writes the archive fuzz target's seed of one LZMA block that inflates 512 MB of zeros, with the
// engine's archive writer: some 76 KB that a reader once held inflated for as long as it was open.
#include <cstdio>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/archive/ArchiveWriter.h"

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "fuzz/archive/corpus";
    const uint32_t size = 512u << 20;
    dynamic_array<uint8_t> zeros(size, uint8_t(0), kMemTempAlloc);
    ArchiveWriter writer(kCompressionLZMA, size);
    writer.AddNode("zeros", zeros.data(), zeros.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!writer.Write(bytes))
        return 1;
    FILE* f = std::fopen((dir + "/lzma-512mb-block").c_str(), "wb");
    if (f == nullptr)
        return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    std::printf("%zu bytes\n", bytes.size());
    return ok ? 0 : 1;
}
