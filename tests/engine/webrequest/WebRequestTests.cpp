#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/DownloadHandlerAssetBundle.h"
#include "engine/webrequest/DownloadHandlerScript.h"
#include "engine/webrequest/DownloadHandlerTexture.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/UploadHandler.h"
#include "engine/webrequest/WebRequestPlatform.h"
#include "platform/pal/UrlConnection.h"
#include "tests/engine/video/playback/HostileClipServer.h"
#include "tests/engine/webrequest/WebRequestTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace webrequesttests
{
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;
using webrequesttest::LogCapture;
using webrequesttest::RedirectMode;

TestHttpResponse Answer(int status, const std::string& body,
                        std::vector<std::pair<std::string, std::string>> headers = {})
{
    TestHttpResponse response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Whatever";
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

TestHttpResponse Raw(const std::string& bytes, bool close = true)
{
    TestHttpResponse response;
    response.raw = bytes;
    response.close = close;
    return response;
}

// A buffer handler that records its abort.
class RecordingBuffer : public DownloadHandlerBuffer
{
public:
    void OnAbort() override { aborts.fetch_add(1); }
    std::atomic<int> aborts{0};
};

class WebRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        webrequesttest::EnsureRuntime();
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
        webrequesttest::SetRedirectMode(RedirectMode::Resolve);
    }
    void TearDown() override
    {
        GetQuarnWebRequestManager().Cleanup();
        DestroyJobSystem();
        pal::SetUrlConnectionCAFile(std::string());
        ScriptingGarbageCollect();
    }

    QuarnWebRequest* Make(const std::string& url, int32_t method = QuarnWebRequest::kHttpVerbGET,
                          DownloadHandler* download = nullptr, UploadHandler* upload = nullptr)
    {
        QuarnWebRequest* request = GetQuarnWebRequestManager().CreateRequest();
        EXPECT_NE(request, nullptr);
        EXPECT_EQ(request->SetUrl(core::string(url.c_str())), 0);
        EXPECT_EQ(request->SetMethod(method), 0);
        if (download != nullptr)
        {
            EXPECT_EQ(request->SetDownloadHandler(download), 0);
        }
        if (upload != nullptr)
        {
            EXPECT_EQ(request->SetUploadHandler(upload), 0);
        }
        return request;
    }

    // Runs frames (the main-thread queue) until the request is finished.
    static bool Pump(QuarnWebRequest* request, int seconds = 20)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!request->IsFinished() && std::chrono::steady_clock::now() < deadline)
        {
            GetBackgroundWorker()->ExecuteMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        return request->IsFinished();
    }

    static DownloadHandlerBuffer* NewBuffer()
    {
        return new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    }
    static std::string BodyOf(DownloadHandlerBuffer* handler)
    {
        dynamic_array<uint8_t> copy;
        handler->CopyData(copy);
        return std::string(copy.begin(), copy.end());
    }
    static std::string HeaderOf(QuarnWebRequest* request, const char* name)
    {
        core::string value;
        return request->GetResponseHeader(name, &value) ? std::string(value.c_str()) : std::string("<none>");
    }
    // Waits until the worker let go of the request (the job's reference).
    static void WaitForRefCount(QuarnWebRequest* request, int32_t count)
    {
        for (int i = 0; i < 5000 && request->GetRefCount() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(request->GetRefCount(), count);
    }
};

TEST_F(WebRequestTest, GetWithAndWithoutALengthAndChunked)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        if (r.target == "/length")
            return Answer(200, "hello world", {{"Content-Type", "text/plain"}});
        if (r.target == "/nolength")
        {
            TestHttpResponse response = Answer(200, "until the end");
            response.addContentLength = false;
            response.close = true;
            return response;
        }
        return Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nchunk\r\n6\r\ned-end\r\n0\r\n\r\n");
    });
    struct Case
    {
        const char* path;
        const char* body;
    };
    for (const Case& c : {Case{"/length", "hello world"}, Case{"/nolength", "until the end"},
                          Case{"/chunked", "chunked-end"}})
    {
        DownloadHandlerBuffer* handler = NewBuffer();
        QuarnWebRequest* request = Make(server.Url(c.path), QuarnWebRequest::kHttpVerbGET, handler);
        EXPECT_EQ(request->GetResponseCode(), -1);
        EXPECT_EQ(request->GetState(), kWebRequestCreated);
        EXPECT_EQ(request->Send(), 0);
        EXPECT_EQ(request->Send(), 35);
        ASSERT_TRUE(Pump(request)) << c.path;
        EXPECT_EQ(request->GetState(), kWebRequestDone) << c.path;
        EXPECT_EQ(request->GetResult(), 0);
        EXPECT_EQ(request->GetError(), nullptr);
        EXPECT_EQ(request->GetResponseCode(), 200);
        EXPECT_EQ(BodyOf(handler), c.body);
        EXPECT_TRUE(handler->IsDone());
        EXPECT_EQ(request->GetDownloadProgress(), 1.0f);
        EXPECT_EQ(request->GetDownloadedBytes(), std::strlen(c.body));
        EXPECT_EQ(HeaderOf(request, "status").rfind("HTTP/1.1 200 ", 0), 0u);
        EXPECT_EQ(request->SetUrl(core::string("http://127.0.0.1/other")), 31);
        request->Release();
        handler->Release();
    }
    std::vector<TestHttpRequest> seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Header("X-Quarn-Version"), QuarnWebRequest::GetEngineVersionString());
    EXPECT_FALSE(seen[0].HasHeader("Content-Type"));
}

