#pragma once
// The image drawing tests' fixture: an overlay canvas of UI objects rebuilt by the registry inside
// player-loop frames and drawn on the OpenGL ES device (surfaceless Mesa, a depth-stencil back
// buffer) with the sample's "UI/Default" shader, read back from a 64 x 64 target; textures and
// sprites made in memory. Shared by the engine's image drawing tests and the framework's effect
// drawing tests (one translation unit each).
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
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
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
#include "engine/graphics/shaders/bindings/ShaderBindings.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Delegate.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/masking/UIMasking.h"
#include "engine/ui/core/VertexHelper.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIShaders.h"

namespace imagedrawgles_tests
{
inline const int kSize = 64;

class SquareScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
};

inline ScreenManager* MakeScreen()
{
    return QUARN_NEW(SquareScreen, kMemDefault)();
}

inline void RegisterDrawingClasses()
{
    TagManager::RegisterClassImplementation();
    RegisterProjectGraphicsManagerClasses();
    RegisterTextureClasses();
    RegisterCameraClass();
    RegisterShaderClasses();
    RegisterSpriteClasses();
}

inline void CanvasWillRenderSlot()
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
        char pattern[] = "/tmp/uiimagedrawXXXXXX";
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
inline GeneratedShaders& Generated()
{
    static GeneratedShaders g;
    return g;
}

class ImageDrawGLES : public graphics_tests::GfxTest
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

// The scene helpers: textures and sprites made in memory, UI objects under one overlay canvas.
class ImageDraw : public ImageDrawGLES
{
protected:
    void SetUp() override
    {
        ImageDrawGLES::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool mapped = [] {
            RegisterShaderScriptingCalls();
            RegisterSpriteScriptingCalls();
            QuarnEngine::RegisterSpriteScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(), QuarnEngine::Texture::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<Material>()->GetRuntimeTypeIndex(), QuarnEngine::Material::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::Sprite>()->GetRuntimeTypeIndex(), QuarnEngine::Sprite::StaticClass());
            for (managed::Class* klass :
                 {UICore::RawImage::StaticClass(), UICore::Image::StaticClass(), UICore::Mask::StaticClass(),
                  UICore::RectMask2D::StaticClass(), UICore::Shadow::StaticClass(), UICore::Outline::StaticClass(),
                  UICore::PositionAsUV1::StaticClass()})
                CreateManagedScriptForClass(klass);
            return true;
        }();
        (void)mapped;
        root = ui->MakeUIObject("Overlay");
        canvas = ui->AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    }
    void TearDown() override
    {
        if (ui)
            ui.reset();
        for (size_t i = made.size(); i-- > 0;)
            if (FindObjectInInstanceIDMap(made[i].second) == made[i].first)
                DeleteObject(made[i].first);
        made.clear();
        // The stencil variants die with their base; the default UI material is made again by
        // the next test (its shader goes now).
        UICore::StencilMaterialCache::Entries().clear();
        ObjectArray materials(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Material>(), materials, false);
        for (Object* m : materials)
            DeleteObject(m);
        if (shader != nullptr)
            DeleteObject(shader);
        shader = nullptr;
        ImageDrawGLES::TearDown();
    }

    // Texels listed row by row from the bottom; point filtering keeps texel edges sharp.
    Texture2D* MakeTexture(int w, int h, const std::vector<ColorRGBA32>& texels)
    {
        Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        made.push_back({t, t->GetInstanceID()});
        EXPECT_TRUE(t->InitTexture(w, h, kTexFormatRGBA32, 0, 1, -1, 0));
        t->SetFilterMode(0);
        t->SetWrapMode(1);
        t->SetPixels32(0, texels.data(), int32_t(texels.size()));
        t->Apply(false, false);
        return t;
    }
    Texture2D* MakeBorderedTexture(int size, int border, ColorRGBA32 edge, ColorRGBA32 centre)
    {
        std::vector<ColorRGBA32> texels;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const bool inside = x >= border && x < size - border && y >= border && y < size - border;
                texels.push_back(inside ? centre : edge);
            }
        return MakeTexture(size, size, texels);
    }
    ::Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, float ppu, const Vector4f& border)
    {
        ::Sprite* s = static_cast<::Sprite*>(Object::Produce(&TypeStorage::Sprite, 0, kMemBaseObject, kCreateObjectDefault));
        s->Reset();
        made.push_back({s, s->GetInstanceID()});
        s->SetRect(rect);
        s->SetPixelsToUnits(ppu);
        s->SetPivot(Vector2f(0.5f, 0.5f));
        s->SetBorder(border);
        SpriteRenderData& rd = s->GetRenderData();
        rd.texture = PPtr<Texture2D>(texture);
        rd.textureRect = rect;
        return s;
    }
    static managed::Object* Wrap(Object* o) { return uicoretest::UIWorld::Wrap(o); }
    static QuarnEngine::Object* WrapObject(Object* o) { return dynamic_cast<QuarnEngine::Object*>(Wrap(o)); }

    // A UI object of the given size centred at (x, y) in canvas units from the canvas centre.
    GameObject* Place(const char* name, GameObject* parent, float x, float y, float w, float h)
    {
        GameObject* go = ui->MakeUIObject(name, parent, true);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(w, h));
        static_cast<UI::RectTransform&>(go->GetTransform()).SetLocalPosition(Vector3f(x, y, 0));
        return go;
    }
    template <typename T>
    T* Add(GameObject* go)
    {
        return ui->Add<T>(go);
    }
    // A raw image of a white texture of the test's own (the built-in white texture's device
    // copy does not survive the device made again for each test), tinted.
    UICore::RawImage* AddTinted(GameObject* go, const QuarnEngine::Color& colour)
    {
        if (white == nullptr)
            white = MakeTexture(2, 2, std::vector<ColorRGBA32>(4, ColorRGBA32(255, 255, 255, 255)));
        UICore::RawImage* raw = Add<UICore::RawImage>(go);
        raw->SetTexture(dynamic_cast<QuarnEngine::Texture*>(Wrap(white)));
        raw->SetColor(colour);
        return raw;
    }
    void Render()
    {
        // The registry subscribes to the managed will-render event once per process, and the
        // test world is made again for every test: the queued rebuilds run here as well.
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
        ui->Frame(0.1);
        UI::FinishCanvasBatchJobs(*canvas);
        Draw();
    }

    GameObject* root = nullptr;
    UI::Canvas* canvas = nullptr;
    Texture2D* white = nullptr;
    std::vector<std::pair<Object*, int32_t>> made;
};

inline const ColorRGBA32 kRed(255, 0, 0, 255);
inline const ColorRGBA32 kGreen(0, 255, 0, 255);
inline const ColorRGBA32 kBlue(0, 0, 255, 255);
inline const ColorRGBA32 kWhite(255, 255, 255, 255);
inline const std::vector<int> kBackground = {51, 51, 51, 255};
} // namespace imagedrawgles_tests
