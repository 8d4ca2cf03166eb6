// The asset manager's bootstrap road on real bundle files: archives written with the content
// tools (an AssetBundle object and text assets, or the manifest), opened by the engine's own
// bundle loading (the AssetBundle bindings, the preload manager, the bundle manager), with the
// manifest read through the engine's AssetBundleManifest. Only the clock and the two folders
// are the test's own.
#include <gtest/gtest.h>
#include "engine/core/log/CallbackArray.h"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/Hash128.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleBindings.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "tests/support/ResidentMemory.h"
#include "framework/bundles/BundleRequest.h"
#include "framework/logging/LogChannel.h"
#include "lua/runtime/ScriptAssetManager.h"
#include "lua/runtime/ScriptLoader.h"
#include "platform/managed/Format.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/assets/realbundles/RealBundleSupport.h"

namespace realbundletests
{
using VelmoraRuntime::AssetID;
using VelmoraRuntime::AssetManager;

// ---- the test's engine: folders and clock only --------------------------------------------
using Environment = realbundlesupport::Folders;
Environment& Env()
{
    static Environment env;
    return env;
}

void StartEngine()
{
    static bool started = [] {
        realbundlesupport::StartTextBundleEngine();
        realbundlesupport::RegisterFolderCalls(&Env());
        return true;
    }();
    (void)started;
}

// ---- bundle files written with the content tools ------------------------------------------
using realbundlesupport::HashedLocalPath;
using realbundlesupport::LocalPath;
using realbundlesupport::ManifestEntry;
using realbundlesupport::StreamOf;
using realbundlesupport::TextEntry;
using realbundlesupport::TextOf;
using realbundlesupport::WriteManifestBundle;
using realbundlesupport::WriteTextBundle;

managed::Ref<managed::String> S(const char* text)
{
    return managed::String::NewUTF8(text);
}

class RealBundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartEngine();
        AssetManager::Shutdown();
        VelmoraRuntime::BundleTable::SetManifestCalls(nullptr); // the engine's manifest
        Env() = Environment();
        ASSERT_TRUE(realbundlesupport::MakeFolders(Env(), "realbundles"));
        VelmoraRuntime::BundleRequest::MaxWritesPerFrame = 5;
        VelmoraRuntime::BundleRequest::WritesThisFrame = 0;
        webscriptingtest::ScriptLog().clear();
        textType = managed::TypeObject::Of(QuarnEngine::RegisterTextAssetClass());
    }
    void TearDown() override
    {
        AssetManager::Shutdown();
        GetPreloadManager().WaitForAll();
        ScriptingGarbageCollect();
        realbundlesupport::RemoveFolders(Env());
    }
    // One frame: the engine's main-thread loading step, then the manager's update.
    void Frame()
    {
        GetPreloadManager().RunMainThreadStep();
        AssetManager::Update();
        ScriptingGarbageCollect();
    }
    template <typename R>
    bool FramesUntilDone(R& request, int limit = 500)
    {
        for (int i = 0; i < limit && request->KeepWaiting(); ++i)
        {
            Frame();
            if (request->KeepWaiting())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !request->KeepWaiting();
    }
    // The streaming assets' package list (what the application package holds).
    void WritePackageList(const std::string& text) { ASSERT_TRUE(realbundlesupport::WritePackageList(Env(), text)); }
    // The shipped manifest bundle (named after the bundle folder, in the streaming assets)
    // loaded through LoadManifest, then the content bundles written under name + separator +
    // the hash the manifest gives: "ui" (two text assets) depending on "common".
    void LoadManifestAndWriteBundles()
    {
        const std::string folder = VelmoraRuntime::BundlePathResolver::kPackageSubFolder;
        ASSERT_TRUE(WriteManifestBundle(Env().streaming + "/" + folder + "/" + folder, folder,
                                        {{"common", {}}, {"ui", {0}}}));
        WritePackageList(folder + "/" + folder + "\n");
        managed::Ref<VelmoraRuntime::ManifestRequest> manifest = AssetManager::LoadManifest(folder);
        ASSERT_TRUE(manifest);
        ASSERT_TRUE(FramesUntilDone(manifest));
        EXPECT_EQ("", manifest->Error);
        ASSERT_TRUE(AssetManager::HasManifest());
        AssetManager::SetLocalOnly(true);
        ASSERT_TRUE(WriteTextBundle(LocalPath("ui"), "ui",
                                    {{"assets/ui/greeting.txt", "greeting", "hello from a real bundle"},
                                     {"assets/ui/farewell.txt", "farewell", "goodbye"}}));
        ASSERT_TRUE(
            WriteTextBundle(LocalPath("common"), "common", {{"assets/common/shared.txt", "shared", "shared"}}));
    }
    managed::Ref<managed::TypeObject> textType;
};

