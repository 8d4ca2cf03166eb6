// The safe-area adapter and the scaler match on the UI world: a notch answered by a fake bridge,
// the twice-a-second poll on game time, devices without insets, panels pulled outside, the
// shared reference size, the native binding over the bridge double, and the match chosen from
// the screen's aspect.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/layout/CanvasScaler.h"
#include "framework/native/NativeDeviceServices.h"
#include "game/ui/SafeAreaAdapter.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/framework/native/double/BridgeDouble.h"

namespace safeareaadaptertests
{
int32_t g_ScreenWidth = 1136;
int32_t g_ScreenHeight = 640;
QuarnEngine::Rect g_Safe(0, 0, 0, 0);
int32_t g_PixelWidth = 0;
int32_t g_PixelHeight = 0;
int g_Queries = 0;

int32_t ScreenWidth() { return g_ScreenWidth; }
int32_t ScreenHeight() { return g_ScreenHeight; }
QuarnEngine::Rect FakeBridge(int32_t& pixelWidth, int32_t& pixelHeight)
{
    ++g_Queries;
    pixelWidth = g_PixelWidth;
    pixelHeight = g_PixelHeight;
    return g_Safe;
}

UI::RectTransform& Native(GameObject* go)
{
    return static_cast<UI::RectTransform&>(go->GetTransform());
}

class SafeAreaAdapterTest : public ::testing::Test
{
protected:
    SafeAreaAdapterTest()
    {
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
            VelmoraGame::RegisterGameUIClasses(image);
            managed::OpenAssembly("VelmoraGame.dll");
            for (managed::Class* klass : {VelmoraGame::SafeAreaAdapter::StaticClass(),
                                          VelmoraGame::CanvasScalerMatch::StaticClass(),
                                          UICore::CanvasScaler::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)registered;
        managed::RegisterTypedInternalCall("QuarnEngine.Screen::get_width", &ScreenWidth);
        managed::RegisterTypedInternalCall("QuarnEngine.Screen::get_height", &ScreenHeight);
        VelmoraGame::SafeAreaSource::query = &FakeBridge;
        VelmoraGame::SafeAreaAdapter::ResetSharedState();
        g_ScreenWidth = 1136;
        g_ScreenHeight = 640;
        g_Safe = QuarnEngine::Rect(0, 0, 0, 0);
        g_PixelWidth = g_PixelHeight = 0;
        g_Queries = 0;
    }
    ~SafeAreaAdapterTest() override
    {
        VelmoraGame::SafeAreaSource::UseNativeBinding();
        VelmoraGame::SafeAreaAdapter::ResetSharedState();
    }
    // A root canvas with a scaler of the given reference and a full-screen panel below it.
    GameObject* MakeScreen(float referenceWidth, float referenceHeight, bool withScaler = true)
    {
        root = ui.MakeUIObject("canvas");
        canvas = ui.AddCanvas(root);
        Native(root).SetSizeDelta(Vector2f(referenceWidth, referenceHeight));
        if (withScaler)
        {
            UICore::CanvasScaler* scaler = ui.Add<UICore::CanvasScaler>(root);
            scaler->SetReferenceResolution(QuarnEngine::Vector2(referenceWidth, referenceHeight));
        }
        panel = ui.MakeUIObject("panel", root);
        // Full screen: stretched over the canvas with no insets.
        Native(panel).SetAnchorMin(Vector2f(0, 0));
        Native(panel).SetAnchorMax(Vector2f(1, 1));
        Native(panel).SetSizeDelta(Vector2f(0, 0));
        adapter = ui.Add<VelmoraGame::SafeAreaAdapter>(panel);
        return panel;
    }
    QuarnEngine::Vector2 OffsetMin() { return uicoretest::UIWorld::RectOf(panel)->GetOffsetMin(); }
    QuarnEngine::Vector2 OffsetMax() { return uicoretest::UIWorld::RectOf(panel)->GetOffsetMax(); }

    uicoretest::UIWorld ui;
    GameObject* root = nullptr;
    GameObject* panel = nullptr;
    UI::Canvas* canvas = nullptr;
    VelmoraGame::SafeAreaAdapter* adapter = nullptr;
};
} // namespace safeareaadaptertests

using safeareaadaptertests::SafeAreaAdapterTest;

TEST_F(SafeAreaAdapterTest, NotchInsetsScaleToTheReferenceAndFollowWithinHalfASecond)
{
    // A 2272 x 1280 pixel screen with a notch on the left and a home indicator at the bottom.
    safeareaadaptertests::g_PixelWidth = 2272;
    safeareaadaptertests::g_PixelHeight = 1280;
    safeareaadaptertests::g_Safe = QuarnEngine::Rect(88, 42, 2096, 1238);
    MakeScreen(1136, 640);
    root->Activate();
    ui.Frame(0.1);
    EXPECT_EQ(1, safeareaadaptertests::g_Queries) << "the first frame polls";
    EXPECT_EQ(Vector2f(0, 0), safeareaadaptertests::Native(panel).GetAnchorMin());
    EXPECT_EQ(Vector2f(1, 1), safeareaadaptertests::Native(panel).GetAnchorMax());
    EXPECT_FLOAT_EQ(44.0f, OffsetMin().x);
    EXPECT_FLOAT_EQ(21.0f, OffsetMin().y);
    EXPECT_FLOAT_EQ(-44.0f, OffsetMax().x);
    EXPECT_FLOAT_EQ(0.0f, OffsetMax().y);

    // Rotated: the notch moves to the right. Nothing is asked before 0.5 s of game time.
    safeareaadaptertests::g_Safe = QuarnEngine::Rect(20, 42, 2164, 1238);
    ui.Frame(0.1);
    ui.Frame(0.1);
    EXPECT_EQ(1, safeareaadaptertests::g_Queries);
    EXPECT_FLOAT_EQ(44.0f, OffsetMin().x);
    for (int i = 0; i < 5; ++i)
        ui.Frame(0.1);
    EXPECT_EQ(2, safeareaadaptertests::g_Queries);
    EXPECT_FLOAT_EQ(10.0f, OffsetMin().x);
    EXPECT_FLOAT_EQ(10.0f + 1082.0f - 1136.0f, OffsetMax().x);

    // Same scaled left and bottom insets but a narrower area (a notch on the right): the right
    // edge follows.
    safeareaadaptertests::g_Safe = QuarnEngine::Rect(20, 42, 2000, 1238);
    for (int i = 0; i < 6; ++i)
        ui.Frame(0.1);
    EXPECT_EQ(3, safeareaadaptertests::g_Queries);
    EXPECT_FLOAT_EQ(10.0f, OffsetMin().x);
    EXPECT_FLOAT_EQ(10.0f + 1000.0f - 1136.0f, OffsetMax().x) << "the right edge moves in";

    // A panel pulled outside its parent is left alone (and the bridge is not asked).
    uicoretest::UIWorld::RectOf(panel)->SetOffsetMin(QuarnEngine::Vector2(-5, 0));
    safeareaadaptertests::g_Safe = QuarnEngine::Rect(88, 42, 2096, 1238);
    for (int i = 0; i < 6; ++i)
        ui.Frame(0.1);
    EXPECT_EQ(3, safeareaadaptertests::g_Queries);
    EXPECT_FLOAT_EQ(-5.0f, OffsetMin().x);
}

TEST_F(SafeAreaAdapterTest, WithoutInsetsOrScalerThePanelKeepsItsStretch)
{
    // The safe area equals the engine's screen: nothing to do.
    safeareaadaptertests::g_Safe = QuarnEngine::Rect(0, 0, 1136, 640);
    MakeScreen(1136, 640);
    root->Activate();
    for (int i = 0; i < 8; ++i)
        ui.Frame(0.1);
    EXPECT_EQ(Vector2f(0, 0), safeareaadaptertests::Native(panel).GetSizeDelta());
    EXPECT_EQ(QuarnEngine::Vector2(0, 0).x, OffsetMin().x);

    // No scaler above: the reference stays (0, 0) and every scaled rectangle is empty. A zero
    // pixel size from the bridge takes the engine's screen size.
    VelmoraGame::SafeAreaAdapter::ResetSharedState();
    safeareaadaptertests::g_Safe = QuarnEngine::Rect(88, 42, 900, 500);
    MakeScreen(1136, 640, false);
    root->Activate();
    ui.Frame(0.1);
    EXPECT_EQ(0.0f, VelmoraGame::SafeAreaAdapter::s_ReferenceSize.x);
    EXPECT_EQ(Vector2f(0, 0), safeareaadaptertests::Native(panel).GetSizeDelta());
    EXPECT_EQ(Vector2f(0, 0), safeareaadaptertests::Native(panel).GetAnchoredPosition());
}

TEST_F(SafeAreaAdapterTest, GetOrAddReturnsTheAdapterAlreadyThere)
{
    // Adding goes through the engine's AddComponent, whose script lookup needs the player's
    // assembly list (not part of this world); the lookup half is checked here.
    MakeScreen(800, 600);
    root->Activate();
    managed::Ref<VelmoraGame::SafeAreaAdapter> same = VelmoraGame::SafeAreaAdapter::GetOrAdd(
        static_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(panel)));
    EXPECT_EQ(adapter, same.Get());
}

