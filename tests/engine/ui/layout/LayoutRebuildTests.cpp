// Layout rebuild: finding the layout root, one task per root, the four passes in order, disabled
// drivers, pooled tasks; layout queries resolved by priority.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "engine/object/Behaviour.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace layoutrebuildtests
{
using UICore::CanvasRebuildRegistry;
using UICore::LayoutRebuildTask;
using uicoretest::LayoutProbe;
using uicoretest::SelfFitter;

void Enable(managed::Object* behaviour, bool on)
{
    static_cast<Behaviour*>(static_cast<Object*>(static_cast<QuarnEngine::Object*>(behaviour)->m_CachedPtr))
        ->SetEnabled(on);
}

class LayoutRebuildTest : public ::testing::Test
{
protected:
    LayoutProbe* Probe(GameObject* go, const char* name)
    {
        LayoutProbe* p = ui.Add<LayoutProbe>(go);
        p->name = name;
        return p;
    }
    CanvasRebuildRegistry* Registry() { return CanvasRebuildRegistry::GetInstance(); }
    QuarnEngine::RectTransform* QueuedRoot(int32_t i)
    {
        LayoutRebuildTask* task = dynamic_cast<LayoutRebuildTask*>(Registry()->m_LayoutQueue[i].target);
        return task != nullptr ? task->GetRoot() : nullptr;
    }
    uicoretest::UIWorld ui;
};
} // namespace layoutrebuildtests

using layoutrebuildtests::LayoutRebuildTest;
using UICore::LayoutQuery;
using UICore::LayoutRebuildTask;

TEST_F(LayoutRebuildTest, MarkingFindsTheTopOfTheGroupChainOnce)
{
    GameObject* top = ui.MakeUIObject("top");
    GameObject* grand = ui.MakeUIObject("grand", top);
    GameObject* parent = ui.MakeUIObject("parent", grand);
    GameObject* leaf = ui.MakeUIObject("leaf", parent);
    GameObject* sibling = ui.MakeUIObject("sibling", parent);
    GameObject* loose = ui.MakeUIObject("loose", top);
    Probe(grand, "g");
    layoutrebuildtests::LayoutProbe* parentGroup = Probe(parent, "p");
    top->Activate();
    Registry()->RunUpdate();

    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(leaf));
    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(leaf));
    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(sibling));
    ASSERT_EQ(1, Registry()->LayoutQueueCount());
    EXPECT_EQ(uicoretest::UIWorld::RectOf(grand), QueuedRoot(0));
    const int32_t idle = LayoutRebuildTask::PoolCountInactive();
    // Neither a group above nor a driver of its own: nothing.
    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(loose));
    EXPECT_EQ(1, Registry()->LayoutQueueCount());
    EXPECT_EQ(idle, LayoutRebuildTask::PoolCountInactive()) << "refused tasks go straight back";
    Registry()->RunUpdate();
    EXPECT_EQ(0, Registry()->LayoutQueueCount());

    // A disabled group on the parent ends the walk: the leaf has no driver, nothing is queued.
    layoutrebuildtests::Enable(parentGroup, false);
    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(leaf));
    EXPECT_EQ(0, Registry()->LayoutQueueCount());
    // The parent itself, with no active driver and no group above it... its grand group counts.
    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(parent));
    ASSERT_EQ(1, Registry()->LayoutQueueCount());
    EXPECT_EQ(uicoretest::UIWorld::RectOf(grand), QueuedRoot(0));
    Registry()->RunUpdate();
}

