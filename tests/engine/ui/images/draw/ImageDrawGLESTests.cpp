// Raw images, sprite images, rect masks, stencil masks and mesh effects under an overlay canvas,
// rebuilt by the registry inside player-loop frames and drawn on the OpenGL ES device (surfaceless
// Mesa, a depth-stencil back buffer) with the sample's "UI/Default" shader, read back from a
// 64 x 64 target.
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"

#include <set>
#include "engine/graphics/mesh/SharedMeshData.h"

using imagedrawgles_tests::ImageDraw;
using imagedrawgles_tests::kBackground;

TEST_F(ImageDraw, ARawImageDrawsItsTextureAndTheRectangleOfIt)
{
    namespace t = imagedrawgles_tests;
    // 2 x 2 texels: red, green on the bottom row, blue, white on the top row.
    Texture2D* texture = MakeTexture(2, 2, {t::kRed, t::kGreen, t::kBlue, t::kWhite});
    GameObject* go = Place("Raw", root, 0, 0, 32, 32);
    UICore::RawImage* raw = Add<UICore::RawImage>(go);
    raw->SetTexture(dynamic_cast<QuarnEngine::Texture*>(Wrap(texture)));
    root->Activate();
    Render();
    // The quad covers 16..48 on both axes; the read-back rows count from the bottom.
    ExpectPixel(24, 24, {255, 0, 0, 255}, "bottom-left texel");
    ExpectPixel(40, 24, {0, 255, 0, 255}, "bottom-right texel");
    ExpectPixel(24, 40, {0, 0, 255, 255}, "top-left texel");
    ExpectPixel(40, 40, {255, 255, 255, 255}, "top-right texel");
    ExpectPixel(8, 8, kBackground, "outside the quad");

    // The right half of the texture stretched over the whole rect.
    raw->SetUvRect(QuarnEngine::Rect(0.5f, 0, 0.5f, 1));
    Render();
    ExpectPixel(20, 24, {0, 255, 0, 255}, "right column at the left edge");
    ExpectPixel(44, 40, {255, 255, 255, 255}, "right column at the right edge");
}

TEST_F(ImageDraw, ASlicedSpriteKeepsItsBordersWhenStretched)
{
    namespace t = imagedrawgles_tests;
    // A 24 x 24 sprite: an 8-pixel red frame around a green centre, stretched over 64 x 32.
    Texture2D* texture = MakeBorderedTexture(24, 8, t::kRed, t::kGreen);
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 24, 24), 100, Vector4f(8, 8, 8, 8));
    GameObject* go = Place("Panel", root, 0, 0, 64, 32);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(sprite));
    image->SetDrawMode(UICore::kImageSliced);
    root->Activate();
    Render();
    // Rows 16..47 are the panel: 8 red rows at the bottom and top, 8 red columns at each side.
    ExpectPixel(3, 32, {255, 0, 0, 255}, "left border");
    ExpectPixel(7, 32, {255, 0, 0, 255}, "last column of the left border");
    ExpectPixel(8, 32, {0, 255, 0, 255}, "first column of the centre");
    ExpectPixel(32, 32, {0, 255, 0, 255}, "stretched centre");
    ExpectPixel(55, 32, {0, 255, 0, 255}, "last column of the centre");
    ExpectPixel(56, 32, {255, 0, 0, 255}, "right border");
    ExpectPixel(32, 19, {255, 0, 0, 255}, "bottom border");
    ExpectPixel(32, 44, {255, 0, 0, 255}, "top border");
    ExpectPixel(32, 8, kBackground, "below the panel");

    // Simple mode stretches the whole sprite: the border grows with it (64 / 24 * 8 = 21 pixels).
    image->SetDrawMode(UICore::kImageSimple);
    Render();
    ExpectPixel(16, 32, {255, 0, 0, 255}, "the stretched border of the simple quad");
}

namespace imagedrawgles_tests
{
// The cull-changed listener's calls: how many, and the last state it heard.
int g_CullCalls = 0;
bool g_LastCull = false;
void HearCull(bool culled)
{
    ++g_CullCalls;
    g_LastCull = culled;
}
managed::Delegate* CullListener()
{
    managed::Image* image = managed::GetOrCreateImage("ImageDrawTests.dll");
    managed::Class* holder = image->FindClass("ImageDrawTests", "Listeners");
    if (holder == nullptr)
    {
        holder = managed::CreateClass(image, "ImageDrawTests", "Listeners");
        holder->parent = managed::Corlib().object;
    }
    managed::Method* method = managed::FindMethod(holder, "HearCull", 1);
    if (method == nullptr)
        method = managed::AddMethod(holder, "HearCull", &HearCull);
    return managed::KeepLocal(managed::Delegate::Create(nullptr, method));
}
} // namespace imagedrawgles_tests

