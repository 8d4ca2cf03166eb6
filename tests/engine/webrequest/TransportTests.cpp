#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/HeaderHelper.h"
#include "engine/webrequest/TransportiPhone.h"
#include "engine/webrequest/UploadHandler.h"
#include "engine/webrequest/WebRequestPlatform.h"

namespace transporttests
{
// A scripted platform connection: StartConnection runs the test's script on the calling
// thread with the transport's hooks, as the platform would from its queue.
struct FakePlatform
{
    int created = 0;
    int started = 0;
    int cancelled = 0;
    int destroyed = 0;
    std::string method, url, body;
    uint64_t timeoutSeconds = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::function<void(void* transport)> script;
    std::function<void()> beforeCreate;
};
FakePlatform* g_Fake = nullptr;

struct FakeDictionary
{
    std::vector<std::pair<std::string, std::string>> entries;
};

const WebRequestPlatformCalls kFakeCalls = {
    [](int32_t) -> void* { return new FakeDictionary; },
    [](void* d, const core::string& name, const core::string& value) {
        static_cast<FakeDictionary*>(d)->entries.emplace_back(name.c_str(), value.c_str());
    },
    [](void* d) { delete static_cast<FakeDictionary*>(d); },
    [](void*, const char* method, const void* headers, const char* url) -> void* {
        if (g_Fake->beforeCreate)
            g_Fake->beforeCreate();
        ++g_Fake->created;
        g_Fake->method = method;
        g_Fake->url = url;
        g_Fake->headers = static_cast<const FakeDictionary*>(headers)->entries;
        return g_Fake;
    },
    [](void* connection, const void* body, uint32_t length, uint8_t, uint64_t timeout) {
        FakePlatform* fake = static_cast<FakePlatform*>(connection);
        ++fake->started;
        fake->body.assign(static_cast<const char*>(body ? body : ""), length);
        fake->timeoutSeconds = timeout;
        if (fake->script)
            fake->script(nullptr);
    },
    [](void*) {},
    [](void* connection) { ++static_cast<FakePlatform*>(connection)->cancelled; },
    [](void* connection) { ++static_cast<FakePlatform*>(connection)->destroyed; },
};

double g_Now = 0.0;
double FakeClock()
{
    return g_Now;
}

class TransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Fake = &fake;
        g_Now = 100.0;
        SetWebRequestPlatformCalls(&kFakeCalls);
        TransportiPhone::SetClock(&FakeClock);
        handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    }
    void TearDown() override
    {
        SetWebRequestPlatformCalls(nullptr);
        TransportiPhone::SetClock(nullptr);
        handler->Release();
        g_Fake = nullptr;
    }
    int32_t Start(uint64_t timeoutMs = 0, UploadHandler* upload = nullptr, int32_t method = 0)
    {
        record = responses.AppendRecord();
        return transport.Start(core::string("http://127.0.0.1/x"), timeoutMs, method, core::string("PATCH"), headers,
                               upload, handler, &responses, record);
    }
    std::string Body()
    {
        return std::string(reinterpret_cast<const char*>(handler->GetData()), handler->GetDataLength());
    }

    FakePlatform fake;
    TransportiPhone transport;
    HeaderHelper headers;
    ResponseHelper responses;
    size_t record = 0;
    DownloadHandlerBuffer* handler = nullptr;
};

TEST_F(TransportTest, ResponseStatusHeadersAndBodyReachTheRecordAndTheHandler)
{
    headers.SetUnchecked("X-One", "1", true);
    fake.script = [this](void*) {
        const WebRequestTransportHooks& hooks = GetWebRequestTransportHooks();
        hooks.OnResponse(&transport, 200, 5,
                         "Status: HTTP/1.1 200 OK\nContent-Type: text/plain; charset=utf-8\nX-Server: a\n");
        EXPECT_TRUE(handler->HasReceivedHeaders());
        hooks.OnReceivedData(&transport, "hel", 3, 5);
        hooks.OnReceivedData(&transport, "lo", 2, 5);
        hooks.OnConnectionEnded(&transport);
        hooks.OnReceivedData(&transport, "late", 4, 5); // after the end: reaches no handler
    };
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(fake.method, "GET");
    EXPECT_EQ(fake.url, "http://127.0.0.1/x");
    EXPECT_EQ(fake.headers, (std::vector<std::pair<std::string, std::string>>{{"X-One", "1"}}));
    EXPECT_EQ(fake.timeoutSeconds, kWebRequestNoTimeoutSeconds);
    EXPECT_EQ(transport.GetStatusCode(), 200);
    core::string value;
    EXPECT_TRUE(responses.FindHeader(record, "Status", &value));
    EXPECT_STREQ(value.c_str(), "HTTP/1.1 200 OK");
    EXPECT_STREQ(handler->GetContentType().c_str(), "text/plain; charset=utf-8");
    EXPECT_EQ(Body(), "hello");
    EXPECT_FLOAT_EQ(handler->GetProgress(), 1.0f);
    transport.ReleaseConnection();
    EXPECT_EQ(fake.destroyed, 1);
}

