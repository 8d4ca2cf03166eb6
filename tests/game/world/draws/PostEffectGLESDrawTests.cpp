// The post effect's shaders from the sample generator on the headless OpenGL ES device
// (surfaceless Mesa): the combine pass drawn with the keywords and properties the game's effect
// sets (saturation, vignette, the colour-curve lookup), and the bloom chain of the other passes.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleShaders.h"

namespace posteffectglesdraw_tests
{
using namespace shaderobject_tests;

const int kSize = 32;

struct GeneratedShaders
{
    std::string folder;
    bool ok = false;
    GeneratedShaders()
    {
        char pattern[] = "/tmp/posteffectXXXXXX";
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
    static GeneratedShaders shaders;
    return shaders;
}

class PostTestScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
};
ScreenManager* MakePostTestScreen()
{
    return QUARN_NEW(PostTestScreen, kMemDefault)();
}

class PostEffectGLESDraw : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        ASSERT_TRUE(Generated().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        ForgetBlitMaterials();
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = &MakePostTestScreen;
        CreateScreenManager();
        CameraManager::Create();
        CreateRenderBufferManager();
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        GetCameraManager().SetCurrentCameraOnly(camera);
        ASSERT_NE(Read(samplecontent::kSampleBlitCopyLocalID), nullptr);
        const long long posts[] = {samplecontent::kSamplePostDownSampleLocalID, samplecontent::kSamplePostBrightPassLocalID,
                                   samplecontent::kSamplePostBlurLocalID, samplecontent::kSamplePostCombineLocalID,
                                   samplecontent::kSamplePostWaveLocalID};
        for (long long id : posts)
        {
            Shader* shader = Read(id);
            ASSERT_NE(shader, nullptr) << id;
            ASSERT_TRUE(shader->IsSupported()) << id << console.Text();
            shaders.push_back(shader);
        }
        source = MakeTarget(kSize, kSize);
        destination = MakeTarget(kSize, kSize);
        log.Clear();
        console.Clear();
    }
    void BeforeDeviceRelease() override
    {
        ForgetBlitMaterials();
        if (device == nullptr)
            return;
        RenderTexture::SetActive(nullptr);
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        {
            pool->DestroyAll();
            ReleaseRenderBufferManager();
        }
        GetCameraManager().SetCurrentCameraOnly(nullptr);
        DeleteObject(camera);
        CameraManager::Destroy();
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = nullptr;
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        device = nullptr; // destroyed with the global device
    }

    RenderTexture* MakeTarget(int width, int height)
    {
        RenderTexture* t = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        t->SetWidth(width);
        t->SetHeight(height);
        made.push_back(t);
        EXPECT_TRUE(t->Create());
        return t;
    }
    Shader* Read(long long localID)
    {
        const std::string path = Generated().folder + "/" + samplecontent::kSampleShadersFile;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Shader* shader =
            static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(shader);
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *shader);
            read = true;
        }
        file->Release();
        if (!read)
            return nullptr;
        shader->PostLoad(0);
        mapper->AddShader(shader);
        return shader;
    }
    Shader* Post(long long localID) { return shaders[size_t(localID - samplecontent::kSamplePostDownSampleLocalID)]; }
    void Fill(RenderTexture* target, int x, int y, int w, int h, float r, float g, float b)
    {
        RenderTexture::SetActive(target);
        device->SetScissorRect(RectInt{x, y, w, h});
        const float c[4] = {r, g, b, 1.0f};
        device->Clear(7, c, 1.0f, 0);
        device->DisableScissor();
    }
    void Blit(RenderTexture* from, RenderTexture* to, Material& material)
    {
        ImageFilters::Blit(State(), from, to, 0, material, 0, MakeBlitFlags(kBlitSetRenderTarget, -1), Vector2f(1, 1),
                           Vector2f(0, 0));
    }
    std::vector<int> PixelOf(RenderTexture* target, int x, int y)
    {
        RenderTexture::SetActive(target);
        std::vector<uint8_t> pixels(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, pixels.data()));
        return {pixels[0], pixels[1], pixels[2]};
    }
    static void ExpectColour(const std::vector<int>& pixel, const std::vector<int>& expected, const std::string& where,
                             int tolerance = 3)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], expected[i], tolerance) << where << " component " << i;
    }
    GlobalShaderState& State() { return *GlobalShaderState::Get(); }
    static int32_t Id(const char* name) { return FastPropertyName::FromName(name); }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    Camera* camera = nullptr;
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
    std::vector<Shader*> shaders;
};

// An orange source: (204, 102, 51).
const float kSource[3] = {0.8f, 0.4f, 0.2f};

TEST_F(PostEffectGLESDraw, SaturationMixesTowardsGrey)
{
    Material* combine = MakeMaterial(Post(samplecontent::kSamplePostCombineLocalID));
    Fill(source, 0, 0, kSize, kSize, kSource[0], kSource[1], kSource[2]);
    // No keyword: the combine pass copies.
    Blit(source, destination, *combine);
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 2), {204, 102, 51}, "no keyword");

    combine->EnableKeyword("POST_SATURATION");
    const struct
    {
        float saturation;
        std::vector<int> expected;
    } cases[] = {
        {0.0f, {120, 120, 120}}, // luminance 0.2126 r + 0.7152 g + 0.0722 b
        {1.0f, {204, 102, 51}},
        {0.5f, {162, 111, 86}},
    };
    for (const auto& c : cases)
    {
        combine->SetFloat(Id("_Saturation"), c.saturation);
        Blit(source, destination, *combine);
        EXPECT_FALSE(log.Contains("error")) << console.Text();
        ExpectColour(PixelOf(destination, 3, kSize - 4), c.expected, "saturation " + std::to_string(c.saturation));
    }
}

