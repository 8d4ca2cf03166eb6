#pragma once
// The OpenGL ES device on surfaceless Mesa with the sample generator's blit shaders, a window
// target, a camera manager and the VR stereo rendering installed: the fixture of the VR draw
// tests.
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
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRStereoRendering.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tests/engine/vr/ScriptedVRBackEnd.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleShaders.h"

namespace vrstereoglesdraw_tests
{
using namespace shaderobject_tests;

const int kWidth = 32;
const int kHeight = 16;

struct GeneratedShaders
{
    std::string folder;
    bool ok = false;
    GeneratedShaders()
    {
        char pattern[] = "/tmp/vrstereoXXXXXX";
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

class WindowScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kWidth; }
    int32_t GetHeight() override { return kHeight; }
};
inline ScreenManager* MakeWindowScreen()
{
    return QUARN_NEW(WindowScreen, kMemDefault)();
}

class VRStereoGLESDraw : public ShaderObjectTest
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
        gles = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(gles, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*gles, kWidth, kHeight);
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = &MakeWindowScreen;
        CreateScreenManager();
        CameraManager::Create();
        ASSERT_NE(Read(samplecontent::kSampleBlitCopyLocalID), nullptr);
        ASSERT_NE(Read(samplecontent::kSampleBlitCopyFromArrayLocalID), nullptr);
        InstallVRStereoRendering();
        scriptedvr::Reset();
        log.Clear();
        console.Clear();
    }
    void BeforeDeviceRelease() override
    {
        if (vr != nullptr)
        {
            vr->Shutdown();
            QUARN_DELETE(vr, kMemVR);
            vr = nullptr;
        }
        SetVRStereoHooks(VRStereoHooks());
        ForgetBlitMaterials();
        if (gles == nullptr)
            return;
        RenderTexture::SetActive(nullptr);
        CameraManager::Destroy();
        DestroyScreenManager();
        GetScreenManagerHooks().createPlatformScreenManager = nullptr;
        headlessgles::DestroyBackBuffer(*gles, backBuffer);
        GlobalShaderState::Destroy();
        gles = nullptr;
    }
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
    // The device on the scripted back end's current state, active with its eye textures.
    VREyeTextureSet& Start()
    {
        definition = scriptedvr::MakeDefinition();
        vr = QUARN_NEW(VRDevice, kMemVR)(&definition);
        EXPECT_TRUE(vr->Initialize(true));
        vr->CreateVRWindow();
        EXPECT_TRUE(vr->IsActive());
        vr->BeforeRendering();
        static VREyeTextureSet none;
        return vr->GetEyeTextureSet() != nullptr ? *vr->GetEyeTextureSet() : none;
    }
    void Fill(RenderTexture* target, int slice, const float rgb[3])
    {
        RenderTexture::SetActive(target, 0, -1, slice);
        const float c[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
        gles->Clear(7, c, 1.0f, 0);
    }
    std::vector<int> PixelOf(RenderTexture* target, int slice, int x, int y)
    {
        RenderTexture::SetActive(target, 0, -1, slice);
        std::vector<uint8_t> pixels(4, 0xCD);
        EXPECT_TRUE(gles->CaptureScreenshot(x, y, 1, 1, pixels.data()));
        return {pixels[0], pixels[1], pixels[2]};
    }
    static void ExpectColour(const std::vector<int>& pixel, const std::vector<int>& expected, const std::string& where)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], expected[i], 3) << where << " component " << i;
    }

    GfxDeviceGLES* gles = nullptr;
    headlessgles::BackBuffer backBuffer;
    VRDeviceDefinition definition;
    VRDevice* vr = nullptr;
};

const float kRed[3] = {1.0f, 0.0f, 0.0f};
const float kBlue[3] = {0.0f, 0.0f, 1.0f};
const std::vector<int> kRedPixel = {255, 0, 0}, kBluePixel = {0, 0, 255}, kBlackPixel = {0, 0, 0};
} // namespace vrstereoglesdraw_tests
