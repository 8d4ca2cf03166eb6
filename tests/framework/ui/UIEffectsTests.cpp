// The framework's mesh effects on real graphics of the UI binding tests' world: the shared frame,
// the geometry, spacing, mirror, gradient and copy effects read back from the shared mesh
// builder, and the effect components' writes into the effect material's key.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/text/fonts/Font.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/GeometryEffects.h"
#include "framework/ui/effects/ImageMirror.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/effects/UIGradient.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace uieffects_tests
{
using namespace VelmoraRuntime;
using QuarnEngine::UIVertex;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

class UIEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w = std::make_unique<uibindtest::BindWorld>();
        // The curve's engine calls (the client registers them with the value bindings).
        QuarnEngine::RegisterManagedValueBindingClasses();
    }
    void TearDown() override
    {
        w.reset();
        for (TextRendering::Font* f : fonts)
            uitexttest::DestroyFont(f);
        fonts.clear();
    }
    // A UI object of the size, centred pivot (its rectangle runs from -size/2 to size/2).
    GameObject* Sized(const char* name, float width, float height)
    {
        GameObject* go = w->Object(name);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(Vector2(width, height));
        return go;
    }
    UICore::VertexHelper* VH() { return UICore::Graphic::GetSharedVertexHelper(); }
    // Quads in the text corner order (top-left, top-right, bottom-right, bottom-left), each
    // [x0, x1] x [y0, y1], uv0 over the unit square.
    void TextQuads(const std::vector<std::vector<float>>& quads)
    {
        UICore::VertexHelper* vh = VH();
        vh->Clear();
        for (const std::vector<float>& q : quads)
        {
            const int32_t base = vh->GetVertexCount();
            const QuarnEngine::Color32 white(255, 255, 255, 255);
            vh->AddVertex(Vector3(q[0], q[3], 0), white, Vector2(0, 1));
            vh->AddVertex(Vector3(q[1], q[3], 0), white, Vector2(1, 1));
            vh->AddVertex(Vector3(q[1], q[2], 0), white, Vector2(1, 0));
            vh->AddVertex(Vector3(q[0], q[2], 0), white, Vector2(0, 0));
            vh->AddTriangle(base, base + 1, base + 2);
            vh->AddTriangle(base + 2, base + 3, base);
        }
    }
    UIVertex At(int32_t i)
    {
        UIVertex v = UIVertex::Default();
        VH()->ReadVertex(v, i);
        return v;
    }
    // An image without a sprite: one white quad over its rectangle.
    UICore::Image* White(GameObject* go)
    {
        UICore::Image* raw = w->Add<UICore::Image>(go);
        raw->SetColor(QuarnEngine::Color(1, 1, 1, 1));
        return raw;
    }
    UICore::Text* MakeText(GameObject* go, const char* content, int32_t size, int32_t alignment)
    {
        fonts.push_back(uitexttest::MakeFont(true, size));
        UICore::Text* text = w->Add<UICore::Text>(go);
        text->SetFont(uitexttest::Managed(fonts.back()));
        text->SetFontSize(size);
        text->SetAlignment(alignment);
        text->SetHorizontalOverflow(1);
        text->SetContentUtf8(content);
        return text;
    }
    // x of the left edge of character k in the builder (its first stream entry: top-left).
    float CharLeft(int32_t k) { return At(6 * k).position.x; }

    std::unique_ptr<uibindtest::BindWorld> w;
    std::vector<TextRendering::Font*> fonts;
};
} // namespace uieffects_tests

using uieffects_tests::UIEffects;
using namespace VelmoraRuntime;
using QuarnEngine::UIVertex;
using QuarnEngine::Vector2;

