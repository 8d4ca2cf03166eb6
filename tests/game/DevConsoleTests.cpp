// The development console's history in player preferences (loading damaged counts, walking with
// the arrows, submitting, the 21-entry limit with every key rewritten after a shift), its three
// settings, and script hot reload over a real folder tree (stamps, module paths, the two Lua
// entry points), the engine answered by a fake.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "game/DevConsole.h"

namespace devconsole_tests
{
using VelmoraGame::ConsoleHistory;
using VelmoraGame::ConsoleSettings;
using VelmoraGame::DevConsoleHooks;
using VelmoraGame::ScriptHotReload;
namespace fs = std::filesystem;

struct Fake
{
    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> strings;
    std::vector<std::string> sent, logs, calls;
    bool playing = true, bootstrap = true, lua = true;
    std::vector<std::string> functions{"ReloadModule", "ReloadModules"};
    std::string dataPath;
    bool failCalls = false;
    int32_t writes = 0;
};
Fake& F()
{
    static Fake fake;
    return fake;
}

class DevConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        F() = Fake();
        saved = VelmoraGame::GetDevConsoleHooks();
        DevConsoleHooks h;
        h.isPlaying = [] { return F().playing; };
        h.hasBootstrap = [] { return F().bootstrap; };
        h.hasLuaState = [] { return F().lua; };
        h.sendCommand = [](const std::string& t) { F().sent.push_back(t); };
        h.hasLuaFunction = [](const char* name) {
            for (const std::string& f : F().functions)
                if (f == name)
                    return true;
            return false;
        };
        h.callLua = [](const char* name, const std::string& arg) {
            F().calls.push_back(std::string(name) + "(" + arg + ")");
            if (F().failCalls)
                throw std::runtime_error("lua error");
        };
        h.dataPath = [] { return F().dataPath; };
        h.log = [](const std::string& l) { F().logs.push_back(l); };
        h.currentKey = [] { return 0; };
        h.now = [] { return 0.0; };
        h.getInt = [](const char* k, int32_t fallback) {
            auto it = F().ints.find(k);
            return it != F().ints.end() ? it->second : fallback;
        };
        h.getString = [](const char* k) {
            auto it = F().strings.find(k);
            return it != F().strings.end() ? it->second : std::string();
        };
        h.setInt = [](const char* k, int32_t v) {
            F().ints[k] = v;
            ++F().writes;
        };
        h.setString = [](const char* k, const std::string& v) {
            F().strings[k] = v;
            ++F().writes;
        };
        VelmoraGame::GetDevConsoleHooks() = h;
        ConsoleHistory::ResetForTests();
        ScriptHotReload::ResetForTests();
    }
    void TearDown() override
    {
        VelmoraGame::GetDevConsoleHooks() = saved;
        ConsoleHistory::ResetForTests();
        ScriptHotReload::ResetForTests();
        if (!root.empty())
            fs::remove_all(root);
    }
    static void Submit(const std::string& text)
    {
        ConsoleHistory::set_Current(text);
        EXPECT_TRUE(ConsoleHistory::HandleKeyCode(13));
    }
    // A scripts tree under a fresh data folder.
    void MakeRoot()
    {
        // A folder of this process's own (two runs at once, a plain and a checked build, would
        // otherwise empty each other's).
        std::string pattern = (fs::temp_directory_path() / "devconsole-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "Lua" / "ui" / "menus");
        F().dataPath = root.string();
    }
    static void Write(const fs::path& p, const char* text)
    {
        std::ofstream(p) << text;
    }
    DevConsoleHooks saved;
    fs::path root;
};

