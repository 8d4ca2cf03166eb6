#include "tests/support/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace testsupport
{
namespace testhttpserver_detail
{
bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
} // namespace testhttpserver_detail

std::string TestHttpRequest::Header(const std::string& name) const
{
    for (const auto& h : headers)
    {
        if (testhttpserver_detail::SameIgnoringCase(h.first, name))
            return h.second;
    }
    return std::string();
}

bool TestHttpRequest::HasHeader(const std::string& name) const
{
    for (const auto& h : headers)
    {
        if (testhttpserver_detail::SameIgnoringCase(h.first, name))
            return true;
    }
    return false;
}

struct TestHttpServer::State
{
    TestHttpHandler handler;
    SSL_CTX* tls = nullptr;
    int listenFd = -1;
    uint16_t port = 0;
    std::thread acceptThread;
    mutable std::mutex mutex;
    std::condition_variable stallCondition;
    bool stopping = false;
    bool stallReleased = false;
    std::set<int> openFds;
    std::vector<std::thread> connectionThreads;
    std::vector<TestHttpRequest> requests;
    size_t connections = 0;
};

namespace testhttpserver_detail
{
// One accepted connection, plain or TLS.
struct Stream
{
    int fd = -1;
    SSL* ssl = nullptr;

    long Read(char* buffer, size_t size)
    {
        if (ssl)
        {
            int got = SSL_read(ssl, buffer, static_cast<int>(size));
            return got > 0 ? got : -1;
        }
        ssize_t got = recv(fd, buffer, size, 0);
        return got > 0 ? got : -1;
    }
    bool Write(const char* data, size_t size)
    {
        while (size > 0)
        {
            long put;
            if (ssl)
                put = SSL_write(ssl, data, static_cast<int>(size > (1 << 30) ? (1 << 30) : size));
            else
                put = send(fd, data, size, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            data += put;
            size -= static_cast<size_t>(put);
        }
        return true;
    }
};

// Reads one request; false when the peer closed or sent something that is not one.
bool ReadRequest(Stream& stream, std::string& pending, TestHttpRequest* request)
{
    size_t end;
    char buffer[16384];
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
    {
        if (pending.size() > (1 << 20))
            return false;
        long got = stream.Read(buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(got));
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t s1 = first.find(' ');
    size_t s2 = first.rfind(' ');
    if (s1 == std::string::npos || s2 == s1)
        return false;
    request->method = first.substr(0, s1);
    request->target = first.substr(s1 + 1, s2 - s1 - 1);
    request->version = first.substr(s2 + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size())
    {
        size_t next = head.find("\r\n", pos);
        std::string line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? head.size() : next + 2;
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            request->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    std::string length = request->Header("Content-Length");
    size_t bodyLength = length.empty() ? 0 : static_cast<size_t>(std::stoull(length));
    while (pending.size() < bodyLength)
    {
        long got = stream.Read(buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(got));
    }
    request->body = pending.substr(0, bodyLength);
    pending.erase(0, bodyLength);
    return true;
}

bool SendResponse(Stream& stream, const TestHttpResponse& response)
{
    if (!response.raw.empty())
    {
        if (!stream.Write(response.raw.data(), response.raw.size()))
            return false;
    }
    else
    {
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& h : response.headers)
            head += h.first + ": " + h.second + "\r\n";
        if (response.addContentLength)
            head += "Content-Length: " + std::to_string(response.body.size() + response.generatedBodyLength) + "\r\n";
        head += "\r\n";
        head += response.body;
        if (!stream.Write(head.data(), head.size()))
            return false;
    }
    if (response.generatedBodyLength > 0)
    {
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i % 251);
        uint64_t left = response.generatedBodyLength;
        uint64_t offset = 0;
        while (left > 0)
        {
            // The pattern continues across blocks: byte i of the body is i % 251.
            size_t start = static_cast<size_t>(offset % 251);
            size_t n = static_cast<size_t>(left < block.size() - 251 ? left : block.size() - 251);
            if (!stream.Write(block.data() + start, n))
                return false;
            left -= n;
            offset += n;
        }
    }
    return true;
}

void ServeConnection(std::shared_ptr<TestHttpServer::State> state, int fd)
{
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    Stream stream;
    stream.fd = fd;
    bool ok = true;
    if (state->tls)
    {
        stream.ssl = SSL_new(state->tls);
        SSL_set_fd(stream.ssl, fd);
        ok = SSL_accept(stream.ssl) == 1;
    }
    std::string pending;
    while (ok)
    {
        TestHttpRequest request;
        if (!ReadRequest(stream, pending, &request))
            break;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->requests.push_back(request);
        }
        TestHttpResponse response = state->handler(request);
        if (response.delayMilliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(response.delayMilliseconds));
        if (response.stall)
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->stallCondition.wait(lock, [&] { return state->stopping || state->stallReleased; });
            break;
        }
        if (!SendResponse(stream, response) || response.close ||
            SameIgnoringCase(request.Header("Connection"), "close"))
            break;
    }
    if (stream.ssl)
    {
        SSL_shutdown(stream.ssl);
        SSL_free(stream.ssl);
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->openFds.erase(fd);
    }
    close(fd);
}

void AcceptLoop(std::shared_ptr<TestHttpServer::State> state)
{
    while (true)
    {
        int fd = accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stopping)
        {
            if (fd >= 0)
                close(fd);
            return;
        }
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ++state->connections;
        state->openFds.insert(fd);
        state->connectionThreads.emplace_back(&ServeConnection, state, fd);
    }
}

