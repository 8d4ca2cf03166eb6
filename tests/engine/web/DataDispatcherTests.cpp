#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/utility/SpookyHash.h"
#include "engine/web/CloudJobScheduler.h"
#include "engine/web/CloudServiceConfig.h"
#include "engine/web/DataDispatcher.h"
#include "engine/web/SessionEventStore.h"
#include "engine/web/WebRequestRestClient.h"
#include "tests/engine/web/CloudTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace dispatchertests
{
using namespace QuarnEngine::CloudWebService;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

std::string SpookyHex(const std::string& body)
{
    uint64_t words[2] = {0, 0};
    SpookyHash::Hash128(body.data(), body.size(), &words[0], &words[1]);
    unsigned char bytes[16];
    memcpy(bytes, words, 16);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return std::string(hex, 32);
}

// A server whose answers the test scripts: the statuses are used in turn, the last one repeats.
class ScriptedServer
{
public:
    explicit ScriptedServer(std::vector<int> answers)
        : statuses(std::move(answers)), server([this](const TestHttpRequest&) {
              std::lock_guard<std::mutex> lock(mutex);
              int status = statuses[next < statuses.size() ? next : statuses.size() - 1];
              ++next;
              TestHttpResponse response;
              response.status = status;
              response.reason = "X";
              response.body = "ok";
              return response;
          })
    {
    }
    std::mutex mutex;
    std::vector<int> statuses;
    size_t next = 0;
    TestHttpServer server;
};

class DataDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloudtest::EnsureEnvironment();
        cloudtest::SetEpochSeconds(1700000000);
        archive = folder.Path();
        ASSERT_TRUE(scheduler.Start());
        buffer.resize(2048);
        ASSERT_TRUE(dispatcher.Init(core::string(archive.c_str()), buffer.data(), buffer.size(), &scheduler));
        ASSERT_TRUE(store.Init(core::string(archive.c_str()), &scheduler));
        store.SetListener(&dispatcher);
        config.maxEventsPerRequest = 0;
    }
    void TearDown() override
    {
        store.Shutdown();
        dispatcher.Stop();
        scheduler.Stop();
        dispatcher.Shutdown();
        client.Cleanup();
    }
    void StartAll(const std::string& url, const char* header = "{\"h\":1}", int maxEvents = 3)
    {
        config.eventsUrl = (url + "/events").c_str();
        config.lineEventsUrl = (url + "/lines").c_str();
        ASSERT_TRUE(dispatcher.Start(&config));
        ASSERT_TRUE(store.Start(core::string(header), maxEvents, 10));
    }
    void Queue(const char* text, uint32_t flags = 0, uint32_t format = 0, const char* url = "")
    {
        SessionEventRecord* record = SessionEventRecord::Create(core::string(text), flags, format, core::string(url));
        store.QueueEvent(record);
        record->Release();
    }
    // Frames until the server saw `count` requests and the dispatcher has nothing in flight.
    bool WaitForRequests(TestHttpServer& server, size_t count)
    {
        return cloudtest::WaitUntil([&] { return server.RequestCount() >= count; }, 20.0, [&] { dispatcher.Tick(); });
    }
    // True when, seen from the worker, nothing is being sent and the last request has ended.
    bool SettledOnWorker()
    {
        struct Check
        {
            DataDispatcherTest* test;
            std::atomic<int> result{-1};
        } check{this};
        scheduler.Schedule(
            [](void* data) {
                Check* c = static_cast<Check*>(data);
                WebRequestRestClient& client = c->test->client;
                bool settled = c->test->dispatcher.IsIdle() && (client.request == nullptr || client.IsDone());
                c->result.store(settled ? 1 : 0);
            },
            &check);
        cloudtest::WaitUntil([&] { return check.result.load() != -1; });
        return check.result.load() == 1;
    }
    // Twice in a row: a completion seen by the first check has scheduled its work before the
    // second check was scheduled.
    bool WaitForIdle()
    {
        return cloudtest::WaitUntil([&] { return SettledOnWorker() && SettledOnWorker(); }, 20.0,
                                    [&] { dispatcher.Tick(); });
    }
    size_t ArchivedFolderCount()
    {
        size_t n = 0;
        for (auto& entry : std::filesystem::directory_iterator(archive))
        {
            (void)entry;
            ++n;
        }
        return n;
    }

    cloudtest::TempFolder folder;
    // Outlives the worker: TearDown stops it first.
    std::unique_ptr<cloudtest::RefusingDeletes> stuckHandler;
    std::string archive;
    std::vector<char> buffer;
    CloudServiceConfig config;
    CloudJobScheduler scheduler;
    WebRequestRestClient client;
    DataDispatcher dispatcher{client};
    SessionEventStore store;
};

