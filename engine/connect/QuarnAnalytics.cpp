#include "engine/connect/QuarnAnalytics.h"

#include "engine/connect/ConnectConfig.h"
#include "engine/connect/ConnectConfigRead.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectService.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/settings/BuildSettings.h"

namespace quarnanalytics_detail {
void RegisterQuarnAnalyticsManagerClass(void*)
{
    QuarnAnalyticsManager::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup g_QuarnAnalyticsManagerRegistration(RegisterQuarnAnalyticsManagerClass, nullptr);

// The parameters as members of "custom_params", in the order they were added.
struct CustomParamsWriter
{
    const std::map<int32_t, core::string>* order;
    const std::map<core::string, QuarnEngine::Analytics::UserCustomEvent::Param>* params;

    template <class TransferFunction>
    void Transfer(TransferFunction& writer)
    {
        using namespace QuarnEngine::Analytics;
        for (const auto& entry : *order)
        {
            auto found = params->find(entry.second);
            if (found == params->end())
                continue;
            UserCustomEvent::Param p = found->second;
            const char* name = entry.second.c_str();
            switch (p.type)
            {
                case kCustomParamInt32: writer.Transfer(p.value.i32, name); break;
                case kCustomParamUInt32: writer.Transfer(p.value.u32, name); break;
                case kCustomParamUInt64: writer.Transfer(p.value.u64, name); break;
                case kCustomParamDouble: writer.Transfer(p.value.f64, name); break;
                case kCustomParamBool: writer.Transfer(p.value.b, name); break;
                case kCustomParamString: writer.Transfer(p.text, name); break;
                default: break;
            }
        }
    }
};
} // namespace quarnanalytics_detail

namespace QuarnEngine { namespace Analytics {
UserCustomEvent::UserCustomEvent(const core::string& customEventName)
    : CloudServiceEvent("custom", 0), m_CustomEventName(customEventName)
{
}

bool UserCustomEvent::Add(const core::string& name, const Param& param, size_t valueSize)
{
    if (m_Params.find(name) != m_Params.end())
        return false;
    m_AccumulatedSize += int64_t(name.size() + valueSize);
    ++m_NextSequence;
    m_Params.emplace(name, param);
    m_InsertionOrder.emplace(int32_t(m_NextSequence), name);
    return true;
}

bool UserCustomEvent::AddParam(const core::string& name, const core::string& value)
{
    Param p;
    p.type = kCustomParamString;
    p.text = value;
    return Add(name, p, value.size());
}

bool UserCustomEvent::AddParam(const core::string& name, int32_t value)
{
    Param p;
    p.type = kCustomParamInt32;
    p.value.i32 = value;
    return Add(name, p, 4);
}

bool UserCustomEvent::AddParam(const core::string& name, uint32_t value)
{
    Param p;
    p.type = kCustomParamUInt32;
    p.value.u32 = value;
    return Add(name, p, 4);
}

void UserCustomEvent::Transfer(JSONWriteTransfer& writer)
{
    CloudServiceEvent::Transfer(writer);
    writer.Transfer(m_CustomEventName, "name");
    if (m_Params.empty())
        return;
    quarnanalytics_detail::CustomParamsWriter params{&m_InsertionOrder, &m_Params};
    writer.Transfer(params, "custom_params");
}
}} // namespace QuarnEngine::Analytics

namespace QuarnEngine { namespace Connect {
QuarnAnalytics::QuarnAnalytics() : m_Client(QuarnConnectClient::Get())
{
    SetServiceEnabled(true);
}

QuarnAnalytics::~QuarnAnalytics()
{
    Stop();
}

void QuarnAnalytics::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    QuarnAnalytics* self = this;
    QUARN_DELETE(self, kMemCloudService);
}

void QuarnAnalytics::SetServiceEnabled(bool enable)
{
    if (m_ServiceEnabled == enable)
        return;
    m_ServiceEnabled = enable;
    m_Client.EnableService(enable);
}

bool QuarnAnalytics::IsEnabled()
{
    return m_Config.enabled.load(std::memory_order_relaxed) && m_ServiceEnabled;
}

void QuarnAnalytics::Start()
{
    if (m_Started)
        return;
    m_Started = true;
    GetSceneLoadEvents().sceneObjectsAwoken.RegisterWithUserData(&QuarnAnalytics::OnSceneLoaded, this);
    if (m_Registry == nullptr)
    {
        m_Registry = m_Client.GetConfigListeners();
        m_Registry->AddRef();
    }
    m_Client.SetAppRunningEnabled(true);
    if (!m_Config.readerRegistered)
    {
        m_Registry->Register("analytics", &AnalyticsConfigReader, &m_Config);
        m_Config.readerRegistered = true;
    }
}

void QuarnAnalytics::Stop()
{
    if (!m_Started)
        return;
    m_Started = false;
    GetSceneLoadEvents().sceneObjectsAwoken.UnregisterRaw(reinterpret_cast<void*>(&QuarnAnalytics::OnSceneLoaded), this);
    if (m_Registry != nullptr)
    {
        if (m_Config.readerRegistered)
            m_Registry->Unregister("analytics", &AnalyticsConfigReader, &m_Config);
        m_Config.readerRegistered = false;
        m_Registry->Release();
        m_Registry = nullptr;
    }
}

void QuarnAnalytics::OnSceneLoaded(void* self, int32_t sceneHandle, AwakeFromLoadQueue&, int32_t)
{
    QuarnAnalytics* analytics = static_cast<QuarnAnalytics*>(self);
    RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr();
    Scene* scene = scenes != nullptr ? scenes->GetSceneByHandle(sceneHandle) : nullptr;
    if (scene == nullptr || !analytics->IsEnabled())
        return;
    if (scene->GetBuildIndex() < 0 || scene->GetName().empty())
        return;
    BuildSettings* build = GetBuildSettingsPtr();
    QuarnEngine::Analytics::UserCustomEvent event(core::string("quarn.sceneLoad"));
    event.AddParam(core::string("level_name"), scene->GetName());
    event.AddParam(core::string("level_num"), int32_t(scene->GetBuildIndex()));
    event.AddParam(core::string("total_levels"), uint32_t(build != nullptr ? build->GetSceneCount() : 0));
    // Straight to the queue: the client's enabled-services check of SendEvent does not apply.
    // The client may already be gone at engine clean-up.
    QuarnConnectClient* client = QuarnConnectClient::GetIfExists();
    if (client != nullptr)
        client->QueueCloudEvent(event, analytics->m_EventPrefix, uint32_t(client->GetProtocolVersion()), 0);
}
}} // namespace QuarnEngine::Connect

