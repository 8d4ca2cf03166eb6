#include "engine/connect/RemoteSettingsStore.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "engine/json/JSONReadTransfer.h"
#include "engine/player/jobs/BackgroundWorker.h"

namespace QuarnEngine { namespace Connect {
void RemoteSettingsStore::OnPrefs(void* userData, const core::string& key, JSONReadTransfer& reader)
{
    if (!(key == "prefs"))
        return;
    const JSONValue* root = reader.GetCurrentNode();
    if (root == nullptr || !root->IsObject())
        return;
    const JSONValue* prefs = reader.FindMember("prefs");
    if (prefs == nullptr || !prefs->IsObject())
        return;
    RemoteSettingsStore* store = static_cast<RemoteSettingsStore*>(userData);
    store->m_Mutex.Lock();
    store->m_Values.clear();
    for (auto it = prefs->MemberBegin(); it != prefs->MemberEnd(); ++it)
    {
        const JSONValue& v = it->value;
        Value value;
        if (v.IsInt())
        {
            value.type = kInt;
            value.intValue = v.GetInt();
        }
        else if (v.IsDouble())
        {
            value.type = kDouble;
            value.doubleValue = v.GetDouble();
        }
        else if (v.IsBool())
        {
            value.type = kBool;
            value.boolValue = v.IsTrue();
        }
        else if (v.IsString())
        {
            value.type = kString;
            value.stringValue = core::string(v.GetString(), v.GetStringLength(), kMemQuarnConnect);
        }
        else
            continue; // null, objects, arrays and integers beyond 32 bits carry no setting
        core::string name(it->name.GetString(), it->name.GetStringLength(), kMemQuarnConnect);
        store->m_Values.emplace(name, value);
    }
    if (store->m_Updated != nullptr)
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->QueueMainThreadCallback(store->m_Updated, nullptr);
    store->m_Mutex.Unlock();
}

void RemoteSettingsStore::Register(ConfigListenerRegistry* registry)
{
    if (m_Registered || registry == nullptr)
        return;
    registry->Register("prefs", &RemoteSettingsStore::OnPrefs, this);
    m_Registered = true;
}

void RemoteSettingsStore::Unregister(ConfigListenerRegistry* registry)
{
    if (!m_Registered || registry == nullptr)
        return;
    registry->Unregister("prefs", &RemoteSettingsStore::OnPrefs, this);
    m_Registered = false;
}

bool RemoteSettingsStore::Get(const core::string& key, Value& out) const
{
    m_Mutex.Lock();
    auto it = m_Values.find(key);
    bool found = it != m_Values.end();
    if (found)
        out = it->second;
    m_Mutex.Unlock();
    return found;
}

bool RemoteSettingsStore::HasKey(const core::string& key) const
{
    Value value;
    return Get(key, value);
}

int32_t RemoteSettingsStore::GetInt(const core::string& key, int32_t defaultValue) const
{
    Value v;
    if (!Get(key, v))
        return defaultValue;
    if (v.type == kInt)
        return v.intValue;
    // A number written with a fraction or an exponent is read toward zero when the whole part
    // fits; a server's 1e10 for an int setting is no value for it (and no undefined conversion).
    if (v.type == kDouble)
    {
        const double whole = std::trunc(v.doubleValue);
        if (whole >= double(INT32_MIN) && whole <= double(INT32_MAX))
            return int32_t(whole);
    }
    return defaultValue;
}

float RemoteSettingsStore::GetFloat(const core::string& key, float defaultValue) const
{
    Value v;
    if (!Get(key, v))
        return defaultValue;
    // Past the float range the value is the infinity of its sign, as rounding gives it (the
    // conversion itself is undefined there).
    if (v.type == kDouble)
    {
        if (std::fabs(v.doubleValue) > double(FLT_MAX))
            return v.doubleValue > 0 ? HUGE_VALF : -HUGE_VALF;
        return float(v.doubleValue);
    }
    if (v.type == kInt)
        return float(v.intValue);
    return defaultValue;
}

bool RemoteSettingsStore::GetBool(const core::string& key, bool defaultValue) const
{
    Value v;
    return Get(key, v) && v.type == kBool ? v.boolValue : defaultValue;
}

core::string RemoteSettingsStore::GetString(const core::string& key, const core::string& defaultValue) const
{
    Value v;
    return Get(key, v) && v.type == kString ? v.stringValue : defaultValue;
}

size_t RemoteSettingsStore::GetCount() const
{
    m_Mutex.Lock();
    size_t count = m_Values.size();
    m_Mutex.Unlock();
    return count;
}

dynamic_array<core::string> RemoteSettingsStore::GetKeys() const
{
    dynamic_array<core::string> keys(kMemQuarnConnect);
    m_Mutex.Lock();
    for (const auto& entry : m_Values)
        keys.push_back(entry.first);
    m_Mutex.Unlock();
    return keys;
}

}} // namespace QuarnEngine::Connect
