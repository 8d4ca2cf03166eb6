// The canvas scaler on a real root canvas: the reference rule against named screens (blend of
// logarithms, fit inside, cover), fixed physical size, world space, the setters' limits, the
// per-frame update, target displays and the values written back on disable.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include "engine/object/Behaviour.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/layout/CanvasScaler.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace canvasscalertests
{
float g_Width = 800;
float g_Height = 600;
float g_Dpi = 0;
int32_t g_Displays = 1;
float Width() { return g_Width; }
float Height() { return g_Height; }
float Dpi() { return g_Dpi; }
int32_t DisplayCount() { return g_Displays; }
QuarnEngine::Vector2 DisplaySize(int32_t index) { return QuarnEngine::Vector2(1000.0f * float(index), 500); }

void Enable(managed::Object* behaviour, bool on)
{
    static_cast<Behaviour*>(static_cast<Object*>(static_cast<QuarnEngine::Object*>(behaviour)->m_CachedPtr))
        ->SetEnabled(on);
}

class CanvasScalerTest : public ::testing::Test
{
protected:
    CanvasScalerTest()
    {
        static bool mapped = (CreateManagedScriptForClass(UICore::CanvasScaler::StaticClass()), true);
        (void)mapped;
        UICore::CanvasScalerScreen::width = &Width;
        UICore::CanvasScalerScreen::height = &Height;
        UICore::CanvasScalerScreen::dpi = &Dpi;
        UICore::CanvasScalerScreen::displayCount = &DisplayCount;
        UICore::CanvasScalerScreen::displaySize = &DisplaySize;
        g_Width = 800;
        g_Height = 600;
        g_Dpi = 0;
        g_Displays = 1;
    }
    ~CanvasScalerTest() override { UICore::CanvasScalerScreen::UseEngine(); }
    // A root canvas with a scaler set up before it is enabled.
    UICore::CanvasScaler* MakeScaler(int32_t mode, int32_t renderMode = UI::kScreenSpaceOverlay)
    {
        go = ui.MakeUIObject("canvas");
        canvas = ui.AddCanvas(go);
        canvas->SetRenderMode(renderMode);
        UICore::CanvasScaler* scaler = ui.Add<UICore::CanvasScaler>(go);
        scaler->SetScaleMode(mode);
        return scaler;
    }
    uicoretest::UIWorld ui;
    GameObject* go = nullptr;
    UI::Canvas* canvas = nullptr;
};
} // namespace canvasscalertests

using canvasscalertests::CanvasScalerTest;

TEST_F(CanvasScalerTest, ScreenReferenceAgainstNamedScreens)
{
    struct Case
    {
        float width, height;
        int32_t match;
        float blend;
        float expected;
    };
    // Reference 800 x 600.
    const Case cases[] = {
        {1600, 600, UICore::kMatchBlendWidthHeight, 0, 2},
        {1600, 600, UICore::kMatchBlendWidthHeight, 1, 1},
        {1600, 600, UICore::kMatchBlendWidthHeight, 0.5f, 1.41421356f},
        {1600, 300, UICore::kMatchBlendWidthHeight, 0.5f, 1},
        {1600, 300, UICore::kMatchFitInside, 0, 0.5f},
        {1600, 300, UICore::kMatchCover, 0, 2},
        {1136, 640, UICore::kMatchBlendWidthHeight, 0, 1.42f},
        {1136, 640, UICore::kMatchBlendWidthHeight, 0.5f, 1.23071795f},
        {1136, 640, UICore::kMatchBlendWidthHeight, 1, 1.06666667f},
        {1136, 640, UICore::kMatchBlendWidthHeight, 3, 1.06666667f}, // the blend is clamped to 0..1
        {1136, 640, UICore::kMatchFitInside, 0, 1.06666667f},
        {1136, 640, UICore::kMatchCover, 0, 1.42f},
        {2048, 1536, UICore::kMatchBlendWidthHeight, 0.5f, 2.56f},
        {2048, 1536, UICore::kMatchFitInside, 0, 2.56f},
        {2048, 1536, UICore::kMatchCover, 0, 2.56f},
        {2048, 1536, 7, 0, 0.0001f}, // an unknown rule pushes 0; the canvas keeps its own floor
    };
    for (const Case& c : cases)
    {
        canvasscalertests::g_Width = c.width;
        canvasscalertests::g_Height = c.height;
        UICore::CanvasScaler* scaler = MakeScaler(UICore::kScaleScreenReference);
        scaler->SetScreenMatchMode(c.match);
        scaler->SetWidthHeightBlend(c.blend);
        scaler->SetReferencePixelsPerUnit(50);
        go->Activate();
        EXPECT_NEAR(c.expected, canvas->GetScaleFactor(), 1e-5f) << c.width << "x" << c.height << " match " << c.match
                                                                 << " blend " << c.blend;
        EXPECT_EQ(50.0f, canvas->GetReferencePixelsPerUnit());
    }
}

