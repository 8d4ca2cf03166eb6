// The data providers: file regions (size 0 to the end, reads cut to the region, a missing file
// or an offset past the end), and downloads from the loopback server (kept from an offset, a
// failed or empty download keeping nothing; servers that never answer, drip, or send more than
// the size limit fail the download in bounded time and memory).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileSystem.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/video/playback/VideoDataProvider.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "platform/pal/RemoteMediaPolicy.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/engine/video/playback/HostileClipServer.h"
#include "tests/support/TestHttpServer.h"

namespace videodataprovidertests
{
std::string WriteBytes(const pal::TemporaryFolders& folder, size_t count)
{
    const std::string path = folder.Root() + "/clip.bin";
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < count; ++i)
        out.put(char(i & 0xFF));
    return path;
}

class VideoFileProviderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
    }
};

TEST_F(VideoFileProviderTest, ARegionOfSizeZeroRunsToTheEndAndReadsStayInsideIt)
{
    pal::TemporaryFolders folder;
    const std::string path = WriteBytes(folder, 100);
    VideoDataFileProvider provider;
    ASSERT_TRUE(provider.Init(path.c_str(), 40, 0));
    EXPECT_EQ(provider.GetSize(), 60u);
    EXPECT_EQ(provider.GetPosition(), 0u);
    uint8_t buffer[32] = {};
    EXPECT_EQ(provider.ReadAt(59, 16, buffer), 1u);
    EXPECT_EQ(buffer[0], 99);
    EXPECT_EQ(provider.ReadAt(60, 16, buffer), 0u);
    EXPECT_EQ(provider.ReadAt(1000, 16, buffer), 0u);
    // A positioned read leaves the stream after it: reads from the start need a seek.
    EXPECT_EQ(provider.GetPosition(), 60u);
    ASSERT_TRUE(provider.Seek(0));
    EXPECT_EQ(provider.Read(8, buffer), 8u);
    EXPECT_EQ(buffer[0], 40);
    EXPECT_EQ(provider.GetPosition(), 8u);
    ASSERT_TRUE(provider.Seek(55));
    EXPECT_EQ(provider.Read(32, buffer), 5u);
    EXPECT_EQ(buffer[4], 99);
    EXPECT_EQ(provider.Read(32, buffer), 0u);

    VideoDataFileProvider sized;
    ASSERT_TRUE(sized.Init(path.c_str(), 10, 20));
    EXPECT_EQ(sized.GetSize(), 20u);
    EXPECT_EQ(sized.ReadAt(15, 16, buffer), 5u);
    EXPECT_EQ(buffer[0], 25);
}

TEST_F(VideoFileProviderTest, AMissingFileOrAnOffsetPastTheEndFailsAndReadsNothing)
{
    pal::TemporaryFolders folder;
    const std::string path = WriteBytes(folder, 100);
    uint8_t buffer[8];
    for (const auto& c : {std::make_pair(folder.Root() + "/none.bin", uint64_t(0)), std::make_pair(path, uint64_t(101))})
    {
        VideoDataFileProvider provider;
        EXPECT_FALSE(provider.Init(c.first.c_str(), c.second, 0)) << c.first << " at " << c.second;
        EXPECT_EQ(provider.GetSize(), 0u);
        EXPECT_EQ(provider.Read(8, buffer), 0u);
        EXPECT_EQ(provider.ReadAt(0, 8, buffer), 0u);
        EXPECT_FALSE(provider.Seek(0));
    }
}

class VideoWebProviderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
    }
    static void TearDownTestSuite()
    {
        GetQuarnWebRequestManager().Cleanup();
        DestroyJobSystem();
    }
};

