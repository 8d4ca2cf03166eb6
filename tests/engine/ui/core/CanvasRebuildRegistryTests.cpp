// The rebuild registry's update: phases, ordering by depth, re-entry rules, failing targets and
// completion hooks, the clipping pass, and the clip-rectangle functions.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace canvasrebuildregistrytests
{
using UICore::CanvasRebuildRegistry;
typedef managed::Ref<uicoretest::RecordingTarget> TargetRef;

class CountingClipper : public managed::Object, public UICore::IClipProvider
{
public:
    int32_t calls = 0;
    bool fail = false;
    void ApplyClipping() override
    {
        ++calls;
        uicoretest::Trace().push_back("clip");
        if (fail)
            managed::RaiseException("System", "InvalidOperationException", "clipping failed");
    }
    managed::Object* GetClipperObject() override { return this; }
};

struct FixedRect : public UICore::IClipRectSource
{
    QuarnEngine::Rect r;
    explicit FixedRect(QuarnEngine::Rect rect) : r(rect) {}
    QuarnEngine::Rect GetCanvasRect() override { return r; }
};

TargetRef g_Appended;

class CanvasRebuildRegistryTest : public ::testing::Test
{
protected:
    uicoretest::UIWorld world;
    CanvasRebuildRegistry* Registry() { return CanvasRebuildRegistry::GetInstance(); }
};
} // namespace canvasrebuildregistrytests

using canvasrebuildregistrytests::CanvasRebuildRegistryTest;
using UICore::CanvasRebuildRegistry;

TEST_F(CanvasRebuildRegistryTest, LayoutTargetsRunEachPhaseOnceShallowestFirstThenGraphics)
{
    GameObject* root = world.MakeUIObject("root");
    GameObject* mid = world.MakeUIObject("mid", root);
    GameObject* deep = world.MakeUIObject("deep", mid);
    GameObject* deeper = world.MakeUIObject("deeper", deep);
    canvasrebuildregistrytests::TargetRef d3 = uicoretest::MakeTarget("d3"), d1 = uicoretest::MakeTarget("d1"),
                                          d2 = uicoretest::MakeTarget("d2"), g = uicoretest::MakeTarget("g");
    d3->transform = uicoretest::UIWorld::RectOf(deeper);
    d1->transform = uicoretest::UIWorld::RectOf(mid);
    d2->transform = uicoretest::UIWorld::RectOf(deep);
    EXPECT_TRUE(CanvasRebuildRegistry::TryRegisterForLayout(d3.Get()));
    EXPECT_FALSE(CanvasRebuildRegistry::TryRegisterForLayout(d3.Get()));
    CanvasRebuildRegistry::RegisterForLayout(d1.Get());
    CanvasRebuildRegistry::RegisterForLayout(d2.Get());
    EXPECT_TRUE(CanvasRebuildRegistry::TryRegisterForGraphics(g.Get()));
    EXPECT_FALSE(CanvasRebuildRegistry::TryRegisterForGraphics(g.Get()));
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("d1:0 d2:0 d3:0 d1:1 d2:1 d3:1 d1:2 d2:2 d3:2 d1:LD d2:LD d3:LD g:3 g:4 g:GD",
              uicoretest::TraceText());
    EXPECT_EQ(0, Registry()->LayoutQueueCount());
    EXPECT_EQ(0, Registry()->GraphicQueueCount());
    // A second update in the frame finds nothing to do.
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("", uicoretest::TraceText());
}

