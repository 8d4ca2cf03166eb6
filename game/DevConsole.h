#pragma once
// Development console support for an editor-side front end: the console input history kept in
// player preferences (`ConsoleHistory`), three text settings in player preferences
// (`ConsoleSettings`), and script hot reload (`ScriptHotReload`), which finds ".lua" files changed
// on disk under the scripts root and asks Lua to reload them by dotted module path. Nothing in
// the program calls them; they act only while the engine plays and the bootstrap holds a Lua
// state. The engine is reached through `DevConsoleHooks` (defaults: the engine's calls). Main thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace VelmoraGame
{
struct DevConsoleHooks
{
    bool (*isPlaying)() = nullptr;
    bool (*hasBootstrap)() = nullptr;
    bool (*hasLuaState)() = nullptr;
    void (*sendCommand)(const std::string& text) = nullptr;
    // Whether the Lua state has a global function of the name (logged when missing).
    bool (*hasLuaFunction)(const char* name) = nullptr;
    // Calls it with one text (a Lua error raises the managed exception).
    void (*callLua)(const char* name, const std::string& argument) = nullptr;
    std::string (*dataPath)() = nullptr;
    void (*log)(const std::string& line) = nullptr;
    // The current GUI event's key code (0 without one).
    int32_t (*currentKey)() = nullptr;
    double (*now)() = nullptr; // seconds
    // Player preferences (writes that fail raise the engine's preferences error).
    int32_t (*getInt)(const char* key, int32_t fallback) = nullptr;
    std::string (*getString)(const char* key) = nullptr;
    void (*setInt)(const char* key, int32_t value) = nullptr;
    void (*setString)(const char* key, const std::string& value) = nullptr;
};
DevConsoleHooks& GetDevConsoleHooks();
DevConsoleHooks EngineDevConsoleHooks();

class ConsoleHistory
{
public:
    static constexpr int32_t kMaxEntries = 21;
    static const char* const kCountKey;
    static const char* const kItemKeyFormat; // "%d": the entry index
    static std::string ItemKey(int32_t index);

    static const std::string& get_Current() { return s_Current; }
    static void set_Current(const std::string& text) { s_Current = text; }
    // The current GUI event's key: up and down walk the history, return submits.
    static bool HandleKey();
    static bool HandleKeyCode(int32_t keyCode);
    static std::string Last();

    // Test access.
    static const std::vector<std::string>& Entries() { return s_History; }
    static int32_t Index() { return s_Index; }
    static void ResetForTests();

private:
    static void Load();
    static void Submit();
    static void Store();
    static inline std::string s_Current;
    static inline std::vector<std::string> s_History;
    static inline int32_t s_Index = 0;
    static inline bool s_Loaded = false;
};

class ConsoleSettings
{
public:
    static const char* const kTargetKey;
    static const char* const kScriptFolderKey;
    static const char* const kStartupCommandKey;
    static const char* const kDefaultScriptFolder;
    static std::string get_Target();
    static void set_Target(const std::string& value);
    // The default folder when missing or empty.
    static std::string get_ScriptFolder();
    static void set_ScriptFolder(const std::string& value);
    static std::string get_StartupCommand();
    static void set_StartupCommand(const std::string& value);
};

class ScriptHotReload
{
public:
    static const char* const kRootSuffix;
    static const char* const kExtension;
    static const char* const kReloadFunction;
    static const char* const kReloadBatchFunction;
    static const char kDelimiter = ';';

    static std::string ScriptsRoot();
    static void Prime();
    static void ReloadEach();
    static void ReloadBatch();
    // "ui/main_menu.lua" under the root -> "ui.main_menu".
    static std::string ModulePath(const std::string& root, const std::string& fullPath);
    // The changed files under the root (their stamps recorded), in path order.
    static std::vector<std::string> Scan(const std::string& root);
    static void ResetForTests() { s_Stamps.clear(); }

private:
    static void ScanFolder(const std::filesystem::path& folder, std::vector<std::string>& changed);
    static bool Ready();
    static std::vector<std::string> ChangedModules();
    static inline std::map<std::string, std::filesystem::file_time_type> s_Stamps;
};
// The console's members as internal calls of "VelmoraGame.dll" for the Lua bindings (once).
void RegisterDevConsoleCalls();
} // namespace VelmoraGame
