#pragma once
// How the asset-bundle download handler reaches the bundle loader's
// AssetBundleLoadFromCacheAsyncOperation without linking it: the loader installs a factory
// that makes one operation per handler, wrapped in this interface. Until it does (or when it
// is removed), no operation is made and the handler takes its absent path: the request ends
// with result 19 and no bundle.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"

class AssetBundle;

class IWebBundleLoadOperation
{
public:
    // Drops one reference; the operation starts with two (its creator's and its own).
    virtual void Release() = 0;
    // True when the cache entry exists and loading from it has started.
    virtual bool LoadFromCache() = 0;
    // False when the operation has failed.
    virtual bool FeedStream(const void* bytes, size_t length) = 0;
    // True when the stream completes; otherwise the operation fails.
    virtual bool FinishStream() = 0;
    virtual core::string GetErrorText() = 0;
    // Fails the operation with code 1 unless it already failed.
    virtual void Cancel() = 0;
    // The converter's output size once known, else 0.
    virtual uint64_t GetStreamedSize() = 0;
    // Main thread: integrates the loaded bundle and drops the operation's own reference.
    virtual void IntegrateAndRelease() = 0;
    // 0 when none.
    virtual int32_t GetFailureCode() = 0;
    virtual AssetBundle* GetLoadedBundle() = 0;
    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;

protected:
    virtual ~IWebBundleLoadOperation() {}
};

struct WebBundleLoadParameters
{
    core::string url;
    core::string bundleName;
    Hash128 hash;
    uint32_t crc = 0;
    bool fedFromWebStream = true;
    core::string cacheEntry;
};

struct WebBundleLoadHooks
{
    // A new operation (two references), or null.
    IWebBundleLoadOperation* (*CreateOperation)(const WebBundleLoadParameters& parameters);
    // Removes a bundle from the asset bundle manager's tables.
    void (*UnloadBundle)(AssetBundle* bundle);
};

// Null removes the hooks. The table is copied.
void SetWebBundleLoadHooks(const WebBundleLoadHooks* hooks);
WebBundleLoadHooks GetWebBundleLoadHooks();

// The cache entry name of a bundle: the bundle name without extension, or, when it is empty,
// the URL's last path component (backslashes as slashes) cut at the first "?" and without
// extension; then "/" and the hash as 32 lowercase hexadecimal digits.
core::string MakeBundleCacheEntryName(const core::string& url, const core::string& bundleName, const Hash128& hash);
