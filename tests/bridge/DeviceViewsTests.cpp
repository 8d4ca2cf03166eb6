#include "bridge/BridgeWebView.h"
#include "bridge/ChannelAgent.h"
#include "bridge/VelmoraIOS.h"
#include "bridge/ViewControllerFinder.h"
#include "platform/pal/AlertController.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/Toolbar.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingAlertPresenter.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/RecordingWebPageLoader.h"
#include "platform/pal/testing/TestApplication.h"
#include "platform/pal/testing/UrlOpenerRecording.h"
#include "tests/bridge/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deviceviewstests
{
// The game's window: a root controller whose view fills it.
struct GameWindow
{
    explicit GameWindow(double width = 667, double height = 375)
        : window(pal::MakeRect(0, 0, width, height)), view(pal::MakeRect(0, 0, width, height))
    {
        root.SetView(&view);
        window.SetRootViewController(&root);
        window.MakeKeyAndVisible();
    }
    pal::Window window;
    pal::ViewController root;
    pal::View view;
};

TEST(ViewControllerFinder, FindsTheTopControllerAsTheRulesSay)
{
    EXPECT_EQ(nullptr, pal::Window::KeyWindow());
    EXPECT_EQ(nullptr, velmoraios::ViewControllerFinder::findActivityViewController()) << "no key window";

    GameWindow game;
    EXPECT_EQ(&game.root, velmoraios::ViewControllerFinder::findActivityViewController());

    // The window's subviews in a given order.
    auto arrange = [&](std::vector<pal::View*> views)
    {
        while (!game.window.Subviews().empty())
            game.window.Subviews().front()->RemoveFromSuperview();
        for (pal::View* v : views)
            game.window.AddSubview(v);
    };
    // The first subview's next responder is another controller: it is the answer.
    pal::ViewController overlay;
    pal::View overlayView;
    overlay.SetView(&overlayView);
    arrange({&overlayView, &game.view});
    EXPECT_EQ(&overlay, velmoraios::ViewControllerFinder::findActivityViewController());
    // The first subview has no controller: the window's root controller is.
    pal::View plain;
    arrange({&plain, &overlayView});
    EXPECT_EQ(&game.root, velmoraios::ViewControllerFinder::findActivityViewController());
    arrange({&game.view});

    // A key window above the normal level: the first normal window in the list is taken.
    pal::Window alertWindow(pal::MakeRect(0, 0, 10, 10));
    alertWindow.SetWindowLevel(pal::kWindowLevelAlert);
    pal::ViewController alertRoot;
    pal::View alertView;
    alertRoot.SetView(&alertView);
    alertWindow.SetRootViewController(&alertRoot);
    alertWindow.MakeKeyAndVisible();
    EXPECT_EQ(&game.root, velmoraios::ViewControllerFinder::findActivityViewController());

    // A window without content gives nothing.
    pal::Window empty(pal::MakeRect(0, 0, 10, 10));
    empty.MakeKeyAndVisible();
    EXPECT_EQ(nullptr, velmoraios::ViewControllerFinder::findActivityViewController());
}

TEST(ViewControllerFinder, KeepsAnAboveNormalKeyWindowWhenNoWindowIsNormal)
{
    pal::Window alertWindow(pal::MakeRect(0, 0, 10, 10));
    alertWindow.SetWindowLevel(pal::kWindowLevelAlert);
    pal::ViewController root;
    pal::View view;
    root.SetView(&view);
    alertWindow.SetRootViewController(&root);
    alertWindow.MakeKeyAndVisible();
    EXPECT_EQ(&root, velmoraios::ViewControllerFinder::findActivityViewController());
}

class SafeAreaTest : public ::testing::Test
{
protected:
    void TearDown() override { pal::SetFeatureVersion(nullptr); }
};

TEST_F(SafeAreaTest, InsetsScaleAndSystemVersion)
{
    struct Case
    {
        const char* version;
        pal::EdgeInsets insets;
        double scale;
        velmoraios::SafeAreaRect expected;
    };
    const Case cases[] = {
        {"11.0", {44, 0, 34, 0}, 3.0, {0, 102, 1125, 2202}},
        {"10.0", {44, 0, 34, 0}, 3.0, {0, 0, 1125, 2436}}, // before 11.0 the insets are not asked
        {"11.0", {0, 0, 0, 0}, 3.0, {0, 0, 1125, 2436}},
        {"12.1", {10, 20, 30, 40}, 2.0, {40, 60, 630, 1544}},
    };
    for (const Case& c : cases)
    {
        pal::SetFeatureVersion(c.version);
        pal::View view(pal::MakeRect(0, 0, 375, 812));
        view.SetSafeAreaInsets(c.insets);
        view.SetContentScaleFactor(c.scale);
        velmoraios::SafeAreaRect area = velmoraios::ViewControllerFinder::customComputeSafeArea(view);
        EXPECT_EQ(c.expected.x, area.x) << c.version;
        EXPECT_EQ(c.expected.y, area.y) << c.version;
        EXPECT_EQ(c.expected.width, area.width) << c.version;
        EXPECT_EQ(c.expected.height, area.height) << c.version;
    }
    // The scale goes through single precision.
    pal::View odd(pal::MakeRect(0, 0, 100, 100));
    odd.SetContentScaleFactor(2.2);
    EXPECT_EQ(100.0 * double(2.2f), velmoraios::ViewControllerFinder::customComputeSafeArea(odd).width);
}

TEST_F(SafeAreaTest, TheExportWritesAllSixValues)
{
    float x = -1, y = -1, w = -1, h = -1;
    int pw = -1, ph = -1;
    VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl(&x, &y, &w, &h, &pw, &ph);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_EQ(0.0f, w);
    EXPECT_EQ(0.0f, h);
    EXPECT_EQ(0, pw);
    EXPECT_EQ(0, ph);

    pal::SetFeatureVersion("11.0");
    GameWindow game(375, 812);
    game.view.SetSafeAreaInsets(pal::EdgeInsets{44, 0, 34, 0});
    game.view.SetContentScaleFactor(3.0);
    VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl(&x, &y, &w, &h, &pw, &ph);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(102.0f, y);
    EXPECT_EQ(1125.0f, w);
    EXPECT_EQ(2202.0f, h);
    EXPECT_EQ(1125, pw);
    EXPECT_EQ(2436, ph);

    // Pixel sizes truncate toward zero.
    game.view.SetContentScaleFactor(1.5);
    game.view.SetBounds(pal::MakeRect(0, 0, 375.5, 811.1));
    VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl(&x, &y, &w, &h, &pw, &ph);
    EXPECT_EQ(563, pw);
    EXPECT_EQ(1216, ph);
}

namespace dialog_calls
{
std::vector<std::string> g_Calls;
void OnOk()
{
    g_Calls.push_back("ok");
}
void OnConfirm()
{
    g_Calls.push_back("confirm");
}
void OnCancel()
{
    g_Calls.push_back("cancel");
}
} // namespace dialog_calls

class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override { dialog_calls::g_Calls.clear(); }
    pal::TestApplication app;
    pal::RecordingLog log;
};

