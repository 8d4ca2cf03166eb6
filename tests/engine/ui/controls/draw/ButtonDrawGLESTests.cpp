// A button under an overlay canvas, drawn on the OpenGL ES device (surfaceless Mesa) with the
// sample's "UI/Default" shader: pointer events through the event dispatch tint its graphic
// through the pressed and highlighted colours (read back after each fade), and the click
// reaches its listener once; and the same end to end from a touch script replayed through pal
// into the event system's standalone module and the canvas's graphic raycaster.
#include <gtest/gtest.h>
#include "Classes/AppDelegateAccess.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/player/input/InputManager.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/events/Raycasters.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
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
        managed::CollectGarbage();
        // The default UI material and its shader hold programs of this test's device: the next
        // test makes them again on its own.
        ObjectArray materials(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Material>(), materials, false);
        for (Object* m : materials)
            DeleteObject(m);
        if (shader != nullptr)
            DeleteObject(shader);
        shader = nullptr;
        // So do the built-in textures (the plain graphic samples the white one).
        ResetBuiltinTexturesForTests();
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

class TapAppDelegate : public QuarnAppDelegate
{
public:
    explicit TapAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};

void NoMouseEmulation()
{
}

// The platform layer's screen, input and system calls, as the client registers them.
bool RegisterPlatformCalls()
{
    RegisterScreenBindings();
    RegisterInputBindings();
    RegisterSystemInfoBindings();
    return true;
}

managed::Method* ClickMethod()
{
    static managed::Method* click = [] {
        CreateManagedScriptForClass(UIControls::Button::StaticClass());
        managed::Image* image = managed::GetOrCreateImage("UIControlsDrawTests.dll");
        managed::Class* holder = managed::CreateClass(image, "UIControlsDrawTests", "Listeners");
        holder->parent = managed::Corlib().object;
        return managed::AddMethod(holder, "CountClick", &CountClick);
    }();
    return click;
}
} // namespace buttondrawgles_tests

using buttondrawgles_tests::ButtonDrawGLES;

TEST_F(ButtonDrawGLES, ATapTintsTheButtonThroughItsPressedColourAndClicksOnce)
{
    namespace t = buttondrawgles_tests;
    managed::Method* click = t::ClickMethod();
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

TEST_F(ButtonDrawGLES, ATouchReplayedThroughPalClicksOnceAndTheDrawnButtonPassesThroughThePressedColour)
{
    namespace t = buttondrawgles_tests;
    static bool registered = [] {
        t::RegisterPlatformCalls();
        for (managed::Class* klass : {UIEvents::EventSystem::StaticClass(), UIEvents::StandaloneInputModule::StaticClass(),
                                      UIEvents::InputProvider::StaticClass(), UIEvents::GraphicRaycaster::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)registered;
    managed::Method* click = t::ClickMethod();
    // pal's window and view over the 64 x 64 screen; touches reach the engine's touch list
    // through the client's touch input and the input manager.
    pal::Window window{pal::MakeRect(0, 0, t::kSize, t::kSize)};
    pal::View mainView{pal::MakeRect(0, 0, t::kSize, t::kSize)};
    t::TapAppDelegate delegate{&mainView};
    InputManager input{kMemDefault};
    window.AddSubview(&mainView);
    SetQuarnAppDelegate(&delegate);
    ResetScreenStateForTests();
    SetScreenSize(t::kSize, t::kSize);
    GetTouchInputHooks().simulateMouse = &t::NoMouseEmulation;
    InstallTouchHandler();
    StartTouchInput();
    SetManagerPtr(kInputManagerSlot, &input);

    GameObject* root = ui->MakeUIObject("Overlay");
    UI::Canvas* canvas = ui->AddCanvas(root);
    canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    ui->Add<UIEvents::GraphicRaycaster>(root);
    GameObject* go = ui->MakeUIObject("Button", root, true);
    ui->Add<uicoretest::PlainGraphic>(go);
    UIControls::Button* button = ui->Add<UIControls::Button>(go);
    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(32, 32));
    static_cast<UI::RectTransform&>(go->GetTransform()).SetLocalPosition(Vector3f(0, 0, 0));
    UIControls::TransitionColors colors = UIControls::TransitionColors::GetDefault();
    colors.m_HighlightedColor = QuarnEngine::Color(0, 1, 0, 1);
    colors.m_PressedColor = QuarnEngine::Color(1, 0, 0, 1);
    colors.m_FadeDuration = 0.1f;
    button->SetColors(colors);
    button->GetOnClick()->AddListener(managed::Delegate::Create(nullptr, click, QuarnEngine::EventActionClass()));
    t::g_Clicks = 0;
    root->Activate();
    GameObject* systemObject = ui->MakeUIObject("EventSystem");
    ui->Add<UIEvents::EventSystem>(systemObject);
    ui->Add<UIEvents::StandaloneInputModule>(systemObject);
    systemObject->Activate();

    // Each frame: the touches of the frame, the input manager, the world (the module's events,
    // the fades), then the canvas drawn and the button's centre read back.
    std::vector<std::vector<int>> seen;
    auto frame = [&] {
        UpdateTouchesForFrame();
        input.ProcessInputWithDeltaTime(0.05f);
        ui->Frame(0.05);
        input.NewInputFrame();
        UI::FinishCanvasBatchJobs(*canvas);
        Draw();
        seen.push_back(Pixel(32, 32));
    };
    frame();
    frame();
    ExpectPixel(32, 32, {255, 255, 255, 255}, "normal white before the tap");
    ExpectPixel(4, 4, {51, 51, 51, 255}, "outside the button");
    seen.clear();
    std::string error;
    // Held for 0.3 s (three fades of 0.1 s), released over the button.
    ASSERT_TRUE(pal::ReplayTouchScript("0.00 finger-down 1 32 32\n"
                                       "frame\n"
                                       "frame\n"
                                       "frame\n"
                                       "frame\n"
                                       "0.30 finger-up 1 32 32\n"
                                       "frame\n"
                                       "frame\n"
                                       "frame\n"
                                       "frame\n",
                                       window, frame, &error))
        << error;
    EXPECT_EQ(t::g_Clicks, 1) << "one click for one tap";
    // Read back after the fade while held: pure pressed red at the centre.
    bool pressedDrawn = false;
    for (const std::vector<int>& p : seen)
        pressedDrawn = pressedDrawn || (p[0] > 250 && p[1] < 5 && p[2] < 5);
    EXPECT_TRUE(pressedDrawn) << "the pressed colour was drawn once its fade had run";
    // Released: the touch is gone and the press selected the button, so it shows highlighted.
    ExpectPixel(32, 32, {0, 255, 0, 255}, "highlighted green after the release");

    pal::GetTouchTracker().CancelAll(0.0);
    pal::SetTouchHandler(nullptr);
    ResetTouchInput();
    ResetTouchInputHooks();
    SetManagerPtr(kInputManagerSlot, nullptr);
    SetQuarnAppDelegate(nullptr);
    ResetScreenStateForTests();
}
