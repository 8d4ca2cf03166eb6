#include "engine/files/bundles/AssetBundleLoadFromCacheAsyncOperation.h"

#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleCache.h"

namespace bundlecacheop_detail
{
void Warn(const char* format, const char* path)
{
    char message[1200];
    snprintf(message, sizeof(message), format, path);
    WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeWarning, 0);
}
} // namespace bundlecacheop_detail

AssetBundleLoadFromCacheAsyncOperation::AssetBundleLoadFromCacheAsyncOperation(MemLabelId label, const char* url,
                                                                               const char* cacheName,
                                                                               const uint8_t hash[16])
    : AssetBundleLoadFromStreamAsyncOperation(label, true), m_CacheName(cacheName != nullptr ? cacheName : ""),
      m_Url(url != nullptr ? url : "")
{
    memcpy(m_Hash, hash, 16);
    m_Name = m_Url;
    m_CacheEntryPath = CacheFolderItemName(m_Url.c_str(), m_CacheName.c_str(), m_Hash);
}

AssetBundleLoadFromCacheAsyncOperation::~AssetBundleLoadFromCacheAsyncOperation()
{
    ReleaseCacheRecord();
}

void AssetBundleLoadFromCacheAsyncOperation::ReleaseCacheRecord()
{
    if (m_CacheRecord != nullptr)
    {
        m_CacheRecord->Release();
        m_CacheRecord = nullptr;
    }
}

bool AssetBundleLoadFromCacheAsyncOperation::TryLoadFromCache()
{
    if (m_CacheEntryPath.empty())
        return false;
    AssetBundleCache& cache = GetAssetBundleCache();
    CacheFolder* folder = nullptr;
    core::string path;
    dynamic_array<core::string> files(kMemTempAlloc);
    if (!cache.FindCachedItem(m_Url.c_str(), m_CacheName.c_str(), m_Hash, &folder, path, files))
        return false;
    const int64_t now = GetCacheCurrentTime();
    WriteItemInfo(path.c_str(), files, now);
    folder->TouchItem(path.c_str(), now);
    folder->WriteFolderIndex();
    if (OpenArchive(AppendPathName(path, "__data").c_str(), 0) == 0)
    {
        folder->MarkItemInUse(path.c_str());
        m_DataCopy = AssetBundleDataCopy::InCache(path);
        return true;
    }
    // A damaged entry: removed so that the bundle is downloaded again.
    DeleteFileOrDirectory(path);
    return false;
}

bool AssetBundleLoadFromCacheAsyncOperation::PrepareCacheTarget()
{
    if (m_CacheEntryPath.empty())
        return false;
    CacheFolder* folder = GetAssetBundleCache().GetCurrentCache();
    if (folder == nullptr || folder->GetPath().empty())
        return false;
    ReleaseCacheRecord();
    folder->Retain();
    m_CacheRecord = folder;
    const core::string full = AppendPathName(folder->GetPath(), m_CacheEntryPath);
    if (IsDirectoryAtPath(full) && !DeleteFileOrDirectory(full))
    {
        bundlecacheop_detail::Warn("Couldn't remove existing cached file '%s'.", full.c_str());
        ReleaseCacheRecord();
        return false;
    }
    const int64_t needed = m_Converter != nullptr ? int64_t(m_Converter->EstimateOutputSize()) : 0;
    if (folder->GetAvailableSpace() < needed && !folder->MakeSpace(needed))
    {
        bundlecacheop_detail::Warn("Not enough space in cache to write file '%s'.", full.c_str());
        ReleaseCacheRecord();
        return false;
    }
    // Its lock held from the start: a cleaning of the temporary folder keeps it.
    m_LockFile.Close();
    const core::string temp = GetTempCacheFolder(&m_LockFile);
    if (temp.empty() || !IsDirectoryAtPath(temp))
    {
        bundlecacheop_detail::Warn("Couldn't create temporary cache directory '%s'!", temp.c_str());
        ReleaseCacheRecord();
        return false;
    }
    m_DataCopy = AssetBundleDataCopy::InCache(temp);
    return true;
}

bool AssetBundleLoadFromCacheAsyncOperation::PlaceInCache()
{
    // A memory copy (no entry, or the cache refused the target) needs nothing.
    if (m_CacheEntryPath.empty() || !m_DataCopy.InCache() || m_CacheRecord == nullptr)
        return true;
    // The temporary folder stays locked until it moves (MoveTempCacheFolderOut).
    const core::string root = m_CacheRecord->GetPath();
    if (root.empty())
    {
        char message[2400];
        snprintf(message, sizeof(message), "Couldn't create cache folder '%s' when caching AssetBundle '%s'.",
                 m_DataCopy.Path().c_str(), m_Name.c_str());
        SetResult(kResultCopyTargetFailed, message);
        return false;
    }
    const core::string full = AppendPathName(root, m_CacheEntryPath);
    const core::string parent = DeleteLastPathNameComponent(full);
    if (!IsDirectoryAtPath(parent) && !CreateDirectoryRecursive(parent))
        return false;
    if (!MoveTempCacheFolderOut(m_LockFile, m_DataCopy.Path(), full))
    {
        char message[3600];
        snprintf(message, sizeof(message),
                 "Couldn't move cache data '%s' into place '%s' when caching AssetBundle '%s'.", m_DataCopy.Path().c_str(),
                 full.c_str(), m_Name.c_str());
        SetResult(kResultCopyTargetFailed, message);
        return false;
    }
    // The temporary folder is gone; from here on the copy is the entry.
    m_DataCopy.MovedTo(full);
    dynamic_array<core::string> files(kMemTempAlloc);
    files.push_back(core::string("__data"));
    const uint32_t headerSize = WriteItemInfo(full.c_str(), files);
    if (headerSize == 0)
    {
        char message[1200];
        snprintf(message, sizeof(message), "Couldn't write cache header file when caching AssetBundle '%s'.",
                 m_Name.c_str());
        SetResult(kResultCopyTargetFailed, message);
        return false;
    }
    m_CacheRecord->MarkItemInUse(full.c_str());
    m_CacheRecord->AddItem(full.c_str(), int64_t(headerSize) + int64_t(FileLength(AppendPathName(full, "__data"))));
    ReleaseCacheRecord();
    return true;
}

void AssetBundleLoadFromCacheAsyncOperation::LoadNow(const void* bytes, uint64_t count)
{
    m_Synchronous = true;
    if (!TryLoadFromCache() && FeedData(bytes, count))
        FinishData();
    CompleteNow();
}
