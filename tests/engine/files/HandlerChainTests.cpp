// The handler chain and the player data archive in front of the local files.
#include <gtest/gtest.h>
#include <cstdarg>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/files/HandlerChain.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/files/archive/ArchiveFileSystem.h"
#include "platform/pal/Folders.h"
#include "tests/engine/files/archive/ArchiveTestSupport.h"

namespace handler_chain_tests_ns {

using namespace archivetest;

namespace
{
std::vector<std::string> g_Console;

bool CaptureConsole(int, const char* format, va_list args)
{
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    g_Console.push_back(text);
    return false;
}

class HandlerChainTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        g_Console.clear();
        SetConsoleHook(&CaptureConsole);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        FilesTest::TearDown();
    }
};
} // namespace

TEST_F(HandlerChainTest, EmptyChainAnswersNothing)
{
    HandlerChain chain;
    FileEntryData entry;
    entry.SetPath("/x");
    chain.AttachEntry(entry);
    EXPECT_EQ(entry.GetHandler(), &chain);
    EXPECT_FALSE(chain.Exists(entry));
    EXPECT_FALSE(chain.Open(entry, kFileOpenRead, 0));
    EXPECT_FALSE(chain.IsDirectory(entry));
    EXPECT_FALSE(chain.HandlesPath("/x"));
    EXPECT_EQ(chain.Size(entry), 0u);
    EXPECT_EQ(chain.GetModificationTime(entry), 0);
    EXPECT_EQ(chain.GetLastPathComponent("/x"), nullptr);
    EXPECT_EQ(std::string(chain.ToAbsolutePath("rel/x").c_str()), "rel/x");
    FileEnumerationRecords records(kMemTempAlloc);
    EXPECT_FALSE(chain.Enumerate(entry, records, true, nullptr, 0));
    uint64_t a = 1, b = 1;
    chain.GetWordPair(entry, a, b);
    EXPECT_EQ(a + b, 0u);
    EXPECT_STREQ(chain.GetName(), "Chain");
}

TEST_F(HandlerChainTest, MissingPlayerDataArchiveKeepsTheLocalFiles)
{
    FileSystem& fs = GetFileSystem();
    const std::string path = Path("data.quarn3d");
    EXPECT_FALSE(fs.InstallPlayerDataArchive(m_Dir.c_str(), path.c_str()));
    ASSERT_EQ(g_Console.size(), 1u);
    EXPECT_EQ(g_Console[0], "Player data archive not found at `" + path + "`, using local filesystem\n");
    EXPECT_EQ(fs.GetDefaultHandler(), fs.GetLocalFileSystem());
    EXPECT_EQ(fs.GetPlayerDataArchive(), nullptr);
}

TEST_F(HandlerChainTest, UnreadableArchiveStillInstallsTheChain)
{
    FileSystem& fs = GetFileSystem();
    const std::string path = Path("data.quarn3d");
    WriteFile(path, "not an archive at all");
    EXPECT_FALSE(fs.InstallPlayerDataArchive(m_Dir.c_str(), path.c_str()));
    ASSERT_FALSE(g_Console.empty());
    EXPECT_EQ(g_Console.back(), "Failed to install Player data archive: " + path + "!");
    EXPECT_STREQ(fs.GetDefaultHandler()->GetName(), "Chain");
    // The local files are still reached through the chain.
    WriteFile(Path("plain.txt"), "plain");
    EXPECT_EQ(ReadWhole(Path("plain.txt").c_str()), "plain");
}

