#pragma once
// An open file over an entry; every call goes to the entry's accessing handler.
#include "engine/files/FileSystemHandler.h"

class FileAccessor
{
public:
    FileAccessor() : m_Opened(false) {}
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    bool Open(const char* path, int32_t mode, uint32_t flags = 0);
    bool Open(const FileEntryData& entry, int32_t mode, uint32_t flags = 0);
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead);
    bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead);
    bool Write(uint64_t size, const void* data, uint64_t* bytesWritten);
    bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* bytesWritten);
    bool Seek(int64_t offset, int32_t origin);
    uint64_t Position();
    bool SetLength(uint64_t length);
    uint64_t Size();
    bool Close();

    FileEntryData& GetEntry() { return m_Entry; }
    bool IsOpened() const { return m_Opened; }

private:
    friend class FileEntryData;
    FileEntryData m_Entry;
    bool m_Opened;
};

// The engine's simple file object.
class File
{
public:
    enum OpenOptions : uint32_t
    {
        kRetryOpen = 2,
    };

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const char* path, int32_t mode, uint32_t options = 0);
    bool Close();
    // Positioned read; the stored position becomes position + bytes read.
    uint64_t Read(uint64_t position, void* buffer, uint64_t size);
    // Read at the stream position.
    uint64_t Read(void* buffer, uint64_t size);
    bool Write(const void* data, uint64_t size);
    bool Lock(int32_t mode);
    uint64_t GetFileLength();
    uint64_t GetPosition() const { return m_Position; }
    bool IsOpen() const { return m_Accessor != nullptr; }
    const char* GetPath() const;

    // Seconds slept before each retry of a kRetryOpen open (tests shorten it).
    static double s_RetryDelaySeconds;

private:
    FileEntryData* m_Entry;
    FileAccessor* m_Accessor;
    uint64_t m_Position;
};
