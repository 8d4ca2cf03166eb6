#pragma once
// The copy a bundle converted from bytes is read from while it is loaded: a folder in "mem:/"
// (the memory file system held and its bytes charged to the process's held copies while it
// lives), a folder in the temporary cache folder in place of one in memory past their budget
// (locked, so that a cleaning of that folder keeps it), or the bundle cache's entry (or the
// temporary folder it is written in first). It is written by its load, then handed (moved, never
// copied) to its bundle, and deleted or given back to the cache once, by Release or when it goes.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/String.h"

class File;

class AssetBundleDataCopy
{
public:
    AssetBundleDataCopy() = default;
    ~AssetBundleDataCopy() { Release(); }
    AssetBundleDataCopy(AssetBundleDataCopy&& other) noexcept;
    // The copy held before is released first.
    AssetBundleDataCopy& operator=(AssetBundleDataCopy&& other) noexcept;
    AssetBundleDataCopy(const AssetBundleDataCopy&) = delete;
    AssetBundleDataCopy& operator=(const AssetBundleDataCopy&) = delete;

    // A new folder in "mem:/" named after `name`; none without the memory file system.
    static AssetBundleDataCopy MakeInMemory(const core::string& name);
    // A new folder in the temporary cache folder, locked as it is made (the folder's cleaning, the
    // cache starting on another thread, keeps it); none without a cache folder.
    static AssetBundleDataCopy MakeOnDisk();
    // The cache's entry at `path`, or the temporary folder its entry is written in.
    static AssetBundleDataCopy InCache(const core::string& path);

    bool Empty() const { return m_Path.empty(); }
    const core::string& Path() const { return m_Path; }
    bool InMemory() const { return !m_Path.empty() && m_Place == kInMemory; }
    // On disk: the cache's, or one in place of a copy in memory.
    bool OnDisk() const { return m_Place != kInMemory; }
    bool InCache() const { return m_Place == kInCache; }
    // The cache's copy moved from its temporary folder into its entry.
    void MovedTo(const core::string& path) { m_Path = path; }

    // A copy on disk other than the cache's holds the lock of its folder until it is deleted:
    // whether it does, and the lock taken (false when it cannot be).
    bool HoldsLock() const { return m_Lock != nullptr; }
    bool LockFolder();

    // The copy in memory is `bytes` long now: what it grew by is charged to the process's held
    // copies, unless that passes `budget` (nothing charged, false, what the others hold in
    // `heldByOthers`). Any thread (the conversion's); the release takes the charge back once.
    bool ChargeWritten(uint64_t bytes, uint64_t budget, uint64_t& heldByOthers);
    uint64_t HeldBytes() const { return m_HeldBytes.load(std::memory_order_acquire); }

    // Deletes the copy (the cache's is given back to the cache) with its lock, memory and charge;
    // once the copies in memory released since the last time reach kAssetBundleTrimAfterBytes, the
    // C library's heap gives its free pages back (ReturnFreedMemoryToTheSystem). Empty afterwards;
    // again does nothing.
    void Release();
    // Lets go of the lock alone and forgets the copy: a bundle destroyed without its unload keeps
    // its reader, which still reads the copy's files (so they stay, and so does their charge).
    void Abandon();

private:
    enum Place : uint8_t
    {
        kInMemory,
        kOnDisk,
        kInCache,
    };
    AssetBundleDataCopy(const core::string& path, Place place, File* lock);

    core::string m_Path;
    Place m_Place = kInMemory;
    File* m_Lock = nullptr;
    std::atomic<uint64_t> m_HeldBytes{0};
};

// What the copies in memory hold now, summed over the process.
uint64_t GetHeldAssetBundleCopyBytes();
// A copy in memory at least this long, released, has the heap's free pages handed back, so the
// process's resident memory falls with the unload and not only the allocators' count.
const uint64_t kAssetBundleTrimAfterBytes = 8ull << 20;
void ReturnFreedMemoryToTheSystem();
