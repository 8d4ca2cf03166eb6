// The node tracker on the scripted back end: node events reach the managed InputTracking
// subscribers, controllers become joysticks, VR cameras follow the center eye and get their
// pose back, and the eye separation.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include "engine/core/log/CallbackArray.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/JoystickRegistry.h"
#include "engine/player/input/KeyNames.h"
#include "engine/vr/VRNodeTracker.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "engine/scripting/api/NativeEventEntryPoints.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/vr/VRTestSupport.h"

typedef std::vector<std::string> Lines;

namespace vrnodetrackertests
{
Lines& Seen()
{
    static Lines seen;
    return seen;
}

class TrackingReceiver : public managed::Object
{
    MANAGED_OBJECT(TrackingReceiver)
public:
    static void Note(int kind, const QuarnEngine::TrackedNodeState& s)
    {
        Seen().push_back(std::to_string(kind) + ":" + std::to_string(s.m_Type) + "," + std::to_string(s.m_UniqueID) +
                         "," + std::to_string(s.m_Tracked));
    }
    void OnAdded(QuarnEngine::TrackedNodeState s) { Note(0, s); }
    void OnRemoved(QuarnEngine::TrackedNodeState s) { Note(1, s); }
    void OnGained(QuarnEngine::TrackedNodeState s) { Note(2, s); }
    void OnLost(QuarnEngine::TrackedNodeState s) { Note(3, s); }
};

class TrackerTest : public vrtest::VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        static bool once = [] {
            managed::Image& image = *managed::GetOrCreateImage("VRTests.dll");
            managed::ClassBuilder<TrackingReceiver>(image, "VRTests", "TrackingReceiver")
                .Method("OnAdded", &TrackingReceiver::OnAdded)
                .Method("OnRemoved", &TrackingReceiver::OnRemoved)
                .Method("OnGained", &TrackingReceiver::OnGained)
                .Method("OnLost", &TrackingReceiver::OnLost);
            return true;
        }();
        (void)once;
        Seen().clear();
        receiver = managed::New<TrackingReceiver>();
        const char* methods[4] = {"OnAdded", "OnRemoved", "OnGained", "OnLost"};
        for (int kind = 0; kind < 4; ++kind)
            QuarnEngine::InputTracking::Slot(kind) =
                managed::CreateDelegate(QuarnEngine::TrackedNodeHandlerClass(), managed::Ref<managed::Object>(receiver.Get()),
                                        managed::FindMethod(TrackingReceiver::StaticClass(), methods[kind], -1));
        GetVRTrackingFlags() = VRTrackingFlags();
        scriptedvr::GetState().trackNodes = 1;
        SetManagerPtr(kInputManagerSlot, &input);
    }
    void TearDown() override
    {
        for (int kind = 0; kind < 4; ++kind)
            QuarnEngine::InputTracking::Slot(kind) = nullptr;
        receiver = nullptr;
        SetManagerPtr(kInputManagerSlot, nullptr);
        VRTest::TearDown();
    }
    VRNodeTracker& Tracker()
    {
        MakeDevice();
        EXPECT_TRUE(device->Initialize(true));
        return *device->GetNodeTracker();
    }
    static scriptedvr::Node Extra(uint64_t id, bool tracked)
    {
        return scriptedvr::Node{"Extra", id, 4, tracked, {0.0f, 0.0f, 0.0f}};
    }
    // One frame of the input manager, then the controller poll.
    void Poll(VRNodeTracker& tracker)
    {
        input.NewInputFrame();
        tracker.UpdateControllers();
    }
    bool Key(int joystick, int button) const { return input.IsKeyHeldOrDown(JoystickButtonToKeyCode(joystick, button)); }

    managed::Ref<TrackingReceiver> receiver;
    InputManager input{kMemDefault};
};

Lines g_Names;
int g_NameCalls = 0;
void OnNames(void*, const dynamic_array<core::string>& names)
{
    ++g_NameCalls;
    g_Names.clear();
    for (const core::string& n : names)
        g_Names.push_back(n.c_str());
}
} // namespace vrnodetrackertests

