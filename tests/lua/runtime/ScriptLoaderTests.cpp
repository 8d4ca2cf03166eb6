#include "tests/lua/runtime/LuaStateFixture.h"
#include <cstdio>
#include <sys/stat.h>

namespace luastatetest
{
using VelmoraLua::BundleScriptLoader;
using VelmoraLua::ScriptLoader;

class ScriptLoaderTest : public LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_NE(mkdtemp(dir), nullptr);
        Write("main.lua", "return 1");
        mkdir((std::string(dir) + "/ui").c_str(), 0700);
        Write("ui/login.lua", "return 2");
    }
    void TearDown() override
    {
        remove((std::string(dir) + "/main.lua").c_str());
        remove((std::string(dir) + "/ui/login.lua").c_str());
        rmdir((std::string(dir) + "/ui").c_str());
        rmdir(dir);
        LuaStateTest::TearDown();
    }
    void Write(const char* name, const char* text)
    {
        FILE* f = fopen((std::string(dir) + "/" + name).c_str(), "w");
        fputs(text, f);
        fclose(f);
    }
    std::string Pattern() { return std::string(dir) + "/?.lua"; }
    char dir[32] = "/tmp/scriptloaderXXXXXX";
};

TEST_F(ScriptLoaderTest, FindFileSearchesThePatternsInOrder)
{
    managed::Ref<ScriptLoader> loader = managed::New<ScriptLoader>();
    EXPECT_EQ(ScriptLoader::get_Instance(), loader.Get());
    EXPECT_TRUE(loader->AddSearchPath(S("/nowhere/?.lua").Get(), false));
    EXPECT_TRUE(loader->AddSearchPath(S(Pattern().c_str()).Get(), false));
    EXPECT_FALSE(loader->AddSearchPath(S(Pattern().c_str()).Get(), true));
    EXPECT_EQ(loader->GetSearchPathCount(), 2);
    std::string expected = std::string(dir) + "/main.lua";
    EXPECT_EQ(U8(loader->FindFile(S("main").Get()).Get()), expected);
    EXPECT_EQ(U8(loader->FindFile(S("main.lua").Get()).Get()), expected);
    EXPECT_EQ(U8(loader->FindFile(S("ui/login").Get()).Get()), std::string(dir) + "/ui/login.lua");
    EXPECT_EQ(loader->FindFile(S("absent").Get()).Get(), nullptr);
    EXPECT_EQ(U8(loader->FindFile(S("").Get()).Get()), "");
    EXPECT_EQ(U8(loader->FindFile(S("/abs/never").Get()).Get()), "/abs/never.lua");
    EXPECT_EQ(U8(loader->FindFile(S("/abs/never.lua").Get()).Get()), "/abs/never.lua");
    managed::Ref<managed::Array> bytes = loader->ReadFile(S("main").Get());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes->GetData()), bytes->GetLength()), "return 1");
    EXPECT_TRUE(loader->RemoveSearchPath(S("/nowhere/?.lua").Get()));
    EXPECT_FALSE(loader->RemoveSearchPath(S("/nowhere/?.lua").Get()));
}

