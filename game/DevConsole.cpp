#include "game/DevConsole.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "framework/utility/EngineCalls.h"
#include "game/GameBootstrap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedCalls.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraGame
{
namespace devconsole_detail
{
managed::Ref<managed::String> Str(const std::string& s)
{
    return managed::String::NewUTF8(s.c_str(), s.size());
}
template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::FindInternalCall(name)));
}
VelmoraLua::LuaState* State()
{
    GameBootstrap* b = GameBootstrap::get_Instance();
    return b != nullptr ? b->GetLuaState() : nullptr;
}
void RaisePrefsError()
{
    managed::RaiseException("QuarnEngine", "PlayerPrefsException", "Could not store preference value");
}
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
} // namespace devconsole_detail

DevConsoleHooks EngineDevConsoleHooks()
{
    namespace d = devconsole_detail;
    DevConsoleHooks h;
    h.isPlaying = [] { return VelmoraRuntime::EngineCalls::IsPlaying(); };
    h.hasBootstrap = [] { return GameBootstrap::get_Instance() != nullptr; };
    h.hasLuaState = [] { return d::State() != nullptr; };
    h.sendCommand = [](const std::string& text) {
        if (GameBootstrap* b = GameBootstrap::get_Instance())
            b->SendConsoleCommand(text);
    };
    h.hasLuaFunction = [](const char* name) {
        VelmoraLua::LuaState* s = d::State();
        return s != nullptr && bool(s->GetFunction(d::Str(name).Get(), true));
    };
    h.callLua = [](const char* name, const std::string& argument) {
        VelmoraLua::LuaState* s = d::State();
        managed::Ref<VelmoraLua::LuaFunction> fn = s != nullptr ? s->GetFunction(d::Str(name).Get(), true) : nullptr;
        if (fn)
            fn->Call(d::Str(argument));
    };
    h.dataPath = [] { return managed::Utf8Of(VelmoraRuntime::EngineCalls::DataPath().Get()); };
    h.log = [](const std::string& line) { LogStringMsg("%s", line.c_str()); };
    h.currentKey = [] {
        QuarnEngine::Event* e = QuarnEngine::Event::get_current();
        return e != nullptr ? e->get_keyCode() : 0;
    };
    h.now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    h.getInt = [](const char* key, int32_t fallback) {
        auto fn = d::Call<int32_t (*)(managed::String*, int32_t)>("QuarnEngine.PlayerPrefs::GetInt");
        return fn != nullptr ? fn(d::Str(key).Get(), fallback) : fallback;
    };
    h.getString = [](const char* key) {
        auto fn = d::Call<managed::String* (*)(managed::String*, managed::String*)>("QuarnEngine.PlayerPrefs::GetString");
        return fn != nullptr ? managed::Utf8Of(fn(d::Str(key).Get(), d::Str("").Get())) : std::string();
    };
    h.setInt = [](const char* key, int32_t value) {
        auto fn = d::Call<bool (*)(managed::String*, int32_t)>("QuarnEngine.PlayerPrefs::TrySetInt");
        if (fn == nullptr || !fn(d::Str(key).Get(), value))
            d::RaisePrefsError();
    };
    h.setString = [](const char* key, const std::string& value) {
        auto fn = d::Call<bool (*)(managed::String*, managed::String*)>("QuarnEngine.PlayerPrefs::TrySetSetString");
        if (fn == nullptr || !fn(d::Str(key).Get(), d::Str(value).Get()))
            d::RaisePrefsError();
    };
    return h;
}

DevConsoleHooks& GetDevConsoleHooks()
{
    static DevConsoleHooks hooks = EngineDevConsoleHooks();
    return hooks;
}

// ---- ConsoleHistory

const char* const ConsoleHistory::kCountKey = "Console.History.Count";
const char* const ConsoleHistory::kItemKeyFormat = "Console.History.%d";

std::string ConsoleHistory::ItemKey(int32_t index)
{
    char key[64];
    std::snprintf(key, sizeof key, kItemKeyFormat, int(index));
    return key;
}

void ConsoleHistory::ResetForTests()
{
    s_Current.clear();
    s_History.clear();
    s_Index = 0;
    s_Loaded = false;
}

void ConsoleHistory::Load()
{
    if (s_Loaded)
        return;
    s_Loaded = true;
    DevConsoleHooks& h = GetDevConsoleHooks();
    // Stored preferences are outside data: a count outside 0..21 reads at most 21 entries.
    const int32_t count = std::clamp(h.getInt(kCountKey, 0), 0, kMaxEntries);
    for (int32_t i = 0; i < count; ++i)
    {
        std::string text = h.getString(ItemKey(i).c_str());
        if (!text.empty())
            s_History.push_back(std::move(text));
        s_Index = int32_t(s_History.size()) - 1;
    }
}

std::string ConsoleHistory::Last()
{
    Load();
    return s_History.empty() ? std::string() : s_History.back();
}

