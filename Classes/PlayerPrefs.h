#pragma once
// The engine's key-value preferences over the platform's preferences store. Keys are stored
// with every "@" replaced by "_". A value read as the wrong kind gives the caller's default.
#include "engine/core/containers/String.h"

#include <cstdint>

class PlayerPrefs
{
public:
    static bool SetInt(const core::string& key, int32_t value);
    static bool SetFloat(const core::string& key, float value);
    static bool SetString(const core::string& key, const core::string& value);

    static int32_t GetInt(const core::string& key, int32_t defaultValue = 0);
    static float GetFloat(const core::string& key, float defaultValue = 0.0f);
    static core::string GetString(const core::string& key, const core::string& defaultValue = core::string());

    static bool HasKey(const core::string& key);
    static void DeleteKey(const core::string& key);
    static void DeleteAll();

    // The key as it is stored.
    static core::string StoredKey(const core::string& key);
};

// Writes pending changes to disk.
void PlayerPrefsSync();
// Gives the script bindings (QuarnEngine.PlayerPrefs) this store.
void InstallPlayerPrefsStoreHooks();
