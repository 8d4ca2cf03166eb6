#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/engine/scripting/api/spatial/SpatialTestSupport.h"

namespace recttransformoperationtests
{
using QuarnEngine::RectTransformUtility;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

std::vector<std::string> g_Reapplied;

class ReapplyListener : public managed::Object
{
    MANAGED_OBJECT(ReapplyListener)
public:
    std::string tag;
    void OnReapply(QuarnEngine::RectTransform* driven)
    {
        g_Reapplied.push_back(tag + (driven != nullptr ? ":rect" : ":null"));
    }
};

class RectTransformOperationTest : public spatialtest::SpatialTest
{
protected:
    void SetUp() override
    {
        spatialtest::SpatialTest::SetUp();
        static bool registered = []
        {
            managed::ClassBuilder<ReapplyListener>(*managed::GetOrCreateImage("Tests.dll"), "Tests", "ReapplyListener")
                .Method("OnReapply", &ReapplyListener::OnReapply);
            return true;
        }();
        (void)registered;
        g_Reapplied.clear();
    }
    static managed::Ref<managed::Delegate> Handler(const char* tag, managed::Class* delegateClass)
    {
        managed::Ref<ReapplyListener> l = managed::New<ReapplyListener>();
        l->tag = tag;
        return managed::Delegate::Create(managed::Ref<managed::Object>(l.Get()),
                                         managed::FindMethod(ReapplyListener::StaticClass(), "OnReapply", 1),
                                         delegateClass);
    }
    static managed::Ref<managed::Array> Corners(uint64_t n)
    {
        managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<Vector3>(), n);
        for (uint64_t i = 0; i < n; ++i)
            a->Data<Vector3>()[i] = Vector3(7, 7, 7);
        return a;
    }
    // A rectangle of (x -50, y -25, width 100, height 50) about its pivot.
    QuarnEngine::RectTransform* Centered(const char* name, ::Transform* parent = nullptr)
    {
        QuarnEngine::RectTransform* r = WrapRect(MakeRect(name, parent));
        r->set_anchorMin(Vector2(0.5f, 0.5f));
        r->set_anchorMax(Vector2(0.5f, 0.5f));
        r->set_pivot(Vector2(0.5f, 0.5f));
        r->set_sizeDelta(Vector2(100, 50));
        r->set_anchoredPosition(Vector2(0, 0));
        return r;
    }
};

TEST_F(RectTransformOperationTest, LocalAndWorldCorners)
{
    QuarnEngine::RectTransform* r = Centered("rect");
    managed::Ref<managed::Array> corners = Corners(5);
    r->GetLocalCorners(corners.Get());
    const Vector3 expected[4] = {{-50, -25, 0}, {-50, 25, 0}, {50, 25, 0}, {50, -25, 0}};
    for (int i = 0; i < 4; ++i)
        spatialtest::ExpectVec3Near(corners->Data<Vector3>()[i], expected[i], 0);
    spatialtest::ExpectVec3Near(corners->Data<Vector3>()[4], Vector3(7, 7, 7), 0);

    r->set_position(Vector3(10, 20, 30));
    r->GetWorldCorners(corners.Get());
    spatialtest::ExpectVec3Near(corners->Data<Vector3>()[0], Vector3(-40, -5, 30));
    spatialtest::ExpectVec3Near(corners->Data<Vector3>()[2], Vector3(60, 45, 30));

    managed::Ref<managed::Array> shortArray = Corners(3);
    r->GetLocalCorners(shortArray.Get());
    r->GetWorldCorners(nullptr);
    for (int i = 0; i < 3; ++i)
        spatialtest::ExpectVec3Near(shortArray->Data<Vector3>()[i], Vector3(7, 7, 7), 0);
    EXPECT_EQ(spatialtest::GetFakes().log,
              std::vector<std::string>({std::string("0:") + QuarnEngine::kLocalCornersError,
                                        std::string("0:") + QuarnEngine::kWorldCornersError}));
}

