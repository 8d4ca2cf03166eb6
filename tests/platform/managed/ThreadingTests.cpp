#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "platform/managed/AppDomain.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Monitor.h"
#include "platform/managed/SyncContext.h"
#include "platform/managed/ThreadingInterlocked.h"
#include "platform/managed/ThreadingThread.h"
#include "platform/managed/WaitHandle.h"
#include "tests/platform/managed/TextTestSupport.h"

namespace threadingtests
{
// Callback targets registered in a test assembly, so delegates can be made over them.
class Recorder : public managed::Object
{
    MANAGED_OBJECT(Recorder)
public:
    std::atomic<int> calls{0};
    std::atomic<bool> sameThread{false};
    std::thread::id expectedThread;
    managed::Ref<managed::Object> lastState;
    managed::Ref<managed::ManualResetEvent> done = managed::New<managed::ManualResetEvent>(false);
    std::mutex mutex;

    void OnCallback(managed::Object* state)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastState = state;
        }
        sameThread = std::this_thread::get_id() == expectedThread;
        ++calls;
        done->Set();
    }
    void Fail(managed::Object*) { managed::RaiseException("System", "InvalidOperationException", "posted failure"); }
    void Work()
    {
        workerId = managed::ManagedThread::get_CurrentThread()->get_ManagedThreadId();
        ++calls;
    }
    void FailWork() { managed::RaiseException("System", "InvalidOperationException", "thread failure"); }
    void OnTerminating(managed::Object*, managed::UnhandledExceptionEventArgs* args)
    {
        terminating = args->get_IsTerminating();
        ++calls;
    }
    std::atomic<int32_t> workerId{0};
    std::atomic<bool> terminating{false};
    void OnUnhandled(managed::Object* sender, managed::UnhandledExceptionEventArgs* args)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastState = args->get_ExceptionObject();
        EXPECT_EQ(sender, managed::AppDomain::get_CurrentDomain());
        EXPECT_FALSE(args->get_IsTerminating());
        ++calls;
        done->Set();
    }
};

// A context that keeps what is posted to it, as a main-thread context does.
class QueueContext : public managed::SynchronizationContext
{
public:
    void Post(managed::Delegate* callback, managed::Object* state) override
    {
        posted.push_back({managed::Ref<managed::Delegate>(callback), managed::Ref<managed::Object>(state)});
    }
    void RunAll()
    {
        for (auto& p : posted)
            RunCallback(p.first.Get(), p.second.Get());
        posted.clear();
    }
    std::vector<std::pair<managed::Ref<managed::Delegate>, managed::Ref<managed::Object>>> posted;
};

managed::Class* RecorderClass()
{
    static managed::Class* c = [] {
        managed::Image* image = managed::GetOrCreateImage("ThreadingTests.dll");
        return managed::ClassBuilder<Recorder>(*image, "Tests", "Recorder")
            .Method("OnCallback", &Recorder::OnCallback)
            .Method("Fail", &Recorder::Fail)
            .Method("OnUnhandled", &Recorder::OnUnhandled)
            .Method("Work", &Recorder::Work)
            .Method("FailWork", &Recorder::FailWork)
            .Method("OnTerminating", &Recorder::OnTerminating)
            .Get();
    }();
    return c;
}

std::atomic<int> g_GoneHandlerCalls{0};

class GoneHandler : public managed::Object
{
    MANAGED_OBJECT(GoneHandler)
public:
    // Touches no member: a call made with a null target is counted, not a crash.
    void OnUnhandled(managed::Object*, managed::UnhandledExceptionEventArgs*) { ++g_GoneHandlerCalls; }
};

std::vector<std::string> g_HandlerFailures;
void NoteHandlerFailure(const LogEntry& entry, LogType, bool)
{
    if (std::string(entry.message.c_str()).find("UnhandledException handler") != std::string::npos)
        g_HandlerFailures.push_back(entry.message.c_str());
}

