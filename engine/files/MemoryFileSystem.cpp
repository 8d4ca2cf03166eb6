#include "engine/files/MemoryFileSystem.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileAdapter.h"
#include "engine/files/IFile.h"
#include "engine/files/MemoryFileData.h"

static inline MemoryFile* MemoryOpenFileOf(FileEntryData& entry)
{
    return static_cast<MemoryFile*>(entry.GetOpenFile());
}

MemoryFileSystem::MemoryFileSystem(const char* root) : m_Root(root, kMemFile)
{
    if (!m_Root.empty() && m_Root[m_Root.size() - 1] == '/')
        m_Root.resize(m_Root.size() - 1, false);
    CreateNode(core::string(), "", false);
}

MemoryFileSystem::~MemoryFileSystem()
{
    while (!m_Nodes.empty())
        DestroyNode(m_Nodes.begin());
}

core::string MemoryFileSystem::KeyOf(const char* path) const
{
    if (path == nullptr)
        path = "";
    const char* found = strstr(path, m_Root.c_str());
    const char* rest = found ? found + m_Root.size() : path;
    while (*rest == '/')
        ++rest;
    core::string key(rest, kMemFile);
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] == '\\')
            key[i] = '/';
    if (!key.empty() && key[key.size() - 1] == '/')
        key.resize(key.size() - 1, false);
    ToLowerInplace(key);
    return key;
}

static core::string RelativePathOf(const char* path, const core::string& root)
{
    const char* found = strstr(path, root.c_str());
    const char* rest = found ? found + root.size() : path;
    while (*rest == '/')
        ++rest;
    core::string text(rest, kMemFile);
    if (!text.empty() && text[text.size() - 1] == '/')
        text.resize(text.size() - 1, false);
    return text;
}

MemoryFileSystem::Node* MemoryFileSystem::FindNode(const core::string& key)
{
    NodeMap::iterator it = m_Nodes.find(key);
    return it == m_Nodes.end() ? nullptr : it->second;
}

MemoryFileSystem::Node* MemoryFileSystem::CreateNode(const core::string& key, const char* path, bool file)
{
    Node* node = QUARN_NEW(Node, kMemFile)();
    node->data = file ? QUARN_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, 8192) : nullptr;
    node->time = 0;
    node->state = kNodeClosed;
    node->attributes = 0;
    node->copyOnWrite = false;
    core::string relative = RelativePathOf(path, m_Root);
    if (relative != key)
        node->originalPath = relative;
    m_Nodes[key] = node;
    return node;
}

void MemoryFileSystem::DestroyNode(NodeMap::iterator it)
{
    Node* node = it->second;
    if (node->data)
        node->data->Release();
    QUARN_DELETE(node, kMemFile);
    m_Nodes.erase(it);
}

bool MemoryFileSystem::Open(FileEntryData& entry, int32_t mode, uint32_t)
{
    if (mode < 0 || mode > 3)
        return false;
    MemoryFile* file = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        core::string key = KeyOf(entry.GetPath());
        Node* node = FindNode(key);
        if (mode == kFileOpenRead)
        {
            if (node == nullptr || (node->data && node->state == kNodeOpenWrite))
                return false;
            node->state = kNodeOpenRead;
            file = QUARN_NEW(MemoryFile, kMemFile)(kMemFile, node->data, kFileOpenRead);
        }
        else
        {
            if (node == nullptr)
                node = CreateNode(key, entry.GetPath(), true);
            if (node->data == nullptr || node->state == kNodeOpenWrite)
                return false;
            if (node->copyOnWrite)
            {
                MemoryFileData* copy = node->data->Clone();
                node->data->Release();
                node->data = copy;
                node->copyOnWrite = false;
            }
            node->state = kNodeOpenWrite;
            file = QUARN_NEW(MemoryFile, kMemFile)(kMemFile, node->data, mode);
        }
    }
    bool ok = true;
    if (mode == kFileOpenWrite)
        file->SetLength(0);
    else if (mode == kFileOpenAppend)
        ok = file->Seek(0, kFileSeekEnd);
    if (ok && file->IsOpen())
    {
        entry.SetHandlers(this, this);
        entry.SetOpenFile(file);
        return true;
    }
    entry.SetOpenFile(file);
    Close(entry);
    entry.SetError(kFileErrorOther);
    return false;
}

bool MemoryFileSystem::ReadAt(FileEntryData& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    return f ? f->ReadAt(offset, size, buffer, bytesRead) : false;
}

bool MemoryFileSystem::Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    return f ? f->Read(size, buffer, bytesRead) : false;
}

bool MemoryFileSystem::WriteAt(FileEntryData& entry, uint64_t offset, uint64_t size, const void* data,
                               uint64_t* bytesWritten)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    return f ? f->WriteAt(offset, size, data, bytesWritten) : false;
}

bool MemoryFileSystem::Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    return f ? f->Write(size, data, bytesWritten) : false;
}

