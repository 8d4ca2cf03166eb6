#include "engine/connect/PerformanceReporting.h"

#include <cmath>
#include "engine/connect/ConnectConfig.h"
#include "engine/connect/ConnectConfigRead.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/input/TimeManager.h"

namespace perfreporting_detail {
void RegisterPerformanceReportingManagerClass(void*)
{
    PerformanceReportingManager::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup g_PerformanceReportingManagerRegistration(RegisterPerformanceReportingManagerClass,
                                                                              nullptr);
std::atomic<PerformanceReportingManager::ClockFunction> g_Clock{nullptr};

void WriteIfNonZero(JSONWriteTransfer& writer, uint64_t value, const char* name)
{
    if (value != 0)
        writer.Transfer(value, name);
}

const char kPerfPrefix[] = "perf";
} // namespace perfreporting_detail

namespace QuarnEngine { namespace Analytics {
uint64_t SecondsToMicroseconds(double seconds)
{
    const double us = seconds * 1000000.0;
    if (!(us > 0.0) || !std::isfinite(us) || us >= 18446744073709551615.0)
        return 0;
    return uint64_t(us);
}

uint64_t MillisecondsToMicroseconds(float milliseconds)
{
    const float us = milliseconds * 1000.0f;
    if (!(us > 0.0f) || !std::isfinite(us) || us >= 18446744073709551615.0f)
        return 0;
    return uint64_t(us);
}

void StartupTimeEvent::Transfer(JSONWriteTransfer& writer)
{
    namespace d = perfreporting_detail;
    CloudServiceEvent::Transfer(writer);
    d::WriteIfNonZero(writer, gfx_done, "gfx_done");
    d::WriteIfNonZero(writer, assemblies_done, "assemblies_done");
    d::WriteIfNonZero(writer, domain_done, "domain_done");
    d::WriteIfNonZero(writer, first_scene, "first_scene");
    d::WriteIfNonZero(writer, scene_init, "scene_init");
    d::WriteIfNonZero(writer, scene_done, "scene_done");
}

void SceneLoadTimeEvent::Transfer(JSONWriteTransfer& writer)
{
    CloudServiceEvent::Transfer(writer);
    writer.Transfer(scene_name, "scene_name");
    writer.Transfer(scene_index, "scene_index");
    writer.Transfer(background_time, "background_time");
    writer.Transfer(integrate_time, "integrate_time");
    writer.Transfer(ts_integrate_time, "ts_integrate_time");
    writer.Transfer(total_time, "total_time");
}
}} // namespace QuarnEngine::Analytics

void PerformanceReportingManager::SetClock(ClockFunction clock)
{
    perfreporting_detail::g_Clock.store(clock);
}

double PerformanceReportingManager::Now()
{
    ClockFunction clock = perfreporting_detail::g_Clock.load();
    return clock != nullptr ? clock() : GetTimeSinceStartup();
}

PerformanceReportingManager::PerformanceReportingManager(MemLabelId label) : GlobalGameManager(label)
{
    RegisterHooks();
    if (!m_ServiceRegistered)
    {
        m_ServiceRegistered = true;
        QuarnEngine::Connect::QuarnConnectClient::Get().EnableService(true);
    }
}

PerformanceReportingManager::~PerformanceReportingManager()
{
    UnregisterHooks();
    Stop();
}

void PerformanceReportingManager::RegisterHooks()
{
    typedef PerformanceReportingManager M;
    QuarnEngine::Connect::SessionStateChanged().RegisterWithUserData(&M::OnSessionStateChanged, this);
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kPlayerGraphicsInitializedCallbacks].RegisterWithUserData(&M::OnGraphicsInitialized, this);
    // Nothing in this engine announces the loaded managed assemblies or scripting domain, so
    // OnAssembliesLoaded and OnDomainLoaded have no list to join and their keys stay absent.
    callbacks[kWillLoadFirstSceneCallbacks].RegisterWithUserData(&M::OnFirstSceneLoadBegun, this);
    GetSceneLoadEvents().sceneObjectsLoaded.RegisterWithUserData(&M::OnSceneLoadedBeforeIntegration, this);
    GetSceneLoadEvents().sceneObjectsAwoken.RegisterWithUserData(&M::OnSceneLoadedAfterIntegration, this);
    m_HooksRegistered = true;
}