TEST_F(TransportTest, HttpErrorsSetTenAndTheTextButTheBodyStillArrives)
{
    fake.script = [this](void*) {
        const WebRequestTransportHooks& hooks = GetWebRequestTransportHooks();
        hooks.OnHttpErrorStatus(&transport, 500, "internal server error");
        hooks.OnResponse(&transport, 500, 0, "Status: HTTP/1.1 500 Oops\n");
        hooks.OnReceivedData(&transport, "oops", 4, 0);
        hooks.OnConnectionEnded(&transport);
    };
    EXPECT_EQ(Start(), 10);
    EXPECT_STREQ(transport.GetErrorText().c_str(), "internal server error");
    EXPECT_EQ(Body(), "oops");
    EXPECT_EQ(transport.WaitForCompletion(), 10);
}

TEST_F(TransportTest, RedirectBodiesAreDropped)
{
    fake.script = [this](void*) {
        const WebRequestTransportHooks& hooks = GetWebRequestTransportHooks();
        hooks.OnResponse(&transport, 302, 0, "Status: HTTP/1.1 302 Found\nLocation: http://127.0.0.1/y\n");
        hooks.OnReceivedData(&transport, "moved", 5, 0);
    };
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(Body(), "");
    EXPECT_EQ(transport.GetStatusCode(), 302);
}

TEST_F(TransportTest, TheUploadBodyIsReadWholeAndAFailedReadOpensNothing)
{
    UploadHandlerRaw* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw("payload!", 8);
    EXPECT_EQ(Start(0, upload, 1), 0);
    EXPECT_EQ(fake.method, "POST");
    EXPECT_EQ(fake.body, "payload!");
    upload->Release();

    TransportiPhone second;
    UploadHandlerRaw* empty = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw();
    // An empty handler has nothing to read: the body is empty, the connection starts.
    size_t r = responses.AppendRecord();
    EXPECT_EQ(second.Start(core::string("http://h/"), 0, 4, core::string("PATCH"), headers, empty, handler, &responses, r),
              0);
    EXPECT_EQ(fake.method, "PATCH");
    empty->Release();
}

// A handler whose read fails before the first byte.
class FailingUpload : public UploadHandler
{
public:
    void Rewind() override {}
    uint64_t Read(void*, size_t, size_t) override { return kReadFailed; }
    uint64_t GetRemaining() override { return 10; }
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetPosition() override { return 0; }
    float GetProgress() override { return 0; }
};

TEST_F(TransportTest, AnUploadReadOfAllOnesEndsWithSeventeenWithoutStarting)
{
    FailingUpload* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) FailingUpload();
    EXPECT_EQ(Start(0, upload, 1), 17);
    EXPECT_EQ(fake.started, 0);
    EXPECT_EQ(transport.GetResultCode(), 17);
    upload->Release();
}

TEST_F(TransportTest, TheTimeOutIsCheckedOnDataAndUploadProgress)
{
    fake.script = [this](void*) {
        const WebRequestTransportHooks& hooks = GetWebRequestTransportHooks();
        hooks.OnResponse(&transport, 200, 0, "Status: HTTP/1.1 200 OK\n");
        hooks.OnReceivedData(&transport, "ab", 2, 0);
        g_Now += 1.4;
        hooks.OnSentBodyData(&transport, 10, 20);
        hooks.OnReceivedData(&transport, "cd", 2, 0);
        g_Now += 0.1; // 1.5 s: timed out
        hooks.OnReceivedData(&transport, "ef", 2, 0);
        hooks.OnReceivedData(&transport, "gh", 2, 0);
    };
    EXPECT_EQ(Start(1500), 14);
    // The platform got whole seconds; the engine checks the exact time-out.
    EXPECT_EQ(fake.timeoutSeconds, 1u);
    EXPECT_EQ(Body(), "abcd");
    EXPECT_EQ(fake.cancelled, 1);
    EXPECT_TRUE(transport.IsAborted());
    EXPECT_STREQ(transport.GetErrorText().c_str(), "The connection timed out.");
    // The transport is done: a later start returns 17 at once.
    EXPECT_EQ(Start(), 17);
}