TEST_F(ImageDraw, ARectMaskClipsItsChildrenAndCullsThoseOutside)
{
    // A 32 x 32 rect mask at the centre; a red 64 x 64 raw image below it, and a small one wholly
    // to the left of the mask.
    GameObject* clip = Place("Clip", root, 0, 0, 32, 32);
    UICore::RectMask2D* mask = Add<UICore::RectMask2D>(clip);
    GameObject* quad = Place("Quad", clip, 0, 0, 64, 64);
    AddTinted(quad, QuarnEngine::Color(1, 0, 0, 1));
    GameObject* away = Place("Away", clip, -24, 0, 8, 8);
    UICore::RawImage* awayImage = AddTinted(away, QuarnEngine::Color(0, 0, 1, 1));
    imagedrawgles_tests::g_CullCalls = 0;
    awayImage->SetOnCullChanged(imagedrawgles_tests::CullListener());
    root->Activate();
    Render();
    // The listener hears each change of the culled state once, with the new state.
    EXPECT_EQ(imagedrawgles_tests::g_CullCalls, 1);
    EXPECT_TRUE(imagedrawgles_tests::g_LastCull);
    Render();
    EXPECT_EQ(imagedrawgles_tests::g_CullCalls, 1) << "no change, no call";
    ExpectPixel(32, 32, {255, 0, 0, 255}, "inside the mask");
    ExpectPixel(17, 17, {255, 0, 0, 255}, "inside the mask's corner");
    ExpectPixel(8, 8, kBackground, "outside the mask");
    ExpectPixel(56, 32, kBackground, "outside the mask");
    ExpectPixel(8, 32, kBackground, "the culled graphic");
    EXPECT_EQ(mask->TargetCount(), 2);
    EXPECT_TRUE(uicoretest::UIWorld::RendererOf(away)->GetCull()) << "wholly outside the mask";
    EXPECT_FALSE(uicoretest::UIWorld::RendererOf(quad)->GetCull());

    // Disabling the mask: the graphics lose clipping and are un-culled in the same frame.
    static_cast<Behaviour*>(static_cast<Object*>(mask->m_CachedPtr))->SetEnabled(false);
    Render();
    EXPECT_EQ(mask->TargetCount(), 0);
    EXPECT_FALSE(uicoretest::UIWorld::RendererOf(away)->GetCull());
    EXPECT_EQ(imagedrawgles_tests::g_CullCalls, 2);
    EXPECT_FALSE(imagedrawgles_tests::g_LastCull);
    ExpectPixel(56, 32, {255, 0, 0, 255}, "unclipped");
    ExpectPixel(8, 32, {0, 0, 255, 255}, "un-culled");
}

TEST_F(ImageDraw, AStencilMaskLimitsItsChildrenToItsShapeAndMasksNest)
{
    // Outer mask: 40 x 40 at the centre (12..52); inner mask below it: 40 x 40 moved 16 to the
    // right (28..68); a red quad over the whole screen below both. Neither mask shows itself.
    GameObject* outer = Place("Outer", root, 0, 0, 40, 40);
    AddTinted(outer, QuarnEngine::Color(1, 1, 1, 1));
    UICore::Mask* outerMask = Add<UICore::Mask>(outer);
    outerMask->SetDrawMaskGraphic(false);
    GameObject* child = Place("Child", outer, 0, 0, 64, 64);
    UICore::RawImage* red = AddTinted(child, QuarnEngine::Color(1, 0, 0, 1));
    root->Activate();
    Render();
    ExpectPixel(32, 32, {255, 0, 0, 255}, "inside the mask");
    ExpectPixel(13, 50, {255, 0, 0, 255}, "inside the mask's corner");
    ExpectPixel(6, 32, kBackground, "outside the mask");
    ExpectPixel(32, 58, kBackground, "outside the mask");
    EXPECT_EQ(red->m_StencilValue, 1);
    // A mask limits raycasts to its rect.
    EXPECT_TRUE(outerMask->IsRaycastAccepted(QuarnEngine::Vector2(32, 32), nullptr));
    EXPECT_FALSE(outerMask->IsRaycastAccepted(QuarnEngine::Vector2(6, 32), nullptr));

    // The red quad moves below a second mask inside the first: only the overlap shows it.
    GameObject* inner = Place("Inner", outer, 16, 0, 40, 40);
    AddTinted(inner, QuarnEngine::Color(1, 1, 1, 1));
    UICore::Mask* innerMask = Add<UICore::Mask>(inner);
    innerMask->SetDrawMaskGraphic(false);
    child->GetTransform().SetParent(&inner->GetTransform(), WorldPositionStays);
    Render();
    EXPECT_EQ(red->m_StencilValue, 2);
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        ADD_FAILURE() << "logged: " << e.message;
    ExpectPixel(40, 32, {255, 0, 0, 255}, "inside both masks");
    ExpectPixel(20, 32, kBackground, "inside the outer mask only");
    ExpectPixel(58, 32, kBackground, "inside the inner mask only");
}

