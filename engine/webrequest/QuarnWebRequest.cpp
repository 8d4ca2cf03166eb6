#include "engine/webrequest/QuarnWebRequest.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/Version.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/UploadHandler.h"

namespace webrequest_detail
{
std::atomic<ScriptingMethodPtr> g_RedirectTo{nullptr};

ScriptingMethodPtr GetRedirectToMethod()
{
    ScriptingMethodPtr method = g_RedirectTo.load(std::memory_order_acquire);
    if (method == nullptr)
    {
        // Cached once found; a miss is looked up again (the class may register later).
        method = GetScriptingMethodByName("QuarnEngine.dll", "QuarnEngineInternal", "WebRequestUtils", "RedirectTo");
        if (method != nullptr)
            g_RedirectTo.store(method, std::memory_order_release);
    }
    return method;
}

struct UrlOrigin
{
    core::string scheme;
    core::string host;
    int32_t port = -1;
};

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// scheme "://" [userinfo "@"] host [":" port]; false without "://".
bool ParseOrigin(const core::string& url, UrlOrigin* origin)
{
    const char* text = url.c_str();
    const char* separator = std::strstr(text, "://");
    if (separator == nullptr || separator == text)
        return false;
    origin->scheme.clear();
    for (const char* p = text; p < separator; ++p)
        origin->scheme.append(1, Lower(*p));
    const char* authority = separator + 3;
    size_t authorityLength = std::strcspn(authority, "/?#");
    const char* end = authority + authorityLength;
    const char* at = nullptr;
    for (const char* p = authority; p < end; ++p)
        if (*p == '@')
            at = p;
    const char* host = at != nullptr ? at + 1 : authority;
    const char* portStart = nullptr;
    if (host < end && *host == '[')
    {
        const char* close = std::find(host, end, ']');
        if (close < end && close + 1 < end && close[1] == ':')
            portStart = close + 2;
        end = close < end ? close + 1 : end;
    }
    else
    {
        const char* colon = std::find(host, end, ':');
        if (colon < end)
        {
            portStart = colon + 1;
        }
    }
    const char* hostEnd = portStart != nullptr ? portStart - 1 : end;
    origin->host.clear();
    for (const char* p = host; p < hostEnd; ++p)
        origin->host.append(1, Lower(*p));
    origin->port = -1;
    if (portStart != nullptr)
    {
        int32_t port = 0;
        const char* limit = authority + authorityLength;
        for (const char* p = portStart; p < limit && *p >= '0' && *p <= '9' && port < 100000; ++p)
            port = port * 10 + (*p - '0');
        origin->port = port;
    }
    if (origin->port < 0)
        origin->port = origin->scheme == "https" ? 443 : (origin->scheme == "http" ? 80 : -1);
    return true;
}

// https, or a file of this device: as the transport reads the scheme (case folded).
bool IsSecureOrLocalUrl(const core::string& url)
{
    UrlOrigin origin;
    return ParseOrigin(url, &origin) && (origin.scheme == "https" || origin.scheme == "file");
}
} // namespace webrequest_detail

int32_t RedirectHelper::OnResponseCode(int64_t code)
{
    if (code >= 300 && code <= 308 && code != 304 && code != 306)
    {
        uint32_t followed = count.fetch_add(1, std::memory_order_acq_rel) + 1;
        int32_t max = limit.load(std::memory_order_acquire);
        if (max != -1 && followed > static_cast<uint32_t>(max))
            return 18;
    }
    return 0;
}

const char* QuarnWebRequest::GetEngineVersionString()
{
    // The version without the revision suffix.
    return GetEngineVersion();
}

QuarnWebRequest::QuarnWebRequest() : m_Url(kMemWebRequest), m_CustomMethod(kMemWebRequest), m_Steps(kMemWebRequest) {}

QuarnWebRequest::~QuarnWebRequest()
{
    if (QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr())
        manager->UnregisterRequest(this);
    m_Transport.ReleaseConnection();
    if (m_UploadHandler != nullptr)
        m_UploadHandler->Release();
    if (m_DownloadHandler != nullptr)
        m_DownloadHandler->Release();
    if (QuarnWebRequestAsyncOperation* operation = m_Operation.exchange(nullptr))
        operation->Release();
}

void QuarnWebRequest::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        Abort();
        QuarnWebRequest* self = this;
        QuarnDeleteObject(self, kMemWebRequest);
    }
}

