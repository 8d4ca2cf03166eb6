#include "platform/net/TcpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>

namespace pal
{
namespace net
{
namespace tcpsocket_detail
{
std::string ErrorText(int error)
{
    char buffer[256];
    return std::string(strerror_r(error, buffer, sizeof(buffer)));
}

// The I/O and resolver threads are shared by every socket: a handler that raises (it must not)
// is reported and dropped, so the thread, and every other socket's completions, go on.
template <typename Call> void RunHandler(Call&& call)
{
    try
    {
        call();
    }
    catch (...)
    {
        fputs("pal::net: a completion handler raised; the exception was dropped\n", stderr);
    }
}

bool Fail(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}
int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace tcpsocket_detail

// The epoll thread: progresses sockets whose descriptors became ready or whose operations
// were started, and runs completions that Close failed.
class IoThread
{
public:
    static IoThread& Get()
    {
        static IoThread thread;
        return thread;
    }

    uint64_t Register(const std::shared_ptr<TcpSocket>& socket, int fd)
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        uint64_t id = ++m_NextId;
        m_Sockets[id] = socket;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.u64 = id;
        epoll_ctl(m_Epoll, EPOLL_CTL_ADD, fd, &ev);
        return id;
    }
    void Unregister(uint64_t id, int fd)
    {
        epoll_ctl(m_Epoll, EPOLL_CTL_DEL, fd, nullptr);
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Sockets.erase(id);
    }
    // Progresses the socket on the I/O thread.
    void Kick(uint64_t id)
    {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Kicks.push_back(id);
        }
        Wake();
    }
    // Progresses the socket again once the steady clock reaches `deadline` (nanoseconds).
    void Arm(uint64_t id, int64_t deadline)
    {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Timers.emplace_back(id, deadline);
        }
        Wake();
    }
    void Defer(std::function<void()> call)
    {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Deferred.push_back(std::move(call));
        }
        Wake();
    }

private:
    IoThread()
    {
        m_Epoll = epoll_create1(EPOLL_CLOEXEC);
        m_Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        epoll_ctl(m_Epoll, EPOLL_CTL_ADD, m_Wake, &ev);
        m_Thread = std::thread([this] { Run(); });
    }
    ~IoThread()
    {
        m_Stop = true;
        Wake();
        m_Thread.join();
        close(m_Wake);
        close(m_Epoll);
    }
    void Wake()
    {
        uint64_t one = 1;
        ssize_t written = write(m_Wake, &one, sizeof(one));
        (void)written;
    }
    void Progress(uint64_t id)
    {
        std::shared_ptr<TcpSocket> socket;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            auto it = m_Sockets.find(id);
            if (it != m_Sockets.end())
                socket = it->second.lock();
        }
        if (socket)
            socket->Progress();
    }
    void Run()
    {
        epoll_event events[64];
        while (!m_Stop.load())
        {
            int count = epoll_wait(m_Epoll, events, 64, WaitMilliseconds());
            for (int i = 0; i < count; ++i)
            {
                if (events[i].data.u64 == 0)
                {
                    uint64_t value;
                    ssize_t got = read(m_Wake, &value, sizeof(value));
                    (void)got;
                    continue;
                }
                Progress(events[i].data.u64);
            }
            std::deque<uint64_t> kicks;
            std::deque<std::function<void()>> deferred;
            {
                std::lock_guard<std::mutex> hold(m_Lock);
                kicks.swap(m_Kicks);
                deferred.swap(m_Deferred);
            }
            for (uint64_t id : kicks)
                Progress(id);
            for (uint64_t id : TakeExpired())
                Progress(id);
            for (std::function<void()>& call : deferred)
                tcpsocket_detail::RunHandler(call);
        }
    }

    // Until the earliest timer, rounded up; -1 with none.
    int WaitMilliseconds()
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Timers.empty())
            return -1;
        int64_t earliest = m_Timers.front().second;
        for (const auto& t : m_Timers)
            earliest = std::min(earliest, t.second);
        const int64_t left = earliest - tcpsocket_detail::SteadyNanoseconds();
        return left <= 0 ? 0 : int(std::min<int64_t>((left + 999999) / 1000000, 1 << 30));
    }
    std::vector<uint64_t> TakeExpired()
    {
        std::vector<uint64_t> expired;
        const int64_t now = tcpsocket_detail::SteadyNanoseconds();
        std::lock_guard<std::mutex> hold(m_Lock);
        for (size_t i = 0; i < m_Timers.size();)
        {
            if (m_Timers[i].second > now)
            {
                ++i;
                continue;
            }
            expired.push_back(m_Timers[i].first);
            m_Timers[i] = m_Timers.back();
            m_Timers.pop_back();
        }
        return expired;
    }

    int m_Epoll = -1;
    int m_Wake = -1;
    std::atomic<bool> m_Stop{false};
    std::mutex m_Lock;
    uint64_t m_NextId = 0;
    std::unordered_map<uint64_t, std::weak_ptr<TcpSocket>> m_Sockets;
    std::deque<uint64_t> m_Kicks;
    std::deque<std::function<void()>> m_Deferred;
    std::vector<std::pair<uint64_t, int64_t>> m_Timers;
    std::thread m_Thread;
};

