// The web text request over the real web request stack and a loopback HTTP server.
#include <gtest/gtest.h>
#include <memory>
#include "framework/assets/WebTextRequest.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/bundles/BundleTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace webtextrequesttests
{
using VelmoraRuntime::WebTextRequest;

// "/t/ok" answers "version=3", "/t/junk" text the owner cannot read, anything else 404.
testsupport::TestHttpResponse ServeText(const testsupport::TestHttpRequest& request)
{
    testsupport::TestHttpResponse response;
    if (request.target == "/t/ok")
        response.body = "version=3";
    else if (request.target == "/t/junk")
        response.body = "\x01\x02 not a setting";
    else
        response.status = 404, response.reason = "Not Found", response.body = "no";
    return response;
}

// Reads "version=<n>".
class VersionOwner : public VelmoraRuntime::WebTextOwner
{
public:
    bool loaded = false;
    int parses = 0;
    int version = 0;
    bool IsLoaded() const override { return loaded; }
    bool ParseText(const std::string& text) override
    {
        ++parses;
        if (text.rfind("version=", 0) != 0)
            return false;
        version = std::atoi(text.c_str() + 8);
        loaded = true;
        return true;
    }
    std::string ParseErrorText() const override { return "Version file could not be read"; }
};

class WebTextRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundletest::Start();
        env = std::make_unique<webscriptingtest::RequestEnvironment>();
        server = std::make_unique<testsupport::TestHttpServer>(&ServeText);
    }
    void TearDown() override
    {
        server.reset();
        env.reset();
    }
    // Frames of the coroutine pass until the request stops waiting (false: it hung).
    bool Wait(WebTextRequest* request, int limit = 20000)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (!request->KeepWaiting())
                return true;
            webscriptingtest::RequestEnvironment::PumpOnce();
        }
        return false;
    }
    std::unique_ptr<webscriptingtest::RequestEnvironment> env;
    std::unique_ptr<testsupport::TestHttpServer> server;
};

TEST_F(WebTextRequestTest, DownloadedTextGoesToTheOwnerAndTheRequestIsDisposed)
{
    VersionOwner owner;
    managed::Ref<WebTextRequest> request = WebTextRequest::Download(&owner, server->Url("/t/ok"));
    ASSERT_TRUE(request->HasWebRequest());
    ASSERT_TRUE(Wait(request.Get()));
    EXPECT_EQ(request->GetError(), "");
    EXPECT_EQ(owner.version, 3);
    EXPECT_FALSE(request->HasWebRequest());
    EXPECT_EQ(request->GetOwner(), &owner);
    // Loaded now: done at once, parsed once.
    EXPECT_FALSE(request->KeepWaiting());
    EXPECT_EQ(owner.parses, 1);
}

TEST_F(WebTextRequestTest, ParseFailureAndNotFoundEndWithTheirErrors)
{
    struct Case
    {
        const char* path;
        const char* error;
        int parses;
    } cases[] = {{"/t/junk", "Version file could not be read", 1}, {"/t/missing", "404", 0}};
    for (const Case& c : cases)
    {
        VersionOwner owner;
        managed::Ref<WebTextRequest> request = WebTextRequest::Download(&owner, server->Url(c.path));
        ASSERT_TRUE(Wait(request.Get())) << c.path << " hung";
        EXPECT_NE(request->GetError().find(c.error), std::string::npos) << request->GetError();
        EXPECT_EQ(owner.parses, c.parses) << c.path;
        EXPECT_FALSE(request->HasWebRequest()) << c.path;
        EXPECT_FALSE(owner.loaded);
        EXPECT_FALSE(request->KeepWaiting()) << "answered once, no new wait";
    }
}

TEST_F(WebTextRequestTest, LoadedOwnerNeedsNoDownloadAndDisposeReleasesTheRequest)
{
    VersionOwner loaded;
    loaded.loaded = true;
    managed::Ref<WebTextRequest> done = WebTextRequest::Download(&loaded, server->Url("/t/ok"));
    EXPECT_FALSE(done->HasWebRequest());
    EXPECT_FALSE(done->KeepWaiting());
    EXPECT_EQ(server->RequestCount(), 0u);

    VersionOwner owner;
    managed::Ref<WebTextRequest> request = WebTextRequest::Download(&owner, server->Url("/t/ok"));
    request->Dispose();
    EXPECT_FALSE(request->HasWebRequest());
    EXPECT_FALSE(request->KeepWaiting());
    EXPECT_EQ(owner.parses, 0);
}
} // namespace webtextrequesttests
