#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/web/CloudServiceInstance.h"
#include "engine/web/CloudWebServicesManager.h"
#include "engine/files/FileSystem.h"
#include "platform/pal/EndSignals.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/Folders.h"
#include "tests/engine/web/CloudTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TestHttpServer.h"

namespace cloudinstancetests
{
using namespace QuarnEngine::CloudWebService;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

using cloudtest::TestFolders;

struct Reported
{
    std::string name;
    std::string etag;
    bool modified;
    uint32_t code;
};

class RecordingListener : public CloudServiceListener
{
public:
    void OnFileDownloaded(const core::string& name, const core::string& etag, bool modified, uint32_t code) override
    {
        downloads.push_back({name.c_str(), etag.c_str(), modified, code});
    }
    void OnFileRead(const core::string& name, const core::string& content, bool ok) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reads.push_back({name.c_str(), content.c_str(), ok, 0});
        onWorker = std::this_thread::get_id() != mainThread;
    }
    std::vector<Reported> downloads;
    std::mutex mutex;
    std::vector<Reported> reads;
    std::thread::id mainThread = std::this_thread::get_id();
    bool onWorker = false;
};

class CloudServiceInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloudtest::EnsureEnvironment();
        cloudtest::SetEpochSeconds(1700000000);
        folders.documents = documents.Path();
        folders.caches = caches.Path();
        pal::SetFolders(&folders);
        manager = static_cast<CloudWebServicesManager*>(CloudWebServicesManager::Produce(kMemManager, 0));
        SetManagerPtr(kCloudWebServicesManagerSlot, manager);
    }
    void TearDown() override
    {
        DestroyManager();
        pal::SetFolders(nullptr);
    }
    void DestroyManager()
    {
        if (manager == nullptr)
            return;
        QUARN_DELETE(manager, kMemManager);
        SetManagerPtr(kCloudWebServicesManagerSlot, nullptr);
    }
    // One frame of the player loop's cloud slot.
    static void Frame()
    {
        ASSERT_EQ(PlayerLoopCallbacks[kUpdateCloudWebServices], &CloudWebServicesManager::Update);
        PlayerLoopCallbacks[kUpdateCloudWebServices]();
    }
    static CloudHeaderList Headers(std::vector<std::pair<std::string, std::string>> list)
    {
        CloudHeaderList out;
        for (auto& entry : list)
            out.emplace_back(core::string(entry.first.c_str()), core::string(entry.second.c_str()));
        return out;
    }
    static void Queue(CloudServiceInstance* instance, const std::string& text, uint32_t flags = 0)
    {
        SessionEventRecord* record = SessionEventRecord::Create(core::string(text.c_str()), flags);
        EXPECT_TRUE(instance->QueueEvent(record));
        record->Release();
    }

    cloudtest::TempFolder documents;
    cloudtest::TempFolder caches;
    TestFolders folders;
    CloudWebServicesManager* manager = nullptr;
};

TEST_F(CloudServiceInstanceTest, ManagerMakesOneInstancePerKnownType)
{
    EXPECT_EQ(manager->GetCloudService(0), nullptr);
    EXPECT_EQ(manager->GetCloudService(3), nullptr);
    CloudServiceInstance* analytics = manager->GetCloudService(1);
    ASSERT_NE(analytics, nullptr);
    EXPECT_EQ(manager->GetCloudService(1), analytics);
    EXPECT_STREQ(analytics->serviceName.c_str(), "Analytics");
    EXPECT_EQ(analytics->refCount.load(), 1);
    EXPECT_EQ(manager->services.size(), 1u);
    EXPECT_STREQ(GetCloudServiceTypeName(0), "UnknownType");
    EXPECT_STREQ(GetCloudServiceTypeName(2), "Editor");

    // A second holder keeps the instance beyond the manager.
    analytics->AddRef();
    DestroyManager();
    EXPECT_EQ(analytics->refCount.load(), 1);
    analytics->Release();
}

