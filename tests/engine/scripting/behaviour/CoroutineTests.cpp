#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace coroutinetests
{
using behaviourtest::Calls;
using behaviourtest::Joined;

class CoroutineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        go = world.MakeGameObject("runner");
        b = world.AddScript(*go, behaviourtest::SteeredClass());
        go->Activate();
        world.Frame();
        Calls().clear();
        behaviourtest::Logged().clear();
    }
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& c : Calls())
            n += c == name;
        return n;
    }
    behaviourtest::World world;
    GameObject* go = nullptr;
    ManagedBehaviour* b = nullptr;
};

TEST_F(CoroutineTest, YieldNullResumesAfterUpdateOfTheNextFrame)
{
    Coroutine* c = b->StartCoroutineByName("Counter", nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Joined(), "co:1");
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined(), "s:Update co:2");
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined(), "s:Update co:3");
    EXPECT_EQ(b->CountCoroutines(), 0);
}

TEST_F(CoroutineTest, EnumeratorFinishingInItsFirstStepIsNeverScheduled)
{
    const size_t before = world.Delayed().GetCallCount();
    EXPECT_EQ(b->StartCoroutineByName("Immediate", nullptr), nullptr);
    EXPECT_EQ(Joined(), "immediate");
    EXPECT_EQ(world.Delayed().GetCallCount(), before);
    EXPECT_EQ(b->CountCoroutines(), 0);
}

TEST_F(CoroutineTest, WaitForSecondsWaitsForTheDelay)
{
    b->StartCoroutineByName("WaitSeconds", nullptr);
    for (int i = 0; i < 9; ++i)
        world.Frame(0.1);
    EXPECT_EQ(Count("ws:after"), 0);
    for (int i = 0; i < 3; ++i)
        world.Frame(0.1);
    EXPECT_EQ(Count("ws:after"), 1);
}

TEST_F(CoroutineTest, NaNWaitLogsAndNeverResumes)
{
    b->StartCoroutineByName("NaNWait", nullptr);
    EXPECT_TRUE(behaviourtest::LogContains(
        "float.NaN has been passed into WaitForSeconds which will result in an infinite wait time."));
    for (int i = 0; i < 5; ++i)
        world.Frame(10);
    EXPECT_EQ(Count("nan:after"), 0);
}

TEST_F(CoroutineTest, NestedParentResumesInTheChildsLastStep)
{
    b->StartCoroutineByName("Nested", nullptr);
    EXPECT_EQ(Joined(), "outer:1 inner:1");
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined(), "s:Update inner:2 outer:2");
}

TEST_F(CoroutineTest, EndOfFrameAndFixedUpdateResumeAtTheirPasses)
{
    b->StartCoroutineByName("EndOfFrame", nullptr);
    b->StartCoroutineByName("Fixed", nullptr);
    world.Frame(0.05);
    world.Frame(0.05);
    EXPECT_EQ(Count("eof"), 1);
    EXPECT_EQ(Count("fixed"), 1);
}

TEST_F(CoroutineTest, ExceptionEndsOnlyThatCoroutine)
{
    b->StartCoroutineByName("Throws", nullptr);
    b->StartCoroutineByName("Counter", nullptr);
    world.Frame();
    world.Frame();
    EXPECT_TRUE(behaviourtest::LogContains("step failed"));
    EXPECT_EQ(Count("co:3"), 1);
    EXPECT_EQ(b->CountCoroutines(), 0);
}

TEST_F(CoroutineTest, StoppingByNameStopsAllPendingOfThatName)
{
    b->StartCoroutineByName("Counter", nullptr);
    b->StartCoroutineByName("Counter", nullptr);
    EXPECT_EQ(b->CountCoroutines(), 2);
    b->StopCoroutineByName("Counter");
    EXPECT_EQ(b->CountCoroutines(), 0);
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Joined(), "s:Update");
}

