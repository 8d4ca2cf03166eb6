#include <gtest/gtest.h>
#include <map>
#include "engine/scripting/api/EngineRecords.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/bundles/BundleTestSupport.h"
#include "tests/support/TestHttpServer.h"
#include "framework/bundles/BundleRequest.h"
#include "engine/web/scripting/ManagedWebRequest.h"

namespace bundletabletests
{
using VelmoraRuntime::BundleRecord;
using VelmoraRuntime::BundleTable;

struct FakeManifest
{
    std::map<std::string, QuarnEngine::Hash128> hashes;
    std::map<std::string, std::vector<std::string>> dependencies;
};
FakeManifest& Manifest()
{
    static FakeManifest manifest;
    return manifest;
}
QuarnEngine::Hash128 FakeHash(managed::Object*, const std::string& name)
{
    auto it = Manifest().hashes.find(name);
    return it != Manifest().hashes.end() ? it->second : QuarnEngine::Hash128(0, 0, 0, 0);
}
std::vector<std::string> FakeDependencies(managed::Object*, const std::string& name)
{
    auto it = Manifest().dependencies.find(name);
    return it != Manifest().dependencies.end() ? it->second : std::vector<std::string>();
}
const BundleTable::ManifestCalls kFakeCalls = {&FakeHash, &FakeDependencies, nullptr};

class BundleTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundletest::Start();
        webscriptingtest::ScriptLog().clear();
        Manifest() = FakeManifest();
        BundleTable::SetManifestCalls(&kFakeCalls);
        bundletest::WriteFile(bundletest::Fake().streamingPath + "/packages.txt", "");
        resolver = managed::New<VelmoraRuntime::BundlePathResolver>();
        queue = managed::New<VelmoraRuntime::BundleFetchQueue>();
        loader = managed::New<VelmoraRuntime::BundleLoader>(resolver.Get(), queue.Get());
        // Local only: nothing is downloaded in these tests.
        loader->SetAnyVersion(true);
        table = managed::New<BundleTable>(loader.Get());
        table->Manifest = managed::New<QuarnEngine::AssetBundle>();
    }
    void TearDown() override
    {
        table = nullptr;
        BundleTable::SetManifestCalls(nullptr);
    }
    // A bundle listed in the manifest, with its file on the device unless `onDevice` is false.
    void Add(const std::string& name, std::vector<std::string> dependencies = {}, bool onDevice = true)
    {
        uint32_t n = uint32_t(Manifest().hashes.size() + 1);
        QuarnEngine::Hash128 hash(n, n, n, n);
        Manifest().hashes[name] = hash;
        Manifest().dependencies[name] = std::move(dependencies);
        if (onDevice)
            bundletest::WriteFile(resolver->GetLocalPath(name, hash), "BUNDLE " + name);
    }
    std::string PathOf(const std::string& name) { return resolver->GetLocalPath(name, Manifest().hashes[name]); }
    size_t LoadsOf(const std::string& name)
    {
        size_t n = 0;
        for (const std::string& load : bundletest::Fake().loads)
            n += load.find(PathOf(name) + ":") != std::string::npos ? 1 : 0;
        return n;
    }
    void Frame(float seconds = 0.0f)
    {
        bundletest::Fake().time += seconds;
        loader->Update();
        table->Update();
    }

    managed::Ref<VelmoraRuntime::BundlePathResolver> resolver;
    managed::Ref<VelmoraRuntime::BundleFetchQueue> queue;
    managed::Ref<VelmoraRuntime::BundleLoader> loader;
    managed::Ref<BundleTable> table;
};

TEST_F(BundleTableTest, RequestsShareOneRecordAndOneLoad)
{
    Add("ui");
    BundleRecord* first = table->Request("ui", false);
    BundleRecord* second = table->Request("ui", false);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, first->RefCount);
    EXPECT_EQ(nullptr, table->GetReady("ui"));
    // Released while loading: nothing is dropped.
    EXPECT_TRUE(table->Release("ui"));
    EXPECT_EQ(2, first->RefCount);
    Frame();
    Frame();
    ASSERT_EQ(first, table->GetReady("ui"));
    EXPECT_EQ(PathOf("ui"), bundletest::BundlePath(first->Bundle.Get()));
    EXPECT_EQ(1u, LoadsOf("ui"));
    EXPECT_FALSE(table->Release("absent"));
}