TEST_F(CloudServiceInstanceTest, InitializeMakesTheFoldersOnceAndTheEditorLeavesTheUpdateList)
{
    CloudServiceInstance* instance = manager->GetCloudService(1);
    EXPECT_FALSE(instance->Flush());
    ASSERT_TRUE(instance->Initialize(core::string("local.app"), 0));
    EXPECT_FALSE(instance->Initialize(core::string("other"), 0));
    EXPECT_STREQ(instance->rootFolder.c_str(), (documents.Path() + "/Quarn/local.app/Analytics").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(documents.Path() + "/Quarn/local.app/Analytics/ArchivedEvents"));
    EXPECT_EQ(instance->scheduler.GetQueue()->GetWorkerCount(), 1u);
    EXPECT_STREQ(instance->scheduler.GetQueue()->GetThreadName(), "Worker Thread");
    EXPECT_STREQ(instance->scheduler.GetQueue()->GetThreadGroupName(), "CloudJobScheduler");

    CloudServiceInstance* editor = manager->GetCloudService(2);
    ASSERT_TRUE(editor->Initialize(core::string("local.app"), 0));
    EXPECT_EQ(manager->GetUpdateListSize(), 2u);
    Frame();
    EXPECT_EQ(manager->GetUpdateListSize(), 1u);
    EXPECT_TRUE(instance->Shutdown());
    EXPECT_FALSE(instance->Shutdown());
    EXPECT_EQ(manager->GetUpdateListSize(), 0u);
}

TEST_F(CloudServiceInstanceTest, FlagsDeleteFoldersAndAnEmptyDocumentsFolderUsesTheCaches)
{
    std::string root = documents.Path() + "/Quarn/p/Analytics";
    std::filesystem::create_directories(root + "/ArchivedEvents/1.00000000");
    cloudtest::WriteText(root + "/config", "kept");
    CloudServiceInstance* instance = manager->GetCloudService(1);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 1));
    EXPECT_FALSE(cloudtest::Exists(root + "/ArchivedEvents/1.00000000"));
    EXPECT_TRUE(cloudtest::Exists(root + "/config"));
    instance->Shutdown();
    ASSERT_TRUE(instance->Initialize(core::string("p"), 2));
    EXPECT_FALSE(cloudtest::Exists(root + "/config"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/ArchivedEvents"));
    instance->Shutdown();

    folders.documents.clear();
    CloudServiceInstance* editor = manager->GetCloudService(2);
    ASSERT_TRUE(editor->Initialize(core::string("p"), 0));
    EXPECT_STREQ(editor->rootFolder.c_str(), (caches.Path() + "/Quarn/p/Editor").c_str());
}

TEST_F(CloudServiceInstanceTest, FilesAreWrittenAndReadInTheServiceFolder)
{
    RecordingListener listener;
    CloudServiceInstance* instance = manager->GetCloudService(1);
    instance->SetListener(&listener);
    core::string out;
    EXPECT_FALSE(instance->WriteFile(core::string("values"), core::string("x")));
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    EXPECT_TRUE(instance->WriteFile(core::string("values"), core::string("{\"v\":1}")));
    EXPECT_TRUE(instance->WriteFile(core::string("values"), core::string("{\"v\":2}")));
    EXPECT_TRUE(instance->ReadFile(core::string("values"), out));
    EXPECT_STREQ(out.c_str(), "{\"v\":2}");
    EXPECT_FALSE(instance->ReadFile(core::string("missing"), out));
    // Names stay inside the service folder.
    EXPECT_FALSE(instance->WriteFile(core::string("../escape"), core::string("x")));
    EXPECT_FALSE(instance->ReadFile(core::string("ArchivedEvents"), out));

    ASSERT_TRUE(instance->ReadFileAsync(core::string("values")));
    ASSERT_TRUE(instance->ReadFileAsync(core::string("missing")));
    ASSERT_TRUE(cloudtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.reads.size() == 2;
    }));
    std::lock_guard<std::mutex> lock(listener.mutex);
    EXPECT_EQ(listener.reads[0].name, "values");
    EXPECT_EQ(listener.reads[0].etag, "{\"v\":2}");
    EXPECT_TRUE(listener.reads[0].modified);
    EXPECT_EQ(listener.reads[1].name, "missing");
    EXPECT_FALSE(listener.reads[1].modified);
    EXPECT_TRUE(listener.onWorker);
}

