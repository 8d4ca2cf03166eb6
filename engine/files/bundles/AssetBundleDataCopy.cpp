#include "engine/files/bundles/AssetBundleDataCopy.h"

#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleCache.h"

namespace bundlecopy_detail
{
std::atomic<uint64_t> g_HeldCopyBytes{0};
// What copies in memory released since the heap last gave its free pages back.
std::atomic<uint64_t> g_ReleasedSinceTrim{0};

void CloseLock(File*& lock)
{
    if (lock == nullptr)
        return;
    lock->Close();
    QUARN_DELETE(lock, kMemFile);
    lock = nullptr;
}
} // namespace bundlecopy_detail

AssetBundleDataCopy::AssetBundleDataCopy(const core::string& path, Place place, File* lock)
    : m_Path(path), m_Place(place), m_Lock(lock)
{
}

AssetBundleDataCopy::AssetBundleDataCopy(AssetBundleDataCopy&& other) noexcept
    : m_Path(other.m_Path), m_Place(other.m_Place), m_Lock(other.m_Lock),
      m_HeldBytes(other.m_HeldBytes.exchange(0, std::memory_order_acq_rel))
{
    other.m_Path.clear();
    other.m_Place = kInMemory;
    other.m_Lock = nullptr;
}

AssetBundleDataCopy& AssetBundleDataCopy::operator=(AssetBundleDataCopy&& other) noexcept
{
    if (this == &other)
        return *this;
    Release();
    m_Path = other.m_Path;
    m_Place = other.m_Place;
    m_Lock = other.m_Lock;
    m_HeldBytes.store(other.m_HeldBytes.exchange(0, std::memory_order_acq_rel), std::memory_order_release);
    other.m_Path.clear();
    other.m_Place = kInMemory;
    other.m_Lock = nullptr;
    return *this;
}

AssetBundleDataCopy AssetBundleDataCopy::MakeInMemory(const core::string& name)
{
    FileSystem* fs = GetFileSystemPointer();
    if (fs == nullptr || fs->AcquireMemoryFileSystem() == nullptr)
        return AssetBundleDataCopy();
    const core::string folder = CreateTemporaryCacheDirectory(AppendPathName("mem:/", name), 100);
    if (folder.empty())
    {
        fs->ReleaseMemoryFileSystem();
        return AssetBundleDataCopy();
    }
    return AssetBundleDataCopy(folder, kInMemory, nullptr);
}

AssetBundleDataCopy AssetBundleDataCopy::MakeOnDisk()
{
    // Without a cache folder (no library folder set) there is nowhere on disk to go.
    if (GetCachePath("Temp", false).empty())
        return AssetBundleDataCopy();
    File* lock = QUARN_NEW(File, kMemFile)();
    const core::string folder = GetTempCacheFolder(lock);
    if (folder.empty())
    {
        QUARN_DELETE(lock, kMemFile);
        return AssetBundleDataCopy();
    }
    return AssetBundleDataCopy(folder, kOnDisk, lock);
}

AssetBundleDataCopy AssetBundleDataCopy::InCache(const core::string& path)
{
    return AssetBundleDataCopy(path, kInCache, nullptr);
}

bool AssetBundleDataCopy::LockFolder()
{
    if (m_Lock != nullptr)
        return true;
    // Held until the copy is deleted: the cache's cleaning of its temporary folder keeps a folder
    // whose lock is held.
    File* lock = QUARN_NEW(File, kMemFile)();
    if (!lock->Open(AppendPathName(m_Path, "__lock").c_str(), kFileOpenWrite) || !lock->Lock(kFileLockExclusive))
    {
        bundlecopy_detail::CloseLock(lock);
        return false;
    }
    m_Lock = lock;
    return true;
}

bool AssetBundleDataCopy::ChargeWritten(uint64_t bytes, uint64_t budget, uint64_t& heldByOthers)
{
    heldByOthers = 0;
    const uint64_t charged = m_HeldBytes.load(std::memory_order_relaxed);
    if (m_Place != kInMemory || bytes <= charged)
        return true;
    const uint64_t grow = bytes - charged;
    const uint64_t before = bundlecopy_detail::g_HeldCopyBytes.fetch_add(grow, std::memory_order_acq_rel);
    if (before + grow > budget)
    {
        bundlecopy_detail::g_HeldCopyBytes.fetch_sub(grow, std::memory_order_acq_rel);
        heldByOthers = before - charged;
        return false;
    }
    m_HeldBytes.store(bytes, std::memory_order_relaxed);
    return true;
}

void AssetBundleDataCopy::Release()
{
    // The lock goes first: its file is in the folder deleted below.
    bundlecopy_detail::CloseLock(m_Lock);
    const uint64_t held = m_HeldBytes.exchange(0, std::memory_order_acq_rel);
    const core::string path = m_Path;
    const Place place = m_Place;
    m_Path.clear();
    m_Place = kInMemory;
    // A cache entry is given back to the cache; an unfinished temporary cache folder, a copy in
    // place of one in memory and a memory copy are deleted.
    if (path.empty())
    {
    }
    else if (place == kInCache)
    {
        if (!GetAssetBundleCache().ReleaseItemInAllCaches(path.c_str()))
        {
            const core::string temp = GetCachePath("Temp", false);
            if (!temp.empty() && path.size() > temp.size() && strncmp(path.c_str(), temp.c_str(), temp.size()) == 0)
                DeleteFileOrDirectory(path);
        }
    }
    else
    {
        DeleteFileOrDirectory(path);
        if (place == kInMemory)
            if (FileSystem* fs = GetFileSystemPointer())
                fs->ReleaseMemoryFileSystem();
    }
    // The charge goes with the memory it counted (only a copy in memory holds one).
    if (held == 0)
        return;
    bundlecopy_detail::g_HeldCopyBytes.fetch_sub(held, std::memory_order_acq_rel);
    // Counted over releases: forty copies of 4 MiB unloaded one by one left 169 MB resident, each
    // under the size on its own.
    if (bundlecopy_detail::g_ReleasedSinceTrim.fetch_add(held, std::memory_order_acq_rel) + held >=
        kAssetBundleTrimAfterBytes)
    {
        bundlecopy_detail::g_ReleasedSinceTrim.store(0, std::memory_order_release);
        ReturnFreedMemoryToTheSystem();
    }
}

void AssetBundleDataCopy::Abandon()
{
    bundlecopy_detail::CloseLock(m_Lock);
    m_Path.clear();
    m_Place = kInMemory;
    m_HeldBytes.store(0, std::memory_order_relaxed);
}

void ReturnFreedMemoryToTheSystem()
{
    // A copy's blocks (128 KiB, each under the C library's mapping threshold once it has risen) go
    // back to its heap when freed and stay resident there; what a memory killer weighs is resident
    // pages, so the heap's free pages are handed back after a large release.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

uint64_t GetHeldAssetBundleCopyBytes()
{
    return bundlecopy_detail::g_HeldCopyBytes.load(std::memory_order_acquire);
}
