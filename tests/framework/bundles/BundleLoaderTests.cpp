#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "engine/web/scripting/WebRequestBindings.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/pal/UrlConnection.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/bundles/BundleTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace loadertests
{
using VelmoraRuntime::BundleFetchQueue;
using VelmoraRuntime::BundleLoader;
using VelmoraRuntime::BundleOperation;
using VelmoraRuntime::BundlePathResolver;
using VelmoraRuntime::BundleRequest;
using VelmoraRuntime::DownloadOperation;

QuarnEngine::Hash128 HashOf(uint32_t n)
{
    return QuarnEngine::Hash128(n, n + 1, n + 2, n + 3);
}

// Serves "/b/<name>/<version>" with "BUNDLE <name>"; names steer failures: "missing" 404,
// "broken" 500, "drop" closes without answering (once stalled answers are released), "short" promises more than it sends,
// "stall" never answers, "junk" answers a file that is no bundle.
testsupport::TestHttpResponse Serve(const testsupport::TestHttpRequest& request)
{
    testsupport::TestHttpResponse response;
    std::string path = request.target;
    std::string name = path.size() > 3 ? path.substr(3, path.find('/', 3) - 3) : std::string();
    if (name == "missing")
        response.status = 404, response.reason = "Not Found", response.body = "no";
    else if (name == "broken")
        response.status = 500, response.reason = "Server Error", response.body = "no";
    else if (name == "drop")
        response.stall = true; // the tests release stalled answers: closed without a byte
    else if (name == "short")
    {
        response.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nBUNDLE short";
        response.close = true;
    }
    else if (name == "stall")
        response.stall = true;
    else if (name == "junk")
        response.body = "not a bundle at all";
    else
        response.body = "BUNDLE " + name;
    return response;
}

class BundleLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundletest::Start();
        env = std::make_unique<webscriptingtest::RequestEnvironment>();
        server = std::make_unique<testsupport::TestHttpServer>(&Serve);
        bundletest::WriteFile(bundletest::Fake().streamingPath + "/" + BundlePathResolver::kPackageListFile, "");
        resolver = managed::New<BundlePathResolver>();
        queue = managed::New<BundleFetchQueue>();
        loader = managed::New<BundleLoader>(resolver.Get(), queue.Get());
        loader->SetBaseUrl(server->Url("/b"));
        loader->SetDefaultVersion("latest");
        queue->AddStartedHandler([this](const std::string& url) { events.push_back("start " + url); });
        queue->AddFinishedHandler([this](const std::string& url) { events.push_back("finish " + url); });
    }
    void TearDown() override
    {
        server->ReleaseStalled();
        loader = nullptr;
        queue = nullptr;
        resolver = nullptr;
        server.reset();
        env.reset();
    }
    // One frame: the loader's poll, then the engine's callbacks.
    void Frame()
    {
        loader->Update();
        webscriptingtest::RequestEnvironment::PumpOnce();
    }
    template <typename F>
    bool FramesUntil(F&& done, int limit = 20000)
    {
        for (int i = 0; i < limit && !done(); ++i)
            Frame();
        return done();
    }
    std::string Url(const std::string& name, const QuarnEngine::Hash128& hash)
    {
        return server->Url("/b/" + name + "/" + BundlePathResolver::HashText(hash));
    }
    size_t Count(const std::string& event) const { return size_t(std::count(events.begin(), events.end(), event)); }

    std::unique_ptr<webscriptingtest::RequestEnvironment> env;
    std::unique_ptr<testsupport::TestHttpServer> server;
    managed::Ref<BundlePathResolver> resolver;
    managed::Ref<BundleFetchQueue> queue;
    managed::Ref<BundleLoader> loader;
    std::vector<std::string> events;
};