using vrnodetrackertests::TrackerTest;

TEST_F(TrackerTest, NodesThatAppearChangeAndVanishAreReportedToTheManagedSubscribers)
{
    namespace d = vrnodetrackertests;
    scriptedvr::State& s = scriptedvr::GetState();
    VRNodeTracker& tracker = Tracker();
    s.nodes = {Extra(7, true), Extra(8, false)};
    tracker.UpdateNodes();
    EXPECT_TRUE(d::Seen().empty()); // silent until an engine event enables them
    EngineCallbacks::Get()[kVRTrackingEnableCallbacks].Invoke();
    tracker.UpdateNodes();
    EXPECT_EQ(d::Seen(), (Lines{"0:4,7,1", "2:4,7,1", "0:4,8,0"}));

    d::Seen().clear();
    s.nodes = {Extra(7, false), Extra(8, true)};
    tracker.UpdateNodes();
    EXPECT_EQ(d::Seen(), (Lines{"3:4,7,0", "2:4,8,1"}));

    d::Seen().clear();
    s.nodes = {Extra(7, false)};
    tracker.UpdateNodes();
    EXPECT_EQ(d::Seen(), (Lines{"3:4,8,1", "1:4,8,1"}));

    // Every record in use: nothing is known to have vanished.
    d::Seen().clear();
    s.nodes.clear();
    for (uint64_t id = 200; id < 220; ++id)
        s.nodes.push_back(Extra(id, false));
    tracker.UpdateNodes();
    EXPECT_EQ(d::Seen().size(), 20u);
    EXPECT_EQ(d::Seen().front(), "0:4,200,0");
    d::Seen().clear();
    s.nodes.resize(19);
    s.nodes.push_back(Extra(300, false));
    tracker.UpdateNodes();
    EXPECT_EQ(d::Seen(), (Lines{"0:4,300,0"}));

    // A reset keeps the known nodes: a node seen before is not announced again.
    d::Seen().clear();
    tracker.ResetNodes();
    tracker.UpdateNodes();
    EXPECT_TRUE(d::Seen().empty());
    EXPECT_GE(s.nodesResetCalls, 2);
}

TEST_F(TrackerTest, ControllersAreJoysticksAndTheAnyJoystickButtonFollowsOneFrameLate)
{
    namespace d = vrnodetrackertests;
    scriptedvr::State& s = scriptedvr::GetState();
    VRNodeTracker& tracker = Tracker();
    d::g_NameCalls = 0;
    device->GetControllerNamesCallbacks()->RegisterWithUserData(&d::OnNames, nullptr);
    s.controller = "VR Controller A";
    s.buttons[3] = 1;
    s.axes[2] = 0.25f;
    Poll(tracker);
    const int a = GetJoystickRegistry().FindOrAdd("VR Controller A", false) + 1;
    ASSERT_GT(a, 0);
    EXPECT_TRUE(Key(a, 3));
    EXPECT_FALSE(Key(0, 3));
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(a, 2), 0.25f);
    EXPECT_FLOAT_EQ(input.GetJoystickAxis(a, 1), 0.0f);
    EXPECT_EQ(d::g_NameCalls, 1);
    EXPECT_EQ(d::g_Names, (Lines{"VR Controller A"}));
    Poll(tracker);
    EXPECT_TRUE(Key(a, 3));
    EXPECT_TRUE(Key(0, 3));
    EXPECT_EQ(d::g_NameCalls, 1);

    s.buttons[3] = 0;
    Poll(tracker);
    EXPECT_FALSE(Key(a, 3));
    EXPECT_FALSE(Key(0, 3));

    s.secondController = "VR Controller B";
    Poll(tracker);
    EXPECT_EQ(d::g_NameCalls, 2);
    EXPECT_EQ(d::g_Names, (Lines{"VR Controller A", "VR Controller B"}));
    s.controller.clear();
    Poll(tracker);
    dynamic_array<core::string> joysticks(kMemTempAlloc);
    GetJoystickRegistry().GetJoystickNames(joysticks);
    bool listed = false;
    for (const core::string& name : joysticks)
        listed = listed || name == core::string("VR Controller A");
    EXPECT_FALSE(listed); // known, not connected
    EXPECT_EQ(d::g_Names, Lines{});
}

