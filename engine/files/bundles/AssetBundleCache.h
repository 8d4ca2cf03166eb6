#pragma once
// The asset bundle cache's storage: cache folders under "<Library>/QuarnCache", item directories
// with their "__info" entry index, the folder index, the background scan ("ReadCacheIndex"),
// eviction by age and size, and the temporary download area "Temp".
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/threads/Thread.h"

struct CacheItemRecord
{
    core::string path;
    int64_t size = 0;
    int32_t number = 0;
    int64_t lastUse = 0;
};

class File;

class CacheFolder
{
public:
    CacheFolder(const char* name, int64_t maximumBytes);
    ~CacheFolder();
    CacheFolder(const CacheFolder&) = delete;
    CacheFolder& operator=(const CacheFolder&) = delete;

    void Retain() { m_RefCount.fetch_add(1); }
    void Release();

    int32_t GetId() const { return m_Id; }
    const core::string& GetName() const { return m_Name; }
    const core::string& GetPath() const { return m_Path; }
    int64_t GetExpirationTime() const { return m_ExpirationTime; }
    int64_t GetUsedBytes();
    int64_t GetMaximumBytes() const { return m_MaximumBytes; }
    void SetMaximumBytes(int64_t bytes) { m_MaximumBytes = bytes; }
    bool IsIndexDone() const { return m_Done.load(std::memory_order_acquire); }
    // Joins the index reader once its scan is complete.
    void WaitForIndex();
    // Asks the index reader to stop where it is (between two entries of its walk) and joins it:
    // at the end the index is of no use, and a folder of many entries would hold the end for its
    // whole walk. A stopped scan writes no folder index and leaves the index not done.
    void StopIndex();
    bool IsIndexStopRequested() const { return m_Stop.load(); }

    void ReadFolderIndex(bool startThread);
    void WriteFolderIndex();
    core::string GetItemPath(const char* relativeName, bool create);
    bool ItemExists(const char* relativeName, core::string& path, dynamic_array<core::string>& files);
    void AddItem(const char* itemPath, int64_t size);
    void TouchItem(const char* itemPath, int64_t time);
    void MarkItemInUse(const char* itemPath);
    bool ReleaseItemInUse(const char* itemPath);
    bool IsItemInUse(const char* itemPath);
    int64_t GetAvailableSpace();
    bool MakeSpace(int64_t bytesNeeded);
    bool Trim(int64_t bytesNeeded);
    // Copies of the records, oldest first (for tests and statistics).
    void GetItems(dynamic_array<CacheItemRecord>& out);

    static const int32_t kExpirationDelay = 12960000;

private:
    static void* IndexThreadMain(void* self);
    void ScanIndex();
    void InsertRecordNoLock(const CacheItemRecord& record);
    bool TryEvictNoLock(size_t index);
    bool IsInUseNoLock(const char* path) const;

    std::atomic<int32_t> m_RefCount{1};
    int32_t m_Id;
    int32_t m_ReadOnly = 0;
    core::string m_Name;
    core::string m_Path;
    int64_t m_ExpirationTime = 0x7fffffff;
    int64_t m_UsedBytes = 0;
    int64_t m_MaximumBytes;
    int64_t m_InitialMaximumBytes;
    Thread m_IndexThread;
    bool m_ThreadStarted = false; // owner thread only
    std::atomic<bool> m_Done{false};
    std::atomic<bool> m_Stop{false};
    Mutex m_Mutex;
    dynamic_array<CacheItemRecord> m_Items; // ordered by last use, oldest first
    dynamic_array<core::string> m_InUse;
};

class AssetBundleCache
{
public:
    AssetBundleCache();
    ~AssetBundleCache();

    CacheFolder* AddCacheFolder(const char* name, int64_t maximumBytes);
    void ClearCacheFolders();
    void WaitForIndexes();
    void StopIndexes();
    CacheFolder* GetCurrentCache() const { return m_Current; }
    CacheFolder* GetDefaultCache() const { return m_Default; }
    bool IsReady() const { return m_Ready; }
    bool FindCachedItem(const char* url, const char* name, const uint8_t hash[16], CacheFolder** folder,
                        core::string& itemPath, dynamic_array<core::string>& files);
    bool ReleaseItemInAllCaches(const char* path);
    void SetReady(bool ready) { m_Ready = ready; }

private:
    dynamic_array<CacheFolder*> m_Folders;
    CacheFolder* m_Current = nullptr;
    CacheFolder* m_Default = nullptr;
    bool m_Ready = false;
};

// The Library folder the cache root is built from; empty (the default) disables caching.
void SetCacheLibraryPath(const char* path);
AssetBundleCache& GetAssetBundleCache();
// Tests: forgets the process-wide cache (its folders are released) so the next call rebuilds it.
void ResetAssetBundleCacheForTests();
// Stops and joins the folders' index readers (at shutdown: the cache itself lives on, its threads
// must not, and none may hold the end with the rest of its walk).
void StopAssetBundleCacheIndexes();
// Tests: `entered` runs on the index reader for each directory its walk enters, before reading
// it. Null: none.
void SetCacheIndexScanSeam(void (*entered)(CacheFolder* folder, const char* directory));

core::string GetCacheRoot();
core::string GetCachePath(const char* relativeName, bool create);
// A new folder in the temporary folder; with `lock`, its "__lock" is opened and held there before a
// cleaning of the folder can see it. Empty (an error logged) when none can be made.
core::string GetTempCacheFolder(File* lock = nullptr);
// Deletes what the temporary folder holds but folders whose lock is held.
void CleanTempFolder();
// Lets go of a temporary folder's lock and moves the folder to `destination`, with no cleaning of
// the temporary folder (in this process or another) between the two.
bool MoveTempCacheFolderOut(File& lock, const core::string& folder, const core::string& destination);
// Tests: `unlocked` runs while a temporary folder is seen unlocked by its own process: made, its
// lock not yet taken (GetTempCacheFolder), or its lock let go, not yet moved
// (MoveTempCacheFolderOut); `turnWaited` when the temporary folder's turn between processes is
// held by another process and is waited for. Null: none.
void SetTempCacheFolderSeams(void (*unlocked)(const char* folder), void (*turnWaited)());
// How long a step waits for the temporary folder's turn while another process holds it (by
// default kTempCacheFolderTurnBoundMs); past it the step goes on without it. Tests shorten it.
const uint32_t kTempCacheFolderTurnBoundMs = 5000;
void SetTempCacheFolderTurnBound(uint32_t milliseconds);
// Empty when the name or URL would lead out of the cache folder ("..", absolute, '\\' at the
// start); such a request gets no cache item.
core::string CacheFolderItemName(const char* url, const char* name, const uint8_t hash[16]);
core::string LegacyCacheItemName(const char* url, const uint8_t hash[16]);
bool ReadItemInfo(const char* itemPath, int64_t* lastUse, dynamic_array<core::string>* files);
uint32_t WriteItemInfo(const char* itemPath, const dynamic_array<core::string>& files, int64_t time);
uint32_t WriteItemInfo(const char* itemPath, const dynamic_array<core::string>& files);
bool MoveIntoCache(const char* source, const char* destination);
bool MoveCacheFile(const char* source, const char* destination);
int64_t GetCacheCurrentTime();
// Strict parsers of the index files (exposed for the fuzz target).
bool ParseCacheFolderIndex(const char* text, size_t length, int64_t* expiration, int64_t* oldest);
bool ParseCacheEntryIndex(const char* text, size_t length, int64_t* lastUse, dynamic_array<core::string>* files);
