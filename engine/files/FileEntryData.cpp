#include <cerrno>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"

uint32_t FileErrorFromErrno(int error)
{
    switch (error)
    {
        case 0: return kFileErrorNone;
        case EPERM:
        case EACCES: return kFileErrorAccessDenied;
        case ENOENT: return kFileErrorNotFound;
        case EXDEV: return kFileErrorCrossDevice;
        default: return kFileErrorOther;
    }
}

void CopyPathToBuffer(char* buffer, const char* text)
{
    size_t length = text ? strnlen(text, kMaxFilePathLength) : 0;
    if (length != 0)
        memcpy(buffer, text, length);
    buffer[length] = 0;
}

static bool NameIsCvs(const char* name)
{
    return StrICmp(name, "cvs") == 0;
}

bool FileEnumerationFilterRejects(const FileEnumerationRecord& record, const char* name, uint32_t filter)
{
    if (record.isHidden)
    {
        if (!record.isDirectory && (filter & kEnumerateSkipHiddenFiles))
            return true;
        if (record.isDirectory && (filter & kEnumerateSkipHiddenDirectories))
            return true;
    }
    else
    {
        if (!record.isDirectory && (filter & kEnumerateSkipVisibleFiles))
            return true;
        if (record.isDirectory && (filter & kEnumerateSkipVisibleDirectories))
            return true;
    }
    if (filter & kEnumerateSkipSpecialNames)
    {
        size_t length = strlen(name);
        if (name[0] == '.' || NameIsCvs(name) || (length != 0 && name[length - 1] == '~'))
            return true;
    }
    if ((filter & kEnumerateSkipTmpFiles) && !record.isDirectory && EndsWithCaseInsensitive(name, ".tmp"))
        return true;
    return false;
}

// Entry ---------------------------------------------------------------------------------------

FileEntryData::FileEntryData()
    : m_Handler(nullptr), m_AccessingHandler(nullptr), m_OpenFile(nullptr), m_Error(kFileErrorNone)
{
    m_Path[0] = 0;
}

FileEntryData::FileEntryData(const char* path) : FileEntryData()
{
    SetPath(path);
}

FileEntryData::FileEntryData(const FileEntryData& other) : FileEntryData()
{
    CopyFrom(other);
}

FileEntryData& FileEntryData::operator=(const FileEntryData& other)
{
    if (this == &other)
        return *this;
    Detach();
    CopyFrom(other);
    return *this;
}

FileEntryData::~FileEntryData()
{
    Detach();
}

void FileEntryData::CopyFrom(const FileEntryData& other)
{
    memcpy(m_Path, other.m_Path, kFilePathBufferSize);
    m_Handler = other.m_Handler;
    m_AccessingHandler = other.m_AccessingHandler;
    m_Error = kFileErrorNone;
    m_OpenFile = nullptr;
    if (m_Handler != nullptr)
        m_Handler->AttachEntry(*this);
}

void FileEntryData::Detach()
{
    if (m_Handler != nullptr)
        m_Handler->DetachEntry(*this);
}

void FileEntryData::SetPath(const char* path)
{
    Detach();
    m_Handler = nullptr;
    m_AccessingHandler = nullptr;
    m_OpenFile = nullptr;
    m_Error = kFileErrorNone;
    CopyPathToBuffer(m_Path, path);
    for (char* p = m_Path; *p; ++p)
        if (*p == '\\')
            *p = '/';
    FileSystem* fs = GetFileSystemPointer();
    FileSystemHandler* handler = fs ? fs->FindHandler(path ? path : "") : nullptr;
    if (handler != nullptr)
        handler->AttachEntry(*this);
}

void FileEntryData::Clear()
{
    Detach();
    m_Path[0] = 0;
    m_Handler = nullptr;
    m_AccessingHandler = nullptr;
    m_OpenFile = nullptr;
    m_Error = kFileErrorNone;
}

bool FileEntryData::Exists() const
{
    return m_Handler ? m_Handler->Exists(const_cast<FileEntryData&>(*this)) : false;
}

bool FileEntryData::IsDirectory() const
{
    return m_Handler ? m_Handler->IsDirectory(const_cast<FileEntryData&>(*this)) : false;
}

bool FileEntryData::IsExistingDirectory() const
{
    return IsDirectory() && Exists();
}

uint64_t FileEntryData::Size()
{
    return m_AccessingHandler ? m_AccessingHandler->Size(*this) : 0;
}

bool FileEntryData::CreateFile()
{
    return m_Handler ? m_Handler->CreateFile(*this) : false;
}

