// Real pixels of the VR eye textures and mirror view on the headless OpenGL ES device
// (surfaceless Mesa), with the sample generator's blit shaders and the scripted back end: eye
// textures filled with one colour per eye are shown side by side, cropped or fitted in the
// window, and copied from the engine's separate pair into the slices of the device's array.
#include "tests/engine/vr/draws/VRStereoGLESFixture.h"

namespace vrstereoglesdraw_tests
{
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