TEST_F(DataDispatcherTest, FormatOneBodySkipsInvalidEventsAndCarriesTheProtocolHeaders)
{
    ScriptedServer answers({200});
    StartAll(answers.server.Url(""));
    Queue("{\"a\":1}");
    Queue("not json");
    Queue("{\"b\":2}");
    ASSERT_TRUE(WaitForRequests(answers.server, 1));
    ASSERT_TRUE(WaitForIdle());
    std::vector<TestHttpRequest> requests = answers.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const TestHttpRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/events");
    EXPECT_EQ(r.body, "{\"header\":{\"h\":1},\"events\":[{\"a\":1},{\"b\":2}]}");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("event_count"), "2");
    EXPECT_EQ(r.Header("data_block_id"), SpookyHex(r.body));
    EXPECT_EQ(r.Header("expired_session_dropped"), "0");
    EXPECT_EQ(r.Header("data_retry_count"), "1");
    EXPECT_EQ(r.Header("continuous_request"), "1");
    // Delivered: all three events are gone with their folder.
    EXPECT_EQ(ArchivedFolderCount(), 0u);
}

TEST_F(DataDispatcherTest, LineFormatAndEmptyHeaderBodies)
{
    ScriptedServer answers({200});
    StartAll(answers.server.Url(""), "{\"h\":1}", 2);
    Queue("{\"a\":1}", 0, 2);
    Queue("{\"b\":2}", 0, 2);
    ASSERT_TRUE(WaitForRequests(answers.server, 1));
    ASSERT_TRUE(WaitForIdle());
    store.End();
    ASSERT_TRUE(store.Start(core::string(""), 2, 10));
    Queue("{\"c\":3}");
    Queue("{\"d\":4}");
    ASSERT_TRUE(WaitForRequests(answers.server, 2));
    ASSERT_TRUE(WaitForIdle());
    std::vector<TestHttpRequest> requests = answers.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/lines");
    EXPECT_EQ(requests[0].body, "{\"common\":{\"h\":1}}\n{\"a\":1}\n{\"b\":2}\n");
    EXPECT_EQ(requests[1].target, "/events");
    EXPECT_EQ(requests[1].body, "{\"events\":[{\"c\":3},{\"d\":4}]}");
}

TEST_F(DataDispatcherTest, FormatThreeSendsTheTextAloneToItsOwnUrl)
{
    ScriptedServer answers({200});
    StartAll(answers.server.Url(""));
    std::string url = answers.server.Url("/single?x=1");
    Queue("raw text, sent as it is", 1, 3, url.c_str());
    ASSERT_TRUE(WaitForRequests(answers.server, 1));
    ASSERT_TRUE(WaitForIdle());
    std::vector<TestHttpRequest> requests = answers.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/single?x=1");
    EXPECT_EQ(requests[0].body, "raw text, sent as it is");
    EXPECT_EQ(requests[0].Header("event_count"), "1");
}

TEST_F(DataDispatcherTest, AServerErrorIsResentAfterTheBackOffWithTheSameBody)
{
    ScriptedServer answers({503, 200});
    config.retryIntervals.push_back(5);
    config.retryIntervals.push_back(7);
    StartAll(answers.server.Url(""));
    Queue("{\"a\":1}", 1);
    ASSERT_TRUE(WaitForRequests(answers.server, 1));
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return dispatcher.GetRetryWait() != 0; }));
    // The second entry: the index moved on from the first.
    EXPECT_EQ(dispatcher.GetRetryWait(), 7u);
    cloudtest::AdvanceStartupSeconds(6);
    dispatcher.Tick();
    EXPECT_FALSE(cloudtest::WaitUntil([&] { return answers.server.RequestCount() > 1; }, 0.2));
    cloudtest::AdvanceStartupSeconds(1);
    ASSERT_TRUE(WaitForRequests(answers.server, 2));
    ASSERT_TRUE(WaitForIdle());
    std::vector<TestHttpRequest> requests = answers.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[0].Header("data_retry_count"), "1");
    EXPECT_EQ(requests[1].Header("data_retry_count"), "2");
    EXPECT_EQ(ArchivedFolderCount(), 0u);
}

