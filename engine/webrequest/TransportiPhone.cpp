#include "engine/webrequest/TransportiPhone.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/input/TimeManager.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/HeaderHelper.h"
#include "engine/webrequest/UploadHandler.h"
#include "engine/webrequest/WebRequestPlatform.h"

namespace transport_detail
{
Mutex g_CallsLock;
WebRequestPlatformCalls g_Calls;
std::atomic<bool> g_HasCalls{false};
std::atomic<TransportiPhone::ClockFunction> g_Clock{nullptr};

TransportiPhone* AsTransport(void* transport)
{
    return static_cast<TransportiPhone*>(transport);
}
void HookOnResponse(void* t, int32_t status, int32_t expectedLength, const char* headerText)
{
    AsTransport(t)->OnResponse(status, expectedLength, headerText);
}
void HookOnHttpErrorStatus(void* t, int64_t status, const char* statusText)
{
    AsTransport(t)->OnHttpErrorStatus(status, statusText);
}
void HookOnFailure(void* t, int32_t errorCode, const char* description)
{
    AsTransport(t)->OnFailure(errorCode, description);
}
void HookOnReceivedData(void* t, const void* bytes, int32_t length, int32_t expectedLength)
{
    AsTransport(t)->OnReceivedData(bytes, length, expectedLength);
}
void HookOnSentBodyData(void* t, int64_t written, int64_t expected)
{
    AsTransport(t)->OnSentBodyData(written, expected);
}
void HookOnConnectionEnded(void* t)
{
    AsTransport(t)->OnConnectionEnded();
}
const WebRequestTransportHooks kHooks = {&HookOnResponse,     &HookOnHttpErrorStatus, &HookOnFailure,
                                         &HookOnReceivedData, &HookOnSentBodyData,    &HookOnConnectionEnded};
} // namespace transport_detail

void SetWebRequestPlatformCalls(const WebRequestPlatformCalls* calls)
{
    Mutex::AutoLock lock(transport_detail::g_CallsLock);
    if (calls != nullptr)
        transport_detail::g_Calls = *calls;
    transport_detail::g_HasCalls.store(calls != nullptr, std::memory_order_release);
}

const WebRequestPlatformCalls* GetWebRequestPlatformCalls()
{
    return transport_detail::g_HasCalls.load(std::memory_order_acquire) ? &transport_detail::g_Calls : nullptr;
}

const WebRequestTransportHooks& GetWebRequestTransportHooks()
{
    return transport_detail::kHooks;
}

void TransportiPhone::SetClock(ClockFunction clock)
{
    transport_detail::g_Clock.store(clock, std::memory_order_release);
}

double TransportiPhone::Now()
{
    ClockFunction clock = transport_detail::g_Clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : GetTimeSinceStartup();
}

TransportiPhone::TransportiPhone() : m_ErrorText(kMemString) {}

TransportiPhone::~TransportiPhone()
{
    ReleaseConnection();
}

const char* TransportiPhone::GetMethodName(int32_t method, const core::string& customMethod)
{
    switch (method)
    {
        case 0: return "GET";
        case 1: return "POST";
        case 2: return "PUT";
        case 3: return "HEAD";
        case 4: return customMethod.c_str();
        default: return "unknown";
    }
}

int32_t TransportiPhone::MapPlatformError(int32_t errorCode)
{
    switch (errorCode)
    {
        case -999: return 17;
        case -1001: return 14;
        case -1003: return 7;
        case -1004: return 8;
        case -1007: return 18;
        case -1009: return 38;
        case -1010: return 30;
        case -1015:
        case -1016: return 26;
        case -1102: return 12;
        case -1200: return 16;
        case -1201:
        case -1202:
        case -1203:
        case -1204:
        case -1205:
        case -1206: return 23;
        case -3003: return 11;
        case -72007: return 14;
        case 122: return 27;
        case 300: return 20;
        case 303: return 32;
        case 305: return 5;
        case 306: return 6;
        default: return 2;
    }
}

