// A walk of the graphic raycaster as a game lays out a screen: graphics anchored at every edge,
// centred and stretched, with pivots at the corners and the centre, overlapping; every point of
// a grid over the 200 x 100 screen cast and held to a geometric model of the rects (a point in
// a rect is hit; the later sibling, drawn on top, first). Rects given NaN or infinite anchors,
// sizes or positions by a scene file are never hit and never hide the others.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "tests/engine/ui/events/EventsTestSupport.h"

namespace raycastwalktests
{
// One graphic as a layout gives it: anchors, pivot, anchored position, size delta.
struct Placed
{
    float anchorMinX, anchorMinY, anchorMaxX, anchorMaxY;
    float pivotX, pivotY;
    float posX, posY;
    float deltaX, deltaY;
};

// The model: the anchors span a box of the screen-sized canvas (y up from the bottom); the rect
// is that box grown by the size delta, its pivot set off from the anchors' reference point by the
// anchored position.
struct Area
{
    float x0, y0, x1, y1;
};

Area ModelArea(const Placed& p)
{
    const float w = float(eventstest::kScreenWidth), h = float(eventstest::kScreenHeight);
    const float ax0 = p.anchorMinX * w, ax1 = p.anchorMaxX * w, ay0 = p.anchorMinY * h, ay1 = p.anchorMaxY * h;
    const float width = ax1 - ax0 + p.deltaX, height = ay1 - ay0 + p.deltaY;
    const float pivotX = ax0 + (ax1 - ax0) * p.pivotX + p.posX;
    const float pivotY = ay0 + (ay1 - ay0) * p.pivotY + p.posY;
    return Area{pivotX - width * p.pivotX, pivotY - height * p.pivotY, pivotX + width * (1 - p.pivotX),
                pivotY + height * (1 - p.pivotY)};
}

const Placed kPlaced[] = {
    {0, 0, 0, 0, 0, 0, 4, 6, 50, 30},          // bottom-left corner, pivot there
    {1, 1, 1, 1, 1, 1, -3, -2, 70, 40},        // top-right corner
    {0, 1, 0, 1, 0, 1, 10, -5, 60, 60},        // top-left
    {1, 0, 1, 0, 1, 0, -20, 8, 40, 90},        // bottom-right, tall
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 81, 41},  // centred, odd size
    {0, 0, 1, 1, 0.5f, 0.5f, 0, 0, -40, -20},  // stretched both ways, inset
    {0, 0.5f, 1, 0.5f, 0.5f, 0.5f, 0, 10, -100, 12},     // stretched across, a strip
    {0.5f, 0, 0.5f, 1, 0, 1, -30, 0, 16, -10}, // stretched up, pivot top-left
    {0.25f, 0.25f, 0.75f, 0.75f, 1, 0, 0, 0, 0, 0},      // a stretched quarter
    {0, 0, 1, 1, 0, 0, 150, 0, 0, 0},          // pushed off to the right, half off screen
    {1, 1, 1, 1, 0, 0, 10, 10, 30, 30},        // wholly off screen
    {0.2f, 0.8f, 0.4f, 0.2f, 0.5f, 0.5f, 0, 0, 30, 90},  // inverted anchors on y
};
} // namespace raycastwalktests

class RaycastWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvasGo = w.MakeOverlayCanvas();
        raycaster = dynamic_cast<UIEvents::GraphicRaycaster*>(
            uicoretest::UIWorld::Wrap(canvasGo->QueryComponentByType(TypeOf<ManagedBehaviour>())));
        w.MakeSystem();
    }
    std::vector<GameObject*> Cast(float x, float y)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = managed::New<UIEvents::PointerEventInfo>(w.system);
        p->position = QuarnEngine::Vector2(x, y);
        UIEvents::RaycastResultList results;
        raycaster->Raycast(p.Get(), results);
        std::vector<GameObject*> out;
        for (const UIEvents::RaycastResult& r : results)
            out.push_back(static_cast<GameObject*>(static_cast<Object*>(r.m_GameObject->m_CachedPtr)));
        return out;
    }
    GameObject* Make(const raycastwalktests::Placed& p)
    {
        GameObject* go = w.MakeGraphic("g", canvasGo, 0, 0, 10, 10);
        QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(go);
        rect->set_anchorMin(QuarnEngine::Vector2(p.anchorMinX, p.anchorMinY));
        rect->set_anchorMax(QuarnEngine::Vector2(p.anchorMaxX, p.anchorMaxY));
        rect->set_pivot(QuarnEngine::Vector2(p.pivotX, p.pivotY));
        rect->set_sizeDelta(QuarnEngine::Vector2(p.deltaX, p.deltaY));
        rect->set_anchoredPosition(QuarnEngine::Vector2(p.posX, p.posY));
        return go;
    }
    eventstest::EventsWorld w;
    GameObject* canvasGo = nullptr;
    UIEvents::GraphicRaycaster* raycaster = nullptr;
};

// Points at a quarter past each unit (never on an edge of the integer or half-unit rects).
TEST_F(RaycastWalkTest, EveryPointHitsWhatTheRectModelHitsTopFirst)
{
    std::vector<GameObject*> graphics;
    std::vector<raycastwalktests::Area> areas;
    for (const raycastwalktests::Placed& p : raycastwalktests::kPlaced)
    {
        graphics.push_back(Make(p));
        areas.push_back(raycastwalktests::ModelArea(p));
    }
    canvasGo->Activate();
    w.Frame();
    int wrong = 0, points = 0, hits = 0;
    for (float y = 0.25f; y < eventstest::kScreenHeight; y += 1.0f)
        for (float x = 0.25f; x < eventstest::kScreenWidth; x += 1.0f)
        {
            std::vector<GameObject*> want;
            for (size_t i = areas.size(); i-- > 0;)
            {
                const raycastwalktests::Area& a = areas[i];
                if (x > std::fmin(a.x0, a.x1) && x < std::fmax(a.x0, a.x1) && y > std::fmin(a.y0, a.y1) &&
                    y < std::fmax(a.y0, a.y1))
                    want.push_back(graphics[i]);
            }
            const std::vector<GameObject*> got = Cast(x, y);
            ++points;
            hits += int(got.size());
            if (got != want && ++wrong <= 10)
            {
                ADD_FAILURE() << "point " << x << "," << y << ": " << got.size() << " hits, the model " << want.size();
            }
        }
    EXPECT_EQ(0, wrong) << "of " << points << " points";
    EXPECT_GT(hits, points) << "the rects overlap";
}

// Hostile placements over a full-screen graphic: each non-finite value in each field.
TEST_F(RaycastWalkTest, NonFiniteRectsAreNeverHitAndHideNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    GameObject* under = Make(raycastwalktests::Placed{0, 0, 1, 1, 0.5f, 0.5f, 0, 0, 0, 0});
    std::vector<GameObject*> hostile;
    for (const float bad : {nan, inf, -inf})
        for (int field = 0; field < 10; ++field)
        {
            raycastwalktests::Placed p{0, 0, 1, 1, 0.5f, 0.5f, 0, 0, 0, 0};
            (&p.anchorMinX)[field] = bad;
            hostile.push_back(Make(p));
        }
    canvasGo->Activate();
    w.Frame();
    int wrong = 0;
    for (float y = 0.25f; y < eventstest::kScreenHeight; y += 7.0f)
        for (float x = 0.25f; x < eventstest::kScreenWidth; x += 7.0f)
        {
            const std::vector<GameObject*> got = Cast(x, y);
            if ((got.size() != 1 || got[0] != under) && ++wrong <= 5)
            {
                ADD_FAILURE() << "point " << x << "," << y << ": " << got.size() << " hits";
            }
        }
    EXPECT_EQ(0, wrong);
    (void)hostile;
}

