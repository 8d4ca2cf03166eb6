#include <gtest/gtest.h>
#include <cmath>
#include <numeric>
#include "engine/object/transform/Transform.h"
#include "framework/animation/EffectControl.h"
#include "game/world/GroundMover.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/actor/ActorView.h"
#include "game/world/actor/SoundTrigger.h"
#include "tests/game/world/ActorTestSupport.h"

namespace actorviewtests
{
using actortestsupport::Id;
using actortestsupport::Triggers;
using actortestsupport::Wrapper;
using VelmoraGame::ActorTriggerSet;
using VelmoraGame::ActorView;
using VelmoraGame::EventEffectEntry;
using VelmoraGame::ProjectileData;

managed::Ref<EventEffectEntry> Entry(const char* name, int32_t repeats, float interval, const char* effect = nullptr,
                                     const char* repeatEffect = nullptr)
{
    managed::Ref<EventEffectEntry> e = managed::New<EventEffectEntry>();
    e->EventName = managed::String::NewUTF8(name);
    e->RepeatCount = repeats;
    e->Interval = interval;
    if (effect != nullptr)
        e->Effect = Id(effect);
    if (repeatEffect != nullptr)
        e->RepeatEffect = Id(repeatEffect);
    return e;
}

template <typename T> managed::Ref<managed::Array> ArrayOf(std::initializer_list<T*> items)
{
    managed::Ref<managed::Array> a = managed::Array::New(T::StaticClass(), items.size());
    int64_t i = 0;
    for (T* t : items)
        a->SetRef(i++, t);
    return a;
}

class ActorViewTest : public actortestsupport::ActorFixture, public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseFakePool();
        UseFakeSounds();
        prefabs["flash"] = [this] {
            GameObject* go = Make("Flash");
            flashes.push_back(go);
            Add<VelmoraRuntime::EffectControl>(go);
            return go;
        };
        prefabs["arrow"] = [this] {
            GameObject* go = Make("Arrow");
            arrow = Add<VelmoraGame::ActorProjectile>(go);
            return go;
        };
    }
    // An actor with a view (and a trigger set unless told otherwise); `fill` sets its fields
    // before awake.
    template <typename F> ActorView* MakeView(F fill, bool withSet = true, const char* name = "Actor")
    {
        if (withSet)
            MakeActor([](ActorTriggerSet&) {}, name);
        else
            actor = Make(name);
        actor->Deactivate();
        ActorView* v = Add<ActorView>(actor);
        fill(*v);
        actor->Activate();
        return v;
    }
    VelmoraGame::ActorProjectile* arrow = nullptr;
    std::vector<GameObject*> flashes;
};

TEST_F(ActorViewTest, UnknownEventsCallBackAtOnceAndOnlyTheFirstEntryOfANameCounts)
{
    ActorView* view = MakeView([](ActorView& v) {
        v.eventEffects = ArrayOf<EventEffectEntry>({Entry("Slash", 0, 0.0f).Get(), Entry("Slash", 3, 0.1f).Get()});
    });
    int done = 0, steps = 0;
    std::vector<float> hits;
    view->LaunchProjectile("None", nullptr, nullptr, [&] { ++done; });
    view->PlayEventEffects("None", nullptr, nullptr, [&] { ++steps; });
    view->PlayHitSequence("None", [&](float v) { hits.push_back(v); });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(hits, std::vector<float>{1.0f});
    // The first "Slash" has no repetitions: one step at once, the second entry is never used.
    view->PlayEventEffects("Slash", nullptr, nullptr, [&] { ++steps; });
    Frames(5, 0.1);
    EXPECT_EQ(steps, 2);
    view->PlayHitSequence("Slash", [&](float v) { hits.push_back(v); });
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1], 1.0f);
}

TEST_F(ActorViewTest, RepetitionsWithoutAnEffectStepIntervalApartAndSpawnNothing)
{
    // An interval off the frame boundaries (0.45 s with frames of 0.1 s): the waits end in the
    // fifth frame after they began.
    ActorView* view = MakeView([](ActorView& v) { v.eventEffects = ArrayOf<EventEffectEntry>({Entry("Combo", 3, 0.45f).Get()}); });
    int steps = 0;
    view->PlayEventEffects("Combo", nullptr, nullptr, [&] { ++steps; });
    EXPECT_EQ(steps, 1);
    Frames(4, 0.1);
    EXPECT_EQ(steps, 1);
    Frames(1, 0.1);
    EXPECT_EQ(steps, 2);
    Frames(5, 0.1);
    EXPECT_EQ(steps, 3);
    Frames(10, 0.1);
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(loads.empty());
}

