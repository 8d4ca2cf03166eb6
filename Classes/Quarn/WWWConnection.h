#pragma once
// The web-request transport: one connection delegate per engine request, over the platform
// layer's URL connection, driven by the engine's transport through the C entry points below
// and reporting back through the transport hooks. Callbacks run on the web or file operation
// queue's threads, never on the main thread.
#include "engine/core/containers/String.h"
#include "platform/pal/UrlConnection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The engine transport's entry points the connection reports to, each given the transport
// pointer first. Until the engine's transport is built, tests fill the table; a null entry
// (or no table) drops the call.
struct QuarnWWWTransportHooks
{
    void (*OnResponse)(void* transport, int32_t status, int32_t expectedLength, const char* headerText);
    void (*OnHttpErrorStatus)(void* transport, int64_t status, const char* statusText);
    void (*OnFailure)(void* transport, int32_t errorCode, const char* description);
    void (*OnReceivedData)(void* transport, const void* bytes, int32_t length, int32_t expectedLength);
    void (*OnSentBodyData)(void* transport, int64_t totalBytesWritten, int64_t totalBytesExpected);
    void (*OnConnectionEnded)(void* transport);
};
// The caller keeps the table alive while connections run; null removes it.
void QuarnSetWWWTransportHooks(const QuarnWWWTransportHooks* hooks);

// Request header fields by name; a later equal name replaces an earlier one.
struct QuarnWWWHeaderDictionary
{
    std::vector<pal::UrlHeader> entries;
};

class QuarnWWWConnectionDelegate;

// Makes a request for a method, a URL and header fields.
class QuarnWWWRequestProvider
{
public:
    virtual ~QuarnWWWRequestProvider() = default;
    virtual pal::UrlRequest AllocRequestForHTTPMethod(const std::string& method, const std::string& url,
                                                      const QuarnWWWHeaderDictionary* headers) = 0;
};

class QuarnWWWRequestDefaultProvider : public QuarnWWWRequestProvider
{
public:
    pal::UrlRequest AllocRequestForHTTPMethod(const std::string& method, const std::string& url,
                                              const QuarnWWWHeaderDictionary* headers) override;
};

// The completion signal: raised once; a wait begun before or after the raise returns.
struct QuarnWWWCompletionSignal
{
    std::mutex mutex;
    std::condition_variable raisedCondition;
    bool raised = false;
};

class QuarnWWWConnectionDelegate : public pal::UrlConnectionDelegate,
                                   public std::enable_shared_from_this<QuarnWWWConnectionDelegate>
{
public:
    QuarnWWWConnectionDelegate();
    ~QuarnWWWConnectionDelegate() override;

    // A new delegate of the class the class-name setting names, holding the reference its
    // caller owns (given back with QuarnDestroyWWWConnection); null when that class is unknown.
    // An empty URL stands for a URL text that did not parse.
    static QuarnWWWConnectionDelegate* NewDelegateWithURL(const std::string& url, void* udata);
    static QuarnWWWConnectionDelegate* NewDelegateWithCStringURL(const char* url, void* udata);
    // The request the provider of the provider setting makes; false when there is none.
    static bool NewRequestForHTTPMethod(const std::string& method, const std::string& url,
                                        const QuarnWWWHeaderDictionary* headers, pal::UrlRequest* request);

    void InitWithURL(const std::string& url, void* udata);
    // Stores user and password and answers the URL without them.
    std::string ExtractUserPassFromUrl(const pal::UrlParts& url);

    void Start(const void* body, uint32_t bodyLength, bool blocking, uint64_t timeoutSeconds);
    void Wait();
    void StartConnection();
    void CancelConnection();
    void Abort();
    void Cleanup();
    void RaiseCompletionSignal();
    void HandleResponse(const pal::UrlResponse& response);
    // The hook for subclasses: true when it answered the challenge itself.
    virtual bool HandleAuthenticationChallenge(const pal::UrlAuthenticationChallenge& challenge,
                                               pal::UrlChallengeAnswer* answer);

    // The connection's callbacks.
    bool WillSendRequest(pal::UrlConnection& connection, pal::UrlRequest& proposed,
                         const pal::UrlResponse& redirectResponse) override;
    void DidReceiveResponse(pal::UrlConnection& connection, const pal::UrlResponse& response) override;
    void DidReceiveData(pal::UrlConnection& connection, const uint8_t* bytes, size_t length) override;
    void DidSendBodyData(pal::UrlConnection& connection, int64_t bytesWritten, int64_t totalBytesWritten,
                         int64_t totalBytesExpectedToWrite) override;
    void DidFailWithError(pal::UrlConnection& connection, const pal::UrlError& error) override;
    void DidFinishLoading(pal::UrlConnection& connection) override;
    pal::UrlChallengeAnswer WillSendRequestForAuthenticationChallenge(
        pal::UrlConnection& connection, const pal::UrlAuthenticationChallenge& challenge) override;

    // Gives back the reference made at creation.
    void ReleaseCreatorReference();

    // Properties.
    void* Udata() const { return m_Udata; }
    const std::string& Url() const { return m_Url; }
    const std::string& User() const { return m_User; }
    const std::string& Password() const { return m_Password; }
    bool HasUser() const { return m_HasUser; }
    int64_t Status() const { return m_Status; }
    int64_t EstimatedLength() const { return m_EstimatedLength; }
    int32_t RetryCount() const { return m_RetryCount; }
    bool ConnectionStarted() const { return m_ConnectionStarted.load(); }
    bool ConnectionCancelled() const { return m_ConnectionCancelled.load(); }
    bool ManuallyHandleRedirect() const { return m_ManuallyHandleRedirect.load(); }
    void SetManuallyHandleRedirect(bool value) { m_ManuallyHandleRedirect.store(value); }
    bool ShouldAbort() const { return m_ShouldAbort.load(); }
    void SetShouldAbort(bool value) { m_ShouldAbort.store(value); }
    const std::string& Data() const { return m_Data; }
    std::shared_ptr<pal::UrlRequest> Request();
    void SetRequest(std::shared_ptr<pal::UrlRequest> request);
    std::shared_ptr<pal::UrlConnection> Connection();
    std::shared_ptr<QuarnWWWCompletionSignal> Condition();
    void SetCondition(std::shared_ptr<QuarnWWWCompletionSignal> condition);

private:
    void* m_Udata = nullptr;
    std::string m_Url;
    bool m_HasUser = false;
    std::string m_User;
    std::string m_Password;
    std::string m_ResponseHeader;
    bool m_HasResponseHeader = false;
    int64_t m_Status = 200;
    int64_t m_EstimatedLength = 0;
    int64_t m_DataRecievd = 0;
    int32_t m_RetryCount = 0;
    std::atomic<bool> m_ConnectionStarted{false};
    std::atomic<bool> m_ConnectionCancelled{false};
    std::atomic<bool> m_ShouldAbort{false};
    std::atomic<bool> m_ManuallyHandleRedirect{false};
    std::string m_Data;

    // The atomic properties.
    std::mutex m_PropertyMutex;
    std::shared_ptr<pal::UrlRequest> m_Request;
    std::shared_ptr<pal::UrlConnection> m_Connection;
    std::shared_ptr<QuarnWWWCompletionSignal> m_Condition;
    // Start and cancel decide under this lock, so a cancel never misses a starting connection.
    std::mutex m_StartCancelMutex;
    std::shared_ptr<QuarnWWWConnectionDelegate> m_CreatorReference;
};