// The body a server sends is kept up to the buffer's limit: an endless chunked body, or an
// announced length past it, ends the request with an error, and the kinds of handler built on
// the buffer (audio clips, textures) are held to it alike.
TEST_F(WebRequestTest, BodiesPastTheLimitEndTheRequestWithAnError)
{
    EXPECT_EQ(DownloadHandlerBuffer::kDefaultBodyLimit, 256ull << 20);
    DownloadHandlerBuffer* standard = NewBuffer();
    EXPECT_EQ(standard->GetBodyLimit(), DownloadHandlerBuffer::kDefaultBodyLimit);
    standard->Release();
    const uint64_t limit = 1u << 20;
    DownloadHandlerBuffer::SetBodyLimitForTesting(limit);
    hostileclips::HostileClipServer endless(hostileclips::Behaviour::kEndlessChunked);
    hostileclips::HostileClipServer huge(hostileclips::Behaviour::kHugeLength);
    const std::string atLimit(limit, 'b');
    TestHttpServer exact([&](const TestHttpRequest&) { return Answer(200, atLimit); });
    struct Case
    {
        const char* what;
        std::string url;
        int kind; // 0 buffer, 1 audio clip, 2 texture
        bool refused;
    };
    const Case cases[] = {
        {"endless chunked body", endless.Url("/clip"), 0, true},
        {"announced length past the limit", huge.Url("/clip"), 0, true},
        {"endless chunked body, audio clip", endless.Url("/clip"), 1, true},
        {"endless chunked body, texture", endless.Url("/clip"), 2, true},
        {"a body of exactly the limit", exact.Url("/exact"), 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DownloadHandlerBuffer* handler =
            c.kind == 0 ? NewBuffer()
            : c.kind == 1
                ? new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerAudioClip(core::string(c.url.c_str()), 14)
                : static_cast<DownloadHandlerBuffer*>(new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerTexture(false));
        EXPECT_EQ(handler->GetBodyLimit(), limit);
        QuarnWebRequest* request = Make(c.url, QuarnWebRequest::kHttpVerbGET, handler);
        EXPECT_EQ(request->Send(), 0);
        ASSERT_TRUE(Pump(request));
        EXPECT_LE(handler->GetDataLength(), limit);
        if (c.refused)
        {
            EXPECT_EQ(request->GetState(), kWebRequestNetworkError);
            EXPECT_EQ(request->GetResult(), 13);
            EXPECT_TRUE(handler->IsPastBodyLimit());
        }
        else
        {
            EXPECT_EQ(request->GetState(), kWebRequestDone);
            EXPECT_EQ(BodyOf(handler), atLimit);
            EXPECT_FALSE(handler->IsPastBodyLimit());
        }
        request->Release();
        handler->Release();
    }
    // The servers stopped sending well before what they would have sent to a reader taking all.
    EXPECT_LT(endless.BytesSent(), hostileclips::HostileClipServer::kMaxBodyBytes);
    DownloadHandlerBuffer::SetBodyLimitForTesting(0);
}

TEST_F(WebRequestTest, ErrorStatusesEndAsHttpErrorWithTheBodyButNoCompletion)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        return Answer(r.target == "/404" ? 404 : 500, "error page", {{"Content-Type", "text/html"}});
    });
    for (int code : {404, 500})
    {
        DownloadHandlerBuffer* handler = NewBuffer();
        QuarnWebRequest* request = Make(server.Url("/" + std::to_string(code)), 0, handler);
        request->Send();
        ASSERT_TRUE(Pump(request));
        EXPECT_EQ(request->GetState(), kWebRequestHttpError);
        EXPECT_EQ(request->GetResult(), 10);
        EXPECT_STREQ(request->GetError(), "Generic/unknown HTTP error");
        EXPECT_EQ(request->GetResponseCode(), code);
        EXPECT_EQ(BodyOf(handler), "error page");
        EXPECT_FALSE(handler->IsDone());
        EXPECT_EQ(HeaderOf(request, "Content-Type"), "text/html");
        request->Release();
        handler->Release();
    }
}

TEST_F(WebRequestTest, ARequestWithoutHandlersCompletesWithNothingDownloaded)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "ignored"); });
    QuarnWebRequest* request = Make(server.Url("/"));
    EXPECT_EQ(request->GetDownloadProgress(), 0.0f);
    request->Send();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(request->GetDownloadedBytes(), 0u);
    EXPECT_EQ(request->GetDownloadProgress(), 1.0f);
    EXPECT_EQ(request->GetUploadProgress(), 1.0f);
    request->Release();
}

