#include "platform/pal/LinuxDeviceFacts.h"

#include "platform/pal/FileUtil.h"
#include "platform/pal/Folders.h"
#include "platform/pal/PalLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace pal
{
namespace
{
std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

bool ParseUnsigned(const std::string& text, size_t* pos, unsigned long* value)
{
    size_t start = *pos;
    unsigned long v = 0;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9')
    {
        v = v * 10 + static_cast<unsigned long>(text[*pos] - '0');
        if (v > 1000000)
            return false;
        ++*pos;
    }
    *value = v;
    return *pos > start;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}
} // namespace

int32_t CountCpuList(const std::string& list)
{
    std::string text = Trim(list);
    if (text.empty())
        return 0;
    size_t pos = 0;
    long count = 0;
    for (;;)
    {
        unsigned long first = 0, last = 0;
        if (!ParseUnsigned(text, &pos, &first))
            return 0;
        last = first;
        if (pos < text.size() && text[pos] == '-')
        {
            ++pos;
            if (!ParseUnsigned(text, &pos, &last) || last < first)
                return 0;
        }
        count += static_cast<long>(last - first + 1);
        if (pos == text.size())
            break;
        if (text[pos] != ',')
            return 0;
        ++pos;
    }
    return static_cast<int32_t>(count);
}

uint64_t ParseMemTotal(const std::string& meminfo)
{
    size_t pos = 0;
    while (pos < meminfo.size())
    {
        size_t end = meminfo.find('\n', pos);
        if (end == std::string::npos)
            end = meminfo.size();
        std::string line = meminfo.substr(pos, end - pos);
        pos = end + 1;
        if (!StartsWith(line, "MemTotal:"))
            continue;
        std::string rest = Trim(line.substr(9));
        char* tail = nullptr;
        unsigned long long value = std::strtoull(rest.c_str(), &tail, 10);
        if (tail == rest.c_str())
            return 0;
        std::string unit = Trim(tail);
        if (unit == "kB")
            return value * 1024ull;
        if (unit.empty())
            return value;
        return 0;
    }
    return 0;
}

BatteryReading BatteryFromPowerSupply(const std::string& capacityText, const std::string& statusText)
{
    BatteryReading reading;
    std::string capacity = Trim(capacityText);
    char* tail = nullptr;
    long percent = std::strtol(capacity.c_str(), &tail, 10);
    if (!capacity.empty() && tail && *tail == '\0' && percent >= 0)
        reading.level = (percent > 100 ? 100 : percent) / 100.0;
    std::string status = Trim(statusText);
    if (status == "Charging")
        reading.state = kBatteryStateCharging;
    else if (status == "Discharging" || status == "Not charging")
        reading.state = kBatteryStateUnplugged;
    else if (status == "Full")
        reading.state = kBatteryStateFull;
    else
        reading.state = kBatteryStateUnknown;
    return reading;
}

BatteryReading ReadPowerSupplies(const std::string& root)
{
    std::string folder = root + "/sys/class/power_supply";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return BatteryReading();
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
    {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        std::string base = folder + "/" + name + "/";
        std::string type, present, capacity, status;
        if (!ReadWholeFile(base + "type", &type, 4096) || Trim(type) != "Battery")
            continue;
        if (ReadWholeFile(base + "present", &present, 4096) && Trim(present) == "0")
            continue;
        ReadWholeFile(base + "capacity", &capacity, 4096);
        ReadWholeFile(base + "status", &status, 4096);
        return BatteryFromPowerSupply(capacity, status);
    }
    return BatteryReading();
}

std::vector<std::string> LanguagesFromLocaleVariables(const char* language, const char* lcAll, const char* lcMessages,
                                                      const char* lang)
{
    auto toCode = [](std::string locale) -> std::string {
        size_t cut = locale.find_first_of(".@");
        if (cut != std::string::npos)
            locale.erase(cut);
        if (locale.empty() || locale == "C" || locale == "POSIX")
            return std::string();
        for (char& c : locale)
            if (c == '_')
                c = '-';
        return locale;
    };
    std::vector<std::string> result;
    auto add = [&](const std::string& code) {
        if (!code.empty() && std::find(result.begin(), result.end(), code) == result.end())
            result.push_back(code);
    };
    // The effective message locale decides whether LANGUAGE counts: it is ignored for "C".
    const char* effective = lcAll && *lcAll ? lcAll : lcMessages && *lcMessages ? lcMessages : lang;
    bool effectiveIsC = !effective || !*effective || toCode(effective).empty();
    if (language && *language && !effectiveIsC)
    {
        std::string list = language;
        size_t pos = 0;
        while (pos <= list.size())
        {
            size_t end = list.find(':', pos);
            if (end == std::string::npos)
                end = list.size();
            add(toCode(list.substr(pos, end - pos)));
            pos = end + 1;
        }
    }
    if (result.empty() && effective && *effective)
        add(toCode(effective));
    return result;
}

uint32_t ReachabilityFromInterfaces(const std::vector<NetworkInterface>& interfaces)
{
    bool local = false, carrier = false;
    for (const NetworkInterface& i : interfaces)
    {
        if (!i.up || !i.running || i.loopback || !i.hasInternetAddress)
            continue;
        if (StartsWith(i.name, "wwan") || StartsWith(i.name, "rmnet") || StartsWith(i.name, "ppp"))
            carrier = true;
        else
            local = true;
    }
    if (!local && !carrier)
        return 0;
    uint32_t flags = kReachabilityReachable;
    if (carrier && !local)
        flags |= kReachabilityIsWWAN;
    return flags;
}

bool IsUuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::optional<std::string> LoadOrCreateVendorIdentifier(const std::string& folder)
{
    std::string path = folder + "/vendor-identifier";
    RemoveStaleTemporariesOf(path);
    std::string text;
    if (ReadWholeFile(path, &text, 4096))
    {
        text = Trim(text);
        if (IsUuidText(text))
            return text;
    }
    // A file there that does not hold an identifier is kept aside, never written over.
    if (::access(path.c_str(), F_OK) == 0)
    {
        const std::string aside = MoveRefusedFileAside(path);
        if (aside.empty())
        {
            Log(LogLevel::kError, "Vendor identifier file %s holds no identifier and cannot be moved aside", path.c_str());
            return std::nullopt;
        }
        Log(LogLevel::kError, "Vendor identifier file %s holds no identifier; kept as %s, a new one is made", path.c_str(),
            aside.c_str());
    }
    // A random (version 4) UUID: nothing of the machine or the user goes into it.
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof(bytes))
    {
        ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    std::string uuid;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uuid += '-';
        uuid += kHex[bytes[i] >> 4];
        uuid += kHex[bytes[i] & 0xF];
    }
    std::string line = uuid + "\n";
    if (!WriteFileAtomically(path, line.data(), line.size(), 0600))
        return std::nullopt;
    return uuid;
}