TEST_F(DevConsoleTest, HistoryLoadsStoredEntriesSkipsEmptyOnesAndWalksWithTheArrows)
{
    F().ints[ConsoleHistory::kCountKey] = 3;
    F().strings[ConsoleHistory::ItemKey(0)] = "first";
    F().strings[ConsoleHistory::ItemKey(2)] = "third";
    EXPECT_EQ(ConsoleHistory::Last(), "third");
    EXPECT_EQ(ConsoleHistory::Entries().size(), 2u);
    EXPECT_EQ(ConsoleHistory::Index(), 1);
    EXPECT_TRUE(ConsoleHistory::HandleKeyCode(273));
    EXPECT_EQ(ConsoleHistory::get_Current(), "first");
    EXPECT_TRUE(ConsoleHistory::HandleKeyCode(273)) << "consumed at the top too";
    EXPECT_EQ(ConsoleHistory::Index(), 0);
    EXPECT_TRUE(ConsoleHistory::HandleKeyCode(274));
    EXPECT_EQ(ConsoleHistory::get_Current(), "third");
    EXPECT_TRUE(ConsoleHistory::HandleKeyCode(274));
    EXPECT_EQ(ConsoleHistory::Index(), 1);
    EXPECT_FALSE(ConsoleHistory::HandleKeyCode(97)) << "other keys pass";
}

TEST_F(DevConsoleTest, DamagedCountsReadAtMostTwentyOneEntries)
{
    for (int32_t count : {-4, 5000})
    {
        ConsoleHistory::ResetForTests();
        F().ints[ConsoleHistory::kCountKey] = count;
        for (int32_t i = 0; i < 40; ++i)
            F().strings[ConsoleHistory::ItemKey(i)] = "e" + std::to_string(i);
        ConsoleHistory::Last();
        EXPECT_EQ(ConsoleHistory::Entries().size(), count < 0 ? 0u : 21u) << count;
    }
    ConsoleHistory::ResetForTests();
    F().ints.clear();
    F().strings.clear();
    EXPECT_TRUE(ConsoleHistory::HandleKeyCode(273)) << "an empty history: consumed";
    EXPECT_EQ(ConsoleHistory::get_Current(), "");
    EXPECT_EQ(ConsoleHistory::Last(), "");
}

TEST_F(DevConsoleTest, SubmittingStoresAndSendsOnceAndTheEmptyTextIsOnlyRemembered)
{
    Submit("print(1)");
    Submit("print(1)");
    EXPECT_EQ(ConsoleHistory::Entries().size(), 1u) << "the same text twice keeps one entry";
    EXPECT_EQ(F().sent, (std::vector<std::string>{"print(1)", "print(1)"}));
    EXPECT_EQ(F().ints[ConsoleHistory::kCountKey], 1);
    EXPECT_EQ(F().strings[ConsoleHistory::ItemKey(0)], "print(1)");
    const int32_t writes = F().writes;
    Submit("");
    EXPECT_EQ(ConsoleHistory::Entries().size(), 2u);
    EXPECT_EQ(F().writes, writes) << "nothing stored";
    EXPECT_EQ(F().sent.size(), 2u) << "nothing sent";
    F().playing = false;
    Submit("later");
    EXPECT_EQ(F().sent.size(), 2u) << "only while playing";
    EXPECT_EQ(ConsoleHistory::Entries().back(), "later");
}

TEST_F(DevConsoleTest, TheTwentySecondEntryDropsTheOldestAndEveryKeyIsRewritten)
{
    for (int32_t i = 0; i < 22; ++i)
        Submit("c" + std::to_string(i));
    ASSERT_EQ(ConsoleHistory::Entries().size(), 21u);
    EXPECT_EQ(ConsoleHistory::Entries().front(), "c1");
    EXPECT_EQ(F().ints[ConsoleHistory::kCountKey], 21);
    // What is stored reads back as the list in memory.
    for (int32_t i = 0; i < 21; ++i)
        EXPECT_EQ(F().strings[ConsoleHistory::ItemKey(i)], "c" + std::to_string(i + 1)) << i;
    ConsoleHistory::ResetForTests();
    EXPECT_EQ(ConsoleHistory::Last(), "c21");
    EXPECT_EQ(ConsoleHistory::Entries().front(), "c1");
}

