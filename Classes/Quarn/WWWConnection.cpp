#include "Classes/Quarn/WWWConnection.h"

#include "engine/core/log/Log.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/OperationQueue.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace wwwconnection_detail
{
std::atomic<const QuarnWWWTransportHooks*> g_Hooks{nullptr};

const char* const kDefaultDelegateClass = "QuarnWWWConnectionDelegate";
const char* const kDefaultProviderClass = "QuarnWWWRequestDefaultProvider";

struct ClassRegistry
{
    std::mutex mutex;
    std::map<std::string, QuarnWWWDelegateFactory> delegates;
    std::map<std::string, QuarnWWWRequestProvider*> providers;
    std::string delegateClassName = kDefaultDelegateClass;
    std::string providerClassName = kDefaultProviderClass;
};

std::shared_ptr<QuarnWWWConnectionDelegate> MakeBaseDelegate()
{
    return std::make_shared<QuarnWWWConnectionDelegate>();
}

std::shared_ptr<QuarnWWWConnectionDelegate> MakeSelfSignedCertDelegate()
{
    return std::make_shared<QuarnWWWConnectionSelfSignedCertDelegate>();
}

ClassRegistry& Registry()
{
    // Never destroyed: connections may look classes up while the process exits.
    static ClassRegistry* registry = [] {
        ClassRegistry* made = new ClassRegistry;
        static QuarnWWWRequestDefaultProvider defaultProvider;
        made->delegates["QuarnWWWConnectionDelegate"] = &MakeBaseDelegate;
        made->delegates["QuarnWWWConnectionSelfSignedCertDelegate"] = &MakeSelfSignedCertDelegate;
        made->providers[kDefaultProviderClass] = &defaultProvider;
        return made;
    }();
    return *registry;
}

const QuarnWWWTransportHooks* Hooks()
{
    return g_Hooks.load(std::memory_order_acquire);
}

// Lengths pass to the engine as 32-bit values; a length that does not fit counts as unknown.
int32_t ToHookLength(int64_t length)
{
    return length >= 0 && length <= INT32_MAX ? static_cast<int32_t>(length) : 0;
}

std::string ToStdString(const core::string& text)
{
    return std::string(text.c_str(), text.size());
}
} // namespace wwwconnection_detail

void QuarnSetWWWTransportHooks(const QuarnWWWTransportHooks* hooks)
{
    wwwconnection_detail::g_Hooks.store(hooks, std::memory_order_release);
}

pal::UrlRequest QuarnWWWRequestDefaultProvider::AllocRequestForHTTPMethod(const std::string& method,
                                                                          const std::string& url,
                                                                          const QuarnWWWHeaderDictionary* headers)
{
    pal::UrlRequest request;
    request.url = url;
    request.method = method;
    if (headers)
    {
        for (const pal::UrlHeader& field : headers->entries)
            request.SetValueForHTTPHeaderField(field.value, field.name);
    }
    return request;
}

void QuarnRegisterWWWConnectionDelegateClass(const char* name, QuarnWWWDelegateFactory factory)
{
    wwwconnection_detail::ClassRegistry& registry = wwwconnection_detail::Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (name)
        registry.delegates[name] = factory;
}

void QuarnSetWWWConnectionDelegateClassName(const char* name)
{
    wwwconnection_detail::ClassRegistry& registry = wwwconnection_detail::Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.delegateClassName = name ? name : wwwconnection_detail::kDefaultDelegateClass;
}

void QuarnRegisterWWWRequestProvider(const char* name, QuarnWWWRequestProvider* provider)
{
    wwwconnection_detail::ClassRegistry& registry = wwwconnection_detail::Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (name)
        registry.providers[name] = provider;
}

void QuarnSetWWWRequestProviderClassName(const char* name)
{
    wwwconnection_detail::ClassRegistry& registry = wwwconnection_detail::Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.providerClassName = name ? name : wwwconnection_detail::kDefaultProviderClass;
}

QuarnWWWConnectionDelegate::QuarnWWWConnectionDelegate() = default;
QuarnWWWConnectionDelegate::~QuarnWWWConnectionDelegate() = default;

