#pragma once
// The application's named data assets, readable as files under a prefix ("res:").
#include "engine/files/FileSystemHandler.h"

// Source of named data blocks. The Linux stand-in keeps one file per asset in a folder.
class DataAssetSource
{
public:
    virtual ~DataAssetSource() = default;
    // The asset's bytes (label File, freed by the caller with that label) and length; false
    // when there is no such asset.
    virtual bool Load(const char* name, uint8_t** bytes, uint64_t* length) = 0;
    // The asset's length without loading it; false when there is none.
    virtual bool Length(const char* name, uint64_t* length) = 0;
};

// Names are single file names: empty names, ".", ".." and names holding '/' or '\' are
// refused, so no name reaches outside the folder.
bool IsSafeDataAssetName(const char* name);

class FolderDataAssetSource : public DataAssetSource
{
public:
    explicit FolderDataAssetSource(const char* folder) : m_Folder(folder) {}
    bool Load(const char* name, uint8_t** bytes, uint64_t* length) override;
    bool Length(const char* name, uint64_t* length) override;
    const core::string& GetFolder() const { return m_Folder; }

private:
    core::string m_Folder;
};

// The assets folder used by default: "DataAssets" inside the application bundle.
core::string GetDefaultDataAssetFolder();

class AssetCatalogFileSystemHandler : public FileSystemHandler
{
public:
    // The source is not owned; null uses a folder source over the default assets folder.
    explicit AssetCatalogFileSystemHandler(const char* prefix, DataAssetSource* source = nullptr);
    ~AssetCatalogFileSystemHandler() override;

    bool Open(FileEntryData& entry, int32_t mode, uint32_t flags) override;
    bool ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool WriteAt(FileEntryData& entry, uint64_t offset, uint64_t size, const void* data,
                 uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, uint64_t length) override;
    uint64_t Size(FileEntryData& entry) override;

    bool HandlesPath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void AttachEntry(FileEntryData& entry) override;
    void DetachEntry(FileEntryData& entry) override;
    const char* GetName() override { return "AssetCatalog"; }
    bool IsDirectory(FileEntryData& entry) override;
    bool CreateDirectory(FileEntryData& entry) override;
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool Lock(FileEntryData& entry, int32_t mode) override;
    bool Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void* passThrough,
                   uint32_t filter) override;
    bool Exists(FileEntryData& entry) override;

    // The asset name of a path: after the prefix and any '/' that follow it.
    const char* AssetNameOf(const char* path) const;

private:
    core::string m_Prefix;
    DataAssetSource* m_Source;
    FolderDataAssetSource* m_OwnSource;
};
