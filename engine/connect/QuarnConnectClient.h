#pragma once
// The process-wide connect client: follows the player session through its states (none,
// initialized, configuring, running, paused, stopped), reads the cached remote configuration
// and downloads a fresh one, hands each configuration section to its readers, and turns events
// into records queued on the "Analytics" cloud service handler. Also raises the standard
// events at their moments and keeps the remote settings of the "prefs" section.
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>
#include "engine/connect/ConnectConfig.h"
#include "engine/connect/ConnectEvents.h"
#include "engine/connect/RemoteSettingsStore.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/scripting/bindings/AdvertisingIdentifier.h"
#include "engine/web/CloudServiceConfig.h"
#include "engine/web/CloudServiceInstance.h"

namespace QuarnEngine { namespace Connect {
enum ClientState : int32_t
{
    kClientNone = 0,
    kClientInitialized = 1,
    kClientConfiguring = 2,
    kClientRunning = 3,
    kClientPaused = 4,
    kClientStopped = 5,
};

// The state a transition from `current` towards `requested` enters, or -1 when refused.
int32_t CanEnterState(int32_t current, int32_t requested, bool connectEnabled, bool configApplied, bool newSession);

typedef QuarnEngine::CloudWebService::CloudServiceListener ICloudServiceHandlerListener;
typedef QuarnEngine::CloudWebService::CloudServiceInstance CloudServiceHandler;
typedef QuarnEngine::CloudWebService::CloudServiceConfig DispatcherSettings;
typedef QuarnEngine::CloudWebService::SessionEventRecord QueuedRecord;
typedef AdvertisingIdentifierListener IAdsIdListener;

// Told on the main thread after the remote settings changed ().
CallbackArray& RemoteSettingsUpdatedCallbacks();
// Calls the scripts' RemoteSettings.CallOnUpdate and the native listeners (main thread).
void NotifyRemoteSettingsUpdated();

class BaseQuarnConnectClient : public ICloudServiceHandlerListener
{
public:
    BaseQuarnConnectClient();
    ~BaseQuarnConnectClient() override;

    // Handler listener (only the ETag is used; the handler's update runs it on the main thread).
    void OnFileDownloaded(const core::string& name, const core::string& etag, bool modified, uint32_t code) override;
    // Handler listener (job thread).
    void OnFileRead(const core::string& name, const core::string& text, bool ok) override;

    virtual bool Shutdown();
    virtual bool QueueEvent(QueuedRecord* record, int32_t flags);
    virtual bool SendEvent(CloudServiceEvent& event, int32_t flags);
    virtual CloudServiceHandler* CreateServiceHandler() = 0;
    virtual void OnInitialized();
    virtual void OnConfiguring();
    virtual void OnRunning();
    virtual void SendAppRunningAndSave();
    virtual void OnPaused();
    virtual void OnStopped();
    virtual void SendAppRunning() = 0;

    bool Initialize(const core::string& applicationId, const core::string& localProjectId, int32_t initFlags);
    bool ChangeState(int32_t requested);
    bool QueueCloudEvent(CloudServiceEvent& event, const char* prefix, uint32_t version, int32_t flags);
    void ApplyConfig();
    void LoadCachedConfig();
    void RequestConfig();
    void LoadPersistentValues();
    void SavePersistentValues();

    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    int32_t GetProtocolVersion() const { return m_ProtocolVersion; }
    const core::string& GetApplicationId() const { return m_ApplicationId; }
    int32_t GetInitFlags() const { return m_InitFlags; }
    bool IsConfigApplied() const { return m_ConfigApplied.load(std::memory_order_acquire); }
    bool IsConnectEnabled() const { return m_ConnectEnabled.load(std::memory_order_acquire); }
    bool IsTransitionBusy() const { return m_Busy.load(std::memory_order_acquire); }
    size_t GetPendingCount();
    // The JSON texts of the records waiting for the client to run, in order.
    dynamic_array<core::string> GetPendingTexts();
    CloudServiceHandler* GetServiceHandler() const { return m_Handler; }
    CommonHeader& GetCommonHeader() { return m_Header; }
    ConnectConfigState& GetConnectConfig() { return m_ConnectConfig; }
    ConfigListenerRegistry* GetConfigListeners() { return m_ConfigListeners; }
    const DispatcherSettings& GetDispatcherSettings() const { return m_DispatcherSettings; }
    PersistentValues& GetPersistentValues() { return *m_PersistentValues; }
    const core::string& GetConfigUrlOverride() const { return m_ConfigUrlOverride; }
    const core::string& GetEventsUrlOverride() const { return m_EventsUrlOverride; }
    const core::string& GetNewEventsUrlOverride() const { return m_NewEventsUrlOverride; }
    void SetAppRunningEnabled(bool enabled) { m_AppRunningEnabled = enabled; }
    int32_t GetCurrentInterval() const { return m_CurrentInterval; }
    int32_t GetIntervalIndex() const { return m_IntervalIndex; }

