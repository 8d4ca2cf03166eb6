// The children a rect keeps between layout passes: a pass that skips children with nothing to
// measure or drive sees every later change (a layout element, group or fitter added, removed,
// enabled or disabled; a child moved in, moved out or reordered), and the placement writes
// store exactly what the rect transform's own calls store.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "engine/object/Behaviour.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace layoutchildcachetests
{
using UICore::LayoutRebuildTask;

void PrepareClasses()
{
    static bool done = [] {
        for (managed::Class* klass : {UICore::VerticalLayoutGroup::StaticClass(), UICore::GridLayoutGroup::StaticClass(),
                                      UICore::LayoutElement::StaticClass(), UICore::ContentSizeFitter::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)done;
}

Object* NativeOf(managed::Object* behaviour)
{
    return static_cast<Object*>(static_cast<QuarnEngine::Object*>(behaviour)->m_CachedPtr);
}

void Enable(managed::Object* behaviour, bool on)
{
    static_cast<Behaviour*>(NativeOf(behaviour))->SetEnabled(on);
}

void Destroy(managed::Object* behaviour)
{
    DestroyObjectImmediate(NativeOf(behaviour), true);
}

UI::RectTransform& NativeRect(GameObject* go)
{
    return static_cast<UI::RectTransform&>(go->GetTransform());
}

// Bit patterns, so a value off by the rect's tolerance still counts as different.
bool SameBits(const Vector2f& a, const Vector2f& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class LayoutChildCacheTest : public ::testing::Test
{
protected:
    LayoutChildCacheTest() { PrepareClasses(); }
    std::string Rebuild(GameObject* root)
    {
        uicoretest::Trace().clear();
        LayoutRebuildTask::RebuildNow(uicoretest::UIWorld::RectOf(root));
        return uicoretest::TraceText();
    }
    uicoretest::LayoutProbe* Probe(GameObject* go, const char* name)
    {
        uicoretest::LayoutProbe* p = ui.Add<uicoretest::LayoutProbe>(go);
        p->name = name;
        return p;
    }
    // The top-left corner of a cell in its parent (y downward).
    Vector2f Corner(GameObject* cell, GameObject* parent)
    {
        const RectT c = NativeRect(cell).GetRectInParentSpace();
        const RectT p = NativeRect(parent).GetRect();
        return Vector2f(c.x - p.x, (p.y + p.height) - (c.y + c.height));
    }
    uicoretest::UIWorld ui;
};
} // namespace layoutchildcachetests

using layoutchildcachetests::LayoutChildCacheTest;

// A group whose children have no layout components skips them in every pass; each change below
// is seen by the very next rebuild (the group traces "g", a child's source and group "a", a
// child's self driver "f").
TEST_F(LayoutChildCacheTest, PlainChildrenSkippedUntilAComponentArrives)
{
    GameObject* root = ui.MakeUIObject("root");
    GameObject* c1 = ui.MakeUIObject("c1", root);
    GameObject* c2 = ui.MakeUIObject("c2", root);
    ui.MakeUIObject("c3", root);
    GameObject* plain = CreateGameObjectWithComponents("plain", "Transform", nullptr);
    plain->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
    ui.objects.push_back(plain);
    Probe(root, "g");
    root->Activate();
    const std::string alone = "g:MW g:DW g:MH g:DH";
    EXPECT_EQ(alone, Rebuild(root));
    EXPECT_EQ(alone, Rebuild(root));

    // A self driver (a fitter) on a child: driven, never measured.
    uicoretest::SelfFitter* f = ui.Add<uicoretest::SelfFitter>(c2);
    f->name = "f";
    const std::string fitted = "g:MW g:DW f:DW g:MH g:DH f:DH";
    EXPECT_EQ(fitted, Rebuild(root));
    layoutchildcachetests::Enable(f, false);
    EXPECT_EQ(alone, Rebuild(root));
    layoutchildcachetests::Enable(f, true);
    EXPECT_EQ(fitted, Rebuild(root));
    layoutchildcachetests::Destroy(f);
    EXPECT_EQ(alone, Rebuild(root));

    // A source that is also a group on a child: measured and driven.
    uicoretest::LayoutProbe* a = Probe(c1, "a");
    const std::string probed = "a:MW g:MW g:DW a:DW a:MH g:MH g:DH a:DH";
    EXPECT_EQ(probed, Rebuild(root));
    layoutchildcachetests::Enable(a, false);
    EXPECT_EQ(alone, Rebuild(root));
    layoutchildcachetests::Enable(a, true);
    EXPECT_EQ(probed, Rebuild(root));
    layoutchildcachetests::Destroy(a);
    EXPECT_EQ(alone, Rebuild(root));

    // A child with a probe moved in from elsewhere, moved before its siblings, then away again.
    GameObject* elsewhere = ui.MakeUIObject("elsewhere");
    GameObject* mover = ui.MakeUIObject("mover", elsewhere);
    Probe(mover, "m");
    elsewhere->Activate();
    EXPECT_EQ(alone, Rebuild(root));
    mover->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
    const std::string moved = "m:MW g:MW g:DW m:DW m:MH g:MH g:DH m:DH";
    EXPECT_EQ(moved, Rebuild(root));
    mover->GetTransform().SetSiblingIndex(0);
    EXPECT_EQ(moved, Rebuild(root));
    mover->GetTransform().SetParent(&elsewhere->GetTransform(), WorldPositionStays);
    EXPECT_EQ(alone, Rebuild(root));
    // Swapped for a plain child between two rebuilds: as many children as before, and no
    // component changed anywhere.
    mover->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
    c2->GetTransform().SetParent(&elsewhere->GetTransform(), WorldPositionStays);
    EXPECT_EQ(moved, Rebuild(root));
    mover->GetTransform().SetParent(&elsewhere->GetTransform(), WorldPositionStays);
    c2->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
    EXPECT_EQ(alone, Rebuild(root));
}

// Children with probes keep their order through the kept children: reordering and replacing
// children between rebuilds shows in the next one.
TEST_F(LayoutChildCacheTest, SiblingOrderAndReplacedChildrenFollowTheHierarchy)
{
    GameObject* root = ui.MakeUIObject("root");
    GameObject* c1 = ui.MakeUIObject("c1", root);
    ui.MakeUIObject("between", root);
    GameObject* c2 = ui.MakeUIObject("c2", root);
    Probe(c1, "a");
    Probe(c2, "b");
    Probe(root, "g");
    root->Activate();
    EXPECT_EQ("a:MW b:MW g:MW g:DW a:DW b:DW a:MH b:MH g:MH g:DH a:DH b:DH", Rebuild(root));
    c2->GetTransform().SetSiblingIndex(0);
    EXPECT_EQ("b:MW a:MW g:MW g:DW b:DW a:DW b:MH a:MH g:MH g:DH b:DH a:DH", Rebuild(root));
    // The first child destroyed and a new one made in its place.
    ui.objects.erase(std::find(ui.objects.begin(), ui.objects.end(), c2));
    DestroyObjectImmediate(c2, true);
    GameObject* c3 = ui.MakeUIObject("c3", root);
    c3->GetTransform().SetSiblingIndex(0);
    Probe(c3, "c");
    EXPECT_EQ("c:MW a:MW g:MW g:DW c:DW a:DW c:MH a:MH g:MH g:DH c:DH a:DH", Rebuild(root));
}

// A grid of plain cells (the skipped case) places cells by sibling order; reordering, moving a
// cell in or out, excluding one through a layout element and nesting a group in a cell are all
// seen by the next layout.
TEST_F(LayoutChildCacheTest, GridCellsFollowReorderingReparentingAndComponents)
{
    GameObject* root = ui.MakeUIObject("grid");
    uicoretest::UIWorld::RectOf(root)->set_sizeDelta(QuarnEngine::Vector2(330, 500));
    UICore::GridLayoutGroup* grid = ui.Add<UICore::GridLayoutGroup>(root);
    grid->SetCellSpacing(QuarnEngine::Vector2(10, 10));
    grid->SetCountRule(UICore::kGridFixedColumns);
    grid->SetFixedCount(3);
    std::vector<GameObject*> cells;
    for (int i = 0; i < 4; ++i)
        cells.push_back(ui.MakeUIObject(("cell" + std::to_string(i)).c_str(), root));
    root->Activate();
    auto layout = [&] { UICore::LayoutRebuildTask::RebuildNow(uicoretest::UIWorld::RectOf(root)); };
    auto at = [&](GameObject* cell, float x, float y) {
        const Vector2f c = Corner(cell, root);
        return std::abs(c.x - x) < 1e-3f && std::abs(c.y - y) < 1e-3f;
    };
    layout();
    EXPECT_TRUE(at(cells[0], 0, 0));
    EXPECT_TRUE(at(cells[3], 0, 110));

    cells[3]->GetTransform().SetSiblingIndex(0);
    layout();
    EXPECT_TRUE(at(cells[3], 0, 0));
    EXPECT_TRUE(at(cells[0], 110, 0));
    EXPECT_TRUE(at(cells[2], 0, 110));

    // Moved out: the others close up; moved back in at the end.
    GameObject* elsewhere = ui.MakeUIObject("elsewhere");
    cells[3]->GetTransform().SetParent(&elsewhere->GetTransform(), WorldPositionStays);
    layout();
    EXPECT_TRUE(at(cells[0], 0, 0));
    EXPECT_TRUE(at(cells[2], 220, 0));
    cells[3]->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
    layout();
    EXPECT_TRUE(at(cells[3], 0, 110));

    // A layout element that excludes its cell, then removed.
    UICore::LayoutElement* e = ui.Add<UICore::LayoutElement>(cells[0]);
    e->m_ExcludeFromLayout = true;
    layout();
    EXPECT_TRUE(at(cells[1], 0, 0));
    EXPECT_TRUE(at(cells[3], 220, 0));
    layoutchildcachetests::Destroy(e);
    layout();
    EXPECT_TRUE(at(cells[0], 0, 0));
    EXPECT_TRUE(at(cells[3], 0, 110));

    // A vertical group added to a cell places the cell's own child; disabled, it leaves it be.
    GameObject* inner = ui.MakeUIObject("inner", cells[1]);
    inner->Activate();
    UI::RectTransform& innerRect = layoutchildcachetests::NativeRect(inner);
    innerRect.SetAnchoredPosition(Vector2f(33, 44));
    layout();
    EXPECT_EQ(33.0f, innerRect.GetAnchoredPosition().x);
    UICore::VerticalLayoutGroup* nested = ui.Add<UICore::VerticalLayoutGroup>(cells[1]);
    layout();
    EXPECT_NEAR(0.0f, Corner(inner, cells[1]).x, 1e-3f);
    EXPECT_NEAR(100.0f, innerRect.GetRect().width, 1e-3f);
    layoutchildcachetests::Enable(nested, false);
    innerRect.SetAnchoredPosition(Vector2f(33, 44));
    layout();
    EXPECT_EQ(33.0f, innerRect.GetAnchoredPosition().x);
    layoutchildcachetests::Enable(nested, true);
    layout();
    EXPECT_NEAR(0.0f, Corner(inner, cells[1]).x, 1e-3f);

    // A content size fitter on a cell sizes its height after the grid placed it (the grid's last
    // pass writes the width again), until disabled or removed.
    UICore::LayoutElement* size = ui.Add<UICore::LayoutElement>(cells[2]);
    size->m_PreferredHeight = 70;
    layout();
    EXPECT_NEAR(100.0f, layoutchildcachetests::NativeRect(cells[2]).GetRect().height, 1e-3f);
    UICore::ContentSizeFitter* fitter = ui.Add<UICore::ContentSizeFitter>(cells[2]);
    fitter->m_HeightRule = UICore::kFitPreferred;
    layout();
    EXPECT_NEAR(70.0f, layoutchildcachetests::NativeRect(cells[2]).GetRect().height, 1e-3f);
    layoutchildcachetests::Enable(fitter, false);
    layout();
    EXPECT_NEAR(100.0f, layoutchildcachetests::NativeRect(cells[2]).GetRect().height, 1e-3f);
    layoutchildcachetests::Enable(fitter, true);
    layout();
    EXPECT_NEAR(70.0f, layoutchildcachetests::NativeRect(cells[2]).GetRect().height, 1e-3f);
    layoutchildcachetests::Destroy(fitter);
    layout();
    EXPECT_NEAR(100.0f, layoutchildcachetests::NativeRect(cells[2]).GetRect().height, 1e-3f);
}

// The grid's writes store exactly what the rect transform's calls store, including a value within
// the rect's tolerance of the one held (kept as it is) and an off-centre pivot.
TEST_F(LayoutChildCacheTest, PlacementStoresWhatTheRectCallsStore)
{
    GameObject* root = ui.MakeUIObject("grid");
    uicoretest::UIWorld::RectOf(root)->set_sizeDelta(QuarnEngine::Vector2(330, 500));
    UICore::GridLayoutGroup* grid = ui.Add<UICore::GridLayoutGroup>(root);
    grid->SetCellSize(QuarnEngine::Vector2(31.3f, 17.7f));
    grid->SetCellSpacing(QuarnEngine::Vector2(2.1f, 3.3f));
    GameObject* cell = ui.MakeUIObject("cell", root);
    GameObject* twin = ui.MakeUIObject("twin");
    root->Activate();
    for (GameObject* go : {cell, twin})
    {
        UI::RectTransform& r = layoutchildcachetests::NativeRect(go);
        r.SetPivot(Vector2f(0.2f, 0.9f));
        r.SetAnchorMin(Vector2f(0.3f, 0.6f));
        r.SetAnchorMax(Vector2f(0.4f, 0.7f));
    }
    QuarnEngine::RectTransform* t = uicoretest::UIWorld::RectOf(twin);
    auto twinLayout = [&] {
        t->set_anchorMin(QuarnEngine::Vector2(0, 1));
        t->set_anchorMax(QuarnEngine::Vector2(0, 1));
        t->set_sizeDelta(QuarnEngine::Vector2(31.3f, 17.7f));
        t->SetEdgeInsetAndSize(0, 0, 31.3f);
        t->SetEdgeInsetAndSize(2, 0, 17.7f);
    };
    auto expectSame = [&](const char* what) {
        const UI::RectTransform& a = layoutchildcachetests::NativeRect(cell);
        const UI::RectTransform& b = layoutchildcachetests::NativeRect(twin);
        EXPECT_TRUE(layoutchildcachetests::SameBits(a.GetAnchorMin(), b.GetAnchorMin())) << what;
        EXPECT_TRUE(layoutchildcachetests::SameBits(a.GetAnchorMax(), b.GetAnchorMax())) << what;
        EXPECT_TRUE(layoutchildcachetests::SameBits(a.GetSizeDelta(), b.GetSizeDelta())) << what;
        EXPECT_TRUE(layoutchildcachetests::SameBits(a.GetAnchoredPosition(), b.GetAnchoredPosition())) << what;
    };
    UICore::LayoutRebuildTask::RebuildNow(uicoretest::UIWorld::RectOf(root));
    twinLayout();
    expectSame("first layout");
    // Both moved a few units in the last place off the placed x (the setter keeps a value that
    // close, so it goes far away first): neither the layout nor the calls replace it.
    const float placedX = layoutchildcachetests::NativeRect(cell).GetAnchoredPosition().x;
    const float nudgedX = std::nextafter(std::nextafter(placedX, 1e9f), 1e9f);
    for (GameObject* go : {cell, twin})
    {
        UI::RectTransform& r = layoutchildcachetests::NativeRect(go);
        r.SetAnchoredPosition(Vector2f(placedX + 50, r.GetAnchoredPosition().y));
        r.SetAnchoredPosition(Vector2f(nudgedX, r.GetAnchoredPosition().y));
    }
    ASSERT_EQ(nudgedX, layoutchildcachetests::NativeRect(cell).GetAnchoredPosition().x);
    UICore::LayoutRebuildTask::RebuildNow(uicoretest::UIWorld::RectOf(root));
    twinLayout();
    expectSame("nudged");
    EXPECT_EQ(nudgedX, layoutchildcachetests::NativeRect(cell).GetAnchoredPosition().x);
    // A real move is stored by both.
    grid->SetCellSpacing(QuarnEngine::Vector2(4.1f, 3.3f));
    grid->SetCellSize(QuarnEngine::Vector2(29.9f, 17.7f));
    UICore::LayoutRebuildTask::RebuildNow(uicoretest::UIWorld::RectOf(root));
    t->set_anchorMin(QuarnEngine::Vector2(0, 1));
    t->set_anchorMax(QuarnEngine::Vector2(0, 1));
    t->set_sizeDelta(QuarnEngine::Vector2(29.9f, 17.7f));
    t->SetEdgeInsetAndSize(0, 0, 29.9f);
    t->SetEdgeInsetAndSize(2, 0, 17.7f);
    expectSame("resized");
}
