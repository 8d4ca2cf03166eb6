// A 256 MiB body from the loopback test server: through the web transport (connection
// delegate, URL connection, operation queue) with a counting download hook, against a bare
// curl_easy_perform with a counting write callback, in the same run. Bytes per second are the
// measure; the transport should keep at least 90% of the bare figure.
#include "bench/BenchPrograms.h"
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Classes/Quarn/WWWConnection.h"
#include "tests/support/TestHttpServer.h"

namespace benchweb_detail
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

size_t CountBytes(char*, size_t size, size_t count, void* user)
{
    *static_cast<uint64_t*>(user) += size * count;
    return size * count;
}

struct Counter
{
    uint64_t bytes = 0;
};

const QuarnWWWTransportHooks kCountingHooks = {
    nullptr,
    nullptr,
    nullptr,
    [](void* transport, const void*, int32_t length, int32_t) {
        static_cast<Counter*>(transport)->bytes += static_cast<uint64_t>(length);
    },
    nullptr,
    nullptr,
};
} // namespace benchweb_detail

// Argument: libcurl's receive buffer size, 0 for its default (the transport uses 128 KiB).
static void BM_BareCurlEasyPerform(benchmark::State& state)
{
    std::string url = benchweb_detail::Server().Url("/body");
    CURL* easy = curl_easy_init();
    for (auto _ : state)
    {
        uint64_t bytes = 0;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        if (state.range(0) > 0)
            curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(state.range(0)));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &benchweb_detail::CountBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
        if (curl_easy_perform(easy) != CURLE_OK || bytes != benchweb_detail::kBodySize)
            state.SkipWithError("bare transfer failed");
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchweb_detail::kBodySize));
}

static void BM_WebTransport(benchmark::State& state)
{
    std::string url = benchweb_detail::Server().Url("/body");
    QuarnSetWWWTransportHooks(&benchweb_detail::kCountingHooks);
    for (auto _ : state)
    {
        benchweb_detail::Counter counter;
        QuarnWWWConnectionDelegate* connection = QuarnCreateWWWConnection(&counter, "GET", nullptr, url.c_str());
        QuarnStartWWWConnection(connection, nullptr, 0, 1, ~0ull);
        QuarnDestroyWWWConnection(connection);
        if (counter.bytes != benchweb_detail::kBodySize)
            state.SkipWithError("transport transfer failed");
    }
    QuarnSetWWWTransportHooks(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchweb_detail::kBodySize));
}

BENCHMARK(BM_BareCurlEasyPerform)->Arg(0)->Arg(128 << 10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WebTransport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareCurlEasyPerform)->Arg(0)->Arg(128 << 10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WebTransport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
