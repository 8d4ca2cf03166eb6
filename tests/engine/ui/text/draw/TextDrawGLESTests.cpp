// Texts under an overlay canvas, built by the rebuild registry inside player-loop frames and drawn
// on the OpenGL ES device (surfaceless Mesa) with the sample's "UI/Default" shader and a dynamic
// DejaVu Sans font whose glyph texture is 8-bit alpha; read back from a 64 x 64 target.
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
#include "engine/graphics/shaders/bindings/ShaderBindings.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/fonts/Font.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIText.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIShaders.h"

namespace textdrawgles_tests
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
    RegisterSpriteClasses();
    uitexttest::RegisterUITextNativeClasses();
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
        char pattern[] = "/tmp/uitextdrawXXXXXX";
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

class TextDrawGLES : public graphics_tests::GfxTest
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
        static bool mapped = [] {
            RegisterShaderScriptingCalls();
            SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(), QuarnEngine::Texture::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<Material>()->GetRuntimeTypeIndex(), QuarnEngine::Material::StaticClass());
            RegisterSpriteScriptingCalls();
            QuarnEngine::RegisterSpriteScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::Sprite>()->GetRuntimeTypeIndex(), QuarnEngine::Sprite::StaticClass());
            CreateManagedScriptForClass(UICore::Image::StaticClass());
            return true;
        }();
        (void)mapped;
        uitexttest::EnsureTextScripting();
        // The font's material samples its glyph texture.
        font = uitexttest::MakeFont(true, 16);
        fontMaterial = Material::CreateMaterial(shader, 0);
        fontMaterial->SetTexture(FastPropertyName::FromName("_MainTex"), font->GetTextureReference().Dereference());
        font->SetMaterial(PPtr<Material>(fontMaterial));
        root = ui->MakeUIObject("Overlay");
        canvas = ui->AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    }
    void TearDown() override
    {
        if (ui)
            ui.reset();
        managed::CollectGarbage();
        uitexttest::DestroyFont(font);
        for (size_t i = made.size(); i-- > 0;)
            if (FindObjectInInstanceIDMap(made[i].second) == made[i].first)
                DeleteObject(made[i].first);
        made.clear();
        ObjectArray materials(kMemTempAlloc);
        FindObjectsOfType(TypeOf<Material>(), materials, false);
        for (Object* m : materials)
            DeleteObject(m);
        if (shader != nullptr)
            DeleteObject(shader);
        shader = nullptr;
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
    void Draw()
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        const float background[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        device->Clear(7, background, 1.0f, 0);
        UI::DrawOverlays(0);
        pixels.assign(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data()));
    }
    // Read back bottom row first.
    std::vector<int> Pixel(int x, int y) const
    {
        const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    void ExpectPixel(int x, int y, const std::vector<int>& expected, const char* what)
    {
        const std::vector<int> got = Pixel(x, y);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], expected[i], 3) << what << " at (" << x << ", " << y << ") component " << i;
    }
    // Pixels inside [x0, x1) x [y0, y1) that are not the background; every one of them must be
    // a blend of the background and red (green and blue stay at the background's share).
    int CountRedCoverage(int x0, int y0, int x1, int y1, int* strayOut)
    {
        int covered = 0, stray = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const std::vector<int> p = Pixel(x, y);
                if (p[0] <= 53)
                    continue;
                ++covered;
                const int share = 255 - (p[0] - 51) * 255 / 204;  // background weight in 0..255
                const int expectedGB = 51 * share / 255;
                if (std::abs(p[1] - expectedGB) > 4 || std::abs(p[2] - expectedGB) > 4 || p[1] != p[2])
                    ++stray;
            }
        *strayOut = stray;
        return covered;
    }
    UICore::Text* AddText(const char* content, float w, float h)
    {
        GameObject* go = ui->MakeUIObject("Text", root, true);
        UICore::Text* text = ui->Add<UICore::Text>(go);
        uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(w, h));
        static_cast<UI::RectTransform&>(go->GetTransform()).SetLocalPosition(Vector3f(0, 0, 0));
        text->SetFont(uitexttest::Managed(font));
        text->SetContentUtf8(content);
        return text;
    }
    // A texture with a border of one colour around a centre of another (point filtered).
    Texture2D* MakeBorderedTexture(int size, int border, ColorRGBA32 edge, ColorRGBA32 centre)
    {
        std::vector<ColorRGBA32> texels;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const bool inside = x >= border && x < size - border && y >= border && y < size - border;
                texels.push_back(inside ? centre : edge);
            }
        Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        made.push_back({t, t->GetInstanceID()});
        EXPECT_TRUE(t->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0));
        t->SetFilterMode(0);
        t->SetWrapMode(1);
        t->SetPixels32(0, texels.data(), int32_t(texels.size()));
        t->Apply(false, false);
        return t;
    }
    ::Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, const Vector4f& border)
    {
        ::Sprite* sprite = static_cast<::Sprite*>(Object::Produce(&TypeStorage::Sprite, 0, kMemBaseObject, kCreateObjectDefault));
        sprite->Reset();
        made.push_back({sprite, sprite->GetInstanceID()});
        sprite->SetRect(rect);
        sprite->SetPixelsToUnits(100.0f);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->SetBorder(border);
        SpriteRenderData& rd = sprite->GetRenderData();
        rd.texture = PPtr<Texture2D>(texture);
        rd.textureRect = rect;
        return sprite;
    }
    void Frame()
    {
        ui->Frame(0.1);
        UI::FinishCanvasBatchJobs(*canvas);
    }

    std::unique_ptr<uicoretest::UIWorld> ui;
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    ScriptMapper* mapper = nullptr;
    Shader* shader = nullptr;
    TextRendering::Font* font = nullptr;
    Material* fontMaterial = nullptr;
    GameObject* root = nullptr;
    UI::Canvas* canvas = nullptr;
    std::vector<uint8_t> pixels;
    std::vector<std::pair<Object*, int32_t>> made;
};
} // namespace textdrawgles_tests

