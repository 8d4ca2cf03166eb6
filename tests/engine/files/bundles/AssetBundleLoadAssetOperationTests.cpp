#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadAssetOperation.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/loading/PreloadManager.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"

namespace
{
using bundletest::BundleFile;
using bundletest::TempFolder;

class LoadAssetOperationTest : public ::testing::Test
{
protected:
    void SetUp() override { bundletest::EnsureStarted(); }
    void TearDown() override
    {
        DestroyPreloadManager();
        for (AssetBundleLoadAssetOperation* op : m_Ops)
            op->Release();
        for (AssetBundle* b : m_Registered)
            GetAssetBundleManager().UnregisterBundle(*b);
        for (const std::string& s : m_Streams)
            bundletest::UnloadBundleStream(s);
    }
    AssetBundle* Finish(BundleFile& file)
    {
        EXPECT_TRUE(file.Finish());
        m_Streams.push_back(file.StreamPath());
        AssetBundle* bundle = file.Load();
        if (bundle != nullptr)
        {
            GetAssetBundleManager().RegisterBundle(*bundle);
            m_Registered.push_back(bundle);
        }
        return bundle;
    }
    AssetBundleLoadAssetOperation* Create(AssetBundle* bundle, const char* name, ScriptingClassPtr type,
                                          bool all = false)
    {
        AssetBundleLoadAssetOperation* op = CreateAssetBundleLoadAssetOperation(bundle, name, type, all);
        m_Ops.push_back(op);
        return op;
    }
    static bool Loaded(int32_t id) { return FindObjectInInstanceIDMap(id) != nullptr; }
    TempFolder m_Folder;
    std::vector<AssetBundleLoadAssetOperation*> m_Ops;
    std::vector<AssetBundle*> m_Registered;
    std::vector<std::string> m_Streams;
};

TEST_F(LoadAssetOperationTest, EmptyNameLoadsEveryAssetWithDependencies)
{
    BundleFile dependency("cab-dep", m_Folder);
    dependency.AddTexture(2, 200);
    dependency.AddMesh(3, 300);
    dependency.AddEntry("shared/tex.png", dependency.Id(2), {dependency.Id(3)});
    AssetBundle* dep = Finish(dependency);
    ASSERT_NE(dep, nullptr);

    BundleFile main("cab-main", m_Folder);
    main.AddMesh(2, 20);
    main.AddMesh(3, 30);
    main.AddText(4, "notes");
    // The mesh needs the dependency's texture, whose range brings the dependency's mesh.
    main.AddEntry("assets/a.mesh", main.Id(2), {dependency.Id(2)});
    main.AddEntry("assets/b.mesh", main.Id(3));
    main.AddEntry("assets/notes.txt", main.Id(4));
    main.Bundle().m_Dependencies.push_back(InternedString("cab-dep", kMemString));
    AssetBundle* bundle = Finish(main);
    ASSERT_NE(bundle, nullptr);

    AssetBundleLoadAssetOperation* op = Create(bundle, "", bundletest::MeshClass(), true);
    EXPECT_EQ(GetAssetBundleManager().GetLoadAssetOperationCount(), 1u);
    EXPECT_EQ(op->GetCandidates().size(), 2u);
    EXPECT_FALSE(op->IsDone());
    for (int i = 0; i < 4000 && !op->IsDone(); ++i)
    {
        GetPreloadManager().RunMainThreadStep();
        Thread::Sleep(0.0005);
    }
    ASSERT_TRUE(op->IsDone());
    EXPECT_TRUE(Loaded(main.Id(2)));
    EXPECT_TRUE(Loaded(main.Id(3)));
    EXPECT_TRUE(Loaded(dependency.Id(2)));
    EXPECT_TRUE(Loaded(dependency.Id(3)));
    EXPECT_FALSE(Loaded(main.Id(4))); // not a mesh, not asked for
    dynamic_array<Object*> all;
    op->GetAllAssets(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->GetInstanceID(), main.Id(2));
    EXPECT_EQ(all[1]->GetInstanceID(), main.Id(3));
    EXPECT_EQ(op->GetAsset()->GetInstanceID(), main.Id(2));

    // While it is registered and done, its objects are kept by the unused-asset collection.
    dynamic_array<int32_t> pending;
    GetAssetBundleManager().CollectPendingLoadAssets(pending);
    for (int32_t id : {main.Id(2), main.Id(3), dependency.Id(2), dependency.Id(3)})
        EXPECT_NE(std::find(pending.begin(), pending.end(), id), pending.end()) << id;
    EXPECT_TRUE(std::is_sorted(pending.begin(), pending.end()));
}

TEST_F(LoadAssetOperationTest, AlreadyLoadedCandidatesCompleteAtCreation)
{
    BundleFile file("cab-loaded", m_Folder);
    file.AddMesh(2, 1);
    file.AddEntry("m.mesh", file.Id(2));
    AssetBundle* bundle = Finish(file);
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(PPtrDereference(file.Id(2)), nullptr);
    AssetBundleLoadAssetOperation* op = Create(bundle, "m", bundletest::ObjectClass());
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->GetProgress(), 1.0f);
    EXPECT_FALSE(GetPreloadManager().HasPendingWork());
    EXPECT_EQ(op->GetObjectsAlreadyLoaded().size(), 1u);
    ASSERT_NE(op->GetAsset(), nullptr);
    EXPECT_EQ(op->GetAsset()->GetInstanceID(), file.Id(2));
}

