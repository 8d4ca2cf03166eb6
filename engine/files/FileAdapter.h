#pragma once
// Makes an open-file object usable through FileAccessor and File.
#include "engine/files/FileSystemHandler.h"

class IFile;

class IFileAdapter : public FileAccessorHandler
{
public:
    IFileAdapter(MemLabelId label, IFile* file, bool ownsFile) : m_File(file), m_Label(label), m_OwnsFile(ownsFile) {}

    bool Open(FileEntryData& entry, int32_t mode, uint32_t flags) override;
    bool ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool WriteAt(FileEntryData& entry, uint64_t offset, uint64_t size, const void* data,
                 uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    // Ends the adapter: closes and frees an owned file, frees the adapter, unbinds the entry.
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, uint64_t length) override;
    uint64_t Size(FileEntryData& entry) override;

private:
    IFile* m_File;
    MemLabelId m_Label;
    bool m_OwnsFile;
};

FileEntryData MakeAdapterEntry(MemLabelId label, IFile* file, bool ownsFile);
