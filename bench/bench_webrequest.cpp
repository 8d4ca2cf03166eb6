// A 256 MiB body from the loopback test server through QuarnWebRequest with a buffer download
// handler (step program on the background worker, the transport, the platform connection),
// against curl_easy_perform appending to a std::vector, in the same run. Bytes per second are
// the measure; the request should keep at least 80% of the bare figure.
#include "bench/BenchPrograms.h"
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "tests/support/TestHttpServer.h"

namespace benchwebrequest_detail
{
const uint64_t kBodySize = 256ull << 20;

testsupport::TestHttpServer& Server()
{
    static testsupport::TestHttpServer* server = new testsupport::TestHttpServer([](const testsupport::TestHttpRequest&) {
        testsupport::TestHttpResponse response;
        response.generatedBodyLength = kBodySize;
        return response;
    });
    return *server;
}

size_t AppendBytes(char* data, size_t size, size_t count, void* user)
{
    std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(user);
    out.insert(out.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size * count);
    return size * count;
}

void EnsureEngine()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        CreateJobSystem();
        WebRequestModuleInitialize();
        QuarnInstallWebRequestTransport();
        return true;
    }();
    (void)started;
}
} // namespace benchwebrequest_detail

static void BM_CurlEasyPerformIntoVector(benchmark::State& state)
{
    std::string url = benchwebrequest_detail::Server().Url("/body");
    CURL* easy = curl_easy_init();
    for (auto _ : state)
    {
        std::vector<uint8_t> body;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &benchwebrequest_detail::AppendBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != benchwebrequest_detail::kBodySize)
            state.SkipWithError("bare transfer failed");
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchwebrequest_detail::kBodySize));
}

static void BM_QuarnWebRequestBuffer(benchmark::State& state)
{
    benchwebrequest_detail::EnsureEngine();
    core::string url(benchwebrequest_detail::Server().Url("/body").c_str());
    for (auto _ : state)
    {
        DownloadHandlerBuffer* handler = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
        QuarnWebRequest* request = GetQuarnWebRequestManager().CreateRequest();
        request->SetUrl(url);
        request->SetDownloadHandler(handler);
        request->Send();
        // As the video provider does: poll the state.
        while (!request->IsFinished())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        if (request->GetState() != kWebRequestDone || handler->GetDataLength() != benchwebrequest_detail::kBodySize)
            state.SkipWithError("request failed");
        request->Release();
        handler->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchwebrequest_detail::kBodySize));
}

BENCHMARK(BM_CurlEasyPerformIntoVector)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QuarnWebRequestBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlEasyPerformIntoVector)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QuarnWebRequestBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
