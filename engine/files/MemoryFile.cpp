#include "engine/files/IFile.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileSystemHandler.h"
#include "engine/files/MemoryFileData.h"

MemoryFile::MemoryFile(MemLabelId label, MemoryFileData* data, int32_t mode)
    : m_Data(data), m_Mode(mode), m_Label(label), m_Position(0)
{
    if (m_Data != nullptr)
        m_Data->Retain();
    else
        m_Data = QUARN_NEW(MultiBlocksMemoryFileData, label)(label, 8192);
}

MemoryFile::~MemoryFile()
{
    Close();
}

bool MemoryFile::Close()
{
    if (m_Data != nullptr)
    {
        m_Data->Release();
        m_Data = nullptr;
    }
    return true;
}

bool MemoryFile::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (m_Data == nullptr || m_Mode == kFileOpenWrite || m_Mode == kFileOpenAppend)
        return false;
    uint64_t count = 0;
    if (offset < m_Data->Size())
        count = m_Data->Read(offset, size, buffer);
    else
        offset = m_Position;
    m_Position = offset + count;
    if (bytesRead)
        *bytesRead = count;
    return true;
}

bool MemoryFile::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return ReadAt(m_Position, size, buffer, bytesRead);
}

bool MemoryFile::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    if (m_Data == nullptr || m_Mode == kFileOpenRead)
        return false;
    uint64_t count = m_Data->Write(offset, size, data);
    m_Position = offset + count;
    if (bytesWritten)
        *bytesWritten = count;
    return true;
}

bool MemoryFile::Write(uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return WriteAt(m_Position, size, data, bytesWritten);
}

bool MemoryFile::Seek(int64_t offset, int32_t origin)
{
    uint64_t size = Size();
    int64_t target;
    if (origin == kFileSeekEnd)
        target = static_cast<int64_t>(size) - offset;
    else if (origin == kFileSeekCurrent)
        target = static_cast<int64_t>(m_Position) + offset;
    else
        target = offset;
    if (target < 0 || static_cast<uint64_t>(target) > size)
        return false;
    m_Position = static_cast<uint64_t>(target);
    return true;
}

bool MemoryFile::SetLength(uint64_t length)
{
    if (m_Data == nullptr || m_Mode == kFileOpenRead)
        return false;
    m_Data->SetLength(length);
    return true;
}

uint64_t MemoryFile::Size()
{
    return m_Data ? m_Data->Size() : 0;
}