TEST_F(SafeAreaAdapterTest, ScalerMatchFollowsTheScreenAspect)
{
    struct Case
    {
        int32_t width, height;
        bool nested;
        float expected;
    };
    // Reference 16:9; the scaler starts at 0.25 so every write shows.
    const Case cases[] = {
        {2000, 1000, false, 1}, // 2:1 is wider: match the height
        {1024, 768, false, 0},  // 4:3: match the width
        {1600, 900, false, 0},  // an equal aspect matches the width
        {2000, 1000, true, 0.25f},
    };
    for (const Case& c : cases)
    {
        safeareaadaptertests::g_ScreenWidth = c.width;
        safeareaadaptertests::g_ScreenHeight = c.height;
        GameObject* top = ui.MakeUIObject("top");
        GameObject* host = top;
        if (c.nested)
        {
            ui.AddCanvas(top);
            host = ui.MakeUIObject("nested", top);
        }
        ui.AddCanvas(host);
        UICore::CanvasScaler* scaler = ui.Add<UICore::CanvasScaler>(host);
        scaler->SetReferenceResolution(QuarnEngine::Vector2(1600, 900));
        scaler->SetWidthHeightBlend(0.25f);
        ui.Add<VelmoraGame::CanvasScalerMatch>(host);
        top->Activate();
        ui.Frame(0.1);
        EXPECT_EQ(c.expected, scaler->GetWidthHeightBlend()) << c.width << "x" << c.height;
    }
}

