// The scripts' global logging functions and the resources script loader.
#include "tests/lua/runtime/LuaStateFixture.h"
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include "lua/runtime/BundleScriptLoader.h"
#include "lua/runtime/LuaLogFunctions.h"
#include "lua/runtime/ResourcesScriptLoader.h"

namespace luastatetest
{
using VelmoraLua::LuaLogFunctions;
using VelmoraLua::LuaState;
using VelmoraLua::ResourcesScriptLoader;

namespace logandresources_detail
{
std::map<std::string, std::string>& Resources()
{
    static std::map<std::string, std::string> r;
    return r;
}
std::vector<std::string>& ResourceRequests()
{
    static std::vector<std::string> r;
    return r;
}
// Loaded assets stay alive while a test runs, as the engine keeps its objects.
std::vector<managed::Ref<TestTextAsset>>& Loaded()
{
    static std::vector<managed::Ref<TestTextAsset>> l;
    return l;
}
QuarnEngine::Object* LoadResource(managed::String* path, managed::TypeObject*)
{
    std::string p = U8(path);
    ResourceRequests().push_back(p);
    auto it = Resources().find(p);
    if (it == Resources().end())
        return nullptr;
    Loaded().push_back(LoadInMemory("resources:" + p, it->second));
    return Loaded().back().Get();
}

class ThrowingSink : public VelmoraLua::LogSink
{
public:
    void Write(managed::String*, managed::String*, int32_t) override
    {
        managed::RaiseException("System", "InvalidOperationException", "sink refused");
    }
};
} // namespace logandresources_detail

class LogFunctionsTest : public LuaStateTest
{
protected:
    lua_State* Registered()
    {
        LuaState* s = NewState();
        LuaLogFunctions::Register(s);
        Lines().clear(); // the state's own start line
        return s->GetNative();
    }
    std::string Format(lua_State* L, const char* expression)
    {
        std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        std::string text = U8(LuaLogFunctions::FormatValue(L, -1, 0).Get());
        lua_settop(L, 0);
        return text;
    }
};

TEST_F(LogFunctionsTest, EachFunctionLogsOneLineAtItsLevel)
{
    lua_State* L = Registered();
    Run(L, "log('a', 1, nil)");
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].text.find("a 1 nil"), std::string::npos) << Lines()[0].text;
    EXPECT_EQ(Lines()[0].level, int32_t(VelmoraLua::Debugger::kLevelLog));
    Run(L, "logWarning(true, false, 0.5)");
    EXPECT_TRUE(Logged("true false 0.5", VelmoraLua::Debugger::kLevelWarning));
    Run(L, "logError('e')");
    EXPECT_TRUE(Logged("e", VelmoraLua::Debugger::kLevelError));
    Lines().clear();
    Run(L, "log()");
    ASSERT_EQ(Lines().size(), 1u) << "no arguments still log the (empty) message";
    // The same line as the formatter gives, apart from the time of day ("hh:mm:ss.mmm"), which
    // may have moved on by a millisecond in between.
    const std::string expected = U8(VelmoraLua::Debugger::FormatLine(S("").Get()).Get());
    ASSERT_EQ(Lines()[0].text.size(), expected.size()) << Lines()[0].text;
    EXPECT_EQ(Lines()[0].text.substr(12), expected.substr(12));
    // A number argument stays a number for the caller.
    Run(L, "local n = 7; log(n); assert(type(n) == 'number')");
}

