#include "Classes/DeviceInfo.h"

#include "Classes/PlatformStrings.h"
#include "platform/pal/DeviceFacts.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

namespace
{
std::atomic<bool> g_DeviceMotionFeature{false};
std::atomic<bool> g_StylusFeature{false};

// Each answer is kept the first time it can be had; the rules of what counts as "had" differ
// per answer. All are filled under a lock so racing threads never write the same slot.
CachedPlatformString g_Model;
CachedPlatformString g_DeviceName;
CachedPlatformString g_SystemName;
CachedPlatformString g_SystemVersion;
CachedPlatformString g_VendorIdentifier;
CachedPlatformString g_PreferredLanguage;
std::atomic<int32_t> g_CPUCount{0};
std::atomic<int32_t> g_Generation{0};
std::atomic<float> g_DPI{-1.0f};
std::atomic<int> g_IsIPhone{-1};

// The advertising identifier changes when the user resets it. Texts handed out earlier stay
// valid: every text ever kept lives until exit, the newest is the answer.
std::mutex g_AdvertisingMutex;
std::list<std::string> g_AdvertisingTexts;
const char* g_AdvertisingCurrent = nullptr;

bool BeginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The decimal number after the prefix (0 when there is none).
int NumberAfter(const char* text, const char* prefix)
{
    return std::atoi(text + std::strlen(prefix));
}

} // namespace

void QuarnInitDeviceFeatureFlags()
{
    g_DeviceMotionFeature.store(true);
    g_StylusFeature.store(true);
}

bool QuarnDeviceMotionFeatureEnabled()
{
    return g_DeviceMotionFeature.load();
}

bool QuarnStylusFeatureEnabled()
{
    return g_StylusFeature.load();
}

const char* QuarnDeviceModel()
{
    return g_Model.Get([] { return std::optional<std::string>(pal::GetDeviceFacts().ModelIdentifier()); });
}

int32_t QuarnDeviceCPUCount()
{
    int32_t kept = g_CPUCount.load();
    if (kept > 0)
        return kept;
    int32_t count = pal::GetDeviceFacts().ProcessorCount();
    if (count > 0)
        g_CPUCount.store(count);
    return count;
}

const char* QuarnDeviceName()
{
    return g_DeviceName.Get([] { return pal::GetDeviceFacts().DeviceName(); });
}

const char* QuarnSystemName()
{
    return g_SystemName.Get([] { return pal::GetDeviceFacts().SystemName(); });
}

const char* QuarnSystemVersion()
{
    return g_SystemVersion.Get([] { return pal::GetDeviceFacts().SystemVersion(); });
}

const char* QuarnVendorIdentifier()
{
    return g_VendorIdentifier.Get([] { return pal::GetDeviceFacts().VendorIdentifier(); });
}

const char* QuarnDeviceUniqueIdentifier()
{
    // The same text as the vendor identifier: nothing tied to the hardware is handed out.
    return QuarnVendorIdentifier();
}

const char* QuarnAdvertisingIdentifier()
{
    pal::AdvertisingService service;
    bool found = pal::GetDeviceFacts().LookUpAdvertisingService(&service);
    std::lock_guard<std::mutex> lock(g_AdvertisingMutex);
    if (found && (!g_AdvertisingCurrent || service.identifier != g_AdvertisingCurrent))
    {
        g_AdvertisingTexts.push_back(service.identifier);
        g_AdvertisingCurrent = g_AdvertisingTexts.back().c_str();
    }
    return g_AdvertisingCurrent;
}

int32_t QuarnAdvertisingTrackingEnabled()
{
    pal::AdvertisingService service;
    if (!pal::GetDeviceFacts().LookUpAdvertisingService(&service))
        return 0;
    return service.trackingEnabled ? 1 : 0;
}

const char* QuarnPreferredLanguage()
{
    return g_PreferredLanguage.Get([]() -> std::optional<std::string> {
        std::vector<std::string> languages = pal::GetDeviceFacts().PreferredLanguages();
        if (languages.empty())
            return std::nullopt;
        return languages.front();
    });
}

int32_t QuarnGenerationFromModel(const char* model)
{
    if (!model)
        return 0;
    if (std::strcmp(model, "iPhone2,1") == 0)
        return 3;
    if (BeginsWith(model, "iPhone3,"))
        return 8;
    if (BeginsWith(model, "iPhone4,"))
        return 11;
    if (BeginsWith(model, "iPhone5,"))
        return NumberAfter(model, "iPhone5,") > 2 ? 17 : 13;
    if (BeginsWith(model, "iPhone6,"))
        return 18;
    struct Row
    {
        const char* prefix;
        int32_t generation;
    };
    static const Row kIPhoneRows[] = {
        {"iPhone7,2", 21},  {"iPhone7,1", 22},  {"iPhone8,1", 25},  {"iPhone8,2", 26},  {"iPhone8,4", 29},
        {"iPhone9,1", 31},  {"iPhone9,3", 31},  {"iPhone9,2", 32},  {"iPhone9,4", 32},  {"iPhone10,1", 37},
        {"iPhone10,4", 37}, {"iPhone10,2", 38}, {"iPhone10,5", 38}, {"iPhone10,3", 39}, {"iPhone10,6", 39},
    };
    for (const Row& row : kIPhoneRows)
        if (BeginsWith(model, row.prefix))
            return row.generation;
    if (std::strcmp(model, "iPod4,1") == 0)
        return 9;
    if (BeginsWith(model, "iPod5,"))
        return 14;
    if (BeginsWith(model, "iPod7,"))
        return 33;
    if (BeginsWith(model, "iPad2,"))
        return NumberAfter(model, "iPad2,") > 4 ? 15 : 10;
    if (BeginsWith(model, "iPad3,"))
        return NumberAfter(model, "iPad3,") > 3 ? 16 : 12;
    if (BeginsWith(model, "iPad4,"))
    {
        int n = NumberAfter(model, "iPad4,");
        return n >= 7 ? 23 : n < 4 ? 19 : 20;
    }
    int32_t generation = 0;
    if (BeginsWith(model, "iPad5,"))
    {
        int n = NumberAfter(model, "iPad5,");
        generation = (n == 1 || n == 2) ? 28 : n >= 3 ? 24 : 0;
    }
    else if (BeginsWith(model, "iPad6,"))
    {
        int n = NumberAfter(model, "iPad6,");
        generation = (n == 7 || n == 8) ? 27 : (n == 3 || n == 4) ? 30 : (n == 11 || n == 12) ? 34 : 0;
    }
    else if (BeginsWith(model, "iPad7,"))
    {
        int n = NumberAfter(model, "iPad7,");
        generation = (n == 1 || n == 2) ? 35 : (n == 3 || n == 4) ? 36 : 0;
    }
    if (generation != 0)
        return generation;
    if (BeginsWith(model, "iPhone"))
        return 10001;
    if (BeginsWith(model, "iPad"))
        return 10002;
    if (BeginsWith(model, "iPod"))
        return 10003;
    return 0;
}

