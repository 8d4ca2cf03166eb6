#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"

namespace
{
using bundletest::BundleFile;
using bundletest::TempFolder;

class AssetBundleManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { bundletest::EnsureStarted(); }
    void TearDown() override
    {
        AssetBundleManager& manager = GetAssetBundleManager();
        for (int32_t id : m_Memory)
        {
            if (Object* o = FindObjectInInstanceIDMap(id))
                manager.UnregisterBundle(*static_cast<AssetBundle*>(o));
            DestroyObjectFromInstanceID(id);
        }
        for (const std::string& s : m_Streams)
            bundletest::UnloadBundleStream(s);
    }
    AssetBundle* Make(const char* name, bool scenes = false)
    {
        AssetBundle* b = static_cast<AssetBundle*>(
            Object::Produce(&TypeStorage::AssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
        b->SetName(name);
        b->m_AssetBundleName.assign(name, kMemString);
        b->m_IsStreamedSceneAssetBundle = scenes;
        m_Memory.push_back(b->GetInstanceID());
        return b;
    }
    // An asset whose preload range is the asset and `extra`.
    static void AddAsset(AssetBundle& b, const char* path, int32_t asset, std::vector<int32_t> extra = {})
    {
        AssetInfo info;
        info.asset.SetInstanceID(asset);
        info.preloadIndex = int32_t(b.m_PreloadTable.size());
        info.preloadSize = int32_t(extra.size() + 1);
        b.m_PreloadTable.push_back(PPtr<Object>(asset));
        for (int32_t id : extra)
            b.m_PreloadTable.push_back(PPtr<Object>(id));
        b.m_Container.insert(AssetBundle::AssetMap::value_type(core::string(path), info));
        b.RebuildLookups();
    }
    TempFolder m_Folder;
    std::vector<int32_t> m_Memory;
    std::vector<std::string> m_Streams;
};

TEST_F(AssetBundleManagerTest, SameNameLaterWinsAndOnlyTheOwnEntryIsErased)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    AssetBundle* first = Make("shared");
    AssetBundle* second = Make("shared");
    AssetBundle* other = Make("a-other");
    manager.RegisterBundle(*first);
    manager.RegisterBundle(*other);
    EXPECT_EQ(manager.FindBundleByName("shared"), first);
    manager.RegisterBundle(*second);
    EXPECT_EQ(manager.FindBundleByName("shared"), second);
    EXPECT_EQ(manager.FindBundleByName("a-other"), other);
    EXPECT_EQ(manager.FindBundleByName("Shared"), nullptr);
    // The replaced bundle going away leaves its successor registered.
    manager.UnregisterBundle(*first);
    EXPECT_EQ(manager.FindBundleByName("shared"), second);
    manager.UnregisterBundle(*second);
    EXPECT_EQ(manager.FindBundleByName("shared"), nullptr);
    manager.UnregisterBundle(*other);
}

TEST_F(AssetBundleManagerTest, SceneBundlesByPathAndNameWithOneWarningPerSharedPath)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    AssetBundle* a = Make("scenes-a", true);
    AssetBundle* b = Make("scenes-b", true);
    AddAsset(*a, "Assets/Levels/Forest.quarn", 0);
    AddAsset(*a, "Assets/Levels/Cave.quarn", 0);
    AddAsset(*b, "Assets/Levels/Forest.quarn", 0);
    AddAsset(*b, "Assets/Other/Desert.quarn", 0);
    manager.RegisterBundle(*a);
    std::string log = bundletest::CaptureLogOf([&] { manager.RegisterBundle(*b); });
    EXPECT_EQ(bundletest::Count(log, "Scene 'Assets/Levels/Forest.quarn' from AssetBundle 'scenes-b' is already "
                                     "registered with another AssetBundle 'scenes-a'."),
              1)
        << log;
    core::string path;
    EXPECT_EQ(manager.FindSceneBundle("Forest", path), a);
    EXPECT_EQ(path, "Assets/Levels/Forest.quarn");
    EXPECT_EQ(manager.FindSceneBundle("Desert", path), b);
    EXPECT_EQ(manager.FindSceneBundle("Levels/Cave", path), a);
    EXPECT_EQ(path, "Assets/Levels/Cave.quarn");
    EXPECT_EQ(manager.FindSceneBundle("Assets/Other/Desert.quarn", path), b);
    EXPECT_EQ(manager.FindSceneBundle("Nowhere", path), nullptr);
    // Scene bundles do not enter the name table.
    EXPECT_EQ(manager.FindBundleByName("scenes-a"), nullptr);
    // Without an archive no level file can be named.
    core::string level;
    EXPECT_FALSE(manager.FindStreamedScene("Forest", path, level));

