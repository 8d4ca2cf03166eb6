// Crash reporting against the loopback HTTP server: the manager's session states, the
// exception filter and key, posts at once and at flush, flood protection and the hooks it
// keeps on the engine's lists.
#include "tests/engine/webrequest/WebRequestDrain.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>
#include <rapidjson/document.h>
#include "engine/connect/CrashReportManager.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameManager.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/engine/connect/ConnectTestSupport.h"
#include "tests/engine/web/CloudTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace crashreporttests
{
using namespace QuarnEngine::Connect;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

bool SwallowConsole(int, const char*, va_list)
{
    return false;
}

// An exception as the scripting runtime logs it: mode bit 0x20000 with both traces filled.
void LogWithMode(const std::string& message, const std::string& trace, int32_t mode)
{
    LogEntry entry{};
    entry.message = core::string(message.c_str(), message.size(), kMemString);
    entry.strippedStackTrace = core::string(trace.c_str(), trace.size(), kMemString);
    entry.stackTrace = core::string(trace.c_str(), trace.size(), kMemString);
    entry.mode = mode;
    WriteLogEntryRecord(entry);
}

void LogException(const std::string& message, const std::string& trace)
{
    LogWithMode(message, trace, 0x20000);
}

uint32_t CountEntries(const CallbackArray& list, void* function, void* userData)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == function && list.GetEntry(i).userData == userData)
            ++n;
    return n;
}

class CrashReportTest : public ::testing::Test
{
protected:
    CrashReportTest()
        : server([](const TestHttpRequest&) {
              TestHttpResponse response;
              response.body = "ignored";
              return response;
          })
    {
    }
    void SetUp() override
    {
        connecttest::InstallFakes();
        cloudtest::EnsureEnvironment();
        pal::SetDeviceFacts(&facts);
        SetConsoleHook(&SwallowConsole);
        QuarnConnectClient::Destroy();
        player = QUARN_NEW(PlayerSettings, kMemManager)(kMemManager);
        player->cloudProjectId = "proj-7";
        SetManagerPtr(kPlayerSettingsSlot, player);
        settings = static_cast<QuarnConnectSettings*>(QuarnConnectSettings::Produce(kMemManager, 0));
        settings->m_CrashReportingSettings.m_Enabled = true;
        settings->m_CrashReportingSettings.m_EventUrl = server.Url("/crash").c_str();
        SetManagerPtr(kQuarnConnectSettingsSlot, settings);
        manager = static_cast<CrashReportManager*>(CrashReportManager::Produce(kMemManager, 0));
        SetManagerPtr(kCrashReportManagerSlot, manager);
    }
    void TearDown() override
    {
        SetManagerPtr(kCrashReportManagerSlot, nullptr);
        if (manager != nullptr)
            QUARN_DELETE(manager, kMemManager);
        // The reporter's last flush posts on a worker: it ends before the hooks go.
        EXPECT_TRUE(webrequesttest::WaitForNoWebRequests());
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        SetManagerPtr(kQuarnConnectSettingsSlot, nullptr);
        QUARN_DELETE(settings, kMemManager);
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        QUARN_DELETE(player, kMemManager);
        QuarnConnectClient::Destroy();
        SetConsoleHook(nullptr);
        pal::SetDeviceFacts(nullptr);
        connecttest::RemoveFakes();
    }
    static void RaiseState(int32_t state, uint64_t sessionId = 4242)
    {
        SessionStateChanged().Invoke<int32_t, uint64_t, uint64_t>(state, sessionId, 0);
    }
    ExceptionReporter* Start()
    {
        RaiseState(kSessionStarted);
        return manager->GetReporter();
    }
    // The posts so far, once `count` of them arrived (the uploads run on the worker threads).
    std::vector<TestHttpRequest> Posts(size_t count)
    {
        EXPECT_TRUE(cloudtest::WaitUntil([&] { return server.RequestCount() >= count; }, 20.0,
                                         [] { GetBackgroundWorker()->ExecuteMainThreadCallbacks(); }))
            << server.RequestCount() << " of " << count;
        return server.Requests();
    }
    static int64_t Counter(const TestHttpRequest& request)
    {
        rapidjson::Document doc;
        doc.Parse(request.body.c_str(), request.body.size());
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("counter"))
            return -1;
        return doc["counter"].GetInt64();
    }
    static std::string Member(const TestHttpRequest& request, const char* name)
    {
        rapidjson::Document doc;
        doc.Parse(request.body.c_str(), request.body.size());
        if (doc.HasParseError() || !doc.HasMember(name) || !doc[name].IsString())
            return "<missing>";
        return doc[name].GetString();
    }

    TestHttpServer server;
    pal::FakeDeviceFacts facts;
    PlayerSettings* player = nullptr;
    QuarnConnectSettings* settings = nullptr;
    CrashReportManager* manager = nullptr;
};

