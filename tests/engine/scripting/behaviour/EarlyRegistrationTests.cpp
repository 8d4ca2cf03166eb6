// Registrations a program queues before the behaviour test support starts (here while the program
// loads): the engine assembly's and another assembly's classes are registered and found.
#include <gtest/gtest.h>

#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace earlyregistrationtests
{
class EngineSide : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(EngineSide)
};
class OwnSide : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(OwnSide)
};
int g_EngineRuns = 0;
int g_OwnRuns = 0;
void RegisterEngineSide(managed::Image& image)
{
    ++g_EngineRuns;
    managed::ClassBuilder<EngineSide>(image, "Tests", "EngineSide").Parent(QuarnEngine::RegisterManagedBehaviourClass());
}
void RegisterOwnSide(managed::Image& image)
{
    ++g_OwnRuns;
    managed::ClassBuilder<OwnSide>(image, "Tests", "OwnSide").Parent(QuarnEngine::RegisterManagedBehaviourClass());
}
const bool g_Queued = [] {
    managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterEngineSide);
    managed::AddAssemblyRegistration("EarlyTests.dll", &RegisterOwnSide);
    return true;
}();

TEST(EarlyRegistration, ClassesQueuedBeforeStartUpAreRegisteredOnceAndFound)
{
    behaviourtest::World world;
    struct Case
    {
        const char* assembly;
        const char* name;
        const int* runs;
        managed::Class* klass;
    };
    const Case cases[] = {
        {"QuarnEngine.dll", "EngineSide", &g_EngineRuns, EngineSide::StaticClass()},
        {"EarlyTests.dll", "OwnSide", &g_OwnRuns, OwnSide::StaticClass()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.assembly);
        EXPECT_EQ(*c.runs, 1);
        EXPECT_EQ(FindScriptingClass(c.assembly, "Tests", c.name), c.klass);
        // The class works as a script class: a behaviour of it gets its instance.
        GameObject* go = world.MakeGameObject(c.name);
        ManagedBehaviour* b = world.AddScript(*go, c.klass);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->HasInstance());
    }
}
} // namespace earlyregistrationtests
