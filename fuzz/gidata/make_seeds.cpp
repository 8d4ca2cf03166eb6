// Writes the seed corpus of the GI data fuzz target from the sample project's first-scene GI
// folder (tools/sample): each file prefixed with its kind byte, plus a cut-short copy of each.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "engine/lighting/gi/GIDataFiles.h"
#include "engine/lighting/gi/GIDataStore.h"
#include "tools/sample/SampleGI.h"

namespace
{
bool WriteSeed(const std::string& path, uint8_t kind, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&kind, 1, 1, f) == 1 && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    std::string corpus = argc > 1 ? argv[1] : "fuzz/gidata/corpus";
    std::string scratch = std::filesystem::temp_directory_path().string() + "/gidata_seeds";
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    if (!samplecontent::WriteSampleGIData(scratch))
        return 1;
    const std::string folder = scratch + "/" + samplecontent::kSampleGIFolder;
    bool ok = true;
    for (int k = 0; k < kGIDataKindCount; ++k)
    {
        GIDataKind kind = GIDataKind(k);
        Hash128 hash = kind == kGIProbeSetCore || kind == kGIProbePositions ? samplecontent::SampleGIProbeSetHash()
                                                                            : samplecontent::SampleGISystemHash();
        std::string ext = GetGIDataExtension(kind).c_str();
        std::vector<uint8_t> bytes = ReadAll(folder + "/" + MakeGIDataFileName(hash, ext.c_str()).c_str());
        ok = ok && !bytes.empty();
        std::string name = corpus + "/gidata-" + ext.substr(0, 3);
        ok = ok && WriteSeed(name, uint8_t(kind), bytes);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
        ok = ok && WriteSeed(name + "-truncated", uint8_t(kind), cut);
    }
    std::filesystem::remove_all(scratch, ec);
    return ok ? 0 : 1;
}