TEST_F(SafeAreaAdapterTest, TheNativeBindingAsksTheBridge)
{
    // The adapter's default source: NativeDevice.GetSafeArea over the bridge export, answered
    // here by the bridge double with a notch of 132 pixels on a 2436 x 1125 screen.
    VelmoraNative::RegisterNativeDeviceServiceClasses();
    VelmoraGame::SafeAreaSource::UseNativeBinding();
    bridgedouble::SetSafeArea(132, 63, 2172, 1062, 2436, 1125);
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    const QuarnEngine::Rect safe = VelmoraGame::SafeAreaSource::query(pixelWidth, pixelHeight);
    EXPECT_EQ(132.0f, safe.m_XMin);
    EXPECT_EQ(1062.0f, safe.m_Height);
    EXPECT_EQ(2436, pixelWidth);
    EXPECT_EQ(1125, pixelHeight);

    safeareaadaptertests::g_ScreenWidth = 2436;
    safeareaadaptertests::g_ScreenHeight = 1125;
    MakeScreen(1218, 562.5f);
    root->Activate();
    ui.Frame(0.1);
    EXPECT_FLOAT_EQ(66.0f, OffsetMin().x);
    EXPECT_FLOAT_EQ(31.5f, OffsetMin().y);
    EXPECT_FLOAT_EQ(66.0f + 1086.0f - 1218.0f, OffsetMax().x);
    EXPECT_FLOAT_EQ(31.5f + 531.0f - 562.5f, OffsetMax().y);
}