TEST_F(RectTransformOperationTest, OffsetsReadAndWrite)
{
    QuarnEngine::RectTransform* r = Centered("rect");
    r->set_anchoredPosition(Vector2(10, 20));
    spatialtest::ExpectVec2Near(r->GetOffsetMin(), Vector2(-40, -5), 0);
    spatialtest::ExpectVec2Near(r->GetOffsetMax(), Vector2(60, 45), 0);
    r->SetOffsetMin(Vector2(-50, -5));
    spatialtest::ExpectVec2Near(r->get_sizeDelta(), Vector2(110, 50), 0);
    spatialtest::ExpectVec2Near(r->get_anchoredPosition(), Vector2(5, 20), 0);
    spatialtest::ExpectVec2Near(r->GetOffsetMin(), Vector2(-50, -5), 0);
    r->SetOffsetMax(Vector2(70, 45));
    spatialtest::ExpectVec2Near(r->GetOffsetMax(), Vector2(70, 45), 0);
    spatialtest::ExpectVec2Near(r->GetOffsetMin(), Vector2(-50, -5), 0);
}

TEST_F(RectTransformOperationTest, EdgeInsetAndSizeKeepingAnchors)
{
    struct Case
    {
        int32_t edge;
        float anchor;
        float position;
        int axis;
    } cases[] = {{1, 1, -60, 0}, {0, 0, 60, 0}, {2, 1, -60, 1}, {3, 0, 60, 1}, {9, 0, 60, 0}};
    for (const Case& c : cases)
    {
        QuarnEngine::RectTransform* r = Centered("edge");
        r->SetEdgeInsetAndSize(c.edge, 10, 100);
        Vector2 aMin = r->get_anchorMin(), aMax = r->get_anchorMax();
        Vector2 size = r->get_sizeDelta(), pos = r->get_anchoredPosition();
        EXPECT_EQ(c.axis == 0 ? aMin.x : aMin.y, c.anchor) << c.edge;
        EXPECT_EQ(c.axis == 0 ? aMax.x : aMax.y, c.anchor) << c.edge;
        EXPECT_EQ(c.axis == 0 ? aMin.y : aMin.x, 0.5f) << c.edge;
        EXPECT_EQ(c.axis == 0 ? size.x : size.y, 100) << c.edge;
        EXPECT_EQ(c.axis == 0 ? pos.x : pos.y, c.position) << c.edge;
    }

    QuarnEngine::RectTransform* lone = Centered("lone");
    lone->SetSizeKeepingAnchors(0, 33);
    EXPECT_EQ(lone->get_sizeDelta().x, 33);
    QuarnEngine::RectTransform* parent = Centered("parent");
    UI::RectTransform* childNative = MakeRect("child", static_cast<::Transform*>(parent->m_CachedPtr));
    QuarnEngine::RectTransform* child = WrapRect(childNative);
    child->set_anchorMin(Vector2(0.25f, 0));
    child->set_anchorMax(Vector2(0.75f, 1));
    spatialtest::ExpectVec2Near(child->GetParentSize(), Vector2(100, 50), 0);
    child->SetSizeKeepingAnchors(0, 80);
    child->SetSizeKeepingAnchors(1, 80);
    spatialtest::ExpectVec2Near(child->get_sizeDelta(), Vector2(30, 30), 0);
}

