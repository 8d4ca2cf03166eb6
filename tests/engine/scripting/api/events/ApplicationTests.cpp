#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/api/Application.h"
#include "engine/scripting/api/EventCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Collections.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/List.h"
#include "tests/engine/scripting/api/events/EventsTestClasses.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace applicationtests
{
using managed::Ref;
using QuarnEngine::Application;

// Log receivers: each records "<name>:<condition>|<stack>|<type>" under a lock, since the
// threaded chain runs on worker threads.
class LogReceiver : public managed::Object
{
    MANAGED_OBJECT(LogReceiver)
public:
    std::string name;
    void Receive(managed::String* condition, managed::String* stack, int32_t type)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Seen().push_back(name + ":" + apitest::Utf8(condition) + "|" + apitest::Utf8(stack) + "|" +
                         std::to_string(type));
    }
    void Before() { Seen().push_back(name + ":before"); }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Seen()
    {
        static std::vector<std::string> seen;
        return seen;
    }
};

struct LogNatives
{
    static std::atomic<int>& Defined()
    {
        static std::atomic<int> calls{0};
        return calls;
    }
    static std::vector<std::string>& External()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static void SetLogCallbackDefined(bool defined)
    {
        if (defined)
            ++Defined();
    }
    static void ExternalCall(managed::String* text) { External().push_back(apitest::Utf8(text)); }
    static bool HasAuthorization(int32_t mode) { return mode == 2; }
    static int32_t StackTraceLogType(int32_t logType) { return logType * 10; }
};

class ApplicationCallbacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        static bool once = []
        {
            managed::Image& image = *managed::GetOrCreateImage("EventsTests.dll");
            managed::ClassBuilder<LogReceiver>(image, "EventsTests", "LogReceiver")
                .Method("Receive", &LogReceiver::Receive)
                .Method("Before", &LogReceiver::Before);
            LogReceiver::StaticClass()->methods[0]->parameters[2] =
                QuarnEngine::LogCallbackClass()
                    ? managed::GetDelegateInvokeMethod(QuarnEngine::LogCallbackClass())->parameters[2]
                    : managed::Corlib().int32;
            managed::RegisterTypedInternalCall("QuarnEngine.Application::SetLogCallbackDefined",
                                               &LogNatives::SetLogCallbackDefined);
            managed::RegisterTypedInternalCall("QuarnEngine.Application::Internal_ExternalCall",
                                               &LogNatives::ExternalCall);
            managed::RegisterTypedInternalCall("QuarnEngine.Application::HasUserAuthorization",
                                               &LogNatives::HasAuthorization);
            managed::RegisterTypedInternalCall("QuarnEngine.Application::GetStackTraceLogType",
                                               &LogNatives::StackTraceLogType);
            return true;
        }();
        (void)once;
        LogReceiver::Seen().clear();
    }
    void TearDown() override
    {
        for (const Ref<managed::Delegate>& d : added)
        {
            Application::RemoveMainThreadLogCallback(d);
            Application::RemoveThreadedLogCallback(d);
        }
    }
    Ref<managed::Delegate> Handler(const char* name)
    {
        Ref<LogReceiver> r = managed::New<LogReceiver>();
        r->name = name;
        Ref<managed::Delegate> d =
            managed::CreateDelegate(QuarnEngine::LogCallbackClass(), Ref<managed::Object>(r.Get()),
                                    managed::FindMethod(LogReceiver::StaticClass(), "Receive", 3));
        added.push_back(d);
        return d;
    }
    static void Deliver(const char* condition, bool mainThread)
    {
        ScriptingInvocation call(GetCoreScriptingClasses().Application_CallLogCallback);
        call.AddString(condition);
        call.AddString("trace");
        call.AddInt(3);
        call.AddBoolean(mainThread);
        ScriptingExceptionPtr exception = nullptr;
        call.Invoke(&exception, false);
        EXPECT_EQ(exception, nullptr);
    }
    std::vector<Ref<managed::Delegate>> added;
};

