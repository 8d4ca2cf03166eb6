#pragma once
// Streams the response into an asset-bundle load (with its local cache). Feeding, completion
// and abort may come from different threads: the operation pointer and the stream state are
// kept under the handler's lock.
#include "engine/webrequest/DownloadHandler.h"
#include "engine/webrequest/WebBundleLoadHooks.h"

class DownloadHandlerAssetBundle : public DownloadHandler
{
public:
    enum StreamState : int32_t
    {
        kStreamFailed = -1,
        kStreamIdle = 0,
        kStreaming = 1,
        kStreamComplete = 2,
        kBundleHandedOut = 3,
    };

    DownloadHandlerAssetBundle(const core::string& url, const core::string& bundleName, const Hash128& hash,
                               uint32_t crc);

    int32_t OnStart() override;
    // Bundles are code-bearing content: a proxy on plain http could swap them.
    bool RequiresSecureTransport() const override { return true; }
    size_t OnReceiveData(const void* bytes, size_t length) override;
    void OnReceiveContentLength(uint64_t) override {}
    void OnCompleteContent() override;
    int32_t GetErrorCode() override;
    bool IsDone() const override;
    float GetProgress() override;
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override;
    uint64_t GetDataLength() override;
    void OnAbort() override;

    // Main thread.
    AssetBundle* GetAssetBundle();

    int32_t GetStreamState() const;
    const core::string& GetCacheEntryName() const { return m_CacheEntry; }
    bool HasOperation() const;

    ~DownloadHandlerAssetBundle() override;

private:
    mutable Mutex m_Lock;
    IWebBundleLoadOperation* m_Operation = nullptr;
    bool m_OperationOwnReferenceDropped = false;
    AssetBundle* m_AssetBundle = nullptr;
    int32_t m_StreamState = kStreamIdle;
    core::string m_CacheEntry;
};