TEST_F(UIEffects, TheFrameLeavesInactiveEffectsAndEmptyGraphicsAloneAndRunsEffectsInOrder)
{
    GameObject* go = Sized("Frame", 100, 40);
    UICore::Image* raw = White(go);
    UIGradient* gradient = w->Add<UIGradient>(go);
    OuterBevel* bevel = w->Add<OuterBevel>(go);
    UICore::VertexHelper* vh = VH();

    // Disabled: the four shared corners stay, nothing borrowed.
    (void)VertexListCache::Get();
    ASSERT_FALSE(VertexListCache::HasCached());
    VelmoraRuntime::UIBindCalls::SetEnabled(gradient, false);
    raw->OnPopulateMesh(vh);
    gradient->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 4);
    EXPECT_FALSE(VertexListCache::HasCached()) << "an inactive effect borrows no list";

    // An empty builder is left as it is.
    vh->Clear();
    bevel->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 0);
    EXPECT_FALSE(VertexListCache::HasCached());

    // Two effects in component order: the bevel copies the gradient's colours.
    VelmoraRuntime::UIBindCalls::SetEnabled(gradient, true);
    raw->OnPopulateMesh(vh);
    gradient->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 6) << "the stream comes back as six vertices per quad";
    EXPECT_TRUE(VertexListCache::HasCached()) << "the borrowed list went back to the cache";
    bevel->SetShadowColor(QuarnEngine::Color(1, 0, 0, 1));
    bevel->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 36);
    // The graphic's own block is last: its top corners (image positions 1, 2, 3) are white,
    // the bottom ones black.
    EXPECT_EQ(At(31).color.r, 255);
    EXPECT_EQ(At(30).color.r, 0);
    EXPECT_EQ(At(0).color.r, 255) << "the first shadow copy in the shadow colour";
    EXPECT_EQ(At(0).color.g, 0);
}

TEST_F(UIEffects, CurvedTextLiftsTheMiddleAndLeavesFlatSpansAlone)
{
    GameObject* go = Sized("Curved", 30, 10);
    White(go);
    CurvedText* curved = w->Add<CurvedText>(go);
    curved->SetCurveScale(10);
    TextQuads({{0, 10, 0, 5}, {10, 20, 0, 5}, {20, 30, 0, 5}});
    curved->ModifyMesh(VH());
    ASSERT_EQ(VH()->GetVertexCount(), 18);
    EXPECT_NEAR(At(0).position.y, 5, 1e-4) << "the first vertex (u = 0) keeps its height";
    EXPECT_NEAR(At(13).position.y, 5, 1e-4) << "the last right edge (u = 1) keeps its height";
    // The middle quad's corners sit at u = 1/3 and 2/3, which the symmetric arch lifts equally.
    EXPECT_GT(At(6).position.y, 5.0f);
    EXPECT_NEAR(At(6).position.y, At(7).position.y, 1e-4);

    // Twice the curve across the width: u = 1/2 sits at curve time 1, back at 0.
    TextQuads({{0, 15, 0, 5}, {15, 30, 0, 5}});
    curved->SetTimeScale(2);
    curved->ModifyMesh(VH());
    EXPECT_NEAR(At(1).position.y, 5, 1e-4);
    // Offset 0.5 with scale 1: u = 0 reads the arch's peak 0.5.
    TextQuads({{0, 15, 0, 5}, {15, 30, 0, 5}});
    curved->SetTimeScale(1);
    curved->SetTimeOffset(0.5f);
    curved->ModifyMesh(VH());
    EXPECT_NEAR(At(0).position.y, 10, 1e-3);

    // Every vertex at one x: no span to divide by; the mesh stays as the graphic made it.
    TextQuads({{3, 3, 0, 5}});
    curved->ModifyMesh(VH());
    EXPECT_EQ(VH()->GetVertexCount(), 4);
    EXPECT_TRUE(std::isfinite(At(0).position.y));
}

