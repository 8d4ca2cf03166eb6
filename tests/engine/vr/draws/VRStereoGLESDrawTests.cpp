// Real pixels of the VR eye textures and mirror view on the headless OpenGL ES device
// (surfaceless Mesa), with the sample generator's blit shaders and the scripted back end: eye
// textures filled with one colour per eye are shown side by side, cropped or fitted in the
// window, and copied from the engine's separate pair into the slices of the device's array.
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
GeneratedShaders& Generated()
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
ScreenManager* MakeWindowScreen()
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

TEST_F(VRStereoGLESDraw, MirrorModeThreeShowsBothEyesSideBySide)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = kWidth / 2;
    s.eyeHeight = kHeight;
    s.mirrorMode = 3;
    VREyeTextureSet& set = Start();
    ASSERT_NE(set.current, nullptr);
    Fill(set.current->texture[0], 0, kRed);
    Fill(set.current->texture[1], 0, kBlue);
    const float black[3] = {0.0f, 0.0f, 0.0f};
    Fill(nullptr, 0, black);
    ExpectColour(PixelOf(nullptr, 0, 4, kHeight / 2), kBlackPixel, "before the mirror");
    vr->DrawMirrorView(nullptr);
    ExpectColour(PixelOf(nullptr, 0, 4, kHeight / 2), kRedPixel, "left half");
    ExpectColour(PixelOf(nullptr, 0, kWidth - 4, kHeight / 2), kBluePixel, "right half");
}

TEST_F(VRStereoGLESDraw, MirrorModeOneCropsOrFitsTheLeftEye)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = kHeight;
    s.eyeHeight = kHeight;
    s.mirrorMode = 1;
    for (uint32_t fit : {0u, 1u})
    {
        s.mirrorFit = fit;
        VREyeTextureSet& set = Start();
        ASSERT_NE(set.current, nullptr);
        // The eye's lower half red, upper half blue.
        Fill(set.current->texture[0], 0, kRed);
        RenderTexture::SetActive(set.current->texture[0]);
        gles->SetScissorRect(RectInt{0, kHeight / 2, kHeight, kHeight / 2});
        const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        gles->Clear(7, blue, 1.0f, 0);
        gles->DisableScissor();
        RenderTexture::SetActive(nullptr);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        gles->Clear(7, black, 1.0f, 0);
        vr->DrawMirrorView(nullptr);
        if (fit == 0)
        {
            // Cropped to the middle band: the whole window width shows the eye, the bottom row
            // is the eye's quarter height (red), the top row its three quarters (blue).
            ExpectColour(PixelOf(nullptr, 0, 1, 1), kRedPixel, "crop, bottom left");
            ExpectColour(PixelOf(nullptr, 0, kWidth - 2, kHeight - 2), kBluePixel, "crop, top right");
        }
        else
        {
            // Fitted: the eye fills the middle half of the window, black bars either side.
            ExpectColour(PixelOf(nullptr, 0, 1, kHeight / 2), kBlackPixel, "fit, left bar");
            ExpectColour(PixelOf(nullptr, 0, kWidth - 2, kHeight / 2), kBlackPixel, "fit, right bar");
            ExpectColour(PixelOf(nullptr, 0, kWidth / 2, 2), kRedPixel, "fit, eye bottom");
            ExpectColour(PixelOf(nullptr, 0, kWidth / 2, kHeight - 3), kBluePixel, "fit, eye top");
        }
        vr->Shutdown();
        QUARN_DELETE(vr, kMemVR);
        vr = nullptr;
    }
}

TEST_F(VRStereoGLESDraw, AnArrayOnlyDeviceGetsBothEyesCopiedIntoItsSlices)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = 8;
    s.eyeHeight = 8;
    s.layouts = kVREyeLayoutArray;
    VREyeTextureSet& set = Start();
    ASSERT_EQ(set.usesIntermediate, 1);
    ASSERT_NE(set.buffers[0].texture[0], nullptr);
    Fill(set.intermediate.texture[0], 0, kRed);
    Fill(set.intermediate.texture[1], 0, kBlue);
    vr->EndOfFrame();
    RenderTexture* array = set.buffers[0].texture[0];
    ExpectColour(PixelOf(array, 0, 4, 4), kRedPixel, "slice 0");
    ExpectColour(PixelOf(array, 1, 4, 4), kBluePixel, "slice 1");
}
} // namespace vrstereoglesdraw_tests