TEST_F(ImageDraw, ARadialFillOfAQuarterCoversOneQuarter)
{
    namespace t = imagedrawgles_tests;
    Texture2D* texture = MakeTexture(4, 4, std::vector<ColorRGBA32>(16, t::kWhite));
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 4, 4), 100, Vector4f(0, 0, 0, 0));
    GameObject* go = Place("Bar", root, 0, 0, 32, 32);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(sprite));
    image->SetDrawMode(UICore::kImageFilled);
    image->SetFillFraction(0.25f);
    root->Activate();
    Render();
    // The image covers 16..48; the sweep around the centre fills the bottom-left quarter.
    ExpectPixel(20, 20, {255, 255, 255, 255}, "the filled quarter");
    ExpectPixel(30, 18, {255, 255, 255, 255}, "the filled quarter");
    ExpectPixel(44, 20, kBackground, "bottom-right quarter");
    ExpectPixel(20, 44, kBackground, "top-left quarter");
    ExpectPixel(44, 44, kBackground, "top-right quarter");
}

TEST_F(ImageDraw, AnOutlineIsDrawnAroundAQuadInItsEffectColour)
{
    GameObject* go = Place("Outlined", root, 0, 0, 16, 16);
    AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
    UICore::Outline* outline = Add<UICore::Outline>(go);
    outline->SetEffectColor(QuarnEngine::Color(0, 0, 1, 1));
    outline->SetEffectDistance(QuarnEngine::Vector2(3, 3));
    root->Activate();
    Render();
    // The quad covers 24..40; its four copies reach 3 further on each side.
    ExpectPixel(32, 32, {255, 255, 255, 255}, "the quad on top");
    ExpectPixel(22, 32, {0, 0, 255, 255}, "outline left");
    ExpectPixel(41, 32, {0, 0, 255, 255}, "outline right");
    ExpectPixel(32, 22, {0, 0, 255, 255}, "outline bottom");
    ExpectPixel(32, 42, {0, 0, 255, 255}, "outline top");
    ExpectPixel(18, 32, kBackground, "beyond the outline");
}

// ---- meshes, effects and the stencil cache, read from the builder and the renderers ----
namespace imagedrawgles_tests
{
struct Quad
{
    float x0, y0, x1, y1, u0, v0, u1, v1;
};
// Quad q of the shared builder (its first and third corners).
Quad QuadAt(UICore::VertexHelper* vh, int q)
{
    QuarnEngine::UIVertex a, c;
    vh->ReadVertex(a, q * 4);
    vh->ReadVertex(c, q * 4 + 2);
    return {a.position.x, a.position.y, c.position.x, c.position.y, a.uv0.x, a.uv0.y, c.uv0.x, c.uv0.y};
}
} // namespace imagedrawgles_tests

TEST_F(ImageDraw, SlicedBordersShrinkToARectNarrowerThanThemAndTheCentreCanBeLeftOut)
{
    namespace t = imagedrawgles_tests;
    Texture2D* texture = MakeBorderedTexture(30, 10, t::kRed, t::kGreen);
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 30, 30), 100, Vector4f(10, 10, 10, 10));
    GameObject* go = Place("Narrow", root, 0, 0, 15, 100);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(sprite));
    image->SetDrawMode(UICore::kImageSliced);
    root->Activate();
    UICore::VertexHelper* vh = UICore::Graphic::GetSharedVertexHelper();
    image->OnPopulateMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 36);
    EXPECT_EQ(vh->GetIndexCount(), 54);
    // Column by column from the left, bottom to top: the left column is 7.5 wide, the middle
    // one has no width; the rows keep their 10-unit borders.
    const t::Quad first = t::QuadAt(vh, 0);
    EXPECT_FLOAT_EQ(first.x0, -7.5f);
    EXPECT_FLOAT_EQ(first.x1, 0.0f);
    EXPECT_FLOAT_EQ(first.y0, -50.0f);
    EXPECT_FLOAT_EQ(first.y1, -40.0f);
    EXPECT_NEAR(first.u1, 10.0f / 30.0f, 1e-6);
    const t::Quad middle = t::QuadAt(vh, 4);
    EXPECT_FLOAT_EQ(middle.x0, middle.x1);
    EXPECT_FLOAT_EQ(middle.y0, -40.0f);
    EXPECT_FLOAT_EQ(middle.y1, 40.0f);
    image->SetDrawCenter(false);
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 32) << "eight quads without the centre";
    // A sliced sprite without a border is the simple quad.
    ::Sprite* plain = MakeSprite(texture, Rectf(0, 0, 30, 30), 100, Vector4f(0, 0, 0, 0));
    image->SetSprite(WrapObject(plain));
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 4);
}

