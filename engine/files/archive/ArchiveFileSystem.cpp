#include "engine/files/archive/ArchiveFileSystem.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/archive/ArchiveStorageReader.h"

static bool BeginsWith(const char* path, const core::string& prefix)
{
    return strncmp(path, prefix.c_str(), prefix.size()) == 0;
}

// ArchiveReadFile ---------------------------------------------------------------------------

ArchiveReadFile::ArchiveReadFile(ArchiveStorageReader* reader, uint64_t nodeOffset, uint64_t nodeSize)
    : m_Reader(reader), m_NodeOffset(nodeOffset), m_NodeSize(nodeSize), m_Position(0)
{
    m_Reader->AddRef();
}

ArchiveReadFile::~ArchiveReadFile()
{
    Close();
}

bool ArchiveReadFile::Close()
{
    if (m_Reader != nullptr)
    {
        m_Reader->ReleaseFile();
        m_Reader->Release();
        m_Reader = nullptr;
    }
    return true;
}

bool ArchiveReadFile::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (m_Reader == nullptr || offset > m_NodeSize)
        return false;
    const uint64_t count = size < m_NodeSize - offset ? size : m_NodeSize - offset;
    if (count == 0)
    {
        m_Position = offset;
        return true;
    }
    uint64_t got = 0;
    const bool ok = m_Reader->Read(m_NodeOffset + offset, count, buffer, &got);
    if (!ok)
        got = 0;
    m_Position = offset + got;
    if (bytesRead)
        *bytesRead = got;
    return ok;
}

bool ArchiveReadFile::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return ReadAt(m_Position, size, buffer, bytesRead);
}

bool ArchiveReadFile::Seek(int64_t offset, int32_t origin)
{
    int64_t target;
    if (origin == kFileSeekEnd)
        target = int64_t(m_NodeSize) - offset;
    else if (origin == kFileSeekCurrent)
        target = int64_t(m_Position) + offset;
    else
        target = offset;
    if (target < 0 || uint64_t(target) >= m_NodeSize)
        return false;
    m_Position = uint64_t(target);
    return true;
}

// ArchiveFileSystem -------------------------------------------------------------------------

ArchiveFileSystem::ArchiveFileSystem(const char* mountPath)
    : m_MountPath(mountPath ? mountPath : "", kMemFile), m_Readers(kMemDynamicArray)
{
    if (!m_MountPath.empty() && m_MountPath.back() == '/')
        m_MountPath.resize(m_MountPath.size() - 1);
}

ArchiveFileSystem::~ArchiveFileSystem()
{
    for (ArchiveMap::iterator it = m_ArchivesByPath.begin(); it != m_ArchivesByPath.end(); ++it)
        it->second->Release();
}

bool ArchiveFileSystem::MountArchive(const char* archivePath, const char* nodePrefix)
{
    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    if (reader->Open(archivePath, 0) != 0)
    {
        reader->Release();
        return false;
    }
    reader->SetNodePrefix(nodePrefix ? nodePrefix : "");
    {
        Mutex::AutoLock lock(m_Lock);
        core::string key(archivePath, kMemFile);
        if (m_ArchivesByPath.find(key) != m_ArchivesByPath.end())
        {
            reader->ReleaseFile();
            reader->Release();
            return false;
        }
        m_ArchivesByPath.insert(std::make_pair(key, reader));
        reader->SetArchiveFolder(DeleteLastPathNameComponent(key).c_str());
        AddStorageLocked(reader);
    }
    // Opened again when a node is opened.
    reader->ReleaseFile();
    return true;
}

void ArchiveFileSystem::AddStorageLocked(ArchiveStorageReader* reader)
{
    m_Readers.push_back(reader);
    const dynamic_array<ArchiveNode>& nodes = reader->GetNodes();
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        core::string key(reader->GetNodePrefix(), kMemFile);
        key += nodes[i].path;
        NodeRef ref = {reader, nodes[i].offset, nodes[i].size, nodes[i].flags};
        m_Nodes[key] = ref;
    }
}

bool ArchiveFileSystem::AddStorage(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(m_Lock);
    AddStorageLocked(reader);
    return true;
}