float QuarnDPIFromGeneration(int32_t generation)
{
    switch (generation)
    {
        case 3: case 15:
            return 163.0f;
        case 10:
            return 132.0f;
        case 12: case 16: case 19: case 24: case 27: case 30: case 34: case 35: case 36: case 10002:
            return 264.0f;
        case 8: case 9: case 11: case 13: case 14: case 17: case 18: case 20: case 21: case 23: case 25:
        case 28: case 29: case 31: case 33: case 37: case 10001: case 10003:
            return 326.0f;
        case 22: case 26: case 32: case 38:
            return 401.0f;
        case 39:
            return 458.0f;
        default:
            return 0.0f;
    }
}

int32_t QuarnDeviceGeneration()
{
    int32_t kept = g_Generation.load();
    if (kept != 0)
        return kept;
    int32_t generation = QuarnGenerationFromModel(QuarnDeviceModel());
    if (generation != 0)
        g_Generation.store(generation);
    return generation;
}

float QuarnDeviceDPI()
{
    float kept = g_DPI.load();
    if (kept >= 0.0f)
        return kept;
    float dpi = QuarnDPIFromGeneration(QuarnDeviceGeneration());
    g_DPI.store(dpi);
    return dpi;
}

bool QuarnDeviceSupportsStylus()
{
    int32_t generation = QuarnDeviceGeneration();
    return generation == 27 || generation == 30 || generation == 35 || generation == 36;
}

bool QuarnIsIPhone()
{
    int kept = g_IsIPhone.load();
    if (kept < 0)
    {
        const char* model = QuarnDeviceModel();
        kept = model && BeginsWith(model, "iPhone") ? 1 : 0;
        g_IsIPhone.store(kept);
    }
    return kept == 1;
}

double QuarnGetBatteryLevel()
{
    pal::DeviceFacts& facts = pal::GetDeviceFacts();
    facts.SetBatteryMonitoringEnabled(true);
    return facts.Battery().level;
}

int32_t QuarnGetBatteryStatus()
{
    pal::DeviceFacts& facts = pal::GetDeviceFacts();
    facts.SetBatteryMonitoringEnabled(true);
    switch (facts.Battery().state)
    {
        case pal::kBatteryStateUnplugged: return 2;
        case pal::kBatteryStateCharging: return 1;
        case pal::kBatteryStateFull: return 4;
        default: return 0;
    }
}

bool QuarnScreenMaySleep()
{
    return !pal::GetDeviceFacts().IdleTimerDisabled();
}

void QuarnSetScreenMaySleep(bool flag)
{
    pal::GetDeviceFacts().SetIdleTimerDisabled(!flag);
}

int32_t QuarnReachabilityFromFlags(bool flagsRead, uint32_t flags)
{
    if (!flagsRead || !(flags & pal::kReachabilityReachable))
        return 0;
    if ((flags & pal::kReachabilityConnectionRequired) && !(flags & pal::kReachabilityIsWWAN))
        return 0;
    return (flags & pal::kReachabilityIsWWAN) ? 1 : 2;
}

int32_t QuarnInternetReachability()
{
    uint32_t flags = 0;
    bool read = pal::GetDeviceFacts().ReachabilityFlagsForDefaultRoute(&flags);
    return QuarnReachabilityFromFlags(read, flags);
}

double QuarnSecondsSinceBoot()
{
    // A boot-time clock gives the span directly; a wall-clock difference would jump when
    // the clock is set.
    int64_t seconds = 0;
    int32_t microseconds = 0;
    if (!pal::GetDeviceFacts().TimeSinceBoot(&seconds, &microseconds))
        return 0.0;
    return static_cast<double>(seconds) + static_cast<double>(microseconds) * 1e-6;
}

void QuarnResetDeviceInfoForTests()
{
    g_Model.Forget();
    g_DeviceName.Forget();
    g_SystemName.Forget();
    g_SystemVersion.Forget();
    g_VendorIdentifier.Forget();
    g_PreferredLanguage.Forget();
    g_CPUCount.store(0);
    g_Generation.store(0);
    g_DPI.store(-1.0f);
    g_IsIPhone.store(-1);
    std::lock_guard<std::mutex> lock(g_AdvertisingMutex);
    g_AdvertisingCurrent = nullptr;
}