// Controllers that go away while held (switched off, out of range), against what a game expects:
// after the poll that no longer lists one, none of its buttons is held and its axes are at rest,
// and the any-joystick button is held only while a listed controller holds it.
TEST_F(TrackerTest, AControllerGoneWhileHeldLetsGoOfItsButtonsAndAxes)
{
    scriptedvr::State& s = scriptedvr::GetState();
    const struct Row
    {
        const char* label;
        bool two;           // A and B listed, both holding
        bool dropSecond;    // only B goes; otherwise both go
        bool backAgain;     // listed again two polls later
    } kRows[] = {
        {"one controller switched off", false, false, false},
        {"the second of two switched off", true, true, false},
        {"both switched off", true, false, false},
        {"switched off and back on", false, false, true},
    };
    VRNodeTracker& tracker = Tracker();
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        input.ResetInput();
        s.controller = "VR Controller A";
        s.secondController = row.two ? "VR Controller B" : "";
        s.buttons[3] = 1;
        s.axes[2] = 0.25f;
        Poll(tracker);
        Poll(tracker);
        const int a = GetJoystickRegistry().FindOrAdd("VR Controller A", false) + 1;
        const int b = row.two ? GetJoystickRegistry().FindOrAdd("VR Controller B", false) + 1 : 0;
        ASSERT_TRUE(Key(a, 3));
        ASSERT_TRUE(Key(0, 3));
        if (row.dropSecond)
            s.secondController.clear();
        else
            s.controller.clear();
        Poll(tracker);
        const bool aListed = row.dropSecond;
        EXPECT_EQ(Key(a, 3), aListed);
        EXPECT_FLOAT_EQ(input.GetJoystickAxis(a, 2), aListed ? 0.25f : 0.0f);
        if (b > 0)
        {
            EXPECT_FALSE(Key(b, 3));
            EXPECT_FLOAT_EQ(input.GetJoystickAxis(b, 2), 0.0f);
        }
        EXPECT_EQ(Key(0, 3), aListed);
        if (row.backAgain)
        {
            s.controller = "VR Controller A";
            Poll(tracker);
            Poll(tracker);
            EXPECT_TRUE(Key(a, 3));
            EXPECT_FLOAT_EQ(input.GetJoystickAxis(a, 2), 0.25f);
            EXPECT_TRUE(Key(0, 3));
        }
    }
    s.controller.clear();
    s.secondController.clear();
    Poll(tracker);
}

TEST_F(TrackerTest, ATrackedCameraFollowsTheCenterEyeAndGetsItsPoseBack)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.reportNodes = true;
    s.yawRate = 90.0f;
    VRNodeTracker& tracker = Tracker();
    GameObject* go = CreateGameObjectWithComponents("vr camera", "Transform", "Camera", nullptr);
    ASSERT_NE(go, nullptr);
    Transform& transform = *go->QueryComponent<Transform>();
    Camera& camera = *go->QueryComponent<Camera>();
    transform.SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    tracker.UpdateNodes(); // yaw 90 degrees
    tracker.DriveCamera(camera);
    EXPECT_TRUE(tracker.IsTracked(transform.GetInstanceID()));
    EXPECT_EQ(s.movedTransforms, (std::vector<int32_t>{transform.GetInstanceID()}));
    const Vector3f forward = RotateVectorByQuat(transform.GetLocalRotation(), Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
    EXPECT_NEAR(transform.GetLocalPosition().y, 2.0f, 1e-5f);
    tracker.UpdateNodes(); // 180 degrees
    tracker.DriveCamera(camera);
    EXPECT_EQ(s.movedTransforms.size(), 1u); // recorded once
    EXPECT_NEAR(RotateVectorByQuat(transform.GetLocalRotation(), Vector3f(0.0f, 0.0f, 1.0f)).z, -1.0f, 1e-5f);
    device->DetachCamera(camera);
    EXPECT_FALSE(tracker.IsTracked(transform.GetInstanceID()));
    EXPECT_NEAR(transform.GetLocalRotation().w, 1.0f, 1e-6f);
    EXPECT_NEAR(transform.GetLocalPosition().x, 1.0f, 1e-6f);

    // A reset puts the poses back too.
    device->AttachCamera(camera);
    tracker.DriveCamera(camera);
    tracker.ResetNodes();
    EXPECT_FALSE(tracker.IsTracked(transform.GetInstanceID()));
    EXPECT_NEAR(transform.GetLocalRotation().w, 1.0f, 1e-6f);
    // No node of a type: zero and identity.
    EXPECT_EQ(tracker.NodePosition(kVRNodeHead, 0).x, 0.0f);
    EXPECT_EQ(tracker.NodeRotation(7, 0).w, 1.0f);
    DestroyObjectImmediate(go, true);
}

