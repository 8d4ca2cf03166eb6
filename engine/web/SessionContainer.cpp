#include "engine/web/SessionContainer.h"

#include <cstdio>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/utility/XXHash.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/web/CloudClock.h"

namespace QuarnEngine { namespace CloudWebService {
namespace sessioncontainer_detail {
// Longest header, marker or event line taken from disk; longer ones are foreign data.
const size_t kMaxArchiveText = 1u << 20;

// Taken only on the cloud worker.
std::atomic<uint16_t> g_BlockCounter{0};

core::string Join(const core::string& a, const char* b)
{
    core::string out(a);
    out.append("/");
    out.append(b);
    return out;
}

// Reads a whole small file; false when missing, unreadable or empty.
bool ReadWhole(const core::string& path, core::string& out)
{
    FileAccessor file;
    if (!file.Open(path.c_str(), kFileOpenRead, 0))
        return false;
    uint64_t size = file.Size();
    bool ok = false;
    if (size != 0 && size <= kMaxArchiveText)
    {
        core::string text(kMemCloudService);
        text.resize(static_cast<size_t>(size));
        uint64_t got = 0;
        if (file.Read(size, text.data(), &got) && got == size)
        {
            out = text;
            ok = true;
        }
    }
    file.Close();
    return ok;
}

void AddLine(SessionContainer& container, const char* line, size_t length)
{
    if (length == 0)
        return;
    uint32_t flags = 0;
    const char* text = line;
    size_t textLength = length;
    if (line[0] == '(')
    {
        const char* close = static_cast<const char*>(memchr(line, ')', length));
        size_t digits = close != nullptr ? static_cast<size_t>(close - line - 1) : 0;
        bool number = close != nullptr && digits > 0 && digits <= 10;
        uint64_t value = 0;
        for (size_t i = 0; number && i < digits; ++i)
        {
            char c = line[1 + i];
            if (c < '0' || c > '9')
                number = false;
            else
                value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (number && value <= 0xFFFFFFFFull)
        {
            flags = static_cast<uint32_t>(value);
            text = close + 1;
            textLength = length - static_cast<size_t>(text - line);
        }
    }
    SessionEventRecord* record = SessionEventRecord::Create(core::string(text, textLength, kMemCloudService), flags);
    container.events.push_back(record);
    if (flags & 1u)
        ++container.immediateCount;
}
} // namespace sessioncontainer_detail

SessionEventRecord* SessionEventRecord::Create(const core::string& text, uint32_t flags, uint32_t format,
                                               const core::string& url)
{
    SessionEventRecord* record = QUARN_NEW(SessionEventRecord, kMemCloudService)();
    record->text = text;
    record->flags = flags;
    record->format = format;
    record->url = url;
    return record;
}

void SessionEventRecord::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SessionEventRecord* self = this;
        QUARN_DELETE(self, kMemCloudService);
    }
}

SessionContainer::~SessionContainer()
{
    for (SessionEventRecord* record : events)
        record->Release();
}

void SessionContainer::Reset()
{
    folderName.clear();
    header.clear();
    formatMarker.clear();
    for (SessionEventRecord* record : events)
        record->Release();
    events.clear();
    immediateCount = 0;
    inUse = false;
    dirty = false;
    headerDirty = false;
    heldByDispatcher = false;
    flushPending.store(0);
    flushDue.store(0);
    blockId = 0;
    createdTime = 0;
    counter = 0;
}

void SessionContainer::AssignBlockId()
{
    createdTime = static_cast<uint32_t>(CloudEpochSeconds());
    counter = sessioncontainer_detail::g_BlockCounter.fetch_add(1);
    blockId = static_cast<uint64_t>(createdTime) * 100000u + counter;
}

bool SessionContainer::AddEvent(SessionEventRecord* record)
{
    record->AddRef();
    events.push_back(record);
    if (record->flags & 1u)
        ++immediateCount;
    if (blockId == 0)
        AssignBlockId();
    dirty = true;
    return true;
}

void SessionContainer::RemoveFirst(size_t n)
{
    if (events.empty())
        return;
    size_t count = n < events.size() ? n : events.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (events[i]->flags & 1u)
            --immediateCount;
        events[i]->Release();
    }
    events.erase(events.begin(), events.begin() + static_cast<ptrdiff_t>(count));
    dirty = true;
}