// Answers a server-trust challenge itself; the answer is the default handling, so the server
// is still verified against the trusted certificates. Other challenges as the base class.
class QuarnWWWConnectionSelfSignedCertDelegate : public QuarnWWWConnectionDelegate
{
public:
    bool HandleAuthenticationChallenge(const pal::UrlAuthenticationChallenge& challenge,
                                       pal::UrlChallengeAnswer* answer) override;
};

// The class-name settings: the delegate class (default "QuarnWWWConnectionDelegate") and the
// request-provider class (default "QuarnWWWRequestDefaultProvider"), looked up among the
// registered ones. Null restores the default.
typedef std::shared_ptr<QuarnWWWConnectionDelegate> (*QuarnWWWDelegateFactory)();
void QuarnRegisterWWWConnectionDelegateClass(const char* name, QuarnWWWDelegateFactory factory);
void QuarnSetWWWConnectionDelegateClassName(const char* name);
// The provider is kept by the caller for the life of the process.
void QuarnRegisterWWWRequestProvider(const char* name, QuarnWWWRequestProvider* provider);
void QuarnSetWWWRequestProviderClassName(const char* name);

// C entry points of the engine's transport.
QuarnWWWConnectionDelegate* QuarnCreateWWWConnection(void* transport, const char* method,
                                                     const QuarnWWWHeaderDictionary* headers, const char* url);
void QuarnStartWWWConnection(QuarnWWWConnectionDelegate* connection, const void* body, uint32_t bodyLength,
                             uint8_t blocking, uint64_t timeoutSeconds);
void QuarnWaitWWWConnection(QuarnWWWConnectionDelegate* connection);
void QuarnCancelWWWConnection(QuarnWWWConnectionDelegate* connection);
void QuarnDestroyWWWConnection(QuarnWWWConnectionDelegate* connection);
QuarnWWWHeaderDictionary* QuarnMakeHeaderDictionary(int32_t count);
// A name or value holding CR, LF or NUL (or a name that is not a token) is logged as an
// error; the request carrying it then fails without being sent.
void QuarnSetHeaderValue(QuarnWWWHeaderDictionary* headers, const core::string& name, const core::string& value);
// The connection copies the fields: the dictionary is freed by its maker.
void QuarnReleaseHeaderDictionary(QuarnWWWHeaderDictionary* headers);

// The same entry points under the names the engine's transport uses.
QuarnWWWConnectionDelegate* QuarnWWWCreateConnection(void* transport, const char* method,
                                                     const QuarnWWWHeaderDictionary* headers, const char* url);
void QuarnWWWStartConnection(QuarnWWWConnectionDelegate* connection, const void* body, uint32_t bodyLength,
                             uint8_t blocking, uint64_t timeoutSeconds);
void QuarnWWWWaitForConnection(QuarnWWWConnectionDelegate* connection);
void QuarnWWWCancelConnection(QuarnWWWConnectionDelegate* connection);
void QuarnWWWDestroyConnection(QuarnWWWConnectionDelegate* connection);

// Offered to plug-ins: adds to the queue one operation that sends the request synchronously on
// the queue's thread, then calls the completion with the response (null on failure), the body
// and the error (null on success).
void QuarnCustomSendAsynchronousRequest(
    const pal::UrlRequest& request, pal::OperationQueue* queue,
    std::function<void(const pal::UrlResponse*, const std::string&, const pal::UrlError*)> completion);