TEST_F(UIEffects, CylinderSkewAndFlipMoveVerticesAsTheirFormulasSay)
{
    GameObject* go = Sized("Geometry", 100, 100);
    White(go);
    CylinderText* cylinder = w->Add<CylinderText>(go);
    cylinder->m_Radius = 10;
    const float quarter = 10 * 3.14159265f / 2;
    TextQuads({{0, quarter, -5, 5}});
    cylinder->ModifyMesh(VH());
    EXPECT_NEAR(At(0).position.x, 0, 1e-4);
    EXPECT_NEAR(At(0).position.z, -10, 1e-4);
    EXPECT_NEAR(At(1).position.x, 10, 1e-4);
    EXPECT_NEAR(At(1).position.z, 0, 1e-4);
    EXPECT_NEAR(At(1).position.y, 5, 1e-4) << "y stays";
    cylinder->m_Radius = 0;
    TextQuads({{0, quarter, -5, 5}});
    cylinder->ModifyMesh(VH());
    EXPECT_NEAR(At(1).position.x, quarter, 1e-4) << "a radius of 0 leaves the vertices alone";
    EXPECT_EQ(At(1).position.z, 0);
    VelmoraRuntime::UIBindCalls::SetEnabled(cylinder, false);

    // Skew in rectangle mode over -50..50: only the top-left corner moves, by 10.
    Skew* skew = w->Add<Skew>(go);
    skew->SetTopLeft(Vector2(10, 0));
    TextQuads({{-50, 0, 0, 50}, {0, 50, -50, 0}});
    skew->ModifyMesh(VH());
    ASSERT_EQ(VH()->GetVertexCount(), 12);
    EXPECT_NEAR(At(0).position.x, -40, 1e-4) << "top-left corner";
    EXPECT_NEAR(At(1).position.x, 0 + 5, 1e-4) << "half-way along the top edge: half the move";
    EXPECT_NEAR(At(4).position.x, -50 + 5, 1e-4) << "half-way down the left edge";
    EXPECT_NEAR(At(3).position.x, 0 + 2.5f, 1e-4) << "the centre: a quarter of the move";
    EXPECT_NEAR(At(8).position.x, 50, 1e-4) << "bottom-right corner stays";
    EXPECT_NEAR(At(10).position.x, 0, 1e-4) << "bottom edge stays";
    // A flat span (vertex mode, zero height) leaves the mesh alone.
    skew->SetMode(1);
    TextQuads({{-50, 50, 3, 3}});
    skew->ModifyMesh(VH());
    EXPECT_EQ(VH()->GetVertexCount(), 4);
    EXPECT_TRUE(std::isfinite(At(0).position.x));
    VelmoraRuntime::UIBindCalls::SetEnabled(skew, false);

    // Flippable with both flags about the centre (0, 0) negates x and y, also while disabled.
    Flippable* flip = w->Add<Flippable>(go);
    flip->SetHorizontal(true);
    flip->SetVertical(true);
    VelmoraRuntime::UIBindCalls::SetEnabled(flip, false);
    TextQuads({{10, 20, 5, 15}});
    flip->ModifyMesh(VH());
    EXPECT_NEAR(At(0).position.x, -10, 1e-4);
    EXPECT_NEAR(At(0).position.y, -15, 1e-4);
}

TEST_F(UIEffects, LetterSpacingMovesEachCharacterByTheFontSizeShareAndKeepsCentring)
{
    GameObject* go = Sized("Spaced", 300, 40);
    UICore::Text* text = MakeText(go, "ABC", 20, 0);
    LetterSpacing* spacing = w->Add<LetterSpacing>(go);
    UICore::VertexHelper* vh = VH();
    text->OnPopulateMesh(vh);
    ASSERT_GE(vh->GetVertexCount(), 12) << "the text made its quads";
    std::vector<float> before;
    for (int k = 0; k < 3; ++k)
        before.push_back(At(4 * k).position.x);
    spacing->ModifyMesh(vh);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(CharLeft(k), before[size_t(k)], 1e-4) << "spacing 0 moves nothing";

    spacing->SetSpacing(0.1f);
    text->OnPopulateMesh(vh);
    spacing->ModifyMesh(vh);
    EXPECT_NEAR(CharLeft(0) - before[0], 0, 1e-4);
    EXPECT_NEAR(CharLeft(1) - before[1], 2, 1e-4);
    EXPECT_NEAR(CharLeft(2) - before[2], 4, 1e-4);

    // Centred (upper-centre anchor): d = 2 gives -2, 0, +2.
    text->SetAlignment(1);
    text->OnPopulateMesh(vh);
    before.clear();
    for (int k = 0; k < 3; ++k)
        before.push_back(At(4 * k).position.x);
    spacing->ModifyMesh(vh);
    EXPECT_NEAR(CharLeft(0) - before[0], -2, 1e-4);
    EXPECT_NEAR(CharLeft(1) - before[1], 0, 1e-4);
    EXPECT_NEAR(CharLeft(2) - before[2], 2, 1e-4);

    // Without a text component: a warning and the mesh unchanged.
    GameObject* bare = Sized("Bare", 10, 10);
    White(bare);
    LetterSpacing* lone = w->Add<LetterSpacing>(bare);
    lone->SetSpacing(1);
    TextQuads({{0, 10, 0, 10}});
    lone->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 4);
    EXPECT_GE(uibindtest::ConsoleCount("LetterSpacing: Missing Text component"), 1);
}