TEST_F(CoroutineTest, StoppingAParentByEnumeratorCancelsItsChild)
{
    ScriptingObjectPtr enumerator = nullptr;
    {
        ScriptingExceptionPtr e = nullptr;
        enumerator = b->InvokeWithArgument(b->FindMethod("Nested"), 0, nullptr, &e);
    }
    managed::Ref<managed::Object> keep(static_cast<managed::Object*>(enumerator));
    Coroutine* c = b->StartCoroutineManaged(enumerator);
    ASSERT_NE(c, nullptr);
    b->StopCoroutineByEnumerator(enumerator);
    Calls().clear();
    world.Frame();
    EXPECT_EQ(Count("inner:2"), 0);
    EXPECT_EQ(Count("outer:2"), 0);
    b->StopAllCoroutines();
    EXPECT_EQ(b->CountCoroutines(), 0);
}

TEST_F(CoroutineTest, DeactivationStopsCoroutinesButDisablingDoesNot)
{
    b->StartCoroutineByName("Counter", nullptr);
    b->SetEnabled(false);
    world.Frame();
    EXPECT_EQ(Count("co:2"), 1);
    go->Deactivate();
    EXPECT_EQ(b->CountCoroutines(), 0);
    world.Frame();
    EXPECT_EQ(Count("co:3"), 0);
}

TEST_F(CoroutineTest, InactiveGameObjectAndUnknownNameAreReported)
{
    EXPECT_EQ(b->StartCoroutineByName("Missing", nullptr), nullptr);
    EXPECT_TRUE(behaviourtest::LogContains("Coroutine 'Missing' couldn't be started!"));
    go->Deactivate();
    EXPECT_EQ(b->StartCoroutineByName("Counter", nullptr), nullptr);
    EXPECT_TRUE(behaviourtest::LogContains(
        "Coroutine 'Counter' couldn't be started because the the game object 'runner' is inactive!"));
}

// An operation the test completes.
class TestOperation : public AsyncOperation
{
public:
    TestOperation() : AsyncOperation(kMemDefault) {}
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.f : 0.f; }
    bool done = false;
};

TEST_F(CoroutineTest, AsyncOperationResumesThroughItsCompletionHookOnce)
{
    TestOperation* operation = new (kMemDefault, 16, __FILE__, __LINE__) TestOperation();
    managed::Ref<QuarnEngine::AsyncOperation> wrapper = managed::New<QuarnEngine::AsyncOperation>();
    wrapper->m_Ptr = operation;
    behaviourtest::Steered::asyncOperationObject = wrapper.Get();
    b->StartCoroutineByName("YieldAsync", nullptr);
    EXPECT_TRUE(operation->HasCompletionHook());
    // A second coroutine yielding the same operation is refused and resumes next frame.
    b->StartCoroutineByName("YieldAsync", nullptr);
    EXPECT_TRUE(behaviourtest::LogContains("This asynchronous operation is already being yielded from another "
                                           "coroutine. An asynchronous operation can only be yielded once."));
    world.Frame();
    EXPECT_EQ(Count("async:after"), 1);
    operation->done = true;
    operation->InvokeCoroutine();
    EXPECT_EQ(Count("async:after"), 2);
    EXPECT_EQ(b->CountCoroutines(), 0);
    behaviourtest::Steered::asyncOperationObject = nullptr;
    operation->Release();
}

