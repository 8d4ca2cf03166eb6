// The physics raycasters and the graphic raycaster's blocking against physics queries bound by
// their script-call names. The queries here are the test's own, registered under those names
// (the physics modules register theirs); a name registered without a function is absent.
#include <gtest/gtest.h>
#include "engine/graphics/camera/Camera.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/Ray.h"
#include "engine/ui/canvas/Canvas.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace physicsraycastertests
{
// The hits the fake queries answer: (distance, point). The records name no collider: this
// program has no physics module to make one, so the hits carry no object and the tests follow
// them by their points.
struct FakeHit
{
    float distance;
    QuarnEngine::Vector3 point;
};
std::vector<FakeHit> g_Hits3D;
std::vector<FakeHit> g_Hits2D;
int32_t g_LastMask = 0;
float g_LastReach = 0;

managed::Array* RaycastAll3D(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*, float reach, int32_t mask, int32_t)
{
    g_LastMask = mask;
    g_LastReach = reach;
    managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit>(), g_Hits3D.size());
    for (size_t i = 0; i < g_Hits3D.size(); ++i)
    {
        QuarnEngine::RaycastHit& h = a->Data<QuarnEngine::RaycastHit>()[i];
        h = QuarnEngine::RaycastHit{};
        h.m_Distance = g_Hits3D[i].distance;
        h.m_Point = g_Hits3D[i].point;
        h.m_Normal = QuarnEngine::Vector3(0, 0, -1);
    }
    return managed::KeepLocal(a);
}
bool Raycast3D(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*, QuarnEngine::RaycastHit*, float, int32_t, int32_t)
{
    return false;
}
managed::Array* RaycastAll2D(const QuarnEngine::Ray*, float, int32_t)
{
    managed::Ref<managed::Array> a =
        managed::Array::New(managed::ClassOf<QuarnEngine::RaycastHit2D>(), g_Hits2D.size());
    for (size_t i = 0; i < g_Hits2D.size(); ++i)
    {
        QuarnEngine::RaycastHit2D& h = a->Data<QuarnEngine::RaycastHit2D>()[i];
        h = QuarnEngine::RaycastHit2D{};
        h.m_Distance = g_Hits2D[i].distance;
        h.m_Point = QuarnEngine::Vector2(g_Hits2D[i].point.x, g_Hits2D[i].point.y);
    }
    return managed::KeepLocal(a);
}
void Segment2D(const QuarnEngine::Vector2*, const QuarnEngine::Vector2*, float, const QuarnEngine::ContactFilter2D*,
               QuarnEngine::RaycastHit2D*)
{
}

void BindQueries(bool present)
{
    using managed::RegisterTypedInternalCall;
    if (present)
    {
        RegisterTypedInternalCall("QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast", &Raycast3D);
        RegisterTypedInternalCall("QuarnEngine.Physics::INTERNAL_CALL_RaycastAll", &RaycastAll3D);
        RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast", &Segment2D);
        RegisterTypedInternalCall("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll", &RaycastAll2D);
    }
    else
        for (const char* name : {"QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast",
                                 "QuarnEngine.Physics::INTERNAL_CALL_RaycastAll",
                                 "QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast",
                                 "QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll"})
            managed::RegisterInternalCall(name, nullptr);
    UIEvents::PhysicsQueryCache::ResetInstance();
}

class PhysicsRaycasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Hits3D.clear();
        g_Hits2D.clear();
        w.MakeSystem();
        BindQueries(true);
    }
    void TearDown() override { BindQueries(false); }
    UIEvents::RaycastResultList Cast(UIEvents::RaycasterBase* raycaster, float x, float y, size_t already = 0)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = managed::New<UIEvents::PointerEventInfo>(w.system);
        p->position = QuarnEngine::Vector2(x, y);
        UIEvents::RaycastResultList results(already);
        raycaster->Raycast(p.Get(), results);
        results.erase(results.begin(), results.begin() + std::ptrdiff_t(already));
        return results;
    }
    eventstest::EventsWorld w;
};
} // namespace physicsraycastertests

using physicsraycastertests::PhysicsRaycasterTest;
namespace prt = physicsraycastertests;

