#include <gtest/gtest.h>
#include "engine/scripting/api/Assert.h"
#include "tests/engine/scripting/api/events/EventsTestClasses.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace asserttests
{
using managed::Ref;
using QuarnEngine::Assertions::Assert;

class Assertions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        eventstest::RegisterEventsTestClasses();
        apitest::NativeLog().clear();
        Assert::raiseExceptions = false;
    }
    void TearDown() override { Assert::raiseExceptions = false; }
    static Ref<managed::String> Text(const char* s) { return managed::String::NewUTF8(s); }
    static std::string OnlyEntry()
    {
        EXPECT_EQ(apitest::NativeLog().size(), 1u);
        if (apitest::NativeLog().size() != 1)
            return "";
        EXPECT_EQ(apitest::NativeLog()[0].type, 1); // Assert
        return apitest::NativeLog()[0].text;
    }
};

TEST_F(Assertions, AFailureLogsOneAssertEntryWithTheTwoPartMessageAndReturns)
{
    Assert::IsTrue(true);
    EXPECT_TRUE(apitest::NativeLog().empty());
    Assert::IsTrue(false);
    EXPECT_EQ(OnlyEntry(), "Assertion failed: The value found was False\nWanted: True");

    apitest::NativeLog().clear();
    Assert::IsFalse(true, Text("user words").Get());
    EXPECT_EQ(OnlyEntry(), "user words\nAssertion failed: The value found was True\nWanted: False");
}

TEST_F(Assertions, TheFailPathUsesTheDefaultTextForANullMessage)
{
    Assert::Fail(nullptr, Text("why").Get());
    EXPECT_EQ(OnlyEntry(), "why\nThe assertion did not hold");
}

TEST_F(Assertions, EngineObjectFormsTreatADestroyedObjectAsNull)
{
    int native = 0;
    Ref<eventstest::EngineListener> destroyed = managed::New<eventstest::EngineListener>();
    Ref<eventstest::EngineListener> live = managed::New<eventstest::EngineListener>();
    live->m_CachedPtr = &native;
    Assert::IsNull(destroyed.Get(), nullptr);
    Assert::IsNotNull(live.Get(), nullptr);
    EXPECT_TRUE(apitest::NativeLog().empty());

    Assert::IsNotNull(destroyed.Get(), nullptr);
    EXPECT_EQ(OnlyEntry(), "Assertion failed: The value was null\nWanted: The value was not null");
    apitest::NativeLog().clear();
    Assert::IsNull(live.Get(), nullptr);
    EXPECT_EQ(OnlyEntry(), "Assertion failed: The value was not null\nWanted: The value was null");

    // Two distinct dead handles are different references: not equal.
    apitest::NativeLog().clear();
    Ref<eventstest::EngineListener> alsoDestroyed = managed::New<eventstest::EngineListener>();
    Assert::AreEqual(destroyed.Get(), alsoDestroyed.Get(), nullptr);
    EXPECT_EQ(apitest::NativeLog().size(), 1u);
    apitest::NativeLog().clear();
    Assert::AreEqual(live.Get(), live.Get(), nullptr);
    EXPECT_TRUE(apitest::NativeLog().empty());
}

TEST_F(Assertions, WithRaisingOnAFailureThrowsAndLogsNothing)
{
    Assert::raiseExceptions = true;
    std::string message;
    EXPECT_EQ(apitest::RaisedClass([] { Assert::IsFalse(true, managed::String::NewUTF8("mine").Get()); }, &message),
              "AssertionException");
    EXPECT_EQ(message, "Assertion failed: The value found was True\nWanted: False\nmine");
    EXPECT_TRUE(apitest::NativeLog().empty());
    try
    {
        Assert::IsTrue(false);
        FAIL();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        auto* e = static_cast<QuarnEngine::Assertions::AssertionException*>(t.exception.Get());
        EXPECT_FALSE(e->m_UserMessage);
        EXPECT_EQ(apitest::Utf8(e->get_Message().Get()), "Assertion failed: The value found was False\nWanted: True");
        EXPECT_TRUE(e->GetClass()->IsSubclassOf(managed::Corlib().exception));
    }
}

TEST_F(Assertions, ADebuggerMakesFailuresRaise)
{
    Assert::debuggerAttachedQuery = [] { return true; };
    EXPECT_EQ(apitest::RaisedClass([] { Assert::IsTrue(false); }), "AssertionException");
    Assert::debuggerAttachedQuery = nullptr;
    EXPECT_TRUE(apitest::NativeLog().empty());
}

bool AlwaysEqual(const int32_t&, const int32_t&)
{
    return true;
}

TEST_F(Assertions, GenericFormsCompareValuesAndRouteEngineObjects)
{
    Assert::AreEqual<int32_t>(1, 2);
    EXPECT_EQ(OnlyEntry(), "Assertion failed: The values were not equal\nWanted: 2 == 1");
    apitest::NativeLog().clear();
    Assert::AreEqual<int32_t>(1, 2, nullptr, &AlwaysEqual);
    EXPECT_TRUE(apitest::NativeLog().empty());
    EXPECT_EQ(apitest::RaisedClass([] { Assert::AreEqual<int32_t>(1, 2, nullptr, nullptr); }),
              "NullReferenceException");

    Assert::IsNotNull<managed::String>(nullptr);
    EXPECT_EQ(OnlyEntry(), "Assertion failed: The value was null\nWanted: The value was not null");
    apitest::NativeLog().clear();
    Ref<eventstest::EngineListener> destroyed = managed::New<eventstest::EngineListener>();
    Assert::IsNull<eventstest::EngineListener>(destroyed.Get());
    Assert::AreEqual<eventstest::EngineListener*>(destroyed.Get(), destroyed.Get());
    EXPECT_TRUE(apitest::NativeLog().empty());
    Ref<managed::String> a = managed::String::NewUTF8("x"), b = managed::String::NewUTF8("x");
    Assert::AreEqual<managed::String*>(a.Get(), b.Get()); // the type's own equality
    EXPECT_TRUE(apitest::NativeLog().empty());
}

int g_Evaluated = 0;
bool Evaluate()
{
    ++g_Evaluated;
    return false;
}

// This program is built without QUARN_ASSERTIONS: a call site and its arguments vanish.
TEST_F(Assertions, CallSitesAreCompiledOutWithoutTheSymbol)
{
#if defined(QUARN_ASSERTIONS)
    GTEST_SKIP() << "built with assertions";
#else
    QUARN_ASSERT_CALL(IsTrue, Evaluate());
    EXPECT_EQ(g_Evaluated, 0);
    EXPECT_TRUE(apitest::NativeLog().empty());
#endif
}

TEST_F(Assertions, CastOrRaisePassesNullAndInstancesAndNamesBothTypesOtherwise)
{
    Ref<eventstest::EngineListener> o = managed::New<eventstest::EngineListener>();
    EXPECT_EQ(QuarnEngine::Assertions::CastOrRaise<QuarnEngine::Object>(nullptr), nullptr);
    EXPECT_EQ(QuarnEngine::Assertions::CastOrRaise<QuarnEngine::Object>(o.Get()), o.Get());
    std::string message;
    EXPECT_EQ(
        apitest::RaisedClass([&] { QuarnEngine::Assertions::CastOrRaise<eventstest::Listener>(o.Get()); }, &message),
        "ArgumentException");
    EXPECT_EQ(message, "An object of type EventsTests.EngineListener cannot be used as EventsTests.Listener.");
}
} // namespace asserttests