TEST_F(DevConsoleTest, SettingsReadTheirKeysAndTheScriptFolderHasADefault)
{
    EXPECT_EQ(ConsoleSettings::get_ScriptFolder(), "Lua");
    ConsoleSettings::set_ScriptFolder("");
    EXPECT_EQ(ConsoleSettings::get_ScriptFolder(), "Lua") << "empty reads as the default";
    ConsoleSettings::set_ScriptFolder("Scripts");
    ConsoleSettings::set_Target("device");
    ConsoleSettings::set_StartupCommand("boot()");
    EXPECT_EQ(ConsoleSettings::get_ScriptFolder(), "Scripts");
    EXPECT_EQ(ConsoleSettings::get_Target(), "device");
    EXPECT_EQ(ConsoleSettings::get_StartupCommand(), "boot()");
    EXPECT_EQ(F().strings[ConsoleSettings::kTargetKey], "device");
}

TEST_F(DevConsoleTest, HotReloadCallsLuaOncePerChangedModuleWithDottedPaths)
{
    MakeRoot();
    const fs::path lua = root / "Lua";
    Write(lua / "main.lua", "x");
    Write(lua / "ui" / "menus" / "main menu.v2.lua", "y");
    Write(lua / "notes.txt", "z");
    ScriptHotReload::Prime();
    ASSERT_EQ(F().logs.size(), 1u);
    EXPECT_EQ(F().logs[0], "ScriptHotReload: recorded the script stamps in 0 s");
    ScriptHotReload::ReloadEach();
    EXPECT_TRUE(F().calls.empty()) << "nothing changed since the stamps";
    EXPECT_EQ(F().logs.back(), "ScriptHotReload: nothing reloaded");
    // A new file and a changed stamp; a touched file with the same stamp is not reloaded.
    Write(lua / "ui" / "hud.lua", "h");
    fs::last_write_time(lua / "main.lua", fs::last_write_time(lua / "main.lua") + std::chrono::seconds(5));
    const fs::file_time_type same = fs::last_write_time(lua / "ui" / "menus" / "main menu.v2.lua");
    Write(lua / "ui" / "menus" / "main menu.v2.lua", "rewritten");
    fs::last_write_time(lua / "ui" / "menus" / "main menu.v2.lua", same);
    ScriptHotReload::ReloadEach();
    EXPECT_EQ(F().calls, (std::vector<std::string>{"ReloadModule(main)", "ReloadModule(ui.hud)"}));
    EXPECT_EQ(ScriptHotReload::ModulePath(lua.string(), (lua / "ui" / "menus" / "main menu.v2.lua").string()),
              "ui.menus.main menu.v2") << "spaces and dots stay text";
    EXPECT_EQ(ScriptHotReload::ModulePath("C:\\game\\Lua", "C:\\game\\Lua\\ui\\hud.lua"), "ui.hud");
}

TEST_F(DevConsoleTest, BatchReloadJoinsModulesAndCallsEvenWhenNothingChanged)
{
    MakeRoot();
    Write(root / "Lua" / "a.lua", "a");
    Write(root / "Lua" / "ui" / "b.lua", "b");
    ScriptHotReload::ReloadBatch();
    EXPECT_EQ(F().calls, (std::vector<std::string>{"ReloadModules(a;ui.b;)"}));
    ScriptHotReload::ReloadBatch();
    EXPECT_EQ(F().calls.back(), "ReloadModules()");
    F().functions = {};
    ScriptHotReload::ReloadBatch();
    EXPECT_EQ(F().logs.back(), "ScriptHotReload: no Lua function ReloadModules");
    EXPECT_EQ(F().calls.size(), 2u);
}

TEST_F(DevConsoleTest, ReloadNeedsPlayAndLuaAndPassesLuaErrorsOnAfterLogging)
{
    MakeRoot();
    Write(root / "Lua" / "a.lua", "a");
    F().lua = false;
    ScriptHotReload::ReloadEach();
    EXPECT_TRUE(F().logs.empty());
    F().lua = true;
    F().failCalls = true;
    EXPECT_THROW(ScriptHotReload::ReloadEach(), std::runtime_error);
    EXPECT_EQ(F().logs.back(), "ScriptHotReload: reloading failed");
    // A missing scripts folder scans as empty.
    F().dataPath = (root / "missing").string();
    F().failCalls = false;
    ScriptHotReload::ReloadEach();
    EXPECT_EQ(F().logs.back(), "ScriptHotReload: nothing reloaded");
}
} // namespace devconsole_tests