TEST_F(WebRequestTest, A301IsFollowedOnceThroughRedirectTo)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        if (r.target == "/old")
            return Answer(301, "moved body", {{"Location", "/new"}});
        return Answer(200, "new place");
    });
    DownloadHandlerBuffer* handler = NewBuffer();
    QuarnWebRequest* request = Make(server.Url("/old"), 0, handler);
    request->Send();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(request->GetResponseRecordCount(), 2u);
    EXPECT_EQ(request->GetResponseRecordCode(0), 301);
    EXPECT_EQ(request->GetResponseCode(), 200);
    EXPECT_EQ(request->GetRedirectCount(), 1u);
    EXPECT_EQ(BodyOf(handler), "new place"); // the redirect's own body is dropped
    EXPECT_EQ(std::string(request->GetUrl().c_str()), server.Url("/new"));
    EXPECT_EQ(webrequesttest::RedirectCallCount(), 1);
    EXPECT_EQ(webrequesttest::LastRedirectArguments(), server.Url("/old") + " -> " + server.Url("/new"));
    request->Release();
    handler->Release();
}

TEST_F(WebRequestTest, A302AfterAPostContinuesAsAGetWithoutBodyAndA307KeepsIt)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        if (r.target == "/302")
            return Answer(302, "", {{"Location", "/landing"}});
        if (r.target == "/307" || r.target == "/308")
            return Answer(r.target == "/307" ? 307 : 308, "", {{"Location", "/landing"}});
        return Answer(200, r.method + ":" + r.body);
    });
    {
        LogCapture log;
        UploadHandlerRaw* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw("form=1", 6);
        QuarnWebRequest* request = Make(server.Url("/302"), QuarnWebRequest::kHttpVerbPOST, nullptr, upload);
        request->Send();
        ASSERT_TRUE(Pump(request));
        EXPECT_EQ(request->GetState(), kWebRequestDone);
        EXPECT_EQ(request->GetMethod(), QuarnWebRequest::kHttpVerbGET);
        EXPECT_EQ(log.Count("Redirect to " + server.Url("/landing") + " expects a GET, but DownloadHandler is not set"),
                  1u);
        request->Release();
        upload->Release();
    }
    for (const char* path : {"/307", "/308"})
    {
        DownloadHandlerBuffer* handler = NewBuffer();
        UploadHandlerRaw* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw("form=2", 6);
        QuarnWebRequest* request = Make(server.Url(path), QuarnWebRequest::kHttpVerbPOST, handler, upload);
        request->Send();
        ASSERT_TRUE(Pump(request));
        EXPECT_EQ(BodyOf(handler), "POST:form=2") << path;
        EXPECT_EQ(request->GetUploadProgress(), 1.0f);
        request->Release();
        handler->Release();
        upload->Release();
    }
    std::vector<TestHttpRequest> seen = server.Requests();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "form=1");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(seen[3].method, "POST");
    EXPECT_EQ(seen[3].body, "form=2");
}

TEST_F(WebRequestTest, RedirectLoopsEndWithEighteenAndAMissingLocationWithThirty)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        if (r.target == "/nolocation")
            return Answer(302, "");
        return Answer(302, "", {{"Location", "/loop"}});
    });
    QuarnWebRequest* loop = Make(server.Url("/loop"));
    loop->Send();
    ASSERT_TRUE(Pump(loop, 60));
    EXPECT_EQ(loop->GetState(), kWebRequestNetworkError);
    EXPECT_EQ(loop->GetResult(), 18);
    EXPECT_STREQ(loop->GetError(), "Redirect limit exceeded");
    EXPECT_EQ(loop->GetResponseRecordCount(), 33u);
    loop->Release();

    QuarnWebRequest* none = Make(server.Url("/loop"));
    EXPECT_EQ(none->SetRedirectLimit(0), 0);
    none->Send();
    ASSERT_TRUE(Pump(none));
    EXPECT_EQ(none->GetResult(), 18);
    EXPECT_EQ(none->GetResponseRecordCount(), 1u);
    EXPECT_EQ(none->SetRedirectLimit(129), 29);
    EXPECT_EQ(none->SetRedirectLimit(-5), 0);
    EXPECT_EQ(none->GetRedirectLimit(), -1);
    none->Release();

    QuarnWebRequest* missing = Make(server.Url("/nolocation"));
    missing->Send();
    ASSERT_TRUE(Pump(missing));
    EXPECT_EQ(missing->GetState(), kWebRequestNetworkError);
    EXPECT_EQ(missing->GetResult(), 30);
    EXPECT_EQ(missing->GetResponseCode(), 302);
    missing->Release();
}