managed::Class* GoneHandlerClass()
{
    static managed::Class* c = managed::ClassBuilder<GoneHandler>(*managed::GetOrCreateImage("ThreadingTests.dll"),
                                                                  "Tests", "GoneHandler")
                                   .Method("OnUnhandled", &GoneHandler::OnUnhandled)
                                   .Get();
    return c;
}

managed::Ref<managed::Delegate> MakeCallback(Recorder* target, const char* method, managed::Class* delegateClass)
{
    managed::Method* m = managed::FindMethod(RecorderClass(), method, -1);
    return managed::Delegate::Create(managed::Ref<managed::Object>(target), m, delegateClass);
}
} // namespace threadingtests

TEST(MonitorTest, ReentrantEnterExitAndOwnershipChecks)
{
    managed::Ref<managed::Object> lockObject = texttest::Str("lock");
    managed::Object* o = lockObject.Get();
    size_t before = managed::Monitor::GetRecordCount();
    managed::Monitor::Enter(o);
    managed::Monitor::Enter(o);
    EXPECT_TRUE(managed::Monitor::IsEntered(o));
    std::atomic<bool> otherGot{true};
    std::thread([&] { otherGot = managed::Monitor::TryEnterTimeout(o, 20); }).join();
    EXPECT_FALSE(otherGot);
    managed::Monitor::Exit(o);
    EXPECT_TRUE(managed::Monitor::IsEntered(o));
    managed::Monitor::Exit(o);
    EXPECT_FALSE(managed::Monitor::IsEntered(o));
    std::thread([&] {
        otherGot = managed::Monitor::TryEnter(o);
        if (otherGot)
            managed::Monitor::Exit(o);
    }).join();
    EXPECT_TRUE(otherGot);
    EXPECT_EQ(managed::Monitor::GetRecordCount(), before);

    EXPECT_EQ(texttest::RaisedBy([&] { managed::Monitor::Exit(o); }), "System.Threading.SynchronizationLockException");
    EXPECT_EQ(texttest::RaisedBy([&] { managed::Monitor::Pulse(o); }), "System.Threading.SynchronizationLockException");
    EXPECT_EQ(texttest::RaisedBy([&] { managed::Monitor::Wait(o); }), "System.Threading.SynchronizationLockException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::Monitor::Enter(nullptr); }), "System.ArgumentNullException");
    EXPECT_EQ(texttest::RaisedBy([&] { managed::Monitor::TryEnterTimeout(o, -2); }),
              "System.ArgumentOutOfRangeException");
    bool taken = false;
    managed::Monitor::EnterTaken(o, taken);
    EXPECT_TRUE(taken);
    EXPECT_EQ(texttest::RaisedBy([&] { managed::Monitor::EnterTaken(o, taken); }), "System.ArgumentException");
    managed::Monitor::Exit(o);
    EXPECT_EQ(managed::Monitor::GetRecordCount(), before);
}

TEST(MonitorTest, ExcludesOtherThreadsAndWaitPulseHandsOver)
{
    managed::Ref<managed::Object> lockObject = texttest::Str("lock");
    managed::Object* o = lockObject.Get();
    int counter = 0; // plain: only the monitor protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
            {
                managed::MonitorScope scope(o);
                ++counter;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);

    // A consumer waits (holding the lock twice) until the producer pulses.
    bool ready = false;
    std::atomic<bool> consumed{false};
    std::thread consumer([&] {
        managed::Monitor::Enter(o);
        managed::Monitor::Enter(o);
        while (!ready)
            managed::Monitor::Wait(o);
        // The recursion count survives the wait.
        managed::Monitor::Exit(o);
        EXPECT_TRUE(managed::Monitor::IsEntered(o));
        managed::Monitor::Exit(o);
        consumed = true;
    });
    {
        managed::MonitorScope scope(o);
        ready = true;
        managed::Monitor::Pulse(o);
    }
    consumer.join();
    EXPECT_TRUE(consumed);

    // A wait without a pulse times out and still re-acquires.
    managed::Monitor::Enter(o);
    EXPECT_FALSE(managed::Monitor::WaitTimeout(o, 10));
    EXPECT_TRUE(managed::Monitor::IsEntered(o));
    managed::Monitor::Exit(o);

    // PulseAll releases every waiter.
    std::atomic<int> waiting{0}, woken{0};
    bool go = false;
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t)
        waiters.emplace_back([&] {
            managed::MonitorScope scope(o);
            ++waiting;
            while (!go)
                managed::Monitor::Wait(o);
            ++woken;
        });
    while (waiting.load() < 3)
        std::this_thread::yield();
    {
        managed::MonitorScope scope(o);
        go = true;
        managed::Monitor::PulseAll(o);
    }
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(managed::Monitor::GetRecordCount(), 0u);
}