QuarnWWWConnectionDelegate* QuarnWWWConnectionDelegate::NewDelegateWithURL(const std::string& url, void* udata)
{
    QuarnWWWDelegateFactory factory = nullptr;
    {
        wwwconnection_detail::ClassRegistry& registry = wwwconnection_detail::Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.delegates.find(registry.delegateClassName);
        if (it != registry.delegates.end())
            factory = it->second;
    }
    std::shared_ptr<QuarnWWWConnectionDelegate> made = factory ? factory() : nullptr;
    if (!made)
    {
        pal::ReportAssertionFailure("+[QuarnWWWConnectionDelegate newDelegateWithURL:udata:]", __FILE__, __LINE__,
                                    "You MUST subclass QuarnWWWConnectionDelegate");
        return nullptr;
    }
    made->InitWithURL(url, udata);
    made->m_CreatorReference = made;
    return made.get();
}

QuarnWWWConnectionDelegate* QuarnWWWConnectionDelegate::NewDelegateWithCStringURL(const char* url, void* udata)
{
    // A text that is not a URL gives no URL; the request then fails as unsupported.
    pal::UrlParts parts;
    std::string text = url ? url : "";
    return NewDelegateWithURL(pal::ParseUrl(text, &parts) ? text : std::string(), udata);
}

bool QuarnWWWConnectionDelegate::NewRequestForHTTPMethod(const std::string& method, const std::string& url,
                                                         const QuarnWWWHeaderDictionary* headers,
                                                         pal::UrlRequest* request)
{
    QuarnWWWRequestProvider* provider = nullptr;
    {
        wwwconnection_detail::ClassRegistry& registry = wwwconnection_detail::Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.providers.find(registry.providerClassName);
        if (it != registry.providers.end())
            provider = it->second;
    }
    if (!provider)
    {
        pal::ReportAssertionFailure("+[QuarnWWWConnectionDelegate newRequestForHTTPMethod:url:headers:]", __FILE__,
                                    __LINE__, "You MUST implement QuarnWWWRequestProvider protocol");
        return false;
    }
    *request = provider->AllocRequestForHTTPMethod(method, url, headers);
    return true;
}

namespace wwwconnection_detail
{
std::string LowerHost(std::string host)
{
    for (char& c : host)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return host;
}
} // namespace wwwconnection_detail

void QuarnWWWConnectionDelegate::InitWithURL(const std::string& url, void* udata)
{
    m_RetryCount = 0;
    std::string stored = url;
    pal::UrlParts parts;
    bool parsed = !url.empty() && pal::ParseUrl(url, &parts);
    if (parsed && parts.hasUserInfo)
        stored = ExtractUserPassFromUrl(parts);
    m_Url = stored;
    m_Udata = udata;
    // Told once a host (and port): a client that polls one server would repeat it every request.
    static std::mutex toldMutex;
    static std::set<std::string>* told = new std::set<std::string>();
    bool first = false;
    if (parsed && pal::EqualsIgnoringCase(parts.scheme, "http"))
    {
        std::lock_guard<std::mutex> lock(toldMutex);
        first = told->insert(wwwconnection_detail::LowerHost(parts.host) + ":" + std::to_string(parts.hasPort ? parts.port : 80)).second;
    }
    if (first)
    {
        WriteLogEntry("You are using download over http. Currently Quarn adds NSAllowsArbitraryLoads to Info.plist to "
                      "simplify transition, but it will be removed soon. Please consider updating to https.",
                      0, __FILE__, __LINE__, kLogModeLog, 0);
    }
}

std::string QuarnWWWConnectionDelegate::ExtractUserPassFromUrl(const pal::UrlParts& url)
{
    std::string rebuilt;
    m_HasUser = pal::ExtractUrlCredentials(url, &m_User, &m_Password, &rebuilt);
    return m_HasUser ? rebuilt : std::string();
}

std::shared_ptr<pal::UrlRequest> QuarnWWWConnectionDelegate::Request()
{
    std::lock_guard<std::mutex> lock(m_PropertyMutex);
    return m_Request;
}