bool MemoryFileSystem::Close(FileEntryData& entry)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    entry.SetOpenFile(nullptr);
    entry.SetError(kFileErrorNone);
    if (f == nullptr)
        return true;
    QUARN_DELETE(f, kMemFile);
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(KeyOf(entry.GetPath()));
    if (node != nullptr && (node->data == nullptr || node->data->GetRefCount() == 1))
        node->state = kNodeClosed;
    return true;
}

bool MemoryFileSystem::Seek(FileEntryData& entry, int64_t offset, int32_t origin)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    return f ? f->Seek(offset, origin) : false;
}

uint64_t MemoryFileSystem::Position(FileEntryData& entry)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    return f ? f->Position() : 0;
}

bool MemoryFileSystem::SetLength(FileEntryData& entry, uint64_t length)
{
    MemoryFile* f = MemoryOpenFileOf(entry);
    return f ? f->SetLength(length) : false;
}

uint64_t MemoryFileSystem::Size(FileEntryData& entry)
{
    if (MemoryFile* f = MemoryOpenFileOf(entry))
        return f->Size();
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(KeyOf(entry.GetPath()));
    return node && node->data ? node->data->Size() : 0;
}

bool MemoryFileSystem::HandlesPath(const char* path)
{
    return path != nullptr && strstr(path, m_Root.c_str()) != nullptr;
}

core::string MemoryFileSystem::ToAbsolutePath(const char* path)
{
    return AppendPathName(m_Root, core::string(path ? path : ""));
}

bool MemoryFileSystem::IsAbsolutePath(const char* path)
{
    return path != nullptr && strncmp(path, m_Root.c_str(), m_Root.size()) == 0;
}

void MemoryFileSystem::AttachEntry(FileEntryData& entry)
{
    entry.SetHandlers(this, this);
}

void MemoryFileSystem::DetachEntry(FileEntryData&) {}

bool MemoryFileSystem::GetParentPath(const char* path, core::string& parent)
{
    parent = DeleteLastPathNameComponent(core::string(path ? path : ""));
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(KeyOf(parent.c_str())) != nullptr;
}

const char* MemoryFileSystem::GetLastPathComponent(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* slash = strrchr(path, '/');
    if (slash)
        return slash + 1;
    const char* backslash = strrchr(path, '\\');
    return backslash ? backslash + 1 : path;
}

bool MemoryFileSystem::IsDirectory(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(KeyOf(entry.GetPath()));
    return node != nullptr && node->data == nullptr;
}

bool MemoryFileSystem::HasAttributeBit2(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(KeyOf(entry.GetPath()));
    return node != nullptr && (node->attributes & 4) != 0;
}

bool MemoryFileSystem::IsSymbolicLink(FileEntryData&)
{
    return false;
}

FileDateTime MemoryFileSystem::GetModificationTime(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(KeyOf(entry.GetPath()));
    return node ? node->time : 0;
}

bool MemoryFileSystem::IsLocked(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(KeyOf(entry.GetPath()));
    return node != nullptr && node->data != nullptr && node->state == kNodeOpenWrite;
}

bool MemoryFileSystem::SetAttributes(FileEntryData& entry, uint32_t mask, uint32_t values)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(KeyOf(entry.GetPath()));
    if (node == nullptr)
        return false;
    node->attributes = values | (node->attributes & ~mask);
    return true;
}

bool MemoryFileSystem::CreateFile(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string key = KeyOf(entry.GetPath());
    if (FindNode(key) != nullptr)
        return false;
    CreateNode(key, entry.GetPath(), true);
    return true;
}

bool MemoryFileSystem::CreateDirectory(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string key = KeyOf(entry.GetPath());
    if (FindNode(key) != nullptr)
        return false;
    CreateNode(key, entry.GetPath(), false);
    return true;
}

static bool KeyIsBelow(const core::string& key, const core::string& folder)
{
    if (folder.empty())
        return !key.empty();
    return key.size() > folder.size() && strncmp(key.c_str(), folder.c_str(), folder.size()) == 0 &&
           key[folder.size()] == '/';
}

bool MemoryFileSystem::Delete(FileEntryData& entry, bool recursive)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string key = KeyOf(entry.GetPath());
    if (key.empty())
        return false;
    NodeMap::iterator it = m_Nodes.find(key);
    if (it == m_Nodes.end())
        return false;
    if (it->second->data == nullptr)
    {
        NodeMap::iterator next = it;
        ++next;
        while (next != m_Nodes.end() && strncmp(next->first.c_str(), key.c_str(), key.size()) == 0)
        {
            if (next->first.size() > key.size() && next->first[key.size()] == '/')
            {
                if (!recursive)
                    return false;
                NodeMap::iterator victim = next++;
                DestroyNode(victim);
            }
            else
            {
                ++next;
            }
        }
    }
    DestroyNode(it);
    return true;
}

bool MemoryFileSystem::DeleteRecursive(FileEntryData&)
{
    return false;
}

bool MemoryFileSystem::ResolveRealPath(FileEntryData&, FileEntryData&)
{
    return false;
}

