#include "Classes/Quarn/OpenURL.h"
#include "Classes/Quarn/WebViewController.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/player/services/PlayerPause.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/UrlOpenerRecording.h"

#include <gtest/gtest.h>

namespace webviewcontrollertests
{
std::vector<std::string> g_Logged;

void RecordLog(const LogEntry& entry, LogType, bool)
{
    g_Logged.emplace_back(entry.message.c_str(), entry.message.size());
}

class WebViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pal::SetUrlOpener(&opener);
        g_Logged.clear();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&RecordLog);
    }
    void TearDown() override
    {
        EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&RecordLog);
        pal::SetUrlOpener(nullptr);
        SetPlayerPause(kPlayerRunning, false);
    }
    pal::RecordingUrlOpener opener;
};

TEST_F(WebViewControllerTest, InitLaysOutTheWebViewAboveTheCloseButton)
{
    WebViewController controller;
    QuarnWebView* web = controller.WebView();
    EXPECT_EQ(web->Frame().origin.y, 16);
    EXPECT_EQ(web->Frame().size.width, 320);
    EXPECT_EQ(web->Frame().size.height, 432);
    EXPECT_TRUE(web->whiteBackground);
    EXPECT_TRUE(web->scalesPageToFit);
    EXPECT_EQ(web->delegate, &controller);
    QuarnButton* button = controller.CloseButton();
    EXPECT_EQ(button->Frame().origin.y, 448);
    EXPECT_EQ(button->Frame().size.height, 32);
    EXPECT_EQ(button->buttonType, 1);
    EXPECT_EQ(button->normalTitle, "Close");
    EXPECT_TRUE(button->clearBackground);
    EXPECT_EQ(button->actionEvents, 64u);
}

TEST_F(WebViewControllerTest, LoadShowsThePageOverTheKeyWindowAndCloseResumesThePlayer)
{
    pal::Window window(pal::Rect{{0, 0}, {667, 375}});
    window.MakeKeyAndVisible();
    WebViewController controller;
    WebViewController::SetStatusBarHidden(true);
    SetPlayerPause(kPlayerPaused, false);

    controller.Load("https://example.com/news");
    ASSERT_EQ(window.Subviews().size(), 2u);
    EXPECT_EQ(window.Subviews()[0], controller.WebView());
    EXPECT_EQ(window.Subviews()[1], controller.CloseButton());
    EXPECT_FALSE(WebViewController::StatusBarHidden());
    EXPECT_EQ(opener.Opened(), (std::vector<std::string>{"https://example.com/news"}));
    EXPECT_TRUE(controller.WebView()->loadedHtml.empty());

    controller.CloseButton()->SendActionsForControlEvents(WebViewController::kControlEventTouchUpInside);
    EXPECT_TRUE(window.Subviews().empty());
    EXPECT_TRUE(WebViewController::StatusBarHidden());
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
}

TEST_F(WebViewControllerTest, APageThatCannotLoadShowsTheRedErrorText)
{
    WebViewController controller;
    controller.Load("file:///etc/passwd");
    EXPECT_TRUE(opener.Opened().empty());
    const std::string page =
        "<html><center><font size=+5 color='red'>An error occurred:<br>unsupported URL</font></center></html>";
    EXPECT_EQ(controller.WebView()->loadedHtml, page);
    EXPECT_FALSE(controller.WebView()->hasBaseUrl);
    ASSERT_FALSE(g_Logged.empty());
    EXPECT_EQ(g_Logged.back(), page);
}

TEST_F(WebViewControllerTest, OpenURLHandsOnlyAllowedUrlsToTheDesktop)
{
    QuarnOpenURL(core::string("https://example.com/a?b=c"));
    QuarnOpenURL(core::string("mailto:team@example.com"));
    QuarnOpenURL(core::string("file:///etc/shadow"));
    QuarnOpenURL(core::string("https://example.com/\0hidden", 27, kMemString));
    QuarnOpenURL(core::string("%%%"));
    EXPECT_EQ(opener.Opened(), (std::vector<std::string>{"https://example.com/a?b=c", "mailto:team@example.com"}));
}
} // namespace webviewcontrollertests
