#pragma once
// The advertising identifier queue (scripts and the analytics client ask for the device's
// advertising identifier; every waiting requester is answered at once) and the cached
// application information record. The device getters live in the platform layer, which
// installs them through AdvertisingPlatformHooks; without hooks the identifier is empty,
// tracking is off and the record keeps its empty values.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/object/ScriptingGCHandle.h"
#include "engine/scripting/ScriptingTypes.h"

struct ApplicationInfo
{
    core::string identifier;
    core::string version;
    core::string installerName;
    int32_t installMode = 0;
    int32_t sandboxType = 0;
    bool filled = false;
};

struct AdvertisingPlatformHooks
{
    // The identifier (empty when the device has none) and whether tracking is allowed.
    void (*fetchAdvertisingIdentifier)(core::string& identifier, bool& trackingEnabled) = nullptr;
    // Fills the application record's fields once.
    void (*fillApplicationInfo)(ApplicationInfo& info) = nullptr;
};
void SetAdvertisingPlatformHooks(const AdvertisingPlatformHooks& hooks);

class AdvertisingIdentifierListener
{
public:
    virtual void OnAdvertisingIdentifier(const core::string& identifier, bool trackingEnabled,
                                         const core::string& errorMessage) = 0;
    virtual ~AdvertisingIdentifierListener() = default;
};

class AdvertisingIdentifierQueue
{
public:
    bool RequestAsync(ScriptingObjectPtr managedDelegate);
    bool RequestNative(AdvertisingIdentifierListener* listener);
    const core::string& GetIdentifier() const { return m_Identifier; }
    bool GetTrackingEnabled() const { return m_TrackingEnabled; }

private:
    void Fetch();
    core::string m_Identifier;
    bool m_TrackingEnabled = false;
    core::string m_ErrorMessage;
    dynamic_array<ScriptingGCHandle*> m_ManagedCallbacks;
    dynamic_array<AdvertisingIdentifierListener*> m_NativeListeners;
    Mutex m_ListenerMutex;
};

AdvertisingIdentifierQueue& GetAdvertisingIdentifierQueue();
// Filled through the platform hook on first use.
const ApplicationInfo& GetApplicationInfo();
// Frees both objects (the runtime cleanup; tests).
void CleanupAdvertisingIdentifierQueueAndApplicationInfo();
void RegisterApplicationInfoBindings();
