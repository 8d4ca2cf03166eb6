// The fly-to-target movers stepped by frames on the test clock: straight and curved flights,
// the exact landing, the callbacks' order, a vanished target and the group's arrivals.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "game/ui/FlyToTarget.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace flytotargettests
{
class FlyToTargetTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    static managed::Ref<QuarnEngine::Transform> Wrap(GameObject* go)
    {
        return VelmoraGame::WorldCalls::GameObjectTransform(
            static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go)));
    }
};

// The hit effects the movers asked for: layer and scale of each.
std::vector<std::string>& Spawned()
{
    static std::vector<std::string> spawned;
    return spawned;
}
void RecordSpawn(QuarnEngine::Object*, QuarnEngine::Transform*, bool align, const QuarnEngine::Vector3& scale, int32_t layer)
{
    Spawned().push_back(std::string(align ? "aligned" : "placed") + " layer " + std::to_string(layer) + " scale " +
                        std::to_string(int(scale.x)));
}
const VelmoraGame::FlyEffectCalls kRecordingCalls = {&RecordSpawn, nullptr, nullptr};

void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}
} // namespace flytotargettests

using flytotargettests::FlyToTargetTest;
using worldtestsupport::V;

TEST_F(FlyToTargetTest, StraightFlightSpeedsUpBeforeEachStepFacesTheTargetAndLandsExactlyOnIt)
{
    GameObject* targetGo = Make("target", Vector3f(10, 0, 0));
    GameObject* go = Make("coin", Vector3f(0, 0, 0));
    VelmoraGame::FlyToTarget* mover = Add<VelmoraGame::FlyToTarget>(go);
    std::vector<std::string> calls;
    mover->hitEffect = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(targetGo)));
    flytotargettests::Spawned().clear();
    VelmoraGame::SetFlyEffectCalls(&flytotargettests::kRecordingCalls);
    Frames(2); // not launched: stays
    flytotargettests::ExpectNear(Vector3f(0, 0, 0), Position(go));
    mover->Launch(Wrap(targetGo).Get(), 3, [&] { calls.push_back("arrive"); }, [&] { calls.push_back("late"); },
                  V(2, 2, 2));
    Frame(0.1); // speed 5 + 10 * 0.1 = 6 before the step: 0.6
    flytotargettests::ExpectNear(Vector3f(0.6f, 0, 0), Position(go));
    const QuarnEngine::Vector3 forward = Wrap(go)->GetForward();
    EXPECT_NEAR(1.0f, forward.x, 1e-4f);
    Frame(0.1); // speed 7: 0.7 more
    flytotargettests::ExpectNear(Vector3f(1.3f, 0, 0), Position(go));
    EXPECT_TRUE(calls.empty());
    for (int i = 0; i < 40 && calls.empty(); ++i)
    {
        Frame(0.1);
        EXPECT_LE(Position(go).x, 10.0f); // never past the target
    }
    flytotargettests::ExpectNear(Vector3f(10, 0, 0), Position(go), 0.0f);
    EXPECT_EQ((std::vector<std::string>{"arrive", "late"}), calls);
    EXPECT_EQ(3, mover->layer);
    Frames(3); // idle again
    EXPECT_EQ(2u, calls.size());
    VelmoraGame::SetFlyEffectCalls(nullptr);
    EXPECT_EQ((std::vector<std::string>{"aligned layer 3 scale 2"}), flytotargettests::Spawned());
}

TEST_F(FlyToTargetTest, FlatCurvesKeepConstantSideAndLiftOffsetsUntilTheSnapOntoTheTarget)
{
    GameObject* targetGo = Make("target", Vector3f(10, 0, 0));
    GameObject* go = Make("coin", Vector3f(0, 0, 0));
    VelmoraGame::FlyToTarget* mover = Add<VelmoraGame::FlyToTarget>(go);
    mover->sideAmount = 2.0f;
    mover->liftAmount = 3.0f;
    int arrived = 0;
    mover->Launch(Wrap(targetGo).Get(), 0, [&] { ++arrived; }, nullptr, V(1, 1, 1));
    Frame(0.1);
    // Side = Cross(+x, up) = +z.
    flytotargettests::ExpectNear(Vector3f(0.6f, 3, 2), Position(go));
    Frame(0.1);
    flytotargettests::ExpectNear(Vector3f(1.3f, 3, 2), Position(go));
    for (int i = 0; i < 40 && arrived == 0; ++i)
        Frame(0.1);
    EXPECT_EQ(1, arrived);
    flytotargettests::ExpectNear(Vector3f(10, 0, 0), Position(go), 0.0f);
}

