#include "platform/pal/LinuxDeviceFacts.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/platform/pal/PalTestUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pal;

TEST(LinuxDeviceFacts, CountCpuList_ParsesKernelListsAndRejectsJunk)
{
    struct Case { const char* text; int32_t count; } cases[] = {
        {"0-7\n", 8}, {"0", 1}, {"0-3,6,8-9", 7}, {"2,4", 2}, {"", 0},
        {"abc", 0}, {"3-1", 0}, {"0,", 0}, {"0-", 0}, {"0 1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.count, CountCpuList(c.text)) << '"' << c.text << '"';
}

TEST(LinuxDeviceFacts, ParseMemTotal_ReadsKilobytesLine)
{
    EXPECT_EQ(16384ull * 1024, ParseMemTotal("MemFree:  100 kB\nMemTotal:       16384 kB\nCached: 5 kB\n"));
    EXPECT_EQ(0u, ParseMemTotal("MemFree:  100 kB\n"));
    EXPECT_EQ(0u, ParseMemTotal("MemTotal: lots\n"));
    EXPECT_EQ(0u, ParseMemTotal(""));
}

TEST(LinuxDeviceFacts, BatteryFromPowerSupply_MapsStatusAndCapacity)
{
    struct Case { const char* capacity; const char* status; double level; int32_t state; } cases[] = {
        {"57\n", "Discharging\n", 0.57, kBatteryStateUnplugged},
        {"80", "Not charging", 0.80, kBatteryStateUnplugged},
        {"12", "Charging", 0.12, kBatteryStateCharging},
        {"100", "Full", 1.0, kBatteryStateFull},
        {"42", "Unknown", 0.42, kBatteryStateUnknown},
        {"", "Charging", -1.0, kBatteryStateCharging},
        {"x", "", -1.0, kBatteryStateUnknown},
        {"150", "Full", 1.0, kBatteryStateFull},
    };
    for (const Case& c : cases)
    {
        BatteryReading r = BatteryFromPowerSupply(c.capacity, c.status);
        EXPECT_DOUBLE_EQ(c.level, r.level) << c.capacity << "/" << c.status;
        EXPECT_EQ(c.state, r.state) << c.capacity << "/" << c.status;
    }
}

class DeviceFixtureTree : public ::testing::Test
{
protected:
    TemporaryFolders m_Temp;
    std::string Root() const { return m_Temp.Root() + "/machine"; }
    void Write(const std::string& relative, const std::string& text) { WriteTextFile(Root() + relative, text); }
};

TEST_F(DeviceFixtureTree, ReadsProcAndSysFromTheRoot)
{
    Write("/proc/meminfo", "MemTotal:        8053000 kB\nMemFree:  1 kB\n");
    Write("/sys/devices/system/cpu/online", "0-5\n");
    // The mains adapter is skipped, an absent battery is skipped, the present one answers.
    Write("/sys/class/power_supply/AC/type", "Mains\n");
    Write("/sys/class/power_supply/AC/online", "1\n");
    Write("/sys/class/power_supply/BAT0/type", "Battery\n");
    Write("/sys/class/power_supply/BAT0/present", "0\n");
    Write("/sys/class/power_supply/BAT1/type", "Battery\n");
    Write("/sys/class/power_supply/BAT1/capacity", "64\n");
    Write("/sys/class/power_supply/BAT1/status", "Charging\n");

    LinuxDeviceFacts facts(Root());
    EXPECT_EQ(6, facts.ProcessorCount());
    EXPECT_EQ(8053000ull * 1024, facts.PhysicalMemory());

    // Monitoring off: the device reports nothing, as a phone does.
    BatteryReading off = facts.Battery();
    EXPECT_LT(off.level, 0.0);
    EXPECT_EQ(kBatteryStateUnknown, off.state);

    facts.SetBatteryMonitoringEnabled(true);
    BatteryReading on = facts.Battery();
    EXPECT_DOUBLE_EQ(0.64, on.level);
    EXPECT_EQ(kBatteryStateCharging, on.state);
}

TEST_F(DeviceFixtureTree, MissingFilesGiveUnknowns)
{
    LinuxDeviceFacts facts(Root());
    EXPECT_EQ(0, facts.ProcessorCount());
    EXPECT_EQ(0u, facts.PhysicalMemory());
    facts.SetBatteryMonitoringEnabled(true);
    BatteryReading r = facts.Battery();
    EXPECT_LT(r.level, 0.0);
    EXPECT_EQ(kBatteryStateUnknown, r.state);
}

TEST(LinuxDeviceFacts, LanguagesFromLocaleVariables)
{
    struct Case { const char* language; const char* lcAll; const char* lcMessages; const char* lang; std::vector<std::string> expected; } cases[] = {
        {nullptr, nullptr, nullptr, "en_US.UTF-8", {"en-US"}},
        {"fr_FR:de:en_GB", nullptr, nullptr, "en_US.UTF-8", {"fr-FR", "de", "en-GB"}},
        {nullptr, "pt_BR.UTF-8@euro", nullptr, "en_US.UTF-8", {"pt-BR"}},
        {nullptr, nullptr, "ja_JP.eucJP", "en_US.UTF-8", {"ja-JP"}},
        {nullptr, nullptr, nullptr, "C", {}},
        {nullptr, nullptr, nullptr, "C.UTF-8", {}},
        {"fr", nullptr, nullptr, "C", {}}, // LANGUAGE does not count under the C locale
        {nullptr, nullptr, nullptr, nullptr, {}},
        {"de::de", nullptr, nullptr, "en", {"de"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, LanguagesFromLocaleVariables(c.language, c.lcAll, c.lcMessages, c.lang))
            << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(LinuxDeviceFacts, ReachabilityFromInterfaces)
{
    NetworkInterface lo{"lo", true, true, true, true};
    NetworkInterface eth{"eth0", true, true, false, true};
    NetworkInterface ethDown{"eth0", false, false, false, true};
    NetworkInterface ethNoAddress{"eth0", true, true, false, false};
    NetworkInterface wwan{"wwan0", true, true, false, true};
    NetworkInterface wlan{"wlan0", true, true, false, true};
    EXPECT_EQ(0u, ReachabilityFromInterfaces({}));
    EXPECT_EQ(0u, ReachabilityFromInterfaces({lo}));
    EXPECT_EQ(0u, ReachabilityFromInterfaces({lo, ethDown, ethNoAddress}));
    EXPECT_EQ(uint32_t(kReachabilityReachable), ReachabilityFromInterfaces({lo, eth}));
    EXPECT_EQ(uint32_t(kReachabilityReachable | kReachabilityIsWWAN), ReachabilityFromInterfaces({lo, wwan}));
    EXPECT_EQ(uint32_t(kReachabilityReachable), ReachabilityFromInterfaces({wwan, wlan}));
}

TEST(LinuxDeviceFacts, VendorIdentifier_RandomStableAndPrivate)
{
    TemporaryFolders temp;
    std::string folder = temp.Root() + "/Library/Preferences";
    std::optional<std::string> first = LoadOrCreateVendorIdentifier(folder);
    ASSERT_TRUE(first);
    EXPECT_TRUE(IsUuidText(*first)) << *first;
    EXPECT_EQ('4', (*first)[14]); // version 4: random
    EXPECT_NE(std::string::npos, std::string("89AB").find((*first)[19]));
    EXPECT_EQ(first, LoadOrCreateVendorIdentifier(folder));

    struct stat st;
    ASSERT_EQ(0, ::stat((folder + "/vendor-identifier").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    // Another installation gets another identifier.
    std::optional<std::string> other = LoadOrCreateVendorIdentifier(temp.Root() + "/Other");
    ASSERT_TRUE(other);
    EXPECT_NE(*first, *other);

    // A damaged file is replaced by a fresh identifier, not echoed, and kept aside, logged.
    WriteTextFile(folder + "/vendor-identifier", "not-a-uuid\n");
    RecordingLog log;
    std::optional<std::string> replaced = LoadOrCreateVendorIdentifier(folder);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(IsUuidText(*replaced));
    EXPECT_NE("not-a-uuid", *replaced);
    ASSERT_EQ(1u, log.Lines().size());
    const std::string line = log.Lines()[0].message;
    const size_t kept = line.find("; kept as ");
    ASSERT_NE(std::string::npos, kept) << line;
    const std::string aside = line.substr(kept + 10, line.find(", a new one") - kept - 10);
    EXPECT_EQ(0u, aside.find(folder + "/vendor-identifier.refused-")) << aside;
    EXPECT_EQ("not-a-uuid\n", ReadTextFile(aside));
}

TEST(LinuxDeviceFacts, VendorIdentifier_UnwritableFolderGivesNone)
{
    EXPECT_FALSE(LoadOrCreateVendorIdentifier("/proc/self/no-such-folder"));
}

TEST(LinuxDeviceFacts, IsUuidText)
{
    EXPECT_TRUE(IsUuidText("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_FALSE(IsUuidText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_FALSE(IsUuidText("E621E1F8C36C-495A-93FC-0C247A3E6E5F0"));
    EXPECT_FALSE(IsUuidText(""));
}

TEST(LinuxDeviceFacts, LiveMachineAnswers)
{
    LinuxDeviceFacts facts;
    EXPECT_FALSE(facts.ModelIdentifier().empty());
    EXPECT_GT(facts.ProcessorCount(), 0);
    EXPECT_GT(facts.PhysicalMemory(), 0u);
    EXPECT_EQ(std::optional<std::string>("Linux"), facts.SystemName());
    std::optional<std::string> version = facts.SystemVersion();
    ASSERT_TRUE(version);
    EXPECT_FALSE(version->empty());
    EXPECT_TRUE(facts.DeviceName());
    uint32_t flags = 0xFFFFFFFFu;
    EXPECT_TRUE(facts.ReachabilityFlagsForDefaultRoute(&flags));
    EXPECT_EQ(0u, flags & ~uint32_t(kReachabilityReachable | kReachabilityIsWWAN));
    int64_t seconds = -1;
    int32_t micros = -1;
    ASSERT_TRUE(facts.TimeSinceBoot(&seconds, &micros));
    EXPECT_GE(seconds, 0);
    EXPECT_GE(micros, 0);
    EXPECT_LT(micros, 1000000);
    AdvertisingService service;
    EXPECT_FALSE(facts.LookUpAdvertisingService(&service));
    facts.SetIdleTimerDisabled(true);
    EXPECT_TRUE(facts.IdleTimerDisabled());
    EXPECT_GE(facts.ScreenScale(), 1.0f);
}