TEST_F(BundleLoaderTest, FiveDownloadsRunFourAtOnceAndLoadTheirFiles)
{
    const char* names[] = {"a", "b", "c", "d", "e"};
    std::vector<managed::Ref<BundleOperation>> operations;
    for (int i = 0; i < 5; ++i)
        operations.push_back(loader->LoadOrDownload(names[i], HashOf(i + 1), false));
    EXPECT_EQ(4u, queue->RunningCount());
    EXPECT_EQ(1u, queue->WaitingCount());
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("start " + Url("a", HashOf(1)), events[0]);
    ASSERT_TRUE(FramesUntil([&] {
        for (auto& o : operations)
            if (!o->IsDone())
                return false;
        return true;
    }));
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ("", operations[i]->GetError());
        managed::Ref<QuarnEngine::Object> bundle = operations[i]->GetBundle();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(resolver->GetLocalPath(names[i], HashOf(i + 1)), bundletest::BundlePath(bundle.Get()));
        EXPECT_EQ(std::string("BUNDLE ") + names[i], bundletest::ReadFile(resolver->GetLocalPath(names[i], HashOf(i + 1))));
        EXPECT_EQ(1u, Count("start " + Url(names[i], HashOf(i + 1))));
        EXPECT_EQ(1u, Count("finish " + Url(names[i], HashOf(i + 1))));
    }
    // The fifth starts only after a finished event.
    auto fifth = std::find(events.begin(), events.end(), "start " + Url("e", HashOf(5)));
    auto firstFinish = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("finish", 0) == 0; });
    EXPECT_LT(firstFinish - events.begin(), fifth - events.begin());
    EXPECT_TRUE(loader->GetActive().empty());
    EXPECT_EQ(0u, queue->RunningCount());
    EXPECT_EQ(5u, server->RequestCount());
}

TEST_F(BundleLoaderTest, RunningRequestsAreReusedAndLocalFilesNeedNoDownload)
{
    managed::Ref<DownloadOperation> first = loader->Download("ui", HashOf(1));
    managed::Ref<DownloadOperation> second = loader->Download("ui", HashOf(1));
    ASSERT_TRUE(first->m_Request);
    EXPECT_EQ(first->m_Request.Get(), second->m_Request.Get());
    managed::Ref<BundleOperation> load = loader->LoadOrDownload("ui", HashOf(1), false);
    EXPECT_EQ(first->m_Request.Get(), load->m_Request.Get());
    EXPECT_FALSE(first->m_Request->m_DownloadOnly);
    ASSERT_TRUE(FramesUntil([&] { return load->IsDone(); }));
    EXPECT_TRUE(load->GetBundle());
    EXPECT_EQ(1u, server->RequestCount());

    // Present now: no request, no download.
    managed::Ref<DownloadOperation> present = loader->Download("ui", HashOf(1));
    EXPECT_FALSE(present->m_Request);
    EXPECT_EQ("", present->GetError());
    managed::Ref<BundleOperation> local = loader->LoadOrDownload("ui", HashOf(1), false);
    ASSERT_TRUE(FramesUntil([&] { return local->IsDone(); }));
    EXPECT_TRUE(local->GetBundle());
    managed::Ref<BundleOperation> sync = loader->LoadOrDownload("ui", HashOf(1), true);
    EXPECT_TRUE(sync->IsDone());
    EXPECT_TRUE(sync->GetBundle());
    EXPECT_TRUE(loader->LoadLocal("ui", HashOf(1)));
    EXPECT_FALSE(loader->LoadLocal("ui", HashOf(2)));
    EXPECT_EQ(1u, server->RequestCount());

    // A download without a hash is refused with the fixed error.
    managed::Ref<DownloadOperation> noHash = loader->Download("ui", QuarnEngine::Hash128(0, 0, 0, 0));
    EXPECT_EQ(BundleLoader::kNoHashError, noHash->GetError());
}

