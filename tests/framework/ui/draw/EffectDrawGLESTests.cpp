// The framework's UI effects drawn under an overlay canvas on the OpenGL ES device (surfaceless
// Mesa) with the sample's UI shaders and its effect shader, read back pixel by pixel.
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"

#include "engine/scripting/api/GenericLookups.h"
#include "framework/ui/UIBindCalls.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/effects/UIEffectRegistration.h"
#include "framework/ui/effects/UIGradient.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/text/UIText.h"
#include "tests/engine/ui/text/UITextTestSupport.h"

namespace effectdrawgles_tests
{
// The drawing classes with the font class the texts need.
inline void RegisterEffectDrawClasses()
{
    imagedrawgles_tests::RegisterDrawingClasses();
    TextRendering::RegisterFontClass();
}

class EffectDraw : public imagedrawgles_tests::ImageDraw
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &RegisterEffectDrawClasses; }
    void SetUp() override
    {
        ImageDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool registered = [] {
            VelmoraRuntime::RegisterUIEffectClasses();
            for (managed::Class* klass :
                 {VelmoraRuntime::UIGradient::StaticClass(), VelmoraRuntime::OuterBevel::StaticClass(),
                  VelmoraRuntime::UIEffectMaterial::StaticClass(), VelmoraRuntime::GrayScale::StaticClass(),
                  VelmoraRuntime::LetterSpacing::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)registered;
        effectShader = ReadShader(samplecontent::kSampleUIEffectLocalID);
        ASSERT_NE(effectShader, nullptr);
        effectShader->PostLoad(0);
        ASSERT_TRUE(effectShader->IsSupported());
        mapper->AddShader(effectShader);
    }
    // A left-aligned white text over the whole target whose font samples its glyph texture.
    UICore::Text* AddText(const char* content, int32_t size)
    {
        uitexttest::EnsureTextScripting();
        if (font == nullptr)
        {
            font = uitexttest::MakeFont(true, size);
            Material* fontMaterial = Material::CreateMaterial(shader, 0);
            fontMaterial->SetTexture(FastPropertyName::FromName("_MainTex"), font->GetTextureReference().Dereference());
            font->SetMaterial(PPtr<Material>(fontMaterial));
        }
        GameObject* go = Place("Text", root, 0, 0, 64, 32);
        textObject = go;
        UICore::Text* text = Add<UICore::Text>(go);
        text->SetFont(uitexttest::Managed(font));
        text->SetFontSize(size);
        text->SetAlignment(3);
        text->SetColor(QuarnEngine::Color(1, 1, 1, 1));
        text->SetContentUtf8(content);
        return text;
    }
    // The leftmost and rightmost columns with a pixel brighter than the background.
    std::pair<int, int> CoveredColumns()
    {
        std::vector<uint8_t> pixels(size_t(imagedrawgles_tests::kSize) * imagedrawgles_tests::kSize * 4, 0);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, imagedrawgles_tests::kSize, imagedrawgles_tests::kSize, pixels.data()));
        int left = -1, right = -1;
        for (int x = 0; x < imagedrawgles_tests::kSize; ++x)
            for (int y = 0; y < imagedrawgles_tests::kSize; ++y)
                if (pixels[(size_t(y) * imagedrawgles_tests::kSize + size_t(x)) * 4] > 120)
                {
                    if (left < 0)
                        left = x;
                    right = x;
                    break;
                }
        return {left, right};
    }
    void TearDown() override
    {
        if (ui)
            ui.reset();
        managed::CollectGarbage();
        if (font != nullptr)
            uitexttest::DestroyFont(font);
        font = nullptr;
        if (effectShader != nullptr)
            DeleteObject(effectShader);
        effectShader = nullptr;
        ImageDraw::TearDown();
    }
    Shader* effectShader = nullptr;
    TextRendering::Font* font = nullptr;
    GameObject* textObject = nullptr;
};
} // namespace effectdrawgles_tests

using effectdrawgles_tests::EffectDraw;
using imagedrawgles_tests::kBackground;

TEST_F(EffectDraw, AVerticalGradientRunsFromRedAtTheTopToBlueAtTheBottom)
{
    GameObject* go = Place("Gradient", root, 0, 0, 32, 32);
    AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
    VelmoraRuntime::UIGradient* gradient = Add<VelmoraRuntime::UIGradient>(go);
    gradient->SetGradientType(0);
    gradient->SetColor1(QuarnEngine::Color(1, 0, 0, 1));
    gradient->SetColor2(QuarnEngine::Color(0, 0, 1, 1));
    root->Activate();
    Render();
    // The quad covers 16..48; the read-back's first row is the bottom of the target.
    const std::vector<int> top = Pixel(32, 47), bottom = Pixel(32, 16);
    EXPECT_NEAR(top[0], 255, 6) << "red at the top row";
    EXPECT_NEAR(top[2], 0, 6);
    EXPECT_NEAR(bottom[0], 0, 6);
    EXPECT_NEAR(bottom[2], 255, 6) << "blue at the bottom row";
    ExpectPixel(32, 60, kBackground, "outside the quad");
}

