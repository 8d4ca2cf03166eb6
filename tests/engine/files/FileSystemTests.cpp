#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include "engine/files/LocalFileSystem.h"
#include "engine/files/MemoryFileSystem.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace
{
// A memory file system whose claimed size exceeds its contents, and which counts opens.
class LyingFileSystem : public MemoryFileSystem
{
public:
    explicit LyingFileSystem(const char* root) : MemoryFileSystem(root) {}
    uint64_t Size(FileEntryData& entry) override { return MemoryFileSystem::Size(entry) + extraSize; }
    bool Open(FileEntryData& entry, int32_t mode, uint32_t flags) override
    {
        ++opens;
        return MemoryFileSystem::Open(entry, mode, flags);
    }
    uint64_t extraSize = 0;
    int opens = 0;
};

class RegistryTest : public FilesTest
{
};
} // namespace

TEST_F(RegistryTest, PathsAreCutTo1039CharactersAndBackslashesBecomeSlashes)
{
    std::string longPath = "/" + std::string(1499, 'a');
    FileEntryData entry(longPath.c_str());
    EXPECT_EQ(strlen(entry.GetPath()), 1039u);
    EXPECT_EQ(std::string(entry.GetPath()), longPath.substr(0, 1039));

    FileEntryData slashes("C:\\folder\\file.txt");
    EXPECT_STREQ(slashes.GetPath(), "C:/folder/file.txt");
    EXPECT_EQ(slashes.GetError(), 0u);
}

TEST_F(RegistryTest, HandlersAreAskedLastMountedFirstAndTheDefaultTakesTheRest)
{
    FileSystem& fs = GetFileSystem();
    MemoryFileSystem a("one:/"), b("two:/"), c("one:/");
    EXPECT_EQ(fs.FindHandler("one:/x"), fs.GetDefaultHandler());
    EXPECT_STREQ(fs.FindHandler("/tmp/x")->GetName(), "Local");

    EXPECT_TRUE(fs.Mount(&a));
    EXPECT_TRUE(fs.Mount(&b));
    EXPECT_TRUE(fs.Mount(&c));
    EXPECT_FALSE(fs.Mount(&a));
    EXPECT_FALSE(fs.Mount(nullptr));
    EXPECT_EQ(fs.FindHandler("one:/x"), &c);
    EXPECT_EQ(fs.FindHandler("two:/x"), &b);

    EXPECT_TRUE(fs.Unmount(&b));
    EXPECT_FALSE(fs.Unmount(&b));
    dynamic_array<FileSystemHandler*> left = fs.GetRegisteredHandlers();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], &a);
    EXPECT_EQ(left[1], &c);
    EXPECT_EQ(fs.FindHandler("two:/x"), fs.GetDefaultHandler());

    EXPECT_TRUE(fs.Unmount(&c));
    FileEntryData entry("one:/x");
    EXPECT_EQ(entry.GetHandler(), &a);
    fs.Unmount(&a);
}

TEST_F(RegistryTest, AbsolutePathsAndTheCurrentDirectory)
{
    FileSystem& fs = GetFileSystem();
    EXPECT_TRUE(fs.IsAbsolutePath("/x"));
    EXPECT_FALSE(fs.IsAbsolutePath("x"));
    EXPECT_FALSE(fs.IsAbsolutePath("mem:/x"));
    fs.AcquireMemoryFileSystem();
    EXPECT_TRUE(fs.IsAbsolutePath("mem:/x"));
    EXPECT_STREQ(fs.ToAbsolutePath("mem:/x").c_str(), "mem:/x");
    fs.ReleaseMemoryFileSystem();

    EXPECT_STREQ(FileSystem::SetCurrentDirectory("/base").c_str(), "");
    EXPECT_STREQ(fs.ToAbsolutePath("sub/file").c_str(), "/base/sub/file");
    EXPECT_STREQ(FileSystem::GetCurrentDirectory().c_str(), "/base");
    std::string longDir = "/" + std::string(1200, 'd');
    FileSystem::SetCurrentDirectory(longDir.c_str());
    EXPECT_EQ(FileSystem::GetCurrentDirectory().size(), 1039u);
}