TEST_F(TrackerTest, TheDeviceFrameDrivesOnlyCamerasWithAStereoEye)
{
    behaviourtest::World world;
    CameraManager::Create();
    scriptedvr::State& s = scriptedvr::GetState();
    s.reportNodes = true;
    s.yawRate = 90.0f;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    GameObject* go = CreateGameObjectWithComponents("vr camera", "Transform", "Camera", nullptr);
    ASSERT_NE(go, nullptr);
    Camera& camera = *go->QueryComponent<Camera>();
    Transform& transform = *go->QueryComponent<Transform>();
    camera.SetStereoTargetEye(3);
    world.Frame();
    EXPECT_TRUE(device->GetNodeTracker()->IsTracked(transform.GetInstanceID()));
    EXPECT_GT(std::fabs(transform.GetLocalRotation().y), 0.1f);
    camera.SetStereoTargetEye(0);
    device->DetachCamera(camera);
    world.Frame();
    EXPECT_FALSE(device->GetNodeTracker()->IsTracked(transform.GetInstanceID()));
    EXPECT_NEAR(transform.GetLocalRotation().w, 1.0f, 1e-6f);
    DestroyObjectImmediate(go, true);
    DestroyDevice();
    CameraManager::Destroy();
}

TEST_F(TrackerTest, EyeSeparationIsTheDistanceOfTheEyesAlongTheirOwnAxes)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.reportNodes = true;
    s.eyeSeparation = 0.07f;
    s.yawRate = 33.0f;
    s.pitchRate = 11.0f;
    VRNodeTracker& tracker = Tracker();
    tracker.UpdateNodes();
    EXPECT_NEAR(tracker.EyeSeparation(), 0.07f, 1e-5f);
    EXPECT_NEAR(device->GetStereoSeparation(), 0.07f, 1e-5f);
    tracker.ResetNodes();
    EXPECT_FLOAT_EQ(tracker.EyeSeparation(), 0.0f);
}

