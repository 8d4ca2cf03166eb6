// The game's script utilities driven from Lua through the generated wrappers: the object store,
// web requests with callbacks against the loopback HTTP server (coroutines stepped by the test),
// downloads and deletions kept inside the application's folders, timing and screenshots.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "engine/files/FileSystem.h"
#include "engine/object/ModuleInterfaces.h"
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "framework/audio/AudioScripting.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Logger.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "game/GameBootstrap.h"
#include "game/ScriptUtility.h"
#include "lua/bind/generated/LuaBinder.h"
#include "platform/managed/Enumerator.h"
#include "platform/pal/CrashReporter.h"
#include "platform/pal/testing/RecordingCrashReporter.h"
#include "tests/framework/pools/PoolsTestSupport.h"
#include "tests/framework/support/FoundationTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/support/TestHttpServer.h"

namespace scriptutilitytests
{
namespace fs = std::filesystem;

// Coroutines the utility starts (on the bootstrap or the scheduler), stepped by the test.
std::vector<managed::Ref<managed::IEnumerator>>& Routines()
{
    static auto* list = new std::vector<managed::Ref<managed::IEnumerator>>();
    return *list;
}
managed::Object* StartCoroutine(managed::Object*, managed::Object* routine)
{
    auto* e = dynamic_cast<managed::IEnumerator*>(routine);
    if (e != nullptr)
        Routines().push_back(managed::Ref<managed::IEnumerator>(e));
    return routine;
}
void StopCoroutine(managed::Object*, managed::Object* routine)
{
    auto& list = Routines();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Get() == routine)
        {
            list.erase(list.begin() + ptrdiff_t(i));
            return;
        }
}

std::string g_Persistent;
// The engine's capture stand-in: the file appears under the persistent data folder at once.
std::vector<std::string>& Captures()
{
    static auto* list = new std::vector<std::string>();
    return *list;
}
bool g_CaptureWrites = true;
void CaptureScreenshot(managed::String* name, int32_t superSize)
{
    const std::string n = fwtest::Utf8(name);
    Captures().push_back(n + "@" + std::to_string(superSize));
    if (g_CaptureWrites)
        std::ofstream(g_Persistent + "/" + n) << "png";
}

// The prefab pool's engine: instances are fake game objects.
int32_t g_NextInstance = 9000;
managed::Ref<QuarnEngine::Object> InstantiatePrefab(QuarnEngine::Object*)
{
    return poolstest::MakeObject<QuarnEngine::GameObject>(g_NextInstance++);
}
managed::Ref<QuarnEngine::Object> NoComponent(QuarnEngine::Object*, managed::TypeObject*) { return nullptr; }
managed::Ref<QuarnEngine::Object> AddHandle(QuarnEngine::Object*, managed::TypeObject*)
{
    return managed::New<VelmoraRuntime::InstanceHandle>();
}
const VelmoraRuntime::PrefabPoolCalls kPrefabCalls = {&InstantiatePrefab, &NoComponent, &AddHandle};

// No engine behind the bootstrap: nothing to find, keep or subscribe; names are recorded.
class QuietServices : public VelmoraGame::GameBootstrapServices
{
public:
    std::string GetName(QuarnEngine::Object*) override { return "Enemy(Clone)"; }
    void SetName(QuarnEngine::Object*, const std::string& name) override { names.push_back(name); }
    std::vector<std::string> names;
    managed::Ref<QuarnEngine::Object> FindGameObject(const std::string&) override { return nullptr; }
    void DontDestroyOnLoad(QuarnEngine::Object*) override {}
    void SubscribeLowMemory(void (*)()) override {}
    void UnsubscribeLowMemory(void (*)()) override {}
    std::string ChannelId() override { return std::string(); }
    std::string ApplicationVersion() override { return "1.0"; }
};

