#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include "engine/web/RestFileDownloader.h"
#include "engine/web/WebRequestRestClient.h"
#include "tests/engine/web/CloudTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace restclienttests
{
using namespace QuarnEngine::CloudWebService;
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

TestHttpResponse Answer(int status, const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    TestHttpResponse response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Whatever";
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

// Keeps what reaches it.
class RecordingDownloader : public RestDownloader
{
public:
    size_t OnReceiveData(const void* data, size_t size) override
    {
        received.append(static_cast<const char*>(data), size);
        return size;
    }
    void OnReceiveContentLength(uint64_t length) override { contentLength = length; }
    std::string received;
    uint64_t contentLength = 0;
};

class CountingListener : public DownloadCompletionListener
{
public:
    void OnDownloadDone(RestDownloader*) override { calls.fetch_add(1); }
    std::atomic<int> calls{0};
};

class RestClientTest : public ::testing::Test
{
protected:
    void SetUp() override { cloudtest::EnsureEnvironment(); }
};

TEST(WebRequestUploadHandler, ReadsInPiecesThenEndsAndFailsWithoutData)
{
    const char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    WebRequestUploadHandler* handler = new (kMemWebRequest, 16, __FILE__, __LINE__)
        WebRequestUploadHandler(reinterpret_cast<const uint8_t*>(bytes), 10);
    char out[16] = {};
    EXPECT_FLOAT_EQ(handler->GetProgress(), 0.0f);
    EXPECT_EQ(handler->Read(out, 4, 2), 8u);
    EXPECT_EQ(handler->GetRemaining(), 2u);
    EXPECT_EQ(handler->Read(out + 8, 4, 2), 2u);
    EXPECT_EQ(std::string(out, 10), "0123456789");
    EXPECT_EQ(handler->Read(out, 4, 2), 0u);
    EXPECT_FLOAT_EQ(handler->GetProgress(), 1.0f);
    handler->Rewind();
    EXPECT_EQ(handler->GetRemaining(), 10u);
    handler->Release();

    WebRequestUploadHandler* empty = new (kMemWebRequest, 16, __FILE__, __LINE__) WebRequestUploadHandler(nullptr, 0);
    EXPECT_EQ(empty->Read(out, 1, 1), 0xFFFFFFFFull);
    EXPECT_FLOAT_EQ(empty->GetProgress(), 1.0f);
    empty->Release();
}

TEST(WebRequestDownloadHandler, ForwardsUntilDetachedAndReportsProgress)
{
    RecordingDownloader downloader;
    CountingListener listener;
    downloader.listener = &listener;
    WebRequestDownloadHandler* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) WebRequestDownloadHandler(&downloader);
    EXPECT_EQ(handler->OnReceiveData("abc", 3), 3u);
    EXPECT_FLOAT_EQ(handler->GetProgress(), 0.5f);
    handler->OnReceiveContentLength(12);
    EXPECT_FLOAT_EQ(handler->GetProgress(), 0.25f);
    handler->OnCompleteContent();
    EXPECT_FLOAT_EQ(handler->GetProgress(), 1.0f);
    EXPECT_TRUE(downloader.IsDone());
    EXPECT_FALSE(downloader.HasFailed());
    // The request tells the handler about an end only once.
    handler->OnFailed();
    EXPECT_FALSE(downloader.HasFailed());
    EXPECT_EQ(listener.calls.load(), 1);
    handler->Detach();
    EXPECT_EQ(handler->OnReceiveData("zz", 2), 0u);
    EXPECT_EQ(downloader.received, "abc");
    EXPECT_EQ(downloader.contentLength, 12u);
    handler->Release();
}

// 1 is done, as for the engine's own buffer: the REST download's progress stays below 1 until
// its content is complete, whatever the bytes and the announcement are.
TEST(WebRequestDownloadHandler, ProgressStaysBelowOneUntilDone)
{
    struct Row
    {
        const char* what;
        uint64_t announced;
        uint64_t received;
    };
    const Row rows[] = {
        {"all the announced bytes, not yet complete", 4096, 4096},
        {"more bytes than announced", 4096, 6000},
        {"one byte short of 32 MiB (rounds up in float)", 32u << 20, (32u << 20) - 1},
        {"one byte of many", 32u << 20, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        RecordingDownloader downloader;
        WebRequestDownloadHandler* handler =
            new (kMemWebRequest, 16, __FILE__, __LINE__) WebRequestDownloadHandler(&downloader);
        handler->OnReceiveContentLength(row.announced);
        const std::string bytes(static_cast<size_t>(row.received), 'b');
        EXPECT_EQ(handler->OnReceiveData(bytes.data(), bytes.size()), bytes.size());
        EXPECT_LT(handler->GetProgress(), 1.0f);
        EXPECT_GT(handler->GetProgress(), 0.0f);
        handler->OnCompleteContent();
        EXPECT_EQ(handler->GetProgress(), 1.0f);
        handler->Release();
    }
}

TEST(RestClient, ResponseHeaderFallsBackToUpperCase)
{
    WebRequestRestClient client;
    client.responseHeaders[core::string("ETAG")] = core::string("\"v1\"");
    // Not done: the stored headers are used as they are.
    core::string value;
    EXPECT_TRUE(client.GetResponseHeader(core::string("etag"), value));
    EXPECT_STREQ(value.c_str(), "\"v1\"");
    EXPECT_FALSE(client.GetResponseHeader(core::string("Other"), value));
    client.SetRequestHeader(core::string("Content-Type"), core::string("text/plain"));
    client.SetRequestHeader(core::string("Content-Type"), core::string("application/json"));
    EXPECT_STREQ(client.contentType.c_str(), "application/json");
    EXPECT_EQ(client.requestHeaders.size(), 1u);
}

TEST_F(RestClientTest, PostsBorrowedBytesWithHeadersAndReadsTheAnswer)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        return Answer(201, r.method + ":" + r.body + ":" + r.Header("Content-Type") + ":" + r.Header("X-Test"),
                      {{"ETag", "\"abc\""}});
    });
    RecordingDownloader downloader;
    WebRequestRestClient client;
    client.SetUrl(core::string(server.Url("/post").c_str()));
    std::string body = "{\"a\":1}";
    client.SetPostData(body.data(), body.size());
    client.SetDownloader(&downloader);
    client.SetRequestHeader(core::string("Content-Type"), core::string("application/json"));
    client.SetRequestHeader(core::string("X-Test"), core::string("yes"));
    ASSERT_FALSE(client.Post());
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return downloader.IsDone() && client.IsDone(); }));
    EXPECT_FALSE(downloader.HasFailed());
    EXPECT_EQ(client.GetResponseCode(), 201u);
    EXPECT_EQ(downloader.received, "POST:{\"a\":1}:application/json:yes");
    core::string etag;
    EXPECT_TRUE(client.GetResponseHeader(core::string("ETag"), etag));
    EXPECT_STREQ(etag.c_str(), "\"abc\"");

    // The client is reused: a GET cleans up the previous request first.
    downloader.Reset();
    downloader.received.clear();
    client.SetPostData(nullptr, 0);
    ASSERT_FALSE(client.Get());
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return downloader.IsDone() && client.IsDone(); }));
    EXPECT_EQ(downloader.received.substr(0, 4), "GET:");
    EXPECT_EQ(server.RequestCount(), 2u);
}

