#include <gtest/gtest.h>
#include "engine/scripting/api/QuarnEvent.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "tests/engine/scripting/api/events/EventsTestClasses.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace persistentlistenertests
{
using eventstest::Calls;
using managed::Ref;
using QuarnEngine::ListenerMode;
using QuarnEngine::ListenerState;
using QuarnEngine::PersistentListener;

class PersistentListeners : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        eventstest::RegisterEventsTestClasses();
        Calls().clear();
        event = managed::New<QuarnEngine::QuarnEvent>();
        target = managed::New<eventstest::EngineListener>();
        target->m_CachedPtr = &native;
    }
    // Persistent records name engine-object targets; the ordinary listener class is reached
    // through an engine-object subclass below where needed.
    Ref<PersistentListener> Add(QuarnEngine::Object* on, const char* method, ListenerMode mode)
    {
        Ref<PersistentListener> record = managed::New<PersistentListener>();
        record->m_TargetObject = on;
        record->m_MethodToCall = managed::String::NewUTF8(method);
        record->m_ListenerMode = mode;
        event->m_StoredListeners->m_Items->Add(record);
        event->MarkPersistentDirty();
        return record;
    }
    int native = 0;
    Ref<QuarnEngine::QuarnEvent> event;
    Ref<eventstest::EngineListener> target;
};

TEST_F(PersistentListeners, RecordsBecomeCallsOnceAndRunBeforeRuntimeListeners)
{
    Ref<eventstest::Listener> runtime = managed::New<eventstest::Listener>();
    event->AddListener(QuarnEngine::MakeEventAction(
        Ref<managed::Object>(runtime.Get()), eventstest::MethodOf(eventstest::Listener::StaticClass(), "Ping", 0)));
    Add(target.Get(), "Ping", ListenerMode::NoArgument);
    Add(target.Get(), "Ping", ListenerMode::FromEvent);
    event->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"E.Ping", "E.Ping", "L.Ping"}));
    EXPECT_EQ(event->m_Calls->m_PersistentCalls->Count(), 2);
    event->Invoke();
    EXPECT_EQ(event->m_Calls->m_PersistentCalls->Count(), 2); // not populated again
}

TEST_F(PersistentListeners, UnusableOrUnresolvedRecordsProduceNoCall)
{
    Add(target.Get(), "", ListenerMode::NoArgument);        // empty method name
    Add(nullptr, "Ping", ListenerMode::NoArgument);         // no target
    Add(target.Get(), "Missing", ListenerMode::NoArgument); // no such method
    Add(target.Get(), "Ping", ListenerMode::IntArgument);   // no such signature
    Add(target.Get(), "Ping", ListenerMode(9));             // unknown mode
    Add(target.Get(), "Ping", ListenerMode::NoArgument)->m_State = ListenerState::Off;
    event->Invoke();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(event->m_Calls->m_PersistentCalls->Count(), 0);
}

TEST_F(PersistentListeners, StateChangesTakeEffectAtTheNextRun)
{
    Add(target.Get(), "Ping", ListenerMode::NoArgument);
    event->SetPersistentListenerState(0, ListenerState::Off);
    event->Invoke();
    EXPECT_TRUE(Calls().empty());
    event->SetPersistentListenerState(0, ListenerState::On);
    event->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"E.Ping"}));
    EXPECT_EQ(apitest::RaisedClass([&] { event->SetPersistentListenerState(5, ListenerState::On); }),
              "ArgumentOutOfRangeException");
}

TEST_F(PersistentListeners, ADestroyedTargetKeepsItsCallSilentUntilTheRebuildSkipsIt)
{
    Add(target.Get(), "Ping", ListenerMode::NoArgument);
    event->Invoke();
    target->m_CachedPtr = nullptr;
    Calls().clear();
    event->Invoke();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(event->m_Calls->m_PersistentCalls->Count(), 1);
    event->MarkPersistentDirty();
    event->Invoke();
    EXPECT_EQ(event->m_Calls->m_PersistentCalls->Count(), 0);
}

// A listener class deriving from the engine object, with the argument-taking methods.
class ArgumentTarget : public eventstest::EngineListener
{
    MANAGED_OBJECT(ArgumentTarget)
public:
    void TakeInt(int32_t v) { Calls().push_back("Int:" + std::to_string(v)); }
    void TakeFloat(float v) { Calls().push_back("Float:" + std::to_string(v)); }
    void TakeString(managed::String* s) { Calls().push_back("String:" + apitest::Utf8(s)); }
    void TakeBool(bool b) { Calls().push_back(std::string("Bool:") + (b ? "true" : "false")); }
    static void StaticPing() { Calls().push_back("static"); }
};