TEST_F(RegistryTest, MemoryFileSystemIsMountedWhileAcquired)
{
    FileSystem& fs = GetFileSystem();
    MemoryFileSystem* memory = fs.AcquireMemoryFileSystem();
    EXPECT_EQ(fs.AcquireMemoryFileSystem(), memory);
    EXPECT_EQ(fs.FindHandler("mem:/a"), memory);
    fs.ReleaseMemoryFileSystem();
    EXPECT_EQ(fs.FindHandler("mem:/a"), memory);
    fs.ReleaseMemoryFileSystem();
    EXPECT_EQ(fs.FindHandler("mem:/a"), fs.GetDefaultHandler());
}

TEST_F(RegistryTest, ReadWriteLockKeepsWritersExclusive)
{
    ReadWriteLock lock;
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> fault{false};
    long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i)
            {
                if ((i + t) % 4 == 0)
                {
                    lock.WriteLock();
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        fault = true;
                    ++shared;
                    writers.fetch_sub(1);
                    lock.WriteUnlock();
                }
                else
                {
                    lock.ReadLock();
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        fault = true;
                    readers.fetch_sub(1);
                    lock.ReadUnlock();
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(fault.load());
    EXPECT_EQ(shared, 6 * 750);
}

TEST_F(RegistryTest, PathHelpers)
{
    std::string dir = Path("d");
    std::string file = Path("f.txt");
    EXPECT_FALSE(IsDirectoryAtPath(core::string(dir.c_str())));
    EXPECT_FALSE(PathExists(core::string()));
    EXPECT_TRUE(CreateDirectoryRecursive(core::string((dir + "/x/y").c_str())));
    EXPECT_TRUE(IsDirectoryAtPath(core::string((dir + "/x/y").c_str())));
    WriteFile(file, "hello");
    EXPECT_TRUE(FileExists(core::string(file.c_str())));
    EXPECT_FALSE(FileExists(core::string(dir.c_str())));
    EXPECT_EQ(FileLength(core::string(file.c_str())), 5u);
    EXPECT_FALSE(CreateDirectoryRecursive(core::string((file + "/sub").c_str())));
    EXPECT_TRUE(CreateFileAtPath(core::string(file.c_str())));
    EXPECT_EQ(ReadFile(file), "hello");
    EXPECT_FALSE(CreateDirectoryAtPath(core::string(file.c_str()), true));

    char buffer[3] = {};
    EXPECT_TRUE(ReadFromFile(core::string(file.c_str()), buffer, 2, 3));
    EXPECT_EQ(std::string(buffer, 3), "llo");

    EXPECT_TRUE(DeletePath(core::string(dir.c_str()), true));
    EXPECT_FALSE(DeletePath(core::string(dir.c_str()), true));
    EXPECT_TRUE(DeleteFileOrDirectory(core::string(file.c_str())));
    EXPECT_FALSE(PathExists(core::string(file.c_str())));
}

TEST_F(RegistryTest, CreateDirectoryReportsFailureOnTheConsole)
{
    std::string file = Path("plain");
    WriteFile(file, "x");
    EXPECT_FALSE(CreateDirectory(core::string(file.c_str())));
    EXPECT_FALSE(CreateDirectory(core::string(Path("missing/child").c_str())));
}

TEST_F(RegistryTest, TemporaryCacheDirectories)
{
    EXPECT_STREQ(CreateTemporaryCacheDirectory(core::string((m_Dir + "/t").c_str()), 0).c_str(), "");
    core::string made = CreateTemporaryCacheDirectory(core::string((m_Dir + "/t").c_str()), 3);
    ASSERT_EQ(made.size(), m_Dir.size() + 2 + 32);
    EXPECT_TRUE(IsDirectoryAtPath(made));
    core::string failing = CreateTemporaryCacheDirectory(core::string((m_Dir + "/no/such/").c_str()), 2);
    EXPECT_TRUE(failing.empty());
    EXPECT_EQ(LogCapture::Entries().size(), 2u);
}

TEST_F(RegistryTest, ReadFileContentsFailsOnAShortRead)
{
    LyingFileSystem lying("lie:/");
    GetFileSystem().Mount(&lying);
    WriteFile("lie:/f", "abcdef");
    EXPECT_EQ(ReadFile("lie:/f"), "abcdef");
    lying.extraSize = 5;
    core::string contents("stale");
    EXPECT_FALSE(ReadFileContents(contents, core::string("lie:/f")));
    EXPECT_TRUE(contents.empty());
    GetFileSystem().Unmount(&lying);
}

TEST_F(RegistryTest, FileOpenWithRetryMakesFiveAttempts)
{
    LyingFileSystem counting("cnt:/");
    GetFileSystem().Mount(&counting);
    File file;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Open("cnt:/missing", kFileOpenRead, File::kRetryOpen));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(counting.opens, 5);
    EXPECT_GE(elapsed, 0.75);
    EXPECT_FALSE(file.IsOpen());
    counting.opens = 0;
    EXPECT_FALSE(file.Open("cnt:/missing", kFileOpenRead));
    EXPECT_EQ(counting.opens, 1);
    GetFileSystem().Unmount(&counting);
}

