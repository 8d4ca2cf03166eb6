#include <gtest/gtest.h>
#include <ctime>
#include <string>
#include <vector>
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace rendererobjecttests
{
// Counted by the test renderer kind's message callbacks (RendererObjectTests.cpp).
extern int g_Visible;
extern int g_Invisible;
extern std::vector<void*> g_VisibleOrder;
// The test kind's transform update function (RendererObjectTests.cpp).
void RegisterTestUpdateCallbacks();
} // namespace rendererobjecttests

namespace rendererscenetests
{
class RendererSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallRendererSceneServices();
        rendererobjecttests::g_Visible = rendererobjecttests::g_Invisible = 0;
        rendererobjecttests::g_VisibleOrder.clear();
        ASSERT_EQ(GetRendererScene().GetNodeCount(), 0);
    }
    void TearDown() override
    {
        for (GameObject* go : m_Made)
            DestroyObjectImmediate(go, true);
        m_Made.clear();
        GetRendererScene().ApplyPendingChanges();
        GetRendererScene().ClearStaticOcclusion();
        EXPECT_EQ(GetRendererScene().GetNodeCount(), 0);
        UninstallRendererSceneServices();
    }
    Renderer* MakeRenderer(int layer = 0, bool active = true)
    {
        Renderer* r = graphicsobjecttestsupport::MakeMeshRendererObject("r", layer, active);
        m_Made.push_back(&r->GetGameObject());
        return r;
    }
    static BaseRenderer* NodeRenderer(int32_t handle) { return GetRendererScene().GetNodes()[handle].renderer; }
    std::vector<GameObject*> m_Made;
};

void VisibleDynamic(std::initializer_list<int32_t> indices)
{
    std::vector<int32_t> list(indices);
    RendererSceneVisibleLists lists;
    lists.dynamicIndices = list.data();
    lists.dynamicCount = uint32_t(list.size());
    GetCullingResultsReadyCallbacks().Invoke<const RendererSceneVisibleLists*>(&lists);
}
} // namespace rendererscenetests

using rendererscenetests::RendererSceneTest;

TEST_F(RendererSceneTest, AddAndRemoveMovesTheLastNodeIntoTheGap)
{
    RendererScene& scene = GetRendererScene();
    Renderer* a = MakeRenderer(4);
    Renderer* b = MakeRenderer();
    Renderer* c = MakeRenderer();
    ASSERT_EQ(scene.GetNodeCount(), 3);
    EXPECT_EQ(a->GetSceneHandle(), 0);
    EXPECT_EQ(c->GetSceneHandle(), 2);
    EXPECT_EQ(scene.GetNodes()[0].layer, 4u);
    EXPECT_EQ(scene.GetNodes()[0].occlusionIndex, -1);
    EXPECT_EQ(scene.GetVisibility()[2], 0);
    EXPECT_EQ(scene.GetStaticCount(), 0);
    EXPECT_EQ(scene.GetDynamicCount(), 3);

    scene.GetBounds()[2] = AABB(Vector3f(7, 8, 9), Vector3f(1, 1, 1));
    a->SetEnabled(false);
    EXPECT_EQ(a->GetSceneHandle(), -1);
    ASSERT_EQ(scene.GetNodeCount(), 2);
    EXPECT_EQ(c->GetSceneHandle(), 0);
    EXPECT_EQ(NodeRenderer(0), static_cast<BaseRenderer*>(c));
    EXPECT_EQ(scene.GetBounds()[0].center, Vector3f(7, 8, 9));
    EXPECT_EQ(b->GetSceneHandle(), 1);

    // Removing the last node just shrinks the arrays.
    b->SetEnabled(false);
    EXPECT_EQ(scene.GetNodeCount(), 1);
    EXPECT_EQ(c->GetSceneHandle(), 0);
}

TEST_F(RendererSceneTest, OutOfRangeHandlesAreRefused)
{
    RendererScene& scene = GetRendererScene();
    MakeRenderer();
    for (int32_t handle : {-1, 1, 1000})
    {
        BaseRenderer* removed = reinterpret_cast<BaseRenderer*>(1);
        const std::string log =
            graphicsobjecttestsupport::CaptureLogOf([&] { removed = scene.RemoveRenderer(handle); });
        EXPECT_NE(log.find("Invalid SceneHandle"), std::string::npos) << handle;
        EXPECT_EQ(removed, nullptr);
        EXPECT_EQ(scene.GetNodeCount(), 1);
    }
}

