#include "engine/video/playback/VideoDataProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/FileSystemHandler.h"
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/QuarnWebRequest.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/webrequest/WebRequestResult.h"

VideoDataFileProvider::VideoDataFileProvider() : m_File(nullptr), m_Path(kMemVideo), m_Size(0), m_Offset(0) {}

VideoDataFileProvider::~VideoDataFileProvider()
{
    CloseFile();
}

void VideoDataFileProvider::CloseFile()
{
    if (m_File == nullptr)
        return;
    m_File->Close();
    QUARN_DELETE(m_File, kMemVideo);
    m_File = nullptr;
}

bool VideoDataFileProvider::Init(const char* path, uint64_t offset, uint64_t size)
{
    CloseFile();
    m_Size = 0;
    m_File = QUARN_NEW(File, kMemVideo)();
    const core::string resolved = ResolvePath(core::string(path != nullptr ? path : ""));
    if (!m_File->Open(resolved.c_str(), kFileOpenRead))
    {
        CloseFile();
        return false;
    }
    const uint64_t length = m_File->GetFileLength();
    // A region that starts past the end would make every size below wrap round.
    if (offset > length)
    {
        CloseFile();
        return false;
    }
    m_Size = size == 0 ? length - offset : size;
    m_Offset = offset;
    m_Path = core::string(resolved.c_str(), kMemVideo);
    Seek(0);
    return true;
}

uint64_t VideoDataFileProvider::Read(uint64_t size, void* destination)
{
    if (m_File == nullptr)
        return 0;
    const uint64_t position = GetPosition();
    if (position >= m_Size)
        return 0;
    return m_File->Read(destination, std::min(size, m_Size - position));
}

uint64_t VideoDataFileProvider::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    if (m_File == nullptr || position >= m_Size)
        return 0;
    return m_File->Read(m_Offset + position, destination, std::min(size, m_Size - position));
}

bool VideoDataFileProvider::Seek(uint64_t position)
{
    if (m_File == nullptr)
        return false;
    // A zero-byte read moves the file's stream position.
    char none = 0;
    m_File->Read(m_Offset + position, &none, 0);
    return true;
}

uint64_t VideoDataFileProvider::GetPosition()
{
    if (m_File == nullptr || m_File->GetPosition() < m_Offset)
        return 0;
    return m_File->GetPosition() - m_Offset;
}

namespace videodataprovider_detail
{
constexpr double kDefaultRemoteTimeout = 60.0;
constexpr uint64_t kDefaultRemoteSizeLimit = 256ull << 20;
// Past the time-out a download must keep this average rate: a server dripping bytes fails as
// one that sends nothing, while a large clip on a slow line still arrives.
constexpr double kMinimumBytesPerSecond = 64.0 * 1024.0;
std::atomic<double> g_RemoteTimeout{kDefaultRemoteTimeout};
std::atomic<uint64_t> g_RemoteSizeLimit{kDefaultRemoteSizeLimit};

// The body kept up to the size limit: an announced length past it, or data past it, refuses the
// rest (the provider then aborts the request).
class LimitedVideoDownload final : public DownloadHandlerBuffer
{
public:
    explicit LimitedVideoDownload(uint64_t limit) : m_Limit(limit) {}
    size_t OnReceiveData(const void* bytes, size_t length) override
    {
        if (m_TooLarge.load(std::memory_order_acquire) || GetDataLength() + length > m_Limit)
        {
            m_TooLarge.store(true, std::memory_order_release);
            return 0;
        }
        return DownloadHandlerBuffer::OnReceiveData(bytes, length);
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        if (length > m_Limit)
        {
            m_TooLarge.store(true, std::memory_order_release);
            return;
        }
        DownloadHandlerBuffer::OnReceiveContentLength(length);
    }
    bool IsTooLarge() const { return m_TooLarge.load(std::memory_order_acquire); }
    // The bytes, moved out (the request is finished).
    void TakeData(dynamic_array<uint8_t>& out)
    {
        Mutex::AutoLock lock(m_DataLock);
        out.swap(m_Data);
        m_Data.clear();
        m_DataLength.store(0, std::memory_order_release);
    }

private:
    uint64_t m_Limit;
    std::atomic<bool> m_TooLarge{false};
};
} // namespace videodataprovider_detail