TEST_F(TransportTest, AnAbortBeforeTheConnectionIsMadeIsNotLost)
{
    // The abort lands after Start's first check, just before the connection is made.
    bool aborted = false;
    // The header dictionary is built before the connection: abort from there.
    WebRequestPlatformCalls calls = kFakeCalls;
    static TransportiPhone* s_Transport;
    static bool* s_Aborted;
    s_Transport = &transport;
    s_Aborted = &aborted;
    calls.MakeHeaderDictionary = [](int32_t) -> void* {
        s_Transport->Abort();
        *s_Aborted = true;
        return new FakeDictionary;
    };
    SetWebRequestPlatformCalls(&calls);
    EXPECT_EQ(Start(), 17);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(fake.created, 0);
    EXPECT_EQ(fake.started, 0);
    EXPECT_EQ(transport.GetResultCode(), 17);
}

TEST_F(TransportTest, AbortCancelsTheRunningConnection)
{
    fake.script = [this](void*) {
        GetWebRequestTransportHooks().OnResponse(&transport, 200, 0, "Status: HTTP/1.1 200 OK\n");
        transport.Abort();
        GetWebRequestTransportHooks().OnReceivedData(&transport, "x", 1, 0);
    };
    EXPECT_EQ(Start(), 17);
    EXPECT_EQ(fake.cancelled, 1);
    EXPECT_EQ(Body(), "");
}

TEST_F(TransportTest, WithoutAPlatformTableAnAttemptEndsWithThree)
{
    SetWebRequestPlatformCalls(nullptr);
    EXPECT_EQ(Start(), 3);
}

TEST(TransportiPhone, PlatformErrorCodesMapToResultCodes)
{
    const std::pair<int32_t, int32_t> table[] = {
        {-999, 17},  {-1001, 14}, {-1003, 7},  {-1004, 8},  {-1007, 18}, {-1009, 38}, {-1010, 30},
        {-1015, 26}, {-1016, 26}, {-1102, 12}, {-1200, 16}, {-1201, 23}, {-1202, 23}, {-1203, 23},
        {-1204, 23}, {-1205, 23}, {-1206, 23}, {-3003, 11}, {-72007, 14}, {122, 27},  {300, 20},
        {303, 32},   {305, 5},    {306, 6},    {-1, 2},     {0, 2},      {-1002, 2},  {-1207, 2},
        {12345, 2}};
    for (const auto& entry : table)
        EXPECT_EQ(TransportiPhone::MapPlatformError(entry.first), entry.second) << entry.first;
    EXPECT_STREQ(TransportiPhone::GetMethodName(0, core::string("X")), "GET");
    EXPECT_STREQ(TransportiPhone::GetMethodName(1, core::string("X")), "POST");
    EXPECT_STREQ(TransportiPhone::GetMethodName(2, core::string("X")), "PUT");
    EXPECT_STREQ(TransportiPhone::GetMethodName(3, core::string("X")), "HEAD");
    EXPECT_STREQ(TransportiPhone::GetMethodName(4, core::string("X")), "X");
    EXPECT_STREQ(TransportiPhone::GetMethodName(9, core::string("X")), "unknown");
}

TEST(TransportiPhone, FailuresKeepTheDescriptionAndTheMappedCode)
{
    TransportiPhone transport;
    GetWebRequestTransportHooks().OnFailure(&transport, -1004, "Could not connect to the server.");
    EXPECT_EQ(transport.GetResultCode(), 8);
    EXPECT_STREQ(transport.GetErrorText().c_str(), "Could not connect to the server.");
    EXPECT_EQ(transport.GetStatusCode(), -1);
}
} // namespace transporttests