TEST_F(RealBundleTest, ManifestBundleThenATextAssetByAssetIDWithReferenceCountsAndDelayedUnloading)
{
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    EXPECT_EQ(AssetManager::Manifest()->GetClass(), QuarnEngine::AssetBundleManifest::StaticClass());
    EXPECT_EQ(AssetManager::GetAllDependencies("ui"), std::vector<std::string>{"common"});
    EXPECT_TRUE(AssetManager::IsBundleLocal("ui"));

    // An asset by AssetID: the bundle and its dependency load through the engine.
    managed::Ref<VelmoraRuntime::LoadObjectRequest> first =
        AssetManager::LoadObject(AssetID::Parse(S("ui:assets/ui/greeting.txt").Get()), textType.Get());
    managed::Ref<VelmoraRuntime::LoadObjectRequest> second =
        AssetManager::LoadObjectRequest("ui", "assets/ui/farewell.txt", textType.Get());
    ASSERT_TRUE(FramesUntilDone(first));
    ASSERT_TRUE(FramesUntilDone(second));
    EXPECT_EQ("", first->Error);
    EXPECT_EQ("hello from a real bundle", TextOf(first->GetAsset().Get()));
    EXPECT_EQ("goodbye", TextOf(second->GetAsset().Get()));
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    ASSERT_NE(nullptr, AssetManager::Table()->Find("common"));
    EXPECT_EQ(2, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_EQ(1, AssetManager::Table()->Find("common")->RefCount);
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("common"));
    EXPECT_EQ(0u, AssetManager::PendingCount());

    // The synchronous forms on the loaded bundle: one more reference each.
    EXPECT_EQ("goodbye", TextOf(AssetManager::LoadObjectNow("ui", "assets/ui/farewell.txt", textType.Get()).Get()));
    EXPECT_EQ(3, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_FALSE(AssetManager::LoadObjectNow("ui", "assets/ui/absent.txt", textType.Get()));
    std::vector<std::string> names = AssetManager::GetAssetNames("ui", true);
    EXPECT_EQ(names, (std::vector<std::string>{"assets/ui/farewell.txt", "assets/ui/greeting.txt"}));

    // Released to zero: the bundle stays until a second after, then the engine unloads it.
    const int held = AssetManager::Table()->Find("ui")->RefCount;
    for (int i = 0; i < held; ++i)
        EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
    Env().time += 0.5f;
    Frame();
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    Env().time += 0.8f;
    Frame();
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("ui"));
    EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded(StreamOf("ui").c_str()));

    // The dependency went with it in the same way.
    Env().time += 1.5f;
    Frame();
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("common"));
    EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("common"));

    // Reset: the table empties and the manifest bundle is unloaded too.
    managed::Ref<QuarnEngine::ConditionalYield> wait = AssetManager::Reset();
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_FALSE(AssetManager::HasManifest());
}
TEST_F(RealBundleTest, ARequestWhoseEngineLoadRaisesFailsAloneAndLaterLoadsStillComplete)
{
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    // An empty asset name and a null type make the engine's load raise an argument error.
    managed::Ref<VelmoraRuntime::LoadObjectRequest> emptyName =
        AssetManager::LoadObjectRequest("ui", "", textType.Get());
    managed::Ref<VelmoraRuntime::LoadObjectRequest> noType =
        AssetManager::LoadObjectRequest("ui", "assets/ui/greeting.txt", nullptr);
    ASSERT_TRUE(emptyName && noType);
    ASSERT_TRUE(FramesUntilDone(emptyName));
    ASSERT_TRUE(FramesUntilDone(noType));
    EXPECT_NE("", emptyName->Error);
    EXPECT_NE("", noType->Error);
    EXPECT_FALSE(emptyName->GetAsset());
    EXPECT_EQ(0u, AssetManager::PendingCount());

    managed::Ref<VelmoraRuntime::LoadObjectRequest> later =
        AssetManager::LoadObjectRequest("ui", "assets/ui/farewell.txt", textType.Get());
    ASSERT_TRUE(FramesUntilDone(later));
    EXPECT_EQ("", later->Error);
    EXPECT_EQ("goodbye", TextOf(later->GetAsset().Get()));
    for (int i = 0; i < 3; ++i)
        AssetManager::UnloadAssetBundle("ui");
}