TEST_F(HandlerChainTest, ArchiveIsSearchedBeforeTheLocalFiles)
{
    FileSystem& fs = GetFileSystem();
    const std::string archivePath = Path("data.quarn3d");
    WriteFile(archivePath, MakeArchive({{"globalgamemanagers", "from archive", 4},
                                        {"Shared", "", kArchiveNodeDirectory},
                                        {"Shared/level0", "level", 4}}));
    mkdir(Path("Shared").c_str(), 0755);
    WriteFile(Path("globalgamemanagers"), "from disk, longer");
    WriteFile(Path("Shared/disk.txt"), "d");
    WriteFile(Path("only-on-disk"), "disk");

    ASSERT_TRUE(fs.InstallPlayerDataArchive(m_Dir.c_str(), archivePath.c_str()));
    EXPECT_TRUE(g_Console.empty());
    HandlerChain* chain = static_cast<HandlerChain*>(fs.GetDefaultHandler());
    ASSERT_STREQ(chain->GetName(), "Chain");
    EXPECT_EQ(chain->GetCount(), 2u);

    EXPECT_EQ(ReadWhole(Path("globalgamemanagers").c_str()), "from archive");
    EXPECT_EQ(FileLength(core::string(Path("globalgamemanagers").c_str())), 12u);
    EXPECT_EQ(ReadWhole(Path("only-on-disk").c_str()), "disk");
    EXPECT_EQ(ReadWhole(Path("Shared/level0").c_str()), "level");
    EXPECT_TRUE(IsDirectoryAtPath(core::string(Path("Shared").c_str())));
    EXPECT_FALSE(IsDirectoryAtPath(core::string(Path("Nothing").c_str())));

    // Touch is never passed on, even for a file on disk.
    FileEntryData disk(Path("only-on-disk").c_str());
    EXPECT_EQ(disk.GetHandler(), chain);
    EXPECT_FALSE(chain->TouchFile(disk));
    // Changing operations fall through the read-only archive to the local files.
    EXPECT_TRUE(disk.Delete(false));
    EXPECT_FALSE(FileExists(core::string(Path("only-on-disk").c_str())));

    // Both handlers enumerate into one list, the archive's items first.
    FileEnumerationRecords records(kMemTempAlloc);
    ASSERT_TRUE(fs.Enumerate(Path("Shared").c_str(), records, false, 0));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::string(records[0].path), Path("Shared/level0"));
    EXPECT_EQ(std::string(records[1].path), Path("Shared/disk.txt"));

    // A second installation keeps the first archive file system and chain.
    ArchiveFileSystem* archive = fs.GetPlayerDataArchive();
    const std::string second = Path("second.quarn3d");
    WriteFile(second, MakeArchive({{"extra", "x", 0}}));
    EXPECT_TRUE(fs.InstallPlayerDataArchive(m_Dir.c_str(), second.c_str()));
    EXPECT_EQ(fs.GetPlayerDataArchive(), archive);
    EXPECT_EQ(fs.GetDefaultHandler(), chain);
    EXPECT_EQ(ReadWhole(Path("extra").c_str()), "x");
}

namespace
{
// The application's folder at `bundle`, its documents folder below it (a portable layout).
class ChainTestFolders : public pal::Folders
{
public:
    explicit ChainTestFolders(std::string bundle) : m_Bundle(std::move(bundle)) {}
    ~ChainTestFolders() override { pal::SetFolders(nullptr); }
    std::optional<std::string> Path(pal::Folder folder) override
    {
        if (folder == pal::Folder::kBundle)
            return m_Bundle;
        if (folder == pal::Folder::kDocuments)
            return m_Bundle + "/Documents";
        return std::nullopt;
    }

private:
    std::string m_Bundle;
};
} // namespace

// With the player data archive in front of the local files, where a file came from is what the
// handler holding it says: the archive's nodes and the application's files are its own, a file
// saved in its documents folder and a file that is nowhere are not. The chain answered "its own"
// for everything.
TEST_F(HandlerChainTest, TheChainTellsWhereAFileCameFromByTheHandlerHoldingIt)
{
    FileSystem& fs = GetFileSystem();
    const std::string archivePath = Path("data.quarn3d");
    WriteFile(archivePath, MakeArchive({{"globalgamemanagers", "from archive", 4}}));
    mkdir(Path("Documents").c_str(), 0755);
    WriteFile(Path("level0.resS"), "shipped");
    WriteFile(Path("Documents/saved.ogg"), "saved");
    ChainTestFolders folders(m_Dir);
    pal::SetFolders(&folders);
    ASSERT_TRUE(fs.InstallPlayerDataArchive(m_Dir.c_str(), archivePath.c_str()));
    ASSERT_STREQ(fs.GetDefaultHandler()->GetName(), "Chain");
    struct Row
    {
        const char* what;
        const char* file;
        bool downloaded;
    };
    const Row rows[] = {
        {"a node of the player data archive", "globalgamemanagers", false},
        {"a shipped file beside it", "level0.resS", false},
        {"a file saved in the documents folder", "Documents/saved.ogg", true},
        {"a file that is nowhere", "missing.ogg", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(fs.IsDownloadedContent(Path(row.file).c_str()), row.downloaded);
    }
}

}  // namespace handler_chain_tests_ns