TEST_F(UIEffects, TextExpandSpreadsGapsSkipsListedOnesAndLeavesShortOrWideTextsAlone)
{
    GameObject* go = Sized("Expanded", 200, 40);
    UICore::Text* text = MakeText(go, "ABCD", 20, 0);
    TextExpand* expand = w->Add<TextExpand>(go);
    UICore::VertexHelper* vh = VH();
    const float preferred = text->PreferredWidth();
    ASSERT_GT(preferred, 0);
    expand->m_Width = preferred + 30;
    text->OnPopulateMesh(vh);
    std::vector<float> before;
    for (int k = 0; k < 4; ++k)
        before.push_back(At(4 * k).position.x);
    expand->ModifyMesh(vh);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(CharLeft(k) - before[size_t(k)], 10.0f * k, 1e-3) << "three gaps of 10";

    // -1 skips the gap after the second-last character; two gaps share the space... of 3 - 1.
    expand->m_SkipGaps = managed::Array::New(managed::Corlib().int32, 1);
    expand->m_SkipGaps->Data<int32_t>()[0] = -1;
    EXPECT_TRUE(expand->IsSkippedGap(2, 4));
    text->OnPopulateMesh(vh);
    expand->ModifyMesh(vh);
    EXPECT_NEAR(CharLeft(1) - before[1], 15, 1e-3);
    EXPECT_NEAR(CharLeft(2) - before[2], 30, 1e-3);
    EXPECT_NEAR(CharLeft(3) - before[3], 30, 1e-3) << "the skipped gap is not widened";

    // A target narrower than the text: nothing changes.
    expand->m_SkipGaps = nullptr;
    expand->m_Width = preferred - 5;
    text->OnPopulateMesh(vh);
    expand->ModifyMesh(vh);
    EXPECT_NEAR(At(4).position.x, before[1], 1e-4);
    EXPECT_EQ(vh->GetVertexCount(), 16) << "left as the generator made it";
    // One character: no gap to widen.
    text->SetContentUtf8("A");
    expand->m_Width = 500;
    text->OnPopulateMesh(vh);
    const int32_t count = vh->GetVertexCount();
    expand->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), count);
}

