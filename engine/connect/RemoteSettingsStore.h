#pragma once
// The remote settings of the "prefs" configuration section: a map of named values of four kinds,
// filled on the cloud handler's job thread and read by scripts on any thread under its mutex.
#include <cstdint>
#include <map>
#include "engine/connect/ConnectConfig.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"

namespace QuarnEngine { namespace Connect {
// The remote settings of the "prefs" configuration section.
class RemoteSettingsStore
{
public:
    enum ValueType : int32_t
    {
        kInt = 0,
        kDouble = 1,
        kBool = 2,
        kString = 3,
    };
    struct Value
    {
        int32_t type = kInt;
        int32_t intValue = 0;
        double doubleValue = 0.0;
        bool boolValue = false;
        core::string stringValue;
    };

    // The reader registered under "prefs" (job thread).
    static void OnPrefs(void* store, const core::string& key, JSONReadTransfer& reader);
    // Queued on the main-thread queue after every change (null: nobody is told).
    void SetUpdatedCallback(void (*callback)(void*)) { m_Updated = callback; }
    void Register(ConfigListenerRegistry* registry);
    void Unregister(ConfigListenerRegistry* registry);

    // Readers for scripts (any thread).
    bool HasKey(const core::string& key) const;
    bool Get(const core::string& key, Value& out) const;
    int32_t GetInt(const core::string& key, int32_t defaultValue) const;
    float GetFloat(const core::string& key, float defaultValue) const;
    bool GetBool(const core::string& key, bool defaultValue) const;
    core::string GetString(const core::string& key, const core::string& defaultValue) const;
    size_t GetCount() const;
    dynamic_array<core::string> GetKeys() const;

private:
    std::map<core::string, Value> m_Values;
    mutable Mutex m_Mutex;
    bool m_Registered = false;
    void (*m_Updated)(void*) = nullptr;
};


}} // namespace QuarnEngine::Connect