// Poses a back end reports from a failing or unsettled sensor: the nodes keep their last pose
// (identity before any), a rotation of any finite non-zero length is taken as its direction,
// and a camera the head drives never takes the bad numbers on. The model: the scripted head
// turns by 60 degrees per update about y, the eyes 3.2 cm either side along its own x axis.
TEST_F(TrackerTest, HostileHeadPosesKeepTheLastPoseAndRotationsAreMadeUnit)
{
    enum Expect
    {
        kLastGood, // the pose of the last good update (identity and zero before any)
        kThisPose, // this update's pose, its rotation made unit
    };
    struct Row
    {
        const char* what;
        uint32_t badFrames; // bit f: update f (1-based) is spoiled
        Expect expect;
        std::function<void(VRNodeState&)> spoil;
        bool centerOnly;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"NaN positions", 1u << 2, kLastGood, [=](VRNodeState& n) { n.position[0] = n.position[1] = nan; }, false},
        {"NaN rotations", 1u << 2, kLastGood, [=](VRNodeState& n) { n.rotation[1] = nan; }, false},
        {"every number NaN", 1u << 2, kLastGood,
         [=](VRNodeState& n) {
             for (float& v : n.position)
                 v = nan;
             for (float& v : n.rotation)
                 v = nan;
         },
         false},
        {"+inf centre position", 1u << 2, kLastGood, [=](VRNodeState& n) { n.position[0] = inf; }, true},
        {"-inf centre rotation", 1u << 2, kLastGood, [=](VRNodeState& n) { n.rotation[3] = -inf; }, true},
        {"zero rotations", 1u << 2, kLastGood,
         [](VRNodeState& n) { n.rotation[0] = n.rotation[1] = n.rotation[2] = n.rotation[3] = 0.0f; }, false},
        {"NaN at the first update", 1u << 1, kLastGood, [=](VRNodeState& n) { n.rotation[0] = n.position[2] = nan; }, false},
        {"NaN for two updates", (1u << 2) | (1u << 3), kLastGood, [=](VRNodeState& n) { n.rotation[2] = nan; }, false},
        {"rotations 3 long", 1u << 2, kThisPose,
         [](VRNodeState& n) {
             for (float& v : n.rotation)
                 v *= 3.0f;
         },
         false},
        {"rotations 0.001 long", 1u << 2, kThisPose,
         [](VRNodeState& n) {
             for (float& v : n.rotation)
                 v *= 0.001f;
         },
         false},
        {"rotations 1e30 long (the float square overflows)", 1u << 2, kThisPose,
         [](VRNodeState& n) {
             for (float& v : n.rotation)
                 v *= 1e30f;
         },
         false},
        {"rotations 1e-30 long (the float square underflows)", 1u << 2, kThisPose,
         [](VRNodeState& n) {
             for (float& v : n.rotation)
                 v *= 1e-30f;
         },
         false},
        {"a negated rotation (the same turn)", 1u << 2, kThisPose,
         [](VRNodeState& n) {
             for (float& v : n.rotation)
                 v = -v;
         },
         false},
    };
    const float rate = 60.0f, half = 0.032f;
    uint32_t base = 0; // updates the device made before the walk's first
    struct Pose
    {
        Quaternionf q;
        Vector3f left;
    };
    auto model = [&](int frame) {
        if (frame + int(base) == 0)
            return Pose{Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), Vector3f(0.0f, 0.0f, 0.0f)};
        const double yaw = double(rate) * (frame + base) * 3.14159265358979 / 180.0;
        const Quaternionf q(0.0f, float(std::sin(yaw / 2)), 0.0f, float(std::cos(yaw / 2)));
        return Pose{q, Vector3f(float(-half * std::cos(yaw)), 0.0f, float(half * std::sin(yaw)))};
    };
    auto sameTurn = [](const Quaternionf& a, const Quaternionf& b) {
        return std::fabs(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) - 1.0f) < 1e-5f;
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        scriptedvr::Reset();
        scriptedvr::State& s = scriptedvr::GetState();
        s.trackNodes = 1;
        s.reportNodes = true;
        s.yawRate = rate;
        s.eyeSeparation = 2.0f * half;
        s.afterNodes = [&row, &base](VRNodeState* nodes, uint32_t count, uint32_t frame) {
            if (frame <= base || (row.badFrames & (1u << (frame - base))) == 0)
                return;
            for (uint32_t i = 0; i < count; ++i)
                if (!row.centerOnly || nodes[i].type == kVRNodeCenterEye)
                    row.spoil(nodes[i]);
        };
        VRNodeTracker& tracker = Tracker();
        GameObject* go = CreateGameObjectWithComponents("vr camera", "Transform", "Camera", nullptr);
        ASSERT_NE(go, nullptr);
        Transform& transform = *go->QueryComponent<Transform>();
        transform.SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
        base = s.pollFrame;
        int lastGood = 0;
        for (int frame = 1; frame <= 4; ++frame)
        {
            SCOPED_TRACE(frame);
            const bool bad = (row.badFrames & (1u << frame)) != 0;
            if (!bad || row.expect == kThisPose)
                lastGood = frame;
            const Pose want = model(bad && row.expect == kLastGood ? lastGood : frame);
            // A spoiled centre alone: the eyes take this update's pose.
            const Pose wantEyes = row.centerOnly ? model(frame) : want;
            tracker.UpdateNodes();
            tracker.DriveCamera(*go->QueryComponent<Camera>());
            const Quaternionf center = tracker.NodeRotation(kVRNodeCenterEye, 0);
            const Quaternionf left = tracker.NodeRotation(kVRNodeLeftEye, 0);
            const Vector3f leftAt = tracker.NodePosition(kVRNodeLeftEye, 0);
            const Vector3f centerAt = tracker.NodePosition(kVRNodeCenterEye, 0);
            const Vector3f cameraAt = transform.GetLocalPosition();
            const bool ok = sameTurn(center, want.q) && sameTurn(left, wantEyes.q) &&
                            sameTurn(transform.GetLocalRotation(), want.q) && Magnitude(leftAt - wantEyes.left) < 1e-5f &&
                            Magnitude(centerAt) < 1e-5f && Magnitude(cameraAt - Vector3f(1.0f, 2.0f, 3.0f)) < 1e-5f &&
                            std::fabs(tracker.EyeSeparation() - (wantEyes.left.x == 0.0f && wantEyes.left.z == 0.0f ? 0.0f : 2.0f * half)) < 1e-5f;
            EXPECT_TRUE(ok) << "centre " << center.x << " " << center.y << " " << center.z << " " << center.w
                            << ", want " << want.q.y << " " << want.q.w << "; left eye at " << leftAt.x << " " << leftAt.y
                            << " " << leftAt.z << "; camera at " << cameraAt.x << " " << cameraAt.y << " " << cameraAt.z
                            << "; separation " << tracker.EyeSeparation();
        }
        DestroyObjectImmediate(go, true);
        DestroyDevice();
    }
}