TEST_F(BundleTableTest, DependenciesAreRequestedRecursivelyAndCyclesEnd)
{
    Add("a", {"b", "c"});
    Add("b", {"a"});
    Add("c");
    BundleRecord* a = table->Request("a", false);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(2u, a->Dependencies.size());
    EXPECT_EQ(table->Find("b"), a->Dependencies[0].Get());
    EXPECT_EQ(table->Find("c"), a->Dependencies[1].Get());
    EXPECT_EQ(2, a->RefCount); // the caller's and b's
    EXPECT_EQ(3u, table->RecordCount());
    for (int i = 0; i < 3 && table->GetReady("a") == nullptr; ++i)
        Frame();
    EXPECT_EQ(a, table->GetReady("a"));
    EXPECT_EQ("", a->Error);
}

TEST_F(BundleTableTest, ADependencyErrorReachesTheDependentRecord)
{
    Add("scene", {"textures"});
    Add("textures", {}, false);
    BundleRecord* scene = table->Request("scene", false);
    ASSERT_NE(nullptr, scene);
    Frame();
    Frame();
    ASSERT_TRUE(scene->Bundle);
    BundleRecord* ready = table->GetReady("scene");
    ASSERT_EQ(scene, ready);
    EXPECT_NE(std::string::npos, scene->Error.find("textures")) << scene->Error;
    EXPECT_EQ(scene->Error, table->Find("textures")->Error);
}

TEST_F(BundleTableTest, ReleasedBundlesUnloadOneSecondLaterAndCanBeRevived)
{
    Add("ui");
    BundleRecord* record = table->Request("ui", false);
    Frame();
    Frame();
    ASSERT_TRUE(record->Bundle);
    bundletest::Fake().time = 10.0f;
    EXPECT_TRUE(table->Release("ui"));
    EXPECT_EQ(0, record->RefCount);
    Frame(0.9f);
    EXPECT_NE(nullptr, table->Find("ui"));
    EXPECT_TRUE(bundletest::Fake().unloads.empty());
    // Revived in between: no reload, no unload.
    EXPECT_EQ(record, table->Request("ui", false));
    Frame(0.5f);
    EXPECT_NE(nullptr, table->Find("ui"));
    table->Release("ui");
    Frame(0.5f);
    EXPECT_NE(nullptr, table->Find("ui"));
    Frame(0.6f);
    EXPECT_EQ(nullptr, table->Find("ui"));
    ASSERT_EQ(1u, bundletest::Fake().unloads.size());
    EXPECT_EQ(PathOf("ui") + ":1", bundletest::Fake().unloads[0]);
    EXPECT_EQ(1u, LoadsOf("ui"));
}