using textdrawgles_tests::TextDrawGLES;

TEST_F(TextDrawGLES, ATextDrawsItsGlyphsInItsColourInsideItsRect)
{
    // A 48 x 32 text at the centre of the 64 x 64 overlay (x 8..56, y 16..48), centred, red.
    UICore::Text* text = AddText("Hi", 48, 32);
    text->SetFontSize(24);
    text->SetAlignment(4);
    text->SetColor(QuarnEngine::Color(1, 0, 0, 1));
    root->Activate();
    Frame();
    Draw();

    int stray = 0;
    const int inside = CountRedCoverage(8, 16, 56, 48, &stray);
    EXPECT_GT(inside, 60) << "the glyphs cover part of the rect";
    EXPECT_LT(inside, 48 * 32 / 2) << "but not all of it";
    EXPECT_EQ(stray, 0) << "every covered pixel is red blended over the background";
    int strayOutside = 0;
    EXPECT_EQ(CountRedCoverage(0, 0, 64, 12, &strayOutside), 0) << "nothing below the rect";
    EXPECT_EQ(CountRedCoverage(0, 52, 64, 64, &strayOutside), 0) << "nothing above the rect";
    // The stem of the 'H' is solid: some pixel is the pure text colour.
    bool solid = false;
    for (int y = 16; y < 48 && !solid; ++y)
        for (int x = 8; x < 56 && !solid; ++x)
        {
            const std::vector<int> p = Pixel(x, y);
            solid = p[0] >= 252 && p[1] <= 3 && p[2] <= 3;
        }
    EXPECT_TRUE(solid) << "a fully covered glyph pixel reads back as the text's red";

    // A colour change rebuilds the mesh in the next frame.
    text->SetColor(QuarnEngine::Color(0, 1, 0, 1));
    Frame();
    Draw();
    int greenPixels = 0;
    for (int y = 16; y < 48; ++y)
        for (int x = 8; x < 56; ++x)
        {
            const std::vector<int> p = Pixel(x, y);
            greenPixels += p[1] >= 252 && p[0] <= 3 ? 1 : 0;
        }
    EXPECT_GT(greenPixels, 0);
}