bool ArchiveFileSystem::RemoveStorage(ArchiveStorageReader* reader)
{
    dynamic_array<core::string> removed(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_Lock);
        for (size_t i = 0; i < m_Readers.size(); ++i)
        {
            if (m_Readers[i] != reader)
                continue;
            const dynamic_array<ArchiveNode>& nodes = reader->GetNodes();
            for (size_t n = 0; n < nodes.size(); ++n)
            {
                core::string key(reader->GetNodePrefix(), kMemFile);
                key += nodes[n].path;
                // A key a later storage took over stays with that storage.
                NodeMap::iterator it = m_Nodes.find(key);
                if (it != m_Nodes.end() && it->second.reader == reader)
                {
                    m_Nodes.erase(it);
                    removed.push_back(m_MountPath + "/" + key);
                }
            }
            m_Readers.erase(m_Readers.begin() + i);
            break;
        }
    }
    // The read manager keeps the files it read open: one of these would keep the storage (and the
    // copy it reads) alive after its unload, and serve its bytes to a later storage of that name.
    if (AsyncReadManager* reads = GetAsyncReadManager())
        for (const core::string& path : removed)
            reads->CloseCachedFile(path.c_str());
    return true;
}

bool ArchiveFileSystem::HasStorages()
{
    Mutex::AutoLock lock(m_Lock);
    return !m_Readers.empty();
}

core::string ArchiveFileSystem::StripMountPrefix(const char* path)
{
    const char* rest = path;
    if (BeginsWith(path, m_MountPath))
        rest = path + m_MountPath.size();
    else
    {
        for (size_t i = 0; i < m_Readers.size(); ++i)
        {
            const core::string& folder = m_Readers[i]->GetArchiveFolder();
            if (BeginsWith(path, folder))
            {
                rest = path + folder.size();
                break;
            }
        }
    }
    if (*rest == '/')
        ++rest;
    return core::string(rest, kMemFile);
}

const ArchiveFileSystem::NodeRef* ArchiveFileSystem::FindNode(const char* path)
{
    NodeMap::const_iterator it = m_Nodes.find(StripMountPrefix(path));
    return it == m_Nodes.end() ? nullptr : &it->second;
}

bool ArchiveFileSystem::HoldsDownloadedContent(const char* path)
{
    Mutex::AutoLock lock(m_Lock);
    const NodeRef* ref = FindNode(path);
    return ref == nullptr || ref->reader->IsDownloaded();
}

// Handler operations ------------------------------------------------------------------------

bool ArchiveFileSystem::Open(FileEntryData& entry, int32_t mode, uint32_t)
{
    if (mode != kFileOpenRead)
        return false;
    ArchiveReadFile* file;
    ArchiveStorageReader* reader;
    {
        Mutex::AutoLock lock(m_Lock);
        const NodeRef* ref = FindNode(entry.GetPath());
        if (ref == nullptr)
            return false;
        reader = ref->reader;
        file = QUARN_NEW(ArchiveReadFile, kMemFile)(reader, ref->offset, ref->size);
    }
    // A file that cannot be opened is reported here; its reads then fail.
    reader->AcquireFile();
    entry.SetHandlers(this, this);
    entry.SetOpenFile(static_cast<IFile*>(file));
    return true;
}

bool ArchiveFileSystem::ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    IFile* file = FileOf(entry);
    return file ? file->ReadAt(offset, size, buffer, bytesRead) : false;
}

bool ArchiveFileSystem::Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    IFile* file = FileOf(entry);
    return file ? file->Read(size, buffer, bytesRead) : false;
}

bool ArchiveFileSystem::WriteAt(FileEntryData& entry, uint64_t offset, uint64_t size, const void* data,
                                uint64_t* bytesWritten)
{
    IFile* file = FileOf(entry);
    return file ? file->WriteAt(offset, size, data, bytesWritten) : false;
}

bool ArchiveFileSystem::Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    IFile* file = FileOf(entry);
    return file ? file->Write(size, data, bytesWritten) : false;
}

bool ArchiveFileSystem::Close(FileEntryData& entry)
{
    IFile* file = FileOf(entry);
    if (file == nullptr)
        return false;
    file->Close();
    QUARN_DELETE(file, kMemFile);
    entry.SetOpenFile(nullptr);
    entry.SetError(kFileErrorNone);
    return true;
}