TEST_F(CloudServiceInstanceTest, RemovingAFileLeavesNothingToReadAndStaysInTheServiceFolder)
{
    CloudServiceInstance* instance = manager->GetCloudService(1);
    EXPECT_FALSE(instance->RemoveFile(core::string("config")));
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    ASSERT_TRUE(instance->WriteFile(core::string("config"), core::string("{\"a\":")));
    ASSERT_TRUE(instance->WriteFile(core::string("values"), core::string("{}")));
    EXPECT_TRUE(instance->RemoveFile(core::string("config")));
    core::string out;
    EXPECT_FALSE(instance->ReadFile(core::string("config"), out));
    EXPECT_FALSE(instance->RemoveFile(core::string("config")));
    EXPECT_TRUE(instance->ReadFile(core::string("values"), out));
    // Only plain names, and never a folder.
    EXPECT_FALSE(instance->RemoveFile(core::string("../values")));
    EXPECT_FALSE(instance->RemoveFile(core::string("ArchivedEvents")));
    EXPECT_TRUE(instance->ReadFile(core::string("values"), out));
}

TEST_F(CloudServiceInstanceTest, DownloadsRunOneAtATimeAndReportConditionalAnswers)
{
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    TestHttpServer server([&](const TestHttpRequest& r) {
        int now = ++inFlight;
        if (now > maxInFlight)
            maxInFlight = now;
        TestHttpResponse response;
        response.delayMilliseconds = 20;
        if (r.target == "/config")
        {
            response.headers = {{"ETag", "\"v7\""}};
            response.body = "{\"config\":7}";
        }
        else
            response.body = r.method + ":" + r.body;
        --inFlight;
        return response;
    });
    RecordingListener listener;
    CloudServiceInstance* instance = manager->GetCloudService(1);
    instance->SetListener(&listener);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    ASSERT_TRUE(instance->DownloadFile(core::string("config"), core::string(server.Url("/config").c_str()),
                                       Headers({{"If-None-Match", "\"v7\""}}), core::string()));
    ASSERT_TRUE(instance->DownloadFile(core::string("values"), core::string(server.Url("/values").c_str()),
                                       Headers({}), core::string("{\"ask\":1}")));
    EXPECT_EQ(instance->GetDownloadCount(), 2u);
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return listener.downloads.size() == 2; }, 20.0, [] { Frame(); }));
    EXPECT_EQ(maxInFlight.load(), 1);
    EXPECT_EQ(listener.downloads[0].name, "config");
    EXPECT_EQ(listener.downloads[0].etag, "\"v7\"");
    EXPECT_FALSE(listener.downloads[0].modified);
    EXPECT_EQ(listener.downloads[0].code, 200u);
    EXPECT_EQ(listener.downloads[1].name, "values");
    EXPECT_EQ(listener.downloads[1].etag, "");
    EXPECT_TRUE(listener.downloads[1].modified);
    EXPECT_EQ(cloudtest::ReadText(std::string(instance->rootFolder.c_str()) + "/values"), "POST:{\"ask\":1}");
    EXPECT_EQ(cloudtest::ReadText(std::string(instance->rootFolder.c_str()) + "/config"), "{\"config\":7}");
    EXPECT_EQ(instance->GetDownloadCount(), 0u);
    std::vector<TestHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("If-None-Match"), "\"v7\"");
}

TEST_F(CloudServiceInstanceTest, AFailedDownloadKeepsTheCachedFile)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.status = 500;
        response.reason = "Oops";
        response.body = "<html>error page</html>";
        return response;
    });
    RecordingListener listener;
    CloudServiceInstance* instance = manager->GetCloudService(1);
    instance->SetListener(&listener);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    ASSERT_TRUE(instance->WriteFile(core::string("config"), core::string("{\"cached\":1}")));
    ASSERT_TRUE(instance->DownloadFile(core::string("config"), core::string(server.Url("/config").c_str()),
                                       Headers({}), core::string()));
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return listener.downloads.size() == 1; }, 20.0, [] { Frame(); }));
    EXPECT_EQ(listener.downloads[0].code, 500u);
    EXPECT_EQ(cloudtest::ReadText(std::string(instance->rootFolder.c_str()) + "/config"), "{\"cached\":1}");
}

