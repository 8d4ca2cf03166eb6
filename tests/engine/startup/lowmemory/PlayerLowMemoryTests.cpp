// A memory warning as the platform layer reports it (PlayerLowMemory) reaching the scripts'
// Application.LowMemoryEvent through the hook start-up fills, with the native subscriber the
// game's start-up behaviour uses.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/Object.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/api/Application.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace playerlowmemory_tests
{
std::vector<std::string>& Order()
{
    static std::vector<std::string> order;
    return order;
}
void OnEngineLowMemory()
{
    Order().push_back("engine");
}
void OnGameLowMemory()
{
    Order().push_back("game");
}

class FailingHandler : public managed::Object
{
    MANAGED_OBJECT(FailingHandler)
public:
    void Fail()
    {
        Order().push_back("failing");
        managed::RaiseException("System", "InvalidOperationException", "handler failed");
    }
};

class PlayerLowMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        static bool once = [] {
            managed::ClassBuilder<FailingHandler>(*managed::GetOrCreateImage("LowMemoryTests.dll"), "LowMemoryTests",
                                                  "FailingHandler")
                .Method("Fail", &FailingHandler::Fail);
            // The core class cache, built as the scripting manager's loading builds it; the
            // classes of modules this program lacks are reported missing.
            ::testing::internal::CaptureStdout();
            GetCoreScriptingClasses();
            ::testing::internal::GetCapturedStdout();
            return true;
        }();
        (void)once;
        Order().clear();
        saved = GetPlayerStartupHooks();
        // What start-up puts there (asserted by the start-up test).
        PlayerStartupHooks hooks = saved;
        hooks.callManagedLowMemory = &PlayerCallManagedLowMemory;
        SetPlayerStartupHooks(hooks);
        EngineCallbacks::Get()[kLowMemoryCallbacks].Register(&OnEngineLowMemory);
        // The scripting manager exists: the managed half runs.
        manager = Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(manager, nullptr);
        SetManagerPtr(kManagedRuntimeManagerSlot, static_cast<GameManager*>(manager));
    }
    void TearDown() override
    {
        SetManagerPtr(kManagedRuntimeManagerSlot, nullptr);
        if (manager != nullptr)
            DeleteObject(manager);
        EngineCallbacks::Get()[kLowMemoryCallbacks].Unregister(&OnEngineLowMemory);
        SetPlayerStartupHooks(saved);
        for (int i = 0; i < 3; ++i)
            QuarnEngine::Application::UnsubscribeLowMemory(&OnGameLowMemory);
        if (failing)
            QuarnEngine::Application::RemoveLowMemoryEvent(failing);
    }
    // The start-up behaviour's awake: unsubscribe, then subscribe.
    static void Awake()
    {
        EXPECT_TRUE(QuarnEngine::Application::UnsubscribeLowMemory(&OnGameLowMemory));
        EXPECT_TRUE(QuarnEngine::Application::SubscribeLowMemory(&OnGameLowMemory));
    }
    PlayerStartupHooks saved;
    Object* manager = nullptr;
    managed::Ref<managed::Delegate> failing;
};

TEST_F(PlayerLowMemoryTest, AWarningReachesTheHandlerOnceAfterTheEngineCallbacksHoweverOftenItSubscribed)
{
    Awake();
    Awake(); // a restart wakes a new start-up behaviour
    PlayerLowMemory();
    EXPECT_EQ(Order(), (std::vector<std::string>{"engine", "game"}));
    PlayerLowMemory();
    EXPECT_EQ(Order(), (std::vector<std::string>{"engine", "game", "engine", "game"}));

    // Without the scripting manager only the engine callbacks run.
    Order().clear();
    SetManagerPtr(kManagedRuntimeManagerSlot, nullptr);
    PlayerLowMemory();
    EXPECT_EQ(Order(), std::vector<std::string>{"engine"});

    // Unsubscribed: nothing reaches the game.
    SetManagerPtr(kManagedRuntimeManagerSlot, static_cast<GameManager*>(manager));
    Order().clear();
    EXPECT_TRUE(QuarnEngine::Application::UnsubscribeLowMemory(&OnGameLowMemory));
    PlayerLowMemory();
    EXPECT_EQ(Order(), std::vector<std::string>{"engine"});
}

// A script handler that raises ends that warning's handlers; the exception stays on the
// managed side and the next warning runs them again.
TEST_F(PlayerLowMemoryTest, AFailingHandlerDoesNotEscapeThePlayer)
{
    managed::Ref<FailingHandler> target = managed::New<FailingHandler>();
    failing = managed::CreateDelegate(QuarnEngine::LowMemoryCallbackClass(), managed::Ref<managed::Object>(target.Get()),
                                      managed::FindMethod(FailingHandler::StaticClass(), "Fail", 0));
    ASSERT_TRUE(failing);
    QuarnEngine::Application::AddLowMemoryEvent(failing);
    Awake();
    ::testing::internal::CaptureStdout();
    PlayerLowMemory();
    PlayerLowMemory();
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Order(), (std::vector<std::string>{"engine", "failing", "engine", "failing"}));
    EXPECT_NE(logged.find("handler failed"), std::string::npos) << logged;
}
} // namespace playerlowmemory_tests