TEST_F(BundleTableTest, TenReleasedBundlesUnloadTwoPerCheck)
{
    for (int i = 0; i < 10; ++i)
        Add("b" + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        table->Request("b" + std::to_string(i), false);
    for (int frame = 0; frame < 3; ++frame) // six loads start in the first frame, four in the next
        Frame();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(table->Release("b" + std::to_string(i)));
    Frame(1.0f);
    EXPECT_EQ(8u, table->RecordCount());
    Frame(0.125f); // no check before 0.2 s
    EXPECT_EQ(8u, table->RecordCount());
    for (size_t left : {6u, 4u, 2u, 0u})
    {
        Frame(0.125f);
        Frame(0.125f);
        EXPECT_EQ(left, table->RecordCount());
    }
    EXPECT_EQ(10u, bundletest::Fake().unloads.size());
}

TEST_F(BundleTableTest, QueuedLoadsStartWithTheBacklog)
{
    bundletest::Fake().loadsDone = false;
    for (int i = 0; i < 32; ++i)
        Add("q" + std::to_string(i));
    table->Request("q0", false);
    table->Request("q1", false);
    table->MaxLoads = 2;
    Frame();
    EXPECT_EQ(2u, table->LoadingCount());
    table->MaxLoads = 5;
    for (int i = 2; i < 32; ++i)
        table->Request("q" + std::to_string(i), false);
    EXPECT_EQ(30u, table->WaitingCount());
    Frame();
    EXPECT_EQ(8u, table->LoadingCount()); // 5 + 30 / 10 - 2 = 6 started
    EXPECT_EQ(24u, table->WaitingCount());
    EXPECT_TRUE(table->AnyLoading());
    bundletest::Fake().loadsDone = true;
    EXPECT_TRUE(table->AnyLoading()); // the file loader has not collected the loads yet
    loader->Update();
    EXPECT_FALSE(table->AnyLoading());
}

TEST_F(BundleTableTest, UnloadUnusedAndUnloadAllWorkAtOnce)
{
    Add("a", {"b"});
    Add("b");
    Add("c");
    table->Request("a", false);
    table->Request("c", false);
    Frame();
    Frame();
    table->Release("c");
    table->UnloadUnused();
    EXPECT_EQ(nullptr, table->Find("c"));
    EXPECT_NE(nullptr, table->Find("a"));
    EXPECT_TRUE(table->Unload("a", false));
    EXPECT_FALSE(table->Unload("a", false));
    EXPECT_EQ(0, table->Find("b")->RefCount); // a's reference on b dropped
    table->UnloadAll();
    EXPECT_EQ(0u, table->RecordCount());
    std::vector<std::string> expected = {PathOf("c") + ":1", PathOf("a") + ":0", PathOf("b") + ":0"};
    EXPECT_EQ(expected, bundletest::Fake().unloads);
}

TEST_F(BundleTableTest, LoadNowLoadsTheBundleAndItsDependenciesAtOnce)
{
    Add("a", {"b", "missing"});
    Add("b");
    Add("missing", {}, false);
    BundleRecord* a = table->LoadNow("a");
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(a->Bundle);
    ASSERT_EQ(2u, a->Dependencies.size());
    EXPECT_TRUE(a->Dependencies[0]->Bundle);
    EXPECT_FALSE(a->Dependencies[1]);
    EXPECT_EQ(a, table->GetReady("a"));
    EXPECT_EQ(nullptr, table->LoadNow("missing"));
    EXPECT_EQ(a, table->LoadNow("a"));
    EXPECT_EQ(2, a->RefCount);
    EXPECT_EQ(0u, table->LoadingCount());
}

TEST_F(BundleTableTest, RequestsWithoutManifestOrFileFailWithoutARecord)
{
    Add("ui");
    Add("gone", {}, false);
    EXPECT_EQ(nullptr, table->Request("unlisted", false));
    // An immediate request that finds no file gives no record (and no endless wait).
    EXPECT_EQ(nullptr, table->Request("gone", true));
    EXPECT_EQ(nullptr, table->Find("gone"));
    BundleRecord* now = table->Request("ui", true);
    ASSERT_NE(nullptr, now);
    Frame();
    EXPECT_EQ(now, table->GetReady("ui"));
    table->Manifest = nullptr;
    EXPECT_EQ(nullptr, table->Request("other", false));
    EXPECT_EQ(now, table->Request("ui", false)); // an existing record needs no manifest
    EXPECT_GE(webscriptingtest::ScriptLog().size(), 3u);
    EXPECT_TRUE(webscriptingtest::RaisedClass([&] { table->BundlesToDownload("ui"); }) == "NullReferenceException");
}

TEST_F(BundleTableTest, ManifestBundleRecordsAndDownloadLists)
{
    bundletest::WriteFile(resolver->GetLocalPath("bundles"), "BUNDLE manifest");
    EXPECT_TRUE(table->LoadManifestBundle("bundles"));
    BundleRecord* record = table->Find("bundles");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ("", record->Name);
    EXPECT_EQ(1, record->RefCount);
    Frame();
    EXPECT_TRUE(record->Bundle);
    // A second manifest load while the first record exists is refused.
    EXPECT_EQ("ArgumentException", webscriptingtest::RaisedClass([&] { table->LoadManifestBundle("bundles"); }));
    EXPECT_FALSE(table->LoadManifestBundle("absent"));
    EXPECT_EQ(nullptr, table->Find("absent"));

    Add("a", {"b", "c", "b"});
    Add("b", {}, false);
    Add("c");
    loader->SetAnyVersion(false);
    std::vector<std::string> expected = {"b"};
    EXPECT_EQ(expected, table->BundlesToDownload("a"));
}
} // namespace bundletabletests

