#include "Classes/Quarn/WWWConnection.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "platform/pal/OperationQueue.h"
#include "platform/pal/testing/RecordingAssertionHandler.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace wwwconnectiontests
{
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

// What the transport hooks were told, in order, with the queue each ran on.
struct HookRecord
{
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<pal::OperationQueue*> queues;
    std::string data;
    int64_t sent = -1, sentExpected = -1;
    bool onCallerThread = false;
    std::thread::id caller;

    void Add(std::string event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
        queues.push_back(pal::OperationQueue::Current());
        if (std::this_thread::get_id() == caller)
            onCallerThread = true;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

HookRecord* g_Record = nullptr;

HookRecord& RecordOf(void* transport)
{
    return *static_cast<HookRecord*>(transport);
}

const QuarnWWWTransportHooks kRecordingHooks = {
    [](void* t, int32_t status, int32_t length, const char* header) {
        RecordOf(t).Add("response " + std::to_string(status) + " " + std::to_string(length) + " " +
                        (header ? std::string(header) : std::string("(null)")));
    },
    [](void* t, int64_t status, const char* text) { RecordOf(t).Add("httperror " + std::to_string(status) + " " + text); },
    [](void* t, int32_t code, const char* description) {
        RecordOf(t).Add("failure " + std::to_string(code));
        (void)description;
    },
    [](void* t, const void* bytes, int32_t length, int32_t expected) {
        HookRecord& r = RecordOf(t);
        std::lock_guard<std::mutex> lock(r.mutex);
        r.data.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
        (void)expected;
    },
    [](void* t, int64_t written, int64_t expected) {
        HookRecord& r = RecordOf(t);
        std::lock_guard<std::mutex> lock(r.mutex);
        r.sent = written;
        r.sentExpected = expected;
    },
    [](void* t) { RecordOf(t).Add("ended"); },
};

std::mutex g_LogMutex;
std::vector<std::pair<std::string, int32_t>> g_Logged;

void RecordLog(const LogEntry& entry, LogType, bool)
{
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Logged.emplace_back(std::string(entry.message.c_str(), entry.message.size()), entry.mode);
}

class WWWConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        record.caller = std::this_thread::get_id();
        QuarnSetWWWTransportHooks(&kRecordingHooks);
        {
            std::lock_guard<std::mutex> lock(g_LogMutex);
            g_Logged.clear();
        }
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&RecordLog);
    }
    void TearDown() override
    {
        EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&RecordLog);
        QuarnSetWWWTransportHooks(nullptr);
        pal::SetUrlConnectionCAFile(std::string());
        QuarnSetWWWConnectionDelegateClassName(nullptr);
        QuarnSetWWWRequestProviderClassName(nullptr);
        EXPECT_FALSE(record.onCallerThread) << "a hook ran on the calling thread";
    }

    // Creates, starts in blocking mode and destroys one request.
    void RunBlocking(const std::string& url, const char* method = "GET", const std::string& body = std::string(),
                     QuarnWWWHeaderDictionary* headers = nullptr, uint64_t timeout = ~0ull)
    {
        QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, method, headers, url.c_str());
        ASSERT_NE(connection, nullptr);
        QuarnStartWWWConnection(connection, body.empty() ? nullptr : body.data(), static_cast<uint32_t>(body.size()),
                                1, timeout);
        QuarnDestroyWWWConnection(connection);
    }

    std::vector<std::pair<std::string, int32_t>> Logged()
    {
        std::lock_guard<std::mutex> lock(g_LogMutex);
        return g_Logged;
    }

    HookRecord record;
};

