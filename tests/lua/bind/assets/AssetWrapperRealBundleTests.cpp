// The asset manager's wrappers driven from Lua on real bundle files: archives written with the
// content tools (an AssetBundle object with text assets, and the manifest bundle), opened by
// the engine's own bundle loading, with the manifest read through the engine's
// AssetBundleManifest. The scheduler's dispatcher, its coroutine stepping, the clock and the
// two folders are the test's own.
#include <gtest/gtest.h>
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/utility/Hash128.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleManifest.h"
#include "engine/files/bundles/AssetBundleScriptingClasses.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/Application.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/BundleTable.h"
#include "framework/bundles/BundleFetchQueue.h"
#include "framework/bundles/BundleLoader.h"
#include "framework/bundles/BundlePathResolver.h"
#include "framework/bundles/BundleRequest.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/assets/realbundles/RealBundleSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace luaassetwrappertests
{
using VelmoraRuntime::AssetManager;

// ---- the test's engine: folders, clock, dispatcher and coroutine stepping ------------------
struct Environment : realbundlesupport::Folders
{
    std::vector<managed::Ref<managed::Object>> kept;
    std::vector<managed::Enumerator> routines;
    int started = 0;
};
Environment& Env()
{
    static Environment* env = new Environment();
    return *env;
}

int g_AliveMarker = 0;
bool IsPlaying() { return true; }
// The dispatcher's game object and its one component (the scheduler).
managed::Object* g_DispatcherObject = nullptr;
managed::Object* g_Dispatcher = nullptr;
void CreateGameObject(managed::Object* self, managed::String*)
{
    static_cast<QuarnEngine::Object*>(self)->m_CachedPtr = &g_AliveMarker;
    g_DispatcherObject = self;
}
managed::Object* AddComponent(managed::Object* go, managed::TypeObject*)
{
    managed::Ref<VelmoraRuntime::Scheduler> component = managed::New<VelmoraRuntime::Scheduler>();
    component->m_CachedPtr = &g_AliveMarker;
    Env().kept.push_back(component);
    g_Dispatcher = go == g_DispatcherObject ? component.Get() : nullptr;
    return component.Get();
}
managed::Object* GetComponent(managed::Object* go, managed::TypeObject*)
{
    return go == g_DispatcherObject ? g_Dispatcher : nullptr;
}
void DontDestroyOnLoad(managed::Object*) {}
// As the engine's stepper: the routine runs to its first yield when it starts.
managed::Object* StartCoroutine(managed::Object*, managed::Object* enumerator)
{
    ++Env().started;
    auto* routine = static_cast<managed::IEnumerator*>(enumerator);
    managed::Ref<managed::IEnumerator> held(routine);
    if (routine->MoveNext())
        Env().routines.push_back(managed::Enumerator(held));
    managed::Ref<managed::Object> handle = managed::New<managed::Object>();
    Env().kept.push_back(handle);
    return handle.Get();
}
void StopCoroutine(managed::Object*, managed::Object*) {}

void StartEngine()
{
    static bool started = [] {
        realbundlesupport::StartTextBundleEngine();
        RegisterRuntimeBindings(); // TextAsset.text for the scripts
        if (QuarnEngine::LogCallbackClass() == nullptr)
            QuarnEngine::RegisterApplication(*managed::GetOrCreateImage("QuarnEngine.dll"));
        realbundlesupport::RegisterFolderCalls(&Env());
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Application::get_isPlaying", &IsPlaying);
        RegisterTypedInternalCall("QuarnEngine.Time::get_deltaTime", &realbundlesupport::DeltaTime);
        RegisterTypedInternalCall("QuarnEngine.GameObject::Internal_CreateGameObject", &CreateGameObject);
        RegisterTypedInternalCall("QuarnEngine.GameObject::Internal_AddComponentWithType", &AddComponent);
        RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponent", &GetComponent);
        RegisterTypedInternalCall("QuarnEngine.Object::DontDestroyOnLoad", &DontDestroyOnLoad);
        RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal", &StartCoroutine);
        RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StopCoroutine_Auto", &StopCoroutine);
        VelmoraRuntime::RegisterSchedulerClass();
        // The dispatcher exists before anything is scheduled (making it empties the scheduler's
        // lists), as the engine's start-up makes it.
        VelmoraRuntime::Scheduler::Instance();
        return true;
    }();
    (void)started;
}

// ---- bundle files written with the content tools ------------------------------------------
using realbundlesupport::LocalPath;
using realbundlesupport::ManifestEntry;
using realbundlesupport::TextOf;
using realbundlesupport::WriteManifestBundle;
using realbundlesupport::WriteTextBundle;

// Every record on the framework's log channels, as "<channel>|<level>|<message>".
class RecordCollector : public VelmoraRuntime::LogListener
{
    MANAGED_OBJECT(RecordCollector)
public:
    void OnLog(VelmoraRuntime::LogItem item) override
    {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(luastatetest::U8(item.ChannelName.Get()) + "|" + std::to_string(int32_t(item.Level)) + "|" +
                       luastatetest::U8(item.Message.Get()));
    }
    std::mutex lock;
    std::vector<std::string> seen;
};

RecordCollector* g_Collector = nullptr;
// A Lua function answering how many records the channels have had so far.
int RecordsSoFar(lua_State* L)
{
    lua_pushnumber(L, g_Collector != nullptr ? double(g_Collector->seen.size()) : -1.0);
    return 1;
}

class AssetWrapperRealBundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartEngine();
        AssetManager::Shutdown();
        VelmoraRuntime::Scheduler::ClearAll();
        VelmoraRuntime::BundleTable::SetManifestCalls(nullptr); // the engine's manifest
        ASSERT_TRUE(realbundlesupport::MakeFolders(Env(), "luaassets"));
        Env().time = 0.0f;
        Env().routines.clear();
        Env().started = 0;
        VelmoraRuntime::BundleRequest::MaxWritesPerFrame = 5;
        VelmoraRuntime::BundleRequest::WritesThisFrame = 0;
        collector = managed::New<RecordCollector>();
        VelmoraRuntime::LogChannel::ClearListeners();
        VelmoraRuntime::LogChannel::AddListener(collector.Get());
        g_Collector = collector.Get();

        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = managed::New<VelmoraLua::LuaState>();
        std::string folder = luastatetest::ScriptsFolder();
        ASSERT_FALSE(folder.empty()) << "the shipped scripts folder is not known";
        state->AddScriptPath(luastatetest::S(folder.c_str()).Get());
        try
        {
            state->StartScripts();
            LuaBinder::Bind(state.Get());
            VelmoraLua::DelegateFactory::Init();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            FAIL() << "start-up raised: " << luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
        }
        L = state->GetNative();
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        Env().routines.clear();
        AssetManager::Shutdown();
        VelmoraRuntime::Scheduler::ClearAll();
        VelmoraRuntime::LogChannel::ClearListeners();
        g_Collector = nullptr;
        collector = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
        GetPreloadManager().WaitForAll();
        ScriptingGarbageCollect();
        realbundlesupport::RemoveFolders(Env());
    }

    // One frame: the engine's main-thread loading step, the scheduler's drain (the asset
    // manager's update is a frame listener), then the coroutines whose wait has ended.
    void Frame()
    {
        GetPreloadManager().RunMainThreadStep();
        VelmoraRuntime::Scheduler::Drain();
        realbundlesupport::StepRoutines(Env().routines);
        ScriptingGarbageCollect();
    }
    // Frames (the loads finish on loading threads: short waits between) until the Lua
    // condition holds.
    bool FramesUntil(const char* condition, int limit = 3000)
    {
        std::string chunk = std::string("return ") + condition;
        for (int i = 0; i < limit; ++i)
        {
            if (Eval(chunk.c_str()) == "true")
                return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Eval(chunk.c_str()) == "true";
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    void Do(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1); }
    managed::Object* Global(const char* name)
    {
        lua_getglobal(L, name);
        managed::Object* o = VelmoraLua::LuaStack::ToObject(L, -1);
        lua_pop(L, 1);
        return o;
    }
    std::string Records()
    {
        std::string all;
        for (const std::string& s : collector->seen)
            all += s + "\n";
        return all;
    }
    // The shipped manifest bundle (named after the bundle folder, in the streaming assets),
    // loaded by the script; then the content bundles: "ui" (two text assets) depending on
    // "common" ("hud" stays unwritten).
    void ScriptLoadsTheManifestThenBundlesAreWritten()
    {
        const std::string folder = VelmoraRuntime::BundlePathResolver::kPackageSubFolder;
        ASSERT_TRUE(WriteManifestBundle(Env().streaming + "/" + folder + "/" + folder, folder, manifestEntries));
        ASSERT_TRUE(realbundlesupport::WritePackageList(Env(), folder + "/" + folder + "\n"));

        // The bootstrap's road: the Reset wait first (nothing loads, so it ends at once), then
        // the manifest.
        ASSERT_NO_FATAL_FAILURE(Do("AM = VelmoraRuntime.AssetManager; ID = VelmoraRuntime.AssetID\n"
                                   "reset = AM.Reset()"));
        EXPECT_EQ(Eval("return reset.keepWaiting"), "false");
        ASSERT_NO_FATAL_FAILURE(Do("manifest = AM.LoadManifest('" + folder + "')"));
        ASSERT_TRUE(FramesUntil("not manifest.keepWaiting"));
        EXPECT_EQ(Eval("return manifest.Error"), "");
        EXPECT_EQ(Eval("return AM.HasManifest"), "true");
        ASSERT_NO_FATAL_FAILURE(Do("AM.LocalOnly = true"));
        EXPECT_TRUE(AssetManager::GetLocalOnly());
        ASSERT_TRUE(WriteTextBundle(LocalPath("ui"), "ui",
                                    {{"assets/ui/greeting.txt", "greeting", "hello from a real bundle"},
                                     {"assets/ui/farewell.txt", "farewell", "goodbye"}}));
        ASSERT_TRUE(
            WriteTextBundle(LocalPath("common"), "common", {{"assets/common/shared.txt", "shared", "shared"}}));
    }

    // The shipped manifest's bundles: "ui" depends on "common", "hud" (listed, never written) on
    // "ui". Every test ships the same manifest: one of the same name with other content does
    // not load in a later test of this program.
    const std::vector<ManifestEntry> manifestEntries = {{"common", {}}, {"ui", {0}}, {"hud", {1}}};
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    managed::Ref<RecordCollector> collector;
};