bool FileEntryData::CreateDirectory()
{
    return m_Handler ? m_Handler->CreateDirectory(*this) : false;
}

bool FileEntryData::Delete(bool recursive)
{
    return m_Handler ? m_Handler->Delete(*this, recursive) : false;
}

bool FileEntryData::SetAttributes(uint32_t mask, uint32_t values)
{
    return m_Handler ? m_Handler->SetAttributes(*this, mask, values) : false;
}

bool FileEntryData::IsLocked()
{
    return m_Handler ? m_Handler->IsLocked(*this) : false;
}

bool FileEntryData::Lock(int32_t mode, FileAccessor* accessor)
{
    if (m_Handler == nullptr || !m_Handler->Lock(*this, mode))
        return false;
    if (accessor != nullptr)
    {
        accessor->m_Entry = *this;
        accessor->m_Entry.m_OpenFile = m_OpenFile;
    }
    return true;
}

// Copy and move -----------------------------------------------------------------------------

static bool SameHandlers(const FileEntryData& a, const FileEntryData& b)
{
    return a.GetHandler() == b.GetHandler() && a.GetAccessingHandler() == b.GetAccessingHandler();
}

static bool StreamCopy(FileEntryData& from, FileEntryData& to)
{
    FileAccessor source, target;
    if (!source.Open(from, kFileOpenRead) || !target.Open(to, kFileOpenWrite))
        return false;
    uint64_t size = source.Size();
    if (size == 0)
        return target.Close();
    uint64_t bufferSize = size < 65536 ? size : 65536;
    uint8_t* buffer = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, bufferSize));
    bool ok = true;
    uint64_t copied = 0;
    while (copied < size)
    {
        uint64_t want = size - copied < bufferSize ? size - copied : bufferSize;
        uint64_t got = 0, written = 0;
        if (!source.Read(want, buffer, &got) || got == 0 || !target.Write(got, buffer, &written) || written != got)
        {
            ok = false;
            break;
        }
        copied += got;
    }
    QUARN_FREE(kMemTempAlloc, buffer);
    if (!target.Close())
        ok = false;
    return ok;
}

bool CopyEntryStream(FileEntryData& from, FileEntryData& to)
{
    return StreamCopy(from, to);
}

bool FileEntryData::CopyEntry(FileEntryData& from, FileEntryData& to, uint32_t options)
{
    if (from.m_Handler == nullptr || to.m_Handler == nullptr)
        return false;
    if (options & kCopyDeleteTargetFirst)
        to.m_Handler->Delete(to, true);
    if (from.IsDirectory())
    {
        FileEnumerationRecords records(kMemDynamicArray);
        from.m_Handler->Enumerate(from, records, false, nullptr, 0);
        to.m_Handler->CreateDirectory(to);
        for (size_t i = 0; i < records.size(); ++i)
        {
            FileEntryData source(records[i].path);
            const char* name = source.m_Handler ? source.m_Handler->GetLastPathComponent(source.m_Path) : nullptr;
            core::string targetPath(to.m_Path, kMemTempAlloc);
            targetPath += "/";
            targetPath += name ? name : "";
            FileEntryData target(targetPath.c_str());
            if (!CopyEntry(source, target, options))
                return false;
        }
        return true;
    }
    if ((options & kCopyKeepExistingTarget) && to.Exists())
        return true;
    if (SameHandlers(from, to))
        return from.m_Handler->Copy(from, to);
    return StreamCopy(from, to);
}

static const char* kCleanupMessage =
    "Unable to cleanup copied data after failed file move operation from '%s' to '%s'.";
static const char* kRollbackMessage =
    "Error while rolling data back after failed file move operation from '%s' to '%s'. Backup is located at '%s'";