TEST_F(RectTransformOperationTest, ReapplyEventRunsHandlersInOrderAndChecksType)
{
    managed::Class* klass = QuarnEngine::RectTransform::ReapplyDelegateClass();
    ASSERT_NE(klass, nullptr);
    QuarnEngine::RectTransform* r = Centered("driven");
    QuarnEngine::RectTransform::SendReapplyDrivenProperties(r); // no handlers: nothing happens
    EXPECT_TRUE(g_Reapplied.empty());
    managed::Ref<managed::Delegate> a = Handler("a", klass), b = Handler("b", klass);
    QuarnEngine::RectTransform::AddReapplyHandler(a.Get());
    QuarnEngine::RectTransform::AddReapplyHandler(b.Get());
    QuarnEngine::RectTransform::SendReapplyDrivenProperties(r);
    EXPECT_EQ(g_Reapplied, std::vector<std::string>({"a:rect", "b:rect"}));

    // The native side reaches it by name.
    managed::Method* entry =
        managed::FindMethod(QuarnEngine::RectTransform::StaticClass(), "SendReapplyDrivenProperties", 1);
    ASSERT_NE(entry, nullptr);
    g_Reapplied.clear();
    void* args[1] = {static_cast<managed::Object*>(r)};
    managed::Ref<managed::Exception> error;
    entry->Invoke(nullptr, args, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(g_Reapplied, std::vector<std::string>({"a:rect", "b:rect"}));

    std::string message;
    managed::Ref<managed::Delegate> wrong = Handler("wrong", nullptr);
    EXPECT_EQ(spatialtest::RaisedClass([&] { QuarnEngine::RectTransform::AddReapplyHandler(wrong.Get()); }, &message),
              "InvalidCastException");
    EXPECT_NE(message.find("ReapplyDrivenProperties"), std::string::npos) << message;
    EXPECT_EQ(QuarnEngine::RectTransform::GetReapplyHandlers()->GetInvocationCount(), 2);

    QuarnEngine::RectTransform::RemoveReapplyHandler(a.Get());
    g_Reapplied.clear();
    QuarnEngine::RectTransform::SendReapplyDrivenProperties(r);
    EXPECT_EQ(g_Reapplied, std::vector<std::string>({"b:rect"}));
    QuarnEngine::RectTransform::RemoveReapplyHandler(b.Get());
    EXPECT_FALSE(QuarnEngine::RectTransform::GetReapplyHandlers());
}

TEST_F(RectTransformOperationTest, ReapplyRegistrationFromManyThreadsLosesNothing)
{
    managed::Class* klass = QuarnEngine::RectTransform::ReapplyDelegateClass();
    const int kThreads = 4, kEach = 50;
    std::vector<std::vector<managed::Ref<managed::Delegate>>> handlers(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            handlers[t].push_back(Handler("h", klass));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&handlers, t]
            {
                managed::LocalScope scope;
                for (auto& h : handlers[t])
                    QuarnEngine::RectTransform::AddReapplyHandler(h.Get());
            });
    for (std::thread& th : threads)
        th.join();
    ASSERT_TRUE(QuarnEngine::RectTransform::GetReapplyHandlers());
    EXPECT_EQ(QuarnEngine::RectTransform::GetReapplyHandlers()->GetInvocationCount(), kThreads * kEach);
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&handlers, t]
            {
                managed::LocalScope scope;
                for (auto& h : handlers[t])
                    QuarnEngine::RectTransform::RemoveReapplyHandler(h.Get());
            });
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(QuarnEngine::RectTransform::GetReapplyHandlers());
}

