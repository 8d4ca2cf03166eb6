#pragma once
// QuarnEngine.PlayerPrefs: the platform layer's key-value store, reached through hooks it
// installs. Without a store every write is dropped and every read answers its default.
#include <cstdint>
#include "engine/core/containers/String.h"

struct PlayerPrefsStoreHooks
{
    void (*setInt)(const char* key, int32_t value) = nullptr;
    void (*setFloat)(const char* key, float value) = nullptr;
    void (*setString)(const char* key, const char* value) = nullptr;
    // A stored number with its type code (one of "cCiIsSlLqQfd"); false when the key holds none.
    bool (*getNumber)(const char* key, char& typeCode, double& value) = nullptr;
    // A stored string; false when the key holds none.
    bool (*getString)(const char* key, core::string& value) = nullptr;
    bool (*hasKey)(const char* key) = nullptr;
    void (*deleteKey)(const char* key) = nullptr;
    void (*deleteAllKeys)() = nullptr;
    void (*sync)() = nullptr;
    // The engine's preference-deletion callbacks: 0 before every key goes, 1 after.
    void (*deletingAll)(int32_t phase) = nullptr;
};
void SetPlayerPrefsStoreHooks(const PlayerPrefsStoreHooks& hooks);
// The installed store, for native readers and writers of preferences (connected services).
const PlayerPrefsStoreHooks& GetPlayerPrefsStoreHooks();
void RegisterPlayerPrefsBindings();

class CallbackArray;
// Raised with (int32_t phase) by the delete-all of player preferences: 0 just before every key
// goes, 1 just after; the preferences are saved afterwards. Created on first use.
CallbackArray& PrefsDeleteAllHook();
// The scripting API's delete-all (the internal call "QuarnEngine.PlayerPrefs::DeleteAll").
void PlayerPrefsDeleteAll();
