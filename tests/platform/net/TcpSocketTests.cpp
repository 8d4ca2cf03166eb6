#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "platform/net/TcpSocket.h"

namespace palnettests
{
using pal::net::Completion;
using pal::net::Status;

// Waits for one value handed over from another thread.
template <typename T>
class Handoff
{
public:
    void Set(T value)
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Value = std::move(value);
        m_Set = true;
        m_Ready.notify_all();
    }
    bool Wait(T& out, int milliseconds = 5000)
    {
        std::unique_lock<std::mutex> hold(m_Lock);
        if (!m_Ready.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_Set; }))
            return false;
        out = m_Value;
        m_Set = false;
        return true;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Ready;
    T m_Value{};
    bool m_Set = false;
};

pal::net::Address Resolve(const char* host)
{
    Handoff<pal::net::Resolution> done;
    pal::net::ResolveHost(host, [&](pal::net::Resolution&& r) { done.Set(r); });
    pal::net::Resolution r;
    EXPECT_TRUE(done.Wait(r));
    EXPECT_FALSE(r.addresses.empty()) << host;
    return r.addresses.empty() ? pal::net::Address() : r.addresses.front();
}

TEST(TcpSocketTest, ResolvesNumericHostsOfBothFamiliesAndReportsFailures)
{
    EXPECT_EQ("127.0.0.1", Resolve("127.0.0.1").ToString());
    EXPECT_EQ(AF_INET6, Resolve("::1").Family());
    Handoff<pal::net::Resolution> done;
    pal::net::ResolveHost("host..invalid", [&](pal::net::Resolution&& r) { done.Set(r); });
    pal::net::Resolution r;
    ASSERT_TRUE(done.Wait(r));
    EXPECT_TRUE(r.addresses.empty());
    EXPECT_NE(0, r.error);
    EXPECT_FALSE(r.message.empty());
}

