#pragma once
// A loopback server of clips that misbehave, for the remote media paths' tests: it accepts and
// never answers, drips a byte at a time, sends an endless chunked body, or announces a huge
// Content-Length and streams towards it. Whatever the request asks (ranges included) it answers
// the same way. Every body it sends is bounded (kMaxBodyBytes, or the drip's time), it counts
// what it sent, and it stops, closing every connection, when destroyed. Header-only: the engine's
// provider tests and the platform path's tests both use it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostileclips
{
enum class Behaviour
{
    kSilent,         // reads the request, answers nothing
    kDrip,           // announces 1 MB and sends one byte each 20 ms
    kEndlessChunked, // a chunked body of 64 KiB chunks that does not end (up to kMaxBodyBytes)
    kHugeLength,     // Content-Length 1.5 GB, then body bytes as fast as they are taken
    kBurstThenStall, // announces 64 MiB, sends kBurstBytes at once, then nothing until released
};

inline const char* BehaviourName(Behaviour b)
{
    switch (b)
    {
    case Behaviour::kSilent:
        return "accepts and never answers";
    case Behaviour::kDrip:
        return "slow drip";
    case Behaviour::kEndlessChunked:
        return "endless chunked body";
    case Behaviour::kHugeLength:
        return "huge Content-Length";
    case Behaviour::kBurstThenStall:
        return "a burst, then a stall";
    }
    return "?";
}

class HostileClipServer
{
public:
    // What the server sends at most on one connection (past this it closes it): far above any cap
    // a test sets, so a client that takes it all is caught by the bytes counted.
    static constexpr uint64_t kMaxBodyBytes = 96ull << 20;
    // What kBurstThenStall sends before it stalls: under the old rule of a second per 64 KiB it
    // earned a download 128 s more.
    static constexpr uint64_t kBurstBytes = 8ull << 20;

    explicit HostileClipServer(Behaviour behaviour) : m_Behaviour(behaviour)
    {
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_Listener, 16);
        socklen_t length = sizeof(address);
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Acceptor = std::thread([this] { Accept(); });
    }
    ~HostileClipServer()
    {
        m_Stop.store(true);
        m_Acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            threads.swap(m_Threads);
        }
        for (std::thread& t : threads)
            t.join();
        close(m_Listener);
    }
    HostileClipServer(const HostileClipServer&) = delete;
    HostileClipServer& operator=(const HostileClipServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    uint64_t BytesSent() const { return m_Sent.load(); }
    size_t Connections() const { return m_Connections.load(); }
    // Connections whose client closed (or stopped taking bytes and went) before the server ended.
    size_t ClosedByClient() const { return m_ClosedByClient.load(); }
    // Connections that sent their burst and now hold (kBurstThenStall).
    size_t Stalled() const { return m_Stalled.load(); }
    // Stalled connections close (the body ends short).
    void Release() { m_Released.store(true); }

private:
    void Accept()
    {
        while (!m_Stop.load())
        {
            pollfd p = {m_Listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int fd = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_Connections;
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Threads.size() >= 64)
            {
                close(fd);
                continue;
            }
            m_Threads.emplace_back([this, fd] { Serve(fd); });
        }
    }
    // Sends all of `bytes` unless the client goes or the server stops; false then.
    bool Send(int fd, const char* bytes, size_t length)
    {
        while (length > 0)
        {
            if (m_Stop.load())
                return false;
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            if (p.revents & (POLLERR | POLLHUP))
            {
                ++m_ClosedByClient;
                return false;
            }
            const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
            if (n <= 0)
            {
                ++m_ClosedByClient;
                return false;
            }
            m_Sent += uint64_t(n);
            bytes += n;
            length -= size_t(n);
        }
        return true;
    }
    // True once the client has closed its side (a read of 0 or an error).
    bool ClientGone(int fd)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return false;
        char scratch[4096];
        const ssize_t n = recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    void Serve(int fd)
    {
        // The request head (whatever it asks for).
        std::string head;
        char buffer[4096];
        while (!m_Stop.load() && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
        {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            head.append(buffer, size_t(n));
        }
        const std::vector<char> block(64 * 1024, 'x');
        switch (m_Behaviour)
        {
        case Behaviour::kSilent:
            while (!m_Stop.load())
            {
                if (ClientGone(fd))
                {
                    ++m_ClosedByClient;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            break;
        case Behaviour::kDrip:
        {
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nAccept-Ranges: none\r\n\r\n";
            if (!Send(fd, answer.data(), answer.size()))
                break;
            // Thirty seconds at most.
            for (int i = 0; i < 1500 && !m_Stop.load(); ++i)
            {
                if (ClientGone(fd))
                {
                    ++m_ClosedByClient;
                    break;
                }
                if (!Send(fd, "x", 1))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            break;
        }
        case Behaviour::kEndlessChunked:
        {
            const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            if (!Send(fd, answer.data(), answer.size()))
                break;
            char size[16];
            const int sizeLength = std::snprintf(size, sizeof(size), "%zx\r\n", block.size());
            bool going = true;
            for (uint64_t sent = 0; going && sent < kMaxBodyBytes; sent += block.size())
                going = Send(fd, size, size_t(sizeLength)) && Send(fd, block.data(), block.size()) && Send(fd, "\r\n", 2);
            if (going)
                Send(fd, "0\r\n\r\n", 5);
            break;
        }
        case Behaviour::kHugeLength:
        {
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1500000000\r\n\r\n";
            if (!Send(fd, answer.data(), answer.size()))
                break;
            bool going = true;
            for (uint64_t sent = 0; going && sent < kMaxBodyBytes; sent += block.size())
                going = Send(fd, block.data(), block.size());
            break;
        }
        case Behaviour::kBurstThenStall:
        {
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(64ull << 20) + "\r\n\r\n";
            bool going = Send(fd, answer.data(), answer.size());
            for (uint64_t sent = 0; going && sent < kBurstBytes; sent += block.size())
                going = Send(fd, block.data(), block.size());
            if (!going)
                break;
            ++m_Stalled;
            while (!m_Stop.load() && !m_Released.load())
            {
                if (ClientGone(fd))
                {
                    ++m_ClosedByClient;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            --m_Stalled;
            break;
        }
        }
        close(fd);
    }

    Behaviour m_Behaviour;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<uint64_t> m_Sent{0};
    std::atomic<size_t> m_Connections{0};
    std::atomic<size_t> m_ClosedByClient{0};
    std::atomic<size_t> m_Stalled{0};
    std::atomic<bool> m_Released{false};
    std::thread m_Acceptor;
    std::mutex m_Mutex;
    std::vector<std::thread> m_Threads;
};
} // namespace hostileclips
