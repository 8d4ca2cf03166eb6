// The world behaviours stepped by frames on the test clock: the ground mover's moves, turns and
// upper surface, the follow camera's blends and additions, the orbit camera's drag and ground
// clearance, followers, curve motion, the shakes, the distance scaler, renderer groups and the
// additive scene loader.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/graphics/camera/Camera.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/DistanceScaler.h"
#include "game/world/GameCamera.h"
#include "game/world/GroundMover.h"
#include "game/world/OrbitCamera.h"
#include "engine/scripting/ManagedScript.h"
#include "framework/render/KeywordSet.h"
#include "framework/render/VelmoraRenderer.h"
#include "game/world/RendererGroup.h"
#include "game/world/TransformFollowers.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "tests/game/world/WorldTestSupport.h"
#include "game/GameNames.h"

namespace worldbehaviourtests
{
using worldtestsupport::Ground;
using worldtestsupport::V;

class WorldBehaviourTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    static managed::Ref<QuarnEngine::Transform> Wrap(GameObject* go)
    {
        return VelmoraGame::WorldCalls::GameObjectTransform(
            static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go)));
    }
    static managed::Ref<VelmoraGame::CameraTransform> Placement(const char* name, float fov, QuarnEngine::Vector3 offset,
                                                               float pitch, float lerpSpeed)
    {
        managed::Ref<VelmoraGame::CameraTransform> p = managed::New<VelmoraGame::CameraTransform>();
        p->name = managed::String::NewUTF8(name);
        p->fieldOfView = fov;
        p->offset = offset;
        p->pitch = pitch;
        p->lerpSpeed = lerpSpeed;
        return p;
    }
};

void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}
} // namespace worldbehaviourtests

using worldbehaviourtests::ExpectNear;
using worldbehaviourtests::WorldBehaviourTest;
using worldtestsupport::Ground;
using worldtestsupport::V;

TEST_F(WorldBehaviourTest, GroundMoverReachesItsTargetOnTheGroundAndCallsBackOnceOnUnscaledTime)
{
    Ground().push_back({gamenames::kGroundLayerIndex, 2.0f, -100, 100, -100, 100});
    GameObject* go = Make("walker", Vector3f(0, 5, 0));
    VelmoraGame::GroundMover* mover = Add<VelmoraGame::GroundMover>(go);
    std::vector<bool> done;
    mover->MoveDone([&](bool ok) { done.push_back(ok); });
    mover->SetOffset(0, 0.5f, 0);
    ExpectNear(Vector3f(0, 2.5f, 0), Position(go));
    SetTimeScale(0.0f);
    mover->MoveTo(3, 99, 4, 5.0f); // 5 away at 5 per second; the target's height never shows
    Frames(5);
    ExpectNear(Vector3f(1.5f, 2.5f, 2.0f), Position(go), 1e-3f);
    EXPECT_TRUE(done.empty());
    Frames(6);
    ExpectNear(Vector3f(3, 2.5f, 4), Position(go));
    ASSERT_EQ(1u, done.size());
    EXPECT_TRUE(done[0]);
    EXPECT_FALSE(mover->IsMoving());
    Frames(3);
    EXPECT_EQ(1u, done.size()) << "called back once";
    // Stopping reports false; without ground the height is kept and the offset added to it.
    mover->MoveTo(50, 0, 50, 1.0f);
    mover->StopMove();
    ASSERT_EQ(2u, done.size());
    EXPECT_FALSE(done[1]);
    Ground().clear();
    mover->SetOffset(0, 1.0f, 0);
    ExpectNear(Vector3f(3, 3.5f, 4), Position(go));
    SetTimeScale(1.0f);
}