TEST(InterlockedTest, AtomicArithmeticExchangeAndReferences)
{
    int32_t count = 0;
    int64_t wide = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
            {
                managed::Interlocked::Increment(count);
                managed::Interlocked::Add64(wide, 3);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(managed::Interlocked::Read(wide), 60000);
    int32_t top = INT32_MAX;
    EXPECT_EQ(managed::Interlocked::Increment(top), INT32_MIN); // wraps
    int32_t v = 5;
    EXPECT_EQ(managed::Interlocked::CompareExchange(v, 9, 4), 5);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(managed::Interlocked::CompareExchange(v, 9, 5), 5);
    EXPECT_EQ(v, 9);
    double d = -0.0;
    EXPECT_EQ(managed::Interlocked::CompareExchangeDouble(d, 1.0, 0.0), -0.0); // bits differ: no swap
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(std::signbit(d));

    managed::Ref<managed::Object> a = texttest::Str("a");
    managed::Ref<managed::Object> b = texttest::Str("b");
    managed::Ref<managed::Object> slot = a;
    EXPECT_EQ(a->GetRefCount(), 2u);
    managed::Ref<managed::Object> old = managed::Interlocked::ExchangeRef(slot, b);
    EXPECT_EQ(old.Get(), a.Get());
    EXPECT_EQ(slot.Get(), b.Get());
    EXPECT_EQ(a->GetRefCount(), 2u); // a's slot reference moved to `old`
    EXPECT_EQ(b->GetRefCount(), 2u);
    managed::Ref<managed::Object> seen = managed::Interlocked::CompareExchangeRef(slot, a, a.Get());
    EXPECT_EQ(seen.Get(), b.Get()); // no swap
    EXPECT_EQ(slot.Get(), b.Get());
    seen = managed::Interlocked::CompareExchangeRef(slot, a, b.Get());
    EXPECT_EQ(slot.Get(), a.Get());
    seen = nullptr;
    old = nullptr;
    EXPECT_EQ(b->GetRefCount(), 1u);
    EXPECT_EQ(a->GetRefCount(), 2u);
}

TEST(WaitHandleTest, AutoAndManualResetEventsAcrossThreads)
{
    managed::Ref<managed::AutoResetEvent> gate = managed::New<managed::AutoResetEvent>(false);
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            if (gate->WaitOneTimeout(2000))
                ++passed;
        });
    // Each Set lets exactly one waiter through.
    for (int i = 0; i < 3; ++i)
    {
        gate->Set();
        while (passed.load() < i + 1)
            std::this_thread::yield();
        EXPECT_EQ(passed.load(), i + 1);
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(gate->WaitOneTimeout(0));

    managed::Ref<managed::ManualResetEvent> open = managed::New<managed::ManualResetEvent>(false);
    EXPECT_FALSE(open->WaitOneTimeout(5));
    std::thread setter([&] { open->Set(); });
    EXPECT_TRUE(open->WaitOne());
    setter.join();
    EXPECT_TRUE(open->WaitOneTimeout(0)); // stays signalled
    open->Reset();
    EXPECT_FALSE(open->WaitOneTimeout(0));

    managed::Class* handleClass = managed::WaitHandle::StaticClass();
    managed::Ref<managed::Array> handles = managed::Array::New(handleClass, 2);
    handles->SetRef(0, open.Get());
    handles->SetRef(1, gate.Get());
    EXPECT_EQ(managed::WaitHandle::WaitAny(handles.Get(), 0), managed::WaitHandle::kWaitTimeout);
    gate->Set();
    EXPECT_EQ(managed::WaitHandle::WaitAny(handles.Get(), 100), 1);
    EXPECT_FALSE(gate->WaitOneTimeout(0)); // consumed by WaitAny
    gate->Set();
    EXPECT_FALSE(managed::WaitHandle::WaitAll(handles.Get(), 0));
    open->Set();
    EXPECT_TRUE(managed::WaitHandle::WaitAll(handles.Get(), 0));
    EXPECT_FALSE(gate->WaitOneTimeout(0));
    EXPECT_TRUE(open->WaitOneTimeout(0));

    open->Close();
    EXPECT_EQ(texttest::RaisedBy([&] { open->WaitOne(); }), "System.ObjectDisposedException");
    EXPECT_EQ(texttest::RaisedBy([&] { open->Set(); }), "System.ObjectDisposedException");
    EXPECT_EQ(texttest::RaisedBy([&] { gate->WaitOneTimeout(-5); }), "System.ArgumentOutOfRangeException");
    EXPECT_EQ(texttest::RaisedBy([] { managed::EventWaitHandle::Create(false, 7); }),
              "System.ArgumentException");
    managed::Ref<managed::Array> empty = managed::Array::New(handleClass, 0);
    EXPECT_EQ(texttest::RaisedBy([&] { managed::WaitHandle::WaitAny(empty.Get(), 0); }), "System.ArgumentException");
}

