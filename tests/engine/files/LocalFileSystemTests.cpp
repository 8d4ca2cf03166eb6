#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "engine/files/LocalFileSystem.h"
#include "platform/pal/testing/FakeFileAttributes.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace
{
class LocalTest : public FilesTest
{
protected:
    LocalFileSystemHandler& Local() { return *GetFileSystem().GetLocalFileSystem(); }
    std::vector<std::string> Names(const std::string& dir, bool recursive, uint32_t filter)
    {
        FileEnumerationRecords records;
        EXPECT_TRUE(GetFileSystem().Enumerate(dir.c_str(), records, recursive, filter));
        std::vector<std::string> names;
        for (size_t i = 0; i < records.size(); ++i)
            names.push_back(std::string(records[i].path).substr(dir.size() + 1));
        return names;
    }
};
} // namespace

TEST_F(LocalTest, OpenModesAndErrorCodes)
{
    std::string missing = Path("missing");
    FileAccessor reader;
    EXPECT_FALSE(reader.Open(missing.c_str(), kFileOpenRead));
    EXPECT_EQ(reader.GetEntry().GetError(), (uint32_t)kFileErrorNotFound);
    EXPECT_EQ(reader.GetEntry().GetHandler(), &Local());
    EXPECT_EQ(reader.GetEntry().GetAccessingHandler(), &Local());

    FileAccessor updater;
    EXPECT_TRUE(updater.Open(missing.c_str(), kFileOpenReadWrite));
    EXPECT_TRUE(FileExists(core::string(missing.c_str())));
    uint64_t n = 0;
    EXPECT_TRUE(updater.Write(3, "abc", &n));
    EXPECT_TRUE(updater.Close());

    FileAccessor appender;
    ASSERT_TRUE(appender.Open(missing.c_str(), kFileOpenAppend));
    EXPECT_EQ(appender.Position(), 3u);
    EXPECT_TRUE(appender.Write(2, "de", &n));
    EXPECT_EQ(appender.Size(), 5u);
    appender.Close();

    FileAccessor read;
    ASSERT_TRUE(read.Open(missing.c_str(), kFileOpenRead));
    char buffer[8];
    EXPECT_TRUE(read.Read(8, buffer, &n));
    EXPECT_EQ(n, 5u);
    EXPECT_FALSE(read.Read(8, buffer, &n));  // at the end: false without an error
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(read.GetEntry().GetError(), 0u);
    EXPECT_TRUE(read.ReadAt(1, 2, buffer, &n));
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_TRUE(read.Seek(-1, kFileSeekEnd));  // origin 3 goes to the stream: size + offset
    EXPECT_EQ(read.Position(), 4u);
    EXPECT_FALSE(read.Write(1, "x", &n));

    if (geteuid() != 0)
    {
        std::string locked = Path("noaccess");
        WriteFile(locked, "x");
        chmod(locked.c_str(), 0);
        FileAccessor denied;
        EXPECT_FALSE(denied.Open(locked.c_str(), kFileOpenRead));
        EXPECT_EQ(denied.GetEntry().GetError(), (uint32_t)kFileErrorAccessDenied);
    }
    FileAccessor closedTwice;
    EXPECT_TRUE(closedTwice.Close());
}