TestHttpResponse Answer(int status, const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    TestHttpResponse response;
    response.status = status;
    response.reason = "Whatever";
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

TestHttpResponse Stall()
{
    TestHttpResponse response;
    response.stall = true;
    return response;
}

const char* const kHttpLogLine =
    "You are using download over http. Currently Quarn adds NSAllowsArbitraryLoads to Info.plist to simplify "
    "transition, but it will be removed soon. Please consider updating to https.";

TEST_F(WWWConnectionTest, BlockingStartReturnsAfterTheResponseTheBodyAndTheEnd)
{
    TestHttpServer server([](const TestHttpRequest&) {
        return Answer(200, "hello", {{"X-Multi", "a"}, {"Content-Type", "text/plain"}, {"x-multi", "b"}});
    });
    RunBlocking(server.Url("/ok"));
    EXPECT_EQ(record.Events(),
              (std::vector<std::string>{
                  "response 200 5 Status: HTTP/1.1 200 ok\nX-Multi: a, b\nContent-Type: text/plain\nContent-Length: 5\n",
                  "ended"}));
    EXPECT_EQ(record.data, "hello");
    for (pal::OperationQueue* queue : record.queues)
        EXPECT_EQ(queue, &pal::GetWebOperationQueue());
    // The engine is told that plain http is in use.
    std::vector<std::pair<std::string, int32_t>> logged = Logged();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0].first, kHttpLogLine);
}

TEST_F(WWWConnectionTest, ErrorStatusesAreReportedBeforeTheResponseAndTheBodyStillArrives)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(404, "missing"); });
    RunBlocking(server.Url("/nothing"));
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"httperror 404 not found",
                                                         "response 404 7 Status: HTTP/1.1 404 not found\nContent-Length: 7\n",
                                                         "ended"}));
    EXPECT_EQ(record.data, "missing");
}

TEST_F(WWWConnectionTest, BlockingModeStopsAtARedirectAndReportsTheAbsoluteTarget)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        if (request.target == "/old")
            return Answer(301, "moved body", {{"Location", "new?a=1"}});
        return Answer(200, "new");
    });
    RunBlocking(server.Url("/old"));
    // No "ended": the redirect stops the request. A 301 with a length reports 0.
    EXPECT_EQ(record.Events(),
              (std::vector<std::string>{"response 301 0 Status: HTTP/1.1 301 moved permanently\nLocation: " +
                                        server.Url("/new?a=1") + "\nContent-Length: 10\n"}));
    EXPECT_EQ(record.data, "");
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(WWWConnectionTest, LengthsBeyondThirtyTwoBitsAreReportedAsUnknown)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\npartial";
        response.close = true;
        return response;
    });
    RunBlocking(server.Url("/huge"));
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"response 200 0 Status: HTTP/1.1 200 ok\nContent-Length: 5000000000\n",
                                                         "failure -1005", "ended"}));
    EXPECT_EQ(record.data, "partial");
}

TEST_F(WWWConnectionTest, NonBlockingRequestsFollowRedirects)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        if (request.target == "/old")
            return Answer(302, "", {{"Location", "/new"}});
        return Answer(200, "new");
    });
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, "GET", nullptr, server.Url("/old").c_str());
    QuarnStartWWWConnection(connection, nullptr, 0, 0, 30);
    QuarnWaitWWWConnection(connection);
    QuarnDestroyWWWConnection(connection);
    EXPECT_EQ(record.Events(),
              (std::vector<std::string>{"response 200 3 Status: HTTP/1.1 200 ok\nContent-Length: 3\n", "ended"}));
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(WWWConnectionTest, CredentialsLeaveTheUrlAndAreOfferedOnceToTheirOwnHostOverHttps)
{
    testsupport::TestCertificateAuthority authority;
    testsupport::TestCertificateAuthority::Identity identity = authority.IssueServerIdentity();
    pal::SetUrlConnectionCAFile(authority.CAFile());
    std::atomic<bool> acceptCredentials{true};
    TestHttpServer server(
        [&](const TestHttpRequest& request) {
            // bob / s:cret
            if (acceptCredentials && request.Header("Authorization") == "Basic Ym9iOnM6Y3JldA==")
                return Answer(200, "in " + request.target);
            return Answer(401, "no", {{"WWW-Authenticate", "Basic realm=\"r\""}});
        },
        identity.certificatePem, identity.privateKeyPem);
    std::string url = "https://bob:s%3Acret@127.0.0.1:" + std::to_string(server.Port()) + "/vault?x=1#frag";

    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, "GET", nullptr, url.c_str());
    EXPECT_EQ(connection->Url(), server.Url("/vault?x=1#frag"));
    EXPECT_EQ(connection->User(), "bob");
    EXPECT_EQ(connection->Password(), "s:cret");
    QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
    EXPECT_EQ(connection->RetryCount(), 1);
    QuarnDestroyWWWConnection(connection);
    EXPECT_EQ(record.Events().back(), "ended");
    EXPECT_EQ(record.data, "in /vault?x=1");
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_FALSE(server.Requests()[0].HasHeader("Authorization"));

    // A second challenge of the same request is cancelled.
    acceptCredentials = false;
    HookRecord second;
    second.caller = std::this_thread::get_id();
    connection = QuarnCreateWWWConnection(&second, "GET", nullptr, url.c_str());
    QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
    EXPECT_EQ(connection->RetryCount(), 2);
    QuarnDestroyWWWConnection(connection);
    EXPECT_EQ(second.Events(), (std::vector<std::string>{"failure -1012", "ended"}));
    EXPECT_EQ(server.RequestCount(), 4u);
}

