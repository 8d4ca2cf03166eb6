// The curve-driven movers on the world's scaled frame time: an effect flight's straight line
// with its speed, side and height curves, its delay, its arrival with the hit effect (turned as
// the flying effect was, scaled, on the layer) and the pool release on finish; the homing mover
// measuring from its raised position and calling back on every frame within a step; the look-at.
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Transform.h"
#include "framework/animation/EffectControl.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/CurveMovers.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace curvemovertests
{
using worldtestsupport::V;

struct FakeEffects
{
    std::vector<GameObject*> spawned;
    std::vector<std::string> calls;
    std::vector<std::function<void()>> finishers;
    std::vector<QuarnEngine::Object*> released;
    std::function<GameObject*()> make;
};
FakeEffects& FE()
{
    static FakeEffects* f = new FakeEffects();
    return *f;
}

class CurveMoverTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    CurveMoverTest()
    {
        FE() = FakeEffects();
        FE().make = [this] {
            GameObject* go = Make("effect");
            AddRenderer(go);
            return go;
        };
        VelmoraGame::EffectControlCalls& c = VelmoraGame::GetEffectControlCalls();
        c.spawn = [](QuarnEngine::Object*) {
            GameObject* go = FE().make();
            FE().spawned.push_back(go);
            return managed::Ref<QuarnEngine::Component>(static_cast<QuarnEngine::Component*>(
                GetScriptingWrapperForObject(go->QueryComponent<::MeshRenderer>())));
        };
        c.onFinish = [](QuarnEngine::Component*, std::function<void()> h) { FE().finishers.push_back(std::move(h)); };
        c.reset = [](QuarnEngine::Component*) { FE().calls.push_back("reset"); };
        c.play = [](QuarnEngine::Component*) { FE().calls.push_back("play"); };
        c.stop = [](QuarnEngine::Component*) { FE().calls.push_back("stop"); };
        c.release = [](QuarnEngine::Object* go) { FE().released.push_back(go); };
    }
    ~CurveMoverTest() override
    {
        VelmoraGame::GetEffectControlCalls() = VelmoraGame::EffectControlCalls();
        FE() = FakeEffects();
    }
    static Vector3f Pos(GameObject* go) { return go->GetTransform().GetPosition(); }
};

} // namespace curvemovertests

using curvemovertests::CurveMoverTest;
using curvemovertests::FE;
using worldtestsupport::V;

TEST_F(CurveMoverTest, FlightFollowsItsLineWithSideAndHeightCurvesThenHitsWithTheFlyingEffectsTurn)
{
    GameObject* prefab = Make("prefab");
    managed::Ref<VelmoraGame::EffectFlight> f = managed::New<VelmoraGame::EffectFlight>();
    f->effectPrefab = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(prefab)));
    f->hitEffectPrefab = f->effectPrefab;
    f->Launch(5, V(2, 2, 2), V(0, 0, 0));
    EXPECT_TRUE(f->IsActive());
    Frame(0.1); // the frame time the steps read
    f->Step(V(0, 0, 10));
    ASSERT_EQ(1u, FE().spawned.size());
    EXPECT_EQ("reset play", FE().calls[0] + " " + FE().calls[1]);
    EXPECT_NEAR(0.5f, Pos(FE().spawned[0]).z, 1e-4f); // speed 5 + 5 * curve(0)
    EXPECT_NEAR(0.0f, Pos(FE().spawned[0]).x, 1e-4f);
    f->Step(V(0, 0, 10)); // p = 0.05: speed 5.25; left (-x) and up by 0.05
    EXPECT_NEAR(1.025f, f->linePoint.z, 1e-4f);
    EXPECT_NEAR(-0.05f, Pos(FE().spawned[0]).x, 1e-4f);
    EXPECT_NEAR(0.05f, Pos(FE().spawned[0]).y, 1e-4f);
    for (int i = 0; i < 200 && f->IsActive(); ++i)
        f->Step(V(0, 0, 10));
    EXPECT_FALSE(f->IsActive());
    ASSERT_EQ(2u, FE().spawned.size());
    EXPECT_NEAR(10.0f, Pos(FE().spawned[0]).z, 1e-4f);
    GameObject* hit = FE().spawned[1];
    // The hit effect takes the flying effect's rotation (it looked at the aim from its last
    // displaced point), not the straight flight direction.
    const Quaternionf flying = FE().spawned[0]->GetTransform().GetRotation();
    const Quaternionf hitTurn = hit->GetTransform().GetRotation();
    EXPECT_NEAR(flying.x, hitTurn.x, 1e-5f);
    EXPECT_NEAR(flying.y, hitTurn.y, 1e-5f);
    EXPECT_GT(std::fabs(flying.y) + std::fabs(flying.x), 1e-3f);
    EXPECT_NEAR(2.0f, hit->GetTransform().GetLocalScale().x, 1e-5f);
    EXPECT_EQ(5u, hit->GetLayer());
    // Finishing effects go back to the pool.
    ASSERT_EQ(2u, FE().finishers.size());
    FE().finishers[1]();
    ASSERT_EQ(1u, FE().released.size());
    EXPECT_EQ(GetScriptingWrapperForObject(hit), FE().released[0]);
}