TEST_F(UIEffects, ImageMirrorSqueezesAndMirrorsQuadsAndDoublesItsLayoutSize)
{
    GameObject* go = Sized("Mirror", 100, 60);
    UICore::Image* image = w->Add<UICore::Image>(go);
    ImageMirror* mirror = w->Add<ImageMirror>(go);
    UICore::VertexHelper* vh = VH();
    image->OnPopulateMesh(vh);
    mirror->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 12);
    // Source: bottom-left at -50, top-right at 0. Copy: left corners at 50, right ones at 0.
    EXPECT_NEAR(At(0).position.x, -50, 1e-4);
    EXPECT_NEAR(At(2).position.x, 0, 1e-4);
    EXPECT_NEAR(At(6).position.x, 50, 1e-4);
    EXPECT_NEAR(At(8).position.x, 0, 1e-4);
    EXPECT_EQ(At(6).uv0.x, At(0).uv0.x) << "the copy's texture runs right to left";

    mirror->SetMirrorType(ImageMirror::kVertical);
    image->OnPopulateMesh(vh);
    mirror->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 12);
    EXPECT_NEAR(At(0).position.y, 0, 1e-4) << "the shown half's bottom moved to the middle";
    EXPECT_NEAR(At(7).position.y, -30, 1e-4) << "the copy's top went to the bottom edge";

    mirror->SetMirrorType(ImageMirror::kQuarter);
    image->OnPopulateMesh(vh);
    mirror->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 24);

    image->SetDrawMode(UICore::kImageSliced);
    image->OnPopulateMesh(vh);
    const int32_t sliced = vh->GetVertexCount();
    mirror->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), sliced / 4 * 6) << "a sliced image is not mirrored";

    GameObject* bare = Sized("NoImage", 10, 10);
    ImageMirror* lone = w->Add<ImageMirror>(bare);
    EXPECT_EQ(lone->PreferredWidth(), 0);
    EXPECT_EQ(lone->PreferredHeight(), 0);
}

TEST_F(UIEffects, GradientColoursPerQuadOrOverTheSpanWithBlendModesAndAlpha)
{
    GameObject* go = Sized("Gradient", 40, 40);
    UICore::Image* raw = White(go);
    UIGradient* gradient = w->Add<UIGradient>(go);
    UICore::VertexHelper* vh = VH();
    // Default (per quad, vertical) on an image: top corners (1, 2, 3) white, bottom black.
    raw->OnPopulateMesh(vh);
    gradient->ModifyMesh(vh);
    EXPECT_EQ(At(1).color.r, 255);
    EXPECT_EQ(At(0).color.r, 0);
    EXPECT_EQ(At(4).color.r, 0);

    // Over the rectangle, horizontal from red to blue, on a half-transparent graphic.
    raw->SetColor(QuarnEngine::Color(1, 1, 1, 0.5f));
    gradient->SetGradientType(0);
    gradient->SetDirection(1);
    gradient->SetColor1(QuarnEngine::Color(1, 0, 0, 1));
    gradient->SetColor2(QuarnEngine::Color(0, 0, 1, 1));
    raw->OnPopulateMesh(vh);
    gradient->ModifyMesh(vh);
    EXPECT_EQ(At(0).color.r, 255);
    EXPECT_EQ(At(2).color.b, 255);
    EXPECT_EQ(At(0).color.a, 127 * 255 / 255) << "the graphic's alpha kept";
    gradient->SetUseGraphicAlpha(false);
    raw->OnPopulateMesh(vh);
    gradient->ModifyMesh(vh);
    EXPECT_EQ(At(0).color.a, 255);

    // Multiplying by white, or adding black, leaves the vertex colours.
    raw->SetColor(QuarnEngine::Color(0.2f, 0.4f, 0.6f, 1));
    for (int mode : {1, 2})
    {
        const QuarnEngine::Color c = mode == 2 ? QuarnEngine::Color(1, 1, 1, 1) : QuarnEngine::Color(0, 0, 0, 0);
        gradient->SetBlendMode(mode);
        gradient->SetColor1(c);
        gradient->SetColor2(c);
        raw->OnPopulateMesh(vh);
        const QuarnEngine::Color32 own = At(0).color;
        gradient->ModifyMesh(vh);
        EXPECT_EQ(At(0).color.r, own.r) << "mode " << mode;
        EXPECT_EQ(At(0).color.b, own.b) << "mode " << mode;
    }
}