// The manifest the asset manager installed, queried from Lua as the engine's class.
TEST_F(AssetWrapperRealBundleTest, AScriptReadsBundleNamesHashesAndDependenciesFromTheManifest)
{
    // "hud" -> "ui" -> "common": the direct and the whole dependency lists differ.
    ASSERT_NO_FATAL_FAILURE(ScriptLoadsTheManifestThenBundlesAreWritten());
    ASSERT_NO_FATAL_FAILURE(Do("m = AM.Manifest\n"
                               "function joined(names)\n"
                               "  local t = {}\n"
                               "  for i = 0, names.Length - 1 do t[#t + 1] = names[i] end\n"
                               "  return table.concat(t, ',')\n"
                               "end"));
    ASSERT_NE(nullptr, Global("m"));
    EXPECT_EQ(Global("m")->GetClass(), QuarnEngine::AssetBundleManifest::StaticClass());
    EXPECT_EQ(Eval("return rawequal(m, manifest:GetAsset())"), "true");

    EXPECT_EQ(Eval("return joined(m:GetAllAssetBundles())"), "common,hud,ui");
    EXPECT_EQ(Eval("return m:GetAllAssetBundlesWithVariant().Length"), "0");
    EXPECT_EQ(Eval("return joined(m:GetDirectDependencies('hud'))"), "ui");
    EXPECT_EQ(Eval("return joined(m:GetAllDependencies('hud'))"), "common,ui");
    EXPECT_EQ(Eval("return m:GetAllDependencies('common').Length"), "0");
    EXPECT_EQ(Eval("return m:GetDirectDependencies('absent').Length"), "0");

    // Each bundle's hash is the hash of its name (the fixture's rule); the lookup lower-cases the
    // name and turns '\' into '/'; an unknown name gives the zero hash.
    for (const char* name : {"common", "ui", "hud"})
    {
        core::string text = Hash128ToString(ComputeHash128(name, std::strlen(name)));
        EXPECT_EQ(Eval((std::string("return tostring(m:GetAssetBundleHash('") + name + "'))").c_str()),
                  std::string(text.c_str(), text.size()))
            << name;
    }
    EXPECT_EQ(Eval("return m:GetAssetBundleHash('UI') == m:GetAssetBundleHash('ui')"), "true");
    EXPECT_EQ(Eval("local h = m:GetAssetBundleHash('absent'); return tostring(h.isValid) .. ':' .. tostring(h)"),
              "false:00000000000000000000000000000000");
    // What a script then does with a hash: the bundle's local file is found by it.
    EXPECT_EQ(Eval("return AM.IsBundleLocal('ui', m:GetAssetBundleHash('ui'))"), "true");
    EXPECT_EQ(Eval("return AM.IsBundleLocal('hud', m:GetAssetBundleHash('hud'))"), "false");

    // Another object as self is the managed cast error, not a crash.
    std::string wrongSelf = Eval("local ok, e = pcall(m.GetAllAssetBundles, AM.Reset()); return tostring(ok) .. ' ' .. e");
    EXPECT_EQ(wrongSelf.rfind("false ", 0), 0u) << wrongSelf;
}

