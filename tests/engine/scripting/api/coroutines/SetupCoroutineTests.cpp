#include <gtest/gtest.h>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "platform/managed/Boxed.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "tests/engine/scripting/api/coroutines/CoroutineTestSupport.h"

namespace setupcoroutinetests
{
int g_Steps = 0;

managed::Enumerator TwoElements()
{
    ++g_Steps;
    co_yield nullptr;
    ++g_Steps;
    co_yield managed::Box(int32_t(2));
    ++g_Steps;
}

managed::Enumerator FailsOnSecondStep()
{
    co_yield nullptr;
    managed::RaiseException("System", "InvalidOperationException", "step failed");
}

// A behaviour-like object whose methods the native side calls by name.
class Target : public managed::Object
{
    MANAGED_OBJECT(Target)
public:
    int secretCalls = 0;
    managed::Object* lastArgument = nullptr;
    int withArgumentCalls = 0;
    static inline int staticCalls = 0;

    void Secret() { ++secretCalls; }
    void Take(managed::Object* value)
    {
        ++withArgumentCalls;
        lastArgument = value;
    }
    int32_t lastCount = 0;
    void Count(int32_t n) { lastCount = n; }
    managed::Ref<managed::Object> Answer() { return managed::Box(int32_t(42)); }
    void Explode() { managed::RaiseException("System", "InvalidOperationException", "exploded"); }
    static void Hidden() { ++staticCalls; }
};

class SetupCoroutineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coroutinetest::EnsureStarted();
        static bool registered = [] {
            managed::ClassBuilder<Target>(*managed::GetOrCreateImage("QuarnEngineApiTests.dll"), "ApiTests", "Target")
                .Method("Secret", &Target::Secret, managed::kMethodPrivate)
                .Method("Take", &Target::Take, managed::kMethodPrivate)
                .Method("Count", &Target::Count, managed::kMethodPrivate)
                .Method("Answer", &Target::Answer)
                .Method("Explode", &Target::Explode)
                .Method("Hidden", &Target::Hidden);
            return true;
        }();
        (void)registered;
        g_Steps = 0;
    }

    // One native step: "InvokeMoveNext" through the class cache and ScriptingInvocation.
    static ScriptingExceptionPtr Step(managed::Object* enumerator, void* address)
    {
        ScriptingInvocation call(GetCoreScriptingClasses().SetupCoroutine_InvokeMoveNext);
        call.logException = false;
        call.AddObject(enumerator);
        call.AddIntPtr(reinterpret_cast<intptr_t>(address));
        ScriptingExceptionPtr error = nullptr;
        call.Invoke(&error, false);
        return error;
    }
    static ScriptingObjectPtr Member(managed::Object* target, const char* name, managed::Object* argument,
                                     ScriptingExceptionPtr* error)
    {
        ScriptingInvocation call(GetCoreScriptingClasses().SetupCoroutine_InvokeMember);
        call.logException = false;
        call.AddObject(target);
        call.AddString(name);
        call.AddObject(argument);
        return call.Invoke(error, false);
    }
    static std::string ErrorClass(ScriptingExceptionPtr e) { return e != nullptr ? e->GetClass()->name : ""; }
};

TEST_F(SetupCoroutineTest, AnEnumeratorOfTwoElementsWritesOneOneThenZero)
{
    ASSERT_NE(GetCoreScriptingClasses().SetupCoroutine, nullptr);
    managed::Enumerator e = TwoElements();
    const uint8_t expected[] = {1, 1, 0};
    for (uint8_t want : expected)
    {
        uint8_t more = 0xAB;
        ASSERT_EQ(Step(e.Get(), &more), nullptr);
        EXPECT_EQ(more, want);
    }
    EXPECT_EQ(g_Steps, 3);
}

