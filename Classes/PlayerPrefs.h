#pragma once
// The engine's key-value preferences over the platform's preferences store. Keys are stored
// with every "@" replaced by "_". A value read as the wrong kind gives the caller's default.
#include <cstdint>
#include <string>

class PlayerPrefs
{
public:
    static bool SetInt(const std::string& key, int32_t value);
    static bool SetFloat(const std::string& key, float value);
    static bool SetString(const std::string& key, const std::string& value);

    static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = std::string());

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // The key as it is stored.
    static std::string StoredKey(const std::string& key);
};

// Writes pending changes to disk.
void PlayerPrefsSync();
