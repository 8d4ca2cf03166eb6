#include "Classes/DeviceInfo.h"
#include "Classes/EngineQueries.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/pal/testing/FakeDeviceFacts.h"

#include <gtest/gtest.h>

namespace enginequeriestests_detail
{
bool g_VrPresent = false;
bool g_VrFlag = false;
float g_VrRate = 0;

class EngineQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetDeviceFacts(&m_Facts);
        QuarnResetDeviceInfoForTests();
        ResetEngineQueriesForTests();
        SetTargetFrameRate(-1);
    }
    void TearDown() override
    {
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        SetTargetFrameRate(-1);
        ResetEngineQueriesForTests();
        GetPlayerServiceHooks().systemLanguage = nullptr;
        pal::SetDeviceFacts(nullptr);
        QuarnResetDeviceInfoForTests();
    }
    pal::FakeDeviceFacts m_Facts;
};
} // namespace enginequeriestests_detail

using enginequeriestests_detail::EngineQueries;

TEST_F(EngineQueries, PlayerSettingsValues)
{
    // Without player settings every answer is the zero value.
    EXPECT_FALSE(GetUseOSAutorotation());
    EXPECT_EQ(GetAccelerometerFrequency(), 0);
    EXPECT_FALSE(ShouldDeferSystemGesturesTop());

    PlayerSettings settings(kMemBaseObject);
    settings.useOSAutorotation = true;
    settings.accelerometerFrequency = 60;
    settings.iosAppInBackgroundBehavior = 2;
    settings.hideHomeButton = true;
    settings.deferSystemGesturesMode = 5;
    SetManagerPtr(kPlayerSettingsSlot, &settings);
    EXPECT_TRUE(GetUseOSAutorotation());
    EXPECT_EQ(GetAccelerometerFrequency(), 60);
    EXPECT_EQ(GetAppInBackgroundBehavior(), 2);
    EXPECT_TRUE(GetHideHomeButton());
    // Mode 5 defers the top and bottom edges only.
    EXPECT_TRUE(ShouldDeferSystemGesturesTop());
    EXPECT_FALSE(ShouldDeferSystemGesturesLeft());
    EXPECT_TRUE(ShouldDeferSystemGesturesBottom());
    EXPECT_FALSE(ShouldDeferSystemGesturesRight());
    settings.deferSystemGesturesMode = 10;
    EXPECT_TRUE(ShouldDeferSystemGesturesLeft());
    EXPECT_TRUE(ShouldDeferSystemGesturesRight());
    EXPECT_FALSE(ShouldDeferSystemGesturesTop());
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
}

TEST_F(EngineQueries, PreferredDisplayFrameRate)
{
    struct Case
    {
        int32_t target, expected;
    } cases[] = {{120, 60}, {60, 60}, {45, 45}, {1, 1}, {0, 30}, {-1, 30}};
    for (const Case& c : cases)
    {
        SetTargetFrameRate(c.target);
        EXPECT_EQ(GetPreferredDisplayFrameRate(), c.expected) << c.target;
    }

    using namespace enginequeriestests_detail;
    GetEngineQueryHooks().vrDevicePresent = [] { return g_VrPresent; };
    GetEngineQueryHooks().vrFrameRateFlag = [] { return g_VrFlag; };
    GetEngineQueryHooks().vrRefreshRate = [] { return g_VrRate; };
    SetTargetFrameRate(-1);
    g_VrPresent = true;
    g_VrFlag = false;
    g_VrRate = 89.9f;
    EXPECT_EQ(GetPreferredDisplayFrameRate(), 89);
    g_VrFlag = true;
    EXPECT_EQ(GetPreferredDisplayFrameRate(), 30);
    g_VrFlag = false;
    g_VrRate = 0.0f; // a device with no rate must not stop the display link
    EXPECT_EQ(GetPreferredDisplayFrameRate(), 30);
    SetTargetFrameRate(72); // a target wins over the device
    EXPECT_EQ(GetPreferredDisplayFrameRate(), 60);
    g_VrPresent = false;
}

TEST_F(EngineQueries, SystemLanguageTable)
{
    struct Case
    {
        const char* tag;
        int32_t expected;
    } cases[] = {{"zh-Hans-CN", 40}, {"zh-Hant-TW", 41}, {"zh-HK", 41}, {"zh-TW", 41}, {"zh", 6},
                 {"en-GB", 10},      {"nb-NO", 26},      {"hr", 31},    {"sr", 31},    {"xx", 42},
                 {"iw", 17},         {"in-ID", 20},      {"x", 42},     {"", 42}};
    for (const Case& c : cases)
    {
        m_Facts.preferredLanguages = {c.tag};
        QuarnResetDeviceInfoForTests();
        ResetEngineQueriesForTests();
        EXPECT_EQ(ComputeSystemLanguage(), c.expected) << c.tag;
    }
    m_Facts.preferredLanguages.clear();
    QuarnResetDeviceInfoForTests();
    ResetEngineQueriesForTests();
    EXPECT_EQ(ComputeSystemLanguage(), 42);
}

TEST_F(EngineQueries, LanguageComputedOnceAndReachedThroughTheEngine)
{
    m_Facts.preferredLanguages = {"de-CH"};
    EXPECT_EQ(GetSystemLanguage(), 42); // hook not filled yet
    InstallSystemLanguageHook();
    EXPECT_EQ(GetSystemLanguage(), 15);
    m_Facts.preferredLanguages = {"fr-FR"};
    QuarnResetDeviceInfoForTests();
    EXPECT_EQ(GetSystemLanguage(), 15); // a change while running is not seen
}

TEST_F(EngineQueries, DeviceInformationForwards)
{
    m_Facts.modelIdentifier = "x86_64";
    m_Facts.processorCount = 6;
    m_Facts.systemName = "Linux";
    m_Facts.systemVersion = "6.1.0";
    EXPECT_EQ(GetProcessorCount(), 6);
    EXPECT_STREQ(GetDeviceModel().c_str(), QuarnDeviceModel());
    EXPECT_STREQ(GetSystemName().c_str(), "Linux");
    EXPECT_STREQ(GetSystemVersion().c_str(), "6.1.0");
    EXPECT_STREQ(GetDeviceUniqueIdentifier().c_str(), QuarnDeviceUniqueIdentifier());
    m_Facts.deviceName.reset();
    EXPECT_STREQ(GetDeviceName().c_str(), "");
    EXPECT_FALSE(IsHeadingAvailable());
}
