// Distance culling on the scripting tests' world with real renderers and cameras: detail bands by
// horizontal distance with their exact edges, the unmoved camera skipping the pass, billboards
// hidden once and turned upright, the layer cull distances written into the camera, passes
// scheduled as repeating invocations, and mode 0 doing nothing.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/DistanceCulling.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace distancecullingtests
{
struct Detailed
{
    ::MeshRenderer* n;
    ::MeshRenderer* m;
    ::MeshRenderer* f;
    VelmoraGame::DistanceRendererSwitch* item;
};

class DistanceCullingTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    template <typename T> static managed::Ref<T> WrapAs(Object* o)
    {
        return managed::Ref<T>(static_cast<T*>(GetScriptingWrapperForObject(o)));
    }
    Detailed MakeDetailed()
    {
        GameObject* go = Make("detailed");
        Detailed d{AddRenderer(Make("near", Vector3f(), go)), AddRenderer(Make("mid", Vector3f(), go)),
                   AddRenderer(Make("far", Vector3f(), go)), nullptr};
        d.item = Add<VelmoraGame::DistanceRendererSwitch>(go);
        d.item->nearRenderer = WrapAs<QuarnEngine::Component>(d.n);
        d.item->midRenderer = WrapAs<QuarnEngine::Component>(d.m);
        d.item->farRenderer = WrapAs<QuarnEngine::Component>(d.f);
        return d;
    }
    static std::string Shown(const Detailed& d)
    {
        return std::string(d.n->GetEnabled() ? "N" : "-") + (d.m->GetEnabled() ? "M" : "-") + (d.f->GetEnabled() ? "F" : "-");
    }
    static managed::Ref<managed::Array> Points(std::initializer_list<QuarnEngine::Vector3> points)
    {
        managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), points.size());
        size_t i = 0;
        for (const QuarnEngine::Vector3& p : points)
            a->Data<QuarnEngine::Vector3>()[i++] = p;
        return a;
    }
    static managed::Ref<managed::Array> Ints(size_t n)
    {
        return managed::Array::New(managed::ClassOf<int32_t>(), n);
    }
};
} // namespace distancecullingtests

using distancecullingtests::DistanceCullingTest;
using worldtestsupport::V;

TEST_F(DistanceCullingTest, ObjectsShowOneDetailVersionByHorizontalDistanceWithExactEdges)
{
    GameObject* eye = Make("eye", Vector3f(0, 50, 0)); // high above: only the horizontal distance counts
    AddCamera(eye, true);
    GameObject* manager = Make("culling");
    manager->Deactivate();
    VelmoraGame::DistanceCulling* culling = Add<VelmoraGame::DistanceCulling>(manager);
    distancecullingtests::Detailed a = MakeDetailed(), b = MakeDetailed(), c = MakeDetailed(), e = MakeDetailed();
    culling->mode = 1;
    culling->cameraTransform = VelmoraGame::WorldCalls::GameObjectTransform(
        static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(eye)));
    culling->objectPositions = Points({V(20, 0, 0), V(0, -3, 40), V(60, 0, 0), V(60.5f, 0, 0)});
    culling->objectItems = managed::Array::New(VelmoraGame::DistanceRendererSwitch::StaticClass(), 4);
    culling->objectItems->SetRef(0, a.item);
    culling->objectItems->SetRef(1, b.item);
    culling->objectItems->SetRef(2, c.item);
    culling->objectItems->SetRef(3, e.item);
    culling->objectStates = Ints(4);
    culling->UpdateObjectsFixed();
    EXPECT_EQ("-M-", Shown(a)) << "exactly at near: the mid version";
    EXPECT_EQ("--F", Shown(b)) << "exactly at mid: the far version";
    EXPECT_EQ("--F", Shown(c)) << "exactly at the maximum: still shown";
    EXPECT_EQ("NMF", Shown(e)) << "never shown, never switched (state 0 already)";
    EXPECT_EQ(2, culling->objectStates->Data<int32_t>()[0]);

    // Unmoved camera: a renderer switched by other code stays.
    a.n->SetEnabled(true);
    culling->UpdateObjectsFixed();
    EXPECT_EQ("NM-", Shown(a));
    // Moved: the bands follow; leaving the maximum hides all three once.
    eye->GetTransform().SetPosition(Vector3f(15, 50, 0));
    culling->UpdateObjectsFixed();
    EXPECT_EQ("N--", Shown(a)) << "5 away now: the near version alone";
    EXPECT_EQ("--F", Shown(e)) << "45.5 away now: within the maximum, the far version";
    eye->GetTransform().SetPosition(Vector3f(-45, 50, 0));
    culling->UpdateObjectsFixed();
    EXPECT_EQ("---", Shown(a)) << "65 away: hidden";
    EXPECT_EQ(0, culling->objectStates->Data<int32_t>()[0]);
}

