// The decode shader's passes: found by name (case-insensitive, a missing pass reported once
// while the others are found), and the sample's "Hidden/VideoDecode" drawing planes of known
// colours into a render texture on the headless OpenGL ES device (surfaceless Mesa), read back
// against the CPU converter: three-plane colours, alpha beside the luma, a flipped RGBA picture
// and the composite blended over a cleared target.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "engine/video/playback/VideoYUVConvert.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleVideoShaders.h"

namespace videodecodeglesdraw_tests
{
using namespace shaderobject_tests;

const int kSize = 8;

class VideoDecodePassLookup : public ShaderObjectTest
{
protected:
    void TearDown() override
    {
        ReleaseDecodePasses();
        ShaderObjectTest::TearDown();
    }
};

TEST_F(VideoDecodePassLookup, PassNamesMatchWithoutCaseAndAMissingPassIsReportedOnce)
{
    // Without the shader: no material, and the memory output would report status 8.
    EXPECT_TRUE(IsDecodeShaderMissing());
    EXPECT_TRUE(log.Contains("Could not find material Hidden/VideoDecode")) << console.Text();
    ReleaseDecodePasses();
    log.Clear();
    console.Clear();
    Shader* shader = MakeShader("Hidden/VideoDecode", [](SerializedShader& form) {
        form.m_Name = "Hidden/VideoDecode";
        SerializedSubShader sub;
        sub.m_LOD = 100;
        for (const char* name : {"ycbcr_to_rgb1", "YCBCRA_TO_RGBAFULL", "YCbCrA_TO_RGBA", "Flip_RGBASplit_To_RGBA",
                                 "flip_semiplanarycbcr_to_rgb1", "Flip_SemiPlanarYCbCrA_To_RGBA", "composite_rgba_to_rgba"})
        {
            SerializedPass pass = MakePass(name);
            pass.m_State.m_Name = name;
            sub.m_Passes.push_back(pass);
        }
        form.m_SubShaders.push_back(sub);
    });
    shader->PostLoad(0);
    ASSERT_TRUE(shader->IsSupported()) << console.Text();
    EXPECT_FALSE(IsDecodeShaderMissing()) << console.Text();
    EXPECT_EQ(GetDecodePass(0).pass, 0);
    EXPECT_EQ(GetDecodePass(1).pass, 1);
    EXPECT_EQ(GetDecodePass(2).pass, 2);
    EXPECT_EQ(GetDecodePass(3).pass, -1);
    EXPECT_EQ(GetDecodePass(3).material, nullptr);
    EXPECT_EQ(GetDecodePass(4).pass, 3);
    EXPECT_EQ(GetDecodePass(5).pass, 4);
    EXPECT_EQ(GetDecodePass(6).pass, 5);
    for (int i = 7; i < kVideoDecodePassCount; ++i)
        EXPECT_EQ(GetDecodePass(i).pass, -1) << i;
    EXPECT_EQ(GetCompositePass().pass, 6);
    EXPECT_EQ(log.Count("Could not find video decode shader pass Flip_RGBA_To_RGBA in shader Hidden/VideoDecode"), 1)
        << console.Text();
    // Drawing with the missing pass does nothing and says so.
    EXPECT_FALSE(BlitDecodePass(3, nullptr, nullptr, Vector2f(1, 1), Vector2f(0, 0)));
}

struct GeneratedVideoShader
{
    std::string folder;
    bool ok = false;
    GeneratedVideoShader()
    {
        char pattern[] = "/tmp/videodecodeXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleVideoShaders(folder);
    }
    ~GeneratedVideoShader()
    {
        unlink((folder + "/" + samplecontent::kSampleVideoFile).c_str());
        rmdir(folder.c_str());
    }
};
GeneratedVideoShader& Generated()
{
    static GeneratedVideoShader shader;
    return shader;
}

class DecodeTestScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
};
ScreenManager* MakeDecodeTestScreen()
{
    return QUARN_NEW(DecodeTestScreen, kMemDefault)();
}

