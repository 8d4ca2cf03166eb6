#include "engine/files/bundles/AssetBundle.h"

#include "engine/files/FileAccessor.h"
#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace asset_bundle_detail
{
template <typename Kind>
constexpr bool kIsReading = std::is_same_v<Kind, BinaryReadTransfer> || std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                            std::is_same_v<Kind, TypeTreeReadTransfer>;

// One stored container entry: {"first": path, "second": AssetInfo}.
struct StoredEntry
{
    core::string first;
    AssetInfo second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct StoredContainer : dynamic_array<StoredEntry>
{
    StoredContainer() : dynamic_array<StoredEntry>(kMemTempAlloc) {}
};

// The container's form of version 1: {"first": path, "second": PPtr<Object>}.
struct StoredEntryV1
{
    core::string first;
    PPtr<Object> second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct StoredContainerV1 : dynamic_array<StoredEntryV1>
{
    StoredContainerV1() : dynamic_array<StoredEntryV1>(kMemTempAlloc) {}
};

struct StoredNames : dynamic_array<core::string>
{
    StoredNames() : dynamic_array<core::string>(kMemTempAlloc) {}
};

Object* ProduceAssetBundle(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AssetBundle(label);
}

void NormalizeAssetName(core::string& name)
{
    ConvertSeparatorsToForwardSlashes(name);
    ToLowerInplace(name);
}

bool IsObjectLoaded(int32_t instanceID)
{
    ObjectCreationLockScope lock;
    return FindObjectInInstanceIDMap(instanceID) != nullptr;
}
} // namespace asset_bundle_detail

template <>
struct SerializeTraits<asset_bundle_detail::StoredContainer>
    : SerializeContainerTraits<asset_bundle_detail::StoredContainer>
{
    static const char* GetTypeString() { return "map"; }
};
template <>
struct SerializeTraits<asset_bundle_detail::StoredContainerV1>
    : SerializeContainerTraits<asset_bundle_detail::StoredContainerV1>
{
    static const char* GetTypeString() { return "map"; }
};
template <>
struct SerializeTraits<asset_bundle_detail::StoredNames> : SerializeContainerTraits<asset_bundle_detail::StoredNames>
{
};

bool AssetPathLess::operator()(const core::string& a, const core::string& b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n != 0 ? std::memcmp(a.c_str(), b.c_str(), n) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
}

AssetBundle::AssetBundle(MemLabelId label)
    : NamedObject(label), m_PreloadTable(label), m_Dependencies(label), m_PreloadIdentifiers(label)
{
    SetHideFlags(61);
}

AssetBundle::~AssetBundle()
{
    // Unloading takes the copy; a bundle destroyed otherwise keeps its reader, which reads the
    // copy's files, and lets go of the copy's lock alone.
    m_DataCopy.Abandon();
}

const Type* AssetBundle::GetTypeRecord() const
{
    return &TypeStorage::AssetBundle;
}

const Type* AssetBundle::GetTypeStatic()
{
    return &TypeStorage::AssetBundle;
}

bool AssetBundle::ClassFlagQuery() const
{
    return true;
}

template <class TransferFunction>
void AssetBundle::TransferFields(TransferFunction& transfer)
{
    using namespace asset_bundle_detail;
    constexpr bool kReading = kIsReading<TransferFunction>;
    constexpr bool kTreeRead = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
    constexpr bool kRemap = std::is_same_v<TransferFunction, PPtrRemapTransfer>;
    NamedObject::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    if constexpr (kReading)
    {
        // Fields the data lacks keep these.
        m_RuntimeCompatibility = 0;
        m_PathFlags = 3;
    }
    if constexpr (kTreeRead)
    {
        if (transfer.IsVersion(1))
        {
            StoredContainerV1 stored;
            transfer.Transfer(stored, "m_Container");
            m_Container.clear();
            for (const StoredEntryV1& e : stored)
            {
                AssetInfo info;
                info.asset = e.second;
                m_Container.insert(AssetMap::value_type(e.first, info));
            }
            PPtr<Object> main;
            transfer.Transfer(main, "m_MainAsset");
            m_MainAsset = AssetInfo();
            m_MainAsset.asset = main;
            RebuildLookups();
            return;
        }
    }

    transfer.Transfer(m_PreloadTable, "m_PreloadTable");
    transfer.Align();
    if constexpr (kReading || kRemap)
    {
        m_PreloadIdentifiers.clear();
        PersistentManager* persistent = GetPersistentManagerPtr();
        if (kReading && persistent != nullptr && !m_PreloadTable.empty())
        {
            dynamic_array<int32_t> ids(kMemTempAlloc);
            ids.reserve(m_PreloadTable.size());
            for (const PPtr<Object>& p : m_PreloadTable)
                ids.push_back(p.GetInstanceID());
            m_PreloadIdentifiers.resize_uninitialized(ids.size());
            persistent->InstanceIDsToIdentifiers(ids.data(), ids.size(), m_PreloadIdentifiers.data());
        }
    }

    StoredContainer stored;
    if constexpr (!kReading)
        for (const auto& entry : m_Container)
            stored.push_back(StoredEntry{entry.first, entry.second});
    transfer.Transfer(stored, "m_Container");
    if constexpr (kReading || kRemap)
    {
        if (!kTreeRead || transfer.DidReadLastProperty() || kRemap)
        {
            m_Container.clear();
            for (const StoredEntry& e : stored)
                m_Container.insert(AssetMap::value_type(e.first, e.second));
        }
    }

    transfer.Transfer(m_MainAsset, "m_MainAsset");
    bool readCompatibility = true;
    if constexpr (kTreeRead)
        readCompatibility = !transfer.IsVersion(2);
    if (readCompatibility)
        transfer.Transfer(m_RuntimeCompatibility, "m_RuntimeCompatibility");

    if constexpr (!kRemap)
    {
        core::string name(m_AssetBundleName.c_str(), kMemTempAlloc);
        transfer.Transfer(name, "m_AssetBundleName");
        if constexpr (kReading)
            m_AssetBundleName.assign(name.c_str(), kMemString);

        StoredNames dependencies;
        if constexpr (!kReading)
            for (const InternedString& d : m_Dependencies)
                dependencies.push_back(core::string(d.c_str(), kMemTempAlloc));
        transfer.Transfer(dependencies, "m_Dependencies");
        transfer.Align();
        if constexpr (kReading)
        {
            if (!kTreeRead || transfer.DidReadLastProperty())
            {
                m_Dependencies.clear();
                for (const core::string& d : dependencies)
                    m_Dependencies.push_back(InternedString(d.c_str(), kMemString));
            }
        }
        transfer.Transfer(m_IsStreamedSceneAssetBundle, "m_IsStreamedSceneAssetBundle");
        transfer.Align();
        transfer.Transfer(m_PathFlags, "m_PathFlags");
    }
    RebuildLookups();
}

void AssetBundle::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundle::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundle::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundle::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundle::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundle::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void AssetBundle::RebuildLookups()
{
    m_NameLookup.clear();
    m_FileNameLookup.clear();
    m_PreloadLookup.clear();
    m_TypeLookup.clear();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.reserve(m_Container.size());
    for (const auto& entry : m_Container)
    {
        const int32_t id = entry.second.asset.GetInstanceID();
        ids.push_back(id);
        if ((m_PathFlags & 1) != 0)
            m_NameLookup.insert(
                AssetMap::value_type(DeletePathNameExtension(GetLastPathNameComponent(entry.first)), entry.second));
        if ((m_PathFlags & 2) != 0)
            m_FileNameLookup.insert(AssetMap::value_type(GetLastPathNameComponent(entry.first), entry.second));
        m_PreloadLookup.insert(std::make_pair(id, &entry.second));
    }
    PersistentManager* persistent = GetPersistentManagerPtr();
    if (persistent == nullptr || ids.empty())
        return;
    dynamic_array<const Type*> types(kMemTempAlloc);
    persistent->GetSerializedClasses(ids.data(), int(ids.size()), types);
    for (size_t i = 0; i < ids.size() && i < types.size(); ++i)
        if (types[i] != nullptr)
            m_TypeLookup.insert(std::make_pair(ids[i], types[i]));
}

AssetBundle::Range AssetBundle::FindAssets(const char* name) const
{
    core::string key(name != nullptr ? name : "", kMemTempAlloc);
    asset_bundle_detail::NormalizeAssetName(key);
    Range range = m_Container.equal_range(key);
    if (range.first != range.second)
        return range;
    if (key.find('/') != core::string::npos)
        return Range(m_Container.end(), m_Container.end());
    range = m_NameLookup.equal_range(key);
    if (range.first != range.second)
        return range;
    return m_FileNameLookup.equal_range(key);
}

bool AssetBundle::AppendPreloadRange(const AssetInfo& info, dynamic_array<int32_t>& out) const
{
    const int64_t first = info.preloadIndex;
    const int64_t count = info.preloadSize;
    const int64_t size = int64_t(m_PreloadTable.size());
    if (first < 0 || count < 0 || first > size || count > size - first)
    {
        // Bundles come from downloads: a bad range is reported once and loads nothing.
        if (!m_ReportedBadPreloadRange)
        {
            m_ReportedBadPreloadRange = true;
            ErrorStringMsg("AssetBundle '%s' has a preload range outside its preload table (index %d, size %d, "
                           "table size %d).",
                           GetName(), info.preloadIndex, info.preloadSize, int(size));
        }
        return false;
    }
    PersistentManager* persistent = GetPersistentManagerPtr();
    if (persistent != nullptr && m_PreloadIdentifiers.size() == m_PreloadTable.size() && count > 0)
    {
        // By where the entries point, so a dependency loaded again is named by its new ids.
        const size_t at = out.size();
        out.resize_uninitialized(at + size_t(count));
        persistent->IdentifiersToInstanceIDs(m_PreloadIdentifiers.data() + first, size_t(count), out.data() + at);
        return true;
    }
    for (int64_t i = first; i < first + count; ++i)
        out.push_back(m_PreloadTable[size_t(i)].GetInstanceID());
    return true;
}

bool AssetBundle::GetPreloadObjects(int32_t instanceID, dynamic_array<int32_t>& out) const
{
    auto it = m_PreloadLookup.find(instanceID);
    if (it == m_PreloadLookup.end())
        return false;
    AppendPreloadRange(*it->second, out);
    return true;
}

const Type* AssetBundle::GetAssetType(int32_t instanceID) const
{
    auto it = m_TypeLookup.find(instanceID);
    return it != m_TypeLookup.end() ? it->second : nullptr;
}

ScriptingClassPtr ManagedClassForNativeType(const Type* type)
{
    if (type == nullptr)
        return nullptr;
    if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
        return manager->GetManagedClassForNativeType(type);
    return GetScriptingClassForRuntimeType(type->GetRuntimeTypeIndex());
}

bool ObjectMatchesManagedClass(Object* object, ScriptingClassPtr requested)
{
    if (object == nullptr)
        return false;
    ScriptingObjectPtr wrapper = GetScriptingWrapperForObject(object);
    return wrapper != nullptr && ScriptingClassIsSubclassOf(ScriptingObjectGetClass(wrapper), requested);
}

void CollectAssetCandidates(const AssetBundle& bundle, AssetBundle::Range range, ScriptingClassPtr requested,
                            bool firstOnly, dynamic_array<int32_t>& candidates, dynamic_array<int32_t>& toLoad,
                            dynamic_array<int32_t>& alreadyLoaded)
{
    for (auto it = range.first; it != range.second; ++it)
    {
        const int32_t asset = it->second.asset.GetInstanceID();
        const Type* type = bundle.GetAssetType(asset);
        if (type == nullptr || type->GetFactory() == nullptr)
            continue;
        const bool matches = ScriptingClassIsSubclassOf(ManagedClassForNativeType(type), requested);
        if (matches || type == &TypeStorage::ManagedBehaviour)
        {
            candidates.push_back(asset);
            bundle.AppendPreloadRange(it->second,
                                      asset_bundle_detail::IsObjectLoaded(asset) ? alreadyLoaded : toLoad);
        }
        if (matches && firstOnly)
            break;
    }
    std::sort(toLoad.begin(), toLoad.end());
    toLoad.erase(std::unique(toLoad.begin(), toLoad.end()), toLoad.end());
}

void AssetBundle::LoadPreloadSet(dynamic_array<int32_t>& ids, bool scriptsOnly)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    manager.CollectPreloadObjects(this, &m_Dependencies, ids, false);
    manager.SortForLoading(ids, scriptsOnly);
    for (int32_t id : ids)
        PPtrDereference(id);
}

Object* AssetBundle::LoadAsset(const char* name, ScriptingClassPtr type)
{
    dynamic_array<Object*> found(kMemTempAlloc);
    LoadAssets(FindAssets(name), type, found, true);
    return found.empty() ? nullptr : found[0];
}

void AssetBundle::LoadAssets(Range range, ScriptingClassPtr type, dynamic_array<Object*>& out, bool single)
{
    dynamic_array<int32_t> candidates(kMemTempAlloc);
    dynamic_array<int32_t> toLoad(kMemTempAlloc);
    dynamic_array<int32_t> alreadyLoaded(kMemTempAlloc);
    CollectAssetCandidates(*this, range, type, single, candidates, toLoad, alreadyLoaded);
    dynamic_array<int32_t> scripts(toLoad);
    LoadPreloadSet(scripts, true);
    for (int32_t id : candidates)
        PPtrDereference(id);
    LoadPreloadSet(toLoad, false);
    for (int32_t id : candidates)
    {
        Object* object = PPtrDereference(id);
        if (ObjectMatchesManagedClass(object, type))
            out.push_back(object);
    }
}

void AssetBundle::GetAllAssetNames(dynamic_array<core::string>& out) const
{
    if (m_IsStreamedSceneAssetBundle)
        return;
    const core::string* last = nullptr;
    for (const auto& entry : m_Container)
        if (last == nullptr || !(*last == entry.first))
        {
            out.push_back(entry.first);
            last = &entry.first;
        }
}

void RegisterAssetBundleClasses()
{
    ClassImplementation bundle;
    bundle.factory = asset_bundle_detail::ProduceAssetBundle;
    bundle.size = int32_t(sizeof(AssetBundle));
    SetClassImplementation(TypeStorage::AssetBundle, bundle);
    RegisterAssetBundleManifestClass();
}

namespace asset_bundle_detail
{
void RegisterAtStartUp(void*)
{
    RegisterAssetBundleClasses();
}
RegisterRuntimeInitializeAndCleanup gAssetBundleClassRegistration(RegisterAtStartUp, nullptr);
} // namespace asset_bundle_detail