void SetRemoteVideoLimitsForTesting(double timeoutSeconds, uint64_t sizeLimit)
{
    namespace d = videodataprovider_detail;
    d::g_RemoteTimeout.store(timeoutSeconds > 0.0 ? timeoutSeconds : d::kDefaultRemoteTimeout);
    d::g_RemoteSizeLimit.store(sizeLimit > 0 ? sizeLimit : d::kDefaultRemoteSizeLimit);
}

VideoDataWebProvider::VideoDataWebProvider() : m_Bytes(kMemVideo), m_Position(0) {}

bool VideoDataWebProvider::Init(const char* url, uint64_t offset, uint64_t size)
{
    namespace d = videodataprovider_detail;
    m_Position = 0;
    m_Bytes.clear();
    QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr();
    if (manager == nullptr)
        return false;
    QuarnWebRequest* request = manager->CreateRequest();
    if (request == nullptr)
        return false;
    const double timeout = d::g_RemoteTimeout.load();
    const uint64_t limit = d::g_RemoteSizeLimit.load();
    d::LimitedVideoDownload* handler = QUARN_NEW(d::LimitedVideoDownload, kMemWebRequest)(limit);
    if (request->GetState() == kWebRequestCreated)
    {
        request->SetUrl(core::string(url != nullptr ? url : ""));
        request->SetDownloadHandler(handler);
    }
    // The request's own time-out counts from the start whatever arrives: the rate rule below
    // is kept here instead.
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    request->Send();
    bool timedOut = false;
    while (!IsWebRequestStateFinished(request->GetState()))
    {
        const double allowed = timeout + double(handler->GetReceivedBytes()) / d::kMinimumBytesPerSecond;
        if (!timedOut && (handler->IsTooLarge() || elapsed() > allowed))
        {
            timedOut = !handler->IsTooLarge();
            // Ends the transfer; the request then finishes as aborted.
            request->Abort();
        }
        Thread::Sleep(0.001);
    }
    if (handler->IsTooLarge())
        ErrorStringMsg("Video download of %s refused: larger than the %llu-byte limit", url != nullptr ? url : "",
                       (unsigned long long)limit);
    else if (timedOut)
        ErrorStringMsg("Video download of %s timed out after %.1f s", url != nullptr ? url : "",
                       elapsed());
    // Only a finished download counts: an error leaves a partial body that is not the video.
    else if (request->GetState() == kWebRequestDone && IsWebRequestSuccess(request->GetResult()))
    {
        dynamic_array<uint8_t> body(kMemWebRequest);
        handler->TakeData(body);
        const uint64_t length = body.size();
        const uint64_t start = std::min(offset, length);
        const uint64_t n = size == 0 ? length - start : std::min(size, length - start);
        if (start == 0 && n == length)
            m_Bytes.swap(body);
        else if (n > 0)
        {
            m_Bytes.resize_uninitialized(size_t(n));
            std::memcpy(m_Bytes.data(), body.data() + start, size_t(n));
        }
    }
    request->SetDownloadHandler(nullptr);
    handler->Release();
    request->Release();
    return !m_Bytes.empty();
}

uint64_t VideoDataWebProvider::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    const uint64_t length = m_Bytes.size();
    if (position >= length)
        return 0;
    const uint64_t n = std::min(size, length - position);
    if (n > 0)
        std::memcpy(destination, m_Bytes.data() + position, size_t(n));
    return n;
}

bool IsRemoteVideoPath(const char* path)
{
    if (path == nullptr)
        return false;
    const char* scheme = std::strstr(path, "://");
    return scheme != nullptr && std::strncmp(path, "file://", 7) != 0;
}
