#include "engine/connect/QuarnConnectSettings.h"

#include "engine/connect/CrashReportManager.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/web/CloudWebServicesManager.h"

namespace connectsettings_detail {
void RegisterQuarnConnectSettingsClass(void*)
{
    QuarnConnectSettings::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup g_QuarnConnectSettingsRegistration(RegisterQuarnConnectSettingsClass, nullptr);

void NoOpHook()
{
}
} // namespace connectsettings_detail

void RegisterConnectModule(ModuleCallbacks& callbacks)
{
    RegisterCloudWebServicesModule(callbacks);
    RegisterRemoteSettingsBindings();
    RegisterCrashReportModule(callbacks);
    callbacks.initialize.Register(&connectsettings_detail::NoOpHook);
    callbacks.initializeLate.Register(&connectsettings_detail::NoOpHook);
    callbacks.cleanup.Register(&connectsettings_detail::NoOpHook);
}

void QuarnPurchasingSettings::Reset()
{
    m_Enabled = false;
    m_TestMode = false;
}

void QuarnAnalyticsSettings::Reset()
{
    m_Enabled = false;
    m_InitializeOnStartup = true;
    m_TestMode = false;
}

void QuarnAdsSettings::Reset()
{
    m_Enabled = false;
    m_InitializeOnStartup = true;
    m_TestMode = false;
    m_EnabledPlatforms = 0xFFFFFFFFu;
    m_GameId.clear();
}

template <class TransferFunction>
void CrashReportingSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_EventUrl, "m_EventUrl");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
}

template <class TransferFunction>
void QuarnPurchasingSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Transfer(m_TestMode, "m_TestMode");
    transfer.Align();
}

template <class TransferFunction>
void QuarnAnalyticsSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Transfer(m_InitializeOnStartup, "m_InitializeOnStartup");
    transfer.Transfer(m_TestMode, "m_TestMode");
    transfer.Align();
    transfer.Transfer(m_TestEventUrl, "m_TestEventUrl");
    transfer.Transfer(m_TestConfigUrl, "m_TestConfigUrl");
    transfer.Align();
}

template <class TransferFunction>
void QuarnAdsSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Transfer(m_InitializeOnStartup, "m_InitializeOnStartup");
    transfer.Transfer(m_TestMode, "m_TestMode");
    transfer.Align();
    transfer.Transfer(m_EnabledPlatforms, "m_EnabledPlatforms");
    transfer.Transfer(m_GameId, "m_GameId");
}

template <class TransferFunction>
void PerformanceReportingSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
}

QuarnConnectSettings::QuarnConnectSettings(MemLabelId label) : GlobalGameManager(label), m_SubSettings(kMemQuarnConnect)
{
    BaseConnectSettings* subSettings[] = {&m_CrashReportingSettings, &m_QuarnPurchasingSettings,
                                          &m_QuarnAnalyticsSettings, &m_QuarnAdsSettings,
                                          &m_PerformanceReportingSettings};
    for (BaseConnectSettings* s : subSettings)
    {
        m_SubSettings.push_back(s);
        s->SetOwner(this);
    }
    QuarnEngine::Connect::QuarnConnectClient::Get().SetConnectSettingsExist(true);
}

QuarnConnectSettings::~QuarnConnectSettings()
{
    for (BaseConnectSettings* s : m_SubSettings)
        s->OnOwnerDestroyed();
    // The client must not read a settings object that is gone.
    if (QuarnEngine::Connect::QuarnConnectClient* client = QuarnEngine::Connect::QuarnConnectClient::GetIfExists())
        client->SetConnectSettingsExist(false);
}

Object* QuarnConnectSettings::Produce(MemLabelId label, int)
{
    return QUARN_NEW(QuarnConnectSettings, label)(label);
}

const Type* QuarnConnectSettings::GetTypeRecord() const
{
    return &TypeStorage::QuarnConnectSettings;
}

const Type* QuarnConnectSettings::GetTypeStatic()
{
    return &TypeStorage::QuarnConnectSettings;
}

void QuarnConnectSettings::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = &QuarnConnectSettings::Produce;
    implementation.size = int32_t(sizeof(QuarnConnectSettings));
    SetClassImplementation(TypeStorage::QuarnConnectSettings, implementation);
}

void QuarnConnectSettings::Reset()
{
    m_Enabled = false;
    m_TestMode = false;
    m_TestInitMode = 0;
    for (BaseConnectSettings* s : m_SubSettings)
        s->Reset();
}

template <class TransferFunction>
void QuarnConnectSettings::TransferFields(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Transfer(m_TestMode, "m_TestMode");
    transfer.Align();
    transfer.Transfer(m_TestEventUrl, "m_TestEventUrl");
    transfer.Transfer(m_TestConfigUrl, "m_TestConfigUrl");
    transfer.Transfer(m_TestInitMode, "m_TestInitMode");
    transfer.Align();
    transfer.Transfer(m_CrashReportingSettings, "CrashReportingSettings");
    transfer.Transfer(m_QuarnPurchasingSettings, "QuarnPurchasingSettings");
    transfer.Transfer(m_QuarnAnalyticsSettings, "QuarnAnalyticsSettings");
    transfer.Transfer(m_QuarnAdsSettings, "QuarnAdsSettings");
    transfer.Transfer(m_PerformanceReportingSettings, "PerformanceReportingSettings");
}

void QuarnConnectSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void QuarnConnectSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
// Only the manager base takes part in reference remapping: no field here holds a reference.
void QuarnConnectSettings::Transfer(PPtrRemapTransfer&) {}
void QuarnConnectSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void QuarnConnectSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void QuarnConnectSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

QuarnConnectSettings* GetQuarnConnectSettingsPtr()
{
    return static_cast<QuarnConnectSettings*>(GetGameManager(kQuarnConnectSettingsSlot));
}

QuarnAnalyticsSettings* GetQuarnAnalyticsSettings()
{
    QuarnConnectSettings* s = GetQuarnConnectSettingsPtr();
    return s != nullptr ? &s->m_QuarnAnalyticsSettings : nullptr;
}

PerformanceReportingSettings* GetPerformanceReportingSettings()
{
    QuarnConnectSettings* s = GetQuarnConnectSettingsPtr();
    return s != nullptr ? &s->m_PerformanceReportingSettings : nullptr;
}

CrashReportingSettings* GetCrashReportingSettings()
{
    QuarnConnectSettings* s = GetQuarnConnectSettingsPtr();
    return s != nullptr ? &s->m_CrashReportingSettings : nullptr;
}

QuarnAdsSettings* GetQuarnAdsSettings()
{
    QuarnConnectSettings* s = GetQuarnConnectSettingsPtr();
    return s != nullptr ? &s->m_QuarnAdsSettings : nullptr;
}