// The package loader over a real bundle of the engine: a script bundle read as the player reads
// it (the engine's bundle, text asset, unload and registration watch calls).
class EnginePackage : public VelmoraLua::ScriptAssetBundle
{
    MANAGED_OBJECT(EnginePackage)
public:
    managed::Ref<QuarnEngine::Object> bundle;
    QuarnEngine::AssetBundle* Bundle() const { return static_cast<QuarnEngine::AssetBundle*>(bundle.Get()); }
    managed::Ref<managed::Object> LoadAsset(const managed::String* assetName, managed::Class* type) override
    {
        managed::Ref<managed::TypeObject> t = managed::TypeObject::Of(type);
        return managed::Ref<managed::Object>(Bundle()->LoadAsset(const_cast<managed::String*>(assetName), t.Get()).Get());
    }
    managed::Ref<managed::Array> GetAllAssetNames() override { return Bundle()->GetAllAssetNames(); }
    void Unload(bool unloadAllLoadedObjects) override { Bundle()->Unload(unloadAllLoadedObjects); }
};

// A module's text asset read by a require stays in memory only when someone else loaded it:
// one the read brought in is unloaded after it (also when loaded again under the same id, read
// back from disk), one a script loaded and holds is left to it, text readable.
TEST_F(RealBundleTest, ThePackageLoaderUnloadsOnlyTheModuleTextItsReadBroughtIn)
{
    static bool bound = [] {
        RegisterObjectBindings();
        if (managed::FindInternalCall("QuarnEngine.TextAsset::get_bytes") == nullptr)
            RegisterRuntimeBindings();
        if (managed::FindInternalCall("QuarnEngine.Resources::UnloadAsset") == nullptr)
            RegisterAssetBundleBindings();
        return true;
    }();
    (void)bound;
    const std::string path = Env().root + "/luapackage";
    ASSERT_TRUE(WriteTextBundle(path, "lua", {{"main.lua.bytes", "main.lua", "return 'main'"}}));
    managed::Ref<EnginePackage> package = managed::New<EnginePackage>();
    package->bundle = QuarnEngine::AssetBundle::LoadFromFile(S(path.c_str()).Get());
    ASSERT_TRUE(package->bundle);
    managed::Ref<VelmoraLua::ScriptLoader> loader = managed::New<VelmoraLua::ScriptLoader>();
    loader->set_ReadsFromPackages(true);
    loader->AddPackage(S("lua").Get(), package.Get());
    auto idOf = [](managed::Object* o) {
        return static_cast<::Object*>(static_cast<QuarnEngine::Object*>(o)->m_CachedPtr)->GetInstanceID();
    };
    auto read = [&]() {
        managed::Ref<managed::Array> bytes = loader->ReadFile(S("main").Get());
        return bytes ? std::string(static_cast<const char*>(bytes->GetData()), size_t(bytes->GetLength())) : std::string("(none)");
    };
    int32_t id = 0;
    {
        managed::Ref<managed::Object> peek = package->LoadAsset(S("main.lua.bytes").Get(), QuarnEngine::RegisterTextAssetClass());
        ASSERT_TRUE(peek);
        id = idOf(peek.Get());
        QuarnEngine::Resources::UnloadAsset(static_cast<QuarnEngine::Object*>(peek.Get()));
    }
    ASSERT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    struct Row
    {
        const char* what;
        bool heldBefore;
    };
    const Row rows[] = {{"nobody holds it", false}, {"a script loaded it", true}, {"nobody holds it again", false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        managed::Ref<managed::Object> held;
        if (row.heldBefore)
            held = package->LoadAsset(S("main.lua.bytes").Get(), QuarnEngine::RegisterTextAssetClass());
        EXPECT_EQ(read(), "return 'main'");
        EXPECT_EQ(FindObjectInInstanceIDMap(id) != nullptr, row.heldBefore);
        if (held)
        {
            EXPECT_EQ(idOf(held.Get()), id);
            EXPECT_EQ(TextOf(static_cast<QuarnEngine::Object*>(held.Get())), "return 'main'");
            QuarnEngine::Resources::UnloadAsset(static_cast<QuarnEngine::Object*>(held.Get()));
        }
    }
    loader->Dispose(); // the package's bundle with it
}

TEST_F(RealBundleTest, ThePlayersQuitDropsTheManagersStateWhileTheEngineRuns)
{
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    AssetManager::SetStoredNames({"kept"});
    ASSERT_TRUE(AssetManager::HasManifest());
    EngineCallbacks::Get()[kWillQuitCallbacks].Invoke();
    EXPECT_FALSE(AssetManager::HasFrameListener());
    EXPECT_TRUE(AssetManager::GetStoredNames().empty()) << "a new state is made on the next use";
    EXPECT_FALSE(AssetManager::HasManifest());
}

TEST_F(RealBundleTest, AnAssetIDParsedByTheScriptsLoadsATextAssetThroughTheCallbackRoutine)
{
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());

    // AssetID.Parse as the scripts call it: a boxed value, the only holder of its two names.
    managed::Class* idClass = VelmoraRuntime::RegisterAssetClasses() != nullptr ? managed::ClassOf<AssetID>() : nullptr;
    ASSERT_NE(nullptr, idClass);
    const managed::Method* parse = managed::FindMethod(idClass, "Parse", 1);
    ASSERT_NE(nullptr, parse);
    managed::Ref<managed::Object> boxed;
    {
        managed::Ref<managed::String> text = S("ui:assets/ui/greeting.txt");
        void* args[] = {text.Get()};
        managed::Ref<managed::Exception> error;
        boxed = parse->Invoke(nullptr, args, error);
        ASSERT_FALSE(error);
    }
    ScriptingGarbageCollect();
    ASSERT_TRUE(boxed);

    std::string loaded;
    int calls = 0;
    managed::Enumerator routine = AssetManager::LoadObjectRoutine(
        managed::Unbox<AssetID>(boxed.Get()), textType, false, [&](QuarnEngine::Object* asset) {
            ++calls;
            loaded = TextOf(asset);
        });
    boxed = nullptr;
    ScriptingGarbageCollect();
    for (int i = 0; i < 500 && routine->MoveNext(); ++i)
    {
        managed::Ref<managed::Object> current = routine->get_Current();
        auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
        // The loads finish on loading threads: frames with short waits, as in FramesUntilDone.
        for (int j = 0; j < 5000 && wait != nullptr && wait->KeepWaiting(); ++j)
        {
            Frame();
            if (wait->KeepWaiting())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(1, calls);
    EXPECT_EQ("hello from a real bundle", loaded);
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    EXPECT_EQ(1, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
}

// ---- the start-up operations: Initialize, LoadAssetBundle, SetPathMode ---------------------

// Error records of every channel, as "<channel>|<message>".
class ErrorCollector : public VelmoraRuntime::LogListener
{
    MANAGED_OBJECT(ErrorCollector)
public:
    void OnLog(VelmoraRuntime::LogItem item) override
    {
        if (item.Level != VelmoraRuntime::LogLevel::Error)
            return;
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(Utf8(item.ChannelName.Get()) + "|" + Utf8(item.Message.Get()));
    }
    static std::string Utf8(const managed::String* s) { return s ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
    std::mutex lock;
    std::vector<std::string> seen;
};

class StartUpTest : public RealBundleTest
{
protected:
    void SetUp() override
    {
        RealBundleTest::SetUp();
        UnloadContentBundles();
        errors = managed::New<ErrorCollector>();
        VelmoraRuntime::LogChannel::AddListener(errors.Get());
    }
    void TearDown() override
    {
        VelmoraRuntime::LogChannel::RemoveListener(errors.Get());
        UnloadContentBundles();
        RealBundleTest::TearDown();
    }
    // The engine refuses a second bundle of a loaded name: bundles the tests above (or this one)
    // left loaded go first.
    static void UnloadContentBundles()
    {
        for (const char* name : {"ui", "common"})
            if (AssetBundle* bundle = GetAssetBundleManager().FindBundleByName(name))
                UnloadAssetBundle(*bundle, true);
    }
    // The shipped manifest bundle ("ui" depends on "common") and the content bundles written
    // locally under name + separator + manifest hash ("common" optional). The same files as
    // above: the engine keeps what it read of a bundle's stream for the process.
    void WriteProject(bool withCommon = true)
    {
        const std::string folder = VelmoraRuntime::BundlePathResolver::kPackageSubFolder;
        ASSERT_TRUE(WriteManifestBundle(Env().streaming + "/" + folder + "/" + folder, folder,
                                        {{"common", {}}, {"ui", {0}}}));
        WritePackageList(folder + "/" + folder + "\n");
        ASSERT_TRUE(WriteTextBundle(HashedLocalPath("ui"), "ui",
                                    {{"assets/ui/greeting.txt", "greeting", "hello from a real bundle"},
                                     {"assets/ui/farewell.txt", "farewell", "goodbye"}}));
        if (withCommon)
        {
            ASSERT_TRUE(WriteTextBundle(HashedLocalPath("common"), "common",
                                        {{"assets/common/shared.txt", "shared", "shared"}}));
        }
    }
    // Runs the routine as the scheduler would: each yielded wait is polled once per frame.
    bool Drive(managed::Enumerator& routine, int frameLimit = 5000)
    {
        int frames = 0;
        while (routine->MoveNext())
        {
            managed::Ref<managed::Object> current = routine->get_Current();
            auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get());
            while (wait != nullptr && wait->KeepWaiting())
            {
                if (++frames > frameLimit)
                    return false;
                Frame();
                if (wait->KeepWaiting())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> hold(errors->lock);
        return errors->seen;
    }
    managed::Ref<ErrorCollector> errors;
};

// The start-up coroutine's road: wait for the manager, switch the path mode, wait for a bundle
// with a dependency.
managed::Enumerator StartUpRoutine(std::vector<std::string>& steps, managed::Ref<VelmoraRuntime::LoadObjectRequest>& out)
{
    co_yield AssetManager::Initialize();
    steps.push_back(AssetManager::HasManifest() ? "ready" : "not ready");
    AssetManager::SetPathMode(true);
    out = AssetManager::LoadAssetBundle("ui");
    if (!out)
        co_return;
    co_yield managed::Ref<managed::Object>(out.Get());
    steps.push_back(out->Error.empty() ? "loaded" : "failed: " + out->Error);
}

TEST_F(StartUpTest, ACoroutineWaitsForTheManagerThenForABundleWithItsDependency)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject());
    EXPECT_FALSE(AssetManager::GetPathMode());
    std::vector<std::string> steps;
    managed::Ref<VelmoraRuntime::LoadObjectRequest> request;
    managed::Enumerator routine = StartUpRoutine(steps, request);
    ASSERT_TRUE(Drive(routine));
    EXPECT_EQ(steps, (std::vector<std::string>{"ready", "loaded"}));
    EXPECT_TRUE(AssetManager::GetPathMode());
    EXPECT_TRUE(AssetManager::GetLocalOnly()) << "one flag";
    ASSERT_TRUE(request);
    managed::Ref<QuarnEngine::Object> bundle = request->GetAsset();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetClass(), QuarnEngine::AssetBundle::StaticClass());
    // One reference on the bundle, the caller's; the dependency is held by the bundle.
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    ASSERT_NE(nullptr, AssetManager::Table()->Find("common"));
    EXPECT_EQ(1, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_EQ(1, AssetManager::Table()->Find("common")->RefCount);
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
    EXPECT_NE(nullptr, GetAssetBundleManager().FindBundleByName("common"));
    EXPECT_EQ(0u, AssetManager::PendingCount());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // The bundle's assets are there.
    EXPECT_EQ("hello from a real bundle",
              TextOf(AssetManager::LoadObjectNow("ui", "assets/ui/greeting.txt", textType.Get()).Get()));
    EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
    EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
    EXPECT_EQ(0, AssetManager::Table()->Find("ui")->RefCount);
}

TEST_F(StartUpTest, InitializeLoadsTheManifestOnceAndAfterAResetAgain)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject());
    managed::Ref<managed::Object> first = AssetManager::Initialize();
    managed::Ref<managed::Object> second = AssetManager::Initialize();
    EXPECT_EQ(first.Get(), second.Get()) << "a load in progress is answered, not started again";
    EXPECT_EQ(1u, AssetManager::PendingCount());
    auto* wait = dynamic_cast<VelmoraRuntime::InitializeRequest*>(first.Get());
    ASSERT_NE(nullptr, wait);
    EXPECT_TRUE(wait->KeepWaiting());
    ASSERT_TRUE(FramesUntilDone(wait));
    EXPECT_EQ("", wait->GetError());
    ASSERT_TRUE(AssetManager::HasManifest());
    managed::Ref<managed::Object> manifest = AssetManager::Manifest();

    // Ready: a finished wait, no second load, the same manifest.
    managed::Ref<managed::Object> third = AssetManager::Initialize();
    auto* ready = dynamic_cast<VelmoraRuntime::InitializeRequest*>(third.Get());
    ASSERT_NE(nullptr, ready);
    EXPECT_FALSE(ready->KeepWaiting());
    EXPECT_EQ(0u, AssetManager::PendingCount());
    EXPECT_EQ(nullptr, AssetManager::Table()->Find(VelmoraRuntime::BundlePathResolver::kPackageSubFolder));
    EXPECT_EQ(manifest.Get(), AssetManager::Manifest().Get());

    // A reset forgets the manifest; the finished waits stay finished and the next call loads anew.
    managed::Ref<QuarnEngine::ConditionalYield> reset = AssetManager::Reset();
    EXPECT_FALSE(reset->KeepWaiting());
    EXPECT_FALSE(wait->KeepWaiting());
    managed::Ref<managed::Object> again = AssetManager::Initialize();
    EXPECT_NE(again.Get(), first.Get());
    auto* reload = dynamic_cast<VelmoraRuntime::InitializeRequest*>(again.Get());
    ASSERT_NE(nullptr, reload);
    EXPECT_TRUE(reload->KeepWaiting());
    ASSERT_TRUE(FramesUntilDone(reload));
    EXPECT_TRUE(AssetManager::HasManifest());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(StartUpTest, AResetWhileInitializingEndsTheWaitWithAnError)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject());
    managed::Ref<managed::Object> first = AssetManager::Initialize();
    auto* wait = dynamic_cast<VelmoraRuntime::InitializeRequest*>(first.Get());
    ASSERT_NE(nullptr, wait);
    managed::Ref<QuarnEngine::ConditionalYield> reset = AssetManager::Reset();
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_NE("", wait->GetError());
    ASSERT_TRUE(FramesUntilDone(reset));
    EXPECT_FALSE(AssetManager::HasManifest());
}

