#include "platform/pal/MainBundle.h"
#include "platform/pal/OperationQueue.h"
#include "platform/pal/PropertyList.h"
#include "platform/pal/UrlConnection.h"
#include "tests/support/TestHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace urlconnectiontests
{
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

// Records every delegate call; the test decides redirects and challenges.
class Recorder : public pal::UrlConnectionDelegate
{
public:
    std::function<bool(pal::UrlRequest&, const pal::UrlResponse&)> onRedirect;
    std::function<pal::UrlChallengeAnswer(const pal::UrlAuthenticationChallenge&)> onChallenge;
    std::function<void()> onData;

    bool WillSendRequest(pal::UrlConnection&, pal::UrlRequest& proposed, const pal::UrlResponse& redirect) override
    {
        Add("redirect " + std::to_string(redirect.statusCode) + " " + proposed.url);
        std::lock_guard<std::mutex> lock(m_Mutex);
        proposedRequests.push_back(proposed);
        return onRedirect ? onRedirect(proposed, redirect) : true;
    }
    void DidReceiveResponse(pal::UrlConnection&, const pal::UrlResponse& response) override
    {
        Add("response " + std::to_string(response.statusCode));
        std::lock_guard<std::mutex> lock(m_Mutex);
        this->response = response;
        body.clear();
    }
    void DidReceiveData(pal::UrlConnection&, const uint8_t* bytes, size_t length) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            body.append(reinterpret_cast<const char*>(bytes), length);
            ++dataCalls;
        }
        if (onData)
            onData();
    }
    void DidSendBodyData(pal::UrlConnection&, int64_t, int64_t total, int64_t expected) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uploaded = total;
        uploadExpected = expected;
    }
    void DidFailWithError(pal::UrlConnection&, const pal::UrlError& failure) override
    {
        Add("fail " + std::to_string(failure.code));
        End([&] { error = failure; });
    }
    void DidFinishLoading(pal::UrlConnection&) override
    {
        Add("finish");
        End([] {});
    }
    pal::UrlChallengeAnswer WillSendRequestForAuthenticationChallenge(pal::UrlConnection&,
                                                                      const pal::UrlAuthenticationChallenge& c) override
    {
        Add("challenge " + std::to_string(c.previousFailureCount));
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            challenges.push_back(c);
        }
        return onChallenge ? onChallenge(c) : pal::UrlChallengeAnswer();
    }

    bool WaitEnded(int seconds = 20)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Ended.wait_for(lock, std::chrono::seconds(seconds), [&] { return ended; });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return events;
    }
    size_t DataCalls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return dataCalls;
    }

    pal::UrlResponse response;
    std::string body;
    pal::UrlError error;
    int64_t uploaded = 0;
    int64_t uploadExpected = 0;
    size_t dataCalls = 0;
    bool ended = false;
    std::vector<pal::UrlRequest> proposedRequests;
    std::vector<pal::UrlAuthenticationChallenge> challenges;

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        events.push_back(event);
    }
    template <typename F>
    void End(F f)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        f();
        ended = true;
        m_Ended.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Ended;
    std::vector<std::string> events;
};

std::shared_ptr<Recorder> RunRequest(const pal::UrlRequest& request, std::shared_ptr<Recorder> recorder = nullptr)
{
    if (!recorder)
        recorder = std::make_shared<Recorder>();
    std::shared_ptr<pal::UrlConnection> connection = pal::UrlConnection::Create(request, recorder);
    connection->Start();
    EXPECT_TRUE(recorder->WaitEnded());
    return recorder;
}

pal::UrlRequest Get(const std::string& url)
{
    pal::UrlRequest request;
    request.url = url;
    request.timeoutInterval = 20;
    return request;
}