TEST_F(WorldBehaviourTest, GroundHeightsUpperSurfaceThresholdAndTheMissingLayerMask)
{
    Ground().push_back({gamenames::kGroundLayerIndex, 0.0f, -100, 100, -100, 100});
    Ground().push_back({gamenames::kGroundLayerIndex, -3.0f, -100, 100, -100, 100});
    Ground().push_back({gamenames::kUpperGroundLayerIndex, 0.5f, 10, 20, -100, 100});
    Ground().push_back({31, 7.0f, -100, 100, -100, 100});
    GameObject* go = Make("walker", Vector3f(15, 4, 0));
    VelmoraGame::GroundMover* mover = Add<VelmoraGame::GroundMover>(go);
    EXPECT_EQ(0.0f, mover->GroundHeight(gamenames::kGroundLayerIndex, V(15, -50, 0))) << "the highest hit";
    EXPECT_EQ(0.5f, mover->GroundHeight(gamenames::kUpperGroundLayerIndex, V(0, 0, 0)))
        << "(0, 0, 0) measures below the object itself";
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), mover->GroundHeight(gamenames::kUpperGroundLayerIndex, V(1, 0, 1)));
    EXPECT_EQ(7.0f, mover->GroundHeight(-1, V(1, 0, 1))) << "layer -1 casts on layer 31";

    std::vector<bool> changes;
    mover->UpperGroundChanged([&](bool on) { changes.push_back(on); });
    ASSERT_EQ(1u, changes.size()) << "a new callback hears the current state at once";
    EXPECT_FALSE(changes[0]);
    mover->SetUpperGroundThreshold(0.5f);
    mover->SetUseUpperGround(true);
    EXPECT_FALSE(mover->GetOnUpperGround()) << "exactly the threshold above does not count";
    EXPECT_EQ(0.0f, Position(go).y);
    mover->SetUpperGroundThreshold(0.4f);
    EXPECT_TRUE(mover->GetOnUpperGround());
    EXPECT_EQ(0.5f, Position(go).y);
    ASSERT_EQ(2u, changes.size());
    EXPECT_TRUE(changes[1]);
    mover->Teleport(30, 9, 0); // beyond the upper surface
    EXPECT_FALSE(mover->GetOnUpperGround());
    EXPECT_EQ(0.0f, Position(go).y);
    EXPECT_EQ(3u, changes.size());
}

TEST_F(WorldBehaviourTest, GroundMoverTurnsToAPointAndEndsExactlyOnTheTargetRotation)
{
    GameObject* go = Make("turner", Vector3f(0, 0, 0));
    VelmoraGame::GroundMover* mover = Add<VelmoraGame::GroundMover>(go);
    go->GetTransform().SetRotation(Quaternionf(0, 0.70710677f, 0, 0.70710677f)); // facing +x
    mover->TurnTo(0, 5, 0, 10.0f);
    EXPECT_FALSE(mover->IsTurning()) << "a turn toward the own position does nothing";
    std::vector<bool> done;
    mover->TurnDone([&](bool ok) { done.push_back(ok); });
    mover->TurnTo(0, 3, 10, 3.0f); // toward +z, height ignored
    EXPECT_TRUE(mover->IsTurning());
    Frames(1);
    const Quaternionf mid = go->GetTransform().GetRotation();
    EXPECT_GT(std::fabs(mid.y), 0.01f) << "part of the way after one frame";
    Frames(60);
    ASSERT_EQ(1u, done.size());
    EXPECT_TRUE(done[0]);
    const Quaternionf end = go->GetTransform().GetRotation();
    EXPECT_NEAR(1.0f, std::fabs(end.w), 1e-6f);
}