TEST_F(TextDrawGLES, TheTextIsRebuiltWhenItsFontTextureGrows)
{
    UICore::Text* text = AddText("Hi", 48, 32);
    text->SetFontSize(24);
    text->SetAlignment(4);
    text->SetColor(QuarnEngine::Color(1, 0, 0, 1));
    root->Activate();
    Frame();
    Draw();
    int stray = 0;
    const int before = CountRedCoverage(8, 16, 56, 48, &stray);
    ASSERT_GT(before, 60);
    const std::vector<uint8_t> first = pixels;

    // Many large glyphs make the font texture grow (its glyphs are packed again); the engine's
    // rebuilt event reaches the text, which lays out again with the new glyph rectangles.
    const unsigned areaBefore = font->Impl().m_TexWidth * font->Impl().m_TexHeight;
    std::vector<uint16_t> many;
    for (uint16_t c = 0x21; c < 0x17F; ++c)
        many.push_back(c);
    ASSERT_TRUE(font->Impl().RequestCharactersInTexture(many.data(), int(many.size()), 64, 0, nullptr, 1.0f));
    ASSERT_GT(font->Impl().m_TexWidth * font->Impl().m_TexHeight, areaBefore) << "the texture grew";
    EXPECT_FALSE(text->GetRenderGenerator()->hasGenerated) << "the tracker invalidated the layout";
    EXPECT_TRUE(text->m_VerticesDirty) << "and queued the text";
    Frame();
    Draw();
    int strayAfter = 0;
    const int after = CountRedCoverage(8, 16, 56, 48, &strayAfter);
    EXPECT_EQ(strayAfter, 0);
    EXPECT_NEAR(after, before, before / 10) << "the same glyphs at the same place";
    int same = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        same += std::abs(int(pixels[i]) - int(first[i])) <= 3 ? 1 : 0;
    EXPECT_GT(same, textdrawgles_tests::kSize * textdrawgles_tests::kSize - 20) << "the picture is unchanged after the rebuild";
}

TEST_F(TextDrawGLES, ASlicedImageAndATextOnOneOverlayCanvas)
{
    // A 24-texel sprite with an 8-texel red border around green, sliced over the whole 64 x 64
    // canvas; a blue text over the middle.
    const ColorRGBA32 red(255, 0, 0, 255), green(0, 255, 0, 255);
    Texture2D* texture = MakeBorderedTexture(24, 8, red, green);
    ::Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 24, 24), Vector4f(8, 8, 8, 8));
    GameObject* backing = ui->MakeUIObject("Backing", root, true);
    UICore::Image* image = ui->Add<UICore::Image>(backing);
    uicoretest::UIWorld::RectOf(backing)->set_sizeDelta(QuarnEngine::Vector2(64, 64));
    static_cast<UI::RectTransform&>(backing->GetTransform()).SetLocalPosition(Vector3f(0, 0, 0));
    image->SetSprite(dynamic_cast<QuarnEngine::Object*>(uicoretest::UIWorld::Wrap(sprite)));
    image->SetDrawMode(UICore::kImageSliced);
    UICore::Text* text = AddText("Hi", 40, 24);
    text->SetFontSize(20);
    text->SetAlignment(4);
    text->SetColor(QuarnEngine::Color(0, 0, 1, 1));
    root->Activate();
    Frame();
    Draw();
    // The border keeps its 8 pixels at each edge; the centre stretches.
    ExpectPixel(3, 3, {255, 0, 0, 255}, "the sliced border");
    ExpectPixel(60, 32, {255, 0, 0, 255}, "the right border");
    ExpectPixel(12, 32, {0, 255, 0, 255}, "the stretched centre");
    // Inside the text's rect (x 12..52, y 20..44): blue glyph pixels over the green centre.
    int blue = 0, other = 0;
    for (int y = 20; y < 44; ++y)
        for (int x = 12; x < 52; ++x)
        {
            const std::vector<int> p = Pixel(x, y);
            if (p[2] > 3)
            {
                ++blue;
                // Blue blended over green: red stays 0, green and blue sum to about 255.
                if (p[0] > 3 || std::abs(p[1] + p[2] - 255) > 6)
                    ++other;
            }
        }
    EXPECT_GT(blue, 40) << "glyph coverage inside the text's rect";
    EXPECT_EQ(other, 0);
}
