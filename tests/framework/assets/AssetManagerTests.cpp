#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <map>
#include "engine/scripting/api/EngineRecords.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetManagerScripts.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/assets/RemoteIndex.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Format.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/bundles/BundleTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace assetmanagertests
{
using VelmoraRuntime::AssetID;
using VelmoraRuntime::AssetManager;

struct FakeManifest
{
    std::vector<std::string> names;
    std::vector<std::string> variants;
    std::map<std::string, QuarnEngine::Hash128> hashes;
    std::map<std::string, std::vector<std::string>> dependencies;
};
FakeManifest& Manifest()
{
    static FakeManifest manifest;
    return manifest;
}
QuarnEngine::Hash128 HashOf(managed::Object*, const std::string& name)
{
    auto it = Manifest().hashes.find(name);
    return it != Manifest().hashes.end() ? it->second : QuarnEngine::Hash128(0, 0, 0, 0);
}
std::vector<std::string> DependenciesOf(managed::Object*, const std::string& name)
{
    auto it = Manifest().dependencies.find(name);
    return it != Manifest().dependencies.end() ? it->second : std::vector<std::string>();
}
std::vector<std::string> AllBundles(managed::Object*, bool withVariant)
{
    return withVariant ? Manifest().variants : Manifest().names;
}
const VelmoraRuntime::BundleTable::ManifestCalls kCalls = {&HashOf, &DependenciesOf, &AllBundles};

managed::Ref<managed::String> S(const char* text)
{
    return managed::String::NewUTF8(text);
}

class AssetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AssetManager::Shutdown();
        bundletest::Start();
        webscriptingtest::ScriptLog().clear();
        Manifest() = FakeManifest();
        VelmoraRuntime::BundleTable::SetManifestCalls(&kCalls);
        // The shipped manifest bundle, the package list and the alias file.
        Streaming("bundles/bundles", "BUNDLE manifest asset:assetbundlemanifest");
        Streaming("bundle_aliases.txt", "startup_" + std::string(32, '0') + " bundles/startup_x\nbroken line here\n");
        Streaming("packages.txt", "bundles/bundles\nbundles/startup_x\nbundle_aliases.txt\n");
        type = managed::TypeObject::Of(QuarnEngine::Object::StaticClass());
    }
    void TearDown() override
    {
        AssetManager::Shutdown();
        VelmoraRuntime::BundleTable::SetManifestCalls(nullptr);
    }
    void Streaming(const std::string& relative, const std::string& text)
    {
        bundletest::WriteFile(bundletest::Fake().streamingPath + "/" + relative, text);
    }
    void Add(const std::string& name, const std::string& content, std::vector<std::string> dependencies = {})
    {
        uint32_t n = uint32_t(Manifest().hashes.size() + 1);
        QuarnEngine::Hash128 hash(n, 7, 7, 7);
        Manifest().names.push_back(name);
        Manifest().hashes[name] = hash;
        Manifest().dependencies[name] = std::move(dependencies);
        if (!content.empty())
            bundletest::WriteFile(AssetManager::Resolver()->GetLocalPath(name, hash), content);
    }
    template <typename R>
    bool FramesUntilDone(R& request, int limit = 50)
    {
        for (int i = 0; i < limit && request->KeepWaiting(); ++i)
            AssetManager::Update();
        return !request->KeepWaiting();
    }
    // Runs an enumerator the way the coroutine stepper does, one frame per step (a routine
    // already stepped waits on its current yield first).
    bool RunRoutine(managed::Enumerator routine, int limit = 20000)
    {
        for (int i = 0; i < limit; ++i)
        {
            managed::Ref<managed::Object> current = routine->get_Current();
            auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
            while (wait != nullptr && wait->KeepWaiting() && ++i < limit)
            {
                AssetManager::Update();
                VelmoraRuntime::Scheduler::Drain();
                webscriptingtest::RequestEnvironment::PumpOnce();
            }
            if (!routine->MoveNext())
                return true;
        }
        return false;
    }
    managed::Ref<managed::TypeObject> type;
};

