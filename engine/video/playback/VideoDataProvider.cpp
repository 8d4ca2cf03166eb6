#include "engine/video/playback/VideoDataProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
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
#include "platform/pal/RemoteMediaPolicy.h"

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
// Writes the body into the policy's on-disk body; an announced length or data past its limit is
// refused (the provider then aborts the request).
class MediaBodyDownload final : public DownloadHandler
{
public:
    explicit MediaBodyDownload(std::shared_ptr<pal::RemoteMediaBody> body) : m_Body(std::move(body)) {}
    size_t OnReceiveData(const void* bytes, size_t length) override
    {
        if (!m_Body->Append(bytes, length))
        {
            SetPastBodyLimit();
            return 0;
        }
        AddReceivedBytes(length);
        return length;
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        m_Announced.store(length, std::memory_order_release);
        if (!m_Body->Announce(length))
            SetPastBodyLimit();
    }
    void OnCompleteContent() override { SetDone(); }
    // The body is on disk: no pointer to hand out.
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return m_Body->HeldBytes(); }
    uint64_t GetDataLength() override { return m_Body->Size(); }
    float GetProgress() override
    {
        const uint64_t announced = m_Announced.load(std::memory_order_acquire);
        return announced == 0 ? 0.0f : float(std::min(1.0, double(m_Body->Size()) / double(announced)));
    }
    bool IsTooLarge() const { return m_Body->TooLarge(); }
    bool FileFailed() const { return m_Body->Failed(); }

private:
    std::shared_ptr<pal::RemoteMediaBody> m_Body;
    std::atomic<uint64_t> m_Announced{0};
};
} // namespace videodataprovider_detail

void SetRemoteVideoLimitsForTesting(double timeoutSeconds, uint64_t sizeLimit)
{
    pal::SetRemoteMediaLimitsForTesting(timeoutSeconds, sizeLimit);
}

VideoDataWebProvider::VideoDataWebProvider() : m_Start(0), m_Size(0), m_Position(0), m_PeakHeld(0) {}

VideoDataWebProvider::~VideoDataWebProvider() = default;

uint64_t VideoDataWebProvider::GetHeldBytes() const
{
    return m_Body != nullptr ? m_Body->HeldBytes() : 0;
}

bool VideoDataWebProvider::Init(const char* url, uint64_t offset, uint64_t size)
{
    namespace d = videodataprovider_detail;
    m_Position = 0;
    m_Start = 0;
    m_Size = 0;
    m_PeakHeld = 0;
    m_Body.reset();
    QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr();
    if (manager == nullptr)
        return false;
    QuarnWebRequest* request = manager->CreateRequest();
    if (request == nullptr)
        return false;
    const pal::RemoteMediaLimits limits = pal::GetRemoteMediaLimits();
    auto body = std::make_shared<pal::RemoteMediaBody>(limits.maxBodyBytes);
    d::MediaBodyDownload* handler = QUARN_NEW(d::MediaBodyDownload, kMemWebRequest)(body);
    if (request->GetState() == kWebRequestCreated)
    {
        request->SetUrl(core::string(url != nullptr ? url : ""));
        request->SetDownloadHandler(handler);
    }
    // The request's own time-out counts from the start whatever arrives: the policy's rate rule
    // is kept here instead.
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    request->Send();
    bool timedOut = false;
    bool stalled = false;
    bool aborted = false;
    pal::RemoteMediaDeadline rules(limits);
    while (!IsWebRequestStateFinished(request->GetState()))
    {
        const bool refused = handler->IsTooLarge() || handler->FileFailed();
        if (!aborted && (refused || !rules.Within(elapsed(), handler->GetReceivedBytes(), &stalled)))
        {
            aborted = true;
            timedOut = !refused;
            // Ends the transfer; the request then finishes as aborted.
            request->Abort();
        }
        Thread::Sleep(0.001);
    }
    const std::string where = url != nullptr ? url : "";
    if (handler->IsTooLarge())
        ErrorStringMsg("%s", body->RefusalMessage(where).c_str());
    else if (handler->FileFailed())
        ErrorStringMsg("Media download of %s failed: its temporary file could not be written", where.c_str());
    else if (timedOut && stalled)
        ErrorStringMsg("Media download of %s stalled: under %.0f bytes a second for %.1f s, ended after %.1f s",
                       where.c_str(), pal::kRemoteMediaStallFloorBytesPerSecond, limits.stallSeconds, elapsed());
    else if (timedOut)
        ErrorStringMsg("Media download of %s timed out after %.1f s", where.c_str(), elapsed());
    // Only a finished download counts: an error leaves a partial body that is not the video.
    else if (request->GetState() == kWebRequestDone && IsWebRequestSuccess(request->GetResult()))
    {
        const uint64_t length = body->Size();
        m_Start = std::min(offset, length);
        m_Size = size == 0 ? length - m_Start : std::min(size, length - m_Start);
    }
    request->SetDownloadHandler(nullptr);
    handler->Release();
    request->Release();
    m_PeakHeld = body->PeakHeldBytes();
    if (m_Size > 0)
        m_Body = std::move(body);
    else
        m_Start = 0;
    return m_Size > 0;
}

uint64_t VideoDataWebProvider::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    if (m_Body == nullptr || position >= m_Size)
        return 0;
    const uint64_t n = std::min(size, m_Size - position);
    uint64_t done = 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (done < n)
    {
        const size_t piece = size_t(std::min<uint64_t>(n - done, uint64_t(1) << 30));
        const size_t got = m_Body->ReadAt(m_Start + position + done, out + done, piece);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool IsRemoteVideoPath(const char* path)
{
    if (path == nullptr)
        return false;
    const char* scheme = std::strstr(path, "://");
    return scheme != nullptr && std::strncmp(path, "file://", 7) != 0;
}
