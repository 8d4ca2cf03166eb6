#include "platform/pal/UrlConnection.h"

#include "platform/pal/MainBundle.h"
#include "platform/pal/OperationQueue.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace pal
{
const char* const kUrlAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
const char* const kUrlAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
const char* const kUrlAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
const char* const kUrlAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";

namespace urlconnection_detail
{
std::mutex g_CAFileMutex;
std::string g_CAFile;
std::once_flag g_CurlInitOnce;
constexpr int kMaximumRedirects = 16;
constexpr size_t kFileChunk = 65536;
constexpr long kReceiveBufferSize = 128 * 1024;
std::atomic<long> g_StallLimitSeconds{kUrlDefaultStallSeconds};
// OpenSSL's verification results for a certificate out of its dates.
constexpr long kVerifyCertNotYetValid = 9;
constexpr long kVerifyCertHasExpired = 10;

// A value of the main bundle's Info.plist that a header line can carry (token characters).
std::string InfoToken(const char* key)
{
    std::string text;
    if (!GetMainBundle().InfoDictionary().Get(key).GetString(&text))
        return std::string();
    std::string token;
    for (char c : text)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7F && c != '/' && c != '(' && c != ')' && c != ';')
            token.push_back(c);
        else if (c == ' ' && !token.empty() && token.back() != '-')
            token.push_back('-');
    }
    while (!token.empty() && token.back() == '-')
        token.pop_back();
    return token;
}

