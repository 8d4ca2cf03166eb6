// The player on the sample's first scene with its UI panel (the managed images, raw image, rect
// mask and stencil mask of the UI assembly) on the OpenGL ES device on a headless EGL context: after each
// frame the back buffer is read where the overlay canvas drew the nine-sliced panel, the filled
// bar and the rect-masked scroll area, against the same pixels with the panel switched off.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/lighting/LightingModule.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/ClassBuilder.h"
#include "game/GameNames.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/layout/CanvasScaler.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/object/transform/RectTransform.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleCanvas.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleImages.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSprites.h"
#include "tools/sample/SampleUIControls.h"
#include "tools/sample/SampleUIPanel.h"

namespace sampleuipanelgles
{
const int32_t kSize = 256;

class PanelScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeScreen()
{
    return new PanelScreen();
}
// The screen's script size, as the client's screen bindings answer it (the canvas scaler reads it).
int32_t ScriptScreenSize()
{
    return kSize;
}

struct Pixel
{
    int r, g, b;
};

Pixel ReadPixel(int x, int y)
{
    uint8_t rgba[4] = {};
    GetGfxDevice()->CaptureScreenshot(x, y, 1, 1, rgba);
    return Pixel{rgba[0], rgba[1], rgba[2]};
}

// Each graphic is blended over what is under it with the canvas group's alpha.
Pixel Blend(const unsigned char colour[3], const Pixel& under)
{
    const float a = samplecontent::kSampleCanvasGroupAlpha;
    return Pixel{int(std::lround(a * colour[0] + (1 - a) * under.r)), int(std::lround(a * colour[1] + (1 - a) * under.g)),
                 int(std::lround(a * colour[2] + (1 - a) * under.b))};
}

void ExpectPixel(const Pixel& seen, const Pixel& expected, const char* where)
{
    EXPECT_NEAR(seen.r, expected.r, 4) << where;
    EXPECT_NEAR(seen.g, expected.g, 4) << where;
    EXPECT_NEAR(seen.b, expected.b, 4) << where;
}

// The game's bootstrap as the first scene's root script: the scene's behaviours find their
// scripts in the managers' assets file, its first external, as in the client.
class PanelBootstrapStandIn : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(PanelBootstrapStandIn)
};
void RegisterGameAssembly(managed::Image& image)
{
    managed::ClassBuilder<PanelBootstrapStandIn>(image, gamenames::kGameNamespace, gamenames::kBootstrapClass)
        .Parent(QuarnEngine::RegisterManagedBehaviourClass());
}

// The behaviour of the object whose managed instance is of the class, or null.
ManagedBehaviour* FindBehaviour(const char* objectName, const char* className)
{
    GameObject* go = sampletest::FindGameObject(objectName);
    if (go == nullptr)
        return nullptr;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        ManagedBehaviour* b = dynamic_cast<ManagedBehaviour*>(go->GetComponentPtrAtIndex(i));
        managed::Object* instance = b != nullptr ? static_cast<managed::Object*>(b->GetInstance()) : nullptr;
        if (instance != nullptr && std::string(instance->GetClass()->name) == className)
            return b;
    }
    return nullptr;
}
} // namespace sampleuipanelgles

