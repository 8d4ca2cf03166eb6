#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include "engine/player/services/AsyncOperation.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "engine/web/scripting/WebDownload.h"
#include "engine/web/scripting/WebForm.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace endtoendtests
{
namespace net = QuarnEngine::Networking;
using QuarnEngine::WebDownload;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;
using webscriptingtest::RaisedClass;
using webscriptingtest::RequestEnvironment;
using webscriptingtest::S;
using webscriptingtest::Utf8;

TestHttpResponse Answer(int status, const std::string& body,
                        std::vector<std::pair<std::string, std::string>> headers = {})
{
    TestHttpResponse response;
    response.status = status;
    response.reason = WebDownload::GetReasonPhrase(status);
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

// Routes: "/text", "/missing" (404), "/odd" (306), "/moved" (relative Location), "/slow"
// (stalls), "/echo" (answers the request body and its content type).
TestHttpResponse Route(const TestHttpRequest& request)
{
    if (request.target == "/text")
        return Answer(200, "hello \xC3\xA9",
                      {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Custom", "42"}, {"Status", "200 OK"}});
    if (request.target == "/missing")
        return Answer(404, "nothing here");
    if (request.target == "/odd")
        return Answer(306, "odd");
    if (request.target == "/moved")
        return Answer(302, "", {{"Location", "/text"}});
    if (request.target == "/latin")
        return Answer(200, "caf\xE9", {{"Content-Type", "text/plain; charset=\"ISO-8859-1\"; format=flowed"}});
    if (request.target == "/slow")
    {
        TestHttpResponse response = Answer(200, "late");
        response.stall = true;
        return response;
    }
    if (request.target == "/echo")
        return Answer(200, request.method + "|" + request.Header("Content-Type") + "|" + request.Header("X-Token") +
                               "|" + request.body);
    return Answer(404, "");
}

class EndToEndTest : public ::testing::Test
{
protected:
    RequestEnvironment environment;
    TestHttpServer server{&Route};

    managed::Ref<managed::String> Url(const std::string& path) { return S(server.Url(path).c_str()); }
    static bool WaitFor(net::QuarnWebRequest* request)
    {
        return RequestEnvironment::PumpUntil([&] { return request->get_isDone(); });
    }
    static bool WaitFor(WebDownload* download)
    {
        // As the coroutine stepper polls a conditional yield.
        return RequestEnvironment::PumpUntil([&] { return !download->MoveNext(); });
    }
};

TEST_F(EndToEndTest, BeginSendOfAGetIsAwaitedThroughItsOperation)
{
    managed::Ref<net::QuarnWebRequest> request = net::QuarnWebRequest::Get(Url("/text").Get());
    managed::Ref<QuarnEngine::AsyncOperation> operation = request->BeginSend();
    ASSERT_TRUE(operation);
    ::AsyncOperation* native = static_cast<::AsyncOperation*>(operation->m_Ptr);
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(RequestEnvironment::PumpUntil([&] { return native->IsDone(); }));
    EXPECT_TRUE(request->get_isDone());
    EXPECT_FALSE(request->get_isNetworkError());
    EXPECT_EQ(request->get_responseCode(), 200);
    EXPECT_EQ(request->get_downloadProgress(), 1.0f);
    EXPECT_EQ(Utf8(request->get_downloadHandler()->get_text().Get()), "hello \xC3\xA9");
    EXPECT_EQ(Utf8(net::DownloadHandlerBuffer::ContentOf(request.Get()).Get()), "hello \xC3\xA9");

    managed::Ref<net::CaseInsensitiveStringDictionary> headers = request->AllResponseHeaders();
    ASSERT_TRUE(headers);
    EXPECT_EQ(Utf8(headers->Get(S("x-custom")).Get()), "42");
    EXPECT_EQ(Utf8(headers->Get(S("CONTENT-TYPE")).Get()), "text/plain; charset=utf-8");
    EXPECT_EQ(Utf8(request->GetResponseHeader(S("x-CUSTOM").Get()).Get()), "42");
    // Managed callers reach the case-insensitive members through the class record.
    managed::Method* getItem = managed::FindMethod(headers->GetClass(), "get_Item", 1);
    ASSERT_NE(getItem, nullptr);
    managed::Ref<managed::String> key = S("X-CUSTOM");
    void* args[1] = {key.Get()};
    managed::Ref<managed::Exception> failure;
    managed::Ref<managed::Object> found = getItem->Invoke(headers.Get(), args, failure);
    EXPECT_FALSE(failure);
    EXPECT_EQ(Utf8(static_cast<managed::String*>(found.Get())), "42");
    EXPECT_TRUE(headers->GetClass()->IsSubclassOf(WebDownload::StringMap::StaticClass()));

    std::string message;
    EXPECT_EQ(RaisedClass([&] { request->BeginSend(); }, &message), "InvalidOperationException");
    EXPECT_EQ(message, "QuarnWebRequest has already been sent; cannot begin sending the request again");
    EXPECT_EQ(RaisedClass([&] { request->set_url(S("http://127.0.0.1/").Get()); }, &message),
              "InvalidOperationException");
    EXPECT_EQ(message, "QuarnWebRequest has already been sent and its URL cannot be altered");
    EXPECT_EQ(RaisedClass([&] { request->SetHeader(S("A").Get(), S("b").Get()); }, &message),
              "InvalidOperationException");
    EXPECT_EQ(message, "QuarnWebRequest has already been sent and its request headers cannot be altered");
    EXPECT_EQ(RaisedClass([&] { request->set_method(S("PUT").Get()); }, &message), "InvalidOperationException");
    EXPECT_EQ(message, "QuarnWebRequest has already been sent and its request method can no longer be altered");
    EXPECT_EQ(RaisedClass([&] { request->set_downloadHandler(nullptr); }, &message), "InvalidOperationException");
    EXPECT_EQ(message, "QuarnWebRequest has already been sent; cannot modify the download handler");
    EXPECT_EQ(RaisedClass([&] { request->set_uploadHandler(nullptr); }, &message), "InvalidOperationException");
    EXPECT_EQ(message, "QuarnWebRequest has already been sent; cannot modify the upload handler");
    request->Dispose();
}

TEST_F(EndToEndTest, StrictLookupsRefuseUnfinishedFailedAndMismatchedRequests)
{
    std::string message;
    EXPECT_EQ(RaisedClass([&] { net::DownloadHandlerBuffer::ContentOf(nullptr); }), "NullReferenceException");

    managed::Ref<net::QuarnWebRequest> running = net::QuarnWebRequest::Get(Url("/slow").Get());
    running->BeginSend();
    EXPECT_EQ(RaisedClass([&] { net::DownloadHandlerBuffer::ContentOf(running.Get()); }),
              "InvalidOperationException");
    running->Dispose();
    server.ReleaseStalled();

    // A port nobody listens on: a network error whose text is the lookup's message.
    std::string closedUrl;
    {
        TestHttpServer gone{&Route};
        closedUrl = gone.Url("/text");
    }
    managed::Ref<net::QuarnWebRequest> failed = net::QuarnWebRequest::Get(S(closedUrl.c_str()).Get());
    failed->BeginSend();
    ASSERT_TRUE(WaitFor(failed.Get()));
    ASSERT_TRUE(failed->get_isNetworkError());
    EXPECT_EQ(RaisedClass([&] { net::DownloadHandlerBuffer::ContentOf(failed.Get()); }, &message),
              "InvalidOperationException");
    EXPECT_EQ(message, Utf8(failed->get_error().Get()));
    EXPECT_FALSE(message.empty());
    failed->Dispose();

    managed::Ref<net::QuarnWebRequest> done = net::QuarnWebRequest::Get(Url("/text").Get());
    done->BeginSend();
    ASSERT_TRUE(WaitFor(done.Get()));
    EXPECT_EQ(RaisedClass([&] { net::DownloadHandlerAssetBundle::ContentOf(done.Get()); }), "InvalidCastException");
    EXPECT_TRUE(net::DownloadHandler::GetChecked<net::DownloadHandler>(done.Get()));
    done->Dispose();
}

TEST_F(EndToEndTest, PostedFormsReachTheServer)
{
    managed::Ref<QuarnEngine::WebForm> form = managed::New<QuarnEngine::WebForm>();
    form->AddField(S("user").Get(), S("J\xC3\xA9 D").Get());
    form->AddField(S("n").Get(), S("1&2").Get());
    managed::Ref<net::QuarnWebRequest> post = net::QuarnWebRequest::Post(Url("/echo").Get(), form.Get());
    post->BeginSend();
    ASSERT_TRUE(WaitFor(post.Get()));
    EXPECT_EQ(Utf8(post->get_downloadHandler()->get_text().Get()),
              "POST|application/x-www-form-urlencoded||user=J%c3%a9+D&n=1%262");
    post->Dispose();

    managed::Ref<QuarnEngine::WebForm> multipart = managed::New<QuarnEngine::WebForm>();
    multipart->boundary = webscriptingtest::Bytes("b0undary");
    multipart->AddBinaryData(S("file").Get(), webscriptingtest::Bytes("DATA").Get(), S("a.txt").Get(),
                             S("text/plain").Get());
    post = net::QuarnWebRequest::Post(Url("/echo").Get(), multipart.Get());
    post->BeginSend();
    ASSERT_TRUE(WaitFor(post.Get()));
    EXPECT_EQ(Utf8(post->get_downloadHandler()->get_text().Get()),
              "POST|multipart/form-data; boundary=\"b0undary\"||"
              "\r\n--b0undary\r\nContent-Type: text/plain\r\n"
              "Content-disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nDATA\r\n--b0undary--\r\n");
    post->Dispose();

    // An empty form sends a request with an upload handler without payload.
    post = net::QuarnWebRequest::Post(Url("/echo").Get(), managed::New<QuarnEngine::WebForm>().Get());
    ASSERT_TRUE(post->GetUploadHandler());
    post->BeginSend();
    ASSERT_TRUE(WaitFor(post.Get()));
    EXPECT_EQ(Utf8(post->get_downloadHandler()->get_text().Get()), "POST|application/x-www-form-urlencoded||");
    post->Dispose();
}

TEST_F(EndToEndTest, WebDownloadGivesTextBytesHeadersAndErrors)
{
    managed::Ref<WebDownload> download = managed::New<WebDownload>(Url("/text").Get());
    EXPECT_GE(download->get_progress(), 0.0f);
    ASSERT_TRUE(WaitFor(download.Get()));
    EXPECT_FALSE(download->get_keepWaiting());
    EXPECT_EQ(download->get_error().Get(), nullptr);
    EXPECT_EQ(Utf8(download->get_text().Get()), "hello \xC3\xA9");
    EXPECT_EQ(webscriptingtest::BytesText(download->get_bytes().Get()), "hello \xC3\xA9");
    EXPECT_EQ(download->get_downloadedByteCount(), 8);
    EXPECT_EQ(download->get_progress(), 1.0f);

    // The server's own "Status" header is replaced by the status entry, not a duplicate error.
    managed::Ref<WebDownload::StringMap> headers = download->get_responseHeaders();
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers.Get(), download->get_responseHeaders().Get());
    auto* insensitive = static_cast<net::CaseInsensitiveStringDictionary*>(headers.Get());
    EXPECT_EQ(Utf8(insensitive->Get(S("status")).Get()), "HTTP/1.1 200 OK");
    EXPECT_EQ(Utf8(insensitive->Get(S("x-custom")).Get()), "42");
    download->Dispose();

    struct ErrorCase
    {
        const char* path;
        const char* error;
        const char* status;
    };
    const ErrorCase errors[] = {{"/missing", "404 Not Found", "HTTP/1.1 404 Not Found"},
                                {"/odd", "<null>", "HTTP/1.1 306 "}};
    for (const ErrorCase& c : errors)
    {
        managed::Ref<WebDownload> failed = managed::New<WebDownload>(Url(c.path).Get());
        ASSERT_TRUE(WaitFor(failed.Get()));
        EXPECT_EQ(Utf8(failed->get_error().Get()), c.error);
        auto* status = static_cast<net::CaseInsensitiveStringDictionary*>(failed->get_responseHeaders().Get());
        EXPECT_EQ(Utf8(status->Get(S("STATUS")).Get()), c.status);
        failed->Dispose();
    }

    // Charset rules reach the simple object too.
    managed::Ref<WebDownload> latin = managed::New<WebDownload>(Url("/latin").Get());
    ASSERT_TRUE(WaitFor(latin.Get()));
    EXPECT_EQ(Utf8(latin->get_text().Get()), "caf\xC3\xA9");
    latin->Dispose();
}

TEST_F(EndToEndTest, WebDownloadReadBeforeItIsDoneAndAfterANetworkError)
{
    managed::Ref<WebDownload> slow = managed::New<WebDownload>(Url("/slow").Get());
    EXPECT_TRUE(slow->get_keepWaiting());
    EXPECT_EQ(slow->get_progress(), 0.0f);
    EXPECT_EQ(slow->get_error().Get(), nullptr);
    EXPECT_EQ(slow->get_responseHeaders()->Count(), 0);
    EXPECT_NE(slow->get_responseHeaders().Get(), slow->get_responseHeaders().Get());
    webscriptingtest::ScriptLog().clear();
    EXPECT_EQ(Utf8(slow->get_text().Get()), "");
    ASSERT_EQ(webscriptingtest::ScriptLog().size(), 1u);
    EXPECT_EQ(webscriptingtest::ScriptLog()[0].type, 0);
    EXPECT_EQ(webscriptingtest::ScriptLog()[0].text, WebDownload::kWaitError);
    EXPECT_EQ(slow->get_bytes()->GetLength(), 0u);
    EXPECT_EQ(slow->get_assetBundle().Get(), nullptr);
    slow->Dispose();
    server.ReleaseStalled();

    std::string closedUrl;
    {
        TestHttpServer gone{&Route};
        closedUrl = gone.Url("/text");
    }
    managed::Ref<WebDownload> failed = managed::New<WebDownload>(S(closedUrl.c_str()).Get());
    ASSERT_TRUE(WaitFor(failed.Get()));
    EXPECT_NE(failed->get_error().Get(), nullptr);
    EXPECT_EQ(Utf8(failed->get_text().Get()), "");
    EXPECT_EQ(failed->get_bytes()->GetLength(), 0u);
    EXPECT_EQ(failed->get_assetBundle().Get(), nullptr);
    failed->Dispose();
}

TEST_F(EndToEndTest, WebDownloadConstructorsRedirectsAndBundles)
{
    // A null body with headers is a GET carrying the headers (and the upload handler's type).
    managed::Ref<WebDownload::StringMap> headers = managed::New<WebDownload::StringMap>();
    headers->Add(S("X-Token"), S("t0k"));
    managed::Ref<WebDownload> get = managed::New<WebDownload>(Url("/echo").Get(), nullptr, headers.Get());
    ASSERT_TRUE(WaitFor(get.Get()));
    EXPECT_EQ(Utf8(get->get_text().Get()), "GET|application/x-www-form-urlencoded|t0k|");
    get->Dispose();

    managed::Ref<WebDownload> raw = managed::New<WebDownload>(Url("/echo").Get(), webscriptingtest::Bytes("a=1").Get());
    ASSERT_TRUE(WaitFor(raw.Get()));
    EXPECT_EQ(Utf8(raw->get_text().Get()), "POST|application/x-www-form-urlencoded||a=1");
    raw->Dispose();

    // A relative "Location" is followed.
    managed::Ref<WebDownload> moved = managed::New<WebDownload>(Url("/moved").Get());
    ASSERT_TRUE(WaitFor(moved.Get()));
    EXPECT_EQ(Utf8(moved->get_text().Get()), "hello \xC3\xA9");
    moved->Dispose();

    // Without a bundle handler the bytes are loaded as a bundle from memory, once.
    managed::Ref<WebDownload> bundle = managed::New<WebDownload>(Url("/text").Get());
    ASSERT_TRUE(WaitFor(bundle.Get()));
    managed::Ref<QuarnEngine::Object> first = bundle->get_assetBundle();
    ASSERT_TRUE(first);
    EXPECT_EQ(webscriptingtest::LastBundleBytes(), 8u);
    EXPECT_EQ(bundle->get_assetBundle().Get(), first.Get());
    bundle->Dispose();
}

TEST_F(EndToEndTest, CachedBundleDownloadsUseTheBundleHandler)
{
    // Without the bundle loader the bundle handler ends without a bundle, and the bytes are
    // never loaded from memory in its place.
    uint64_t before = webscriptingtest::LastBundleBytes();
    managed::Ref<WebDownload> download = WebDownload::FromCache(Url("/text").Get(), 3);
    managed::Ref<net::DownloadHandler> handler = download->request->get_downloadHandler();
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->GetClass(), net::DownloadHandlerAssetBundle::StaticClass());
    ASSERT_TRUE(WaitFor(download.Get()));
    EXPECT_EQ(download->get_assetBundle().Get(), nullptr);
    EXPECT_EQ(webscriptingtest::LastBundleBytes(), before);
    EXPECT_EQ(RaisedClass([&] { handler->get_text(); }), "NotSupportedException");
    EXPECT_EQ(RaisedClass([&] { handler->get_data(); }), "NotSupportedException");
    download->Dispose();

    QuarnEngine::CachedAssetBundle record;
    record.m_Name = S("level1");
    record.m_Hash = QuarnEngine::Hash128(1, 2, 3, 4);
    managed::Ref<WebDownload> named = WebDownload::FromCacheBundle(Url("/text").Get(), record, 7);
    EXPECT_EQ(named->request->get_downloadHandler()->GetClass(), net::DownloadHandlerAssetBundle::StaticClass());
    ASSERT_TRUE(WaitFor(named.Get()));
    named->Dispose();
}

TEST_F(EndToEndTest, AFileUrlIsReadAtOnce)
{
    char folder[] = "/tmp/web63-fileXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/data.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "from a file";
    }
    std::string url = "file://" + path;
    managed::Ref<WebDownload> download = managed::New<WebDownload>(S(url.c_str()).Get());
    EXPECT_EQ(Utf8(download->get_url().Get()), url);
    // No frame runs: the read waits for the file on the spot.
    EXPECT_EQ(Utf8(download->get_text().Get()), "from a file");
    EXPECT_TRUE(download->get_isDone());
    download->Dispose();
    std::remove(path.c_str());
    rmdir(folder);
}
} // namespace endtoendtests