TEST_F(LayoutRebuildTest, TheFourPassesRunWidthsThenHeightsBottomUpAndTopDown)
{
    GameObject* root = ui.MakeUIObject("root");
    GameObject* child = ui.MakeUIObject("child", root);
    GameObject* grandchild = ui.MakeUIObject("grandchild", child);
    Probe(root, "r");
    layoutrebuildtests::SelfFitter* fitter = ui.Add<layoutrebuildtests::SelfFitter>(child);
    fitter->name = "f";
    Probe(child, "c");
    Probe(grandchild, "gc");
    root->Activate();
    Registry()->RunUpdate();
    uicoretest::Trace().clear();
    LayoutRebuildTask::RebuildNow(uicoretest::UIWorld::RectOf(root));
    EXPECT_EQ("gc:MW c:MW r:MW r:DW f:DW c:DW gc:DW gc:MH c:MH r:MH r:DH f:DH c:DH gc:DH", uicoretest::TraceText());

    // A disabled group still lets the children be measured; the rect is not driven, nor below.
    layoutrebuildtests::LayoutProbe* rootProbe = dynamic_cast<layoutrebuildtests::LayoutProbe*>(
        ui.Wrap(root->QueryComponentByType(TypeOf<ManagedBehaviour>())));
    ASSERT_NE(nullptr, rootProbe);
    layoutrebuildtests::Enable(rootProbe, false);
    uicoretest::Trace().clear();
    LayoutRebuildTask::RebuildNow(uicoretest::UIWorld::RectOf(root));
    EXPECT_EQ("gc:MW c:MW gc:MH c:MH", uicoretest::TraceText());
}

TEST_F(LayoutRebuildTest, QueuedTasksRunInTheLayoutPhaseAndReturnToThePool)
{
    GameObject* root = ui.MakeUIObject("root");
    Probe(root, "r");
    root->Activate();
    Registry()->RunUpdate();
    const int32_t all = LayoutRebuildTask::PoolCountAll();
    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(root));
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("r:MW r:DW r:MH r:DH", uicoretest::TraceText());
    EXPECT_EQ(LayoutRebuildTask::PoolCountAll(), LayoutRebuildTask::PoolCountInactive());
    LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(root));
    Registry()->RunUpdate();
    EXPECT_LE(LayoutRebuildTask::PoolCountAll(), all + 1) << "tasks are reused";
}

TEST_F(LayoutRebuildTest, QueriesResolveByPriorityThenSize)
{
    GameObject* go = ui.MakeUIObject("sized");
    layoutrebuildtests::LayoutProbe* a = Probe(go, "a");
    layoutrebuildtests::LayoutProbe* b = Probe(go, "b");
    go->Activate();
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(go);
    // Nothing reported: the fallback; no rect: 0.
    EXPECT_EQ(7.0f, LayoutQuery::Resolve(rect, &UICore::ILayoutSource::PreferredWidth, 7.0f));
    EXPECT_EQ(0.0f, LayoutQuery::Resolve(nullptr, &UICore::ILayoutSource::PreferredWidth, 7.0f));
    struct Case
    {
        int32_t pa;
        float va;
        int32_t pb;
        float vb;
        float expected;
        const char* winner;
    };
    const Case cases[] = {
        {1, 30, 1, 50, 50, "b"}, // equal priority: the larger value
        {2, 10, 1, 50, 10, "a"}, // higher priority wins even when smaller
        {1, 50, 1, 50, 50, "a"}, // a tie keeps the earlier component
        {3, -1, 1, 20, 20, "b"}, // a negative value reports nothing
    };
    for (const Case& c : cases)
    {
        a->priority = c.pa;
        a->values[1] = c.va;
        b->priority = c.pb;
        b->values[1] = c.vb;
        QuarnEngine::Component* source = nullptr;
        EXPECT_EQ(c.expected, LayoutQuery::Resolve(rect, &UICore::ILayoutSource::PreferredWidth, 0.0f, &source));
        EXPECT_EQ(c.winner == std::string("a") ? static_cast<QuarnEngine::Component*>(a)
                                                : static_cast<QuarnEngine::Component*>(b),
                  source);
    }
    // A disabled source is skipped; the preferred size is never below the minimum.
    layoutrebuildtests::Enable(a, false);
    b->priority = 1;
    b->values[0] = 80;
    b->values[1] = 20;
    EXPECT_EQ(80.0f, LayoutQuery::PreferredWidth(rect));
    EXPECT_EQ(80.0f, LayoutQuery::MinAlong(rect, 0));
    b->values[5] = 2;
    EXPECT_EQ(2.0f, LayoutQuery::FlexibleAlong(rect, 1));
}