TEST_F(ImageDraw, TiledImagesRepeatThroughTheTextureOrInQuadsAndCutTheLastTile)
{
    namespace t = imagedrawgles_tests;
    Texture2D* texture = MakeBorderedTexture(100, 10, t::kRed, t::kGreen);
    // 100 sprite pixels at 100 per unit under a canvas of 100 reference pixels: 100-unit tiles.
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 100, 100), 100, Vector4f(0, 0, 0, 0));
    GameObject* go = Place("Tiles", root, 0, 0, 300, 100);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(sprite));
    image->SetDrawMode(UICore::kImageTiled);
    root->Activate();
    UICore::VertexHelper* vh = UICore::Graphic::GetSharedVertexHelper();
    texture->SetWrapMode(0);
    image->OnPopulateMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 4) << "a repeating texture tiles by itself";
    t::Quad q = t::QuadAt(vh, 0);
    EXPECT_FLOAT_EQ(q.u1, 3.0f);
    EXPECT_FLOAT_EQ(q.v1, 1.0f);
    EXPECT_FLOAT_EQ(q.x0, -150.0f);
    EXPECT_FLOAT_EQ(q.x1, 150.0f);

    texture->SetWrapMode(1);
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 12) << "three tiles side by side";

    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(250, 100));
    image->OnPopulateMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 12);
    q = t::QuadAt(vh, 2);
    EXPECT_FLOAT_EQ(q.x0, 75.0f);
    EXPECT_FLOAT_EQ(q.x1, 125.0f);
    EXPECT_FLOAT_EQ(q.u0, 0.0f);
    EXPECT_FLOAT_EQ(q.u1, 0.5f) << "the last column shows half a tile";
}

TEST_F(ImageDraw, FilledBarsRadialCutsAndTheFillStartRepairs)
{
    namespace t = imagedrawgles_tests;
    Texture2D* texture = MakeTexture(4, 4, std::vector<ColorRGBA32>(16, t::kWhite));
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 4, 4), 100, Vector4f(0, 0, 0, 0));
    GameObject* go = Place("Fill", root, 0, 0, 100, 100);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(sprite));
    image->SetDrawMode(UICore::kImageFilled);
    root->Activate();
    UICore::VertexHelper* vh = UICore::Graphic::GetSharedVertexHelper();

    image->SetFillMode(UICore::kFillHorizontal);
    image->SetFillFraction(0.25f);
    image->OnPopulateMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 4);
    t::Quad q = t::QuadAt(vh, 0);
    EXPECT_FLOAT_EQ(q.x0, -50.0f);
    EXPECT_FLOAT_EQ(q.x1, -25.0f);
    EXPECT_FLOAT_EQ(q.u1, 0.25f);
    image->SetFillStart(1);
    image->OnPopulateMesh(vh);
    q = t::QuadAt(vh, 0);
    EXPECT_FLOAT_EQ(q.x0, 25.0f);
    EXPECT_FLOAT_EQ(q.u0, 0.75f);

    image->SetFillFraction(0.0005f);
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 0) << "below 0.001 nothing is drawn";

    // A quarter sweep of a half turns along the diagonal: the bottom-right corner moves onto
    // the top-right one.
    image->SetFillMode(UICore::kFillRadialQuarter);
    EXPECT_EQ(image->GetFillStart(), 0) << "a new mode starts at 0";
    image->SetFillFraction(0.5f);
    image->OnPopulateMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 4);
    QuarnEngine::UIVertex corner;
    vh->ReadVertex(corner, 3);
    EXPECT_NEAR(corner.position.x, 50.0f, 1e-3);
    EXPECT_NEAR(corner.position.y, 50.0f, 1e-3);

    // Full turn at 1: one quad; at 0.5 the two left quarters.
    image->SetFillMode(UICore::kFillRadialFull);
    image->SetFillFraction(1.0f);
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 4);
    image->SetFillFraction(0.5f);
    image->OnPopulateMesh(vh);
    EXPECT_EQ(vh->GetVertexCount(), 8);

    // Run-time starts wrap into 0..3; loaded ones are repaired by mode.
    const int32_t starts[][2] = {{-1, 3}, {6, 2}, {-8, 0}, {3, 3}};
    for (const auto& s : starts)
    {
        image->SetFillStart(s[0]);
        EXPECT_EQ(image->GetFillStart(), s[1]) << "start " << s[0];
        image->OnPopulateMesh(vh);
    }
    image->m_FillMode = UICore::kFillHorizontal;
    image->m_FillStart = 2;
    image->m_FillFraction = 1.7f;
    image->OnAfterDeserialize();
    EXPECT_EQ(image->m_FillStart, 0);
    EXPECT_FLOAT_EQ(image->m_FillFraction, 1.0f);
    image->m_FillMode = UICore::kFillRadialFull;
    image->m_FillStart = 3;
    image->OnAfterDeserialize();
    EXPECT_EQ(image->m_FillStart, 3);
    image->m_FillStart = -1;
    image->OnAfterDeserialize();
    EXPECT_EQ(image->m_FillStart, 0);
    image->SetFillFraction(-0.2f);
    EXPECT_FLOAT_EQ(image->GetFillFraction(), 0.0f);
}

