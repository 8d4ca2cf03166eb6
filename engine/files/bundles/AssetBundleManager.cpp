#include "engine/files/bundles/AssetBundleManager.h"
#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/RuntimeStatic.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadAssetOperation.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/services/UnusedAssetCollector.h"

namespace asset_bundle_manager_detail
{
RuntimeStatic<AssetBundleManager> gManager("AssetBundle", "AssetBundleManager", kRuntimeStaticConstructOnInitialize, 0,
                                           kMemFile);

// Byte order of unsigned bytes, a proper prefix first.
int CompareBytes(const char* a, size_t aSize, const char* b, size_t bSize)
{
    const size_t n = aSize < bSize ? aSize : bSize;
    const int c = n != 0 ? std::memcmp(a, b, n) : 0;
    if (c != 0)
        return c;
    return aSize < bSize ? -1 : (aSize > bSize ? 1 : 0);
}

bool IsLoaded(int32_t instanceID)
{
    ObjectCreationLockScope lock;
    return FindObjectInInstanceIDMap(instanceID) != nullptr;
}

bool EqualsIgnoringCase(const core::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (ToLower(a[i]) != ToLower(b[i]))
            return false;
    return true;
}

bool StartsWithIgnoringCase(const char* text, const char* prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
        if (*text == 0 || ToLower(*text) != ToLower(*prefix))
            return false;
    return true;
}

bool EndsWithIgnoringCase(const char* text, const char* suffix)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && StartsWithIgnoringCase(text + n - m, suffix);
}

struct WorkItem
{
    int32_t id;
    const AssetBundle* bundle;
    const dynamic_array<InternedString>* dependencies;
};

struct SortRecord
{
    int32_t instanceID;
    int32_t fileIndex;
    int64_t localIdentifier;
    int32_t scriptKey;
};
} // namespace asset_bundle_manager_detail

const char* const AssetBundleManager::kDeletedKey = "/\\?%*:|\"<>";

size_t AssetBundleStringHash::operator()(const core::string& s) const
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < s.size(); ++i)
    {
        h ^= uint8_t(s[i]);
        h *= 1099511628211ull;
    }
    return size_t(h);
}

AssetBundleManager::AssetBundleManager() : m_BundlesByName(kMemFile)
{
    m_ScenesByPath.set_empty_key(core::string());
    m_ScenesByPath.set_deleted_key(core::string(kDeletedKey));
    m_ScenesByName.set_empty_key(core::string());
    m_ScenesByName.set_deleted_key(core::string(kDeletedKey));
}

AssetBundleManager::~AssetBundleManager() = default;

AssetBundle* AssetBundleManager::FindBundleByNameNoLock(const char* name) const
{
    using asset_bundle_manager_detail::CompareBytes;
    const size_t n = std::strlen(name);
    auto it = std::lower_bound(m_BundlesByName.begin(), m_BundlesByName.end(), name,
                               [n](const std::pair<InternedString, AssetBundle*>& e, const char* key) {
                                   return CompareBytes(e.first.c_str(), std::strlen(e.first.c_str()), key, n) < 0;
                               });
    if (it != m_BundlesByName.end() && std::strcmp(it->first.c_str(), name) == 0)
        return it->second;
    return nullptr;
}

AssetBundle* AssetBundleManager::FindBundleByName(const char* name)
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    return FindBundleByNameNoLock(name);
}

void AssetBundleManager::RegisterBundle(AssetBundle& bundle)
{
    using asset_bundle_manager_detail::CompareBytes;
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    if (!bundle.m_IsStreamedSceneAssetBundle)
    {
        const char* name = bundle.m_AssetBundleName.c_str();
        const size_t n = std::strlen(name);
        auto it = std::lower_bound(m_BundlesByName.begin(), m_BundlesByName.end(), name,
                                   [n](const std::pair<InternedString, AssetBundle*>& e, const char* key) {
                                       return CompareBytes(e.first.c_str(), std::strlen(e.first.c_str()), key, n) < 0;
                                   });
        if (it != m_BundlesByName.end() && std::strcmp(it->first.c_str(), name) == 0)
            it->second = &bundle;
        else
            m_BundlesByName.insert(it, std::make_pair(bundle.m_AssetBundleName, &bundle));
        return;
    }
    for (const auto& entry : bundle.m_Container)
    {
        auto found = m_ScenesByPath.find(entry.first);
        if (found != m_ScenesByPath.end())
        {
            WarningStringMsg("Scene '%s' from AssetBundle '%s' is already registered with another AssetBundle '%s'.",
                             entry.first.c_str(), bundle.GetName(), found->second->GetName());
            continue;
        }
        m_ScenesByPath.insert(std::make_pair(entry.first, &bundle));
        core::string sceneName = DeletePathNameExtension(GetLastPathNameComponent(entry.first));
        if (m_ScenesByName.find(sceneName) == m_ScenesByName.end())
            m_ScenesByName.insert(std::make_pair(sceneName, &bundle));
    }
}