TEST_F(RectTransformOperationTest, ScreenRaysPlanesAndLocalPoints)
{
    QuarnEngine::Ray noCamera = RectTransformUtility::ScreenRay(nullptr, Vector2(3, 4));
    spatialtest::ExpectVec3Near(noCamera.m_Origin, Vector3(3, 4, -100), 0);
    spatialtest::ExpectVec3Near(noCamera.m_Direction, Vector3(0, 0, 1), 0);
    managed::Ref<QuarnEngine::Camera> camera = managed::New<QuarnEngine::Camera>();
    ::Transform* cameraNative = MakeTransform("camera");
    camera->m_CachedPtr = cameraNative;
    spatialtest::ExpectVec3Near(RectTransformUtility::ScreenRay(camera.Get(), Vector2(3, 4)).m_Origin,
                                Vector3(3, 4, -10), 0);

    QuarnEngine::RectTransform* r = Centered("facing");
    r->set_position(Vector3(10, 0, 0));
    Vector3 world(1, 1, 1);
    EXPECT_TRUE(RectTransformUtility::ScreenPointToWorldPointOnPlane(r, Vector2(15, 5), nullptr, world));
    spatialtest::ExpectVec3Near(world, Vector3(15, 5, 0));
    Vector2 local(9, 9);
    EXPECT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(r, Vector2(15, 5), nullptr, local));
    spatialtest::ExpectVec2Near(local, Vector2(5, 5));

    // A plane behind the ray's origin: no hit, zero results.
    r->set_position(Vector3(10, 0, -200));
    EXPECT_FALSE(RectTransformUtility::ScreenPointToWorldPointOnPlane(r, Vector2(15, 5), nullptr, world));
    spatialtest::ExpectVec3Near(world, Vector3(0, 0, 0), 0);
    EXPECT_FALSE(RectTransformUtility::ScreenPointToLocalPointInRectangle(r, Vector2(15, 5), nullptr, local));
    spatialtest::ExpectVec2Near(local, Vector2(0, 0), 0);

    spatialtest::ExpectVec2Near(RectTransformUtility::WorldToScreen(nullptr, Vector3(3, 4, 5)), Vector2(3, 4), 0);
    spatialtest::ExpectVec2Near(RectTransformUtility::WorldToScreen(camera.Get(), Vector3(3, 4, 5)), Vector2(6, 8), 0);
    camera->m_CachedPtr = nullptr;
    spatialtest::ExpectVec2Near(RectTransformUtility::WorldToScreen(camera.Get(), Vector3(3, 4, 5)), Vector2(3, 4), 0);

    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(r, Vector2(1, 0)));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "RectangleContainsScreenPoint none");
    camera->m_CachedPtr = cameraNative;
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(r, Vector2(-1, 0), camera.Get()));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "RectangleContainsScreenPoint camera");

    managed::Ref<QuarnEngine::Canvas> canvas = managed::New<QuarnEngine::Canvas>();
    spatialtest::ExpectVec2Near(RectTransformUtility::PixelAdjustPoint(Vector2(2.5f, 3.75f), r, canvas.Get()),
                                Vector2(2, 3), 0);
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "PixelAdjustPoint element canvas");
    EXPECT_TRUE(
        QuarnEngine::Rect::Equal(RectTransformUtility::PixelAdjustRect(r, nullptr), QuarnEngine::Rect(1, 2, 3, 4)));
    EXPECT_EQ(spatialtest::GetFakes().calls.back(), "PixelAdjustRect rect none");
}

TEST_F(RectTransformOperationTest, RelativeBoundsOverTheCornerBuffer)
{
    ::Transform* plain = MakeTransform("plain");
    QuarnEngine::Bounds none = RectTransformUtility::CalculateRelativeBounds(Wrap(plain));
    spatialtest::ExpectVec3Near(none.m_Center, Vector3(0, 0, 0), 0);
    spatialtest::ExpectVec3Near(none.m_Extents, Vector3(0, 0, 0), 0);

    QuarnEngine::RectTransform* root = Centered("root");
    root->set_position(Vector3(100, 0, 0));
    ::Transform* rootNative = static_cast<::Transform*>(root->m_CachedPtr);
    QuarnEngine::RectTransform* child = Centered("child", rootNative);
    child->set_anchoredPosition(Vector2(100, 0));
    managed::Array* buffer = RectTransformUtility::CornerBuffer();
    QuarnEngine::Bounds b = RectTransformUtility::CalculateRelativeBounds(root);
    EXPECT_EQ(RectTransformUtility::CornerBuffer(), buffer);
    // Root covers x -50..50, the child 50..150 in the root's space; y -25..25.
    spatialtest::ExpectVec3Near(b.get_min(), Vector3(-50, -25, 0));
    spatialtest::ExpectVec3Near(b.get_max(), Vector3(150, 25, 0));
    QuarnEngine::Bounds childOnly = RectTransformUtility::CalculateRelativeBounds(root, child);
    spatialtest::ExpectVec3Near(childOnly.get_min(), Vector3(50, -25, 0));
}