LinuxDeviceFacts::LinuxDeviceFacts(std::string root) : m_Root(std::move(root))
{
}

std::string LinuxDeviceFacts::ModelIdentifier()
{
    struct utsname name;
    if (::uname(&name) != 0)
        return std::string();
    return name.machine;
}

int32_t LinuxDeviceFacts::ProcessorCount()
{
    std::string online;
    if (ReadWholeFile(m_Root + "/sys/devices/system/cpu/online", &online, 4096))
    {
        int32_t count = CountCpuList(online);
        if (count > 0)
            return count;
    }
    if (!m_Root.empty())
        return 0;
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 0;
}

uint64_t LinuxDeviceFacts::PhysicalMemory()
{
    std::string meminfo;
    if (ReadWholeFile(m_Root + "/proc/meminfo", &meminfo, 1 << 20))
    {
        uint64_t total = ParseMemTotal(meminfo);
        if (total > 0)
            return total;
    }
    if (!m_Root.empty())
        return 0;
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

std::optional<std::string> LinuxDeviceFacts::DeviceName()
{
    struct utsname name;
    if (::uname(&name) != 0)
        return std::nullopt;
    return std::string(name.nodename);
}

std::optional<std::string> LinuxDeviceFacts::SystemName()
{
    struct utsname name;
    if (::uname(&name) != 0)
        return std::nullopt;
    return std::string(name.sysname);
}

std::optional<std::string> LinuxDeviceFacts::SystemVersion()
{
    struct utsname name;
    if (::uname(&name) != 0)
        return std::nullopt;
    // "6.1.0-18-amd64" -> "6.1.0": the dotted numeric part, as a phone reports its version.
    std::string release = name.release;
    size_t end = release.find_first_not_of("0123456789.");
    if (end != std::string::npos)
        release.erase(end);
    while (!release.empty() && release.back() == '.')
        release.pop_back();
    return release.empty() ? std::string(name.release) : release;
}

std::optional<std::string> LinuxDeviceFacts::VendorIdentifier()
{
    std::optional<std::string> library = GetFolders().Path(Folder::kLibrary);
    if (!library)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_Mutex);
    return LoadOrCreateVendorIdentifier(*library + "/Preferences");
}