TEST_F(ApplicationCallbacks, MainThreadEntriesReachBothChainsWorkerEntriesOnlyTheThreadedOne)
{
    int before = LogNatives::Defined();
    Application::AddThreadedLogCallback(Handler("threaded"));
    Application::AddMainThreadLogCallback(Handler("main"));
    EXPECT_EQ(LogNatives::Defined(), before + 2);

    Deliver("on main", true);
    Deliver("elsewhere", false);
    EXPECT_EQ(LogReceiver::Seen(), (std::vector<std::string>{"main:on main|trace|3", "threaded:on main|trace|3",
                                                             "threaded:elsewhere|trace|3"}));
}

TEST_F(ApplicationCallbacks, RemovedCallbacksStopReceivingAndNothingIsToldToTheNativeSide)
{
    Ref<managed::Delegate> main = Handler("main");
    Application::AddMainThreadLogCallback(main);
    int defined = LogNatives::Defined();
    Application::RemoveMainThreadLogCallback(main);
    EXPECT_EQ(LogNatives::Defined(), defined);
    EXPECT_FALSE(Application::MainThreadLogCallbacks());
    Deliver("nobody", true);
    EXPECT_TRUE(LogReceiver::Seen().empty());
}

TEST_F(ApplicationCallbacks, ADelegateOfAnotherTypeIsRefusedAndTheChainKept)
{
    Ref<managed::Delegate> main = Handler("main");
    Application::AddMainThreadLogCallback(main);
    Ref<managed::Delegate> wrong =
        managed::Delegate::Create(Ref<managed::Object>(main->GetEntry(0).GetTarget().Get()),
                                  managed::FindMethod(LogReceiver::StaticClass(), "Receive", 3));
    EXPECT_EQ(apitest::RaisedClass([&] { Application::AddMainThreadLogCallback(wrong); }), "ArgumentException");
    EXPECT_EQ(Application::MainThreadLogCallbacks().Get(), main.Get());
    Application::RemoveMainThreadLogCallback(main);
    // Into an empty chain the result itself is of the wrong type.
    EXPECT_EQ(apitest::RaisedClass([&] { Application::AddMainThreadLogCallback(wrong); }), "InvalidCastException");
    EXPECT_FALSE(Application::MainThreadLogCallbacks());
}

// Worker threads deliver while the main thread adds and removes callbacks.
TEST_F(ApplicationCallbacks, WorkerThreadsDeliverWhileCallbacksChange)
{
    Application::AddThreadedLogCallback(Handler("threaded"));
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back(
            [&go]
            {
                managed::AttachThread(managed::GetRootDomain());
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 50; ++i)
                {
                    managed::LocalScope scope;
                    Ref<managed::String> condition = managed::String::NewUTF8("worker");
                    Ref<managed::String> trace = managed::String::NewUTF8("trace");
                    Application::CallLogCallback(condition.Get(), trace.Get(), 2, false);
                }
                managed::CollectGarbage();
                managed::DetachThread();
            });
    go = true;
    for (int i = 0; i < 50; ++i)
    {
        Ref<managed::Delegate> extra = Handler("main");
        Application::AddMainThreadLogCallback(extra);
        Application::RemoveMainThreadLogCallback(extra);
    }
    for (std::thread& w : workers)
        w.join();
    std::lock_guard<std::mutex> lock(LogReceiver::Mutex());
    EXPECT_EQ(LogReceiver::Seen().size(), 150u);
    for (const std::string& s : LogReceiver::Seen())
        EXPECT_EQ(s, "threaded:worker|trace|2");
}

TEST_F(ApplicationCallbacks, BeforeRenderRunsItsChainThroughTheEntryPoint)
{
    Ref<LogReceiver> r = managed::New<LogReceiver>();
    r->name = "r";
    Ref<managed::Delegate> before = QuarnEngine::MakeEventAction(
        Ref<managed::Object>(r.Get()), managed::FindMethod(LogReceiver::StaticClass(), "Before", 0));
    ScriptingInvocation empty(GetCoreScriptingClasses().Application_InvokeOnBeforeRender);
    ScriptingExceptionPtr exception = nullptr;
    empty.Invoke(&exception, false);
    EXPECT_EQ(exception, nullptr);
    Application::AddBeforeRender(before);
    Application::AddBeforeRender(before);
    ScriptingInvocation call(GetCoreScriptingClasses().Application_InvokeOnBeforeRender);
    call.Invoke(&exception, false);
    EXPECT_EQ(LogReceiver::Seen(), (std::vector<std::string>{"r:before", "r:before"}));
    Application::RemoveBeforeRender(before);
    Application::RemoveBeforeRender(before);
    EXPECT_FALSE(Application::BeforeRender());
}