// A delegate subclass whose hook answers challenges itself.
class AnsweringDelegate : public QuarnWWWConnectionDelegate
{
public:
    bool HandleAuthenticationChallenge(const pal::UrlAuthenticationChallenge&, pal::UrlChallengeAnswer* answer) override
    {
        answer->disposition = pal::UrlChallengeDisposition::kUseCredential;
        answer->user = "hook";
        answer->password = "pw";
        return true;
    }
};

TEST_F(WWWConnectionTest, ADelegateSubclassNamedByTheSettingAnswersChallengesFirst)
{
    testsupport::TestCertificateAuthority authority;
    testsupport::TestCertificateAuthority::Identity identity = authority.IssueServerIdentity();
    pal::SetUrlConnectionCAFile(authority.CAFile());
    TestHttpServer server(
        [](const TestHttpRequest& request) {
            if (request.Header("Authorization") == "Basic aG9vazpwdw==") // hook:pw
                return Answer(200, "hooked");
            return Answer(401, "no", {{"WWW-Authenticate", "Basic realm=\"r\""}});
        },
        identity.certificatePem, identity.privateKeyPem);
    QuarnRegisterWWWConnectionDelegateClass("AnsweringDelegate",
                                            [] { return std::shared_ptr<QuarnWWWConnectionDelegate>(new AnsweringDelegate); });
    QuarnSetWWWConnectionDelegateClassName("AnsweringDelegate");
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, "GET", nullptr, server.Url("/").c_str());
    ASSERT_NE(dynamic_cast<AnsweringDelegate*>(connection), nullptr);
    QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
    EXPECT_EQ(connection->RetryCount(), 0);
    QuarnDestroyWWWConnection(connection);
    EXPECT_EQ(record.Events().back(), "ended");
    EXPECT_EQ(record.data, "hooked");
}

TEST_F(WWWConnectionTest, CredentialsAreNeverSentOverHttp)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(401, "no", {{"WWW-Authenticate", "Basic realm=\"r\""}}); });
    std::string url = "http://bob:secret@127.0.0.1:" + std::to_string(server.Port()) + "/";
    RunBlocking(url);
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"failure -1012", "ended"}));
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(server.Requests()[0].HasHeader("Authorization"));
    bool warned = false;
    for (const auto& entry : Logged())
        warned |= entry.first.find("only over https") != std::string::npos && entry.second == kLogModeWarning;
    EXPECT_TRUE(warned);
}

TEST_F(WWWConnectionTest, CancelFromAnotherThreadWakesTheBlockedStartAndSilencesTheHooks)
{
    TestHttpServer server([](const TestHttpRequest&) { return Stall(); });
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, "GET", nullptr, server.Url("/").c_str());
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
        returned = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.RequestCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(returned.load());
    QuarnCancelWWWConnection(connection);
    worker.join();
    EXPECT_TRUE(returned.load());
    server.ReleaseStalled();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(record.Count(), 0u);
    QuarnWaitWWWConnection(connection); // already signalled: returns at once
    QuarnDestroyWWWConnection(connection);
}

TEST_F(WWWConnectionTest, CancelBeforeStartKeepsTheConnectionFromStarting)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "x"); });
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, "GET", nullptr, server.Url("/").c_str());
    QuarnCancelWWWConnection(connection);
    EXPECT_EQ(connection->Condition(), nullptr);
    EXPECT_EQ(connection->Request(), nullptr);
    QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull); // returns at once
    EXPECT_TRUE(connection->ConnectionStarted());
    EXPECT_TRUE(connection->ConnectionCancelled());
    QuarnDestroyWWWConnection(connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(record.Count(), 0u);
}