TEST_F(RendererSceneTest, ChangesWhileLockedWaitForApply)
{
    RendererScene& scene = GetRendererScene();
    Renderer* a = MakeRenderer();
    Renderer* b = MakeRenderer();
    Renderer* c = MakeRenderer(0, false);
    Renderer* d = MakeRenderer(0, false);
    ASSERT_EQ(scene.GetNodeCount(), 2);

    scene.Lock(true);
    c->GetGameObject().Activate(); // queued addition
    EXPECT_EQ(c->GetSceneHandle(), -1);
    a->SetEnabled(false); // queued removal: the node stays, marked
    EXPECT_EQ(scene.GetNodeCount(), 2);
    EXPECT_NE(scene.GetNodes()[0].flags & kSceneNodePendingRemovalBit, 0u);
    EXPECT_EQ(scene.GetPendingRemovals().size(), 1u);
    // Added and removed within one locked phase: no node in the end.
    d->GetGameObject().Activate();
    d->SetEnabled(false);
    // Removed and added again while locked: re-added after its removal ran.
    b->SetEnabled(false);
    b->SetEnabled(true);
    EXPECT_EQ(scene.GetNodeCount(), 2);
    scene.ApplyPendingChanges(); // still locked: nothing happens
    EXPECT_EQ(scene.GetNodeCount(), 2);
    scene.Lock(false);

    scene.ApplyPendingChanges();
    EXPECT_EQ(a->GetSceneHandle(), -1);
    EXPECT_EQ(d->GetSceneHandle(), -1);
    ASSERT_NE(b->GetSceneHandle(), -1);
    ASSERT_NE(c->GetSceneHandle(), -1);
    EXPECT_EQ(scene.GetNodeCount(), 2);
    EXPECT_EQ(NodeRenderer(b->GetSceneHandle()), static_cast<BaseRenderer*>(b));
    EXPECT_EQ(NodeRenderer(c->GetSceneHandle()), static_cast<BaseRenderer*>(c));
    for (int32_t i = 0; i < scene.GetNodeCount(); ++i)
        EXPECT_EQ(scene.GetNodes()[i].flags & kSceneNodePendingRemovalBit, 0u);
    EXPECT_TRUE(scene.GetPendingAdditions().empty());
    EXPECT_TRUE(scene.GetPendingRemovals().empty());
}

TEST_F(RendererSceneTest, BecameVisibleAndInvisibleOneFrameApart)
{
    RendererScene& scene = GetRendererScene();
    Renderer* a = MakeRenderer();
    Renderer* b = MakeRenderer();
    // Frame 1: a visible.
    rendererscenetests::VisibleDynamic({a->GetSceneHandle()});
    // A second camera reporting a again in the same frame sends nothing more.
    rendererscenetests::VisibleDynamic({a->GetSceneHandle()});
    EXPECT_EQ(rendererobjecttests::g_Visible, 1);
    EXPECT_TRUE(a->IsVisibleInScene());
    scene.EndOfFrame();
    EXPECT_EQ(rendererobjecttests::g_Invisible, 0);
    // Frame 2: a visible again, b for the first time.
    rendererscenetests::VisibleDynamic({a->GetSceneHandle(), b->GetSceneHandle()});
    EXPECT_EQ(rendererobjecttests::g_Visible, 2);
    scene.EndOfFrame();
    // Frame 3: nothing reported; the frame's end sends the invisible calls.
    EXPECT_EQ(rendererobjecttests::g_Invisible, 0);
    scene.EndOfFrame();
    EXPECT_EQ(rendererobjecttests::g_Invisible, 2);
    EXPECT_FALSE(a->IsVisibleInScene());
    // Frame 4: still nothing, no further calls.
    scene.EndOfFrame();
    EXPECT_EQ(rendererobjecttests::g_Invisible, 2);
    EXPECT_EQ(scene.GetVisibility()[0], 0);
}

TEST_F(RendererSceneTest, BecameVisibleGoesOutOnceAPerNodeInNodeOrderWhateverTheListOrder)
{
    RendererScene& scene = GetRendererScene();
    std::vector<Renderer*> r;
    for (int i = 0; i < 5; ++i)
        r.push_back(MakeRenderer());
    const auto order = [&](std::initializer_list<int> nodes)
    {
        std::vector<void*> expected;
        for (int n : nodes)
            expected.push_back(static_cast<void*>(r[size_t(n)]));
        return expected;
    };
    struct Case
    {
        std::initializer_list<int32_t> first, second;
        std::initializer_list<int> sent;
    } cases[] = {
        {{0, 2, 4}, {}, {0, 2, 4}},
        {{4, 1, 3}, {}, {1, 3, 4}},             // out of order: still node order
        {{1, 1, 3, 3}, {}, {1, 3}},             // repeated indices once
        {{-1, 2, 99}, {}, {2}},                 // out of range ignored
        {{3}, {1, 3, 4}, {3, 1, 4}},            // a second camera sends only what is new
        {{2, 0}, {4, 2, 2, 1}, {0, 2, 1, 4}},
    };
    for (const Case& c : cases)
    {
        rendererobjecttests::g_VisibleOrder.clear();
        rendererscenetests::VisibleDynamic(c.first);
        if (c.second.size() != 0)
            rendererscenetests::VisibleDynamic(c.second);
        EXPECT_EQ(rendererobjecttests::g_VisibleOrder, order(c.sent));
        // Two frames' ends: everything is invisible and unsent again.
        scene.EndOfFrame();
        scene.EndOfFrame();
    }
}