// Reads at an offset see data still buffered by the stream and leave the position just past
// the bytes read, so a plain read carries on from there.
TEST_F(LocalTest, ReadAtSeesBufferedWritesAndMovesThePosition)
{
    std::string path = Path("readat");
    FileAccessor file;
    ASSERT_TRUE(file.Open(path.c_str(), kFileOpenReadWrite));
    uint64_t n = 0;
    EXPECT_TRUE(file.Write(6, "abcdef", &n));
    char buffer[8] = {};
    EXPECT_TRUE(file.ReadAt(1, 3, buffer, &n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    EXPECT_EQ(file.Position(), 4u);
    EXPECT_TRUE(file.Read(8, buffer, &n));
    EXPECT_EQ(std::string(buffer, size_t(n)), "ef");
    EXPECT_TRUE(file.ReadAt(10, 4, buffer, &n));  // past the end: nothing, no error
    EXPECT_EQ(n, 0u);
    // A relative seek and a write start from where the positioned read ended.
    EXPECT_TRUE(file.ReadAt(0, 2, buffer, &n));
    EXPECT_TRUE(file.Seek(1, kFileSeekCurrent));
    EXPECT_EQ(file.Position(), 3u);
    EXPECT_TRUE(file.ReadAt(1, 1, buffer, &n));
    EXPECT_TRUE(file.Write(2, "XY", &n));
    EXPECT_EQ(file.Position(), 4u);
    EXPECT_TRUE(file.ReadAt(0, 6, buffer, &n));
    EXPECT_EQ(std::string(buffer, size_t(n)), "abXYef");
    file.Close();
}

TEST_F(LocalTest, SetLengthAndTouch)
{
    std::string path = Path("f");
    WriteFile(path, "0123456789");
    FileEntryData entry(path.c_str());
    EXPECT_TRUE(Local().SetLength(entry, 4));
    EXPECT_EQ(ReadFile(path), "0123");
    EXPECT_TRUE(Local().TouchFile(entry));
    EXPECT_GT(Local().GetModificationTime(entry), DateTimeFromUnixSeconds(1000000000));
    FileEntryData missing(Path("none").c_str());
    EXPECT_EQ(Local().GetModificationTime(missing), 0);
    EXPECT_FALSE(Local().TouchFile(missing));
    EXPECT_FALSE(Local().ExistsUnlessFlag(entry, 1));
    EXPECT_TRUE(Local().ExistsUnlessFlag(entry, 0));
}

TEST_F(LocalTest, ParentAndLastComponent)
{
    struct Case
    {
        const char* path;
        bool ok;
        const char* parent;
    } cases[] = {
        {"a/b/", true, "a"}, {"/", false, ""}, {"abc", false, ""}, {"/name", true, ""},
        {"a\\b\\c", true, "a/b"}, {"/x/y//", true, "/x"},
    };
    for (const Case& c : cases)
    {
        core::string parent("unchanged");
        EXPECT_EQ(Local().GetParentPath(c.path, parent), c.ok) << c.path;
        if (c.ok)
        {
            EXPECT_STREQ(parent.c_str(), c.parent) << c.path;
        }
    }
    EXPECT_STREQ(Local().GetLastPathComponent("dir\\file"), "file");
    EXPECT_STREQ(Local().GetLastPathComponent("a/b\\c/d"), "d");
    EXPECT_STREQ(Local().GetLastPathComponent("plain"), "plain");
}

TEST_F(LocalTest, HomeFolderExpansion)
{
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == 0)
        GTEST_SKIP() << "HOME is not set";
    EXPECT_EQ(std::string(Local().ToAbsolutePath("~/x").c_str()), std::string(home) + "/x");
    EXPECT_STREQ(Local().ToAbsolutePath("/abs").c_str(), "/abs");
}

TEST_F(LocalTest, ExclusiveLocksExcludeEachOther)
{
    std::string path = Path("lockfile");
    FileEntryData first(path.c_str()), second(path.c_str());
    ASSERT_TRUE(first.Lock(kFileLockExclusive, nullptr));
    EXPECT_TRUE(FileExists(core::string(path.c_str())));
    EXPECT_FALSE(second.Lock(kFileLockExclusive, nullptr));
    EXPECT_EQ(second.GetOpenFile(), nullptr);
    EXPECT_FALSE(second.Lock(kFileLockShared, nullptr));
    EXPECT_TRUE(IsFileLocked(core::string(m_Dir.c_str())));  // a folder is locked when an item is
    EXPECT_TRUE(first.Lock(kFileLockRelease, nullptr));
    EXPECT_FALSE(first.Lock(kFileLockRelease, nullptr));
    EXPECT_TRUE(second.Lock(kFileLockShared, nullptr));
    FileEntryData third(path.c_str());
    EXPECT_TRUE(third.Lock(kFileLockShared, nullptr));
    EXPECT_TRUE(second.Lock(kFileLockRelease, nullptr));
    EXPECT_TRUE(third.Lock(kFileLockRelease, nullptr));
    EXPECT_FALSE(IsFileLocked(core::string(path.c_str())));
}


namespace
{
// What another process puts at each folder's path of the race folder just before this one's own
// mkdir (the moment between its check and its mkdir); Refused: nothing, and the mkdir fails as
// one without permission does (a test run as root gets no EACCES from the system).
enum class Meanwhile
{
    Folder,
    File,
    LinkToFolder,
    LinkToNothing,
    Refused,
};

class MadeMeanwhile : public LocalFileSystemPosix
{
public:
    MadeMeanwhile(std::string prefix, Meanwhile what, std::string folder)
        : m_Prefix(std::move(prefix)), m_What(what), m_Folder(std::move(folder))
    {
    }
    bool HandlesPath(const char* path) override { return std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0; }
    bool CreateDirectory(FileEntryData& entry) override
    {
        switch (m_What)
        {
        case Meanwhile::Folder: ::mkdir(entry.GetPath(), 0755); break;
        case Meanwhile::File: ::close(::open(entry.GetPath(), O_WRONLY | O_CREAT, 0644)); break;
        case Meanwhile::LinkToFolder: EXPECT_EQ(::symlink(m_Folder.c_str(), entry.GetPath()), 0); break;
        case Meanwhile::LinkToNothing: EXPECT_EQ(::symlink((m_Folder + "-gone").c_str(), entry.GetPath()), 0); break;
        case Meanwhile::Refused: entry.SetError(FileErrorFromErrno(EACCES)); return false;
        }
        return LocalFileSystemPosix::CreateDirectory(entry);
    }

private:
    std::string m_Prefix;
    Meanwhile m_What;
    std::string m_Folder; // an existing folder, the link's target
};
} // namespace

// Two processes (or threads) making the same folder at once, as two clients starting on one cache:
// the one whose mkdir came second failed ("CreateDirectory '...' failed") though the folder it
// wanted was there, and lost its download. A folder made meanwhile is made; a file there is not.
TEST_F(LocalTest, AFolderAnotherProcessMadeMeanwhileIsMade)
{
    struct Row
    {
        const char* what;
        Meanwhile meanwhile;
        bool (*make)(const core::string&);
        const char* name;
        bool made;
    };
    const auto atPath = [](const core::string& p) { return CreateDirectoryAtPath(p, false); };
    const auto atPathWithParents = [](const core::string& p) { return CreateDirectoryAtPath(p, true); };
    const Row rows[] = {
        {"one folder", Meanwhile::Folder, &CreateDirectory, "one", true},
        {"a folder and its parents", Meanwhile::Folder, &CreateDirectoryRecursive, "a/b/c", true},
        {"by the path's call, with parents", Meanwhile::Folder, atPathWithParents, "d/e", true},
        {"by the path's call, alone", Meanwhile::Folder, atPath, "h", true},
        {"a file made meanwhile, by the path's call", Meanwhile::File, atPath, "i", false},
        {"a file made meanwhile", Meanwhile::File, &CreateDirectory, "file", false},
        {"a file made meanwhile, with parents", Meanwhile::File, &CreateDirectoryRecursive, "f/g", false},
        // A link is what it leads to, as for a link there before the call.
        {"a link to a folder made meanwhile", Meanwhile::LinkToFolder, &CreateDirectory, "link", true},
        {"a link to a folder made meanwhile, with parents", Meanwhile::LinkToFolder, &CreateDirectoryRecursive,
         "j/k", true},
        {"a link to nothing made meanwhile", Meanwhile::LinkToNothing, &CreateDirectory, "dangling", false},
        {"a link to nothing made meanwhile, by the path's call", Meanwhile::LinkToNothing, atPath, "l", false},
        {"a refused mkdir (no permission)", Meanwhile::Refused, &CreateDirectory, "refused", false},
        {"a refused mkdir, by the path's call", Meanwhile::Refused, atPath, "m", false},
        {"a refused mkdir, with parents", Meanwhile::Refused, &CreateDirectoryRecursive, "n/o", false},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string base = Path("race" + std::to_string(round++));
        ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
        const std::string folder = base + "-folder";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        MadeMeanwhile handler(base + "/", row.meanwhile, folder);
        ASSERT_TRUE(GetFileSystem().Mount(&handler));
        const std::string path = base + "/" + row.name;
        const bool made = row.make(core::string(path.c_str()));
        GetFileSystem().Unmount(&handler);
        EXPECT_EQ(made, row.made);
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode), row.made);
    }
}

