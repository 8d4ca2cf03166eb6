// The graphic raycaster over an overlay canvas fitted to the 200 x 100 screen: deepest graphics
// first, the cheap rejections (raycast target, outside the rect), reversed graphics, and the
// overlay canvas's priorities.
#include <gtest/gtest.h>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/core/Graphic.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace graphicraycastertests
{
class GraphicRaycasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvasGo = w.MakeOverlayCanvas();
        canvas = canvasGo->QueryComponent<UI::Canvas>();
        raycaster = dynamic_cast<UIEvents::GraphicRaycaster*>(
            uicoretest::UIWorld::Wrap(canvasGo->QueryComponentByType(TypeOf<ManagedBehaviour>())));
        systemGo = w.MakeSystem();
    }
    UIEvents::RaycastResultList Cast(float x, float y)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = managed::New<UIEvents::PointerEventInfo>(w.system);
        p->position = QuarnEngine::Vector2(x, y);
        UIEvents::RaycastResultList results;
        // One entry already there: sequences count on from it.
        results.push_back(UIEvents::RaycastResult());
        raycaster->Raycast(p.Get(), results);
        results.erase(results.begin());
        return results;
    }
    std::string Names(const UIEvents::RaycastResultList& results)
    {
        std::string out;
        for (const UIEvents::RaycastResult& r : results)
            out += (out.empty() ? "" : " ") + UIEvents::NameOf(r.m_GameObject.Get());
        return out;
    }
    static UICore::Graphic* GraphicOf(GameObject* go)
    {
        return dynamic_cast<UICore::Graphic*>(
            uicoretest::UIWorld::Wrap(go->QueryComponentByType(TypeOf<ManagedBehaviour>())));
    }

    eventstest::EventsWorld w;
    GameObject* canvasGo = nullptr;
    GameObject* systemGo = nullptr;
    UI::Canvas* canvas = nullptr;
    UIEvents::GraphicRaycaster* raycaster = nullptr;
};
} // namespace graphicraycastertests

using graphicraycastertests::GraphicRaycasterTest;

TEST_F(GraphicRaycasterTest, TheTopmostOverlappingGraphicComesFirst)
{
    // back (drawn first) and front overlap at (100, 50); side lies apart at (30, 50).
    GameObject* back = w.MakeGraphic("back", canvasGo, 100, 50, 60, 40);
    GameObject* front = w.MakeGraphic("front", canvasGo, 110, 50, 40, 20);
    w.MakeGraphic("side", canvasGo, 30, 50, 20, 20);
    canvasGo->Activate();
    w.Frame();
    ASSERT_LT(GraphicOf(back)->GetDepth(), GraphicOf(front)->GetDepth()) << "the later sibling draws on top";

    UIEvents::RaycastResultList hits = Cast(105, 52);
    EXPECT_EQ("front back", Names(hits));
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(1.0f, hits[0].sequence);
    EXPECT_EQ(2.0f, hits[1].sequence);
    EXPECT_EQ(0.0f, hits[0].distance) << "overlay hits have no distance";
    EXPECT_EQ(GraphicOf(front)->GetDepth(), hits[0].depth);
    EXPECT_EQ(105.0f, hits[0].screenPoint.x);
    EXPECT_EQ("back", Names(Cast(75, 50))) << "outside the front graphic's rect";
    EXPECT_EQ("side", Names(Cast(30, 50)));
    EXPECT_EQ("", Names(Cast(180, 90)));
    EXPECT_EQ("", Names(Cast(250, 50))) << "off the screen";

    // Not a raycast target: never returned.
    GraphicOf(front)->SetRaycastTarget(false);
    EXPECT_EQ("back", Names(Cast(105, 52)));

    // The overlay canvas's sort priority is its sorting order; it has no camera.
    canvas->SetSortingOrder(7);
    EXPECT_EQ(7, raycaster->GetSortOrderPriority());
    EXPECT_EQ(nullptr, raycaster->GetCamera().Get());
}

TEST_F(GraphicRaycasterTest, AGraphicTurnedAwayIsSkippedUnlessReversedOnesCount)
{
    GameObject* g = w.MakeGraphic("turned", canvasGo, 100, 50, 60, 40);
    canvasGo->Activate();
    w.Frame();
    EXPECT_EQ("turned", Names(Cast(100, 50)));
    g->GetTransform().SetLocalRotation(EulerToQuaternion(Vector3f(0, 3.14159265f, 0)));
    EXPECT_EQ("", Names(Cast(100, 50)));
    raycaster->SetIgnoreReversedGraphics(false);
    EXPECT_EQ("turned", Names(Cast(100, 50)));
}

TEST_F(GraphicRaycasterTest, ASystemCollectsAndSortsTheCanvasHits)
{
    w.MakeGraphic("a", canvasGo, 100, 50, 60, 40);
    w.MakeGraphic("b", canvasGo, 100, 50, 20, 20);
    canvasGo->Activate();
    w.Frame();
    managed::Ref<UIEvents::PointerEventInfo> p = managed::New<UIEvents::PointerEventInfo>(w.system);
    p->position = QuarnEngine::Vector2(100, 50);
    UIEvents::RaycastResultList hits;
    w.system->CollectHits(p.Get(), hits);
    EXPECT_EQ("b a", Names(hits));
    EXPECT_EQ("b", UIEvents::NameOf(UIEvents::InputModuleBase::FirstValidHit(hits).m_GameObject.Get()));
}

TEST_F(GraphicRaycasterTest, ADisplayRelativePointerCountsOnlyOnTheCanvasDisplay)
{
    w.MakeGraphic("left", canvasGo, 30, 50, 40, 40);
    canvasGo->Activate();
    w.Frame();
    // The platform places the pointer at (30, 50) of display 1: the canvas shows on display 0.
    eventstest::Relative() = {true, 30, 50, 1};
    EXPECT_EQ("", Names(Cast(150, 50)));
    // On display 0 the display-relative position is used, not the payload's.
    eventstest::Relative() = {true, 30, 50, 0};
    UIEvents::RaycastResultList hits = Cast(150, 50);
    EXPECT_EQ("left", Names(hits));
    ASSERT_EQ(1u, hits.size());
    EXPECT_EQ(30.0f, hits[0].screenPoint.x);
}
