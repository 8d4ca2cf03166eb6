#include "bridge/DeviceTool.h"
#include "bridge/VelmoraIOS.h"
#include "platform/pal/DeviceFacts.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "tests/bridge/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace devicetooltests
{
class DeviceToolTest : public ::testing::Test
{
protected:
    void SetUp() override { pal::SetDeviceFacts(&facts); }
    void TearDown() override
    {
        pal::SetDeviceFacts(nullptr);
        pal::SetFeatureVersion(nullptr);
    }
    pal::FakeDeviceFacts facts;
    bridgetest::TestBundle bundle;
};

TEST_F(DeviceToolTest, AdvertisingIdentifierIsTakenUnchanged)
{
    facts.hasAdvertisingService = true;
    facts.advertisingService.identifier = "1E2D3C4B-5A69-4788-96A5-B4C3D2E1F000";
    EXPECT_EQ("1E2D3C4B-5A69-4788-96A5-B4C3D2E1F000", velmoraios::DeviceTool::getDeviceID());
    char* copy = VelmoraIOS_GetDeviceID();
    EXPECT_STREQ("1E2D3C4B-5A69-4788-96A5-B4C3D2E1F000", copy);
    std::free(copy);
}

TEST_F(DeviceToolTest, ZeroOrAbsentAdvertisingIdentifierFallsBackToTheHardwareAddress)
{
    std::regex twelveHex("[0-9a-f]{12}");
    for (bool present : {true, false})
    {
        facts.hasAdvertisingService = present;
        facts.advertisingService.identifier = "00000000-0000-0000-0000-000000000000";
        std::string id = velmoraios::DeviceTool::getDeviceID();
        EXPECT_TRUE(id.empty() || std::regex_match(id, twelveHex)) << id;
        EXPECT_EQ(velmoraios::MacFinder::getMacAddress(), id);
    }
}

TEST_F(DeviceToolTest, OlderSystemsUseTheVendorIdentifierOrNothing)
{
    pal::SetFeatureVersion("6.1");
    EXPECT_EQ(*facts.vendorIdentifier, velmoraios::DeviceTool::getDeviceID());
    pal::SetFeatureVersion("5.1");
    EXPECT_EQ("", velmoraios::DeviceTool::getDeviceID());
}

TEST_F(DeviceToolTest, MacAddressOfTheDefaultRoute)
{
    std::string root = bundle.Root();
    bridgetest::WriteFile(root + "/route",
                          "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                          "eth1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                          "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    bundle.Write("net/eth0/address", "02:42:AC:11:00:0b\n");
    EXPECT_EQ("0242ac11000b", velmoraios::MacFinder::getMacAddressFrom(root + "/route", root + "/net"));

    bundle.Write("net/eth0/address", "not an address\n");
    EXPECT_EQ("", velmoraios::MacFinder::getMacAddressFrom(root + "/route", root + "/net"));
    bridgetest::WriteFile(root + "/route", "Iface\tDestination\n../etc\t00000000\t0\t0\t0\t0\t0\t00000000\n");
    EXPECT_EQ("", velmoraios::MacFinder::getMacAddressFrom(root + "/route", root + "/net"));
    EXPECT_EQ("", velmoraios::MacFinder::getMacAddressFrom(root + "/missing", root + "/net"));
}

TEST_F(DeviceToolTest, VersionIsCFBundleVersionOrNull)
{
    EXPECT_EQ(nullptr, VelmoraIOS_GetVersion());
}

TEST(DeviceToolVersion, CFBundleVersionIsCopied)
{
    bridgetest::TestBundle bundle;
    bundle.Write("Info.plist", bridgetest::PlistXml(bridgetest::PlistEntry("CFBundleVersion", "1.4.27")));
    char* version = VelmoraIOS_GetVersion();
    EXPECT_STREQ("1.4.27", version);
    std::free(version);
}
} // namespace devicetooltests