TEST_F(StartUpTest, WithoutAManifestBundleTheWaitEndsAtOnceWithAnError)
{
    WritePackageList("");
    managed::Ref<managed::Object> first = AssetManager::Initialize();
    auto* wait = dynamic_cast<VelmoraRuntime::InitializeRequest*>(first.Get());
    ASSERT_NE(nullptr, wait);
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_EQ("Cannot load the manifest bundle bundles", wait->GetError());
    EXPECT_FALSE(AssetManager::HasManifest());
    EXPECT_EQ(Errors(), std::vector<std::string>{"AssetManager|Cannot load the manifest bundle bundles"});
}

TEST_F(StartUpTest, UnknownBundlesGiveNullAndOneErrorAMissingFileAFailedRequest)
{
    ASSERT_NO_FATAL_FAILURE(WriteProject(false));
    // No manifest yet: nothing is known.
    EXPECT_FALSE(AssetManager::LoadAssetBundle("ui"));
    EXPECT_EQ(Errors(), std::vector<std::string>{"AssetManager|Cannot load bundle ui: no manifest is installed"});
    managed::Ref<managed::Object> init = AssetManager::Initialize();
    auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(init.Get());
    ASSERT_NE(nullptr, wait);
    ASSERT_TRUE(FramesUntilDone(wait));
    ASSERT_TRUE(AssetManager::HasManifest());
    AssetManager::SetPathMode(true);

    errors->seen.clear();
    EXPECT_FALSE(AssetManager::LoadAssetBundle("nowhere"));
    EXPECT_EQ(Errors(), std::vector<std::string>{"AssetManager|Cannot load bundle nowhere: the manifest does not list it"});
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("nowhere"));
    EXPECT_EQ(0u, AssetManager::PendingCount());

    // Listed, but its file is on the device nowhere: the request ends with the record's
    // error, and so does one for a bundle that depends on it.
    managed::Ref<VelmoraRuntime::LoadObjectRequest> common = AssetManager::LoadAssetBundle("common");
    managed::Ref<VelmoraRuntime::LoadObjectRequest> ui = AssetManager::LoadAssetBundle("ui");
    ASSERT_TRUE(common);
    ASSERT_TRUE(ui);
    ASSERT_TRUE(FramesUntilDone(common));
    ASSERT_TRUE(FramesUntilDone(ui));
    EXPECT_NE("", common->Error);
    EXPECT_NE("", ui->Error);
    EXPECT_FALSE(common->GetAsset());
    EXPECT_FALSE(ui->GetAsset());
}