// The transfer reads the body on its own thread after Post returns; what the caller does with its
// buffer then (writes over it, frees it, builds the next body in it) never reaches the wire.
TEST_F(RestClientTest, TheBodySentIsTheOnePostedWhateverTheCallersBufferBecomesAfter)
{
    TestHttpServer server([](const TestHttpRequest& r) { return Answer(200, r.body); });
    enum class After
    {
        Overwritten,
        Freed,
        NextBodyBuiltInIt
    };
    const struct
    {
        const char* name;
        After after;
    } rows[] = {{"written over", After::Overwritten}, {"freed", After::Freed}, {"the next body built in it", After::NextBodyBuiltInIt}};
    const std::string posted(64 * 1024, 'p');
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        RecordingDownloader downloader;
        WebRequestRestClient client;
        client.SetUrl(core::string(server.Url("/echo").c_str()));
        client.SetDownloader(&downloader);
        auto* buffer = new std::string(posted);
        client.SetPostData(buffer->data(), buffer->size());
        ASSERT_FALSE(client.Post());
        if (row.after == After::Overwritten)
            std::memset(buffer->data(), 'x', buffer->size());
        else if (row.after == After::NextBodyBuiltInIt)
        {
            buffer->clear();
            buffer->append(posted.size(), 'n');
        }
        else
        {
            std::memset(buffer->data(), 'f', buffer->size());
            delete buffer;
            buffer = nullptr;
        }
        ASSERT_TRUE(cloudtest::WaitUntil([&] { return downloader.IsDone() && client.IsDone(); }));
        EXPECT_FALSE(downloader.HasFailed());
        EXPECT_EQ(downloader.received.size(), posted.size());
        EXPECT_TRUE(downloader.received == posted) << "the body sent was not the one posted";
        client.Cleanup();
        delete buffer;
    }
}

TEST_F(RestClientTest, AnErrorStatusFailsTheDownloaderWithItsCode)
{
    TestHttpServer server([](const TestHttpRequest&) { return Answer(503, "busy"); });
    RestDownloader downloader;
    WebRequestRestClient client;
    client.SetUrl(core::string(server.Url("/x").c_str()));
    client.SetDownloader(&downloader);
    ASSERT_FALSE(client.Get());
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return downloader.IsDone() && client.IsDone(); }));
    EXPECT_TRUE(downloader.HasFailed());
    EXPECT_EQ(client.GetResponseCode(), 503u);
}