TEST_F(ImageDraw, ImageLayoutSizesKeepAspectAndSizeToContent)
{
    namespace t = imagedrawgles_tests;
    Texture2D* texture = MakeTexture(4, 4, std::vector<ColorRGBA32>(16, t::kWhite));
    // 200 sprite pixels per unit under a reference of 100: two pixels per rect unit.
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 64, 32), 200, Vector4f(12, 0, 20, 0));
    GameObject* go = Place("Sized", root, 0, 0, 100, 100);
    UICore::Image* image = Add<UICore::Image>(go);
    root->Activate();
    EXPECT_FLOAT_EQ(image->PreferredWidth(), 0.0f) << "no sprite";
    image->SetSprite(WrapObject(sprite));
    image->SetDrawMode(UICore::kImageSliced);
    EXPECT_FLOAT_EQ(image->PreferredWidth(), 16.0f);
    image->SetDrawMode(UICore::kImageSimple);
    EXPECT_FLOAT_EQ(image->PreferredWidth(), 32.0f);
    EXPECT_FLOAT_EQ(image->PreferredHeight(), 16.0f);
    EXPECT_FLOAT_EQ(image->FlexibleWidth(), -1.0f);

    // Keep aspect: a 2:1 sprite in a 100 x 100 rect is 100 x 50, centred on the pivot.
    image->SetKeepAspect(true);
    UICore::VertexHelper* vh = UICore::Graphic::GetSharedVertexHelper();
    image->OnPopulateMesh(vh);
    const imagedrawgles_tests::Quad q = imagedrawgles_tests::QuadAt(vh, 0);
    EXPECT_FLOAT_EQ(q.y0, -25.0f);
    EXPECT_FLOAT_EQ(q.y1, 25.0f);
    EXPECT_FLOAT_EQ(q.x1 - q.x0, 100.0f);

    image->SizeToContent();
    const QuarnEngine::Vector2 size = uicoretest::UIWorld::RectOf(go)->get_sizeDelta();
    EXPECT_FLOAT_EQ(size.x, 32.0f);
    EXPECT_FLOAT_EQ(size.y, 16.0f);

    // The override sprite replaces the source while set.
    ::Sprite* other = MakeSprite(texture, Rectf(0, 0, 4, 4), 100, Vector4f(0, 0, 0, 0));
    image->SetOverrideSprite(WrapObject(other));
    EXPECT_EQ(image->GetOverrideSprite().Get(), WrapObject(other));
    image->SetOverrideSprite(nullptr);
    EXPECT_EQ(image->GetOverrideSprite().Get(), WrapObject(sprite));
    // Hit thresholds at the ends never sample the texture.
    image->SetAlphaHitTestMinimumThreshold(0);
    EXPECT_TRUE(image->IsRaycastAccepted(QuarnEngine::Vector2(0, 0), nullptr));
    image->SetAlphaHitTestMinimumThreshold(1.5f);
    EXPECT_FALSE(image->IsRaycastAccepted(QuarnEngine::Vector2(32, 32), nullptr));
}

TEST_F(ImageDraw, ShadowOutlineAndPositionAsUV1RewriteTheMesh)
{
    GameObject* go = Place("Effects", root, 0, 0, 10, 10);
    UICore::RawImage* raw = AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
    UICore::Shadow* shadow = Add<UICore::Shadow>(go);
    root->Activate();
    UICore::VertexHelper* vh = UICore::Graphic::GetSharedVertexHelper();
    raw->OnPopulateMesh(vh);
    shadow->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 12);
    QuarnEngine::UIVertex moved, kept;
    vh->ReadVertex(moved, 0);
    vh->ReadVertex(kept, 6);
    EXPECT_FLOAT_EQ(moved.position.x, kept.position.x + 1);
    EXPECT_FLOAT_EQ(moved.position.y, kept.position.y - 1);
    EXPECT_EQ(moved.color.a, 127) << "0.5 as a byte times the vertex's full alpha";
    EXPECT_EQ(kept.color.r, 255);

    raw->SetColor(QuarnEngine::Color(1, 1, 1, 0.5f));
    raw->OnPopulateMesh(vh);
    shadow->ModifyMesh(vh);
    vh->ReadVertex(moved, 0);
    EXPECT_EQ(moved.color.a, 127 * 128 / 255);
    shadow->SetUseGraphicAlpha(false);
    raw->OnPopulateMesh(vh);
    shadow->ModifyMesh(vh);
    vh->ReadVertex(moved, 0);
    EXPECT_EQ(moved.color.a, 127);

    shadow->SetEffectDistance(QuarnEngine::Vector2(700, -700));
    EXPECT_FLOAT_EQ(shadow->GetEffectDistance().x, 600.0f);
    EXPECT_FLOAT_EQ(shadow->GetEffectDistance().y, -600.0f);

    UICore::Outline* outline = Add<UICore::Outline>(go);
    raw->OnPopulateMesh(vh);
    outline->ModifyMesh(vh);
    ASSERT_EQ(vh->GetVertexCount(), 30);
    QuarnEngine::UIVertex copies[4];
    vh->ReadVertex(kept, 24);
    const float expected[4][2] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}};
    for (int k = 0; k < 4; ++k)
    {
        vh->ReadVertex(copies[k], k * 6);
        EXPECT_FLOAT_EQ(copies[k].position.x - kept.position.x, expected[k][0]) << "copy " << k;
        EXPECT_FLOAT_EQ(copies[k].position.y - kept.position.y, expected[k][1]) << "copy " << k;
    }

    UICore::PositionAsUV1* uv1 = Add<UICore::PositionAsUV1>(go);
    raw->OnPopulateMesh(vh);
    uv1->ModifyMesh(vh);
    QuarnEngine::UIVertex v;
    vh->ReadVertex(v, 2);
    EXPECT_FLOAT_EQ(v.uv1.x, v.position.x);
    EXPECT_FLOAT_EQ(v.uv1.y, v.position.y);
}