TEST_F(WWWConnectionTest, NoHookRunsOnceDestroyReturns)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.generatedBodyLength = 512ull << 20;
        return response;
    });
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, "GET", nullptr, server.Url("/").c_str());
    QuarnStartWWWConnection(connection, nullptr, 0, 0, ~0ull);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        if (record.data.size() > 100000)
            break;
    }
    QuarnDestroyWWWConnection(connection);
    size_t received;
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        received = record.data.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> lock(record.mutex);
    EXPECT_EQ(record.data.size(), received);
    EXPECT_EQ(record.events.size(), 1u); // the response only
}

TEST_F(WWWConnectionTest, FileUrlsRunOnTheFileQueueWithoutHeaderText)
{
    std::string path = ::testing::TempDir() + "www-file-" + std::to_string(getpid()) + ".txt";
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fputs("file body", f);
        std::fclose(f);
    }
    RunBlocking("file://" + path);
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"response 200 0 (null)", "ended"}));
    EXPECT_EQ(record.data, "file body");
    for (pal::OperationQueue* queue : record.queues)
        EXPECT_EQ(queue, &pal::GetFileOperationQueue());

    HookRecord missing;
    missing.caller = std::this_thread::get_id();
    std::string missingUrl = "file://" + path + ".missing";
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&missing, "GET", nullptr, missingUrl.c_str());
    QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
    QuarnDestroyWWWConnection(connection);
    EXPECT_EQ(missing.Events(), (std::vector<std::string>{"failure -1100", "ended"}));
    std::filesystem::remove(path);
}

TEST_F(WWWConnectionTest, UrlsThatDoNotParseFailAsUnsupported)
{
    const char* urls[] = {"http://127.0.0.1/%zz", "http:///no-host", "not a url", "gopher://127.0.0.1/"};
    for (const char* url : urls)
    {
        HookRecord r;
        r.caller = std::this_thread::get_id();
        QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&r, "GET", nullptr, url);
        ASSERT_NE(connection, nullptr);
        QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
        QuarnDestroyWWWConnection(connection);
        EXPECT_EQ(r.Events(), (std::vector<std::string>{"failure -1002", "ended"})) << url;
    }
}

TEST_F(WWWConnectionTest, HeaderFieldsAreSentAndBrokenOnesStopTheRequest)
{
    TestHttpServer server([](const TestHttpRequest& request) { return Answer(200, request.Header("X-Token")); });
    QuarnWWWHeaderDictionary* headers = QuarnMakeHeaderDictionary(2);
    QuarnSetHeaderValue(headers, core::string("X-Token"), core::string("first"));
    QuarnSetHeaderValue(headers, core::string("X-Token"), core::string("second")); // replaces
    RunBlocking(server.Url("/"), "GET", std::string(), headers);
    EXPECT_EQ(record.data, "second");

    struct Case
    {
        core::string name;
        core::string value;
    } cases[] = {
        {core::string("X-Bad"), core::string("a\r\nInjected: yes")},
        {core::string("X-Bad"), core::string("a\nb")},
        {core::string("X-Bad"), core::string("a\0b", 3, kMemString)},
        {core::string("X\r\nBad"), core::string("v")},
        {core::string("X\0Bad", 5, kMemString), core::string("v")},
    };
    size_t before = server.RequestCount();
    for (const Case& c : cases)
    {
        HookRecord r;
        r.caller = std::this_thread::get_id();
        QuarnWWWHeaderDictionary* bad = QuarnMakeHeaderDictionary(1);
        QuarnSetHeaderValue(bad, c.name, c.value);
        QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&r, "GET", bad, server.Url("/").c_str());
        QuarnReleaseHeaderDictionary(bad);
        QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
        QuarnDestroyWWWConnection(connection);
        EXPECT_EQ(r.Events(), (std::vector<std::string>{"failure -1", "ended"}));
    }
    QuarnReleaseHeaderDictionary(headers);
    EXPECT_EQ(server.RequestCount(), before);
    size_t errors = 0;
    for (const auto& entry : Logged())
        errors += entry.second == kLogModeError && entry.first.find("request will not be sent") != std::string::npos;
    EXPECT_EQ(errors, std::size(cases));
}