TEST_F(LogFunctionsTest, TablesExpandToDepthThreeWithRawTraversal)
{
    lua_State* L = Registered();
    EXPECT_EQ(Format(L, "{{{{{}}}}}"), "{1 = {1 = {1 = {1 = {...}}}}}");
    EXPECT_EQ(Format(L, "{}"), "{}");
    EXPECT_EQ(Format(L, "{x = 1}"), "{x = 1}");
    std::string two = Format(L, "{a = 1, b = 2}");
    EXPECT_TRUE(two == "{a = 1, b = 2}" || two == "{b = 2, a = 1}") << two;
    EXPECT_EQ(Format(L, "{[{}] = 1}"), "{{} = 1}");
    std::string list = Format(L, "{10, 20, 30}");
    EXPECT_EQ(list, "{1 = 10, 2 = 20, 3 = 30}");
    // Metamethods never run; a cycle stops at the depth limit.
    EXPECT_EQ(Format(L, "setmetatable({}, {__index = function() error('ran') end, __pairs = error})"), "{}");
    std::string cycle = Format(L, "(function() local t = {}; t.self = t; return t end)()");
    EXPECT_EQ(cycle, "{self = {self = {self = {self = {...}}}}}");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LogFunctionsTest, OtherValuesShowTypeAndPointer)
{
    lua_State* L = Registered();
    EXPECT_EQ(Format(L, "print").rfind("function: 0x", 0), 0u);
    EXPECT_EQ(Format(L, "coroutine.create(print)").rfind("thread: 0x", 0), 0u);
    EXPECT_EQ(Format(L, "vlua.NullSentinel").rfind("userdata: 0x", 0), 0u);
    lua_pushlightuserdata(L, nullptr);
    EXPECT_EQ(U8(LuaLogFunctions::FormatValue(L, 1, 0).Get()), "nil");
    lua_settop(L, 0);
    Run(L, "log(print, {f = print})");
    EXPECT_TRUE(Logged("function: 0x"));
}

TEST_F(LogFunctionsTest, AFailingSinkBecomesALuaError)
{
    lua_State* L = Registered();
    VelmoraLua::Debugger::set_logSink(managed::New<logandresources_detail::ThrowingSink>().Get());
    ASSERT_NE(luaL_dostring(L, "log('x')"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("sink refused"), std::string::npos);
    lua_settop(L, 0);
    VelmoraLua::Debugger::set_logSink(sink.Get());
}

TEST_F(LogFunctionsTest, FetchScriptTextAnswersNullWhenTheCallFails)
{
    lua_State* L = Registered();
    managed::Ref<managed::String> text = LuaLogFunctions::FetchScriptText(L);
    ASSERT_TRUE(text);
    EXPECT_NE(U8(text.Get()).find("stack traceback"), std::string::npos);
    lua_settop(L, 0);
    Run(L, "debug.traceback = function() error('no text today') end");
    EXPECT_FALSE(LuaLogFunctions::FetchScriptText(L)) << "an error message is not the script's text";
    lua_settop(L, 0);
    Run(L, "debug.traceback = function() return {} end");
    EXPECT_FALSE(LuaLogFunctions::FetchScriptText(L));
    lua_settop(L, 0);
}

class ResourcesLoaderTest : public LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        static bool once = []
        {
            managed::RegisterTypedInternalCall("QuarnEngine.Resources::Load", &logandresources_detail::LoadResource);
            return true;
        }();
        (void)once;
        logandresources_detail::Resources().clear();
        logandresources_detail::ResourceRequests().clear();
        char pattern[] = "/tmp/lua59-resourcesXXXXXX";
        char* d = mkdtemp(pattern);
        ASSERT_NE(d, nullptr);
        root = d;
        ::mkdir((root + "/search").c_str(), 0755);
        ::mkdir((root + "/persistent").c_str(), 0755);
        loader = managed::New<ResourcesScriptLoader>();
    }
    void TearDown() override
    {
        loader = nullptr;
        package = nullptr;
        assets = nullptr;
        logandresources_detail::Loaded().clear();
        std::string cmd = "rm -rf '" + root + "'";
        (void)std::system(cmd.c_str());
        LuaStateTest::TearDown();
    }
    void Write(const std::string& relative, const std::string& text)
    {
        std::ofstream f(root + "/" + relative, std::ios::binary);
        f << text;
    }
    std::string Read(const char* name)
    {
        managed::Ref<managed::Array> bytes = loader->ReadFile(S(name).Get());
        if (!bytes)
            return "<null>";
        return std::string(static_cast<const char*>(bytes->GetData()), size_t(bytes->GetLength()));
    }
    void UsePersistentFolder(bool on)
    {
        LuaState::set_PersistentScriptFolder(S((root + "/persistent").c_str()).Get());
        LuaState::s_AddPersistentScriptFolder = on;
    }
    struct LoaderKind
    {
        const char* name;
        std::function<managed::Ref<managed::Object>()> setUp; // makes the loader current, returns its keeper
        std::function<managed::Ref<managed::Object>()> scriptLoad;
    };
    static constexpr const char* kModuleText = "return { n = 7, s = 'h\xC3\xA9llo' }";
    // One way per loader to set it up and to load the asset as a game script would.
    std::vector<LoaderKind> LoaderKinds()
    {
        const std::string text = kModuleText;
        return {
        {"resources",
         [text] {
             logandresources_detail::Resources()["Lua/m\xC3\xA9/mod.lua"] = text;
             managed::Ref<ResourcesScriptLoader> l = managed::New<ResourcesScriptLoader>();
             return managed::Ref<managed::Object>(l.Get());
         },
         [] {
             managed::Ref<managed::Object> a(logandresources_detail::LoadResource(S("Lua/m\xC3\xA9/mod.lua").Get(), nullptr));
             return a;
         }},
        {"packages",
         [this, text] {
             managed::Ref<VelmoraLua::ScriptLoader> l = managed::New<VelmoraLua::ScriptLoader>();
             l->set_ReadsFromPackages(true);
             package = managed::New<MemoryBundle>();
             package->assets["mod.lua.bytes"] = text;
             l->AddPackage(S("lua_m\xC3\xA9").Get(), package.Get());
             return managed::Ref<managed::Object>(l.Get());
         },
         [this] { return package->LoadAsset(S("mod.lua.bytes").Get(), nullptr); }},
        {"bundle index",
         [this, text] {
             assets = managed::New<MemoryAssetManager>();
             assets->Bundle(VelmoraLua::BundleScriptLoader::kIndexBundle)->assets[VelmoraLua::BundleScriptLoader::kIndexAsset] =
                 "assets/luascripts/m\xC3\xA9/mod.lua.bytes luascripts_core\n";
             assets->Bundle("luascripts_core")->assets["assets/luascripts/m\xC3\xA9/mod.lua.bytes"] = text;
             managed::Ref<VelmoraLua::BundleScriptLoader> l = managed::New<VelmoraLua::BundleScriptLoader>(assets.Get());
             EXPECT_TRUE(l->BuildIndex());
             return managed::Ref<managed::Object>(l.Get());
         },
         [this] { return assets->LoadAsset(S("luascripts_core").Get(), S("assets/luascripts/m\xC3\xA9/mod.lua.bytes").Get(), nullptr); }},
        };
    }
    std::string root;
    managed::Ref<ResourcesScriptLoader> loader;
    managed::Ref<MemoryBundle> package;
    managed::Ref<MemoryAssetManager> assets;
};