QuarnAnalyticsManager::QuarnAnalyticsManager(MemLabelId label) : GlobalGameManager(label)
{
    QuarnEngine::Connect::SessionStateChanged().RegisterWithUserData(&QuarnAnalyticsManager::OnSessionStateChanged,
                                                                      this);
    m_SessionHookRegistered = true;
}

QuarnAnalyticsManager::~QuarnAnalyticsManager()
{
    if (m_SessionHookRegistered)
        QuarnEngine::Connect::SessionStateChanged().UnregisterRaw(
            reinterpret_cast<void*>(&QuarnAnalyticsManager::OnSessionStateChanged), this);
    m_SessionHookRegistered = false;
    if (m_Analytics != nullptr)
        m_Analytics->Release();
    m_Analytics = nullptr;
}

void QuarnAnalyticsManager::OnSessionStateChanged(void* self, int32_t state, uint64_t, uint64_t)
{
    QuarnAnalyticsManager* manager = static_cast<QuarnAnalyticsManager*>(self);
    if (state != QuarnEngine::Connect::kSessionStarted || manager->m_Analytics != nullptr)
        return;
    manager->m_Analytics = QUARN_NEW(QuarnEngine::Connect::QuarnAnalytics, kMemCloudService)();
    manager->m_Analytics->Start();
}

Object* QuarnAnalyticsManager::Produce(MemLabelId label, int)
{
    return QUARN_NEW(QuarnAnalyticsManager, label)(label);
}

const Type* QuarnAnalyticsManager::GetTypeRecord() const
{
    return &TypeStorage::QuarnAnalyticsManager;
}

const Type* QuarnAnalyticsManager::GetTypeStatic()
{
    return &TypeStorage::QuarnAnalyticsManager;
}

void QuarnAnalyticsManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = &QuarnAnalyticsManager::Produce;
    implementation.size = int32_t(sizeof(QuarnAnalyticsManager));
    SetClassImplementation(TypeStorage::QuarnAnalyticsManager, implementation);
}

QuarnAnalyticsManager* GetQuarnAnalyticsManagerPtr()
{
    return static_cast<QuarnAnalyticsManager*>(GetGameManager(kQuarnAnalyticsManagerSlot));
}
