#include "Classes/Quarn/RenderPluginDelegate.h"
#include "platform/pal/Application.h"
#include "platform/pal/testing/TestApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace renderplugin_tests
{
// A listener that answers exactly the selectors it is given and records what it hears.
// Messages it does not answer are failures: the layer must test before sending.
struct Element : PluginListener
{
    std::set<PluginSelector> answers;
    std::vector<std::string>* log;
    std::string name;
    Element(std::vector<std::string>* out, std::string n, std::set<PluginSelector> a)
        : answers(std::move(a)), log(out), name(std::move(n))
    {
    }
    bool RespondsToSelector(PluginSelector s) const override { return answers.count(s) != 0; }
    void Heard(PluginSelector s, const char* what)
    {
        EXPECT_TRUE(answers.count(s)) << name << " was sent " << what << " without answering it";
        log->push_back(name + ":" + what);
    }
    void mainDisplayInited(QuarnDisplaySurfaceBase*) override { Heard(PluginSelector::mainDisplayInited, "inited"); }
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams*) override
    {
        Heard(PluginSelector::onBeforeMainDisplaySurfaceRecreate, "before");
    }
    void onAfterMainDisplaySurfaceRecreate() override { Heard(PluginSelector::onAfterMainDisplaySurfaceRecreate, "after"); }
    void onFrameResolved() override { Heard(PluginSelector::onFrameResolved, "frame"); }
    void didFinishLaunching(const pal::Notification&) override { Heard(PluginSelector::didFinishLaunching, "launched"); }
    void didBecomeActive(const pal::Notification&) override { Heard(PluginSelector::didBecomeActive, "active"); }
    void willResignActive(const pal::Notification&) override { Heard(PluginSelector::willResignActive, "resign"); }
    void didEnterBackground(const pal::Notification&) override { Heard(PluginSelector::didEnterBackground, "background"); }
    void willEnterForeground(const pal::Notification&) override { Heard(PluginSelector::willEnterForeground, "foreground"); }
    void willTerminate(const pal::Notification&) override { Heard(PluginSelector::willTerminate, "terminate"); }
    void viewWillAppear(const pal::Notification&) override { Heard(PluginSelector::viewWillAppear, "willAppear"); }
    void interfaceDidChangeOrientation(const pal::Notification&) override
    {
        Heard(PluginSelector::interfaceDidChangeOrientation, "didRotate");
    }
};

struct RecordingArrayDelegate : RenderPluginArrayDelegate
{
    std::vector<std::string>* log;
    explicit RecordingArrayDelegate(std::vector<std::string>* out) : log(out) {}
    void didBecomeActive(const pal::Notification& n) override
    {
        log->push_back("array:active");
        RenderPluginArrayDelegate::didBecomeActive(n);
    }
    void didFinishLaunching(const pal::Notification&) override { ADD_FAILURE() << "array answered didFinishLaunching"; }
};

typedef std::vector<std::string> Log;

TEST(RenderPluginDelegate, MainDisplayInitedStoresTheSurfaceAndListensToTheLifeCycle)
{
    struct ActiveDelegate : RenderPluginDelegate
    {
        int active = 0;
        bool RespondsToSelector(PluginSelector s) const override
        {
            return s == PluginSelector::didBecomeActive || RenderPluginDelegate::RespondsToSelector(s);
        }
        void didBecomeActive(const pal::Notification&) override { ++active; }
    };
    ActiveDelegate delegate;
    EXPECT_TRUE(RespondsToSelector(&delegate, PluginSelector::mainDisplayInited));
    EXPECT_FALSE(RespondsToSelector(&delegate, PluginSelector::onFrameResolved));
    EXPECT_FALSE(RespondsToSelector(nullptr, PluginSelector::mainDisplayInited));
    pal::NotificationCenter::Default().Post(pal::kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(delegate.active, 0);
    auto* surface = reinterpret_cast<QuarnDisplaySurfaceBase*>(0x1000);
    delegate.mainDisplayInited(surface);
    EXPECT_EQ(delegate.mainDisplaySurface, surface);
    pal::NotificationCenter::Default().Post(pal::kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(delegate.active, 1);
}

TEST(RenderPluginDelegate, ArrayForwardsInOrderOnlyToElementsThatAnswerAndNeverForwardsLaunch)
{
    Log log;
    pal::TestApplication app;
    RecordingArrayDelegate array(&log);
    auto all = std::make_shared<Element>(
        &log, "all",
        std::set<PluginSelector>{PluginSelector::mainDisplayInited, PluginSelector::onBeforeMainDisplaySurfaceRecreate,
                                 PluginSelector::onAfterMainDisplaySurfaceRecreate, PluginSelector::onFrameResolved,
                                 PluginSelector::didFinishLaunching, PluginSelector::didBecomeActive,
                                 PluginSelector::willResignActive, PluginSelector::didEnterBackground,
                                 PluginSelector::willEnterForeground, PluginSelector::willTerminate});
    auto frameOnly = std::make_shared<Element>(&log, "frame", std::set<PluginSelector>{PluginSelector::onFrameResolved});
    array.delegateArray = {all, frameOnly};
    EXPECT_FALSE(array.RespondsToSelector(PluginSelector::didFinishLaunching));

    array.mainDisplayInited(nullptr);
    array.onBeforeMainDisplaySurfaceRecreate(nullptr);
    array.onAfterMainDisplaySurfaceRecreate();
    array.onFrameResolved();
    array.onFrameResolved();
    pal::ApplicationDelegate appDelegate;
    app.Launch(&appDelegate); // posts did-finish-launching: nobody hears it
    app.Feed(pal::WindowEvent::kShown);
    app.Feed(pal::WindowEvent::kMinimized);
    app.Feed(pal::WindowEvent::kRestored);
    app.Feed(pal::WindowEvent::kCloseRequested);
    EXPECT_EQ(log, (Log{"all:inited", "all:before", "all:after", "all:frame", "frame:frame", "all:frame", "frame:frame",
                        "array:active", "all:active", "all:resign", "all:background", "all:foreground",
                        "array:active", "all:active", "all:terminate"}));
}

TEST(RenderPluginDelegate, ViewListenersHearTheEventsTheyAnswerUntilUnregistered)
{
    Log log;
    Element listener(&log, "movie",
                     {PluginSelector::viewWillAppear, PluginSelector::interfaceDidChangeOrientation});
    RegisterViewLifecycleListener(&listener);
    RegisterViewLifecycleListener(nullptr);
    auto& center = pal::NotificationCenter::Default();
    center.Post(kQuarnViewWillAppear, &center);
    center.Post(kQuarnViewDidAppear);
    center.Post(kQuarnInterfaceDidChangeOrientation);
    center.Post(pal::kApplicationDidBecomeActiveNotification);
    UnregisterViewLifecycleListener(&listener);
    center.Post(kQuarnViewWillAppear);
    EXPECT_EQ(log, (Log{"movie:willAppear", "movie:didRotate"}));
}

TEST(RenderPluginDelegate, ADestroyedListenerIsNeverCalled)
{
    Log log;
    {
        Element doomed(&log, "gone", {PluginSelector::willTerminate});
        RegisterLifeCycleListener(&doomed);
    }
    pal::NotificationCenter::Default().Post(pal::kApplicationWillTerminateNotification);
    EXPECT_TRUE(log.empty());
}
} // namespace renderplugin_tests