TEST_F(DistanceCullingTest, StartWritesLayerDistancesAndSchedulesThePasses)
{
    // Not at the origin: the first object pass compares with a last position of (0, 0, 0).
    GameObject* eye = Make("eye", Vector3f(0, 0, 1));
    ::Camera* camera = AddCamera(eye, true);
    GameObject* manager = Make("culling");
    manager->Deactivate();
    VelmoraGame::DistanceCulling* culling = Add<VelmoraGame::DistanceCulling>(manager);
    distancecullingtests::Detailed a = MakeDetailed();
    culling->mode = 1;
    culling->objectPositions = Points({V(10, 0, 0)});
    culling->objectItems = managed::Array::New(VelmoraGame::DistanceRendererSwitch::StaticClass(), 1);
    culling->objectItems->SetRef(0, a.item);
    culling->objectStates = Ints(1);
    GameObject* board = Make("board", Vector3f(0, -2, 10));
    ::MeshRenderer* boardRenderer = AddRenderer(board);
    VelmoraGame::DistanceBillboard* billboard = Add<VelmoraGame::DistanceBillboard>(board);
    billboard->renderer = distancecullingtests::DistanceCullingTest::WrapAs<QuarnEngine::Component>(boardRenderer);
    billboard->pivot = VelmoraGame::WorldCalls::TransformOf(billboard);
    culling->billboardPositions = Points({V(0, -2, 10)});
    culling->billboardItems = managed::Array::New(VelmoraGame::DistanceBillboard::StaticClass(), 1);
    culling->billboardItems->SetRef(0, billboard);
    culling->billboardStates = Ints(1);
    manager->Activate();
    Frames(2);
    ASSERT_TRUE(culling->cameraTransform) << "the main camera's transform";
    const float* distances = camera->GetLayerCullDistances();
    EXPECT_EQ(30.0f, distances[26]);
    EXPECT_EQ(60.0f, distances[27]);
    EXPECT_EQ(200.0f, distances[28]);
    EXPECT_EQ(1000.0f, distances[29]);
    EXPECT_EQ(0.0f, distances[25]);
    Frames(6); // past the random first delays
    EXPECT_EQ("N--", Shown(a)) << "the object pass ran on its own";
    EXPECT_EQ(1, culling->billboardStates->Data<int32_t>()[0]);
    // The billboard below the camera turned about the vertical axis only: it stays upright.
    const Quaternionf r = board->GetTransform().GetRotation();
    EXPECT_NEAR(0.0f, r.x, 1e-5f);
    EXPECT_NEAR(0.0f, r.z, 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(r.y), 1e-5f) << "turned to face back toward the camera";

    // Out of range: hidden once, state 0; back in range: shown and turned again.
    eye->GetTransform().SetPosition(Vector3f(0, 0, 50));
    Frames(2);
    EXPECT_FALSE(boardRenderer->GetEnabled());
    EXPECT_EQ(0, culling->billboardStates->Data<int32_t>()[0]);
    boardRenderer->SetEnabled(true);
    Frames(2);
    EXPECT_TRUE(boardRenderer->GetEnabled()) << "hidden once: a renderer switched on meanwhile stays";
    eye->GetTransform().SetPosition(Vector3f(0, 0, 1));
    Frames(2);
    EXPECT_EQ(1, culling->billboardStates->Data<int32_t>()[0]);
}

TEST_F(DistanceCullingTest, ModeZeroDoesNothingButByLayerPassesUseTheLayerDistance)
{
    GameObject* eye = Make("eye", Vector3f(0, 0, 0));
    ::Camera* camera = AddCamera(eye, true);
    GameObject* manager = Make("culling");
    VelmoraGame::DistanceCulling* culling = Add<VelmoraGame::DistanceCulling>(manager);
    Frames(3);
    EXPECT_FALSE(culling->cameraTransform) << "mode 0: no camera search";
    EXPECT_EQ(0.0f, camera->GetLayerCullDistances()[26]);

    // By layer: the object's layer 27 allows 60 + 5; layer 0 (distance 0) allows 5.
    distancecullingtests::Detailed a = MakeDetailed(), b = MakeDetailed();
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> setLayer("QuarnEngine.GameObject::set_layer");
    setLayer(VelmoraGame::WorldCalls::GameObjectOf(a.item).Get(), 27);
    culling->cameraTransform = VelmoraGame::WorldCalls::GameObjectTransform(
        static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(eye)));
    culling->layerCullDistances->Data<float>()[27] = 60.0f;
    culling->objectPositions = Points({V(64, 0, 0), V(6, 0, 0)});
    culling->objectItems = managed::Array::New(VelmoraGame::DistanceRendererSwitch::StaticClass(), 2);
    culling->objectItems->SetRef(0, a.item);
    culling->objectItems->SetRef(1, b.item);
    culling->objectStates = Ints(1); // shorter than the positions: the pass ends at index 1
    eye->GetTransform().SetPosition(Vector3f(0, 0, 0.5f));
    culling->UpdateObjectsByLayer();
    EXPECT_EQ("--F", Shown(a));
    EXPECT_EQ("NMF", Shown(b)) << "past the state array: the pass ends";
}
