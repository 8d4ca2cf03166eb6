#pragma once
// Random access to the bytes of one video for a media source: a region of a local file, or a
// whole download held in memory. Positions are relative to the start of the region; no read
// leaves the region.
#include <cstdint>
#include <memory>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class File;
namespace pal
{
class RemoteMediaBody;
}

class VideoDataProvider
{
public:
    virtual ~VideoDataProvider() {}
    virtual bool Init(const char* path, uint64_t offset, uint64_t size) = 0;
    virtual uint64_t Read(uint64_t size, void* destination) = 0;
    virtual uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t GetSize() = 0;
    virtual uint64_t GetPosition() = 0;
};

class VideoDataFileProvider : public VideoDataProvider
{
public:
    VideoDataFileProvider();
    ~VideoDataFileProvider() override;
    // Size 0 covers the file from the offset to its end; an offset past the end fails.
    bool Init(const char* path, uint64_t offset, uint64_t size) override;
    uint64_t Read(uint64_t size, void* destination) override;
    uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) override;
    bool Seek(uint64_t position) override;
    uint64_t GetSize() override { return m_Size; }
    uint64_t GetPosition() override;
    const core::string& GetResolvedPath() const { return m_Path; }

private:
    void CloseFile();

    File* m_File;
    core::string m_Path;
    uint64_t m_Size;
    uint64_t m_Offset;
};

class VideoDataWebProvider : public VideoDataProvider
{
public:
    VideoDataWebProvider();
    ~VideoDataWebProvider() override;
    // Downloads the whole URL on the calling thread (it blocks), then reads `size` bytes from
    // `offset` (size 0: to the end). A failed download keeps nothing. The remote media policy
    // (platform/pal/RemoteMediaPolicy.h) bounds it whatever the server does: the body goes to an
    // unnamed temporary file as it arrives, holding one 64 KiB buffer in memory; the download fails
    // (logged) once it has taken longer than the time-out (60 s) plus a second for each 64 KiB
    // received, or once its announced length or its data pass the size limit (256 MiB).
    bool Init(const char* url, uint64_t offset, uint64_t size) override;
    uint64_t Read(uint64_t size, void* destination) override { return ReadAt(m_Position, size, destination); }
    uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) override;
    bool Seek(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    uint64_t GetSize() override { return m_Size; }
    uint64_t GetPosition() override { return m_Position; }
    // The body's memory now and the most it held since Init began.
    uint64_t GetHeldBytes() const;
    uint64_t GetPeakHeldBytes() const { return m_PeakHeld; }

private:
    std::shared_ptr<pal::RemoteMediaBody> m_Body;
    uint64_t m_Start;
    uint64_t m_Size;
    uint64_t m_Position;
    uint64_t m_PeakHeld;
};

// The remote media policy's time-out in seconds and size limit in bytes, for both paths (tests
// make them small); 0 or less restores each default. Forwards to pal::SetRemoteMediaLimitsForTesting.
void SetRemoteVideoLimitsForTesting(double timeoutSeconds, uint64_t sizeLimit);

// The provider for a path: the web provider for a URL that is not a local-file URL.
bool IsRemoteVideoPath(const char* path);
