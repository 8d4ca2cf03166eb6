#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAdapter.h"
#include "engine/files/IFile.h"
#include "engine/files/MemoryFileData.h"
#include "engine/files/MemoryFileSystem.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace
{
class MemoryTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        m_Memory = GetFileSystem().AcquireMemoryFileSystem();
    }
    void TearDown() override
    {
        GetFileSystem().ReleaseMemoryFileSystem();
        FilesTest::TearDown();
    }
    std::vector<std::string> List(const char* path, bool recursive)
    {
        FileEnumerationRecords records;
        EXPECT_TRUE(GetFileSystem().Enumerate(path, records, recursive, 0));
        std::vector<std::string> names;
        for (size_t i = 0; i < records.size(); ++i)
            names.push_back(records[i].path);
        return names;
    }
    MemoryFileSystem* m_Memory = nullptr;
};
} // namespace

TEST_F(MemoryTest, KeysIgnoreCaseAndSeparatorsAtTheEnds)
{
    EXPECT_STREQ(m_Memory->KeyOf("mem:/Dir/File.TXT").c_str(), "dir/file.txt");
    EXPECT_STREQ(m_Memory->KeyOf("mem:///a/").c_str(), "a");
    EXPECT_STREQ(m_Memory->KeyOf("x/mem:/b").c_str(), "b");
    WriteFile("mem:/Dir/File.TXT", "data");
    EXPECT_EQ(ReadFile("mem:/dir/file.txt"), "data");
    EXPECT_TRUE(FileExists(core::string("MEM:/DIR/FILE.TXT")) == false);  // the root text itself is exact
    EXPECT_TRUE(FileExists(core::string("mem:/DIR/FILE.TXT")));
}

TEST_F(MemoryTest, WritersExcludeReadersAndOtherWriters)
{
    FileAccessor writer;
    ASSERT_TRUE(writer.Open("mem:/f", kFileOpenWrite));
    FileAccessor reader, second;
    EXPECT_FALSE(reader.Open("mem:/f", kFileOpenRead));
    EXPECT_FALSE(second.Open("mem:/f", kFileOpenAppend));
    EXPECT_TRUE(IsFileLocked(core::string("mem:/f")));
    uint64_t n = 0;
    EXPECT_TRUE(writer.Write(5, "hello", &n));
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(IsFileLocked(core::string("mem:/f")));
    ASSERT_TRUE(reader.Open("mem:/f", kFileOpenRead));
    char buffer[8];
    EXPECT_FALSE(reader.Write(1, "x", &n));
    EXPECT_TRUE(reader.Read(8, buffer, &n));
    EXPECT_EQ(n, 5u);
    EXPECT_TRUE(reader.Seek(4, kFileSeekEnd));  // origin 3 counts back from the end
    EXPECT_EQ(reader.Position(), 1u);
    EXPECT_FALSE(reader.Seek(6, kFileSeekEnd));
    EXPECT_EQ(reader.Position(), 1u);
    EXPECT_FALSE(reader.Seek(9, kFileSeekBegin));
    EXPECT_TRUE(reader.ReadAt(10, 4, buffer, &n));
    EXPECT_EQ(n, 0u);

    FileAccessor appender;
    reader.Close();
    ASSERT_TRUE(appender.Open("mem:/f", kFileOpenAppend));
    EXPECT_EQ(appender.Position(), 5u);
    EXPECT_TRUE(appender.Write(1, "!", &n));
    appender.Close();
    EXPECT_EQ(ReadFile("mem:/f"), "hello!");

    FileAccessor missing;
    EXPECT_FALSE(missing.Open("mem:/none", kFileOpenRead));
    EXPECT_FALSE(missing.Open("mem:/f", 4));
}