TEST_F(ActorViewTest, HitSequencesShareHalfEquallyAndHalfByWeightAndAllZeroWeightsGiveNoNaN)
{
    // The values of 4 hits add up to 0.625, each between 0.125 and 0.25.
    ActorView* view = MakeView([](ActorView& v) { v.eventEffects = ArrayOf<EventEffectEntry>({Entry("Hits", 4, 0.1f).Get()}); });
    std::vector<float> hits;
    view->PlayHitSequence("Hits", [&](float v) { hits.push_back(v); });
    Frames(10, 0.1);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_NEAR(std::accumulate(hits.begin(), hits.end(), 0.0f), 0.625f, 1e-5f);
    struct Case
    {
        std::vector<int32_t> weights;
        std::vector<float> values;
    } cases[] = {{{0, 0, 0, 0}, {0.125f, 0.125f, 0.125f, 0.125f}},
                 {{50}, {1.0f}},
                 {{0}, {0.5f}},
                 {{1, 3}, {0.25f + 0.0625f, 0.25f + 0.1875f}}};
    for (const Case& c : cases)
    {
        const std::vector<float> got = ActorView::HitValues(c.weights);
        ASSERT_EQ(got.size(), c.values.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_FALSE(std::isnan(got[i]));
            EXPECT_NEAR(got[i], c.values[i], 1e-6f) << i;
        }
    }
    // Through the sequence with every draw 0.
    static const VelmoraGame::ActorEngineCalls zeros = [] {
        VelmoraGame::ActorEngineCalls c = VelmoraGame::GetActorEngineCalls();
        c.randomRangeInt = [](int32_t, int32_t) { return 0; };
        return c;
    }();
    VelmoraGame::SetActorEngineCalls(&zeros);
    hits.clear();
    view->PlayHitSequence("Hits", [&](float v) { hits.push_back(v); });
    Frames(10, 0.1);
    EXPECT_EQ(hits, std::vector<float>(4, 0.125f));
    // A destroyed actor ends the sequence at the check after a wait.
    hits.clear();
    view->PlayHitSequence("Hits", [&](float v) { hits.push_back(v); });
    DestroyObjectImmediate(actor);
    Frames(10, 0.1);
    EXPECT_EQ(hits.size(), 1u);
}

TEST_F(ActorViewTest, ProjectilesLaunchFromTheActorAndWaitHalfASecondWithEffectsOff)
{
    managed::Ref<ProjectileData> p = managed::New<ProjectileData>();
    p->EventName = managed::String::NewUTF8("Shoot");
    p->Projectile = Id("arrow");
    ActorView* view = MakeView([&](ActorView& v) { v.projectiles = ArrayOf<ProjectileData>({p.Get()}); });
    actor->GetTransform().SetPosition(Vector3f(1, 2, 3));
    GameObject* foe = Make("Foe", Vector3f(1, 2, 13));
    int done = 0;
    view->LaunchProjectile("Shoot", nullptr, Wrapper<QuarnEngine::Transform>(&foe->GetTransform()), [&] { ++done; });
    ASSERT_NE(arrow, nullptr);
    GameObject* arrowObject = static_cast<::Component*>(arrow->m_CachedPtr)->GetGameObjectPtr();
    EXPECT_EQ(Position(arrowObject), Vector3f(1, 2, 3)); // no FromPosition: the actor's own position
    EXPECT_TRUE(arrow->flying);
    Frames(6, 0.1); // 20 per second over 10
    EXPECT_EQ(done, 1);
    EXPECT_EQ(released, std::vector<GameObject*>{arrowObject});
    // The effect switch off: nothing spawns, onDone after 0.5 s.
    set->SetEffectsEnabled(false);
    loads.clear();
    view->LaunchProjectile("Shoot", nullptr, Wrapper<QuarnEngine::Transform>(&foe->GetTransform()), [&] { ++done; });
    Frames(4, 0.1);
    EXPECT_EQ(done, 1);
    Frames(2, 0.1);
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(loads.empty());
}

