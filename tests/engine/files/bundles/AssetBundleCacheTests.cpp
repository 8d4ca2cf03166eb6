#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/FileSystemHandler.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"
#include "tests/support/ChildTest.h"

namespace bundlecachetest
{
void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(CreateDirectoryRecursive(DeleteLastPathNameComponent(core::string(path.c_str()))));
    ASSERT_TRUE(WriteBytesToFile(text.data(), text.size(), core::string(path.c_str())));
}

std::string ReadText(const std::string& path)
{
    core::string out;
    return ReadFileContents(out, core::string(path.c_str())) ? std::string(out.c_str()) : std::string("<none>");
}

// An item directory with an entry index and one data file of `size` bytes.
void MakeItem(const std::string& dir, int64_t stamp, size_t size)
{
    WriteText(dir + "/__data", std::string(size, 'x'));
    WriteText(dir + "/__info", "-1\n" + std::to_string(stamp) + "\n1\n__data\n");
}
} // namespace bundlecachetest

namespace bct = bundlecachetest;

class AssetBundleCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundletest::EnsureStarted();
        m_Library = m_Folder.Path("Library");
        SetCacheLibraryPath(m_Library.c_str());
        ResetAssetBundleCacheForTests();
    }
    void TearDown() override
    {
        ResetAssetBundleCacheForTests();
        SetCacheLibraryPath("");
        DeleteFileOrDirectory(core::string(m_Library.c_str()));
    }
    std::string Root() const { return m_Library + "/QuarnCache"; }

    bundletest::TempFolder m_Folder;
    std::string m_Library;
};

TEST_F(AssetBundleCacheTest, IndexFilesAreParsedStrictly)
{
    struct FolderCase
    {
        const char* text;
        bool ok;
        int64_t expiration;
        int64_t oldest;
    };
    const FolderCase folders[] = {
        {"1700000000\n1\n0\n", true, 1700000000, 0},
        {"1700000000\n", true, 1700000000, 0},
        // 64-bit values written today read back unchanged.
        {"4102444800\n1\n4102444801\n", true, 4102444800LL, 4102444801LL},
        {"1700000000\n0\n5\n", false, 0, 0},
        {"1700000000\n1\n", false, 0, 0},
        {"17x\n1\n0\n", false, 0, 0},
        {"", false, 0, 0},
        {"99999999999999999999999\n", false, 0, 0},
    };
    for (const FolderCase& c : folders)
    {
        SCOPED_TRACE(c.text);
        int64_t expiration = -7, oldest = -7;
        EXPECT_EQ(ParseCacheFolderIndex(c.text, strlen(c.text), &expiration, &oldest), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(expiration, c.expiration);
            EXPECT_EQ(oldest, c.oldest);
        }
    }

    struct EntryCase
    {
        const char* text;
        bool withFiles;
        bool ok;
        int64_t stamp;
        size_t files;
    };
    const EntryCase entries[] = {
        {"-1\n1700000000\n2\na\nsub/b\n", true, true, 1700000000, 2},
        {"-1\n1700000000\n3\na\nb\n", true, false, 0, 0},
        {"-1\n1700000000\n3\na\nb\n", false, true, 1700000000, 0},
        {"-1\n5000000000\n0\n", true, true, 5000000000LL, 0},
        {"1\n1700000000\n0\n", true, false, 0, 0},
        {"-1\n1700000000\n", true, false, 0, 0},
        {"-1\n1700000000\n-2\n", true, false, 0, 0},
        {"-1\n1700000000\n1\n../escape\n", true, false, 0, 0},
        {"-1\n1700000000\n1\n/etc/passwd\n", true, false, 0, 0},
        {"-1\n1700000000\n1\na\\b\n", true, false, 0, 0},
        {"-1\n1700000000\n1\n\n", true, false, 0, 0},
        // Dots only matter as a whole path part: a name that merely starts with them is plain.
        {"-1\n1700000000\n2\n..0x\nsub/..b\n", true, true, 1700000000, 2},
        {"-1\n1700000000\n1\n..\n", true, false, 0, 0},
        {"-1\n1700000000\n1\na/../b\n", true, false, 0, 0},
        {"-1\n1700000000\n1\n./a\n", true, false, 0, 0},
        {"-1\n1700000000\n1\na//b\n", true, false, 0, 0},
    };
    for (const EntryCase& c : entries)
    {
        SCOPED_TRACE(c.text);
        int64_t stamp = -7;
        dynamic_array<core::string> files(kMemTempAlloc);
        EXPECT_EQ(ParseCacheEntryIndex(c.text, strlen(c.text), &stamp, c.withFiles ? &files : nullptr), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(stamp, c.stamp);
            EXPECT_EQ(files.size(), c.files);
        }
    }
}