TEST(SynchronizationContextTest, CurrentIsPerThreadAndPostRunsElsewhereWhileSendRunsHere)
{
    using managed::SynchronizationContext;
    managed::Ref<threadingtests::Recorder> recorder = managed::New<threadingtests::Recorder>();
    managed::Ref<managed::Delegate> callback =
        threadingtests::MakeCallback(recorder.Get(), "OnCallback", SynchronizationContext::CallbackClass());
    ASSERT_TRUE(callback);

    managed::Ref<SynchronizationContext> context = managed::New<SynchronizationContext>();
    SynchronizationContext::SetSynchronizationContext(context.Get());
    EXPECT_EQ(SynchronizationContext::get_Current().Get(), context.Get());
    managed::Ref<SynchronizationContext> seenElsewhere = context;
    std::thread([&] { seenElsewhere = SynchronizationContext::get_Current(); }).join();
    EXPECT_FALSE(seenElsewhere);

    managed::Ref<managed::Object> state = texttest::Str("state");
    recorder->expectedThread = std::this_thread::get_id();
    context->Send(callback.Get(), state.Get());
    EXPECT_EQ(recorder->calls.load(), 1);
    EXPECT_TRUE(recorder->sameThread.load());

    recorder->done->Reset();
    context->Post(callback.Get(), state.Get());
    EXPECT_TRUE(recorder->done->WaitOneTimeout(5000));
    SynchronizationContext::DrainPosted();
    EXPECT_EQ(recorder->calls.load(), 2);
    EXPECT_FALSE(recorder->sameThread.load());
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        EXPECT_EQ(recorder->lastState.Get(), state.Get());
    }
    EXPECT_EQ(texttest::RaisedBy([&] { context->Post(nullptr, nullptr); }), "System.ArgumentNullException");

    // A subclass that queues, as the main thread's context does; the registered virtual Post
    // reaches the override.
    managed::Ref<threadingtests::QueueContext> queue = managed::New<threadingtests::QueueContext>();
    managed::Method* post = managed::FindMethod(SynchronizationContext::StaticClass(), "Post", 2);
    ASSERT_NE(post, nullptr);
    void* args[2] = {callback.Get(), state.Get()};
    managed::Ref<managed::Exception> error;
    post->Invoke(queue.Get(), args, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(queue->posted.size(), 1u);
    queue->RunAll();
    EXPECT_EQ(recorder->calls.load(), 3);
    SynchronizationContext::SetSynchronizationContext(nullptr);
    EXPECT_FALSE(SynchronizationContext::get_Current());
}

