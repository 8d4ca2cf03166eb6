#pragma once
// Operations that open an asset bundle archive (in place from a file, or converted from bytes
// into a "mem:/" copy), mount it under "archive:/", register its serialized files and its
// AssetBundle object. Heavy reading may run on any thread; CompleteLoad runs on the main thread.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/archive/ArchiveStorageConverter.h"
#include "engine/files/loading/PreloadManager.h"

class ArchiveStorageReader;

class AssetBundleLoadFromAsyncOperation : public PreloadManagerOperation
{
public:
    enum ResultCode : uint32_t
    {
        kResultNone = 0,
        kResultCancelled = 1,
        kResultCrcMismatch = 2,
        kResultCopyTargetFailed = 3,
        kResultNoSerializedFile = 4,
        kResultNoSerializedData = 5,
        kResultFilesRefused = 6,
        kResultDuplicate = 7,
        kResultConversionFailed = 9,
    };

    explicit AssetBundleLoadFromAsyncOperation(MemLabelId label);
    ~AssetBundleLoadFromAsyncOperation() override;

    bool IsDone() override;
    void RunOnLoadingThread() override {}
    void CompleteOnMainThread() override;

    void SetResult(uint32_t code, const char* text = nullptr);
    uint32_t GetResult() const { return m_Result.load(std::memory_order_acquire); }
    core::string GetErrorMessage();
    void Cancel() { SetResult(kResultCancelled); }

    // 0 opened in place, 1 must be converted, -1 failed.
    int OpenArchive(const char* path, uint64_t offset);
    bool CheckCRC();
    bool CompleteLoad();
    // CompleteLoad, its error logged, then the machinery's reference released.
    void CompleteNow();

    void SetExpectedCRC(uint32_t crc) { m_ExpectedCRC = crc; }
    void SetName(const char* name) { m_Name = name; }
    const core::string& GetName() const { return m_Name; }
    void SetCompatibilityChecks(bool on) { m_CompatibilityChecks = on; }
    int32_t GetBundleInstanceID() const { return m_BundleInstanceID.load(std::memory_order_acquire); }
    uint64_t GetTotalCompressedSize() const { return m_TotalCompressedSize; }

protected:
    core::string m_DataCopyPath;
    bool m_DataCopyInCache = false;
    // The copy is on disk: the cache's, or one in the temporary cache folder in place of a copy
    // in memory past the budget of those (then locked by m_DataCopyLock while it exists).
    bool m_DataCopyOnDisk = false;
    File* m_DataCopyLock = nullptr;
    // What the copy in memory is charged to the process's held copies so far.
    std::atomic<uint64_t> m_DataCopyHeld{0};
    ArchiveStorageReader* m_ArchiveStorage = nullptr;
    std::atomic<int32_t> m_BundleInstanceID{0};
    uint32_t m_ExpectedCRC = 0;
    uint64_t m_TotalCompressedSize = 0;
    std::atomic<uint32_t> m_Result{0};
    core::string m_ErrorMessage;
    Mutex m_Mutex;
    core::string m_Name;
    bool m_CompatibilityChecks = true;
    // Where the bytes came from: anything but a file of the application's own is a download
    // (budgets for outside data, such as a clip's decode budget, follow it).
    bool m_Downloaded = true;

    void DestroyReader();
    void ReleaseDataCopy();
    // A load that failed gives back what it holds (its reader, its copy and the copy's charge)
    // when it completes, not when its caller lets go of the request.
    virtual void DiscardPartialLoad();

private:
    bool CompleteLoadSteps();
};

