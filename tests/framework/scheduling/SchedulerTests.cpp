#include <gtest/gtest.h>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryManager.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/FrameTimer.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Enumerator.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace fwschedulertests
{
using VelmoraRuntime::FrameTimer;
using VelmoraRuntime::LinkedListNode;
using VelmoraRuntime::Scheduler;

class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        VelmoraRuntime::LogChannel::ClearListeners();
        Scheduler::ClearAll();
        // A dispatcher another test made lives on in the scheduler: destroy it so each test
        // starts without one.
        fwtest::Engine().playing = false;
        if (managed::Ref<Scheduler> left = Scheduler::Instance())
            fwtest::DestroyWrapper(left.Get());
        fwtest::Engine().playing = true;
        fwtest::Engine().calls.clear();
        order.clear();
    }
    void TearDown() override { Scheduler::ClearAll(); }
    VelmoraRuntime::Action Note(std::string what)
    {
        return [this, what] { order.push_back(what); };
    }
    std::string Joined() const
    {
        std::string out;
        for (const std::string& s : order)
            out += (out.empty() ? "" : " ") + s;
        return out;
    }
    static void Fail() { managed::RaiseException("System", "InvalidOperationException", "step failed"); }
    std::vector<std::string> order;
};

TEST_F(SchedulerTest, TheDispatcherIsMadeOnlyWhilePlayingAndReplacedOnceDestroyed)
{
    fwtest::Engine().playing = false;
    EXPECT_FALSE(Scheduler::Instance());
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([] { Scheduler::RunCoroutine(nullptr); }));
    EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([] { Scheduler::KillCoroutine(nullptr); }));
    EXPECT_TRUE(fwtest::Engine().calls.empty());

    fwtest::Engine().playing = true;
    managed::Ref<Scheduler> first = Scheduler::Instance();
    ASSERT_TRUE(first);
    EXPECT_EQ((std::vector<std::string>{"create:VelmoraScheduler", "add", "dontDestroy"}), fwtest::Engine().calls);
    EXPECT_EQ(first.Get(), Scheduler::Instance().Get());
    managed::Ref<managed::Object> coroutine = Scheduler::RunCoroutine(nullptr);
    EXPECT_TRUE(coroutine);
    Scheduler::KillCoroutine(coroutine.Get());
    ASSERT_EQ(5u, fwtest::Engine().calls.size());
    EXPECT_EQ("start", fwtest::Engine().calls[3]);
    EXPECT_EQ("stop", fwtest::Engine().calls[4]);

    fwtest::DestroyWrapper(first.Get());
    managed::Ref<Scheduler> second = Scheduler::Instance();
    ASSERT_TRUE(second);
    EXPECT_NE(first.Get(), second.Get());
}

TEST_F(SchedulerTest, ConstructingOrDestroyingADispatcherDropsQueuedWork)
{
    if (managed::Ref<Scheduler> earlier = Scheduler::Instance())
        fwtest::DestroyWrapper(earlier.Get());
    Scheduler::AddFrameListener(Note("listener"));
    Scheduler::PostToMainThread(Note("posted"));
    Scheduler::Delay(Note("next"));
    Scheduler::Delay(Note("delayed"), 0);
    managed::Ref<Scheduler> dispatcher = Scheduler::Instance();
    dispatcher->Update();
    EXPECT_EQ("", Joined());

    Scheduler::AddFrameListener(Note("listener"));
    Scheduler::PostToMainThread(Note("posted"));
    dispatcher->OnDestroy();
    dispatcher->Update();
    EXPECT_EQ("", Joined());
    EXPECT_EQ(0, Scheduler::GetFrameListenerCount());
}

TEST_F(SchedulerTest, OneDrainRunsListenersThenPostedThenNextDrainThenDueDelayedCalls)
{
    Scheduler::Delay(Note("delayed"), 0);
    Scheduler::Delay(Note("next"));
    Scheduler::PostToMainThread(Note("posted"));
    Scheduler::AddFrameListener(Note("listener"));
    Scheduler::Delay([this] {
        order.push_back("requeue");
        Scheduler::PostToMainThread(Note("posted-later"));
        Scheduler::Delay(Note("next-later"));
    });
    Scheduler::Drain();
    EXPECT_EQ("listener posted next requeue delayed", Joined());
    order.clear();
    Scheduler::Drain();
    EXPECT_EQ("listener posted-later next-later", Joined());
}