TEST_F(CoroutineTest, ManagedCoroutineObjectKeepsTheRecordUntilReleased)
{
    Coroutine* c = b->StartCoroutineByName("Counter", nullptr);
    ASSERT_NE(c, nullptr);
    const int live = Coroutine::LiveCount();
    ScriptingObjectPtr object = Coroutine::MakeManaged(c);
    ASSERT_NE(object, nullptr);
    world.Frame();
    world.Frame();
    // Finished, but the managed object still refers to the record.
    EXPECT_EQ(Coroutine::LiveCount(), live);
    EXPECT_TRUE(c->done);
    // The managed object's finaliser (on the main thread) frees it.
    ScriptingGarbageCollect();
    EXPECT_EQ(Coroutine::LiveCount(), live - 1);
}
TEST_F(CoroutineTest, OnlyOneCoroutineMayWaitForAnother)
{
    Coroutine* counter = b->StartCoroutineByName("Counter", nullptr);
    ASSERT_NE(counter, nullptr);
    managed::Ref<managed::Object> handle(static_cast<managed::Object*>(Coroutine::MakeManaged(counter)));
    behaviourtest::Steered::awaitedCoroutine = handle.Get();
    b->StartCoroutineByName("WaitOther", nullptr);
    b->StartCoroutineByName("WaitOther", nullptr);
    EXPECT_TRUE(behaviourtest::LogContains(
        "Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another "
        "coroutine!"));
    world.Frame();
    EXPECT_EQ(Count("wait:after"), 0);
    world.Frame();
    // The waiter resumes in the same pass as the awaited coroutine's last step.
    EXPECT_EQ(Count("co:3"), 1);
    EXPECT_EQ(Count("wait:after"), 1);
    // A finished coroutine is waited for without delay.
    b->StartCoroutineByName("WaitOther", nullptr);
    EXPECT_EQ(Count("wait:after"), 2);
    behaviourtest::Steered::awaitedCoroutine = nullptr;
}
TEST_F(CoroutineTest, ManagedCoroutineDroppedOnAnotherThreadIsReleasedOnTheMainThread)
{
    Coroutine* c = b->StartCoroutineByName("Counter", nullptr);
    ASSERT_NE(c, nullptr);
    const int live = Coroutine::LiveCount();
    managed::Ref<managed::Object> object(static_cast<managed::Object*>(Coroutine::MakeManaged(c)));
    // Only this reference and the thread's local keep it: drop the local first.
    ScriptingGarbageCollect();
    world.Frame();
    world.Frame();
    ASSERT_TRUE(c->done);
    std::thread worker([&object] { object = nullptr; });
    worker.join();
    // The finaliser waits for the main thread: the record is still there.
    EXPECT_EQ(Coroutine::LiveCount(), live);
    ScriptingGarbageCollect();
    EXPECT_EQ(Coroutine::LiveCount(), live - 1);
}

TEST_F(CoroutineTest, StoppingByRecordAndNonEnumeratorsAreReported)
{
    Coroutine* c = b->StartCoroutineByName("Counter", nullptr);
    ASSERT_NE(c, nullptr);
    b->StopCoroutineByCoroutine(c);
    EXPECT_EQ(b->CountCoroutines(), 0);
    world.Frame();
    EXPECT_EQ(Count("co:2"), 0);
    b->StopCoroutineByCoroutine(nullptr);
    b->StopCoroutineByEnumerator(nullptr);

    // An object that is no enumerator: the plain message, nothing started.
    managed::Ref<managed::String> notEnumerator = managed::String::NewUTF8("x");
    EXPECT_EQ(b->StartCoroutineManaged(notEnumerator.Get()), nullptr);
    bool plain = false;
    for (const auto& e : behaviourtest::Logged())
        plain |= e.message == "Coroutine couldn't be started!" && e.mode == kLogModeLog && e.instanceID == b->GetInstanceID();
    EXPECT_TRUE(plain);
}

TEST_F(CoroutineTest, ContinueForAnotherObjectIsAFailure)
{
    Coroutine* c = b->StartCoroutineByName("Counter", nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Coroutine::Continue(go, c), 1);
    EXPECT_TRUE(behaviourtest::LogContains("Coroutine continue failure"));
    EXPECT_EQ(Count("co:2"), 0);
}
namespace
{
// Steps for ever, noting "<name>:<step>" and running the action it is handed once, in its
// next step.
managed::Enumerator Looping(const char* name, std::function<void()>* action)
{
    for (int step = 1;; ++step)
    {
        Calls().push_back(std::string(name) + ":" + std::to_string(step));
        if (*action)
        {
            std::function<void()> run = std::move(*action);
            *action = nullptr;
            run();
        }
        co_yield nullptr;
    }
}

// The steps noted by Looping, in order.
std::string Steps()
{
    std::string out;
    for (const std::string& c : Calls())
        if (c.size() > 2 && c[0] >= 'A' && c[0] <= 'E' && c[1] == ':')
            out += (out.empty() ? "" : " ") + c;
    return out;
}
} // namespace