TEST_F(VideoWebProviderTest, ADownloadIsKeptFromTheOffsetAndAFailureKeepsNothing)
{
    testsupport::TestHttpServer server([](const testsupport::TestHttpRequest& request) {
        testsupport::TestHttpResponse response;
        if (request.target == "/clip")
        {
            for (int i = 0; i < 100; ++i)
                response.body.push_back(char(i));
        }
        else if (request.target == "/empty")
            response.body.clear();
        else
        {
            response.status = 404;
            response.reason = "Not Found";
            response.body = "missing";
        }
        return response;
    });
    struct Case
    {
        const char* path;
        uint64_t offset, size;
        bool kept;
        uint64_t length;
        uint8_t first;
    };
    const Case cases[] = {{"/clip", 10, 0, true, 90, 10}, {"/clip", 0, 30, true, 30, 0}, {"/clip", 95, 30, true, 5, 95},
                          {"/clip", 100, 0, false, 0, 0},  {"/clip", 150, 4, false, 0, 0}, {"/missing", 0, 0, false, 0, 0},
                          {"/empty", 0, 0, false, 0, 0}};
    for (const Case& c : cases)
    {
        VideoDataWebProvider provider;
        EXPECT_EQ(provider.Init(server.Url(c.path).c_str(), c.offset, c.size), c.kept) << c.path << " " << c.offset;
        ASSERT_EQ(provider.GetSize(), c.length) << c.path << " " << c.offset;
        uint8_t buffer[16] = {};
        if (c.length > 0)
        {
            EXPECT_EQ(provider.ReadAt(0, 1, buffer), 1u);
            EXPECT_EQ(buffer[0], c.first);
            EXPECT_EQ(provider.ReadAt(c.length - 1, 16, buffer), 1u);
            provider.Seek(c.length);
            EXPECT_EQ(provider.Read(16, buffer), 0u);
        }
        else
            EXPECT_EQ(provider.ReadAt(0, 16, buffer), 0u);
    }
}

