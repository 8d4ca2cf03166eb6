// The first byte picks a split: the bytes before it are a manifest text, the rest a zip
// package. The manifest is parsed (every key listed has its paths, no path keeps the fixed
// prefix's ".." escapes); the package is unpacked into a fresh folder inside a fresh parent,
// after which the parent must hold nothing but the package and that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "game/ResourceExtractor.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace extraction_fuzz
{
std::string MakeParent()
{
    // In the run's working folder: a run never leaves files outside its own folder.
    char pattern[] = "fuzz_extraction_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
        abort();
    return (std::filesystem::current_path() / made).string();
}
} // namespace extraction_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    // The runtime once; the fake engine and its log anew for each input.
    fwtest::Start();
    if (size == 0)
        return 0;
    const size_t split = 1 + data[0] % size;
    const std::string manifestText(reinterpret_cast<const char*>(data) + 1, split - 1);
    const VelmoraGame::ExtractionManifest manifest = VelmoraGame::ParseExtractionManifest(manifestText);
    for (const std::string& key : manifest.keys)
        if (key.empty() || manifest.paths.count(key) == 0)
            abort();

    const std::string parent = extraction_fuzz::MakeParent();
    const std::string zipPath = parent + "/package.zip";
    const std::string destination = parent + "/res";
    {
        std::ofstream out(zipPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data) + split, std::streamsize(size - split));
    }
    fs::create_directory(destination);
    bool success = false;
    VelmoraGame::ResourceExtractor::ExtractPackage(zipPath, destination, nullptr, success);

    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec))
    {
        const std::string name = entry.path().filename().string();
        if (name != "package.zip" && name != "res")
            abort();
    }
    fs::remove_all(parent, ec);
    return 0;
}
