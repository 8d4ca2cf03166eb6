#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include "framework/logging/LogChannel.h"
#include "framework/net/TcpMessageClient.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/net/TcpSocket.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace fwtcptests
{
using VelmoraRuntime::Scheduler;
using VelmoraRuntime::TcpMessageClient;

std::vector<uint8_t> Frame(const std::string& payload)
{
    uint32_t n = uint32_t(payload.size());
    std::vector<uint8_t> out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

managed::Ref<managed::Array> Bytes(const std::string& text)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().byte, text.size());
    memcpy(a->GetData(), text.data(), text.size());
    return a;
}

pal::net::Address LoopbackAddress()
{
    pal::net::Address loopback;
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&loopback.storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    loopback.length = sizeof(sockaddr_in);
    return loopback;
}

// A one-connection server on the loopback address of the family, run by a script on its thread.
class TestServer
{
public:
    explicit TestServer(int family)
    {
        m_Listen = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_storage addr{};
        socklen_t length;
        if (family == AF_INET)
        {
            sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&addr);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        else
        {
            sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&addr);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        }
        ok = m_Listen >= 0 && bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), length) == 0 && listen(m_Listen, 4) == 0;
        getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &length);
        port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    }
    ~TestServer()
    {
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Peer >= 0)
            close(m_Peer);
        close(m_Listen);
    }
    // Accepts one connection, then runs the script with its descriptor.
    void Run(std::function<void(int peer)> script)
    {
        m_Thread = std::thread([this, script] {
            m_Peer = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (m_Peer >= 0)
                script(m_Peer);
        });
    }
    void Join()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    static bool ReadExactly(int fd, std::vector<uint8_t>& out, size_t count)
    {
        out.resize(count);
        size_t got = 0;
        while (got < count)
        {
            ssize_t n = read(fd, out.data() + got, count - got);
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    }
    static std::vector<uint8_t> ReadAll(int fd)
    {
        std::vector<uint8_t> all;
        uint8_t chunk[65536];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof(chunk))) > 0)
            all.insert(all.end(), chunk, chunk + n);
        return all;
    }
    // Ends the connection with a reset: the last reference to the socket goes (the fixture's
    // descriptor then names /dev/null) with a zero linger.
    static void Reset(int peer)
    {
        linger hard{1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null, peer);
        close(null);
    }
    static void WriteAll(int fd, const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }
    bool ok = false;
    uint16_t port = 0;

private:
    int m_Listen = -1;
    int m_Peer = -1;
    std::thread m_Thread;
};

class TcpMessageClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        VelmoraRuntime::LogChannel::ClearListeners();
        Scheduler::ClearAll();
        VelmoraRuntime::RegisterTcpMessageClientClass();
        NewClient();
    }
    // A fresh client whose frames and closes the fixture records.
    void NewClient()
    {
        client = managed::New<TcpMessageClient>();
        client->add_MessageReceived([this](managed::Array* frame, int32_t length) {
            messages.emplace_back(static_cast<const char*>(frame->GetData()), size_t(length));
            frameArrays.push_back(frame);
            EXPECT_EQ(mainThread, std::this_thread::get_id());
        });
        client->add_Closed([this] { ++closed; });
    }
    void TearDown() override
    {
        if (client)
            if (std::shared_ptr<pal::net::TcpSocket> s = client->GetSocket())
                s->Close();
        Pump([] { return false; }, 50);
        Scheduler::ClearAll();
        client = nullptr;
    }
    // Drains until the condition holds or the time runs out.
    bool Pump(const std::function<bool()>& done, int milliseconds = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            Scheduler::Drain();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Scheduler::Drain();
        return done();
    }
    // Connects to the loopback address given and answers the callback's result.
    int ConnectTo(const char* host, uint16_t port)
    {
        int result = -1;
        client->Connect(fwtest::Str(host).Get(), port, [this, &result](bool ok) {
            result = ok ? 1 : 0;
            EXPECT_EQ(mainThread, std::this_thread::get_id());
        });
        Pump([&] { return result != -1; });
        return result;
    }
    // Feeds bytes as one received chunk (the receive path without a socket).
    void Feed(const std::vector<uint8_t>& bytes)
    {
        VelmoraRuntime::ReceiveBuffer* rb = client->GetReceiveBuffer();
        size_t at = 0;
        while (at < bytes.size())
        {
            size_t chunk = std::min<size_t>(bytes.size() - at, TcpMessageClient::kReceiveChunk);
            int32_t offset = rb->PrepareWrite(TcpMessageClient::kReceiveChunk);
            memcpy(rb->Buffer->Data<uint8_t>() + offset, bytes.data() + at, chunk);
            client->ProcessReceived(int32_t(chunk));
            at += chunk;
        }
    }
    managed::Ref<TcpMessageClient> client;
    std::vector<std::string> messages;
    std::vector<managed::Array*> frameArrays;
    int closed = 0;
    std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(TcpMessageClientTest, EchoesOverIPv4AndIPv6)
{
    for (int family : {AF_INET, AF_INET6})
    {
        SetUp();
        TestServer server(family);
        if (!server.ok && family == AF_INET6)
        {
            TearDown();
            continue;
        }
        ASSERT_TRUE(server.ok);
        server.Run([](int peer) {
            std::vector<uint8_t> head, body;
            while (TestServer::ReadExactly(peer, head, 4))
            {
                uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
                if (!TestServer::ReadExactly(peer, body, n))
                    break;
                head.insert(head.end(), body.begin(), body.end());
                TestServer::WriteAll(peer, head);
            }
        });
        ASSERT_EQ(1, ConnectTo(family == AF_INET ? "127.0.0.1" : "::1", server.port));
        client->BeginReceive();
        int sent = 0;
        client->Send(Bytes("hello").Get(), [&] { ++sent; });
        client->Send(Bytes("").Get(), [&] { ++sent; });
        client->Send(Bytes(std::string(5000, 'z')).Get(), [&] { ++sent; });
        ASSERT_TRUE(Pump([&] { return messages.size() == 3 && sent == 3; }));
        EXPECT_EQ("hello", messages[0]);
        EXPECT_EQ("", messages[1]);
        EXPECT_EQ(std::string(5000, 'z'), messages[2]);
        EXPECT_FALSE(client->IsSending());
        client->Close();
        EXPECT_EQ(1, closed);
        server.Join();
        TearDown();
        messages.clear();
        closed = 0;
    }
}