// A rect whose driven properties are reapplied is marked for rebuild through the subscription.
TEST_F(LayoutRebuildTest, ReappliedDrivenPropertiesMarkTheRect)
{
    GameObject* root = ui.MakeUIObject("driven");
    Probe(root, "d");
    root->Activate();
    Registry()->RunUpdate();
    (void)LayoutRebuildTask::PoolCountAll(); // makes the class's static state (the subscription)
    QuarnEngine::RectTransform::SendReapplyDrivenProperties(uicoretest::UIWorld::RectOf(root));
    ASSERT_EQ(1, Registry()->LayoutQueueCount());
    EXPECT_EQ(uicoretest::UIWorld::RectOf(root), QueuedRoot(0));
    Registry()->RunUpdate();
}

// A rect's layout components are remembered between rebuilds; adding, removing, enabling and
// disabling one (or deactivating its object) is seen by the very next query and rebuild.
TEST_F(LayoutRebuildTest, RememberedComponentsFollowAddingRemovingEnablingAndDisabling)
{
    GameObject* root = ui.MakeUIObject("root");
    GameObject* child = ui.MakeUIObject("child", root);
    layoutrebuildtests::LayoutProbe* a = Probe(child, "a");
    a->values[1] = 30;
    root->Activate();
    Registry()->RunUpdate();
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(child);
    QuarnEngine::RectTransform* rootRect = uicoretest::UIWorld::RectOf(root);
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));
    // The root has no layout component: the child is no part of a group.
    EXPECT_FALSE(UICore::LayoutParticipants::Of(rootRect)->anyGroup);

    layoutrebuildtests::LayoutProbe* b = Probe(child, "b");
    b->values[1] = 50;
    EXPECT_EQ(50.0f, LayoutQuery::PreferredWidth(rect));
    layoutrebuildtests::Enable(b, false);
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));
    layoutrebuildtests::Enable(b, true);
    EXPECT_EQ(50.0f, LayoutQuery::PreferredWidth(rect));
    DestroyObjectImmediate(static_cast<Object*>(static_cast<QuarnEngine::Object*>(
                               static_cast<managed::Object*>(b))->m_CachedPtr),
                           true);
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));
    child->Deactivate();
    EXPECT_EQ(0.0f, LayoutQuery::PreferredWidth(rect));
    child->Activate();
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));

    // A group added to the root drives the child on the next rebuild, and stops when disabled.
    layoutrebuildtests::LayoutProbe* group = Probe(root, "g");
    EXPECT_TRUE(UICore::LayoutParticipants::Of(rootRect)->anyActiveGroup);
    uicoretest::Trace().clear();
    LayoutRebuildTask::RebuildNow(rootRect);
    EXPECT_EQ("a:MW g:MW g:DW a:DW a:MH g:MH g:DH a:DH", uicoretest::TraceText());
    layoutrebuildtests::Enable(group, false);
    uicoretest::Trace().clear();
    LayoutRebuildTask::RebuildNow(rootRect);
    EXPECT_EQ("a:MW a:MH", uicoretest::TraceText());
    // Forgetting every rect changes no answer.
    UICore::LayoutParticipants::Sweep();
    EXPECT_EQ(0u, UICore::LayoutParticipants::CachedRectCount());
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));
}