int32_t TransportiPhone::Start(const core::string& url, uint64_t timeoutMilliseconds, int32_t method,
                               const core::string& customMethod, const HeaderHelper& headers,
                               UploadHandler* uploadHandler, DownloadHandler* downloadHandler,
                               ResponseHelper* responses, size_t record)
{
    if (m_Aborted.load(std::memory_order_acquire))
        return 17;
    // The connection of an earlier attempt (stopped at a redirect) is not needed any more.
    ReleaseConnection();
    m_StartTime.store(Now(), std::memory_order_release);
    m_Timeout.store(static_cast<double>(timeoutMilliseconds) / 1000.0, std::memory_order_release);
    const char* methodName = GetMethodName(method, customMethod);

    const WebRequestPlatformCalls* calls = GetWebRequestPlatformCalls();
    if (calls == nullptr || calls->CreateConnection == nullptr || calls->StartConnection == nullptr)
    {
        // No platform transport installed.
        m_ResultCode.store(3, std::memory_order_release);
        return 3;
    }
    void* dictionary = nullptr;
    if (calls->MakeHeaderDictionary != nullptr)
    {
        dictionary = calls->MakeHeaderDictionary(static_cast<int32_t>(headers.Count()));
        if (calls->SetHeaderValue != nullptr)
            for (size_t i = 0; i < headers.Count(); ++i)
                calls->SetHeaderValue(dictionary, headers.At(i).name, headers.At(i).value);
    }

    m_UploadHandler.store(uploadHandler, std::memory_order_release);
    m_DownloadHandler.store(downloadHandler, std::memory_order_release);
    m_Responses = responses;
    m_Record = record;
    void* connection = nullptr;
    {
        // An abort between the first check and here keeps its mark: the connection is not made.
        Mutex::AutoLock lock(m_Lock);
        if (m_Aborted.load(std::memory_order_acquire))
        {
            if (dictionary != nullptr && calls->ReleaseHeaderDictionary != nullptr)
                calls->ReleaseHeaderDictionary(dictionary);
            m_DownloadHandler.store(nullptr, std::memory_order_release);
            return 17;
        }
        m_ResultCode.store(0, std::memory_order_release);
        connection = calls->CreateConnection(this, methodName, dictionary, url.c_str());
        m_Connection.store(connection, std::memory_order_release);
    }
    if (dictionary != nullptr && calls->ReleaseHeaderDictionary != nullptr)
        calls->ReleaseHeaderDictionary(dictionary);
    if (connection == nullptr)
    {
        m_DownloadHandler.store(nullptr, std::memory_order_release);
        m_ResultCode.store(3, std::memory_order_release);
        return 3;
    }

    uint8_t* body = nullptr;
    uint64_t bodyLength = 0;
    if (uploadHandler != nullptr)
    {
        uint64_t size = uploadHandler->GetRemaining();
        if (size > 0xFFFFFFFFull)
        {
            // The platform takes 32-bit body lengths.
            m_ResultCode.store(15, std::memory_order_release);
            return 15;
        }
        if (size > 0)
            body = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, static_cast<size_t>(size)));
        while (bodyLength < size)
        {
            uint64_t read = uploadHandler->Read(body + bodyLength, 1, static_cast<size_t>(size - bodyLength));
            if (read == UploadHandler::kReadFailed)
            {
                QUARN_FREE(kMemTempAlloc, body);
                m_ResultCode.store(17, std::memory_order_release);
                return 17;
            }
            if (read == 0)
                break;
            bodyLength += read;
        }
    }
    // The platform counts whole seconds, and reads 0 as no time-out of the request's own (the
    // stall limit): a time-out under a second goes as one.
    uint64_t timeoutSeconds = timeoutMilliseconds == 0      ? kWebRequestNoTimeoutSeconds
                              : timeoutMilliseconds < 1000 ? 1
                                                           : timeoutMilliseconds / 1000;
    calls->StartConnection(connection, body, static_cast<uint32_t>(bodyLength), 1, timeoutSeconds);
    if (body != nullptr)
        QUARN_FREE(kMemTempAlloc, body);
    return m_ResultCode.load(std::memory_order_acquire);
}

void TransportiPhone::MarkAborted()
{
    Mutex::AutoLock lock(m_Lock);
    m_Aborted.store(true, std::memory_order_release);
    m_ResultCode.store(17, std::memory_order_release);
}

void TransportiPhone::Abort()
{
    Mutex::AutoLock lock(m_Lock);
    m_Aborted.store(true, std::memory_order_release);
    m_ResultCode.store(17, std::memory_order_release);
    void* connection = m_Connection.load(std::memory_order_acquire);
    const WebRequestPlatformCalls* calls = GetWebRequestPlatformCalls();
    if (connection != nullptr && calls != nullptr && calls->CancelConnection != nullptr)
        calls->CancelConnection(connection);
}

int32_t TransportiPhone::WaitForCompletion()
{
    void* connection = m_Connection.load(std::memory_order_acquire);
    const WebRequestPlatformCalls* calls = GetWebRequestPlatformCalls();
    if (connection != nullptr && calls != nullptr && calls->WaitForConnection != nullptr)
        calls->WaitForConnection(connection);
    return GetFinalResult();
}

int32_t TransportiPhone::GetFinalResult() const
{
    return GetStatusCode() >= 400 ? 10 : GetResultCode();
}

void TransportiPhone::WaitAndClose()
{
    // Only this (the worker) thread releases the connection, so it is read without the lock,
    // and an abort meanwhile can still cancel it.
    void* connection = m_Connection.load(std::memory_order_acquire);
    const WebRequestPlatformCalls* calls = GetWebRequestPlatformCalls();
    if (connection == nullptr || calls == nullptr)
        return;
    if (calls->WaitForConnection != nullptr)
        calls->WaitForConnection(connection);
    if (calls->CancelConnection != nullptr)
        calls->CancelConnection(connection);
}

