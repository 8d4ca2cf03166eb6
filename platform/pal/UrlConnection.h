#pragma once
// A URL connection over libcurl, shaped after the phone's URL-connection service: a request
// (URL, method, header fields, body, time-out), a delegate told about redirects, responses,
// body data, upload progress, authentication challenges, failure and completion, on the
// threads of an operation queue. One libcurl easy handle per connection. Server trust is
// always verified (the system's CA store, or the CA file set below); "file" URLs are read
// directly.
#include "platform/pal/UrlConnectionParsing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pal
{
class OperationQueue;
class UrlConnection;

// Error codes as the phone's URL loading system numbers them.
enum UrlErrorCode : int32_t
{
    kUrlErrorUnknown = -1,
    kUrlErrorCancelled = -999,
    kUrlErrorBadURL = -1000,
    kUrlErrorTimedOut = -1001,
    kUrlErrorUnsupportedURL = -1002,
    kUrlErrorCannotFindHost = -1003,
    kUrlErrorCannotConnectToHost = -1004,
    kUrlErrorNetworkConnectionLost = -1005,
    kUrlErrorHTTPTooManyRedirects = -1007,
    kUrlErrorBadServerResponse = -1011,
    kUrlErrorUserCancelledAuthentication = -1012,
    kUrlErrorCannotDecodeContentData = -1016,
    kUrlErrorFileDoesNotExist = -1100,
    kUrlErrorFileIsDirectory = -1101,
    kUrlErrorNoPermissionsToReadFile = -1102,
    kUrlErrorDataLengthExceedsMaximum = -1103,
    kUrlErrorSecureConnectionFailed = -1200,
    kUrlErrorServerCertificateHasBadDate = -1201,
    kUrlErrorServerCertificateUntrusted = -1202,
    kUrlErrorServerCertificateNotYetValid = -1204,
    kUrlErrorClientCertificateRequired = -1206,
};

// The platform's text for an error code ("The request timed out.").
const char* UrlErrorDescription(int32_t code);

struct UrlError
{
    int32_t code = kUrlErrorUnknown;
    std::string description;
};

// Authentication method names; compare by identity for the server-trust one.
extern const char* const kUrlAuthenticationMethodServerTrust; // "NSURLAuthenticationMethodServerTrust"
extern const char* const kUrlAuthenticationMethodHTTPBasic;   // "NSURLAuthenticationMethodHTTPBasic"
extern const char* const kUrlAuthenticationMethodHTTPDigest;  // "NSURLAuthenticationMethodHTTPDigest"
extern const char* const kUrlAuthenticationMethodDefault;     // "NSURLAuthenticationMethodDefault"

struct UrlRequest
{
    std::string url; // empty: no URL; the connection fails with "unsupported URL"
    std::string method = "GET";
    std::vector<UrlHeader> headerFields;
    bool hasBody = false;
    std::string body;
    // Seconds without progress (and for connecting) before the request fails with
    // kUrlErrorTimedOut; 0, negative or beyond a year: the stall limit
    // (GetUrlConnectionStallLimit).
    double timeoutInterval = 60.0;

    // Replaces a field of the same name, ignoring case.
    void SetValueForHTTPHeaderField(const std::string& value, const std::string& name);
    const std::string* ValueForHTTPHeaderField(std::string_view name) const;
    void RemoveHTTPHeaderField(std::string_view name);
};

struct UrlResponse
{
    std::string url;
    bool isHttp = false;
    int32_t statusCode = 0;
    std::vector<UrlHeader> headerFields; // received order, repeated names joined
    int64_t expectedContentLength = -1;  // -1 when unknown
};

struct UrlAuthenticationChallenge
{
    const char* authenticationMethod = kUrlAuthenticationMethodDefault;
    std::string protocol; // the URL's scheme
    std::string host;
    int32_t port = 0;
    std::string realm;
    int32_t previousFailureCount = 0;
    UrlResponse failureResponse;
};

enum class UrlChallengeDisposition
{
    kPerformDefaultHandling,     // no credential: the challenge response arrives as the response
    kUseCredential,              // the request is sent again with the user and password
    kCancelChallenge,            // the request fails with kUrlErrorUserCancelledAuthentication
};

struct UrlChallengeAnswer
{
    UrlChallengeDisposition disposition = UrlChallengeDisposition::kPerformDefaultHandling;
    std::string user;
    std::string password;
};

// Every call runs on a thread of the connection's delegate queue, one at a time per connection.
class UrlConnectionDelegate
{
public:
    virtual ~UrlConnectionDelegate() = default;
    // A redirect (301, 302, 303, 307 or 308 to an http or https URL): true follows `proposed`,
    // false refuses it and the redirect response then arrives as the response. `proposed` has
    // the absolute target; Authorization and Cookie fields are gone when the origin changes.
    virtual bool WillSendRequest(UrlConnection& connection, UrlRequest& proposed, const UrlResponse& redirectResponse);
    virtual void DidReceiveResponse(UrlConnection& connection, const UrlResponse& response);
    virtual void DidReceiveData(UrlConnection& connection, const uint8_t* bytes, size_t length);
    virtual void DidSendBodyData(UrlConnection& connection, int64_t bytesWritten, int64_t totalBytesWritten,
                                 int64_t totalBytesExpectedToWrite);
    virtual void DidFailWithError(UrlConnection& connection, const UrlError& error);
    virtual void DidFinishLoading(UrlConnection& connection);
    virtual UrlChallengeAnswer WillSendRequestForAuthenticationChallenge(UrlConnection& connection,
                                                                         const UrlAuthenticationChallenge& challenge);
};

class UrlConnection : public std::enable_shared_from_this<UrlConnection>
{
public:
    // Made without starting. The connection holds the delegate until it ends or is cancelled.
    static std::shared_ptr<UrlConnection> Create(UrlRequest request, std::shared_ptr<UrlConnectionDelegate> delegate);
    ~UrlConnection();

    // The queue whose threads run the transfer and the delegate calls (default: the web queue).
    void SetDelegateQueue(OperationQueue* queue);
    // Queues the transfer; only the first call counts.
    void Start();
    // Stops the transfer. Once Cancel returns no delegate call begins; a call running on
    // another thread is waited for. May be called from inside a delegate call.
    void Cancel();
    bool IsCancelled() const { return m_Cancelled.load(std::memory_order_acquire); }
    // The request as made; its body moves to the transfer once an http(s) transfer runs.
    const UrlRequest& OriginalRequest() const { return m_Request; }

    // Runs the request on the calling thread, following redirects: true with the final
    // response and its body, false with the error.
    static bool SendSynchronousRequest(const UrlRequest& request, UrlResponse* response, std::string* data,
                                       UrlError* error);

    struct Transfer;

private:
    UrlConnection(UrlRequest request, std::shared_ptr<UrlConnectionDelegate> delegate);
    void Run();
    void RunHttp();
    void RunFile(const UrlParts& parts);
    void Fail(int32_t code, const std::string& detail);

    friend struct Transfer;
    // Runs f(delegate) unless the connection was cancelled; false when it was.
    template <typename F>
    bool CallDelegate(F&& f)
    {
        std::lock_guard<std::recursive_mutex> gate(m_Gate);
        if (IsCancelled() || !m_Delegate)
            return false;
        // Kept alive through the call: a cancel from inside it lets the delegate go.
        std::shared_ptr<UrlConnectionDelegate> delegate = m_Delegate;
        f(*delegate);
        return true;
    }

    UrlRequest m_Request;
    std::shared_ptr<UrlConnectionDelegate> m_Delegate;
    OperationQueue* m_Queue = nullptr;
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_Cancelled{false};
    std::recursive_mutex m_Gate;
    int32_t m_ChallengeCount = 0;
};

// The CA bundle trusted in place of the system's store (tests point it at their own CA);
// empty restores the system's store. Verification itself is never switched off.
void SetUrlConnectionCAFile(const std::string& path);
std::string GetUrlConnectionCAFile();

// The time-out of requests that set none of their own (kUrlDefaultStallSeconds unless set;
// 0 or less restores it): seconds to connect and seconds without a byte received.
constexpr long kUrlDefaultStallSeconds = 60;
void SetUrlConnectionStallLimit(long seconds);
long GetUrlConnectionStallLimit();

// The User-Agent every request sends unless it sets its own: the application's name and version
// from the main bundle's Info.plist ("CFBundleName" or else "CFBundleExecutable", and
// "CFBundleShortVersionString" or else "CFBundleVersion") as "<name>/<version>"; the program's
// file name stands in for a missing name.
std::string DefaultUserAgent();

// A libcurl result code (and OpenSSL's certificate verification result) as the error code.
int32_t UrlErrorCodeFromCurlResult(int curlCode, long verifyResult);

// A redirect target made absolute against the URL it came from; false when it does not
// resolve to an http or https URL.
bool ResolveRedirectLocation(const std::string& base, const std::string& location, std::string* absolute);
} // namespace pal