TEST_F(PostEffectGLESDraw, VignetteDarkensTheCorners)
{
    Material* combine = MakeMaterial(Post(samplecontent::kSamplePostCombineLocalID));
    combine->EnableKeyword("POST_VIGNETTE");
    combine->SetFloat(Id("_VignetteIntensity"), 1.0f);
    Fill(source, 0, 0, kSize, kSize, 1.0f, 1.0f, 1.0f);
    Blit(source, destination, *combine);
    const std::vector<int> centre = PixelOf(destination, kSize / 2, kSize / 2);
    ExpectColour(centre, {255, 255, 255}, "centre", 4);
    for (const auto& corner : {std::pair<int, int>{0, 0}, {kSize - 1, 0}, {0, kSize - 1}, {kSize - 1, kSize - 1}})
    {
        const std::vector<int> c = PixelOf(destination, corner.first, corner.second);
        for (int channel : c)
            EXPECT_LT(channel, 64) << "corner " << corner.first << "," << corner.second;
    }
    // Half way to a corner darkens less than the corner itself.
    const std::vector<int> between = PixelOf(destination, kSize / 4, kSize / 4);
    EXPECT_LT(between[0], centre[0]);
    EXPECT_GT(between[0], PixelOf(destination, 0, 0)[0]);
}

TEST_F(PostEffectGLESDraw, RedCurveOfZeroRemovesRed)
{
    // The 256 x 4 lookup: row 0 (red) all 0, rows 1 and 2 the identity (column i holds i / 256).
    RenderTexture* curves = MakeTarget(256, 4);
    Fill(curves, 0, 0, 256, 4, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 256; ++i)
    {
        const float v = float(i) / 256.0f;
        Fill(curves, i, 1, 1, 2, v, v, v);
    }
    Material* combine = MakeMaterial(Post(samplecontent::kSamplePostCombineLocalID));
    combine->EnableKeyword("POST_COLOR_CURVES");
    combine->SetTexture(Id("_CurveTex"), curves);
    Fill(source, 0, 0, kSize, kSize, kSource[0], kSource[1], kSource[2]);
    Blit(source, destination, *combine);
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 2), {0, 101, 50}, "red curve 0", 4);

    // With saturation on as well, the curves run first: the grey of (0, g, b).
    combine->EnableKeyword("POST_SATURATION");
    combine->SetFloat(Id("_Saturation"), 0.0f);
    Blit(source, destination, *combine);
    ExpectColour(PixelOf(destination, kSize / 2, kSize / 2), {76, 76, 76}, "curves then grey", 4);
}

TEST_F(PostEffectGLESDraw, BloomChainBrightensAroundABrightSpot)
{
    // A dark image with a white square: down sample, bright pass, two blurs at quarter size,
    // then the combine adds the bloom. Pixels next to the square light up; far ones stay dark.
    Fill(source, 0, 0, kSize, kSize, 0.1f, 0.1f, 0.1f);
    Fill(source, 12, 12, 8, 8, 1.0f, 1.0f, 1.0f);
    RenderTexture* half = MakeTarget(kSize / 2, kSize / 2);
    RenderTexture* quarter = MakeTarget(kSize / 4, kSize / 4);
    RenderTexture* bright = MakeTarget(kSize / 4, kSize / 4);
    RenderTexture* vertical = MakeTarget(kSize / 4, kSize / 4);
    RenderTexture* bloom = MakeTarget(kSize / 4, kSize / 4);
    Material* down = MakeMaterial(Post(samplecontent::kSamplePostDownSampleLocalID));
    Material* pass = MakeMaterial(Post(samplecontent::kSamplePostBrightPassLocalID));
    Material* blur = MakeMaterial(Post(samplecontent::kSamplePostBlurLocalID));
    Material* combine = MakeMaterial(Post(samplecontent::kSamplePostCombineLocalID));
    ImageFilters::BlitCopy(State(), source, half, 0, Vector2f(1, 1), Vector2f(0, 0), false);
    Blit(half, quarter, *down);
    pass->SetVectorUnsaved(Id("_BloomThreshold"), Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
    Blit(quarter, bright, *pass);
    ExpectColour(PixelOf(bright, 0, 0), {0, 0, 0}, "below the threshold", 2);
    EXPECT_GT(PixelOf(bright, 4, 4)[0], 100);
    blur->SetVectorUnsaved(Id("_Offsets"), Vector4f(0.0f, 1.0f / 8.0f, 0.0f, 0.0f));
    Blit(bright, vertical, *blur);
    blur->SetVectorUnsaved(Id("_Offsets"), Vector4f(1.0f / 8.0f, 0.0f, 0.0f, 0.0f));
    Blit(vertical, bloom, *blur);
    combine->EnableKeyword("POST_BLOOM_ADD");
    combine->SetTexture(Id("_BloomTex"), bloom);
    combine->SetFloat(Id("_BloomIntensity"), 1.0f);
    Blit(source, destination, *combine);
    EXPECT_FALSE(log.Contains("error")) << console.Text();
    EXPECT_GT(PixelOf(destination, 10, 16)[0], 26 + 20) << "beside the square";
    EXPECT_NEAR(PixelOf(destination, 1, 1)[0], 26, 4) << "far corner";
    // The screen blend never exceeds white and keeps the dark corner.
    combine->DisableKeyword("POST_BLOOM_ADD");
    combine->EnableKeyword("POST_BLOOM_SCREEN");
    Blit(source, destination, *combine);
    EXPECT_GT(PixelOf(destination, 10, 16)[0], 26 + 20);
    EXPECT_NEAR(PixelOf(destination, 1, 1)[0], 26, 4);
}
} // namespace posteffectglesdraw_tests