TEST_F(CrashReportTest, SessionStatesMakeFlushAndDestroyTheReporter)
{
    EXPECT_EQ(manager->GetReporter(), nullptr);
    ExceptionReporter* reporter = Start();
    ASSERT_NE(reporter, nullptr);
    EXPECT_EQ(std::string(reporter->GetUrl().c_str()), server.Url("/crash") + "/proj-7");
    EXPECT_EQ(reporter->GetSessionId(), 4242u);
    // A second start keeps the reporter (and its session).
    RaiseState(kSessionStarted, 99);
    EXPECT_EQ(manager->GetReporter(), reporter);
    // Resumed (3) and unknown states do nothing.
    LogException("Boom", "at A()");
    LogException("Boom", "at A()");
    RaiseState(kSessionResumed);
    RaiseState(17);
    EXPECT_EQ(reporter->GetPending(core::string("Boom"), core::string("at A()")), 1);
    RaiseState(kSessionPaused);
    EXPECT_EQ(reporter->GetReportCount(), 0u);
    std::vector<TestHttpRequest> posts = Posts(2);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Counter(posts[1]), 1);
    // Ending flushes what is pending and removes every hook.
    LogException("Boom", "at A()");
    LogException("Boom", "at A()");
    CallbackArray& log = EngineCallbacks::Get()[kLogEntryCallbacks];
    void* hook = reinterpret_cast<void*>(&ExceptionReporter::LogHook);
    EXPECT_EQ(CountEntries(log, hook, reporter), 1u);
    RaiseState(kSessionEnded);
    EXPECT_EQ(manager->GetReporter(), nullptr);
    EXPECT_EQ(CountEntries(log, hook, reporter), 0u);
    posts = Posts(4);
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(Counter(posts[2]) + Counter(posts[3]), 2);
}

TEST_F(CrashReportTest, NoReporterWithoutProjectIdOrWhenDisabled)
{
    struct Case
    {
        const char* projectId;
        bool enabled;
        bool playerSettings;
        bool made;
    } cases[] = {
        {"", true, true, false},
        {"proj-7", false, true, false},
        {"proj-7", true, false, false},
        {"proj-7", true, true, true},
    };
    for (const Case& c : cases)
    {
        player->cloudProjectId = c.projectId;
        settings->m_CrashReportingSettings.m_Enabled = c.enabled;
        SetManagerPtr(kPlayerSettingsSlot, c.playerSettings ? player : nullptr);
        RaiseState(kSessionStarted);
        EXPECT_EQ(manager->GetReporter() != nullptr, c.made) << c.projectId << " " << c.enabled;
        RaiseState(kSessionEnded);
    }
    SetManagerPtr(kPlayerSettingsSlot, player);
    EXPECT_EQ(server.RequestCount(), 0u);
    // Without an endpoint in the settings the reports stay on this machine.
    settings->m_CrashReportingSettings.m_EventUrl = "";
    RaiseState(kSessionStarted);
    ASSERT_NE(manager->GetReporter(), nullptr);
    EXPECT_EQ(std::string(manager->GetReporter()->GetUrl().c_str()), "http://127.0.0.1/proj-7");
    RaiseState(kSessionEnded);
}

TEST_F(CrashReportTest, ThreeIdenticalExceptionsPostOnceAtOnceAndTheCountAtFlush)
{
    ASSERT_NE(Start(), nullptr);
    for (int i = 0; i < 3; ++i)
        LogException("NullReferenceException: Object reference not set", "at Player.Update()\n");
    // Errors, warnings, logs and asserts are not exceptions.
    LogWithMode("an error", "at X()", kLogModeError);
    LogWithMode("a warning", "at X()", kLogModeWarning);
    LogWithMode("a log", "at X()", kLogModeLog);
    LogWithMode("an assert", "at X()", 0x200002);
    std::vector<TestHttpRequest> posts = Posts(1);
    ASSERT_EQ(posts.size(), 1u);
    RaiseState(kSessionPaused);
    posts = Posts(2);
    ASSERT_EQ(posts.size(), 2u);
    const char* const members[] = {"project_id", "deviceid", "clouduserid", "sdk_ver", "platformid",
                                   "sessionid",  "message",  "stack_trace", "version", "build_guid",
                                   "os",         "cpu",      "gfx",         "counter"};
    for (size_t i = 0; i < posts.size(); ++i)
    {
        const TestHttpRequest& post = posts[i];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.target, "/crash/proj-7");
        EXPECT_EQ(post.Header("Content-Type"), "application/json");
        rapidjson::Document doc;
        doc.Parse(post.body.c_str(), post.body.size());
        ASSERT_FALSE(doc.HasParseError()) << post.body;
        ASSERT_EQ(doc.MemberCount(), 14u);
        size_t at = 0;
        for (rapidjson::Value::ConstMemberIterator m = doc.MemberBegin(); m != doc.MemberEnd(); ++m, ++at)
            EXPECT_STREQ(m->name.GetString(), members[at]);
        EXPECT_EQ(doc["counter"].GetInt(), i == 0 ? 1 : 2);
        EXPECT_EQ(doc["sessionid"].GetUint64(), 4242u);
        EXPECT_EQ(Member(post, "message"), "NullReferenceException: Object reference not set");
        EXPECT_EQ(Member(post, "stack_trace"), "at Player.Update()\n");
    }
    // The flush forgot the report: the next occurrence is new again.
    LogException("NullReferenceException: Object reference not set", "at Player.Update()\n");
    posts = Posts(3);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(Counter(posts[2]), 1);
    // Nothing pending: a flush posts nothing.
    EXPECT_EQ(manager->GetReporter()->Flush(), 0u);
}