TEST_F(WebRequestTest, RedirectsLeadOnlyToHttpAndDropCredentialsAcrossOrigins)
{
    TestHttpServer other([](const TestHttpRequest& r) {
        return Answer(200, "auth=" + r.Header("Authorization") + " cookie=" + r.Header("Cookie") + " keep=" +
                               r.Header("X-Keep"));
    });
    TestHttpServer server([&](const TestHttpRequest& r) {
        if (r.target == "/away")
            return Answer(302, "", {{"Location", other.Url("/there")}});
        if (r.target == "/home")
            return Answer(302, "", {{"Location", "/here"}});
        if (r.target == "/file")
            return Answer(302, "", {{"Location", "/irrelevant"}});
        return Answer(200, "auth=" + r.Header("Authorization") + " cookie=" + r.Header("Cookie"));
    });
    auto run = [&](const std::string& path) {
        DownloadHandlerBuffer* handler = NewBuffer();
        QuarnWebRequest* request = Make(server.Url(path), 0, handler);
        EXPECT_EQ(request->SetRequestHeader(core::string("Authorization"), core::string("Bearer t")), 0);
        EXPECT_EQ(request->SetRequestHeader(core::string("Cookie"), core::string("s=1")), 0);
        EXPECT_EQ(request->SetRequestHeader(core::string("X-Keep"), core::string("yes")), 0);
        request->Send();
        EXPECT_TRUE(Pump(request));
        std::string body = BodyOf(handler);
        int32_t result = request->GetResult();
        request->Release();
        handler->Release();
        return std::make_pair(result, body);
    };
    EXPECT_EQ(run("/home"), std::make_pair(0, std::string("auth=Bearer t cookie=s=1")));
    EXPECT_EQ(run("/away"), std::make_pair(0, std::string("auth= cookie= keep=yes")));

    webrequesttest::SetRedirectMode(RedirectMode::Fixed, "file:///etc/passwd");
    size_t before = server.RequestCount() + other.RequestCount();
    EXPECT_EQ(run("/file"), std::make_pair(30, std::string()));
    EXPECT_EQ(server.RequestCount() + other.RequestCount(), before + 1); // nothing opened for the target
}

TEST_F(WebRequestTest, AFailingRedirectResolutionIsLoggedAndTheEmptyUrlFails)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(302, "", {{"Location", "/x"}}); });
    webrequesttest::SetRedirectMode(RedirectMode::Throw);
    LogCapture log;
    QuarnWebRequest* request = Make(server.Url("/"));
    request->Send();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetState(), kWebRequestNetworkError);
    EXPECT_EQ(request->GetUrl().size(), 0u);
    bool logged = false;
    for (const webrequesttest::LoggedEntry& e : log.Entries())
        logged = logged || e.message.rfind("QuarnWebRequest redirect failed: ", 0) == 0;
    EXPECT_TRUE(logged);
    request->Release();
}

TEST_F(WebRequestTest, ARefusedPortAndAnUnknownAuthority)
{
    uint16_t port;
    {
        TestHttpServer closed([](const TestHttpRequest&) { return Answer(200, ""); });
        port = closed.Port();
    }
    QuarnWebRequest* refused = Make("http://127.0.0.1:" + std::to_string(port) + "/");
    refused->Send();
    ASSERT_TRUE(Pump(refused));
    EXPECT_EQ(refused->GetState(), kWebRequestNetworkError);
    EXPECT_EQ(refused->GetResult(), 8);
    EXPECT_STREQ(refused->GetError(), "Cannot connect to destination host");
    refused->Release();

    testsupport::TestCertificateAuthority trusted;
    testsupport::TestCertificateAuthority stranger;
    testsupport::TestCertificateAuthority::Identity identity = stranger.IssueServerIdentity();
    TestHttpServer tls([](const TestHttpRequest&) { return Answer(200, "secret"); }, identity.certificatePem,
                       identity.privateKeyPem);
    pal::SetUrlConnectionCAFile(trusted.CAFile());
    DownloadHandlerBuffer* handler = NewBuffer();
    QuarnWebRequest* unknown = Make(tls.Url("/"), 0, handler);
    unknown->Send();
    ASSERT_TRUE(Pump(unknown));
    EXPECT_EQ(unknown->GetResult(), 23);
    EXPECT_EQ(BodyOf(handler), "");
    unknown->Release();
    handler->Release();
}

TEST_F(WebRequestTest, HttpsWithTheTrustedAuthorityAndAPut)
{
    testsupport::TestCertificateAuthority authority;
    testsupport::TestCertificateAuthority::Identity identity = authority.IssueServerIdentity();
    TestHttpServer tls([](const TestHttpRequest& r) { return Answer(201, r.method + " " + r.body); },
                       identity.certificatePem, identity.privateKeyPem);
    pal::SetUrlConnectionCAFile(authority.CAFile());
    DownloadHandlerBuffer* handler = NewBuffer();
    UploadHandlerRaw* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw("{\"a\":1}", 7);
    upload->SetContentType(core::string("application/json"));
    QuarnWebRequest* request = Make(tls.Url("/item"), QuarnWebRequest::kHttpVerbPUT, handler, upload);
    request->Send();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(request->GetResponseCode(), 201);
    EXPECT_EQ(BodyOf(handler), "PUT {\"a\":1}");
    EXPECT_EQ(tls.Requests().at(0).Header("Content-Type"), "application/json");
    EXPECT_EQ(request->GetUploadedBytes(), 7u);
    request->Release();
    handler->Release();
    upload->Release();
}

