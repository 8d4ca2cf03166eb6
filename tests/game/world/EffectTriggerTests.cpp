#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/Coroutine.h"
#include "framework/animation/EffectControl.h"
#include "framework/scene/ActorPresentationRoot.h"
#include "framework/scheduling/Scheduler.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/actor/EffectTriggers.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/ActorTestSupport.h"
#include "game/GameNames.h"

namespace effecttriggertests
{
using actortestsupport::Id;
using actortestsupport::Triggers;
using actortestsupport::Wrapper;
using VelmoraGame::ActorTriggerSet;
using VelmoraGame::EffectTrigger;
using VelmoraGame::FootstepTrigger;
using VelmoraRuntime::EffectControl;

// The presentation root's effects child of the test that sets one.
QuarnEngine::Transform* g_EffectsChild = nullptr;

class EffectTriggerTest : public actortestsupport::ActorFixture, public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseFakePool();
        UseFakeSounds();
        prefabs["spark"] = [this] {
            GameObject* go = Make("Spark");
            go->GetTransform().SetLocalScale(Vector3f(3, 3, 3));
            made.push_back(Add<EffectControl>(go));
            return go;
        };
        prefabs["bare"] = [this] { return Make("Bare"); };
    }
    managed::Ref<EffectTrigger> Trigger(const char* asset)
    {
        managed::Ref<EffectTrigger> t = managed::New<EffectTrigger>();
        t->eventName = managed::String::NewUTF8("Hit");
        t->stopEventName = managed::String::NewUTF8("HitEnd");
        if (asset != nullptr)
            t->effect = Id(asset);
        return t;
    }
    std::vector<EffectControl*> made;
};

// The default placement: the actor's parents are searched for a presentation root; placed
// effects go under its root's "Effects" child keeping their world place, and stay at the top
// when the root is unset or has no such child. Attached effects ignore it.
TEST_F(EffectTriggerTest, PlacedEffectsGoUnderThePresentationRootsEffectsChild)
{
    struct Case
    {
        const char* what;
        bool hasRoot;
        const char* childName;
        bool attach;
        bool expectUnderChild;
    };
    const Case cases[] = {
        {"root with an Effects child", true, "Effects", false, true},
        {"root without an Effects child", true, "Other", false, false},
        {"component with no root set", false, "Effects", false, false},
        {"attached effect", true, "Effects", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        made.clear();
        GameObject* stage = Make("Stage", Vector3f(0, 2, 0));
        auto* presentation = Add<VelmoraRuntime::ActorPresentationRoot>(stage);
        ASSERT_NE(presentation, nullptr);
        GameObject* rootObject = Make("Presentation", Vector3f(10, 0, 0));
        GameObject* child = Make(c.childName, Vector3f(0, 0, 3), rootObject);
        if (c.hasRoot)
            presentation->root = managed::Ref<QuarnEngine::Transform>(Wrapper<QuarnEngine::Transform>(&rootObject->GetTransform()));
        managed::Ref<EffectTrigger> t = Trigger("spark");
        t->attach = c.attach;
        t->position = worldtestsupport::V(0, 0, 1);
        MakeActor([&](ActorTriggerSet& s) { s.effects = Triggers(EffectTrigger::StaticClass(), {t.Get()}); });
        actor->GetTransform().SetParent(&stage->GetTransform(), LocalValuesStay);
        actor->GetTransform().SetPosition(Vector3f(1, 0, 0));
        Raise("Hit");
        ASSERT_EQ(made.size(), 1u);
        GameObject* spark = static_cast<::Component*>(made[0]->m_CachedPtr)->GetGameObjectPtr();
        const Transform* parent = spark->GetTransform().GetParent();
        if (c.expectUnderChild)
        {
            EXPECT_EQ(parent, &child->GetTransform());
            EXPECT_EQ(Position(spark), Vector3f(1, 0, 1)); // the world place is kept
        }
        else if (c.attach)
            EXPECT_EQ(parent, &actor->GetTransform());
        else
            EXPECT_EQ(parent, nullptr);
    }
}

TEST_F(EffectTriggerTest, AnAttachedAimedEffectSitsAtItsOffsetUnderTheNodeAndTheStopEventStopsAll)
{
    managed::Ref<EffectTrigger> t = Trigger("spark");
    t->attach = true;
    t->aimFromNode = true;
    t->position = worldtestsupport::V(0, 1, 2);
    t->scale = worldtestsupport::V(2, 2, 2);
    GameObject* hand = nullptr;
    MakeActor([&](ActorTriggerSet& s) {
        hand = Make("Hand", Vector3f(5, 0, 0), actor);
        t->node = managed::Ref<QuarnEngine::Transform>(Wrapper<QuarnEngine::Transform>(&hand->GetTransform()));
        s.effects = Triggers(EffectTrigger::StaticClass(), {t.Get()});
    });
    actor->GetTransform().SetPosition(Vector3f(0, 0, 0));
    Raise("Hit", 2.0f);
    ASSERT_EQ(made.size(), 1u);
    GameObject* spark = made[0]->m_CachedPtr ? static_cast<::Component*>(made[0]->m_CachedPtr)->GetGameObjectPtr() : nullptr;
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->GetTransform().GetParent(), &hand->GetTransform());
    EXPECT_EQ(LocalPosition(spark), Vector3f(0, 1, 2));
    EXPECT_EQ(LocalScale(spark), Vector3f(2, 2, 2));
    EXPECT_FLOAT_EQ(made[0]->GetSpeed(), 2.0f); // the state's speed multiplier
    EXPECT_EQ(made[0]->State(), VelmoraRuntime::EffectState::Delaying);
    Raise("Hit");
    EXPECT_EQ(t->ActiveCount(), 2);
    Raise("HitEnd");
    EXPECT_EQ(made[0]->State(), VelmoraRuntime::EffectState::FadingOut);
    EXPECT_EQ(made[1]->State(), VelmoraRuntime::EffectState::FadingOut);
    EXPECT_EQ(t->ActiveCount(), 2); // the list shrinks as they finish
    Frames(70, 0.1); // finished after duration + fade-out of effect time
    EXPECT_EQ(t->ActiveCount(), 0);
    EXPECT_EQ(released.size(), 2u);
}