TEST_F(CrashReportTest, TheKeyCoversTheFirst255AndFirst4096Bytes)
{
    ExceptionReporter* reporter = Start();
    ASSERT_NE(reporter, nullptr);
    const std::string message(255, 'm');
    const std::string trace(4096, 't');
    LogException(message + "one", trace + "one");
    LogException(message + "two", trace + "two");
    EXPECT_EQ(reporter->GetReportCount(), 1u);
    EXPECT_EQ(reporter->GetPending(core::string((message + "x").c_str()), core::string(trace.c_str())), 1);
    std::string otherMessage = message;
    otherMessage[254] = 'M';
    LogException(otherMessage, trace);
    std::string otherTrace = trace;
    otherTrace[4095] = 'T';
    LogException(message, otherTrace);
    EXPECT_EQ(reporter->GetReportCount(), 3u);
    // Long texts of any bytes arrive cut and as valid JSON.
    std::string raw(70000, '\xff');
    raw[3] = '"';
    raw[5] = '\n';
    LogException(raw, raw);
    std::vector<TestHttpRequest> posts = Posts(4);
    ASSERT_EQ(posts.size(), 4u);
    bool found = false;
    for (const TestHttpRequest& post : posts)
    {
        rapidjson::Document doc;
        doc.Parse(post.body.c_str(), post.body.size());
        ASSERT_FALSE(doc.HasParseError());
        const std::string text = doc["message"].GetString();
        // Three replaced bytes (U+FFFD, three bytes each) before the quote.
        if (text.size() > 9 && text[9] == '"')
        {
            found = true;
            EXPECT_EQ(text.size(), (255 - 2) * 3 + 2u); // 253 replaced bytes, the quote and the line feed
            EXPECT_EQ(std::string(doc["stack_trace"].GetString()).size(), (65535 - 2) * 3 + 2u);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(CrashReportTest, The101stDistinctExceptionDisablesAfterAFinalFlush)
{
    ExceptionReporter* reporter = Start();
    ASSERT_NE(reporter, nullptr);
    LogException("repeated", "at R()");
    LogException("repeated", "at R()");
    LogException("repeated", "at R()");
    for (int i = 1; i < 100; ++i)
        LogException("distinct " + std::to_string(i), "at D()");
    EXPECT_TRUE(reporter->IsEnabled());
    EXPECT_EQ(reporter->GetReportCount(), 100u);
    LogException("distinct 100", "at D()");
    EXPECT_FALSE(reporter->IsEnabled());
    EXPECT_EQ(reporter->GetReportCount(), 0u);
    EXPECT_FALSE(reporter->HooksRegistered());
    // 101 first occurrences and the final flush of the two repeats.
    std::vector<TestHttpRequest> posts = Posts(102);
    ASSERT_EQ(posts.size(), 102u);
    int repeatsPosted = 0;
    for (const TestHttpRequest& post : posts)
        if (Counter(post) == 2 && Member(post, "message") == "repeated")
            ++repeatsPosted;
    EXPECT_EQ(repeatsPosted, 1);
    LogException("after", "at A()");
    RaiseState(kSessionPaused);
    // A later start does not replace the disabled reporter.
    RaiseState(kSessionStarted);
    EXPECT_EQ(manager->GetReporter(), reporter);
    EXPECT_EQ(reporter->GetReportCount(), 0u);
    EXPECT_EQ(server.RequestCount(), 102u);
}

TEST_F(CrashReportTest, MoreThan10000RepeatsDisable)
{
    ExceptionReporter* reporter = Start();
    ASSERT_NE(reporter, nullptr);
    const core::string message("flood"), trace("at F()");
    for (int i = 0; i <= 10000; ++i)
        reporter->OnLogMessage(message, trace, LogType_Exception);
    EXPECT_TRUE(reporter->IsEnabled());
    EXPECT_EQ(reporter->GetPending(message, trace), 10000);
    reporter->OnLogMessage(message, trace, LogType_Exception);
    EXPECT_FALSE(reporter->IsEnabled());
    std::vector<TestHttpRequest> posts = Posts(2);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Counter(posts[0]) + Counter(posts[1]), 10002);
}

TEST_F(CrashReportTest, AFloodOnAnotherThreadLeavesTheHooksToTheMainThread)
{
    ExceptionReporter* reporter = Start();
    ASSERT_NE(reporter, nullptr);
    std::thread logger([] {
        for (int i = 0; i <= 100; ++i)
            LogException("thread " + std::to_string(i), "at T()");
    });
    logger.join();
    EXPECT_FALSE(reporter->IsEnabled());
    EXPECT_TRUE(reporter->HooksRegistered());
    EXPECT_EQ(reporter->GetReportCount(), 0u);
    GetBackgroundWorker()->ExecuteMainThreadCallbacks();
    EXPECT_FALSE(reporter->HooksRegistered());
    CallbackArray& log = EngineCallbacks::Get()[kLogEntryCallbacks];
    EXPECT_EQ(CountEntries(log, reinterpret_cast<void*>(&ExceptionReporter::LogHook), reporter), 0u);
    EXPECT_EQ(Posts(101).size(), 101u);
}

TEST_F(CrashReportTest, TheRearmListAddsNoSecondLogHook)
{
    ExceptionReporter* reporter = Start();
    ASSERT_NE(reporter, nullptr);
    CallbackArray& log = EngineCallbacks::Get()[kLogEntryCallbacks];
    const uint32_t before = log.GetCount();
    for (int i = 0; i < 80; ++i)
        EngineCallbacks::Get()[kRearmLogHookCallbacks].Invoke<>();
    EXPECT_EQ(log.GetCount(), before);
    LogException("once", "at O()");
    LogException("once", "at O()");
    EXPECT_EQ(reporter->GetPending(core::string("once"), core::string("at O()")), 1);
    // Quitting and the end of play flush.
    LogException("once", "at O()");
    EngineCallbacks::Get()[kWillQuitCallbacks].Invoke<>();
    EXPECT_EQ(reporter->GetReportCount(), 0u);
    LogException("once", "at O()");
    LogException("once", "at O()");
    EngineCallbacks::Get()[kExitPlayModeCallbacks].Invoke<>();
    EXPECT_EQ(reporter->GetReportCount(), 0u);
    std::vector<TestHttpRequest> posts = Posts(4);
    ASSERT_EQ(posts.size(), 4u);
    int64_t total = 0;
    for (const TestHttpRequest& post : posts)
        total += Counter(post);
    EXPECT_EQ(total, 5);
}

TEST_F(CrashReportTest, ExceptionsFromFourThreadsDuringFlushesAreEachCountedOnce)
{
    ExceptionReporter* reporter = Start();
    ASSERT_NE(reporter, nullptr);
    const int kPerThread = 40;
    std::atomic<int> running{4};
    // Each thread logs its second half only after a flush: on a loaded machine the threads
    // could otherwise all finish before the first one.
    std::atomic<uint32_t> flushes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&running, &flushes, t] {
            for (int i = 0; i < kPerThread; ++i)
            {
                if (i == kPerThread / 2)
                    while (flushes.load() == 0)
                        std::this_thread::yield();
                LogException("shared " + std::to_string(i % 3), "at Thread" + std::to_string(t % 2) + "()");
            }
            running.fetch_sub(1);
        });
    while (running.load() > 0)
    {
        reporter->Flush();
        flushes.fetch_add(1);
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    reporter->Flush();
    EXPECT_GE(flushes.load(), 1u);
    EXPECT_TRUE(reporter->IsEnabled());
    // Every occurrence is in exactly one post: as the first (counter 1) or in a flushed count.
    ASSERT_TRUE(cloudtest::WaitUntil([&] {
        int64_t total = 0;
        for (const TestHttpRequest& post : server.Requests())
            total += Counter(post);
        return total >= 4 * kPerThread;
    }));
    int64_t total = 0;
    for (const TestHttpRequest& post : server.Requests())
        total += Counter(post);
    EXPECT_EQ(total, 4 * kPerThread);
    // Six distinct exceptions: at least six first posts.
    EXPECT_GE(server.RequestCount(), 6u);
}
} // namespace crashreporttests