void PerformanceReportingManager::UnregisterHooks()
{
    if (!m_HooksRegistered)
        return;
    typedef PerformanceReportingManager M;
    QuarnEngine::Connect::SessionStateChanged().UnregisterRaw(reinterpret_cast<void*>(&M::OnSessionStateChanged), this);
    EngineCallbacks& callbacks = EngineCallbacks::Get();
    callbacks[kPlayerGraphicsInitializedCallbacks].UnregisterRaw(reinterpret_cast<void*>(&M::OnGraphicsInitialized),
                                                                 this);
    callbacks[kWillLoadFirstSceneCallbacks].UnregisterRaw(reinterpret_cast<void*>(&M::OnFirstSceneLoadBegun), this);
    GetSceneLoadEvents().sceneObjectsLoaded.UnregisterRaw(reinterpret_cast<void*>(&M::OnSceneLoadedBeforeIntegration),
                                                          this);
    GetSceneLoadEvents().sceneObjectsAwoken.UnregisterRaw(reinterpret_cast<void*>(&M::OnSceneLoadedAfterIntegration),
                                                          this);
    m_HooksRegistered = false;
}

void PerformanceReportingManager::OnSessionStateChanged(void* self, int32_t state, uint64_t, uint64_t)
{
    PerformanceReportingManager* manager = static_cast<PerformanceReportingManager*>(self);
    if (state == QuarnEngine::Connect::kSessionStarted)
    {
        QuarnAnalyticsSettings* analytics = GetQuarnAnalyticsSettings();
        PerformanceReportingSettings* performance = GetPerformanceReportingSettings();
        if ((analytics != nullptr && analytics->m_Enabled) || (performance != nullptr && performance->m_Enabled))
            manager->Start();
    }
    else if (state == QuarnEngine::Connect::kSessionEnded)
        manager->Stop();
}

void PerformanceReportingManager::OnGraphicsInitialized(void* self)
{
    static_cast<PerformanceReportingManager*>(self)->m_GfxDone = Now();
}

void PerformanceReportingManager::OnAssembliesLoaded(void* self)
{
    static_cast<PerformanceReportingManager*>(self)->m_AssembliesDone = Now();
}

void PerformanceReportingManager::OnDomainLoaded(void* self)
{
    static_cast<PerformanceReportingManager*>(self)->m_DomainDone = Now();
}

void PerformanceReportingManager::OnFirstSceneLoadBegun(void* self)
{
    static_cast<PerformanceReportingManager*>(self)->m_FirstScene = Now();
}

void PerformanceReportingManager::OnSceneLoadedBeforeIntegration(void* self, int32_t, AwakeFromLoadQueue&, int32_t)
{
    static_cast<PerformanceReportingManager*>(self)->m_SceneLoaded = Now();
}

void PerformanceReportingManager::OnSceneLoadedAfterIntegration(void* self, int32_t, AwakeFromLoadQueue&, int32_t)
{
    static_cast<PerformanceReportingManager*>(self)->SendStartupTime();
}

void PerformanceReportingManager::Start()
{
    if (m_Started)
        return;
    m_Started = true;
    GetSceneLoadEvents().loadTimeListeners.RegisterWithUserData(&PerformanceReportingManager::OnSceneLoadTimings, this);
    if (m_Registry == nullptr)
    {
        m_Registry = QuarnEngine::Connect::QuarnConnectClient::Get().GetConfigListeners();
        m_Registry->AddRef();
        if (!m_ReaderRegistered)
        {
            m_Registry->Register("performance", &PerformanceReportingManager::PerformanceConfigReader, this);
            m_ReaderRegistered = true;
        }
    }
}

