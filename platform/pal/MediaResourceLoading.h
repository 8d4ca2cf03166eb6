#pragma once
// The media stand-in's resource loading: a URL asset's resource loader hands the loads of a URL
// it cannot open itself (a custom scheme) to its delegate on the delegate's queue, as loading
// requests (content information and a byte range), answered with data objects. A data object
// may wrap bytes it does not own; its deallocator runs when the last reference goes, on
// whatever thread drops it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pal
{
class DispatchQueue;

class NSData
{
public:
    typedef std::function<void(void* bytes, size_t length)> Deallocator;
    // Over `bytes` without copying; `deallocator` (may be empty) gives them back.
    static std::shared_ptr<NSData> initWithBytesNoCopy(void* bytes, size_t length, Deallocator deallocator);
    // A copy of `bytes`.
    static std::shared_ptr<NSData> dataWithBytes(const void* bytes, size_t length);
    ~NSData();
    NSData(const NSData&) = delete;
    NSData& operator=(const NSData&) = delete;

    const void* bytes() const { return m_Bytes; }
    size_t length() const { return m_Length; }

private:
    NSData() = default;
    void* m_Bytes = nullptr;
    size_t m_Length = 0;
    Deallocator m_Deallocator;
    std::vector<uint8_t> m_Copy;
};

// Scheme, and the rest after "scheme://" (percent-escaped as given).
struct NSURL
{
    std::string absoluteString;
    std::string scheme() const;
};

class AVAssetResourceLoadingContentInformationRequest
{
public:
    void setContentType(const std::string& type) { m_ContentType = type; }
    void setContentLength(int64_t length) { m_ContentLength = length; }
    void setByteRangeAccessSupported(bool supported) { m_ByteRangeAccessSupported = supported; }
    const std::string& contentType() const { return m_ContentType; }
    int64_t contentLength() const { return m_ContentLength; }
    bool isByteRangeAccessSupported() const { return m_ByteRangeAccessSupported; }

private:
    std::string m_ContentType;
    int64_t m_ContentLength = 0;
    bool m_ByteRangeAccessSupported = false;
};

class AVAssetResourceLoadingDataRequest
{
public:
    AVAssetResourceLoadingDataRequest(int64_t offset, int64_t length) : m_Offset(offset), m_Length(length) {}
    int64_t requestedOffset() const { return m_Offset; }
    int64_t requestedLength() const { return m_Length; }
    // Any thread; the data objects are kept in order of arrival.
    void respondWithData(std::shared_ptr<NSData> data);
    // What was responded so far; the requester takes the objects (and so their release).
    std::vector<std::shared_ptr<NSData>> TakeResponses();
    int64_t RespondedLength() const { return m_Responded.load(); }

private:
    int64_t m_Offset;
    int64_t m_Length;
    std::mutex m_Mutex;
    std::vector<std::shared_ptr<NSData>> m_Data;
    std::atomic<int64_t> m_Responded{0};
};

class AVAssetResourceLoadingRequest
{
public:
    // Either part may be absent: a request for content information only, or for bytes only.
    AVAssetResourceLoadingRequest(NSURL url, bool wantsContentInformation, bool wantsData, int64_t offset,
                                  int64_t length);
    const NSURL& request() const { return m_URL; }
    AVAssetResourceLoadingContentInformationRequest* contentInformationRequest()
    {
        return m_HasInformation ? &m_Information : nullptr;
    }
    AVAssetResourceLoadingDataRequest* dataRequest() { return m_HasData ? &m_Data : nullptr; }
    bool isCancelled() const { return m_Cancelled.load(); }
    void cancel() { m_Cancelled.store(true); }
    void finishLoading() { m_Finished.store(true); }
    bool isFinished() const { return m_Finished.load(); }

private:
    NSURL m_URL;
    bool m_HasInformation;
    bool m_HasData;
    AVAssetResourceLoadingContentInformationRequest m_Information;
    AVAssetResourceLoadingDataRequest m_Data;
    std::atomic<bool> m_Cancelled{false};
    std::atomic<bool> m_Finished{false};
};

class AVAssetResourceLoader;

// The delegate protocol of a resource loader.
class AVAssetResourceLoaderDelegate
{
public:
    virtual ~AVAssetResourceLoaderDelegate() = default;
    // YES: the delegate serves (or has served) the request; NO: the loader fails it.
    virtual bool resourceLoader_shouldWaitForLoadingOfRequestedResource(AVAssetResourceLoader* loader,
                                                                        AVAssetResourceLoadingRequest* request) = 0;
    virtual void resourceLoader_didCancelLoadingRequest(AVAssetResourceLoader* loader,
                                                        AVAssetResourceLoadingRequest* request) = 0;
};

class AVAssetResourceLoader
{
public:
    // A null delegate detaches. The delegate is not owned and must outlive its use.
    void setDelegate_queue(AVAssetResourceLoaderDelegate* delegate, DispatchQueue* queue);
    AVAssetResourceLoaderDelegate* delegate() const;
    DispatchQueue* delegateQueue() const;
    // Runs the delegate's answer for `request` on the delegate's queue and calls `done` there
    // with it (false without a delegate, at once on the calling thread).
    void Load(std::shared_ptr<AVAssetResourceLoadingRequest> request, std::function<void(bool)> done);

private:
    mutable std::mutex m_Mutex;
    AVAssetResourceLoaderDelegate* m_Delegate = nullptr;
    DispatchQueue* m_Queue = nullptr;
};
} // namespace pal
