// The screen-point test and pixel snapping of rect transforms.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/ui/batching/RectTransformUtility.h"
#include "engine/ui/canvas/Canvas.h"
#include "tests/engine/ui/canvas/CanvasTestSupport.h"

TEST(RectTransformUtilityGeometry, DistancesToSegmentsAndQuads)
{
    EXPECT_FLOAT_EQ(UI::PointDistanceToSegment(Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(1, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(UI::PointDistanceToSegment(Vector3f(3, 4, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0)), 5.0f)
        << "a segment of length 0";
    EXPECT_FLOAT_EQ(UI::PointDistanceToSegment(Vector3f(-3, 4, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0)), 5.0f);
    EXPECT_FLOAT_EQ(UI::PointDistanceToSegment(Vector3f(4, 4, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0)), 5.0f);
    const Vector3f quad[4] = {Vector3f(0, 0, 5), Vector3f(0, 10, 5), Vector3f(10, 10, 5), Vector3f(10, 0, 5)};
    struct Case
    {
        float x, y, distance;
    };
    const Case cases[] = {{5, 5, 0}, {0, 5, 0}, {10, 10, 0}, {5, 0, 0}, {-3, 5, 3}, {13, 14, 5}, {5, -0.5f, 0.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(UI::PointDistanceToQuad(quad, Vector2f(c.x, c.y)), c.distance) << c.x << ", " << c.y;
}

namespace recttransformutilitytests
{
class Snapping : public ::testing::Test
{
protected:
    void TearDown() override
    {
        canvastestsupport::Destroy(root);
    }
    void Build(float scale, bool rootPixelPerfect)
    {
        root = canvastestsupport::MakeUIObject("Root");
        canvas = canvastestsupport::AddCanvas(root);
        canvas->SetScaleFactor(scale);
        canvas->SetPixelPerfect(rootPixelPerfect);
        element = canvastestsupport::MakeUIObject("Element", root);
        canvastestsupport::Frame();
        // At the canvas's origin with its scale: the element's space is the canvas's.
        canvastestsupport::RectOf(element).SetLocalPosition(Vector3f(0, 0, 0));
        canvastestsupport::RectOf(element).SetLocalScale(Vector3f(1, 1, 1));
        const RectT rect = canvastestsupport::RectOf(root).GetRect();
        ox = rect.x;
        oy = rect.y;
    }
    GameObject* root = nullptr;
    GameObject* element = nullptr;
    UI::Canvas* canvas = nullptr;
    float ox = 0;
    float oy = 0;
};
} // namespace recttransformutilitytests

using recttransformutilitytests::Snapping;

TEST_F(Snapping, PointsSnapToTheScaledPixelGrid)
{
    Build(2.0f, true);
    Transform* t = &element->GetTransform();
    const Vector2f snapped = UI::RectTransformUtility::PixelAdjustPoint(Vector2f(ox + 10.3f, oy + 10.2f), t, canvas);
    EXPECT_NEAR(snapped.x, ox + 10.5f, 1e-3f);
    EXPECT_NEAR(snapped.y, oy + 10.0f, 1e-3f);
    // Nothing to snap with: the point as it is.
    const Vector2f p(ox + 10.3f, oy + 10.2f);
    EXPECT_EQ(UI::RectTransformUtility::PixelAdjustPoint(p, nullptr, canvas).x, p.x);
    EXPECT_EQ(UI::RectTransformUtility::PixelAdjustPoint(p, t, nullptr).x, p.x);
    canvas->SetPixelPerfect(false);
    EXPECT_EQ(UI::RectTransformUtility::PixelAdjustPoint(p, t, canvas).x, p.x) << "pixel perfection off";
    canvas->SetPixelPerfect(true);
    canvas->SetRenderMode(UI::kWorldSpace);
    EXPECT_EQ(UI::RectTransformUtility::PixelAdjustPoint(p, t, canvas).x, p.x) << "world space never snaps";

    // A rect: its edges' middles snapped.
    canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    canvastestsupport::Frame();
    UI::RectTransform& rt = canvastestsupport::RectOf(element);
    rt.SetSizeDelta(Vector2f(10.3f, 4.2f));
    const RectT r = rt.GetRect();
    const Rectf adjusted = UI::RectTransformUtility::PixelAdjustRect(&rt, canvas);
    const float expectX = ox + std::floor(2.0f * (r.x - ox) + 0.5f) / 2.0f;
    const float expectRight = ox + std::floor(2.0f * (r.x + r.width - ox) + 0.5f) / 2.0f;
    EXPECT_NEAR(adjusted.x, expectX, 1e-3f);
    EXPECT_NEAR(adjusted.width, expectRight - expectX, 1e-3f);
    const Rectf none = UI::RectTransformUtility::PixelAdjustRect(nullptr, canvas);
    EXPECT_EQ(none, Rectf(0, 0, 0, 0));
}

TEST_F(Snapping, TheSnappingCanvasFollowsOverriddenPixelPerfection)
{
    Build(1.0f, true);
    GameObject* nestedObject = canvastestsupport::MakeUIObject("Nested", root);
    UI::Canvas* nested = canvastestsupport::AddCanvas(nestedObject);
    canvastestsupport::Frame();
    // The nested canvas inherits the root's setting; overriding it with off stops the snapping.
    EXPECT_TRUE(UI::GetEffectivePixelPerfect(nested));
    nested->SetOverridePixelPerfect(true);
    nested->SetPixelPerfect(false);
    EXPECT_FALSE(UI::GetEffectivePixelPerfect(nested));
    const Vector2f p(ox + 0.3f, oy + 0.3f);
    EXPECT_EQ(UI::RectTransformUtility::PixelAdjustPoint(p, &element->GetTransform(), nested).x, p.x);
    // The element's own canvas is pixel-perfect while its parent overrides with off: it snaps
    // against itself.
    GameObject* innerObject = canvastestsupport::MakeUIObject("Inner", nestedObject);
    UI::Canvas* inner = canvastestsupport::AddCanvas(innerObject);
    inner->SetOverridePixelPerfect(true);
    inner->SetPixelPerfect(true);
    canvastestsupport::Frame();
    EXPECT_TRUE(UI::GetEffectivePixelPerfect(inner));
    const RectT innerRect = canvastestsupport::RectOf(innerObject).GetRect();
    const Vector2f snapped =
        UI::RectTransformUtility::PixelAdjustPoint(Vector2f(innerRect.x + 3.4f, innerRect.y + 3.6f), &innerObject->GetTransform(), inner);
    EXPECT_NEAR(snapped.x, innerRect.x + 3.0f, 1e-3f);
    EXPECT_NEAR(snapped.y, innerRect.y + 4.0f, 1e-3f);
}

TEST_F(Snapping, ScreenPointsInsideTheRectangle)
{
    Build(1.0f, false);
    UI::RectTransform& rt = canvastestsupport::RectOf(element);
    rt.SetSizeDelta(Vector2f(100, 50));
    canvastestsupport::RectOf(element).SetLocalPosition(Vector3f(0, 0, 0));
    canvastestsupport::Frame();
    const Vector3f centre = element->GetTransform().GetPosition();
    EXPECT_TRUE(UI::RectTransformUtility::RectangleContainsScreenPoint(&rt, Vector2f(centre.x, centre.y), nullptr));
    EXPECT_TRUE(UI::RectTransformUtility::RectangleContainsScreenPoint(&rt, Vector2f(centre.x + 50, centre.y), nullptr))
        << "a point on the edge counts as inside";
    EXPECT_FALSE(UI::RectTransformUtility::RectangleContainsScreenPoint(&rt, Vector2f(centre.x + 51, centre.y), nullptr));
    EXPECT_FALSE(UI::RectTransformUtility::RectangleContainsScreenPoint(nullptr, Vector2f(0, 0), nullptr));
}