TEST_F(ScriptLoaderTest, ANameHoldingNulNeverReachesAnotherFile)
{
    managed::Ref<ScriptLoader> loader = managed::New<ScriptLoader>();
    EXPECT_TRUE(loader->AddSearchPath(S(Pattern().c_str()).Get(), false));
    // "main\0x" would be "main" to the file system once the path is cut at the NUL.
    const char16_t withNul[] = u"main\0x";
    managed::Ref<managed::String> name = managed::String::NewUTF16(withNul, 6);
    EXPECT_EQ(loader->FindFile(name.Get()).Get(), nullptr);
    EXPECT_FALSE(loader->ReadFile(name.Get()));
    const std::string rooted = std::string(dir) + "/main.lua";
    std::u16string rootedNul(rooted.begin(), rooted.end());
    rootedNul += u'\0';
    rootedNul += u"x.lua";
    managed::Ref<managed::String> path = managed::String::NewUTF16(rootedNul.data(), int32_t(rootedNul.size()));
    EXPECT_FALSE(ScriptLoader::FileExists(path.Get()));
    bool raised = false;
    try
    {
        ScriptLoader::ReadAllBytes(path.Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised);
}

TEST_F(ScriptLoaderTest, PackagesAreReadByLowerCaseFolderAndDisposedWithTheLoader)
{
    managed::Ref<ScriptLoader> loader = managed::New<ScriptLoader>();
    loader->set_ReadsFromPackages(true);
    managed::Ref<MemoryBundle> root = managed::New<MemoryBundle>();
    root->assets["main.lua.bytes"] = "return 'root'";
    managed::Ref<MemoryBundle> ui = managed::New<MemoryBundle>();
    ui->assets["Login.lua.bytes"] = "return 'login'";
    loader->AddPackage(S("lua").Get(), root.Get());
    loader->AddPackage(S("lua_ui_login").Get(), ui.Get());
    managed::Ref<managed::Array> a = loader->ReadFile(S("main").Get());
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(static_cast<const char*>(a->GetData()), a->GetLength()), "return 'root'");
    managed::Ref<managed::Array> b = loader->ReadFile(S("UI/Login/Login.lua").Get());
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(static_cast<const char*>(b->GetData()), b->GetLength()), "return 'login'");
    EXPECT_EQ(UnloadedAssets(), 2);
    EXPECT_EQ(loader->ReadFile(S("ui/login/absent").Get()).Get(), nullptr);
    EXPECT_EQ(loader->ReadFile(S("other/main").Get()).Get(), nullptr);
    loader->Dispose();
    EXPECT_EQ(ScriptLoader::PeekInstance(), nullptr);
    EXPECT_TRUE(root->unloaded);
    EXPECT_TRUE(ui->unloaded);
    EXPECT_EQ(loader->GetPackageCount(), 0);
    EXPECT_EQ(loader->GetSearchPathCount(), 0);
}

TEST_F(ScriptLoaderTest, DescribeMissingFileListsEveryPlace)
{
    managed::Ref<ScriptLoader> loader = managed::New<ScriptLoader>();
    loader->AddSearchPath(S("/a/?.lua").Get(), false);
    loader->AddSearchPath(S("/b/?/init.lua").Get(), false);
    EXPECT_EQ(U8(loader->DescribeMissingFile(S("x.lua").Get()).Get()),
              "\n\tno file '/a/x.lua'\n\tno file '/b/x/init.lua'");
    EXPECT_EQ(U8(loader->DescribeMissingFile(S("/rooted/x").Get()).Get()), "/rooted/x");
    loader->set_ReadsFromPackages(true);
    EXPECT_EQ(U8(loader->DescribeMissingFile(S("main").Get()).Get()),
              "\n\tno file '/a/main.lua'\n\tno file '/b/main/init.lua'\n\tno file 'main.lua' in package 'lua'");
    loader->RemoveSearchPath(S("/a/?.lua").Get());
    loader->RemoveSearchPath(S("/b/?/init.lua").Get());
    EXPECT_EQ(U8(loader->DescribeMissingFile(S("ui/login/main").Get()).Get()),
              "\n\tno file 'main.lua' in package 'lua_ui_login'");
}

// ---- the bundle loader ----

class BundleLoaderTest : public LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        assets = managed::New<MemoryAssetManager>();
    }
    void SetIndex(const std::string& text)
    {
        assets->Bundle(BundleScriptLoader::kIndexBundle)->assets[BundleScriptLoader::kIndexAsset] = text;
    }
    std::string Read(BundleScriptLoader* loader, const char* name)
    {
        managed::Ref<managed::Array> b = loader->ReadFile(S(name).Get());
        return b ? std::string(static_cast<const char*>(b->GetData()), b->GetLength()) : std::string("<null>");
    }
    managed::Ref<MemoryAssetManager> assets;
};

