#include "framework/net/TcpMessageClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "platform/net/TcpSocket.h"

namespace VelmoraRuntime
{
const char* const TcpMessageClient::kLogName = "TcpMessageClient";
int32_t TcpMessageClient::MaxFrameLength = 64 * 1024 * 1024;
int32_t TcpMessageClient::CloseFlushMilliseconds = 5000;

namespace tcpclient_detail
{
const char* const kWarningPrefix = "TcpMessageClient socket error: ";
const char* const kNoAddress = "TcpMessageClient: the host name has no address";
const char* const kOverflow = "TcpMessageClient: receive buffer overflow";
const char* const kFrameTimedOut = "TcpMessageClient: a started frame was not whole within the receive time-out, connection closed";

managed::Ref<managed::Array> NewBytes(int32_t length)
{
    return managed::Array::New(managed::Corlib().byte, uint64_t(length));
}

LogChannel* Log()
{
    static LogChannel* channel = LogChannel::Get(TcpMessageClient::kLogName).Get(); // channels live forever
    return channel;
}

// The pool lives for the whole process; main thread only.
std::vector<managed::Ref<SendBuffer>>& Pool()
{
    static std::vector<managed::Ref<SendBuffer>>* pool = new std::vector<managed::Ref<SendBuffer>>();
    return *pool;
}

// A log sink may raise (it reaches the engine or the scripts); a warning that cannot be written
// must not stop the result it goes with, so its failure is dropped.
void LogQuietly(LogLevel level, const std::string& text)
{
    try
    {
        Log()->LogText(level, text);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}

void LogErrorFull(const managed::ManagedExceptionThrow& failure)
{
    try
    {
        Log()->Exception(failure.exception.Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}
} // namespace tcpclient_detail

// ---- ReceiveBuffer ----------------------------------------------------------------------------
ReceiveBuffer::ReceiveBuffer(int32_t size) : Buffer(tcpclient_detail::NewBytes(size)) {}

int32_t ReceiveBuffer::PrepareWrite(int32_t n)
{
    int32_t length = int32_t(Buffer->GetLength());
    if (length - WritePos >= n)
        return WritePos;
    int32_t available = get_Available();
    int32_t needed = n + available;
    uint8_t* data = Buffer->Data<uint8_t>();
    // Grows only when the whole array is too small; otherwise the unread bytes move to the
    // start (measured from ReadPos the test would always fail here, and a stream whose chunks
    // end mid-frame would double the array without bound).
    if (length < needed)
    {
        int32_t grown = length * 2 > needed ? length * 2 : needed;
        managed::Ref<managed::Array> bigger = tcpclient_detail::NewBytes(grown);
        memcpy(bigger->Data<uint8_t>(), data + ReadPos, size_t(available));
        Buffer = bigger;
    }
    else
    {
        memmove(data, data + ReadPos, size_t(available));
    }
    ReadPos = 0;
    WritePos = available;
    return WritePos;
}

bool ReceiveBuffer::CommitWrite(int32_t n)
{
    int64_t end = int64_t(WritePos) + n;
    int32_t length = int32_t(Buffer->GetLength());
    if (end > length)
    {
        WritePos = length;
        return false;
    }
    WritePos = int32_t(end);
    return true;
}

void ReceiveBuffer::Consume(int32_t n)
{
    ReadPos += n;
    if (ReadPos >= WritePos)
    {
        ReadPos = 0;
        WritePos = 0;
    }
}

// ---- SendBuffer -------------------------------------------------------------------------------
// A buffer in flight is held by the I/O thread's completion, and its callback may be a script's.
SendBuffer::SendBuffer()
{
    SetFlags(kFlagReleaseOnMainThread);
}

managed::Ref<SendBuffer> SendBuffer::Get()
{
    std::vector<managed::Ref<SendBuffer>>& pool = tcpclient_detail::Pool();
    if (pool.empty())
        return managed::New<SendBuffer>();
    managed::Ref<SendBuffer> buffer = std::move(pool.back());
    pool.pop_back();
    return buffer;
}

void SendBuffer::Return(SendBuffer* buffer)
{
    std::vector<managed::Ref<SendBuffer>>& pool = tcpclient_detail::Pool();
    if (pool.size() > 7)
        return;
    buffer->Length = 0;
    buffer->SentOffset = 0;
    buffer->Callback.Reset();
    pool.push_back(buffer);
}

int32_t SendBuffer::GetPoolCount()
{
    return int32_t(tcpclient_detail::Pool().size());
}

void SendBuffer::SetPayload(SendBuffer* buffer, const managed::Array* data)
{
    if (data == nullptr)
        managed::Raise(managed::NewArgumentNullException("data"));
    uint32_t length = uint32_t(data->GetLength());
    if (buffer->hasFrame)
    {
        buffer->Frame.clear();
    }
    else
    {
        buffer->Frame.reserve(size_t(length) + 4);
        buffer->hasFrame = true;
    }
    const uint8_t prefix[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    buffer->Frame.insert(buffer->Frame.end(), prefix, prefix + 4);
    const uint8_t* bytes = static_cast<const uint8_t*>(data->GetData());
    buffer->Frame.insert(buffer->Frame.end(), bytes, bytes + length);
    buffer->Length = int32_t(length);
}

// ---- TcpMessageClient -------------------------------------------------------------------------
TcpMessageClient::TcpMessageClient()
    : m_ReceiveBuffer(managed::New<ReceiveBuffer>(4096)), m_FrameBuffer(tcpclient_detail::NewBytes(16384))
{
    // The completions hold the client: once the scripts dropped it, their last release may be on
    // the resolver's or I/O thread, and the client's handlers are the scripts' delegates.
    SetFlags(kFlagReleaseOnMainThread);
}

TcpMessageClient::~TcpMessageClient()
{
    // A client nobody holds any more has no operation in flight (each holds the client).
    std::shared_ptr<pal::net::TcpSocket> socket = GetSocket();
    if (socket)
        socket->Close();
}

LogChannel* TcpMessageClient::GetLog()
{
    return tcpclient_detail::Log();
}

std::shared_ptr<pal::net::TcpSocket> TcpMessageClient::GetSocket()
{
    std::lock_guard<std::mutex> hold(m_SocketLock);
    return m_Socket;
}

void TcpMessageClient::PublishSocket(std::shared_ptr<pal::net::TcpSocket> socket)
{
    std::lock_guard<std::mutex> hold(m_SocketLock);
    m_Socket = std::move(socket);
}

std::shared_ptr<pal::net::TcpSocket> TcpMessageClient::RequireSocket()
{
    std::shared_ptr<pal::net::TcpSocket> socket = GetSocket();
    if (!socket)
        managed::ThrowNullReference();
    return socket;
}

void TcpMessageClient::Warn(const std::string& message)
{
    tcpclient_detail::LogQuietly(LogLevel::Warning, std::string(tcpclient_detail::kWarningPrefix) + message);
}

void TcpMessageClient::Connect(const managed::String* host, int32_t port, std::function<void(bool)> callback)
{
    bool busy;
    {
        std::lock_guard<std::mutex> hold(m_SocketLock);
        busy = m_Socket != nullptr || m_Resolving;
        if (!busy)
            m_Resolving = true;
    }
    if (busy)
    {
        if (callback)
            callback(false);
        return;
    }
    std::string name = host != nullptr ? managed::Utf8Of(managed::ViewOf(host)) : std::string();
    m_ConnectCallback = std::move(callback);
    StartConnect(name, port);
}

void TcpMessageClient::AnswerConnect(bool connected)
{
    std::function<void(bool)> callback = std::move(m_ConnectCallback);
    m_ConnectCallback = nullptr;
    if (callback)
        callback(connected);
}

// The resolver and I/O threads only touch the socket and post: every warning and every callback
// runs on the main thread, where a managed exception has a handler (on those threads it has none).
// They hold the client only (the callback stays on it), whose last release is on the main thread.
void TcpMessageClient::StartConnect(const std::string& host, int32_t port)
{
    managed::Ref<TcpMessageClient> self(this);
    // On the main thread: the failure logged (when there is one to tell), then the callback.
    auto fail = [self](std::string text) {
        Scheduler::PostToMainThread([self, text] {
            if (!text.empty())
                tcpclient_detail::LogQuietly(LogLevel::Warning, text);
            self->AnswerConnect(false);
        });
    };
    if (host.empty())
    {
        {
            std::lock_guard<std::mutex> hold(m_SocketLock);
            m_Resolving = false;
            m_CloseRequested = false;
        }
        fail(std::string(tcpclient_detail::kWarningPrefix) + "The host name is empty");
        return;
    }
    pal::net::ResolveHost(host, [self, port, fail](pal::net::Resolution&& result) {
        TcpMessageClient* client = self.Get();
        std::string problem;
        std::shared_ptr<pal::net::TcpSocket> socket;
        if (result.addresses.empty())
            problem = tcpclient_detail::kNoAddress;
        else if (port < 0 || port > 65535)
            problem = std::string(tcpclient_detail::kWarningPrefix) +
                      "Specified argument was out of the range of valid values. (port)";
        else
        {
            std::string error;
            socket = pal::net::TcpSocket::Create(result.addresses.front().Family(), &error);
            if (!socket)
                problem = tcpclient_detail::kWarningPrefix + error;
        }
        // Published whole: a main-thread call that races sees no socket or this one. A Close
        // made while resolving wins: nothing is published and the callback answers false.
        bool closed;
        {
            std::lock_guard<std::mutex> hold(client->m_SocketLock);
            client->m_Resolving = false;
            closed = client->m_CloseRequested;
            client->m_CloseRequested = false;
            if (!closed && socket)
                client->m_Socket = socket;
        }
        if (closed)
        {
            if (socket)
                socket->Close();
            fail(std::string());
            return;
        }
        if (!problem.empty())
        {
            fail(problem);
            return;
        }
        std::string error;
        bool started = socket->BeginConnect(
            result.addresses.front(), uint16_t(port),
            [self](const pal::net::Completion& done) {
                const pal::net::Status status = done.status;
                const std::string message = done.message;
                Scheduler::PostToMainThread([self, status, message] {
                    if (status == pal::net::Status::kError)
                        self->Warn(message);
                    // Closed since (or while connecting): a failure, not a connection.
                    std::shared_ptr<pal::net::TcpSocket> s = self->GetSocket();
                    self->AnswerConnect(status == pal::net::Status::kOk && s && s->IsConnected());
                });
            },
            &error);
        if (!started)
            fail(tcpclient_detail::kWarningPrefix + error);
    });
}

void TcpMessageClient::Send(const managed::Array* data, Action callback)
{
    std::shared_ptr<pal::net::TcpSocket> socket = RequireSocket();
    if (!socket->IsConnected())
    {
        socket->Close();
        RaiseClosed();
        return;
    }
    managed::Ref<SendBuffer> buffer = SendBuffer::Get();
    SendBuffer::SetPayload(buffer.Get(), data);
    buffer->SentOffset = 0;
    buffer->Callback = std::move(callback);
    m_SendQueue.push_back(buffer);
    if (!m_Sending)
        SendNext();
}

void TcpMessageClient::SendNext()
{
    if (m_SendQueue.empty())
    {
        m_Sending = false;
        return;
    }
    managed::Ref<SendBuffer> buffer = m_SendQueue.front();
    m_SendQueue.pop_front();
    m_Sending = true;
    std::shared_ptr<pal::net::TcpSocket> socket = RequireSocket();
    managed::Ref<TcpMessageClient> self(this);

    // The completion: continues a partial send on the I/O thread, hands the rest to the main
    // thread. It holds the client and the buffer in flight.
    struct Completion
    {
        managed::Ref<TcpMessageClient> client;
        managed::Ref<SendBuffer> buffer;
        std::shared_ptr<pal::net::TcpSocket> socket;
        void operator()(const pal::net::Completion& done) const
        {
            if (done.status == pal::net::Status::kAlreadyClosed)
                return;
            managed::Ref<TcpMessageClient> c = client;
            if (done.status == pal::net::Status::kError)
            {
                c->PostFailure(LogLevel::Warning, tcpclient_detail::kWarningPrefix + done.message);
                return;
            }
            buffer->SentOffset += int32_t(done.bytes);
            if (size_t(buffer->SentOffset) < buffer->Frame.size())
            {
                std::string error;
                if (!socket->BeginSend(buffer->Frame.data() + buffer->SentOffset,
                                       buffer->Frame.size() - size_t(buffer->SentOffset), *this, &error))
                {
                    if (socket->IsClosed())
                        return;
                    c->PostFailure(LogLevel::Warning, tcpclient_detail::kWarningPrefix + error);
                }
                return;
            }
            managed::Ref<SendBuffer> b = buffer;
            Scheduler::PostToMainThread([c, b] {
                Action cb = std::move(b->Callback);
                SendBuffer::Return(b.Get());
                try
                {
                    if (cb)
                        cb();
                }
                catch (...)
                {
                    c->SendNext();
                    throw;
                }
                c->SendNext();
            });
        }
    };
    std::string error;
    Completion completion{self, buffer, socket};
    if (!socket->BeginSend(buffer->Frame.data() + buffer->SentOffset, buffer->Frame.size() - size_t(buffer->SentOffset),
                           completion, &error))
    {
        Warn(error);
        m_Sending = false;
        socket->Close();
        RaiseClosed();
    }
}

void TcpMessageClient::Close()
{
    std::shared_ptr<pal::net::TcpSocket> socket;
    {
        std::lock_guard<std::mutex> hold(m_SocketLock);
        if (m_Resolving)
        {
            // The resolution publishes nothing then; the connect callback answers false.
            m_CloseRequested = true;
            return;
        }
        socket = m_Socket;
    }
    if (!socket)
        return;
    if (!socket->IsConnected())
    {
        // A connect in flight ends (its callback answers false); it never opened, so no Closed.
        socket->Close();
        return;
    }
    std::string error;
    if (!m_SendQueue.empty())
    {
        std::vector<uint8_t> all;
        for (const managed::Ref<SendBuffer>& b : m_SendQueue)
            all.insert(all.end(), b->Frame.begin(), b->Frame.end());
        m_SendQueue.clear();
        // A failure is told and the socket still closed: a Close that kept it would hold a
        // connection the scripts let go. A peer that reads nothing holds the flush (and the main
        // thread) no longer than the send time-out, or CloseFlushMilliseconds without one.
        const int32_t bound = socket->GetSendTimeout() > 0 ? socket->GetSendTimeout() : CloseFlushMilliseconds;
        if (!socket->SendBlocking(all.data(), all.size(), &error, bound))
            Warn(error);
    }
    if (!socket->Shutdown(&error))
        Warn(error);
    socket->Close();
    RaiseClosed();
}

void TcpMessageClient::BeginReceive()
{
    std::shared_ptr<pal::net::TcpSocket> socket = RequireSocket();
    // Bytes left after the whole frames are a started frame: its deadline is set once, when it
    // starts, so a peer trickling bytes cannot stretch it.
    int32_t wait = -1;
    if (m_ReceiveBuffer->get_Available() == 0)
    {
        m_FrameDeadline = 0;
    }
    else
    {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        if (m_FrameDeadline == 0)
        {
            const int32_t limit = socket->GetReceiveTimeout() > 0 ? socket->GetReceiveTimeout() : kFrameDeadlineMilliseconds;
            m_FrameDeadline = now + int64_t(limit) * 1000000;
        }
        wait = int32_t(std::max<int64_t>(0, (m_FrameDeadline - now + 999999) / 1000000));
    }
    int32_t offset = m_ReceiveBuffer->PrepareWrite(kReceiveChunk);
    managed::Ref<managed::Array> array = m_ReceiveBuffer->Buffer;
    managed::Ref<TcpMessageClient> self(this);
    std::string error;
    bool started = socket->BeginReceive(
        array->Data<uint8_t>() + offset, kReceiveChunk,
        [self, array](const pal::net::Completion& done) {
            if (done.status == pal::net::Status::kAlreadyClosed)
                return;
            managed::Ref<TcpMessageClient> c = self;
            if (done.status == pal::net::Status::kError && done.error == ETIMEDOUT)
            {
                c->PostFailure(LogLevel::Error, tcpclient_detail::kFrameTimedOut);
                return;
            }
            if (done.status == pal::net::Status::kError)
            {
                c->PostFailure(LogLevel::Warning, tcpclient_detail::kWarningPrefix + done.message);
                return;
            }
            if (done.bytes == 0)
            {
                c->PostFailure(LogLevel::Warning, std::string());
                return;
            }
            int32_t n = int32_t(done.bytes);
            Scheduler::PostToMainThread([c, n] {
                c->ProcessReceived(n);
                std::shared_ptr<pal::net::TcpSocket> s = c->GetSocket();
                if (s && s->IsConnected())
                    c->BeginReceive();
            });
        },
        &error, wait);
    if (!started)
    {
        Warn(error);
        socket->Close();
        RaiseClosed();
    }
}

void TcpMessageClient::ProcessReceived(int32_t n)
{
    if (!m_ReceiveBuffer->CommitWrite(n))
        tcpclient_detail::Log()->LogText(LogLevel::Error, tcpclient_detail::kOverflow);
    for (;;)
    {
        if (m_FramingFailed)
            return;
        // Closed (by a handler, or by the scripts before this chunk's turn came): nothing after
        // Closed, the rest of the chunk is dropped with the connection.
        if (std::shared_ptr<pal::net::TcpSocket> socket = GetSocket(); socket && socket->IsClosed())
            return;
        ReceiveBuffer& rb = *m_ReceiveBuffer;
        if (rb.get_Available() < 4)
            return;
        const uint8_t* at = rb.Buffer->Data<uint8_t>() + rb.ReadPos;
        int32_t length = int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
        if (length < 0 || length > MaxFrameLength)
        {
            // Nothing is sized from it: the stream cannot be resynchronised, so it ends here.
            m_FramingFailed = true;
            tcpclient_detail::Log()->LogText(LogLevel::Error, "TcpMessageClient: invalid frame length " +
                                                                  std::to_string(length) + ", connection closed");
            CloseSocketAndRaise();
            return;
        }
        if (int64_t(rb.get_Available()) < int64_t(length) + 4)
            return;
        if (int64_t(m_FrameBuffer->GetLength()) < length)
            m_FrameBuffer = tcpclient_detail::NewBytes(length);
        memcpy(m_FrameBuffer->Data<uint8_t>(), at + 4, size_t(length));
        rb.Consume(length + 4);
        m_FrameDeadline = 0;
        if (m_MessageReceived.empty())
            continue;
        std::vector<std::pair<uint64_t, MessageHandler>> handlers = m_MessageReceived;
        managed::Ref<managed::Array> frame = m_FrameBuffer;
        try
        {
            for (auto& h : handlers)
                h.second(frame.Get(), length);
        }
        catch (const managed::ManagedExceptionThrow& failure)
        {
            tcpclient_detail::LogErrorFull(failure);
        }
    }
}

void TcpMessageClient::PostFailure(LogLevel level, std::string text)
{
    managed::Ref<TcpMessageClient> self(this);
    Scheduler::PostToMainThread([self, level, text] { self->CloseAfterFailure(level, text); });
}

void TcpMessageClient::CloseAfterFailure(LogLevel level, const std::string& text)
{
    // The scripts closed it after the failure was posted: their Close raised Closed already.
    std::shared_ptr<pal::net::TcpSocket> socket = GetSocket();
    if (socket && socket->IsClosed())
        return;
    if (!text.empty())
        tcpclient_detail::LogQuietly(level, text);
    CloseSocketAndRaise();
}

void TcpMessageClient::CloseSocketAndRaise()
{
    if (std::shared_ptr<pal::net::TcpSocket> socket = GetSocket())
        socket->Close();
    RaiseClosed();
}

void TcpMessageClient::RaiseClosed()
{
    std::vector<std::pair<uint64_t, ClosedHandler>> handlers = m_Closed;
    for (auto& h : handlers)
        h.second();
}

void TcpMessageClient::SetKeepAlive(int32_t on, int32_t idle, int32_t interval)
{
    std::shared_ptr<pal::net::TcpSocket> socket = RequireSocket();
    uint8_t value[12];
    const int32_t parts[3] = {on, idle, interval};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            value[i * 4 + b] = uint8_t(uint32_t(parts[i]) >> (8 * b));
    std::string error;
    if (!socket->SetKeepAlive(value, &error))
        Warn(error);
}

int32_t TcpMessageClient::get_ReceiveTimeout() { return RequireSocket()->GetReceiveTimeout(); }
int32_t TcpMessageClient::get_SendTimeout() { return RequireSocket()->GetSendTimeout(); }

void TcpMessageClient::set_ReceiveTimeout(int32_t milliseconds)
{
    std::shared_ptr<pal::net::TcpSocket> socket = RequireSocket();
    if (milliseconds < -1)
        managed::RaiseException("System", "ArgumentOutOfRangeException", "Specified argument was out of the range of valid values.");
    std::string error;
    if (!socket->SetReceiveTimeout(milliseconds, &error))
        Warn(error);
}

void TcpMessageClient::set_SendTimeout(int32_t milliseconds)
{
    std::shared_ptr<pal::net::TcpSocket> socket = RequireSocket();
    if (milliseconds < -1)
        managed::RaiseException("System", "ArgumentOutOfRangeException", "Specified argument was out of the range of valid values.");
    std::string error;
    if (!socket->SetSendTimeout(milliseconds, &error))
        Warn(error);
}

uint64_t TcpMessageClient::add_Closed(ClosedHandler handler)
{
    m_Closed.emplace_back(++m_NextHandle, std::move(handler));
    return m_NextHandle;
}
void TcpMessageClient::remove_Closed(uint64_t handle)
{
    for (auto it = m_Closed.begin(); it != m_Closed.end(); ++it)
        if (it->first == handle)
        {
            m_Closed.erase(it);
            return;
        }
}
uint64_t TcpMessageClient::add_MessageReceived(MessageHandler handler)
{
    m_MessageReceived.emplace_back(++m_NextHandle, std::move(handler));
    return m_NextHandle;
}
void TcpMessageClient::remove_MessageReceived(uint64_t handle)
{
    for (auto it = m_MessageReceived.begin(); it != m_MessageReceived.end(); ++it)
        if (it->first == handle)
        {
            m_MessageReceived.erase(it);
            return;
        }
}

namespace tcpclient_detail
{
// The handle of the last registration of an equal delegate, or 0; it leaves the table.
uint64_t TakeDelegateHandle(std::vector<std::pair<managed::Ref<managed::Delegate>, uint64_t>>& table,
                            managed::Delegate* handler)
{
    for (size_t i = table.size(); i-- > 0;)
        if (handler != nullptr && handler->Equals(table[i].first.Get()))
        {
            uint64_t handle = table[i].second;
            table.erase(table.begin() + ptrdiff_t(i));
            return handle;
        }
    return 0;
}
} // namespace tcpclient_detail

void TcpMessageClient::AddClosedDelegate(managed::Delegate* handler)
{
    if (handler == nullptr)
        return;
    managed::Ref<managed::Delegate> d(handler);
    m_DelegateHandles.emplace_back(d, add_Closed([d] { d->Call(nullptr); }));
}
void TcpMessageClient::RemoveClosedDelegate(managed::Delegate* handler)
{
    remove_Closed(tcpclient_detail::TakeDelegateHandle(m_DelegateHandles, handler));
}
void TcpMessageClient::AddMessageReceivedDelegate(managed::Delegate* handler)
{
    if (handler == nullptr)
        return;
    managed::Ref<managed::Delegate> d(handler);
    m_DelegateHandles.emplace_back(d, add_MessageReceived([d](managed::Array* frame, int32_t length) {
                                       void* args[] = {frame, &length};
                                       d->Call(args);
                                   }));
}
void TcpMessageClient::RemoveMessageReceivedDelegate(managed::Delegate* handler)
{
    remove_MessageReceived(tcpclient_detail::TakeDelegateHandle(m_DelegateHandles, handler));
}
void TcpMessageClient::ConnectDelegate(managed::String* host, int32_t port, managed::Delegate* callback)
{
    std::function<void(bool)> cb;
    if (callback != nullptr)
    {
        managed::Ref<managed::Delegate> d(callback);
        cb = [d](bool ok) {
            void* args[] = {&ok};
            d->Call(args);
        };
    }
    Connect(host, port, std::move(cb));
}
void TcpMessageClient::SendDelegate(managed::Array* data, managed::Delegate* callback)
{
    Send(data, callback != nullptr ? Action::FromDelegate(callback) : Action());
}

managed::Class* RegisterTcpMessageClientClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<TcpMessageClient>(*image, "VelmoraRuntime", "TcpMessageClient")
            .Constructor<>()
            .Method("Connect", &TcpMessageClient::ConnectDelegate)
            .Method("BeginReceive", &TcpMessageClient::BeginReceive)
            .Method("Send", &TcpMessageClient::SendDelegate)
            .Method("Close", &TcpMessageClient::Close)
            .Method("SetKeepAlive", &TcpMessageClient::SetKeepAlive)
            .Method("get_ReceiveTimeout", &TcpMessageClient::get_ReceiveTimeout)
            .Method("set_ReceiveTimeout", &TcpMessageClient::set_ReceiveTimeout)
            .Method("get_SendTimeout", &TcpMessageClient::get_SendTimeout)
            .Method("set_SendTimeout", &TcpMessageClient::set_SendTimeout)
            .Method("add_Closed", &TcpMessageClient::AddClosedDelegate)
            .Method("remove_Closed", &TcpMessageClient::RemoveClosedDelegate)
            .Method("add_MessageReceived", &TcpMessageClient::AddMessageReceivedDelegate)
            .Method("remove_MessageReceived", &TcpMessageClient::RemoveMessageReceivedDelegate)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