TEST_F(ImageDraw, StencilVariantsAreSharedCountedAndReleased)
{
    // Two graphics with the same material under one mask share one variant.
    GameObject* maskGo = Place("Mask", root, 0, 0, 40, 40);
    AddTinted(maskGo, QuarnEngine::Color(1, 1, 1, 1));
    Add<UICore::Mask>(maskGo);
    GameObject* a = Place("A", maskGo, 0, 0, 10, 10);
    GameObject* b = Place("B", maskGo, 0, 0, 10, 10);
    UICore::RawImage* ra = AddTinted(a, QuarnEngine::Color(1, 0, 0, 1));
    UICore::RawImage* rb = AddTinted(b, QuarnEngine::Color(0, 1, 0, 1));
    root->Activate();
    Render();
    ASSERT_TRUE(ra->m_MaskedMaterial);
    EXPECT_EQ(ra->m_MaskedMaterial.Get(), rb->m_MaskedMaterial.Get());
    const std::vector<UICore::StencilEntry>& entries = UICore::StencilMaterialCache::Entries();
    ASSERT_EQ(entries.size(), 3u) << "the mask, its pop and the children's test";
    const UICore::StencilEntry* shared = nullptr;
    for (const UICore::StencilEntry& e : entries)
        if (e.m_VariantMaterial.Get() == ra->m_MaskedMaterial.Get())
            shared = &e;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->m_UseCount, 2);
    EXPECT_EQ(shared->m_StencilId, 1);
    EXPECT_EQ(shared->m_ReadMask, 1);
    EXPECT_EQ(shared->m_WriteMask, 0);
    EXPECT_EQ(shared->m_Compare, UICore::kCompareEqual);
    EXPECT_FALSE(shared->m_AlphaClip);

    static_cast<Behaviour*>(static_cast<Object*>(ra->m_CachedPtr))->SetEnabled(false);
    ASSERT_EQ(entries.size(), 3u) << "one holder left";
    static_cast<Behaviour*>(static_cast<Object*>(rb->m_CachedPtr))->SetEnabled(false);
    EXPECT_EQ(entries.size(), 2u) << "the last holder released the variant";

    // Id 0 with every colour channel needs no variant.
    managed::Ref<QuarnEngine::Material> base = UICore::Graphic::GetDefaultUIMaterial();
    EXPECT_EQ(UICore::StencilMaterialCache::Add(base.Get(), 0, UICore::kStencilKeep, UICore::kCompareAlways, 15).Get(),
              base.Get());
    EXPECT_EQ(entries.size(), 2u);
    // Accepting no masks: the base material and no test.
    rb->SetAcceptsMasks(false);
    static_cast<Behaviour*>(static_cast<Object*>(rb->m_CachedPtr))->SetEnabled(true);
    Render();
    EXPECT_FALSE(rb->m_MaskedMaterial);
    EXPECT_EQ(rb->m_StencilValue, 0);
}

