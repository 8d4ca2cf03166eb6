#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "engine/animation/legacy/scripting/AnimationScriptingClasses.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace AnimationScriptingClassesTests
{
// Stand-ins of the engine assembly's classes the caches look up (AnimatorTransitionInfo and
// AnimatorControllerParameter left out on purpose).
class StateMachineBehaviourStandIn : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(StateMachineBehaviourStandIn)
};
class SharedAttributeStandIn : public managed::Object
{
    MANAGED_OBJECT(SharedAttributeStandIn)
};
class PlainStandIn : public managed::Object
{
    MANAGED_OBJECT(PlainStandIn)
};
class Locomotion : public StateMachineBehaviourStandIn
{
    MANAGED_OBJECT(Locomotion)
};
class SharedLocomotion : public StateMachineBehaviourStandIn
{
    MANAGED_OBJECT(SharedLocomotion)
};
class NotABehaviour : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(NotABehaviour)
};

void RegisterStandIns(managed::Image& image)
{
    if (image.FindClass("QuarnEngine", "StateMachineBehaviour") != nullptr)
        return;
    managed::Class* smb = managed::ClassBuilder<StateMachineBehaviourStandIn>(image, "QuarnEngine", "StateMachineBehaviour")
                              .Parent(QuarnEngine::RegisterScriptableObjectClass())
                              .Get();
    managed::Class* shared =
        managed::ClassBuilder<SharedAttributeStandIn>(image, "QuarnEngine", "SharedBetweenAnimatorsAttribute").Get();
    for (const char* name : {"HumanBone", "SkeletonBone", "AnimatorStateInfo"})
        managed::ClassBuilder<PlainStandIn>(image, "QuarnEngine", name);
    for (const char* name : {"AnimationClipPlayable", "AnimationLayerMixerPlayable", "AnimationMixerPlayable",
                             "AnimationOffsetPlayable", "AnimationPlayableOutput", "AnimatorControllerPlayable"})
        managed::ClassBuilder<PlainStandIn>(image, "QuarnEngine.Animations", name);
    managed::ClassBuilder<Locomotion>(image, "Tests", "Locomotion").Parent(smb);
    managed::ClassBuilder<SharedLocomotion>(image, "Tests", "SharedLocomotion").Parent(smb).Attribute(shared);
    managed::ClassBuilder<NotABehaviour>(image, "Tests", "NotABehaviour").Parent(QuarnEngine::RegisterScriptableObjectClass());
}

class CacheFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            managed::AddAssemblyRegistration("QuarnEngine.dll", &RegisterStandIns);
            RegisterLegacyAnimationScripting();
            return true;
        }();
        (void)registered;
        world.reset(new behaviourtest::World());
        // The engine image may be open already (another suite of this program opened it).
        RegisterStandIns(*managed::GetOrCreateImage("QuarnEngine.dll"));
        FreeAnimationScriptingClasses();
        behaviourtest::Logged().clear();
    }
    void TearDown() override
    {
        FreeAnimationScriptingClasses();
        world.reset();
    }
    int Count(const std::string& text)
    {
        int n = 0;
        for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
            n += e.message == text;
        return n;
    }
    std::unique_ptr<behaviourtest::World> world;
};

TEST_F(CacheFixture, LoggedAndSilentLookupsAndOneBuildUntilTheCleanup)
{
    AnimationScriptingClasses* first = GetAnimationScriptingClasses();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Count("Unable to find type [QuarnEngine.dll]QuarnEngine.AnimatorTransitionInfo"), 1);
    EXPECT_EQ(first->animatorTransitionInfo, nullptr);
    // A silent entry that is missing logs nothing.
    EXPECT_EQ(first->animatorControllerParameter, nullptr);
    EXPECT_EQ(Count("Unable to find type [QuarnEngine.dll]QuarnEngine.AnimatorControllerParameter"), 0);
    EXPECT_NE(first->stateMachineBehaviour, nullptr);
    EXPECT_NE(first->animationEvent, nullptr);
    EXPECT_NE(first->animationState, nullptr);
    EXPECT_NE(first->animatorControllerPlayable, nullptr);
    EXPECT_EQ(GetAnimationScriptingClasses(), first);
    EXPECT_EQ(Count("Unable to find type [QuarnEngine.dll]QuarnEngine.AnimatorTransitionInfo"), 1);

    // The domain reload's clean-up frees the record; the next getter builds a new one.
    CleanupScriptingClassCaches();
    EXPECT_EQ(GetAnimationScriptingClassesPtr(), nullptr);
    EXPECT_NE(GetAnimationScriptingClasses(), nullptr);
    RebuildScriptingClassCaches();
    EXPECT_NE(GetAnimationScriptingClassesPtr(), nullptr);
}

TEST_F(CacheFixture, StateMachineBehaviourClassesAreMarkedWhenTheirScriptCacheIsBuilt)
{
    struct Case
    {
        const char* name;
        bool behaviour;
        bool shared;
    } cases[] = {{"Locomotion", true, false}, {"SharedLocomotion", true, true}, {"NotABehaviour", false, false}};
    for (const Case& c : cases)
    {
        ScriptingClassPtr klass = FindScriptingClass("QuarnEngine.dll", "Tests", c.name);
        ASSERT_NE(klass, nullptr) << c.name;
        ManagedScriptCache* cache = BuildManagedScriptCache(klass, nullptr, 0);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->isStateMachineBehaviour, c.behaviour) << c.name;
        EXPECT_EQ(cache->sharedBetweenAnimators, c.shared) << c.name;
        ReleaseManagedScriptCache(cache);
    }
}

} // namespace AnimationScriptingClassesTests
