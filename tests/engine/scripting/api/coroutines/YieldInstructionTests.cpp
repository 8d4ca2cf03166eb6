#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/api/coroutines/CoroutineTestSupport.h"

namespace yieldinstructiontests
{
class YieldInstructions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coroutinetest::EnsureStarted();
        coroutinetest::ResetNatives();
    }
};

// The native side finds the four markers by name through the class cache.
TEST_F(YieldInstructions, TheClassCacheFindsTheMarkersByName)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    EXPECT_EQ(core.YieldInstruction, QuarnEngine::YieldInstruction::StaticClass());
    EXPECT_EQ(core.WaitForEndOfFrame, QuarnEngine::WaitForEndOfFrame::StaticClass());
    EXPECT_EQ(core.WaitForFixedUpdate, QuarnEngine::WaitForFixedUpdate::StaticClass());
    EXPECT_EQ(core.WaitForSeconds, QuarnEngine::WaitForSeconds::StaticClass());
    for (managed::Class* c : {core.WaitForEndOfFrame, core.WaitForFixedUpdate, core.WaitForSeconds})
    {
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->nameSpace, "QuarnEngine");
        EXPECT_EQ(c->parent, core.YieldInstruction);
    }
    // A marker made from its class is recognised by comparing the class, as the stepper does.
    managed::Ref<managed::Object> frame = core.WaitForEndOfFrame->CreateInstance();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetClass(), core.WaitForEndOfFrame);
}

// WaitForSeconds keeps any delay unchanged, bit for bit, right after the header.
TEST_F(YieldInstructions, WaitForSecondsStoresEveryDelayUnchangedAtByte16)
{
    managed::Class* klass = GetCoreScriptingClasses().WaitForSeconds;
    managed::Field* delay = klass->GetFieldByName("m_Delay");
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->offset, 16);
    EXPECT_EQ(delay->type, managed::Corlib().single);
    managed::Method* ctor = managed::FindMethod(klass, ".ctor", 1);
    ASSERT_NE(ctor, nullptr);

    const float cases[] = {0.0f, -0.0f, -1.0f, 2.5f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min()};
    for (float seconds : cases)
    {
        ScriptingInvocation call(klass, ctor);
        call.AddFloat(seconds);
        ScriptingExceptionPtr error = nullptr;
        auto* made = static_cast<managed::Object*>(call.Invoke(&error, false));
        ASSERT_EQ(error, nullptr);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->GetClass(), klass);
        // Read in place, as the native stepper does.
        float stored;
        std::memcpy(&stored, reinterpret_cast<const char*>(made) + 16, 4);
        EXPECT_EQ(apitest::Bits(stored), apitest::Bits(seconds)) << seconds;

        // The 4-byte native form copies the delay both ways.
        auto* wait = static_cast<QuarnEngine::WaitForSeconds*>(made);
        QuarnEngine::WaitForSecondsNative native{123.0f};
        wait->ConvertToNative(native);
        EXPECT_EQ(apitest::Bits(native.m_Delay), apitest::Bits(seconds));
        QuarnEngine::WaitForSecondsNative other{7.0f};
        wait->ConvertFromNative(other);
        EXPECT_EQ(wait->m_Delay, 7.0f);
    }
}

// The real-time wait keeps waiting while the clock is strictly below its deadline.
TEST_F(YieldInstructions, WaitForRealtimeSecondsWaitsUntilTheClockReachesItsDeadline)
{
    coroutinetest::Natives().realtime = 10.0f;
    managed::Ref<QuarnEngine::WaitForRealtimeSeconds> wait = managed::New<QuarnEngine::WaitForRealtimeSeconds>(1.5f);
    EXPECT_EQ(wait->m_Deadline, 11.5f);
    EXPECT_TRUE(wait->KeepWaiting());
    coroutinetest::Natives().realtime = std::nextafter(11.5f, 0.0f);
    EXPECT_TRUE(wait->MoveNext());
    EXPECT_EQ(wait->get_Current(), nullptr);
    coroutinetest::Natives().realtime = 11.5f;
    EXPECT_FALSE(wait->KeepWaiting());
    coroutinetest::Natives().realtime = 30.0f;
    EXPECT_FALSE(wait->MoveNext());
}

TEST_F(YieldInstructions, ZeroAndNaNRealtimeWaitsEndOnTheFirstPoll)
{
    coroutinetest::Natives().realtime = 3.0f;
    for (float time : {0.0f, std::numeric_limits<float>::quiet_NaN(), -2.0f})
    {
        managed::Ref<QuarnEngine::WaitForRealtimeSeconds> wait = managed::New<QuarnEngine::WaitForRealtimeSeconds>(time);
        EXPECT_FALSE(wait->KeepWaiting()) << time;
    }
    // Made through its registered constructor too (the class the stepper polls).
    managed::Class* klass = QuarnEngine::WaitForRealtimeSeconds::StaticClass();
    ASSERT_NE(klass, nullptr);
    EXPECT_TRUE(klass->IsSubclassOf(QuarnEngine::ConditionalYield::StaticClass()));
    EXPECT_TRUE(klass->IsSubclassOf(managed::Corlib().enumerator, true));
    ScriptingInvocation call(klass, managed::FindMethod(klass, ".ctor", 1));
    call.AddFloat(4.0f);
    ScriptingObjectPtr made = call.Invoke();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<QuarnEngine::WaitForRealtimeSeconds*>(made)->m_Deadline, 7.0f);
}

// A conditional yield that never stops waiting: the stepper's move-next keeps answering 1
// and Current stays null.
class ForeverYield : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(ForeverYield)
public:
    int polls = 0;
    bool KeepWaiting() override
    {
        ++polls;
        return true;
    }
};

TEST_F(YieldInstructions, AConditionalYieldThatKeepsWaitingStaysSuspended)
{
    static bool registered = [] {
        managed::ClassBuilder<ForeverYield>(*managed::GetOrCreateImage("QuarnEngineApiTests.dll"), "ApiTests",
                                            "ForeverYield")
            .Parent(QuarnEngine::ConditionalYield::StaticClass());
        return true;
    }();
    (void)registered;
    managed::Ref<ForeverYield> forever = managed::New<ForeverYield>();
    ScriptingMethodPtr moveNext = GetCoreScriptingClasses().SetupCoroutine_InvokeMoveNext;
    ASSERT_NE(moveNext, nullptr);
    for (int step = 0; step < 5; ++step)
    {
        uint8_t more = 0xCD;
        ScriptingInvocation call(moveNext);
        call.AddObject(forever.Get());
        call.AddIntPtr(reinterpret_cast<intptr_t>(&more));
        ScriptingExceptionPtr error = nullptr;
        call.Invoke(&error, false);
        ASSERT_EQ(error, nullptr);
        EXPECT_EQ(more, 1);
        EXPECT_EQ(forever->get_Current(), nullptr);
    }
    EXPECT_EQ(forever->polls, 5);
    forever->Reset();
    EXPECT_EQ(forever->polls, 5);
    // The registered interface members reach the same answers.
    managed::Method* current = managed::FindMethod(forever->GetClass(), "get_Current", 0);
    ASSERT_NE(current, nullptr);
    managed::Ref<managed::Exception> error;
    EXPECT_EQ(current->Invoke(forever.Get(), nullptr, error), nullptr);
    EXPECT_FALSE(error);
}
} // namespace yieldinstructiontests