// Coroutines A, C, B, D (C on a second object) yield null every frame; in its second step A
// stops, deactivates, destroys or starts others or itself: a coroutine stopped, or whose object
// was deactivated or destroyed, earlier in the frame never steps again, the others keep their
// order, and one started during a step is scheduled before the step's own next one.
TEST_F(CoroutineTest, NullYieldsKeepTheirOrderAndStopsDuringTheFrameHold)
{
    struct Row
    {
        const char* what;
        void (*act)(ManagedBehaviour* b, ManagedBehaviour* b2, GameObject* go, GameObject* go2,
                    Coroutine* const* records, std::function<void()>* actions);
        const char* second;
        const char* third;
    };
    const Row rows[] = {
        {"nothing", [](ManagedBehaviour*, ManagedBehaviour*, GameObject*, GameObject*, Coroutine* const*,
                       std::function<void()>*) {},
         "A:2 C:2 B:2 D:2", "A:3 C:3 B:3 D:3"},
        {"stop B", [](ManagedBehaviour* b, ManagedBehaviour*, GameObject*, GameObject*, Coroutine* const* records,
                      std::function<void()>*) { b->StopCoroutineByCoroutine(records[2]); },
         "A:2 C:2 D:2", "A:3 C:3 D:3"},
        {"stop itself", [](ManagedBehaviour* b, ManagedBehaviour*, GameObject*, GameObject*,
                           Coroutine* const* records, std::function<void()>*) { b->StopCoroutineByCoroutine(records[0]); },
         "A:2 C:2 B:2 D:2", "C:3 B:3 D:3"},
        {"stop all of its object", [](ManagedBehaviour* b, ManagedBehaviour*, GameObject*, GameObject*, Coroutine* const*,
                                      std::function<void()>*) { b->StopAllCoroutines(); },
         "A:2 C:2", "C:3"},
        {"deactivate the other object", [](ManagedBehaviour*, ManagedBehaviour*, GameObject*, GameObject* go2,
                                           Coroutine* const*, std::function<void()>*) { go2->Deactivate(); },
         "A:2 B:2 D:2", "A:3 B:3 D:3"},
        {"deactivate its own object", [](ManagedBehaviour*, ManagedBehaviour*, GameObject* go, GameObject*,
                                         Coroutine* const*, std::function<void()>*) { go->Deactivate(); },
         "A:2 C:2", "C:3"},
        {"destroy the other behaviour", [](ManagedBehaviour*, ManagedBehaviour* b2, GameObject*, GameObject*,
                                           Coroutine* const*, std::function<void()>*) { DestroyObjectImmediate(b2); },
         "A:2 B:2 D:2", "A:3 B:3 D:3"},
        {"start E", [](ManagedBehaviour* b, ManagedBehaviour*, GameObject*, GameObject*, Coroutine* const*,
                       std::function<void()>* actions) {
             managed::Enumerator e = Looping("E", &actions[4]);
             b->StartCoroutineManaged(e.Get());
         },
         "A:2 E:1 C:2 B:2 D:2", "E:2 A:3 C:3 B:3 D:3"},
        {"stop D, then start E", [](ManagedBehaviour* b, ManagedBehaviour*, GameObject*, GameObject*,
                                    Coroutine* const* records, std::function<void()>* actions) {
             b->StopCoroutineByCoroutine(records[3]);
             managed::Enumerator e = Looping("E", &actions[4]);
             b->StartCoroutineManaged(e.Get());
         },
         "A:2 E:1 C:2 B:2", "E:2 A:3 C:3 B:3"},
    };
    for (const Row& row : rows)
    {
        behaviourtest::World w;
        GameObject* g = w.MakeGameObject("one");
        ManagedBehaviour* one = w.AddScript(*g, behaviourtest::SteeredClass());
        GameObject* g2 = w.MakeGameObject("two");
        ManagedBehaviour* two = w.AddScript(*g2, behaviourtest::SteeredClass());
        const int32_t oneID = one->GetInstanceID();
        const int32_t twoID = two->GetInstanceID();
        g->Activate();
        g2->Activate();
        w.Frame();
        std::function<void()> actions[5];
        Coroutine* records[4] = {};
        const char* const names[] = {"A", "C", "B", "D"};
        for (int k = 0; k < 4; ++k)
        {
            managed::Enumerator e = Looping(names[k], &actions[k]);
            records[k] = (k == 1 ? two : one)->StartCoroutineManaged(e.Get());
            ASSERT_NE(records[k], nullptr) << row.what;
        }
        actions[0] = [&] { row.act(one, two, g, g2, records, actions); };
        Calls().clear();
        w.Frame();
        EXPECT_EQ(Steps(), row.second) << row.what;
        Calls().clear();
        w.Frame();
        EXPECT_EQ(Steps(), row.third) << row.what;
        // Read before the test's action may have destroyed it.
        if (FindObjectInInstanceIDMap(twoID) != nullptr)
            two->StopAllCoroutines();
        if (FindObjectInInstanceIDMap(oneID) != nullptr)
            one->StopAllCoroutines();
    }
}