TEST_F(RegistryTest, FileReadsTrackTheirPosition)
{
    std::string path = Path("f");
    WriteFile(path, "0123456789");
    File file;
    ASSERT_TRUE(file.Open(path.c_str(), kFileOpenRead));
    EXPECT_EQ(file.GetFileLength(), 10u);
    char buffer[4];
    EXPECT_EQ(file.Read(6, buffer, 4), 4u);
    EXPECT_EQ(file.GetPosition(), 10u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.Read(8, buffer, 4), 2u);
    EXPECT_EQ(file.GetPosition(), 10u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Read(0, buffer, 4), 0u);

    File writer;
    ASSERT_TRUE(writer.Open(Path("w").c_str(), kFileOpenWrite));
    EXPECT_TRUE(writer.Write("abc", 3));
    EXPECT_EQ(writer.GetPosition(), 3u);
    EXPECT_EQ(writer.GetFileLength(), 3u);
}

// Copy and move ---------------------------------------------------------------------------------

TEST_F(RegistryTest, CopyEntryCopiesEmptyFilesAndTrees)
{
    std::string empty = Path("empty");
    WriteFile(empty, "");
    FileEntryData from(empty.c_str()), to(Path("empty2").c_str());
    EXPECT_TRUE(FileEntryData::CopyEntry(from, to, 0));
    EXPECT_TRUE(FileExists(core::string(Path("empty2").c_str())));
    EXPECT_EQ(FileLength(core::string(Path("empty2").c_str())), 0u);

    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("tree/sub").c_str())));
    WriteFile(Path("tree/a"), "A");
    WriteFile(Path("tree/sub/b"), std::string(200000, 'b'));
    FileEntryData tree(Path("tree").c_str()), copy(Path("copy").c_str());
    EXPECT_TRUE(FileEntryData::CopyEntry(tree, copy, 0));
    EXPECT_EQ(ReadFile(Path("copy/a")), "A");
    EXPECT_EQ(ReadFile(Path("copy/sub/b")), std::string(200000, 'b'));

    // Keep-existing leaves a present target alone.
    WriteFile(Path("keep"), "old");
    FileEntryData a(Path("tree/a").c_str()), keep(Path("keep").c_str());
    EXPECT_TRUE(FileEntryData::CopyEntry(a, keep, kCopyKeepExistingTarget));
    EXPECT_EQ(ReadFile(Path("keep")), "old");
}

TEST_F(RegistryTest, CopyOfATreeStopsAtTheFirstFailingFile)
{
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("tree").c_str())));
    WriteFile(Path("tree/a"), "A");
    ASSERT_TRUE(CreateDirectoryRecursive(core::string(Path("target/a").c_str())));  // a folder blocks file "a"
    FileEntryData tree(Path("tree").c_str()), target(Path("target").c_str());
    EXPECT_FALSE(FileEntryData::CopyEntry(tree, target, 0));
}