bool ConsoleHistory::HandleKey()
{
    return HandleKeyCode(GetDevConsoleHooks().currentKey());
}

bool ConsoleHistory::HandleKeyCode(int32_t keyCode)
{
    Load();
    switch (keyCode)
    {
    case 273: // up arrow
        if (s_Index > 0)
            s_Current = s_History[size_t(--s_Index)];
        return true;
    case 274: // down arrow
        if (s_Index < int32_t(s_History.size()) - 1)
            s_Current = s_History[size_t(++s_Index)];
        return true;
    case 13: // return
        Submit();
        return true;
    default:
        return false;
    }
}

void ConsoleHistory::Store()
{
    // Every item key is written with the count: after the oldest entry goes, each stored index
    // holds the entry that now sits there.
    DevConsoleHooks& h = GetDevConsoleHooks();
    h.setInt(kCountKey, int32_t(s_History.size()));
    for (size_t i = 0; i < s_History.size(); ++i)
        h.setString(ItemKey(int32_t(i)).c_str(), s_History[i]);
}

void ConsoleHistory::Submit()
{
    bool shifted = false;
    if (s_History.empty() || s_History.back() != s_Current)
    {
        if (int32_t(s_History.size()) >= kMaxEntries)
        {
            s_History.erase(s_History.begin());
            shifted = true;
        }
        s_History.push_back(s_Current);
    }
    s_Index = int32_t(s_History.size()) - 1;
    DevConsoleHooks& h = GetDevConsoleHooks();
    if (!h.isPlaying() || !h.hasBootstrap() || s_Current.empty())
        return;
    if (shifted)
        Store();
    else
    {
        h.setInt(kCountKey, int32_t(s_History.size()));
        h.setString(ItemKey(s_Index).c_str(), s_Current);
    }
    h.sendCommand(s_Current);
}

// ---- ConsoleSettings

const char* const ConsoleSettings::kTargetKey = "Console.Settings.Target";
const char* const ConsoleSettings::kScriptFolderKey = "Console.Settings.ScriptFolder";
const char* const ConsoleSettings::kStartupCommandKey = "Console.Settings.StartupCommand";
const char* const ConsoleSettings::kDefaultScriptFolder = "Lua";

std::string ConsoleSettings::get_Target()
{
    return GetDevConsoleHooks().getString(kTargetKey);
}
void ConsoleSettings::set_Target(const std::string& value)
{
    GetDevConsoleHooks().setString(kTargetKey, value);
}
std::string ConsoleSettings::get_ScriptFolder()
{
    std::string value = GetDevConsoleHooks().getString(kScriptFolderKey);
    return value.empty() ? std::string(kDefaultScriptFolder) : value;
}
void ConsoleSettings::set_ScriptFolder(const std::string& value)
{
    GetDevConsoleHooks().setString(kScriptFolderKey, value);
}
std::string ConsoleSettings::get_StartupCommand()
{
    return GetDevConsoleHooks().getString(kStartupCommandKey);
}
void ConsoleSettings::set_StartupCommand(const std::string& value)
{
    GetDevConsoleHooks().setString(kStartupCommandKey, value);
}

// ---- ScriptHotReload

const char* const ScriptHotReload::kRootSuffix = "/Lua";
const char* const ScriptHotReload::kExtension = ".lua";
const char* const ScriptHotReload::kReloadFunction = "ReloadModule";
const char* const ScriptHotReload::kReloadBatchFunction = "ReloadModules";

std::string ScriptHotReload::ScriptsRoot()
{
    return GetDevConsoleHooks().dataPath() + kRootSuffix;
}

void ScriptHotReload::ScanFolder(const std::filesystem::path& folder, std::vector<std::string>& changed)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return;
    std::vector<std::filesystem::path> children;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    std::sort(children.begin(), children.end());
    for (const std::filesystem::path& child : children)
    {
        if (std::filesystem::is_directory(child, ec))
        {
            ScanFolder(child, changed);
            continue;
        }
        if (child.extension() != kExtension)
            continue;
        const std::filesystem::file_time_type stamp = std::filesystem::last_write_time(child, ec);
        if (ec)
            continue;
        const std::string full = child.string();
        auto found = s_Stamps.find(full);
        if (found != s_Stamps.end() && found->second == stamp)
            continue;
        changed.push_back(full);
        s_Stamps[full] = stamp;
    }
}

std::vector<std::string> ScriptHotReload::Scan(const std::string& root)
{
    std::vector<std::string> changed;
    ScanFolder(std::filesystem::path(root), changed);
    return changed;
}

std::string ScriptHotReload::ModulePath(const std::string& root, const std::string& fullPath)
{
    namespace d = devconsole_detail;
    const std::string base = d::Replace(root, "\\", "/") + "/";
    std::string path = d::Replace(fullPath, "\\", "/");
    if (path.compare(0, base.size(), base) == 0)
        path.erase(0, base.size());
    const std::string ext = kExtension;
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
        path.erase(path.size() - ext.size());
    return d::Replace(path, "/", ".");
}