TEST_F(BundleLoaderTest, AnyVersionNeverDownloadsAndAcceptsAnOlderLocalVersion)
{
    bundletest::WriteFile(resolver->GetLocalPath("maps", HashOf(1)), "BUNDLE old maps");
    loader->SetAnyVersion(true);
    managed::Ref<BundleOperation> op = loader->LoadOrDownload("maps", HashOf(7), false);
    ASSERT_TRUE(op);
    ASSERT_TRUE(FramesUntil([&] { return op->IsDone(); }));
    ASSERT_TRUE(op->GetBundle());
    EXPECT_EQ(resolver->GetLocalPath("maps", HashOf(1)), bundletest::BundlePath(op->GetBundle().Get()));
    // Nothing at all: no operation, still no download.
    EXPECT_FALSE(loader->LoadOrDownload("nothing", HashOf(7), false));
    EXPECT_FALSE(loader->LoadOrDownload("nothing", HashOf(7), true)->GetBundle());
    EXPECT_EQ(0u, server->RequestCount());
}

TEST_F(BundleLoaderTest, KeptDownloadsEndWhenWrittenAndLaterLoadsFindTheFile)
{
    managed::Ref<BundleOperation> op = loader->LoadOrDownload("ui", HashOf(3), false);
    loader->KeepDownloadsOnly();
    EXPECT_TRUE(op->m_Request->m_DownloadOnly);
    ASSERT_TRUE(FramesUntil([&] { return loader->GetActive().empty(); }));
    EXPECT_FALSE(op->GetBundle());
    EXPECT_TRUE(bundletest::FileExists(resolver->GetLocalPath("ui", HashOf(3))));
    EXPECT_TRUE(bundletest::Fake().loads.empty()); // never loaded
    managed::Ref<BundleOperation> again = loader->LoadOrDownload("ui", HashOf(3), false);
    ASSERT_TRUE(FramesUntil([&] { return again->IsDone(); }));
    EXPECT_TRUE(again->GetBundle());
    EXPECT_EQ(1u, server->RequestCount());
}

TEST_F(BundleLoaderTest, LatestUsesTheDefaultVersionAndPlainLoadsUseTheUnhashedFile)
{
    managed::Ref<BundleOperation> op = loader->LoadLatest("config");
    EXPECT_EQ(server->Url("/b/config/latest"), op->m_Request->m_Url);
    EXPECT_EQ(op->m_Request.Get(), loader->LoadLatest("config")->m_Request.Get());
    ASSERT_TRUE(FramesUntil([&] { return op->IsDone(); }));
    ASSERT_TRUE(op->GetBundle());
    EXPECT_EQ(resolver->GetLocalPath("config"), bundletest::BundlePath(op->GetBundle().Get()));
    EXPECT_TRUE(loader->Load("config", true)->GetBundle());
    managed::Ref<BundleOperation> async = loader->Load("config", false);
    ASSERT_TRUE(async);
    ASSERT_TRUE(FramesUntil([&] { return async->IsDone(); }));
    EXPECT_TRUE(async->GetBundle());
    EXPECT_FALSE(loader->Load("absent", false));
    EXPECT_TRUE(loader->LoadLocal("config"));
}

TEST_F(BundleLoaderTest, UrlPartsArePercentEncoded)
{
    EXPECT_EQ("a%20b/c%3Fd%25~._-", BundleLoader::EscapeUrlPart("a b/c?d%~._-"));
    EXPECT_EQ(server->Url("/b/ui%20x/") + BundlePathResolver::HashText(HashOf(1)),
              loader->MakeUrl("ui x", BundlePathResolver::HashText(HashOf(1))));
    loader->SetBaseUrl("");
    EXPECT_EQ("", loader->MakeUrl("ui", "v"));
}