TEST_F(RegistryTest, MoveBetweenHandlersCopiesAndReportsCrossDevice)
{
    MemoryFileSystem* memory = GetFileSystem().AcquireMemoryFileSystem();
    (void)memory;
    WriteFile(Path("src"), "payload");
    FileEntryData from(Path("src").c_str()), to("mem:/dst");
    EXPECT_TRUE(FileEntryData::MoveEntry(from, to, 0));
    EXPECT_EQ(from.GetError(), (uint32_t)kFileErrorCrossDevice);
    EXPECT_FALSE(FileExists(core::string(Path("src").c_str())));
    EXPECT_EQ(ReadFile("mem:/dst"), "payload");

    // And back into a folder tree.
    ASSERT_TRUE(CreateDirectoryAtPath(core::string("mem:/dir"), false));
    WriteFile("mem:/dir/x", "X");
    FileEntryData dir("mem:/dir"), local(Path("dir").c_str());
    EXPECT_TRUE(FileEntryData::MoveEntry(dir, local, 0));
    EXPECT_EQ(ReadFile(Path("dir/x")), "X");
    EXPECT_FALSE(PathExists(core::string("mem:/dir")));
    GetFileSystem().ReleaseMemoryFileSystem();
}

TEST_F(RegistryTest, MoveWithBackupLeavesNoBackupAfterSuccess)
{
    MemoryFileSystem* memory = GetFileSystem().AcquireMemoryFileSystem();
    (void)memory;
    WriteFile("mem:/new", "new");
    WriteFile(Path("target"), "old");
    FileEntryData from("mem:/new"), to(Path("target").c_str());
    EXPECT_TRUE(FileEntryData::MoveEntry(from, to, kMoveBackupTarget));
    EXPECT_EQ(ReadFile(Path("target")), "new");
    EXPECT_FALSE(PathExists(core::string(Path("target.bak").c_str())));
    GetFileSystem().ReleaseMemoryFileSystem();
}

TEST_F(RegistryTest, MoveWithBackupRestoresTheTargetAfterAFailedCopy)
{
    LyingFileSystem lying("lie:/");
    GetFileSystem().Mount(&lying);
    WriteFile("lie:/new", "new");
    lying.extraSize = 100;  // the stream copy runs out of bytes and fails
    WriteFile(Path("target"), "old");
    FileEntryData from("lie:/new"), to(Path("target").c_str());
    EXPECT_FALSE(FileEntryData::MoveEntry(from, to, kMoveBackupTarget));
    EXPECT_EQ(ReadFile(Path("target")), "old");
    EXPECT_FALSE(PathExists(core::string(Path("target.bak").c_str())));
    lying.extraSize = 0;
    EXPECT_EQ(ReadFile("lie:/new"), "new");
    GetFileSystem().Unmount(&lying);
}

TEST_F(RegistryTest, MoveWithinTheLocalFileSystemRenames)
{
    WriteFile(Path("a"), "A");
    FileEntryData from(Path("a").c_str()), to(Path("b").c_str());
    EXPECT_TRUE(FileEntryData::MoveEntry(from, to, 0));
    EXPECT_EQ(ReadFile(Path("b")), "A");
    FileEntryData missing(Path("nothing").c_str()), target(Path("c").c_str());
    EXPECT_FALSE(FileEntryData::MoveEntry(missing, target, 0));
    EXPECT_EQ(missing.GetError(), (uint32_t)kFileErrorNotFound);
}

TEST_F(RegistryTest, LockHandsTheLockedStreamToAnAccessor)
{
    FileEntryData entry(Path("locked").c_str());
    FileAccessor accessor;
    ASSERT_TRUE(entry.Lock(kFileLockExclusive, &accessor));
    uint64_t written = 0;
    EXPECT_TRUE(accessor.Write(4, "data", &written));
    EXPECT_EQ(written, 4u);
    EXPECT_TRUE(IsFileLocked(core::string(Path("locked").c_str())));
    EXPECT_TRUE(entry.Lock(kFileLockRelease, nullptr));
    EXPECT_FALSE(IsFileLocked(core::string(Path("locked").c_str())));
    EXPECT_EQ(ReadFile(Path("locked")), "data");
}