TEST_F(DialogTest, MessageHasOneDefaultButtonAndCallsItsListenerOnce)
{
    pal::RecordingAlertPresenter presenter;
    GameWindow game;
    VelmoraIOS_DialogManager_ShowMessage("Title", "Body", "OK", &dialog_calls::OnOk);
    pal::AlertController* alert = presenter.Last();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(alert, game.root.PresentedViewController());
    EXPECT_EQ("Title", alert->Title());
    EXPECT_EQ("Body", alert->Message());
    EXPECT_EQ(pal::AlertControllerStyle::kAlert, alert->PreferredStyle());
    ASSERT_EQ(1u, alert->Actions().size());
    EXPECT_EQ("OK", alert->Actions()[0].title);
    EXPECT_EQ(pal::AlertActionStyle::kDefault, alert->Actions()[0].style);
    alert->Tap(0);
    alert->Tap(0);
    EXPECT_EQ(std::vector<std::string>{"ok"}, dialog_calls::g_Calls);
    EXPECT_EQ(nullptr, game.root.PresentedViewController());

    // Null texts and a null callback are harmless.
    VelmoraIOS_DialogManager_ShowMessage(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(2u, presenter.Shown().size());
    EXPECT_EQ("", presenter.Last()->Title());
    EXPECT_TRUE(presenter.Last()->Tap(0));
}

TEST_F(DialogTest, ConfirmAddsCancelThenConfirmAndCallsExactlyOne)
{
    pal::RecordingAlertPresenter presenter;
    GameWindow game;
    for (size_t tapped : {0u, 1u})
    {
        dialog_calls::g_Calls.clear();
        VelmoraIOS_DialogManager_ShowConfirm("Quit?", "Really", "Yes", &dialog_calls::OnConfirm, "No",
                                             &dialog_calls::OnCancel);
        pal::AlertController* alert = presenter.Last();
        ASSERT_EQ(2u, alert->Actions().size());
        EXPECT_EQ("No", alert->Actions()[0].title);
        EXPECT_EQ(pal::AlertActionStyle::kCancel, alert->Actions()[0].style);
        EXPECT_EQ("Yes", alert->Actions()[1].title);
        EXPECT_EQ(pal::AlertActionStyle::kDefault, alert->Actions()[1].style);
        alert->Tap(tapped);
        alert->Tap(1 - tapped);
        EXPECT_EQ(std::vector<std::string>{tapped == 0 ? "cancel" : "confirm"}, dialog_calls::g_Calls);
    }
}

TEST_F(DialogTest, WithoutATopControllerNothingIsShownAndNoListenerRuns)
{
    pal::RecordingAlertPresenter presenter;
    VelmoraIOS_DialogManager_ShowMessage("T", "M", "OK", &dialog_calls::OnOk);
    VelmoraIOS_DialogManager_ShowConfirm("T", "M", "Y", &dialog_calls::OnConfirm, "N", &dialog_calls::OnCancel);
    app.Step();
    EXPECT_TRUE(presenter.Shown().empty());
    EXPECT_TRUE(dialog_calls::g_Calls.empty());
}

TEST_F(DialogTest, TheRealPresenterReturnsFirstAndAnswersOnTheMainLoop)
{
    int boxes = 0;
    pal::SdlAlertPresenter sdl(
        [&](const pal::MessageBoxRequest& request, int* chosen)
        {
            ++boxes;
            EXPECT_TRUE(pal::IsMainThread());
            EXPECT_EQ((std::vector<std::string>{"No", "Yes"}), request.buttons);
            *chosen = 1;
            return true;
        });
    pal::SetAlertPresenter(&sdl);
    GameWindow game;
    VelmoraIOS_DialogManager_ShowConfirm("T", "M", "Yes", &dialog_calls::OnConfirm, "No", &dialog_calls::OnCancel);
    EXPECT_EQ(0, boxes);
    EXPECT_TRUE(dialog_calls::g_Calls.empty());
    app.Step();
    pal::SetAlertPresenter(nullptr);
    EXPECT_EQ(1, boxes);
    EXPECT_EQ(std::vector<std::string>{"confirm"}, dialog_calls::g_Calls);
}

// An agent that records the URLs it is given.
class UrlAgent : public velmoraios::DefaultChannelAgent
{
public:
    void OpenUrlWithUrl(const std::string& url) override { urls.push_back(url); }
    static std::vector<std::string> urls;
};
std::vector<std::string> UrlAgent::urls;

class WebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundle.Write("Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array>"
                                   "<string>mygame</string></array></dict></array></dict></plist>\n");
        pal::SetMainScreen(&screen);
        pal::SetUrlOpener(&opener);
    }
    void TearDown() override
    {
        web().closeWebView();
        pal::SetUrlOpener(nullptr);
        pal::SetMainScreen(nullptr);
    }
    velmoraios::VelmoraIOS_ChannelAgent_WebView& web() { return velmoraios::VelmoraIOS_ChannelAgent_WebView::shared(); }

    bridgetest::TestBundle bundle;
    pal::Screen screen{1334, 750, 2.0, 60.0};
    pal::RecordingUrlOpener opener;
    pal::RecordingWebPageLoader loader;
    pal::RecordingLog log;
};