    // Past this many pending records QueueEvent refuses new ones.
    static constexpr size_t kMaxPendingRecords = 1000;

protected:
    void StoreState(int32_t state);
    void StartEventQueue(const ConfigValue& config);
    void StartDispatcher(const ConfigValue& config);
    virtual void SendDeviceInfoEvents(bool installedBefore) = 0;
    void ReleasePendingRecords();
    static void FirstConfigLoadedOnMainThread(void* userData);
    static void ApplyConfigOnMainThread(void* userData);
    static void RemoveCachedConfigOnMainThread(void* userData);

    std::atomic<int32_t> m_State{kClientNone};
    int32_t m_LegacyProtocolVersion = 0;
    int32_t m_ProtocolVersion = 1;
    const char* m_EventPrefix = "analytics";
    core::string m_ApplicationId;
    core::string m_CloudProjectId;
    core::string m_LocalProjectId;
    uint64_t m_FocusDuration = 0;
    uint64_t m_PlayDuration = 0;
    uint64_t m_UserDuration = 0;
    int32_t m_LastTick = 0;
    int32_t m_IntervalIndex = 0;
    int32_t m_CurrentInterval = 3600;
    dynamic_array<int32_t> m_AppRunningIntervals;
    bool m_AppRunningEnabled = false;
    bool m_NewSession = false;
    bool m_ConfigRefreshed = false;
    bool m_PersistentDataPathAvailable = false;
    std::atomic<bool> m_ConfigApplied{false};
    std::atomic<bool> m_FirstConfigLoadDone{false};
    std::atomic<bool> m_ConnectEnabled{true};
    std::atomic<bool> m_Busy{false};
    core::string m_ConfigUrlOverride;
    core::string m_EventsUrlOverride;
    core::string m_NewEventsUrlOverride;
    DispatcherSettings m_DispatcherSettings;
    CloudServiceHandler* m_Handler = nullptr;
    int32_t m_InitFlags = 0;
    Mutex m_PendingMutex;
    std::vector<QueuedRecord*> m_Pending;
    bool m_PendingFullWarned = false;
    DeviceInfoCache m_DeviceInfoCache;
    CommonHeader m_Header;
    ConnectConfigState m_ConnectConfig;
    ConfigListenerRegistry* m_ConfigListeners;
    PersistentValues* m_PersistentValues = nullptr;
};

class QuarnConnectClient : public BaseQuarnConnectClient, public IAdsIdListener
{
public:
    QuarnConnectClient();
    ~QuarnConnectClient() override;

    // The single client, constructed on first use.
    static QuarnConnectClient& Get();
    static QuarnConnectClient* GetIfExists();
    // Engine clean-up (and tests).
    static void Destroy();

    bool Shutdown() override;
    bool SendEvent(CloudServiceEvent& event, int32_t flags) override;
    CloudServiceHandler* CreateServiceHandler() override;
    void OnInitialized() override;
    void SendAppRunning() override;
    void OnAdvertisingIdentifier(const core::string& identifier, bool trackingEnabled,
                                 const core::string& errorMessage) override;
    void OnAdsIdReceived(const core::string& identifier, bool trackingEnabled, const core::string& errorMessage)
    {
        OnAdvertisingIdentifier(identifier, trackingEnabled, errorMessage);
    }

    bool InitializeFromSettings();
    void OnSessionStateChanged(int32_t sessionState, uint64_t sessionId, uint64_t elapsed);
    void EnableService(bool enable);
    core::string GetCloudUserId();
    void RequestAdsId();
    void RegisterVRDeviceCallbacks();
    void UnregisterVRDeviceCallbacks();
    // The connect step of the player loop.
    static void UpdateAppRunningTimer();
    void StepAppRunningTimer(uint32_t secondsSinceStartup);

    void SetConnectSettingsExist(bool exist) { m_ConnectSettingsExist = exist; }
    bool ConnectSettingsExist() const { return m_ConnectSettingsExist; }
    bool IsDeviceIdWithheld() const { return m_DeviceIdWithheld; }
    int32_t GetEnabledServices() const { return m_EnabledServices; }
    RemoteSettingsStore& GetRemoteSettings() { return m_RemoteSettings; }

protected:
    void SendDeviceInfoEvents(bool installedBefore) override;

private:
    void RegisterSessionCallbacks();
    void UnregisterSessionCallbacks();
    static void SessionStateChangedCallback(void* self, int32_t state, uint64_t id, uint64_t elapsed);
    static void OnVRAspectRatioChanged(float ratio);
    static void OnVRControllersChanged(const dynamic_array<core::string>& names);

    PersistentValues m_OwnPersistentValues;
    RemoteSettingsStore m_RemoteSettings;
    bool m_SessionCallbacksRegistered = false;
    bool m_ConnectSettingsExist = false;
    bool m_DeviceIdWithheld = false;
    bool m_CountedAsService = false;
    int32_t m_EnabledServices = 0;
    bool m_VRHooksRegistered = false;
};
}} // namespace QuarnEngine::Connect
