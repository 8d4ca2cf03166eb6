// FFmpeg's libraries in a program that links pal and nothing of FFmpeg (as the client and most test
// programs do): not loaded at its start, loaded by the first read of a media file; and missing, the
// read fails as a file that cannot be opened, the library named once, the program going on.
#include "platform/pal/MediaAsset.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace palmedialibraries_detail
{
bool Loaded(const char* soname)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

const char* const kLibraries[] = {"libavformat.so", "libavcodec.so", "libavutil.so", "libswscale.so", "libswresample.so"};

// The process's mapped FFmpeg libraries, by name, from its own map.
std::string MappedMedia()
{
    std::ifstream maps("/proc/self/maps");
    std::string found;
    for (std::string line; std::getline(maps, line);)
        for (const char* name : kLibraries)
            if (line.find(std::string("/") + name) != std::string::npos && found.find(name) == std::string::npos)
                found += std::string(name) + " ";
    return found;
}

// The error of opening `path` as media.
std::string OpenError(const std::string& path)
{
    std::shared_ptr<pal::AVURLAsset> asset = pal::AVURLAsset::initWithURL_options(pal::NSURL{"file://" + path}, true);
    if (asset == nullptr)
        return "no asset";
    std::string error;
    const bool opened = asset->OpenContainer(&error) != nullptr;
    return opened ? "opened" : error;
}

std::string WriteJunk(const pal::TemporaryFolders& home)
{
    const std::string path = home.Root() + "/junk.mp4";
    std::ofstream(path) << "not a movie, only some bytes that no demuxer takes for one\n";
    return path;
}
} // namespace palmedialibraries_detail

TEST(PalMediaLibraries, AreLoadedByTheFirstMediaReadNotAtTheStart)
{
    namespace d = palmedialibraries_detail;
    EXPECT_EQ(d::MappedMedia(), "") << "mapped at the start";
    pal::TemporaryFolders home;
    const std::string error = d::OpenError(d::WriteJunk(home));
    // FFmpeg's own answer: the demuxer read the bytes and found no format.
    EXPECT_EQ(error.rfind("Cannot Open: ", 0), 0u) << error;
    EXPECT_NE(d::MappedMedia().find("libavformat.so"), std::string::npos) << d::MappedMedia();
}

// The test runs itself again (PAL_MEDIA_CHILD set) with the libraries' search path first on a
// folder whose libavutil is no library, and reads its account.
TEST(PalMediaLibraries, AMissingLibraryFailsTheReadAsAFileThatCannotBeOpened)
{
    namespace d = palmedialibraries_detail;
    pal::TemporaryFolders home;
    if (std::getenv("PAL_MEDIA_CHILD") != nullptr)
    {
        const std::string junk = d::WriteJunk(home);
        for (int i = 0; i < 2; ++i)
            std::printf("read %d: %s\n", i, d::OpenError(junk).c_str());
        std::printf("still running\n");
        return;
    }
    const std::string folder = home.Root() + "/libs";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    // Every major version the name could carry: the one built against is among them.
    for (int major = 50; major < 70; ++major)
        std::ofstream(folder + "/libavutil.so." + std::to_string(major)) << "not a shared object\n";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    const std::string out = home.Root() + "/child.txt";
    const int status = std::system(("PAL_MEDIA_CHILD=1 LD_LIBRARY_PATH='" + folder + "' '" + self +
                                    "' --gtest_filter=PalMediaLibraries.AMissingLibraryFailsTheReadAsAFileThatCannotBeOpened > '" + out + "' 2>&1")
                                       .c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("read 0: Cannot Open\n"), std::string::npos) << log;
    EXPECT_NE(log.find("read 1: Cannot Open\n"), std::string::npos) << log;
    EXPECT_NE(log.find("still running"), std::string::npos) << log;
    // Named once, however many reads fail.
    const size_t named = log.find("Media: cannot open libavutil.so.");
    ASSERT_NE(named, std::string::npos) << log;
    EXPECT_EQ(log.find("Media: cannot open", named + 1), std::string::npos) << log;
}
