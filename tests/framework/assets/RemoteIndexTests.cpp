#include <gtest/gtest.h>
#include "framework/assets/RemoteIndex.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/bundles/BundleTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace remoteindextests
{
using VelmoraRuntime::RemoteIndex;
using VelmoraRuntime::RemoteIndexRequest;

TEST(RemoteIndexTest, ParseReadsPairsAndStopsAtTheFirstBadPiece)
{
    bundletest::Start();
    webscriptingtest::ScriptLog().clear();
    managed::Ref<RemoteIndex> index = managed::New<RemoteIndex>();
    EXPECT_TRUE(index->Parse("a 1\nb -2\r\n\n  c 2147483647 d +7"));
    EXPECT_TRUE(index->IsLoaded());
    EXPECT_EQ(1, index->Get("a"));
    EXPECT_EQ(-2, index->Get("b"));
    EXPECT_EQ(2147483647, index->Get("c"));
    EXPECT_EQ(7, index->Get("d"));
    EXPECT_EQ(0, index->Get("unknown"));

    struct Case
    {
        const char* text;
        size_t kept;
    };
    const Case failures[] = {{"a 1 b", 0}, {"a 1 b x", 1}, {"a 1 a 2", 1}, {"a 2147483648", 0}, {"a 1 b 1.5", 1}, {"a -", 0}};
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.text);
        managed::Ref<RemoteIndex> bad = managed::New<RemoteIndex>();
        size_t logged = webscriptingtest::ScriptLog().size();
        EXPECT_FALSE(bad->Parse(c.text));
        EXPECT_FALSE(bad->IsLoaded());
        EXPECT_EQ(c.kept, bad->Count());
        EXPECT_EQ(logged + 1, webscriptingtest::ScriptLog().size());
    }
    EXPECT_EQ(1, [] {
        managed::Ref<RemoteIndex> bad = managed::New<RemoteIndex>();
        bad->Parse("a 1 b x");
        return bad->Get("a");
    }());
}

TEST(RemoteIndexTest, FetchGetsTheIndexFromTheServerOnce)
{
    bundletest::Start();
    webscriptingtest::RequestEnvironment env;
    std::string body = "ui 3\nmaps 9\n";
    int status = 200;
    testsupport::TestHttpServer server([&](const testsupport::TestHttpRequest&) {
        testsupport::TestHttpResponse response;
        response.status = status;
        response.body = body;
        return response;
    });
    managed::Ref<RemoteIndex> index = managed::New<RemoteIndex>();
    EXPECT_EQ("InvalidOperationException", webscriptingtest::RaisedClass([&] { index->Fetch(""); }));
    managed::Ref<RemoteIndexRequest> request = index->Fetch(server.Url("/cdn"));
    EXPECT_EQ(request.Get(), index->Fetch(server.Url("/cdn")).Get());
    ASSERT_TRUE(webscriptingtest::RequestEnvironment::PumpUntil([&] { return !request->get_keepWaiting(); }));
    EXPECT_EQ("", request->GetError());
    EXPECT_EQ(9, index->Get("maps"));
    ASSERT_EQ(1u, server.RequestCount());
    EXPECT_EQ("/cdn/remote_index.txt", server.Requests()[0].target);
    // Loaded: a new request, done at once, no second GET.
    managed::Ref<RemoteIndexRequest> again = index->Fetch(server.Url("/cdn"));
    EXPECT_NE(request.Get(), again.Get());
    EXPECT_FALSE(again->get_keepWaiting());
    EXPECT_EQ(1u, server.RequestCount());

    struct Case
    {
        int status;
        const char* body;
        const char* error;
    };
    const Case failures[] = {{404, "no", "404"}, {200, "a 1 a 2", RemoteIndex::kParseError}};
    for (const Case& c : failures)
    {
        status = c.status;
        body = c.body;
        managed::Ref<RemoteIndex> fresh = managed::New<RemoteIndex>();
        managed::Ref<RemoteIndexRequest> failing = fresh->Fetch(server.Url("/"));
        ASSERT_TRUE(webscriptingtest::RequestEnvironment::PumpUntil([&] { return !failing->get_keepWaiting(); }));
        EXPECT_NE(std::string::npos, failing->GetError().find(c.error)) << failing->GetError();
        EXPECT_FALSE(fresh->IsLoaded());
    }
}
} // namespace remoteindextests