TEST_F(CloudServiceInstanceTest, EventsFromSeveralThreadsArriveGroupedInOrderWithTheirHeaders)
{
    std::mutex mutex;
    std::vector<TestHttpRequest> seen;
    TestHttpServer server([&](const TestHttpRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(r);
        return TestHttpResponse();
    });
    CloudServiceInstance* instance = manager->GetCloudService(1);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    CloudServiceConfig config;
    config.maxEventsPerRequest = 0;
    config.eventsUrl = server.Url("/events").c_str();
    config.lineEventsUrl = server.Url("/lines").c_str();
    ASSERT_TRUE(instance->Configure(config, Headers({{"X-Client", "test"}})));
    ASSERT_TRUE(instance->StartEventSession(core::string("{\"session\":1}"), 1000, 5));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([instance, t] {
            for (int i = 0; i < 20; ++i)
                Queue(instance, "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}");
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(instance->Flush());
    ASSERT_TRUE(cloudtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !seen.empty();
    }, 20.0, [] { Frame(); }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("X-Client"), "test");
    EXPECT_EQ(seen[0].Header("event_count"), "60");
    const std::string& body = seen[0].body;
    EXPECT_EQ(body.rfind("{\"header\":{\"session\":1},\"events\":[", 0), 0u);
    size_t last[3] = {0, 0, 0};
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 20; ++i)
        {
            size_t at = body.find("{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}");
            ASSERT_NE(at, std::string::npos);
            EXPECT_GE(at, last[t]);
            last[t] = at;
        }
}

TEST_F(CloudServiceInstanceTest, ASessionEndedBeforeDeliveryIsSentFromTheArchiveAfterARestart)
{
    std::mutex mutex;
    std::vector<std::string> bodies;
    TestHttpServer server([&](const TestHttpRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.push_back(r.body);
        return TestHttpResponse();
    });
    CloudServiceConfig config;
    config.maxEventsPerRequest = 0;
    config.eventsUrl = server.Url("/events").c_str();
    {
        CloudServiceInstance* instance = manager->GetCloudService(1);
        ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
        // Not configured: nothing is sent in this run.
        ASSERT_TRUE(instance->StartEventSession(core::string("{\"run\":1}"), 100, 60));
        Queue(instance, "{\"e\":1}");
        Queue(instance, "{\"e\":2}");
        ASSERT_TRUE(instance->EndEventSession());
        DestroyManager();
    }
    EXPECT_TRUE(bodies.empty());
    manager = static_cast<CloudWebServicesManager*>(CloudWebServicesManager::Produce(kMemManager, 0));
    SetManagerPtr(kCloudWebServicesManagerSlot, manager);
    CloudServiceInstance* instance = manager->GetCloudService(1);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    ASSERT_TRUE(instance->Configure(config, Headers({})));
    ASSERT_TRUE(cloudtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !bodies.empty();
    }, 20.0, [] { Frame(); }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(bodies[0], "{\"header\":{\"run\":1},\"events\":[{\"e\":1},{\"e\":2}]}");
}