TEST_F(WorldBehaviourTest, FollowCameraBlendsBetweenPlacementsThroughTheIntermediateValues)
{
    GameObject* target = Make("target", Vector3f(1, 2, 3));
    GameObject* rig = Make("rig");
    GameObject* lens = Make("lens", Vector3f(0, 0, 0), rig);
    ::Camera* camera = AddCamera(lens, true);
    VelmoraGame::GameCamera* gc = Add<VelmoraGame::GameCamera>(rig);
    gc->followTransforms = managed::Array::New(VelmoraGame::CameraTransform::StaticClass(), 2);
    gc->followTransforms->SetRef(0, Placement("near", 30, V(0, 0, -10), 20, 2).Get());
    gc->followTransforms->SetRef(1, Placement("far", 60, V(0, 10, -10), 50, 1).Get());
    gc->SetTarget(Wrap(target).Get());
    // From the default placement (field of view 40) to placement 0 at 2 per second: each frame
    // closes the growing fraction of the remaining difference.
    Frame(0.1);
    EXPECT_NEAR(0.2f, gc->blendProgress, 1e-5f);
    EXPECT_NEAR(40.0f + (30.0f - 40.0f) * 0.2f, camera->GetFov(), 1e-4f);
    Frame(0.1);
    EXPECT_NEAR(38.0f + (30.0f - 38.0f) * 0.4f, camera->GetFov(), 1e-4f);
    Frames(4);
    EXPECT_EQ(30.0f, gc->current->fieldOfView) << "at progress 1 the placement is reached exactly";
    EXPECT_EQ(30.0f, camera->GetFov());
    Frame(0.1);
    ExpectNear(Vector3f(1, 2, -7), Position(rig));
    const QuarnEngine::Vector3 e = VelmoraGame::WorldCalls::EulerAngles(Wrap(rig)->get_rotation());
    EXPECT_NEAR(20.0f, e.x, 1e-3f);
    EXPECT_NEAR(0.0f, std::fmod(e.y + 360.0f, 360.0f), 1e-3f);

    gc->SelectIndex(7);
    EXPECT_EQ(0, gc->GetFollowIndex()) << "an index outside the array is ignored";
    managed::Ref<managed::String> far = managed::String::NewUTF8("far");
    gc->SelectName(far.Get());
    EXPECT_EQ(1, gc->GetFollowIndex());
    EXPECT_EQ(0.0f, gc->blendProgress);
    gc->SetLerpSpeed(5.0f);
    Frame(0.1);
    EXPECT_NEAR(0.5f, gc->blendProgress, 1e-5f) << "the override replaces the placement's speed";
    EXPECT_NEAR(45.0f, camera->GetFov(), 1e-3f);
    Frame(0.1);
    EXPECT_EQ(0.0f, gc->lerpSpeedOverride) << "cleared when the blend completes";
    EXPECT_EQ(60.0f, camera->GetFov());

    // Snapping: the placement at once, the position from the offset before the copy.
    gc->SelectIndex(0);
    gc->SnapToTarget();
    EXPECT_EQ(30.0f, camera->GetFov());
    EXPECT_EQ(1.0f, gc->blendProgress);
}

TEST_F(WorldBehaviourTest, AdditionalFieldOfViewTweensAndResetsFiveSecondsLater)
{
    GameObject* rig = Make("rig");
    ::Camera* camera = AddCamera(rig, true);
    VelmoraGame::GameCamera* gc = Add<VelmoraGame::GameCamera>(rig);
    gc->followTransforms = managed::Array::New(VelmoraGame::CameraTransform::StaticClass(), 1);
    gc->followTransforms->SetRef(0, Placement("only", 40, V(0, 0, -5), 30, 1).Get());
    Frames(12);
    EXPECT_EQ(40.0f, camera->GetFov());
    managed::Ref<DG::Tweening::Tween> tween = gc->TweenAdditionFov(10.0f, 1.0f);
    tween->SetEase(DG::Tweening::Ease::Linear);
    Frames(5);
    EXPECT_NEAR(5.0f, gc->GetAdditionFov(), 1e-3f);
    EXPECT_NEAR(45.0f, camera->GetFov(), 1e-3f);
    Frames(6);
    EXPECT_EQ(10.0f, gc->GetAdditionFov());
    EXPECT_FALSE(tween->IsActive());
    Frames(45);
    EXPECT_EQ(10.0f, gc->GetAdditionFov()) << "each change restarts the 5 s reset";
    Frames(10);
    EXPECT_EQ(0.0f, gc->GetAdditionFov());
    EXPECT_EQ(40.0f, camera->GetFov());

    // The reset to 0 was a change too, so one more reset is pending; once it has found nothing to
    // do, without the automatic reset a value stays.
    Frames(60);
    gc->autoResetFov = false;
    gc->SetAdditionFov(3.0f);
    Frames(60);
    EXPECT_EQ(3.0f, gc->GetAdditionFov());
}