// What scripts read as the set's running effects: every effect trigger's started effects until
// each has finished fading out.
TEST_F(EffectTriggerTest, TheSetCountsTheRunningEffectsOfAllItsEffectTriggers)
{
    managed::Ref<EffectTrigger> hit = Trigger("spark");
    managed::Ref<EffectTrigger> cast = Trigger("spark");
    cast->eventName = managed::String::NewUTF8("Cast");
    MakeActor([&](ActorTriggerSet& s) { s.effects = Triggers(EffectTrigger::StaticClass(), {hit.Get(), cast.Get()}); });
    EXPECT_EQ(set->RunningEffectCount(), 0);
    Raise("Hit");
    Raise("Cast");
    Raise("Hit");
    EXPECT_EQ(set->RunningEffectCount(), 3);
    Raise("HitEnd"); // both stop: their effects fade out and still count
    EXPECT_EQ(set->RunningEffectCount(), 3);
    Frames(70, 0.1);
    EXPECT_EQ(set->RunningEffectCount(), 0);
}

TEST_F(EffectTriggerTest, APlacedEffectKeepsThePrefabScaleAndFailuresSpawnNothing)
{
    managed::Ref<EffectTrigger> placed = Trigger("spark");
    placed->position = worldtestsupport::V(0, 0, 1);
    placed->scale = worldtestsupport::V(5, 5, 5);
    managed::Ref<EffectTrigger> atTarget = Trigger("spark");
    atTarget->eventName = managed::String::NewUTF8("AtTarget");
    atTarget->playAtTarget = true;
    managed::Ref<EffectTrigger> empty = Trigger(nullptr);
    empty->eventName = managed::String::NewUTF8("Empty");
    managed::Ref<EffectTrigger> missing = Trigger("nothing");
    missing->eventName = managed::String::NewUTF8("Missing");
    managed::Ref<EffectTrigger> bare = Trigger("bare");
    bare->eventName = managed::String::NewUTF8("Bare");
    MakeActor([&](ActorTriggerSet& s) {
        s.effects = Triggers(EffectTrigger::StaticClass(),
                             {placed.Get(), atTarget.Get(), empty.Get(), missing.Get(), bare.Get()});
    });
    actor->GetTransform().SetPosition(Vector3f(1, 0, 0));
    Raise("Hit");
    ASSERT_EQ(made.size(), 1u);
    GameObject* spark = static_cast<::Component*>(made[0]->m_CachedPtr)->GetGameObjectPtr();
    EXPECT_EQ(Position(spark), Vector3f(1, 0, 1));
    EXPECT_EQ(LocalScale(spark), Vector3f(3, 3, 3));
    // No presentation root among the actor's parents: a placed effect stays at the top.
    EXPECT_EQ(spark->GetTransform().GetParent(), nullptr);
    // A test may replace where placed effects go; they keep their world place.
    GameObject* effects = Make("Effects", Vector3f(0, 5, 0));
    g_EffectsChild = Wrapper<QuarnEngine::Transform>(&effects->GetTransform());
    VelmoraGame::ActorPresentationServices presentation;
    presentation.effectParent = [](QuarnEngine::Transform* of) {
        return managed::Ref<QuarnEngine::Transform>(of != nullptr ? g_EffectsChild : nullptr);
    };
    VelmoraGame::SetActorPresentationServices(presentation);
    Raise("Hit");
    VelmoraGame::SetActorPresentationServices(VelmoraGame::ActorPresentationServices());
    ASSERT_EQ(made.size(), 2u);
    GameObject* underRoot = static_cast<::Component*>(made[1]->m_CachedPtr)->GetGameObjectPtr();
    EXPECT_EQ(underRoot->GetTransform().GetParent(), &effects->GetTransform());
    EXPECT_EQ(Position(underRoot), Vector3f(1, 0, 1));
    made.pop_back();
    loads.clear();
    Raise("AtTarget"); // no target: nothing loads
    Raise("Empty");    // no asset: nothing loads
    EXPECT_TRUE(loads.empty());
    Raise("Missing");
    Raise("Bare"); // an instance without an effect control stays out of the pool
    EXPECT_EQ(loads, (std::vector<std::string>{"nothing", "bare"}));
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(released.empty());
    // With a target the effect plays there.
    GameObject* foe = Make("Foe", Vector3f(9, 0, 0));
    set->SetTarget(Wrapper<QuarnEngine::Transform>(&foe->GetTransform()));
    Raise("AtTarget");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(Position(static_cast<::Component*>(made[1]->m_CachedPtr)->GetGameObjectPtr()), Vector3f(9, 0, 0));
}