TEST_F(LocalTest, EnumerationFiltersAndOrder)
{
    for (const char* name : {".git", "CVS", "backup~", "keep.txt", "scratch.TMP", ".hidden"})
        WriteFile(Path(name), "x");
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("sub/deeper").c_str())));
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path(".hdir").c_str())));
    WriteFile(Path("sub/deeper/leaf"), "x");

    std::vector<std::string> special = Names(m_Dir, false, kEnumerateSkipSpecialNames);
    std::sort(special.begin(), special.end());
    EXPECT_EQ(special, (std::vector<std::string>{"keep.txt", "scratch.TMP", "sub"}));

    std::vector<std::string> noTmp = Names(m_Dir, false, kEnumerateSkipTmpFiles | kEnumerateSkipHiddenFiles |
                                                             kEnumerateSkipHiddenDirectories);
    std::sort(noTmp.begin(), noTmp.end());
    EXPECT_EQ(noTmp, (std::vector<std::string>{"CVS", "backup~", "keep.txt", "sub"}));

    std::vector<std::string> dirsOnly = Names(m_Dir, true, kEnumerateSkipVisibleFiles | kEnumerateSkipHiddenFiles);
    std::sort(dirsOnly.begin(), dirsOnly.end());
    EXPECT_EQ(dirsOnly, (std::vector<std::string>{".hdir", "sub", "sub/deeper"}));

    // Recursive walks list a folder before what it holds.
    std::vector<std::string> all = Names(m_Dir, true, 0);
    auto at = [&](const std::string& n) { return std::find(all.begin(), all.end(), n) - all.begin(); };
    EXPECT_EQ(all.size(), 10u);
    EXPECT_LT(at("sub"), at("sub/deeper"));
    EXPECT_LT(at("sub/deeper"), at("sub/deeper/leaf"));

    FileEnumerationRecords records;
    EXPECT_FALSE(GetFileSystem().Enumerate(Path("nothing").c_str(), records, false, 0));
}