// A session ended while the service is configured: the container its end closes is not handed
// to the dispatcher (the archive keeps it), yet its events go out in this run, flushed or not, a
// server refusing the first tries included, and nothing of them is left for the next start. An
// event saved at once marks its container as the one still filling, which the archive scan
// passes over; each row: the first event's flags, whether the worker took every event before
// the end (else the last one's job closes the container), a flush after the end, and how many
// answers the server refuses first.
TEST_F(CloudServiceInstanceTest, ASessionEndedInARunIsSentInThatRunFromTheArchive)
{
    struct EndRow
    {
        const char* name;
        uint32_t flags;
        bool drained;
        bool flush;
        int refused;
    };
    const EndRow rows[] = {
        {"a plain event, flushed", 0, true, true, 0},
        {"a plain event", 0, true, false, 0},
        {"saved at once, flushed", 2, true, true, 0},
        {"saved at once", 2, true, false, 0},
        {"saved at once, ended with the events still queued", 2, false, false, 0},
        {"saved at once, the server refusing twice first", 2, true, false, 2},
        {"saved at once, flushed, the server refusing once first", 2, true, true, 1},
    };
    int rowNumber = 0;
    for (const EndRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A folder of its own, so that a row left unsent does not reach the next row's server.
        const std::string project = "end" + std::to_string(rowNumber++);
        std::mutex mutex;
        std::vector<std::string> bodies;
        int refusals = row.refused;
        TestHttpServer server([&](const TestHttpRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            TestHttpResponse answer;
            if (refusals > 0)
            {
                --refusals;
                answer.status = 503;
                answer.reason = "Unavailable";
                return answer;
            }
            bodies.push_back(r.body);
            return answer;
        });
        CloudServiceInstance* instance = manager->GetCloudService(1);
        ASSERT_TRUE(instance->Initialize(core::string(project.c_str()), 0));
        CloudServiceConfig config;
        config.maxEventsPerRequest = 0;
        config.eventsUrl = server.Url("/events").c_str();
        config.retryIntervals.push_back(1);
        config.retryIntervals.push_back(1);
        ASSERT_TRUE(instance->Configure(config, Headers({})));
        ASSERT_TRUE(instance->StartEventSession(core::string("{\"s\":1}"), 100, 60));
        Queue(instance, "{\"e\":1}", row.flags);
        Queue(instance, "{\"e\":2}");
        if (row.drained)
        {
            std::atomic<bool> reached{false};
            ASSERT_TRUE(instance->scheduler.Schedule(
                [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached));
            ASSERT_TRUE(cloudtest::WaitUntil([&] { return reached.load(); }));
        }
        ASSERT_TRUE(instance->EndEventSession());
        if (row.flush)
        {
            ASSERT_TRUE(instance->Flush());
        }
        // Each frame a second later: a refused batch is tried again after its wait.
        EXPECT_TRUE(cloudtest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !bodies.empty();
        }, 20.0, [] {
            cloudtest::AdvanceStartupSeconds(1.0);
            Frame();
        }));
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(bodies.size(), 1u);
            if (!bodies.empty())
            {
                EXPECT_EQ(bodies[0], "{\"header\":{\"s\":1},\"events\":[{\"e\":1},{\"e\":2}]}");
            }
        }
        // Delivered and deleted: the next start finds nothing to send again.
        const std::string archive = instance->archiveFolder.c_str();
        EXPECT_TRUE(cloudtest::WaitUntil([&] { return std::filesystem::is_empty(archive); }, 20.0, [] { Frame(); }));
        ASSERT_TRUE(instance->Shutdown());
    }
}

// Two sessions ended before the service is configured, the first saved at once: both go out once
// it is, the second end's word replacing the first's before the worker took it.
TEST_F(CloudServiceInstanceTest, SessionsEndedBeforeTheConfigurationAreSentOnceItArrives)
{
    std::mutex mutex;
    std::vector<std::string> bodies;
    TestHttpServer server([&](const TestHttpRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.push_back(r.body);
        return TestHttpResponse();
    });
    CloudServiceInstance* instance = manager->GetCloudService(1);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    ASSERT_TRUE(instance->StartEventSession(core::string("{\"s\":1}"), 100, 60));
    Queue(instance, "{\"e\":1}", 2);
    // The worker takes the event before the end (an event still queued when the next session
    // starts lands in that session's container).
    std::atomic<bool> reached{false};
    ASSERT_TRUE(instance->scheduler.Schedule([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached));
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return reached.load(); }));
    ASSERT_TRUE(instance->EndEventSession());
    ASSERT_TRUE(instance->StartEventSession(core::string("{\"s\":2}"), 100, 60));
    Queue(instance, "{\"e\":2}");
    ASSERT_TRUE(instance->EndEventSession());
    CloudServiceConfig config;
    config.maxEventsPerRequest = 0;
    config.eventsUrl = server.Url("/events").c_str();
    ASSERT_TRUE(instance->Configure(config, Headers({})));
    EXPECT_TRUE(cloudtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies.size() >= 2;
    }, 20.0, [] { Frame(); }));
    std::lock_guard<std::mutex> lock(mutex);
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{"{\"header\":{\"s\":1},\"events\":[{\"e\":1}]}",
                                                "{\"header\":{\"s\":2},\"events\":[{\"e\":2}]}"}));
}