TEST_F(AssetManagerTest, TheBootstrapRoadLoadsTheManifestThenAssets)
{
    // The alias file is read once, when the state is made.
    EXPECT_EQ(1u, AssetManager::Resolver()->GetAliases().size());
    EXPECT_EQ(1u, webscriptingtest::CountLogged(0)); // the broken alias line

    managed::Ref<QuarnEngine::ConditionalYield> reset = AssetManager::Reset();
    EXPECT_FALSE(reset->KeepWaiting());

    // No manifest yet: an error request at once.
    managed::Ref<VelmoraRuntime::LoadObjectRequest> early = AssetManager::LoadObject(AssetID::Parse(S("ui:button").Get()), type.Get());
    EXPECT_FALSE(early->KeepWaiting());
    EXPECT_NE(std::string::npos, early->Error.find("ui")) << early->Error;
    EXPECT_EQ(0u, AssetManager::PendingCount());

    managed::Ref<VelmoraRuntime::ManifestRequest> manifest = AssetManager::LoadManifest("bundles");
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(AssetManager::HasFrameListener());
    ASSERT_TRUE(FramesUntilDone(manifest));
    EXPECT_EQ("", manifest->Error);
    ASSERT_TRUE(AssetManager::HasManifest());
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("bundles"));
    AssetManager::SetLocalOnly(true);

    Add("ui", "BUNDLE ui asset:button asset:icon", {"common"});
    Add("common", "BUNDLE common");
    managed::Ref<VelmoraRuntime::LoadObjectRequest> first = AssetManager::LoadObject(AssetID::Parse(S("ui:button").Get()), type.Get());
    managed::Ref<VelmoraRuntime::LoadObjectRequest> second = AssetManager::LoadObjectRequest("ui", "missing", type.Get());
    ASSERT_TRUE(FramesUntilDone(first));
    ASSERT_TRUE(FramesUntilDone(second));
    EXPECT_EQ("button", bundletest::AssetName(first->GetAsset().Get()));
    EXPECT_EQ("", second->Error);
    EXPECT_FALSE(second->GetAsset());
    EXPECT_EQ(2, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_EQ(0u, AssetManager::PendingCount());

    managed::Ref<VelmoraRuntime::LoadObjectRequest> now = AssetManager::LoadObjectNowRequest("ui", "icon", type.Get());
    ASSERT_TRUE(FramesUntilDone(now));
    EXPECT_EQ("icon", bundletest::AssetName(now->GetAsset().Get()));
    EXPECT_EQ("icon", bundletest::AssetName(AssetManager::LoadObjectNow("ui", "icon", type.Get()).Get()));
    EXPECT_FALSE(AssetManager::LoadObjectNow("absent", "icon", type.Get()));

    // Two references, released twice, then the timer.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
    EXPECT_FALSE(AssetManager::UnloadAssetBundle("never"));
    bundletest::Fake().time += 1.5f;
    AssetManager::Update();
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("ui"));

    // Reset: the wait ends once nothing loads; the table is emptied and the update removed.
    managed::Ref<QuarnEngine::ConditionalYield> wait = AssetManager::Reset();
    EXPECT_FALSE(AssetManager::HasManifest());
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_FALSE(AssetManager::HasFrameListener());
    EXPECT_EQ(0u, AssetManager::Table()->RecordCount());
}