TEST_F(BundleLoaderTest, FailedDownloadsAreTriedSevenTimes)
{
    struct Case
    {
        const char* name;
        const char* expected; // in the error
    };
    const Case cases[] = {{"missing", "404"}, {"broken", "500"}, {"drop", "Download of "}, {"short", "Download of "}};
    server->ReleaseStalled();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        events.clear();
        size_t before = server->RequestCount();
        managed::Ref<BundleOperation> op = loader->LoadOrDownload(c.name, HashOf(1), false);
        ASSERT_TRUE(FramesUntil([&] { return op->IsDone(); }));
        std::string error = op->GetError();
        EXPECT_NE(std::string::npos, error.find(Url(c.name, HashOf(1)))) << error;
        EXPECT_NE(std::string::npos, error.find(c.expected)) << error;
        EXPECT_EQ(7u, Count("start " + Url(c.name, HashOf(1))));
        EXPECT_EQ(7u, Count("finish " + Url(c.name, HashOf(1))));
        EXPECT_EQ(7, op->m_Request->m_FailedAttempts);
        webscriptingtest::RequestEnvironment::PumpUntil([&] { return server->RequestCount() - before >= 7; }, 2);
        EXPECT_EQ(7u, server->RequestCount() - before);
        EXPECT_FALSE(bundletest::FileExists(resolver->GetLocalPath(c.name, HashOf(1))));
        EXPECT_EQ(0u, queue->RunningCount());
    }
}

// The loader reads a request's states one call at a time while the request's own thread
// finishes it. The seam holds each "no network error" answer until the request has finished
// (the widest window between the reads), so a connection dropped in between must still count as
// a failed attempt, never as a finished download of nothing.
webrequestcalls::BoolGetter g_RealIsNetworkError = nullptr;
webrequestcalls::BoolGetter g_RealIsDone = nullptr;
std::atomic<int> g_SeamCalls{0};

