#pragma once
// A TCP connection for length-prefixed binary messages: each frame is a 4-byte little-endian
// payload length and the payload, both ways. Resolution, connect, send and receive complete
// on the platform's I/O threads, which touch only the socket and the buffer in flight and hand
// every result, warnings included, to the main thread with Scheduler::PostToMainThread (a
// managed exception raised on those threads, by a log sink or a script, has no handler there).
// Warnings and errors go to the "TcpMessageClient" channel; one whose sink raises is dropped.
// Close while the connect is pending (resolving or connecting) ends it: the callback answers
// false and Closed is not raised; Close of an open connection always closes it and raises Closed,
// its flush of queued frames bounded (CloseFlushMilliseconds without a send time-out). No frame
// is delivered after Closed. The threads may hold a client's last reference: it is then
// released on the main thread, at its next collection (the handlers are the scripts').
//
// The peer's bytes are outside data: a negative length prefix, or one above MaxFrameLength,
// sizes nothing; it is logged as an error, the socket is closed and Closed raised once. A frame
// whose first byte arrived must be whole within the receive time-out (kFrameDeadlineMilliseconds
// when none is set), else the socket is closed and Closed raised: a peer that stalls mid-frame
// holds neither the buffer nor the connection.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "framework/scheduling/Action.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Delegate;
class String;
} // namespace managed

namespace pal
{
namespace net
{
class TcpSocket;
}
} // namespace pal

namespace VelmoraRuntime
{
class LogChannel;
enum class LogLevel : int32_t;

// The unread bytes of the stream: from ReadPos up to WritePos of Buffer.
class ReceiveBuffer : public managed::Object
{
    MANAGED_OBJECT(ReceiveBuffer)
public:
    explicit ReceiveBuffer(int32_t size);
    int32_t get_Available() const { return WritePos - ReadPos; }
    // Room for n bytes after the answer (the write offset): compacts or grows (doubling).
    int32_t PrepareWrite(int32_t n);
    // False when WritePos would pass the end (then it stops at the end).
    bool CommitWrite(int32_t n);
    void Consume(int32_t n);

    managed::Ref<managed::Array> Buffer;
    int32_t ReadPos = 0;
    int32_t WritePos = 0;
};

// One frame to send, pooled (at most 8 kept) with its reusable frame bytes.
class SendBuffer : public managed::Object
{
    MANAGED_OBJECT(SendBuffer)
public:
    SendBuffer();
    static managed::Ref<SendBuffer> Get();
    static void Return(SendBuffer* buffer);
    static void SetPayload(SendBuffer* buffer, const managed::Array* data);
    static int32_t GetPoolCount();

    int32_t Length = 0;
    int32_t SentOffset = 0;
    Action Callback;
    std::vector<uint8_t> Frame;
    bool hasFrame = false;
};

class TcpMessageClient : public managed::Object
{
    MANAGED_OBJECT(TcpMessageClient)
public:
    static const char* const kLogName;
    static const int32_t kReceiveChunk = 2048;
    // The largest payload a received length prefix may announce (default 64 MiB).
    static int32_t MaxFrameLength;
    // How long a started frame may take when the scripts set no receive time-out.
    static const int32_t kFrameDeadlineMilliseconds = 60000;
    // How long Close may wait for the peer to take the queued frames when the scripts set no send
    // time-out (a peer that reads nothing would otherwise hold the main thread for ever).
    static int32_t CloseFlushMilliseconds;

    TcpMessageClient();
    ~TcpMessageClient() override;

    // The callback (may be empty) gets true once connected, false on any failure, always on
    // the main thread, except that a client whose host already resolved (or is resolving)
    // answers false at once on the calling thread.
    void Connect(const managed::String* host, int32_t port, std::function<void(bool)> callback);
    void BeginReceive();
    void Send(const managed::Array* data, Action callback);
    void Close();
    void SetKeepAlive(int32_t on, int32_t idle, int32_t interval);
    int32_t get_ReceiveTimeout();
    void set_ReceiveTimeout(int32_t milliseconds);
    int32_t get_SendTimeout();
    void set_SendTimeout(int32_t milliseconds);

    typedef std::function<void()> ClosedHandler;
    typedef std::function<void(managed::Array* frame, int32_t length)> MessageHandler;
    // Handles for removal; main thread only.
    uint64_t add_Closed(ClosedHandler handler);
    void remove_Closed(uint64_t handle);
    uint64_t add_MessageReceived(MessageHandler handler);
    void remove_MessageReceived(uint64_t handle);
    // The scripts' forms.
    void AddClosedDelegate(managed::Delegate* handler);
    void RemoveClosedDelegate(managed::Delegate* handler);
    void AddMessageReceivedDelegate(managed::Delegate* handler);
    void RemoveMessageReceivedDelegate(managed::Delegate* handler);
    void ConnectDelegate(managed::String* host, int32_t port, managed::Delegate* callback);
    void SendDelegate(managed::Array* data, managed::Delegate* callback);

    // Main thread: the frames that the received chunk of n bytes completes.
    void ProcessReceived(int32_t n);

    std::shared_ptr<pal::net::TcpSocket> GetSocket();
    ReceiveBuffer* GetReceiveBuffer() const { return m_ReceiveBuffer.Get(); }
    managed::Array* GetFrameBuffer() const { return m_FrameBuffer.Get(); }
    bool IsSending() const { return m_Sending; }
    int32_t GetQueuedCount() const { return int32_t(m_SendQueue.size()); }
    static LogChannel* GetLog();

private:
    void SendNext();
    void RaiseClosed();
    // Closes the socket and raises Closed (what the posted closes do).
    void CloseSocketAndRaise();
    // From a completion (any thread): CloseAfterFailure on the main thread.
    void PostFailure(LogLevel level, std::string text);
    // Main thread, for a failure a completion posted: logs the text (if any) and closes, unless
    // the scripts closed the connection first.
    void CloseAfterFailure(LogLevel level, const std::string& text);
    void Warn(const std::string& message);
    void StartConnect(const std::string& host, int32_t port);
    // Main thread: the pending connect's callback, taken, answers.
    void AnswerConnect(bool connected);
    void PublishSocket(std::shared_ptr<pal::net::TcpSocket> socket);
    std::shared_ptr<pal::net::TcpSocket> RequireSocket();

    std::mutex m_SocketLock;
    std::shared_ptr<pal::net::TcpSocket> m_Socket;
    bool m_Resolving = false;
    std::function<void(bool)> m_ConnectCallback; // main thread only
    bool m_CloseRequested = false; // Close called while resolving
    bool m_FramingFailed = false;
    int64_t m_FrameDeadline = 0; // steady clock nanoseconds by which the started frame must be whole; 0: none
    managed::Ref<ReceiveBuffer> m_ReceiveBuffer;
    managed::Ref<managed::Array> m_FrameBuffer;
    std::deque<managed::Ref<SendBuffer>> m_SendQueue;
    bool m_Sending = false;
    uint64_t m_NextHandle = 0;
    std::vector<std::pair<uint64_t, ClosedHandler>> m_Closed;
    std::vector<std::pair<uint64_t, MessageHandler>> m_MessageReceived;
    std::vector<std::pair<managed::Ref<managed::Delegate>, uint64_t>> m_DelegateHandles;
};

// Class records in "VelmoraRuntime.dll" (once).
managed::Class* RegisterTcpMessageClientClass();
} // namespace VelmoraRuntime
