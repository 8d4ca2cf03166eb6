#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace animatoreventdispatchertests
{
using VelmoraRuntime::AnimatorEvent;
using VelmoraRuntime::AnimatorEventDispatcher;
using VelmoraRuntime::AnimatorTimelineEvent;

TEST(AnimatorEventDispatcherTest, ListenersRunInOrderAndOnceListenersOnlyOnce)
{
    fwtest::Start();
    managed::Ref<AnimatorEventDispatcher> dispatcher = managed::New<AnimatorEventDispatcher>();
    QuarnEngine::AnimatorStateInfo state;
    state.m_Name = 42;
    std::string calls;
    auto note = [&](const char* tag) {
        return [&calls, tag](const std::string& parameter, const QuarnEngine::AnimatorStateInfo& s) {
            calls += std::string(tag) + parameter + std::to_string(s.m_Name) + ";";
        };
    };
    dispatcher->Dispatch("Hit", "x", state); // nobody listens: ignored
    auto a = dispatcher->ListenEvent("Hit", note("a"));
    auto once = dispatcher->ListenEventOnce("Hit", note("once"));
    auto b = dispatcher->ListenEvent("Hit", note("b"));
    auto other = dispatcher->ListenEvent("hit", note("lower")); // names are compared exactly
    dispatcher->Dispatch("Hit", "p", state);
    EXPECT_EQ(calls, "ap42;oncep42;bp42;");
    calls.clear();
    dispatcher->Dispatch("Hit", "q", state);
    EXPECT_EQ(calls, "aq42;bq42;");
    EXPECT_EQ(dispatcher->ListenerCount("Hit"), 2);
    // A listener that releases another one while dispatching.
    calls.clear();
    managed::Ref<VelmoraRuntime::LinkedListHandle> victim = b;
    auto killer = dispatcher->ListenEvent("Hit", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        calls += "k;";
        victim->ReleaseEntry();
    });
    a->ReleaseEntry();
    dispatcher->Dispatch("Hit", "r", state);
    EXPECT_EQ(calls, "br42;k;");
    calls.clear();
    dispatcher->Dispatch("Hit", "s", state);
    EXPECT_EQ(calls, "k;");
}

TEST(AnimatorEventDispatcherTest, AListenerWithoutACallbackIsRefused)
{
    fwtest::Start();
    managed::Ref<AnimatorEventDispatcher> dispatcher = managed::New<AnimatorEventDispatcher>();
    auto empty = dispatcher->ListenEventOnce("Hit", VelmoraRuntime::AnimatorEventCallback());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->List);
    auto plain = dispatcher->ListenEvent("Hit", VelmoraRuntime::AnimatorEventCallback());
    EXPECT_FALSE(plain->List);
    EXPECT_EQ(dispatcher->ListenerCount("Hit"), 0);
    QuarnEngine::AnimatorStateInfo state;
    dispatcher->Dispatch("Hit", "", state); // nothing registered, nothing fails
    empty->ReleaseEntry();
}

std::vector<AnimatorTimelineEvent> Timeline(std::initializer_list<float> times)
{
    std::vector<AnimatorTimelineEvent> events;
    for (float t : times)
    {
        AnimatorTimelineEvent e;
        e.normalizedTime = t;
        e.action.eventName = std::to_string(t);
        events.push_back(e);
    }
    VelmoraRuntime::AnimatorTimelineEnter(events);
    return events;
}

TEST(AnimatorTimelineTest, EventsFireOncePerLoopAndAreCaughtUpAtTheBoundary)
{
    std::vector<std::string> fired;
    auto fire = [&](const AnimatorEvent& e) { fired.push_back(e.eventName); };
    // Three loops stepped finely: the 0.5 event fires three times.
    std::vector<AnimatorTimelineEvent> events = Timeline({0.5f});
    for (int step = 0; step <= 30; ++step)
        VelmoraRuntime::AnimatorTimelineUpdate(events, float(step) * 0.1f - 0.001f, fire);
    EXPECT_EQ(fired.size(), 3u);
    // A step from loop 0 at 0.4 to loop 1 at 0.2: caught up at the boundary, then again at 1.5.
    fired.clear();
    events = Timeline({0.5f});
    VelmoraRuntime::AnimatorTimelineUpdate(events, 0.4f, fire);
    EXPECT_TRUE(fired.empty());
    VelmoraRuntime::AnimatorTimelineUpdate(events, 1.2f, fire);
    EXPECT_EQ(fired.size(), 1u);
    VelmoraRuntime::AnimatorTimelineUpdate(events, 1.5f, fire);
    EXPECT_EQ(fired.size(), 2u);
    // 1.5 never fires; -0.1 fires at the first update of every loop and is never caught up.
    fired.clear();
    events = Timeline({1.5f, -0.1f});
    for (float t : {0.1f, 0.6f, 0.95f, 1.05f, 1.7f, 2.3f})
        VelmoraRuntime::AnimatorTimelineUpdate(events, t, fire);
    const std::vector<std::string> expected = {"-0.100000", "-0.100000", "-0.100000"};
    EXPECT_EQ(fired, expected);
}
} // namespace animatoreventdispatchertests
