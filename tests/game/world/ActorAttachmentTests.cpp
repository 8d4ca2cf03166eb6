#include <gtest/gtest.h>
#include <map>
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/actor/ActorAttachments.h"
#include "game/world/actor/ActorServices.h"
#include "tests/game/world/ActorTestSupport.h"
#include "platform/managed/ClassBuilder.h"
#include "game/GameNames.h"

namespace actorattachmenttests
{
using actortestsupport::Id;
using actortestsupport::Wrapper;
using VelmoraGame::ActorMount;

// An animator stand-in per game object: what was set on it.
class FakeAnimator : public QuarnEngine::Object
{
    MANAGED_OBJECT(FakeAnimator)
public:
    std::map<int32_t, float> weights;
    std::map<int32_t, bool> bools;
    std::map<int32_t, int32_t> ints;
    std::map<int32_t, float> floats;
    std::vector<int32_t> triggers;
    int32_t layers = 4;
    std::vector<VelmoraGame::TimedEventRef>* events = nullptr;
};

std::map<::GameObject*, managed::Ref<FakeAnimator>>& Animators()
{
    static std::map<::GameObject*, managed::Ref<FakeAnimator>> animators;
    return animators;
}
FakeAnimator* A(QuarnEngine::Object* o) { return static_cast<FakeAnimator*>(o); }

const VelmoraGame::ActorAnimatorCalls kFakeAnimatorCalls = {
    [](managed::Object* c) {
        auto* native = static_cast<::Component*>(static_cast<QuarnEngine::Object*>(c)->m_CachedPtr);
        auto it = Animators().find(native->GetGameObjectPtr());
        return it == Animators().end() ? managed::Ref<QuarnEngine::Object>()
                                       : managed::Ref<QuarnEngine::Object>(it->second.Get());
    },
    [](QuarnEngine::Object*) { return true; },
    [](QuarnEngine::Object*) { return true; },
    [](QuarnEngine::Object* a) { return A(a)->layers; },
    [](QuarnEngine::Object* a, int32_t l, float w) { A(a)->weights[l] = w; },
    [](QuarnEngine::Object* a, int32_t h, bool v) { A(a)->bools[h] = v; },
    [](QuarnEngine::Object* a, int32_t h) { A(a)->triggers.push_back(h); },
    [](QuarnEngine::Object* a, int32_t h) { return A(a)->ints[h]; },
    [](QuarnEngine::Object* a, int32_t h, int32_t v) { A(a)->ints[h] = v; },
    [](QuarnEngine::Object* a, int32_t h) { return A(a)->floats[h]; },
    [](QuarnEngine::Object* a, int32_t h, float v) { A(a)->floats[h] = v; },
    [](QuarnEngine::Object* a) { return A(a)->events != nullptr; },
    [](QuarnEngine::Object* a, std::vector<VelmoraGame::TimedEventRef>& out) {
        for (auto& e : *A(a)->events)
            out.push_back(e);
    },
};

class ActorAttachmentTest : public actortestsupport::ActorFixture, public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            // The animator module is not linked here: names hash with FNV-1a over their code units.
            managed::RegisterTypedInternalCall("QuarnEngine.Animator::StringToHash", +[](managed::String* s) {
                uint32_t h = 2166136261u;
                for (int32_t i = 0; s != nullptr && i < s->GetLength(); ++i)
                    h = (h ^ uint32_t(s->GetChars()[i])) * 16777619u;
                return int32_t(h);
            });
            managed::ClassBuilder<FakeAnimator>(*managed::GetOrCreateImage("ActorTests.dll"), "ActorTests", "FakeAnimator")
                .Parent(QuarnEngine::Object::StaticClass());
            return true;
        }();
        (void)registered;
        VelmoraGame::SetActorAnimatorCalls(&kFakeAnimatorCalls);
        UseFakePool();
    }
    void TearDown() override
    {
        VelmoraGame::SetActorAnimatorCalls(nullptr);
        Animators().clear();
    }
    FakeAnimator* AnimatorOn(GameObject* go)
    {
        managed::Ref<FakeAnimator> a = managed::New<FakeAnimator>();
        Animators()[go] = a;
        return a.Get();
    }
    static int32_t Hash(const char* name) { return VelmoraGame::AnimatorHash(name); }
};