TEST_F(SetupCoroutineTest, AZeroAddressIsRefusedBeforeTheEnumeratorMoves)
{
    managed::Enumerator e = TwoElements();
    ScriptingExceptionPtr error = Step(e.Get(), nullptr);
    EXPECT_EQ(ErrorClass(error), "ArgumentException");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(apitest::Utf8(error->m_Message.Get()), QuarnEngine::SetupCoroutine::kZeroAddressMessage);
    EXPECT_EQ(apitest::Utf8(error->m_ParamName.Get()), "returnValueAddress");
    EXPECT_EQ(g_Steps, 0);

    uint8_t more = 0xAB;
    EXPECT_EQ(ErrorClass(Step(nullptr, &more)), "NullReferenceException");
    EXPECT_EQ(more, 0xAB);
}

// An error of the enumerator's own code reaches the native caller; the byte is not written.
TEST_F(SetupCoroutineTest, AnEnumeratorErrorPropagatesAndLeavesTheByteUnwritten)
{
    managed::Enumerator e = FailsOnSecondStep();
    uint8_t more = 0xAB;
    ASSERT_EQ(Step(e.Get(), &more), nullptr);
    EXPECT_EQ(more, 1);
    more = 0xAB;
    ScriptingExceptionPtr error = Step(e.Get(), &more);
    EXPECT_EQ(ErrorClass(error), "InvalidOperationException");
    EXPECT_EQ(more, 0xAB);
}

TEST_F(SetupCoroutineTest, InvokeMemberCallsInstanceMethodsByNamePublicOrNot)
{
    managed::Ref<Target> target = managed::New<Target>();
    ScriptingExceptionPtr error = nullptr;
    EXPECT_EQ(Member(target.Get(), "Secret", nullptr, &error), nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(target->secretCalls, 1);

    // A non-null argument is the one argument, exactly that object.
    managed::Ref<managed::String> value = managed::String::NewUTF8("payload");
    Member(target.Get(), "Take", value.Get(), &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(target->withArgumentCalls, 1);
    EXPECT_EQ(target->lastArgument, value.Get());

    // A null argument means no argument list: the one-parameter method is not a match.
    Member(target.Get(), "Take", nullptr, &error);
    EXPECT_EQ(ErrorClass(error), "MissingMethodException");
    EXPECT_EQ(target->withArgumentCalls, 1);

    // A boxed value binds to a value parameter; one of another kind finds no method.
    Member(target.Get(), "Count", managed::Box(int32_t(5)).Get(), &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(target->lastCount, 5);
    Member(target.Get(), "Count", value.Get(), &error);
    EXPECT_EQ(ErrorClass(error), "MissingMethodException");

    // The method's result comes back.
    ScriptingObjectPtr answer = Member(target.Get(), "Answer", nullptr, &error);
    ASSERT_EQ(error, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(managed::Unbox<int32_t>(static_cast<managed::Object*>(answer)), 42);
}

TEST_F(SetupCoroutineTest, InvokeMemberFailuresReachTheNativeCaller)
{
    managed::Ref<Target> target = managed::New<Target>();
    ScriptingExceptionPtr error = nullptr;
    // Static methods are not among the instance methods searched.
    Member(target.Get(), "Hidden", nullptr, &error);
    EXPECT_EQ(ErrorClass(error), "MissingMethodException");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(apitest::Utf8(error->m_Message.Get()), "Method 'ApiTests.Target.Hidden' not found.");
    EXPECT_EQ(Target::staticCalls, 0);

    Member(target.Get(), "NoSuchMethod", nullptr, &error);
    EXPECT_EQ(ErrorClass(error), "MissingMethodException");

    Member(nullptr, "Secret", nullptr, &error);
    EXPECT_EQ(ErrorClass(error), "NullReferenceException");

    // An error inside the method arrives wrapped as reflection's invocations wrap it.
    Member(target.Get(), "Explode", nullptr, &error);
    EXPECT_EQ(ErrorClass(error), "TargetInvocationException");
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(error->m_InnerException);
    EXPECT_EQ(apitest::Utf8(error->m_InnerException->m_Message.Get()), "exploded");
}
} // namespace setupcoroutinetests