// The resolver thread: one getaddrinfo at a time, in request order.
class ResolverThread
{
public:
    static ResolverThread& Get()
    {
        static ResolverThread thread;
        return thread;
    }
    void Add(std::string host, ResolveHandler handler)
    {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Queue.emplace_back(std::move(host), std::move(handler));
        }
        m_Ready.notify_one();
    }

private:
    ResolverThread() : m_Thread([this] { Run(); }) {}
    ~ResolverThread()
    {
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Stop = true;
        }
        m_Ready.notify_one();
        m_Thread.join();
    }
    void Run()
    {
        for (;;)
        {
            std::pair<std::string, ResolveHandler> job;
            {
                std::unique_lock<std::mutex> hold(m_Lock);
                m_Ready.wait(hold, [this] { return m_Stop || !m_Queue.empty(); });
                if (m_Queue.empty())
                    return;
                job = std::move(m_Queue.front());
                m_Queue.pop_front();
            }
            Resolution result;
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* list = nullptr;
            int code = getaddrinfo(job.first.c_str(), nullptr, &hints, &list);
            if (code != 0)
            {
                result.error = code;
                result.message = code == EAI_SYSTEM ? tcpsocket_detail::ErrorText(errno) : gai_strerror(code);
            }
            for (addrinfo* a = list; a != nullptr; a = a->ai_next)
            {
                if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                Address address;
                memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
                address.length = a->ai_addrlen;
                result.addresses.push_back(address);
            }
            if (list != nullptr)
                freeaddrinfo(list);
            tcpsocket_detail::RunHandler([&] { job.second(std::move(result)); });
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Ready;
    std::deque<std::pair<std::string, ResolveHandler>> m_Queue;
    bool m_Stop = false;
    std::thread m_Thread;
};

void ResolveHost(const std::string& host, ResolveHandler handler)
{
    ResolverThread::Get().Add(host, std::move(handler));
}

std::string Address::ToString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text, sizeof(text));
    else if (storage.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text, sizeof(text));
    return text;
}

std::shared_ptr<TcpSocket> TcpSocket::Create(int family, std::string* error)
{
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
    {
        tcpsocket_detail::Fail(error, tcpsocket_detail::ErrorText(errno));
        return nullptr;
    }
    std::shared_ptr<TcpSocket> made(new TcpSocket());
    made->m_Fd = fd;
    made->m_Id = IoThread::Get().Register(made, fd);
    return made;
}

TcpSocket::~TcpSocket()
{
    if (!m_Closed && m_Fd >= 0)
    {
        IoThread::Get().Unregister(m_Id, m_Fd);
        close(m_Fd);
    }
}

bool TcpSocket::BeginConnect(const Address& address, uint16_t port, CompletionHandler handler, std::string* error)
{
    Address target = address;
    if (target.Family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&target.storage)->sin_port = htons(port);
    else if (target.Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&target.storage)->sin6_port = htons(port);
    else
        return tcpsocket_detail::Fail(error, "Address family not supported");
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Closed)
            return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
        if (m_Connecting || m_Connected)
            return tcpsocket_detail::Fail(error, "The socket is already connected or connecting");
        if (connect(m_Fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0 &&
            errno != EINPROGRESS)
            return tcpsocket_detail::Fail(error, tcpsocket_detail::ErrorText(errno));
        m_Connecting = true;
        m_ConnectHandler = std::move(handler);
    }
    IoThread::Get().Kick(m_Id);
    return true;
}

bool TcpSocket::BeginSend(const uint8_t* data, size_t length, CompletionHandler handler, std::string* error)
{
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Closed)
            return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
        if (!m_Connected)
            return tcpsocket_detail::Fail(error, "The socket is not connected");
        if (m_SendHandler)
            return tcpsocket_detail::Fail(error, "A send is already in progress");
        m_SendData = data;
        m_SendLength = length;
        m_SendHandler = std::move(handler);
    }
    IoThread::Get().Kick(m_Id);
    return true;
}