TEST_F(BundleLoaderTest, IndexTextMapsAssetPathsToBundlesAndReadsReleaseTheBundle)
{
    SetIndex("assets/luascripts/main.lua.bytes luascripts_core\n"
             "assets/luascripts/ui/login.lua.bytes luascripts_ui\n"
             "\n"
             "one-word\n"
             "three pieces here\n"
             "two  spaces\n");
    assets->Bundle("luascripts_core")->assets["assets/luascripts/main.lua.bytes"] = "return 'main'";
    assets->Bundle("luascripts_ui")->assets["assets/luascripts/ui/login.lua.bytes"] = "return 'login'";
    managed::Ref<BundleScriptLoader> loader = managed::New<BundleScriptLoader>(assets.Get());
    EXPECT_EQ(ScriptLoader::get_Instance(), loader.Get());
    EXPECT_FALSE(loader->get_ReadsFromPackages());
    EXPECT_TRUE(loader->BuildIndex());
    EXPECT_EQ(loader->GetIndexCount(), 2);
    EXPECT_EQ(assets->releases[BundleScriptLoader::kIndexBundle], 1);
    EXPECT_TRUE(Logged("2 scripts indexed"));
    EXPECT_EQ(Read(loader.Get(), "main"), "return 'main'");
    EXPECT_EQ(Read(loader.Get(), "main.lua"), "return 'main'");
    EXPECT_EQ(Read(loader.Get(), "UI/Login"), "return 'login'") << "invariant lower case of the asset path";
    EXPECT_EQ(assets->useCount["luascripts_core"], 0) << "one release per read";
    EXPECT_EQ(Read(loader.Get(), "main.LUA"), "<null>") << "a differently cased extension is appended again";
    EXPECT_TRUE(Logged("no script main.LUA.lua.bytes in the index", VelmoraLua::Debugger::kLevelError));
    EXPECT_EQ(UnloadedAssets(), 3);
}

// A repeated name is reported and skipped; the lines after it still count. A carriage
// return ending a line is not part of the bundle name.
TEST_F(BundleLoaderTest, RepeatedNamesAndCarriageReturnsDoNotLoseScripts)
{
    SetIndex("assets/luascripts/a.lua.bytes luascripts_one\r\n"
             "assets/luascripts/a.lua.bytes luascripts_two\r\n"
             "assets/luascripts/b.lua.bytes luascripts_one\r\n");
    assets->Bundle("luascripts_one")->assets["assets/luascripts/a.lua.bytes"] = "A";
    assets->Bundle("luascripts_one")->assets["assets/luascripts/b.lua.bytes"] = "B";
    managed::Ref<BundleScriptLoader> loader = managed::New<BundleScriptLoader>(assets.Get());
    EXPECT_TRUE(loader->BuildIndex());
    EXPECT_EQ(loader->GetIndexCount(), 2);
    EXPECT_TRUE(Logged("assets/luascripts/a.lua.bytes is listed twice", VelmoraLua::Debugger::kLevelError));
    EXPECT_EQ(U8(loader->FindBundle(S("assets/luascripts/a.lua.bytes").Get())), "luascripts_one");
    EXPECT_EQ(Read(loader.Get(), "a"), "A");
    EXPECT_EQ(Read(loader.Get(), "b"), "B");
    loader->ReleaseBundles();
    EXPECT_EQ(assets->releases["luascripts_one"], 3) << "two reads and one release for the shared bundle";
}