void QuarnWWWConnectionDelegate::SetRequest(std::shared_ptr<pal::UrlRequest> request)
{
    std::lock_guard<std::mutex> lock(m_PropertyMutex);
    m_Request = std::move(request);
}

std::shared_ptr<pal::UrlConnection> QuarnWWWConnectionDelegate::Connection()
{
    std::lock_guard<std::mutex> lock(m_PropertyMutex);
    return m_Connection;
}

std::shared_ptr<QuarnWWWCompletionSignal> QuarnWWWConnectionDelegate::Condition()
{
    std::lock_guard<std::mutex> lock(m_PropertyMutex);
    return m_Condition;
}

void QuarnWWWConnectionDelegate::SetCondition(std::shared_ptr<QuarnWWWCompletionSignal> condition)
{
    std::lock_guard<std::mutex> lock(m_PropertyMutex);
    m_Condition = std::move(condition);
}

void QuarnWWWConnectionDelegate::Start(const void* body, uint32_t bodyLength, bool blocking, uint64_t timeoutSeconds)
{
    std::shared_ptr<pal::UrlRequest> request = Request();
    // A second start only waits: one delegate carries one connection.
    if (request && !Connection())
    {
        if (body && bodyLength != 0)
            request->SetValueForHTTPHeaderField(std::to_string(bodyLength), "Content-Length");
        request->timeoutInterval = static_cast<double>(timeoutSeconds);
        // The body goes into the connection's own request only: one copy of an upload that
        // can be hundreds of MB, not one here and another in the connection.
        pal::UrlRequest toSend = *request;
        if (body && bodyLength != 0)
        {
            toSend.hasBody = true;
            toSend.body.assign(static_cast<const char*>(body), bodyLength);
        }

        pal::UrlParts parts;
        bool fileUrl = pal::ParseUrl(request->url, &parts) && pal::EqualsIgnoringCase(parts.scheme, "file");
        pal::OperationQueue& queue = fileUrl ? pal::GetFileOperationQueue() : pal::GetWebOperationQueue();
        std::shared_ptr<pal::UrlConnection> connection =
            pal::UrlConnection::Create(std::move(toSend), shared_from_this());
        connection->SetDelegateQueue(&queue);
        {
            std::lock_guard<std::mutex> lock(m_PropertyMutex);
            m_Connection = connection;
        }
    }
    // Set before the start, so that no redirect can come before it.
    if (blocking)
        m_ManuallyHandleRedirect.store(true);
    StartConnection();
    if (blocking)
        Wait();
}

void QuarnWWWConnectionDelegate::StartConnection()
{
    std::lock_guard<std::mutex> lock(m_StartCancelMutex);
    if (!m_ConnectionCancelled.load())
    {
        if (std::shared_ptr<pal::UrlConnection> connection = Connection())
            connection->Start();
    }
    m_ConnectionStarted.store(true);
}

void QuarnWWWConnectionDelegate::CancelConnection()
{
    bool started;
    {
        std::lock_guard<std::mutex> lock(m_StartCancelMutex);
        started = m_ConnectionStarted.load();
        m_ConnectionCancelled.store(true);
    }
    if (started)
    {
        if (std::shared_ptr<pal::UrlConnection> connection = Connection())
            connection->Cancel();
    }
}

void QuarnWWWConnectionDelegate::Wait()
{
    std::shared_ptr<QuarnWWWCompletionSignal> signal = Condition();
    if (!signal)
        return;
    std::unique_lock<std::mutex> lock(signal->mutex);
    signal->raisedCondition.wait(lock, [&] { return signal->raised; });
}

void QuarnWWWConnectionDelegate::RaiseCompletionSignal()
{
    std::shared_ptr<QuarnWWWCompletionSignal> signal;
    {
        std::lock_guard<std::mutex> lock(m_PropertyMutex);
        signal = m_Condition;
        m_Request.reset();
        m_Condition.reset();
    }
    if (!signal)
        return;
    std::lock_guard<std::mutex> lock(signal->mutex);
    signal->raised = true;
    signal->raisedCondition.notify_all();
}

void QuarnWWWConnectionDelegate::Abort()
{
    RaiseCompletionSignal();
    CancelConnection();
}