TEST_F(PhysicsRaycasterTest, ThreeDHitsComeNearestFirstWithinTheCameraRect)
{
    Camera* camera = eventstest::MakeCamera(w, "eye", 0);
    GameObject* eye = &camera->GetGameObject();
    UIEvents::PhysicsRaycaster* raycaster = w.Add<UIEvents::PhysicsRaycaster>(eye);
    raycaster->SetHitLayers(0x0F);
    camera->SetCullingMask(0x3C);
    prt::g_Hits3D = {{5, QuarnEngine::Vector3(0, 0, 5)}, {2, QuarnEngine::Vector3(0, 0, 2)}};
    UIEvents::RaycastResultList hits = Cast(raycaster, 100, 50, 3);
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(2.0f, hits[0].worldPosition.z) << "the nearer hit first";
    EXPECT_EQ(raycaster, hits[0].raycaster.Get());
    EXPECT_EQ(100.0f, hits[0].screenPoint.x);
    EXPECT_EQ(3.0f, hits[0].sequence);
    EXPECT_EQ(4.0f, hits[1].sequence);
    EXPECT_EQ(2.0f, hits[0].distance);
    EXPECT_EQ(-1.0f, hits[0].worldNormal.z);
    EXPECT_EQ(0x0C, prt::g_LastMask) << "the camera's culling mask and the hit layers";
    EXPECT_EQ(camera->GetFar() - camera->GetNear(), prt::g_LastReach) << "a ray straight ahead";
    EXPECT_EQ(0, raycaster->GetDepth());
    EXPECT_TRUE(Cast(raycaster, 250, 50).empty()) << "outside the camera's pixel rect";

    // NaN distances sort before every number and keep the sort inside the list.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    prt::g_Hits3D.clear();
    for (int i = 0; i < 40; ++i)
        prt::g_Hits3D.push_back({i % 3 == 0 ? nan : float(40 - i), QuarnEngine::Vector3(0, 0, float(i))});
    hits = Cast(raycaster, 100, 50);
    ASSERT_EQ(40u, hits.size());
    EXPECT_TRUE(std::isnan(hits[0].distance));
    EXPECT_EQ(39.0f, hits.back().distance) << "the farthest hit last";
    for (size_t i = 15; i < hits.size(); ++i)
        EXPECT_LT(hits[i - 1].distance, hits[i].distance) << "finite distances ascend after the 14 NaNs";

    // Without the physics query the raycaster appends nothing, quietly.
    prt::BindQueries(false);
    EXPECT_TRUE(Cast(raycaster, 100, 50).empty());
}

TEST_F(PhysicsRaycasterTest, TwoDHitsMeasureFromTheCameraAndHaveNoSortingWithoutAnObject)
{
    Camera* camera = eventstest::MakeCamera(w, "eye", 0);
    camera->GetGameObject().GetTransform().SetPosition(Vector3f(0, 0, -10));
    UIEvents::Physics2DRaycaster* raycaster = w.Add<UIEvents::Physics2DRaycaster>(&camera->GetGameObject());
    prt::g_Hits2D = {{10, QuarnEngine::Vector3(3, 4, 0)}};
    UIEvents::RaycastResultList hits = Cast(raycaster, 100, 50);
    ASSERT_EQ(1u, hits.size());
    EXPECT_NEAR(std::sqrt(9.0f + 16.0f + 100.0f), hits[0].distance, 1e-4f);
    EXPECT_EQ(0, hits[0].sortingLayer);
    EXPECT_EQ(0, hits[0].sortingOrder);
    EXPECT_EQ(3.0f, hits[0].worldPosition.x);
}

TEST_F(PhysicsRaycasterTest, AWorldCanvasIsBlockedByA3DObjectInFrontOfIt)
{
    Camera* camera = eventstest::MakeCamera(w, "eye", 0);
    GameObject* canvasGo = w.ui.MakeUIObject("World");
    UI::Canvas* canvas = w.ui.AddCanvas(canvasGo);
    canvas->SetRenderMode(UI::kWorldSpace);
    canvas->SetWorldCamera(camera->GetInstanceID());
    UIEvents::GraphicRaycaster* raycaster = w.Add<UIEvents::GraphicRaycaster>(canvasGo);
    uicoretest::UIWorld::RectOf(canvasGo)->set_sizeDelta(QuarnEngine::Vector2(4, 4));
    canvasGo->GetTransform().SetPosition(Vector3f(0, 0, 5));
    // The graphic at the canvas's centre, in front of the camera.
    w.MakeGraphic("g", canvasGo, eventstest::kScreenWidth * 0.5f, eventstest::kScreenHeight * 0.5f, 2, 2);
    canvasGo->Activate();
    w.Frame();
    w.Frame();
    UIEvents::RaycastResultList hits = Cast(raycaster, 100, 50);
    ASSERT_EQ(1u, hits.size()) << "nothing blocks by default";
    EXPECT_NEAR(5.0f, hits[0].distance, 1e-3f);

    raycaster->SetBlockingObjects(UIEvents::BlockingKind::Blocking3D);
    prt::g_Hits3D = {{2, QuarnEngine::Vector3(0, 0, 2)}};
    EXPECT_TRUE(Cast(raycaster, 100, 50).empty()) << "a collider 2 units ahead blocks the canvas 5 units away";
    canvasGo->GetTransform().SetPosition(Vector3f(0, 0, 1));
    hits = Cast(raycaster, 100, 50);
    ASSERT_EQ(1u, hits.size());
    EXPECT_NEAR(1.0f, hits[0].distance, 1e-3f);

    // All blocking: a 2D hit replaces the 3D distance.
    canvasGo->GetTransform().SetPosition(Vector3f(0, 0, 5));
    raycaster->SetBlockingObjects(UIEvents::BlockingKind::BlockingAll);
    prt::g_Hits2D = {{8, QuarnEngine::Vector3(0, 0, 8)}};
    EXPECT_EQ(1u, Cast(raycaster, 100, 50).size()) << "the 2D hit at 8 lies behind the canvas";
}