TEST_F(SchedulerTest, DelayedCallsRunWhenDueInRegistrationOrder)
{
    fwtest::Engine().realtime = 10;
    Scheduler::Delay(Note("a2"), 2);
    Scheduler::Delay(Note("b1"), 1);
    Scheduler::Delay(Note("c2"), 2);
    Scheduler::Delay(Note("zero"), 0);
    Scheduler::Delay(Note("negative"), -5);
    Scheduler::Drain();
    EXPECT_EQ("zero negative", Joined());
    order.clear();
    fwtest::Engine().realtime = 10.5f;
    Scheduler::Drain();
    EXPECT_EQ("", Joined());
    fwtest::Engine().realtime = 11;
    Scheduler::Drain();
    EXPECT_EQ("b1", Joined());
    fwtest::Engine().realtime = 12.5f;
    Scheduler::Drain();
    EXPECT_EQ("b1 a2 c2", Joined());
}

TEST_F(SchedulerTest, AFailingActionIsLoggedAndTheOthersRun)
{
    Scheduler::PostToMainThread(Note("first"));
    Scheduler::PostToMainThread(&SchedulerTest::Fail);
    Scheduler::PostToMainThread(Note("third"));
    Scheduler::Drain();
    EXPECT_EQ("first third", Joined());
    ASSERT_EQ(1u, fwtest::EngineLog().size());
    EXPECT_EQ(0, fwtest::EngineLog()[0].type);
    EXPECT_EQ(0u, fwtest::EngineLog()[0].text.find("System.InvalidOperationException: step failed"));
    Scheduler::Drain();
    EXPECT_EQ(1u, fwtest::EngineLog().size());
}

TEST_F(SchedulerTest, FrameListenersMayRemoveThemselvesAndFailingOnesGo)
{
    int failing = 0, selfRemoving = 0, steady = 0;
    managed::Ref<LinkedListNode> self;
    Scheduler::AddFrameListener([&] {
        ++failing;
        Fail();
    });
    self = Scheduler::AddFrameListener([&] {
        ++selfRemoving;
        Scheduler::RemoveFrameListener(self.Get());
    });
    Scheduler::AddFrameListener([&] { ++steady; });
    Scheduler::Drain();
    Scheduler::Drain();
    Scheduler::Drain();
    EXPECT_EQ(1, failing);
    EXPECT_EQ(1, selfRemoving);
    EXPECT_EQ(3, steady);
    // Logged once, saying the listener is gone, with the failure after it.
    ASSERT_EQ(1u, fwtest::EngineLog().size());
    EXPECT_EQ(0u, fwtest::EngineLog()[0].text.find(std::string(Scheduler::kListenerRemovedLog) +
                                                    "System.InvalidOperationException: step failed"))
        << fwtest::EngineLog()[0].text;
    EXPECT_EQ(1, Scheduler::GetFrameListenerCount());
    EXPECT_EQ("InvalidOperationException", fwtest::RaisedClass([&] { Scheduler::RemoveFrameListener(self.Get()); }));
    EXPECT_EQ("ArgumentNullException", fwtest::RaisedClass([] { Scheduler::RemoveFrameListener(nullptr); }));
}

// A listener that removes the entry the walk would go on with: that entry is not called, and
// every entry still registered is.
TEST_F(SchedulerTest, AListenerMayRemoveTheNextOrAnyOtherListener)
{
    managed::Ref<LinkedListNode> b, c, e;
    Scheduler::AddFrameListener([&] {
        order.push_back("a");
        Scheduler::RemoveFrameListener(b.Get());
        b = nullptr; // nothing but the list held it
    });
    b = Scheduler::AddFrameListener(Note("b"));
    c = Scheduler::AddFrameListener([&] {
        order.push_back("c");
        Scheduler::RemoveFrameListener(e.Get());
        Scheduler::RemoveFrameListener(c.Get());
    });
    Scheduler::AddFrameListener(Note("d"));
    e = Scheduler::AddFrameListener(Note("e"));
    Scheduler::AddFrameListener(Note("f"));
    Scheduler::Drain();
    EXPECT_EQ("a c d f", Joined());
    order.clear();
    Scheduler::Drain();
    EXPECT_EQ("a d f", Joined());
}

