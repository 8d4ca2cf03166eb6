#include "platform/pal/Application.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/NotificationCenter.h"
#include "platform/pal/testing/RecordingAssertionHandler.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TestApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace application_tests
{
struct RecordingDelegate : pal::ApplicationDelegate
{
    std::vector<std::string> calls;
    bool refuse = false;
    bool WillFinishLaunching() override
    {
        calls.push_back("willFinish");
        return true;
    }
    bool DidFinishLaunching() override
    {
        calls.push_back("didFinish");
        return !refuse;
    }
    void DidBecomeActive() override { calls.push_back("active"); }
    void WillResignActive() override { calls.push_back("resign"); }
    void DidEnterBackground() override { calls.push_back("background"); }
    void WillEnterForeground() override { calls.push_back("foreground"); }
    void WillTerminate() override { calls.push_back("terminate"); }
    void DidReceiveMemoryWarning() override { calls.push_back("memory"); }
};

struct NameRecorder : pal::NotificationObserver
{
    std::vector<std::string> names;
    explicit NameRecorder(const void* sender)
    {
        pal::NotificationCenter::Default().AddObserver(this, "", sender,
                                                       [this](const pal::Notification& n) { names.push_back(n.name); });
    }
};

typedef std::vector<std::string> Calls;

TEST(Application, LifeCycleFollowsWindowEventsAndPostsTheNotifications)
{
    pal::TestApplication app;
    NameRecorder notes(&app);
    RecordingDelegate delegate;
    ASSERT_TRUE(app.Launch(&delegate));
    EXPECT_EQ(app.State(), pal::ApplicationState::kInactive);
    // Shown with no focus at all (no window manager): the first activation still comes.
    app.Feed(pal::WindowEvent::kShown);
    app.Feed(pal::WindowEvent::kShown);
    app.Feed(pal::WindowEvent::kFocusGained);
    EXPECT_EQ(delegate.calls, (Calls{"willFinish", "didFinish", "active"}));
    app.Feed(pal::WindowEvent::kFocusLost);
    app.Feed(pal::WindowEvent::kFocusGained);
    app.Feed(pal::WindowEvent::kMinimized);
    app.Feed(pal::WindowEvent::kMinimized);
    app.Feed(pal::WindowEvent::kRestored);
    app.Feed(pal::WindowEvent::kLowMemory);
    EXPECT_EQ(delegate.calls, (Calls{"willFinish", "didFinish", "active", "resign", "active", "resign", "background",
                                     "foreground", "active", "memory"}));
    EXPECT_EQ(notes.names,
              (Calls{"UIApplicationDidFinishLaunchingNotification", "UIApplicationDidBecomeActiveNotification",
                     "UIApplicationWillResignActiveNotification", "UIApplicationDidBecomeActiveNotification",
                     "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                     "UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification",
                     "UIApplicationDidReceiveMemoryWarningNotification"}));
}

TEST(Application, EscapeQuitsUnlessATextEditorIsOpenAndTerminateHappensOnce)
{
    pal::TestApplication app;
    RecordingDelegate delegate;
    app.Launch(&delegate);
    app.Feed(pal::WindowEvent::kShown);
    app.SetTextEditorOpen(true);
    app.Feed(pal::WindowEvent::kEscapePressed);
    EXPECT_EQ(app.State(), pal::ApplicationState::kActive);
    app.SetTextEditorOpen(false);
    app.Feed(pal::WindowEvent::kEscapePressed);
    app.Feed(pal::WindowEvent::kCloseRequested);
    app.Feed(pal::WindowEvent::kFocusLost);
    EXPECT_EQ(delegate.calls, (Calls{"willFinish", "didFinish", "active", "terminate"}));
    EXPECT_EQ(app.State(), pal::ApplicationState::kTerminated);
    EXPECT_TRUE(app.MainRunLoop().IsStopped());
}

TEST(Application, RunEndsAfterTerminateFromAWorkerAndARefusedLaunchReturnsOne)
{
    pal::TestApplication app;
    RecordingDelegate delegate;
    app.MainRunLoop().Post([&] { std::thread([&] { app.Terminate(); }).join(); });
    EXPECT_EQ(app.Run(&delegate), 0);
    EXPECT_EQ(delegate.calls.back(), "terminate");

    pal::TestApplication refused;
    RecordingDelegate no;
    no.refuse = true;
    EXPECT_EQ(refused.Run(&no), 1);
    EXPECT_EQ(refused.State(), pal::ApplicationState::kNotLaunched);
}

TEST(Application, QuitAfterFramesTerminatesOnTheNthTick)
{
    pal::TestApplication app;
    RecordingDelegate delegate;
    app.Launch(&delegate);
    app.SetQuitAfterFrames(3);
    app.NoteFrameTick();
    app.NoteFrameTick();
    EXPECT_NE(app.State(), pal::ApplicationState::kTerminated);
    app.NoteFrameTick();
    EXPECT_EQ(app.State(), pal::ApplicationState::kTerminated);
    EXPECT_EQ(delegate.calls.back(), "terminate");
}

TEST(Application, EventsBeforeLaunchAreIgnoredAndTheTestBackendIsInstalled)
{
    pal::TestApplication app;
    EXPECT_EQ(pal::GetApplication(), &app);
    app.Feed(pal::WindowEvent::kShown);
    EXPECT_EQ(app.State(), pal::ApplicationState::kNotLaunched);
}

TEST(Assertion, LinuxHandlerLogsMethodSourceAndMessageAndCarriesOn)
{
    pal::RecordingLog log;
    pal::ReportAssertionFailure("-[DisplayConnection surfaceGLES]", "Classes/Quarn/DisplayManager", 12, "%s",
                                "_surface->api != apiMetal");
    pal::ReportAssertionFailure("m", nullptr, 3, "x");
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, pal::LogLevel::kError);
    EXPECT_NE(lines[0].message.find("-[DisplayConnection surfaceGLES]"), std::string::npos);
    EXPECT_NE(lines[0].message.find("Classes/Quarn/DisplayManager"), std::string::npos);
    EXPECT_NE(lines[0].message.find("_surface->api != apiMetal"), std::string::npos);
    EXPECT_NE(lines[1].message.find("<Unknown File>"), std::string::npos);
}

