// Asset bundle objects and manifests come from downloads. The first input byte picks the class
// (bit 0: 0 AssetBundle, 1 AssetBundleManifest) and the form (bits 1-2: 0 binary, 1 byte-swapped
// binary, 2 type tree); the second byte picks the stored class version of the type-tree form
// (1 to 3 for bundles). The rest is the object's data; then the lookups and queries run on it.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace fuzz_assetbundle_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

template <class O>
struct ObjectValue
{
    O* object;
    static const char* GetTypeString() { return "AssetBundle"; }
    template <class T>
    void Transfer(T& transfer)
    {
        object->Transfer(transfer);
    }
};

// The stored layouts of the older bundle versions, for their type trees.
struct EntryV1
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
struct MapV1 : dynamic_array<EntryV1>
{
};
struct BundleV1
{
    core::string m_Name;
    MapV1 m_Container;
    PPtr<Object> m_MainAsset;
    static const char* GetTypeString() { return "AssetBundle"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_Name);
        TRANSFER(m_Container);
        TRANSFER(m_MainAsset);
    }
};
struct EntryV2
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
struct MapV2 : dynamic_array<EntryV2>
{
};
struct BundleV2
{
    core::string m_Name;
    dynamic_array<PPtr<Object>> m_PreloadTable;
    MapV2 m_Container;
    AssetInfo m_MainAsset;
    core::string m_AssetBundleName;
    dynamic_array<core::string> m_Dependencies;
    bool m_IsStreamedSceneAssetBundle = false;
    int32_t m_PathFlags = 3;
    static const char* GetTypeString() { return "AssetBundle"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        TRANSFER(m_Name);
        TRANSFER(m_PreloadTable);
        transfer.Align();
        TRANSFER(m_Container);
        TRANSFER(m_MainAsset);
        TRANSFER(m_AssetBundleName);
        TRANSFER(m_Dependencies);
        transfer.Align();
        TRANSFER(m_IsStreamedSceneAssetBundle);
        transfer.Align();
        TRANSFER(m_PathFlags);
    }
};

} // namespace fuzz_assetbundle_detail

template <>
struct SerializeTraits<fuzz_assetbundle_detail::MapV1> : SerializeContainerTraits<fuzz_assetbundle_detail::MapV1>
{
    static const char* GetTypeString() { return "map"; }
};
template <>
struct SerializeTraits<fuzz_assetbundle_detail::MapV2> : SerializeContainerTraits<fuzz_assetbundle_detail::MapV2>
{
    static const char* GetTypeString() { return "map"; }
};

namespace fuzz_assetbundle_detail
{
struct Trees
{
    TypeTree bundle[3];
    TypeTree manifest;
};

template <typename T>
void Build(T& value, TypeTree& tree)
{
    tree.Clear();
    TypeTreeBuildTransfer transfer(0, tree, &value, int32_t(sizeof(T)));
    transfer.Transfer(value, "Base");
}

Trees& GetTrees()
{
    static Trees* trees = [] {
        Trees* t = new Trees();
        BundleV1 v1;
        Build(v1, t->bundle[0]);
        BundleV2 v2;
        Build(v2, t->bundle[1]);
        AssetBundle* bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
        ObjectValue<AssetBundle> b{bundle};
        Build(b, t->bundle[2]);
        QUARN_DELETE(bundle, kMemBaseObject);
        AssetBundleManifest* manifest = QUARN_NEW(AssetBundleManifest, kMemBaseObject)(kMemBaseObject);
        ObjectValue<AssetBundleManifest> m{manifest};
        Build(m, t->manifest);
        QUARN_DELETE(manifest, kMemBaseObject);
        return t;
    }();
    return *trees;
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    RegisterAssetBundleClasses();
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    SetConsoleHook(Quiet);
    GetTrees();
}

template <typename V>
void Read(V& value, int form, const TypeTree* tree, dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    if (form == 2)
    {
        TypeTreeReadTransfer transfer;
        transfer.InitRead(tree->Root(), 0, bytes.size(), 0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(value, "Base");
        transfer.GetCachedReader().End();
    }
    else if (form == 1)
    {
        SwappedBinaryReadTransfer transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(value, "Base");
        transfer.GetCachedReader().End();
    }
    else
    {
        BinaryReadTransfer transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(value, "Base");
        transfer.GetCachedReader().End();
    }
}

void QueryBundle(AssetBundle& bundle)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    bundle.GetAllAssetNames(names);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    size_t budget = 256;
    for (const auto& entry : bundle.m_Container)
    {
        if (budget-- == 0)
            break;
        bundle.GetPreloadObjects(entry.second.asset.GetInstanceID(), ids);
        bundle.GetAssetType(entry.second.asset.GetInstanceID());
        AssetBundle::Range r = bundle.FindAssets(entry.first.c_str());
        (void)r;
        bundle.FindAssets(GetLastPathNameComponent(entry.first).c_str());
        ids.clear();
    }
    bundle.FindAssets("");
    bundle.FindAssets("Assets/A\\B.png");
}

void QueryManifest(AssetBundleManifest& manifest)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    dynamic_array<core::string> result(kMemTempAlloc);
    manifest.GetAllAssetBundles(names);
    manifest.GetAllAssetBundlesWithVariant(result);
    size_t budget = 64;
    for (const core::string& name : names)
    {
        if (budget-- == 0)
            break;
        manifest.GetAssetBundleHash(name.c_str());
        manifest.GetDirectDependencies(name.c_str(), result);
        manifest.GetAllDependencies(name.c_str(), result);
    }
    manifest.GetAssetBundleHash("missing");
}
} // namespace fuzz_assetbundle_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_assetbundle_detail;
    InitializeOnce();
    if (size < 2)
        return 0;
    const bool manifest = (data[0] & 1) != 0;
    const int form = (data[0] >> 1) % 3;
    const int version = data[1] % 3; // 0..2 for versions 1..3
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 2, data + size);
    Trees& trees = GetTrees();
    if (manifest)
    {
        AssetBundleManifest* m = QUARN_NEW(AssetBundleManifest, kMemBaseObject)(kMemBaseObject);
        ObjectValue<AssetBundleManifest> value{m};
        Read(value, form, &trees.manifest, bytes);
        QueryManifest(*m);
        QUARN_DELETE(m, kMemBaseObject);
    }
    else
    {
        AssetBundle* b = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
        ObjectValue<AssetBundle> value{b};
        Read(value, form, &trees.bundle[version], bytes);
        QueryBundle(*b);
        QUARN_DELETE(b, kMemBaseObject);
    }
    return 0;
}