TEST_F(WorldBehaviourTest, ATweenIndependentOfTheTimeScaleAdvancesWhileTimeStands)
{
    float scaled = 0.0f, unscaled = 0.0f;
    DG::Tweening::DOTween::To([&] { return scaled; }, [&](float v) { scaled = v; }, 1.0f, 1.0f)
        ->SetEase(DG::Tweening::Ease::Linear);
    DG::Tweening::DOTween::To([&] { return unscaled; }, [&](float v) { unscaled = v; }, 1.0f, 1.0f)
        ->SetEase(DG::Tweening::Ease::Linear)
        ->SetUpdate(true);
    SetTimeScale(0.0f);
    Frames(4);
    EXPECT_EQ(0.0f, scaled);
    EXPECT_NEAR(0.4f, unscaled, 1e-4f);
    SetTimeScale(1.0f);
}

TEST_F(WorldBehaviourTest, OrbitCameraDragZoomsAtMinimumPitchAndKeepsAboveGround)
{
    Ground().push_back({gamenames::kGroundLayerIndex, 0.0f, -1000, 1000, -1000, 1000});
    GameObject* target = Make("target", Vector3f(0, 0, 0));
    GameObject* rig = Make("orbit");
    GameObject* lens = Make("lens", Vector3f(0, 0, 0), rig);
    AddCamera(lens, true);
    VelmoraGame::OrbitCamera* orbit = Add<VelmoraGame::OrbitCamera>(rig);
    orbit->SetTarget(Wrap(target).Get());
    Frame(0.1);
    EXPECT_EQ(45.0f, orbit->pitch);
    EXPECT_EQ(10.0f, orbit->yaw);
    { SCOPED_TRACE("the camera's local offset while enabled"); ExpectNear(Vector3f(0, 0, -3), LocalPosition(lens)); }

    orbit->pitch = orbit->minPitch;
    orbit->Rotate(0.0f, 10.0f); // upward drag at minimum pitch: zoom in by 0.06 per unit
    EXPECT_NEAR(9.0f - 0.6f, orbit->distance, 1e-5f);
    EXPECT_EQ(orbit->minPitch, orbit->pitch);
    orbit->distance = orbit->minDistance;
    orbit->Rotate(0.0f, 10.0f); // at the minimum distance the pitch clamps instead
    EXPECT_EQ(orbit->minPitch, orbit->pitch);
    EXPECT_EQ(orbit->minDistance, orbit->distance);
    orbit->Rotate(0.0f, -20.0f);
    EXPECT_NEAR(orbit->minDistance + 1.2f, orbit->distance, 1e-5f) << "downward at minimum pitch zooms out";
    orbit->pitch = 30.0f;
    orbit->Rotate(0.0f, -20.0f);
    EXPECT_NEAR(40.0f, orbit->pitch, 1e-4f);
    for (int i = 0; i < 100; ++i)
        orbit->Rotate(100.0f, 0.0f);
    EXPECT_NEAR(10.0f + 100 * 50.0f, orbit->yaw, 1e-1f) << "yaw is not wrapped";

    // Look from low: the camera stays 1 above the ground.
    orbit->yaw = 0.0f;
    orbit->pitch = orbit->minPitch;
    orbit->minPitch = -60.0f;
    orbit->pitch = -60.0f;
    orbit->distance = 12.0f;
    Frames(40);
    EXPECT_GE(Position(lens).y, 1.0f - 1e-4f);
    Ground().clear();
    Frames(3);
    EXPECT_LT(Position(lens).y, 0.5f) << "without ground the camera may go below";
}

TEST_F(WorldBehaviourTest, FollowersTrackTheirTargetsScaledAndOffset)
{
    GameObject* target = Make("target", Vector3f(10, 0, 0));
    target->GetTransform().SetLocalScale(Vector3f(2, 2, 2));
    target->GetTransform().SetRotation(Quaternionf(0, 0.70710677f, 0, 0.70710677f)); // 90 degrees about y
    GameObject* follower = Make("follower", Vector3f(0, 1, 3));
    VelmoraGame::AttachFollower* attach = Add<VelmoraGame::AttachFollower>(follower);
    EXPECT_EQ(3.0f, attach->positionOffset.z) << "awake records the offsets";
    attach->SetTarget(static_cast<QuarnEngine::Component*>(Wrap(target).Get()));
    Frame(0.1);
    // Offset (0, 1, 3) doubled, turned a quarter about y: (6, 2, 0) from the target.
    ExpectNear(Vector3f(16, 2, 0), Position(follower), 1e-4f);
    { SCOPED_TRACE("the follower's own scale stays"); ExpectNear(Vector3f(1, 1, 1), LocalScale(follower)); }
    attach->ClearTarget();
    target->GetTransform().SetPosition(Vector3f(0, 0, 0));
    Frame(0.1);
    ExpectNear(Vector3f(16, 2, 0), Position(follower), 1e-4f);

    GameObject* other = Make("other");
    VelmoraGame::OffsetFollower* offset = Add<VelmoraGame::OffsetFollower>(other);
    offset->target = Wrap(target);
    offset->offset = V(0, 0, 1);
    Frame(0.1);
    ExpectNear(Vector3f(1, 0, 0), Position(other), 1e-4f);
}