class AssetBundleLoadFromStreamAsyncOperation : public AssetBundleLoadFromAsyncOperation,
                                                public IArchiveStorageConverterListener
{
public:
    AssetBundleLoadFromStreamAsyncOperation(MemLabelId label, bool threadedConversion);
    ~AssetBundleLoadFromStreamAsyncOperation() override;

    float GetProgress() override;
    void SetPriority(int32_t priority) override;

    bool FeedData(const void* bytes, uint64_t count);
    bool FinishData();
    uint64_t GetArchiveSize();
    // The most that bundles' copies in memory may hold, summed over the process, when this load
    // writes its copy (set before the first FeedData); 0 takes the process's,
    // GetAssetBundleConversionBudget.
    void SetConversionBudget(uint64_t bytes) { m_ConversionBudget = bytes; }

    virtual bool TryLoadFromCache() { return false; }
    bool HeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) override;
    bool DirectoryRead(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) override;
    bool OutputWritten(ArchiveStorageConverter& converter, uint64_t bytes) override;

protected:
    // Where a finished copy goes for the cache kinds; the memory copy needs nothing.
    virtual bool PlaceInCache() { return true; }
    virtual bool PrepareCacheTarget() { return false; }
    bool FinishConversion();
    void DestroyConverter();
    // The converter (which writes the copy) and the copy's lock go first.
    void DiscardPartialLoad() override;
    uint64_t HeldBudget() const;
    // Refuses the load with a message naming what the copy in memory would hold.
    void RefuseHeldCopy(uint64_t copyBytes, uint64_t heldByOthers);
    // A new folder in the temporary cache folder for a copy on disk, its lock held in `lock`
    // (null with an empty folder, when there is none).
    core::string NewDiskCopyFolder(File*& lock);
    // Opens (and locks) the copy's lock file in its folder.
    bool LockCopyFolder();
    // Whether the file system of `folder`, holding `written` bytes of the copy already, takes
    // the rest of it (at least `total` in all) and its reserve; when not, refuses the load with
    // a message naming both (`refuse`), else warns that the copy is kept in memory.
    // A weighing of the copy being written (`refuse`) also holds the room it may still need (at most
    // m_DiskCopyMost, less what it holds from `reservedFrom` bytes on) in a file beside it, so that
    // copies of other loads and processes, weighed meanwhile, see that room taken.
    bool DiskTakesCopy(const core::string& folder, uint64_t total, uint64_t written, bool refuse = true,
                       uint64_t reservedFrom = UINT64_MAX);
    // Sets the copy's held room to `bytes` (grown with fallocate, where the file system has it).
    bool HoldDiskRoom(const core::string& folder, uint64_t bytes);
    // The copy is written (or gone): the room it held is given back.
    void DropDiskRoom(const core::string& folder);
    // The copy in memory has passed the budget at `bytes`: it goes on in a folder on disk.
    bool MoveCopyToDisk(ArchiveStorageConverter& converter, uint64_t bytes, uint64_t heldByOthers);

    ArchiveStorageConverter* m_Converter = nullptr;
    std::atomic<float> m_ConversionProgress{0.0f};
    File m_LockFile;
    core::string m_CacheEntryPath;
    bool m_ThreadedConversion;
    bool m_MemoryFileSystemAcquired = false;
    uint64_t m_ConversionBudget = 0;
    // What a copy on disk held when its file system was last weighed.
    uint64_t m_DiskWeighedAt = 0;
    // The most a copy of this archive can hold (its stated bytes, LZ4's worst case, its header) and
    // the room held for it on disk now.
    uint64_t m_DiskCopyMost = 0;
    uint64_t m_DiskRoomHeld = 0;
    // Set by the synchronous loads (LoadNow): the caller's thread, the main one, waits for the
    // whole decoding, so what the archive states is held to kAssetBundleSynchronousExpansion.
    bool m_Synchronous = false;
};

class AssetBundleLoadFromFileAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    AssetBundleLoadFromFileAsyncOperation(MemLabelId label, const char* path, uint64_t offset);

    // "QuarnEngine.AssetBundle::LoadFromFileAsync": background jobs, then the preload manager.
    void StartAsync(PreloadManager& preloadManager);
    // "QuarnEngine.AssetBundle::LoadFromFile": every step on the calling thread.
    void LoadNow();
    void ReadFileIntoConverter();

    const core::string& GetPath() const { return m_Path; }
    uint64_t GetOffset() const { return m_Offset; }
    PreloadManager* GetTargetPreloadManager() const { return m_PreloadManager; }

