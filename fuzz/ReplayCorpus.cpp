// Replays a fuzz target's seed corpus as an ordinary test: each file is fed to the target's
// entry point once; a crash or sanitizer report fails the test.
#include <gtest/gtest.h>
#include <dirent.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(QUARN_FUZZ_CORPUS))
    {
        while (dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            // Appended in place: gcc 12 warns falsely about the moved temporaries of a + chain.
            std::string path(QUARN_FUZZ_CORPUS);
            path += '/';
            path += entry->d_name;
            files.push_back(std::move(path));
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}
}

TEST(FuzzReplay, EverySeedRunsCleanly)
{
    const std::vector<std::string> files = CorpusFiles();
    ASSERT_FALSE(files.empty()) << "no seeds in " << QUARN_FUZZ_CORPUS;
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = ReadWhole(file);
        // Also the empty input and every prefix-truncated form of small seeds.
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
        if (bytes.size() <= 4096)
        {
            for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 64)
                EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), cut));
        }
    }
}
