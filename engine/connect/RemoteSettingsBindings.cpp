// QuarnEngine.RemoteSettings: the scripts' read of the remote settings the connect client keeps
// (its internal calls, found by name by the managed and Lua sides).
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace remotesettingsbindings_detail {
using QuarnEngine::Connect::QuarnConnectClient;
using QuarnEngine::Connect::RemoteSettingsStore;

const RemoteSettingsStore* Store()
{
    QuarnConnectClient* client = QuarnConnectClient::GetIfExists();
    return client != nullptr ? &client->GetRemoteSettings() : nullptr;
}
core::string Key(managed::String* key)
{
    return key != nullptr ? ScriptingStringToUTF8(key) : core::string();
}
int32_t GetInt(managed::String* key, int32_t defaultValue)
{
    const RemoteSettingsStore* store = Store();
    return store != nullptr ? store->GetInt(Key(key), defaultValue) : defaultValue;
}
float GetFloat(managed::String* key, float defaultValue)
{
    const RemoteSettingsStore* store = Store();
    return store != nullptr ? store->GetFloat(Key(key), defaultValue) : defaultValue;
}
bool GetBool(managed::String* key, bool defaultValue)
{
    const RemoteSettingsStore* store = Store();
    return store != nullptr ? store->GetBool(Key(key), defaultValue) : defaultValue;
}
managed::String* GetString(managed::String* key, managed::String* defaultValue)
{
    const RemoteSettingsStore* store = Store();
    RemoteSettingsStore::Value value;
    if (store == nullptr || !store->Get(Key(key), value) || value.type != RemoteSettingsStore::kString)
        return defaultValue;
    return static_cast<managed::String*>(ScriptingStringNew(value.stringValue.c_str()));
}
bool HasKey(managed::String* key)
{
    const RemoteSettingsStore* store = Store();
    return store != nullptr && store->HasKey(Key(key));
}
int32_t GetCount()
{
    const RemoteSettingsStore* store = Store();
    return store != nullptr ? int32_t(store->GetCount()) : 0;
}
} // namespace remotesettingsbindings_detail

void RegisterRemoteSettingsBindings()
{
    namespace d = remotesettingsbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::GetInt", &d::GetInt);
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::GetFloat", &d::GetFloat);
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::GetBool", &d::GetBool);
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::GetString", &d::GetString);
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::HasKey", &d::HasKey);
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::GetCount", &d::GetCount);
}
