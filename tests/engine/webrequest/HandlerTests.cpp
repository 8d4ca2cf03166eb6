#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/DownloadHandlerAssetBundle.h"
#include "engine/webrequest/DownloadHandlerScript.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/UploadHandler.h"
#include "tests/engine/webrequest/WebRequestTestSupport.h"

namespace handlertests
{
using webrequesttest::LogCapture;

TEST(DownloadHandlerBuffer, ProgressDividesByTheAnnouncedLengthAndReachesOneWhenDone)
{
    DownloadHandlerBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    EXPECT_EQ(handler->GetProgress(), 0.0f);
    handler->OnReceiveContentLength(1000);
    std::string half(500, 'x');
    EXPECT_EQ(handler->OnReceiveData(half.data(), half.size()), 500u);
    EXPECT_FLOAT_EQ(handler->GetProgress(), 0.5f);
    EXPECT_EQ(handler->GetReceivedBytes(), 500u);
    EXPECT_EQ(handler->GetDataLength(), 500u);
    EXPECT_FALSE(handler->IsDone());
    handler->OnCompleteContent();
    EXPECT_TRUE(handler->IsDone());
    EXPECT_EQ(handler->GetProgress(), 1.0f);
    handler->Release();
}

TEST(DownloadHandlerBuffer, WithoutALengthProgressStaysAboveHalfAndTheBytesArriveInOrder)
{
    DownloadHandlerBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    std::string expected;
    for (int i = 0; i < 200; ++i)
    {
        std::string chunk(static_cast<size_t>(7 + i % 13), static_cast<char>('a' + i % 26));
        handler->OnReceiveData(chunk.data(), chunk.size());
        expected += chunk;
        float progress = handler->GetProgress();
        EXPECT_GT(progress, 0.5f);
        EXPECT_LT(progress, 1.0f);
    }
    dynamic_array<uint8_t> copy;
    handler->CopyData(copy);
    EXPECT_EQ(std::string(copy.begin(), copy.end()), expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(handler->GetData()), handler->GetDataLength()), expected);
    handler->Release();
}

