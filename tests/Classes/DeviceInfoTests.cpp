#include "Classes/DeviceInfo.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <thread>
#include <vector>

namespace
{
class DeviceInfo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetDeviceFacts(&m_Facts);
        QuarnResetDeviceInfoForTests();
    }
    void TearDown() override
    {
        pal::SetDeviceFacts(nullptr);
        QuarnResetDeviceInfoForTests();
    }
    pal::FakeDeviceFacts m_Facts;
};
} // namespace

TEST(DeviceTables, GenerationAndDotsPerInch)
{
    struct Case { const char* model; int32_t generation; float dpi; } cases[] = {
        {"iPhone2,1", 3, 163}, {"iPhone2,2", 10001, 326}, {"iPhone3,3", 8, 326}, {"iPhone4,1", 11, 326},
        {"iPhone5,1", 13, 326}, {"iPhone5,2", 13, 326}, {"iPhone5,3", 17, 326}, {"iPhone5,4", 17, 326},
        {"iPhone6,2", 18, 326}, {"iPhone7,2", 21, 326}, {"iPhone7,1", 22, 401}, {"iPhone8,1", 25, 326},
        {"iPhone8,2", 26, 401}, {"iPhone8,4", 29, 326}, {"iPhone9,1", 31, 326}, {"iPhone9,3", 31, 326},
        {"iPhone9,2", 32, 401}, {"iPhone9,4", 32, 401}, {"iPhone10,1", 37, 326}, {"iPhone10,4", 37, 326},
        {"iPhone10,2", 38, 401}, {"iPhone10,5", 38, 401}, {"iPhone10,3", 39, 458}, {"iPhone10,6", 39, 458},
        {"iPhone1,1", 10001, 326}, {"iPhone11,2", 10001, 326},
        {"iPod4,1", 9, 326}, {"iPod4,2", 10003, 326}, {"iPod5,1", 14, 326}, {"iPod7,1", 33, 326},
        {"iPod9,1", 10003, 326},
        {"iPad2,1", 10, 132}, {"iPad2,4", 10, 132}, {"iPad2,5", 15, 163}, {"iPad3,1", 12, 264},
        {"iPad3,4", 16, 264}, {"iPad4,1", 19, 264}, {"iPad4,3", 19, 264}, {"iPad4,4", 20, 326},
        {"iPad4,6", 20, 326}, {"iPad4,7", 23, 326}, {"iPad5,1", 28, 326}, {"iPad5,2", 28, 326},
        {"iPad5,3", 24, 264}, {"iPad5,0", 10002, 264}, {"iPad6,3", 30, 264}, {"iPad6,4", 30, 264},
        {"iPad6,7", 27, 264}, {"iPad6,8", 27, 264}, {"iPad6,11", 34, 264}, {"iPad6,12", 34, 264},
        {"iPad6,5", 10002, 264}, {"iPad7,1", 35, 264}, {"iPad7,2", 35, 264}, {"iPad7,3", 36, 264},
        {"iPad7,4", 36, 264}, {"iPad7,5", 10002, 264}, {"iPad8,1", 10002, 264},
        {"AppleTV5,3", 0, 0}, {"x86_64", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases)
    {
        int32_t generation = QuarnGenerationFromModel(c.model);
        EXPECT_EQ(c.generation, generation) << c.model;
        EXPECT_EQ(c.dpi, QuarnDPIFromGeneration(generation)) << c.model;
    }
    EXPECT_EQ(0, QuarnGenerationFromModel(nullptr));
    for (int32_t g : {0, 1, 2, 4, 5, 6, 7, 40, 10000, 10004})
        EXPECT_EQ(0.0f, QuarnDPIFromGeneration(g)) << g;
}

TEST(DeviceTables, ReachabilityFromFlags)
{
    struct Case { bool read; uint32_t flags; int32_t answer; } cases[] = {
        {false, 0x2, 0},
        {true, 0, 0},
        {true, 0x40000, 0},         // carrier bit without the reachable bit
        {true, 0x2, 2},
        {true, 0x2 | 0x4, 0},       // a connection is required first
        {true, 0x2 | 0x4 | 0x40000, 1},
        {true, 0x2 | 0x40000, 1},
        {true, 0x2 | 0x8, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, QuarnReachabilityFromFlags(c.read, c.flags)) << std::hex << c.flags;
}

TEST_F(DeviceInfo, ModelIsKeptAndDrivesGenerationAndDpi)
{
    m_Facts.modelIdentifier = "iPhone10,3";
    EXPECT_STREQ("iPhone10,3", QuarnDeviceModel());
    m_Facts.modelIdentifier = "iPad4,7";
    EXPECT_STREQ("iPhone10,3", QuarnDeviceModel());
    EXPECT_EQ(1, m_Facts.modelCalls);
    EXPECT_EQ(39, QuarnDeviceGeneration());
    EXPECT_EQ(458.0f, QuarnDeviceDPI());
    EXPECT_TRUE(QuarnIsIPhone());
    EXPECT_FALSE(QuarnDeviceSupportsStylus());
}

TEST_F(DeviceInfo, UnknownFamilyGivesZeroAndZeroDpi)
{
    m_Facts.modelIdentifier = "AppleTV5,3";
    EXPECT_EQ(0, QuarnDeviceGeneration());
    EXPECT_EQ(0, QuarnDeviceGeneration());
    EXPECT_EQ(0.0f, QuarnDeviceDPI());
    EXPECT_FALSE(QuarnIsIPhone());
}

TEST_F(DeviceInfo, StylusGenerations)
{
    const char* models[] = {"iPad6,7", "iPad6,3", "iPad7,1", "iPad7,3", "iPad6,11"};
    bool expected[] = {true, true, true, true, false};
    for (size_t i = 0; i < 5; ++i)
    {
        QuarnResetDeviceInfoForTests();
        m_Facts.modelIdentifier = models[i];
        EXPECT_EQ(expected[i], QuarnDeviceSupportsStylus()) << models[i];
        EXPECT_FALSE(QuarnIsIPhone());
    }
}

TEST_F(DeviceInfo, ProcessorCountKeptOnlyWhenPositive)
{
    m_Facts.processorCount = 0;
    EXPECT_EQ(0, QuarnDeviceCPUCount());
    m_Facts.processorCount = 6;
    EXPECT_EQ(6, QuarnDeviceCPUCount());
    m_Facts.processorCount = 8;
    EXPECT_EQ(6, QuarnDeviceCPUCount());
    EXPECT_EQ(2, m_Facts.processorCalls);
}

TEST_F(DeviceInfo, NamesAndMissingAnswers)
{
    EXPECT_STREQ("Test Device", QuarnDeviceName());
    EXPECT_STREQ("iOS", QuarnSystemName());
    EXPECT_STREQ("11.2", QuarnSystemVersion());
    QuarnResetDeviceInfoForTests();
    m_Facts.deviceName.reset();
    m_Facts.systemName.reset();
    m_Facts.systemVersion.reset();
    EXPECT_EQ(nullptr, QuarnDeviceName());
    EXPECT_EQ(nullptr, QuarnSystemName());
    EXPECT_EQ(nullptr, QuarnSystemVersion());
}

TEST_F(DeviceInfo, PreferredLanguageRetriedWhileTheListIsEmpty)
{
    m_Facts.preferredLanguages.clear();
    EXPECT_EQ(nullptr, QuarnPreferredLanguage());
    EXPECT_EQ(nullptr, QuarnPreferredLanguage());
    EXPECT_EQ(2, m_Facts.languageCalls);
    m_Facts.preferredLanguages = {"fr-FR", "en-US"};
    EXPECT_STREQ("fr-FR", QuarnPreferredLanguage());
    m_Facts.preferredLanguages = {"de"};
    EXPECT_STREQ("fr-FR", QuarnPreferredLanguage());
    EXPECT_EQ(3, m_Facts.languageCalls);
}

TEST_F(DeviceInfo, VendorIdentifierKeptOnceKnownAndSharedWithUniqueIdentifier)
{
    m_Facts.vendorIdentifier.reset();
    EXPECT_EQ(nullptr, QuarnVendorIdentifier());
    m_Facts.vendorIdentifier = "5F2C8A7E-0B1D-4E3A-9C6F-1A2B3C4D5E6F";
    const char* vendor = QuarnVendorIdentifier();
    EXPECT_STREQ("5F2C8A7E-0B1D-4E3A-9C6F-1A2B3C4D5E6F", vendor);
    EXPECT_EQ(vendor, QuarnDeviceUniqueIdentifier());
    EXPECT_EQ(2, m_Facts.vendorCalls);
}

TEST_F(DeviceInfo, AdvertisingIdentifierFollowsTheServiceAndOldTextsStayValid)
{
    EXPECT_EQ(nullptr, QuarnAdvertisingIdentifier());
    EXPECT_EQ(0, QuarnAdvertisingTrackingEnabled());

    m_Facts.hasAdvertisingService = true;
    m_Facts.advertisingService = {"11111111-1111-4111-8111-111111111111", true};
    const char* first = QuarnAdvertisingIdentifier();
    EXPECT_STREQ("11111111-1111-4111-8111-111111111111", first);
    EXPECT_EQ(first, QuarnAdvertisingIdentifier()) << "unchanged text is not replaced";
    EXPECT_EQ(1, QuarnAdvertisingTrackingEnabled());

    m_Facts.advertisingService = {"22222222-2222-4222-8222-222222222222", false};
    const char* second = QuarnAdvertisingIdentifier();
    EXPECT_STREQ("22222222-2222-4222-8222-222222222222", second);
    EXPECT_STREQ("11111111-1111-4111-8111-111111111111", first) << "a text handed out earlier stays readable";
    EXPECT_EQ(0, QuarnAdvertisingTrackingEnabled());

    // The service goes away: the last text stays, tracking counts as off.
    m_Facts.hasAdvertisingService = false;
    EXPECT_EQ(second, QuarnAdvertisingIdentifier());
    EXPECT_EQ(0, QuarnAdvertisingTrackingEnabled());
}

TEST_F(DeviceInfo, BatteryTurnsMonitoringOnAndMapsStates)
{
    struct Case { int32_t platform; int32_t answer; } cases[] = {
        {pal::kBatteryStateUnknown, 0}, {pal::kBatteryStateUnplugged, 2},
        {pal::kBatteryStateCharging, 1}, {pal::kBatteryStateFull, 4}, {7, 0},
    };
    m_Facts.battery.level = 0.75;
    for (const Case& c : cases)
    {
        m_Facts.batteryMonitoring = false;
        m_Facts.battery.state = c.platform;
        EXPECT_EQ(c.answer, QuarnGetBatteryStatus()) << c.platform;
        EXPECT_TRUE(m_Facts.batteryMonitoring);
    }
    m_Facts.batteryMonitoring = false;
    EXPECT_DOUBLE_EQ(0.75, QuarnGetBatteryLevel());
    m_Facts.battery.level = -1.0;
    EXPECT_DOUBLE_EQ(-1.0, QuarnGetBatteryLevel());
}

TEST_F(DeviceInfo, ScreenSleepIsTheInverseOfTheIdleTimerSetting)
{
    EXPECT_TRUE(QuarnScreenMaySleep());
    QuarnSetScreenMaySleep(false);
    EXPECT_TRUE(m_Facts.idleTimerDisabled);
    EXPECT_FALSE(QuarnScreenMaySleep());
    QuarnSetScreenMaySleep(true);
    EXPECT_FALSE(m_Facts.idleTimerDisabled);
}

TEST_F(DeviceInfo, ReachabilityAndBootTime)
{
    m_Facts.reachabilityFlags = pal::kReachabilityReachable | pal::kReachabilityIsWWAN;
    EXPECT_EQ(1, QuarnInternetReachability());
    m_Facts.reachabilityReadable = false;
    EXPECT_EQ(0, QuarnInternetReachability());
    m_Facts.bootSeconds = 12;
    m_Facts.bootMicroseconds = 345678;
    EXPECT_DOUBLE_EQ(12.345678, QuarnSecondsSinceBoot());
}

TEST(DeviceFeatureFlags, SwitchedOnAtStart)
{
    QuarnInitDeviceFeatureFlags();
    EXPECT_TRUE(QuarnDeviceMotionFeatureEnabled());
    EXPECT_TRUE(QuarnStylusFeatureEnabled());
}

TEST(DeviceInfoOnThisMachine, AnswersWithoutFailing)
{
    pal::TemporaryFolders folders;
    pal::SetFolders(&folders);
    QuarnResetDeviceInfoForTests();
    struct utsname name;
    ASSERT_EQ(0, uname(&name));
    EXPECT_STREQ(name.machine, QuarnDeviceModel());
    // A desktop is of no listed family.
    if (std::strncmp(name.machine, "iP", 2) != 0)
    {
        EXPECT_EQ(0, QuarnDeviceGeneration());
        EXPECT_EQ(0.0f, QuarnDeviceDPI());
    }
    EXPECT_GT(QuarnDeviceCPUCount(), 0);
    EXPECT_STREQ("Linux", QuarnSystemName());
    ASSERT_NE(nullptr, QuarnSystemVersion());
    const char* vendor = QuarnVendorIdentifier();
    ASSERT_NE(nullptr, vendor);
    EXPECT_EQ(36u, std::strlen(vendor));
    EXPECT_EQ(nullptr, QuarnAdvertisingIdentifier());
    EXPECT_EQ(0, QuarnAdvertisingTrackingEnabled());
    int32_t reachability = QuarnInternetReachability();
    EXPECT_GE(reachability, 0);
    EXPECT_LE(reachability, 2);
    EXPECT_GT(QuarnSecondsSinceBoot(), 0.0);
    int32_t status = QuarnGetBatteryStatus();
    EXPECT_GE(status, 0);
    EXPECT_LE(status, 4);
    EXPECT_LE(QuarnGetBatteryLevel(), 1.0);
    QuarnResetDeviceInfoForTests();
    pal::SetFolders(nullptr);
}

TEST_F(DeviceInfo, RacingFirstCallsComputeTheModelOnce)
{
    m_Facts.modelIdentifier = "iPad7,3";
    std::vector<const char*> answers(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&answers, i] { answers[i] = QuarnDeviceModel(); });
    for (std::thread& t : threads)
        t.join();
    for (const char* a : answers)
        EXPECT_EQ(answers[0], a);
    EXPECT_STREQ("iPad7,3", answers[0]);
    EXPECT_EQ(1, m_Facts.modelCalls);
}
