#pragma once
// The REST abstraction the cloud services talk through: a client (URL, borrowed body, headers,
// downloader) and the downloader that receives the response.
#include <atomic>
#include <cstdint>
#include <map>
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"

namespace QuarnEngine { namespace CloudWebService {
typedef std::map<core::string, core::string, std::less<core::string>,
                 stl_allocator<std::pair<const core::string, core::string>, kMemWebRequest>>
    WebRequestRestHeaderMap;

class RestDownloader;

class DownloadCompletionListener
{
public:
    virtual void OnDownloadDone(RestDownloader* downloader) = 0;
    virtual ~DownloadCompletionListener() {}
};

// Receives a response: the base accepts and drops the bytes. Flags are atomics because the
// transport's threads set them while the owner polls.
class RestDownloader
{
public:
    explicit RestDownloader(DownloadCompletionListener* completionListener = nullptr) : listener(completionListener) {}
    virtual ~RestDownloader() {}
    virtual size_t OnReceiveData(const void* data, size_t size);
    virtual void OnReceiveContentLength(uint64_t) {}
    virtual void OnComplete();
    virtual void OnFailed();
    virtual bool IsDone() const { return done.load(std::memory_order_acquire); }
    virtual bool HasFailed() const { return failed.load(std::memory_order_acquire); }
    virtual void Reset();

    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    DownloadCompletionListener* listener;
};

template <class HeaderMap>
class RestClient
{
public:
    virtual void SetUrl(const core::string& newUrl) { url = newUrl; }
    virtual void SetPostData(const void* data, uint64_t size)
    {
        postData = static_cast<const uint8_t*>(data);
        postSize = size;
    }
    virtual void Cleanup() = 0;
    // True when the request could not be started.
    virtual bool Get() = 0;
    virtual bool Post() = 0;
    virtual bool IsDone() = 0;
    virtual void Abort() = 0;
    virtual bool NeedsPump() { return false; }
    virtual void Pump() {}
    virtual uint32_t GetResponseCode() = 0;
    virtual void SetDownloader(RestDownloader* newDownloader) { downloader = newDownloader; }
    virtual void SetRequestHeader(const core::string& name, const core::string& value)
    {
        GetRequestHeaders()[name] = value;
    }
    // False when the header is absent.
    virtual bool GetRequestHeader(const core::string& name, core::string& value)
    {
        HeaderMap& headers = GetRequestHeaders();
        typename HeaderMap::iterator it = headers.find(name);
        if (it == headers.end())
            return false;
        value = it->second;
        return true;
    }
    // Falls back to the name in upper case.
    virtual bool GetResponseHeader(const core::string& name, core::string& value)
    {
        HeaderMap& headers = GetResponseHeaders();
        typename HeaderMap::iterator it = headers.find(name);
        if (it == headers.end())
        {
            core::string upper(name);
            for (size_t i = 0; i < upper.size(); ++i)
                if (upper[i] >= 'a' && upper[i] <= 'z')
                    upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
            it = headers.find(upper);
            if (it == headers.end())
                return false;
        }
        value = it->second;
        return true;
    }
    virtual ~RestClient() {}
    virtual HeaderMap& GetRequestHeaders() = 0;
    virtual HeaderMap& GetResponseHeaders() = 0;

    core::string url{kMemCloudService};
    const uint8_t* postData = nullptr;
    uint64_t postSize = 0;
    RestDownloader* downloader = nullptr;
};
}} // namespace QuarnEngine::CloudWebService