TEST_F(AssetManagerTest, TheScriptLoaderInterfaceUsesTheSynchronousForms)
{
    managed::Ref<VelmoraRuntime::AssetManagerScripts> scripts = managed::New<VelmoraRuntime::AssetManagerScripts>();
    EXPECT_FALSE(scripts->get_Manifest());
    AssetManager::Table()->Manifest = managed::New<QuarnEngine::Shader>();
    Add("luascripts_index", "BUNDLE index asset:assets/luascripts/index.txt");
    managed::Ref<managed::Object> asset =
        scripts->LoadAsset(S("luascripts_index").Get(), S("assets/luascripts/index.txt").Get(), QuarnEngine::Object::StaticClass());
    EXPECT_EQ("assets/luascripts/index.txt", bundletest::AssetName(static_cast<QuarnEngine::Object*>(asset.Get())));
    EXPECT_FALSE(scripts->LoadAsset(S("absent").Get(), S("x").Get(), QuarnEngine::Object::StaticClass()));
    EXPECT_TRUE(scripts->LoadBundle(S("luascripts_index").Get()));
    EXPECT_FALSE(scripts->LoadBundle(S("absent").Get()));
    EXPECT_EQ(2, AssetManager::Table()->Find("luascripts_index")->RefCount);
    scripts->UnloadAssetBundle(S("luascripts_index").Get());
    scripts->UnloadAssetBundle(S("absent").Get());
    EXPECT_EQ(1, AssetManager::Table()->Find("luascripts_index")->RefCount);
    managed::Ref<VelmoraLua::ScriptBundleManifest> manifest = scripts->get_Manifest();
    ASSERT_TRUE(manifest);
    managed::Ref<managed::Array> names = manifest->GetAllAssetBundles();
    ASSERT_EQ(1u, names->GetLength());
    EXPECT_EQ("luascripts_index", managed::Utf8Of(managed::ViewOf(static_cast<managed::String*>(names->GetRef(0)))));
}

TEST_F(AssetManagerTest, ScriptFacingMembersAreRegistered)
{
    managed::Class* klass = VelmoraRuntime::RegisterAssetClasses();
    ASSERT_NE(nullptr, klass);
    EXPECT_NE(nullptr, managed::FindMethod(klass, "LoadObjectWithCallback", 3));
    const managed::Method* unload = managed::FindMethod(klass, "UnloadAssetBundle", 1);
    ASSERT_NE(nullptr, unload);
    managed::Ref<managed::String> name = S("never");
    void* args[] = {name.Get()};
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = unload->Invoke(nullptr, args, error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*static_cast<bool*>(static_cast<managed::BoxedValue*>(result.Get())->GetValue()));
    managed::Class* id = managed::ClassOf<AssetID>();
    ASSERT_NE(nullptr, id);
    const managed::Method* toText = managed::FindMethod(id, "ToString", 0);
    ASSERT_NE(nullptr, toText);
    AssetID parsed = AssetID::Parse(S("ui:button").Get());
    managed::Ref<managed::Object> text = toText->Invoke(&parsed, nullptr, error);
    ASSERT_FALSE(error);
    EXPECT_EQ("ui:button", managed::Utf8Of(managed::ViewOf(static_cast<managed::String*>(text.Get()))));

    // Parse answers a boxed AssetID holding the only references to its two new names.
    const managed::Method* parse = managed::FindMethod(id, "Parse", 1);
    ASSERT_NE(nullptr, parse);
    EXPECT_TRUE(parse->IsStatic());
    managed::Ref<managed::Object> boxed;
    {
        managed::Ref<managed::String> source = S("sounds:click");
        void* parseArgs[] = {source.Get()};
        boxed = parse->Invoke(nullptr, parseArgs, error);
    }
    ASSERT_FALSE(error);
    ASSERT_TRUE(boxed);
    ASSERT_EQ(id, boxed->GetClass());
    managed::CollectGarbage();
    const AssetID& inBox = managed::Unbox<AssetID>(boxed.Get());
    EXPECT_EQ("sounds", managed::Utf8Of(managed::ViewOf(inBox.BundleName.Get())));
    EXPECT_EQ("click", managed::Utf8Of(managed::ViewOf(inBox.AssetName.Get())));
    EXPECT_EQ(1u, inBox.BundleName->GetRefCount());
    text = toText->Invoke(managed::ValueAddress(boxed.Get()), nullptr, error);
    ASSERT_FALSE(error);
    EXPECT_EQ("sounds:click", managed::Utf8Of(managed::ViewOf(static_cast<managed::String*>(text.Get()))));
    managed::Ref<managed::String> bad = S("no separator");
    void* badArgs[] = {bad.Get()};
    EXPECT_FALSE(parse->Invoke(nullptr, badArgs, error));
    ASSERT_TRUE(error);
    EXPECT_STREQ("FormatException", error->GetClass()->name);
}