// An entry outlives changes on other objects (its own components unchanged) and is filled again
// when its object's behaviour gets another script instance.
TEST_F(LayoutRebuildTest, RememberedComponentsSurviveChangesElsewhereAndFollowANewScript)
{
    GameObject* root = ui.MakeUIObject("root");
    GameObject* a = ui.MakeUIObject("a", root);
    GameObject* b = ui.MakeUIObject("b", root);
    layoutrebuildtests::LayoutProbe* probe = Probe(a, "a");
    probe->values[1] = 30;
    root->Activate();
    Registry()->RunUpdate();
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(a);
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));
    layoutrebuildtests::LayoutProbe* other = Probe(b, "b");
    other->values[1] = 70;
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));
    EXPECT_EQ(70.0f, LayoutQuery::PreferredWidth(uicoretest::UIWorld::RectOf(b)));
    layoutrebuildtests::Enable(other, false);
    EXPECT_EQ(30.0f, LayoutQuery::PreferredWidth(rect));
    // The same behaviour now runs a self driver: no source is left, one self driver is.
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(
        static_cast<Object*>(static_cast<QuarnEngine::Object*>(static_cast<managed::Object*>(probe))->m_CachedPtr));
    behaviour->SetClass(uicoretest::SelfFitter::StaticClass(), nullptr);
    EXPECT_EQ(0.0f, LayoutQuery::PreferredWidth(rect));
    const UICore::LayoutParticipants* p = UICore::LayoutParticipants::Of(rect);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->sources.empty());
    ASSERT_EQ(1u, p->drivers.size());
    EXPECT_TRUE(p->drivers[0].self);
}

// The passes walk a group's children straight from the hierarchy, skipping those without layout
// components: a child that gains, loses, enables or disables one, a new, moved, reordered or
// deactivated child, and a child that is a plain transform are all seen by the next rebuild.
TEST_F(LayoutRebuildTest, ChildWalkFollowsComponentAndHierarchyChanges)
{
    GameObject* root = ui.MakeUIObject("root");
    GameObject* c1 = ui.MakeUIObject("c1", root);
    GameObject* c2 = ui.MakeUIObject("c2", root);
    GameObject* c3 = ui.MakeUIObject("c3", root);
    GameObject* plain = CreateGameObjectWithComponents("plain", "Transform", nullptr);
    plain->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
    ui.objects.push_back(plain);
    Probe(c1, "a");
    layoutrebuildtests::LayoutProbe* b = Probe(c3, "b");
    Probe(root, "g");
    root->Activate();
    Registry()->RunUpdate();
    QuarnEngine::RectTransform* rootRect = uicoretest::UIWorld::RectOf(root);
    // The four passes for the children in order under the group g.
    auto expected = [](std::initializer_list<const char*> kids) {
        std::string text;
        for (const char* pass : {"W", "H"})
        {
            for (const char* k : kids)
                text += std::string(k) + ":M" + pass + " ";
            text += std::string("g:M") + pass + " g:D" + pass + " ";
            for (const char* k : kids)
                text += std::string(k) + ":D" + pass + " ";
        }
        text.pop_back();
        return text;
    };
    auto rebuild = [&] {
        uicoretest::Trace().clear();
        LayoutRebuildTask::RebuildNow(rootRect);
        return uicoretest::TraceText();
    };
    EXPECT_EQ(expected({"a", "b"}), rebuild());
    // Adding a layout component to a child that had none.
    layoutrebuildtests::LayoutProbe* c = Probe(c2, "c");
    EXPECT_EQ(expected({"a", "c", "b"}), rebuild());
    // Disabling and enabling it again.
    layoutrebuildtests::Enable(c, false);
    EXPECT_EQ(expected({"a", "b"}), rebuild());
    layoutrebuildtests::Enable(c, true);
    EXPECT_EQ(expected({"a", "c", "b"}), rebuild());
    // Sibling order.
    c3->GetTransform().SetSiblingIndex(0);
    EXPECT_EQ(expected({"b", "a", "c"}), rebuild());
    // Removing it.
    DestroyObjectImmediate(static_cast<Object*>(static_cast<QuarnEngine::Object*>(
                               static_cast<managed::Object*>(c))->m_CachedPtr),
                           true);
    EXPECT_EQ(expected({"b", "a"}), rebuild());
    // A deactivated child, a child moved away and a new child.
    c1->Deactivate();
    EXPECT_EQ(expected({"b"}), rebuild());
    c1->Activate();
    GameObject* elsewhere = ui.MakeUIObject("elsewhere");
    c3->GetTransform().SetParent(&elsewhere->GetTransform(), WorldPositionStays);
    EXPECT_EQ(expected({"a"}), rebuild());
    (void)b;
    GameObject* c4 = ui.MakeUIObject("c4", root);
    Probe(c4, "d");
    EXPECT_EQ(expected({"a", "d"}), rebuild());
}