TEST_F(RendererSceneTest, RemovalQueuedDuringNotificationSkipsTheNode)
{
    RendererScene& scene = GetRendererScene();
    Renderer* a = MakeRenderer();
    Renderer* b = MakeRenderer();
    scene.Lock(true);
    a->SetEnabled(false);
    scene.Lock(false);
    // Culling still reports the old node; its renderer left and gets no call.
    rendererscenetests::VisibleDynamic({0, 1});
    EXPECT_EQ(rendererobjecttests::g_Visible, 1);
    EXPECT_TRUE(b->IsVisibleFlagSet());
    EXPECT_FALSE(a->IsVisibleFlagSet());
    scene.EndOfFrame(); // applies the removal
    EXPECT_EQ(scene.GetNodeCount(), 1);
    EXPECT_EQ(b->GetSceneHandle(), 0);
}

TEST_F(RendererSceneTest, DeactivatedWhilePendingCancelsTheAddition)
{
    RendererScene& scene = GetRendererScene();
    Renderer* a = MakeRenderer(0, false);
    scene.Lock(true);
    a->GetGameObject().Activate();
    ASSERT_EQ(scene.GetPendingAdditions().size(), 1u);
    EXPECT_EQ(scene.GetPendingAdditions()[0].renderer, a);
    a->GetGameObject().Deactivate();
    EXPECT_EQ(scene.GetPendingAdditions()[0].renderer, nullptr);
    scene.Lock(false);
    scene.ApplyPendingChanges();
    EXPECT_EQ(a->GetSceneHandle(), -1);
    EXPECT_EQ(scene.GetNodeCount(), 0);
}

TEST_F(RendererSceneTest, RefreshRenderersUpdatesTheBoundsOfOneKind)
{
    rendererobjecttests::RegisterTestUpdateCallbacks();
    InstallRendererSceneServices(); // the bounds go to this scene's array
    RendererScene& scene = GetRendererScene();
    Renderer* a = MakeRenderer();
    a->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    scene.RefreshRenderers(kRendererLine); // another kind: untouched
    EXPECT_EQ(a->GetTransformInfo().worldMatrix.Get(0, 3), 0.0f);
    scene.RefreshRenderers(a->GetRendererType());
    EXPECT_EQ(a->GetTransformInfo().worldMatrix.Get(0, 3), 1.0f);
    EXPECT_EQ(a->GetTransformInfo().worldMatrix.Get(2, 3), 3.0f);
    EXPECT_EQ(scene.GetBounds()[a->GetSceneHandle()].center, Vector3f(1, 2, 3));
}

// Frames that report only renderers visible the frame before send nothing and still mark them
// (no invisible call follows); one joining later, from either list order, is sent alone.
TEST_F(RendererSceneTest, SteadyFramesSendNothingAndAJoiningRendererIsSentAlone)
{
    RendererScene& scene = GetRendererScene();
    std::vector<Renderer*> r;
    for (int i = 0; i < 4; ++i)
        r.push_back(MakeRenderer());
    rendererscenetests::VisibleDynamic({0, 1, 2});
    scene.EndOfFrame();
    ASSERT_EQ(rendererobjecttests::g_Visible, 3);
    for (int frame = 0; frame < 3; ++frame)
    {
        rendererobjecttests::g_VisibleOrder.clear();
        rendererscenetests::VisibleDynamic({0, 1, 2});
        rendererscenetests::VisibleDynamic({2, 1});
        EXPECT_TRUE(rendererobjecttests::g_VisibleOrder.empty()) << "frame " << frame;
        EXPECT_EQ(scene.GetVisibility()[1], kSceneVisibleThisFrame | kSceneVisibleLastFrame);
        scene.EndOfFrame();
        EXPECT_EQ(rendererobjecttests::g_Invisible, 0);
    }
    // Node 3 joins: through a list in node order, then (next time) one out of order.
    for (bool ascending : {true, false})
    {
        rendererobjecttests::g_VisibleOrder.clear();
        rendererscenetests::VisibleDynamic({0, 1, 2});
        if (ascending)
            rendererscenetests::VisibleDynamic({1, 3});
        else
            rendererscenetests::VisibleDynamic({3, 0});
        ASSERT_EQ(rendererobjecttests::g_VisibleOrder.size(), 1u);
        EXPECT_EQ(rendererobjecttests::g_VisibleOrder[0], static_cast<void*>(r[3]));
        scene.EndOfFrame();
        // Node 3 unreported for a frame: invisible, so the next report sends it again.
        rendererscenetests::VisibleDynamic({0, 1, 2});
        scene.EndOfFrame();
    }
    EXPECT_EQ(rendererobjecttests::g_Invisible, 2);
}