std::vector<std::string>& Logged()
{
    static std::vector<std::string> logged;
    return logged;
}
// Players at once log from their own threads: the record is taken under one lock (read after
// the threads are joined).
std::mutex& LoggedLock()
{
    static std::mutex lock;
    return lock;
}
void RecordLog(const LogEntry& entry, LogType, bool)
{
    std::lock_guard<std::mutex> hold(LoggedLock());
    Logged().push_back(entry.message.c_str());
}
struct LogListening
{
    LogListening()
    {
        Logged().clear();
        EngineCallbacks::Get().logEntry().Register(&RecordLog);
    }
    ~LogListening() { EngineCallbacks::Get().logEntry().Unregister(&RecordLog); }
    bool Saw(const std::string& part) const
    {
        for (const std::string& m : Logged())
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Servers that never finish: each download fails with its reason logged, within the (short)
// time-out, and takes no more than the size limit (the bytes the server got out are the limit
// plus what the sockets buffer, far below what it would send).
TEST_F(VideoWebProviderTest, AServerThatStallsDripsOrSendsTooMuchFailsInBoundedTimeAndMemory)
{
    using hostileclips::Behaviour;
    struct Case
    {
        Behaviour behaviour;
        const char* reason;
    };
    const Case cases[] = {{Behaviour::kSilent, "timed out"},
                          {Behaviour::kDrip, "timed out"},
                          {Behaviour::kEndlessChunked, "larger than the 1048576-byte limit"},
                          {Behaviour::kHugeLength, "larger than the 1048576-byte limit"}};
    SetRemoteVideoLimitsForTesting(0.3, 1u << 20);
    for (const Case& c : cases)
    {
        const char* name = hostileclips::BehaviourName(c.behaviour);
        hostileclips::HostileClipServer server(c.behaviour);
        LogListening log;
        VideoDataWebProvider provider;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(provider.Init(server.Url("/clip.webm").c_str(), 0, 0)) << name;
        // Far above the time-out, far below the minute of the default.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 20.0) << name;
        EXPECT_EQ(provider.GetSize(), 0u) << name;
        EXPECT_TRUE(log.Saw(c.reason)) << name << ": " << (Logged().empty() ? std::string("nothing logged") : Logged()[0]);
        EXPECT_LT(server.BytesSent(), uint64_t(32) << 20) << name;
        EXPECT_GE(server.Connections(), 1u) << name;
    }
    SetRemoteVideoLimitsForTesting(0, 0);
}

// A server that sends 8 MiB of a 64 MiB body at once and then holds: the second per 64 KiB the
// burst earned kept the download (and its share of the process budget) 128 s more, so two such
// bodies at the size limit held the whole budget for an hour. The body is ended once a whole
// stall window brought under the floor, with the reason, and its share of the budget is back.
TEST_F(VideoWebProviderTest, ABodyThatStallsAfterABurstIsEndedAtItsStallLimit)
{
    SetRemoteVideoLimitsForTesting(5.0, 0);
    pal::SetRemoteMediaStallSecondsForTesting(1.0);
    hostileclips::HostileClipServer server(hostileclips::Behaviour::kBurstThenStall);
    LogListening log;
    VideoDataWebProvider provider;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(provider.Init(server.Url("/clip.webm").c_str(), 0, 0));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(took, 20.0);
    EXPECT_GE(took, 1.0) << "not before a whole window";
    EXPECT_GE(server.BytesSent(), hostileclips::HostileClipServer::kBurstBytes);
    EXPECT_TRUE(log.Saw("stalled")) << (Logged().empty() ? std::string("nothing logged") : Logged()[0]);
    EXPECT_EQ(pal::RemoteMediaBodiesBytes(), 0u);
    server.Release();
    pal::SetRemoteMediaStallSecondsForTesting(0);
    SetRemoteVideoLimitsForTesting(0, 0);
}

// The size limit's edge: a body of exactly the limit is kept, one byte more is refused.
TEST_F(VideoWebProviderTest, ABodyOfTheSizeLimitIsKeptAndOneByteMoreIsRefused)
{
    testsupport::TestHttpServer server([](const testsupport::TestHttpRequest& request) {
        testsupport::TestHttpResponse response;
        response.body.assign(request.target == "/at" ? 1000 : 1001, 'v');
        // Chunked too: the limit holds without an announced length.
        response.addContentLength = request.target != "/chunked";
        return response;
    });
    SetRemoteVideoLimitsForTesting(0, 1000);
    const struct
    {
        const char* path;
        bool kept;
    } cases[] = {{"/at", true}, {"/over", false}, {"/chunked", false}};
    for (const auto& c : cases)
    {
        VideoDataWebProvider provider;
        EXPECT_EQ(provider.Init(server.Url(c.path).c_str(), 0, 0), c.kept) << c.path;
        EXPECT_EQ(provider.GetSize(), c.kept ? 1000u : 0u) << c.path;
    }
    SetRemoteVideoLimitsForTesting(0, 0);
}

TEST(VideoDataProviderChoice, URLsThatAreNotLocalFilesGoToTheWebProvider)
{
    EXPECT_TRUE(IsRemoteVideoPath("http://example.invalid/a.webm"));
    EXPECT_TRUE(IsRemoteVideoPath("https://example.invalid/a.webm"));
    EXPECT_FALSE(IsRemoteVideoPath("file:///tmp/a.webm"));
    EXPECT_FALSE(IsRemoteVideoPath("/tmp/a.webm"));
    EXPECT_FALSE(IsRemoteVideoPath("Data/a.webm"));
}

// Remote media hold what the clip needs. Each open kept up to 256 MiB of an endless chunked body
// in memory (+260 MB on this path), and N players N times that. The body now goes to disk as it
// arrives: whatever the server sends and however many players open it at once, a player holds
// one 64 KiB buffer, and the download is refused with a message past the size limit. Held bytes
// are the bodies' own count (their buffers), not a timing or a process size.
TEST_F(VideoWebProviderTest, PlayersAtOnceHoldABoundedBufferEachAndRefusePastTheSizeLimit)
{
    using hostileclips::Behaviour;
    struct Row
    {
        const char* what;
        Behaviour behaviour;
        int players;
        uint64_t sizeLimit;
        const char* reason;
    };
    const Row rows[] = {
        {"one player, endless chunked body", Behaviour::kEndlessChunked, 1, 8u << 20, "larger than the 8388608-byte limit"},
        {"four players, endless chunked body", Behaviour::kEndlessChunked, 4, 8u << 20,
         "larger than the 8388608-byte limit"},
        {"four players, huge announced length", Behaviour::kHugeLength, 4, 8u << 20, "larger than the 8388608-byte limit"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        hostileclips::HostileClipServer server(row.behaviour);
        SetRemoteVideoLimitsForTesting(20.0, row.sizeLimit);
        pal::ResetRemoteMediaPeakHeldBytes();
        const uint64_t heldBefore = pal::RemoteMediaHeldBytes();
        LogListening log;
        std::vector<std::unique_ptr<VideoDataWebProvider>> players;
        for (int i = 0; i < row.players; ++i)
            players.push_back(std::make_unique<VideoDataWebProvider>());
        std::vector<std::thread> threads;
        std::atomic<int> kept{0};
        for (int i = 0; i < row.players; ++i)
            threads.emplace_back([&, i] {
                if (players[size_t(i)]->Init(server.Url("/clip.webm").c_str(), 0, 0))
                    kept.fetch_add(1);
            });
        for (std::thread& t : threads)
            t.join();
        SetRemoteVideoLimitsForTesting(0, 0);
        EXPECT_EQ(kept.load(), 0);
        for (const auto& player : players)
        {
            EXPECT_EQ(player->GetSize(), 0u);
            EXPECT_LE(player->GetPeakHeldBytes(), uint64_t(pal::kRemoteMediaHeldBytes));
            EXPECT_EQ(player->GetHeldBytes(), 0u) << "a refused body is let go";
        }
        EXPECT_LE(pal::RemoteMediaPeakHeldBytes() - heldBefore, uint64_t(row.players) * pal::kRemoteMediaHeldBytes);
        EXPECT_EQ(pal::RemoteMediaHeldBytes(), heldBefore);
        EXPECT_TRUE(log.Saw(row.reason)) << (Logged().empty() ? std::string("nothing logged") : Logged()[0]);
    }
}

// A body past the in-memory buffer is read back from disk at any position, from an offset.
TEST_F(VideoWebProviderTest, ABodyLargerThanItsBufferIsReadBackWhole)
{
    const size_t length = 3 * pal::kRemoteMediaHeldBytes + 123;
    testsupport::TestHttpServer server([length](const testsupport::TestHttpRequest&) {
        testsupport::TestHttpResponse response;
        for (size_t i = 0; i < length; ++i)
            response.body.push_back(char((i * 7) & 0xFF));
        return response;
    });
    VideoDataWebProvider provider;
    ASSERT_TRUE(provider.Init(server.Url("/clip").c_str(), 1000, 0));
    ASSERT_EQ(provider.GetSize(), length - 1000);
    EXPECT_LE(provider.GetPeakHeldBytes(), uint64_t(pal::kRemoteMediaHeldBytes));
    std::vector<uint8_t> all(length);
    ASSERT_EQ(provider.ReadAt(0, length, all.data()), length - 1000);
    bool same = true;
    for (size_t i = 0; i < length - 1000; ++i)
        same = same && all[i] == uint8_t(((i + 1000) * 7) & 0xFF);
    EXPECT_TRUE(same);
    uint8_t one = 0;
    EXPECT_EQ(provider.ReadAt(pal::kRemoteMediaHeldBytes * 2 - 1000, 1, &one), 1u);
    EXPECT_EQ(one, uint8_t((pal::kRemoteMediaHeldBytes * 2 * 7) & 0xFF));
}
} // namespace videodataprovidertests
