// The TCP message client against a blocking POSIX client: 100,000 frames of 256 bytes echoed by
// a loopback server. The message client queues every frame and the main thread drains
// continuously; the blocking client keeps one frame in flight.
#include "bench/BenchPrograms.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/scripting/api/Logger.h"
#include "framework/net/TcpMessageClient.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Runtime.h"

namespace benchtcp_detail
{
const int kFrames = 100000;
const int kPayload = 256;

void IgnoreLog(QuarnEngine::LogType, managed::String*, QuarnEngine::Object*) {}

void Start()
{
    static bool started = [] {
        managed::Initialize("Bench Domain");
        managed::RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &IgnoreLog);
        return true;
    }();
    (void)started;
}

bool ReadExactly(int fd, uint8_t* out, size_t count)
{
    size_t got = 0;
    while (got < count)
    {
        ssize_t n = read(fd, out + got, count - got);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// An echo server on 127.0.0.1 for one connection: copies whatever arrives back.
class EchoServer
{
public:
    EchoServer()
    {
        m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), length);
        listen(m_Listen, 1);
        getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
        m_Thread = std::thread([this] {
            int peer = accept(m_Listen, nullptr, nullptr);
            int one = 1;
            setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            uint8_t buffer[65536];
            ssize_t n;
            while ((n = read(peer, buffer, sizeof(buffer))) > 0)
                if (!WriteAll(peer, buffer, size_t(n)))
                    break;
            close(peer);
        });
    }
    ~EchoServer()
    {
        m_Thread.join();
        close(m_Listen);
    }
    uint16_t port = 0;

private:
    int m_Listen = -1;
    std::thread m_Thread;
};
} // namespace benchtcp_detail

static void BM_Echo_TcpMessageClient(benchmark::State& state)
{
    namespace d = benchtcp_detail;
    d::Start();
    for (auto _ : state)
    {
        d::EchoServer server;
        managed::Ref<VelmoraRuntime::TcpMessageClient> client = managed::New<VelmoraRuntime::TcpMessageClient>();
        int connected = -1;
        client->Connect(managed::String::NewUTF8("127.0.0.1").Get(), server.port, [&](bool ok) { connected = ok; });
        while (connected == -1)
            VelmoraRuntime::Scheduler::Drain();
        if (connected != 1)
        {
            state.SkipWithError("connect failed");
            break;
        }
        int received = 0;
        client->add_MessageReceived([&](managed::Array*, int32_t) { ++received; });
        client->BeginReceive();
        managed::Ref<managed::Array> payload = managed::Array::New(managed::Corlib().byte, d::kPayload);
        for (int i = 0; i < d::kFrames; ++i)
            client->Send(payload.Get(), {});
        while (received < d::kFrames)
            VelmoraRuntime::Scheduler::Drain();
        client->Close();
    }
    state.SetItemsProcessed(state.iterations() * d::kFrames);
}
BENCHMARK(BM_Echo_TcpMessageClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_Echo_BlockingPosixClient(benchmark::State& state)
{
    namespace d = benchtcp_detail;
    for (auto _ : state)
    {
        d::EchoServer server;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(server.port);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::vector<uint8_t> frame(4 + d::kPayload, 0), back(4 + d::kPayload);
        frame[0] = uint8_t(d::kPayload);
        frame[1] = uint8_t(d::kPayload >> 8);
        for (int i = 0; i < d::kFrames; ++i)
        {
            d::WriteAll(fd, frame.data(), frame.size());
            d::ReadExactly(fd, back.data(), back.size());
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    state.SetItemsProcessed(state.iterations() * d::kFrames);
}
BENCHMARK(BM_Echo_BlockingPosixClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
