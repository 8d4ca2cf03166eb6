#include "Classes/DeviceInfo.h"
#include "Classes/PlatformQueries.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/engine/player/PlayerTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/utsname.h>

namespace platformqueriestests_detail
{
int g_PreviousCalls = 0;
void RecordingTerminate()
{
    ++g_PreviousCalls;
}

class PlatformQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetDeviceFacts(&m_Facts);
        QuarnResetDeviceInfoForTests();
        ResetPlatformQueriesForTests();
    }
    void TearDown() override
    {
        ResetPlatformQueriesForTests();
        pal::SetDeviceFacts(nullptr);
        QuarnResetDeviceInfoForTests();
    }
    pal::FakeDeviceFacts m_Facts;
};
} // namespace platformqueriestests_detail

using platformqueriestests_detail::PlatformQueries;

TEST_F(PlatformQueries, OperatingSystemStringAndVersionNumber)
{
    m_Facts.systemName = "Linux";
    m_Facts.systemVersion = "6.1.0";
    EXPECT_STREQ(GetOperatingSystemString().c_str(), "Linux 6.1.0");
    EXPECT_EQ(GetOperatingSystemVersionNumber(), 60100);

    struct Case
    {
        const char* text;
        int32_t expected;
    } cases[] = {{"10.3", 100300}, {"11.0.1", 110001}, {"6.1.0-13-amd64", 60100}, {"12", 120000},   {"", 0},
                 {"abc", 0},       {"7.x", 70000},     {"99999999999.1", 0},      {"300000.0.0", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseOperatingSystemVersionNumber(c.text), c.expected) << c.text;
    EXPECT_EQ(ParseOperatingSystemVersionNumber(nullptr), 0);
}

TEST_F(PlatformQueries, MachineAndMemory)
{
    struct utsname info;
    ASSERT_EQ(uname(&info), 0);
    EXPECT_STREQ(GetProcessorType().c_str(), info.machine);
    EXPECT_EQ(GetProcessorFrequency(), 0);

    m_Facts.physicalMemory = 3000ull * 1048576;
    EXPECT_EQ(GetPhysicalMemoryMB(), 3000);
    EXPECT_EQ(GetGraphicsMemoryMB(), 1024);
    m_Facts.physicalMemory = 1;
    EXPECT_EQ(GetPhysicalMemoryMB(), 3000); // cached
    EXPECT_EQ(GraphicsMemoryFromPhysicalMB(2048), 512);
    EXPECT_EQ(GraphicsMemoryFromPhysicalMB(2049), 1024);

    // A machine that cannot tell falls back to the page count.
    ResetPlatformQueriesForTests();
    m_Facts.physicalMemory = 0;
    EXPECT_GT(GetPhysicalMemoryMB(), 0);
}

TEST_F(PlatformQueries, GraphicsLayerReachesTheQueries)
{
    m_Facts.systemVersion = "11.0.1";
    m_Facts.physicalMemory = 2048ull * 1048576;
    m_Facts.processorCount = 3;
    GfxPlatformFunctions functions;
    functions.getSelectedRenderingAPI = [] { return 3; };
    FillGfxPlatformQueries(functions);
    ASSERT_NE(functions.getOSVersion, nullptr);
    EXPECT_EQ(functions.getOSVersion(), 110001);
    EXPECT_EQ(functions.getPhysicalMemoryMB(), 2048);
    EXPECT_EQ(functions.getVideoMemoryMB(), 512);
    EXPECT_EQ(functions.getProcessorCount(), 3);
    EXPECT_EQ(functions.getSelectedRenderingAPI(), 3); // left alone
}

TEST_F(PlatformQueries, FixedAnswersAndAdvertising)
{
    EXPECT_TRUE(SupportsAudio());
    EXPECT_EQ(SupportsVibration(), QuarnIsIPhone());
    AdvertisingIdentifierRecord record;
    record.identifier = "stale";
    record.trackingEnabled = true;
    EXPECT_TRUE(GetAdvertisingIdentifier(record));
    EXPECT_STREQ(record.identifier.c_str(), "");
    EXPECT_FALSE(record.trackingEnabled);
    m_Facts.battery.level = 0.5f;
    m_Facts.battery.state = pal::kBatteryStateCharging;
    EXPECT_FLOAT_EQ(GetBatteryLevel(), static_cast<float>(QuarnGetBatteryLevel()));
    EXPECT_EQ(GetBatteryStatus(), QuarnGetBatteryStatus());
}

TEST_F(PlatformQueries, Sha1HexDigests)
{
    struct Case
    {
        std::string input;
        const char* digest;
    } cases[] = {{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                 {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                 {std::string("\0\xff", 2), "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486"}};
    for (const Case& c : cases)
        EXPECT_STREQ(Sha1Hex(c.input.data(), c.input.size()).c_str(), c.digest);
    EXPECT_EQ(Sha1Hex(nullptr, 0).size(), 40u);
}

TEST_F(PlatformQueries, UncaughtExceptionLogsAndChains)
{
    std::terminate_handler before = std::set_terminate(&platformqueriestests_detail::RecordingTerminate);
    InstallUncaughtExceptionHandler();
    EXPECT_EQ(GetPreviousUncaughtExceptionHandler(), &platformqueriestests_detail::RecordingTerminate);
    EXPECT_NE(std::get_terminate(), &platformqueriestests_detail::RecordingTerminate);

    platformqueriestests_detail::g_PreviousCalls = 0;
    {
        LogCapture capture;
        HandleUncaughtException(std::make_exception_ptr(std::runtime_error("disk on fire")));
        ASSERT_EQ(capture.entries.size(), 1u);
        EXPECT_EQ(capture.entries[0].message.rfind("Uncaught exception: std::runtime_error: disk on fire\n", 0), 0u)
            << capture.entries[0].message;
        EXPECT_GT(capture.entries[0].message.size(),
                  std::string("Uncaught exception: std::runtime_error: disk on fire\n").size());
    }
    EXPECT_EQ(platformqueriestests_detail::g_PreviousCalls, 1);

    // Something thrown that is not an exception class: its type and an empty message.
    std::string text = FormatUncaughtException(std::make_exception_ptr(42)).c_str();
    EXPECT_EQ(text.rfind("Uncaught exception: int: \n", 0), 0u) << text;

    ResetPlatformQueriesForTests(); // puts the handler back
    EXPECT_EQ(std::get_terminate(), &platformqueriestests_detail::RecordingTerminate);
    std::set_terminate(before);

    // Without a previous handler the hook only logs.
    platformqueriestests_detail::g_PreviousCalls = 0;
    LogCapture capture;
    HandleUncaughtException(std::make_exception_ptr(std::logic_error("x")));
    EXPECT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(platformqueriestests_detail::g_PreviousCalls, 0);
}