// Holds the worker where the event store hands a closed container to the dispatcher, before its
// first batch is built, until the main thread lets it go. The gate is a relaxed atomic: it orders
// nothing, so what the main thread writes meanwhile stays unordered with what the worker reads
// next, and the thread checker reports such a pair however the threads happen to run.
class GatedHandOver : public SessionContainerListener
{
public:
    explicit GatedHandOver(SessionContainerListener& target) : next(target) {}
    void OnContainerSaved(SessionContainer* container) override { next.OnContainerSaved(container); }
    void OnContainerArchived(SessionContainer* container) override { next.OnContainerArchived(container); }
    void OnContainerClosed(SessionContainer* container) override
    {
        arrived.store(true, std::memory_order_relaxed);
        while (!released.load(std::memory_order_relaxed))
            std::this_thread::yield();
        next.OnContainerClosed(container);
    }
    SessionContainerListener& next;
    std::atomic<bool> arrived{false};
    std::atomic<bool> released{false};
};

// A remote configuration arriving while the worker builds a batch: the batch reads the settings
// and the client's headers on the worker while the main thread configures. Under the thread
// checker a write of the settings on the main thread is reported here; the batch under way keeps
// the settings it started with, and the next one carries the new ones.
TEST_F(CloudServiceInstanceTest, AConfigurationArrivingWhileABatchIsBuiltReachesOnlyTheNextBatch)
{
    std::mutex mutex;
    std::vector<TestHttpRequest> seen;
    TestHttpServer server([&](const TestHttpRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(r);
        return TestHttpResponse();
    });
    CloudServiceInstance* instance = manager->GetCloudService(1);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    CloudServiceConfig first;
    first.maxEventsPerRequest = 0;
    first.eventsUrl = server.Url("/first").c_str();
    ASSERT_TRUE(instance->Configure(first, Headers({{"X-Config", "first"}})));
    GatedHandOver gate(instance->dispatcher);
    instance->eventStore.SetListener(&gate);
    ASSERT_TRUE(instance->StartEventSession(core::string("{\"s\":1}"), 100, 60));
    Queue(instance, "{\"e\":1}", 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gate.arrived.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(gate.arrived.load(std::memory_order_relaxed));
    CloudServiceConfig second;
    second.maxEventsPerRequest = 0;
    second.eventsKey = "evs";
    second.eventsUrl = server.Url("/second").c_str();
    EXPECT_TRUE(instance->Configure(second, Headers({{"X-Config", "second"}})));
    gate.released.store(true, std::memory_order_relaxed);
    ASSERT_TRUE(cloudtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !seen.empty();
    }, 20.0, [] { Frame(); }));
    Queue(instance, "{\"e\":2}", 1);
    ASSERT_TRUE(cloudtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size() >= 2;
    }, 20.0, [] { Frame(); }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].target, "/first");
        EXPECT_EQ(seen[0].Header("X-Config"), "first");
        EXPECT_EQ(seen[0].body, "{\"header\":{\"s\":1},\"events\":[{\"e\":1}]}");
        EXPECT_EQ(seen[1].target, "/second");
        EXPECT_EQ(seen[1].Header("X-Config"), "second");
        EXPECT_EQ(seen[1].body, "{\"header\":{\"s\":1},\"evs\":[{\"e\":2}]}");
    }
    // The gate goes with this scope: the worker is joined before.
    DestroyManager();
}

// When a configuration arrives against the session, the dispatcher and a request in flight:
// each row a fresh service, its steps in order, then the requests the server saw (target, the
// configuration's own header, body) and whether the dispatcher ends stopped.
namespace configurerows
{
enum Step
{
    kConfigureA,
    kConfigureB,
    kSession,
    kQueue,       // an event that closes its container at once
    kWait,        // until the server saw one request more
    kQueueHeld,   // kQueue, kWait, the server holding its answer
    kRelease,     // the held answer goes out
    kStop,
    kShutdown,
};
struct Row
{
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> requests;
    bool endsStopped;
};
} // namespace configurerows

