#include <gtest/gtest.h>
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "tests/engine/scripting/api/events/EventsTestClasses.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace eventcallstests
{
using eventstest::Calls;
using eventstest::EngineListener;
using eventstest::Listener;
using eventstest::MethodOf;
using managed::Ref;

class EventCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        eventstest::RegisterEventsTestClasses();
        Calls().clear();
    }
    static Ref<Listener> NewListener(const char* tag)
    {
        Ref<Listener> l = managed::New<Listener>();
        l->tag = tag;
        return l;
    }
    static Ref<QuarnEngine::ActionCall> CallOf(const Ref<Listener>& target, const char* method)
    {
        return managed::New<QuarnEngine::ActionCall>(Ref<managed::Object>(target.Get()),
                                                     MethodOf(Listener::StaticClass(), method, 0));
    }
    static std::vector<std::string> Run(QuarnEngine::EventCallList& list)
    {
        Calls().clear();
        QuarnEngine::EventCallList::CallList* calls = list.Snapshot();
        for (int32_t i = 0; i < calls->Count(); ++i)
            calls->Get(i)->Invoke(nullptr);
        return Calls();
    }
};

TEST_F(EventCalls, PersistentCallsRunFirstAndTheSnapshotIsOneReusedList)
{
    Ref<QuarnEngine::EventCallList> list = managed::New<QuarnEngine::EventCallList>();
    Ref<Listener> a = NewListener("A"), b = NewListener("B"), p = NewListener("P");
    list->AddRuntimeCall(CallOf(a, "Ping"));
    list->AddRuntimeCall(CallOf(b, "Ping"));
    list->AddPersistentCall(CallOf(p, "Ping"));
    EXPECT_EQ(Run(*list), (std::vector<std::string>{"P.Ping", "A.Ping", "B.Ping"}));

    QuarnEngine::EventCallList::CallList* first = list->Snapshot();
    QuarnEngine::EventCallList::CallList* second = list->Snapshot();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->Count(), 3);
    EXPECT_FALSE(list->m_NeedsRebuild);
}

TEST_F(EventCalls, RemovingATargetMethodPairDropsEveryRuntimeCopyButNoPersistentCall)
{
    Ref<QuarnEngine::EventCallList> list = managed::New<QuarnEngine::EventCallList>();
    Ref<Listener> a = NewListener("A"), other = NewListener("O");
    list->AddPersistentCall(CallOf(a, "Ping"));
    list->AddRuntimeCall(CallOf(a, "Ping"));
    list->AddRuntimeCall(CallOf(other, "Ping"));
    list->AddRuntimeCall(CallOf(a, "Ping"));
    list->AddRuntimeCall(CallOf(a, "Pong"));
    list->RemoveRuntimeCalls(a.Get(), MethodOf(Listener::StaticClass(), "Ping", 0));
    EXPECT_EQ(list->m_RuntimeCalls->Count(), 2);
    EXPECT_EQ(list->m_PersistentCalls->Count(), 1);
    EXPECT_TRUE(list->m_NeedsRebuild);
    Calls().clear();
    list->ClearRuntime();
    EXPECT_EQ(Run(*list), (std::vector<std::string>{"A.Ping"}));
}

TEST_F(EventCalls, MatchingIsByTargetIdentityAndMethod)
{
    Ref<Listener> a = NewListener("A"), twin = NewListener("A");
    Ref<QuarnEngine::ActionCall> call = CallOf(a, "Ping");
    managed::Method* ping = MethodOf(Listener::StaticClass(), "Ping", 0);
    EXPECT_TRUE(call->Matches(a.Get(), ping));
    EXPECT_FALSE(call->Matches(twin.Get(), ping));
    EXPECT_FALSE(call->Matches(a.Get(), MethodOf(Listener::StaticClass(), "Answer", 0)));
}

TEST_F(EventCalls, ADestroyedEngineTargetIsSkippedAnOrdinaryTargetAlwaysRuns)
{
    Ref<EngineListener> engine = managed::New<EngineListener>();
    int native = 0;
    engine->m_CachedPtr = &native;
    Ref<QuarnEngine::ActionCall> onEngine = managed::New<QuarnEngine::ActionCall>(
        Ref<managed::Object>(engine.Get()), MethodOf(EngineListener::StaticClass(), "Ping", 0));
    // An adapter nothing else holds: the call keeps it alive and runs it.
    Ref<QuarnEngine::ActionCall> onOrdinary = CallOf(NewListener("T"), "Ping");
    onEngine->Invoke();
    onOrdinary->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"E.Ping", "T.Ping"}));

    Calls().clear();
    engine->m_CachedPtr = nullptr; // the native object is gone
    onEngine->Invoke();
    onOrdinary->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"T.Ping"}));
}

