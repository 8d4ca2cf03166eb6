#include "Classes/DeviceInfo.h"
#include "Classes/EngineEntryPoints.h"
#include "Classes/ScreenManagerIOS.h"
#include "platform/pal/testing/FakeDeviceFacts.h"

#include "engine/core/log/Log.h"

#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace screenmanageriostests_detail
{
int g_CameraNotices = 0;
std::string g_Console;

bool CaptureConsole(int, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    g_Console += text;
    return false;
}

class ScreenManagerIPhoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetDeviceFacts(&m_Facts);
        QuarnResetDeviceInfoForTests();
        ResetScreenStateForTests();
        InstallScreenManagerIPhone();
        CreateScreenManager();
    }
    void TearDown() override
    {
        DestroyScreenManager();
        GetScreenManagerHooks() = ScreenManagerHooks();
        ResetScreenStateForTests();
        pal::SetDeviceFacts(nullptr);
        QuarnResetDeviceInfoForTests();
    }
    pal::FakeDeviceFacts m_Facts;
};
} // namespace screenmanageriostests_detail

using screenmanageriostests_detail::ScreenManagerIPhoneTest;

TEST_F(ScreenManagerIPhoneTest, ViewReportCorrectsOrientation)
{
    struct Case
    {
        int32_t w, h, code, expected;
    } cases[] = {{2048, 1536, 1, 3}, {2048, 1536, 2, 4}, {1536, 2048, 3, 2}, {1536, 2048, 4, 1},
                 {1536, 2048, 1, 1}, {2048, 1536, 4, 4}, {100, 100, 1, 1},   {2048, 1536, 5, 5}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(ScreenSizeChanged(c.w, c.h, c.code), c.expected) << c.w << "x" << c.h << " " << c.code;
        EXPECT_EQ(GetScreenManager().GetScreenOrientation(), c.expected);
        EXPECT_EQ(GetScreenManager().GetWidth(), c.w);
        EXPECT_EQ(GetScreenManager().GetHeight(), c.h);
    }
    // Unknown orientation: the size stays.
    EXPECT_EQ(ScreenSizeChanged(10, 20, 0), 0);
    EXPECT_EQ(GetScreenManager().GetWidth(), 2048);
    EXPECT_EQ(GetScreenState().viewWidth, 10);
}

TEST_F(ScreenManagerIPhoneTest, RequestedResolutionFollowsOrientation)
{
    ScreenSizeChanged(750, 1334, 1);
    GetScreenManager().RequestResolution(1136, 640, 1, 60);
    EXPECT_EQ(GetScreenState().requestedWidth, 640);
    EXPECT_EQ(GetScreenState().requestedHeight, 1136);
    EXPECT_EQ(ScreenSizeChanged(750, 1334, 1), 1);
    EXPECT_EQ(GetScreenManager().GetWidth(), 640);
    EXPECT_EQ(GetScreenManager().GetHeight(), 1136);
    // Rotating to landscape swaps the request.
    EXPECT_EQ(ScreenSizeChanged(1334, 750, 3), 3);
    EXPECT_EQ(GetScreenManager().GetWidth(), 1136);
    EXPECT_EQ(GetScreenManager().GetHeight(), 640);
    // The apply step reaches the platform operation, which answers true.
    EXPECT_TRUE(GetScreenManager().ApplyPendingResolution());
}

// A window resized by the window system draws at its new size, whatever was requested before
// (a minimised window's 0x0 keeps the request for when it comes back).
TEST_F(ScreenManagerIPhoneTest, ARequestedResolutionGivesWayToANewWindowSize)
{
    struct Case
    {
        int32_t w, h, orientation, expectedW, expectedH;
    };
    const Case cases[] = {
        {1334, 750, 3, 1334, 750}, // the request's own size
        {640, 360, 3, 640, 360},   // smaller, same shape
        {1334, 750, 3, 1334, 750}, // back
        {750, 1334, 1, 750, 1334}, // taller than wide
    };
    for (const Case& c : cases)
    {
        ScreenSizeChanged(1334, 750, 3);
        GetScreenManager().RequestResolution(1334, 750, 1, 60);
        ScreenSizeChanged(0, 0, 3);
        ScreenSizeChanged(1334, 750, 3);
        EXPECT_EQ(GetScreenManager().GetWidth(), 1334) << "a minimised window keeps the request";
        ScreenSizeChanged(c.w == 1334 ? 640 : c.w, c.w == 1334 ? 360 : c.h, c.orientation);
        ScreenSizeChanged(c.w, c.h, c.orientation);
        int32_t w = 0, h = 0;
        GetRenderingResolution(&w, &h);
        EXPECT_EQ(w, c.expectedW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.expectedH) << c.w << "x" << c.h;
    }
}

