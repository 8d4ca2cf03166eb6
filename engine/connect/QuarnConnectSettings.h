#pragma once
// The project-wide switches of the connected services (class 310, manager slot 21): the connect
// client's enable and test switches and five groups of sub-settings (crash reporting,
// purchasing, analytics, ads, performance reporting). Loaded from the global managers file;
// the services read it and never change it.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"

class QuarnConnectSettings;

class BaseConnectSettings
{
public:
    virtual ~BaseConnectSettings() {}
    virtual void SetOwner(QuarnConnectSettings* settings) { owner = settings; }
    virtual void Reset() = 0;
    virtual void OnOwnerDestroyed() {}

    QuarnConnectSettings* owner = nullptr;
};

class CrashReportingSettings : public BaseConnectSettings
{
public:
    static const char* GetTypeString() { return "CrashReportingSettings"; }
    void Reset() override { m_Enabled = false; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    core::string m_EventUrl;
    bool m_Enabled = false;
};

class QuarnPurchasingSettings : public BaseConnectSettings
{
public:
    static const char* GetTypeString() { return "QuarnPurchasingSettings"; }
    void Reset() override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool m_Enabled = false;
    bool m_TestMode = false;
};

class QuarnAnalyticsSettings : public BaseConnectSettings
{
public:
    static const char* GetTypeString() { return "QuarnAnalyticsSettings"; }
    void Reset() override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool m_Enabled = false;
    bool m_InitializeOnStartup = true;
    bool m_TestMode = false;
    core::string m_TestEventUrl;
    core::string m_TestConfigUrl;
};

class QuarnAdsSettings : public BaseConnectSettings
{
public:
    static const char* GetTypeString() { return "QuarnAdsSettings"; }
    void Reset() override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool m_Enabled = false;
    uint32_t m_EnabledPlatforms = 0xFFFFFFFFu;
    bool m_InitializeOnStartup = true;
    bool m_TestMode = false;
    core::string m_GameId;
};

class PerformanceReportingSettings : public BaseConnectSettings
{
public:
    static const char* GetTypeString() { return "PerformanceReportingSettings"; }
    void Reset() override { m_Enabled = false; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool m_Enabled = false;
};

class QuarnConnectSettings : public GlobalGameManager
{
public:
    explicit QuarnConnectSettings(MemLabelId label);
    ~QuarnConnectSettings() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();
    static Object* Produce(MemLabelId label, int mode);

    void Reset() override;
    void CheckConsistency() override {}
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    bool m_Enabled = false;
    bool m_TestMode = false;
    core::string m_TestEventUrl;
    core::string m_TestConfigUrl;
    int32_t m_TestInitMode = 0;
    CrashReportingSettings m_CrashReportingSettings;
    QuarnPurchasingSettings m_QuarnPurchasingSettings;
    QuarnAnalyticsSettings m_QuarnAnalyticsSettings;
    QuarnAdsSettings m_QuarnAdsSettings;
    PerformanceReportingSettings m_PerformanceReportingSettings;
    // In the order crash reporting, purchasing, analytics, ads, performance reporting.
    dynamic_array<BaseConnectSettings*> m_SubSettings;
    // Not serialized: the connect client's cached cloud user id.
    core::string m_CloudUserId;
};

// The manager in slot 21, or null; and its sub-settings (null without the manager).
QuarnConnectSettings* GetQuarnConnectSettingsPtr();
QuarnAnalyticsSettings* GetQuarnAnalyticsSettings();
PerformanceReportingSettings* GetPerformanceReportingSettings();
CrashReportingSettings* GetCrashReportingSettings();
QuarnAdsSettings* GetQuarnAdsSettings();

struct ModuleCallbacks;
// Links the connected services into a program (their classes, the session service and the
// client register themselves when the runtime starts); the cloud services come with them.
void RegisterConnectModule(ModuleCallbacks& callbacks);
// The internal calls of QuarnEngine.RemoteSettings (RegisterConnectModule makes them).
void RegisterRemoteSettingsBindings();