    manager.UnregisterBundle(*b);
    EXPECT_EQ(manager.FindSceneBundle("Forest", path), a);
    EXPECT_EQ(manager.FindSceneBundle("Desert", path), nullptr);
    manager.UnregisterBundle(*a);
    EXPECT_EQ(manager.FindSceneBundle("Forest", path), nullptr);
}

TEST_F(AssetBundleManagerTest, StreamedSceneNamesTheLevelFileInTheBundleArchive)
{
    const std::string path = m_Folder.Path("scenes.archive");
    ArchiveWriter writer(0, 65536);
    const char data[] = "level";
    writer.AddNode("BuildPlayer-Forest", data, sizeof(data));
    ASSERT_TRUE(writer.WriteFile(path.c_str()));
    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    ASSERT_EQ(reader->Open(path.c_str(), 0), 0);
    reader->SetNodePrefix("BuildPlayer-Forest/");
    AssetBundle* bundle = Make("scene-archive", true);
    AddAsset(*bundle, "Assets/Levels/Forest.quarn", 0);
    bundle->m_ArchiveStorage = reader;
    AssetBundleManager& manager = GetAssetBundleManager();
    manager.RegisterBundle(*bundle);
    core::string scenePath, level;
    EXPECT_TRUE(manager.FindStreamedScene("Forest", scenePath, level));
    EXPECT_EQ(scenePath, "Assets/Levels/Forest.quarn");
    EXPECT_EQ(level, "archive:/BuildPlayer-Forest/BuildPlayer-Forest");
    EXPECT_TRUE(manager.FindStreamedScene("Levels/Forest", scenePath, level));
    EXPECT_EQ(level, "archive:/BuildPlayer-Forest/BuildPlayer-Forest");
    manager.UnregisterBundle(*bundle);
    bundle->m_ArchiveStorage = nullptr;
    reader->Release();
}

TEST_F(AssetBundleManagerTest, PreloadClosureFollowsDependenciesTransitivelyAndEndsOnCycles)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    // Ids nobody loads: 900001.. . a's asset needs b's asset, which needs c's, which needs a's.
    const int32_t A = 900001, A2 = 900002, B = 900011, B2 = 900012, C = 900021;
    AssetBundle* a = Make("dep-a");
    AssetBundle* b = Make("dep-b");
    AssetBundle* c = Make("dep-c");
    AddAsset(*a, "a.data", A, {A2, B});
    AddAsset(*b, "b.data", B, {B2, C});
    AddAsset(*c, "c.data", C, {A});
    a->m_Dependencies.push_back(InternedString("dep-b", kMemString));
    b->m_Dependencies.push_back(InternedString("dep-c", kMemString));
    c->m_Dependencies.push_back(InternedString("dep-a", kMemString));
    for (AssetBundle* x : {a, b, c})
        manager.RegisterBundle(*x);
    dynamic_array<int32_t> ids;
    ids.push_back(A);
    manager.CollectPreloadObjects(a, &a->m_Dependencies, ids, false);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{A, A2, B, B2, C}));
    // Without a starting bundle, the named dependencies are searched.
    InternedString onlyB("dep-b", kMemString);
    dynamic_array<InternedString> names;
    names.push_back(onlyB);
    ids.clear();
    ids.push_back(B);
    manager.CollectPreloadObjects(nullptr, &names, ids, false);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{A, A2, B, B2, C}));
    // An id no bundle knows stays alone.
    ids.clear();
    ids.push_back(900099);
    manager.CollectPreloadObjects(a, &a->m_Dependencies, ids, false);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{900099}));
    for (AssetBundle* x : {a, b, c})
        manager.UnregisterBundle(*x);
}