TEST_F(EventCalls, BuildingACallChecksTargetThenMethodThenTheBinding)
{
    managed::Method* ping = MethodOf(Listener::StaticClass(), "Ping", 0);
    std::string message;
    auto paramOf = [](auto&& f)
    {
        try
        {
            f();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            return std::string(t.exception->GetClass()->name) + ":" + apitest::Utf8(t.exception->m_ParamName.Get());
        }
        return std::string();
    };
    EXPECT_EQ(paramOf([&] { managed::New<QuarnEngine::ActionCall>(nullptr, nullptr); }),
              "ArgumentNullException:target");
    EXPECT_EQ(
        paramOf([&] { managed::New<QuarnEngine::ActionCall>(Ref<managed::Object>(NewListener("A").Get()), nullptr); }),
        "ArgumentNullException:method");
    (void)ping;
    // A method taking an argument does not fit the no-argument action.
    EXPECT_EQ(apitest::RaisedClass(
                  [&]
                  {
                      managed::New<QuarnEngine::ActionCall>(Ref<managed::Object>(NewListener("A").Get()),
                                                            MethodOf(Listener::StaticClass(), "TakeInt", 1));
                  },
                  &message),
              "ArgumentException");
    EXPECT_EQ(message, managed::kDelegateBindingError);
    // So does a method returning a value.
    EXPECT_EQ(apitest::RaisedClass([&] { CallOf(NewListener("A"), "Answer"); }), "ArgumentException");
}

TEST_F(EventCalls, AnActionCallWithoutADelegateRaisesNullReferenceOnInvoke)
{
    Ref<QuarnEngine::ActionCall> empty = managed::New<QuarnEngine::ActionCall>(Ref<managed::Delegate>());
    EXPECT_EQ(apitest::RaisedClass([&] { empty->Invoke(); }), "NullReferenceException");
}

TEST_F(EventCalls, AddingAndRemovingOnTheCallSwapsTheChainAndRefusesOtherDelegateTypes)
{
    Ref<Listener> a = NewListener("A");
    Ref<managed::Delegate> ping =
        QuarnEngine::MakeEventAction(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Ping", 0));
    Ref<managed::Delegate> pong =
        QuarnEngine::MakeEventAction(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Pong", 0));
    Ref<QuarnEngine::ActionCall> call = managed::New<QuarnEngine::ActionCall>(ping);
    call->AddDelegate(pong);
    call->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.Ping", "A.Pong"}));
    call->RemoveDelegate(ping);
    Calls().clear();
    call->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.Pong"}));

    Ref<managed::Delegate> untyped =
        managed::Delegate::Create(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Ping", 0));
    Ref<QuarnEngine::ActionCall> fresh = managed::New<QuarnEngine::ActionCall>(Ref<managed::Delegate>());
    EXPECT_EQ(apitest::RaisedClass([&] { fresh->AddDelegate(untyped); }), "InvalidCastException");
    EXPECT_FALSE(fresh->GetDelegate());
}

// A listener added during a run takes effect at the next snapshot; a nested run after the
// change rebuilds the list in place and the outer pass continues by index over it.
TEST_F(EventCalls, ChangesDuringARunWaitForTheNextSnapshot)
{
    Ref<QuarnEngine::QuarnEvent> event = managed::New<QuarnEngine::QuarnEvent>();
    Ref<Listener> a = NewListener("A"), b = NewListener("B");
    event->AddListener(
        QuarnEngine::MakeEventAction(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Ping", 0)));
    event->AddListener(
        QuarnEngine::MakeEventAction(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Pong", 0)));
    QuarnEngine::EventCallList::CallList* calls = event->PrepareInvoke();
    event->AddListener(
        QuarnEngine::MakeEventAction(Ref<managed::Object>(b.Get()), MethodOf(Listener::StaticClass(), "Ping", 0)));
    EXPECT_EQ(calls->Count(), 2);
    event->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.Ping", "A.Pong", "B.Ping"}));
    EXPECT_EQ(calls->Count(), 3);

    Calls().clear();
    event->RemoveListener(
        QuarnEngine::MakeEventAction(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Ping", 0))
            .Get());
    event->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.Pong", "B.Ping"}));
}

TEST_F(EventCalls, AListenerThatThrowsEndsTheRun)
{
    Ref<QuarnEngine::QuarnEvent> event = managed::New<QuarnEngine::QuarnEvent>();
    Ref<Listener> a = NewListener("A");
    event->AddListener(
        QuarnEngine::MakeEventAction(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Throw", 0)));
    event->AddListener(
        QuarnEngine::MakeEventAction(Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "Ping", 0)));
    EXPECT_EQ(apitest::RaisedClass([&] { event->Invoke(); }), "InvalidOperationException");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(EventCalls, OneArgumentCallsCheckTheirArgumentsFixedCallsIgnoreThem)
{
    Ref<Listener> a = NewListener("A");
    Ref<QuarnEngine::ActionCallOfT> call = managed::New<QuarnEngine::ActionCallOfT>(
        Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "TakeInt", 1), managed::Corlib().int32);
    Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 1);
    args->SetRef(0, managed::Box(int32_t(7)).Get());
    call->Invoke(args.Get());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.Int:7"}));
    Ref<managed::Array> wrong = managed::Array::New(managed::Corlib().object, 1);
    wrong->SetRef(0, managed::String::NewUTF8("7").Get());
    EXPECT_EQ(apitest::RaisedClass([&] { call->Invoke(wrong.Get()); }), "ArgumentException");
    EXPECT_EQ(apitest::RaisedClass([&] { call->Invoke(nullptr); }), "ArgumentException");

    Calls().clear();
    Ref<QuarnEngine::FixedArgumentCallOfT> fixed = QuarnEngine::FixedArgumentCallOfT::ForString(
        Ref<managed::Object>(a.Get()), MethodOf(Listener::StaticClass(), "TakeString", 1),
        managed::String::NewUTF8("kept").Get());
    fixed->Invoke(wrong.Get());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.String:kept"}));
}
} // namespace eventcallstests