TestHttpResponse Answer(int status, const std::string& body,
                        std::vector<std::pair<std::string, std::string>> headers = {})
{
    TestHttpResponse response;
    response.status = status;
    response.reason = "Reason";
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

// A loopback port nothing listens on.
uint16_t ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The text as a gzip member.
std::string Gzip(const std::string& text)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// An Info.plist of the test's own for the User-Agent.
class InfoBundle : public pal::MainBundle
{
public:
    explicit InfoBundle(const std::string& xml) { m_Info.Parse(xml.data(), xml.size()); }
    std::optional<std::string> BundlePath() override { return std::nullopt; }
    pal::PlistNode InfoDictionary() override { return m_Info.Root(); }
    std::optional<std::string> PathForResource(const char*, const char*) override { return std::nullopt; }

private:
    pal::PropertyList m_Info;
};

class UrlConnectionTest : public ::testing::Test
{
protected:
    void TearDown() override { pal::SetUrlConnectionCAFile(std::string()); }
};

TEST_F(UrlConnectionTest, GetDeliversResponseAndBody)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        return Answer(200, "hello " + request.target, {{"X-A", "1"}, {"X-A", "2"}, {"Content-Type", "text/plain"}});
    });
    std::shared_ptr<Recorder> r = RunRequest(Get(server.Url("/path?q=1")));
    EXPECT_EQ(r->Events(), (std::vector<std::string>{"response 200", "finish"}));
    EXPECT_TRUE(r->response.isHttp);
    EXPECT_EQ(r->body, "hello /path?q=1");
    EXPECT_EQ(r->response.expectedContentLength, 15);
    ASSERT_NE(pal::FindHeader(r->response.headerFields, "x-a"), nullptr);
    EXPECT_EQ(*pal::FindHeader(r->response.headerFields, "x-a"), "1, 2");
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
}

// Content coding as the platform's connection does it: every coding libcurl decodes is offered,
// a gzip body arrives decoded (its coded length is not announced as the length), and a
// request's own Accept-Encoding goes out in place of the offer with the answer still decoded.
TEST_F(UrlConnectionTest, CodedBodiesArriveDecodedWhateverTheRequestOffered)
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + " of a compressible body\n";
    const std::string coded = Gzip(text);
    ASSERT_LT(coded.size(), text.size() / 4);
    TestHttpServer server([&](const TestHttpRequest&) {
        return Answer(200, coded, {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}});
    });
    struct Case
    {
        const char* own;      // the request's Accept-Encoding, or null
        const char* expected; // what must be in the sent header
    } cases[] = {{nullptr, "gzip"}, {"gzip", "gzip"}, {"identity", "identity"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.own ? c.own : "(none)");
        pal::UrlRequest request = Get(server.Url("/coded"));
        if (c.own)
            request.SetValueForHTTPHeaderField(c.own, "Accept-Encoding");
        std::shared_ptr<Recorder> r = RunRequest(request);
        EXPECT_EQ(r->Events(), (std::vector<std::string>{"response 200", "finish"}));
        EXPECT_EQ(r->body, text);
        EXPECT_EQ(r->response.expectedContentLength, -1);
        const TestHttpRequest sent = server.Requests().back();
        EXPECT_NE(sent.Header("Accept-Encoding").find(c.expected), std::string::npos) << sent.Header("Accept-Encoding");
        if (c.own)
        {
            EXPECT_EQ(sent.Header("Accept-Encoding"), c.own);
        }
    }
}

// The User-Agent is the application's name and version; a request's own one replaces it.
TEST_F(UrlConnectionTest, RequestsCarryTheApplicationsUserAgent)
{
    InfoBundle bundle("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                      "<key>CFBundleName</key><string>Sample Game</string>"
                      "<key>CFBundleExecutable</key><string>client</string>"
                      "<key>CFBundleShortVersionString</key><string>2.5.1</string>"
                      "<key>CFBundleVersion</key><string>77</string></dict></plist>");
    pal::SetMainBundle(&bundle);
    EXPECT_EQ(pal::DefaultUserAgent(), "Sample-Game/2.5.1");
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "ok"); });
    RunRequest(Get(server.Url("/agent")));
    pal::UrlRequest own = Get(server.Url("/own"));
    own.SetValueForHTTPHeaderField("Tester/1", "User-Agent");
    RunRequest(own);
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Sample-Game/2.5.1");
    EXPECT_EQ(server.Requests()[1].Header("User-Agent"), "Tester/1");

    // Without a short version the build number serves; without a name, the executable's.
    InfoBundle plain("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                     "<key>CFBundleExecutable</key><string>client</string>"
                     "<key>CFBundleVersion</key><string>77</string></dict></plist>");
    pal::SetMainBundle(&plain);
    EXPECT_EQ(pal::DefaultUserAgent(), "client/77");
    pal::SetMainBundle(nullptr);
}