namespace vrstereoglesdraw_tests
{
TEST_F(VRStereoGLESDraw, MirrorModeThreeWithTheArrayLayoutShowsSliceOneOnTheRight)
{
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = kWidth / 2;
    s.eyeHeight = kHeight;
    s.layouts = kVREyeLayoutArray;
    s.textureFlags = kVRTextureFlagArrayLayout;
    s.mirrorMode = 3;
    VREyeTextureSet& set = Start();
    ASSERT_EQ(set.usesIntermediate, 1);
    // The intermediate pair is the engine's; the device's array is what the mirror shows.
    set.current = &set.buffers[0];
    ASSERT_EQ(set.current->layout, kVREyeLayoutArray);
    Fill(set.current->texture[0], 0, kRed);
    Fill(set.current->texture[0], 1, kBlue);
    vr->DrawMirrorView(nullptr);
    ExpectColour(PixelOf(nullptr, 0, 4, kHeight / 2), kRedPixel, "left half, slice 0");
    ExpectColour(PixelOf(nullptr, 0, kWidth - 4, kHeight / 2), kBluePixel, "right half, slice 1");
}

TEST_F(VRStereoGLESDraw, MirrorModeFourDrawsEachEyeThroughItsBarrelGrid)
{
    ASSERT_NE(Read(samplecontent::kSampleVRDistortionLocalID), nullptr);
    // The distortion meshes are objects of the mesh class, which this world registers on demand.
    RegisterMeshClass();
    if (TypeStorage::Mesh.factory == nullptr)
        TypeStorage::Mesh.factory = GetClassImplementation(TypeStorage::Mesh)->factory;
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = kWidth / 2;
    s.eyeHeight = kHeight;
    s.mirrorMode = 4;
    s.withDistortion = true;
    s.distortionStrength = 1.5f;
    VREyeTextureSet& set = Start();
    ASSERT_NE(set.current, nullptr);
    Fill(set.current->texture[0], 0, kRed);
    Fill(set.current->texture[1], 0, kBlue);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    Fill(nullptr, 0, white);
    vr->DrawMirrorView(nullptr);
    // Each eye in its half, its centre kept; the grid's corners are pulled in, leaving the
    // cleared black at the window's corners.
    ExpectColour(PixelOf(nullptr, 0, kWidth / 4, kHeight / 2), kRedPixel, "left centre");
    ExpectColour(PixelOf(nullptr, 0, 3 * kWidth / 4, kHeight / 2), kBluePixel, "right centre");
    ExpectColour(PixelOf(nullptr, 0, 0, 0), kBlackPixel, "bottom left corner");
    ExpectColour(PixelOf(nullptr, 0, kWidth - 1, kHeight - 1), kBlackPixel, "top right corner");
    ASSERT_NE(set.distortionMeshId[0], 0);
}
} // namespace vrstereoglesdraw_tests

namespace vrstereoglesdraw_tests
{
TEST_F(VRStereoGLESDraw, TheOcclusionMeshBlacksOutItsTrianglesInTheEyeBeingRendered)
{
    Shader* clear = Read(samplecontent::kSampleClearShaderLocalID, samplecontent::kSampleBuiltinResourcesFile);
    ASSERT_NE(clear, nullptr);
    SetClearShaderForTesting(clear);
    scriptedvr::State& s = scriptedvr::GetState();
    s.bufferCount = 1;
    s.eyeWidth = kWidth / 2;
    s.eyeHeight = kHeight;
    // One triangle over the eye's lower-left corner.
    s.occlusionVertices = {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f};
    s.occlusionIndices = {0, 1, 2, 0, 1, 7};
    VREyeTextureSet& set = Start();
    ASSERT_NE(set.current, nullptr);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(camera);
    camera->Reset();
    const float white[3] = {1.0f, 1.0f, 1.0f};
    Fill(set.current->texture[0], 0, white);
    vr->BeginEye(*camera, 0);
    // A camera rect other than the whole eye draws nothing.
    VRDrawOcclusionMesh(*vr, Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    ExpectColour(PixelOf(set.current->texture[0], 0, 1, 1), {255, 255, 255}, "partial rect");
    RenderTexture::SetActive(set.current->texture[0]);
    VRDrawOcclusionMesh(*vr, Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    vr->EndEye(*camera, 0);
    ExpectColour(PixelOf(set.current->texture[0], 0, 1, 1), kBlackPixel, "inside the triangle");
    ExpectColour(PixelOf(set.current->texture[0], 0, kWidth / 2 - 2, kHeight - 2), {255, 255, 255}, "outside");
    EXPECT_EQ(s.occlusionBegins, (std::vector<int32_t>{0}));
    SetClearShaderForTesting(nullptr);
}
} // namespace vrstereoglesdraw_tests

namespace vrstereoglesdraw_tests
{
TEST_F(VRStereoGLESDraw, ResolveBlitsBetweenDoubleWideAndSeparateTextures)
{
    VREyeTextureSet set;
    set.eyeWidth = 8;
    set.eyeHeight = 8;
    set.textureFlags = kVRTextureFlagNoDoubleWideAlignment;
    set.usesIntermediate = 1;
    VREyeTextureBuffer wide, separate;
    ASSERT_TRUE(VRMakeBufferTextures(set, kVREyeLayoutDoubleWide, false, 1, 0, wide, false));
    ASSERT_TRUE(VRMakeBufferTextures(set, kVREyeLayoutSeparate, false, 1, 0, separate, false));
    ASSERT_EQ(wide.texture[0]->GetWidth(), 16);
    // Double-wide into separate: each half over its eye's texture.
    Fill(wide.texture[0], 0, kRed);
    RenderTexture::SetActive(wide.texture[0]);
    gles->SetScissorRect(RectInt{8, 0, 8, 8});
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    gles->Clear(7, blue, 1.0f, 0);
    gles->DisableScissor();
    set.current = &wide;
    set.resolveTarget = &separate;
    VRResolveEyeTextures(set);
    ExpectColour(PixelOf(separate.texture[0], 0, 4, 4), kRedPixel, "left eye from the left half");
    ExpectColour(PixelOf(separate.texture[1], 0, 4, 4), kBluePixel, "right eye from the right half");
    // Separate into double-wide: the two eyes side by side.
    const float black[3] = {0.0f, 0.0f, 0.0f};
    Fill(wide.texture[0], 0, black);
    Fill(separate.texture[0], 0, kBlue);
    Fill(separate.texture[1], 0, kRed);
    set.current = &separate;
    set.resolveTarget = &wide;
    VRResolveEyeTextures(set);
    ExpectColour(PixelOf(wide.texture[0], 0, 3, 4), kBluePixel, "left half");
    ExpectColour(PixelOf(wide.texture[0], 0, 12, 4), kRedPixel, "right half");
    for (VREyeTextureBuffer* b : {&wide, &separate})
        for (RenderTexture* t : b->texture)
            if (t != nullptr)
                DestroyObjectImmediate(t, true);
}
} // namespace vrstereoglesdraw_tests