// A wave of renderers switched off from scripts while culling holds the scene (their removals
// queued), asked about per renderer as the camera's lists are filtered, and some switched on
// again before the queue is applied, or a wave switched on while held (their additions queued)
// and partly off again: the answers follow a model of the queue, and the processor
// time of this thread (not the wall clock) grows with the count, not its square.
TEST_F(RendererSceneTest, AWaveOfQueuedRemovalsIsAnsweredPerRendererInTimeLinearInItsSize)
{
    RendererScene& scene = GetRendererScene();
    struct Row
    {
        int count;
        bool reenableHalf;
        bool startOff; // all off before, every one switched on in the wave
    };
    const Row rows[] = {{40, false, false},    {40, true, false},    {40, true, true},
                        {50000, false, false}, {50000, true, false}, {50000, true, true}};
    for (const Row& row : rows)
    {
        // The same wave with the scene held (changes queued) and free (applied at once, the
        // linear reference on the same objects and memory).
        double seconds[2] = {};
        for (int held = 1; held >= 0; --held)
        {
            SCOPED_TRACE(testing::Message() << row.count << (row.reenableHalf ? " with half switched on again" : "")
                                            << (row.startOff ? ", all switched on in the wave" : "")
                                            << (held ? ", held" : ", free"));
            std::vector<Renderer*> renderers;
            for (int i = 0; i < row.count; ++i)
                renderers.push_back(MakeRenderer());
            scene.ApplyPendingChanges();
            if (row.startOff)
                for (Renderer* r : renderers)
                    r->SetEnabled(false);
            const int32_t before = row.startOff ? scene.GetNodeCount() + row.count : scene.GetNodeCount();
            timespec cpuBefore{}, cpuAfter{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
            if (held)
                scene.Lock(true);
            if (row.startOff)
                for (Renderer* r : renderers)
                    r->SetEnabled(true);
            // Every odd renderer is switched off; of those, every third one on again.
            for (int i = 1; i < row.count; i += 2)
                renderers[size_t(i)]->SetEnabled(false);
            if (row.reenableHalf)
                for (int i = 1; i < row.count; i += 6)
                    renderers[size_t(i)]->SetEnabled(true);
            int wrong = 0;
            for (int i = 0; i < row.count; ++i)
            {
                const bool pending = held && i % 2 == 1 && !row.startOff;
                wrong += scene.IsRemovalPending(renderers[size_t(i)]) != pending ? 1 : 0;
            }
            if (held)
                scene.Lock(false);
            scene.ApplyPendingChanges();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
            seconds[held] =
                double(cpuAfter.tv_sec - cpuBefore.tv_sec) + double(cpuAfter.tv_nsec - cpuBefore.tv_nsec) * 1e-9;
            EXPECT_EQ(wrong, 0) << "renderers whose queued removal was answered wrongly";
            int on = 0;
            for (int i = 0; i < row.count; ++i)
            {
                const bool expectOn = i % 2 == 0 || (row.reenableHalf && i % 6 == 1);
                on += expectOn ? 1 : 0;
                EXPECT_EQ(renderers[size_t(i)]->GetSceneHandle() >= 0, expectOn) << i;
                if (renderers[size_t(i)]->GetSceneHandle() >= 0)
                {
                    EXPECT_EQ(NodeRenderer(renderers[size_t(i)]->GetSceneHandle()),
                              static_cast<BaseRenderer*>(renderers[size_t(i)]));
                }
            }
            EXPECT_EQ(scene.GetNodeCount(), before - row.count + on);
            for (Renderer* r : renderers)
                DestroyObjectImmediate(&r->GetGameObject(), true);
            m_Made.clear();
            scene.ApplyPendingChanges();
        }
        // Held, the wave costs about what the free one costs (50000: 25 to 40 ms here); a
        // scan of the queue per renderer made it 0.4 to 0.9 s. A ratio holds under a slower build
        // or a loaded machine alike.
        if (row.count >= 50000)
        {
            EXPECT_LT(seconds[1], 3.0 * seconds[0] + 0.005)
                << row.count << (row.reenableHalf ? " re-enabled" : "") << (row.startOff ? " all on" : "") << ": "
                << seconds[1] << " s held, " << seconds[0] << " s free";
        }
    }
}