// ---- the low-memory event ----

int g_NativeLowMemoryCalls = 0;
void CountNativeLowMemory()
{
    ++g_NativeLowMemoryCalls;
}
int g_OtherNativeLowMemoryCalls = 0;
void CountOtherNativeLowMemory()
{
    ++g_OtherNativeLowMemoryCalls;
}

class LowMemoryEventTest : public ApplicationCallbacks
{
protected:
    void TearDown() override
    {
        for (const Ref<managed::Delegate>& d : lowMemory)
            for (int i = 0; i < 4; ++i)
                Application::RemoveLowMemoryEvent(d);
        for (int i = 0; i < 4; ++i)
        {
            Application::UnsubscribeLowMemory(&CountNativeLowMemory);
            Application::UnsubscribeLowMemory(&CountOtherNativeLowMemory);
        }
        ApplicationCallbacks::TearDown();
    }
    Ref<managed::Delegate> LowMemoryHandler(const char* name)
    {
        Ref<LogReceiver> r = managed::New<LogReceiver>();
        r->name = name;
        Ref<managed::Delegate> d = managed::CreateDelegate(QuarnEngine::LowMemoryCallbackClass(), Ref<managed::Object>(r.Get()),
                                                           managed::FindMethod(LogReceiver::StaticClass(), "Before", 0));
        lowMemory.push_back(d);
        return d;
    }
    // As the native side does on a memory warning: the entry point by its cached method.
    static void CallLowMemory()
    {
        ASSERT_NE(GetCoreScriptingClasses().Application_CallLowMemory, nullptr);
        ScriptingInvocation call(GetCoreScriptingClasses().Application_CallLowMemory);
        ScriptingExceptionPtr exception = nullptr;
        call.Invoke(&exception, false);
        EXPECT_EQ(exception, nullptr);
    }
    // The managed event's add or remove accessor, called as scripts call it.
    static std::string Accessor(const char* name, const Ref<managed::Delegate>& handler)
    {
        managed::Class* application = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "Application");
        const managed::Method* method = application != nullptr ? managed::FindMethod(application, name, 1) : nullptr;
        if (method == nullptr)
            return "no accessor";
        void* args[1] = {handler.Get()};
        Ref<managed::Exception> error;
        method->Invoke(nullptr, args, error);
        return error ? error->GetClass()->name : "";
    }
    std::vector<Ref<managed::Delegate>> lowMemory;
};

TEST_F(LowMemoryEventTest, HandlersCombineAndTheEntryPointCallsThemOnlyWhenSet)
{
    ASSERT_NE(QuarnEngine::LowMemoryCallbackClass(), nullptr);
    CallLowMemory(); // nobody listens: nothing happens
    EXPECT_FALSE(Application::LowMemoryEvent());

    Ref<managed::Delegate> a = LowMemoryHandler("a");
    Ref<managed::Delegate> b = LowMemoryHandler("b");
    EXPECT_EQ(Accessor("add_LowMemoryEvent", a), "");
    Application::AddLowMemoryEvent(b);
    Application::AddLowMemoryEvent(a);
    CallLowMemory();
    EXPECT_EQ(LogReceiver::Seen(), (std::vector<std::string>{"a:before", "b:before", "a:before"}));

    // Removal takes the last entry of the handler out; the others keep their order.
    LogReceiver::Seen().clear();
    EXPECT_EQ(Accessor("remove_LowMemoryEvent", a), "");
    CallLowMemory();
    EXPECT_EQ(LogReceiver::Seen(), (std::vector<std::string>{"a:before", "b:before"}));
    Application::RemoveLowMemoryEvent(a);
    Application::RemoveLowMemoryEvent(b);
    EXPECT_FALSE(Application::LowMemoryEvent());
    LogReceiver::Seen().clear();
    CallLowMemory();
    EXPECT_TRUE(LogReceiver::Seen().empty());
}