TEST_F(AssetWrapperRealBundleTest, AScriptLoadsATextAssetByAssetIDWithLoadObjectWithCallback)
{
    ASSERT_NO_FATAL_FAILURE(ScriptLoadsTheManifestThenBundlesAreWritten());
    ASSERT_NO_FATAL_FAILURE(Do(R"(
        calls = 0
        routine = AM.LoadObjectWithCallback(ID.Parse('ui:assets/ui/greeting.txt'), vlua.typeof(QuarnEngine.TextAsset),
            function(asset)
                calls = calls + 1
                loaded = asset
                text = asset.text
            end)
    )"));
    EXPECT_EQ(1, Env().started); // one coroutine on the dispatcher
    EXPECT_EQ(Eval("return routine ~= nil"), "true");
    ASSERT_TRUE(FramesUntil("calls > 0"));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Eval("return calls"), "1");
    EXPECT_EQ(Eval("return text"), "hello from a real bundle");
    EXPECT_EQ(TextOf(Global("loaded")), "hello from a real bundle");
    EXPECT_EQ(Global("loaded")->GetClass(), QuarnEngine::RegisterTextAssetClass());
    // The load took one reference on the bundle and one on its dependency, as the script's.
    ASSERT_NE(nullptr, AssetManager::Table()->Find("ui"));
    EXPECT_EQ(1, AssetManager::Table()->Find("ui")->RefCount);
    EXPECT_EQ(1, AssetManager::Table()->Find("common")->RefCount);
    EXPECT_EQ(Eval("return AM.UnloadAssetBundle('ui')"), "true");
    EXPECT_EQ(0, AssetManager::Table()->Find("ui")->RefCount);

    // The two-name form with the synchronous request behind it, on the loaded bundle.
    ASSERT_NO_FATAL_FAILURE(Do(R"(
        AM.LoadObjectNowWithCallback('ui', 'assets/ui/farewell.txt', vlua.typeof(QuarnEngine.TextAsset),
            function(asset) second = asset.text end)
    )"));
    ASSERT_TRUE(FramesUntil("second ~= nil"));
    EXPECT_EQ(Eval("return second"), "goodbye");
}

TEST_F(AssetWrapperRealBundleTest, AnUnknownBundleCallsBackWithNilAfterTheErrorIsLogged)
{
    ASSERT_NO_FATAL_FAILURE(ScriptLoadsTheManifestThenBundlesAreWritten());
    collector->seen.clear();
    lua_register(L, "recordsSoFar", &RecordsSoFar);
    ASSERT_NO_FATAL_FAILURE(Do(R"(
        calls = 0
        AM.LoadObjectWithCallback(ID('nosuchbundle', 'assets/x.txt'), vlua.typeof(QuarnEngine.TextAsset),
            function(asset)
                calls = calls + 1
                got = tostring(asset)
                logged = recordsSoFar()
            end)
    )"));
    ASSERT_TRUE(FramesUntil("calls > 0"));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Eval("return calls"), "1");
    EXPECT_EQ(Eval("return got"), "nil");
    // The request's error was logged at error level on the asset manager's channel, naming the
    // bundle, before the callback ran.
    std::string channel = AssetManager::kChannelName;
    int logged = std::stoi(Eval("return logged"));
    int found = -1;
    for (size_t i = 0; i < collector->seen.size() && found < 0; ++i)
        if (collector->seen[i].rfind(channel + "|3|", 0) == 0 && collector->seen[i].find("nosuchbundle") != std::string::npos)
            found = int(i);
    EXPECT_GE(found, 0) << Records();
    EXPECT_LT(found, logged) << Records();
    EXPECT_EQ(nullptr, AssetManager::Table()->Find("nosuchbundle"));

    // The scene and download helpers on a bundle the manifest does not list: the scene's done
    // runs after the error is logged; the download's done gets the error, progress never runs.
    const int listeners = VelmoraRuntime::Scheduler::GetFrameListenerCount();
    ASSERT_NO_FATAL_FAILURE(Do(R"(
        AM.LoadSceneWithCallback('nosuchscenes', 'Assets/Scenes/Level.quarn', 1, function() sceneDone = true end)
        AM.DownloadBundleWithCallback('nosuchbundle', function() progressed = true end,
            function(err) downloadError = err end)
    )"));
    EXPECT_EQ(listeners, VelmoraRuntime::Scheduler::GetFrameListenerCount()) << "no progress listener without one";
    ASSERT_TRUE(FramesUntil("sceneDone and downloadError ~= nil"));
    EXPECT_EQ(Eval("return progressed"), "nil");
    EXPECT_NE(Eval("return downloadError"), "");
    found = -1;
    for (size_t i = 0; i < collector->seen.size() && found < 0; ++i)
        if (collector->seen[i].rfind(channel + "|3|", 0) == 0 && collector->seen[i].find("nosuchscenes") != std::string::npos)
            found = int(i);
    EXPECT_GE(found, 0) << Records();
}

TEST_F(AssetWrapperRealBundleTest, RequestsAndQueriesFromLua)
{
    ASSERT_NO_FATAL_FAILURE(ScriptLoadsTheManifestThenBundlesAreWritten());
    EXPECT_EQ(Eval("local d = AM.GetAllDependencies('ui'); return d.Length .. ':' .. tostring(d[0])"), "1:common");
    EXPECT_EQ(Eval("return AM.IsBundleLocal('ui')"), "true");
    EXPECT_EQ(Eval("return AM.IsBundleLocal('common')"), "true");
    EXPECT_EQ(Eval("return #AM.ManifestDigest(AM.Manifest)"), "8");
    std::string missingName = Eval("return AM.UnloadAssetBundle(nil)");
    EXPECT_NE(missingName.find("cannot be null"), std::string::npos) << missingName;

    // A request object the script polls: the asset, then the bundle names.
    ASSERT_NO_FATAL_FAILURE(Do("req = AM.LoadObject(ID('ui', 'assets/ui/farewell.txt'), vlua.typeof(QuarnEngine.TextAsset))"));
    EXPECT_EQ(Eval("return req.keepWaiting"), "true");
    ASSERT_TRUE(FramesUntil("not req.keepWaiting"));
    EXPECT_EQ(Eval("return req.Error .. '|' .. req:GetAsset().text"), "|goodbye");
    EXPECT_EQ(Eval("local n = AM.GetAssetNames('ui', false); return n.Length"), "2");

    // An error request comes back at once with the bundle named; a missing asset is no error.
    ASSERT_NO_FATAL_FAILURE(Do("bad = AM.LoadObjectRequest('absent', 'a.txt', vlua.typeof(QuarnEngine.TextAsset))"));
    EXPECT_EQ(Eval("return bad.keepWaiting"), "false");
    EXPECT_NE(Eval("return bad.Error").find("absent"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(Do("none = AM.LoadObject(ID.Parse('ui:assets/ui/absent.txt'), vlua.typeof(QuarnEngine.TextAsset))"));
    ASSERT_TRUE(FramesUntil("not none.keepWaiting"));
    EXPECT_EQ(Eval("return none.Error .. '|' .. tostring(none:GetAsset())"), "|nil");

    // An empty asset name or a nil type is refused at the call, and the per-frame update goes
    // on serving the loads after it.
    for (const char* call : {"return AM.LoadObject(ID('ui', ''), vlua.typeof(QuarnEngine.TextAsset))",
                             "return AM.LoadObject(ID.Parse('ui:'), vlua.typeof(QuarnEngine.TextAsset))",
                             "return AM.LoadObjectWithCallback('ui', '', vlua.typeof(QuarnEngine.TextAsset), print)",
                             "return AM.LoadScene(ID('ui', ''), 1)"})
    {
        std::string e = Eval(call);
        EXPECT_NE(e.find("must not be empty"), std::string::npos) << call << " -> " << e;
    }
    std::string noType = Eval("return AM.LoadObject(ID('ui', 'assets/ui/farewell.txt'), nil)");
    EXPECT_NE(noType.find("cannot be null"), std::string::npos) << noType;
    const int listeners = VelmoraRuntime::Scheduler::GetFrameListenerCount();
    ASSERT_NO_FATAL_FAILURE(Do("after = AM.LoadObject(ID('ui', 'assets/ui/greeting.txt'), vlua.typeof(QuarnEngine.TextAsset))"));
    ASSERT_TRUE(FramesUntil("not after.keepWaiting"));
    EXPECT_EQ(Eval("return after:GetAsset().text"), "hello from a real bundle");
    EXPECT_EQ(listeners, VelmoraRuntime::Scheduler::GetFrameListenerCount());

    // Script-stored names come back; download listeners come and go as events.
    ASSERT_NO_FATAL_FAILURE(Do("AM.StoredNames = {'a', 'b', 'c'}"));
    EXPECT_EQ(AssetManager::GetStoredNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Eval("return AM.StoredNames.Length"), "3");
    ASSERT_NO_FATAL_FAILURE(Do("function seen(url) end; AM.DownloadStarted = AM.DownloadStarted + seen; "
                               "AM.DownloadStarted = AM.DownloadStarted - seen"));

    // Reset from the script: the wait ends once nothing loads, and the manifest is gone.
    ASSERT_NO_FATAL_FAILURE(Do("wait = AM.Reset()"));
    ASSERT_TRUE(FramesUntil("not wait.keepWaiting"));
    EXPECT_EQ(Eval("return AM.HasManifest"), "false");
}

// The forms that name a bundle's version by its Hash128: a hash made in the script (parsed
// from the manifest's text of it, or from four words) reaches the asset manager unchanged.
TEST_F(AssetWrapperRealBundleTest, HashFormsNameTheBundleVersionFromLua)
{
    ASSERT_NO_FATAL_FAILURE(ScriptLoadsTheManifestThenBundlesAreWritten());
    const std::string uiHash = Hash128ToString(ComputeHash128("ui", 2)).c_str();
    ASSERT_NO_FATAL_FAILURE(Do("H = QuarnEngine.Hash128; uiHash = H.Parse('" + uiHash + "')"));
    EXPECT_EQ(Eval("return tostring(uiHash)"), uiHash);

    // The written file is the manifest's version of "ui"; another version is not on the device.
    EXPECT_EQ(Eval("return AM.IsBundleLocal('ui', uiHash)"), "true");
    EXPECT_EQ(Eval("return AM.IsBundleLocal('ui', H(1, 2, 3, 4))"), "false");
    EXPECT_EQ(Eval("return AM.IsBundleLocal('common', uiHash)"), "false");
    EXPECT_EQ(Eval("return AM.IsBundleLocal('ui', H(0, 0, 0, 0))"), "false");
    std::string notAHash = Eval(("return AM.IsBundleLocal('ui', '" + uiHash + "')").c_str());
    EXPECT_NE(notAHash.find("QuarnEngine.Hash128"), std::string::npos) << notAHash;
    std::string noName = Eval("return AM.IsBundleLocal(nil, uiHash)");
    EXPECT_NE(noName.find("cannot be null"), std::string::npos) << noName;

    // Downloading the version already on the device finishes at once without an error.
    ASSERT_NO_FATAL_FAILURE(Do("present = AM.DownloadBundle('ui', uiHash)"));
    EXPECT_EQ(Eval("return tostring(present.keepWaiting) .. '|' .. present.Error"), "false|");
    // Without a valid hash no download starts.
    ASSERT_NO_FATAL_FAILURE(Do("nohash = AM.DownloadBundle('ui', H(0, 0, 0, 0))"));
    EXPECT_EQ(Eval("return tostring(nohash.keepWaiting) .. '|' .. nohash.Error"),
              std::string("false|") + VelmoraRuntime::BundleLoader::kNoHashError);
    // Another version from a server the downloads refuse (plain http): the error comes back at
    // once and names the URL made from the script's hash; nothing is contacted.
    VelmoraRuntime::BundleRequest::AllowPlainHttp = false;
    ASSERT_NO_FATAL_FAILURE(Do("AM.BaseUrl = 'http://127.0.0.1:9/bundles'\n"
                               "other = H(0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d)\n"
                               "refused = AM.DownloadBundle('ui', other)"));
    EXPECT_EQ(Eval("return refused.keepWaiting"), "false");
    std::string refused = Eval("return refused.Error");
    EXPECT_NE(refused.find("http://127.0.0.1:9/bundles/ui/0102030405060708090a0b0c0d0e0f10"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find("https only"), std::string::npos) << refused;
    EXPECT_EQ(Eval("return AM.IsBundleLocal('ui', other)"), "false");

    // The callback form: done gets the same errors on the scheduler, progress never runs.
    const int listeners = VelmoraRuntime::Scheduler::GetFrameListenerCount();
    ASSERT_NO_FATAL_FAILURE(Do(R"(
        AM.DownloadBundleWithCallback('ui', other, function() progressed = true end,
            function(err) refusedError = err end)
        AM.DownloadBundleWithCallback('ui', H(0, 0, 0, 0), function() progressed = true end,
            function(err) noHashError = err end)
        AM.DownloadBundleWithCallback('ui', uiHash, nil, function(err) presentError = err end)
    )"));
    EXPECT_EQ(listeners, VelmoraRuntime::Scheduler::GetFrameListenerCount());
    ASSERT_TRUE(FramesUntil("refusedError ~= nil and noHashError ~= nil and presentError ~= nil"));
    EXPECT_EQ(Eval("return refusedError"), refused);
    EXPECT_EQ(Eval("return noHashError"), VelmoraRuntime::BundleLoader::kNoHashError);
    EXPECT_EQ(Eval("return presentError"), "");
    EXPECT_EQ(Eval("return progressed"), "nil");
    // The hash argument is checked as a hash (no overload takes a string there).
    std::string wrongType = Eval("return AM.DownloadBundleWithCallback('ui', 'x', nil, nil)");
    EXPECT_NE(wrongType.find("QuarnEngine.Hash128"), std::string::npos) << wrongType;
}
// Scripts set the budget of bundles' copies in memory and read what those copies hold; 0
// restores the default and a negative budget is a Lua error naming the property.
TEST_F(AssetWrapperRealBundleTest, AScriptSetsTheBudgetOfBundlesCopiesInMemory)
{
    EXPECT_EQ(Eval("return tostring(QuarnEngine.AssetBundle.memoryBudget)"),
              std::to_string(kArchiveDefaultConversionBudget));
    EXPECT_EQ(Eval("QuarnEngine.AssetBundle.memoryBudget = 123456789 return tostring(QuarnEngine.AssetBundle.memoryBudget)"),
              "123456789");
    EXPECT_EQ(GetAssetBundleConversionBudget(), 123456789u);
    EXPECT_EQ(Eval("return tostring(QuarnEngine.AssetBundle.memoryHeld)"), std::to_string(GetHeldAssetBundleCopyBytes()));
    const std::string refused =
        Eval("local ok, e = pcall(function() QuarnEngine.AssetBundle.memoryBudget = -5 end) return tostring(e)");
    EXPECT_NE(refused.find("AssetBundle.memoryBudget must not be negative"), std::string::npos) << refused;
    EXPECT_EQ(GetAssetBundleConversionBudget(), 123456789u);
    EXPECT_EQ(Eval("QuarnEngine.AssetBundle.memoryBudget = 0 return 1"), "1");
    EXPECT_EQ(GetAssetBundleConversionBudget(), kArchiveDefaultConversionBudget);
}


// A script asks for an asset and lets its bundle go before the load has ended (a scene left
// early), through the bridge, on real bundles. Rows: how many times it asks and lets go. Rule:
// once the loads end and the delay passes, the engine holds neither the bundle nor its
// dependency.
TEST_F(AssetWrapperRealBundleTest, AScriptThatLetsABundleGoBeforeItsLoadEndsLeavesNothingLoaded)
{
    ASSERT_NO_FATAL_FAILURE(ScriptLoadsTheManifestThenBundlesAreWritten());
    const char* const rows[] = {
        "r1 = AM.LoadObject(ID('ui', 'assets/ui/farewell.txt'), vlua.typeof(QuarnEngine.TextAsset)); "
        "AM.UnloadAssetBundle('ui'); done = function() return not r1.keepWaiting end",
        "r1 = AM.LoadObject(ID('ui', 'assets/ui/farewell.txt'), vlua.typeof(QuarnEngine.TextAsset)); "
        "r2 = AM.LoadObject(ID('ui', 'assets/ui/greeting.txt'), vlua.typeof(QuarnEngine.TextAsset)); "
        "AM.UnloadAssetBundle('ui'); AM.UnloadAssetBundle('ui'); "
        "done = function() return not r1.keepWaiting and not r2.keepWaiting end",
    };
    for (const char* row : rows)
    {
        SCOPED_TRACE(row);
        ASSERT_NO_FATAL_FAILURE(Do(row));
        ASSERT_TRUE(FramesUntil("done()"));
        for (int i = 0; i < 6; ++i)
        {
            Env().time += 1.5f;
            Frame();
        }
        EXPECT_EQ(nullptr, AssetManager::Table()->Find("ui"));
        EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("ui"));
        EXPECT_EQ(nullptr, GetAssetBundleManager().FindBundleByName("common"));
    }
}


// The game's download listeners, Lua functions on the manager's started and finished events,
// that raise or take themselves off while the event runs, with more downloads than slots.
// Rule: every download ends (its file written, no error), a counting listener beside them hears
// every finished event, a listener that took itself off hears one event, nothing stays running
// or waiting. Rows: the listeners the script adds.
TEST_F(AssetWrapperRealBundleTest, ScriptDownloadListenersThatRaiseOrLeaveNeitherStopNorFailTheDownloads)
{
    struct Row
    {
        const char* what;
        const char* listeners;
        int onceHeard; // what the self-removing listener hears; -1: none
    };
    const Row rows[] = {
        {"a finished listener raises", "AM.DownloadFinished = AM.DownloadFinished + function(url) error('fails') end", -1},
        {"a started listener raises", "AM.DownloadStarted = AM.DownloadStarted + function(url) error('fails') end", -1},
        {"a finished listener takes itself off",
         "function once(url) onceHeard = onceHeard + 1; AM.DownloadFinished = AM.DownloadFinished - once end; "
         "AM.DownloadFinished = AM.DownloadFinished + once",
         1},
        {"a started listener takes itself off, then raises",
         "function once(url) onceHeard = onceHeard + 1; AM.DownloadStarted = AM.DownloadStarted - once; "
         "error('fails') end; AM.DownloadStarted = AM.DownloadStarted + once",
         1},
    };
    const bool plainHttp = VelmoraRuntime::BundleRequest::AllowPlainHttp;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        webscriptingtest::RequestEnvironment web;
        testsupport::TestHttpServer server([](const testsupport::TestHttpRequest&) {
            testsupport::TestHttpResponse response;
            response.body = "BUNDLE bytes";
            return response;
        });
        VelmoraRuntime::BundleRequest::AllowPlainHttp = true;
        AssetManager::Queue()->SetMaximum(2);
        ASSERT_NO_FATAL_FAILURE(Do("AM = VelmoraRuntime.AssetManager; H = QuarnEngine.Hash128; AM.BaseUrl = '" +
                                   server.Url("/b") + "'; heard = 0; onceHeard = 0"));
        ASSERT_NO_FATAL_FAILURE(Do(row.listeners));
        ASSERT_NO_FATAL_FAILURE(Do("function count(url) heard = heard + 1 end; "
                                   "AM.DownloadFinished = AM.DownloadFinished + count; downloads = {}; "
                                   "for i = 1, 5 do downloads[i] = AM.DownloadBundle('far', H(7, 7, 7, i)) end; "
                                   "function ended() for i = 1, 5 do if downloads[i].keepWaiting then return false end "
                                   "end return true end"));
        bool done = false;
        for (int i = 0; i < 20000 && !done; ++i)
        {
            AssetManager::Update(); // no manifest loaded: the manager's frame listener is not added
            Frame();
            webscriptingtest::RequestEnvironment::PumpOnce();
            done = Eval("return ended()") == "true";
        }
        EXPECT_TRUE(done) << "a download waits for ever";
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ("", Eval(("return downloads[" + std::to_string(i) + "].Error").c_str())) << i;
        EXPECT_EQ("5", Eval("return heard"));
        if (row.onceHeard >= 0)
        {
            EXPECT_EQ(std::to_string(row.onceHeard), Eval("return onceHeard"));
        }
        EXPECT_EQ(0u, AssetManager::Queue()->RunningCount());
        EXPECT_EQ(0u, AssetManager::Queue()->WaitingCount());
        VelmoraRuntime::BundleRequest::AllowPlainHttp = plainHttp;
    }
}

} // namespace luaassetwrappertests