void QuarnWWWConnectionDelegate::Cleanup()
{
    CancelConnection();
    std::shared_ptr<pal::UrlConnection> connection;
    std::shared_ptr<pal::UrlRequest> request;
    std::shared_ptr<QuarnWWWCompletionSignal> signal;
    {
        std::lock_guard<std::mutex> lock(m_PropertyMutex);
        signal = std::move(m_Condition);
        connection = std::move(m_Connection);
        request = std::move(m_Request);
    }
    // Released outside the lock: the connection may hold the last other reference to us.
}

void QuarnWWWConnectionDelegate::ReleaseCreatorReference()
{
    std::shared_ptr<QuarnWWWConnectionDelegate> reference = std::move(m_CreatorReference);
}

void QuarnWWWConnectionDelegate::HandleResponse(const pal::UrlResponse& response)
{
    m_Status = 200;
    const QuarnWWWTransportHooks* hooks = wwwconnection_detail::Hooks();
    if (response.isHttp)
    {
        m_Status = response.statusCode;
        m_ResponseHeader = pal::BuildResponseHeaderText(response.statusCode, response.headerFields);
        m_HasResponseHeader = true;
        m_EstimatedLength = response.expectedContentLength >= 1 && !(m_Status >= 300 && m_Status <= 399)
                                ? response.expectedContentLength
                                : 0;
        m_DataRecievd = 0;
        if (m_Status >= 400 && hooks && hooks->OnHttpErrorStatus)
            hooks->OnHttpErrorStatus(m_Udata, m_Status, pal::LocalizedStringForStatusCode(response.statusCode));
    }
    if (hooks && hooks->OnResponse)
    {
        hooks->OnResponse(m_Udata, static_cast<int32_t>(m_Status), wwwconnection_detail::ToHookLength(m_EstimatedLength),
                          m_HasResponseHeader ? m_ResponseHeader.c_str() : nullptr);
    }
}

bool QuarnWWWConnectionDelegate::HandleAuthenticationChallenge(const pal::UrlAuthenticationChallenge&,
                                                               pal::UrlChallengeAnswer*)
{
    return false;
}