TEST_F(MemoryTest, MultiBlockDataIsSparse)
{
    MultiBlocksMemoryFileData* data = QUARN_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, 8192);
    EXPECT_EQ(data->Write(20000, 10, "0123456789"), 10u);
    EXPECT_EQ(data->Size(), 20010u);
    std::vector<char> all(20010, 'x');
    EXPECT_EQ(data->Read(0, 30000, all.data()), 20010u);
    EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 20000, [](char c) { return c == 0; }));
    EXPECT_EQ(std::string(all.data() + 20000, 10), "0123456789");

    void* mapped = nullptr;
    ASSERT_TRUE(data->Map(&mapped));
    EXPECT_EQ(memcmp(static_cast<char*>(mapped) + 20000, "0123456789", 10), 0);
    data->Unmap(mapped);

    data->SetLength(20005);
    data->SetLength(20010);
    char tail[10];
    EXPECT_EQ(data->Read(20000, 10, tail), 10u);
    EXPECT_EQ(std::string(tail, 10), std::string("01234") + std::string(5, '\0'));

    MemoryFileData* clone = data->Clone();
    data->Write(0, 3, "abc");
    char head[3];
    clone->Read(0, 3, head);
    EXPECT_EQ(std::string(head, 3), std::string(3, '\0'));
    EXPECT_EQ(clone->Size(), 20010u);
    clone->Release();
    data->Release();
}

TEST_F(MemoryTest, SingleBlockDataBorrowsOrOwns)
{
    char borrowed[8] = "abcdefg";
    SingleBlockMemoryFileData* data = QUARN_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, borrowed, 4, false);
    EXPECT_EQ(data->Write(2, 10, "XYZWVUTSRQ"), 2u);  // cut at the borrowed capacity
    EXPECT_EQ(data->Write(4, 1, "!"), 0u);
    EXPECT_EQ(std::string(borrowed, 7), "abXYefg");
    data->Release();

    SingleBlockMemoryFileData* owned = QUARN_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, 2, true);
    EXPECT_EQ(owned->Write(5, 3, "xyz"), 3u);
    EXPECT_EQ(owned->Size(), 8u);
    owned->Release();
}

TEST_F(MemoryTest, CopyIsSharedUntilEitherSideWrites)
{
    WriteFile("mem:/src", "original");
    FileEntryData from("mem:/src"), to("mem:/copy");
    ASSERT_TRUE(FileEntryData::CopyEntry(from, to, 0));
    EXPECT_EQ(ReadFile("mem:/copy"), "original");
    WriteFile("mem:/copy", "changed");
    EXPECT_EQ(ReadFile("mem:/src"), "original");
    EXPECT_EQ(ReadFile("mem:/copy"), "changed");

    FileEntryData again("mem:/copy2");
    ASSERT_TRUE(FileEntryData::CopyEntry(from, again, 0));
    WriteFile("mem:/src", "source changed");
    EXPECT_EQ(ReadFile("mem:/copy2"), "original");
}

TEST_F(MemoryTest, DeleteOfFolders)
{
    ASSERT_TRUE(CreateDirectoryAtPath(core::string("mem:/d"), false));
    WriteFile("mem:/d/child", "x");
    WriteFile("mem:/d-sibling", "y");
    FileEntryData folder("mem:/d");
    EXPECT_FALSE(folder.Delete(false));
    EXPECT_TRUE(PathExists(core::string("mem:/d/child")));
    EXPECT_TRUE(folder.Delete(true));
    EXPECT_FALSE(PathExists(core::string("mem:/d/child")));
    EXPECT_FALSE(PathExists(core::string("mem:/d")));
    EXPECT_TRUE(PathExists(core::string("mem:/d-sibling")));
    FileEntryData root("mem:/");
    EXPECT_FALSE(root.Delete(true));
}

TEST_F(MemoryTest, MoveOfAFolderMovesEverythingBelowIt)
{
    ASSERT_TRUE(CreateDirectoryAtPath(core::string("mem:/a/b"), true));
    WriteFile("mem:/a/b/File", "1");
    WriteFile("mem:/a/x", "2");
    WriteFile("mem:/a-other", "3");
    FileEntryData from("mem:/a"), to("mem:/z");
    ASSERT_TRUE(m_Memory->Move(from, to));
    EXPECT_EQ(ReadFile("mem:/z/b/file"), "1");
    EXPECT_EQ(ReadFile("mem:/z/x"), "2");
    EXPECT_FALSE(PathExists(core::string("mem:/a")));
    EXPECT_FALSE(PathExists(core::string("mem:/a/x")));
    EXPECT_EQ(ReadFile("mem:/a-other"), "3");
    std::vector<std::string> names = List("mem:/z", true);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mem:/z/b", "mem:/z/b/File", "mem:/z/x"}));

    FileEntryData into("mem:/z/b");
    FileEntryData self("mem:/z");
    EXPECT_FALSE(m_Memory->Move(self, into));  // the target is a folder
    FileEntryData file("mem:/z/x"), over("mem:/a-other");
    EXPECT_TRUE(m_Memory->Move(file, over));
    EXPECT_EQ(ReadFile("mem:/a-other"), "2");
}