TEST_F(LocalTest, RecursiveEnumerationDoesNotFollowFolderLinks)
{
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("loop").c_str())));
    ASSERT_EQ(symlink(m_Dir.c_str(), Path("loop/up").c_str()), 0);
    std::vector<std::string> all = Names(m_Dir, true, 0);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"loop", "loop/up"}));
    // Deleting the tree removes the link, not what it points to.
    EXPECT_TRUE(DeletePath(core::string(Path("loop").c_str()), true));
    EXPECT_TRUE(IsDirectoryAtPath(core::string(m_Dir.c_str())));
}

TEST_F(LocalTest, DeleteOfTreesAndTheRecursiveDeleteResult)
{
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("t/a/b").c_str())));
    WriteFile(Path("t/a/b/f"), "x");
    FileEntryData tree(Path("t").c_str());
    EXPECT_FALSE(tree.Delete(false));
    EXPECT_TRUE(IsDirectoryAtPath(core::string(Path("t/a/b").c_str())));
    EXPECT_TRUE(tree.Delete(true));
    EXPECT_FALSE(PathExists(core::string(Path("t").c_str())));

    // A delete that fails is reported as failed, not as done.
    FileEntryData missing(Path("t").c_str());
    EXPECT_FALSE(Local().DeleteRecursive(missing));
    EXPECT_EQ(missing.GetError(), (uint32_t)kFileErrorNotFound);
}