void TransportiPhone::ReleaseConnection()
{
    void* connection = nullptr;
    {
        Mutex::AutoLock lock(m_Lock);
        connection = m_Connection.exchange(nullptr, std::memory_order_acq_rel);
    }
    const WebRequestPlatformCalls* calls = GetWebRequestPlatformCalls();
    if (connection != nullptr && calls != nullptr && calls->DestroyConnection != nullptr)
        calls->DestroyConnection(connection);
    m_DownloadHandler.store(nullptr, std::memory_order_release);
}

int64_t TransportiPhone::GetStatusCode() const
{
    return m_Responses != nullptr && m_Responses->Count() > m_Record ? m_Responses->GetCode(m_Record) : -1;
}

core::string TransportiPhone::GetErrorText() const
{
    Mutex::AutoLock lock(m_ErrorLock);
    return m_ErrorText;
}

void TransportiPhone::SetErrorText(const char* text)
{
    Mutex::AutoLock lock(m_ErrorLock);
    m_ErrorText.assign(text != nullptr ? text : "");
}

bool TransportiPhone::CheckTimeout()
{
    double timeout = m_Timeout.load(std::memory_order_acquire);
    if (timeout <= 0.0 || Now() - m_StartTime.load(std::memory_order_acquire) < timeout)
        return false;
    EndWithError(14, "The connection timed out.");
    return true;
}

void TransportiPhone::EndWithError(int32_t result, const char* text)
{
    // On the connection's own callback thread: the connection outlives this call.
    void* connection = m_Connection.load(std::memory_order_acquire);
    const WebRequestPlatformCalls* calls = GetWebRequestPlatformCalls();
    if (connection != nullptr && calls != nullptr && calls->CancelConnection != nullptr)
        calls->CancelConnection(connection);
    m_Aborted.store(true, std::memory_order_release);
    SetErrorText(text);
    m_ResultCode.store(result, std::memory_order_release);
}

void TransportiPhone::OnResponse(int32_t status, int32_t expectedLength, const char* headerText)
{
    if (m_Responses != nullptr)
        m_Responses->SetCode(m_Record, status);
    DownloadHandler* handler = m_DownloadHandler.load(std::memory_order_acquire);
    if (headerText != nullptr)
    {
        core::string contentType(kMemWebRequest);
        bool hasContentType = false;
        if (m_Responses != nullptr)
        {
            m_Responses->ParseHeaders(m_Record, headerText, std::strlen(headerText));
            hasContentType = m_Responses->FindHeader(m_Record, "Content-Type", &contentType);
        }
        if (handler != nullptr)
        {
            handler->SetHeadersReceived();
            if (hasContentType)
                handler->SetContentType(contentType);
        }
    }
    if (expectedLength != 0 && handler != nullptr)
        handler->OnReceiveContentLength(static_cast<uint32_t>(expectedLength));
}

void TransportiPhone::OnHttpErrorStatus(int64_t status, const char* statusText)
{
    if (m_Responses != nullptr)
        m_Responses->SetCode(m_Record, status);
    SetErrorText(statusText);
    m_ResultCode.store(10, std::memory_order_release);
}

void TransportiPhone::OnFailure(int32_t errorCode, const char* description)
{
    SetErrorText(description);
    m_ResultCode.store(MapPlatformError(errorCode), std::memory_order_release);
}

void TransportiPhone::OnReceivedData(const void* bytes, int32_t length, int32_t expectedLength)
{
    if (m_Aborted.load(std::memory_order_acquire))
        return;
    if (CheckTimeout())
        return;
    if (length <= 0 || StatusHelper::IsRedirectCode(GetStatusCode()))
        return;
    DownloadHandler* handler = m_DownloadHandler.load(std::memory_order_acquire);
    if (handler == nullptr)
        return;
    handler->OnReceiveContentLength(static_cast<uint32_t>(expectedLength));
    if (!handler->IsPastBodyLimit())
        handler->OnReceiveData(bytes, static_cast<uint32_t>(length));
    // Result 13 (out of memory): what the limit spares.
    if (handler->IsPastBodyLimit())
        EndWithError(13, "The response body is larger than the download limit.");
}

void TransportiPhone::OnSentBodyData(int64_t totalBytesWritten, int64_t)
{
    if (CheckTimeout())
        return;
    UploadHandler* handler = m_UploadHandler.load(std::memory_order_acquire);
    if (handler != nullptr && totalBytesWritten >= 0)
        handler->OnBytesSent(static_cast<uint64_t>(totalBytesWritten));
}

void TransportiPhone::OnConnectionEnded()
{
    m_DownloadHandler.store(nullptr, std::memory_order_release);
}