TEST_F(ImageDraw, TheAlphaHitTestSamplesTheSpriteAndAcceptsWhatItCannotRead)
{
    // Left texel column transparent, right one opaque.
    const ColorRGBA32 clear(255, 255, 255, 0), solid(255, 255, 255, 255);
    Texture2D* texture = MakeTexture(2, 2, {clear, solid, clear, solid});
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 2, 2), 100, Vector4f(0, 0, 0, 0));
    GameObject* go = Place("Hit", root, 0, 0, 32, 32);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(sprite));
    image->SetAlphaHitTestMinimumThreshold(0.5f);
    root->Activate();
    Render();
    // The overlay maps screen pixels 1:1; the image covers 16..48.
    EXPECT_FALSE(image->IsRaycastAccepted(QuarnEngine::Vector2(20, 32), nullptr)) << "transparent half";
    EXPECT_TRUE(image->IsRaycastAccepted(QuarnEngine::Vector2(44, 32), nullptr)) << "opaque half";
    EXPECT_TRUE(behaviourtest::Logged().empty());

    // A texture scripts cannot read: the error is logged and the hit accepted.
    texture->SetIsReadable(false);
    EXPECT_TRUE(image->IsRaycastAccepted(QuarnEngine::Vector2(20, 32), nullptr));
    ASSERT_EQ(behaviourtest::Logged().size(), 1u);
    EXPECT_NE(behaviourtest::Logged()[0].message.find("not readable"), std::string::npos);
    behaviourtest::Logged().clear();

    // A sprite without a texture has nothing to sample: accepted without an error.
    ::Sprite* bare = MakeSprite(nullptr, Rectf(0, 0, 2, 2), 100, Vector4f(0, 0, 0, 0));
    image->SetSprite(WrapObject(bare));
    EXPECT_TRUE(image->IsRaycastAccepted(QuarnEngine::Vector2(20, 32), nullptr));
    EXPECT_TRUE(behaviourtest::Logged().empty());
}

TEST_F(ImageDraw, NestedRectMasksClipToTheirOverlapAndTheInnerOneOwnsTheGraphic)
{
    // Outer 40 x 40 at the centre (12..52), inner 40 x 40 moved 16 right (28..68).
    GameObject* outerGo = Place("OuterClip", root, 0, 0, 40, 40);
    UICore::RectMask2D* outer = Add<UICore::RectMask2D>(outerGo);
    GameObject* innerGo = Place("InnerClip", outerGo, 16, 0, 40, 40);
    UICore::RectMask2D* inner = Add<UICore::RectMask2D>(innerGo);
    GameObject* quad = Place("Quad", innerGo, -16, 0, 64, 64);
    AddTinted(quad, QuarnEngine::Color(0, 1, 0, 1));
    root->Activate();
    Render();
    EXPECT_EQ(inner->TargetCount(), 1);
    EXPECT_EQ(outer->TargetCount(), 0) << "the nearest rect mask clips the graphic";
    ASSERT_EQ(inner->GetMaskChain().size(), 2u);
    EXPECT_EQ(inner->GetMaskChain()[0].Get(), outer) << "outermost first";
    ExpectPixel(40, 32, {0, 255, 0, 255}, "inside both");
    ExpectPixel(20, 32, kBackground, "inside the outer mask only");
    ExpectPixel(60, 32, kBackground, "inside the inner mask only");
    ExpectPixel(40, 56, kBackground, "above both");
    // Raycasts below a rect mask only hit inside it.
    EXPECT_TRUE(outer->IsRaycastAccepted(QuarnEngine::Vector2(20, 32), nullptr));
    EXPECT_FALSE(outer->IsRaycastAccepted(QuarnEngine::Vector2(4, 4), nullptr));
    EXPECT_FALSE(inner->IsRaycastAccepted(QuarnEngine::Vector2(20, 32), nullptr));
}

TEST_F(ImageDraw, MasksNestEightDeepAndTheNinthDrawsWithoutStencil)
{
    std::vector<GameObject*> chain;
    GameObject* parent = root;
    for (int i = 0; i < 9; ++i)
    {
        GameObject* go = Place("Level", parent, 0, 0, 40, 40);
        AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
        Add<UICore::Mask>(go);
        chain.push_back(go);
        parent = go;
    }
    GameObject* leaf = Place("Leaf", parent, 0, 0, 10, 10);
    UICore::RawImage* inner = AddTinted(leaf, QuarnEngine::Color(1, 0, 0, 1));
    root->Activate();
    Render();
    auto materialName = [](GameObject* go) {
        Object* m = FindObjectInInstanceIDMap(uicoretest::UIWorld::RendererOf(go)->GetMaterialID(0));
        return std::string(m != nullptr ? m->GetName() : "");
    };
    // Depth 7 (the eighth mask) writes 255 over read mask 127; depth 8 is refused.
    EXPECT_NE(materialName(chain[7]).find("[ref 255 op 2 cmp 3 wmask 255 rmask 127"), std::string::npos)
        << materialName(chain[7]);
    EXPECT_EQ(materialName(chain[8]), "Default UI Material");
    bool refused = false;
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        refused = refused || e.message.find("eight levels") != std::string::npos;
    EXPECT_TRUE(refused);
    // The leaf still counts all nine masks above it.
    EXPECT_EQ(inner->m_StencilValue, 9);
    behaviourtest::Logged().clear();
}