TEST_F(ScreenManagerIPhoneTest, OrientationRequests)
{
    ScreenSizeChanged(1334, 750, 3);
    EXPECT_EQ(GetEffectiveOrientation(), 3);
    GetScreenManager().RequestOrientation(5);
    EXPECT_TRUE(GetScreenState().autorotationRequested);
    EXPECT_TRUE(GetScreenState().orientationRequested);
    EXPECT_EQ(GetEffectiveOrientation(), 5);
    EXPECT_EQ(GetScreenManager().GetRequestedOrientation(), 5);

    GetScreenState().requestedWidth = 1000;
    GetScreenState().requestedHeight = 500;
    GetScreenManager().RequestOrientation(1);
    EXPECT_FALSE(GetScreenState().autorotationRequested);
    EXPECT_EQ(GetScreenState().requestedWidth, 500);
    EXPECT_EQ(GetScreenState().requestedHeight, 1000);

    // Codes from scripts outside 0..5 change nothing.
    for (int32_t bad : {-3, 6, 1000})
        GetScreenManager().RequestOrientation(bad);
    EXPECT_EQ(GetEffectiveOrientation(), 1);
    EXPECT_EQ(GetScreenManager().GetRequestedOrientation(), 1);

    // The platform's own orientation is not settable by the engine.
    screenmanageriostests_detail::g_Console.clear();
    SetConsoleHook(&screenmanageriostests_detail::CaptureConsole);
    GetScreenManager().SetScreenOrientation(4);
    SetConsoleHook(nullptr);
    EXPECT_EQ(GetScreenManager().GetScreenOrientation(), 3);
    EXPECT_NE(screenmanageriostests_detail::g_Console.find("DO NOT CALL ScreenManagerIPhone::SetScreenOrientation\n"),
              std::string::npos);
}

TEST_F(ScreenManagerIPhoneTest, BadSizesKeepStateConsistent)
{
    GetScreenManager().RequestResolution(-5, 0, 0, 60);
    EXPECT_EQ(ScreenSizeChanged(-100, 2000000000, 1), 1);
    EXPECT_EQ(GetScreenManager().GetWidth(), 0);
    EXPECT_EQ(GetScreenManager().GetHeight(), 2000000000);
    SetScreenSize(-1, -1);
    EXPECT_EQ(GetScreenManager().GetWidth(), 0);
    EXPECT_EQ(GetScreenManager().GetHeight(), 0);
}

TEST_F(ScreenManagerIPhoneTest, FixedAnswersSleepAndCamera)
{
    dynamic_array<ScreenResolution> list;
    list.push_back({1, 1, 1});
    GetScreenManager().GetResolutions(list);
    EXPECT_EQ(list.size(), 0u);
    SetScreenSize(320, 480); // no cameras: nothing told
    EXPECT_EQ(GetScreenManager().GetCurrentResolution().refreshRate, 60);
    EXPECT_EQ(GetScreenManager().GetCurrentResolution().width, 320);
    EXPECT_EQ(GetScreenManager().GetDPI(), QuarnDeviceDPI());

    GetScreenManager().SetSleepTimeout(-1);
    EXPECT_TRUE(m_Facts.idleTimerDisabled);
    EXPECT_EQ(GetScreenManager().GetSleepTimeout(), -1);
    GetScreenManager().SetSleepTimeout(0);
    EXPECT_FALSE(m_Facts.idleTimerDisabled);
    EXPECT_EQ(GetScreenManager().GetSleepTimeout(), 15);

    screenmanageriostests_detail::g_CameraNotices = 0;
    GetScreenManagerHooks().cameraScreenSizeChanged = [] { ++screenmanageriostests_detail::g_CameraNotices; };
    SetScreenSize(640, 480);
    EXPECT_EQ(screenmanageriostests_detail::g_CameraNotices, 1);
}