TEST(SynchronizationContextTest, AFailingPostedCallbackReachesTheUnhandledExceptionHandlers)
{
    using managed::AppDomain;
    using managed::SynchronizationContext;
    managed::Ref<threadingtests::Recorder> failing = managed::New<threadingtests::Recorder>();
    managed::Ref<threadingtests::Recorder> watcher = managed::New<threadingtests::Recorder>();
    managed::Ref<managed::Delegate> handler =
        threadingtests::MakeCallback(watcher.Get(), "OnUnhandled", AppDomain::HandlerClass());
    AppDomain::get_CurrentDomain()->add_UnhandledException(handler.Get());
    managed::Ref<managed::Delegate> callback =
        threadingtests::MakeCallback(failing.Get(), "Fail", SynchronizationContext::CallbackClass());
    managed::Ref<SynchronizationContext> context = managed::New<SynchronizationContext>();
    context->Post(callback.Get(), nullptr);
    EXPECT_TRUE(watcher->done->WaitOneTimeout(5000));
    SynchronizationContext::DrainPosted();
    {
        std::lock_guard<std::mutex> lock(watcher->mutex);
        ASSERT_TRUE(watcher->lastState);
        EXPECT_EQ(texttest::ClassNameOf(watcher->lastState.Get()), "System.InvalidOperationException");
        watcher->lastState = nullptr;
    }
    AppDomain::get_CurrentDomain()->remove_UnhandledException(handler.Get());
    EXPECT_FALSE(AppDomain::get_CurrentDomain()->GetUnhandledExceptionHandlers());
    EXPECT_FALSE(AppDomain::ReportUnhandledException(nullptr, false));
}

// Each handler is called on its own; one held weakly whose target is gone is skipped, as the
// whole delegate skips it (it was rebuilt as a static entry and called with a null target), and
// the live one beside it runs.
TEST(AppDomainTest, AHandlerWhoseWeakTargetIsGoneIsSkippedAndTheOthersRun)
{
    using managed::AppDomain;
    threadingtests::g_GoneHandlerCalls = 0;
    managed::Ref<threadingtests::Recorder> watcher = managed::New<threadingtests::Recorder>();
    managed::Ref<managed::Delegate> live =
        threadingtests::MakeCallback(watcher.Get(), "OnTerminating", AppDomain::HandlerClass());
    managed::Ref<managed::Delegate> weak;
    {
        managed::Ref<threadingtests::GoneHandler> target = managed::New<threadingtests::GoneHandler>();
        weak = managed::Delegate::Create(managed::Ref<managed::Object>(target.Get()),
                                         managed::FindMethod(threadingtests::GoneHandlerClass(), "OnUnhandled", -1),
                                         AppDomain::HandlerClass(), managed::kDelegateTargetWeak);
    } // its one strong reference goes with the block
    ASSERT_TRUE(weak);
    ASSERT_FALSE(weak->GetEntry(0).GetTarget());
    AppDomain::get_CurrentDomain()->add_UnhandledException(weak.Get());
    AppDomain::get_CurrentDomain()->add_UnhandledException(live.Get());
    threadingtests::g_HandlerFailures.clear();
    EngineCallbacks::Get().logEntry().Register(&threadingtests::NoteHandlerFailure);
    EXPECT_TRUE(AppDomain::ReportUnhandledException(nullptr, true));
    EngineCallbacks::Get().logEntry().Unregister(&threadingtests::NoteHandlerFailure);
    EXPECT_EQ(threadingtests::g_GoneHandlerCalls.load(), 0);
    EXPECT_EQ(threadingtests::g_HandlerFailures, std::vector<std::string>{}) << "nothing called with a null target";
    EXPECT_EQ(watcher->calls.load(), 1);
    EXPECT_TRUE(watcher->terminating.load());
    AppDomain::get_CurrentDomain()->remove_UnhandledException(live.Get());
    AppDomain::get_CurrentDomain()->remove_UnhandledException(weak.Get());
}