TEST_F(WorldBehaviourTest, CurveMotionMovesByAbsoluteAmountsCallsBackAndCancelsSilently)
{
    GameObject* go = Make("mover", Vector3f(0, 5, 0));
    VelmoraGame::CurveMotion* motion = Add<VelmoraGame::CurveMotion>(go);
    int completions = 0;
    motion->MoveTo([&] { ++completions; }, V(0, 1, 0), 1.0f); // below: still rises by 4
    Frames(5);
    EXPECT_NEAR(5.0f + 2.0f, LocalPosition(go).y, 1e-3f);
    EXPECT_NEAR(0.5f, LocalScale(go).x, 1e-3f);
    Frames(6);
    EXPECT_NEAR(9.0f, LocalPosition(go).y, 1e-3f);
    EXPECT_EQ(1, completions);
    EXPECT_FALSE(motion->IsMoving());
    motion->MoveBy([&] { ++completions; }, V(1, 0, 0), 1.0f);
    Frames(3);
    motion->Cancel();
    const Vector3f stopped = LocalPosition(go);
    Frames(10);
    ExpectNear(stopped, LocalPosition(go));
    EXPECT_EQ(1, completions);
}

TEST_F(WorldBehaviourTest, ShakesEndExactlyWhereTheyStartedAndKeepTheFirstOrigin)
{
    GameObject* a = Make("camera shake", Vector3f(1, 2, 3));
    GameObject* b = Make("planar shake", Vector3f(-4, 5, 6));
    VelmoraGame::RandomShake* shake = Add<VelmoraGame::RandomShake>(a);
    VelmoraGame::PlanarShake* planar = Add<VelmoraGame::PlanarShake>(b);
    planar->amplitudeX = 0.3f;
    planar->amplitudeY = 0.2f;
    managed::Ref<QuarnEngine::AnimationCurve> flat = VelmoraGame::WorldCalls::TwoKeyCurve(0, 1, 1, 1);
    shake->Shake(flat.Get(), 0.0f, V(1, 1, 1));
    Frames(2);
    ExpectNear(Vector3f(1, 2, 3), LocalPosition(a), 0.0f);
    shake->Shake(flat.Get(), 0.5f, V(0.5f, 0.5f, 0.5f));
    planar->Shake(0.5f);
    Frames(2);
    const Vector3f moved = LocalPosition(a);
    EXPECT_TRUE(moved.x != 1.0f || moved.y != 2.0f || moved.z != 3.0f);
    EXPECT_LE(std::fabs(moved.x - 1.0f), 0.5f);
    EXPECT_EQ(6.0f, LocalPosition(b).z) << "the planar shake stays in its x/y plane";
    shake->Shake(flat.Get(), 0.5f, V(0.5f, 0.5f, 0.5f)); // restarts, keeping the first origin
    planar->Shake(0.5f);
    Frames(8);
    EXPECT_FALSE(shake->IsShaking());
    EXPECT_FALSE(planar->IsShaking());
    EXPECT_EQ(Vector3f(1, 2, 3), LocalPosition(a));
    EXPECT_EQ(Vector3f(-4, 5, 6), LocalPosition(b));

    // Placed anew mid-shake (a screen switch moving the camera): the shake goes on about the new
    // place and ends there, not where it began; placed anew on the last frame too.
    for (int movedAt : {1, 3})
    {
        SCOPED_TRACE(movedAt);
        VelmoraGame::WorldCalls::SetLocalPosition(VelmoraGame::WorldCalls::TransformOf(shake).Get(), V(1, 2, 3));
        shake->Shake(flat.Get(), 0.5f, V(0.5f, 0.5f, 0.5f));
        Frames(movedAt);
        VelmoraGame::WorldCalls::SetLocalPosition(VelmoraGame::WorldCalls::TransformOf(shake).Get(), V(7, 8, 9));
        Frames(10);
        EXPECT_FALSE(shake->IsShaking());
        EXPECT_EQ(Vector3f(7, 8, 9), LocalPosition(a));
    }

    // On scaled time: with the time scale at 0 a planar shake never ends.
    planar->Shake(0.2f);
    SetTimeScale(0.0f);
    Frames(5);
    EXPECT_TRUE(planar->IsShaking());
    SetTimeScale(1.0f);
    Frames(5);
    EXPECT_EQ(Vector3f(-4, 5, 6), LocalPosition(b));
}