// 1 is done: a script waiting for progress 1 in place of done must not stop before the last
// bytes, whatever the bytes and the announcement are.
TEST(DownloadHandlerBuffer, ProgressStaysBelowOneUntilDone)
{
    struct Row
    {
        const char* what;
        uint64_t announced; // 0: none
        uint64_t received;  // 0: until the buffer is filled to its capacity exactly
    };
    const Row rows[] = {
        {"all the announced bytes, not yet complete", 4096, 4096},
        {"more bytes than announced", 4096, 6000},
        {"one byte short of 32 MiB (rounds up in float)", 32u << 20, (32u << 20) - 1},
        {"no length, the buffer filled exactly", 0, 0},
        {"no length, one byte", 0, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        DownloadHandlerBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
        if (row.announced != 0)
            handler->OnReceiveContentLength(row.announced);
        if (row.received != 0)
        {
            const std::string bytes(static_cast<size_t>(row.received), 'b');
            EXPECT_EQ(handler->OnReceiveData(bytes.data(), bytes.size()), bytes.size());
        }
        else
        {
            const char byte = 'b';
            for (int i = 0; i < 100000 && (handler->GetDataLength() == 0 || handler->GetDataLength() != handler->GetCapacity()); ++i)
                handler->OnReceiveData(&byte, 1);
            EXPECT_EQ(handler->GetDataLength(), handler->GetCapacity());
        }
        EXPECT_LT(handler->GetProgress(), 1.0f);
        EXPECT_GT(handler->GetProgress(), 0.0f);
        handler->OnCompleteContent();
        EXPECT_EQ(handler->GetProgress(), 1.0f);
        handler->Release();
    }
}

TEST(DownloadHandlerBuffer, AnAnnouncedLengthReservesAtMostSixteenMebibytesAhead)
{
    DownloadHandlerBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    // A server announcing nearly 4 GiB (the 32-bit maximum) gets no 4 GiB reservation.
    handler->OnReceiveContentLength(0xFFFFFFF0u);
    EXPECT_LE(handler->GetCapacity(), DownloadHandlerBuffer::kMaxReserveAhead);
    std::string chunk(1000, 'z');
    handler->OnReceiveData(chunk.data(), chunk.size());
    handler->OnReceiveContentLength(0xFFFFFFF0u);
    EXPECT_LE(handler->GetCapacity(), DownloadHandlerBuffer::kMaxReserveAhead + 1000);
    // Progress still divides by the announcement.
    EXPECT_LT(handler->GetProgress(), 0.001f);
    // A small announcement is reserved exactly.
    DownloadHandlerBuffer* small = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    small->OnReceiveContentLength(4096);
    EXPECT_EQ(small->GetCapacity(), 4096u);
    small->Release();
    handler->Release();
}

TEST(DownloadHandlerBuffer, ReadersSeeWholeDataWhileAnotherThreadAppends)
{
    DownloadHandlerBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    std::thread producer([handler] {
        std::string chunk(333, 'q');
        for (int i = 0; i < 2000; ++i)
            handler->OnReceiveData(chunk.data(), chunk.size());
        handler->OnCompleteContent();
    });
    dynamic_array<uint8_t> copy;
    while (!handler->IsDone())
    {
        handler->CopyData(copy);
        for (uint8_t b : copy)
            ASSERT_EQ(b, 'q');
        handler->GetProgress();
    }
    producer.join();
    EXPECT_EQ(handler->GetDataLength(), 333u * 2000u);
    handler->Release();
}

TEST(DownloadHandlerAudioClip, KeepsUrlTypeAndBytesButMakesNoClip)
{
    DownloadHandlerAudioClip* handler =
        new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerAudioClip(core::string("http://h/a.ogg"), 14);
    EXPECT_STREQ(handler->GetUrl().c_str(), "http://h/a.ogg");
    EXPECT_EQ(handler->GetAudioType(), 14);
    handler->OnReceiveData("abc", 3);
    handler->OnCompleteContent();
    EXPECT_EQ(handler->GetDataLength(), 3u);
    EXPECT_EQ(handler->GetAudioClip(), nullptr);
    handler->Release();
}

// A buffer that reports a total of 1000 bytes as its data length.
class KnownTotalBuffer : public DownloadHandlerBuffer
{
public:
    uint64_t GetDataLength() override { return 1000; }
};

TEST(DownloadHandler, EstimateRemainingSecondsUsesTheRateSinceStart)
{
    KnownTotalBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) KnownTotalBuffer();
    handler->OnStart();
    // No byte yet: the rate is 0 and nothing can be estimated.
    EXPECT_TRUE(std::isinf(handler->EstimateRemainingSeconds()));
    std::string bytes(100, 'a');
    handler->OnReceiveData(bytes.data(), bytes.size());
    // Less than 0.1 s since the start counts as 0.1 s: 100 bytes per 0.1 s, 900 bytes left
    // (9 x the elapsed time on a machine so loaded that more than 0.1 s went by).
    double estimate = handler->EstimateRemainingSeconds();
    EXPECT_GE(estimate, 0.9 - 1e-9);
    EXPECT_LE(estimate, 9.0);
    handler->Release();

    DownloadHandlerBuffer* whole = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    whole->OnStart();
    EXPECT_EQ(whole->EstimateRemainingSeconds(), 0.0);
    whole->OnReceiveData(bytes.data(), bytes.size());
    EXPECT_EQ(whole->EstimateRemainingSeconds(), 0.0);
    whole->Release();
}

TEST(UploadHandlerRaw, ReadsInPiecesRewindsAndReportsProgress)
{
    const char body[] = "0123456789";
    UploadHandlerRaw* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw(body, 10);
    char out[16] = {};
    EXPECT_EQ(handler->GetRemaining(), 10u);
    EXPECT_EQ(handler->Read(out, 1, 4), 4u);
    EXPECT_EQ(handler->Read(out + 4, 1, 4), 4u);
    EXPECT_FLOAT_EQ(handler->GetProgress(), 0.8f);
    EXPECT_EQ(handler->Read(out + 8, 1, 4), 2u);
    EXPECT_EQ(handler->Read(out + 10, 1, 4), 0u);
    EXPECT_EQ(std::string(out, 10), "0123456789");
    EXPECT_EQ(handler->GetProgress(), 1.0f);
    EXPECT_EQ(handler->GetRemaining(), 0u);
    EXPECT_EQ(handler->GetPosition(), 10u);
    handler->Rewind();
    EXPECT_EQ(handler->Read(out, 2, 2), 4u);
    EXPECT_EQ(std::string(out, 4), "0123");
    // The copy is the handler's own.
    EXPECT_NE(reinterpret_cast<const char*>(handler->GetData()), body);
    handler->Release();

    UploadHandlerRaw* empty = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw();
    EXPECT_EQ(empty->Read(out, 1, 4), UploadHandler::kReadFailed);
    EXPECT_EQ(empty->GetProgress(), 1.0f);
    EXPECT_EQ(empty->GetRemaining(), 0u);
    empty->Release();
    UploadHandlerRaw* zero = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw(body, 0);
    EXPECT_EQ(zero->GetData(), nullptr);
    zero->Release();
}

