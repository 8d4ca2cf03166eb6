// The debug character controller on the world tests' world: the loading routine (character at
// the component, player layer, a ground mover added, the follow or the orbit camera hooked up,
// the touch kit's object), keys held in the input manager walking relative to the camera, ground
// taps and pinches fed to the gesture kit as the game's frame step feeds them, the jump and the
// landing over their 2 s tweens, and the flying height's limits.
#include <gtest/gtest.h>

#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/api/Transform.h"
#include "game/GameNames.h"
#include "game/world/DebugCharacterController.h"
#include "game/world/GameCamera.h"
#include "game/world/GroundMover.h"
#include "game/world/OrbitCamera.h"
#include "game/world/WorldCalls.h"
#include "platform/gesture/EasyTouch.h"
#include "platform/tween/Tween.h"
#include "platform/managed/Format.h"
#include "tests/game/world/WorldTestSupport.h"

namespace debugcharactertests
{
using VelmoraGame::DebugCharacterController;
using worldtestsupport::Ground;

// A screen of a fixed size, so that the cameras can turn screen points into rays.
class FixedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 400; }
    int32_t GetHeight() override { return 300; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeFixedScreen()
{
    return QUARN_NEW(FixedScreen, kMemDefault)();
}

class DebugCharacterTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    DebugCharacterTest()
    {
        Ground().push_back({gamenames::kGroundLayerIndex, 0.0f, -100, 100, -100, 100});
        SetManagerPtr(kInputManagerSlot, &input);
        gesture::EasyTouch::Reset();
        prefab = Make("Debug Character Prefab", Vector3f(50, 0, 50));
        DebugCharacterController::CharacterLoader() = [this](const VelmoraRuntime::AssetID& id,
                                                             std::function<void(QuarnEngine::Object*)> done) {
            requested = managed::Utf8Of(id.BundleName.Get()) + ":" + managed::Utf8Of(id.AssetName.Get());
            done(failLoad ? nullptr : static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(prefab)));
        };
    }
    ~DebugCharacterTest() override
    {
        DebugCharacterController::CharacterLoader() = nullptr;
        gesture::EasyTouch::Reset();
        SetManagerPtr(kInputManagerSlot, nullptr);
        Ground().clear();
    }
    // A main camera at the position, turned about y by the angle.
    GameObject* MainCamera(const Vector3f& position, float yaw, float pitch = 0.0f)
    {
        GameObject* go = Make("Main Camera", position);
        AddCamera(go, true);
        Managed(go)->set_rotation(VelmoraGame::WorldCalls::Euler(pitch, yaw, 0.0f));
        return go;
    }
    // A follow camera with one placement (it places its object from the first).
    VelmoraGame::GameCamera* FollowCamera(GameObject* go)
    {
        VelmoraGame::GameCamera* follow = Add<VelmoraGame::GameCamera>(go);
        follow->followTransforms = managed::Array::New(VelmoraGame::CameraTransform::StaticClass(), 1);
        follow->followTransforms->SetRef(0, managed::New<VelmoraGame::CameraTransform>().Get());
        return follow;
    }
    static managed::Ref<QuarnEngine::Transform> Managed(GameObject* go)
    {
        return VelmoraGame::WorldCalls::GameObjectTransform(
            static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(go)));
    }
    DebugCharacterController* Controller(const Vector3f& at)
    {
        DebugCharacterController* c = Add<DebugCharacterController>(Make("Debug Walk", at));
        Frame(0.1); // Start: the loader answers at once
        return c;
    }
    Vector3f CharacterPosition(DebugCharacterController* c)
    {
        const QuarnEngine::Vector3 p = VelmoraGame::WorldCalls::GameObjectTransform(c->character.Get())->get_position();
        return Vector3f(p.x, p.y, p.z);
    }
    void Hold(char key, bool held) { input.SetKeyState(int32_t(key), held); }

    InputManager input{kMemDefault};
    GameObject* prefab = nullptr;
    bool failLoad = false;
    std::string requested;
};

TEST_F(DebugCharacterTest, LoadingPutsTheCharacterAtTheComponentAndHooksTheFollowCamera)
{
    GameObject* cameraObject = MainCamera(Vector3f(0, 5, -10), 0.0f);
    VelmoraGame::GameCamera* follow = FollowCamera(cameraObject);
    DebugCharacterController* c = Controller(Vector3f(3, 4, 7));
    EXPECT_EQ(requested, std::string(DebugCharacterController::kDefaultBundle) + ":" +
                             DebugCharacterController::kDefaultAsset);
    ASSERT_TRUE(c->character);
    ASSERT_TRUE(c->mover);
    const Vector3f at = CharacterPosition(c);
    EXPECT_NEAR(at.x, 3.0f, 1e-4f);
    EXPECT_NEAR(at.y, 0.0f, 1e-4f) << "teleported onto the ground";
    EXPECT_NEAR(at.z, 7.0f, 1e-4f);
    EXPECT_EQ(c->flyHeight, 0.0f);
    EXPECT_EQ(VelmoraGame::WorldCalls::GameObjectLayer(c->character.Get()), VelmoraGame::GameLayers::PlayerLayer());
    EXPECT_EQ(c->followCamera.Get(), follow);
    EXPECT_FALSE(c->orbitCamera);
    ASSERT_TRUE(follow->GetTarget() != nullptr);
    EXPECT_TRUE(c->GetTouchObject() != nullptr);
}