bool QuarnWWWConnectionDelegate::WillSendRequest(pal::UrlConnection&, pal::UrlRequest& proposed,
                                                 const pal::UrlResponse& redirectResponse)
{
    if (!m_ManuallyHandleRedirect.load())
        return true;
    if (redirectResponse.isHttp)
    {
        pal::UrlResponse reported;
        reported.url = redirectResponse.url;
        reported.isHttp = true;
        reported.statusCode = redirectResponse.statusCode;
        reported.headerFields = redirectResponse.headerFields;
        reported.expectedContentLength = redirectResponse.expectedContentLength;
        bool replaced = false;
        for (pal::UrlHeader& field : reported.headerFields)
        {
            if (pal::EqualsIgnoringCase(field.name, "Location"))
            {
                field.value = proposed.url;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            reported.headerFields.push_back(pal::UrlHeader{"Location", proposed.url});
        HandleResponse(reported);
    }
    else
        HandleResponse(redirectResponse);
    RaiseCompletionSignal();
    CancelConnection();
    return false;
}

void QuarnWWWConnectionDelegate::DidReceiveResponse(pal::UrlConnection&, const pal::UrlResponse& response)
{
    HandleResponse(response);
}

void QuarnWWWConnectionDelegate::DidReceiveData(pal::UrlConnection&, const uint8_t* bytes, size_t length)
{
    const QuarnWWWTransportHooks* hooks = wwwconnection_detail::Hooks();
    if (hooks && hooks->OnReceivedData)
    {
        hooks->OnReceivedData(m_Udata, bytes, static_cast<int32_t>(length),
                              wwwconnection_detail::ToHookLength(m_EstimatedLength));
    }
}

void QuarnWWWConnectionDelegate::DidSendBodyData(pal::UrlConnection&, int64_t, int64_t totalBytesWritten,
                                                 int64_t totalBytesExpectedToWrite)
{
    const QuarnWWWTransportHooks* hooks = wwwconnection_detail::Hooks();
    if (hooks && hooks->OnSentBodyData)
        hooks->OnSentBodyData(m_Udata, totalBytesWritten, totalBytesExpectedToWrite);
}

void QuarnWWWConnectionDelegate::DidFailWithError(pal::UrlConnection&, const pal::UrlError& error)
{
    const QuarnWWWTransportHooks* hooks = wwwconnection_detail::Hooks();
    if (hooks && hooks->OnFailure)
        hooks->OnFailure(m_Udata, error.code, error.description.c_str());
    if (hooks && hooks->OnConnectionEnded)
        hooks->OnConnectionEnded(m_Udata);
    RaiseCompletionSignal();
}

void QuarnWWWConnectionDelegate::DidFinishLoading(pal::UrlConnection&)
{
    const QuarnWWWTransportHooks* hooks = wwwconnection_detail::Hooks();
    if (hooks && hooks->OnConnectionEnded)
        hooks->OnConnectionEnded(m_Udata);
    RaiseCompletionSignal();
}

pal::UrlChallengeAnswer QuarnWWWConnectionDelegate::WillSendRequestForAuthenticationChallenge(
    pal::UrlConnection&, const pal::UrlAuthenticationChallenge& challenge)
{
    pal::UrlChallengeAnswer answer;
    if (challenge.authenticationMethod == pal::kUrlAuthenticationMethodServerTrust)
        return answer; // default handling: the platform verifies the server
    if (HandleAuthenticationChallenge(challenge, &answer))
        return answer;
    ++m_RetryCount;
    answer.disposition = pal::UrlChallengeDisposition::kCancelChallenge;
    if (m_RetryCount <= 1 && !m_User.empty() && !m_Password.empty())
    {
        // The URL's credentials go only to the URL's own host, and only encrypted.
        pal::UrlParts own;
        bool ownParsed = pal::ParseUrl(m_Url, &own);
        int32_t ownPort = own.hasPort ? own.port : (pal::EqualsIgnoringCase(own.scheme, "https") ? 443 : 80);
        if (challenge.protocol != "https")
        {
            WriteLogEntry("The user name and password of the URL are sent only over https; the authentication "
                          "challenge over http is cancelled.",
                          0, __FILE__, __LINE__, kLogModeWarning, 0);
        }
        else if (!ownParsed || !pal::EqualsIgnoringCase(own.host, challenge.host) || ownPort != challenge.port)
        {
            WriteLogEntry("The user name and password of the URL are sent only to the URL's own host; the "
                          "authentication challenge of another host is cancelled.",
                          0, __FILE__, __LINE__, kLogModeWarning, 0);
        }
        else
        {
            answer.disposition = pal::UrlChallengeDisposition::kUseCredential;
            answer.user = m_User;
            answer.password = m_Password;
        }
    }
    return answer;
}

bool QuarnWWWConnectionSelfSignedCertDelegate::HandleAuthenticationChallenge(
    const pal::UrlAuthenticationChallenge& challenge, pal::UrlChallengeAnswer* answer)
{
    if (std::strcmp(challenge.authenticationMethod, "NSURLAuthenticationMethodServerTrust") == 0)
    {
        // Trusting whatever the server shows would switch verification off: the server's
        // certificate is checked as usual.
        *answer = pal::UrlChallengeAnswer();
        return true;
    }
    return QuarnWWWConnectionDelegate::HandleAuthenticationChallenge(challenge, answer);
}

QuarnWWWConnectionDelegate* QuarnCreateWWWConnection(void* transport, const char* method,
                                                     const QuarnWWWHeaderDictionary* headers, const char* url)
{
    QuarnWWWConnectionDelegate* delegate = QuarnWWWConnectionDelegate::NewDelegateWithCStringURL(url, transport);
    if (!delegate)
        return nullptr;
    auto request = std::make_shared<pal::UrlRequest>();
    if (!QuarnWWWConnectionDelegate::NewRequestForHTTPMethod(method ? method : "", delegate->Url(), headers,
                                                             request.get()))
    {
        delegate->ReleaseCreatorReference();
        return nullptr;
    }
    delegate->SetRequest(std::move(request));
    delegate->SetCondition(std::make_shared<QuarnWWWCompletionSignal>());
    return delegate;
}

void QuarnStartWWWConnection(QuarnWWWConnectionDelegate* connection, const void* body, uint32_t bodyLength,
                             uint8_t blocking, uint64_t timeoutSeconds)
{
    if (connection)
        connection->Start(body, bodyLength, blocking != 0, timeoutSeconds);
}

void QuarnWaitWWWConnection(QuarnWWWConnectionDelegate* connection)
{
    if (connection)
        connection->Wait();
}

void QuarnCancelWWWConnection(QuarnWWWConnectionDelegate* connection)
{
    if (!connection)
        return;
    connection->CancelConnection();
    connection->RaiseCompletionSignal();
}

void QuarnDestroyWWWConnection(QuarnWWWConnectionDelegate* connection)
{
    if (!connection)
        return;
    connection->Cleanup();
    connection->ReleaseCreatorReference();
}

QuarnWWWHeaderDictionary* QuarnMakeHeaderDictionary(int32_t count)
{
    QuarnWWWHeaderDictionary* headers = new QuarnWWWHeaderDictionary;
    if (count > 0)
        headers->entries.reserve(static_cast<size_t>(count));
    return headers;
}

void QuarnSetHeaderValue(QuarnWWWHeaderDictionary* headers, const core::string& name, const core::string& value)
{
    if (!headers)
        return;
    std::string fieldName = wwwconnection_detail::ToStdString(name);
    std::string fieldValue = wwwconnection_detail::ToStdString(value);
    if (!pal::IsValidHeaderName(fieldName) || !pal::IsValidHeaderValue(fieldValue))
    {
        // Kept, so that the connection refuses the whole request instead of sending it
        // without a field the caller asked for.
        WriteLogEntry("A request header name or value holds a line break, a NUL or a character not allowed in a "
                      "header name: the request will not be sent.",
                      0, __FILE__, __LINE__, kLogModeError, 0);
    }
    for (pal::UrlHeader& entry : headers->entries)
    {
        if (entry.name == fieldName)
        {
            entry.value = std::move(fieldValue);
            return;
        }
    }
    headers->entries.push_back(pal::UrlHeader{std::move(fieldName), std::move(fieldValue)});
}

void QuarnReleaseHeaderDictionary(QuarnWWWHeaderDictionary* headers)
{
    delete headers;
}

QuarnWWWConnectionDelegate* QuarnWWWCreateConnection(void* transport, const char* method,
                                                     const QuarnWWWHeaderDictionary* headers, const char* url)
{
    return QuarnCreateWWWConnection(transport, method, headers, url);
}
void QuarnWWWStartConnection(QuarnWWWConnectionDelegate* connection, const void* body, uint32_t bodyLength,
                             uint8_t blocking, uint64_t timeoutSeconds)
{
    QuarnStartWWWConnection(connection, body, bodyLength, blocking, timeoutSeconds);
}
void QuarnWWWWaitForConnection(QuarnWWWConnectionDelegate* connection)
{
    QuarnWaitWWWConnection(connection);
}
void QuarnWWWCancelConnection(QuarnWWWConnectionDelegate* connection)
{
    QuarnCancelWWWConnection(connection);
}
void QuarnWWWDestroyConnection(QuarnWWWConnectionDelegate* connection)
{
    QuarnDestroyWWWConnection(connection);
}

void QuarnCustomSendAsynchronousRequest(
    const pal::UrlRequest& request, pal::OperationQueue* queue,
    std::function<void(const pal::UrlResponse*, const std::string&, const pal::UrlError*)> completion)
{
    pal::OperationQueue* target = queue ? queue : &pal::GetWebOperationQueue();
    target->AddOperation([request, completion = std::move(completion)] {
        pal::UrlResponse response;
        std::string data;
        pal::UrlError error;
        bool ok = pal::UrlConnection::SendSynchronousRequest(request, &response, &data, &error);
        if (completion)
            completion(ok ? &response : nullptr, data, ok ? nullptr : &error);
    });
}
