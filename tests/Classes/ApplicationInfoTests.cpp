#include "Classes/ApplicationInfo.h"
#include "engine/core/containers/StringStd.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/PropertyList.h"
#include "platform/pal/testing/FakeMainBundle.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using iosplatform::ApplicationInfo;
using iosplatform::GetApplicationInfo;
using iosplatform::InstallModeFromProfile;
using iosplatform::QuarnBundleIdentifier;
using iosplatform::QuarnBundleVersion;
using iosplatform::QuarnInstallerName;
using iosplatform::QuarnInstallMode;
using iosplatform::QuarnLaunchStoryboardName;
using iosplatform::QuarnLoadProvisioningProfile;
using iosplatform::QuarnResetLaunchStoryboardNameForTests;
using iosplatform::kInstallModeStore;
using iosplatform::kInstallModeEnterprise;
using iosplatform::kInstallModeDevelopment;
using iosplatform::kInstallModeAdHoc;
using iosplatform::kInstallModeUndecided;

namespace
{
std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

class AppInfo : public ::testing::Test
{
protected:
    void SetUp() override { pal::SetMainBundle(&m_Bundle); }
    void TearDown() override { pal::SetMainBundle(nullptr); }

    // A profile file as the installer leaves it: a signed envelope of binary bytes (with
    // bytes above 0x7F) around the XML.
    void WriteProfile(const std::string& content)
    {
        std::string path = m_Temp.Root() + "/Bundle/embedded.mobileprovision";
        std::string bytes = std::string("\x30\x82\x1f\x3a\x06\x09\xe9\xff\x00", 9) + content +
                            std::string("\xa0\x82\x0c\x00\xf1", 5);
        ASSERT_TRUE(pal::WriteFileAtomically(path, bytes.data(), bytes.size()));
        m_Bundle.resources["embedded.mobileprovision"] = path;
    }

    pal::TemporaryFolders m_Temp;
    pal::FakeMainBundle m_Bundle;
};
} // namespace

TEST_F(AppInfo, IdentifierAndVersionFromTheInfoDictionary)
{
    ASSERT_TRUE(m_Bundle.SetInfo(Plist("<key>CFBundleIdentifier</key><string>com.example.game</string>"
                                       "<key>CFBundleShortVersionString</key><string>2.4.1</string>"
                                       "<key>CFBundleVersion</key><string>2401</string>")));
    ApplicationInfo info;
    EXPECT_EQ("com.example.game", QuarnBundleIdentifier(info));
    EXPECT_EQ("2.4.1", QuarnBundleVersion(info));
    EXPECT_EQ("com.example.game", info.identifier);
    EXPECT_EQ("2.4.1", info.version);
}

TEST_F(AppInfo, VersionFallsBackToTheBundleVersion)
{
    ASSERT_TRUE(m_Bundle.SetInfo(Plist("<key>CFBundleVersion</key><string>2401</string>")));
    ApplicationInfo info;
    EXPECT_EQ("2401", QuarnBundleVersion(info));
}

TEST_F(AppInfo, MissingValuesStayEmptyAndAreAskedAgain)
{
    ApplicationInfo info;
    EXPECT_EQ("", QuarnBundleIdentifier(info));
    EXPECT_EQ("", QuarnBundleVersion(info));
    ASSERT_TRUE(m_Bundle.SetInfo(Plist("<key>CFBundleIdentifier</key><string>com.later</string>"
                                       "<key>CFBundleVersion</key><string>7</string>")));
    EXPECT_EQ("com.later", QuarnBundleIdentifier(info));
    EXPECT_EQ("7", QuarnBundleVersion(info));
    // Once known, they are kept.
    ASSERT_TRUE(m_Bundle.SetInfo(Plist("<key>CFBundleIdentifier</key><string>com.other</string>")));
    EXPECT_EQ("com.later", QuarnBundleIdentifier(info));
}

TEST_F(AppInfo, NoProfileIsAStoreInstall)
{
    ApplicationInfo info;
    EXPECT_EQ(kInstallModeStore, QuarnInstallMode(info));
    EXPECT_EQ("Apple Store", QuarnInstallerName(info));
    pal::PropertyList profile;
    EXPECT_FALSE(QuarnLoadProvisioningProfile(&profile));
}