template <typename T, void (*Free)(T*)>
struct Owned
{
    T* p = nullptr;
    explicit Owned(T* value) : p(value) {}
    ~Owned()
    {
        if (p)
            Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string PemOfCertificate(X509* certificate)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.p, certificate);
    return BioText(bio.p);
}

std::string PemOfKey(EVP_PKEY* key)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.p, key, nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio.p);
}

void AddExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    if (extension)
    {
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

std::atomic<long> g_Serial{1000};

X509* MakeCertificate(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* commonName, bool authority,
                      long notBefore, long notAfter, const std::string& altNames)
{
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), g_Serial.fetch_add(1) + static_cast<long>(time(nullptr) % 100000) * 1000);
    X509_gmtime_adj(X509_getm_notBefore(certificate), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate), notAfter);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quarn tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    if (authority)
    {
        AddExtension(certificate, &context, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
    {
        AddExtension(certificate, &context, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(certificate, &context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(certificate, &context, NID_ext_key_usage, "serverAuth");
        if (!altNames.empty())
            AddExtension(certificate, &context, NID_subject_alt_name, altNames.c_str());
    }
    AddExtension(certificate, &context, NID_subject_key_identifier, "hash");
    if (issuer)
        AddExtension(certificate, &context, NID_authority_key_identifier, "keyid:always");
    X509_sign(certificate, signer, EVP_sha256());
    return certificate;
}
} // namespace testhttpserver_detail

struct TestCertificateAuthority::Keys
{
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~Keys()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TestCertificateAuthority::TestCertificateAuthority() : m_Keys(new Keys)
{
    m_Keys->key = EVP_EC_gen("P-256");
    m_Keys->certificate = testhttpserver_detail::MakeCertificate(m_Keys->key, m_Keys->key, nullptr, "Quarn Test CA",
                                                                  true, -3600, 7 * 86400, std::string());
    char folder[] = "/tmp/quarn-test-ca-XXXXXX";
    if (mkdtemp(folder))
        m_Folder = folder;
    m_CAFile = m_Folder + "/ca.pem";
    std::ofstream(m_CAFile) << testhttpserver_detail::PemOfCertificate(m_Keys->certificate);
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    if (!m_Folder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
}

TestCertificateAuthority::Identity TestCertificateAuthority::IssueServerIdentity(long notBeforeSeconds,
                                                                                 long notAfterSeconds, bool selfSigned,
                                                                                 const std::string& subjectAltNames)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = testhttpserver_detail::MakeCertificate(
        key, selfSigned ? key : m_Keys->key, selfSigned ? nullptr : m_Keys->certificate, "127.0.0.1", false,
        notBeforeSeconds, notAfterSeconds, subjectAltNames);
    Identity identity;
    identity.certificatePem = testhttpserver_detail::PemOfCertificate(certificate);
    identity.privateKeyPem = testhttpserver_detail::PemOfKey(key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

TestHttpServer::TestHttpServer(TestHttpHandler handler) : TestHttpServer(std::move(handler), std::string(), std::string())
{
}

TestHttpServer::TestHttpServer(TestHttpHandler handler, const std::string& certificatePem,
                               const std::string& privateKeyPem)
    : m_State(std::make_shared<State>())
{
    // A client that goes away mid-answer must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    m_State->handler = std::move(handler);
    if (!certificatePem.empty())
    {
        m_State->tls = SSL_CTX_new(TLS_server_method());
        BIO* certBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
        X509* certificate = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        BIO_free(certBio);
        BIO* keyBio = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        BIO_free(keyBio);
        SSL_CTX_use_certificate(m_State->tls, certificate);
        SSL_CTX_use_PrivateKey(m_State->tls, key);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    m_State->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(m_State->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(m_State->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(m_State->listenFd, 64);
    socklen_t length = sizeof(address);
    getsockname(m_State->listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_State->port = ntohs(address.sin_port);
    m_State->acceptThread = std::thread(&testhttpserver_detail::AcceptLoop, m_State);
}

TestHttpServer::~TestHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->stopping = true;
        for (int fd : m_State->openFds)
            shutdown(fd, SHUT_RDWR);
    }
    m_State->stallCondition.notify_all();
    shutdown(m_State->listenFd, SHUT_RDWR);
    m_State->acceptThread.join();
    close(m_State->listenFd);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        threads.swap(m_State->connectionThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
    if (m_State->tls)
        SSL_CTX_free(m_State->tls);
}

uint16_t TestHttpServer::Port() const
{
    return m_State->port;
}

bool TestHttpServer::IsTls() const
{
    return m_State->tls != nullptr;
}

std::string TestHttpServer::Url(const std::string& path) const
{
    return std::string(IsTls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<TestHttpRequest> TestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->requests;
}

size_t TestHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->requests.size();
}

size_t TestHttpServer::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->connections;
}

void TestHttpServer::ReleaseStalled()
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->stallReleased = true;
    }
    m_State->stallCondition.notify_all();
}
} // namespace testsupport
