// A plain graphic (the default quad) under an overlay canvas, built by the rebuild registry from
// the canvas's will-render event inside player-loop frames and drawn on the OpenGL ES device
// (surfaceless Mesa) with the sample's "UI/Default" shader; its colour is read back from a 64 x 64
// target, then faded to blue on the unscaled clock.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/player/PlayerLoop.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectOffset.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIShaders.h"

namespace graphicdrawgles_tests
{
const int kSize = 64;

class SquareScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
};

ScreenManager* MakeScreen()
{
    return QUARN_NEW(SquareScreen, kMemDefault)();
}

void RegisterDrawingClasses()
{
    TagManager::RegisterClassImplementation();
    RegisterProjectGraphicsManagerClasses();
    RegisterTextureClasses();
    RegisterCameraClass();
    RegisterShaderClasses();
}

void CanvasWillRenderSlot()
{
    CallPlayerLoopSlot(kCanvasWillRenderCanvases);
    CallPlayerLoopSlot(kCanvasBatchUpdate);
}

struct GeneratedShaders
{
    std::string folder;
    bool ok = false;
    GeneratedShaders()
    {
        char pattern[] = "/tmp/uicoredrawXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder);
    }
    ~GeneratedShaders()
    {
        unlink((folder + "/" + samplecontent::kSampleShadersFile).c_str());
        rmdir(folder.c_str());
    }
};
GeneratedShaders& Generated()
{
    static GeneratedShaders g;
    return g;
}

class GraphicDrawGLES : public graphics_tests::GfxTest
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &RegisterDrawingClasses; }

    void SetUp() override
    {
        GfxTest::SetUp();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        ui = std::make_unique<uicoretest::UIWorld>();
        static bool prepared = [] {
            RegisterBasicTypeConversions();
            InstallNamedObjectTransfers();
            if (GetFileSystemPointer() == nullptr)
                CreateFileSystem();
            CreateAsyncReadManager();
            CreatePersistentManager();
            if (!FastPropertyName::IsInitialized())
                FastPropertyName::StaticInitialize();
            if (!ShaderKeywords::IsInitialized())
                ShaderKeywords::Initialize();
            if (GetShaderTagCount() == 0)
                InitShaderTags();
            GetScreenManagerHooks().createPlatformScreenManager = &MakeScreen;
            CreateScreenManager();
            return true;
        }();
        (void)prepared;
        ASSERT_TRUE(Generated().ok);
        // The world clears the player loop; the canvas frame work goes back in.
        UI::InstallCanvasPlayerLoopSlots();
        UI::InstallUIBatching();
        PlayerLoopCallbacks[kCanvasWillRender] = &CanvasWillRenderSlot;
        Texture::ResetGlobalStateForTests();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        InitializeBuiltinTextures();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, mapper);
        shader = ReadShader(samplecontent::kSampleUIDefaultLocalID);
        ASSERT_NE(shader, nullptr);
        shader->PostLoad(0);
        ASSERT_TRUE(shader->IsSupported());
        mapper->AddShader(shader);
    }
    void TearDown() override
    {
        if (ui)
            ui.reset();
        UI::RemoveUIBatching();
        UI::RemoveCanvasPlayerLoopSlots();
        PlayerLoopCallbacks[kCanvasWillRender] = nullptr;
        if (mapper != nullptr)
        {
            SetManagerPtr(kScriptMapperSlot, nullptr);
            DeleteObject(mapper);
        }
        // The default UI material and its shader hold programs of this test's device: the next
        // test makes them again on its own.
        ObjectArray materials(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Material>(), materials, false);
        for (Object* m : materials)
            DeleteObject(m);
        if (shader != nullptr)
            DeleteObject(shader);
        shader = nullptr;
        // So do the built-in textures (the plain graphics sample the white one).
        ResetBuiltinTexturesForTests();
        if (device != nullptr)
        {
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            GlobalShaderState::Destroy();
        }
        GfxTest::TearDown();
    }

    Shader* ReadShader(long long localID)
    {
        const std::string path = Generated().folder + "/" + samplecontent::kSampleShadersFile;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Shader* s = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *s);
            read = true;
        }
        file->Release();
        if (!read)
        {
            DeleteObject(s);
            return nullptr;
        }
        return s;
    }
    void BindAndClear(const float colour[4])
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(7, colour, 1.0f, 0);
    }
    std::vector<int> Pixel(int x, int y)
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data()));
        const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    void ExpectPixel(int x, int y, const std::vector<int>& expected, const char* what)
    {
        const std::vector<int> got = Pixel(x, y);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], expected[i], 2) << what << " at (" << x << ", " << y << ") component " << i;
    }
    void Draw()
    {
        const float background[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        BindAndClear(background);
        UI::DrawOverlays(0);
    }

    std::unique_ptr<uicoretest::UIWorld> ui;
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    ScriptMapper* mapper = nullptr;
    Shader* shader = nullptr;
};
} // namespace graphicdrawgles_tests

using graphicdrawgles_tests::GraphicDrawGLES;