// The loader asked twice for one bundle on the device, while the first load runs or after it
// ended with its bundle still loaded (a script calling the loader beside the manager), on the
// engine's own loads, by pairs of the calls that load from the device. Rule: the second caller
// hears the same bundle; the file, a good bundle, stays on the device.
TEST_F(RealBundleTest, ABundleAskedTwiceFromTheLoaderWhileLoadingSharesTheLoadAndKeepsItsFile)
{
    // Bundles the tests above left loaded go first (the engine refuses a second of a name).
    for (const char* name : {"ui", "common"})
        if (AssetBundle* bundle = GetAssetBundleManager().FindBundleByName(name))
            UnloadAssetBundle(*bundle, true);
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    VelmoraRuntime::BundleLoader* loader = AssetManager::Loader();
    QuarnEngine::Hash128 hash = AssetManager::Table()->ManifestHash("common");
    auto orDownload = [&] { return loader->LoadOrDownload("common", hash, false); };
    auto hashed = [&] { return loader->LoadHashed("common", hash, false); };
    struct Row
    {
        const char* what;
        std::function<managed::Ref<VelmoraRuntime::BundleOperation>()> first, second;
        bool afterEnd; // the second asked once the first has ended (its bundle still loaded)
    };
    const Row rows[] = {{"load or download twice", orDownload, orDownload, false},
                        {"hashed twice", hashed, hashed, false},
                        {"hashed, then load or download", hashed, orDownload, false},
                        {"load or download, again after it ended", orDownload, orDownload, true},
                        {"hashed, again after it ended", hashed, hashed, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(
            WriteTextBundle(LocalPath("common"), "common", {{"assets/common/shared.txt", "shared", "shared"}}));
        managed::Ref<VelmoraRuntime::BundleOperation> first = row.first();
        if (row.afterEnd)
        {
            ASSERT_TRUE(FramesUntilDone(first));
        }
        managed::Ref<VelmoraRuntime::BundleOperation> second = row.second();
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(FramesUntilDone(first));
        ASSERT_TRUE(FramesUntilDone(second));
        ASSERT_TRUE(first->GetBundle()) << first->GetError();
        EXPECT_EQ(first->GetBundle().Get(), second->GetBundle().Get()) << second->GetError();
        EXPECT_TRUE(std::filesystem::is_regular_file(LocalPath("common"))) << "a good bundle file was deleted";
        if (AssetBundle* bundle = GetAssetBundleManager().FindBundleByName("common"))
            UnloadAssetBundle(*bundle, true);
        EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("common"));
        // Unloaded: no longer alive, so the loader's list of loaded bundles lets it go and a
        // refused load of the file counts as damage again.
        EXPECT_FALSE(QuarnEngine::ObjectIdentity::IsAlive(first->GetBundle().Get()));
    }
}