TEST(Handlers, ReferenceCountsAndScriptingBinding)
{
    webrequesttest::EnsureRuntime();
    webrequesttest::ScriptHandlerRecord record;
    DownloadHandlerBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
    EXPECT_EQ(handler->GetRefCount(), 1);
    handler->AddRef();
    EXPECT_EQ(handler->GetRefCount(), 2);
    handler->Release();
    ScriptingObjectPtr object = webrequesttest::NewScriptHandlerObject(&record);
    handler->BindScriptingObject(object);
    EXPECT_EQ(handler->GetScriptingObject(), object);
    handler->BindScriptingObject(nullptr);
    EXPECT_EQ(handler->GetScriptingObject(), nullptr);
    handler->BindScriptingObject(object);
    handler->Release(); // releases the handle with the handler

    UploadHandlerRaw* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw("x", 1);
    upload->BindScriptingObject(object);
    EXPECT_EQ(upload->GetScriptingObject(), object);
    upload->BindScriptingObject(nullptr);
    EXPECT_EQ(upload->GetScriptingObject(), nullptr);
    upload->Release();
    ScriptingGarbageCollect();
}

// A stand-in of the bundle loader's operation that records the calls made on it.
struct RecordingBundleLoad : public IWebBundleLoadOperation
{
    std::vector<std::string>* calls;
    int references = 2;
    bool inCache = false;
    bool feedFails = false;
    bool finishFails = false;
    bool cancelled = false;
    int32_t failure = 0;
    std::string fed;
    AssetBundle* bundle = reinterpret_cast<AssetBundle*>(0x1234);

    void Release() override
    {
        calls->push_back("release");
        if (--references == 0)
            delete this;
    }
    bool LoadFromCache() override
    {
        calls->push_back("cache");
        return inCache;
    }
    bool FeedStream(const void* bytes, size_t length) override
    {
        calls->push_back("feed");
        if (feedFails)
        {
            failure = 9;
            return false;
        }
        fed.append(static_cast<const char*>(bytes), length);
        return true;
    }
    bool FinishStream() override
    {
        calls->push_back("finish");
        if (finishFails)
            failure = 9;
        return !finishFails;
    }
    core::string GetErrorText() override { return core::string("converter said no"); }
    void Cancel() override
    {
        calls->push_back("cancel");
        cancelled = true;
        if (failure == 0)
            failure = 1;
    }
    uint64_t GetStreamedSize() override { return fed.size(); }
    void IntegrateAndRelease() override
    {
        calls->push_back("integrate");
        Release();
    }
    int32_t GetFailureCode() override { return failure; }
    AssetBundle* GetLoadedBundle() override { return failure == 0 ? bundle : nullptr; }
    bool IsDone() override { return false; }
    float GetProgress() override { return 0.25f; }
};

std::vector<std::string> g_Calls;
RecordingBundleLoad* g_LastOperation = nullptr;
WebBundleLoadParameters g_LastParameters;
std::vector<AssetBundle*> g_Unloaded;

IWebBundleLoadOperation* CreateRecordingOperation(const WebBundleLoadParameters& parameters)
{
    g_LastParameters = parameters;
    g_LastOperation = new RecordingBundleLoad;
    g_LastOperation->calls = &g_Calls;
    return g_LastOperation;
}
void RecordUnload(AssetBundle* bundle)
{
    g_Unloaded.push_back(bundle);
}

class AssetBundleHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_Unloaded.clear();
        g_LastOperation = nullptr;
        WebBundleLoadHooks hooks = {&CreateRecordingOperation, &RecordUnload};
        SetWebBundleLoadHooks(&hooks);
    }
    void TearDown() override { SetWebBundleLoadHooks(nullptr); }
    DownloadHandlerAssetBundle* Make(const char* url = "http://h/bundles/ui.bundle?v=3", const char* name = "")
    {
        return new (kMemWebRequest, 16, __FILE__, __LINE__)
            DownloadHandlerAssetBundle(core::string(url), core::string(name), Hash128(0x0123456789abcdefull, 0x1ull), 7);
    }
};

