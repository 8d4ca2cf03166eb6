#include "platform/pal/AlertController.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/TiedChild.h"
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
#include "tests/platform/pal/PalTestUtil.h"
#include "tests/support/ProcessRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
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

namespace alerttest_detail
{
bool Gone(int pid)
{
    return ProcessGone(pid);
}

bool GoneWithin(int pid, double seconds)
{
    return ProcessGoneWithin(pid, seconds);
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

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& text)
{
    {
        std::ofstream out(path + ".part", std::ios::binary);
        out << text;
    }
    std::rename((path + ".part").c_str(), path.c_str());
}

// The first child of `pid` (SDL's box process, which the box's program forks), within `seconds`; -1 if none.
int ChildWithin(int pid, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        int child = -1;
        if (children >> child && child > 0)
            return child;
        if (std::chrono::steady_clock::now() > until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
} // namespace alerttest_detail

// The box waits for the user in a program of its own (here a stand-in that takes its answer
// from a file the test writes): the main loop runs frame after frame while it shows, and the
// answer, polled each frame, taps its button's action on the main thread. Were the box waited
// for on the main thread, the first frame would wait for it (the stand-in gives up after 10 s,
// unanswered, so that such a run ends). Malformed answers and a box gone unanswered close the
// alert without a handler.
TEST_F(AlertTest, TheGameRunsOnWhileTheBoxWaitsAndItsAnswerTapsItsButton)
{
    namespace t = alerttest_detail;
    char folder[] = "/tmp/alert-box-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string work = folder;
    const std::string script = "printf '%s\\n' \"$@\" > '" + work + "/args'; i=0; while [ ! -e '" + work +
                               "/answer' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; "
                               "[ -e '" + work + "/answer' ] && cat '" + work + "/answer' >&3; rm -f '" + work +
                               "/answer'";
    pal::SdlAlertPresenter sdl(std::vector<std::string>{"/bin/sh", "-c", script, "box"});
    pal::SetAlertPresenter(&sdl);
    struct Case
    {
        const char* answer;
        const char* expected; // the handler that must run, "" for none
    };
    const Case cases[] = {{"1 1\n", "yes"}, {"1 0\n", "no"},  {"1 7\n", "no"}, {"1 -1\n", "no"},
                          {"0 -1\n", ""},   {"1 x\n", ""},    {"1 1", ""},     {"", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        std::string called;
        int frames = 0;
        auto alert = pal::AlertController::Make("Title", "Message", pal::AlertControllerStyle::kAlert);
        alert->AddAction({"No", pal::AlertActionStyle::kCancel, [&] { called += "no"; }});
        alert->AddAction({"Yes", pal::AlertActionStyle::kDefault, [&] { called += "yes"; }});
        ASSERT_TRUE(pal::PresentModally(top, alert, true));
        const auto began = std::chrono::steady_clock::now();
        for (; frames < 30; ++frames)
            app.Advance(1.0 / 60.0);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << "the frames waited for the box";
        EXPECT_EQ(called, "") << "the box was answered before the user answered it";
        EXPECT_EQ(alert.get(), top.PresentedViewController());
        t::WriteWhole(work + "/answer", c.answer);
        while (top.PresentedViewController() != nullptr && frames < 5000)
        {
            app.Advance(1.0 / 60.0);
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(called, c.expected);
        EXPECT_EQ(nullptr, top.PresentedViewController());
        EXPECT_EQ(t::ReadAll(work + "/args"), "Title\nMessage\n1\n0\n0\nNo\nYes\n");
    }
    pal::SetAlertPresenter(nullptr);
    std::remove((work + "/args").c_str());
    ::rmdir(work.c_str());
}

// The real box (quarn_message_box, SDL's message box) under an X server of the test's own (one
// that does not reset when its last client leaves: the window polls come and go, and a box
// connecting during a reset was dropped, SDL then answering "zenity ... failed to launch"):
// Return and Escape choose the default and the cancel button; a box whose client is killed goes
// with it, SDL's own box process too, though the client held the end signals blocked; and a box
// whose X server goes ends, unanswered, and nothing of it is left.
TEST(AlertBoxProgram, AnswersAndEndsWithItsClientAndItsXServer)
{
    namespace t = alerttest_detail;
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0 ||
        ::access("/usr/bin/xwininfo", X_OK) != 0)
        GTEST_SKIP() << "Xvfb, xdotool and xwininfo are needed (scripts/install-deps.sh installs them)";
    ASSERT_EQ(::access(pal::MessageBoxProgram().c_str(), X_OK), 0) << pal::MessageBoxProgram();
    int shown[2];
    ASSERT_EQ(::pipe2(shown, O_CLOEXEC), 0);
    const pid_t server = pal::StartTiedChild(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {{shown[1], 3}},
        SIGKILL);
    ::close(shown[1]);
    ASSERT_GT(server, 0);
    const std::string number = t::ReadLineWithin(shown[0], 20);
    ::close(shown[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number.substr(0, number.size() - 1);
    const char* before = std::getenv("DISPLAY");
    const std::string kept = before ? before : "";
    ::setenv("DISPLAY", display.c_str(), 1);
    pal::MessageBoxRequest request;
    request.title = "Alert box test";
    request.message = "Continue?";
    request.buttons = {"No", "Yes"};
    request.escapeKeyButton = 0;
    request.returnKeyButton = 1;
    // Until the box's window is up: its id, or "" at the bound.
    auto windowWithin = [&](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
        {
            const testsupport::ProcessResult tree =
                testsupport::RunProcessWithin("DISPLAY=" + display + " xwininfo -root -tree", std::chrono::seconds(10));
            const size_t at = tree.output.find("\"" + request.title + "\"");
            if (at != std::string::npos)
            {
                const size_t start = tree.output.rfind("0x", at);
                return tree.output.substr(start, tree.output.find(' ', start) - start);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    };
    auto answerWithin = [](pal::MessageBoxProcess& box, double seconds, bool* answeredShown, int* chosen) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pal::PollMessageBoxProcess(box, answeredShown, chosen))
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    for (const auto& [key, expected] : {std::pair<std::string, int>{"Return", 1}, {"Escape", 0}})
    {
        SCOPED_TRACE(key);
        pal::MessageBoxProcess box = pal::StartMessageBoxProcess({pal::MessageBoxProgram()}, request);
        ASSERT_GT(box.pid, 0);
        const std::string window = windowWithin(20);
        ASSERT_FALSE(window.empty()) << "the box never showed";
        testsupport::RunProcessWithin("DISPLAY=" + display + " xdotool key --window " + window + " " + key,
                                      std::chrono::seconds(10));
        bool answeredShown = false;
        int chosen = -2;
        EXPECT_TRUE(answerWithin(box, 20, &answeredShown, &chosen));
        EXPECT_TRUE(answeredShown);
        EXPECT_EQ(chosen, expected);
        pal::EndMessageBoxProcess(box);
    }
    // Texts a script may hand a dialog: each box still shows and answers (a message past the
    // program's argument bound, or one SDL's box cannot lay out, gave no box and so no answer).
    {
        std::string manyLines;
        for (int i = 0; i < 20000; ++i)
            manyLines += "line\n";
        const std::pair<const char*, std::string> texts[] = {
            {"20,000 lines", manyLines},
            {"one line of 300 KB", std::string(300000, 'x')},
            {"not UTF-8", std::string("\xff\xfe\xc0\x80 \xed\xa0\x80") + std::string(5000, '\xe9')},
            {"empty", ""},
        };
        const pal::MessageBoxRequest plain = request;
        for (const auto& [name, text] : texts)
        {
            SCOPED_TRACE(name);
            request.message = text;
            request.buttons = {"No", text.empty() ? "" : text};
            pal::MessageBoxProcess box = pal::StartMessageBoxProcess({pal::MessageBoxProgram()}, request);
            ASSERT_GT(box.pid, 0);
            const std::string window = windowWithin(20);
            EXPECT_FALSE(window.empty()) << "the box never showed";
            if (!window.empty())
            {
                testsupport::RunProcessWithin("DISPLAY=" + display + " xdotool key --window " + window + " Return",
                                              std::chrono::seconds(10));
            }
            bool answeredShown = false;
            int chosen = -2;
            EXPECT_TRUE(answerWithin(box, 20, &answeredShown, &chosen));
            EXPECT_TRUE(answeredShown);
            EXPECT_EQ(chosen, 1);
            pal::EndMessageBoxProcess(box);
        }
        request = plain;
    }
    {
        SCOPED_TRACE("the client killed while its box shows");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t client = fork();
        ASSERT_GE(client, 0);
        if (client == 0)
        {
            sigset_t ends;
            sigemptyset(&ends);
            for (int signal : {SIGTERM, SIGINT, SIGHUP})
                sigaddset(&ends, signal);
            pthread_sigmask(SIG_BLOCK, &ends, nullptr);
            pal::MessageBoxProcess box = pal::StartMessageBoxProcess({pal::MessageBoxProgram()}, request);
            t::Say(report[1], box.pid);
            for (;;)
                pause();
        }
        const int box = std::atoi(t::ReadLineWithin(report[0], 10).c_str());
        ASSERT_GT(box, 0);
        const int sdlBox = t::ChildWithin(box, 20);
        EXPECT_FALSE(windowWithin(20).empty()) << "the box never showed";
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
        for (int pid : {box, sdlBox})
        {
            EXPECT_GT(pid, 0);
            if (pid <= 0)
                continue;
            EXPECT_TRUE(t::GoneWithin(pid, 10)) << "process " << pid << " outlived its client";
            if (!t::Gone(pid))
                kill(pid, SIGKILL);
        }
        ::close(report[0]);
        ::close(report[1]);
    }
    {
        SCOPED_TRACE("the box's X server gone");
        pal::MessageBoxProcess box = pal::StartMessageBoxProcess({pal::MessageBoxProgram()}, request);
        ASSERT_GT(box.pid, 0);
        const int boxPid = box.pid;
        const int sdlBox = t::ChildWithin(box.pid, 20);
        EXPECT_FALSE(windowWithin(20).empty()) << "the box never showed";
        pal::EndTiedChild(server);
        bool answeredShown = true;
        int chosen = -2;
        EXPECT_TRUE(answerWithin(box, 10, &answeredShown, &chosen)) << "the box hangs without its X server";
        EXPECT_FALSE(answeredShown);
        for (int pid : {boxPid, sdlBox})
        {
            EXPECT_TRUE(pid > 0 && t::GoneWithin(pid, 10)) << "process " << pid << " hangs without its X server";
        }
        pal::EndMessageBoxProcess(box);
    }
    pal::EndTiedChild(server);
    if (before)
        ::setenv("DISPLAY", kept.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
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