TEST_F(DebugCharacterTest, UnderTheBootstrapItRemovesItsGameObjectAndLoadsNothing)
{
    MainCamera(Vector3f(0, 5, -10), 0.0f);
    DebugCharacterController::BootstrapProbe() = [] { return true; };
    GameObject* go = Make("Debug Walk", Vector3f(0, 0, 0));
    Add<DebugCharacterController>(go);
    const int32_t id = go->GetInstanceID();
    Frame(0.1);
    Frame(0.1);
    DebugCharacterController::BootstrapProbe() = nullptr;
    EXPECT_TRUE(requested.empty()) << "no character asked for";
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr) << "its game object is destroyed";
}

TEST_F(DebugCharacterTest, AMissingAssetStopsTheRoutine)
{
    MainCamera(Vector3f(0, 5, -10), 0.0f);
    failLoad = true;
    DebugCharacterController* c = Controller(Vector3f(0, 0, 0));
    EXPECT_FALSE(c->character);
    EXPECT_FALSE(c->mover);
    EXPECT_TRUE(c->GetTouchObject() == nullptr);
    Hold('w', true);
    Frames(3);
    Hold('w', false);
}

TEST_F(DebugCharacterTest, HoldingDWalksAlongTheCameraRightAndTheLastKeyDecides)
{
    // Looking along +x: the camera's right is -z.
    MainCamera(Vector3f(-10, 5, 0), 90.0f);
    DebugCharacterController* c = Controller(Vector3f(0, 0, 0));
    ASSERT_TRUE(c->mover);
    const QuarnEngine::Vector2 right = c->ToCameraRelative(1, 0);
    EXPECT_NEAR(right.x, 0.0f, 1e-4f);
    EXPECT_NEAR(right.y, -1.0f, 1e-4f);
    Hold('d', true);
    ::testing::internal::CaptureStdout();
    Frames(4);
    const std::string moves = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(moves.find("0.00, -1.00)"), std::string::npos) << "each move logs its direction: " << moves;
    Vector3f p = CharacterPosition(c);
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
    EXPECT_LT(p.z, -1.0f);
    EXPECT_GT(p.z, -2.6f) << "walking speed 5 over at most 0.5 s";
    // w and d together: d, tested last, sets the target.
    Hold('w', true);
    const Vector3f before = CharacterPosition(c);
    Frames(3);
    p = CharacterPosition(c);
    EXPECT_NEAR(p.x, before.x, 1e-3f);
    EXPECT_LT(p.z, before.z - 0.5f);
    Hold('w', false);
    Hold('d', false);
    // No ground ahead: the character turns but stays.
    Ground().clear();
    Ground().push_back({gamenames::kGroundLayerIndex, 0.0f, -100, 100, p.z - 0.5f, 100});
    c->mover->StopMove();
    const Vector3f edge = CharacterPosition(c);
    Hold('d', true);
    Frames(3);
    Hold('d', false);
    p = CharacterPosition(c);
    EXPECT_NEAR(p.z, edge.z, 1e-3f);
}

TEST_F(DebugCharacterTest, AJumpFliesFlyClearanceAboveTheGroundAndLandingRestoresTheWalk)
{
    GameObject* cameraObject = MainCamera(Vector3f(0, 5, -10), 0.0f);
    FollowCamera(cameraObject);
    DebugCharacterController* c = Controller(Vector3f(0, 0, 0));
    ASSERT_TRUE(c->mover);
    GameObject* marker = Make("marker");
    c->destroyOnLand = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(marker)));
    c->Jump();
    EXPECT_TRUE(c->flying);
    EXPECT_TRUE(c->rising);
    EXPECT_EQ(c->flyHeight, c->flyClearance);
    // Keys are refused while rising.
    Hold('d', true);
    Frames(5);
    Hold('d', false);
    EXPECT_NEAR(CharacterPosition(c).x, 0.0f, 1e-4f);
    Frames(16); // past 2 s
    EXPECT_FALSE(c->rising);
    EXPECT_TRUE(c->flying);
    EXPECT_NEAR(CharacterPosition(c).y, 2.0f, 1e-3f);
    EXPECT_EQ(c->moveSpeed, DebugCharacterController::kFlySpeed);
    // Flying over higher ground keeps flyClearance above it.
    Ground().clear();
    Ground().push_back({gamenames::kGroundLayerIndex, 1.5f, -100, 100, -100, 100});
    Frames(1);
    EXPECT_NEAR(c->flyHeight, 3.5f, 1e-4f);
    EXPECT_NEAR(CharacterPosition(c).y, 3.5f, 1e-3f);
    c->Land();
    EXPECT_TRUE(c->landing);
    Frames(21);
    EXPECT_FALSE(c->landing);
    EXPECT_FALSE(c->flying);
    EXPECT_NEAR(CharacterPosition(c).y, 1.5f, 1e-3f);
    EXPECT_EQ(c->moveSpeed, DebugCharacterController::kWalkSpeed);
    EXPECT_FALSE(c->destroyOnLand);
}