TEST_F(AppInfo, InstallModeFromTheProfile)
{
    struct Case { const char* what; std::string content; int32_t mode; const char* installer; } cases[] = {
        {"all devices wins over a device list",
         Plist("<key>ProvisionsAllDevices</key><true/><key>ProvisionedDevices</key><array><string>a</string></array>"
               "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>"),
         kInstallModeEnterprise, ""},
        {"empty device list", Plist("<key>ProvisionedDevices</key><array/>"), kInstallModeStore, "Apple Store"},
        {"devices and get-task-allow",
         Plist("<key>ProvisionedDevices</key><array><string>a</string></array>"
               "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>"),
         kInstallModeDevelopment, ""},
        {"devices without get-task-allow", Plist("<key>ProvisionedDevices</key><array><string>a</string></array>"),
         kInstallModeAdHoc, ""},
        {"devices and get-task-allow false",
         Plist("<key>ProvisionsAllDevices</key><false/><key>ProvisionedDevices</key><array><string>a</string></array>"
               "<key>Entitlements</key><dict><key>get-task-allow</key><false/></dict>"),
         kInstallModeAdHoc, ""},
        {"a profile of neither kind", Plist("<key>Name</key><string>x</string>"), kInstallModeStore, "Apple Store"},
        {"no plist start marker", "just bytes </plist>", kInstallModeStore, "Apple Store"},
        {"no plist end marker", "<plist version=\"1.0\"><dict><key>ProvisionsAllDevices</key><true/></dict>",
         kInstallModeStore, "Apple Store"},
        {"malformed between the markers", "<plist><dict><key>ProvisionsAllDevices</key><tru</plist>",
         kInstallModeStore, "Apple Store"},
    };
    for (const Case& c : cases)
    {
        WriteProfile(c.content);
        ApplicationInfo info;
        EXPECT_EQ(c.mode, QuarnInstallMode(info)) << c.what;
        EXPECT_EQ(c.installer, QuarnInstallerName(info)) << c.what;
    }
}

TEST_F(AppInfo, InstallModeIsDecidedOnceEvenUnderRacingThreads)
{
    WriteProfile(Plist("<key>ProvisionsAllDevices</key><true/>"));
    ApplicationInfo info;
    std::vector<int32_t> answers(8, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&info, &answers, i] { answers[i] = QuarnInstallMode(info); });
    for (std::thread& t : threads)
        t.join();
    for (int32_t a : answers)
        EXPECT_EQ(kInstallModeEnterprise, a);
    // A later profile does not change a decided mode.
    WriteProfile(Plist(""));
    EXPECT_EQ(kInstallModeEnterprise, QuarnInstallMode(info));
}

TEST_F(AppInfo, PresetModeIsKept)
{
    ApplicationInfo info;
    info.installMode = kInstallModeAdHoc;
    EXPECT_EQ(kInstallModeAdHoc, QuarnInstallMode(info));
    EXPECT_EQ("", QuarnInstallerName(info));
}

TEST_F(AppInfo, LaunchStoryboardNameLookedUpOnce)
{
    QuarnResetLaunchStoryboardNameForTests();
    int before = m_Bundle.infoCalls;
    EXPECT_EQ(nullptr, QuarnLaunchStoryboardName());
    EXPECT_EQ(before + 1, m_Bundle.infoCalls);
    ASSERT_TRUE(m_Bundle.SetInfo(Plist("<key>UILaunchStoryboardName</key><string>LaunchScreen</string>")));
    EXPECT_EQ(nullptr, QuarnLaunchStoryboardName());
    EXPECT_EQ(before + 1, m_Bundle.infoCalls) << "the dictionary is not asked again";
}

TEST(ApplicationInfoRecord, OneRecordPerProcess)
{
    EXPECT_EQ(&GetApplicationInfo(), &GetApplicationInfo());
}

TEST_F(AppInfo, LaunchStoryboardNameIsCopiedAndKept)
{
    QuarnResetLaunchStoryboardNameForTests();
    ASSERT_TRUE(m_Bundle.SetInfo(Plist("<key>UILaunchStoryboardName</key><string>LaunchScreen</string>")));
    const char* name = QuarnLaunchStoryboardName();
    EXPECT_STREQ("LaunchScreen", name);
    ASSERT_TRUE(m_Bundle.SetInfo(Plist("")));
    EXPECT_EQ(name, QuarnLaunchStoryboardName());
    QuarnResetLaunchStoryboardNameForTests();
}