// A back end may leave a slot unused and report nodes after it (a controller gone from the middle
// of its list): the queries find those nodes too, so their poses are kept or made unit the same way.
TEST_F(TrackerTest, NodesReportedAfterAnUnusedSlotAreKeptOrMadeUnitToo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* what;
        std::function<void(VRNodeState&)> spoil;
        bool keepsLast; // else this update's pose, its rotation made unit
    } rows[] = {
        {"NaN position", [=](VRNodeState& n) { n.position[1] = nan; }, true},
        {"zero rotation", [](VRNodeState& n) { n.rotation[0] = n.rotation[1] = n.rotation[2] = n.rotation[3] = 0.0f; }, true},
        {"rotation 3 long", [](VRNodeState& n) {
             n.position[0] = 5.0f;
             n.rotation[3] = 3.0f;
         },
         false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        scriptedvr::Reset();
        scriptedvr::State& s = scriptedvr::GetState();
        s.trackNodes = 1;
        s.reportNodes = true;
        s.nodes.push_back(scriptedvr::Node{"Head", 7, kVRNodeHead, true, {0.5f, 1.5f, 2.5f}});
        uint32_t base = 0;
        s.afterNodes = [&row, &base](VRNodeState* nodes, uint32_t count, uint32_t frame) {
            ASSERT_EQ(count, 4u);
            nodes[2].type = kVRNodeUnused; // the centre's slot left unused, the head after it
            if (frame == base + 2)
                row.spoil(nodes[3]);
        };
        VRNodeTracker& tracker = Tracker();
        base = s.pollFrame;
        tracker.UpdateNodes();
        EXPECT_LT(Magnitude(tracker.NodePosition(kVRNodeHead, 0) - Vector3f(0.5f, 1.5f, 2.5f)), 1e-6f);
        tracker.UpdateNodes();
        const Vector3f at = tracker.NodePosition(kVRNodeHead, 0);
        const Quaternionf q = tracker.NodeRotation(kVRNodeHead, 0);
        const Vector3f wantAt = row.keepsLast ? Vector3f(0.5f, 1.5f, 2.5f) : Vector3f(5.0f, 1.5f, 2.5f);
        EXPECT_LT(Magnitude(at - wantAt), 1e-6f) << at.x << " " << at.y << " " << at.z;
        EXPECT_NEAR(q.w, 1.0f, 1e-6f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z, 0.0f, 1e-12f);
        DestroyDevice();
    }
}