bool QuarnWebRequest::IsConfigurable() const
{
    return GetState() == kWebRequestCreated && !m_Sent.load(std::memory_order_acquire);
}

int32_t QuarnWebRequest::SetUrl(const core::string& url)
{
    if (!IsConfigurable())
        return 31;
    Mutex::AutoLock lock(m_UrlLock);
    m_Url.assign(url.c_str(), url.size());
    return 0;
}

int32_t QuarnWebRequest::SetMethod(int32_t method)
{
    if (!IsConfigurable())
        return 31;
    m_Method.store(method, std::memory_order_release);
    Mutex::AutoLock lock(m_UrlLock);
    m_CustomMethod.clear();
    return 0;
}

int32_t QuarnWebRequest::SetCustomMethod(const core::string& verb)
{
    if (!IsConfigurable())
        return 31;
    Mutex::AutoLock lock(m_UrlLock);
    m_CustomMethod.assign(verb.c_str(), verb.size());
    m_Method.store(kHttpVerbCustom, std::memory_order_release);
    return 0;
}

int32_t QuarnWebRequest::SetRequestHeader(const core::string& name, const core::string& value, bool replace)
{
    if (!IsConfigurable())
        return 31;
    Mutex::AutoLock lock(m_HeadersLock);
    return m_RequestHeaders.SetHeader(name, value, replace);
}

int32_t QuarnWebRequest::SetUploadHandler(UploadHandler* handler)
{
    if (!IsConfigurable())
        return 31;
    if (handler == m_UploadHandler)
        return 0;
    if (m_UploadHandler != nullptr)
        m_UploadHandler->Release();
    m_UploadHandler = handler;
    if (handler != nullptr)
        handler->AddRef();
    return 0;
}

int32_t QuarnWebRequest::SetDownloadHandler(DownloadHandler* handler)
{
    if (!IsConfigurable())
        return 31;
    if (handler == m_DownloadHandler)
        return 0;
    if (m_DownloadHandler != nullptr)
        m_DownloadHandler->Release();
    m_DownloadHandler = handler;
    if (handler != nullptr)
        handler->AddRef();
    return 0;
}

int32_t QuarnWebRequest::SetRedirectLimit(int32_t limit)
{
    if (limit > 128 || static_cast<uint32_t>(limit) < m_Redirects.count.load(std::memory_order_acquire))
        return 29;
    m_Redirects.limit.store(limit < 0 ? -1 : limit, std::memory_order_release);
    return 0;
}

int32_t QuarnWebRequest::SetTimeoutMilliseconds(uint64_t milliseconds)
{
    if (!IsConfigurable())
        return 31;
    m_TimeoutMilliseconds = milliseconds;
    return 0;
}

void QuarnWebRequest::SetAsyncOperation(QuarnWebRequestAsyncOperation* operation)
{
    if (operation != nullptr)
        operation->Retain();
    if (QuarnWebRequestAsyncOperation* previous = m_Operation.exchange(operation))
        previous->Release();
}

const char* QuarnWebRequest::GetError() const
{
    int32_t state = GetState();
    if (state != kWebRequestNetworkError && state != kWebRequestHttpError)
        return nullptr;
    return GetWebErrorString(GetResult());
}

bool QuarnWebRequest::GetResponseHeader(const char* name, core::string* value) const
{
    if (!IsFinished() && (m_DownloadHandler == nullptr || !m_DownloadHandler->HasReceivedHeaders()))
        return false;
    return m_Responses.FindLastHeader(name, value);
}

HeaderHelper QuarnWebRequest::GetResponseHeaders() const
{
    if (!IsFinished() && (m_DownloadHandler == nullptr || !m_DownloadHandler->HasReceivedHeaders()))
        return HeaderHelper();
    return m_Responses.CopyLastHeaders();
}

core::string QuarnWebRequest::GetUrl() const
{
    Mutex::AutoLock lock(m_UrlLock);
    return m_Url;
}

core::string QuarnWebRequest::GetCustomMethod() const
{
    Mutex::AutoLock lock(m_UrlLock);
    return m_CustomMethod;
}

bool QuarnWebRequest::GetRequestHeader(const char* name, core::string* value) const
{
    Mutex::AutoLock lock(m_HeadersLock);
    const core::string* found = m_RequestHeaders.Find(name);
    if (found == nullptr)
        return false;
    if (value != nullptr)
        value->assign(found->c_str(), found->size());
    return true;
}