TEST_F(GraphicDrawGLES, APlainGraphicDrawsItsColourAndFadesToBlue)
{
    // The overlay canvas fills the 64 x 64 screen; the graphic is a 32 x 32 quad at its centre.
    GameObject* root = ui->MakeUIObject("Overlay");
    UI::Canvas* canvas = ui->AddCanvas(root);
    canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    GameObject* go = ui->MakeUIObject("Graphic", root, true);
    uicoretest::PlainGraphic* graphic = ui->Add<uicoretest::PlainGraphic>(go);
    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(32, 32));
    // At the canvas's origin (parenting kept the world position).
    static_cast<UI::RectTransform&>(go->GetTransform()).SetLocalPosition(Vector3f(0, 0, 0));
    graphic->SetColor(QuarnEngine::Color(1, 0, 0, 1));
    root->Activate();
    ui->Frame(0.1);
    UI::FinishCanvasBatchJobs(*canvas);

    Draw();
    ExpectPixel(32, 32, {255, 0, 0, 255}, "the graphic's red");
    ExpectPixel(20, 20, {255, 0, 0, 255}, "inside the quad");
    ExpectPixel(4, 4, {51, 51, 51, 255}, "outside the quad");
    ExpectPixel(60, 60, {51, 51, 51, 255}, "outside the quad");

    // A colour change rebuilds the mesh in the next frame.
    graphic->SetColor(QuarnEngine::Color(1, 1, 1, 1));
    ui->Frame(0.125);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    ExpectPixel(32, 32, {255, 255, 255, 255}, "white after the colour change");

    // Fade to blue over 0.5 s of unscaled time (with the game time stopped): halfway after
    // 0.25 s, counting the frame that started it.
    GetTimeManager().SetTimeScale(0.0f);
    graphic->FadeColor(QuarnEngine::Color(0, 0, 1, 1), 0.5f, true, true);
    ui->Frame(0.125);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    ExpectPixel(32, 32, {128, 128, 255, 255}, "halfway to blue");
    for (int i = 0; i < 3; ++i)
        ui->Frame(0.125);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    ExpectPixel(32, 32, {0, 0, 255, 255}, "blue at the end");
    GetTimeManager().SetTimeScale(1.0f);
}

TEST_F(GraphicDrawGLES, AVerticalGroupStacksColouredGraphicsOnScreen)
{
    static bool mapped = [] {
        QuarnEngine::RegisterRectOffsetBindings();
        CreateManagedScriptForClass(UICore::VerticalLayoutGroup::StaticClass());
        return true;
    }();
    (void)mapped;
    // A panel stretched over the 64 x 64 overlay canvas stacks three graphics: padding 4,
    // spacing 4, expanded heights: (64 - 8 - 8) / 3 = 16 units each, 56 wide.
    GameObject* root = ui->MakeUIObject("Overlay");
    UI::Canvas* canvas = ui->AddCanvas(root);
    canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    GameObject* panel = ui->MakeUIObject("Panel", root);
    UI::RectTransform& panelRect = static_cast<UI::RectTransform&>(panel->GetTransform());
    panelRect.SetAnchorMin(Vector2f(0, 0));
    panelRect.SetAnchorMax(Vector2f(1, 1));
    panelRect.SetSizeDelta(Vector2f(0, 0));
    panelRect.SetLocalPosition(Vector3f(0, 0, 0));
    UICore::VerticalLayoutGroup* group = ui->Add<UICore::VerticalLayoutGroup>(panel);
    managed::Ref<QuarnEngine::RectOffset> padding = managed::New<QuarnEngine::RectOffset>();
    static managed::InternalCall<void (*)(void*, int32_t)> sides[4] = {
        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_left"),
        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_right"),
        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_top"),
        managed::InternalCall<void (*)(void*, int32_t)>("QuarnEngine.RectOffset::set_bottom")};
    for (auto& side : sides)
        side(static_cast<managed::Object*>(padding.Get()), 4);
    group->SetPadding(padding.Get());
    group->SetSpacing(4);
    const QuarnEngine::Color colours[3] = {QuarnEngine::Color(1, 0, 0, 1), QuarnEngine::Color(0, 1, 0, 1),
                                           QuarnEngine::Color(0, 0, 1, 1)};
    for (int i = 0; i < 3; ++i)
    {
        GameObject* go = ui->MakeUIObject("Row", panel, true);
        ui->Add<uicoretest::PlainGraphic>(go)->SetColor(colours[i]);
    }
    root->Activate();
    // Checked in the first frame and again in the next, where the rows the layout moved are
    // batched anew.
    for (int frame = 0; frame < 2; ++frame)
    {
        ui->Frame(0.1);
        UI::FinishCanvasBatchJobs(*canvas);
        Draw();
        // Rows from the top: red 4..20, green 24..40, blue 44..60 (read back bottom row first).
        ExpectPixel(32, 64 - 12, {255, 0, 0, 255}, "the first row at the top");
        ExpectPixel(32, 64 - 32, {0, 255, 0, 255}, "the second row");
        ExpectPixel(32, 64 - 52, {0, 0, 255, 255}, "the third row");
        ExpectPixel(6, 64 - 12, {255, 0, 0, 255}, "inside the left padding edge");
        ExpectPixel(2, 64 - 12, {51, 51, 51, 255}, "the left padding");
        ExpectPixel(32, 64 - 22, {51, 51, 51, 255}, "the spacing between rows");
        ExpectPixel(32, 64 - 62, {51, 51, 51, 255}, "the bottom padding");
    }

    // Spacing 6 shrinks every row to 44 / 3 units from the next frame: the first gap starts
    // at 18.7 and the third row at 45.3 from the top.
    group->SetSpacing(6);
    ui->Frame(0.1);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    ExpectPixel(32, 63 - 19, {51, 51, 51, 255}, "the gap now where the first row ended");
    ExpectPixel(32, 63 - 44, {51, 51, 51, 255}, "the gap now where the third row began");
    ExpectPixel(32, 63 - 50, {0, 0, 255, 255}, "the third row");
}