bool FileEntryData::MoveEntry(FileEntryData& from, FileEntryData& to, uint32_t options)
{
    if (SameHandlers(from, to))
    {
        if (from.m_Handler != nullptr && from.m_Handler->Move(from, to))
            return true;
        if (from.m_Handler == nullptr)
            return false;
        if (from.m_Error != kFileErrorCrossDevice && from.m_Error != kFileErrorNotSupported)
            return false;
    }
    else
    {
        from.m_Error = kFileErrorCrossDevice;
    }
    if (from.m_Handler == nullptr || to.m_Handler == nullptr)
        return false;

    FileEntryData backup;
    bool madeBackup = false;
    if ((options & 3) == kMoveBackupTarget && to.Exists())
    {
        core::string backupPath(to.m_Path, kMemTempAlloc);
        backupPath += ".";
        backupPath += "bak";
        backup.SetPath(backupPath.c_str());
        if (!SameHandlers(backup, to))
        {
            to.m_Error = kFileErrorCrossDevice;
            return false;
        }
        if (!to.m_Handler->Move(to, backup))
            return false;
        backup.SetAttributes(11, 3);
        madeBackup = true;
    }

    if (MoveEntryByCopy(from, to, options))
    {
        if (madeBackup && !backup.Delete(true))
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                                "Unable to delete backup after file move operation from '%s' to '%s'.", from.m_Path,
                                to.m_Path);
        return true;
    }
    if (madeBackup)
    {
        if (SameHandlers(backup, to))
        {
            if (backup.m_Handler->Move(backup, to))
                return false;
        }
        else
        {
            backup.m_Error = kFileErrorCrossDevice;
        }
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, kRollbackMessage, from.m_Path, to.m_Path,
                            backup.m_Path);
    }
    return false;
}

bool FileEntryData::MoveEntryByCopy(FileEntryData& from, FileEntryData& to, uint32_t options)
{
    if (!CopyEntry(from, to, options))
    {
        if (!to.Delete(true))
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0, kCleanupMessage, from.m_Path, to.m_Path);
        return false;
    }
    if (from.IsDirectory())
    {
        core::string tempPath(from.m_Path, kMemTempAlloc);
        tempPath += ".";
        tempPath += "tmp";
        FileEntryData temp(tempPath.c_str());
        FileEntryData* victim = &temp;
        if (!SameHandlers(temp, from))
        {
            from.m_Error = kFileErrorCrossDevice;
            victim = &from;
        }
        else if (!from.m_Handler->Move(from, temp))
        {
            if (from.m_Error != kFileErrorCrossDevice && from.m_Error != kFileErrorNotSupported)
            {
                if (!to.Delete(true))
                    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0, kCleanupMessage, from.m_Path,
                                        to.m_Path);
                return false;
            }
            victim = &from;
        }
        if (victim->Delete(true))
            return true;
        from.m_Error = victim->m_Error;
        if (!CopyEntry(to, from, kCopyKeepExistingTarget))
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, kRollbackMessage, from.m_Path, to.m_Path,
                                to.m_Path);
        return false;
    }
    if (from.Delete(false))
        return true;
    if (!to.Delete(false))
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0, kCleanupMessage, from.m_Path, to.m_Path);
    return false;
}

// Shared defaults ---------------------------------------------------------------------------

bool FileSystemHandler::GetParentPath(const char*, core::string&) { return false; }
const char* FileSystemHandler::GetLastPathComponent(const char*) { return nullptr; }
bool FileSystemHandler::HasAttributeBit2(FileEntryData& entry)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}
bool FileSystemHandler::IsSymbolicLink(FileEntryData& entry)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}
FileDateTime FileSystemHandler::GetModificationTime(FileEntryData& entry)
{
    entry.SetError(kFileErrorNotSupported);
    return 0;
}
bool FileSystemHandler::IsLocked(FileEntryData& entry)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}
bool FileSystemHandler::TestWordFlag(FileEntryData&, uint32_t) { return false; }
bool FileSystemHandler::SetAttributes(FileEntryData&, uint32_t, uint32_t) { return false; }
bool FileSystemHandler::CreateFile(FileEntryData&) { return false; }
bool FileSystemHandler::DeleteRecursive(FileEntryData& entry)
{
    // The delete's own result: a failed recursive delete must not read as success.
    return Delete(entry, true);
}
bool FileSystemHandler::ResolveRealPath(FileEntryData& entry, FileEntryData&)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}
bool FileSystemHandler::Lock(FileEntryData& entry, int32_t)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}
bool FileSystemHandler::Copy(FileEntryData& from, FileEntryData&)
{
    from.SetError(kFileErrorNotSupported);
    return false;
}
bool FileSystemHandler::Move(FileEntryData& from, FileEntryData&)
{
    from.SetError(kFileErrorNotSupported);
    return false;
}
void FileSystemHandler::GetWordPair(FileEntryData&, uint64_t& first, uint64_t& second)
{
    first = 0;
    second = 0;
}
bool FileSystemHandler::ExistsUnlessFlag(FileEntryData& entry, uint32_t)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}
bool FileSystemHandler::TouchFile(FileEntryData& entry)
{
    entry.SetError(kFileErrorNotSupported);
    return false;
}
void* FileSystemHandler::GetEntryPointer(FileEntryData& entry)
{
    entry.SetError(kFileErrorNotSupported);
    return nullptr;
}