bool TcpSocket::BeginReceive(uint8_t* buffer, size_t length, CompletionHandler handler, std::string* error,
                             int32_t waitMilliseconds)
{
    const int64_t deadline =
        waitMilliseconds < 0 ? 0 : std::max<int64_t>(1, tcpsocket_detail::SteadyNanoseconds() + int64_t(waitMilliseconds) * 1000000);
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Closed)
            return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
        if (!m_Connected)
            return tcpsocket_detail::Fail(error, "The socket is not connected");
        if (m_ReceiveHandler)
            return tcpsocket_detail::Fail(error, "A receive is already in progress");
        m_ReceiveBuffer = buffer;
        m_ReceiveLength = length;
        m_ReceiveHandler = std::move(handler);
        m_ReceiveDeadline = deadline;
    }
    if (deadline != 0)
        IoThread::Get().Arm(m_Id, deadline);
    IoThread::Get().Kick(m_Id);
    return true;
}

void TcpSocket::Progress()
{
    // Each finished operation's handler with its result, run after the lock is left.
    std::vector<std::pair<CompletionHandler, Completion>> done;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Closed)
            return;
        if (m_Connecting)
        {
            pollfd p{m_Fd, POLLOUT, 0};
            if (poll(&p, 1, 0) > 0)
            {
                int soError = 0;
                socklen_t length = sizeof(soError);
                getsockopt(m_Fd, SOL_SOCKET, SO_ERROR, &soError, &length);
                Completion c;
                if (soError == 0)
                {
                    m_Connected = true;
                }
                else
                {
                    c.status = Status::kError;
                    c.error = soError;
                    c.message = tcpsocket_detail::ErrorText(soError);
                }
                m_Connecting = false;
                done.emplace_back(std::move(m_ConnectHandler), c);
                m_ConnectHandler = nullptr;
            }
        }
        if (m_SendHandler)
        {
            ssize_t n = send(m_Fd, m_SendData, m_SendLength, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            {
                Completion c;
                if (n >= 0)
                {
                    c.bytes = size_t(n);
                }
                else
                {
                    c.status = Status::kError;
                    c.error = errno;
                    c.message = tcpsocket_detail::ErrorText(errno);
                }
                done.emplace_back(std::move(m_SendHandler), c);
                m_SendHandler = nullptr;
                m_SendData = nullptr;
            }
        }
        if (m_ReceiveHandler)
        {
            ssize_t n = recv(m_Fd, m_ReceiveBuffer, m_ReceiveLength, MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            {
                Completion c;
                if (n >= 0)
                {
                    c.bytes = size_t(n);
                }
                else
                {
                    c.status = Status::kError;
                    c.error = errno;
                    c.message = tcpsocket_detail::ErrorText(errno);
                }
                done.emplace_back(std::move(m_ReceiveHandler), c);
                m_ReceiveHandler = nullptr;
                m_ReceiveBuffer = nullptr;
            }
            else if (m_ReceiveDeadline != 0 && tcpsocket_detail::SteadyNanoseconds() >= m_ReceiveDeadline)
            {
                Completion c;
                c.status = Status::kError;
                c.error = ETIMEDOUT;
                c.message = tcpsocket_detail::ErrorText(ETIMEDOUT);
                done.emplace_back(std::move(m_ReceiveHandler), c);
                m_ReceiveHandler = nullptr;
                m_ReceiveBuffer = nullptr;
            }
        }
    }
    for (auto& d : done)
        if (d.first)
            tcpsocket_detail::RunHandler([&] { d.first(d.second); });
}