TEST_F(BundleLoaderTest, ManifestScanWhenTheIndexHasNoEntry)
{
    SetIndex("nothing useful here\n");
    assets->manifest = managed::New<MemoryManifest>();
    assets->manifest->bundles = {"luascripts_a", "textures", "luascripts_missing", "luascripts_b"};
    assets->Bundle("luascripts_a")->assets["assets/luascripts/x.lua.bytes"] = "X";
    assets->Bundle("luascripts_a")->assets["assets/luascripts/y.lua.bytes"] = "Y";
    assets->Bundle("luascripts_b")->assets["assets/luascripts/x.lua.bytes"] = "X2";
    assets->Bundle("luascripts_b")->assets["assets/luascripts/z.lua.bytes"] = "Z";
    assets->Bundle("textures")->assets["t.png"] = "";
    managed::Ref<BundleScriptLoader> loader = managed::New<BundleScriptLoader>(assets.Get());
    EXPECT_TRUE(loader->BuildIndex());
    EXPECT_EQ(loader->GetIndexCount(), 3);
    EXPECT_TRUE(Logged("bundle luascripts_missing cannot be loaded", VelmoraLua::Debugger::kLevelError));
    EXPECT_TRUE(Logged("assets/luascripts/x.lua.bytes is listed twice"));
    EXPECT_EQ(assets->useCount["luascripts_a"], 1) << "scanned bundles stay loaded";
    EXPECT_EQ(assets->useCount["textures"], 0);
    EXPECT_EQ(Read(loader.Get(), "z"), "Z");
    loader->ReleaseBundles();
    EXPECT_EQ(assets->useCount["luascripts_a"], 0);
    EXPECT_EQ(assets->useCount["luascripts_b"], 0);
}

TEST_F(BundleLoaderTest, NoManifestLeavesTheIndexEmptyAndReadsFail)
{
    managed::Ref<BundleScriptLoader> loader = managed::New<BundleScriptLoader>(assets.Get());
    EXPECT_FALSE(loader->BuildIndex());
    EXPECT_TRUE(Logged("no bundle manifest", VelmoraLua::Debugger::kLevelError));
    EXPECT_EQ(Read(loader.Get(), "main"), "<null>");
    // An index entry whose bundle no longer holds the asset.
    SetIndex("assets/luascripts/gone.lua.bytes luascripts_core\n");
    assets->Bundle("luascripts_core");
    EXPECT_TRUE(loader->BuildIndex());
    EXPECT_EQ(Read(loader.Get(), "gone"), "<null>");
    EXPECT_TRUE(Logged("script gone.lua.bytes is not in its bundle", VelmoraLua::Debugger::kLevelError));
}