TEST_F(AssetManagerTest, CallbackRoutinesDeliverResults)
{
    webscriptingtest::RequestEnvironment env; // RunRoutine pumps the engine's callbacks
    AssetManager::Table()->Manifest = managed::New<QuarnEngine::Shader>();
    AssetManager::SetLocalOnly(true);
    Add("ui", "BUNDLE ui asset:button");
    Add("levels", "BUNDLE levels");
    std::string delivered = "not called";
    ASSERT_TRUE(RunRoutine(AssetManager::LoadObjectRoutine(AssetID::Parse(S("ui:button").Get()), type, false,
                                                           [&](QuarnEngine::Object* asset) { delivered = bundletest::AssetName(asset); })));
    EXPECT_EQ("button", delivered);
    size_t errors = webscriptingtest::CountLogged(0);
    QuarnEngine::Object* missing = reinterpret_cast<QuarnEngine::Object*>(1);
    ASSERT_TRUE(RunRoutine(AssetManager::LoadObjectRoutine(AssetID::Parse(S("absent:x").Get()), type, true,
                                                           [&](QuarnEngine::Object* asset) { missing = asset; })));
    EXPECT_EQ(nullptr, missing);
    EXPECT_GT(webscriptingtest::CountLogged(0), errors); // the request's error is logged

    // Without a progress callback no frame listener is registered.
    int32_t listeners = VelmoraRuntime::Scheduler::GetFrameListenerCount();
    bool done = false;
    managed::Enumerator plain = AssetManager::LoadSceneRoutine(AssetID::Parse(S("levels:Forest.quarn").Get()), 0, false,
                                                               [&] { done = true; }, nullptr);
    ASSERT_TRUE(plain->MoveNext());
    EXPECT_EQ(listeners, VelmoraRuntime::Scheduler::GetFrameListenerCount());
    std::vector<float> progress;
    managed::Enumerator withProgress = AssetManager::LoadSceneRoutine(
        AssetID::Parse(S("levels:Cave.quarn").Get()), 1, false, [] {}, [&](float p) { progress.push_back(p); });
    ASSERT_TRUE(withProgress->MoveNext());
    EXPECT_EQ(listeners + 1, VelmoraRuntime::Scheduler::GetFrameListenerCount());
    ASSERT_TRUE(RunRoutine(std::move(withProgress)));
    EXPECT_EQ(listeners, VelmoraRuntime::Scheduler::GetFrameListenerCount());
    EXPECT_FALSE(progress.empty());
    ASSERT_TRUE(RunRoutine(std::move(plain)));
    EXPECT_TRUE(done);
}

TEST_F(AssetManagerTest, AMissingManifestBundleGivesNoRequest)
{
    EXPECT_FALSE(AssetManager::LoadManifest("nothere"));
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("nothere"));
    EXPECT_GE(webscriptingtest::CountLogged(0), 2u);
}

TEST_F(AssetManagerTest, ResetEndsRequestsThatHadNotStarted)
{
    ASSERT_TRUE(AssetManager::LoadManifest("bundles"));
    AssetManager::Table()->Manifest = managed::New<QuarnEngine::Shader>();
    Add("slow", "BUNDLE slow asset:a");
    bundletest::Fake().loadsDone = false;
    managed::Ref<VelmoraRuntime::LoadObjectRequest> request = AssetManager::LoadObjectRequest("slow", "a", type.Get());
    AssetManager::Update();
    EXPECT_TRUE(request->KeepWaiting());
    managed::Ref<QuarnEngine::ConditionalYield> wait = AssetManager::Reset();
    EXPECT_FALSE(request->KeepWaiting());
    EXPECT_NE("", request->Error);
    EXPECT_TRUE(wait->KeepWaiting()); // a bundle is still loading
    bundletest::Fake().loadsDone = true;
    AssetManager::Loader()->Update();
    EXPECT_FALSE(wait->KeepWaiting());
}