TEST(TcpSocketTest, ConnectsSendsReceivesAndReportsAlreadyClosedAfterClose)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), length));
    ASSERT_EQ(0, listen(listener, 1));
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    std::thread server([listener] {
        int peer = accept(listener, nullptr, nullptr);
        char buffer[16];
        ssize_t n = read(peer, buffer, sizeof(buffer));
        if (n > 0)
            (void)!write(peer, buffer, size_t(n));
        // Holds the connection until the client closed it.
        while (read(peer, buffer, sizeof(buffer)) > 0)
        {
        }
        close(peer);
    });

    std::string error;
    std::shared_ptr<pal::net::TcpSocket> s = pal::net::TcpSocket::Create(AF_INET, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_FALSE(s->BeginSend(reinterpret_cast<const uint8_t*>("x"), 1, [](const Completion&) {}, &error));
    Handoff<Completion> connected;
    ASSERT_TRUE(s->BeginConnect(Resolve("127.0.0.1"), ntohs(addr.sin_port), [&](const Completion& c) { connected.Set(c); },
                                &error));
    Completion c;
    ASSERT_TRUE(connected.Wait(c));
    EXPECT_EQ(Status::kOk, c.status);
    EXPECT_TRUE(s->IsConnected());

    Handoff<Completion> sent, received;
    const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
    uint8_t back[8] = {};
    ASSERT_TRUE(s->BeginSend(ping, 4, [&](const Completion& d) { sent.Set(d); }, &error));
    ASSERT_TRUE(sent.Wait(c));
    EXPECT_EQ(4u, c.bytes);
    ASSERT_TRUE(s->BeginReceive(back, sizeof(back), [&](const Completion& d) { received.Set(d); }, &error));
    ASSERT_TRUE(received.Wait(c));
    EXPECT_EQ(4u, c.bytes);
    EXPECT_EQ(0, memcmp(back, "ping", 4));

    // Time-outs: 0 and -1 mean none, below -1 is refused.
    EXPECT_TRUE(s->SetSendTimeout(-1, &error));
    EXPECT_EQ(0, s->GetSendTimeout());
    EXPECT_FALSE(s->SetReceiveTimeout(-2, &error));
    EXPECT_TRUE(s->SetReceiveTimeout(20, &error));
    EXPECT_EQ(20, s->GetReceiveTimeout());

    // A receive in flight when the socket closes completes as already closed.
    ASSERT_TRUE(s->BeginReceive(back, sizeof(back), [&](const Completion& d) { received.Set(d); }, &error));
    EXPECT_FALSE(s->BeginReceive(back, sizeof(back), [](const Completion&) {}, &error)); // one at a time
    s->Close();
    ASSERT_TRUE(received.Wait(c));
    EXPECT_EQ(Status::kAlreadyClosed, c.status);
    EXPECT_TRUE(s->IsClosed());
    EXPECT_FALSE(s->BeginReceive(back, sizeof(back), [](const Completion&) {}, &error));
    s->Close();
    server.join();
    close(listener);
}
// The resolver and the I/O thread serve every socket: a handler that raises (on each way a
// handler is run there: a resolution, a completion of the event loop, one deferred by Close) is
// dropped, and the thread's next handler still runs; the exception used to end the process.
TEST(TcpSocketTest, AHandlerThatRaisesIsDroppedAndTheThreadGoesOn)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), length));
    ASSERT_EQ(0, listen(listener, 8));
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    const uint16_t port = ntohs(addr.sin_port);
    const pal::net::Address loopback = Resolve("127.0.0.1");
    // Each row starts one operation whose handler raises once it ran, then a second one on
    // the same thread that must complete.
    struct Case
    {
        const char* what;
        std::function<void(Handoff<bool>& ran)> raiseIn;
    };
    std::vector<std::shared_ptr<pal::net::TcpSocket>> kept;
    const Case cases[] = {
        {"a resolution",
         [](Handoff<bool>& ran) {
             pal::net::ResolveHost("127.0.0.1", [&ran](pal::net::Resolution&&) {
                 ran.Set(true);
                 throw std::runtime_error("resolution handler");
             });
         }},
        {"a connect completion",
         [&](Handoff<bool>& ran) {
             std::string error;
             std::shared_ptr<pal::net::TcpSocket> s = pal::net::TcpSocket::Create(AF_INET, &error);
             ASSERT_TRUE(s) << error;
             kept.push_back(s);
             ASSERT_TRUE(s->BeginConnect(
                 loopback, port,
                 [&ran](const Completion&) {
                     ran.Set(true);
                     throw std::runtime_error("connect handler");
                 },
                 &error));
         }},
        {"a receive ended by Close",
         [&](Handoff<bool>& ran) {
             std::string error;
             std::shared_ptr<pal::net::TcpSocket> s = pal::net::TcpSocket::Create(AF_INET, &error);
             ASSERT_TRUE(s) << error;
             kept.push_back(s);
             Handoff<Completion> connected;
             ASSERT_TRUE(s->BeginConnect(loopback, port, [&](const Completion& c) { connected.Set(c); }, &error));
             Completion c;
             ASSERT_TRUE(connected.Wait(c));
             static uint8_t buffer[8];
             ASSERT_TRUE(s->BeginReceive(
                 buffer, sizeof(buffer),
                 [&ran](const Completion&) {
                     ran.Set(true);
                     throw std::runtime_error("receive handler");
                 },
                 &error));
             s->Close();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Handoff<bool> ran;
        c.raiseIn(ran);
        bool value = false;
        ASSERT_TRUE(ran.Wait(value));
        // The same threads answer again.
        EXPECT_EQ("127.0.0.1", Resolve("127.0.0.1").ToString());
        std::string error;
        std::shared_ptr<pal::net::TcpSocket> next = pal::net::TcpSocket::Create(AF_INET, &error);
        ASSERT_TRUE(next) << error;
        Handoff<Completion> connected;
        ASSERT_TRUE(next->BeginConnect(loopback, port, [&](const Completion& d) { connected.Set(d); }, &error));
        Completion d;
        ASSERT_TRUE(connected.Wait(d));
        EXPECT_EQ(Status::kOk, d.status);
        next->Close();
    }
    for (auto& s : kept)
        s->Close();
    close(listener);
}
} // namespace palnettests
