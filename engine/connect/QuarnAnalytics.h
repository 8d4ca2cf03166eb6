#pragma once
// The analytics service: created by its project-wide manager (class 303, manager slot 20) when
// the first player session starts, it reads the "analytics" section of the remote
// configuration, switches the connect client's appRunning timer on and reports every loaded
// scene of the build as the custom event "quarn.sceneLoad". UserCustomEvent is the event of a
// name with typed parameters, written in the order they were added.
#include <atomic>
#include <cstdint>
#include <map>
#include "engine/connect/ConnectEvents.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"

class AwakeFromLoadQueue;
class JSONReadTransfer;

namespace QuarnEngine { namespace Connect {
class ConfigListenerRegistry;
class QuarnConnectClient;
}}

namespace QuarnEngine { namespace Analytics {
enum CustomParamType : int32_t
{
    kCustomParamInt32 = 0,
    kCustomParamUInt32 = 1,
    kCustomParamUInt64 = 2,
    kCustomParamDouble = 3,
    kCustomParamBool = 4,
    kCustomParamString = 5,
};

class UserCustomEvent : public QuarnEngine::Connect::CloudServiceEvent
{
public:
    struct Param
    {
        int32_t type = kCustomParamInt32;
        union
        {
            int32_t i32;
            uint32_t u32;
            uint64_t u64;
            double f64;
            bool b;
        } value{};
        core::string text;
    };

    explicit UserCustomEvent(const core::string& customEventName);

    // False (and the first value kept) when a parameter of that name exists.
    bool AddParam(const core::string& name, const core::string& value);
    bool AddParam(const core::string& name, int32_t value);
    bool AddParam(const core::string& name, uint32_t value);
    // "ts", "name" and, with parameters, "custom_params" in insertion order.
    void Transfer(JSONWriteTransfer& writer) override;
    void WriteFields(JSONWriteTransfer& writer) { Transfer(writer); }

    const core::string& GetCustomEventName() const { return m_CustomEventName; }
    size_t GetParamCount() const { return m_Params.size(); }
    int64_t GetAccumulatedSize() const { return m_AccumulatedSize; }

private:
    bool Add(const core::string& name, const Param& param, size_t valueSize);

    core::string m_CustomEventName;
    std::map<core::string, Param> m_Params;
    std::map<int32_t, core::string> m_InsertionOrder;
    int64_t m_NextSequence = 0;
    int64_t m_AccumulatedSize = 0;
};
}} // namespace QuarnEngine::Analytics

namespace QuarnEngine { namespace Connect {
struct CustomEventConfig
{
    int32_t max_name_size = 100;
    int32_t max_event_per_hour = 100;
    int32_t max_num_of_items = 10;
    int32_t max_total_items_size = 500;
};

struct AnalyticsConfig
{
    // Written by the configuration reader on the cloud handler's job thread, read on the main
    // thread: single values, kept atomic so neither side tears.
    bool readerRegistered = false;
    std::atomic<bool> enabled{true};
    std::atomic<int32_t> max_name_size{100};
    std::atomic<int32_t> max_event_per_hour{100};
    std::atomic<int32_t> max_num_of_items{10};
    std::atomic<int32_t> max_total_items_size{500};

    CustomEventConfig GetLimits() const;
};

// The "analytics" member of the document root (an object) into `config`; absent members keep
// their values.
void ReadAnalyticsConfig(JSONReadTransfer& reader, AnalyticsConfig& config);
// The registry form of the reader (user data: the AnalyticsConfig).
void AnalyticsConfigReader(void* userData, const core::string& key, JSONReadTransfer& reader);

class BaseQuarnAnalytics
{
public:
    virtual ~BaseQuarnAnalytics() {}
    virtual bool IsEnabled() = 0;
};

class QuarnAnalytics : public BaseQuarnAnalytics
{
public:
    QuarnAnalytics();
    ~QuarnAnalytics() override;
    QuarnAnalytics(const QuarnAnalytics&) = delete;
    QuarnAnalytics& operator=(const QuarnAnalytics&) = delete;

    bool IsEnabled() override;
    void SetServiceEnabled(bool enable);
    void Start();
    void Stop();

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_acq_rel); }
    // The last release destroys and frees the service.
    void Release();

    bool IsStarted() const { return m_Started; }
    AnalyticsConfig& GetConfig() { return m_Config; }

    // After a loaded scene has been integrated (main thread).
    static void OnSceneLoaded(void* self, int32_t sceneHandle, AwakeFromLoadQueue& queue, int32_t mode);

private:
    QuarnConnectClient& m_Client;
    const char* m_EventPrefix = "analytics";
    std::atomic<int32_t> m_RefCount{1};
    bool m_Started = false;
    bool m_ServiceEnabled = false;
    ConfigListenerRegistry* m_Registry = nullptr;
    AnalyticsConfig m_Config;
};
}} // namespace QuarnEngine::Connect

class QuarnAnalyticsManager : public GlobalGameManager
{
public:
    explicit QuarnAnalyticsManager(MemLabelId label);
    ~QuarnAnalyticsManager() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();
    static Object* Produce(MemLabelId label, int mode);

    // Null until the first session start.
    QuarnEngine::Connect::QuarnAnalytics* GetAnalytics() const { return m_Analytics; }

    static void OnSessionStateChanged(void* self, int32_t state, uint64_t sessionId, uint64_t elapsed);

private:
    QuarnEngine::Connect::QuarnAnalytics* m_Analytics = nullptr;
    bool m_SessionHookRegistered = false;
};

// The manager in slot 20, or null.
QuarnAnalyticsManager* GetQuarnAnalyticsManagerPtr();