void AssetBundleManager::EraseSceneEntry(SceneMap& map, const core::string& key, const AssetBundle& bundle)
{
    auto it = map.find(key);
    if (it != map.end() && it->second == &bundle)
        map.erase(it);
}

void AssetBundleManager::UnregisterBundle(AssetBundle& bundle)
{
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    if (!bundle.m_IsStreamedSceneAssetBundle)
    {
        // Only the departing bundle's own entry: a later bundle of the same name may have
        // replaced it, and that one stays findable.
        for (size_t i = 0; i < m_BundlesByName.size(); ++i)
            if (m_BundlesByName[i].second == &bundle)
            {
                m_BundlesByName.erase(m_BundlesByName.begin() + i);
                break;
            }
        return;
    }
    for (const auto& entry : bundle.m_Container)
    {
        EraseSceneEntry(m_ScenesByPath, entry.first, bundle);
        EraseSceneEntry(m_ScenesByName, DeletePathNameExtension(GetLastPathNameComponent(entry.first)), bundle);
    }
}

AssetBundle* AssetBundleManager::FindSceneBundle(const char* nameOrPath, core::string& scenePath) const
{
    using namespace asset_bundle_manager_detail;
    if (std::strchr(nameOrPath, '/') == nullptr)
    {
        auto it = m_ScenesByName.find(core::string(nameOrPath, kMemTempAlloc));
        if (it == m_ScenesByName.end())
            return nullptr;
        AssetBundle* bundle = it->second;
        for (const auto& entry : bundle->m_Container)
            if (EqualsIgnoringCase(DeletePathNameExtension(GetLastPathNameComponent(entry.first)), nameOrPath))
            {
                scenePath = entry.first;
                break;
            }
        return bundle;
    }
    core::string path(kMemTempAlloc);
    if (StartsWithIgnoringCase(nameOrPath, "Assets/") && EndsWithIgnoringCase(nameOrPath, ".quarn"))
        path = nameOrPath;
    else
    {
        path = "Assets/";
        path += nameOrPath;
        path += ".quarn";
    }
    auto it = m_ScenesByPath.find(path);
    if (it == m_ScenesByPath.end())
        return nullptr;
    scenePath = it->first;
    return it->second;
}

bool AssetBundleManager::FindStreamedScene(const char* nameOrPath, core::string& scenePath, core::string& levelFile)
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    AssetBundle* bundle = FindSceneBundle(nameOrPath, scenePath);
    if (bundle == nullptr || bundle->m_ArchiveStorage == nullptr)
        return false;
    ArchiveStorageReader& reader = *bundle->m_ArchiveStorage;
    if (reader.GetHeader().IsLegacyStream() || reader.GetNodes().empty())
        return false;
    levelFile = "archive:/";
    levelFile += reader.GetNodePrefix();
    levelFile += "BuildPlayer-";
    levelFile += DeletePathNameExtension(GetLastPathNameComponent(core::string(nameOrPath, kMemTempAlloc)));
    return true;
}

void AssetBundleManager::RegisterLoadAssetOperation(AssetBundleLoadAssetOperation* operation)
{
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    m_LoadAssetOperations.insert(operation);
}

void AssetBundleManager::UnregisterLoadAssetOperation(AssetBundleLoadAssetOperation* operation)
{
    ReadWriteLock::AutoWriteLock lock(m_Lock);
    m_LoadAssetOperations.erase(operation);
}

size_t AssetBundleManager::GetLoadAssetOperationCount()
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    return m_LoadAssetOperations.size();
}