TEST_F(UrlConnectionTest, BodyIsSentWithItsLengthAndUploadProgress)
{
    TestHttpServer server([](const TestHttpRequest& request) { return Answer(201, std::to_string(request.body.size())); });
    pal::UrlRequest request = Get(server.Url("/upload"));
    request.method = "PUT";
    request.hasBody = true;
    request.body.assign(300000, 'x');
    request.SetValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    std::shared_ptr<Recorder> r = RunRequest(request);
    EXPECT_EQ(r->body, "300000");
    EXPECT_EQ(r->uploaded, 300000);
    EXPECT_EQ(r->uploadExpected, 300000);
    ASSERT_EQ(server.RequestCount(), 1u);
    TestHttpRequest seen = server.Requests()[0];
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.Header("Content-Length"), "300000");
    EXPECT_EQ(seen.Header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(seen.HasHeader("Expect"));
}

TEST_F(UrlConnectionTest, RedirectsAreOfferedThenFollowedOrRefused)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        if (request.target == "/from")
            return Answer(302, "moved", {{"Location", "../to?x=1"}});
        if (request.target == "/post")
            return Answer(303, "", {{"Location", "/to"}});
        return Answer(200, request.method + " " + request.target + " " + request.body);
    });
    std::shared_ptr<Recorder> followed = RunRequest(Get(server.Url("/from")));
    EXPECT_EQ(followed->Events(),
              (std::vector<std::string>{"redirect 302 " + server.Url("/to?x=1"), "response 200", "finish"}));
    EXPECT_EQ(followed->body, "GET /to?x=1 ");

    auto refusing = std::make_shared<Recorder>();
    refusing->onRedirect = [](pal::UrlRequest&, const pal::UrlResponse&) { return false; };
    RunRequest(Get(server.Url("/from")), refusing);
    EXPECT_EQ(refusing->Events(),
              (std::vector<std::string>{"redirect 302 " + server.Url("/to?x=1"), "response 302", "finish"}));
    EXPECT_EQ(refusing->body, "moved");

    // 303 after a POST: the next request is a GET without the body.
    pal::UrlRequest post = Get(server.Url("/post"));
    post.method = "POST";
    post.hasBody = true;
    post.body = "payload";
    std::shared_ptr<Recorder> seeOther = RunRequest(post);
    EXPECT_EQ(seeOther->body, "GET /to ");
}

TEST_F(UrlConnectionTest, AuthorizationAndCookieStayWithTheirOrigin)
{
    TestHttpServer other([](const TestHttpRequest& request) {
        return Answer(200, request.Header("Authorization") + "|" + request.Header("Cookie") + "|" + request.Header("X-Keep"));
    });
    std::string target = other.Url("/landing");
    TestHttpServer first([&](const TestHttpRequest&) { return Answer(307, "", {{"Location", target}}); });
    pal::UrlRequest request = Get(first.Url("/start"));
    request.SetValueForHTTPHeaderField("Bearer secret", "Authorization");
    request.SetValueForHTTPHeaderField("session=1", "Cookie");
    request.SetValueForHTTPHeaderField("yes", "X-Keep");
    std::shared_ptr<Recorder> r = RunRequest(request);
    EXPECT_EQ(r->body, "||yes");
}

TEST_F(UrlConnectionTest, EndlessRedirectsFail)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(301, "", {{"Location", "/again"}}); });
    std::shared_ptr<Recorder> r = RunRequest(Get(server.Url("/again")));
    EXPECT_EQ(r->error.code, pal::kUrlErrorHTTPTooManyRedirects);
}

TEST_F(UrlConnectionTest, UnresolvableOrMissingLocationIsAnOrdinaryResponse)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        if (request.target == "/bad")
            return Answer(302, "b", {{"Location", "http://[not-an-address/"}});
        if (request.target == "/scheme")
            return Answer(302, "s", {{"Location", "javascript:alert(1)"}});
        return Answer(302, "n");
    });
    for (const char* path : {"/bad", "/scheme", "/none"})
    {
        std::shared_ptr<Recorder> r = RunRequest(Get(server.Url(path)));
        EXPECT_EQ(r->Events(), (std::vector<std::string>{"response 302", "finish"})) << path;
    }
}