// One bundle loaded once at once (the table's immediate loads, a script's synchronous call) and
// once through a device load of the loader, in either order, the first still loaded when the
// second is asked. Rule: the second caller hears the bundle the first loaded; the file, a good
// bundle, stays on the device.
TEST_F(RealBundleTest, ABundleLoadedAtOnceAndThroughALoadOfTheLoaderIsOneBundleAndKeepsItsFile)
{
    for (const char* name : {"ui", "common"})
        if (AssetBundle* bundle = GetAssetBundleManager().FindBundleByName(name))
            UnloadAssetBundle(*bundle, true);
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    VelmoraRuntime::BundleLoader* loader = AssetManager::Loader();
    QuarnEngine::Hash128 hash = AssetManager::Table()->ManifestHash("common");
    typedef std::function<managed::Ref<QuarnEngine::Object>(std::string&)> Load;
    auto ended = [&](managed::Ref<VelmoraRuntime::BundleOperation> op, std::string& error) {
        managed::Ref<QuarnEngine::Object> none;
        if (!op)
            return none;
        if (!FramesUntilDone(op))
            return none;
        error = op->GetError();
        return op->GetBundle();
    };
    Load hashedAsync = [&](std::string& e) { return ended(loader->LoadHashed("common", hash, false), e); };
    Load hashedAtOnce = [&](std::string& e) { return ended(loader->LoadHashed("common", hash, true), e); };
    Load orDownloadAsync = [&](std::string& e) { return ended(loader->LoadOrDownload("common", hash, false), e); };
    Load orDownloadAtOnce = [&](std::string& e) { return ended(loader->LoadOrDownload("common", hash, true), e); };
    Load local = [&](std::string& e) {
        managed::Ref<QuarnEngine::Object> b = loader->LoadLocal("common", hash);
        if (!b)
            e = "no bundle";
        return b;
    };
    struct Row
    {
        const char* what;
        Load first, second;
    };
    const Row rows[] = {{"hashed at once, then hashed", hashedAtOnce, hashedAsync},
                        {"load or download at once, then load or download", orDownloadAtOnce, orDownloadAsync},
                        {"local (the table's load now), then hashed", local, hashedAsync},
                        {"hashed, then hashed at once", hashedAsync, hashedAtOnce},
                        {"hashed, then local", hashedAsync, local},
                        {"at once twice", hashedAtOnce, local}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(
            WriteTextBundle(LocalPath("common"), "common", {{"assets/common/shared.txt", "shared", "shared"}}));
        std::string firstError, secondError;
        managed::Ref<QuarnEngine::Object> first = row.first(firstError);
        ASSERT_TRUE(first) << firstError;
        managed::Ref<QuarnEngine::Object> second = row.second(secondError);
        EXPECT_EQ(first.Get(), second.Get()) << secondError;
        EXPECT_TRUE(std::filesystem::is_regular_file(LocalPath("common"))) << "a good bundle file was deleted";
        if (AssetBundle* bundle = GetAssetBundleManager().FindBundleByName("common"))
            UnloadAssetBundle(*bundle, true);
        EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("common"));
    }
}