TEST_F(LayoutRebuildTest, EdgeInsetInOneCallMatchesThePropertyRoundTrips)
{
    // Layout groups place children through the one-call form; it must write what reading and
    // writing the four properties writes, on either axis and edge, with an off-centre pivot.
    for (int32_t edge : {0, 1, 2, 3, 9})
    {
        GameObject* go = ui.MakeUIObject("edge");
        QuarnEngine::RectTransform* r = uicoretest::UIWorld::RectOf(go);
        const QuarnEngine::Vector2 start(0.3f, 0.6f), pivot(0.2f, 0.9f);
        r->set_anchorMin(start);
        r->set_anchorMax(start);
        r->set_sizeDelta(QuarnEngine::Vector2(40, 50));
        r->set_anchoredPosition(QuarnEngine::Vector2(7, -3));
        r->set_pivot(pivot);
        r->SetEdgeInsetAndSize(edge, 12.5f, 64);

        const int axis = (edge == 2 || edge == 3) ? 1 : 0;
        const bool far = edge == 1 || edge == 2;
        QuarnEngine::Vector2 anchor = start, size(40, 50), position(7, -3);
        (axis == 0 ? anchor.x : anchor.y) = far ? 1.0f : 0.0f;
        (axis == 0 ? size.x : size.y) = 64;
        const float p = axis == 0 ? pivot.x : pivot.y;
        (axis == 0 ? position.x : position.y) = far ? -12.5f - (1.0f - p) * 64 : 12.5f + p * 64;
        EXPECT_EQ(r->get_anchorMin().x, anchor.x) << edge;
        EXPECT_EQ(r->get_anchorMin().y, anchor.y) << edge;
        EXPECT_EQ(r->get_anchorMax().x, anchor.x) << edge;
        EXPECT_EQ(r->get_anchorMax().y, anchor.y) << edge;
        EXPECT_EQ(r->get_sizeDelta().x, size.x) << edge;
        EXPECT_EQ(r->get_sizeDelta().y, size.y) << edge;
        EXPECT_EQ(r->get_anchoredPosition().x, position.x) << edge;
        EXPECT_EQ(r->get_anchoredPosition().y, position.y) << edge;
    }
}

// Rects asked about outside any rebuild (marked with no group above them, so nothing is queued
// and no rebuild runs: what a cloned list's rows do) and then destroyed are not remembered for
// ever: thousands of them leave the table bounded, and a live rect still answers.
TEST_F(LayoutRebuildTest, RectsAskedAboutWithoutARebuildAreForgottenOnceDestroyed)
{
    GameObject* top = ui.MakeUIObject("top");
    GameObject* kept = ui.MakeUIObject("kept", top);
    Probe(kept, "k");
    top->Activate();
    Registry()->RunUpdate();
    size_t most = 0;
    for (int i = 0; i < 12000; ++i)
    {
        GameObject* row = ui.MakeUIObject("row", top);
        row->Activate();
        LayoutRebuildTask::MarkForRebuild(uicoretest::UIWorld::RectOf(row));
        DestroyObjectImmediate(row, true);
        ui.objects.pop_back();
        most = std::max(most, UICore::LayoutParticipants::CachedRectCount());
    }
    EXPECT_EQ(0, Registry()->LayoutQueueCount()) << "no rebuild was asked for";
    EXPECT_LE(most, 4096u + 64u) << "the destroyed rects' entries gathered";
    EXPECT_TRUE(UICore::LayoutParticipants::Of(uicoretest::UIWorld::RectOf(kept))->anyActiveGroup);
}