// An enumerator class of a script's own (not the engine's coroutine enumerator): three steps,
// counting its own MoveNext and get_Current calls.
class ThreeStepEnumerator : public managed::IEnumerator
{
    MANAGED_OBJECT(ThreeStepEnumerator)
public:
    int moves = 0;
    int currents = 0;
    bool MoveNext() override { return ++moves < 3; }
    managed::Ref<managed::Object> get_Current() override
    {
        ++currents;
        return nullptr;
    }
};

// The engine's own enumerators start with the method answers kept from the first of them; every
// other object is asked itself: an enumerator class of its own steps and is read through its
// own methods, an object that is no enumerator is refused, whichever started before it.
TEST_F(CoroutineTest, OnlyTheEnginesEnumeratorsTakeTheKeptMethodAnswers)
{
    static bool registered = [] {
        const uint32_t kVirtual = managed::kMethodPublic | managed::kMethodVirtual;
        managed::ClassBuilder<ThreeStepEnumerator>(*managed::GetOrCreateImage("BehaviourCoroutineTests.dll"),
                                                   "BehaviourTests", "ThreeStepEnumerator")
            .Interface(managed::Corlib().enumerator)
            .Method("MoveNext", &ThreeStepEnumerator::MoveNext, kVirtual)
            .Method("get_Current", &ThreeStepEnumerator::get_Current, kVirtual);
        return true;
    }();
    (void)registered;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_NE(b->StartCoroutineByName("Counter", nullptr), nullptr);
        managed::Ref<ThreeStepEnumerator> own = managed::New<ThreeStepEnumerator>();
        ASSERT_NE(b->StartCoroutineManaged(own.Get()), nullptr);
        EXPECT_EQ(own->moves, 1);
        EXPECT_EQ(own->currents, 1);
        behaviourtest::Logged().clear();
        managed::Ref<managed::String> notEnumerator = managed::String::NewUTF8("x");
        EXPECT_EQ(b->StartCoroutineManaged(notEnumerator.Get()), nullptr);
        ASSERT_EQ(behaviourtest::Logged().size(), 1u);
        EXPECT_EQ(behaviourtest::Logged()[0].message, "Coroutine couldn't be started!");
        EXPECT_EQ(b->CountCoroutines(), 2);
        world.Frame();
        world.Frame();
        // The engine's counter ended after its third step, the own one in its third MoveNext.
        EXPECT_EQ(own->moves, 3);
        EXPECT_EQ(own->currents, 2);
        EXPECT_EQ(b->CountCoroutines(), 0);
    }
}

} // namespace coroutinetests
