#pragma once
// Asynchronous TCP sockets over the Linux kernel's: host names resolved with getaddrinfo on
// one resolver thread, non-blocking connect, send and receive completed on one epoll I/O
// thread, shutdown and close, time-outs and keep-alive. At most one connect, one send and one
// receive are in flight per socket. A completion that arrives after Close reports
// kAlreadyClosed. All members are safe to call from any thread.
#include <sys/socket.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pal
{
namespace net
{
enum class Status
{
    kOk,
    kAlreadyClosed,
    kError,
};

struct Completion
{
    Status status = Status::kOk;
    // Bytes moved (send and receive); 0 from a receive: the peer closed.
    size_t bytes = 0;
    int error = 0;
    std::string message;
};
typedef std::function<void(const Completion&)> CompletionHandler;

struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int Family() const { return storage.ss_family; }
    // Numeric text form ("127.0.0.1", "::1").
    std::string ToString() const;
};

struct Resolution
{
    std::vector<Address> addresses; // in the resolver's order; empty when none
    int error = 0;                  // getaddrinfo's code, 0 on success
    std::string message;
};
typedef std::function<void(Resolution&&)> ResolveHandler;

// Resolves on the resolver thread (IPv4 and IPv6, stream sockets) and calls back there; the
// handler must not raise (as for the sockets' handlers).
void ResolveHost(const std::string& host, ResolveHandler handler);

class TcpSocket : public std::enable_shared_from_this<TcpSocket>
{
public:
    // A non-blocking stream socket of the family; null with the error's text on failure.
    static std::shared_ptr<TcpSocket> Create(int family, std::string* error);
    ~TcpSocket();

    // Each answers false with the error's text when the operation cannot start (closed,
    // one already in flight, bad argument); the handler then never runs. Handlers run on the
    // I/O thread and must not raise (one that does is reported on stderr and dropped, so the
    // thread goes on). The memory given to BeginSend / BeginReceive must stay valid until the
    // handler ran (hold it in the handler).
    bool BeginConnect(const Address& address, uint16_t port, CompletionHandler handler, std::string* error);
    bool BeginSend(const uint8_t* data, size_t length, CompletionHandler handler, std::string* error);
    // A receive given `waitMilliseconds` (0 or more) that gets no byte by then completes with
    // kError (ETIMEDOUT): the event loop never reads SO_RCVTIMEO, so this is the bound on a wait.
    bool BeginReceive(uint8_t* buffer, size_t length, CompletionHandler handler, std::string* error,
                      int32_t waitMilliseconds = -1);

    // Writes everything, waiting up to the send time-out for room, and in all no longer than
    // `waitMilliseconds` when that is 0 or more; false with the error.
    bool SendBlocking(const uint8_t* data, size_t length, std::string* error, int32_t waitMilliseconds = -1);
    // Both directions; false with the error (not connected, ...).
    bool Shutdown(std::string* error);
    // Closes the descriptor; operations in flight complete with kAlreadyClosed. Idempotent.
    void Close();

    bool IsConnected() const;
    bool IsClosed() const;

    // Milliseconds; 0 or -1 mean none (read back as 0), below -1 is an argument error.
    bool SetReceiveTimeout(int32_t milliseconds, std::string* error);
    bool SetSendTimeout(int32_t milliseconds, std::string* error);
    int32_t GetReceiveTimeout() const;
    int32_t GetSendTimeout() const;
    // The 12-byte value: on, idle time and interval (milliseconds), 32-bit little-endian each.
    bool SetKeepAlive(const uint8_t value[12], std::string* error);

    int GetDescriptor() const;

private:
    friend class IoThread;
    TcpSocket() = default;
    // On the I/O thread: tries the operations in flight.
    void Progress();

    mutable std::mutex m_Lock;
    int m_Fd = -1;
    uint64_t m_Id = 0;
    bool m_Connected = false;
    bool m_Closed = false;
    int32_t m_ReceiveTimeout = 0;
    int32_t m_SendTimeout = 0;

    bool m_Connecting = false;
    CompletionHandler m_ConnectHandler;
    const uint8_t* m_SendData = nullptr;
    size_t m_SendLength = 0;
    CompletionHandler m_SendHandler;
    uint8_t* m_ReceiveBuffer = nullptr;
    size_t m_ReceiveLength = 0;
    CompletionHandler m_ReceiveHandler;
    int64_t m_ReceiveDeadline = 0; // steady clock nanoseconds; 0: none
};
} // namespace net
} // namespace pal