TEST_F(ActorViewTest, TargetHighlightAndEventEffectsAreApplied)
{
    GameObject* bodyObject = nullptr;
    ActorView* view = MakeView([&](ActorView& v) {
        bodyObject = Make("Body", Vector3f(0, 0, 0), actor);
        v.body = managed::Ref<QuarnEngine::Component>(Wrapper<QuarnEngine::Component>(&bodyObject->GetTransform()));
        managed::Ref<EventEffectEntry> e = Entry("Burst", 0, 0.0f, "flash");
        e->TargetIndex = 1;
        e->FaceTarget = true;
        v.eventEffects = ArrayOf<EventEffectEntry>({e.Get()});
    });
    GameObject* foe = Make("Foe", Vector3f(5, 0, 0));
    view->SetTarget(Wrapper<QuarnEngine::Transform>(&foe->GetTransform()));
    EXPECT_EQ(set->GetTarget(), view->target.Get());
    bodyObject->SetLayer(3);
    view->SetHighlight(true); // already on: nothing happens
    EXPECT_EQ(bodyObject->GetLayer(), 3);
    view->SetHighlight(false);
    EXPECT_EQ(bodyObject->GetLayer(), 0);
    bodyObject->SetLayer(3);
    view->SetHighlight(false);
    EXPECT_EQ(bodyObject->GetLayer(), 3);
    view->SetHighlight(true);
    EXPECT_EQ(bodyObject->GetLayer(), VelmoraGame::GameLayers::HighlightLayer());
    // The effect at the second transform, facing away from the actor horizontally.
    int steps = 0;
    GameObject* other = Make("Other", Vector3f(4, 0, 0));
    view->PlayEventEffects("Burst", Wrapper<QuarnEngine::Transform>(&foe->GetTransform()),
                           Wrapper<QuarnEngine::Transform>(&other->GetTransform()), [&] { ++steps; });
    EXPECT_EQ(steps, 1);
    ASSERT_EQ(loads, std::vector<std::string>{"flash"});
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(Position(flashes[0]), Vector3f(4, 0, 0));
    // Facing from the actor (at the origin) toward (4, 0, 0): the forward axis turns to +x.
    const Vector3f forward = flashes[0]->GetTransform().TransformDirection(Vector3f(0, 0, 1));
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
}

// ---- the sound trigger --------------------------------------------------------------------
class SoundTriggerTest : public ActorViewTest
{
protected:
    void TearDown() override { VelmoraGame::SoundTrigger::SetMaxPlaying(0); }
    managed::Ref<VelmoraGame::SoundTrigger> Sound(const char* asset)
    {
        managed::Ref<VelmoraGame::SoundTrigger> s = managed::New<VelmoraGame::SoundTrigger>();
        s->eventName = managed::String::NewUTF8("Step");
        if (asset != nullptr)
            s->sound = Id(asset);
        return s;
    }
};

TEST_F(SoundTriggerTest, TheLimitRationsSoundsExceptForHighlightedActors)
{
    managed::Ref<VelmoraGame::SoundTrigger> a = Sound("stepA");
    MakeActor([&](ActorTriggerSet& s) { s.triggers7 = Triggers(VelmoraGame::SoundTrigger::StaticClass(), {a.Get()}); }, "Hero");
    GameObject* hero = actor;
    auto* heroDispatcher = dispatcher;
    hero->Deactivate();
    ActorView* heroView = Add<ActorView>(hero);
    hero->Activate();
    managed::Ref<VelmoraGame::SoundTrigger> b = Sound("stepB");
    MakeActor([&](ActorTriggerSet& s) { s.triggers7 = Triggers(VelmoraGame::SoundTrigger::StaticClass(), {b.Get()}); }, "Foe");
    actor->Deactivate();
    ActorView* foeView = Add<ActorView>(actor);
    actor->Activate();
    heroView->SetHighlight(false);
    foeView->SetHighlight(false);

    // The default limit 0: nobody is heard unless highlighted.
    Raise("Step");
    EXPECT_TRUE(sounds.empty());
    heroView->SetHighlight(true);
    heroDispatcher->Dispatch("Step", "", actortestsupport::State(1.0f));
    EXPECT_EQ(sounds, std::vector<std::string>{"at Hero stepA"});
    EXPECT_EQ(VelmoraGame::SoundTrigger::PlayingCount(), 0); // uncounted
    // Limit 1: one of two rationed actors plays; after it ends the next one does.
    heroView->SetHighlight(false);
    VelmoraGame::SoundTrigger::SetMaxPlaying(1);
    sounds.clear();
    heroDispatcher->Dispatch("Step", "", actortestsupport::State(1.0f));
    Raise("Step");
    EXPECT_EQ(sounds, std::vector<std::string>{"counted stepA"});
    EXPECT_EQ(VelmoraGame::SoundTrigger::PlayingCount(), 1);
    playing[0]();
    EXPECT_EQ(VelmoraGame::SoundTrigger::PlayingCount(), 0);
    Raise("Step");
    EXPECT_EQ(sounds.back(), "counted stepB");
    playing[1]();
    // A failed load only warns: nothing is counted.
    soundLoadFails = true;
    Raise("Step");
    EXPECT_EQ(VelmoraGame::SoundTrigger::PlayingCount(), 0);
}

TEST_F(SoundTriggerTest, AnEmptySoundWarnsOnEveryFiringAndPlaysNothing)
{
    managed::Ref<VelmoraGame::SoundTrigger> s = Sound(nullptr);
    MakeActor([&](ActorTriggerSet& set) { set.triggers7 = Triggers(VelmoraGame::SoundTrigger::StaticClass(), {s.Get()}); });
    VelmoraGame::SoundTrigger::SetMaxPlaying(5);
    Raise("Step");
    Raise("Step");
    EXPECT_TRUE(sounds.empty());
}
} // namespace actorviewtests