TEST_F(MemoryTest, EnumerationStaysInsideItsFolder)
{
    ASSERT_TRUE(CreateDirectoryAtPath(core::string("mem:/a/sub"), true));
    WriteFile("mem:/a/one", "1");
    WriteFile("mem:/a/sub/two", "2");
    WriteFile("mem:/a-b", "3");  // sorts between "a" and "a/..."
    WriteFile("mem:/ab", "4");
    std::vector<std::string> flat = List("mem:/a", false);
    EXPECT_EQ(flat, (std::vector<std::string>{"mem:/a/one", "mem:/a/sub"}));
    std::vector<std::string> deep = List("mem:/a", true);
    EXPECT_EQ(deep, (std::vector<std::string>{"mem:/a/one", "mem:/a/sub", "mem:/a/sub/two"}));
    std::vector<std::string> root = List("mem:/", false);
    EXPECT_EQ(root, (std::vector<std::string>{"mem:/a", "mem:/a-b", "mem:/ab"}));

    FileEnumerationRecords records;
    FileEntryData relative("a");
    m_Memory->AttachEntry(relative);
    ASSERT_TRUE(m_Memory->Enumerate(relative, records, false, nullptr, kEnumerateSkipVisibleDirectories));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].path, "a/one");
}

TEST_F(MemoryTest, AttributesAndUnsupportedOperations)
{
    WriteFile("mem:/f", "x");
    FileEntryData entry("mem:/f");
    EXPECT_TRUE(entry.SetAttributes(0xFF, 4));
    EXPECT_TRUE(m_Memory->HasAttributeBit2(entry));
    EXPECT_TRUE(entry.SetAttributes(4, 0));
    EXPECT_FALSE(m_Memory->HasAttributeBit2(entry));
    EXPECT_FALSE(m_Memory->Lock(entry, kFileLockExclusive));
    EXPECT_FALSE(m_Memory->TouchFile(entry));
    EXPECT_FALSE(m_Memory->ExistsUnlessFlag(entry, 0));
    EXPECT_FALSE(m_Memory->DeleteRecursive(entry));
    EXPECT_EQ(entry.GetError(), 0u);
    EXPECT_TRUE(entry.CreateFile() == false);
    FileEntryData fresh("mem:/g");
    EXPECT_TRUE(fresh.CreateFile());
    EXPECT_FALSE(fresh.IsDirectory());
    core::string parent;
    EXPECT_TRUE(m_Memory->GetParentPath("mem:/f", parent));
    EXPECT_FALSE(m_Memory->GetParentPath("mem:/none/f", parent));
}

TEST_F(MemoryTest, MemoryFileEntriesWrapBytes)
{
    char bytes[] = "wrapped bytes";
    FileEntryData entry = MakeMemoryFileEntry(kMemFile, kFileOpenRead, bytes, 13, false);
    EXPECT_EQ(entry.GetHandler(), nullptr);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kFileOpenRead));
    EXPECT_EQ(accessor.Size(), 13u);
    char out[7];
    uint64_t n = 0;
    EXPECT_TRUE(accessor.ReadAt(8, 7, out, &n));
    EXPECT_EQ(std::string(out, n), "bytes");
    EXPECT_FALSE(accessor.Write(1, "x", &n));
    EXPECT_TRUE(accessor.Close());
    // The adapter ended with the close: the entry reaches no handler any more.
    EXPECT_EQ(accessor.GetEntry().GetAccessingHandler(), nullptr);
    EXPECT_FALSE(accessor.Open(accessor.GetEntry(), kFileOpenRead));

    // Owned bytes are freed with the file; writable entries write through.
    void* owned = QUARN_MALLOC(kMemFile, 4);
    memcpy(owned, "abcd", 4);
    FileEntryData writable = MakeMemoryFileEntry(kMemFile, kFileOpenReadWrite, owned, 4, true);
    FileAccessor w;
    ASSERT_TRUE(w.Open(writable, kFileOpenReadWrite));
    EXPECT_TRUE(w.WriteAt(2, 4, "WXYZ", &n));
    EXPECT_EQ(w.Size(), 6u);
}