TEST_F(SafeAreaAdapterTest, InsetsAreMeasuredInTheCanvasOfTheScreensShape)
{
    // A 2436 x 1125 screen against a 1136 x 640 reference: matching the height makes the canvas
    // 2436 * 640 / 1125 wide, so one pixel is 640 / 1125 canvas units on both axes.
    safeareaadaptertests::g_ScreenWidth = safeareaadaptertests::g_PixelWidth = 2436;
    safeareaadaptertests::g_ScreenHeight = safeareaadaptertests::g_PixelHeight = 1125;
    const float k = 640.0f / 1125.0f;
    const float canvasWidth = 2436.0f * k;
    safeareaadaptertests::g_Safe = QuarnEngine::Rect(132, 63, 2172, 1062);
    MakeScreen(1136, 640);
    safeareaadaptertests::Native(root).SetSizeDelta(Vector2f(canvasWidth, 640));
    root->Activate();
    ui.Frame(0.1);
    EXPECT_NEAR(132.0f * k, OffsetMin().x, 1e-3f) << "not the reference's 1136 / 2436";
    EXPECT_NEAR(63.0f * k, OffsetMin().y, 1e-3f);
    EXPECT_NEAR(-132.0f * k, OffsetMax().x, 1e-3f);
    EXPECT_NEAR(0.0f, OffsetMax().y, 1e-3f);

    struct Step
    {
        QuarnEngine::Rect safe;
        float left, bottom, right, top; // expected offsets, in pixels (times k)
        const char* what;
    };
    const Step steps[] = {
        {QuarnEngine::Rect(132, 63, 2172, 1000), 132, 63, -132, -62, "the top edge alone comes in"},
        {QuarnEngine::Rect(132, 63, 2100, 1000), 132, 63, -204, -62, "the right edge alone comes in"},
        {QuarnEngine::Rect(0, 0, 2436, 1125), 0, 0, 0, 0, "back to the full screen: no insets left"},
        {QuarnEngine::Rect(0, 63, 2436, 1062), 0, 63, 0, 0, "insets again after the full screen"},
    };
    for (const Step& step : steps)
    {
        safeareaadaptertests::g_Safe = step.safe;
        for (int i = 0; i < 6; ++i)
            ui.Frame(0.1);
        EXPECT_NEAR(step.left * k, OffsetMin().x, 1e-3f) << step.what;
        EXPECT_NEAR(step.bottom * k, OffsetMin().y, 1e-3f) << step.what;
        EXPECT_NEAR(step.right * k, OffsetMax().x, 1e-3f) << step.what;
        EXPECT_NEAR(step.top * k, OffsetMax().y, 1e-3f) << step.what;
    }
}

namespace safeareaadaptertests
{
int32_t NotARect(int32_t& pixelWidth, int32_t& pixelHeight)
{
    pixelWidth = 2436;
    pixelHeight = 1125;
    return 7;
}
} // namespace safeareaadaptertests

TEST_F(SafeAreaAdapterTest, TheNativeBindingRefusesAnAnswerThatIsNotARect)
{
    VelmoraNative::RegisterNativeDeviceServiceClasses();
    VelmoraGame::SafeAreaSource::UseNativeBinding();
    bridgedouble::SetSafeArea(132, 63, 2172, 1062, 2436, 1125);
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    EXPECT_EQ(132.0f, VelmoraGame::SafeAreaSource::query(pixelWidth, pixelHeight).m_XMin);

    // The same record now answers a boxed integer (a box smaller than a Rect).
    managed::Image* image = managed::GetOrCreateImage("VelmoraNative.dll");
    managed::Method* method =
        managed::FindMethod(image->FindClass("VelmoraNative", "NativeDevice"), "GetSafeArea", 2);
    ASSERT_NE(nullptr, method);
    typedef int32_t (*Odd)(int32_t&, int32_t&);
    const managed::InvokerFunc savedInvoker = method->invoker;
    managed::Class* savedReturn = method->returnType;
    unsigned char savedCallable[sizeof(method->callable)];
    std::memcpy(savedCallable, method->callable, sizeof(savedCallable));
    const Odd odd = &safeareaadaptertests::NotARect;
    std::memcpy(method->callable, &odd, sizeof(odd));
    method->invoker = &managed::detail::Invoker<Odd>::Call;
    method->returnType = managed::ClassOf<int32_t>();

    const QuarnEngine::Rect safe = VelmoraGame::SafeAreaSource::query(pixelWidth, pixelHeight);

    method->invoker = savedInvoker;
    method->returnType = savedReturn;
    std::memcpy(method->callable, savedCallable, sizeof(savedCallable));
    EXPECT_EQ(0.0f, safe.m_Width);
    EXPECT_EQ(0.0f, safe.m_Height);
    EXPECT_EQ(0, pixelWidth) << "an unknown area has no pixel size";
    EXPECT_EQ(0, pixelHeight);
    // Restored, the cached record answers the bridge again.
    EXPECT_EQ(2172.0f, VelmoraGame::SafeAreaSource::query(pixelWidth, pixelHeight).m_Width);
}