bool LinuxDeviceFacts::LookUpAdvertisingService(AdvertisingService*)
{
    // No advertising identifiers on this platform: answers as a device where it is off.
    return false;
}

std::vector<std::string> LinuxDeviceFacts::PreferredLanguages()
{
    return LanguagesFromLocaleVariables(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                        std::getenv("LANG"));
}

std::string LinuxDeviceFacts::LocaleIdentifier()
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* n : names)
    {
        const char* value = std::getenv(n);
        if (!value || !*value)
            continue;
        std::string locale = value;
        size_t cut = locale.find_first_of(".@");
        if (cut != std::string::npos)
            locale.erase(cut);
        if (locale == "C" || locale == "POSIX")
            return std::string();
        return locale;
    }
    return std::string();
}

void LinuxDeviceFacts::SetBatteryMonitoringEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_BatteryMonitoring = enabled;
}

BatteryReading LinuxDeviceFacts::Battery()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_BatteryMonitoring)
            return BatteryReading();
    }
    return ReadPowerSupplies(m_Root);
}

float LinuxDeviceFacts::ScreenScale()
{
    // The desktop's integer scale factor when the session sets one.
    const char* scale = std::getenv("GDK_SCALE");
    if (scale && *scale)
    {
        long value = std::strtol(scale, nullptr, 10);
        if (value >= 1 && value <= 8)
            return static_cast<float>(value);
    }
    return 1.0f;
}

bool LinuxDeviceFacts::IdleTimerDisabled()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_IdleTimerDisabled;
}

void LinuxDeviceFacts::SetIdleTimerDisabled(bool disabled)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_IdleTimerDisabled = disabled;
}

bool LinuxDeviceFacts::ReachabilityFlagsForDefaultRoute(uint32_t* flags)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    std::vector<NetworkInterface> interfaces;
    for (ifaddrs* a = list; a; a = a->ifa_next)
    {
        NetworkInterface i;
        i.name = a->ifa_name ? a->ifa_name : "";
        i.up = (a->ifa_flags & IFF_UP) != 0;
        i.running = (a->ifa_flags & IFF_RUNNING) != 0;
        i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        i.hasInternetAddress =
            a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
        interfaces.push_back(i);
    }
    ::freeifaddrs(list);
    *flags = ReachabilityFromInterfaces(interfaces);
    return true;
}

bool LinuxDeviceFacts::TimeSinceBoot(int64_t* seconds, int32_t* microseconds)
{
    timespec now;
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return false;
    *seconds = now.tv_sec;
    *microseconds = static_cast<int32_t>(now.tv_nsec / 1000);
    return true;
}
} // namespace pal
