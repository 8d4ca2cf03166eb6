#pragma once
// The process-wide registry of loaded asset bundles: bundles by name (to follow
// dependencies), streamed-scene bundles by scene path and scene name, the load-asset
// operations in flight, and the preload closure of a set of objects over a bundle and its
// dependencies, ordered for loading. Guarded by a reader-writer lock; reached from the main
// thread and the loading thread.
#include <cstdint>
#include <sparsehash/dense_hash_map>
#include <unordered_set>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/InternedString.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/files/ReadWriteLock.h"

class AssetBundle;
class AssetBundleLoadAssetOperation;

struct AssetBundleStringHash
{
    size_t operator()(const core::string& s) const;
};

class AssetBundleManager
{
public:
    AssetBundleManager();
    ~AssetBundleManager();
    AssetBundleManager(const AssetBundleManager&) = delete;
    AssetBundleManager& operator=(const AssetBundleManager&) = delete;

    void RegisterBundle(AssetBundle& bundle);
    void UnregisterBundle(AssetBundle& bundle);
    // Exact match; takes the read lock.
    AssetBundle* FindBundleByName(const char* name);
    // The caller holds the lock (read or write).
    AssetBundle* FindBundleByNameNoLock(const char* name) const;
    AssetBundle* FindSceneBundle(const char* nameOrPath, core::string& scenePath) const;
    bool FindStreamedScene(const char* nameOrPath, core::string& scenePath, core::string& levelFile);

    void RegisterLoadAssetOperation(AssetBundleLoadAssetOperation* operation);
    void UnregisterLoadAssetOperation(AssetBundleLoadAssetOperation* operation);
    // The object ids of every finished load-asset operation, ascending, once each.
    void CollectPendingLoadAssets(dynamic_array<int32_t>& ids);

    // The preload closure of `ids` over `bundle` (may be null) and the bundles named in
    // `dependencies`: ascending, each id once.
    void CollectPreloadObjects(const AssetBundle* bundle, const dynamic_array<InternedString>* dependencies,
                               dynamic_array<int32_t>& ids, bool lockHeld);
    void CollectPreloadObjectsSorted(const AssetBundle* bundle, const dynamic_array<InternedString>* dependencies,
                                     dynamic_array<int32_t>& ids, bool lockHeld);
    // Scripts first, then by serialized file and local file id; with scriptsOnly only scripts.
    void SortForLoading(dynamic_array<int32_t>& ids, bool scriptsOnly);
    // On the loading thread: the closure over a bundle given by instance id, sorted.
    void LoadOperationObjects(int32_t bundleInstanceID, dynamic_array<int32_t>& ids, bool scriptsOnly);

    ReadWriteLock& GetLock() { return m_Lock; }
    size_t GetLoadAssetOperationCount();

    // The two keys the scene maps reserve: neither can be a real path.
    static const char* const kDeletedKey;

private:
    typedef google::dense_hash_map<core::string, AssetBundle*, AssetBundleStringHash> SceneMap;
    void EraseSceneEntry(SceneMap& map, const core::string& key, const AssetBundle& bundle);

    dynamic_array<std::pair<InternedString, AssetBundle*>> m_BundlesByName;
    std::unordered_set<AssetBundleLoadAssetOperation*, std::hash<AssetBundleLoadAssetOperation*>,
                       std::equal_to<AssetBundleLoadAssetOperation*>,
                       stl_allocator<AssetBundleLoadAssetOperation*, kMemFile>>
        m_LoadAssetOperations;
    SceneMap m_ScenesByPath;
    SceneMap m_ScenesByName;
    ReadWriteLock m_Lock;
};

AssetBundleManager& GetAssetBundleManager();
AssetBundleManager* GetAssetBundleManagerPtr();
// The runtime-initialize registration ("AssetBundle", "AssetBundleManager") creates the
// manager; these do the same by hand (tests, tools).
void CreateAssetBundleManager();
void DestroyAssetBundleManager();

struct UnusedAssetCollectorHooks;
// Fills the unused-asset collector's hook that keeps the results of finished load-asset
// operations (the start-up wiring sets the collector's hooks once, whole).
void FillAssetBundleCollectorHooks(UnusedAssetCollectorHooks& hooks);
