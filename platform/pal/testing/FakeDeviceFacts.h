#pragma once
// Device facts that tests set field by field. Counts the calls the caching rules matter for.
#include "platform/pal/DeviceFacts.h"

namespace pal
{
class FakeDeviceFacts : public DeviceFacts
{
public:
    std::string modelIdentifier = "iPhone10,3";
    int32_t processorCount = 4;
    uint64_t physicalMemory = 3ull << 30;
    std::optional<std::string> deviceName = std::string("Test Device");
    std::optional<std::string> systemName = std::string("iOS");
    std::optional<std::string> systemVersion = std::string("11.2");
    std::optional<std::string> vendorIdentifier = std::string("5F2C8A7E-0B1D-4E3A-9C6F-1A2B3C4D5E6F");
    bool hasAdvertisingService = false;
    AdvertisingService advertisingService;
    std::vector<std::string> preferredLanguages{"en-US"};
    std::string localeIdentifier = "en_US";
    bool batteryMonitoring = false;
    BatteryReading battery; // what the device reports while monitoring is on
    float screenScale = 2.0f;
    bool idleTimerDisabled = false;
    bool reachabilityReadable = true;
    uint32_t reachabilityFlags = kReachabilityReachable;
    int64_t bootSeconds = 1000;
    int32_t bootMicroseconds = 250000;

    int modelCalls = 0;
    int processorCalls = 0;
    int languageCalls = 0;
    int vendorCalls = 0;

    std::string ModelIdentifier() override { ++modelCalls; return modelIdentifier; }
    int32_t ProcessorCount() override { ++processorCalls; return processorCount; }
    uint64_t PhysicalMemory() override { return physicalMemory; }
    std::optional<std::string> DeviceName() override { return deviceName; }
    std::optional<std::string> SystemName() override { return systemName; }
    std::optional<std::string> SystemVersion() override { return systemVersion; }
    std::optional<std::string> VendorIdentifier() override { ++vendorCalls; return vendorIdentifier; }
    bool LookUpAdvertisingService(AdvertisingService* service) override
    {
        if (!hasAdvertisingService)
            return false;
        *service = advertisingService;
        return true;
    }
    std::vector<std::string> PreferredLanguages() override { ++languageCalls; return preferredLanguages; }
    std::string LocaleIdentifier() override { return localeIdentifier; }
    void SetBatteryMonitoringEnabled(bool enabled) override { batteryMonitoring = enabled; }
    BatteryReading Battery() override { return batteryMonitoring ? battery : BatteryReading(); }
    float ScreenScale() override { return screenScale; }
    bool IdleTimerDisabled() override { return idleTimerDisabled; }
    void SetIdleTimerDisabled(bool disabled) override { idleTimerDisabled = disabled; }
    bool ReachabilityFlagsForDefaultRoute(uint32_t* flags) override
    {
        if (!reachabilityReadable)
            return false;
        *flags = reachabilityFlags;
        return true;
    }
    bool TimeSinceBoot(int64_t* seconds, int32_t* microseconds) override
    {
        *seconds = bootSeconds;
        *microseconds = bootMicroseconds;
        return true;
    }
};
} // namespace pal