TEST_F(CloudServiceInstanceTest, AConfigurationIsAppliedInTheOrderGivenAndTheNextRequestCarriesIt)
{
    using namespace configurerows;
    const std::string a1 = "/a A {\"header\":{\"s\":1},\"events\":[{\"e\":1}]}";
    const std::string b1 = "/b B {\"hd\":{\"s\":1},\"evs\":[{\"e\":1}]}";
    const std::string b2 = "/b B {\"hd\":{\"s\":1},\"evs\":[{\"e\":2}]}";
    const Row rows[] = {
        {"given before the session starts", {kConfigureA, kSession, kQueue, kWait}, {a1}, false},
        {"given after a container closed unsent", {kSession, kQueue, kConfigureA, kWait}, {a1}, false},
        {"given twice in a row", {kConfigureA, kConfigureB, kSession, kQueue, kWait}, {b1}, false},
        {"given while a request is in flight",
         {kConfigureA, kSession, kQueueHeld, kConfigureB, kRelease, kQueue, kWait},
         {a1, b2},
         false},
        // The second batch is built once the first is answered, after the configuration.
        {"given while a request is in flight, the next event queued first",
         {kConfigureA, kSession, kQueueHeld, kQueue, kConfigureB, kRelease, kWait},
         {a1, b2},
         false},
        {"stopped after it was given", {kConfigureA, kStop}, {}, true},
        {"given again after a stop", {kConfigureA, kStop, kConfigureB, kSession, kQueue, kWait}, {b1}, false},
        {"given after shutdown", {kConfigureA, kShutdown, kConfigureB}, {}, false},
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    bool holdNext = false;
    bool holding = false;
    TestHttpServer server([&](const TestHttpRequest& r) {
        std::unique_lock<std::mutex> lock(mutex);
        seen.push_back(r.target + " " + r.Header("X-Config") + " " + r.body);
        if (holdNext)
        {
            holdNext = false;
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !holding; });
        }
        return TestHttpResponse();
    });
    CloudServiceConfig configA;
    configA.maxEventsPerRequest = 0;
    configA.eventsUrl = server.Url("/a").c_str();
    CloudServiceConfig configB;
    configB.maxEventsPerRequest = 0;
    configB.headerKey = "hd";
    configB.eventsKey = "evs";
    configB.eventsUrl = server.Url("/b").c_str();
    int rowIndex = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.clear();
        }
        DestroyManager();
        manager = static_cast<CloudWebServicesManager*>(CloudWebServicesManager::Produce(kMemManager, 0));
        SetManagerPtr(kCloudWebServicesManagerSlot, manager);
        CloudServiceInstance* instance = manager->GetCloudService(1);
        ASSERT_TRUE(instance->Initialize(core::string(("row" + std::to_string(rowIndex++)).c_str()), 0));
        int events = 0;
        size_t waited = 0;
        auto waitForRequest = [&] {
            ++waited;
            return cloudtest::WaitUntil([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return seen.size() >= waited;
            }, 20.0, [] { Frame(); });
        };
        for (Step step : row.steps)
        {
            switch (step)
            {
            case kConfigureA:
            case kConfigureB:
            {
                const CloudServiceConfig& given = step == kConfigureA ? configA : configB;
                const bool live = instance->IsInitialized();
                EXPECT_EQ(instance->Configure(given, Headers({{"X-Config", step == kConfigureA ? "A" : "B"}})), live);
                // The main thread reads back what it gave at once; after shutdown nothing changes.
                EXPECT_EQ(instance->config.eventsUrl == given.eventsUrl, live);
                break;
            }
            case kSession:
                ASSERT_TRUE(instance->StartEventSession(core::string("{\"s\":1}"), 100, 60));
                break;
            case kQueue:
                Queue(instance, "{\"e\":" + std::to_string(++events) + "}", 1);
                break;
            case kWait:
                ASSERT_TRUE(waitForRequest());
                break;
            case kQueueHeld:
            {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    holdNext = true;
                }
                Queue(instance, "{\"e\":" + std::to_string(++events) + "}", 1);
                ASSERT_TRUE(waitForRequest());
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return holding; });
                break;
            }
            case kRelease:
            {
                std::lock_guard<std::mutex> lock(mutex);
                holding = false;
                changed.notify_all();
                break;
            }
            case kStop:
                // True: the dispatcher was given a configuration (applied or still queued).
                EXPECT_TRUE(instance->StopDispatching());
                EXPECT_FALSE(instance->StopDispatching());
                break;
            case kShutdown:
                EXPECT_TRUE(instance->Shutdown());
                break;
            }
        }
        if (instance->IsInitialized())
        {
            // Whatever the worker was given has run once a job queued after it ran.
            std::atomic<bool> drained{false};
            instance->scheduler.Schedule([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &drained);
            ASSERT_TRUE(cloudtest::WaitUntil([&] { return drained.load(); }));
            EXPECT_EQ(instance->dispatcher.GetState() == DataDispatcher::kStopped, row.endsStopped);
        }
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(seen, row.requests);
    }
}