TEST_F(CanvasRebuildRegistryTest, RegistrationDuringThePhasesFollowsTheRules)
{
    canvasrebuildregistrytests::TargetRef layout = uicoretest::MakeTarget("a");
    canvasrebuildregistrytests::TargetRef graphic = uicoretest::MakeTarget("g");
    canvasrebuildregistrytests::g_Appended = uicoretest::MakeTarget("late");
    layout->onPhase = [](uicoretest::RecordingTarget*, UICore::RebuildPhase phase) {
        if (phase == UICore::kRebuildLayout)
            CanvasRebuildRegistry::RegisterForLayout(canvasrebuildregistrytests::g_Appended.Get());
    };
    graphic->onPhase = [](uicoretest::RecordingTarget* self, UICore::RebuildPhase phase) {
        if (phase == UICore::kRebuildBeforeRender)
            uicoretest::Trace().push_back(CanvasRebuildRegistry::TryRegisterForGraphics(self) ? "accepted" : "refused");
    };
    CanvasRebuildRegistry::RegisterForLayout(layout.Get());
    CanvasRebuildRegistry::RegisterForGraphics(graphic.Get());
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("a:0 a:1 late:1 a:2 late:2 a:LD late:LD g:3 refused g:4 g:GD", uicoretest::TraceText());
    EXPECT_TRUE(behaviourtest::LogContains("Graphic registration refused"));
    canvasrebuildregistrytests::g_Appended = nullptr;
}

// A target registered to run before the passes runs once per registration, ahead of every
// layout target's phases and outside the layout pass; one it registers meanwhile runs in the same
// update.
TEST_F(CanvasRebuildRegistryTest, TargetsRegisteredBeforeThePassesRunOnceOutsideThem)
{
    canvasrebuildregistrytests::TargetRef before = uicoretest::MakeTarget("b"), layout = uicoretest::MakeTarget("a");
    canvasrebuildregistrytests::g_Appended = uicoretest::MakeTarget("late");
    before->onPhase = [](uicoretest::RecordingTarget*, UICore::RebuildPhase) {
        uicoretest::Trace().push_back(CanvasRebuildRegistry::IsLayoutPassRunning() ? "inside" : "outside");
        CanvasRebuildRegistry::TryRegisterBeforePasses(canvasrebuildregistrytests::g_Appended.Get());
    };
    CanvasRebuildRegistry::RegisterForLayout(layout.Get());
    EXPECT_TRUE(CanvasRebuildRegistry::TryRegisterBeforePasses(before.Get()));
    EXPECT_FALSE(CanvasRebuildRegistry::TryRegisterBeforePasses(before.Get()));
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("b:0 outside late:0 a:0 a:1 a:2 a:LD", uicoretest::TraceText());
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("", uicoretest::TraceText()) << "each registration runs once";
    canvasrebuildregistrytests::g_Appended = nullptr;
}

TEST_F(CanvasRebuildRegistryTest, FailingAndDestroyedTargetsAreContained)
{
    canvasrebuildregistrytests::TargetRef bad = uicoretest::MakeTarget("bad");
    canvasrebuildregistrytests::TargetRef good = uicoretest::MakeTarget("good");
    canvasrebuildregistrytests::TargetRef gone = uicoretest::MakeTarget("gone");
    bad->throwInPhase = UICore::kRebuildBeforeLayout;
    gone->gone = true;
    CanvasRebuildRegistry::RegisterForLayout(bad.Get());
    CanvasRebuildRegistry::RegisterForLayout(good.Get());
    CanvasRebuildRegistry::RegisterForGraphics(gone.Get());
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    const std::string trace = uicoretest::TraceText();
    EXPECT_NE(std::string::npos, trace.find("bad:1")) << trace;
    EXPECT_NE(std::string::npos, trace.find("bad:2")) << trace;
    EXPECT_NE(std::string::npos, trace.find("bad:LD")) << trace;
    EXPECT_NE(std::string::npos, trace.find("good:0")) << trace;
    EXPECT_NE(std::string::npos, trace.find("gone:GD")) << trace;
    EXPECT_EQ(std::string::npos, trace.find("gone:3")) << trace;
    EXPECT_TRUE(behaviourtest::LogContains("rebuild failed"));
}