TEST_F(WebRequestTest, AbortMidBodyEndsWithSeventeen)
{
    TestHttpServer server([](const TestHttpRequest&) {
        return Raw("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\npartial", false);
    });
    RecordingBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) RecordingBuffer();
    QuarnWebRequest* request = Make(server.Url("/"), 0, handler);
    request->Send();
    for (int i = 0; i < 5000 && handler->GetReceivedBytes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(handler->GetReceivedBytes(), 7u);
    EXPECT_TRUE(handler->HasReceivedHeaders());
    EXPECT_EQ(HeaderOf(request, "Content-Length"), "1000000"); // headers readable mid-transfer
    EXPECT_LT(request->GetDownloadProgress(), 0.01f);
    request->Abort();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetState(), kWebRequestNetworkError);
    EXPECT_EQ(request->GetResult(), 17);
    EXPECT_STREQ(request->GetError(), "Request aborted");
    EXPECT_GE(handler->aborts.load(), 1);
    request->Release();
    handler->Release();
}

TEST_F(WebRequestTest, AbortBeforeSendEndsTheSameWayAndOpensNothing)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "x"); });
    QuarnWebRequest* request = Make(server.Url("/"));
    request->Abort();
    EXPECT_EQ(request->GetState(), kWebRequestCreated);
    request->Send();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetResult(), 17);
    EXPECT_EQ(request->GetState(), kWebRequestNetworkError);
    EXPECT_EQ(server.RequestCount(), 0u);
    request->Release();
}

TEST_F(WebRequestTest, TheLastReleaseInFlightAbortsTheRequest)
{
    auto server = std::make_unique<TestHttpServer>([](const TestHttpRequest&) {
        return Raw("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nabc", false);
    });
    RecordingBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) RecordingBuffer();
    QuarnWebRequest* request = Make(server->Url("/"), 0, handler);
    request->Send();
    for (int i = 0; i < 5000 && handler->GetReceivedBytes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(GetQuarnWebRequestManager().GetRequestCount(), 1u);
    // The creator lets go while the body is still coming: the job's reference carries the
    // request on; when the connection dies the job's release is the last one, which aborts.
    request->Release();
    EXPECT_EQ(GetQuarnWebRequestManager().GetRequestCount(), 1u);
    server.reset();
    for (int i = 0; i < 10000 && GetQuarnWebRequestManager().GetRequestCount() != 0; ++i)
    {
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(GetQuarnWebRequestManager().GetRequestCount(), 0u);
    EXPECT_GE(handler->aborts.load(), 1);
    EXPECT_EQ(handler->GetRefCount(), 1);
    handler->Release();
}

TEST_F(WebRequestTest, ReleasingAnUnsentRequestAbortsItsHandler)
{
    RecordingBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) RecordingBuffer();
    QuarnWebRequest* request = Make("http://127.0.0.1:9/", 0, handler);
    request->Release();
    EXPECT_EQ(handler->aborts.load(), 1);
    EXPECT_EQ(GetQuarnWebRequestManager().GetRequestCount(), 0u);
    handler->Release();
}

// An operation's progress is below 1 until it is done: here a finished upload (1) beside a
// download one byte short of 16 MiB (just below 1), which average to 1 in float.
TEST_F(WebRequestTest, AnOperationsProgressStaysBelowOneUntilDone)
{
    DownloadHandlerBuffer* download = NewBuffer();
    UploadHandlerRaw* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw();
    QuarnWebRequest* request = Make("http://127.0.0.1:9/", QuarnWebRequest::kHttpVerbPOST, download, upload);
    QuarnWebRequestAsyncOperation* operation = QuarnWebRequestAsyncOperation::Create(request);
    const uint64_t length = 16u << 20;
    download->OnReceiveContentLength(length);
    const std::string bytes(static_cast<size_t>(length - 1), 'b');
    download->OnReceiveData(bytes.data(), bytes.size());
    EXPECT_EQ(request->GetUploadProgress(), 1.0f);
    EXPECT_LT(request->GetDownloadProgress(), 1.0f);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_LT(operation->GetProgress(), 1.0f);
    EXPECT_GT(operation->GetProgress(), 0.99f);
    operation->Release();
    request->Release();
    download->Release();
    upload->Release();
}

TEST_F(WebRequestTest, AnAsyncOperationCompletesOnTheMainThread)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "done"); });
    DownloadHandlerBuffer* handler = NewBuffer();
    QuarnWebRequest* request = Make(server.Url("/"), 0, handler);
    QuarnWebRequestAsyncOperation* operation = QuarnWebRequestAsyncOperation::Create(request);
    request->SetAsyncOperation(operation);
    EXPECT_EQ(operation->GetRefCount(), 2);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 0.0f);
    static std::atomic<int> hooks{0};
    static std::atomic<bool> onMain{false};
    hooks = 0;
    operation->SetCompletionHook([](ManagedBehaviour*, void*) {}, nullptr, nullptr, [](void*) {
        ++hooks;
        onMain = CurrentThreadIsMainThread();
    });
    request->Send();
    ASSERT_TRUE(Pump(request));
    for (int i = 0; i < 2000 && operation->GetRefCount() != 1; ++i)
    {
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_EQ(operation->GetRefCount(), 1);
    EXPECT_EQ(hooks.load(), 1);
    EXPECT_TRUE(onMain.load());
    operation->Release();
    request->Release();
    handler->Release();
}