TEST_F(UrlConnectionTest, ChallengesAreAnsweredCancelledOrLeftToTheResponse)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        if (request.Header("Authorization") == "Basic Ym9iOnNlY3JldA==") // bob:secret
            return Answer(200, "welcome");
        return Answer(401, "denied", {{"WWW-Authenticate", "Basic realm=\"vault\""}});
    });
    auto answering = std::make_shared<Recorder>();
    answering->onChallenge = [](const pal::UrlAuthenticationChallenge&) {
        pal::UrlChallengeAnswer answer;
        answer.disposition = pal::UrlChallengeDisposition::kUseCredential;
        answer.user = "bob";
        answer.password = "secret";
        return answer;
    };
    RunRequest(Get(server.Url("/vault")), answering);
    EXPECT_EQ(answering->Events(), (std::vector<std::string>{"challenge 0", "response 200", "finish"}));
    EXPECT_EQ(answering->body, "welcome");
    ASSERT_EQ(answering->challenges.size(), 1u);
    EXPECT_EQ(answering->challenges[0].authenticationMethod, pal::kUrlAuthenticationMethodHTTPBasic);
    EXPECT_EQ(answering->challenges[0].realm, "vault");
    EXPECT_EQ(answering->challenges[0].host, "127.0.0.1");
    EXPECT_EQ(answering->challenges[0].protocol, "http");

    auto cancelling = std::make_shared<Recorder>();
    cancelling->onChallenge = [](const pal::UrlAuthenticationChallenge&) {
        pal::UrlChallengeAnswer answer;
        answer.disposition = pal::UrlChallengeDisposition::kCancelChallenge;
        return answer;
    };
    RunRequest(Get(server.Url("/vault")), cancelling);
    EXPECT_EQ(cancelling->Events(), (std::vector<std::string>{"challenge 0", "fail -1012"}));

    std::shared_ptr<Recorder> defaulting = RunRequest(Get(server.Url("/vault")));
    EXPECT_EQ(defaulting->Events(), (std::vector<std::string>{"challenge 0", "response 401", "finish"}));
    EXPECT_EQ(defaulting->body, "denied");
}

TEST_F(UrlConnectionTest, NoDelegateCallBeginsAfterCancelReturns)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.generatedBodyLength = 512ull << 20;
        return response;
    });
    auto recorder = std::make_shared<Recorder>();
    std::shared_ptr<pal::UrlConnection> connection = pal::UrlConnection::Create(Get(server.Url("/big")), recorder);
    connection->Start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder->DataCalls() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    connection->Cancel();
    size_t calls = recorder->DataCalls();
    std::vector<std::string> events = recorder->Events();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder->DataCalls(), calls);
    EXPECT_EQ(recorder->Events(), events);
    EXPECT_FALSE(recorder->ended);
    EXPECT_TRUE(connection->IsCancelled());
}

TEST_F(UrlConnectionTest, CancelFromInsideADelegateCallStopsTheTransfer)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.generatedBodyLength = 64ull << 20;
        return response;
    });
    auto recorder = std::make_shared<Recorder>();
    std::shared_ptr<pal::UrlConnection> connection = pal::UrlConnection::Create(Get(server.Url("/big")), recorder);
    std::weak_ptr<pal::UrlConnection> weak = connection;
    recorder->onData = [weak] {
        if (auto c = weak.lock())
            c->Cancel();
    };
    connection->Start();
    // The first data call whenever it comes (a loaded machine), then time for any that should not.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         recorder->DataCalls() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder->DataCalls(), 1u);
    EXPECT_FALSE(recorder->ended);
    EXPECT_TRUE(connection->IsCancelled());
}