TEST(Assertion, RecordingHandlerRecordsInsteadOfLogging)
{
    pal::RecordingLog log;
    {
        pal::RecordingAssertionHandler handler;
        pal::ReportAssertionFailure("method", "Classes/UI/OrientationSupport", 7, "rotDeg == %d", 0);
        auto failures = handler.Failures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].method, "method");
        EXPECT_EQ(failures[0].file, "Classes/UI/OrientationSupport");
        EXPECT_EQ(failures[0].description, "rotDeg == 0");
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST(FeatureVersion, IsTenAndComparesNumericallyAndTestsCanLowerIt)
{
    EXPECT_EQ(pal::FeatureVersion(), "10.0");
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {{"10.0", "7.0", 1}, {"10.0", "10.0", 0}, {"9.1", "10.0", -1}, {"8.0", "8.0.1", -1},
                          {"8.10", "8.9", 1},  {"08.0", "8.0", 0},  {"", "1", -1},      {"9.a", "9.b", -1}};
    for (const Case& c : cases)
    {
        int got = pal::CompareVersionNumeric(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(pal::FeatureVersionAtLeast("9.1"));
    EXPECT_TRUE(pal::FeatureVersionAtLeast("10.0"));
    pal::SetFeatureVersion("7.1");
    EXPECT_FALSE(pal::FeatureVersionAtLeast("8.0"));
    EXPECT_TRUE(pal::FeatureVersionAtLeast("7.0"));
    pal::SetFeatureVersion(nullptr);
    EXPECT_EQ(pal::FeatureVersion(), "10.0");
}
} // namespace application_tests
