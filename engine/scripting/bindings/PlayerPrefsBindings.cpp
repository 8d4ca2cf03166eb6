#include "engine/scripting/bindings/PlayerPrefsBindings.h"
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace playerprefs_detail
{
PlayerPrefsStoreHooks g_Store;

// A script's text as the store's C strings carry it, or false when they cannot carry it whole:
// a U+0000 cuts a C string ("a\0b" would be the key "a") and a lone surrogate has no UTF-8
// (it converts to nothing, another key's or value's text).
bool Carried(managed::String* text, core::string& out)
{
    out = text != nullptr ? ScriptingStringToUTF8(text) : core::string();
    if (text != nullptr && text->GetLength() > 0 && out.empty())
        return false;
    return std::memchr(out.c_str(), 0, out.size()) == nullptr;
}
bool TrySetInt(managed::String* key, int32_t value)
{
    core::string k;
    if (!Carried(key, k))
        return false;
    if (g_Store.setInt != nullptr)
        g_Store.setInt(k.c_str(), value);
    return true;
}
bool TrySetFloat(managed::String* key, float value)
{
    core::string k;
    if (!Carried(key, k))
        return false;
    if (g_Store.setFloat != nullptr)
        g_Store.setFloat(k.c_str(), value);
    return true;
}
bool TrySetString(managed::String* key, managed::String* value)
{
    core::string k, v;
    if (!Carried(key, k) || !Carried(value, v))
        return false;
    if (g_Store.setString != nullptr)
        g_Store.setString(k.c_str(), v.c_str());
    return true;
}
// The stored number when its type code is one of `kinds`.
bool ReadNumber(managed::String* key, const char* kinds, double& value)
{
    char code = 0;
    core::string k;
    if (!Carried(key, k) || g_Store.getNumber == nullptr || !g_Store.getNumber(k.c_str(), code, value))
        return false;
    return code != 0 && std::strchr(kinds, code) != nullptr;
}
int32_t GetInt(managed::String* key, int32_t fallback)
{
    double value = 0;
    return ReadNumber(key, "cCiIsSlLqQ", value) ? int32_t(value) : fallback;
}
float GetFloat(managed::String* key, float fallback)
{
    double value = 0;
    return ReadNumber(key, "fd", value) ? float(value) : fallback;
}
managed::String* GetString(managed::String* key, managed::String* fallback)
{
    core::string k, value;
    if (Carried(key, k) && g_Store.getString != nullptr && g_Store.getString(k.c_str(), value))
        return static_cast<managed::String*>(ScriptingStringNewLength(value.c_str(), int(value.size())));
    return fallback;
}
bool HasKey(managed::String* key)
{
    core::string k;
    return Carried(key, k) && g_Store.hasKey != nullptr && g_Store.hasKey(k.c_str());
}
void DeleteKey(managed::String* key)
{
    core::string k;
    if (Carried(key, k) && g_Store.deleteKey != nullptr)
        g_Store.deleteKey(k.c_str());
}
void Save()
{
    if (g_Store.sync != nullptr)
        g_Store.sync();
}
void DeleteAll()
{
    PrefsDeleteAllHook().Invoke<int32_t>(0);
    if (g_Store.deletingAll != nullptr)
        g_Store.deletingAll(0);
    if (g_Store.deleteAllKeys != nullptr)
        g_Store.deleteAllKeys();
    if (g_Store.deletingAll != nullptr)
        g_Store.deletingAll(1);
    PrefsDeleteAllHook().Invoke<int32_t>(1);
    Save();
}
} // namespace playerprefs_detail

void SetPlayerPrefsStoreHooks(const PlayerPrefsStoreHooks& hooks)
{
    playerprefs_detail::g_Store = hooks;
}

const PlayerPrefsStoreHooks& GetPlayerPrefsStoreHooks()
{
    return playerprefs_detail::g_Store;
}

CallbackArray& PrefsDeleteAllHook()
{
    // Constant-initialised: usable from static initialisers and never destroyed out of order.
    static constinit CallbackArray hook;
    return hook;
}

void PlayerPrefsDeleteAll()
{
    playerprefs_detail::DeleteAll();
}

void RegisterPlayerPrefsBindings()
{
    namespace d = playerprefs_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::TrySetInt", &d::TrySetInt);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::TrySetFloat", &d::TrySetFloat);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::TrySetSetString", &d::TrySetString);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::GetInt", &d::GetInt);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::GetFloat", &d::GetFloat);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::GetString", &d::GetString);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::HasKey", &d::HasKey);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::DeleteKey", &d::DeleteKey);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::DeleteAll", &d::DeleteAll);
    RegisterTypedInternalCall("QuarnEngine.PlayerPrefs::Save", &d::Save);
}