// A throwing completion hook or clip provider leaves the pass flags cleared: a later graphic
// registration is still taken.
TEST_F(CanvasRebuildRegistryTest, ThrowingHooksAndClippersLeaveTheRegistryUsable)
{
    canvasrebuildregistrytests::TargetRef layout = uicoretest::MakeTarget("l");
    canvasrebuildregistrytests::TargetRef graphic = uicoretest::MakeTarget("g");
    canvasrebuildregistrytests::TargetRef other = uicoretest::MakeTarget("o");
    layout->throwInLayoutDone = true;
    graphic->throwInGraphicsDone = true;
    managed::Ref<canvasrebuildregistrytests::CountingClipper> clipper =
        managed::New<canvasrebuildregistrytests::CountingClipper>();
    clipper->fail = true;
    UICore::ClipperList::Register(clipper.Get());
    CanvasRebuildRegistry::RegisterForLayout(layout.Get());
    CanvasRebuildRegistry::RegisterForGraphics(graphic.Get());
    CanvasRebuildRegistry::RegisterForGraphics(other.Get());
    uicoretest::Trace().clear();
    Registry()->RunUpdate();
    EXPECT_EQ("l:0 l:1 l:2 l:LD clip g:3 o:3 g:4 o:4 g:GD o:GD", uicoretest::TraceText());
    EXPECT_FALSE(CanvasRebuildRegistry::IsLayoutPassRunning());
    EXPECT_FALSE(CanvasRebuildRegistry::IsGraphicPassRunning());
    EXPECT_EQ(0, Registry()->LayoutQueueCount());
    EXPECT_EQ(0, Registry()->GraphicQueueCount());
    EXPECT_TRUE(CanvasRebuildRegistry::TryRegisterForGraphics(graphic.Get()));
    graphic->throwInGraphicsDone = false;
    UICore::ClipperList::Unregister(clipper.Get());
    Registry()->RunUpdate();
    EXPECT_EQ(1, clipper->calls);
}

TEST_F(CanvasRebuildRegistryTest, UnregisterCallsTheHooksOfTheSidesNotRunning)
{
    canvasrebuildregistrytests::TargetRef t = uicoretest::MakeTarget("t");
    uicoretest::Trace().clear();
    CanvasRebuildRegistry::Unregister(t.Get());
    EXPECT_EQ("t:LD t:GD", uicoretest::TraceText());
    CanvasRebuildRegistry::RegisterForLayout(t.Get());
    CanvasRebuildRegistry::RegisterForGraphics(t.Get());
    CanvasRebuildRegistry::Unregister(t.Get());
    EXPECT_FALSE(Registry()->InLayoutQueue(t.Get()));
    EXPECT_FALSE(Registry()->InGraphicQueue(t.Get()));
}

TEST_F(CanvasRebuildRegistryTest, ClipRectangles)
{
    using QuarnEngine::Rect;
    const Rect i = UICore::ClipRectMath::IntersectRects(Rect(0, 0, 10, 10), Rect(5, 5, 10, 10));
    EXPECT_EQ(5, i.get_x());
    EXPECT_EQ(5, i.get_y());
    EXPECT_EQ(5, i.get_width());
    EXPECT_EQ(5, i.get_height());
    bool valid = true;
    Rect r = UICore::ClipRectMath::FindClipRect(nullptr, 0, valid);
    EXPECT_FALSE(valid);
    EXPECT_EQ(0, r.get_width());
    canvasrebuildregistrytests::FixedRect one(Rect(10, 20, 100, 50));
    UICore::IClipRectSource* single[] = {&one};
    r = UICore::ClipRectMath::FindClipRect(single, 1, valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(10, r.get_x());
    EXPECT_EQ(20, r.get_y());
    EXPECT_EQ(100, r.get_width());
    EXPECT_EQ(50, r.get_height());
    canvasrebuildregistrytests::FixedRect touching(Rect(110, 20, 10, 10));
    canvasrebuildregistrytests::FixedRect apart(Rect(500, 500, 10, 10));
    UICore::IClipRectSource* edge[] = {&one, &touching};
    r = UICore::ClipRectMath::FindClipRect(edge, 2, valid);
    EXPECT_FALSE(valid);
    UICore::IClipRectSource* disjoint[] = {&one, &apart};
    r = UICore::ClipRectMath::FindClipRect(disjoint, 2, valid);
    EXPECT_FALSE(valid);
    EXPECT_EQ(0, r.get_x());
}