void PerformanceReportingManager::Stop()
{
    if (!m_Started)
        return;
    GetSceneLoadEvents().loadTimeListeners.UnregisterRaw(
        reinterpret_cast<void*>(&PerformanceReportingManager::OnSceneLoadTimings), this);
    if (m_Registry != nullptr)
    {
        if (m_ReaderRegistered)
            m_Registry->Unregister("performance", &PerformanceReportingManager::PerformanceConfigReader, this);
        m_ReaderRegistered = false;
        m_Registry->Release();
        m_Registry = nullptr;
    }
    m_Started = false;
}


void PerformanceReportingManager::PerformanceConfigReader(void* self, const core::string&, JSONReadTransfer& reader)
{
    QuarnEngine::Connect::ReadPerformanceConfig(reader, static_cast<PerformanceReportingManager*>(self)->m_Enabled);
}

void PerformanceReportingManager::OnSceneLoadTimings(void* self, const SceneLoadTimes& times, const char* sceneName)
{
    using namespace QuarnEngine::Analytics;
    PerformanceReportingManager* manager = static_cast<PerformanceReportingManager*>(self);
    if (!manager->IsEnabled() || !manager->m_ServiceRegistered || times.buildIndex < 0)
        return;
    SceneLoadTimeEvent event;
    event.scene_name = sceneName != nullptr ? sceneName : "";
    event.scene_index = times.buildIndex;
    event.background_time = MillisecondsToMicroseconds(times.performMs);
    event.integrate_time = MillisecondsToMicroseconds(times.completeMs);
    event.ts_integrate_time = MillisecondsToMicroseconds(times.integrateMs);
    event.total_time = MillisecondsToMicroseconds(times.totalMs);
    if (QuarnEngine::Connect::QuarnConnectClient* client = QuarnEngine::Connect::QuarnConnectClient::GetIfExists())
        client->QueueCloudEvent(event, perfreporting_detail::kPerfPrefix, 1, 0);
}

void PerformanceReportingManager::SendStartupTime()
{
    using namespace QuarnEngine::Analytics;
    if (!m_Started || m_StartupEventSent || !IsEnabled())
        return;
    m_StartupEventSent = true;
    StartupTimeEvent event;
    event.gfx_done = SecondsToMicroseconds(m_GfxDone);
    event.assemblies_done = SecondsToMicroseconds(m_AssembliesDone);
    event.domain_done = SecondsToMicroseconds(m_DomainDone);
    event.first_scene = SecondsToMicroseconds(m_FirstScene);
    event.scene_init = SecondsToMicroseconds(m_SceneLoaded);
    event.scene_done = SecondsToMicroseconds(Now());
    if (QuarnEngine::Connect::QuarnConnectClient* client = QuarnEngine::Connect::QuarnConnectClient::GetIfExists())
        client->QueueCloudEvent(event, perfreporting_detail::kPerfPrefix, 1, 0);
}

Object* PerformanceReportingManager::Produce(MemLabelId label, int)
{
    return QUARN_NEW(PerformanceReportingManager, label)(label);
}

const Type* PerformanceReportingManager::GetTypeRecord() const
{
    return &TypeStorage::PerformanceReportingManager;
}

const Type* PerformanceReportingManager::GetTypeStatic()
{
    return &TypeStorage::PerformanceReportingManager;
}

void PerformanceReportingManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = &PerformanceReportingManager::Produce;
    implementation.size = int32_t(sizeof(PerformanceReportingManager));
    SetClassImplementation(TypeStorage::PerformanceReportingManager, implementation);
}

PerformanceReportingManager* GetPerformanceReportingManagerPtr()
{
    return static_cast<PerformanceReportingManager*>(GetGameManager(kPerformanceReportingManagerSlot));
}