bool IsNetworkErrorAnsweredOnceFinished(managed::Object* self)
{
    ++g_SeamCalls;
    const bool error = g_RealIsNetworkError(self);
    if (!error && !g_RealIsDone(self))
    {
        // The finish comes from the request's own thread; the bound only guards a hang.
        for (int i = 0; i < 20000 && !g_RealIsDone(self); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return error;
}

TEST_F(BundleLoaderTest, AConnectionDroppedBetweenTheLoadersReadsIsAFailedAttempt)
{
    const char* const kIsNetworkError = "QuarnEngine.Networking.QuarnWebRequest::get_isNetworkError";
    g_RealIsNetworkError = reinterpret_cast<webrequestcalls::BoolGetter>(managed::FindInternalCall(kIsNetworkError));
    g_RealIsDone = reinterpret_cast<webrequestcalls::BoolGetter>(
        managed::FindInternalCall("QuarnEngine.Networking.QuarnWebRequest::get_isDone"));
    ASSERT_TRUE(g_RealIsNetworkError && g_RealIsDone);
    managed::RegisterTypedInternalCall(kIsNetworkError, &IsNetworkErrorAnsweredOnceFinished);
    server->ReleaseStalled();
    managed::Ref<BundleOperation> op = loader->LoadOrDownload("drop", HashOf(2), false);
    const bool done = FramesUntil([&] { return op->IsDone(); });
    managed::RegisterTypedInternalCall(kIsNetworkError, g_RealIsNetworkError);
    if (g_SeamCalls.load() == 0)
        GTEST_SKIP() << "the call was bound before the seam was registered (run alone, as ctest runs it)";
    ASSERT_TRUE(done);
    const std::string error = op->GetError();
    EXPECT_NE(std::string::npos, error.find("Download of " + Url("drop", HashOf(2)))) << error;
    EXPECT_EQ(7, op->m_Request->m_FailedAttempts);
    EXPECT_EQ(7u, Count("start " + Url("drop", HashOf(2))));
    EXPECT_FALSE(bundletest::FileExists(resolver->GetLocalPath("drop", HashOf(2))));
    EXPECT_TRUE(bundletest::Fake().loads.empty()); // nothing was taken for a bundle
}

TEST_F(BundleLoaderTest, AStalledDownloadReportsZeroSpeedEveryTwentiethOfASecond)
{
    managed::Ref<BundleOperation> op = loader->LoadOrDownload("stall", HashOf(1), false);
    BundleRequest* request = op->m_Request.Get();
    bundletest::Fake().unscaledDeltaTime = 0.02f;
    for (int i = 0; i < 3; ++i)
        Frame(); // 0.06 s: the first sample is due
    EXPECT_EQ(0u, request->m_BytesPerSecond);
    EXPECT_FLOAT_EQ(0.05f, request->m_SecondsToSample);
    EXPECT_EQ(0.0f, request->m_SecondsAccumulated);
    Frame();
    EXPECT_FLOAT_EQ(0.03f, request->m_SecondsToSample);
    EXPECT_FALSE(op->IsDone());
}

TEST_F(BundleLoaderTest, SpeedSamplesFollowTheDataAndWaitHalfASecondWhileItFlows)
{
    managed::Ref<BundleRequest> request = managed::New<BundleRequest>();
    bundletest::Fake().unscaledDeltaTime = 0.05f;
    request->SampleSpeed(1000);
    EXPECT_EQ(20000u, request->m_BytesPerSecond);
    EXPECT_FLOAT_EQ(0.5f, request->m_SecondsToSample);
    for (int i = 0; i < 9; ++i)
        request->SampleSpeed(100);
    EXPECT_EQ(20000u, request->m_BytesPerSecond);
    request->SampleSpeed(100);
    // 1000 bytes over ten float steps of 0.05 s, truncated.
    EXPECT_NEAR(2000.0, double(request->m_BytesPerSecond), 1.0);
    request->ResetSpeedWindow(0.25f);
    EXPECT_FLOAT_EQ(0.25f, request->m_SecondsToSample);
    EXPECT_EQ(0u, request->m_BytesAccumulated);
}

TEST_F(BundleLoaderTest, WritesBeyondTheFrameBudgetWaitAndFinishOnce)
{
    BundleRequest::MaxWritesPerFrame = 2;
    std::vector<managed::Ref<BundleOperation>> ops;
    for (uint32_t i = 1; i <= 3; ++i)
        ops.push_back(loader->LoadOrDownload("w" + std::to_string(i), HashOf(i), false));
    // Let all three complete without a poll.
    ASSERT_TRUE(webscriptingtest::RequestEnvironment::PumpUntil([&] {
        for (auto& o : ops)
            if (!o->m_Request->m_WebRequest->get_isDone())
                return false;
        return true;
    }));
    loader->Update();
    int written = 0;
    for (uint32_t i = 1; i <= 3; ++i)
        written += bundletest::FileExists(resolver->GetLocalPath("w" + std::to_string(i), HashOf(i))) ? 1 : 0;
    EXPECT_EQ(2, written);
    EXPECT_EQ(0, BundleRequest::WritesThisFrame);
    loader->Update();
    loader->Update();
    for (uint32_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(bundletest::FileExists(resolver->GetLocalPath("w" + std::to_string(i), HashOf(i))));
    ASSERT_TRUE(FramesUntil([&] { return loader->GetActive().empty(); }));
    for (uint32_t i = 1; i <= 3; ++i)
    {
        EXPECT_TRUE(ops[i - 1]->GetBundle());
        EXPECT_EQ(1u, Count("finish " + Url("w" + std::to_string(i), HashOf(i))));
    }
}

TEST_F(BundleLoaderTest, ADownloadedFileThatIsNoBundleFailsAndIsDeleted)
{
    managed::Ref<BundleOperation> op = loader->LoadOrDownload("junk", HashOf(1), false);
    ASSERT_TRUE(FramesUntil([&] { return op->IsDone(); }));
    EXPECT_NE(std::string::npos, op->GetError().find("junk")) << op->GetError();
    EXPECT_NE(std::string::npos, op->GetError().find(BundlePathResolver::HashText(HashOf(1))));
    EXPECT_FALSE(bundletest::FileExists(resolver->GetLocalPath("junk", HashOf(1))));
    // The next request downloads it again.
    managed::Ref<BundleOperation> again = loader->LoadOrDownload("junk", HashOf(1), false);
    ASSERT_TRUE(again->m_Request);
    ASSERT_TRUE(FramesUntil([&] { return again->IsDone(); }));
    EXPECT_EQ(2u, server->RequestCount());
}

TEST_F(BundleLoaderTest, UnsafeNamesAndPlainHttpFailWithoutAnyRequest)
{
    const std::string names[] = {"../escape", "/abs", "a\\b", std::string("a\0b", 3)};
    for (const std::string& name : names)
    {
        managed::Ref<DownloadOperation> d = loader->Download(name, HashOf(1));
        ASSERT_TRUE(d->m_Request);
        EXPECT_NE(std::string::npos, d->GetError().find("Refused bundle name"));
        managed::Ref<BundleOperation> l = loader->LoadOrDownload(name, HashOf(1), false);
        EXPECT_TRUE(l->IsDone());
        EXPECT_NE("", l->GetError());
    }
    BundleRequest::AllowPlainHttp = false;
    managed::Ref<BundleOperation> plain = loader->LoadOrDownload("ui", HashOf(1), false);
    EXPECT_TRUE(plain->IsDone());
    EXPECT_NE(std::string::npos, plain->GetError().find("https")) << plain->GetError();
    EXPECT_FALSE(BundleRequest::IsAllowedUrl("ftp://x/y"));
    EXPECT_FALSE(BundleRequest::IsAllowedUrl("file:///etc/passwd"));
    EXPECT_TRUE(BundleRequest::IsAllowedUrl("HTTPS://cdn.example/b"));
    Frame();
    EXPECT_TRUE(loader->GetActive().empty());
    EXPECT_EQ(0u, server->RequestCount());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(std::filesystem::exists(bundletest::Fake().persistentPath + "/escape"));
}

TEST_F(BundleLoaderTest, HttpsDownloadsVerifyTheServer)
{
    BundleRequest::AllowPlainHttp = false;
    testsupport::TestCertificateAuthority authority;
    testsupport::TestCertificateAuthority stranger;
    testsupport::TestCertificateAuthority::Identity trusted = authority.IssueServerIdentity();
    testsupport::TestCertificateAuthority::Identity untrusted = stranger.IssueServerIdentity();
    testsupport::TestHttpServer good(&Serve, trusted.certificatePem, trusted.privateKeyPem);
    testsupport::TestHttpServer bad(&Serve, untrusted.certificatePem, untrusted.privateKeyPem);
    pal::SetUrlConnectionCAFile(authority.CAFile());

    loader->SetBaseUrl(good.Url("/b"));
    managed::Ref<BundleOperation> ok = loader->LoadOrDownload("secure", HashOf(1), false);
    ASSERT_TRUE(FramesUntil([&] { return ok->IsDone(); }));
    EXPECT_EQ("", ok->GetError());
    EXPECT_TRUE(ok->GetBundle());

    loader->SetBaseUrl(bad.Url("/b"));
    managed::Ref<BundleOperation> refused = loader->LoadOrDownload("secure", HashOf(2), false);
    ASSERT_TRUE(FramesUntil([&] { return refused->IsDone(); }));
    EXPECT_NE("", refused->GetError());
    EXPECT_FALSE(refused->GetBundle());
    EXPECT_EQ(0u, bad.RequestCount()); // no request reached the unverified server
    EXPECT_FALSE(bundletest::FileExists(resolver->GetLocalPath("secure", HashOf(2))));
    pal::SetUrlConnectionCAFile("");
}
} // namespace loadertests


namespace loadertests
{
TEST_F(BundleLoaderTest, AWriteThatFailsAfterItsSlotWasGivenBackRetriesWithinTheLimit)
{
    // Rows: the queue's maximum; as many downloads whose write fails (their file's place is a
    // folder) after the frame budget put the write off and gave their slot away, and as many
    // that stall and keep the slots. Model: the running count never passes the maximum.
    struct Row
    {
        int32_t maximum;
    };
    const Row rows[] = {{1}, {2}, {3}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.maximum);
        TearDown();
        SetUp();
        queue->SetMaximum(row.maximum);
        size_t highest = 0;
        queue->AddStartedHandler([&](const std::string&) { highest = std::max(highest, queue->RunningCount()); });
        std::vector<managed::Ref<BundleOperation>> failing, stalled;
        for (int32_t i = 0; i < row.maximum; ++i)
        {
            std::string name = "x" + std::to_string(i);
            std::filesystem::create_directories(resolver->GetLocalPath(name, HashOf(1)));
            failing.push_back(loader->LoadOrDownload(name, HashOf(1), false));
        }
        for (int32_t i = 0; i < row.maximum; ++i)
            stalled.push_back(loader->LoadOrDownload("stall", HashOf(uint32_t(10 + i)), false));
        BundleRequest::MaxWritesPerFrame = 0;
        ASSERT_TRUE(webscriptingtest::RequestEnvironment::PumpUntil([&] {
            for (auto& o : failing)
                if (!o->m_Request->m_WebRequest->get_isDone())
                    return false;
            return true;
        }));
        loader->Update(); // the writes are put off: the stalled downloads take the slots
        EXPECT_EQ(size_t(row.maximum), queue->RunningCount());
        BundleRequest::MaxWritesPerFrame = 5;
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_LE(queue->RunningCount(), size_t(row.maximum));
        EXPECT_LE(highest, size_t(row.maximum));
        // Let everything end: each waiter hears its error once the attempts are spent.
        ASSERT_TRUE(FramesUntil([&] {
            server->ReleaseStalled();
            return loader->GetActive().empty();
        }));
        for (auto& o : failing)
            EXPECT_NE(std::string::npos, o->GetError().find("Could not write")) << o->GetError();
        EXPECT_LE(highest, size_t(row.maximum));
        EXPECT_EQ(0u, queue->RunningCount());
        EXPECT_EQ(0u, queue->WaitingCount());
    }
}
} // namespace loadertests

namespace loadertests
{
// A started or finished handler that raises (a script's listener with an error in it), with more
// downloads than slots. Rule: the raising handler's error does not reach the queue: the other
// handlers still hear every event, every waiter hears one end and nothing stays running or
// waiting. Rows: which event raises, and the queue's maximum.
TEST_F(BundleLoaderTest, AHandlerThatRaisesNeitherStopsTheQueueNorFailsTheDownloads)
{
    struct Row
    {
        const char* what;
        bool onStarted;
        int32_t maximum;
    };
    const Row rows[] = {{"finished raises, one slot", false, 1},
                        {"finished raises, two slots", false, 2},
                        {"started raises, one slot", true, 1},
                        {"started raises, two slots", true, 2}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        queue->SetMaximum(row.maximum);
        auto raising = [](const std::string&) {
            managed::RaiseException("System", "InvalidOperationException", "a listener's error");
        };
        if (row.onStarted)
            queue->AddStartedHandler(raising);
        else
            queue->AddFinishedHandler(raising);
        size_t heard = 0;
        queue->AddFinishedHandler([&](const std::string&) { ++heard; });
        std::vector<managed::Ref<BundleOperation>> ops;
        for (uint32_t i = 1; i <= 5; ++i)
            ops.push_back(loader->LoadOrDownload("h" + std::to_string(i), HashOf(i), false));
        if (!FramesUntil([&] { return loader->GetActive().empty(); }, 1500))
        {
            ADD_FAILURE() << "a waiter waits for ever";
            continue;
        }
        for (uint32_t i = 1; i <= 5; ++i)
        {
            EXPECT_TRUE(ops[i - 1]->GetBundle()) << ops[i - 1]->GetError();
            EXPECT_EQ(1u, Count("finish " + Url("h" + std::to_string(i), HashOf(i))));
        }
        EXPECT_EQ(5u, heard);
        EXPECT_EQ(0u, queue->RunningCount());
        EXPECT_EQ(0u, queue->WaitingCount());
    }
}
} // namespace loadertests

namespace loadertests
{
// A game's finished listener that asks for the next download from inside the event (chained
// downloads), and many downloads at the queue's limit. Model: the running count read in every
// started event never passes the maximum; downloads start in the order they were asked (a
// retry keeps its slot); every waiter hears one end. Rows: the queue's maximum, whether the
// first download fails (500: retried in its slot), how many are asked at first, how many the
// listener asks.
TEST_F(BundleLoaderTest, DownloadsAskedFromAFinishedListenerKeepTheLimitAndTheOrder)
{
    struct Row
    {
        const char* what;
        int32_t maximum;
        bool firstFails;
        uint32_t asked;
        uint32_t chained;
    };
    const Row rows[] = {{"a failed download retries while the listener asks, one slot", 1, true, 1, 1},
                        {"a failed download retries while the listener asks, two slots", 2, true, 2, 2},
                        {"the listener asks while others wait, one slot", 1, false, 3, 1},
                        {"the listener asks while others wait, three slots", 3, false, 6, 3},
                        {"three hundred downloads at the limit, the listener asking fifty", 4, false, 300, 50}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        events.clear();
        queue->SetMaximum(row.maximum);
        size_t highest = 0;
        queue->AddStartedHandler([&](const std::string&) { highest = std::max(highest, queue->RunningCount()); });
        std::vector<managed::Ref<BundleOperation>> ops;
        std::vector<std::string> asked; // URLs in the order asked
        auto ask = [&](const std::string& name, uint32_t n) {
            asked.push_back(Url(name, HashOf(n)));
            ops.push_back(loader->LoadOrDownload(name, HashOf(n), false));
        };
        uint32_t chainedLeft = row.chained;
        queue->AddFinishedHandler([&](const std::string&) {
            if (chainedLeft == 0)
                return;
            --chainedLeft;
            ask("next" + std::to_string(chainedLeft), 1000 + chainedLeft);
        });
        for (uint32_t i = 0; i < row.asked; ++i)
            ask(i == 0 && row.firstFails ? std::string("broken") : "d" + std::to_string(i), i + 1);
        if (!FramesUntil([&] { return chainedLeft == 0 && loader->GetActive().empty(); }))
        {
            ADD_FAILURE() << "a waiter waits for ever";
            continue;
        }
        EXPECT_LE(highest, size_t(row.maximum));
        ASSERT_EQ(asked.size(), ops.size());
        for (size_t i = 0; i < ops.size(); ++i)
        {
            ASSERT_TRUE(ops[i]->IsDone());
            if (i == 0 && row.firstFails)
                EXPECT_NE(std::string::npos, ops[i]->GetError().find("500")) << ops[i]->GetError();
            else
                EXPECT_TRUE(ops[i]->GetBundle()) << asked[i] << ": " << ops[i]->GetError();
        }
        // First starts in the order asked (retries start again in their slot, not counted here).
        std::vector<std::string> started;
        for (const std::string& e : events)
            if (e.rfind("start ", 0) == 0 && std::find(started.begin(), started.end(), e.substr(6)) == started.end())
                started.push_back(e.substr(6));
        EXPECT_EQ(asked, started);
        EXPECT_EQ(0u, queue->RunningCount());
        EXPECT_EQ(0u, queue->WaitingCount());
    }
}
} // namespace loadertests