core::string SessionContainer::FolderPath(const core::string& name) const
{
    return sessioncontainer_detail::Join(archiveFolder, name.c_str());
}

uint64_t SessionContainer::BlockIdFromName(const core::string& name)
{
    uint64_t value = 0;
    for (size_t i = 0; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint64_t>(name[i] - '0');
    return value;
}

bool WriteArchiveFile(const core::string& path, const char* data, size_t size)
{
    if (IsDirectoryAtPath(path))
        return false;
    if (!PathExists(path) && !CreateFileAtPath(path))
        return false;
    // Excluded from device backups.
    SetFileAttributes(path, 10, 10);
    FileAccessor file;
    if (!file.Open(path.c_str(), kFileOpenWrite, 0))
        return false;
    uint64_t written = 0;
    bool ok = size == 0 || (file.Write(size, data, &written) && written == size);
    ok = file.Close() && ok;
    return ok;
}

bool SessionContainer::SaveEvents()
{
    if (!dirty)
        return true;
    core::string text(kMemCloudService);
    for (SessionEventRecord* record : events)
    {
        if (record->flags != 0)
        {
            char prefix[16];
            snprintf(prefix, sizeof(prefix), "(%u)", record->flags);
            text.append(prefix);
        }
        text.append(record->text);
        text.append("\n");
    }
    if (!WriteArchiveFile(sessioncontainer_detail::Join(FolderPath(folderName), "e"), text.c_str(), text.size()))
        return false;
    dirty = false;
    return true;
}

bool SessionContainer::Save()
{
    if (folderName.empty())
    {
        if (blockId == 0)
            AssignBlockId();
        uint32_t hash = ComputeXXHash32(header.c_str(), header.size(), kSessionHeaderHashSeed);
        folderName = Format("%llu.%08x", static_cast<unsigned long long>(blockId), hash);
    }
    core::string folder = FolderPath(folderName);
    if (!IsDirectoryAtPath(folder))
    {
        CreateDirectoryAtPath(folder, false);
        if (!IsDirectoryAtPath(folder))
            return false;
    }
    bool headerOk = true;
    if (headerDirty)
    {
        headerOk = WriteArchiveFile(sessioncontainer_detail::Join(folder, "s"), header.c_str(), header.size());
        if (headerOk && !formatMarker.empty())
            headerOk = WriteArchiveFile(sessioncontainer_detail::Join(folder, "g"), formatMarker.c_str(),
                                        formatMarker.size());
        if (headerOk)
            headerDirty = false;
    }
    // The events are written even when clean, so that a fresh folder always has its "e".
    dirty = true;
    bool eventsOk = SaveEvents();
    return headerOk && eventsOk;
}

bool IsSafeArchiveName(const char* name)
{
    if (name == nullptr || name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr;
}

namespace sessioncontainer_detail {
// Deep enough for any folder this module makes; deeper trees are foreign and left alone.
const int kMaxDeleteDepth = 16;

bool DeleteTree(const core::string& path, int depth)
{
    FileEntryData entry(path.c_str());
    FileSystemHandler* handler = entry.GetHandler();
    if (handler == nullptr)
        return false;
    if (handler->IsSymbolicLink(entry) || !IsDirectoryAtPath(path))
        return !PathExists(path) || DeletePath(path, false) || !PathExists(path);
    bool ok = depth < kMaxDeleteDepth;
    FileEnumerationRecords records(kMemCloudService);
    if (ok)
        GetFileSystem().Enumerate(path.c_str(), records, false, 0);
    for (size_t i = 0; ok && i < records.size(); ++i)
    {
        const char* slash = strrchr(records[i].path, '/');
        const char* name = slash != nullptr ? slash + 1 : records[i].path;
        if (!IsSafeArchiveName(name))
        {
            ok = false;
            continue;
        }
        ok = DeleteTree(Join(path, name), depth + 1) && ok;
    }
    if (ok)
        DeletePath(path, false);
    return !PathExists(path);
}
} // namespace sessioncontainer_detail

bool DeleteArchiveTree(const core::string& path)
{
    return sessioncontainer_detail::DeleteTree(path, 0);
}

bool SessionContainer::Load(const core::string& name, char* buffer, size_t bufferSize)
{
    if (!IsSafeArchiveName(name.c_str()))
        return false;
    blockId = BlockIdFromName(name);
    createdTime = static_cast<uint32_t>(blockId / 100000u);
    counter = static_cast<uint16_t>(blockId % 100000u);
    folderName = name;
    core::string folder = FolderPath(name);

    bool eventsOk = false;
    FileAccessor file;
    if (buffer != nullptr && bufferSize != 0 && file.Open(sessioncontainer_detail::Join(folder, "e").c_str(), kFileOpenRead, 0))
    {
        for (SessionEventRecord* record : events)
            record->Release();
        events.clear();
        immediateCount = 0;
        uint64_t size = file.Size();
        uint64_t total = 0;
        core::string pending(kMemCloudService);
        // Set while the rest of an overlong line is skipped.
        bool overlong = false;
        eventsOk = true;
        while (total < size)
        {
            uint64_t want = size - total < bufferSize ? size - total : bufferSize;
            uint64_t got = 0;
            if (!file.Read(want, buffer, &got) || got == 0 || got > want)
            {
                eventsOk = false;
                break;
            }
            total += got;
            size_t start = 0;
            for (size_t i = 0; i < got; ++i)
            {
                if (buffer[i] != '\n')
                    continue;
                if (overlong)
                {
                    overlong = false;
                    pending.clear();
                }
                else if (pending.empty())
                    sessioncontainer_detail::AddLine(*this, buffer + start, i - start);
                else
                {
                    pending.append(buffer + start, i - start);
                    sessioncontainer_detail::AddLine(*this, pending.c_str(), pending.size());
                    pending.clear();
                }
                start = i + 1;
            }
            if (start < got && !overlong)
            {
                pending.append(buffer + start, static_cast<size_t>(got) - start);
                if (pending.size() > sessioncontainer_detail::kMaxArchiveText)
                {
                    overlong = true;
                    pending.clear();
                }
            }
        }
        file.Close();
    }
    bool headerOk = sessioncontainer_detail::ReadWhole(sessioncontainer_detail::Join(folder, "s"), header);
    sessioncontainer_detail::ReadWhole(sessioncontainer_detail::Join(folder, "g"), formatMarker);
    if (!eventsOk && !headerOk)
        return false;
    dirty = false;
    headerDirty = false;
    return true;
}

bool SessionContainer::DeleteFolder(const core::string& name)
{
    folderLocked = eventsResult = eventsLocked = headerResult = headerLocked = 0;
    if (!IsSafeArchiveName(name.c_str()))
        return false;
    core::string folder = FolderPath(name);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (DeleteArchiveTree(folder))
            return true;
    }
    if (IsDirectoryAtPath(folder))
    {
        folderLocked = IsFileLocked(folder) ? 1 : 0;
        const char* names[2] = {"e", "s"};
        uint8_t* results[2] = {&eventsResult, &headerResult};
        uint8_t* locks[2] = {&eventsLocked, &headerLocked};
        for (int i = 0; i < 2; ++i)
        {
            core::string path = sessioncontainer_detail::Join(folder, names[i]);
            if (!PathExists(path) || DeletePath(path, false))
            {
                *results[i] = 1;
                continue;
            }
            *locks[i] = IsFileLocked(path) ? 1 : 0;
            FileAccessor file;
            if (!IsDirectoryAtPath(path) && file.Open(path.c_str(), kFileOpenReadWrite, 0))
            {
                uint64_t written = 0;
                file.WriteAt(0, 1, "\n", &written);
                file.Close();
            }
            *results[i] = DeletePath(path, false) ? 1 : 0;
        }
    }
    return DeleteArchiveTree(folder);
}

bool HasDeleteMarker(const core::string& archiveFolder, const core::string& name)
{
    if (!IsSafeArchiveName(name.c_str()))
        return false;
    core::string path = sessioncontainer_detail::Join(sessioncontainer_detail::Join(archiveFolder, name.c_str()), "d");
    return PathExists(path);
}

void WriteDeleteMarker(const core::string& archiveFolder, const core::string& name)
{
    if (!IsSafeArchiveName(name.c_str()))
        return;
    core::string path = sessioncontainer_detail::Join(sessioncontainer_detail::Join(archiveFolder, name.c_str()), "d");
    WriteArchiveFile(path, "", 0);
}
}} // namespace QuarnEngine::CloudWebService