TEST(ThreadTest, CurrentThreadIdsNamesAndStartedThreads)
{
    using managed::ManagedThread;
    ManagedThread* main = ManagedThread::get_CurrentThread();
    int32_t mainId = main->get_ManagedThreadId();
    EXPECT_GT(mainId, 0);
    EXPECT_EQ(ManagedThread::get_CurrentThread(), main);
    EXPECT_TRUE(main->get_IsAlive());
    int32_t otherId = 0;
    std::thread([&] { otherId = ManagedThread::get_CurrentThread()->get_ManagedThreadId(); }).join();
    EXPECT_NE(otherId, 0);
    EXPECT_NE(otherId, mainId);

    managed::Ref<ManagedThread> named = ManagedThread::Create(
        threadingtests::MakeCallback(managed::New<threadingtests::Recorder>().Get(), "Work", nullptr).Get());
    EXPECT_FALSE(named->get_Name());
    named->set_Name(texttest::Str("worker").Get());
    EXPECT_EQ(texttest::Utf8(named->get_Name().Get()), "worker");
    EXPECT_EQ(texttest::RaisedBy([&] { named->set_Name(texttest::Str("again").Get()); }),
              "System.InvalidOperationException");

    managed::Ref<threadingtests::Recorder> recorder = managed::New<threadingtests::Recorder>();
    managed::Ref<ManagedThread> worker =
        ManagedThread::Create(threadingtests::MakeCallback(recorder.Get(), "Work", nullptr).Get());
    EXPECT_FALSE(worker->get_IsAlive());
    worker->Start();
    worker->Join();
    EXPECT_FALSE(worker->get_IsAlive());
    EXPECT_EQ(recorder->calls.load(), 1);
    EXPECT_EQ(recorder->workerId.load(), worker->get_ManagedThreadId());
    EXPECT_EQ(texttest::RaisedBy([&] { worker->Start(); }), "System.Threading.ThreadStateException");
    EXPECT_EQ(texttest::RaisedBy([&] { named->Join(); }), "System.Threading.ThreadStateException");
    EXPECT_EQ(texttest::RaisedBy([] { ManagedThread::Create(nullptr); }), "System.ArgumentNullException");
    EXPECT_EQ(texttest::RaisedBy([] { ManagedThread::Sleep(-2); }), "System.ArgumentOutOfRangeException");

    // A delegate that raises ends its thread and reaches the handlers as terminating.
    managed::Ref<threadingtests::Recorder> watcher = managed::New<threadingtests::Recorder>();
    managed::Ref<managed::Delegate> handler =
        threadingtests::MakeCallback(watcher.Get(), "OnTerminating", managed::AppDomain::HandlerClass());
    managed::AppDomain::get_CurrentDomain()->add_UnhandledException(handler.Get());
    managed::Ref<ManagedThread> failing =
        ManagedThread::Create(threadingtests::MakeCallback(recorder.Get(), "FailWork", nullptr).Get());
    failing->Start();
    EXPECT_TRUE(failing->JoinTimeout(5000));
    managed::AppDomain::get_CurrentDomain()->remove_UnhandledException(handler.Get());
    EXPECT_EQ(watcher->calls.load(), 1);
    EXPECT_TRUE(watcher->terminating.load());
    // A started thread whose object is dropped without Join still finishes cleanly.
    managed::Ref<ManagedThread> dropped =
        ManagedThread::Create(threadingtests::MakeCallback(recorder.Get(), "Work", nullptr).Get());
    dropped->Start();
    dropped = nullptr;
}