class VideoDecodeGLESDraw : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        ASSERT_TRUE(Generated().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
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
        GetScreenManagerHooks().createPlatformScreenManager = &MakeDecodeTestScreen;
        CreateScreenManager();
        CameraManager::Create();
        CreateRenderBufferManager();
        camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        GetCameraManager().SetCurrentCameraOnly(camera);
        target = MakeTarget();
        Shader* shader = ReadDecodeShader();
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(shader->IsSupported()) << console.Text();
        log.Clear();
        console.Clear();
    }
    void TearDown() override
    {
        // The decode material goes before the fixture destroys every material it finds.
        ReleaseDecodePasses();
        ShaderObjectTest::TearDown();
    }
    void BeforeDeviceRelease() override
    {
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
        device = nullptr;
    }

    RenderTexture* MakeTarget()
    {
        RenderTexture* t = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        t->SetWidth(kSize);
        t->SetHeight(kSize);
        made.push_back(t);
        EXPECT_TRUE(t->Create());
        return t;
    }
    Shader* ReadDecodeShader()
    {
        const std::string path = Generated().folder + "/" + samplecontent::kSampleVideoFile;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Shader* shader =
            static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(shader);
        bool read = false;
        const long long id = samplecontent::kSampleVideoDecodeShaderLocalID;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(id))
        {
            file->ReadObject(id, false, *shader);
            read = true;
        }
        file->Release();
        if (!read)
            return nullptr;
        shader->PostLoad(0);
        mapper->AddShader(shader);
        return shader;
    }
    // A point-filtered texture of `format` whose rows the function fills (bottom row first).
    Texture2D* MakePlane(int width, int height, int32_t format, const std::function<void(int x, int y, uint8_t* px)>& fill)
    {
        Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        made.push_back(t);
        EXPECT_TRUE(t->InitTexture(width, height, format, 0, 1, -1, 0));
        t->SetFilterMode(0);
        ImageReference image;
        EXPECT_TRUE(t->GetWriteImageReference(image, 0, 0));
        const int bpp = format == kTexFormatAlpha8 ? 1 : 4;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                fill(x, y, image.GetRowPtr(y) + x * bpp);
        t->Apply(false, false);
        return t;
    }
    std::vector<int> PixelOf(int x, int y)
    {
        RenderTexture::SetActive(target);
        std::vector<uint8_t> pixels(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, pixels.data()));
        return {pixels[0], pixels[1], pixels[2], pixels[3]};
    }
    static std::vector<int> Cpu(uint8_t y, uint8_t u, uint8_t v)
    {
        const uint8_t yy[2] = {y, y}, uu[1] = {u}, vv[1] = {v};
        uint8_t out[8];
        VideoYUVPlanes p;
        p.y = yy;
        p.u = uu;
        p.v = vv;
        p.yStride = 2;
        p.uStride = p.vStride = 1;
        p.width = 2;
        p.height = 1;
        ConvertYUVToRGBA(p, VideoRGBATarget{out, 8});
        return {out[0], out[1], out[2], 255};
    }
    static void Expect(const std::vector<int>& got, const std::vector<int>& want, int channels, const std::string& where)
    {
        for (int i = 0; i < channels; ++i)
            EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 2) << where << " channel " << i;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
};

TEST_F(VideoDecodeGLESDraw, ThreePlanesConvertAsTheCPUConverterDoes)
{
    struct Colour
    {
        uint8_t y, u, v;
    };
    for (const Colour& c : {Colour{81, 90, 240}, Colour{235, 128, 128}, Colour{16, 128, 128}, Colour{145, 54, 34}})
    {
        Texture2D* y = MakePlane(kSize, kSize, kTexFormatAlpha8, [&](int, int, uint8_t* px) { *px = c.y; });
        Texture2D* u = MakePlane(kSize / 2, kSize / 2, kTexFormatAlpha8, [&](int, int, uint8_t* px) { *px = c.u; });
        Texture2D* v = MakePlane(kSize / 2, kSize / 2, kTexFormatAlpha8, [&](int, int, uint8_t* px) { *px = c.v; });
        ASSERT_TRUE(DrawDecodePass(kVideoDecodeYCbCrToRGB1, y, u, v, target)) << console.Text();
        Expect(PixelOf(kSize / 2, kSize / 2), Cpu(c.y, c.u, c.v), 4, "Y " + std::to_string(c.y));
    }
}

TEST_F(VideoDecodeGLESDraw, SplitAlphaIsReadBesideTheLuma)
{
    // Luma planes twice as wide: the colour on the left, the alpha picture (200) on the right.
    Texture2D* y = MakePlane(2 * kSize, kSize, kTexFormatAlpha8, [](int x, int, uint8_t* px) { *px = x < kSize ? 81 : 200; });
    Texture2D* u = MakePlane(kSize, kSize / 2, kTexFormatAlpha8, [](int x, int, uint8_t* px) { *px = x < kSize / 2 ? 90 : 128; });
    Texture2D* v = MakePlane(kSize, kSize / 2, kTexFormatAlpha8, [](int x, int, uint8_t* px) { *px = x < kSize / 2 ? 240 : 128; });
    ASSERT_TRUE(DrawDecodePass(kVideoDecodeYCbCrAToRGBAFull, y, u, v, target)) << console.Text();
    std::vector<int> want = Cpu(81, 90, 240);
    want[3] = 200;
    Expect(PixelOf(2, 2), want, 4, "full-range alpha");
    ASSERT_TRUE(DrawDecodePass(kVideoDecodeYCbCrAToRGBA, y, u, v, target)) << console.Text();
    want[3] = (200 - 16) * 255 / 219;
    Expect(PixelOf(5, 5), want, 4, "limited-range alpha");
}

TEST_F(VideoDecodeGLESDraw, FlippedRGBAPicturesAndTheCompositeOverAClearedTarget)
{
    // Bottom rows red, top rows blue: flipped, the bottom of the target shows blue.
    Texture2D* picture = MakePlane(kSize, kSize, kTexFormatRGBA32, [](int, int y, uint8_t* px) {
        const bool bottom = y < kSize / 2;
        px[0] = bottom ? 255 : 0;
        px[1] = 0;
        px[2] = bottom ? 0 : 255;
        px[3] = 255;
    });
    ASSERT_TRUE(BlitDecodePass(kVideoDecodeFlipRGBAToRGBA, picture, target, Vector2f(1, 1), Vector2f(0, 0))) << console.Text();
    Expect(PixelOf(4, 1), {0, 0, 255, 255}, 3, "flipped bottom");
    Expect(PixelOf(4, 6), {255, 0, 0, 255}, 3, "flipped top");

    // The composite: white at alpha 0.5 over green.
    Texture2D* white = MakePlane(2, 2, kTexFormatRGBA32, [](int, int, uint8_t* px) { px[0] = px[1] = px[2] = px[3] = 255; });
    RenderTexture::SetActive(target);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(7, green, 1.0f, 0);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);
    ASSERT_TRUE(DrawComposite(white, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f));
    Expect(PixelOf(4, 4), {128, 255, 128, 255}, 3, "composite");
}
} // namespace videodecodeglesdraw_tests