TEST_F(ImageDraw, ASpriteWithASeparateAlphaTextureTakesTheAlphaSplitMaterial)
{
    namespace t = imagedrawgles_tests;
    Texture2D* colour = MakeTexture(2, 2, std::vector<ColorRGBA32>(4, t::kRed));
    Texture2D* alpha = MakeTexture(2, 2, std::vector<ColorRGBA32>(4, t::kWhite));
    ::Sprite* split = MakeSprite(colour, Rectf(0, 0, 2, 2), 100, Vector4f(0, 0, 0, 0));
    split->GetRenderData().alphaTexture = PPtr<Texture2D>(alpha);
    ::Sprite* plain = MakeSprite(colour, Rectf(0, 0, 2, 2), 100, Vector4f(0, 0, 0, 0));
    GameObject* go = Place("Split", root, 0, 0, 16, 16);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(plain));
    root->Activate();
    Render();
    EXPECT_EQ(image->GetMaterial().Get(), UICore::Graphic::GetDefaultUIMaterial().Get());
    EXPECT_EQ(uicoretest::UIWorld::RendererOf(go)->GetAlphaTextureID(), 0u);

    image->SetSprite(WrapObject(split));
    Render();
    EXPECT_EQ(image->GetMaterial().Get(), UICore::Image::GetAlphaSplitMaterial().Get());
    EXPECT_NE(image->GetMaterial().Get(), UICore::Graphic::GetDefaultUIMaterial().Get());
    EXPECT_EQ(uicoretest::UIWorld::RendererOf(go)->GetAlphaTextureID(), uint32_t(alpha->GetTextureID()));
    behaviourtest::Logged().clear();
}

TEST_F(ImageDraw, RebuildingAnUnchangedImageRefillsItsMeshStorageAndDrawsTheSame)
{
    namespace t = imagedrawgles_tests;
    Texture2D* texture = MakeBorderedTexture(24, 8, t::kRed, t::kGreen);
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 24, 24), 100, Vector4f(8, 8, 8, 8));
    GameObject* go = Place("Panel", root, 0, 0, 64, 32);
    UICore::Image* image = Add<UICore::Image>(go);
    image->SetSprite(WrapObject(sprite));
    image->SetDrawMode(UICore::kImageSliced);
    // A second sliced image in the top-left corner, rebuilt in the same frames: it fills the
    // builder's work mesh between the first image's fills, so blocks pass between the two.
    GameObject* other = Place("Corner", root, -24, 24, 16, 16);
    UICore::Image* corner = Add<UICore::Image>(other);
    corner->SetSprite(WrapObject(sprite));
    corner->SetDrawMode(UICore::kImageSliced);
    root->Activate();
    Render();
    UI::CanvasRenderer* renderers[2] = {go->QueryComponent<UI::CanvasRenderer>(),
                                        other->QueryComponent<UI::CanvasRenderer>()};
    ASSERT_NE(renderers[0], nullptr);
    ASSERT_NE(renderers[1], nullptr);
    ASSERT_NE(renderers[0]->GetMeshData(), nullptr);
    const uint32_t vertices = renderers[0]->GetMeshData()->GetVertexCount();
    const size_t indices = renderers[0]->GetMeshData()->GetIndexCount();
    // Frames where nothing grows: once the blocks have settled (the renderers', their canvas
    // entries' and the spares), every rebuild refills one of them: no block or vertex block
    // outside the settled set shows up again.
    std::set<const void*> settled, settledVertices;
    for (int frame = 0; frame < 16; ++frame)
    {
        image->MarkVerticesDirty();
        corner->MarkVerticesDirty();
        Render();
        for (UI::CanvasRenderer* renderer : renderers)
        {
            const SharedMeshData* data = renderer->GetMeshData();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->GetVertexCount(), vertices) << "frame " << frame;
            EXPECT_EQ(data->GetIndexCount(), indices) << "frame " << frame;
            if (frame < 8)
            {
                settled.insert(data);
                settledVertices.insert(data->vertexData.GetDataPtr());
            }
            else
            {
                EXPECT_EQ(settled.count(data), 1u) << "a new mesh block in frame " << frame;
                EXPECT_EQ(settledVertices.count(data->vertexData.GetDataPtr()), 1u)
                    << "a new vertex block in frame " << frame;
            }
        }
        ExpectPixel(3, 32, {255, 0, 0, 255}, "left border");
        ExpectPixel(32, 32, {0, 255, 0, 255}, "stretched centre");
        ExpectPixel(56, 32, {255, 0, 0, 255}, "right border");
        ExpectPixel(32, 19, {255, 0, 0, 255}, "bottom border");
        ExpectPixel(32, 8, kBackground, "below the panel");
        ExpectPixel(60, 60, kBackground, "top-right corner");
        ExpectPixel(2, 62, {255, 0, 0, 255}, "the corner image's frame");
    }
}
