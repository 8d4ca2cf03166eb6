// A button under an overlay canvas, drawn on the OpenGL ES device (surfaceless Mesa) with the
// sample's "UI/Default" shader: pointer events through the event dispatch tint its graphic
// through the pressed and highlighted colours (read back after each fade), and the click
// reaches its listener once.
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
#include "engine/ui/controls/Button.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/scripting/api/EventCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "engine/scripting/ManagedScript.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIShaders.h"

namespace buttondrawgles_tests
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
        char pattern[] = "/tmp/uicontrolsdrawXXXXXX";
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

class ButtonDrawGLES : public graphics_tests::GfxTest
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
int g_Clicks = 0;
void CountClick()
{
    ++g_Clicks;
}
} // namespace buttondrawgles_tests

using buttondrawgles_tests::ButtonDrawGLES;

TEST_F(ButtonDrawGLES, ATapTintsTheButtonThroughItsPressedColourAndClicksOnce)
{
    namespace t = buttondrawgles_tests;
    static managed::Method* click = [] {
        CreateManagedScriptForClass(UIControls::Button::StaticClass());
        managed::Image* image = managed::GetOrCreateImage("UIControlsDrawTests.dll");
        managed::Class* holder = managed::CreateClass(image, "UIControlsDrawTests", "Listeners");
        holder->parent = managed::Corlib().object;
        return managed::AddMethod(holder, "CountClick", &t::CountClick);
    }();
    // The overlay canvas fills the 64 x 64 screen; the button is a 32 x 32 quad at its centre.
    GameObject* root = ui->MakeUIObject("Overlay");
    UI::Canvas* canvas = ui->AddCanvas(root);
    canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    GameObject* go = ui->MakeUIObject("Button", root, true);
    ui->Add<uicoretest::PlainGraphic>(go);
    UIControls::Button* button = ui->Add<UIControls::Button>(go);
    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(32, 32));
    static_cast<UI::RectTransform&>(go->GetTransform()).SetLocalPosition(Vector3f(0, 0, 0));
    UIControls::TransitionColors colors = UIControls::TransitionColors::GetDefault();
    colors.m_NormalColor = QuarnEngine::Color(1, 1, 1, 1);
    colors.m_HighlightedColor = QuarnEngine::Color(0, 1, 0, 1);
    colors.m_PressedColor = QuarnEngine::Color(1, 0, 0, 1);
    colors.m_FadeDuration = 0.2f;
    button->SetColors(colors);
    button->GetOnClick()->AddListener(managed::Delegate::Create(nullptr, click, QuarnEngine::EventActionClass()));
    t::g_Clicks = 0;
    root->Activate();
    ui->Frame(0.1);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    ExpectPixel(32, 32, {255, 255, 255, 255}, "normal white");
    ExpectPixel(4, 4, {51, 51, 51, 255}, "outside the button");

    // Enter and press: the pressed red fades in over 0.2 s of unscaled time.
    QuarnEngine::GameObject* target = dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(go));
    managed::Ref<UIEvents::PointerEventInfo> pointer = managed::New<UIEvents::PointerEventInfo>();
    pointer->position = QuarnEngine::Vector2(32, 32);
    pointer->pressTarget = target;
    UIEvents::EventDispatch::SendTo(target, pointer.Get(), UIEvents::EventDispatch::GetPointerEnterCall());
    UIEvents::EventDispatch::SendTo(target, pointer.Get(), UIEvents::EventDispatch::GetPointerDownCall());
    for (int i = 0; i < 3; ++i)
        ui->Frame(0.1);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    ExpectPixel(32, 32, {255, 0, 0, 255}, "pressed red after the fade");
    EXPECT_EQ(0, t::g_Clicks);

    // Release over it: one click, then the highlighted green.
    UIEvents::EventDispatch::SendTo(target, pointer.Get(), UIEvents::EventDispatch::GetPointerUpCall());
    UIEvents::EventDispatch::SendTo(target, pointer.Get(), UIEvents::EventDispatch::GetPointerClickCall());
    EXPECT_EQ(1, t::g_Clicks);
    for (int i = 0; i < 3; ++i)
        ui->Frame(0.1);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    ExpectPixel(32, 32, {0, 255, 0, 255}, "highlighted green after release");

    // Not interactable: the disabled colour (default: grey at half alpha over the background).
    button->SetInteractable(false);
    for (int i = 0; i < 3; ++i)
        ui->Frame(0.1);
    UI::FinishCanvasBatchJobs(*canvas);
    Draw();
    // 200/255 grey at alpha 128/255 over 51: about 126.
    ExpectPixel(32, 32, {126, 126, 126, 255}, "disabled grey");
}
