#include <gtest/gtest.h>
#include <map>
#include "engine/scripting/api/EngineRecords.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/bundles/BundleTestSupport.h"

namespace assetrequeststests
{
using namespace VelmoraRuntime; // NOLINT: test file only

std::map<std::string, QuarnEngine::Hash128>& Hashes()
{
    static std::map<std::string, QuarnEngine::Hash128> hashes;
    return hashes;
}
QuarnEngine::Hash128 HashOf(managed::Object*, const std::string& name)
{
    auto it = Hashes().find(name);
    return it != Hashes().end() ? it->second : QuarnEngine::Hash128(0, 0, 0, 0);
}
std::vector<std::string> NoDependencies(managed::Object*, const std::string&)
{
    return {};
}
const BundleTable::ManifestCalls kCalls = {&HashOf, &NoDependencies, nullptr};

class AssetRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundletest::Start();
        Hashes().clear();
        BundleTable::SetManifestCalls(&kCalls);
        bundletest::WriteFile(bundletest::Fake().streamingPath + "/packages.txt", "");
        resolver = managed::New<BundlePathResolver>();
        queue = managed::New<BundleFetchQueue>();
        loader = managed::New<BundleLoader>(resolver.Get(), queue.Get());
        loader->SetAnyVersion(true);
        table = managed::New<BundleTable>(loader.Get());
        table->Manifest = managed::New<QuarnEngine::Shader>();
        type = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    }
    void TearDown() override { BundleTable::SetManifestCalls(nullptr); }
    void Add(const std::string& name, const std::string& content)
    {
        uint32_t n = uint32_t(Hashes().size() + 1);
        Hashes()[name] = QuarnEngine::Hash128(n, 0, 0, 1);
        if (!content.empty())
            bundletest::WriteFile(resolver->GetLocalPath(name, Hashes()[name]), content);
    }
    void Frame()
    {
        loader->Update();
        table->Update();
    }

    managed::Ref<BundlePathResolver> resolver;
    managed::Ref<BundleFetchQueue> queue;
    managed::Ref<BundleLoader> loader;
    managed::Ref<BundleTable> table;
    managed::Ref<managed::TypeObject> type;
};

TEST_F(AssetRequestsTest, AsyncRequestsWaitForTheBundleThenLoadTheAsset)
{
    Add("ui", "BUNDLE ui asset:button");
    table->Request("ui", false);
    managed::Ref<AsyncObjectRequest> found = managed::New<AsyncObjectRequest>(table.Get(), "ui", "button", type.Get());
    managed::Ref<AsyncObjectRequest> missing = managed::New<AsyncObjectRequest>(table.Get(), "ui", "nothing", type.Get());
    EXPECT_TRUE(found->Update()); // bundle not ready
    EXPECT_TRUE(found->KeepWaiting());
    Frame();
    Frame();
    EXPECT_FALSE(found->Update());
    EXPECT_FALSE(missing->Update());
    EXPECT_TRUE(found->IsStarted());
    bundletest::Fake().loadsDone = false;
    EXPECT_TRUE(found->KeepWaiting());
    EXPECT_FALSE(found->GetAsset());
    bundletest::Fake().loadsDone = true;
    EXPECT_FALSE(found->KeepWaiting());
    ASSERT_TRUE(found->GetAsset());
    EXPECT_EQ("button", bundletest::AssetName(found->GetAsset().Get()));
    // An asset the bundle lacks: done, no error, no asset.
    EXPECT_FALSE(missing->KeepWaiting());
    EXPECT_EQ("", missing->Error);
    EXPECT_FALSE(missing->GetAsset());
}

TEST_F(AssetRequestsTest, SyncRequestsLoadAtOnceWhenReadyAndFailWithTheirBundle)
{
    Add("ui", "BUNDLE ui asset:icon");
    Add("broken", "");
    table->Request("ui", true);
    managed::Ref<SyncObjectRequest> sync = managed::New<SyncObjectRequest>(table.Get(), "ui", "icon", type.Get());
    EXPECT_TRUE(sync->KeepWaiting());
    EXPECT_TRUE(sync->Update());
    Frame();
    EXPECT_FALSE(sync->Update());
    EXPECT_FALSE(sync->KeepWaiting());
    EXPECT_EQ("icon", bundletest::AssetName(sync->GetAsset().Get()));

    table->Request("broken", false);
    managed::Ref<AsyncObjectRequest> failing = managed::New<AsyncObjectRequest>(table.Get(), "broken", "x", type.Get());
    Frame();
    EXPECT_FALSE(failing->Update());
    EXPECT_NE("", failing->Error);
    EXPECT_FALSE(failing->KeepWaiting());
    EXPECT_FALSE(failing->GetAsset());

    managed::Ref<LoadObjectRequest> error = managed::New<LoadObjectRequest>("no bundle");
    EXPECT_FALSE(error->KeepWaiting());
    EXPECT_FALSE(error->GetAsset());
}

TEST_F(AssetRequestsTest, ADroppedRequestEndsWithAnError)
{
    Add("ui", "BUNDLE ui asset:a");
    table->Request("ui", false);
    managed::Ref<AsyncObjectRequest> request = managed::New<AsyncObjectRequest>(table.Get(), "ui", "a", type.Get());
    EXPECT_TRUE(request->KeepWaiting());
    request->Abandon();
    EXPECT_FALSE(request->KeepWaiting());
    EXPECT_NE("", request->Error);
    managed::Ref<AsyncSceneRequest> scene = managed::New<AsyncSceneRequest>(table.Get(), "ui", "a.quarn", 0);
    scene->Abandon();
    EXPECT_FALSE(scene->KeepWaiting());
}