TEST_F(SchedulerTest, ASecondDispatcherDrainsTheSameCollections)
{
    managed::Ref<Scheduler> main = Scheduler::Instance();
    managed::Ref<Scheduler> placed = managed::New<Scheduler>();
    int calls = 0;
    Scheduler::AddFrameListener([&] { ++calls; });
    main->Update();
    placed->Update();
    EXPECT_EQ(2, calls);
    EXPECT_NE(placed.Get(), Scheduler::Instance().Get());
}

TEST_F(SchedulerTest, PostsFromOtherThreadsRunOnceEachInPostingOrderPerThread)
{
    const int kThreads = 4, kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                Scheduler::PostToMainThread([&seen, t, i] { seen[size_t(t)].push_back(i); });
            done.fetch_add(1);
        });
    while (done.load() < kThreads)
        Scheduler::Drain();
    for (std::thread& t : threads)
        t.join();
    Scheduler::Drain();
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(size_t(kEach), seen[size_t(t)].size());
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(i, seen[size_t(t)][size_t(i)]);
    }
}

TEST_F(SchedulerTest, APostFromAnotherThreadDuringTheRunWaitsForTheNextDrain)
{
    Scheduler::PostToMainThread([this] {
        std::thread poster([this] { Scheduler::PostToMainThread(Note("from thread")); });
        poster.join();
        order.push_back("poster");
    });
    Scheduler::Drain();
    EXPECT_EQ("poster", Joined());
    Scheduler::Drain();
    EXPECT_EQ("poster from thread", Joined());
}

namespace delegate_detail
{
int g_Hits = 0;
void Hit() { ++g_Hits; }
} // namespace delegate_detail

// The scripts' forms: System.Action delegates through the registered methods, and the one
// Delay name taking one or two arguments.
TEST_F(SchedulerTest, ScriptsPassDelegatesThroughTheRegisteredMethods)
{
    managed::Class* klass = Scheduler::StaticClass();
    ASSERT_NE(nullptr, klass);
    static managed::Method* hit = managed::AddMethod(klass, "FrameworkTestHit", &delegate_detail::Hit);
    managed::Ref<managed::Delegate> action = managed::Delegate::Create(nullptr, hit);
    managed::Method* post = managed::FindMethod(klass, "PostToMainThread", 1);
    managed::Method* delayOne = managed::FindMethod(klass, "Delay", 1);
    managed::Method* delayTwo = managed::FindMethod(klass, "Delay", 2);
    ASSERT_TRUE(post != nullptr && delayOne != nullptr && delayTwo != nullptr);
    managed::Ref<managed::Exception> error;
    void* one[] = {action.Get()};
    float seconds = 1.0f;
    void* two[] = {action.Get(), &seconds};
    delegate_detail::g_Hits = 0;
    post->Invoke(nullptr, one, error);
    delayOne->Invoke(nullptr, one, error);
    delayTwo->Invoke(nullptr, two, error);
    ASSERT_FALSE(error);
    Scheduler::Drain();
    EXPECT_EQ(2, delegate_detail::g_Hits);
    fwtest::Engine().realtime = 1.0f;
    Scheduler::Drain();
    EXPECT_EQ(3, delegate_detail::g_Hits);
}

// A delegate target that, once released, compares equal to none (as the script bridge's
// function targets do once their state is closed).
class ReleasableTarget : public managed::Object
{
    MANAGED_OBJECT(ReleasableTarget)
public:
    bool released = false;
    bool Equals(const managed::Object* other) const override { return other == nullptr ? released : other == this; }
    // A released one fails as the bridge's does once its function went with its state.
    void Hit()
    {
        if (released)
            managed::ThrowNullReference();
        ++delegate_detail::g_Hits;
    }
};

managed::Class* ReleasableTargetClass()
{
    static managed::Class* klass = managed::ClassBuilder<ReleasableTarget>(
                                       *managed::GetOrCreateImage("FrameworkTests.dll"), "FrameworkTests", "ReleasableTarget")
                                       .Method("Hit", &ReleasableTarget::Hit)
                                       .Get();
    return klass;
}