TEST_F(AssetBundleHandlerTest, CacheEntryNamesComeFromTheBundleNameOrTheUrl)
{
    Hash128 hash(0x0123456789abcdefull, 0x1ull);
    std::string hex = Hash128ToString(hash).c_str();
    ASSERT_EQ(hex.size(), 32u);
    struct Case
    {
        const char* url;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"http://h/bundles/ui.bundle?v=3", "", "ui/" + hex},
        {"http://h\\bundles\\win.pack", "", "win/" + hex},
        {"http://h/x/y", "named.bundle", "named/" + hex},
        {"http://h/x/a.b.c?q=1.2", "", "a.b/" + hex},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(MakeBundleCacheEntryName(core::string(c.url), core::string(c.name), hash).c_str()),
                  c.expected)
            << c.url;
    DownloadHandlerAssetBundle* handler = Make();
    EXPECT_EQ(std::string(g_LastParameters.cacheEntry.c_str()), "ui/" + hex);
    EXPECT_EQ(g_LastParameters.crc, 7u);
    EXPECT_TRUE(g_LastParameters.fedFromWebStream);
    handler->OnAbort(); // ends the operation, as a request that never hands the bundle out does
    handler->Release();
}

TEST_F(AssetBundleHandlerTest, ServedFromTheCacheWithResultOneAndNoStream)
{
    DownloadHandlerAssetBundle* handler = Make();
    g_LastOperation->inCache = true;
    EXPECT_EQ(handler->OnStart(), 1);
    EXPECT_EQ(handler->GetStreamState(), DownloadHandlerAssetBundle::kStreamComplete);
    EXPECT_TRUE(handler->IsDone());
    // Bytes arriving anyway are reported taken but not fed.
    EXPECT_EQ(handler->OnReceiveData("abc", 3), 3u);
    EXPECT_EQ(g_LastOperation->fed, "");
    EXPECT_EQ(handler->GetAssetBundle(), reinterpret_cast<AssetBundle*>(0x1234));
    EXPECT_EQ(handler->GetStreamState(), DownloadHandlerAssetBundle::kBundleHandedOut);
    // Aborting after the bundle was handed out changes nothing.
    handler->OnAbort();
    EXPECT_TRUE(g_Unloaded.empty());
    EXPECT_TRUE(handler->HasOperation());
    handler->Release();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"cache", "integrate", "release", "release"}));
}

TEST_F(AssetBundleHandlerTest, StreamedBytesFeedTheOperationAndCompleteIt)
{
    DownloadHandlerAssetBundle* handler = Make();
    EXPECT_EQ(handler->OnStart(), 0);
    EXPECT_EQ(handler->OnReceiveData("abc", 3), 3u);
    EXPECT_EQ(handler->OnReceiveData("def", 3), 3u);
    EXPECT_EQ(handler->GetDataLength(), 6u);
    EXPECT_FLOAT_EQ(handler->GetProgress(), 0.25f);
    EXPECT_EQ(handler->GetData(), nullptr);
    handler->OnCompleteContent();
    EXPECT_EQ(handler->GetStreamState(), DownloadHandlerAssetBundle::kStreamComplete);
    EXPECT_EQ(handler->GetErrorCode(), 0);
    EXPECT_EQ(g_LastOperation->fed, "abcdef");
    EXPECT_NE(handler->GetAssetBundle(), nullptr);
    handler->Release();
}

TEST_F(AssetBundleHandlerTest, TheThreeErrorsAndResultNineteen)
{
    {
        LogCapture log;
        DownloadHandlerAssetBundle* handler = Make();
        handler->OnStart();
        handler->OnCompleteContent();
        EXPECT_EQ(log.Count("Asset Bundle download is complete, but no data have been received"), 1u);
        EXPECT_EQ(handler->GetErrorCode(), 19);
        handler->OnAbort();
        handler->Release();
    }
    {
        LogCapture log;
        DownloadHandlerAssetBundle* handler = Make();
        handler->OnStart();
        g_LastOperation->feedFails = true;
        EXPECT_EQ(handler->OnReceiveData("abc", 3), 0u);
        EXPECT_EQ(log.Count("Error while downloading Asset Bundle: converter said no"), 1u);
        EXPECT_EQ(handler->GetErrorCode(), 19);
        EXPECT_EQ(handler->OnReceiveData("abc", 3), 0u); // refused once failed
        handler->OnAbort();
        handler->Release();
    }
    {
        LogCapture log;
        DownloadHandlerAssetBundle* handler = Make();
        handler->OnStart();
        handler->OnReceiveData("abc", 3);
        g_LastOperation->finishFails = true;
        handler->OnCompleteContent();
        EXPECT_EQ(log.Count("Error while downloading Asset Bundle: converter said no"), 1u);
        // With bytes received the transfer stays successful, and there is no bundle.
        EXPECT_EQ(handler->GetErrorCode(), 0);
        EXPECT_EQ(handler->GetAssetBundle(), nullptr);
        handler->OnAbort();
        handler->Release();
    }
    {
        LogCapture log;
        DownloadHandlerAssetBundle* handler = Make();
        handler->OnStart();
        handler->OnReceiveData("abc", 3);
        handler->OnCompleteContent();
        g_LastOperation->failure = 4; // fails while integrating
        EXPECT_EQ(handler->GetAssetBundle(), nullptr);
        EXPECT_EQ(log.Count("Error while getting Asset Bundle: converter said no"), 1u);
        EXPECT_EQ(handler->GetStreamState(), DownloadHandlerAssetBundle::kStreamFailed);
        handler->Release();
    }
}