TEST_F(ResourcesLoaderTest, BecomesTheCurrentFileLoader)
{
    EXPECT_EQ(VelmoraLua::ScriptLoader::PeekInstance(), loader.Get());
    EXPECT_FALSE(loader->get_ReadsFromPackages());
    EXPECT_FALSE(loader->IsBaseLoader());
}

TEST_F(ResourcesLoaderTest, PersistentFolderThenResourcesThenSearchPaths)
{
    loader->AddSearchPath(S((root + "/search/?.lua").c_str()).Get(), false);
    Write("search/a.lua", "search");
    EXPECT_EQ(Read("a"), "search");
    EXPECT_EQ(Read("a.lua"), "search") << "with or without the suffix";
    logandresources_detail::Resources()["Lua/a.lua"] = "resource";
    EXPECT_EQ(Read("a"), "resource");
    EXPECT_EQ(UnloadedAssets(), 1) << "the asset is unloaded once its bytes are taken";
    Write("persistent/a.lua", "persistent");
    // Downloaded content in the writable folder is not read unless development asks for it.
    UsePersistentFolder(false);
    EXPECT_EQ(Read("a"), "resource");
    UsePersistentFolder(true);
    EXPECT_EQ(Read("a"), "persistent");
    EXPECT_EQ(Read("a.lua"), "persistent");
    EXPECT_EQ(Read("missing"), "<null>");
    // A NUL inside a name must not cut the path short to another file.
    Write("persistent/a", "cut short");
    try
    {
        loader->ReadFile(managed::String::NewUTF8("a\0x", 3).Get());
        ADD_FAILURE() << "a name with NUL was read";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_NE(U8(managed::GetExceptionMessage(t.exception.Get()).Get()).find("Illegal characters"),
                  std::string::npos);
    }
    EXPECT_EQ(logandresources_detail::ResourceRequests().back(), "Lua/missing.lua");
}