managed::Class* ArgumentTargetClass()
{
    static managed::Class* klass = []
    {
        managed::Image& image = *managed::GetOrCreateImage("EventsTests.dll");
        return managed::ClassBuilder<ArgumentTarget>(image, "EventsTests", "ArgumentTarget")
            .Parent(eventstest::EngineListener::StaticClass())
            .Method("TakeInt", &ArgumentTarget::TakeInt)
            .Method("TakeFloat", &ArgumentTarget::TakeFloat, managed::kMethodPrivate)
            .Method("TakeString", &ArgumentTarget::TakeString)
            .Method("TakeBool", &ArgumentTarget::TakeBool)
            .Method("StaticPing", &ArgumentTarget::StaticPing)
            .Get();
    }();
    return klass;
}

TEST_F(PersistentListeners, FixedArgumentRecordsCallWithTheirStoredValues)
{
    ArgumentTargetClass();
    Ref<ArgumentTarget> on = managed::New<ArgumentTarget>();
    on->m_CachedPtr = &native;
    Add(on.Get(), "TakeInt", ListenerMode::IntArgument)->m_Args->m_IntArg = -4;
    Add(on.Get(), "TakeFloat", ListenerMode::FloatArgument)->m_Args->m_FloatArg = 0.5f; // non-public found
    Add(on.Get(), "TakeString", ListenerMode::StringArgument)->m_Args->m_StringArg = managed::String::NewUTF8("s");
    Add(on.Get(), "TakeBool", ListenerMode::BoolArgument)->m_Args->m_BoolArg = true;
    Add(on.Get(), "Ping", ListenerMode::NoArgument);       // inherited from the base class
    Add(on.Get(), "StaticPing", ListenerMode::NoArgument); // static: never found
    event->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Int:-4", "Float:0.500000", "String:s", "Bool:true", "E.Ping"}));
}

TEST_F(PersistentListeners, MethodSearchWalksTheBasesForTheExactSignature)
{
    eventstest::RegisterEventsTestClasses();
    Ref<eventstest::CountDerived> on = managed::New<eventstest::CountDerived>();
    const managed::Class* int32 = managed::Corlib().int32;
    managed::Class* types[1] = {const_cast<managed::Class*>(int32)};
    managed::Method* found =
        QuarnEngine::QuarnEventBase::FindValidMethod(on.Get(), managed::String::NewUTF8("TakeCount").Get(), types, 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->owner, eventstest::CountBase::StaticClass());
    types[0] = managed::Corlib().string;
    found =
        QuarnEngine::QuarnEventBase::FindValidMethod(on.Get(), managed::String::NewUTF8("TakeCount").Get(), types, 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->owner, eventstest::CountDerived::StaticClass());
    EXPECT_EQ(apitest::RaisedClass(
                  [&] {
                      QuarnEngine::QuarnEventBase::FindValidMethod(nullptr, managed::String::NewUTF8("X").Get(),
                                                                   nullptr, 0);
                  }),
              "NullReferenceException");
}

TEST_F(PersistentListeners, ObjectArgumentsResolveTheirTypeAndDropAValueOfAnotherType)
{
    Ref<eventstest::EngineListener> argument = managed::New<eventstest::EngineListener>();
    argument->m_CachedPtr = &native;
    Ref<PersistentListener> record = Add(target.Get(), "TakeEngine", ListenerMode::ObjectArgument);
    record->m_Args->m_ObjectArg = argument;
    record->m_Args->m_ObjectArgTypeName = managed::String::NewUTF8("EventsTests.EngineListener, EventsTests");
    // Named without the module: no match, so the base engine-object type, and no method.
    Ref<PersistentListener> unresolved = Add(target.Get(), "TakeEngine", ListenerMode::ObjectArgument);
    unresolved->m_Args->m_ObjectArg = argument;
    unresolved->m_Args->m_ObjectArgTypeName = managed::String::NewUTF8("NoSuch.Type");
    event->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"E.Engine:set"}));

    // A live object that is not an instance of the resolved type is passed as null.
    Calls().clear();
    ArgumentTargetClass();
    Ref<QuarnEngine::Object> plain = managed::New<QuarnEngine::Object>();
    plain->m_CachedPtr = &native;
    record->m_Args->m_ObjectArg = plain;
    event->MarkPersistentDirty();
    event->Invoke();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"E.Engine:null"}));
}

TEST_F(PersistentListeners, EngineTypeNamesResolveWithTheModuleQualifier)
{
    Ref<QuarnEngine::ListenerArguments> args = managed::New<QuarnEngine::ListenerArguments>();
    EXPECT_EQ(args->ResolveObjectArgumentClass(), QuarnEngine::Object::StaticClass());
    args->m_ObjectArgTypeName = managed::String::NewUTF8("QuarnEngine.Events.QuarnEvent");
    EXPECT_EQ(args->ResolveObjectArgumentClass(), QuarnEngine::QuarnEvent::StaticClass());
    args->m_ObjectArgTypeName = managed::String::NewUTF8("EventsTests.Listener, EventsTests");
    EXPECT_EQ(args->ResolveObjectArgumentClass(), eventstest::Listener::StaticClass());
    args->m_ObjectArgTypeName = managed::String::NewUTF8("Not A [Type");
    EXPECT_EQ(args->ResolveObjectArgumentClass(), QuarnEngine::Object::StaticClass());
}