TEST_F(AssetBundleCacheTest, ItemNamesStayInsideTheirFolder)
{
    uint8_t hash[16];
    for (int i = 0; i < 16; ++i)
        hash[i] = uint8_t(i);
    const std::string hex = "000102030405060708090a0b0c0d0e0f";
    EXPECT_EQ(std::string(CacheFolderItemName("", "level.bundle", hash).c_str()), "level/" + hex);
    EXPECT_EQ(std::string(CacheFolderItemName("http://h/a/level.bundle?v=2", nullptr, hash).c_str()), "level/" + hex);
    EXPECT_EQ(std::string(CacheFolderItemName("http:\\\\h\\a\\level.bundle", "", hash).c_str()), "level/" + hex);
    for (const char* name : {"..", "../x.bundle", "/abs.bundle", "\\x.bundle", "a/../../b"})
        EXPECT_EQ(CacheFolderItemName("http://h/ok.bundle", name, hash), "") << name;
    EXPECT_EQ(CacheFolderItemName("http://h/..", nullptr, hash), "");

    // SHA-1 of the last URL component ("abc", query cut) with a zero hash: the known digest.
    uint8_t zero[16] = {};
    EXPECT_EQ(std::string(LegacyCacheItemName("http://h/abc?x=1", zero).c_str()),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_NE(LegacyCacheItemName("http://h/abc", hash), LegacyCacheItemName("http://h/abc", zero));
}

TEST_F(AssetBundleCacheTest, StartUpCleansTempScansSharedAndExpiresOldItems)
{
    const std::string shared = Root() + "/Shared";
    const int64_t now = GetCacheCurrentTime();
    bct::MakeItem(shared + "/fresh/aaaa", now - 10, 100);
    bct::MakeItem(shared + "/never/bbbb@7", 0, 50);
    bct::MakeItem(shared + "/old/cccc", now - int64_t(CacheFolder::kExpirationDelay) - 100, 10);
    bct::WriteText(Root() + "/Temp/abandoned/__data", "x");
    bct::WriteText(Root() + "/Temp/live/__lock", "");
    File lockFile;
    ASSERT_TRUE(lockFile.Open((Root() + "/Temp/live/__lock").c_str(), kFileOpenWrite));
    ASSERT_TRUE(lockFile.Lock(kFileLockExclusive));

    AssetBundleCache& cache = GetAssetBundleCache();
    ASSERT_TRUE(cache.IsReady());
    CacheFolder* folder = cache.GetDefaultCache();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder, cache.GetCurrentCache());
    folder->WaitForIndex();
    EXPECT_TRUE(folder->IsIndexDone());

    EXPECT_FALSE(PathExists(core::string((Root() + "/Temp/abandoned").c_str())));
    EXPECT_TRUE(PathExists(core::string((Root() + "/Temp/live").c_str())));
    EXPECT_FALSE(PathExists(core::string((shared + "/old/cccc").c_str())));

    dynamic_array<CacheItemRecord> items(kMemTempAlloc);
    folder->GetItems(items);
    ASSERT_EQ(items.size(), 2u);
    // Oldest first; the stamp-0 item never expires; sizes include the index file.
    EXPECT_EQ(std::string(GetLastPathNameComponent(items[0].path).c_str()), "bbbb@7");
    EXPECT_EQ(items[0].number, 7);
    EXPECT_EQ(items[0].lastUse, 0);
    EXPECT_EQ(items[1].lastUse, now - 10);
    EXPECT_EQ(folder->GetUsedBytes(), items[0].size + items[1].size);
    EXPECT_GT(items[1].size, 100);

    int64_t expiration = 0, oldest = -1;
    const std::string info = bct::ReadText(shared + "/__info");
    ASSERT_TRUE(ParseCacheFolderIndex(info.c_str(), info.size(), &expiration, &oldest)) << info;
    EXPECT_GE(expiration, now + CacheFolder::kExpirationDelay - 5);
    EXPECT_EQ(oldest, 0);

    uint8_t hash[16] = {};
    hash[15] = 1;
    CacheFolder* found = nullptr;
    core::string path;
    dynamic_array<core::string> files(kMemTempAlloc);
    bct::MakeItem(shared + "/level/00000000000000000000000000000001", now, 4);
    EXPECT_TRUE(cache.FindCachedItem("http://h/level.bundle", nullptr, hash, &found, path, files));
    EXPECT_EQ(found, folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::string(files[0].c_str()), "__data");
    lockFile.Close();
}