TEST_F(DebugCharacterTest, UpAndDownKeepTheFlyingHeightWithinItsLimits)
{
    MainCamera(Vector3f(0, 5, -10), 0.0f);
    DebugCharacterController* c = Controller(Vector3f(0, 0, 0));
    ASSERT_TRUE(c->mover);
    c->flying = true;
    struct Case
    {
        float from;
        bool up;
        float expected;
    } cases[] = {
        {119.0f, true, 119.0f}, // 119 + 1 is not below 120
        {118.0f, true, 120.0f},
        {3.0f, false, 3.0f}, // 3 - 1 is not above 0 + 2
        {3.5f, false, 1.5f},
    };
    for (const Case& k : cases)
    {
        c->flyHeight = k.from;
        k.up ? c->FlyUp() : c->FlyDown();
        Frames(3);
        EXPECT_NEAR(c->flyHeight, k.expected < 2.0f ? 2.0f : k.expected, 1e-3f) << k.from << (k.up ? " up" : " down");
    }
}

TEST_F(DebugCharacterTest, TapsWalkToTheGroundAndPinchesZoomTheOrbitCamera)
{
    // An orbit camera above, looking straight down.
    GameObject* rig = Make("Orbit Rig", Vector3f(0, 20, 0));
    VelmoraGame::OrbitCamera* orbit = Add<VelmoraGame::OrbitCamera>(rig);
    GameObject* cameraObject = Make("Main Camera", Vector3f(0, 20, 0), rig);
    AddCamera(cameraObject, true);
    Managed(cameraObject)->set_rotation(VelmoraGame::WorldCalls::Euler(90.0f, 0.0f, 0.0f));
    DebugCharacterController* c = Controller(Vector3f(5, 0, 5));
    ASSERT_TRUE(c->mover);
    EXPECT_EQ(c->orbitCamera.Get(), orbit);
    EXPECT_FALSE(c->followCamera);
    // Two fingers moving apart: the orbit camera zooms in.
    const float distance = orbit->distance;
    gesture::FingerSample two[2] = {{1, 100, 100, gesture::Phase::Began}, {2, 200, 100, gesture::Phase::Began}};
    gesture::EasyTouch::Feed(two, 2, 1.0);
    two[0] = {1, 90, 100, gesture::Phase::Moved};
    two[1] = {2, 210, 100, gesture::Phase::Moved};
    gesture::EasyTouch::Feed(two, 2, 1.05);
    EXPECT_LT(orbit->distance, distance);
    // A tap: the ray through it meets the ground and the character walks there.
    ScreenManager* (*previous)() = GetScreenManagerHooks().createPlatformScreenManager;
    DestroyScreenManager();
    GetScreenManagerHooks().createPlatformScreenManager = &MakeFixedScreen;
    CreateScreenManager();
    gesture::FingerSample tapDown{3, 40, 30, gesture::Phase::Began};
    gesture::FingerSample tapUp{3, 40, 30, gesture::Phase::Ended};
    c->flying = true;
    gesture::EasyTouch::Feed(&tapDown, 1, 2.0);
    gesture::EasyTouch::Feed(&tapUp, 1, 2.1);
    EXPECT_FALSE(c->mover->IsMoving()) << "refused while flying";
    c->flying = false;
    gesture::EasyTouch::Feed(&tapDown, 1, 3.0);
    gesture::EasyTouch::Feed(&tapUp, 1, 3.1);
    EXPECT_TRUE(c->mover->IsMoving());
    EXPECT_GE(worldtestsupport::RaycastCount(), 1);
    const Vector3f start = CharacterPosition(c);
    Frames(2);
    EXPECT_GT(Magnitude(CharacterPosition(c) - start), 0.5f);
    EXPECT_NEAR(CharacterPosition(c).y, 0.0f, 1e-3f);
    DestroyScreenManager();
    GetScreenManagerHooks().createPlatformScreenManager = previous;
    gesture::EasyTouch::Reset();
    c->OnCharacterLoaded(nullptr); // a second load of nothing changes nothing
    EXPECT_TRUE(c->mover);
}
} // namespace debugcharactertests