TEST_F(PersistentListeners, TrimmingKeepsTheTypeAndModuleParts)
{
    struct Case
    {
        const char* stored;
        const char* kept;
    };
    const Case cases[] = {
        {"A.B, Mod, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null", "A.B, Mod"},
        {"A.B, Mod, Culture=neutral", "A.B, Mod"},
        {"A.B, Mod, PublicKeyToken=abc, Version=2", "A.B, Mod"},
        {"A.B, Mod", "A.B, Mod"},
        {"A.B,Version=1", "A.B,Version=1"}, // a marker needs its comma and blank
    };
    Ref<QuarnEngine::ListenerArguments> args = managed::New<QuarnEngine::ListenerArguments>();
    for (const Case& c : cases)
    {
        args->m_ObjectArgTypeName = managed::String::NewUTF8(c.stored);
        args->OnBeforeSerialize();
        EXPECT_EQ(apitest::Utf8(args->m_ObjectArgTypeName.Get()), c.kept) << c.stored;
    }
    args->m_ObjectArgTypeName = nullptr;
    args->OnAfterDeserialize();
    EXPECT_FALSE(args->m_ObjectArgTypeName);
}

TEST_F(PersistentListeners, AccessorsAnswerForNullRecordsAndRaiseForBadIndexes)
{
    event->m_StoredListeners->m_Items->Add(Ref<PersistentListener>());
    Add(target.Get(), "Ping", ListenerMode::NoArgument);
    EXPECT_EQ(event->GetPersistentEventCount(), 2);
    EXPECT_EQ(apitest::Utf8(event->GetPersistentMethodName(0).Get()), "");
    EXPECT_FALSE(event->GetPersistentTarget(0));
    EXPECT_EQ(apitest::Utf8(event->GetPersistentMethodName(1).Get()), "Ping");
    EXPECT_EQ(event->GetPersistentTarget(1).Get(), target.Get());
    EXPECT_EQ(apitest::RaisedClass([&] { event->GetPersistentTarget(2); }), "ArgumentOutOfRangeException");
    event->Invoke(); // the null record is skipped
    EXPECT_EQ(Calls(), (std::vector<std::string>{"E.Ping"}));
}

TEST_F(PersistentListeners, SerialisedRecordsCarryTheirFormerFieldNames)
{
    struct Case
    {
        managed::Class* klass;
        const char* field;
        std::vector<std::string> former;
    };
    const Case cases[] = {
        {QuarnEngine::ListenerArguments::StaticClass(), "m_ObjectArgTypeName", {"objectArgumentAssemblyTypeName"}},
        {QuarnEngine::ListenerArguments::StaticClass(), "m_BoolArg", {}},
        {PersistentListener::StaticClass(), "m_State", {"enabled", "m_Enabled"}},
        {PersistentListener::StaticClass(), "m_Args", {"arguments"}},
        {QuarnEngine::PersistentListenerGroup::StaticClass(), "m_Items", {"m_Listeners"}},
        {QuarnEngine::QuarnEventBase::StaticClass(), "m_StoredListeners", {"m_PersistentListeners"}},
    };
    for (const Case& c : cases)
    {
        const char* names[4];
        int n = QuarnEngine::GetFormerFieldNames(c.klass->GetFieldByName(c.field), names, 4);
        EXPECT_EQ(std::vector<std::string>(names, names + n), c.former) << c.field;
    }
    std::vector<std::string> order;
    for (managed::Field* f : PersistentListener::StaticClass()->fields)
        order.push_back(f->name);
    EXPECT_EQ(order,
              (std::vector<std::string>{"m_TargetObject", "m_MethodToCall", "m_ListenerMode", "m_Args", "m_State"}));
}

TEST_F(PersistentListeners, TheEventKnowsItsTypeNameAndDeserialisingMarksItDirty)
{
    EXPECT_EQ(apitest::Utf8(event->m_EventTypeName.Get()).rfind("QuarnEngine.Events.QuarnEvent, QuarnEngine", 0), 0u);
    Add(target.Get(), "Ping", ListenerMode::NoArgument);
    event->Invoke();
    event->OnAfterDeserialize();
    EXPECT_TRUE(event->m_CallsDirty);
    EXPECT_EQ(event->m_Calls->m_PersistentCalls->Count(), 0);
    std::string text = apitest::Utf8(event->ToString().Get());
    EXPECT_NE(text.find("QuarnEngine.Events.QuarnEvent"), std::string::npos);
}
} // namespace persistentlistenertests
