// The web requests walked as a game's code makes them, each row held against libcurl called
// directly with the same request on the same loopback server: what the server saw, and the
// status, headers, bytes and errors the client got. The attacker rows measure time and
// resident memory at the request's limits.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <zlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/UploadHandler.h"
#include "platform/pal/UrlConnection.h"
#include "tests/engine/webrequest/WebRequestTestSupport.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TestHttpServer.h"

namespace walkweb
{
using testsupport::TestHttpRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;
typedef std::vector<std::pair<std::string, std::string>> Fields;

// Peak resident bounds are checked where resident memory is the program's own and freed blocks
// leave it: not under the address sanitizer either, whose quarantine keeps the buffers a growing
// body has outgrown.
constexpr bool kPeakBoundsHold = testsupport::kResidentIsTheProgramsOwn
#if defined(__SANITIZE_ADDRESS__)
                                 && false
#endif
    ;

// The peak resident size since the last ResetPeakResident (the kernel's high-water mark).
size_t PeakResident()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    size_t kb = 0;
    char line[256];
    while (f != nullptr && std::fgets(line, sizeof(line), f) != nullptr)
    {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::strtoull(line + 6, nullptr, 10);
    }
    if (f != nullptr)
        std::fclose(f);
    return kb * 1024;
}
void ResetPeakResident()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", f);
        std::fclose(f);
    }
}

