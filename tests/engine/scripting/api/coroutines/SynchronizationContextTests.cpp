#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/api/QuarnSynchronizationContext.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Monitor.h"
#include "platform/managed/Queue.h"
#include "platform/managed/ThreadingThread.h"
#include "platform/managed/WaitHandle.h"
#include "tests/engine/scripting/api/coroutines/CoroutineTestSupport.h"

using QuarnEngine::QuarnSynchronizationContext;

namespace synccontexttests
{
std::vector<std::string> g_Ran;
std::atomic<int> g_MainThreadRuns{0};

// A context of a class derived from the engine's (as script code could install).
class DerivedContext : public QuarnSynchronizationContext
{
    MANAGED_OBJECT(DerivedContext)
};

// Work callbacks: static methods taking the state.
struct Work
{
    static void Record(managed::Object* state)
    {
        g_Ran.push_back(apitest::Utf8(static_cast<managed::String*>(state)));
    }
    static void Fail(managed::Object* state)
    {
        g_Ran.push_back("fail:" + apitest::Utf8(static_cast<managed::String*>(state)));
        managed::RaiseException("System", "InvalidOperationException", "work failed");
    }
    // Enqueues one more request while the drain runs.
    static void EnqueueMore(managed::Object* state);
    static void CountOnMainThread(managed::Object*)
    {
        if (CurrentThreadIsMainThread())
            ++g_MainThreadRuns;
    }
};

class SyncContext : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coroutinetest::EnsureStarted();
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("QuarnEngineApiTests.dll");
            managed::ClassBuilder<DerivedContext>(image, "ApiTests", "DerivedContext")
                .Parent(QuarnSynchronizationContext::StaticClass());
            managed::Class* work = managed::CreateClass(&image, "ApiTests", "Work");
            managed::AddMethod(work, "Record", &Work::Record);
            managed::AddMethod(work, "Fail", &Work::Fail);
            managed::AddMethod(work, "EnqueueMore", &Work::EnqueueMore);
            managed::AddMethod(work, "CountOnMainThread", &Work::CountOnMainThread);
            return true;
        }();
        (void)registered;
        managed::SynchronizationContext::SetSynchronizationContext(nullptr);
        g_Ran.clear();
    }
    void TearDown() override { managed::SynchronizationContext::SetSynchronizationContext(nullptr); }

    static managed::Ref<managed::Delegate> Callback(const char* name)
    {
        managed::Class* work = managed::GetOrCreateImage("QuarnEngineApiTests.dll")->FindClass("ApiTests", "Work");
        return managed::Delegate::Create(nullptr, managed::FindMethod(work, name, 1),
                                         managed::SynchronizationContext::CallbackClass());
    }
    static managed::Ref<managed::String> Text(const char* s) { return managed::String::NewUTF8(s); }
    // The native side's calls, through the class cache.
    static ScriptingExceptionPtr CallEntry(ScriptingMethodPtr entry)
    {
        ScriptingInvocation call(entry);
        call.logException = false;
        ScriptingExceptionPtr error = nullptr;
        call.Invoke(&error, false);
        return error;
    }
    static ScriptingExceptionPtr Initialize()
    {
        return CallEntry(GetCoreScriptingClasses().QuarnSynchronizationContext_InitializeSynchronizationContext);
    }
    static ScriptingExceptionPtr ExecuteTasks()
    {
        return CallEntry(GetCoreScriptingClasses().QuarnSynchronizationContext_ExecuteTasks);
    }
    static QuarnSynchronizationContext* Current()
    {
        return static_cast<QuarnSynchronizationContext*>(managed::SynchronizationContext::get_Current().Get());
    }
};

void Work::EnqueueMore(managed::Object* state)
{
    g_Ran.push_back("more");
    QuarnSynchronizationContext* context = static_cast<QuarnSynchronizationContext*>(state);
    context->Enqueue(
        managed::Delegate::Create(nullptr,
                                  managed::FindMethod(managed::GetOrCreateImage("QuarnEngineApiTests.dll")
                                                          ->FindClass("ApiTests", "Work"),
                                                      "Record", 1),
                                  managed::SynchronizationContext::CallbackClass())
            .Get(),
        managed::String::NewUTF8("added while draining").Get(), nullptr);
}

TEST_F(SyncContext, InitialisingTwiceInstallsOneContextOnTheCallingThread)
{
    ASSERT_EQ(Initialize(), nullptr);
    managed::Ref<managed::SynchronizationContext> first = managed::SynchronizationContext::get_Current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetClass(), QuarnSynchronizationContext::StaticClass());
    QuarnSynchronizationContext* context = static_cast<QuarnSynchronizationContext*>(first.Get());
    EXPECT_EQ(context->m_WorkQueue->Capacity(), QuarnSynchronizationContext::kInitialCapacity);
    EXPECT_EQ(apitest::RaisedClass([] { managed::New<managed::Queue<QuarnEngine::WorkRequest>>(-1); }),
              "ArgumentOutOfRangeException");
    EXPECT_EQ(context->m_MainThreadId, managed::ManagedThread::get_CurrentThread()->get_ManagedThreadId());
    ASSERT_EQ(Initialize(), nullptr);
    EXPECT_EQ(managed::SynchronizationContext::get_Current(), first);

    // Any context already current stays, whatever its class.
    managed::SynchronizationContext::SetSynchronizationContext(managed::New<managed::SynchronizationContext>().Get());
    managed::Ref<managed::SynchronizationContext> other = managed::SynchronizationContext::get_Current();
    ASSERT_EQ(Initialize(), nullptr);
    EXPECT_EQ(managed::SynchronizationContext::get_Current(), other);
}

