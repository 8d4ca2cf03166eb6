#include "tests/engine/connect/ConnectTestSupport.h"

#include <atomic>
#include <mutex>
#include "engine/connect/ConnectPlatform.h"
#include "engine/scripting/bindings/PlayerPrefsBindings.h"

namespace connecttest
{
namespace support_detail
{
std::map<std::string, std::string> g_Prefs;
std::mutex g_PrefsMutex;
int g_Saves = 0;
std::atomic<uint64_t> g_Wall{0};
std::atomic<uint64_t> g_Monotonic{123456789};

uint64_t Wall()
{
    return g_Wall.load();
}
uint64_t Monotonic()
{
    return g_Monotonic.load();
}
void SetString(const char* key, const char* value)
{
    std::lock_guard<std::mutex> lock(g_PrefsMutex);
    g_Prefs[key] = value;
}
bool GetString(const char* key, core::string& value)
{
    std::lock_guard<std::mutex> lock(g_PrefsMutex);
    auto it = g_Prefs.find(key);
    if (it == g_Prefs.end())
        return false;
    value = core::string(it->second.c_str(), it->second.size(), kMemString);
    return true;
}
bool HasKey(const char* key)
{
    std::lock_guard<std::mutex> lock(g_PrefsMutex);
    return g_Prefs.count(key) != 0;
}
void DeleteKey(const char* key)
{
    std::lock_guard<std::mutex> lock(g_PrefsMutex);
    g_Prefs.erase(key);
}
void DeleteAll()
{
    std::lock_guard<std::mutex> lock(g_PrefsMutex);
    g_Prefs.clear();
}
void Sync()
{
    ++g_Saves;
}
} // namespace support_detail

void InstallFakes(uint64_t wallMs)
{
    namespace d = support_detail;
    d::g_Prefs.clear();
    d::g_Saves = 0;
    d::g_Wall.store(wallMs);
    PlayerPrefsStoreHooks hooks;
    hooks.setString = &d::SetString;
    hooks.getString = &d::GetString;
    hooks.hasKey = &d::HasKey;
    hooks.deleteKey = &d::DeleteKey;
    hooks.deleteAllKeys = &d::DeleteAll;
    hooks.sync = &d::Sync;
    SetPlayerPrefsStoreHooks(hooks);
    QuarnEngine::Connect::SetConnectClocks(&d::Wall, &d::Monotonic);
}

void RemoveFakes()
{
    SetPlayerPrefsStoreHooks(PlayerPrefsStoreHooks());
    QuarnEngine::Connect::SetConnectClocks(nullptr, nullptr);
}

std::map<std::string, std::string>& Prefs()
{
    return support_detail::g_Prefs;
}

int PrefsSaves()
{
    return support_detail::g_Saves;
}

void SetWallMs(uint64_t ms)
{
    support_detail::g_Wall.store(ms);
}

void AdvanceWallMs(uint64_t ms)
{
    support_detail::g_Wall.fetch_add(ms);
}

void SetMonotonicNs(uint64_t ns)
{
    support_detail::g_Monotonic.store(ns);
}
} // namespace connecttest