TEST_F(CanvasScalerTest, FollowsTheScreenEveryFrameAndUsesTargetDisplays)
{
    UICore::CanvasScaler* scaler = MakeScaler(UICore::kScaleScreenReference);
    scaler->SetWidthHeightBlend(1);
    go->Activate();
    EXPECT_NEAR(1.0f, canvas->GetScaleFactor(), 1e-6f);
    canvasscalertests::g_Width = 2048;
    canvasscalertests::g_Height = 1536;
    ui.Frame();
    EXPECT_NEAR(2.56f, canvas->GetScaleFactor(), 1e-5f);
    // Display 1 of two uses that display's rendering size (1000 x 500); display 0 the screen.
    canvasscalertests::g_Displays = 2;
    canvas->SetTargetDisplay(1);
    scaler->Apply();
    EXPECT_NEAR(500.0f / 600.0f, canvas->GetScaleFactor(), 1e-5f);
    canvas->SetTargetDisplay(2); // not in the list: the screen again
    scaler->Apply();
    EXPECT_NEAR(2.56f, canvas->GetScaleFactor(), 1e-5f);
}

TEST_F(CanvasScalerTest, FixedPhysicalSizeFixedPixelSizeAndWorldSpace)
{
    UICore::CanvasScaler* physical = MakeScaler(UICore::kScaleFixedPhysicalSize);
    canvasscalertests::g_Dpi = 326;
    go->Activate();
    EXPECT_NEAR(326.0f / 72.0f, canvas->GetScaleFactor(), 1e-5f);
    EXPECT_NEAR(75.0f, canvas->GetReferencePixelsPerUnit(), 1e-5f);
    canvasscalertests::g_Dpi = 0;
    physical->SetPhysicalUnit(UICore::kUnitInches);
    physical->Apply();
    EXPECT_NEAR(96.0f, canvas->GetScaleFactor(), 1e-5f) << "the fallback dpi";
    EXPECT_NEAR(100.0f * 1 / 96, canvas->GetReferencePixelsPerUnit(), 1e-5f);
    physical->SetPhysicalUnit(UICore::kUnitMillimeters);
    physical->Apply();
    EXPECT_NEAR(96.0f / 25.4f, canvas->GetScaleFactor(), 1e-5f);

    UICore::CanvasScaler* fixed = MakeScaler(UICore::kScaleFixedPixelSize);
    fixed->SetScaleFactor(3);
    go->Activate();
    EXPECT_EQ(3.0f, canvas->GetScaleFactor());

    UICore::CanvasScaler* world = MakeScaler(UICore::kScaleScreenReference, UI::kWorldSpace);
    world->SetGeneratedPixelsPerUnit(4);
    canvasscalertests::g_Width = 1600;
    go->Activate();
    EXPECT_EQ(4.0f, canvas->GetScaleFactor()) << "world space ignores the scale mode";
}

TEST_F(CanvasScalerTest, SettersKeepTheirLimits)
{
    UICore::CanvasScaler* scaler = MakeScaler(UICore::kScaleFixedPixelSize);
    scaler->SetReferenceResolution(QuarnEngine::Vector2(0, -0.000001f));
    EXPECT_EQ(0.00001f, scaler->GetReferenceResolution().x);
    EXPECT_EQ(-0.00001f, scaler->GetReferenceResolution().y);
    scaler->SetReferenceResolution(QuarnEngine::Vector2(-0.0f, 0.5f));
    EXPECT_EQ(0.00001f, scaler->GetReferenceResolution().x) << "the sign of zero counts as positive";
    EXPECT_EQ(0.5f, scaler->GetReferenceResolution().y);
    scaler->SetScaleFactor(0);
    EXPECT_EQ(0.01f, scaler->GetScaleFactor());
    scaler->SetSpriteDpi(0.5f);
    EXPECT_EQ(1.0f, scaler->GetSpriteDpi());
}