std::string Gzip(const std::string& text)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Binary bytes of every value, in a pattern that shows a shifted or dropped block.
std::string Pattern(size_t length, unsigned seed)
{
    std::string bytes(length, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

struct Outcome
{
    int result = -1; // the module's result, or the CURLcode
    long status = 0;
    std::string body;
    std::map<std::string, std::string> fields; // the response's X- fields
    double seconds = 0;
};

struct Call
{
    std::string url;
    std::string method = "GET";
    bool hasBody = false;
    std::string body;
    Fields headers;
    long timeoutMs = 0;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return text;
}

// The reference: libcurl with the same request, offering the codings the module offers.
Outcome Curl(const Call& call, const std::string& caFile = std::string())
{
    struct Sink
    {
        Outcome* out;
        static size_t Body(char* data, size_t size, size_t count, void* user)
        {
            static_cast<Sink*>(user)->out->body.append(data, size * count);
            return size * count;
        }
        static size_t Header(char* data, size_t size, size_t count, void* user)
        {
            std::string line(data, size * count);
            Outcome* out = static_cast<Sink*>(user)->out;
            if (line.rfind("HTTP/", 0) == 0)
                out->fields.clear();
            const size_t colon = line.find(':');
            if (colon != std::string::npos && (line[0] == 'X' || line[0] == 'x'))
            {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                    value.pop_back();
                while (!value.empty() && value[0] == ' ')
                    value.erase(0, 1);
                std::string& kept = out->fields[Lower(line.substr(0, colon))];
                // Repeated names combine as RFC 9110 combines them.
                kept = kept.empty() ? value : kept + ", " + value;
            }
            return size * count;
        }
    };
    Outcome out;
    Sink sink{&out};
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Sink::Body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Sink::Header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
    if (!caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    if (call.timeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, call.timeoutMs);
    if (call.method == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (call.method != "GET" || call.hasBody)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    if (call.hasBody)
    {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, call.body.data());
    }
    curl_slist* lines = curl_slist_append(nullptr, "Expect:");
    for (const auto& field : call.headers)
        lines = curl_slist_append(lines, (field.first + ": " + field.second).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
    const auto start = std::chrono::steady_clock::now();
    out.result = curl_easy_perform(easy);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
    curl_slist_free_all(lines);
    curl_easy_cleanup(easy);
    return out;
}

// A server scripted at the socket: it reads the request head and then runs the row's script
// on the connection. It counts the request bodies it read and sees the client close.
class SocketServer
{
public:
    // The script gets the connection and the request head; it returns when it is done.
    typedef std::function<void(int fd, const std::string& head, SocketServer& self)> Script;

    explicit SocketServer(Script script) : m_Script(std::move(script))
    {
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_Listener, 16);
        socklen_t length = sizeof(address);
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Acceptor = std::thread([this] { Accept(); });
    }
    ~SocketServer()
    {
        m_Stop.store(true);
        m_Acceptor.join();
        for (std::thread& t : m_Threads)
            t.join();
        close(m_Listener);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    bool Stopping() const { return m_Stop.load(); }
    std::atomic<uint64_t> bodyBytes{0};
    std::atomic<int> clientClosed{0};

    // Sends all of it; false once the client has gone (or the server stops).
    bool Send(int fd, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            if (m_Stop.load())
                return false;
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
            {
                clientClosed.fetch_add(1);
                return false;
            }
            sent += size_t(n);
        }
        return true;
    }
    // Reads and counts `length` body bytes, keeping none.
    bool Drain(int fd, uint64_t length)
    {
        std::vector<char> buffer(1 << 16);
        uint64_t got = 0;
        while (got < length && !m_Stop.load())
        {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return false;
            got += uint64_t(n);
            bodyBytes.fetch_add(uint64_t(n));
        }
        return got == length;
    }

private:
    void Accept()
    {
        while (!m_Stop.load())
        {
            pollfd p = {m_Listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int fd = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                m_Threads.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd)
    {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && !m_Stop.load())
        {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            if (::recv(fd, &c, 1, 0) != 1)
                break;
            head.push_back(c);
        }
        if (head.find("\r\n\r\n") != std::string::npos)
            m_Script(fd, head, *this);
        close(fd);
    }

    Script m_Script;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Acceptor;
    std::vector<std::thread> m_Threads;
};

class WalkWeb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        webrequesttest::EnsureRuntime();
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
        webrequesttest::SetRedirectMode(webrequesttest::RedirectMode::Resolve);
    }
    void TearDown() override
    {
        GetQuarnWebRequestManager().Cleanup();
        DestroyJobSystem();
        pal::SetUrlConnectionCAFile(std::string());
        DownloadHandlerBuffer::SetBodyLimitForTesting(0);
        ScriptingGarbageCollect();
    }

    static int32_t Verb(const std::string& method)
    {
        if (method == "GET")
            return QuarnWebRequest::kHttpVerbGET;
        if (method == "POST")
            return QuarnWebRequest::kHttpVerbPOST;
        if (method == "PUT")
            return QuarnWebRequest::kHttpVerbPUT;
        if (method == "HEAD")
            return QuarnWebRequest::kHttpVerbHEAD;
        return QuarnWebRequest::kHttpVerbCustom;
    }

    // The module: the calls a script makes, in its order, then frames until the request ends.
    // `keepBody`: the download is compared; otherwise only counted.
    static Outcome Module(const Call& call, uint64_t* downloaded = nullptr)
    {
        Outcome out;
        QuarnWebRequest* request = GetQuarnWebRequestManager().CreateRequest();
        DownloadHandlerBuffer* download = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
        UploadHandlerRaw* upload = nullptr;
        EXPECT_EQ(request->SetUrl(core::string(call.url.c_str())), 0);
        EXPECT_EQ(request->SetMethod(Verb(call.method)), 0);
        if (Verb(call.method) == QuarnWebRequest::kHttpVerbCustom)
        {
            EXPECT_EQ(request->SetCustomMethod(core::string(call.method.c_str())), 0);
        }
        for (const auto& field : call.headers)
        {
            EXPECT_EQ(request->SetRequestHeader(core::string(field.first.c_str()), core::string(field.second.c_str())),
                      0);
        }
        if (call.hasBody)
        {
            upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw(call.body.data(), call.body.size());
            EXPECT_EQ(request->SetUploadHandler(upload), 0);
        }
        EXPECT_EQ(request->SetDownloadHandler(download), 0);
        if (call.timeoutMs > 0)
        {
            EXPECT_EQ(request->SetTimeoutMilliseconds(uint64_t(call.timeoutMs)), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(request->Send(), 0);
        const auto deadline = start + std::chrono::seconds(120);
        while (!request->IsFinished() && std::chrono::steady_clock::now() < deadline)
        {
            GetBackgroundWorker()->ExecuteMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(request->IsFinished()) << call.url;
        out.result = request->GetResult();
        out.status = long(request->GetResponseCode());
        if (downloaded != nullptr)
            *downloaded = download->GetDataLength();
        else
            out.body.assign(reinterpret_cast<const char*>(download->GetData()), size_t(download->GetDataLength()));
        HeaderHelper fields = request->GetResponseHeaders();
        for (size_t i = 0; i < fields.Count(); ++i)
        {
            std::string name(fields.At(i).name.c_str());
            if (!name.empty() && (name[0] == 'X' || name[0] == 'x'))
                out.fields[Lower(name)] = fields.At(i).value.c_str();
        }
        request->Release();
        download->Release();
        if (upload != nullptr)
            upload->Release();
        return out;
    }
};

// What the echo server tells of a request: method, body length and the body's own bytes back.
TestHttpResponse Echo(const TestHttpRequest& r)
{
    TestHttpResponse response;
    response.headers = {{"X-Walk-Method", r.method},
                        {"X-Walk-Length", std::to_string(r.body.size())},
                        {"X-Walk-Announced", r.Header("Content-Length")},
                        {"X-Walk-Sum", std::to_string(std::hash<std::string>()(r.body))},
                        {"X-Walk-Text", r.Header("X-Walk-Text")}};
    if (r.method == "HEAD")
    {
        response.addContentLength = false;
        response.headers.push_back({"Content-Length", std::to_string(r.body.size())});
    }
    else
        response.body = r.body;
    return response;
}

// Every verb a script sets (the four enum values and custom ones) with bodies from none to a few
// MiB of binary and UTF-8 text, and a request header of UTF-8: the server sees the same
// request from the module as from libcurl, and the client the same answer.
TEST_F(WalkWeb, EveryVerbAndBodyReachesTheServerAsLibcurlSendsIt)
{
    TestHttpServer server(&Echo);
    const std::string utf8 = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC \xF0\x9F\x8E\xAE";
    struct Body
    {
        const char* name;
        bool has;
        std::string bytes;
    };
    const std::vector<Body> bodies = {{"none", false, ""},
                                      {"one byte", true, "x"},
                                      {"64 KiB binary", true, Pattern(65536, 1)},
                                      {"3 MiB binary", true, Pattern(3 << 20, 2)},
                                      {"UTF-8", true, utf8}};
    int rows = 0;
    for (const char* method : {"GET", "POST", "PUT", "HEAD", "DELETE", "PATCH", "OPTIONS"})
    {
        for (const Body& body : bodies)
        {
            // A body on a GET or a HEAD: the module sends it as libcurl's custom request does.
            Call call;
            call.url = server.Url("/echo");
            call.method = method;
            call.hasBody = body.has;
            call.body = body.bytes;
            call.headers = {{"X-Walk-Text", "walk; q=0.5 \"quoted\" (a comment)"},
                            {"Content-Type", "application/octet-stream"}};
            const Outcome module = Module(call);
            const Outcome reference = Curl(call);
            const std::string row = std::string(method) + " / " + body.name;
            ASSERT_EQ(reference.result, 0) << row;
            EXPECT_EQ(module.result, 0) << row;
            std::printf("%s: module %.3f s, libcurl %.3f s\n", row.c_str(), module.seconds, reference.seconds);
            EXPECT_EQ(module.status, reference.status) << row;
            EXPECT_EQ(module.fields, reference.fields) << row;
            EXPECT_EQ(module.body.size(), reference.body.size()) << row;
            EXPECT_TRUE(module.body == reference.body) << row;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 35);
}

// Content as servers send it: a 100 MiB body, chunked and gzip-coded answers, 400 header lines,
// repeated names, binary bytes of every value; each held to the bytes libcurl receives.
TEST_F(WalkWeb, RealSizedAndCodedAnswersArriveAsLibcurlReceivesThem)
{
    const std::string text = [] {
        std::string t;
        for (int i = 0; t.size() < (4u << 20); ++i)
            t += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 \xE2\x9C\x93\n";
        return t;
    }();
    const std::string gz = Gzip(text);
    const std::string binary = Pattern(5 << 20, 7);
    TestHttpServer server([&](const TestHttpRequest& r) {
        TestHttpResponse response;
        if (r.target == "/large")
            response.generatedBodyLength = 100ull << 20;
        else if (r.target == "/gzip")
        {
            response.headers = {{"Content-Encoding", "gzip"}, {"X-Walk-Coded", std::to_string(gz.size())}};
            response.body = gz;
        }
        else if (r.target == "/chunked")
        {
            std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Walk-Kind: chunked\r\n\r\n";
            for (size_t at = 0; at < binary.size(); at += 70001)
            {
                const size_t n = std::min<size_t>(70001, binary.size() - at);
                char size[32];
                std::snprintf(size, sizeof(size), "%zx\r\n", n);
                raw += size + binary.substr(at, n) + "\r\n";
            }
            raw += "0\r\nX-Walk-Trailer: after\r\n\r\n";
            response.raw = raw;
        }
        else if (r.target == "/gzip-chunked")
        {
            std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n";
            for (size_t at = 0; at < gz.size(); at += 4096)
            {
                const size_t n = std::min<size_t>(4096, gz.size() - at);
                char size[32];
                std::snprintf(size, sizeof(size), "%zx\r\n", n);
                raw += size + gz.substr(at, n) + "\r\n";
            }
            response.raw = raw + "0\r\n\r\n";
        }
        else if (r.target == "/headers")
        {
            for (int i = 0; i < 400; ++i)
                response.headers.push_back({"X-Walk-" + std::to_string(i), std::string(size_t(40 + i % 50), 'v')});
            response.headers.push_back({"X-Walk-Repeat", "one"});
            response.headers.push_back({"X-Walk-Repeat", "two"});
            response.headers.push_back({"X-Walk-Utf8", "\xC3\xA9\xE2\x82\xAC"});
            response.body = "ok";
        }
        else
            response.body = binary;
        return response;
    });
    struct Row
    {
        const char* path;
        size_t length; // what arrives decoded
    };
    for (const Row& row : {Row{"/gzip", text.size()}, Row{"/chunked", binary.size()},
                           Row{"/gzip-chunked", text.size()}, Row{"/headers", 2}, Row{"/binary", binary.size()}})
    {
        Call call;
        call.url = server.Url(row.path);
        const Outcome module = Module(call);
        const Outcome reference = Curl(call);
        ASSERT_EQ(reference.result, 0) << row.path;
        EXPECT_EQ(module.result, 0) << row.path;
        EXPECT_EQ(module.status, reference.status) << row.path;
        EXPECT_EQ(reference.body.size(), row.length) << row.path;
        EXPECT_EQ(module.body.size(), reference.body.size()) << row.path;
        EXPECT_TRUE(module.body == reference.body) << row.path;
        // A trailer is not a response header to the module (libcurl's header callback shows it).
        std::map<std::string, std::string> expected = reference.fields;
        expected.erase("x-walk-trailer");
        EXPECT_EQ(module.fields.size(), expected.size()) << row.path;
        for (const auto& field : expected)
        {
            auto found = module.fields.find(field.first);
            EXPECT_TRUE(found != module.fields.end() && found->second == field.second)
                << row.path << " " << field.first << ": '" << field.second << "' against '"
                << (found != module.fields.end() ? found->second : std::string("<none>")) << "'";
        }
    }
    // 100 MiB: the whole pattern is kept (the limit admits it) and the copy is one body's worth.
    Call call;
    call.url = server.Url("/large");
    const size_t before = testsupport::ResidentBytes();
    ResetPeakResident();
    Outcome module;
    {
        QuarnWebRequest* request = GetQuarnWebRequestManager().CreateRequest();
        DownloadHandlerBuffer* download = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
        request->SetUrl(core::string(call.url.c_str()));
        request->SetDownloadHandler(download);
        request->Send();
        while (!request->IsFinished())
        {
            GetBackgroundWorker()->ExecuteMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(request->GetResult(), 0);
        ASSERT_EQ(download->GetDataLength(), 100ull << 20);
        const uint8_t* data = download->GetData();
        size_t wrong = 0;
        for (size_t i = 0; i < (100u << 20); ++i)
            wrong += data[i] != uint8_t(i % 251);
        EXPECT_EQ(wrong, 0u);
        request->Release();
        download->Release();
    }
    const size_t growth = PeakResident() > before ? PeakResident() - before : 0;
    if (kPeakBoundsHold)
    {
        EXPECT_LT(growth, size_t(200) << 20) << "peak resident growth " << (growth >> 20) << " MiB";
    }
}

// An upload of real size: the module holds the game's body and at most two copies of it while
// it is sent (the transport's read of the handler and the connection's request); libcurl
// itself sends from the caller's bytes.
TEST_F(WalkWeb, ALargeUploadIsNotCopiedOverAndOver)
{
    const uint64_t size = 96ull << 20;
    SocketServer sink([&](int fd, const std::string& head, SocketServer& self) {
        const size_t at = Lower(head).find("content-length:");
        const uint64_t length = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 15, nullptr, 10);
        const bool whole = self.Drain(fd, length);
        self.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Walk-Received: " + std::to_string(whole ? length : 0) +
                          "\r\nConnection: close\r\n\r\n");
    });
    std::string body = Pattern(size_t(size), 3);
    UploadHandlerRaw* upload = new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw(body.data(), size);
    body = std::string();
    QuarnWebRequest* request = GetQuarnWebRequestManager().CreateRequest();
    ASSERT_EQ(request->SetUrl(core::string(sink.Url("/upload").c_str())), 0);
    ASSERT_EQ(request->SetMethod(QuarnWebRequest::kHttpVerbPUT), 0);
    ASSERT_EQ(request->SetUploadHandler(upload), 0);
    const size_t before = testsupport::ResidentBytes();
    ResetPeakResident();
    request->Send();
    while (!request->IsFinished())
    {
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const size_t peak = PeakResident();
    EXPECT_EQ(request->GetResult(), 0);
    EXPECT_EQ(request->GetUploadedBytes(), size);
    EXPECT_EQ(request->GetUploadProgress(), 1.0f);
    core::string received;
    EXPECT_TRUE(request->GetResponseHeader("X-Walk-Received", &received));
    EXPECT_EQ(std::string(received.c_str()), std::to_string(size));
    EXPECT_EQ(sink.bodyBytes.load(), size);
    const double copies = double(peak > before ? peak - before : 0) / double(size);
    std::printf("upload of %llu MiB: %.2f copies held beyond the handler's\n", (unsigned long long)(size >> 20), copies);
    if (kPeakBoundsHold)
    {
        EXPECT_LT(copies, 2.6);
    }
    request->Release();
    upload->Release();
}

// The server at the caller's limits: each answer ends the request with an error (never a
// success), in bounded time and memory, as libcurl given the same request ends with an error;
// the connection is closed by the client, and real answers still pass (the rows above).
TEST_F(WalkWeb, HostileAnswersEndInBoundedTimeAndMemoryAsLibcurlEndsThem)
{
    const std::string bomb = Gzip(std::string(size_t(128) << 20, '\0'));
    struct Row
    {
        const char* name;
        long timeoutMs;
        int moduleResult; // 0: any error
        int curlResult;
        SocketServer::Script script;
    };
    auto headerThenDrip = [](int fd, const std::string&, SocketServer& self) {
        if (!self.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n"))
            return;
        for (int i = 0; i < 2000 && self.Send(fd, "x"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    const std::vector<Row> rows = {
        {"endless header lines", 0, 0, CURLE_RECV_ERROR,
         [](int fd, const std::string&, SocketServer& self) {
             const std::string line = "X-Pad: " + std::string(1000, 'a') + "\r\n";
             if (!self.Send(fd, "HTTP/1.1 200 OK\r\n"))
                 return;
             for (int i = 0; i < 65536 && self.Send(fd, line); ++i)
             {
             }
         }},
        {"one header of 200 KiB", 0, 0, CURLE_OUT_OF_MEMORY,
         [](int fd, const std::string&, SocketServer& self) {
             self.Send(fd, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200 << 10, 'b') + "\r\nContent-Length: 2\r\n\r\nok");
         }},
        {"header lines dripping past the time-out", 1000, 14, CURLE_OPERATION_TIMEDOUT,
         [](int fd, const std::string&, SocketServer& self) {
             if (!self.Send(fd, "HTTP/1.1 200 OK\r\n"))
                 return;
             for (int i = 0; i < 2000 && self.Send(fd, "X-Drip: 1\r\n"); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }},
        {"a body dripping past the time-out", 1000, 14, CURLE_OPERATION_TIMEDOUT, headerThenDrip},
        {"a Content-Length longer than the body, then a close", 0, 0, CURLE_PARTIAL_FILE,
         [](int fd, const std::string&, SocketServer& self) {
             self.Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'c'));
         }},
        {"a chunked body cut mid-chunk", 0, 0, CURLE_PARTIAL_FILE,
         [](int fd, const std::string&, SocketServer& self) {
             self.Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(100, 'c'));
         }},
        {"a status line only, then a close", 0, 0, CURLE_OK,
         [](int fd, const std::string&, SocketServer& self) { self.Send(fd, "HTTP/1.1 200 OK\r\n"); }},
        {"a gzip bomb (128 MiB of zeros in 128 KiB) past a 32 MiB limit", 0, 13, CURLE_OK,
         [&bomb](int fd, const std::string&, SocketServer& self) {
             self.Send(fd, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                               "\r\n\r\n" + bomb);
         }},
        {"garbage for a status line", 0, 0, CURLE_UNSUPPORTED_PROTOCOL,
         [](int fd, const std::string&, SocketServer& self) { self.Send(fd, std::string(4096, '\x7f') + "\r\n\r\n"); }},
    };
    DownloadHandlerBuffer::SetBodyLimitForTesting(32u << 20);
    for (const Row& row : rows)
    {
        SocketServer server(row.script);
        Call call;
        call.url = server.Url("/");
        call.timeoutMs = row.timeoutMs;
        const size_t before = testsupport::ResidentBytes();
        ResetPeakResident();
        uint64_t kept = 0;
        const Outcome module = Module(call, &kept);
        const size_t growth = PeakResident() > before ? PeakResident() - before : 0;
        const Outcome reference = Curl(call);
        std::printf("%s: module result %d in %.3f s, %llu bytes kept, peak +%zu MiB; libcurl %d in %.3f s\n", row.name,
                    module.result, module.seconds, (unsigned long long)kept, growth >> 20, reference.result,
                    reference.seconds);
        EXPECT_EQ(reference.result, row.curlResult) << row.name;
        // The module fails where libcurl fails; past the body limit it fails where libcurl,
        // keeping all, succeeds.
        EXPECT_EQ(module.result != 0, row.curlResult != CURLE_OK || row.moduleResult != 0) << row.name;
        // A status is reported once the head is complete; libcurl tells the status line's alone.
        if (module.status > 0)
        {
            EXPECT_EQ(module.status, reference.status) << row.name;
        }
        if (row.moduleResult != 0)
        {
            EXPECT_EQ(module.result, row.moduleResult) << row.name;
        }
        EXPECT_LT(module.seconds, 15.0) << row.name;
        EXPECT_LE(kept, uint64_t(32) << 20) << row.name;
        if (kPeakBoundsHold)
        {
            EXPECT_LT(growth, size_t(100) << 20) << row.name;
        }
    }
}

// Invalid TLS: an unknown issuer, out of dates, another host. The module refuses each as
// libcurl refuses it, with the certificate result.
TEST_F(WalkWeb, InvalidServerCertificatesAreRefusedAsLibcurlRefusesThem)
{
    testsupport::TestCertificateAuthority authority;
    struct Row
    {
        const char* name;
        testsupport::TestCertificateAuthority::Identity identity;
        int curlResult;
    };
    const std::vector<Row> rows = {
        {"valid", authority.IssueServerIdentity(), CURLE_OK},
        {"self-signed", authority.IssueServerIdentity(-3600, 86400, true), CURLE_PEER_FAILED_VERIFICATION},
        {"expired", authority.IssueServerIdentity(-7200, -3600), CURLE_PEER_FAILED_VERIFICATION},
        {"not yet valid", authority.IssueServerIdentity(3600, 7200), CURLE_PEER_FAILED_VERIFICATION},
        {"another host", authority.IssueServerIdentity(-3600, 86400, false, "DNS:other.example"),
         CURLE_PEER_FAILED_VERIFICATION},
    };
    pal::SetUrlConnectionCAFile(authority.CAFile());
    for (const Row& row : rows)
    {
        TestHttpServer server(&Echo, row.identity.certificatePem, row.identity.privateKeyPem);
        Call call;
        call.url = server.Url("/tls");
        const Outcome module = Module(call);
        const Outcome reference = Curl(call, authority.CAFile());
        EXPECT_EQ(reference.result, row.curlResult) << row.name;
        EXPECT_EQ(module.result, row.curlResult == CURLE_OK ? 0 : 23) << row.name;
        EXPECT_EQ(module.status, reference.status) << row.name;
    }
}

// Several requests at once, of different verbs and sizes, each getting its own answer.
TEST_F(WalkWeb, SixteenRequestsAtOnceEachGetTheirOwnAnswer)
{
    TestHttpServer server(&Echo);
    std::vector<QuarnWebRequest*> requests;
    std::vector<DownloadHandlerBuffer*> downloads;
    std::vector<UploadHandlerRaw*> uploads;
    std::vector<std::string> bodies;
    for (int i = 0; i < 16; ++i)
    {
        bodies.push_back(Pattern(size_t(1000) << (i % 12), unsigned(100 + i)));
        QuarnWebRequest* request = GetQuarnWebRequestManager().CreateRequest();
        request->SetUrl(core::string(server.Url("/at-once/" + std::to_string(i)).c_str()));
        request->SetMethod(i % 2 ? QuarnWebRequest::kHttpVerbPOST : QuarnWebRequest::kHttpVerbPUT);
        uploads.push_back(new (kMemWebRequest, 16, __FILE__, __LINE__) UploadHandlerRaw(bodies[i].data(), bodies[i].size()));
        downloads.push_back(new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer());
        request->SetUploadHandler(uploads.back());
        request->SetDownloadHandler(downloads.back());
        requests.push_back(request);
    }
    for (QuarnWebRequest* request : requests)
        EXPECT_EQ(request->Send(), 0);
    for (bool all = false; !all;)
    {
        GetBackgroundWorker()->ExecuteMainThreadCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        all = true;
        for (QuarnWebRequest* request : requests)
            all = all && request->IsFinished();
    }
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(requests[i]->GetResult(), 0) << i;
        EXPECT_EQ(downloads[i]->GetDataLength(), bodies[i].size()) << i;
        EXPECT_EQ(std::memcmp(downloads[i]->GetData(), bodies[i].data(), bodies[i].size()), 0) << i;
        requests[i]->Release();
        downloads[i]->Release();
        uploads[i]->Release();
    }
}

// Time-outs of a silent server (accepts, never answers): the request ends with 14 no sooner than
// its time-out, as libcurl with the same time-out ends it. The platform counts whole seconds, a
// time-out under one as one.
TEST_F(WalkWeb, TimeOutsEndASilentServersRequestAsLibcurlEndsIt)
{
    TestHttpServer server([](const TestHttpRequest&) {
        TestHttpResponse response;
        response.stall = true;
        return response;
    });
    for (long timeoutMs : {500L, 1000L, 2000L})
    {
        Call call;
        call.url = server.Url("/silent");
        call.timeoutMs = timeoutMs;
        const Outcome module = Module(call);
        const Outcome reference = Curl(call);
        std::printf("time-out %ld ms: module %.3f s, libcurl %.3f s\n", timeoutMs, module.seconds, reference.seconds);
        EXPECT_EQ(reference.result, CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(module.result, 14) << timeoutMs;
        EXPECT_GE(module.seconds, timeoutMs / 1000.0 - 0.01) << timeoutMs;
        EXPECT_LT(module.seconds, timeoutMs / 1000.0 + 5.0) << timeoutMs;
    }
    server.ReleaseStalled();
}

// Redirects of every code after every verb, to the landing that echoes what it got. The engine's
// rule: 302 and 303 continue as a GET without the body (a HEAD stays a HEAD), 301, 307 and 308
// keep the verb and the body. libcurl (following, POSTREDIR unset) agrees but on five cells: a
// POST after a 301 goes on as a GET, a PUT or DELETE after a 302 or 303 keeps its verb.
TEST_F(WalkWeb, RedirectsOfEveryCodeAfterEveryVerbLandAsTheRuleSays)
{
    TestHttpServer server([](const TestHttpRequest& r) {
        if (r.target.rfind("/r/", 0) == 0)
        {
            TestHttpResponse response;
            response.status = std::atoi(r.target.c_str() + 3);
            response.reason = "Moved";
            response.headers = {{"Location", "/land"}};
            return response;
        }
        return Echo(r);
    });
    const std::string body = Pattern(100000, 9);
    int disagreements = 0;
    for (int code : {301, 302, 303, 307, 308})
    {
        for (const char* method : {"GET", "POST", "PUT", "HEAD", "DELETE"})
        {
            Call call;
            call.url = server.Url("/r/" + std::to_string(code));
            call.method = method;
            call.hasBody = std::string(method) == "POST" || std::string(method) == "PUT";
            call.body = call.hasBody ? body : std::string();
            const std::string row = std::to_string(code) + " after " + method;
            Outcome module = Module(call);
            const bool toGet = code == 302 || code == 303;
            const std::string expected = toGet && std::string(method) != "HEAD" ? "GET" : method;
            EXPECT_EQ(module.result, 0) << row;
            EXPECT_EQ(module.status, 200) << row;
            EXPECT_EQ(module.fields["x-walk-method"], expected) << row;
            EXPECT_EQ(module.fields["x-walk-length"], std::to_string(call.hasBody && !toGet ? body.size() : 0)) << row;

            CURL* easy = curl_easy_init();
            std::string seen;
            curl_easy_setopt(easy, CURLOPT_URL, call.url.c_str());
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            if (call.method == "HEAD")
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            else if (call.method == "POST")
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
            else if (call.method != "GET")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, call.method.c_str());
            if (call.hasBody)
            {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
            }
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION,
                             +[](char* data, size_t size, size_t count, void* user) -> size_t {
                                 std::string line(data, size * count);
                                 if (Lower(line).rfind("x-walk-method: ", 0) == 0)
                                     *static_cast<std::string*>(user) = line.substr(15, line.find('\r') - 15);
                                 return size * count;
                             });
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, &seen);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                             +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
            curl_slist* lines = curl_slist_append(nullptr, "Expect:");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
            EXPECT_EQ(curl_easy_perform(easy), CURLE_OK) << row;
            curl_slist_free_all(lines);
            curl_easy_cleanup(easy);
            const bool libcurlDiffers = (code == 301 && call.method == "POST") ||
                                        ((code == 302 || code == 303) && (call.method == "PUT" || call.method == "DELETE"));
            EXPECT_EQ(seen == expected, !libcurlDiffers) << row << ": libcurl went on as " << seen;
            disagreements += seen != expected;
        }
    }
    EXPECT_EQ(disagreements, 5);
}

// Progress as a script polls it: the server sends half the body and holds until the test has
// seen that half arrive, then sends the rest. With a length the progress is then one half;
// done, it is 1 with every byte counted, chunked as well.
TEST_F(WalkWeb, ProgressAtHalfTheBodyAndAtTheEnd)
{
    const size_t half = 4u << 20;
    const std::string body = Pattern(2 * half, 11);
    std::atomic<bool> release{false};
    SocketServer server([&](int fd, const std::string& head, SocketServer& self) {
        const bool chunked = head.find("/chunked") != std::string::npos;
        std::string first = chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        char size[32];
        std::snprintf(size, sizeof(size), "%zx\r\n", half);
        const std::string part1 = body.substr(0, half), part2 = body.substr(half);
        if (!self.Send(fd, first + (chunked ? size + part1 + "\r\n" : part1)))
            return;
        while (!release.load() && !self.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self.Send(fd, chunked ? size + part2 + "\r\n0\r\n\r\n" : part2);
    });
    for (const char* path : {"/length", "/chunked"})
    {
        release.store(false);
        QuarnWebRequest* request = GetQuarnWebRequestManager().CreateRequest();
        DownloadHandlerBuffer* download = new (kMemWebRequest, 16, __FILE__, __LINE__) DownloadHandlerBuffer();
        request->SetUrl(core::string(server.Url(path).c_str()));
        request->SetDownloadHandler(download);
        EXPECT_EQ(request->GetDownloadProgress(), 0.0f) << path;
        request->Send();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (request->GetDownloadedBytes() < half && std::chrono::steady_clock::now() < deadline)
        {
            GetBackgroundWorker()->ExecuteMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(request->GetDownloadedBytes(), half) << path;
        const float midway = request->GetDownloadProgress();
        EXPECT_FALSE(request->IsFinished()) << path;
        if (std::string(path) == "/length")
        {
            EXPECT_FLOAT_EQ(midway, 0.5f);
        }
        else
        {
            // Without a length the progress is the bytes over the buffer's capacity, kept below
            // 1 (the data fills the buffer exactly here) until done.
            EXPECT_GT(midway, 0.0f) << path;
            EXPECT_LT(midway, 1.0f) << path;
        }
        release.store(true);
        while (!request->IsFinished())
        {
            GetBackgroundWorker()->ExecuteMainThreadCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(request->GetResult(), 0) << path;
        EXPECT_EQ(request->GetDownloadProgress(), 1.0f) << path;
        EXPECT_EQ(request->GetDownloadedBytes(), body.size()) << path;
        EXPECT_EQ(std::memcmp(download->GetData(), body.data(), body.size()), 0) << path;
        request->Release();
        download->Release();
    }
}
} // namespace walkweb