TEST_F(EffectTriggerTest, FootstepsPlayTheSoundStampTheGroundAndSpawnDust)
{
    static std::vector<QuarnEngine::Vector3> prints;
    prints.clear();
    VelmoraGame::FootprintServices fs;
    fs.addFootprint = [](managed::Object*, const QuarnEngine::Vector3& p, const QuarnEngine::Vector3&,
                         const QuarnEngine::Vector3&) { prints.push_back(p); };
    VelmoraGame::SetFootprintServices(fs);
    worldtestsupport::Ground().push_back({gamenames::kGroundLayerIndex, 0.5f, -10, 10, -10, 10});
    GameObject* dustObject = Make("Dust");
    auto* dust = Add<EffectControl>(dustObject);
    managed::Ref<FootstepTrigger> step = managed::New<FootstepTrigger>();
    step->eventName = managed::String::NewUTF8("Step");
    step->sound = Id("step");
    step->dust = managed::Ref<EffectControl>(dust);
    managed::Ref<FootstepTrigger> bare = managed::New<FootstepTrigger>();
    bare->eventName = managed::String::NewUTF8("Shuffle");
    bare->sound = Id("shuffle");
    bare->dust = managed::Ref<EffectControl>(dust);
    GameObject* foot = nullptr;
    MakeActor([&](ActorTriggerSet& s) {
        foot = Make("Foot", Vector3f(2, 1, 3), actor);
        step->footNode = managed::Ref<QuarnEngine::Transform>(Wrapper<QuarnEngine::Transform>(&foot->GetTransform()));
        s.triggers3 = Triggers(FootstepTrigger::StaticClass(), {step.Get(), bare.Get()});
    });
    Raise("Step");
    EXPECT_EQ(sounds, (std::vector<std::string>{"at Foot step"}));
    EXPECT_EQ(loads, (std::vector<std::string>{"spawn"}));
    EXPECT_EQ(Position(dustObject), Vector3f(2, 1, 3));
    EXPECT_EQ(dust->State(), VelmoraRuntime::EffectState::Delaying);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_FLOAT_EQ(prints[0].y, 0.5f);
    // No foot: the sound at the actor, no dust, no footprint.
    Raise("Shuffle");
    EXPECT_EQ(sounds.back(), "at Actor shuffle");
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(prints.size(), 1u);
    // No ground under the foot: sound and dust still happen.
    worldtestsupport::Ground().clear();
    Raise("Step");
    EXPECT_EQ(sounds.size(), 3u);
    EXPECT_EQ(loads.size(), 2u);
    EXPECT_EQ(prints.size(), 1u);
    VelmoraGame::SetFootprintServices(VelmoraGame::FootprintServices());
}

