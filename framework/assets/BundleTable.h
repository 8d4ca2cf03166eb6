#pragma once
// One record per asset bundle the asset manager asked for: reference counts, the manifest's
// dependencies requested recursively (a cycle ends at the existing record), queued file loads
// started a few per frame (MaxLoads + queued / 10 - loading), readiness over the dependencies
// and unloading one second after the count reached 0 (checked every 0.2 s, at most two per
// check). File work is BundleLoader's; the manifest is read through `ManifestCalls` (the
// engine's AssetBundleManifest by default). Main thread only.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>
#include "engine/scripting/api/Hash128.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
class BundleLoader;
class BundleOperation;
class LogChannel;

class BundleRecord : public managed::Object
{
    MANAGED_OBJECT(BundleRecord)
public:
    BundleRecord();
    ~BundleRecord() override;

    int32_t RefCount = 0;
    // Releases made while the record's load was queued or running: dropped once it has ended.
    int32_t PendingReleases = 0;
    // The file load's handle; null while the record waits in the queue.
    managed::Ref<BundleOperation> Loader;
    float ReleaseTime = 0.0f;
    std::string Name;
    // Empty unless the load (or a dependency) failed.
    std::string Error;
    managed::Ref<QuarnEngine::Object> Bundle;
    // One entry per manifest dependency, in order; null where one could not be requested.
    // Dependencies may form cycles: the table clears a record's list when it forgets the
    // record, so no cycle outlives the table.
    std::vector<managed::Ref<BundleRecord>> Dependencies;

    // Collects a finished file load's result; false while none or still running.
    bool Poll();
    void Unload(bool unloadAllObjects);
    bool TryTimedUnload();
};

class BundleTable : public managed::Object
{
    MANAGED_OBJECT(BundleTable)
public:
    static const char* const kChannelName;

    // How the manifest is read (replaceable for tests). The default reaches the engine's
    // AssetBundleManifest by internal-call name.
    struct ManifestCalls
    {
        QuarnEngine::Hash128 (*getHash)(managed::Object* manifest, const std::string& name);
        std::vector<std::string> (*getAllDependencies)(managed::Object* manifest, const std::string& name);
        // GetAllAssetBundles, or GetAllAssetBundlesWithVariant.
        std::vector<std::string> (*getAllBundles)(managed::Object* manifest, bool withVariant);
    };
    static const ManifestCalls& GetManifestCalls();
    static void SetManifestCalls(const ManifestCalls* calls);

    explicit BundleTable(BundleLoader* loader);
    ~BundleTable() override;

    managed::Ref<managed::Object> Manifest;
    int32_t MaxLoads = 5;

    BundleRecord* Request(const std::string& name, bool immediate);
    BundleRecord* LoadNow(const std::string& name);
    BundleRecord* GetReady(const std::string& name);
    // Drops one reference of a loaded or failed record (at 0 the timer forgets it); a record
    // still loading keeps its references until its load has ended, then drops the ones released
    // meanwhile. False when there is no record.
    bool Release(const std::string& name);
    // The object's own reference release stays reachable beside the table's.
    using managed::Object::Release;
    bool Unload(const std::string& name, bool unloadAllObjects);
    void UnloadUnused();
    void UnloadAll();
    bool AnyLoading();
    void Update();
    // Raise System.ArgumentException when a record of that name exists (one manifest load at a
    // time); false when the bundle could not be loaded (no record is made).
    bool LoadManifestBundle(const std::string& name);
    bool LoadManifestBundleFromServer(const std::string& name);
    std::vector<std::string> BundlesToDownload(const std::string& name);

    BundleRecord* Find(const std::string& name) const;
    size_t RecordCount() const { return m_Records.size(); }
    size_t LoadingCount() const { return m_Loading.size(); }
    size_t WaitingCount() const { return m_Waiting.size(); }
    BundleLoader* GetLoader() const;

    QuarnEngine::Hash128 ManifestHash(const std::string& name) const;
    std::vector<std::string> ManifestDependencies(const std::string& name) const;

private:
    void LogError(const std::string& text);
    bool AddManifestRecord(const std::string& name, managed::Ref<BundleOperation> handle);
    // Whether the record's own load is queued or running.
    bool IsLoading(const BundleRecord* record) const;
    void ForgetRecord(std::map<std::string, managed::Ref<BundleRecord>>::iterator it);
    // A record's load has ended (loaded or failed): the releases made while it ran take effect.
    static void LoadEnded(BundleRecord& record);

    managed::Ref<BundleLoader> m_Loader;
    float m_LastUnloadCheck = 0.0f;
    int32_t m_UnloadedThisCheck = 0;
    std::list<managed::Ref<BundleRecord>> m_Loading;
    std::map<std::string, managed::Ref<BundleRecord>> m_Records;
    std::list<managed::Ref<BundleRecord>> m_Waiting;
};
} // namespace VelmoraRuntime