TEST_F(UrlConnectionTest, StalledServerTimesOut)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.stall = true;
        return response;
    });
    pal::UrlRequest request = Get(server.Url("/stall"));
    request.timeoutInterval = 1;
    auto started = std::chrono::steady_clock::now();
    std::shared_ptr<Recorder> r = RunRequest(request);
    EXPECT_EQ(r->error.code, pal::kUrlErrorTimedOut);
    EXPECT_EQ(r->error.description.rfind("The request timed out.", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A request with no time-out of its own (none, or one beyond a year such as the engine's
// "no time-out") still ends when the server accepts and never answers: the stall limit.
TEST_F(UrlConnectionTest, RequestsWithoutTheirOwnTimeOutEndAtTheStallLimit)
{
    EXPECT_EQ(pal::kUrlDefaultStallSeconds, pal::GetUrlConnectionStallLimit());
    EXPECT_EQ(60, pal::kUrlDefaultStallSeconds);
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.stall = true;
        return response;
    });
    pal::SetUrlConnectionStallLimit(1);
    for (double timeout : {0.0, -1.0, 18446744073709551616.0, 400.0 * 24 * 3600})
    {
        SCOPED_TRACE(timeout);
        pal::UrlRequest request = Get(server.Url("/stall"));
        request.timeoutInterval = timeout;
        std::shared_ptr<Recorder> r = RunRequest(request);
        EXPECT_TRUE(r->ended);
        EXPECT_EQ(r->error.code, pal::kUrlErrorTimedOut);
    }
    pal::SetUrlConnectionStallLimit(0);
    EXPECT_EQ(pal::kUrlDefaultStallSeconds, pal::GetUrlConnectionStallLimit());
}

TEST_F(UrlConnectionTest, TransportFailuresBecomePlatformCodes)
{
    std::shared_ptr<Recorder> refused = RunRequest(Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"));
    EXPECT_EQ(refused->error.code, pal::kUrlErrorCannotConnectToHost);

    TestHttpServer cut([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
        response.close = true;
        return response;
    });
    std::shared_ptr<Recorder> lost = RunRequest(Get(cut.Url("/cut")));
    EXPECT_EQ(lost->Events(), (std::vector<std::string>{"response 200", "fail -1005"}));
    EXPECT_EQ(lost->body, "short");

    EXPECT_EQ(RunRequest(Get("ftp://127.0.0.1/file"))->error.code, pal::kUrlErrorUnsupportedURL);
    EXPECT_EQ(RunRequest(Get(""))->error.code, pal::kUrlErrorUnsupportedURL);
    EXPECT_EQ(RunRequest(Get("http:///nohost"))->error.code, pal::kUrlErrorUnsupportedURL);
}

TEST_F(UrlConnectionTest, CurlResultsMapToPlatformCodes)
{
    struct Case
    {
        CURLcode code;
        long verify;
        int32_t expected;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, -1001},    {CURLE_COULDNT_RESOLVE_HOST, 0, -1003},
        {CURLE_COULDNT_CONNECT, 0, -1004},        {CURLE_RECV_ERROR, 0, -1005},
        {CURLE_GOT_NOTHING, 0, -1005},            {CURLE_SSL_CONNECT_ERROR, 0, -1200},
        {CURLE_PEER_FAILED_VERIFICATION, 20, -1202}, {CURLE_PEER_FAILED_VERIFICATION, 10, -1201},
        {CURLE_PEER_FAILED_VERIFICATION, 9, -1204},  {CURLE_SSL_CACERT_BADFILE, 0, -1202},
        {CURLE_TOO_MANY_REDIRECTS, 0, -1007},     {CURLE_UNSUPPORTED_PROTOCOL, 0, -1002},
        {CURLE_WEIRD_SERVER_REPLY, 0, -1011},     {CURLE_OUT_OF_MEMORY, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pal::UrlErrorCodeFromCurlResult(c.code, c.verify), c.expected) << c.code;
}

TEST_F(UrlConnectionTest, RequestsWithLineBreaksInHeadersAreNeverSent)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "sent"); });
    pal::UrlRequest request = Get(server.Url("/"));
    request.SetValueForHTTPHeaderField("a\r\nInjected: 1", "X-Bad");
    std::shared_ptr<Recorder> r = RunRequest(request);
    EXPECT_EQ(r->Events(), (std::vector<std::string>{"fail -1"}));

    pal::UrlRequest badMethod = Get(server.Url("/"));
    badMethod.method = "GET / HTTP/1.1\r\nX:";
    EXPECT_EQ(RunRequest(badMethod)->Events(), (std::vector<std::string>{"fail -1"}));
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(UrlConnectionTest, HostileResponseHeadsEndCleanly)
{
    TestHttpServer server([](const TestHttpRequest& request) {
        TestHttpResponse response;
        response.close = true;
        if (request.target == "/longline")
            response.raw = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(400000, 'a') + "\r\nContent-Length: 0\r\n\r\n";
        else if (request.target == "/many")
        {
            response.raw = "HTTP/1.1 200 OK\r\n";
            for (int i = 0; i < 3000; ++i)
                response.raw += "X-H" + std::to_string(i % 7) + ": v\r\n";
            response.raw += "Content-Length: 2\r\n\r\nok";
        }
        else if (request.target == "/overlong")
            response.raw = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdefghij";
        else if (request.target == "/binary")
            response.raw = std::string("HTTP/1.1 200 OK\r\nX-Bin: \xff\xfe\x01\r\nContent-Length: 2\r\n\r\nok", 53);
        else
            response.raw = "NOT HTTP AT ALL\r\n\r\n";
        return response;
    });
    std::shared_ptr<Recorder> longLine = RunRequest(Get(server.Url("/longline")));
    EXPECT_EQ(longLine->Events().back().rfind("fail ", 0), 0u);

    std::shared_ptr<Recorder> many = RunRequest(Get(server.Url("/many")));
    std::vector<std::string> events = many->Events();
    if (events.back() == "finish")
    {
        EXPECT_EQ(many->body, "ok");
        EXPECT_EQ(many->response.headerFields.size(), 8u); // seven joined names and the length
    }

    std::shared_ptr<Recorder> binary = RunRequest(Get(server.Url("/binary")));
    ASSERT_EQ(binary->Events().back(), "finish");
    EXPECT_EQ(*pal::FindHeader(binary->response.headerFields, "X-Bin"), "\xc3\xbf\xc3\xbe");

    // Bytes past the announced length are not part of the body.
    std::shared_ptr<Recorder> overlong = RunRequest(Get(server.Url("/overlong")));
    EXPECT_EQ(overlong->Events(), (std::vector<std::string>{"response 200", "finish"}));
    EXPECT_EQ(overlong->body, "abc");

    std::shared_ptr<Recorder> garbage = RunRequest(Get(server.Url("/garbage")));
    EXPECT_EQ(garbage->Events().back().rfind("fail ", 0), 0u);
}