// Many load and release cycles of a bundle with its dependency through the manager, half of
// them released before the load ends: every cycle ends with both bundles unloaded by the engine,
// and the resident set does not grow with the cycles (read after a warm-up).
TEST_F(RealBundleTest, LoadAndReleaseCyclesUnloadEveryBundleAndKeepTheResidentSetFlat)
{
    for (const char* name : {"ui", "common"})
        if (AssetBundle* bundle = GetAssetBundleManager().FindBundleByName(name))
            UnloadAssetBundle(*bundle, true);
    ASSERT_NO_FATAL_FAILURE(LoadManifestAndWriteBundles());
    auto cycle = [&](int i) {
        managed::Ref<VelmoraRuntime::LoadObjectRequest> request = AssetManager::LoadAssetBundle("ui");
        ASSERT_TRUE(request);
        if (i % 2 == 1)
        {
            EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui")); // given up before the load ends
        }
        ASSERT_TRUE(FramesUntilDone(request));
        if (i % 2 == 0)
        {
            EXPECT_TRUE(AssetManager::UnloadAssetBundle("ui"));
        }
        for (int f = 0; f < 4 && AssetManager::Table()->RecordCount() > 0; ++f)
        {
            Env().time += 1.5f;
            Frame();
        }
        ASSERT_EQ(nullptr, AssetManager::Table()->Find("ui")) << "cycle " << i;
        ASSERT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("ui")) << "cycle " << i;
        ASSERT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("common")) << "cycle " << i;
    };
    for (int i = 0; i < 60; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    const size_t before = testsupport::ResidentBytes();
    for (int i = 60; i < 460; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    const size_t after = testsupport::ResidentBytes();
    // Each cycle frees and makes whole bundles: the sanitizers' quarantine and shadow hold them.
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(after, before + (8u << 20)) << before << " -> " << after;
    }
    std::printf("resident set over 400 cycles: %.1f -> %.1f MiB\n", before / 1048576.0, after / 1048576.0);
}

} // namespace realbundletests