int32_t QuarnWebRequest::Send()
{
    if (GetState() != kWebRequestCreated || m_Sent.exchange(true, std::memory_order_acq_rel))
        return 35;
    BackgroundWorker* worker = GetBackgroundWorker();
    if (worker == nullptr)
    {
        ErrorString("Cannot send a web request before the job system exists");
        SetResult(3);
        m_State.store(kWebRequestNetworkError, std::memory_order_release);
        return 3;
    }
    {
        Mutex::AutoLock lock(m_StepLock);
        m_Steps.push_back(&QuarnWebRequest::CompleteStep);
        m_Steps.push_back(&QuarnWebRequest::TransmitStep);
        m_Steps.push_back(&QuarnWebRequest::PrepareStep);
    }
    AddRef(); // the job's reference
    worker->ScheduleJobDepends(&QuarnWebRequest::RunSteps, this, JobFence());
    return 0;
}

void QuarnWebRequest::ScheduleRunSteps()
{
    if (BackgroundWorker* worker = GetBackgroundWorker())
        worker->ScheduleJobDepends(&QuarnWebRequest::RunSteps, this, JobFence());
}

void QuarnWebRequest::PushStep(StepFunction step)
{
    m_Steps.push_back(step);
}

void QuarnWebRequest::PostToMainThread(void (*callback)(void*))
{
    if (BackgroundWorker* worker = GetBackgroundWorker())
        worker->QueueMainThreadCallback(callback, this);
}

void QuarnWebRequest::RunSteps(void* userData)
{
    QuarnWebRequest* request = static_cast<QuarnWebRequest*>(userData);
    request->m_StepLock.Lock();
    for (;;)
    {
        if (request->m_Steps.empty())
        {
            request->m_StepLock.Unlock();
            request->Release(); // the job's reference
            return;
        }
        StepFunction step = request->m_Steps.back();
        request->m_Steps.pop_back();
        if (step == nullptr)
        {
            // A main-thread callback schedules the rest; the job's reference stays held.
            request->m_StepLock.Unlock();
            return;
        }
        step(*request);
    }
}

void QuarnWebRequest::PrepareStep(QuarnWebRequest& request)
{
    if (request.m_UploadHandler != nullptr)
        request.m_UploadHandler->Rewind();
    {
        Mutex::AutoLock lock(request.m_HeadersLock);
        if (request.m_UploadHandler != nullptr && request.m_RequestHeaders.Find("Content-Type") == nullptr &&
            request.GetState() == kWebRequestCreated)
        {
            const core::string& type = request.m_UploadHandler->GetContentType();
            request.m_RequestHeaders.SetHeader(core::string("Content-Type", kMemWebRequest),
                                               type.empty() ? core::string("application/octet-stream", kMemWebRequest)
                                                            : type,
                                               true);
        }
        request.m_RequestHeaders.SetUnchecked("X-Quarn-Version", GetEngineVersionString(), true);
    }
    int32_t result;
    if (request.m_DownloadHandler != nullptr && request.m_DownloadHandler->RequiresSecureTransport() &&
        !webrequest_detail::IsSecureOrLocalUrl(request.GetUrl()))
    {
        ErrorStringMsg("A bundle is downloaded over https only; '%s' is refused", request.GetUrl().c_str());
        result = 4;
    }
    else if (request.m_DownloadHandler != nullptr)
        result = request.m_DownloadHandler->OnStart();
    else
        result = request.m_Transport.GetResultCode();
    // An abort before this point keeps its mark in the transport.
    if (result == 0 && request.m_Transport.IsAborted())
        result = 17;
    request.SetResult(result);
}

