#include "engine/files/FileAccessor.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileSystem.h"

FileAccessor::~FileAccessor()
{
    if (m_Opened)
        Close();
    m_Entry.Clear();
}

bool FileAccessor::Open(const char* path, int32_t mode, uint32_t flags)
{
    m_Entry.SetPath(path);
    m_Opened = true;
    FileAccessorHandler* handler = m_Entry.GetAccessingHandler();
    return handler ? handler->Open(m_Entry, mode, flags) : false;
}

bool FileAccessor::Open(const FileEntryData& entry, int32_t mode, uint32_t flags)
{
    m_Entry = entry;
    m_Opened = true;
    FileAccessorHandler* handler = m_Entry.GetAccessingHandler();
    return handler ? handler->Open(m_Entry, mode, flags) : false;
}

bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->Read(m_Entry, size, buffer, bytesRead) : false;
}

bool FileAccessor::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->ReadAt(m_Entry, offset, size, buffer, bytesRead) : false;
}

bool FileAccessor::Write(uint64_t size, const void* data, uint64_t* bytesWritten)
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->Write(m_Entry, size, data, bytesWritten) : false;
}

bool FileAccessor::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->WriteAt(m_Entry, offset, size, data, bytesWritten) : false;
}

bool FileAccessor::Seek(int64_t offset, int32_t origin)
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->Seek(m_Entry, offset, origin) : false;
}

uint64_t FileAccessor::Position()
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->Position(m_Entry) : 0;
}

bool FileAccessor::SetLength(uint64_t length)
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->SetLength(m_Entry, length) : false;
}

uint64_t FileAccessor::Size()
{
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->Size(m_Entry) : 0;
}

bool FileAccessor::Close()
{
    if (!m_Opened)
        return true;
    m_Opened = false;
    FileAccessorHandler* h = m_Entry.GetAccessingHandler();
    return h ? h->Close(m_Entry) : false;
}

// File ----------------------------------------------------------------------------------------

double File::s_RetryDelaySeconds = 0.2;

File::File() : m_Entry(nullptr), m_Accessor(nullptr), m_Position(0) {}

File::~File()
{
    Close();
}

const char* File::GetPath() const
{
    return m_Entry ? m_Entry->GetPath() : "";
}

bool File::Open(const char* path, int32_t mode, uint32_t options)
{
    Close();
    m_Position = 0;
    core::string absolute = ResolvePath(core::string(path ? path : "", kMemTempAlloc));
    m_Entry = QUARN_NEW(FileEntryData, kMemResource)(absolute.c_str());
    m_Accessor = QUARN_NEW(FileAccessor, kMemResource)();
    int attempts = (options & kRetryOpen) ? 5 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt != 0)
            Thread::Sleep(s_RetryDelaySeconds);
        if (m_Accessor->Open(*m_Entry, mode, 0))
            return true;
    }
    Close();
    return false;
}

bool File::Close()
{
    bool result = true;
    if (m_Accessor != nullptr && !m_Accessor->Close())
    {
        core::string message("Closing file ", kMemTempAlloc);
        message += m_Entry ? m_Entry->GetPath() : "";
        ErrorString(message.c_str());
        result = false;
    }
    if (m_Entry != nullptr)
    {
        // A lock taken through File::Lock holds its own stream on the entry.
        if (m_Entry->GetOpenFile() != nullptr && m_Entry->GetAccessingHandler() != nullptr)
            m_Entry->GetAccessingHandler()->Close(*m_Entry);
        m_Entry->Clear();
        QUARN_DELETE(m_Entry, kMemResource);
        m_Entry = nullptr;
    }
    if (m_Accessor != nullptr)
    {
        QUARN_DELETE(m_Accessor, kMemResource);
        m_Accessor = nullptr;
    }
    return result;
}

uint64_t File::Read(uint64_t position, void* buffer, uint64_t size)
{
    uint64_t got = 0;
    if (m_Accessor != nullptr)
        m_Accessor->ReadAt(position, size, buffer, &got);
    m_Position = position + got;
    return got;
}

uint64_t File::Read(void* buffer, uint64_t size)
{
    uint64_t got = 0;
    if (m_Accessor != nullptr)
        m_Accessor->Read(size, buffer, &got);
    m_Position += got;
    return got;
}

bool File::Write(const void* data, uint64_t size)
{
    uint64_t written = 0;
    if (m_Accessor == nullptr)
        return false;
    bool ok = m_Accessor->Write(size, data, &written);
    m_Position += written;
    return ok && written == size;
}

bool File::Lock(int32_t mode)
{
    return m_Entry ? m_Entry->Lock(mode, nullptr) : false;
}

uint64_t File::GetFileLength()
{
    // The accessor's entry holds the open stream, so bytes written through it count.
    if (m_Accessor != nullptr && m_Accessor->GetEntry().GetAccessingHandler() != nullptr)
        return m_Accessor->GetEntry().Size();
    return m_Entry ? m_Entry->Size() : 0;
}
