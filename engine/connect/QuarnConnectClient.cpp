#include "engine/connect/QuarnConnectClient.h"

#include "engine/connect/ConnectPlatform.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/utility/Version.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/web/CloudClock.h"
#include "engine/web/CloudWebServicesManager.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/DeviceFacts.h"

namespace QuarnEngine { namespace Connect {
namespace connectclient_detail {
QuarnConnectClient* g_Client = nullptr;

void DestroyClient(void*)
{
    QuarnConnectClient::Destroy();
}
RegisterRuntimeInitializeAndCleanup g_ClientRegistration(nullptr, DestroyClient);

const char kZeroUserId[] = "00000000000000000000000000000000";

// A fresh 16-byte identifier as 32 hexadecimal digits, from the system's random source.
core::string NewCloudUserId()
{
    GUID guid;
    FILE* random = fopen("/dev/urandom", "rb");
    bool ok = random != nullptr && fread(guid.data, sizeof(guid.data), 1, random) == 1;
    if (random != nullptr)
        fclose(random);
    if (!ok || !guid.IsValid())
    {
        uint64_t a = GetMonotonicNanoseconds();
        uint64_t b = GetWallClockMilliseconds();
        guid = GUID(uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32) | 1u);
    }
    return GUIDToString(guid);
}
} // namespace connectclient_detail

int32_t CanEnterState(int32_t current, int32_t requested, bool connectEnabled, bool configApplied, bool newSession)
{
    if (requested == current)
        return -1;
    switch (current)
    {
    case kClientNone:
    case kClientStopped:
        return requested == kClientInitialized ? kClientInitialized : -1;
    case kClientInitialized:
        if (requested == kClientPaused)
            return -1;
        return requested == kClientRunning ? kClientConfiguring : requested;
    case kClientConfiguring:
        if (requested == kClientRunning && !connectEnabled)
            return kClientPaused;
        return requested;
    case kClientPaused:
        if (requested == kClientRunning)
            return configApplied && !newSession ? kClientRunning : kClientConfiguring;
        return requested;
    default:
        return requested;
    }
}

// ---- RemoteSettingsStore ----

CallbackArray& RemoteSettingsUpdatedCallbacks()
{
    static constinit CallbackArray callbacks;
    return callbacks;
}

namespace connectclient_detail {
void NotifyRemoteSettingsJob(void*)
{
    NotifyRemoteSettingsUpdated();
}
} // namespace connectclient_detail

void NotifyRemoteSettingsUpdated()
{
    if (managed::IsRunning())
    {
        ScriptingMethodPtr method = FindScriptingMethodByName("QuarnEngine.dll", "QuarnEngine", "RemoteSettings", "CallOnUpdate");
        if (method != nullptr)
        {
            ScriptingInvocation invocation(method);
            invocation.Invoke();
        }
    }
    RemoteSettingsUpdatedCallbacks().Invoke<>();
}

// ---- BaseQuarnConnectClient ----

BaseQuarnConnectClient::BaseQuarnConnectClient()
    : m_AppRunningIntervals(kMemQuarnConnect), m_ConfigListeners(CreateConfigListenerRegistry())
{
}

BaseQuarnConnectClient::~BaseQuarnConnectClient()
{
    ReleasePendingRecords();
    m_ConfigListeners->Release();
}

void BaseQuarnConnectClient::StoreState(int32_t state)
{
    int32_t expected = m_State.load(std::memory_order_acquire);
    while (!m_State.compare_exchange_weak(expected, state, std::memory_order_acq_rel))
    {
    }
}

bool BaseQuarnConnectClient::Initialize(const core::string& applicationId, const core::string& localProjectId, int32_t initFlags)
{
    m_ApplicationId = applicationId.empty() ? Format("local.%s", localProjectId.c_str()) : applicationId;
    m_CloudProjectId = applicationId;
    m_LocalProjectId = localProjectId;
    m_InitFlags = initFlags;
    ChangeState(kClientInitialized);
    return true;
}

bool BaseQuarnConnectClient::ChangeState(int32_t requested)
{
    bool expected = false;
    if (!m_Busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;
    int32_t target = CanEnterState(GetState(), requested, IsConnectEnabled(), IsConfigApplied(), m_NewSession);
    switch (target)
    {
    case kClientInitialized: OnInitialized(); break;
    case kClientConfiguring: OnConfiguring(); break;
    case kClientRunning: OnRunning(); break;
    case kClientPaused: OnPaused(); break;
    case kClientStopped: OnStopped(); break;
    default: target = -1; break;
    }
    m_Busy.store(false, std::memory_order_release);
    return target != -1;
}

bool BaseQuarnConnectClient::SendEvent(CloudServiceEvent& event, int32_t flags)
{
    return QueueCloudEvent(event, m_EventPrefix, uint32_t(m_ProtocolVersion), flags);
}

bool BaseQuarnConnectClient::QueueCloudEvent(CloudServiceEvent& event, const char* prefix, uint32_t version, int32_t flags)
{
    event.ts = GetWallClockMilliseconds();
    core::string text(kMemCloudService);
    QuarnEngine::CloudWebService::ToJson(event, text, version, prefix);
    uint32_t grouping = 0;
    if (int32_t(version) != m_LegacyProtocolVersion)
        grouping = version != 0 ? 2 : 1;
    QueuedRecord* record = QueuedRecord::Create(text, uint32_t(event.flags), grouping);
    return QueueEvent(record, flags);
}

bool BaseQuarnConnectClient::QueueEvent(QueuedRecord* record, int32_t flags)
{
    if (m_Handler != nullptr && ((flags & 1) != 0 || GetState() == kClientRunning))
    {
        bool accepted = m_Handler->QueueEvent(record);
        record->Release();
        return accepted;
    }
    m_PendingMutex.Lock();
    bool accepted = m_Pending.size() < kMaxPendingRecords;
    bool warn = false;
    if (accepted)
        m_Pending.push_back(record);
    else if (!m_PendingFullWarned)
        m_PendingFullWarned = warn = true;
    m_PendingMutex.Unlock();
    if (!accepted)
    {
        record->Release();
        if (warn)
            WarningString("Connect client: too many events wait for the client to run; further events are dropped.");
    }
    return accepted;
}

size_t BaseQuarnConnectClient::GetPendingCount()
{
    m_PendingMutex.Lock();
    size_t count = m_Pending.size();
    m_PendingMutex.Unlock();
    return count;
}

dynamic_array<core::string> BaseQuarnConnectClient::GetPendingTexts()
{
    dynamic_array<core::string> texts(kMemQuarnConnect);
    m_PendingMutex.Lock();
    for (QueuedRecord* record : m_Pending)
        texts.push_back(record->text);
    m_PendingMutex.Unlock();
    return texts;
}

void BaseQuarnConnectClient::ReleasePendingRecords()
{
    m_PendingMutex.Lock();
    std::vector<QueuedRecord*> taken;
    taken.swap(m_Pending);
    m_PendingMutex.Unlock();
    for (QueuedRecord* record : taken)
        record->Release();
}

bool BaseQuarnConnectClient::Shutdown()
{
    if (GetState() == kClientNone || m_Handler == nullptr || IsTransitionBusy())
        return false;
    ChangeState(kClientStopped);
    UnregisterConnectConfigListener(m_ConnectConfig, *m_ConfigListeners);
    m_Handler->SetListener(nullptr);
    m_Handler->Release();
    m_Handler = nullptr;
    return true;
}

void BaseQuarnConnectClient::OnInitialized()
{
    StoreState(kClientInitialized);
    m_ConfigApplied.store(false);
    m_Header.appid = m_ApplicationId;
    m_Header.sdk_ver = Format("u%s", GetEngineVersion());
    m_Header.platform = kConnectPlatformName;
    m_Header.platformid = kConnectPlatformId;
    m_Header.localprojectid = m_LocalProjectId;
    BuildSettings* build = GetBuildSettingsPtr();
    m_Header.debug_device = build != nullptr && build->isDebugBuild;
    m_PersistentDataPathAvailable = !GetPersistentDataPath().empty();
    if (m_Handler == nullptr)
    {
        m_Handler = CreateServiceHandler();
        if (m_Handler != nullptr)
            m_Handler->AddRef();
    }
    RegisterConnectConfigListener(m_ConnectConfig, *m_ConfigListeners);
    if (m_Handler != nullptr)
    {
        m_Handler->Initialize(m_ApplicationId, uint32_t(m_InitFlags));
        m_Handler->SetListener(this);
    }
}

void BaseQuarnConnectClient::OnConfiguring()
{
    int32_t previous = GetState();
    StoreState(kClientConfiguring);
    if (previous == kClientPaused && !IsConfigApplied())
        return;
    m_ConfigApplied.store(false);
    if (m_FirstConfigLoadDone.load())
        RequestConfig();
    else
        LoadCachedConfig();
}

void BaseQuarnConnectClient::LoadCachedConfig()
{
    if (m_Handler != nullptr)
        m_Handler->ReadFileAsync("config");
}

void BaseQuarnConnectClient::OnFileRead(const core::string&, const core::string& text, bool ok)
{
    if (GetState() == kClientStopped)
        return;
    BackgroundWorker* worker = GetBackgroundWorker();
    if (ok)
    {
        JSONReadTransfer reader(text.c_str(), 0, kMemQuarnConnect, false);
        const JSONDocument& document = reader.GetDocument();
        if (document.HasParseError())
        {
            // Kept, it would fail again at every start; the next download caches a fresh answer.
            // The cache belongs to the main thread, which removes it before it asks for that
            // download (the callbacks run in the order queued).
            ErrorStringMsg("Connect client: the cached configuration is not valid JSON (error %d at offset %zu); "
                           "it is removed.",
                           int(document.GetParseError()), document.GetErrorOffset());
            if (worker != nullptr)
                worker->QueueMainThreadCallback(&BaseQuarnConnectClient::RemoveCachedConfigOnMainThread, nullptr);
        }
        else
            m_ConfigListeners->Dispatch(reader);
    }
    bool expected = false;
    if (m_FirstConfigLoadDone.compare_exchange_strong(expected, true))
    {
        // The values file, the header and the download queue belong to the main thread.
        if (worker != nullptr)
            worker->QueueMainThreadCallback(&BaseQuarnConnectClient::FirstConfigLoadedOnMainThread, nullptr);
        return;
    }
    m_ConfigRefreshed = true;
    if (GetState() == kClientConfiguring && worker != nullptr)
        worker->QueueMainThreadCallback(&BaseQuarnConnectClient::ApplyConfigOnMainThread, nullptr);
}

void BaseQuarnConnectClient::FirstConfigLoadedOnMainThread(void*)
{
    QuarnConnectClient* client = QuarnConnectClient::GetIfExists();
    if (client == nullptr || client->GetState() == kClientStopped)
        return;
    client->LoadPersistentValues();
    client->RequestConfig();
}

void BaseQuarnConnectClient::RemoveCachedConfigOnMainThread(void*)
{
    QuarnConnectClient* client = QuarnConnectClient::GetIfExists();
    if (client != nullptr && client->m_Handler != nullptr)
        client->m_Handler->RemoveFile("config");
}

void BaseQuarnConnectClient::ApplyConfigOnMainThread(void*)
{
    if (QuarnConnectClient* client = QuarnConnectClient::GetIfExists())
        client->ApplyConfig();
}

void BaseQuarnConnectClient::OnFileDownloaded(const core::string&, const core::string& etag, bool, uint32_t)
{
    if (GetState() == kClientStopped)
        return;
    if (!etag.empty())
        m_PersistentValues->configEtag = etag;
    LoadCachedConfig();
}

void BaseQuarnConnectClient::RequestConfig()
{
    if (m_Handler == nullptr)
        return;
    core::string url = m_ConfigUrlOverride;
    if (url.empty())
        url = m_ConnectConfig.GetCopy().config_end_point;
    QuarnEngine::CloudWebService::CloudHeaderList headers;
    headers.push_back(std::make_pair(core::string("Accept"), core::string("*/*")));
    headers.push_back(std::make_pair(core::string("Content-Type"), core::string("application/json")));
    core::string body = BuildConfigRequestBody(m_Header, m_DispatcherSettings.commonKey.c_str());
    m_Handler->DownloadFile("config", url, headers, body);
}

void BaseQuarnConnectClient::ApplyConfig()
{
    ConfigValue config = m_ConnectConfig.GetCopy();
    m_ConnectEnabled.store(config.enabled);
    if (!config.enabled)
        ReleasePendingRecords();
    if (config.protocol_version >= 0)
        m_ProtocolVersion = config.protocol_version;
    m_AppRunningIntervals = config.app_running_timeout_in_sec;
    m_IntervalIndex = 0;
    m_CurrentInterval = m_AppRunningIntervals.empty() ? 3600 : m_AppRunningIntervals[0];
    m_ConfigApplied.store(true);
    if (GetState() == kClientConfiguring)
        ChangeState(kClientRunning);
}

void BaseQuarnConnectClient::StartEventQueue(const ConfigValue& config)
{
    if (m_Handler != nullptr)
        m_Handler->StartEventSession(m_Header.ToJson(), int32_t(config.session.grouping.max_num_in_queue),
                                     int32_t(config.session.grouping.max_timeout_in_sec));
}

void BaseQuarnConnectClient::StartDispatcher(const ConfigValue& config)
{
    QuarnEngine::CloudWebService::CloudHeaderList headers;
    BuildSettings* build = GetBuildSettingsPtr();
    if (build != nullptr && build->isDebugBuild)
        headers.push_back(std::make_pair(core::string("debug_device"), core::string("true")));
    DispatcherSettings& s = m_DispatcherSettings;
    const GroupingConfig& g = config.session.grouping;
    s.defaultFormat = m_LegacyProtocolVersion != 0 ? 2 : 1;
    s.maxEventsPerRequest = g.max_num_in_group;
    s.expirySeconds = g.archived_session_expiry_time_in_sec;
    s.maxContinuousRequests = g.max_continuous_request;
    s.pauseSeconds = g.max_continuous_request_timeout_in_sec;
    s.eventsUrl = !m_EventsUrlOverride.empty() ? m_EventsUrlOverride : config.events_end_point;
    s.lineEventsUrl = !m_NewEventsUrlOverride.empty() ? m_NewEventsUrlOverride : config.events_new_end_point;
    s.retryIntervals.assign(config.session.dispatch_retry_in_sec.begin(), config.session.dispatch_retry_in_sec.end());
    if (m_Handler != nullptr)
        m_Handler->Configure(s, headers);
}

void BaseQuarnConnectClient::OnRunning()
{
    StoreState(kClientRunning);
    if (m_NewSession && m_Handler != nullptr)
        m_Handler->ResetRetryWait();
    ConfigValue config = m_ConnectConfig.GetCopy();
    StartEventQueue(config);
    StartDispatcher(config);
    bool installedBefore = m_PersistentValues->appInstalled;
    if (m_NewSession)
    {
        AppStartEvent start;
        SendEvent(start, 1);
        if (!installedBefore)
        {
            AppInstallEvent install;
            install.quarn_ver = GetEngineVersion();
            install.app_ver = GetApplicationVersion();
            SendEvent(install, 1);
            m_PersistentValues->appInstalled = true;
        }
    }
    SendDeviceInfoEvents(installedBefore);
    SavePersistentValues();
    // Without a handler (no cloud services) the records keep waiting.
    m_PendingMutex.Lock();
    if (m_Handler != nullptr)
    {
        std::vector<QueuedRecord*> taken;
        taken.swap(m_Pending);
        for (QueuedRecord* record : taken)
        {
            m_Handler->QueueEvent(record);
            record->Release();
        }
    }
    m_PendingMutex.Unlock();
    m_NewSession = false;
}

void BaseQuarnConnectClient::SendAppRunningAndSave()
{
    SendAppRunning();
    SavePersistentValues();
}

void BaseQuarnConnectClient::OnPaused()
{
    SendAppRunningAndSave();
    StoreState(kClientPaused);
    if (m_Handler != nullptr)
    {
        m_Handler->Flush();
        m_Handler->PauseEventSession(true);
    }
}

void BaseQuarnConnectClient::OnStopped()
{
    if (GetState() == kClientRunning)
        SendAppRunningAndSave();
    AppStopEvent stop;
    SendEvent(stop, 1);
    if (m_Handler != nullptr)
        m_Handler->Flush();
    StoreState(kClientStopped);
    if (m_Handler != nullptr)
    {
        m_Handler->EndEventSession();
        m_Handler->StopDispatching();
    }
}

void BaseQuarnConnectClient::LoadPersistentValues()
{
    core::string text(kMemQuarnConnect);
    if (m_PersistentDataPathAvailable)
    {
        if (m_Handler != nullptr && m_Handler->ReadFile("values", text))
            m_PersistentValues->FromJson(text);
        return;
    }
    text = PrefsGetString(kPrefsAnalyticsValues, "");
    if (!text.empty())
        m_PersistentValues->FromJson(text);
}

void BaseQuarnConnectClient::SavePersistentValues()
{
    core::string text = m_PersistentValues->ToJson();
    if (m_PersistentDataPathAvailable)
    {
        if (m_Handler != nullptr)
            m_Handler->WriteFile("values", text);
    }
    else
        PrefsSetString(kPrefsAnalyticsValues, text);
}

// ---- QuarnConnectClient ----

QuarnConnectClient::QuarnConnectClient()
{
    m_PersistentValues = &m_OwnPersistentValues;
    m_RemoteSettings.SetUpdatedCallback(&connectclient_detail::NotifyRemoteSettingsJob);
    m_EnabledServices = 1;
    m_CountedAsService = true;
    RegisterSessionCallbacks();
}

QuarnConnectClient::~QuarnConnectClient()
{
    UnregisterSessionCallbacks();
    Shutdown();
    if (connectclient_detail::g_Client == this)
        connectclient_detail::g_Client = nullptr;
}

QuarnConnectClient& QuarnConnectClient::Get()
{
    if (connectclient_detail::g_Client == nullptr)
        connectclient_detail::g_Client = QUARN_NEW(QuarnConnectClient, kMemQuarnConnect)();
    return *connectclient_detail::g_Client;
}

QuarnConnectClient* QuarnConnectClient::GetIfExists()
{
    return connectclient_detail::g_Client;
}

void QuarnConnectClient::Destroy()
{
    QuarnConnectClient* client = connectclient_detail::g_Client;
    if (client != nullptr)
        QUARN_DELETE(client, kMemQuarnConnect);
    connectclient_detail::g_Client = nullptr;
}

void QuarnConnectClient::RegisterSessionCallbacks()
{
    if (m_SessionCallbacksRegistered)
        return;
    m_SessionCallbacksRegistered = true;
    SessionStateChanged().RegisterWithUserData(&QuarnConnectClient::SessionStateChangedCallback, this);
    m_RemoteSettings.Register(m_ConfigListeners);
    PlayerLoopCallbacks[kUpdateAnalytics] = &QuarnConnectClient::UpdateAppRunningTimer;
}

void QuarnConnectClient::UnregisterSessionCallbacks()
{
    if (!m_SessionCallbacksRegistered)
        return;
    if (PlayerLoopCallbacks[kUpdateAnalytics] == &QuarnConnectClient::UpdateAppRunningTimer)
        PlayerLoopCallbacks[kUpdateAnalytics] = nullptr;
    SessionStateChanged().UnregisterRaw(reinterpret_cast<void*>(&QuarnConnectClient::SessionStateChangedCallback), this);
    m_RemoteSettings.Unregister(m_ConfigListeners);
    m_SessionCallbacksRegistered = false;
}

void QuarnConnectClient::SessionStateChangedCallback(void* self, int32_t state, uint64_t id, uint64_t elapsed)
{
    static_cast<QuarnConnectClient*>(self)->OnSessionStateChanged(state, id, elapsed);
}

void QuarnConnectClient::OnSessionStateChanged(int32_t sessionState, uint64_t sessionId, uint64_t)
{
    m_NewSession = sessionId != m_Header.sessionid;
    m_Header.sessionid = sessionId;
    if (sessionState == kSessionPaused)
    {
        ChangeState(kClientPaused);
        return;
    }
    if (sessionState == kSessionEnded)
    {
        Shutdown();
        return;
    }
    int32_t state = GetState();
    if ((state == kClientNone || state == kClientStopped) && !InitializeFromSettings())
        return;
    if (sessionState == kSessionResumed && !m_NewSession)
    {
        ChangeState(kClientRunning);
        return;
    }
    if (ChangeState(kClientRunning))
        RequestAdsId();
}

bool QuarnConnectClient::InitializeFromSettings()
{
    QuarnConnectSettings* settings = GetQuarnConnectSettingsPtr();
    if (!m_ConnectSettingsExist || settings == nullptr)
        return false;
    RegisterVRDeviceCallbacks();
    core::string configUrl;
    core::string eventsUrl;
    int32_t initMode = -1;
    if (settings->m_TestMode)
    {
        configUrl = settings->m_TestConfigUrl;
        eventsUrl = settings->m_TestEventUrl;
        initMode = settings->m_TestInitMode;
    }
    else if (IsBatchmode() || IsTestRun() || IsAutomated())
        return false;
    if (!configUrl.empty())
        m_ConfigUrlOverride = configUrl;
    if (!eventsUrl.empty())
    {
        m_EventsUrlOverride = eventsUrl;
        m_NewEventsUrlOverride = eventsUrl;
    }
    PlayerSettings* player = GetPlayerSettingsPtr();
    core::string cloudProjectId = player != nullptr ? player->cloudProjectId : core::string();
    core::string productGUID = GUIDToString(player != nullptr ? player->productGUID : GUID());
    Initialize(cloudProjectId, productGUID, initMode >= 0 && initMode <= 2 ? initMode : 0);
    return true;
}

void QuarnConnectClient::OnInitialized()
{
    if (m_DeviceIdWithheld)
        m_Header.deviceid = "unknown";
    else
    {
        std::optional<std::string> vendor = pal::GetDeviceFacts().VendorIdentifier();
        m_Header.deviceid = vendor ? core::string(vendor->c_str(), vendor->size(), kMemQuarnConnect) : core::string();
    }
    BuildSettings* build = GetBuildSettingsPtr();
    m_Header.build_guid = build != nullptr ? GUIDToString(build->buildGUID) : core::string();
    BaseQuarnConnectClient::OnInitialized();
    m_Header.userid = m_ConnectSettingsExist ? GetCloudUserId() : core::string();
}

CloudServiceHandler* QuarnConnectClient::CreateServiceHandler()
{
    CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr();
    return manager != nullptr ? manager->GetCloudService(QuarnEngine::CloudWebService::kCloudServiceAnalytics) : nullptr;
}

bool QuarnConnectClient::Shutdown()
{
    if (m_VRHooksRegistered)
        UnregisterVRDeviceCallbacks();
    return BaseQuarnConnectClient::Shutdown();
}

bool QuarnConnectClient::SendEvent(CloudServiceEvent& event, int32_t flags)
{
    if (m_EnabledServices == 0)
        return false;
    return BaseQuarnConnectClient::SendEvent(event, flags);
}

void QuarnConnectClient::EnableService(bool enable)
{
    if (enable)
        ++m_EnabledServices;
    else if (m_EnabledServices > 0)
        --m_EnabledServices;
}

core::string QuarnConnectClient::GetCloudUserId()
{
    QuarnConnectSettings* settings = GetQuarnConnectSettingsPtr();
    if (settings == nullptr)
        return core::string();
    core::string& cache = settings->m_CloudUserId;
    if (!cache.empty())
        return cache;
    cache = PrefsGetString(kPrefsCloudUserId, "");
    if (!cache.empty() && !(cache == connectclient_detail::kZeroUserId))
        return cache;
    cache = ReadLegacyCloudUserId();
    if (!cache.empty())
    {
        PrefsSetString(kPrefsCloudUserId, cache);
        return cache;
    }
    cache = connectclient_detail::NewCloudUserId();
    PrefsSetString(kPrefsCloudUserId, cache);
    PrefsSave();
    return cache;
}

void QuarnConnectClient::SendAppRunning()
{
    QuarnConnectService& service = QuarnConnectService::Get();
    AppRunningEvent event(uint32_t(service.GetElapsedTime() / 1000u), uint32_t(m_FocusDuration / 1000u),
                          uint32_t(m_PlayDuration / 1000u), uint32_t(m_UserDuration / 1000u));
    SendEvent(event, 0);
}

void QuarnConnectClient::UpdateAppRunningTimer()
{
    QuarnConnectClient& client = Get();
    client.StepAppRunningTimer(uint32_t(QuarnEngine::CloudWebService::CloudStartupSeconds()));
}

void QuarnConnectClient::StepAppRunningTimer(uint32_t t)
{
    if (!m_AppRunningEnabled || GetState() != kClientRunning)
        return;
    if (m_LastTick == 0)
    {
        m_LastTick = int32_t(t);
        return;
    }
    // A configured interval below one second would report every frame.
    if (int32_t(t - uint32_t(m_LastTick)) < (m_CurrentInterval < 1 ? 1 : m_CurrentInterval))
        return;
    if (size_t(m_IntervalIndex) + 1 < m_AppRunningIntervals.size())
        ++m_IntervalIndex;
    m_CurrentInterval = m_AppRunningIntervals.empty() ? 3600 : m_AppRunningIntervals[size_t(m_IntervalIndex)];
    m_LastTick = int32_t(t);
    SendAppRunning();
}

void QuarnConnectClient::SendDeviceInfoEvents(bool installedBefore)
{
    DeviceInfoEvent info;
    PersistentValues& values = *m_PersistentValues;
    uint32_t hash = CheckDeviceInfoChanged(m_DeviceInfoCache, info, values.appInfoHash);
    if (hash == values.appInfoHash)
        return;
    values.appInfoHash = hash;
    core::string engineVersion(GetEngineVersion());
    core::string appVersion = GetApplicationVersion();
    bool updateSent = false;
    if (installedBefore)
    {
        AppUpdateEvent update;
        if (!(values.engineVersion == engineVersion))
            update.quarn_ver = engineVersion;
        if (!(values.appVersion == appVersion))
            update.app_ver = appVersion;
        if (!update.quarn_ver.empty() || !update.app_ver.empty())
        {
            SendEvent(update, 1);
            updateSent = true;
        }
    }
    SendEvent(info, 1);
    if (updateSent || !installedBefore)
    {
        values.engineVersion = engineVersion;
        values.appVersion = appVersion;
    }
    if (!info.vr_devices.empty())
    {
        XRDeviceInfoEvent xr;
        SendEvent(xr, 1);
    }
}

void QuarnConnectClient::RegisterVRDeviceCallbacks()
{
    const ConnectVRHooks& vr = GetConnectVRHooks();
    if (VRDeviceExists())
    {
        if (vr.registerAspectRatioChanged != nullptr)
            vr.registerAspectRatioChanged(&QuarnConnectClient::OnVRAspectRatioChanged);
        if (vr.supportsControllers != nullptr && vr.supportsControllers() && vr.registerControllersChanged != nullptr)
            vr.registerControllersChanged(&QuarnConnectClient::OnVRControllersChanged);
    }
    m_VRHooksRegistered = true;
}

void QuarnConnectClient::UnregisterVRDeviceCallbacks()
{
    // Also without a device: the VR side keeps registrations for devices made later and must
    // forget them, or a stopped client keeps hearing the device.
    const ConnectVRHooks& vr = GetConnectVRHooks();
    if (vr.unregisterAspectRatioChanged != nullptr)
        vr.unregisterAspectRatioChanged(&QuarnConnectClient::OnVRAspectRatioChanged);
    if (vr.unregisterControllersChanged != nullptr)
        vr.unregisterControllersChanged(&QuarnConnectClient::OnVRControllersChanged);
    m_VRHooksRegistered = false;
}

void QuarnConnectClient::OnVRAspectRatioChanged(float ratio)
{
    DeviceStatusEvent event;
    event.AddAspectRatio(ratio);
    if (QuarnConnectClient* client = GetIfExists())
        client->SendEvent(event, 0);
}

void QuarnConnectClient::OnVRControllersChanged(const dynamic_array<core::string>& names)
{
    DeviceStatusEvent event;
    event.AddActiveControllers(names);
    if (QuarnConnectClient* client = GetIfExists())
        client->SendEvent(event, 0);
}

void QuarnConnectClient::RequestAdsId()
{
    QuarnAdsSettings* ads = GetQuarnAdsSettings();
    bool wanted = kConnectPlatformId == 11 || (ads != nullptr && ads->m_Enabled);
    if (!wanted || !IsInteractiveRun() || m_DeviceIdWithheld)
        return;
    GetAdvertisingIdentifierQueue().RequestNative(this);
}

void QuarnConnectClient::OnAdvertisingIdentifier(const core::string& identifier, bool trackingEnabled,
                                                 const core::string& errorMessage)
{
    if (!errorMessage.empty() || identifier.empty())
        return;
    DeviceInfoEvent event(identifier, trackingEnabled);
    SendEvent(event, 0);
}
}} // namespace QuarnEngine::Connect