TEST(SampleUIPanelGLES, SlicedPanelFilledBarAndMaskedScrollAreaAreDrawnOverTheScene)
{
    namespace d = sampleuipanelgles;
    namespace sc = samplecontent;
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    // The classes the first scene's objects need, as the client's module list registers them.
    RegisterLightingClasses();
    InstallShadowRenderLoopHooks();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterPhysics2DClasses();
    // The first scene's animated object.
    RegisterAnimatorClass();
    RegisterSpriteClasses();
    RegisterSpriteRendererClass();
    // The 2D body's sorting group and the sprite mask its coin is clipped by.
    RegisterSortingGroupClass();
    RegisterSpriteMaskClass();
    // What the images read of their sprites.
    RegisterSpriteScriptingCalls();
    if (managed::FindInternalCall("QuarnEngine.Screen::get_width") == nullptr)
    {
        managed::RegisterTypedInternalCall("QuarnEngine.Screen::get_width", &d::ScriptScreenSize);
        managed::RegisterTypedInternalCall("QuarnEngine.Screen::get_height", &d::ScriptScreenSize);
    }
    // The built-in resources' font.
    TextRendering::RegisterFontClass();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    managed::AddAssemblyRegistration(gamenames::kGameAssembly, &d::RegisterGameAssembly);
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    sc::ProjectSettings settings = sc::DefaultSampleSettings();
    ASSERT_EQ(settings.rootScripts.size(), 1u);
    sc::AddUIPanelScripts(settings);
    sc::AddUIControlsScripts(settings);
    ASSERT_TRUE(sc::WriteManagersFiles(data, settings));
    ASSERT_TRUE(sc::WriteSampleShaders(data));
    // The default UI material's shader.
    ASSERT_TRUE(sc::WriteSampleBuiltinResources(data));
    ASSERT_TRUE(sc::WriteSampleMaterials(data));
    ASSERT_TRUE(sc::WriteSampleMeshes(data));
    ASSERT_TRUE(sc::WriteSamplePictureAssets(data));
    ASSERT_TRUE(sc::WriteSampleSpriteAssets(data));
    ASSERT_TRUE(sc::WriteSampleImages(folder.Path("")));
    ASSERT_TRUE(sc::WriteFirstScene(data, settings));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str()));
    // The UI module's frame work, as its module initialisation installs it in the client.
    UI::InstallCanvasPlayerLoopSlots();
    UI::InstallUIBatching();
    if (GetScreenManagerPtr() == nullptr)
    {
        GetScreenManagerHooks().createPlatformScreenManager = &d::MakeScreen;
        CreateScreenManager();
    }
    headlessgles::Install();
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    headlessgles::BackBuffer backBuffer =
        headlessgles::CreateBackBuffer(*static_cast<GfxDeviceGLES*>(device), d::kSize, d::kSize);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    SetPlayerRenderingEnabled(true);

    GameObject* panel = sampletest::FindGameObject(sc::kUIPanelObjectName);
    ASSERT_NE(panel, nullptr);
    ManagedBehaviour* bar = d::FindBehaviour(sc::kUIFillBarObjectName, "Image");
    ManagedBehaviour* rectMask = d::FindBehaviour(sc::kUIScrollAreaObjectName, "RectMask2D");
    ManagedBehaviour* stencilMask = d::FindBehaviour(sc::kUIPanelObjectName, "Mask");
    ASSERT_NE(stencilMask, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(rectMask, nullptr);
    auto* barImage = static_cast<UICore::Image*>(static_cast<managed::Object*>(bar->GetInstance()));
    EXPECT_EQ(barImage->GetDrawMode(), UICore::kImageFilled);
    EXPECT_FLOAT_EQ(barImage->GetFillFraction(), sc::kUIFillBarInitialFill);
    ManagedBehaviour* panelBehaviour = d::FindBehaviour(sc::kUIPanelObjectName, "Image");
    ASSERT_NE(panelBehaviour, nullptr);
    auto* panelImage = static_cast<UICore::Image*>(static_cast<managed::Object*>(panelBehaviour->GetInstance()));
    EXPECT_NE(FindObjectInInstanceIDMap(GetPersistentManager().GetInstanceIDFromPathAndLocalID(
                  sc::kSampleSpritesFile, sc::kSamplePanelSpriteLocalID)),
              nullptr)
        << "the managers' preload table loaded the panel's sprite";
    ASSERT_NE(panelImage->GetSprite().Get(), nullptr) << "the panel's sprite reference is loaded";
    EXPECT_TRUE(panelImage->HasBorder()) << "the panel's sprite reference and its borders were loaded";
    barImage->SetFillFraction(0.5f);

    // Screen pixels, origin bottom left; the panel's corners in screen pixels.
    const int right = d::kSize - int(sc::kUIPanelInset), top = d::kSize - int(sc::kUIPanelInset);
    const int left = right - int(sc::kUIPanelWidth);
    const int inner = int(sc::kUIInnerMargin);
    const int barY = top - inner - int(sc::kUIFillBarHeight) / 2;
    const int gapY = top - (inner + int(sc::kUIFillBarHeight) + int(sc::kUIScrollAreaTop)) / 2;
    const int barWidth = int(sc::kUIPanelWidth) - 2 * inner;
    const int areaTop = top - int(sc::kUIScrollAreaTop);
    struct Point
    {
        int x, y;
    };
    const Point frame{left + 2, gapY};                 // inside the 4-pixel frame
    const Point centre{left + 30, gapY}; // past the 4-pixel frame; stretched whole, the frame would be 44 wide
    const Point filled{left + inner + barWidth / 4, barY};
    const Point unfilled{left + inner + 3 * barWidth / 4, barY};
    const Point firstRow{left + inner + barWidth / 2, areaTop - int(sc::kUIScrollRowGap + sc::kUIScrollRowHeight / 2)};
    // The third row's middle: below the area and the panel, where only the mask hides it.
    const Point hiddenRow{firstRow.x, areaTop - int(3 * sc::kUIScrollRowGap + 2.5f * sc::kUIScrollRowHeight)};
    const Point points[6] = {frame, centre, filled, unfilled, firstRow, hiddenRow};
    auto frameOf = [&](d::Pixel out[6]) {
        PlayerLoop();
        for (int i = 0; i < 6; ++i)
            out[i] = d::ReadPixel(points[i].x, points[i].y);
    };
    for (int i = 0; i < 2; ++i)
        PlayerLoop();
    d::Pixel shown[6], under[6], stencilOnly[6], unmasked[6];
    frameOf(shown);
    rectMask->SetEnabled(false);
    frameOf(stencilOnly);
    stencilMask->SetEnabled(false);
    frameOf(unmasked);
    stencilMask->SetEnabled(true);
    rectMask->SetEnabled(true);
    panel->SetActive(false);
    frameOf(under);
    panel->SetActive(true);

    const unsigned char* centreColour = sc::kSamplePanelCentreColor;
    d::ExpectPixel(shown[0], d::Blend(sc::kSamplePanelFrameColor, under[0]), "panel frame");
    d::ExpectPixel(shown[1], d::Blend(centreColour, under[1]), "panel centre beside the frame");
    // The bar's sprite is the panel texture's plain centre, tinted with the bar's colour.
    unsigned char tinted[3];
    for (int c = 0; c < 3; ++c)
        tinted[c] = (unsigned char)std::lround(centreColour[c] * sc::kUIFillBarColor[c] / 255.0f);
    d::ExpectPixel(shown[2], d::Blend(tinted, d::Blend(centreColour, under[2])), "bar's filled half");
    d::ExpectPixel(shown[3], d::Blend(centreColour, under[3]), "bar's empty half shows the panel");
    d::ExpectPixel(shown[4], d::Blend(sc::kUIScrollRowColors[0], d::Blend(sc::kUIScrollAreaColor, d::Blend(centreColour, under[4]))),
                   "first row inside the scroll area");
    d::ExpectPixel(shown[5], under[5], "the rect mask clips the third row");
    // Without the rect mask the panel's stencil mask still keeps the row inside the panel.
    d::ExpectPixel(stencilOnly[5], under[5], "the panel's stencil mask clips the third row");
    d::ExpectPixel(stencilOnly[4], shown[4], "the first row inside the panel under the stencil mask");
    d::ExpectPixel(unmasked[5], d::Blend(sc::kUIScrollRowColors[1], under[5]), "third row without either mask");

    // The controls below the panel: the button's colour (its tint white while normal) and the
    // slider's track.
    GameObject* buttonGo = sampletest::FindGameObject(sc::kUIButtonObjectName);
    ASSERT_NE(buttonGo, nullptr);
    ASSERT_NE(d::FindBehaviour(sc::kUIButtonObjectName, "Button"), nullptr);
    ASSERT_NE(d::FindBehaviour(sc::kUIScrollAreaObjectName, "ScrollRect"), nullptr);
    ASSERT_NE(d::FindBehaviour(sc::kUISliderObjectName, "Slider"), nullptr);
    const int rowY = d::kSize - int(sc::kUIControlsTop + sc::kUIControlRowHeight / 2);
    const int buttonY = d::kSize - int(sc::kUIControlsTop + 1.5f * sc::kUIControlRowHeight + sc::kUIControlGap);
    const float sliderWidth = sc::kUIPanelWidth - sc::kUIControlRowHeight - sc::kUIControlGap;
    const int trackX = left + int(sliderWidth / 4);
    PlayerLoop();
    const d::Pixel button = d::ReadPixel(right - 20, buttonY);
    const d::Pixel track = d::ReadPixel(trackX, rowY);
    GameObject* sliderGo = sampletest::FindGameObject(sc::kUISliderObjectName);
    ASSERT_NE(sliderGo, nullptr);
    buttonGo->SetActive(false);
    sliderGo->SetActive(false);
    PlayerLoop();
    const d::Pixel buttonUnder = d::ReadPixel(right - 20, buttonY);
    const d::Pixel trackUnder = d::ReadPixel(trackX, rowY);
    buttonGo->SetActive(true);
    sliderGo->SetActive(true);
    d::ExpectPixel(button, d::Blend(sc::kUIButtonColor, buttonUnder), "the button below the panel");
    d::ExpectPixel(track, d::Blend(sc::kUISliderTrackColor, trackUnder), "the slider's track");

    // The panel's vertical group places the bar and the area: a wider spacing moves the area down
    // by the difference at the next frame, and back.
    ManagedBehaviour* groupBehaviour = d::FindBehaviour(sc::kUIPanelObjectName, "VerticalLayoutGroup");
    ASSERT_NE(groupBehaviour, nullptr);
    auto* group = static_cast<UICore::VerticalLayoutGroup*>(static_cast<managed::Object*>(groupBehaviour->GetInstance()));
    const float spacing = sc::kUIScrollAreaTop - sc::kUIInnerMargin - sc::kUIFillBarHeight;
    EXPECT_FLOAT_EQ(group->GetSpacing(), spacing);
    GameObject* areaGo = sampletest::FindGameObject(sc::kUIScrollAreaObjectName);
    ASSERT_NE(areaGo, nullptr);
    UI::RectTransform* areaRT = areaGo->QueryComponent<UI::RectTransform>();
    EXPECT_FLOAT_EQ(areaRT->GetAnchoredPosition().y, -sc::kUIScrollAreaTop);
    EXPECT_FLOAT_EQ(areaRT->GetAnchoredPosition().x, sc::kUIInnerMargin);
    group->SetSpacing(spacing + 10);
    PlayerLoop();
    EXPECT_FLOAT_EQ(areaRT->GetAnchoredPosition().y, -(sc::kUIScrollAreaTop + 10)) << "the group moved the area";
    group->SetSpacing(spacing);
    PlayerLoop();
    EXPECT_FLOAT_EQ(areaRT->GetAnchoredPosition().y, -sc::kUIScrollAreaTop);

    // The canvas scaler: this screen is as high as the reference, so the scale is 1; against a
    // reference half as high the canvas is drawn twice as large.
    ManagedBehaviour* scalerBehaviour = d::FindBehaviour("Canvas", "CanvasScaler");
    ASSERT_NE(scalerBehaviour, nullptr);
    auto* scaler = static_cast<UICore::CanvasScaler*>(static_cast<managed::Object*>(scalerBehaviour->GetInstance()));
    EXPECT_EQ(scaler->GetScaleMode(), UICore::kScaleScreenReference);
    UI::Canvas* canvas = sampletest::FindGameObject("Canvas")->QueryComponent<UI::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_FLOAT_EQ(canvas->GetScaleFactor(), 1.0f);
    scaler->SetReferenceResolution(QuarnEngine::Vector2(sc::kUIReferenceWidth, sc::kUIReferenceHeight / 2));
    PlayerLoop();
    EXPECT_FLOAT_EQ(canvas->GetScaleFactor(), 2.0f);
    scaler->SetReferenceResolution(QuarnEngine::Vector2(sc::kUIReferenceWidth, sc::kUIReferenceHeight));
    PlayerLoop();
    EXPECT_FLOAT_EQ(canvas->GetScaleFactor(), 1.0f);

    EXPECT_TRUE(PlayerQuit(true));
    UI::RemoveUIBatching();
    UI::RemoveCanvasPlayerLoopSlots();
    headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(device), backBuffer);
    DestroyGfxDevice();
    PlayerCleanupRuntime();
}
