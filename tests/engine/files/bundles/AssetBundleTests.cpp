#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
using bundletest::BundleFile;
using bundletest::TempFolder;

// An AssetBundle transferred as a value (root "Base").
struct BundleValue
{
    AssetBundle* bundle;
    static const char* GetTypeString() { return "AssetBundle"; }
    template <class T>
    void Transfer(T& transfer)
    {
        bundle->Transfer(transfer);
    }
};

// The stored form of version 1: the container maps paths to bare references.
struct BundleV1
{
    struct Entry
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
    struct Map : dynamic_array<Entry>
    {
    };
    core::string m_Name;
    Map m_Container;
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

// Version 2: as version 3 without m_RuntimeCompatibility.
struct BundleV2
{
    struct Entry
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
    struct Map : dynamic_array<Entry>
    {
    };
    core::string m_Name;
    dynamic_array<PPtr<Object>> m_PreloadTable;
    Map m_Container;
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
} // namespace

template <>
struct SerializeTraits<BundleV1::Map> : SerializeContainerTraits<BundleV1::Map>
{
    static const char* GetTypeString() { return "map"; }
};
template <>
struct SerializeTraits<BundleV2::Map> : SerializeContainerTraits<BundleV2::Map>
{
    static const char* GetTypeString() { return "map"; }
};

namespace
{
class AssetBundleTest : public ::testing::Test
{
protected:
    void SetUp() override { bundletest::EnsureStarted(); }
    void TearDown() override
    {
        for (const std::string& s : m_Streams)
            bundletest::UnloadBundleStream(s);
    }
    AssetBundle* Finish(BundleFile& file)
    {
        EXPECT_TRUE(file.Finish());
        m_Streams.push_back(file.StreamPath());
        return file.Load();
    }
    AssetBundle* MakeMemoryBundle()
    {
        AssetBundle* b = static_cast<AssetBundle*>(
            Object::Produce(&TypeStorage::AssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
        m_Memory.push_back(b->GetInstanceID());
        return b;
    }
    ~AssetBundleTest() override
    {
        for (int32_t id : m_Memory)
            DestroyObjectFromInstanceID(id);
    }
    TempFolder m_Folder;
    std::vector<std::string> m_Streams;
    std::vector<int32_t> m_Memory;
};

void AddEntry(AssetBundle& b, const char* path, int32_t asset, int32_t index, int32_t size)
{
    AssetInfo info;
    info.asset.SetInstanceID(asset);
    info.preloadIndex = index;
    info.preloadSize = size;
    b.m_Container.insert(AssetBundle::AssetMap::value_type(core::string(path), info));
}

std::vector<std::string> Keys(AssetBundle::Range r)
{
    std::vector<std::string> keys;
    for (auto it = r.first; it != r.second; ++it)
        keys.push_back(it->first.c_str());
    return keys;
}

TEST_F(AssetBundleTest, ConstructionDefaults)
{
    AssetBundle* b = MakeMemoryBundle();
    EXPECT_EQ(b->GetHideFlags(), 61u);
    EXPECT_EQ(b->m_RuntimeCompatibility, 1u);
    EXPECT_EQ(b->m_PathFlags, 3);
    EXPECT_TRUE(b->ClassFlagQuery());
    EXPECT_EQ(b->GetTypeRecord(), &TypeStorage::AssetBundle);
}

TEST_F(AssetBundleTest, NameLookupsFollowTheQueryRules)
{
    AssetBundle* b = MakeMemoryBundle();
    AddEntry(*b, "assets/ui/icon.png", 100, 0, 0);
    AddEntry(*b, "assets/Caps/Big.png", 101, 0, 0);
    b->RebuildLookups();
    const struct
    {
        const char* query;
        bool found;
    } cases[] = {{"Assets/UI/Icon.png", true}, {"assets\\ui\\icon.png", true}, {"icon", true},
                 {"icon.png", true},           {"ICON", true},                 {"ui/icon.png", false},
                 {"assets/ui/icon", false},    {"assets/caps/big.png", false}, {"big", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Keys(b->FindAssets(c.query)).size(), c.found ? 1u : 0u) << c.query;

    b->m_PathFlags = 0;
    b->RebuildLookups();
    EXPECT_EQ(Keys(b->FindAssets("icon")).size(), 0u);
    EXPECT_EQ(Keys(b->FindAssets("icon.png")).size(), 0u);
    EXPECT_EQ(Keys(b->FindAssets("Assets/UI/Icon.png")).size(), 1u);
    b->m_PathFlags = 2;
    b->RebuildLookups();
    EXPECT_EQ(Keys(b->FindAssets("icon")).size(), 0u);
    EXPECT_EQ(Keys(b->FindAssets("icon.png")).size(), 1u);
}

TEST_F(AssetBundleTest, PreloadRangesAndTheFirstEntryOfAnAssetWins)
{
    AssetBundle* b = MakeMemoryBundle();
    for (int32_t id : {7, 8, 9, 10})
        b->m_PreloadTable.push_back(PPtr<Object>(id));
    AddEntry(*b, "b/second.data", 50, 2, 2);
    AddEntry(*b, "a/first.data", 50, 0, 3);
    b->RebuildLookups();
    dynamic_array<int32_t> ids;
    ASSERT_TRUE(b->GetPreloadObjects(50, ids));
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{7, 8, 9}));
    ids.clear();
    EXPECT_FALSE(b->GetPreloadObjects(51, ids));
    EXPECT_TRUE(ids.empty());
}

TEST_F(AssetBundleTest, PreloadRangeOutsideTheTableGivesNothingAndOneError)
{
    AssetBundle* b = MakeMemoryBundle();
    b->SetName("bad");
    b->m_PreloadTable.push_back(PPtr<Object>(7));
    AddEntry(*b, "negative", 60, -1, 1);
    AddEntry(*b, "past", 61, 1, 1);
    AddEntry(*b, "huge", 62, 1, 0x7FFFFFFF);
    AddEntry(*b, "sizeneg", 63, 0, -2);
    AddEntry(*b, "edge", 64, 1, 0);
    b->RebuildLookups();
    dynamic_array<int32_t> ids;
    std::string log = bundletest::CaptureLogOf([&] {
        for (int32_t id : {60, 61, 62, 63})
            EXPECT_TRUE(b->GetPreloadObjects(id, ids));
    });
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(bundletest::Count(log, "AssetBundle 'bad' has a preload range outside its preload table"), 1) << log;
    EXPECT_TRUE(b->GetPreloadObjects(64, ids)); // an empty range at the end is fine
    EXPECT_TRUE(ids.empty());
}

TEST_F(AssetBundleTest, AllAssetNamesOnceEachAndNoneForSceneBundles)
{
    AssetBundle* b = MakeMemoryBundle();
    AddEntry(*b, "b.data", 1, 0, 0);
    AddEntry(*b, "a.data", 2, 0, 0);
    AddEntry(*b, "a.data", 3, 0, 0);
    AddEntry(*b, "a", 4, 0, 0);
    dynamic_array<core::string> names;
    b->GetAllAssetNames(names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "a");
    EXPECT_EQ(names[1], "a.data");
    EXPECT_EQ(names[2], "b.data");
    b->m_IsStreamedSceneAssetBundle = true;
    names.clear();
    b->GetAllAssetNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(AssetBundleTest, BinaryAndSwappedRoundTrip)
{
    AssetBundle* source = MakeMemoryBundle();
    source->SetName("name");
    source->m_PreloadTable.push_back(PPtr<Object>(11));
    source->m_PreloadTable.push_back(PPtr<Object>(12));
    AddEntry(*source, "z/a.png", 11, 0, 2);
    AddEntry(*source, "a/b.png", 12, 1, 1);
    AddEntry(*source, "a/b.png", 13, 0, 0);
    source->m_MainAsset.asset.SetInstanceID(11);
    source->m_RuntimeCompatibility = 1;
    source->m_AssetBundleName.assign("bundle", kMemString);
    source->m_Dependencies.push_back(InternedString("dep1", kMemString));
    source->m_Dependencies.push_back(InternedString("dep2", kMemString));
    source->m_IsStreamedSceneAssetBundle = true;
    source->m_PathFlags = 1;
    BundleValue in{source};
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(in);
    EXPECT_EQ(data.size() % 4, 0u);
    {
        AssetBundle* read = MakeMemoryBundle();
        BundleValue out{read};
        ASSERT_TRUE(ReadValue<BinaryReadTransfer>(data, out));
        EXPECT_STREQ(read->GetName(), "name");
        ASSERT_EQ(read->m_PreloadTable.size(), 2u);
        EXPECT_EQ(read->m_PreloadTable[1].GetInstanceID(), 12);
        EXPECT_EQ(Keys(read->GetAllAssets()), (std::vector<std::string>{"a/b.png", "a/b.png", "z/a.png"}));
        // Entries sharing a path keep their stored order.
        auto range = read->FindAssets("a/b.png");
        EXPECT_EQ(range.first->second.asset.GetInstanceID(), 12);
        EXPECT_EQ(read->m_MainAsset.asset.GetInstanceID(), 11);
        EXPECT_EQ(read->m_RuntimeCompatibility, 1u);
        EXPECT_STREQ(read->m_AssetBundleName.c_str(), "bundle");
        ASSERT_EQ(read->m_Dependencies.size(), 2u);
        EXPECT_STREQ(read->m_Dependencies[1].c_str(), "dep2");
        EXPECT_TRUE(read->m_IsStreamedSceneAssetBundle);
        EXPECT_EQ(read->m_PathFlags, 1);
        // The lookups were rebuilt by the read: flag bit 0 gives the name lookup only.
        EXPECT_EQ(Keys(read->FindAssets("b")).size(), 2u);
        EXPECT_EQ(Keys(read->FindAssets("b.png")).size(), 0u);
    }
}

TEST_F(AssetBundleTest, TypeTreeReadOfTheCurrentVersion)
{
    AssetBundle* source = MakeMemoryBundle();
    source->m_PreloadTable.push_back(PPtr<Object>(21));
    AddEntry(*source, "x.png", 21, 0, 1);
    source->m_AssetBundleName.assign("tree", kMemString);
    source->m_PathFlags = 2;
    BundleValue in{source};
    TypeTree tree;
    BuildTree(in, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(in);
    AssetBundle* read = MakeMemoryBundle();
    BundleValue out{read};
    ASSERT_TRUE(ReadWithTree(tree, data, out));
    EXPECT_EQ(read->m_RuntimeCompatibility, 1u);
    EXPECT_EQ(read->m_PathFlags, 2);
    EXPECT_STREQ(read->m_AssetBundleName.c_str(), "tree");
    dynamic_array<int32_t> ids;
    EXPECT_TRUE(read->GetPreloadObjects(21, ids));
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(AssetBundleTest, TypeTreeVersionOneIsConverted)
{
    BundleV1 v1;
    v1.m_Name = "old";
    v1.m_Container.push_back(BundleV1::Entry{core::string("b.png"), PPtr<Object>(31)});
    v1.m_Container.push_back(BundleV1::Entry{core::string("a.png"), PPtr<Object>(32)});
    v1.m_MainAsset.SetInstanceID(31);
    TypeTree tree;
    BuildTree(v1, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(v1);
    AssetBundle* read = MakeMemoryBundle();
    read->m_RuntimeCompatibility = 1;
    BundleValue out{read};
    ASSERT_TRUE(ReadWithTree(tree, data, out));
    EXPECT_STREQ(read->GetName(), "old");
    EXPECT_EQ(read->m_RuntimeCompatibility, 0u);
    EXPECT_EQ(read->m_PathFlags, 3);
    ASSERT_EQ(Keys(read->GetAllAssets()), (std::vector<std::string>{"a.png", "b.png"}));
    for (auto it = read->m_Container.begin(); it != read->m_Container.end(); ++it)
    {
        EXPECT_EQ(it->second.preloadIndex, 0);
        EXPECT_EQ(it->second.preloadSize, 0);
    }
    EXPECT_EQ(read->FindAssets("b").first->second.asset.GetInstanceID(), 31);
    EXPECT_EQ(read->m_MainAsset.asset.GetInstanceID(), 31);
    EXPECT_EQ(read->m_MainAsset.preloadSize, 0);
}

TEST_F(AssetBundleTest, TypeTreeVersionTwoLeavesCompatibilityZero)
{
    BundleV2 v2;
    v2.m_Name = "two";
    v2.m_PreloadTable.push_back(PPtr<Object>(41));
    AssetInfo info;
    info.preloadSize = 1;
    info.asset.SetInstanceID(41);
    v2.m_Container.push_back(BundleV2::Entry{core::string("c.png"), info});
    v2.m_AssetBundleName = "second";
    v2.m_PathFlags = 1;
    TypeTree tree;
    BuildTree(v2, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(v2);
    AssetBundle* read = MakeMemoryBundle();
    BundleValue out{read};
    ASSERT_TRUE(ReadWithTree(tree, data, out));
    EXPECT_EQ(read->m_RuntimeCompatibility, 0u);
    EXPECT_STREQ(read->m_AssetBundleName.c_str(), "second");
    EXPECT_EQ(read->m_PathFlags, 1);
    dynamic_array<int32_t> ids;
    EXPECT_TRUE(read->GetPreloadObjects(41, ids));
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(AssetBundleTest, BundleFileLoadsWithTypesRecordedAndSynchronousLoads)
{
    BundleFile file("cab-sync", m_Folder);
    file.AddMesh(2, 20);
    file.AddTexture(3, 30);
    file.AddMesh(4, 40); // loaded with the mesh through its preload range
    file.AddText(5, "hello");
    file.AddEntry("assets/shared.data", file.Id(2), {file.Id(4)});
    file.AddEntry("assets/shared.data", file.Id(3));
    file.AddEntry("assets/readme.txt", file.Id(5));
    AssetBundle* bundle = Finish(file);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetAssetType(file.Id(2)), &TypeStorage::Mesh);
    EXPECT_EQ(bundle->GetAssetType(file.Id(3)), &TypeStorage::Texture2D);
    EXPECT_EQ(bundle->GetAssetType(file.Id(4)), nullptr); // not a container asset
    // Nothing of the assets is loaded by the lookups.
    EXPECT_EQ(FindObjectInInstanceIDMap(file.Id(2)), nullptr);

    // Two classes under one path: the requested class picks the entry.
    Object* texture = bundle->LoadAsset("Assets/Shared.data", bundletest::TextureClass());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetInstanceID(), file.Id(3));
    EXPECT_EQ(FindObjectInInstanceIDMap(file.Id(2)), nullptr);
    Object* first = bundle->LoadAsset("shared", bundletest::ObjectClass());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetInstanceID(), file.Id(2));
    EXPECT_EQ(static_cast<BundleTestMesh*>(first)->m_Value, 20);
    // The preload range came along.
    ASSERT_NE(FindObjectInInstanceIDMap(file.Id(4)), nullptr);

    dynamic_array<Object*> all;
    bundle->LoadAssets(bundle->GetAllAssets(), bundletest::ObjectClass(), all, false);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(bundle->LoadAsset("readme", bundletest::MeshClass()), nullptr);
    EXPECT_EQ(bundle->LoadAsset("missing", bundletest::ObjectClass()), nullptr);
}

TEST_F(AssetBundleTest, ScriptBehavioursAreGatheredAndTheSearchGoesOnPastThem)
{
    BundleFile file("cab-behaviours", m_Folder);
    file.AddBehaviour(2);
    file.AddMesh(3, 3);
    file.AddMesh(4, 4);
    file.AddEntry("assets/thing.template", file.Id(2));
    file.AddEntry("assets/thing.template", file.Id(3));
    file.AddEntry("assets/thing.template", file.Id(4));
    AssetBundle* bundle = Finish(file);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetAssetType(file.Id(2)), &TypeStorage::ManagedBehaviour);
    dynamic_array<int32_t> candidates, toLoad, loaded;
    // First only: the behaviour is gathered whatever its script, and does not end the search.
    CollectAssetCandidates(*bundle, bundle->FindAssets("thing"), bundletest::MeshClass(), true, candidates, toLoad,
                           loaded);
    EXPECT_EQ(std::vector<int32_t>(candidates.begin(), candidates.end()),
              (std::vector<int32_t>{file.Id(2), file.Id(3)}));
    EXPECT_EQ(toLoad.size(), 2u);
    EXPECT_TRUE(std::is_sorted(toLoad.begin(), toLoad.end()));
    EXPECT_TRUE(loaded.empty());
    candidates.clear();
    toLoad.clear();
    CollectAssetCandidates(*bundle, bundle->FindAssets("thing"), bundletest::TextureClass(), true, candidates,
                           toLoad, loaded);
    EXPECT_EQ(std::vector<int32_t>(candidates.begin(), candidates.end()), (std::vector<int32_t>{file.Id(2)}));
}

TEST_F(AssetBundleTest, BundleFileWithTypeTreesReadsTheSame)
{
    BundleFile file("cab-trees", m_Folder);
    file.SetTypeTrees(true);
    // Big-endian data goes through the swapped reader.
    file.SetBigEndian(true);
    file.AddMesh(2, 5);
    file.AddEntry("m.data", file.Id(2));
    file.Bundle().m_Dependencies.push_back(InternedString("other", kMemString));
    AssetBundle* bundle = Finish(file);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->m_RuntimeCompatibility, 1u);
    ASSERT_EQ(bundle->m_Dependencies.size(), 1u);
    EXPECT_STREQ(bundle->m_Dependencies[0].c_str(), "other");
    Object* mesh = bundle->LoadAsset("m", bundletest::MeshClass());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(static_cast<BundleTestMesh*>(mesh)->m_Value, 5);
}
} // namespace

namespace
{
dynamic_array<uint8_t> ReadSeed(const char* name)
{
    std::string path(__FILE__);
    path = path.substr(0, path.rfind("tests/engine/")) + "fuzz/assetbundle/corpus/" + name;
    dynamic_array<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        int c;
        int skipped = 0;
        while ((c = std::fgetc(f)) != EOF)
            if (skipped++ >= 2) // mode and version bytes
                bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

// The fuzz seeds are written from the documented byte layout: reading them checks the layout.
TEST_F(AssetBundleTest, DocumentedBinaryLayoutReads)
{
    dynamic_array<uint8_t> data = ReadSeed("bundle_binary");
    ASSERT_FALSE(data.empty());
    AssetBundle* read = MakeMemoryBundle();
    BundleValue out{read};
    size_t consumed = 0;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(data, out, 0, &consumed));
    EXPECT_EQ(consumed, data.size());
    EXPECT_STREQ(read->GetName(), "bundle");
    EXPECT_EQ(read->m_PreloadTable.size(), 3u);
    EXPECT_EQ(Keys(read->GetAllAssets()), (std::vector<std::string>{"assets/a.png", "assets/b.txt"}));
    EXPECT_EQ(read->m_RuntimeCompatibility, 1u);
    ASSERT_EQ(read->m_Dependencies.size(), 1u);
    EXPECT_STREQ(read->m_Dependencies[0].c_str(), "dep");
    EXPECT_EQ(read->m_PathFlags, 3);

    dynamic_array<uint8_t> old = ReadSeed("bundle_tree_v1");
    BundleV1 v1;
    TypeTree tree;
    BuildTree(v1, tree);
    AssetBundle* oldRead = MakeMemoryBundle();
    BundleValue oldOut{oldRead};
    ASSERT_TRUE(ReadWithTree(tree, old, oldOut));
    EXPECT_EQ(Keys(oldRead->GetAllAssets()), (std::vector<std::string>{"assets/a.png", "assets/b.txt"}));
}
} // namespace