TEST_F(WebRequestTest, ThePlatformTimeOutEndsAStalledRequestWithFourteen)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.stall = true;
        return response;
    });
    QuarnWebRequest* request = Make(server.Url("/"));
    EXPECT_EQ(request->SetTimeoutMilliseconds(1000), 0);
    request->Send();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetResult(), 14);
    EXPECT_STREQ(request->GetError(), "Request timeout");
    server.ReleaseStalled();
    request->Release();
}

// A bundle loader stand-in with a cache: a streamed bundle is stored under its cache entry.
namespace bundle_detail
{
std::mutex g_CacheMutex;
std::map<std::string, std::string> g_Cache;

struct CachingLoad : public IWebBundleLoadOperation
{
    std::atomic<int> references{2};
    std::string entry;
    std::string data;
    bool fromCache = false;
    bool failed = false;
    void Release() override
    {
        if (--references == 0)
            delete this;
    }
    bool LoadFromCache() override
    {
        std::lock_guard<std::mutex> lock(g_CacheMutex);
        fromCache = g_Cache.count(entry) != 0;
        return fromCache;
    }
    bool FeedStream(const void* bytes, size_t length) override
    {
        data.append(static_cast<const char*>(bytes), length);
        return true;
    }
    bool FinishStream() override
    {
        std::lock_guard<std::mutex> lock(g_CacheMutex);
        g_Cache[entry] = data;
        return true;
    }
    core::string GetErrorText() override { return core::string(); }
    void Cancel() override { failed = true; }
    uint64_t GetStreamedSize() override { return data.size(); }
    void IntegrateAndRelease() override { Release(); }
    int32_t GetFailureCode() override { return failed ? 1 : 0; }
    AssetBundle* GetLoadedBundle() override { return reinterpret_cast<AssetBundle*>(this); }
    bool IsDone() override { return false; }
    float GetProgress() override { return 0.0f; }
};
IWebBundleLoadOperation* Create(const WebBundleLoadParameters& parameters)
{
    CachingLoad* load = new CachingLoad;
    load->entry = parameters.cacheEntry.c_str();
    return load;
}
} // namespace bundle_detail

TEST_F(WebRequestTest, ABundleIsStreamedAndThenServedFromTheCache)
{
    {
        std::lock_guard<std::mutex> lock(bundle_detail::g_CacheMutex);
        bundle_detail::g_Cache.clear();
    }
    WebBundleLoadHooks hooks = {&bundle_detail::Create, nullptr};
    SetWebBundleLoadHooks(&hooks);
    TestHttpResponse bundle = Answer(200, "");
    bundle.generatedBodyLength = 300000;
    testsupport::TestCertificateAuthority authority;
    testsupport::TestCertificateAuthority::Identity identity = authority.IssueServerIdentity();
    TestHttpServer server([&](const TestHttpRequest&) { return bundle; }, identity.certificatePem,
                          identity.privateKeyPem);
    pal::SetUrlConnectionCAFile(authority.CAFile());
    for (int round = 0; round < 2; ++round)
    {
        DownloadHandlerAssetBundle* handler = new (kMemWebRequest, 16, __FILE__, __LINE__)
            DownloadHandlerAssetBundle(core::string(server.Url("/b/level.bundle").c_str()), core::string(),
                                       Hash128(1, 2), 0);
        QuarnWebRequest* request = Make(server.Url("/b/level.bundle"), 0, handler);
        request->Send();
        ASSERT_TRUE(Pump(request));
        EXPECT_EQ(request->GetState(), kWebRequestDone) << round;
        EXPECT_EQ(server.RequestCount(), 1u) << "the second round opens no connection";
        EXPECT_EQ(handler->GetStreamState(), DownloadHandlerAssetBundle::kStreamComplete);
        EXPECT_NE(handler->GetAssetBundle(), nullptr);
        EXPECT_EQ(handler->GetReceivedBytes(), round == 0 ? 300000u : 0u);
        request->Release();
        handler->Release();
    }
    {
        std::lock_guard<std::mutex> lock(bundle_detail::g_CacheMutex);
        ASSERT_EQ(bundle_detail::g_Cache.size(), 1u);
        const std::string& stored = bundle_detail::g_Cache.begin()->second;
        ASSERT_EQ(stored.size(), 300000u);
        for (size_t i = 0; i < stored.size(); i += 997)
            ASSERT_EQ(static_cast<uint8_t>(stored[i]), i % 251);
    }
    SetWebBundleLoadHooks(nullptr);
}