namespace bundletabletests
{
// A dependency whose last reference goes (its dependent unloaded) while its own load is still
// queued or running: the model is one engine bundle per name, unloaded once after its load has
// ended, and a record that stays findable until then (else the load ends into no record: the
// bundle stays loaded for good and the next request loads the same file a second time).
struct DroppedWhileLoadingRow
{
    const char* what;
    bool queued;  // the dependency's load has not started yet
    int dropWith; // 0: the timer unloads the dependent; 1: UnloadUnused; 2: Unload(dependent)
};

TEST_F(BundleTableTest, ADependencyDroppedWhileLoadingIsUnloadedOnceItsLoadEnds)
{
    const DroppedWhileLoadingRow rows[] = {
        {"running, timer", false, 0}, {"running, unload unused", false, 1}, {"running, unload", false, 2},
        {"queued, timer", true, 0},   {"queued, unload unused", true, 1},   {"queued, unload", true, 2},
    };
    for (const DroppedWhileLoadingRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        SetUp();
        Add("a", {"d"});
        Add("d");
        table->MaxLoads = 1;
        ASSERT_NE(nullptr, table->Request("a", false));
        Frame(); // a starts
        if (row.queued)
            table->MaxLoads = 0;
        Frame(); // a loaded; d starts unless held in the queue
        ASSERT_TRUE(table->Find("a")->Bundle);
        bundletest::Fake().loadsDone = false;
        Frame();
        BundleRecord* d = table->Find("d");
        ASSERT_NE(nullptr, d);
        ASSERT_FALSE(d->Bundle);
        bundletest::Fake().time = 10.0f;
        ASSERT_TRUE(table->Release("a"));
        if (row.dropWith == 1)
            table->UnloadUnused();
        else if (row.dropWith == 2)
            table->Unload("a", true);
        for (int i = 0; i < 4; ++i)
            Frame(1.0f);
        EXPECT_EQ(nullptr, table->Find("a"));
        EXPECT_EQ(d, table->Find("d")) << "forgotten while its load runs";
        table->MaxLoads = 5;
        bundletest::Fake().loadsDone = true;
        for (int i = 0; i < 6; ++i)
            Frame(1.0f);
        EXPECT_EQ(nullptr, table->Find("d"));
        size_t unloadsOfD = 0;
        for (const std::string& unload : bundletest::Fake().unloads)
            unloadsOfD += unload.rfind(PathOf("d") + ":", 0) == 0 ? 1 : 0;
        EXPECT_EQ(1u, unloadsOfD);
        // Asked again: one new load of the file, nothing stale answered.
        BundleRecord* again = table->Request("d", false);
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(again, table->GetReady("d"));
        EXPECT_EQ(2u, LoadsOf("d"));
        TearDown();
    }
}
} // namespace bundletabletests

