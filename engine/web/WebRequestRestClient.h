#pragma once
// The REST client over the engine's native web request, with its upload handler over a copy of the
// caller's bytes and its download handler forwarding to a RestDownloader.
#include <atomic>
#include <cstdint>
#include <vector>
#include "engine/core/threads/Mutex.h"
#include "engine/web/RestClient.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/UploadHandler.h"

class QuarnWebRequest;

namespace QuarnEngine { namespace CloudWebService {
class WebRequestUploadHandler : public UploadHandler
{
public:
    // The bytes are copied: the transfer reads them on its own thread for as long as the request
    // holds the handler, past the caller's buffer (a body rebuilt for the next batch, a download
    // freed once it reported, an abort that returns before the transfer stops).
    WebRequestUploadHandler(const uint8_t* bytes, uint64_t length)
        : owned(bytes, bytes != nullptr ? bytes + length : bytes),
          data(bytes != nullptr ? owned.data() : nullptr), size(bytes != nullptr ? length : 0)
    {
    }
    void Rewind() override { position.store(0, std::memory_order_release); }
    uint64_t Read(void* destination, size_t elementSize, size_t count) override;
    uint64_t GetRemaining() override;
    const uint8_t* GetData() override { return data; }
    uint64_t GetPosition() override { return position.load(std::memory_order_acquire); }
    float GetProgress() override;

    std::vector<uint8_t> owned;
    const uint8_t* data;
    uint64_t size;
    std::atomic<uint64_t> position{0};
};

class WebRequestDownloadHandler : public DownloadHandler
{
public:
    explicit WebRequestDownloadHandler(RestDownloader* target) : downloader(target) {}
    size_t OnReceiveData(const void* bytes, size_t length) override;
    void OnReceiveContentLength(uint64_t length) override;
    void OnCompleteContent() override;
    // The request ended with an error or was aborted.
    void OnAbort() override { OnFailed(); }
    void OnFailed();
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return GetReceivedBytes(); }
    uint64_t GetDataLength() override { return GetReceivedBytes(); }
    float GetProgress() override;
    // After this nothing reaches the downloader (waits for a callback in progress).
    void Detach();

    RestDownloader* downloader;
    std::atomic<uint64_t> expectedLength{0};
    std::atomic<bool> aborted{false};

private:
    Mutex m_ForwardLock;
    bool m_Ended = false;
};

class WebRequestRestClient : public RestClient<WebRequestRestHeaderMap>
{
public:
    WebRequestRestClient() = default;
    WebRequestRestClient(const WebRequestRestClient&) = delete;
    WebRequestRestClient& operator=(const WebRequestRestClient&) = delete;
    ~WebRequestRestClient() override;

    void Cleanup() override;
    bool Get() override;
    bool Post() override;
    bool IsDone() override;
    void Abort() override;
    uint32_t GetResponseCode() override;
    void SetRequestHeader(const core::string& name, const core::string& value) override;
    WebRequestRestHeaderMap& GetRequestHeaders() override { return requestHeaders; }
    WebRequestRestHeaderMap& GetResponseHeaders() override;
    virtual bool Send();

    QuarnWebRequest* request = nullptr;
    WebRequestUploadHandler* uploadHandler = nullptr;
    WebRequestDownloadHandler* downloadHandler = nullptr;
    std::atomic<uint32_t> responseCode{0};
    WebRequestRestHeaderMap requestHeaders;
    WebRequestRestHeaderMap responseHeaders;
    core::string contentType{kMemWebRequest};

private:
    bool Prepare(int32_t method);
};
}} // namespace QuarnEngine::CloudWebService
