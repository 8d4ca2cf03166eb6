#pragma once
// A loopback HTTP/1.1 server for tests, plain or over TLS, answering each request with what
// the test's handler scripts. It listens on 127.0.0.1 on a free port, runs one thread per
// connection and stops (closing every connection) when destroyed. Its certificates come from
// TestCertificateAuthority; clients trust that authority's CA file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
struct TestHttpRequest
{
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (ignoring case); empty when missing.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct TestHttpResponse
{
    // When set, these exact bytes are the whole answer (then the generated body, if any).
    std::string raw;
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool addContentLength = true;
    // A body of this many pattern bytes (byte i is i % 251), written in 1 MiB blocks after the
    // body text, with a Content-Length covering both.
    uint64_t generatedBodyLength = 0;
    // Wait this long before answering.
    int delayMilliseconds = 0;
    // Answer nothing until the server stops or ReleaseStalled is called; then close.
    bool stall = false;
    // Close the connection after the answer (or, with nothing to send, at once).
    bool close = false;
};

typedef std::function<TestHttpResponse(const TestHttpRequest&)> TestHttpHandler;

class TestHttpServer
{
public:
    explicit TestHttpServer(TestHttpHandler handler);
    // Over TLS with this certificate (chain) and key, PEM text.
    TestHttpServer(TestHttpHandler handler, const std::string& certificatePem, const std::string& privateKeyPem);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t Port() const;
    bool IsTls() const;
    // "http://127.0.0.1:<port>" (or https) followed by the path.
    std::string Url(const std::string& path) const;
    std::vector<TestHttpRequest> Requests() const;
    size_t RequestCount() const;
    size_t ConnectionCount() const;
    void ReleaseStalled();

    struct State;

private:
    std::shared_ptr<State> m_State;
};

// A certificate authority made at test time (EC P-256), its certificate written to a PEM file
// in a temporary folder that goes away with the object.
class TestCertificateAuthority
{
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& CAFile() const { return m_CAFile; }

    struct Identity
    {
        std::string certificatePem;
        std::string privateKeyPem;
    };
    // A server certificate for 127.0.0.1 and "localhost", valid from `notBeforeSeconds` to
    // `notAfterSeconds` from now, issued by this authority (or signed by itself).
    Identity IssueServerIdentity(long notBeforeSeconds = -3600, long notAfterSeconds = 86400, bool selfSigned = false,
                                 const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost");

    struct Keys;

private:
    std::unique_ptr<Keys> m_Keys;
    std::string m_Folder;
    std::string m_CAFile;
};
} // namespace testsupport