void AssetBundleManager::CollectPendingLoadAssets(dynamic_array<int32_t>& ids)
{
    if (m_LoadAssetOperations.empty())
        return;
    dynamic_array<int32_t> found(kMemTempAlloc);
    {
        ReadWriteLock::AutoReadLock lock(m_Lock);
        for (AssetBundleLoadAssetOperation* operation : m_LoadAssetOperations)
        {
            if (!operation->IsDone())
                continue;
            for (int32_t id : operation->GetObjectsToLoad())
                found.push_back(id);
            for (int32_t id : operation->GetObjectsAlreadyLoaded())
                found.push_back(id);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (int32_t id : found)
        ids.push_back(id);
}

void AssetBundleManager::CollectPreloadObjects(const AssetBundle* bundle,
                                               const dynamic_array<InternedString>* dependencies,
                                               dynamic_array<int32_t>& ids, bool lockHeld)
{
    using namespace asset_bundle_manager_detail;
    dynamic_array<int32_t> visited(kMemTempAlloc);
    dynamic_array<WorkItem> work(kMemTempAlloc);
    // Visited ids are kept in a hash set while the walk goes on, then sorted.
    std::unordered_set<int32_t, std::hash<int32_t>, std::equal_to<int32_t>, stl_allocator<int32_t, kMemFile>> seen;
    auto queue = [&](const dynamic_array<int32_t>& list, const AssetBundle* source,
                     const dynamic_array<InternedString>* names) {
        for (int32_t id : list)
        {
            if (!seen.insert(id).second)
                continue;
            visited.push_back(id);
            if (!IsLoaded(id))
                work.push_back(WorkItem{id, source, names});
        }
    };
    queue(ids, bundle, dependencies);
    dynamic_array<int32_t> scratch(kMemTempAlloc);
    while (!work.empty())
    {
        const WorkItem item = work.back();
        work.pop_back();
        const AssetBundle* source = nullptr;
        if (item.bundle != nullptr && item.bundle->GetPreloadObjects(item.id, scratch))
            source = item.bundle;
        else if (item.dependencies != nullptr)
        {
            for (const InternedString& name : *item.dependencies)
            {
                AssetBundle* dependency;
                if (lockHeld)
                    dependency = FindBundleByNameNoLock(name.c_str());
                else
                    dependency = FindBundleByName(name.c_str());
                if (dependency != nullptr && dependency->GetPreloadObjects(item.id, scratch))
                {
                    source = dependency;
                    break;
                }
            }
        }
        if (source != nullptr)
            queue(scratch, source, &source->m_Dependencies);
        scratch.clear();
    }
    std::sort(visited.begin(), visited.end());
    // Copied, not swapped: a swap would hand the caller's array (an operation's kMemFile list)
    // this thread's temporary block and label, which no allocator claims once it is freed on
    // another thread.
    ids.assign(visited.begin(), visited.end());
}

void AssetBundleManager::CollectPreloadObjectsSorted(const AssetBundle* bundle,
                                                     const dynamic_array<InternedString>* dependencies,
                                                     dynamic_array<int32_t>& ids, bool lockHeld)
{
    CollectPreloadObjects(bundle, dependencies, ids, lockHeld);
    SortForLoading(ids, false);
}

void AssetBundleManager::SortForLoading(dynamic_array<int32_t>& ids, bool scriptsOnly)
{
    using asset_bundle_manager_detail::SortRecord;
    if (ids.empty())
        return;
    dynamic_array<const Type*> types(kMemTempAlloc);
    dynamic_array<ObjectIdentifier> locations(kMemTempAlloc);
    GetPersistentManager().GetSerializedClasses(ids.data(), int(ids.size()), types, &locations);
    dynamic_array<SortRecord> records(kMemTempAlloc);
    records.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const bool script = types[i] != nullptr && types[i]->IsDerivedFrom(&TypeStorage::ManagedScript);
        if (scriptsOnly && !script)
            continue;
        records.push_back(SortRecord{ids[i], locations[i].serializedFileIndex, locations[i].localIdentifierInFile,
                                     script ? -1 : 0});
    }
    std::stable_sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) {
        if (a.scriptKey != b.scriptKey)
            return a.scriptKey < b.scriptKey;
        if (a.fileIndex != b.fileIndex)
            return a.fileIndex < b.fileIndex;
        return a.localIdentifier < b.localIdentifier;
    });
    ids.clear();
    for (const SortRecord& r : records)
        ids.push_back(r.instanceID);
}

void AssetBundleManager::LoadOperationObjects(int32_t bundleInstanceID, dynamic_array<int32_t>& ids, bool scriptsOnly)
{
    ReadWriteLock::AutoReadLock lock(m_Lock);
    Object* object;
    {
        ObjectCreationLockScope objectLock;
        object = FindObjectInInstanceIDMap(bundleInstanceID);
    }
    if (object == nullptr || !object->IsDerivedFrom(&TypeStorage::AssetBundle))
    {
        WarningString("Asset bundle was already unloaded.");
        return;
    }
    const AssetBundle* bundle = static_cast<const AssetBundle*>(object);
    CollectPreloadObjects(bundle, &bundle->m_Dependencies, ids, true);
    SortForLoading(ids, scriptsOnly);
}

AssetBundleManager& GetAssetBundleManager()
{
    AssetBundleManager* manager = asset_bundle_manager_detail::gManager.Get();
    if (manager == nullptr)
    {
        CreateAssetBundleManager();
        manager = asset_bundle_manager_detail::gManager.Get();
    }
    return *manager;
}

AssetBundleManager* GetAssetBundleManagerPtr()
{
    return asset_bundle_manager_detail::gManager.Get();
}

void CreateAssetBundleManager()
{
    asset_bundle_manager_detail::gManager.Create();
}

void DestroyAssetBundleManager()
{
    asset_bundle_manager_detail::gManager.Destroy();
}

namespace asset_bundle_manager_detail
{
void MarkPendingLoadResults(GenericSlowGarbageCollector& collector)
{
    AssetBundleManager* manager = GetAssetBundleManagerPtr();
    if (manager == nullptr)
        return;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    manager->CollectPendingLoadAssets(ids);
    for (int32_t id : ids)
        MarkObjectReachable(id, collector);
}
} // namespace asset_bundle_manager_detail

void FillAssetBundleCollectorHooks(UnusedAssetCollectorHooks& hooks)
{
    hooks.markPendingLoadResults = &asset_bundle_manager_detail::MarkPendingLoadResults;
}