private:
    PreloadManager* m_PreloadManager = nullptr;
    core::string m_Path;
    uint64_t m_Offset;
};

class AssetBundleLoadFromMemoryAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    explicit AssetBundleLoadFromMemoryAsyncOperation(MemLabelId label);
    // "QuarnEngine.AssetBundle::LoadFromMemory".
    void LoadNow(const void* bytes, uint64_t count);
};

// The most a synchronous load (LoadFromFile, LoadFromMemory: the main thread waits for all of it)
// lets its archive state: decoding is about 2.5 s a GiB of zeros here, so a small download stating
// 4 GiB held the main thread 10.5 s; 1.25 GiB (a real bundle of 1 GiB and its files) holds it
// about 3 s at most. Past it the load is refused before anything is decoded, with a message that
// says to load it asynchronously (whose bound is kArchiveMaxConversionExpansion).
const uint64_t kAssetBundleSynchronousExpansion = 1280ull << 20;

// Copies made by the stream loads are recompressed with LZ4 when set (the bundle cache sets it
// when it is created).
bool GetAssetBundleRecompressionFlag();
void SetAssetBundleRecompressionFlag(bool value);
// What the copies in memory of converted bundles (in "mem:/", held while the bundle is loaded)
// may hold together, weighed by the bytes written, unless a load sets its own
// (SetConversionBudget): by default kArchiveDefaultConversionBudget (256 MiB). 0 restores it.
// A copy in the bundle cache is on disk and weighed against the cache's space instead.
uint64_t GetAssetBundleConversionBudget();
void SetAssetBundleConversionBudget(uint64_t bytes);
// A copy that does not fit what is left of it is written to the temporary cache folder on disk
// instead (deleted at unload) when there is one.
// What those copies hold now, and the release of a copy's charge when it is deleted.
uint64_t GetHeldAssetBundleCopyBytes();
void ReleaseHeldAssetBundleCopy(uint64_t bytes);

// Every copy on disk (the cache's, or one in place of a copy in memory) is weighed against the
// free space of its file system as it is written, keeping a reserve free that scales with the file
// system (AssetBundleDiskReserve): a copy that does not fit is refused and deleted.
const uint64_t kAssetBundleDiskReserveLeast = 16ull << 20;
const uint64_t kAssetBundleDiskReserveMost = 256ull << 20;
// The reserve of a file system of `totalBytes` (0: its size unknown, the most is kept).
uint64_t AssetBundleDiskReserve(uint64_t totalBytes);
// How that free space and the file system's size are read (tests give a disk of their own); null
// restores the file system's.
typedef bool (*AssetBundleFreeSpaceReader)(const char* path, uint64_t& freeBytes, uint64_t& totalBytes);
void SetAssetBundleFreeSpaceReader(AssetBundleFreeSpaceReader reader);

// Tests: runs when a copy's conversion has finished, before the copy is checked (CRC) and placed
// in the cache, with the copy's folder. Null: none.
void SetAssetBundleCopyFinishedSeam(void (*seam)(const char* copyFolder));

// Deletes (or gives back to the cache) a bundle's copy with its lock, memory and charge. A copy
// in memory, once the copies released since the last time reach kAssetBundleTrimAfterBytes, also
// has the C library's heap give its free pages back to the system (ReturnFreedMemoryToTheSystem), so the process's resident memory falls
// with the unload and not only the allocators' count.
const uint64_t kAssetBundleTrimAfterBytes = 8ull << 20;
void ReturnFreedMemoryToTheSystem();
void ReleaseAssetBundleDataCopy(const core::string& path, bool inCache, bool onDisk, File* lock,
                                uint64_t heldBytes);