TEST_F(CurveMoverTest, FlightWaitsOutItsDelayAndArrivesAtOnceWhenStartingAtTheAim)
{
    GameObject* prefab = Make("prefab");
    managed::Ref<VelmoraGame::EffectFlight> f = managed::New<VelmoraGame::EffectFlight>();
    f->effectPrefab = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(prefab)));
    f->delay = 0.25f;
    f->targetOffset = V(0, 1, 0);
    f->Launch(0, V(1, 1, 1), V(3, 1, 3));
    Frame(0.1);
    f->Step(V(3, 0, 3));
    f->Step(V(3, 0, 3));
    EXPECT_TRUE(FE().spawned.empty());
    f->Step(V(3, 0, 3)); // 0.3 s waited: spawned, and already at the aim (3, 1, 3)
    ASSERT_EQ(1u, FE().spawned.size());
    EXPECT_FALSE(f->IsActive());
    EXPECT_NEAR(1.0f, Pos(FE().spawned[0]).y, 1e-5f);
    EXPECT_EQ("stop", FE().calls.back());
    f->Step(V(9, 9, 9)); // finished: nothing more
    EXPECT_EQ(1u, FE().spawned.size());
}

// The engine's calls: the flying effect is a pooled copy of the prefab's framework EffectControl,
// reset and played at launch, stopped on arrival, and given back to the pool once it has faded.
TEST_F(CurveMoverTest, TheEnginesCallsFlyAPooledEffectControlAndGiveItBackOnceItFinished)
{
    static bool scripted = [] {
        CreateManagedScriptForClass(VelmoraRuntime::RegisterEffectControlClass());
        return true;
    }();
    (void)scripted;
    VelmoraGame::GetEffectControlCalls() = VelmoraGame::EffectControlCalls();
    VelmoraGame::InstallEngineEffectControlCalls();
    GameObject* prefab = Make("spark prefab");
    auto* control = Add<VelmoraRuntime::EffectControl>(prefab);
    control->duration = 5.0f;
    control->fadeOut = 0.2f;
    managed::Ref<VelmoraGame::EffectFlight> f = managed::New<VelmoraGame::EffectFlight>();
    f->effectPrefab = managed::Ref<QuarnEngine::Object>(control);
    f->Launch(0, V(1, 1, 1), V(0, 0, 0));
    Frame(0.1);
    f->Step(V(0, 0, 10));
    auto* flying = dynamic_cast<VelmoraRuntime::EffectControl*>(static_cast<managed::Object*>(f->flyingEffect.Get()));
    ASSERT_NE(flying, nullptr);
    EXPECT_NE(flying, control) << "a copy, not the prefab";
    GameObject* copy = static_cast<::Component*>(ScriptingObjectGetCachedPtr(flying))->GetGameObjectPtr();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsActive());
    EXPECT_FALSE(flying->IsIdle()) << "reset and played";
    EXPECT_TRUE(control->IsIdle());
    EXPECT_NEAR(0.5f, Position(copy).z, 1e-4f);
    for (int i = 0; i < 200 && f->IsActive(); ++i)
        f->Step(V(0, 0, 10));
    EXPECT_FALSE(f->IsActive());
    EXPECT_EQ(VelmoraRuntime::EffectState::FadingOut, flying->State()) << "stopped on arrival";
    // Its time and fade-out over (5.2 s of effect time), the pool takes the copy back (switched
    // off, kept for the next spawn).
    Frames(60, 0.1);
    EXPECT_EQ(VelmoraRuntime::EffectState::Idle, flying->State());
    EXPECT_FALSE(copy->IsActive());
    EXPECT_EQ(0, flying->FinishHandlerCount()) << "a flight's finish handler runs once";

    // A second flight gets the pooled copy again and adds its own handler only.
    managed::Ref<VelmoraGame::EffectFlight> again = managed::New<VelmoraGame::EffectFlight>();
    again->effectPrefab = managed::Ref<QuarnEngine::Object>(control);
    again->Launch(0, V(1, 1, 1), V(0, 0, 0));
    Frame(0.1);
    again->Step(V(0, 0, 10));
    auto* reused = dynamic_cast<VelmoraRuntime::EffectControl*>(static_cast<managed::Object*>(again->flyingEffect.Get()));
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused, flying) << "the pool's copy";
    EXPECT_EQ(1, reused->FinishHandlerCount());
    VelmoraGame::GetEffectControlCalls() = VelmoraGame::EffectControlCalls();
}

