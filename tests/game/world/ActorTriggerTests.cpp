#include <gtest/gtest.h>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "game/world/GameCamera.h"
#include "game/world/TransformFollowers.h"
#include "game/world/VerticalFog.h"
#include "game/world/actor/ViewTriggers.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/ActorTestSupport.h"

namespace actortriggertests
{
using actortestsupport::ActorFixture;
using actortestsupport::Triggers;
using actortestsupport::Wrapper;
using VelmoraGame::ActorTriggerSet;
using VelmoraGame::HitHaltTrigger;
using VelmoraGame::SceneDarkTrigger;

managed::Ref<HitHaltTrigger> Halt(const char* event, float haltTime, float delay = 0.0f, float slowRate = 0.25f)
{
    managed::Ref<HitHaltTrigger> h = managed::New<HitHaltTrigger>();
    h->eventName = managed::String::NewUTF8(event);
    h->haltTime = haltTime;
    h->slowRate = slowRate;
    h->delay = delay;
    return h;
}

class ActorTriggerTest : public ActorFixture
, public ::testing::Test
{
};

// Frames of 0.01 s until the time scale leaves 1; the scaled time that took (-1: never).
float SecondsUntilHalted(ActorFixture& fx, float limit)
{
    for (float t = 0.0f; t < limit; t += 0.01f)
    {
        if (VelmoraGame::GetTimeScale() != 1.0f)
            return t;
        fx.Frame(0.01);
    }
    return -1.0f;
}

TEST_F(ActorTriggerTest, DelaysCountAnimationTimeScaledByTheStateSpeed)
{
    struct Case
    {
        float delay, speed, expected;
    } cases[] = {{0.5f, 2.0f, 0.25f}, {0.3f, 2.0f, 0.15f}, {0.02f, 0.0f, 2.0f}, {0.2f, 0.5f, 0.4f}, {0.0f, 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        managed::Ref<HitHaltTrigger> h = Halt("Hit", 10.0f, c.delay);
        MakeActor([&](ActorTriggerSet& s) { s.halts = Triggers(HitHaltTrigger::StaticClass(), {h.Get()}); });
        Raise("Hit", c.speed);
        EXPECT_NEAR(SecondsUntilHalted(*this, 5.0f), c.expected, 0.021f) << c.delay << " at speed " << c.speed;
        h->Restore();
        DestroyObjectImmediate(actor);
    }
}

TEST_F(ActorTriggerTest, DisabledTriggersAndInactiveActorsDoNotFire)
{
    managed::Ref<HitHaltTrigger> h = Halt("Hit", 10.0f);
    managed::Ref<HitHaltTrigger> late = Halt("Late", 10.0f, 0.5f);
    MakeActor([&](ActorTriggerSet& s) { s.halts = Triggers(HitHaltTrigger::StaticClass(), {h.Get(), late.Get()}); });
    set->SetHaltsEnabled(false);
    Raise("Hit");
    Frame(0.1);
    EXPECT_EQ(VelmoraGame::GetTimeScale(), 1.0f);
    // Re-enabling replays nothing.
    set->SetHaltsEnabled(true);
    Frame(0.1);
    EXPECT_EQ(VelmoraGame::GetTimeScale(), 1.0f);
    // The actor goes inactive during the delay: the delay ends without firing.
    Raise("Late");
    Frame(0.2);
    actor->Deactivate();
    Frames(10, 0.1);
    EXPECT_EQ(VelmoraGame::GetTimeScale(), 1.0f);
    EXPECT_FALSE(late->IsHalting());
    // An event nobody registered for is harmless.
    actor->Activate();
    Raise("Nobody");
    Frame(0.1);
    EXPECT_EQ(VelmoraGame::GetTimeScale(), 1.0f);
    // The scripts' form raises on the same dispatcher.
    set->RaiseEvent(managed::String::NewUTF8("Hit").Get());
    EXPECT_FLOAT_EQ(VelmoraGame::GetTimeScale(), 0.25f);
}

TEST_F(ActorTriggerTest, ASwitchSetToItsValueChangesNothing)
{
    managed::Ref<HitHaltTrigger> a = Halt("Hit", 1.0f);
    managed::Ref<HitHaltTrigger> b = Halt("Hit", 1.0f);
    MakeActor([&](ActorTriggerSet& s) {
        s.haltsEnabled = false; // the halts take their switch at awake
        s.halts = Triggers(HitHaltTrigger::StaticClass(), {a.Get(), b.Get()});
    });
    EXPECT_FALSE(a->enabled);
    a->enabled = true;
    set->SetHaltsEnabled(false); // the switch is already off: a stays on
    EXPECT_TRUE(a->enabled);
    EXPECT_FALSE(b->enabled);
    set->SetHaltsEnabled(true);
    EXPECT_TRUE(b->enabled);
}

TEST_F(ActorTriggerTest, TheSetStepsItsHaltsSoTheFirstToExpireRestoresTime)
{
    managed::Ref<HitHaltTrigger> shortHalt = Halt("Hit", 0.2f);
    managed::Ref<HitHaltTrigger> longHalt = Halt("Hit", 0.5f);
    managed::Ref<HitHaltTrigger> none = Halt("Other", 0.0f);
    MakeActor([&](ActorTriggerSet& s) {
        s.halts = Triggers(HitHaltTrigger::StaticClass(), {shortHalt.Get(), longHalt.Get(), none.Get()});
    });
    Raise("Other");
    EXPECT_EQ(VelmoraGame::GetTimeScale(), 1.0f); // a zero halt leaves the time scale alone
    Raise("Hit");
    EXPECT_FLOAT_EQ(VelmoraGame::GetTimeScale(), 0.25f);
    Frames(3, 0.05); // 0.15 s of real time
    EXPECT_FLOAT_EQ(VelmoraGame::GetTimeScale(), 0.25f);
    Frames(2, 0.05);
    EXPECT_EQ(VelmoraGame::GetTimeScale(), 1.0f);
    EXPECT_FALSE(shortHalt->IsHalting());
    // Disabling the set ends every halt.
    Raise("Hit");
    static_cast<::Behaviour*>(set->m_CachedPtr)->SetEnabled(false);
    EXPECT_EQ(VelmoraGame::GetTimeScale(), 1.0f);
    EXPECT_FALSE(longHalt->IsHalting());
}

TEST_F(ActorTriggerTest, SceneDarkeningFadesHoldsAndRestoresTheFogOnceAtATime)
{
    GameObject* cameraObject = Make("Main Camera");
    AddCamera(cameraObject, true);
    auto* fog = Add<VelmoraGame::VerticalFog>(cameraObject);
    const QuarnEngine::Color start = fog->fogColor;
    managed::Ref<SceneDarkTrigger> dark = managed::New<SceneDarkTrigger>();
    dark->eventName = managed::String::NewUTF8("Dark");
    managed::Ref<SceneDarkTrigger> other = managed::New<SceneDarkTrigger>();
    other->eventName = managed::String::NewUTF8("Dark2");
    other->darkColor = QuarnEngine::Color{1.0f, 0.0f, 0.0f, 1.0f};
    MakeActor([&](ActorTriggerSet& s) { s.triggers6 = Triggers(SceneDarkTrigger::StaticClass(), {dark.Get(), other.Get()}); });
    Raise("Dark");
    EXPECT_TRUE(SceneDarkTrigger::Darkening());
    Frames(5, 0.1); // fade-in 0.5 s
    EXPECT_NEAR(fog->fogColor.a, 0.5f, 1e-4f);
    EXPECT_NEAR(fog->fogColor.r, 0.0f, 1e-4f);
    EXPECT_NEAR(dark->currentColor.g, 0.0f, 1e-4f);
    Raise("Dark2"); // ignored while one runs
    EXPECT_TRUE(other->IsIdle());
    Frames(15, 0.1); // hold 1.5 s
    EXPECT_NEAR(fog->fogColor.a, 0.5f, 1e-4f);
    Frames(5, 0.1); // fade-out 0.5 s
    EXPECT_NEAR(fog->fogColor.r, start.r, 1e-4f);
    EXPECT_NEAR(fog->fogColor.a, start.a, 1e-4f);
    EXPECT_NEAR(dark->currentColor.g, 1.0f, 1e-4f);
    EXPECT_TRUE(dark->IsIdle());
    EXPECT_FALSE(SceneDarkTrigger::Darkening());
}

TEST_F(ActorTriggerTest, CameraTriggersShakeTheMainCameraAndTweenTheAddedFieldOfView)
{
    GameObject* rig = Make("Rig");
    auto* gameCamera = Add<VelmoraGame::GameCamera>(rig);
    GameObject* cameraObject = Make("Main Camera", Vector3f(0, 0, 0), rig);
    AddCamera(cameraObject, true);
    managed::Ref<VelmoraGame::CameraShakeTrigger> shake = managed::New<VelmoraGame::CameraShakeTrigger>();
    shake->eventName = managed::String::NewUTF8("Hit");
    managed::Ref<VelmoraGame::CameraFovTrigger> fov = managed::New<VelmoraGame::CameraFovTrigger>();
    fov->eventName = managed::String::NewUTF8("Hit");
    MakeActor([&](ActorTriggerSet& s) {
        s.triggers4 = Triggers(VelmoraGame::CameraShakeTrigger::StaticClass(), {shake.Get()});
        s.triggers5 = Triggers(VelmoraGame::CameraFovTrigger::StaticClass(), {fov.Get()});
    });
    Raise("Hit");
    auto* camWrapper = actortestsupport::Wrapper<QuarnEngine::GameObject>(cameraObject);
    managed::Ref<VelmoraGame::RandomShake> shaker =
        QuarnEngine::GameObjectLookups::GetComponent<VelmoraGame::RandomShake>(camWrapper);
    ASSERT_TRUE(shaker);
    EXPECT_TRUE(shaker->IsShaking());
    EXPECT_FLOAT_EQ(shaker->duration, 0.25f);
    Frames(3, 0.1);
    EXPECT_LT(gameCamera->GetAdditionFov(), -2.0f);
    EXPECT_GT(gameCamera->GetAdditionFov(), -5.0f);
    // The end event kills the tween where it is.
    Raise(VelmoraGame::CameraFovTrigger::kEndEventName);
    const float stopped = gameCamera->GetAdditionFov();
    Frames(3, 0.1);
    EXPECT_FLOAT_EQ(gameCamera->GetAdditionFov(), stopped);
    EXPECT_FALSE(fov->tween);
}
// A kind that writes down the target each firing was handed.
class TargetRecorder : public VelmoraGame::ActorTrigger
{
    MANAGED_OBJECT(TargetRecorder)
public:
    std::vector<QuarnEngine::Transform*> targets;
    void Fire(QuarnEngine::Transform*, QuarnEngine::Transform* target, const QuarnEngine::AnimatorStateInfo&) override
    {
        targets.push_back(target);
    }
};

// A provider without a target field: asked on every event.
class CountingProvider : public VelmoraGame::ActorTargetProvider
{
public:
    QuarnEngine::Transform* target = nullptr;
    int asked = 0;
    QuarnEngine::Transform* GetTarget() override
    {
        ++asked;
        return target;
    }
};

TEST_F(ActorTriggerTest, TheTriggerReadsTheTargetItsOwnerHasAtEachEvent)
{
    static managed::Class* klass = managed::ClassBuilder<TargetRecorder>(*managed::GetOrCreateImage("ActorTriggerTests.dll"),
                                                                        "ActorTriggerTests", "TargetRecorder")
                                       .Parent(VelmoraGame::ActorTrigger::StaticClass())
                                       .Get();
    ASSERT_NE(klass, nullptr);
    MakeActor([](ActorTriggerSet&) {});
    auto* foe = Wrapper<QuarnEngine::Transform>(&Make("Foe")->GetTransform());
    auto* other = Wrapper<QuarnEngine::Transform>(&Make("Other")->GetTransform());
    managed::Ref<TargetRecorder> t = managed::New<TargetRecorder>();
    t->eventName = managed::String::NewUTF8("Hit");
    t->Init(set, dispatcher, set);
    Raise("Hit");
    set->SetTarget(foe);
    Raise("Hit");
    set->SetTarget(other);
    Raise("Hit");
    set->SetTarget(nullptr);
    Raise("Hit");
    EXPECT_EQ(t->targets, (std::vector<QuarnEngine::Transform*>{nullptr, foe, other, nullptr}));
    // Initialised again with another owner, the trigger follows that one (asked per event).
    t->Uninit();
    CountingProvider provider;
    provider.target = foe;
    t->Init(set, dispatcher, &provider);
    set->SetTarget(other);
    Raise("Hit");
    provider.target = nullptr;
    Raise("Hit");
    EXPECT_EQ(provider.asked, 2);
    // Without an owner there is no target; back on the set, the set's current one.
    t->Uninit();
    t->Init(set, dispatcher, nullptr);
    Raise("Hit");
    t->Uninit();
    t->Init(set, dispatcher, set);
    Raise("Hit");
    t->Uninit();
    Raise("Hit"); // unregistered: not heard
    EXPECT_EQ(t->targets, (std::vector<QuarnEngine::Transform*>{nullptr, foe, other, nullptr, foe, nullptr, nullptr, other}));
}
} // namespace actortriggertests