TEST_F(WWWConnectionTest, BodiesCarryTheirUnsignedLengthAndEmptyBodiesNone)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        return Answer(200, request.method + " " + std::to_string(request.body.size()) + " [" +
                               request.Header("Content-Length") + "]");
    });
    RunBlocking(server.Url("/up"), "POST", std::string(100000, 'b'));
    EXPECT_EQ(record.data, "POST 100000 [100000]");
    EXPECT_EQ(record.sent, 100000);
    EXPECT_EQ(record.sentExpected, 100000);

    HookRecord empty;
    empty.caller = std::this_thread::get_id();
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&empty, "PUT", nullptr, server.Url("/up").c_str());
    char nothing = 0;
    QuarnStartWWWConnection(connection, &nothing, 0, 1, ~0ull);
    QuarnDestroyWWWConnection(connection);
    EXPECT_EQ(empty.data, "PUT 0 []");
}

TEST_F(WWWConnectionTest, TheTimeoutEndsAStalledRequest)
{
    TestHttpServer server([](const TestHttpRequest&) { return Stall(); });
    RunBlocking(server.Url("/"), "GET", std::string(), nullptr, 1);
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"failure -1001", "ended"}));
}

TEST_F(WWWConnectionTest, TheSelfSignedVariantStillVerifiesTheServer)
{
    testsupport::TestCertificateAuthority authority;
    testsupport::TestCertificateAuthority::Identity selfSigned = authority.IssueServerIdentity(-3600, 86400, true);
    pal::SetUrlConnectionCAFile(authority.CAFile());
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "x"); }, selfSigned.certificatePem,
                          selfSigned.privateKeyPem);
    QuarnSetWWWConnectionDelegateClassName("QuarnWWWConnectionSelfSignedCertDelegate");
    QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&record, "GET", nullptr, server.Url("/").c_str());
    ASSERT_NE(dynamic_cast<QuarnWWWConnectionSelfSignedCertDelegate*>(connection), nullptr);
    QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
    QuarnDestroyWWWConnection(connection);
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"failure -1202", "ended"}));
    EXPECT_EQ(server.RequestCount(), 0u);

    // Its hook answers a server-trust challenge with the default handling, never a blind trust.
    QuarnWWWConnectionSelfSignedCertDelegate variant;
    pal::UrlAuthenticationChallenge challenge;
    challenge.authenticationMethod = "NSURLAuthenticationMethodServerTrust";
    pal::UrlChallengeAnswer answer;
    answer.disposition = pal::UrlChallengeDisposition::kUseCredential;
    EXPECT_TRUE(variant.HandleAuthenticationChallenge(challenge, &answer));
    EXPECT_EQ(answer.disposition, pal::UrlChallengeDisposition::kPerformDefaultHandling);
    challenge.authenticationMethod = pal::kUrlAuthenticationMethodHTTPBasic;
    EXPECT_FALSE(variant.HandleAuthenticationChallenge(challenge, &answer));
}

TEST_F(WWWConnectionTest, UnknownClassesAreAssertionFailures)
{
    pal::RecordingAssertionHandler assertions;
    QuarnSetWWWConnectionDelegateClassName("NoSuchDelegate");
    EXPECT_EQ(QuarnCreateWWWConnection(&record, "GET", nullptr, "https://127.0.0.1/"), nullptr);
    QuarnSetWWWConnectionDelegateClassName(nullptr);
    QuarnSetWWWRequestProviderClassName("NoSuchProvider");
    EXPECT_EQ(QuarnCreateWWWConnection(&record, "GET", nullptr, "https://127.0.0.1/"), nullptr);
    std::vector<pal::RecordingAssertionHandler::Failure> failures = assertions.Failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].description, "You MUST subclass QuarnWWWConnectionDelegate");
    EXPECT_EQ(failures[1].description, "You MUST implement QuarnWWWRequestProvider protocol");
    // A missing connection is a no-op everywhere.
    QuarnStartWWWConnection(nullptr, nullptr, 0, 1, 0);
    QuarnWaitWWWConnection(nullptr);
    QuarnCancelWWWConnection(nullptr);
    QuarnDestroyWWWConnection(nullptr);
}
} // namespace wwwconnectiontests