TEST_F(LocalTest, RecursiveDeleteNeverLeavesTheFolderThroughABackslashName)
{
    // A file named "..\\victim" inside the doomed folder must not become "../victim".
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("doomed").c_str())));
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("victim").c_str())));
    WriteFile(Path("victim/keep"), "x");
    // Made with the system call: the engine's own writer would read the backslash as a separator.
    const int odd = open(Path("doomed/..\\victim").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(odd, 0);
    close(odd);
    WriteFile(Path("doomed/plain"), "z");
    EXPECT_FALSE(DeletePath(core::string(Path("doomed").c_str()), true)) << "the odd entry stays, so does the folder";
    EXPECT_TRUE(PathExists(core::string(Path("victim/keep").c_str())));
    EXPECT_FALSE(PathExists(core::string(Path("doomed/plain").c_str())));
}

// The device's backup mark rule, through the static form and through an entry of the local
// file system: bits 0 and 3 ask for the mark; other bits are not the platform's business.
TEST_F(LocalTest, BackupMarkFileFlags)
{
    pal::FakeFileAttributes fake;
    pal::SetFileAttributes(&fake);
    const std::string path = Path("marked");
    WriteFile(path, "x");
    struct Case { uint32_t mask; uint32_t values; bool markedBefore; bool result; bool markedAfter; } cases[] = {
        {1, 0, false, true, false},  // nothing to do
        {1, 0, true, true, true},    // nothing to do, the mark stays
        {8, 0, true, true, false},   // removes the mark
        {8, 0, false, false, false}, // removing a mark that is not there fails
        {1, 1, false, true, true},
        {8, 8, false, true, true},
        {1, 8, false, true, true},   // values bit 3 also asks for the mark
        {10, 10, false, true, true}, // downloaded files
        {11, 3, false, true, true},  // move backups
        {2, 2, false, true, false},
        {0, 9, true, true, true},
        {9, 0, true, true, false},
    };
    for (bool throughEntry : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.mask << "/" << c.values << "/" << c.markedBefore << "/" << throughEntry);
            fake.marked.clear();
            if (c.markedBefore)
                fake.marked.insert(path);
            FileEntryData entry(path.c_str());
            const bool result = throughEntry ? entry.SetAttributes(c.mask, c.values)
                                             : LocalFileSystemiPhone::SetFileFlags(path.c_str(), c.mask, c.values);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(fake.HasBackupMark(path.c_str()), c.markedAfter);
        }
    // A missing file or a platform that refuses: false; a request with nothing to do still true.
    FileEntryData missing(Path("none").c_str());
    EXPECT_FALSE(missing.SetAttributes(11, 3));
    fake.refusing.insert(path);
    EXPECT_FALSE(LocalFileSystemiPhone::SetFileFlags(path.c_str(), 1, 1));
    EXPECT_TRUE(LocalFileSystemiPhone::SetFileFlags(path.c_str(), 1, 0));
    pal::SetFileAttributes(nullptr);
}