bool MemoryFileSystem::Lock(FileEntryData&, int32_t)
{
    return false;
}

bool MemoryFileSystem::Copy(FileEntryData& from, FileEntryData& to)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* source = FindNode(KeyOf(from.GetPath()));
    if (source == nullptr || source->data == nullptr || source->state == kNodeOpenWrite)
        return false;
    core::string targetKey = KeyOf(to.GetPath());
    Node* target = FindNode(targetKey);
    if (target == source)
        return true;
    if (target == nullptr)
        target = CreateNode(targetKey, to.GetPath(), false);
    if (target->data && target->state == kNodeOpenWrite)
        return false;
    source->data->Retain();
    if (target->data)
        target->data->Release();
    target->data = source->data;
    // Both sides share the bytes now: whichever is opened for writing first takes a private copy.
    target->copyOnWrite = true;
    source->copyOnWrite = true;
    return true;
}

bool MemoryFileSystem::Move(FileEntryData& from, FileEntryData& to)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string sourceKey = KeyOf(from.GetPath());
    core::string targetKey = KeyOf(to.GetPath());
    if (sourceKey.empty())
        return false;
    Node* source = FindNode(sourceKey);
    Node* target = FindNode(targetKey);
    if (source == nullptr || (target != nullptr && target->data == nullptr) || target == source)
        return false;
    if (target != nullptr && target->data != nullptr && target->state == kNodeOpenWrite)
        return false;
    // A folder cannot move below itself.
    if (source->data == nullptr && KeyIsBelow(targetKey, sourceKey))
        return false;

    dynamic_array<core::string> keys(kMemFile);
    keys.push_back(sourceKey);
    if (source->data == nullptr)
    {
        for (NodeMap::iterator it = m_Nodes.begin(); it != m_Nodes.end(); ++it)
        {
            if (!KeyIsBelow(it->first, sourceKey))
                continue;
            if (it->second->data != nullptr && it->second->state == kNodeOpenWrite)
                return false;
            keys.push_back(it->first);
        }
    }
    core::string targetRelative = RelativePathOf(to.GetPath(), m_Root);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        NodeMap::iterator old = m_Nodes.find(keys[i]);
        if (old == m_Nodes.end())
            continue;
        core::string rest(keys[i], sourceKey.size());
        core::string newKey = targetKey;
        newKey += rest;
        core::string newPath = targetRelative;
        if (old->second->originalPath.size() >= sourceKey.size())
            newPath += core::string(old->second->originalPath, sourceKey.size());
        else
            newPath += rest;
        Node* node = FindNode(newKey);
        if (node != nullptr)
        {
            if (node->data)
                node->data->Release();
        }
        else
        {
            node = CreateNode(newKey, newPath.c_str(), false);
        }
        if (node == nullptr)
            return false;
        Node* oldNode = old->second;
        node->data = oldNode->data;
        node->time = oldNode->time;
        node->attributes = oldNode->attributes;
        node->copyOnWrite = oldNode->copyOnWrite;
        node->state = oldNode->state;
        oldNode->data = nullptr;
        DestroyNode(old);
    }
    return true;
}

bool MemoryFileSystem::ExistsUnlessFlag(FileEntryData&, uint32_t)
{
    return false;
}

bool MemoryFileSystem::Enumerate(FileEntryData& entry, FileEnumerationRecords& records, bool recursive, void*,
                                 uint32_t filter)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string startKey = KeyOf(entry.GetPath());
    NodeMap::iterator it = startKey.empty() ? m_Nodes.begin() : m_Nodes.find(startKey);
    if (it == m_Nodes.end())
        return false;
    bool absolute = IsAbsolutePath(entry.GetPath());
    for (++it; it != m_Nodes.end(); ++it)
    {
        const core::string& key = it->first;
        if (StrNICmp(key.c_str(), startKey.c_str(), startKey.size()) != 0)
            break;
        // Keys such as "a-b" sort between "a" and "a/b": skipped, not the end of the folder.
        if (!KeyIsBelow(key, startKey))
            continue;
        size_t restStart = startKey.empty() ? 0 : startKey.size() + 1;
        if (!recursive && strchr(key.c_str() + restStart, '/') != nullptr)
            continue;
        Node* node = it->second;
        core::string path(kMemTempAlloc);
        if (absolute)
        {
            path = m_Root;
            path += "/";
        }
        path += node->originalPath.empty() ? key : node->originalPath;
        FileEnumerationRecord& record = records.emplace_back();
        CopyPathToBuffer(record.path, path.c_str());
        record.isDirectory = node->data == nullptr;
        record.modificationTime = node->time;
        record.isSymbolicLink = false;
        record.isHidden = false;
        if (FileEnumerationFilterRejects(record, GetLastPathComponent(record.path), filter))
            records.pop_back();
    }
    return true;
}

bool MemoryFileSystem::TouchFile(FileEntryData&)
{
    return false;
}

bool MemoryFileSystem::Exists(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(KeyOf(entry.GetPath())) != nullptr;
}