// Over a real connection: a server that writes one byte at a time, then several frames in
// one write.
TEST_F(TcpMessageClientTest, ByteByByteAndPackedWritesArriveAsWholeFrames)
{
    TestServer server(AF_INET);
    server.Run([](int peer) {
        int one = 1;
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::vector<uint8_t> slow = Frame("slow");
        std::vector<uint8_t> empty = Frame("");
        slow.insert(slow.end(), empty.begin(), empty.end());
        for (uint8_t b : slow)
        {
            TestServer::WriteAll(peer, std::vector<uint8_t>{b});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<uint8_t> packed;
        for (const char* s : {"p1", "p2", "p3"})
        {
            std::vector<uint8_t> f = Frame(s);
            packed.insert(packed.end(), f.begin(), f.end());
        }
        TestServer::WriteAll(peer, packed);
        TestServer::ReadAll(peer);
    });
    ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
    client->BeginReceive();
    ASSERT_TRUE(Pump([&] { return messages.size() == 5; }));
    EXPECT_EQ((std::vector<std::string>{"slow", "", "p1", "p2", "p3"}), messages);
    EXPECT_EQ(0, closed);
    client->Close();
    server.Join();
}

TEST_F(TcpMessageClientTest, FramesSplitAtEveryByteAreDeliveredExactly)
{
    std::vector<uint8_t> stream = Frame("first");
    std::vector<uint8_t> second = Frame("");
    std::vector<uint8_t> third = Frame("third!");
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.end());
    for (size_t cut = 0; cut <= stream.size(); ++cut)
    {
        for (size_t cut2 = cut; cut2 <= stream.size(); ++cut2)
        {
            messages.clear();
            Feed(std::vector<uint8_t>(stream.begin(), stream.begin() + ptrdiff_t(cut)));
            Feed(std::vector<uint8_t>(stream.begin() + ptrdiff_t(cut), stream.begin() + ptrdiff_t(cut2)));
            Feed(std::vector<uint8_t>(stream.begin() + ptrdiff_t(cut2), stream.end()));
            ASSERT_EQ((std::vector<std::string>{"first", "", "third!"}), messages) << cut << " " << cut2;
            EXPECT_EQ(0, client->GetReceiveBuffer()->get_Available());
        }
    }
}

TEST_F(TcpMessageClientTest, TheFrameBufferGrowsToExactlyTheLargerFrameAndIsShared)
{
    managed::Array* initial = client->GetFrameBuffer();
    EXPECT_EQ(16384u, initial->GetLength());
    std::vector<uint8_t> stream = Frame(std::string(20000, 'a'));
    std::vector<uint8_t> small = Frame("0123456789");
    stream.insert(stream.end(), small.begin(), small.end());
    Feed(stream);
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(std::string(20000, 'a'), messages[0]);
    EXPECT_EQ("0123456789", messages[1]);
    EXPECT_EQ(20000u, client->GetFrameBuffer()->GetLength());
    EXPECT_EQ(frameArrays[0], frameArrays[1]);
    EXPECT_EQ(client->GetFrameBuffer(), frameArrays[1]);
}

TEST_F(TcpMessageClientTest, BadLengthPrefixesSizeNothingAndCloseOnce)
{
    for (uint32_t bad : {0xFFFFFFFFu, 0x80000000u, uint32_t(TcpMessageClient::MaxFrameLength) + 1})
    {
        SetUp();
        std::vector<uint8_t> stream = Frame("ok");
        const uint8_t prefix[4] = {uint8_t(bad), uint8_t(bad >> 8), uint8_t(bad >> 16), uint8_t(bad >> 24)};
        stream.insert(stream.end(), prefix, prefix + 4);
        stream.insert(stream.end(), 100, 'x');
        std::vector<uint8_t> after = Frame("after");
        stream.insert(stream.end(), after.begin(), after.end());
        Feed(stream);
        Feed(Frame("later"));
        EXPECT_EQ((std::vector<std::string>{"ok"}), messages);
        EXPECT_EQ(1, closed);
        EXPECT_EQ(16384u, client->GetFrameBuffer()->GetLength());
        ASSERT_FALSE(fwtest::EngineLog().empty());
        EXPECT_NE(std::string::npos, fwtest::EngineLog().back().text.find("invalid frame length"));
        EXPECT_EQ(0, fwtest::EngineLog().back().type);
        TearDown();
        messages.clear();
        closed = 0;
    }
}