TEST_F(UIEffects, DepthAndOuterBevelCopiesSitBeneathTheGraphicAtTheirOffsets)
{
    GameObject* go = Sized("Copies", 20, 20);
    UICore::Image* raw = White(go);
    DepthEffect* depth = w->Add<DepthEffect>(go);
    depth->SetTextOnly(false);
    UICore::VertexHelper* vh = VH();
    raw->OnPopulateMesh(vh);
    depth->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 30);
    const float own = At(24).position.x;
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(At(6 * k).position.x - own, -0.25f * (k + 1), 1e-4) << "copy " << k;
        EXPECT_NEAR(At(6 * k).position.y - At(24).position.y, 0.25f * (k + 1), 1e-4) << "copy " << k;
        EXPECT_EQ(At(6 * k).color.r, 0);
    }
    EXPECT_EQ(At(24).color.r, 255) << "the graphic's own vertices last";

    // Fan-out: a copy vertex at the bounds' x minimum moves right by 0.25 f.
    depth->SetEffectDistance(Vector2(0, 0));
    depth->SetPerspective(Vector2(0.5f, 0));
    raw->OnPopulateMesh(vh);
    depth->ModifyMesh(vh);
    EXPECT_NEAR(At(18).position.x - At(24).position.x, 0.25f, 1e-4) << "factor 1, at x minimum";
    EXPECT_NEAR(At(20).position.x - At(26).position.x, -0.25f, 1e-4) << "factor 1, at x maximum";

    // With TextOnly on an image: no text, nothing to extrude, the mesh stays.
    depth->SetTextOnly(true);
    raw->OnPopulateMesh(vh);
    depth->ModifyMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 4);
    VelmoraRuntime::UIBindCalls::SetEnabled(depth, false);

    OuterBevel* bevel = w->Add<OuterBevel>(go);
    raw->SetColor(QuarnEngine::Color(1, 1, 1, 128.0f / 255.0f));
    raw->OnPopulateMesh(vh);
    bevel->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 36);
    const float expected[5][2] = {{0.75f, -0.75f}, {1, 0.5f}, {-0.5f, -1}, {-1, 0.5f}, {-0.5f, 1}};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR(At(6 * k).position.x - At(30).position.x, expected[k][0], 1e-4) << "pass " << k;
        EXPECT_NEAR(At(6 * k).position.y - At(30).position.y, expected[k][1], 1e-4) << "pass " << k;
        EXPECT_EQ(At(6 * k).color.r, k < 3 ? 0 : 255) << "pass " << k;
        EXPECT_EQ(At(6 * k).color.a, 128) << "alpha 255 times the vertex's 128";
    }
    // Next to the overlay effect the copies' uv1 is zeroed, the graphic's own is not.
    OverlayTexture* overlay = w->Add<OverlayTexture>(go);
    VelmoraRuntime::UIBindCalls::SetEnabled(overlay, false);
    raw->OnPopulateMesh(vh);
    for (int32_t i = 0; i < 4; ++i)
    {
        UIVertex v = At(i);
        v.uv1 = Vector2(0.5f, 0.5f);
        vh->WriteVertex(v, i);
    }
    bevel->ModifyMesh(vh);
    EXPECT_EQ(At(0).uv1.x, 0);
    EXPECT_EQ(At(29).uv1.x, 0);
    EXPECT_EQ(At(30).uv1.x, 0.5f);
}