namespace bundlecachetest
{
// The index reader's walk, held at its first directory until the end has asked it to stop (a
// bound of 10 s guards a build whose end never asks: the walk then goes on).
std::atomic<int> g_Entered{0};
void HoldFirstDirectoryUntilStopped(CacheFolder* folder, const char*)
{
    if (g_Entered.fetch_add(1) != 0)
        return;
    for (int i = 0; i < 10000 && !folder->IsIndexStopRequested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace bundlecachetest

// The end stops the index reader where its walk is: a folder of many entries (an old install's
// cache) held the end for the whole walk, its threads joined only once it had read them all.
// Stopped, the walk enters no further directory, and writes no folder index from a part of it.
TEST_F(AssetBundleCacheTest, TheEndStopsAnIndexReadUnderWayAtItsNextEntry)
{
    const std::string shared = Root() + "/Shared";
    const int64_t now = GetCacheCurrentTime();
    const int kItems = 300;
    for (int i = 0; i < kItems; ++i)
        bct::MakeItem(shared + "/bundle" + std::to_string(i) + "/0123456789abcdef", now - i, 1);
    bct::WriteText(shared + "/__info", "17\n");
    bct::g_Entered.store(0);
    SetCacheIndexScanSeam(&bct::HoldFirstDirectoryUntilStopped);
    CacheFolder* folder = GetAssetBundleCache().GetDefaultCache();
    ASSERT_NE(folder, nullptr);
    while (bct::g_Entered.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // What the end calls (CleanupEngineSystems).
    StopAssetBundleCacheIndexes();
    SetCacheIndexScanSeam(nullptr);
    EXPECT_EQ(bct::g_Entered.load(), 1) << "directories entered after the stop";
    EXPECT_FALSE(folder->IsIndexDone());
    EXPECT_EQ(bct::ReadText(shared + "/__info"), "17\n");
    // A later read of the index (the next start) reads the whole folder.
    folder->ReadFolderIndex(true);
    folder->WaitForIndex();
    EXPECT_TRUE(folder->IsIndexDone());
    dynamic_array<CacheItemRecord> items(kMemTempAlloc);
    folder->GetItems(items);
    EXPECT_EQ(items.size(), size_t(kItems));
}

TEST_F(AssetBundleCacheTest, LegacyItemsMoveIntoTheCurrentFolder)
{
    uint8_t hash[16] = {};
    hash[0] = 0xAB;
    const std::string legacy = LegacyCacheItemName("http://h/level.bundle", hash).c_str();
    bct::MakeItem(Root() + "/Shared/" + legacy, GetCacheCurrentTime(), 8);
    AssetBundleCache& cache = GetAssetBundleCache();
    cache.GetDefaultCache()->WaitForIndex();
    CacheFolder* found = nullptr;
    core::string path;
    dynamic_array<core::string> files(kMemTempAlloc);
    ASSERT_TRUE(cache.FindCachedItem("http://h/level.bundle", nullptr, hash, &found, path, files));
    EXPECT_EQ(std::string(path.c_str()), Root() + "/Shared/level/ab000000000000000000000000000000");
    EXPECT_TRUE(FileExists(AppendPathName(path, "__data")));
    EXPECT_FALSE(PathExists(core::string((Root() + "/Shared/" + legacy).c_str())));
}

TEST_F(AssetBundleCacheTest, MakeSpaceAndTrimNeverEvictItemsInUseOrLocked)
{
    const int64_t now = GetCacheCurrentTime();
    const std::string base = Root() + "/Small";
    bct::MakeItem(base + "/a/1", now - 30, 100);
    bct::MakeItem(base + "/b/2", now - 20, 100);
    bct::MakeItem(base + "/c/3", now - 10, 100);
    AssetBundleCache& cache = GetAssetBundleCache();
    CacheFolder* folder = cache.AddCacheFolder("Small", 1000);
    folder->WaitForIndex();
    const int64_t used = folder->GetUsedBytes();
    ASSERT_GT(used, 300);
    folder->SetMaximumBytes(used);
    EXPECT_EQ(folder->GetAvailableSpace(), 0);

    folder->MarkItemInUse((base + "/a/1").c_str());
    File lockFile;
    ASSERT_TRUE(lockFile.Open((base + "/b/2/__data").c_str(), kFileOpenReadWrite));
    ASSERT_TRUE(lockFile.Lock(kFileLockExclusive));

    // Only c/3 may go; the need stays unmet.
    EXPECT_FALSE(folder->MakeSpace(used));
    EXPECT_TRUE(IsDirectoryAtPath(core::string((base + "/a/1").c_str())));
    EXPECT_TRUE(IsDirectoryAtPath(core::string((base + "/b/2").c_str())));
    EXPECT_FALSE(IsDirectoryAtPath(core::string((base + "/c/3").c_str())));
    EXPECT_TRUE(folder->MakeSpace(1));

    lockFile.Close();
    EXPECT_TRUE(folder->Trim(folder->GetMaximumBytes() - 150));
    EXPECT_FALSE(IsDirectoryAtPath(core::string((base + "/b/2").c_str())));
    EXPECT_TRUE(IsDirectoryAtPath(core::string((base + "/a/1").c_str())));
    EXPECT_TRUE(cache.ReleaseItemInAllCaches((base + "/a/1").c_str()));
    EXPECT_FALSE(cache.ReleaseItemInAllCaches((base + "/a/1").c_str()));
    EXPECT_TRUE(folder->Trim(folder->GetMaximumBytes()));
    EXPECT_EQ(folder->GetUsedBytes(), 0);
}

TEST_F(AssetBundleCacheTest, MovesRefuseAnExistingDestinationAndEntryIndexRoundTrips)
{
    const std::string from = Root() + "/Temp/x";
    const std::string to = Root() + "/Shared/n/h";
    bct::WriteText(from + "/__data", "abc");
    bct::WriteText(to + "/__data", "old");
    const std::string log = bundletest::CaptureLogOf([&] { EXPECT_FALSE(MoveCacheFile(from.c_str(), to.c_str())); });
    EXPECT_EQ(bundletest::Count(log, "Unable to move cache file '" + from + "' to '" + to + "': destination exists"), 1)
        << log;
    EXPECT_TRUE(MoveIntoCache(from.c_str(), to.c_str()));
    EXPECT_EQ(bct::ReadText(to + "/__data"), "abc");

    dynamic_array<core::string> files(kMemTempAlloc);
    files.push_back(core::string("__data"));
    const uint32_t written = WriteItemInfo(to.c_str(), files, 5000000000LL);
    EXPECT_EQ(written, bct::ReadText(to + "/__info").size());
    int64_t stamp = 0;
    dynamic_array<core::string> back(kMemTempAlloc);
    ASSERT_TRUE(ReadItemInfo(to.c_str(), &stamp, &back));
    EXPECT_EQ(stamp, 5000000000LL);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(WriteItemInfo((Root() + "/no/such/dir").c_str(), files), 0u);
}

namespace bundlecachetest
{
// One byte over a pipe; false when none comes (the other process ended, or a minute passed: only
// a broken build waits that long, the rows never depend on it).
bool ReadByte(int fd, char& byte)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 60000) == 1 && ::read(fd, &byte, 1) == 1;
}

bool WriteByte(int fd, char byte)
{
    return ::write(fd, &byte, 1) == 1;
}

// The maker process: holds in the gap it is told to until the cleaner's process says go.
struct Maker
{
    static int s_ToCleaner;
    static int s_FromCleaner;
    static bool s_HoldWhenLeaving; // hold in the leaving gap, not the making one
    static bool s_Leaving;
    static void Unlocked(const char*)
    {
        if (s_HoldWhenLeaving != s_Leaving)
            return;
        char go = 0;
        WriteByte(s_ToCleaner, 'g');
        ReadByte(s_FromCleaner, go);
    }
};
// The other process of the tests of two processes: this program started anew, running
// AssetBundleCacheChild.Run in the role the variables give.
const char kChildTest[] = "AssetBundleCacheChild.Run";
const char kRoleVariable[] = "QUARN_BUNDLE_CACHE_ROLE";       // "maker" or "threads"
const char kLibraryVariable[] = "QUARN_BUNDLE_CACHE_LIBRARY"; // the cache's library path
const char kLeavingVariable[] = "QUARN_BUNDLE_CACHE_LEAVING"; // the maker holds in the leaving gap: "1"
int Maker::s_ToCleaner = -1;
int Maker::s_FromCleaner = -1;
bool Maker::s_HoldWhenLeaving = false;
bool Maker::s_Leaving = false;

// The cleaner's latch: its cleaning waits for the maker's turn, or has ended without waiting.
struct CleanerLatch
{
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static bool s_Waiting;
    static bool s_Done;
    static void Waited()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Waiting = true;
        s_Changed.notify_all();
    }
};
std::mutex CleanerLatch::s_Mutex;
std::condition_variable CleanerLatch::s_Changed;
bool CleanerLatch::s_Waiting = false;
bool CleanerLatch::s_Done = false;
} // namespace bundlecachetest

// Between two processes: another process's cleaning of the temporary folder (the cache's start,
// or the first disk copy of a process, which removes an earlier run's leftovers) deleted a folder
// its maker had made but not yet locked, or had let go but not yet moved into the cache ("Failed
// to initialize cache for the AssetBundle"). A maker in another process (this program started
// anew) is held in each gap by a seam while the test's process cleans; its folder survives,
// locked, or arrives whole in the cache.
TEST_F(AssetBundleCacheTest, AnotherProcesssCleaningKeepsAFolderMadeOrLeavingInItsGap)
{
    struct Row
    {
        const char* what;
        bool leaving;     // the gap between letting go of its lock and moving into the cache
        bool firstCopy;   // the cleaner: the first disk copy of its process, or the cache's start
    };
    const Row rows[] = {
        {"made, not yet locked; cleaned by another process's first disk copy", false, true},
        {"made, not yet locked; cleaned by another process's cache start", false, false},
        {"let go, not yet moved into the cache; cleaned by another process's first disk copy", true, true},
        {"let go, not yet moved into the cache; cleaned by another process's cache start", true, false},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A cache root of its own: this process's first disk copy there cleans it.
        const std::string library = m_Library + "/run" + std::to_string(round++);
        SetCacheLibraryPath(library.c_str());
        const std::string root = library + "/QuarnCache";
        const std::string destination = root + "/Shared/item/0123";
        ASSERT_TRUE(CreateDirectoryRecursive(core::string((root + "/Shared/item").c_str())));
        int toCleaner[2], fromCleaner[2], report[2];
        ASSERT_EQ(::pipe2(toCleaner, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(fromCleaner, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        testsupport::ChildTest maker;
        ASSERT_TRUE(maker.Start(bct::kChildTest,
                                {{bct::kRoleVariable, "maker"},
                                 {bct::kLibraryVariable, library},
                                 {bct::kLeavingVariable, row.leaving ? "1" : "0"}},
                                {toCleaner[1], fromCleaner[0], report[1]}));
        ::close(toCleaner[1]);
        ::close(fromCleaner[0]);
        ::close(report[1]);
        char held = 0;
        ASSERT_TRUE(bct::ReadByte(toCleaner[0], held)) << "the maker reached its gap\n" << maker.Output();
        {
            std::lock_guard<std::mutex> lock(bct::CleanerLatch::s_Mutex);
            bct::CleanerLatch::s_Waiting = false;
            bct::CleanerLatch::s_Done = false;
        }
        SetTempCacheFolderSeams(nullptr, &bct::CleanerLatch::Waited);
        std::string ownFolder;
        File ownLock;
        std::thread cleaner([&] {
            if (row.firstCopy)
                ownFolder = GetTempCacheFolder(&ownLock).c_str();
            else
                CleanTempFolder();
            std::lock_guard<std::mutex> lock(bct::CleanerLatch::s_Mutex);
            bct::CleanerLatch::s_Done = true;
            bct::CleanerLatch::s_Changed.notify_all();
        });
        {
            // The cleaning waits for the maker's turn, or (without one) has run in the gap.
            std::unique_lock<std::mutex> lock(bct::CleanerLatch::s_Mutex);
            bct::CleanerLatch::s_Changed.wait(
                lock, [] { return bct::CleanerLatch::s_Waiting || bct::CleanerLatch::s_Done; });
        }
        EXPECT_TRUE(bct::WriteByte(fromCleaner[1], 'x'));
        cleaner.join();
        EXPECT_TRUE(bct::CleanerLatch::s_Waiting) << "the cleaning waited for the maker's turn";
        SetTempCacheFolderSeams(nullptr, nullptr);
        std::string reported;
        char c = 0;
        while (bct::ReadByte(report[0], c) && c != '\n')
            reported += c;
        if (row.leaving)
        {
            EXPECT_EQ(reported, destination) << "its move into the cache";
            EXPECT_EQ(bct::ReadText(destination + "/__data"), "copy") << "arrived whole";
        }
        else
        {
            EXPECT_EQ(reported.rfind(root + "/Temp/", 0), 0u) << "its folder was made and locked: '" << reported << "'";
            EXPECT_TRUE(PathExists(core::string((reported + "/__lock").c_str())));
            EXPECT_TRUE(IsFileLocked(core::string((reported + "/__lock").c_str()))) << "by the maker";
        }
        if (row.firstCopy)
        {
            EXPECT_EQ(ownFolder.rfind(root + "/Temp/", 0), 0u) << "the cleaner's own copy: '" << ownFolder << "'";
        }
        ownLock.Close();
        EXPECT_TRUE(bct::WriteByte(fromCleaner[1], 'e'));
        maker.Finish(60);
        EXPECT_TRUE(maker.Passed()) << maker.Output();
        ::close(toCleaner[0]);
        ::close(fromCleaner[1]);
        ::close(report[0]);
    }
    SetCacheLibraryPath(m_Library.c_str());
}


// Another process holding the temporary folder's turn (a process stopped or hung with it, or
// one that waits on something itself) held every step of this one that takes it (a synchronous
// load's first disk copy on the main thread, the cache's start, a cached download's move into the
// cache) without bound. Each now waits its bound at most, then goes on without the turn: it keeps
// what may be the holder's folder in its gap (no cleaning), and a move keeps its folder locked
// until it has left. A holder killed while holding gives the turn back at once (the kernel drops
// its lock), and the cleaning runs.
TEST_F(AssetBundleCacheTest, AnotherProcessHoldingTheTurnHoldsAStepForItsBoundAtMost)
{
    enum Step
    {
        kFirstCopy,
        kCacheStart,
        kMoveOut
    };
    struct Row
    {
        const char* what;
        Step step;
        bool killed; // the holder is killed before the step
    };
    const Row rows[] = {
        {"a first disk copy; the holder lives", kFirstCopy, false},
        {"the cache's start; the holder lives", kCacheStart, false},
        {"a move into the cache; the holder lives", kMoveOut, false},
        {"a first disk copy; the holder was killed holding it", kFirstCopy, true},
        {"the cache's start; the holder was killed holding it", kCacheStart, true},
        {"a move into the cache; the holder was killed holding it", kMoveOut, true},
    };
    SetTempCacheFolderTurnBound(100);
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string library = m_Library + "/held" + std::to_string(round++);
        SetCacheLibraryPath(library.c_str());
        const std::string root = library + "/QuarnCache";
        const std::string destination = root + "/Shared/item/0123";
        ASSERT_TRUE(CreateDirectoryRecursive(core::string((root + "/Shared/item").c_str())));
        File moving;
        std::string movingFolder;
        if (row.step == kMoveOut)
        {
            movingFolder = GetTempCacheFolder(&moving).c_str();
            ASSERT_FALSE(movingFolder.empty());
            ASSERT_TRUE(WriteBytesToFile("copy", 4, AppendPathName(movingFolder.c_str(), "__data")));
        }
        // What the holder may be making (no lock yet), or an earlier run left.
        bct::WriteText(root + "/Temp/left/__data", "left");
        bundletest::TurnHolder holder;
        ASSERT_TRUE(holder.Start(root + "/Temp.lock"));
        if (row.killed)
            holder.Kill();
        std::string made;
        bool moved = false;
        File lock;
        bundletest::Watchdog watchdog(20, [&holder] { ::kill(holder.pid, SIGKILL); });
        const std::string log = bundletest::CaptureLogOf([&] {
            if (row.step == kFirstCopy)
                made = GetTempCacheFolder(&lock).c_str();
            else if (row.step == kCacheStart)
                CleanTempFolder();
            else
                moved = MoveTempCacheFolderOut(moving, movingFolder.c_str(), destination.c_str());
        });
        EXPECT_FALSE(watchdog.Finish())
            << "it waited for the other process's turn without bound (let go by the watchdog after 20 s)";
        holder.Kill();
        if (row.step == kFirstCopy)
        {
            EXPECT_EQ(made.rfind(root + "/Temp/", 0), 0u) << "its folder: '" << made << "'";
            EXPECT_TRUE(IsFileLocked(core::string((made + "/__lock").c_str())));
        }
        if (row.step == kMoveOut)
        {
            EXPECT_TRUE(moved);
            EXPECT_EQ(bct::ReadText(destination + "/__data"), "copy");
            EXPECT_FALSE(PathExists(core::string(movingFolder.c_str()))) << "it left the temporary folder";
            EXPECT_FALSE(PathExists(core::string((destination + "/__lock").c_str()))) << "its lock went";
        }
        else
        {
            EXPECT_EQ(PathExists(core::string((root + "/Temp/left").c_str())), !row.killed)
                << (row.killed ? "cleaned once the turn came back" : "kept: it may be the holder's, in its gap");
        }
        EXPECT_EQ(bundletest::Count(log, "another process"), row.killed ? 0 : 1) << log;
        lock.Close();
    }
    SetTempCacheFolderTurnBound(kTempCacheFolderTurnBoundMs);
    SetCacheLibraryPath(m_Library.c_str());
}

// Whatever "Temp.lock" leads to keeps its bytes, and none of it holds a step: it was opened for
// writing, so a link to a user's file emptied that file at the next disk copy, and a named pipe
// there held that copy (on the main thread for a synchronous load) until something read the pipe.
// The turn opens it without truncating it, and a pipe's open waits for no peer; a folder there is
// no lock (no turn between processes), and each step still goes on. A named pipe as a leftover's
// lock held the cleaning the same way (its test of the lock opened it for reading and waited for a
// writer).
TEST_F(AssetBundleCacheTest, TheTurnsLockFileKeepsWhatItLeadsToAndHoldsNoStep)
{
    enum Kind
    {
        kLinkToUserFile,
        kFolder,
        kNamedPipe,
        kLeftoversLockANamedPipe // Temp.lock a plain file
    };
    struct Row
    {
        const char* what;
        Kind kind;
    };
    const Row rows[] = {
        {"a link to a user's file", kLinkToUserFile},
        {"a folder", kFolder},
        {"a named pipe", kNamedPipe},
        {"a plain file, and a named pipe as a leftover's lock", kLeftoversLockANamedPipe},
    };
    SetTempCacheFolderTurnBound(100);
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string library = m_Library + "/kind" + std::to_string(round++);
        SetCacheLibraryPath(library.c_str());
        const std::string root = library + "/QuarnCache";
        const std::string turnPath = root + "/Temp.lock";
        const std::string userFile = library + "/settings.txt";
        bct::WriteText(userFile, "the user's keys");
        ASSERT_TRUE(CreateDirectoryRecursive(core::string(root.c_str())));
        if (row.kind == kLinkToUserFile)
            ASSERT_EQ(::symlink(userFile.c_str(), turnPath.c_str()), 0);
        else if (row.kind == kFolder)
            ASSERT_EQ(::mkdir(turnPath.c_str(), 0755), 0);
        else if (row.kind == kNamedPipe)
        {
            ASSERT_EQ(::mkfifo(turnPath.c_str(), 0644), 0);
        }
        bct::WriteText(root + "/Temp/left/__data", "left");
        const std::string pipe = row.kind == kLeftoversLockANamedPipe ? root + "/Temp/left/__lock" : turnPath;
        if (row.kind == kLeftoversLockANamedPipe)
        {
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        }
        // A stuck open of the pipe for writing goes on once a reader opens it, and one for reading
        // once a writer does.
        int peer = -1;
        bundletest::Watchdog watchdog(20, [&] {
            while (peer < 0)
                peer = ::open(pipe.c_str(), (row.kind == kNamedPipe ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
        });
        File lock;
        const std::string made = GetTempCacheFolder(&lock).c_str();
        CleanTempFolder();
        EXPECT_FALSE(watchdog.Finish()) << "a step waited on it (let go by the watchdog after 20 s)";
        if (peer >= 0)
            ::close(peer);
        EXPECT_EQ(made.rfind(root + "/Temp/", 0), 0u) << "its folder: '" << made << "'";
        EXPECT_TRUE(IsFileLocked(core::string((made + "/__lock").c_str())));
        EXPECT_FALSE(PathExists(core::string((root + "/Temp/left").c_str()))) << "the leftover was cleaned";
        EXPECT_EQ(bct::ReadText(userFile), "the user's keys");
        struct stat st;
        ASSERT_EQ(::lstat(turnPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, row.kind == kLinkToUserFile ? S_IFLNK
                                       : row.kind == kFolder       ? S_IFDIR
                                       : row.kind == kNamedPipe    ? S_IFIFO
                                                                   : S_IFREG);
        lock.Close();
    }
    SetTempCacheFolderTurnBound(kTempCacheFolderTurnBoundMs);
    SetCacheLibraryPath(m_Library.c_str());
}

namespace bundlecachetest
{
// A program started by the game (a browser for a link, a file picker) while it holds a lock:
// `cat` reading a pipe until the test closes its end.
struct StartedProgram
{
    pid_t pid = -1;
    int input = -1;
    bool Start()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        char name[] = "cat";
        char* argv[] = {name, nullptr};
        const int error = posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input = fds[1];
        return error == 0;
    }
    ~StartedProgram()
    {
        if (input >= 0)
            ::close(input);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};
StartedProgram* g_StartedInTurn = nullptr;
void StartProgramInTurn(const char*)
{
    if (g_StartedInTurn != nullptr && g_StartedInTurn->pid < 0)
        g_StartedInTurn->Start();
}

// Whether another open of `path` takes its exclusive lock at once.
bool FreeToLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}
} // namespace bundlecachetest

// A program the game starts inherits every file the file system opened: started while the
// temporary folder's turn is held (another thread making its copy's folder), it held the turn for
// as long as it ran, so every later step of this process and every other waited for it; started
// while a copy's folder is locked, it kept that lock after the copy let go. The files the file
// system opens are closed on exec.
TEST_F(AssetBundleCacheTest, AProgramStartedWhileALockIsHeldKeepsNoneOfIt)
{
    struct Row
    {
        const char* what;
        bool inTurn; // started during the turn, else while the copy's folder is locked
    };
    const Row rows[] = {
        {"started during the temporary folder's turn", true},
        {"started while a copy's folder is locked", false},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string library = m_Library + "/spawn" + std::to_string(round++);
        SetCacheLibraryPath(library.c_str());
        const std::string root = library + "/QuarnCache";
        bct::StartedProgram program;
        bct::g_StartedInTurn = row.inTurn ? &program : nullptr;
        SetTempCacheFolderSeams(&bct::StartProgramInTurn, nullptr);
        File lock;
        const std::string made = GetTempCacheFolder(&lock).c_str();
        SetTempCacheFolderSeams(nullptr, nullptr);
        bct::g_StartedInTurn = nullptr;
        ASSERT_FALSE(made.empty());
        if (!row.inTurn)
        {
            ASSERT_TRUE(program.Start());
        }
        ASSERT_GT(program.pid, 0) << "the program started";
        lock.Close();
        const std::string held = row.inTurn ? root + "/Temp.lock" : made + "/__lock";
        EXPECT_TRUE(bct::FreeToLock(held)) << held << " is still locked by the program";
    }
    SetCacheLibraryPath(m_Library.c_str());
}

namespace bundlecachetest
{
// One thread's rounds of making a locked folder, then moving it into the cache or cleaning the
// temporary folder while it is held; the number of rounds where its folder went missing, was not
// locked, or did not arrive whole.
int MakeMoveAndClean(const std::string& root, const std::string& tag, int rounds)
{
    int lost = 0;
    for (int i = 0; i < rounds; ++i)
    {
        File lock;
        const std::string made = GetTempCacheFolder(&lock).c_str();
        const std::string data = tag + "-" + std::to_string(i);
        if (made.empty() || !IsFileLocked(core::string((made + "/__lock").c_str())) ||
            !WriteBytesToFile(data.data(), data.size(), core::string((made + "/__data").c_str())))
        {
            ++lost;
            lock.Close();
            continue;
        }
        if (i % 2 == 0)
        {
            const std::string destination = root + "/Shared/" + tag + "/" + std::to_string(i);
            if (!CreateDirectoryRecursive(core::string((root + "/Shared/" + tag).c_str())) ||
                !MoveTempCacheFolderOut(lock, made.c_str(), destination.c_str()) ||
                ReadText(destination + "/__data") != data)
                ++lost;
        }
        else
        {
            CleanTempFolder();
            if (ReadText(made + "/__data") != data)
                ++lost;
            lock.Close();
            DeleteFileOrDirectory(core::string(made.c_str()));
        }
    }
    return lost;
}

// Four threads of MakeMoveAndClean; the rounds lost.
int MakeMoveAndCleanOnThreads(const std::string& root, const std::string& tag, int rounds)
{
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { lost += MakeMoveAndClean(root, tag + std::to_string(t), rounds); });
    for (std::thread& thread : threads)
        thread.join();
    return lost.load();
}

// Holds a thread of this process inside the temporary folder's turn (its mutex and its lock) until
// Release.
struct TurnInProgress
{
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static bool s_Inside;
    static bool s_Released;
    static void Unlocked(const char*)
    {
        std::unique_lock<std::mutex> lock(s_Mutex);
        s_Inside = true;
        s_Changed.notify_all();
        s_Changed.wait(lock, [] { return s_Released; });
    }
    std::thread thread;
    File folderLock;
    void Enter()
    {
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Inside = false;
            s_Released = false;
        }
        SetTempCacheFolderSeams(&Unlocked, nullptr);
        thread = std::thread([this] { GetTempCacheFolder(&folderLock); });
        std::unique_lock<std::mutex> lock(s_Mutex);
        s_Changed.wait(lock, [] { return s_Inside; });
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Released = true;
            s_Changed.notify_all();
        }
        thread.join();
        SetTempCacheFolderSeams(nullptr, nullptr);
        folderLock.Close();
    }
};
std::mutex TurnInProgress::s_Mutex;
std::condition_variable TurnInProgress::s_Changed;
bool TurnInProgress::s_Inside = false;
bool TurnInProgress::s_Released = false;

const int kRoundsPerThread = 40;
} // namespace bundlecachetest

// Two processes of four threads each, every thread making a locked folder in the temporary folder
// and moving it into the cache or cleaning the folder while it holds its own, all at once: no
// folder is lost, none waits on another for good (the turn's mutex and its lock are taken in one
// order), whatever the order they run in. The other process is this program started anew: a
// fork of this one, whose threads (the read thread, a step in its turn) may hold a lock at that
// moment, kept that lock held for good in the copy, which then waited forever (the second row
// holds the turn's mutex at the other's start).
TEST_F(AssetBundleCacheTest, ProcessesAndThreadsMakingMovingAndCleaningAtOnceLoseNoFolder)
{
    struct Row
    {
        const char* what;
        bool turnInProgress; // a thread of this process is inside the turn when the other starts
    };
    const Row rows[] = {
        {"no step of this process under way at the other's start", false},
        {"a thread of this process inside the turn at the other's start", true},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string library = m_Library + "/both" + std::to_string(round++);
        SetCacheLibraryPath(library.c_str());
        const std::string root = library + "/QuarnCache";
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        bct::TurnInProgress turn;
        if (row.turnInProgress)
            turn.Enter();
        testsupport::ChildTest other;
        const bool started =
            other.Start(bct::kChildTest, {{bct::kRoleVariable, "threads"}, {bct::kLibraryVariable, library}}, {report[1]});
        ::close(report[1]);
        if (row.turnInProgress)
            turn.Release();
        ASSERT_TRUE(started);
        const int lost = bct::MakeMoveAndCleanOnThreads(root, "parent", bct::kRoundsPerThread);
        other.Finish(120);
        EXPECT_FALSE(other.TimedOut()) << "the other process was stuck (killed after 120 s)\n" << other.Output();
        char otherLost = 0;
        const bool reported = bct::ReadByte(report[0], otherLost);
        ::close(report[0]);
        EXPECT_EQ(lost, 0) << "rounds lost in this process";
        EXPECT_TRUE(reported) << other.Output();
        EXPECT_EQ(int(otherLost), 0) << "rounds lost in the other process";
        EXPECT_TRUE(other.Passed()) << other.Output();
    }
    SetCacheLibraryPath(m_Library.c_str());
}

// The other process of the tests above, in the role its variables give.
TEST(AssetBundleCacheChild, Run)
{
    const char* role = testsupport::ChildTestSetting(bct::kRoleVariable);
    const char* library = testsupport::ChildTestSetting(bct::kLibraryVariable);
    if (role == nullptr || library == nullptr)
        GTEST_SKIP() << "started by AssetBundleCacheTest's tests of two processes";
    bundletest::EnsureStarted();
    SetCacheLibraryPath(library);
    ResetAssetBundleCacheForTests();
    const std::string root = std::string(library) + "/QuarnCache";
    if (std::string(role) == "threads")
    {
        const int lost = bct::MakeMoveAndCleanOnThreads(root, "child", bct::kRoundsPerThread);
        EXPECT_TRUE(bct::WriteByte(testsupport::ChildTestDescriptor(0), char(std::min(lost, 100))));
        return;
    }
    ASSERT_EQ(std::string(role), "maker");
    // The maker: reports its folder's path (empty: it was not made) and waits for the end (its
    // lock is held until then).
    const int toCleaner = testsupport::ChildTestDescriptor(0);
    const int fromCleaner = testsupport::ChildTestDescriptor(1);
    const int report = testsupport::ChildTestDescriptor(2);
    const char* leaving = testsupport::ChildTestSetting(bct::kLeavingVariable);
    const std::string destination = root + "/Shared/item/0123";
    bct::Maker::s_ToCleaner = toCleaner;
    bct::Maker::s_FromCleaner = fromCleaner;
    bct::Maker::s_HoldWhenLeaving = leaving != nullptr && std::string(leaving) == "1";
    bct::Maker::s_Leaving = false;
    SetTempCacheFolderSeams(&bct::Maker::Unlocked, nullptr);
    File lock;
    std::string made = GetTempCacheFolder(&lock).c_str();
    if (!made.empty() && bct::Maker::s_HoldWhenLeaving)
    {
        const bool written = WriteBytesToFile("copy", 4, AppendPathName(made.c_str(), "__data"));
        bct::Maker::s_Leaving = true;
        made = written && MoveTempCacheFolderOut(lock, made.c_str(), destination.c_str()) ? destination : std::string();
    }
    SetTempCacheFolderSeams(nullptr, nullptr);
    const std::string line = made + "\n";
    EXPECT_EQ(::write(report, line.data(), line.size()), ssize_t(line.size()));
    char end = 0;
    EXPECT_TRUE(bct::ReadByte(fromCleaner, end));
    lock.Close();
}