TEST_F(AssetBundleHandlerTest, AbortBeforeHandOutLeavesNoOperation)
{
    DownloadHandlerAssetBundle* handler = Make();
    handler->OnStart();
    handler->OnReceiveData("abc", 3);
    handler->OnAbort();
    EXPECT_FALSE(handler->HasOperation());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"cache", "feed", "cancel", "release", "release"}));
    EXPECT_EQ(handler->OnReceiveData("abc", 3), 0u);
    handler->Release();
}

TEST_F(AssetBundleHandlerTest, WithoutABundleLoaderTheHandlerTakesTheAbsentPath)
{
    SetWebBundleLoadHooks(nullptr);
    DownloadHandlerAssetBundle* handler = Make();
    EXPECT_FALSE(handler->HasOperation());
    EXPECT_EQ(handler->OnStart(), 0);
    EXPECT_EQ(handler->OnReceiveData("abc", 3), 0u);
    handler->OnCompleteContent();
    EXPECT_EQ(handler->GetErrorCode(), 19);
    EXPECT_EQ(handler->GetAssetBundle(), nullptr);
    EXPECT_FALSE(handler->IsDone());
    handler->Release();
}

class ScriptFedHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        webrequesttest::EnsureRuntime();
        CreateQuarnWebRequestManager();
    }
    void TearDown() override { ScriptingGarbageCollect(); }
};

TEST_F(ScriptFedHandlerTest, TheManagerFeedsScriptsPerFrameAndDropsFinishedHandlers)
{
    webrequesttest::ScriptHandlerRecord record;
    DownloadHandlerScript* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerScript(16);
    handler->BindScriptingObject(webrequesttest::NewScriptHandlerObject(&record));
    QuarnWebRequestManager& manager = GetQuarnWebRequestManager();
    manager.AddScriptFedHandler(handler);
    EXPECT_EQ(manager.GetScriptFedHandlerCount(), 1u);

    // The producer writes more than the ring holds: it waits for the frames to drain it.
    std::string payload;
    for (int i = 0; i < 100; ++i)
        payload += static_cast<char>('A' + i % 26);
    handler->OnReceiveContentLength(payload.size());
    std::thread producer([&] {
        EXPECT_EQ(handler->OnReceiveData(payload.data(), payload.size()), payload.size());
    });
    while (handler->GetDeliveredBytes() < payload.size())
    {
        QuarnWebRequestManager::Update();
        std::this_thread::yield();
    }
    producer.join();
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        EXPECT_EQ(record.data, payload);
        EXPECT_EQ(record.contentLengths, (std::vector<int32_t>{100}));
        for (int32_t size : record.chunkSizes)
            EXPECT_LE(size, 16);
    }
    EXPECT_FALSE(handler->HasPendingData());
    handler->OnCompleteContent();
    QuarnWebRequestManager::Update();
    EXPECT_EQ(manager.GetScriptFedHandlerCount(), 0u);
    handler->Release();
}

TEST_F(ScriptFedHandlerTest, AFalseAnswerOrAnExceptionFinishesTheHandlerAndReleasesTheProducer)
{
    for (bool throws : {false, true})
    {
        LogCapture log;
        webrequesttest::ScriptHandlerRecord record;
        record.acceptUntil = throws ? 0 : 8;
        record.throwOnData = throws;
        DownloadHandlerScript* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerScript(16);
        handler->BindScriptingObject(webrequesttest::NewScriptHandlerObject(&record));
        GetQuarnWebRequestManager().AddScriptFedHandler(handler);
        std::string payload(64, 'p');
        std::thread producer([&] { EXPECT_LT(handler->OnReceiveData(payload.data(), payload.size()), 64u); });
        while (!handler->IsFinished())
        {
            QuarnWebRequestManager::Update();
            std::this_thread::yield();
        }
        producer.join();
        EXPECT_EQ(GetQuarnWebRequestManager().GetScriptFedHandlerCount(), 0u);
        EXPECT_FALSE(handler->HasPendingData());
        if (throws)
        {
            EXPECT_FALSE(log.Entries().empty());
        }
        handler->Release();
    }
}
} // namespace handlertests