// Calls bound to an engine object: an owner given, or a delegate whose target is one. Once the
// object is destroyed the call is dropped at the next drain, due or not; the others run as
// before. The rows: what the call is bound to, whether the object is destroyed before the call
// is due, and whether it runs.
TEST_F(SchedulerTest, CallsBoundToADestroyedObjectAreDroppedAtTheNextDrain)
{
    managed::Class* klass = Scheduler::StaticClass();
    static managed::Method* hit = managed::AddMethod(klass, "FrameworkTestBoundHit", &delegate_detail::Hit);
    managed::Method* awake = managed::FindMethod(klass, "Awake", 0);
    ASSERT_NE(nullptr, awake);
    enum Form
    {
        kOwnerNext,
        kOwnerDelayed,
        kDelegateTargetNext,
        kDelegateTargetDelayed,
        kStaticDelegateDelayed,
        kNullOwner,
        kScriptTargetDelayed,
    };
    struct Row
    {
        const char* name;
        Form form;
        bool destroyed;
        bool runs;
    } rows[] = {
        {"owner alive, next drain", kOwnerNext, false, true},
        {"owner destroyed, next drain", kOwnerNext, true, false},
        {"owner alive, delayed", kOwnerDelayed, false, true},
        {"owner destroyed before due", kOwnerDelayed, true, false},
        {"delegate's target alive, next drain", kDelegateTargetNext, false, true},
        {"delegate's target destroyed, next drain", kDelegateTargetNext, true, false},
        {"delegate's target destroyed before due", kDelegateTargetDelayed, true, false},
        {"static delegate, nothing bound", kStaticDelegateDelayed, true, true},
        {"null owner", kNullOwner, false, false},
        {"script function alive, delayed", kScriptTargetDelayed, false, true},
        {"script function released before due", kScriptTargetDelayed, true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Scheduler::ClearAll();
        order.clear();
        fwtest::Engine().calls.clear();
        delegate_detail::g_Hits = 0;
        fwtest::Engine().realtime = 0;
        managed::Ref<QuarnEngine::Object> owner = VelmoraRuntime::EngineCalls::CreateGameObject("Owner");
        ASSERT_TRUE(owner);
        // A component of the owner's as a delegate's target (its Awake notes "dontDestroy").
        managed::Ref<Scheduler> component = managed::New<Scheduler>();
        component->m_CachedPtr = owner->m_CachedPtr;
        ReleasableTargetClass();
        managed::Ref<ReleasableTarget> script = managed::New<ReleasableTarget>();
        fwtest::Engine().calls.clear();
        switch (row.form)
        {
        case kOwnerNext:
            Scheduler::Delay(owner.Get(), Note("ran"));
            break;
        case kOwnerDelayed:
            Scheduler::Delay(owner.Get(), Note("ran"), 1.0f);
            break;
        case kDelegateTargetNext:
            Scheduler::DelayDelegate(managed::Delegate::Create(managed::Ref<managed::Object>(component.Get()), awake).Get());
            break;
        case kDelegateTargetDelayed:
            Scheduler::DelayDelegateSeconds(
                managed::Delegate::Create(managed::Ref<managed::Object>(component.Get()), awake).Get(), 1.0f);
            break;
        case kStaticDelegateDelayed:
            Scheduler::DelayDelegateSeconds(managed::Delegate::Create(nullptr, hit).Get(), 1.0f);
            break;
        case kNullOwner:
            Scheduler::Delay(nullptr, Note("ran"), 1.0f);
            break;
        case kScriptTargetDelayed:
            Scheduler::DelayDelegateSeconds(
                managed::Delegate::Create(managed::Ref<managed::Object>(script.Get()),
                                          managed::FindMethod(ReleasableTargetClass(), "Hit", 0))
                    .Get(),
                1.0f);
            break;
        }
        EXPECT_EQ(1, Scheduler::GetPendingCount());
        if (row.destroyed)
        {
            fwtest::DestroyWrapper(owner.Get());
            fwtest::DestroyWrapper(component.Get());
            script->released = true;
            // Dropped at once, not kept until it is due (its captures go with it).
            Scheduler::Drain();
            EXPECT_EQ(row.runs ? 1 : 0, Scheduler::GetPendingCount());
        }
        fwtest::Engine().realtime = 2.0f;
        Scheduler::Drain();
        EXPECT_EQ(0, Scheduler::GetPendingCount());
        const int ran = int(order.size()) + delegate_detail::g_Hits + int(fwtest::Engine().calls.size());
        EXPECT_EQ(row.runs ? 1 : 0, ran);
    }
}

// Script functions as frame listeners and posted calls: once released (their state closed,
// also by an earlier call of the same drain, as a game restart does) they are dropped without
// running and without an error; a bound listener still alive keeps running.
TEST_F(SchedulerTest, ListenersAndPostedCallsOfReleasedScriptFunctionsAreDroppedUnrun)
{
    managed::Method* hitMethod = managed::FindMethod(ReleasableTargetClass(), "Hit", 0);
    ASSERT_NE(nullptr, hitMethod);
    enum Form
    {
        kListener,
        kPosted,
        kPostedAction, // an action made from the delegate (the native bridge's form)
        kDelayedNext,
        kDelayedAction,
        kTimer,
    };
    struct Row
    {
        const char* name;
        Form form;
        bool releasedBefore;   // released before the drain
        bool releasedByEarlier; // released by a call that runs before it in the same drain
        int hits;
    } rows[] = {
        {"listener alive", kListener, false, false, 1},
        {"listener released", kListener, true, false, 0},
        {"listener released by an earlier listener", kListener, false, true, 0},
        {"posted alive", kPosted, false, false, 1},
        {"posted released", kPosted, true, false, 0},
        {"posted released by an earlier posted call", kPosted, false, true, 0},
        {"posted action released", kPostedAction, true, false, 0},
        {"posted action alive", kPostedAction, false, false, 1},
        {"next drain released by an earlier call", kDelayedNext, false, true, 0},
        {"delayed action released before due", kDelayedAction, true, false, 0},
        {"timer alive", kTimer, false, false, 1},
        {"timer released", kTimer, true, false, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Scheduler::ClearAll();
        fwtest::EngineLog().clear();
        delegate_detail::g_Hits = 0;
        managed::Ref<ReleasableTarget> script = managed::New<ReleasableTarget>();
        managed::Ref<managed::Delegate> call =
            managed::Delegate::Create(managed::Ref<managed::Object>(script.Get()), hitMethod);
        auto release = [script] { script->released = true; };
        switch (row.form)
        {
        case kListener:
            if (row.releasedByEarlier)
                Scheduler::AddFrameListener(release);
            Scheduler::AddFrameListenerDelegate(call.Get());
            break;
        case kPosted:
            if (row.releasedByEarlier)
                Scheduler::PostToMainThread(release);
            Scheduler::PostToMainThreadDelegate(call.Get());
            break;
        case kPostedAction:
            Scheduler::PostToMainThread(VelmoraRuntime::Action::FromDelegate(call));
            break;
        case kDelayedNext:
            Scheduler::Delay(release);
            Scheduler::DelayDelegate(call.Get());
            break;
        case kDelayedAction:
            Scheduler::Delay(VelmoraRuntime::Action::FromDelegate(call), 0.0f);
            break;
        case kTimer:
            fwtest::Engine().deltaTime = 1.0f;
            FrameTimer::Create(VelmoraRuntime::Action::FromDelegate(call), 0.5f);
            break;
        }
        if (row.releasedBefore)
            script->released = true;
        Scheduler::Drain();
        EXPECT_EQ(row.hits, delegate_detail::g_Hits);
        EXPECT_TRUE(fwtest::EngineLog().empty()) << fwtest::EngineLog()[0].text;
        if (row.form == kTimer)
        {
            // A released timer's listener went too; a live one keeps firing.
            EXPECT_EQ(row.hits, Scheduler::GetFrameListenerCount());
            Scheduler::Drain();
            EXPECT_EQ(2 * row.hits, delegate_detail::g_Hits);
        }
        if (row.form == kListener)
        {
            // A dropped listener is gone for good; a live one stays.
            const int expected = (row.hits == 1 ? 1 : 0) + (row.releasedByEarlier ? 1 : 0);
            EXPECT_EQ(expected, Scheduler::GetFrameListenerCount());
            Scheduler::Drain();
            EXPECT_EQ(row.hits == 1 ? 2 : 0, delegate_detail::g_Hits);
        }
    }
}

// The scripts' bound form: DelayFor (owner, action) and (owner, action, seconds).
TEST_F(SchedulerTest, ScriptsBindDelayedCallsToAnObjectThroughDelayFor)
{
    managed::Class* klass = Scheduler::StaticClass();
    static managed::Method* hit = managed::AddMethod(klass, "FrameworkTestForHit", &delegate_detail::Hit);
    managed::Ref<managed::Delegate> action = managed::Delegate::Create(nullptr, hit);
    managed::Method* forTwo = managed::FindMethod(klass, "DelayFor", 2);
    managed::Method* forThree = managed::FindMethod(klass, "DelayFor", 3);
    ASSERT_TRUE(forTwo != nullptr && forThree != nullptr);
    managed::Ref<QuarnEngine::Object> kept = VelmoraRuntime::EngineCalls::CreateGameObject("Kept");
    managed::Ref<QuarnEngine::Object> gone = VelmoraRuntime::EngineCalls::CreateGameObject("Gone");
    managed::Ref<managed::Exception> error;
    float seconds = 1.0f;
    void* keptTwo[] = {kept.Get(), action.Get()};
    void* keptThree[] = {kept.Get(), action.Get(), &seconds};
    void* goneTwo[] = {gone.Get(), action.Get()};
    void* goneThree[] = {gone.Get(), action.Get(), &seconds};
    delegate_detail::g_Hits = 0;
    fwtest::Engine().realtime = 0;
    forTwo->Invoke(nullptr, keptTwo, error);
    forThree->Invoke(nullptr, keptThree, error);
    forTwo->Invoke(nullptr, goneTwo, error);
    forThree->Invoke(nullptr, goneThree, error);
    ASSERT_FALSE(error);
    fwtest::DestroyWrapper(gone.Get());
    Scheduler::Drain();
    EXPECT_EQ(1, delegate_detail::g_Hits);
    fwtest::Engine().realtime = 1.0f;
    Scheduler::Drain();
    EXPECT_EQ(2, delegate_detail::g_Hits);
    EXPECT_EQ(0, Scheduler::GetPendingCount());
}

namespace memory_detail
{
struct Counts
{
    int64_t allocations = 0;
    int64_t bytes = 0;
};
Counts Read()
{
    Counts c;
    MemoryManager& m = GetMemoryManager();
    for (int i = 0; i < m.GetAllocatorCount(); ++i)
        if (BaseAllocator* a = m.GetAllocatorAt(i))
        {
            c.allocations += a->GetNumberOfAllocations();
            c.bytes += int64_t(a->GetAllocatedMemorySize());
        }
    return c;
}
} // namespace memory_detail

TEST_F(SchedulerTest, ADrainWithNothingDelayedAllocatesNothing)
{
    int ticks = 0;
    for (int i = 0; i < 100; ++i)
        Scheduler::AddFrameListener([&ticks] { ++ticks; });
    // The lists reach their working size once.
    for (int i = 0; i < 8; ++i)
        Scheduler::PostToMainThread([&ticks] { ++ticks; });
    Scheduler::Drain();
    Scheduler::Drain();
    memory_detail::Counts before = memory_detail::Read();
    for (int frame = 0; frame < 50; ++frame)
        Scheduler::Drain();
    memory_detail::Counts after = memory_detail::Read();
    EXPECT_EQ(before.allocations, after.allocations);
    EXPECT_EQ(before.bytes, after.bytes);
    EXPECT_EQ(100 * 52 + 8, ticks);
}

TEST_F(SchedulerTest, TimersFireAtMostOncePerFrameAndRestartFromTheInterval)
{
    int fired = 0;
    std::vector<int> firedAt;
    int frame = 0;
    managed::Ref<FrameTimer> timer = FrameTimer::Create(
        [&] {
            ++fired;
            firedAt.push_back(frame);
        },
        0.5f);
    fwtest::Engine().deltaTime = 0.2f;
    for (frame = 1; frame <= 6; ++frame)
        Scheduler::Drain();
    EXPECT_EQ((std::vector<int>{3, 6}), firedAt);
    EXPECT_FLOAT_EQ(0.5f, timer->get_TimeLeft());

    // A huge frame still fires once.
    fwtest::Engine().deltaTime = 10.0f;
    Scheduler::Drain();
    EXPECT_EQ(3, fired);
    timer->Stop();
    Scheduler::Drain();
    EXPECT_EQ(3, fired);
    EXPECT_EQ("ArgumentNullException", fwtest::RaisedClass([&] { timer->Stop(); }));
}

TEST_F(SchedulerTest, TimerSpeedScalesAndFailingCallbacksKeepTheTimer)
{
    int fired = 0;
    int frame = 0, firstAt = 0;
    managed::Ref<FrameTimer> timer = FrameTimer::Create(
        [&] {
            if (fired++ == 0)
                firstAt = frame;
            Fail();
        },
        1.0f, 1.0f);
    timer->set_Speed(2.0f);
    fwtest::Engine().deltaTime = 0.125f; // exact in binary: 0.25 counted per frame
    for (frame = 1; frame <= 10; ++frame)
        Scheduler::Drain();
    EXPECT_EQ(4, firstAt);
    EXPECT_EQ(2, fired);
    ASSERT_EQ(2u, fwtest::EngineLog().size());
    EXPECT_NE(std::string::npos, fwtest::EngineLog()[0].text.find("step failed"));
    timer->set_Speed(0);
    Scheduler::Drain();
    EXPECT_EQ(2, fired);
    EXPECT_EQ(1, Scheduler::GetFrameListenerCount());
    timer->Stop();
}

// A delegate with live and gone entries, however it is called: the gone entries (a script
// function released with its state, a weak target collected, an engine object destroyed) are
// skipped by the delegate itself and the live ones run, with no error; one whose every entry is gone runs nothing and
// its listener or timer goes. The rows: the entries, in order, and the live calls counted.
TEST_F(SchedulerTest, AMulticastDelegateWithGoneEntriesCallsOnlyTheLiveOnesWhereverItIsCalled)
{
    managed::Method* hitMethod = managed::FindMethod(ReleasableTargetClass(), "Hit", 0);
    ASSERT_NE(nullptr, hitMethod);
    static managed::Method* staticHit =
        managed::AddMethod(Scheduler::StaticClass(), "FrameworkTestMixedHit", &delegate_detail::Hit);
    enum Entry
    {
        kLive,     // a live script function
        kReleased, // a script function released with its state
        kStatic,   // a static method (no target: always runs)
        kCollected, // a weak target collected
        kDestroyed, // a component of a destroyed game object
    };
    struct Row
    {
        const char* name;
        std::vector<Entry> entries;
        int hits;
    } rows[] = {
        {"released then live", {kReleased, kLive}, 1},
        {"live then released", {kLive, kReleased}, 1},
        {"released, static, live", {kReleased, kStatic, kLive}, 2},
        {"collected then live", {kCollected, kLive}, 1},
        {"all released", {kReleased, kReleased}, 0},
        {"all live", {kLive, kLive}, 2},
        {"destroyed then live", {kDestroyed, kLive}, 1},
        {"static, destroyed", {kStatic, kDestroyed}, 1},
        {"all destroyed", {kDestroyed, kDestroyed}, 0},
    };
    enum Consumer
    {
        kInvoke,
        kActionCall,
        kPosted,
        kListener,
        kNextDrain,
        kTimer,
        kConsumerCount,
    };
    const char* consumerNames[] = {"Delegate::Invoke", "action called", "posted", "listener", "next drain", "timer"};
    for (const Row& row : rows)
    {
        for (int consumer = 0; consumer < kConsumerCount; ++consumer)
        {
            SCOPED_TRACE(std::string(row.name) + ", " + consumerNames[consumer]);
            Scheduler::ClearAll();
            fwtest::EngineLog().clear();
            delegate_detail::g_Hits = 0;
            std::vector<managed::Ref<ReleasableTarget>> targets;
            std::vector<managed::Ref<QuarnEngine::Object>> destroyed;
            managed::Ref<managed::Delegate> call;
            for (Entry entry : row.entries)
            {
                managed::Ref<managed::Delegate> one;
                if (entry == kStatic)
                {
                    one = managed::Delegate::Create(nullptr, staticHit);
                }
                else if (entry == kDestroyed)
                {
                    managed::Ref<QuarnEngine::Object> owner = VelmoraRuntime::EngineCalls::CreateGameObject("Gone");
                    ASSERT_TRUE(owner);
                    managed::Ref<Scheduler> component = managed::New<Scheduler>();
                    component->m_CachedPtr = owner->m_CachedPtr;
                    one = managed::Delegate::Create(managed::Ref<managed::Object>(component.Get()), staticHit);
                    destroyed.push_back(owner);
                    destroyed.push_back(managed::Ref<QuarnEngine::Object>(component.Get()));
                }
                else
                {
                    managed::Ref<ReleasableTarget> target = managed::New<ReleasableTarget>();
                    one = managed::Delegate::Create(managed::Ref<managed::Object>(target.Get()), hitMethod, nullptr,
                                                    entry == kCollected ? managed::kDelegateTargetWeak
                                                                        : managed::kDelegateTargetStrong);
                    target->released = entry == kReleased;
                    if (entry != kCollected)
                        targets.push_back(target);
                }
                call = managed::Delegate::Combine(call, one);
            }
            ASSERT_EQ(int(row.entries.size()), call->GetInvocationCount());
            for (const managed::Ref<QuarnEngine::Object>& object : destroyed)
                fwtest::DestroyWrapper(object.Get());
            fwtest::Engine().calls.clear();
            bool allGone = row.hits == 0;
            switch (Consumer(consumer))
            {
            case kInvoke:
            {
                managed::Ref<managed::Exception> error;
                call->Invoke(nullptr, error);
                EXPECT_FALSE(error);
                break;
            }
            case kActionCall:
            {
                VelmoraRuntime::Action action = VelmoraRuntime::Action::FromDelegate(call);
                EXPECT_EQ(allGone, action.IsGone());
                EXPECT_NO_THROW(action());
                break;
            }
            case kPosted:
                Scheduler::PostToMainThreadDelegate(call.Get());
                Scheduler::Drain();
                break;
            case kListener:
                Scheduler::AddFrameListenerDelegate(call.Get());
                Scheduler::Drain();
                EXPECT_EQ(allGone ? 0 : 1, Scheduler::GetFrameListenerCount());
                break;
            case kNextDrain:
                Scheduler::DelayDelegate(call.Get());
                Scheduler::Drain();
                break;
            case kTimer:
                fwtest::Engine().deltaTime = 1.0f;
                FrameTimer::Create(VelmoraRuntime::Action::FromDelegate(call), 0.5f);
                Scheduler::Drain();
                EXPECT_EQ(allGone ? 0 : 1, Scheduler::GetFrameListenerCount());
                break;
            case kConsumerCount:
                break;
            }
            EXPECT_EQ(row.hits, delegate_detail::g_Hits);
            EXPECT_TRUE(fwtest::EngineLog().empty()) << fwtest::EngineLog()[0].text;
        }
    }
}
} // namespace fwschedulertests

namespace fwschedulertests
{
// The delays a script's arithmetic hands the dispatcher, all bound and unbound, against the rule
// "due at now + seconds, run at the first drain at or after it": a NaN is no delay (as a due time
// it would never come, and the call would wait for the life of the process), an infinite delay
// never comes, a huge one neither within the test.
TEST_F(SchedulerTest, HostileDelaysRunAtTheirDueTimeAndNoneWaitsForeverUnasked)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        float seconds;
        int drain; // the drain it runs at (realtime 10, 10, 10.5, 20, 1e6); -1 never
    } rows[] = {
        {"zero", 0, 0},    {"negative", -1, 0}, {"minus-infinity", -inf, 0}, {"nan", nan, 0},
        {"tiny", 1e-30f, 0}, {"half", 0.5f, 2},  {"ten", 10, 3},            {"huge", 1e30f, -1},
        {"infinity", inf, -1},
    };
    managed::Ref<QuarnEngine::Object> owner = VelmoraRuntime::EngineCalls::CreateGameObject("Owner");
    ASSERT_TRUE(owner);
    fwtest::Engine().realtime = 10;
    for (const auto& row : rows)
    {
        Scheduler::Delay(Note(std::string(row.name)), row.seconds);
        Scheduler::Delay(owner.Get(), Note(std::string("owned-") + row.name), row.seconds);
    }
    const float times[] = {10, 10, 10.5f, 20, 1e6f};
    for (int drain = 0; drain < 5; ++drain)
    {
        SCOPED_TRACE(drain);
        order.clear();
        fwtest::Engine().realtime = times[drain];
        Scheduler::Drain();
        // Registration order: each unbound call was registered just before its bound twin.
        std::string model;
        for (const auto& row : rows)
            if (row.drain == drain)
                model += (model.empty() ? "" : " ") + std::string(row.name) + " owned-" + row.name;
        EXPECT_EQ(Joined(), model);
    }
    // Only what asked never to come is left.
    EXPECT_EQ(Scheduler::GetPendingCount(), 4);
}
} // namespace fwschedulertests