// What the connected services and the engine's file system write while the player quits, on a
// disk that does not answer (the seam holds each write between its data and its rename until
// the test lets it go): the call returns while the write is held, and once the disk answers the
// file is the new one, whole. Each row in a child of its own (this program started anew): the
// end, once begun, stays begun.
namespace
{
int g_HeldDiskFd = -1;
void HoldUntilTheDiskAnswers(const char*)
{
    char byte = 0;
    while (::read(g_HeldDiskFd, &byte, 1) < 0 && errno == EINTR)
    {
    }
}
std::string ReadText(const std::string& path)
{
    std::string text;
    return pal::ReadWholeFile(path, &text) ? text : std::string();
}
const char* const kHeldDiskRows[] = {"the connected services' values", "a file the engine replaces (a screenshot's)"};
} // namespace

// The child: the row named by its setting; its status says how it went. Without an exit the call
// waited for the disk (the parent ends the child); 2: the call failed; 3: the file is not the new
// one once the disk answered; 5: the file changed on the calling thread, the held disk passed by.
TEST_F(CloudServiceInstanceTest, HeldDiskChild)
{
    const char* row = testsupport::ChildTestSetting("QUARN_HELD_DISK_ROW");
    if (row == nullptr)
        GTEST_SKIP() << "run by WhatThePlayersQuitWritesDoesNotWaitForAHeldDisk";
    CloudServiceInstance* instance = manager->GetCloudService(1);
    ASSERT_TRUE(instance->Initialize(core::string("p"), 0));
    const bool values = std::string(row) == kHeldDiskRows[0];
    const std::string path = values ? std::string(instance->rootFolder.c_str()) + "/values"
                                    : documents.Path() + "/sample_startup.png";
    ASSERT_TRUE(pal::WriteFileAtomically(path, "{\"v\":1}", 7));
    pal::NoteEndBegun();
    g_HeldDiskFd = testsupport::ChildTestDescriptor(0);
    const int release = testsupport::ChildTestDescriptor(1);
    pal::SetAtomicWriteSeamForTesting(&HoldUntilTheDiskAnswers);
    const bool written = values ? instance->WriteFile(core::string("values"), core::string("{\"v\":2}"))
                                : ReplaceFileWithBytes("{\"v\":2}", 7, core::string(path.c_str()));
    const bool heldStill = ReadText(path) == "{\"v\":1}";
    if (::write(release, "g", 1) != 1)
        _exit(4);
    if (!written)
        _exit(2);
    for (int i = 0; i < 2000; ++i)
    {
        if (ReadText(path) == "{\"v\":2}")
            _exit(heldStill ? 0 : 5);
        usleep(5000);
    }
    _exit(3);
}

TEST(CloudServiceInstanceEnd, WhatThePlayersQuitWritesDoesNotWaitForAHeldDisk)
{
    for (const char* row : kHeldDiskRows)
    {
        SCOPED_TRACE(row);
        int disk[2];
        ASSERT_EQ(::pipe(disk), 0);
        testsupport::ChildTest child;
        ASSERT_TRUE(child.Start("CloudServiceInstanceTest.HeldDiskChild", {{"QUARN_HELD_DISK_ROW", row}},
                                {disk[0], disk[1]}));
        ::close(disk[0]);
        ::close(disk[1]);
        const int status = child.Finish(10);
        EXPECT_FALSE(child.TimedOut()) << "the write of the player's quit waited for the held disk\n" << child.Output();
        EXPECT_EQ(status, 0) << child.Output();
    }
}
} // namespace cloudinstancetests
