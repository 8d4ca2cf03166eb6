#pragma once
// Device facts read from the running Linux system. The /proc and /sys readers take a root
// folder so that tests can feed them fixture trees.
#include "platform/pal/DeviceFacts.h"

#include <mutex>

namespace pal
{
class LinuxDeviceFacts : public DeviceFacts
{
public:
    // root: prefix for "/proc/..." and "/sys/..." ("" for the live system).
    explicit LinuxDeviceFacts(std::string root = std::string());

    std::string ModelIdentifier() override;
    int32_t ProcessorCount() override;
    uint64_t PhysicalMemory() override;
    std::optional<std::string> DeviceName() override;
    std::optional<std::string> SystemName() override;
    std::optional<std::string> SystemVersion() override;
    std::optional<std::string> VendorIdentifier() override;
    bool LookUpAdvertisingService(AdvertisingService* service) override;
    std::vector<std::string> PreferredLanguages() override;
    std::string LocaleIdentifier() override;
    void SetBatteryMonitoringEnabled(bool enabled) override;
    BatteryReading Battery() override;
    float ScreenScale() override;
    bool IdleTimerDisabled() override;
    void SetIdleTimerDisabled(bool disabled) override;
    bool ReachabilityFlagsForDefaultRoute(uint32_t* flags) override;
    bool TimeSinceBoot(int64_t* seconds, int32_t* microseconds) override;

private:
    std::string m_Root;
    std::mutex m_Mutex;
    bool m_BatteryMonitoring = false;
    bool m_IdleTimerDisabled = false;
};

// Parsers the Linux backend is built from, open for tests.

// "0-3,6,8-9" (the kernel's cpu list format) -> 7; 0 for text that is not a list.
int32_t CountCpuList(const std::string& text);
// The "MemTotal:" line of /proc/meminfo in bytes; 0 when absent.
uint64_t ParseMemTotal(const std::string& meminfo);
// Battery from one power-supply folder's "capacity" and "status" texts.
BatteryReading BatteryFromPowerSupply(const std::string& capacity, const std::string& status);
// Reads every "<root>/sys/class/power_supply/*" folder whose "type" is "Battery"; the
// first one present gives the reading (a negative level and unknown state when none).
BatteryReading ReadPowerSupplies(const std::string& root);

// Language codes from the locale variables (any may be null), most preferred first:
// LANGUAGE's colon list, else LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" give nothing.
// "pt_BR.UTF-8@euro" becomes "pt-BR".
std::vector<std::string> LanguagesFromLocaleVariables(const char* language, const char* lcAll,
                                                      const char* lcMessages, const char* lang);

struct NetworkInterface
{
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasInternetAddress = false; // an IPv4 or IPv6 address
};
// Reachability of the default route from the interfaces: reachable through any running,
// addressed, non-loopback interface; through a carrier network (WWAN) when every such
// interface is a mobile-broadband one ("wwan*", "rmnet*", "ppp*").
uint32_t ReachabilityFromInterfaces(const std::vector<NetworkInterface>& interfaces);

// The vendor identifier kept in <folder>/"vendor-identifier": read when the file holds a
// well-formed UUID, otherwise made from the system's random source and written (mode 0600,
// by rename). Empty when the folder cannot be made or written.
std::optional<std::string> LoadOrCreateVendorIdentifier(const std::string& folder);
bool IsUuidText(const std::string& text);
} // namespace pal
