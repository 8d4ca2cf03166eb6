#pragma once
// Performance reporting (class 305, manager slot 23): start-up milestones recorded from the
// engine's notifications from construction on, and, while a player session runs with the
// analytics or performance-reporting settings enabled, one start-up event per manager lifetime
// and one event per scene load, sent as "perf" events through the connect client. The
// "performance" section of the remote configuration can switch it off.
#include <atomic>
#include <cstdint>
#include "engine/connect/ConnectEvents.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"

class AwakeFromLoadQueue;
class JSONReadTransfer;
struct SceneLoadTimes;

namespace QuarnEngine { namespace Connect {
class ConfigListenerRegistry;
// The "performance" member of the document root (an object) supplies "enabled"; anything else
// leaves `enabled` as it is.
void ReadPerformanceConfig(JSONReadTransfer& reader, std::atomic<bool>& enabled);
}}

namespace QuarnEngine { namespace Analytics {
class StartupTimeEvent : public QuarnEngine::Connect::CloudServiceEvent
{
public:
    StartupTimeEvent() : CloudServiceEvent("startupTime", 1) {}
    // "ts", then each non-zero milestone under its key.
    void Transfer(JSONWriteTransfer& writer) override;

    uint64_t gfx_done = 0;
    uint64_t assemblies_done = 0;
    uint64_t domain_done = 0;
    uint64_t first_scene = 0;
    uint64_t scene_init = 0;
    uint64_t scene_done = 0;
};

class SceneLoadTimeEvent : public QuarnEngine::Connect::CloudServiceEvent
{
public:
    SceneLoadTimeEvent() : CloudServiceEvent("sceneLoadingTime", 0) {}
    void Transfer(JSONWriteTransfer& writer) override;

    core::string scene_name;
    int32_t scene_index = 0;
    uint64_t background_time = 0;
    uint64_t integrate_time = 0;
    uint64_t ts_integrate_time = 0;
    uint64_t total_time = 0;
};

// Seconds to whole microseconds (truncated; negative and non-finite times give 0).
uint64_t SecondsToMicroseconds(double seconds);
// Milliseconds (the scene loader's unit) to whole microseconds, in float as the loader keeps them.
uint64_t MillisecondsToMicroseconds(float milliseconds);
}} // namespace QuarnEngine::Analytics

class PerformanceReportingManager : public GlobalGameManager
{
public:
    typedef double (*ClockFunction)();

    explicit PerformanceReportingManager(MemLabelId label);
    ~PerformanceReportingManager() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();
    static Object* Produce(MemLabelId label, int mode);

    void Start();
    void Stop();
    void SendStartupTime();

    bool IsStarted() const { return m_Started; }
    bool IsEnabled() const { return m_Enabled.load(std::memory_order_relaxed); }
    bool StartupEventSent() const { return m_StartupEventSent; }
    double GetGraphicsInitializedTime() const { return m_GfxDone; }
    double GetFirstSceneTime() const { return m_FirstScene; }
    double GetSceneLoadedTime() const { return m_SceneLoaded; }

    // The seconds-since-start-up clock the milestones read; null restores GetTimeSinceStartup.
    static void SetClock(ClockFunction clock);

    // Engine notifications (main thread).
    static void OnSessionStateChanged(void* self, int32_t state, uint64_t sessionId, uint64_t elapsed);
    static void OnGraphicsInitialized(void* self);
    static void OnAssembliesLoaded(void* self);
    static void OnDomainLoaded(void* self);
    static void OnFirstSceneLoadBegun(void* self);
    static void OnSceneLoadedBeforeIntegration(void* self, int32_t handle, AwakeFromLoadQueue& queue, int32_t mode);
    static void OnSceneLoadedAfterIntegration(void* self, int32_t handle, AwakeFromLoadQueue& queue, int32_t mode);
    static void OnSceneLoadTimings(void* self, const SceneLoadTimes& times, const char* sceneName);
    // The "performance" configuration reader (job thread; user data: the manager).
    static void PerformanceConfigReader(void* self, const core::string& key, JSONReadTransfer& reader);

private:
    void RegisterHooks();
    void UnregisterHooks();
    static double Now();

    bool m_Started = false;
    bool m_HooksRegistered = false;
    bool m_ServiceRegistered = false;
    bool m_StartupEventSent = false;
    double m_GfxDone = 0.0;
    double m_AssembliesDone = 0.0;
    double m_DomainDone = 0.0;
    double m_FirstScene = 0.0;
    double m_SceneLoaded = 0.0;
    QuarnEngine::Connect::ConfigListenerRegistry* m_Registry = nullptr;
    bool m_ReaderRegistered = false;
    // Written by the reader on the job thread, read on the main thread.
    std::atomic<bool> m_Enabled{true};
};

// The position of the notification raised before the player loads its first scene.
const int kWillLoadFirstSceneCallbacks = 38;

// The manager in slot 23, or null.
PerformanceReportingManager* GetPerformanceReportingManagerPtr();