TEST_F(TcpMessageClientTest, AFailingHandlerIsLoggedAndTheNextFrameStillArrives)
{
    bool failOnce = true;
    client->add_MessageReceived([&](managed::Array*, int32_t) {
        if (failOnce)
        {
            failOnce = false;
            managed::RaiseException("System", "InvalidOperationException", "handler failed");
        }
    });
    std::vector<uint8_t> stream = Frame("a");
    std::vector<uint8_t> b = Frame("b");
    stream.insert(stream.end(), b.begin(), b.end());
    Feed(stream);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), messages);
    ASSERT_EQ(1u, fwtest::EngineLog().size());
    EXPECT_EQ(0u, fwtest::EngineLog()[0].text.find("System.InvalidOperationException: handler failed"));
}

TEST_F(TcpMessageClientTest, TheReceiveBufferCompactsOrDoubles)
{
    VelmoraRuntime::ReceiveBuffer* rb = client->GetReceiveBuffer();
    EXPECT_EQ(0, rb->PrepareWrite(2048));
    EXPECT_TRUE(rb->CommitWrite(3000));
    rb->Consume(2000);
    // 1096 free at the end, 3096 with the consumed front: compacted in place.
    managed::Array* before = rb->Buffer.Get();
    EXPECT_EQ(1000, rb->PrepareWrite(2048));
    EXPECT_EQ(before, rb->Buffer.Get());
    EXPECT_EQ(0, rb->ReadPos);
    EXPECT_TRUE(rb->CommitWrite(2048));
    EXPECT_EQ(3048, rb->PrepareWrite(2048));
    EXPECT_EQ(8192u, rb->Buffer->GetLength());
    EXPECT_FALSE(rb->CommitWrite(10000));
    EXPECT_EQ(8192, rb->WritePos);
    rb->Consume(8192);
    EXPECT_EQ(0, rb->WritePos);
}

TEST_F(TcpMessageClientTest, TheSendBufferPoolKeepsAtMostEight)
{
    std::vector<managed::Ref<VelmoraRuntime::SendBuffer>> taken;
    while (VelmoraRuntime::SendBuffer::GetPoolCount() > 0)
        taken.push_back(VelmoraRuntime::SendBuffer::Get());
    taken.clear();
    for (int i = 0; i < 12; ++i)
        taken.push_back(VelmoraRuntime::SendBuffer::Get());
    for (auto& b : taken)
    {
        VelmoraRuntime::SendBuffer::SetPayload(b.Get(), Bytes("abc").Get());
        VelmoraRuntime::SendBuffer::Return(b.Get());
    }
    EXPECT_EQ(8, VelmoraRuntime::SendBuffer::GetPoolCount());
    managed::Ref<VelmoraRuntime::SendBuffer> reused = VelmoraRuntime::SendBuffer::Get();
    EXPECT_EQ(0, reused->Length);
    VelmoraRuntime::SendBuffer::SetPayload(reused.Get(), Bytes("xy").Get());
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 'x', 'y'}), reused->Frame);
    EXPECT_EQ(2, reused->Length);
}

TEST_F(TcpMessageClientTest, ConnectFailuresAnswerFalseOnTheMainThread)
{
    // Refused: a port that was listening and is closed again.
    uint16_t port;
    {
        TestServer gone(AF_INET);
        port = gone.port;
    }
    EXPECT_EQ(0, ConnectTo("127.0.0.1", port));
    ASSERT_FALSE(fwtest::EngineLog().empty());
    EXPECT_NE(std::string::npos, fwtest::EngineLog().back().text.find("TcpMessageClient socket error: "));
    EXPECT_EQ(2, fwtest::EngineLog().back().type);
    // The socket stays: a later Connect answers false at once, Close does nothing.
    bool answered = false, result = true;
    client->Connect(fwtest::Str("127.0.0.1").Get(), port, [&](bool ok) {
        answered = true;
        result = ok;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(result);
    client->Close();
    EXPECT_EQ(0, closed);

    // Unresolvable (refused by the resolver without a query): no socket, so it may be retried.
    managed::Ref<TcpMessageClient> other = managed::New<TcpMessageClient>();
    int first = -1;
    other->Connect(fwtest::Str("host..invalid").Get(), 80, [&](bool ok) { first = ok; });
    ASSERT_TRUE(Pump([&] { return first != -1; }));
    EXPECT_EQ(0, first);
    EXPECT_FALSE(other->GetSocket());
    EXPECT_EQ("TcpMessageClient: the host name has no address", fwtest::EngineLog().back().text);
    TestServer server(AF_INET);
    server.Run([](int) {});
    int second = -1;
    other->Connect(fwtest::Str("127.0.0.1").Get(), server.port, [&](bool ok) { second = ok; });
    ASSERT_TRUE(Pump([&] { return second != -1; }));
    EXPECT_EQ(1, second);
    other->GetSocket()->Close();
}

TEST_F(TcpMessageClientTest, NeedsASocketAndChecksItsOptions)
{
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([&] { client->Send(Bytes("x").Get(), {}); }));
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([&] { client->BeginReceive(); }));
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([&] { client->SetKeepAlive(1, 1, 1); }));
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([&] { client->get_ReceiveTimeout(); }));
    client->Close(); // nothing to close
    EXPECT_EQ(0, closed);

    TestServer server(AF_INET);
    server.Run([](int peer) { TestServer::ReadAll(peer); });
    ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
    EXPECT_EQ(0, client->get_ReceiveTimeout());
    client->set_ReceiveTimeout(1500);
    client->set_SendTimeout(-1);
    EXPECT_EQ(1500, client->get_ReceiveTimeout());
    EXPECT_EQ(0, client->get_SendTimeout());
    EXPECT_EQ("ArgumentOutOfRangeException", fwtest::RaisedClass([&] { client->set_SendTimeout(-2); }));
    int fd = client->GetSocket()->GetDescriptor();
    timeval tv{};
    socklen_t length = sizeof(tv);
    getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
    EXPECT_EQ(1, tv.tv_sec);
    EXPECT_EQ(500000, tv.tv_usec);

    client->SetKeepAlive(1, 7000, 3000);
    int value = 0;
    length = sizeof(value);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length);
    EXPECT_EQ(1, value);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &value, &length);
    EXPECT_EQ(7, value);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &value, &length);
    EXPECT_EQ(3, value);
    client->SetKeepAlive(0, 0, 0);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length);
    EXPECT_EQ(0, value);
    client->Close();
    EXPECT_EQ(1, closed);
    server.Join();
}