TEST_F(UIEffects, EffectComponentsWriteTheirPartsOfTheSharedKey)
{
    GameObject* go = Sized("Material", 20, 20);
    White(go);
    GrayScale* grey = w->Add<GrayScale>(go);
    UIEffectMaterial* material = QuarnEngine::ComponentLookups::GetComponent<UIEffectMaterial>(grey).Get();
    ASSERT_NE(material, nullptr) << "the effect added its material component";
    grey->SetGreyLevel(300);
    EXPECT_EQ(material->GetKey().Fade, 300 % 256) << "reduced to a byte";
    grey->SetGreyLevel(255);
    EXPECT_EQ(material->GetKey().Fade, 255);
    VelmoraRuntime::UIBindCalls::SetEnabled(grey, false);
    EXPECT_EQ(material->GetKey().Fade, 0) << "disabling returns the normal look";

    UIBlur* blur = w->Add<UIBlur>(go);
    blur->SetBlurAmount(0.1f);
    EXPECT_FLOAT_EQ(material->GetKey().Strength, 0.1f) << "the amount is kept as a float, not cut to 0";
    EXPECT_TRUE(material->GetKey().NeedsMaterial());
    VelmoraRuntime::UIBindCalls::SetEnabled(blur, false);
    EXPECT_FLOAT_EQ(material->GetKey().Strength, 0.1f) << "disabling the blur keeps it in the key";

    InnerBevel* inner = w->Add<InnerBevel>(go);
    inner->SetHighlightColor(QuarnEngine::Color(1, 0, 0, 1));
    inner->SetBevelDistance(Vector2(5, 10));
    EXPECT_TRUE(material->GetKey().PairEnabled);
    EXPECT_FLOAT_EQ(material->GetKey().Offset.y, 10.0f / 500.0f);
    VelmoraRuntime::UIBindCalls::SetEnabled(inner, false);
    EXPECT_FALSE(material->GetKey().PairEnabled);
    EXPECT_FLOAT_EQ(material->GetKey().FirstColor.r, 1.0f) << "colours kept";

    OverlayTexture* overlay = w->Add<OverlayTexture>(go);
    overlay->SetOverlayMode(2);
    overlay->SetStrength(0.5f);
    EXPECT_EQ(material->GetKey().TextureMode, 2);
    VelmoraRuntime::UIBindCalls::SetEnabled(overlay, false);
    EXPECT_FALSE(material->GetKey().EffectTexture);
    EXPECT_FLOAT_EQ(material->GetKey().TextureStrength, 0.5f) << "mode and strength kept";

    // Keys compare over every field; the all-off key needs no material.
    UIEffectMaterialKey a, b;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    EXPECT_FALSE(a.NeedsMaterial());
    EXPECT_FALSE(a.CreateMaterial());
    b.Offset = Vector2(0, 0.01f);
    EXPECT_FALSE(a == b);

    // The inner bevel's mesh hook: tangent from the glyph's texture directions, uv1 (0, 0) to (1, 1).
    VelmoraRuntime::UIBindCalls::SetEnabled(inner, true);
    TextQuads({{0, 10, 0, 10}});
    inner->ModifyMesh(VH());
    const UIVertex v = At(3);
    EXPECT_FLOAT_EQ(v.tangent.x, 1);
    EXPECT_FLOAT_EQ(v.tangent.y, 0);
    EXPECT_FLOAT_EQ(v.tangent.z, 0);
    EXPECT_FLOAT_EQ(v.tangent.w, 1);
    EXPECT_EQ(v.uv1.x, 1);
}

TEST_F(UIEffects, DepthEffectOnATextExtrudesOnlyTheTextsOwnQuadsBeneathAnOutline)
{
    GameObject* go = Sized("Extruded", 200, 40);
    UICore::Text* text = MakeText(go, "AB", 20, 0);
    UICore::Outline* outline = w->Add<UICore::Outline>(go);
    DepthEffect* depth = w->Add<DepthEffect>(go);
    UICore::VertexHelper* vh = VH();
    text->OnPopulateMesh(vh);
    outline->ModifyMesh(vh);
    const int32_t outlined = vh->GetVertexCount();
    ASSERT_EQ(outlined, 5 * 12) << "four outline copies and the text";
    std::vector<UIVertex> before;
    for (int32_t i = 0; i < outlined; ++i)
        before.push_back(At(i));
    depth->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 4 * 12 + outlined);
    // The four depth blocks copy the text's own last 12 entries, then everything follows unchanged.
    for (int k = 0; k < 4; ++k)
    {
        const UIVertex copy = At(12 * k);
        EXPECT_NEAR(copy.position.x - before[size_t(outlined - 12)].position.x, -0.25f * (k + 1), 1e-4) << "block " << k;
        EXPECT_EQ(copy.color.r, 0);
    }
    for (int32_t i = 0; i < outlined; ++i)
        EXPECT_EQ(At(48 + i).position.x, before[size_t(i)].position.x) << "entry " << i;
}