void ScriptHotReload::Prime()
{
    DevConsoleHooks& h = GetDevConsoleHooks();
    const double start = h.now();
    (void)Scan(ScriptsRoot());
    const double elapsed = h.now() - start;
    char line[96];
    std::snprintf(line, sizeof line, "ScriptHotReload: recorded the script stamps in %d s", int(elapsed));
    h.log(line);
}

bool ScriptHotReload::Ready()
{
    DevConsoleHooks& h = GetDevConsoleHooks();
    return h.isPlaying() && h.hasBootstrap() && h.hasLuaState();
}

std::vector<std::string> ScriptHotReload::ChangedModules()
{
    const std::string root = ScriptsRoot();
    std::vector<std::string> modules;
    for (const std::string& full : Scan(root))
        modules.push_back(ModulePath(root, full));
    return modules;
}

void ScriptHotReload::ReloadEach()
{
    if (!Ready())
        return;
    DevConsoleHooks& h = GetDevConsoleHooks();
    h.log("ScriptHotReload: reloading changed scripts");
    const std::vector<std::string> modules = ChangedModules();
    if (modules.empty() || !h.hasLuaFunction(kReloadFunction))
    {
        h.log("ScriptHotReload: nothing reloaded");
        return;
    }
    try
    {
        for (const std::string& module : modules)
            h.callLua(kReloadFunction, module);
    }
    catch (...)
    {
        h.log("ScriptHotReload: reloading failed");
        throw;
    }
    h.log("ScriptHotReload: reloaded " + std::to_string(modules.size()) + " modules");
}

void ScriptHotReload::ReloadBatch()
{
    if (!Ready())
        return;
    DevConsoleHooks& h = GetDevConsoleHooks();
    h.log("ScriptHotReload: reloading changed scripts");
    const std::vector<std::string> modules = ChangedModules();
    if (!h.hasLuaFunction(kReloadBatchFunction))
    {
        h.log(std::string("ScriptHotReload: no Lua function ") + kReloadBatchFunction);
        return;
    }
    std::string joined;
    for (const std::string& module : modules)
        joined += module + kDelimiter;
    try
    {
        h.callLua(kReloadBatchFunction, joined);
    }
    catch (...)
    {
        h.log("ScriptHotReload: reloading failed");
        throw;
    }
    h.log("ScriptHotReload: reloaded " + std::to_string(modules.size()) + " modules in one call");
}
namespace devconsole_detail
{
std::string TextOf(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}
template <std::string (*Get)()> managed::String* GetText()
{
    return managed::KeepLocal(Str(Get()));
}
template <void (*Set)(const std::string&)> void SetText(managed::String* value)
{
    Set(TextOf(value));
}
managed::String* CurrentText()
{
    return managed::KeepLocal(Str(ConsoleHistory::get_Current()));
}
void SetCurrentText(managed::String* value)
{
    ConsoleHistory::set_Current(TextOf(value));
}
} // namespace devconsole_detail

void RegisterDevConsoleCalls()
{
    namespace d = devconsole_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("Velmora.Game.ConsoleHistory::get_Current", &d::CurrentText);
    RegisterTypedInternalCall("Velmora.Game.ConsoleHistory::set_Current", &d::SetCurrentText);
    RegisterTypedInternalCall("Velmora.Game.ConsoleHistory::HandleKey", &ConsoleHistory::HandleKey);
    RegisterTypedInternalCall("Velmora.Game.ConsoleHistory::Last", &d::GetText<&ConsoleHistory::Last>);
    RegisterTypedInternalCall("Velmora.Game.ConsoleSettings::get_Target", &d::GetText<&ConsoleSettings::get_Target>);
    RegisterTypedInternalCall("Velmora.Game.ConsoleSettings::set_Target", &d::SetText<&ConsoleSettings::set_Target>);
    RegisterTypedInternalCall("Velmora.Game.ConsoleSettings::get_ScriptFolder",
                              &d::GetText<&ConsoleSettings::get_ScriptFolder>);
    RegisterTypedInternalCall("Velmora.Game.ConsoleSettings::set_ScriptFolder",
                              &d::SetText<&ConsoleSettings::set_ScriptFolder>);
    RegisterTypedInternalCall("Velmora.Game.ConsoleSettings::get_StartupCommand",
                              &d::GetText<&ConsoleSettings::get_StartupCommand>);
    RegisterTypedInternalCall("Velmora.Game.ConsoleSettings::set_StartupCommand",
                              &d::SetText<&ConsoleSettings::set_StartupCommand>);
    RegisterTypedInternalCall("Velmora.Game.ScriptHotReload::Prime", &ScriptHotReload::Prime);
    RegisterTypedInternalCall("Velmora.Game.ScriptHotReload::ReloadEach", &ScriptHotReload::ReloadEach);
    RegisterTypedInternalCall("Velmora.Game.ScriptHotReload::ReloadBatch", &ScriptHotReload::ReloadBatch);
}
} // namespace VelmoraGame