TEST_F(EffectDraw, FullGreyScaleDrawsEqualChannelsAndSharesOneMaterial)
{
    GameObject* a = Place("GreyA", root, -16, 0, 16, 16);
    GameObject* b = Place("GreyB", root, 16, 0, 16, 16);
    AddTinted(a, QuarnEngine::Color(1, 0.5f, 0, 1));
    AddTinted(b, QuarnEngine::Color(0, 0.25f, 1, 1));
    VelmoraRuntime::GrayScale* ga = Add<VelmoraRuntime::GrayScale>(a);
    VelmoraRuntime::GrayScale* gb = Add<VelmoraRuntime::GrayScale>(b);
    ga->SetGreyLevel(255);
    gb->SetGreyLevel(255);
    root->Activate();
    ga->Refresh();
    gb->Refresh();
    Render();
    const std::vector<int> p = Pixel(16, 32);
    EXPECT_NEAR(p[0], p[1], 2);
    EXPECT_NEAR(p[1], p[2], 2);
    EXPECT_GT(p[0], 60) << "the orange's luminance, not the background";
    auto* ma = QuarnEngine::ComponentLookups::GetComponent<VelmoraRuntime::UIEffectMaterial>(ga).Get();
    auto* mb = QuarnEngine::ComponentLookups::GetComponent<VelmoraRuntime::UIEffectMaterial>(gb).Get();
    ASSERT_TRUE(ma && mb);
    ASSERT_TRUE(ma->m_Material);
    EXPECT_EQ(ma->m_Material.Get(), mb->m_Material.Get()) << "equal keys share one material";
    EXPECT_EQ(VelmoraRuntime::EffectMaterialCache::UserCount(ma->m_Material.Get()), 2);
    // One changes: it gives its user back; the other keeps the material.
    managed::Ref<QuarnEngine::Material> shared = mb->m_Material;
    ga->SetGreyLevel(128);
    EXPECT_EQ(VelmoraRuntime::EffectMaterialCache::UserCount(shared.Get()), 1);
    // Disabled, the graphic draws in its own colours again.
    VelmoraRuntime::UIBindCalls::SetEnabled(gb, false);
    Render();
    const std::vector<int> q = Pixel(48, 32);
    EXPECT_NEAR(q[2], 255, 3) << "blue again";
    EXPECT_NEAR(q[0], 0, 3);
}

TEST_F(EffectDraw, AnOuterBevelDrawsItsShadowOutsideTheQuadsEdge)
{
    GameObject* go = Place("Bevelled", root, 0, 0, 16, 16);
    AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
    VelmoraRuntime::OuterBevel* bevel = Add<VelmoraRuntime::OuterBevel>(go);
    bevel->SetShadowColor(QuarnEngine::Color(0, 0, 1, 1));
    bevel->SetHighlightColor(QuarnEngine::Color(0, 1, 0, 1));
    bevel->SetBevelDistance(QuarnEngine::Vector2(4, 4));
    root->Activate();
    Render();
    // The quad covers 24..40; the second shadow pass reaches 4 to the right, the first 3 down.
    ExpectPixel(32, 32, {255, 255, 255, 255}, "the quad on top");
    ExpectPixel(42, 32, {0, 0, 255, 255}, "shadow beyond the right edge");
    ExpectPixel(21, 32, {0, 255, 0, 255}, "highlight beyond the left edge");
    ExpectPixel(32, 12, kBackground, "beyond the bevel");
}

TEST_F(EffectDraw, LetterSpacingOfOneMovesTheSecondGlyphRightByTheFontSize)
{
    UICore::Text* text = AddText("AB", 16);
    VelmoraRuntime::LetterSpacing* spacing = Add<VelmoraRuntime::LetterSpacing>(textObject);
    (void)text;
    root->Activate();
    Render();
    const std::pair<int, int> plain = CoveredColumns();
    ASSERT_GE(plain.first, 0) << "the text drew";
    spacing->SetSpacing(1);
    Render();
    const std::pair<int, int> spaced = CoveredColumns();
    EXPECT_NEAR(spaced.first, plain.first, 1) << "A stays";
    EXPECT_NEAR(spaced.second - plain.second, 16, 1) << "B's pixels move by the font size";
}
