// QuarnEngine.RemoteSettings: the scripts' read of the remote settings the connect client keeps
// (its internal calls, found by name by the managed and Lua sides) and its Updated event, raised
// by CallOnUpdate when a "prefs" section arrived.
#include <cstring>
#include <mutex>
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EventCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DelegateBinding.h"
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

managed::Class* g_UpdatedHandlerClass = nullptr;
// The Updated chain lives for the process (registered as the class's static).
QuarnEngine::DelegateSlot& UpdatedSlot()
{
    static QuarnEngine::DelegateSlot* slot = new QuarnEngine::DelegateSlot;
    return *slot;
}
void AddUpdatedHandler(managed::Ref<managed::Delegate> handler)
{
    UpdatedSlot().Add(handler, g_UpdatedHandlerClass);
}
void RemoveUpdatedHandler(managed::Ref<managed::Delegate> handler)
{
    UpdatedSlot().Remove(handler, g_UpdatedHandlerClass);
}
void AddUpdated(managed::Delegate* handler)
{
    AddUpdatedHandler(managed::Ref<managed::Delegate>(handler));
}
void RemoveUpdated(managed::Delegate* handler)
{
    RemoveUpdatedHandler(managed::Ref<managed::Delegate>(handler));
}
void CallOnUpdate()
{
    managed::Ref<managed::Delegate> chain = UpdatedSlot().Load();
    if (chain)
        chain->Call(nullptr);
}

// The managed class with its event (the Lua side finds the same delegate type by name).
void RegisterRemoteSettingsClass()
{
    managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* klass = image->FindClass("QuarnEngine", "RemoteSettings");
    if (klass == nullptr)
        klass = managed::CreateClass(image, "QuarnEngine", "RemoteSettings");
    klass->flags |= managed::kClassSealed;
    // Nested, so found among the class's nested classes (the Lua side may have made it first).
    managed::Class* handler = nullptr;
    for (managed::Class* k : klass->nested)
        if (k->name != nullptr && std::strcmp(k->name, "UpdatedEventHandler") == 0)
            handler = k;
    if (handler == nullptr)
    {
        handler = managed::DefineDelegateType(image, "QuarnEngine", "UpdatedEventHandler", nullptr, nullptr, 0);
        handler->declaringClass = klass;
        klass->nested.push_back(handler);
    }
    g_UpdatedHandlerClass = handler;
    QuarnEngine::AddStaticReference(klass, "Updated", handler, UpdatedSlot().Storage());
    managed::AddMethod(klass, "add_Updated", &AddUpdated)->parameters[0] = handler;
    managed::AddMethod(klass, "remove_Updated", &RemoveUpdated)->parameters[0] = handler;
    managed::AddMethod(klass, "CallOnUpdate", &CallOnUpdate, managed::kMethodPrivate);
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
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::add_Updated", &d::AddUpdatedHandler);
    RegisterTypedInternalCall("QuarnEngine.RemoteSettings::remove_Updated", &d::RemoveUpdatedHandler);
    static std::once_flag once;
    std::call_once(once, &d::RegisterRemoteSettingsClass);
}
