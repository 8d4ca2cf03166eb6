#include "engine/video/platform/AVFoundationMediaLoader.h"

#include <algorithm>
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/video/playback/VideoDataProvider.h"
#include "engine/video/platform/VideoReadBufferPool.h"

namespace avfoundationmedialoader_detail
{
// Before the tracks are known: 4 MiB per read, 8 MiB per request.
constexpr uint64_t kDefaultChunk = 4194304;
constexpr uint64_t kDefaultLimit = 8388608;
constexpr uint64_t kChunkLimitFactor = 8;
} // namespace avfoundationmedialoader_detail

AVFoundationMediaLoader::AVFoundationMediaLoader(PlayerPriv* playerPriv, bool hasSplitAlpha)
    : m_PlayerPriv(playerPriv), m_HasSplitAlpha(hasSplitAlpha)
{
}

AVFoundationMediaLoader::~AVFoundationMediaLoader()
{
    DestroyRegionProvider();
}

uint64_t AVFoundationMediaLoader::ReadChunkSizeFor(double estimatedDataRate, double nominalFrameRate)
{
    const double quotient = estimatedDataRate / nominalFrameRate;
    uint32_t q;
    if (!(quotient > 0.0))
        q = 0; // negative, zero or undefined
    else if (quotient >= 4294967295.0)
        q = 4294967295u;
    else
        q = uint32_t(quotient);
    uint32_t p = 0;
    if (q != 0 && q <= 2147483648u)
    {
        p = 1;
        while (p < q)
            p <<= 1;
    }
    const uint32_t half = p / 2;
    // q - P/2 < P - q, in 32-bit unsigned arithmetic as the rule is stated.
    uint64_t chunk = (q - half) < (p - q) ? half : p;
    return std::clamp<uint64_t>(chunk, 131072, 16777216);
}

pal::NSURL AVFoundationMediaLoader::MakeRegionURL(const core::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = std::string(kCustomScheme) + "://";
    for (unsigned char c : std::string(path.c_str(), path.size()))
    {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/' || c == ':' || c == '@' || c == '!' ||
                          c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
                          c == ',' || c == ';' || c == '=';
        if (kept)
            text += char(c);
        else
        {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return pal::NSURL{text};
}

bool AVFoundationMediaLoader::CreateRegionProvider(const core::string& path, uint64_t offset, uint64_t size)
{
    if (m_DataProvider != nullptr || path.empty())
        return false;
    m_DataProvider = QUARN_NEW(VideoDataFileProvider, kMemVideo)();
    if (!m_DataProvider->Init(path.c_str(), offset, size))
    {
        DestroyRegionProvider();
        return false;
    }
    return true;
}

void AVFoundationMediaLoader::DestroyRegionProvider()
{
    SimpleLock::AutoLock lock(m_DataProviderLock);
    if (m_DataProvider != nullptr)
        QUARN_DELETE(m_DataProvider, kMemVideo);
    m_DataProvider = nullptr;
}

bool AVFoundationMediaLoader::schemeSupported(const core::string& scheme)
{
    return scheme == kCustomScheme;
}

bool AVFoundationMediaLoader::resourceLoader_shouldWaitForLoadingOfRequestedResource(
    pal::AVAssetResourceLoader*, pal::AVAssetResourceLoadingRequest* request)
{
    namespace d = avfoundationmedialoader_detail;
    if (request->request().scheme() != kCustomScheme)
        return false;
    // A loader without a region has nothing to serve (the platform fails the load).
    if (m_DataProvider == nullptr)
        return false;
    if (pal::AVAssetResourceLoadingContentInformationRequest* info = request->contentInformationRequest())
    {
        uint64_t size;
        {
            SimpleLock::AutoLock lock(m_DataProviderLock);
            size = m_DataProvider != nullptr ? m_DataProvider->GetSize() : 0;
        }
        info->setContentType("public.mpeg-4");
        info->setContentLength(int64_t(size));
        info->setByteRangeAccessSupported(true);
    }
    pal::AVAssetResourceLoadingDataRequest* data = request->dataRequest();
    if (data == nullptr)
        return true;
    const uint64_t chunkSize = m_ReadChunkSize.load();
    const uint64_t chunk = chunkSize != 0 ? chunkSize : d::kDefaultChunk;
    const uint64_t limit = chunkSize != 0 ? d::kChunkLimitFactor * chunkSize : d::kDefaultLimit;
    const uint64_t length = data->requestedLength() > 0 ? uint64_t(data->requestedLength()) : 0;
    uint64_t remaining = length;
    uint64_t offset = data->requestedOffset() > 0 ? uint64_t(data->requestedOffset()) : 0;
    do
    {
        const uint64_t n = std::min(chunk, remaining);
        void* buffer = TakeVideoReadBuffer(size_t(n));
        uint64_t got = 0;
        {
            SimpleLock::AutoLock lock(m_DataProviderLock);
            if (m_DataProvider != nullptr)
                got = m_DataProvider->ReadAt(offset, n, buffer);
        }
        std::shared_ptr<pal::NSData> bytes = pal::NSData::initWithBytesNoCopy(
            buffer, size_t(got), [](void* b, size_t count) { GiveBackVideoReadBuffer(b, count); });
        if (got == 0 && n != 0)
            return false; // dropping the data object gives the buffer back
        data->respondWithData(std::move(bytes));
        if (got == remaining || request->isCancelled())
            break;
        remaining -= got;
        offset += got;
    } while (length - remaining < limit);
    request->finishLoading();
    return true;
}

void AVFoundationMediaLoader::resourceLoader_didCancelLoadingRequest(pal::AVAssetResourceLoader*,
                                                                     pal::AVAssetResourceLoadingRequest*)
{
}

void AVFoundationMediaLoader::outputMediaDataWillChange(void*)
{
}