TEST_F(SyncContext, TheDrainRunsRequestsInOrderWithWorkAddedWhileItRuns)
{
    // No context: nothing happens.
    EXPECT_EQ(ExecuteTasks(), nullptr);
    Initialize();
    QuarnSynchronizationContext* context = Current();
    size_t records = managed::Monitor::GetRecordCount();
    // An empty queue: the lock is taken and given back.
    EXPECT_EQ(ExecuteTasks(), nullptr);
    EXPECT_FALSE(managed::Monitor::IsEntered(context->m_WorkQueue.Get()));
    EXPECT_EQ(managed::Monitor::GetRecordCount(), records);

    context->Enqueue(Callback("Record").Get(), Text("one").Get(), nullptr);
    context->Enqueue(Callback("EnqueueMore").Get(), context, nullptr);
    context->Enqueue(Callback("Record").Get(), Text("two").Get(), nullptr);
    EXPECT_EQ(context->GetQueuedCount(), 3);
    EXPECT_TRUE(g_Ran.empty());
    ASSERT_EQ(ExecuteTasks(), nullptr);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"one", "more", "two", "added while draining"}));
    EXPECT_EQ(context->GetQueuedCount(), 0);
    EXPECT_FALSE(managed::Monitor::IsEntered(context->m_WorkQueue.Get()));
}

// A failing callback leaves the drain with the lock released; the requests behind it run in
// the next drain, and its own wait handle is signalled so a waiting producer goes on.
TEST_F(SyncContext, AFailingRequestSignalsItsHandleAndTheRestWaitForTheNextDrain)
{
    Initialize();
    QuarnSynchronizationContext* context = Current();
    managed::Ref<managed::ManualResetEvent> failed = managed::New<managed::ManualResetEvent>(false);
    managed::Ref<managed::ManualResetEvent> missing = managed::New<managed::ManualResetEvent>(false);
    context->Enqueue(Callback("Fail").Get(), Text("a").Get(), failed.Get());
    context->Enqueue(nullptr, Text("no callback").Get(), missing.Get());
    context->Enqueue(Callback("Record").Get(), Text("b").Get(), nullptr);

    ScriptingExceptionPtr error = ExecuteTasks();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->GetClass()->name, "InvalidOperationException");
    EXPECT_TRUE(failed->WaitOneTimeout(0));
    EXPECT_FALSE(managed::Monitor::IsEntered(context->m_WorkQueue.Get()));
    EXPECT_EQ(context->GetQueuedCount(), 2);

    // A request without a callback is the null-reference error, handled the same way.
    error = ExecuteTasks();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->GetClass()->name, "NullReferenceException");
    EXPECT_TRUE(missing->WaitOneTimeout(0));
    EXPECT_EQ(ExecuteTasks(), nullptr);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"fail:a", "b"}));
}

TEST_F(SyncContext, AContextOfAnotherClassIsNeverDrained)
{
    managed::Ref<DerivedContext> derived = managed::New<DerivedContext>();
    managed::SynchronizationContext::SetSynchronizationContext(derived.Get());
    derived->Enqueue(Callback("Record").Get(), Text("derived").Get(), nullptr);
    EXPECT_EQ(ExecuteTasks(), nullptr);
    EXPECT_TRUE(g_Ran.empty());
    EXPECT_EQ(derived->GetQueuedCount(), 1);

    // Replaced by the engine's own class: drained.
    managed::Ref<QuarnSynchronizationContext> own = managed::New<QuarnSynchronizationContext>();
    managed::SynchronizationContext::SetSynchronizationContext(own.Get());
    own->Enqueue(Callback("Record").Get(), Text("own").Get(), nullptr);
    EXPECT_EQ(ExecuteTasks(), nullptr);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"own"}));
}

// A producer thread enqueues with a wait handle and waits; the main thread's per-frame
// drain runs the work and releases it.
TEST_F(SyncContext, AProducerThreadPostsAndWaitsForTheMainThread)
{
    Initialize();
    managed::Ref<QuarnSynchronizationContext> context(Current());
    g_MainThreadRuns = 0;
    const int kRequests = 20;
    std::atomic<int> completed{0};
    std::thread producer([&] {
        managed::LocalScope scope;
        for (int i = 0; i < kRequests; ++i)
        {
            managed::Ref<managed::ManualResetEvent> done = managed::New<managed::ManualResetEvent>(false);
            context->Enqueue(Callback("CountOnMainThread").Get(), nullptr, done.Get());
            done->WaitOne();
            ++completed;
        }
    });
    while (completed < kRequests)
    {
        ASSERT_EQ(ExecuteTasks(), nullptr);
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(g_MainThreadRuns, kRequests);
    EXPECT_EQ(context->GetQueuedCount(), 0);
}
} // namespace synccontexttests