// Preloading reads every indexed script once through the asset manager; each script's first
// read is then answered from memory, later reads go to the bundle again.
TEST_F(BundleLoaderTest, PreloadAllReadsEveryIndexedScriptAheadAndTheFirstReadTakesIt)
{
    SetIndex("assets/luascripts/main.lua.bytes luascripts_core\n"
             "assets/luascripts/ui/login.lua.bytes luascripts_ui\n"
             "assets/luascripts/gone.lua.bytes luascripts_core\n"
             "assets/luascripts/lost.lua.bytes luascripts_nowhere\n");
    assets->Bundle("luascripts_core")->assets["assets/luascripts/main.lua.bytes"] = "return 'main'";
    assets->Bundle("luascripts_ui")->assets["assets/luascripts/ui/login.lua.bytes"] = "return 'login'";
    managed::Ref<BundleScriptLoader> loader = managed::New<BundleScriptLoader>(assets.Get());
    ASSERT_TRUE(loader->BuildIndex());
    ASSERT_EQ(loader->GetIndexCount(), 4);
    const int32_t unloadedBefore = UnloadedAssets();
    const int32_t coreReleases = assets->releases["luascripts_core"];

    EXPECT_EQ(loader->PreloadAll(), 2);
    EXPECT_EQ(loader->GetPreloadedCount(), 2);
    EXPECT_TRUE(Logged("script assets/luascripts/gone.lua.bytes is not in its bundle", VelmoraLua::Debugger::kLevelError));
    EXPECT_TRUE(Logged("script assets/luascripts/lost.lua.bytes is not in its bundle", VelmoraLua::Debugger::kLevelError));
    EXPECT_EQ(UnloadedAssets(), unloadedBefore + 2) << "the text assets go at once, their bytes stay";
    EXPECT_EQ(assets->releases["luascripts_core"], coreReleases + 2) << "one release per load, found or not";
    EXPECT_EQ(assets->useCount["luascripts_core"], 0);
    EXPECT_EQ(assets->useCount["luascripts_ui"], 0);

    // The bundles change afterwards: the first read answers what was read ahead, without a load.
    assets->Bundle("luascripts_core")->assets["assets/luascripts/main.lua.bytes"] = "return 'new main'";
    assets->Bundle("luascripts_ui")->assets["assets/luascripts/ui/login.lua.bytes"] = "return 'new login'";
    EXPECT_EQ(Read(loader.Get(), "UI/Login.lua"), "return 'login'");
    EXPECT_EQ(Read(loader.Get(), "main"), "return 'main'");
    EXPECT_EQ(assets->releases["luascripts_core"], coreReleases + 2);
    EXPECT_EQ(loader->GetPreloadedCount(), 0);
    EXPECT_EQ(Read(loader.Get(), "main"), "return 'new main'") << "a second read loads again";

    // Only what is not kept is read again; rebuilding the index drops what was kept.
    EXPECT_EQ(loader->PreloadAll(), 2);
    EXPECT_EQ(loader->PreloadAll(), 0);
    EXPECT_EQ(loader->GetPreloadedCount(), 2);
    ASSERT_TRUE(loader->BuildIndex());
    EXPECT_EQ(loader->GetPreloadedCount(), 0);
    EXPECT_EQ(loader->PreloadAll(), 2);
    loader->ReleaseResources();
    EXPECT_EQ(loader->GetPreloadedCount(), 0);
}

TEST_F(BundleLoaderTest, ParseIndexTextStaysInBoundsOnOddInput)
{
    struct Case
    {
        std::u16string text;
        int32_t entries;
    };
    const Case cases[] = {
        {u"", 0},         {u"\n\n\n", 0}, {u" ", 1},         {u"a b", 1},  {u"a b\r", 1},
        {u"\r\r\n", 0},   {u"a  b", 0},   {u"a b c", 0},     {u"a b\nc d\n", 2},
        {u"\xD800 \xDFFF", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        int32_t calls = 0;
        auto count = [](void* user, const char16_t*, int32_t, const char16_t*, int32_t) { ++*static_cast<int32_t*>(user); };
        EXPECT_EQ(BundleScriptLoader::ParseIndexText(c.text.data(), int32_t(c.text.size()), count, &calls), c.entries);
        EXPECT_EQ(calls, c.entries);
    }
}

// The state adds no persistent folder for a bundle loader and runs scripts through it.
TEST_F(BundleLoaderTest, StateRunsScriptsThroughTheBundleLoader)
{
    SetIndex("assets/luascripts/game/main.lua.bytes luascripts_core\n");
    assets->Bundle("luascripts_core")->assets["assets/luascripts/game/main.lua.bytes"] = "fromBundle = true";
    managed::Ref<BundleScriptLoader> loader = managed::New<BundleScriptLoader>(assets.Get());
    loader->BuildIndex();
    VelmoraLua::LuaState::s_AddPersistentScriptFolder = true;
    VelmoraLua::LuaState::set_PersistentScriptFolder(S("/persistent").Get());
    VelmoraLua::LuaState* s = NewState();
    for (int32_t i = 0; i < loader->GetSearchPathCount(); ++i)
        EXPECT_EQ(U8(loader->GetSearchPath(i)).find("/persistent"), std::string::npos);
    s->RunFile(S("game/main").Get());
    Run(s->GetNative(), "assert(fromBundle == true)");
}
} // namespace luastatetest
