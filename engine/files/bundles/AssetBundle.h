#pragma once
// The engine object that describes one loaded asset bundle: its assets by path, the objects
// each asset needs loaded with it (its preload range), the bundles it depends on and whether
// it holds scenes. Answers name lookups, loads assets synchronously and lists its names.
// Main thread only; the tables are not locked.
#include <cstdint>
#include <map>
#include <unordered_map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/InternedString.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/files/bundles/AssetBundleDataCopy.h"
#include "engine/object/NamedObject.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/scripting/ScriptingTypes.h"

class ArchiveStorageReader;

struct AssetInfo
{
    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    PPtr<Object> asset;

    static const char* GetTypeString() { return "AssetInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(preloadIndex, "preloadIndex");
        transfer.Transfer(preloadSize, "preloadSize");
        transfer.Transfer(asset, "asset");
    }
};

// Byte-wise on unsigned bytes, a proper prefix first.
struct AssetPathLess
{
    bool operator()(const core::string& a, const core::string& b) const;
};

class AssetBundle : public NamedObject
{
public:
    typedef std::multimap<core::string, AssetInfo, AssetPathLess,
                          stl_allocator<std::pair<const core::string, AssetInfo>, kMemFile>>
        AssetMap;
    typedef std::pair<AssetMap::const_iterator, AssetMap::const_iterator> Range;

    static const int32_t kClassVersion = 3;

    explicit AssetBundle(MemLabelId label);
    ~AssetBundle() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    bool ClassFlagQuery() const override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // Entries matching a name (see the lookup rules in the .cpp); empty when none.
    Range FindAssets(const char* name) const;
    Range GetAllAssets() const { return Range(m_Container.begin(), m_Container.end()); }
    // Appends the asset's preload range; false when the id is not an asset of the container.
    bool GetPreloadObjects(int32_t instanceID, dynamic_array<int32_t>& out) const;
    // The class recorded for a container asset in its file, without loading it.
    const Type* GetAssetType(int32_t instanceID) const;
    Object* LoadAsset(const char* name, ScriptingClassPtr type);
    void LoadAssets(Range range, ScriptingClassPtr type, dynamic_array<Object*>& out, bool single);
    void GetAllAssetNames(dynamic_array<core::string>& out) const;
    // Loads a set of objects (widened over this bundle and its dependencies, then ordered).
    void LoadPreloadSet(dynamic_array<int32_t>& ids, bool scriptsOnly);
    // Appends an entry's preload range as instance ids; a range outside the table gives
    // nothing and one error for the bundle.
    bool AppendPreloadRange(const AssetInfo& info, dynamic_array<int32_t>& out) const;

    void RebuildLookups();

    // Serialized.
    dynamic_array<PPtr<Object>> m_PreloadTable;
    AssetMap m_Container;
    AssetInfo m_MainAsset;
    uint32_t m_RuntimeCompatibility = 1;
    InternedString m_AssetBundleName;
    dynamic_array<InternedString> m_Dependencies;
    bool m_IsStreamedSceneAssetBundle = false;
    int32_t m_PathFlags = 3;

    // Set by the load operations.
    ArchiveStorageReader* m_ArchiveStorage = nullptr;
    // The copy its reader reads (none for a bundle opened in place): released at unload.
    AssetBundleDataCopy m_DataCopy;

private:
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    AssetMap m_NameLookup;
    AssetMap m_FileNameLookup;
    std::unordered_map<int32_t, const AssetInfo*, std::hash<int32_t>, std::equal_to<int32_t>,
                       stl_allocator<std::pair<const int32_t, const AssetInfo*>, kMemFile>>
        m_PreloadLookup;
    std::unordered_map<int32_t, const Type*, std::hash<int32_t>, std::equal_to<int32_t>,
                       stl_allocator<std::pair<const int32_t, const Type*>, kMemFile>>
        m_TypeLookup;
    // Where each preload table entry points (stream, local id), taken as the table is read. A
    // dependency unloaded and loaded again gives its objects new instance ids, so the table's
    // ids go stale; ranges are resolved through these instead. Empty when the table was not read.
    dynamic_array<ObjectIdentifier> m_PreloadIdentifiers;
    mutable bool m_ReportedBadPreloadRange = false;
};

// The candidate collection shared by the synchronous loads and the load-asset operation:
// container entries of `range` whose recorded class maps to `requested` (or derives from it),
// and script behaviours; their preload ranges go to `alreadyLoaded` when the asset is loaded,
// else to `toLoad` (sorted, unique).
void CollectAssetCandidates(const AssetBundle& bundle, AssetBundle::Range range, ScriptingClassPtr requested,
                            bool firstOnly, dynamic_array<int32_t>& candidates, dynamic_array<int32_t>& toLoad,
                            dynamic_array<int32_t>& alreadyLoaded);
// The managed class of a native class (the scripting manager's table).
ScriptingClassPtr ManagedClassForNativeType(const Type* type);
// Whether the object's managed wrapper is of `requested` or a class derived from it.
bool ObjectMatchesManagedClass(Object* object, ScriptingClassPtr requested);

// Sets the factories of AssetBundle and AssetBundleManifest (before the class tree is
// numbered; running it again is harmless).
void RegisterAssetBundleClasses();
