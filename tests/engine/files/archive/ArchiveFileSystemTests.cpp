// Archive file system and asset bundle file system: node lookup, open files, enumeration,
// mounting order and the "archive:/" prefix.
#include <gtest/gtest.h>
#include <algorithm>
#include <thread>
#include <vector>
#include "engine/files/archive/ArchiveFileSystem.h"
#include "engine/files/archive/AssetBundleFileSystem.h"
#include "tests/engine/files/archive/ArchiveTestSupport.h"

using namespace archivetest;

namespace
{
class ArchiveFileSystemTest : public FilesTest
{
protected:
    void TearDown() override
    {
        DestroyAssetBundleFileSystem();
        FilesTest::TearDown();
    }
    std::string WriteArchive(const char* name, const std::vector<NodeSpec>& nodes, uint32_t compression = 2)
    {
        const std::string path = Path(name);
        WriteFile(path, MakeArchive(nodes, compression, 4096));
        return path;
    }
    static std::vector<std::string> EnumeratePaths(ArchiveFileSystem& fs, const char* path, bool recursive,
                                                   uint32_t filter = 0)
    {
        FileEntryData bound(path);
        bound.SetHandlers(&fs, &fs);
        FileEnumerationRecords records(kMemTempAlloc);
        std::vector<std::string> out;
        if (!fs.Enumerate(bound, records, recursive, nullptr, filter))
            out.push_back("<failed>");
        for (size_t i = 0; i < records.size(); ++i)
            out.push_back(std::string(records[i].path) + (records[i].isDirectory ? "/" : ""));
        return out;
    }
};

// Binds a path to the given handler, whatever the registry would choose.
FileEntryData Bind(FileSystemHandler& handler, const std::string& path)
{
    FileEntryData entry;
    entry.SetPath(path.c_str());
    handler.AttachEntry(entry);
    return entry;
}
} // namespace