TEST_F(LowMemoryEventTest, AHandlerOfAnotherDelegateTypeIsRefusedAndTheEventKept)
{
    Ref<LogReceiver> r = managed::New<LogReceiver>();
    r->name = "wrong";
    Ref<managed::Delegate> wrong = QuarnEngine::MakeEventAction(
        Ref<managed::Object>(r.Get()), managed::FindMethod(LogReceiver::StaticClass(), "Before", 0));
    // Into an empty event the combined delegate itself is of the wrong type.
    EXPECT_EQ(apitest::RaisedClass([&] { Application::AddLowMemoryEvent(wrong); }), "InvalidCastException");
    EXPECT_FALSE(Application::LowMemoryEvent());
    Ref<managed::Delegate> right = LowMemoryHandler("right");
    Application::AddLowMemoryEvent(right);
    EXPECT_NE(apitest::RaisedClass([&] { Application::AddLowMemoryEvent(wrong); }), "");
    EXPECT_EQ(Application::LowMemoryEvent().Get(), right.Get());
    CallLowMemory();
    EXPECT_EQ(LogReceiver::Seen(), std::vector<std::string>{"right:before"});
}

// The start-up behaviour subscribes its handler as "unsubscribe, then subscribe": however often
// it wakes, one call per memory warning.
TEST_F(LowMemoryEventTest, NativeSubscribersAreCalledOncePerWarningWhenSubscribedAfterUnsubscribing)
{
    g_NativeLowMemoryCalls = 0;
    g_OtherNativeLowMemoryCalls = 0;
    EXPECT_TRUE(Application::UnsubscribeLowMemory(&CountNativeLowMemory)); // never subscribed: nothing
    for (int awake = 0; awake < 3; ++awake)
    {
        EXPECT_TRUE(Application::UnsubscribeLowMemory(&CountNativeLowMemory));
        EXPECT_TRUE(Application::SubscribeLowMemory(&CountNativeLowMemory));
    }
    EXPECT_TRUE(Application::SubscribeLowMemory(&CountOtherNativeLowMemory));
    Ref<managed::Delegate> script = LowMemoryHandler("script");
    Application::AddLowMemoryEvent(script);
    CallLowMemory();
    CallLowMemory();
    EXPECT_EQ(g_NativeLowMemoryCalls, 2);
    EXPECT_EQ(g_OtherNativeLowMemoryCalls, 2);
    EXPECT_EQ(LogReceiver::Seen(), (std::vector<std::string>{"script:before", "script:before"}));
    ASSERT_TRUE(Application::LowMemoryEvent());
    EXPECT_EQ(Application::LowMemoryEvent()->GetInvocationCount(), 3);

    // Subscribed twice without unsubscribing: twice, as with delegates.
    EXPECT_TRUE(Application::SubscribeLowMemory(&CountNativeLowMemory));
    CallLowMemory();
    EXPECT_EQ(g_NativeLowMemoryCalls, 4);
    EXPECT_TRUE(Application::UnsubscribeLowMemory(&CountNativeLowMemory));
    EXPECT_TRUE(Application::UnsubscribeLowMemory(&CountNativeLowMemory));
    CallLowMemory();
    EXPECT_EQ(g_NativeLowMemoryCalls, 4);
    EXPECT_EQ(g_OtherNativeLowMemoryCalls, 4);
    EXPECT_FALSE(Application::SubscribeLowMemory(nullptr));
    EXPECT_FALSE(Application::UnsubscribeLowMemory(nullptr));
}