void InitCurlOnce()
{
    std::call_once(g_CurlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string LowerCase(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsHttpScheme(const std::string& scheme)
{
    return EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https");
}

int32_t DefaultPort(const std::string& scheme)
{
    return EqualsIgnoringCase(scheme, "https") ? 443 : 80;
}

bool SameOrigin(const std::string& a, const std::string& b)
{
    UrlParts pa, pb;
    if (!ParseUrl(a, &pa) || !ParseUrl(b, &pb))
        return false;
    int32_t porta = pa.hasPort ? pa.port : DefaultPort(pa.scheme);
    int32_t portb = pb.hasPort ? pb.port : DefaultPort(pb.scheme);
    return EqualsIgnoringCase(pa.scheme, pb.scheme) && EqualsIgnoringCase(pa.host, pb.host) && porta == portb;
}

// libcurl's result and the TLS verification result as the phone's error code.
int32_t ErrorCodeFromCurl(CURLcode code, long verifyResult)
{
    switch (code)
    {
    case CURLE_OPERATION_TIMEDOUT:
        return kUrlErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kUrlErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return kUrlErrorCannotConnectToHost;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return kUrlErrorNetworkConnectionLost;
    case CURLE_URL_MALFORMAT:
        return kUrlErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kUrlErrorUnsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS:
        return kUrlErrorHTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
        return kUrlErrorBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
        return kUrlErrorCannotDecodeContentData;
    case CURLE_FILESIZE_EXCEEDED:
        return kUrlErrorDataLengthExceedsMaximum;
    case CURLE_LOGIN_DENIED:
        return kUrlErrorUserCancelledAuthentication;
    case CURLE_SSL_CLIENTCERT:
        return kUrlErrorClientCertificateRequired;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
        if (verifyResult == kVerifyCertHasExpired)
            return kUrlErrorServerCertificateHasBadDate;
        if (verifyResult == kVerifyCertNotYetValid)
            return kUrlErrorServerCertificateNotYetValid;
        return kUrlErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return kUrlErrorSecureConnectionFailed;
    default:
        return kUrlErrorUnknown;
    }
}

const char* MethodForChallenge(const std::string& header)
{
    std::string lower = LowerCase(header);
    if (lower.rfind("basic", 0) == 0 || lower.find(", basic") != std::string::npos)
        return kUrlAuthenticationMethodHTTPBasic;
    if (lower.rfind("digest", 0) == 0 || lower.find(", digest") != std::string::npos)
        return kUrlAuthenticationMethodHTTPDigest;
    return kUrlAuthenticationMethodDefault;
}

std::string RealmOf(const std::string& header)
{
    std::string lower = LowerCase(header);
    size_t at = lower.find("realm=");
    if (at == std::string::npos)
        return std::string();
    size_t start = at + 6;
    if (start < header.size() && header[start] == '"')
    {
        size_t end = header.find('"', start + 1);
        return header.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    size_t end = header.find_first_of(", ", start);
    return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
} // namespace urlconnection_detail

std::string DefaultUserAgent()
{
    namespace d = urlconnection_detail;
    std::string name = d::InfoToken("CFBundleName");
    if (name.empty())
        name = d::InfoToken("CFBundleExecutable");
    if (name.empty())
    {
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length > 0)
        {
            std::string program(path, static_cast<size_t>(length));
            const size_t slash = program.rfind('/');
            for (char c : program.substr(slash == std::string::npos ? 0 : slash + 1))
                if (static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F && c != '/')
                    name.push_back(c);
        }
    }
    std::string version = d::InfoToken("CFBundleShortVersionString");
    if (version.empty())
        version = d::InfoToken("CFBundleVersion");
    return version.empty() ? name : name + "/" + version;
}

int32_t UrlErrorCodeFromCurlResult(int curlCode, long verifyResult)
{
    return urlconnection_detail::ErrorCodeFromCurl(static_cast<CURLcode>(curlCode), verifyResult);
}

const char* UrlErrorDescription(int32_t code)
{
    switch (code)
    {
    case kUrlErrorCancelled: return "cancelled";
    case kUrlErrorBadURL: return "bad URL";
    case kUrlErrorTimedOut: return "The request timed out.";
    case kUrlErrorUnsupportedURL: return "unsupported URL";
    case kUrlErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case kUrlErrorCannotConnectToHost: return "Could not connect to the server.";
    case kUrlErrorNetworkConnectionLost: return "The network connection was lost.";
    case kUrlErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case kUrlErrorBadServerResponse: return "The server returned a bad response.";
    case kUrlErrorUserCancelledAuthentication: return "The operation couldn't be completed. (authentication cancelled)";
    case kUrlErrorCannotDecodeContentData: return "cannot decode content data";
    case kUrlErrorFileDoesNotExist: return "The requested URL was not found on this server.";
    case kUrlErrorFileIsDirectory: return "file is directory";
    case kUrlErrorNoPermissionsToReadFile: return "You do not have permission to access the requested resource.";
    case kUrlErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
    case kUrlErrorSecureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case kUrlErrorServerCertificateHasBadDate: return "The certificate for this server has expired.";
    case kUrlErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case kUrlErrorServerCertificateNotYetValid: return "The certificate for this server is not yet valid.";
    case kUrlErrorClientCertificateRequired: return "The server requires a client certificate.";
    default: return "An unknown error occurred.";
    }
}

void UrlRequest::SetValueForHTTPHeaderField(const std::string& value, const std::string& name)
{
    for (UrlHeader& field : headerFields)
    {
        if (EqualsIgnoringCase(field.name, name))
        {
            field.value = value;
            return;
        }
    }
    headerFields.push_back(UrlHeader{name, value});
}

const std::string* UrlRequest::ValueForHTTPHeaderField(std::string_view name) const
{
    return FindHeader(headerFields, name);
}

void UrlRequest::RemoveHTTPHeaderField(std::string_view name)
{
    for (size_t i = 0; i < headerFields.size();)
    {
        if (EqualsIgnoringCase(headerFields[i].name, name))
            headerFields.erase(headerFields.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

bool UrlConnectionDelegate::WillSendRequest(UrlConnection&, UrlRequest&, const UrlResponse&)
{
    return true;
}
void UrlConnectionDelegate::DidReceiveResponse(UrlConnection&, const UrlResponse&) {}
void UrlConnectionDelegate::DidReceiveData(UrlConnection&, const uint8_t*, size_t) {}
void UrlConnectionDelegate::DidSendBodyData(UrlConnection&, int64_t, int64_t, int64_t) {}
void UrlConnectionDelegate::DidFailWithError(UrlConnection&, const UrlError&) {}
void UrlConnectionDelegate::DidFinishLoading(UrlConnection&) {}
UrlChallengeAnswer UrlConnectionDelegate::WillSendRequestForAuthenticationChallenge(UrlConnection&,
                                                                                    const UrlAuthenticationChallenge&)
{
    return UrlChallengeAnswer();
}

void SetUrlConnectionCAFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(urlconnection_detail::g_CAFileMutex);
    urlconnection_detail::g_CAFile = path;
}

void SetUrlConnectionStallLimit(long seconds)
{
    urlconnection_detail::g_StallLimitSeconds.store(seconds > 0 ? seconds : kUrlDefaultStallSeconds);
}

long GetUrlConnectionStallLimit() { return urlconnection_detail::g_StallLimitSeconds.load(); }

std::string GetUrlConnectionCAFile()
{
    std::lock_guard<std::mutex> lock(urlconnection_detail::g_CAFileMutex);
    return urlconnection_detail::g_CAFile;
}

bool ResolveRedirectLocation(const std::string& base, const std::string& location, std::string* absolute)
{
    urlconnection_detail::InitCurlOnce();
    if (location.find('\0') != std::string::npos)
        return false;
    CURLU* url = curl_url();
    if (!url)
        return false;
    bool ok = false;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text)
    {
        UrlParts parts;
        if (ParseUrl(text, &parts) && urlconnection_detail::IsHttpScheme(parts.scheme) && !parts.host.empty())
        {
            *absolute = text;
            ok = true;
        }
    }
    curl_free(text);
    curl_url_cleanup(url);
    return ok;
}

// What one libcurl transfer found out, filled by its callbacks.
struct UrlConnection::Transfer
{
    enum Action
    {
        kNone,
        kFollowRedirect,
        kRetryWithCredential,
        kCancelChallenge,
    };

    UrlConnection* connection = nullptr;
    const UrlRequest* request = nullptr;
    bool awaitingStatus = true;
    bool responseDelivered = false;
    int32_t status = 0;
    std::vector<UrlHeader> headers;
    Action action = kNone;
    UrlRequest proposed;
    UrlChallengeAnswer answer;
    int64_t uploaded = 0;

    bool EndOfHeaders();

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        Transfer* self = static_cast<Transfer*>(user);
        size_t length = size * count;
        if (self->action != kNone || self->connection->IsCancelled())
            return 0;
        std::string_view line(data, length);
        if (self->responseDelivered)
            return length; // trailers
        if (self->awaitingStatus)
        {
            int32_t status = 0;
            if (ParseStatusLine(line, &status))
            {
                self->status = status;
                self->headers.clear();
                self->awaitingStatus = false;
                return length;
            }
            self->awaitingStatus = false;
        }
        if (line == "\r\n" || line == "\n")
            return self->EndOfHeaders() ? length : 0;
        AddResponseHeaderLine(&self->headers, line);
        return length;
    }

    static size_t OnData(char* data, size_t size, size_t count, void* user)
    {
        Transfer* self = static_cast<Transfer*>(user);
        size_t length = size * count;
        if (self->action != kNone)
            return 0;
        if (!self->responseDelivered && !self->EndOfHeaders())
            return 0;
        bool delivered = self->connection->CallDelegate([&](UrlConnectionDelegate& delegate) {
            delegate.DidReceiveData(*self->connection, reinterpret_cast<const uint8_t*>(data), length);
        });
        return delivered && !self->connection->IsCancelled() ? length : 0;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
    {
        Transfer* self = static_cast<Transfer*>(user);
        if (self->connection->IsCancelled())
            return 1;
        if (uploadNow > self->uploaded)
        {
            int64_t sent = uploadNow - self->uploaded;
            self->uploaded = uploadNow;
            int64_t expected = self->request->hasBody ? static_cast<int64_t>(self->request->body.size()) : uploadTotal;
            self->connection->CallDelegate([&](UrlConnectionDelegate& delegate) {
                delegate.DidSendBodyData(*self->connection, sent, uploadNow, expected);
            });
        }
        return self->connection->IsCancelled() ? 1 : 0;
    }
};

// The header block of the final response is complete: a challenge, a redirect or the
// response. False stops the transfer.
bool UrlConnection::Transfer::EndOfHeaders()
{
    if (status >= 100 && status < 200)
    {
        awaitingStatus = true;
        headers.clear();
        return true;
    }
    UrlResponse response;
    response.url = request->url;
    response.isHttp = true;
    response.statusCode = status;
    response.headerFields = headers;
    const std::string* transferEncoding = FindHeader(headers, "Transfer-Encoding");
    // A coded body arrives decoded: its stated length is not the length delivered.
    const std::string* contentEncoding = FindHeader(headers, "Content-Encoding");
    const bool coded = contentEncoding && !contentEncoding->empty() && !EqualsIgnoringCase(*contentEncoding, "identity");
    response.expectedContentLength =
        transferEncoding || coded ? -1 : ParseContentLength(FindHeader(headers, "Content-Length"));

    if (status == 401)
    {
        if (const std::string* wwwAuthenticate = FindHeader(headers, "WWW-Authenticate"))
        {
            UrlParts parts;
            ParseUrl(request->url, &parts);
            UrlAuthenticationChallenge challenge;
            challenge.authenticationMethod = urlconnection_detail::MethodForChallenge(*wwwAuthenticate);
            challenge.protocol = urlconnection_detail::LowerCase(parts.scheme);
            challenge.host = parts.host;
            challenge.port = parts.hasPort ? parts.port : urlconnection_detail::DefaultPort(parts.scheme);
            challenge.realm = urlconnection_detail::RealmOf(*wwwAuthenticate);
            challenge.previousFailureCount = connection->m_ChallengeCount++;
            challenge.failureResponse = response;
            UrlChallengeAnswer reply;
            if (!connection->CallDelegate([&](UrlConnectionDelegate& delegate) {
                    reply = delegate.WillSendRequestForAuthenticationChallenge(*connection, challenge);
                }))
                return false;
            if (reply.disposition == UrlChallengeDisposition::kUseCredential)
            {
                answer = reply;
                action = kRetryWithCredential;
                return false;
            }
            if (reply.disposition == UrlChallengeDisposition::kCancelChallenge)
            {
                action = kCancelChallenge;
                return false;
            }
        }
    }

    bool redirectStatus = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const std::string* location = FindHeader(headers, "Location");
    std::string target;
    if (redirectStatus && location && ResolveRedirectLocation(request->url, *location, &target))
    {
        UrlRequest next = *request;
        next.url = target;
        if (status == 303 || ((status == 301 || status == 302) && next.method == "POST"))
        {
            if (next.method != "HEAD")
                next.method = "GET";
            next.hasBody = false;
            next.body.clear();
            next.RemoveHTTPHeaderField("Content-Length");
            next.RemoveHTTPHeaderField("Content-Type");
        }
        if (!urlconnection_detail::SameOrigin(request->url, target))
        {
            next.RemoveHTTPHeaderField("Authorization");
            next.RemoveHTTPHeaderField("Cookie");
        }
        bool follow = false;
        if (!connection->CallDelegate([&](UrlConnectionDelegate& delegate) {
                follow = delegate.WillSendRequest(*connection, next, response);
            }))
            return false;
        if (connection->IsCancelled())
            return false;
        if (follow)
        {
            proposed = std::move(next);
            action = kFollowRedirect;
            return false;
        }
    }

    responseDelivered = true;
    if (!connection->CallDelegate([&](UrlConnectionDelegate& delegate) { delegate.DidReceiveResponse(*connection, response); }))
        return false;
    return !connection->IsCancelled();
}

std::shared_ptr<UrlConnection> UrlConnection::Create(UrlRequest request, std::shared_ptr<UrlConnectionDelegate> delegate)
{
    return std::shared_ptr<UrlConnection>(new UrlConnection(std::move(request), std::move(delegate)));
}

UrlConnection::UrlConnection(UrlRequest request, std::shared_ptr<UrlConnectionDelegate> delegate)
    : m_Request(std::move(request)), m_Delegate(std::move(delegate))
{
}

UrlConnection::~UrlConnection() = default;

void UrlConnection::SetDelegateQueue(OperationQueue* queue)
{
    m_Queue = queue;
}

void UrlConnection::Start()
{
    if (m_Started.exchange(true))
        return;
    // The transport library starts on the caller's thread: started lazily on a worker, its
    // global set-up could run while the process exits and its TLS library is already torn down.
    urlconnection_detail::InitCurlOnce();
    OperationQueue* queue = m_Queue ? m_Queue : &GetWebOperationQueue();
    std::shared_ptr<UrlConnection> self = shared_from_this();
    queue->AddOperation([self] { self->Run(); });
}

void UrlConnection::Cancel()
{
    m_Cancelled.store(true, std::memory_order_release);
    // Waits for a delegate call in progress on another thread; the lock is recursive, so a
    // cancel from inside a delegate call goes straight through.
    std::lock_guard<std::recursive_mutex> gate(m_Gate);
    m_Delegate.reset();
}

namespace urlconnection_detail
{
class CollectingDelegate : public UrlConnectionDelegate
{
public:
    bool failed = false;
    UrlError error;
    UrlResponse response;
    std::string data;

    void DidReceiveResponse(UrlConnection&, const UrlResponse& received) override
    {
        response = received;
        data.clear();
    }
    void DidReceiveData(UrlConnection&, const uint8_t* bytes, size_t length) override
    {
        data.append(reinterpret_cast<const char*>(bytes), length);
    }
    void DidFailWithError(UrlConnection&, const UrlError& received) override
    {
        failed = true;
        error = received;
    }
};
} // namespace urlconnection_detail

bool UrlConnection::SendSynchronousRequest(const UrlRequest& request, UrlResponse* response, std::string* data,
                                           UrlError* error)
{
    auto collector = std::make_shared<urlconnection_detail::CollectingDelegate>();
    std::shared_ptr<UrlConnection> connection = Create(request, collector);
    connection->m_Started.store(true);
    connection->Run();
    if (collector->failed)
    {
        if (error)
            *error = collector->error;
        return false;
    }
    if (response)
        *response = std::move(collector->response);
    if (data)
        *data = std::move(collector->data);
    return true;
}

void UrlConnection::Fail(int32_t code, const std::string& detail)
{
    UrlError error;
    error.code = code;
    error.description = UrlErrorDescription(code);
    if (!detail.empty())
        error.description += " (" + detail + ")";
    CallDelegate([&](UrlConnectionDelegate& delegate) { delegate.DidFailWithError(*this, error); });
}

void UrlConnection::Run()
{
    if (!IsCancelled())
    {
        UrlParts parts;
        if (m_Request.url.empty() || !ParseUrl(m_Request.url, &parts))
            Fail(kUrlErrorUnsupportedURL, std::string());
        else if (EqualsIgnoringCase(parts.scheme, "file"))
            RunFile(parts);
        else if (urlconnection_detail::IsHttpScheme(parts.scheme) && !parts.host.empty())
            RunHttp();
        else
            Fail(kUrlErrorUnsupportedURL, std::string());
    }
    // The connection has ended: it lets its delegate go.
    std::lock_guard<std::recursive_mutex> gate(m_Gate);
    m_Delegate.reset();
}

void UrlConnection::RunFile(const UrlParts& parts)
{
    std::string path;
    if ((!parts.host.empty() && !EqualsIgnoringCase(parts.host, "localhost")) || !PercentDecode(parts.path, &path) ||
        path.empty() || path.find('\0') != std::string::npos)
    {
        Fail(kUrlErrorUnsupportedURL, std::string());
        return;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        Fail(errno == EACCES || errno == EPERM ? kUrlErrorNoPermissionsToReadFile : kUrlErrorFileDoesNotExist,
             std::string());
        return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        close(fd);
        Fail(kUrlErrorFileIsDirectory, std::string());
        return;
    }
    UrlResponse response;
    response.url = m_Request.url;
    response.isHttp = false;
    response.statusCode = 200;
    response.expectedContentLength = S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
    bool going = CallDelegate([&](UrlConnectionDelegate& delegate) { delegate.DidReceiveResponse(*this, response); });
    std::vector<uint8_t> buffer(urlconnection_detail::kFileChunk);
    while (going && !IsCancelled())
    {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            close(fd);
            Fail(kUrlErrorNoPermissionsToReadFile, std::string());
            return;
        }
        if (got == 0)
            break;
        going = CallDelegate([&](UrlConnectionDelegate& delegate) {
            delegate.DidReceiveData(*this, buffer.data(), static_cast<size_t>(got));
        });
    }
    close(fd);
    CallDelegate([&](UrlConnectionDelegate& delegate) { delegate.DidFinishLoading(*this); });
}

void UrlConnection::RunHttp()
{
    urlconnection_detail::InitCurlOnce();
    CURL* easy = curl_easy_init();
    if (!easy)
    {
        Fail(kUrlErrorUnknown, "no transfer handle");
        return;
    }
    // The body (which can be hundreds of MB) moves to the attempts rather than being copied.
    UrlRequest request;
    request.body = std::move(m_Request.body);
    request.url = m_Request.url;
    request.method = m_Request.method;
    request.headerFields = m_Request.headerFields;
    request.hasBody = m_Request.hasBody;
    request.timeoutInterval = m_Request.timeoutInterval;
    UrlChallengeAnswer credential;
    bool useCredential = false;
    int redirects = 0;
    const std::string caFile = GetUrlConnectionCAFile();
    const std::string userAgent = DefaultUserAgent();
    char errorText[CURL_ERROR_SIZE];

    while (!IsCancelled())
    {
        Transfer transfer;
        transfer.connection = this;
        transfer.request = &request;
        curl_easy_reset(easy);
        errorText[0] = 0;
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        // Every content coding libcurl decodes is offered and the body arrives decoded, as from
        // the platform's own connection; a request's own Accept-Encoding replaces the offer, and
        // what the server then sends is decoded all the same.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (!userAgent.empty())
            curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
        // Larger reads: fewer system calls and delegate calls per megabyte.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, urlconnection_detail::kReceiveBufferSize);

        // A server that accepts and never answers (or stops mid-body) must not hold the request
        // for ever: with no time-out of its own (none, or beyond a year) the request gets the
        // stall limit, for connecting and for going without a byte.
        double timeout = request.timeoutInterval;
        if (!(timeout > 0 && timeout < 365.0 * 24 * 3600))
            timeout = double(GetUrlConnectionStallLimit());
        long seconds = static_cast<long>(std::ceil(timeout));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds > 0 ? seconds : 1L);

        if (request.method == "HEAD")
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        else if (request.method != "GET" || request.hasBody)
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.hasBody)
        {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }

        curl_slist* fields = nullptr;
        bool fieldsValid = IsValidMethod(request.method);
        for (const UrlHeader& field : request.headerFields)
        {
            // A HEAD sends no body (libcurl drops it): a length announced for it would leave the
            // server waiting for bytes that never come.
            if (request.method == "HEAD" && EqualsIgnoringCase(field.name, "Content-Length"))
                continue;
            if (!IsValidHeaderName(field.name) || !IsValidHeaderValue(field.value))
            {
                fieldsValid = false;
                break;
            }
            std::string line = field.name + (field.value.empty() ? ";" : ": " + field.value);
            fields = curl_slist_append(fields, line.c_str());
        }
        // The body is sent at once, without waiting for a "100 Continue".
        fields = curl_slist_append(fields, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
        if (!fieldsValid)
        {
            curl_slist_free_all(fields);
            Fail(kUrlErrorUnknown, "a request header field or the method holds characters a request cannot carry");
            break;
        }

        if (useCredential)
        {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(easy, CURLOPT_USERNAME, credential.user.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, credential.password.c_str());
            curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
        }

        CURLcode result = curl_easy_perform(easy);
        curl_slist_free_all(fields);
        if (IsCancelled())
            break;
        if (transfer.action == Transfer::kFollowRedirect)
        {
            if (++redirects > urlconnection_detail::kMaximumRedirects)
            {
                Fail(kUrlErrorHTTPTooManyRedirects, std::string());
                break;
            }
            if (!urlconnection_detail::SameOrigin(request.url, transfer.proposed.url))
                useCredential = false;
            request = std::move(transfer.proposed);
            continue;
        }
        if (transfer.action == Transfer::kRetryWithCredential)
        {
            credential = transfer.answer;
            useCredential = true;
            continue;
        }
        if (transfer.action == Transfer::kCancelChallenge)
        {
            Fail(kUrlErrorUserCancelledAuthentication, std::string());
            break;
        }
        if (result != CURLE_OK)
        {
            long verifyResult = 0;
            curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            Fail(urlconnection_detail::ErrorCodeFromCurl(result, verifyResult), errorText);
            break;
        }
        if (!transfer.responseDelivered && !transfer.EndOfHeaders())
            break;
        CallDelegate([&](UrlConnectionDelegate& delegate) { delegate.DidFinishLoading(*this); });
        break;
    }
    curl_easy_cleanup(easy);
}
} // namespace pal
