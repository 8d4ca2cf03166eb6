#include "platform/pal/MediaResourceLoading.h"

#include <cstring>
#include "platform/pal/MediaDispatch.h"

namespace pal
{
std::shared_ptr<NSData> NSData::initWithBytesNoCopy(void* bytes, size_t length, Deallocator deallocator)
{
    std::shared_ptr<NSData> data(new NSData());
    data->m_Bytes = bytes;
    data->m_Length = length;
    data->m_Deallocator = std::move(deallocator);
    return data;
}

std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, size_t length)
{
    std::shared_ptr<NSData> data(new NSData());
    data->m_Copy.resize(length);
    if (length > 0)
        std::memcpy(data->m_Copy.data(), bytes, length);
    data->m_Bytes = data->m_Copy.data();
    data->m_Length = length;
    return data;
}

NSData::~NSData()
{
    if (m_Deallocator)
        m_Deallocator(m_Bytes, m_Length);
}

std::string NSURL::scheme() const
{
    const size_t colon = absoluteString.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::string();
    for (size_t i = 0; i < colon; ++i)
    {
        const char c = absoluteString[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other))
            return std::string();
    }
    return absoluteString.substr(0, colon);
}

void AVAssetResourceLoadingDataRequest::respondWithData(std::shared_ptr<NSData> data)
{
    if (!data)
        return;
    m_Responded.fetch_add(int64_t(data->length()));
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Data.push_back(std::move(data));
}

std::vector<std::shared_ptr<NSData>> AVAssetResourceLoadingDataRequest::TakeResponses()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::shared_ptr<NSData>> out;
    out.swap(m_Data);
    return out;
}

AVAssetResourceLoadingRequest::AVAssetResourceLoadingRequest(NSURL url, bool wantsContentInformation, bool wantsData,
                                                             int64_t offset, int64_t length)
    : m_URL(std::move(url)), m_HasInformation(wantsContentInformation), m_HasData(wantsData), m_Data(offset, length)
{
}

void AVAssetResourceLoader::setDelegate_queue(AVAssetResourceLoaderDelegate* delegate, DispatchQueue* queue)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Delegate = delegate;
    m_Queue = delegate != nullptr ? queue : nullptr;
}

AVAssetResourceLoaderDelegate* AVAssetResourceLoader::delegate() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Delegate;
}

DispatchQueue* AVAssetResourceLoader::delegateQueue() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Queue;
}

void AVAssetResourceLoader::Load(std::shared_ptr<AVAssetResourceLoadingRequest> request,
                                 std::function<void(bool)> done)
{
    AVAssetResourceLoaderDelegate* delegate;
    DispatchQueue* queue;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        delegate = m_Delegate;
        queue = m_Queue;
    }
    if (delegate == nullptr || queue == nullptr)
    {
        done(false);
        return;
    }
    queue->Async(
        [this, delegate, request, done]
        {
            const bool served = delegate->resourceLoader_shouldWaitForLoadingOfRequestedResource(this, request.get());
            done(served);
        });
}
} // namespace pal