// Every float setter of the scaler refuses a non-finite value and keeps the last one: each
// reaches the canvas's scale through some mode's formula. Finite values keep their own limits.
TEST_F(CanvasScalerTest, FloatSettersRefuseNonFiniteValues)
{
    using Scaler = UICore::CanvasScaler;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Setter
    {
        const char* name;
        void (*set)(Scaler&, float);
        float (*get)(const Scaler&);
        float good; // a game's value, set first
    };
    const Setter setters[] = {
        {"scale factor", [](Scaler& s, float v) { s.SetScaleFactor(v); }, [](const Scaler& s) { return s.GetScaleFactor(); }, 2},
        {"reference pixels per unit", [](Scaler& s, float v) { s.SetReferencePixelsPerUnit(v); },
         [](const Scaler& s) { return s.GetReferencePixelsPerUnit(); }, 64},
        {"width-height blend", [](Scaler& s, float v) { s.SetWidthHeightBlend(v); },
         [](const Scaler& s) { return s.GetWidthHeightBlend(); }, 0.5f},
        {"fallback dpi", [](Scaler& s, float v) { s.SetFallbackDpi(v); }, [](const Scaler& s) { return s.GetFallbackDpi(); }, 160},
        {"sprite dpi", [](Scaler& s, float v) { s.SetSpriteDpi(v); }, [](const Scaler& s) { return s.GetSpriteDpi(); }, 72},
        {"generated pixels per unit", [](Scaler& s, float v) { s.SetGeneratedPixelsPerUnit(v); },
         [](const Scaler& s) { return s.GetGeneratedPixelsPerUnit(); }, 4},
        {"reference width", [](Scaler& s, float v) { s.SetReferenceResolution(QuarnEngine::Vector2(v, 600)); },
         [](const Scaler& s) { return s.GetReferenceResolution().x; }, 800},
        {"reference height", [](Scaler& s, float v) { s.SetReferenceResolution(QuarnEngine::Vector2(800, v)); },
         [](const Scaler& s) { return s.GetReferenceResolution().y; }, 600},
    };
    UICore::CanvasScaler* scaler = MakeScaler(UICore::kScaleScreenReference);
    go->Activate();
    for (const Setter& setter : setters)
        for (float bad : {nan, inf, -inf})
        {
            SCOPED_TRACE(std::string(setter.name) + " given " + std::to_string(bad));
            setter.set(*scaler, setter.good);
            ASSERT_EQ(setter.get(*scaler), setter.good);
            setter.set(*scaler, bad);
            EXPECT_EQ(setter.get(*scaler), setter.good);
            // Whatever the mode, the canvas's scale stays a finite one.
            for (int32_t mode : {UICore::kScaleFixedPixelSize, UICore::kScaleScreenReference, UICore::kScaleFixedPhysicalSize})
            {
                scaler->SetScaleMode(mode);
                scaler->Apply();
                EXPECT_TRUE(std::isfinite(canvas->GetScaleFactor())) << mode;
                EXPECT_TRUE(std::isfinite(canvas->GetReferencePixelsPerUnit())) << mode;
            }
            scaler->SetScaleMode(UICore::kScaleScreenReference);
        }
}

TEST_F(CanvasScalerTest, WritesOnlyChangesAndRestoresOnDisable)
{
    UICore::CanvasScaler* scaler = MakeScaler(UICore::kScaleFixedPixelSize);
    go->Activate();
    // The canvas got 1 and 100 from nobody: equal to the remembered values, nothing is sent.
    canvas->SetScaleFactor(3);
    scaler->Apply();
    EXPECT_EQ(3.0f, canvas->GetScaleFactor());
    canvasscalertests::Enable(scaler, false);
    EXPECT_EQ(3.0f, canvas->GetScaleFactor()) << "1 was the last value written: nothing is written";

    canvasscalertests::Enable(scaler, true);
    scaler->SetScaleFactor(2);
    scaler->SetReferencePixelsPerUnit(64);
    scaler->Apply();
    EXPECT_EQ(2.0f, canvas->GetScaleFactor());
    canvasscalertests::Enable(scaler, false);
    EXPECT_EQ(1.0f, canvas->GetScaleFactor());
    EXPECT_EQ(100.0f, canvas->GetReferencePixelsPerUnit());

    // A nested canvas is left alone.
    GameObject* child = ui.MakeUIObject("nested", go);
    UI::Canvas* nested = ui.AddCanvas(child);
    UICore::CanvasScaler* inner = ui.Add<UICore::CanvasScaler>(child);
    inner->SetScaleFactor(5);
    nested->SetScaleFactor(1);
    inner->Apply();
    EXPECT_FALSE(nested->IsRootCanvas());
    EXPECT_EQ(1.0f, nested->GetScaleFactor());
}

TEST_F(CanvasScalerTest, WithoutACanvasDisablingOnlyResetsTheRememberedValues)
{
    go = ui.MakeUIObject("bare");
    UICore::CanvasScaler* scaler = ui.Add<UICore::CanvasScaler>(go);
    go->Activate();
    scaler->m_LastScaleFactor = 4;
    scaler->m_LastReferencePixelsPerUnit = 8;
    canvasscalertests::Enable(scaler, false);
    EXPECT_EQ(1.0f, scaler->m_LastScaleFactor);
    EXPECT_EQ(100.0f, scaler->m_LastReferencePixelsPerUnit);
}