TEST_F(AssetBundleManagerTest, SortingPutsScriptsFirstThenFileOrder)
{
    BundleFile first("cab-sort1", m_Folder);
    first.AddMesh(2, 1);
    first.AddMesh(3, 1);
    first.AddScript(9);
    ASSERT_TRUE(first.Finish());
    m_Streams.push_back(first.StreamPath());
    BundleFile second("cab-sort2", m_Folder);
    second.AddScript(2);
    second.AddMesh(4, 1);
    ASSERT_TRUE(second.Finish());
    m_Streams.push_back(second.StreamPath());
    dynamic_array<int32_t> ids;
    for (int32_t id : {second.Id(4), first.Id(3), second.Id(2), first.Id(9), first.Id(2)})
        ids.push_back(id);
    AssetBundleManager& manager = GetAssetBundleManager();
    dynamic_array<int32_t> scripts(ids);
    manager.SortForLoading(ids, false);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()),
              (std::vector<int32_t>{first.Id(9), second.Id(2), first.Id(2), first.Id(3), second.Id(4)}));
    manager.SortForLoading(scripts, true);
    EXPECT_EQ(std::vector<int32_t>(scripts.begin(), scripts.end()), (std::vector<int32_t>{first.Id(9), second.Id(2)}));
}

TEST_F(AssetBundleManagerTest, LoadingThreadClosureOfAGoneBundleWarnsAndKeepsTheList)
{
    dynamic_array<int32_t> ids;
    ids.push_back(900203);
    ids.push_back(900201);
    std::string log = bundletest::CaptureLogOf(
        [&] { GetAssetBundleManager().LoadOperationObjects(AllocateUniqueRuntimeID(), ids, false); });
    EXPECT_NE(log.find("Asset bundle was already unloaded."), std::string::npos) << log;
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{900203, 900201}));

    AssetBundle* live = Make("live");
    AddAsset(*live, "x.data", 900201, {900202});
    ids.clear();
    ids.push_back(900201);
    GetAssetBundleManager().LoadOperationObjects(live->GetInstanceID(), ids, false);
    EXPECT_EQ(ids.size(), 2u);
}

struct LoadingThreadClosureJob
{
    int32_t bundleInstanceID;
    dynamic_array<int32_t>* ids;
};

void* RunLoadingThreadClosure(void* data)
{
    LoadingThreadClosureJob* job = static_cast<LoadingThreadClosureJob*>(data);
    GetAssetBundleManager().LoadOperationObjects(job->bundleInstanceID, *job->ids, false);
    return nullptr;
}

// Runs in a child process: it sets up the process-wide allocators, which the other tests of
// this program leave alone. An operation's list grown on the loading thread (which has its own
// temporary block) must keep its label and stay freeable on the main thread after that thread
// has ended.
// The allocators are set up before any engine thread starts, as the player does: the fixture's
// start-up (the read thread) waits until the child has done it.
class AssetBundleManagerMemoryTest : public AssetBundleManagerTest
{
protected:
    void SetUp() override {}
    void TearDown() override {}
};

TEST_F(AssetBundleManagerMemoryTest, LoadingThreadClosureKeepsTheListsLabelAndBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [this]
    {
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        AssetBundleManagerTest::SetUp();
        AssetBundle* live = Make("label-keeper");
        AddAsset(*live, "x.data", 900301, {900303, 900302});
        dynamic_array<int32_t> ids(kMemFile);
        ids.push_back(900301);
        LoadingThreadClosureJob job{live->GetInstanceID(), &ids};
        Thread loading;
        loading.SetTempAllocatorSize(128 * 1024);
        loading.Run(&RunLoadingThreadClosure, &job);
        loading.WaitForExit();
        const bool labelKept = ids.get_memory_label() == kMemFile;
        const bool ownedByFileAllocator = memory.GetAllocator(kMemFile)->Contains(ids.data());
        const bool contents =
            std::vector<int32_t>(ids.begin(), ids.end()) == std::vector<int32_t>{900301, 900302, 900303};
        const uint32_t before = memory.GetUnclaimedFreeCount();
        ids.clear_dealloc();
        const bool claimed = memory.GetUnclaimedFreeCount() == before;
        std::fprintf(stderr, "label %d owned %d contents %d claimed %d\n", int(labelKept), int(ownedByFileAllocator),
                     int(contents), int(claimed));
        std::_Exit(labelKept && ownedByFileAllocator && contents && claimed ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "label 1 owned 1 contents 1 claimed 1");
}

TEST_F(AssetBundleManagerTest, CollectorHookIsFilled)
{
    UnusedAssetCollectorHooks hooks;
    FillAssetBundleCollectorHooks(hooks);
    EXPECT_NE(hooks.markPendingLoadResults, nullptr);
    EXPECT_EQ(hooks.markFromManagedStatics, nullptr);
}
} // namespace
