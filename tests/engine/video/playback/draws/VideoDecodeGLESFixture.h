#pragma once
// The headless OpenGL ES fixture of the video decode drawing tests: the sample's
// "Hidden/VideoDecode" shader read from a generated file, a render texture target, point-filtered
// planes of given contents, and pixels read back from the target.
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

const int kSize = 8;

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
inline GeneratedVideoShader& Generated()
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
inline ScreenManager* MakeDecodeTestScreen()
{
    return QUARN_NEW(DecodeTestScreen, kMemDefault)();
}

class VideoDecodeGLESDraw : public shaderobject_tests::ShaderObjectTest
{
protected:
    void SetUp() override
    {
        shaderobject_tests::ShaderObjectTest::SetUp();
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
        shaderobject_tests::ShaderObjectTest::TearDown();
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

    RenderTexture* MakeTarget(int width = kSize, int height = kSize)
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
    std::vector<int> PixelOf(int x, int y) { return PixelOf(target, x, y); }
    std::vector<int> PixelOf(RenderTexture* from, int x, int y)
    {
        RenderTexture::SetActive(from);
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
} // namespace videodecodeglesdraw_tests
