#pragma once
// Shared by the render-loop draw tests: the shader object tests' world on the headless OpenGL
// ES device (surfaceless Mesa) with a back buffer and a screen of the size the test asks for,
// the camera manager and the render-texture pool, and the sample generator's shaders and
// built-in resources written once to a temporary folder, read from there and listed in the
// name map.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleShaders.h"

namespace renderloopdraw_fixture
{
struct GeneratedShaders
{
    std::string folder;
    bool ok = false;
    GeneratedShaders()
    {
        char pattern[] = "/tmp/renderloopdrawXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder) && samplecontent::WriteSampleBuiltinResources(folder);
    }
    ~GeneratedShaders()
    {
        unlink((folder + "/" + samplecontent::kSampleShadersFile).c_str());
        unlink((folder + "/" + samplecontent::kSampleBuiltinResourcesFile).c_str());
        rmdir(folder.c_str());
    }
};
inline GeneratedShaders& Generated()
{
    static GeneratedShaders shaders;
    return shaders;
}

// The screen's size, as the running test's fixture asked for it.
inline int32_t g_ScreenWidth = 0;
inline int32_t g_ScreenHeight = 0;
class SizedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return g_ScreenWidth; }
    int32_t GetHeight() override { return g_ScreenHeight; }
};
inline ScreenManager* MakeSizedScreen()
{
    return QUARN_NEW(SizedScreen, kMemDefault)();
}

class RenderLoopGLESDraw : public shaderobject_tests::ShaderObjectTest
{
protected:
    RenderLoopGLESDraw(int32_t width, int32_t height) : windowWidth(width), windowHeight(height) {}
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
        backBuffer = headlessgles::CreateBackBuffer(*device, windowWidth, windowHeight);
        g_ScreenWidth = windowWidth;
        g_ScreenHeight = windowHeight;
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = &MakeSizedScreen;
        CreateScreenManager();
        CameraManager::Create();
        CreateRenderBufferManager();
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
        CameraManager::Destroy();
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = nullptr;
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        device = nullptr; // destroyed with the global device
    }
    // A shader of a generated file (the sample shaders unless told), listed in the name map
    // under its own name.
    Shader* Read(long long localID, const char* fileName = samplecontent::kSampleShadersFile)
    {
        const std::string path = Generated().folder + "/" + fileName;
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

    const int32_t windowWidth;
    const int32_t windowHeight;
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
};
} // namespace renderloopdraw_fixture