TEST_F(LocalTest, RealPathAndFreeSpace)
{
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("r/s").c_str())));
    FileEntryData entry(Path("r/s/../s").c_str()), resolved;
    ASSERT_TRUE(Local().ResolveRealPath(entry, resolved));
    char real[4096];
    ASSERT_NE(realpath(Path("r/s").c_str(), real), nullptr);
    EXPECT_STREQ(resolved.GetPath(), real);
    uint64_t bytes = 0, total = 0;
    EXPECT_TRUE(GetFileSystem().GetFreeSpace(m_Dir.c_str(), bytes));
    EXPECT_GT(bytes, 0u);
    // The file system's size, as statvfs counts it (its blocks, those kept for the system among them).
    struct statvfs st;
    ASSERT_EQ(statvfs(m_Dir.c_str(), &st), 0);
    EXPECT_TRUE(GetFileSystem().GetFreeSpace(m_Dir.c_str(), bytes, &total));
    EXPECT_EQ(total, uint64_t(st.f_blocks) * st.f_frsize);
    EXPECT_GE(total, bytes);
    EXPECT_FALSE(GetFileSystem().GetFreeSpace(Path("none/none").c_str(), bytes));
}

TEST_F(LocalTest, PlayerFolders)
{
    EXPECT_STREQ(GetSharedFolderPath().c_str(), "Shared");
    core::string data = GetPlayerDataPath();
    EXPECT_TRUE(data.size() >= 5 && strcmp(data.c_str() + data.size() - 5, "/Data") == 0) << data.c_str();
    core::string raw = GetStreamingAssetsPath();
    EXPECT_EQ(std::string(raw.c_str()), std::string(data.c_str()) + "/Raw");
    EXPECT_STREQ(Local().GetManagedFolder().c_str(), (std::string(data.c_str()) + "/Managed").c_str());
}

// Small positioned reads walking a file are served through a read-ahead window: the bytes
// must be the file's across window edges, at the end of the file, after jumps, and after a
// write through the same handle changed bytes the window already held.
TEST_F(LocalTest, PositionedReadsThroughTheReadAheadWindow)
{
    std::string path = Path("walk");
    std::string content(300 * 1024 + 123, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) ^ (i >> 9));
    WriteFile(path, content);

    FileAccessor file;
    ASSERT_TRUE(file.Open(path.c_str(), kFileOpenReadWrite));
    std::vector<char> buffer(7168);
    uint64_t n = 0;
    const struct
    {
        uint64_t step;
        uint64_t start;
    } walks[] = {{7168, 0}, {7168, 100}, {4096, 131000}, {1, 131071}};
    for (const auto& walk : walks)
    {
        for (uint64_t offset = walk.start; offset < content.size() && offset < walk.start + 140000; offset += walk.step)
        {
            ASSERT_TRUE(file.ReadAt(offset, walk.step, buffer.data(), &n));
            const uint64_t expected = std::min<uint64_t>(walk.step, content.size() - offset);
            ASSERT_EQ(n, expected) << offset;
            ASSERT_EQ(0, memcmp(buffer.data(), content.data() + offset, size_t(n))) << offset;
            if (walk.step == 1)
                break;
        }
    }
    // Backwards and past the end.
    ASSERT_TRUE(file.ReadAt(5000, 100, buffer.data(), &n));
    EXPECT_EQ(0, memcmp(buffer.data(), content.data() + 5000, 100));
    ASSERT_TRUE(file.ReadAt(content.size() - 10, 7168, buffer.data(), &n));
    EXPECT_EQ(n, 10u);

    // Fill a window, overwrite bytes inside it through the handle, read them back.
    ASSERT_TRUE(file.ReadAt(0, 1000, buffer.data(), &n));
    ASSERT_TRUE(file.ReadAt(1000, 1000, buffer.data(), &n));
    ASSERT_TRUE(file.WriteAt(1500, 4, "WXYZ", &n));
    ASSERT_TRUE(file.ReadAt(2000, 1000, buffer.data(), &n));
    ASSERT_TRUE(file.ReadAt(1400, 200, buffer.data(), &n));
    EXPECT_EQ(std::string(buffer.data() + 100, 4), "WXYZ");
    EXPECT_EQ(buffer[99], content[1499]);
    EXPECT_TRUE(file.Close());
}