TEST_F(WorldBehaviourTest, DistanceScalerFollowsTheCurveBetweenNearAndFar)
{
    GameObject* eye = Make("eye", Vector3f(0, 0, 0)); // looks along +z
    AddCamera(eye, true);
    GameObject* target = Make("target", Vector3f(0, 0, 5));
    GameObject* sized = Make("sized");
    VelmoraGame::DistanceScaler* scaler = Add<VelmoraGame::DistanceScaler>(sized);
    scaler->SetNearDistance(5.0f);
    scaler->SetFarDistance(15.0f);
    scaler->SetTarget(Wrap(target).Get());
    { SCOPED_TRACE("exactly at near"); ExpectNear(Vector3f(1, 1, 1), LocalScale(sized)); }
    struct Case
    {
        float z;
        float scale;
    };
    for (const Case& c : {Case{10.0f, 0.5f}, Case{15.0f, 0.0f}, Case{15.01f, 0.0f}, Case{2.0f, 1.0f}, Case{-2.0f, 0.0f}})
    {
        target->GetTransform().SetPosition(Vector3f(0, 0, c.z));
        Frame(0.1);
        EXPECT_NEAR(c.scale, LocalScale(sized).x, 1e-4f) << c.z;
    }
    // Nothing moved: no refresh (a hand-set scale stays).
    sized->GetTransform().SetLocalScale(Vector3f(3, 3, 3));
    Frame(0.1);
    EXPECT_EQ(3.0f, LocalScale(sized).x);
    scaler->SetNearDistance(5.0f);
    EXPECT_EQ(3.0f, LocalScale(sized).x) << "setting the same near distance does not refresh";

    // Far not above near (level data with both equal): full size up to near, none beyond, no NaN.
    scaler->SetFarDistance(5.0f);
    target->GetTransform().SetPosition(Vector3f(0, 0, 4));
    Frame(0.1);
    EXPECT_EQ(1.0f, LocalScale(sized).x);
    target->GetTransform().SetPosition(Vector3f(0, 0, 6));
    Frame(0.1);
    EXPECT_EQ(0.0f, LocalScale(sized).x);
    scaler->SetFarDistance(2.0f);
    target->GetTransform().SetPosition(Vector3f(0, 0, 4.5f));
    Frame(0.1);
    EXPECT_EQ(1.0f, LocalScale(sized).x) << "far below near: still full size up to near";
}

TEST_F(WorldBehaviourTest, RendererGroupsListInEnableOrderAndCacheTheirRenderers)
{
    GameObject* a = Make("group a");
    GameObject* b = Make("group b");
    VelmoraGame::RendererGroup* ga = Add<VelmoraGame::RendererGroup>(a);
    VelmoraGame::RendererGroup* gb = Add<VelmoraGame::RendererGroup>(b);
    ASSERT_EQ(2u, VelmoraGame::RendererGroup::All().size());
    EXPECT_EQ(ga, VelmoraGame::RendererGroup::All().front());
    a->Deactivate();
    EXPECT_EQ(1u, VelmoraGame::RendererGroup::All().size());
    a->Activate();
    EXPECT_EQ(gb, VelmoraGame::RendererGroup::All().front());
    EXPECT_EQ(ga, VelmoraGame::RendererGroup::All().back()) << "enabled again: at the end";
    // Without the framework renderer's class the group holds none, and keeps that array.
    managed::Array* children = ga->Children();
    ASSERT_NE(nullptr, children);
    EXPECT_EQ(0u, children->GetLength());
    EXPECT_EQ(children, ga->Children());
    DestroyObjectImmediate(b);
    EXPECT_EQ(1u, VelmoraGame::RendererGroup::All().size());
}