TEST_F(TcpMessageClientTest, ThePeerClosingRaisesClosedOnce)
{
    TestServer server(AF_INET);
    server.Run([](int peer) {
        TestServer::WriteAll(peer, Frame("bye"));
        shutdown(peer, SHUT_RDWR);
    });
    ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
    client->BeginReceive();
    ASSERT_TRUE(Pump([&] { return closed == 1; }));
    Pump([] { return false; }, 50);
    EXPECT_EQ(1, closed);
    EXPECT_EQ((std::vector<std::string>{"bye"}), messages);
    EXPECT_FALSE(client->GetSocket()->IsConnected());
    // Sending on a closed connection closes again and raises Closed on the caller's thread.
    client->Send(Bytes("late").Get(), {});
    EXPECT_EQ(2, closed);
    server.Join();
}

TEST_F(TcpMessageClientTest, AFrameNotWholeWithinTheReceiveTimeOutClosesTheConnection)
{
    // The server sends the bytes, then (when `trickle`) one more byte of the frame every 10 ms
    // (a peer keeping the frame alive without finishing it), and holds the connection until the
    // client closes it: a client without a frame deadline waits here for ever.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool trickle;
        std::vector<std::string> delivered;
    };
    std::vector<uint8_t> prefix = {100, 0, 0, 0};
    std::vector<uint8_t> partBody = prefix;
    partBody.insert(partBody.end(), 40, 'x');
    std::vector<uint8_t> wholeThenPrefix = Frame("first");
    wholeThenPrefix.insert(wholeThenPrefix.end(), prefix.begin(), prefix.end());
    const Case cases[] = {
        {"a length prefix only", prefix, false, {}},
        {"half a length prefix", {100, 0}, false, {}},
        {"the prefix and part of the body", partBody, false, {}},
        {"a whole frame, then the next one's prefix", wholeThenPrefix, false, {"first"}},
        {"a prefix, then a byte at a time", {0x40, 0x42, 0x0F, 0}, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NewClient();
        messages.clear();
        closed = 0;
        TestServer server(AF_INET);
        ASSERT_TRUE(server.ok);
        server.Run([&c](int peer) {
            TestServer::WriteAll(peer, c.bytes);
            if (c.trickle)
            {
                const uint8_t one = 'y';
                for (int i = 0; i < 1000 && send(peer, &one, 1, MSG_NOSIGNAL) == 1; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            TestServer::ReadAll(peer);
        });
        ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
        client->set_ReceiveTimeout(200);
        client->BeginReceive();
        EXPECT_TRUE(Pump([&] { return closed == 1; }, 20000));
        EXPECT_EQ(c.delivered, messages);
        EXPECT_FALSE(client->GetSocket()->IsConnected());
        server.Join();
    }
}

TEST_F(TcpMessageClientTest, CloseWritesTheQueuedFramesInOneSendWithoutTheirCallbacks)
{
    TestServer server(AF_INET);
    std::vector<uint8_t> received;
    server.Run([&](int peer) { received = TestServer::ReadAll(peer); });
    ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
    std::vector<std::string> called;
    client->Send(Bytes("one").Get(), [&] { called.push_back("one"); });
    client->Send(Bytes("two").Get(), [&] { called.push_back("two"); });
    client->Send(Bytes("three").Get(), [&] { called.push_back("three"); });
    EXPECT_TRUE(client->IsSending());
    EXPECT_EQ(2, client->GetQueuedCount());
    client->Close();
    EXPECT_EQ(1, closed);
    server.Join();
    std::vector<uint8_t> expected = Frame("one");
    for (const char* s : {"two", "three"})
    {
        std::vector<uint8_t> f = Frame(s);
        expected.insert(expected.end(), f.begin(), f.end());
    }
    EXPECT_EQ(expected, received);
    Pump([] { return false; }, 100);
    for (const std::string& c : called)
        EXPECT_EQ("one", c); // the frame in flight may report; the queued ones never do
}

TEST_F(TcpMessageClientTest, AStalledPeerGetsALargeFrameInPartsThenItsCallback)
{
    TestServer server(AF_INET);
    std::atomic<bool> drain{false};
    std::vector<uint8_t> received;
    server.Run([&](int peer) {
        while (!drain.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<uint8_t> head;
        TestServer::ReadExactly(peer, head, 4);
        uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        TestServer::ReadExactly(peer, received, n);
        TestServer::WriteAll(peer, Frame("got it"));
        TestServer::ReadAll(peer);
    });
    ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
    client->BeginReceive();
    std::string big(16 * 1024 * 1024, 'q');
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = char('a' + i % 26);
    bool sent = false;
    client->Send(Bytes(big).Get(), [&] { sent = true; });
    client->Send(Bytes("small").Get(), {});
    Pump([] { return false; }, 100);
    EXPECT_FALSE(sent); // the peer reads nothing yet: the frame cannot be through
    drain = true;
    ASSERT_TRUE(Pump([&] { return sent && !messages.empty(); }, 20000));
    EXPECT_EQ("got it", messages[0]);
    EXPECT_TRUE(std::string(received.begin(), received.end()) == big);
    client->Close();
    server.Join();
}

// The socket appears on the resolver's thread while this thread already calls the operations
// that need it: each sees no socket (a null-reference error) or the whole one.
TEST_F(TcpMessageClientTest, CallsRacingTheResolutionSeeNoSocketOrAWholeOne)
{
    TestServer server(AF_INET);
    server.Run([](int peer) { TestServer::ReadAll(peer); });
    int result = -1;
    client->Connect(fwtest::Str("localhost").Get(), server.port, [&](bool ok) { result = ok; });
    int nulls = 0, seen = 0;
    while (result == -1)
    {
        std::string raised = fwtest::RaisedClass([&] { client->set_SendTimeout(250); });
        if (raised == "NullReferenceException")
            ++nulls;
        else if (raised.empty())
            ++seen;
        Scheduler::Drain();
    }
    EXPECT_GT(seen + nulls, 0);
    if (result == 1)
    {
        // The last attempt may have come just before the socket appeared.
        client->set_SendTimeout(250);
        EXPECT_EQ(250, client->get_SendTimeout());
        client->Close();
        EXPECT_EQ(1, closed);
    }
    server.Join();
}
// Records the thread of each record of the client's channel; when `raising`, then raises (a sink
// that reaches a failing script or a missing engine call).
class ThreadRecordingListener : public VelmoraRuntime::LogListener
{
    MANAGED_OBJECT(ThreadRecordingListener)
public:
    void OnLog(VelmoraRuntime::LogItem item) override
    {
        const std::string channel = fwtest::Utf8(item.ChannelName.Get());
        if (channel != TcpMessageClient::kLogName)
            return;
        {
            std::lock_guard<std::mutex> hold(lock);
            threads.push_back(std::this_thread::get_id());
            texts.push_back(fwtest::Utf8(item.Message.Get()));
        }
        if (raising)
            managed::RaiseException("System", "InvalidOperationException", "the sink failed");
    }
    std::mutex lock;
    std::vector<std::thread::id> threads;
    std::vector<std::string> texts;
    bool raising = false;
};

// Every failure the resolver and I/O threads see is logged, and answered (connect callback,
// Closed), on the main thread: there a sink that raises is dropped and the answer still comes;
// on those threads nothing would catch it and the process would end.
TEST_F(TcpMessageClientTest, FailuresOfTheResolverAndIoThreadsAreLoggedAndAnsweredOnTheMainThread)
{
    uint16_t gonePort;
    {
        TestServer gone(AF_INET);
        gonePort = gone.port;
    }
    struct Case
    {
        const char* what;
        const char* host;
        int32_t port;                          // 0: the row's own server's
        std::function<void(int peer)> server;  // null: none
        int32_t receiveTimeout;                // > 0: set, then a receive begun
        const char* logged;
    };
    const Case cases[] = {
        {"a host without an address", "host..invalid", 80, nullptr, 0, "the host name has no address"},
        {"a port out of range", "127.0.0.1", 70000, nullptr, 0, "out of the range of valid values. (port)"},
        {"a refused connect", "127.0.0.1", gonePort, nullptr, 0, "TcpMessageClient socket error: "},
        {"a reset while receiving", "127.0.0.1", 0,
         [](int peer) {
             // After the client's frame, so its connect has completed.
             std::vector<uint8_t> first;
             TestServer::ReadExactly(peer, first, 5);
             TestServer::Reset(peer);
         },
         0, "TcpMessageClient socket error: "},
        {"a frame not whole in the receive time-out", "127.0.0.1", 0,
         [](int peer) {
             std::vector<uint8_t> first;
             TestServer::ReadExactly(peer, first, 5);
             TestServer::WriteAll(peer, {100, 0, 0, 0});
             TestServer::ReadAll(peer);
         },
         50, "not whole within the receive time-out"},
    };
    for (bool raising : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (raising ? ", the sink raising" : ""));
            NewClient();
            closed = 0;
            managed::Ref<ThreadRecordingListener> listener = managed::New<ThreadRecordingListener>();
            listener->raising = raising;
            VelmoraRuntime::LogChannel::AddListener(listener.Get());
            TestServer server(AF_INET);
            if (c.server)
                server.Run(c.server);
            int answer = -1;
            client->Connect(fwtest::Str(c.host).Get(), c.port != 0 ? c.port : int32_t(server.port),
                            [&](bool ok) { answer = ok ? 1 : 0; });
            EXPECT_TRUE(Pump([&] { return answer != -1; }));
            if (!c.server)
            {
                EXPECT_EQ(0, answer);
            }
            else
            {
                ASSERT_EQ(1, answer);
                if (c.receiveTimeout > 0)
                    client->set_ReceiveTimeout(c.receiveTimeout);
                client->Send(Bytes("x").Get(), {});
                client->BeginReceive();
                EXPECT_TRUE(Pump([&] { return closed == 1; }));
                Pump([] { return false; }, 20);
                EXPECT_EQ(1, closed);
            }
            {
                std::lock_guard<std::mutex> hold(listener->lock);
                ASSERT_FALSE(listener->texts.empty());
                EXPECT_NE(std::string::npos, listener->texts.back().find(c.logged)) << listener->texts.back();
                for (const std::thread::id& t : listener->threads)
                    EXPECT_EQ(mainThread, t);
            }
            VelmoraRuntime::LogChannel::RemoveListener(listener.Get());
            if (std::shared_ptr<pal::net::TcpSocket> s = client->GetSocket())
                s->Close();
            server.Join();
        }
}

// A Close made while the connect is still pending (its host resolving, or its socket
// connecting) ends it: the callback answers false, nothing stays open and Closed is not raised
// (the connection never opened). The resolver and the I/O thread are each held by a handler of
// this test's own while the client's request queues behind it, so the order is the API's.
TEST_F(TcpMessageClientTest, ACloseWhileTheConnectIsPendingAnswersFalseAndOpensNothing)
{
    TestServer server(AF_INET);
    ASSERT_TRUE(server.ok);
    TestServer holder(AF_INET);
    ASSERT_TRUE(holder.ok);
    for (const char* stage : {"resolving", "connecting"})
    {
        SCOPED_TRACE(stage);
        NewClient();
        closed = 0;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> held{false};
        std::shared_ptr<pal::net::TcpSocket> holding;
        if (std::string(stage) == "resolving")
        {
            pal::net::ResolveHost("127.0.0.1", [&held, released](pal::net::Resolution&&) {
                held = true;
                released.wait();
            });
        }
        else
        {
            // The holder's connect completes on the I/O thread and waits there.
            const pal::net::Address loopback = LoopbackAddress();
            std::string error;
            holding = pal::net::TcpSocket::Create(AF_INET, &error);
            ASSERT_TRUE(holding) << error;
            ASSERT_TRUE(holding->BeginConnect(
                loopback, holder.port,
                [&held, released](const pal::net::Completion&) {
                    held = true;
                    released.wait();
                },
                &error))
                << error;
        }
        while (!held)
            std::this_thread::yield();
        int answer = -1;
        client->Connect(fwtest::Str("127.0.0.1").Get(), server.port, [&](bool ok) { answer = ok ? 1 : 0; });
        // Connecting: the resolver publishes the socket and begins its connect, which the held
        // I/O thread cannot complete.
        if (std::string(stage) == "connecting")
            while (!client->GetSocket())
                std::this_thread::yield();
        client->Close();
        release.set_value();
        EXPECT_TRUE(Pump([&] { return answer != -1; }));
        EXPECT_EQ(0, answer);
        Pump([] { return false; }, 20);
        EXPECT_EQ(0, closed);
        std::shared_ptr<pal::net::TcpSocket> s = client->GetSocket();
        EXPECT_TRUE(!s || s->IsClosed());
        if (holding)
            holding->Close();
    }
}
// The peer reset the connection before the scripts close it (no receive was pending to see it):
// the shutdown fails, which is told, and the socket is still closed and Closed raised, as for
// any Close; a Close that gave up there kept the socket open.
TEST_F(TcpMessageClientTest, ACloseWhoseShutdownFailsStillClosesAndRaisesClosed)
{
    TestServer server(AF_INET);
    ASSERT_TRUE(server.ok);
    server.Run([](int peer) {
        std::vector<uint8_t> first;
        TestServer::ReadExactly(peer, first, 5);
        TestServer::Reset(peer);
    });
    ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
    client->Send(Bytes("x").Get(), {});
    server.Join();
    // Until the reset has arrived.
    pollfd p{client->GetSocket()->GetDescriptor(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 5000));
    client->Close();
    EXPECT_EQ(1, closed);
    EXPECT_TRUE(client->GetSocket()->IsClosed());
    ASSERT_FALSE(fwtest::EngineLog().empty());
    EXPECT_NE(std::string::npos, fwtest::EngineLog().back().text.find("TcpMessageClient socket error: "));
}
// A connected pal socket (to the loopback port) with a receive in flight whose handler is given.
std::shared_ptr<pal::net::TcpSocket> SocketReceiving(uint16_t port, pal::net::CompletionHandler handler,
                                                     uint8_t* buffer)
{
    std::string error;
    std::shared_ptr<pal::net::TcpSocket> s = pal::net::TcpSocket::Create(AF_INET, &error);
    std::promise<void> connected;
    auto done = [&](const pal::net::Completion&) { connected.set_value(); };
    if (!s || !s->BeginConnect(LoopbackAddress(), port, done, &error))
        return nullptr;
    connected.get_future().wait();
    if (!s->BeginReceive(buffer, 1, std::move(handler), &error))
        return nullptr;
    return s;
}

// The peer ends the connection while a receive is in flight, and the scripts close it before
// the main thread has run the failure the receive posted: Closed is raised once (by the Close),
// not again by the posted failure. The order is made with the I/O thread's own queue: once the
// peer's bytes are readable, two handlers deferred one after the other there have run only
// after the I/O thread's next wait, which returned the connection's event (or a sooner one did).
TEST_F(TcpMessageClientTest, AFailureAReceivePostedBeforeTheScriptsCloseRaisesNoSecondClosed)
{
    TestServer holder(AF_INET);
    ASSERT_TRUE(holder.ok);
    struct Case
    {
        const char* what;
        bool reset;
    };
    const Case cases[] = {{"the peer closes", false}, {"the peer resets", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NewClient();
        closed = 0;
        TestServer server(AF_INET);
        ASSERT_TRUE(server.ok);
        server.Run([&c](int peer) {
            std::vector<uint8_t> first;
            TestServer::ReadExactly(peer, first, 5);
            if (!c.reset)
            {
                shutdown(peer, SHUT_WR);
                TestServer::ReadAll(peer);
                return;
            }
            TestServer::Reset(peer);
        });
        ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
        client->Send(Bytes("x").Get(), {});
        client->BeginReceive();
        pollfd p{client->GetSocket()->GetDescriptor(), POLLIN, 0};
        ASSERT_EQ(1, poll(&p, 1, 5000));

        uint8_t first[1], second[1];
        std::promise<void> hopped;
        std::shared_ptr<pal::net::TcpSocket> later =
            SocketReceiving(holder.port, [&hopped](const pal::net::Completion&) { hopped.set_value(); }, second);
        ASSERT_TRUE(later);
        std::shared_ptr<pal::net::TcpSocket> sooner =
            SocketReceiving(holder.port, [later](const pal::net::Completion&) { later->Close(); }, first);
        ASSERT_TRUE(sooner);
        sooner->Close();
        hopped.get_future().wait();

        client->Close();
        EXPECT_EQ(1, closed);
        Pump([] { return false; }, 20);
        EXPECT_EQ(1, closed);
        EXPECT_TRUE(client->GetSocket()->IsClosed());
        server.Join();
    }
}
// A connected pal socket with a receive in flight that signals `hop` once its Close's failed
// completion ran on the I/O thread: a socket's handlers deferred before it have then run.
struct IoHop
{
    uint8_t byte[1];
    std::promise<void> hopped;
    std::shared_ptr<pal::net::TcpSocket> socket;
    explicit IoHop(uint16_t port)
    {
        socket = SocketReceiving(port, [this](const pal::net::Completion&) { hopped.set_value(); }, byte);
    }
    void Close()
    {
        socket->Close();
        hopped.get_future().wait();
    }
};

// Holds the I/O thread in a connect handler of its own until released.
struct IoHold
{
    std::promise<void> release;
    std::shared_ptr<pal::net::TcpSocket> socket;
    bool Hold(uint16_t port)
    {
        std::atomic<bool> held{false};
        std::shared_future<void> released = release.get_future().share();
        std::string error;
        socket = pal::net::TcpSocket::Create(AF_INET, &error);
        if (!socket || !socket->BeginConnect(
                           LoopbackAddress(), port,
                           [&held, released](const pal::net::Completion&) {
                               held = true;
                               released.wait();
                           },
                           &error))
            return false;
        while (!held)
            std::this_thread::yield();
        return true;
    }
    ~IoHold()
    {
        if (socket)
            socket->Close();
    }
};

// Records the thread its last copy goes on.
struct ThreadOfRelease
{
    std::shared_ptr<std::atomic<std::thread::id>> where = std::make_shared<std::atomic<std::thread::id>>();
    struct Mark
    {
        std::shared_ptr<std::atomic<std::thread::id>> where;
        ~Mark() { where->store(std::this_thread::get_id()); }
    };
    std::shared_ptr<Mark> Token()
    {
        std::shared_ptr<Mark> mark = std::make_shared<Mark>();
        mark->where = where;
        return mark;
    }
};

// The scripts drop every reference to a client whose receive or send is in flight, after its
// Close: the failed completion, run on the I/O thread, then holds the client's last reference
// (and a send's buffer with its callback). The client, its handlers and that callback (the
// scripts' delegates) go on the main thread, at its next collection; on the I/O thread their
// finalisers would run beside the scripts. The I/O thread is held while the Close queues the
// completion, and two hops after it tell when it ran.
TEST_F(TcpMessageClientTest, AClientDroppedWithAnOperationInFlightIsReleasedOnTheMainThread)
{
    for (bool sending : {false, true})
    {
        SCOPED_TRACE(sending ? "a send in flight, its callback held" : "a receive in flight");
        NewClient();
        closed = 0;
        TestServer server(AF_INET);
        ASSERT_TRUE(server.ok);
        std::promise<void> read;
        std::shared_future<void> mayRead = read.get_future().share();
        server.Run([mayRead](int peer) {
            mayRead.wait();
            TestServer::ReadAll(peer);
        });
        TestServer holder(AF_INET);
        ASSERT_TRUE(holder.ok);
        ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
        ThreadOfRelease handlers, callback;
        {
            std::shared_ptr<ThreadOfRelease::Mark> token = handlers.Token();
            client->add_Closed([token] {});
        }
        if (sending)
        {
            std::shared_ptr<ThreadOfRelease::Mark> token = callback.Token();
            // Larger than the loopback's buffers: the peer reads nothing yet, so it stays in flight.
            client->Send(Bytes(std::string(16 * 1024 * 1024, 's')).Get(), [token] {});
        }
        else
        {
            client->BeginReceive();
        }
        IoHop first(holder.port), second(holder.port);
        ASSERT_TRUE(first.socket && second.socket);
        {
            IoHold hold;
            ASSERT_TRUE(hold.Hold(holder.port));
            client->Close();
            EXPECT_EQ(1, closed);
            client = nullptr;
            first.socket->Close();
            hold.release.set_value();
            first.hopped.get_future().wait();
        }
        // The next turn of the I/O thread: the previous turn's completions are gone.
        second.Close();
        managed::CollectGarbage();
        EXPECT_EQ(mainThread, handlers.where->load());
        if (sending)
        {
            EXPECT_EQ(mainThread, callback.where->load());
        }
        read.set_value();
        server.Join();
    }
}

// A peer that reads nothing while the scripts Close with frames queued: the flush gives up after
// the send time-out, or CloseFlushMilliseconds without one, warns, and the connection is still
// closed with Closed raised; it waited for ever (the main thread stuck in Close). A watchdog
// resets the peer if Close has not returned after 5 s, so the old code fails instead of hanging.
TEST_F(TcpMessageClientTest, ACloseAgainstAPeerThatReadsNothingGivesUpWithinItsBound)
{
    struct RestoreFlush
    {
        int32_t saved = TcpMessageClient::CloseFlushMilliseconds;
        ~RestoreFlush() { TcpMessageClient::CloseFlushMilliseconds = saved; }
    } restore;
    TcpMessageClient::CloseFlushMilliseconds = 200;
    for (int32_t sendTimeout : {0, 200})
    {
        SCOPED_TRACE(sendTimeout == 0 ? "no send time-out" : "a send time-out of 200 ms");
        NewClient();
        closed = 0;
        TestServer server(AF_INET);
        ASSERT_TRUE(server.ok);
        std::promise<void> end;
        std::shared_future<void> ended = end.get_future().share();
        std::atomic<int> peerFd{-1};
        server.Run([ended, &peerFd](int peer) {
            peerFd = peer;
            ended.wait();
        });
        ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
        if (sendTimeout > 0)
            client->set_SendTimeout(sendTimeout);
        client->Send(Bytes(std::string(16 * 1024 * 1024, 'f')).Get(), {});
        client->Send(Bytes("queued").Get(), {});
        ASSERT_EQ(1, client->GetQueuedCount());
        std::promise<void> returned;
        std::thread watchdog([&returned, &peerFd] {
            if (returned.get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready)
                TestServer::Reset(peerFd.load());
        });
        const auto start = std::chrono::steady_clock::now();
        client->Close();
        const auto took = std::chrono::steady_clock::now() - start;
        returned.set_value();
        watchdog.join();
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_EQ(1, closed);
        EXPECT_TRUE(client->GetSocket()->IsClosed());
        ASSERT_FALSE(fwtest::EngineLog().empty());
        EXPECT_NE(std::string::npos, fwtest::EngineLog().back().text.find("timed out")) << fwtest::EngineLog().back().text;
        end.set_value();
        server.Join();
    }
}

// Nothing arrives after Closed: frames left in a chunk when a MessageReceived handler closes the
// connection, or a chunk posted before the scripts closed it, are dropped with the connection;
// they were delivered after Closed.
TEST_F(TcpMessageClientTest, NoMessageArrivesAfterTheConnectionClosed)
{
    for (bool handlerCloses : {true, false})
    {
        SCOPED_TRACE(handlerCloses ? "a handler closes on the first of two frames in one chunk"
                                   : "the scripts close after the chunk was posted");
        NewClient();
        messages.clear();
        closed = 0;
        TestServer server(AF_INET);
        ASSERT_TRUE(server.ok);
        TestServer holder(AF_INET);
        ASSERT_TRUE(holder.ok);
        server.Run([](int peer) {
            std::vector<uint8_t> both = Frame("a");
            std::vector<uint8_t> b = Frame("b");
            both.insert(both.end(), b.begin(), b.end());
            TestServer::WriteAll(peer, both);
            TestServer::ReadAll(peer);
        });
        ASSERT_EQ(1, ConnectTo("127.0.0.1", server.port));
        if (handlerCloses)
        {
            client->add_MessageReceived([this](managed::Array*, int32_t) { client->Close(); });
            client->BeginReceive();
            EXPECT_TRUE(Pump([&] { return closed == 1; }));
            Pump([] { return false; }, 20);
            EXPECT_EQ(std::vector<std::string>{"a"}, messages);
        }
        else
        {
            // The bytes wait in the socket before the receive begins; the receive's kick is
            // taken no later than the hop deferred after it, so two hops later the chunk is posted.
            IoHop first(holder.port), second(holder.port);
            pollfd p{client->GetSocket()->GetDescriptor(), POLLIN, 0};
            EXPECT_EQ(1, poll(&p, 1, 5000));
            EXPECT_TRUE(first.socket && second.socket);
            client->BeginReceive();
            first.Close();
            second.Close();
            client->Close();
            Pump([] { return false; }, 20);
            EXPECT_TRUE(messages.empty()) << messages.size();
        }
        EXPECT_EQ(1, closed);
        server.Join();
    }
}
} // namespace fwtcptests