// Canvas groups above a graphic as a game stacks them: each level's blocks-raycasts and
// ignore-parents switches and whether the group is switched off. The model: walking up from the
// graphic, a switched-off group counts for nothing; the first enabled group that ignores its
// parents is the last one read; any read group that does not block raycasts lets the point through.
namespace raycastwalktests
{
struct GroupLevel
{
    bool blocks;
    bool ignoreParents;
    bool enabled;
};
struct GroupChain
{
    const char* name;
    std::vector<GroupLevel> levels; // outermost first
};
const std::vector<GroupChain> kGroupChains = {
    {"one blocking group", {{true, false, true}}},
    {"one group letting rays through", {{false, false, true}}},
    {"a through group above a blocking one", {{false, false, true}, {true, false, true}}},
    {"the inner group ignores a through group above", {{false, false, true}, {true, true, true}}},
    {"a through group ignoring its parents", {{true, false, true}, {false, true, true}}},
    {"a switched-off through group", {{false, false, false}}},
    {"a switched-off through group under a blocking one", {{true, false, true}, {false, false, false}}},
    {"a switched-off group that ignores parents stops nothing", {{false, false, true}, {true, true, false}}},
    {"three deep, the middle one switched off and ignoring", {{false, false, true}, {true, true, false}, {true, false, true}}},
    {"three deep, the middle one ignoring above a switched-off through group",
     {{false, false, true}, {true, true, true}, {false, false, false}}},
};
bool ModelHit(const GroupChain& c)
{
    for (size_t i = c.levels.size(); i-- > 0;)
    {
        const GroupLevel& l = c.levels[i];
        if (!l.enabled)
            continue;
        if (!l.blocks)
            return false;
        if (l.ignoreParents)
            return true;
    }
    return true;
}
} // namespace raycastwalktests

TEST_F(RaycastWalkTest, CanvasGroupsAboveLetRaysThroughAsTheGroupModelSays)
{
    std::vector<GameObject*> graphics;
    std::vector<std::vector<UI::CanvasGroup*>> groups;
    // Each chain side by side: a column 10 wide of the 200-wide screen.
    for (size_t k = 0; k < raycastwalktests::kGroupChains.size(); ++k)
    {
        GameObject* parent = canvasGo;
        std::vector<UI::CanvasGroup*> made;
        for (size_t i = 0; i < raycastwalktests::kGroupChains[k].levels.size(); ++i)
        {
            GameObject* level = w.ui.MakeUIObject("level", parent);
            static_cast<UI::RectTransform&>(level->GetTransform()).SetLocalPosition(Vector3f(0, 0, 0));
            made.push_back(w.ui.AddCanvasGroup(level));
            parent = level;
        }
        graphics.push_back(w.MakeGraphic("g", parent, 10.0f * float(k) + 5.0f, 50, 8, 8));
        groups.push_back(made);
    }
    canvasGo->Activate();
    w.Frame();
    for (size_t k = 0; k < raycastwalktests::kGroupChains.size(); ++k)
        for (size_t i = 0; i < groups[k].size(); ++i)
        {
            const raycastwalktests::GroupLevel& l = raycastwalktests::kGroupChains[k].levels[i];
            groups[k][i]->SetBlocksRaycasts(l.blocks);
            groups[k][i]->SetIgnoreParentGroups(l.ignoreParents);
            groups[k][i]->SetEnabled(l.enabled);
        }
    w.Frame();
    int wrong = 0;
    for (size_t k = 0; k < raycastwalktests::kGroupChains.size(); ++k)
    {
        const std::vector<GameObject*> got = Cast(10.0f * float(k) + 5.0f, 50.0f);
        const bool want = raycastwalktests::ModelHit(raycastwalktests::kGroupChains[k]);
        const bool hit = got.size() == 1 && got[0] == graphics[k];
        if (hit != want || (!hit && !got.empty()))
        {
            ++wrong;
            ADD_FAILURE() << raycastwalktests::kGroupChains[k].name << ": " << got.size() << " hits, the model "
                          << (want ? "hits" : "lets it through");
        }
    }
    EXPECT_EQ(0, wrong) << "of " << raycastwalktests::kGroupChains.size() << " chains";
}