TEST_F(WorldBehaviourTest, AdditiveSceneLoaderNamesScenesByTheirBareFileNameAndSkipsAnEmptyAsset)
{
    EXPECT_EQ("Arena", VelmoraGame::AdditiveSceneLoader::SceneNameOf("assets/scenes/Arena.scene"));
    EXPECT_EQ("Arena", VelmoraGame::AdditiveSceneLoader::SceneNameOf("Arena"));
    EXPECT_EQ("a.b", VelmoraGame::AdditiveSceneLoader::SceneNameOf("x\\a.b.c"));
    GameObject* go = Make("loader");
    behaviourtest::Logged().clear();
    VelmoraGame::AdditiveSceneLoader* loader = Add<VelmoraGame::AdditiveSceneLoader>(go);
    Frame(0.1); // start with an empty asset id: nothing, not even the log line
    EXPECT_FALSE(behaviourtest::LogContains("AdditiveSceneLoader"));
    (void)loader;
}

// A game camera destroyed while its tweens run: they step on to their end without touching it.
TEST_F(WorldBehaviourTest, TweensOfADestroyedGameCameraLeaveIt)
{
    GameObject* rig = Make("rig");
    AddCamera(rig, true);
    VelmoraGame::GameCamera* gc = Add<VelmoraGame::GameCamera>(rig);
    gc->followTransforms = managed::Array::New(VelmoraGame::CameraTransform::StaticClass(), 1);
    gc->followTransforms->SetRef(0, Placement("only", 40, V(0, 0, -5), 30, 1).Get());
    Frames(3);
    managed::Ref<DG::Tweening::Tween> rotation = gc->TweenAdditionRotation(30.0f, 0.5f);
    managed::Ref<DG::Tweening::Tween> fov = gc->TweenAdditionFov(10.0f, 0.5f);
    DestroyObjectImmediate(rig);
    behaviourtest::Logged().clear();
    Frames(10);
    EXPECT_FALSE(rotation->IsActive());
    EXPECT_FALSE(fov->IsActive());
    EXPECT_TRUE(behaviourtest::Logged().empty());
}

// With the services filled, groups hold the framework renderers below them (inactive ones too)
// and the flag bits' keyword names reach the framework renderer's table.
TEST_F(WorldBehaviourTest, FilledServicesGiveGroupsTheFrameworkRenderers)
{
    VelmoraGame::InstallRendererGroupServices();
    managed::Class* klass = VelmoraGame::VelmoraRendererClass();
    ASSERT_EQ(klass, VelmoraRuntime::RegisterVelmoraRendererClass());
    CreateManagedScriptForClass(klass);
    GameObject* root = Make("group root");
    GameObject* child = Make("prop", Vector3f(0, 0, 0), root);
    GameObject* hidden = Make("hidden prop", Vector3f(0, 0, 0), root);
    world.AddScript(*child, klass);
    world.AddScript(*hidden, klass);
    hidden->Deactivate();
    VelmoraGame::RendererGroup* group = Add<VelmoraGame::RendererGroup>(root);
    managed::Array* children = group->Children();
    ASSERT_NE(nullptr, children);
    EXPECT_EQ(2u, children->GetLength());
    EXPECT_NE(nullptr, dynamic_cast<VelmoraRuntime::VelmoraRenderer*>(children->GetRef(0)));
    VelmoraGame::GameShaderIds::RegisterRendererKeywords();
    EXPECT_EQ("SCENE_DARK_HALF", VelmoraRuntime::KeywordSet::GetKeywordName(0));
    EXPECT_EQ("HIT_FLASH_ON", VelmoraRuntime::KeywordSet::GetKeywordName(2));
    VelmoraGame::SetRendererGroupServices(VelmoraGame::RendererGroupServices());
}
