#pragma once
// The camera extras on the headless OpenGL ES device (surfaceless Mesa): the shader object
// tests' world with the sample generator's effect shaders read from their file and listed in
// the name map, a camera manager, the screen and the render-texture pool.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleEffects.h"

namespace effectsdraw_support
{
const int kScreenSize = 64;

struct GeneratedEffects
{
    std::string folder;
    bool ok = false;
    GeneratedEffects()
    {
        char pattern[] = "/tmp/effectsdrawXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleEffectAssets(folder);
    }
    ~GeneratedEffects()
    {
        unlink((folder + "/" + samplecontent::kSampleEffectsFile).c_str());
        rmdir(folder.c_str());
    }
};
inline GeneratedEffects& Generated()
{
    static GeneratedEffects effects;
    return effects;
}

class EffectsTestScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kScreenSize; }
    int32_t GetHeight() override { return kScreenSize; }
};
inline ScreenManager* MakeEffectsTestScreen()
{
    return QUARN_NEW(EffectsTestScreen, kMemDefault)();
}

struct Rgb
{
    int r, g, b;
};

class EffectsGLESDraw : public shaderobject_tests::ShaderObjectTest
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
        headlessgles::Install(platformAPI);
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kScreenSize, kScreenSize);
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = &MakeEffectsTestScreen;
        CreateScreenManager();
        CameraManager::Create();
        CreateRenderBufferManager();
        for (const samplecontent::SampleShader& s : samplecontent::SampleEffectShaders())
        {
            Shader* shader = Read(s.localID);
            ASSERT_NE(shader, nullptr) << s.name;
            ASSERT_TRUE(shader->IsSupported()) << s.name << " " << console.Text();
            shaders.push_back(shader);
        }
        log.Clear();
        console.Clear();
    }
    void BeforeDeviceRelease() override
    {
        ForgetMaterials();
        if (device == nullptr)
            return;
        RenderTexture::SetActive(nullptr);
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        {
            pool->DestroyAll();
            ReleaseRenderBufferManager();
        }
        GetCameraManager().SetCurrentCameraOnly(nullptr);
        CameraManager::Destroy();
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = nullptr;
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        device = nullptr; // destroyed with the global device
    }
    // The cached materials of the code under test are forgotten before the objects go.
    virtual void ForgetMaterials() {}

    Shader* Read(long long localID)
    {
        return ReadFrom(Generated().folder + "/" + samplecontent::kSampleEffectsFile, localID);
    }
    // A shader of another generated file, listed in the name map like the effect shaders.
    Shader* ReadFrom(const std::string& path, long long localID)
    {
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
        if (listShaders)
            mapper->AddShader(shader);
        return shader;
    }
    Shader* EffectShader(long long localID)
    {
        const std::vector<samplecontent::SampleShader>& list = samplecontent::SampleEffectShaders();
        for (size_t i = 0; i < list.size() && i < shaders.size(); ++i)
            if (list[i].localID == localID)
                return shaders[i];
        return nullptr;
    }
    RenderTexture* MakeTexture(int size, bool cube, bool mips)
    {
        RenderTexture* t = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        t->SetWidth(size);
        t->SetHeight(size);
        if (cube)
            t->SetDimension(kTextureDimensionCube);
        t->SetMipMap(mips);
        t->SetGenerateMips(false);
        made.push_back(t);
        EXPECT_TRUE(t->Create());
        return t;
    }
    void ClearActive(const float rgb[3])
    {
        const float c[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
        device->Clear(7, c, 1.0f, 0);
    }
    Rgb PixelOf(RenderTexture* target, int x, int y, int mip = 0, int face = -1)
    {
        RenderTexture::SetActive(target, mip, face);
        uint8_t pixel[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, pixel));
        return Rgb{pixel[0], pixel[1], pixel[2]};
    }
    static void ExpectColour(const Rgb& p, const Rgb& expected, const std::string& where, int tolerance = 3)
    {
        EXPECT_NEAR(p.r, expected.r, tolerance) << where;
        EXPECT_NEAR(p.g, expected.g, tolerance) << where;
        EXPECT_NEAR(p.b, expected.b, tolerance) << where;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    std::vector<Shader*> shaders;
    // Whether the read shaders are listed in the name map (found by name).
    bool listShaders = true;
    // The OpenGL ES API the headless platform selects (2 or 3).
    int32_t platformAPI = 3;
};
} // namespace effectsdraw_support