TEST_F(RestClientTest, AfterAbortNothingReachesTheDownloader)
{
    TestHttpResponse stalled;
    stalled.stall = true;
    TestHttpServer server([&](const TestHttpRequest&) { return stalled; });
    RecordingDownloader downloader;
    CountingListener listener;
    downloader.listener = &listener;
    WebRequestRestClient client;
    client.SetUrl(core::string(server.Url("/slow").c_str()));
    client.SetDownloader(&downloader);
    ASSERT_FALSE(client.Get());
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return server.RequestCount() == 1; }));
    client.Abort();
    EXPECT_EQ(client.request, nullptr);
    server.ReleaseStalled();
    EXPECT_EQ(listener.calls.load(), 0);
    EXPECT_FALSE(downloader.IsDone());
    EXPECT_TRUE(downloader.received.empty());
}

TEST(RestFileDownloader, BeginMakesTheFolderChainAndRefusesADirectory)
{
    cloudtest::EnsureEnvironment();
    cloudtest::TempFolder folder;
    RestFileDownloader downloader;
    std::string target = folder / "a/b/file.txt";
    ASSERT_TRUE(downloader.BeginDownload(core::string(target.c_str())));
    EXPECT_TRUE(cloudtest::Exists(target));
    EXPECT_EQ(cloudtest::ReadText(target), "");
    EXPECT_EQ(downloader.OnReceiveData("hello ", 6), 6u);
    EXPECT_EQ(downloader.OnReceiveData("world", 5), 5u);
    EXPECT_EQ(downloader.writtenBytes, 11u);
    downloader.OnComplete();
    EXPECT_TRUE(downloader.IsDone());
    EXPECT_EQ(cloudtest::ReadText(target), "hello world");
    EXPECT_FALSE(cloudtest::Exists(target + ".download"));

    // Beginning again starts over.
    ASSERT_TRUE(downloader.BeginDownload(core::string(target.c_str())));
    EXPECT_EQ(downloader.writtenBytes, 0u);

    RestFileDownloader onFolder;
    EXPECT_FALSE(onFolder.BeginDownload(core::string((folder / "a").c_str())));
}

TEST(RestFileDownloader, AFailedDownloadKeepsThePreviousFileAndNoDataKeepsItToo)
{
    cloudtest::EnsureEnvironment();
    cloudtest::TempFolder folder;
    std::string target = folder / "config";
    cloudtest::WriteText(target, "old config");
    {
        RestFileDownloader downloader;
        ASSERT_TRUE(downloader.BeginDownload(core::string(target.c_str())));
        EXPECT_EQ(downloader.OnReceiveData("<html>error", 11), 11u);
        // Nothing is replaced while the body arrives.
        EXPECT_EQ(cloudtest::ReadText(target), "old config");
        downloader.OnFailed();
        EXPECT_TRUE(downloader.HasFailed());
    }
    EXPECT_EQ(cloudtest::ReadText(target), "old config");
    EXPECT_FALSE(cloudtest::Exists(target + ".download"));
    {
        RestFileDownloader downloader;
        ASSERT_TRUE(downloader.BeginDownload(core::string(target.c_str())));
        downloader.OnComplete();
    }
    EXPECT_EQ(cloudtest::ReadText(target), "old config");
    // A temporary file left by an interrupted run does not stop the next download.
    cloudtest::WriteText(target + ".download", "half a bo");
    {
        RestFileDownloader downloader;
        ASSERT_TRUE(downloader.BeginDownload(core::string(target.c_str())));
        EXPECT_EQ(downloader.OnReceiveData("new", 3), 3u);
        downloader.OnComplete();
    }
    EXPECT_EQ(cloudtest::ReadText(target), "new");
}

TEST_F(RestClientTest, WebFileDownloaderStoresTheBodyAndKeepsItsName)
{
    cloudtest::TempFolder folder;
    TestHttpServer server([](const TestHttpRequest&) { return Answer(200, "{\"config\":true}"); });
    WebFileDownloader downloader;
    downloader.client.SetUrl(core::string(server.Url("/config").c_str()));
    downloader.client.SetDownloader(&downloader);
    std::string target = folder / "config";
    ASSERT_TRUE(downloader.BeginDownload(core::string(target.c_str())));
    EXPECT_STREQ(downloader.name.c_str(), target.c_str());
    ASSERT_FALSE(downloader.client.Get());
    ASSERT_TRUE(cloudtest::WaitUntil([&] { return downloader.IsDone(); }));
    EXPECT_FALSE(downloader.HasFailed());
    EXPECT_EQ(cloudtest::ReadText(target), "{\"config\":true}");
}
} // namespace restclienttests