TEST_F(UrlConnectionTest, TlsPeersAreVerified)
{
    testsupport::TestCertificateAuthority authority;
    auto serve = [](const TestHttpRequest&) { return Answer(200, "secure"); };
    testsupport::TestCertificateAuthority::Identity good = authority.IssueServerIdentity();
    TestHttpServer trusted(serve, good.certificatePem, good.privateKeyPem);

    // The system store does not know the test authority.
    EXPECT_EQ(RunRequest(Get(trusted.Url("/")))->error.code, pal::kUrlErrorServerCertificateUntrusted);

    pal::SetUrlConnectionCAFile(authority.CAFile());
    std::shared_ptr<Recorder> ok = RunRequest(Get(trusted.Url("/")));
    EXPECT_EQ(ok->Events(), (std::vector<std::string>{"response 200", "finish"}));
    EXPECT_EQ(ok->body, "secure");

    struct Case
    {
        testsupport::TestCertificateAuthority::Identity identity;
        int32_t expected;
    } cases[] = {
        {authority.IssueServerIdentity(-3600, 86400, true), pal::kUrlErrorServerCertificateUntrusted},
        {authority.IssueServerIdentity(-7200, -3600), pal::kUrlErrorServerCertificateHasBadDate},
        {authority.IssueServerIdentity(3600, 7200), pal::kUrlErrorServerCertificateNotYetValid},
        {authority.IssueServerIdentity(-3600, 86400, false, "DNS:elsewhere.example"),
         pal::kUrlErrorServerCertificateUntrusted},
    };
    for (const Case& c : cases)
    {
        TestHttpServer server(serve, c.identity.certificatePem, c.identity.privateKeyPem);
        std::shared_ptr<Recorder> r = RunRequest(Get(server.Url("/")));
        EXPECT_EQ(r->error.code, c.expected) << r->error.description;
        EXPECT_EQ(server.RequestCount(), 0u);
    }
}

TEST_F(UrlConnectionTest, FileUrlsAreReadDirectly)
{
    std::string folder = ::testing::TempDir() + "urlconnection-files-" + std::to_string(getpid());
    std::filesystem::create_directories(folder + "/dir");
    std::string path = folder + "/a file.bin";
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::shared_ptr<Recorder> r = RunRequest(Get("file://" + folder + "/a%20file.bin"));
    EXPECT_EQ(r->Events(), (std::vector<std::string>{"response 200", "finish"}));
    EXPECT_FALSE(r->response.isHttp);
    EXPECT_EQ(r->response.expectedContentLength, 200000);
    EXPECT_TRUE(r->body == content);

    EXPECT_EQ(RunRequest(Get("file://" + folder + "/missing"))->error.code, pal::kUrlErrorFileDoesNotExist);
    EXPECT_EQ(RunRequest(Get("file://" + folder + "/dir"))->error.code, pal::kUrlErrorFileIsDirectory);
    EXPECT_EQ(RunRequest(Get("file://otherhost" + path))->error.code, pal::kUrlErrorUnsupportedURL);
    if (geteuid() != 0)
    {
        chmod(path.c_str(), 0);
        EXPECT_EQ(RunRequest(Get("file://" + path))->error.code, pal::kUrlErrorNoPermissionsToReadFile);
    }
    std::filesystem::remove_all(folder);
}
} // namespace urlconnectiontests