TEST_F(ActorAttachmentTest, NodesByIndexAndARideLeaveRoundTripRestoresTheAnimatorLayer)
{
    GameObject* rider = Make("Rider", Vector3f(0, 0, 0));
    rider->Deactivate();
    FakeAnimator* riderAnimator = AnimatorOn(rider);
    auto* mountBehaviour = Add<ActorMount>(rider);
    // Exactly 8 nodes: riding uses the actor's own transform, the start offset stays (0, 2, 0).
    mountBehaviour->nodes = managed::Array::New(QuarnEngine::Transform::StaticClass(), 8);
    for (int i = 0; i < 8; ++i)
        mountBehaviour->nodes->SetRef(i, Wrapper<QuarnEngine::Transform>(&Make("Node", Vector3f(0, 0, 0), rider)->GetTransform()));
    rider->Activate();
    Frame(0.05);
    EXPECT_EQ(mountBehaviour->GetNode(3), mountBehaviour->nodes->GetRef(3));
    EXPECT_EQ(mountBehaviour->GetNode(8), Wrapper<QuarnEngine::Transform>(&rider->GetTransform()));
    EXPECT_FLOAT_EQ(mountBehaviour->seatOffset.y, 2.0f);

    GameObject* horse = Make("Horse", Vector3f(10, 0, 0));
    FakeAnimator* horseAnimator = AnimatorOn(horse);
    GameObject* seat = Make(ActorMount::kSeatName, Vector3f(10, 1, 0), Make("Saddle", Vector3f(10, 0, 0), horse));
    mountBehaviour->Ride(Wrapper<QuarnEngine::Object>(horse));
    EXPECT_TRUE(mountBehaviour->HasMount());
    EXPECT_EQ(mountBehaviour->seat.Get(), Wrapper<QuarnEngine::Transform>(&seat->GetTransform()));
    EXPECT_EQ(horse->GetLayer(), rider->GetLayer());
    EXPECT_TRUE(riderAnimator->bools[Hash(ActorMount::kMountedParameter)]);
    EXPECT_FLOAT_EQ(riderAnimator->weights[ActorMount::kRideLayer], 1.0f);
    // Following: the rider sits on the seat and drives the mount's parameters.
    riderAnimator->ints[Hash(ActorMount::kMoveStateParameter)] = 2;
    riderAnimator->floats[Hash(ActorMount::kMoveSpeedParameter)] = 1.5f;
    Frame(0.05);
    EXPECT_EQ(Position(rider), Vector3f(10, 1, 0));
    EXPECT_EQ(horseAnimator->ints[Hash(ActorMount::kMoveStateParameter)], 2);
    EXPECT_FLOAT_EQ(horseAnimator->floats[Hash(ActorMount::kMoveSpeedParameter)], 1.5f);
    // Leaving puts the actor back at its local origin and switches the layer back.
    mountBehaviour->Leave();
    EXPECT_FALSE(mountBehaviour->HasMount());
    EXPECT_EQ(LocalPosition(rider), Vector3f(0, 0, 0));
    EXPECT_FALSE(riderAnimator->bools[Hash(ActorMount::kMountedParameter)]);
    EXPECT_FLOAT_EQ(riderAnimator->weights[ActorMount::kRideLayer], 0.0f);
    EXPECT_FLOAT_EQ(riderAnimator->weights[ActorMount::kCarryLayer], 0.0f);
    EXPECT_EQ(riderAnimator->triggers, std::vector<int32_t>{Hash(ActorMount::kLeaveTrigger)});
    mountBehaviour->Leave(); // nothing joined: nothing happens
    EXPECT_EQ(riderAnimator->triggers.size(), 1u);
    // A negative index is an error.
    EXPECT_ANY_THROW(mountBehaviour->GetNode(-1));
}

TEST_F(ActorAttachmentTest, CarryPinsToTheSeatRideAgainLeavesFirstAndAMoveRequestLastsOneFrame)
{
    GameObject* actor = Make("Actor", Vector3f(0, 0, 0));
    actor->Deactivate();
    FakeAnimator* own = AnimatorOn(actor);
    own->layers = 1; // fewer than 2 layers: leaving leaves the animator alone
    auto* m = Add<ActorMount>(actor);
    actor->Activate();
    GameObject* cart = Make("Cart", Vector3f(4, 0, 0));
    m->Carry(Wrapper<QuarnEngine::Object>(cart));
    EXPECT_TRUE(m->carried);
    EXPECT_FLOAT_EQ(own->weights[ActorMount::kCarryLayer], 1.0f);
    Frame(0.05);
    EXPECT_EQ(Position(actor), Vector3f(4, 0, 0)); // no seat child: the cart itself
    GameObject* boat = Make("Boat", Vector3f(-4, 0, 0));
    own->weights.clear();
    m->Ride(Wrapper<QuarnEngine::Object>(boat)); // leaves the cart first (animator untouched: 1 layer)
    EXPECT_EQ(m->mount.Get(), Wrapper<QuarnEngine::Object>(boat));
    EXPECT_FALSE(m->carried);
    EXPECT_TRUE(own->triggers.empty());
    // Mode 2 for one frame: a step of 5 x frame time toward the target, then following again.
    actor->GetTransform().SetLocalPosition(Vector3f(0, 0, 0));
    m->targetLocalPosition = worldtestsupport::V(10, 0, 0);
    m->SetMode(2);
    Frame(0.1);
    EXPECT_NEAR(LocalPosition(actor).x, 5.0f, 1e-4f);
    EXPECT_EQ(m->mode, 0);
    // A destroyed mount stops the following; mode 0 puts the actor back at its origin.
    DestroyObjectImmediate(boat);
    actor->GetTransform().SetLocalPosition(Vector3f(3, 3, 3));
    Frame(0.1);
    EXPECT_EQ(LocalPosition(actor), Vector3f(3, 3, 3));
    m->SetMode(0);
    EXPECT_EQ(LocalPosition(actor), Vector3f(0, 0, 0));
}

