#include "platform/pal/AlertController.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/Toolbar.h"
#include "platform/pal/View.h"
#include "platform/pal/WebView.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/FakeMainBundle.h"
#include "platform/pal/testing/RecordingAlertPresenter.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/RecordingWebPageLoader.h"
#include "platform/pal/testing/TestApplication.h"
#include "platform/pal/testing/UrlOpenerRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace deviceviewstests
{
TEST(WindowModel, LevelsListAndKeyStatus)
{
    pal::Window first(pal::MakeRect(0, 0, 10, 10));
    pal::Window second(pal::MakeRect(0, 0, 10, 10));
    EXPECT_EQ(pal::kWindowLevelNormal, first.WindowLevel());
    EXPECT_EQ(2000.0, pal::kWindowLevelAlert);
    second.SetWindowLevel(pal::kWindowLevelAlert + 2.0);
    EXPECT_EQ(2002.0, second.WindowLevel());

    std::vector<pal::Window*> windows = pal::Window::ApplicationWindows();
    auto at = [&](pal::Window* w) { return std::find(windows.begin(), windows.end(), w) - windows.begin(); };
    ASSERT_LT(at(&first), static_cast<long>(windows.size()));
    EXPECT_LT(at(&first), at(&second)) << "the list keeps the order the windows were made in";

    second.MakeKeyAndVisible();
    EXPECT_EQ(&second, pal::Window::KeyWindow());
    first.ResignKeyWindow(); // not key: nothing changes
    EXPECT_EQ(&second, pal::Window::KeyWindow());
    second.ResignKeyWindow();
    EXPECT_EQ(nullptr, pal::Window::KeyWindow());
}

TEST(ViewModel, NextResponderFollowsTheOwningControllerBothWays)
{
    pal::View view;
    EXPECT_EQ(nullptr, view.OwningViewController());
    {
        pal::ViewController controller;
        controller.SetView(&view);
        EXPECT_EQ(&controller, view.OwningViewController());
        pal::View other;
        controller.SetView(&other);
        EXPECT_EQ(nullptr, view.OwningViewController()) << "the old view forgets its controller";
        EXPECT_EQ(&controller, other.OwningViewController());
        controller.SetView(&view);
    }
    EXPECT_EQ(nullptr, view.OwningViewController()) << "a destroyed controller leaves no dangling responder";

    pal::ViewController controller;
    {
        pal::View shortLived;
        controller.SetView(&shortLived);
    }
    EXPECT_EQ(nullptr, controller.GetView()) << "a destroyed view leaves its controller";
}

TEST(ViewModel, SafeAreaInsetsAreStatePerView)
{
    pal::View view;
    EXPECT_EQ(0.0, view.SafeAreaInsets().top);
    view.SetSafeAreaInsets(pal::EdgeInsets{44, 1, 34, 2});
    EXPECT_EQ(44.0, view.SafeAreaInsets().top);
    EXPECT_EQ(1.0, view.SafeAreaInsets().left);
    EXPECT_EQ(34.0, view.SafeAreaInsets().bottom);
    EXPECT_EQ(2.0, view.SafeAreaInsets().right);
}

TEST(Toolbar, ItemsAndPressingAButton)
{
    pal::Toolbar bar(pal::MakeRect(0, 0, 100, 50));
    bar.SetBarStyle(pal::BarStyle::kBlack);
    bar.SetBackgroundColor(pal::Color::Black());
    int pressed = 0;
    pal::BarButtonItem* sender = nullptr;
    auto back = std::make_shared<pal::BarButtonItem>("back", pal::BarButtonItemStyle::kPlain,
                                                     [&](pal::BarButtonItem& item) {
                                                         ++pressed;
                                                         sender = &item;
                                                     });
    bar.SetItems({back}, true);
    ASSERT_EQ(1u, bar.Items().size());
    EXPECT_EQ(back.get(), bar.ItemTitled("back"));
    EXPECT_EQ(nullptr, bar.ItemTitled("Back"));
    bar.ItemTitled("back")->Press();
    EXPECT_EQ(1, pressed);
    EXPECT_EQ(back.get(), sender);
    EXPECT_TRUE(pal::Color::Black() == bar.BackgroundColor());
    pal::BarButtonItem silent("x", pal::BarButtonItemStyle::kDone, nullptr);
    silent.Press(); // no action: nothing happens
}

class AlertTest : public ::testing::Test
{
protected:
    pal::TestApplication app;
    pal::RecordingLog log;
    pal::ViewController top;
};

TEST_F(AlertTest, TapDismissesFirstThenRunsTheHandlerOnce)
{
    pal::RecordingAlertPresenter presenter;
    auto alert = pal::AlertController::Make("T", "M", pal::AlertControllerStyle::kAlert);
    std::vector<std::string> calls;
    alert->AddAction({"No", pal::AlertActionStyle::kCancel, [&] {
                          calls.push_back(top.PresentedViewController() ? "no while shown" : "no");
                      }});
    alert->AddAction({"Yes", pal::AlertActionStyle::kDefault, [&] { calls.push_back("yes"); }});
    std::weak_ptr<pal::AlertController> weak = alert;
    ASSERT_TRUE(pal::PresentModally(top, alert, true));
    alert.reset();
    ASSERT_EQ(1u, presenter.Shown().size());
    EXPECT_EQ(presenter.Last(), top.PresentedViewController());
    EXPECT_EQ("T", presenter.Last()->Title());

    EXPECT_FALSE(presenter.Last()->Tap(2));
    EXPECT_TRUE(presenter.Last()->Tap(0));
    EXPECT_FALSE(presenter.Last()->Tap(1)) << "an alert answers once";
    EXPECT_EQ(std::vector<std::string>{"no"}, calls);
    EXPECT_EQ(nullptr, top.PresentedViewController());
    EXPECT_EQ(0u, pal::ModallyPresentedCount());
    EXPECT_FALSE(weak.expired()) << "the presenter's record still holds it";
}

TEST_F(AlertTest, ASecondPresentationOverTheSameControllerIsRefused)
{
    pal::RecordingAlertPresenter presenter;
    auto first = pal::AlertController::Make("1", "", pal::AlertControllerStyle::kAlert);
    auto second = pal::AlertController::Make("2", "", pal::AlertControllerStyle::kAlert);
    ASSERT_TRUE(pal::PresentModally(top, first, false));
    EXPECT_FALSE(pal::PresentModally(top, second, false));
    EXPECT_EQ(1u, presenter.Shown().size());
    EXPECT_FALSE(pal::PresentModally(top, nullptr, false));
    pal::DismissModally(top, false);
    EXPECT_EQ(0u, pal::ModallyPresentedCount());
    pal::DismissModally(top, false); // nothing presented: nothing happens
}

TEST_F(AlertTest, SdlPresenterShowsTheBoxFromTheMainLoopAndTapsTheChosenButton)
{
    std::vector<pal::MessageBoxRequest> requests;
    int answer = 1;
    bool shows = true;
    pal::SdlAlertPresenter sdl([&](const pal::MessageBoxRequest& request, int* chosen) {
        requests.push_back(request);
        *chosen = answer;
        return shows;
    });
    pal::SetAlertPresenter(&sdl);
    struct Case
    {
        int answer;
        bool shows;
        const char* expected; // the handler that must run, "" for none
    };
    const Case cases[] = {{1, true, "yes"}, {0, true, "no"}, {-1, true, "no"}, {7, true, "no"}, {1, false, ""}};
    for (const Case& c : cases)
    {
        answer = c.answer;
        shows = c.shows;
        std::string called;
        auto alert = pal::AlertController::Make("Title", "Message", pal::AlertControllerStyle::kAlert);
        alert->AddAction({"No", pal::AlertActionStyle::kCancel, [&] { called += "no"; }});
        alert->AddAction({"Yes", pal::AlertActionStyle::kDefault, [&] { called += "yes"; }});
        size_t before = requests.size();
        ASSERT_TRUE(pal::PresentModally(top, alert, true));
        EXPECT_EQ(before, requests.size()) << "the presenting call returns before the box shows";
        app.Step();
        ASSERT_EQ(before + 1, requests.size());
        EXPECT_EQ(c.expected, called) << "answer " << c.answer;
        EXPECT_EQ(nullptr, top.PresentedViewController()) << "answer " << c.answer;
    }
    pal::SetAlertPresenter(nullptr);
    const pal::MessageBoxRequest& request = requests.front();
    EXPECT_EQ("Title", request.title);
    EXPECT_EQ("Message", request.message);
    EXPECT_EQ((std::vector<std::string>{"No", "Yes"}), request.buttons);
    EXPECT_EQ(0, request.escapeKeyButton);
    EXPECT_EQ(1, request.returnKeyButton);
    EXPECT_FALSE(request.warning);
}

TEST_F(AlertTest, AClosedOneButtonBoxMeansThatButton)
{
    pal::MessageBoxRequest one;
    one.buttons = {"OK"};
    EXPECT_EQ(0, pal::SdlAlertPresenter::ActionForClosedBox(one));
    pal::MessageBoxRequest two;
    two.buttons = {"A", "B"};
    EXPECT_EQ(-1, pal::SdlAlertPresenter::ActionForClosedBox(two));
    two.escapeKeyButton = 1;
    EXPECT_EQ(1, pal::SdlAlertPresenter::ActionForClosedBox(two));
}

class PolicyDelegate : public pal::WebViewDelegate
{
public:
    bool ShouldStartLoad(pal::WebView&, const std::string& url, pal::WebNavigationType type) override
    {
        asked.push_back(url);
        types.push_back(type);
        return url.rfind("https://", 0) == 0;
    }
    std::vector<std::string> asked;
    std::vector<pal::WebNavigationType> types;
};

TEST(WebView, ThePolicyDecidesWhatLoads)
{
    pal::RecordingWebPageLoader loader;
    PolicyDelegate policy;
    pal::WebView web(pal::MakeRect(0, 50, 100, 100));
    web.SetDelegate(&policy);
    EXPECT_TRUE(web.LoadRequest("https://a.example/"));
    EXPECT_FALSE(web.RequestNavigation("mailto:x@example.com", pal::WebNavigationType::kLinkClicked));
    EXPECT_EQ("https://a.example/", web.CurrentUrl()) << "a refused navigation keeps the page";
    ASSERT_EQ(1u, loader.Loads().size());
    EXPECT_EQ(&web, loader.Loads()[0].webView);
    ASSERT_EQ(2u, policy.types.size());
    EXPECT_EQ(pal::WebNavigationType::kOther, policy.types[0]);
    EXPECT_EQ(pal::WebNavigationType::kLinkClicked, policy.types[1]);
}

TEST(WebView, TheBrowserLoaderOpensOnlyWebPages)
{
    pal::FakeMainBundle bundle;
    pal::SetMainBundle(&bundle);
    pal::RecordingUrlOpener opener;
    pal::SetUrlOpener(&opener);
    pal::RecordingLog log;
    pal::BrowserPageLoader loader;
    pal::WebView web(pal::MakeRect(0, 0, 10, 10));
    loader.Load(web, "https://a.example/x?y=1");
    loader.Load(web, "http://b.example/");
    loader.Load(web, "file:///etc/passwd");
    loader.Load(web, "mailto:someone@example.com");
    pal::SetUrlOpener(nullptr);
    pal::SetMainBundle(nullptr);
    EXPECT_EQ((std::vector<std::string>{"https://a.example/x?y=1", "http://b.example/"}), opener.Opened());
}
} // namespace deviceviewstests