TEST_F(ResourcesLoaderTest, RootedNamesAndNonTextResources)
{
    Write("search/rooted.lua", "rooted");
    std::string rooted = root + "/search/rooted";
    UsePersistentFolder(true);
    EXPECT_EQ(Read(rooted.c_str()), "rooted");
    EXPECT_EQ(Read((rooted + ".lua").c_str()), "rooted");
    // A resource whose bytes are absent or empty is an empty script, not a crash.
    logandresources_detail::Resources()["Lua/empty.lua"] = "";
    EXPECT_EQ(Read("empty"), "");
}

TEST_F(ResourcesLoaderTest, MissingFileTextListsEveryPlaceOnce)
{
    loader->AddSearchPath(S("/one/?.lua").Get(), false);
    loader->AddSearchPath(S("/two/?/init.lua").Get(), false);
    loader->AddSearchPath(S("/one/?.lua").Get(), false); // refused: listed once
    std::string text = U8(loader->DescribeMissingFile(S("game/x.lua").Get()).Get());
    EXPECT_EQ(text, "\n\tno file '/one/game/x.lua'\n\tno file '/two/game/x/init.lua'\n\tno resource 'Lua/game/x.lua'");
    UsePersistentFolder(true);
    text = U8(loader->DescribeMissingFile(S("game/x").Get()).Get());
    EXPECT_EQ(text, "\n\tno file '/one/game/x.lua'\n\tno file '/two/game/x/init.lua'\n\tno resource 'Lua/game/x.lua'"
                    "\n\tno file '" +
                        root + "/persistent/game/x.lua'");
    EXPECT_EQ(U8(loader->DescribeMissingFile(S("/abs/x.lua").Get()).Get()), "/abs/x.lua");
    // Only the last extension counts: a dot in a folder name is kept.
    EXPECT_NE(U8(loader->DescribeMissingFile(S("v1.lua/x").Get()).Get()).find("'Lua/v1.lua/x.lua'"), std::string::npos);

    managed::Ref<ResourcesScriptLoader> bare = managed::New<ResourcesScriptLoader>();
    UsePersistentFolder(false);
    EXPECT_EQ(U8(bare->DescribeMissingFile(S("y").Get()).Get()), "\n\tno resource 'Lua/y.lua'");
}

TEST_F(ResourcesLoaderTest, ScriptsRequireThroughTheResourcesLoader)
{
    logandresources_detail::Resources()["Lua/cfg/values.lua"] = "return { n = 3 }";
    LuaState* s = NewState();
    ASSERT_EQ(VelmoraLua::ScriptLoader::PeekInstance(), loader.Get());
    Run(s->GetNative(), "assert(require('cfg.values').n == 3)");
    ASSERT_NE(luaL_dostring(s->GetNative(), "require('cfg.none')"), 0);
    EXPECT_NE(std::string(lua_tostring(s->GetNative(), -1)).find("no resource 'Lua/cfg/none.lua'"), std::string::npos);
    lua_settop(s->GetNative(), 0);
}

