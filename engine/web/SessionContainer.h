#pragma once
// Session containers of queued events and their folders in the archive on disk:
// "<blockId>.<xxHash32 of the header>" holding "e" (events), "s" (header), "g" (format marker)
// and "d" (deletion failed).
#include <atomic>
#include <cstdint>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"

namespace QuarnEngine { namespace CloudWebService {
class SessionEventStore;

struct SessionEventRecord
{
    // Reference count 1.
    static SessionEventRecord* Create(const core::string& text, uint32_t flags, uint32_t format = 0,
                                      const core::string& url = core::string());
    void AddRef() { refCount.fetch_add(1, std::memory_order_acq_rel); }
    void Release();

    core::string text{kMemCloudService};
    core::string url{kMemCloudService};
    uint32_t flags = 0;
    SessionEventStore* owner = nullptr;
    uint32_t format = 0;
    std::atomic<int32_t> refCount{1};
};

// The seed of the header hash in folder names.
constexpr uint32_t kSessionHeaderHashSeed = 0x8f37154bu;

class SessionContainer
{
public:
    SessionContainer() = default;
    ~SessionContainer();
    SessionContainer(const SessionContainer&) = delete;
    SessionContainer& operator=(const SessionContainer&) = delete;

    void Reset();
    bool AddEvent(SessionEventRecord* record);
    void RemoveFirst(size_t n);
    // True only when every write worked; a part that failed stays dirty.
    bool Save();
    bool SaveEvents();
    bool Load(const core::string& name, char* buffer, size_t bufferSize);
    bool DeleteFolder(const core::string& name);
    size_t EventCount() const { return events.size(); }
    core::string FolderPath(const core::string& name) const;

    // The creation time (seconds) carried by a folder name; 0 when it holds no number.
    static uint64_t BlockIdFromName(const core::string& name);
    void AssignBlockId();

    core::string archiveFolder{kMemCloudService};
    core::string folderName{kMemCloudService};
    SessionEventStore* owner = nullptr;
    core::string formatMarker{kMemCloudService};
    core::string header{kMemCloudService};
    std::vector<SessionEventRecord*, stl_allocator<SessionEventRecord*, kMemCloudService>> events;
    uint64_t immediateCount = 0;
    bool inUse = false;
    bool dirty = false;
    bool headerDirty = false;
    bool heldByDispatcher = false;
    std::atomic<uint8_t> flushPending{0};
    std::atomic<uint8_t> flushDue{0};
    uint64_t blockId = 0;
    uint16_t index = 0;
    uint32_t createdTime = 0;
    uint16_t counter = 0;
    uint8_t folderLocked = 0;
    uint8_t eventsResult = 0;
    uint8_t eventsLocked = 0;
    uint8_t headerResult = 0;
    uint8_t headerLocked = 0;
};

// A container folder name that stays inside the archive folder: not empty, not "." or "..",
// no "/" and no "\\" (the file layer reads a backslash as a separator).
bool IsSafeArchiveName(const char* name);
// Deletes a folder and what it holds without ever leaving it: links are removed, not followed,
// and entries whose names the file layer would misread are left in place (the result is then
// false). True when the path no longer exists.
bool DeleteArchiveTree(const core::string& path);

bool HasDeleteMarker(const core::string& archiveFolder, const core::string& name);
void WriteDeleteMarker(const core::string& archiveFolder, const core::string& name);
// Writes a whole archive file: created when missing, excluded from backups, content replaced.
bool WriteArchiveFile(const core::string& path, const char* data, size_t size);
}} // namespace QuarnEngine::CloudWebService
