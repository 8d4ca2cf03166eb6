#pragma once
// A download-style bundle load that goes through the asset bundle cache: served from a cached
// entry when one exists, else the fed bytes are converted into a temporary cache folder that is
// moved into the entry's place with its header. Without a usable cache target the copy goes to
// memory.
#include "engine/files/bundles/AssetBundleLoadOperations.h"

class CacheFolder;

class AssetBundleLoadFromCacheAsyncOperation : public AssetBundleLoadFromStreamAsyncOperation
{
public:
    // The cache entry path derives from URL, cache name and hash; a name or URL that would lead
    // out of the cache folder gives none (the load then uses a memory copy).
    AssetBundleLoadFromCacheAsyncOperation(MemLabelId label, const char* url, const char* cacheName,
                                           const uint8_t hash[16]);
    ~AssetBundleLoadFromCacheAsyncOperation() override;

    bool TryLoadFromCache() override;
    const core::string& GetCacheEntryPath() const { return m_CacheEntryPath; }
    // No cache item: the bytes are converted into memory.
    void DisableCache() { m_CacheEntryPath.clear(); }
    // Feeds the bytes, finishes, and completes on the calling thread (tests, blocking loads).
    void LoadNow(const void* bytes, uint64_t count);

protected:
    bool PrepareCacheTarget() override;
    bool PlaceInCache() override;

private:
    void ReleaseCacheRecord();

    core::string m_CacheName;
    uint8_t m_Hash[16];
    core::string m_Url;
    CacheFolder* m_CacheRecord = nullptr;
};
