#include "engine/files/bundles/WebBundleLoadRegistration.h"

#include <atomic>
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadFromCacheAsyncOperation.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/object/Object.h"
#include "engine/webrequest/WebBundleLoadHooks.h"

namespace webbundleload_detail
{
// One interface reference per operation reference: the creator's and the operation's own
// (dropped by IntegrateAndRelease after completion).
class WebBundleLoadAdapter : public IWebBundleLoadOperation
{
public:
    explicit WebBundleLoadAdapter(AssetBundleLoadFromCacheAsyncOperation* op) : m_Operation(op) {}

    void Release() override
    {
        if (m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            m_Operation->Release();
            WebBundleLoadAdapter* self = this;
            QUARN_DELETE(self, kMemFile);
        }
    }
    bool LoadFromCache() override { return m_Operation->TryLoadFromCache(); }
    bool FeedStream(const void* bytes, size_t length) override { return m_Operation->FeedData(bytes, length); }
    bool FinishStream() override { return m_Operation->FinishData(); }
    core::string GetErrorText() override { return m_Operation->GetErrorMessage(); }
    void Cancel() override { m_Operation->Cancel(); }
    uint64_t GetStreamedSize() override { return m_Operation->GetArchiveSize(); }
    void IntegrateAndRelease() override
    {
        // Completes and drops the operation's machinery reference; the interface's own goes too.
        m_Operation->Retain();
        m_Operation->CompleteNow();
        Release();
    }
    int32_t GetFailureCode() override { return int32_t(m_Operation->GetResult()); }
    AssetBundle* GetLoadedBundle() override
    {
        const int32_t id = m_Operation->GetBundleInstanceID();
        Object* o = id != 0 ? PPtrDereference(id) : nullptr;
        return o != nullptr && o->IsDerivedFrom(&TypeStorage::AssetBundle) ? static_cast<AssetBundle*>(o) : nullptr;
    }
    bool IsDone() override { return m_Operation->IsDone(); }
    float GetProgress() override { return m_Operation->GetProgress(); }

    ~WebBundleLoadAdapter() override {}

private:
    AssetBundleLoadFromCacheAsyncOperation* m_Operation;
    std::atomic<int32_t> m_Count{2};
};

IWebBundleLoadOperation* CreateOperation(const WebBundleLoadParameters& parameters)
{
    AssetBundleLoadFromCacheAsyncOperation* op = QUARN_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemFile)(
        kMemFile, parameters.url.c_str(), parameters.bundleName.c_str(), parameters.hash.hashData.bytes);
    op->SetExpectedCRC(parameters.crc);
    // A download without a cache entry converts into memory.
    if (parameters.cacheEntry.empty())
        op->DisableCache();
    // The operation's machinery reference is held by the adapter's count; drop the extra one.
    op->Release();
    return QUARN_NEW(WebBundleLoadAdapter, kMemFile)(op);
}

void UnloadBundle(AssetBundle* bundle)
{
    if (bundle != nullptr)
        if (AssetBundleManager* manager = GetAssetBundleManagerPtr())
            manager->UnregisterBundle(*bundle);
}
} // namespace webbundleload_detail

void RegisterWebBundleLoadOperation()
{
    WebBundleLoadHooks hooks;
    hooks.CreateOperation = &webbundleload_detail::CreateOperation;
    hooks.UnloadBundle = &webbundleload_detail::UnloadBundle;
    SetWebBundleLoadHooks(&hooks);
}

void UnregisterWebBundleLoadOperation()
{
    SetWebBundleLoadHooks(nullptr);
}