TEST_F(WebViewTest, TheOverlayIsLaidOutOnTheTopControllersView)
{
    GameWindow game;
    web().OpenWithUrl("https://news.example/a");
    pal::View* root = web().rootview();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(&game.view, root->Superview());
    EXPECT_TRUE(pal::MakeRect(0, 0, 667, 375) == root->Frame());
    ASSERT_EQ(2u, root->Subviews().size());
    EXPECT_EQ(web().toolbar(), root->Subviews()[0]);
    EXPECT_EQ(web().webview(), root->Subviews()[1]);
    EXPECT_TRUE(pal::MakeRect(0, 0, 667, 50) == web().toolbar()->Frame());
    EXPECT_EQ(pal::BarStyle::kBlack, web().toolbar()->GetBarStyle());
    EXPECT_TRUE(pal::Color::Black() == web().toolbar()->BackgroundColor());
    EXPECT_TRUE(pal::MakeRect(0, 50, 667, 325) == web().webview()->Frame());
    EXPECT_TRUE(web().webview()->ScalesPageToFit());
    ASSERT_EQ(1u, web().toolbar()->Items().size());
    EXPECT_EQ("back", web().toolbar()->Items()[0]->Title());
    EXPECT_EQ(pal::BarButtonItemStyle::kPlain, web().toolbar()->Items()[0]->Style());
    EXPECT_EQ("https://news.example/a", web().webview()->CurrentUrl());
    ASSERT_EQ(1u, loader.Loads().size());
    EXPECT_TRUE(opener.Opened().empty()) << "a web page is not handed to the system";

    // Reopening replaces the overlay.
    web().OpenWithUrl("http://second.example/");
    ASSERT_EQ(1u, game.view.Subviews().size());
    EXPECT_EQ(web().rootview(), game.view.Subviews()[0]);
    EXPECT_EQ("http://second.example/", web().webview()->CurrentUrl());

    // "back" closes it; the button stays referenced.
    pal::BarButtonItem* back = web().toolbar()->ItemTitled("back");
    back->Press();
    EXPECT_EQ(nullptr, web().rootview());
    EXPECT_EQ(nullptr, web().webview());
    EXPECT_EQ(nullptr, web().toolbar());
    EXPECT_EQ(back, web().backBtn());
    EXPECT_TRUE(game.view.Subviews().empty());
    web().closeWebView(); // closed already: nothing happens
}

