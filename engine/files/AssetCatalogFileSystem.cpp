#include "engine/files/AssetCatalogFileSystem.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "platform/pal/Folders.h"

bool IsSafeDataAssetName(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr;
}

static core::string AssetFilePath(const core::string& folder, const char* name)
{
    return AppendPathName(folder, core::string(name));
}

bool FolderDataAssetSource::Length(const char* name, uint64_t* length)
{
    if (!IsSafeDataAssetName(name) || m_Folder.empty())
        return false;
    struct stat st;
    if (stat(AssetFilePath(m_Folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *length = static_cast<uint64_t>(st.st_size);
    return true;
}

bool FolderDataAssetSource::Load(const char* name, uint8_t** bytes, uint64_t* length)
{
    if (!IsSafeDataAssetName(name) || m_Folder.empty())
        return false;
    int fd = open(AssetFilePath(m_Folder, name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        return false;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t* data = static_cast<uint8_t*>(QUARN_MALLOC(kMemFile, size ? size : 1));
    uint64_t done = 0;
    while (done < size)
    {
        ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    close(fd);
    if (done != size)
    {
        QUARN_FREE(kMemFile, data);
        return false;
    }
    *bytes = data;
    *length = size;
    return true;
}

core::string GetDefaultDataAssetFolder()
{
    std::optional<std::string> bundle = pal::GetFolders().Path(pal::Folder::kBundle);
    if (!bundle || bundle->empty())
        return core::string();
    return AppendPathName(core::string(bundle->c_str(), bundle->size(), kMemString), core::string("DataAssets"));
}

// Read state of an open entry.
struct AssetReadState
{
    uint8_t* bytes;
    uint64_t length;
    uint64_t position;
};

static inline AssetReadState* StateOf(FileEntryData& entry)
{
    return static_cast<AssetReadState*>(entry.GetOpenFile());
}

AssetCatalogFileSystemHandler::AssetCatalogFileSystemHandler(const char* prefix, DataAssetSource* source)
    : m_Prefix(prefix), m_Source(source), m_OwnSource(nullptr)
{
    if (m_Source == nullptr)
    {
        m_OwnSource = QUARN_NEW(FolderDataAssetSource, kMemPermanent)(GetDefaultDataAssetFolder().c_str());
        m_Source = m_OwnSource;
    }
}

AssetCatalogFileSystemHandler::~AssetCatalogFileSystemHandler()
{
    if (m_OwnSource)
        QUARN_DELETE(m_OwnSource, kMemPermanent);
}

const char* AssetCatalogFileSystemHandler::AssetNameOf(const char* path) const
{
    const char* p = path;
    const char* q = m_Prefix.c_str();
    while (*p && *q && *p == *q)
    {
        ++p;
        ++q;
    }
    while (*p == '/')
        ++p;
    return p;
}

bool AssetCatalogFileSystemHandler::Open(FileEntryData& entry, int32_t mode, uint32_t)
{
    if (mode != kFileOpenRead)
        return false;
    uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!m_Source->Load(AssetNameOf(entry.GetPath()), &bytes, &length))
        return false;
    AssetReadState* state = QUARN_NEW(AssetReadState, kMemFile)();
    state->bytes = bytes;
    state->length = length;
    state->position = 0;
    entry.SetOpenFile(state);
    entry.SetHandlers(this, this);
    return true;
}

bool AssetCatalogFileSystemHandler::ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer,
                                           uint64_t* bytesRead)
{
    AssetReadState* state = StateOf(entry);
    if (state == nullptr)
        return false;
    uint64_t count = 0;
    if (offset <= state->length)
    {
        count = size < state->length - offset ? size : state->length - offset;
        if (count)
            memcpy(buffer, state->bytes + offset, count);
    }
    if (bytesRead)
        *bytesRead = count;
    state->position = offset + count;
    return true;
}

bool AssetCatalogFileSystemHandler::Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    AssetReadState* state = StateOf(entry);
    if (state == nullptr)
        return false;
    return ReadAt(entry, state->position, size, buffer, bytesRead);
}

bool AssetCatalogFileSystemHandler::WriteAt(FileEntryData&, uint64_t, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Write(FileEntryData&, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Close(FileEntryData& entry)
{
    AssetReadState* state = StateOf(entry);
    if (state == nullptr)
        return false;
    QUARN_FREE(kMemFile, state->bytes);
    QUARN_DELETE(state, kMemFile);
    entry.SetOpenFile(nullptr);
    entry.SetError(kFileErrorNone);
    return true;
}

bool AssetCatalogFileSystemHandler::Seek(FileEntryData& entry, int64_t offset, int32_t origin)
{
    AssetReadState* state = StateOf(entry);
    if (state == nullptr)
        return false;
    int64_t target;
    if (origin == kFileSeekBegin)
        target = offset;
    else if (origin == kFileSeekCurrent)
        target = static_cast<int64_t>(state->position) + offset;
    else if (origin == kFileSeekEnd)
        target = static_cast<int64_t>(state->length) - offset;
    else
        target = 0;
    if (target < 0 || static_cast<uint64_t>(target) > state->length)
        return false;
    state->position = static_cast<uint64_t>(target);
    return true;
}

uint64_t AssetCatalogFileSystemHandler::Position(FileEntryData& entry)
{
    AssetReadState* state = StateOf(entry);
    return state ? state->position : 0;
}

bool AssetCatalogFileSystemHandler::SetLength(FileEntryData&, uint64_t)
{
    return false;
}

uint64_t AssetCatalogFileSystemHandler::Size(FileEntryData& entry)
{
    if (AssetReadState* state = StateOf(entry))
        return state->length;
    uint64_t length = 0;
    return m_Source->Length(AssetNameOf(entry.GetPath()), &length) ? length : 0;
}

bool AssetCatalogFileSystemHandler::HandlesPath(const char* path)
{
    return path != nullptr && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

core::string AssetCatalogFileSystemHandler::ToAbsolutePath(const char* path)
{
    return AppendPathName(m_Prefix, core::string(path ? path : ""));
}

bool AssetCatalogFileSystemHandler::IsAbsolutePath(const char* path)
{
    return HandlesPath(path);
}

void AssetCatalogFileSystemHandler::AttachEntry(FileEntryData& entry)
{
    entry.SetHandlers(this, this);
}

void AssetCatalogFileSystemHandler::DetachEntry(FileEntryData&) {}

bool AssetCatalogFileSystemHandler::IsDirectory(FileEntryData&)
{
    return false;
}

bool AssetCatalogFileSystemHandler::CreateDirectory(FileEntryData&)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Delete(FileEntryData&, bool)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Lock(FileEntryData&, int32_t)
{
    return true;
}

bool AssetCatalogFileSystemHandler::Enumerate(FileEntryData&, FileEnumerationRecords&, bool, void*, uint32_t)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Exists(FileEntryData& entry)
{
    uint64_t length = 0;
    return m_Source->Length(AssetNameOf(entry.GetPath()), &length);
}
