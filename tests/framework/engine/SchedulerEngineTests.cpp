#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/FrameTimer.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Enumerator.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace fwenginetests
{
using VelmoraRuntime::Scheduler;

managed::Enumerator Steps(std::vector<std::string>* out)
{
    out->push_back("step1");
    co_yield nullptr;
    out->push_back("step2");
    co_yield nullptr;
    out->push_back("step3");
}

class SchedulerEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        static bool loaded = [] {
            // The framework's assembly among the loaded ones, as the player's list makes it.
            VelmoraRuntime::RegisterSchedulerClass();
            ScriptingAddLoadedImage(managed::GetOrCreateImage("VelmoraRuntime.dll"));
            return true;
        }();
        (void)loaded;
        VelmoraRuntime::LogChannel::ClearListeners();
    }
    behaviourtest::World world;
};

TEST_F(SchedulerEngineTest, TheDispatcherIsAPersistentBehaviourThatDrainsEveryFrame)
{
    managed::Ref<Scheduler> dispatcher = Scheduler::Instance();
    ASSERT_TRUE(dispatcher);
    EXPECT_EQ(dispatcher.Get(), Scheduler::Instance().Get());
    ::ManagedBehaviour* native = static_cast<::ManagedBehaviour*>(dispatcher->m_CachedPtr);
    ASSERT_NE(nullptr, native);
    ASSERT_NE(nullptr, native->GetGameObjectPtr());
    EXPECT_STREQ("VelmoraScheduler", native->GetGameObjectPtr()->GetName());

    std::vector<std::string> order;
    int frames = 0;
    Scheduler::AddFrameListener([&] { ++frames; });
    Scheduler::PostToMainThread([&] { order.push_back("posted"); });
    Scheduler::Delay([&] { order.push_back("next"); });
    Scheduler::Delay([&] { order.push_back("delayed"); }, 0.5f);
    world.Frame(0.1);
    EXPECT_EQ((std::vector<std::string>{"posted", "next"}), order);
    EXPECT_EQ(1, frames);
    world.Frame(0.6);
    world.Frame(0.1);
    EXPECT_EQ((std::vector<std::string>{"posted", "next", "delayed"}), order);
    EXPECT_EQ(3, frames);

    // A hosted coroutine steps once per frame on the dispatcher.
    std::vector<std::string> steps;
    managed::Ref<managed::Object> coroutine = Scheduler::RunCoroutine(Steps(&steps).Get());
    EXPECT_EQ((std::vector<std::string>{"step1"}), steps);
    world.Frame();
    EXPECT_EQ(2u, steps.size());
    Scheduler::KillCoroutine(coroutine.Get());
    world.Frame();
    world.Frame();
    EXPECT_EQ(2u, steps.size());

    // Destroying the dispatcher empties the collections; the next Instance makes a new one.
    DestroyObjectImmediate(native->GetGameObjectPtr());
    EXPECT_EQ(0, Scheduler::GetFrameListenerCount());
    managed::Ref<Scheduler> replacement = Scheduler::Instance();
    ASSERT_TRUE(replacement);
    EXPECT_NE(dispatcher.Get(), replacement.Get());
    DestroyObjectImmediate(static_cast<::ManagedBehaviour*>(replacement->m_CachedPtr)->GetGameObjectPtr());
}

TEST_F(SchedulerEngineTest, ErrorsReachTheEngineLogThroughTheSchedulersChannel)
{
    managed::Ref<Scheduler> dispatcher = Scheduler::Instance();
    ASSERT_TRUE(dispatcher);
    Scheduler::PostToMainThread([] { managed::RaiseException("System", "InvalidOperationException", "posted failed"); });
    world.Frame();
    EXPECT_TRUE(behaviourtest::LogContains("System.InvalidOperationException: posted failed"));
    DestroyObjectImmediate(static_cast<::ManagedBehaviour*>(dispatcher->m_CachedPtr)->GetGameObjectPtr());
}
} // namespace fwenginetests