// A level's asset requests as its scripts make them, against the model: an asset of a listed
// bundle on disk answers that asset; an asset the bundle lacks answers nothing without an error;
// a listed bundle without a file or with a damaged one answers an error; an unlisted bundle an
// error at once; each request holds one reference of its bundle that the script gives back, and
// the released bundles (and the dependency they share) all go. Then the same requests across a
// reset (a scene change) while the bundles still load: every request ends.
TEST_F(AssetManagerTest, ALevelsRequestsEndWithTheModelsAnswersAndGiveEveryBundleBack)
{
    AssetManager::Table()->Manifest = managed::New<QuarnEngine::Shader>();
    AssetManager::SetLocalOnly(true);
    const int kBundles = 40, kAssets = 25;
    Add("common", "BUNDLE common asset:shared");
    for (int b = 0; b < kBundles; ++b)
    {
        std::string content = "BUNDLE lvl" + std::to_string(b);
        for (int a = 0; a < kAssets; ++a)
            content += " asset:a" + std::to_string(a);
        Add("lvl" + std::to_string(b), content, {"common"});
    }
    Add("gone", "", {"common"});
    Add("damaged", "GARBAGE\x01\x02", {"common"});
    struct Made
    {
        std::string bundle, asset;
        managed::Ref<VelmoraRuntime::LoadObjectRequest> request;
    };
    auto makeAll = [&](std::vector<Made>& made, std::map<std::string, int>& refs) {
        for (int b = 0; b < kBundles; ++b)
        {
            const std::string bundle = "lvl" + std::to_string(b);
            for (int a = 0; a < kAssets; ++a)
            {
                const std::string asset = "a" + std::to_string(a);
                // The same asset twice, then once through the load-now form.
                made.push_back({bundle, asset, AssetManager::LoadObject(AssetID::Parse(S((bundle + ":" + asset).c_str()).Get()), type.Get())});
                made.push_back({bundle, asset, AssetManager::LoadObjectRequest(bundle, asset, type.Get())});
                made.push_back({bundle, asset, AssetManager::LoadObjectNowRequest(bundle, asset, type.Get())});
                refs[bundle] += 3;
            }
            made.push_back({bundle, "zz", AssetManager::LoadObjectRequest(bundle, "zz", type.Get())});
            ++refs[bundle];
        }
        for (const char* bundle : {"gone", "damaged"})
            for (int i = 0; i < 3; ++i)
            {
                made.push_back({bundle, "a0", AssetManager::LoadObjectRequest(bundle, "a0", type.Get())});
                ++refs[bundle];
            }
        made.push_back({"nowhere", "a0", AssetManager::LoadObjectRequest("nowhere", "a0", type.Get())});
    };
    auto answers = [](const Made& m) {
        return m.bundle.rfind("lvl", 0) == 0 && m.asset != "zz";
    };
    auto fails = [](const Made& m) { return m.bundle.rfind("lvl", 0) != 0; };

    std::vector<Made> made;
    std::map<std::string, int> refs;
    const auto started = std::chrono::steady_clock::now();
    makeAll(made, refs);
    int frames = 0;
    for (bool waiting = true; waiting && frames < 50; ++frames)
    {
        AssetManager::Update();
        waiting = false;
        for (const Made& m : made)
            waiting = waiting || m.request->KeepWaiting();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu requests over %d bundles answered in %d frames, %.3f s\n", made.size(), kBundles + 3, frames, seconds);
    int wrong = 0;
    for (const Made& m : made)
    {
        const bool gotAsset = bool(m.request->GetAsset());
        const bool ok = !m.request->KeepWaiting() && gotAsset == answers(m) &&
                        (!gotAsset || bundletest::AssetName(m.request->GetAsset().Get()) == m.asset) &&
                        m.request->Error.empty() == !fails(m);
        if (!ok && ++wrong <= 5)
            ADD_FAILURE() << m.bundle << ":" << m.asset << " waiting " << m.request->KeepWaiting() << " asset " << gotAsset
                          << " error '" << m.request->Error << "'";
    }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(0u, AssetManager::PendingCount());
    for (const auto& [bundle, count] : refs)
    {
        VelmoraRuntime::BundleRecord* record = AssetManager::Table()->Find(bundle);
        ASSERT_NE(nullptr, record) << bundle;
        EXPECT_EQ(count, record->RefCount) << bundle;
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(AssetManager::UnloadAssetBundle(bundle));
    }
    made.clear();
    for (int i = 0; i < 100 && AssetManager::Table()->RecordCount() > 0; ++i)
    {
        bundletest::Fake().time += 1.5f;
        AssetManager::Update();
    }
    EXPECT_EQ(0u, AssetManager::Table()->RecordCount()) << "every released bundle, and the dependency, went";
    for (const char* n : {"common", "gone", "damaged"})
        if (VelmoraRuntime::BundleRecord* r = AssetManager::Table()->Find(n))
            ADD_FAILURE() << "left " << n << " with " << r->RefCount << " references, error '" << r->Error << "'";
    // A failed bundle given back is asked anew: once its file is there, it loads.
    bundletest::WriteFile(AssetManager::Resolver()->GetLocalPath("gone", Manifest().hashes["gone"]), "BUNDLE gone asset:a0");
    managed::Ref<VelmoraRuntime::LoadObjectRequest> again = AssetManager::LoadObjectRequest("gone", "a0", type.Get());
    ASSERT_TRUE(FramesUntilDone(again));
    EXPECT_EQ("", again->Error);
    EXPECT_TRUE(again->GetAsset());
    again = nullptr;
    EXPECT_TRUE(AssetManager::UnloadAssetBundle("gone"));
    for (int i = 0; i < 10 && AssetManager::Table()->RecordCount() > 0; ++i)
    {
        bundletest::Fake().time += 1.5f;
        AssetManager::Update();
    }
    EXPECT_EQ(0u, AssetManager::Table()->RecordCount());

    // The same requests, their bundles still loading when a reset (a scene change) comes.
    bundletest::Fake().loadsDone = false;
    refs.clear();
    makeAll(made, refs);
    AssetManager::Update();
    managed::Ref<QuarnEngine::ConditionalYield> wait = AssetManager::Reset();
    int stillWaiting = 0;
    for (const Made& m : made)
        stillWaiting += m.request->KeepWaiting();
    EXPECT_EQ(0, stillWaiting) << "no request outlives the reset";
    bundletest::Fake().loadsDone = true;
    for (int i = 0; i < 10 && wait->KeepWaiting(); ++i)
        AssetManager::Loader()->Update();
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_EQ(0u, AssetManager::Table()->RecordCount());
}

TEST_F(AssetManagerTest, QueriesDigestAndNames)
{
    AssetManager::Table()->Manifest = managed::New<QuarnEngine::Shader>();
    Add("a", "BUNDLE a asset:assets/ui/one.png asset:two", {"b"});
    Add("b", "");
    Manifest().variants = {"a"};
    EXPECT_TRUE(AssetManager::IsBundleLocal("a"));
    EXPECT_FALSE(AssetManager::IsBundleLocal("b"));
    EXPECT_EQ(std::vector<std::string>{"b"}, AssetManager::GetAllDependencies("a"));
    EXPECT_EQ(std::vector<std::string>{"b"}, AssetManager::GetBundlesToDownload("a"));
    uint32_t h = 397u;
    for (const char* name : {"a", "b", "a"})
    {
        QuarnEngine::Hash128 x = Manifest().hashes[name];
        h = (h * 397u) ^ (x.m_u32_0 ^ x.m_u32_1 ^ x.m_u32_2 ^ x.m_u32_3);
    }
    char expected[16];
    snprintf(expected, sizeof(expected), "%08x", h);
    EXPECT_EQ(expected, AssetManager::ManifestDigest(AssetManager::Manifest().Get()));
    AssetManager::SetStoredNames({"x", "y"});
    EXPECT_EQ(2u, AssetManager::GetStoredNames().size());
    AssetManager::WriteBundleFolderText("hello");
    EXPECT_EQ("hello", AssetManager::ReadBundleFolderText());
    EXPECT_TRUE(AssetManager::IsInStreamingIndex("bundles/bundles"));
    AssetManager::DeleteLocalBundles();
    EXPECT_FALSE(AssetManager::IsBundleLocal("a"));
    AssetManager::Table()->Manifest = nullptr;
    EXPECT_EQ("NullReferenceException", webscriptingtest::RaisedClass([] { AssetManager::IsBundleLocal("a"); }));
}

TEST_F(AssetManagerTest, DownloadsFromTheServerWithCallbacks)
{
    webscriptingtest::RequestEnvironment env;
    testsupport::TestHttpServer server([](const testsupport::TestHttpRequest& request) {
        testsupport::TestHttpResponse response;
        response.body = "BUNDLE " + request.target;
        if (request.target.find("/remote_index.txt") != std::string::npos)
            response.body = "level 4\n";
        return response;
    });
    AssetManager::SetBaseUrl(server.Url("/cdn"));
    AssetManager::Table()->Manifest = managed::New<QuarnEngine::Shader>();
    Add("maps", "");
    std::vector<std::string> started;
    AssetManager::AddDownloadStarted([&](const std::string& url) { started.push_back(url); });
    std::vector<int32_t> fourth;
    std::string error = "not called";
    ASSERT_TRUE(RunRoutine(AssetManager::DownloadBundleRoutine(
        "maps", QuarnEngine::Hash128(0, 0, 0, 0), true, [&](float, int32_t, int32_t, int32_t d) { fourth.push_back(d); },
        [&](const std::string& e) { error = e; })));
    EXPECT_EQ("", error);
    ASSERT_EQ(1u, started.size());
    EXPECT_TRUE(AssetManager::IsBundleLocal("maps"));
    EXPECT_FALSE(fourth.empty()); // progress ran from the frame listener
    for (int32_t d : fourth)
        EXPECT_EQ(0, d);
    EXPECT_EQ(0, VelmoraRuntime::Scheduler::GetFrameListenerCount());

    // Unlisted: done with the error at once, no progress.
    fourth.clear();
    EXPECT_EQ("NullReferenceException", webscriptingtest::RaisedClass([&] {
                  AssetManager::Table()->Manifest = nullptr;
                  AssetManager::DownloadBundle("maps");
              }));
    AssetManager::Table()->Manifest = managed::New<QuarnEngine::Shader>();
    ASSERT_TRUE(RunRoutine(AssetManager::DownloadBundleRoutine(
        "unlisted", QuarnEngine::Hash128(0, 0, 0, 0), true, [&](float, int32_t, int32_t, int32_t d) { fourth.push_back(d); },
        [&](const std::string& e) { error = e; })));
    EXPECT_EQ(VelmoraRuntime::BundleLoader::kNoHashError, error);
    EXPECT_TRUE(fourth.empty());

    // Already present: a request done at once with zero statistics.
    managed::Ref<VelmoraRuntime::DownloadRequest> present = AssetManager::DownloadBundle("maps");
    EXPECT_FALSE(present->KeepWaiting());
    EXPECT_EQ(0u, present->DownloadedBytes());

    std::string indexError = "not called";
    int32_t level = 0;
    ASSERT_TRUE(RunRoutine(AssetManager::FetchRemoteIndexRoutine([&](const std::string& e, VelmoraRuntime::RemoteIndex* index) {
        indexError = e;
        level = index->Get("level");
    })));
    EXPECT_EQ("", indexError);
    EXPECT_EQ(4, level);
}
} // namespace assetmanagertests