TEST_F(WebViewTest, OtherSchemesLeaveTheViewAndOnlyAllowedOnesReachTheSystem)
{
    GameWindow game;
    web().OpenWithUrl("https://page.example/");
    struct Case
    {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"mailto:help@example.com", true},
        {"mygame://reward?id=3", true},
        {"HTTP://upper.example/", true}, // not loaded in the view: the comparison is case-sensitive
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"sms:12345", false},
        {"not a url", false},
    };
    for (const Case& c : cases)
    {
        size_t before = opener.Opened().size();
        size_t logged = log.Lines().size();
        EXPECT_FALSE(web().webview()->RequestNavigation(c.url, pal::WebNavigationType::kLinkClicked)) << c.url;
        if (!c.opened)
        {
            EXPECT_GT(log.Lines().size(), logged) << c.url << " was dropped without a log line";
        }
        EXPECT_EQ("https://page.example/", web().webview()->CurrentUrl()) << c.url << " replaced the page";
        EXPECT_EQ(before + (c.opened ? 1 : 0), opener.Opened().size()) << c.url;
        if (c.opened)
        {
            EXPECT_EQ(c.url, opener.Opened().back());
        }
    }
    EXPECT_TRUE(web().webview()->RequestNavigation("https://page.example/next", pal::WebNavigationType::kLinkClicked));
    EXPECT_EQ(2u, loader.Loads().size());
}

TEST_F(WebViewTest, TheExportOpensTheOverlayThenTellsTheAgent)
{
    velmoraios::ChannelAgentRegistry::Register("UrlAgent", [] { return std::make_shared<UrlAgent>(); });
    bundle.Write("channel_info.plist",
                 bridgetest::PlistXml(bridgetest::PlistEntry("Velmora_ChannelAgent", "UrlAgent")));
    velmoraios::ChannelAgentAccessor::ResetForTesting();
    UrlAgent::urls.clear();
    GameWindow game;
    VelmoraIOS_WebView_Open("mailto:a@example.com");
    // Not a web page: the overlay is empty and the URL goes to the system, then to the agent.
    ASSERT_NE(nullptr, web().rootview());
    EXPECT_EQ("", web().webview()->CurrentUrl());
    EXPECT_EQ(std::vector<std::string>{"mailto:a@example.com"}, opener.Opened());
    EXPECT_EQ(std::vector<std::string>{"mailto:a@example.com"}, UrlAgent::urls);
    velmoraios::ChannelAgentAccessor::ResetForTesting();
    velmoraios::ChannelAgentRegistry::Unregister("UrlAgent");
}

TEST_F(WebViewTest, WithoutATopControllerTheOverlayIsBuiltButNotAttached)
{
    web().OpenWithUrl("https://x.example/");
    ASSERT_NE(nullptr, web().rootview());
    EXPECT_EQ(nullptr, web().rootview()->Superview());
}
} // namespace deviceviewstests