TEST_F(ArchiveFileSystemTest, MountedNodesOpenReadAndSeek)
{
    const std::string big = Payload(20000, 1);
    const std::string archive = WriteArchive("data.quarn3d", {{"globalgamemanagers", big, 4}, {"level0", "L0", 4}});
    const std::string mount = Path("data");
    ArchiveFileSystem fs((mount + "/").c_str());
    ASSERT_TRUE(fs.MountArchive(archive.c_str(), nullptr));
    EXPECT_FALSE(fs.MountArchive(archive.c_str(), nullptr)) << "an archive path is mounted once";
    EXPECT_TRUE(fs.HasStorages());

    FileEntryData node = Bind(fs, mount + "/globalgamemanagers");
    EXPECT_TRUE(fs.Exists(node));
    EXPECT_FALSE(fs.IsDirectory(node));
    EXPECT_EQ(fs.Size(node), big.size());
    FileEntryData doubled = Bind(fs, mount + "//globalgamemanagers");
    EXPECT_FALSE(fs.Exists(doubled)) << "only one '/' after the mount path is skipped";
    EXPECT_EQ(fs.Size(doubled), 0u);
    EXPECT_FALSE(fs.Open(doubled, kFileOpenRead, 0));
    // The archive's own folder is the mount path here, so it is claimed as well.
    EXPECT_TRUE(fs.HandlesPath((mount + "/x").c_str()));
    EXPECT_EQ(std::string(fs.ToAbsolutePath("level0").c_str()), mount + "/level0");

    EXPECT_FALSE(fs.Open(node, kFileOpenWrite, 0));
    EXPECT_FALSE(fs.Open(node, kFileOpenReadWrite, 0));
    ASSERT_TRUE(fs.Open(node, kFileOpenRead, 0));
    std::string got(big.size(), '\0');
    uint64_t n = 0;
    ASSERT_TRUE(fs.ReadAt(node, 0, got.size(), got.data(), &n));
    EXPECT_EQ(n, big.size());
    EXPECT_EQ(got, big);
    // Reads past the node's end: one byte beyond fails, at the end reads nothing.
    char c;
    EXPECT_FALSE(fs.ReadAt(node, big.size() + 1, 1, &c, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(fs.ReadAt(node, big.size(), 1, &c, &n));
    EXPECT_EQ(n, 0u);
    // Reads are clamped to the node: the next node's bytes never leak in.
    std::string tail(100, '\0');
    ASSERT_TRUE(fs.ReadAt(node, big.size() - 10, 100, tail.data(), &n));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(tail.substr(0, 10), big.substr(big.size() - 10));

    EXPECT_FALSE(fs.Seek(node, 0, kFileSeekEnd));
    ASSERT_TRUE(fs.Seek(node, 100, kFileSeekBegin));
    ASSERT_TRUE(fs.Seek(node, 10, kFileSeekCurrent));
    EXPECT_EQ(fs.Position(node), 110u);
    EXPECT_TRUE(fs.Seek(node, 1, kFileSeekEnd));
    EXPECT_EQ(fs.Position(node), big.size() - 1);
    EXPECT_FALSE(fs.Seek(node, -5, kFileSeekBegin));
    EXPECT_FALSE(fs.Write(node, 1, "x", &n));
    EXPECT_TRUE(fs.Close(node));
    EXPECT_FALSE(fs.Close(node));

    // Read-only: every changing operation is refused.
    EXPECT_FALSE(fs.Delete(node, true));
    EXPECT_FALSE(fs.CreateFile(node));
    EXPECT_FALSE(fs.TouchFile(node));
    EXPECT_EQ(fs.GetModificationTime(node), 0);
}

TEST_F(ArchiveFileSystemTest, EnumerateListsChildrenInKeyOrder)
{
    const std::string archive = WriteArchive("e.archive", {{"a", "", kArchiveNodeDirectory},
                                                           {"a/b", "", kArchiveNodeDirectory},
                                                           {"a/b/c", "c", 0},
                                                           {"a/.hidden", "h", 0},
                                                           {"ab", "ab", 0},
                                                           {"a.txt", "t", 0}});
    ArchiveFileSystem fs("/nowhere");
    ASSERT_TRUE(fs.MountArchive(archive.c_str(), nullptr));
    const std::string folder = m_Dir;
    EXPECT_EQ(EnumeratePaths(fs, "/nowhere/a", false),
              (std::vector<std::string>{folder + "/a/.hidden", folder + "/a/b/"}));
    EXPECT_EQ(EnumeratePaths(fs, "/nowhere/a/", true),
              (std::vector<std::string>{folder + "/a/.hidden", folder + "/a/b/", folder + "/a/b/c"}));
    EXPECT_EQ(EnumeratePaths(fs, "/nowhere/a", true, kEnumerateSkipVisibleDirectories | kEnumerateSkipSpecialNames),
              (std::vector<std::string>{folder + "/a/b/c"}));
    EXPECT_EQ(EnumeratePaths(fs, "/nowhere/", false),
              (std::vector<std::string>{folder + "/a/", folder + "/a.txt", folder + "/ab"}));
    EXPECT_EQ(EnumeratePaths(fs, "/nowhere/zz", false), (std::vector<std::string>{"<failed>"}));
    // Not under the mount path or the archive folder: keys come back relative.
    EXPECT_EQ(EnumeratePaths(fs, "a/b", false), (std::vector<std::string>{"a/b/c"}));
}

TEST_F(ArchiveFileSystemTest, LaterStorageWinsAndRemovalErasesOnlyItsOwnKeys)
{
    ArchiveStorageReader* first = OpenReader(WriteArchive("1.archive", {{"CAB-1", "first", 4}, {"only-1", "one", 0}}));
    ArchiveStorageReader* second = OpenReader(WriteArchive("2.archive", {{"CAB-1", "second!", 4}}));
    first->SetNodePrefix("CAB-1/");
    second->SetNodePrefix("CAB-1/");
    ArchiveFileSystem fs("archive:/");
    EXPECT_FALSE(fs.HasStorages());
    fs.AddStorage(first);
    fs.AddStorage(second);
    FileEntryData entry = Bind(fs, "archive:/CAB-1/CAB-1");
    FileEntryData onlyFirst = Bind(fs, "archive:/CAB-1/only-1");
    EXPECT_EQ(fs.Size(entry), 7u);

    // Removing the earlier storage leaves the shared key with the storage that took it over.
    fs.RemoveStorage(first);
    EXPECT_TRUE(fs.Exists(entry));
    EXPECT_EQ(fs.Size(entry), 7u);
    EXPECT_FALSE(fs.Exists(onlyFirst));
    fs.AddStorage(first); // now the later mount again: it wins the key back
    EXPECT_EQ(fs.Size(entry), 5u);
    fs.RemoveStorage(first);
    EXPECT_FALSE(fs.Exists(entry)) << "the departing storage's key is erased, not handed back";
    fs.AddStorage(first);
    fs.AddStorage(second);

    // An open node keeps its reader alive after removal and release.
    ASSERT_TRUE(fs.Open(entry, kFileOpenRead, 0));
    fs.RemoveStorage(second);
    EXPECT_FALSE(fs.Exists(entry)) << "the key pointed to the departing storage";
    EXPECT_TRUE(fs.Exists(onlyFirst));
    fs.RemoveStorage(second); // not mounted any more: nothing changes
    EXPECT_TRUE(fs.HasStorages());
    EXPECT_TRUE(fs.Exists(onlyFirst));
    CloseReader(second);
    std::string got(7, '\0');
    uint64_t n = 0;
    EXPECT_TRUE(fs.Read(entry, 7, got.data(), &n));
    EXPECT_EQ(got, "second!");
    EXPECT_TRUE(fs.Close(entry));

    fs.RemoveStorage(first);
    EXPECT_FALSE(fs.HasStorages());
    EXPECT_FALSE(fs.Exists(onlyFirst));
    CloseReader(first);
}

TEST_F(ArchiveFileSystemTest, UnloadingAnOlderBundleKeepsTheNewerBundlesNode)
{
    ArchiveStorageReader* older = OpenReader(WriteArchive("old.archive", {{"CAB-1", "older", 4}}));
    ArchiveStorageReader* newer = OpenReader(WriteArchive("new.archive", {{"CAB-1", "newer!", 4}}));
    older->SetNodePrefix("CAB-1/");
    newer->SetNodePrefix("CAB-1/");
    AssetBundleFileSystem* abfs = GetAssetBundleFileSystem();
    ASSERT_TRUE(abfs->MountStorage(older));
    ASSERT_TRUE(abfs->MountStorage(newer));
    abfs->UnmountStorage(older);
    EXPECT_TRUE(abfs->IsRegistered());
    EXPECT_EQ(ReadWhole("archive:/CAB-1/CAB-1"), "newer!");
    abfs->UnmountStorage(newer);
    EXPECT_FALSE(abfs->IsRegistered());
    EXPECT_FALSE(FileEntryData("archive:/CAB-1/CAB-1").Exists());
    CloseReader(older);
    CloseReader(newer);
}

TEST_F(ArchiveFileSystemTest, UnreadableArchivesDoNotMount)
{
    WriteFile(Path("bad.archive"), "QuarnFS\0garbage");
    ArchiveFileSystem fs("/m");
    EXPECT_FALSE(fs.MountArchive(Path("bad.archive").c_str(), nullptr));
    EXPECT_FALSE(fs.MountArchive(Path("missing.archive").c_str(), nullptr));
    EXPECT_FALSE(fs.HasStorages());
}

TEST_F(ArchiveFileSystemTest, BundlePathsReachMountedNodes)
{
    const std::string payload = Payload(9000, 4);
    ArchiveStorageReader* reader = OpenReader(WriteArchive("b.archive", {{"CAB-1", payload, 4}, {"CAB-1.resS", "res", 0}}));
    reader->SetNodePrefix("CAB-1/");
    AssetBundleFileSystem* abfs = GetAssetBundleFileSystem();
    EXPECT_EQ(abfs, GetAssetBundleFileSystem());
    EXPECT_FALSE(abfs->IsRegistered());
    // Before any mount, prefix paths fall to the local files, where they do not exist.
    EXPECT_FALSE(FileEntryData("archive:/CAB-1/CAB-1").Exists());

    ASSERT_TRUE(abfs->MountStorage(reader));
    EXPECT_TRUE(abfs->IsRegistered());
    EXPECT_EQ(GetFileSystem().FindHandler("archive:/CAB-1/CAB-1"), abfs);
    FileEntryData entry("archive:/CAB-1/CAB-1");
    EXPECT_STREQ(entry.GetHandler()->GetName(), "Archive") << "entries never stay bound to the redirecting handler";
    EXPECT_TRUE(entry.Exists());
    EXPECT_FALSE(FileEntryData("archive:/CAB-1//CAB-1").Exists());
    EXPECT_EQ(ReadWhole("archive:/CAB-1/CAB-1"), payload);
    EXPECT_EQ(ReadWhole("archive:/CAB-1/CAB-1.resS"), "res");
    EXPECT_EQ(std::string(abfs->ToAbsolutePath("CAB-1/x").c_str()), "archive:/CAB-1/x");
    EXPECT_EQ(std::string(abfs->ToAbsolutePath("archive:/y").c_str()), "archive:/y");
    EXPECT_EQ(abfs->RedirectKeyOf("archive:/x"), abfs->RedirectKeyOf("archive://x"));
    EXPECT_EQ(std::string(abfs->RedirectKeyOf("archive://x").c_str()), "x");

    // Redirects go to whatever handler the target path belongs to; targets under the prefix
    // could loop and are refused.
    WriteFile(Path("elsewhere.bin"), "redirected");
    EXPECT_FALSE(abfs->AddRedirect("loop", "archive:/loop"));
    ASSERT_TRUE(abfs->AddRedirect("CAB-1/other", Path("elsewhere.bin").c_str()));
    EXPECT_EQ(ReadWhole("archive:/CAB-1/other"), "redirected");

    abfs->UnmountStorage(reader);
    EXPECT_TRUE(abfs->IsRegistered()) << "a redirect keeps the handler registered";
    abfs->RemoveRedirect("CAB-1/other");
    EXPECT_FALSE(abfs->IsRegistered());
    FileEntryData after("archive:/CAB-1/CAB-1");
    EXPECT_EQ(after.GetHandler(), GetFileSystem().GetDefaultHandler());
    EXPECT_FALSE(after.Exists());
    CloseReader(reader);

    // Mounting again registers the handler again.
    ArchiveStorageReader* again = OpenReader(Path("b.archive"));
    again->SetNodePrefix("CAB-1/");
    abfs->MountStorage(again);
    EXPECT_TRUE(abfs->IsRegistered());
    EXPECT_TRUE(FileEntryData("archive:/CAB-1/CAB-1").Exists());
    abfs->UnmountStorage(again);
    CloseReader(again);
}

TEST_F(ArchiveFileSystemTest, ConcurrentReadersOfOneNodeSeeTheSameBytes)
{
    const std::string payload = Payload(300000, 6);
    const std::string archive = WriteArchive("c.archive", {{"n", payload, 4}}, 1);
    ArchiveFileSystem fs("/c");
    ASSERT_TRUE(fs.MountArchive(archive.c_str(), nullptr));
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            FileEntryData entry = Bind(fs, "/c/n");
            if (!fs.Open(entry, kFileOpenRead, 0))
                return;
            std::string got(50000, '\0');
            uint64_t n = 0;
            const uint64_t at = uint64_t(t) * 60000;
            ok[t] = fs.ReadAt(entry, at, got.size(), got.data(), &n) && got == payload.substr(at, 50000);
            fs.Close(entry);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), 4);
}