namespace bundletabletests
{
// Releases made while a bundle's load is queued or running, against a count model: each request
// adds one, each release takes one; once the load has ended the record holds what is left, and
// at 0 the timer unloads the bundle (once) or forgets the failed record.
struct ReleaseWhileLoadingRow
{
    const char* what;
    bool queued;        // held in the queue (else its load runs) while the calls below are made
    bool onDevice;      // false: the load fails
    int requests;       // before the releases
    int releasesDuring; // while loading
    int requestsDuring; // while loading, after those releases
    int releasesAfter;  // once loaded
};

TEST_F(BundleTableTest, ReleasesWhileLoadingTakeEffectWhenTheLoadEnds)
{
    const ReleaseWhileLoadingRow rows[] = {
        {"one caller gives up while running", false, true, 1, 1, 0, 0},
        {"one caller gives up while queued", true, true, 1, 1, 0, 0},
        {"two callers, one gives up, one after", false, true, 2, 1, 0, 1},
        {"two callers, one gives up, one keeps", false, true, 2, 1, 0, 0},
        {"gives up, asks again while loading", false, true, 1, 1, 1, 0},
        {"gives up, asks again, releases after", true, true, 1, 1, 1, 1},
        {"more releases than requests", false, true, 1, 3, 0, 0},
        {"a failing queued load given up", true, false, 2, 2, 0, 0},
    };
    for (const ReleaseWhileLoadingRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        SetUp();
        Add("m", {}, row.onDevice);
        bundletest::Fake().time = 5.0f;
        if (row.queued)
            table->MaxLoads = 0;
        else
            bundletest::Fake().loadsDone = false;
        for (int i = 0; i < row.requests; ++i)
            ASSERT_NE(nullptr, table->Request("m", false));
        Frame();
        BundleRecord* record = table->Find("m");
        ASSERT_NE(nullptr, record);
        ASSERT_FALSE(record->Bundle);
        for (int i = 0; i < row.releasesDuring; ++i)
            EXPECT_TRUE(table->Release("m"));
        for (int i = 0; i < row.requestsDuring; ++i)
            EXPECT_EQ(record, table->Request("m", false));
        EXPECT_EQ(row.requests + row.requestsDuring, record->RefCount) << "dropped while loading";
        Frame();
        table->MaxLoads = 5;
        bundletest::Fake().loadsDone = true;
        for (int i = 0; i < 3; ++i)
            Frame();
        ASSERT_EQ(record, table->Find("m"));
        const int left = std::max(0, row.requests + row.requestsDuring - row.releasesDuring);
        EXPECT_EQ(left, record->RefCount);
        for (int i = 0; i < row.releasesAfter; ++i)
            EXPECT_TRUE(table->Release("m"));
        const bool gone = left - row.releasesAfter <= 0;
        for (int i = 0; i < 8; ++i)
            Frame(0.25f);
        EXPECT_EQ(gone, table->Find("m") == nullptr);
        const size_t unloads = bundletest::Fake().unloads.size();
        EXPECT_EQ(gone && row.onDevice ? 1u : 0u, unloads);
        TearDown();
    }
}
} // namespace bundletabletests

namespace bundletabletests
{
testsupport::TestHttpResponse ServeBundle(const testsupport::TestHttpRequest& request)
{
    testsupport::TestHttpResponse response;
    response.body = "BUNDLE " + request.target;
    return response;
}

// A scene change keeps the running downloads as downloads only: the records waiting on them
// must still hear an end (an error: their load was given up), so that the reset's wait, which
// lasts while any record loads, ends. Rows: when the reset comes, and what else is asked.
struct KeptDownloadRow
{
    const char* what;
    bool writePutOff;     // the download is over, its write put off by the frame budget
    bool localDependency; // the bundle has a dependency already on the device
};

TEST_F(BundleTableTest, RecordsWhoseDownloadIsKeptOnlyEndWithAnError)
{
    const KeptDownloadRow rows[] = {
        {"download running", false, false},
        {"write put off", true, false},
        {"download running, local dependency", false, true},
        {"write put off, local dependency", true, true},
    };
    for (const KeptDownloadRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        SetUp();
        webscriptingtest::RequestEnvironment env;
        testsupport::TestHttpServer server(&ServeBundle);
        loader->SetAnyVersion(false);
        loader->SetBaseUrl(server.Url("/b"));
        if (row.localDependency)
            Add("dep");
        Add("far", row.localDependency ? std::vector<std::string>{"dep"} : std::vector<std::string>{}, false);
        BundleRecord* record = table->Request("far", false);
        ASSERT_NE(nullptr, record);
        if (row.writePutOff)
            VelmoraRuntime::BundleRequest::MaxWritesPerFrame = 0;
        table->Update(); // the download starts
        ASSERT_TRUE(record->Loader && record->Loader->m_Request && record->Loader->m_Request->m_WebRequest);
        if (row.writePutOff)
        {
            ASSERT_TRUE(webscriptingtest::RequestEnvironment::PumpUntil(
                [&] { return record->Loader->m_Request->m_WebRequest->get_isDone(); }));
            loader->Update();
        }
        loader->KeepDownloadsOnly(); // what the asset manager's reset does
        VelmoraRuntime::BundleRequest::MaxWritesPerFrame = 5;
        bool ended = webscriptingtest::RequestEnvironment::PumpUntil([&] {
            loader->Update();
            table->Update();
            return !table->AnyLoading();
        });
        EXPECT_TRUE(ended) << "the reset's wait would never end";
        EXPECT_FALSE(record->Bundle);
        EXPECT_FALSE(record->Error.empty());
        EXPECT_TRUE(bundletest::FileExists(PathOf("far"))) << "the download is kept";
        EXPECT_FALSE(record->Loader->GetError().empty()) << "a load handle done with no bundle names why";
        TearDown();
    }
}
} // namespace bundletabletests