bool TcpSocket::SendBlocking(const uint8_t* data, size_t length, std::string* error, int32_t waitMilliseconds)
{
    std::unique_lock<std::mutex> hold(m_Lock);
    if (m_Closed)
        return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
    if (!m_Connected)
        return tcpsocket_detail::Fail(error, "The socket is not connected");
    const int64_t deadline =
        waitMilliseconds < 0 ? 0 : tcpsocket_detail::SteadyNanoseconds() + int64_t(waitMilliseconds) * 1000000;
    auto writeAll = [this, deadline](const uint8_t* bytes, size_t count, std::string* why) {
        size_t written = 0;
        while (written < count)
        {
            ssize_t n = send(m_Fd, bytes + written, count - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
            {
                written += size_t(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return tcpsocket_detail::Fail(why, tcpsocket_detail::ErrorText(errno));
            int wait = m_SendTimeout > 0 ? m_SendTimeout : -1;
            if (deadline != 0)
            {
                const int64_t left = deadline - tcpsocket_detail::SteadyNanoseconds();
                if (left <= 0)
                    return tcpsocket_detail::Fail(why, "Connection timed out");
                const int bound = int(std::min<int64_t>((left + 999999) / 1000000, 1 << 30));
                wait = wait < 0 ? bound : std::min(wait, bound);
            }
            pollfd p{m_Fd, POLLOUT, 0};
            int ready = poll(&p, 1, wait);
            if (ready == 0)
                return tcpsocket_detail::Fail(why, "Connection timed out");
            if (ready < 0 && errno != EINTR)
                return tcpsocket_detail::Fail(why, tcpsocket_detail::ErrorText(errno));
        }
        return true;
    };
    // A send in flight is finished first, so its bytes are not cut by the new ones; its
    // handler then reports every byte written.
    if (m_SendHandler)
    {
        CompletionHandler handler = std::move(m_SendHandler);
        m_SendHandler = nullptr;
        Completion c;
        c.bytes = m_SendLength;
        if (!writeAll(m_SendData, m_SendLength, error))
            return false;
        m_SendData = nullptr;
        IoThread::Get().Defer([handler, c] { handler(c); });
    }
    return writeAll(data, length, error);
}

bool TcpSocket::Shutdown(std::string* error)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Closed)
        return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
    if (shutdown(m_Fd, SHUT_RDWR) != 0)
        return tcpsocket_detail::Fail(error, tcpsocket_detail::ErrorText(errno));
    return true;
}

void TcpSocket::Close()
{
    std::vector<CompletionHandler> pending;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Closed)
            return;
        m_Closed = true;
        m_Connected = false;
        IoThread::Get().Unregister(m_Id, m_Fd);
        close(m_Fd);
        for (CompletionHandler* h : {&m_ConnectHandler, &m_SendHandler, &m_ReceiveHandler})
            if (*h)
            {
                pending.push_back(std::move(*h));
                *h = nullptr;
            }
        m_Connecting = false;
        m_SendData = nullptr;
        m_ReceiveBuffer = nullptr;
    }
    Completion closed;
    closed.status = Status::kAlreadyClosed;
    closed.message = "Cannot access a disposed object";
    for (CompletionHandler& h : pending)
        IoThread::Get().Defer([h, closed] { h(closed); });
}

bool TcpSocket::IsConnected() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Connected && !m_Closed;
}

bool TcpSocket::IsClosed() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Closed;
}

namespace tcpsocket_detail
{
bool SetTimeout(int fd, int option, int32_t milliseconds, int32_t& stored, std::string* error)
{
    if (milliseconds < -1)
        return Fail(error, "Specified argument was out of the range of valid values.");
    int32_t value = milliseconds == -1 ? 0 : milliseconds;
    timeval tv{};
    tv.tv_sec = value / 1000;
    tv.tv_usec = (value % 1000) * 1000;
    if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) != 0)
        return Fail(error, ErrorText(errno));
    stored = value;
    return true;
}

int32_t ReadLE32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
} // namespace tcpsocket_detail

bool TcpSocket::SetReceiveTimeout(int32_t milliseconds, std::string* error)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Closed)
        return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
    return tcpsocket_detail::SetTimeout(m_Fd, SO_RCVTIMEO, milliseconds, m_ReceiveTimeout, error);
}

bool TcpSocket::SetSendTimeout(int32_t milliseconds, std::string* error)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Closed)
        return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
    return tcpsocket_detail::SetTimeout(m_Fd, SO_SNDTIMEO, milliseconds, m_SendTimeout, error);
}

int32_t TcpSocket::GetReceiveTimeout() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_ReceiveTimeout;
}

int32_t TcpSocket::GetSendTimeout() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_SendTimeout;
}

bool TcpSocket::SetKeepAlive(const uint8_t value[12], std::string* error)
{
    int on = tcpsocket_detail::ReadLE32(value) != 0 ? 1 : 0;
    int32_t idle = tcpsocket_detail::ReadLE32(value + 4);
    int32_t interval = tcpsocket_detail::ReadLE32(value + 8);
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Closed)
        return tcpsocket_detail::Fail(error, "Cannot access a closed socket");
    if (setsockopt(m_Fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0)
        return tcpsocket_detail::Fail(error, tcpsocket_detail::ErrorText(errno));
    if (on == 0)
        return true;
    // The kernel counts whole seconds; at least one.
    int idleSeconds = idle > 1000 ? idle / 1000 : 1;
    int intervalSeconds = interval > 1000 ? interval / 1000 : 1;
    if (setsockopt(m_Fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof(idleSeconds)) != 0 ||
        setsockopt(m_Fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof(intervalSeconds)) != 0)
        return tcpsocket_detail::Fail(error, tcpsocket_detail::ErrorText(errno));
    return true;
}

int TcpSocket::GetDescriptor() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Fd;
}
} // namespace net
} // namespace pal