TEST_F(AssetRequestsTest, ManifestRequestsInstallTheManifestAndUnloadItsBundle)
{
    table->Manifest = nullptr;
    bundletest::WriteFile(resolver->GetLocalPath("bundles"), "BUNDLE manifest asset:assetbundlemanifest");
    ASSERT_TRUE(table->LoadManifestBundle("bundles"));
    managed::Ref<ManifestRequest> request =
        managed::New<ManifestRequest>(table.Get(), "bundles", "assetbundlemanifest", type.Get());
    for (int i = 0; i < 3 && request->Update(); ++i)
        Frame();
    EXPECT_FALSE(request->KeepWaiting());
    EXPECT_EQ("", request->Error);
    ASSERT_TRUE(table->Manifest);
    EXPECT_EQ("assetbundlemanifest", bundletest::AssetName(static_cast<QuarnEngine::Object*>(table->Manifest.Get())));
    EXPECT_EQ(nullptr, table->Find("bundles"));
    ASSERT_EQ(1u, bundletest::Fake().unloads.size());
    EXPECT_EQ(resolver->GetLocalPath("bundles") + ":0", bundletest::Fake().unloads[0]);
}

TEST_F(AssetRequestsTest, SceneRequestsLoadByNameAndReportProgress)
{
    Add("levels", "BUNDLE levels");
    table->Request("levels", false);
    managed::Ref<AsyncSceneRequest> async =
        managed::New<AsyncSceneRequest>(table.Get(), "levels", "Assets/Scenes/Forest.quarn", 1);
    managed::Ref<SyncSceneRequest> sync = managed::New<SyncSceneRequest>(table.Get(), "levels", "Cave.quarn", 0);
    EXPECT_EQ("Forest", async->SceneName);
    EXPECT_EQ(0.0f, async->Progress());
    EXPECT_EQ(1.0f, sync->Progress());
    EXPECT_TRUE(async->Update());
    EXPECT_TRUE(sync->Update());
    Frame();
    Frame();
    EXPECT_FALSE(async->Update());
    EXPECT_FALSE(sync->Update());
    EXPECT_EQ(0.5f, async->Progress());
    EXPECT_FALSE(sync->KeepWaiting());
    std::vector<std::string> expected = {"Forest:1:0", "Cave:0:1"};
    EXPECT_EQ(expected, bundletest::Fake().scenes);
    EXPECT_EQ("a", LoadSceneRequest::SceneNameOf("x/y\\a.b"));
    EXPECT_EQ(0.0f, managed::New<LoadSceneRequest>("error")->Progress());
}

// A scene load the engine refuses ends the request with an error, waited for or not.
TEST_F(AssetRequestsTest, ARefusedSceneLoadEndsTheRequestWithAnError)
{
    Add("levels", "BUNDLE levels");
    table->Request("levels", false);
    Frame();
    Frame();
    bundletest::Fake().refuseScenes = true;
    managed::Ref<AsyncSceneRequest> async = managed::New<AsyncSceneRequest>(table.Get(), "levels", "Gone.quarn", 1);
    managed::Ref<SyncSceneRequest> sync = managed::New<SyncSceneRequest>(table.Get(), "levels", "Gone.quarn", 0);
    managed::Ref<LoadSceneRequest> requests[] = {managed::Ref<LoadSceneRequest>(async.Get()),
                                                 managed::Ref<LoadSceneRequest>(sync.Get())};
    for (managed::Ref<LoadSceneRequest>& request : requests)
    {
        EXPECT_FALSE(request->Update());
        EXPECT_FALSE(request->KeepWaiting());
        EXPECT_NE("", request->Error);
        EXPECT_FALSE(request->Update()); // no second attempt
    }
    std::vector<std::string> expected = {"Gone:1:0", "Gone:0:1"};
    EXPECT_EQ(expected, bundletest::Fake().scenes);
}

TEST_F(AssetRequestsTest, DownloadRequestsReportTheirRecord)
{
    managed::Ref<DownloadRequest> present = managed::New<DownloadRequest>();
    EXPECT_FALSE(present->KeepWaiting());
    EXPECT_EQ("", present->GetError());
    EXPECT_EQ(0u, present->DownloadedBytes());
    EXPECT_EQ(0.0f, present->DownloadProgress());
    EXPECT_EQ(0u, present->BytesPerSecond());
    EXPECT_EQ(0u, present->Fourth());

    managed::Ref<DownloadRequest> queued = managed::New<DownloadRequest>();
    queued->m_Record = managed::New<BundleRequest>();
    EXPECT_TRUE(queued->KeepWaiting()); // not started yet: still waiting
    queued->m_Record->m_Started = true;
    queued->m_Record->m_DownloadedBytes = (uint64_t(1) << 32) + 7;
    queued->m_Record->m_BytesPerSecond = 300;
    EXPECT_FALSE(queued->KeepWaiting()); // started and its web request gone: written
    EXPECT_EQ(7u, queued->DownloadedBytes());
    EXPECT_EQ(300u, queued->BytesPerSecond());
    queued->m_Record->m_Error = "failed";
    EXPECT_EQ("failed", queued->GetError());
}
} // namespace assetrequeststests
