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
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// The box waits for the user in a process of its own: the main loop runs frame after frame
// while it shows, and the answer, polled each frame, taps its action. The box's function reads
// the test's answer from a pipe (in the box's process); were it shown on the main thread, the
// first turn would wait for it (a safety thread answers "No" after 10 s so that such a run ends).
TEST_F(AlertTest, TheGameRunsOnWhileTheBoxWaitsForItsAnswer)
{
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    pal::SdlAlertPresenter sdl(
        [&](const pal::MessageBoxRequest&, int* chosen) {
            char c = 0;
            if (::read(answer[0], &c, 1) != 1)
                return false;
            *chosen = c - '0';
            return true;
        },
        true);
    pal::SetAlertPresenter(&sdl);
    std::string called;
    auto alert = pal::AlertController::Make("Title", "Message", pal::AlertControllerStyle::kAlert);
    alert->AddAction({"No", pal::AlertActionStyle::kCancel, [&] { called += "no"; }});
    alert->AddAction({"Yes", pal::AlertActionStyle::kDefault, [&] { called += "yes"; }});
    std::mutex mutex;
    std::condition_variable answeredCondition;
    bool answered = false;
    std::thread safety([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!answeredCondition.wait_for(lock, std::chrono::seconds(10), [&] { return answered; }))
        {
            EXPECT_EQ(::write(answer[1], "0", 1), 1);
        }
    });
    ASSERT_TRUE(pal::PresentModally(top, alert, true));
    for (int frame = 0; frame < 30; ++frame)
        app.Advance(1.0 / 60.0);
    EXPECT_EQ(called, "") << "the box was answered before the user answered it";
    EXPECT_EQ(alert.get(), top.PresentedViewController());
    {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
    }
    answeredCondition.notify_all();
    safety.join();
    ASSERT_EQ(::write(answer[1], "1", 1), 1);
    for (int frame = 0; frame < 5000 && called.empty(); ++frame)
    {
        app.Advance(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(called, "yes");
    EXPECT_EQ(nullptr, top.PresentedViewController());
    pal::SetAlertPresenter(nullptr);
    ::close(answer[0]);
    ::close(answer[1]);
}

namespace alerttest_detail
{
// Gone: no such process, or one that has ended and waits only to be reaped.
bool Gone(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool GoneWithin(int pid, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!Gone(pid))
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What `fd` gives within `seconds` (a number per line), or "" at the bound.
std::string ReadLineWithin(int fd, double seconds)
{
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (line.empty() || line.back() != '\n')
    {
        const int left = int(std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count() * 1000);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return "";
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return "";
        line += c;
    }
    return line;
}

void Say(int fd, long value)
{
    const std::string text = std::to_string(value) + "\n";
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
}
} // namespace alerttest_detail

// No box outlives its client: a stand-in client (a fork of this test, the end signals blocked as
// the client's watcher blocks them) starts a box whose function forks a process of its own (as
// SDL's does) and never returns; the client is killed, and both go. And a box whose display goes
// (Xlib then calls exit()) ends at once, though the client left an exit handler that never
// returns: the client's poll hears the box gone, unanswered.
TEST(AlertBoxProcess, NoBoxOutlivesItsClientNorRunsTheClientsExitHandlers)
{
    namespace t = alerttest_detail;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pal::MessageBoxRequest request;
    request.buttons = {"OK"};
    {
        SCOPED_TRACE("the client killed while its box shows");
        const pid_t client = fork();
        ASSERT_GE(client, 0);
        if (client == 0)
        {
            sigset_t ends;
            sigemptyset(&ends);
            for (int signal : {SIGTERM, SIGINT, SIGHUP})
                sigaddset(&ends, signal);
            pthread_sigmask(SIG_BLOCK, &ends, nullptr);
            const int fd = report[1];
            pal::MessageBoxProcess box = pal::StartMessageBoxProcess(
                [fd](const pal::MessageBoxRequest&, int*) {
                    const pid_t own = fork();
                    if (own == 0)
                        for (;;)
                            pause();
                    t::Say(fd, own);
                    for (;;)
                        pause();
                    return true;
                },
                request);
            t::Say(fd, box.pid);
            for (;;)
                pause();
        }
        const std::string first = t::ReadLineWithin(report[0], 10), second = t::ReadLineWithin(report[0], 10);
        ASSERT_FALSE(first.empty() || second.empty());
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
        for (const std::string& line : {first, second})
        {
            const int pid = std::atoi(line.c_str());
            EXPECT_TRUE(t::GoneWithin(pid, 10)) << "process " << pid << " outlived its client";
            if (!t::Gone(pid))
                kill(pid, SIGKILL);
        }
    }
    {
        SCOPED_TRACE("the box's display gone");
        const pid_t client = fork();
        ASSERT_GE(client, 0);
        if (client == 0)
        {
            std::atexit([] {
                for (;;)
                    pause();
            });
            pal::MessageBoxProcess box =
                pal::StartMessageBoxProcess([](const pal::MessageBoxRequest&, int*) -> bool { std::exit(1); }, request);
            t::Say(report[1], box.pid);
            bool shown = true;
            int chosen = -1;
            while (!pal::PollMessageBoxProcess(box, &shown, &chosen))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            t::Say(report[1], shown ? 1 : 0);
            _exit(0);
        }
        const std::string pid = t::ReadLineWithin(report[0], 10);
        const std::string shown = t::ReadLineWithin(report[0], 10);
        EXPECT_EQ(shown, "0\n") << "the box's exit ran the client's exit handlers";
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
        if (!pid.empty() && !t::Gone(std::atoi(pid.c_str())))
            kill(std::atoi(pid.c_str()), SIGKILL);
    }
    ::close(report[0]);
    ::close(report[1]);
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
