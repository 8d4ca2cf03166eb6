#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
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

// What the native listeners of the test write to.
struct Heard
{
    std::string* calls;
    const char* tag;
};
void NoteHeard(void* target, const std::string& parameter, const QuarnEngine::AnimatorStateInfo&)
{
    auto* h = static_cast<Heard*>(target);
    *h->calls += std::string(h->tag) + parameter + ";";
}

TEST(AnimatorEventDispatcherTest, ChangesDuringADispatchAreSeenAsByAWalkOfTheList)
{
    fwtest::Start();
    managed::Ref<AnimatorEventDispatcher> dispatcher = managed::New<AnimatorEventDispatcher>();
    QuarnEngine::AnimatorStateInfo state;
    std::string calls;
    Heard nativeA{&calls, "A"}, nativeC{&calls, "C"}, nativeStep{&calls, "S"};
    auto a = dispatcher->ListenEvent("Hit", &NoteHeard, &nativeA);
    managed::Ref<VelmoraRuntime::LinkedListHandle> c, added, step;
    bool changed = false;
    // B (a callback) adds a listener at the end, takes C out and raises another event inside:
    // C is not reached, the new one is.
    auto b = dispatcher->ListenEvent("Hit", [&](const std::string& p, const QuarnEngine::AnimatorStateInfo& s) {
        calls += "B" + p + ";";
        if (changed)
            return;
        changed = true;
        added = dispatcher->ListenEvent("Hit", [&](const std::string& q, const QuarnEngine::AnimatorStateInfo&) {
            calls += "N" + q + ";";
        });
        c->ReleaseEntry();
        dispatcher->Dispatch("Step", "inner", s);
    });
    c = dispatcher->ListenEvent("Hit", &NoteHeard, &nativeC);
    step = dispatcher->ListenEvent("Step", &NoteHeard, &nativeStep);
    EXPECT_FALSE(dispatcher->ListenEvent("Hit", VelmoraRuntime::AnimatorEventFunction(), &nativeA)->List); // refused
    dispatcher->Dispatch("Hit", "1", state);
    EXPECT_EQ(calls, "A1;B1;Sinner;N1;");
    // The id form is the same event; ids are shared by all dispatchers and stay what they were.
    calls.clear();
    const int32_t hit = AnimatorEventDispatcher::EventId("Hit");
    EXPECT_EQ(AnimatorEventDispatcher::FindEventId("Hit"), hit);
    EXPECT_EQ(AnimatorEventDispatcher::EventId("Hit"), hit);
    EXPECT_EQ(AnimatorEventDispatcher::FindEventId("NoOneEverListensToThis"), -1);
    dispatcher->Dispatch(hit, "2", state);
    dispatcher->Dispatch(AnimatorEventDispatcher::EventId("Step"), "3", state);
    dispatcher->Dispatch(-1, "x", state);
    EXPECT_EQ(calls, "A2;B2;N2;S3;");
    EXPECT_EQ(dispatcher->ListenerCount("Hit"), 3);
    // A once-listener between native ones; a listener that releases itself.
    calls.clear();
    auto once = dispatcher->ListenEventOnce("Hit", [&](const std::string& p, const QuarnEngine::AnimatorStateInfo&) {
        calls += "O" + p + ";";
    });
    a->ReleaseEntry();
    managed::Ref<VelmoraRuntime::LinkedListHandle> self;
    self = dispatcher->ListenEvent("Hit", [&](const std::string& p, const QuarnEngine::AnimatorStateInfo&) {
        calls += "R" + p + ";";
        self->ReleaseEntry();
    });
    dispatcher->Dispatch("Hit", "4", state);
    dispatcher->Dispatch("Hit", "5", state);
    EXPECT_EQ(calls, "B4;N4;O4;R4;B5;N5;");
    // Handles released after their dispatcher is gone touch nothing of it.
    dispatcher = nullptr;
    b->ReleaseEntry();
    added->ReleaseEntry();
    step->ReleaseEntry();
}

// Sets its flag when the callback holding it is destroyed.
struct Sentinel
{
    explicit Sentinel(bool* f) : flag(f) {}
    Sentinel(const Sentinel&) = delete;
    ~Sentinel() { *flag = true; }
    bool* flag;
};

TEST(AnimatorEventDispatcherTest, NestedDispatchesSeeARemovalAsWalksOfTheListWould)
{
    fwtest::Start();
    managed::Ref<AnimatorEventDispatcher> dispatcher = managed::New<AnimatorEventDispatcher>();
    QuarnEngine::AnimatorStateInfo state;
    std::string calls;
    int depth = 0;
    Heard nativeB{&calls, "B"};
    managed::Ref<VelmoraRuntime::LinkedListHandle> dHandle, stepHandle;
    bool dGone = false;
    bool dGoneAtLastCall = true;
    auto a = dispatcher->ListenEvent("Hit", [&](const std::string&, const QuarnEngine::AnimatorStateInfo& s) {
        calls += "A" + std::to_string(depth) + ";";
        if (depth == 0)
        {
            ++depth;
            dispatcher->Dispatch("Hit", "", s); // the same event again, inside
            --depth;
        }
    });
    auto b = dispatcher->ListenEvent("Hit", &NoteHeard, &nativeB);
    auto c = dispatcher->ListenEvent("Hit", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        calls += "C" + std::to_string(depth) + ";";
        if (depth == 1)
            dHandle->ReleaseEntry(); // the inner walk's next entry; the outer one has not got there
        else
            stepHandle = dispatcher->ListenEvent("Step", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
                calls += "S;";
            });
    });
    auto sentinel = std::make_shared<Sentinel>(&dGone);
    dHandle = dispatcher->ListenEvent("Hit", [&, sentinel](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        calls += "D" + std::to_string(depth) + ";";
    });
    sentinel.reset();
    auto e = dispatcher->ListenEvent("Hit", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        calls += "E" + std::to_string(depth) + ";";
        dGoneAtLastCall = dGone;
    });
    dispatcher->Dispatch("Hit", "", state);
    // B has no depth: it writes its tag and the (empty) parameter.
    EXPECT_EQ(calls, "A0;A1;B;C1;E1;B;C0;E0;");
    // The removed listener lived until the outer walk was over.
    EXPECT_FALSE(dGoneAtLastCall);
    EXPECT_TRUE(dGone);
    EXPECT_EQ(dispatcher->ListenerCount("Hit"), 4);
    calls.clear();
    dispatcher->Dispatch("Step", "", state);
    EXPECT_EQ(calls, "S;");
}

TEST(AnimatorEventDispatcherTest, AListenerThatThrowsLeavesTheDispatcherUsable)
{
    fwtest::Start();
    managed::Ref<AnimatorEventDispatcher> dispatcher = managed::New<AnimatorEventDispatcher>();
    QuarnEngine::AnimatorStateInfo state;
    std::string calls;
    bool armed = true;
    auto thrower = dispatcher->ListenEvent("Hit", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        calls += "T;";
        if (armed)
            throw std::runtime_error("listener failed");
    });
    auto after = dispatcher->ListenEvent("Hit", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        calls += "X;";
    });
    EXPECT_THROW(dispatcher->Dispatch("Hit", "", state), std::runtime_error);
    EXPECT_EQ(calls, "T;");
    // Changes after the failed dispatch find no dispatch in progress.
    armed = false;
    auto added = dispatcher->ListenEvent("Hit", [&](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
        calls += "N;";
    });
    after->ReleaseEntry();
    calls.clear();
    dispatcher->Dispatch("Hit", "", state);
    EXPECT_EQ(calls, "T;N;");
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