bool ArchiveFileSystem::Seek(FileEntryData& entry, int64_t offset, int32_t origin)
{
    IFile* file = FileOf(entry);
    return file ? file->Seek(offset, origin) : false;
}

uint64_t ArchiveFileSystem::Position(FileEntryData& entry)
{
    IFile* file = FileOf(entry);
    return file ? file->Position() : 0;
}

bool ArchiveFileSystem::SetLength(FileEntryData&, uint64_t)
{
    return false;
}

uint64_t ArchiveFileSystem::Size(FileEntryData& entry)
{
    if (IFile* file = FileOf(entry))
        return file->Size();
    Mutex::AutoLock lock(m_Lock);
    const NodeRef* ref = FindNode(entry.GetPath());
    return ref ? ref->size : 0;
}

bool ArchiveFileSystem::HandlesPathLocked(const char* path)
{
    if (BeginsWith(path, m_MountPath))
        return true;
    for (size_t i = 0; i < m_Readers.size(); ++i)
        if (BeginsWith(path, m_Readers[i]->GetArchiveFolder()))
            return true;
    return false;
}

bool ArchiveFileSystem::HandlesPath(const char* path)
{
    Mutex::AutoLock lock(m_Lock);
    return HandlesPathLocked(path);
}

bool ArchiveFileSystem::IsAbsolutePath(const char* path)
{
    return HandlesPath(path);
}

core::string ArchiveFileSystem::ToAbsolutePath(const char* path)
{
    return AppendPathName(m_MountPath, core::string(path));
}

void ArchiveFileSystem::AttachEntry(FileEntryData& entry)
{
    entry.SetHandlers(this, this);
}

void ArchiveFileSystem::DetachEntry(FileEntryData&) {}

bool ArchiveFileSystem::GetParentPath(const char* path, core::string& parent)
{
    parent = DeleteLastPathNameComponent(core::string(path));
    Mutex::AutoLock lock(m_Lock);
    return FindNode(parent.c_str()) != nullptr;
}

bool ArchiveFileSystem::IsDirectory(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Lock);
    const NodeRef* ref = FindNode(entry.GetPath());
    return ref != nullptr && (ref->flags & kArchiveNodeDirectory) != 0;
}

bool ArchiveFileSystem::Exists(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Lock);
    return FindNode(entry.GetPath()) != nullptr;
}

bool ArchiveFileSystem::Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void*,
                                  uint32_t filter)
{
    Mutex::AutoLock lock(m_Lock);
    core::string rest = StripMountPrefix(entry.GetPath());
    if (!rest.empty() && rest.back() == '/')
        rest.resize(rest.size() - 1);
    const bool absolute = HandlesPathLocked(entry.GetPath());

    NodeMap::const_iterator it;
    if (!rest.empty())
    {
        it = m_Nodes.find(rest);
        if (it == m_Nodes.end())
            return false;
        ++it;
    }
    else
        it = m_Nodes.begin();

    for (; it != m_Nodes.end(); ++it)
    {
        const core::string& key = it->first;
        if (key.size() < rest.size() || memcmp(key.c_str(), rest.c_str(), rest.size()) != 0)
            break;
        size_t childStart = rest.size();
        if (!rest.empty())
        {
            if (key[rest.size()] != '/')
                continue;
            ++childStart;
        }
        if (!recursive && strchr(key.c_str() + childStart, '/') != nullptr)
            continue;

        FileEnumerationRecord record;
        if (absolute)
        {
            core::string full = it->second.reader->GetArchiveFolder();
            full += '/';
            full += key;
            CopyPathToBuffer(record.path, full.c_str());
        }
        else
            CopyPathToBuffer(record.path, key.c_str());
        record.modificationTime = 0;
        record.isDirectory = (it->second.flags & kArchiveNodeDirectory) != 0;
        record.isSymbolicLink = false;
        record.isHidden = false;
        const char* slash = strrchr(record.path, '/');
        if (FileEnumerationFilterRejects(record, slash ? slash + 1 : record.path, filter))
            continue;
        records.push_back(record);
    }
    return true;
}