// Each loader reads a module's text asset and unloads it to save memory, but only when its own
// load brought the asset in: a text asset a script already holds (its own Resources.Load or a
// bundle's LoadAsset give the same object) must stay alive after a require of that module.
TEST_F(ResourcesLoaderTest, EachLoaderUnloadsOnlyTheTextAssetItsOwnReadLoaded)
{
    struct Row
    {
        const char* what;
        bool keptBefore;  // a script loads and keeps the asset before the require
        int times;        // how often the module is required (package.loaded cleared between)
        bool loadAfter;   // a script loads the asset after the require(s)
        int unloads;      // text assets the loaders unload
    };
    const Row rows[] = {
        {"kept by a script before the require", true, 1, false, 0},
        {"nobody held it", false, 1, false, 1},
        {"a script loads it after the require", false, 1, true, 1},
        {"required twice, nobody held it", false, 2, false, 2},
        {"required twice while a script keeps it", true, 2, true, 0},
    };
    const std::string text = kModuleText;
    const std::vector<LoaderKind> kinds = LoaderKinds();
    for (const LoaderKind& kind : kinds)
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(kind.name) + ": " + row.what);
            AssetsInMemory().clear();
            managed::Ref<managed::Object> current = kind.setUp();
            ASSERT_EQ(VelmoraLua::ScriptLoader::PeekInstance(), current.Get());
            const int32_t unloadsBefore = UnloadedAssets(); // the bundle index asset is the loader's own
            managed::Ref<managed::Object> kept;
            if (row.keptBefore)
                kept = kind.scriptLoad();
            LuaState* s = NewState();
            for (int i = 0; i < row.times; ++i)
                Run(s->GetNative(), "package.loaded['m\xC3\xA9.mod'] = nil\n"
                                    "local m = require('m\xC3\xA9.mod'); assert(m.n == 7 and m.s == 'h\xC3\xA9llo')");
            EXPECT_EQ(UnloadedAssets() - unloadsBefore, row.unloads);
            if (row.keptBefore)
            {
                EXPECT_TRUE(VelmoraLua::ScriptTextAssets::IsAlive(kept.Get())) << "the script's asset was unloaded";
                managed::Ref<managed::String> t = VelmoraLua::ScriptTextAssets::GetText(kept.Get());
                EXPECT_EQ(t ? U8(t.Get()) : std::string("<null>"), text);
            }
            if (row.loadAfter)
            {
                managed::Ref<managed::Object> fresh = kind.scriptLoad();
                EXPECT_TRUE(VelmoraLua::ScriptTextAssets::IsAlive(fresh.Get()));
                managed::Ref<managed::String> t = VelmoraLua::ScriptTextAssets::GetText(fresh.Get());
                EXPECT_EQ(t ? U8(t.Get()) : std::string("<null>"), text);
            }
            VelmoraLua::ScriptLoader::SetCurrent(nullptr);
        }
}

// Knowing whether a load brought its text asset in must not walk the text assets in memory: a
// game holding thousands of them (tables, level data) requires hundreds of modules at start-up.
// The engine's find-all walk visits nothing per require, however many are loaded, and the
// unload decision stays the same.
TEST_F(ResourcesLoaderTest, ARequireDoesNotWalkTheTextAssetsInMemory)
{
    const std::vector<LoaderKind> kinds = LoaderKinds();
    struct Row
    {
        int others;       // unrelated text assets in memory
        bool keptBefore;  // a script keeps the module's asset before the requires
    };
    const Row rows[] = {{10, false}, {2000, false}, {10, true}, {2000, true}};
    const int kRequires = 4;
    for (const LoaderKind& kind : kinds)
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(kind.name) + ": " + std::to_string(row.others) + " others" +
                         (row.keptBefore ? ", kept by a script" : ""));
            AssetsInMemory().clear();
            for (int i = 0; i < row.others; ++i)
                LoadInMemory("other:" + std::to_string(i), "local t = {}");
            managed::Ref<managed::Object> current = kind.setUp();
            ASSERT_EQ(VelmoraLua::ScriptLoader::PeekInstance(), current.Get());
            managed::Ref<managed::Object> kept;
            if (row.keptBefore)
                kept = kind.scriptLoad();
            LuaState* s = NewState();
            const int32_t unloadsBefore = UnloadedAssets();
            const int64_t visitedBefore = TextAssetsVisited();
            for (int i = 0; i < kRequires; ++i)
                Run(s->GetNative(), "package.loaded['m\xC3\xA9.mod'] = nil\n"
                                    "local m = require('m\xC3\xA9.mod'); assert(m.n == 7)");
            EXPECT_EQ(TextAssetsVisited() - visitedBefore, 0) << "text assets visited by " << kRequires << " requires";
            EXPECT_EQ(UnloadedAssets() - unloadsBefore, row.keptBefore ? 0 : kRequires);
            if (row.keptBefore)
            {
                EXPECT_TRUE(VelmoraLua::ScriptTextAssets::IsAlive(kept.Get()));
            }
            int alive = 0;
            for (int i = 0; i < row.others; ++i)
                alive += VelmoraLua::ScriptTextAssets::IsAlive(AssetsInMemory()["other:" + std::to_string(i)].Get()) ? 1 : 0;
            EXPECT_EQ(alive, row.others) << "an unrelated text asset was unloaded";
            VelmoraLua::ScriptLoader::SetCurrent(nullptr);
        }
}
} // namespace luastatetest