TEST_F(DataDispatcherTest, AClientErrorCountsAsDeliveredAndIsNotResent)
{
    ScriptedServer answers({404});
    StartAll(answers.server.Url(""));
    Queue("{\"a\":1}", 1);
    ASSERT_TRUE(WaitForRequests(answers.server, 1));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(dispatcher.GetRetryWait(), 0u);
    EXPECT_EQ(ArchivedFolderCount(), 0u);
    cloudtest::AdvanceStartupSeconds(120);
    dispatcher.Tick();
    EXPECT_FALSE(cloudtest::WaitUntil([&] { return answers.server.RequestCount() > 1; }, 0.2));
}

// A refused connection has no status code: with an empty table it waits the default minute.
TEST_F(DataDispatcherTest, ARefusedConnectionWaitsTheDefaultMinute)
{
    std::string deadUrl;
    {
        TestHttpServer closed([](const TestHttpRequest&) { return TestHttpResponse(); });
        deadUrl = closed.Url("");
    }
    StartAll(deadUrl);
    Queue("{\"a\":1}", 1);
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return dispatcher.GetRetryWait() != 0; }));
    EXPECT_EQ(dispatcher.GetRetryWait(), 60u);
    EXPECT_EQ(ArchivedFolderCount(), 1u);
}

TEST_F(DataDispatcherTest, TheRequestAfterTheContinuousLimitWaitsThePause)
{
    ScriptedServer answers({200});
    config.maxEventsPerRequest = 1;
    config.maxContinuousRequests = 2;
    config.pauseSeconds = 30;
    StartAll(answers.server.Url(""));
    Queue("{\"a\":1}");
    Queue("{\"a\":2}");
    Queue("{\"a\":3}");
    ASSERT_TRUE(WaitForRequests(answers.server, 2));
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return dispatcher.GetRetryWait() == 30; }));
    EXPECT_EQ(answers.server.RequestCount(), 2u);
    cloudtest::AdvanceStartupSeconds(30);
    ASSERT_TRUE(WaitForRequests(answers.server, 3));
    ASSERT_TRUE(WaitForIdle());
    std::vector<TestHttpRequest> requests = answers.server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("continuous_request"), "1");
    EXPECT_EQ(requests[1].Header("continuous_request"), "2");
    EXPECT_EQ(requests[2].Header("continuous_request"), "1");
    EXPECT_EQ(requests[2].body, "{\"header\":{\"h\":1},\"events\":[{\"a\":3}]}");
}

TEST_F(DataDispatcherTest, TheArchiveScanDropsExpiredForeignAndMarkedFoldersAndSendsTheRest)
{
    ScriptedServer answers({200});
    cloudtest::TempFolder outside;
    cloudtest::WriteText(outside / "e", "{\"secret\":1}\n");
    uint64_t old = (1700000000ull - 31ull * 86400ull) * 100000ull + 1;
    std::string expired = std::to_string(old) + ".00000000";
    std::string marked = "170000000000002.00000000";
    std::string good = "170000000000003.00000000";
    for (const std::string& name : {expired, marked, good, std::string("junk")})
        std::filesystem::create_directories(folder / name);
    for (const std::string& name : {expired, marked, good})
    {
        cloudtest::WriteText(folder / name + "/e", "{\"from\":\"" + name + "\"}\n");
        cloudtest::WriteText(folder / name + "/s", "{\"h\":9}");
    }
    cloudtest::WriteText(folder / marked + "/d", "");
    cloudtest::WriteText(folder / "stray-file", "x");
    std::filesystem::create_directory_symlink(outside.Path(), folder / "170000000000004.00000000");
    StartAll(answers.server.Url(""));
    ASSERT_TRUE(WaitForRequests(answers.server, 1));
    ASSERT_TRUE(WaitForIdle());
    // The drop is reported with the next batch, whichever order the folders were listed in.
    Queue("{\"later\":1}", 1);
    ASSERT_TRUE(WaitForRequests(answers.server, 2));
    ASSERT_TRUE(WaitForIdle());
    std::vector<TestHttpRequest> requests = answers.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "{\"header\":{\"h\":9},\"events\":[{\"from\":\"" + good + "\"}]}");
    EXPECT_EQ(std::stoi(requests[0].Header("expired_session_dropped")) +
                  std::stoi(requests[1].Header("expired_session_dropped")),
              1);
    EXPECT_FALSE(cloudtest::Exists(folder / expired));
    EXPECT_FALSE(cloudtest::Exists(folder / marked));
    EXPECT_FALSE(cloudtest::Exists(folder / good));
    EXPECT_FALSE(cloudtest::Exists(folder / "junk"));
    EXPECT_FALSE(cloudtest::Exists(folder / "170000000000004.00000000"));
    EXPECT_EQ(cloudtest::ReadText(outside / "e"), "{\"secret\":1}\n");
    EXPECT_TRUE(cloudtest::Exists(folder / "stray-file"));
    EXPECT_TRUE(dispatcher.failures.empty());
}