TEST_F(ActorAttachmentTest, APrefabAttachmentShowsAPooledInstanceUnderItsNodeAndGivesItBack)
{
    prefabs["hat"] = [this] { return Make("Hat", Vector3f(0, 0, 0)); };
    prefabs["cap"] = [this] { return Make("Cap", Vector3f(0, 0, 0)); };
    GameObject* owner = Make("Owner", Vector3f(0, 0, 0));
    owner->SetLayer(gamenames::kPlayerLayerIndex);
    GameObject* head = Make("Head", Vector3f(0, 2, 0), owner);
    owner->Deactivate();
    auto* a = Add<VelmoraGame::PrefabAttachment>(owner);
    a->prefab = Id("hat");
    a->parentNode = managed::Ref<QuarnEngine::Transform>(Wrapper<QuarnEngine::Transform>(&head->GetTransform()));
    a->localScale = worldtestsupport::V(2, 2, 2);
    a->loadOnStart = true;
    owner->Activate();
    Frame(0.05); // start loads
    ASSERT_TRUE(a->instance);
    GameObject* hat = static_cast<GameObject*>(a->instance->m_CachedPtr);
    EXPECT_EQ(hat->GetTransform().GetParent(), &head->GetTransform());
    EXPECT_EQ(hat->GetLayer(), gamenames::kPlayerLayerIndex);
    EXPECT_EQ(LocalScale(hat), Vector3f(2, 2, 2));
    // Changing the prefab and loading gives the old one back first.
    a->prefab = Id("cap");
    a->Load();
    EXPECT_EQ(released, std::vector<GameObject*>{hat});
    ASSERT_TRUE(a->instance);
    a->Unload();
    a->Unload(); // nothing shown: nothing happens
    EXPECT_EQ(released.size(), 2u);
    // An empty id makes Load a no-op after the unload.
    a->prefab = VelmoraRuntime::AssetID();
    loads.clear();
    a->Load();
    EXPECT_TRUE(loads.empty());
    EXPECT_FALSE(a->instance);
}

TEST_F(ActorAttachmentTest, EventTimesReachEveryTimedEventOfTheirNameAndBadListsChangeNothing)
{
    float hitA = 0.5f, hitB = 0.5f, step = 0.3f;
    std::vector<VelmoraGame::TimedEventRef> events = {{"Hit", [&](float t) { hitA = t; }},
                                                      {"Step", [&](float t) { step = t; }},
                                                      {"Hit", [&](float t) { hitB = t; }}};
    auto makeTimes = [](std::initializer_list<std::pair<const char*, float>> items) {
        managed::Ref<managed::Array> a = managed::Array::New(VelmoraGame::EventTime::StaticClass(), items.size());
        int64_t i = 0;
        for (auto& [name, time] : items)
        {
            managed::Ref<VelmoraGame::EventTime> e = managed::New<VelmoraGame::EventTime>();
            if (name != nullptr)
                e->eventName = managed::String::NewUTF8(name);
            e->time = time;
            a->SetRef(i++, e.Get());
        }
        return a;
    };
    GameObject* model = Make("Model");
    model->Deactivate();
    FakeAnimator* animator = AnimatorOn(model);
    animator->events = &events;
    auto* times = Add<VelmoraGame::AnimatorEventTimes>(model);
    times->eventTimes = makeTimes({{"Hit", 0.25f}, {"Unused", 0.9f}});
    model->Activate();
    Frame(0.05);
    EXPECT_FLOAT_EQ(hitA, 0.25f);
    EXPECT_FLOAT_EQ(hitB, 0.25f);
    EXPECT_FLOAT_EQ(step, 0.3f);
    // A repeated name: the error comes before any time changes.
    times->eventTimes = makeTimes({{"Step", 0.1f}, {"Step", 0.2f}});
    EXPECT_ANY_THROW(times->Apply());
    EXPECT_FLOAT_EQ(step, 0.3f);
    times->eventTimes = makeTimes({{nullptr, 0.1f}});
    EXPECT_ANY_THROW(times->Apply());
    // An empty list changes nothing; no controller: nothing happens.
    times->eventTimes = makeTimes({});
    times->Apply();
    EXPECT_FLOAT_EQ(hitA, 0.25f);
    animator->events = nullptr;
    times->eventTimes = makeTimes({{"Hit", 0.7f}});
    times->Apply();
    EXPECT_FLOAT_EQ(hitA, 0.25f);
}
} // namespace actorattachmenttests