TEST_F(FlyToTargetTest, AVanishedTargetLeavesTheMoverFlyingToItsLastKnownPosition)
{
    GameObject* targetGo = Make("target", Vector3f(0, 0, 4));
    GameObject* go = Make("coin", Vector3f(0, 0, 0));
    VelmoraGame::FlyToTarget* mover = Add<VelmoraGame::FlyToTarget>(go);
    mover->initialSpeed = 0.0f;
    mover->acceleration = 10.0f;
    int arrived = 0;
    mover->Launch(Wrap(targetGo).Get(), 0, nullptr, [&] { ++arrived; }, V(1, 1, 1));
    Frame(0.1);
    flytotargettests::ExpectNear(Vector3f(0, 0, 0.1f), Position(go));
    DestroyObjectImmediate(targetGo);
    for (int i = 0; i < 40 && arrived == 0; ++i)
        Frame(0.1);
    EXPECT_EQ(1, arrived);
    flytotargettests::ExpectNear(Vector3f(0, 0, 4), Position(go), 0.0f);
}

TEST_F(FlyToTargetTest, AGroupReportsTheFirstAndTheLastArrivalAndAnswersALaunchWhileRunningAtOnce)
{
    GameObject* targetGo = Make("target", Vector3f(5, 0, 0));
    GameObject* groupGo = Make("group", Vector3f(0, 0, 0));
    VelmoraGame::FlyGroup* group = Add<VelmoraGame::FlyGroup>(groupGo);
    GameObject* fast = Make("fast");
    GameObject* slow = Make("slow");
    group->items = managed::Array::New(managed::ClassOf<VelmoraGame::FlyingItem>(), 2);
    managed::Ref<VelmoraGame::FlyingItem> a = managed::New<VelmoraGame::FlyingItem>();
    a->transform = Wrap(fast);
    a->initialSpeed = 100.0f; // arrives in the first frame
    managed::Ref<VelmoraGame::FlyingItem> b = managed::New<VelmoraGame::FlyingItem>();
    b->transform = Wrap(slow);
    group->items->SetRef(0, a.Get());
    group->items->SetRef(1, b.Get());
    std::vector<std::string> calls;
    group->Launch(Wrap(targetGo).Get(), 2, [&] { calls.push_back("first"); }, [&] { calls.push_back("all"); },
                  V(1, 1, 1));
    EXPECT_TRUE(a->active && b->active);
    EXPECT_EQ(2, b->layer);
    Frame(0.1);
    flytotargettests::ExpectNear(Vector3f(5, 0, 0), Position(fast), 0.0f);
    flytotargettests::ExpectNear(Vector3f(0.6f, 0, 0), Position(slow));
    EXPECT_EQ((std::vector<std::string>{"first"}), calls);
    group->Launch(nullptr, 0, nullptr, [&] { calls.push_back("again"); }, V(1, 1, 1));
    EXPECT_EQ((std::vector<std::string>{"first", "again"}), calls);
    for (int i = 0; i < 40 && calls.size() < 3; ++i)
        Frame(0.1);
    EXPECT_EQ((std::vector<std::string>{"first", "again", "all"}), calls);
    flytotargettests::ExpectNear(Vector3f(5, 0, 0), Position(slow), 0.0f);

    // All arriving in one frame: the first arrival once, then the completion in that frame.
    a->initialSpeed = b->initialSpeed = 100.0f;
    calls.clear();
    group->Launch(Wrap(targetGo).Get(), 0, [&] { calls.push_back("first"); }, [&] { calls.push_back("all"); },
                  V(1, 1, 1));
    Frame(0.1);
    EXPECT_EQ((std::vector<std::string>{"first", "all"}), calls);
}

TEST_F(FlyToTargetTest, ATargetGoneBeforeTheFirstStepIsReachedWhereItWasAtTheLaunch)
{
    // A first flight leaves its target's place behind; the second target goes before any frame.
    GameObject* first = Make("first", Vector3f(-4, 0, 0));
    GameObject* go = Make("coin", Vector3f(0, 0, 0));
    VelmoraGame::FlyToTarget* mover = Add<VelmoraGame::FlyToTarget>(go);
    int arrived = 0;
    mover->Launch(Wrap(first).Get(), 0, [&] { ++arrived; }, nullptr, V(1, 1, 1));
    for (int i = 0; i < 40 && arrived == 0; ++i)
        Frame(0.1);
    ASSERT_EQ(1, arrived);
    GameObject* second = Make("second", Vector3f(6, 0, 0));
    mover->Launch(Wrap(second).Get(), 0, [&] { ++arrived; }, nullptr, V(1, 1, 1));
    DestroyObjectImmediate(second, true);
    for (int i = 0; i < 60 && arrived == 1; ++i)
        Frame(0.1);
    EXPECT_EQ(2, arrived);
    flytotargettests::ExpectNear(Vector3f(6, 0, 0), Position(go), 0.0f);
}