TEST_F(CurveMoverTest, HomingMoverAdvancesItsGroundLineAndCallsBackOnEveryFrameWithinAStep)
{
    GameObject* target = Make("target", Vector3f(0, 0, 3));
    GameObject* go = Make("mover", Vector3f(0, 0, 0));
    VelmoraGame::HomingCurveMover* m = Add<VelmoraGame::HomingCurveMover>(go);
    m->speed = 10.0f;
    m->speedCurve = VelmoraGame::WorldCalls::TwoKeyCurve(0, 1, 100, 1);
    m->heightCurve = VelmoraGame::WorldCalls::TwoKeyCurve(0, 0.5f, 100, 0.5f);
    m->heightScale = 2.0f;
    int arrivals = 0;
    m->Launch(VelmoraGame::WorldCalls::GameObjectTransform(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(target))).Get(),
              [&] { ++arrivals; });
    Frame(0.1); // one unit along the ground, shown one unit up
    EXPECT_NEAR(1.0f, Pos(go).z, 1e-4f);
    EXPECT_NEAR(1.0f, Pos(go).y, 1e-4f);
    EXPECT_EQ(0, arrivals);
    Frames(4, 0.1);
    EXPECT_NEAR(3.0f, Pos(go).z, 1e-4f);
    EXPECT_NEAR(0.0f, Pos(go).y, 1e-4f);
    const int first = arrivals;
    EXPECT_GE(first, 1);
    Frame(0.1);
    EXPECT_EQ(first + 1, arrivals);

    // Attached: it sits on the target.
    m->AttachTo(VelmoraGame::WorldCalls::GameObjectTransform(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(target))).Get());
    target->GetTransform().SetPosition(Vector3f(7, 1, 7));
    Frame(0.1);
    EXPECT_NEAR(7.0f, Pos(go).x, 1e-4f);
}

TEST_F(CurveMoverTest, LookAtTargetTurnsTowardItsTarget)
{
    GameObject* target = Make("target", Vector3f(5, 0, 0));
    GameObject* go = Make("looker", Vector3f(0, 0, 0));
    VelmoraGame::LookAtTarget* l = Add<VelmoraGame::LookAtTarget>(go);
    Frame(0.1); // no target: nothing
    l->target = VelmoraGame::WorldCalls::GameObjectTransform(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(target)));
    Frame(0.1);
    const Vector3f forward = go->GetTransform().TransformDirection(Vector3f(0, 0, 1));
    EXPECT_NEAR(1.0f, forward.x, 1e-4f);
    EXPECT_NEAR(0.0f, forward.z, 1e-4f);
}