TEST_F(MemoryTest, AdapterOverAnUnownedFile)
{
    MemoryFile file(kMemFile, nullptr, kFileOpenReadWrite);
    FileEntryData entry = MakeAdapterEntry(kMemFile, &file, false);
    {
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(entry, kFileOpenReadWrite));
        uint64_t n = 0;
        EXPECT_TRUE(accessor.Write(3, "abc", &n));
        EXPECT_TRUE(accessor.Seek(0, kFileSeekBegin));
        EXPECT_EQ(accessor.Position(), 0u);
        EXPECT_TRUE(accessor.SetLength(2));
    }
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 2u);
}

// Ring buffer between two threads -------------------------------------------------------------

TEST(RingBufferTest, ReaderWaitsForAFullBlockOrTheFinish)
{
    RingBufferMemoryFileData* ring = QUARN_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, false);
    EXPECT_EQ(ring->Write(0, 100, std::string(100, 'a').data()), 100u);
    EXPECT_EQ(ring->Size(), 0u);  // nothing readable until a block fills
    std::atomic<uint64_t> got{~0ull};
    std::thread reader([&] {
        char buffer[200];
        got = ring->Read(0, 200, buffer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(got.load(), ~0ull);
    ring->Finish();
    reader.join();
    EXPECT_EQ(got.load(), 100u);
    EXPECT_EQ(ring->Write(0, 1, "x"), 0u);  // finished
    ring->Release();
}

TEST(RingBufferTest, StoppedWaitingReturnsWhatIsThere)
{
    RingBufferMemoryFileData* ring = QUARN_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, false);
    std::vector<char> block(RingBufferMemoryFileData::kBlockSize, 'b');
    ring->Write(0, block.size(), block.data());
    std::atomic<uint64_t> got{~0ull};
    std::thread reader([&] {
        std::vector<char> buffer(block.size() * 2);
        got = ring->Read(0, buffer.size(), buffer.data());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ring->SetWaiting(false);
    reader.join();
    EXPECT_EQ(got.load(), block.size());
    ring->SetWaiting(true);
    ring->Release();
}

TEST(RingBufferTest, StreamsMoreThanItsLimitBetweenTwoThreads)
{
    RingBufferMemoryFileData* ring = QUARN_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, false);
    const uint64_t total = RingBufferMemoryFileData::kBlockSize * 20 + 1234;
    std::thread writer([&] {
        std::vector<uint8_t> chunk(5000);
        uint64_t written = 0;
        while (written < total)
        {
            uint64_t n = std::min<uint64_t>(chunk.size(), total - written);
            for (uint64_t i = 0; i < n; ++i)
                chunk[i] = static_cast<uint8_t>((written + i) * 31 + 7);
            EXPECT_EQ(ring->Write(0, n, chunk.data()), n);
            written += n;
        }
        ring->Finish();
    });
    uint64_t position = 0;
    bool same = true;
    std::vector<uint8_t> buffer(7000);
    while (position < total)
    {
        uint64_t n = ring->Read(position, buffer.size(), buffer.data());
        ASSERT_GT(n, 0u);
        for (uint64_t i = 0; i < n; ++i)
            same = same && buffer[i] == static_cast<uint8_t>((position + i) * 31 + 7);
        position += n;
        ring->Discard(position);  // frees consumed blocks for the writer
    }
    writer.join();
    EXPECT_TRUE(same);
    EXPECT_EQ(position, total);
    EXPECT_EQ(ring->Size(), total);
    char byte;
    EXPECT_EQ(ring->Read(0, 1, &byte), 0u);  // discarded
    ring->Release();
}

TEST(RingBufferTest, WriterBlockedOnAFullRingIsReleasedByStoppedWaiting)
{
    RingBufferMemoryFileData* ring = QUARN_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, false);
    const uint64_t limit = RingBufferMemoryFileData::kBlockSize * RingBufferMemoryFileData::kDefaultBlockLimit;
    std::vector<char> data(limit + 100, 'w');
    std::atomic<uint64_t> wrote{~0ull};
    std::thread writer([&] { wrote = ring->Write(0, data.size(), data.data()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wrote.load(), ~0ull);
    ring->SetWaiting(false);
    writer.join();
    EXPECT_EQ(wrote.load(), limit);
    ring->Release();
}