// A pool that gives its copies back out: a load takes a free copy or makes a short effect (0.2
// of duration, 0.3 of fade-out); a release puts the copy back. Its loads can be held waiting on
// an object the test owns, as a bundle still loading keeps them.
struct ReusingPool
{
    static ReusingPool*& Current()
    {
        static ReusingPool* current = nullptr;
        return current;
    }
    std::function<GameObject*()> make;
    std::vector<managed::Ref<QuarnEngine::Object>> free;
    managed::Ref<managed::Object> wait;
    int made = 0;
    int releases = 0;

    static VelmoraGame::ActorPoolRequest Load(const VelmoraRuntime::AssetID&)
    {
        ReusingPool& pool = *Current();
        VelmoraGame::ActorPoolRequest r;
        r.wait = pool.wait;
        r.error = [] { return std::string(); };
        r.instance = [] {
            ReusingPool& p = *Current();
            if (p.free.empty())
            {
                ++p.made;
                return managed::Ref<QuarnEngine::Object>(actortestsupport::Wrapper<QuarnEngine::Object>(p.make()));
            }
            managed::Ref<QuarnEngine::Object> copy = p.free.back();
            p.free.pop_back();
            return copy;
        };
        return r;
    }
    static void Release(QuarnEngine::Object* instance)
    {
        ++Current()->releases;
        Current()->free.push_back(managed::Ref<QuarnEngine::Object>(instance));
    }
    static managed::Ref<QuarnEngine::Object> Spawn(QuarnEngine::Object*, managed::Class*) { return nullptr; }
};

class EffectTriggerHeapTest : public EffectTriggerTest
{
protected:
    void SetUp() override
    {
        EffectTriggerTest::SetUp();
        ReusingPool::Current() = &pool;
        pool.make = [this] {
            GameObject* go = Make("Spark");
            EffectControl* control = Add<EffectControl>(go);
            control->duration = 0.2f;
            control->fadeOut = 0.3f;
            copies.push_back(go);
            return go;
        };
        VelmoraGame::SetActorPoolServices(&kServices);
    }
    void TearDown() override { ReusingPool::Current() = nullptr; }
    // Managed objects alive now, with the temporaries the frame handed out dropped.
    static int ManagedAllocations()
    {
        managed::CollectGarbage();
        return GetMemoryManager().GetAllocator(kMemManaged)->GetNumberOfAllocations();
    }
    // Builds an actor whose trigger spawns the pooled effect on "Hit" (after the delay).
    void MakeSparkActor(float delay = 0.0f)
    {
        managed::Ref<EffectTrigger> t = Trigger("spark");
        t->delay = delay;
        MakeActor([&](ActorTriggerSet& s) { s.effects = Triggers(EffectTrigger::StaticClass(), {t.Get()}); });
    }
    // What the player's end does to the scene: every object goes, the pool's hold with them.
    void DestroyEverything()
    {
        DestroyObjectImmediate(actor);
        actor = nullptr;
        set = nullptr;
        dispatcher = nullptr;
        for (GameObject* go : copies)
            DestroyObjectImmediate(go);
        copies.clear();
        pool.free.clear();
        // The scheduler's object goes too, with the spawns still running on it.
        if (managed::Ref<VelmoraRuntime::Scheduler> scheduler = VelmoraRuntime::Scheduler::Instance())
            if (auto* native = static_cast<::ManagedBehaviour*>(scheduler->m_CachedPtr))
                DestroyObjectImmediate(native->GetGameObjectPtr());
    }
    static constexpr VelmoraGame::ActorPoolServices kServices = {&ReusingPool::Load, &ReusingPool::Release,
                                                                 &ReusingPool::Spawn};
    ReusingPool pool;
    std::vector<GameObject*> copies;
};