// Bundles come over https only: a bundle handler on a plain http URL ends with 4 (unsupported
// protocol) before any connection, and a redirect of a bundle to plain http is refused, while
// other handlers keep taking http. A proxy on plain http could otherwise swap the bundle.
TEST_F(WebRequestTest, BundleDownloadsTakeHttpsOnlyAndTheirRedirectsToo)
{
    {
        std::lock_guard<std::mutex> lock(bundle_detail::g_CacheMutex);
        bundle_detail::g_Cache.clear();
    }
    WebBundleLoadHooks hooks = {&bundle_detail::Create, nullptr};
    SetWebBundleLoadHooks(&hooks);
    TestHttpServer plain([&](const TestHttpRequest&) { return Answer(200, "plain bundle bytes"); });
    testsupport::TestCertificateAuthority authority;
    testsupport::TestCertificateAuthority::Identity identity = authority.IssueServerIdentity();
    TestHttpServer tls(
        [&](const TestHttpRequest& r) {
            if (r.target == "/to-plain")
                return Answer(302, "", {{"Location", plain.Url("/b.bundle")}});
            if (r.target == "/to-tls")
                return Answer(302, "", {{"Location", "/b.bundle"}});
            return Answer(200, "tls bundle bytes");
        },
        identity.certificatePem, identity.privateKeyPem);
    pal::SetUrlConnectionCAFile(authority.CAFile());
    struct Row
    {
        const char* what;
        std::string url;
        bool bundle;
        int32_t result;
        size_t plainRequests; // what the plain server saw
    };
    const Row rows[] = {
        {"a bundle over https", tls.Url("/b.bundle"), true, 0, 0},
        {"a bundle redirected within https", tls.Url("/to-tls"), true, 0, 0},
        {"a bundle over plain http", plain.Url("/b.bundle"), true, 4, 0},
        {"a bundle over plain http, the scheme in capitals", "HTTP" + plain.Url("/b.bundle").substr(4), true, 4, 0},
        {"a bundle redirected from https to plain http", tls.Url("/to-plain"), true, 30, 0},
        {"a buffer over plain http", plain.Url("/b.bundle"), false, 0, 1},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const size_t before = plain.RequestCount();
        DownloadHandler* handler = nullptr;
        if (row.bundle)
            handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerAssetBundle(
                core::string(row.url.c_str()), core::string(), Hash128(7, uint64_t(++round)), 0);
        else
            handler = NewBuffer();
        QuarnWebRequest* request = Make(row.url, 0, handler);
        request->Send();
        ASSERT_TRUE(Pump(request));
        EXPECT_EQ(request->GetResult(), row.result);
        EXPECT_EQ(plain.RequestCount() - before, row.plainRequests) << "a refused bundle opens nothing in plain";
        if (row.bundle && row.result == 0)
        {
            EXPECT_NE(static_cast<DownloadHandlerAssetBundle*>(handler)->GetAssetBundle(), nullptr);
        }
        request->Release();
        handler->Release();
    }
    SetWebBundleLoadHooks(nullptr);
}

TEST_F(WebRequestTest, TheManagerRefusesRequestsOutsideItsInitialisedTimeAndRunsInSlotTwelve)
{
    QuarnWebRequestManager& manager = GetQuarnWebRequestManager();
    EXPECT_EQ(PlayerLoopCallbacks[kUpdateWebRequests], &QuarnWebRequestManager::Update);
    manager.Cleanup();
    EXPECT_EQ(PlayerLoopCallbacks[kUpdateWebRequests], nullptr);
    {
        LogCapture log;
        EXPECT_EQ(manager.CreateRequest(), nullptr);
        EXPECT_EQ(log.Count("Cannot create web request without initializing the system"), 1u);
    }
    manager.Initialize();
    QuarnWebRequest* request = manager.CreateRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(manager.GetRequestCount(), 1u);
    request->Release();
    EXPECT_EQ(manager.GetRequestCount(), 0u);
}

TEST_F(WebRequestTest, EngineCleanupAbortsRequestsInFlight)
{
    TestHttpServer server([](const TestHttpRequest&) {
        return Raw("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nabc", false);
    });
    DownloadHandlerBuffer* handler = NewBuffer();
    QuarnWebRequest* request = Make(server.Url("/"), 0, handler);
    request->Send();
    for (int i = 0; i < 5000 && handler->GetReceivedBytes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(request->GetState(), kWebRequestInProgress);
    WebRequestModuleCleanup();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetResult(), 17);
    WebRequestModuleInitialize();
    request->Release();
    handler->Release();
}

// A buffer that wants its completion on the main thread, as the texture kind does.
class MainThreadCompletingBuffer : public DownloadHandlerBuffer
{
public:
    bool NeedsMainThreadCompletion() const override { return true; }
    void PreCompleteContent() override { preOnMain = CurrentThreadIsMainThread() ? 1 : 0; }
    void OnCompleteContent() override
    {
        completeOnMain = CurrentThreadIsMainThread() ? 1 : 0;
        DownloadHandlerBuffer::OnCompleteContent();
    }
    std::atomic<int> preOnMain{-1};
    std::atomic<int> completeOnMain{-1};
};

TEST_F(WebRequestTest, AHandlerAskingForMainThreadCompletionGetsItThere)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "pixels"); });
    MainThreadCompletingBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) MainThreadCompletingBuffer();
    QuarnWebRequest* request = Make(server.Url("/"), 0, handler);
    request->Send();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    EXPECT_EQ(handler->preOnMain.load(), 0);
    EXPECT_EQ(handler->completeOnMain.load(), 1);
    EXPECT_TRUE(handler->IsDone());
    request->Release();
    handler->Release();
}