TEST_F(LoadAssetOperationTest, ResultOfAnUnfinishedOperationWaitsForIt)
{
    BundleFile file("cab-wait", m_Folder);
    file.AddTexture(2, 7);
    file.AddTexture(3, 8);
    file.AddEntry("t.png", file.Id(2));
    file.AddEntry("t.png", file.Id(3));
    AssetBundle* bundle = Finish(file);
    ASSERT_NE(bundle, nullptr);
    AssetBundleLoadAssetOperation* op = Create(bundle, "T.PNG", bundletest::TextureClass());
    // Not all assets: the first match only.
    EXPECT_EQ(op->GetCandidates().size(), 1u);
    Object* asset = op->GetAsset();
    EXPECT_TRUE(op->IsDone());
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(static_cast<BundleTestTexture*>(asset)->m_Value, 7);
    EXPECT_FALSE(Loaded(file.Id(3)));
}

TEST_F(LoadAssetOperationTest, UnloadedBundleWarnsAndCompletesWithoutResult)
{
    AssetBundle* gone = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
    gone->m_AssetBundleName.assign("lost", kMemString);
    AssetBundleLoadAssetOperation* op = nullptr;
    std::string log = bundletest::CaptureLogOf([&] { op = Create(gone, "x", bundletest::ObjectClass()); });
    QUARN_DELETE(gone, kMemBaseObject);
    EXPECT_NE(log.find("AssetBundleRequest won't complete. Asset bundle lost was already unloaded."),
              std::string::npos)
        << log;
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->GetAsset(), nullptr);
}

TEST_F(LoadAssetOperationTest, DestroyedOperationLeavesTheManager)
{
    BundleFile file("cab-reg", m_Folder);
    file.AddMesh(2, 1);
    file.AddEntry("m.mesh", file.Id(2));
    AssetBundle* bundle = Finish(file);
    ASSERT_NE(bundle, nullptr);
    const size_t before = GetAssetBundleManager().GetLoadAssetOperationCount();
    AssetBundleLoadAssetOperation* op =
        CreateAssetBundleLoadAssetOperation(bundle, "nothing-matches", bundletest::ObjectClass(), false);
    EXPECT_EQ(GetAssetBundleManager().GetLoadAssetOperationCount(), before + 1);
    EXPECT_TRUE(op->IsDone());
    op->Release();
    EXPECT_EQ(GetAssetBundleManager().GetLoadAssetOperationCount(), before);
}
} // namespace
