#include <cstring>
#include <thread>
#include <vector>
#include "engine/files/AsyncReadManager.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace
{
class AsyncReadTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        CreateAsyncReadManager();
        m_Manager = GetAsyncReadManager();
    }
    void TearDown() override
    {
        DestroyAsyncReadManager();
        FilesTest::TearDown();
    }
    void Fill(AsyncReadCommand& command, const std::string& path, uint64_t offset, uint64_t size, void* buffer)
    {
        command.path = path.c_str();
        command.offset = offset;
        command.size = size;
        command.buffer = buffer;
    }
    AsyncReadManager* m_Manager = nullptr;
};
} // namespace

TEST_F(AsyncReadTest, QueuedReadsCompleteInOrder)
{
    std::string path = Path("data");
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    WriteFile(path, bytes);
    const int count = 32;
    std::vector<AsyncReadCommand> commands(count);
    std::vector<std::vector<char>> buffers(count, std::vector<char>(100));
    for (int i = 0; i < count; ++i)
    {
        Fill(commands[i], path, i * 100, 100, buffers[i].data());
        m_Manager->Request(commands[i]);
    }
    for (int i = 0; i < count; ++i)
    {
        m_Manager->WaitDone(commands[i]);
        ASSERT_EQ(commands[i].status.load(), kAsyncReadDone);
        EXPECT_EQ(memcmp(buffers[i].data(), bytes.data() + i * 100, 100), 0);
    }
    EXPECT_EQ(m_Manager->GetCachedPaths().size(), 1u);
}

TEST_F(AsyncReadTest, FailuresAndEdgeCases)
{
    std::string path = Path("data");
    WriteFile(path, "0123456789");
    char buffer[16];

    AsyncReadCommand missing;
    Fill(missing, Path("missing"), 0, 4, buffer);
    m_Manager->Request(missing);
    m_Manager->WaitDone(missing);
    EXPECT_EQ(missing.status.load(), kAsyncReadFailed);
    EXPECT_EQ(LogCapture::Count("Could not open file " + Path("missing") + " for read"), 1);

    AsyncReadCommand empty;
    Fill(empty, path, 0, 0, buffer);
    m_Manager->Request(empty);
    m_Manager->WaitDone(empty);
    EXPECT_EQ(empty.status.load(), kAsyncReadDone);
    m_Manager->WaitDone(empty);  // already final: returns at once

    AsyncReadCommand shortRead;
    memset(buffer, 0, sizeof(buffer));
    Fill(shortRead, path, 6, 8, buffer);
    m_Manager->Request(shortRead);
    m_Manager->WaitDone(shortRead);
    EXPECT_EQ(shortRead.status.load(), kAsyncReadFailed);
    EXPECT_EQ(std::string(buffer, 4), "6789");  // what was read stays

    AsyncReadCommand skipped;
    memset(buffer, 'z', sizeof(buffer));
    Fill(skipped, path, 0, 4, buffer);
    skipped.skip = 1;
    m_Manager->Request(skipped);
    m_Manager->WaitDone(skipped);
    EXPECT_EQ(skipped.status.load(), kAsyncReadFailed);
    EXPECT_EQ(buffer[0], 'z');

    AsyncReadCommand sync;
    Fill(sync, path, 2, 3, buffer);
    m_Manager->ReadSynchronously(sync);
    EXPECT_EQ(sync.status.load(), kAsyncReadDone);
    EXPECT_EQ(std::string(buffer, 3), "234");
    AsyncReadCommand syncMissing;
    Fill(syncMissing, Path("missing"), 0, 1, buffer);
    m_Manager->ReadSynchronously(syncMissing);
    EXPECT_EQ(syncMissing.status.load(), kAsyncReadFailed);
}

TEST_F(AsyncReadTest, TheEleventhFileClosesTheLeastRecentlyUsed)
{
    char byte;
    for (int i = 0; i < 11; ++i)
    {
        std::string path = Path("f" + std::to_string(i));
        WriteFile(path, "x");
        AsyncReadCommand command;
        Fill(command, path, 0, 1, &byte);
        m_Manager->ReadSynchronously(command);
        ASSERT_EQ(command.status.load(), kAsyncReadDone);
        if (i == 0)
        {
            // Touch f0 again so that f1 becomes the oldest.
            m_Manager->ReadSynchronously(command);
        }
        if (i == 1)
            m_Manager->ReadSynchronously(command);
        if (i == 9)
        {
            AsyncReadCommand again;
            Fill(again, Path("f0"), 0, 1, &byte);
            m_Manager->ReadSynchronously(again);
        }
    }
    dynamic_array<core::string> cached = m_Manager->GetCachedPaths();
    ASSERT_EQ(cached.size(), 10u);
    std::vector<std::string> names;
    for (size_t i = 0; i < cached.size(); ++i)
        names.push_back(cached[i].c_str());
    EXPECT_EQ(std::count(names.begin(), names.end(), Path("f1")), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), Path("f0")), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), Path("f10")), 1);

    m_Manager->CloseCachedFile(Path("not-cached").c_str());
    EXPECT_EQ(m_Manager->GetCachedPaths().size(), 10u);
    m_Manager->CloseCachedFile(Path("f10").c_str());
    EXPECT_EQ(m_Manager->GetCachedPaths().size(), 9u);
}

TEST_F(AsyncReadTest, ManyRequestersAndWaiters)
{
    std::string path = Path("shared");
    std::string bytes(64 * 1024, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13);
    WriteFile(path, bytes);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
            {
                AsyncReadCommand command;
                char buffer[4096];
                uint64_t offset = ((t * 50 + i) * 997) % (bytes.size() - sizeof(buffer));
                Fill(command, path, offset, sizeof(buffer), buffer);
                m_Manager->Request(command);
                m_Manager->WaitDone(command);
                if (command.status.load() != kAsyncReadDone || memcmp(buffer, bytes.data() + offset, sizeof(buffer)) != 0)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(AsyncReadTest, ShutdownFailsCommandsStillQueued)
{
    std::string path = Path("data");
    WriteFile(path, std::string(1 << 20, 'q'));
    const int count = 200;
    std::vector<AsyncReadCommand> commands(count);
    std::vector<std::vector<char>> buffers(count, std::vector<char>(1 << 16));
    for (int i = 0; i < count; ++i)
    {
        Fill(commands[i], path, 0, buffers[i].size(), buffers[i].data());
        m_Manager->Request(commands[i]);
    }
    DestroyAsyncReadManager();
    for (int i = 0; i < count; ++i)
        EXPECT_NE(commands[i].status.load(), kAsyncReadInProgress) << i;
}

TEST(StreamedResourceTest, EqualWhenPathOffsetAndSizeMatch)
{
    StreamedResource a{core::string("clip"), 10, 20}, b{core::string("clip"), 10, 20};
    EXPECT_TRUE(a == b);
    b.size = 21;
    EXPECT_TRUE(a != b);
    b.size = 20;
    b.source = "other";
    EXPECT_FALSE(a == b);
}