testsupport::TestHttpResponse Route(const testsupport::TestHttpRequest& request)
{
    testsupport::TestHttpResponse response;
    if (request.target == "/hello")
        response.body = "hello from the server";
    else if (request.target == "/missing")
    {
        response.status = 404;
        response.reason = "Not Found";
        response.body = "no such page";
    }
    else if (request.target == "/upload-fails")
    {
        response.status = 500;
        response.reason = "Internal Server Error";
        response.body = "broken";
    }
    else
        response.body = "ok";
    return response;
}

class ScriptUtilityTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        LuaStateTest::SetUp();
        static bool once = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal", &StartCoroutine);
            managed::RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StopCoroutine_Auto", &StopCoroutine);
            managed::RegisterTypedInternalCall("QuarnEngine.ScreenCapture::CaptureScreenshot", &CaptureScreenshot);
            VelmoraGame::RegisterGameBootstrapClass();
            RegisterWebRequestScripting();
            CreateJobSystem();
            CreateQuarnWebRequestManager();
            GetQuarnWebRequestManager().Initialize();
            QuarnInstallWebRequestTransport();
            return true;
        }();
        (void)once;
        Routines().clear();
        Captures().clear();
        VelmoraRuntime::PrefabPool::SetCalls(&kPrefabCalls);
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        g_CaptureWrites = true;
        VelmoraRuntime::Scheduler::ClearAll();
        // Folders under the test's working folder, so that "outside" is really outside every
        // allowed folder (the system's temporary folder among them).
        root = fs::absolute(fs::path("scriptutility_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "Documents");
        fs::create_directories(root / "Tmp");
        fs::create_directories(root / "Outside");
        g_Persistent = (root / "Documents").string();
        fwtest::Engine().persistentDataPath = g_Persistent;
        const char* tmp = getenv("TMPDIR");
        savedTmp = tmp != nullptr ? tmp : "";
        hadTmp = tmp != nullptr;
        setenv("TMPDIR", (root / "Tmp").c_str(), 1);

        VelmoraGame::SetGameBootstrapServices(&services);
        crash = std::make_unique<pal::RecordingCrashReporter>();
        pal::SetCrashReporter(crash.get());
        bootstrap = managed::New<VelmoraGame::GameBootstrap>();
        bootstrap->Awake();
        ASSERT_EQ(VelmoraGame::GameBootstrap::get_Instance(), bootstrap.Get());

        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        Run(L, "SU = Velmora.Game.ScriptUtility results = {}");
    }
    void TearDown() override
    {
        Routines().clear();
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        VelmoraRuntime::PrefabPool::SetCalls(nullptr);
        poolstest::Stop();
        LuaStateTest::TearDown();
        bootstrap = nullptr;
        VelmoraGame::SetGameBootstrapServices(nullptr);
        pal::SetCrashReporter(nullptr);
        VelmoraRuntime::Scheduler::ClearAll();
        if (hadTmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(root);
        managed::CollectGarbage();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    // Frames: the transport's callbacks served, every coroutine stepped once, until `done`
    // (a Lua expression) is true or time runs out.
    bool RunUntil(const char* done)
    {
        const std::string check = std::string("return ") + done;
        for (int i = 0; i < 5000; ++i)
        {
            if (Eval(check.c_str()) == "true")
                return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void Frame()
    {
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->ExecuteMainThreadCallbacks();
        std::vector<managed::Ref<managed::IEnumerator>> running;
        running.swap(Routines());
        for (auto& r : running)
            if (r->MoveNext())
                Routines().push_back(r);
        VelmoraRuntime::Scheduler::Drain();
        poolstest::FinishLoads();
        poolstest::Pump();
    }
    bool EngineLogged(const std::string& part)
    {
        for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
            if (e.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    fs::path root;
    std::string savedTmp;
    bool hadTmp = false;
    QuietServices services;
    std::unique_ptr<pal::RecordingCrashReporter> crash;
    managed::Ref<VelmoraGame::GameBootstrap> bootstrap;
    testsupport::TestHttpServer server{&Route};
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(ScriptUtilityTest, TheObjectStoreKeepsReplacesAndClears)
{
    Run(L, "SU.SetObject('a', SU) SU.SetObject('b', SU)");
    EXPECT_EQ(Eval("return SU.GetObject('a') ~= nil"), "true");
    Run(L, "SU.ClearObject('a')");
    EXPECT_EQ(Eval("return SU.GetObject('a') == nil"), "true");
    EXPECT_EQ(Eval("return SU.GetObject('never set') == nil"), "true");
    EXPECT_EQ(Eval("return SU.GetObject('b') ~= nil"), "true");
}

TEST_F(ScriptUtilityTest, GetAnswersTheBodyAlsoForHttpErrorsAndDownloadFailsOnThem)
{
    const std::string hello = server.Url("/hello");
    const std::string missing = server.Url("/missing");
    lua_pushstring(L, hello.c_str());
    lua_setglobal(L, "HELLO");
    lua_pushstring(L, missing.c_str());
    lua_setglobal(L, "MISSING");
    lua_pushstring(L, (g_Persistent + "/downloads/sub/page.txt").c_str());
    lua_setglobal(L, "TARGET");
    lua_pushstring(L, (g_Persistent + "/downloads/missing.txt").c_str());
    lua_setglobal(L, "TARGET404");
    Run(L, R"(
SU.HttpGet(HELLO, function(status, text) results.get = status .. ':' .. text end)
SU.HttpGet(MISSING, function(status, text) results.get404 = status .. ':' .. text end)
SU.Download(HELLO, TARGET, function(status, text) results.down = status .. ':' .. text end)
SU.Download(MISSING, TARGET404, function(status, text) results.down404 = status .. ':' .. text end)
)");
    ASSERT_TRUE(RunUntil("results.get ~= nil and results.get404 ~= nil and results.down ~= nil and results.down404 ~= nil"));
    EXPECT_EQ(Eval("return results.get"), "1:hello from the server");
    // An HTTP error's body still comes with status 1 for a plain GET.
    EXPECT_EQ(Eval("return results.get404"), "1:no such page");
    EXPECT_EQ(Eval("return results.down"), "1:");
    std::ifstream written(g_Persistent + "/downloads/sub/page.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hello from the server");
    const std::string failed = Eval("return results.down404");
    EXPECT_EQ(failed.rfind("0:", 0), 0u) << failed;
    EXPECT_GT(failed.size(), 2u) << "the request's error text";
    EXPECT_FALSE(fs::exists(g_Persistent + "/downloads/missing.txt"));
    // Every coroutine ended; its request went with it.
    EXPECT_TRUE(Routines().empty());
}

TEST_F(ScriptUtilityTest, UploadSendsTheFileAndHttpErrorsFail)
{
    std::ofstream(g_Persistent + "/save.bin") << "saved game bytes";
    lua_pushstring(L, (g_Persistent + "/save.bin").c_str());
    lua_setglobal(L, "FILE");
    lua_pushstring(L, server.Url("/upload").c_str());
    lua_setglobal(L, "UP");
    lua_pushstring(L, server.Url("/upload-fails").c_str());
    lua_setglobal(L, "UPFAIL");
    EXPECT_EQ(Eval("return SU.UploadFile(UP, FILE, function(s, t) results.up = s .. ':' .. t end)"), "true");
    EXPECT_EQ(Eval("return SU.UploadFile(UPFAIL, FILE, function(s, t) results.fail = s .. ':' .. t end)"), "true");
    ASSERT_TRUE(RunUntil("results.up ~= nil and results.fail ~= nil"));
    EXPECT_EQ(Eval("return results.up"), "1:");
    const std::string fail = Eval("return results.fail");
    EXPECT_EQ(fail.rfind("0:", 0), 0u) << "an HTTP error answer is a failed upload: " << fail;
    bool sawPut = false;
    for (const testsupport::TestHttpRequest& r : server.Requests())
        if (r.method == "PUT" && r.target == "/upload")
            sawPut = r.body == "saved game bytes";
    EXPECT_TRUE(sawPut);
    // A file that cannot be read: false, an error line, and no callback ever.
    fwtest::EngineLog().clear();
    EXPECT_EQ(Eval("return SU.UploadFile(UP, FILE .. '.none', function(s, t) results.never = true end)"), "false");
    EXPECT_TRUE(EngineLogged(VelmoraGame::ScriptUtility::kUploadReadError));
    Frame();
    EXPECT_EQ(Eval("return results.never == nil"), "true");
}

TEST_F(ScriptUtilityTest, DownloadsAndDeletionsStayInsideTheApplicationsFolders)
{
    const std::string outside = (root / "Outside" / "victim.txt").string();
    std::ofstream(outside) << "keep me";
    // A link inside the documents folder that points outside does not open a way out.
    fs::create_directory_symlink(root / "Outside", root / "Documents" / "link");
    struct Case
    {
        std::string path;
        bool allowed;
    } cases[] = {
        {g_Persistent + "/a/b.txt", true},
        {(root / "Tmp" / "x.txt").string(), true},
        {g_Persistent + "/../Outside/victim.txt", false},
        {g_Persistent + "/link/victim.txt", false},
        {outside, false},
        {"relative/path.txt", false},
        {g_Persistent, false},
    };
    for (const Case& c : cases)
    {
        std::string confined;
        EXPECT_EQ(VelmoraGame::ScriptUtility::ConfinePath(c.path, confined), c.allowed) << c.path;
    }
    lua_pushstring(L, server.Url("/hello").c_str());
    lua_setglobal(L, "HELLO");
    lua_pushstring(L, outside.c_str());
    lua_setglobal(L, "OUTSIDE");
    Run(L, "SU.Download(HELLO, OUTSIDE, function(s, t) results.down = s .. ':' .. t end)");
    EXPECT_EQ(Eval("return results.down"), std::string("0:") + VelmoraGame::ScriptUtility::kPathRefused);
    Run(L, "SU.DeleteFile(OUTSIDE)");
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    // Inside: deleted; a missing file is no error.
    std::ofstream(g_Persistent + "/old.txt") << "x";
    lua_pushstring(L, (g_Persistent + "/old.txt").c_str());
    lua_setglobal(L, "OLD");
    Run(L, "SU.DeleteFile(OLD) SU.DeleteFile(OLD)");
    EXPECT_FALSE(fs::exists(g_Persistent + "/old.txt"));
}

TEST_F(ScriptUtilityTest, MeasureLogsAtItsThresholdAndAlwaysAnswersTheTime)
{
    fwtest::EngineLog().clear();
    EXPECT_EQ(Eval("local t = SU.Measure(function() results.ran = true end, 'quick', 0) return t >= 0"), "true");
    EXPECT_EQ(Eval("return results.ran"), "true");
    EXPECT_TRUE(EngineLogged("Measure quick:"));
    fwtest::EngineLog().clear();
    EXPECT_EQ(Eval("return SU.Measure(function() end, 'slow', 100000) >= 0"), "true");
    EXPECT_FALSE(EngineLogged("Measure slow"));
}

TEST_F(ScriptUtilityTest, ScreenshotsAreRelativeToThePersistentFolderAndTimeOutAfterASecond)
{
    lua_pushstring(L, (g_Persistent + "/shot.png").c_str());
    lua_setglobal(L, "FULL");
    Run(L, "SU.TakeScreenshot(FULL, function(ok, name) results.a = tostring(ok) .. ':' .. name end, 2)");
    Run(L, "SU.TakeScreenshot('shot.png', function(ok, name) results.b = tostring(ok) .. ':' .. name end)");
    Frame();
    EXPECT_EQ(Eval("return results.a"), "true:shot.png");
    EXPECT_EQ(Eval("return results.b"), "true:shot.png");
    ASSERT_EQ(Captures().size(), 2u);
    EXPECT_EQ(Captures()[0], "shot.png@2");
    EXPECT_EQ(Captures()[1], "shot.png@1");
    // No file: waits while a second of game time passes, then fails.
    g_CaptureWrites = false;
    fwtest::Engine().time = 10.0f;
    Run(L, "SU.TakeScreenshot('never.png', function(ok, name) results.c = tostring(ok) .. ':' .. name end)");
    Frame();
    fwtest::Engine().time = 10.9f;
    Frame();
    EXPECT_EQ(Eval("return results.c == nil"), "true");
    fwtest::Engine().time = 11.1f;
    Frame();
    EXPECT_EQ(Eval("return results.c"), std::string("false:") + VelmoraGame::ScriptUtility::kScreenshotFailed);

    // A file still being written past the second: neither failed nor stored (even where the
    // half-written file already exists) until its writer is done.
    struct StoringCapturer : ICaptureScreenshot
    {
        bool storing = true;
        bool IsStoringScreenshot() const override { return storing; }
    } capturer;
    ICaptureScreenshot* saved = GetICaptureScreenshot();
    SetICaptureScreenshot(&capturer);
    g_CaptureWrites = true;
    fwtest::Engine().time = 20.0f;
    Run(L, "SU.TakeScreenshot('slow.png', function(ok, name) results.d = tostring(ok) .. ':' .. name end)");
    Frame();
    fwtest::Engine().time = 25.0f;
    Frame();
    EXPECT_EQ(Eval("return results.d == nil"), "true");
    capturer.storing = false;
    Frame();
    SetICaptureScreenshot(saved);
    EXPECT_EQ(Eval("return results.d"), "true:slow.png");
}
// A screenshot counts as stored only when this request wrote it. The capture module holds the
// request until its capture step (and its writer) has run: no answer before, however the file
// of the name looks. The writer (the engine's) renames a complete new file over the name's, a
// link's target followed once; a file from before the request that it could not replace (a
// read-only folder or file, a link to a link), or a directory of the name, is no capture: a
// failure, said in the log, and the earlier picture is still there whole. A file the capture
// wrote anew counts, through a link too.
TEST_F(ScriptUtilityTest, AScreenshotIsStoredOnlyWhenThisCaptureWroteIt)
{
    namespace fs = std::filesystem;
    struct HeldCapturer : ICaptureScreenshot
    {
        bool pending = true;
        bool IsCaptureScreenshotPending() const override { return pending; }
    } capturer;
    ICaptureScreenshot* saved = GetICaptureScreenshot();
    SetICaptureScreenshot(&capturer);
    const std::string shots = g_Persistent + "/shots";
    fs::create_directories(shots + "/folder.png");
    const std::string earlier = "an earlier run's picture";
    const std::string picture = "this capture's picture, longer than the earlier one";
    enum Before
    {
        kNothing,
        kFile,
        kFileInReadOnlyFolder,
        kFolder,
        kLink,         // name -> target file beside it
        kLinkReadOnly, // name -> a read-only target file
        kLinkToLink,   // name -> a link -> target file
    };
    struct Case
    {
        const char* what;
        const char* name;
        Before before;
        bool writes; // the capture's writer runs (else the capture failed before it)
        bool stored;
    } cases[] = {
        {"no earlier file, the capture writes it", "shots/new.png", kNothing, true, true},
        {"an earlier file in a writable folder, the capture fails", "shots/old.png", kFile, false, false},
        {"an earlier file in a read-only folder", "shots/old.png", kFileInReadOnlyFolder, true, false},
        {"a directory of the name", "shots/folder.png", kFolder, true, false},
        {"an earlier file the capture writes anew", "shots/old.png", kFile, true, true},
        {"a link to a file the capture writes anew", "shots/link.png", kLink, true, true},
        {"a link to a file, the capture fails", "shots/link.png", kLink, false, false},
        {"a link to a file the capture may not write", "shots/ro-link.png", kLinkReadOnly, true, false},
        {"a link to a link", "shots/link2.png", kLinkToLink, true, false},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = g_Persistent + "/" + c.name;
        std::error_code ignored;
        if (c.before != kFolder)
            fs::remove(path, ignored);
        // Where the earlier picture is: the name, or the file its link leads to.
        std::string file = path;
        const std::string target = shots + "/target-" + std::to_string(row) + ".png";
        if (c.before == kLink || c.before == kLinkReadOnly)
        {
            fs::remove(target, ignored);
            fs::create_symlink(fs::path(target).filename(), path);
            file = target;
        }
        if (c.before == kLinkToLink)
        {
            const std::string middle = shots + "/middle-" + std::to_string(row) + ".png";
            fs::remove(middle, ignored);
            fs::remove(target, ignored);
            fs::create_symlink(fs::path(target).filename(), middle);
            fs::create_symlink(fs::path(middle).filename(), path);
            file = target;
        }
        if (c.before != kNothing && c.before != kFolder)
            std::ofstream(file) << earlier;
        if (c.before == kLinkReadOnly)
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
        if (c.before == kFileInReadOnlyFolder)
            fs::permissions(shots, fs::perms::owner_write, fs::perm_options::remove);
        // Not as root, who writes whatever the permissions say.
        const bool readOnlyHolds = c.before == kFileInReadOnlyFolder   ? ::access(shots.c_str(), W_OK) != 0
                                   : c.before == kLinkReadOnly ? ::access(file.c_str(), W_OK) != 0
                                                               : true;
        g_CaptureWrites = false;
        capturer.pending = true;
        fwtest::EngineLog().clear();
        const std::string key = "r" + std::to_string(row++);
        Run(L, ("SU.TakeScreenshot('" + std::string(c.name) + "', function(ok, name) results." + key +
                " = tostring(ok) .. ':' .. name end)").c_str());
        fwtest::Engine().time += 5.0f;
        Frame();
        EXPECT_EQ(Eval(("return results." + key + " == nil").c_str()), "true") << "no answer while the capture is pending";
        if (c.before != kNothing && c.before != kFolder)
        {
            EXPECT_TRUE(fs::exists(file)) << "the earlier picture is there while the capture is pending";
        }
        // The capture step: the engine's writer stores the picture where it may.
        const bool wrote = c.writes && ReplaceFileWithBytes(picture.data(), picture.size(), core::string(path.c_str()));
        capturer.pending = false;
        Frame();
        if (c.before == kFileInReadOnlyFolder)
            fs::permissions(shots, fs::perms::owner_write, fs::perm_options::add);
        if (c.before == kLinkReadOnly)
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        if (!readOnlyHolds)
            continue; // a run as root writes there: the other rows stand for it
        EXPECT_EQ(wrote, c.stored);
        EXPECT_EQ(Eval(("return results." + key).c_str()),
                  c.stored ? "true:" + std::string(c.name) : std::string("false:") + VelmoraGame::ScriptUtility::kScreenshotFailed);
        EXPECT_EQ(EngineLogged("was not stored"), !c.stored);
        if (c.before == kFolder)
            continue;
        std::ifstream in(file);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(now, c.stored ? picture : c.before == kNothing ? std::string() : earlier) << file;
        if (c.before == kLink || c.before == kLinkReadOnly || c.before == kLinkToLink)
        {
            EXPECT_TRUE(fs::is_symlink(path)) << "the link stays";
        }
        // No temporary file is left beside it.
        for (const fs::directory_entry& e : fs::directory_iterator(shots))
            EXPECT_EQ(e.path().filename().string().find(".png."), std::string::npos) << e.path();
    }
    g_CaptureWrites = true;
    SetICaptureScreenshot(saved);
}

TEST_F(ScriptUtilityTest, InstantiateAssetNamesTheInstanceWithoutTheCloneSuffixOrReportsTheFailure)
{
    managed::Ref<QuarnEngine::GameObject> enemy = poolstest::MakeObject<QuarnEngine::GameObject>(100);
    poolstest::Loads().assets["chars:enemy.template"] = enemy;
    // A remote bundle's loads start at once (local ones wait for the pool's own frame step).
    poolstest::Loads().local = false;
    Run(L, R"(
SU.InstantiateAsset('chars', 'Enemy', function(instance) results.made = instance end)
SU.InstantiateAsset('chars', 'ghost', function(instance) results.ghost = tostring(instance) end)
)");
    ASSERT_TRUE(RunUntil("results.made ~= nil and results.ghost ~= nil"));
    EXPECT_EQ(Eval("return results.ghost"), "nil");
    EXPECT_TRUE(EngineLogged("chars / ghost could not be loaded"));
    ASSERT_EQ(services.names.size(), 1u);
    EXPECT_EQ(services.names[0], "Enemy");
    // The load's own reference went back: only the instance holds the prefab.
    const auto* entry = VelmoraRuntime::PrefabPool::Instance()->FindEntry(enemy.Get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->RefCount, 1);
}

TEST_F(ScriptUtilityTest, PingAsksOnceWithoutACallbackAndTheLogFilterIsTheDefaultLoggers)
{
    const size_t before = server.RequestCount();
    lua_pushstring(L, server.Url("/ping").c_str());
    lua_setglobal(L, "PING");
    Run(L, "SU.Ping(PING)");
    ASSERT_EQ(Routines().size(), 1u);
    for (int i = 0; i < 5000 && !Routines().empty(); ++i)
    {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(Routines().empty());
    EXPECT_EQ(server.RequestCount(), before + 1);
    Run(L, "SU.SetLogFilter(2)");
    EXPECT_EQ(int32_t(QuarnEngine::Debug::GetLogger()->get_filterLogType()), 2);
    Run(L, "SU.SetLogFilter(3)");
    EXPECT_EQ(int32_t(QuarnEngine::Debug::GetLogger()->get_filterLogType()), 3);
}
// A playback that only records what the scripts ask of it.
class RecordingPlayback final : public VelmoraRuntime::AudioPlayback
{
public:
    bool playing = true;
    int stops = 0;
    bool IsPlaying() override { return playing; }
    VelmoraRuntime::AudioWaitPtr WaitFinish() override { return nullptr; }
    void Stop() override { ++stops; playing = false; }
    float LeftTime() override { return 0.0f; }
    void SetPosition(float, float, float) override {}
    void SetTarget(int32_t) override {}
    void Play() override {}
    void Update() override {}
    void Dispose() override {}
    std::string ToString() const override { return "Recording"; }
};

TEST_F(ScriptUtilityTest, AudioPlayItemsAreTheAudioServiceHandles)
{
    auto playback = std::make_shared<RecordingPlayback>();
    VelmoraRuntime::RegisterAudioHandleClass();
    managed::Ref<VelmoraRuntime::AudioHandleObject> handle = managed::New<VelmoraRuntime::AudioHandleObject>(playback);
    EXPECT_TRUE(VelmoraGame::ScriptUtility::IsAudioPlaying(handle.Get()));
    VelmoraGame::ScriptUtility::StopAudio(handle.Get());
    EXPECT_EQ(playback->stops, 1);
    EXPECT_FALSE(VelmoraGame::ScriptUtility::IsAudioPlaying(handle.Get()));
    // Anything else (or nothing) is not a play item: false, and no stop.
    managed::Ref<managed::Object> other = managed::New<managed::Object>();
    EXPECT_FALSE(VelmoraGame::ScriptUtility::IsAudioPlaying(other.Get()));
    VelmoraGame::ScriptUtility::StopAudio(other.Get());
    EXPECT_FALSE(VelmoraGame::ScriptUtility::IsAudioPlaying(nullptr));
    EXPECT_EQ(playback->stops, 1);
}
} // namespace scriptutilitytests