TEST_F(RectTransformOperationTest, FlipAndSwapLayouts)
{
    QuarnEngine::RectTransform* r = Centered("flip");
    r->set_pivot(Vector2(0.2f, 0.3f));
    r->set_anchorMin(Vector2(0.1f, 0.2f));
    r->set_anchorMax(Vector2(0.4f, 0.9f));
    r->set_anchoredPosition(Vector2(5, 6));
    ::Transform* native = static_cast<::Transform*>(r->m_CachedPtr);
    QuarnEngine::RectTransform* child = Centered("child", native);
    child->set_pivot(Vector2(0.1f, 0.5f));

    RectTransformUtility::FlipOnAxis(r, 0, false, true);
    spatialtest::ExpectVec2Near(r->get_pivot(), Vector2(0.8f, 0.3f));
    spatialtest::ExpectVec2Near(r->get_anchorMin(), Vector2(0.6f, 0.2f));
    spatialtest::ExpectVec2Near(r->get_anchorMax(), Vector2(0.9f, 0.9f));
    spatialtest::ExpectVec2Near(r->get_anchoredPosition(), Vector2(-5, 6));
    spatialtest::ExpectVec2Near(child->get_pivot(), Vector2(0.9f, 0.5f));
    RectTransformUtility::FlipOnAxis(r, 0, false, true);
    spatialtest::ExpectVec2Near(r->get_pivot(), Vector2(0.2f, 0.3f));
    spatialtest::ExpectVec2Near(r->get_anchorMin(), Vector2(0.1f, 0.2f));
    spatialtest::ExpectVec2Near(r->get_anchorMax(), Vector2(0.4f, 0.9f));
    spatialtest::ExpectVec2Near(r->get_anchoredPosition(), Vector2(5, 6));
    RectTransformUtility::FlipOnAxis(r, 1, true, false);
    spatialtest::ExpectVec2Near(r->get_pivot(), Vector2(0.2f, 0.7f));
    spatialtest::ExpectVec2Near(r->get_anchoredPosition(), Vector2(5, 6));
    spatialtest::ExpectVec2Near(child->get_pivot(), Vector2(0.1f, 0.5f));

    RectTransformUtility::SwapAxes(r, false, true);
    spatialtest::ExpectVec2Near(r->get_pivot(), Vector2(0.7f, 0.2f));
    spatialtest::ExpectVec2Near(r->get_sizeDelta(), Vector2(50, 100));
    spatialtest::ExpectVec2Near(r->get_anchoredPosition(), Vector2(6, 5));
    spatialtest::ExpectVec2Near(r->get_anchorMin(), Vector2(0.2f, 0.1f));
    spatialtest::ExpectVec2Near(child->get_pivot(), Vector2(0.5f, 0.1f));
    RectTransformUtility::SwapAxes(r, true, false);
    spatialtest::ExpectVec2Near(r->get_pivot(), Vector2(0.2f, 0.7f));
    spatialtest::ExpectVec2Near(r->get_anchoredPosition(), Vector2(6, 5));

    spatialtest::GetFakes().calls.clear();
    RectTransformUtility::FlipOnAxis(nullptr, 0, false, true);
    RectTransformUtility::SwapAxes(nullptr, false, true);
    void* saved = r->m_CachedPtr;
    r->m_CachedPtr = nullptr;
    RectTransformUtility::FlipOnAxis(r, 0, false, true);
    r->m_CachedPtr = saved;
    EXPECT_TRUE(spatialtest::GetFakes().calls.empty());
}
} // namespace recttransformoperationtests
