#pragma once
// Facts about the machine the client runs on: what UIDevice, sysctl, the user defaults'
// language list, AdSupport and SystemConfiguration answer on a phone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pal
{
// Battery states, numbered as the phone's device object numbers them.
enum BatteryState : int32_t
{
    kBatteryStateUnknown = 0,
    kBatteryStateUnplugged = 1,
    kBatteryStateCharging = 2,
    kBatteryStateFull = 3,
};

struct BatteryReading
{
    double level = -1.0; // 0 to 1; negative when there is no level
    int32_t state = kBatteryStateUnknown;
};

// Reachability flag bits, the values the reachability service uses.
enum ReachabilityFlags : uint32_t
{
    kReachabilityReachable = 0x2,
    kReachabilityConnectionRequired = 0x4,
    kReachabilityIsWWAN = 0x40000,
};

// An advertising-identifier service as found at the moment of asking.
struct AdvertisingService
{
    std::string identifier; // UUID text
    bool trackingEnabled = false;
};

class DeviceFacts
{
public:
    virtual ~DeviceFacts() = default;

    // The hardware model identifier (what "hw.machine" gives).
    virtual std::string ModelIdentifier() = 0;
    // Processors online; 0 when it cannot be told.
    virtual int32_t ProcessorCount() = 0;
    // Physical memory in bytes; 0 when it cannot be told.
    virtual uint64_t PhysicalMemory() = 0;
    // Empty when the device cannot say.
    virtual std::optional<std::string> DeviceName() = 0;
    virtual std::optional<std::string> SystemName() = 0;
    virtual std::optional<std::string> SystemVersion() = 0;
    // A UUID text, the same for every call of this installation; empty when none can be had.
    virtual std::optional<std::string> VendorIdentifier() = 0;
    // Looks the advertising service up afresh; false when there is none.
    virtual bool LookUpAdvertisingService(AdvertisingService* service) = 0;
    // The user's preferred languages, most preferred first, as "en-US" style codes.
    virtual std::vector<std::string> PreferredLanguages() = 0;
    // The current locale as "en_US" style text; empty when none is set.
    virtual std::string LocaleIdentifier() = 0;
    virtual void SetBatteryMonitoringEnabled(bool enabled) = 0;
    // Unknown state and a negative level while monitoring is off.
    virtual BatteryReading Battery() = 0;
    // Pixels per point of the main screen.
    virtual float ScreenScale() = 0;
    virtual bool IdleTimerDisabled() = 0;
    virtual void SetIdleTimerDisabled(bool disabled) = 0;
    // Reachability flags of the default route; false when they cannot be read.
    virtual bool ReachabilityFlagsForDefaultRoute(uint32_t* flags) = 0;
    // Time since the system started, from a clock that counts suspend and never goes back.
    virtual bool TimeSinceBoot(int64_t* seconds, int32_t* microseconds) = 0;
};

// The current backend: the Linux one unless a test installed another.
DeviceFacts& GetDeviceFacts();
// Null restores the Linux backend. The caller keeps ownership.
void SetDeviceFacts(DeviceFacts* backend);
} // namespace pal
