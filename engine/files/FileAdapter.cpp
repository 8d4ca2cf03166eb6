#include "engine/files/FileAdapter.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/IFile.h"
#include "engine/files/MemoryFileData.h"
#include "engine/files/MemoryFileSystem.h"

bool IFileAdapter::Open(FileEntryData& entry, int32_t, uint32_t)
{
    entry.SetOpenFile(m_File);
    return true;
}

bool IFileAdapter::ReadAt(FileEntryData&, uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return m_File->ReadAt(offset, size, buffer, bytesRead);
}

bool IFileAdapter::Read(FileEntryData&, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return m_File->Read(size, buffer, bytesRead);
}

bool IFileAdapter::WriteAt(FileEntryData&, uint64_t offset, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return m_File->WriteAt(offset, size, data, bytesWritten);
}

bool IFileAdapter::Write(FileEntryData&, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return m_File->Write(size, data, bytesWritten);
}

bool IFileAdapter::Close(FileEntryData& entry)
{
    bool result = true;
    if (m_OwnsFile && m_File != nullptr)
    {
        result = m_File->Close();
        QUARN_DELETE(m_File, m_Label);
    }
    m_File = nullptr;
    entry.SetOpenFile(nullptr);
    entry.SetHandlers(entry.GetHandler(), nullptr);
    MemLabelId label = m_Label;
    IFileAdapter* self = this;
    QUARN_DELETE(self, label);
    return result;
}

bool IFileAdapter::Seek(FileEntryData&, int64_t offset, int32_t origin)
{
    return m_File->Seek(offset, origin);
}

uint64_t IFileAdapter::Position(FileEntryData&)
{
    return m_File->Position();
}

bool IFileAdapter::SetLength(FileEntryData&, uint64_t length)
{
    return m_File->SetLength(length);
}

uint64_t IFileAdapter::Size(FileEntryData&)
{
    return m_File->Size();
}

FileEntryData MakeAdapterEntry(MemLabelId label, IFile* file, bool ownsFile)
{
    FileEntryData entry;
    IFileAdapter* adapter = QUARN_NEW(IFileAdapter, label)(label, file, ownsFile);
    entry.SetHandlers(nullptr, adapter);
    return entry;
}

FileEntryData MakeMemoryFileEntry(MemLabelId label, int32_t mode, void* bytes, uint64_t size, bool takeOwnership)
{
    SingleBlockMemoryFileData* data = QUARN_NEW(SingleBlockMemoryFileData, label)(label, bytes, size, takeOwnership);
    MemoryFile* file = QUARN_NEW(MemoryFile, label)(label, data, mode);
    data->Release(); // the file holds its own reference
    return MakeAdapterEntry(label, file, true);
}