TEST_F(DataDispatcherTest, AFolderThatCannotBeDeletedIsMarkedReportedOnceAndNeverResent)
{
    ScriptedServer answers({200});
    stuckHandler = std::make_unique<cloudtest::RefusingDeletes>(archive);
    cloudtest::RefusingDeletes& stuck = *stuckHandler;
    StartAll(answers.server.Url(""));
    Queue("{\"a\":1}", 1);
    ASSERT_TRUE(WaitForRequests(answers.server, 2));
    ASSERT_TRUE(WaitForIdle());
    std::vector<TestHttpRequest> requests = answers.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(dispatcher.failures.size(), 1u);
    std::string name = dispatcher.failures.begin()->first.c_str();
    // Counted once when the report went out, then at each listing of the scans after it.
    int attempts = dispatcher.failures.begin()->second;
    EXPECT_GE(attempts, 1);
    EXPECT_TRUE(cloudtest::Exists(folder / name + "/d"));
    EXPECT_EQ(requests[1].target, "/events");
    EXPECT_EQ(requests[1].Header("event_count"), "1");
    EXPECT_EQ(requests[1].body, "{\"header\":{\"h\":1},\"events\":[{\"type\":\"error\",\"ts\":0,\"name\":\"delete_failed\","
                                "\"custom_params\":{\"path\":\"" + archive + "\",\"folder\":\"" + name +
                                "\",\"files\":[{\"name\":\"e\",\"result\":0,\"locked\":0},{\"name\":\"s\",\"result\":0,"
                                "\"locked\":0}]}}]}");
    // The next scan only tries to delete it again.
    scheduler.Schedule([](void* d) { static_cast<DataDispatcher*>(d)->DispatchNext(); }, &dispatcher);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(dispatcher.failures.begin()->second, attempts + 2);
    stuck.refuse = false;
    dispatcher.RequestDispatch();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(dispatcher.failures.empty());
    EXPECT_EQ(ArchivedFolderCount(), 0u);
    EXPECT_EQ(answers.server.RequestCount(), 2u);
}

TEST_F(DataDispatcherTest, AFormatThreeFolderThatCannotBeDeletedSendsNothingMore)
{
    ScriptedServer answers({200});
    stuckHandler = std::make_unique<cloudtest::RefusingDeletes>(archive);
    cloudtest::RefusingDeletes& stuck = *stuckHandler;
    StartAll(answers.server.Url(""));
    std::string url = answers.server.Url("/single");
    Queue("{\"one\":1}", 1, 3, url.c_str());
    ASSERT_TRUE(WaitForRequests(answers.server, 1));
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return stuck.refused.load() > 0; }));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(cloudtest::WaitUntil([&] { return answers.server.RequestCount() > 1; }, 0.2, [&] { dispatcher.Tick(); }));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(dispatcher.failures.size(), 1u);
    // Events still flow afterwards.
    Queue("{\"two\":2}", 1);
    ASSERT_TRUE(WaitForRequests(answers.server, 2));
    EXPECT_EQ(answers.server.Requests()[1].body, "{\"header\":{\"h\":1},\"events\":[{\"two\":2}]}");
    ASSERT_TRUE(WaitForIdle());
}

TEST_F(DataDispatcherTest, StoppedDispatcherKeepsWhatWasNotDelivered)
{
    ScriptedServer answers({200});
    config.maxEventsPerRequest = 1;
    StartAll(answers.server.Url(""));
    EXPECT_TRUE(dispatcher.Stop());
    EXPECT_FALSE(dispatcher.Stop());
    Queue("{\"a\":1}");
    Queue("{\"a\":2}", 1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(answers.server.RequestCount(), 0u);
    EXPECT_EQ(ArchivedFolderCount(), 1u);
    ASSERT_TRUE(dispatcher.Start(&config));
    ASSERT_TRUE(WaitForRequests(answers.server, 2));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(ArchivedFolderCount(), 0u);
}
} // namespace dispatchertests