// Adds and removes from several threads: the compare-and-swap loop loses no handler.
TEST_F(LowMemoryEventTest, ConcurrentAddsAndRemovesLoseNothing)
{
    const int kThreads = 4, kEach = 40;
    std::vector<std::vector<Ref<managed::Delegate>>> handlers(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            handlers[size_t(t)].push_back(LowMemoryHandler("h"));
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back(
            [&go, &handlers, t]
            {
                managed::AttachThread(managed::GetRootDomain());
                while (!go)
                    std::this_thread::yield();
                for (const Ref<managed::Delegate>& d : handlers[size_t(t)])
                {
                    Application::AddLowMemoryEvent(d);
                    Application::AddLowMemoryEvent(d);
                    Application::RemoveLowMemoryEvent(d);
                }
                managed::CollectGarbage();
                managed::DetachThread();
            });
    go = true;
    for (std::thread& w : workers)
        w.join();
    ASSERT_TRUE(Application::LowMemoryEvent());
    EXPECT_EQ(Application::LowMemoryEvent()->GetInvocationCount(), kThreads * kEach);
    CallLowMemory();
    EXPECT_EQ(LogReceiver::Seen().size(), size_t(kThreads * kEach));
}

TEST_F(ApplicationCallbacks, InvocationTextsUseScriptLiterals)
{
    auto text = [](managed::Object* o) { return apitest::Utf8(Application::ToScriptLiteral(o).Get()); };
    Ref<managed::Array> none = managed::Array::New(managed::Corlib().object, 0);
    EXPECT_EQ(apitest::Utf8(Application::BuildInvocation(managed::String::NewUTF8("go").Get(), none.Get()).Get()),
              "go();");
    EXPECT_EQ(apitest::RaisedClass([] { Application::BuildInvocation(managed::String::NewUTF8("go").Get(), nullptr); }),
              "NullReferenceException");

    EXPECT_EQ(text(nullptr), "null");
    EXPECT_EQ(text(managed::String::NewUTF8("a\"b\\c\nd\re").Get()), "\"a\\\"b\\\\c\\nd\\re\"");
    EXPECT_EQ(text(managed::String::NewUTF8("x\xE2\x80\xA8y").Get()), "\"xy\"");
    EXPECT_EQ(text(managed::Box(int32_t(-12)).Get()), "-12");
    EXPECT_EQ(text(managed::Box(int64_t(1) << 40).Get()), "1099511627776");
    EXPECT_EQ(text(managed::Box(1.5f).Get()), "1.5");
    EXPECT_EQ(text(managed::Box(0.25).Get()), "0.25");
    EXPECT_EQ(text(managed::Box(char16_t(u'"')).Get()), "\"\\\"\"");
    EXPECT_EQ(text(managed::Box(char16_t(u'q')).Get()), "\"q\"");
    EXPECT_EQ(text(managed::Box(true).Get()), "\"True\""); // other values: their text, quoted

    Ref<managed::List<Ref<managed::Object>>> inner = managed::New<managed::List<Ref<managed::Object>>>();
    inner->Add(Ref<managed::Object>(managed::Box(int32_t(2)).Get()));
    inner->Add(Ref<managed::Object>(managed::String::NewUTF8("s").Get()));
    Ref<managed::List<Ref<managed::Object>>> outer = managed::New<managed::List<Ref<managed::Object>>>();
    outer->Add(Ref<managed::Object>(managed::Box(int32_t(1)).Get()));
    outer->Add(Ref<managed::Object>(inner.Get()));
    EXPECT_EQ(text(outer.Get()), "[1,[2,\"s\"]]");

    Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 3);
    args->SetRef(0, managed::String::NewUTF8("hi").Get());
    args->SetRef(2, managed::Box(int32_t(3)).Get());
    Application::ExternalCall(managed::String::NewUTF8("f").Get(), args.Get());
    ASSERT_FALSE(LogNatives::External().empty());
    EXPECT_EQ(LogNatives::External().back(), "f(\"hi\",null,3);");
}
TEST_F(ApplicationCallbacks, ForwardsReachTheirInternalCallsUnchanged)
{
    auto call = [](const char* name, int32_t argument)
    {
        ScriptingInvocation invocation("QuarnEngine.dll", "QuarnEngine", "Application", name);
        invocation.AddInt(argument);
        ScriptingExceptionPtr exception = nullptr;
        ScriptingObjectPtr result = invocation.Invoke(&exception, false);
        EXPECT_EQ(exception, nullptr);
        return static_cast<managed::Object*>(result);
    };
    EXPECT_TRUE(managed::Unbox<bool>(call("HasUserAuthorization", 2)));
    EXPECT_FALSE(managed::Unbox<bool>(call("HasUserAuthorization", 1)));
    EXPECT_EQ(managed::Unbox<int32_t>(call("GetStackTraceLogType", 3)), 30);
}
} // namespace applicationtests