void QuarnWebRequest::TransmitStep(QuarnWebRequest& request)
{
    if (request.GetResult() != 0)
        return;
    if (request.m_Responses.Count() > 0 && request.m_Responses.IsLastFinal())
        return;
    UploadHandler* upload = request.m_UploadHandler;
    if (upload != nullptr)
        upload->Rewind();
    // A redirect that keeps the method carries the body on (307, 308, and 301 alike: its POST or
    // PUT would otherwise go out again without the body, and an empty PUT overwrites the
    // resource); one that turned the request into a GET (302, 303) goes on without it.
    int64_t lastCode = request.m_Responses.GetLastCode();
    if (request.m_Responses.Count() > 0 && request.m_Responses.IsLastRedirect() &&
        (RedirectHelper::IsGetRedirect(lastCode) || request.GetMethod() == kHttpVerbHEAD))
        upload = nullptr;
    size_t record = request.m_Responses.AppendRecord();
    request.m_State.store(kWebRequestInProgress, std::memory_order_release);

    HeaderHelper headers;
    {
        Mutex::AutoLock lock(request.m_HeadersLock);
        headers = request.m_RequestHeaders;
    }
    core::string url = request.GetUrl();
    core::string customMethod = request.GetCustomMethod();
    int32_t result = request.m_Transport.Start(url, request.m_TimeoutMilliseconds, request.GetMethod(), customMethod,
                                               headers, upload, request.m_DownloadHandler, &request.m_Responses, record);
    request.SetResult(result);
    if (result >= 2)
        return;
    if (!StatusHelper::IsRedirectCode(request.m_Responses.GetCode(record)))
    {
        request.SetResult(request.m_Transport.GetFinalResult());
        return;
    }
    result = request.m_Redirects.OnResponseCode(request.m_Responses.GetCode(record));
    if (result >= 2)
    {
        request.SetResult(result);
        return;
    }
    if (!request.m_Responses.FindHeader(record, "Location", nullptr))
    {
        request.SetResult(30);
        return;
    }
    request.PushStep(&QuarnWebRequest::TransmitStep);
    request.PushStep(&QuarnWebRequest::ApplyRedirectMethodStep);
    request.PushStep(nullptr);
    request.PostToMainThread(&QuarnWebRequest::ResolveRedirectOnMainThread);
}

bool QuarnWebRequest::AllowedRedirectTarget(const core::string& from, const core::string& to)
{
    webrequest_detail::UrlOrigin target;
    if (!webrequest_detail::ParseOrigin(to, &target) || (target.scheme != "http" && target.scheme != "https"))
        return false;
    if (m_DownloadHandler != nullptr && m_DownloadHandler->RequiresSecureTransport() && target.scheme != "https")
    {
        ErrorStringMsg("A bundle is downloaded over https only; the redirect to '%s' is refused", to.c_str());
        return false;
    }
    webrequest_detail::UrlOrigin source;
    bool sameOrigin = webrequest_detail::ParseOrigin(from, &source) && source.scheme == target.scheme &&
                      source.host == target.host && source.port == target.port;
    if (!sameOrigin)
    {
        // Credentials of one origin never travel to another.
        Mutex::AutoLock lock(m_HeadersLock);
        m_RequestHeaders.Remove("Authorization");
        m_RequestHeaders.Remove("Cookie");
    }
    return true;
}

void QuarnWebRequest::ResolveRedirectOnMainThread(void* userData)
{
    QuarnWebRequest& request = *static_cast<QuarnWebRequest*>(userData);
    core::string current = request.GetUrl();
    core::string location(kMemWebRequest);
    request.m_Responses.FindLastHeader("Location", &location);
    core::string target(kMemWebRequest);
    if (ScriptingMethodPtr method = webrequest_detail::GetRedirectToMethod())
    {
        ScriptingInvocation invocation(method);
        invocation.AddString(current.c_str());
        invocation.AddString(location.c_str());
        invocation.logException = false;
        ScriptingExceptionPtr exception = nullptr;
        ScriptingObjectPtr result = invocation.Invoke(&exception, false);
        if (exception != nullptr)
            LogManagedException(exception, 0, "QuarnWebRequest redirect failed: ");
        else
            target = ScriptingStringToCoreString(static_cast<ScriptingStringPtr>(result));
    }
    // A redirect may lead from http(s) only to http or https; an empty target (the resolution
    // failed) is left to fail in the transport.
    if (!target.empty() && !request.AllowedRedirectTarget(current, target))
        request.m_RedirectRefused.store(true, std::memory_order_release);
    {
        Mutex::AutoLock lock(request.m_UrlLock);
        request.m_Url = target;
    }
    request.ScheduleRunSteps();
}