TEST_F(WebRequestTest, AScriptFedHandlerGetsTheWholeBodyFromThePlayerLoopBeforeTheRequestFinishes)
{
    TestHttpResponse big = Answer(200, "");
    big.generatedBodyLength = 200000;
    TestHttpServer server([&](const TestHttpRequest&) { return big; });
    webrequesttest::ScriptHandlerRecord record;
    DownloadHandlerScript* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerScript(4096);
    handler->BindScriptingObject(webrequesttest::NewScriptHandlerObject(&record));
    GetQuarnWebRequestManager().AddScriptFedHandler(handler);
    QuarnWebRequest* request = Make(server.Url("/"), 0, handler);
    request->Send();
    // Frames: slot 12 feeds the scripts, slot 13 drains the worker's main-thread queue.
    PlayerLoopCallbacks[kExecuteBackgroundWorkerCallbacks] = [] { GetBackgroundWorker()->ExecuteMainThreadCallbacks(); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!request->IsFinished() && std::chrono::steady_clock::now() < deadline)
        PlayerLoop();
    PlayerLoop();
    PlayerLoopCallbacks[kExecuteBackgroundWorkerCallbacks] = nullptr;
    ASSERT_TRUE(request->IsFinished());
    EXPECT_EQ(request->GetState(), kWebRequestDone);
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        ASSERT_EQ(record.data.size(), 200000u);
        for (size_t i = 0; i < record.data.size(); i += 101)
            ASSERT_EQ(static_cast<uint8_t>(record.data[i]), i % 251);
        EXPECT_EQ(record.contentLengths, (std::vector<int32_t>{200000}));
    }
    EXPECT_EQ(GetQuarnWebRequestManager().GetScriptFedHandlerCount(), 0u);
    request->Release();
    handler->Release();
}

TEST_F(WebRequestTest, AbortingWhileAScriptFedHandlerHoldsTheConnectionWaitingReturns)
{
    TestHttpResponse big = Answer(200, "");
    big.generatedBodyLength = 1 << 20;
    TestHttpServer server([&](const TestHttpRequest&) { return big; });
    webrequesttest::ScriptHandlerRecord record;
    DownloadHandlerScript* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerScript(64);
    handler->BindScriptingObject(webrequesttest::NewScriptHandlerObject(&record));
    QuarnWebRequest* request = Make(server.Url("/"), 0, handler);
    request->Send();
    // Nobody serves the handler: the connection thread fills the ring and waits.
    for (int i = 0; i < 5000 && handler->GetReceivedBytes() < 64; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(handler->GetReceivedBytes(), 64u);
    request->Abort();
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(request->GetResult(), 17);
    EXPECT_TRUE(handler->IsFinished());
    request->Release();
    handler->Release();
}

TEST_F(WebRequestTest, ConfigurationHoldsOnlyBeforeSendAndHandlersAreCounted)
{
    TestHttpServer server([](const TestHttpRequest& r) { return Answer(200, r.method + " " + r.Header("X-A")); });
    DownloadHandlerBuffer* first = NewBuffer();
    DownloadHandlerBuffer* second = NewBuffer();
    QuarnWebRequest* request = Make(server.Url("/"));
    EXPECT_EQ(request->SetDownloadHandler(first), 0);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(request->SetDownloadHandler(first), 0);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(request->SetDownloadHandler(second), 0);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(request->SetCustomMethod(core::string("PATCH")), 0);
    EXPECT_EQ(request->GetMethod(), QuarnWebRequest::kHttpVerbCustom);
    EXPECT_EQ(request->SetRequestHeader(core::string("X-A"), core::string("1")), 0);
    EXPECT_EQ(request->SetRequestHeader(core::string("X-A"), core::string("2"), false), 0);
    EXPECT_EQ(request->SetRequestHeader(core::string("Host"), core::string("elsewhere")), 34);
    EXPECT_EQ(request->SetRequestHeader(core::string("X B"), core::string("v")), 32);
    EXPECT_EQ(request->Send(), 0);
    EXPECT_EQ(request->SetDownloadHandler(first), 31);
    EXPECT_EQ(request->SetUploadHandler(nullptr), 31);
    EXPECT_EQ(request->SetMethod(QuarnWebRequest::kHttpVerbGET), 31);
    EXPECT_EQ(request->SetRequestHeader(core::string("X-C"), core::string("3")), 31);
    EXPECT_EQ(request->SetTimeoutMilliseconds(5), 31);
    ASSERT_TRUE(Pump(request));
    EXPECT_EQ(BodyOf(second), "PATCH 1,2");
    EXPECT_EQ(BodyOf(first), "");
    core::string version;
    EXPECT_TRUE(request->GetRequestHeader("x-quarn-version", &version));
    EXPECT_STREQ(version.c_str(), QuarnWebRequest::GetEngineVersionString());
    HeaderHelper headers = request->GetResponseHeaders();
    EXPECT_NE(headers.Find("Content-Length"), nullptr);
    request->Release();
    EXPECT_EQ(second->GetRefCount(), 1);
    first->Release();
    second->Release();
}
} // namespace webrequesttests
