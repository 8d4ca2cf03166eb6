#include "engine/video/playback/VideoDataProvider.h"

#include <algorithm>
#include <cstring>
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

VideoDataWebProvider::VideoDataWebProvider() : m_Bytes(kMemVideo), m_Position(0) {}

bool VideoDataWebProvider::Init(const char* url, uint64_t offset, uint64_t size)
{
    m_Position = 0;
    m_Bytes.clear();
    QuarnWebRequestManager* manager = GetQuarnWebRequestManagerPtr();
    if (manager == nullptr)
        return false;
    QuarnWebRequest* request = manager->CreateRequest();
    if (request == nullptr)
        return false;
    DownloadHandlerBuffer* handler = QUARN_NEW(DownloadHandlerBuffer, kMemWebRequest)();
    if (request->GetState() == kWebRequestCreated)
    {
        request->SetUrl(core::string(url != nullptr ? url : ""));
        request->SetDownloadHandler(handler);
    }
    request->Send();
    while (!IsWebRequestStateFinished(request->GetState()))
        Thread::Sleep(0.001);
    // Only a finished download counts: an error leaves a partial body that is not the video.
    if (request->GetState() == kWebRequestDone && IsWebRequestSuccess(request->GetResult()))
    {
        const uint64_t length = handler->GetDataLength();
        const uint64_t start = std::min(offset, length);
        const uint64_t n = size == 0 ? length - start : std::min(size, length - start);
        if (n > 0)
        {
            m_Bytes.resize_uninitialized(size_t(n));
            std::memcpy(m_Bytes.data(), handler->GetData() + start, size_t(n));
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