// Spawned and finished a thousand times, the effects leave nothing behind: one pooled copy
// serves them all and the managed heap holds as many objects as after the first.
TEST_F(EffectTriggerHeapTest, AThousandFinishedEffectsLeaveTheManagedHeapWhereItStarted)
{
    MakeSparkActor();
    auto* trigger = static_cast<EffectTrigger*>(ActorTriggerSet::At(set->effects.Get(), 0));
    Raise("Hit");
    Frames(6);
    ASSERT_EQ(trigger->ActiveCount(), 0);
    const int before = ManagedAllocations();
    for (int i = 0; i < 1000; ++i)
    {
        Raise("Hit");
        Frames(6);
    }
    EXPECT_EQ(trigger->ActiveCount(), 0);
    EXPECT_EQ(pool.made, 1);
    EXPECT_EQ(pool.releases, 1001);
    EXPECT_EQ(ManagedAllocations(), before);
}

// The player ending while effects still play, or while a spawn still waits for its load or
// its delay:
// once the scene's objects are gone, so are the trigger, the effects' wrappers and what the
// effects' finish handlers and the waiting spawn held.
TEST_F(EffectTriggerHeapTest, EffectsCutOffByTheEndLeaveNothingOnTheManagedHeap)
{
    struct Case
    {
        const char* what;
        int hits;
        int frames;
        bool loadWaits;
        float delay;
        int running;
    };
    const Case cases[] = {
        {"three effects playing", 3, 1, false, 0.0f, 3},
        {"one effect fading out", 1, 3, false, 0.0f, 1},
        {"a spawn waiting for its load", 1, 2, true, 0.0f, 0},
        {"two spawns waiting for their loads", 2, 2, true, 0.0f, 0},
        {"a firing waiting for its delay", 1, 1, false, 0.5f, 0},
        {"a delayed effect playing", 1, 7, false, 0.5f, 1},
        {"a delayed effect finished", 1, 14, false, 0.5f, 0},
    };
    // A first actor's whole life and a first wait: what they make once stays out of the count.
    MakeSparkActor();
    Raise("Hit");
    Frames(6);
    pool.wait = managed::New<QuarnEngine::WaitForSeconds>(1000.0f);
    Raise("Hit");
    Frames(2);
    pool.wait = nullptr;
    DestroyEverything();
    const int before = ManagedAllocations();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.loadWaits)
            pool.wait = managed::New<QuarnEngine::WaitForSeconds>(1000.0f);
        MakeSparkActor(c.delay);
        for (int i = 0; i < c.hits; ++i)
            Raise("Hit");
        Frames(c.frames);
        EXPECT_EQ(set->RunningEffectCount(), c.running);
        pool.wait = nullptr;
        DestroyEverything();
        EXPECT_EQ(ManagedAllocations(), before);
        EXPECT_EQ(Coroutine::LiveCount(), 0);
        EXPECT_EQ(EffectTrigger::RunningLoads(), 0);
    }
}
// Effects destroyed before they finish (their scene went) while the actor stays: they no longer
// count as running, and their entries leave the trigger's list at its next spawn.
TEST_F(EffectTriggerHeapTest, EffectsDestroyedUnderALivingActorNoLongerCountAndLeaveItsList)
{
    MakeSparkActor();
    auto* trigger = static_cast<EffectTrigger*>(ActorTriggerSet::At(set->effects.Get(), 0));
    Raise("Hit");
    Raise("Hit");
    Frames(1);
    ASSERT_EQ(set->RunningEffectCount(), 2);
    for (GameObject* go : copies)
        DestroyObjectImmediate(go);
    copies.clear();
    pool.free.clear();
    EXPECT_EQ(set->RunningEffectCount(), 0);
    Raise("Hit");
    Frames(1);
    EXPECT_EQ(set->RunningEffectCount(), 1);
    EXPECT_EQ(trigger->activeEffects.size(), 1u);
    Frames(6);
    EXPECT_EQ(set->RunningEffectCount(), 0);
    EXPECT_TRUE(trigger->activeEffects.empty());
    EXPECT_EQ(pool.releases, 1);
}
} // namespace effecttriggertests