void QuarnWebRequest::ApplyRedirectMethodStep(QuarnWebRequest& request)
{
    int64_t status = request.m_Transport.GetStatusCode();
    // A HEAD stays a HEAD: turned into a GET it would download the whole body it asked not to.
    if (RedirectHelper::IsGetRedirect(status) && request.GetMethod() != kHttpVerbHEAD)
    {
        request.m_Method.store(kHttpVerbGET, std::memory_order_release);
        if (request.m_DownloadHandler == nullptr)
        {
            core::string url = request.GetUrl();
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0,
                                "Redirect to %s expects a GET, but DownloadHandler is not set", url.c_str());
        }
    }
    request.SetResult(request.m_Transport.GetFinalResult());
    if (request.m_RedirectRefused.load(std::memory_order_acquire))
        request.SetResult(30);
}

void QuarnWebRequest::CompleteStep(QuarnWebRequest& request)
{
    int32_t result = request.GetResult();
    if (IsWebRequestSuccess(result))
        request.m_Transport.WaitAndClose();
    request.m_Transport.ReleaseConnection();
    // The connection is gone: its result (an abort meanwhile, say) is final now.
    if (result == 0 && request.m_Transport.GetResultCode() != 0)
    {
        result = request.m_Transport.GetFinalResult();
        request.SetResult(result);
    }
    if (DownloadHandler* handler = request.m_DownloadHandler)
    {
        while (handler->HasPendingData())
            Thread::Sleep(0.01);
        if (IsWebRequestSuccess(result))
        {
            handler->PreCompleteContent();
            if (handler->NeedsMainThreadCompletion())
            {
                request.PushStep(&QuarnWebRequest::FinishStep);
                request.PushStep(nullptr);
                request.PostToMainThread(&QuarnWebRequest::CompleteContentOnMainThread);
                return;
            }
            handler->OnCompleteContent();
        }
        else
            handler->OnAbort();
    }
    FinishStep(request);
}

void QuarnWebRequest::CompleteContentOnMainThread(void* userData)
{
    QuarnWebRequest& request = *static_cast<QuarnWebRequest*>(userData);
    if (request.m_DownloadHandler != nullptr)
        request.m_DownloadHandler->OnCompleteContent();
    request.ScheduleRunSteps();
}

namespace webrequest_detail
{
void CompleteOperationOnMainThread(void* userData)
{
    QuarnWebRequestAsyncOperation* operation = static_cast<QuarnWebRequestAsyncOperation*>(userData);
    operation->InvokeCoroutine();
    operation->Release();
}
} // namespace webrequest_detail

void QuarnWebRequest::FinishStep(QuarnWebRequest& request)
{
    int32_t result = request.GetResult();
    if (request.m_DownloadHandler != nullptr && IsWebRequestSuccess(result))
    {
        result = request.m_DownloadHandler->GetErrorCode();
        request.SetResult(result);
    }
    int32_t state = IsWebRequestSuccess(result) ? kWebRequestDone
                                                : (result == 10 ? kWebRequestHttpError : kWebRequestNetworkError);
    // Stored last: a reader that sees the finished state sees the data and the result.
    request.m_State.store(state, std::memory_order_release);
    if (QuarnWebRequestAsyncOperation* operation = request.m_Operation.exchange(nullptr))
    {
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->QueueMainThreadCallback(&webrequest_detail::CompleteOperationOnMainThread, operation);
        else
            operation->Release();
    }
}

void QuarnWebRequest::Abort()
{
    // Marked first, so that a connection thread the handler lets go below drops the rest.
    m_Transport.MarkAborted();
    if (m_DownloadHandler != nullptr)
        m_DownloadHandler->OnAbortRequested();
    m_Transport.Abort();
    if (m_DownloadHandler != nullptr)
        m_DownloadHandler->OnAbort();
}

float QuarnWebRequest::GetDownloadProgress()
{
    if (IsFinished())
        return 1.0f;
    return m_DownloadHandler != nullptr ? m_DownloadHandler->GetProgress() : 0.0f;
}

uint64_t QuarnWebRequest::GetDownloadedBytes()
{
    return m_DownloadHandler != nullptr ? m_DownloadHandler->GetReceivedBytes() : 0;
}

float QuarnWebRequest::GetUploadProgress()
{
    if (IsFinished())
        return 1.0f;
    return m_UploadHandler != nullptr ? m_UploadHandler->GetProgress() : 0.0f;
}

uint64_t QuarnWebRequest::GetUploadedBytes()
{
    return m_UploadHandler != nullptr ? m_UploadHandler->GetPosition() : 0;
}