namespace bundletabletests
{
// Two bundles sharing a dependency, all three loading while callers let go of some of them;
// then the loads end (the dependency's file may be missing: its load fails), or the manager's
// reset (its wait while anything loads, then the table torn down) comes while the releases are
// still pending. Count model: a bundle stays while a caller holds it, the dependency while a
// bundle holding it stays; what goes is unloaded once (a failed record is forgotten); after the
// reset nothing is left and each loaded bundle was unloaded once; nothing is unloaded twice.
struct SharedDependencyRow
{
    const char* what;
    bool releaseA, releaseB; // while the loads run
    bool dependencyOnDevice;
    bool reset;
};

TEST_F(BundleTableTest, ASharedDependencyFollowsTheReleasesMadeWhileEverythingLoads)
{
    const SharedDependencyRow rows[] = {
        {"one of two let go", true, false, true, false},
        {"both let go", true, true, true, false},
        {"none let go", false, false, true, false},
        {"one let go, the dependency fails", true, false, false, false},
        {"both let go, the dependency fails", true, true, false, false},
        {"one let go, then the reset", true, false, true, true},
        {"both let go, then the reset", true, true, true, true},
    };
    for (const SharedDependencyRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        SetUp();
        Add("d", {}, row.dependencyOnDevice);
        Add("a", {"d"});
        Add("b", {"d"});
        bundletest::Fake().time = 5.0f;
        bundletest::Fake().loadsDone = false;
        ASSERT_NE(nullptr, table->Request("a", false));
        ASSERT_NE(nullptr, table->Request("b", false));
        Frame(); // the loads start (the dependency's fails at once without its file)
        if (row.releaseA)
        {
            EXPECT_TRUE(table->Release("a"));
        }
        if (row.releaseB)
        {
            EXPECT_TRUE(table->Release("b"));
        }
        Frame();
        bundletest::Fake().loadsDone = true;
        if (row.reset)
        {
            for (int i = 0; i < 10 && table->AnyLoading(); ++i)
                Frame();
            ASSERT_FALSE(table->AnyLoading());
            table->UnloadAll();
        }
        for (int i = 0; i < 12; ++i)
            Frame(0.25f);
        auto unloadsOf = [&](const std::string& name) {
            size_t n = 0;
            for (const std::string& unload : bundletest::Fake().unloads)
                n += unload.rfind(PathOf(name) + ":", 0) == 0 ? 1 : 0;
            return n;
        };
        const bool aGone = row.reset || row.releaseA, bGone = row.reset || row.releaseB;
        const bool dGone = aGone && bGone;
        EXPECT_EQ(aGone, table->Find("a") == nullptr);
        EXPECT_EQ(bGone, table->Find("b") == nullptr);
        EXPECT_EQ(dGone, table->Find("d") == nullptr);
        EXPECT_EQ(aGone ? 1u : 0u, unloadsOf("a"));
        EXPECT_EQ(bGone ? 1u : 0u, unloadsOf("b"));
        EXPECT_EQ(dGone && row.dependencyOnDevice ? 1u : 0u, unloadsOf("d"));
        if (BundleRecord* d = table->Find("d"))
        {
            EXPECT_EQ(int32_t((aGone ? 0 : 1) + (bGone ? 0 : 1)), d->RefCount);
            EXPECT_EQ(0, d->PendingReleases);
        }
        EXPECT_FALSE(table->AnyLoading());
        TearDown();
    }
}
} // namespace bundletabletests
